// Media events of extended image operators: media management says which
// content GUIDs' cached media changed; the operator finds the span of its
// output that uses them, drops its cached expressions there and tells its
// consumers, holding the strong notice back while the process is busy. After
// a render the operator describes the clip's content to media management.
#include "rendered_clip.h"

#include <corbel/media_stores.h>
#include <pendra/busy.h>
#include <pendra/image_oper_ex.h>
#include <pendra/me_oper.h>

#include <corbel/node_time.h>
#include <ovt/quality_cube.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

namespace {

// Media changed while the process is busy: the media engine marks the span's
// expression caches stale, and the strong notice follows when the process is idle.
constexpr const GUID& kNotifyMediaChangedWhileBusy = KQNOTIFY_StaleExpressions;
constexpr ULONG kBusyRendering = 0x2;
constexpr wchar_t kBusyStateChange[] = L"Busy State Change";
// The parser class of a rendered clip's file
const GUID kRenderedFileParser = KQHW_FILE_FORMAT_GEN;
// What content without source time stands for: two days.
constexpr double kTimelessLength = 172800.0;
constexpr ULONG kNoAlias = 0xFFFFFFFF;

bool IsEmptySpan(const CKQTimeSpan& span)
{
    return !(span.GetStart().GetSeconds() < span.GetStop().GetSeconds() - CKQTime::Epsilon);
}

// The smallest span holding both, in seconds; an empty side counts for nothing.
CKQTimeSpan UnionOf(const CKQTimeSpan& a, const CKQTimeSpan& b)
{
    if (IsEmptySpan(a))
        return IsEmptySpan(b) ? CKQTimeSpan::Empty : CKQTimeSpan(b.GetStart().GetSeconds(), b.GetStop().GetSeconds());
    if (IsEmptySpan(b))
        return CKQTimeSpan(a.GetStart().GetSeconds(), a.GetStop().GetSeconds());
    return CKQTimeSpan(std::min(a.GetStart().GetSeconds(), b.GetStart().GetSeconds()),
                       std::max(a.GetStop().GetSeconds(), b.GetStop().GetSeconds()));
}

} // namespace

HRESULT CKQBaseImageOperEx::HandleVUSKEvents(ULONG count, const tagVUSKChannelEvent* events)
{
    CKQTimeSpan span;
    GetAffectedSpan(count, events, span);
    if (IsEmptySpan(span))
        return S_OK;
    return NotifyMediaChanged(span);
}

HRESULT CKQBaseImageOperEx::GetAffectedSpan(ULONG count, const tagVUSKChannelEvent* events, CKQTimeSpan& out)
{
    out = CKQTimeSpan::Empty;
    PropLock();
    const double rate = GetTicksPerSecond();
    CKQSpan result = CKQSpan::Empty;
    auto add = [&](const tagKQGRAPHDATAALIAS& alias) {
        const CKQSpan piece(alias.dStart, alias.dStop);
        result = result.IsEmpty() ? piece : result | piece;
    };
    for (ULONG e = 0; events && e < count; ++e) {
        const tagVUSKChannelEvent& event = events[e];
        CKQSpan changed = CKQSpan::Empty;
        // The changed data sources' start and duration are frames of the channel.
        const tagVUSKDataSourceArray& changedSources = event.adsrc;
        for (ULONG r = 0; changedSources.pdsrcs && r < changedSources.count && rate > 0.0; ++r) {
            const double first = static_cast<double>(changedSources.pdsrcs[r].start) / rate;
            const double stop = first + static_cast<double>(changedSources.pdsrcs[r].duration) / rate;
            const CKQSpan range(first, stop);
            changed = changed.IsEmpty() ? range : changed | range;
        }
        // A GUID the operator never registered is looked up, never added.
        const auto found = m_registry.find(event.channel.id);
        if (found == m_registry.end())
            continue;
        const CKQDataAliasArray& aliases = found->second;
        for (ULONG i = 0; i < aliases.GetNumAliases(); ++i) {
            const tagKQGRAPHDATAALIAS& alias = aliases.GetAlias(i);
            if (!std::isfinite(alias.dSource)) {
                add(alias);
                continue;
            }
            const CKQSpan source(alias.dSource, alias.dSource + alias.dStop - alias.dStart);
            if (changed.IsNotEmpty() && source.Overlap(changed))
                add(alias);
        }
    }
    if (result.IsNotEmpty()) {
        const CKQSpan moved = (result >> GetStartTime()) & CKQSpan::Days;
        if (moved.IsNotEmpty())
            out = CKQTimeSpan(moved.GetStart(), moved.GetStop());
    }
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseImageOperEx::NotifyMediaChanged(const CKQTimeSpan& span)
{
    PropLock();
    m_pendingMediaChange = UnionOf(m_pendingMediaChange, span);
    const CKQTimeSpan w = m_pendingMediaChange;
    bool strong = false;
    if (!(KQBusyWith() & kBusyRendering)) {
        if (m_bBusyRegistered) {
            UnregisterProperty(kBusyStateChange);
            m_bBusyRegistered = FALSE;
        }
        strong = !IsEmptySpan(m_pendingMediaChange);
        m_pendingMediaChange = CKQTimeSpan::Empty;
    } else if (!m_bBusyRegistered && !IsEmptySpan(w)) {
        RegisterProperty(kBusyStateChange);
        m_bBusyRegistered = TRUE;
    }
    OnInvalidateExpr(w);
    PropUnLock();
    if (IsEmptySpan(w))
        return S_OK;
    m_notifier.Notify(L"InteractiveCache.PurgeAll", nullptr);
    tagKQGRAPHNOTIFICATION notification;
    if (strong) {
        KQGraphNotificationInit(&notification, w, KQNOTIFY_DIRTY);
        notification.dwFlags |= 0x18;
    } else {
        KQGraphNotificationInit(&notification, w, kNotifyMediaChangedWhileBusy);
    }
    NotifyAllOutputPorts(&notification);
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (name && std::wcscmp(name, kBusyStateChange) == 0 && count >= 1 && values &&
        !(static_cast<ULONG>(values[0].lVal) & kBusyRendering))
        NotifyMediaChanged(CKQTimeSpan::Empty);
    return CKQBaseImageOper::OnPropertyChanged(name, count, values);
}

HRESULT CKQBaseImageOperEx::TrimConsumer(OVT_CONSUMER& consumer, double start, double stop)
{
    const double period = 1.0 / GetTicksPerSecond();
    consumer.start = OvtSnapToSample(start, period, period / 2);
    consumer.length = OvtSnapToSample(stop, period, period / 2);
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnGetKQConsumerChannelInfo(const tagKQGRAPHDATAALIAS& alias, KQCONSUMER& consumer)
{
    std::memset(static_cast<void*>(&consumer), 0, sizeof consumer);
    consumer.source.ulSize = 56;
    consumer.source.ulMask = KQCONSUMER_OPERATOR_MASK;
    consumer.source.ulType = KQSOURCE_OPERATOR;
    consumer.lChannelKind = 1;
    if (std::isfinite(alias.dSource)) {
        const double period = 1.0 / GetTicksPerSecond();
        consumer.dStart = OvtSnapToSample(alias.dSource, period, period / 2);
        consumer.dDuration = OvtSnapToSample(alias.dStop - alias.dStart, period, period / 2);
    } else {
        consumer.dStart = 0.0;
        consumer.dDuration = 172800.0;
    }
    wchar_t text[64];
    StringFromGUID2(alias.idContent, text, 64);
    consumer.bstrChannelText = SysAllocString(text);
    return consumer.bstrChannelText ? S_OK : E_OUTOFMEMORY;
}

HRESULT CKQBaseImageOperEx::OnGetKQConsumer(double start, double stop, std::vector<tagKQConsumerAlias>& out)
{
    for (tagKQConsumerAlias& entry : out)
        KQReleaseConsumer(&entry.consumer);
    out.clear();
    CKQTime global(-GetStartTime());
    KQNodeTranslateToGlobalTime(GetControllingUnknown(), global);
    const double t = global.GetSeconds();
    PropLock();
    CKQDataAliasArray within;
    m_outputAliases.GetAliases(CKQSpan(start - t, stop - t), within);
    PropUnLock();
    for (ULONG i = 0; i < within.GetNumAliases(); ++i) {
        tagKQConsumerAlias entry{};
        entry.alias = within.GetAlias(i);
        const HRESULT hr = OnGetKQConsumerChannelInfo(entry.alias, entry.consumer);
        if (FAILED(hr))
            return hr;
        entry.alias.dStart += t;
        entry.alias.dStop += t;
        out.push_back(entry);
    }
    return S_OK;
}

CKQBaseImageOperEx* CKQBaseImageOperEx::XRenderNotify::Owner() const
{
    _Pragma("GCC diagnostic push")
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CKQBaseImageOperEx*>(
            reinterpret_cast<char*>(const_cast<XRenderNotify*>(this)) - offsetof(CKQBaseImageOperEx, m_xRenderNotify));
    _Pragma("GCC diagnostic pop")
}

STDMETHODIMP CKQBaseImageOperEx::XRenderNotify::Second(int* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_FALSE;
}

STDMETHODIMP CKQBaseImageOperEx::XRenderNotify::Third(GUID* out)
{
    if (!out)
        return E_POINTER;
    *out = kRenderedFileParser;
    return S_OK;
}

STDMETHODIMP CKQBaseImageOperEx::XRenderNotify::ClipRendered(HRESULT result, const wchar_t* name, ULONG value1,
                                                              ULONG value2, const tagKQTIMESPAN* span, IKQHwClip* clip)
{
    // An aborted render still left a clip behind when it has a name.
    if (SUCCEEDED(result) || (result == E_ABORT && name))
        return Owner()->SetClipInfo(span, name, value1, value2, clip);
    return S_OK;
}

HRESULT CKQBaseImageOperEx::SetClipInfo(const tagKQTIMESPAN* span, const wchar_t* name, ULONG value1, ULONG value2,
                                        IKQHwClip* clip)
{
    if (!span || !name || !clip)
        return E_POINTER;
    const CKQTimeSpan whole(*span);
    const double spanStart = whole.GetStart().GetSeconds();
    const double spanStop = whole.GetStop().GetSeconds();
    double c = spanStart;
    double r = spanStop - spanStart;
    const double ticks = GetTicksPerSecond();

    // The clip's file, as every piece's data source names it.
    OVT_TCDATASOURCE_FILEINFO file{};
    file.storageType = OVT_DATASTG_HARDWAREFILE;
    file.payload = const_cast<wchar_t*>(name);
    file.dataStorageInfo = value1;
    file.parserClass = kRenderedFileParser;
    file.filePlaneBits = value2;

    pendra::CKQRenderedClipInfo info;
    std::set<GUID, GUIDLess> timelessDescribed;
    HRESULT hr = S_OK;
    while (r > CKQTime::Epsilon) {
        PropLock();
        const ULONG at = m_outputAliases.FindAlias(c);
        if (at == kNoAlias) {
            PropUnLock();
            if (c == spanStart)
                hr = E_FAIL;
            break;
        }
        const tagKQGRAPHDATAALIAS alias = m_outputAliases.GetAlias(at);
        const double length = std::min(alias.dStop, spanStop) - c;
        if (!(length > 0.0)) {
            PropUnLock();
            break;
        }
        const bool withSource = std::isfinite(alias.dSource);
        OVT_CONSUMER consumer{};
        double pieceStart = 0.0;
        if (withSource) {
            TrimConsumer(consumer, alias.dSource + c - alias.dStart, length);
            OVT_CONSUMER placed{};
            TrimConsumer(placed, alias.dStart - spanStart, 0.0);
            pieceStart = placed.start;
        } else {
            if (!timelessDescribed.insert(alias.idContent).second) {
                // The content is described once for all its stretches.
                PropUnLock();
                c += length;
                r -= length;
                continue;
            }
            TrimConsumer(consumer, 0.0, kTimelessLength);
        }
        OVT_TCCHANNELSPAN piece{};
        piece.leadingTime = pieceStart;
        piece.start = consumer.start;
        // Each piece's data source covers the piece alone, so that its record
        // is as long as the piece and the next record starts after it (timeless
        // content is one still sample).
        piece.duration = consumer.length;
        piece.channel.type = 1;
        StringFromGUID2(alias.idContent, piece.channel.name, 64);
        piece.editRate = ticks;
        piece.suppliedOffset = 0.0;
        piece.suppliedLength = consumer.length;
        OVT_TCDATASOURCE dataSource{};
        dataSource.fileInfoCount = 1;
        dataSource.fileInfos = &file;
        dataSource.spanCount = 1;
        dataSource.spans = &piece;
        c += length;
        r -= length;
        hr = info.AddPiece(m_pContent, &m_lastRenderStart, withSource ? FALSE : TRUE, &dataSource, alias.idContent,
                           clip);
        PropUnLock();
        if (FAILED(hr))
            break;
    }
    if (SUCCEEDED(hr))
        hr = info.Register(value2, name, clip);
    return hr;
}
