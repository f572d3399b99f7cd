#include "tessel/aaf/find_project.h"

#include "aaf_query.h"

namespace KA {

HRESULT FindProject(IUnknown* file, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HRESULT hr = S_OK;
    auto aafFile = QueryAAF<IAAFFile>(file, &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFHeader> header;
    if (FAILED(hr = aafFile->GetHeader(header.put())))
        return hr;
    auto headerObject = QueryAAF<IAAFObject>(header.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFClassDef> headerClass;
    if (FAILED(hr = headerObject->GetDefinition(headerClass.put())))
        return hr;
    platform::ComPtr<IAAFPropertyDef> projectProperty;
    if (FAILED(hr = headerClass->LookupPropertyDef(kProjectPropertyID, projectProperty.put())))
        return hr;
    platform::ComPtr<IAAFTypeDef> propertyType;
    if (FAILED(hr = projectProperty->GetTypeDef(propertyType.put())))
        return hr;
    auto reference = QueryAAF<IAAFTypeDefObjectRef>(propertyType.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFPropertyValue> value;
    if (FAILED(hr = headerObject->GetPropertyValue(projectProperty.get(), value.put())))
        return hr;
    platform::ComPtr<IUnknown> referenced;
    if (FAILED(hr = reference->GetObject(value.get(), AAFInterfaceID<IAAFObject>::value, referenced.put())))
        return hr;
    platform::ComPtr<IUnknown> project;
    if (FAILED(hr = referenced->QueryInterface(IID_IAAFZRKProject, project.put_void())))
        return hr;
    return project->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

} // namespace KA
