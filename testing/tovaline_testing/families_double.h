// A families manager for tests that knows the families of the classes it is
// given; other classes are E_INVALIDARG.
#pragma once

#include <corbel/object_identity.h>

#include <platform/guid.h>

#include <tovaline_testing/com_doubles.h>

#include <cstring>
#include <map>
#include <vector>

namespace corbel_test {

// Every operation of the families manager answers E_NOTIMPL; a double
// overrides the ones its test asks for.
struct FamiliesManagerNotImpl : IKQFamiliesManager {
    STDMETHODIMP GetObjectFamilies(REFCLSID, GUID*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetPreferredFamily(REFCLSID, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetHostCLSID(REFGUID, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetInspectorCLSID(REFGUID, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDefaultPresetPath(REFGUID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFamilyName(REFGUID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectName(REFCLSID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP IsObjectInFamily(REFCLSID, REFGUID) override { return E_NOTIMPL; }
    STDMETHODIMP IsPresetable(REFCLSID) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFamilies(IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFamilyObjects(REFGUID, IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjectFamilies(REFCLSID, IEnumGUID**) override { return E_NOTIMPL; }
    STDMETHODIMP GetExecutionCommand(REFGUID, GUID*, GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP RegisterFamily(REFGUID, REFCLSID, REFCLSID, const wchar_t*, const wchar_t*, REFGUID, REFGUID) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterObject(REFCLSID, DWORD, const GUID*, BOOL, const wchar_t*) override { return E_NOTIMPL; }
};

// The two maps are independent: a class put in one is not found through the other, so a test that
// needs both queries to answer fills both. Operations not overridden here keep the base's
// E_NOTIMPL.
class ObjectFamiliesDouble final
    : public tovaline_test::GenericObjectDouble<FamiliesManagerNotImpl, IID_IKQFamiliesManager> {
public:
    // Serves the usual two-call pattern. With two families listed, a null `families` sets *count
    // to 2; a buffer with *count 1 gets ERROR_MORE_DATA; a buffer with *count 5 gets two entries
    // and *count becomes 2.
    STDMETHODIMP GetObjectFamilies(REFCLSID clsid, GUID* families, DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        const auto it = known.find(clsid);
        // A class listed with an empty vector is still known: it gets S_OK and a count of 0, not
        // this error.
        if (it == known.end())
            return E_INVALIDARG;
        const auto size = static_cast<DWORD>(it->second.size());
        if (families) {
            // The incoming *count is read only when there is a buffer, so a size query may pass it
            // unset. On this failure neither the buffer nor *count is written.
            if (*count < size)
                return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
            for (DWORD i = 0; i < size; ++i)
                families[i] = it->second[i];
        }
        *count = size;
        return S_OK;
    }
    // The family of a class listed in familyOf; E_NOTIMPL for others.
    STDMETHODIMP GetPreferredFamily(REFCLSID clsid, GUID* family) override
    {
        const auto it = familyOf.find(clsid);
        // This matches the base's answer, so an empty map behaves as if the method were not
        // overridden.
        if (it == familyOf.end())
            return E_NOTIMPL;
        *family = it->second;
        return S_OK;
    }

    // Bytewise order is enough for map lookups, but it is not numeric order: on a little-endian
    // machine a GUID whose first field is 256 sorts before one whose first field is 1.
    struct Less {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    std::map<GUID, std::vector<GUID>, Less> known;
    std::map<GUID, GUID, Less> familyOf;
};

} // namespace corbel_test
