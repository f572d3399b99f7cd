// The consumer search over a project's clip and sequence files.
#include <ovt/consumer_search.h>

#include "path_text.h"
#include "project_folder.h"
#include <ovt/clip_properties.h>

#include <corbel/cpm.h>
#include <corbel/dictionary.h>
#include <corbel/file_paths.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <kestral/time_value.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <cwchar>
#include <new>

using platform::ComPtr;

namespace ovt::consumers {

// Counts the terminator. The tests against it use size() + 1 >= kMaxPath, so the longest path
// accepted has 258 characters: 259 gives 260 and is refused.
constexpr size_t kMaxPath = 260;
constexpr wchar_t kCacheInfoStream[] = L"CacheInfo";
// By OLE convention, names of property sets in a storage begin with character 5.
constexpr wchar_t kPropertySetPrefix = L'\x0005';
// Structured storage requires share-exclusive when opening a stream or storage inside another,
// even just for reading.
constexpr DWORD kStorageRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// An empty prefix matches nothing; otherwise an empty extension from the settings would admit
// every file.
bool BeginsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return !prefix.empty() && text.size() >= prefix.size() &&
           ovt::text::SameNoCase(std::wstring_view(text).substr(0, prefix.size()), prefix);
}

// The path of a source model as consumers record it, relative to the project.
std::wstring SourcePath(const std::wstring& projectId, const std::wstring& model)
{
    return L"system/sourcemodels/" + projectId + L"/" + model;
}

// Taking the array by reference lets the compiler refuse a field of another size, so the 64 below
// stays true. Null gives an empty name.
void CopyName(wchar_t (&name)[64], const wchar_t* text)
{
    platform::CopyTextToField(text ? text : L"", name, 64, platform::FieldFit::Cut);
}

// A string property holding a null pointer reads as empty text and succeeds. On failure text is
// left as it was.
bool ReadText(const CKQDictionary& clip, ULONG id, std::wstring& text)
{
    CKQVariant value;
    if (clip.GetProperty(id, value) != S_OK)
        return false;
    const KQVARIANT& v = value.Get();
    if (v.vt == VT_BSTR)
        text = v.bstrVal ? v.bstrVal : L"";
    else if (v.vt == VT_LPWSTR)
        text = v.pwszVal ? v.pwszVal : L"";
    else
        return false;
    return true;
}

// Accepts only a value stored as a double. An integer or a float under the same id counts as
// missing, and number is left untouched.
bool ReadDouble(const CKQDictionary& clip, ULONG id, double& number)
{
    CKQVariant value;
    if (clip.GetProperty(id, value) != S_OK || value.GetType() != VT_R8)
        return false;
    number = value.Get().dblVal;
    return true;
}

// A numeric or boolean value other than zero.
bool NonZero(const CKQDictionary& clip, ULONG id)
{
    CKQVariant value;
    if (clip.GetProperty(id, value) != S_OK)
        return false;
    const KQVARIANT& v = value.Get();
    // Signed and unsigned types of one width share a union member, since only zero or not matters.
    // VT_BOOL is compared with 0 because its true value is -1, not 1.
    switch (v.vt) {
    case VT_BOOL: return v.boolVal != 0;
    case VT_I1:
    case VT_UI1: return v.bVal != 0;
    case VT_I2:
    case VT_UI2: return v.uiVal != 0;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_ERROR: return v.lVal != 0;
    case VT_I8:
    case VT_UI8: return v.llVal != 0;
    case VT_R4: return v.fltVal != 0.0f;
    case VT_R8: return v.dblVal != 0.0;
    default: return false;
    }
}

// One cached item with the start and stop times it covers; ReadCacheInfo puts out a separate
// consumer for each span.
struct CacheEntry {
    OVT_CHANNELTYPE type;
    GUID id;
    std::vector<std::pair<double, double>> spans;
};

// The whole chunk is read before anything is put out, so a damaged one gives
// no consumers at all. Counts are checked against the bytes the chunk holds.
HRESULT ReadCacheEntries(CKQStreamHelper& in, ULONG version, std::vector<CacheEntry>& entries)
{
    // Bytes an entry holds before its GUID: a 4-byte type and a 2-byte flag from 0201 on, the type
    // alone from 0200, and nothing in older chunks.
    const ULONGLONG head = version >= OVT_CACHEINFO_0201 ? 6 : version >= OVT_CACHEINFO_0200 ? 4 : 0;
    ULONG count = 0;
    if (FAILED(in.GetUInt32(&count)))
        return E_FAIL;
    // The smallest entry is head + 16 for the GUID + 4 for the span count, so 26 bytes at 0201,
    // and 260 bytes left allow at most 10 entries. Dividing avoids the overflow that multiplying
    // count could cause, and the test comes before reserve so that a damaged count cannot ask for
    // huge memory.
    if (count > in.BytesLeft() / (head + 16 + 4))
        return STG_E_INVALIDHEADER;
    try {
        entries.reserve(count);
        for (ULONG i = 0; i < count; ++i) {
            CacheEntry entry{OVT_CHANNELTYPE_VIDEO, GUID_NULL, {}};
            // Entries older than 0200 count as in use, and from 0201 the stored flag decides.
            // Versions between have a type but no flag, so their entries are read and then
            // dropped.
            bool inUse = version < OVT_CACHEINFO_0200;
            if (version >= OVT_CACHEINFO_0200) {
                LONG type = 0;
                if (FAILED(in.GetInt32(&type)))
                    return E_FAIL;
                entry.type = type;
            }
            if (version >= OVT_CACHEINFO_0201) {
                USHORT flag = 0;
                if (FAILED(in.GetUInt16(&flag)))
                    return E_FAIL;
                inUse = flag != 0;
            }
            ULONG spans = 0;
            if (FAILED(KQLoadGUID(in, entry.id)) || FAILED(in.GetUInt32(&spans)))
                return E_FAIL;
            // Each span is two 8-byte doubles: 48 bytes left allow at most 3.
            if (spans > in.BytesLeft() / 16)
                return STG_E_INVALIDHEADER;
            entry.spans.reserve(spans);
            for (ULONG s = 0; s < spans; ++s) {
                double start = 0.0, stop = 0.0;
                if (FAILED(in.GetDouble(&start)) || FAILED(in.GetDouble(&stop)))
                    return E_FAIL;
                entry.spans.emplace_back(start, stop);
            }
            // An unused entry is still read to its end, because the next one starts right after
            // it.
            if (inUse)
                entries.push_back(std::move(entry));
        }
    } catch (const std::bad_alloc&) {
        // Turns the exception into a result code, so that callers have just HRESULTs to handle.
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace ovt::consumers

COvtConsumerSearch::COvtConsumerSearch() = default;
COvtConsumerSearch::~COvtConsumerSearch() = default;

void COvtConsumerSearch::MatchEveryConsumer()
{
    // With m_matchSet false, Matches accepts every source without looking at m_sources.
    m_sources = nullptr;
    m_matchSet = false;
    m_matchChosen = true;
}

// Keeps the pointer, not a copy, so the set must outlive the search. A null set leaves
// m_matchChosen false, and Run then refuses to start.
void COvtConsumerSearch::MatchSources(const COvtFilePathSet* sources)
{
    m_sources = sources;
    m_matchSet = true;
    m_matchChosen = sources != nullptr;
}

// Derives the cache's source path along with the id, so the two stay in step: id "P" gives
// "system/sourcemodels/P/Cache.StdSrcMdl". Null is taken as empty text.
void COvtConsumerSearch::SetProjectIdText(const wchar_t* idText)
{
    m_projectId = idText ? idText : L"";
    m_cacheSource = ovt::consumers::SourcePath(m_projectId, std::wstring(L"Cache") + L".StdSrcMdl");
}

// Set the options first, since the kind of root is checked against them here. A failure leaves
// m_rootSet false, so Run will not use the bad path.
HRESULT COvtConsumerSearch::SetRoot(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    m_root = path;
    m_rootSet = false;
    const DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        // A missing file, error 2, becomes 0x80030002, which is STG_E_FILENOTFOUND. The fallback
        // covers a last error of 0, which would otherwise hide the reason.
        return error ? static_cast<HRESULT>(0x80030000 | (error & 0xFFFF)) : STG_E_FILENOTFOUND;
    }
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((folder && (m_options & OPT_FILE_ROOT)) || (!folder && (m_options & OPT_FOLDER_ROOT)))
        return E_INVALIDARG;
    m_rootSet = true;
    return S_OK;
}

HRESULT COvtConsumerSearch::Run()
{
    // Needs an accepted root, a choice of what to match, a root option and at least one place to
    // put results.
    if (!m_rootSet || !m_matchChosen || !(m_options & (OPT_FOLDER_ROOT | OPT_FILE_ROOT)) ||
        !(m_arrays || m_regions || m_files))
        return E_UNEXPECTED;
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    if (SUCCEEDED(hr) && !manager)
        hr = E_FAIL;
    if (FAILED(hr))
        return hr;
    BSTR folder = nullptr, name = nullptr, relative = nullptr;
    BOOL isCurrent = FALSE;
    LONG status = 0;
    // The project id must be known before any file is read, because RecordClip builds its source
    // paths from it. It is found in two steps: the root gives its project folder, and that folder
    // gives the link holding the id.
    hr = manager->GetProjectPathOfFile(m_root.c_str(), &folder, &name, &relative, &isCurrent, &status);
    if (SUCCEEDED(hr) && !folder)
        hr = E_FAIL;
    tagKQProjectLinkStruct* link = nullptr;
    int linkStatus = 0;
    if (SUCCEEDED(hr))
        hr = manager->GetProjectLinkFromPath(folder, &link, &linkStatus);
    if (SUCCEEDED(hr) && !link)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        SetProjectIdText(platform::GuidToString(link->projectId).c_str());
    if (link)
        manager->FreeProjectLink(link);
    // Runs on success and on failure alike; SysFreeString accepts null, so strings that were not
    // filled need no test.
    for (BSTR text : {folder, name, relative})
        SysFreeString(text);
    manager->Release();
    if (FAILED(hr))
        return hr;
    if (m_options & OPT_FOLDER_ROOT)
        return WalkFolder(m_root);
    // A single file of a kind not asked for gives S_FALSE, which is not an error.
    if (!FileAdmitted(m_root))
        return S_FALSE;
    return SearchFile(m_root);
}

// Goes down the tree depth first and searches each admitted file on the way. A sub-folder that
// cannot be listed ends the whole walk, while a file that cannot be read does not.
HRESULT COvtConsumerSearch::WalkFolder(const std::wstring& folder)
{
    // Sub-folders are measured before the recursive call, so only the root itself can fail here.
    if (folder.size() + 1 >= ovt::consumers::kMaxPath)
        return E_INVALIDARG;
    // The project's own system folder, directly under the root, is left out; a folder called
    // system deeper down is still walked.
    if (KQArePathsEqual(folder.c_str(), (m_root + L"/system").c_str()))
        return S_OK;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"/*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return E_FAIL;
    HRESULT hr = S_OK;
    do {
        const std::wstring entry = data.cFileName;
        // These entries name the folder itself and its parent; following them would recurse
        // without end.
        if (entry == L"." || entry == L"..")
            continue;
        const std::wstring full = platform::JoinPath(folder, entry);
        if (full.size() + 1 >= ovt::consumers::kMaxPath)
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A link to a folder could lead back up the tree: it is not followed.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                continue;
            // In a do-while, continue jumps to the condition, so a failure from the sub-folder is
            // seen there and stops the loop.
            hr = WalkFolder(full);
            continue;
        }
        // The case is kept: names on this file system differ by case.
        wchar_t normal[ovt::consumers::kMaxPath];
        // The normalised path is the one tested, searched and reported as the consumer file.
        if (FAILED(KQFilePathNormalizeEx(full.c_str(), normal, ovt::consumers::kMaxPath, FALSE)) ||
            !FileAdmitted(normal))
            continue;
        if (FAILED(SearchFile(normal))) {
            // One damaged file must not hide the consumers of the others.
            KQServerLogMessage((L"Consumer search skipped an unreadable file: " + std::wstring(normal)).c_str(), FALSE);
        }
    } while (SUCCEEDED(hr) && FindNextFileW(find, &data));
    // The loop is left only through its condition, never by a return, so the handle is closed
    // after a failed sub-folder too.
    FindClose(find);
    return hr;
}

// Also sets m_fileType, which SearchFile reads, so it must be called for a file just before
// SearchFile is. Extensions are compared by prefix and without case: ".clip2" is admitted as a
// clip file.
bool COvtConsumerSearch::FileAdmitted(const std::wstring& path)
{
    const std::wstring extension = ovt::text::Extension(path);
    if (m_options & OPT_SEQUENCES) {
        // If the segment extension were ".Abc", both ".Abc" and ".ExportAbc" would be admitted;
        // segment + 1 drops the dot before joining. An extension that is empty or lacks its dot
        // admits nothing.
        wchar_t segment[32] = {};
        if (SUCCEEDED(KQGetSegmentFileExtension(segment, 32)) && segment[0] == L'.' &&
            (ovt::consumers::BeginsWithNoCase(extension, segment) ||
             ovt::consumers::BeginsWithNoCase(extension, std::wstring(L".Export") + (segment + 1)))) {
            m_fileType = OVT_SEQUENCE_FILE_TYPE;
            return true;
        }
    }
    if ((m_options & OPT_CLIP_FILES) && (ovt::consumers::BeginsWithNoCase(extension, L".Clip") ||
                                         ovt::consumers::BeginsWithNoCase(extension, L".ExportClip"))) {
        m_fileType = OVT_CLIP_FILE_TYPE;
        return true;
    }
    return false;
}

// Clips are gathered from the whole storage tree first and matched afterwards, so a tree that
// fails halfway puts out no clips. The first storage is closed at the end of its block, before the
// cache part opens the file again.
HRESULT COvtConsumerSearch::SearchFile(const std::wstring& path)
{
    if (m_options & OPT_CLIP_PROPERTIES) {
        ComPtr<IStorage> root;
        HRESULT hr = KQGetRootStorageForRead(path.c_str(), root.put());
        if (SUCCEEDED(hr))
            hr = ReadStorageTree(root.get());
        if (SUCCEEDED(hr))
            hr = ResolveSources(path);
        // Cleared on failure as well, so the next file in a folder walk does not inherit this
        // one's clips.
        m_perFile.clear();
        if (FAILED(hr))
            return hr;
    }
    if ((m_options & OPT_CACHE_INFO) && m_fileType == OVT_SEQUENCE_FILE_TYPE) {
        ComPtr<IStorage> root;
        const HRESULT hr = KQGetRootStorageForRead(path.c_str(), root.put());
        if (FAILED(hr))
            return hr;
        // A sequence without a readable CacheInfo gives S_FALSE rather than an error, and the
        // clips already put out stay.
        if (ReadCacheInfo(root.get(), path.c_str()) != S_OK)
            return S_FALSE;
    }
    return S_OK;
}

// Records the storage's own clip, then recurses into its child storages. Each parent stays open
// while its children are read, because a child storage is unusable once its parent is released.
HRESULT COvtConsumerSearch::ReadStorageTree(IStorage* storage)
{
    HRESULT hr = RecordClip(storage);
    if (FAILED(hr))
        return hr;
    ComPtr<IEnumSTATSTG> elements;
    hr = storage->EnumElements(0, nullptr, 0, elements.put());
    if (FAILED(hr))
        return hr;
    STATSTG stat{};
    while (SUCCEEDED(hr) && elements->Next(1, &stat, nullptr) == S_OK) {
        // Streams cannot hold clips of their own, and storages with the property-set prefix are
        // property data rather than nested clips.
        if (stat.type == STGTY_STORAGE && stat.pwcsName && stat.pwcsName[0] != ovt::consumers::kPropertySetPrefix) {
            ComPtr<IStorage> child;
            hr = storage->OpenStorage(stat.pwcsName, nullptr, ovt::consumers::kStorageRead, nullptr, 0, child.put());
            if (SUCCEEDED(hr))
                hr = ReadStorageTree(child.get());
        }
        // The enumerator allocates each name and the caller frees it. Resetting stat afterwards
        // leaves no pointer to freed memory for the next turn.
        CoTaskMemFree(stat.pwcsName);
        stat = {};
    }
    return hr;
}

// A storage that lacks a needed property is not an error: S_OK is returned and nothing recorded,
// so the walk goes on. Running out of memory while storing the record is reported.
HRESULT COvtConsumerSearch::RecordClip(IStorage* storage)
{
    CKQDictionary clip;
    if (FAILED(KQLoadPropertySet(storage, FMTID_KQClipProperties, clip)))
        return S_OK; // no clip property set here
    std::wstring source, channelName;
    double rate = 0.0;
    RawClip raw{};
    // All seven values are required, with the types the readers accept; the first one missing ends
    // the test and the storage is passed over.
    if (!ovt::consumers::ReadText(clip, OVT_CONSUMER_PROP_SOURCE, source) ||
        !ovt::consumers::ReadDouble(clip, OVT_CONSUMER_PROP_RATE, rate) ||
        !ovt::consumers::ReadDouble(clip, OVT_CONSUMER_PROP_FIRST_START, raw.first[0]) ||
        !ovt::consumers::ReadDouble(clip, OVT_CONSUMER_PROP_FIRST_STOP, raw.first[1]) ||
        !ovt::consumers::ReadDouble(clip, OVT_CONSUMER_PROP_START, raw.second[0]) ||
        !ovt::consumers::ReadDouble(clip, OVT_CONSUMER_PROP_STOP, raw.second[1]) ||
        !ovt::consumers::ReadText(clip, OVT_CONSUMER_PROP_CHANNEL, channelName))
        return S_OK;
    // Audio is tested first, so a clip with both values set counts as audio. One with neither has
    // no channel type and is not recorded.
    if (ovt::consumers::NonZero(clip, OVT_CONSUMER_PROP_AUDIO))
        raw.channel.type = OVT_CHANNELTYPE_AUDIO;
    else if (ovt::consumers::NonZero(clip, OVT_CONSUMER_PROP_VIDEO))
        raw.channel.type = OVT_CHANNELTYPE_VIDEO;
    else
        return S_OK;
    ovt::consumers::CopyName(raw.channel.name, channelName.c_str());
    // An exact comparison on purpose of the stored value: clips with the rounded rate 29.97 have
    // all four times converted, while the exact NTSC rate 30000/1001, about 29.97003, does not
    // match and keeps its times.
    if (rate == 29.97) {
        for (double* time : {&raw.first[0], &raw.first[1], &raw.second[0], &raw.second[1]})
            *time = KQFixOldNtscTime(*time);
    }
    std::wstring guidText;
    // The id is optional: a missing or unreadable one gives GUID_NULL and the clip is kept.
    if (!ovt::consumers::ReadText(clip, OVT_CONSUMER_PROP_GUID, guidText) ||
        !platform::GuidFromString(guidText, raw.consumer))
        raw.consumer = GUID_NULL;
    // A source stored as a full path is cut to its file name and rebuilt under the current
    // project's id. In project B, "system/sourcemodels/A/Show.x" is thus recorded as
    // "system/sourcemodels/B/Show.x".
    if (source.size() >= 6 && ovt::text::SameNoCase(std::wstring_view(source).substr(0, 6), L"system"))
        source = ovt::text::FileName(source);
    try {
        // The index creates the list on first use, so all of a file's clips from one source gather
        // under one key.
        m_perFile[ovt::consumers::SourcePath(m_projectId, source)].push_back(raw);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT COvtConsumerSearch::ResolveSources(const std::wstring& file)
{
    // When a set of sources was given, a file that uses none of them is finished here, before the
    // project manager is asked for.
    if (m_matchSet) {
        bool any = false;
        for (const auto& recorded : m_perFile)
            any = any || Matches(recorded.first.c_str());
        if (!any)
            return S_OK;
    }
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    if (FAILED(hr))
        return hr;
    if (manager)
        manager->Release();
    for (const auto& [source, records] : m_perFile) {
        for (const RawClip& raw : records) {
            COvtConsumerInfo info;
            // The span reported is the second pair, from the START and STOP properties, not the
            // FIRST_START and FIRST_STOP pair.
            info.start = raw.second[0];
            info.stop = raw.second[1];
            info.channel = raw.channel;
            info.consumer = raw.consumer;
            if (Matches(source.c_str())) {
                hr = PutOut(source.c_str(), info, file.c_str());
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    return S_OK;
}

// Without a set every source matches. The lookup uses the path as built by SourcePath, so a
// caller's set must hold project-relative paths of that form.
bool COvtConsumerSearch::Matches(const wchar_t* source) const
{
    return !m_matchSet || (m_sources && m_sources->IsKeyPresent(source));
}

// Writes one consumer to every output that was set. A failure partway leaves what was already
// added in place.
HRESULT COvtConsumerSearch::PutOut(const wchar_t* source, const COvtConsumerInfo& info, const wchar_t* file)
{
    if (m_arrays) {
        // The map holds plain pointers. A new set belongs to this function until SetAt succeeds,
        // which is why it is deleted here when SetAt fails and left to the map's owner otherwise.
        COvtConsumerInfoSet* set = nullptr;
        if (!m_arrays->Lookup(source, set)) {
            set = new (std::nothrow) COvtConsumerInfoSet();
            if (!set)
                return E_OUTOFMEMORY;
            if (!m_arrays->SetAt(source, set)) {
                delete set;
                return E_OUTOFMEMORY;
            }
        }
        if (!set->Add(info))
            return E_OUTOFMEMORY;
    }
    if (m_regions) {
        COvtMapChannelToTimeRgn* channels = nullptr;
        // The same ownership as above: the new channel map passes to m_regions only once SetAt has
        // succeeded.
        if (!m_regions->Lookup(source, channels)) {
            channels = new (std::nothrow) COvtMapChannelToTimeRgn();
            if (!channels)
                return E_OUTOFMEMORY;
            if (!m_regions->SetAt(source, channels)) {
                delete channels;
                return E_OUTOFMEMORY;
            }
        }
        const HRESULT hr = channels->AddConsumerInfo(info, 0.0);
        if (FAILED(hr))
            return hr;
    }
    // Keyed by file path, so a file with several matching clips is listed once.
    if (m_files && !m_files->SetAt(file, 1))
        return E_OUTOFMEMORY;
    return S_OK;
}

// S_FALSE stands for a missing, too old or damaged CacheInfo. Real failures come from null
// arguments and from PutOut.
HRESULT COvtConsumerSearch::ReadCacheInfo(IStorage* root, const wchar_t* consumerFile)
{
    if (!root || !consumerFile)
        return E_POINTER;
    ComPtr<IStream> stream;
    if (FAILED(
            root->OpenStream(ovt::consumers::kCacheInfoStream, nullptr, ovt::consumers::kStorageRead, 0, stream.put())))
        return S_FALSE;
    CKQStreamHelper in(stream.get());
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(OVT_CACHEINFO_CHUNK, &version);
    if (FAILED(hr)) {
        // One foreign chunk may stand before the wanted one and is skipped. If the header already
        // shows the wanted id, opening failed for another reason and trying again would not help.
        ULONG id = 0, other = 0;
        if (FAILED(in.ChunkPeekHeader(&id, &other)) || id == OVT_CACHEINFO_CHUNK || FAILED(in.SkipChunk()))
            return S_FALSE;
        hr = in.ChunkReadOpen(OVT_CACHEINFO_CHUNK, &version);
        if (FAILED(hr))
            return S_FALSE;
    }
    std::vector<ovt::consumers::CacheEntry> entries;
    hr = version < OVT_CACHEINFO_0101 ? STG_E_OLDFORMAT : ovt::consumers::ReadCacheEntries(in, version, entries);
    // Closed before the result is looked at, so a failed read leaves the chunk closed too.
    in.ChunkReadClose();
    if (FAILED(hr))
        return S_FALSE;
    for (const ovt::consumers::CacheEntry& entry : entries) {
        // Every entry shares the one cache source, so if it does not match, none will and the loop
        // can end.
        if (!Matches(m_cacheSource.c_str()))
            break;
        COvtConsumerInfo info;
        info.channel.type = entry.type;
        // Cached items have no channel name of their own, so the text of their id serves as one
        // and keeps different items apart.
        ovt::consumers::CopyName(info.channel.name, platform::GuidToString(entry.id).c_str());
        info.consumer = entry.id;
        // An entry with three spans gives three consumers that differ only in their times; one
        // without spans gives none.
        for (const auto& [start, stop] : entry.spans) {
            info.start = start;
            info.stop = stop;
            hr = PutOut(m_cacheSource.c_str(), info, consumerFile);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

HRESULT OvtFindConsumersOfSource(DWORD flags, const wchar_t* source, CStringArray& files)
{
    if (!source)
        return E_POINTER;
    // The search keeps pointers to sources and found. Both are declared before it, so they are
    // destroyed after it.
    COvtFilePathSet sources;
    if (!sources.SetAt(source, 1))
        return E_OUTOFMEMORY;
    COvtFilePathSet found;
    COvtConsumerSearch search;
    search.MatchSources(&sources);
    // With neither flag set no file type is admitted, and the result is S_FALSE with nothing
    // added.
    search.SetOptions(COvtConsumerSearch::OPT_FOLDER_ROOT | COvtConsumerSearch::OPT_CLIP_PROPERTIES |
                      ((flags & OVT_FIND_SEQUENCES) ? DWORD{COvtConsumerSearch::OPT_SEQUENCES} : 0) |
                      ((flags & OVT_FIND_CLIPS) ? DWORD{COvtConsumerSearch::OPT_CLIP_FILES} : 0));
    search.SetFilePaths(&found);
    std::wstring folder;
    // Set-up failures are returned as they are: the thread's last error could
    // be 0 here and read as success.
    HRESULT hr = ovt::detail::CurrentProjectFolder(folder);
    if (SUCCEEDED(hr))
        hr = search.SetRoot(folder.c_str());
    if (SUCCEEDED(hr))
        hr = search.Run();
    if (FAILED(hr))
        return hr;
    // GetNextKey also advances position, which becomes null after the last key. The paths are
    // appended, so what the caller's array already held stays.
    for (KQPOSITION position = found.GetStartPosition(); position;)
        files.Add(CString(static_cast<const wchar_t*>(found.GetNextKey(position))));
    return found.IsEmpty() ? S_FALSE : S_OK;
}

// Takes clip files as well as sequences and adds to the caller's map. Options are set before
// SetRoot, which turns down a folder because of OPT_FILE_ROOT.
HRESULT OvtFindAllConsumersInSequence(const wchar_t* file, int /*unused*/, COvtMapSourceToConsumerInfo& result)
{
    if (!file)
        return E_POINTER;
    COvtConsumerSearch search;
    search.MatchEveryConsumer();
    search.SetOptions(COvtConsumerSearch::OPT_FILE_ROOT | COvtConsumerSearch::OPT_SEQUENCES |
                      COvtConsumerSearch::OPT_CLIP_FILES | COvtConsumerSearch::OPT_CLIP_PROPERTIES |
                      COvtConsumerSearch::OPT_CACHE_INFO);
    search.SetConsumerArrays(&result);
    HRESULT hr = search.SetRoot(file);
    if (SUCCEEDED(hr))
        hr = search.Run();
    return hr;
}

namespace ovt::consumers {

// Adds to result without clearing it, which lets both list functions gather many files in one map.
HRESULT FindRegions(const wchar_t* file, BOOL withCache, CMapSourceToConsumerRgns* result)
{
    COvtConsumerSearch search;
    search.MatchEveryConsumer();
    search.SetOptions(COvtConsumerSearch::OPT_FILE_ROOT | COvtConsumerSearch::OPT_SEQUENCES |
                      COvtConsumerSearch::OPT_CLIP_FILES | COvtConsumerSearch::OPT_CLIP_PROPERTIES |
                      (withCache ? DWORD{COvtConsumerSearch::OPT_CACHE_INFO} : 0));
    search.SetChannelRegions(result);
    const HRESULT hr = search.SetRoot(file);
    return FAILED(hr) ? hr : search.Run();
}

} // namespace ovt::consumers

// The caller owns the new map even when a file fails and it holds just part of the results;
// OvtReleaseMap frees it.
HRESULT OvtFindAllConsumersFromList(const CStringArray& files, BOOL withCache, CMapSourceToConsumerRgns** result)
{
    if (!result)
        return E_POINTER;
    *result = new (std::nothrow) CMapSourceToConsumerRgns();
    if (!*result)
        return E_POINTER;
    // Stops at the first failure. Otherwise the last file's result is returned, so S_FALSE speaks
    // for that file and not for the whole list.
    HRESULT hr = S_OK;
    for (int i = 0; i < files.GetSize() && SUCCEEDED(hr); ++i)
        hr = ovt::consumers::FindRegions(files[i], withCache, *result);
    return hr;
}

HRESULT OvtFindAllConsumersFromList(const wchar_t* const* files, ULONG count, BOOL withCache,
                                    CMapSourceToConsumerRgns* result)
{
    // Tested before the pointers, so an empty list succeeds even with null arguments.
    if (count == 0)
        return S_OK;
    if (!files || !result)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i)
        hr = files[i] ? ovt::consumers::FindRegions(files[i], withCache, result) : E_POINTER;
    // Partial results are released, but the map object itself stays with the caller: this overload
    // takes care of the contents and does not delete the map.
    if (FAILED(hr))
        OvtReleaseMap(result);
    return hr;
}

HRESULT OvtReleaseMap(CMapSourceToConsumerRgns** map)
{
    if (!map)
        return E_POINTER;
    if (!*map)
        return S_OK;
    // The contents go first, because the map holds plain pointers that deleting it would leak. The
    // caller's pointer is then cleared, so a second call finds null and does nothing.
    OvtReleaseMap(*map);
    delete *map;
    *map = nullptr;
    return S_OK;
}
