// For engine code that binds a cairo library at run time by name: the
// library's interface types, and the pixel memory of a device context that
// such a library can draw on (see LockDCPixels).
#pragma once

#include <cairo.h>

#include "platform/PlatCairo.h"
