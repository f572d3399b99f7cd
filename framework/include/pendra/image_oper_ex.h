// The extended image operator: an image operator that knows what it
// produces over time as data aliases (content GUIDs, with source times where
// the content has them), cuts its time into slices over which that content
// runs on unbroken, and registers the content GUIDs as channels with the
// media-cache manager of its content so that cached renders are found again.
#pragma once

#include <pendra/alias_manager.h>
#include <pendra/image_oper.h>
#include <pendra/mf_nodes.h>
#include <pendra/sources.h>

#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <corbel/render_notify.h>
#include <kestral/collections/map_guid_to_int32.h>
#include <kestral/time_collections.h>

#include <map>
#include <vector>

// {040B66D0-AE94-11CF-B09E-00A02429B9E8}
DEFINE_GUID(IID_ICachePlug, 0x040B66D0, 0xAE94, 0x11CF, 0xB0, 0x9E, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);

// What an expression's cache object offers: the caching mode, invalidation
// and the consumers of a span.
struct ICachePlug : IUnknown {
    STDMETHOD_(ULONG, GetPlugVersion)() PURE;
    STDMETHOD(Reserved)(ULONG) PURE;
    STDMETHOD(SetCachingMode)(ULONG mode) PURE;
    STDMETHOD(Invalidate)(const tagKQTIMESPAN* span) PURE;
    STDMETHOD(GetConsumers)(double start, double stop, std::vector<tagKQConsumerAlias>* out) PURE;

protected:
    ~ICachePlug() = default;
};

// Collects what a node delivers over a span: the consumers of the media
// cache plugs of its expressions (appended to `consumers`) and the stretches
// that are not plain sources (added to `region`); either may be null. S_OK
// when a consumer was added, S_FALSE when none was, or the first request's
// failure.
HRESULT KQRequestConsumerData(IKQRequestData* node, const CKQTimeSpan& span, std::vector<tagKQConsumerAlias>* consumers,
                              CKQTimeRegn* region);

// Caching mode bits.
constexpr ULONG KQCACHING_EXPRESSIONS = 0x1; // the expression cache is used
constexpr ULONG KQCACHING_ALIASES = 0x2;     // slices, alias registry and media cache
constexpr ULONG KQCACHING_KEEPCACHE = 0x40000000;

struct GUIDLess {
    bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

class CKQBaseImageOperEx : public CKQBaseImageOper {
public:
    ~CKQBaseImageOperEx() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    virtual HRESULT Activate();
    virtual HRESULT Deactivate();
    virtual BOOL GetBypass() { return m_bBypass.load(); }
    virtual void SetBypass(BOOL bypass);
    virtual HRESULT OnBypass() { return S_OK; }

    // ---- aliases
    // The aliases of input alias entry `index`; empty for an index past the end.
    const CKQDataAliasArray& GetInputPortAliases(ULONG index);
    ULONG MapInputToAliasEntry(IUnknown* sender);
    virtual HRESULT OnInvalidateStateAliases();
    virtual HRESULT OnInvalidateOutputPortAliases(const CKQSpan& span);
    virtual HRESULT OnValidateStateAliases();
    virtual HRESULT OnGenerateOutputAliases(const CKQSpan& span);
    // Called under the property lock.
    virtual HRESULT OnValidateOutputAliases();
    virtual HRESULT OnSetInputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    virtual HRESULT OnCommitAliases();
    // The output aliases over a span of global time (the first input's when
    // bypassed), as a new enumerator.
    virtual HRESULT OnGetOutputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    virtual HRESULT HandleGetOutputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases** out);
    virtual HRESULT HandleSetInputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases* aliases);
    // Drops the cached expressions over the span.
    virtual HRESULT OnInvalidateExpr(const CKQTimeSpan& span);

    // ---- slices and the alias registry
    static bool CanMergeAliases(const tagKQGRAPHDATAALIAS& a, const tagKQGRAPHDATAALIAS& b);
    HRESULT BuildSlicesByAliases(const CKQSpan& span);
    void MergeAdjacentSlices(double time);
    void ForceSlicesForRepetitions(const std::map<GUID, int, GUIDLess>& repetitions);
    void InvalidateSliceDiffs(const CKQSpan& span, const CKQTimeSpans& oldSlices, const CKQTimeSpans& newSlices);
    void AddAliasToRegister(const tagKQGRAPHDATAALIAS& alias, std::map<GUID, int, GUIDLess>& repetitions);
    HRESULT GatherAliasesToUnregister(const CKQSpan& span, const CKQDataAliasArray& aliases);
    HRESULT RegisterAliases();
    void FlushAliasRegistry();
    void OnOperatorSpanChanged();

    // ---- overrides
    HRESULT OnPropertyChange(DISPID dispid, ULONG flags) override;
    HRESULT OnIntrinsicStateChanged(const CKQSpan& span) override;
    HRESULT OnRenderFrame(double time, double other) override;
    HRESULT OnSetStartTime(double start) override;
    HRESULT OnSetDuration(double duration) override;
    HRESULT OnTrimStart(double delta) override;
    HRESULT OnTrimEnd(double delta) override;
    HRESULT OnNewSampleRate() override;
    HRESULT OnHandleEvent(REFGUID eventId, void* data) override;
    // Inserted ports are described so that loading state can set them up again.
    HRESULT InsertPortIn(ULONG index, const wchar_t* name, ULONG type, CKQPortIn** out,
                         const wchar_t* userName = nullptr, ULONG flags = KQPORT_INPUT, BOOL notify = TRUE) override;
    HRESULT InsertPortOut(ULONG index, const wchar_t* name, ULONG type, CKQPortOut** out,
                          const wchar_t* userName = nullptr, ULONG flags = KQPORT_OUTPUT, BOOL notify = TRUE) override;
    HRESULT DeletePortIn(ULONG index, BOOL notify) override;
    HRESULT DeletePortOut(ULONG index, BOOL notify) override;
    using CKQBaseImageOper::DeletePortIn;
    using CKQBaseImageOper::DeletePortOut;
    HRESULT OnLoadState(IStream* stream) override;
    const std::vector<tagKQMEDIAPORTINFO>& GetInputPortDescriptions() const { return m_inputDescriptions; }
    const std::vector<tagKQMEDIAPORTINFO>& GetOutputPortDescriptions() const { return m_outputDescriptions; }
    void OnInputPortCreated(CKQPortIn* port) override;
    void OnDeleteInputPort(CKQPortIn* port) override;

    // ---- sub-expressions and the expression cache
    // On return the request's span is the stretch the answer covers.
    virtual HRESULT GetSubExpression(tagKQGRAPHPARAM* param, IKQExpression*& expression, tagKQExprType*& type);
    // Raises the storage offsets of a tree down to its source expressions.
    virtual HRESULT OffsetExpression(IKQExpression** expression, LONG offset);
    static bool IsExprRtPlayable(IKQExpression* expression);
    void FlushExprCache();
    // The number of image format keys the process holds.
    static ULONG GetNumImageFormatKeys();

    // ---- the media cache
    HRESULT OnRequestCachedData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    virtual HRESULT OnRequestCachedImage(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnRequestCachedExpression(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnCacheRenderStart(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnCacheRenderEnd(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    virtual HRESULT OnSetCachingMode(ULONG mode);
    // Hands output port 0 and the span to the host's render registration.
    virtual HRESULT OnRegisterToRender(const CKQTimeSpan& span);
    // Whether the cache holds what the operator produces from the request's
    // start, and for how long (`span`'s stop) that answer holds.
    HRESULT HitTest(tagKQGRAPHPARAM* param, BOOL& hit, CKQTimeSpan& span, pendra::CDataSourceInfo& info, double& position,
                    GUID& format);
    // Joins hit tests from the request's start while they agree (hits: the
    // same file); the request's span is cut to the run.
    HRESULT FindLargestSlice(tagKQGRAPHPARAM* param, pendra::CDataSourceInfo& info, double& position, GUID& format, int& state);
    bool IsRequestFulfilledByCache(tagKQGRAPHPARAM* param, double& x, double& y, double& width, double& height,
                                   LONG& rasterWidth, LONG& rasterHeight);
    HRESULT CreateCacheExpression(pendra::CDataSourceInfo* info, double position, const GUID& format, ULONG mode,
                                  IUnknown** out);
    HRESULT FindReadFormat(tagKQGRAPHPARAM* param, pendra::CDataSourceInfo& info, GUID& out);
    LONG IsCacheRenderRunning() const { return m_cacheRenderRunning->load(); }

    // ---- media events
    virtual HRESULT HandleVUSKEvents(ULONG count, const tagVUSKChannelEvent* events);
    virtual HRESULT GetAffectedSpan(ULONG count, const tagVUSKChannelEvent* events, CKQTimeSpan& out);
    HRESULT NotifyMediaChanged(const CKQTimeSpan& span);
    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // ---- consumers
    // The output aliases between two global times as consumer records.
    virtual HRESULT OnGetKQConsumer(double start, double stop, std::vector<tagKQConsumerAlias>& out);
    virtual HRESULT OnGetKQConsumerChannelInfo(const tagKQGRAPHDATAALIAS& alias, KQCONSUMER& consumer);
    // Both times onto the operator's frame grid.
    HRESULT TrimConsumer(OVT_CONSUMER& consumer, double start, double stop);

    // ---- clip information after a render
    // Tells media management which content, and which source times of it, a
    // clip rendered from `span` of the operator's time holds: one clip record
    // per piece, a content without source time described once. E_FAIL when
    // no output alias covers the span's start (nothing is registered).
    HRESULT SetClipInfo(const tagKQTIMESPAN* span, const wchar_t* name, ULONG value1, ULONG value2, IKQHwClip* clip);

    const CKQTimeSpans& GetSlices() const { return m_slices; }
    ULONG GetCachingMode() const { return m_ulCachingMode.load(); }

protected:
    CKQBaseImageOperEx();
    CKQBaseImageOperEx(const CKQBaseImageOperEx& other);

    // The channel of a content GUID: kind 1 and the GUID's text.
    static OVT_CHANNEL ChannelOf(const GUID& content);

    struct ExprCache;
    // The cache of the request's image format, made on first use; most
    // recently used first. Called under the property lock.
    ExprCache& GetExprCache(const tagKQGRAPHPARAM& param);

    struct InputAliasEntry {
        CKQDataAliasArray aliases;
        CKQPortIn* port; // no reference
    };

    double m_dWorldWidth = 720.0;
    double m_dWorldHeight = 540.0;
    std::vector<tagKQMEDIAPORTINFO> m_inputDescriptions;
    std::vector<tagKQMEDIAPORTINFO> m_outputDescriptions;
    IAliasManager* m_pAliasManager = nullptr;
    std::map<GUID, CKQDataAliasArray, GUIDLess> m_registry;
    std::map<GUID, int, GUIDLess> m_pending; // 1 register, 0 unregister
    std::vector<InputAliasEntry> m_inputAliases;
    CKQDataAliasArray m_stateAliases;
    CKQDataAliasArray m_outputAliases;
    CKQTimeSpans m_slices;
    CKQTimeSpan m_pendingMediaChange = CKQTimeSpan::Empty;
    CKQSpan m_invalidOutput = CKQSpan::Days;
    std::atomic<BOOL> m_bBypass{FALSE};
    BOOL m_bNeedRegister = TRUE;
    BOOL m_bStateAliasesValid = FALSE;
    BOOL m_bGeneratingStateAliases = FALSE;
    std::atomic<ULONG> m_ulCachingMode{KQCACHING_EXPRESSIONS | KQCACHING_ALIASES};
    BOOL m_bBusyRegistered = FALSE;
    std::vector<ExprCache*> m_exprCaches;
    // Set and cleared by the cache render service, which shares it.
    std::shared_ptr<std::atomic<LONG>> m_cacheRenderRunning = std::make_shared<std::atomic<LONG>>(0);
    tagKQGRAPHIMAGEPARAM m_lastRenderStart{};

private:
    // Runs an inherited time change and re-fits the aliases when the span moved.
    template <class Change> HRESULT ChangeExtent(Change change);

    class XGraphDataAliases final : public IKQGraphDataAliases {
    public:
        CKQBaseImageOperEx* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override
        {
            return Owner()->HandleGetOutputAliases(port, CKQSpan(start, stop), out);
        }
        STDMETHODIMP SetInputAliases(IUnknown* port, double start, double stop,
                                     IKQEnumGraphDataAliases* aliases) override
        {
            return Owner()->HandleSetInputAliases(port, CKQSpan(start, stop), aliases);
        }
    } m_xGraphDataAliases;

    class XRenderData final : public IKqRenderData {
    public:
        CKQBaseImageOperEx* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP RenderData(const tagKQTIMESPAN* span) override
        {
            return span ? Owner()->OnRegisterToRender(CKQTimeSpan(*span)) : E_POINTER;
        }
    } m_xRenderData;

    class XCachePlug final : public ICachePlug {
    public:
        CKQBaseImageOperEx* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP_(ULONG) GetPlugVersion() override { return 2; }
        STDMETHODIMP Reserved(ULONG) override { return S_OK; }
        STDMETHODIMP SetCachingMode(ULONG mode) override { return Owner()->OnSetCachingMode(mode); }
        STDMETHODIMP Invalidate(const tagKQTIMESPAN* span) override
        {
            return span ? Owner()->OnInvalidateExpr(CKQTimeSpan(*span)) : E_POINTER;
        }
        STDMETHODIMP GetConsumers(double start, double stop, std::vector<tagKQConsumerAlias>* out) override
        {
            return out ? Owner()->OnGetKQConsumer(start, stop, *out) : E_POINTER;
        }
    } m_xCachePlug;

    class XChannelListener final : public IVUSKChannelListener2 {
    public:
        CKQBaseImageOperEx* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP ChannelEvents(ULONG count, tagVUSKChannelEvent* events) override;
    } m_xChannelListener;

    class XRenderNotify final : public IKQRenderNotify {
    public:
        CKQBaseImageOperEx* Owner() const;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return Owner()->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return Owner()->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return Owner()->Release(); }
        STDMETHODIMP First(ULONG) override { return S_FALSE; }
        STDMETHODIMP Second(int* out) override;
        STDMETHODIMP Third(GUID* out) override;
        STDMETHODIMP ClipRendered(HRESULT result, const wchar_t* name, ULONG value1, ULONG value2,
                                  const tagKQTIMESPAN* span, IKQHwClip* clip) override;
    } m_xRenderNotify;
};
