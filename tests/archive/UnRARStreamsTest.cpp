// NTFS streams and security descriptors of files, as the Windows archiver
// stores them in RAR 4 service blocks after the file's: the file gets
// exactly its own bytes, each stream goes to the file's stream of its name
// where the file system keeps streams (never to a path of its own), or is
// left out and counted. ACLs are never applied.

#ifdef _WIN32
#include <windows.h>
#endif

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "archive/StoredNames.h"
#include "archive/UnRAR.h"
#include "archive/UnRARTestSupport.h"
#include "support/Rar4Writer.h"
#include "support/Rar5Writer.h"
#include "support/RarFixtures.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Whether the file system of the folder keeps named streams, and a stream's
// bytes read back through the system, as a Windows program would.
#ifdef _WIN32
bool KeepsStreams(const std::string& folder) {
    DWORD flags = 0;
    const std::wstring root = testsupport::LongPathOf(folder).root_path().wstring();
    return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS);
}
std::optional<std::string> ReadStream(const std::string& file, const std::string& name) {
    std::error_code ec;
    const fs::path path = testsupport::LongPathOf(file + ":" + name);
    if (!fs::exists(path, ec)) return std::nullopt;
    return testsupport::ReadFile(testsupport::Utf8(path));
}
#else
bool KeepsStreams(const std::string&) { return false; }
std::optional<std::string> ReadStream(const std::string&, const std::string&) { return std::nullopt; }
#endif

// On Windows the library hands a stream's data over after the file's own.
constexpr bool kStreamsHanded =
#ifdef _WIN32
    true;
#else
    false;
#endif

struct Extraction {
    testsupport::TempDir tmp;
    std::string sandbox = tmp.file("sandbox");
    std::string dest = tmp.file("sandbox/dest");
    std::string archive = tmp.file("streams.rar");
    TUnRAR unrar{nullptr};
    unrartest::Recorder rec;

    Extraction() {
        fs::create_directories(testsupport::PathOf(dest));
        rec.prefix = dest + "/";
        rec.Attach(unrar);
    }
    void Run(const std::vector<rar4::Entry>& entries) {
        rar4::Write(archive, entries);
        Extract();
    }
    void Extract() {
        unrar.SetArchiveFile(archive);
        unrar.SetExtractDir(dest);
        unrar.Extract();
    }
    rarfixtures::Tree Reference() {
        const std::string ref = tmp.file("reference");
        rarfixtures::UnrarX(archive, ref);
        return rarfixtures::ReadTree(ref);
    }
};

const std::string kZone = "[ZoneTransfer]\r\nZoneId=3\r\n";

// A file as the Windows archiver packs it with -os -ow: its security
// descriptor, then its streams; a second file without any beside it.
std::vector<rar4::Entry> Packed(std::vector<rar4::Stream> streams) {
    return {{.name = "docs/with_streams.txt",
             .data = rarfixtures::Compressible(5000, 7),
             .acl = std::string("\x01\x00\x04\x80", 4) + std::string(40, '\x11'),
             .streams = std::move(streams)},
            {.name = "docs/plain.txt", .data = "plain"}};
}

// The same file in either format, with the same streams; RAR 5 keeps the
// stream's name as UTF-8 in a record of the service header.
void WriteRar5(const std::string& path, const std::vector<rar4::Entry>& entries) {
    std::vector<rar5::Entry> written;
    for (const rar4::Entry& e : entries) {
        rar5::Entry entry{.name = e.name, .data = e.data, .unixHost = false};
        for (const rar4::Stream& stream : e.streams) entry.streams.emplace_back(stream.name, stream.data);
        written.push_back(std::move(entry));
    }
    rar5::Write(path, written);
}

TEST(UnRARStreams, TheFileGetsItsOwnBytesAndItsStreamsTheirs) {
    // The second stream is larger than a block the library hands over, and
    // the last one is empty.
    const std::string big = rarfixtures::Incompressible(300000, 8);
    const std::vector<rar4::Entry> entries = Packed({{":Zone.Identifier", kZone}, {":big:$DATA", big}, {":empty", ""}});
    for (const bool rar5 : {false, true}) {
        SCOPED_TRACE(rar5 ? "RAR 5" : "RAR 4");
        Extraction x;
        if (rar5)
            WriteRar5(x.archive, entries);
        else
            rar4::Write(x.archive, entries);
        x.Extract();

        EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
        EXPECT_THAT(x.rec.Only("End"), ElementsAre("End|docs/with_streams.txt|ok", "End|docs/plain.txt|ok"));
        EXPECT_EQ(rarfixtures::ReadTree(x.dest), x.Reference()) << "the files are not exactly what unrar x makes";
        EXPECT_EQ(testsupport::ReadFile(x.dest + "/docs/with_streams.txt"), rarfixtures::Compressible(5000, 7));
        // Nothing but the files: no stream became a file of its own.
        EXPECT_THAT(rarfixtures::ListAll(x.sandbox),
                    ElementsAre("dest/", "dest/docs/", "dest/docs/plain.txt", "dest/docs/with_streams.txt"));
        if (KeepsStreams(x.dest)) {
            EXPECT_EQ(ReadStream(x.dest + "/docs/with_streams.txt", "Zone.Identifier"), kZone);
            EXPECT_EQ(ReadStream(x.dest + "/docs/with_streams.txt", "big"), big);
            EXPECT_EQ(ReadStream(x.dest + "/docs/with_streams.txt", "empty"), "");
            EXPECT_EQ(x.unrar.StreamsLeftOut(), 0u);
        } else {
            EXPECT_EQ(x.unrar.StreamsLeftOut(), 3u) << "the streams were not counted as left out";
        }
    }
}

// A file cut over two volumes: its streams follow its last part, in a
// volume the library opens while it reads the file.
TEST(UnRARStreams, AFileCutOverTwoVolumesHasItsStreamsAfterItsLastPart) {
    Extraction x;
    x.archive =
        rar4::WriteTwoVolumes(x.tmp.file("set"), Packed({{":Zone.Identifier", kZone}, {":more", "more"}}), 2000);
    x.Extract();
    EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
    EXPECT_THAT(x.rec.Only("End"), ElementsAre("End|docs/with_streams.txt|ok", "End|docs/plain.txt|ok"));
    EXPECT_EQ(rarfixtures::ReadTree(x.dest), x.Reference());
    EXPECT_EQ(testsupport::ReadFile(x.dest + "/docs/with_streams.txt"), rarfixtures::Compressible(5000, 7));
    if (KeepsStreams(x.dest))
        EXPECT_EQ(ReadStream(x.dest + "/docs/with_streams.txt", "more"), "more");
    else
        EXPECT_EQ(x.unrar.StreamsLeftOut(), 2u);
}

// Streams a Windows archiver would not write: each is left out or fails the
// file as damaged data does, and the file next to it is unharmed either way.
TEST(UnRARStreams, StreamsThatCannotBeWrittenAreLeftOutAndDamagedOnesFailTheFile) {
    struct Case {
        const char* what;
        std::vector<rar4::Stream> streams;
        // Where the library hands the data over / where it does not.
        bool installedWhenHanded;
        std::uint64_t leftOutWithoutStreams;  // on a file system with none
    };
    const Case cases[] = {
        {"a stream whose data fails its check", {{":zone", kZone, 0x12345678}}, false, 1},
        {"a name that would leave the file", {{":..\\..\\evil", "evil"}, {":ok", "ok"}}, true, 2},
        {"a name of another type", {{":x:$INDEX_ALLOCATION", "x"}, {":ok", "ok"}}, true, 2},
        {"a name without its colon", {{"bare", "bare"}, {":ok", "ok"}}, true, 2},
        {"two names that differ in case", {{":Same", "one"}, {":same", "two"}}, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Extraction x;
        x.Run(Packed(c.streams));
        const bool installed = !kStreamsHanded || c.installedWhenHanded;
        EXPECT_THAT(x.rec.Only("End"),
                    ElementsAre(std::string("End|docs/with_streams.txt|") + (installed ? "ok" : "failed"),
                                "End|docs/plain.txt|ok"));
        if (installed) {
            EXPECT_THAT(x.rec.Only("Error"), IsEmpty());
            EXPECT_EQ(testsupport::ReadFile(x.dest + "/docs/with_streams.txt"), rarfixtures::Compressible(5000, 7));
        } else {
            EXPECT_THAT(x.rec.Only("Error"), ElementsAre("Error|with_streams.txt|0|" + std::to_string(errBadData)));
        }
        EXPECT_EQ(testsupport::ReadFile(x.dest + "/docs/plain.txt"), "plain");
        // As the window and the command line settle a run with errors.
        x.unrar.KeepLastRun();
        std::vector<std::string> landed = {"dest/", "dest/docs/", "dest/docs/plain.txt"};
        if (installed) landed.push_back("dest/docs/with_streams.txt");
        EXPECT_EQ(rarfixtures::ListAll(x.sandbox), landed);
        if (!installed) continue;
        if (KeepsStreams(x.dest)) {
            EXPECT_EQ(ReadStream(x.dest + "/docs/with_streams.txt", "ok").value_or("ok"), "ok");
        } else {
            EXPECT_EQ(x.unrar.StreamsLeftOut(), c.leftOutWithoutStreams);
        }
    }
}

// The headers as the library reads them: the stream's name after the
// block's name, in UTF-16; its size and checksum; the file it follows.
TEST(StoredStreams, EachFileListsTheStreamsAfterIt) {
    testsupport::TempDir tmp;
    const std::string archive = tmp.file("read.rar");
    rar4::Write(archive, {{.name = "first.txt", .data = "1", .streams = {{":één", "stream"}, {":gone", ""}}},
                          {.name = "second.txt", .data = "2", .acl = "acl"},
                          {.name = "dir", .folder = true, .streams = {{"bare", "b"}}}});
    const stored_names::Volume volume = stored_names::Read(archive, 0, true);
    EXPECT_TRUE(volume.whole);
    ASSERT_EQ(volume.entries.size(), 3u);
    ASSERT_EQ(volume.streams.size(), 2u) << "the ACL is no stream, and a file without streams has no list";
    EXPECT_EQ(volume.streams[0].entry, 0u);
    EXPECT_EQ(volume.streams[0].owner, "first.txt");
    ASSERT_EQ(volume.streams[0].streams.size(), 2u);
    const stored_names::Stream& one = volume.streams[0].streams[0];
    EXPECT_EQ(one.name, ":één");
    EXPECT_EQ(one.size, 6u);
    EXPECT_EQ(one.crc, 0xF0E9BE1Cu) << "CRC32 of \"stream\"";
    EXPECT_TRUE(one.handed);
    EXPECT_FALSE(volume.streams[0].streams[1].handed) << "an empty stream has no data to hand over";
    EXPECT_EQ(volume.streams[1].entry, 2u);
    ASSERT_EQ(volume.streams[1].streams.size(), 1u);
    EXPECT_FALSE(volume.streams[1].streams[0].handed) << "the library takes no name without its colon";
}

// Every cut and every byte changed in turn, in both formats: the reader
// stops or reads on, never past what it read (the sanitizer build shows it).
TEST(StoredStreams, ACutOrChangedHeaderIsReadNoFurtherThanItsBytes) {
    testsupport::TempDir tmp;
    const std::vector<rar4::Entry> entries = {
        {.name = "f.txt", .data = "data", .streams = {{":s", "stream"}, {":t:$DATA", ""}}}};
    const std::string four = tmp.file("four.rar"), five = tmp.file("five.rar"), bad = tmp.file("bad.rar");
    rar4::Write(four, entries);
    WriteRar5(five, entries);
    for (const std::string& path : {four, five}) {
        const std::string bytes = testsupport::ReadFile(path);
        ASSERT_EQ(stored_names::Read(path, 0, true).streams.size(), 1u);
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            testsupport::WriteFile(bad, bytes.substr(0, at));
            // Only streams whose blocks are there whole.
            const stored_names::Volume cut = stored_names::Read(bad, 0, true);
            for (const stored_names::FileStreams& file : cut.streams)
                for (const stored_names::Stream& stream : file.streams)
                    EXPECT_TRUE(stream.name == ":s" || stream.name == ":t:$DATA") << "cut at " << at;
            for (const unsigned char value : {0x00, 0x7F, 0xFF}) {
                std::string changed = bytes;
                changed[at] = static_cast<char>(value);
                testsupport::WriteFile(bad, changed);
                const stored_names::Volume read = stored_names::Read(bad, 0, true);
                for (const stored_names::FileStreams& file : read.streams)
                    EXPECT_LE(file.streams.size(), 2u) << "changed at " << at;
            }
        }
    }
}

}  // namespace
