// Automation helpers, names of classes and families.
#include <pendra/automation.h>

#include <corbel/object_identity.h>

namespace {

constexpr UINT kNameCapacity = 260;

} // namespace

HRESULT KqGetClassID(IUnknown* object, GUID* classId)
{
    return KQGetClassID(object, classId);
}

HRESULT KqGetFamilyCLSID(IUnknown* object, GUID* family)
{
    return KQGetFamilyCLSID(object, family);
}

HRESULT KqGetObjectName(const GUID& classId, CString& name, const GUID& familyId)
{
    wchar_t buffer[kNameCapacity] = {};
    const HRESULT hr = KQGetObjectName(classId, familyId, buffer, kNameCapacity);
    buffer[kNameCapacity - 1] = L'\0';
    name = buffer;
    return hr;
}

HRESULT KqGetFamilyName(const GUID& familyId, CString& name)
{
    wchar_t buffer[kNameCapacity] = {};
    const HRESULT hr = KQGetFamilyName(familyId, buffer, kNameCapacity);
    buffer[kNameCapacity - 1] = L'\0';
    name = buffer;
    return hr;
}
