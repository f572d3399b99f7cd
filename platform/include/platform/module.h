// Loading shared libraries: the in-process servers and plug-ins of the system.
#pragma once

#include "platform/hresult.h"

#include <string>

using FARPROC = void (*)();

// Loads a shared library by path (UTF-8 on disk). A bare name without a folder
// is searched as the dynamic loader searches. Null on failure, with the last
// error set (ERROR_MOD_NOT_FOUND for a missing file, ERROR_BAD_FORMAT for a
// file that is not a loadable library) and the loader's text in
// platform::LastLoadError().
HMODULE LoadLibraryW(LPCWSTR path);
#define LoadLibrary LoadLibraryW
BOOL FreeLibrary(HMODULE module);
// The address of an exported symbol, or null with ERROR_PROC_NOT_FOUND.
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// Null name: the main program. Otherwise a library already loaded whose file
// name (with or without folder) matches; null when none is.
HMODULE GetModuleHandleW(LPCWSTR name);
// The full path of a loaded module (null module: the main program). Returns
// the characters copied without terminator; a short buffer gets a shortened,
// terminated text, the size as result and ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

namespace platform {

// The loader's message for the calling thread's last failed load.
std::string LastLoadError();
// The full path of the module (library or program) whose code or data holds `address`.
std::wstring ModulePathFromAddress(const void* address);
// The module handle of the library holding `address` (loaded again, so the
// caller must FreeLibrary it); null when no library holds it.
HMODULE ModuleFromAddress(const void* address);
// The full path of the running program.
std::wstring ExecutablePath();

// Casts an exported symbol to its function type.
template <typename Fn>
Fn ProcAs(HMODULE module, const char* name)
{
    return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

} // namespace platform
