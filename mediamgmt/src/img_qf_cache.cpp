// The video quality cache, its translators and its comparison with the
// project and with requests.
#include "hal_controls.h"

#include <vusk/img_qf_cache.h>
#include <vusk/media_roots.h>
#include <vusk/qfx_cache.h>

#include <corbel/content.h>
#include <corbel/file_list.h>
#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>
#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/time_value.h>
#include <kestral/tolerant_number.h>
#include <ovt/custom_properties.h>
#include <ovt/media_source.h>
#include <ovt/storage_paths.h>

#include <platform/text.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>

namespace {

constexpr ULONG kImagePathChars = 260;
constexpr ULONG kImageStream = 1;
// A data source whose media another object carries (storage type 7).
constexpr ULONG kStorageCarried = 7;
constexpr ULONG kReadWithoutPatterns = 0x10000001;
constexpr DWORD kRealTimePlanes = KQHW_MEDIA_PLANES_LOCAL;

// The process's video-cache state: which paths read in real time, counted
// by the data sources that use them, and what the HAL says of each
// compression the caches met.
struct PathHash {
    std::size_t operator()(const std::wstring& path) const
    {
        // Unsigned arithmetic wraps on long paths without harm. For "ab" the sum is 97 * 131 + 98
        // = 12805, and 12805 % 1009 = 697. The constructor asks the map for 1009 buckets to match.
        // Case counts, so two spellings of one path are two entries.
        std::size_t h = 0;
        for (wchar_t c : path)
            h = h * 131 + static_cast<std::size_t>(c);
        return h % 1009;
    }
};
// The number of prepared file records that share a path, with the HAL's answer for it. The answer
// is taken when uses leaves zero and is kept until the last user is unloaded.
struct RealTimeEntry {
    BOOL realTime = FALSE;
    int uses = 0;
};
struct CompressionHash {
    // Compression 40 gives (40 + 2) % 17 = 8.
    std::size_t operator()(ULONG k) const { return (k + k / 16) % 17; }
};
// An entry with filled still false records that the HAL's query failed, so the failure is
// remembered as well as the success.
struct CompressionEntry {
    tagKQHwVideoCompressionFormat format{};
    bool filled = false;
};
// One lock guards both maps. It may be taken while a cache's own m_lock is held, as
// UpdateWithContent does, so m_lock must not be taken while this one is held.
struct GlobalState {
    std::mutex lock;
    std::unordered_map<std::wstring, RealTimeEntry, PathHash> realTime;
    std::unordered_map<ULONG, CompressionEntry, CompressionHash> compressions;
};

GlobalState& Global()
{
    static GlobalState state;
    return state;
}

// Both Init methods store the compression ratio through this, because UpdateWithContent compares
// ratios with ==. A ratio of 2.504 is kept as 2.5.
double Round2(double value)
{
    return CKQDouble(value).RoundToNthDecimal(2);
}

// The image sequence parser counts as hardware just for plain files and file sequences; with
// another storage type its files go the software way.
bool IsHardwareClass(const QFDATASOURCEFILEINFO& f)
{
    return f.parserClass == CLSID_QfHwVideoStorage ||
           (f.parserClass == CLSID_QfImageSequenceParser &&
            (f.storageType == OVT_DATASTG_FILE || f.storageType == OVT_DATASTG_FILESEQUENCE));
}

// A null on either side is no match, even when both are null.
bool SameNoCase(const wchar_t* a, const wchar_t* b)
{
    return a && b && platform::CompareNoCase(a, b) == 0;
}

// The first file's name of a sequence: E_UNEXPECTED without a sequence, S_FALSE when it holds none.
HRESULT FirstNameOf(const QFDATASOURCEFILEINFO& f, std::wstring& name)
{
    auto* list = static_cast<IKQFileList*>(f.payload);
    if (!list)
        return E_UNEXPECTED;
    if (list->GetFileCount() == 0)
        return S_FALSE;
    BSTR first = list->GetFileName(0);
    if (!first)
        return E_OUTOFMEMORY;
    name = first;
    SysFreeString(first);
    return S_OK;
}

// The HAL's answer whether a compression can be used: without a HAL it cannot.
bool CompressionSupported(ULONG vcid, double rate)
{
    tagKQHwVideoCompressionFormat record{};
    record.dwSize = sizeof record;
    return SUCCEEDED(vusk::VideoFormats().codecInfo(vcid, &record, rate, nullptr, 0));
}

// Server mode and the internal path count as real time without a lookup. Otherwise the path's
// storage must be marked primary, the mark that storage registration gives to local roots, and
// then the parser must confirm the path.
bool IsRealTimeReadable(const wchar_t* path, const GUID& parserClass)
{
    if (KQRunningInServerMode() || SameNoCase(path, QF_INTERNAL_PATH))
        return true;
    tagKQHalStorageDesc description{};
    DWORD onStorage = 0;
    if (SUCCEEDED(KQGetStorageDescFromPath(1, path, &description)))
        onStorage = description.bPrimary;
    // Released whether or not the lookup succeeded, which is why the description starts out
    // zeroed.
    KQDeallocateHalStorageDesc(&description);
    if (!onStorage)
        return false;
    BOOL realTime = FALSE;
    return SUCCEEDED(KQHWCanParserReadInRealTime(path, parserClass, &realTime)) && realTime;
}

// Pixels per world unit: 1920 pixels over a width of 16 give 120. A zero world size gives 0
// instead of a division by zero.
double Density(double pixels, double world)
{
    return world != 0 ? pixels / world : 0;
}

// A quality of 2 or 3 fits every project and a project of 2 takes every quality; otherwise the
// values must be equal. Quality 0 fits project 2 but not project 1 or 3.
bool DominanceFits(LONG quality, LONG project)
{
    return quality == 2 || quality == 3 || project == 2 || project == quality;
}

// Brings a format to precision 0 so that two formats can be compared apart from their precision.
// When the conversion fails the format stands for itself, whatever the call left in the output.
GUID AtPrecisionZero(const GUID& format)
{
    GUID out = format;
    if (FAILED(KQConvertFormatBasedOnPrecision(format, 0, &out)))
        out = format;
    return out;
}

// The file record at `index` of a data source, or the reason there is none.
HRESULT FileRecordAt(CDataSourceInfo* info, unsigned long index, QFDATASOURCEFILEINFO*& f)
{
    f = nullptr;
    if (!info)
        return E_POINTER;
    if (index >= info->Files().size())
        return E_INVALIDARG;
    f = &info->Files()[index].Record();
    return S_OK;
}

void ReleaseStreamTranslator(QFDATASOURCEFILEINFO& f)
{
    if (f.streamTranslator) {
        f.streamTranslator->Release();
        f.streamTranslator = nullptr;
    }
}

// The stream goes before the parser it was obtained from. Each pointer is cleared after its
// release, so a second call does nothing.
void ReleaseTranslators(QFDATASOURCEFILEINFO& f)
{
    ReleaseStreamTranslator(f);
    if (f.translator) {
        static_cast<IUnknown*>(f.translator)->Release();
        f.translator = nullptr;
    }
}

} // namespace

// Turns conversion bits into a result, where 0x4 outranks 0x2. So 15 gives S_OK, 5 gives
// KQ_S_QF_CONVERT4, 3 gives KQ_S_QF_CONVERT2 and 1 gives KQ_S_QF_CLOSEMATCH.
HRESULT QfConversionResult(ULONG bits)
{
    if ((bits & 15) == 15)
        return S_OK;
    if (bits & 0x4)
        return KQ_S_QF_CONVERT4;
    if (bits & 0x2)
        return KQ_S_QF_CONVERT2;
    return KQ_S_QF_CLOSEMATCH;
}

CImgQfDataSourceCache::CImgQfDataSourceCache()
{
    // The map belongs to the whole process, so even its sizing needs the lock: another cache may
    // be counting paths in it at the same time.
    std::lock_guard guard(Global().lock);
    if (Global().realTime.bucket_count() != 1009)
        Global().realTime.rehash(1009);
}

CImgQfDataSourceCache::CImgQfDataSourceCache(const CImgQfDataSourceCache& other) : CQfDataSourceCache(other)
{
    CopyFrom(other);
}

CImgQfDataSourceCache& CImgQfDataSourceCache::operator=(const CImgQfDataSourceCache& other)
{
    if (this != &other) {
        CQfDataSourceCache::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

CImgQfDataSourceCache::~CImgQfDataSourceCache() = default;

// The copy constructor and the assignment both rely on this list, so a new member of the class has
// to be added here too. The lock is not copied.
void CImgQfDataSourceCache::CopyFrom(const CImgQfDataSourceCache& other)
{
    m_width = other.m_width;
    m_height = other.m_height;
    m_worldX = other.m_worldX;
    m_worldY = other.m_worldY;
    m_compression = other.m_compression;
    m_ratio = other.m_ratio;
    m_sampleRate = other.m_sampleRate;
    m_onHardware = other.m_onHardware;
    m_usable = other.m_usable;
    m_fieldDominance = other.m_fieldDominance;
    m_imageFormat = other.m_imageFormat;
    m_alphaFormat = other.m_alphaFormat;
    m_essenceConfig = other.m_essenceConfig;
    std::memcpy(m_essenceGeometry, other.m_essenceGeometry, sizeof m_essenceGeometry);
    m_essenceDominance = other.m_essenceDominance;
    m_essenceId = other.m_essenceId;
    m_essenceValid = other.m_essenceValid;
    m_essenceWidth = other.m_essenceWidth;
    m_essenceHeight = other.m_essenceHeight;
    m_essenceCompression = other.m_essenceCompression;
    m_bitDepth = other.m_bitDepth;
    m_precision = other.m_precision;
    m_matchingMode = other.m_matchingMode;
    m_resolutionCompatible = other.m_resolutionCompatible;
    m_exactWithContent = other.m_exactWithContent;
    m_closeEnough = other.m_closeEnough;
    m_closeEnoughLoose = other.m_closeEnoughLoose;
    m_conversion = other.m_conversion;
    m_codecLevel = other.m_codecLevel;
    // The flag travels with the derived results above, so a copy of an up-to-date cache answers
    // without asking the HAL again.
    m_dirty = other.m_dirty;
    m_project = other.m_project;
}

// Fills the cache from the media table's quality descriptor. The base runs first because the loops
// below walk m_sources. Then come the plain values, the essence of the matching source, the alpha
// format and the precision, and MarkDirty closes the work.
HRESULT CImgQfDataSourceCache::Init(IVUSKTableInspector* inspector, const tagVUSKChannel& channel, const GUID& qid,
                                    const tagVUSKDataSourceArray& sources, double start, double length,
                                    const wchar_t* name, IUnknown* content)
{
    HRESULT hr = CQfDataSourceCache::Init(inspector, channel, qid, sources, start, length, name, content);
    if (FAILED(hr))
        return hr;
    m_project.SetContent(content);
    tagVUSKQualityDescriptor quality{};
    GUID asked = qid;
    hr = inspector->GetQualityDescriptor(channel.type, &asked, &quality);
    if (FAILED(hr))
        return hr;
    const auto& v = quality.u.video;
    m_width = v.capturedwidth;
    m_height = v.capturedheight;
    m_compression = v.compressiontype;
    m_ratio = Round2(v.compressionamount);
    m_sampleRate = v.samplerate;
    m_worldX = v.worldwidth;
    m_worldY = v.worldheight;
    // Media described by the media table counts as being on hardware storage; the other Init reads
    // this from a property instead.
    m_onHardware = TRUE;
    m_fieldDominance = static_cast<LONG>(v.fielddominance);

    // Without a video HAL no compression is supported: the essence stays unknown.
    const bool supported = m_compression != 1 && CompressionSupported(m_compression, m_sampleRate);

    // The index of the first source with the asked quality; a value equal to the count means there
    // is none, which the tests below rely on.
    uint32_t noted = sources.count;
    for (uint32_t i = 0; i < sources.count; ++i)
        if (sources.pdsrcs[i].qid == qid) {
            noted = i;
            break;
        }
    // The file length serves here as a sum of clip durations. It starts at zero, and a source
    // still at zero later gets no essence format in LoadHwTranslator.
    for (CDataSourceInfo& d : m_sources)
        d.Record().fileLength = 0;
    if (noted < sources.count && sources.pdsrcs[noted].owner && supported && !vemtIsFormatRGB(v.imageformat)) {
        const tagVUSKDataSource& first = sources.pdsrcs[noted];
        m_essenceWidth = m_width;
        m_essenceHeight = m_height;
        m_essenceCompression = m_compression;
        // Sources before the noted one have another quality, so the walk starts there. Each clip
        // name is compared with the first file of every data source. Two table entries of 100 and
        // 50 for the same file give that source a length of 150.
        for (uint32_t i = noted; i < sources.count; ++i) {
            const tagVUSKDataSource& s = sources.pdsrcs[i];
            if (s.qid != first.qid)
                continue;
            for (CDataSourceInfo& d : m_sources)
                if (!d.Files().empty() && (d.Files()[0].Record().storageType == OVT_DATASTG_FILE ||
                                           d.Files()[0].Record().storageType == OVT_DATASTG_HARDWAREFILE) &&
                    SameNoCase(static_cast<const wchar_t*>(d.Files()[0].Record().payload), s.clipname))
                    d.Record().fileLength += static_cast<ULONGLONG>(s.duration);
        }
        // Set before the owner is asked, because the call below receives this value by pointer and
        // may replace it.
        if (first.planes & 0x1000000)
            m_essenceDominance = 2;
        if (KQHWRetreiveVideoEssenceDataFromVUSKOwner(first.owner, &m_essenceConfig, &m_essenceGeometry[0],
                                                      &m_essenceGeometry[1], &m_essenceGeometry[2],
                                                      &m_essenceDominance, &m_essenceId) == S_OK)
            m_essenceValid = TRUE;
    }
    // A world height of -1 stands for the content's frame height and is replaced by it; the width
    // is kept as given.
    if (m_worldY == -1) {
        double x = 0, y = 0;
        KQContentGetFrameWorldSize(&x, &y);
        m_worldY = y;
    }
    GUID withoutAlpha{};
    m_imageFormat =
        KQHWFindAssociateImageFormatWithoutAlpha(v.imageformat, &withoutAlpha) == S_OK ? withoutAlpha : v.imageformat;
    // An alpha format is looked for when the source has plane bit 0x4 and the compression is not
    // 1. An alpha compression of 1 is taken as none. If the format lookup fails, the member is
    // emptied, since the call may have written to it.
    if (noted < sources.count && (sources.pdsrcs[noted].planes & 0x4) && m_compression != 1) {
        const ULONG alpha = KQHWFindAlphaVcID(m_compression);
        if (alpha != 1 && CompressionSupported(alpha, m_sampleRate) &&
            FAILED(vemtFindAssociateSeparateAlphaFormat(v.imageformat, &m_alphaFormat)))
            m_alphaFormat = GUID{};
    }
    // The default of 8 bits holds when the lookup gives no depth, as its result is not checked.
    ULONG bits = 8;
    KQHWGetImageGuidInfo(m_imageFormat, m_compression, nullptr, &bits, nullptr, nullptr, nullptr, nullptr);
    m_bitDepth = bits;
    KQRenderingPrecision precision = KQRP_8Bit;
    KQPrecisionMatchingMode mode = KQ_PM_0;
    VUSKGetRenderingPrecisionFromFlags(v.flags, precision, mode);
    m_precision = precision;
    m_matchingMode = mode;
    // Comes last, so that the next comparison is computed from the complete set of values.
    MarkDirty();
    return S_OK;
}

// Fills the cache from the properties of a quality object. The quality is updated first, with the
// stills flag found from the source's file name, since the base and the property reads below use
// the updated object.
HRESULT CImgQfDataSourceCache::Init(QF_PREF preference, const GUID& qid, IDispatch* quality,
                                    IOvtTCMediaSource* source, const OVT_CHANNEL* channel, double start,
                                    double length, IUnknown* content)
{
    if (!quality || !source || !channel)
        return E_INVALIDARG;
    // Media of the stills model is read with its quality in stills mode.
    BOOL stills = FALSE;
    platform::ComPtr<IPersistFile> file;
    if (SUCCEEDED(source->QueryInterface(IID_IPersistFile, file.put_void())) && file) {
        LPOLESTR current = nullptr;
        if (SUCCEEDED(file->GetCurFile(&current)) && current) {
            const std::wstring name(current);
            const std::wstring tail = L"FileStills.StdSrcMdl";
            // The length test comes first, so the pointer to the tail cannot start before the
            // name. A shorter name is simply not a stills model.
            stills = name.size() >= tail.size() && SameNoCase(name.c_str() + name.size() - tail.size(), tail.c_str());
            CoTaskMemFree(current);
        }
    }
    HRESULT hr = OvtUpdateQualityFactor(quality, stills);
    if (FAILED(hr))
        return hr;
    hr = CQfDataSourceCache::Init(preference, qid, quality, source, channel, start, length, content);
    if (FAILED(hr))
        return hr;
    m_project.SetContent(content);
    LONG width = 0, height = 0, compression = 0, onHardware = 0, dominance = 0, precision = 0, mode = 0;
    double ratio = 0, rate = 0, x = 0, y = 0;
    GUID format{};
    // The reads stop at the first failure, and none of these values reaches a member until all ten
    // have succeeded.
    if (FAILED(hr = OvtGetPropertyInt(quality, L"Width", &width)) ||
        FAILED(hr = OvtGetPropertyInt(quality, L"Height", &height)) ||
        FAILED(hr = OvtGetPropertyInt(quality, L"Compression Type", &compression)) ||
        FAILED(hr = OvtGetPropertyDouble(quality, L"Compression Ratio", &ratio)) ||
        FAILED(hr = OvtGetPropertyInt(quality, L"On Video HAL Storage", &onHardware)) ||
        FAILED(hr = OvtGetPropertyDouble(quality, L"Samples Per Second", &rate)) ||
        FAILED(hr = OvtGetPropertyInt(quality, L"Field Dominance", &dominance)) ||
        FAILED(hr = OvtGetPropertyDouble(quality, L"SizeX", &x)) ||
        FAILED(hr = OvtGetPropertyDouble(quality, L"SizeY", &y)) ||
        FAILED(hr = OvtGetPropertyGUID(quality, L"Image Format", &format)))
        return hr;
    m_width = static_cast<ULONG>(width);
    m_height = static_cast<ULONG>(height);
    m_compression = static_cast<ULONG>(compression);
    m_ratio = Round2(ratio);
    m_onHardware = onHardware != 0;
    m_sampleRate = rate;
    m_fieldDominance = dominance;
    m_worldX = x;
    m_worldY = y;
    if (m_worldY == -1) {
        double fx = 0, fy = 0;
        KQContentGetFrameWorldSize(&fx, &fy);
        m_worldY = fy;
    }
    // The format is stored as given here, while the media-table Init replaces it by its
    // counterpart without alpha where one exists.
    m_imageFormat = format;
    ULONG bits = 8;
    KQHWGetImageGuidInfo(m_imageFormat, m_compression, nullptr, &bits, nullptr, nullptr, nullptr, nullptr);
    m_bitDepth = bits;
    if (FAILED(hr = OvtGetPropertyInt(quality, L"Rendering Precision", &precision)) ||
        FAILED(hr = OvtGetPropertyInt(quality, L"Precision Matching Mode", &mode)))
        return hr;
    m_precision = precision;
    m_matchingMode = mode;
    MarkDirty();
    return S_OK;
}

HRESULT CImgQfDataSourceCache::Clear()
{
    // The resting value is 1, not 0: Init skips the support query and the alpha lookup for a
    // compression of 1.
    m_compression = 1;
    m_worldX = m_worldY = 0;
    m_width = m_height = 0;
    m_ratio = 0;
    m_imageFormat = GUID{};
    m_alphaFormat = GUID{};
    m_bitDepth = 8;
    m_precision = 0;
    m_matchingMode = 0;
    return CQfDataSourceCache::Clear();
}

// A storage id of 0x80000000 or above means the payload must be resolved within project-local
// storage. Below that the payload is already the path, and it is cut if the buffer is too short.
HRESULT CImgQfDataSourceCache::PathOf(const QFDATASOURCEFILEINFO& f, wchar_t* path, ULONG size) const
{
    const auto* payload = static_cast<const wchar_t*>(f.payload);
    if (!payload)
        return E_UNEXPECTED;
    if (f.storageId >= 0x80000000u)
        return OvtGetProjLocalStgPath(path, size, nullptr, f.storageId, payload);
    platform::CopyTextToField(payload, path, size, platform::FieldFit::Cut);
    return S_OK;
}

// Decides for each file whether it can be read in real time. Hardware files are counted in the
// process-wide path map and share its answer; other files get their software parser loaded here
// and are then judged by storage and parser. A failing file does not stop the rest, and the last
// failure is returned.
HRESULT CImgQfDataSourceCache::OnPrepareDsInfo(CDataSourceInfo* info)
{
    if (!info)
        return E_POINTER;
    HRESULT result = S_OK;
    std::vector<CDataSourceFileInfo>& files = info->Files();
    for (unsigned long i = 0; i < files.size(); ++i) {
        QFDATASOURCEFILEINFO& f = files[i].Record();
        // The pointers are cleared without a release, so this must run before a translator is
        // loaded into the record; references held at this point would be lost.
        f.streamTranslator = nullptr;
        f.translator = nullptr;
        f.available = FALSE;
        if (IsHardwareClass(f)) {
            // These files are available without a lookup. Server mode adds nothing to the path
            // map, and UnloadFileTranslator accordingly removes nothing in that mode.
            if (KQRunningInServerMode() || f.storageType == OVT_DATASTG_NONE ||
                f.storageType == kStorageCarried) {
                f.available = TRUE;
                continue;
            }
            if (f.storageType < OVT_DATASTG_FILE || f.storageType > OVT_DATASTG_HARDWAREFILE)
                continue;
            std::wstring path;
            if (f.storageType == OVT_DATASTG_FILESEQUENCE) {
                const HRESULT hr = FirstNameOf(f, path);
                if (hr != S_OK) {
                    // S_FALSE would look like success to the caller, so an empty sequence is
                    // reported as a failure. Its path is not counted.
                    result = hr == S_FALSE ? E_OUTOFMEMORY : hr;
                    continue;
                }
            } else if (f.payload) {
                path = static_cast<const wchar_t*>(f.payload);
            }
            GlobalState& g = Global();
            std::lock_guard guard(g.lock);
            RealTimeEntry& entry = g.realTime[path];
            // The HAL is asked for the first user of a path and later users take the stored
            // answer: three files with one path cause one query and leave uses at 3. The lock
            // stays held during the query, so another thread cannot read the default FALSE before
            // the answer is in.
            if (entry.uses++ == 0) {
                platform::ComPtr<IKQHwMediaStores> stores;
                DWORD planes = 0;
                if (SUCCEEDED(vusk::StoresOf(KQ_MT_IMAGE, stores.put())) &&
                    stores->FindMediaFile(path.c_str(), &planes) == S_OK && (planes & kRealTimePlanes))
                    entry.realTime = TRUE;
            }
            f.available = entry.realTime;
        } else if (f.parserClass != GUID{}) {
            // One absent file makes the whole cache unusable, and both the exact and the close
            // match then answer S_FALSE.
            if (!(f.flags & QF_FILE_PRESENT)) {
                m_usable = FALSE;
                continue;
            }
            // Software translators are loaded during preparation, whereas hardware files wait for
            // OnInitDsInfo.
            f.loadResult = LoadFileTranslator(info, i);
            if (FAILED(f.loadResult))
                continue;
            wchar_t path[kImagePathChars] = {};
            if (f.storageType == OVT_DATASTG_FILESEQUENCE) {
                // The whole sequence is judged by its first file.
                std::wstring first;
                if (FirstNameOf(f, first) == S_OK)
                    f.available = IsRealTimeReadable(first.c_str(), f.parserClass);
            } else if (f.storageType == OVT_DATASTG_FILE) {
                const HRESULT hr = PathOf(f, path, kImagePathChars);
                if (FAILED(hr))
                    result = hr;
                else
                    f.available = IsRealTimeReadable(path, f.parserClass);
            }
        }
    }
    return result;
}

// Opens the hardware files whose load result is 1. Both loaders return S_OK or a failure, so the
// stored result is no longer 1 and a second call passes over the file.
HRESULT CImgQfDataSourceCache::OnInitDsInfo(CDataSourceInfo* info)
{
    if (!info)
        return E_POINTER;
    std::vector<CDataSourceFileInfo>& files = info->Files();
    for (unsigned long i = 0; i < files.size(); ++i) {
        QFDATASOURCEFILEINFO& f = files[i].Record();
        if (f.loadResult != 1 || !IsHardwareClass(f))
            continue;
        HRESULT hr = LoadHwTranslator(info, i);
        // Done before the software fallback replaces hr: a sequence that the software parser then
        // opens is loaded but stays marked as not available.
        if (hr != S_OK)
            f.available = FALSE;
        // A sequence the hardware finds no file of is read by the software parser.
        if (f.parserClass == CLSID_QfImageSequenceParser && hr == STG_E_FILENOTFOUND)
            hr = LoadFileTranslator(info, i);
        f.loadResult = hr;
    }
    return S_OK;
}

// Gives back, file by file, the path counts taken in OnPrepareDsInfo and the translators loaded
// there or in OnInitDsInfo.
HRESULT CImgQfDataSourceCache::OnClearDsInfo(CDataSourceInfo* info)
{
    if (!info)
        return E_POINTER;
    HRESULT hr = S_OK;
    for (unsigned long i = 0; i < info->Files().size(); ++i)
        hr = UnloadFileTranslator(info, i);
    return hr;
}

// The caller's channel type is ignored, and the base is asked for the video channel whatever was
// passed.
HRESULT CImgQfDataSourceCache::FindDataLocation(CDataSourceInfo*& info, double& position, double& remaining,
                                                double t, OVT_CHANNELTYPE, bool checkLut)
{
    return CQfDataSourceCache::FindDataLocation(info, position, remaining, t, OVT_CHANNELTYPE_VIDEO, checkLut);
}

// Opens the file or sequence with the software parser and keeps both the parser and its image
// stream in the record. Files without storage, or carried by another object, succeed with no
// translator, so S_OK alone does not promise one.
HRESULT CImgQfDataSourceCache::LoadFileTranslator(CDataSourceInfo* info, unsigned long index)
{
    QFDATASOURCEFILEINFO* file = nullptr;
    if (const HRESULT hr = FileRecordAt(info, index, file); FAILED(hr))
        return hr;
    QFDATASOURCEFILEINFO& f = *file;
    // Dropping the old references first lets the method be called again for the same file, as the
    // fallback in OnInitDsInfo does.
    ReleaseTranslators(f);
    if (f.storageType == OVT_DATASTG_NONE || f.storageType == kStorageCarried)
        return S_OK;
    if (f.storageType != OVT_DATASTG_FILE && f.storageType != OVT_DATASTG_FILESEQUENCE)
        return E_NOTIMPL;
    platform::ComPtr<IKQMediaFileParser> parser;
    HRESULT hr = KQCoCreateInstance(f.parserClass, IID_IKQMediaFileParser, parser.put_void());
    if (FAILED(hr))
        return hr;
    if (f.storageType == OVT_DATASTG_FILESEQUENCE) {
        auto* list = static_cast<IKQFileList*>(f.payload);
        if (!list)
            return E_UNEXPECTED;
        if (list->GetFileCount() == 0)
            return E_INVALIDARG;
        hr = parser->OpenFileList(list, kReadWithoutPatterns);
    } else {
        wchar_t path[kImagePathChars] = {};
        hr = PathOf(f, path, kImagePathChars);
        if (SUCCEEDED(hr))
            hr = parser->OpenFile(path, kReadWithoutPatterns);
    }
    if (FAILED(hr))
        return hr;
    IUnknown* stream = nullptr;
    hr = parser->GetStreamParser(kImageStream, 0, IID_IKQImageStreamParser, reinterpret_cast<void**>(&stream));
    // A success without a stream is turned into E_FAIL, so a caller that sees S_OK for a file or
    // sequence finds the stream set.
    if (FAILED(hr) || !stream)
        return FAILED(hr) ? hr : E_FAIL;
    f.streamTranslator = stream;
    // Until here the smart pointer releases the parser on each early return. Now its reference
    // passes to the record, and ReleaseTranslators gives it back.
    f.translator = parser.detach();
    return S_OK;
}

// Opens the file through the video HAL's stores and keeps the clip as the stream translator. The
// record's parser pointer is left untouched.
HRESULT CImgQfDataSourceCache::LoadHwTranslator(CDataSourceInfo* info, unsigned long index)
{
    QFDATASOURCEFILEINFO* file = nullptr;
    if (const HRESULT hr = FileRecordAt(info, index, file); FAILED(hr))
        return hr;
    QFDATASOURCEFILEINFO& f = *file;
    ReleaseStreamTranslator(f);
    if (f.storageType == OVT_DATASTG_NONE || f.storageType == kStorageCarried)
        return S_OK;
    if (f.storageType < OVT_DATASTG_FILE || f.storageType > OVT_DATASTG_HARDWAREFILE)
        return E_NOTIMPL;
    // A record without the hardware clip flag is refused before the HAL is asked for its stores.
    if (!(f.flags & QF_FILE_HW_CLIP))
        return E_FAIL;
    platform::ComPtr<IKQHwMediaStores> stores;
    HRESULT hr = vusk::StoresOf(KQ_MT_IMAGE, stores.put());
    if (FAILED(hr))
        return hr;
    // The essence a media-table owner describes tells the clip its format.
    tagKQHwVideoStorageFormat record{};
    const tagKQHwVideoStorageFormat* format = nullptr;
    // Without a valid essence, or with no duration matched to this source in Init, the format
    // pointer stays null and the clip is opened without a description.
    if (m_essenceValid && info->Record().fileLength != 0) {
        ULONG pixel = 0;
        // The size itself is not used. The call checks that the image format is known before it is
        // described to the HAL.
        if (FAILED(hr = KQHWGetPixelSize(m_imageFormat, &pixel)))
            return hr;
        record.dwSize = sizeof record;
        record.format.dwSize = sizeof record.format;
        record.format.dwVersion = 3;
        record.format.videoConfig = m_essenceConfig;
        record.format.dFrameRate = m_sampleRate;
        record.format.dwWidth = m_essenceWidth;
        record.format.dwHeight = m_essenceHeight;
        record.format.idImageFormat = m_imageFormat;
        record.format.idImageFormatAlpha = m_alphaFormat;
        record.format.fieldDominance = m_essenceDominance;
        record.vcid = m_essenceCompression;
        record.dRatio = m_ratio;
        format = &record;
    }
    std::wstring path;
    if (f.storageType == OVT_DATASTG_FILESEQUENCE) {
        auto* list = static_cast<IKQFileList*>(f.payload);
        platform::ComPtr<IUnknown> patterned;
        // The queried interface is not used further; this just requires the sequence to be a
        // patterned list.
        if (!list || FAILED(list->QueryInterface(IID_IKQPatternedFileList, patterned.put_void())))
            return E_UNEXPECTED;
        // A sequence without a name of its own has nothing the hardware could open.
        if (FAILED(hr = FirstNameOf(f, path)) || hr == S_FALSE)
            return FAILED(hr) ? hr : STG_E_FILENOTFOUND;
    } else if (f.payload) {
        path = static_cast<const wchar_t*>(f.payload);
    }
    IKQHwClip* clip = nullptr;
    DWORD got = 0;
    hr = stores->OpenMediaFile(path.c_str(), KQHW_MEDIA_OPEN_READ, f.flags & QF_FILE_SINGLE_TRANSLATOR, 0, 0, &got,
                               format, &clip);
    if (FAILED(hr))
        return hr;
    f.flags &= ~QF_FILE_PRESENT;
    // The record takes over the clip's reference, which ReleaseStreamTranslator returns.
    f.streamTranslator = clip;
    return S_OK;
}

HRESULT CImgQfDataSourceCache::UnloadFileTranslator(CDataSourceInfo* info, unsigned long index)
{
    QFDATASOURCEFILEINFO* file = nullptr;
    if (const HRESULT hr = FileRecordAt(info, index, file); FAILED(hr))
        return hr;
    QFDATASOURCEFILEINFO& f = *file;
    // Every path the map counted is uncounted, whatever its storage type.
    if (IsHardwareClass(f) && f.storageType >= OVT_DATASTG_FILE && f.storageType <= OVT_DATASTG_HARDWAREFILE &&
        !KQRunningInServerMode()) {
        // The path has to be formed the same way as in OnPrepareDsInfo, from the first name or the
        // payload, or the count would be looked for under another key. The payload must therefore
        // still be intact at this point.
        std::wstring path;
        if (f.storageType == OVT_DATASTG_FILESEQUENCE)
            FirstNameOf(f, path);
        else if (f.payload)
            path = static_cast<const wchar_t*>(f.payload);
        GlobalState& g = Global();
        std::lock_guard guard(g.lock);
        const auto found = g.realTime.find(path);
        // With two users the count drops to 1 and the entry stays. The last user erases it, so the
        // next preparation of that path asks the HAL afresh.
        if (found != g.realTime.end() && --found->second.uses <= 0)
            g.realTime.erase(found);
    }
    ReleaseTranslators(f);
    return S_OK;
}

int CImgQfDataSourceCache::RealTimeUses(const wchar_t* path, BOOL* realTime)
{
    GlobalState& g = Global();
    std::lock_guard guard(g.lock);
    // A null path is looked up as an empty one. Searching with find leaves the map unchanged, so
    // an unknown path answers 0 uses and FALSE without gaining an entry.
    const auto found = g.realTime.find(path ? path : L"");
    if (realTime)
        *realTime = found != g.realTime.end() && found->second.realTime;
    return found == g.realTime.end() ? 0 : found->second.uses;
}

// Forces the next comparison to be recomputed. The compression answers are dropped for the whole
// process, so other caches ask the HAL again too when they next update.
void CImgQfDataSourceCache::MarkDirty()
{
    {
        std::lock_guard guard(Global().lock);
        Global().compressions.clear();
        m_project.MarkDirty();
    }
    // Taken after the global lock has been released. UpdateWithContent takes the global lock while
    // its caller holds m_lock, so nesting them the other way round here could deadlock.
    std::lock_guard guard(m_lock);
    m_dirty = TRUE;
}

BOOL CImgQfDataSourceCache::IsDirty()
{
    std::lock_guard guard(m_lock);
    return m_dirty;
}

// Recomputes everything derived from the project: resolution, codec level, conversion bits and the
// match verdicts. It does not lock by itself, so the caller must hold m_lock, as the getters below
// do. While the cache is not dirty it returns at once.
void CImgQfDataSourceCache::UpdateWithContent()
{
    if (!m_dirty)
        return;
    const vusk::VideoFormatAnswers& hal = vusk::VideoFormats();
    const LONG w = static_cast<LONG>(m_width), h = static_cast<LONG>(m_height);
    // S_OK settles the matter, S_FALSE passes the question on to the working resolutions, and a
    // failure means not compatible.
    const HRESULT host = hal.hdtvHostRes(w, h, nullptr);
    if (host == S_OK)
        m_resolutionCompatible = TRUE;
    else if (host == S_FALSE)
        m_resolutionCompatible = SUCCEEDED(hal.workingRes(w, h, nullptr));
    else if (FAILED(host))
        m_resolutionCompatible = FALSE;

    unsigned long projectType = 0, projectCodec = 0;
    double projectRatio = 0;
    m_project.GetCodecInfo(projectType, projectRatio, projectCodec);
    {
        GlobalState& g = Global();
        std::lock_guard guard(g.lock);
        // The HAL is asked once for a compression, and a failed answer is stored as well, until
        // MarkDirty empties the map.
        auto [entry, added] = g.compressions.try_emplace(m_compression);
        if (added) {
            entry->second.format.dwSize = sizeof entry->second.format;
            entry->second.filled =
                SUCCEEDED(hal.codecInfo(m_compression, &entry->second.format, m_sampleRate, nullptr, 0));
            if (!entry->second.filled)
                entry->second.format = tagKQHwVideoCompressionFormat{};
        }
        // Levels run from 0 to 4: 0 when the HAL gave no record, 1 for another codec, 2 for
        // another codec that reads in real time, 3 for the project's codec, and 4 when its ratio
        // is equal too.
        if (!entry->second.filled) {
            m_codecLevel = 0;
        } else if (entry->second.format.dwHal2 == projectCodec) {
            m_codecLevel = m_ratio == projectRatio ? 4 : 3;
        } else {
            BOOL realTime = FALSE;
            m_codecLevel = SUCCEEDED(hal.readsInRealTime(m_imageFormat, m_compression, &realTime)) && realTime ? 2 : 1;
        }
    }

    double projectX = 0, projectY = 0;
    m_project.GetSize(projectX, projectY);
    const double projectRate = m_project.GetFrameRate();
    const LONG projectDominance = m_project.GetFieldDominance();
    const GUID projectFormat = m_project.GetImageFormat();
    const ULONG projectDepth = m_project.GetStorageBitDepth();
    const bool sameWorld = kqriIsSameSize(m_worldX, projectX) && kqriIsSameSize(m_worldY, projectY);
    const bool sameRate = std::fabs(m_sampleRate - projectRate) <= CKQDouble::Epsilon;

    // Formats that differ just in precision count as equal here; the bit depth is weighed
    // separately further down.
    const GUID a = AtPrecisionZero(m_imageFormat), b = AtPrecisionZero(projectFormat);
    // Starts at 15, meaning nothing to convert, and the tests below take bits away. Bit 0 survives
    // in every path, so the value is never 0.
    ULONG bits = 15;
    bool decided = false;
    if (a == b) {
        // With the same base format but colour management on one side alone, the result is fixed
        // at 1, and size, rate and depth no longer matter.
        if ((KQHWIsColorManaged(a) != 0) != (KQHWIsColorManaged(b) != 0)) {
            bits = 1;
            decided = true;
        }
    } else {
        ULONG pa = 0, pb = 0;
        KQHWGetPixelSize(a, &pa);
        KQHWGetPixelSize(b, &pb);
        // A pixel smaller than the project's fixes the result at 1. An equal or larger one starts
        // at 5, from which the later tests can still remove bit 0x4.
        if (pa < pb) {
            bits = 1;
            decided = true;
        } else {
            bits = 5;
        }
    }
    if (!decided) {
        if (sameWorld && DominanceFits(m_fieldDominance, projectDominance) && m_codecLevel > 1) {
            if (!m_resolutionCompatible)
                bits &= ~0xAu;
            if (m_bitDepth != projectDepth) {
                // Between 8 and 10 bits the difference alone costs nothing; just having fewer bits
                // than the project does. 8 bits in a 10-bit project go from 15 to 3, 10 bits in an
                // 8-bit project stay at 15, 12 bits in a 10-bit project give 5, and 8 bits in a
                // 12-bit project give 1.
                const bool tenAndEight =
                    (m_bitDepth == 8 && projectDepth == 10) || (m_bitDepth == 10 && projectDepth == 8);
                if (!tenAndEight)
                    bits &= ~0xAu;
                if (m_bitDepth < projectDepth)
                    bits &= ~0xCu;
            }
            // A different rate removes bits 0x8 and 0x4, so 15 becomes 3 and 5 becomes 1.
            if (!sameRate)
                bits &= ~0xCu;
        } else {
            if (sameWorld && !m_resolutionCompatible)
                bits &= ~0xAu;
            // When the world size, the dominance or the codec level does not fit, bit 0 alone
            // remains, which reads as a close match.
            bits &= 0x1u;
        }
    }
    m_conversion = bits;

    // Stricter than the bits above: the image formats are compared with their precision, the codec
    // level must be 4 and the matching mode must not be 0.
    m_exactWithContent = sameWorld && sameRate && DominanceFits(m_fieldDominance, projectDominance) &&
                         m_imageFormat == projectFormat && m_resolutionCompatible && m_codecLevel == 4 &&
                         m_matchingMode != 0;
    m_closeEnoughLoose = TRUE;
    // The strict verdict fails just for media on hardware storage in a project whose matching mode
    // is 1. The loose one always passes.
    m_closeEnough = !m_onHardware || m_project.GetQualityMatchingMode() != 1;
    // Cleared at the very end, once all the results are in place.
    m_dirty = FALSE;
}

BOOL CImgQfDataSourceCache::IsResolutionCompatible()
{
    std::lock_guard guard(m_lock);
    UpdateWithContent();
    return m_resolutionCompatible;
}

USHORT CImgQfDataSourceCache::CodecMatchWithContent()
{
    std::lock_guard guard(m_lock);
    UpdateWithContent();
    return m_codecLevel;
}

BOOL CImgQfDataSourceCache::IsExactMatchWithContent()
{
    std::lock_guard guard(m_lock);
    UpdateWithContent();
    return m_exactWithContent;
}

BOOL CImgQfDataSourceCache::IsCloseEnoughToContent(BOOL loose)
{
    std::lock_guard guard(m_lock);
    UpdateWithContent();
    return loose ? m_closeEnoughLoose : m_closeEnough;
}

// Takes the bits found against the project and lowers them further when the media has fewer pixels
// per world area than the request. A given request must be an image request, because it is cast
// without a check.
ULONG CImgQfDataSourceCache::NeedsConversion(tagKQGRAPHPARAM* request)
{
    std::lock_guard guard(m_lock);
    UpdateWithContent();
    ULONG bits = m_conversion;
    // Bit 0x8 is not set without 0x4, so once 0x4 is gone the density test has nothing left to
    // remove.
    if ((bits & 0x4) && request) {
        const auto& r = *static_cast<const tagKQGRAPHIMAGEPARAM*>(request);
        // The product is formed in double, which keeps large rasters from overflowing. 1280 by 720
        // over 16 by 9 gives 6400, while 1920 by 1080 over the same area asks for 14400, so bits
        // of 15 drop to 3.
        const double mine = Density(double(m_height) * m_width, m_worldY * m_worldX);
        const double asked = Density(double(r.lRasterHeight) * r.lRasterWidth, double(r.fWorldHeight) * r.fWorldWidth);
        if (kqriIsSmallerDPU(mine, asked))
            bits &= ~0xCu;
    }
    return bits;
}

HRESULT CImgQfDataSourceCache::IsExactQualityMatch(tagKQGRAPHPARAM* request)
{
    if (!m_usable || !request)
        return S_FALSE;
    const auto& r = *static_cast<const tagKQGRAPHIMAGEPARAM*>(request);
    // A request with a ratio of exactly 0.5 skips the exact comparison and is answered by the
    // conversion class. The value is exact in binary, so == works here.
    if (r.fCompressionRatio == 0.5f)
        return QfConversionResult(NeedsConversion(request));
    // Width and height are compared separately, by density and not by raster: 960 by 540 over 8 by
    // 4.5 matches 1920 by 1080 over 16 by 9, as all give 120.
    const bool sameDensity = kqriIsSameDPU(Density(m_width, m_worldX), Density(r.lRasterWidth, r.fWorldWidth)) &&
                             kqriIsSameDPU(Density(m_height, m_worldY), Density(r.lRasterHeight, r.fWorldHeight));
    // Matching mode 2 accepts whatever precision the request asks for.
    const bool precision = m_matchingMode == 2 || m_precision == r.lPrecision;
    return sameDensity && precision && IsExactMatchWithContent() ? S_OK : S_FALSE;
}

HRESULT CImgQfDataSourceCache::IsCloseEnoughQualityMatch(tagKQGRAPHPARAM* request)
{
    if (!request)
        return S_FALSE;
    // Either the flag or the request's id makes the comparison loose, and then a usable cache
    // passes and the result just tells how much must be converted.
    const BOOL loose = (request->dwFlags & 0x20) || request->idRequest == QF_REQUEST_LOOSE;
    if (m_usable && IsCloseEnoughToContent(loose))
        return QfConversionResult(NeedsConversion(request));
    return S_FALSE;
}

// Tells whether the candidate suits the request better than this cache. S_FALSE keeps this cache;
// a win returns the candidate's own conversion result. The steps run by rank, and a later one is
// reached just when the earlier ones left the matter open. The candidate must be a video cache as
// well.
HRESULT CImgQfDataSourceCache::IsCloserQualityMatch(CQfDataSourceCache& candidate, tagKQGRAPHPARAM* request)
{
    if (!request)
        return S_FALSE;
    auto& other = static_cast<CImgQfDataSourceCache&>(candidate);
    const auto& r = *static_cast<const tagKQGRAPHIMAGEPARAM*>(request);
    // Evaluated just when the candidate wins. No lock is held in this method: each getter locks
    // its own cache for the length of its call, so the locks of the two caches are not held
    // together.
    const auto win = [&] { return QfConversionResult(other.NeedsConversion(request)); };

    // 1. Hardware storage.
    if (m_onHardware != other.m_onHardware)
        return other.m_onHardware ? win() : S_FALSE;
    // 2. The rate closer to the project's.
    const double projectRate = m_project.GetFrameRate();
    if (std::fabs(m_sampleRate - other.m_sampleRate) > CKQDouble::Epsilon) {
        // In a project at 25, a candidate at 24 beats this cache at 30, being 1 away against 5.
        const double mine = std::fabs(m_sampleRate - projectRate), theirs = std::fabs(other.m_sampleRate - projectRate);
        if (theirs < mine)
            return win();
        if (mine < theirs)
            return S_FALSE;
        // Two rates equally far from the project's, such as 24 and 26 around 25, keep this cache.
        return S_FALSE;
    }
    // 3. Less to convert; at equal bits the compatible resolution.
    const ULONG mine = NeedsConversion(request), theirs = other.NeedsConversion(request);
    // The bits can be compared as plain numbers, since the possible values rank 15, 5, 3, 1 from
    // least to most conversion.
    if (mine != theirs)
        return theirs > mine ? win() : S_FALSE;
    // Bits of 15 already imply a compatible resolution on both sides, so the question arises just
    // below that.
    if (mine != 15) {
        const BOOL a = IsResolutionCompatible(), b = other.IsResolutionCompatible();
        if (a != b)
            return b ? win() : S_FALSE;
    }
    // 4. The codec nearer the project's.
    const USHORT levelMine = CodecMatchWithContent(), levelTheirs = other.CodecMatchWithContent();
    if (levelMine != levelTheirs)
        return levelTheirs > levelMine ? win() : S_FALSE;
    if (m_ratio > other.m_ratio)
        return win();
    // 5. Pixel densities: the request's, else the higher.
    const auto byDensity = [&](double a, double b, double asked) -> int {
        // Returns 0 for a tie, -1 to keep this cache and 1 for the candidate. If 120 is asked, 120
        // beats 150; if neither side has the asked density, 150 beats 100.
        if (kqriIsSameDPU(a, b))
            return 0;
        if (kqriIsSameDPU(a, asked))
            return -1;
        if (kqriIsSameDPU(b, asked))
            return 1;
        return b > a ? 1 : -1;
    };
    int d = byDensity(Density(m_width, m_worldX), Density(other.m_width, other.m_worldX),
                      Density(r.lRasterWidth, r.fWorldWidth));
    // Heights are looked at just when the widths tie.
    if (d == 0)
        d = byDensity(Density(m_height, m_worldY), Density(other.m_height, other.m_worldY),
                      Density(r.lRasterHeight, r.fWorldHeight));
    if (d != 0)
        return d > 0 ? win() : S_FALSE;
    // 6. The request's image format.
    const GUID a = AtPrecisionZero(m_imageFormat), b = AtPrecisionZero(other.m_imageFormat);
    if (a != b) {
        GUID asked = r.idImageFormat;
        GUID withoutAlpha{};
        // The request's format is brought to the same footing as the two it is compared with,
        // first without alpha and then at precision 0. If it equals neither, the comparison goes
        // on.
        if (KQHWFindAssociateImageFormatWithoutAlpha(r.idImageFormat, &withoutAlpha) == S_OK)
            asked = withoutAlpha;
        asked = AtPrecisionZero(asked);
        if (asked == a)
            return S_FALSE;
        if (asked == b)
            return win();
    }
    // 7. World sizes: the project's, else the larger.
    double projectX = 0, projectY = 0;
    m_project.GetSize(projectX, projectY);
    const auto bySize = [](double a, double b, double project) -> int {
        // Works like the density rule above, but a size equal to the project's is preferred
        // instead of the request's.
        if (kqriIsSameSize(a, b))
            return 0;
        if (kqriIsSameSize(a, project))
            return -1;
        if (kqriIsSameSize(b, project))
            return 1;
        return b > a ? 1 : -1;
    };
    int s = bySize(m_worldX, other.m_worldX, projectX);
    if (s == 0)
        s = bySize(m_worldY, other.m_worldY, projectY);
    if (s != 0)
        return s > 0 ? win() : S_FALSE;
    // 8. The bit depth the request's format stores at.
    if (m_bitDepth != other.m_bitDepth) {
        unsigned long projectType = 0, projectCodec = 0;
        double projectRatio = 0;
        m_project.GetCodecInfo(projectType, projectRatio, projectCodec);
        ULONG depth = 8;
        // The depth stays at 8 when the lookup gives none. It is asked for the request's format
        // together with the project's compression type.
        KQHWGetImageGuidInfo(r.idImageFormat, projectType, nullptr, &depth, nullptr, nullptr, nullptr, nullptr);
        if (m_bitDepth == depth)
            return S_FALSE;
        // If 10 bits are wanted and this cache has 8, a candidate with 10 or 12 wins. A candidate
        // that is shallower and also not at the wanted depth leaves the decision to the precision.
        if (other.m_bitDepth == depth || other.m_bitDepth > m_bitDepth)
            return win();
    }
    // 9. Rendering precision.
    if (m_matchingMode == 2)
        return S_FALSE;
    // The modes rank 2, then 1, then 0, and the higher one wins. Two caches of mode 2 keep this
    // one, while two of mode 1 or two of mode 0 go on to compare precision.
    if (m_matchingMode == 1) {
        if (other.m_matchingMode == 2)
            return win();
        if (other.m_matchingMode != 1)
            return S_FALSE;
    } else if (other.m_matchingMode != 0) {
        return win();
    }
    if (m_precision == other.m_precision)
        return S_FALSE;
    // The requested precision is preferred on either side; when neither cache has it, the higher
    // precision wins.
    if (other.m_precision == r.lPrecision)
        return win();
    if (m_precision == r.lPrecision)
        return S_FALSE;
    return other.m_precision > m_precision ? win() : S_FALSE;
}
