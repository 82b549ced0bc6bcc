#include <gtest/gtest.h>
TEST(Knnblock, Placeholder) {}
