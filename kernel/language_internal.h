// The language object's record, shared by the loaders, the string cache and the text ring.
#pragma once
#include "kernel/kernel.h"

struct tKWLANG {
    HINSTANCE        hModule;        // fallback for every resource
    BOOL             bLockReady;     // the lock is initialised
    CRITICAL_SECTION lock;           // guards the string cache and the ring position
    int              cchRing;        // ring size in characters
    int              cchReserve;     // space each hand-out is guaranteed
    int              iRingPos;       // next free character, always even
    WCHAR           *pRing;          // fixed global memory, locked for the object's life
    BOOL             bUseLangModule; // a language other than English is selected
    HINSTANCE        hLangModule;    // the "LNG" resource module, or NULL
    LCID             lcid;           // low word: language passed to FindResourceExW
    tKWLIST         *pStrings;       // owned items: string id, then the terminated text; sorted by id
    HINSTANCE        hOwnLangModule; // the language module this object loaded itself: the only one it frees
};

#define KWLANG_DEFAULT_RING  8192
#define KWLANG_MIN_RING      2048
#define KWLANG_RING_RESERVE  1024

// The language module when the object has one and uses it, else NULL.
inline HINSTANCE KwLang_ActiveLangModule(HKWLANG h)
{
    return (h && h->bUseLangModule && h->hLangModule) ? h->hLangModule : NULL;
}

inline WORD KwLang_LangId(HKWLANG h) { return LANGIDFROMLCID(h->lcid); }

// Removes a leading "^*" in place; returns the text's new length.
int KwRemoveMarker(LPWSTR pszText);
