// The viewer handlers' context stacks without holding a viewer: each call
// finds its handler through the process's viewer controller (the main one,
// the one a context identifier belongs to, or the one a port's node
// suggests), makes one call and keeps nothing.
#pragma once

#include <corbel/node_queries.h>
#include <platform/com.h>

extern "C" {
HRESULT VWGetMainHandler(REFIID riid, void** out);
HRESULT VWControllerGetHandler(ULONG id, REFIID riid, void** out);
HRESULT VWControllerGetCurrentContext(tagVWCONTROLLER* out);
HRESULT VWControllerSetContext(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port, IUnknown* tool,
                               double timeOffset, ULONG* id);
HRESULT VWControllerPushContext(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port, IUnknown* tool,
                                double timeOffset, ULONG* id);
HRESULT VWControllerPushContextEx(DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port, IUnknown* tool,
                                  double timeOffset, REFGUID display, ULONG* id);
// The view bit of the flags is dropped: a change never replaces the view.
HRESULT VWControllerChangeContext(ULONG id, DWORD flags, IUnknown* content, IUnknown* focus, IUnknown* port,
                                  IUnknown* tool, double timeOffset);
// S_FALSE when no handler owns the identifier.
HRESULT VWControllerRemoveContext(ULONG id);
HRESULT VWControllerGiveFocus();
HRESULT VWControllerSetPreferredHwDisplay(REFGUID display);
}
