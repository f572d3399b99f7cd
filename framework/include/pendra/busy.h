// The process-wide busy state: five busy kinds (bit values 1, 2, 4, 8, 16),
// each with a nesting count, and a mask of the kinds that are busy. The first
// start and the last end of a kind are announced as "Busy State Change"
// with the new mask, posted through the cross-thread notifier so that worker
// threads may start and end busy states.
#pragma once

#include <platform/com.h>

void KQBusyInitialize();
// Every kind idle without announcements; the cached notifier is let go.
void KQBusyTerminate();
// The mask, read without the lock.
ULONG KQBusyWith();
// The count of the kind's lowest bit (0 for a value without bits or above 16).
ULONG KQBusyWith(ULONG kind);
ULONG KQBusyNum();
// S_FALSE when a blocking kind is busy or the count is at `maximumCount`;
// E_FAIL for a kind that is not a single bit up to 16.
HRESULT KQBusyStartOnCondIfNotStarted(ULONG kind, ULONG blockingKinds, LONG maximumCount);
HRESULT KQBusyEnd(ULONG kind);
