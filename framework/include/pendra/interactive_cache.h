// The interactive render cache: an operator that owns one serves a frame the
// user has already seen from an image store instead of rendering it again.
// Around each render request it asks the cache to fetch an image for the
// requested time and, after rendering, to keep the new one. The cache decides
// whether a request may use it at all (request kind, bypass, continuous user
// input, non-animated slices, single-slice processing) and refuses to keep a
// result that became stale while it was computed (the referee's cookies).
//
// Calling order: a cookie on the cache while a processing lasts; per request
// a caching parameter with the cookie's counter and a timer; Fetch; on a miss
// render (timer started), then Cache (or GetImageFromDataAndCache, or
// GetInputData / GetInputImageAndCache, which do both).
#pragma once

#include <pendra/me_container.h>
#include <pendra/single_slice_tree.h>

#include <corbel/data_alias.h>
#include <corbel/image_caches.h>
#include <kestral/time_span.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

struct IKQExpression;
struct tagKQGRAPHIMAGEPARAM;
class CKQPortIn;

// The application value that says the user is dragging, scrubbing or typing.
inline constexpr const wchar_t* KQ_CONTINUOUS_USER_INPUT = L"CUIB2";

enum eTCacheType : int32_t {
    eInputCache = 0,  // caches an operator's inputs
    eOutputCache = 1, // caches an operator's result
    eUnconditional = 2,
};

class CProcessingTimerImpl {
public:
    enum eTState : int32_t { eUndefined = 0, eStarted = 1, eStopped = 2 };

    void Start();
    void Stop();
    bool IsDefined() const { return m_state == eStopped; }
    LARGE_INTEGER GetProcessingTime() const { return m_time; }
    eTState GetState() const { return m_state; }

    // Nanoseconds of a steady clock.
    static LARGE_INTEGER Now();

protected:
    friend class CInteractiveCacheHelper;
    void ComputeDelta(LARGE_INTEGER now);
    void Init(const CProcessingTimerImpl& other) { *this = other; }

    eTState m_state = eUndefined;
    LARGE_INTEGER m_start{};
    LARGE_INTEGER m_time{};
};

// The counters of the processings under way; an invalidation raises each, and
// a processing whose counter was raised neither fetches nor stores.
class CProcessingsReferee {
public:
    CProcessingsReferee() = default;
    CProcessingsReferee(const CProcessingsReferee&) = delete;
    CProcessingsReferee& operator=(const CProcessingsReferee&) = delete;

    void Register(LONG& counter);
    // The last registration of the counter.
    void Unregister(LONG& counter);
    bool IsRegistered(const LONG& counter) const;
    // TRUE, keeping the referee's lock, while the counter is not raised;
    // ReleasePermission gives the lock back.
    BOOL AcquirePermissionFor(const LONG& counter) const;
    void ReleasePermission() const;
    void InvalidateAll();

private:
    mutable std::recursive_mutex m_lock;
    std::vector<LONG*> m_counters;
};

class CInteractiveCacheHelper;

class CProcessingsRefereeCookie {
public:
    explicit CProcessingsRefereeCookie(CInteractiveCacheHelper& cache);
    explicit CProcessingsRefereeCookie(CProcessingsReferee& referee);
    ~CProcessingsRefereeCookie();
    CProcessingsRefereeCookie(const CProcessingsRefereeCookie&) = delete;
    CProcessingsRefereeCookie& operator=(const CProcessingsRefereeCookie&) = delete;

    operator LONG&() { return m_counter; }
    LONG* Counter() { return &m_counter; }

private:
    CProcessingsReferee& m_referee;
    LONG m_counter = 0;
};

// One request as the cache sees it. Holds a reference to the container.
class CCachingParam {
public:
    CCachingParam(IUnknown* oper, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data, LONG* counter,
                  CProcessingTimerImpl* timer, tagKQGRAPHDATAALIAS* alias = nullptr, ULONG buildStamp = 0,
                  IMEContainer* container = nullptr);
    CCachingParam(const CCachingParam& other);
    CCachingParam& operator=(const CCachingParam&) = delete;
    ~CCachingParam();

    // The alias is there and has no source time.
    bool IsAliasNonAnimated() const;

    IUnknown* m_pOperator;
    tagKQGRAPHPARAM* m_pParam;
    tagKQGRAPHDATA* m_pData;
    LONG* m_pCounter;
    CProcessingTimerImpl* m_pTimer;
    ULONG m_buildStamp;
    IMEContainer* m_pContainer;
    tagKQGRAPHDATAALIAS* m_pAlias;
};

// Clears the field-rendering bit of an image request for its life, when asked.
class CIgnoreFieldRenderingFlag {
public:
    CIgnoreFieldRenderingFlag(tagKQGRAPHPARAM* param, BOOL ignore);
    ~CIgnoreFieldRenderingFlag();
    CIgnoreFieldRenderingFlag(const CIgnoreFieldRenderingFlag&) = delete;
    CIgnoreFieldRenderingFlag& operator=(const CIgnoreFieldRenderingFlag&) = delete;

    // The image part of an image request; null for other requests.
    static tagKQGRAPHIMAGEPARAM* GetImgParam(tagKQGRAPHPARAM* param);

private:
    tagKQGRAPHIMAGEPARAM* m_pParam;
    DWORD m_savedFlags = 0;
};

// During continuous user input outputs are not cached, and inputs only of
// objects that are themselves in a continuous-input brace.
class CCUIBState {
public:
    explicit CCUIBState(IUnknown* object);

    BOOL ShouldCacheInput() const { return !(m_global != 0 && m_local <= 0); }
    BOOL ShouldCacheOutput() const { return m_global == 0; }
    BOOL ShouldCache(eTCacheType type) const;
    static LONG GetGlobal();
    static LONG GetLocal(IUnknown* object);

private:
    LONG m_global;
    LONG m_local;
};

// Stretches of time known to be animated (tag 0) or not (tag 1); they never overlap.
class CNonAnimatedSlices {
public:
    explicit CNonAnimatedSlices(BOOL create);

    void Add(const CKQTimeSpan& span, int tag);
    // A non-animated slice that holds the whole span.
    BOOL Contain(const CKQTimeSpan& span) const;
    BOOL Contain(const CKQTimeSpan& span, CKQTimeSpan& found) const;
    // The union of the non-animated slices that overlap the span.
    BOOL Touch(const CKQTimeSpan& span) const;
    BOOL Touch(const CKQTimeSpan& span, CKQTimeSpan& found) const;

private:
    struct Slices {
        std::mutex lock;
        std::map<double, std::pair<CKQTimeSpan, int>> slices;
    };
    std::map<double, std::pair<CKQTimeSpan, int>>::const_iterator SearchStart(const CKQTimeSpan& span) const;

    std::shared_ptr<Slices> m_pSlices;
};

class CInteractiveCacheHelper {
public:
    class CProcessingStats {
    public:
        // The running average of the last samples; a sample four times the
        // average away from it is an outlier and left out.
        void AverageWith(const CProcessingTimerImpl& timer);
        LONGLONG GetAverage() const { return m_average; }
        ULONG GetCount() const { return m_count; }

        static constexpr ULONG s_ulSampling = 15;

    private:
        CProcessingTimerImpl::eTState m_state = CProcessingTimerImpl::eUndefined;
        LARGE_INTEGER m_start{};
        LONGLONG m_average = 0;
        ULONG m_count = 0;
        LONGLONG m_sum = 0;
    };

    explicit CInteractiveCacheHelper(eTCacheType type = eUnconditional, BOOL keepSlices = TRUE);
    CInteractiveCacheHelper(const CInteractiveCacheHelper&) = delete;
    CInteractiveCacheHelper& operator=(const CInteractiveCacheHelper&) = delete;
    virtual ~CInteractiveCacheHelper() = default;

    // TRUE when the request was answered from the cache: the data's object
    // then holds the image wrapped as a render controller.
    BOOL Fetch(const CCachingParam& param);
    BOOL Fetch(LONG& counter, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    BOOL Fetch(LONG& counter, tagKQGRAPHPARAM* param, IUnknown*& object);
    void Cache(const CCachingParam& param);
    void Cache(IUnknown* oper, LONG& counter, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data,
               CProcessingTimerImpl& timer);
    void Cache(IUnknown* oper, LONG& counter, tagKQGRAPHPARAM* param, IUnknown*& object, CProcessingTimerImpl& timer);
    // The data's object as an image of `format`, its filled-alpha flag, and
    // the object cached when the timer ran; S_FALSE without an object.
    HRESULT GetImageFromDataAndCache(const CCachingParam& param, IKQImage** image, BOOL* filledAlpha,
                                     const GUID& format);
    HRESULT GetInputData(const CCachingParam& param, CKQPortIn* input, tagKQGRAPHPARAM* inputParam);
    HRESULT GetInputImageAndCache(const CCachingParam& param, IKQImage** image, BOOL* filledAlpha, CKQPortIn* input,
                                  tagKQGRAPHPARAM* inputParam, BOOL dataOnly);
    BOOL FlushRam() { return DoFlushRam(); }
    void Enable(BOOL enable);
    CProcessingsReferee& GetReferee() { return m_referee; }
    CNonAnimatedSlices& GetNonAnimatedSlices() { return m_slices; }

    static BOOL CachesAreBypassed();
    static void SetCacheBypassing(BOOL bypass);
    static BOOL IsSliceAnimated(IKQExpression* expression);
    static tagKQGRAPHDATAALIAS SafeGetDataAlias(double time, const CKQDataAliasArray& aliases);
    static ULONG GetBuildStamp(IUnknown* oper);
    // Mode 3 opens a continuous-input brace on each object, mode 4 closes it.
    static void SetContinuousUserInputBrace(IUnknown** objects, unsigned count, unsigned mode);
    // Wraps an image in a new render controller (frame from the request, the
    // given filled-alpha flag); S_OK for null or for what is a controller already.
    static HRESULT ConvertImageToRenderController(const tagKQGRAPHPARAM* param, IUnknown*& object, BOOL filledAlpha);
    static HRESULT ConvertImageToRenderController(const tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data,
                                                  BOOL filledAlpha);
    static HRESULT ParametrizeRenderController(const tagKQGRAPHIMAGEPARAM* param, IUnknown* controller,
                                               LONGLONG frame, BOOL setAlpha, BOOL filledAlpha);
    static HRESULT ParametrizeRenderController(const tagKQGRAPHIMAGEPARAM* param, tagKQGRAPHDATA* data,
                                               LONGLONG frame, BOOL setAlpha, BOOL filledAlpha);
    static HRESULT ParametrizeRenderController(const tagKQGRAPHPARAM* param, IUnknown* controller, LONGLONG frame,
                                               BOOL setAlpha, BOOL filledAlpha);
    static HRESULT ParametrizeRenderController(const tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data, LONGLONG frame,
                                               BOOL setAlpha, BOOL filledAlpha);

    static CSingleSliceProcessingTree s_oSingleSliceProcessingTree;

protected:
    BOOL ShouldCache(const CCachingParam& param, BOOL& nonAnimated);

    virtual HRESULT DoFetch(const CCachingParam& param, const tagKQTIME& time, IKQImage** image) = 0;
    virtual HRESULT DoFetchAny(const CCachingParam& param, const CKQTimeSpan& span, IKQImage** image) = 0;
    virtual HRESULT DoAdd(const CCachingParam& param, const tagKQTIME& time, IKQImage* image) = 0;
    virtual BOOL DoContains(const CKQTimeSpan& span) = 0;
    virtual BOOL DoFlushRam() = 0;

    eTCacheType m_type;
    CProcessingsReferee m_referee;
    CNonAnimatedSlices m_slices;
    std::atomic<LONG> m_enabled{1};
    static std::atomic<LONG> s_bCachesBypassed;
};

// Images keyed by request time and parameters; a span can be invalidated.
class CInteractiveCacheHelperLRU : public CInteractiveCacheHelper {
public:
    // Throws a COleException when the store cannot be created.
    explicit CInteractiveCacheHelperLRU(eTCacheType type = eUnconditional, BOOL keepSlices = TRUE);
    ~CInteractiveCacheHelperLRU() override;

    // Raises every processing's counter and drops the span's images, widened
    // by the non-animated slices it touches.
    virtual void Invalidate(const tagKQTIMESPAN& span);
    IKQLRUImageCache* GetStore() const { return m_pStore; }

protected:
    HRESULT DoFetch(const CCachingParam& param, const tagKQTIME& time, IKQImage** image) override;
    HRESULT DoFetchAny(const CCachingParam& param, const CKQTimeSpan& span, IKQImage** image) override;
    HRESULT DoAdd(const CCachingParam& param, const tagKQTIME& time, IKQImage* image) override;
    BOOL DoContains(const CKQTimeSpan& span) override;
    BOOL DoFlushRam() override;

private:
    IKQLRUImageCache* m_pStore = nullptr;
};

// Images keyed by data alias: they never go stale by time.
class CInteractiveCacheHelperDA : public CInteractiveCacheHelper {
public:
    explicit CInteractiveCacheHelperDA(eTCacheType type = eUnconditional);
    ~CInteractiveCacheHelperDA() override;

    // Raises every processing's counter; the images stay.
    virtual void Invalidate();
    IKQAliasImageCache* GetStore() const { return m_pStore; }

protected:
    HRESULT DoFetch(const CCachingParam& param, const tagKQTIME& time, IKQImage** image) override;
    HRESULT DoFetchAny(const CCachingParam& param, const CKQTimeSpan& span, IKQImage** image) override;
    HRESULT DoAdd(const CCachingParam& param, const tagKQTIME& time, IKQImage* image) override;
    BOOL DoContains(const CKQTimeSpan& span) override;
    BOOL DoFlushRam() override;

private:
    IKQAliasImageCache* m_pStore = nullptr;
};
