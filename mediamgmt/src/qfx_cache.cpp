// Choosing among a channel's qualities for a request.
#include <vusk/qfx_cache.h>

#include <corbel/coord_converter.h>
#include <kestral/time_value.h>

namespace {

// Chooses which of a channel's qualities serves a request at a given time and works out how long
// that choice holds. MatchRequestToData takes the lock, lets FindQfCacheAndDataLocation choose,
// and then steps through the transitions from GetNextDataTransition, choosing again at each until
// the quality changes. Those two helpers read m_qualities without locking, so their caller must
// hold m_lock. Only the source finally chosen is loaded.
constexpr double kWalkEpsilon = CKQTime::Epsilon;

bool CountsAsMatch(HRESULT hr)
{
    // Other success codes, such as KQ_S_QF_NODATA, are not matches, so SUCCEEDED would be too weak
    // a test here.
    return hr == S_OK || hr == KQ_S_QF_CLOSEMATCH || hr == KQ_S_QF_CONVERT4 || hr == KQ_S_QF_CONVERT2;
}

} // namespace

void CQfxDataSourceCache::AddQuality(std::unique_ptr<CQfDataSourceCache> quality)
{
    std::lock_guard guard(m_lock);
    // The cache takes ownership. Position in the list matters: the first exact match with usable
    // data wins.
    m_qualities.push_back(std::move(quality));
}

HRESULT CQfxDataSourceCache::FindQfCacheAndDataLocation(tagKQGRAPHPARAM* request, int& index,
                                                        CQfDataSourceCache*& quality, CDataSourceInfo*& info,
                                                        double& position, double& remaining, double t)
{
    const bool checkLut = request && (request->dwFlags & 0x2000);
    // Set first, so that a null quality and index -1 tell the caller that nothing was chosen.
    quality = nullptr;
    index = -1;
    if (m_qualities.empty()) {
        remaining = QF_NO_QUALITY_VALIDITY;
        return KQ_S_QF_NODATA;
    }
    // Loose requests (of the loose type, or image requests of quality 0.5) take media marked unavailable.
    const bool draft = request && request->cbSize >= sizeof(tagKQGRAPHIMAGEPARAM) &&
                       static_cast<const tagKQGRAPHIMAGEPARAM*>(request)->fCompressionRatio == 0.5f;
    // The size is checked before the request is read as an image request, since a smaller
    // structure has no compression ratio to read. A null request is never loose.
    const bool loose = request && (request->idRequest == QF_REQUEST_LOOSE || draft);
    const int count = GetQualityCount();
    // Exact matches first.
    for (int i = 0; i < count; ++i) {
        CQfDataSourceCache& q = *m_qualities[static_cast<std::size_t>(i)];
        const HRESULT r = q.IsExactQualityMatch(request);
        if (FAILED(r))
            return r;
        if (!CountsAsMatch(r))
            continue;
        const HRESULT rc = q.FindDataLocation(info, position, remaining, t, 0, checkLut);
        if (FAILED(rc))
            return rc;
        // An exact match whose data is absent or unavailable is passed over here, but the second
        // pass can still pick it up.
        if (rc == S_OK || (rc == KQ_S_QF_NOTRANSLATOR && loose)) {
            quality = &q;
            index = i;
            return r;
        }
    }
    // Then the closest usable one.
    int best = -1;
    // bestRc holds the state of the best candidate's data and m how well its quality matches; the
    // two are compared separately below.
    HRESULT bestRc = S_OK, m = S_OK;
    for (int i = 0; i < count && best < 0; ++i) {
        CQfDataSourceCache& q = *m_qualities[static_cast<std::size_t>(i)];
        const HRESULT rc = q.FindDataLocation(info, position, remaining, t, 0, checkLut);
        if (FAILED(rc))
            return rc;
        // Absent or untranslated data still qualifies for now, so that a request gets some answer
        // when no quality has ready data.
        if (rc != S_OK && rc != KQ_S_QF_DATAABSENT && rc != KQ_S_QF_NOTRANSLATOR)
            continue;
        const HRESULT close = q.IsCloseEnoughQualityMatch(request);
        if (FAILED(close))
            return close;
        if (CountsAsMatch(close)) {
            best = i;
            bestRc = rc;
            m = close;
        }
    }
    // info may still point at a source of a quality that was turned down; the null quality is what
    // marks the failure.
    if (best < 0)
        return KQ_S_QF_NODATA;
    for (int k = best + 1; k < count; ++k) {
        CQfDataSourceCache& q = *m_qualities[static_cast<std::size_t>(k)];
        const HRESULT close = q.IsCloseEnoughQualityMatch(request);
        if (FAILED(close))
            return close;
        if (!CountsAsMatch(close))
            continue;
        // Scratch results keep a losing candidate from overwriting the location of the best one so
        // far.
        CDataSourceInfo* scratchInfo = nullptr;
        double scratchPosition = 0, scratchRemaining = 0;
        const HRESULT rc = q.FindDataLocation(scratchInfo, scratchPosition, scratchRemaining, t, 0, checkLut);
        if (FAILED(rc))
            return rc;
        bool take = false;
        // Ready data beats absent or untranslated data, however close the other quality is. Only
        // candidates in the same state are compared by closeness.
        if (rc == S_OK && (bestRc == KQ_S_QF_NOTRANSLATOR || bestRc == KQ_S_QF_DATAABSENT)) {
            take = true;
            m = close;
        } else if (rc == bestRc && rc != KQ_S_QF_NODATA) {
            const HRESULT r = m_qualities[static_cast<std::size_t>(best)]->IsCloserQualityMatch(q, request);
            if (FAILED(r))
                return r;
            if (CountsAsMatch(r)) {
                take = true;
                m = r;
            }
        }
        if (take) {
            best = k;
            bestRc = rc;
            info = scratchInfo;
            position = scratchPosition;
            remaining = scratchRemaining;
        }
    }
    quality = m_qualities[static_cast<std::size_t>(best)].get();
    index = best;
    // A choice without a translator is reported as a close match, even if its quality fitted
    // exactly.
    return bestRc == KQ_S_QF_NOTRANSLATOR ? KQ_S_QF_CLOSEMATCH : m;
}

HRESULT CQfxDataSourceCache::GetNextDataTransition(double t, double& next, bool& last)
{
    // Starting from this limit lets the loop keep the smallest transition: with qualities changing
    // at 5, 3 and 8 the answer is 3. last comes from the quality that supplied it.
    next = QF_NO_QUALITY_VALIDITY;
    last = true;
    if (t + kWalkEpsilon < 0)
        return E_INVALIDARG;
    if (m_qualities.empty())
        return KQ_S_QF_NODATA;
    HRESULT hr = S_OK;
    for (auto& quality : m_qualities) {
        double n = 0;
        bool l = false;
        hr = quality->GetNextDataTransition(t, n, l);
        if (FAILED(hr))
            return hr;
        if (n + kWalkEpsilon < next) {
            next = n;
            last = l;
        }
    }
    return hr;
}

HRESULT CQfxDataSourceCache::MatchRequestToData(tagKQGRAPHPARAM* request, double t, QFDATASOURCEINFO* out,
                                                double& position, double& validFor, GUID* qualityId)
{
    if (out)
        *out = {};
    // Held to the end, so the chosen quality and info pointers stay valid through the walk and the
    // loading.
    std::lock_guard guard(m_lock);
    int index = -1;
    CQfDataSourceCache* quality = nullptr;
    CDataSourceInfo* info = nullptr;
    double remaining = 0;
    position = 0;
    HRESULT result = FindQfCacheAndDataLocation(request, index, quality, info, position, remaining, t);
    if (FAILED(result))
        return result;
    if (qualityId) {
        *qualityId = GUID_NULL;
        if (quality)
            quality->GetQFID(*qualityId);
    }
    // Data with the still length doesn't run out, so no walk is needed.
    if (result != KQ_S_QF_NODATA && remaining == QF_STILL_LENGTH) {
        validFor = remaining;
    } else {
        // The choice can't outlast its source, so the walk is capped there; without data, only a
        // change of quality or the last transition ends it.
        const double end = result == KQ_S_QF_NODATA ? QF_NO_QUALITY_VALIDITY : t + remaining;
        double c = t;
        for (;;) {
            double next = 0;
            bool last = false;
            const HRESULT hr = GetNextDataTransition(c, next, last);
            if (FAILED(hr))
                return hr;
            // Transitions always lie ahead; one that does not is the end of the walk.
            if (next <= c + kWalkEpsilon) {
                c = next > c ? next : c;
                break;
            }
            c = next;
            // Capping at end keeps a later transition of another quality from stretching the
            // validity beyond the chosen source.
            if (c >= end - kWalkEpsilon) {
                c = end;
                break;
            }
            if (last)
                break;
            int at = -1;
            CQfDataSourceCache* q = nullptr;
            CDataSourceInfo* i = nullptr;
            double p = 0, r = 0;
            // The choice is made afresh at each transition, and only its index counts. For t = 2
            // with the source ending at 10, the same index at 5 carries on, and another index at 7
            // gives a validFor of 5.
            const HRESULT found = FindQfCacheAndDataLocation(request, at, q, i, p, r, c);
            if (FAILED(found))
                return found;
            if (at != index)
                break;
        }
        validFor = c - t;
    }
    // No source was located at all, so the length found by the walk is replaced by the fixed
    // no-data validity.
    if (!info) {
        validFor = QF_NO_DATA_VALIDITY;
        return KQ_S_QF_NODATA;
    }
    if (quality) {
        // Loading waits until the walk has succeeded. A success code other than S_OK means the
        // data can't be used now; out then stays zeroed while validFor keeps the walked length.
        const HRESULT loaded = quality->OnInitDsInfo(info);
        if (FAILED(loaded))
            return loaded;
        if (loaded != S_OK)
            return KQ_S_QF_NODATA;
        if (out) {
            const HRESULT copied = info->Get(out);
            if (FAILED(copied))
                return copied;
        }
    }
    return result;
}
