// Parameter definitions: what a published property is (identifier, names,
// value type, classification, capabilities, attributes) and, for the typed
// kinds, its suggested and valid ranges and its default value.
//
// A definition is persisted as one "POT " chunk, version "0100":
//   GUID identifier, UInt16 flags, UInt16 value type, UInt16 classification,
//   UInt16 capabilities, three Unicode strings (parameter, short and long
//   name; an absent name is a count of 0), then the typed data.
// Names held as string-resource identifiers are written as their texts.
#pragma once

#include <corbel/stream_helper.h>
#include <corbel/variant.h>
#include <platform/persist_stream.h>

#include <atomic>
#include <map>
#include <string>

// {0450B830-4EEE-11D1-B6F4-00AA003B3EA6}
DEFINE_GUID(IID_IKQParamDef, 0x0450B830, 0x4EEE, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);

// Attributes a definition answers itself.
// {53B5ADDA-C5D9-11D2-8D9A-00A0C982A649}
DEFINE_GUID(KQATTR_VariantType, 0x53B5ADDA, 0xC5D9, 0x11D2, 0x8D, 0x9A, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {FE15F21E-48C0-11D2-8D73-00A0C982A649}
DEFINE_GUID(KQATTR_ParamName, 0xFE15F21E, 0x48C0, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {FE15F21C-48C0-11D2-8D73-00A0C982A649}
DEFINE_GUID(KQATTR_ShortName, 0xFE15F21C, 0x48C0, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {FE15F21D-48C0-11D2-8D73-00A0C982A649}
DEFINE_GUID(KQATTR_LongName, 0xFE15F21D, 0x48C0, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {3E58C2D0-5A3D-11D2-8DA0-080036F3CC02}
DEFINE_GUID(KQATTR_SuggestedMin, 0x3E58C2D0, 0x5A3D, 0x11D2, 0x8D, 0xA0, 0x08, 0x00, 0x36, 0xF3, 0xCC, 0x02);
// {68E66A80-5A3D-11D2-8DA0-080036F3CC02}
DEFINE_GUID(KQATTR_SuggestedMax, 0x68E66A80, 0x5A3D, 0x11D2, 0x8D, 0xA0, 0x08, 0x00, 0x36, 0xF3, 0xCC, 0x02);
// {E4D4D24C-4E6E-11D2-8D73-00A0C982A649}
DEFINE_GUID(KQATTR_ValidMin, 0xE4D4D24C, 0x4E6E, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {E4D4D24D-4E6E-11D2-8D73-00A0C982A649}
DEFINE_GUID(KQATTR_ValidMax, 0xE4D4D24D, 0x4E6E, 0x11D2, 0x8D, 0x73, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {F683F196-3FA5-471C-B3DB-10794EA76ADE}
DEFINE_GUID(KQATTR_DefaultValue, 0xF683F196, 0x3FA5, 0x471C, 0xB3, 0xDB, 0x10, 0x79, 0x4E, 0xA7, 0x6A, 0xDE);
// {C7E8B680-6207-11D1-B6FA-00AA003B3EA6}
DEFINE_GUID(KQATTR_MaxLength, 0xC7E8B680, 0x6207, 0x11D1, 0xB6, 0xFA, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
// {A7014D32-AD8E-4E45-B95D-12F207A711D1}
DEFINE_GUID(KQATTR_DefaultObject, 0xA7014D32, 0xAD8E, 0x4E45, 0xB9, 0x5D, 0x12, 0xF2, 0x07, 0xA7, 0x11, 0xD1);

// Class identifiers of the definition family.
// {10A02540-0001-11D1-B6F4-00AA003B3EA6}
DEFINE_GUID(CLSID_KQParamDef, 0x10A02540, 0x0001, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
// {10A02540-0002-11D1-B6F4-00AA003B3EA6}: the dictionary's bounded definition of a description with a range
DEFINE_GUID(CLSID_KQParamDefBounded, 0x10A02540, 0x0002, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedDouble, 0x10A02540, 0x0003, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E,
            0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedFloat, 0x10A02540, 0x0004, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E,
            0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedLong, 0x10A02540, 0x0005, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedULong, 0x10A02540, 0x0006, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E,
            0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedShort, 0x10A02540, 0x0007, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E,
            0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedUShort, 0x10A02540, 0x0008, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E,
            0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedChar, 0x10A02540, 0x0009, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedUChar, 0x10A02540, 0x000A, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E,
            0xA6);
DEFINE_GUID(CLSID_KQParamDefString, 0x10A02540, 0x000B, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
DEFINE_GUID(DEFCLSID_KQParamDefBoundedBool, 0x10A02540, 0x000C, 0x11D1, 0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
// {51FFD3F4-AFB9-4EBA-B4C5-2AB660CD7231}
DEFINE_GUID(CLSID_KQParamDefBoundedUnknown, 0x51FFD3F4, 0xAFB9, 0x4EBA, 0xB4, 0xC5, 0x2A, 0xB6, 0x60, 0xCD, 0x72, 0x31);

// Strict weak order of GUIDs for ordered maps: Data1, Data2, Data3, then the
// Data4 bytes, all unsigned.
struct CKQCompareGUID {
    bool operator()(const GUID& a, const GUID& b) const;
};

struct IKQParamDef : IUnknown {
    // `size` counts characters with the terminator.
    STDMETHOD(GetParamName)(wchar_t* buffer, ULONG size) PURE;
    STDMETHOD(GetShortName)(wchar_t* buffer, ULONG size) PURE;
    STDMETHOD(GetLongName)(wchar_t* buffer, ULONG size) PURE;
    STDMETHOD_(USHORT, GetClassification)() PURE;
    STDMETHOD_(USHORT, GetCapabilities)() PURE;
    STDMETHOD(SetCapabilities)(USHORT capabilities) PURE;
    STDMETHOD(GetGUID)(GUID* out) PURE;
    STDMETHOD_(BOOL, IsA)(REFGUID id) PURE;
    STDMETHOD(GetVariantType)(VARTYPE* out) PURE;
    STDMETHOD(IsValidValue)(const KQVARIANT* value, BOOL* valid) PURE;
    STDMETHOD(GetAttribute)(REFGUID attribute, KQVARIANT* out) PURE;
    STDMETHOD(SetAttribute)(REFGUID attribute, const KQVARIANT* value) PURE;
    STDMETHOD_(BOOL, IsShareable)() PURE;
    STDMETHOD_(BOOL, IsStatic)() PURE;
    STDMETHOD(GetSuggestedRange)(KQVARIANT* minimum, KQVARIANT* maximum) PURE;
    STDMETHOD(GetValidRange)(KQVARIANT* minimum, KQVARIANT* maximum) PURE;
    STDMETHOD(GetDefaultValue)(KQVARIANT* out) PURE;

protected:
    ~IKQParamDef() = default;
};

// The description a definition is built from.
struct QKQDefinition {
    GUID guid;
    BOOL bShareable;
    BOOL bResourceNames; // the names are string-resource identifiers
    USHORT usClassification;
    USHORT usCapabilities;
    VARTYPE vt;
    HINSTANCE hModule;
    UINT uiParamNameId;
    UINT uiShortNameId;
    UINT uiLongNameId;
    const wchar_t* pszParamName;
    const wchar_t* pszShortName;
    const wchar_t* pszLongName;
    const KQVARIANT* pSuggestedMin;
    const KQVARIANT* pSuggestedMax;
    const KQVARIANT* pValidMin;
    const KQVARIANT* pValidMax;
    const KQVARIANT* pDefault;
};

// Flags of a definition.
constexpr USHORT KQPARAMDEF_SHORTNAME_ID = 0x0001;
constexpr USHORT KQPARAMDEF_LONGNAME_ID = 0x0002;
constexpr USHORT KQPARAMDEF_PARAMNAME_ID = 0x0004;
constexpr USHORT KQPARAMDEF_STATIC = 0x0008;
constexpr USHORT KQPARAMDEF_SHAREABLE = 0x0010;
constexpr USHORT KQPARAMDEF_MODULE_BYREF = 0x0020;

// A definition owned by something else: no reference count, no persistence.
class CKQBaseParamDef : public IKQParamDef {
public:
    CKQBaseParamDef();
    explicit CKQBaseParamDef(REFGUID id);
    CKQBaseParamDef(const CKQBaseParamDef&) = delete;
    CKQBaseParamDef& operator=(const CKQBaseParamDef&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetParamName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetLongName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP_(USHORT) GetClassification() override;
    STDMETHODIMP_(USHORT) GetCapabilities() override;
    STDMETHODIMP SetCapabilities(USHORT capabilities) override;
    STDMETHODIMP GetGUID(GUID* out) override;
    STDMETHODIMP_(BOOL) IsA(REFGUID id) override;
    STDMETHODIMP GetVariantType(VARTYPE* out) override;
    STDMETHODIMP IsValidValue(const KQVARIANT* value, BOOL* valid) override;
    STDMETHODIMP GetAttribute(REFGUID attribute, KQVARIANT* out) override;
    STDMETHODIMP SetAttribute(REFGUID attribute, const KQVARIANT* value) override;
    STDMETHODIMP_(BOOL) IsShareable() override;
    STDMETHODIMP_(BOOL) IsStatic() override;
    STDMETHODIMP GetSuggestedRange(KQVARIANT* minimum, KQVARIANT* maximum) override;
    STDMETHODIMP GetValidRange(KQVARIANT* minimum, KQVARIANT* maximum) override;
    STDMETHODIMP GetDefaultValue(KQVARIANT* out) override;
    virtual ~CKQBaseParamDef();

protected:
    using AttributeMap = std::map<GUID, KQVARIANT*, CKQCompareGUID>;

    GUID m_guid;
    AttributeMap* m_pAttributeMap = nullptr;
};

// The reference-counted, persistent definition every typed kind derives from.
class CKQParamDef : public CKQBaseParamDef, public IPersistStream {
public:
    static constexpr ULONG k_dwTopChunk = 0x20544F50;   // "POT "
    static constexpr ULONG k_dwCurVersion = 0x30313030; // "0100"

    CKQParamDef();
    CKQParamDef(REFGUID id, const HINSTANCE* module, USHORT classification, USHORT capabilities, USHORT vt,
                UINT paramNameId, UINT shortNameId, UINT longNameId);
    explicit CKQParamDef(const QKQDefinition* d);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetParamName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetShortName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP GetLongName(wchar_t* buffer, ULONG size) override;
    STDMETHODIMP_(USHORT) GetClassification() override;
    STDMETHODIMP_(USHORT) GetCapabilities() override;
    STDMETHODIMP SetCapabilities(USHORT capabilities) override;
    STDMETHODIMP GetVariantType(VARTYPE* out) override;
    STDMETHODIMP IsValidValue(const KQVARIANT* value, BOOL* valid) override;
    STDMETHODIMP GetAttribute(REFGUID attribute, KQVARIANT* out) override;
    STDMETHODIMP SetAttribute(REFGUID attribute, const KQVARIANT* value) override;
    STDMETHODIMP_(BOOL) IsShareable() override;
    STDMETHODIMP_(BOOL) IsStatic() override;
    STDMETHODIMP GetDefaultValue(KQVARIANT* out) override;
    ~CKQParamDef() override;

    virtual HRESULT LoadAttributes(CKQStreamHelper& helper, ULONG version);
    virtual HRESULT SaveAttributes(CKQStreamHelper& helper, ULONG version);
    // Identifier 0 or 0xFFFFFFFF is an empty name. A string that cannot be
    // loaded answers the last error as an HRESULT, or E_FAIL without one.
    virtual HRESULT LoadStringAsWString(HINSTANCE module, UINT id, wchar_t* buffer, ULONG size);
    // A null string for a count of 0. The count is checked against what is
    // left of the chunk before anything is allocated.
    virtual HRESULT GetAllocUnicodeString(CKQStreamHelper& helper, wchar_t** out);
    virtual HRESULT ConvertIDToString(int name, UINT size, USHORT flagBit);
    // A null name is written as a count of 0.
    virtual HRESULT SafePutUnicodeString(CKQStreamHelper& helper, const wchar_t* text);

    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override;
    // Refuses another chunk, another version, counts beyond the chunk and
    // truncated fields with the stream put back and the definition unchanged.
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // Which name a name operation works on (ConvertIDToString's first argument).
    enum { kParamName = 0, kShortName = 1, kLongName = 2 };

protected:
    // The common fields as a stream holds them, read before anything is
    // changed so that a failed load leaves the definition as it was.
    struct CommonFields {
        GUID guid{};
        USHORT flags = 0, vt = 0, classification = 0, capabilities = 0;
        wchar_t* names[3] = {nullptr, nullptr, nullptr};
        CommonFields() = default;
        CommonFields(const CommonFields&) = delete;
        CommonFields& operator=(const CommonFields&) = delete;
        ~CommonFields();
    };
    HRESULT ReadCommonFields(CKQStreamHelper& helper, CommonFields& fields);
    void TakeCommonFields(CommonFields& fields);
    // The size of the common fields with the names as they are written.
    HRESULT GetCommonSize(ULONGLONG* size);
    HRESULT LoadChunk(IStream* stream);
    HINSTANCE GetModule() const;
    // The name's text into `buffer`, resolving a resource identifier.
    HRESULT GetName(int name, USHORT flagBit, wchar_t* buffer, ULONG size);
    // A name that can be written, its resource resolved into `scratch`.
    HRESULT GetNameForSave(int name, USHORT flagBit, ULONG size, std::wstring& scratch, const wchar_t** text);

    struct Name {
        wchar_t* text = nullptr; // task memory, when held as text
        UINT id = 0;             // when the flag says it is a resource
    };

    USHORT m_usFlags = 0;
    std::atomic<LONG> m_lRefCount{1};
    VARTYPE m_vt = VT_EMPTY;
    USHORT m_usClassification = 0;
    USHORT m_usCapabilities = 0;
    Name m_names[3];
    union {
        HINSTANCE m_hModule;
        const HINSTANCE* m_phModule;
    };
};

// Numeric definitions over one C type.
template <class T, const GUID* pclsid, VARTYPE VT> class CKQParamDefBounded : public CKQParamDef {
public:
    CKQParamDefBounded();
    explicit CKQParamDefBounded(const QKQDefinition* d);
    CKQParamDefBounded(REFGUID id, const HINSTANCE* module, USHORT classification, USHORT capabilities, USHORT vt,
                       T suggestedMin, T suggestedMax, T validMin, T validMax, T defaultValue, UINT paramNameId,
                       UINT shortNameId, UINT longNameId, ULONG reserved);

    STDMETHODIMP IsValidValue(const KQVARIANT* value, BOOL* valid) override;
    STDMETHODIMP SetAttribute(REFGUID attribute, const KQVARIANT* value) override;
    STDMETHODIMP GetSuggestedRange(KQVARIANT* minimum, KQVARIANT* maximum) override;
    STDMETHODIMP GetValidRange(KQVARIANT* minimum, KQVARIANT* maximum) override;
    STDMETHODIMP GetDefaultValue(KQVARIANT* out) override;
    HRESULT LoadAttributes(CKQStreamHelper& helper, ULONG version) override;
    HRESULT SaveAttributes(CKQStreamHelper& helper, ULONG version) override;
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // Bytes of one value in the stream.
    static ULONG StreamWidth();

protected:
    T m_suggestedMin{};
    T m_suggestedMax{};
    T m_validMin{};
    T m_validMax{};
    T m_default{};
};

using CKQParamDefBoundedDouble = CKQParamDefBounded<double, &DEFCLSID_KQParamDefBoundedDouble, VT_R8>;
using CKQParamDefBoundedFloat = CKQParamDefBounded<float, &DEFCLSID_KQParamDefBoundedFloat, VT_R4>;
using CKQParamDefBoundedLong = CKQParamDefBounded<LONG, &DEFCLSID_KQParamDefBoundedLong, VT_I4>;
using CKQParamDefBoundedULong = CKQParamDefBounded<ULONG, &DEFCLSID_KQParamDefBoundedULong, VT_UI4>;
using CKQParamDefBoundedShort = CKQParamDefBounded<SHORT, &DEFCLSID_KQParamDefBoundedShort, VT_I2>;
using CKQParamDefBoundedUShort = CKQParamDefBounded<USHORT, &DEFCLSID_KQParamDefBoundedUShort, VT_UI2>;
using CKQParamDefBoundedChar = CKQParamDefBounded<char, &DEFCLSID_KQParamDefBoundedChar, VT_I1>;
using CKQParamDefBoundedUChar = CKQParamDefBounded<unsigned char, &DEFCLSID_KQParamDefBoundedUChar, VT_UI1>;
using CKQParamDefBoundedBool = CKQParamDefBounded<int, &DEFCLSID_KQParamDefBoundedBool, VT_BOOL>;

// Text definitions, with a maximum length in characters.
class CKQParamDefString : public CKQParamDef {
public:
    CKQParamDefString();
    // The description carries no maximum length: it starts at 128.
    explicit CKQParamDefString(const QKQDefinition* d);
    CKQParamDefString(REFGUID id, const HINSTANCE* module, USHORT classification, USHORT capabilities, USHORT vt,
                      UINT paramNameId, UINT shortNameId, UINT longNameId, ULONG maxLength);

    // A null text pointer counts as the empty text.
    STDMETHODIMP IsValidValue(const KQVARIANT* value, BOOL* valid) override;
    STDMETHODIMP GetAttribute(REFGUID attribute, KQVARIANT* out) override;
    STDMETHODIMP SetAttribute(REFGUID attribute, const KQVARIANT* value) override;
    HRESULT LoadAttributes(CKQStreamHelper& helper, ULONG version) override;
    HRESULT SaveAttributes(CKQStreamHelper& helper, ULONG version) override;
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

protected:
    ULONG m_ulMaxLength = 128;
};

// Object definitions: the default value is an object. They have no stream form.
class CKQParamDefBoundedUnknown : public CKQParamDef {
public:
    CKQParamDefBoundedUnknown();
    explicit CKQParamDefBoundedUnknown(const QKQDefinition* d);
    CKQParamDefBoundedUnknown(REFGUID id, const HINSTANCE* module, USHORT classification, USHORT capabilities,
                              USHORT vt, IUnknown* defaultObject, UINT paramNameId, UINT shortNameId, UINT longNameId,
                              ULONG reserved);
    ~CKQParamDefBoundedUnknown() override;

    STDMETHODIMP IsValidValue(const KQVARIANT* value, BOOL* valid) override;
    STDMETHODIMP SetAttribute(REFGUID attribute, const KQVARIANT* value) override;
    STDMETHODIMP GetDefaultValue(KQVARIANT* out) override;
    HRESULT LoadAttributes(CKQStreamHelper& helper, ULONG version) override;
    HRESULT SaveAttributes(CKQStreamHelper& helper, ULONG version) override;
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

protected:
    IUnknown* m_pDefault = nullptr;
};
