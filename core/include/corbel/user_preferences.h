// A module's user preferences as it declares them: a static table (the
// preference map) of names, default values and persistence flags, ended by a
// default-constructed entry, whose defaults the module registers from its
// server registration (corbel/preference_defaults.h); and the property pages
// the desktop shows as tabs of its preferences dialog.
#pragma once

#include <corbel/variant.h>

#include <platform/com.h>

class CKQUserPreferenceMapEntry {
public:
    // The end of a map.
    CKQUserPreferenceMapEntry();
    // Named by the identifier's registry form.
    CKQUserPreferenceMapEntry(const GUID& id, UINT number, const CKQVariant& value, DWORD flags);
    // Named by the identifier's registry form directly followed by the suffix.
    CKQUserPreferenceMapEntry(const GUID& id, const wchar_t* suffix, UINT number, const CKQVariant& value, DWORD flags);
    // Known only by name.
    CKQUserPreferenceMapEntry(const wchar_t* name, UINT number, const CKQVariant& value, DWORD flags);
    CKQUserPreferenceMapEntry(const CKQUserPreferenceMapEntry&) = delete;
    CKQUserPreferenceMapEntry& operator=(const CKQUserPreferenceMapEntry&) = delete;
    virtual ~CKQUserPreferenceMapEntry();

    const wchar_t* GetUserPreferenceName() const { return m_name; }
    const GUID& GetId() const { return m_id; }
    UINT GetNumber() const { return m_number; }
    const VARIANT& GetDefaultValue() const { return m_value; }
    DWORD GetFlags() const { return m_flags; }
    bool IsEndOfMap() const { return m_number == kEndOfMap; }

    HRESULT RegisterUserPreference(HINSTANCE module);
    HRESULT UnRegisterUserPreference(HINSTANCE module);

    static constexpr UINT kEndOfMap = 0xFFFFFFFF;

private:
    void Init(const GUID& id, const wchar_t* name, UINT number, const CKQVariant& value, DWORD flags);

    GUID m_id{};
    wchar_t* m_name = nullptr; // COM task memory
    UINT m_number = kEndOfMap;
    VARIANT m_value{};
    DWORD m_flags = 0;
};

// Every entry of the map up to its end, in order; E_POINTER for a null map;
// the first failing entry ends the walk with its result.
HRESULT KQRegisterPreferenceDefaultValues(CKQUserPreferenceMapEntry* map, HINSTANCE module);
HRESULT KQUnRegisterPreferenceDefaultValues(CKQUserPreferenceMapEntry* map, HINSTANCE module);

// The preference "Default Audio Timewarp Plug-In": the class identifier's
// registry form, not persisted between sessions.
HRESULT KQRegisterDefaultAudioTimeCompressorExpander(const GUID& clsid, HINSTANCE module);

// The page class as a COM server and its "TabLabel" (the string `labelId`)
// under the module key of "User Preference PPG".
HRESULT KQRegisterUserPreferencePPG(HINSTANCE module, const GUID& clsid, UINT labelId);
HRESULT KQUnRegisterUserPreferencePPG(const GUID& clsid, HINSTANCE module);

// The class identifiers of the registered preference pages, of the running
// application and of the family, each listed once when both keys are one;
// the caller frees the list with CoTaskMemFree. S_OK, S_FALSE when there is
// none (or for null outputs), or the failure of reading a page's identifier.
HRESULT KQGetCLSIDList(DWORD* count, GUID** list);
// The same function under its other name.
inline HRESULT KQGetUserPreferencePPGList(DWORD* count, GUID** list)
{
    return KQGetCLSIDList(count, list);
}
