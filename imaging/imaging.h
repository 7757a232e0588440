// imaging: the exported interface of the imaging and skins library.
#pragma once

#include "kernel/kernel.h"
