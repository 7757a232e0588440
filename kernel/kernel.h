// kernel: the exported interface of the kernel library.
// Every export has C linkage and the standard calling convention unless marked KWCDECL.
// One section a family; each family's file keeps its own internals out of this header.
#pragma once

#include <windows.h>
#include <stdarg.h>

#define KWAPI extern "C"
#define KWCDECL __cdecl

// Library failure codes.
#define KW_E_FILENOTCREATED   ((HRESULT)0x8004E006L)
#define KW_E_FILENOTOPENED    ((HRESULT)0x8004E007L)
#define KW_E_NOTFOUND         ((HRESULT)0x8004E00AL)
#define KW_E_BADFORMAT        ((HRESULT)0x8004E00BL)
#define KW_E_RESOURCEMISSING  ((HRESULT)0x8004E00EL)
#define KW_E_BUFFERTOOSMALL   ((HRESULT)0x8004E03CL)

// ==== Kernel start and stop, OS, CPU and display tests

// ==== Language object and resource loading

// ==== Menus and string loading

// ==== String helpers and temporary buffers

// ==== Formatted text: KwPrintF, tokens, international settings, window-text setters

// ==== Message boxes

// ==== Window and dialog helpers

// ==== UI colours, brushes, pens and fonts

// ==== Visual-styles wrapper

// ==== List container

// ==== Registry and COM registration helpers

// ==== Numbers as text and text as numbers

// ==== Time positions and time text

// ==== SMPTE time code

// ==== Files, paths and disks

// ==== Timer
