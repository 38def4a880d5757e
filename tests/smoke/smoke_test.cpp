/*
 * Checks that a GoogleTest program builds, with eight-byte long long.
 */
#include <gtest/gtest.h>

TEST(Build, ToolchainWorks) {
  EXPECT_EQ(sizeof(long long), 8u);
}
