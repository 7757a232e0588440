// Starts the kernel on the test program's own module and registers the grid class for the
// whole run; stops both at the end.
#include <gtest/gtest.h>

#include "controls/controls.h"

namespace {

const WCHAR kGridClass[] = L"kweditlistBld571SpreadClass";

class ControlsEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        KwKernel_DllAttach(GetModuleHandleW(NULL));
        SpreadInitialize(GetModuleHandleW(NULL), kGridClass);
    }
    void TearDown() override
    {
        SpreadTerminate(GetModuleHandleW(NULL), kGridClass);
        KwKernel_Terminate(GetModuleHandleW(NULL));
    }
};

const ::testing::Environment *const g_controlsEnv = ::testing::AddGlobalTestEnvironment(new ControlsEnvironment);

} // namespace
