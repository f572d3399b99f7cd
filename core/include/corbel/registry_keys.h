// Registry layout of the media-core family: module keys (where a module writes
// its registrations), version keys (where the running installation reads
// them), the coexistence record of an installation, version texts, product
// information and the registry helpers that registration and lookup rest on.
//
// Every key lies under HKEY_LOCAL_MACHINE unless said otherwise. A folder
// enters a key path in bar form: the module's full file name with every "\"
// and "/" turned into "|", cut at the last "|".
#pragma once

#include <platform/guid.h>
#include <platform/registry.h>

#include <string>
#include <string_view>

// Product names as the registry spells them.
inline constexpr const wchar_t* kKQVendorKey = L"Software\\Vorn";
inline constexpr const wchar_t* kKQCoexistenceKey = L"Software\\Vorn\\CoExistence";
inline constexpr const wchar_t* kKQFamilyProduct = L"Vorn Bramel";
inline constexpr const wchar_t* kKQApplicationProduct = L"Vorn\u00AE KQ";

// ---- Key paths -------------------------------------------------------------

// "Software\Vorn\<product>\<module folder in bar form>\<category>", the
// product being the module's version-block text "UsedBy", else "ProductName".
// E_POINTER for a null output; E_FAIL without version block, product text or
// module file name. A path longer than `size` is cut and terminated.
HRESULT KQResourceConstructRegKey(HINSTANCE module, const wchar_t* category, wchar_t* key, UINT size);
// The module key of corbel itself.
HRESULT KQConstructBramelRegKey(const wchar_t* category, wchar_t* key, UINT size);
// The product text and "ProductVersion" of the module's version block; either
// output may be null. E_FAIL without version block.
HRESULT KQResGetProductVersionInfo(HINSTANCE module, wchar_t* product, wchar_t* version, UINT size);
// The running installation's application key and family key of a category,
// from the coexistence record of corbel's folder; either output may be null.
HRESULT KQConstructVersionRegKey(const wchar_t* category, wchar_t* appKey, wchar_t* familyKey, UINT size);
// The version keys of the newest installation of the application product.
HRESULT KQConstructMostRecentVersionRegKey(const wchar_t* category, wchar_t* appKey, wchar_t* familyKey, UINT size);
// The version keys of the newest installation of this installation's product
// found under another registry root.
HRESULT KQConstructRemoteVersionRegKey(HKEY root, const wchar_t* category, wchar_t* appKey, wchar_t* familyKey,
                                       UINT size);

// ---- Coexistence record ----------------------------------------------------

// The record of corbel's folder, read once per process (a failed read is
// retried by the next call). Each output may be null and gets at most `size`
// characters.
HRESULT KQGetCoexistenceInfo(wchar_t* appName, wchar_t* appDllPath, wchar_t* appVersion, wchar_t* dllPathEnvVar,
                             wchar_t* bramelPath, wchar_t* bramelVersion, UINT size);
HRESULT KQRegGetAppVersionInfo(wchar_t* appName, wchar_t* appVersion, wchar_t* bramelVersion, UINT size);
// S_OK when the running program's folder has a coexistence record, else S_FALSE.
HRESULT KQRegAppVersionInfoExists();
// "BramelPath" of corbel's record turned back into a folder path.
HRESULT KQGetBramelPath(wchar_t* buffer, UINT size);
// "Ostrand"; E_FAIL for a null buffer or a size of 0.
HRESULT KQGetRegistryRootName(wchar_t* buffer, DWORD* size);
// The family key of the category "Preferences".
HRESULT KQGetRegistryPrefsName(wchar_t* buffer, DWORD* size);

// ---- Version texts ---------------------------------------------------------

// Up to four numbers separated by "."; a missing number is held as -1.
class CVersionInfo {
public:
    CVersionInfo() = default;
    explicit CVersionInfo(const wchar_t* text) { Parse(text); }
    virtual ~CVersionInfo() = default;

    void Parse(const wchar_t* text);
    // Going through the four numbers in order: a missing number on either
    // side ends the test (not newer), a differing number decides it.
    bool IsNotNewerThan(const CVersionInfo& other) const;
    // "%d.%d.%d.%d".
    std::wstring Text() const;
    int Number(int index) const { return m_numbers[index]; }

private:
    int m_numbers[4] = {-1, -1, -1, -1};
};

// 1 when a is newer, -1 when b is newer, 0 otherwise (10.5 equals 10.5.0.0,
// 10.10 is newer than 10.5, 3 and 3.1 compare equal).
int KQCompareStringVersion(const wchar_t* a, const wchar_t* b);
// Every output may be null; majorMinor is major + minor / 10 when minor is
// above 0 (10.12 gives 11.2), else major. Returns TRUE.
BOOL KQParseStringVersion(const wchar_t* text, int* major, int* minor, float* majorMinor, int* third, int* fourth);

// ---- Product information ---------------------------------------------------

// Writes a REG_SZ value into the module key of category "ProductInfo".
HRESULT KQRegisterProductInfo(const wchar_t* name, const wchar_t* value, HINSTANCE module);
// S_OK when deleted, S_FALSE when the deletion failed, E_FAIL for a null name.
HRESULT KQUnRegisterProductInfo(const wchar_t* name, HINSTANCE module);
// Reads a value of the application key of category "ProductInfo".
HRESULT KQGetProductInfo(wchar_t* buffer, const wchar_t* name, UINT size);
// "Path" of "Software\Microsoft\Windows\CurrentVersion\App Paths\Rendrel
// Client.exe" with "|" turned back into "/": S_FALSE when the key is missing,
// E_FAIL when the value is.
HRESULT KQGetRendrelExePath(wchar_t* buffer, UINT size);

// ---- Registry helpers (HKEY_LOCAL_MACHINE, Win32 codes) ---------------------

LSTATUS KQRegOpenKeyEx(const wchar_t* key, REGSAM access, HKEY* handle);
// Reads at most `size` characters and always terminates the buffer's last
// character, also when the key or value is missing.
LSTATUS KQRegGetStringValue(const wchar_t* key, const wchar_t* name, UINT size, wchar_t* buffer);
// Deletes a value (creating the key when missing); with `tidy` the key and
// the ancestors it leaves empty are removed afterwards.
LSTATUS KQRegDeleteValueEx(const wchar_t* key, const wchar_t* name, BOOL tidy);
// Deletes a childless child key, then tidies the parent.
LSTATUS KQRegDeleteKeyWithString(const wchar_t* parent, const wchar_t* child);
LSTATUS KQRegDeleteKeyWithCLSID(const wchar_t* parent, const GUID& clsid);
// Deletes a key with everything below it.
LSTATUS KQRegDeleteKey(HKEY root, const wchar_t* key);

// Writes the value only when it is missing or stored with another type.
LSTATUS KqRegConditionalSetValue(HKEY key, const wchar_t* name, DWORD type, const BYTE* data, DWORD size);
// Deletes the key, then each ancestor in turn, as long as the key in hand is
// empty (no subkeys, no values); stops quietly at the first that is not.
LSTATUS KqRegCleanKey(HKEY root, const wchar_t* key);
// Records (or removes) the host class of an effect as "Host CLSID" under the
// module's "Families" key.
HRESULT KqRegHostEffect(const GUID& effect, const GUID& host, BOOL registerIt, HINSTANCE module);

namespace corbel {

// A module file name in bar form: separators turned into "|", file name dropped.
std::wstring BarForm(std::wstring_view moduleFileName);

// The path a bar-form registry value names, in the form the file system and the
// environment take here: "|" turned into "/".
std::wstring FromBarForm(std::wstring_view bar);

} // namespace corbel
