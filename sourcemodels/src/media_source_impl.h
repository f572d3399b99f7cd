// The media source object, shared by its parts: the object and its faces,
// data sources, quality factors and copying, and storage.
#pragma once

#include <ovt/media_source.h>
#include <ovt/quality_cube.h>

#include <corbel/critical_section.h>

#include <kestral/collections/map.h>

#include <platform/property_pages.h>

#include <mutex>
#include <vector>

namespace ovt::media {

// Times closer than this are equal.
inline constexpr double kEpsilon = 1e-9;

// The data sources in insertion order and the next identifier (from 1).
class CTCDataSourceList {
public:
    CTCDataSourceList() = default;
    CTCDataSourceList(const CTCDataSourceList&) = delete;
    CTCDataSourceList& operator=(const CTCDataSourceList&) = delete;
    ~CTCDataSourceList() { DeleteAll(); }

    // The index of the data source, or -1.
    int Find(ULONG id, CTCDataSource** found = nullptr) const;
    // E_FAIL when the identifiers are used up.
    HRESULT Append(CTCDataSource* dataSource);
    // Only the last append; E_INVALIDARG for another.
    HRESULT TakeBackLast(CTCDataSource* dataSource);
    void DeleteAll();

    std::vector<CTCDataSource*> items;
    ULONG nextId = 1;
};

struct Subscription {
    OVT_MEDIACHANGE filter;
    IKqNotifySink* sink; // no reference
};

// A change to report once the lock is left.
struct Delivery {
    OVT_MEDIACHANGE record;
    IKqNotifySink* sink; // one reference
};

class CMediaSource final : public CCfxAggObject {
public:
    using QualityMap = CKQMap<GUID, const GUID&, IUnknown*, IUnknown*>;

    explicit CMediaSource(IUnknown* outer);
    ~CMediaSource() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // The object (30.142).
    HRESULT GetID(GUID* id);
    HRESULT SetMoniker(IMoniker* moniker);
    HRESULT SetID(const GUID* id);
    HRESULT SetSourceLabel(const BYTE* label);
    HRESULT GetSourceLabel(BYTE* label);

    // Notifications.
    HRESULT Advise(IKqNotifySink* sink, const wchar_t* eventName, const OVT_MEDIACHANGE* filter);
    HRESULT Unadvise(IKqNotifySink* sink, const wchar_t* eventName, ULONG reserved);
    HRESULT Notify(const OVT_TCDATASOURCE& record, ULONG id, ULONG kind);

    // Data sources.
    HRESULT AddDataSource(OVT_TCDATASOURCE* record);
    HRESULT RemoveDataSource(ULONG id);
    HRESULT ReplaceDataSource(OVT_TCDATASOURCE* record);
    HRESULT GetDataSource(ULONG id, OVT_TCDATASOURCE* record);
    HRESULT DeleteDataSource(ULONG id);
    HRESULT EnumDataSourceIDs(const OVT_CHANNEL* channel, double start, double duration, const GUID& qualityFactor,
                              ULONG fileId, IOvtEnumDWORD** ids);
    HRESULT EnumDataSources(const OVT_CHANNEL* channel, double start, double duration, const GUID& qualityFactor,
                            IOvtEnumTCDataSources** dataSources);
    HRESULT EnumChannels(IOvtEnumChannels** channels);
    HRESULT EnumFileIDs(IOvtEnumDWORD** ids);
    HRESULT FindFileInfo(ULONG storageType, const wchar_t* path, OVT_TCDATASOURCE_FILEINFO** file);
    HRESULT GetFileInfo(ULONG fileId, OVT_TCDATASOURCE_FILEINFO** file);

    // Quality factors and copying.
    HRESULT AddQualityFactor(IOvtQualityFactor* factor);
    HRESULT RemoveQualityFactor(IOvtQualityFactor* factor);
    HRESULT GetQualityFactor(const GUID& id, IOvtQualityFactor** factor);
    HRESULT FindQualityFactor(GUID* id, IUnknown* properties);
    HRESULT EnumQualityFactors(IOvtEnumIDispatch** factors);
    HRESULT EnumChannelQualityFactors(const OVT_CHANNEL* channel, double start, double duration, ULONG wholeRange,
                                      IOvtEnumIDispatch** factors);
    HRESULT GetChannelRate(const OVT_CHANNEL* channel, const GUID& qualityFactor, double* rate);
    HRESULT CopyMedia(IOvtTCMediaSource* source, const tagKQProjectLinkStruct* sourceProject, void* required,
                      const OVT_CHANNEL* channel, double start, double duration, IDispatch* filter, ULONG resolve);
    HRESULT CopyMediaRegions(IOvtTCMediaSource* source, const tagKQProjectLinkStruct* sourceProject,
                             const OVT_CHANNELREGION* regions, ULONG count, IDispatch* videoFilter,
                             IDispatch* audioFilter, ULONG resolve);

    // Storage.
    HRESULT IsDirty();
    HRESULT InitNew(IStorage* storage);
    HRESULT Load(IStorage* storage);
    HRESULT Save(IStorage* storage, BOOL sameAsLoad);
    HRESULT SaveCompleted(IStorage* storage);

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    IOvtTCMediaSource* Main() { return &m_main; }

    bool Init();

private:
    HRESULT ImportQualityFactor(IOvtTCMediaSource* source, const GUID& id, GUID& imported);
    std::vector<GUID> QualityIds() const;
    HRESULT FillCopy(const CTCDataSource& dataSource, OVT_TCDATASOURCE& out);
    void ReleaseQualityFactors();
    HRESULT NewDataSource(const OVT_TCDATASOURCE& record, CTCDataSource*& made);

    class CIOvtTCMediaSource final : public CCfxFace<IOvtTCMediaSource, CMediaSource> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetID(GUID* id) override { return m_impl->GetID(id); }
        STDMETHODIMP SetMoniker(IMoniker* moniker) override { return m_impl->SetMoniker(moniker); }
        STDMETHODIMP Advise(IKqNotifySink* sink, const wchar_t* name, const OVT_MEDIACHANGE* filter) override
        {
            return m_impl->Advise(sink, name, filter);
        }
        STDMETHODIMP Unadvise(IKqNotifySink* sink, const wchar_t* name, ULONG reserved) override
        {
            return m_impl->Unadvise(sink, name, reserved);
        }
        STDMETHODIMP AddQualityFactor(IOvtQualityFactor* factor) override { return m_impl->AddQualityFactor(factor); }
        STDMETHODIMP RemoveQualityFactor(IOvtQualityFactor* factor) override
        {
            return m_impl->RemoveQualityFactor(factor);
        }
        STDMETHODIMP GetQualityFactor(GUID id, IOvtQualityFactor** factor) override
        {
            return m_impl->GetQualityFactor(id, factor);
        }
        STDMETHODIMP FindQualityFactor(GUID* id, IUnknown* properties) override
        {
            return m_impl->FindQualityFactor(id, properties);
        }
        STDMETHODIMP EnumQualityFactors(IOvtEnumIDispatch** factors) override
        {
            return m_impl->EnumQualityFactors(factors);
        }
        STDMETHODIMP EnumChannelQualityFactors(const OVT_CHANNEL* channel, double start, double duration,
                                               ULONG wholeRange, IOvtEnumIDispatch** factors) override
        {
            return m_impl->EnumChannelQualityFactors(channel, start, duration, wholeRange, factors);
        }
        STDMETHODIMP AddDataSource(OVT_TCDATASOURCE* record) override { return m_impl->AddDataSource(record); }
        STDMETHODIMP RemoveDataSource(ULONG id) override { return m_impl->RemoveDataSource(id); }
        STDMETHODIMP ReplaceDataSource(OVT_TCDATASOURCE* record) override { return m_impl->ReplaceDataSource(record); }
        STDMETHODIMP GetDataSource(ULONG id, OVT_TCDATASOURCE* record) override
        {
            return m_impl->GetDataSource(id, record);
        }
        STDMETHODIMP DeleteDataSource(ULONG id) override { return m_impl->DeleteDataSource(id); }
        STDMETHODIMP EnumDataSourceIDs(const OVT_CHANNEL* channel, double start, double duration, GUID quality,
                                       ULONG fileId, IOvtEnumDWORD** ids) override
        {
            return m_impl->EnumDataSourceIDs(channel, start, duration, quality, fileId, ids);
        }
        STDMETHODIMP EnumDataSources(const OVT_CHANNEL* channel, double start, double duration, GUID quality,
                                     IOvtEnumTCDataSources** dataSources) override
        {
            return m_impl->EnumDataSources(channel, start, duration, quality, dataSources);
        }
        STDMETHODIMP CopyMediaRegions(IOvtTCMediaSource* source, const tagKQProjectLinkStruct* project,
                                      const OVT_CHANNELREGION* regions, ULONG count, IDispatch* videoFilter,
                                      IDispatch* audioFilter, ULONG resolve) override
        {
            return m_impl->CopyMediaRegions(source, project, regions, count, videoFilter, audioFilter, resolve);
        }
        STDMETHODIMP CopyMedia(IOvtTCMediaSource* source, const tagKQProjectLinkStruct* project, void* required,
                               const OVT_CHANNEL* channel, double start, double duration, IDispatch* filter,
                               ULONG resolve) override
        {
            return m_impl->CopyMedia(source, project, required, channel, start, duration, filter, resolve);
        }
        STDMETHODIMP GetChannelRate(const OVT_CHANNEL* channel, GUID quality, double* rate) override
        {
            return m_impl->GetChannelRate(channel, quality, rate);
        }
        STDMETHODIMP EnumChannels(IOvtEnumChannels** channels) override { return m_impl->EnumChannels(channels); }
        STDMETHODIMP EnumFileIDs(IOvtEnumDWORD** ids) override { return m_impl->EnumFileIDs(ids); }
        STDMETHODIMP FindFileInfo(ULONG type, const wchar_t* path, OVT_TCDATASOURCE_FILEINFO** file) override
        {
            return m_impl->FindFileInfo(type, path, file);
        }
        STDMETHODIMP GetFileInfo(ULONG fileId, OVT_TCDATASOURCE_FILEINFO** file) override
        {
            return m_impl->GetFileInfo(fileId, file);
        }
        STDMETHODIMP SetID(const GUID* id) override { return m_impl->SetID(id); }
        STDMETHODIMP SetSourceLabel(const BYTE* label) override { return m_impl->SetSourceLabel(label); }
        STDMETHODIMP GetSourceLabel(BYTE* label) override { return m_impl->GetSourceLabel(label); }
    };
    class CMediaSourceIPersistStorage final : public CCfxFace<IPersistStorage, CMediaSource> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            if (!id)
                return E_INVALIDARG;
            *id = CLSID_OvtMediaSourceStorage;
            return S_OK;
        }
        STDMETHODIMP IsDirty() override { return m_impl->IsDirty(); }
        STDMETHODIMP InitNew(IStorage* storage) override { return m_impl->InitNew(storage); }
        STDMETHODIMP Load(IStorage* storage) override { return m_impl->Load(storage); }
        STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override { return m_impl->Save(storage, sameAsLoad); }
        STDMETHODIMP SaveCompleted(IStorage* storage) override { return m_impl->SaveCompleted(storage); }
        STDMETHODIMP HandsOffStorage() override { return S_OK; }
    };
    class CIMediaSourceSpecPropPages final : public CCfxFace<ISpecifyPropertyPages, CMediaSource> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetPages(CAUUID* pages) override;
    };
    class CIMediaSourceCriticalSection final : public CCfxFace<IKQCriticalSection, CMediaSource> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP LockSection() override
        {
            m_impl->Lock();
            return S_OK;
        }
        STDMETHODIMP UnlockSection() override
        {
            m_impl->Unlock();
            return S_OK;
        }
    };
    class CIKQHwCopyAdviseSink final : public CCfxFace<IKQHwCopyAdviseSink, CMediaSource> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP OnProgress(ULONG, ULONGLONG, ULONGLONG) override { return S_OK; }
    };

    CIOvtTCMediaSource m_main;
    CMediaSourceIPersistStorage m_persist;
    CIMediaSourceSpecPropPages m_pages;
    CIMediaSourceCriticalSection m_section;
    CIKQHwCopyAdviseSink m_copySink;

    CTCDataSourceList m_list;
    CFileInfoMap m_files;
    QualityMap m_qualities;
    GUID m_id = GUID_NULL;
    BYTE m_label[16];
    CQFCCube m_cube;
    IMoniker* m_moniker = nullptr;
    DWORD m_cookie = 0;
    std::recursive_mutex m_lock;
    std::vector<Subscription> m_subscriptions;
    IKQProjectManager* m_manager = nullptr;

    bool m_dirty = false;
    bool m_sameAsLoad = false;
    bool m_savePending = false;
    bool m_initialised = false;
};

// The channel keys compare type and the first 64 name characters.
bool SameChannel(const OVT_CHANNEL& a, const OVT_CHANNEL& b);

// What adding, replacing and notifying take: files and spans, none of the
// files without a storage type.
bool ValidRecord(const OVT_TCDATASOURCE* record);

} // namespace ovt::media
