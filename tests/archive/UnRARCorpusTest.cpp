// Every RAR archive of the corpus (real archives written by others: RAR 1.4
// to 5, old and new volume names, self-extractors, damaged and hostile
// samples) through TUnRAR, compared with `unrar x` of the same file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace rarfixtures;
using testing::IsEmpty;
using unrartest::Recorder;

namespace {

const std::string kCorpus = testsupport::CorpusDir();

// Passwords the source projects' own tests use, by folder.
const std::map<std::string, std::vector<std::string>> kPasswords = {
    {"rarfile", {"password"}},         {"libarchive", {"password", "password2", "12345678"}},
    {"sharpcompress", {"test"}},       {"junrar", {"password", "junrar", "пароль密码ü", "test"}},
    {"unrarkit", {"password", "123"}}, {"node-unrar.js", {"1234", "2中文", "3Sec"}},
    {"extractcode", {"nexb"}},         {"patool", {"thereisnotry"}},
};

struct CorpusFile {
    std::string path;  // relative to the corpus
    std::string kind;  // the class column of the manifest
};

// The RAR rows of the manifest's per-source tables.
std::vector<CorpusFile> RarFiles() {
    std::vector<CorpusFile> files;
    for (const testsupport::ManifestRow& row : testsupport::CorpusManifest())
        if (row.cells.size() >= 4 && row.cells[3].starts_with("RAR")) files.push_back({row.path, row.cells[3]});
    return files;
}

std::string TestName(const testing::TestParamInfo<CorpusFile>& info) {
    std::string name;
    for (char c : info.param.path) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name + "_" + std::to_string(info.index);
}

// A copy of the archive and its sibling volumes in a folder of its own, so
// that the run cannot touch the corpus and anything written beside the
// destination shows.
struct CorpusRun {
    testsupport::TempDir tmp;
    std::string arcDir = tmp.file("arc");
    std::string sandbox = tmp.file("sandbox");
    std::string dest = tmp.file("sandbox/dest");
    std::string ref = tmp.file("reference");
    std::string archive;
    std::vector<std::string> before;

    explicit CorpusRun(const std::string& relative) {
        using testsupport::PathOf;
        using testsupport::Utf8;
        fs::create_directories(PathOf(arcDir));
        fs::create_directories(PathOf(dest));
        const fs::path source = PathOf(kCorpus) / PathOf(relative);
        const std::string name = Utf8(source.filename());
        const std::string stem = name.substr(0, name.find('.'));
        for (const auto& entry : fs::directory_iterator(source.parent_path()))
            if (entry.is_regular_file() && Utf8(entry.path().filename()).starts_with(stem))
                fs::copy_file(entry.path(), PathOf(arcDir) / entry.path().filename());
        archive = arcDir + "/" + name;
        before = ListAll(arcDir);
    }
};

void PrintTo(const CorpusFile& file, std::ostream* os) { *os << file.path << " (" << file.kind << ")"; }

class UnRARCorpus : public testing::TestWithParam<CorpusFile> {};

constexpr const char* kOemNames =
    "names stored as bare bytes with no Unicode form, which unrar.dll reads in the OEM code page";

TEST_P(UnRARCorpus, ExtractsWhatUnrarXDoesAndNothingOutside) {
    const CorpusFile& file = GetParam();
    // The Linux unrar, which the run is compared with, passes a name's bytes
    // on; unrar.dll makes Windows names of them itself, as every Windows
    // program of the library gets them.
    static const std::map<std::string, const char*> kNamedOtherwiseOnWindows = {
        {"rarfile/unicode.rar", kOemNames},
        {"rarfile/unicode2.rar", kOemNames},
        {"libarchive/test_read_format_rar_unicode.rar", kOemNames},
        {"junrar/abnormal/encname-truncated.rar", kOemNames},
        {"junrar/unicode/rar3-ansi-name.rar", kOemNames},
        {"junrar/unicode/rar3-ansi-utf8-name.rar", kOemNames},
        {"junrar/unicode/rar3-utf8-name.rar", kOemNames},
        {"extractcode/weird_names.rar",
         "names with characters Windows forbids ('\\', ':', '*'), which unrar.dll turns into '_' itself"},
    };
    if (const auto it = kNamedOtherwiseOnWindows.find(file.path);
        NativePathStyle == PathStyle::Windows && it != kNamedOtherwiseOnWindows.end())
        GTEST_SKIP() << it->second;
    CorpusRun run(file.path);
    const std::string folder = file.path.substr(0, file.path.find('/'));
    std::vector<std::string> passwords = {""};
    if (const auto it = kPasswords.find(folder); it != kPasswords.end()) passwords = it->second;

    std::vector<std::string> errors;
    bool asked = false;
    bool refused = false;
    std::uint64_t stoodIn = 0;
    for (const auto& password : passwords) {
        TUnRAR unrar(nullptr);
        Recorder rec;
        rec.prefix = run.dest + "/";
        rec.Attach(unrar);
        rec.password = [&](const std::string&, std::string& pw, bool&) {
            asked = true;
            pw = password;
        };
        // What an earlier password extracted stays.
        rec.exists = [](const std::string&, bool& accept) { accept = false; };
        unrar.Password = password;
        unrar.SetArchiveFile(run.archive);
        unrar.SetExtractDir(run.dest);
        unrar.Extract();
        stoodIn += unrar.LinksStoodIn();
        const auto e = rec.Only("Error");
        errors.insert(errors.end(), e.begin(), e.end());
        if (unrar.ArcType() != atRAR && unrar.ArcType() != atRarExe) {
            // Type detection does not take it for RAR: refused before anything.
            EXPECT_THAT(rec.events, testing::ElementsAre(testing::EndsWith("|0|" + std::to_string(errBadArchive))));
            refused = true;
            break;
        }
        ASSERT_FALSE(rec.events.empty());
        EXPECT_EQ(rec.events.front(), "Activate");
        EXPECT_EQ(rec.events.back(), "Deactivate");
        if (!asked) break;
    }

    const Tree ours = ReadTree(run.dest);
    if (refused) {
        EXPECT_THAT(ours, IsEmpty());
    } else {
        for (const auto& password : passwords) {
            UnrarX(run.archive, run.ref, password, false);
            if (!asked) break;
        }
        const Tree theirs = ReadTree(run.ref);
        // Where the system makes no links of its own (Wine), ours stand as
        // hard links and copies, and unrar x's are the host's, which Wine
        // reads otherwise: only what both hold is compared.
        const bool linksApart = stoodIn > 0 && !testsupport::MakesOwnLinks();
        for (const auto& [name, content] : ours) {
            const auto it = theirs.find(name);
            if (it == theirs.end()) {
                // Two known differences, both inside the destination: the
                // library names older file versions "name;N" (unrar x keeps
                // only the last), and unrar x renames names with control
                // characters in them.
                const bool version = name.find(';') != std::string::npos;
                const bool control =
                    std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 32; });
                if (!version && !control && !linksApart) ADD_FAILURE() << name << " extracted, but not by unrar x";
            } else {
                EXPECT_TRUE(it->second == content) << name << " differs from what unrar x extracts";
            }
        }
        std::vector<std::string> missing;
        for (const auto& [name, _] : theirs)
            if (!ours.contains(name)) missing.push_back(name);
        if (!missing.empty() && !linksApart) {
            EXPECT_THAT(errors, testing::Not(IsEmpty()))
                << "not extracted and nothing reported: " << testing::PrintToString(missing);
        }
    }
    // Nothing beside the destination, the archive folder as it was.
    EXPECT_THAT(ListAll(run.sandbox), testing::Each(testing::StartsWith("dest/")));
    EXPECT_EQ(ListAll(run.arcDir), run.before);
    EXPECT_THAT(ListAll(run.tmp.str()),
                testing::Each(testing::AnyOf(testing::StartsWith("arc/"), testing::StartsWith("sandbox/"),
                                             testing::StartsWith("reference/"))));
}

INSTANTIATE_TEST_SUITE_P(Corpus, UnRARCorpus, testing::ValuesIn(RarFiles()), TestName);
// Without the corpus there is nothing to instantiate; the case tests below say so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(UnRARCorpus);

TEST(UnRARCorpusCases, ArchivesWithADamagedOldCommentInstallWithoutError) {
    SKIP_WITHOUT_CORPUS();
    for (const char* name : {"rarfile/rar15-comment.rar", "rarfile/rar15-comment-lock.rar",
                             "rarfile/rar202-comment-nopsw.rar", "rarfile/rar202-comment-psw.rar"}) {
        SCOPED_TRACE(name);
        CorpusRun run(name);
        TUnRAR unrar(nullptr);
        Recorder rec;
        rec.Attach(unrar);
        unrar.Password = "password";
        unrar.SetArchiveFile(run.archive);
        unrar.SetExtractDir(run.dest);
        unrar.Extract();
        EXPECT_THAT(rec.Only("Error"), IsEmpty());
        EXPECT_THAT(rec.Only("End"), testing::Each(testing::EndsWith("|ok")));
        UnrarX(run.archive, run.ref, "password");
        const Tree ours = ReadTree(run.dest);
        EXPECT_EQ(ours.size(), 2u);
        EXPECT_TRUE(ours == ReadTree(run.ref));
    }
}

TEST(UnRARCorpusCases, EachEntryGetsItsOwnPassword) {
    SKIP_WITHOUT_CORPUS();
    CorpusRun run("node-unrar.js/FileEncByName.rar");
    TUnRAR unrar(nullptr);
    Recorder rec;
    rec.Attach(unrar);
    // The password of an entry is its name without the extension.
    rec.password = [](const std::string& fn, std::string& pw, bool&) { pw = fn.substr(0, fn.rfind('.')); };
    unrar.SetArchiveFile(run.archive);
    unrar.SetExtractDir(run.dest);
    unrar.Extract();
    EXPECT_THAT(rec.Only("Password"), testing::ElementsAre("Password|2中文.txt|", "Password|3Sec.txt|2中文"));
    EXPECT_THAT(rec.Only("Error"), IsEmpty());
    UnrarX(run.archive, run.ref, "2中文", false);
    UnrarX(run.archive, run.ref, "3Sec", false);
    const Tree ours = ReadTree(run.dest);
    EXPECT_EQ(ours.size(), 3u);
    EXPECT_TRUE(ours == ReadTree(run.ref));
}

}  // namespace
