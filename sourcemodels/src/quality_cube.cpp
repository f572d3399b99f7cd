// The quality coverage cube.
#include <ovt/quality_cube.h>

#include "map_walk.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Records, per channel and quality factor, which data source spans cover which stretch of time,
// and answers coverage queries from that. A line holds two views: its segments, newest first, as
// they were added, and its renderings, the merged visible result in time order, where newer spans
// hide older ones. AddSpan updates both; RemoveSpan cuts a span out of its rendering, and Refill
// replays the older segments beneath. Renderings are reference counted, while lines and channels
// are plain pointers deleted by the object whose map holds them.
constexpr double kEpsilon = 1e-9;

double Snap(double value, double period, double tolerance)
{
    if (std::fabs(period) < kEpsilon || std::fabs(tolerance) < kEpsilon || value == 0)
        return value;
    const double remainder = std::fabs(std::fmod(value, period));
    if (remainder == 0)
        return value;
    if (tolerance >= remainder)
        return value > 0 ? value - remainder : value + remainder;
    // This also absorbs floating-point error: fmod(0.12, 0.04) gives almost 0.04 instead of 0, and
    // the tiny fill leaves 0.12 in place.
    const double fill = period - remainder;
    return value > 0 ? value + fill : value - fill;
}

bool Near(double a, double b)
{
    return std::fabs(a - b) < kEpsilon;
}

// A new rendering holding one reference; null when memory is exhausted.
CQFCRendering* NewRendering(double start, double duration)
{
    auto* rendering = new (std::nothrow) CQFCRendering(start, duration);
    if (rendering)
        rendering->AddRef();
    return rendering;
}

// Inserts `added` into the line (it wins where it overlaps); the line takes
// a reference of its own.
void Insert(QFCLine& line, CQFCRendering* added)
{
    auto it = line.renderings.begin();
    while (it != line.renderings.end()) {
        CQFCRendering* existing = *it;
        // The list is sorted by start, so the first rendering that begins clearly after `added`
        // marks the place to insert.
        if (added->End() + kEpsilon < existing->Start())
            break;
        // Overlapping and touching neighbours are absorbed, which keeps gaps between the
        // renderings of a line. Adding [3,7] to [0,4] and [6,10] leaves one rendering [0,10] made
        // of the segments [0,3], [3,7] and [7,10].
        if (existing->End() >= added->Start() - kEpsilon) {
            added->Merge(*existing, existing->Start(), existing->End());
            it = line.renderings.erase(it);
            // Gives back the list's reference, after Merge has copied what it needed.
            existing->Release();
            continue;
        }
        ++it;
    }
    added->AddRef();
    line.renderings.insert(it, added);
}

// Shows again what older segments cover of [from, to] after a removal: the
// segments older than the removed one, oldest first, so the newest wins.
HRESULT Refill(QFCLine& line, std::list<QFCSegment>::iterator stopMark, double from, double to)
{
    // The removed segment was the oldest, so nothing lies beneath it.
    if (stopMark == line.segments.end())
        return S_OK;
    // Segments are stored newest first, so the walk runs backwards from the end up to and
    // including `stopMark`. Segments newer than the removed one need no replay: where they cover
    // the line, the removed one was not visible.
    auto it = line.segments.end();
    do {
        --it;
        const QFCSegment& older = *it;
        if (older.start < to - kEpsilon && older.End() > from + kEpsilon) {
            // Clipped to the gap, since Insert would otherwise let this older piece win over newer
            // neighbours outside it.
            QFCSegment copy = older;
            if (copy.start < from - kEpsilon)
                copy.SetStart(from);
            if (copy.End() > to + kEpsilon)
                copy.SetEnd(to);
            CQFCRendering* piece = NewRendering(copy.start, copy.duration);
            if (!piece)
                return E_OUTOFMEMORY;
            piece->MutableSegments().push_back(copy);
            Insert(line, piece);
            piece->Release();
        }
    } while (it != stopMark);
    return S_OK;
}

// The four values must hold together for a span to count as endless; AddSpan then leaves its times
// unsnapped.
bool IsEndless(const OVT_TCCHANNELSPAN& span)
{
    return Near(span.start, OVT_ENDLESS_START) && Near(span.duration, OVT_ENDLESS_LENGTH) &&
           Near(span.suppliedLength, OVT_ENDLESS_LENGTH) && Near(span.suppliedOffset, 0);
}

// Adds one span as the newest of its line. The snapped times are written back to the data source's
// own record, and RemoveSpan later computes the position from those fields. At edit rate 25 the
// period is 0.04 and the tolerance 0.02; the rate must not be zero.
HRESULT AddSpan(QFCLine& line, CTCDataSource& dataSource, ULONG index)
{
    OVT_TCCHANNELSPAN& span = dataSource.Record().spans[index];
    const double period = 1.0 / line.editRate;
    const double tolerance = period * 0.5;
    double start = 0;
    if (!IsEndless(span)) {
        for (double* time :
             {&span.leadingTime, &span.start, &span.duration, &span.suppliedOffset, &span.suppliedLength})
            *time = Snap(*time, period, tolerance);
        start = Snap(span.suppliedOffset + span.start, period, tolerance);
    } else {
        start = span.suppliedOffset + span.start;
    }
    const QFCSegment segment(start, span.suppliedLength, line.editRate, &dataSource, index);
    CQFCRendering* rendering = NewRendering(segment.start, segment.duration);
    if (!rendering)
        return E_OUTOFMEMORY;
    rendering->MutableSegments().push_back(segment);
    // Refill and the iterator kept by RemoveSpan depend on the newest segment being in front.
    line.segments.push_front(segment);
    Insert(line, rendering);
    // The line took its own reference in Insert, so the one from NewRendering is given back.
    rendering->Release();
    return S_OK;
}

// Takes one span out of both views, recognised by the address of its data source and its index. A
// span that was not stored, such as one left out for its edit rate, gives S_OK.
HRESULT RemoveSpan(QFCLine& line, CTCDataSource& dataSource, ULONG index)
{
    auto found = line.segments.begin();
    while (found != line.segments.end() && !(found->dataSource == &dataSource && found->spanIndex == index))
        ++found;
    if (found == line.segments.end())
        return S_OK;
    // Copied because the erase destroys the element. The erase returns the next older segment,
    // which becomes the last one Refill replays.
    const QFCSegment removed = *found;
    const auto stopMark = line.segments.erase(found);

    const OVT_TCCHANNELSPAN& span = dataSource.Record().spans[index];
    const double position = span.suppliedOffset + span.start;
    // Insert merges touching renderings, so what shows of the span is looked for in the one
    // rendering that covers its start.
    auto holder = line.renderings.begin();
    while (holder != line.renderings.end() &&
           !((*holder)->Start() <= position + kEpsilon && position + kEpsilon < (*holder)->End()))
        ++holder;
    if (holder == line.renderings.end())
        return S_OK;
    CQFCRendering* current = *holder;
    auto isRemoved = [&](const QFCSegment& s) { return s.SameSource(removed); };
    const auto& segments = current->Segments();
    // Newer spans hide this one, so dropping the stored segment was enough.
    if (std::find_if(segments.begin(), segments.end(), isRemoved) == segments.end())
        return S_OK;
    line.renderings.erase(holder);
    // `current` keeps the list's reference from here on.
    HRESULT hr = S_OK;
    // A newer span can split the removed one, so it may appear more than once. Each turn cuts at
    // the first occurrence, puts the part before it back, refills the gap and goes on with the
    // part after it. With pieces [0,2], [2,4] and [4,6], where the middle one is removed, the left
    // part is [0,2], the gap [2,4] and the rest [4,6].
    while (current) {
        auto& pieces = current->MutableSegments();
        const auto n = std::find_if(pieces.begin(), pieces.end(), isRemoved);
        if (n == pieces.end())
            break;
        CQFCRendering* left = nullptr;
        if (n != pieces.begin()) {
            left = NewRendering(pieces.front().start, 0);
            if (!left)
                hr = E_OUTOFMEMORY;
            else {
                left->MutableSegments().assign(pieces.begin(), n);
                left->SetEnd(left->Segments().back().End());
            }
        }
        CQFCRendering* right = nullptr;
        if (std::next(n) != pieces.end()) {
            right = NewRendering(current->Start(), current->Duration());
            if (!right)
                hr = E_OUTOFMEMORY;
            else {
                right->MutableSegments().assign(std::next(n), pieces.end());
                right->SetStart(right->Segments().front().start);
            }
        }
        if (left) {
            Insert(line, left);
            left->Release();
        }
        // Copied out while `current` is still held, as `n` points into its segment list.
        const double from = n->start;
        const double to = n->End();
        if (SUCCEEDED(hr))
            hr = Refill(line, stopMark, from, to);
        current->Release();
        current = right;
    }
    if (current) {
        // What remains has no piece of the removed span and goes back last, merging with refilled
        // pieces that touch it.
        Insert(line, current);
        current->Release();
    }
    return hr;
}

} // namespace

// A zero tolerance stands for half a period here, whereas Snap itself takes it as no snapping.
double OvtSnapToSample(double value, double period, double tolerance)
{
    return Snap(value, period, tolerance == 0 ? 0.5 * period : tolerance);
}

// ---- segments and renderings ----

QFCSegment::QFCSegment(double startTime, double length, double rate, CTCDataSource* source, ULONG index)
    : start(startTime), duration(length), editRate(rate), period(rate > 0 ? 1.0 / rate : 0), halfPeriod(period * 0.5),
      dataSource(source), spanIndex(index)
{
}

// Moves the start and keeps the end: start 2 with duration 4, moved to 3, gets duration 3 and
// still ends at 6. The duration is snapped, the new start taken as given.
void QFCSegment::SetStart(double value)
{
    const double moved = Snap(start - value, period, halfPeriod);
    duration = Snap(duration + moved, period, halfPeriod);
    start = value;
}

void QFCSegment::SetEnd(double value)
{
    duration = Snap(value - start, period, halfPeriod);
}

// Extends the rendering at its end, up to `limit`, by the part of `segment` that lies beyond it.
// The segment must reach the end without a gap, or nothing happens. A rendering [0,4] given
// segment [3,9] and limit 7 gains the piece [4,7].
void CQFCRendering::Append(const QFCSegment& segment, double limit)
{
    if (!(End() + kEpsilon < limit && segment.start <= End() + kEpsilon && segment.End() > End() + kEpsilon))
        return;
    QFCSegment copy(segment.start, segment.duration, segment.editRate, segment.dataSource, segment.spanIndex);
    copy.SetStart(End());
    if (limit + kEpsilon < copy.End())
        copy.SetEnd(limit);
    SetEnd(copy.End());
    // A continuation of the same source lengthens the last piece instead of adding a second one.
    if (!m_segments.empty() && m_segments.back().SameSource(copy))
        m_segments.back().SetEnd(copy.End());
    else
        m_segments.push_back(copy);
}

// The mirror of Append: a rendering [4,8] given segment [1,5] and limit 2 gains [2,4] in front.
void CQFCRendering::Prepend(const QFCSegment& segment, double limit)
{
    if (!(Start() - kEpsilon > limit && segment.start < Start() - kEpsilon && segment.End() >= Start() - kEpsilon))
        return;
    QFCSegment copy(segment.start, segment.duration, segment.editRate, segment.dataSource, segment.spanIndex);
    copy.SetEnd(Start());
    if (copy.start < limit - kEpsilon)
        copy.SetStart(limit);
    SetStart(copy.start);
    if (!m_segments.empty() && m_segments.front().SameSource(copy))
        m_segments.front().SetStart(copy.start);
    else
        m_segments.push_front(copy);
}

// Grows outwards without touching what is already covered, which is why the rendering merged into
// wins. The end is extended front to back and the start back to front, because a piece is accepted
// when it reaches the edge left by the one before.
void CQFCRendering::Merge(const CQFCRendering& other, double from, double to)
{
    for (auto it = other.m_segments.begin(); it != other.m_segments.end() && to - kEpsilon > End(); ++it)
        Append(*it, to);
    for (auto it = other.m_segments.rbegin(); it != other.m_segments.rend() && from + kEpsilon < Start(); ++it)
        Prepend(*it, from);
}

QFCLine::~QFCLine()
{
    for (CQFCRendering* rendering : renderings)
        rendering->Release();
}

CQFCChannelData::CQFCChannelData()
{
    m_lines.InitHashTable(257, false);
}

CQFCChannelData::~CQFCChannelData()
{
    // The map holds plain pointers owned by this object. The keys are copied out first, so the map
    // is not being walked while lines are deleted.
    for (const GUID& id : QualityFactors())
        delete Find(id);
    m_lines.RemoveAll();
}

QFCLine* CQFCChannelData::Find(const GUID& qualityFactor) const
{
    QFCLine* line = nullptr;
    m_lines.Lookup(qualityFactor, line);
    return line;
}

// On success the map's holder owns the line; after false it is still the caller's to delete.
bool CQFCChannelData::Add(const GUID& qualityFactor, QFCLine* line)
{
    try {
        m_lines.SetAt(qualityFactor, line);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CQFCChannelData::Remove(const GUID& qualityFactor)
{
    // Looked up before the key goes, as the map holds the pointer needed for the delete.
    QFCLine* line = Find(qualityFactor);
    m_lines.RemoveKey(qualityFactor);
    delete line;
}

std::vector<GUID> CQFCChannelData::QualityFactors() const
{
    return ovt::detail::MapKeys(m_lines);
}

// ---- the cube ----

CQFCCube::CQFCCube()
{
    m_channels.InitHashTable(257, false);
}

CQFCCube::~CQFCCube()
{
    Clear();
}

void CQFCCube::Clear()
{
    for (const OVT_CHANNEL& channel : Channels())
        delete FindChannel(channel);
    m_channels.RemoveAll();
}

std::vector<OVT_CHANNEL> CQFCCube::Channels() const
{
    return ovt::detail::MapKeys(m_channels);
}

CQFCChannelData* CQFCCube::FindChannel(const OVT_CHANNEL& channel) const
{
    CQFCChannelData* data = nullptr;
    m_channels.Lookup(channel, data);
    return data;
}

bool CQFCCube::UsesQualityFactor(const GUID& qualityFactor) const
{
    for (const OVT_CHANNEL& channel : Channels())
        if (FindChannel(channel)->Find(qualityFactor))
            return true;
    return false;
}

// Spans are added in index order, so later ones cover earlier ones. The span that creates a line
// fixes its edit rate, and the rest must equal it exactly. A failure leaves the spans added so far
// in place.
HRESULT CQFCCube::AddDataSource(CTCDataSource& dataSource)
{
    OVT_TCDATASOURCE& record = dataSource.Record();
    for (ULONG i = 0; i < record.spanCount && record.spans; ++i) {
        const OVT_TCCHANNELSPAN& span = record.spans[i];
        CQFCChannelData* channel = FindChannel(span.channel);
        if (!channel) {
            channel = new (std::nothrow) CQFCChannelData();
            if (!channel)
                return S_OK; // a channel that cannot be made ends the addition quietly
            try {
                m_channels.SetAt(span.channel, channel);
            } catch (const std::bad_alloc&) {
                delete channel;
                return S_OK;
            }
        }
        QFCLine* line = channel->Find(span.qualityFactorId);
        if (!line) {
            line = new (std::nothrow) QFCLine(span.editRate);
            if (!line || !channel->Add(span.qualityFactorId, line)) {
                delete line;
                return E_OUTOFMEMORY;
            }
        } else if (line->editRate != span.editRate) {
            continue; // another rate than its line's: left out
        }
        const HRESULT hr = AddSpan(*line, dataSource, i);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CQFCCube::RemoveDataSource(CTCDataSource& dataSource)
{
    OVT_TCDATASOURCE& record = dataSource.Record();
    for (ULONG i = 0; i < record.spanCount && record.spans; ++i) {
        const OVT_TCCHANNELSPAN& span = record.spans[i];
        CQFCChannelData* channel = FindChannel(span.channel);
        if (!channel)
            continue;
        QFCLine* line = channel->Find(span.qualityFactorId);
        if (!line)
            continue;
        RemoveSpan(*line, dataSource, i);
        // A line that shows nothing is dropped, and its channel with the last line, so queries
        // report them as missing rather than as empty coverage.
        if (line->renderings.empty())
            channel->Remove(span.qualityFactorId);
        if (channel->IsEmpty()) {
            m_channels.RemoveKey(span.channel);
            delete channel;
        }
    }
}

// The order of `dataSources` decides what is seen where they overlap: the last one wins. Null
// entries are skipped.
HRESULT CQFCCube::Rebuild(const std::vector<CTCDataSource*>& dataSources)
{
    Clear();
    for (CTCDataSource* dataSource : dataSources) {
        if (!dataSource)
            continue;
        const HRESULT hr = AddDataSource(*dataSource);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CQFCCube::GetEditRate(const OVT_CHANNEL& channel, const GUID& qualityFactor, double* editRate) const
{
    if (!editRate)
        return E_POINTER;
    const CQFCChannelData* data = FindChannel(channel);
    if (!data)
        return OVT_E_NO_CHANNEL;
    const QFCLine* line = data->Find(qualityFactor);
    if (!line)
        return OVT_E_NO_QUALITY;
    *editRate = line->editRate;
    return S_OK;
}

// Builds the result from left to right and hands it out with one reference for the caller. Gaps
// get segments without a data source: on a line covering [2,5], start 0 and duration 8 give a
// filler [0,2], the covered [2,5] and a filler [5,8].
HRESULT CQFCCube::GetCoverage(const OVT_CHANNEL& channel, const GUID& qualityFactor, double start, double duration,
                              CQFCRendering** coverage) const
{
    if (!coverage)
        return E_POINTER;
    *coverage = nullptr;
    const CQFCChannelData* data = FindChannel(channel);
    if (!data)
        return OVT_E_NO_CHANNEL;
    const QFCLine* line = data->Find(qualityFactor);
    if (!line)
        return OVT_E_NO_QUALITY;
    CQFCRendering* result = NewRendering(start, 0);
    if (!result)
        return E_OUTOFMEMORY;
    const double end = start + duration;
    for (const CQFCRendering* covered : line->renderings) {
        // Renderings are sorted by start, so no later one can reach into the requested time.
        if (end + kEpsilon < covered->Start())
            break;
        // Touching the requested time, or overlapping it by no more than kEpsilon, does not count.
        if (end - kEpsilon <= covered->Start() || start + kEpsilon >= covered->End())
            continue;
        if (result->End() < covered->Start() - kEpsilon)
            result->Append(QFCSegment(result->End(), covered->Start() - result->End(), line->editRate, nullptr, 0),
                           covered->Start());
        result->Merge(*covered, start, end);
    }
    if (result->End() < end - kEpsilon)
        result->Append(QFCSegment(result->End(), end - result->End(), line->editRate, nullptr, 0), end);
    *coverage = result;
    return S_OK;
}
