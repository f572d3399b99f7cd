// Object entries read back: the class identifier names the class to create,
// and the new object loads itself from what follows.
#include "corbel/generic_objects.h"
#include "corbel/persistence.h"

// Reads what KQSaveToStream writes: a class identifier, then the object's own data. GUID_NULL
// stands for a saved null object and gives S_FALSE with a null result.
HRESULT KQLoadFromStream(IStream* stream, REFIID iid, IUnknown** out, ULONG flags)
{
    if (!stream || !out)
        return E_POINTER;
    *out = nullptr;
    CKQStreamHelper h(stream);
    GUID classId = GUID_NULL;
    HRESULT hr = h.GetGUID(&classId);
    if (hr != S_OK)
        return FAILED(h.GetStatus()) ? h.GetStatus() : hr;
    if (classId == GUID_NULL)
        return S_FALSE;
    bool preset = (flags & KQPERSIST_PRESET) != 0;
    IPersistStream* persist = nullptr;
    // The interface requested has to follow the preset flag, because the pointer is cast to
    // IKQPresetPersistStream below on that flag alone.
    hr = KQCoCreateInstance(classId, preset ? IID_IKQPresetPersistStream : IID_IPersistStream,
                            reinterpret_cast<void**>(&persist));
    if (FAILED(hr))
        return hr;
    if (!persist)
        return E_FAIL;
    HRESULT loaded = preset ? static_cast<IKQPresetPersistStream*>(persist)->LoadPreset(stream, flags)
                            : persist->Load(stream);
    HRESULT asked = E_FAIL;
    if (SUCCEEDED(loaded))
        asked = persist->QueryInterface(iid, reinterpret_cast<void**>(out));
    persist->Release();
    if (FAILED(loaded))
        return loaded;
    // The special success code is passed on only if QueryInterface worked too, so a caller who
    // sees it has a pointer.
    if (loaded == KQ_S_LOADED_SPECIAL && SUCCEEDED(asked))
        return loaded;
    return asked;
}
