// Starts the kernel on the test program's own module (its resources hold the module's
// string tables) for the whole run, and stops it at the end.
#include <gtest/gtest.h>

#include "kernel/kernel.h"

namespace {

class KernelEnvironment : public ::testing::Environment {
public:
    void SetUp() override { KwKernel_DllAttach(GetModuleHandleW(NULL)); }
    void TearDown() override { KwKernel_Terminate(GetModuleHandleW(NULL)); }
};

const ::testing::Environment *const g_kernelEnv = ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

} // namespace
