// Saving a content: the document's streams, storages and property sets.
#include "content/content.h"

#include "project/runtime_values.h"

#include <corbel/cpm.h>
#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>
#include <corbel/registry_keys.h>
#include <corbel/storage_descriptors.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <corbel/user_identity.h>
#include <corbel/variant.h>

#include <platform/file.h>
#include <platform/thread.h>

#include <cwchar>

namespace dovrik {

namespace {

// Numeric ids in the timeline shell property set. SaveTimelineShellInfo carries the first over
// from an earlier save and sets the second anew on each save.
constexpr ULONG kCreatedBy = 8621;
constexpr ULONG kLastModifiedBy = 8622;

// With `open` set, an existing stream is tried first and any failure to open it falls through to
// creation. An opened stream keeps its old bytes, while STGM_CREATE replaces an element of the
// same name, so a caller that opens must cut the stream itself if the new data can be shorter.
HRESULT CreateOrOpenStream(IStorage* storage, const wchar_t* name, DWORD mode, bool open, IStream** stream)
{
    if (open) {
        const HRESULT hr = storage->OpenStream(name, nullptr, mode, 0, stream);
        if (SUCCEEDED(hr))
            return hr;
    }
    return storage->CreateStream(name, mode | STGM_CREATE, 0, 0, stream);
}

} // namespace

#define KQ_CONTENT_OWNER CKQContent* self = m_owner

// Refreshes the project id, the writing program and the default LUT in m_properties before
// writing, so the saved set describes this save and not the one the document was loaded from.
HRESULT CKQContent::SaveProperties(IStorage* storage, BOOL clearDirty)
{
    if (!storage)
        return E_POINTER;
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    // A success code without a manager becomes E_FAIL; passing it on would report a save that
    // wrote nothing.
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    BSTR projectText = nullptr;
    hr = manager->GetProjectGUIDString(&projectText);
    manager->Release();
    if (FAILED(hr))
        return hr;
    hr = SetText(L"Project GUID", projectText);
    SysFreeString(projectText);
    if (FAILED(hr))
        return hr;

    // The program that wrote the document: its name and version.
    wchar_t name[255] = {};
    wchar_t version[255] = {};
    if (FAILED(hr = KQRegGetAppVersionInfo(name, version, nullptr, 255)))
        return hr;
    // The 3 stands for the space and the two parentheses the format adds. Lengths 200 and 51 give
    // 254 characters, which fit with the terminator; 200 and 52 give 255 and are refused rather
    // than cut.
    if (std::wcslen(name) + std::wcslen(version) + 3 >= 255)
        return E_FAIL;
    wchar_t application[255];
    std::swprintf(application, 255, L"%ls (%ls)", name, version);
    if (FAILED(hr = SetText(L"Application Version", application)))
        return hr;

    IKQLUTManager* luts = nullptr;
    // The LUT manager is optional: without it the entry stays as it is and the save goes on. Once
    // there is a manager, failing to store its id ends the save.
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&luts))) &&
        luts) {
        hr = SetGuid(L"RGB LUT", luts->GetDefaultLUTId());
        luts->Release();
        if (FAILED(hr))
            return hr;
    }

    // Held until the method returns, so both property sets are written under one hold of the lock.
    std::lock_guard hold(m_lock);
    if (m_mode == 0) {
        hr = KQSavePropertySet(storage, FMTID_KQProjectProperties, m_properties);
    } else {
        // Other kinds keep only what names the document's project and writer.
        CKQDictionary some;
        for (const wchar_t* kept : {L"Project GUID", L"Application Version", L"RGB LUT"}) {
            CKQVariant value;
            // Only S_OK copies the entry, so a property the content lacks, such as the LUT when no
            // manager was found, is left out rather than written empty.
            if (m_properties.GetProperty(kept, value) == S_OK)
                some.SetProperty(kept, value);
        }
        hr = KQSavePropertySet(storage, FMTID_KQProjectProperties, some);
    }
    if (SUCCEEDED(hr) && m_userProperties.GetCount() > 0)
        hr = KQSavePropertySet(storage, FMTID_KQUserProperties, m_userProperties);
    (void)clearDirty;
    return hr;
}

// Merges two sets stored under the same format id: the one in the shell storage supplies the body,
// the one at the root supplies the creator, and the result goes to the root. The shell storage is
// opened for exclusive use, so the caller must have released its own pointer to it first.
HRESULT CKQContent::SaveTimelineShellInfo(IStorage* storage)
{
    DWORD storageMode = 0;
    DWORD streamMode = 0;
    HRESULT hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    if (FAILED(hr))
        return hr;
    CKQDictionary root;
    // A root set that cannot be loaded is taken as a first save, which makes the present user the
    // creator.
    const bool existed = SUCCEEDED(KQLoadPropertySet(storage, FMTID_KQTimelineShell, root));
    CKQDictionary shell;
    IStorage* sub = nullptr;
    if (SUCCEEDED(storage->OpenStorage(kShellStorage, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0, &sub))) {
        KQLoadPropertySet(sub, FMTID_KQTimelineShell, shell);
        sub->Release();
    }
    wchar_t user[64] = {};
    KQGetUserName(user, 64);
    if (!existed)
        shell.SetProperty(kCreatedBy, CKQVariant(user, VT_LPWSTR));
    else {
        // The root's creator overrides one found in the shell set. If the root set names none, the
        // shell set's own entry stands.
        CKQVariant creator;
        if (root.GetProperty(kCreatedBy, creator) == S_OK)
            shell.SetProperty(kCreatedBy, creator);
    }
    shell.SetProperty(kLastModifiedBy, CKQVariant(user, VT_LPWSTR));
    return KQSavePropertySet(storage, FMTID_KQTimelineShell, shell);
}

HRESULT CKQContent::LoadCacheInfo(IStorage* storage)
{
    if (!storage || !m_cacheManager)
        return E_POINTER;
    DWORD storageMode = 0;
    DWORD streamMode = 0;
    KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(kCacheStream, nullptr, streamMode, 0, &stream);
    // A document without the stream has no cache information, which is no error. S_FALSE tells
    // that apart from a stream that was read.
    if (hr == STG_E_FILENOTFOUND)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    IPersistStream* persist = nullptr;
    hr = m_cacheManager->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) {
        hr = persist->Load(stream);
        persist->Release();
    }
    stream->Release();
    return hr;
}

// A cache manager that cannot persist itself gives S_FALSE, which SaveDocument counts as a
// success.
HRESULT CKQContent::SaveCacheInfo(IStorage* storage, BOOL clearDirty)
{
    if (!storage || !m_cacheManager)
        return E_POINTER;
    IPersistStream* persist = nullptr;
    if (FAILED(m_cacheManager->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
        return S_FALSE;
    DWORD storageMode = 0;
    DWORD streamMode = 0;
    KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    IStream* stream = nullptr;
    HRESULT hr = CreateOrOpenStream(storage, kCacheStream, streamMode, true, &stream);
    if (SUCCEEDED(hr)) {
        VARIANT top;
        VariantInit(&top);
        top.vt = VT_UNKNOWN;
        // The pointer is lent without AddRef. That is why it is later set to null by hand:
        // VariantClear would release a reference this method does not own.
        top.punkVal = m_top;
        SetRuntimeValue(L"Top Content Container Saving", top);
        hr = persist->Save(stream, clearDirty);
        // Publishes a null pointer under the same name whatever Save returned, so the runtime
        // value names the container just for the length of the call.
        top.punkVal = nullptr;
        SetRuntimeValue(L"Top Content Container Saving", top);
        stream->Release();
    }
    persist->Release();
    return hr;
}

// Writes in a fixed order: marker, version, shell storage, property sets, then removal of the
// marker. A failure on the way returns with the marker still in place. `sameAsLoad` chooses
// between reusing the elements already in the storage and creating them anew.
HRESULT CKQContent::SaveDocument(IStorage* storage, BOOL sameAsLoad)
{
    if (!storage)
        return E_POINTER;
    if (!m_top)
        return E_UNEXPECTED;
    DWORD storageMode = 0;
    DWORD streamMode = 0;
    HRESULT hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    if (FAILED(hr))
        return hr;
    // The marker says, until it is gone again, that the document is not whole.
    IStream* marker = nullptr;
    if (FAILED(hr = CreateOrOpenStream(storage, kIncompleteStream, streamMode, true, &marker)))
        return hr;
    marker->Release();
    // Committed by itself before any other element is touched, so a save that stops later leaves
    // the marker in the storage.
    if (FAILED(hr = storage->Commit(STGC_DEFAULT)))
        return hr;

    IStream* versionStream = nullptr;
    if (FAILED(hr = CreateOrOpenStream(storage, kVersionStream, streamMode, sameAsLoad, &versionStream)))
        return hr;
    {
        // The block ends the helper's life before the stream it works on is released.
        CKQStreamHelper helper(versionStream);
        ULARGE_INTEGER none{};
        // A reopened stream still holds its former contents, so it is emptied before the version
        // is written.
        helper.SetSize(none);
        helper.PutUInt32(kContentVersion);
        hr = helper.GetStatus();
    }
    versionStream->Release();
    if (FAILED(hr))
        return hr;

    IStorage* shell = nullptr;
    if (FAILED(hr = KQOpenOrCreateStorage(storage, kShellStorage, storageMode,
                                          sameAsLoad ? KQ_OPEN_EXISTING : KQ_CREATE_NEW, &shell)))
        return hr;
    IPersistStorage* persist = nullptr;
    hr = m_top->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(hr)) {
        hr = persist->Save(shell, sameAsLoad);
        CLSID containerClass{};
        // A container without a class id does not fail the save; the shell storage is then stamped
        // with GUID_NULL.
        if (FAILED(persist->GetClassID(&containerClass)))
            containerClass = GUID_NULL;
        if (SUCCEEDED(hr))
            hr = shell->SetClass(containerClass);
        // Changes in a nested transacted storage reach the parent only through its own commit, so
        // this must come before the root's.
        if (SUCCEEDED(hr))
            hr = shell->Commit(STGC_DEFAULT);
        persist->Release();
    }
    shell->Release();
    if (FAILED(hr))
        return hr;
    // Comes after the release of `shell`, because SaveTimelineShellInfo opens that storage again.
    if (FAILED(hr = SaveProperties(storage, sameAsLoad)) || FAILED(hr = SaveTimelineShellInfo(storage)))
        return hr;
    if (FAILED(hr = storage->DestroyElement(kIncompleteStream)) || FAILED(hr = storage->Commit(STGC_DEFAULT)))
        return hr;

    // The document is whole from here on; what could not be saved beside it
    // is reported, never passed off as a success.
    HRESULT extra = S_OK;
    if (m_mode == 0) {
        VARIANT state;
        const HRESULT read = GetAmbientValue(L"Project Save State", &state);
        if (read != S_OK) {
            VariantClear(&state);
            return FAILED(read) ? read : E_FAIL;
        }
        // A state of another type counts as 0, which lets the container's SaveExtra run.
        LONG saveState = state.vt == VT_I4 ? state.lVal : 0;
        VariantClear(&state);
        // A content that never made a cache manager has no cache information to save.
        const HRESULT cache = m_cacheManager ? SaveCacheInfo(storage, TRUE) : S_OK;
        extra = cache;
        // In these four states the container is not asked to save its extra data; the cache
        // information has been handled by then in any case.
        if (saveState != 4 && saveState != 5 && saveState != 6 && saveState != 8) {
            IKQContentContainer* container = nullptr;
            if (SUCCEEDED(m_top->QueryInterface(IID_IKQContentContainer, reinterpret_cast<void**>(&container)))) {
                const HRESULT saved = container->SaveExtra(storage, Kind());
                // The first failure is the one reported: if the cache fails and SaveExtra
                // succeeds, `extra` keeps the cache's error.
                if (SUCCEEDED(cache))
                    extra = saved;
                container->Release();
            }
        }
        storage->Commit(STGC_DEFAULT);
    }
    if (FAILED(extra))
        return extra;
    // A copy written elsewhere leaves the content dirty, since the storage it came from still
    // lacks the changes. A failure in the extra data returns earlier and so keeps the flag too.
    if (sameAsLoad)
        m_dirty = FALSE;
    return S_OK;
}

// ---- IPersistStorage -------------------------------------------------------

STDMETHODIMP CKQContent::XPersistStorage::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    return m_owner->StorageClass(classId);
}

// The content's own flag decides first, then the top container is asked. A container that cannot
// be asked counts as dirty, so that changes are not silently dropped.
STDMETHODIMP CKQContent::XPersistStorage::IsDirty()
{
    KQ_CONTENT_OWNER;
    if (self->m_dirty)
        return S_OK;
    if (!self->m_top)
        return S_FALSE;
    IPersistStorage* persist = nullptr;
    if (FAILED(self->m_top->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist))))
        return S_OK;
    const HRESULT hr = persist->IsDirty();
    persist->Release();
    // Errors count as dirty too; just a plain S_FALSE means unchanged.
    return hr == S_FALSE ? S_FALSE : S_OK;
}

// Lays out the skeleton of a document: the class id, an empty version stream and the shell
// storage. XPersistFile::Save depends on it, because SaveDocument with `sameAsLoad` set opens an
// existing shell storage instead of creating one.
STDMETHODIMP CKQContent::XPersistStorage::InitNew(IStorage* storage)
{
    KQ_CONTENT_OWNER;
    if (!storage)
        return E_POINTER;
    if (!self->m_top)
        return E_UNEXPECTED;
    CLSID classId{};
    HRESULT hr = self->StorageClass(&classId);
    if (SUCCEEDED(hr))
        hr = storage->SetClass(classId);
    DWORD storageMode = 0;
    DWORD streamMode = 0;
    if (SUCCEEDED(hr))
        hr = KQGetStorageAndStreamMode(storage, &storageMode, &streamMode);
    IStream* version = nullptr;
    if (SUCCEEDED(hr) &&
        SUCCEEDED(hr = storage->CreateStream(kVersionStream, streamMode | STGM_CREATE, 0, 0, &version)))
        version->Release();
    IStorage* shell = nullptr;
    if (SUCCEEDED(hr))
        hr = storage->CreateStorage(kShellStorage, storageMode | STGM_CREATE, 0, 0, &shell);
    IPersistStorage* persist = nullptr;
    if (SUCCEEDED(hr) &&
        SUCCEEDED(hr = self->m_top->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist)))) {
        hr = persist->InitNew(shell);
        persist->Release();
    }
    if (shell)
        shell->Release();
    return hr;
}

STDMETHODIMP CKQContent::XPersistStorage::Load(IStorage* storage)
{
    return m_owner->LoadDocument(storage);
}

STDMETHODIMP CKQContent::XPersistStorage::Save(IStorage* storage, BOOL sameAsLoad)
{
    return m_owner->SaveDocument(storage, sameAsLoad);
}

STDMETHODIMP CKQContent::XPersistStorage::SaveCompleted(IStorage* storage)
{
    KQ_CONTENT_OWNER;
    // The new reference is taken before the old one is dropped; if both are the same storage, the
    // other order could destroy it in between. A null storage just lets go of the held one.
    if (storage)
        storage->AddRef();
    if (self->m_heldStorage)
        self->m_heldStorage->Release();
    self->m_heldStorage = storage;
    return S_OK;
}

STDMETHODIMP CKQContent::XPersistStorage::HandsOffStorage()
{
    KQ_CONTENT_OWNER;
    if (self->m_heldStorage) {
        self->m_heldStorage->Release();
        self->m_heldStorage = nullptr;
    }
    return S_OK;
}

// ---- IPersistFile ------------------------------------------------------------

STDMETHODIMP CKQContent::XPersistFile::GetClassID(CLSID* classId)
{
    return m_owner->m_xPersistStorage.GetClassID(classId);
}

STDMETHODIMP CKQContent::XPersistFile::IsDirty()
{
    return m_owner->m_xPersistStorage.IsDirty();
}

STDMETHODIMP CKQContent::XPersistFile::Load(LPCOLESTR path, DWORD)
{
    KQ_CONTENT_OWNER;
    if (!path)
        return E_POINTER;
    IStorage* storage = nullptr;
    HRESULT hr = KQOpenOrCreateStorage(nullptr, path, STGM_READ | STGM_SHARE_DENY_WRITE, KQ_OPEN_EXISTING, &storage);
    if (FAILED(hr))
        return hr;
    hr = self->LoadDocument(storage);
    // An untitled content is loaded but not tied to the file: no path is remembered, the storage
    // is not held, and the special success code reaches the caller.
    if (hr == KQ_S_CONTENT_UNTITLED) {
        self->m_file.clear();
        storage->Release();
        return hr;
    }
    if (FAILED(hr)) {
        storage->Release();
        return hr;
    }
    self->m_file = path;
    if (self->m_heldStorage)
        self->m_heldStorage->Release();
    // The reference from opening passes to the member, so it is not released here. While it is
    // held, the sharing mode keeps others from writing the file.
    self->m_heldStorage = storage;
    return S_OK;
}

STDMETHODIMP CKQContent::XPersistFile::Save(LPCOLESTR path, BOOL remember)
{
    KQ_CONTENT_OWNER;
    if (!path && self->m_file.empty())
        return E_UNEXPECTED;
    const std::wstring target = path ? std::wstring(path) : self->m_file;
    // The document is written whole under a partial name and then renamed
    // over the old one, which stays as it was when the save fails.
    if (self->m_heldStorage) {
        // The held storage may have the target open with writers denied, which would stand in the
        // way of replacing it. After this call no storage is held until SaveCompleted opens one
        // again.
        self->m_heldStorage->Release();
        self->m_heldStorage = nullptr;
    }
    // Asked before the rename, since afterwards the target exists either way.
    const bool existed = GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES;
    // Made by this call and held, so that the storage opens this very file.
    platform::WholeFileWriter out(target);
    if (!out.Good())
        return STG_FROM_WIN32(out.Error());
    IStorage* storage = nullptr;
    HRESULT hr = KQCreateFileForWrite(out.PartialPath().c_str(), GUID_NULL, &storage);
    if (FAILED(hr))
        return hr;
    // Gives the new file the shell storage that SaveDocument is about to open as existing.
    if (SUCCEEDED(hr))
        hr = self->m_xPersistStorage.InitNew(storage);
    // A project document records the video and audio hardware it was made with.
    if (SUCCEEDED(hr) && self->m_mode == 0)
        hr = KQSaveSysConfigInfo(storage, TRUE, TRUE);
    if (SUCCEEDED(hr))
        hr = self->SaveDocument(storage, TRUE);
    if (SUCCEEDED(hr))
        hr = storage->Commit(STGC_DEFAULT) == S_OK ? hr : E_FAIL;
    // The storage must let go of the partial file before the writer renames it.
    storage->Release();
    if (SUCCEEDED(hr) && !out.Commit())
        hr = STG_E_WRITEFAULT;
    if (FAILED(hr))
        return hr;
    // With a null path the target came from m_file, so there is nothing new to remember.
    if (path && remember)
        self->m_file = path;
    KQShellNotify(existed ? SHCNE_UPDATEITEM : 2, target.c_str(), FALSE);
    return hr;
}

// A null path means the current file. The file is reopened for reading and becomes the held
// storage, in place of the one Save gave up.
STDMETHODIMP CKQContent::XPersistFile::SaveCompleted(LPCOLESTR path)
{
    KQ_CONTENT_OWNER;
    if (path)
        self->m_file = path;
    IStorage* storage = nullptr;
    HRESULT hr = KQGetRootStorageForRead(self->m_file.c_str(), &storage);
    if (FAILED(hr))
        return hr;
    hr = self->m_xPersistStorage.SaveCompleted(storage);
    // XPersistStorage::SaveCompleted took a reference of its own, so the local one is dropped.
    storage->Release();
    if (SUCCEEDED(hr))
        KQShellNotify(SHCNE_UPDATEITEM, self->m_file.c_str(), FALSE);
    return hr;
}

STDMETHODIMP CKQContent::XPersistFile::GetCurFile(LPOLESTR* path)
{
    KQ_CONTENT_OWNER;
    if (!path)
        return E_INVALIDARG;
    // A content without a file answers with the pattern "*" and S_FALSE. The caller owns the text
    // and frees it with CoTaskMemFree.
    const std::wstring text = self->m_file.empty() ? std::wstring(L"*") : self->m_file;
    *path = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!*path)
        return E_OUTOFMEMORY;
    std::wcscpy(*path, text.c_str());
    return self->m_file.empty() ? S_FALSE : S_OK;
}

} // namespace dovrik
