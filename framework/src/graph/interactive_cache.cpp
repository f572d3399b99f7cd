/*
 * Keeps rendered images for reuse while a user works interactively, and decides when a stored
 * image may be served or a new one added. Fetch and Cache apply the shared checks under the
 * referee's lock, then call the DoFetch, DoFetchAny and DoAdd of a derived class, which reach a
 * store keyed by time or by data alias. Invalidation raises the counters of registered cookies, so
 * work begun before a change is refused afterwards. Spans marked as non-animated let one stored
 * image stand for a whole stretch of time. The input helpers join it up: try Fetch, otherwise
 * request the data upstream, extract the image and Cache it.
 */
#include <pendra/current_properties.h>
#include <pendra/expression_exposure.h>
#include <pendra/graph_codes.h>
#include <pendra/interactive_cache.h>
#include <pendra/mf_nodes.h>
#include <pendra/ole_exception.h>
#include <pendra/render_controller.h>

#include <corbel/coord_converter.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

using platform::ComPtr;

namespace {

// Request flag that gets a fetch past the global bypass and a store past the user-input check.
constexpr DWORD kFlagSingleSlice = 0x40;
constexpr DWORD kImageFlagFields = 0x2;

// The abort flag is optional, and a missing one means not aborted. It is read atomically because
// another thread may set it during the render.
bool Aborted(const tagKQGRAPHPARAM* param)
{
    return param->plAbort && std::atomic_ref<LONG>(*param->plAbort).load() != 0;
}

} // namespace

// ---- timers and statistics ----

LARGE_INTEGER CProcessingTimerImpl::Now()
{
    // Nanoseconds from a steady clock, so changes to the system time don't disturb measurements.
    LARGE_INTEGER now{};
    now.QuadPart = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
    return now;
}

void CProcessingTimerImpl::Start()
{
    m_start = Now();
    m_state = eStarted;
}

void CProcessingTimerImpl::Stop()
{
    ComputeDelta(Now());
    m_state = eStopped;
}

void CProcessingTimerImpl::ComputeDelta(LARGE_INTEGER now)
{
    m_time.QuadPart = std::llabs(now.QuadPart - m_start.QuadPart);
}

void CInteractiveCacheHelper::CProcessingStats::AverageWith(const CProcessingTimerImpl& timer)
{
    const LONGLONG sample = timer.GetProcessingTime().QuadPart;
    // Until a stopped timer has been taken in, each sample starts the average afresh instead of
    // adding to it.
    if (m_state != CProcessingTimerImpl::eStopped) {
        m_state = timer.GetState();
        m_start = timer.m_start;
        m_average = m_sum = sample;
        m_count = 1;
        return;
    }
    // With an average of 0 every sample would be an outlier for ever.
    if (m_average > 0 && std::llabs(sample - m_average) >= 4 * m_average)
        return;
    ++m_count;
    m_sum += sample;
    m_average = m_sum / m_count;
    // Turns the mean into a moving one. If s_ulSampling were 4, with four samples summing to 400,
    // a sample of 150 gives a sum of 550 and an average of 110; then the count returns to 4 and
    // the sum to 440, so one average share leaves for each sample that enters.
    if (m_count > s_ulSampling) {
        m_count = s_ulSampling;
        m_sum -= m_average;
    }
}

// ---- referee and cookies ----

void CProcessingsReferee::Register(LONG& counter)
{
    std::lock_guard hold(m_lock);
    m_counters.push_back(&counter);
}

void CProcessingsReferee::Unregister(LONG& counter)
{
    std::lock_guard hold(m_lock);
    // Searches from the newest entry, where short-lived cookies are found soonest, and removes a
    // single registration even if the counter was added twice.
    for (size_t i = m_counters.size(); i-- > 0;) {
        if (m_counters[i] == &counter) {
            m_counters.erase(m_counters.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool CProcessingsReferee::IsRegistered(const LONG& counter) const
{
    std::lock_guard hold(m_lock);
    for (size_t i = m_counters.size(); i-- > 0;)
        if (m_counters[i] == &counter)
            return true;
    return false;
}

BOOL CProcessingsReferee::AcquirePermissionFor(const LONG& counter) const
{
    // On TRUE the lock stays held, and the caller must call ReleasePermission on every path.
    // InvalidateAll waits for the same lock, so no invalidation can fall between the counter check
    // and the use of the store. On FALSE the lock is already released.
    m_lock.lock();
    if (std::atomic_ref<LONG>(const_cast<LONG&>(counter)).load() <= 0)
        return TRUE;
    m_lock.unlock();
    return FALSE;
}

void CProcessingsReferee::ReleasePermission() const
{
    m_lock.unlock();
}

void CProcessingsReferee::InvalidateAll()
{
    std::lock_guard hold(m_lock);
    // A counter above zero makes AcquirePermissionFor refuse, so a render that began before the
    // change can neither fetch nor store with it.
    for (size_t i = m_counters.size(); i-- > 0;)
        std::atomic_ref<LONG>(*m_counters[i]).fetch_add(1);
}

CProcessingsRefereeCookie::CProcessingsRefereeCookie(CInteractiveCacheHelper& cache)
    : CProcessingsRefereeCookie(cache.GetReferee())
{
}

CProcessingsRefereeCookie::CProcessingsRefereeCookie(CProcessingsReferee& referee) : m_referee(referee)
{
    m_referee.Register(m_counter);
}

CProcessingsRefereeCookie::~CProcessingsRefereeCookie()
{
    // Must run before m_counter disappears, or InvalidateAll would write to a dead address. The
    // referee therefore has to outlive its cookies.
    m_referee.Unregister(m_counter);
}

// ---- caching parameter ----

CCachingParam::CCachingParam(IUnknown* oper, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data, LONG* counter,
                             CProcessingTimerImpl* timer, tagKQGRAPHDATAALIAS* alias, ULONG buildStamp,
                             IMEContainer* container)
    : m_pOperator(oper), m_pParam(param), m_pData(data), m_pCounter(counter), m_pTimer(timer),
      m_buildStamp(buildStamp), m_pContainer(container), m_pAlias(alias)
{
    // The container is the only member held by reference count; the other pointers are borrowed
    // and must outlive this object.
    if (m_pContainer)
        m_pContainer->AddRef();
}

// Delegates so that the copy takes its own container reference; a memberwise copy would lead to
// two releases for one AddRef.
CCachingParam::CCachingParam(const CCachingParam& other)
    : CCachingParam(other.m_pOperator, other.m_pParam, other.m_pData, other.m_pCounter, other.m_pTimer, other.m_pAlias,
                    other.m_buildStamp, other.m_pContainer)
{
}

CCachingParam::~CCachingParam()
{
    if (m_pContainer)
        m_pContainer->Release();
}

bool CCachingParam::IsAliasNonAnimated() const
{
    // A source time of NaN or infinity means that the content isn't tied to a moment, so it counts
    // as non-animated.
    return m_pAlias && !std::isfinite(m_pAlias->dSource);
}

// ---- field rendering ----

tagKQGRAPHIMAGEPARAM* CIgnoreFieldRenderingFlag::GetImgParam(tagKQGRAPHPARAM* param)
{
    // The data type id is checked before the downcast; other parameter kinds have no dwImageFlags,
    // and for them the whole guard does nothing.
    if (!param || param->idDataType != KQGRAPHDATATYPE_IMAGEPARAM)
        return nullptr;
    return static_cast<tagKQGRAPHIMAGEPARAM*>(param);
}

CIgnoreFieldRenderingFlag::CIgnoreFieldRenderingFlag(tagKQGRAPHPARAM* param, BOOL ignore)
    : m_pParam(GetImgParam(param))
{
    if (!m_pParam)
        return;
    // Changes the caller's parameter in place for the lifetime of the guard, and the destructor
    // puts the saved flags back. Fetch and Cache use it for non-animated content, so the store
    // sees the same flags with the field bit cleared at both ends.
    m_savedFlags = m_pParam->dwImageFlags;
    if (ignore)
        m_pParam->dwImageFlags &= ~kImageFlagFields;
}

CIgnoreFieldRenderingFlag::~CIgnoreFieldRenderingFlag()
{
    if (m_pParam)
        m_pParam->dwImageFlags = m_savedFlags;
}

// ---- continuous user input ----

CCUIBState::CCUIBState(IUnknown* object) : m_global(GetGlobal()), m_local(GetLocal(object)) {}

LONG CCUIBState::GetGlobal()
{
    LONG value = 0;
    // The value stays 0 if the property isn't set.
    CKqCurrentProperties().GetAmbientValue(KQ_CONTINUOUS_USER_INPUT, value);
    return value;
}

LONG CCUIBState::GetLocal(IUnknown* object)
{
    // Bit 4 is the mode that SetContinuousUserInputBrace opens on an object. With no object to
    // ask, the local state counts as set.
    return object ? static_cast<LONG>(KQGetEditBraceModes(object) & 4) : 1;
}

BOOL CCUIBState::ShouldCache(eTCacheType type) const
{
    switch (type) {
    case eInputCache:
        return ShouldCacheInput();
    case eOutputCache:
        return ShouldCacheOutput();
    default:
        return TRUE;
    }
}

// ---- non-animated slices ----

CNonAnimatedSlices::CNonAnimatedSlices(BOOL create)
{
    if (create)
        m_pSlices = std::make_shared<Slices>();
}

// Keeps the slices free of overlaps by cutting the new span out of the old ones. Adding 3 to 5
// with tag 0 to a slice 0 to 10 with tag 1 leaves 0 to 3 and 5 to 10 with tag 1, and 3 to 5 with
// tag 0.
void CNonAnimatedSlices::Add(const CKQTimeSpan& span, int tag)
{
    if (!m_pSlices)
        return;
    std::lock_guard hold(m_pSlices->lock);
    auto& slices = m_pSlices->slices;
    std::vector<std::pair<CKQTimeSpan, int>> kept;
    for (auto it = slices.begin(); it != slices.end();) {
        const CKQTimeSpan& slice = it->second.first;
        if (!slice.Overlap(span)) {
            ++it;
            continue;
        }
        // The leftover pieces are copied out before the erase, which destroys the node that slice
        // refers to.
        if (slice.GetStart() < span.GetStart())
            kept.emplace_back(CKQTimeSpan(slice.GetStart(), span.GetStart()), it->second.second);
        if (slice.GetStop() > span.GetStop())
            kept.emplace_back(CKQTimeSpan(span.GetStop(), slice.GetStop()), it->second.second);
        it = slices.erase(it);
    }
    for (const auto& piece : kept)
        if (piece.first.IsNotEmpty())
            slices.emplace(piece.first.GetStart().GetSeconds(), piece);
    // emplace would leave an existing entry with the same start untouched, so the overlapping
    // slices must be gone by now.
    slices.emplace(span.GetStart().GetSeconds(), std::make_pair(span, tag));
}

std::map<double, std::pair<CKQTimeSpan, int>>::const_iterator
CNonAnimatedSlices::SearchStart(const CKQTimeSpan& span) const
{
    // The caller must hold the lock and have checked m_pSlices. The map is ordered by start, so
    // the slice covering the span's start is the one at that key or the one just before it. With
    // slices at 0, 5 and 10, a span starting at 7 finds 10 by lower_bound and steps back to 5.
    const auto& slices = m_pSlices->slices;
    if (slices.size() < 2)
        return slices.begin();
    auto it = slices.lower_bound(span.GetStart().GetSeconds());
    if (it == slices.end())
        return std::prev(it);
    if (it->first != span.GetStart().GetSeconds() && it != slices.begin())
        --it;
    return it;
}

BOOL CNonAnimatedSlices::Contain(const CKQTimeSpan& span) const
{
    CKQTimeSpan found;
    return Contain(span, found);
}

BOOL CNonAnimatedSlices::Contain(const CKQTimeSpan& span, CKQTimeSpan& found) const
{
    if (!m_pSlices)
        return FALSE;
    std::lock_guard hold(m_pSlices->lock);
    for (auto it = SearchStart(span); it != m_pSlices->slices.end(); ++it) {
        const CKQTimeSpan& slice = it->second.first;
        // Starts only grow from here on, and a slice that starts later than the span can't contain
        // it.
        if (slice.GetStart() > span.GetStart())
            return FALSE;
        // Only slices with tag 1 count as non-animated; other tags just occupy their stretch of
        // time.
        if (it->second.second == 1 && slice.Contains(span)) {
            found = slice;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL CNonAnimatedSlices::Touch(const CKQTimeSpan& span) const
{
    CKQTimeSpan found;
    return Touch(span, found);
}

BOOL CNonAnimatedSlices::Touch(const CKQTimeSpan& span, CKQTimeSpan& found) const
{
    // Reset first, so the result is the union of the touched slices alone and not mixed with what
    // the caller passed in.
    found = CKQTimeSpan();
    if (!m_pSlices)
        return FALSE;
    std::lock_guard hold(m_pSlices->lock);
    BOOL touched = FALSE;
    for (auto it = SearchStart(span); it != m_pSlices->slices.end(); ++it) {
        const CKQTimeSpan& slice = it->second.first;
        // A slice that starts at or after the end of the span can't overlap it, and neither can
        // those after it.
        if (slice.GetStart() >= span.GetStop())
            break;
        if (it->second.second == 1 && slice.Overlap(span)) {
            found |= slice;
            touched = TRUE;
        }
    }
    return touched;
}

// ---- the cache ----

CSingleSliceProcessingTree CInteractiveCacheHelper::s_oSingleSliceProcessingTree;
// Shared by all caches. While it is set, Fetch misses except for single-slice requests, but Cache
// doesn't look at it and goes on adding.
std::atomic<LONG> CInteractiveCacheHelper::s_bCachesBypassed{0};

CInteractiveCacheHelper::CInteractiveCacheHelper(eTCacheType type, BOOL keepSlices)
    : m_type(type), m_slices(keepSlices)
{
}

// Stops both Fetch and Cache on this instance, but leaves stored images in place for when it is
// enabled again.
void CInteractiveCacheHelper::Enable(BOOL enable)
{
    m_enabled.exchange(enable ? 1 : 0);
}

BOOL CInteractiveCacheHelper::CachesAreBypassed()
{
    return s_bCachesBypassed.load() != 0;
}

void CInteractiveCacheHelper::SetCacheBypassing(BOOL bypass)
{
    s_bCachesBypassed.exchange(bypass ? 1 : 0);
}

BOOL CInteractiveCacheHelper::IsSliceAnimated(IKQExpression* expression)
{
    return IsExpressionAnimated(expression) == S_OK;
}

tagKQGRAPHDATAALIAS CInteractiveCacheHelper::SafeGetDataAlias(double time, const CKQDataAliasArray& aliases)
{
    const ULONG index = aliases.FindAlias(time);
    // An index outside the array means no match. A default alias is then returned by value, so the
    // caller needs no special case.
    if (index < aliases.GetNumAliases())
        return aliases.GetAlias(index);
    const CKQGraphDataAlias none;
    return *static_cast<const tagKQGRAPHDATAALIAS*>(none);
}

ULONG CInteractiveCacheHelper::GetBuildStamp(IUnknown* oper)
{
    ComPtr<IMEContainer> container;
    // A stamp of 0 stands for no container, and Cache skips its synchronization check for that
    // value.
    if (FAILED(MFNodeGetNearestMEContainer(oper, IID_IMEContainer, container.put_void())) || !container)
        return 0;
    return container->GetRebuildStamp();
}

void CInteractiveCacheHelper::SetContinuousUserInputBrace(IUnknown** objects, unsigned count, unsigned mode)
{
    // Mode 3 opens and mode 4 closes; other modes do nothing. The steps mirror each other: the
    // global property is set before the first brace opens and cleared after the last one closes,
    // so it covers the whole time in which the objects are in this mode. Null entries are skipped.
    if (mode == 3) {
        CKqCurrentProperties().SetRuntimeValue(KQ_CONTINUOUS_USER_INPUT, static_cast<long>(1));
        for (unsigned i = 0; objects && i < count; ++i)
            if (objects[i])
                KQOpenEditBrace(objects[i], 4);
    } else if (mode == 4) {
        for (unsigned i = 0; objects && i < count; ++i)
            if (objects[i])
                KQCloseEditBrace(objects[i]);
        CKqCurrentProperties().SetRuntimeValue(KQ_CONTINUOUS_USER_INPUT, static_cast<long>(0));
    }
}

HRESULT CInteractiveCacheHelper::ConvertImageToRenderController(const tagKQGRAPHPARAM* param, IUnknown*& object,
                                                                BOOL filledAlpha)
{
    if (!object)
        return S_OK;
    // An object that is already a render controller is left as it is, so repeated conversion does
    // no harm.
    ComPtr<IKQRenderController> already;
    if (object->QueryInterface(IID_IKQRenderController, already.put_void()) == S_OK)
        return S_OK;
    ComPtr<IKQImage> image;
    HRESULT hr = object->QueryInterface(IID_IKQImage, image.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IKQRenderController> controller;
    hr = KQCoCreateInstance(CLSID_KQRenderController, IID_IKQRenderController, controller.put_void());
    if (FAILED(hr))
        return hr;
    controller->SetImage(image.get());
    LONG width = 0, height = 0;
    double x = 0, y = 0, w = 0, h = 0;
    image->GetSize(&width, &height);
    image->GetPosition(&x, &y);
    image->GetAspect(&w, &h);
    controller->SetRes(width, height);
    controller->SetPos(static_cast<float>(x), static_cast<float>(y));
    controller->SetSize(static_cast<float>(w), static_cast<float>(h));
    controller->SetFilledAlpha(filledAlpha ? 1 : 0);
    if (param) {
        // The time is floored in its own format before it becomes a frame number, so a time within
        // a frame maps to the frame that contains it.
        const CKQTime floored = CKQTime(param->tsSpan.start).Floor();
        controller->SetFrame(
            static_cast<LONGLONG>(floored.GetTime(floored.GetFormat(), floored.GetTicksPerSecond())));
    }
    // The caller's reference to the image is swapped for one to the controller. All failures
    // return earlier and leave the object untouched.
    object->Release();
    object = controller.detach();
    return S_OK;
}

HRESULT CInteractiveCacheHelper::ConvertImageToRenderController(const tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data,
                                                                BOOL filledAlpha)
{
    return data ? ConvertImageToRenderController(param, data->pUnkResult, filledAlpha) : E_POINTER;
}

HRESULT CInteractiveCacheHelper::ParametrizeRenderController(const tagKQGRAPHIMAGEPARAM*, IUnknown* controller,
                                                             LONGLONG frame, BOOL setAlpha, BOOL filledAlpha)
{
    if (!controller)
        return S_FALSE;
    KQRenderControllerSetFrame(controller, frame);
    if (setAlpha)
        KQRenderControllerSetFilledAlpha(controller, filledAlpha ? 1 : 0);
    return S_OK;
}

HRESULT CInteractiveCacheHelper::ParametrizeRenderController(const tagKQGRAPHIMAGEPARAM* param, tagKQGRAPHDATA* data,
                                                             LONGLONG frame, BOOL setAlpha, BOOL filledAlpha)
{
    return ParametrizeRenderController(param, data ? data->pUnkResult : nullptr, frame, setAlpha, filledAlpha);
}

HRESULT CInteractiveCacheHelper::ParametrizeRenderController(const tagKQGRAPHPARAM* param, IUnknown* controller,
                                                             LONGLONG frame, BOOL setAlpha, BOOL filledAlpha)
{
    // A missing controller is reported as S_FALSE before the parameter is looked at, so E_FAIL
    // always means that a controller was there but the parameter was of the wrong kind.
    if (!controller)
        return S_FALSE;
    if (!param || param->idDataType != KQGRAPHDATATYPE_IMAGEPARAM)
        return E_FAIL;
    return ParametrizeRenderController(static_cast<const tagKQGRAPHIMAGEPARAM*>(param), controller, frame, setAlpha,
                                       filledAlpha);
}

HRESULT CInteractiveCacheHelper::ParametrizeRenderController(const tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data,
                                                             LONGLONG frame, BOOL setAlpha, BOOL filledAlpha)
{
    return ParametrizeRenderController(param, data ? data->pUnkResult : nullptr, frame, setAlpha, filledAlpha);
}

// Beyond the answer, it tells Cache through nonAnimated whether the field flag should be ignored
// when the image is stored.
BOOL CInteractiveCacheHelper::ShouldCache(const CCachingParam& param, BOOL& nonAnimated)
{
    nonAnimated = FALSE;
    const tagKQGRAPHPARAM* request = param.m_pParam;
    if (!request || request->idRequest != KQREQUEST_Object || CKQTimeSpan(request->tsSpan).IsEmpty())
        return FALSE;
    const bool singleSlice = (request->dwFlags & kFlagSingleSlice) != 0;
    // Single-slice requests skip the check for continuous user input, but have to pass the one
    // further down.
    if (!singleSlice && !CCUIBState(param.m_pOperator).ShouldCache(m_type))
        return FALSE;
    CKQTimeSpan slice;
    const CKQTimeSpan span(request->tsSpan);
    const BOOL inSlice = m_slices.Contain(span, slice);
    nonAnimated = inSlice || param.IsAliasNonAnimated();
    // One image inside a non-animated slice serves the whole slice, so a second would only take up
    // space.
    if (nonAnimated && inSlice && DoContains(slice))
        return FALSE;
    // An animated single slice is stored only in an output cache, and only if the processing tree
    // picks this operator.
    if (singleSlice && !nonAnimated &&
        (m_type != eOutputCache || !s_oSingleSliceProcessingTree.ShouldCache(param.m_pOperator)))
        return FALSE;
    return !Aborted(request);
}

// On the early returns the caller's result is left as it was. Once the lookup has run, the old
// result is released in any case, and a miss leaves null in its place.
BOOL CInteractiveCacheHelper::Fetch(const CCachingParam& param)
{
    tagKQGRAPHPARAM* request = param.m_pParam;
    if (!request || !param.m_pData || !param.m_pCounter)
        return FALSE;
    const CKQTimeSpan span(request->tsSpan);
    if (span.IsEmpty() || m_enabled.load() == 0)
        return FALSE;
    if (CachesAreBypassed() && !(request->dwFlags & kFlagSingleSlice))
        return FALSE;
    if (Aborted(request))
        return FALSE;
    // From here to ReleasePermission the referee's lock is held, so there must be no return in
    // between.
    if (!m_referee.AcquirePermissionFor(*param.m_pCounter))
        return FALSE;
    CProcessingTimerImpl timer;
    timer.Start();
    const tagKQTIME key = request->tsSpan.start;
    ComPtr<IKQImage> image;
    bool hit;
    CKQTimeSpan slice;
    // Inside a non-animated slice an image from any time in the slice will do. For a slice of 2 to
    // 8 seconds, a request at 5 can be served by the image stored at 3. Elsewhere the start time
    // must match.
    if (m_slices.Contain(span, slice)) {
        CIgnoreFieldRenderingFlag ignore(request, TRUE);
        hit = DoFetchAny(param, slice, image.put()) == S_OK;
    } else {
        CIgnoreFieldRenderingFlag ignore(request, param.IsAliasNonAnimated());
        hit = DoFetch(param, key, image.put()) == S_OK;
    }
    if (param.m_pData->pUnkResult)
        param.m_pData->pUnkResult->Release();
    param.m_pData->pUnkResult = hit ? image.detach() : nullptr;
    timer.Stop();
    // The outcome is ignored: if the conversion fails, the plain image remains the result and the
    // fetch still counts as a hit.
    if (hit)
        ConvertImageToRenderController(request, param.m_pData, FALSE);
    m_referee.ReleasePermission();
    return hit ? TRUE : FALSE;
}

BOOL CInteractiveCacheHelper::Fetch(LONG& counter, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    CProcessingTimerImpl timer;
    // No operator is needed, because neither Fetch nor the two stores read it.
    return Fetch(CCachingParam(nullptr, param, data, &counter, &timer));
}

BOOL CInteractiveCacheHelper::Fetch(LONG& counter, tagKQGRAPHPARAM* param, IUnknown*& object)
{
    tagKQGRAPHDATA data{};
    KQGraphDataInit(&data);
    data.pUnkResult = object;
    const BOOL hit = Fetch(counter, param, &data);
    // Fetch may have released the object that was passed in, so the pointer is always copied back;
    // after a miss it can be null.
    object = data.pUnkResult;
    return hit;
}

void CInteractiveCacheHelper::Cache(const CCachingParam& param)
{
    BOOL nonAnimated = FALSE;
    if (m_enabled.load() == 0 || !param.m_pData || !param.m_pCounter || !ShouldCache(param, nonAnimated))
        return;
    // If the container asks for synchronization against this stamp, the graph changed after the
    // render started, and the image would show the old state.
    if (param.m_buildStamp) {
        ComPtr<IMEContainer> container(param.m_pContainer);
        // The container given by the caller is preferred; otherwise the one nearest to the
        // operator is looked up.
        if (!container)
            MFNodeGetNearestMEContainer(param.m_pOperator, IID_IMEContainer, container.put_void());
        if (container && container->NeedSynchronization(param.m_buildStamp) == S_OK)
            return;
    }
    if (!m_referee.AcquirePermissionFor(*param.m_pCounter))
        return;
    CProcessingTimerImpl timer;
    timer.Start();
    ComPtr<IKQImage> image;
    // Extracted with GUID_NULL, so no particular pixel format is asked for, unlike the 32-bit RGBA
    // that GetInputImageAndCache requests for its caller.
    if (param.m_pData->pUnkResult)
        KQGetImageFromRTData(param.m_pData->pUnkResult, IID_IKQImage, GUID_NULL, image.put_void());
    // Nothing is kept for a result that gave no image: a later fetch would
    // serve an empty frame.
    if (image) {
        CIgnoreFieldRenderingFlag ignore(param.m_pParam, nonAnimated);
        DoAdd(param, param.m_pParam->tsSpan.start, image.get());
    }
    timer.Stop();
    m_referee.ReleasePermission();
}

void CInteractiveCacheHelper::Cache(IUnknown* oper, LONG& counter, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data,
                                    CProcessingTimerImpl& timer)
{
    Cache(CCachingParam(oper, param, data, &counter, &timer));
}

void CInteractiveCacheHelper::Cache(IUnknown* oper, LONG& counter, tagKQGRAPHPARAM* param, IUnknown*& object,
                                    CProcessingTimerImpl& timer)
{
    tagKQGRAPHDATA data{};
    KQGraphDataInit(&data);
    data.pUnkResult = object;
    Cache(oper, counter, param, &data, timer);
    object = data.pUnkResult;
}

HRESULT CInteractiveCacheHelper::GetImageFromDataAndCache(const CCachingParam& param, IKQImage** image,
                                                          BOOL* filledAlpha, const GUID& format)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    if (!param.m_pData || !param.m_pData->pUnkResult)
        return S_FALSE;
    HRESULT hr = KQGetImageFromRTData(param.m_pData->pUnkResult, IID_IKQImage, format, reinterpret_cast<void**>(image));
    LONG filled = 0;
    KQRenderControllerGetFilledAlpha(param.m_pData->pUnkResult, &filled);
    if (filledAlpha)
        *filledAlpha = filled ? TRUE : FALSE;
    // The timer's state tells whether anything was rendered. The input helpers start it only after
    // a miss, so a timer that is still eUndefined means that the data came from the cache and
    // needn't be stored again.
    if (param.m_pTimer && param.m_pTimer->GetState() != CProcessingTimerImpl::eUndefined && SUCCEEDED(hr)) {
        param.m_pTimer->Stop();
        Cache(param);
    }
    return hr;
}

HRESULT CInteractiveCacheHelper::GetInputData(const CCachingParam& param, CKQPortIn* input,
                                              tagKQGRAPHPARAM* inputParam)
{
    if (!input || !param.m_pData)
        return E_POINTER;
    // The lookup uses the request inside param, while the upstream call gets inputParam; the two
    // may differ. Rendered data isn't stored here: that happens when the caller passes the same
    // param to GetImageFromDataAndCache.
    if (Fetch(param))
        return S_OK;
    if (param.m_pTimer)
        param.m_pTimer->Start();
    return static_cast<IKQRequestData*>(input)->RequestData(nullptr, inputParam, param.m_pData);
}

HRESULT CInteractiveCacheHelper::GetInputImageAndCache(const CCachingParam& param, IKQImage** image, BOOL* filledAlpha,
                                                       CKQPortIn* input, tagKQGRAPHPARAM* inputParam, BOOL dataOnly)
{
    if (!input || !param.m_pData)
        return E_POINTER;
    if (!Fetch(param)) {
        // Started right before the upstream request, so the measured time covers the render and
        // the image extraction.
        if (param.m_pTimer)
            param.m_pTimer->Start();
        HRESULT hr = static_cast<IKQRequestData*>(input)->RequestData(nullptr, inputParam, param.m_pData);
        // Other success codes such as S_FALSE end here as well, so only a full S_OK result can
        // reach the cache.
        if (hr != S_OK)
            return hr;
    }
    // Returning here skips the extraction and with it the call to Cache.
    if (dataOnly)
        return S_OK;
    return GetImageFromDataAndCache(param, image, filledAlpha, MFIF_RGBA_RAW_32);
}

// ---- the two stores ----

CInteractiveCacheHelperLRU::CInteractiveCacheHelperLRU(eTCacheType type, BOOL keepSlices)
    : CInteractiveCacheHelper(type, keepSlices)
{
    HRESULT hr = KQCoCreateInstance(CLSID_KQLRUImageCache, IID_IKQLRUImageCache, reinterpret_cast<void**>(&m_pStore));
    // Construction either yields a store or throws, so the other methods use m_pStore without a
    // check. A success code with a null pointer is turned into E_NOINTERFACE to have an error to
    // throw.
    if (FAILED(hr) || !m_pStore)
        AfxThrowOleException(FAILED(hr) ? hr : E_NOINTERFACE);
}

CInteractiveCacheHelperLRU::~CInteractiveCacheHelperLRU()
{
    m_pStore->Release();
}

void CInteractiveCacheHelperLRU::Invalidate(const tagKQTIMESPAN& span)
{
    // The counters are raised before the store is cleared; the other way round, a render still
    // running could add an outdated image after the clearing.
    m_referee.InvalidateAll();
    CKQTimeSpan touched;
    CKQTimeSpan dropped(span);
    // An image in a non-animated slice stands for all of it, so a change to part of a slice drops
    // the whole. With slices 0 to 4 and 6 to 10, invalidating 3 to 7 drops 0 to 10.
    if (m_slices.Touch(dropped, touched))
        dropped |= touched;
    tagKQTIMESPAN record = dropped;
    m_pStore->Invalidate(&record);
}

HRESULT CInteractiveCacheHelperLRU::DoFetch(const CCachingParam& param, const tagKQTIME& time, IKQImage** image)
{
    return m_pStore->Fetch(&time, param.m_pParam, image);
}

HRESULT CInteractiveCacheHelperLRU::DoFetchAny(const CCachingParam& param, const CKQTimeSpan& span, IKQImage** image)
{
    tagKQTIMESPAN record = span;
    return m_pStore->FetchAny(&record, param.m_pParam, image);
}

HRESULT CInteractiveCacheHelperLRU::DoAdd(const CCachingParam& param, const tagKQTIME& time, IKQImage* image)
{
    return m_pStore->Add(&time, param.m_pParam, image);
}

BOOL CInteractiveCacheHelperLRU::DoContains(const CKQTimeSpan& span)
{
    tagKQTIMESPAN record = span;
    return m_pStore->Contains(&record);
}

BOOL CInteractiveCacheHelperLRU::DoFlushRam()
{
    return SUCCEEDED(m_pStore->FlushRam());
}

// Built without slices, so Contain fails and Fetch goes through DoFetch with the alias.
CInteractiveCacheHelperDA::CInteractiveCacheHelperDA(eTCacheType type) : CInteractiveCacheHelper(type, FALSE)
{
    HRESULT hr =
        KQCoCreateInstance(CLSID_KQAliasImageCache, IID_IKQAliasImageCache, reinterpret_cast<void**>(&m_pStore));
    if (FAILED(hr) || !m_pStore)
        AfxThrowOleException(FAILED(hr) ? hr : E_NOINTERFACE);
}

CInteractiveCacheHelperDA::~CInteractiveCacheHelperDA()
{
    m_pStore->Release();
}

void CInteractiveCacheHelperDA::Invalidate()
{
    // Only refuses work already in progress; the stored images stay, filed under the alias of
    // their content.
    m_referee.InvalidateAll();
}

HRESULT CInteractiveCacheHelperDA::DoFetch(const CCachingParam& param, const tagKQTIME& time, IKQImage** image)
{
    // Fetch takes S_FALSE as a miss, since only S_OK counts as a hit.
    if (!param.m_pAlias)
        return S_FALSE;
    return m_pStore->Fetch(&time, param.m_pAlias, param.m_pParam, image);
}

HRESULT CInteractiveCacheHelperDA::DoFetchAny(const CCachingParam&, const CKQTimeSpan&, IKQImage**)
{
    // Reached only for a span inside a non-animated slice, which this class doesn't keep.
    return E_NOTIMPL;
}

HRESULT CInteractiveCacheHelperDA::DoAdd(const CCachingParam& param, const tagKQTIME& time, IKQImage* image)
{
    // Without an alias or a content id nothing identifies the image for a later lookup, so it is
    // skipped and reported as success.
    if (!param.m_pAlias || param.m_pAlias->idContent == GUID_NULL)
        return S_OK;
    return m_pStore->Add(&time, param.m_pAlias, param.m_pParam, image);
}

BOOL CInteractiveCacheHelperDA::DoContains(const CKQTimeSpan&)
{
    return FALSE;
}

BOOL CInteractiveCacheHelperDA::DoFlushRam()
{
    return SUCCEEDED(m_pStore->FlushRam());
}
