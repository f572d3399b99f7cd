// Registration of in-process COM servers, as every server of the family calls
// it from DllRegisterServer and DllUnregisterServer.
//
// A class is registered under HKEY_CLASSES_ROOT\CLSID\{clsid} with the
// subkey "InprocServer32" naming its server: "%BRAMELPATH%/<file>"
// (REG_EXPAND_SZ) when the server lies in the folder the family's path
// variable names, else the bare file name (REG_SZ), which the loader finds
// on its search path. Each folder a class was registered from is listed under
// HKEY_LOCAL_MACHINE\Software\Vorn\ComServerLocations\{clsid}, so that
// installations sharing a class remove it only when the last one goes.
#pragma once

#include <platform/guid.h>

// Result 1 of the helpers below: nothing was done, or the class is not registered.
constexpr HRESULT KS_S_NOTHING_DONE = 1;

// The module's file name without its folder (libcorbel.so for corbel).
HRESULT KSGetModuleFileName(HINSTANCE module, wchar_t* buffer, DWORD size);
// The name of the module's path variable ("DllPathEnvVar" of its version
// block) into `name` (room for MAX_PATH characters); E_FAIL without it.
HRESULT KSGetEnvPathFromDLL(wchar_t* name, HINSTANCE module);
// S_OK when the module lies in the folder its path variable names (`name`
// and `folder` then hold the variable and its value); 1 when it lies
// elsewhere (`name` empty, `folder` the module's folder); E_POINTER, E_FAIL.
HRESULT KSGetExpandanbleValueAndPath(HINSTANCE module, wchar_t* name, wchar_t* folder, unsigned count);
HRESULT KSRegisterCOMObject(const GUID& clsid, HINSTANCE module, const wchar_t* description);
HRESULT KSUnregisterCOMObject(const GUID& clsid);
// The registered server path with environment references expanded; 1 when
// the class is not registered.
HRESULT KSGetServerPathFromCLSID(const GUID& clsid, wchar_t* buffer, unsigned size);
HRESULT KSAddToComServerLocations(const GUID& clsid, const wchar_t* folder);
HRESULT KSRemoveFromComServerLocations(const GUID& clsid, const wchar_t* folder);
// The number of folders listed for the class.
unsigned long KSEnumComServerLocation(const GUID& clsid);

// A time-stamped identifier for interchange objects of the OMF kind.
HRESULT KSGenerateOMFGuid(GUID* id);
// *isStill = 1 when the name's last extension is one of the still-image
// extensions (DPX, TIFF, PNG, ...); the result is always S_OK.
HRESULT KSFileIsStillImageExt(const wchar_t* name, int* isStill);
