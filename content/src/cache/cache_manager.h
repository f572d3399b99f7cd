// The media cache manager of one project content. Image operators and audio
// readers name the channels they read through it, report the stretches of
// them they used, and ask it for cached renders; a save writes the used
// stretches into the document's "CacheInfo" stream.
//
// The operators' face names a channel by its kind and its GUID in registry
// form, media management's by the GUID and the media type; both meet here as
// a CacheChannelKey. The header brings the operators' channel records, whose
// names media management's records reuse: files that include it stay out of
// unity batches.
#pragma once

#include "cache/cache_control.h"
#include "cache/cache_info.h"
#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <kestral/region.h>
#include <pendra/alias_manager.h>
#include <platform/persist_stream.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace dovrik {

struct CacheChannelLess {
    bool operator()(const CacheChannelKey& a, const CacheChannelKey& b) const;
};

// One channel some part of the system reads through the cache.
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
    // The channel's entry, or false when nothing of it was used.
    bool Save(const GUID& channel, CacheInfoEntry& entry) const;
    virtual HRESULT ReloadZpwFiles() = 0;

    CKQRegion m_region;
    // Each user by its IUnknown (one reference) with its use count.
    std::map<IUnknown*, LONG> m_users;
    USHORT m_ownSourceModel = 0;

private:
    std::atomic<ULONG> m_refs{1};
};

class CVideoChannelInfo final : public CChannelInfo {
public:
    LONG Kind() const override { return 1; }
    HRESULT ReloadZpwFiles() override { return E_NOTIMPL; }
};

class CAudioChannelInfo final : public CChannelInfo {
public:
    LONG Kind() const override { return 2; }
    // Audio waveform files come with the channel's media; nothing is held to reload yet.
    HRESULT ReloadZpwFiles() override { return S_OK; }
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
    virtual HRESULT AddUsedRange(const CacheChannelKey& channel, double start, double duration);
    virtual HRESULT MatchRequestToData(const CacheChannelKey& channel, tagKQGRAPHPARAM* request, double time,
                                       pendra::CDataSourceInfo* info, double* first, double* second, GUID* id);
    virtual HRESULT ReloadAudioChannel(const CacheChannelKey& channel, BOOL notifyUsers);
    virtual HRESULT RegisterChannel(const CacheChannelKey& channel, IUnknown* user);
    virtual HRESULT UnregisterChannel(const CacheChannelKey& channel, IUnknown* user);
    virtual HRESULT AddPlug(IUnknown* plug);
    virtual HRESULT RemovePlug(IUnknown* plug);
    virtual HRESULT Init(IUnknown* content);
    virtual HRESULT GetClassID(CLSID* classId);
    virtual HRESULT Save(IStream* stream, BOOL clearDirty);
    HRESULT HandsOffData(BOOL handsOff, ULONG second, ULONG third);
    HRESULT Term();

    void OnFinalRelease() override;

    // The operators' and readers' channel as media management names it.
    static bool KeyOf(const tagVUSKChannel* channel, CacheChannelKey& key);

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CCacheManager, Interface, kIid>;

    class XAliasManager final : public CFace<IAliasManager, IID_IAliasManager> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP AddChannel(ULONG reserved, const tagVUSKChannel* channel, IUnknown* listener) override;
        STDMETHODIMP RemoveChannel(ULONG reserved, const tagVUSKChannel* channel, IUnknown* listener) override;
        STDMETHODIMP CommitAlias(const tagVUSKChannelRecord* channel, double source, double length) override;
        STDMETHODIMP AttachCallback(IUnknown* callback) override;
        STDMETHODIMP DetachCallback(IUnknown* callback) override;
        STDMETHODIMP LookupData(const tagVUSKChannelRecord* channel, tagKQGRAPHPARAM* request, double position,
                                pendra::CDataSourceInfo* info, double* positionOut, double* length,
                                GUID* format) override;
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
    class XControl final : public CFace<IKQCacheManagerControl, IID_IKQCacheManagerControl> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP HandsOffData(BOOL handsOff, ULONG second, ULONG third) override;
        STDMETHODIMP ReloadAudioChannel(const CacheChannelKey* channel, BOOL notifyUsers) override;
        STDMETHODIMP Init(IUnknown* content) override;
        STDMETHODIMP Term() override;
    };
    friend class XAliasManager;
    friend class XPersistStream;
    friend class XControl;
    friend class XGeneric;

    // Users and the channels whose reset they are to hear.
    using PendingEvents = std::map<IUnknown*, std::vector<GUID>>;
    void AddResetLocked(CChannelInfo& record, const GUID& channel, PendingEvents& pending);
    static void Deliver(PendingEvents& pending);

    XAliasManager m_xAliasManager;
    XPersistStream m_xPersistStream;
    XControl m_xControl;
    XGeneric m_xGeneric;

    std::recursive_mutex m_lock;
    std::map<CacheChannelKey, CChannelInfo*, CacheChannelLess> m_channels;
    // Plugs are kept without a reference: each removes itself before it goes.
    std::vector<IUnknown*> m_plugs;
    LONG m_usedRangeCount = 0;
    // The content this cache serves, held without a reference.
    IUnknown* m_content = nullptr;
    std::atomic<bool> m_termed{false};
};

} // namespace dovrik
