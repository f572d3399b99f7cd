// Root storages on files, over corbel's own lock bytes.
#include "corbel/storage_helpers.h"
#include "corbel/stream_helper.h"

#include "corbel/file_operations.h"

namespace {

// Others may read the file at the same time but not write to it.
constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_DENY_WRITE;          // 0x20
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;     // 0x12
constexpr LONG kShellCreated = 0x00000002;                               // SHCNE_CREATE

// A new root gets its class and the desktop hears of the new file.
HRESULT Created(IStorage* storage, const wchar_t* path, REFCLSID classId)
{
    // GUID_NULL stands for no class, and the new root is then left without one.
    if (classId != GUID_NULL)
        storage->SetClass(classId);
    KQShellNotify(kShellCreated, path, FALSE);
    return S_OK;
}

} // namespace

// With a parent this is plain KQOpenOrCreateStorage2. Without one, name is a file path: lock bytes
// are opened on the file first and the storage is then opened or created on them.
HRESULT KQOpenOrCreateStorage(IStorage* parent, const wchar_t* name, DWORD mode, DWORD disposition, IStorage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (parent)
        return KQOpenOrCreateStorage2(parent, name, mode, disposition, nullptr, out);
    if (!name)
        return E_POINTER;
    ILockBytes* bytes = nullptr;
    HRESULT hr = KQOpenOrCreateILockBytes(name, mode, disposition, &bytes);
    if (FAILED(hr)) {
        // A missing file is final when it had to exist. Other failures go on with null lock bytes,
        // so that KQOpenOrCreateStorage2 tries the file by its name instead.
        if (disposition == KQ_OPEN_EXISTING && (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND))
            return hr;
        bytes = nullptr;
    } else if (hr == S_FALSE && disposition == KQ_OPEN_OR_CREATE) {
        // S_FALSE says the file has just been made. It is empty and holds no storage to open, so
        // the next step must create one.
        disposition = KQ_CREATE_NEW;
    }
    // STGM_DELETEONRELEASE went to the lock bytes in the full mode above and is kept from the
    // storage on top of them.
    hr = KQOpenOrCreateStorage2(nullptr, name, mode & ~STGM_DELETEONRELEASE, disposition, bytes, out);
    // A storage built on the lock bytes holds its own reference to them, so this one can go
    // whether or not the call succeeded.
    if (bytes)
        bytes->Release();
    return hr;
}

HRESULT KQGetRootStorage(const wchar_t* path, DWORD mode, BOOL create, REFCLSID classId, IStorage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!path)
        return E_POINTER;
    HRESULT hr = KQOpenOrCreateStorage(nullptr, path, mode, create ? KQ_OPEN_OR_CREATE : KQ_OPEN_EXISTING, out);
    // Just a newly created root gets the class and the notification. Created turns S_FALSE into
    // S_OK, so callers of this function cannot tell a new file from an opened one.
    if (hr == S_FALSE)
        return Created(*out, path, classId);
    return hr;
}

HRESULT KQGetRootStorageForRead(const wchar_t* path, IStorage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!path)
        return E_POINTER;
    return KQOpenOrCreateStorage(nullptr, path, kReadMode, KQ_OPEN_EXISTING, out);
}

HRESULT KQGetRootStorageForWrite(const wchar_t* path, REFCLSID classId, IStorage** out)
{
    return KQGetRootStorage(path, kWriteMode, TRUE, classId, out);
}

// Starts a new storage even where the file exists, while KQGetRootStorageForWrite keeps an
// existing one and its contents.
HRESULT KQCreateFileForWrite(const wchar_t* path, REFCLSID classId, IStorage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!path)
        return E_POINTER;
    HRESULT hr = KQOpenOrCreateStorage(nullptr, path, kWriteMode, KQ_CREATE_NEW, out);
    if (FAILED(hr))
        return hr;
    // Success always means a new file here, so there is no test for S_FALSE.
    return Created(*out, path, classId);
}

namespace {

// Opens the stream named "Default" in the file's root storage, creating file and stream as needed.
// It returns null on failure, with the reason in result.
IStream* OpenDefaultStream(const wchar_t* path, HRESULT& result)
{
    IStorage* storage = nullptr;
    result = KQGetRootStorageForWrite(path, GUID_NULL, &storage);
    IStream* stream = nullptr;
    if (SUCCEEDED(result)) {
        result = storage->OpenStream(L"Default", nullptr, STGM_READWRITE | STGM_SHARE_DENY_NONE, 0, &stream);
        if (result != S_OK)
            result = storage->CreateStream(L"Default", STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, 0,
                                           &stream);
        storage->Release();
    }
    return stream;
}

} // namespace

KQStreamHelper::KQStreamHelper(const wchar_t* path, ULONG) : CKQStreamHelper(nullptr)
{
    if (!path)
        return; // the status is E_POINTER already
    HRESULT result = S_OK;
    IStream* stream = OpenDefaultStream(path, result);
    if (stream) {
        Attach(stream);
    } else {
        // A missing stream must never leave a success status, so E_FAIL stands in when result
        // holds no error.
        SetStatus(FAILED(result) ? result : E_FAIL);
    }
}
