// A script command: a user command whose action is a script file in the
// project's "Scripts" folder. The scripting module serves the object; the
// command-map server keeps the command and its parameters, and the toolbars
// and command menus drive it through this face.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>
#include <platform/variant.h>

// {4A0815DB-4CCB-4712-AC0A-59F6141B253C}
DEFINE_GUID(IID_IKQScriptCommand, 0x4A0815DB, 0x4CCB, 0x4712, 0xAC, 0x0A, 0x59, 0xF6, 0x14, 0x1B, 0x25, 0x3C);
// {E91E8D1A-BC44-4C52-8D76-1EB08051D73B}: "KQ Script Command"
DEFINE_GUID(CLSID_KQScriptCommand, 0xE91E8D1A, 0xBC44, 0x4C52, 0x8D, 0x76, 0x1E, 0xB0, 0x80, 0x51, 0xD7, 0x3B);
// {6BCADE59-5FB4-11D2-8D78-00A0C982A75A}: the script commands' map
DEFINE_GUID(KQCMDMAP_ScriptCommands, 0x6BCADE59, 0x5FB4, 0x11D2, 0x8D, 0x78, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);

// The parameters the server keeps with a script command.
inline constexpr const wchar_t* KQSCRIPTPARAM_Name = L"_ScriptName";         // VT_BSTR
inline constexpr const wchar_t* KQSCRIPTPARAM_PathType = L"_ScriptPathType"; // integer, see below
inline constexpr const wchar_t* KQSCRIPTPARAM_Project = L"_ScriptProject";   // GUID, for path type 4

// Where "_ScriptName" lives; without a path type it is in the scripts root.
enum KQSCRIPTPATHTYPE : LONG {
    KQSCRIPTPATH_Full = 0,           // the name is a full path
    KQSCRIPTPATH_FactoryPresets = 1, // the factory presets folder's "Scripts"
    KQSCRIPTPATH_Workgroup = 2,
    KQSCRIPTPATH_User = 3,
    KQSCRIPTPATH_Project = 4, // the "Scripts" folder of the project "_ScriptProject"
};

struct IKQScriptCommand : IUnknown {
    // 3: writes the text to a new file in the project's "Scripts" folder
    // (named after `path` when given) and registers the command.
    STDMETHOD(Create)(const wchar_t* path, const wchar_t* text) PURE;
    STDMETHOD(SetCommandId)(const GUID* id) PURE; // 4
    STDMETHOD(GetCommandId)(GUID* id) PURE;       // 5
    STDMETHOD(Execute)() PURE;                    // 6
    // 7: the command's name; E_FAIL and null when it has none.
    STDMETHOD(GetName)(BSTR* name) PURE;
    // 8: the script file, found again from the command's parameters.
    STDMETHOD(GetScriptPath)(BSTR* path) PURE;

protected:
    ~IKQScriptCommand() = default;
};
