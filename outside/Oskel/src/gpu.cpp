// The GPU part. No GPU that the library drives exists here, so initialisation
// fails and the pools stay empty; the media core then runs without a GPU pool.
#include <oskel/oskel.h>

LONG qbOSKELGPUInitialize(ULONG, ULONG, ULONG, ULONG, ULONG, BOOL)
{
    return 0;
}

ULONGLONG qbOSKELGPUGetMemoryPoolCapacity(ULONG)
{
    return 0;
}

ULONG qbOSKELGPUGetVRAMAmount()
{
    return 0;
}

void qbOSKELGPUFinalize()
{
}
