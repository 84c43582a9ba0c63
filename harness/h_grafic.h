// Graphics output switch. The programs are console programs: nothing turns graphics on, and the
// trace stays on the console.
#pragma once

#include "gesture.h"

extern INT16 GRAPHICS_ENABLED;  ///< 0 at start; no routine changes it
