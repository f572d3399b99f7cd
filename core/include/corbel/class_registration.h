// What a module's server registration writes besides its plain COM classes:
// effect classes, which property inspector shows which object, tool-bar
// effects, ActiveX control classes, type libraries, script deparsers and
// tool-set help files; each with its removal.
//
// Class keys lie under HKEY_CLASSES_ROOT. Every class registered from a folder
// is listed among the class's server locations (kestral/com_registration.h),
// so that installations sharing a class remove it only when the last one goes.
// Names and labels come from the module's string table, in room for 64
// characters.
#pragma once

#include <platform/com.h>

#include <cstddef>

// ---- Effect classes ---------------------------------------------------------

// The class with its server "%BRAMELPATH%/<module file>" (REG_EXPAND_SZ) when
// the module lies in its family's folder, else the bare file name (REG_SZ),
// "ThreadingModel" "Both" and, for a name number other than 0, the name as the
// class key's default value. E_INVALIDARG for a null class or module.
HRESULT KQRegisterCOMEffect(const GUID& clsid, HINSTANCE module, UINT nameId);
// The same for a class that another file of the module's folder serves.
HRESULT KQRegisterCOMEffectIndirect(const GUID& clsid, HINSTANCE module, UINT nameId, const wchar_t* serverFile);
// A plug-in's class: the module's file name as REG_EXPAND_SZ; no server location.
HRESULT KQPluginRegisterCOMEffect(const GUID& clsid, HINSTANCE module, UINT nameId);
HRESULT KQUnregisterCOMEffect(const GUID& clsid);
HRESULT KQPluginUnregisterCOMEffect(const GUID& clsid);

// ---- Inspectors -------------------------------------------------------------

// "Ostrand\Property Inspectors\{inspector}\{object}": the name (when a module
// or a name number is given) and "Presetable".
HRESULT KQRegisterInspectableObject(const GUID& objectClsid, const GUID& inspectorClsid, HINSTANCE module, UINT nameId,
                                    BOOL presetable);
HRESULT KQUnregisterInspectableObject(const GUID& objectClsid, const GUID& inspectorClsid);
// An effect class, its inspectable entry and the entry's "Family CLSID".
HRESULT KQRegisterTBEffect(const GUID& effectClsid, const GUID& inspectorClsid, const GUID& familyClsid,
                           HINSTANCE module, UINT nameId, BOOL presetable);
HRESULT KQUnregisterTBEffect(const GUID& effectClsid, const GUID& inspectorClsid, const GUID& familyClsid);

// ---- Controls ---------------------------------------------------------------

constexpr int KQ_CONTROL_INSERTABLE = 0x1;
constexpr int KQ_CONTROL_APARTMENT = 0x2;

// The ProgID key and the class key of an ActiveX control. A type name that
// cannot be loaded is the class identifier's registry form.
HRESULT KQRegisterControlClass(const GUID& clsid, HINSTANCE module, const wchar_t* progId, UINT typeNameId,
                               UINT bitmapId, int flags, DWORD miscStatus, const GUID& typeLib, WORD major, WORD minor);
// S_FALSE, keeping every key, while another installation still lists the class.
HRESULT KQUnregisterControlClass(const GUID& clsid, const wchar_t* progId);

// ---- Type libraries ---------------------------------------------------------

// The platform's answer for a type library that cannot be loaded.
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

// A type library as its module describes it: no library files exist here, so
// a module that has one declares it in a table of its own when it loads.
struct KQTYPELIBDESC {
    const wchar_t* file; // the name registration asks for ("kqauto.tlb", or the module's own file name)
    GUID libId;
    WORD major;
    WORD minor;
    LCID locale;
    const wchar_t* name;
    const wchar_t* helpFolder; // may be null
};
// Declares the module's type libraries, replacing an earlier table; the texts are copied.
void KQDeclareTypeLibs(HINSTANCE module, const KQTYPELIBDESC* entries, std::size_t count);
void KQForgetTypeLibs(HINSTANCE module);

// "TypeLib\{id}\<major>.<minor>" (hexadecimal numbers, as the platform
// writes them) with the name, "FLAGS", "HELPDIR" and "<locale>\win32" = the
// library's path in the module's folder; the module's folder becomes a server
// location of the library. E_POINTER for a null file; TYPE_E_CANTLOADLIBRARY,
// nothing written, for a library the module does not declare.
HRESULT KQRegisterTypeLib(const wchar_t* file, HINSTANCE module);
HRESULT KQRegisterTypeLibSimple(HINSTANCE module);
// S_FALSE while another installation still lists the library; E_FAIL for a
// library the module does not declare.
HRESULT KQUnregisterTypeLib(const wchar_t* file, HINSTANCE module);
HRESULT KQUnregisterTypeLibSimple(HINSTANCE module);

// ---- Script deparsers and help files ----------------------------------------

// The class, and "CLSID" under the module key of "Script Deparser\<name>".
HRESULT KQRegisterScriptDeparser(const GUID& clsid, wchar_t* name, HINSTANCE module);
HRESULT KQUnRegisterScriptDeparser(const GUID& clsid, wchar_t* name, HINSTANCE module);
// "File name" under the module key of "Help\<toolset>".
HRESULT KQRegisterToolsetHelpFile(const wchar_t* toolset, const wchar_t* fileName, HINSTANCE module);
// S_OK when the value was deleted, S_FALSE otherwise.
HRESULT KQUnregisterToolsetHelpFile(const wchar_t* toolset, HINSTANCE module);
