/*
 * Implements COM storages, streams and property storages that accept what is written and keep none
 * of the data, just names, modes and a running byte position. The create methods file each new
 * child in one of the storage's three maps, keyed by name or format id, and a later create or open
 * with the same key hands out that same object. The map owns one reference to the child until the
 * storage is destroyed, and the caller gets another. Since Stat on a stream reports its position
 * as the size, a caller can write to one to learn how many bytes its output takes.
 */
#include "corbel/nil_storage.h"

#include <platform/text.h>

#include <algorithm>
#include <cwchar>
#include <new>

namespace {

// Halved below to give a count of characters, so a name keeps at most 260 of them whatever the
// width of wchar_t.
constexpr std::size_t kStatNameBytes = 522; // 261 characters with the terminator
// Write, exclusive and only-once region locks (the system's lock-type bits).
constexpr DWORD kLocksSupported = 1 | 2 | 4;

// Gives Stat a copy of the name that its caller must free with CoTaskMemFree. With STATFLAG_NONAME
// out stays null and the result is still success.
HRESULT StatName(const std::wstring& name, DWORD flags, LPOLESTR& out)
{
    out = nullptr;
    if (flags & STATFLAG_NONAME)
        return S_OK;
    out = static_cast<LPOLESTR>(CoTaskMemAlloc(kStatNameBytes / 2 * sizeof(OLECHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    // A longer name is cut without an error: 300 characters give n = 260, and the terminator goes
    // to out[260], the last place in the buffer.
    std::size_t n = std::min<std::size_t>(name.size(), kStatNameBytes / 2 - 1);
    std::wmemcpy(out, name.c_str(), n);
    out[n] = L'\0';
    return S_OK;
}

// Drops the one reference the map holds on each child. A child that a caller still holds lives on
// after its storage.
template <class Map> void ReleaseAll(Map& map)
{
    for (KQPOSITION pos = map.GetStartPosition(); pos;) {
        // GetNextValue also moves pos on, so it must be called once per turn.
        auto& value = map.GetNextValue(pos);
        if (value)
            value->Release();
    }
    map.RemoveAll();
}

} // namespace

UINT CKQNilNameTraits::HashKey(const std::wstring& name)
{
    // Hashes UTF-16 units rather than wchar_t values, so a name gets the same hash whether wchar_t
    // has 16 or 32 bits. "ab" gives 97 * 131 + 98 = 12805; longer names wrap around, which is well
    // defined for UINT.
    UINT h = 0;
    for (char16_t unit : platform::ToUtf16(name))
        h = h * 131 + unit;
    return h;
}

// ---- stream ----

CKQNilStream::CKQNilStream(const wchar_t* name, ULONG mode) : m_name(name ? name : L""), m_mode(mode) {}
CKQNilStream::~CKQNilStream() = default;

STDMETHODIMP CKQNilStream::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IStream) {
        *ppv = static_cast<IStream*>(this);
        // The pointer handed out carries its own reference, which the caller must release.
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQNilStream::Write(const void*, ULONG count, ULONG* written)
{
    // The bytes are dropped, but the position moves as if they were stored and the whole count is
    // reported as written, so a writer sees no short write.
    m_position += count;
    if (written)
        *written = count;
    return S_OK;
}

STDMETHODIMP CKQNilStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition)
{
    // The end of a stream that keeps nothing is where the writer stands.
    if (origin == STREAM_SEEK_SET)
        m_position = static_cast<ULONGLONG>(move.QuadPart);
    else
        m_position += static_cast<ULONGLONG>(move.QuadPart);
    // The casts above let a negative move work through unsigned wrap-around: from position 100, a
    // move of -30 gives 70.
    if (newPosition)
        newPosition->QuadPart = m_position;
    return S_OK;
}

STDMETHODIMP CKQNilStream::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return E_INVALIDARG;
    *stat = STATSTG{};
    HRESULT hr = StatName(m_name, flags, stat->pwcsName);
    if (FAILED(hr))
        return hr;
    // The size is the current position, not the highest one reached: after writing 100 bytes and
    // seeking to 40, it is 40.
    stat->cbSize.QuadPart = m_position;
    stat->grfMode = m_mode;
    stat->grfLocksSupported = kLocksSupported;
    return S_OK;
}

// ---- property storage ----

STDMETHODIMP CKQNilPropertyStorage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    if (riid == IID_IUnknown || riid == IID_IPropertyStorage) {
        *ppv = static_cast<IPropertyStorage*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CKQNilPropertyStorage::ReadMultiple(ULONG count, const PROPSPEC*, PROPVARIANT* values)
{
    if (values)
        FreePropVariantArray(count, values);
    // S_FALSE tells the caller that none of the properties asked for was found, which is not a
    // failure under SUCCEEDED.
    return S_FALSE;
}

// ---- storage ----

CKQNilStorage::CKQNilStorage(const wchar_t* name, ULONG mode)
    : m_storages(10), m_streams(10), m_propertySets(10), m_name(name ? name : L""), m_mode(mode)
{
}

CKQNilStorage::~CKQNilStorage()
{
    ReleaseAll(m_storages);
    ReleaseAll(m_streams);
    ReleaseAll(m_propertySets);
}

STDMETHODIMP CKQNilStorage::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    // IUnknown is always answered with the IStorage pointer, because COM compares IUnknown
    // pointers to tell whether two interfaces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IStorage)
        *ppv = static_cast<IStorage*>(this);
    else if (riid == IID_IPropertySetStorage)
        *ppv = static_cast<IPropertySetStorage*>(&m_propertySetFace);
    else
        return *ppv = nullptr, E_NOINTERFACE;
    // The reference is counted on the storage for the property-set face too, since that face is a
    // member and cannot outlive it.
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQNilStorage::CreateStream(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStream** stream)
{
    if (!stream || !name)
        return E_INVALIDARG;
    IStream* existing = nullptr;
    // An existing name wins whatever the mode says, STGM_CREATE included. The stream comes back as
    // it stands, with its old mode and position.
    if (m_streams.Lookup(name, existing)) {
        existing->AddRef();
        *stream = existing;
        return S_OK;
    }
    auto* created = new (std::nothrow) CKQNilStream(name, mode);
    if (!created)
        return E_OUTOFMEMORY;
    try {
        // The map takes over the reference the new object was born with.
        m_streams[name] = created;
    } catch (const std::bad_alloc&) {
        // Nothing else refers to the object when the insertion fails, so this release destroys it.
        created->Release();
        return E_OUTOFMEMORY;
    }
    // A second reference, for the caller; without it the caller's Release would leave the map with
    // a dead pointer.
    created->AddRef();
    *stream = created;
    return S_OK;
}

STDMETHODIMP CKQNilStorage::OpenStream(const OLECHAR* name, void*, DWORD, DWORD, IStream** stream)
{
    if (!stream || !name)
        return E_INVALIDARG;
    *stream = nullptr;
    IStream* existing = nullptr;
    // STG_E_FILENOTFOUND is one of the codes on which KQOpenOrCreateStream goes on to create the
    // stream.
    if (!m_streams.Lookup(name, existing))
        return STG_E_FILENOTFOUND;
    existing->AddRef();
    *stream = existing;
    return S_OK;
}

STDMETHODIMP CKQNilStorage::CreateStorage(const OLECHAR* name, DWORD mode, DWORD, DWORD, IStorage** storage)
{
    if (!storage || !name)
        return E_INVALIDARG;
    *storage = nullptr;
    IStorage* existing = nullptr;
    if (m_storages.Lookup(name, existing)) {
        existing->AddRef();
        *storage = existing;
        return S_OK;
    }
    auto* created = new (std::nothrow) CKQNilStorage(name, mode);
    if (!created)
        return E_OUTOFMEMORY;
    try {
        // Ownership is as in CreateStream: the first reference stays with the map, the one added
        // below goes to the caller.
        m_storages[name] = created;
    } catch (const std::bad_alloc&) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    created->AddRef();
    *storage = created;
    return S_OK;
}

STDMETHODIMP CKQNilStorage::OpenStorage(const OLECHAR* name, IStorage*, DWORD, SNB, DWORD, IStorage** storage)
{
    if (!storage || !name)
        return E_INVALIDARG;
    *storage = nullptr;
    IStorage* existing = nullptr;
    if (!m_storages.Lookup(name, existing))
        return STG_E_FILENOTFOUND;
    existing->AddRef();
    *storage = existing;
    return S_OK;
}

// Unlike a stream, a storage reports no size; cbSize stays zero. The mode is the one given at
// construction, and the mode helpers derive the modes of children from it.
STDMETHODIMP CKQNilStorage::Stat(STATSTG* stat, DWORD flags)
{
    if (!stat)
        return E_INVALIDARG;
    *stat = STATSTG{};
    HRESULT hr = StatName(m_name, flags, stat->pwcsName);
    if (FAILED(hr))
        return hr;
    stat->grfMode = m_mode;
    stat->grfLocksSupported = kLocksSupported;
    return S_OK;
}

STDMETHODIMP CKQNilStorage::XPropertySetStorage::Create(REFFMTID fmtid, const CLSID*, DWORD, DWORD,
                                                        IPropertyStorage** out)
{
    if (!out)
        return E_INVALIDARG;
    IPropertyStorage* existing = nullptr;
    // The sets live in the owning storage, so a set created through this face is found again by
    // any later Open on the same storage. Class id, flags and mode are ignored.
    if (m_owner.m_propertySets.Lookup(fmtid, existing)) {
        existing->AddRef();
        *out = existing;
        return S_OK;
    }
    auto* created = new (std::nothrow) CKQNilPropertyStorage;
    if (!created)
        return E_OUTOFMEMORY;
    try {
        m_owner.m_propertySets[fmtid] = created;
    } catch (const std::bad_alloc&) {
        created->Release();
        return E_OUTOFMEMORY;
    }
    created->AddRef();
    *out = created;
    return S_OK;
}

STDMETHODIMP CKQNilStorage::XPropertySetStorage::Open(REFFMTID fmtid, DWORD, IPropertyStorage** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    IPropertyStorage* existing = nullptr;
    if (!m_owner.m_propertySets.Lookup(fmtid, existing))
        return STG_E_FILENOTFOUND;
    existing->AddRef();
    *out = existing;
    return S_OK;
}
