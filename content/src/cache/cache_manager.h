// The media cache manager of one project content. Image operators and audio
// readers name the channels they read through it, report the stretches of
// them they used, and ask it for cached renders; media management's events of
// a channel reach the channel's users through it; a save writes the used
// stretches into the document's "CacheInfo" stream.
#pragma once

#include "cache/cache_control.h"
#include "cache/cache_info.h"
#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <kestral/region.h>
#include <pendra/alias_manager.h>
#include <platform/persist_stream.h>
#include <vusk/qfx_channel_cache.h>
#include <vusk/render_quality.h>
#include <vusk/table_adapters.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace dovrik {

// The plugs of a cache manager, one at a time; reached only through the
// manager itself, so it has no identifier of its own.
struct IEnumPlugs : IUnknown {
    // Each plug handed out with a reference; S_FALSE when fewer than asked were left.
    STDMETHOD(Next)(ULONG count, IUnknown** plugs, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumPlugs** out) PURE;

protected:
    ~IEnumPlugs() = default;
};

// Channels are ordered by media type, then by their GUID's bytes.
struct CacheChannelLess {
    bool operator()(const tagVUSKChannel& a, const tagVUSKChannel& b) const;
};

// One channel some part of the system reads through the cache: who uses it,
// the stretches used, and media management's cache of its qualities.
class CChannelInfo {
public:
    CChannelInfo() = default;
    CChannelInfo(const CChannelInfo&) = delete;
    CChannelInfo& operator=(const CChannelInfo&) = delete;
    virtual ~CChannelInfo();

    ULONG AddRef() { return ++m_refs; }
    ULONG Release();

    // The kind the "CacheInfo" stream records: 1 video, 2 audio.
    virtual LONG Kind() const = 0;
    // False when the record's quality cache could not be made.
    virtual bool HasCache() const = 0;
    // The quality cache reads the channel's qualities for the consumer's stretch.
    virtual HRESULT Init(IOvtTCMediaSource* source, OVT_CONSUMER* consumer, IUnknown* content) = 0;
    virtual HRESULT Clear() = 0;
    virtual HRESULT HandsOffData(BOOL handsOff) = 0;
    virtual HRESULT SynchToContent() = 0;
    // The cached data source that serves a request: its information, where in it
    // the time falls and for how long the answer holds.
    virtual HRESULT MatchRequestToData(tagKQGRAPHPARAM* request, double time, pendra::CDataSourceInfo* info,
                                       double* first, double* second, GUID* id) = 0;
    virtual HRESULT ReloadZpwFiles() = 0;
    // The quality cache's own listener of media management's events.
    virtual HRESULT QueryListener(REFIID iid, void** out) = 0;
    // The channel's entry, or false when nothing of it was used.
    bool Save(const GUID& channel, CacheInfoEntry& entry) const;

    CKQRegion m_region;
    // Each user by its IUnknown (one reference) with its use count.
    std::map<IUnknown*, LONG> m_users;
    USHORT m_ownSourceModel = 0;

private:
    std::atomic<ULONG> m_refs{1};
};

// A channel record over one kind of media management's quality cache.
template <class Cache> class CQualityChannelInfo : public CChannelInfo {
public:
    CQualityChannelInfo() : m_cache(new (std::nothrow) Cache) {}
    ~CQualityChannelInfo() override
    {
        if (m_cache)
            m_cache->Release();
    }
    bool HasCache() const override { return m_cache != nullptr; }
    HRESULT Init(IOvtTCMediaSource* source, OVT_CONSUMER* consumer, IUnknown* content) override
    {
        return m_cache ? m_cache->Init(source, consumer, content) : E_OUTOFMEMORY;
    }
    HRESULT Clear() override { return m_cache ? m_cache->Clear() : S_OK; }
    HRESULT HandsOffData(BOOL handsOff) override { return m_cache ? m_cache->HandsOffData(handsOff) : S_OK; }
    HRESULT MatchRequestToData(tagKQGRAPHPARAM* request, double time, pendra::CDataSourceInfo* info, double* first,
                               double* second, GUID* id) override;
    HRESULT QueryListener(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return m_cache ? m_cache->QueryInterface(iid, out) : E_NOINTERFACE;
    }

protected:
    Cache* m_cache;
};

class CVideoChannelInfo final : public CQualityChannelInfo<CImgQfxDataSourceCache> {
public:
    LONG Kind() const override { return 1; }
    HRESULT SynchToContent() override { return m_cache ? m_cache->SynchToContent() : S_OK; }
    HRESULT ReloadZpwFiles() override { return E_NOTIMPL; }
};

class CAudioChannelInfo final : public CQualityChannelInfo<CAudioQfxDataSourceCache> {
public:
    LONG Kind() const override { return 2; }
    HRESULT SynchToContent() override { return S_OK; }
    // A cache never built (no media management) holds no waveform files to reload.
    HRESULT ReloadZpwFiles() override
    {
        return m_cache && m_cache->IsInitialized() ? m_cache->ReloadZpwFiles() : S_OK;
    }
};

class CCacheManager : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CCacheManager();
    ~CCacheManager() override;
    CCacheManager(const CCacheManager&) = delete;
    CCacheManager& operator=(const CCacheManager&) = delete;

    // Drops every channel (its users hear a reset) and every plug.
    virtual HRESULT Flush();
    // The current project's cache source model (one reference), obtained on first need.
    virtual HRESULT GetCacheSourceModel(IUnknown** out);
    virtual HRESULT AddUsedRange(const tagVUSKChannel& channel, double start, double duration);
    virtual HRESULT MatchRequestToData(const tagVUSKChannel& channel, tagKQGRAPHPARAM* request, double time,
                                       pendra::CDataSourceInfo* info, double* first, double* second, GUID* id);
    // Builds a new channel's quality cache from its source (none: the cache source model).
    virtual HRESULT InitChannel(const tagVUSKChannel& channel, IOvtTCMediaSource* source, const OVT_CHANNEL* named);
    virtual HRESULT ReloadAudioChannel(const tagVUSKChannel& channel, BOOL notifyUsers);
    virtual HRESULT RegisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, IUnknown* user);
    virtual HRESULT UnregisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, IUnknown* user);
    virtual HRESULT AddPlug(IUnknown* plug);
    virtual HRESULT RemovePlug(IUnknown* plug);
    virtual HRESULT Init(IUnknown* content);
    virtual HRESULT GetClassID(CLSID* classId);
    virtual HRESULT Save(IStream* stream, BOOL clearDirty);
    HRESULT HandsOffData(BOOL handsOff, ULONG second, ULONG third);
    HRESULT Term();
    // Media management's events: each known channel's users hear them.
    HRESULT ProcessChannelEvents(ULONG count, const tagVUSKChannelEvent* events);
    HRESULT OnNotify(const wchar_t* name, ULONG count, const VARIANT* values);
    // The project's settings changed: every channel's qualities are judged again.
    HRESULT SynchIfContentChanged(const wchar_t* name);
    // A source model's media changed: the channel's cache is built again and its users hear of it.
    HRESULT MediaChanged(ULONG count, const VARIANT* values);

    void OnFinalRelease() override;
    // The enumerator of the plugs (its cursor is the manager's own).
    IEnumPlugs* EnumPlugs();

    // Media management's channel of a source's channel; without a source the
    // channel's name is the media GUID in registry form.
    static HRESULT ChannelOf(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, tagVUSKChannel& out);

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CCacheManager, Interface, kIid>;

    class XAliasManager final : public CFace<IAliasManager, IID_IAliasManager> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP AddUsedRange(const tagVUSKChannel* channel, double start, double duration) override;
        STDMETHODIMP MatchRequestToData(const tagVUSKChannel* channel, tagKQGRAPHPARAM* request, double time,
                                        pendra::CDataSourceInfo* info, double* first, double* second,
                                        GUID* id) override;
        STDMETHODIMP RegisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, IUnknown* user) override;
        STDMETHODIMP UnregisterChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel,
                                       IUnknown* user) override;
        STDMETHODIMP AddPlug(IUnknown* plug) override { return m_owner->AddPlug(plug); }
        STDMETHODIMP RemovePlug(IUnknown* plug) override { return m_owner->RemovePlug(plug); }
        STDMETHODIMP ReloadAudioChannel(const tagVUSKChannel* channel, BOOL notifyUsers) override;
        STDMETHODIMP HandsOffData(BOOL handsOff, ULONG second, ULONG third) override
        {
            return m_owner->HandsOffData(handsOff, second, third);
        }
        STDMETHODIMP Init(IUnknown* content) override { return m_owner->Init(content); }
        STDMETHODIMP Term() override { return m_owner->Term(); }
    };
    class XPersistStream final : public CFace<IPersistStream, IID_IPersistStream> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override { return S_FALSE; }
        STDMETHODIMP Load(IStream*) override { return S_OK; }
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
    };
    // The content ends its cache manager through this face.
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override { return S_OK; }
        STDMETHODIMP Term() override { return m_owner->Term(); }
    };
    class XEnumPlugs final : public IEnumPlugs {
    public:
        explicit XEnumPlugs(CCacheManager* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_owner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
        STDMETHODIMP Next(ULONG count, IUnknown** plugs, ULONG* fetched) override;
        STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
        STDMETHODIMP Reset() override;
        STDMETHODIMP Clone(IEnumPlugs**) override { return E_NOTIMPL; }

    private:
        CCacheManager* m_owner;
    };
    class XNotifySink final : public CFace<IKqNotifySink, IID_IKqNotifySink> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
        {
            return m_owner->OnNotify(name, count, values);
        }
    };
    // Media management's listener: every event carries its own type.
    class XVUSKChannelListener final : public CFace<IVUSKChannelListener, IID_IVUSKChannelListener> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP DataSourceAdded(const tagVUSKChannelEvent& event) override { return Relay(event); }
        STDMETHODIMP DataSourceRemoved(const tagVUSKChannelEvent& event) override { return Relay(event); }
        STDMETHODIMP DataSourceUpdated(const tagVUSKChannelEvent& event) override { return Relay(event); }
        STDMETHODIMP ChannelReset(const tagVUSKChannelEvent& event) override { return Relay(event); }

    private:
        HRESULT Relay(const tagVUSKChannelEvent& event) { return m_owner->ProcessChannelEvents(1, &event); }
    };
    class XVUSKChannelListener2 final : public CFace<IVUSKChannelListener2, IID_IVUSKChannelListener2> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP ChannelEvents(ULONG count, tagVUSKChannelEvent* events) override
        {
            return m_owner->ProcessChannelEvents(count, events);
        }
    };
    friend class XAliasManager;
    friend class XPersistStream;
    friend class XGeneric;
    friend class XNotifySink;
    friend class XEnumPlugs;
    friend class XVUSKChannelListener;
    friend class XVUSKChannelListener2;

    // Users and the events they are to hear, delivered outside the lock.
    using PendingEvents = std::map<IUnknown*, std::vector<tagVUSKChannelEvent>>;
    static void AddEventLocked(CChannelInfo& record, const tagVUSKChannelEvent& event, PendingEvents& pending);
    static void AddResetLocked(CChannelInfo& record, const tagVUSKChannel& channel, PendingEvents& pending);
    static void Deliver(PendingEvents& pending);
    // Media management's listening to a channel starts with its first user and ends with its last.
    HRESULT ListenToChannel(const tagVUSKChannel& channel);
    // The first channel of a source other than the cache's own has its source report media changes.
    HRESULT AdviseLocked(IOvtTCMediaSource* source, const OVT_CHANNEL& named);
    void StopListeningLocked(const tagVUSKChannel& channel);

    XAliasManager m_xAliasManager;
    XPersistStream m_xPersistStream;
    XGeneric m_xGeneric;
    XNotifySink m_xNotifySink;
    XVUSKChannelListener m_xChannelListener;
    XVUSKChannelListener2 m_xChannelListener2;
    XEnumPlugs m_xEnumPlugs;

    std::recursive_mutex m_lock;
    std::map<tagVUSKChannel, CChannelInfo*, CacheChannelLess> m_channels;
    // Plugs are kept without a reference: each removes itself before it goes.
    std::vector<IUnknown*> m_plugs;
    // Where the plugs' enumerator stands.
    std::size_t m_plugCursor = 0;
    LONG m_usedRangeCount = 0;
    // The last "Busy State Change" value; bit 0 is busy.
    LONG m_busyState = 0;
    // The media sources told to report "Media Changed", by source-model GUID (one reference each).
    std::vector<std::pair<GUID, IOvtTCMediaSource*>> m_advised;
    // The current project's cache source model, or null until first needed.
    IOvtTCMediaSource* m_cacheSourceModel = nullptr;
    // The content this cache serves, held without a reference.
    IUnknown* m_content = nullptr;
    // Names this manager to media management's channel listeners.
    wchar_t* m_listenerId = nullptr;
    std::atomic<bool> m_termed{false};
};

} // namespace dovrik
