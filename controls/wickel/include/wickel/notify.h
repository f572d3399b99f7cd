// Notifications of windows that are not controls, the advise sink of a
// control and the module's supplier objects.
#pragma once

#include <wickel/faces.h>

// The delivery behind every notification: to the target's "KQCTLNOTIFY" sink
// or the control's advise sink (IKQCtlNotify, then IKQCtlNotifyComp), else as
// the registered messages. With `direct` the target is `window` itself,
// otherwise its parent (when the parent has a handle). Posted notifications
// identical to one at the head of the target's queue are not posted again.
BOOL KQCtlSendNotify(HWND window, IUnknown* control, UINT id, LPARAM value, UINT code, BOOL sync, BOOL direct);
// The notification of `window` to its parent, with its "KQCTLIFACE" object as sender.
BOOL KQCtlParentNotify(HWND window, UINT id, UINT code, BOOL sync);
BOOL KQCtlParentNotifyComp(HWND window, UINT id, LPARAM value, UINT code, BOOL sync);
// The control's sink (no reference is taken); FALSE for a window without a control.
BOOL KQCtlAdvise(HWND window, IUnknown* sink);
BOOL KQCtlUnadvise(HWND window);

// A supplier is VT_UNKNOWN, or VT_BSTR naming a class identifier that is
// created. Adding an object already listed moves it to the end.
BOOL KQCtlAddSupplier(const VARIANT* supplier);
BOOL KQCtlRemoveSupplier(const VARIANT* supplier);
BOOL KQCtlRemoveAllSuppliers();
// The listed suppliers, in order (no references added).
int KQCtlGetSupplierCount();
IUnknown* KQCtlGetSupplier(int index);
