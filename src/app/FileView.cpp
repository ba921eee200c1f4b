/*
 * Shows a text file as a whole or throws with a reason. LoadTextFile reads the bytes,
 * NormaliseLineBreaks makes the breaks uniform, DecodeText turns the bytes into characters, and
 * the memo takes the result last, so a failed load leaves the text shown before as it was.
 */
#include "app/FileView.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <stdexcept>
#include <utility>

#include "controls/DialogFrame.h"
#include "controls/Look.h"
#include "platform/FileSystem.h"

Tfrm_FileView* frm_FileView = nullptr;

namespace {

// Code page 437, bytes 0x80 to 0xFF.
const char16_t kCp437High[] =
    u"\u00C7\u00FC\u00E9\u00E2\u00E4\u00E0\u00E5\u00E7\u00EA\u00EB\u00E8\u00EF\u00EE\u00EC\u00C4\u00C5"
    u"\u00C9\u00E6\u00C6\u00F4\u00F6\u00F2\u00FB\u00F9\u00FF\u00D6\u00DC\u00A2\u00A3\u00A5\u20A7\u0192"
    u"\u00E1\u00ED\u00F3\u00FA\u00F1\u00D1\u00AA\u00BA\u00BF\u2310\u00AC\u00BD\u00BC\u00A1\u00AB\u00BB"
    u"\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551\u2557\u255D\u255C\u255B\u2510"
    u"\u2514\u2534\u252C\u251C\u2500\u253C\u255E\u255F\u255A\u2554\u2569\u2566\u2560\u2550\u256C\u2567"
    u"\u2568\u2564\u2565\u2559\u2558\u2552\u2553\u256B\u256A\u2518\u250C\u2588\u2584\u258C\u2590\u2580"
    u"\u03B1\u00DF\u0393\u03C0\u03A3\u03C3\u00B5\u03C4\u03A6\u0398\u03A9\u03B4\u221E\u03C6\u03B5\u2229"
    u"\u2261\u00B1\u2265\u2264\u2320\u2321\u00F7\u2248\u00B0\u2219\u00B7\u221A\u207F\u00B2\u25A0\u00A0";
// 128 characters and the closing zero. A dropped or doubled entry would shift the ones after it,
// and this stops the build.
static_assert(sizeof kCp437High / sizeof kCp437High[0] == 129);

}  // namespace

// Reads at i and writes at out, which is never ahead of i, so no unread byte is overwritten.
// "a\r\nb\rc" goes from six bytes to the five of "a\nb\nc".
std::string NormaliseLineBreaks(std::string Text) {
    // In place: a break never grows.
    std::size_t out = 0;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\r') {
            Text[out++] = '\n';
            if (i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
        } else {
            Text[out++] = Text[i];
        }
    }
    Text.resize(out);
    return Text;
}

QString DecodeText(const std::string& Bytes) {
    // Stateless, so a sequence cut off at the end of the bytes counts as an error instead of being
    // kept for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size())));
    if (!utf8.hasError()) return text;
    text.clear();
    // One byte gives one character here, so the size is known beforehand.
    text.reserve(static_cast<qsizetype>(Bytes.size()));
    for (const char c : Bytes) {
        // A plain char may be signed: byte 0xDB would then be negative and pass for ASCII. As
        // unsigned it reads entry 0xDB - 0x80 = 91.
        const auto b = static_cast<unsigned char>(c);
        text += b < 0x80 ? QChar(b) : QChar(kCp437High[b - 0x80]);
    }
    return text;
}

Tfrm_FileView::Tfrm_FileView(QWidget* parent) : QDialog(parent) {
    QVBoxLayout* body = DialogFrame::Build(this, "frm_FileView", kInfoCaption, {760, 600}, Panel1, Image1);

    Memo = DialogFrame::Part<TMemo>(Panel1, "Memo", "Text");
    QFont font(QString::fromLatin1(kViewerFont));
    // Where the family asked for is not installed, the hint steers Qt to another monospaced font.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(10);
    Memo->setFont(font);
    // Text art is drawn tight, line against line.
    Look::TextBox(Memo);
    btn_Exit = DialogFrame::Button(Panel1, "btn_Exit", "&Close", ":/glyphs/exit.svg", mrOk, "Closes the text");
    body->addWidget(Memo, 1);
    DialogFrame::ButtonRow(body, {}, {btn_Exit});
}

void Tfrm_FileView::SetCaption(const QString& Caption) { DialogFrame::SetCaption(this, Caption); }

void Tfrm_FileView::LoadTextFile(const std::string& FileName) {
    using FileSystem::ReadStatus;
    // Read whole before anything is shown: a file that cannot be read in
    // full is not shown in part.
    FileSystem::WholeFile file = FileSystem::ReadWholeFile(FileName, kMaxViewedBytes);
    const std::string why = FileSystem::ReadStatusText(file.status, kMaxViewedBytes);
    // Each failing status throws, so the code below runs with a complete file.
    switch (file.status) {
        case ReadStatus::Ok:
            break;
        case ReadStatus::Missing:
            throw std::runtime_error("Cannot open the file " + FileName + ": " + why);
        case ReadStatus::NotRegularFile:
            throw std::runtime_error("Cannot read the file " + FileName + ": " +
                                     (FileSystem::DirectoryExists(FileName) ? std::string("it is a folder") : why));
        case ReadStatus::TooLarge:
            throw std::runtime_error("The file " + FileName + " is too large to show: " + why);
        case ReadStatus::Unreadable:
            throw std::runtime_error("Cannot read the file " + FileName + ": " + why);
    }
    // Breaks are made uniform on the bytes, before decoding: CR and LF bytes are never part of a
    // longer UTF-8 sequence.
    Memo->SetText(DecodeText(NormaliseLineBreaks(std::move(file.bytes))));
    Memo->setAccessibleDescription(QFileInfo(QString::fromStdString(FileName)).fileName());
}
