// Automation on one or several objects, class and family names, the help
// folder and text through the clipboard.
#pragma once

#include <platform/com.h>
#include <platform/cstring.h>
#include <platform/variant.h>

HRESULT KqGetClassID(IUnknown* object, GUID* classId);
HRESULT KqGetFamilyCLSID(IUnknown* object, GUID* family);
HRESULT KqGetObjectName(const GUID& classId, CString& name, const GUID& familyId);
HRESULT KqGetFamilyName(const GUID& familyId, CString& name);
