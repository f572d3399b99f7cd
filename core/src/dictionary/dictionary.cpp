/*
 * Keeps property values by number in each dictionary, while one process-wide table ties names to
 * numbers in both directions under a lock. Initialize has to run before names not yet in the table
 * can be given numbers. Registered numbers are fixed and can be stored as they are, but run-time
 * numbers differ between sessions, so their properties are stored by name. Values pass to and from
 * property sets through WriteProperty and ReadProperty, and to and from a stream as pairs of name
 * and value inside one chunk. The lock covers the name table, not the entries of a dictionary.
 */
#include "corbel/dictionary.h"

#include "corbel/lock.h"
#include "corbel/persistence.h"
#include "corbel/storage_helpers.h"

#include <platform/text.h>

#include <cwchar>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr UINT kNameTableBuckets = 157;
constexpr UINT kEntryBuckets = 17;
// Run-time ids start right above the registered ones, so the two kinds cannot collide: 0x3FFFFFFF
// is the last registered id and 0x40000000 the first run-time one.
constexpr ULONG kFirstRuntimeId = 0x40000000;
constexpr ULONG kLastRegisteredId = 0x3FFFFFFF;
// Lies outside both id ranges, so the generator can carry it as a mark that the table has not been
// filled by Initialize or has been emptied by Terminate.
constexpr ULONG kGeneratorIdle = 0xFFFFFFFF;

struct RegisteredName {
    ULONG id;
    const wchar_t* name;
};

// The names every module knows by number.
constexpr RegisteredName kRegistered[] = {
    {1027, L"Force Overlay Key"},
    {1028, L"Project Frame Rate"},
    {1029, L"Project Quarter Resolution HAL setup"},
    {1030, L"Project Quarter Resolution User Selection"},
    {1031, L"Media Conversion Mode"},
    {1032, L"Project Compression Ratio"},
    {1033, L"Project Compression Type"},
    {1034, L"Project Field Dominance"},
    {1035, L"Project Video Configuration"},
    {1036, L"Project Frame User Size (X)"},
    {1037, L"Project Frame User Size (Y)"},
    {1038, L"Project Frame World Size (X)"},
    {1039, L"Project Frame World Size (Y)"},
    {1040, L"Project W2U Factor (X)"},
    {1041, L"Project W2U Factor (Y)"},
    {1042, L"Project W2U Offset (X)"},
    {1043, L"Project W2U Offset (Y)"},
    {1044, L"Project Working W2F Factor (X)"},
    {1045, L"Project Working W2F Factor (Y)"},
    {1046, L"Project Working W2F Offset (X)"},
    {1047, L"Project Working W2F Offset (Y)"},
    {1048, L"Project Hardware Frame Setup"},
    {1049, L"Project Hardware Pixel Format"},
    {1050, L"Image Format (GUID)"},
    {1051, L"Image Format With Alpha (GUID)"},
    {1052, L"Project Hardware AspectRatio Numerator"},
    {1053, L"Project Hardware AspectRatio Denominator"},
    {1054, L"Project Hardware Attributes"},
    {1055, L"Project Force Rendering Processing Option"},
    {1056, L"Project Quality Matching Mode"},
    {1057, L"Project Rendering Type"},
    {1058, L"Project Rendering Mode"},
    {1059, L"KQViewer Fields Display"},
    {1060, L"Project Viewer Processing Option"},
    {1061, L"Project GUID"},
    {1062, L"Application Version"},
    {1063, L"Project Style"},
    {1064, L"Project Rendering Precision"},
    {1065, L"Project Bypass Lower Quality Caches"},
    {1066, L"Project Dithering For Caches"},
    {1073, L"Project Default DVE Quality"},
    {1075, L"Project Default HD Conversion"},
    {1076, L"Project Default SD Conversion"},
    {1077, L"Sequence Maximum SwRt Effects Stack Depth"},
    {2047, L"Sample Rate Conversion Quality"},
    {2048, L"Project Audio Sample Rate"},
    {2049, L"Project Audio Playback Bit Depth"},
    {2050, L"Project Audio Capture Bit Depth"},
    {2051, L"Project Audio Mixer Configuration"},
    {2052, L"Project Audio To Mono Tracks"},
    {5004, L"Apply not rendered overlay"},
    {7186, L"World to World Conversion Mode"},
    {8000, L"Timeline|TLObject|Name"},
    {8003, L"Timeline|TLObject|SourceIn"},
    {8004, L"Timeline|TLObject|SourceOut"},
    {8008, L"Timeline|TLObject|RenderingIn"},
    {8009, L"Timeline|TLObject|RenderingOut"},
    {8010, L"Timeline|TLObject|SourceTimeFormat"},
    {8011, L"Timeline|TLObject|SourceTicksPerSecond"},
    {8019, L"Timeline|TLObject|MaterialIn"},
    {8020, L"Timeline|TLObject|MaterialOut"},
    {8021, L"Timeline|TLObject|PhysicalTimeFormat"},
    {8022, L"Timeline|TLObject|PhysicalTicksPerSecond"},
    {8023, L"Timeline|TLObject|ReferenceTime"},
    {8024, L"Timeline|TLObject|CursorTime"},
    {8600, L"Timeline|TLClip|In"},
    {8601, L"Timeline|TLClip|Out"},
    {8602, L"Timeline|TLClip|ReelName"},
    {8603, L"Timeline|TLClip|Comments"},
    {8616, L"KQClipProp-NumChannels"},
    {8617, L"KQClipProp-ChannelData"},
    {8620, L"Timeline|TLClip|SourceModel|Path"},
    {8621, L"Timeline|TLClip|CreateBy"},
    {8622, L"Timeline|TLClip|LastModifiedBy"},
    {8623, L"KQClipProp-ClipGuid"},
    {8624, L"KQClipProp-ClipParentGuid"},
    {8625, L"KQClipProp-ClipClassGuid"},
    {8626, L"KQClipProp-LinkClip"},
    {8630, L"KQClipProp-SmClsid"},
    {8631, L"Timeline|TLClip|SourceModel|Id"},
    {8633, L"KQClipProp-guidRGBLUT"},
    {8634, L"Timeline|TLClip|SourceModel|SmpteLabel"},
    {8702, L"Timeline|TLAudioClip|ClipChannels"},
    {9100, L"DnD.TimeSpan.Start"},
    {9101, L"DnD.TimeSpan.Stop"},
    {9102, L"DnD.VideoMedia"},
    {9103, L"DnD.AudioMedia"},
    {9104, L"DnD.Keys"},
    {9107, L"DnD.MediaTypes"},
    {45000, L"AAFDnD.StartSeconds"},
    {45001, L"AAFDnD.TLTrack"},
    {45003, L"AAFDnD.CreateMasterMob"},
    {45004, L"AAFDnD.MasterMobPath"},
    {45009, L"AAFDnD.ForceExtSources"},
};
static_assert(std::size(kRegistered) == 94);

// The process-wide name table. It is built on first use, so the module's
// start-up can fill it whatever the order of the module's initialisers, and
// it outlives whoever used it first.
struct NameTable {
    CKQLock lock;
    CKQMap<ULONG, ULONG, tagKQPropertyName, const tagKQPropertyName&, CKQPropertyIdTraits> idsToNames{10};
    CKQMap<CKQROString, const CKQROString&, ULONG, ULONG, CKQPropertyNameTraits> namesToIds{10};
    // The next run-time id to try, which is not necessarily free: GetPropertyID checks it against
    // idsToNames first.
    ULONG generator = kGeneratorIdle;

    NameTable()
    {
        idsToNames.InitHashTable(16, false);
        namesToIds.InitHashTable(16, false);
    }

    // Enters id -> name and name -> id, replacing earlier associations of
    // either. Throws std::bad_alloc when a map cannot grow.
    void Associate(ULONG id, const wchar_t* name, ULONG flag)
    {
        // The caller holds the lock. Old partners are removed first so that the two maps stay
        // inverse to each other: with 1027 tied to "A" and 2000 to "B", tying 1027 to "B" drops
        // "A" from namesToIds and 2000 from idsToNames, then writes the new pair into both.
        tagKQPropertyName old;
        if (idsToNames.Lookup(id, old))
            namesToIds.RemoveKey(old.name);
        ULONG oldId;
        CKQROString key(name);
        if (namesToIds.Lookup(key, oldId))
            idsToNames.RemoveKey(oldId);
        tagKQPropertyName entry;
        entry.name = key;
        entry.flag = flag;
        idsToNames[id] = entry;
        namesToIds[key] = id;
    }
};

NameTable& Table()
{
    static NameTable table;
    return table;
}

// Holds the table's lock for one scope, so early returns and exceptions release it too.
class TableGuard {
public:
    explicit TableGuard(NameTable& t) : m_lock(t.lock) { m_lock.Lock(); }
    ~TableGuard() { m_lock.Unlock(); }
    TableGuard(const TableGuard&) = delete;
    TableGuard& operator=(const TableGuard&) = delete;

private:
    CKQLock& m_lock;
};

bool IsObjectValue(const KQVARIANT& v) { return (v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH) && v.punkVal; }

// Tells whether the stream form can take a value: an object has to offer IPersistStream, while
// plain values and null object pointers pass. The interface is just probed, so its reference is
// given back at once.
bool Persists(const KQVARIANT& v)
{
    if (!IsObjectValue(v))
        return true;
    IPersistStream* persist = nullptr;
    if (FAILED(v.punkVal->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
        return false;
    persist->Release();
    return true;
}

} // namespace

// Polynomial hash over UTF-16 units, so the result does not depend on the width of wchar_t. "AB"
// gives 65 * 131 + 66 = 8581; longer names wrap around in unsigned arithmetic. Null and empty
// names both hash to 0.
UINT CKQPropertyNameTraits::HashKey(const CKQROString& name)
{
    UINT h = 0;
    const wchar_t* text = name;
    if (!text)
        return 0;
    for (char16_t unit : platform::ToUtf16(text))
        h = h * 131 + unit;
    return h;
}

// Case-sensitive. A null name equals another null name but not an empty one, although both have
// the same hash; the check also keeps null out of wcscmp.
bool CKQPropertyNameTraits::Equal(const CKQROString& a, const CKQROString& b)
{
    const wchar_t* x = a;
    const wchar_t* y = b;
    if (!x || !y)
        return x == y;
    return std::wcscmp(x, y) == 0;
}

// ---- the name table ----

HRESULT CKQDictionary::Initialize()
{
    NameTable& t = Table();
    TableGuard guard(t);
    // Calls are not counted: a second Initialize changes nothing and returns S_FALSE, and a single
    // Terminate empties the table for the whole process.
    if (t.generator != kGeneratorIdle)
        return S_FALSE;
    try {
        // Starting from empty maps clears what an earlier failed fill left behind. It also drops
        // names that were associated before the first Initialize.
        t.idsToNames.RemoveAll();
        t.namesToIds.RemoveAll();
        t.idsToNames.InitHashTable(kNameTableBuckets, false);
        t.namesToIds.InitHashTable(kNameTableBuckets, false);
        for (const RegisteredName& r : kRegistered)
            t.Associate(r.id, r.name, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // Set last, so a fill that ran out of memory leaves the generator idle and a later Initialize
    // starts over.
    t.generator = kFirstRuntimeId;
    return S_OK;
}

void CKQDictionary::Terminate()
{
    NameTable& t = Table();
    TableGuard guard(t);
    t.idsToNames.RemoveAll();
    t.namesToIds.RemoveAll();
    t.generator = kGeneratorIdle;
}

HRESULT CKQDictionary::AssociateRegisteredPropertyName(ULONG id, const wchar_t* name)
{
    // Ids 0 and 1 are reserved in property sets for the name dictionary and the code page, and ids
    // above the limit belong to the run-time range.
    if (id < 2 || id > kLastRegisteredId)
        return STG_E_INVALIDPARAMETER;
    if (!name)
        return E_POINTER;
    NameTable& t = Table();
    TableGuard guard(t);
    try {
        // A name that already had a run-time id moves to the registered one. Just the table
        // changes: dictionaries keep their entries under the old id, which then has no name.
        t.Associate(id, name, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Looks a name up without giving it a number, so asking for or removing an unknown property does
// not make the table grow.
ULONG CKQDictionary::QueryPropertyID(const wchar_t* name)
{
    if (!name)
        return KQ_NO_PROPERTY_ID;
    NameTable& t = Table();
    TableGuard guard(t);
    ULONG id;
    return t.namesToIds.Lookup(CKQROString(name), id) ? id : KQ_NO_PROPERTY_ID;
}

// Finds the id of a name or gives it a new run-time id. Lookup and assignment happen under one
// lock, so two threads asking for the same new name get the same id. The result is
// KQ_NO_PROPERTY_ID for a null name, and for a new name when the table is idle, memory runs out or
// the range is full.
ULONG CKQDictionary::GetPropertyID(const wchar_t* name)
{
    if (!name)
        return KQ_NO_PROPERTY_ID;
    NameTable& t = Table();
    TableGuard guard(t);
    ULONG id;
    if (t.namesToIds.Lookup(CKQROString(name), id))
        return id;
    if (t.generator == kGeneratorIdle)
        return KQ_NO_PROPERTY_ID;
    // The first run-time id without a name, going round the range once.
    constexpr ULONG kLastRuntimeId = 0x7FFFFFFF;
    // After 0x7FFFFFFF is handed out the generator holds 0x80000000, which fails this test, so the
    // next search begins again at 0x40000000. Property set ids with the top bit set are reserved,
    // which is why the range ends there.
    ULONG first = t.generator >= kFirstRuntimeId && t.generator <= kLastRuntimeId ? t.generator : kFirstRuntimeId;
    ULONG candidate = first;
    for (;;) {
        if (!t.idsToNames.IsKeyPresent(candidate)) {
            try {
                // Flag 1 marks the id as a run-time one; WriteProperty and EraseProperties choose
                // between name and number by it.
                t.Associate(candidate, name, 1);
            } catch (const std::bad_alloc&) {
                return KQ_NO_PROPERTY_ID;
            }
            t.generator = candidate + 1;
            return candidate;
        }
        candidate = candidate == kLastRuntimeId ? kFirstRuntimeId : candidate + 1;
        if (candidate == first)
            return KQ_NO_PROPERTY_ID;
    }
}

// Returns a copy, so the caller can use it after the lock is released. An unknown id gives an
// empty name with flag 0, and callers test the text to tell the two cases apart.
tagKQPropertyName CKQDictionary::GetPropertyName(ULONG id)
{
    NameTable& t = Table();
    TableGuard guard(t);
    tagKQPropertyName name;
    if (!t.idsToNames.Lookup(id, name)) {
        name.name = CKQROString();
        name.flag = 0;
    }
    return name;
}

// ---- one dictionary ----

CKQDictionary::CKQDictionary() : m_entries(10) { m_entries.InitHashTable(kEntryBuckets, false); }

CKQDictionary::CKQDictionary(const CKQDictionary& other) : m_entries(10)
{
    m_entries.InitHashTable(kEntryBuckets, false);
    *this = other;
}

CKQDictionary& CKQDictionary::operator=(const CKQDictionary& other)
{
    if (this != &other) {
        try {
            m_entries = other.m_entries;
        } catch (const std::bad_alloc&) {
            // Running out of memory leaves the target empty, not half copied, and the exception
            // does not leave the operator.
            m_entries.RemoveAll();
        }
        m_dirty = other.m_dirty;
    }
    return *this;
}

CKQDictionary::~CKQDictionary() = default;

HRESULT CKQDictionary::RemoveAll()
{
    m_entries.RemoveAll();
    m_dirty = true;
    return S_OK;
}

HRESULT CKQDictionary::SetProperty(ULONG id, const CKQVariant& value)
{
    // Empty and null values are never held as entries; a missing property is expressed by the
    // absence of its id.
    if (value.GetType() == VT_EMPTY || value.GetType() == VT_NULL)
        return E_INVALIDARG;
    // Also catches the overload by name when GetPropertyID could not supply an id.
    if (id == KQ_NO_PROPERTY_ID)
        return E_INVALIDARG;
    try {
        m_entries[id] = value;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CKQDictionary::SetProperty(const wchar_t* name, const CKQVariant& value)
{
    if (!name)
        return E_POINTER;
    return SetProperty(GetPropertyID(name), value);
}

HRESULT CKQDictionary::GetProperty(ULONG id, CKQVariant& value) const
{
    CKQVariant held;
    if (!m_entries.Lookup(id, held)) {
        value.Empty();
        return S_FALSE;
    }
    value = held;
    return S_OK;
}

HRESULT CKQDictionary::GetProperty(const wchar_t* name, CKQVariant& value) const
{
    // Uses the lookup that does not assign: a name without an id cannot have an entry here.
    ULONG id = QueryPropertyID(name);
    if (id == KQ_NO_PROPERTY_ID) {
        value.Empty();
        return S_FALSE;
    }
    return GetProperty(id, value);
}

// Reads through to the property set on a miss and keeps the loaded value as an entry, so the next
// call is answered from memory. An id already held never touches the storage, which may then be
// null. If the set lacks the property too, the result is S_FALSE and value stays as the caller
// passed it.
HRESULT CKQDictionary::GetProperty(ULONG id, CKQVariant& value, IPropertyStorage* storage)
{
    if (m_entries.IsKeyPresent(id))
        return GetProperty(id, value);
    if (!storage)
        return E_POINTER;
    HRESULT hr = LoadProperty(id, storage);
    if (hr != S_OK)
        return hr;
    return GetProperty(id, value);
}

HRESULT CKQDictionary::GetProperty(const wchar_t* name, CKQVariant& value, IPropertyStorage* storage)
{
    if (!name)
        return E_POINTER;
    // Here an unknown name does get an id, because a value found in the set needs one to be
    // entered under.
    return GetProperty(GetPropertyID(name), value, storage);
}

HRESULT CKQDictionary::RemoveProperty(ULONG id) { return m_entries.RemoveKey(id) ? S_OK : S_FALSE; }

HRESULT CKQDictionary::RemoveProperty(const wchar_t* name)
{
    ULONG id = QueryPropertyID(name);
    return id == KQ_NO_PROPERTY_ID ? S_FALSE : RemoveProperty(id);
}

HRESULT CKQDictionary::QueryProperty(ULONG id) const { return m_entries.IsKeyPresent(id) ? S_OK : S_FALSE; }

HRESULT CKQDictionary::QueryProperty(const wchar_t* name) const
{
    ULONG id = QueryPropertyID(name);
    return id == KQ_NO_PROPERTY_ID ? S_FALSE : QueryProperty(id);
}

KQPOSITION CKQDictionary::GetStartPosition() const { return m_entries.GetStartPosition(); }

// Advances the position as it reads; a null position means the walk is over and gives
// KQ_NO_PROPERTY_ID.
ULONG CKQDictionary::GetNextId(KQPOSITION& position) const
{
    if (!position)
        return KQ_NO_PROPERTY_ID;
    return m_entries.GetNextKey(position);
}

CKQROString CKQDictionary::GetNextName(KQPOSITION& position) const
{
    ULONG id = GetNextId(position);
    return GetPropertyName(id).name;
}

HRESULT CKQDictionary::GetNextAssociation(KQPOSITION& position, ULONG& id, CKQVariant& value) const
{
    if (!position)
        return E_POINTER;
    m_entries.GetNextAssoc(position, id, value);
    return S_OK;
}

HRESULT CKQDictionary::GetNextAssociation(KQPOSITION& position, CKQROString& name, CKQVariant& value) const
{
    ULONG id = 0;
    HRESULT hr = GetNextAssociation(position, id, value);
    // An id that has no name in the table still counts as success and yields an empty name.
    if (SUCCEEDED(hr))
        name = GetPropertyName(id).name;
    return hr;
}

HRESULT CKQDictionary::IsDirty() const { return m_dirty ? S_OK : S_FALSE; }

// ---- property sets ----

HRESULT CKQDictionary::WriteProperty(ULONG id, const CKQVariant& value, IPropertyStorage* storage)
{
    // This copy has to live until the write is done, because the specs below point into its text.
    tagKQPropertyName name = GetPropertyName(id);
    const wchar_t* text = name.name;
    bool named = text && *text;
    PROPSPEC spec{};
    if (named && name.flag == 1) {
        // Run-time ids differ from session to session: such a property is
        // stored under its name.
        spec.ulKind = PRSPEC_LPWSTR;
        spec.lpwstr = const_cast<LPOLESTR>(text);
    } else {
        // A registered property is stored by number, so a copy stored under its name is deleted
        // first; otherwise the set could hold the property twice. Usually there is none, so the
        // result of the deletion is not looked at.
        if (named) {
            PROPSPEC byName{};
            byName.ulKind = PRSPEC_LPWSTR;
            byName.lpwstr = const_cast<LPOLESTR>(text);
            storage->DeleteMultiple(1, &byName);
        }
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = id;
    }
    PROPVARIANT pv;
    PropVariantInit(&pv);
    HRESULT hr = value.GetPropVariant(&pv);
    if (SUCCEEDED(hr))
        hr = storage->WriteMultiple(1, &spec, &pv, PID_FIRST_USABLE);
    // PropVariantInit above makes this valid even when the conversion failed and filled nothing
    // in.
    PropVariantClear(&pv);
    return hr;
}

// Reads one property from a set and enters it here. The name, if there is one, decides the id: a
// property stored by name has a number in the set that need not be the id the name has in this
// session. Without a name the stored number itself is used.
HRESULT CKQDictionary::ReadProperty(const wchar_t* name, const PROPSPEC& spec, IPropertyStorage* storage)
{
    PROPVARIANT pv;
    PropVariantInit(&pv);
    HRESULT hr = storage->ReadMultiple(1, &spec, &pv);
    // ReadMultiple reports a property the set does not have as S_FALSE, and an empty value is
    // treated the same way, since SetProperty would refuse it.
    if (hr != S_OK || pv.vt == VT_EMPTY || pv.vt == VT_NULL) {
        PropVariantClear(&pv);
        return FAILED(hr) ? hr : S_FALSE;
    }
    CKQVariant value(&pv);
    PropVariantClear(&pv);
    ULONG id = name && *name ? GetPropertyID(name) : (spec.ulKind == PRSPEC_PROPID ? spec.propid : KQ_NO_PROPERTY_ID);
    return SetProperty(id, value);
}

// Tries the number first and then the name, the two forms WriteProperty can leave behind. When
// there is a name, a failed first read is not final and the second read decides the result.
// S_FALSE means the property was not found.
HRESULT CKQDictionary::LoadProperty(ULONG id, IPropertyStorage* storage)
{
    if (!storage)
        return E_POINTER;
    PROPSPEC spec{};
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    tagKQPropertyName name = GetPropertyName(id);
    const wchar_t* text = name.name;
    HRESULT hr = ReadProperty(text, spec, storage);
    if (hr == S_OK)
        return S_OK;
    if (!text || !*text)
        return S_FALSE;
    spec.ulKind = PRSPEC_LPWSTR;
    spec.lpwstr = const_cast<LPOLESTR>(text);
    return ReadProperty(text, spec, storage);
}

HRESULT CKQDictionary::LoadProperty(const wchar_t* name, IPropertyStorage* storage)
{
    if (!name)
        return E_POINTER;
    return LoadProperty(GetPropertyID(name), storage);
}

HRESULT CKQDictionary::SaveProperty(ULONG id, IPropertyStorage* storage)
{
    if (!storage)
        return E_POINTER;
    CKQVariant value;
    // A property that is not held returns S_FALSE and leaves the set alone; a stored copy is not
    // deleted.
    if (!m_entries.Lookup(id, value))
        return S_FALSE;
    HRESULT hr = WriteProperty(id, value, storage);
    if (SUCCEEDED(hr))
        storage->Commit(STGC_DEFAULT);
    return hr;
}

HRESULT CKQDictionary::SaveProperty(const wchar_t* name, IPropertyStorage* storage)
{
    if (!name || !storage)
        return E_POINTER;
    ULONG id = QueryPropertyID(name);
    return id == KQ_NO_PROPERTY_ID ? S_FALSE : SaveProperty(id, storage);
}

HRESULT CKQDictionary::Save(IPropertyStorage* storage, BOOL clearDirty)
{
    if (!storage)
        return E_POINTER;
    HRESULT result = S_OK;
    // A failed entry does not stop the walk, so the remaining ones are still written, but the
    // commit below is then skipped. Properties that the set has and this dictionary lacks are left
    // there; EraseProperties is the way to delete them.
    for (KQPOSITION pos = m_entries.GetStartPosition(); pos;) {
        ULONG id = 0;
        CKQVariant value;
        m_entries.GetNextAssoc(pos, id, value);
        if (FAILED(WriteProperty(id, value, storage)))
            result = E_FAIL;
    }
    if (FAILED(result))
        return E_FAIL;
    if (FAILED(storage->Commit(STGC_DEFAULT)))
        return E_FAIL;
    if (clearDirty)
        m_dirty = false;
    return S_OK;
}

// Merges the set into this dictionary: loaded values replace entries with the same id, and other
// entries stay. A failure part of the way through keeps what was read up to then.
HRESULT CKQDictionary::Load(IPropertyStorage* storage)
{
    if (!storage)
        return E_POINTER;
    IEnumSTATPROPSTG* properties = nullptr;
    HRESULT hr = storage->Enum(&properties);
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    struct Listed {
        std::wstring name;
        PROPID id;
    };
    // The whole listing is gathered first, so the enumerator is released before the first property
    // is read.
    std::vector<Listed> listed;
    properties->Reset();
    STATPROPSTG stat;
    while (properties->Next(1, &stat, nullptr) == S_OK) {
        try {
            listed.push_back({stat.lpwstrName ? stat.lpwstrName : L"", stat.propid});
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
        // The enumerator allocates the name and the caller frees it, so this also runs when the
        // push failed; a null name is fine.
        CoTaskMemFree(stat.lpwstrName);
        if (FAILED(hr))
            break;
    }
    properties->Release();
    if (SUCCEEDED(hr)) {
        for (const Listed& item : listed) {
            PROPSPEC spec{};
            spec.ulKind = PRSPEC_PROPID;
            spec.propid = item.id;
            hr = ReadProperty(item.name.c_str(), spec, storage);
            if (FAILED(hr))
                break;
        }
    }
    if (FAILED(hr))
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    m_dirty = false;
    return S_OK;
}

// ---- stream form ----

HRESULT CKQDictionary::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper h(stream);
    HRESULT hr = h.ChunkWriteOpen(KQ_DICTIONARY_CHUNK, KQ_DICTIONARY_VERSION);
    if (FAILED(hr))
        return E_FAIL;
    ULONG countAt = 0;
    hr = h.GetPos(&countAt);
    if (SUCCEEDED(hr))
        hr = h.PutUInt32(0);
    // How many entries get written is known only after the walk, since some are skipped. A zero
    // therefore holds the place of the count and is overwritten afterwards.
    ULONG written = 0;
    for (KQPOSITION pos = m_entries.GetStartPosition(); pos && SUCCEEDED(hr);) {
        ULONG id = 0;
        CKQVariant value;
        m_entries.GetNextAssoc(pos, id, value);
        // Skipped before anything is written for the entry, so no name is left in the stream
        // without its value.
        if (!Persists(value.Get()))
            continue;
        tagKQPropertyName name = GetPropertyName(id);
        const wchar_t* text = name.name;
        // The stream form has no ids in it, so an entry without a name could not be found again on
        // loading.
        if (!text || !*text)
            continue;
        hr = h.PutKQROString(name.name);
        if (SUCCEEDED(hr))
            hr = KQSaveKQVariant(h, value.Get(), 0);
        if (SUCCEEDED(hr))
            ++written;
    }
    if (SUCCEEDED(hr)) {
        // The number of entries actually written goes back into the count.
        ULONG end = 0;
        // The end position is remembered so that, once the count is patched, the stream stands
        // behind the last entry again before the chunk is closed.
        hr = h.GetPos(&end);
        LARGE_INTEGER at{};
        at.QuadPart = countAt;
        if (SUCCEEDED(hr))
            hr = h.Seek(at, STREAM_SEEK_SET, nullptr);
        if (SUCCEEDED(hr))
            hr = h.PutUInt32(written);
        at.QuadPart = end;
        if (SUCCEEDED(hr))
            hr = h.Seek(at, STREAM_SEEK_SET, nullptr);
    }
    if (SUCCEEDED(hr) && clearDirty)
        m_dirty = false;
    HRESULT closed = h.ChunkWriteClose();
    return FAILED(hr) || FAILED(closed) ? E_FAIL : S_OK;
}

HRESULT CKQDictionary::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper h(stream);
    ULONG version = 0;
    HRESULT hr = h.ChunkReadOpen(KQ_DICTIONARY_CHUNK, &version);
    if (FAILED(hr))
        return E_FAIL;
    ULONG count = 0;
    // The count is checked against the bytes left before the loop trusts it: 5 entries need at
    // least 30 bytes. The product is taken in 64 bits, because 6 * 0x40000000 would wrap to
    // 0x80000000 in 32 bits and could pass with too small a value.
    hr = h.GetUInt32(&count);
    // Each entry takes at least a name count and a type word.
    if (hr == S_OK && 6ull * count > h.BytesLeft())
        hr = E_FAIL;
    for (ULONG i = 0; i < count && hr == S_OK; ++i) {
        CKQROString name;
        BSTR oldName = nullptr;
        // Chunks up to that version hold their names as BSTRs, later ones in the CKQROString form.
        if (version > KQ_DICTIONARY_VERSION_BSTR_NAMES) {
            hr = h.GetKQROString(name);
        } else {
            hr = h.GetBSTR(&oldName);
            if (hr == S_OK)
                name = oldName;
            SysFreeString(oldName);
        }
        KQVARIANT loaded;
        if (hr == S_OK)
            hr = KQLoadKQVariant(h, loaded, 0);
        if (FAILED(hr))
            break;
        CKQVariant value;
        value.Attach(loaded);
        const wchar_t* text = name;
        // The value has already been read at this point, which is what puts the stream at the next
        // entry; skipping any earlier would make the value be read as a name.
        if (!text || !*text)
            continue;
        hr = SetProperty(text, value);
        if (hr == E_INVALIDARG)
            hr = S_OK; // an empty value stored by an older writer is skipped
    }
    h.ChunkReadClose();
    // S_FALSE counts as a failure here too, so a short read is not taken for a complete load.
    // Entries read before it stay in the dictionary.
    if (FAILED(hr) || hr != S_OK)
        return hr == E_OUTOFMEMORY ? hr : E_FAIL;
    m_dirty = false;
    return S_OK;
}

HRESULT CKQDictionary::GetSizeMax(ULARGE_INTEGER* size) const
{
    if (!size)
        return E_POINTER;
    // Cleared first, so a call that fails later leaves a size of zero.
    size->QuadPart = 0;
    ULONGLONG total = 16;
    for (KQPOSITION pos = m_entries.GetStartPosition(); pos;) {
        ULONG id = 0;
        CKQVariant value;
        m_entries.GetNextAssoc(pos, id, value);
        tagKQPropertyName name = GetPropertyName(id);
        const wchar_t* text = name.name;
        // Matches Save, which leaves out entries without a name. Save's test for persistable
        // objects is not made here.
        if (!text || !*text)
            continue;
        ULARGE_INTEGER entry{};
        HRESULT hr = KQGetSizeOfKQVariant(&entry, value.Get(), 0);
        if (FAILED(hr))
            return hr;
        ULONGLONG part = entry.QuadPart + CKQStreamHelper::GetSizeOfKQROString(name.name);
        // The first test catches a wrapped sum, which is smaller than either part; the second
        // makes sure that adding to the total cannot wrap.
        if (part < entry.QuadPart || part > std::numeric_limits<ULONGLONG>::max() - total)
            return E_UNEXPECTED;
        total += part;
    }
    size->QuadPart = total;
    return S_OK;
}

// Removes from this dictionary the ids that the other one also holds, then deletes those
// properties from the stored set. The values are not compared. The entries are gone from memory
// even if opening or changing the set fails afterwards; S_FALSE means the two had no id in common.
HRESULT CKQDictionary::EraseProperties(IStorage* storage, REFFMTID fmtid, CKQDictionary* other)
{
    if (!storage || !other)
        return E_POINTER;
    std::vector<PROPSPEC> specs;
    std::vector<CKQROString> names; // keeps the name texts alive
    for (KQPOSITION pos = other->m_entries.GetStartPosition(); pos;) {
        ULONG id = other->m_entries.GetNextKey(pos);
        if (!m_entries.RemoveKey(id))
            continue;
        tagKQPropertyName name = GetPropertyName(id);
        const wchar_t* text = name.name;
        bool named = text && *text;
        if (named) {
            names.push_back(name.name);
            PROPSPEC spec{};
            spec.ulKind = PRSPEC_LPWSTR;
            specs.push_back(spec);
        }
        // A registered property may be stored under either form, so it is listed by name and by
        // number; a run-time one is listed by name alone. One of each gives three specs and two
        // names.
        if (!named || name.flag == 0) {
            PROPSPEC spec{};
            spec.ulKind = PRSPEC_PROPID;
            spec.propid = id;
            specs.push_back(spec);
        }
    }
    if (specs.empty())
        return S_FALSE;
    // The text pointers are filled in only now, when names no longer grows, since growth could
    // move its strings. Name specs and names were added in the same order, so one running index
    // pairs them.
    std::size_t next = 0;
    for (PROPSPEC& spec : specs)
        if (spec.ulKind == PRSPEC_LPWSTR)
            spec.lpwstr = const_cast<LPOLESTR>(static_cast<const wchar_t*>(names[next++]));
    IPropertyStorage* set = nullptr;
    HRESULT hr = KQGetPropertyStorageForWrite(storage, fmtid, &set);
    if (FAILED(hr))
        return hr;
    hr = set->DeleteMultiple(static_cast<ULONG>(specs.size()), specs.data());
    if (SUCCEEDED(hr))
        set->Commit(STGC_DEFAULT);
    set->Release();
    return hr;
}

// ---- property sets of storages ----

HRESULT KQLoadPropertySet(IStorage* storage, REFFMTID fmtid, CKQDictionary& dictionary)
{
    if (!storage)
        return E_POINTER;
    IPropertyStorage* set = nullptr;
    HRESULT hr = KQGetPropertyStorageForRead(storage, fmtid, &set);
    if (FAILED(hr))
        return hr;
    hr = dictionary.Load(set);
    set->Release();
    return hr;
}

HRESULT KQSavePropertySet(IStorage* storage, REFFMTID fmtid, CKQDictionary& dictionary)
{
    if (!storage)
        return E_POINTER;
    IPropertyStorage* set = nullptr;
    HRESULT hr = KQGetPropertyStorageForWrite(storage, fmtid, &set);
    if (FAILED(hr))
        return hr;
    // TRUE resets the dirty mark, which happens only once the set has been written and committed.
    hr = dictionary.Save(set, TRUE);
    set->Release();
    return hr;
}
