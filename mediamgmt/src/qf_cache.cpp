// One quality's data sources of a channel and the time lookups over them.
#include <vusk/channel_flattener.h>
#include <vusk/channels.h>
#include <vusk/qf_cache.h>
#include <vusk/quality.h>
#include <vusk/source_models.h>

#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>
#include <kestral/time_value.h>
#include <ovt/enumerators.h>
#include <ovt/media_source.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <platform/text.h>
#include <string>

namespace {

// Holds one quality's data sources of a channel as a list sorted by start time and answers which
// source, and which position in its media, serves a given time. Either Init fills the list, from
// table sources or from a media source's enumerator, and InsertDataSource and UpdateDataSource
// change it afterwards. The lookups go through FindDataSourceThatCoversTime, a binary search that
// starts from the previous answer, so any change to the list has to keep it in order. Times are
// seconds in doubles, which is why comparisons allow for this epsilon.
constexpr double kEpsilon = CKQTime::Epsilon;

double StartOf(const CDataSourceInfo& d)
{
    // A source covers the half-open span from channelStart + offset to that plus length: with
    // channelStart 10, offset 0.5 and length 4 it runs from 10.5 up to, but not including, 14.5.
    return d.Record().channelStart + d.Record().offset;
}

double EndOf(const CDataSourceInfo& d)
{
    return StartOf(d) + d.Record().length;
}

// A time laid on the rate's grid of whole units.
double OnGrid(double seconds, double rate)
{
    // At rate 25 a time of 1.03 s is 25.75 units, rounds to 26 and comes back as 1.04 s. A rate of
    // 0 has no grid, and the test also avoids dividing by it.
    return rate != 0 ? std::round(seconds * rate) / rate : seconds;
}

uint64_t FileTimeOf(const CDataSourceInfo& d)
{
    // A source without files gets time 0, so InsertDataSource never treats it as newer than
    // another.
    if (d.Files().empty())
        return 0;
    const FILETIME t = d.Files()[0].Record().fileTime;
    // The two halves are joined so that file times compare as one number; comparing the low halves
    // alone would misorder times with different high halves.
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

const wchar_t* FirstPath(const CDataSourceInfo& d)
{
    if (d.Files().empty())
        return nullptr;
    const QFDATASOURCEFILEINFO& f = d.Files()[0].Record();
    // The payload is read as text only for these two storage types. Every other type yields null,
    // which SameTextNoCase counts as no match.
    if (f.storageType != OVT_DATASTG_FILE && f.storageType != OVT_DATASTG_HARDWAREFILE)
        return nullptr;
    return static_cast<const wchar_t*>(f.payload);
}

bool SameTextNoCase(const wchar_t* a, const wchar_t* b)
{
    // Two null paths do not match each other, so a missing path can't make two sources look alike.
    return a && b && platform::CompareNoCase(a, b) == 0;
}

// Equal ignoring case, or one a ";"-separated list holding the other.
bool PathsMatch(const wchar_t* a, const wchar_t* b)
{
    if (!a || !b)
        return false;
    if (SameTextNoCase(a, b))
        return true;
    const std::wstring x(a), y(b);
    // The list test is a substring search that respects case: "x.mov;y.mov" matches "y.mov". Both
    // directions are tried because either side may be the list.
    if (x.find(L';') != std::wstring::npos && x.find(y) != std::wstring::npos)
        return true;
    return y.find(L';') != std::wstring::npos && y.find(x) != std::wstring::npos;
}

// The part of `d` from `from` on.
void KeepAfter(CDataSourceInfo& d, double from)
{
    QFDATASOURCEINFO& r = d.Record();
    // The end must be read before the fields below change, since EndOf is computed from them;
    // likewise mediaStart moves before channelStart does. With offset 0, a source at 10 of length
    // 5 and mediaStart 100, cut at 12, becomes start 12, length 3, mediaStart 102.
    const double end = EndOf(d);
    r.mediaStart += from - StartOf(d);
    r.channelStart = from;
    r.length = end - from;
}

} // namespace

CQfDataSourceCache::CQfDataSourceCache()
{
    // The result is not checked because a missing manager is allowed for: CurrentLut answers
    // GUID_NULL when the pointer is null.
    KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, reinterpret_cast<void**>(&m_lutManager));
}

CQfDataSourceCache::CQfDataSourceCache(const CQfDataSourceCache& other)
{
    *this = other;
}

CQfDataSourceCache& CQfDataSourceCache::operator=(const CQfDataSourceCache& other)
{
    if (this == &other)
        return *this;
    // The new references are taken before the old ones are dropped. If both caches share an
    // object, releasing first could destroy it while it is still needed.
    if (other.m_quality)
        other.m_quality->AddRef();
    if (m_quality)
        m_quality->Release();
    if (other.m_lutManager)
        other.m_lutManager->AddRef();
    if (m_lutManager)
        m_lutManager->Release();
    m_initialized = other.m_initialized;
    m_quality = other.m_quality;
    m_qid = other.m_qid;
    m_preference = other.m_preference;
    m_lutManager = other.m_lutManager;
    m_lastHit = other.m_lastHit;
    m_sources = other.m_sources;
    return *this;
}

CQfDataSourceCache::~CQfDataSourceCache()
{
    if (m_quality)
        m_quality->Release();
    if (m_lutManager)
        m_lutManager->Release();
}

HRESULT CQfDataSourceCache::Init(IVUSKTableInspector* inspector, const tagVUSKChannel& channel, const GUID& qid,
                                 const tagVUSKDataSourceArray& sources, double start, double length, const wchar_t*,
                                 IUnknown*)
{
    if (!inspector)
        return E_INVALIDARG;
    // Set before the work is done; every failure below goes through Clear, which resets it once
    // the entries are cleared.
    m_initialized = TRUE;
    m_qid = qid;
    tagVUSKQualityDescriptor quality{};
    GUID asked = qid;
    HRESULT hr = inspector->GetQualityDescriptor(channel.type, &asked, &quality);
    if (SUCCEEDED(hr)) {
        CVUSKChannelFlattener flattener(channel, qid, sources, false);
        // Channels that aren't static get their holes between start and start + length filled,
        // with both bounds converted to units of the quality's sample rate. This must come before
        // GetSize is read, as filling can change the number of entries.
        if (!flattener.IsStaticChannel()) {
            const double rate = VUSKGetQualitySampleRate(quality);
            const auto counts = [rate](double seconds) {
                return static_cast<int64_t>(CKQTime(seconds).GetTime(KQTF_USER_UNITS, rate));
            };
            flattener.FillHolesBetween(counts(start), counts(start + length));
        }
        m_sources.assign(static_cast<std::size_t>(flattener.GetSize()), CDataSourceInfo());
        for (int i = 0; i < flattener.GetSize() && SUCCEEDED(hr); ++i) {
            const tagVUSKDataSource& source = flattener.GetAt(i);
            CDataSourceInfo& info = m_sources[static_cast<std::size_t>(i)];
            hr = info.Init(source, quality);
            if (SUCCEEDED(hr))
                hr = OnPrepareDsInfo(&info);
            // Without this bit the first file is marked unavailable, which FindDataLocation
            // reports as KQ_S_QF_NOTRANSLATOR, unless an earlier check there answers first. Loose
            // requests can still take such media.
            if (SUCCEEDED(hr) && !(source.planes & 0x800000))
                info.Files()[0].Record().available = FALSE;
        }
    }
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    return S_OK;
}

HRESULT CQfDataSourceCache::Init(QF_PREF preference, const GUID& qid, IDispatch* quality, IOvtTCMediaSource* source,
                                 const OVT_CHANNEL* channel, double start, double length, IUnknown*)
{
    if (!source || !channel)
        return E_INVALIDARG;
    m_initialized = TRUE;
    // The new quality is referenced before the old one is released, so passing the quality already
    // held is fine. Null is accepted and leaves the cache without one.
    if (quality)
        quality->AddRef();
    if (m_quality)
        m_quality->Release();
    m_quality = quality;
    m_preference = preference;
    m_qid = qid;
    platform::ComPtr<IOvtEnumTCDataSources> found;
    HRESULT hr = source->EnumDataSources(channel, start, length, qid, found.put());
    // A success code without an enumerator becomes a failure here, so the code below can use the
    // pointer without testing it again.
    if (SUCCEEDED(hr) && !found)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        found->Reset();
        std::size_t count = 0;
        // The enumerator is walked once just to count, then reset so that the second pass starts
        // from the first record again.
        while (found->Skip(1) == S_OK)
            ++count;
        found->Reset();
        m_sources.assign(count, CDataSourceInfo());
        for (std::size_t i = 0;; ++i) {
            OVT_TCDATASOURCE record{};
            ULONG fetched = 0;
            const HRESULT next = found->Next(1, &record, &fetched);
            // Anything but S_OK ends the walk, but only a failure code is passed on; a plain end
            // of the enumeration keeps hr as it was.
            if (next != S_OK) {
                if (FAILED(next))
                    hr = next;
                break;
            }
            // The second pass may deliver more records than were counted, in which case the list
            // grows.
            if (i >= m_sources.size())
                m_sources.emplace_back();
            hr = m_sources[i].Init(record);
            if (SUCCEEDED(hr))
                hr = OnPrepareDsInfo(&m_sources[i]);
            // Only the first record decides the descriptor: its first file's plane bits say
            // whether the quality is a still. m_qid is handed to the store call by address, so it
            // can end up different from the qid asked for.
            if (SUCCEEDED(hr) && i == 0 && quality) {
                const BOOL still = record.fileInfoCount && (record.fileInfos[0].filePlaneBits & OVT_FILEPLANE_STILL);
                tagVUSKQualityDescriptor descriptor{};
                hr = VUSKFromOVT(quality, still, &descriptor);
                if (SUCCEEDED(hr))
                    hr = VUSKStoreQualityDescriptor(&descriptor, &m_qid);
            }
            // Released before the failure check, so that a record whose Init or preparation failed
            // is freed as well.
            OvtReleaseDataSource(&record);
            if (FAILED(hr))
                break;
        }
    }
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    return S_OK;
}

HRESULT CQfDataSourceCache::Clear()
{
    if (m_quality) {
        m_quality->Release();
        m_quality = nullptr;
    }
    for (CDataSourceInfo& info : m_sources) {
        // Skipping unfilled entries lets a failed Init call this when only part of the list was
        // set up.
        if (!info.IsInitialized())
            continue;
        HRESULT hr = OnClearDsInfo(&info);
        if (SUCCEEDED(hr))
            hr = info.Clear();
        // The first failure stops the clearing: m_quality is gone by then, but m_initialized keeps
        // its value.
        if (FAILED(hr))
            return hr;
    }
    m_initialized = FALSE;
    return S_OK;
}

// Returns the last source starting at or before t, or the count when t lies before all of them or
// the list is empty. The source found may already have ended: with sources 0 to 5 and 8 to 10, t =
// 6 gives index 0, t = 9 gives 1 and t = -1 gives 2. Callers have to check the end themselves.
int CQfDataSourceCache::FindDataSourceThatCoversTime(double t)
{
    const int count = GetCount();
    if (count == 0)
        return 0;
    int from = 0, to = count;
    // The remembered index can equal the count after a miss, or be out of range after the list has
    // changed, so it is checked before use.
    if (m_lastHit >= 0 && m_lastHit < count) {
        const CDataSourceInfo& hit = m_sources[static_cast<std::size_t>(m_lastHit)];
        if (StartOf(hit) <= t && t < EndOf(hit))
            return m_lastHit;
        // The list is sorted, so the old hit splits it. If the hit starts after t, the answer lies
        // before it; otherwise it is the hit or something later.
        if (t < StartOf(hit))
            to = m_lastHit;
        else
            from = m_lastHit;
    }
    // The first data source starting after t.
    const auto first = std::upper_bound(m_sources.begin() + from, m_sources.begin() + to, t,
                                        [](double time, const CDataSourceInfo& d) { return time < StartOf(d); });
    const int above = static_cast<int>(first - m_sources.begin());
    m_lastHit = above == 0 ? count : above - 1;
    return m_lastHit;
}

HRESULT CQfDataSourceCache::GetNextDataTransition(double t, double& next, bool& last)
{
    if (t + kEpsilon < 0)
        return E_INVALIDARG;
    const int count = GetCount();
    if (count == 0) {
        next = 0;
        last = true;
        return E_UNEXPECTED;
    }
    // The epsilon moves a time just short of a boundary onto the following source, so rounding
    // doesn't report a boundary that has in effect been reached.
    const int i = FindDataSourceThatCoversTime(t + kEpsilon);
    const int j = i == count ? count - 1 : i;
    next = EndOf(m_sources[static_cast<std::size_t>(j)]);
    // Past the end of the final source, next stays at that end, behind t, with last set.
    // MatchRequestToData takes this as the end of its walk.
    last = j == count - 1;
    // Inside a gap the answer changes where the next data source starts:
    // the next transition always lies after t.
    if (i != count && next <= t + kEpsilon && !last) {
        // With sources 0 to 5 and 8 to 10, t = 6 finds the first source, whose end 5 is already
        // past, so the answer becomes 8. At t = 2 the answer is simply 5.
        next = StartOf(m_sources[static_cast<std::size_t>(j + 1)]);
        last = false;
    }
    return i == count ? S_FALSE : S_OK;
}

GUID CQfDataSourceCache::CurrentLut() const
{
    if (!m_lutManager)
        return GUID_NULL;
    return static_cast<IKQLUTManager*>(m_lutManager)->GetRGBLUT();
}

HRESULT CQfDataSourceCache::FindDataLocation(CDataSourceInfo*& info, double& position, double& remaining, double t,
                                             OVT_CHANNELTYPE, bool checkLut)
{
    info = nullptr;
    position = 0;
    remaining = 0;
    GUID lut = GUID_NULL;
    if (checkLut) {
        lut = CurrentLut();
        // Without a current LUT there is nothing to compare with, so the check is switched off.
        checkLut = lut != GUID_NULL;
    }
    const int count = GetCount();
    int k = FindDataSourceThatCoversTime(t + kEpsilon);
    if (k == count)
        return E_UNEXPECTED;
    double w = 0;
    if (k > 0) {
        const CDataSourceInfo& before = m_sources[static_cast<std::size_t>(k - 1)];
        // The previous source's end is rounded to its own rate before the walk starts there: an
        // end of 4.99 s at rate 25 becomes 5.0 s. This keeps small errors in lengths from opening
        // slivers between neighbours.
        w = OnGrid(EndOf(before), before.Record().rate);
    }
    // The data sources laid back to back from w.
    for (;; ++k) {
        if (k == count)
            return E_UNEXPECTED;
        const CDataSourceInfo& d = m_sources[static_cast<std::size_t>(k)];
        if (w <= t && t < w + d.Record().length)
            break;
        w = OnGrid(w + d.Record().length, d.Record().rate);
    }
    CDataSourceInfo& found = m_sources[static_cast<std::size_t>(k)];
    if (found.Files().empty())
        return E_UNEXPECTED;
    double d = t - w;
    // A difference within the epsilon counts as the source's start, so a request there gets
    // exactly its first position.
    if (d <= kEpsilon)
        d = 0;
    // The results are set before the file checks, so a caller told that data is absent or has no
    // translator still learns which source it was. For w = 5, t = 7, mediaStart 100, offset 0.5
    // and length 4, position is 102.5 and remaining 2.
    info = &found;
    position = found.Record().mediaStart + d + found.Record().offset;
    remaining = found.Record().length - d;
    // A source without a LUT of its own passes whatever the current LUT is.
    if (checkLut && found.Record().lutId != GUID_NULL && found.Record().lutId != lut)
        return KQ_S_QF_NODATA;
    for (const CDataSourceFileInfo& file : found.Files()) {
        const QFDATASOURCEFILEINFO& f = file.Record();
        // The order of these checks decides the answer: the first file to fail one ends the
        // search, and absent data is reported ahead of unavailable data. Hardware files need no
        // present flag.
        if (f.storageType == 1 || f.storageType == 7)
            return KQ_S_QF_NODATA;
        if (f.storageType != OVT_DATASTG_HARDWAREFILE && !(f.flags & QF_FILE_PRESENT))
            return KQ_S_QF_DATAABSENT;
        if (!f.available)
            return KQ_S_QF_NOTRANSLATOR;
        if (f.storageType == 0 || f.parserClass == CLSID_QfNoParser)
            return E_UNEXPECTED;
    }
    return S_OK;
}

// Merges a source into the sorted list. Where two sources overlap, the one with the later file
// time wins, and equal times keep the existing entry. The result is 1 when n or its remainder was
// placed and 0 when nothing was left to place; both are success codes, so callers must test with
// FAILED.
HRESULT CQfDataSourceCache::InsertDataSource(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality)
{
    CDataSourceInfo n;
    HRESULT hr = n.Init(source, quality);
    if (SUCCEEDED(hr))
        hr = OnPrepareDsInfo(&n);
    if (FAILED(hr)) {
        // Preparation can fail after Init has succeeded, so what was set up is undone before
        // leaving.
        if (n.IsInitialized()) {
            OnClearDsInfo(&n);
            n.Clear();
        }
        return hr;
    }
    if (SameTextNoCase(FirstPath(n), source.clipname))
        n.Record().fileLength = static_cast<ULONGLONG>(source.duration);
    const uint64_t newTime = FileTimeOf(n);
    std::size_t i = 0;
    while (i < m_sources.size()) {
        CDataSourceInfo& c = m_sources[i];
        const double ns = StartOf(n), ne = EndOf(n), cs = StartOf(c), ce = EndOf(c);
        const bool newer = newTime > FileTimeOf(c);
        // Sources that only touch, within the epsilon, don't overlap. This entry ends before n
        // begins, so n belongs further on.
        if (ce - ns <= kEpsilon) {
            ++i;
            continue;
        }
        // This entry starts after n ends, and the earlier ones have been dealt with, so inserting
        // here keeps the order.
        if (ne - cs <= kEpsilon) {
            m_sources.insert(m_sources.begin() + static_cast<std::ptrdiff_t>(i), n);
            return 1;
        }
        // A positive a means c starts before n, a positive b that it ends after n. For c from 0 to
        // 10 and n from 3 to 5, a is 3 and b is 5, so c covers n.
        const double a = ns - cs, b = ce - ne;
        if (a <= kEpsilon && b <= kEpsilon) {
            // c lies inside n.
            if (newer) {
                OnClearDsInfo(&c);
                c.Clear();
                // The index stays put because the next entry has moved into this slot; n may hide
                // that one too.
                m_sources.erase(m_sources.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            // The older n survives only around c. With n from 0 to 10 and c from 3 to 5, a head
            // from 0 to 3 goes in before c, and n carries on as 5 to 10. From the insert on only
            // the copied times are used, as it can invalidate the reference c.
            if (cs - ns > kEpsilon) {
                CDataSourceInfo head = n;
                head.Record().length = cs - ns;
                m_sources.insert(m_sources.begin() + static_cast<std::ptrdiff_t>(i), head);
                ++i;
            }
            if (ne - ce > kEpsilon) {
                KeepAfter(n, ce);
                ++i;
                continue;
            }
            return 0;
        }
        if (a <= kEpsilon) {
            // c begins inside n and ends after it.
            if (newer) {
                // With n from 0 to 5 and c from 3 to 8, a newer n cuts c to 5 to 8. Shortening c
                // must come before the insert, which can invalidate the reference.
                KeepAfter(c, ne);
                m_sources.insert(m_sources.begin() + static_cast<std::ptrdiff_t>(i), n);
                return 1;
            }
            if (cs - ns > kEpsilon) {
                // The older n keeps only the part ahead of c: 0 to 3 in the same example.
                n.Record().length = cs - ns;
                m_sources.insert(m_sources.begin() + static_cast<std::ptrdiff_t>(i), n);
                return 1;
            }
            return 0;
        }
        if (b <= kEpsilon) {
            // c begins before n and ends inside it.
            if (newer)
                c.Record().length = ns - cs;
            else
                KeepAfter(n, ce);
            // With c from 0 to 5 and n from 3 to 8, either c shrinks to 0 to 3 or n to 5 to 8.
            // Both ways n now lies after c, so the search moves on.
            ++i;
            continue;
        }
        // c covers n.
        if (!newer)
            return 0;
        // The newer n splits c in two: c from 0 to 10 with n from 3 to 5 leaves 0 to 3, n, and 5
        // to 10. The tail has to be copied while c still has its full length.
        CDataSourceInfo tail = c;
        KeepAfter(tail, ne);
        c.Record().length = ns - cs;
        m_sources.insert(m_sources.begin() + static_cast<std::ptrdiff_t>(i + 1), n);
        m_sources.insert(m_sources.begin() + static_cast<std::ptrdiff_t>(i + 2), tail);
        return 1;
    }
    // Whatever is left of n starts after every entry, so it goes last.
    m_sources.push_back(n);
    return 1;
}

HRESULT CQfDataSourceCache::UpdateDataSource(const tagVUSKDataSource& source, const tagVUSKQualityDescriptor& quality)
{
    CDataSourceInfo probe;
    // The probe serves only to work out the start to look for; a source that can't be read changes
    // nothing and is not reported as an error.
    if (FAILED(probe.Init(source, quality)))
        return S_OK;
    const double start = (source.planes & 0x1000000) ? QF_STILL_START : probe.Record().channelStart;
    for (CDataSourceInfo& d : m_sources) {
        if (std::abs(d.Record().channelStart - start) > kEpsilon || d.Files().empty())
            continue;
        const QFDATASOURCEFILEINFO& first = d.Files()[0].Record();
        // Only an entry whose first file is a hardware file with a matching path is refreshed.
        // Start and path together identify it, and the loop stops at the first match.
        if (first.storageType != OVT_DATASTG_HARDWAREFILE ||
            !PathsMatch(static_cast<const wchar_t*>(first.payload), source.clipname))
            continue;
        if (d.IsInitialized()) {
            OnClearDsInfo(&d);
            // The old content is cleared before Init runs again on the same entry, which keeps its
            // place in the list.
            d.Clear();
        }
        HRESULT hr = d.Init(source, quality);
        if (FAILED(hr))
            return hr;
        hr = OnPrepareDsInfo(&d);
        if (SameTextNoCase(FirstPath(d), source.clipname))
            d.Record().fileLength += static_cast<ULONGLONG>(source.duration);
        return hr;
    }
    return S_OK;
}
