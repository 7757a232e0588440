// Shared entry of the test programs. Each folder sets up what it needs
// in a global test environment of its own.
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
