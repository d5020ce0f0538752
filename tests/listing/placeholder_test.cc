#include <gtest/gtest.h>
// Keeps the test binary linkable until the engine's tests land; removed with them.
TEST(Placeholder, Builds) { SUCCEED(); }
