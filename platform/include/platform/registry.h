// The system registry: a tree of keys with typed values under predefined
// roots, kept in one SQLite database that several processes share.
//
// The database is the file named by TOVALINE_REGISTRY, or by default
// $XDG_CONFIG_HOME/tovaline/registry.db (~/.config/tovaline/registry.db).
// Every change is one transaction, so concurrent writers lose nothing and a
// process killed mid-write leaves the previous state.
//
// Key and value names compare without regard to case and keep the case they
// were created with. Subkey paths separate names with backslashes; a leading
// backslash is refused (ERROR_BAD_PATHNAME), doubled and trailing ones are
// ignored. A null or empty value name is the key's default value.
//
// String values are kept as text; in the calls they are wchar_t arrays and
// their sizes count bytes of wchar_t, terminators included, as callers compute
// them with sizeof(WCHAR). A string ends at its first terminator and always
// reads back terminated (an empty REG_MULTI_SZ reads as two terminators).
// REG_DWORD and REG_QWORD data must be 4 and 8 bytes. Setting or deleting
// values needs KEY_SET_VALUE, creating subkeys KEY_CREATE_SUB_KEY; other rights
// are not checked. Keys have no class and no last-write time (both read as empty/0).
#pragma once

#include "platform/hresult.h"

#include <cstdint>
#include <string>

struct RegKey;
using HKEY = RegKey*;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Every call answers a Win32 error number: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
// for a missing key or value, ERROR_MORE_DATA for a short buffer (with the
// needed size written), ERROR_NO_MORE_ITEMS at the end of an enumeration,
// ERROR_INVALID_HANDLE, ERROR_INVALID_PARAMETER, ERROR_ACCESS_DENIED when a key
// opened without write access is written, ERROR_KEY_DELETED when an open key
// was deleted meanwhile, ERROR_REGISTRY_IO_FAILED when the database fails.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass, DWORD options,
                        REGSAM access, LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED when it has some, as
// the system call answers).
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with its whole subtree; a null or empty subKey deletes the
// subkeys and values of `key` itself.
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Null `data` asks for the type and size only.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD size);
// Reads a value of a subkey; `flags` restricts the accepted types (RRF_RT_*;
// ERROR_UNSUPPORTED_TYPE for another type). REG_EXPAND_SZ is returned as kept,
// unexpanded.
LSTATUS RegGetValueW(HKEY key, LPCWSTR subKey, LPCWSTR valueName, DWORD flags, LPDWORD type, PVOID data,
                     LPDWORD size);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);
// Enumeration in order of names, case folded; `nameSize` counts characters
// and includes the terminator on input, excludes it on output (unchanged with
// ERROR_MORE_DATA).
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPWSTR keyClass,
                      LPDWORD classSize, FILETIME* lastWrite);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize);
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classSize, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                         LPDWORD maxValueLen, LPDWORD securityDescriptor, FILETIME* lastWrite);
// Changes are committed when each call returns; flushing also syncs them to disk.
LSTATUS RegFlushKey(HKEY key);

constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;

#define RegOpenKeyEx RegOpenKeyExW
#define RegCreateKeyEx RegCreateKeyExW
#define RegDeleteKey RegDeleteKeyW
#define RegDeleteTree RegDeleteTreeW
#define RegSetValueEx RegSetValueExW
#define RegQueryValueEx RegQueryValueExW
#define RegGetValue RegGetValueW
#define RegDeleteValue RegDeleteValueW
#define RegEnumKeyEx RegEnumKeyExW
#define RegEnumValue RegEnumValueW
#define RegQueryInfoKey RegQueryInfoKeyW

namespace platform {

// The result code for a registry call's error number.
inline HRESULT HResultFromRegistry(LSTATUS rc)
{
    return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

// The database file in use: TOVALINE_REGISTRY when set, else the per-user default.
std::wstring RegistryPath();
// Points this process at another database file (tests, the registration
// program); open keys of the previous database become invalid handles. An
// empty path returns to the default.
void SetRegistryPath(const std::wstring& path);
// A number that changes with every change this process makes to the registry
// and with SetRegistryPath: what a caller keeps of what it read holds while
// the number stays. Other programs' changes do not move it.
std::uint64_t RegistryGeneration();
// Whether the database file in use can serve as the registry, found without
// making or changing it: false, with why in words ("not found", "not a
// registry file", "cannot be read: Input/output error", "cannot be written:
// Permission denied", "busy: another program kept it locked for 10 s", "is in
// the folder F, which other users may write"), for a file that is missing, is no
// registry database, is damaged, cannot be read or written, stays locked past the
// wait every connection gives it, or lies in a folder where another user could lay
// the database's side files (a folder another user owns or may write, a group's
// other than one of the user alone, a sticky one among them); the cause
// is kRegistryOutOfMemory when memory ran out before the file could be checked.
bool RegistryUsable(std::string& cause);
inline constexpr char kRegistryOutOfMemory[] = "Out of memory";
// The system's words for the last call on the registry file that its storage
// failed in this process ("cannot be read: Input/output error", "cannot be
// written: No space left on device"); empty when none has.
std::string RegistryStorageFault();

} // namespace platform
