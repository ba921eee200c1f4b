// The UnRAR library, loaded once for the whole test program as the program
// entry loads it.
#include <gtest/gtest.h>

#include <memory>

#include "archive/UnRAR.h"

namespace {

class UnRAREnvironment : public ::testing::Environment {
public:
    void SetUp() override { unit_ = std::make_unique<TUnRARUnit>(); }
    void TearDown() override { unit_.reset(); }

private:
    std::unique_ptr<TUnRARUnit> unit_;
};

[[maybe_unused]] ::testing::Environment* const g_unrar = ::testing::AddGlobalTestEnvironment(new UnRAREnvironment);

}  // namespace
