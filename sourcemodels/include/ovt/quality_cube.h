// The quality coverage cube of a media source: for each channel and quality
// factor, which data source (and which of its channel spans) supplies the
// media at every moment, and where the gaps are.
//
// A span covers [offset + start, offset + start + supplied length) of its
// channel at its quality. Where spans of one channel and quality overlap the
// span added later hides the earlier one; removing it shows the hidden ones
// again. Times of a line are aligned to the sample grid of its edit rate, and
// adding a span writes its aligned times back into the data source. The cube
// has no lock: its media source holds its own around every use.
#pragma once

#include <ovt/cfx.h>
#include <ovt/name_keys.h>
#include <ovt/tc_data_sources.h>

#include <kestral/collections/map.h>

#include <list>
#include <vector>

// The value snapped to the grid of `period`: a remainder up to `tolerance` is
// dropped (toward zero), a larger one filled up (away from zero). A tolerance
// of exactly 0 means half a period, which rounds to the nearest multiple with
// an exact half going toward zero.
double OvtSnapToSample(double value, double period, double tolerance);

// The endless span as media sources store it.
constexpr double OVT_ENDLESS_START = -1.7014117331926443e38;
constexpr double OVT_ENDLESS_LENGTH = 3.4028234663852886e38;

// The cube's own failures.
constexpr HRESULT OVT_E_NO_CHANNEL = static_cast<HRESULT>(0x802B0009);
constexpr HRESULT OVT_E_NO_QUALITY = static_cast<HRESULT>(0x802B0016);

// One piece of a line: a stretch of one data source's span, or a gap (no
// data source). Period and half period follow the edit rate.
struct QFCSegment {
    QFCSegment() = default;
    QFCSegment(double start, double duration, double editRate, CTCDataSource* dataSource, ULONG spanIndex);

    double End() const { return start + duration; }
    bool SameSource(const QFCSegment& other) const
    {
        return dataSource == other.dataSource && spanIndex == other.spanIndex;
    }
    // Moves the start, keeping the end on the grid.
    void SetStart(double value);
    void SetEnd(double value);

    double start = 0;
    double duration = 0;
    double editRate = 0;
    double period = 0;
    double halfPeriod = 0;
    CTCDataSource* dataSource = nullptr;
    ULONG spanIndex = 0;
};

// A maximal run of contiguous visible coverage: its pieces in time order.
class CQFCRendering final : public CCfxObject {
public:
    CQFCRendering(double start, double duration) : m_start(start), m_duration(duration) {}

    double Start() const { return m_start; }
    double Duration() const { return m_duration; }
    double End() const { return m_start + m_duration; }
    const std::list<QFCSegment>& Segments() const { return m_segments; }

    void SetStart(double value)
    {
        m_duration = m_start - value + m_duration;
        m_start = value;
    }
    void SetEnd(double value) { m_duration = value - m_start; }

    // The part of `segment` after this rendering's end, up to `limit`.
    void Append(const QFCSegment& segment, double limit);
    // The part of `segment` before this rendering's start, down to `limit`.
    void Prepend(const QFCSegment& segment, double limit);
    // Takes in what `other` covers within [from, to] outside this rendering.
    void Merge(const CQFCRendering& other, double from, double to);

    std::list<QFCSegment>& MutableSegments() { return m_segments; }

private:
    std::list<QFCSegment> m_segments;
    double m_start;
    double m_duration;
};

// One channel at one quality.
struct QFCLine {
    explicit QFCLine(double rate) : editRate(rate) {}
    ~QFCLine();
    QFCLine(const QFCLine&) = delete;
    QFCLine& operator=(const QFCLine&) = delete;

    double editRate;
    // Sorted by start, disjoint; each holds a reference.
    std::list<CQFCRendering*> renderings;
    // Every segment added and not removed, the newest first.
    std::list<QFCSegment> segments;
};

// The lines of one channel by quality-factor identifier (257 buckets by the
// identifier's first 32 bits).
class CQFCChannelData {
public:
    using LineMap = CKQMap<GUID, const GUID&, QFCLine*, QFCLine*>;

    CQFCChannelData();
    CQFCChannelData(const CQFCChannelData&) = delete;
    CQFCChannelData& operator=(const CQFCChannelData&) = delete;
    virtual ~CQFCChannelData();

    QFCLine* Find(const GUID& qualityFactor) const;
    // Takes over the line; false when the map cannot grow.
    bool Add(const GUID& qualityFactor, QFCLine* line);
    void Remove(const GUID& qualityFactor);
    // The quality factors of the lines, in the map's order.
    std::vector<GUID> QualityFactors() const;
    bool IsEmpty() const { return m_lines.IsEmpty(); }

private:
    LineMap m_lines;
};

class CQFCCube {
public:
    // Channels by type and the first 64 characters of their names (257 buckets).
    using ChannelMap =
        CKQMap<OVT_CHANNEL, const OVT_CHANNEL&, CQFCChannelData*, CQFCChannelData*, COvtChannelKeyTraits>;

    CQFCCube();
    CQFCCube(const CQFCCube&) = delete;
    CQFCCube& operator=(const CQFCCube&) = delete;
    virtual ~CQFCCube();

    // Adds every span of the data source (snapping its times into the data
    // source). E_OUTOFMEMORY when a rendering cannot be made; a span whose
    // edit rate differs from its line's is left out.
    HRESULT AddDataSource(CTCDataSource& dataSource);
    void RemoveDataSource(CTCDataSource& dataSource);
    HRESULT Rebuild(const std::vector<CTCDataSource*>& dataSources);
    void Clear();

    CQFCChannelData* FindChannel(const OVT_CHANNEL& channel) const;
    // The channels in the map's order.
    std::vector<OVT_CHANNEL> Channels() const;
    HRESULT GetEditRate(const OVT_CHANNEL& channel, const GUID& qualityFactor, double* editRate) const;
    // The pieces covering [start, start + duration]: the line's coverage and
    // gaps between. A new rendering with one reference for the caller;
    // OVT_E_NO_CHANNEL or OVT_E_NO_QUALITY without a line.
    HRESULT GetCoverage(const OVT_CHANNEL& channel, const GUID& qualityFactor, double start, double duration,
                        CQFCRendering** coverage) const;
    // Whether any channel has a line for the quality factor.
    bool UsesQualityFactor(const GUID& qualityFactor) const;

private:
    ChannelMap m_channels;
};
