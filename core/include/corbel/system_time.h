// A high-resolution clock over the performance counter, in ticks and in
// seconds, absolute or counted from the moment corbel was loaded.
#pragma once

#include <platform/wintypes.h>

LONGLONG KQGetSystemTicks();
LONGLONG KQGetNormalizedSystemTicks();
double KQGetSystemTicksPerSec();
double KQGetSystemTime();
double KQGetNormalizedSystemTime();
