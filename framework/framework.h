// framework: the plug-in framework's interface (plug-in base, page base, event lists,
// MIDI text, quantize). Nothing of it is exported from the DLL; the editor links it.
#pragma once

#include "kernel/kernel.h"
#include "framework/midihost.h"
