#include "aaf/vendor_classes.h"

#include <aafsdk/aaf_ids.h>
#include <platform/com.h>

namespace KA {

HRESULT RegisterVendorClass(IAAFDictionary* dictionary, const aafUID_t& id, const aafUID_t& parent, const char16_t* name,
                            const std::function<HRESULT(IAAFDictionary*, IAAFClassDef*)>& addProperties)
{
    if (!dictionary)
        return E_POINTER;
    platform::ComPtr<IAAFClassDef> known;
    if (SUCCEEDED(dictionary->LookupClassDef(id, known.put())))
        return S_OK;
    platform::ComPtr<IAAFClassDef> classDef;
    HRESULT hr = dictionary->CreateMetaInstance(kAAFClassID_ClassDef, AAFInterfaceID<IAAFClassDef>::value,
                                                reinterpret_cast<IUnknown**>(classDef.put()));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> parentDef;
    if (FAILED(hr = dictionary->LookupClassDef(parent, parentDef.put())) ||
        FAILED(hr = classDef->Initialize(id, parentDef.get(), name, kAAFTrue)))
        return hr;
    if (addProperties && FAILED(hr = addProperties(dictionary, classDef.get())))
        return hr;
    return dictionary->RegisterClassDef(classDef.get());
}

} // namespace KA
