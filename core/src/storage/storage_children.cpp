// Children of storages: sub-storages, streams and property sets, their modes,
// and the open-or-create rule shared by every helper.
#include "corbel/storage_helpers.h"

namespace {

// Clearing these bits and then setting STGM_SHARE_EXCLUSIVE (0x10) turns each share mode into
// exclusive: 0x20, 0x30 and 0x40 all end as 0x10.
constexpr DWORD kShareBitsDropped = STGM_SHARE_DENY_NONE | STGM_SHARE_DENY_WRITE; // 0x60

// Reads the mode a storage was opened with, from which the modes of its children are derived.
HRESULT ParentMode(IStorage* storage, DWORD& mode)
{
    STATSTG stat{};
    HRESULT hr = storage->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    // No name was asked for, so this is normally null, which CoTaskMemFree accepts; it also covers
    // a storage that fills the name in regardless.
    CoTaskMemFree(stat.pwcsName);
    mode = stat.grfMode;
    return S_OK;
}

// Tells a missing item from one that exists but cannot be opened. Codes such as STG_E_ACCESSDENIED
// must stay out of this list, because the creation that follows uses STGM_CREATE and would replace
// the existing item.
bool OpenFailureAllowsCreation(HRESULT hr)
{
    return hr == STG_E_INVALIDFUNCTION || hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND ||
           hr == STG_E_FILEALREADYEXISTS;
}

} // namespace

// Opens or creates a storage inside the parent if there is one, else on the lock bytes, else as a
// file by name. S_FALSE means it was created, and a plain success from the open call means it was
// there already, so callers that care must compare the result and not just use SUCCEEDED.
HRESULT KQOpenOrCreateStorage2(IStorage* parent, const wchar_t* name, DWORD mode, DWORD disposition,
                               ILockBytes* lockBytes, IStorage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Lock bytes can stand in for the name, as a storage on them has none.
    if (!name && !lockBytes)
        return E_POINTER;
    // A disposition above the known ones does nothing and still returns S_OK, with *out null.
    if (disposition > KQ_CREATE_NEW)
        return S_OK;
    HRESULT hr = E_FAIL;
    if (disposition != KQ_CREATE_NEW) {
        if (parent)
            hr = parent->OpenStorage(name, nullptr, mode, nullptr, 0, out);
        else if (lockBytes)
            hr = StgOpenStorageOnILockBytes(lockBytes, nullptr, mode, nullptr, 0, out);
        else
            hr = StgOpenStorage(name, nullptr, mode, nullptr, 0, out);
        // Here STG_E_FILEALREADYEXISTS is reported as not found, in line with
        // OpenFailureAllowsCreation, which also counts it as a missing item.
        if (disposition == KQ_OPEN_EXISTING)
            return hr == STG_E_FILEALREADYEXISTS ? STG_E_FILENOTFOUND : hr;
        if (SUCCEEDED(hr) || !OpenFailureAllowsCreation(hr))
            return hr;
    }
    // With KQ_CREATE_NEW no open was tried, so an item of the same name is replaced, not reported
    // as an error.
    mode |= STGM_CREATE;
    if (parent)
        hr = parent->CreateStorage(name, mode, 0, 0, out);
    else if (lockBytes)
        hr = StgCreateDocfileOnILockBytes(lockBytes, mode, 0, out);
    else
        hr = StgCreateDocfile(name, mode, 0, out);
    return SUCCEEDED(hr) ? S_FALSE : hr;
}

// The same rule for streams, which need a parent: S_FALSE for a created stream, and the same
// failures lead on to creation.
HRESULT KQOpenOrCreateStream(IStorage* parent, const wchar_t* name, DWORD mode, DWORD disposition, IStream** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!parent || !name)
        return E_POINTER;
    if (disposition > KQ_CREATE_NEW)
        return S_OK;
    HRESULT hr = E_FAIL;
    if (disposition != KQ_CREATE_NEW) {
        hr = parent->OpenStream(name, nullptr, mode, 0, out);
        if (disposition == KQ_OPEN_EXISTING)
            return hr == STG_E_FILEALREADYEXISTS ? STG_E_FILENOTFOUND : hr;
        if (SUCCEEDED(hr) || !OpenFailureAllowsCreation(hr))
            return hr;
    }
    hr = parent->CreateStream(name, mode | STGM_CREATE, 0, 0, out);
    return SUCCEEDED(hr) ? S_FALSE : hr;
}

// The child keeps the parent's access and transaction bits but is always opened exclusively, as
// compound files require of their elements. A parent mode of 0x42 (read-write, deny none) becomes
// 0x02 and then 0x12.
HRESULT KQGetStorageMode(IStorage* storage, DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = 0;
    if (!storage)
        return E_POINTER;
    DWORD parent = 0;
    HRESULT hr = ParentMode(storage, parent);
    if (SUCCEEDED(hr))
        *mode = (parent & ~kShareBitsDropped) | STGM_SHARE_EXCLUSIVE;
    return hr;
}

// As for storages, but STGM_TRANSACTED goes too, because compound file streams do not support it:
// a parent mode of 0x10042 gives 0x12.
HRESULT KQGetStreamMode(IStorage* storage, DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = 0;
    if (!storage)
        return E_POINTER;
    DWORD parent = 0;
    HRESULT hr = ParentMode(storage, parent);
    if (SUCCEEDED(hr))
        *mode = (parent & ~(kShareBitsDropped | STGM_TRANSACTED)) | STGM_SHARE_EXCLUSIVE;
    return hr;
}

HRESULT KQGetPropertySetMode(IStorage* storage, DWORD* mode) { return KQGetStreamMode(storage, mode); }

// The storage is asked for its mode twice, once for each result. If the first call fails,
// *streamMode is left as it was.
HRESULT KQGetStorageAndStreamMode(IStorage* storage, DWORD* storageMode, DWORD* streamMode)
{
    if (!storageMode || !streamMode)
        return E_POINTER;
    HRESULT hr = KQGetStorageMode(storage, storageMode);
    if (SUCCEEDED(hr))
        hr = KQGetStreamMode(storage, streamMode);
    return hr;
}

namespace {

// The read and write forms of every child: the mode comes from the parent,
// the write form creates the child when opening it fails.
template <class Child, class Open, class Create>
HRESULT GetChild(IStorage* storage, bool hasName, Child** out, HRESULT (*modeOf)(IStorage*, DWORD*), bool write,
                 Open open, Create create)
{
    // Checked before the callbacks run, since they use out and storage without testing them.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!storage || !hasName)
        return E_POINTER;
    DWORD mode = 0;
    HRESULT hr = modeOf(storage, &mode);
    if (FAILED(hr))
        return hr;
    hr = open(mode);
    // Any failure to open leads here, not just a missing child. The mode gets no added
    // STGM_CREATE, unlike in the open-or-create helpers, and success is whatever the create call
    // returns, so S_FALSE does not mark a new child.
    if (FAILED(hr) && write)
        hr = create(mode);
    return hr;
}

HRESULT GetStream(IStorage* storage, const wchar_t* name, IStream** out, bool write)
{
    return GetChild(
        storage, name != nullptr, out, KQGetStreamMode, write,
        [&](DWORD mode) { return storage->OpenStream(name, nullptr, mode, 0, out); },
        [&](DWORD mode) { return storage->CreateStream(name, mode, 0, 0, out); });
}

HRESULT GetStorage(IStorage* storage, const wchar_t* name, IStorage** out, bool write)
{
    return GetChild(
        storage, name != nullptr, out, KQGetStorageMode, write,
        [&](DWORD mode) { return storage->OpenStorage(name, nullptr, mode, nullptr, 0, out); },
        [&](DWORD mode) { return storage->CreateStorage(name, mode, 0, 0, out); });
}

// The open step fetches the property-set interface into sets and the create step uses it again, so
// the two must run in this order. A storage without that interface leaves sets null, and the write
// form then returns E_NOINTERFACE.
HRESULT GetPropertyStorage(IStorage* storage, REFFMTID fmtid, IPropertyStorage** out, bool write)
{
    IPropertySetStorage* sets = nullptr;
    HRESULT hr = GetChild(
        storage, true, out, KQGetPropertySetMode, write,
        [&](DWORD mode) {
            HRESULT found = storage->QueryInterface(IID_IPropertySetStorage, reinterpret_cast<void**>(&sets));
            return FAILED(found) ? found : sets->Open(fmtid, mode, out);
        },
        [&](DWORD mode) { return sets ? sets->Create(fmtid, nullptr, PROPSETFLAG_DEFAULT, mode, out) : E_NOINTERFACE; });
    // Released after both steps are done; the property storage in *out has its own reference.
    if (sets)
        sets->Release();
    return hr;
}

} // namespace

HRESULT KQGetStreamForRead(IStorage* storage, const wchar_t* name, IStream** out)
{
    return GetStream(storage, name, out, false);
}

// An existing stream is opened with its contents intact, so shorter data written over it leaves
// the old tail in place unless the caller sets the size.
HRESULT KQGetStreamForWrite(IStorage* storage, const wchar_t* name, IStream** out)
{
    return GetStream(storage, name, out, true);
}

HRESULT KQGetStorageForRead(IStorage* storage, const wchar_t* name, IStorage** out)
{
    return GetStorage(storage, name, out, false);
}

HRESULT KQGetStorageForWrite(IStorage* storage, const wchar_t* name, IStorage** out)
{
    return GetStorage(storage, name, out, true);
}

HRESULT KQGetPropertyStorageForRead(IStorage* storage, REFFMTID fmtid, IPropertyStorage** out)
{
    return GetPropertyStorage(storage, fmtid, out, false);
}

HRESULT KQGetPropertyStorageForWrite(IStorage* storage, REFFMTID fmtid, IPropertyStorage** out)
{
    return GetPropertyStorage(storage, fmtid, out, true);
}
