// Type information of OLE automation as far as the system's code reads it:
// type attributes, enumeration constants, aliases and dispatch functions with
// their names and result types, served from tables of our own.
//
// Type libraries are XML descriptions that keep the ".tlb" name; binary type
// libraries cannot be read here and are refused with TYPE_E_UNSUPFORMAT:
//
//     <typelib uuid="{...}" version="1.0" lcid="0" name="KQColours">
//       <enum name="KQColour" uuid="{...}">
//         <const name="kqRed" value="1"/>
//       </enum>
//       <alias name="KQHue" type="KQColour"/>      (or a type code: "VT_I4")
//       <interface name="IKQThing" uuid="{...}"/>
//       <coclass name="KQThing" uuid="{...}"/>
//       <dispinterface name="DKQThing" uuid="{...}">
//         <function name="Run" id="1" result="VT_I4"><param name="count"/></function>
//       </dispinterface>
//     </typelib>
#pragma once

#include "platform/variant.h"

#include <cstddef>
#include <string>
#include <vector>

using MEMBERID = DISPID;
using HREFTYPE = DWORD;
constexpr MEMBERID MEMBERID_NIL = -1;

// The platform's answers for type libraries it cannot read.
constexpr HRESULT TYPE_E_UNSUPFORMAT = hresult_from_code(0x80028019u);
constexpr HRESULT TYPE_E_INVDATAREAD = hresult_from_code(0x80028018u);
constexpr HRESULT TYPE_E_IOERROR = hresult_from_code(0x80028CA2u);

enum TYPEKIND {
    TKIND_ENUM = 0,
    TKIND_RECORD,
    TKIND_MODULE,
    TKIND_INTERFACE,
    TKIND_DISPATCH,
    TKIND_COCLASS,
    TKIND_ALIAS,
    TKIND_UNION,
    TKIND_MAX
};

// VT_USERDEFINED names another description of the same library by hreftype.
struct TYPEDESC {
    union {
        TYPEDESC* lptdesc;
        HREFTYPE hreftype;
    };
    VARTYPE vt;
};

struct ELEMDESC {
    TYPEDESC tdesc;
    USHORT wParamFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    TYPEKIND typekind;
    WORD cFuncs;
    WORD cVars;
    WORD cImplTypes;
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    TYPEDESC tdescAlias; // for TKIND_ALIAS
};

enum VARKIND { VAR_PERINSTANCE = 0, VAR_STATIC, VAR_CONST, VAR_DISPATCH };

struct VARDESC {
    MEMBERID memid;
    VARIANT* lpvarValue; // VAR_CONST: the constant
    ELEMDESC elemdescVar;
    WORD wVarFlags;
    VARKIND varkind;
};

enum FUNCKIND { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL, FUNC_NONVIRTUAL, FUNC_STATIC, FUNC_DISPATCH };
enum INVOKEKIND { INVOKE_FUNC = 1, INVOKE_PROPERTYGET = 2, INVOKE_PROPERTYPUT = 4, INVOKE_PROPERTYPUTREF = 8 };

// Flags of IDispatch::Invoke beside those of platform/variant.h.
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;
constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_NEWENUM = -4;

struct FUNCDESC {
    MEMBERID memid;
    FUNCKIND funckind;
    INVOKEKIND invkind;
    SHORT cParams;
    SHORT cParamsOpt;
    ELEMDESC* lprgelemdescParam;
    ELEMDESC elemdescFunc; // the result type
    WORD wFuncFlags;
};

enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32, SYS_MAC, SYS_WIN64 };

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

// {00020401-0000-0000-C000-000000000046}
DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// {00020402-0000-0000-C000-000000000046}
DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct ITypeLib;

// What the system reads of a type description. Attributes and member
// descriptions are handed out in memory of the description's own and given
// back with the matching release.
struct ITypeInfo : IUnknown {
    // E_INVALIDARG for a null pointer.
    STDMETHOD(GetTypeAttr)(TYPEATTR** attr) PURE;
    // TYPE_E_ELEMENTNOTFOUND for an index past the functions.
    STDMETHOD(GetFuncDesc)(UINT index, FUNCDESC** desc) PURE;
    STDMETHOD(GetVarDesc)(UINT index, VARDESC** desc) PURE;
    // A function's name then its parameter names, a variable's name alone, or
    // the description's own name for MEMBERID_NIL; at most `max` new BSTRs.
    STDMETHOD(GetNames)(MEMBERID memid, BSTR* names, UINT max, UINT* count) PURE;
    // The description that an alias or a VT_USERDEFINED type names.
    STDMETHOD(GetRefTypeInfo)(HREFTYPE ref, ITypeInfo** info) PURE;
    // The member identifiers of a function name (ignoring case) and its parameter names.
    STDMETHOD(GetIDsOfNames)(LPOLESTR* names, UINT count, MEMBERID* ids) PURE;
    // The library that holds the description and its index there; E_FAIL for a
    // description that stands alone.
    STDMETHOD(GetContainingTypeLib)(ITypeLib** lib, UINT* index) PURE;
    STDMETHOD_(void, ReleaseTypeAttr)(TYPEATTR* attr) PURE;
    STDMETHOD_(void, ReleaseFuncDesc)(FUNCDESC* desc) PURE;
    STDMETHOD_(void, ReleaseVarDesc)(VARDESC* desc) PURE;

protected:
    ~ITypeInfo() = default;
};

struct ITypeLib : IUnknown {
    STDMETHOD_(UINT, GetTypeInfoCount)() PURE;
    STDMETHOD(GetTypeInfo)(UINT index, ITypeInfo** info) PURE;
    STDMETHOD(GetTypeInfoType)(UINT index, TYPEKIND* kind) PURE;
    STDMETHOD(GetTypeInfoOfGuid)(REFGUID guid, ITypeInfo** info) PURE;
    STDMETHOD(GetLibAttr)(TLIBATTR** attr) PURE;
    // Whether a description, or a member of one, has the name (ignoring
    // case); the hash is not used.
    STDMETHOD(IsName)(LPOLESTR name, ULONG hash, BOOL* found) PURE;
    // Up to *found descriptions that define the name, with the member
    // identifiers (MEMBERID_NIL for a description's own name); *found becomes
    // the number returned.
    STDMETHOD(FindName)(LPOLESTR name, ULONG hash, ITypeInfo** infos, MEMBERID* ids, USHORT* found) PURE;
    STDMETHOD_(void, ReleaseTLibAttr)(TLIBATTR* attr) PURE;

protected:
    ~ITypeLib() = default;
};

// Loads a type-library description. TYPE_E_UNSUPFORMAT for a binary type
// library (or a program holding one), TYPE_E_IOERROR when the file cannot be
// read, TYPE_E_INVDATAREAD for a description that is not well formed;
// E_INVALIDARG for null arguments.
HRESULT LoadTypeLib(LPCOLESTR file, ITypeLib** lib);

namespace platform {

struct TypeFunctionDescription {
    std::wstring name;
    MEMBERID memid = 0;
    VARTYPE result = VT_VARIANT;
    std::vector<std::wstring> params; // each a VT_VARIANT
};

struct TypeDescription {
    std::wstring name;
    GUID guid{};
    TYPEKIND kind = TKIND_ENUM;
    std::vector<std::pair<std::wstring, LONG>> constants; // TKIND_ENUM
    std::vector<TypeFunctionDescription> functions;       // TKIND_DISPATCH
    std::wstring aliasOf;                                 // TKIND_ALIAS naming a description of the library
    VARTYPE aliasType = VT_EMPTY;                         // TKIND_ALIAS of a plain type
};

struct TypeLibraryDescription {
    GUID libId{};
    WORD major = 1;
    WORD minor = 0;
    LCID lcid = 0;
    std::wstring name;
    std::vector<TypeDescription> types;
};

// Reads the XML form above from bytes; false, `library` unspecified, when it
// is not well formed (an alias naming a description the library lacks, a
// value that is no number, an unknown element).
bool ParseTypeLibraryDescription(const char* data, std::size_t size, TypeLibraryDescription& library);
// A library served from the description (copied). E_INVALIDARG for a null
// pointer or an alias whose target the library lacks; E_OUTOFMEMORY.
HRESULT CreateTypeLibFromDescription(const TypeLibraryDescription& library, ITypeLib** lib);
// One description that stands alone (no aliases to other descriptions).
HRESULT CreateTypeInfoFromDescription(const TypeDescription& type, ITypeInfo** info);

} // namespace platform
