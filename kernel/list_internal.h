// kernel: list helpers shared inside the kernel library, not exported.
#pragma once

#include "kernel/kernel.h"

// Inserts one slot's worth of bytes (a pointer for a pointer list, a record for an
// in-place list) at index; an index outside the list appends. Owner lists refuse it.
HRESULT WINAPI KwList_InsertOne(tKWLIST *list, int index, const void *item);
