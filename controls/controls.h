// controls: the exported interface of the custom controls.
#pragma once

#include "kernel/kernel.h"

// ==== Spread grid

// ==== Spinner

// ==== Logo bar (internal: not exported)
