/*
 * Keeps a list of aliases that map spans of time to source times in a content, joining neighbours
 * that run on from each other. The list lives in a reference-counted block; array objects share
 * blocks, and adding to a shared one clones it first. AddAlias places entries by start time, and a
 * cached region is built on demand and dropped on change. Save and Load store the list as one
 * versioned chunk and must agree on field order and record size.
 */
#include "corbel/data_alias.h"

#include <kestral/tolerant_number.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

bool AliasTimesEqual(double a, double b)
{
    return std::fabs(a - b) <= CKQDouble::Epsilon;
}

// A NaN or infinite source counts as undefined, and two undefined ones are equal; subtracting them
// would never give a match.
bool AliasSourcesEqual(double a, double b)
{
    const bool definedA = std::isfinite(a);
    const bool definedB = std::isfinite(b);
    if (definedA != definedB)
        return false;
    return !definedA || AliasTimesEqual(a, b);
}

bool SameContent(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

// Bytes of one alias in the persisted form.
ULONG PersistedAliasSize()
{
    return 3 * CKQStreamHelper::GetSizeOfDouble() + KQGetSizeOfGUID();
}

// The block every empty array shares; its own reference keeps it alive.
CKQInternalAliasArray* EmptyBlock()
{
    // The static pointer's own reference is never given up, so a handle on this block sees a count
    // of at least 2 and CloneIfNeeded copies before any write.
    static CKQInternalAliasArray* const block = new CKQInternalAliasArray;
    block->AddRef();
    return block;
}

} // namespace

bool KQAreDataAliasesContiguous(const tagKQGRAPHDATAALIAS* first, const tagKQGRAPHDATAALIAS* second)
{
    if (!first || !second || !SameContent(first->idContent, second->idContent))
        return false;
    if (!AliasTimesEqual(second->dStart, first->dStop))
        return false;
    const bool definedFirst = std::isfinite(first->dSource);
    const bool definedSecond = std::isfinite(second->dSource);
    if (!definedFirst && !definedSecond)
        return true;
    if (definedFirst != definedSecond)
        return false;
    // The second source must begin where the first ends: 0 to 4 from source 10 is continued by an
    // alias starting at 4 from source 14.
    return AliasTimesEqual(second->dSource, first->dSource + (first->dStop - first->dStart));
}

// Rounds to the nearest multiple of the tolerance, halves away from zero: 2.5 steps become 3 and
// -2.5 become -3. Only the fraction is divided, so the step count stays small even for large
// values.
double KQSnapDoubleToEpsilon(double value)
{
    const double eps = CKQDouble::Epsilon;
    double whole = 0.0;
    const double fraction = std::modf(value, &whole);
    const double steps = fraction / eps;
    double rounded = 0.0;
    if (steps > 0.0)
        rounded = std::floor(steps + 0.5);
    else if (steps < 0.0)
        rounded = std::ceil(steps - 0.5);
    const double snapped = whole + eps * rounded;
    // -0.0 and values within the tolerance of zero must give one identity.
    return std::fabs(snapped) <= eps ? 0.0 : snapped;
}

// Copies the aliases alone; the copy starts with its own reference count and an unbuilt region.
CKQInternalAliasArray::CKQInternalAliasArray(const CKQInternalAliasArray& other) : m_aliases(other.m_aliases)
{
}

ULONG CKQInternalAliasArray::Release()
{
    const ULONG left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

void CKQInternalAliasArray::GetSpan(CKQSpan* span) const
{
    if (!span)
        return;
    if (m_aliases.empty())
        *span = CKQSpan::Empty;
    else
        span->SetSpan(m_aliases.front().dStart, m_aliases.back().dStop);
}

// An empty region doubles as the mark for not built yet, so a change to the list must call
// ResetRegion or old spans would be returned.
const CKQRegion& CKQInternalAliasArray::GetRegion()
{
    if (m_region.IsEmpty() && !m_aliases.empty()) {
        for (const tagKQGRAPHDATAALIAS& alias : m_aliases)
            m_region |= CKQSpan(alias.dStart, alias.dStop);
        GetSpan(&m_span);
    }
    return m_region;
}

void CKQInternalAliasArray::ResetRegion()
{
    m_region.Clear();
    m_span = CKQSpan::Empty;
}

// Joins on either side where it can. Adding 2 to 4 between 0 to 2 and 4 to 6, with sources that
// follow on, leaves one alias 0 to 6. False means the insertion ran out of memory.
bool CKQInternalAliasArray::AddAlias(const tagKQGRAPHDATAALIAS& alias)
{
    size_t at = 0;
    while (at < m_aliases.size() && m_aliases[at].dStart < alias.dStart)
        ++at;
    ResetRegion();
    tagKQGRAPHDATAALIAS* previous = at > 0 ? &m_aliases[at - 1] : nullptr;
    tagKQGRAPHDATAALIAS* next = at < m_aliases.size() ? &m_aliases[at] : nullptr;
    if (previous && KQAreDataAliasesContiguous(previous, &alias)) {
        previous->dStop = alias.dStop;
        // The extended alias may now reach its right neighbour.
        if (next && KQAreDataAliasesContiguous(previous, next)) {
            // The neighbour's stop must be taken over before the erase, which ends the life of
            // what next points to.
            previous->dStop = next->dStop;
            m_aliases.erase(m_aliases.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return true;
    }
    if (next && KQAreDataAliasesContiguous(&alias, next)) {
        next->dStart = alias.dStart;
        // The source moves back with the start, because dSource belongs to dStart.
        next->dSource = alias.dSource;
        return true;
    }
    try {
        m_aliases.insert(m_aliases.begin() + static_cast<std::ptrdiff_t>(at), alias);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CKQInternalAliasArray::RemoveAllAliases()
{
    m_aliases.clear();
    ResetRegion();
}

HRESULT CKQInternalAliasArray::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    HRESULT hr = helper.ChunkWriteOpen(KQDATAALIAS_CHUNK_ID, KQDATAALIAS_CHUNK_VERSION);
    if (FAILED(hr))
        return hr;
    helper.PutUInt32(GetNumAliases());
    for (const tagKQGRAPHDATAALIAS& alias : m_aliases) {
        if (FAILED(helper.GetStatus()))
            break;
        helper.PutDouble(alias.dStart);
        helper.PutDouble(alias.dStop);
        helper.PutDouble(alias.dSource);
        KQSaveGUID(helper, alias.idContent);
    }
    hr = helper.ChunkWriteClose();
    ResetRegion();
    return hr;
}

HRESULT CKQInternalAliasArray::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQDATAALIAS_CHUNK_ID, &version);
    if (FAILED(hr))
        return hr;
    if (version != KQDATAALIAS_CHUNK_VERSION) {
        helper.ChunkReadClose();
        return E_INVALIDARG;
    }
    ULONG count = 0;
    // The check below multiplies in 64 bits, since a huge count could wrap a ULONG product and
    // pass.
    hr = helper.GetUInt32(&count);
    // The count must fit in what the chunk holds before anything is allocated.
    if (SUCCEEDED(hr) && static_cast<ULONGLONG>(count) * PersistedAliasSize() > helper.BytesLeft())
        hr = E_INVALIDARG;
    // Reading goes into a local list that is swapped in at the end, so a failed load leaves the
    // current aliases unchanged.
    std::vector<tagKQGRAPHDATAALIAS> loaded;
    if (SUCCEEDED(hr)) {
        try {
            loaded.resize(count);
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        }
    }
    for (ULONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        tagKQGRAPHDATAALIAS& alias = loaded[i];
        if (FAILED(hr = helper.GetDouble(&alias.dStart)) || FAILED(hr = helper.GetDouble(&alias.dStop)) ||
            FAILED(hr = helper.GetDouble(&alias.dSource)))
            break;
        hr = KQLoadGUID(helper, alias.idContent);
    }
    // The chunk is closed even after a read error, and the earlier error is the one returned.
    const HRESULT closed = helper.ChunkReadClose();
    if (SUCCEEDED(hr) && FAILED(closed))
        hr = closed;
    if (FAILED(hr))
        return hr;
    m_aliases.swap(loaded);
    ResetRegion();
    return S_OK;
}

HRESULT CKQInternalAliasArray::GetSizeMax(ULARGE_INTEGER* size) const
{
    if (!size)
        return E_POINTER;
    size->QuadPart = 16 + static_cast<ULONGLONG>(GetNumAliases()) * PersistedAliasSize();
    return S_OK;
}

HRESULT CKQInternalAliasArray::Skip(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    return helper.SkipChunk();
}

// Compares entry by entry, so one alias 0 to 4 does not equal the pair 0 to 2 and 2 to 4, though
// both cover the same time.
bool CKQInternalAliasArray::IsEqual(const CKQInternalAliasArray& other) const
{
    if (m_aliases.size() != other.m_aliases.size())
        return false;
    for (size_t i = 0; i < m_aliases.size(); ++i) {
        const tagKQGRAPHDATAALIAS& a = m_aliases[i];
        const tagKQGRAPHDATAALIAS& b = other.m_aliases[i];
        if (!SameContent(a.idContent, b.idContent) || !AliasTimesEqual(a.dStart, b.dStart) ||
            !AliasTimesEqual(a.dStop, b.dStop) || !AliasSourcesEqual(a.dSource, b.dSource))
            return false;
    }
    return true;
}

CKQDataAliasArray::CKQDataAliasArray() : m_block(EmptyBlock())
{
}

CKQDataAliasArray::CKQDataAliasArray(const CKQDataAliasArray& other) : m_block(other.m_block)
{
    m_block->AddRef();
}

CKQDataAliasArray& CKQDataAliasArray::operator=(const CKQDataAliasArray& other)
{
    // AddRef comes first so that assigning an array to itself cannot free the block.
    other.m_block->AddRef();
    m_block->Release();
    m_block = other.m_block;
    return *this;
}

CKQDataAliasArray::~CKQDataAliasArray()
{
    m_block->Release();
}

bool CKQDataAliasArray::CloneIfNeeded()
{
    // AddRef returns the new count, so 2 means this handle held the only reference before the
    // probe.
    if (m_block->AddRef() == 2) {
        m_block->Release();
        return true;
    }
    m_block->Release();
    auto* copy = new (std::nothrow) CKQInternalAliasArray(*m_block);
    if (!copy)
        return false;
    // The old block is let go only once the copy exists, so a failed allocation leaves the handle
    // on it.
    m_block->Release();
    m_block = copy;
    return true;
}

HRESULT CKQDataAliasArray::AddAlias(const tagKQGRAPHDATAALIAS& alias)
{
    if (!CloneIfNeeded() || !m_block->AddAlias(alias))
        return E_OUTOFMEMORY;
    return S_OK;
}

// Moves this handle to the shared empty block and does not clear the list, as other handles may
// still use it.
void CKQDataAliasArray::RemoveAllAliases()
{
    if (m_block->GetNumAliases() == 0)
        return;
    m_block->Release();
    m_block = EmptyBlock();
}
