// Starts the kernel on the test program's own module (its resources hold the MIDI
// vocabulary) for the whole run, and stops it at the end.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

namespace {

class FrameworkEnvironment : public ::testing::Environment {
public:
    void SetUp() override { KwKernel_DllAttach(GetModuleHandleW(NULL)); }
    void TearDown() override { KwKernel_Terminate(GetModuleHandleW(NULL)); }
};

const ::testing::Environment *const g_frameworkEnv = ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

} // namespace
