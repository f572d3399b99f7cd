// Scripting services of the content module: the automation type libraries
// installed beside the application and the script manager that holds them
// (the generic object CLSID_KQScriptManager), its cache of loaded script
// hosts, the script handler that runs functions of scripts, and the
// dictionary collection that scripts create by its ProgID "KQ.Dictionary".
#pragma once

#include <corbel/variant.h>
#include <platform/typeinfo.h>
#include <platform/variant.h>

struct IKQScriptHost;

// {20C43400-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQScriptEnumHelper, 0x20C43400, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {20C43401-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQScriptTypeInfoCollection, 0x20C43401, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A,
            0x69);
// {20C43402-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQScriptTypeLibCollection, 0x20C43402, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {20C43403-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQEnumScriptTypeInfos, 0x20C43403, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {20C43404-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQEnumScriptTypeLibs, 0x20C43404, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {20C43405-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQScriptTypeInfo, 0x20C43405, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {20C43406-2027-11D3-AD35-00A024189A69}
DEFINE_GUID(IID_IKQScriptTypeLib, 0x20C43406, 0x2027, 0x11D3, 0xAD, 0x35, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {208352D1-143E-11D3-AD29-00A024189A69}
DEFINE_GUID(CLSID_KQScriptManager, 0x208352D1, 0x143E, 0x11D3, 0xAD, 0x29, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {208352D0-143E-11D3-AD29-00A024189A69}
DEFINE_GUID(IID_IKQScriptCache, 0x208352D0, 0x143E, 0x11D3, 0xAD, 0x29, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {48DB7970-1780-11D3-AD2D-00A024189A69}
DEFINE_GUID(IID_IKQScriptCacheEntry, 0x48DB7970, 0x1780, 0x11D3, 0xAD, 0x2D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x69);
// {F5375B2F-79B7-11D2-8F70-00A0C982B651}
DEFINE_GUID(CLSID_KQScriptHandler, 0xF5375B2F, 0x79B7, 0x11D2, 0x8F, 0x70, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x51);
// {F5375B2E-79B7-11D2-8F70-00A0C982B651}
DEFINE_GUID(IID_IKQScriptHandler, 0xF5375B2E, 0x79B7, 0x11D2, 0x8F, 0x70, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x51);
// {C5C11542-5471-11D2-BA4F-00A0C982A112}
DEFINE_GUID(CLSID_QBVTCollection, 0xC5C11542, 0x5471, 0x11D2, 0xBA, 0x4F, 0x00, 0xA0, 0xC9, 0x82, 0xA1, 0x12);
// {C5C11541-5471-11D2-BA4F-00A0C982A112}
DEFINE_GUID(IID_IQBVTCollection, 0xC5C11541, 0x5471, 0x11D2, 0xBA, 0x4F, 0x00, 0xA0, 0xC9, 0x82, 0xA1, 0x12);
// {C5C1152F-5471-11D2-BA4F-00A0C982A112}
DEFINE_GUID(LIBID_KQDictionary, 0xC5C1152F, 0x5471, 0x11D2, 0xBA, 0x4F, 0x00, 0xA0, 0xC9, 0x82, 0xA1, 0x12);
// The module's automation library, "kqauto.tlb": the library the dictionary's class key names.
DEFINE_GUID(LIBID_KQ, 0xC5C1152F, 0x5471, 0x11D2, 0xBA, 0x4F, 0x00, 0xA0, 0xC9, 0x82, 0xA1, 0x12);

struct IKQScriptTypeInfo;
struct IKQScriptTypeLib;

// One cached type description with the stamp of its insertion.
struct IKQScriptTypeInfo : IUnknown {
    STDMETHOD(GetStamp)(ULONG* stamp) PURE;
    STDMETHOD(SetStamp)(ULONG stamp) PURE;
    STDMETHOD(GetTypeInfo)(ITypeInfo** info) PURE;

protected:
    ~IKQScriptTypeInfo() = default;
};

struct IKQEnumScriptTypeInfos : IUnknown {
    STDMETHOD(Next)(ULONG count, IKQScriptTypeInfo** elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQEnumScriptTypeInfos** clone) PURE;

protected:
    ~IKQEnumScriptTypeInfos() = default;
};

// Type descriptions by name (case-sensitive), at most 15: a sixteenth evicts
// the oldest inserted.
struct IKQScriptTypeInfoCollection : IUnknown {
    STDMETHOD(AddTypeInfo)(const wchar_t* name, ITypeInfo* info) PURE;
    STDMETHOD(EnumTypeInfos)(IKQEnumScriptTypeInfos** enumerator) PURE;
    // S_FALSE with null when the name is absent.
    STDMETHOD(FindTypeInfo)(const wchar_t* name, ITypeInfo** info) PURE;

protected:
    ~IKQScriptTypeInfoCollection() = default;
};

struct IKQScriptTypeLib : IUnknown {
    STDMETHOD(GetLibId)(GUID* libId) PURE;
    STDMETHOD(GetMajorVersion)(ULONG* major) PURE;
    STDMETHOD(GetMinorVersion)(ULONG* minor) PURE;
    STDMETHOD(GetTypeLib)(ITypeLib** lib) PURE;

protected:
    ~IKQScriptTypeLib() = default;
};

struct IKQEnumScriptTypeLibs : IUnknown {
    STDMETHOD(Next)(ULONG count, IKQScriptTypeLib** elements, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQEnumScriptTypeLibs** clone) PURE;

protected:
    ~IKQEnumScriptTypeLibs() = default;
};

// The loaded libraries that define at least one enumeration or alias, in the
// order they were added.
struct IKQScriptTypeLibCollection : IUnknown {
    // S_FALSE when the library defines no enumeration or alias (not kept);
    // the loader's failure when it cannot be loaded.
    STDMETHOD(AddTypeLib)(const wchar_t* path) PURE;
    STDMETHOD(EnumTypeLibs)(IKQEnumScriptTypeLibs** enumerator) PURE;
    // The first library that defines the name answers; S_FALSE with null when none does.
    STDMETHOD(FindTypeInfo)(const wchar_t* name, ITypeInfo** info) PURE;

protected:
    ~IKQScriptTypeLibCollection() = default;
};

// A loaded script host kept for its file, with the file's modification time.
struct IKQScriptCacheEntry : IUnknown {
    STDMETHOD(GetStamp)(ULONG* stamp) PURE;
    STDMETHOD(GetFileTime)(ULONGLONG* time) PURE;
    STDMETHOD(GetHost)(IKQScriptHost** host) PURE;
    STDMETHOD(GetDispatch)(IDispatch** dispatch) PURE;
    STDMETHOD(SetFileTime)(ULONG low, ULONG high) PURE;
    STDMETHOD(SetStamp)(ULONG stamp) PURE;

protected:
    ~IKQScriptCacheEntry() = default;
};

// The script manager's hosts by script file path (case-sensitive), at most
// three: a fourth evicts the least recently used.
struct IKQScriptCache : IUnknown {
    STDMETHOD(AddEntry)(const wchar_t* path, IKQScriptCacheEntry* entry) PURE;
    // S_OK in every case; null when the path is absent or its file changed
    // since it was cached (the entry is then dropped).
    STDMETHOD(FindEntry)(const wchar_t* path, IKQScriptCacheEntry** entry) PURE;
    STDMETHOD(RemoveEntry)(const wchar_t* path) PURE;

protected:
    ~IKQScriptCache() = default;
};

// Enumeration values to names and back, from the installed type libraries.
struct IKQScriptEnumHelper : IUnknown {
    // S_OK and `name` untouched when no constant has the value;
    // E_UNEXPECTED for a type no library defines.
    STDMETHOD(GetEnumName)(const wchar_t* type, LONG value, BSTR* name) PURE;
    // The constant name is matched ignoring case; `value` untouched when none matches.
    STDMETHOD(GetEnumValue)(const wchar_t* type, const wchar_t* constant, LONG* value) PURE;
    STDMETHOD(GetTypeLibCollection)(IKQScriptTypeLibCollection** collection) PURE;
    STDMETHOD(GetTypeInfoCollection)(IKQScriptTypeInfoCollection** collection) PURE;

protected:
    ~IKQScriptEnumHelper() = default;
};

// Runs functions of scripts in a language named by its ProgID ("JavaScript"),
// and lists the functions a script text defines.
struct IKQScriptHandler : IUnknown {
    STDMETHOD(LoadScript)(const wchar_t* progId, const wchar_t* text) PURE;
    STDMETHOD(GetFunctionCount)(ULONG* count) PURE;
    // Task-memory copies the caller frees; S_FALSE when fewer than `count` were left.
    STDMETHOD(GetFunctionNames)(ULONG first, ULONG count, wchar_t** names, ULONG* fetched) PURE;
    STDMETHOD(GetParamCount)(ULONG function, ULONG* count) PURE;
    STDMETHOD(GetParamNames)(ULONG function, ULONG first, ULONG count, wchar_t** names, ULONG* fetched) PURE;
    // Either a script file or a script text. The arguments come back as the
    // function left them; `result` may be null.
    STDMETHOD(RunFunction)
    (const wchar_t* progId, const wchar_t* path, const wchar_t* text, const wchar_t* function, ULONG argCount,
     KQVARIANT* args, KQVARIANT* result) PURE;
    STDMETHOD(GetReturnType)(ULONG function, VARTYPE* type) PURE;

protected:
    ~IKQScriptHandler() = default;
};

// A dictionary of named values with a default value, for scripts.
struct IQBVTCollection : IDispatch {
    STDMETHOD(get_Item)(VARIANT index, VARIANT* value) PURE;
    STDMETHOD(put_Item)(VARIANT index, VARIANT* value) PURE;
    STDMETHOD(get_ItemByName)(BSTR name, VARIANT* value) PURE;
    STDMETHOD(put_ItemByName)(BSTR name, VARIANT* value) PURE;
    STDMETHOD(get_Value)(VARIANT* value) PURE;
    STDMETHOD(put_Value)(VARIANT* value) PURE;
    STDMETHOD(get_Count)(LONG* count) PURE;
    STDMETHOD(Add)(BSTR name, VARIANT* value) PURE;
    STDMETHOD(Remove)(BSTR name) PURE;
    STDMETHOD(get__NewEnum)(IUnknown** enumerator) PURE;

protected:
    ~IQBVTCollection() = default;
};
