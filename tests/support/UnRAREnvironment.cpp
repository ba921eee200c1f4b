// The UnRAR library, started once for the whole test program as the program
// entry starts it. INSTALLER_TEST_UNRAR names another build of the library to
// run the suites against (our own, made from Debian's source).
#include <gtest/gtest.h>

#include <cstdlib>

#include "archive/UnRAR.h"

namespace {

class UnRAREnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (const char* library = std::getenv("INSTALLER_TEST_UNRAR"); library && *library) {
            UnRARStartUpFrom({}, {library});
            ASSERT_EQ(UnRARLoadedFrom(), library) << "the library named by INSTALLER_TEST_UNRAR did not load";
        } else {
            UnRARStartUp();
        }
    }
    void TearDown() override { UnRARShutDown(); }
};

[[maybe_unused]] ::testing::Environment* const g_unrar = ::testing::AddGlobalTestEnvironment(new UnRAREnvironment);

}  // namespace
