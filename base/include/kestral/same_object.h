// COM identity: whether two interface pointers belong to one object.
#pragma once

#include <platform/com.h>

// 1 when both answer the same IUnknown, 0 otherwise (also for null pointers).
LONG vemtIsSameObject(IUnknown* a, IUnknown* b);
