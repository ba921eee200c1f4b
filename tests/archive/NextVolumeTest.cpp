#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "NamesComponent.h"
#include "platform/FileSystem.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// What the handler saw on each call.
struct Call {
    std::string dir, fn, volumeID;
};

// A temporary folder made current, holding the archive's first volume, a
// folder vol2 with the second and a folder vol3 with the third.
class NextVolume : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile(tmp_.file("game.rar"), "first");
        WriteFile(tmp_.file("vol2/game.r00"), "second");
        WriteFile(tmp_.file("vol3/game.r01"), "third");
        ASSERT_TRUE(FileSystem::SetCurrentDir(tmp_.str()));
        root_ = FileSystem::CurrentDir();
    }

    // A component whose handler records each call, then runs act.
    NamesComponent& Component(PathStyle style,
                              std::function<void(int call, std::string& Dir, std::string& FN, bool& Cancel)> act) {
        component_ = std::make_unique<NamesComponent>(style);
        component_->StoreArchivePath(root_ + "/game.rar");
        component_->OnError = [this](TObject*, const std::string& FN, const std::string& VolumeID, int ECode) {
            errors_.push_back(FN + "|" + VolumeID + "|" + std::to_string(ECode));
        };
        component_->OnNextVolume = [this, act](TObject* Sender, std::string& Dir, std::string& FN,
                                               const std::string& VolumeID, bool& Cancel) {
            EXPECT_EQ(Sender, component_.get());
            calls_.push_back({Dir, FN, VolumeID});
            act(static_cast<int>(calls_.size()), Dir, FN, Cancel);
        };
        return *component_;
    }

    TempDir tmp_;
    std::string root_;
    std::unique_ptr<NamesComponent> component_;
    std::vector<Call> calls_;
    std::vector<std::string> errors_;
};

TEST_F(NextVolume, WithoutHandlerReportsAndAnswersNoEvenWhenTheVolumeIsThere) {
    for (PathStyle style : {PathStyle::Windows, PathStyle::Posix}) {
        errors_.clear();
        NamesComponent& c = Component(style, nullptr);
        c.OnNextVolume = nullptr;
        c.StoreArchivePath(style == PathStyle::Windows ? "C:\\Rel\\game.rar" : root_ + "/game.rar");
        std::string dir = root_, fn = "game.rar";
        EXPECT_FALSE(c.AskNextVolume(dir, fn, "0"));
        EXPECT_EQ(errors_, std::vector<std::string>{"game.rar|0|25132"});
        EXPECT_EQ(dir, root_);
        EXPECT_EQ(fn, "game.rar");
        EXPECT_EQ(FileSystem::CurrentDir(), root_);
    }
}

TEST_F(NextVolume, VolumeAlreadyThereAsksNothingAndGivesTheCurrentDirectory) {
    if (NativePathStyle != PathStyle::Posix)
        GTEST_SKIP() << "POSIX-style paths resolved on the real file system apply where that style is native; "
                        "the Windows-style rows run everywhere";
    ASSERT_TRUE(FileSystem::SetCurrentDir(root_ + "/vol2"));
    NamesComponent& c = Component(PathStyle::Posix, [](int, std::string&, std::string&, bool&) {});
    std::string dir = "/somewhere/else/", fn = "game.r00";
    EXPECT_TRUE(c.AskNextVolume(dir, fn, "0"));
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(dir, root_ + "/vol2");  // as the system gives it: no final separator
    EXPECT_EQ(fn, "game.r00");
    EXPECT_TRUE(errors_.empty());
}

// The handler names in Dir where the volume is. Its full path: the folder
// becomes Dir and the current directory, its file name FN. A folder without
// its final separator: the last folder name becomes FN (the folder exists,
// and a folder counts as found). A folder with it: FN is kept and looked for
// there.
TEST_F(NextVolume, TheHandlersAnswerGivesTheFolderAndTheName) {
    if (NativePathStyle != PathStyle::Posix)
        GTEST_SKIP() << "POSIX-style paths resolved on the real file system apply where that style is native; "
                        "the Windows-style rows run everywhere";
    struct Case {
        const char* what;
        std::string answer;  // what the handler puts in Dir
        std::string fn;      // FN as asked
        std::string fnAfter, dirAfter, currentAfter;
    };
    const Case cases[] = {
        {"the volume's full path", root_ + "/vol2/game.r00", "game.r00", "game.r00", root_ + "/vol2/", root_ + "/vol2"},
        {"a folder without its final separator", root_ + "/vol3", "game.r01", "vol3", root_ + "/", root_},
        {"a folder with its final separator", root_ + "/vol3/", root_ + "/game.r01", "game.r01", root_ + "/vol3/",
         root_ + "/vol3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls_.clear();
        ASSERT_TRUE(FileSystem::SetCurrentDir(root_));
        NamesComponent& component =
            Component(PathStyle::Posix, [&c](int, std::string& Dir, std::string&, bool&) { Dir = c.answer; });
        std::string dir = root_ + "/", fn = c.fn;
        EXPECT_TRUE(component.AskNextVolume(dir, fn, "0"));
        ASSERT_EQ(calls_.size(), 1u);
        EXPECT_EQ(calls_[0].dir, root_ + "/");
        EXPECT_EQ(calls_[0].fn, c.fn);
        EXPECT_EQ(calls_[0].volumeID, "0");
        EXPECT_EQ(fn, c.fnAfter);
        EXPECT_EQ(dir, c.dirAfter);
        EXPECT_EQ(FileSystem::CurrentDir(), c.currentAfter);
    }
}

// The loop has no limit of its own: it asks until the volume turns up.
TEST_F(NextVolume, AsksAgainUntilTheVolumeExists) {
    NamesComponent& c = Component(PathStyle::Posix, [this](int call, std::string&, std::string&, bool&) {
        if (call == 3) WriteFile(root_ + "/game.r02", "fourth");
    });
    std::string dir = root_ + "/", fn = "game.r02";
    EXPECT_TRUE(c.AskNextVolume(dir, fn, "0"));
    EXPECT_EQ(calls_.size(), 3u);
    EXPECT_EQ(dir, root_ + "/");
}

TEST_F(NextVolume, CancelEndsTheLoopEvenWhenTheVolumeIsNowThere) {
    NamesComponent& c = Component(PathStyle::Posix, [this](int, std::string&, std::string&, bool& Cancel) {
        WriteFile(root_ + "/game.r02", "fourth");
        Cancel = true;
    });
    std::string dir = root_ + "/", fn = "game.r02";
    EXPECT_FALSE(c.AskNextVolume(dir, fn, "0"));
    EXPECT_EQ(calls_.size(), 1u);
    EXPECT_TRUE(errors_.empty()) << "a cancel is no error";
}

// Windows paths as a handler would give them on Windows. The change of
// directory fails here, which the routine ignores, so the handler cancels on
// its second call after the first one's effect has been seen.
TEST_F(NextVolume, WindowsStylePaths) {
    struct Row {
        const char* given;
        const char* dir;
        const char* fn;
    };
    const Row rows[] = {
        {"E:\\disk2\\game.r01", "E:\\disk2\\", "game.r01"},
        {"E:\\disk2", "E:\\", "disk2"},
        {"E:\\disk2\\", "E:\\disk2\\", "game.r01"},
        {"E:game.r01", "E:\\", "game.r01"},
        // '/' separates there as well.
        {"E:/disk2/game.r01", "E:\\disk2\\", "game.r01"},
        {"E:/disk2/", "E:\\disk2\\", "game.r01"},
        {"E:\\disk2/sub\\", "E:\\disk2\\sub\\", "game.r01"},
    };
    for (const auto& row : rows) {
        calls_.clear();
        NamesComponent& c = Component(PathStyle::Windows, [&](int call, std::string& Dir, std::string&, bool& Cancel) {
            if (call == 1)
                Dir = row.given;
            else
                Cancel = true;
        });
        std::string dir = "C:\\Games\\", fn = "game.r01";
        EXPECT_FALSE(c.AskNextVolume(dir, fn, "0"));
        ASSERT_EQ(calls_.size(), 2u) << row.given;
        EXPECT_EQ(calls_[1].dir, row.dir) << row.given;
        EXPECT_EQ(calls_[1].fn, row.fn) << row.given;
        EXPECT_EQ(FileSystem::CurrentDir(), root_);
    }
}

}  // namespace
