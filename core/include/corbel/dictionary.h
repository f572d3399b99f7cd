// A bag of named values: each entry a CKQVariant under a 32-bit property id,
// and every id named through one process-wide table. Registered ids (2 to
// 0x3FFFFFFF) keep their numbers everywhere; ids given to new names at run
// time (from 0x40000000) live only as long as the table, so they are stored
// by name, never by number.
//
// Stream form: chunk 0x504D4752 ("RGMP"), version 0x30313031 ("1010"),
// holding a UInt32 count and per entry the name (Unicode string) and the value
// (variant entry, flags 0). Version 0x30313030 and older store names in
// either string kind.
#pragma once

#include <corbel/ro_string.h>
#include <corbel/variant.h>
#include <kestral/collections/map.h>

struct tagKQPropertyName {
    CKQROString name;
    ULONG flag = 0; // 0 registered, 1 assigned at run time
};

constexpr ULONG KQ_DICTIONARY_CHUNK = 0x504D4752;
constexpr ULONG KQ_DICTIONARY_VERSION = 0x30313031;
constexpr ULONG KQ_DICTIONARY_VERSION_BSTR_NAMES = 0x30313030;
constexpr ULONG KQ_NO_PROPERTY_ID = 0xFFFFFFFF;

// Ids hash to (id + id / 16).
struct CKQPropertyIdTraits {
    static UINT HashKey(ULONG id) { return id + id / 16; }
    static bool Equal(ULONG a, ULONG b) { return a == b; }
};
// Names hash by h = h * 131 + c over their UTF-16 units and compare exactly.
struct CKQPropertyNameTraits {
    static UINT HashKey(const CKQROString& name);
    static bool Equal(const CKQROString& a, const CKQROString& b);
};

class CKQDictionary {
public:
    CKQDictionary();
    CKQDictionary(const CKQDictionary& other);
    CKQDictionary& operator=(const CKQDictionary& other);
    virtual ~CKQDictionary();

    // The name table. Initialize enters the registered names (S_FALSE when
    // already done); Terminate empties it.
    static HRESULT Initialize();
    static void Terminate();
    static HRESULT AssociateRegisteredPropertyName(ULONG id, const wchar_t* name);
    // The name's id; an unknown name is given a run-time id.
    static ULONG GetPropertyID(const wchar_t* name);
    // KQ_NO_PROPERTY_ID for an unknown name.
    static ULONG QueryPropertyID(const wchar_t* name);
    static tagKQPropertyName GetPropertyName(ULONG id);

    virtual HRESULT RemoveAll();
    virtual HRESULT GetProperty(const wchar_t* name, CKQVariant& value, IPropertyStorage* storage);
    virtual HRESULT GetProperty(ULONG id, CKQVariant& value, IPropertyStorage* storage);
    virtual HRESULT GetProperty(const wchar_t* name, CKQVariant& value) const;
    virtual HRESULT GetProperty(ULONG id, CKQVariant& value) const;
    virtual HRESULT SetProperty(const wchar_t* name, const CKQVariant& value);
    virtual HRESULT SetProperty(ULONG id, const CKQVariant& value);
    virtual HRESULT RemoveProperty(const wchar_t* name);
    virtual HRESULT RemoveProperty(ULONG id);
    virtual HRESULT QueryProperty(const wchar_t* name) const;
    virtual HRESULT QueryProperty(ULONG id) const;
    virtual KQPOSITION GetStartPosition() const;
    virtual ULONG GetNextId(KQPOSITION& position) const;
    virtual CKQROString GetNextName(KQPOSITION& position) const;
    virtual HRESULT GetNextAssociation(KQPOSITION& position, CKQROString& name, CKQVariant& value) const;
    virtual HRESULT GetNextAssociation(KQPOSITION& position, ULONG& id, CKQVariant& value) const;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) const;
    virtual HRESULT Load(IPropertyStorage* storage);
    virtual HRESULT Load(IStream* stream);
    virtual HRESULT Save(IPropertyStorage* storage, BOOL clearDirty);
    virtual HRESULT Save(IStream* stream, BOOL clearDirty);
    virtual HRESULT IsDirty() const;
    virtual HRESULT LoadProperty(const wchar_t* name, IPropertyStorage* storage);
    virtual HRESULT LoadProperty(ULONG id, IPropertyStorage* storage);
    virtual HRESULT SaveProperty(const wchar_t* name, IPropertyStorage* storage);
    virtual HRESULT SaveProperty(ULONG id, IPropertyStorage* storage);

    // Removes from this dictionary, and from the property set `fmtid` of the
    // storage, every property that `other` holds.
    HRESULT EraseProperties(IStorage* storage, REFFMTID fmtid, CKQDictionary* other);

    int GetCount() const { return m_entries.GetCount(); }

private:
    using Entries = CKQMap<ULONG, ULONG, CKQVariant, const CKQVariant&, CKQPropertyIdTraits>;

    HRESULT WriteProperty(ULONG id, const CKQVariant& value, IPropertyStorage* storage);
    HRESULT ReadProperty(const wchar_t* name, const PROPSPEC& spec, IPropertyStorage* storage);

    Entries m_entries;
    bool m_dirty = true;
};

HRESULT KQLoadPropertySet(IStorage* storage, REFFMTID fmtid, CKQDictionary& dictionary);
HRESULT KQSavePropertySet(IStorage* storage, REFFMTID fmtid, CKQDictionary& dictionary);
