// Aliases, slices and the alias registry of extended image operators.
#include <pendra/image_oper_ex.h>

#include "operators/proxy_graph.h"

#include <corbel/alias_correlator.h>
#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/image_graph_puller.h>
#include <ovt/channels.h>
#include <platform/persist.h>

#include <cmath>
#include <new>

namespace {

// Keeps a piecewise description of an operator's output: aliases say which content, at which
// source time, shows over a span, and slices group them for expression caching. Input aliases
// arrive through OnSetInputAliases, are correlated with the operator's own state aliases in
// OnValidateOutputAliases, and leave through OnGetOutputAliases. Changes only mark spans invalid;
// the rebuilding waits for a query or commit. With alias caching on, differences also update the
// slices and a registry whose pending changes RegisterAliases later passes to the alias manager.
// Stored times are operator times, shifted by the start time at the interface.
constexpr double kEpsilon = CKQDouble::Epsilon;
// Bounds in seconds of the timeline that slices cover: 172800 seconds are 48 hours.
// BuildSlicesByAliases clamps its span to them.
constexpr double kDaysStart = 0.0;
constexpr double kDaysStop = 172800.0;

constexpr const GUID& kEventCachingMode = KQEVENT_CachingModeOff;
// A content stored as a master clip's document: its operators never cache.
constexpr const GUID& kUncachedContent = CLSID_KQMasterClipDocument;

bool Defined(double source)
{
    // A source that is infinite or not a number marks an alias without a source time. Such an
    // alias cannot be used for arithmetic on source spans.
    return std::isfinite(source);
}

CKQSpan SpanOf(const tagKQGRAPHDATAALIAS& alias)
{
    return CKQSpan(alias.dStart, alias.dStop);
}

CKQTimeSpan TimeSpanOf(double start, double stop)
{
    return CKQTimeSpan(start, stop);
}

// The spans of a region, last first.
std::vector<CKQSpan> SpansOf(const CKQRegion& region)
{
    std::vector<CKQSpan> spans;
    for (ULONG i = 0; i < region.GetNumSpans(); ++i)
        spans.push_back(region.GetSpan(i));
    return spans;
}

} // namespace

// ---------------------------------------------------------------- data source information

pendra::CDataSourceInfo& pendra::CDataSourceInfo::operator=(const pendra::CDataSourceInfo& other)
{
    // Clear would otherwise release the clips and empty the very list that is about to be copied.
    if (this == &other)
        return *this;
    Clear();
    dRate = other.dRate;
    idContent = other.idContent;
    for (const tagKQDataSourceFile& file : other.files)
        AddFile(file);
    return *this;
}

// Gives back the clip references taken by AddFile before the list is emptied; erasing an entry any
// other way would leak its clip.
void pendra::CDataSourceInfo::Clear()
{
    for (tagKQDataSourceFile& file : files) {
        if (file.pClip)
            file.pClip->Release();
    }
    files.clear();
    dRate = 0.0;
    idContent = GUID_NULL;
}

void pendra::CDataSourceInfo::AddFile(const tagKQDataSourceFile& file)
{
    // The copied record shares the clip pointer, so the list takes a reference of its own, which
    // Clear releases.
    files.push_back(file);
    if (file.pClip)
        file.pClip->AddRef();
}

// ---------------------------------------------------------------- life cycle

CKQBaseImageOperEx::CKQBaseImageOperEx()
{
    // The slices start as one piece over the whole timeline; BuildSlicesByAliases divides it
    // later.
    m_slices.AddTimeSpan(CKQTimeSpan::Days);
    IKQContent* content = nullptr;
    if (SUCCEEDED(KQContentGetContent(&content)) && content) {
        VARIANT value;
        VariantInit(&value);
        // A size is taken only when the property exists and is a double; otherwise the member
        // keeps the value it had. Clearing the variant between the reads allows it to be used
        // again.
        if (content->GetProperty(L"Project Frame World Size (X)", &value) == S_OK && value.vt == VT_R8)
            m_dWorldWidth = value.dblVal;
        VariantClear(&value);
        if (content->GetProperty(L"Project Frame World Size (Y)", &value) == S_OK && value.vt == VT_R8)
            m_dWorldHeight = value.dblVal;
        VariantClear(&value);
        content->Release();
    }
}

CKQBaseImageOperEx::CKQBaseImageOperEx(const CKQBaseImageOperEx& other)
    : CKQBaseImageOper(other), m_dWorldWidth(other.m_dWorldWidth), m_dWorldHeight(other.m_dWorldHeight),
      m_bBypass(other.m_bBypass.load()), m_ulCachingMode(other.m_ulCachingMode.load())
{
    // Aliases, registry and manager are not taken over from the source: a copy begins with one
    // undivided slice and builds the rest itself after its own activation.
    m_slices.AddTimeSpan(CKQTimeSpan::Days);
}

CKQBaseImageOperEx::~CKQBaseImageOperEx()
{
    // Takes this object's listener and plug back from the alias manager, which would otherwise
    // keep pointers into a destroyed operator.
    Deactivate();
}

// Recovers the operator from its embedded listener through the member offset, so it is valid only
// for the member itself. The other Owner methods in this class work the same way with their own
// members.
CKQBaseImageOperEx* CKQBaseImageOperEx::XChannelListener::Owner() const
{
    _Pragma("GCC diagnostic push")
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CKQBaseImageOperEx*>(
            reinterpret_cast<char*>(const_cast<XChannelListener*>(this)) -
            offsetof(CKQBaseImageOperEx, m_xChannelListener));
    _Pragma("GCC diagnostic pop")
}

CKQBaseImageOperEx* CKQBaseImageOperEx::XCachePlug::Owner() const
{
    _Pragma("GCC diagnostic push")
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CKQBaseImageOperEx*>(
            reinterpret_cast<char*>(const_cast<XCachePlug*>(this)) - offsetof(CKQBaseImageOperEx, m_xCachePlug));
    _Pragma("GCC diagnostic pop")
}

CKQBaseImageOperEx* CKQBaseImageOperEx::XRenderData::Owner() const
{
    _Pragma("GCC diagnostic push")
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CKQBaseImageOperEx*>(
            reinterpret_cast<char*>(const_cast<XRenderData*>(this)) - offsetof(CKQBaseImageOperEx, m_xRenderData));
    _Pragma("GCC diagnostic pop")
}

HRESULT CKQBaseImageOperEx::OnRegisterToRender(const CKQTimeSpan& span)
{
    IKQRenderRegistration* service = nullptr;
    const HRESULT found =
        KQQueryGenericObject(CLSID_KQImagePuller, IID_IKQRenderRegistration, reinterpret_cast<void**>(&service));
    // A lookup that succeeds without giving an object counts as a failure too, so the service can
    // be used below without a further test.
    if (FAILED(found) || !service)
        return FAILED(found) ? found : E_POINTER;
    PropLock();
    CKQPortOut* main = GetOutputPort(0);
    IUnknown* port = main ? static_cast<IKQMediaPort*>(main) : nullptr;
    PropUnLock();
    const tagKQTIMESPAN record = span;
    const HRESULT hr = service->RegisterToRender(port, &record);
    service->Release();
    return hr;
}

CKQBaseImageOperEx* CKQBaseImageOperEx::XGraphDataAliases::Owner() const
{
    _Pragma("GCC diagnostic push")
        _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"") return reinterpret_cast<CKQBaseImageOperEx*>(
            reinterpret_cast<char*>(const_cast<XGraphDataAliases*>(this)) -
            offsetof(CKQBaseImageOperEx, m_xGraphDataAliases));
    _Pragma("GCC diagnostic pop")
}

STDMETHODIMP CKQBaseImageOperEx::QueryInterface(REFIID riid, void** ppv)
{
    // The interfaces answered here are embedded members. Each hands out a reference on the
    // operator, so the member cannot go away before its user releases it. Everything else goes to
    // the base class.
    if (ppv && riid == IID_IKQGraphDataAliases) {
        *ppv = static_cast<IKQGraphDataAliases*>(&m_xGraphDataAliases);
        AddRef();
        return S_OK;
    }
    if (ppv && riid == IID_ICachePlug) {
        *ppv = static_cast<ICachePlug*>(&m_xCachePlug);
        AddRef();
        return S_OK;
    }
    if (ppv && riid == IID_IKqRenderData) {
        *ppv = static_cast<IKqRenderData*>(&m_xRenderData);
        AddRef();
        return S_OK;
    }
    if (ppv && riid == IID_IKQRenderNotify) {
        *ppv = static_cast<IKQRenderNotify*>(&m_xRenderNotify);
        AddRef();
        return S_OK;
    }
    if (ppv && riid == IID_IVUSKChannelListener2) {
        *ppv = static_cast<IVUSKChannelListener2*>(&m_xChannelListener);
        AddRef();
        return S_OK;
    }
    return CKQBaseImageOper::QueryInterface(riid, ppv);
}

// Brings the operator into step with its content: reads the frame size, settles the caching mode,
// fetches the alias manager and marks all aliases invalid. It can run again on a live operator, as
// OnNewSampleRate does, and then keeps a manager it already has.
HRESULT CKQBaseImageOperEx::Activate()
{
    PropLock();
    if (m_pContent) {
        VARIANT value;
        VariantInit(&value);
        if (m_pContent->GetProperty(L"Project Frame World Size (X)", &value) == S_OK && value.vt == VT_R8)
            m_dWorldWidth = value.dblVal;
        VariantClear(&value);
        if (m_pContent->GetProperty(L"Project Frame World Size (Y)", &value) == S_OK && value.vt == VT_R8)
            m_dWorldHeight = value.dblVal;
        VariantClear(&value);
        IPersistStorage* storage = nullptr;
        if (SUCCEEDED(m_pContent->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&storage))) && storage) {
            CLSID clsid{};
            // The caching bits must be cleared before the manager is fetched, so that an operator
            // in such a content neither asks for a manager nor registers with one.
            if (SUCCEEDED(storage->GetClassID(&clsid)) && clsid == kUncachedContent)
                m_ulCachingMode &= ~(KQCACHING_EXPRESSIONS | KQCACHING_ALIASES);
            storage->Release();
        }
        if ((m_ulCachingMode & KQCACHING_ALIASES) && !m_pAliasManager) {
            m_pContent->GetService(CLSID_KQCacheManager, IID_IAliasManager, reinterpret_cast<void**>(&m_pAliasManager));
            // Alias caching cannot work without its manager, so activation ends here and the
            // validity marks below remain as they were.
            if (!m_pAliasManager) {
                PropUnLock();
                return E_POINTER;
            }
        }
    }
    m_bStateAliasesValid = FALSE;
    // Everything counts as invalid; the next validation cuts this span down to the operator's real
    // extent.
    m_invalidOutput = CKQSpan::Huge;
    m_bNeedRegister = TRUE;
    if (m_ulCachingMode & KQCACHING_ALIASES) {
        if (m_pContent && m_pAliasManager)
            m_pAliasManager->AddPlug(GetControllingUnknown());
        BuildSlicesByAliases(CKQSpan::Days);
    }
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseImageOperEx::Deactivate()
{
    if (m_bBusyRegistered) {
        UnregisterProperty(L"Busy State Change");
        m_bBusyRegistered = FALSE;
    }
    // Can be called repeatedly: the busy flag is reset above, and FlushAliasRegistry returns early
    // once the manager pointer is gone.
    FlushExprCache();
    FlushAliasRegistry();
    return S_OK;
}

void CKQBaseImageOperEx::SetBypass(BOOL bypass)
{
    const BOOL value = bypass ? TRUE : FALSE;
    // The exchange is one atomic step, so of two threads setting the same new value only one sees
    // a change and raises the notification.
    if (m_bBypass.exchange(value) != value) {
        OnBypass();
        OnPropertyChange(1007, 14);
    }
}

// ---------------------------------------------------------------- aliases

const CKQDataAliasArray& CKQBaseImageOperEx::GetInputPortAliases(ULONG index)
{
    // An index out of range yields a shared empty array instead of an error. The returned
    // reference points into the entry list and is good only until an input is added or removed.
    static const CKQDataAliasArray kNone;
    return index < m_inputAliases.size() ? m_inputAliases[index].aliases : kNone;
}

// Returns an index into the alias entries, which is not a port index, because proxy ports have no
// entry. With ports A, proxy, B, port B has entry 1. A null sender stands for the first entry.
ULONG CKQBaseImageOperEx::MapInputToAliasEntry(IUnknown* sender)
{
    if (!sender)
        return m_inputAliases.empty() ? KQPORT_NOTFOUND : 0;
    for (ULONG i = 0; i < m_inputAliases.size(); ++i) {
        if (KQIsSameObject(static_cast<IKQMediaPort*>(m_inputAliases[i].port), sender) == S_OK)
            return i;
    }
    return KQPORT_NOTFOUND;
}

HRESULT CKQBaseImageOperEx::OnInvalidateStateAliases()
{
    PropLock();
    m_bStateAliasesValid = FALSE;
    PropUnLock();
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnInvalidateOutputPortAliases(const CKQSpan& span)
{
    PropLock();
    // Invalid time is gathered in one span, and an empty span adds nothing. Nothing is computed
    // here; OnValidateOutputAliases does the work on demand.
    if (m_invalidOutput.IsEmpty())
        m_invalidOutput = span;
    else if (span.IsNotEmpty())
        m_invalidOutput |= span;
    PropUnLock();
    return S_OK;
}

// Regenerates the operator's own aliases if they were invalidated, and invalidates the output only
// where they really differ. Callers hold the property lock. A nested call during generation gets
// KQ_E_NOTSERVEDHERE instead of recursing.
HRESULT CKQBaseImageOperEx::OnValidateStateAliases()
{
    if (!m_bStateAliasesValid && !m_bGeneratingStateAliases) {
        // Set before generating, not after: an invalidation that comes in during the call clears
        // the flag again, and the test below notices it. Setting it afterwards would hide that
        // invalidation.
        m_bStateAliasesValid = TRUE;
        m_bGeneratingStateAliases = TRUE;
        CKQDataAliasArray fresh;
        OnGenerateStateAliases(fresh);
        m_bGeneratingStateAliases = FALSE;
        // An invalidation arrived while the aliases were being made.
        if (!m_bStateAliasesValid)
            return KQ_E_NOTSERVEDHERE;
        CKQSpan diff = CKQSpan::Empty;
        fresh.Diff(m_stateAliases, CKQSpan::Days, diff);
        if (diff.IsNotEmpty()) {
            m_stateAliases = fresh;
            OnInvalidateOutputPortAliases(diff);
        }
        return S_OK;
    }
    return m_bGeneratingStateAliases ? KQ_E_NOTSERVEDHERE : S_OK;
}

// Folds the inputs from left to right and applies the state aliases last. With three inputs, 0 and
// 1 are combined, that result with 2, and the outcome with the state aliases. Without inputs the
// state aliases are the output.
HRESULT CKQBaseImageOperEx::OnGenerateOutputAliases(const CKQSpan& span)
{
    if (m_inputAliases.empty()) {
        m_outputAliases.ReplaceAliases(span, m_stateAliases);
    } else if (m_inputAliases.size() == 1) {
        CKQDataAliasCorrelator::CorrelateOutputAliases(span, m_inputAliases[0].aliases, m_stateAliases, 1,
                                                       m_outputAliases);
    } else {
        CKQDataAliasArray working;
        CKQDataAliasCorrelator::CorrelateOutputAliases(span, m_inputAliases[0].aliases, m_inputAliases[1].aliases, 3,
                                                       working);
        for (size_t i = 2; i < m_inputAliases.size(); ++i) {
            // The result needs its own array, as the working array is still being read as an input
            // of the same call.
            CKQDataAliasArray next;
            CKQDataAliasCorrelator::CorrelateOutputAliases(span, working, m_inputAliases[i].aliases, 3, next);
            working = next;
        }
        CKQDataAliasCorrelator::CorrelateOutputAliases(span, working, m_stateAliases, 1, m_outputAliases);
    }
    // Edges are aligned to the tick grid after the last step, so that all the branches above
    // deliver aligned aliases.
    m_outputAliases.SnapToBoundaries(GetTicksPerSecond());
    return S_OK;
}

// Rebuilds the invalid part of the output aliases and, with alias caching on, carries the
// differences over to registry, slices and expression cache. The property lock must be held. If
// more time becomes invalid meanwhile, the result is thrown away and KQ_E_NOTSERVEDHERE asks the
// caller to try again.
HRESULT CKQBaseImageOperEx::OnValidateOutputAliases()
{
    HRESULT hr = OnValidateStateAliases();
    if (FAILED(hr))
        return hr;
    if (m_invalidOutput.IsEmpty())
        return S_OK;
    CKQSpan work = m_invalidOutput;
    // Emptied before the work starts, so that whatever is found in it afterwards was added while
    // generating.
    m_invalidOutput = CKQSpan::Empty;
    const double rate = GetTicksPerSecond();
    // Output aliases are in operator time: the operator covers [0, duration] of it.
    CKQSpan extent(0.0, GetDuration());
    extent.QuantizeInPlace(rate);

    const CKQSpan within = work & m_outputAliases.GetAliasesSpan();
    const ULONG count = m_outputAliases.GetNumAliases();
    // The span is widened to whole aliases at both ends, because a new piece may join its
    // neighbours. With aliases 0-2, 2-5 and 5-9 and 3-4 invalid, the start brings in 0-2 and the
    // stop 2-5, so 0-5 is rebuilt.
    if (within.IsNotEmpty()) {
        const ULONG i = m_outputAliases.FindIndexFromTime(within.GetStart());
        if (i < count)
            work |= SpanOf(m_outputAliases.GetAlias(i == 0 ? 0 : i - 1));
        const ULONG j = m_outputAliases.FindIndexFromTime(within.GetStop());
        if (j < count)
            work |= SpanOf(m_outputAliases.GetAlias(j));
    }
    // Rounded first and cut to the extent second, so rounding cannot push the span past the
    // operator's ends.
    work.QuantizeInPlace(rate);
    work &= extent;

    if (m_ulCachingMode & KQCACHING_ALIASES) {
        // The old aliases are needed twice: to find what changed, and to tell the registry which
        // contents went away.
        const CKQDataAliasArray before = m_outputAliases;
        hr = OnGenerateOutputAliases(work);
        if (FAILED(hr)) {
            // The span was taken out of the invalid range above and has to go back, or the failed
            // part would pass for valid.
            OnInvalidateOutputPortAliases(work);
            return hr;
        }
        if (m_invalidOutput.IsEmpty()) {
            CKQSpan diff = CKQSpan::Empty;
            m_outputAliases.Diff(before, work, diff);
            if (diff.IsNotEmpty()) {
                // Removals come before additions. Content that moves from 0-5 to 6-9 is first
                // marked for removal, and BuildSlicesByAliases then cancels the mark, so its
                // channel stays registered.
                GatherAliasesToUnregister(diff, before);
                BuildSlicesByAliases(diff);
                OnInvalidateExpr(TimeSpanOf(diff.GetStart(), diff.GetStop()));
                m_bNeedRegister = TRUE;
            }
        }
    } else {
        hr = OnGenerateOutputAliases(work);
        if (FAILED(hr)) {
            OnInvalidateOutputPortAliases(work);
            return hr;
        }
    }
    if (m_invalidOutput.IsNotEmpty()) {
        // An invalidation overlapped the generation, so the new aliases may rest on old data: they
        // are cleared and the whole span is queued again.
        OnInvalidateOutputPortAliases(work);
        m_outputAliases.ClearAliases(work);
        return KQ_E_NOTSERVEDHERE;
    }
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnSetInputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases* aliases)
{
    if (!aliases)
        return E_POINTER;
    CKQEnumDataAliases read(aliases);
    CKQDataAliasArray incoming(read);
    PropLock();
    const ULONG entry = MapInputToAliasEntry(sender);
    if (entry == KQPORT_NOTFOUND) {
        PropUnLock();
        return E_INVALIDARG;
    }
    const double start = GetStartTime();
    // The caller speaks in timeline time, the stored aliases are in operator time. With a start
    // time of 10, an alias at 12-15 is stored at 2-5.
    const CKQSpan local = span << start;
    incoming.OffsetAliases(-start);
    CKQRegion changed;
    // An input that sends the same aliases again stops here, which keeps unchanged data from
    // invalidating the output.
    incoming.Diff(m_inputAliases[entry].aliases, local, changed);
    if (changed.IsEmpty()) {
        PropUnLock();
        return S_OK;
    }
    m_inputAliases[entry].aliases.ReplaceAliases(local, incoming);
    OnInvalidateOutputPortAliases(changed.GetBoundingSpan());
    CKQPortIn* port = m_inputAliases[entry].port;
    // The entry holds a bare pointer, so the port gets a reference before the lock goes; the hook
    // then runs unlocked on a port that cannot vanish.
    port->AddRef();
    PropUnLock();
    OnInputPortDataChanged(port, changed);
    port->Release();
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnGetOutputAliases(IUnknown*, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* aliases = new (std::nothrow) CKQEnumDataAliases;
    if (!aliases)
        return E_OUTOFMEMORY;
    PropLock();
    const double start = GetStartTime();
    const CKQSpan local = span << start;
    HRESULT hr = S_OK;
    // A bypassed operator shows its first input unchanged, so that input's aliases are the answer
    // and the output aliases are not validated. Without any input there is nothing to show, which
    // is an error.
    if (GetBypass()) {
        if (m_inputAliases.empty())
            hr = E_UNEXPECTED;
        else
            m_inputAliases[0].aliases.GetAliases(local, *aliases);
    } else {
        hr = OnValidateOutputAliases();
        if (SUCCEEDED(hr))
            m_outputAliases.GetAliases(local, *aliases);
    }
    PropUnLock();
    if (FAILED(hr)) {
        aliases->Release();
        return hr;
    }
    // Turns operator time back into timeline time, undoing the shift applied to the query span
    // above.
    aliases->OffsetAliases(start);
    *out = aliases;
    return hr;
}

namespace {

// The port of `ports` that `sender` is, when it is a property proxy port; one
// reference. Called under the property lock.
template <class Port> Port* ProxyPortOf(const std::vector<Port*>& ports, IUnknown* sender)
{
    for (Port* port : ports) {
        if (!port || KQIsSameObject(static_cast<IKQMediaPort*>(port), sender) != S_OK)
            continue;
        tagKQMEDIAPORTINFO info;
        // A port that matches but is no proxy ends the search with null, which sends the caller
        // down the ordinary alias path.
        if (FAILED(port->GetInfo(&info)) || !(info.dwFlags & KQPORT_PROXY))
            return nullptr;
        port->AddRef();
        return port;
    }
    return nullptr;
}

} // namespace

// Both proxy branches ask the proxy graph under the property lock: the graph
// goes with the operator's last proxy port, which is deleted under that lock.
HRESULT CKQBaseImageOperEx::HandleGetOutputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    PropLock();
    CKQPortOut* port = sender && m_pProxyGraph ? ProxyPortOf(m_aOutputs, sender) : nullptr;
    if (!port) {
        PropUnLock();
        return OnGetOutputAliases(sender, span, out);
    }
    // The proxied property's source answers in the operator's inner time.
    const double start = GetStartTime();
    *out = nullptr;
    HRESULT hr = m_pProxyGraph->GetOutputAliases(port, span << start, out);
    if (SUCCEEDED(hr)) {
        // A success without an enumerator is turned into an error, so callers may use the pointer
        // whenever the call succeeded.
        if (*out)
            (*out)->Offset(start);
        else
            hr = E_POINTER;
    }
    PropUnLock();
    port->Release();
    return hr;
}

HRESULT CKQBaseImageOperEx::HandleSetInputAliases(IUnknown* sender, const CKQSpan& span,
                                                  IKQEnumGraphDataAliases* aliases)
{
    if (!aliases)
        return E_POINTER;
    PropLock();
    CKQPortIn* port = sender && m_pProxyGraph ? ProxyPortOf(m_aInputs, sender) : nullptr;
    if (!port) {
        PropUnLock();
        return OnSetInputAliases(sender, span, aliases);
    }
    // The source behind a proxy input works in inner time: the aliases move
    // there for the call and back after it, as the caller still holds them.
    const double start = GetStartTime();
    aliases->Offset(-start);
    const HRESULT hr = m_pProxyGraph->SetInputAliases(port, span << start, aliases);
    aliases->Offset(start);
    PropUnLock();
    port->Release();
    return hr;
}

HRESULT CKQBaseImageOperEx::InsertPortIn(ULONG index, const wchar_t* name, ULONG type, CKQPortIn** out,
                                         const wchar_t* userName, ULONG flags, BOOL notify)
{
    CKQPortIn* port = nullptr;
    const HRESULT hr = CKQBaseImageOper::InsertPortIn(index, name, type, &port, userName, flags, notify);
    if (SUCCEEDED(hr) && port) {
        tagKQMEDIAPORTINFO info;
        // The descriptions run parallel to the port list and must shift with it. OnLoadState uses
        // them by index to set the ports up again, so a missed insertion would give later ports
        // the wrong description.
        if (SUCCEEDED(port->GetInfo(&info)) && index <= m_inputDescriptions.size())
            m_inputDescriptions.insert(m_inputDescriptions.begin() + index, info);
    }
    if (out)
        *out = port; // the port list holds it, as the base hands it out
    return hr;
}

HRESULT CKQBaseImageOperEx::InsertPortOut(ULONG index, const wchar_t* name, ULONG type, CKQPortOut** out,
                                          const wchar_t* userName, ULONG flags, BOOL notify)
{
    CKQPortOut* port = nullptr;
    const HRESULT hr = CKQBaseImageOper::InsertPortOut(index, name, type, &port, userName, flags, notify);
    if (SUCCEEDED(hr) && port) {
        tagKQMEDIAPORTINFO info;
        if (SUCCEEDED(port->GetInfo(&info)) && index <= m_outputDescriptions.size())
            m_outputDescriptions.insert(m_outputDescriptions.begin() + index, info);
    }
    if (out)
        *out = port; // the port list holds it, as the base hands it out
    return hr;
}

HRESULT CKQBaseImageOperEx::DeletePortIn(ULONG index, BOOL notify)
{
    const HRESULT hr = CKQBaseImageOper::DeletePortIn(index, notify);
    // Erased only after the base has really deleted the port; a refused deletion must leave both
    // lists matched.
    if (SUCCEEDED(hr) && index < m_inputDescriptions.size())
        m_inputDescriptions.erase(m_inputDescriptions.begin() + index);
    return hr;
}

HRESULT CKQBaseImageOperEx::DeletePortOut(ULONG index, BOOL notify)
{
    const HRESULT hr = CKQBaseImageOper::DeletePortOut(index, notify);
    if (SUCCEEDED(hr) && index < m_outputDescriptions.size())
        m_outputDescriptions.erase(m_outputDescriptions.begin() + index);
    return hr;
}

HRESULT CKQBaseImageOperEx::OnLoadState(IStream* stream)
{
    PropLock();
    // Ports are set up again from their descriptions before the base reads the stream. The loops
    // stop at the shorter list, so a port without a description is left alone.
    for (size_t i = 0; i < m_inputDescriptions.size() && i < m_aInputs.size(); ++i)
        m_aInputs[i]->Initialize(&m_inputDescriptions[i]);
    for (size_t i = 0; i < m_outputDescriptions.size() && i < m_aOutputs.size(); ++i)
        m_aOutputs[i]->Initialize(&m_outputDescriptions[i]);
    PropUnLock();
    return CKQBaseImageOper::OnLoadState(stream);
}

void CKQBaseImageOperEx::OnInputPortCreated(CKQPortIn* port)
{
    CKQBaseImageOper::OnInputPortCreated(port);
    tagKQMEDIAPORTINFO info;
    // Proxy ports are served by the proxy graph and get no alias entry, which is why entry numbers
    // can differ from port numbers.
    if (FAILED(port->GetInfo(&info)) || (info.dwFlags & KQPORT_PROXY))
        return;
    PropLock();
    // The entry starts without aliases and does not own the port; OnDeleteInputPort must remove it
    // before the port goes. A further input affects the output everywhere, hence the full
    // invalidation.
    m_inputAliases.push_back({CKQDataAliasArray(), port});
    OnInvalidateOutputPortAliases(CKQSpan::Days);
    PropUnLock();
}

void CKQBaseImageOperEx::OnDeleteInputPort(CKQPortIn* port)
{
    PropLock();
    const ULONG entry = MapInputToAliasEntry(static_cast<IKQMediaPort*>(port));
    // The test for a null port matters because MapInputToAliasEntry answers a null sender with
    // entry 0, and the first input's aliases would then be erased.
    if (port && entry != KQPORT_NOTFOUND) {
        OnInvalidateOutputPortAliases(CKQSpan::Days);
        m_inputAliases.erase(m_inputAliases.begin() + entry);
    }
    PropUnLock();
    CKQBaseImageOper::OnDeleteInputPort(port);
}

HRESULT CKQBaseImageOperEx::OnPropertyChange(DISPID dispid, ULONG flags)
{
    // The state is marked stale before the base class passes the change on, so anyone who queries
    // in response does not get old aliases.
    if (ChangesState(dispid))
        OnInvalidateStateAliases();
    return CKQBaseImageOper::OnPropertyChange(dispid, flags);
}

HRESULT CKQBaseImageOperEx::OnIntrinsicStateChanged(const CKQSpan& span)
{
    PropLock();
    OnInvalidateStateAliases();
    // The span is in operator time, as OnNotify converted it. State and output are marked under
    // one lock, so no validation can slip in between them.
    OnInvalidateOutputPortAliases(span);
    PropUnLock();
    return CKQBaseImageOper::OnIntrinsicStateChanged(span);
}

HRESULT CKQBaseImageOperEx::OnRenderFrame(double time, double other)
{
    // State aliases may depend on the frame being rendered, so they are marked stale before the
    // base class notifies the outputs.
    OnInvalidateStateAliases();
    return CKQBaseImageOper::OnRenderFrame(time, other);
}

// Runs a change of position or length and compares the extent read before and after it, rather
// than trusting the arguments, since the base may adjust or refuse them. Moving a 10 second
// operator from 5 to 7 turns 5-15 into 7-17 and triggers the span handling.
template <class Change> HRESULT CKQBaseImageOperEx::ChangeExtent(Change change)
{
    const CKQSpan before(GetStartTime(), GetStartTime() + GetDuration());
    const HRESULT hr = change();
    const CKQSpan after(GetStartTime(), GetStartTime() + GetDuration());
    if (after != before)
        OnOperatorSpanChanged();
    return hr;
}

HRESULT CKQBaseImageOperEx::OnSetStartTime(double start)
{
    return ChangeExtent([&] { return CKQBaseImageOper::OnSetStartTime(start); });
}

HRESULT CKQBaseImageOperEx::OnSetDuration(double duration)
{
    return ChangeExtent([&] { return CKQBaseImageOper::OnSetDuration(duration); });
}

HRESULT CKQBaseImageOperEx::OnTrimStart(double delta)
{
    return ChangeExtent([&] { return CKQBaseImageOper::OnTrimStart(delta); });
}

HRESULT CKQBaseImageOperEx::OnTrimEnd(double delta)
{
    return ChangeExtent([&] { return CKQBaseImageOper::OnTrimEnd(delta); });
}

// Drops output aliases that lie outside 0 to the duration. When aliases cover 0-10 and the
// duration shrinks to 6, the piece 6-10 leaves the registry and the alias array and is marked
// invalid.
void CKQBaseImageOperEx::OnOperatorSpanChanged()
{
    PropLock();
    CKQSpan extent(0.0, GetDuration());
    extent.QuantizeInPlace(GetTicksPerSecond());
    const CKQSpan all = m_outputAliases.GetAliasesSpan();
    CKQSpan changed = CKQSpan::Empty;
    auto drop = [&](const CKQSpan& piece) {
        // The piece is copied out first, because unregistering needs to know its contents and
        // clearing destroys them.
        CKQDataAliasArray those;
        m_outputAliases.GetAliases(piece, those);
        GatherAliasesToUnregister(piece, those);
        m_outputAliases.ClearAliases(piece);
        changed = changed.IsEmpty() ? piece : changed | piece;
    };
    if (m_outputAliases.GetNumAliases() && all.GetStart() < extent.GetStart() - kEpsilon)
        drop(CKQSpan(all.GetStart(), extent.GetStart()));
    // The count is tested again, as the first drop may have emptied the array.
    if (m_outputAliases.GetNumAliases() && extent.GetStop() < all.GetStop() - kEpsilon)
        drop(CKQSpan(extent.GetStop(), all.GetStop()));
    if (changed.IsNotEmpty())
        OnInvalidateOutputPortAliases(changed);
    PropUnLock();
}

HRESULT CKQBaseImageOperEx::OnNewSampleRate()
{
    CKQBaseImageOper::OnNewSampleRate();
    // Aliases are snapped to the tick grid, so a new rate makes them all stale; a full activation
    // marks them invalid.
    return Activate();
}

HRESULT CKQBaseImageOperEx::OnHandleEvent(REFGUID eventId, void* data)
{
    if (eventId == KQEVENT_ContentAttach && m_pContent && data) {
        IUnknown* content = nullptr;
        static_cast<IUnknown*>(data)->QueryInterface(IID_IKQContent, reinterpret_cast<void**>(&content));
        // Attaching the content the operator already has changes nothing; a different one makes it
        // give up its registrations.
        if (KQIsSameObject(content, m_pContent) != S_OK)
            Deactivate();
        if (content)
            content->Release();
    } else if (eventId == KQEVENT_ContentDetach && m_pContent) {
        Deactivate();
    } else if (eventId == kEventCachingMode) {
        // The data is a mask of the caching modes to switch off, and without data it covers every
        // mode. This event can only clear bits, not set them.
        const ULONG off = data ? *static_cast<const ULONG*>(data) : 0xFFFFFFFFu;
        ULONG old = m_ulCachingMode.load();
        // The loop yields the exact value that was replaced. Comparing it with the new one flushes
        // a cache only for the caller that really switched its bit off, even when other threads
        // change the mode.
        while (!m_ulCachingMode.compare_exchange_weak(old, old & ~off)) {
        }
        const ULONG now = old & ~off;
        if ((old & KQCACHING_ALIASES) && !(now & KQCACHING_ALIASES))
            FlushAliasRegistry();
        if ((old & KQCACHING_EXPRESSIONS) && !(now & KQCACHING_EXPRESSIONS))
            FlushExprCache();
    }
    CKQBaseImageOper::OnHandleEvent(eventId, data);
    return S_OK;
}

// ---------------------------------------------------------------- slices

bool CKQBaseImageOperEx::CanMergeAliases(const tagKQGRAPHDATAALIAS& a, const tagKQGRAPHDATAALIAS& b)
{
    // Expects a before b. Aliases at 2-4 and 4-7 touch and may merge; a gap larger than the
    // tolerance prevents it. Two finite sources merge whatever their contents, two undefined ones
    // only with the same content, and a mixed pair does not merge.
    if (std::fabs(b.dStart - a.dStop) > kEpsilon)
        return false;
    if (Defined(a.dSource) != Defined(b.dSource))
        return false;
    return Defined(a.dSource) || a.idContent == b.idContent;
}

// Rebuilds the slices over a span from the output aliases. For mergeable aliases 0-2 and 2-5,
// another at 7-9 and a build of 0-10, the walk adds 0-5, 5-7 and 7-9; the merge at 10 then adds 9
// to the end of the timeline. Contents found on the way are entered in the registry.
HRESULT CKQBaseImageOperEx::BuildSlicesByAliases(const CKQSpan& span)
{
    if (!(span.GetStart() < kDaysStop - kEpsilon))
        return S_OK;
    double r = span.GetStart() <= kDaysStart + kEpsilon ? kDaysStart : static_cast<double>(span.GetStart());
    const double s = span.GetStop() >= kDaysStop - kEpsilon ? kDaysStop : static_cast<double>(span.GetStop());
    const CKQSpan build(r, s);

    PropLock();
    CKQTimeSpans old;
    // The slices as they were are kept for InvalidateSliceDiffs, which drops cached expressions
    // only where a slice changed.
    old.Copy(m_slices, TimeSpanOf(r, s));

    std::map<GUID, int, GUIDLess> repetitions;
    const ULONG count = m_outputAliases.GetNumAliases();
    ULONG i = m_outputAliases.FindAlias(r);
    bool walk = true;
    // No alias lies at the start: either the whole span is empty and becomes one slice, or a gap
    // leads up to the first alias inside it.
    if (i == KQPORT_NOTFOUND) {
        i = m_outputAliases.FindAlias(CKQSpan(r, s));
        if (i == KQPORT_NOTFOUND) {
            m_slices.AddTimeSpan(TimeSpanOf(r, s));
            walk = false;
        } else {
            const double start = m_outputAliases.GetAlias(i).dStart;
            m_slices.AddTimeSpan(TimeSpanOf(r, start));
            r = start;
        }
    }
    while (walk && i < count && r < s - kEpsilon) {
        const tagKQGRAPHDATAALIAS& alias = m_outputAliases.GetAlias(i);
        if (r < alias.dStart - kEpsilon) {
            // The gap before the alias is a slice of its own, even where it
            // reaches past the build.
            m_slices.AddTimeSpan(TimeSpanOf(r, alias.dStart));
            r = alias.dStart;
            continue;
        }
        AddAliasToRegister(alias, repetitions);
        double end = alias.dStop;
        ULONG j = i;
        // The run grows over neighbours as long as each pair may merge. Every alias in it is still
        // registered on its own, since the registry goes by content and not by slice.
        while (j + 1 < count && end < s - kEpsilon) {
            const tagKQGRAPHDATAALIAS& next = m_outputAliases.GetAlias(j + 1);
            if (!CanMergeAliases(m_outputAliases.GetAlias(j), next))
                break;
            AddAliasToRegister(next, repetitions);
            end = next.dStop;
            ++j;
        }
        const CKQSpan run = CKQSpan(r, end) & CKQSpan::Days;
        if (run.IsNotEmpty())
            m_slices.AddTimeSpan(TimeSpanOf(run.GetStart(), run.GetStop()));
        r = end;
        i = j + 1;
    }
    // The build may have cut a slice at either edge; joining there restores pieces that belong
    // together. Repetitions come next, as they divide slices on purpose, and the comparison with
    // the old slices has to come last.
    MergeAdjacentSlices(build.GetStart());
    MergeAdjacentSlices(build.GetStop());
    ForceSlicesForRepetitions(repetitions);
    InvalidateSliceDiffs(build, old, m_slices);
    PropUnLock();
    return S_OK;
}

void CKQBaseImageOperEx::MergeAdjacentSlices(double time)
{
    const ULONG count = m_outputAliases.GetNumAliases();
    if (count == 0) {
        m_slices.AddTimeSpan(CKQTimeSpan::Days);
        return;
    }
    const ULONG i = m_outputAliases.FindIndexFromTime(time);
    if (i == 0) {
        // Before the first alias and after the last there is only empty time, which always forms
        // one slice up to the end of the timeline.
        const CKQSpan before(kDaysStart, m_outputAliases.GetAlias(0).dStart);
        if (before.IsNotEmpty())
            m_slices.AddTimeSpan(TimeSpanOf(before.GetStart(), before.GetStop()));
        return;
    }
    if (i >= count) {
        const CKQSpan after(m_outputAliases.GetAlias(count - 1).dStop, kDaysStop);
        if (after.IsNotEmpty())
            m_slices.AddTimeSpan(TimeSpanOf(after.GetStart(), after.GetStop()));
        return;
    }
    const tagKQGRAPHDATAALIAS& prev = m_outputAliases.GetAlias(i - 1);
    const tagKQGRAPHDATAALIAS& cur = m_outputAliases.GetAlias(i);
    // Inside an alias there is no border between neighbours, so there is nothing to join.
    if (cur.dStart < time && time < cur.dStop)
        return;
    const CKQTime at(KQTF_SECONDS, time);
    bool merge;
    if (at == CKQTime(KQTF_SECONDS, prev.dStop) || at == CKQTime(KQTF_SECONDS, cur.dStart))
        merge = CanMergeAliases(prev, cur);
    else
        merge = prev.dStop < time && time < cur.dStart;
    if (!merge)
        return;
    const unsigned j = m_slices.FindIndexFromTime(at);
    if (j > 0 && j != CKQTimeSpans::NotFound && j < m_slices.GetNumTimeSpans()) {
        const CKQTimeSpan joined(m_slices[j - 1].GetStart(), m_slices[j].GetStop());
        m_slices.AddTimeSpan(joined);
    }
}

void CKQBaseImageOperEx::ForceSlicesForRepetitions(const std::map<GUID, int, GUIDLess>& repetitions)
{
    for (const auto& [content, flag] : repetitions) {
        (void)flag;
        const auto found = m_registry.find(content);
        if (found == m_registry.end())
            continue;
        const CKQDataAliasArray& aliases = found->second;
        for (ULONG a = 0; a < aliases.GetNumAliases(); ++a) {
            const tagKQGRAPHDATAALIAS& first = aliases.GetAlias(a);
            const CKQSpan firstSource(first.dSource, first.dSource + first.dStop - first.dStart);
            for (ULONG b = a + 1; b < aliases.GetNumAliases(); ++b) {
                const tagKQGRAPHDATAALIAS& second = aliases.GetAlias(b);
                const CKQSpan secondSource(second.dSource, second.dSource + second.dStop - second.dStart);
                // Finds the part of the source that two aliases of one content share. If one shows
                // source 0-4 at 0-4 and the other source 2-6 at 10-14, they share 2-4.
                const CKQSpan overlap = firstSource & secondSource;
                if (overlap.IsEmpty())
                    continue;
                // Shifts the shared source span back to each place it is shown: 2-4 and 10-12 in
                // that example. Both become slices of equal length over the same source.
                const CKQSpan atFirst = overlap << (first.dSource - first.dStart);
                const CKQSpan atSecond = overlap << (second.dSource - second.dStart);
                m_slices.AddTimeSpan(TimeSpanOf(atFirst.GetStart(), atFirst.GetStop()));
                m_slices.AddTimeSpan(TimeSpanOf(atSecond.GetStart(), atSecond.GetStop()));
            }
        }
    }
}

void CKQBaseImageOperEx::InvalidateSliceDiffs(const CKQSpan& span, const CKQTimeSpans& oldSlices,
                                              const CKQTimeSpans& newSlices)
{
    const CKQTimeSpan window = TimeSpanOf(span.GetStart(), span.GetStop());
    unsigned i = oldSlices.FindTimeSpan(window);
    if (i == CKQTimeSpans::NotFound)
        return;
    unsigned k = newSlices.FindTimeSpan(window);
    CKQRegion changed;
    for (; i < oldSlices.GetNumTimeSpans(); ++i) {
        const CKQTimeSpan& old = oldSlices[i];
        // Both lists run forward in time, so the position in the new slices only advances and one
        // pass is enough.
        while (k != CKQTimeSpans::NotFound && k < newSlices.GetNumTimeSpans() &&
               newSlices[k].GetStart() < old.GetStart())
            ++k;
        // A slice survives only if start and stop are both the same. When old 5-10 is now 5-7 and
        // 7-10, all of 5-10 is invalidated.
        const bool gone = k == CKQTimeSpans::NotFound || k >= newSlices.GetNumTimeSpans() ||
                          !(newSlices[k].GetStart() == old.GetStart()) || !(newSlices[k].GetStop() == old.GetStop());
        if (gone)
            changed |= CKQSpan(old.GetStart().GetSeconds(), old.GetStop().GetSeconds());
    }
    const std::vector<CKQSpan> spans = SpansOf(changed);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        OnInvalidateExpr(TimeSpanOf(it->GetStart(), it->GetStop()));
}

// ---------------------------------------------------------------- alias registry

OVT_CHANNEL CKQBaseImageOperEx::ChannelOf(const GUID& content)
{
    // The channel is zeroed and named after the content's id, so registering and unregistering
    // build the same key. The text form takes 39 characters with its terminator and fits the 64
    // given.
    OVT_CHANNEL channel{};
    channel.type = OVT_CHANNELTYPE_VIDEO;
    StringFromGUID2(content, channel.name, 64);
    return channel;
}

// Records that a content is in use over the alias's span. In m_pending, 1 stands for a channel
// still to be registered and 0 for one still to be unregistered; a content already registered and
// not pending needs no entry.
void CKQBaseImageOperEx::AddAliasToRegister(const tagKQGRAPHDATAALIAS& alias,
                                            std::map<GUID, int, GUIDLess>& repetitions)
{
    const GUID& content = alias.idContent;
    const auto pending = m_pending.find(content);
    if (pending != m_pending.end()) {
        // A removal not yet told to the manager is cancelled: the channel stays.
        if (pending->second == 0)
            m_pending.erase(pending);
    } else if (m_registry.find(content) == m_registry.end()) {
        m_pending[content] = 1;
    }
    CKQDataAliasArray& registered = m_registry[content];
    registered.ReplaceAliases(SpanOf(alias), &alias);
    // Only a content shown more than once with a real source time can have overlapping source
    // spans, so only those are handed to ForceSlicesForRepetitions.
    if (registered.GetNumAliases() > 1 && Defined(alias.dSource))
        repetitions[content] = 1;
}

// Takes the aliases within the span out of the registry and notes a removal once a content has
// none left. Shortening a content's only alias from 0-5 to 0-3 clears 3-5 but keeps its channel.
HRESULT CKQBaseImageOperEx::GatherAliasesToUnregister(const CKQSpan& span, const CKQDataAliasArray& aliases)
{
    if (aliases.GetNumAliases() == 0 || span.GetStop() <= 0.0)
        return S_OK;
    const ULONG first = aliases.FindAlias(span);
    if (first == KQPORT_NOTFOUND)
        return S_OK;
    for (ULONG i = first; i < aliases.GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& alias = aliases.GetAlias(i);
        const CKQSpan piece = SpanOf(alias) & span;
        // The aliases are in time order, so the first one outside the span ends the search.
        if (piece.IsEmpty())
            break;
        const GUID& content = alias.idContent;
        const auto found = m_registry.find(content);
        if (found == m_registry.end()) {
            m_pending[content] = 0;
            continue;
        }
        if (found->second.FindAlias(alias.dStart) == KQPORT_NOTFOUND)
            return E_UNEXPECTED;
        found->second.ClearAliases(piece);
        const bool whole = span.GetStart() <= alias.dStart + kEpsilon && span.GetStop() >= alias.dStop - kEpsilon;
        if (whole && found->second.GetNumAliases() == 0) {
            m_registry.erase(found);
            const auto pending = m_pending.find(content);
            // A content added and dropped again between two registrations cancels out, and the
            // manager hears of neither.
            if (pending != m_pending.end() && pending->second != 0)
                m_pending.erase(pending); // never told to the manager
            else
                m_pending[content] = 0;
        }
    }
    return S_OK;
}

HRESULT CKQBaseImageOperEx::RegisterAliases()
{
    PropLock();
    if (!m_pAliasManager) {
        PropUnLock();
        return KQ_E_NOTSERVEDHERE;
    }
    const HRESULT hr = OnValidateOutputAliases();
    if (FAILED(hr)) {
        PropUnLock();
        return hr;
    }
    std::map<GUID, int, GUIDLess> work;
    IAliasManager* manager = nullptr;
    if ((m_ulCachingMode & KQCACHING_ALIASES) && m_pContent && m_bNeedRegister) {
        // The pending work is moved out under the lock and carried out without it, so the manager
        // can call back without meeting a held lock. The extra reference keeps the manager alive
        // if the registry is flushed meanwhile.
        work.swap(m_pending);
        m_bNeedRegister = FALSE;
        manager = m_pAliasManager;
        manager->AddRef();
    }
    PropUnLock();
    if (!manager)
        return S_OK;
    IUnknown* listener = static_cast<IVUSKChannelListener2*>(&m_xChannelListener);
    for (const auto& [content, add] : work) {
        if (add) {
            const OVT_CHANNEL channel = ChannelOf(content);
            manager->RegisterChannel(nullptr, &channel, listener);
        }
    }
    // Removals follow in a second pass, after all the new channels have been registered.
    for (const auto& [content, add] : work) {
        if (!add) {
            const OVT_CHANNEL channel = ChannelOf(content);
            manager->UnregisterChannel(nullptr, &channel, listener);
        }
    }
    manager->Release();
    return S_OK;
}

HRESULT CKQBaseImageOperEx::OnCommitAliases()
{
    if (RegisterAliases() != S_OK)
        return S_FALSE;
    PropLock();
    // RegisterAliases let go of the lock, so content and manager may have disappeared since and
    // are tested again.
    if (!m_pContent || !m_pAliasManager) {
        PropUnLock();
        return S_FALSE;
    }
    for (ULONG i = 0; i < m_outputAliases.GetNumAliases(); ++i) {
        const tagKQGRAPHDATAALIAS& alias = m_outputAliases.GetAlias(i);
        const tagVUSKChannel record{alias.idContent, KQ_MT_IMAGE};
        // Reports the part of the source in use: an alias at 2-6 with source 3 gives a range from
        // 3 with length 4. Without a source time the range starts at 0 and is practically
        // unlimited.
        if (Defined(alias.dSource))
            m_pAliasManager->AddUsedRange(&record, alias.dSource, alias.dStop - alias.dStart);
        else
            m_pAliasManager->AddUsedRange(&record, 0.0, 3.4028235e38);
    }
    PropUnLock();
    return S_OK;
}

void CKQBaseImageOperEx::FlushAliasRegistry()
{
    PropLock();
    std::vector<GUID> registered;
    for (const auto& entry : m_registry)
        registered.push_back(entry.first);
    m_registry.clear();
    m_pending.clear();
    IAliasManager* manager = m_pAliasManager;
    // The member's reference moves to the local pointer, which is released at the end. A second
    // caller finds null and stops, and RegisterAliases refuses to work until Activate has fetched
    // a manager again.
    m_pAliasManager = nullptr;
    m_bNeedRegister = FALSE;
    PropUnLock();
    if (!manager)
        return;
    // The manager is called only after the lock is released, on the ids copied out above. The
    // channels go first, then the plug, and the reference last.
    IUnknown* listener = static_cast<IVUSKChannelListener2*>(&m_xChannelListener);
    for (const GUID& content : registered) {
        const OVT_CHANNEL channel = ChannelOf(content);
        manager->UnregisterChannel(nullptr, &channel, listener);
    }
    manager->RemovePlug(GetControllingUnknown());
    manager->Release();
}

STDMETHODIMP CKQBaseImageOperEx::XChannelListener::ChannelEvents(ULONG count, tagVUSKChannelEvent* events)
{
    // The listener has no state of its own and passes the events on to the operator it is embedded
    // in.
    return Owner()->HandleVUSKEvents(count, events);
}
