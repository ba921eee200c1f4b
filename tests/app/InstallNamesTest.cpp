// The extraction dialog with an archive whose names cannot be read as
// stored: what it says of them, and what it installs.
#include "DialogFixture.h"
#include "app/Install.h"
#include "platform/StringTable.h"

using rarfixtures::ReadTree;

namespace {

class InstallingNames : public DialogTest {};

// Under encrypted headers a name the library may have changed ('\' of a
// name made on Windows, handed over as '_') is installed as handed over and
// told in one box, naming the first such entry; the run's summary says it
// ended with that error.
TEST_F(InstallingNames, ANameThatCannotBeCheckedUnderEncryptedHeadersIsToldInOneBox) {
    MakeRelease();
    rarfixtures::WindowsNamesUnderEncryptedHeaders(archive, "SECRET");
    prompts.Answers = {std::string("SECRET")};
    Install();
    EXPECT_EQ(boxes.Texts(),
              (std::vector<std::string>{"a_b.txt: error(25173): " + StringTable::LoadStr(25173),
                                        "The installation ended with errors: 4 files installed, 0 failed."}));
    EXPECT_EQ(ReadTree(dest),
              (rarfixtures::Tree{{"ok.txt", "ok"}, {"a_b.txt", "ab"}, {"c_d.txt", "cd"}, {"added.txt", "added"}}));
}

}  // namespace
