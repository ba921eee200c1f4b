// The dialog's closing words after a release whose files carry NTFS
// streams the destination cannot keep: one line more under the confirmation.

#include <gtest/gtest.h>

#include "app/DialogFixture.h"
#include "support/Rar4Writer.h"

namespace {

class InstallingStreams : public DialogTest {};

TEST_F(InstallingStreams, StreamsLeftOutAreOneLineOfTheConfirmation) {
    MakeRelease();
    rar4::Write(archive, {{.name = "with_streams.txt",
                           .data = "own bytes",
                           .acl = std::string(20, '\x02'),
                           .streams = {{":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"}}},
                          {.name = "plain.txt", .data = "plain"}});
    Install();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{Confirmation(2, dest) +
                                                      "\n1 NTFS stream (extra data that Windows keeps beside a "
                                                      "file) of the archive's files was left out: the destination "
                                                      "keeps none. The files themselves are whole."});
    EXPECT_EQ(boxes.Shown[0].Kind, TMessageBoxKind::Information);
    EXPECT_EQ(testsupport::ReadFile(dest + "/with_streams.txt"), "own bytes");
}

}  // namespace
