// The registry-layout and generic-object lookups that the folder, log, file
// and message-box services make, gathered in one place.
#pragma once

#include <platform/com.h>

#include <string>

namespace corbel::detail {

// The registered application version of the running installation as
// major.minor; false when it cannot be read.
bool RegisteredAppVersion(int& major, int& minor);
// A string value of the installation's version key of `category`: S_OK,
// S_FALSE when the key or the value is missing.
HRESULT ReadVersionKeyString(const wchar_t* category, const wchar_t* valueName, std::wstring& value);
// A process-wide generic object queried for `iid`.
HRESULT QueryGenericObject(REFCLSID clsid, REFIID iid, void** object);
// The desktop host's user-preferences folder into `buffer`; the host's or
// the lookup's failure.
HRESULT DesktopUserPreferences(wchar_t* buffer, UINT size);
// The identifier of the current project: in server mode the project a render
// job came from (E_FAIL when not known), otherwise the project manager's.
HRESULT CurrentProjectIdentifier(bool serverMode, std::wstring& identifier);

} // namespace corbel::detail
