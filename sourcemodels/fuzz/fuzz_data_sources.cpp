// Feeds arbitrary bytes to the loaders of a media source's data-source list
// and file map (the first byte picks the stream version), then saves what was
// loaded; and to the project moniker's loader.
#include <ovt/moniker.h>
#include <ovt/tc_data_sources.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>

namespace {

// Project links are the project manager's: this one stores none.
class NoLinks final : public IKQProjectManager {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the object lives on the fuzz target's stack and must
    // outlast its users; Release deletes nothing.
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP SaveProjectLink(IStream*, const tagKQProjectLinkStruct*) override { return S_OK; }
    // Success with a null link: the loader has to cope with a data source that has no project
    // link.
    STDMETHODIMP LoadProjectLink(IStream*, tagKQProjectLinkStruct** link) override
    {
        *link = nullptr;
        return S_OK;
    }
};

constexpr ULONG kVersions[] = {OVT_STREAM_VERSION_0101, OVT_STREAM_VERSION_0102, OVT_STREAM_VERSION_0103,
                               OVT_STREAM_VERSION_0104, OVT_STREAM_VERSION_0201, OVT_STREAM_VERSION_0202};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The divisor must equal the number of entries in kVersions. A first byte of 8 gives index 2,
    // version 0103.
    const ULONG version = kVersions[data[0] % 6];
    NoLinks manager;
    IStream* in = nullptr;
    if (FAILED(platform::CreateMemoryStream(data + 1, size - 1, &in)))
        return 0;
    std::vector<CTCDataSource*> list;
    ULONG counter = 0;
    CFileInfoMap files;
    HRESULT hr = OvtLoadDataSourceList(in, version, counter, list, &manager);
    // Below version 0104 the file map is built from the loaded list. From 0104 on it is read from
    // the same stream, starting where the list ended, so the list must be loaded first.
    if (SUCCEEDED(hr))
        hr = version < OVT_STREAM_VERSION_0104 ? files.ConvertDataSources(list, version) : files.Load(in, version);
    if (SUCCEEDED(hr)) {
        for (CTCDataSource* dataSource : list)
            dataSource->FillFileInfos(files);
        IStream* out = nullptr;
        if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, &out))) {
            if (SUCCEEDED(OvtSaveDataSourceList(out, counter, list, &manager)))
                files.Save(out);
            out->Release();
        }
    }
    // Runs after a failed load too, since the list holds plain pointers and may already have some
    // entries by then.
    for (CTCDataSource* dataSource : list)
        delete dataSource;
    files.DeleteAll();
    in->Release();

    IMoniker* moniker = nullptr;
    if (SUCCEEDED(CfxCreateInstance(CLSID_OvtMoniker, nullptr, IID_IMoniker, reinterpret_cast<void**>(&moniker)))) {
        // The moniker gets the whole input, including the byte that chose the version above. The
        // earlier stream was released, so in can be reused.
        if (SUCCEEDED(platform::CreateMemoryStream(data, size, &in))) {
            moniker->Load(in);
            in->Release();
        }
        moniker->Release();
    }
    return 0;
}
