// Searches and edits of data-alias arrays over spans of time. Times compare
// with the 1e-9 tolerance: a < b means a < b - eps.
#include "corbel/data_alias.h"

#include <corbel/frame_rate_conversion.h>
#include <kestral/tolerant_number.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace {

constexpr double kAliasEps = CKQDouble::Epsilon;
// The FindAlias overloads return this for no match. FindIndexFromTime doesn't use it: there a miss
// is a position from 0 up to the alias count.
constexpr ULONG kNoAliasIndex = 0xFFFFFFFFu;

// Strict, so two times within the tolerance are neither before nor after each other. The half-open
// tests below are built on its negation: !AliasBefore(t, start) && AliasBefore(t, stop) includes
// the start and excludes the stop.
bool AliasBefore(double a, double b)
{
    return a < b - kAliasEps;
}

// An undefined source time is stored as NaN, and an infinite one is treated the same way.
// Arithmetic on dSource has to be guarded by this test or have its result discarded when it fails.
bool HasSourceTime(double v)
{
    return std::isfinite(v);
}

// The part of an alias that starts at `from`, its defined source time moved along.
tagKQGRAPHDATAALIAS AliasStartingAt(tagKQGRAPHDATAALIAS alias, double from)
{
    // The source time must move before dStart is overwritten, because the shift is measured from
    // the old start. An alias from 2 to 10 with source 5, restarted at 4, becomes 4 to 10 with
    // source 7.
    if (HasSourceTime(alias.dSource))
        alias.dSource += from - alias.dStart;
    alias.dStart = from;
    return alias;
}

// The aliases overlapping a span, cut to it.
std::vector<tagKQGRAPHDATAALIAS> ClipAliases(const std::vector<tagKQGRAPHDATAALIAS>& aliases, double start, double stop)
{
    std::vector<tagKQGRAPHDATAALIAS> out;
    for (const tagKQGRAPHDATAALIAS& a : aliases) {
        // Aliases that merely touch the span are left out: one ending at 5 does not overlap a span
        // starting at 5.
        if (!AliasBefore(start, a.dStop) || !AliasBefore(a.dStart, stop))
            continue;
        // The comparison is exact here, without the tolerance, so a start that lies even slightly
        // before the span is moved onto it and no piece begins outside.
        tagKQGRAPHDATAALIAS cut = a.dStart < start ? AliasStartingAt(a, start) : a;
        cut.dStop = std::min(cut.dStop, stop);
        out.push_back(cut);
    }
    return out;
}

// The aliases with the span cut out of them.
std::vector<tagKQGRAPHDATAALIAS> ClearedAliases(const std::vector<tagKQGRAPHDATAALIAS>& aliases, double start,
                                                double stop)
{
    std::vector<tagKQGRAPHDATAALIAS> out;
    for (const tagKQGRAPHDATAALIAS& a : aliases) {
        // An alias outside the span, or just touching it, is kept whole.
        if (!AliasBefore(start, a.dStop) || !AliasBefore(a.dStart, stop)) {
            out.push_back(a);
            continue;
        }
        // Head and tail are tested separately, so a span in the middle splits one alias in two.
        // Cutting 4 to 6 out of 0 to 10 with source 0 leaves 0 to 4 with source 0 and 6 to 10 with
        // source 6. Remainders no longer than the tolerance are dropped.
        if (AliasBefore(a.dStart, start)) {
            tagKQGRAPHDATAALIAS head = a;
            head.dStop = start;
            out.push_back(head);
        }
        if (AliasBefore(stop, a.dStop))
            out.push_back(AliasStartingAt(a, stop));
    }
    return out;
}

std::vector<tagKQGRAPHDATAALIAS> AliasListOf(const CKQDataAliasArray& array)
{
    std::vector<tagKQGRAPHDATAALIAS> out;
    out.reserve(array.GetNumAliases());
    for (ULONG i = 0; i < array.GetNumAliases(); ++i)
        out.push_back(array.GetAlias(i));
    return out;
}

// Whole units, halves away from zero.
double NearestWhole(double x)
{
    // Negative values are mirrored first: -2.5 gives -floor(3.0) = -3, where floor(x + 0.5) alone
    // would give -2.
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

} // namespace

// Replaces the whole list. The input may be in any order, since it is sorted by start and
// contiguous neighbours are joined before it is stored. FindIndexFromTime and the span form of
// FindAlias depend on that order.
void CKQDataAliasArray::SetAliases(std::vector<tagKQGRAPHDATAALIAS> aliases)
{
    // The stable sort keeps the given order among aliases whose starts compare equal.
    std::stable_sort(aliases.begin(), aliases.end(), [](const tagKQGRAPHDATAALIAS& a, const tagKQGRAPHDATAALIAS& b) {
        return AliasBefore(a.dStart, b.dStart);
    });
    std::vector<tagKQGRAPHDATAALIAS> merged;
    merged.reserve(aliases.size());
    for (const tagKQGRAPHDATAALIAS& a : aliases) {
        // The comparison is with the last merged entry, not the last input, so a whole run of
        // contiguous pieces collapses into one. Just the stop is extended; the first piece's
        // start, source time and content stand for the run.
        if (!merged.empty() && KQAreDataAliasesContiguous(&merged.back(), &a))
            merged.back().dStop = a.dStop;
        else
            merged.push_back(a);
    }
    // The block is written after CloneIfNeeded succeeds. When it fails the merged list is dropped,
    // and the caller gets no report.
    if (!CloneIfNeeded())
        return;
    m_block->m_aliases = std::move(merged);
    // The edits here that write m_aliases reset the block's region afterwards, because
    // GetAliasesRgn and AddAliases read coverage from GetRegion instead of the list.
    m_block->ResetRegion();
}

// Gives the alias covering the time, or the next one after it, or the alias count when nothing
// follows. With aliases 0 to 2 and 5 to 7, time 1 gives 0, time 3 gives 1 and time 8 gives 2. The
// list must be sorted by start.
ULONG CKQDataAliasArray::FindIndexFromTime(double time) const
{
    const std::vector<tagKQGRAPHDATAALIAS>& v = m_block->m_aliases;
    // The last alias that starts at or before the time.
    size_t low = 0, high = v.size();
    // Throughout the search, entries below low start at or before the time and entries from high
    // on start after it.
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (AliasBefore(time, v[mid].dStart))
            high = mid;
        else
            low = mid + 1;
    }
    // No alias starts at or before the time, or the list is empty. Without this return, low - 1
    // would wrap around.
    if (low == 0)
        return 0;
    const size_t at = low - 1;
    return static_cast<ULONG>(AliasBefore(time, v[at].dStop) ? at : at + 1);
}

ULONG CKQDataAliasArray::FindAlias(double time) const
{
    const ULONG at = FindIndexFromTime(time);
    if (at >= GetNumAliases())
        return kNoAliasIndex;
    const tagKQGRAPHDATAALIAS& a = GetAlias(at);
    // The index may name the alias that follows a gap, so coverage is checked again. A time equal
    // to an alias's stop does not belong to that alias.
    return !AliasBefore(time, a.dStart) && AliasBefore(time, a.dStop) ? at : kNoAliasIndex;
}

// The first alias that ends after the span's start decides the answer: if it begins at or past the
// span's stop, later ones do too. For aliases 0 to 2 and 5 to 7 and the span 2 to 5, alias 0 is
// passed over, alias 1 starts at 5, and there is no match.
ULONG CKQDataAliasArray::FindAlias(const CKQSpan& span) const
{
    if (span.IsEmpty())
        return kNoAliasIndex;
    for (ULONG i = 0; i < GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& a = GetAlias(i);
        if (AliasBefore(span.GetStart(), a.dStop))
            return AliasBefore(a.dStart, span.GetStop()) ? i : kNoAliasIndex;
    }
    return kNoAliasIndex;
}

// Matches on the content id alone and returns the first hit; the times and source time of the
// given alias play no part.
ULONG CKQDataAliasArray::FindAlias(const tagKQGRAPHDATAALIAS* alias) const
{
    if (!alias)
        return kNoAliasIndex;
    for (ULONG i = 0; i < GetNumAliases(); ++i)
        if (std::memcmp(&GetAlias(i).idContent, &alias->idContent, sizeof(GUID)) == 0)
            return i;
    return kNoAliasIndex;
}

CKQSpan CKQDataAliasArray::GetAliasesSpan() const
{
    CKQSpan span;
    GetSpan(&span);
    return span;
}

// Appends whole aliases to out without clearing it. S_FALSE means that no alias has this content.
// If an add fails, the ones added earlier stay in out.
HRESULT CKQDataAliasArray::GetAliases(REFGUID content, CKQDataAliasArray& out) const
{
    bool found = false;
    for (ULONG i = 0; i < GetNumAliases(); ++i) {
        if (GetAlias(i).idContent != content)
            continue;
        found = true;
        const HRESULT hr = out.AddAlias(GetAlias(i));
        if (FAILED(hr))
            return hr;
    }
    return found ? S_OK : S_FALSE;
}

// Appends pieces cut to the span, with their source times moved along. Unlike the form that takes
// a content id, it answers S_OK even when nothing overlaps.
HRESULT CKQDataAliasArray::GetAliases(const CKQSpan& span, CKQDataAliasArray& out) const
{
    for (const tagKQGRAPHDATAALIAS& a : ClipAliases(m_block->m_aliases, span.GetStart(), span.GetStop())) {
        const HRESULT hr = out.AddAlias(a);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

void CKQDataAliasArray::ClearAliases(const CKQSpan& span)
{
    if (span.IsEmpty() || GetNumAliases() == 0)
        return;
    const CKQSpan whole = GetAliasesSpan();
    // The span covers the whole extent within the tolerance, so nothing would survive the cut and
    // the list is emptied directly.
    if (!AliasBefore(whole.GetStart(), span.GetStart()) && !AliasBefore(span.GetStop(), whole.GetStop())) {
        RemoveAllAliases();
        return;
    }
    SetAliases(ClearedAliases(m_block->m_aliases, span.GetStart(), span.GetStop()));
}

void CKQDataAliasArray::ReplaceAliases(const CKQSpan& span, const CKQDataAliasArray& other)
{
    if (span.IsEmpty() || this == &other)
        return;
    // Replacing with nothing is the same as clearing the span.
    if (other.GetNumAliases() == 0) {
        ClearAliases(span);
        return;
    }
    const CKQSpan whole = GetAliasesSpan();
    // This also applies when the array is empty. With own aliases from 2 to 4, a span of 0 to 5
    // and another array reaching from 0 to 10, the result reaches to 10 and is not cut at 5.
    if (GetNumAliases() == 0 ||
        (!AliasBefore(whole.GetStart(), span.GetStart()) && !AliasBefore(span.GetStop(), whole.GetStop()))) {
        *this = other; // the other's aliases outside the span come along
        return;
    }
    std::vector<tagKQGRAPHDATAALIAS> result = ClearedAliases(m_block->m_aliases, span.GetStart(), span.GetStop());
    const std::vector<tagKQGRAPHDATAALIAS> inside =
        ClipAliases(other.m_block->m_aliases, span.GetStart(), span.GetStop());
    // The inserted pieces go at the end, out of order. SetAliases sorts them into place and joins
    // those that are contiguous with what remained on either side.
    result.insert(result.end(), inside.begin(), inside.end());
    SetAliases(std::move(result));
}

// Wraps the alias in an array of one. A null alias leaves that array empty, so the call clears the
// span.
void CKQDataAliasArray::ReplaceAliases(const CKQSpan& span, const tagKQGRAPHDATAALIAS* alias)
{
    CKQDataAliasArray one;
    if (alias)
        one.AddAlias(*alias);
    ReplaceAliases(span, one);
}

// Fills just the uncovered parts of the span; aliases already there keep their content and extent.
// The times stored in the given alias are ignored, and its source time is taken to belong to the
// span's start.
HRESULT CKQDataAliasArray::FillWithAlias(const CKQSpan& span, const tagKQGRAPHDATAALIAS* alias)
{
    if (!alias)
        return E_POINTER;
    if (span.IsEmpty())
        return S_OK;
    const double start = span.GetStart(), stop = span.GetStop();
    // The gaps are collected first and filled afterwards, because AddAlias changes the list that
    // the gaps are derived from.
    std::vector<std::pair<double, double>> gaps;
    double at = start;
    for (const tagKQGRAPHDATAALIAS& a : ClipAliases(m_block->m_aliases, start, stop)) {
        if (AliasBefore(at, a.dStart))
            gaps.emplace_back(at, a.dStart);
        // Taking the maximum keeps a short alias nested inside a longer one from pulling the
        // position back and reporting a gap that is covered.
        at = std::max(at, a.dStop);
    }
    if (AliasBefore(at, stop))
        gaps.emplace_back(at, stop);
    for (const auto& [from, to] : gaps) {
        tagKQGRAPHDATAALIAS piece = *alias;
        piece.dStart = from;
        piece.dStop = to;
        // The source time runs on across covered stretches. Filling 0 to 10 around an alias at 3
        // to 6 with source 100 adds 0 to 3 with source 100 and 6 to 10 with source 106.
        if (HasSourceTime(piece.dSource))
            piece.dSource += from - start;
        AddAlias(piece);
    }
    return S_OK;
}

HRESULT CKQDataAliasArray::FillWithNewAlias(const CKQSpan& span, tagKQGRAPHDATAALIASTYPE type)
{
    if (span.IsEmpty())
        return S_OK;
    // Type 1 starts its source time at 0 at the span's start; other types leave it undefined. The
    // zero start and stop are placeholders that FillWithAlias replaces for each gap, and the gaps
    // filled by one call share one id.
    tagKQGRAPHDATAALIAS alias{0, 0, type == 1 ? 0.0 : std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
    KQGraphDataAliasGenerateGUID(alias.idContent);
    return FillWithAlias(span, &alias);
}

// Marks the uncovered parts with the null content id and no source time.
HRESULT CKQDataAliasArray::FillWithEmptyAlias(const CKQSpan& span)
{
    const tagKQGRAPHDATAALIAS empty{0, 0, std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
    return FillWithAlias(span, &empty);
}

void CKQDataAliasArray::OffsetAliases(double shift)
{
    TransformAliasSpans(1.0, shift);
}

// Maps both ends to time * scale + shift and leaves source times alone: scale 2 and shift 1 turn 1
// to 3 into 3 to 7. The list is not sorted again, so the scale has to be positive to keep starts
// before stops and the aliases in order.
void CKQDataAliasArray::TransformAliasSpans(double scale, double shift)
{
    // CloneIfNeeded is tested last, so an empty array or an identity transform doesn't ask for a
    // clone.
    if (GetNumAliases() == 0 || (scale == 1.0 && shift == 0.0) || !CloneIfNeeded())
        return;
    for (tagKQGRAPHDATAALIAS& a : m_block->m_aliases) {
        a.dStart = a.dStart * scale + shift;
        a.dStop = a.dStop * scale + shift;
    }
    m_block->ResetRegion();
}

// Moves the ends to multiples of 1/u. The first start goes down and the last stop goes up, so the
// outer extent does not shrink; inner ends go to the nearest multiple, so two neighbours sharing a
// boundary still share it. With u = 10, 0.12 to 0.37 and 0.37 to 0.51 become 0.1 to 0.4 and 0.4 to
// 0.6.
void CKQDataAliasArray::SnapToBoundaries(double u)
{
    // A zero u would divide by zero below, so it means no snapping.
    if (u == 0.0 || GetNumAliases() == 0 || !CloneIfNeeded())
        return;
    std::vector<tagKQGRAPHDATAALIAS>& v = m_block->m_aliases;
    const size_t last = v.size() - 1;
    for (size_t i = 0; i < v.size(); ++i) {
        tagKQGRAPHDATAALIAS& a = v[i];
        const double oldStart = a.dStart;
        // The tolerance keeps a start that is a rounding error below a boundary on it:
        // 2.9999999999 units floor to 3, not 2. The last stop gets the opposite correction before
        // ceil.
        a.dStart = (i == 0 ? std::floor(a.dStart * u + kAliasEps) : NearestWhole(a.dStart * u)) / u;
        a.dStop = (i == last ? std::ceil(a.dStop * u - kAliasEps) : NearestWhole(a.dStop * u)) / u;
        // The source time follows the start by the same amount, so content keeps its place: a
        // start moved from 0.12 to 0.1 takes source 1.0 to 0.98.
        if (HasSourceTime(a.dSource))
            a.dSource += a.dStart - oldStart;
    }
    m_block->ResetRegion();
}

// ---- single aliases -------------------------------------------------------------

void CKQGraphDataAlias::Reset()
{
    m_alias = {0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
}

// Re-expresses the alias on its source's time line, keeping its length. 10 to 14 with source 3
// becomes 3 to 7 with source 0; with no source time it becomes 0 to 4.
void CKQGraphDataAlias::Normalize()
{
    // The length has to be taken before dStart changes, since dStop is rebuilt from it.
    const double length = m_alias.dStop - m_alias.dStart;
    if (HasSourceTime(m_alias.dSource)) {
        m_alias.dStart = m_alias.dSource;
        m_alias.dSource = 0.0;
    } else {
        m_alias.dStart = 0.0;
    }
    m_alias.dStop = m_alias.dStart + length;
}

bool CKQGraphDataAlias::operator==(const tagKQGRAPHDATAALIAS& other) const
{
    const auto close = [](double a, double b) { return std::fabs(a - b) <= kAliasEps; };
    if (m_alias.idContent != other.idContent || !close(m_alias.dStart, other.dStart) ||
        !close(m_alias.dStop, other.dStop))
        return false;
    // NaN never compares close to NaN, so definedness is compared first. Two aliases without a
    // source time are equal in that respect; one with and one without are not.
    const bool defined = HasSourceTime(m_alias.dSource);
    if (defined != HasSourceTime(other.dSource))
        return false;
    return !defined || close(m_alias.dSource, other.dSource);
}

// There is no status to check: when CoCreateGuid fails the id is GUID_NULL, the id
// FillWithEmptyAlias also uses.
void KQGraphDataAliasGenerateGUID(GUID& out)
{
    if (FAILED(CoCreateGuid(&out)))
        out = GUID_NULL;
}

// True when the two overlap and show the same content at the same source time there.
// AliasDisagreements uses it as its test of agreement and passes a null out.
bool KQGraphDataAliasesIntersect(const tagKQGRAPHDATAALIAS* first, const tagKQGRAPHDATAALIAS* second,
                                 tagKQGRAPHDATAALIAS* out)
{
    if (!first || !second || first->idContent != second->idContent)
        return false;
    const bool defined = HasSourceTime(first->dSource);
    if (defined != HasSourceTime(second->dSource))
        return false;
    const double start = std::max(first->dStart, second->dStart);
    const double stop = std::min(first->dStop, second->dStop);
    if (!AliasBefore(start, stop))
        return false;
    // Both source times are carried to the start of the overlap before they are compared. For 0 to
    // 10 with source 0 and 4 to 8 with source 4 both give 4, and the aliases agree; with source 5
    // in the second they would not. When undefined, the sum is NaN and goes unused.
    const double sourceFirst = start - first->dStart + first->dSource;
    if (defined && std::fabs(sourceFirst - (start - second->dStart + second->dSource)) > kAliasEps)
        return false;
    if (out)
        *out = {start, stop, defined ? sourceFirst : first->dSource, first->idContent};
    return true;
}

// Constant means one content id throughout and no defined source time. An empty array counts as
// constant.
BOOL KQGraphDataAliasesAreConstant(const CKQDataAliasArray& aliases)
{
    for (ULONG i = 0; i < aliases.GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& a = aliases.GetAlias(i);
        if (HasSourceTime(a.dSource) || a.idContent != aliases.GetAlias(0).idContent)
            return FALSE;
    }
    return TRUE;
}

// ---- many aliases and regions ---------------------------------------------------

HRESULT CKQDataAliasArray::AddAliases(const tagKQGRAPHDATAALIAS* aliases, ULONG count)
{
    if (count == 0)
        return S_OK;
    if (!aliases)
        return E_POINTER;
    // Limits the total to 0x7FFFFFFF. The first test keeps the subtraction in the second from
    // wrapping, and subtracting avoids an overflow that adding the counts could cause.
    if (count > 0x7FFFFFFFu || GetNumAliases() > 0x7FFFFFFFu - count)
        return E_FAIL;
    if (!CloneIfNeeded())
        return E_OUTOFMEMORY;
    std::vector<tagKQGRAPHDATAALIAS> merged;
    try {
        merged.reserve(GetNumAliases() + count);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The reference is taken after CloneIfNeeded, which may put another block in m_block.
    const std::vector<tagKQGRAPHDATAALIAS>& old = m_block->m_aliases;
    size_t i = 0;
    // A single merge pass, so the new aliases must come sorted by start. Old starts 0 and 5 with
    // new starts 3 and 5 give 0, 3, old 5, new 5. Contiguous aliases are not joined and overlaps
    // are not cut, unlike in SetAliases.
    for (ULONG k = 0; k < count; ++k) {
        // Existing aliases that start with the new one or before it come first.
        while (i < old.size() && !AliasBefore(aliases[k].dStart, old[i].dStart))
            merged.push_back(old[i++]);
        merged.push_back(aliases[k]);
    }
    merged.insert(merged.end(), old.begin() + static_cast<std::ptrdiff_t>(i), old.end());
    m_block->m_aliases = std::move(merged);
    m_block->ResetRegion();
    return S_OK;
}

HRESULT CKQDataAliasArray::AddAliases(const CKQDataAliasArray& other)
{
    if (other.GetNumAliases() == 0 || this == &other)
        return S_OK;
    if (GetNumAliases() == 0) {
        *this = other;
        return S_OK;
    }
    const CKQSpan mine = GetAliasesSpan(), theirs = other.GetAliasesSpan();
    // When the other array reaches at least as far on both sides and covers every stretch covered
    // here, it replaces this one outright. This array's aliases are then gone, even where their
    // content differed.
    if (!AliasBefore(mine.GetStart(), theirs.GetStart()) && !AliasBefore(theirs.GetStop(), mine.GetStop()) &&
        (m_block->GetRegion() - other.m_block->GetRegion()).IsEmpty()) {
        *this = other;
        return S_OK;
    }
    const std::vector<tagKQGRAPHDATAALIAS> added = AliasListOf(other);
    return AddAliases(added.data(), static_cast<ULONG>(added.size()));
}

void CKQDataAliasArray::GetAliasesRgn(const CKQSpan& span, CKQRegion& out) const
{
    out = m_block->GetRegion() & span;
}

// Adds to out, without clearing it, the full extent of the aliases that the region touches. With
// aliases 0 to 4 and 6 to 9, a region of 3 to 5 adds 0 to 4.
void CKQDataAliasArray::GetSnappedAliasesRgn(const CKQRegion& region, CKQRegion& out) const
{
    const CKQRegion inside = region & GetAliasesSpan();
    for (unsigned r = 0; r < inside.GetNumSpans(); ++r)
        for (const tagKQGRAPHDATAALIAS& a :
             ClipAliases(m_block->m_aliases, inside.GetSpan(r).GetStart(), inside.GetSpan(r).GetStop())) {
            // The whole alias, not the clipped part.
            const ULONG at = FindIndexFromTime(a.dStart);
            if (at < GetNumAliases())
                out |= CKQSpan(GetAlias(at).dStart, GetAlias(at).dStop);
        }
}

void CKQDataAliasArray::ClearAliases(const CKQRegion& region)
{
    const CKQRegion copy(region);
    for (unsigned r = 0; r < copy.GetNumSpans(); ++r)
        ClearAliases(copy.GetSpan(r));
}

// Keeps, within the span, just what lies in the region; aliases outside the span are untouched. A
// span of 0 to 10 and a region of 4 to 6 clear 0 to 4 and 6 to 10.
void CKQDataAliasArray::MaskAliases(const CKQSpan& span, const CKQRegion& region)
{
    ClearAliases(CKQRegion(span) - region);
}

HRESULT CKQDataAliasArray::FillWithNewAliases(const CKQRegion& region, tagKQGRAPHDATAALIASTYPE type)
{
    if (region.IsEmpty())
        return S_OK;
    tagKQGRAPHDATAALIAS alias{0, 0, std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
    KQGraphDataAliasGenerateGUID(alias.idContent);
    const double origin = region.GetSpan(0).GetStart();
    HRESULT hr = S_OK;
    for (unsigned r = 0; r < region.GetNumSpans(); ++r) {
        const CKQSpan& span = region.GetSpan(r);
        // Source times are measured from the region's first start, so the gaps between its spans
        // count too: spans 2 to 4 and 7 to 9 get sources 0 and 5. Other types keep the undefined
        // source, and the spans share one id.
        if (type == 1)
            alias.dSource = span.GetStart() - origin;
        hr = FillWithAlias(span, &alias);
    }
    return hr;
}

HRESULT CKQDataAliasArray::TriggerNewAliases(const CKQRegion& region, tagKQGRAPHDATAALIASTYPE type)
{
    CKQRegion covered;
    // Coverage must be recorded before the clear erases it. The fill below is limited to it, so
    // parts of the region that had no alias stay without one.
    GetAliasesRgn(region.GetBoundingSpan(), covered);
    covered &= region;
    ClearAliases(region);
    return FillWithNewAliases(covered, type);
}

namespace {

// The alias covering `t`, or null.
const tagKQGRAPHDATAALIAS* CoveringAlias(const std::vector<tagKQGRAPHDATAALIAS>& aliases, double t)
{
    for (const tagKQGRAPHDATAALIAS& a : aliases)
        if (!AliasBefore(t, a.dStart) && AliasBefore(t, a.dStop))
            return &a;
    return nullptr;
}

// The stretches inside the span at which the two lists disagree: between
// two neighbouring boundaries of either list the answer does not change.
CKQRegion AliasDisagreements(const std::vector<tagKQGRAPHDATAALIAS>& a, const std::vector<tagKQGRAPHDATAALIAS>& b,
                             double start, double stop)
{
    // The cuts hold the span's ends and the boundaries strictly inside it, from both lists. Source
    // times advance at the same rate in both, so one probe at the middle of a stretch speaks for
    // the whole stretch.
    std::vector<double> cuts{start, stop};
    for (const auto* list : {&a, &b})
        for (const tagKQGRAPHDATAALIAS& x : *list)
            for (double t : {x.dStart, x.dStop})
                if (AliasBefore(start, t) && AliasBefore(t, stop))
                    cuts.push_back(t);
    std::sort(cuts.begin(), cuts.end());
    CKQRegion out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        // Boundaries present in both lists give repeated cuts; stretches no longer than the
        // tolerance are skipped.
        if (!AliasBefore(cuts[i], cuts[i + 1]))
            continue;
        const double mid = (cuts[i] + cuts[i + 1]) / 2;
        const tagKQGRAPHDATAALIAS* x = CoveringAlias(a, mid);
        const tagKQGRAPHDATAALIAS* y = CoveringAlias(b, mid);
        // Two absences agree. If one list covers 0 to 10 and the other has the same content and
        // source time but ends at 6, the probe at 3 agrees and the one at 8 marks 6 to 10.
        const bool agree = (!x && !y) || (x && y && KQGraphDataAliasesIntersect(x, y, nullptr));
        if (!agree)
            out |= CKQSpan(cuts[i], cuts[i + 1]);
    }
    return out;
}

} // namespace

HRESULT CKQDataAliasArray::Diff(const CKQDataAliasArray& other, const CKQSpan& span, CKQSpan& out) const
{
    out = CKQSpan::Empty;
    // Two arrays on one block hold the same list, so nothing needs comparing.
    if (SharesBlockWith(other))
        return S_OK;
    const ULONG mine = FindAlias(span), theirs = other.FindAlias(span);
    if (mine == kNoAliasIndex && theirs == kNoAliasIndex)
        return S_OK;
    if (mine == kNoAliasIndex || theirs == kNoAliasIndex) {
        // Only one side says something here: from its first alias in the
        // span to the first of its aliases that ends after the span.
        const CKQDataAliasArray& one = mine == kNoAliasIndex ? other : *this;
        const ULONG first = mine == kNoAliasIndex ? theirs : mine;
        ULONG last = first;
        // The answer follows whole aliases and may reach past the span. With aliases 2 to 4, 5 to
        // 12 and 14 to 16 and a span of 3 to 10, it is 2 to 12.
        while (last + 1 < one.GetNumAliases() && !AliasBefore(span.GetStop(), one.GetAlias(last).dStop))
            ++last;
        out.SetSpan(one.GetAlias(first).dStart, one.GetAlias(last).dStop);
        return S_OK;
    }
    const CKQRegion differs =
        AliasDisagreements(m_block->m_aliases, other.m_block->m_aliases, span.GetStart(), span.GetStop());
    // The bounding span can include stretches between two differences where the lists agree; the
    // region form keeps those apart.
    if (differs.IsNotEmpty())
        out = differs.GetBoundingSpan();
    return S_OK;
}

HRESULT CKQDataAliasArray::Diff(const CKQDataAliasArray& other, const CKQSpan& span, CKQRegion& out) const
{
    out.Clear();
    CKQSpan where;
    Diff(other, span, where);
    if (where.IsEmpty())
        return S_OK;
    const ULONG mine = FindAlias(span), theirs = other.FindAlias(span);
    // Here the one-sided answer is limited to the span, while the span form reports whole aliases.
    if (mine == kNoAliasIndex || theirs == kNoAliasIndex) {
        (mine == kNoAliasIndex ? other : *this).GetAliasesRgn(span, out);
        return S_OK;
    }
    out = AliasDisagreements(m_block->m_aliases, other.m_block->m_aliases, where.GetStart(), where.GetStop());
    return S_OK;
}

// ---- frame rates -----------------------------------------------------------------

namespace {

// Converts one value in seconds from the `from` time line to the `to` one.
HRESULT ConvertAliasTime(bool toDest, int mode, const CKQTime& reference, const CKQTime& frameRateTime,
                         const CKQTime& other, double rate, double& value)
{
    // The copy supplies the format and rate of the source side. Its seconds are replaced, either
    // by the input value or by the converted result.
    CKQTime sourceSide = frameRateTime;
    CKQTime destSide(KQTF_USER_UNITS, 0.0, rate);
    HRESULT hr;
    if (toDest) {
        sourceSide.SetSeconds(value);
        hr = KQFRCnvSrcToDst2(mode, reference, other, sourceSide, destSide);
        value = destSide.GetSeconds();
    } else {
        destSide.SetSeconds(value);
        hr = KQFRCnvDstToSrc2(mode, reference, other, destSide, sourceSide);
        value = sourceSide.GetSeconds();
    }
    return hr;
}

HRESULT ConvertAliasTimes(std::vector<tagKQGRAPHDATAALIAS>& aliases, bool toDest, int mode, const CKQTime& reference,
                          const CKQTime& frameRateTime, double rate)
{
    // All or nothing: a refused rate leaves every alias as it was.
    std::vector<tagKQGRAPHDATAALIAS> converted = aliases;
    for (tagKQGRAPHDATAALIAS& a : converted) {
        const bool defined = HasSourceTime(a.dSource);
        // An undefined source time goes through the conversion as 0 and is set back to NaN
        // afterwards, so NaN never reaches CKQTime.
        double source = defined ? a.dSource : 0.0;
        HRESULT hr = ConvertAliasTime(toDest, mode, reference, frameRateTime, frameRateTime, rate, a.dStart);
        if (SUCCEEDED(hr))
            hr = ConvertAliasTime(toDest, mode, reference, frameRateTime, frameRateTime, rate, a.dStop);
        // Starts and stops are measured from frameRateTime, but the source time is measured from
        // zero.
        if (SUCCEEDED(hr))
            hr = ConvertAliasTime(toDest, mode, reference, frameRateTime, CKQTime(0.0), rate, source);
        if (FAILED(hr))
            return hr;
        a.dSource = defined ? source : std::numeric_limits<double>::quiet_NaN();
    }
    aliases = std::move(converted);
    return S_OK;
}

} // namespace

HRESULT CKQDataAliasArray::ConvertToDestFR(int mode, const CKQTime& reference, const CKQTime& frameRateTime,
                                           double rate, double shift)
{
    if (GetNumAliases() == 0)
        return S_OK;
    if (!CloneIfNeeded())
        return E_OUTOFMEMORY;
    const HRESULT hr = ConvertAliasTimes(m_block->m_aliases, true, mode, reference, frameRateTime, rate);
    m_block->ResetRegion();
    // The shift is in destination time, so it is added after the conversion, and just when that
    // succeeded. It moves starts and stops, not source times.
    if (SUCCEEDED(hr) && shift != 0.0)
        OffsetAliases(shift);
    return hr;
}

HRESULT CKQDataAliasArray::ConvertToSrcFR(int mode, const CKQTime& reference, const CKQTime& frameRateTime, double rate,
                                          double shift)
{
    if (GetNumAliases() == 0)
        return S_OK;
    if (!CloneIfNeeded())
        return E_OUTOFMEMORY;
    // The inverse order of ConvertToDestFR: the shift comes off before the conversion. This is
    // done on a copy, so a refused conversion leaves the unshifted aliases in place.
    std::vector<tagKQGRAPHDATAALIAS> shifted = m_block->m_aliases;
    for (tagKQGRAPHDATAALIAS& a : shifted) {
        a.dStart -= shift;
        a.dStop -= shift;
    }
    const HRESULT hr = ConvertAliasTimes(shifted, false, mode, reference, frameRateTime, rate);
    if (SUCCEEDED(hr))
        m_block->m_aliases = std::move(shifted);
    m_block->ResetRegion();
    return hr;
}
