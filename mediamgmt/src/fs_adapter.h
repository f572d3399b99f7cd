// The media-storage adapter: one folder tree whose media files become data
// sources of a media table, watched by a folder monitor and indexed by the
// process-wide indexing workers.
#pragma once

#include <vusk/table_adapters.h>

#include <corbel/folder_monitor.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <mutex>
#include <string>

namespace vusk {

// {5C5C0435-98AF-459B-8E5A-5208EE9CBF43}
DEFINE_GUID(CLSID_VUSKAVTableAdapter, 0x5C5C0435, 0x98AF, 0x459B, 0x8E, 0x5A, 0x52, 0x08, 0xEE, 0x9C, 0xBF, 0x43);
// Older video, audio and OMFI adapters whose saved lists load as media-storage adapters.
// {0441FE7C-C61B-11D4-A2CE-08003604371F}
DEFINE_GUID(CLSID_VUSKVideoTableAdapterOld, 0x0441FE7C, 0xC61B, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37,
            0x1F);
// {33475C2C-C61F-11D4-A2CE-08003604371F}
DEFINE_GUID(CLSID_VUSKAudioTableAdapterOld, 0x33475C2C, 0xC61F, 0x11D4, 0xA2, 0xCE, 0x08, 0x00, 0x36, 0x04, 0x37,
            0x1F);
// {5E4DF756-1D6F-491D-9C3F-A941384C7334}
DEFINE_GUID(CLSID_VUSKOMFITableAdapterOld, 0x5E4DF756, 0x1D6F, 0x491D, 0x9C, 0x3F, 0xA9, 0x41, 0x38, 0x4C, 0x73,
            0x34);

constexpr HRESULT VUSK_E_FS_NOT_SUPPORTED = static_cast<HRESULT>(0xC004000Du);
constexpr HRESULT VUSK_E_NOT_INDEXABLE = static_cast<HRESULT>(0xD62E0008u);
// The table refused a data source of the file: not a passing condition.
constexpr HRESULT VUSK_E_TABLE_REFUSED = static_cast<HRESULT>(0xC0040013u);
constexpr DWORD kAdapterLogLevel = 12;

class VUSKFSTableAdapterBase
    : public platform::RefCounted<IPersistStream, IVUSKTableAdapter3, IVUSKFileSystemTableAdapter2, IVUSKDebug,
                                  IKQFolderListener> {
public:
    VUSKFSTableAdapterBase();
    VUSKFSTableAdapterBase(const VUSKFSTableAdapterBase&) = delete;
    VUSKFSTableAdapterBase& operator=(const VUSKFSTableAdapterBase&) = delete;

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IPersistStream (GetClassID is the derived class's)
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    // IVUSKTableAdapter3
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

    // IVUSKFileSystemTableAdapter2
    STDMETHODIMP SetRoot(BSTR root, long clearWriteTypes) override;
    STDMETHODIMP GetRoot(BSTR* root, long* readOnlyByConfiguration) override;
    STDMETHODIMP GetWriteFileTypes(KQStorageFileType* types) override;
    STDMETHODIMP SetWriteFileTypes(KQStorageFileType types) override;

    // IVUSKDebug
    STDMETHODIMP DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result) override;

    // IKQFolderListener (on the monitor's thread)
    STDMETHODIMP OnFileAdded(BSTR path) override;
    STDMETHODIMP OnFileRemoved(BSTR path) override;
    STDMETHODIMP OnFileChanged(BSTR path) override;
    STDMETHODIMP OnFileRenamed(BSTR oldPath, BSTR newPath) override;
    STDMETHODIMP OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place) override;

    // The adapter's own operations; the indexing workers call them too.
    virtual std::wstring GetRootText();
    virtual const wchar_t* GetDescriptionText() = 0;
    virtual const wchar_t* GetVersionText() = 0;
    virtual ULONG GetMediaTypes() = 0;
    virtual HRESULT VerifyRoot(bool notify);
    virtual HRESULT ScanFolder(const std::wstring& folder);
    virtual HRESULT ProcessFile(const std::wstring& path);
    virtual ULONGLONG GetFolderSignature(const std::wstring& prefix);
    virtual void BeginScan();
    virtual void EndScan();

    // Short reads and writes under the adapter's lock.
    HRESULT Status();
    // Stores `hr` as the status unless the status already holds a failure.
    void KeepFailure(HRESULT hr);
    platform::ComPtr<IKQFolderMonitor> Monitor();
    platform::ComPtr<IVUSKTable> Table();
    std::wstring ScanPath();
    ULONG Rtid();

protected:
    ~VUSKFSTableAdapterBase() override;

private:
    HRESULT ValidateForStatus(std::wstring* text);
    HRESULT FillDescriptor(tagVUSKStorageDescriptor& descriptor);

    std::recursive_mutex m_lock;
    std::wstring m_root;
    std::wstring m_scanPath;
    platform::ComPtr<IKQFolderMonitor> m_monitor;
    ULONG m_rtid = 0;
    platform::ComPtr<IVUSKTable> m_table;
    platform::ComPtr<IVUSKTableAdapterManager> m_manager;
    HRESULT m_status = S_FALSE;
    ULONG m_writeFileTypes = 0;
    ULONG m_controllerType = 1;
    ULONG m_storageType = 1;
    bool m_readOnly = false;
    bool m_preventPurge = false;
    bool m_accessible = false;
    bool m_orlumVolume = false;
    bool m_tessraVolume = false;
    DWORD m_scanStart = 0;
    std::atomic<LONG> m_scannedCount{0};
    std::atomic<LONG> m_processedCount{0};
    std::atomic<LONG> m_scanNesting{0};
};

class VUSKAVTableAdapter : public VUSKFSTableAdapterBase {
public:
    STDMETHODIMP GetClassID(CLSID* id) override;
    const wchar_t* GetDescriptionText() override { return L"Vorn Media Storage"; }
    const wchar_t* GetVersionText() override { return L"1.0.0.0"; }
    ULONG GetMediaTypes() override { return KQ_MT_IMAGE | KQ_MT_AUDIO; }
};

HRESULT CreateAVTableAdapter(IUnknown* outer, REFIID iid, void** out);

// The file-system name of the volume that holds a native path, in the names
// the adapters accept ("ntfs", "fat32", "ext4", ...), and whether the volume
// is a network one; false when no mounted volume holds the path.
bool VolumeFileSystem(const std::wstring& path, std::wstring* name, bool* network);

// A new BSTR of `text` in `*out`: E_POINTER for a null out, E_OUTOFMEMORY.
HRESULT AdapterText(BSTR* out, const std::wstring& text);
// The module's text for a result of its own, else the system's.
std::wstring AdapterMessage(HRESULT code);

} // namespace vusk
