// Bind contexts and binding monikers through the process's running-object
// table, so that a document already loaded in this process is found instead
// of being loaded a second time.
#pragma once

#include <platform/moniker.h>

// Bind flags.
constexpr DWORD OVT_BIND_MAYBOTHERUSER = 0x1;
constexpr DWORD OVT_BIND_JUSTTESTEXISTENCE = 0x2;

// A bind context of our own: it holds the objects bound through it until it
// goes (or ReleaseBoundObjects), keeps the bind options and named object
// parameters, and answers the process running-object table. E_INVALIDARG for
// a null out-pointer.
HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out);

// Binds `moniker` to `iid`: with OVT_BIND_JUSTTESTEXISTENCE the moniker's
// own test; otherwise the object registered under an equal moniker in the
// process running-object table, else the moniker's BindToObject with a bind
// context of `bindFlags` and `mode`. One lock makes two threads binding the
// same moniker load it once, provided the object registers itself. A moniker
// made of parts whose leading parts name a registered object (a container)
// is bound as an item of that object (IOleItemContainer::GetObject with the
// display name of the rest). E_INVALIDARG for a null moniker or out-pointer,
// or a null interface identifier.
HRESULT OvtBindMoniker(IMoniker* moniker, DWORD bindFlags, DWORD mode, REFIID iid, void** out);
