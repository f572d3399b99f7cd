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

// Objects that save themselves in a storage of their own.
struct IPersistStorage : IPersist {
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(InitNew)(IStorage* storage) PURE;
    STDMETHOD(Load)(IStorage* storage) PURE;
    STDMETHOD(Save)(IStorage* storage, BOOL sameAsLoad) PURE;
    STDMETHOD(SaveCompleted)(IStorage* storage) PURE;
    STDMETHOD(HandsOffStorage)() PURE;

protected:
    ~IPersistStorage() = default;
};

// The object's class identifier, then what its own Save writes.
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
