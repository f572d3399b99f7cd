// Activation of in-process servers: a class identifier is looked up under
// HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32, whose default value names the
// server library (REG_EXPAND_SZ with %NAME% references, or REG_SZ: a full path
// or a bare file name), the library is loaded once for the process and its
// exported DllGetClassObject hands out the class object.
#pragma once

#include "platform/com.h"

#include <string>

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// REGDB_E_CLASSNOTREG when the class has no in-process server entry; the
// loader's failure as HRESULT_FROM_WIN32 when the library cannot be loaded;
// CO_E_ERRORINDLL when it lacks DllGetClassObject; else that export's answer.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* serverInfo, REFIID riid, void** ppv);
// The class object's CreateInstance (outer may be null), as CoGetClassObject
// finds it; its failure when it cannot be had. E_INVALIDARG for a null ppv.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** ppv);

// The class a programmatic identifier names: the default value of
// HKEY_CLASSES_ROOT\<progId>\CLSID. CO_E_CLASSSTRING when there is none or it
// is no class identifier; E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid);

namespace platform {

// The server library that CoGetClassObject would load for `clsid`, expanded
// and resolved: a bare file name is looked for in the folder named by
// BRAMELPATH, then beside the running program, and is otherwise left to the
// loader's own search. Empty when the class has no entry.
std::wstring InprocServerPath(REFCLSID clsid);

} // namespace platform
