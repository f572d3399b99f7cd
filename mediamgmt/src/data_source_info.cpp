// The data-source records a quality cache hands out, filled from a media
// source's data source or from a media table's, and their deep copies.
#include <vusk/data_source_info.h>

#include <corbel/alias_correlator.h>
#include <corbel/file_list.h>
#include <corbel/file_paths.h>
#include <kestral/time_value.h>
#include <ovt/tc_data_sources.h>

#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Goes into storageId in the media-table Init, where the media-source Init uses dataStorageInfo.
constexpr ULONG kTableStorageId = 0x7FFFFFFF;
// Boundary for dataStorageInfo: a path below it goes through KQGetLocalPathName, a path at or
// above it is kept as given. So 0x7FFFFFFF is converted and 0x80000000 is not.
constexpr ULONG kProjectLocalStorage = 0x80000000u;
// Size of the path buffers with the terminator counted, so a path cut to fit keeps at most 259
// characters.
constexpr UINT kPathChars = 260;

// Allocates with CoTaskMemAlloc because QfReleaseDataSourceFileInfo frees path payloads with
// CoTaskMemFree. The text need not end at length, but the copy does: a length of 3 allocates 4
// characters. A null result means the allocation failed.
wchar_t* CopyText(const wchar_t* text, std::size_t length)
{
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((length + 1) * sizeof(wchar_t)));
    if (!copy)
        return nullptr;
    std::wmemcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// A null text gives null, just as a failed allocation does. The Init methods therefore test the
// text first and can read a null result as out of memory.
wchar_t* CopyText(const wchar_t* text)
{
    return text ? CopyText(text, std::wcslen(text)) : nullptr;
}

bool IsPathType(ULONG type)
{
    return type == OVT_DATASTG_FILE || type == OVT_DATASTG_HARDWAREFILE;
}

QFDATASOURCEFILEINFO DefaultFile()
{
    QFDATASOURCEFILEINFO info{};
    info.parserClass = CLSID_QfNoParser;
    info.loadResult = 1;
    info.available = TRUE;
    return info;
}

// The audio entries up to and including the terminating one.
ULONG EntryCount(const QFAUDIOSTREAMENTRY* entries)
{
    // The terminating entry is counted so that a copy made with this size is itself terminated:
    // two parsers followed by a null one give 3.
    ULONG n = 0;
    while (entries[n].parser)
        ++n;
    return n + 1;
}

double CountToSeconds(int64_t count, double rate)
{
    // The count is passed in sample units along with its rate. The table Init uses this for image
    // qualities too, since the rate it passes comes from the quality.
    return CKQTime(KQTF_AUDIO_SAMPLES, static_cast<double>(count), rate).GetSeconds();
}

// Maps the media table's plane bits to file flags.
ULONG FileFlagsOf(uint32_t planes, bool video)
{
    // The first five bits count only for video, the last two for either kind. Planes of 0x2000005
    // give HW_CLIP, HW_ALPHA and 0x400000 for video, but 0x400000 alone for audio.
    ULONG flags = 0;
    if (video) {
        if (planes & 0x1)
            flags |= QF_FILE_HW_CLIP;
        if (planes & 0x4)
            flags |= QF_FILE_HW_ALPHA;
        if (planes & 0x1000000)
            flags |= QF_FILE_STILL;
        if (planes & 0x8000000)
            flags |= 0x2000000;
        if (planes & 0x10000000)
            flags |= 0x100000;
    }
    if (planes & 0x2000000)
        flags |= 0x400000;
    if (planes & 0x4000000)
        flags |= 0x1000000;
    return flags;
}

} // namespace

// Releases what the record owns, then resets it. What the payload is, and whether it is owned,
// depends on storageType, so that field must still match the payload when this is called.
HRESULT QfReleaseDataSourceFileInfo(QFDATASOURCEFILEINFO* info)
{
    if (!info)
        return E_INVALIDARG;
    if (info->streamTranslator) {
        info->streamTranslator->Release();
        info->streamTranslator = nullptr;
    }
    if (info->translator) {
        // This flag alone tells a single interface from an array ended by a null parser. Changing
        // it while translator is set would make the pointer be released as the wrong kind.
        if (info->flags & QF_FILE_SINGLE_TRANSLATOR) {
            static_cast<IUnknown*>(info->translator)->Release();
        } else {
            auto* entries = static_cast<QFAUDIOSTREAMENTRY*>(info->translator);
            for (ULONG i = 0; entries[i].parser; ++i)
                entries[i].parser->Release();
            CoTaskMemFree(entries);
        }
        info->translator = nullptr;
    }
    HRESULT hr = S_OK;
    switch (info->storageType) {
    case OVT_DATASTG_FILE:
    case OVT_DATASTG_HARDWAREFILE:
        if (!info->payload)
            return E_UNEXPECTED;
        CoTaskMemFree(info->payload);
        break;
    case OVT_DATASTG_FILESEQUENCE:
    case OVT_DATASTG_MONIKER:
        if (info->payload)
            static_cast<IUnknown*>(info->payload)->Release();
        break;
    // For these types the record holds no reference and no memory of its own, so the reset below
    // simply drops the pointer.
    case 1:
    case 6:
    case 7: break;
    // A type outside the list is reported, but the record is still reset below.
    default: hr = E_NOTIMPL; break;
    }
    *info = {};
    // Zeroing also cleared this field, whose resting value is TRUE, as in DefaultFile.
    info->available = TRUE;
    return hr;
}

// Releases the file records in order, then the array that held them, then the client data. The
// first file that fails stops the work with the array still allocated.
HRESULT QfReleaseDataSourceInfo(QFDATASOURCEINFO* info)
{
    if (!info)
        return E_INVALIDARG;
    if (info->files) {
        for (ULONG i = 0; i < info->fileCount; ++i) {
            const HRESULT hr = QfReleaseDataSourceFileInfo(&info->files[i]);
            if (FAILED(hr))
                return hr;
        }
        CoTaskMemFree(info->files);
    }
    CoTaskMemFree(info->clientData);
    *info = {};
    return S_OK;
}

// ---- CDataSourceFileInfo ----------------------------------------------------

CDataSourceFileInfo::CDataSourceFileInfo() : m_info(DefaultFile())
{
}

// A deep copy through Get, so each object releases its own path text and its own references.
CDataSourceFileInfo::CDataSourceFileInfo(const CDataSourceFileInfo& other) : m_info(DefaultFile())
{
    m_initialized = SUCCEEDED(other.Get(&m_info));
}

CDataSourceFileInfo& CDataSourceFileInfo::operator=(const CDataSourceFileInfo& other)
{
    if (this != &other) {
        Clear();
        m_initialized = SUCCEEDED(other.Get(&m_info));
    }
    return *this;
}

CDataSourceFileInfo::~CDataSourceFileInfo()
{
    Clear();
}

// Builds the record from a media source's file entry. The type is checked before Clear, so a null
// file or a type outside 1 to 7 leaves the old contents alone, while later failures leave the
// object cleared and uninitialised.
HRESULT CDataSourceFileInfo::Init(const OVT_TCDATASOURCE_FILEINFO* file)
{
    if (!file)
        return E_POINTER;
    const ULONG type = static_cast<ULONG>(file->storageType);
    if (type < 1 || type > 7)
        return E_NOTIMPL;
    Clear();
    QFDATASOURCEFILEINFO info = DefaultFile();
    info.storageType = type;
    HRESULT result = S_OK;
    if (type == OVT_DATASTG_FILESEQUENCE) {
        IKQFileList* list = nullptr;
        const HRESULT hr = OvtResolveFileList(file->storageType, file->payload, file->dataStorageInfo, &list);
        if (FAILED(hr))
            return hr;
        // The reference obtained from OvtResolveFileList moves into the record and is released
        // with it.
        info.payload = list;
    } else if (type == OVT_DATASTG_MONIKER) {
        auto* object = static_cast<IUnknown*>(file->payload);
        // The file entry keeps its own reference, so the record takes another to match the Release
        // done on clearing.
        if (object)
            object->AddRef();
        info.payload = object;
    } else if (type == 6 || type == 7) {
        // The pointer is borrowed: neither Get nor the release function counts or frees it, so its
        // owner must keep it valid as long as the record is used.
        info.payload = file->payload;
    } else if (IsPathType(type)) {
        const auto* path = static_cast<const wchar_t*>(file->payload);
        if (!path)
            return E_INVALIDARG;
        wchar_t local[kPathChars] = {};
        const wchar_t* chosen = path;
        // Conversion to a local path is optional. When it fails, the path is stored as it came and
        // the failure is not passed on.
        if (file->dataStorageInfo < kProjectLocalStorage) {
            result = KQGetLocalPathName(path, local, kPathChars);
            if (SUCCEEDED(result))
                chosen = local;
            else
                result = S_OK;
        }
        // The text is copied because both the caller's path and the local buffer may go away. A
        // path of 300 characters is cut to 259.
        info.payload = CopyText(chosen, std::min<std::size_t>(std::wcslen(chosen), kPathChars - 1));
        if (!info.payload)
            return E_OUTOFMEMORY;
    }
    info.storageId = file->dataStorageInfo;
    info.parserClass = file->parserClass;
    // The plane bits are taken as file flags unchanged, whereas the media-table Init maps its bits
    // through FileFlagsOf.
    info.flags = file->filePlaneBits;
    info.fileTime.dwLowDateTime = file->carried[0];
    info.fileTime.dwHighDateTime = file->carried[1];
    // The record is assembled in a local and stored only when complete, so the early returns above
    // never leave half of it in the object.
    m_info = info;
    m_initialized = TRUE;
    return result;
}

// Builds the record from a media-table row. The quality type picks the parser class and decides
// how the plane bits are read. A row without a clip name becomes type 7 with no payload and no
// flags.
HRESULT CDataSourceFileInfo::Init(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality)
{
    Clear();
    QFDATASOURCEFILEINFO info = DefaultFile();
    const bool video = quality.type == KQ_MT_IMAGE;
    info.storageId = kTableStorageId;
    info.parserClass = video ? CLSID_QfHwVideoStorage : CLSID_QfHwAudioStorage;
    info.fileTime = source.createtime;
    if (source.clipname) {
        info.storageType = OVT_DATASTG_HARDWAREFILE;
        info.payload = CopyText(source.clipname);
        if (!info.payload)
            return E_OUTOFMEMORY;
        info.flags = FileFlagsOf(source.planes, video);
    } else {
        info.storageType = 7;
    }
    m_info = info;
    m_initialized = TRUE;
    return S_OK;
}

// Copies the record and then replaces or counts each owned pointer, so the caller must release the
// result with QfReleaseDataSourceFileInfo. The old contents of out are overwritten, not released.
HRESULT CDataSourceFileInfo::Get(QFDATASOURCEFILEINFO* out) const
{
    if (!out)
        return E_POINTER;
    *out = m_info;
    switch (m_info.storageType) {
    case OVT_DATASTG_FILE:
    case OVT_DATASTG_HARDWAREFILE: out->payload = CopyText(static_cast<const wchar_t*>(m_info.payload)); break;
    case OVT_DATASTG_FILESEQUENCE:
    case OVT_DATASTG_MONIKER:
        if (m_info.payload)
            static_cast<IUnknown*>(m_info.payload)->AddRef();
        break;
    case 1: out->payload = nullptr; break;
    default: break;
    }
    if (m_info.streamTranslator)
        m_info.streamTranslator->AddRef();
    if (!m_info.translator)
        return S_OK;
    // With a single translator one more reference is enough, since the pointer itself is shared.
    // An array needs its own memory as well.
    if (m_info.flags & QF_FILE_SINGLE_TRANSLATOR) {
        static_cast<IUnknown*>(m_info.translator)->AddRef();
        return S_OK;
    }
    const auto* entries = static_cast<const QFAUDIOSTREAMENTRY*>(m_info.translator);
    const ULONG count = EntryCount(entries);
    auto* copy = static_cast<QFAUDIOSTREAMENTRY*>(CoTaskMemAlloc(count * sizeof(QFAUDIOSTREAMENTRY)));
    out->translator = copy;
    if (!copy)
        return S_OK;
    // The loop covers the terminating entry too, whose null parser must reach the copy but cannot
    // be counted.
    for (ULONG i = 0; i < count; ++i) {
        copy[i] = entries[i];
        if (copy[i].parser)
            copy[i].parser->AddRef();
    }
    return S_OK;
}

// Takes over the record without copying or counting. The source is zeroed so that releasing it
// afterwards cannot free the same pointers twice.
HRESULT CDataSourceFileInfo::Attach(QFDATASOURCEFILEINFO* info)
{
    if (!info)
        return E_POINTER;
    Clear();
    m_info = *info;
    *info = {};
    m_initialized = TRUE;
    return S_OK;
}

// The flag guards against a second release: an uninitialised object returns E_UNEXPECTED and its
// record is not touched. Init and Attach ignore that result, as it is normal on first use.
HRESULT CDataSourceFileInfo::Clear()
{
    if (!m_initialized)
        return E_UNEXPECTED;
    m_initialized = FALSE;
    return QfReleaseDataSourceFileInfo(&m_info);
}

// ---- CDataSourceInfo ----------------------------------------------------------

CDataSourceInfo::CDataSourceInfo() = default;

CDataSourceInfo::CDataSourceInfo(const CDataSourceInfo& other)
{
    *this = other;
}

CDataSourceInfo& CDataSourceInfo::operator=(const CDataSourceInfo& other)
{
    if (this == &other)
        return *this;
    Clear();
    // The plain copy brings over the other object's pointers, so the two owning ones are nulled at
    // once. Files are then copied through m_files and the client data into new memory.
    m_info = other.m_info;
    m_info.files = nullptr;
    m_info.clientData = nullptr;
    m_initialized = other.m_initialized;
    m_files = other.m_files;
    if (other.m_info.clientData && other.m_info.clientDataSize) {
        m_info.clientData = static_cast<BYTE*>(CoTaskMemAlloc(other.m_info.clientDataSize));
        if (m_info.clientData)
            std::memcpy(m_info.clientData, other.m_info.clientData, other.m_info.clientDataSize);
        else
            m_info.clientDataSize = 0;
    }
    return *this;
}

CDataSourceInfo::~CDataSourceInfo()
{
    Clear();
}

// Accepts a source with exactly one span and at least one file. It fills the files, then the
// client data, then the span times, and finally derives contentId from the first file and the
// client data. Wrong arguments are refused before Clear, so they leave the old contents in place.
HRESULT CDataSourceInfo::Init(const OVT_TCDATASOURCE& source)
{
    if (source.spanCount != 1 || !source.spans || source.fileInfoCount == 0 || !source.fileInfos)
        return E_INVALIDARG;
    Clear();
    const GUID lut = m_info.lutId;
    m_info = {};
    m_info.lutId = lut;
    m_info.dataSourceId = source.dataSourceId;
    m_files.assign(source.fileInfoCount, CDataSourceFileInfo());
    // One file that cannot be read makes the whole source fail. The entries already filled release
    // themselves when the vector is cleared.
    for (ULONG i = 0; i < source.fileInfoCount; ++i) {
        const HRESULT hr = m_files[i].Init(&source.fileInfos[i]);
        if (FAILED(hr)) {
            m_files.clear();
            return hr;
        }
    }
    if (source.clientDataSize && source.clientData) {
        m_info.clientData = static_cast<BYTE*>(CoTaskMemAlloc(source.clientDataSize));
        if (!m_info.clientData) {
            m_files.clear();
            return E_OUTOFMEMORY;
        }
        std::memcpy(m_info.clientData, source.clientData, source.clientDataSize);
        m_info.clientDataSize = source.clientDataSize;
    }
    const OVT_TCCHANNELSPAN& span = source.spans[0];
    m_info.spanValues[0] = span.carried[0];
    m_info.spanValues[1] = span.carried[1];
    m_info.rate = span.editRate;
    m_info.mediaStart = span.leadingTime;
    m_info.channelStart = span.start;
    m_info.offset = span.suppliedOffset;
    m_info.length = span.suppliedLength;

    // The content identity: the universal name of the media, then the client data.
    std::wstring name;
    // Only the first file gives the name, however many the source has. Types 1, 7 and hardware
    // files leave it empty, and then no contentId is computed.
    const QFDATASOURCEFILEINFO& first = m_files[0].Record();
    bool sequenceName = false;
    switch (first.storageType) {
    case 1:
    case OVT_DATASTG_HARDWAREFILE:
    case 7: break;
    case OVT_DATASTG_FILE:
        if (first.payload)
            name = static_cast<const wchar_t*>(first.payload);
        break;
    case OVT_DATASTG_FILESEQUENCE:
        if (first.payload) {
            BSTR text = nullptr;
            if (SUCCEEDED(static_cast<IKQFileList*>(first.payload)->GetListString(&text)) && text)
                name = text;
            SysFreeString(text);
            // Remembered because a list string is not an ordinary path: it is normalised only when
            // a universal name was found for it.
            sequenceName = true;
        }
        break;
    default:
        // Clear refuses an uninitialised object, so the flag is raised first to have the client
        // data and files released. This catches types such as monikers, which the file's own Init
        // accepts.
        m_initialized = TRUE;
        Clear();
        return E_NOTIMPL;
    }
    HRESULT result = S_OK;
    if (!name.empty()) {
        wchar_t universal[kPathChars] = {};
        const bool isUniversal = SUCCEEDED(KQGetUniversalName(name.c_str(), universal, kPathChars));
        // For a plain file the universal name is preferred and the stored path is the fallback. If
        // normalising fails, the identity is made from the name as it stood and the failure
        // becomes the method's result.
        if (isUniversal || !sequenceName) {
            wchar_t normalised[kPathChars] = {};
            result = KQFilePathNormalize(isUniversal ? universal : name.c_str(), normalised, kPathChars);
            if (SUCCEEDED(result))
                name = normalised;
        }
        // The identity depends on the exact bytes and their order: the name as UTF-16LE without a
        // terminator, then the client data. Changing the encoding, the path form or the order
        // would give the same media another contentId.
        CKQSimpleExecutionState state;
        const std::vector<BYTE> text = platform::ToUtf16LE(name);
        state.StreamRaw(static_cast<ULONG>(text.size()), text.data());
        if (m_info.clientData)
            state.StreamRaw(m_info.clientDataSize, m_info.clientData);
        CKQDataAliasCorrelator::CorrelateOutputAlias(state, m_info.contentId);
    }
    m_initialized = TRUE;
    return result;
}

// A table row describes one file, so there is a single entry. Its start, offset and duration are
// counts that become seconds at the quality's rate, and contentId is the row's own id, not a
// computed one.
HRESULT CDataSourceInfo::Init(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality)
{
    Clear();
    m_info = {};
    m_files.assign(1, CDataSourceFileInfo());
    const HRESULT hr = m_files[0].Init(source, quality);
    if (FAILED(hr)) {
        m_files.clear();
        return hr;
    }
    const double rate = VUSKGetQualitySampleRate(quality);
    m_info.rate = rate;
    m_info.mediaStart = CountToSeconds(source.offset, rate);
    m_info.channelStart = CountToSeconds(source.start, rate);
    m_info.length = CountToSeconds(source.duration, rate);
    m_info.contentId = source.id;
    m_info.lutId = source.rgbLUTid;
    m_info.mediaStartValue = source.mediastart;
    // A still has no running time of its own, so the times computed from the row are replaced with
    // fixed ones. The bit is ignored for audio qualities.
    if (quality.type == KQ_MT_IMAGE && (source.planes & 0x1000000)) {
        m_info.mediaStart = 0;
        m_info.channelStart = QF_STILL_START;
        m_info.length = QF_STILL_LENGTH;
    }
    m_initialized = TRUE;
    return hr;
}

// Gives the caller a deep copy, to be released with QfReleaseDataSourceInfo. The file count is
// taken from m_files, because the one in m_info is not kept up to date.
HRESULT CDataSourceInfo::Get(QFDATASOURCEINFO* out) const
{
    if (!out)
        return E_POINTER;
    *out = m_info;
    out->fileCount = static_cast<ULONG>(m_files.size());
    out->files = nullptr;
    out->clientData = nullptr;
    HRESULT hr = S_OK;
    if (!m_files.empty()) {
        out->files = static_cast<QFDATASOURCEFILEINFO*>(CoTaskMemAlloc(m_files.size() * sizeof(QFDATASOURCEFILEINFO)));
        if (out->files) {
            // The allocated memory is raw. Giving each slot defaults first means that entries not
            // reached after a failing Get hold no stray pointers.
            for (std::size_t i = 0; i < m_files.size(); ++i)
                out->files[i] = DefaultFile();
            for (std::size_t i = 0; i < m_files.size() && SUCCEEDED(hr); ++i)
                hr = m_files[i].Get(&out->files[i]);
        }
    }
    if (m_info.clientData && m_info.clientDataSize) {
        out->clientData = static_cast<BYTE*>(CoTaskMemAlloc(m_info.clientDataSize));
        if (!out->clientData) {
            out->clientDataSize = 0;
            return E_OUTOFMEMORY;
        }
        std::memcpy(out->clientData, m_info.clientData, m_info.clientDataSize);
    }
    return hr;
}

// Moves a whole record in. The client data changes owner as it is, while each file record is moved
// into an object of m_files.
HRESULT CDataSourceInfo::Attach(QFDATASOURCEINFO* info)
{
    if (!info)
        return E_POINTER;
    Clear();
    m_info = *info;
    // The array is freed below, so m_info must not keep a pointer to it.
    m_info.files = nullptr;
    m_files.assign(info->fileCount, CDataSourceFileInfo());
    for (ULONG i = 0; i < info->fileCount && info->files; ++i)
        if (FAILED(m_files[i].Attach(&info->files[i])))
            break;
    m_initialized = TRUE;
    // Only the array goes: the loop has already emptied its records, so nothing they owned is lost
    // or freed twice.
    CoTaskMemFree(info->files);
    *info = {};
    return S_OK;
}

// Files are cleared one by one before the vector is emptied, so that their failures can be
// returned. A destructor would swallow them.
HRESULT CDataSourceInfo::Clear()
{
    if (!m_initialized)
        return E_UNEXPECTED;
    for (CDataSourceFileInfo& file : m_files)
        if (file.IsInitialized()) {
            const HRESULT hr = file.Clear();
            if (FAILED(hr))
                return hr;
        }
    m_files.clear();
    m_initialized = FALSE;
    // The files are gone by now, and m_info.files stays null in this class, so the call below is
    // left with the client data and the reset.
    m_info.fileCount = 0;
    return QfReleaseDataSourceInfo(&m_info);
}
