// A video HAL for the format-text and hardware-file tests: its one class is a
// video control that lists two compressions, one named with a ratio and one
// with a bare name, and whose storages keep their media files as plain files
// under each storage's root folder.
#include <tovaline_testing/fake_video_control.h>

#include <corbel/hal_records.h>
#include <kestral/family_version.h>

#include <corbel/media_stores.h>
#include <platform/com.h>
#include <platform/file.h>

#include <atomic>
#include <new>
#include <string>

#include "test_video_hal_ids.h"

KQ_FAMILY_VERSION_BLOCK(L"ovt test video HAL")

namespace {

// One storage's store: a media file is the file of that name in its root.
class FolderStore final : public IKQHwMediaStore {
public:
    explicit FolderStore(std::wstring root) : m_root(std::move(root)) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQHwMediaStore)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwMediaStore*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    STDMETHODIMP DeleteMediaFiles(const wchar_t* name) override
    {
        return DeleteFileW(PathOf(name).c_str()) ? S_OK : STG_E_FILENOTFOUND;
    }
    STDMETHODIMP QueryMediaFiles(const wchar_t* name, DWORD* planes) override
    {
        const bool present = GetFileAttributesW(PathOf(name).c_str()) != INVALID_FILE_ATTRIBUTES;
        *planes = present ? KQHW_MEDIA_PLANES_PICTURE : 0;
        return present ? S_OK : S_FALSE;
    }
    STDMETHODIMP QueryStoreValues(DWORD, DWORD, DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateRecordClip(const wchar_t*, DWORD, DWORD, const tagKQHwVideoStorageFormat*, IUnknown**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP OpenMediaFile(const wchar_t*, DWORD, DWORD, DWORD*, const tagKQHwVideoStorageFormat*, IKQHwClip**,
                               GUID) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EnumMediaFiles(const wchar_t*, WORD*, tagKQHwMediaFileRecord***) override { return E_NOTIMPL; }
    STDMETHODIMP ReservedOperation(DWORD, DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP CreateRecordClipList(DWORD, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetMediaFileNames(const GUID*, const wchar_t*, wchar_t*, wchar_t*, DWORD) override
    {
        return E_NOTIMPL;
    }

private:
    ~FolderStore() = default;
    std::wstring PathOf(const wchar_t* name) const { return m_root + L"/" + name; }

    std::wstring m_root;
    std::atomic<ULONG> m_refs{1};
};

// The storages the test lists (numbered from 1), each a folder store.
class FolderStorages final : public tovaline_test::FakeStorages {
public:
    STDMETHODIMP GetStore(DWORD index, IKQHwMediaStore** store) override
    {
        *store = nullptr;
        if (index < 1 || index > storages.size())
            return E_INVALIDARG;
        *store = new (std::nothrow) FolderStore(storages[index - 1].root);
        return *store ? S_OK : E_OUTOFMEMORY;
    }
};

// The control lives as long as the process; its references are only counted.
tovaline_test::FakeVideoControl& Control()
{
    static tovaline_test::FakeVideoControl* control = [] {
        auto* c = new tovaline_test::FakeVideoControl;
        c->compressions = {
            tovaline_test::MakeCompression(kRatioCodecId, KQHWCOMP_RATIO, 1, L"Test codec", L"", 4.0),
            tovaline_test::MakeCompression(kPlainCodecId, 0, 1, L"Plain codec", L"", 0.0),
        };
        c->stores = new FolderStorages;
        return c;
    }();
    return *control;
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    static tovaline_test::VideoControlFactory factory(CLSID_OvtTestVideoHal, &Control);
    return factory.Serve(clsid, riid, ppv);
}

STDAPI DllCanUnloadNow()
{
    return S_FALSE;
}
