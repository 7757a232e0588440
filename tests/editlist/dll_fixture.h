// The real module, loaded once from the test program's folder, and its COM entry points.
#pragma once

#include <gtest/gtest.h>

#include "host/testhost.h"

namespace dlltest {

typedef HRESULT(WINAPI *GetClassObjectProc)(REFCLSID, REFIID, void **);
typedef HRESULT(WINAPI *PlainProc)();

struct Module {
    HMODULE handle = nullptr;
    GetClassObjectProc getClassObject = nullptr;
    PlainProc canUnloadNow = nullptr;
    PlainProc registerServer = nullptr;
    PlainProc unregisterServer = nullptr;
    std::wstring path;
};

Module &Dll();

// {A85BEC19-EC21-4DB8-B92B-4E868B725226} and {F22245A0-D069-452A-9697-8C4326DAA3D8}
extern const CLSID kPlugInClass;
extern const CLSID kPageClass;

// A plug-in object made through the module's class object.
IMidiPlugIn *CreatePlugIn();

}  // namespace dlltest
