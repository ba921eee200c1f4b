#pragma once
// TMemo: a read-only box for a whole text file, selectable by mouse and
// keyboard. It keeps the text once, with where each line starts, and draws
// only what is in view, so a text of millions of lines, or of one line of
// millions of characters, costs little more than its characters. The font is
// taken as monospace: a character takes one column, a tab reaches the next
// multiple of eight columns, as text files were drawn.

#include <QAbstractScrollArea>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <vector>

class TMemo : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);

    // Replaces the text ('\n' ends a line); scrolls back to the start and
    // selects nothing.
    void SetText(QString Value);
    const QString& Text() const { return text_; }
    // At least 1: an empty text is one empty line, and a text ending in '\n'
    // has an empty last line.
    int LineCount() const { return static_cast<int>(lineStarts_.size()); }
    QString Line(int Index) const;
    // The widest line's columns.
    qint64 Columns() const { return columns_; }

    // Positions count characters of Text(). The selection runs from the
    // anchor to the cursor.
    int CursorPosition() const { return cursor_; }
    int SelectionStart() const { return std::min(anchor_, cursor_); }
    int SelectionEnd() const { return std::max(anchor_, cursor_); }
    // Both clamped to the text; the view follows the cursor.
    void SetSelection(int Anchor, int Cursor);
    void SelectAll();
    QString SelectedText() const;
    // The selection to the clipboard.
    void Copy() const;

    // The column Position is drawn at, counted from its line's start.
    qint64 ColumnOf(int Position) const;
    // Where the character at Position is drawn, in the viewport's coordinates.
    QRectF CharacterRect(int Position) const;
    // The position nearest to Point, in the viewport's coordinates.
    int PositionAt(QPoint Point) const;
    void EnsureVisible(int Position);
    int FirstVisibleLine() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int LineOf(int Position) const;
    int LineStart(int Line) const { return lineStarts_[static_cast<std::size_t>(Line)]; }
    int LineEnd(int Line) const;  // before its '\n'
    int PositionAtColumn(int Line, qint64 Column) const;
    int VisibleRows() const;
    qreal Left() const;  // x of column 0
    void UpdateMetrics();
    void UpdateScrollBars();
    void MoveCursor(int Position, bool KeepAnchor);
    void DrawLine(class QPainter& Painter, int Line, qreal Top, qint64 FirstColumn, qint64 LastColumn) const;

    QString text_;
    std::vector<int> lineStarts_{0};
    qint64 columns_ = 0;
    int anchor_ = 0;
    int cursor_ = 0;
    qint64 goalColumn_ = -1;  // kept while moving up and down
    qreal cell_ = 8;
    int lineHeight_ = 16;
    qreal ascent_ = 12;
};
