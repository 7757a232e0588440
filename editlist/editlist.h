// editlist: the editor's classes and the COM server's entry points.
#pragma once

#include "framework/framework.h"

// ==== COM server: entry points, class factories and registration
// {A85BEC19-EC21-4DB8-B92B-4E868B725226}: the editor's plug-in object.
inline const CLSID CLSID_EditListPlugIn = {0xA85BEC19, 0xEC21, 0x4DB8, {0xB9, 0x2B, 0x4E, 0x86, 0x8B, 0x72, 0x52, 0x26}};
// {F22245A0-D069-452A-9697-8C4326DAA3D8}: its property page.
inline const CLSID CLSID_EditListPage = {0xF22245A0, 0xD069, 0x452A, {0x96, 0x97, 0x8C, 0x43, 0x26, 0xDA, 0xA3, 0xD8}};

#define EDITLIST_PLUGIN_TYPE 82u

extern HINSTANCE g_hEditListInstance;   // the module, from process attach to detach

BOOL EditList_ProcessAttach(HINSTANCE instance);
void EditList_ProcessDetach(HINSTANCE instance);
void EditList_ReleaseFactories();
HRESULT EditListPlugInFactory_Create(IClassFactory **out);
HRESULT EditListPageFactory_Create(IClassFactory **out);
HRESULT EditListPlugIn_RegisterMidiPlugin(BOOL reg, REFCLSID clsid, LPCWSTR name, DWORD type);
HRESULT EditListPage_RegisterServer(BOOL reg, LPCWSTR name, REFCLSID clsid);
// Deletes "Software\Zelvane Media Software\<product>" from both hives. A name that is empty or
// holds a "\" (or names the shared key) is refused with E_INVALIDARG.
HRESULT EditList_DeleteProductSettings(LPCWSTR product);
// Logo and hover bitmap ids for a value of the shared "Locale" setting.
void EditList_LogoBitmapIds(DWORD locale, UINT *logoId, UINT *hoverId);

// ==== Editor plug-in object
// The plug-in's class, "List Editor" cut to the buffer, type 82.
HRESULT EditList_GetPlugInInfo(CLSID *clsid, LPWSTR name, int length, DWORD *type);
// The page for the page CLSID (IPropertyPage); any other CLSID: E_NOINTERFACE.
HRESULT EditList_CreatePage(REFCLSID clsid, void **out);
