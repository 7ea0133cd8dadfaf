/*
 * Checks that a count of one keeps its noun singular.
 */
#include <gtest/gtest.h>

#include "demo/Wording.h"

namespace demo {
namespace {

TEST(DemoWording, Placeholder) { EXPECT_EQ(Counted(1, "fault"), "1 fault"); }

} // namespace
} // namespace demo
