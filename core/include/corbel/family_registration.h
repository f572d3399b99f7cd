// Families and views as a module's server registration describes them to the
// desktop: a family's name, inspector, host, default preset path and
// execution command; the families an object class belongs to (one of them
// preferred); child families; and the desktop's dockable views. The families
// manager reads these entries at start-up.
//
// Identifiers are written in registry form; an identifier counts as given when
// it is not all zero. The family, object and view keys lie under the module
// key of "Families" or "Desktop Views" (HKEY_LOCAL_MACHINE); the plug-in forms
// write below the running program's application key (families) or below
// HKEY_CLASSES_ROOT "Ostrand\Families" (objects).
#pragma once

#include <platform/com.h>
#include <platform/gdi_text.h>

// ---- Families ---------------------------------------------------------------

// Writes "Name", "Default preset path", "Host CLSID", "Inspector CLSID",
// "ExecutionCommandMap" and "ExecutionCommand", each only when given; the
// first failed write ends the call, keeping what was written.
HRESULT KQRegisterFamily(const GUID& family, const GUID& inspector, const GUID& host, const wchar_t* name,
                         const wchar_t* presetPath, HINSTANCE module, const GUID& commandMap, const GUID& command);
HRESULT KQUnregisterFamily(const GUID& family, HINSTANCE module);
// E_FAIL when the program's folder has no coexistence record with "AppName".
HRESULT KQPluginRegisterFamily(const GUID& family, const GUID& inspector, const GUID& host, const wchar_t* name,
                               const wchar_t* presetPath, const GUID& commandMap, const GUID& command);
HRESULT KQPluginUnregisterFamily(const GUID& family);

// The object's key below each family; with a name also "Name", "Presetable"
// and "Preferred" (1 below the first family only).
HRESULT KQRegisterObjectFamilies(const GUID& object, DWORD count, GUID* families, BOOL presetable, const wchar_t* name,
                                 HINSTANCE module);
HRESULT KQUnregisterObjectFamilies(const GUID& object, DWORD count, GUID* families, HINSTANCE module);
HRESULT KQPluginRegisterObjectFamilies(const GUID& object, DWORD count, GUID* families, BOOL presetable,
                                       const wchar_t* name, HINSTANCE module);
HRESULT KQPluginUnregisterObjectFamilies(const GUID& object, DWORD count, GUID* families, HINSTANCE module);

// One empty key per child below the parent's "Children Families".
HRESULT KQRegisterChildrenFamilies(const GUID& parent, DWORD count, GUID* children, HINSTANCE module);
HRESULT KQUnRegisterChildrenFamilies(const GUID& parent, DWORD count, GUID* children, HINSTANCE module);

// A family's "Default preset path" is read with KQGetDefaultsPresetRelativePath (corbel/media_paths.h).
// The family's execution command, asked of the families manager; E_UNEXPECTED without one.
HRESULT KQGetFamilyCommand(const GUID& family, GUID* commandMap, GUID* command);

// ---- Views ------------------------------------------------------------------

// E_INVALIDARG for a types word without 0x2, 0x4 or 0x8, for 0x20 without 0x4
// or with fewer than two instances, and for a null name. Rectangles are
// stored as "top,left,bottom,right"; instance counts below 1 as 1.
HRESULT KQRegisterViewEx(WORD types, const GUID& view, HINSTANCE module, int maxInstances, const wchar_t* name,
                         int bigIcon, int smallIcon, const RECT* minimumSize, const RECT* maximumSize,
                         const RECT* defaultSize, const wchar_t* category, BOOL acceptFocus, const GUID& commandMap,
                         BOOL isPrivate);
// The name and category from the module's string table; a category number
// of 0xFFFFFFFF means none.
HRESULT KQRegisterView(WORD types, const GUID& view, HINSTANCE module, int maxInstances, UINT nameId, int bigIcon,
                       int smallIcon, const RECT* minimumSize, const RECT* maximumSize, const RECT* defaultSize,
                       UINT categoryId, BOOL acceptFocus, const GUID& commandMap);
HRESULT KQRegisterPrivateView(WORD types, const GUID& view, HINSTANCE module, int maxInstances, UINT nameId,
                              int bigIcon, int smallIcon, const RECT* minimumSize, const RECT* maximumSize,
                              const RECT* defaultSize, UINT categoryId, BOOL acceptFocus, const GUID& commandMap);
// S_OK when removed, S_FALSE when there was nothing to remove.
HRESULT KQUnRegisterView(const GUID& view, HINSTANCE module);
