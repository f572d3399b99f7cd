/*
 * Keeps a table of named VARIANT values under one lock, reports changes to a notifier, and moves
 * persistable values to and from a stream. The setters and the stream loader both go through
 * SetValueInternal, which edits the table and queues notifications under the lock; Send delivers
 * them once it is free. Init fills the table with registered defaults and then fetches the
 * notifier, and Term drops both. Saving writes plain values and objects as two chunks, in the
 * order in which loading reads them. Enumerators walk the live table through NextName, one locked
 * step at a time.
 */
#include "cpm/cpm.h"

#include "class_table.h"

#include <corbel/dictionary.h>
#include <corbel/preference_defaults.h>
#include <corbel/registry_keys.h>
#include <corbel/stream_helper.h>
#include <platform/simple_object.h>

#include <cstring>
#include <new>

namespace dovrik {

namespace {

// Four characters, the first in the most significant byte.
constexpr ULONG kChunkCPM = 0x43504D20;       // 'CPM '
constexpr ULONG kVersion0200 = 0x30323030;    // '0200'
// This is both the version of an outer chunk holding one flat list and the version of the ATOM and
// PUNK chunks inside a 0200 stream.
constexpr ULONG kCpmVersion0100 = 0x30313030; // '0100'
constexpr ULONG kChunkATOM = 0x41544F4D;      // 'ATOM'
constexpr ULONG kChunkPUNK = 0x50554E4B;      // 'PUNK'

// The least bytes one stored entry takes (a name's count and a value's type),
// so that a count larger than what is left can be refused before the loop.
constexpr ULONGLONG kLeastEntryBytes = 4 + 2;

HRESULT SeekTo(KQStreamHelper& helper, ULONG position)
{
    LARGE_INTEGER move{};
    move.QuadPart = position;
    return helper.Seek(move, STREAM_SEEK_SET, nullptr);
}

// Writes `value` at `at` and comes back to where the stream stood.
HRESULT PatchULong(KQStreamHelper& helper, ULONG at, ULONG value)
{
    ULONG end = 0;
    helper.GetPos(&end);
    SeekTo(helper, at);
    helper.PutULong(value);
    SeekTo(helper, end);
    return helper.GetStatus();
}

// One entry read from a stream but not yet stored. It owns its VARIANT, so entries left over after
// a failed read are freed along with the vector that holds them.
struct StagedValue {
    StagedValue() { VariantInit(&value); }
    ~StagedValue() { VariantClear(&value); }
    // Takes the VARIANT over bit by bit and then empties the source. Without that reset both
    // destructors would clear the same string or object, for instance when the vector grows.
    // Assignment is deleted because a plain one would overwrite a value without clearing it.
    StagedValue(StagedValue&& other) noexcept : name(std::move(other.name)), value(other.value)
    {
        VariantInit(&other.value);
    }
    StagedValue(const StagedValue&) = delete;
    StagedValue& operator=(const StagedValue&) = delete;
    StagedValue& operator=(StagedValue&&) = delete;

    std::wstring name;
    VARIANT value;
};

// Reads an entry count and refuses one that the remaining bytes cannot hold. With 60 bytes left
// and at least 6 per entry, 10 passes and 11 fails, so a false count cannot drive a long loop.
HRESULT ReadCount(KQStreamHelper& helper, ULONG* count, ULONGLONG leastPerEntry)
{
    // Success codes other than S_OK also count as failure here and become E_FAIL, because callers
    // test only with FAILED and would otherwise go on with a value that was not fully read.
    if (HRESULT hr = helper.GetULong(count); hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    if (*count > helper.BytesLeft() / leastPerEntry)
        return E_FAIL;
    return S_OK;
}

HRESULT ReadName(KQStreamHelper& helper, std::wstring& name)
{
    CKQROString text;
    HRESULT hr = helper.GetKQROString(text);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    const wchar_t* chars = text;
    name = chars ? chars : L"";
    // A nameless entry could not be looked up in a useful way, so an empty or null name fails the
    // whole read.
    return name.empty() ? E_FAIL : S_OK;
}

HRESULT ReadValue(KQStreamHelper& helper, VARIANT* value)
{
    HRESULT hr = helper.GetVariant(value);
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

// The entries of one value chunk ('ATOM', or 'PUNK' with its size fields).
HRESULT ReadValueChunk(KQStreamHelper& helper, ULONG id, std::vector<StagedValue>& staged)
{
    ULONG version = 0;
    if (HRESULT hr = helper.ChunkReadOpen(id, &version); FAILED(hr))
        return hr;
    if (version != kCpmVersion0100)
        return E_UNEXPECTED;
    const bool objects = id == kChunkPUNK;
    ULONG count = 0;
    // Entries in the object chunk carry a four-byte size between name and value, which raises the
    // least entry from 6 to 10 bytes.
    if (HRESULT hr = ReadCount(helper, &count, kLeastEntryBytes + (objects ? 4 : 0)); FAILED(hr))
        return hr;
    for (ULONG i = 0; i < count; ++i) {
        StagedValue entry;
        if (HRESULT hr = ReadName(helper, entry.name); FAILED(hr))
            return hr;
        if (objects) {
            ULONG size = 0;
            // The size is read only to move past it; the value that follows is read by GetVariant
            // without its help.
            if (HRESULT hr = helper.GetULong(&size); hr != S_OK)
                return FAILED(hr) ? hr : E_FAIL;
        }
        if (HRESULT hr = ReadValue(helper, &entry.value); FAILED(hr))
            return hr;
        staged.push_back(std::move(entry));
    }
    return helper.ChunkReadClose();
}

} // namespace

// The result of the lock is remembered so that the destructor undoes it only if it was obtained.
CPM::CPM() : m_moduleLocked(CpmFactory::LockModule())
{
}

CPM::~CPM()
{
    m_table.Clear();
    if (m_notifier)
        m_notifier->Release();
    if (m_moduleLocked)
        CpmFactory::UnlockModule();
}

STDMETHODIMP CPM::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // IUnknown is answered with the same base pointer every time, since COM clients compare
    // IUnknown pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IKqCurrentProperties)
        *ppv = static_cast<IKqCurrentProperties*>(this);
    else if (riid == IID_IPersist || riid == IID_IPersistStream)
        *ppv = static_cast<IPersistStream*>(this);
    else if (riid == IID_IKQGeneric)
        *ppv = static_cast<IKQGeneric*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CPM::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CPM::Release()
{
    return CpmFactory::ReleaseSingle(this, m_refs);
}

// ---- Values ------------------------------------------------------------------

HRESULT CPM::SetValueInternal(const wchar_t* name, const VARIANT* value, bool persistable, CNotificationList& list)
{
    if (!name || !value)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    // The list takes its own reference on the notifier while the lock is held, so a Term on
    // another thread cannot destroy it before Send has run. A list shared by several calls takes
    // it once.
    if (!list.target && m_notifier) {
        list.target = m_notifier;
        list.target->AddRef();
    }
    try {
        // An empty value means removal. Removing a name that is not in the table fails, and a
        // successful removal is queued as kind 1, which carries no value.
        if (value->vt == VT_EMPTY) {
            if (!m_table.Remove(name))
                return E_FAIL;
            if (m_notifier)
                list.items.emplace_back(1, name);
            return S_OK;
        }
        CPropertyEntry* entry = m_table.Find(name);
        HRESULT result = S_OK;
        if (entry) {
            // A value of another type is refused and leaves the entry as it was, mark included.
            if (entry->value.vt != value->vt)
                return E_FAIL;
            entry->persistable = persistable;
        } else {
            entry = &m_table.Insert(name, persistable);
            result = S_FALSE;
        }
        // Compared before the old value is replaced. Setting the same value again still updates
        // the persistable mark but queues no notification.
        const bool changed = !platform::SameVariant(entry->value, *value);
        VARIANT copy;
        VariantInit(&copy);
        // The copy is made before the old value is cleared, so a failed copy leaves an existing
        // entry with its value, and an entry inserted just above is taken out again.
        if (HRESULT hr = VariantCopy(&copy, value); FAILED(hr)) {
            if (result == S_FALSE)
                m_table.Remove(name);
            return hr;
        }
        VariantClear(&entry->value);
        // A plain assignment hands the copy's contents to the entry, so the local copy must not be
        // cleared afterwards.
        entry->value = copy;
        entry->assigned = true;
        if (changed && m_notifier) {
            CInternalNotification& note = list.items.emplace_back(2, name);
            // The value is already stored at this point, so a failed copy for the notification
            // drops only the notification and the call still succeeds.
            if (HRESULT hr = VariantCopy(&note.value, value); FAILED(hr))
                list.items.pop_back();
        }
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Must run without the lock, because a sink may call back into this object or block for a while.
// Changed values go out with one VARIANT, removals with a count of zero and a null pointer.
void CPM::Send(CNotificationList& list)
{
    if (!list.target)
        return;
    for (CInternalNotification& note : list.items) {
        const ULONG count = note.kind == 2 ? 1 : 0;
        list.target->Notify(note.name.c_str(), count, count ? &note.value : nullptr, nullptr);
    }
}

HRESULT CPM::Set(const wchar_t* name, const VARIANT* value, bool persistable)
{
    CNotificationList list;
    HRESULT hr = SetValueInternal(name, value, persistable, list);
    Send(list);
    return hr;
}

STDMETHODIMP CPM::SetValue(const wchar_t* name, const VARIANT* value)
{
    return Set(name, value, true);
}

STDMETHODIMP CPM::SetRuntimeValue(const wchar_t* name, const VARIANT* value)
{
    return Set(name, value, false);
}

STDMETHODIMP CPM::GetAmbientValue(const wchar_t* name, VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    // The output is initialised, not cleared, so whatever the caller's VARIANT held before is
    // overwritten without being freed. For an unknown name it stays VT_EMPTY and the result is
    // S_FALSE.
    VariantInit(value);
    std::lock_guard hold(m_lock);
    CPropertyEntry* entry = m_table.Find(name);
    if (!entry)
        return S_FALSE;
    return VariantCopy(value, &entry->value);
}

STDMETHODIMP CPM::QueryProperty(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    return m_table.Find(name) ? S_OK : S_FALSE;
}

// Copies the name at the given position and steps past it. The lock covers one step only, so the
// name is copied out, and entries added or removed between steps can shift what a walk sees.
bool CPM::NextName(std::size_t& chain, std::size_t& index, std::wstring& name)
{
    std::lock_guard hold(m_lock);
    CPropertyEntry* entry = m_table.At(chain, index);
    if (!entry)
        return false;
    name = entry->name;
    ++index;
    return true;
}

// ---- Name enumerator ---------------------------------------------------------

namespace {

// Walks the live table by position; it holds a reference on its manager so
// that it stays valid however long a client keeps it.
class CEnumPropertyNames final : public platform::SimpleObject<IKqEnumPropertyNames, IID_IKqEnumPropertyNames> {
public:
    explicit CEnumPropertyNames(CPM* manager) : m_manager(manager) { m_manager->AddRef(); }
    CEnumPropertyNames(const CEnumPropertyNames&) = delete;
    CEnumPropertyNames& operator=(const CEnumPropertyNames&) = delete;
    virtual ~CEnumPropertyNames() { m_manager->Release(); }

    STDMETHODIMP Reset() override
    {
        m_chain = 0;
        m_index = 0;
        return S_OK;
    }
    STDMETHODIMP Next(ULONG count, wchar_t** names, ULONG* fetched) override
    {
        if (!names)
            return E_POINTER;
        // A caller may leave out the fetched count only when asking for exactly one name, since
        // otherwise it could not tell how many slots were filled.
        if (!fetched && count != 1)
            return E_INVALIDARG;
        ULONG got = 0;
        std::wstring name;
        while (got < count && m_manager->NextName(m_chain, m_index, name)) {
            auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((name.size() + 1) * sizeof(wchar_t)));
            if (!copy) {
                // When memory runs out, the names already handed over are freed and their slots
                // set to null, so the caller gets all of the batch or nothing to free.
                for (ULONG i = 0; i < got; ++i) {
                    CoTaskMemFree(names[i]);
                    names[i] = nullptr;
                }
                if (fetched)
                    *fetched = 0;
                return E_OUTOFMEMORY;
            }
            std::wmemcpy(copy, name.c_str(), name.size() + 1);
            names[got++] = copy;
        }
        if (fetched)
            *fetched = got;
        // With three names left and five asked for, three slots are filled, fetched is 3 and the
        // result is S_FALSE.
        return got == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        std::wstring name;
        ULONG skipped = 0;
        while (skipped < count && m_manager->NextName(m_chain, m_index, name))
            ++skipped;
        return skipped == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Clone(IKqEnumPropertyNames** out) override
    {
        if (!out)
            return E_POINTER;
        // The constructor takes a further reference on the manager, so the clone can outlive the
        // enumerator it came from. It starts at the same position and moves on independently.
        auto* copy = new (std::nothrow) CEnumPropertyNames(m_manager);
        if (!copy) {
            *out = nullptr;
            return E_OUTOFMEMORY;
        }
        copy->m_chain = m_chain;
        copy->m_index = m_index;
        *out = copy;
        return S_OK;
    }

private:
    CPM* m_manager;
    std::size_t m_chain = 0;
    std::size_t m_index = 0;
};

} // namespace

STDMETHODIMP CPM::EnumPropertyNames(IKqEnumPropertyNames** out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CEnumPropertyNames(this);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- Registered defaults -----------------------------------------------------

void CPM::LoadDefault(HKEY parent, const wchar_t* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(parent, name, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    struct Closer {
        HKEY key;
        ~Closer() { RegCloseKey(key); }
    } closer{key};

    DWORD type = 0;
    DWORD size = 0;
    // Asks for the size first, with no buffer, and then reads the data into a buffer of that size.
    if (RegQueryValueExW(key, L"Default Value", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return;
    std::vector<BYTE> data(size);
    if (RegQueryValueExW(key, L"Default Value", nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        return;
    data.resize(size);
    BYTE typeBytes[2] = {};
    DWORD typeSize = sizeof(typeBytes);
    DWORD typeKind = 0;
    // A default without its type, or of a type that cannot be read, is skipped.
    if (RegQueryValueExW(key, L"Type", nullptr, &typeKind, typeBytes, &typeSize) != ERROR_SUCCESS || typeSize != 2)
        return;
    // The type is stored low byte first: the bytes 03 00 give 3, which is VT_I4. A longer value
    // fails the query and a shorter one fails the size test, so exactly two bytes get here.
    const auto vt = static_cast<VARTYPE>(typeBytes[0] | (typeBytes[1] << 8));
    VARIANT value;
    if (FAILED(KQDecodePreferenceDefault(vt, data.data(), static_cast<DWORD>(data.size()), &value)))
        return;

    DWORD persistable = 1;
    DWORD dwordSize = sizeof(DWORD);
    DWORD kind = 0;
    // A missing or wrongly typed mark counts as persistable. The variable is set to 1 again
    // because the query may have written other data into it.
    if (RegQueryValueExW(key, L"Persistable", nullptr, &kind, reinterpret_cast<BYTE*>(&persistable), &dwordSize) !=
            ERROR_SUCCESS ||
        kind != REG_DWORD)
        persistable = 1;
    DWORD propertySet = 0;
    // The previous query overwrote the size with what it returned, so it has to be set again.
    dwordSize = sizeof(DWORD);
    if (RegQueryValueExW(key, L"Property Set ID", nullptr, &kind, reinterpret_cast<BYTE*>(&propertySet), &dwordSize) ==
            ERROR_SUCCESS &&
        kind == REG_DWORD)
        CKQDictionary::AssociateRegisteredPropertyName(propertySet, name);

    std::lock_guard hold(m_lock);
    try {
        // A default replaces the entry outright, whatever its type, and queues no notification,
        // unlike SetValueInternal. That lets a later default for the same name override an earlier
        // one.
        CPropertyEntry* entry = m_table.Find(name);
        if (!entry)
            entry = &m_table.Insert(name, persistable != 0);
        entry->persistable = persistable != 0;
        entry->assigned = true;
        VariantClear(&entry->value);
        entry->value = value; // the entry takes the decoded value over
        VariantInit(&value);
    } catch (const std::bad_alloc&) {
        VariantClear(&value);
    }
}

void CPM::LoadRegisteredDefaults()
{
    wchar_t appKey[1024];
    wchar_t familyKey[1024];
    if (FAILED(KQConstructVersionRegKey(L"User Preferences", appKey, familyKey, 1024)))
        return;
    // The application's defaults come last and so win over the family's.
    for (const wchar_t* path : {familyKey, appKey}) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            continue;
        for (DWORD index = 0;; ++index) {
            wchar_t name[260];
            // The call overwrites the length with that of the name it found, so it starts at the
            // full buffer size on each turn.
            DWORD length = 260;
            LSTATUS rc = RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_MORE_DATA)
                continue; // a name too long to be a property name; the others still load
            if (rc != ERROR_SUCCESS)
                break;
            LoadDefault(key, name);
        }
        RegCloseKey(key);
    }
}

// ---- IKQGeneric --------------------------------------------------------------

STDMETHODIMP CPM::Init()
{
    {
        // LoadDefault takes the same lock again while it is held here, so the lock has to be a
        // recursive one.
        std::lock_guard hold(m_lock);
        // The notifier doubles as the sign that Init has completed. If fetching it fails below,
        // the defaults stay in the table and the next Init loads them again.
        if (m_notifier)
            return S_FALSE;
        LoadRegisteredDefaults();
    }
    IKQNotifier* notifier = nullptr;
    HRESULT hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&notifier));
    if (FAILED(hr))
        return hr;
    // The notifier was fetched without the lock, so another thread may have stored one meanwhile;
    // the first one stored is kept.
    std::lock_guard hold(m_lock);
    if (m_notifier)
        notifier->Release(); // another Init won the race
    else
        m_notifier = notifier;
    return hr;
}

STDMETHODIMP CPM::Term()
{
    IKQNotifier* notifier = nullptr;
    {
        std::lock_guard hold(m_lock);
        m_table.Clear();
        // The pointer is detached under the lock but released after it, so that code run by a
        // final release does not run while the lock is held. With the member null, Init can start
        // afresh.
        notifier = m_notifier;
        m_notifier = nullptr;
    }
    if (notifier)
        notifier->Release();
    return S_OK;
}

// ---- IPersistStream ----------------------------------------------------------

STDMETHODIMP CPM::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_KQCurrentProperties;
    return S_OK;
}

STDMETHODIMP CPM::IsDirty()
{
    return S_FALSE;
}

STDMETHODIMP CPM::GetSizeMax(ULARGE_INTEGER* size)
{
    return size ? E_NOTIMPL : E_POINTER;
}

// Writes the entries that belong in one of the two chunks. The count goes out as zero first and is
// patched at the end, because entries may be left out on the way.
HRESULT CPM::WriteValueChunk(KQStreamHelper& helper, bool objects)
{
    helper.ChunkWriteOpen(objects ? kChunkPUNK : kChunkATOM, kCpmVersion0100);
    ULONG countAt = 0;
    helper.GetPos(&countAt);
    helper.PutULong(0);
    ULONG written = 0;
    m_table.Walk([&](CPropertyEntry& entry) {
        // Only entries that are both persistable and assigned are saved. The last test sends each
        // to one chunk: a VT_I4 value is passed over when objects is true, a VT_UNKNOWN value when
        // it is false.
        if (!entry.persistable || !entry.assigned || (entry.value.vt == VT_UNKNOWN) != objects)
            return true;
        if (objects && !entry.value.punkVal)
            return true;
        ULONG start = 0;
        if (FAILED(helper.GetPos(&start)) || FAILED(helper.PutKQROString(entry.name.c_str())))
            return false;
        ULONG sizeAt = 0;
        if (objects) {
            helper.GetPos(&sizeAt);
            helper.PutULong(0);
        }
        if (FAILED(helper.PutVariant(&entry.value))) {
            // A failed stream ends the walk, whereas a value that merely cannot be written is
            // skipped by going back to where its name began.
            if (FAILED(helper.GetStatus()))
                return false;
            SeekTo(helper, start); // the value cannot be written: the entry is left out
            return true;
        }
        if (objects) {
            ULONG end = 0;
            helper.GetPos(&end);
            // The size leaves out its own four bytes: with the field at 100 and the end at 124,
            // 124 - 100 - 4 gives 20 bytes of value.
            PatchULong(helper, sizeAt, end - sizeAt - 4);
        }
        ++written;
        return SUCCEEDED(helper.GetStatus());
    });
    PatchULong(helper, countAt, written);
    helper.ChunkWriteClose();
    return helper.GetStatus();
}

STDMETHODIMP CPM::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    KQStreamHelper helper(stream);
    helper.ChunkWriteOpen(kChunkCPM, kVersion0200);
    if (SUCCEEDED(WriteValueChunk(helper, false)))
        WriteValueChunk(helper, true);
    helper.ChunkWriteClose();
    return helper.GetStatus();
}

STDMETHODIMP CPM::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Everything is read before anything is stored, so that a stream that is
    // foreign, of an unknown version, cut short or lying about its counts
    // leaves the table and the sinks untouched.
    std::vector<StagedValue> staged;
    HRESULT hr;
    {
        KQStreamHelper helper(stream);
        ULONG version = 0;
        hr = helper.ChunkReadOpen(kChunkCPM, &version);
        if (FAILED(hr))
            return hr;
        // This version keeps one flat list directly in the outer chunk, with each value before its
        // name; the ATOM and PUNK chunks hold the name first.
        if (version == kCpmVersion0100) {
            ULONG count = 0;
            hr = ReadCount(helper, &count, kLeastEntryBytes);
            for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
                StagedValue entry;
                hr = ReadValue(helper, &entry.value);
                if (SUCCEEDED(hr))
                    hr = ReadName(helper, entry.name);
                if (SUCCEEDED(hr))
                    staged.push_back(std::move(entry));
            }
        } else if (version == kVersion0200) {
            hr = ReadValueChunk(helper, kChunkATOM, staged);
            if (SUCCEEDED(hr))
                hr = ReadValueChunk(helper, kChunkPUNK, staged);
        } else {
            hr = E_FAIL;
        }
        if (FAILED(hr))
            return hr;
        hr = helper.ChunkReadClose();
        if (FAILED(hr))
            return hr;
    }

    // Declared outside the locked block so that the queued notifications outlive it and are sent
    // once the lock is free.
    CNotificationList list;
    {
        // Held over the whole loop, so other threads see the loaded values together.
        // SetValueInternal takes the same lock again inside it.
        std::lock_guard hold(m_lock);
        for (const StagedValue& entry : staged) {
            // A stored value of another type keeps its place; the rest still loads.
            HRESULT set = SetValueInternal(entry.name.c_str(), &entry.value, true, list);
            // Running out of memory is the one failure that stops the loop. Values stored up to
            // then remain and their notifications are still sent.
            if (set == E_OUTOFMEMORY) {
                hr = set;
                break;
            }
        }
    }
    Send(list);
    return hr;
}

} // namespace dovrik
