// What a release chose, as a box or a line shows it: one line, nothing
// invisible, nothing that turns the writing direction of what follows.
#include <gtest/gtest.h>

#include <string>

#include "platform/ShownText.h"

namespace {

// Three notations are expected: control characters and DEL become their one-character pictures,
// other hidden characters become <U+XXXX>, and bytes that are no UTF-8 become \xNN, one for each
// byte.
TEST(ShownText, EachKindOfHiddenCharacterIsMadeVisibleAndTheRestKept) {
    struct Case {
        const char* what;
        // A string with its length, because one row has a NUL in the middle.
        std::string text;
        // The most characters the result may have; with 0 nothing is cut.
        std::size_t longest;
        std::string shown;
    };
    // With a limit of 61 a longer text keeps its first 40 and last 20 characters around one
    // ellipsis. 39 n, two é and 30 e are 71 characters, so the first é is kept as the 40th and the
    // second falls into the gap.
    const Case cases[] = {
        {"plain text", "data/level1.dat", 0, "data/level1.dat"},
        {"letters of other scripts", "d\xC3\xA9j\xC3\xA0 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5.txt", 0,
         "d\xC3\xA9j\xC3\xA0 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5.txt"},
        {"line breaks and a tab", "a\nAll files installed.\r\tz", 0, "a␊All files installed.␍␉z"},
        {"an escape sequence and DEL", "x\x1b[2J\x7fy", 0, "x␛[2J␡y"},
        {"a NUL", std::string("a\0b", 3), 0, "a␀b"},
        {"next line (C1)", "a\xC2\x85z", 0, "a<U+0085>z"},
        {"line and paragraph separators", "a\xE2\x80\xA8z\xE2\x80\xA9", 0, "a<U+2028>z<U+2029>"},
        {"right-to-left override", "invoice\xE2\x80\xAEtxt.exe", 0, "invoice<U+202E>txt.exe"},
        {"embeddings and their end", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", 0,
         "<U+202A><U+202B><U+202C><U+202D>"},
        {"isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", 0, "<U+2066><U+2067><U+2068><U+2069>"},
        {"marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", 0, "<U+200E><U+200F><U+061C>"},
        {"bytes that are no UTF-8", "a\xFF\xC3z\xED\xA0\x80", 0, "a\\xFF\\xC3z\\xED\\xA0\\x80"},
        {"an overlong slash", "..\xC0\xAF", 0, "..\\xC0\\xAF"},
        {"short enough: whole", std::string(61, 'n'), 61, std::string(61, 'n')},
        {"too long: its ends", std::string(40, 'h') + std::string(30, 'm') + std::string(20, 't'), 61,
         std::string(40, 'h') + "…" + std::string(20, 't')},
        {"a cut counts characters, not bytes", std::string(39, 'n') + "\xC3\xA9\xC3\xA9" + std::string(30, 'e'), 61,
         std::string(39, 'n') + "\xC3\xA9…" + std::string(20, 'e')},
        {"a shown control is one character of the cut", std::string(39, 'n') + "\n\n" + std::string(30, 'e'), 61,
         std::string(39, 'n') + "␊…" + std::string(20, 'e')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShownText(c.text, c.longest), c.shown);
        // Text may pass through more than once on its way to the screen, so the notations must not
        // be altered by a second pass.
        EXPECT_EQ(ShownText(c.shown), c.shown) << "what is shown cleaned stays as it is";
    }
}

}  // namespace
