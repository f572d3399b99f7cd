// The asset-management adapter: keeps the connection settings of a
// workgroup's media indexer, persists them in the "ZQVA" chunk, and forwards
// every table question to its translator, made at Init, which talks to the
// asset-management client in the process's Java virtual machine.
#pragma once

#include <platform/simple_object.h>
#include <vusk/table_adapters.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace vusk {

constexpr HRESULT VUSK_E_JAVA_RUNTIME = static_cast<HRESULT>(0xC0040014u);
constexpr HRESULT VUSK_E_CLIENT_INIT = static_cast<HRESULT>(0xC0040016u);
// A Java exception, and a failure of the bridge, from the client side.
constexpr HRESULT VUSK_E_JAVA_EXCEPTION = static_cast<HRESULT>(0xC0040017u);
constexpr HRESULT VUSK_E_BRIDGE_EXCEPTION = static_cast<HRESULT>(0xC0040018u);

struct CrossweftSettings {
    std::wstring workgroup;
    std::wstring indexer;
    bool isHighAvailabilityGroup = false;
    LONG controllerType = 0;
    LONG storageType = 0;
};

// The native half of the asset-management adapter.
class VUSKCrossweftAdapterTranslator {
public:
    virtual ~VUSKCrossweftAdapterTranslator() = default;
    virtual HRESULT SetIndexer(const std::wstring& name, bool isHighAvailabilityGroup) = 0;
    virtual void SetDiskTypes(LONG controllerType, LONG storageType) = 0;
    virtual HRESULT GetStatus(ULONG key, BSTR* text) = 0;
    virtual HRESULT GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors) = 0;
    virtual HRESULT GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors) = 0;
    virtual HRESULT Register(tagVUSKChannel* channel) = 0;
    virtual HRESULT Revoke(tagVUSKChannel* channel) = 0;
    virtual HRESULT GetStoragePathsFromClipname(const wchar_t* clipName, BSTR* paths) = 0;
    virtual HRESULT Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) = 0;
    virtual HRESULT Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                            tagVUSKLookupResult* results) = 0;

    // Loads the virtual machine when needed (0xC0040014 when it cannot be),
    // joins the workgroup (0xC0040015 for another one than the process's) and
    // builds the translator on the client's table adapter.
    static HRESULT NewInstance(const CrossweftSettings& settings, IUnknown* adapter, IVUSKTable* table, ULONG rtid,
                               std::unique_ptr<VUSKCrossweftAdapterTranslator>* translator);
};

// How translators are made: by NewInstance, or by the maker a test puts in
// its place (null: NewInstance again).
using TranslatorMaker = HRESULT (*)(const CrossweftSettings& settings, IUnknown* adapter, IVUSKTable* table,
                                    ULONG rtid, std::unique_ptr<VUSKCrossweftAdapterTranslator>* translator);
void SetTranslatorMaker(TranslatorMaker maker);

class VUSKCrossweftAdapter
    : public platform::RefCounted<IPersistStream, IVUSKCrossweftServerTableAdapter, IVUSKTableInspector2> {
public:
    VUSKCrossweftAdapter();
    VUSKCrossweftAdapter(const VUSKCrossweftAdapter&) = delete;
    VUSKCrossweftAdapter& operator=(const VUSKCrossweftAdapter&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IPersistStream
    STDMETHODIMP GetClassID(CLSID* id) override;
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IVUSKCrossweftServerTableAdapter
    STDMETHODIMP Init(IVUSKTable* table, ULONG rtid) override;
    STDMETHODIMP Term() override;
    STDMETHODIMP Configure(HWND window) override;
    STDMETHODIMP GetName(BSTR* name) override;
    STDMETHODIMP GetDescription(BSTR* description) override;
    STDMETHODIMP GetVersion(BSTR* version) override;
    STDMETHODIMP GetRuntimeId(ULONG* rtid) override;
    STDMETHODIMP GetStatus(ULONG key, BSTR* status) override;
    STDMETHODIMP SupportsMediaType(KQMediaType type) override;
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality) override;
    STDMETHODIMP GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors) override;
    STDMETHODIMP Register(tagVUSKChannel* channel) override;
    STDMETHODIMP Revoke(tagVUSKChannel* channel) override;
    STDMETHODIMP StorageScanning(long enable) override;
    STDMETHODIMP GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors) override;
    STDMETHODIMP Configure2(HWND window, IUnknown* context) override;
    STDMETHODIMP GetStoragePathsFromClipname(const wchar_t* clipName, BSTR* paths) override;

    // IVUSKTableInspector2
    STDMETHODIMP AddChannelListener(tagVUSKChannel* channel, long sendReset, LPWSTR id,
                                    IVUSKChannelListener* listener) override;
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel* channel, LPWSTR id, IVUSKChannelListener* listener) override;
    STDMETHODIMP Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria, tagVUSKLookupResult* result) override;
    STDMETHODIMP GetQualityDescriptor(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality) override;
    STDMETHODIMP Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                         tagVUSKLookupResult* results) override;

protected:
    ~VUSKCrossweftAdapter() override;

private:
    std::recursive_mutex m_lock;
    ULONG m_rtid = 0;
    CrossweftSettings m_settings;
    // Shared so a call in progress keeps it while Term lets it go.
    std::shared_ptr<VUSKCrossweftAdapterTranslator> m_translator;
};

HRESULT CreateCrossweftAdapter(IUnknown* outer, REFIID iid, void** out);

} // namespace vusk
