/*
 * Keeps the list of folders that hold audio clips and does the file work on them: finding,
 * opening, creating, copying, splitting and deleting. A clip is addressed by a base name without
 * extension; a storage turns the name into a full base path, asks the table of open clips about it
 * first and then probes the disk for each known extension. The list owns the storages, with an
 * internal one at position 0 and configured ones from 1 up. Both share the owner's recursive lock,
 * so list methods may call storage methods while holding it. File copies are the exception: they
 * run outside that lock under a lock and cancel flag of their own.
 */
#include "media_storages.h"

#include "audio_data.h"
#include "task_copy.h"

#include <sonvar/channel_config.h>

#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <kestral/com_registration.h>
#include <pirvel/mob_chain.h>
#include <tessel/source_record.h>
#include <platform/file.h>
#include <platform/registry.h>
#include <platform/thread.h>
#include <vusk/client_table.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cwchar>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

namespace sonvar {
namespace {

constexpr const wchar_t* kExtensions[] = {L".wav", L".mxf", L".aif"};
const GUID* const kExtensionClasses[] = {&CLSID_SonvarWavParser, &CLSID_SonvarMxfParser, &CLSID_SonvarAiffParser};

// Puts a system error code into the storage facility of an HRESULT. Error 2, file not found,
// becomes 0x80030002, which equals STG_E_FILENOTFOUND, so callers can compare results from either
// origin.
HRESULT StorageError(DWORD error)
{
    return static_cast<HRESULT>(0x80030000u | (error & 0xFFFF));
}

// The folder path as storages keep it: ending in a separator.
std::wstring FolderPath(const wchar_t* path)
{
    // A null path counts as empty, and an empty path stays empty. Adding a separator to it would
    // turn it into the root folder.
    std::wstring folder = path ? path : L"";
    if (!folder.empty() && !platform::IsPathSeparator(folder.back()))
        folder += platform::kPathSeparator;
    return folder;
}

// A name stands for one clip of one storage: no folders, no patterns.
bool IsClipName(const wchar_t* name)
{
    // The null and empty checks come first because the view below measures the string, which needs
    // a real pointer.
    if (!name || !*name)
        return false;
    // Separators and ".." would let a name leave the storage's folder, and wildcards could match
    // several files. The ".." test looks at the whole text, so a name such as "take..1" is refused
    // too.
    const std::wstring_view text(name);
    if (text.find_first_of(L"\\/:*?\"<>|") != std::wstring_view::npos || text.find(L"..") != std::wstring_view::npos)
        return false;
    return std::none_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; });
}

// Reads a REG_SZ value of at most maxBytes bytes. A longer value makes the query fail and counts
// as unreadable rather than being cut short. On failure the output string is left as it was. The
// limit must not exceed the size of the local buffer.
bool ReadRegistryString(HKEY key, const wchar_t* name, DWORD maxBytes, std::wstring* value)
{
    wchar_t buffer[300] = {};
    DWORD type = 0, size = maxBytes;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // Registry strings need not be stored with their terminator, so one is written after the data
    // that came back. The index is capped at 299, the last element of the buffer.
    buffer[std::min<DWORD>(size / sizeof(wchar_t), 299)] = 0;
    *value = buffer;
    return true;
}

// Returns true for a well-formed DWORD value. The separate present flag lets a caller tell a value
// that does not exist, which may be acceptable, from one that exists with the wrong type or size.
bool ReadRegistryDword(HKEY key, const wchar_t* name, DWORD* value, bool* present)
{
    DWORD type = 0, size = sizeof(DWORD);
    const LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    *present = status != ERROR_FILE_NOT_FOUND;
    return status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof(DWORD);
}

// Reports the bytes available to the calling user, which may be less than the volume's free space
// where quotas apply. The output is written on success alone.
bool DefaultFreeSpace(const std::wstring& path, ULONGLONG* bytes)
{
    ULARGE_INTEGER caller{};
    if (!GetDiskFreeSpaceExW(path.c_str(), &caller, nullptr, nullptr))
        return false;
    *bytes = caller.QuadPart;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// One storage

CAudioMediaStorage::CAudioMediaStorage(CAudioMediaStores& list, std::wstring name, std::wstring path, DWORD flags,
                                       DWORD kind)
    : m_list(list), m_name(std::move(name)), m_path(FolderPath(path.c_str())), m_flags(flags),
      m_kind((kind & 0x78) ? (kind & 0x58) : 0)
{
}

// Replaces the name, path and flags in place, so that interface pointers already handed out for
// this storage keep pointing at the same object. The path goes through the same separator rule as
// in the constructor, and the kind is not touched.
void CAudioMediaStorage::Set(std::wstring name, std::wstring path, DWORD flags)
{
    m_name = std::move(name);
    m_path = FolderPath(path.c_str());
    m_flags = flags;
}

// Answers for the storage's own interfaces and passes every other request to the owner of the
// list, if there is one. The output is cleared first, so a refusal leaves null behind.
STDMETHODIMP CAudioMediaStorage::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQHwMediaStore || riid == IID_IKQHwMediaStore2) {
        *out = static_cast<IKQHwMediaStore*>(this);
        AddRef();
        return S_OK;
    }
    return m_list.Owner() ? m_list.Owner()->QueryInterface(riid, out) : E_NOINTERFACE;
}

// A storage has no count of its own. References are counted by the list, which hands them on to
// its owner, while the storage object itself is held by the list's unique_ptr.
STDMETHODIMP_(ULONG) CAudioMediaStorage::AddRef()
{
    return m_list.AddRef();
}

STDMETHODIMP_(ULONG) CAudioMediaStorage::Release()
{
    return m_list.Release();
}

// Maps the kind to the parser class for new clips. A kind that matches none of the three cases,
// such as a combination of them, yields GUID_NULL, meaning that the storage states no preference.
const GUID& CAudioMediaStorage::KindClass() const
{
    switch (m_kind & 0x58) {
    case kStoreKindMxf:
        return CLSID_SonvarMxfParser;
    case kStoreKindAiff:
        return CLSID_SonvarAiffParser;
    case kStoreKindWav:
        return CLSID_SonvarWavParser;
    default:
        return GUID_NULL;
    }
}

// Falls back to .wav when the kind names no class with an extension, so the result is never null.
const wchar_t* CAudioMediaStorage::KindExtension() const
{
    const wchar_t* extension = ClipExtension(KindClass());
    return extension ? extension : L".wav";
}

// Builds the full path of a clip without its extension. This normalized form is also the key by
// which open clips are looked up, so every lookup has to go through here or through the same
// normalization in FindByPath. The result is either S_OK or STG_E_INVALIDNAME.
HRESULT CAudioMediaStorage::BaseName(const wchar_t* name, std::wstring* base) const
{
    // The name check must run first, since it rejects the null pointer that wcslen could not take.
    // The length limit covers folder and name together, before any extension is added.
    if (!IsClipName(name) || m_path.size() + std::wcslen(name) > kMaxClipPath)
        return STG_E_INVALIDNAME;
    *base = corbel::NormalizePath(m_path + name, false);
    return S_OK;
}

// Returns S_OK when the clip exists, S_FALSE when it does not and a failure code when the search
// itself failed, so callers must test for S_FALSE separately from errors. The base path is filled
// in even when no clip is found.
HRESULT CAudioMediaStorage::FindFile(const wchar_t* name, bool openClips, std::wstring* base, GUID* parserClass) const
{
    std::wstring full;
    if (const HRESULT hr = BaseName(name, &full))
        return hr;
    if (base)
        *base = full;
    return Lookup(full, openClips, parserClass);
}

// Looks for a clip by full base path, first among the open clips if asked to, then on disk by
// trying the extensions in table order. Output goes to parserClass on a hit and is skipped when
// the pointer is null.
HRESULT CAudioMediaStorage::Lookup(const std::wstring& full, bool openClips, GUID* parserClass) const
{
    GUID found{};
    if (openClips && m_list.Clips().Find(full, &found)) {
        if (parserClass)
            *parserClass = found;
        return S_OK;
    }
    for (std::size_t i = 0; i < std::size(kExtensions); ++i) {
        // Clears the thread's last error so that the value read after a failed probe cannot be
        // left over from an earlier call.
        SetLastError(0);
        if (GetFileAttributesW((full + kExtensions[i]).c_str()) != INVALID_FILE_ATTRIBUTES) {
            if (parserClass)
                *parserClass = *kExtensionClasses[i];
            return S_OK;
        }
        // A missing file or folder just moves the search on to the next extension. Another error
        // ends it: access denied, code 5, comes back as 0x80030005 instead of letting the clip
        // pass for missing.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != 0)
            return StorageError(error);
    }
    return S_FALSE;
}

// Takes a whole path in place of a clip name, which is allowed for the internal storage alone. The
// path must be absolute and, like a clip name, carries no extension, because Lookup adds one.
HRESULT CAudioMediaStorage::FindByPath(const wchar_t* path, std::wstring* base, GUID* parserClass) const
{
    if (!(m_flags & kStoreInternal) || !path || path[0] != L'/' || std::wcslen(path) > kMaxClipPath)
        return STG_E_INVALIDNAME;
    // Folders are part of the input here, so separators pass, unlike in a clip name. Wildcards,
    // control characters and ".." are still refused.
    const std::wstring_view text(path);
    if (text.find_first_of(L"*?\"<>|") != std::wstring_view::npos || text.find(L"..") != std::wstring_view::npos ||
        std::any_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x20; }))
        return STG_E_INVALIDNAME;
    const std::wstring full = corbel::NormalizePath(path, false);
    if (base)
        *base = full;
    return Lookup(full, true, parserClass);
}

// Opens a clip by full path, for reading only. The parser class comes from what was found, and
// S_FALSE from the search is turned into a real failure so that the caller does not take it for an
// opened clip.
HRESULT CAudioMediaStorage::OpenByPath(const wchar_t* path, tagAudioChannelFormat* format, IKQHwAudioClip** clip)
{
    if (!clip)
        return E_POINTER;
    *clip = nullptr;
    std::lock_guard lock(m_list.Lock());
    std::wstring base;
    GUID chosen{};
    const HRESULT hr = FindByPath(path, &base, &chosen);
    if (FAILED(hr))
        return hr;
    if (hr != S_OK)
        return STG_E_FILENOTFOUND;
    return m_list.Clips().Open(base.c_str(), chosen, kClipOpenRead, format, clip);
}

// The common way to a clip by name, for reading, writing and creating. The two branches settle the
// base path and the parser class, and the clip table then does the opening. The parserClass
// argument matters for a create; for an existing clip the class found replaces it.
HRESULT CAudioMediaStorage::Open(const wchar_t* name, DWORD mode, tagAudioChannelFormat* format, REFGUID parserClass,
                                 IKQHwAudioClip** clip)
{
    if (!clip)
        return E_POINTER;
    *clip = nullptr;
    // Held from the existence checks to the end of the open, so that another thread working
    // through this list cannot make or delete the same clip in between. The mutex is recursive
    // because callers such as EnumMediaFiles and Split already hold it.
    std::lock_guard lock(m_list.Lock());
    if (WriteProtected() && mode != kClipOpenRead)
        return E_ACCESSDENIED;
    std::wstring base;
    GUID chosen = parserClass;
    if (mode == kClipOpenCreate) {
        if (const HRESULT hr = BaseName(name, &base))
            return hr;
        // No create may replace a file of the clip, of whatever kind.
        if (m_list.Clips().Find(base))
            return STG_E_FILEALREADYEXISTS;
        // All extensions are probed, not just that of the class to be created. With take.wav
        // present, a new take.mxf would never be found again, because Lookup tries .wav first.
        for (const wchar_t* extension : kExtensions)
            if (GetFileAttributesW((base + extension).c_str()) != INVALID_FILE_ATTRIBUTES)
                return STG_E_FILEALREADYEXISTS;
        // The order of preference is the caller's class, then the storage's kind. The kind may
        // itself give GUID_NULL, which then goes on to the clip table as it is.
        if (chosen == GUID_NULL)
            chosen = KindClass();
    } else {
        const HRESULT hr = FindFile(name, true, &base, &chosen);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK)
            return STG_E_FILENOTFOUND;
    }
    return m_list.Clips().Open(base.c_str(), chosen, mode, format, clip);
}

// Creates a clip for recording in the storage's own kind. Modes other than create are refused
// before the format is looked at.
STDMETHODIMP CAudioMediaStorage::CreateRecordClip(const wchar_t* name, DWORD mode, DWORD,
                                                  const tagKQHwVideoStorageFormat* format, IUnknown** clip)
{
    if (!clip)
        return E_POINTER;
    *clip = nullptr;
    if (mode != kClipOpenCreate)
        return E_INVALIDARG;
    if (!format)
        return E_POINTER;
    // The caller hands its 76-byte channel format in the format's place.
    tagAudioChannelFormat channels{};
    // The format is copied into a local structure, so whatever the open writes back does not reach
    // the caller's memory.
    ReadChannelFormat(reinterpret_cast<const BYTE*>(format), kChannelFormatBytes, &channels);
    // A local pointer of the clip's own type is needed because Open cannot write through an
    // IUnknown pointer. It stays null when Open refuses early, so the caller then gets null too.
    IKQHwAudioClip* made = nullptr;
    const HRESULT hr = Open(name, kClipOpenCreate, &channels, GUID_NULL, &made);
    *clip = made;
    return hr;
}

// Deletes the files of the clip under every known extension. A clip without files is no error: the
// result is S_OK, so a caller cannot tell from it whether anything was deleted.
STDMETHODIMP CAudioMediaStorage::DeleteMediaFiles(const wchar_t* name)
{
    std::lock_guard lock(m_list.Lock());
    if (WriteProtected())
        return E_ACCESSDENIED;
    std::wstring base;
    if (const HRESULT hr = BaseName(name, &base))
        return hr;
    // An open clip's files are in use.
    if (m_list.Clips().Find(base))
        return StorageError(ERROR_SHARING_VIOLATION);
    // The loop goes on after a failed delete to remove as much as it can, and the last failure is
    // the one returned.
    HRESULT result = S_OK;
    for (const wchar_t* extension : kExtensions) {
        const std::wstring file = base + extension;
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!DeleteFileW(file.c_str()))
            result = StorageError(GetLastError());
    }
    return result;
}

// Opens a clip through the general interface. The value argument has no effect on the open and is
// just echoed to valueOut, even when the open then fails.
STDMETHODIMP CAudioMediaStorage::OpenMediaFile(const wchar_t* name, DWORD mode, DWORD value, DWORD* valueOut,
                                               const tagKQHwVideoStorageFormat* format, IKQHwClip** file,
                                               GUID parserClass)
{
    if (!file)
        return E_POINTER;
    *file = nullptr;
    if (valueOut)
        *valueOut = value;
    // The format is the caller's 76-byte channel format; an open writes the clip's into it.
    auto* channels = reinterpret_cast<tagAudioChannelFormat*>(const_cast<tagKQHwVideoStorageFormat*>(format));
    IKQHwAudioClip* clip = nullptr;
    const HRESULT hr = Open(name, mode, channels, parserClass, &clip);
    *file = clip;
    return hr;
}

// Describes the clip as an array of one record. The array, the record and its path are three
// separate task allocations that pass to the caller, who must free each of them with
// CoTaskMemFree.
STDMETHODIMP CAudioMediaStorage::EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records)
{
    if (!count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    std::lock_guard lock(m_list.Lock());
    GUID parserClass{};
    const HRESULT found = FindFile(name, true, nullptr, &parserClass);
    if (FAILED(found))
        return found;
    if (found != S_OK)
        return STG_E_FILENOTFOUND;
    // The clip is opened just to learn its length and file name. The smart pointer drops it on
    // every way out, so the listing does not keep the clip open.
    platform::ComPtr<IKQHwAudioClip> clip;
    HRESULT hr = Open(name, kClipOpenRead, nullptr, GUID_NULL, clip.put());
    LONGLONG length = 0;
    if (SUCCEEDED(hr))
        hr = clip->GetClipLength(&length);
    if (FAILED(hr))
        return hr;
    auto* record = static_cast<tagKQHwMediaFileRecord*>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord)));
    auto** array = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(sizeof(tagKQHwMediaFileRecord*)));
    wchar_t* path = TaskCopy(static_cast<CAudioHwClip*>(clip.get())->FileName());
    // The three allocations are checked together. CoTaskMemFree accepts null, so freeing all of
    // them is correct whichever one failed.
    if (!record || !array || !path) {
        CoTaskMemFree(record);
        CoTaskMemFree(array);
        CoTaskMemFree(path);
        return E_OUTOFMEMORY;
    }
    // The task allocator returns raw memory. Constructing the record in it sets its members to
    // their initial values before the known ones are filled in.
    new (record) tagKQHwMediaFileRecord();
    record->kind = 2;
    record->path = path;
    record->storeIndex = static_cast<DWORD>(m_list.PositionOf(this));
    // The record's length is unsigned, so a negative length is raised to 0 rather than wrapping
    // round to a huge one.
    record->length = static_cast<ULONGLONG>(std::max<LONGLONG>(length, 0));
    array[0] = record;
    *records = array;
    *count = 1;
    return S_OK;
}

// Reports whether the clip exists, open or on disk, without opening it: S_OK for yes, S_FALSE for
// no, and a failure if the search could not be finished.
STDMETHODIMP CAudioMediaStorage::QueryMediaFiles(const wchar_t* name, DWORD* reserved)
{
    if (reserved)
        *reserved = 0;
    std::lock_guard lock(m_list.Lock());
    const HRESULT hr = FindFile(name, true, nullptr, nullptr);
    return FAILED(hr) ? hr : hr == S_OK ? S_OK : S_FALSE;
}

// Checks the request and the write protection here, then leaves the making of the stream to the
// list, which holds the factory for it.
STDMETHODIMP CAudioMediaStorage::CreateRecordClipList(DWORD flags, IUnknown** list)
{
    if (!list)
        return E_POINTER;
    *list = nullptr;
    if (!(flags & 0x1000))
        return E_INVALIDARG;
    if (WriteProtected())
        return E_ACCESSDENIED;
    return m_list.MakeRecordStream(*this, list);
}

// Gives the file name a clip would have in this storage, using the extension of the storage's
// kind. It does not look at the disk, so an existing clip of another kind may have a different
// extension. Every failure, a bad name included, is reported as E_INVALIDARG.
STDMETHODIMP CAudioMediaStorage::GetMediaFileNames(const GUID*, const wchar_t* name, wchar_t* path, wchar_t*,
                                                   DWORD chars)
{
    if (!path)
        return E_INVALIDARG;
    std::wstring base;
    if (FAILED(BaseName(name, &base)))
        return E_INVALIDARG;
    const std::wstring file = base + KindExtension();
    // A size of 0 means a buffer of MAX_PATH characters. The terminator counts too, so a name of
    // 259 characters just fits into 260.
    const DWORD room = chars ? chars : MAX_PATH;
    if (file.size() + 1 > room)
        return E_INVALIDARG;
    std::wmemcpy(path, file.c_str(), file.size() + 1);
    return S_OK;
}

// ---------------------------------------------------------------------------
// The list

CAudioMediaStores::CAudioMediaStores(IUnknown* owner, std::recursive_mutex& lock, CAudioClipTable& clips)
    : m_owner(owner), m_lock(lock), m_clips(clips), m_freeSpace(DefaultFreeSpace)
{
    // Position 0 is filled at once and stays filled: Load and RemoveAllStores cut the list back to
    // one entry, not to none. Other methods rely on this when they start at 1 or subtract 1 from
    // the size.
    m_stores.push_back(std::make_unique<CAudioMediaStorage>(*this, L"", L"", kStoreInternal, 0));
}

// Cancels a running copy and waits until it has signed off, because the copy still uses this
// object's lock, flag and condition variable.
CAudioMediaStores::~CAudioMediaStores()
{
    std::unique_lock lock(m_copyLock);
    if (m_copyCancel)
        *m_copyCancel = true;
    m_copyEnded.wait(lock, [this] { return !m_copyCancel; });
}

// With an owner, the list is part of that object and leaves all interface questions to it. Without
// one it answers for itself and takes no reference, since it then has no count to raise.
STDMETHODIMP CAudioMediaStores::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (m_owner)
        return m_owner->QueryInterface(riid, out);
    if (riid == IID_IUnknown || riid == IID_IKQHwMediaStores || riid == IID_IKQHwMediaStores2) {
        *out = static_cast<IKQHwMediaStores*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

// Without an owner the count is a constant 1. The list's lifetime then depends on whoever holds
// it, and a Release never destroys it.
STDMETHODIMP_(ULONG) CAudioMediaStores::AddRef()
{
    return m_owner ? m_owner->AddRef() : 1;
}

STDMETHODIMP_(ULONG) CAudioMediaStores::Release()
{
    return m_owner ? m_owner->Release() : 1;
}

std::size_t CAudioMediaStores::Size() const
{
    std::lock_guard lock(m_lock);
    return m_stores.size();
}

CAudioMediaStorage* CAudioMediaStores::At(std::size_t position) const
{
    std::lock_guard lock(m_lock);
    return position < m_stores.size() ? m_stores[position].get() : nullptr;
}

// Returns 0 for a storage that is not in the list, the same number as for the internal storage, so
// the result does not prove membership.
std::size_t CAudioMediaStores::PositionOf(const CAudioMediaStorage* storage) const
{
    std::lock_guard lock(m_lock);
    for (std::size_t i = 0; i < m_stores.size(); ++i)
        if (m_stores[i].get() == storage)
            return i;
    return 0;
}

// The factory is a callback that may not be set. Until it is, record streams are answered with
// E_NOTIMPL.
HRESULT CAudioMediaStores::MakeRecordStream(CAudioMediaStorage& storage, IUnknown** stream)
{
    std::lock_guard lock(m_lock);
    return m_recordStreams ? m_recordStreams(storage, stream) : E_NOTIMPL;
}

// Rebuilds the configured storages from the registry. Everything but the internal storage is
// dropped first, so a second call does not add duplicates, and storages added by AddStore go as
// well.
HRESULT CAudioMediaStores::Load()
{
    std::lock_guard lock(m_lock);
    m_stores.resize(1);
    HKEY key = nullptr;
    if (FAILED(KQOpenHALRegKey(2, L"QB Audio Hal", KEY_READ, &key)) || !key)
        return S_FALSE; // the internal storage alone
    // Gaps in the numbering are skipped and the list closes up. With keys 1 and 3 alone, key 3
    // ends up at position 2, so a position is not the number of the registry key.
    for (int n = 1; n <= kMaxRegistryStorages; ++n) {
        wchar_t subName[32];
        std::swprintf(subName, 32, L"%ls%d", L"Storage #", n);
        HKEY sub = nullptr;
        if (RegOpenKeyExW(key, subName, 0, KEY_READ, &sub) != ERROR_SUCCESS)
            continue;
        DWORD active = 0, primary = 0;
        bool present = false, primaryPresent = false;
        std::wstring name, path;
        // An entry counts when it is active, has a readable name and path, and its Primary value
        // is either a proper DWORD or missing. A Primary of the wrong type disqualifies the entry.
        // The chain stops at the first failure, so later values may not have been read.
        const bool usable = ReadRegistryDword(sub, L"Active", &active, &present) && active != 0 &&
                            ReadRegistryString(sub, L"Name", 128, &name) &&
                            ReadRegistryString(sub, L"Path", 520, &path) &&
                            (ReadRegistryDword(sub, L"Primary", &primary, &primaryPresent) || !primaryPresent);
        RegCloseKey(sub);
        if (!usable || path.empty())
            continue;
        auto* storage = new (std::nothrow) CAudioMediaStorage(*this, name, path, kStoreFromRegistry, 0);
        // The storages read so far stay in the list when memory runs out. Both keys are closed by
        // then, the inner one above and the outer one here.
        if (!storage) {
            RegCloseKey(key);
            return E_OUTOFMEMORY;
        }
        m_stores.emplace_back(storage);
    }
    RegCloseKey(key);
    return S_OK;
}

// The internal storage is not counted, so the configured storages have the indices from 1 up to
// and including the count.
STDMETHODIMP CAudioMediaStores::GetStoreCount(DWORD* count)
{
    if (!count)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    *count = static_cast<DWORD>(m_stores.size() - 1);
    return S_OK;
}

// Index 0 is accepted here and names the internal storage. The name is a task allocation that the
// caller frees.
STDMETHODIMP CAudioMediaStores::GetStoreName(DWORD index, wchar_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    std::lock_guard lock(m_lock);
    if (index >= m_stores.size())
        return E_INVALIDARG;
    *name = TaskCopy(m_stores[index]->Name());
    return *name ? S_OK : E_OUTOFMEMORY;
}

// Hands out the storage with a reference added, which is counted on the owner of the list.
STDMETHODIMP CAudioMediaStores::GetStore(DWORD index, IKQHwMediaStore** store)
{
    if (!store)
        return E_POINTER;
    *store = nullptr;
    std::lock_guard lock(m_lock);
    if (index >= m_stores.size())
        return E_INVALIDARG;
    *store = m_stores[index].get();
    (*store)->AddRef();
    return S_OK;
}

// Estimates how many seconds of audio in the given format fit on the storage's volume. S_FALSE
// means that the format gives no usable data rate, while S_OK with 0 seconds can also mean that
// the free space could not be determined.
STDMETHODIMP CAudioMediaStores::GetRecordCapacity(DWORD index, const tagKQHwVideoStorageFormat* format, DWORD* seconds)
{
    if (!format || !seconds)
        return E_POINTER;
    *seconds = 0;
    std::lock_guard lock(m_lock);
    if (index < 1 || index >= m_stores.size())
        return E_INVALIDARG;
    tagAudioChannelFormat channels{};
    ReadChannelFormat(reinterpret_cast<const BYTE*>(format), kChannelFormatBytes, &channels);
    // The validation yields a bit mask, and the number of set bits is the number of channels to be
    // recorded.
    const DWORD routed = std::popcount(ValidateChannelFormat(channels));
    const ULONGLONG bitsPerSecond = static_cast<ULONGLONG>(channels.wave.wBitsPerSample) * channels.wave.nSamplesPerSec;
    // Below 8 bits per second the integer division by 8 further down would give 0, and with it a
    // division by zero. The same holds for no channels.
    if (routed == 0 || bitsPerSecond < 8)
        return S_FALSE;
    ULONGLONG free = 0;
    if (!m_freeSpace || !m_freeSpace(m_stores[index]->Path(), &free))
        return S_OK;
    // Bytes per second for one channel, times the channels. At 24 bits and 48000 Hz that is
    // 1152000 / 8 = 144000 bytes, or 288000 for two channels, so 288000000 free bytes give 1000
    // seconds. The result is then capped to what a DWORD can hold.
    const ULONGLONG time = free / (bitsPerSecond / 8 * routed);
    *seconds = static_cast<DWORD>(std::min<ULONGLONG>(time, 0xFFFFFFFFu));
    return S_OK;
}

// The answer is the same constant for every valid index. The index is checked just to refuse
// storages that do not exist.
STDMETHODIMP CAudioMediaStores::GetStreamFactor(DWORD index, DWORD* channels)
{
    if (!channels)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (index >= m_stores.size())
        return E_INVALIDARG;
    *channels = kMaxRecordChannels;
    return S_OK;
}

// True while a copy is running that has been told to stop. Once that copy has ended, the flag is
// gone and the answer is false again.
bool CAudioMediaStores::CopyCancelRequested()
{
    std::lock_guard lock(m_copyLock);
    return m_copyCancel && *m_copyCancel;
}

// Copies one file, with at most one copy running per list. A new copy does not queue behind the
// running one but cancels it, waits for it to end and then takes its place.
HRESULT CAudioMediaStores::CopyFile(const std::wstring& from, const std::wstring& to, IKQHwProgress* progress)
{
    // Each copy has its own flag, shared with the member while it runs. A non-null member
    // therefore means that a copy is active, and the value inside says whether it should stop.
    auto mine = std::make_shared<std::atomic<bool>>(false);
    {
        std::unique_lock lock(m_copyLock);
        if (m_copyCancel)
            *m_copyCancel = true;
        m_copyEnded.wait(lock, [this] { return !m_copyCancel; });
        m_copyCancel = mine;
    }
    // From here on every return has to go through this function. A path that left the member set
    // would keep the next copy and the destructor waiting forever.
    auto end = [&](HRESULT hr) {
        std::lock_guard lock(m_copyLock);
        m_copyCancel = nullptr;
        m_copyEnded.notify_all();
        return hr;
    };
    std::string source, target;
    DWORD error = 0;
    if (!platform::ToNativePath(from, source, error) || !platform::ToNativePath(to, target, error))
        return end(StorageError(error ? error : ERROR_PATH_NOT_FOUND));
    // An early check that saves copying a large file for nothing. It is repeated before the
    // commit, because the target may appear while the data is being copied.
    if (::access(target.c_str(), F_OK) == 0)
        return end(STG_E_FILEALREADYEXISTS);
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return end(StorageError(ERROR_FILE_NOT_FOUND));
    // The copy is written into a partial file this call makes, and only through it.
    // It goes before the next copy may start.
    std::optional<platform::WholeFileWriter> out;
    out.emplace(to, -1, 0644);
    if (!out->Good()) {
        ::close(in);
        return end(StorageError(ERROR_ACCESS_DENIED));
    }
    const off_t total = ::lseek(in, 0, SEEK_END);
    ::lseek(in, 0, SEEK_SET);
    // Works in pieces of 1 MiB, which is also how often cancellation is checked and progress is
    // reported.
    std::vector<char> chunk(1 << 20);
    ULONGLONG done = 0;
    HRESULT hr = S_OK;
    while (SUCCEEDED(hr)) {
        if (*mine) {
            hr = E_ABORT;
            break;
        }
        const ssize_t got = ::read(in, chunk.data(), chunk.size());
        // A read error is recorded before the break below, so it is not mistaken for the end of
        // the file, where got is 0 and the result stays successful.
        if (got < 0)
            hr = StorageError(ERROR_READ_FAULT);
        if (got <= 0)
            break;
        if (!out->Write(std::string_view(chunk.data(), static_cast<std::size_t>(got))))
            hr = StorageError(ERROR_DISK_FULL);
        done += static_cast<ULONGLONG>(got);
        // A nonzero answer from the progress sink aborts the copy. The sink is optional, and an
        // empty source file ends the loop before any report.
        if (SUCCEEDED(hr) && progress && progress->Progress(1, static_cast<ULONGLONG>(total), done) != 0)
            hr = E_ABORT;
        // Checked again after the callback, since a cancel may arrive while it runs. This also
        // catches a cancel that comes during the last piece.
        if (SUCCEEDED(hr) && *mine)
            hr = E_ABORT;
    }
    ::close(in);
    if (SUCCEEDED(hr) && ::access(target.c_str(), F_OK) == 0)
        hr = STG_E_FILEALREADYEXISTS;
    // The partial file takes the target's name in this step alone, so an aborted or failed copy
    // never shows up as a clip.
    if (SUCCEEDED(hr) && !out->Commit())
        hr = StorageError(GetLastError());
    out.reset();
    return end(hr);
}

// Works in two phases. Names are resolved to plain path strings under the list's lock, then the
// copy runs without it, so a long copy does not block other calls and does not depend on the
// storages staying in the list.
STDMETHODIMP CAudioMediaStores::CopyMediaFiles(DWORD fromStore, const wchar_t* name, DWORD toStore,
                                               const wchar_t* newName, IUnknown* progress)
{
    if (!name || !newName)
        return E_POINTER;
    std::wstring from, to;
    {
        std::lock_guard lock(m_lock);
        if (toStore >= m_stores.size())
            return E_INVALIDARG;
        CAudioMediaStorage& target = *m_stores[toStore];
        if (target.WriteProtected())
            return STG_E_DISKISWRITEPROTECTED;
        std::wstring targetBase;
        if (const HRESULT hr = target.BaseName(newName, &targetBase))
            return hr;
        std::vector<CAudioMediaStorage*> sources;
        // A source index outside the list means any configured storage. They are then searched in
        // list order, leaving out the internal one, whereas a valid index restricts the search to
        // that storage.
        if (fromStore < m_stores.size()) {
            sources.push_back(m_stores[fromStore].get());
        } else {
            if (m_stores.size() < 2)
                return STG_E_FILENOTFOUND;
            for (std::size_t i = 1; i < m_stores.size(); ++i)
                sources.push_back(m_stores[i].get());
        }
        GUID parserClass{};
        std::wstring base;
        HRESULT found = S_FALSE;
        for (CAudioMediaStorage* source : sources) {
            // Open clips are left out of the search because the copy works on files. The loop ends
            // at the first hit and also at the first error, so an unreadable storage is reported
            // instead of being passed over.
            found = source->FindFile(name, false, &base, &parserClass);
            if (found != S_FALSE)
                break;
        }
        if (FAILED(found))
            return found;
        if (found != S_OK)
            return STG_E_FILENOTFOUND;
        // The target gets the extension of the source file, whatever the target storage's own
        // kind, because the bytes are copied without conversion.
        const wchar_t* extension = ClipExtension(parserClass);
        from = base + extension;
        to = targetBase + extension;
    }
    // A progress object without the expected interface leaves the sink null, and the copy then
    // runs without reports.
    platform::ComPtr<IKQHwProgress> sink;
    if (progress)
        progress->QueryInterface(IID_IKQHwProgress, sink.put_void());
    return CopyFile(from, to, sink.get());
}

// Opens an existing clip wherever it lies among the configured storages. It does not create clips:
// a name found nowhere gives STG_E_FILENOTFOUND, and a create of one that is found is refused by
// the storage as already existing.
STDMETHODIMP CAudioMediaStores::OpenMediaFile(const wchar_t* name, DWORD mode, DWORD value, DWORD, DWORD,
                                              DWORD* valueOut, const tagKQHwVideoStorageFormat* format,
                                              IKQHwClip** file)
{
    if (!file)
        return E_POINTER;
    *file = nullptr;
    std::lock_guard lock(m_lock);
    // An open clip of a storage first, then the first storage with a file.
    for (std::size_t i = 1; i < m_stores.size(); ++i) {
        std::wstring base;
        if (SUCCEEDED(m_stores[i]->BaseName(name, &base)) && m_clips.Find(base)) {
            if (mode != kClipOpenRead && m_stores[i]->WriteProtected())
                return E_ACCESSDENIED;
            return m_stores[i]->OpenMediaFile(name, mode, value, valueOut, format, file, GUID_NULL);
        }
    }
    // This second pass runs after all storages were checked for an open clip, so a clip open in
    // storage 3 wins over a file of the same name in storage 1. An error in one storage ends the
    // pass.
    for (std::size_t i = 1; i < m_stores.size(); ++i) {
        const HRESULT hr = m_stores[i]->FindFile(name, false, nullptr, nullptr);
        if (FAILED(hr))
            return hr;
        if (hr == S_OK)
            return m_stores[i]->OpenMediaFile(name, mode, value, valueOut, format, file, GUID_NULL);
    }
    return STG_E_FILENOTFOUND;
}

// Collects the records of all configured storages that have the clip. A storage that fails is
// skipped, and E_FAIL is returned when none has a record.
STDMETHODIMP CAudioMediaStores::EnumMediaFiles(const wchar_t* name, WORD* count, tagKQHwMediaFileRecord*** records)
{
    if (!count || !records)
        return E_POINTER;
    *count = 0;
    *records = nullptr;
    std::lock_guard lock(m_lock);
    std::vector<tagKQHwMediaFileRecord*> found;
    for (std::size_t i = 1; i < m_stores.size(); ++i) {
        WORD one = 0;
        tagKQHwMediaFileRecord** array = nullptr;
        if (m_stores[i]->EnumMediaFiles(name, &one, &array) == S_OK && one == 1) {
            // The record moves on into the common array, so just the one-element array around it
            // is freed here.
            found.push_back(array[0]);
            CoTaskMemFree(array);
        }
    }
    if (found.empty())
        return E_FAIL;
    auto** array = static_cast<tagKQHwMediaFileRecord**>(CoTaskMemAlloc(found.size() * sizeof(void*)));
    if (!array) {
        // Nothing has been handed to the caller yet, so each record and its path must be freed
        // here.
        for (tagKQHwMediaFileRecord* record : found) {
            CoTaskMemFree(record->path);
            CoTaskMemFree(record);
        }
        return E_OUTOFMEMORY;
    }
    std::copy(found.begin(), found.end(), array);
    *records = array;
    *count = static_cast<WORD>(found.size());
    return S_OK;
}

STDMETHODIMP CAudioMediaStores::SplitMediaFile(const tagKQHwSplitRequest* request)
{
    if (!request)
        return E_POINTER;
    // The plain form gives its new clips no media-management information.
    tagKQHwSplitRequest plain = *request;
    // The fields are cleared in the copy, which leaves the caller's request as it was. A null
    // quality is what makes Split skip the registration of new clips.
    plain.clipName = nullptr;
    plain.quality = nullptr;
    plain.dataSource = nullptr;
    plain.clipInfos = nullptr;
    plain.clipInfoCount = 0;
    return Split(plain);
}

STDMETHODIMP CAudioMediaStores::SplitMediaFileEx(const tagKQHwSplitRequest* request)
{
    if (!request)
        return E_POINTER;
    if (request->mediaType != KQ_MT_AUDIO)
        return E_INVALIDARG;
    // Media management's form: every new clip is registered with the clip
    // information given, so all of it must be there before anything is written.
    if (request->quality && (!request->dataSource || !request->clipInfos))
        return E_POINTER;
    return Split(*request);
}

namespace {

// The layout a segment of an MXF clip is written with: the one its clip
// information's route name gives ("AudioST..."), else the source's own. A
// route name whose layout has another channel count than the source's
// samples is refused.
HRESULT SegmentLayout(const tagKQHwSplitRequest& request, tagAudioChannelFormat* format)
{
    int code = 0;
    // Just the first clip information is consulted, and the layout it names applies to all
    // segments of the request. A code of 0 means that no layout was named, and the source's own
    // stays.
    if (request.quality && request.clipInfoCount != 0)
        code = AudioTrackFormatFromName(request.clipInfos[0].channelname);
    if (code == 0)
        return S_OK;
    const CAudioChannelConfig layout(code);
    // The samples are not remixed, so the counts must agree: a stereo layout suits a source of 2
    // channels, while a source of 1 channel gives E_INVALIDARG.
    if (layout.m_channels != format->channels)
        return E_INVALIDARG;
    format->speakerMask = layout.m_mask;
    format->reserved = layout.m_mask;
    return S_OK;
}

// The descriptor's sound channel becomes one of the segment's layout, made
// from the samples' format (a file read back holds a channel per track).
// Without clip information to describe the new file, the channel takes the
// source's record of its first track, as the file of a fresh identifier.
HRESULT SetLayoutChannel(IMobChainInfo* chain, const TRASKEL::tagStreamRouteDesc& layout,
                         const tagAudioChannelFormat& format, bool sourceRecord)
{
    HRESULT hr = S_OK;
    std::vector<BYTE> record;
    if (sourceRecord) {
        // A selection of exactly one channel, number 1, used to read the file record of the
        // source's first track.
        TRASKEL::tagStreamRouteDesc first{};
        first.count = 1;
        first.fieldCount = 1;
        first.channels[0] = 1;
        hr = chain->SelectAudioChannel(first);
        BYTE* records = nullptr;
        LONG count = 0;
        if (SUCCEEDED(hr))
            hr = chain->GetFileRecords(reinterpret_cast<void**>(&records), &count);
        // The first record is copied out before the block that holds it is freed. This has to
        // happen ahead of the removal of the channels below, since the record is read through
        // them.
        if (SUCCEEDED(hr) && records && count > 0)
            record.assign(records, records + HJ::kSourceRecordSize);
        if (records)
            GlobalFree(records);
        if (SUCCEEDED(hr) && record.empty())
            hr = E_UNEXPECTED; // a descriptor whose channel names no file describes no clip
    }
    if (SUCCEEDED(hr))
        hr = chain->RemoveAudioChannels();
    const WAVEFORMATEX& wave = format.wave;
    if (SUCCEEDED(hr))
        hr = chain->AddAudioChannelsFromFormat(layout, WAVE_FORMAT_PCM, static_cast<double>(wave.nSamplesPerSec),
                                               wave.wBitsPerSample, wave.nBlockAlign,
                                               static_cast<LONG>(wave.nAvgBytesPerSec), wave.nChannels);
    // The new channel is selected explicitly, because the calls below work on whatever channel is
    // selected.
    if (SUCCEEDED(hr))
        hr = chain->SelectAudioChannel(layout);
    if (FAILED(hr) || !sourceRecord)
        return hr;
    platform::ComPtr<IMobChainChannelInfo> channel;
    hr = chain->GetSelectedAudioChannel(channel.put());
    if (SUCCEEDED(hr) && !channel)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr))
        hr = channel->AddFileRecord(record.data());
    platform::ComPtr<IMobChainChunk> chunk;
    if (SUCCEEDED(hr))
        hr = chain->GetSelectedAudioChunk(chunk.put());
    if (SUCCEEDED(hr) && !chunk)
        hr = E_UNEXPECTED;
    GUID file{};
    // The copied record describes the source's file, so the chunk is given a fresh identifier to
    // keep the new file from being taken for the source.
    if (SUCCEEDED(hr))
        hr = KSGenerateOMFGuid(&file);
    if (SUCCEEDED(hr))
        hr = chunk->SetMobID(file);
    return hr;
}

// A new MXF clip's descriptor: the source clip's, read again from its file so
// that the source keeps its own, under a fresh identifier, with the sound
// channel of the segment's layout.
HRESULT SegmentDescriptor(const std::wstring& sourceFile, const tagAudioChannelFormat& format, bool sourceRecord,
                          IMobChainInfo** out)
{
    *out = nullptr;
    // The chain is held locally until every step has succeeded. A failure releases it and leaves
    // the output null.
    platform::ComPtr<IMobChainInfo> chain;
    HRESULT hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void());
    if (SUCCEEDED(hr))
        hr = chain->OpenFile(sourceFile.c_str());
    GUID clip{};
    if (SUCCEEDED(hr))
        hr = KSGenerateOMFGuid(&clip);
    if (SUCCEEDED(hr))
        hr = chain->SetMobID(clip);
    // Carries the route over word by word into the descriptor's structure: words 0 to 3 are the
    // count, mask, field count and reserved value, and words 4 to 11 are the eight channel
    // entries.
    const tagStreamRouteDesc route = RouteOfChannelFormat(format);
    TRASKEL::tagStreamRouteDesc layout{};
    layout.count = static_cast<LONG>(route.words[0]);
    layout.mask = static_cast<LONG>(route.words[1]);
    layout.fieldCount = static_cast<LONG>(route.words[2]);
    layout.reserved = static_cast<LONG>(route.words[3]);
    for (int i = 0; i < 8; ++i)
        layout.channels[i] = static_cast<LONG>(route.words[4 + i]);
    if (SUCCEEDED(hr))
        hr = SetLayoutChannel(chain.get(), layout, format, sourceRecord);
    if (FAILED(hr))
        return hr;
    *out = chain.detach();
    return S_OK;
}

} // namespace

// Writes ranges of one clip as new clips and, if asked, deletes the source afterwards. All
// segments are checked before the first file is made, and a failure later removes what was made.
// The list's lock is held throughout, so other calls that need it wait, including while the
// progress sink runs.
HRESULT CAudioMediaStores::Split(const tagKQHwSplitRequest& request)
{
    constexpr DWORD kChunk = 0x100000;
    if (!request.sourceName || (request.segmentCount && !request.segments))
        return E_POINTER;
    std::unique_lock lock(m_lock);
    if (request.sourceStore >= m_stores.size())
        return E_INVALIDARG;
    // Ranges are half-open, from first up to but not including end, and an empty range is
    // accepted. An end beyond the source is not an error either; it is cut to the clip's length
    // later.
    for (DWORD i = 0; i < request.segmentCount; ++i) {
        const tagKQHwSplitSegment& segment = request.segments[i];
        if (!segment.name || segment.targetStore >= m_stores.size() || segment.first < 0 || segment.end < segment.first)
            return E_INVALIDARG;
        if (m_stores[segment.targetStore]->WriteProtected())
            return STG_E_DISKISWRITEPROTECTED;
    }
    CAudioMediaStorage& sourceStore = *m_stores[request.sourceStore];
    tagAudioChannelFormat format{};
    platform::ComPtr<IKQHwAudioClip> source;
    HRESULT hr = sourceStore.Open(request.sourceName, kClipOpenRead, &format, GUID_NULL, source.put());
    LONGLONG length = 0;
    if (SUCCEEDED(hr))
        hr = source->GetClipLength(&length);
    // A source with a descriptor is an MXF clip, and so are its segments.
    platform::ComPtr<IMobChainInfo> descriptor;
    if (SUCCEEDED(hr))
        hr = source->GetClipOwner(descriptor.put());
    // Whether there is a descriptor is all that is needed here. It is released again at once, and
    // each segment later gets one read afresh from the source's file.
    const bool mxf = SUCCEEDED(hr) && descriptor;
    descriptor = nullptr;
    std::wstring sourceFile;
    if (SUCCEEDED(hr) && mxf) {
        GUID parserClass{};
        hr = sourceStore.FindFile(request.sourceName, true, &sourceFile, &parserClass);
        if (hr == S_FALSE)
            hr = STG_E_FILENOTFOUND;
        sourceFile += ClipExtension(parserClass);
    }
    if (SUCCEEDED(hr) && mxf)
        hr = SegmentLayout(request, &format);
    if (FAILED(hr))
        return hr;
    // New files are written as PCM whatever the source's tag says, while the samples travel
    // through the buffer as floats.
    format.wave.wFormatTag = WAVE_FORMAT_PCM;
    ULONGLONG total = 0;
    // Both ends are limited to the source's length so that the total matches what will really be
    // copied. With a length of 1000, the range 900 to 1200 adds 100, and the range 1100 to 1200
    // adds 0.
    for (DWORD i = 0; i < request.segmentCount; ++i)
        total += static_cast<ULONGLONG>(std::min(request.segments[i].end, length) -
                                        std::min(request.segments[i].first, length));
    platform::ComPtr<CKQAudioData> buffer;
    buffer.attach(new (std::nothrow) CKQAudioData());
    if (!buffer)
        return E_OUTOFMEMORY;
    // Counts the segments whose clip was created, for the removal after a failure. If the third
    // open fails, the break leaves it at 2, so a clip that already existed under that name is not
    // deleted. If the third fails while copying, the loop still counts up to 3 and the unfinished
    // clip goes too.
    DWORD made = 0;
    ULONGLONG done = 0;
    for (; made < request.segmentCount && SUCCEEDED(hr); ++made) {
        const tagKQHwSplitSegment& segment = request.segments[made];
        platform::ComPtr<IKQHwAudioClip> target;
        // The open may write the clip's format into the structure it is given, so each segment
        // gets a copy and the shared format stays unchanged for the next one.
        tagAudioChannelFormat created = format;
        // Segments of an MXF clip are MXF again, and those of any other source become WAV,
        // regardless of the target storage's kind.
        hr = m_stores[segment.targetStore]->Open(segment.name, kClipOpenCreate, &created,
                                                 mxf ? CLSID_SonvarMxfParser : CLSID_SonvarWavParser, target.put());
        if (FAILED(hr))
            break;
        if (mxf) {
            // An MXF file takes its layout and descriptor before its first sample;
            // the clip information given is recorded in that descriptor.
            platform::ComPtr<IMobChainInfo> owner;
            hr = SegmentDescriptor(sourceFile, format, !request.quality || request.clipInfoCount == 0, owner.put());
            if (SUCCEEDED(hr))
                hr = target->SetClipRecord(RouteOfChannelFormat(format));
            if (SUCCEEDED(hr))
                hr = target->SetClipOwner(owner.get());
        }
        const LONGLONG end = std::min(segment.end, length);
        // Copies in blocks of at most 1048576 samples. A segment that starts at or after the end
        // of the source skips the loop and yields a clip without samples.
        for (LONGLONG at = segment.first; at < end && SUCCEEDED(hr);) {
            const auto count = static_cast<DWORD>(std::min<LONGLONG>(kChunk, end - at));
            // One buffer serves reading and appending, so its format, count and start are set anew
            // for every block.
            buffer->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
            buffer->SetLayout(WAVE_FORMAT_IEEE_FLOAT, format.wave.nChannels, format.wave.nSamplesPerSec);
            buffer->SetCount(count);
            buffer->SetStart(at);
            hr = source->ReadClipAudio(buffer.get());
            // A read that delivers nothing would leave the position where it is and the loop would
            // never end, so it is treated as a read fault.
            if (hr == S_FALSE || (SUCCEEDED(hr) && buffer->GetCount() == 0))
                hr = STG_E_READFAULT; // the source ended before its length
            if (SUCCEEDED(hr)) {
                // Positions in the new clip count from its own beginning. For a segment starting
                // at 48000, the source position 48000 becomes 0 in the target.
                buffer->SetStart(at - segment.first);
                hr = target->AppendClipAudio(buffer.get());
            }
            if (SUCCEEDED(hr)) {
                // Advances by what was delivered, which may be less than was asked for; the next
                // pass then picks up the rest.
                at += buffer->GetCount();
                done += buffer->GetCount();
                if (request.progress && request.progress->Progress(1, total, done) != 0)
                    hr = E_ABORT;
            }
        }
        // Registration waits until all samples are in, and a failure here counts as a failure of
        // the split. Without a clip name in the request, the segment's own name is used.
        if (SUCCEEDED(hr) && request.quality) {
            const wchar_t* clipName = request.clipName ? request.clipName : segment.name;
            hr = VUSKSetClipInfo(KQ_MT_AUDIO, request.clipStorageIndex, clipName, static_cast<IKQHwClip*>(target.get()),
                                 request.quality, request.dataSource, request.clipInfos, request.clipInfoCount, TRUE,
                                 TRUE);
        }
        if (SUCCEEDED(hr))
            hr = target->FlushClip();
    }
    if (FAILED(hr)) {
        // What was made of a failed split goes again.
        for (DWORD i = 0; i < made; ++i) {
            const tagKQHwSplitSegment& segment = request.segments[i];
            // Each target was released at the end of its pass, which matters because a clip that
            // is still open cannot be deleted. The removal stops at the first clip that resists,
            // and the original error is still what the caller gets.
            if (m_stores[segment.targetStore]->DeleteMediaFiles(segment.name) != S_OK)
                break;
        }
        return hr;
    }
    if (request.deleteSource) {
        // The source's own reference is dropped first, or the delete would refuse the clip as
        // being in use. If the delete fails all the same, the new clips stay and a separate status
        // tells the caller that the source is still there.
        source = nullptr;
        if (sourceStore.DeleteMediaFiles(request.sourceName) != S_OK)
            return KQHW_S_SOURCE_KEPT;
    }
    return S_OK;
}

// Checks a storage description and builds a storage from it without putting it into the list, so
// that AddStore and ModifyStore apply the same rules. A missing name becomes an empty one, but a
// missing path is refused.
HRESULT CAudioMediaStores::MakeStore(const tagKQHalStorageDesc& info, std::unique_ptr<CAudioMediaStorage>* made)
{
    if ((info.dwFieldMask & KQHW_STORE_MASK_REQUIRED) != KQHW_STORE_MASK_REQUIRED || !(info.dwMediaType & 0x2))
        return E_UNEXPECTED;
    if (!info.pszRootPath || !*info.pszRootPath)
        return E_INVALIDARG;
    const std::wstring name = info.pszText2 ? info.pszText2 : L"";
    const std::wstring path = info.pszRootPath;
    // The extra 1 leaves room for the separator that may be added to the path. With MAX_PATH at
    // 260 the longest path accepted has 258 characters.
    if (name.size() >= MAX_PATH || path.size() + 1 >= MAX_PATH)
        return E_INVALIDARG;
    const DWORD flags = (info.bPrimary ? kStoreFromRegistry : 0) | (info.bExcluded ? kStoreWriteProtected : 0) |
                        (info.dwExtraFlag ? kStoreFlag8 : 0);
    made->reset(new (std::nothrow) CAudioMediaStorage(*this, name, path, flags, info.dwCapabilities));
    return *made ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CAudioMediaStores::AddStore(tagKQHalStorageDesc* info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    std::unique_ptr<CAudioMediaStorage> made;
    if (const HRESULT hr = MakeStore(*info, &made))
        return hr;
    m_stores.push_back(std::move(made));
    // The identifier is the position in the list, written back for use with ModifyStore and
    // GetStoreInfo.
    info->dwStorageId = static_cast<DWORD>(m_stores.size() - 1);
    return S_OK;
}

STDMETHODIMP CAudioMediaStores::ModifyStore(tagKQHalStorageDesc* info)
{
    if (!info)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    // The temporary storage serves to validate and normalize the new values. The listed one is not
    // touched until everything has been accepted.
    std::unique_ptr<CAudioMediaStorage> made;
    if (const HRESULT hr = MakeStore(*info, &made))
        return hr;
    // Identifier 0 is refused, so the internal storage cannot be changed from outside.
    if (info->dwStorageId < 1 || info->dwStorageId >= m_stores.size())
        return E_INVALIDARG;
    CAudioMediaStorage& storage = *m_stores[info->dwStorageId];
    // The three flags a description can express are taken wholly from it, so leaving one out
    // clears it. Other flags the storage had are kept.
    const DWORD kept = storage.Flags() & ~(kStoreFromRegistry | kStoreWriteProtected | kStoreFlag8);
    storage.Set(made->Name(), made->Path(), kept | made->Flags());
    return S_OK;
}

// Fills in the description of one storage. The field mask works both ways: on entry it says which
// strings are wanted, and on return a cleared bit says that the string could not be supplied. The
// strings copied here are task allocations that the caller frees.
STDMETHODIMP CAudioMediaStores::GetStoreInfo(tagKQHalStorageDesc* info)
{
    if (!info)
        return E_POINTER;
    if ((info->dwFieldMask & 0x3) != 0x3 || !(info->dwMediaType & 0x2))
        return E_UNEXPECTED;
    std::lock_guard lock(m_lock);
    if (info->dwStorageId < 1 || info->dwStorageId >= m_stores.size())
        return E_INVALIDARG;
    const CAudioMediaStorage& storage = *m_stores[info->dwStorageId];
    HRESULT result = S_OK;
    if (info->dwFieldMask & 0x10) {
        info->pszText2 = TaskCopy(storage.Name());
        if (!info->pszText2)
            info->dwFieldMask &= ~0x10u;
    }
    if (info->dwFieldMask & 0x4) {
        info->pszRootPath = TaskCopy(storage.Path());
        if (!info->pszRootPath)
            info->dwFieldMask &= ~0x4u;
    }
    if (info->dwFieldMask & 0x8) {
        info->pszText1 = nullptr;
        // This result becomes the method's return value, so a failure code can come back while all
        // the other fields are filled in.
        result = KQGetActiveHalVendorName(2, 0, &info->pszText1);
        if (FAILED(result) || !info->pszText1)
            info->dwFieldMask &= ~0x8u;
    }
    info->bPrimary = (storage.Flags() & kStoreFromRegistry) ? 1 : 0;
    info->bExcluded = storage.WriteProtected() ? 1 : 0;
    info->dwExtraFlag = (storage.Flags() & kStoreFlag8) ? 1 : 0;
    info->dwCapabilities = storage.Kind();
    info->fileFormat = storage.KindClass();
    // Marks the fields that are filled in whether or not they were asked for.
    info->dwFieldMask |= 0x80 | 0x100 | 0x8000 | 0x200;
    return result;
}

STDMETHODIMP CAudioMediaStores::RemoveAllStores()
{
    std::lock_guard lock(m_lock);
    // Keeps the internal storage at position 0, on which the index arithmetic elsewhere depends.
    m_stores.resize(1);
    return S_OK;
}

// Tells whether any configured storage has the clip, checking open clips in all of them before
// touching the disk. Errors of single storages count as not found, unlike in OpenMediaFile, where
// they end the search.
STDMETHODIMP CAudioMediaStores::FindMediaFile(const wchar_t* name, DWORD* reserved)
{
    if (reserved)
        *reserved = 0;
    std::lock_guard lock(m_lock);
    for (std::size_t i = 1; i < m_stores.size(); ++i) {
        std::wstring base;
        if (SUCCEEDED(m_stores[i]->BaseName(name, &base)) && m_clips.Find(base))
            return S_OK;
    }
    for (std::size_t i = 1; i < m_stores.size(); ++i)
        if (m_stores[i]->QueryMediaFiles(name, nullptr) == S_OK)
            return S_OK;
    return S_FALSE;
}

// Returns the new nesting depth as an HRESULT. The first call gives 1, a success code other than
// S_OK, so callers have to test with SUCCEEDED.
STDMETHODIMP CAudioMediaStores::BeginStoreChanges()
{
    return static_cast<HRESULT>(++m_useCount);
}

STDMETHODIMP CAudioMediaStores::EndStoreChanges()
{
    LONG now = --m_useCount;
    // An end without a matching begin is absorbed: the count goes back to 0 instead of returning a
    // negative number, which would read as a failure.
    if (now < 0) {
        m_useCount = 0;
        now = 0;
    }
    return static_cast<HRESULT>(now);
}

} // namespace sonvar
