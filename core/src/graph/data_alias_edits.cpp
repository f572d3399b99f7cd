// Searches and edits of data-alias arrays over spans of time. Times compare
// with the 1e-9 tolerance: a < b means a < b - eps.
#include "corbel/data_alias.h"

#include <kestral/tolerant_number.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr double kEps = CKQDouble::Epsilon;
constexpr ULONG kNotFound = 0xFFFFFFFFu;

bool Before(double a, double b)
{
    return a < b - kEps;
}

bool Defined(double v)
{
    return std::isfinite(v);
}

// The part of an alias that starts at `from`, its defined source time moved along.
tagKQGRAPHDATAALIAS StartingAt(tagKQGRAPHDATAALIAS alias, double from)
{
    if (Defined(alias.dSource))
        alias.dSource += from - alias.dStart;
    alias.dStart = from;
    return alias;
}

// The aliases overlapping a span, cut to it.
std::vector<tagKQGRAPHDATAALIAS> Clip(const std::vector<tagKQGRAPHDATAALIAS>& aliases, double start, double stop)
{
    std::vector<tagKQGRAPHDATAALIAS> out;
    for (const tagKQGRAPHDATAALIAS& a : aliases) {
        if (!Before(start, a.dStop) || !Before(a.dStart, stop))
            continue;
        tagKQGRAPHDATAALIAS cut = a.dStart < start ? StartingAt(a, start) : a;
        cut.dStop = std::min(cut.dStop, stop);
        out.push_back(cut);
    }
    return out;
}

// The aliases with the span cut out of them.
std::vector<tagKQGRAPHDATAALIAS> Cleared(const std::vector<tagKQGRAPHDATAALIAS>& aliases, double start, double stop)
{
    std::vector<tagKQGRAPHDATAALIAS> out;
    for (const tagKQGRAPHDATAALIAS& a : aliases) {
        if (!Before(start, a.dStop) || !Before(a.dStart, stop)) {
            out.push_back(a);
            continue;
        }
        if (Before(a.dStart, start)) {
            tagKQGRAPHDATAALIAS head = a;
            head.dStop = start;
            out.push_back(head);
        }
        if (Before(stop, a.dStop))
            out.push_back(StartingAt(a, stop));
    }
    return out;
}

std::vector<tagKQGRAPHDATAALIAS> ListOf(const CKQDataAliasArray& array)
{
    std::vector<tagKQGRAPHDATAALIAS> out;
    out.reserve(array.GetNumAliases());
    for (ULONG i = 0; i < array.GetNumAliases(); ++i)
        out.push_back(array.GetAlias(i));
    return out;
}

// Whole units, halves away from zero.
double Nearest(double x)
{
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

} // namespace

void CKQDataAliasArray::SetAliases(std::vector<tagKQGRAPHDATAALIAS> aliases)
{
    std::stable_sort(aliases.begin(), aliases.end(), [](const tagKQGRAPHDATAALIAS& a, const tagKQGRAPHDATAALIAS& b) {
        return Before(a.dStart, b.dStart);
    });
    std::vector<tagKQGRAPHDATAALIAS> merged;
    merged.reserve(aliases.size());
    for (const tagKQGRAPHDATAALIAS& a : aliases) {
        if (!merged.empty() && KQAreDataAliasesContiguous(&merged.back(), &a))
            merged.back().dStop = a.dStop;
        else
            merged.push_back(a);
    }
    if (!Own())
        return;
    m_block->m_aliases = std::move(merged);
    m_block->ResetRegion();
}

ULONG CKQDataAliasArray::FindIndexFromTime(double time) const
{
    const std::vector<tagKQGRAPHDATAALIAS>& v = m_block->m_aliases;
    // The last alias that starts at or before the time.
    size_t low = 0, high = v.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (Before(time, v[mid].dStart))
            high = mid;
        else
            low = mid + 1;
    }
    if (low == 0)
        return 0;
    const size_t at = low - 1;
    return static_cast<ULONG>(Before(time, v[at].dStop) ? at : at + 1);
}

ULONG CKQDataAliasArray::FindAlias(double time) const
{
    const ULONG at = FindIndexFromTime(time);
    if (at >= GetNumAliases())
        return kNotFound;
    const tagKQGRAPHDATAALIAS& a = GetAlias(at);
    return !Before(time, a.dStart) && Before(time, a.dStop) ? at : kNotFound;
}

ULONG CKQDataAliasArray::FindAlias(const CKQSpan& span) const
{
    if (span.IsEmpty())
        return kNotFound;
    for (ULONG i = 0; i < GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& a = GetAlias(i);
        if (Before(span.GetStart(), a.dStop))
            return Before(a.dStart, span.GetStop()) ? i : kNotFound;
    }
    return kNotFound;
}

ULONG CKQDataAliasArray::FindAlias(const tagKQGRAPHDATAALIAS* alias) const
{
    if (!alias)
        return kNotFound;
    for (ULONG i = 0; i < GetNumAliases(); ++i)
        if (std::memcmp(&GetAlias(i).idContent, &alias->idContent, sizeof(GUID)) == 0)
            return i;
    return kNotFound;
}

CKQSpan CKQDataAliasArray::GetAliasesSpan() const
{
    CKQSpan span;
    GetSpan(&span);
    return span;
}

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

HRESULT CKQDataAliasArray::GetAliases(const CKQSpan& span, CKQDataAliasArray& out) const
{
    for (const tagKQGRAPHDATAALIAS& a : Clip(m_block->m_aliases, span.GetStart(), span.GetStop())) {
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
    if (!Before(whole.GetStart(), span.GetStart()) && !Before(span.GetStop(), whole.GetStop())) {
        RemoveAllAliases();
        return;
    }
    SetAliases(Cleared(m_block->m_aliases, span.GetStart(), span.GetStop()));
}

void CKQDataAliasArray::ReplaceAliases(const CKQSpan& span, const CKQDataAliasArray& other)
{
    if (span.IsEmpty() || this == &other)
        return;
    if (other.GetNumAliases() == 0) {
        ClearAliases(span);
        return;
    }
    const CKQSpan whole = GetAliasesSpan();
    if (GetNumAliases() == 0 ||
        (!Before(whole.GetStart(), span.GetStart()) && !Before(span.GetStop(), whole.GetStop()))) {
        *this = other; // the other's aliases outside the span come along
        return;
    }
    std::vector<tagKQGRAPHDATAALIAS> result = Cleared(m_block->m_aliases, span.GetStart(), span.GetStop());
    const std::vector<tagKQGRAPHDATAALIAS> inside = Clip(other.m_block->m_aliases, span.GetStart(), span.GetStop());
    result.insert(result.end(), inside.begin(), inside.end());
    SetAliases(std::move(result));
}

void CKQDataAliasArray::ReplaceAliases(const CKQSpan& span, const tagKQGRAPHDATAALIAS* alias)
{
    CKQDataAliasArray one;
    if (alias)
        one.AddAlias(*alias);
    ReplaceAliases(span, one);
}

HRESULT CKQDataAliasArray::FillWithAlias(const CKQSpan& span, const tagKQGRAPHDATAALIAS* alias)
{
    if (!alias)
        return E_POINTER;
    if (span.IsEmpty())
        return S_OK;
    const double start = span.GetStart(), stop = span.GetStop();
    std::vector<std::pair<double, double>> gaps;
    double at = start;
    for (const tagKQGRAPHDATAALIAS& a : Clip(m_block->m_aliases, start, stop)) {
        if (Before(at, a.dStart))
            gaps.emplace_back(at, a.dStart);
        at = std::max(at, a.dStop);
    }
    if (Before(at, stop))
        gaps.emplace_back(at, stop);
    for (const auto& [from, to] : gaps) {
        tagKQGRAPHDATAALIAS piece = *alias;
        piece.dStart = from;
        piece.dStop = to;
        if (Defined(piece.dSource))
            piece.dSource += from - start;
        AddAlias(piece);
    }
    return S_OK;
}

HRESULT CKQDataAliasArray::FillWithNewAlias(const CKQSpan& span, ULONG type)
{
    if (span.IsEmpty())
        return S_OK;
    tagKQGRAPHDATAALIAS alias{0, 0, type == 1 ? 0.0 : std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
    KQGraphDataAliasGenerateGUID(alias.idContent);
    return FillWithAlias(span, &alias);
}

HRESULT CKQDataAliasArray::FillWithEmptyAlias(const CKQSpan& span)
{
    const tagKQGRAPHDATAALIAS empty{0, 0, std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
    return FillWithAlias(span, &empty);
}

void CKQDataAliasArray::OffsetAliases(double shift)
{
    TransformAliasSpans(1.0, shift);
}

void CKQDataAliasArray::TransformAliasSpans(double scale, double shift)
{
    if (GetNumAliases() == 0 || (scale == 1.0 && shift == 0.0) || !Own())
        return;
    for (tagKQGRAPHDATAALIAS& a : m_block->m_aliases) {
        a.dStart = a.dStart * scale + shift;
        a.dStop = a.dStop * scale + shift;
    }
    m_block->ResetRegion();
}

void CKQDataAliasArray::SnapToBoundaries(double u)
{
    if (u == 0.0 || GetNumAliases() == 0 || !Own())
        return;
    std::vector<tagKQGRAPHDATAALIAS>& v = m_block->m_aliases;
    const size_t last = v.size() - 1;
    for (size_t i = 0; i < v.size(); ++i) {
        tagKQGRAPHDATAALIAS& a = v[i];
        const double oldStart = a.dStart;
        a.dStart = (i == 0 ? std::floor(a.dStart * u + kEps) : Nearest(a.dStart * u)) / u;
        a.dStop = (i == last ? std::ceil(a.dStop * u - kEps) : Nearest(a.dStop * u)) / u;
        if (Defined(a.dSource))
            a.dSource += a.dStart - oldStart;
    }
    m_block->ResetRegion();
}

// ---- single aliases -------------------------------------------------------------

void CKQGraphDataAlias::Reset()
{
    m_alias = {0.0, 0.0, std::numeric_limits<double>::quiet_NaN(), GUID_NULL};
}

void CKQGraphDataAlias::Normalize()
{
    const double length = m_alias.dStop - m_alias.dStart;
    if (Defined(m_alias.dSource)) {
        m_alias.dStart = m_alias.dSource;
        m_alias.dSource = 0.0;
    } else {
        m_alias.dStart = 0.0;
    }
    m_alias.dStop = m_alias.dStart + length;
}

bool CKQGraphDataAlias::operator==(const tagKQGRAPHDATAALIAS& other) const
{
    const auto close = [](double a, double b) { return std::fabs(a - b) <= kEps; };
    if (m_alias.idContent != other.idContent || !close(m_alias.dStart, other.dStart) ||
        !close(m_alias.dStop, other.dStop))
        return false;
    const bool defined = Defined(m_alias.dSource);
    if (defined != Defined(other.dSource))
        return false;
    return !defined || close(m_alias.dSource, other.dSource);
}

void KQGraphDataAliasGenerateGUID(GUID& out)
{
    if (FAILED(CoCreateGuid(&out)))
        out = GUID_NULL;
}

bool KQGraphDataAliasesIntersect(const tagKQGRAPHDATAALIAS* first, const tagKQGRAPHDATAALIAS* second,
                                 tagKQGRAPHDATAALIAS* out)
{
    if (!first || !second || first->idContent != second->idContent)
        return false;
    const bool defined = Defined(first->dSource);
    if (defined != Defined(second->dSource))
        return false;
    const double start = std::max(first->dStart, second->dStart);
    const double stop = std::min(first->dStop, second->dStop);
    if (!Before(start, stop))
        return false;
    const double sourceFirst = start - first->dStart + first->dSource;
    if (defined && std::fabs(sourceFirst - (start - second->dStart + second->dSource)) > kEps)
        return false;
    if (out)
        *out = {start, stop, defined ? sourceFirst : first->dSource, first->idContent};
    return true;
}

BOOL KQGraphDataAliasesAreConstant(const CKQDataAliasArray& aliases)
{
    for (ULONG i = 0; i < aliases.GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& a = aliases.GetAlias(i);
        if (Defined(a.dSource) || a.idContent != aliases.GetAlias(0).idContent)
            return FALSE;
    }
    return TRUE;
}
