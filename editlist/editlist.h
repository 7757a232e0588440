// editlist: the editor's classes and the COM server's entry points.
#pragma once

#include "framework/framework.h"
