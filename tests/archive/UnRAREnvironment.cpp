// The UnRAR library, started once for the whole test program as the program
// entry starts it.
#include <gtest/gtest.h>

#include "archive/UnRAR.h"

namespace {

class UnRAREnvironment : public ::testing::Environment {
public:
    void SetUp() override { UnRARStartUp(); }
    void TearDown() override { UnRARShutDown(); }
};

[[maybe_unused]] ::testing::Environment* const g_unrar = ::testing::AddGlobalTestEnvironment(new UnRAREnvironment);

}  // namespace
