// Loads the module for the whole run (COM initialised, the task-memory spy installed first).
#include "dll_fixture.h"

namespace dlltest {

const CLSID kPlugInClass = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};
const CLSID kPageClass = {0xF22245A0, 0xD069, 0x452A, {0x96, 0x97, 0x8C, 0x43, 0x26, 0xDA, 0xA3, 0xD8}};

Module &Dll()
{
    // The object is built on the first call, so calling this function never depends on the order
    // in which translation units are initialised. Its pointers stay null until SetUp fills them.
    static Module m;
    return m;
}

IMidiPlugIn *CreatePlugIn()
{
    // The factory is needed for one creation only and is released before returning. The caller
    // owns the reference in the returned pointer.
    IClassFactory *factory = nullptr;
    if (FAILED(Dll().getClassObject(kPlugInClass, IID_IClassFactory, (void **)&factory))) return nullptr;
    IMidiPlugIn *plugIn = nullptr;
    factory->CreateInstance(nullptr, IID_IMidiPlugIn, (void **)&plugIn);
    factory->Release();
    return plugIn;
}

namespace {

class DllEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        testhost::InstallMallocSpy();
        Module &m = Dll();
        m.path = testhost::BesideProgram(L"kweditlist.dll");
        m.handle = LoadLibraryW(m.path.c_str());
        // A failed assertion returns from SetUp at once, so none of the entry points below are
        // looked up from a null handle.
        ASSERT_NE(m.handle, nullptr) << "kweditlist.dll not loaded";
        m.getClassObject = (GetClassObjectProc)(void *)GetProcAddress(m.handle, "DllGetClassObject");
        m.canUnloadNow = (PlainProc)(void *)GetProcAddress(m.handle, "DllCanUnloadNow");
        m.registerServer = (PlainProc)(void *)GetProcAddress(m.handle, "DllRegisterServer");
        m.unregisterServer = (PlainProc)(void *)GetProcAddress(m.handle, "DllUnregisterServer");
    }
    void TearDown() override { CoUninitialize(); }
};

// Registering during static initialisation puts the environment in place before the tests run.
// GoogleTest takes ownership of the object and deletes it.
const ::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new DllEnvironment);

}  // namespace
}  // namespace dlltest
