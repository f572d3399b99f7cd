// Data aliases: a data alias says that what a node produces over a span of
// time is identical to the content named by a GUID, so that the graph can
// reuse what it rendered once. A data-alias array keeps aliases in time order
// in a shared, copy-on-write block.
//
// Persisted form of a block, little-endian: the chunk "DALS" version "0100"
// (ids 0x44414C53 and 0x30313030, bytes 53 4C 41 44 and 30 30 31 30), its
// size, a 32-bit count, then per alias start, stop and source time (doubles)
// and the content GUID: 16 + count × 40 bytes.
#pragma once

#include <corbel/stream_helper.h>
#include <kestral/region.h>
#include <kestral/span.h>
#include <kestral/time_value.h>
#include <platform/com.h>

#include <atomic>
#include <limits>
#include <vector>

struct tagKQGRAPHDATAALIAS {
    double dStart;
    double dStop;
    // Where the content starts in its source; undefined (not finite) when the
    // content has no source time.
    double dSource;
    GUID idContent;
};

constexpr ULONG KQDATAALIAS_CHUNK_ID = 0x44414C53;      // "DALS"
constexpr ULONG KQDATAALIAS_CHUNK_VERSION = 0x30313030; // "0100"

// Whether `second` carries on where `first` stops: same content, no gap, and
// source times either both undefined or continuing by the first's duration.
bool KQAreDataAliasesContiguous(const tagKQGRAPHDATAALIAS* first, const tagKQGRAPHDATAALIAS* second);
// The value with its fraction snapped to the 1e-9 grid (halves away from
// zero); anything within the tolerance of zero is +0.0.
double KQSnapDoubleToEpsilon(double value);

// The shared block of a data-alias array: the aliases, and a region and a
// covering span derived from them, reset whenever the aliases change.
class CKQInternalAliasArray {
public:
    CKQInternalAliasArray() = default;
    CKQInternalAliasArray(const CKQInternalAliasArray& other);
    CKQInternalAliasArray& operator=(const CKQInternalAliasArray&) = delete;

    ULONG AddRef() { return ++m_refs; }
    ULONG Release();

    ULONG GetNumAliases() const { return static_cast<ULONG>(m_aliases.size()); }
    // The empty alias (null identifier, empty span, no source time) past the end.
    const tagKQGRAPHDATAALIAS& GetAlias(ULONG index) const
    {
        static const tagKQGRAPHDATAALIAS kNone{0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
        return index < m_aliases.size() ? m_aliases[index] : kNone;
    }

    // From the first alias's start to the last one's stop; Empty without aliases.
    void GetSpan(CKQSpan* span) const;
    // The union of the aliases' spans, built on first use.
    const CKQRegion& GetRegion();
    void ResetRegion();

    // Adds in start order, extending a neighbour the alias continues and
    // joining two neighbours it bridges; false when memory ran out.
    bool AddAlias(const tagKQGRAPHDATAALIAS& alias);
    void RemoveAllAliases();

    HRESULT Save(IStream* stream, BOOL clearDirty);
    // Reads a block Save wrote in place of this one's aliases. A wrong chunk,
    // version or a count the chunk cannot hold is refused and leaves the
    // aliases as they were.
    HRESULT Load(IStream* stream);
    HRESULT GetSizeMax(ULARGE_INTEGER* size) const;
    static HRESULT Skip(IStream* stream);

    // Equal counts and, pair by pair, equal content GUIDs, starts and stops
    // within the tolerance, and source times both undefined or both defined
    // and equal within the tolerance.
    bool IsEqual(const CKQInternalAliasArray& other) const;

private:
    friend class CKQDataAliasArray;
    ~CKQInternalAliasArray() = default;

    std::atomic<ULONG> m_refs{1};
    std::vector<tagKQGRAPHDATAALIAS> m_aliases;
    CKQRegion m_region;
    CKQSpan m_span = CKQSpan::Empty;
};

// The kind of a new alias: 1 gives new aliases finite source times starting
// at 0, any other value undefined ones.
using tagKQGRAPHDATAALIASTYPE = ULONG;

// A copy-on-write array of data aliases: copies share one block until one
// of them changes.
class CKQDataAliasArray {
public:
    CKQDataAliasArray();
    CKQDataAliasArray(const CKQDataAliasArray& other);
    CKQDataAliasArray& operator=(const CKQDataAliasArray& other);
    ~CKQDataAliasArray();

    ULONG GetNumAliases() const { return m_block->GetNumAliases(); }
    const tagKQGRAPHDATAALIAS& GetAlias(ULONG index) const { return m_block->GetAlias(index); }
    void GetSpan(CKQSpan* span) const { m_block->GetSpan(span); }
    // E_OUTOFMEMORY when the alias could not be stored.
    HRESULT AddAlias(const tagKQGRAPHDATAALIAS& alias);
    void RemoveAllAliases();

    // Saving resets only the derived caches, so a shared block is saved as it is.
    HRESULT Save(IStream* stream, BOOL clearDirty) { return m_block->Save(stream, clearDirty); }
    HRESULT Load(IStream* stream) { return CloneIfNeeded() ? m_block->Load(stream) : E_OUTOFMEMORY; }
    HRESULT GetSizeMax(ULARGE_INTEGER* size) const { return m_block->GetSizeMax(size); }

    bool operator==(const CKQDataAliasArray& other) const { return m_block->IsEqual(*other.m_block); }
    bool operator!=(const CKQDataAliasArray& other) const { return !(*this == other); }

    // Whether two arrays share one block.
    bool SharesBlockWith(const CKQDataAliasArray& other) const { return m_block == other.m_block; }

    // Searches: 0xFFFFFFFF when nothing is found.
    // The index of the first alias that stops after `time` (the count when none).
    ULONG FindIndexFromTime(double time) const;
    ULONG FindAlias(double time) const;
    // The first alias overlapping a non-empty span.
    ULONG FindAlias(const CKQSpan& span) const;
    // The first alias naming the same content.
    ULONG FindAlias(const tagKQGRAPHDATAALIAS* alias) const;
    CKQSpan GetAliasesSpan() const;
    // Adds to `out` every alias naming `content`; S_FALSE when none does.
    HRESULT GetAliases(REFGUID content, CKQDataAliasArray& out) const;
    // Adds to `out` the aliases overlapping the span, cut to it.
    HRESULT GetAliases(const CKQSpan& span, CKQDataAliasArray& out) const;

    // Edits inside a span. A start moved into an alias moves a defined
    // source time with it.
    void ClearAliases(const CKQSpan& span);
    // What `other` says inside the span in place of what this array says.
    void ReplaceAliases(const CKQSpan& span, const CKQDataAliasArray& other);
    void ReplaceAliases(const CKQSpan& span, const tagKQGRAPHDATAALIAS* alias);
    // Fills the gaps inside the span with copies of the alias.
    HRESULT FillWithAlias(const CKQSpan& span, const tagKQGRAPHDATAALIAS* alias);
    // Fills the gaps with new content: type 1 gives it source times from 0.
    HRESULT FillWithNewAlias(const CKQSpan& span, tagKQGRAPHDATAALIASTYPE type);
    HRESULT FillWithEmptyAlias(const CKQSpan& span);
    // Moves every alias; source times stay.
    void OffsetAliases(double shift);
    // Starts and stops become value x scale + shift; source times stay.
    void TransformAliasSpans(double scale, double shift);
    // Inserts aliases given in start order by start, without merging.
    HRESULT AddAliases(const tagKQGRAPHDATAALIAS* aliases, ULONG count);
    // Adds another array's aliases; shares its list when that says all this one does.
    HRESULT AddAliases(const CKQDataAliasArray& other);
    // The covered part of the span.
    void GetAliasesRgn(const CKQSpan& span, CKQRegion& out) const;
    // Adds to `out` the whole span of every alias that overlaps the region.
    void GetSnappedAliasesRgn(const CKQRegion& region, CKQRegion& out) const;
    void ClearAliases(const CKQRegion& region);
    // Clears what lies inside the span but outside the region.
    void MaskAliases(const CKQSpan& span, const CKQRegion& region);
    // Fills the gaps of every span of the region with one new content.
    HRESULT FillWithNewAliases(const CKQRegion& region, tagKQGRAPHDATAALIASTYPE type);
    // What is covered inside the region becomes one new content; gaps stay.
    HRESULT TriggerNewAliases(const CKQRegion& region, tagKQGRAPHDATAALIASTYPE type);
    // The smallest span holding every time inside `span` at which the two
    // arrays disagree (Empty when they agree), or the times themselves.
    HRESULT Diff(const CKQDataAliasArray& other, const CKQSpan& span, CKQSpan& out) const;
    HRESULT Diff(const CKQDataAliasArray& other, const CKQSpan& span, CKQRegion& out) const;
    // Converts every time from the rate of `frameRateTime` to `rate` (mode
    // and reference as the frame-rate conversions take them), then adds a
    // shift; ConvertToSrcFR undoes it. A source time that is not defined stays so.
    HRESULT ConvertToDestFR(int mode, const CKQTime& reference, const CKQTime& frameRateTime, double rate,
                            double shift);
    HRESULT ConvertToSrcFR(int mode, const CKQTime& reference, const CKQTime& frameRateTime, double rate, double shift);
    // Moves the boundaries onto whole units (halves away from zero); the
    // outer ends round outwards, and source times follow their starts.
    void SnapToBoundaries(double unitsPerSecond);

private:
    // Makes the block this array's own before a change; false without memory.
    bool CloneIfNeeded();
    // Replaces the aliases (kept in start order) by `aliases`, merging
    // neighbours that continue each other.
    void SetAliases(std::vector<tagKQGRAPHDATAALIAS> aliases);

    CKQInternalAliasArray* m_block;
};

// One alias as a value.
class CKQGraphDataAlias {
public:
    CKQGraphDataAlias() { Reset(); }
    CKQGraphDataAlias(double start, double stop, double source, const GUID& content)
        : m_alias{start, stop, source, content}
    {
    }
    void Reset();
    // Moves the alias to its source position: the start becomes the source
    // time (0 when there is none) and the source time 0.
    void Normalize();
    bool operator==(const tagKQGRAPHDATAALIAS& other) const;
    bool operator!=(const tagKQGRAPHDATAALIAS& other) const { return !(*this == other); }
    operator tagKQGRAPHDATAALIAS*() { return &m_alias; }
    operator const tagKQGRAPHDATAALIAS*() const { return &m_alias; }

private:
    tagKQGRAPHDATAALIAS m_alias;
};

// New content.
void KQGraphDataAliasGenerateGUID(GUID& out);
// Same content, both source times defined or both not, overlapping spans
// and, when defined, the same source time where they meet. `out` (optional)
// receives the intersection, with the first alias's source time and content.
bool KQGraphDataAliasesIntersect(const tagKQGRAPHDATAALIAS* first, const tagKQGRAPHDATAALIAS* second,
                                 tagKQGRAPHDATAALIAS* out);
// No aliases, or all of one content without source times.
BOOL KQGraphDataAliasesAreConstant(const CKQDataAliasArray& aliases);
