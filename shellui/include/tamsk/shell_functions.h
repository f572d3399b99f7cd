// Free functions of the shell UI module that other modules call without
// holding any of its objects: presets, root folders, the application name,
// desktop panel tools in the registry, and the host's framework and progress bar.
#pragma once

#include <tamsk/framework.h>

#include <platform/com.h>
#include <platform/cstring.h>
#include <platform/gdi.h>

#include <string>

// A preset file of the object (see KQCreateNewPreset); a null folder is the
// family's preset folder, a null thumbnail pointer no thumbnail.
HRESULT KqCreateNewPreset(IUnknown* object, const wchar_t* folder, const wchar_t* name, const wchar_t* text,
                          const wchar_t* aviPreview, REFGUID family, HBITMAP* thumbnail);
HRESULT KqCreateNewPreset(IUnknown* object, const wchar_t* name, const wchar_t* text, const wchar_t* aviPreview,
                          REFGUID family);

// The host's framework object with one reference, or null.
IKqFramework* GetFrameWorkInterface();
// S_OK with the host's progress bar (one reference), or E_FAIL with *bar null;
// callers go on without showing progress.
HRESULT KQGetProgressBarInterface(IKqProgressBar** bar);

// The last preset folder of a family: the current property "KQPreset Last
// Folder " followed by the family's braced GUID.
HRESULT KQSetPresetLastPath(REFGUID family, const wchar_t* folder);
HRESULT KQGetPresetLastPath(REFGUID family, std::wstring& folder);

// Root folders in a buffer of `size` characters (emptied on failure).
void KQGetSystemRoot(wchar_t* buffer, UINT size);
void KQGetCommonRoot(wchar_t* buffer, UINT size);
// The system root followed by "/datamanagement"; the root alone when that does not fit.
void KQGetDataManagementRoot(wchar_t* buffer, UINT size);

enum APPLICATIONNAME : int { APPNAME_NONE = 0, APPNAME_KQ = 1 };
APPLICATIONNAME KQGetAppName();

// Desktop panel tools and tool groups under HKEY_CLASSES_ROOT "Ostrand": 0 done, 1 failed.
int KQRegisterPanelToolGroup(REFGUID group, const wchar_t* paneName, DWORD defaultIndex, const wchar_t* groupName);
int KQUnRegisterPanelToolGroup(REFGUID group);
int KQRegisterPanelTool(REFGUID tool, const wchar_t* toolName, REFGUID group, DWORD defaultIndex,
                        REFGUID toolServer);
int KQUnRegisterPanelTool(REFGUID tool);

// The path of `object` (its IUnknown identity) inside the current selection's
// property trees: the property names down to it, each followed by ':'. S_OK
// whenever something is selected (the path unchanged when the object is not
// found or is itself selected); S_FALSE with the path emptied for an empty
// selection; S_FALSE, the path untouched, for a null object.
HRESULT KQGetSelectionInnerPath(IUnknown* object, CString& path);
