#include "streams/stream_manager.h"

#include <fennix/buffer_pools.h>

#include <corbel/content.h>
#include <corbel/hal.h>
#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <corbel/system_time.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <platform/registry.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace fennix {

namespace {

constexpr ULONG kMiB4 = 4u * 1024 * 1024;
constexpr ULONG kMiB8 = 8u * 1024 * 1024;
// Message ids of the HAL's string table.
constexpr UINT kMessageNoReader = 5;

// A value that is missing, unreadable or not a DWORD comes back as 0, which ReadSizesFor takes as
// "not set" and replaces with its default.
DWORD ReadDword(HKEY key, const wchar_t* name)
{
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        return 0;
    return value;
}

// The fields whose change makes the readers start over.
bool FormatChanged(const tagKQHwVideoStorageFormat& a, const tagKQHwVideoStorageFormat& b)
{
    // Fields outside this list can differ without a restart; SetFormats still passes the new
    // formats to the readers in that case. The ratio is compared exactly, so the smallest
    // difference counts as a change.
    return a.format.idImageFormat != b.format.idImageFormat || a.format.fieldDominance != b.format.fieldDominance ||
           a.format.dwWidth != b.format.dwWidth || a.format.dwHeight != b.format.dwHeight ||
           a.format.dwAttributes != b.format.dwAttributes || a.vcid != b.vcid || a.dRatio != b.dRatio;
}

} // namespace

// Picks the two read sizes from the video configuration, the frame width and the largest storage
// block found. The settings act only where no fixed pair applies: a block of 4 MiB or more
// replaces them in the configurations tested here, and server mode replaces everything.
FENNIXReadSizes ReadSizesFor(LONG videoConfig, DWORD width, ULONGLONG block, DWORD chunkSetting,
                             DWORD sampleSetting, BOOL serverMode)
{
    const ULONG chunks = chunkSetting ? chunkSetting : 5;
    const ULONG samples = sampleSetting ? sampleSetting : 3;
    FENNIXReadSizes sizes{chunks, samples};
    // With configuration 2, a 6 MiB block gives {3, 5} and an 8 MiB block gives {3, 8}; a 1 MiB
    // block leaves the settings, or {5, 3} when neither is set.
    if (videoConfig == 2 || videoConfig == 4 || videoConfig == 32) {
        if (block >= kMiB4)
            sizes = {3, block >= kMiB8 ? 8u : 5u};
    } else if (videoConfig == 64) {
        // At width 1280 a small block doubles the sample figure, so the defaults give {5, 6}; from
        // 4 MiB on the pair is {3, 10}. Other widths double nothing and get {3, 6} only from 4 MiB
        // on.
        if (width == 1280)
            sizes = block >= kMiB4 ? FENNIXReadSizes{3, 10} : FENNIXReadSizes{chunks, 2 * samples};
        else if (block >= kMiB4)
            sizes = {3, 6};
    }
    // Comes last so that it overrides whichever pair was chosen above.
    if (serverMode)
        sizes = {2, 1};
    return sizes;
}

CFENNIXStreamMngr::CFENNIXStreamMngr(CFENNIXStreamOwner* owner, DWORD key) : m_owner(owner), m_key(key)
{
    m_media.reserve(7879);
    m_reprimeTicks = KQGetSystemTicks();
    // The size is filled in before the owner sees the structure. Without an owner the format stays
    // otherwise as it was initialised, and Initialize will refuse to run.
    m_format.dwSize = sizeof m_format;
    if (m_owner)
        m_owner->GetStorageFormat(&m_format);
    m_video = m_format.format;
    InitBitmaps();
    ComputeReadSizes(nullptr);
}

// The readers go first, since each was given a pointer to this manager and may still need it while
// shutting down. Entries still in the map then give up the one reference the map holds for each
// file, whatever their use count.
CFENNIXStreamMngr::~CFENNIXStreamMngr()
{
    Shutdown();
    for (auto& [name, entry] : m_media)
        entry.file->Release();
    m_media.clear();
    ReleaseBitmapImages();
}

// Prepares the manager for a format without storing it: SetFormats records m_format only after the
// readers accept it, which keeps the old one available for going back. A null format returns S_OK
// before anything changes, the key included, and a zero key keeps the current one.
HRESULT CFENNIXStreamMngr::Initialize(DWORD key, const tagKQHwVideoStorageFormat* format)
{
    std::lock_guard lock(m_lock);
    if (!m_owner)
        return E_NOINTERFACE;
    if (!format)
        return S_OK;
    if (key)
        m_key = key;
    // State 1 reaches uncommitted readers as well, so all of them are asked to change state before
    // the sizes and the scratch image are renewed.
    SetState(1, 0, 0);
    ComputeReadSizes(format);
    return RecreateScratchImage();
}

// Finds the storage block size by experiment: it opens a temporary file under each storage root in
// the working format and asks the parser for its slot size. This touches the disks on every call.
// Roots that fail are passed over, and if none answers the block stays 0, so the settings or
// defaults decide.
HRESULT CFENNIXStreamMngr::ComputeReadSizes(const tagKQHwVideoStorageFormat* format)
{
    DWORD chunkSetting = 0;
    DWORD sampleSetting = 0;
    HKEY key = nullptr;
    if (SUCCEEDED(KQOpenHALRegKey(1, L"KQ Video Hal", KEY_READ, &key)) && key) {
        chunkSetting = ReadDword(key, L"Disk Read Chunk");
        sampleSetting = ReadDword(key, L"Disk Read Sample");
        RegCloseKey(key);
    }
    tagKQHwVideoFormat working{};
    working.dwSize = sizeof working;
    working.dwVersion = 3;
    if (format) {
        if (FAILED(KQHWGetMaxWorkingResCompatibleFormat(&format->format, &working, nullptr)))
            working = format->format;
    } else if (SUCCEEDED(KQContentGetCurrentVideoFormat(&working))) {
        // The user size replaces the format's own width and height, rounded to the nearest whole
        // number with halves going away from zero: 1279.6 becomes 1280. If it cannot be read, the
        // format's own size stands.
        double x = 0;
        double y = 0;
        if (SUCCEEDED(KQContentGetFrameUserSize(&x, &y))) {
            working.dwWidth = static_cast<DWORD>(x < 0 ? x - 0.5 : x + 0.5);
            working.dwHeight = static_cast<DWORD>(y < 0 ? y - 0.5 : y + 0.5);
        }
    }
    ULONGLONG block = 0;
    if (m_owner) {
        for (const std::wstring& root : m_owner->StorageRoots()) {
            if (root.empty())
                continue;
            IKQHwFileParser* probe = nullptr;
            if (FAILED(m_owner->CreateFileParser(&probe)) || !probe)
                continue;
            // A temporary file: it disappears when the parser closes it.
            const std::wstring name = root + L"KqHwTemporarycmp.gen";
            if (SUCCEEDED(probe->Open(name.c_str(), 0x1000 | 0x4000000, &working, FALSE, TRUE, GUID{}, 0, 1, 1.0, 0,
                                      FALSE, -1))) {
                DWORD perFrame = 0;
                DWORD storageBlock = 0;
                // The largest block among the roots wins, so one set of sizes serves all of them.
                if (SUCCEEDED(probe->GetFrameSlotSize(&perFrame, &storageBlock)))
                    block = std::max<ULONGLONG>(block, storageBlock);
                probe->Close();
            }
            probe->Release();
        }
    }
    m_sizes = ReadSizesFor(static_cast<LONG>(working.videoConfig), working.dwWidth, block, chunkSetting,
                           sampleSetting, KQRunningInServerMode());
    return S_OK;
}

// Every reader is deleted even when detaching its client or shutting it down fails; the codes only
// shape the result. For one reader a shutdown code takes precedence over a client code, and a
// later reader's code replaces an earlier one.
HRESULT CFENNIXStreamMngr::Shutdown()
{
    HRESULT result = S_OK;
    for (auto& [number, reader] : m_streams) {
        const HRESULT client = reader->SetClient(nullptr, 0, 0, 0);
        const HRESULT down = reader->Shutdown();
        if (down)
            result = down;
        else if (client)
            result = client;
        delete reader;
    }
    m_streams.clear();
    std::lock_guard lock(m_lock);
    ReleasePlaceholders();
    return result;
}

// The key is stored as well as passed on, because CreateStream gives m_key to readers made later.
// The readers' answers do not affect the result.
HRESULT CFENNIXStreamMngr::SetGraphKey(DWORD key)
{
    {
        std::lock_guard lock(m_lock);
        m_key = key;
    }
    for (auto& [number, reader] : m_streams)
        reader->SetGraphKey(key);
    return S_OK;
}

// Calls every reader: the first failure, else the last reader's answer.
#define FENNIX_EACH_READER(call)                                                                                      \
    HRESULT first = S_OK;                                                                                             \
    HRESULT last = S_OK;                                                                                              \
    for (auto& [number, reader] : m_streams) {                                                                        \
        last = reader->call;                                                                                          \
        if (FAILED(last) && SUCCEEDED(first))                                                                         \
            first = last;                                                                                             \
    }                                                                                                                 \
    return FAILED(first) ? first : last

// A failing reader does not stop the pass, here or in the next three methods. Answers of S_OK,
// E_FAIL, S_FALSE return E_FAIL; S_FALSE followed by S_OK returns S_OK, since without a failure
// the last answer counts. With no readers the result is S_OK.
HRESULT CFENNIXStreamMngr::ReleaseResource(DWORD kind, DWORD reserved)
{
    FENNIX_EACH_READER(ReleaseResource(kind, reserved));
}

HRESULT CFENNIXStreamMngr::SetClient(void* object, LONG a, LONG b, LONG c)
{
    FENNIX_EACH_READER(SetClient(object, a, b, c));
}

HRESULT CFENNIXStreamMngr::CommitSegments()
{
    FENNIX_EACH_READER(CommitSegments());
}

HRESULT CFENNIXStreamMngr::RemoveRange(ULONG row, int64_t start, int64_t length)
{
    FENNIX_EACH_READER(RemoveRange(row, start, length));
}

#undef FENNIX_EACH_READER

HRESULT CFENNIXStreamMngr::SelectRow(ULONG row)
{
    for (auto& [number, reader] : m_streams)
        reader->SelectRow(row);
    return S_OK;
}

// With no readers the state is simply recorded. Otherwise uncommitted readers are skipped for
// every state but 1, and m_state changes only if the combined result is a success. GetSample
// depends on the recorded value for its prefetching.
HRESULT CFENNIXStreamMngr::SetState(LONG state, LONG a, LONG b)
{
    std::lock_guard lock(m_lock);
    if (m_streams.empty()) {
        m_state = state;
        return S_OK;
    }
    HRESULT result = S_OK;
    for (auto& [number, reader] : m_streams) {
        if (state != 1 && !reader->IsCommitted())
            continue;
        const HRESULT hr = reader->SetState(state, a, b);
        if (hr)
            result = hr;
    }
    if (SUCCEEDED(result))
        m_state = state;
    return result;
}

// Moves all readers to new formats or puts them back on the old ones. m_format and m_video are
// replaced only at the end, so until then they hold what a rollback needs. A null video format
// means the one inside the storage format is used.
HRESULT CFENNIXStreamMngr::SetFormats(const tagKQHwVideoFormat* video, const tagKQHwVideoStorageFormat* storage,
                                      BOOL force)
{
    if (!storage)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    if (force || FormatChanged(*storage, m_format)) {
        const HRESULT hr = Initialize(0, storage);
        if (FAILED(hr))
            return hr;
        if (m_overlayConverted) {
            m_overlayConverted->Release();
            m_overlayConverted = nullptr;
        }
        // Readers must treat a detected change as forced even if the caller did not ask for it;
        // the rollback below passes the same flag.
        force = TRUE;
    }
    for (size_t k = 0; k < m_streams.size(); ++k) {
        const HRESULT hr = m_streams[k].second->SetFormats(video, storage, force);
        if (FAILED(hr)) {
            // Every reader goes back to the formats that were current.
            Initialize(0, &m_format);
            // Runs from the failing reader back to the first, including the failing one because it
            // may have changed partly. If the reader at index 2 fails, indexes 2, 1 and 0 are
            // restored and later ones were never touched.
            for (size_t back = k + 1; back-- > 0;)
                m_streams[back].second->SetFormats(&m_video, &m_format, force);
            return hr;
        }
    }
    m_format = *storage;
    m_video = video ? *video : storage->format;
    return S_OK;
}

// Asks the first reader instead of returning m_format, so there is no answer until a stream
// exists.
HRESULT CFENNIXStreamMngr::GetStorageFormat(tagKQHwVideoStorageFormat* out)
{
    std::lock_guard lock(m_lock);
    if (m_streams.empty())
        return E_NOINTERFACE;
    return m_streams.front().second->GetStorageFormat(out);
}

// Fetches from the one reader with the given number and uses the same pass to keep the others
// primed. An unknown number gives E_FAIL.
HRESULT CFENNIXStreamMngr::GetSample(LONG stream, int64_t position, IKQLHwBuffer** buffer, int64_t* positionOut)
{
    if (!buffer)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    bool reprime = false;
    if (m_state == 0) {
        const int64_t now = KQGetSystemTicks();
        // In state 0 the other readers are primed at most once per half second, however often
        // samples are requested. The time is noted before the pass, so a pass cut short by a
        // failed fetch is not repeated until the next interval.
        if (static_cast<double>(now - m_reprimeTicks) / KQGetSystemTicksPerSec() >= 0.5) {
            m_reprimeTicks = now;
            reprime = true;
        }
    }
    HRESULT result = E_FAIL;
    IKQLHwBuffer* found = nullptr;
    for (auto& [number, reader] : m_streams) {
        if (number == stream) {
            LONG storageIndex = -1;
            result = reader->GetSample(position, &found, positionOut, &storageIndex);
            if (FAILED(result))
                break;
        } else if (reprime) {
            const int64_t pending = reader->PendingPosition();
            // A pending position of -1 means this reader has nothing to prefetch.
            if (pending != -1)
                reader->Prefetch(pending);
        }
    }
    *buffer = found;
    return result;
}

HRESULT CFENNIXStreamMngr::GetDroppedCount(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

// Reports the lowest level, so the reader that is furthest behind decides. Only answers of exactly
// S_OK count: levels 4 and 2 beside a reader returning S_FALSE give 2. If no reader answers, the
// level is 0.
HRESULT CFENNIXStreamMngr::GetFillLevel(ULONG* out, LONG)
{
    if (!out)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    bool any = false;
    ULONG smallest = 0;
    for (auto& [number, reader] : m_streams) {
        ULONG level = 0;
        if (reader->GetFillLevel(&level) == S_OK) {
            smallest = any ? std::min(smallest, level) : level;
            any = true;
        }
    }
    *out = any ? smallest : 0;
    return S_OK;
}

// Numbers are unique, and a taken one gives E_ABORT. The reader joins the list only after its
// format, key and row are set, so passes over the list never meet a half-prepared one; on failure
// it is shut down and deleted here.
HRESULT CFENNIXStreamMngr::CreateStream(LONG number)
{
    if (Reader(number))
        return E_ABORT;
    auto* reader = new (std::nothrow) CFENNIXStreamReader(number, this, m_sizes.frames);
    if (!reader)
        return E_OUTOFMEMORY;
    HRESULT hr = reader->Initialize(&m_format);
    if (SUCCEEDED(hr))
        hr = reader->SetGraphKey(m_key);
    if (SUCCEEDED(hr))
        hr = reader->SelectRow(m_owner ? m_owner->CurrentRow() : 0);
    if (FAILED(hr)) {
        DestroyReader(reader);
        return hr;
    }
    m_streams.emplace_back(number, reader);
    return S_OK;
}

void CFENNIXStreamMngr::DestroyReader(CFENNIXStreamReader* reader)
{
    reader->Shutdown();
    delete reader;
}

HRESULT CFENNIXStreamMngr::CreateFirstStream()
{
    const HRESULT hr = CreateStream(0);
    if (hr == S_OK)
        m_created = 1;
    return hr;
}

// Adds all the streams or none. With m_created at 1 and a count of 3 the numbers are 1, 2 and 3;
// if 3 fails, 2 and 1 are taken out again and m_created stays 1.
HRESULT CFENNIXStreamMngr::AddStreams(ULONG count)
{
    for (ULONG k = 0; k < count; ++k) {
        const HRESULT hr = CreateStream(static_cast<LONG>(m_created + k));
        if (FAILED(hr)) {
            for (ULONG back = 0; back < k; ++back)
                RemoveStream(static_cast<LONG>(m_created + back));
            return hr;
        }
    }
    m_created += count;
    return S_OK;
}

// Unlike Shutdown, a failed detach or shutdown leaves the reader in the list and still owned by
// it. An unknown number is only S_FALSE. m_created is not lowered, so AddStreams continues after
// the highest number it has counted.
HRESULT CFENNIXStreamMngr::RemoveStream(LONG stream)
{
    auto it = std::find_if(m_streams.begin(), m_streams.end(), [&](const auto& p) { return p.first == stream; });
    if (it == m_streams.end())
        return S_FALSE;
    HRESULT hr = it->second->SetClient(nullptr, 0, 0, 0);
    if (FAILED(hr))
        return hr;
    hr = it->second->Shutdown();
    if (FAILED(hr))
        return hr;
    delete it->second;
    m_streams.erase(it);
    return S_OK;
}

HRESULT CFENNIXStreamMngr::GetState(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_state;
    return S_OK;
}

CFENNIXStreamReader* CFENNIXStreamMngr::Reader(LONG stream)
{
    for (auto& [number, reader] : m_streams)
        if (number == stream)
            return reader;
    return nullptr;
}

// The row and description are handled by the reader itself. A missing reader is also reported to
// the owner as a message, as in RemoveSegment.
HRESULT CFENNIXStreamMngr::AddSegment(LONG stream, ULONG row, const tagKQHwStreamSegment* description)
{
    CFENNIXStreamReader* reader = Reader(stream);
    if (!reader) {
        if (m_owner)
            m_owner->AddErrorMessage(kMessageNoReader, E_POINTER);
        return E_POINTER;
    }
    return reader->AddSegment(row, description);
}

HRESULT CFENNIXStreamMngr::RemoveSegment(LONG stream, ULONG row, int64_t start, int64_t length)
{
    CFENNIXStreamReader* reader = Reader(stream);
    if (!reader) {
        if (m_owner)
            m_owner->AddErrorMessage(kMessageNoReader, E_POINTER);
        return E_POINTER;
    }
    return reader->RemoveSegment(row, start, length);
}

// Uncommitted readers keep their position, and their being skipped is not reported as an error.
HRESULT CFENNIXStreamMngr::SetPosition(int64_t position)
{
    std::lock_guard lock(m_lock);
    HRESULT result = S_OK;
    for (auto& [number, reader] : m_streams) {
        if (!reader->IsCommitted())
            continue;
        const HRESULT hr = reader->SetPosition(position);
        if (hr)
            result = hr;
    }
    return result;
}

// True when there are no readers at all.
BOOL CFENNIXStreamMngr::AreAllStreamsCommitted()
{
    for (auto& [number, reader] : m_streams)
        if (!reader->IsCommitted())
            return FALSE;
    return TRUE;
}

BOOL CFENNIXStreamMngr::IsRowPending(ULONG row)
{
    for (auto& [number, reader] : m_streams)
        if (reader->IsRowPending(row))
            return TRUE;
    return FALSE;
}

// Until they are committed again, readers that report themselves uncommitted are left out of
// SetPosition and of every SetState other than state 1.
void CFENNIXStreamMngr::MarkAllUncommitted()
{
    for (auto& [number, reader] : m_streams)
        reader->MarkUncommitted();
}

// Finds only files entered by RegisterSegmentMedia and never opens one. The caller receives a
// reference of its own and must release it; a null or unknown name gives E_NOINTERFACE.
HRESULT CFENNIXStreamMngr::FindMedia(const wchar_t* name, IKQHwFileParser** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(m_lock);
    auto it = name ? m_media.find(name) : m_media.end();
    if (it == m_media.end() || !it->second.file)
        return E_NOINTERFACE;
    it->second.file->AddRef();
    *out = it->second.file;
    return S_OK;
}

// An empty name leaves its GUID zero, except that an empty video name takes the current format's
// compression unless the id is 1. That shortcut returns at once, so the alpha name is not looked
// up. Named files must already be registered.
HRESULT CFENNIXStreamMngr::GetCompressionGuids(const wchar_t* videoName, const wchar_t* alphaName, GUID* video,
                                               GUID* alpha)
{
    if (!videoName || !alphaName || !video || !alpha)
        return E_POINTER;
    *video = *alpha = GUID{};
    std::lock_guard lock(m_lock);
    if (!*videoName && m_format.vcid != 1) {
        *video = KSGuidFromVcID(m_format.vcid);
        return S_OK;
    }
    // Results are gathered here and copied out only when both lookups succeed, so a failure on the
    // alpha file does not leave the video GUID filled in alone.
    GUID found[2] = {};
    const wchar_t* names[2] = {videoName, alphaName};
    for (int k = 0; k < 2; ++k) {
        if (!*names[k])
            continue;
        IKQHwFileParser* file = nullptr;
        HRESULT hr = FindMedia(names[k], &file);
        if (SUCCEEDED(hr)) {
            BOOL compressed = FALSE;
            DWORD parameter = 0;
            DWORD id = 0;
            double ratio = 0;
            hr = file->GetCompression(&compressed, &found[k], &parameter, &id, &ratio);
            file->Release();
        }
        if (FAILED(hr))
            return hr;
    }
    *video = found[0];
    *alpha = found[1];
    return S_OK;
}

HRESULT CFENNIXStreamMngr::GetImageFormat(const wchar_t* name, GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = GUID{};
    std::lock_guard lock(m_lock);
    if (name && *name) {
        IKQHwFileParser* file = nullptr;
        HRESULT hr = FindMedia(name, &file);
        if (FAILED(hr))
            return hr;
        LONG dominance = 0;
        hr = file->GetPixelFormat(format, &dominance);
        file->Release();
        return hr;
    }
    // Media that keeps its alpha in a file of its own reads in the separate-alpha form.
    if (m_format.format.dwAttributes & 0x200)
        return vemtFindAssociateSeparateAlphaFormat(m_format.format.idImageFormat, format);
    IKQLHwBuffer* buffer = nullptr;
    HRESULT hr = GetBitmapStream(2, &buffer, nullptr);
    if (FAILED(hr))
        return hr;
    KQHwBufferContent content{};
    KQHwFieldTopness topness{};
    ULONG width = 0;
    ULONG height = 0;
    return buffer->GetImageFormat(format, &content, &topness, &width, &height);
}

HRESULT CFENNIXStreamMngr::GetColorId(const wchar_t* name, GUID* colour)
{
    if (!colour)
        return E_POINTER;
    *colour = GUID{};
    std::lock_guard lock(m_lock);
    if (name && *name) {
        IKQHwFileParser* file = nullptr;
        HRESULT hr = FindMedia(name, &file);
        if (FAILED(hr))
            return hr;
        hr = file->GetLUTId(colour);
        file->Release();
        return hr;
    }
    // The picture that stands in for media answers, chosen but not built.
    CFENNIXBitmapEntry* entry = ChooseBitmapEntry(2);
    if (!entry)
        return E_FAIL;
    // The entry is only questioned and not kept, so its use count is lowered straight away; the
    // lock is still held while its parser is read.
    --entry->uses;
    if (entry->parser)
        return entry->parser->GetLUTId(colour);
    // An entry with only a buffer has no LUT to report. One with neither parser nor buffer
    // succeeds and leaves the zero GUID.
    return entry->buffer ? E_NOTIMPL : S_OK;
}

BOOL CFENNIXStreamMngr::HasStorageIndex(const wchar_t* name)
{
    std::lock_guard lock(m_lock);
    if (name && *name) {
        IKQHwFileParser* file = nullptr;
        if (FindMedia(name, &file) != S_OK || !file)
            return FALSE;
        const BOOL answer = file->HasStorageIndex() ? TRUE : FALSE;
        file->Release();
        return answer;
    }
    IKQHwFileParser* file = nullptr;
    if (FAILED(GetBitmapStream(2, nullptr, &file)) || !file)
        return FALSE;
    const BOOL answer = file->HasStorageIndex() ? TRUE : FALSE;
    file->Release();
    return answer;
}

// Gets the parsers for a segment, taking registered files first so that segments naming the same
// media share one parser. Only files missing from the map are requested from the owner. Nothing is
// entered in the map here; RegisterSegmentMedia does that once the segment holds its parsers.
HRESULT CFENNIXStreamMngr::OpenSegmentMedia(CFENNIXStreamSegment* segment, IKQHwFileParser** video,
                                            IKQHwFileParser** alpha)
{
    if (!video || !alpha)
        return E_POINTER;
    *video = *alpha = nullptr;
    if (!segment)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    auto open = [&](const std::wstring& name, IKQHwFileParser** out, bool* registered) -> HRESULT {
        // An unnamed file is not an error: the parser stays null and the result is S_OK.
        if (name.empty())
            return S_OK;
        if (FindMedia(name.c_str(), out) == S_OK)
            return S_OK;
        if (!m_owner)
            return E_FAIL;
        BOOL stored = FALSE;
        const HRESULT hr = m_owner->OpenMediaFileIn(name.c_str(), segment->desc.storageIndex, out, &stored);
        *registered = stored != FALSE;
        return hr;
    };
    HRESULT hr = open(segment->videoName, video, &segment->videoRegistered);
    if (FAILED(hr))
        return hr;
    // The alpha file is opened only if the segment has one and wants it. Its result is not passed
    // on, so a segment whose alpha does not open still succeeds with its video.
    if (segment->desc.separateAlpha && segment->desc.wantsAlpha)
        open(segment->alphaName, alpha, &segment->alphaRegistered);
    return S_OK;
}

HRESULT CFENNIXStreamMngr::RegisterSegmentMedia(CFENNIXStreamSegment* segment)
{
    if (!segment || (segment->videoName.empty() && segment->alphaName.empty()) ||
        (!segment->video && !segment->alpha))
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    auto enter = [&](const std::wstring& name, IKQHwFileParser* file) {
        if (name.empty() || !file)
            return;
        // The map takes one reference per file, on first entry, while the use count rises with
        // each registration. Two segments on the same file give a count of 2 and still one
        // reference held by the map.
        auto [it, added] = m_media.try_emplace(name, OpenMedia{file, 0});
        if (added)
            file->AddRef();
        ++it->second.uses;
    };
    enter(segment->videoName, segment->video);
    enter(segment->alphaName, segment->alpha);
    return S_OK;
}

// Lowers the use count under each of the segment's names; at 0 the map's reference is released and
// the entry goes, after which FindMedia no longer finds the name. A name not in the map gives
// S_FALSE, but the other name is still handled.
HRESULT CFENNIXStreamMngr::ReleaseSegmentMedia(CFENNIXStreamSegment* segment)
{
    if (!segment)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    HRESULT result = S_OK;
    for (const std::wstring* name : {&segment->videoName, &segment->alphaName}) {
        if (name->empty())
            continue;
        auto it = m_media.find(*name);
        if (it == m_media.end()) {
            result = S_FALSE;
            continue;
        }
        if (--it->second.uses == 0) {
            it->second.file->Release();
            m_media.erase(it);
        }
    }
    return result;
}

// Concerns only the owner's stores: the map and its use counts are untouched. Without an owner
// there is nothing to release, hence S_FALSE.
HRESULT CFENNIXStreamMngr::ReleaseStoreMedia(const wchar_t* name, LONG storageIndex)
{
    return m_owner ? m_owner->ReleaseMediaFileIn(name, storageIndex) : S_FALSE;
}

// Returns a copy made under the lock. During a format change it still gives the old format until
// every reader has accepted the new one.
GUID CFENNIXStreamMngr::StreamImageFormat()
{
    std::lock_guard lock(m_lock);
    return m_format.format.idImageFormat;
}

} // namespace fennix
