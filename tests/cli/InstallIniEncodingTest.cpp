// install.ini as Windows editors save it (UTF-16, Windows-1252, CR line
// ends) and as Linux ones do, read by setup run as a process: the title and
// the names come out the same from every file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include "CliFixture.h"

using namespace clitest;

namespace {

// Text in another encoding, by the C library's converter rather than ours.
std::string Encoded(const std::string& Utf8, const char* Encoding) {
    // iconv_open takes the target encoding first and reports failure as -1 cast to iconv_t, not as
    // null.
    const iconv_t cd = iconv_open(Encoding, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "no converter to " << Encoding;
        return {};
    }
    // Four bytes of room per input byte are more than the encodings used here need (UTF-16 at most
    // doubles UTF-8), so iconv does not stop for lack of space.
    std::string in = Utf8, out(Utf8.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size(), outLeft = out.size();
    // iconv lowers the counts as it goes, so outLeft ends as the unused room. A lone 2-byte é gets
    // 12 bytes; UTF-16LE fills 2, outLeft is 10 and the resize keeps 2.
    const std::size_t done = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<std::size_t>(-1)) << "the text has no form in " << Encoding;
    out.resize(out.size() - outLeft);
    return out;
}

struct IniEncoding {
    const char* what;
    const char* encoding;  // iconv's name
    // Raw bytes put before the converted text, as iconv adds no mark for the encodings named here.
    std::string mark;
    std::string lineEnd;
};

TEST_F(CliTest, EveryEncodingOfInstallIniGivesTheSameTitleAndNames) {
    // Windows-1252 has all three special characters, but keeps the dash and the euro sign at 0x96
    // and 0x80, control codes in Latin-1, so a file read as Latin-1 would give another title.
    const std::string title = "Caf\u00E9 Release \u2013 \u20AC5";
    const std::string nfo = "caf\u00E9.nfo";
    const std::string destination = dest + "/jeux_\u00E9t\u00E9";
    // MakeRelease writes the info text under its plain name, so the rename and the new keys follow
    // it; the loop then writes install.ini afresh for each encoding.
    MakeRelease(/*RealClip=*/true);
    fs::rename(release + "/info.nfo", release + "/" + nfo);
    keys["sTitle"] = title;
    keys["sNfoFile"] = nfo;
    keys["sInstallDir"] = destination;

    const IniEncoding encodings[] = {
        {"UTF-16LE with its mark, CR LF", "UTF-16LE", "\xFF\xFE", "\r\n"},
        {"UTF-16BE with its mark, CR alone", "UTF-16BE", "\xFE\xFF", "\r"},
        {"Windows-1252, CR LF", "CP1252", "", "\r\n"},
        {"Windows-1252, CR alone", "CP1252", "", "\r"},
        {"UTF-8 with its mark, LF", "UTF-8", "\xEF\xBB\xBF", "\n"},
    };
    const std::string log = dir.file("install.log");
    for (const IniEncoding& e : encodings) {
        SCOPED_TRACE(e.what);
        std::string text = "[install]" + e.lineEnd;
        for (const auto& [key, value] : keys) text += key + "=" + value + e.lineEnd;
        text += "[Notes]" + e.lineEnd + "sLine0=One" + e.lineEnd;
        testsupport::WriteFile(release + "/install.ini", e.mark + Encoded(text, e.encoding));

        const Outcome check = Setup({"--check", release});
        EXPECT_EQ(check.code, 0) << check.out << check.err;
        EXPECT_THAT(Lines(check.out), testing::Contains(testing::MatchesRegex(
                                          "ok +install\\.ini +\"" + title + "\": every key is set.*")))
            << check.out;
        EXPECT_THAT(Lines(check.out), testing::Contains(testing::MatchesRegex("ok +info text +" + nfo + " .*")));

        // Without this, files or a log of the previous encoding could satisfy the expectations
        // below.
        fs::remove_all(dest);
        fs::remove(log);
        const Outcome run = Setup({"--unattended", "--log", log});
        EXPECT_EQ(run.code, 0) << run.err;
        EXPECT_TRUE(rarfixtures::ReadTree(destination) == tree) << "the release is not whole in " << destination;
        const std::string logged = testsupport::ReadFile(log);
        // The line break right after the title makes a carriage return left over from install.ini
        // fail here.
        EXPECT_THAT(logged, testing::HasSubstr(" title " + title + "\n"));
        EXPECT_THAT(logged, testing::HasSubstr(" destination " + destination));
    }
}

}  // namespace
