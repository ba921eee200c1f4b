/*
 * Shows a whole text read-only on a grid of equal cells, where it can be scrolled, selected and
 * copied but not typed into. SetText stores the text as one string and indexes where its lines
 * start; positions are offsets into that string, and columns are worked out by walking a line from
 * its start. Key and mouse handlers turn their input into a position and pass it to MoveCursor,
 * which scrolls, repaints and informs screen readers. Painting reads the scroll bars, the vertical
 * one counting lines and the horizontal one pixels, and lays out only the columns in view. Text,
 * font and viewport size all feed the scroll ranges, so a change to one of them must end in
 * UpdateScrollBars.
 */
#include "controls/Memo.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <climits>
#include <cmath>
#include <mutex>

namespace {

constexpr int kTabColumns = 8;
constexpr int kMargin = 4;  // around the text, as in Qt's own text boxes

// Control characters (a DOS end-of-file mark, a form feed) are not drawn and
// take no room.
bool IsControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }

// The second half of a surrogate pair and combining marks belong to the
// character before them.
bool Joins(QChar c) {
    if (c.isLowSurrogate()) return true;
    // Spacing combining marks are not in this list, so they take a cell of their own.
    const QChar::Category category = c.category();
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// Columns the character at Column takes.
qint64 Advance(QChar c, qint64 Column) {
    // A tab runs to the next multiple of eight: at column 3 it takes 5 columns, at column 8 it
    // takes all 8.
    if (c == u'\t') return kTabColumns - Column % kTabColumns;
    // The carriage return of a DOS line end is a control character too: it takes no column but
    // still counts as a position in the text.
    return IsControl(c) || Joins(c) ? 0 : 1;
}

// What a screen reader sees: a read-only text field holding the whole text.
class TMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TMemoAccessible(TMemo* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? Memo()->Text() : QAccessibleWidget::text(t);
    }
    // Qt asks here for the text interface; without this answer a screen reader would get the field
    // but none of the selection, cursor and character calls below.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // There is one selection at most, so an index other than 0 gets an empty range.
    void selection(int index, int* start, int* end) const override {
        const bool any = index == 0 && selectionCount() == 1;
        *start = any ? Memo()->SelectionStart() : 0;
        *end = any ? Memo()->SelectionEnd() : 0;
    }
    int selectionCount() const override { return Memo()->SelectionStart() != Memo()->SelectionEnd() ? 1 : 0; }
    void addSelection(int start, int end) override { Memo()->SetSelection(start, end); }
    // Collapses the selection onto the cursor, which therefore stays where it is.
    void removeSelection(int) override { Memo()->SetSelection(Memo()->CursorPosition(), Memo()->CursorPosition()); }
    void setSelection(int, int start, int end) override { Memo()->SetSelection(start, end); }
    int cursorPosition() const override { return Memo()->CursorPosition(); }
    void setCursorPosition(int position) override { Memo()->SetSelection(position, position); }
    // An end before start gives an empty string; a negative length would make mid() return
    // everything from start on.
    QString text(int start, int end) const override { return Memo()->Text().mid(start, std::max(0, end - start)); }
    int characterCount() const override { return static_cast<int>(Memo()->Text().size()); }
    // CharacterRect answers in viewport coordinates, while accessibility works in screen
    // coordinates; offsetAtPoint converts the other way.
    QRect characterRect(int offset) const override {
        return Memo()->CharacterRect(offset).toAlignedRect().translated(Memo()->viewport()->mapToGlobal(QPoint()));
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Memo()->PositionAt(Memo()->viewport()->mapFromGlobal(point));
    }
    // The start comes last, so it wins when the whole range does not fit in view.
    void scrollToSubstring(int start, int end) override {
        Memo()->EnsureVisible(end);
        Memo()->EnsureVisible(start);
    }
    // The text has no formatting, so a single run without attributes spans all of it.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return {};
    }

private:
    TMemo* Memo() const { return static_cast<TMemo*>(widget()); }
};

// The class name is checked before the cast, which is what lets Memo() cast the widget without a
// check. Null leaves the object to other factories.
QAccessibleInterface* MemoAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TMemo") && object && object->isWidgetType())
        return new TMemoAccessible(static_cast<TMemo*>(object));
    return nullptr;
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QAbstractScrollArea(parent) {
    static std::once_flag accessible;
    // The factory serves the whole process, so one installation is enough for all memos.
    std::call_once(accessible, [] { QAccessible::installFactory(MemoAccessibleFactory); });
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(1);
    // Sets the cell width and line height, by which the scrolling and position code divides.
    UpdateMetrics();
}

void TMemo::SetText(QString Value) {
    // Kept only for the update event at the end, which needs both texts.
    const QString old = QAccessible::isActive() ? text_ : QString();
    text_ = std::move(Value);
    lineStarts_.clear();
    lineStarts_.reserve(static_cast<std::size_t>(text_.count(u'\n')) + 1);
    // The first line starts at 0 even in an empty text, so there is always a line to find.
    // "a\nb\n" gives the starts 0, 2 and 4, the last being an empty line.
    lineStarts_.push_back(0);
    qint64 column = 0;
    columns_ = 0;
    const QChar* data = text_.constData();
    const int size = static_cast<int>(text_.size());
    for (int i = 0; i < size; ++i) {
        if (data[i] == u'\n') {
            columns_ = std::max(columns_, column);
            column = 0;
            lineStarts_.push_back(i + 1);
        } else {
            column += Advance(data[i], column);
        }
    }
    // The last line has no line break to trigger the comparison in the loop.
    columns_ = std::max(columns_, column);
    // The old positions may lie past the end of the new text, so they are reset before anything
    // uses them.
    anchor_ = cursor_ = 0;
    goalColumn_ = -1;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    // A scroll bar already at 0 reports no change, so the repaint has to be asked for here.
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, old, text_);
        QAccessible::updateAccessibility(&event);
    }
}

QString TMemo::Line(int Index) const {
    if (Index < 0 || Index >= LineCount()) return {};
    return text_.mid(LineStart(Index), LineEnd(Index) - LineStart(Index));
}

// The end is the position of the line break, which is not part of the line; the last line ends
// with the text. In "ab\ncd" the ends are 2 and 5.
int TMemo::LineEnd(int Line) const {
    return Line + 1 < LineCount() ? LineStart(Line + 1) - 1 : static_cast<int>(text_.size());
}

int TMemo::LineOf(int Position) const {
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), Position);
    return static_cast<int>(after - lineStarts_.begin()) - 1;
}

// Both ends are clamped here because MoveCursor stores its position as given. Cursor may lie
// before Anchor.
void TMemo::SetSelection(int Anchor, int Cursor) {
    const int size = static_cast<int>(text_.size());
    anchor_ = std::clamp(Anchor, 0, size);
    MoveCursor(std::clamp(Cursor, 0, size), true);
}

void TMemo::SelectAll() { SetSelection(0, static_cast<int>(text_.size())); }

QString TMemo::SelectedText() const { return text_.mid(SelectionStart(), SelectionEnd() - SelectionStart()); }

void TMemo::Copy() const {
    // Without a selection the clipboard keeps what it holds.
    if (SelectionStart() != SelectionEnd()) QApplication::clipboard()->setText(SelectedText());
}

// Walks from the start of the line, because a tab's width depends on the column it begins at. In
// "a\tb" position 2 is column 8: one for the letter, seven for the tab.
qint64 TMemo::ColumnOf(int Position) const {
    const int line = LineOf(Position);
    const QChar* data = text_.constData();
    qint64 column = 0;
    for (int i = LineStart(line); i < Position; ++i) column += Advance(data[i], column);
    return column;
}

// The reverse of ColumnOf, rounded to the nearer side of a character; a column past the line gives
// the line's end.
int TMemo::PositionAtColumn(int Line, qint64 Column) const {
    const QChar* data = text_.constData();
    const int end = LineEnd(Line);
    qint64 column = 0;
    int i = LineStart(Line);
    // Stops before the character whose middle lies past Column.
    for (; i < end; ++i) {
        const qint64 advance = Advance(data[i], column);
        // In "a\tb" the tab covers columns 1 to 8 with its middle at 4.5: column 3 gives position
        // 1, before the tab, and column 5 gives position 2, after it. Characters without width
        // never stop the walk.
        if (advance > 0 && column + advance / 2.0 >= Column) break;
        column += advance;
    }
    // Never between a character and its combining marks.
    while (i < end && i > LineStart(Line) && Joins(data[i])) ++i;
    return i;
}

// The viewport x of column 0; negative once the view is scrolled right by more than the margin.
qreal TMemo::Left() const { return kMargin - horizontalScrollBar()->value(); }

int TMemo::FirstVisibleLine() const { return verticalScrollBar()->value(); }

// Counts whole rows only: a height of 100 with lines of 16 gives 92 / 16 = 5. At least 1, so that
// paging still moves in a tiny viewport.
int TMemo::VisibleRows() const { return std::max(1, (viewport()->height() - 2 * kMargin) / lineHeight_); }

// In viewport coordinates, so the result may lie outside the visible area. A tab gets its full
// width; the end of a line and characters without width get one cell.
QRectF TMemo::CharacterRect(int Position) const {
    Position = std::clamp(Position, 0, static_cast<int>(text_.size()));
    const int line = LineOf(Position);
    const qreal top = kMargin + qreal(line - FirstVisibleLine()) * lineHeight_;
    const qint64 column = ColumnOf(Position);
    const qint64 width = Position < LineEnd(line) ? std::max<qint64>(1, Advance(text_[Position], column)) : 1;
    return {Left() + qreal(column) * cell_, top, qreal(width) * cell_, qreal(lineHeight_)};
}

int TMemo::PositionAt(QPoint Point) const {
    // Rounding down matters above the text: with lines of 16, y = -6 gives -0.625 and so row -1,
    // the line before the first visible one. A plain cast would give row 0, and dragging upwards
    // would not scroll.
    const int row = static_cast<int>(std::floor(qreal(Point.y() - kMargin) / lineHeight_));
    const int line = std::clamp(FirstVisibleLine() + row, 0, LineCount() - 1);
    const qreal column = std::max<qreal>(0, (Point.x() - Left()) / cell_);
    return PositionAtColumn(line, static_cast<qint64>(std::llround(column)));
}

void TMemo::EnsureVisible(int Position) {
    // Taken before the vertical scroll, which is harmless because only its left and right edges
    // are used below.
    const QRectF rect = CharacterRect(Position);
    const int line = LineOf(std::clamp(Position, 0, static_cast<int>(text_.size())));
    QScrollBar* vertical = verticalScrollBar();
    if (line < vertical->value())
        vertical->setValue(line);
    else if (line >= vertical->value() + VisibleRows())
        vertical->setValue(line - VisibleRows() + 1);
    QScrollBar* horizontal = horizontalScrollBar();
    const int width = viewport()->width() - 2 * kMargin;
    // The left edge is tested first, so a tab wider than the viewport shows its start. Rounding up
    // brings in the whole cell.
    if (rect.left() < kMargin)
        horizontal->setValue(horizontal->value() - static_cast<int>(std::ceil(kMargin - rect.left())));
    else if (rect.right() > kMargin + width)
        horizontal->setValue(horizontal->value() + static_cast<int>(std::ceil(rect.right() - kMargin - width)));
}

// Position must already lie within the text. With KeepAnchor the selection stretches from the old
// anchor; without it the selection is dropped.
void TMemo::MoveCursor(int Position, bool KeepAnchor) {
    const bool hadSelection = anchor_ != cursor_;
    cursor_ = Position;
    if (!KeepAnchor) anchor_ = Position;
    // Any move forgets the column aimed at; vertical moves in keyPressEvent put it back
    // afterwards.
    goalColumn_ = -1;
    EnsureVisible(cursor_);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, cursor_);
        QAccessible::updateAccessibility(&moved);
        if (hadSelection || anchor_ != cursor_) {
            QAccessibleTextSelectionEvent selected(this, SelectionStart(), SelectionEnd());
            QAccessible::updateAccessibility(&selected);
        }
    }
}

void TMemo::UpdateMetrics() {
    const QFontMetricsF metrics(font());
    // Every column is placed at a multiple of the width of a space, so text and highlight line up
    // only in a fixed-width font.
    cell_ = metrics.horizontalAdvance(QLatin1Char(' '));
    if (cell_ <= 0) cell_ = 1;
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
    ascent_ = metrics.ascent();
    UpdateScrollBars();
}

void TMemo::UpdateScrollBars() {
    const int rows = VisibleRows();
    QScrollBar* vertical = verticalScrollBar();
    // The last value puts the last line in the bottom row: 100 lines with 5 rows scroll from 0 to
    // 95.
    vertical->setRange(0, std::max(0, LineCount() - rows));
    vertical->setPageStep(rows);
    // Room for the widest line and the cursor after it; a scroll bar counts in int.
    const double width = double(columns_ + 1) * cell_ + 2 * kMargin;
    QScrollBar* horizontal = horizontalScrollBar();
    // With 99 columns of 8 pixels the width is 100 * 8 + 8 = 808, so a viewport of 500 scrolls up
    // to 308. The cap keeps an extremely long line within int, with headroom for adding a page
    // step.
    horizontal->setRange(0, static_cast<int>(std::clamp(std::ceil(width) - viewport()->width(), 0.0, INT_MAX / 2.0)));
    horizontal->setPageStep(viewport()->width());
}

void TMemo::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TMemo::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) UpdateMetrics();
}

// The painting reads the scroll bars itself, so the view is redrawn instead of shifting its
// pixels.
void TMemo::scrollContentsBy(int, int) { viewport()->update(); }

void TMemo::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void TMemo::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

// Draws the columns FirstColumn to LastColumn of Line: only what is in view
// is ever laid out, however long the line.
void TMemo::DrawLine(QPainter& Painter, int Line, qreal Top, qint64 FirstColumn, qint64 LastColumn) const {
    const QChar* data = text_.constData();
    const int end = LineEnd(Line);
    int i = LineStart(Line);
    qint64 column = 0;
    while (i < end) {
        const qint64 advance = Advance(data[i], column);
        // A tab that is only partly in view stops the skipping: with FirstColumn 5, a tab over
        // columns 1 to 8 is kept, and the run starts at column 1, left of the view.
        if (column + advance > FirstColumn) break;
        column += advance;
        ++i;
    }
    // Marks left at the start belong to a character out of view.
    while (i < end && Joins(data[i])) ++i;
    const qint64 runColumn = column;
    // The run is drawn with one call from one x, so it must hold one character for each column:
    // tabs become spaces, control characters are dropped, and joined marks add no column.
    QString run;
    for (; i < end && column <= LastColumn; ++i) {
        const QChar c = data[i];
        const qint64 advance = Advance(c, column);
        if (c == u'\t')
            run.append(QString(static_cast<qsizetype>(advance), u' '));
        else if (!IsControl(c))
            run.append(c);
        column += advance;
    }
    // The rest of a surrogate pair or the marks of the last character.
    for (; i < end && Joins(data[i]); ++i) run.append(data[i]);
    // drawText takes the baseline, hence the ascent below the top of the row.
    if (!run.isEmpty()) Painter.drawText(QPointF(Left() + qreal(runColumn) * cell_, Top + ascent_), run);
}

void TMemo::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& colours = palette();
    const int first = FirstVisibleLine();
    // One line more than the whole rows, for the row cut off at the bottom.
    const int last = std::min(LineCount() - 1, first + VisibleRows());
    // Scrolled by 84 pixels with cells of 8, Left() is -80 and the first column is 10. Unscrolled,
    // the margin would give -1, hence the lower limit.
    const qint64 firstColumn = static_cast<qint64>(std::max<qreal>(0, std::floor(-Left() / cell_)));
    const qint64 lastColumn = firstColumn + static_cast<qint64>(std::ceil(viewport()->width() / cell_)) + 1;
    const int selStart = SelectionStart(), selEnd = SelectionEnd();

    for (int line = first; line <= last; ++line) {
        const qreal top = kMargin + qreal(line - first) * lineHeight_;
        QRectF selected;
        // A line whose break alone is selected counts, but one at whose very start the selection
        // ends does not. In "ab\ncd" the selection 0 to 3 paints three cells on the first line and
        // nothing on the second.
        if (selStart != selEnd && selStart <= LineEnd(line) && selEnd > LineStart(line)) {
            const qint64 from = ColumnOf(std::max(selStart, LineStart(line)));
            // A selection that goes on past the line's end takes its break too.
            const qint64 to = selEnd > LineEnd(line) ? ColumnOf(LineEnd(line)) + 1 : ColumnOf(selEnd);
            selected = QRectF(Left() + qreal(from) * cell_, top, qreal(to - from) * cell_, lineHeight_);
            painter.fillRect(selected, colours.brush(QPalette::Highlight));
        }
        painter.setPen(colours.color(QPalette::Text));
        DrawLine(painter, line, top, firstColumn, lastColumn);
        // The same run is drawn again in the highlight's text colour, clipped to the selection, so
        // the characters keep their exact places. Restoring the painter lifts the clip for the
        // lines that follow.
        if (!selected.isEmpty()) {
            painter.save();
            painter.setClipRect(selected);
            painter.setPen(colours.color(QPalette::HighlightedText));
            DrawLine(painter, line, top, firstColumn, lastColumn);
            painter.restore();
        }
    }
    // No text cursor: nothing here can be typed into.
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy) return Copy();
    if (event == QKeySequence::SelectAll) return SelectAll();

    enum Step { Char, LineStep, Page, LineEdge, Document };
    struct Key {
        QKeySequence::StandardKey move, select;
        Step step;
        int direction;
    };
    // Each movement has a plain and a selecting form that share a step and a direction; a new key
    // needs only a row here.
    static const Key keys[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Char, 1},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Char, -1},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, LineStep, 1},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, LineStep, -1},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Page, 1},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Page, -1},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, LineEdge, 1},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, LineEdge, -1},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Document, 1},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Document, -1},
    };
    for (const Key& key : keys) {
        const bool select = event->matches(key.select);
        if (!select && !event->matches(key.move)) continue;
        const int size = static_cast<int>(text_.size());
        const int line = LineOf(cursor_);
        // Going down from column 40 through a short line returns to column 40 on the next long
        // one. It must be read before MoveCursor, which clears goalColumn_.
        const qint64 goal = goalColumn_ >= 0 ? goalColumn_ : ColumnOf(cursor_);
        switch (key.step) {
            case Char: {
                // With a letter at 0 and its combining mark at 1, a step right from 0 goes on to
                // 2, and a step left from 2 goes back to 0.
                int target = std::clamp(cursor_ + key.direction, 0, size);
                // Whole characters: a surrogate pair or a character with its marks.
                while (target > 0 && target < size && Joins(text_[target])) target += key.direction;
                MoveCursor(target, select);
                break;
            }
            case LineStep:
            case Page: {
                const int lines = key.step == Page ? VisibleRows() : 1;
                // On the first or last line the target stays that line, so the cursor goes to the
                // goal column there, not to the edge of the text.
                const int target = std::clamp(line + key.direction * lines, 0, LineCount() - 1);
                MoveCursor(PositionAtColumn(target, goal), select);
                goalColumn_ = goal;
                break;
            }
            case LineEdge:
                MoveCursor(key.direction > 0 ? LineEnd(line) : LineStart(line), select);
                break;
            case Document:
                MoveCursor(key.direction > 0 ? size : 0, select);
                break;
        }
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TMemo::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // The position pressed becomes the anchor for a drag; with Shift the old anchor stays and the
    // selection stretches to the click.
    MoveCursor(PositionAt(event->position().toPoint()), event->modifiers().testFlag(Qt::ShiftModifier));
}

void TMemo::mouseMoveEvent(QMouseEvent* event) {
    // A move event carries no button of its own, so the buttons held down are asked for.
    if (event->buttons() & Qt::LeftButton) MoveCursor(PositionAt(event->position().toPoint()), true);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    event->accept();
}

void TMemo::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(event);
    const int at = PositionAt(event->position().toPoint());
    const int line = LineOf(at);
    const auto inWord = [this](int i) { return text_[i].isLetterOrNumber() || text_[i] == u'_'; };
    // Both ends grow outwards while they touch letters, digits or underscores: in "foo_bar baz"
    // position 5 selects 0 to 7. The line limits are tested first, so no character outside the
    // line is read. Away from a word both ends stay equal and only the cursor moves.
    int start = at, end = at;
    while (start > LineStart(line) && inWord(start - 1)) --start;
    while (end < LineEnd(line) && inWord(end)) ++end;
    SetSelection(start, end);
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("&Copy"), this, &TMemo::Copy);
    // The menu exists only during this call; its shortcuts show the keys that keyPressEvent
    // handles itself.
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(SelectionStart() != SelectionEnd());
    QAction* all = menu.addAction(tr("Select &All"), this, &TMemo::SelectAll);
    all->setShortcut(QKeySequence::SelectAll);
    menu.exec(event->globalPos());
}
