// Objects that save themselves on a stream.
#pragma once

#include "platform/persist.h"
#include "platform/storage.h"

struct IPersistStream : IPersist {
    // S_OK when the object changed since it was last saved, S_FALSE when not.
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* stream) PURE;
    STDMETHOD(Save)(IStream* stream, BOOL clearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* size) PURE;

protected:
    ~IPersistStream() = default;
};
using LPPERSISTSTREAM = IPersistStream*;

// The object's class identifier, then what its own Save writes.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
