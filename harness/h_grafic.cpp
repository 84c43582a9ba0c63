/*
 * Defines the graphics flag that DbgTrace tests before it prints.
 */
#include "h_grafic.h"

INT16 GRAPHICS_ENABLED = 0;
