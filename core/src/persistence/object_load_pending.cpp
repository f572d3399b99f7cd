// Interim: objects are created by class identifier through the generic-object
// registry's KQCoCreateInstance, which joins this module with the registry.
// Until then an object entry with a class reads as an unregistered class.
#include "corbel/persistence.h"

HRESULT KQLoadFromStream(IStream* stream, REFIID, IUnknown** out, ULONG)
{
    if (!stream || !out)
        return E_POINTER;
    *out = nullptr;
    CKQStreamHelper h(stream);
    GUID classId = GUID_NULL;
    HRESULT hr = h.GetGUID(&classId);
    if (hr != S_OK)
        return hr;
    return classId == GUID_NULL ? S_FALSE : REGDB_E_CLASSNOTREG;
}
