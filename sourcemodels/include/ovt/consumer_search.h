// The consumer search: which clips and sequences of a project use the media of
// which source models. Consumers are read from the clip property sets of clip
// and sequence compound files and from the "CacheInfo" stream of sequences
// (the cached renders, consumers of the project's "Cache" model).
#pragma once

#include <ovt/channel_time_map.h>
#include <ovt/storage_paths.h>

#include <corbel/content.h>
#include <platform/cstring.h>
#include <platform/storage.h>

#include <map>
#include <string>
#include <vector>

// A sequence file is stored as a project document, a clip file as a master clip's.
inline constexpr const GUID& OVT_SEQUENCE_FILE_TYPE = CLSID_KQProjectDocument;
inline constexpr const GUID& OVT_CLIP_FILE_TYPE = CLSID_KQMasterClipDocument;

// The chunk of a sequence's "CacheInfo" stream, and its versions.
constexpr ULONG OVT_CACHEINFO_CHUNK = 0x414D414E;
constexpr ULONG OVT_CACHEINFO_0101 = 0x30313031; // no channel type, no flag
constexpr ULONG OVT_CACHEINFO_0200 = 0x30323030; // a channel type
constexpr ULONG OVT_CACHEINFO_0201 = 0x30323031; // a channel type and an in-use flag

// Clip property identifiers the search reads.
constexpr ULONG OVT_CONSUMER_PROP_SOURCE = 8620;
constexpr ULONG OVT_CONSUMER_PROP_RATE = 8011;
constexpr ULONG OVT_CONSUMER_PROP_FIRST_START = 8003;
constexpr ULONG OVT_CONSUMER_PROP_FIRST_STOP = 8004;
constexpr ULONG OVT_CONSUMER_PROP_START = 8019;
constexpr ULONG OVT_CONSUMER_PROP_STOP = 8020;
constexpr ULONG OVT_CONSUMER_PROP_CHANNEL = 8617;
constexpr ULONG OVT_CONSUMER_PROP_VIDEO = 9102;
constexpr ULONG OVT_CONSUMER_PROP_AUDIO = 9103;
constexpr ULONG OVT_CONSUMER_PROP_GUID = 8623;

// Flags of OvtFindConsumersOfSource: the file kinds searched.
constexpr DWORD OVT_FIND_SEQUENCES = 0x400;
constexpr DWORD OVT_FIND_CLIPS = 0x800;

// A source path to the consumers found for it; the arrays are the caller's.
using COvtMapSourceToConsumerInfo =
    CKQMap<CKQROString, const wchar_t*, COvtConsumerInfoSet*, COvtConsumerInfoSet*, COvtNameKeyTraits>;

class COvtConsumerSearch {
public:
    enum : DWORD {
        OPT_FOLDER_ROOT = 0x01,     // the root is a folder, searched recursively
        OPT_FILE_ROOT = 0x02,       // the root is one file
        OPT_SEQUENCES = 0x04,       // sequence files are searched
        OPT_CLIP_FILES = 0x08,      // clip files are searched
        OPT_CLIP_PROPERTIES = 0x10, // the clip property sets of a file are read
        OPT_CACHE_INFO = 0x20,      // the "CacheInfo" stream of a sequence is read
    };

    COvtConsumerSearch();
    ~COvtConsumerSearch();
    COvtConsumerSearch(const COvtConsumerSearch&) = delete;
    COvtConsumerSearch& operator=(const COvtConsumerSearch&) = delete;

    // Match every consumer, or only those whose source path is in `sources`
    // (the caller's, kept for the search's life).
    void MatchEveryConsumer();
    void MatchSources(const COvtFilePathSet* sources);
    void SetOptions(DWORD options) { m_options = options; }
    // The outputs, any combination; they stay the caller's.
    void SetConsumerArrays(COvtMapSourceToConsumerInfo* arrays) { m_arrays = arrays; }
    void SetChannelRegions(CMapSourceToConsumerRgns* regions) { m_regions = regions; }
    void SetFilePaths(COvtFilePathSet* files) { m_files = files; }

    // The file or folder the search starts from: the error of its attributes
    // as a storage error; E_INVALIDARG for a folder where the options ask for
    // a file, or the other way round.
    HRESULT SetRoot(const wchar_t* path);
    // E_UNEXPECTED without a root, match mode, options or output; the project
    // manager's failures; for a file root, S_FALSE when the file is of no
    // kind searched, else that file's result.
    HRESULT Run();

    // The project whose source paths are formed (Run takes it from the
    // root's project).
    void SetProjectIdText(const wchar_t* idText);
    // Reads the sequence's "CacheInfo" stream and puts out each span of an
    // entry in use as a consumer of the cache model, from `consumerFile`.
    // S_FALSE, with nothing put out, for a missing, old or damaged stream.
    HRESULT ReadCacheInfo(IStorage* root, const wchar_t* consumerFile);

private:
    struct RawClip {
        double first[2];
        double second[2];
        OVT_CHANNEL channel;
        GUID consumer;
    };

    HRESULT WalkFolder(const std::wstring& folder);
    bool FileAdmitted(const std::wstring& path);
    HRESULT SearchFile(const std::wstring& path);
    HRESULT ReadStorageTree(IStorage* storage);
    HRESULT RecordClip(IStorage* storage);
    HRESULT ResolveSources(const std::wstring& file);
    bool Matches(const wchar_t* source) const;
    HRESULT PutOut(const wchar_t* source, const COvtConsumerInfo& info, const wchar_t* file);

    const COvtFilePathSet* m_sources = nullptr;
    bool m_matchSet = false;
    bool m_matchChosen = false;
    DWORD m_options = 0;
    COvtMapSourceToConsumerInfo* m_arrays = nullptr;
    CMapSourceToConsumerRgns* m_regions = nullptr;
    COvtFilePathSet* m_files = nullptr;
    std::wstring m_root;
    bool m_rootSet = false;
    std::wstring m_projectId;
    std::wstring m_cacheSource;
    GUID m_fileType = GUID_NULL;
    std::map<std::wstring, std::vector<RawClip>> m_perFile;
};

// The paths of the current project's files (sequences with flag 0x400, clip
// files with 0x800) that use `source` (a source path as the search forms it),
// appended to `files`. S_OK when at least one was found, S_FALSE when none;
// E_POINTER for a null source; the search's or its setup's failure.
HRESULT OvtFindConsumersOfSource(DWORD flags, const wchar_t* source, CStringArray& files);
// Per source path, the consumers that the sequence or clip file holds, the
// cached renders included. The arrays entered are new and the caller's, also
// when the search fails part way.
HRESULT OvtFindAllConsumersInSequence(const wchar_t* file, int unused, COvtMapSourceToConsumerInfo& result);
// Per source path, the channel regions that the listed files use, the cache's
// only `withCache`. The map is new and stored in `*result` before the search;
// on failure it keeps what the earlier files gave, for the caller to release
// with OvtReleaseMap. E_POINTER for a null result.
HRESULT OvtFindAllConsumersFromList(const CStringArray& files, BOOL withCache, CMapSourceToConsumerRgns** result);
// The same into the caller's map, which is emptied on failure. A count of 0
// gives S_OK; E_POINTER for null files with a count, or a null map.
HRESULT OvtFindAllConsumersFromList(const wchar_t* const* files, ULONG count, BOOL withCache,
                                    CMapSourceToConsumerRgns* result);
// Empties, destroys and frees the map and clears the pointer. E_POINTER for a
// null address; S_OK for a null map.
HRESULT OvtReleaseMap(CMapSourceToConsumerRgns** map);
