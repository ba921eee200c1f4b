// A release whose archive the Windows archiver made with NTFS streams and
// security descriptors: installed whole, the streams left out and said so
// once, in the summary and as a note of the check.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/CliFixture.h"
#include "support/Rar4Writer.h"

namespace clitest {
namespace {

using rarfixtures::ListAll;
using rarfixtures::ReadTree;

TEST_F(CliTest, StreamsLeftOutAreOneLineOfTheSummaryAndANoteOfTheCheck) {
    MakeRelease(true);
    rar4::Write(archive, {{.name = "docs/with_streams.txt",
                           .data = rarfixtures::Compressible(3000, 4),
                           .acl = std::string(48, '\x01'),
                           .streams = {{":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"}, {":more", "more"}}},
                          {.name = "readme.txt", .data = "read me"}});
    const Outcome run = Setup({"--unattended", "--dest", dest});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadTree(dest), ReadTree(UnrarX()));
    EXPECT_EQ(ListAll(dest), (std::vector<std::string>{"docs/", "docs/with_streams.txt", "readme.txt"}));
    EXPECT_THAT(Lines(run.out),
                testing::ElementsAre(testing::StartsWith("Installed 2 files into "),
                                     "2 NTFS streams (extra data that Windows keeps beside a file) of the archive's "
                                     "files were left out: the destination keeps none. The files themselves are "
                                     "whole."));

    const Outcome check = Setup({"--check"});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_THAT(Lines(check.out), testing::Contains(testing::MatchesRegex("note +archive +2 NTFS streams .*")))
        << check.out;
    EXPECT_THAT(Lines(check.out).back(), "The release would install cleanly.");
}

}  // namespace
}  // namespace clitest
