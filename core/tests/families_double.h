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

class ObjectFamiliesDouble final
    : public tovaline_test::GenericObjectDouble<IKQFamiliesManager, IID_IKQFamiliesManager> {
public:
    STDMETHODIMP GetObjectFamilies(REFCLSID clsid, GUID* families, DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        const auto it = known.find(clsid);
        if (it == known.end())
            return E_INVALIDARG;
        const auto size = static_cast<DWORD>(it->second.size());
        if (families) {
            if (*count < size)
                return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
            for (DWORD i = 0; i < size; ++i)
                families[i] = it->second[i];
        }
        *count = size;
        return S_OK;
    }
    // The family of a class listed in familyOf; E_NOTIMPL for others.
    STDMETHODIMP GetFamilyOfClass(REFCLSID clsid, GUID* family) override
    {
        const auto it = familyOf.find(clsid);
        if (it == familyOf.end())
            return E_NOTIMPL;
        *family = it->second;
        return S_OK;
    }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP GetFamilyInspector(REFGUID, CLSID*) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
    STDMETHODIMP GetFamilyName(REFGUID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjectName(REFCLSID, REFGUID, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFamilyCommand(REFGUID, GUID*, GUID*) override { return E_NOTIMPL; }

    struct Less {
        bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }
    };
    std::map<GUID, std::vector<GUID>, Less> known;
    std::map<GUID, GUID, Less> familyOf;
};

} // namespace corbel_test
