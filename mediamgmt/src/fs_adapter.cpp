/*
 * Indexes a folder tree of media files into an IVUSKTable and keeps the entries current while
 * files come and go. Load, SetRoot and Init lead to VerifyRoot, which clears the adapter's old
 * entries, validates the root, starts a folder monitor and queues a full scan. ScanFolder queues
 * the files it finds, and ProcessFile parses one file and adds its data sources; monitor callbacks
 * go to ProcessFile directly and fall back to the queue when a file is busy. Settings, table and
 * monitor are shared between threads under m_lock, and slow calls mostly work on copies taken
 * under it. Until Init has supplied a table with an adapter manager, VerifyRoot only resets the
 * status.
 */
#include "fs_adapter.h"
#include "ui/fs_adapter_dialog.h"

#include "aggregate.h"
#include "indexing_queue.h"
#include "media_table.h"

#include <corbel/file_parsers.h>
#include <vusk/channels.h>
#include <vusk/clip_info.h>
#include <vusk/event_log.h>
#include <vusk/exception.h>
#include <vusk/file_names.h>
#include <vusk/media_roots.h>
#include <vusk/quality.h>

#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/media_stores.h>
#include <corbel/shared_storage.h>
#include <corbel/storage_descriptors.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/mount_table.h>
#include <platform/sync.h>
#include <platform/text.h>

#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <new>

namespace vusk {

namespace {

constexpr ULONG kChunkFSAD = 0x46534144; // "FSAD"
// The versions rise by one, so Load can tell with a plain > which fields a stored chunk holds.
// Save writes the newest, and a new field needs a new version at the end of the list.
constexpr ULONG kFsad0100 = 0x30313030;
constexpr ULONG kFsad0101 = 0x30313031;
constexpr ULONG kFsad0102 = 0x30313032;
constexpr ULONG kFsad0103 = 0x30313033;
constexpr ULONG kFsad0104 = 0x30313034;
constexpr ULONG kFsad0105 = 0x30313035;
constexpr ULONG kFsad0106 = 0x30313036;

// These two values only reach the log lines of VerifyRoot; no decision depends on them.
constexpr DWORD kDriveFixed = 3;
constexpr DWORD kDriveRemote = 4;

constexpr HRESULT kMonitorErrorEvent = static_cast<HRESULT>(0xC0040010u);

const wchar_t kRootNotValid[] = L"The root folder is not valid.  Make sure you have selected a  folder and that you "
                                L"have at least read access to it.";

constexpr GUID kMxfFiles = KQHW_FILE_FORMAT_MXF_PAIR;
constexpr GUID kOmfFiles = KQHW_FILE_FORMAT_OMF;
constexpr GUID kNativeFiles = KQHW_FILE_FORMAT_GEN;
constexpr GUID kWaveFiles = CLSID_KQWAVAudioParser;

// Works on its own copy of the text. towlower follows the C locale, so which letters beyond ASCII
// are folded depends on that setting.
std::wstring Lower(std::wstring text)
{
    for (auto& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

// ScanFolder and the folder callbacks all pass paths through here, so a file is queued and looked
// up under one spelling. A path that cannot be normalised comes back as it was given.
std::wstring Normalized(const std::wstring& path)
{
    wchar_t normal[VUSK_MAX_PATH] = {};
    // Case is kept: names on this platform's file systems differ by case.
    if (FAILED(KQFilePathNormalizeEx(path.c_str(), normal, VUSK_MAX_PATH, FALSE)))
        return path;
    return normal;
}

// Compared without case.
std::wstring Searchable(const std::wstring& path)
{
    return Lower(path);
}

// The switch matches whole values, not single bits: a mask that combines types in a way not listed
// here gives GUID_NULL.
const GUID& FileTypeGuid(ULONG recordingType)
{
    switch (recordingType) {
    case KQ_SF_MXF_VIDEO:
    case KQ_SF_MXF_AUDIO:
    case KQ_SF_MXF: return kMxfFiles;
    case KQ_SF_OMF_VIDEO:
    case KQ_SF_OMF_AUDIO: return kOmfFiles;
    case KQ_SF_GEN:
    case KQ_SF_NATIVE: return kNativeFiles;
    case KQ_SF_WAVE: return kWaveFiles;
    default: return GUID_NULL;
    }
}

// Linux file-system types by the names the adapters accept: the local and
// network kinds this platform mounts media on, and the shared-storage kinds.
const wchar_t* AcceptedName(const std::string& type)
{
    // Several mount types fold into one adapter name: "cvfs" and "snfs" both give "snfs". The
    // match is exact and case-sensitive, and a type that is not listed gives nullptr.
    static const std::pair<const char*, const wchar_t*> kNames[] = {
        {"vfat", L"fat32"},   {"msdos", L"fat32"},    {"ntfs", L"ntfs"},       {"ntfs3", L"ntfs"},
        {"snfs", L"snfs"},    {"cvfs", L"snfs"},      {"vornfs", L"vornfs"},   {"vornfos", L"vornfos"},
        {"ext2", L"ext2"},    {"ext3", L"ext3"},      {"ext4", L"ext4"},       {"xfs", L"xfs"},
        {"btrfs", L"btrfs"},  {"tmpfs", L"tmpfs"},    {"overlay", L"overlay"}, {"zfs", L"zfs"},
        {"f2fs", L"f2fs"},    {"nfs", L"nfs"},        {"nfs4", L"nfs4"},       {"cifs", L"cifs"},
        {"smb3", L"smb3"},
    };
    for (const auto& [linux, name] : kNames)
        if (type == linux)
            return name;
    return nullptr;
}

// Takes a name that AcceptedName has already translated. "vfat" and "msdos" become "fat32", the
// one translated name that is not also a key of the table, hence the extra test.
bool IsAcceptedFileSystem(const std::wstring& name)
{
    return AcceptedName(platform::ToUtf8(name)) != nullptr || name == L"fat32";
}

bool ContainsAny(const std::wstring& text, std::initializer_list<const wchar_t*> parts)
{
    for (const wchar_t* part : parts)
        if (text.find(part) != std::wstring::npos)
            return true;
    return false;
}

} // namespace

// Returns false and leaves both outputs untouched when no mount entry is found for the path. An
// unlisted type still succeeds and comes back under its raw mount name, so VerifyRoot can log it
// before refusing it.
bool VolumeFileSystem(const std::wstring& path, std::wstring* name, bool* network)
{
    const auto table = platform::ReadMountTable();
    const platform::MountEntry* entry = platform::FindMount(table, platform::ToUtf8(path));
    if (!entry)
        return false;
    const wchar_t* accepted = AcceptedName(entry->type);
    *name = accepted ? std::wstring(accepted) : platform::FromUtf8(entry->type);
    *network = platform::IsNetworkFileSystem(entry->type);
    return true;
}

// The caller owns the string and releases it with SysFreeString.
HRESULT AdapterText(BSTR* out, const std::wstring& text)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

std::wstring AdapterMessage(HRESULT code)
{
    // The cast is needed because HRESULT is signed: labels such as 0xC0040007u do not fit a signed
    // 32-bit switch value and would not compile.
    switch (static_cast<uint32_t>(code)) {
    case 0xC0040007u: return L"The storage root has no network name.";
    case 0xC0040008u: return L"The remote table is this table.";
    case 0xC0040009u: return L"Not connected to the media indexing service.";
    // The %s is a placeholder that GetStatus replaces with the root.
    case 0xC004000Au:
        return L"The network path %s names this computer, but no local folder serves it.";
    case 0xC004000Du: return L"The file system of the storage is not supported.";
    case 0xC0040011u: return L"The machine is not an allowed media indexing server.";
    case 0xC0040012u: return L"One or more storages of the media indexing service cannot be reached.";
    case 0xC0040014u: return L"The Java runtime could not be loaded.";
    case 0xC0040015u: return L"Already installed in another workgroup.";
    case 0xC0040016u: return L"The asset-management client could not be initialised.";
    case 0xC0040017u: return L"A Java exception occurred.";
    case 0xC0040018u: return L"An exception occurred in the Java bridge.";
    case 0xD62E0008u: return L"The file is not an indexable media file.";
    default: return CVUSKException(code, nullptr, nullptr).Message();
    }
}

VUSKFSTableAdapterBase::VUSKFSTableAdapterBase()
{
    // Paired with the decrement in the destructor: each living adapter counts once.
    ++ModuleObjectCount();
}

VUSKFSTableAdapterBase::~VUSKFSTableAdapterBase()
{
    --ModuleObjectCount();
}

STDMETHODIMP VUSKFSTableAdapterBase::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown has to give the same pointer on every query, as COM compares these pointers to tell
    // objects apart. Several bases derive from IUnknown, so the cast names one of them, and that
    // choice must stay the same.
    if (iid == IID_IUnknown || iid == IID_IVUSKTableAdapter || iid == IID_IVUSKTableAdapter2 ||
        iid == IID_IVUSKTableAdapter3)
        *out = static_cast<IVUSKTableAdapter3*>(this);
    else if (iid == IID_IVUSKFileSystemTableAdapter || iid == IID_IVUSKFileSystemTableAdapter2)
        *out = static_cast<IVUSKFileSystemTableAdapter2*>(this);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(this);
    else if (iid == IID_IVUSKDebug)
        *out = static_cast<IVUSKDebug*>(this);
    else if (iid == IID_IKQFolderListener)
        *out = static_cast<IKQFolderListener*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// ---- Persistence ---------------------------------------------------------

STDMETHODIMP VUSKFSTableAdapterBase::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // Everything is read into locals, and the members change only once the chunk has been closed
    // successfully.
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kChunkFSAD, &version);
    if (FAILED(hr))
        return hr;
    wchar_t root[VUSK_MAX_PATH + 1] = {};
    wchar_t scanPath[VUSK_MAX_PATH + 1] = {};
    // These defaults stand for fields an older chunk lacks. A kFsad0103 chunk, for example, ends
    // before the write types: they stay 0, which makes the adapter read-only and prevents purging,
    // while controller and storage stay 1.
    ULONG writeTypes = 0, controller = 1, storage = 1, purge = 0;
    bool purgeRead = false;
    hr = in.GetTString(root, VUSK_MAX_PATH + 1);
    if (SUCCEEDED(hr) && version > kFsad0100)
        hr = in.GetTString(scanPath, VUSK_MAX_PATH + 1);
    // This value and the next are passed over, but they take up room in the stream, so the skips
    // must stay for the later fields to line up.
    if (SUCCEEDED(hr) && version > kFsad0101)
        hr = in.SkipInt32();
    if (SUCCEEDED(hr) && version > kFsad0102)
        hr = in.SkipInt32();
    if (SUCCEEDED(hr) && version > kFsad0103)
        hr = in.GetUInt32(&writeTypes);
    if (SUCCEEDED(hr) && version > kFsad0104) {
        hr = in.GetUInt32(&controller);
        if (SUCCEEDED(hr))
            hr = in.GetUInt32(&storage);
    }
    if (SUCCEEDED(hr) && version > kFsad0105) {
        hr = in.GetUInt32(&purge);
        purgeRead = true;
    }
    // A truncated chunk is refused whole: nothing of it is taken.
    if (FAILED(hr))
        return hr;
    hr = in.ChunkReadClose();
    if (FAILED(hr))
        return hr;

    // VerifyRoot works on the members, so the new settings must be in place before it runs. The
    // old ones are kept to be put back if it refuses them.
    std::wstring oldRoot, oldScan;
    ULONG oldTypes, oldController, oldStorage;
    bool oldPurge;
    {
        std::lock_guard guard(m_lock);
        oldRoot = m_root;
        oldScan = m_scanPath;
        oldTypes = m_writeFileTypes;
        oldController = m_controllerType;
        oldStorage = m_storageType;
        oldPurge = m_preventPurge;
        m_root = root;
        m_scanPath = scanPath;
        m_writeFileTypes = writeTypes;
        m_controllerType = controller;
        m_storageType = storage;
        // A stored purge flag wins. Chunks too old to have one derive it: no write types means
        // purging is prevented.
        m_preventPurge = purgeRead ? purge != 0 : writeTypes == 0;
        m_readOnly = writeTypes == 0;
    }
    // Before Init there is no manager, and VerifyRoot then returns S_OK at once. Loading first and
    // initialising later therefore just stores the settings, and Init does the real check.
    hr = VerifyRoot(true);
    if (FAILED(hr)) {
        std::lock_guard guard(m_lock);
        m_root = oldRoot;
        m_scanPath = oldScan;
        m_writeFileTypes = oldTypes;
        m_controllerType = oldController;
        m_storageType = oldStorage;
        m_preventPurge = oldPurge;
        m_readOnly = oldTypes == 0;
        return hr;
    }
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    // Held for the whole write, so the chunk cannot mix settings from before and after a change.
    std::lock_guard guard(m_lock);
    CKQStreamHelper out(stream);
    HRESULT hr = out.ChunkWriteOpen(kChunkFSAD, kFsad0106);
    if (FAILED(hr))
        return hr;
    // The order and width of the fields must mirror Load.
    out.PutTString(m_root.c_str());
    out.PutTString(m_scanPath.c_str());
    // Two zeros fill the places that Load skips.
    out.PutInt32(0);
    out.PutInt32(0);
    out.PutUInt32(m_writeFileTypes);
    out.PutUInt32(m_controllerType);
    out.PutUInt32(m_storageType);
    out.PutUInt32(m_preventPurge ? 1 : 0);
    return out.ChunkWriteClose();
}

STDMETHODIMP VUSKFSTableAdapterBase::GetSizeMax(ULARGE_INTEGER* size)
{
    return size ? E_NOTIMPL : E_POINTER;
}

// ---- Table adapter --------------------------------------------------------

STDMETHODIMP VUSKFSTableAdapterBase::Init(IVUSKTable* table, ULONG rtid)
{
    {
        std::lock_guard guard(m_lock);
        m_table = platform::ComPtr<IVUSKTable>(table);
        m_manager.reset();
        HRESULT hr = table ? table->QueryInterface(IID_IVUSKTableAdapterManager, m_manager.put_void()) : E_POINTER;
        // Without a manager the adapter cannot work, so Term lets go of the table again. Term
        // takes m_lock while it is held here, so this path relies on a mutex that one thread can
        // lock twice.
        if (FAILED(hr)) {
            Term();
            return hr;
        }
        m_rtid = rtid;
    }
    // Runs after the lock is released and fires no update. A root that cannot be verified does not
    // fail Init: the check is queued as kIndexVerifyRoot work and the caller gets S_OK.
    if (FAILED(VerifyRoot(false)))
        EnqueueIndexingWork(this, nullptr, kIndexVerifyRoot, true);
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::Term()
{
    platform::ComPtr<IKQFolderMonitor> monitor;
    platform::ComPtr<IVUSKTable> table;
    ULONG rtid = 0;
    {
        std::lock_guard guard(m_lock);
        // Monitor and table are moved out under the lock and called after this scope has ended, so
        // a listener callback that waits for m_lock on another thread is not held up by it.
        monitor = std::move(m_monitor);
        table = std::move(m_table);
        m_manager.reset();
        // Copied before it is cleared, because the scan end below must still be reported under the
        // old id.
        rtid = m_rtid;
        m_rtid = 0;
    }
    // The monitor holds this adapter as its listener: it is stopped and let
    // go of here, or neither would ever be freed.
    if (monitor) {
        monitor->Unadvise(this);
        monitor->Close();
    }
    if (monitor && table)
        VUSKScanEnded(table.get(), rtid);
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::Configure(HWND window)
{
    return Configure2(window, static_cast<IVUSKTableAdapter3*>(this));
}

STDMETHODIMP VUSKFSTableAdapterBase::Configure2(HWND window, IUnknown* context)
{
    FSAdapterSettings settings;
    {
        std::lock_guard guard(m_lock);
        // The dialog edits a copy, and the lock is not held while it is open, so indexing can go
        // on meanwhile.
        settings = {m_root, m_preventPurge, m_writeFileTypes, m_controllerType, m_storageType};
    }
    BSTR title = nullptr;
    GetName(&title);
    CVUSKFSAdapterDialog dialog(settings, title ? title : L"", context, static_cast<QWidget*>(window));
    SysFreeString(title);
    // Cancelling leaves every setting as it was.
    if (dialog.exec() != QDialog::Accepted)
        return E_ABORT;
    const FSAdapterSettings& chosen = dialog.Settings();
    {
        // Stored before SetRoot is called, because VerifyRoot derives m_readOnly from the write
        // types. The root itself is left to SetRoot.
        std::lock_guard guard(m_lock);
        m_preventPurge = chosen.preventPurge;
        m_writeFileTypes = chosen.writeType;
        m_controllerType = chosen.controller;
        m_storageType = chosen.storage;
    }
    // Setting the root checks it and starts scanning it anew.
    BSTR root = SysAllocString(chosen.path.c_str());
    if (!root)
        return E_OUTOFMEMORY;
    // The 0 keeps the write types just stored; any other value would clear them.
    const HRESULT hr = SetRoot(root, 0);
    SysFreeString(root);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::GetName(BSTR* name)
{
    const std::wstring root = GetRootText();
    return AdapterText(name, root.empty() ? std::wstring(L"<No storage>") : root);
}

STDMETHODIMP VUSKFSTableAdapterBase::GetDescription(BSTR* description)
{
    return AdapterText(description, GetDescriptionText());
}

STDMETHODIMP VUSKFSTableAdapterBase::GetVersion(BSTR* version)
{
    return AdapterText(version, GetVersionText());
}

STDMETHODIMP VUSKFSTableAdapterBase::GetRuntimeId(ULONG* rtid)
{
    if (!rtid)
        return E_POINTER;
    *rtid = Rtid();
    return S_OK;
}

// Checks the root as it is now, without touching m_status or m_accessible. The members are copied
// first so that the lock is not held during the check. A writable root with write types set and
// the local path /media/a gives "Normal - /media/a"; the network form is shown only when there is
// no local one.
HRESULT VUSKFSTableAdapterBase::ValidateForStatus(std::wstring* text)
{
    std::wstring root;
    bool readOnly;
    {
        std::lock_guard guard(m_lock);
        root = m_root;
        readOnly = m_readOnly;
    }
    wchar_t local[VUSK_MAX_PATH] = {}, unc[VUSK_MAX_PATH] = {};
    bool accessible = false, notWritable = false;
    const HRESULT hr = VUSKValidateRoot(static_cast<KQMediaType>(GetMediaTypes()), root.c_str(), local, unc,
                                        VUSK_MAX_PATH, accessible, notWritable, true);
    if (FAILED(hr)) {
        *text = AdapterMessage(hr);
        return hr;
    }
    // The validation can succeed and still find the root inaccessible: the text then names the
    // problem while the result stays a success code.
    if (!accessible) {
        *text = kRootNotValid;
        return hr;
    }
    *text = std::wstring(notWritable || readOnly ? L"Read-only - " : L"Normal - ") + (local[0] ? local : unc);
    if (text->size() > 254)
        text->resize(254);
    return hr;
}

STDMETHODIMP VUSKFSTableAdapterBase::GetStatus(ULONG key, BSTR* status)
{
    // Key 0 prefers the stored state: starting, failed or inaccessible. Key 1 leaves the text
    // empty and so goes straight to a new validation.
    if (key > 1)
        return E_INVALIDARG;
    if (!status)
        return E_POINTER;
    HRESULT result;
    std::wstring text;
    {
        std::lock_guard guard(m_lock);
        result = m_status;
        if (key == 0) {
            if (!m_table || m_root.empty())
                text = L"Starting...";
            else if (FAILED(m_status)) {
                text = AdapterMessage(m_status);
                // Only this message has a placeholder. It is filled with the root and the whole
                // text is cut to 255 characters.
                if (m_status == VUSK_E_UNC_TO_THIS_MACHINE) {
                    std::wstring formatted(text);
                    const size_t at = formatted.find(L"%s");
                    if (at != std::wstring::npos)
                        formatted.replace(at, 2, m_root);
                    text = formatted.substr(0, 255);
                }
            } else if (!m_accessible)
                text = kRootNotValid;
        }
    }
    // An empty text means that nothing stored needs reporting, so the root is validated now and
    // that result replaces the stored one.
    if (text.empty())
        result = ValidateForStatus(&text);
    const HRESULT hr = AdapterText(status, text);
    return FAILED(hr) ? hr : result;
}

STDMETHODIMP VUSKFSTableAdapterBase::SupportsMediaType(KQMediaType type)
{
    // One shared media type is enough. S_FALSE also passes SUCCEEDED, so callers must compare with
    // S_OK.
    return (type & GetMediaTypes()) ? S_OK : S_FALSE;
}

STDMETHODIMP VUSKFSTableAdapterBase::GetQualityDescriptor(KQMediaType type, GUID qid,
                                                          tagVUSKQualityDescriptor* quality)
{
    if (!quality)
        return E_POINTER;
    return VUSKGetQualityDescriptor(type, qid, quality);
}

HRESULT VUSKFSTableAdapterBase::FillDescriptor(tagVUSKStorageDescriptor& descriptor)
{
    std::lock_guard guard(m_lock);
    descriptor.type = static_cast<KQMediaType>(GetMediaTypes());
    // The string belongs to the descriptor from here on, and whoever receives the descriptor frees
    // it.
    descriptor.root = SysAllocStringLen(m_root.c_str(), static_cast<UINT>(m_root.size()));
    if (!descriptor.root)
        return E_OUTOFMEMORY;
    // Bit 1 marks read-only and bit 4 prevents purging, so an adapter with both reports 5.
    descriptor.flags = (m_readOnly ? 1u : 0u) | (m_preventPurge ? 4u : 0u);
    descriptor.filetype = FileTypeGuid(m_writeFileTypes);
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    descriptors->count = 0;
    // An adapter has one root and so reports one element. The array is task memory that passes to
    // the caller.
    descriptors->pstgdesc = static_cast<tagVUSKStorageDescriptor*>(CoTaskMemAlloc(sizeof(tagVUSKStorageDescriptor)));
    if (!descriptors->pstgdesc)
        return E_OUTOFMEMORY;
    *descriptors->pstgdesc = {};
    descriptors->count = 1;
    return FillDescriptor(*descriptors->pstgdesc);
}

STDMETHODIMP VUSKFSTableAdapterBase::GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors)
{
    if (!descriptors)
        return E_POINTER;
    descriptors->count = 0;
    descriptors->pstgdesc =
        static_cast<tagVUSKStorageDescriptor2*>(CoTaskMemAlloc(sizeof(tagVUSKStorageDescriptor2)));
    if (!descriptors->pstgdesc)
        return E_OUTOFMEMORY;
    *descriptors->pstgdesc = {};
    descriptors->count = 1;
    tagVUSKStorageDescriptor2& d = *descriptors->pstgdesc;
    // FillDescriptor locks for itself, so the lock for the remaining fields is taken only
    // afterwards.
    HRESULT hr = FillDescriptor(d.desc);
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    d.recordingtype = static_cast<KQStorageFileType>(m_writeFileTypes);
    d.adaptertype = m_controllerType;
    d.storagetype = m_storageType;
    DWORD volume = 0;
    // The result of the volume lookup becomes the result of the whole call; by then the other
    // fields are already filled.
    hr = KQHWGetDiskVolumeIdFromPath(m_root.c_str(), &volume);
    d.diskVolumeId = volume;
    return hr;
}

STDMETHODIMP VUSKFSTableAdapterBase::Register(tagVUSKChannel*)
{
    return E_NOTIMPL;
}

STDMETHODIMP VUSKFSTableAdapterBase::Revoke(tagVUSKChannel*)
{
    return E_NOTIMPL;
}

STDMETHODIMP VUSKFSTableAdapterBase::StorageScanning(long enable)
{
    // Without a running monitor there is nothing to switch, and the call still succeeds.
    if (auto monitor = Monitor())
        monitor->EnableScanning(enable);
    return S_OK;
}

// ---- File-system adapter ----------------------------------------------------

STDMETHODIMP VUSKFSTableAdapterBase::SetRoot(BSTR root, long clearWriteTypes)
{
    {
        std::lock_guard guard(m_lock);
        // A null root keeps the current one, which turns the call into a fresh check and scan of
        // the same folder.
        if (root)
            m_root = root;
        if (clearWriteTypes)
            m_writeFileTypes = 0;
    }
    return VerifyRoot(true);
}

STDMETHODIMP VUSKFSTableAdapterBase::GetRoot(BSTR* root, long* readOnlyByConfiguration)
{
    if (!root || !readOnlyByConfiguration)
        return E_POINTER;
    // Tells only what the configuration says: it looks at the write types, while m_readOnly is
    // also set when the volume itself cannot be written.
    std::lock_guard guard(m_lock);
    *readOnlyByConfiguration = m_writeFileTypes == 0 ? 1 : 0;
    return AdapterText(root, m_root);
}

STDMETHODIMP VUSKFSTableAdapterBase::GetWriteFileTypes(KQStorageFileType* types)
{
    if (!types)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *types = static_cast<KQStorageFileType>(m_writeFileTypes);
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::SetWriteFileTypes(KQStorageFileType types)
{
    // Refuses values with the top bit set, which are negative when read as a signed number.
    if (static_cast<LONG>(types) < 0)
        return E_INVALIDARG;
    std::lock_guard guard(m_lock);
    m_writeFileTypes = types;
    m_readOnly = types == 0;
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::DebugCommand(ULONG command, ULONG count, VARIANT* params, VARIANT* result)
{
    if (!result)
        return E_POINTER;
    // The adapter has no commands of its own and hands each one to the table.
    auto table = Table();
    if (!table)
        return E_UNEXPECTED;
    platform::ComPtr<IVUSKDebug> debug;
    if (FAILED(table->QueryInterface(IID_IVUSKDebug, debug.put_void())))
        return E_NOTIMPL;
    return debug->DebugCommand(command, count, params, result);
}

// ---- Folder listener --------------------------------------------------------

STDMETHODIMP VUSKFSTableAdapterBase::OnFileAdded(BSTR path)
{
    if (!path)
        return E_POINTER;
    const std::wstring normal = Normalized(path);
    // The file is tried at once on the calling thread. Only results that count as busy are queued
    // for another try; other failures are dropped, so the monitor gets S_OK either way.
    const HRESULT hr = ProcessFile(normal);
    if (IsBusyFileResult(hr))
        EnqueueIndexingWork(this, normal.c_str(), hr == VUSK_E_RETRY_LATER ? kIndexChangedFile : kIndexFoundFile,
                            false);
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::OnFileChanged(BSTR path)
{
    // A change is treated like a new file: it is parsed afresh and its sources are offered to the
    // table again.
    return OnFileAdded(path);
}

STDMETHODIMP VUSKFSTableAdapterBase::OnFileRemoved(BSTR path)
{
    if (!path)
        return E_POINTER;
    auto table = Table();
    if (!table)
        return S_OK;
    const std::wstring scanPath = ScanPath();
    wchar_t clip[VUSK_MAX_PATH] = {};
    // The file no longer exists, so only its name is parsed and all content outputs are null. The
    // scan path must be the one ProcessFile used, or the clip name would not match the entry in
    // the table.
    if (FAILED(KQHWParseFileName(Normalized(path).c_str(), scanPath.c_str(), clip, VUSK_MAX_PATH, 0, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)))
        return S_OK;
    BSTR name = SysAllocString(clip);
    if (!name)
        return E_OUTOFMEMORY;
    // The media type can no longer be read from the file, so the clip is removed for both image
    // and audio.
    table->RemoveDataSource(Rtid(), static_cast<KQMediaType>(KQ_MT_IMAGE | KQ_MT_AUDIO), name, 0xFFFFFFFFu);
    SysFreeString(name);
    return S_OK;
}

STDMETHODIMP VUSKFSTableAdapterBase::OnFileRenamed(BSTR oldPath, BSTR newPath)
{
    // Removal comes first: if both paths lead to the same clip name, the other order would delete
    // the entry just added.
    OnFileRemoved(oldPath);
    return OnFileAdded(newPath);
}

STDMETHODIMP VUSKFSTableAdapterBase::OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place)
{
    wchar_t code[64];
    std::swprintf(code, 64, L"0x%08x (%lsfatal)", static_cast<unsigned>(result), fatal ? L"" : L"non-");
    VUSKLogEvent(kAdapterLogLevel, static_cast<DWORD>(kMonitorErrorEvent), code, place ? place : L"",
                 root ? root : L"", static_cast<const wchar_t*>(nullptr));
    // Other errors are only logged. A fatal one becomes the status unless an earlier failure is
    // already there, so the first cause stays visible.
    if (fatal) {
        std::lock_guard guard(m_lock);
        if (!FAILED(m_status))
            m_status = result;
    }
    return S_OK;
}

// ---- Own operations ---------------------------------------------------------

std::wstring VUSKFSTableAdapterBase::GetRootText()
{
    std::lock_guard guard(m_lock);
    return m_root;
}

HRESULT VUSKFSTableAdapterBase::Status()
{
    std::lock_guard guard(m_lock);
    return m_status;
}

// The first failure wins and stays until VerifyRoot sets the status back to S_OK.
void VUSKFSTableAdapterBase::KeepFailure(HRESULT hr)
{
    std::lock_guard guard(m_lock);
    if (!FAILED(m_status))
        m_status = hr;
}

// This getter and the next hand out a counted pointer copied under the lock. Callers can use it
// without holding m_lock, and the object stays alive even if Term runs meanwhile.
platform::ComPtr<IKQFolderMonitor> VUSKFSTableAdapterBase::Monitor()
{
    std::lock_guard guard(m_lock);
    return m_monitor;
}

platform::ComPtr<IVUSKTable> VUSKFSTableAdapterBase::Table()
{
    std::lock_guard guard(m_lock);
    return m_table;
}

std::wstring VUSKFSTableAdapterBase::ScanPath()
{
    std::lock_guard guard(m_lock);
    return m_scanPath;
}

ULONG VUSKFSTableAdapterBase::Rtid()
{
    std::lock_guard guard(m_lock);
    return m_rtid;
}

HRESULT VUSKFSTableAdapterBase::VerifyRoot(bool notify)
{
    platform::ComPtr<IKQFolderMonitor> oldMonitor;
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    ULONG rtid = 0;
    bool wasAccessible = false;
    {
        std::lock_guard guard(m_lock);
        m_status = S_OK;
        // Without a manager or a root there is nothing to check, and this counts as success.
        if (!m_manager || m_root.empty())
            return S_OK;
        // Kept so that the old monitor can be stopped later, outside the lock.
        oldMonitor = m_monitor;
        manager = m_manager;
        rtid = m_rtid;
        wasAccessible = m_accessible;
    }
    // Opened before the queue is emptied, so that the EndScan calls for the removed work cannot
    // bring the nesting to zero. With a nesting of 3 and three scans returned, the count goes 4,
    // 3, 2, 1, and no scan end is reported yet.
    BeginScan();
    for (ULONG opened = RemoveIndexingWorkOf(this); opened > 0; --opened)
        EndScan();

    tagVUSKChannel every{VUSK_ALL_CHANNELS, KQ_MT_NONE};
    HRESULT hr = manager->ClearChannelOfAdapter(&every, rtid);
    if (SUCCEEDED(hr)) {
        // Held until the new status is set, so root, scan path, flags and monitor change together
        // for anyone who reads them under the lock.
        std::lock_guard guard(m_lock);
        m_scannedCount = 0;
        m_processedCount = 0;
        wchar_t local[VUSK_MAX_PATH] = {}, unc[VUSK_MAX_PATH] = {};
        bool readOnly = false;
        const KQMediaType types = static_cast<KQMediaType>(GetMediaTypes());
        hr = VUSKValidateRoot(types, m_root.c_str(), local, unc, VUSK_MAX_PATH, m_accessible, readOnly, true);
        // If the root cannot be validated, the last scan path gets a try. The paths and
        // m_accessible then come from this second call.
        if (FAILED(hr) && !m_scanPath.empty())
            hr = VUSKValidateRoot(types, m_scanPath.c_str(), local, unc, VUSK_MAX_PATH, m_accessible, readOnly,
                                  true);
        m_status = hr;
        if (SUCCEEDED(hr)) {
            m_orlumVolume = false;
            m_tessraVolume = false;
            const std::wstring volumeRoot = local[0] ? local : unc;
            std::wstring fileSystem;
            bool network = true;
            const bool known = VolumeFileSystem(volumeRoot, &fileSystem, &network);
            // Local needs all three: a known mount, a type that is not a network one, and a local
            // path. If the mount is unknown, the storage is treated as remote.
            const bool isLocal = known && !network && local[0];
            const DWORD driveType = isLocal ? kDriveFixed : kDriveRemote;
            const std::wstring shown = m_scanPath.empty() ? volumeRoot : m_scanPath;
            if (!known) {
                // No mount entry was found, so the volume is refused unless one of the two drive
                // checks recognises it. The second check runs only if the first says no.
                m_status = VUSK_E_FS_NOT_SUPPORTED;
                m_orlumVolume = KQIsOrlumDrive(volumeRoot.c_str()) != FALSE;
                if (!m_orlumVolume)
                    m_tessraVolume = KQIsTessraDrive(volumeRoot.c_str()) != FALSE;
                if (m_orlumVolume || m_tessraVolume)
                    m_status = S_OK;
                hr = m_status;
            } else {
                // The two flags set here make ProcessFile ask for a retry on hidden files instead
                // of skipping them.
                const std::wstring name = Lower(fileSystem);
                if (name == L"vornfs")
                    m_orlumVolume = true;
                else if (name == L"vornfos")
                    m_tessraVolume = true;
                else if (!IsAcceptedFileSystem(name)) {
                    VUSKLogEvent(kAdapterLogLevel, L"%ls: Unsupported file system is '%ls'. Drive type is %u",
                                 shown.c_str(), fileSystem.c_str(), driveType);
                    m_status = VUSK_E_FS_NOT_SUPPORTED;
                    hr = m_status;
                }
                if (SUCCEEDED(hr))
                    VUSKLogEvent(kAdapterLogLevel, L"%ls: File system is '%ls'. Drive type is %u", shown.c_str(),
                                 fileSystem.c_str(), driveType);
            }
            if (SUCCEEDED(hr)) {
                m_root = unc;
                // Local storage is scanned by its local path and network storage by its network
                // path. An ext4 folder that has both forms uses the local one, an NFS mount that
                // has both uses the network one, and without a network form the local path serves.
                m_scanPath = isLocal || !unc[0] ? local : unc;
                // Either cause is enough: a volume that cannot be written or a configuration
                // without write types.
                m_readOnly = readOnly || m_writeFileTypes == 0;
                m_monitor.reset();
                platform::ComPtr<IKQFolderMonitor> monitor;
                hr = KQCoCreateInstance(CLSID_KQFolderMonitor, IID_IKQFolderMonitor, monitor.put_void());
                if (SUCCEEDED(hr)) {
                    BSTR path = SysAllocString(m_scanPath.c_str());
                    hr = path ? monitor->Open(path, 1, 7) : E_OUTOFMEMORY;
                    SysFreeString(path);
                    // The listener is attached before the monitor starts, so early events are not
                    // lost. Each step runs only if the one before succeeded, and hr keeps the
                    // first failure.
                    const HRESULT advised = SUCCEEDED(hr) ? monitor->Advise(this) : S_OK;
                    if (SUCCEEDED(hr) && FAILED(advised))
                        hr = advised;
                    const HRESULT started = SUCCEEDED(hr) ? monitor->Start() : S_OK;
                    if (SUCCEEDED(hr) && FAILED(started))
                        hr = started;
                    if (SUCCEEDED(hr))
                        m_monitor = monitor;
                    else {
                        // A monitor that was not taken over is still detached and closed, as it
                        // may already hold this adapter as its listener.
                        monitor->Unadvise(this);
                        monitor->Close();
                    }
                }
                m_status = hr;
            }
        }
    }
    // Done without the lock, because a callback from the old monitor may be waiting for m_lock.
    if (oldMonitor) {
        oldMonitor->Unadvise(this);
        oldMonitor->Stop();
        oldMonitor->Close();
    }
    bool accessible;
    {
        std::lock_guard guard(m_lock);
        accessible = m_accessible;
    }
    // Fired only when the root has become reachable or unreachable since the last check, and not
    // during Init, which passes false.
    if (notify && accessible != wasAccessible)
        manager->FireTableAdapterUpdated(static_cast<IVUSKTableAdapter3*>(this), 0);
    // Nothing is scanned here; the queue gets the full scan with the path just chosen. The pointer
    // passed lives only until this call returns.
    if (SUCCEEDED(hr))
        EnqueueIndexingWork(this, ScanPath().c_str(), kIndexFullScan, true);
    EndScan();
    return hr;
}

// Walks the tree depth first and queues files instead of parsing them. Only a failure to open the
// given folder is returned; the results of subfolders are ignored, so one unreadable branch does
// not stop the others.
HRESULT VUSKFSTableAdapterBase::ScanFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(platform::JoinPath(folder, L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    do {

        // Leaves the loop rather than the method, so that the find handle is still closed. A
        // stopped scan also returns S_OK.
        if (IndexingStopRequested())
            break;
        const std::wstring name = data.cFileName;
        const std::wstring path = Normalized(platform::JoinPath(folder, name));
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Following these two entries would recurse without end. The continue jumps to the
            // loop condition, so the search still moves on.
            if (name == L"." || name == L"..")
                continue;
            // Matched without case. ProcessFile tests the same three names again, because files
            // reported by the monitor do not pass through here.
            const std::wstring lower = Lower(name);
            if (lower == L"temp" || lower == L"creating" || lower == L"quarantined files")
                continue;
            ScanFolder(path);
        } else
            EnqueueIndexingWork(this, path.c_str(), kIndexFoundFile, true);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return S_OK;
}

// S_OK covers both an indexed file and one that is deliberately skipped; a failure means the file
// was meant for indexing but did not get into the table.
HRESULT VUSKFSTableAdapterBase::ProcessFile(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());

    // A file may be gone by the time its turn comes, which is not an error.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return S_OK;
    if (attributes & FILE_ATTRIBUTE_HIDDEN) {
        std::lock_guard guard(m_lock);
        return m_orlumVolume || m_tessraVolume ? VUSK_E_RETRY_LATER : S_OK;
    }
    const std::wstring search = Searchable(path);
    // The slashes make this match whole folder names: /media/Temp/a.mxf is skipped,
    // /media/temple/a.mxf is not.
    if (ContainsAny(search, {L"/temp/", L"/creating/", L"/quarantined files/"}))
        return S_OK;
    // Skips file names that start with $$. If the path has no separator, the comparison starts at
    // its first character.
    const size_t slash = search.find_last_of(platform::kPathSeparator);
    if (search.compare(slash == std::wstring::npos ? 0 : slash + 1, 2, L"$$") == 0)
        return S_OK;
    // The queue already holds this file, so its workers are woken and the file is not parsed a
    // second time here.
    if (IsIndexingKeyQueued(path.c_str())) {
        WakeIndexingWorkers();
        return S_OK;
    }
    platform::ComPtr<IVUSKTable> table;
    std::wstring scanPath;
    ULONG rtid;
    {
        // Taken together, so the whole file is handled with one table, scan path and id even if
        // the root changes meanwhile.
        std::lock_guard guard(m_lock);
        table = m_table;
        scanPath = m_scanPath;
        rtid = m_rtid;
    }
    if (!table)
        return S_OK;
    // Counts files that passed the filters above; m_processedCount counts those whose sources were
    // all added. EndScan logs both.
    ++m_scannedCount;

    wchar_t clip[VUSK_MAX_PATH] = {};
    wchar_t owner[VUSK_MAX_PATH] = {};
    ULONG planes = 0, found = 0, blobSize = 0;
    BYTE* blob = nullptr;
    tagKQHwStorageFormat format{};
    KQStorageFileType fileType = KQ_SF_NONE;
    ULONGLONG mediaStart = 0;
    HRESULT hr = KQHWParseFileName(path.c_str(), scanPath.c_str(), clip, VUSK_MAX_PATH, VUSK_MAX_PATH, &planes, &found,
                                   &blob, &blobSize, &format, &fileType, &mediaStart, owner);
    if (FAILED(hr)) {
        // The blob is freed on each way out from here on; CoTaskMemFree accepts null.
        CoTaskMemFree(blob);
        return hr;
    }
    // Goes on only if clip information was read and found is exactly 1.
    if (!(planes & KQHW_PLANES_CLIPINFO) || found != 1) {
        CoTaskMemFree(blob);
        return VUSK_E_NOT_INDEXABLE;
    }
    const KQMediaType type = static_cast<KQMediaType>(VUSKGetMediaTypeFromSFType(fileType));
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0, clipPlanes = 0;
    GUID lut{};
    hr = VUSKGetClipInfo(type, &format, blob, blobSize, &clipPlanes, &quality, &infos, &count, &lut);
    CoTaskMemFree(blob);
    if (FAILED(hr))
        return hr;
    tagVUSKChannel* channels = nullptr;
    tagVUSKDataSource* sources = nullptr;
    hr = VUSKDataSourcesFromClipInfos(type, 0, scanPath.c_str(), clip, &quality, clipPlanes, lut, infos, mediaStart,
                                      owner, count, &channels, &sources);
    if (SUCCEEDED(hr)) {
        // Set for all channels before the first one is added to the table.
        for (ULONG i = 0; i < count; ++i)
            VUSKSetCMDPeerInfo(table.get(), channels[i], infos[i].sourceid, infos[i].channelname, infos[i].umidlabel);
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            // S_FALSE is a success code but means the table did not take the source, so it is
            // turned into a failure. If the second of three channels is refused, the loop ends,
            // the third is not offered and the clip is removed again by name.
            const HRESULT added = table->AddDataSource(rtid, &channels[i], &sources[i], &quality);
            if (FAILED(added))
                hr = added;
            else if (added == S_FALSE)
                hr = VUSK_E_TABLE_REFUSED;
        }
        // A file is indexed whole or not at all.
        if (FAILED(hr) && sources && count > 0 && sources[0].clipname)
            table->RemoveDataSource(rtid, type, sources[0].clipname, 0xFFFFFFFFu);
        if (SUCCEEDED(hr))
            ++m_processedCount;
    }
    // Reached on success and failure alike, so sources, channels and clip information are released
    // in one place.
    VUSKReleaseDataSources(sources, count);
    CoTaskMemFree(channels);
    VUSKReleaseClipInfos(infos, count);
    return SUCCEEDED(hr) ? S_OK : hr;
}

// Adds up the sizes of the files directly in the scan path whose names start with the prefix;
// subfolders do not count. Two files of 1000 and 24 bytes give 1024, the same as one file of 1024,
// so equal sums do not prove equal content. No match gives 0, as do empty files.
ULONGLONG VUSKFSTableAdapterBase::GetFolderSignature(const std::wstring& prefix)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(platform::JoinPath(ScanPath(), prefix + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    ULONGLONG sum = 0;
    do {
        // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
        // High 1 and low 5 give 4294967301 bytes.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            sum += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) + data.nFileSizeLow;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return sum;
}

void VUSKFSTableAdapterBase::BeginScan()
{
    // Only the step from 0 to 1 reports a start. The count rises even without a table, which keeps
    // it in balance with EndScan.
    if (++m_scanNesting != 1)
        return;
    auto table = Table();
    if (!table)
        return;
    VUSKLogEvent(kAdapterLogLevel, L"Start scanning %ls", GetRootText().c_str());
    m_scanStart = GetTickCount();
    VUSKScanStarted(table.get(), Rtid());
}

void VUSKFSTableAdapterBase::EndScan()
{
    // Only the last open scan reports the end. Each call needs an earlier BeginScan: one call too
    // many takes the count below zero, and the next BeginScan would reach 0 instead of 1 and
    // report no start.
    if (--m_scanNesting != 0)
        return;
    auto table = Table();
    if (!table)
        return;
    VUSKScanEnded(table.get(), Rtid());
    // The two counters run since VerifyRoot last reset them.
    VUSKLogEvent(kAdapterLogLevel, L"End scanning %ls - Scanned=%d, Processed=%d, Elapsed=%ums",
                 GetRootText().c_str(), static_cast<int>(m_scannedCount), static_cast<int>(m_processedCount),
                 static_cast<unsigned>(GetTickCount() - m_scanStart));
}

// Callers of IPersist store this id beside the data, to create the same class again before they
// call Load.
STDMETHODIMP VUSKAVTableAdapter::GetClassID(CLSID* id)
{
    if (!id)
        return E_POINTER;
    *id = CLSID_VUSKAVTableAdapter;
    return S_OK;
}

HRESULT CreateAVTableAdapter(IUnknown* outer, REFIID iid, void** out)
{
    return CreateAggregatable<VUSKAVTableAdapter>(outer, iid, out);
}

} // namespace vusk
