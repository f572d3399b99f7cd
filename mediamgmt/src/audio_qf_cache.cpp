// The audio quality cache, its translators and the ZPW display files.
#include "hal_controls.h"

#include <vusk/audio_layout.h>
#include <vusk/audio_qf_cache.h>
#include <vusk/capture_formats.h>
#include <vusk/quality.h>

#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/os_access_helper.h>
#include <corbel/parser_interfaces.h>
#include <corbel/running_mode.h>
#include <ovt/custom_properties.h>
#include <ovt/storage_paths.h>
#include <ovt/tc_data_sources.h>

#include <platform/file.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <mutex>
#include <platform/text.h>
#include <vector>

namespace {

constexpr ULONG kPath = 260;
constexpr ULONG kAudioStream = 2;

// A null path matches nothing, not even another null.
bool SamePathNoCase(const wchar_t* a, const wchar_t* b)
{
    return a && b && platform::CompareNoCase(a, b) == 0;
}

// The family of a time format, or -1 for none.
int FamilyOf(ULONG format)
{
    // The numbers returned serve only to be compared with each other. These groups are wider than
    // those of VUSKNormalizeCaptureVideoFormat: 7 and 22 share family 0 here but normalise to 7
    // and 22. Format 12 has no family, as VUSKSameTimeFormatFamily deals with it first.
    switch (format) {
    case 7:
    case 15:
    case 21:
    case 22: return 0;
    case 8:
    case 16:
    case 23:
    case 24: return 1;
    case 9:
    case 10:
    case 17:
    case 18:
    case 25:
    case 26:
    case 27:
    case 28: return 2;
    case 13:
    case 14:
    case 32:
    case 33: return 3;
    case 19:
    case 20:
    case 29:
    case 30: return 4;
    default: return -1;
    }
}

// The ZPW folder, shared by every cache: the buffer is written whole before
// the flag that publishes it is set, under a lock that writers share.
struct ZpwRoot {
    std::mutex lock;
    std::atomic<bool> valid{false};
    wchar_t path[kPath] = {};
};

// The static is built on the first call, under the language's own guard, so threads may race to
// it.
ZpwRoot& Root()
{
    static ZpwRoot root;
    return root;
}

// Works out the folder on the first call and again after InvalidateZpwRootPath; otherwise it hands
// out the stored text. The copy is made while the lock is held, so a rebuild by another thread
// cannot change the text halfway. The buffer must hold kPath characters.
void EnsureZpwRoot(wchar_t* out)
{
    ZpwRoot& root = Root();
    std::lock_guard guard(root.lock);
    if (!root.valid.load()) {
        wchar_t folder[kPath] = {};
        BOOL enough = FALSE, writable = FALSE;
        // The project's folder is taken only when it is found, not empty and writable; failing any
        // of these, the folder lies under the temporary root.
        if (SUCCEEDED(OvtGetProjLocalStgPath(folder, kPath, nullptr, 0x80000002u, L"")) && folder[0] &&
            SUCCEEDED(KQValidateWriteDestination(folder, 0, &enough, &writable)) && writable) {
            platform::CopyTextToField(folder, root.path, kPath, platform::FieldFit::Cut);
        } else {
            wchar_t temp[kPath] = {};
            KQGetTempRoot(temp, kPath);
            // The closing separator is needed because MakeZpwPath puts the file name directly
            // behind this text.
            std::swprintf(root.path, kPath, L"%ls%lc%ls%lc", temp, platform::kPathSeparator, L"audiodisplayfiles",
                          platform::kPathSeparator);
        }
        root.valid.store(true);
    }
    platform::CopyTextToField(platform::TextOfField(root.path, kPath), out, kPath, platform::FieldFit::Cut);
}

// The ZPW file of a hardware clip lies beside the clip's first media file
// when its storage allows it; S_FALSE when the clip gives no such place.
HRESULT ZpwBesideClip(const wchar_t* clipPath, wchar_t* zpwPath, wchar_t* sourcePath)
{
    platform::ComPtr<IKQHwMediaStores> stores;
    if (FAILED(vusk::StoresOf(KQ_MT_AUDIO, stores.put())))
        return S_FALSE;
    WORD count = 0;
    tagKQHwMediaFileRecord** records = nullptr;
    HRESULT answer = S_FALSE;
    if (SUCCEEDED(stores->EnumMediaFiles(clipPath, &count, &records)) && records && count > 0 && records[0] &&
        records[0]->path) {
        const tagKQHwMediaFileRecord& first = *records[0];
        tagKQHalStorageDesc description{};
        description.dwFieldMask = 0x103;
        description.dwMediaType = 2;
        description.dwStorageId = first.storeIndex;
        if (SUCCEEDED(stores->GetStoreInfo(&description))) {
            // The source path is filled in before the place of the ZPW file is settled, so the
            // caller may get it even when the answer is S_FALSE.
            if (sourcePath) {
                platform::CopyTextToField(platform::TextOfField(first.path, kPath), sourcePath, kPath,
                                          platform::FieldFit::Cut);
            }
            if (description.bPrimary == 0) {
                std::wstring beside(first.path);
                const std::size_t slash = beside.find_last_of(platform::kPathSeparator);
                const std::size_t dot = beside.find_last_of(L'.');
                // A dot counts as the start of an extension only behind the last separator. With
                // "/" as separator, "/a/clip.wav" becomes "/a/clip.zpw", while "/a.b/clip" keeps
                // its whole name and becomes "/a.b/clip.zpw".
                if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash))
                    beside.resize(dot);
                beside += L".zpw";
                // The strict comparison leaves room for the terminating null. A path that is too
                // long is not cut; the answer stays S_FALSE and the ZPW folder is used instead.
                if (beside.size() < kPath) {
                    std::wcscpy(zpwPath, beside.c_str());
                    answer = S_OK;
                }
            }
        }
        KQDeallocateHalStorageDesc(&description);
    }
    // The array, its records and their paths are separate blocks of task memory, and all belong to
    // this function once the enumeration has returned, so they are freed on success and failure
    // alike.
    if (records) {
        for (WORD i = 0; i < count; ++i)
            if (records[i]) {
                CoTaskMemFree(records[i]->path);
                CoTaskMemFree(records[i]);
            }
        CoTaskMemFree(records);
    }
    return answer;
}

// The ZPW file of a data source: beside its hardware clip, or named by the
// content identity and the stream value in the ZPW folder.
HRESULT MakeZpwPath(const wchar_t* clipPath, const GUID& content, LONG stream, wchar_t* zpwPath, wchar_t* sourcePath)
{
    // Any answer but S_OK, S_FALSE included, falls through to the ZPW folder.
    if (clipPath && ZpwBesideClip(clipPath, zpwPath, sourcePath) == S_OK)
        return S_OK;
    wchar_t root[kPath] = {};
    EnsureZpwRoot(root);
    // The text of a GUID with its braces takes 38 characters and a terminating null, so 40 are
    // enough.
    wchar_t name[40] = {};
    StringFromGUID2(content, name, 40);
    // Stream 0 adds nothing to the name: it gives "{...}.zpw", where stream 2 gives "{...}-2.zpw".
    // Sources that share a content identity thus get one file for each stream value.
    const int n = stream != 0
                      ? std::swprintf(zpwPath, kPath, L"%ls%ls-%ld%ls", root, name, static_cast<long>(stream), L".zpw")
                      : std::swprintf(zpwPath, kPath, L"%ls%ls%ls", root, name, L".zpw");
    // swprintf answers with a negative number when the text does not fit into the buffer.
    return n < 0 ? E_INVALIDARG : S_OK;
}

// The payload is taken for a clip path only when the storage type and the parser class both say
// so. Null sends MakeZpwPath straight to the ZPW folder.
const wchar_t* HardwareClipOf(const QFDATASOURCEFILEINFO& first)
{
    return first.storageType == OVT_DATASTG_HARDWAREFILE && first.parserClass == CLSID_QfHwAudioStorage
               ? static_cast<const wchar_t*>(first.payload)
               : nullptr;
}

// Existence is tested by opening for reading, so a file that is there but cannot be opened counts
// as absent.
bool FileExists(const wchar_t* path)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return false;
    std::FILE* f = std::fopen(native.c_str(), "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

// Tells whether the first file is one to load: a hardware file is in any case, a plain file only
// when it is flagged as present. The caller must have checked that there is a first file.
bool LoadsFirstFile(const CDataSourceInfo& info)
{
    const QFDATASOURCEFILEINFO& f = info.Files()[0].Record();
    return f.storageType == OVT_DATASTG_HARDWAREFILE ||
           (f.storageType == OVT_DATASTG_FILE && (f.flags & QF_FILE_PRESENT));
}

} // namespace

// Format 12 matches only itself. For the rest both formats must lie in one known family: 7 and 22
// match, 7 and 8 do not, and 11 does not even match itself because it has no family.
bool VUSKSameTimeFormatFamily(ULONG first, ULONG second)
{
    if (first == 12)
        return second == 12;
    if (first < 7 || first > 33)
        return false;
    const int family = FamilyOf(first);
    return family >= 0 && family == FamilyOf(second);
}

// Only the flag is dropped; the old text stays in the buffer until the next EnsureZpwRoot writes
// over it.
void InvalidateZpwRootPath()
{
    Root().valid.store(false);
}

// Both buffers must hold kPath characters. The source path is optional and is left untouched when
// no source is found, so a caller should set it to empty beforehand.
HRESULT KQResolveToZpwPath(const QFDATASOURCEINFO& info, wchar_t* zpwPath, wchar_t* sourcePath)
{
    if (!zpwPath)
        return E_POINTER;
    const wchar_t* clip = info.fileCount && info.files ? HardwareClipOf(info.files[0]) : nullptr;
    // Here the source path becomes the clip's first media file, which ZpwBesideClip looks up, and
    // not the path of the clip itself.
    if (clip)
        return MakeZpwPath(clip, info.contentId, info.spanValues[0], zpwPath, sourcePath);
    const HRESULT hr = MakeZpwPath(nullptr, info.contentId, info.spanValues[0], zpwPath, nullptr);
    if (SUCCEEDED(hr) && sourcePath && info.fileCount && info.files && info.files[0].payload &&
        (info.files[0].storageType == OVT_DATASTG_FILE || info.files[0].storageType == OVT_DATASTG_HARDWAREFILE)) {
        platform::CopyTextToField(static_cast<const wchar_t*>(info.files[0].payload), sourcePath, kPath,
                                  platform::FieldFit::Cut);
    }
    return hr;
}

// Compares the format alone. The channel count, the byte rate and the sources held do not take
// part.
bool CAudioQfDataSourceCache::operator==(const CAudioQfDataSourceCache& other) const
{
    return m_sampleRate == other.m_sampleRate && m_parserClass == other.m_parserClass && m_bits == other.m_bits &&
           m_onHardware == other.m_onHardware && m_captureFormat == other.m_captureFormat;
}

// Fills the audio format from the table's quality descriptor, lets the base class gather the
// sources, then adds up file lengths. A failure of either of the first two steps leaves the cache
// cleared.
HRESULT CAudioQfDataSourceCache::Init(IVUSKTableInspector* inspector, const tagVUSKChannel& channel, const GUID& qid,
                                      const tagVUSKDataSourceArray& sources, double start, double length,
                                      const wchar_t* name, IUnknown* content)
{
    if (!inspector || sources.count == 0 || !sources.pdsrcs)
        return E_INVALIDARG;
    tagVUSKQualityDescriptor quality{};
    GUID asked = qid;
    HRESULT hr = inspector->GetQualityDescriptor(channel.type, &asked, &quality);
    if (SUCCEEDED(hr)) {
        m_sampleRate = quality.u.audio.samplerate;
        m_bits = quality.u.audio.bitdepth;
        m_onHardware = TRUE;
        m_captureFormat = VUSKNormalizeCaptureVideoFormat(quality.u.audio.videoformat);
        if (name) {
            // The layout name gives the channel count, and with it the bytes per second: 2
            // channels of 16 bits at 48000 samples make 2 * 16 * 48000 / 8 = 192000. Without a
            // name both stay zero.
            m_channels = VUSKAudioLayoutFromName(name).channelCount;
            m_byteRate = static_cast<ULONG>(static_cast<double>(m_channels) * m_bits * m_sampleRate / 8);
        } else {
            m_channels = m_byteRate = 0;
        }
        hr = CQfDataSourceCache::Init(inspector, channel, qid, sources, start, length, name, content);
    }
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    // Every data source reading a file learns the whole length of that file.
    for (CDataSourceInfo& d : m_sources)
        d.Record().fileLength = 0;
    // Finds the first source of the asked quality. If there is none, the index stays at the count,
    // the summing loop does not run and every length remains zero.
    uint32_t noted = sources.count;
    for (uint32_t i = 0; i < sources.count; ++i)
        if (sources.pdsrcs[i].qid == qid) {
            noted = i;
            break;
        }
    for (uint32_t i = noted; i < sources.count; ++i) {
        const tagVUSKDataSource& s = sources.pdsrcs[i];
        if (s.qid != sources.pdsrcs[noted].qid)
            continue;
        // The durations of all sources on the same clip are added up in each cached entry that
        // reads that clip. Two sources of 100 and 50 on one clip give every such entry a length of
        // 150. The names are compared without regard to case.
        for (CDataSourceInfo& d : m_sources)
            if (!d.Files().empty() && d.Files()[0].Record().storageType == OVT_DATASTG_HARDWAREFILE &&
                SamePathNoCase(static_cast<const wchar_t*>(d.Files()[0].Record().payload), s.clipname))
                d.Record().fileLength += static_cast<ULONGLONG>(s.duration);
    }
    return S_OK;
}

// Takes the format from a property bag instead of the table. Sample rate and bit depth must be
// there, or the cache is cleared and the error returned; the hardware flag and the capture format
// may be missing.
HRESULT CAudioQfDataSourceCache::Init(QF_PREF preference, const GUID& qid, IDispatch* quality,
                                      IOvtTCMediaSource* source, const OVT_CHANNEL* channel, double start,
                                      double length, IUnknown* content)
{
    if (!quality || !source || !channel)
        return E_INVALIDARG;
    LONG bits = 0, onHardware = 0;
    double rate = 0, captured = 0;
    HRESULT hr = OvtGetPropertyDouble(quality, L"Samples Per Second", &rate);
    if (SUCCEEDED(hr))
        hr = OvtGetPropertyInt(quality, L"Bits Per Sample", &bits);
    if (SUCCEEDED(hr)) {
        m_sampleRate = rate;
        m_bits = static_cast<ULONG>(bits);
        if (SUCCEEDED(OvtGetPropertyInt(quality, L"On Audio HAL Storage", &onHardware)))
            m_onHardware = onHardware != 0;
        LONG format = 0;
        // A missing capture format becomes 12, the same value that Clear sets, and 12 matches no
        // other format in VUSKSameTimeFormatFamily.
        m_captureFormat = SUCCEEDED(OvtGetPropertyInt(quality, L"Video Format Audio Was Captured At", &format))
                              ? VUSKNormalizeCaptureVideoFormat(static_cast<uint32_t>(format))
                              : 12;
        (void)captured;
        hr = CQfDataSourceCache::Init(preference, qid, quality, source, channel, start, length, content);
    }
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    return S_OK;
}

// Also serves as the way out of both Init methods when they fail, so the audio fields are reset
// before the base class drops its sources.
HRESULT CAudioQfDataSourceCache::Clear()
{
    m_sampleRate = 0;
    m_bits = 0;
    m_captureFormat = 12;
    m_channels = 0;
    m_byteRate = 0;
    return CQfDataSourceCache::Clear();
}

// Turns away a source without files, because the later steps read the first file unasked.
HRESULT CAudioQfDataSourceCache::OnPrepareDsInfo(CDataSourceInfo* info)
{
    return info && !info->Files().empty() ? S_OK : E_UNEXPECTED;
}

// Loads the translators of one source. A failed load is reported as S_FALSE, not as an error; the
// precise code stays in the file's record.
HRESULT CAudioQfDataSourceCache::OnInitDsInfo(CDataSourceInfo* info)
{
    if (!info || info->Files().empty())
        return E_UNEXPECTED;
    if (!LoadsFirstFile(*info))
        return S_OK;
    // A load result of 1 means that no load has been tried. It must be read now, as
    // LoadFileTranslator overwrites it.
    const bool firstLoad = info->Files()[0].Record().loadResult == 1;
    if (FAILED(LoadFileTranslator(info)))
        return S_FALSE;
    // Display files are looked for only after the first load, when the source has no second file
    // yet, and only in an application with a user interface.
    if (firstLoad && info->Files().size() == 1 && !KQIsAppRunningWithoutUI())
        ReloadZpwFiles(info);
    return S_OK;
}

HRESULT CAudioQfDataSourceCache::OnClearDsInfo(CDataSourceInfo* info)
{
    if (!info || info->Files().empty())
        return E_UNEXPECTED;
    // Uses the same test as OnInitDsInfo, so a source that was passed over there is passed over
    // here too.
    return LoadsFirstFile(*info) ? UnloadFileTranslator(info) : S_OK;
}

// A mismatch is S_FALSE, which is a success code, so callers must compare with S_OK. Audio that is
// not on hardware is never exact.
HRESULT CAudioQfDataSourceCache::IsExactQualityMatch(tagKQGRAPHPARAM* request)
{
    const auto* audio = static_cast<const tagQFAUDIOREQUEST*>(request);
    if (!m_onHardware || !audio)
        return S_FALSE;
    // The requested format is normalised as the stored one was, so a request for 9 matches a
    // capture in 10.
    return audio->bitsPerSample == m_bits && audio->sampleRate == m_sampleRate &&
                   VUSKNormalizeCaptureVideoFormat(audio->videoFormat) == m_captureFormat
               ? S_OK
               : S_FALSE;
}

HRESULT CAudioQfDataSourceCache::IsCloseEnoughQualityMatch(tagKQGRAPHPARAM* request)
{
    const auto* audio = static_cast<const tagQFAUDIOREQUEST*>(request);
    if (!audio)
        return S_FALSE;
    // Only the sample rate decides, and a requested rate of zero accepts any.
    return audio->sampleRate == m_sampleRate || audio->sampleRate == 0 ? S_OK : S_FALSE;
}

// S_OK means that the candidate suits the request better than this cache. The capture format's
// family decides first, then being on hardware, then the greater bit depth. With family and
// hardware equal, a candidate of 24 bits beats 16, and equal depths keep this cache.
HRESULT CAudioQfDataSourceCache::IsCloserQualityMatch(CQfDataSourceCache& candidate, tagKQGRAPHPARAM* request)
{
    const auto* audio = static_cast<const tagQFAUDIOREQUEST*>(request);
    if (!audio)
        return S_FALSE;
    const auto& other = static_cast<const CAudioQfDataSourceCache&>(candidate);
    const bool mine = VUSKSameTimeFormatFamily(audio->videoFormat, m_captureFormat);
    const bool theirs = VUSKSameTimeFormatFamily(audio->videoFormat, other.m_captureFormat);
    if (mine && !theirs)
        return S_FALSE;
    if (theirs && !mine)
        return S_OK;
    if ((m_onHardware != 0) == (other.m_onHardware != 0))
        return other.m_bits > m_bits ? S_OK : S_FALSE;
    return other.m_onHardware ? S_OK : S_FALSE;
}

HRESULT CAudioQfDataSourceCache::FindDataLocation(CDataSourceInfo*& info, double& position, double& remaining, double t,
                                                  OVT_CHANNELTYPE, bool)
{
    // The caller's channel type and flag are ignored: this cache holds audio, so the base search
    // is always made for an audio channel.
    return CQfDataSourceCache::FindDataLocation(info, position, remaining, t, OVT_CHANNELTYPE_AUDIO, false);
}

// Builds an array of stream parsers, highest key first, closed by an entry with a null parser. An
// index of zero or more takes that one stream and reports its failure; a negative index takes all
// streams. Finding none that way is S_OK with a null array. The array owns one reference on each
// parser, which UnloadFileTranslator releases.
HRESULT CAudioQfDataSourceCache::LoadStreams(IUnknown* object, QFAUDIOSTREAMENTRY*& entries, LONG index)
{
    entries = nullptr;
    platform::ComPtr<IKQMediaFileParser> parser;
    HRESULT hr = object->QueryInterface(IID_IKQMediaFileParser, parser.put_void());
    if (FAILED(hr))
        return hr;
    std::vector<QFAUDIOSTREAMENTRY> found;
    const auto take = [&](ULONG stream) -> HRESULT {
        // This is a raw pointer because its reference passes into the list and from there into the
        // finished array.
        IKQAudioStreamParser* audio = nullptr;
        const HRESULT got =
            parser->GetStreamParser(kAudioStream, stream, IID_IKQAudioStreamParser, reinterpret_cast<void**>(&audio));
        if (FAILED(got))
            return got;
        // Streams whose format carries no key of its own are sorted with key 1.
        double key = 1;
        std::vector<BYTE> format(64);
        LONG size = static_cast<LONG>(format.size());
        HRESULT fmt = audio->GetFormat(format.data(), &size);
        // On this one error the parser has written the size it needs, and the call is repeated
        // with that much. Sizes of a megabyte or more are refused, and the key then stays 1.
        if (fmt == static_cast<HRESULT>(0x80044074) && size > 0 && size < (1 << 20)) {
            format.assign(static_cast<std::size_t>(size), 0);
            fmt = audio->GetFormat(format.data(), &size);
        }
        // The format tag is read low byte first. The key is copied out with memcpy, as the byte
        // buffer gives no promise of alignment for a double.
        if (SUCCEEDED(fmt) && format.size() >= 32 && (format[0] | format[1] << 8) == 0x67)
            std::memcpy(&key, format.data() + 24, sizeof key);
        // Descending keys; a new key goes after equal ones.
        auto at = found.begin();
        // Keys arriving as 1, 4, 2, 4 end up as 4, 4, 2, 1, with the earlier 4 in front.
        while (at != found.end() && at->key >= key)
            ++at;
        found.insert(at, QFAUDIOSTREAMENTRY{key, audio});
        return S_OK;
    };
    if (index >= 0) {
        hr = take(static_cast<ULONG>(index));
    } else {
        for (ULONG stream = 0;; ++stream) {
            BOOL present = FALSE;
            // The parser is asked only once whether it has audio at all; after that, the first
            // stream that cannot be had ends the loop.
            if (stream == 0 && (FAILED(parser->HasStream(kAudioStream, &present)) || !present))
                break;
            if (FAILED(take(stream)))
                break;
        }
        // Running past the last stream is the normal end of the loop and no error.
        hr = S_OK;
    }
    if (FAILED(hr) || found.empty()) {
        for (QFAUDIOSTREAMENTRY& e : found)
            e.parser->Release();
        return hr;
    }
    // One entry more than the streams found makes room for the closing one. Task memory is
    // required because UnloadFileTranslator frees the array with CoTaskMemFree.
    entries = static_cast<QFAUDIOSTREAMENTRY*>(CoTaskMemAlloc((found.size() + 1) * sizeof(QFAUDIOSTREAMENTRY)));
    if (!entries) {
        for (QFAUDIOSTREAMENTRY& e : found)
            e.parser->Release();
        return E_OUTOFMEMORY;
    }
    // The references move with the bytes, so there is no AddRef here and no Release of the list's
    // entries.
    std::memcpy(entries, found.data(), found.size() * sizeof(QFAUDIOSTREAMENTRY));
    entries[found.size()] = {0.0, nullptr};
    return S_OK;
}

HRESULT CAudioQfDataSourceCache::LoadStreamsFromPath(const wchar_t* path, LONG index, const GUID& parserClass,
                                                     QFAUDIOSTREAMENTRY*& entries)
{
    entries = nullptr;
    platform::ComPtr<IKQMediaFileParser> parser;
    HRESULT hr = KQCoCreateInstance(parserClass, IID_IKQMediaFileParser, parser.put_void());
    if (FAILED(hr))
        return hr;
    hr = parser->Open(path, 1, 0);
    // A file that cannot be opened for reading at all is reported as not found; otherwise the
    // parser's own error is kept.
    if (FAILED(hr))
        return FileExists(path) ? hr : STG_E_FILENOTFOUND;
    return LoadStreams(parser.get(), entries, index);
}

// Loads each file of a source once and keeps the outcome in its record. Hardware clips go into
// streamTranslator, parser arrays into translator, and UnloadFileTranslator lets go of each in its
// own way.
HRESULT CAudioQfDataSourceCache::LoadFileTranslator(CDataSourceInfo* info)
{
    if (!info || info->Files().empty())
        return E_INVALIDARG;
    std::vector<CDataSourceFileInfo>& files = info->Files();
    if (files[0].Record().storageType == 1)
        return S_OK;
    // The first file stands for the whole source: once it has been tried, later calls return the
    // stored result, be it success or failure.
    if (files[0].Record().loadResult != 1)
        return files[0].Record().loadResult;
    HRESULT result = S_OK;
    for (std::size_t i = 0; i < files.size(); ++i) {
        QFDATASOURCEFILEINFO& f = files[i].Record();
        if (f.storageType != OVT_DATASTG_FILE && f.storageType != OVT_DATASTG_HARDWAREFILE)
            return E_NOTIMPL;
        if (f.parserClass == CLSID_QfHwAudioStorage) {
            m_parserClass = f.parserClass;
            IUnknown* clip = nullptr;
            f.loadResult = LoadHwClipFromPath(static_cast<const wchar_t*>(f.payload), f.storageId, info, clip);
            f.streamTranslator = clip;
            if (FAILED(f.loadResult))
                result = f.loadResult;
            continue;
        }
        const bool first = i == 0;
        // Files behind the first are opened with the ZPW parser, whatever class their record
        // names, and give all their streams. The first file gives the stream named by the first
        // span value.
        const GUID parserClass = first ? f.parserClass : CLSID_OvtZpwFileParser;
        if (first)
            m_parserClass = parserClass;
        wchar_t path[kPath] = {};
        const wchar_t* source = static_cast<const wchar_t*>(f.payload);
        // From this id upwards the payload is a name that the storage id turns into a full path;
        // below it the payload is used as the path itself.
        if (f.storageId >= 0x80000000u) {
            const HRESULT hr = OvtGetProjLocalStgPath(path, kPath, nullptr, f.storageId, source);
            if (FAILED(hr))
                return hr;
            source = path;
        }
        QFAUDIOSTREAMENTRY* entries = nullptr;
        const HRESULT hr = LoadStreamsFromPath(source, first ? info->Record().spanValues[0] : -1, parserClass, entries);
        f.translator = entries;
        f.loadResult = hr;
        // A failing file behind the first keeps its error in its own record and does not spoil the
        // result, so the audio loads without its display file.
        if (FAILED(hr) && first)
            result = hr;
    }
    return result;
}

HRESULT CAudioQfDataSourceCache::LoadHwClipFromPath(const wchar_t* path, ULONG, CDataSourceInfo*, IUnknown*& clip)
{
    clip = nullptr;
    if (!path)
        return E_INVALIDARG;
    platform::ComPtr<IKQHwMediaStores> stores;
    HRESULT hr = vusk::StoresOf(KQ_MT_AUDIO, stores.put());
    if (FAILED(hr))
        return hr;
    // The store set's open takes no audio format: the clip reads its own from its file.
    IKQHwClip* opened = nullptr;
    DWORD planes = 0;
    hr = stores->OpenMediaFile(path, KQHW_MEDIA_OPEN_READ, 0, 0, 0, &planes, nullptr, &opened);
    if (FAILED(hr))
        return hr;
    // A success that brings no clip is turned into a failure, so S_OK always comes with a clip.
    // Its reference belongs to the caller.
    if (!opened)
        return E_FAIL;
    clip = opened;
    return S_OK;
}

// Releases what LoadFileTranslator and ReloadZpwFiles stored. Each pointer is set to null once
// released, so a second call does nothing more.
HRESULT CAudioQfDataSourceCache::UnloadFileTranslator(CDataSourceInfo* info)
{
    if (!info || info->Files().empty())
        return E_UNEXPECTED;
    for (CDataSourceFileInfo& file : info->Files()) {
        QFDATASOURCEFILEINFO& f = file.Record();
        // A translator with this flag is not an array of stream entries, so it must not be walked
        // as one.
        if (f.translator && !(f.flags & QF_FILE_SINGLE_TRANSLATOR)) {
            auto* entries = static_cast<QFAUDIOSTREAMENTRY*>(f.translator);
            for (ULONG i = 0; entries[i].parser; ++i)
                entries[i].parser->Release();
            CoTaskMemFree(entries);
            f.translator = nullptr;
        }
        if (f.streamTranslator) {
            f.streamTranslator->Release();
            f.streamTranslator = nullptr;
        }
    }
    return S_OK;
}

// Attaches the ZPW file as the second file of a source. S_FALSE means there was nothing to do: the
// source is not one to load, its display file is already loaded, or no such file exists.
HRESULT CAudioQfDataSourceCache::ReloadZpwFiles(CDataSourceInfo* info)
{
    if (!info || info->Files().empty())
        return E_INVALIDARG;
    std::vector<CDataSourceFileInfo>& files = info->Files();
    if (!LoadsFirstFile(*info) || (files.size() > 1 && files[1].Record().translator))
        return S_FALSE;
    // Drops any record behind the first, so the new one lands in second place and repeated calls
    // do not pile up.
    files.resize(1);
    wchar_t zpw[kPath] = {};
    HRESULT hr =
        MakeZpwPath(HardwareClipOf(files[0].Record()), info->Record().contentId, info->Record().spanValues[0], zpw,
                    nullptr);
    if (FAILED(hr))
        return hr;
    if (!FileExists(zpw))
        return S_FALSE;
    ULONG storageId = 0;
    wchar_t name[kPath] = {};
    tagKQProjectLinkStruct* link = nullptr;
    // Splits the full path into a storage id and a name, the form in which LoadFileTranslator
    // expects a record to keep them.
    hr = OvtGetStgIdFromPath(zpw, &storageId, name, kPath, &link);
    if (FAILED(hr))
        return hr;
    QFDATASOURCEFILEINFO record{};
    record.storageType = OVT_DATASTG_FILE;
    record.storageId = storageId;
    record.parserClass = CLSID_OvtZpwFileParser;
    record.available = TRUE;
    const std::size_t length = std::wcslen(name);
    // The name lies on the stack, so the record gets a copy in task memory.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return E_OUTOFMEMORY;
    std::wmemcpy(copy, name, length + 1);
    record.payload = copy;
    QFAUDIOSTREAMENTRY* entries = nullptr;
    // A failed load does not stop here: the file is attached all the same, with the error in its
    // record, and the method still answers S_OK.
    record.loadResult = LoadStreamsFromPath(zpw, -1, CLSID_OvtZpwFileParser, entries);
    record.translator = entries;
    CDataSourceFileInfo file;
    file.Attach(&record);
    files.push_back(file);
    return S_OK;
}

// Tries every initialised source. S_OK means at least one got a new display file; the errors of
// single sources are not passed on.
HRESULT CAudioQfDataSourceCache::ReloadZpwFiles()
{
    bool any = false;
    for (CDataSourceInfo& d : m_sources)
        if (d.IsInitialized() && ReloadZpwFiles(&d) == S_OK)
            any = true;
    return any ? S_OK : S_FALSE;
}
