/*
 * Keeps parameter definitions by GUID and stores them on streams, in full the first time and by
 * reference afterwards where they are shared. A record is a flags word followed by either a
 * reference or a class and the definition's own data. The numbering of GUIDs lives in a context,
 * picked by stream address or else the default one, and lasts while its use count is above zero.
 * Saving or loading a record opens a use and closes it, so a begin and end around several records
 * lets them share one numbering. One lock guards the definitions, another the contexts.
 */
#include "dictionary/param_dict.h"

#include "class_table.h"

#include <platform/inproc.h>

#include <cstring>
#include <new>

namespace dovrik {

namespace {

constexpr USHORT kShareable = 0x1;
constexpr USHORT kReference = 0x2;
constexpr USHORT kClassIndex = 0x4;
constexpr USHORT kRestart = 0xFFFF;
// Numbers run from 0 to 0xFFFD, so none can equal the restart marker.
constexpr std::size_t kMostNumbered = 0xFFFE;

// The module's own definition classes are {10A02540-iiii-11D1-B6F4-00AA003B3EA6}.
constexpr GUID kBuiltInPattern = {0x10A02540, 0x0000, 0x11D1, {0xB6, 0xF4, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6}};
constexpr USHORT kChosenByType = 2;

// The class index of one of the module's classes, else 0.
USHORT BuiltInIndex(REFCLSID clsid)
{
    if (clsid.Data1 != kBuiltInPattern.Data1 || clsid.Data3 != kBuiltInPattern.Data3 ||
        std::memcmp(clsid.Data4, kBuiltInPattern.Data4, sizeof clsid.Data4) != 0)
        return 0;
    // Data2 carries the index: 0005 gives 5, while 000D is 13 and gives 0. Index 2 passes here
    // although MakeBuiltIn has no class for it, so callers resolve or refuse it first.
    return clsid.Data2 >= 1 && clsid.Data2 <= 12 ? clsid.Data2 : 0;
}

// The bounded class of a value type, for class index 2.
USHORT IndexForType(VARTYPE vt)
{
    switch (vt) {
    case VT_I2: return 7;
    case VT_I4: return 5;
    case VT_R4: return 4;
    case VT_R8: return 3;
    case VT_BOOL: return 12;
    case VT_I1: return 9;
    case VT_UI1: return 10;
    case VT_UI2: return 8;
    case VT_UI4: return 6;
    // Strings land here too; the string class, 11, is reached only through its own class id.
    default: return 1;
    }
}

// A definition of a built-in class, from its description or empty (null).
IKQParamDef* MakeBuiltIn(USHORT index, const QKQDefinition* d)
{
    // The tag is a null pointer used only for its type. A failed allocation gives null, the same
    // result as an index without a class.
    auto make = [d](auto* tag) -> IKQParamDef* {
        using Class = std::remove_pointer_t<decltype(tag)>;
        return d ? new (std::nothrow) Class(d) : new (std::nothrow) Class();
    };
    switch (index) {
    case 1: return make(static_cast<CKQParamDef*>(nullptr));
    case 3: return make(static_cast<CKQParamDefBoundedDouble*>(nullptr));
    case 4: return make(static_cast<CKQParamDefBoundedFloat*>(nullptr));
    case 5: return make(static_cast<CKQParamDefBoundedLong*>(nullptr));
    case 6: return make(static_cast<CKQParamDefBoundedULong*>(nullptr));
    case 7: return make(static_cast<CKQParamDefBoundedShort*>(nullptr));
    case 8: return make(static_cast<CKQParamDefBoundedUShort*>(nullptr));
    case 9: return make(static_cast<CKQParamDefBoundedChar*>(nullptr));
    case 10: return make(static_cast<CKQParamDefBoundedUChar*>(nullptr));
    case 11: return make(static_cast<CKQParamDefString*>(nullptr));
    case 12: return make(static_cast<CKQParamDefBoundedBool*>(nullptr));
    default: return nullptr;
    }
}

HRESULT WriteBytes(IStream* stream, const BYTE* bytes, ULONG count)
{
    ULONG written = 0;
    const HRESULT hr = stream->Write(bytes, count, &written);
    if (FAILED(hr))
        return hr;
    // A stream may report success for a short write, so the count is checked as well.
    return written == count ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT ReadBytes(IStream* stream, BYTE* bytes, ULONG count)
{
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, count, &read);
    if (FAILED(hr))
        return hr;
    // Reading past the end can still return a success code; the count is what shows a truncated
    // record.
    return read == count ? S_OK : STG_E_READFAULT;
}

HRESULT WriteUInt16(IStream* stream, USHORT value)
{
    // Low byte first whatever the machine's own order: 0x1234 goes out as 34 12.
    const BYTE bytes[2] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8)};
    return WriteBytes(stream, bytes, 2);
}

HRESULT ReadUInt16(IStream* stream, USHORT* value)
{
    BYTE bytes[2];
    const HRESULT hr = ReadBytes(stream, bytes, 2);
    if (SUCCEEDED(hr))
        *value = static_cast<USHORT>(bytes[0] | bytes[1] << 8);
    return hr;
}

// A GUID as its fields: 32-bit, two 16-bit, eight bytes, little-endian.
HRESULT WriteGuid(IStream* stream, const GUID& id)
{
    BYTE bytes[16] = {static_cast<BYTE>(id.Data1),       static_cast<BYTE>(id.Data1 >> 8),
                      static_cast<BYTE>(id.Data1 >> 16), static_cast<BYTE>(id.Data1 >> 24),
                      static_cast<BYTE>(id.Data2),       static_cast<BYTE>(id.Data2 >> 8),
                      static_cast<BYTE>(id.Data3),       static_cast<BYTE>(id.Data3 >> 8)};
    std::memcpy(bytes + 8, id.Data4, 8);
    return WriteBytes(stream, bytes, 16);
}

HRESULT ReadGuid(IStream* stream, GUID* id)
{
    BYTE bytes[16];
    const HRESULT hr = ReadBytes(stream, bytes, 16);
    if (FAILED(hr))
        return hr;
    // The top byte is widened before the shift, because 0x80 or more shifted by 24 does not fit a
    // signed int.
    id->Data1 = static_cast<ULONG>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<ULONG>(bytes[3]) << 24);
    id->Data2 = static_cast<USHORT>(bytes[4] | bytes[5] << 8);
    id->Data3 = static_cast<USHORT>(bytes[6] | bytes[7] << 8);
    std::memcpy(id->Data4, bytes + 8, 8);
    return S_OK;
}

// The first time a GUID goes through a context it is numbered and written
// whole; after that its number alone stands for it.
HRESULT WriteReference(IStream* stream, KQParamDictContext& context, const GUID& id)
{
    // In a new context the first GUID takes 18 bytes, number 0 and the GUID; a second one takes
    // number 1 and its GUID; the first one again takes only the two bytes of its number.
    auto& table = *context.saveTable;
    if (const auto it = table.find(id); it != table.end())
        return WriteUInt16(stream, it->second);
    // When the numbers run out, the marker tells the reader to empty its table too. Both sides
    // then count from 0, and a GUID seen earlier is written whole once more.
    if (table.size() >= kMostNumbered) {
        if (HRESULT hr = WriteUInt16(stream, kRestart); FAILED(hr))
            return hr;
        table.clear();
    }
    const auto index = static_cast<USHORT>(table.size());
    if (HRESULT hr = WriteUInt16(stream, index); FAILED(hr))
        return hr;
    if (HRESULT hr = WriteGuid(stream, id); FAILED(hr))
        return hr;
    // Entered only after both writes succeeded, so a failed write leaves the GUID unnumbered.
    table.emplace(id, index);
    return S_OK;
}

// A new number must be the next one: anything else is not a stream this
// dictionary wrote.
HRESULT ReadReference(IStream* stream, KQParamDictContext& context, GUID* id)
{
    auto& table = *context.loadTable;
    USHORT index = 0;
    if (HRESULT hr = ReadUInt16(stream, &index); FAILED(hr))
        return hr;
    if (index == kRestart) {
        table.clear();
        if (HRESULT hr = ReadUInt16(stream, &index); FAILED(hr))
            return hr;
        // A real number must follow the marker, and it has to be 0 because the table is now empty.
        if (index == kRestart)
            return STG_E_INVALIDHEADER;
    }
    if (const auto it = table.find(index); it != table.end()) {
        *id = it->second;
        return S_OK;
    }
    // With three GUIDs known, 0 to 2 were found above and only 3 may introduce a new one; 4 would
    // leave a gap.
    if (index != table.size())
        return STG_E_INVALIDHEADER;
    if (HRESULT hr = ReadGuid(stream, id); FAILED(hr))
        return hr;
    table.emplace(index, *id);
    return S_OK;
}

HRESULT Tell(IStream* stream, ULARGE_INTEGER* position)
{
    LARGE_INTEGER none{};
    // A move of zero bytes leaves the stream where it is and reports the position.
    return stream->Seek(none, STREAM_SEEK_CUR, position);
}

void SeekTo(IStream* stream, ULARGE_INTEGER position)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(position.QuadPart);
    stream->Seek(to, STREAM_SEEK_SET, nullptr);
}

} // namespace

CKQParamDict::~CKQParamDict()
{
    for (auto& entry : m_definitions)
        entry.second->Release();
}

// IUnknown is not answered here but by CComAggObject, which keeps the object's identity with the
// wrapper. The caller must pass a non-null ppv.
HRESULT CKQParamDict::QueryFace(REFIID riid, void** ppv)
{
    if (riid == IID_IKQParamDict)
        *ppv = static_cast<IKQParamDict*>(this);
    else if (riid == IID_IKQParamDictEx)
        *ppv = static_cast<IKQParamDictEx*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    static_cast<IKQParamDict*>(this)->AddRef();
    return S_OK;
}

STDMETHODIMP CKQParamDict::Init()
{
    return KQPushParamDict(this);
}

STDMETHODIMP CKQParamDict::Term()
{
    return KQPopParamDict();
}

// The first definition under a GUID stays. A reference is taken only for a new entry, which the
// destructor's single release per entry balances. Callers hold m_lock.
HRESULT CKQParamDict::AddShared(IKQParamDef* definition)
{
    GUID id;
    if (HRESULT hr = definition->GetGUID(&id); FAILED(hr))
        return hr;
    if (m_definitions.emplace(id, definition).second)
        definition->AddRef();
    return S_OK;
}

// The pointer goes in and out: if another definition already has this GUID, the caller's reference
// is released and replaced by one to the stored definition, so the caller must go on with what
// comes back. The GUID argument is ignored in favour of the definition's own. One that is not
// shareable is left alone, with S_OK.
STDMETHODIMP CKQParamDict::ShareParamDef(REFGUID, IKQParamDef** definition)
{
    if (!definition || !*definition)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    if (!(*definition)->IsShareable())
        return S_OK;
    GUID id;
    if (HRESULT hr = (*definition)->GetGUID(&id); FAILED(hr))
        return hr;
    const auto it = m_definitions.find(id);
    if (it == m_definitions.end()) {
        (*definition)->AddRef();
        m_definitions.emplace(id, *definition);
    } else if (it->second != *definition) {
        (*definition)->Release();
        (*definition = it->second)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP CKQParamDict::FindParamDef(REFGUID id, IKQParamDef** out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    const auto it = m_definitions.find(id);
    if (it == m_definitions.end()) {
        *out = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    (*out = it->second)->AddRef();
    return S_OK;
}

STDMETHODIMP CKQParamDict::CreateParamDef(REFCLSID classId, IKQParamDef** out, const QKQDefinition* d)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!d)
        return E_POINTER;
    // Held from the lookup to the insertion, so two threads asking for the same shareable GUID end
    // up with one definition.
    std::lock_guard hold(m_lock);
    if (d->bShareable) {
        // A stored definition wins on its GUID alone; classId and the other fields of d are then
        // not looked at.
        if (const auto it = m_definitions.find(d->guid); it != m_definitions.end()) {
            (*out = it->second)->AddRef();
            return S_OK;
        }
    }
    IKQParamDef* made = nullptr;
    if (USHORT index = BuiltInIndex(classId)) {
        // Class index 2 with VT_I4 becomes 5, the bounded long; other indexes are used as given.
        made = MakeBuiltIn(index == kChosenByType ? IndexForType(d->vt) : index, d);
        if (!made)
            return E_OUTOFMEMORY;
    } else {
        platform::ComPtr<IKQParamDefInit> init;
        HRESULT hr = CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, IID_IKQParamDefInit, init.put_void());
        if (FAILED(hr))
            return hr;
        // The description must be accepted before the definition interface is asked for, so a
        // definition whose Init failed is not handed out.
        if (FAILED(hr = init->Init(d)))
            return hr;
        if (FAILED(hr = init->QueryInterface(IID_IKQParamDef, reinterpret_cast<void**>(&made))))
            return hr;
    }
    // The dictionary takes its own reference; the one in made passes to the caller, or is released
    // if sharing fails.
    if (d->bShareable) {
        if (HRESULT hr = AddShared(made); FAILED(hr)) {
            made->Release();
            return hr;
        }
    }
    *out = made;
    return S_OK;
}

// The first use makes the tables and nested uses share them. Loads and saves are counted apart, so
// one context can serve both. Callers hold m_contextLock.
void CKQParamDict::Begin(KQParamDictContext& context, bool load)
{
    if (load) {
        if (context.loadCount++ == 0)
            context.loadTable = std::make_unique<std::map<USHORT, GUID>>();
    } else if (context.saveCount++ == 0) {
        context.saveTable = std::make_unique<std::map<GUID, USHORT, CKQCompareGUID>>();
        context.written = std::make_unique<std::set<GUID, CKQCompareGUID>>();
    }
}

void CKQParamDict::End(KQParamDictContext& context, bool load)
{
    if (load) {
        // An end without a begin is ignored, so the count cannot go below 0.
        if (context.loadCount > 0 && --context.loadCount == 0)
            context.loadTable.reset();
    } else if (context.saveCount > 0 && --context.saveCount == 0) {
        context.saveTable.reset();
        context.written.reset();
    }
}

STDMETHODIMP CKQParamDict::BeginLoad()
{
    std::lock_guard hold(m_contextLock);
    Begin(m_default, true);
    return S_OK;
}

STDMETHODIMP CKQParamDict::EndLoad()
{
    std::lock_guard hold(m_contextLock);
    End(m_default, true);
    return S_OK;
}

STDMETHODIMP CKQParamDict::BeginSave()
{
    std::lock_guard hold(m_contextLock);
    Begin(m_default, false);
    return S_OK;
}

STDMETHODIMP CKQParamDict::EndSave()
{
    std::lock_guard hold(m_contextLock);
    End(m_default, false);
    return S_OK;
}

HRESULT CKQParamDict::BeginKeyed(ULONG_PTR key, bool load)
{
    if (!key)
        return E_POINTER;
    std::lock_guard hold(m_contextLock);
    // The index operator makes an empty context for a key not seen before.
    Begin(m_keyed[key], load);
    return S_OK;
}

HRESULT CKQParamDict::EndKeyed(ULONG_PTR key, bool load)
{
    if (!key)
        return E_POINTER;
    std::lock_guard hold(m_contextLock);
    const auto it = m_keyed.find(key);
    if (it == m_keyed.end())
        return E_UNEXPECTED;
    End(it->second, load);
    // Dropped once neither loading nor saving uses it, so a later stream at the same address
    // starts with fresh numbering.
    if (it->second.loadCount == 0 && it->second.saveCount == 0)
        m_keyed.erase(it);
    return S_OK;
}

STDMETHODIMP CKQParamDict::BeginLoad(ULONG_PTR key)
{
    return BeginKeyed(key, true);
}

STDMETHODIMP CKQParamDict::EndLoad(ULONG_PTR key)
{
    return EndKeyed(key, true);
}

STDMETHODIMP CKQParamDict::BeginSave(ULONG_PTR key)
{
    return BeginKeyed(key, false);
}

STDMETHODIMP CKQParamDict::EndSave(ULONG_PTR key)
{
    return EndKeyed(key, false);
}

// A stream has its own context only if a keyed begin was given its address as the key. Key 0
// reports the default context, which is unambiguous because BeginKeyed refuses 0. After BeginSave
// the count is 1, and saving a record takes it to 2 and back, so the numbering survives; without
// BeginSave it goes 0, 1, 0 and the next record numbers from 0 again.
KQParamDictContext* CKQParamDict::UseContext(IStream* stream, bool load, ULONG_PTR* key)
{
    std::lock_guard hold(m_contextLock);
    const auto it = m_keyed.find(reinterpret_cast<ULONG_PTR>(stream));
    KQParamDictContext& context = it != m_keyed.end() ? it->second : m_default;
    *key = it != m_keyed.end() ? it->first : 0;
    Begin(context, load);
    // Map nodes do not move, so the pointer holds while other keys are added or erased.
    return &context;
}

void CKQParamDict::EndUse(ULONG_PTR key, bool load)
{
    if (key)
        EndKeyed(key, load);
    else
        load ? EndLoad() : EndSave();
}

STDMETHODIMP CKQParamDict::GetStreamContext(IStream* stream, BOOL forLoad, KQParamDictContext** context)
{
    if (!context)
        return E_POINTER;
    ULONG_PTR key = 0;
    *context = UseContext(stream, forLoad != FALSE, &key);
    // The use opened above is left open for the caller to end: S_FALSE calls for the keyed end
    // with the stream's address, S_OK for the plain one.
    return key ? S_FALSE : S_OK;
}

STDMETHODIMP CKQParamDict::ClearStreamContexts()
{
    std::lock_guard hold(m_contextLock);
    // Goes by no count, and leaves the default context as it is. A keyed end that comes later
    // finds no entry and returns E_UNEXPECTED.
    m_keyed.clear();
    return S_OK;
}

STDMETHODIMP CKQParamDict::SaveParamDef(IStream* stream, IKQParamDef* definition)
{
    if (!stream || !definition)
        return E_POINTER;
    platform::ComPtr<IPersistStream> persist;
    if (FAILED(definition->QueryInterface(IID_IPersistStream, persist.put_void())))
        return E_UNEXPECTED;
    ULONG_PTR key = 0;
    KQParamDictContext& context = *UseContext(stream, false, &key);
    HRESULT hr = S_OK;
    {
        std::lock_guard hold(m_lock);
        GUID id{};
        CLSID clsid{};
        USHORT flags = 0;
        USHORT index = 0;
        // A static definition is stored as a reference without its data, so it can be loaded only
        // where the dictionary already holds that GUID.
        if (definition->IsStatic()) {
            flags = kReference;
            hr = definition->GetGUID(&id);
        } else {
            hr = persist->GetClassID(&clsid);
            index = SUCCEEDED(hr) ? BuiltInIndex(clsid) : 0;
            if (SUCCEEDED(hr) && definition->IsShareable()) {
                hr = definition->GetGUID(&id);
                // The insertion fails from the second save on, which turns the record into flags 3
                // and a reference. The written set is separate from the numbering, so the second
                // save still carries the whole GUID and the third just its number.
                if (SUCCEEDED(hr) && !context.written->insert(id).second)
                    flags = kShareable | kReference;
                else
                    flags = index ? kShareable | kClassIndex : kShareable;
            } else {
                flags = index ? kClassIndex : 0;
            }
        }
        if (SUCCEEDED(hr))
            hr = WriteUInt16(stream, flags);
        if (SUCCEEDED(hr)) {
            if (flags & kReference) {
                hr = WriteReference(stream, context, id);
            } else {
                // A shareable bounded long has flags 5 and then the index, also 5; a shareable
                // definition of a class from elsewhere has flags 1 and then the 16 bytes of its
                // class id.
                hr = flags & kClassIndex ? WriteUInt16(stream, index) : WriteGuid(stream, clsid);
                if (SUCCEEDED(hr))
                    hr = persist->Save(stream, FALSE);
            }
        }
    }
    // Reached on failure too, so the use count stays balanced. The definitions lock has been
    // released by now and is not held together with the context lock.
    EndUse(key, false);
    return hr;
}

// Only the module's own definition classes are made from a stream: a class
// named by stored bytes is never created.
STDMETHODIMP CKQParamDict::LoadParamDef(IStream* stream, IKQParamDef** out)
{
    if (!stream || !out)
        return E_POINTER;
    // The position is taken before a context use is opened, so the early return has nothing to
    // close.
    ULARGE_INTEGER start{};
    if (HRESULT hr = Tell(stream, &start); FAILED(hr))
        return hr;
    ULONG_PTR key = 0;
    KQParamDictContext& context = *UseContext(stream, true, &key);
    IKQParamDef* result = nullptr;
    HRESULT hr = [&]() -> HRESULT {
        USHORT flags = 0;
        if (HRESULT read = ReadUInt16(stream, &flags); FAILED(read))
            return read;
        // An unknown flag may change what follows, so the record is refused rather than misread.
        if (flags & ~(kShareable | kReference | kClassIndex))
            return STG_E_INVALIDHEADER;
        if (flags & kReference) {
            GUID id;
            if (HRESULT read = ReadReference(stream, context, &id); FAILED(read))
                return read;
            // A reference carries no data: the definition must already be in the dictionary, or
            // the load fails with DISP_E_MEMBERNOTFOUND.
            return FindParamDef(id, &result);
        }
        USHORT index = 0;
        if (flags & kClassIndex) {
            if (HRESULT read = ReadUInt16(stream, &index); FAILED(read))
                return read;
        } else {
            CLSID clsid;
            if (HRESULT read = ReadGuid(stream, &clsid); FAILED(read))
                return read;
            index = BuiltInIndex(clsid);
        }
        // Index 0 is a class id that is not the module's own. Index 2 is refused because the
        // record holds no value type to choose a class by.
        if (index == 0 || index == kChosenByType || index > 12)
            return CLASS_E_CLASSNOTAVAILABLE;
        platform::ComPtr<IKQParamDef> loaded(MakeBuiltIn(index, nullptr), false);
        if (!loaded)
            return E_OUTOFMEMORY;
        platform::ComPtr<IPersistStream> persist;
        if (FAILED(loaded->QueryInterface(IID_IPersistStream, persist.put_void())))
            return E_UNEXPECTED;
        // The data is read even if the dictionary turns out to have this GUID, since the GUID is
        // known only afterwards and the stream must end up behind the record.
        if (HRESULT read = persist->Load(stream); FAILED(read))
            return read;
        GUID id;
        if (HRESULT read = loaded->GetGUID(&id); FAILED(read))
            return read;
        std::lock_guard hold(m_lock);
        // A definition already held under this GUID is handed out whatever the flags say, and the
        // loaded copy is dropped.
        if (const auto it = m_definitions.find(id); it != m_definitions.end()) {
            (result = it->second)->AddRef();
            return S_OK;
        }
        if (flags & kShareable) {
            if (HRESULT added = AddShared(loaded.get()); FAILED(added))
                return added;
        }
        result = loaded.detach();
        return S_OK;
    }();
    EndUse(key, true);
    if (FAILED(hr)) {
        // After a failure the stream is put back to the start of the record, and the caller's out
        // pointer is left untouched.
        SeekTo(stream, start);
        return hr;
    }
    *out = result;
    return hr;
}

CComAggObject::CComAggObject() : m_contained(this), m_moduleLocked(ParamDictFactory::LockModule()) {}

CComAggObject::~CComAggObject()
{
    // Unlocks only if the constructor's lock succeeded, which keeps the module's count even.
    if (m_moduleLocked)
        ParamDictFactory::UnlockModule();
}

STDMETHODIMP CComAggObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    // The wrapper's own IUnknown is the one an outer object must hold when aggregating. Other
    // interfaces come from the contained dictionary.
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    return m_contained.QueryFace(riid, ppv);
}

HRESULT CComAggObject::SetOuterUnknown(IUnknown* outer)
{
    // Without an outer object the wrapper itself is the controlling unknown.
    m_contained.SetControlling(outer ? outer : static_cast<IUnknown*>(this));
    return S_OK;
}

} // namespace dovrik
