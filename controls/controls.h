// controls: the exported interface of the custom controls.
#pragma once

#include "kernel/kernel.h"

// ==== Spread grid
// Registers the in-place edit class "KwSpreadEdit" (once) and the grid class of that name.
KWAPI BOOL WINAPI SpreadInitialize(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI BOOL WINAPI SpreadTerminate(HINSTANCE hInstance, LPCWSTR pszClassName);

// ==== Spinner
KWAPI BOOL WINAPI SpinnerInitialize(HINSTANCE hInstance, LPCWSTR pszClassName);
KWAPI BOOL WINAPI SpinnerTerminate(HINSTANCE hInstance, LPCWSTR pszClassName);

// ==== Logo bar (internal: not exported)
BOOL KwLogo_RegisterClass(HINSTANCE hInstance, LPCWSTR pszClassName);
// Resource ids of the logo and hover bitmaps that bars created afterwards load.
void KwLogo_SetBitmapIds(UINT uLogoId, UINT uHoverId);
void KwLogo_GetBitmapIds(UINT *puLogoId, UINT *puHoverId);
