// Alternate data streams of the file a tree writes: made through the file's
// own handle, so that no name of a stream can reach another file or become
// a file of its own (a path with a ':' does on a volume without streams).

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/ConfinedTree.h"
#include "platform/ConfinedTreeFixture.h"
#include "support/TestSupport.h"

namespace {

using confinedtree::ConfinedTreeTest;
using confinedtree::PartsOf;
using FileSystem::ConfinedTree;
using Status = ConfinedTree::Status;

#ifdef _WIN32
// Asks the volume that holds the path, which may be a file's as well as a folder's. A query that
// fails counts as a volume without streams.
bool KeepsStreams(const std::string& folder) {
    DWORD flags = 0;
    const std::wstring root = testsupport::LongPathOf(folder).root_path().wstring();
    return GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
           (flags & FILE_NAMED_STREAMS);
}
#else
bool KeepsStreams(const std::string&) { return false; }
#endif

// Gives nothing both when the volume keeps no streams and when this one does not exist; a stream
// that exists but is empty gives an empty string.
std::optional<std::string> ReadStream(const std::string& file, const std::string& name) {
    if (!KeepsStreams(file)) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path path = testsupport::LongPathOf(file + ":" + name);
    // The overload with an error code does not throw, so a failed lookup counts as an absent
    // stream.
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return testsupport::ReadFile(testsupport::Utf8(path));
}

using ConfinedTreeStreams = ConfinedTreeTest;

TEST_F(ConfinedTreeStreams, AStreamBelongsToTheFileInWorkOrIsRefusedWhereNoneAreKept) {
    ConfinedTree tree(root);
    EXPECT_EQ(tree.BeginStream("early").error, EBADF) << "a stream without a file in work";
    ASSERT_EQ(tree.BeginFile(PartsOf("sub/file.txt")), Status::Ok);
    ASSERT_EQ(tree.Append("data", 4), Status::Ok);
    // Names that would reach another file, another stream's type, or none.
    for (const std::string& name : {std::string(), std::string("a:b"), std::string("..\\x"), std::string("../x"),
                                    std::string("x:$DATA"), std::string(256, 'n')}) {
        SCOPED_TRACE(name);
        // EINVAL is expected on every system, also where no streams are kept, so the name must be
        // judged before the volume's support for streams.
        EXPECT_EQ(tree.BeginStream(name).error, EINVAL);
    }
    // 255 UTF-16 units in twice as many bytes is a name streams can have.
    std::string longest;
    // Each character takes two bytes in UTF-8 and one UTF-16 unit: 510 bytes, 255 units. A limit
    // counted in bytes would wrongly refuse it.
    for (int i = 0; i < 255; ++i) longest += "\u00e9";
    if (const ConfinedTree::Result result = tree.BeginStream(longest); result == Status::Ok)
        EXPECT_EQ(tree.EndStream(false), Status::Ok);
    else
        EXPECT_EQ(result.error, ENOTSUP);
    const ConfinedTree::Result begun = tree.BeginStream("Zone.Identifier");
    if (KeepsStreams(root)) {
        ASSERT_EQ(begun, Status::Ok);
        ASSERT_EQ(tree.AppendStream("zone", 4), Status::Ok);
        ASSERT_EQ(tree.EndStream(true), Status::Ok);
        ASSERT_EQ(tree.BeginStream("dropped"), Status::Ok);
        ASSERT_EQ(tree.AppendStream("x", 1), Status::Ok);
        // false discards the stream although bytes were written to it, true keeps it. The reads at
        // the end tell the two apart.
        ASSERT_EQ(tree.EndStream(false), Status::Ok);
        // Left open on purpose: EndFile has to complete it and keep its bytes.
        ASSERT_EQ(tree.BeginStream("open at the end"), Status::Ok);
        ASSERT_EQ(tree.AppendStream("end", 3), Status::Ok);
    } else {
        EXPECT_EQ(begun.error, ENOTSUP);
        // The refused BeginStream left no stream in work, hence EBADF here and not ENOTSUP again.
        EXPECT_EQ(tree.AppendStream("zone", 4).error, EBADF) << "written although none was made";
    }
    ASSERT_EQ(tree.EndFile({}), Status::Ok);
    tree.Finish();
    tree.Keep();

    EXPECT_EQ(testsupport::ReadFile(At("sub/file.txt")), "data") << "the file's own data changed";
    // Nothing but the file: no stream became a file beside it.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::PathOf(At("sub"))))
        names.push_back(testsupport::Utf8(entry.path().filename()));
    EXPECT_EQ(names, std::vector<std::string>{"file.txt"});
    if (KeepsStreams(root)) {
        EXPECT_EQ(ReadStream(At("sub/file.txt"), "Zone.Identifier"), "zone");
        EXPECT_EQ(ReadStream(At("sub/file.txt"), "dropped"), std::nullopt);
        EXPECT_EQ(ReadStream(At("sub/file.txt"), "open at the end"), "end");
    }
}

TEST_F(ConfinedTreeStreams, ADroppedFileTakesItsStreamsWithIt) {
    ConfinedTree tree(root);
    ASSERT_EQ(tree.BeginFile(PartsOf("gone.txt")), Status::Ok);
    ASSERT_EQ(tree.Append("data", 4), Status::Ok);
    // The stream is still open when the file is dropped, so DropFile has to deal with both. Where
    // no streams are kept, the test goes on with the file alone.
    if (tree.BeginStream("s") == Status::Ok) {
        ASSERT_EQ(tree.AppendStream("s", 1), Status::Ok);
    }
    tree.DropFile();
    // Once the file is dropped none is in work, so the answer is EBADF even on a volume without
    // streams.
    EXPECT_EQ(tree.BeginStream("after").error, EBADF);
    tree.Finish();
    tree.Keep();
    EXPECT_FALSE(std::filesystem::exists(testsupport::PathOf(At("gone.txt"))));
    // Stricter than the check before it: no stream turned file and no working folder of the run
    // may remain below the root either.
    EXPECT_TRUE(std::filesystem::is_empty(testsupport::PathOf(root)));
}

}  // namespace
