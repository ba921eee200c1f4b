/*
 * Checks three small platform services: error texts looked up by number, the replaceable hook of
 * the message pump, and the ownership tree of components. The hook outlives the call that sets it,
 * so its test puts the previous one back. The component tests read the order of destruction from a
 * log that Tracked appends to in its destructor.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/MessagePump.h"
#include "platform/PathStyle.h"
#include "platform/StringTable.h"
#include "platform/TObject.h"

namespace {

TEST(StringTable, EveryComponentErrorHasItsOwnText) {
    for (int id : {25108, 25115, 25117, 25132, 25135, 25136, 25142, 25143, 25153, 25158, 25168, 25171, 25172, 25173,
                   25174, 25175}) {
        EXPECT_TRUE(StringTable::Has(id)) << id;
        // The length tells a real text from the fallback: "Error 25108." has 12 characters and
        // would fail here.
        EXPECT_GT(StringTable::LoadStr(id).size(), 20u) << id;
    }
    EXPECT_FALSE(StringTable::Has(1));
    EXPECT_EQ(StringTable::LoadStr(1), "Error 1.") << "an unknown number is never blank";
}

// Where the library belongs is told in this system's terms.
TEST(StringTable, TheMissingLibraryIsToldInThisSystemsTerms) {
    const std::string text = StringTable::LoadStr(25158);
    if (NativePathStyle == PathStyle::Windows) {
        EXPECT_NE(text.find("unrar.dll"), std::string::npos) << text;
        EXPECT_NE(text.find("setup.exe"), std::string::npos) << text;
        EXPECT_EQ(text.find("Debian"), std::string::npos) << text;
    } else {
        EXPECT_NE(text.find("libunrar.so"), std::string::npos) << text;
    }
}

TEST(MessagePump, RunsTheInstalledHookOnly) {
    int calls = 0;
    // The hook captures calls by reference, so it must be taken out before this test returns.
    auto previous = MessagePump::SetHook([&] { ++calls; });
    MessagePump::ProcessMessages();
    MessagePump::ProcessMessages();
    EXPECT_EQ(calls, 2);
    MessagePump::SetHook(nullptr);
    MessagePump::ProcessMessages();
    EXPECT_EQ(calls, 2) << "without a hook nothing runs";
    MessagePump::SetHook(previous);
}

struct Tracked : TComponent {
    Tracked(TComponent* owner, std::vector<std::string>& log, std::string name) : TComponent(owner), log_(log) {
        Name = std::move(name);
    }
    ~Tracked() override { log_.push_back(Name); }
    // A reference, so the log must outlive the component: the tests declare it before the owner.
    std::vector<std::string>& log_;
};

TEST(TComponent, OwnerFreesWhatItOwns) {
    std::vector<std::string> freed;
    auto* owner = new Tracked(nullptr, freed, "owner");
    auto* a = new Tracked(owner, freed, "a");
    new Tracked(owner, freed, "b");
    new Tracked(a, freed, "a.child");
    EXPECT_EQ(owner->Components().size(), 2u);
    EXPECT_EQ(a->Owner(), owner);
    delete owner;
    // Tracked's destructor body logs before the base class frees the children, so an owner comes
    // before what it owns. Children go last first: b, then a, then a's own child.
    EXPECT_EQ(freed, (std::vector<std::string>{"owner", "b", "a", "a.child"}));
}

TEST(TComponent, FreedComponentLeavesItsOwner) {
    std::vector<std::string> freed;
    Tracked owner(nullptr, freed, "owner");
    auto* child = new Tracked(&owner, freed, "child");
    delete child;
    EXPECT_TRUE(owner.Components().empty()) << "the owner must not free it a second time";
}

}  // namespace
