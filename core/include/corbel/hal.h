// Registration of hardware abstraction layers (HALs) below the family key,
// the active HAL of each kind, and the video and audio controls.
#pragma once

#include <corbel/hal_records.h>
#include <platform/registry.h>

// Real-time effect support flags.
constexpr DWORD KQRTFX_SOFTWARE = 0x2;
constexpr DWORD KQRTFX_HARDWARE = 0x4;
constexpr DWORD KQRTFX_GPU = 0x8;

// Each returns the opened HAL key (the caller closes it) or null.
HKEY KQRegisterVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active);
HKEY KQRegisterAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active);
HKEY KQRegisterLowerVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active);
HKEY KQRegisterLowerAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active);
HKEY KQRegisterExternalDeviceHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module, DWORD active);
HKEY KQRegisterUIDevice(const wchar_t* name, const GUID* clsid, HINSTANCE module, BOOL active);

HRESULT KQUnregisterVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module);
HRESULT KQUnregisterAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module);
HRESULT KQUnregisterLowerVideoHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module);
HRESULT KQUnregisterLowerAudioHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module);
HRESULT KQUnregisterExternalDeviceHAL(const wchar_t* name, const GUID* clsid, HINSTANCE module);
HRESULT KQUnregisterUIDevice(const wchar_t* name, const GUID* clsid, HINSTANCE module);

HRESULT KQGetActiveHalVendorName(LONG kind, REGSAM access, wchar_t** name);
HRESULT KQOpenHALRegKey(LONG kind, const wchar_t* keyOrName, REGSAM access, HKEY* key);
HRESULT KQReadExternalDeviceConfig(const wchar_t* name, const wchar_t* valueName, DWORD* value);
HRESULT KQGetHalBitmapFilePath(LONG bitmapKind, LONG videoConfig, wchar_t* path, UINT size);

HRESULT KQHWSetHalActiveState(LONG kind, const wchar_t* name, LONG unused);
HRESULT KQHWGetActiveHalKey(const wchar_t* keyPath, HKEY* key);
HRESULT KQHWGetActiveHalsKeys(const wchar_t* keyPath, HKEY* keys, ULONG* count, BOOL mostRecentVersion);
HRESULT KQHWGetLowerVideoHALCLSIDs(GUID* clsids, ULONG* count);
// Empties the active-key cache and forgets the video HAL's class, as the
// module's unloading does.
void KQHWEmptyActiveHalKeyCache();

// A failed creation forgets the class it tried, so a later call looks again.
HRESULT KQHWGetHwVideoControl(REFIID iid, void** out);
HRESULT KQHWGetHwAudioControl(REFIID iid, void** out);
BOOL KQHWIsVideoHALInstantiated();

HRESULT KQHWGetActiveHALName(LONG mediaType, ULONG unusedSize, wchar_t* name);
HRESULT KQHWGetRTFXSupport(DWORD* flags);
HRESULT KQHWGetRTSWFXSupportedFlag(BOOL* supported);
HRESULT KQHWGetRTHWFXSupportedFlag(BOOL* supported);
HRESULT KQHWGetRTGPUFXSupportedFlag(BOOL* supported);
HRESULT KQHWIsHalInCaptureMode(BOOL* capturing, IKQHwVideoControl* control);
HRESULT KQHWGetHwAudioHighestSupportedSampleRate(DWORD* rate);
// TRUE when the installation's display configuration ("Secondary Monitor" = 1
// under HKEY_CLASSES_ROOT "Ostrand\LowerHAL Display Config") gives the lower
// HAL the secondary monitor.
BOOL KQHWIsLHALUsingSecondaryMonitor();
