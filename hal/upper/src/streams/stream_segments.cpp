/*
 * Opens, checks, merges and closes stream segments, and maps a field position to the segment and
 * source position covering it. AddSegment opens media at once and queues the segment, RemoveRange
 * only marks live ones, and Commit rebuilds the live list of each dirty row and closes what was
 * marked. Lookups work on the row chosen by SelectRow and share a search index that a commit or
 * row change resets. A thread needing both locks must take the host's main lock before the row
 * lock. The lists hold raw owning pointers, and CloseSegment is where a segment gets deleted.
 */
#include "streams/stream_segments.h"

#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>

#include <algorithm>

namespace fennix {

namespace {

// Takes the pointer by reference and nulls it, so dropping the same media twice, as CloseSegment
// and then the destructor do, releases it once.
void ReleaseParser(IKQHwFileParser*& parser)
{
    if (parser) {
        parser->Release();
        parser = nullptr;
    }
}

// These kinds get their picture from the host's GetBitmapStream. Kind 1 has files of its own and
// kind 6 has no media, so both are left out.
bool IsPlaceholderKind(LONG kind)
{
    return kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 7;
}

} // namespace

LONG PlaceholderKindOfType(DWORD publicType)
{
    switch (publicType) {
    case 0: return 5;
    case 1: return 3;
    case 2: return 2;
    case 3: return 4;
    case 5: return 7;
    case 6: return 8;
    default: return 0;
    }
}

CFENNIXStreamSegment::CFENNIXStreamSegment(const tagKQHwStreamSegment& description, ULONG frames)
    : desc(description), framesPerRead(frames)
{
    // A null name becomes an empty string. OpenSegmentOnce later reads an empty name as "this part
    // is absent" and gives back a parser that came for it.
    if (desc.kind == kSegmentMedia) {
        videoName = description.videoName ? description.videoName : L"";
        alphaName = description.alphaName ? description.alphaName : L"";
    }
    // The copies own the text: the caller's pointers do not outlive the call.
    desc.videoName = nullptr;
    desc.alphaName = nullptr;
}

CFENNIXStreamSegment::~CFENNIXStreamSegment()
{
    DropMedia();
}

// Gives up the parsers only. Names, registration flags and store registrations stay, so a caller
// that must release the store entries does that itself while it still has the names.
void CFENNIXStreamSegment::DropMedia()
{
    ReleaseParser(video);
    ReleaseParser(alpha);
    placeholder = nullptr;
}

DWORD CFENNIXStreamSegment::Attributes() const
{
    // The file parsers keep no attribute word of their media: only placeholders carry one.
    DWORD word = 0;
    // Example: a placeholder of kind 5 without a parser gives 0xFFFFFFFA when alpha is wanted and
    // 0x7FFFFFFA when it is not, because bit 31 is overwritten below in both cases.
    if (!video && !alpha && placeholder)
        word = ~static_cast<DWORD>(desc.kind);
    return desc.wantsAlpha ? (word | 0x80000000u) : (word & 0x7FFFFFFFu);
}

CFENNIXStreamRows::CFENNIXStreamRows(CFENNIXSegmentHost* host, ULONG framesPerRead)
    : m_host(host), m_framesPerRead(framesPerRead)
{
}

int CFENNIXStreamRows::SlotOf(ULONG row)
{
    // Rows 0 to 33 map to themselves and the scratch row 0x100 to slot 34, the extra last element
    // of m_rows.
    if (row < kStreamRowCount)
        return static_cast<int>(row);
    return row == kStreamScratchRow ? static_cast<int>(kStreamRowCount) : -1;
}

CFENNIXStreamRows::~CFENNIXStreamRows()
{
    for (ULONG r = 0; r < kStreamRowCount; ++r)
        RemoveRange(r, kAllRowsStart, kAllRowsLength);
    RemoveRange(kStreamScratchRow, kAllRowsStart, kAllRowsLength);
    Commit();
    for (auto& row : m_rows)
        for (auto* s : row.pending) {
            s->removed = true;
            CloseSegment(s);
        }
}

HRESULT CFENNIXStreamRows::SelectRow(ULONG row)
{
    // An unknown row is ignored with S_OK and the current row stays. This also keeps the scratch
    // row from becoming the one that lookups use.
    if (row >= kStreamRowCount)
        return S_OK;
    std::lock_guard lock(m_lock);
    m_current = row;
    m_search = 0;
    return S_OK;
}

HRESULT CFENNIXStreamRows::AddSegment(ULONG row, const tagKQHwStreamSegment* description)
{
    if (!description)
        return E_POINTER;
    // The row is checked before anything is opened, so a refused segment holds no media.
    const int slot = SlotOf(row);
    if (slot < 0)
        return E_INVALIDARG;
    auto* segment = new (std::nothrow) CFENNIXStreamSegment(*description, m_framesPerRead);
    if (!segment)
        return E_OUTOFMEMORY;
    // Opened before the row lock is taken, because opening needs the main lock and must not wait
    // for it while holding the row lock. A failure here leaves the row untouched.
    HRESULT hr = OpenSegment(segment);
    if (FAILED(hr)) {
        segment->removed = true;
        CloseSegment(segment);
        return hr;
    }
    std::lock_guard lock(m_lock);
    m_rows[slot].pending.push_back(segment);
    // From here until the next commit FindSegment answers E_FAIL for this row, if it is the
    // current one.
    m_rows[slot].dirty = true;
    m_committed.exchange(false);
    return S_OK;
}

HRESULT CFENNIXStreamRows::RemoveSegment(ULONG row, int64_t start, int64_t length)
{
    const int slot = SlotOf(row);
    if (slot < 0 || length == 0)
        return S_OK;
    CFENNIXStreamSegment* found = nullptr;
    {
        std::lock_guard lock(m_lock);
        auto& pending = m_rows[slot].pending;
        // Only a pending segment with exactly this start and length matches, and of duplicates the
        // one added first goes. Live segments are the business of RemoveRange.
        auto it = std::find_if(pending.begin(), pending.end(), [&](const CFENNIXStreamSegment* s) {
            return s->desc.start == start && s->desc.length == length;
        });
        if (it != pending.end()) {
            found = *it;
            pending.erase(it);
        }
    }
    // Closed after the row lock is released: CloseSegment takes the main lock, and Commit takes
    // the two in the opposite order.
    if (found) {
        found->removed = true;
        CloseSegment(found);
    }
    return S_OK;
}

HRESULT CFENNIXStreamRows::RemoveRange(ULONG row, int64_t start, int64_t length)
{
    if (length == 0)
        return S_FALSE;
    const int slot = SlotOf(row);
    if (slot < 0)
        return E_INVALIDARG;
    std::lock_guard lock(m_lock);
    const int64_t end = start + length;
    bool marked = false;
    for (auto* s : m_rows[slot].live) {
        // Relies on the live list being in ascending order of start. Only the start decides: for
        // start 100 and length 50, a segment at 90-120 stays, while one at 140-200 is marked.
        // Marked segments stay in the list until the commit.
        if (s->desc.start >= end)
            break;
        if (s->desc.start >= start) {
            s->removed = true;
            marked = true;
        }
    }
    if (marked) {
        m_rows[slot].dirty = true;
        m_committed.exchange(false);
    }
    return S_OK;
}

HRESULT CFENNIXStreamRows::SetBitmap(DWORD publicType, IKQHwFileParser* parser, IKQLHwBuffer* buffer,
                                     LONG storageIndex)
{
    const LONG kind = PlaceholderKindOfType(publicType);
    if (kind == 0 || publicType == 4)
        return E_FAIL;
    // Changes live segments only. Pending ones ask the host for their picture again when a commit
    // opens them.
    std::lock_guard lock(m_lock);
    for (auto& row : m_rows)
        for (auto* s : row.live) {
            if (s->desc.kind != kind)
                continue;
            // Each matching segment holds its own reference. It is taken before DropMedia because
            // the segment may already hold this same parser, and releasing first could destroy it.
            if (parser)
                parser->AddRef();
            s->DropMedia();
            s->desc.storageIndex = storageIndex;
            s->video = parser;
            s->placeholder = buffer;
        }
    return S_OK;
}

HRESULT CFENNIXStreamRows::OpenSegment(CFENNIXStreamSegment* segment)
{
    HRESULT hr = OpenSegmentOnce(segment);
    if (FAILED(hr) && segment->desc.kind == kSegmentMedia) {
        // Missing or unreadable media plays the missing-media picture in its place.
        std::lock_guard lock(m_host->MainLock());
        // The store entries must go before the names and flags are cleared below. CloseSegment
        // will not release them later, since the kind is no longer media.
        if (segment->videoRegistered)
            m_host->ReleaseStoreMedia(segment->videoName.c_str(), segment->desc.storageIndex);
        if (segment->alphaRegistered)
            m_host->ReleaseStoreMedia(segment->alphaName.c_str(), segment->desc.storageIndex);
        segment->DropMedia();
        segment->desc.kind = kSegmentMissingMedia;
        segment->desc.separateAlpha = 0;
        // As a still with source start 0, the picture answers for every position of the segment,
        // whatever its length.
        segment->desc.still = 1;
        segment->desc.sourceStart = 0;
        segment->videoName.clear();
        segment->alphaName.clear();
        segment->videoRegistered = segment->alphaRegistered = false;
        hr = OpenSegmentOnce(segment);
    }
    return hr;
}

HRESULT CFENNIXStreamRows::OpenSegmentOnce(CFENNIXStreamSegment* segment)
{
    const LONG kind = segment->desc.kind;
    if (kind < 1 || kind > 7)
        return E_INVALIDARG;
    std::lock_guard lock(m_host->MainLock());
    if (kind == kSegmentMedia) {
        // A segment is opened when added and again at each commit that merges its row. Media that
        // already has a parser is kept, and only the format check below runs again.
        if (!segment->HasParser()) {
            IKQHwFileParser* video = nullptr;
            IKQHwFileParser* alpha = nullptr;
            HRESULT hr = m_host->OpenSegmentMedia(segment, &video, &alpha);
            if (FAILED(hr)) {
                ReleaseParser(video);
                ReleaseParser(alpha);
                return hr;
            }
            if (!segment->videoName.empty())
                segment->video = video;
            else
                ReleaseParser(video);
            if (!segment->alphaName.empty())
                segment->alpha = alpha;
            else
                ReleaseParser(alpha);
            hr = m_host->RegisterSegmentMedia(segment);
            if (FAILED(hr)) {
                segment->DropMedia();
                return hr;
            }
        }
    } else if (IsPlaceholderKind(kind)) {
        IKQLHwBuffer* buffer = nullptr;
        IKQHwFileParser* parser = nullptr;
        HRESULT hr = m_host->GetBitmapStream(kind, &buffer, &parser, nullptr);
        if (FAILED(hr))
            return hr;
        // Drops what an earlier opening left, then takes over the parser's reference from the
        // host. The buffer is only borrowed.
        segment->DropMedia();
        if (parser) {
            segment->videoName = L"bitmap";
            segment->alphaName.clear();
        }
        segment->videoRegistered = segment->alphaRegistered = false;
        segment->video = parser;
        segment->placeholder = buffer;
    }
    HRESULT hr = CheckSegmentFormat(segment, m_host->StreamImageFormat());
    if (FAILED(hr))
        return hr;
    segment->extraBytes = false;
    if (segment->video) {
        // Compressed video read as stored never has extra bytes. Video read at lower quality
        // always counts as having them, and the rest only if the parser reports a byte count other
        // than zero.
        const bool asStoredCompressed = segment->video->IsCompressed() && !segment->lowerQuality;
        DWORD lines = 0;
        DWORD bytes = 0;
        if (!asStoredCompressed &&
            ((SUCCEEDED(segment->video->GetExtraSizes(&lines, &bytes)) && bytes != 0) || segment->lowerQuality))
            segment->extraBytes = true;
    }
    return S_OK;
}

HRESULT CFENNIXStreamRows::CheckSegmentFormat(CFENNIXStreamSegment* segment, const GUID& wanted)
{
    if (!segment->HasParser())
        return segment->placeholder ? S_OK : E_FAIL;
    IKQHwFileParser* parser = segment->video ? segment->video : segment->alpha;
    GUID stored{};
    LONG dominance = 0;
    HRESULT hr = parser->GetPixelFormat(&stored, &dominance);
    if (FAILED(hr))
        return hr;
    BOOL compressed = FALSE;
    GUID codec{};
    DWORD parameter = 0;
    DWORD id = 0;
    double ratio = 0;
    ULONG vcid = 1;
    if (SUCCEEDED(parser->GetCompression(&compressed, &codec, &parameter, &id, &ratio)) && compressed)
        vcid = KSVcIDFromGuid(codec);
    if (KQHWIsFormatWithSeparateAlpha(stored, codec)) {
        GUID without{};
        if (SUCCEEDED(KQHWFindAssociateImageFormatWithoutAlpha(stored, &without)))
            stored = without;
    }
    // Results of an earlier check are reset first, because the same segment is checked again on
    // later commits.
    GUID want = wanted;
    segment->videoSize = segment->alphaSize = segment->ancillarySize = 0;
    segment->lowerQuality = false;
    // A mono file holds an alpha part, so it is compared with the alpha format that belongs to the
    // wanted one, not with the picture format.
    if (vemtIsFormatMono(stored)) {
        GUID alphaFormat{};
        if (SUCCEEDED(vemtFindAssociateSeparateAlphaFormat(want, &alphaFormat)))
            want = alphaFormat;
    }
    segment->wantedFormat = want;
    ULONG wantedBytes = 0;
    ULONG storedBytes = 0;
    KQHWGetPixelSize(want, &wantedBytes);
    KQHWGetPixelSize(stored, &storedBytes);
    // Stored pixels no larger than the wanted ones pass without a conversion: stored 2 against
    // wanted 4 ends here, stored 4 against wanted 2 goes on to the lower quality test.
    if (wantedBytes >= storedBytes)
        return S_OK;
    BOOL keepStored = FALSE;
    if (KQHWCanReadAtLowerQuality(stored, vcid, want, &keepStored) && !keepStored) {
        if (segment->video) {
            DWORD width = 0;
            DWORD height = 0;
            segment->video->GetRaster(&width, &height);
            ULONG size = 0;
            KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), want, &size);
            segment->videoSize = size;
        }
        if (segment->alpha) {
            DWORD width = 0;
            DWORD height = 0;
            segment->alpha->GetRaster(&width, &height);
            // Starts as the wanted format because the result of the lookup is not checked.
            GUID alphaFormat = want;
            vemtFindAssociateSeparateAlphaFormat(want, &alphaFormat);
            ULONG size = 0;
            KQHWComputeBufferSize(static_cast<LONG>(width), static_cast<LONG>(height), alphaFormat, &size);
            segment->alphaSize = size;
        }
        segment->lowerQuality = true;
        return S_OK;
    }
    // Media of these compressed families is accepted although its pixels are larger than wanted.
    // It is read as stored, so lowerQuality stays false and the sizes stay 0.
    if (compressed && (KSIsVcIDVORN_HD(vcid) || KSIsVcIDDV_100(vcid) || KSIsVcIDAVCIntra(vcid)))
        return S_OK;
    segment->wantedFormat = GUID{};
    // For a media segment this failure makes OpenSegment fall back to the missing-media picture.
    return E_FAIL;
}

HRESULT CFENNIXStreamRows::CloseSegment(CFENNIXStreamSegment* segment)
{
    // Does nothing unless the segment is marked removed. Otherwise the segment is deleted even if
    // a release fails, so the caller must not use the pointer afterwards.
    if (!segment->removed)
        return S_OK;
    HRESULT hr = S_OK;
    {
        std::lock_guard lock(m_host->MainLock());
        if (segment->desc.kind == kSegmentMedia) {
            if (segment->videoRegistered)
                m_host->ReleaseStoreMedia(segment->videoName.c_str(), segment->desc.storageIndex);
            if (segment->alphaRegistered)
                m_host->ReleaseStoreMedia(segment->alphaName.c_str(), segment->desc.storageIndex);
            const HRESULT released = m_host->ReleaseSegmentMedia(segment);
            if (FAILED(released))
                hr = released;
        }
        segment->DropMedia();
    }
    delete segment;
    return hr;
}

HRESULT CFENNIXStreamRows::TakePending(std::vector<CFENNIXStreamSegment*>& pending, size_t& index,
                                       std::vector<CFENNIXStreamSegment*>& live)
{
    CFENNIXStreamSegment* p = pending[index];
    CFENNIXStreamSegment* n = index + 1 < pending.size() ? pending[index + 1] : nullptr;
    ++index;
    HRESULT hr = S_OK;
    // Of neighbours with the same range the later one wins. The index has moved past p only, so n
    // is judged against its own successor on the next call, and of three equal ones the last
    // survives. The loser stays in the pending list, where CommitRow closes it.
    if (n && n->desc.start == p->desc.start && n->End() == p->End()) {
        p->removed = true;
        return S_OK;
    }
    if (n && n->desc.kind == kSegmentOverride && p->desc.start >= n->desc.start && p->End() >= n->End()) {
        // The override hides everything live inside its range.
        while (!live.empty() && live.back()->desc.start >= n->desc.start && live.back()->End() <= n->End()) {
            live.back()->removed = true;
            live.pop_back();
        }
        p->removed = true;
        return S_OK;
    }
    live.push_back(p);
    hr = OpenSegment(p);
    return hr;
}

// Merges in the order the pending segments were added and sorts nothing, so they must be added by
// ascending start for the searches to work. The result covers failures of closing, not of opening.
HRESULT CFENNIXStreamRows::CommitRow(Row& row)
{
    std::vector<CFENNIXStreamSegment*> old;
    old.swap(row.live);
    std::vector<CFENNIXStreamSegment*> pending;
    pending.swap(row.pending);
    auto& live = row.live;
    size_t i = 0;
    size_t j = 0;
    auto skipRemoved = [&] {
        while (i < old.size() && old[i]->removed)
            ++i;
    };
    // Opening a surviving segment again repeats its format check against the stream's present
    // image format and fetches a placeholder's picture anew.
    auto takeOld = [&] {
        live.push_back(old[i]);
        OpenSegment(old[i]);
        ++i;
        skipRemoved();
    };
    skipRemoved();
    while (i < old.size() && j < pending.size()) {
        // Example: with old segments at 0-100 and 200-300 and a pending one at 100-200, 100 < 100
        // fails and the first old one is taken; then 100 < 300 holds and the pending one lands
        // between the two.
        if (pending[j]->desc.start < old[i]->End())
            TakePending(pending, j, live);
        else
            takeOld();
    }
    while (j < pending.size())
        TakePending(pending, j, live);
    while (i < old.size())
        takeOld();
    HRESULT hr = S_OK;
    // Every segment sits in exactly one of the two lists, so each is closed once.
    for (auto* list : {&old, &pending})
        for (auto* s : *list)
            if (s->removed) {
                const HRESULT closed = CloseSegment(s);
                if (FAILED(closed))
                    hr = closed;
            }
    row.dirty = false;
    return hr;
}

HRESULT CFENNIXStreamRows::Commit()
{
    // Segments open and close under the manager's lock: taking it before the row lock keeps
    // the one order that the sample path uses, so a commit can never deadlock against it.
    std::lock_guard main(m_host->MainLock());
    std::lock_guard lock(m_lock);
    HRESULT hr = S_OK;
    for (auto& row : m_rows) {
        if (!row.dirty)
            continue;
        const HRESULT rowResult = CommitRow(row);
        if (FAILED(rowResult))
            hr = rowResult;
    }
    // The index counted into the old live list and means nothing in the new one.
    m_search = 0;
    m_committed.exchange(true);
    return hr;
}

HRESULT CFENNIXStreamRows::FindSegment(int64_t position, bool remember, FENNIXSegmentHit* hit)
{
    *hit = FENNIXSegmentHit{};
    std::lock_guard lock(m_lock);
    Row& row = m_rows[m_current];
    if (row.dirty)
        return E_FAIL;
    const auto& live = row.live;
    if (live.empty())
        return S_FALSE;
    size_t k = m_search < live.size() ? m_search : 0;
    // Remembers which way the search walks, so a position in a gap ends it instead of bouncing
    // between two neighbours. With segments at 0-100 and 200-300, position 150 steps from the
    // first to the second, finds itself before that one and returns S_FALSE.
    int direction = 0;
    for (;;) {
        const CFENNIXStreamSegment* s = live[k];
        if (position < s->desc.start) {
            if (direction > 0 || k == 0)
                return S_FALSE;
            direction = -1;
            --k;
        } else if (position > s->LastPosition()) {
            if (direction < 0 || k + 1 >= live.size())
                return S_FALSE;
            direction = 1;
            ++k;
        } else {
            break;
        }
    }
    CFENNIXStreamSegment* s = live[k];
    // The pointer is handed out past the lock and holds only until a commit closes the segment.
    hit->segment = s;
    hit->lastPosition = s->desc.still ? position : s->LastPosition();
    // Example: a segment with start 100 and source start 40 gives source position 50 for position
    // 110; a still gives 40 throughout.
    hit->sourcePosition = s->desc.still ? s->desc.sourceStart : s->desc.sourceStart + position - s->desc.start;
    // The low 27 bits carry the source position and the row number starts at bit 27; the segment's
    // own attribute word fills the upper 32 bits. Source position 10 in row 1 gives 0x0800000A in
    // the low half.
    const uint64_t low = (static_cast<uint64_t>(hit->sourcePosition) & 0x7FFFFFFu) |
                         (static_cast<uint64_t>(m_current) << 27);
    hit->attributes = (low & 0xFFFFFFFFu) | (static_cast<uint64_t>(s->Attributes()) << 32);
    if (remember)
        m_search = k;
    return S_OK;
}

HRESULT CFENNIXStreamRows::NextPosition(int64_t position, int64_t* next)
{
    std::lock_guard lock(m_lock);
    const auto& live = m_rows[m_current].live;
    // Starts at the remembered segment, so earlier ones are not considered; the index comes from a
    // FindSegment call with remember set.
    for (size_t k = m_search < live.size() ? m_search : 0; k < live.size(); ++k) {
        const CFENNIXStreamSegment* s = live[k];
        // A frame takes two positions. With segments at 0-10 and 20-30, position 6 leads to 8, and
        // 8, the last frame of the first segment, leads to 20.
        if (s->LastPosition() > position) {
            *next = position < s->desc.start ? s->desc.start : position + 2;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CFENNIXStreamRows::FirstPositionFrom(int64_t position, int64_t* first)
{
    std::lock_guard lock(m_lock);
    // Searches from the front, whatever the remembered index. A position inside a segment is
    // returned unchanged: with segments at 0-10 and 20-30, 4 gives 4 and 9 gives 20, as the last
    // frame of the first starts at 8.
    for (const auto* s : m_rows[m_current].live)
        if (s->LastPosition() >= position) {
            *first = std::max(position, s->desc.start);
            return S_OK;
        }
    return S_FALSE;
}

bool CFENNIXStreamRows::IsRowPending(ULONG row)
{
    const int slot = SlotOf(row);
    if (slot < 0)
        return false;
    std::lock_guard lock(m_lock);
    // Also true after RemoveRange marked something, with no pending segment at all, and it stays
    // true until a commit even if RemoveSegment emptied the list.
    return m_rows[slot].dirty;
}

ULONG CFENNIXStreamRows::CurrentRow()
{
    std::lock_guard lock(m_lock);
    return m_current;
}

size_t CFENNIXStreamRows::LiveCount(ULONG row)
{
    std::lock_guard lock(m_lock);
    const int slot = SlotOf(row);
    return slot >= 0 ? m_rows[slot].live.size() : 0;
}

// The lock covers the lookup only. A commit between LiveCount and this call can shift the indexes,
// and a later one can delete the segment returned.
const CFENNIXStreamSegment* CFENNIXStreamRows::LiveSegment(ULONG row, size_t index)
{
    std::lock_guard lock(m_lock);
    const int slot = SlotOf(row);
    if (slot < 0 || index >= m_rows[slot].live.size())
        return nullptr;
    return m_rows[slot].live[index];
}

} // namespace fennix
