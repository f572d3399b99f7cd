// SPDL files: the text descriptions of property sets that a separate SPDL
// compiler turns into a property set's layout. Modules register, per property
// set, the file's name relative to the installation's SPDL folder, and named
// GPI types; a property container asks for its set's SPDL to be compiled when
// it builds its hierarchy.
//
// The entries lie under corbel's own module key, whichever module registers.
// No SPDL compiler is installed with this system: compiling answers the
// failure of creating it until one is registered.
#pragma once

#include <platform/com.h>

// {24810490-56FF-11D2-BF23-00A0C982CE5D}
DEFINE_GUID(CLSID_KQSPDLCompiler, 0x24810490, 0x56FF, 0x11D2, 0xBF, 0x23, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
// {16B2C09F-180A-11D2-8719-00A0C906816C}
DEFINE_GUID(IID_IKQSPDLCompiler, 0x16B2C09F, 0x180A, 0x11D2, 0x87, 0x19, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);

// What the compiler is handed, by address, for one compilation.
struct KQSPDLCOMPILEREQUEST {
    GUID pset;
    // The SPDL text as 8-bit characters: the file's bytes followed by two zero
    // bytes, or a UTF-16 file converted to UTF-8 and ended by a zero.
    const char* text;
    const wchar_t* path; // the file's full path
    // The file's size in bytes; for a UTF-16 file the size less its 2-byte mark.
    DWORD size;
    DWORD reserved[3]; // zero
};

struct IKQSPDLCompiler : IUnknown {
    STDMETHOD(Compile)(KQSPDLCOMPILEREQUEST* request) PURE;

protected:
    ~IKQSPDLCompiler() = default;
};

// "SPDL\{pset}": the file name as the default value and "Name" when given.
// E_INVALIDARG for a null set or file.
HRESULT KQGpiRegisterPSetSPDL(const GUID& pset, HINSTANCE module, const wchar_t* name, const wchar_t* file);
HRESULT KQGpiUnregisterPSetSPDL(const GUID& pset);
// "GPI\Types\<type>": the type's name, "Description" when given and "CLSID".
HRESULT KQGpiRegisterType(const wchar_t* type, const GUID& clsid, const wchar_t* description);
HRESULT KQGpiUnregisterType(const wchar_t* type);
// The SPDL folder joined with the registered file name; E_FAIL when the set
// has none; the caller frees the text.
HRESULT KQGpiGetSPDLPathFromPSet(const GUID& pset, BSTR* path);
// Reads the file (looked up when `file` is null) and hands it to the compiler;
// the compiler's result, or the first failure.
HRESULT KQCompileSPDLEx(const GUID& pset, IUnknown* reserved, const wchar_t* file);
HRESULT KQGpiCompileSPDL(const GUID& pset, const wchar_t* file);
