// The media source object: identity, faces, running-object registration,
// media-change subscriptions and their delivery, and its storage.
#include "media_source_impl.h"

#include "map_walk.h"

#include <ovt/process_rot.h>

#include <corbel/persistence.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>

#include <platform/guid.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

namespace ovt::media {

namespace {

// A new object starts with this label and a failed Load puts it back. Load reads no label from a
// control stream older than kVersion0103, so the label stays in place there too.
constexpr BYTE kNewLabel[16] = {0x00, 0x00, 0x00, 0x00, 0x06, 0x0A, 0x2B, 0x34,
                                0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};

// Load and Save must name the same chunk identifiers: kControlChunk for the control stream,
// kPlainChunk for the other two. Storages already written carry these values, so a changed one
// would make Load ask for a chunk they do not begin with.
constexpr ULONG kControlChunk = 0xD4D49D34;
constexpr ULONG kPlainChunk = 0;
// These codes grow as plain numbers, 0x30313030 < 0x30313032 < 0x30313033, which lets Load accept
// a control stream by a range test.
constexpr ULONG kVersion0100 = 0x30313030;
constexpr ULONG kVersion0102 = 0x30313032;
constexpr ULONG kVersion0103 = 0x30313033;
// Save writes these four bytes to the Version stream; Load does not open that stream and goes by
// the versions of the chunks.
constexpr BYTE kVersionBytes[4] = {0x30, 0x30, 0x31, 0x30};

constexpr wchar_t kVersionStream[] = L"Version";
constexpr wchar_t kControlStream[] = L"ControlStream";
constexpr wchar_t kDataSourcesStream[] = L"DataSources";
constexpr wchar_t kQualityFactorsStream[] = L"QualityFactors";
constexpr wchar_t kElements[] = L"Elements";

// Advise and Unadvise accept this one event name, compared with case.
bool IsMediaChanged(const wchar_t* name)
{
    return std::wcscmp(name, OVT_MEDIA_CHANGED) == 0;
}

} // namespace

// At most 64 characters of the names are compared, with case, so a name that fills all 64 places
// needs no terminator.
bool SameChannel(const OVT_CHANNEL& a, const OVT_CHANNEL& b)
{
    return a.type == b.type && std::wcsncmp(a.name, b.name, 64) == 0;
}

// ---- the data-source list ----

int CTCDataSourceList::Find(ULONG id, CTCDataSource** found) const
{
    // The index stays good for items only while the list is unchanged, so callers keep the lock
    // from here until they have used it. A miss gives -1 and a null pointer.
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->GetId() == id) {
            if (found)
                *found = items[i];
            return static_cast<int>(i);
        }
    }
    if (found)
        *found = nullptr;
    return -1;
}

// On success the list owns the data source and nextId moves on. The caller must have stored the
// present nextId in the data source beforehand, as AddDataSource does. On failure nothing has
// changed and the caller still owns the object.
HRESULT CTCDataSourceList::Append(CTCDataSource* dataSource)
{
    // The highest value marks a full list, so nextId cannot wrap to 0. With nextId at 0xFFFFFFFE
    // one more entry fits, and the one after it is refused.
    if (nextId == 0xFFFFFFFFu)
        return E_FAIL;
    try {
        items.push_back(dataSource);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ++nextId;
    return S_OK;
}

// Undoes the latest Append and gives its id back, without deleting the object. It accepts the last
// entry alone, since lowering nextId for an earlier one would hand out an id that is still in use.
HRESULT CTCDataSourceList::TakeBackLast(CTCDataSource* dataSource)
{
    if (items.empty() || items.back() != dataSource)
        return E_INVALIDARG;
    items.pop_back();
    --nextId;
    return S_OK;
}

// Deletes the objects but leaves nextId as it is; Load sets it back to 1 itself after a failure.
void CTCDataSourceList::DeleteAll()
{
    for (CTCDataSource* dataSource : items)
        delete dataSource;
    items.clear();
}

// ---- the object ----

CMediaSource::CMediaSource(IUnknown* outer)
    : CCfxAggObject(outer), m_main(this, this), m_persist(this, this), m_pages(this, this), m_section(this, this),
      m_copySink(this, this)
{
    std::memcpy(m_label, kNewLabel, sizeof m_label);
    m_qualities.InitHashTable(257, false);
}

// A second step of construction, because a constructor cannot return a failure code.
// OvtNewMediaSource deletes the object when this gives false, so an object it hands out has its
// m_manager.
bool CMediaSource::Init()
{
    return SUCCEEDED(KQGetIKQProjectManager(&m_manager)) && m_manager;
}

CMediaSource::~CMediaSource()
{
    ReleaseQualityFactors();
    // The cube is emptied before the data sources it was built from are deleted, the same order as
    // in Load's clean-up.
    m_cube.Clear();
    m_list.DeleteAll();
    m_files.DeleteAll();
    if (m_cookie)
        CProcROT::Get().Revoke(m_cookie);
    if (m_moniker)
        m_moniker->Release();
    if (m_manager)
        m_manager->Release();
}

HRESULT CMediaSource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // IPersistStorage derives from IPersist, so one face can answer for both.
    if (riid == IID_IPersist || riid == IID_IPersistStorage)
        return CfxHandOutFace(m_persist, ppv);
    if (riid == IID_IKQCriticalSection)
        return CfxHandOutFace(m_section, ppv);
    if (riid == IID_ISpecifyPropertyPages)
        return CfxHandOutFace(m_pages, ppv);
    if (riid == IID_IOvtTCMediaSource || riid == IID_IOvtMediaSource)
        return CfxHandOutFace(m_main, ppv);
    if (riid == IID_IKQHwCopyAdviseSink)
        return CfxHandOutFace(m_copySink, ppv);
    return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
}

// GUID_NULL stands for having no id. A failed Load leaves the object in that state, and SetID
// accepts GUID_NULL and so takes the id away.
HRESULT CMediaSource::GetID(GUID* id)
{
    if (!id)
        return E_POINTER;
    if (m_id == GUID_NULL)
        return OVT_E_NO_ID;
    *id = m_id;
    return S_OK;
}

HRESULT CMediaSource::SetID(const GUID* id)
{
    if (!id)
        return E_POINTER;
    m_id = *id;
    return S_OK;
}

// The caller must supply sizeof m_label bytes; no length is passed along.
HRESULT CMediaSource::SetSourceLabel(const BYTE* label)
{
    if (!label)
        return E_POINTER;
    std::memcpy(m_label, label, sizeof m_label);
    return S_OK;
}

HRESULT CMediaSource::GetSourceLabel(BYTE* label)
{
    if (!label)
        return E_INVALIDARG;
    std::memcpy(label, m_label, sizeof m_label);
    return S_OK;
}

// Moves the running-object registration to another moniker, or just ends it when moniker is null.
// Save gives E_FAIL while there is no moniker.
HRESULT CMediaSource::SetMoniker(IMoniker* moniker)
{
    HRESULT hr = S_OK;
    if (m_cookie) {
        hr = CProcROT::Get().Revoke(m_cookie);
        if (SUCCEEDED(hr)) {
            if (m_moniker)
                m_moniker->Release();
            m_moniker = nullptr;
            m_cookie = 0;
        }
    }
    if (moniker)
        hr = CProcROT::Get().Register(0, &m_main, moniker, &m_cookie);
    if (FAILED(hr))
        return hr;
    if (moniker) {
        // A new moniker gets here only after Register succeeded. The object then holds its own
        // reference, which the next change or the destructor gives back.
        moniker->AddRef();
        if (m_moniker)
            m_moniker->Release();
        m_moniker = moniker;
    }
    return hr;
}

STDMETHODIMP CMediaSource::CIMediaSourceSpecPropPages::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // By the COM rule for ISpecifyPropertyPages the caller frees this array with CoTaskMemFree, so
    // it has to come from CoTaskMemAlloc.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_OvtMediaSourcePropertyPage;
    return S_OK;
}

// ---- media-change notifications ----

HRESULT CMediaSource::Advise(IKqNotifySink* sink, const wchar_t* eventName, const OVT_MEDIACHANGE* filter)
{
    if (!sink || !eventName || !filter)
        return E_POINTER;
    // Size and version must match this layout before the other fields of the filter are relied on.
    if (filter->version != 1 || filter->size != OVT_MEDIACHANGE_SIZE || !IsMediaChanged(eventName))
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    try {
        // The filter is stored as a copy, so later changes by the caller have no effect. A sink
        // may be entered several times with different filters, and each entry then gets its own
        // deliveries.
        m_subscriptions.push_back({*filter, sink});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Drops every subscription of the sink, whatever its filter. S_FALSE tells that it had none.
HRESULT CMediaSource::Unadvise(IKqNotifySink* sink, const wchar_t* eventName, ULONG reserved)
{
    if (!sink || !eventName)
        return E_POINTER;
    if (reserved != 0 || !IsMediaChanged(eventName))
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const size_t before = m_subscriptions.size();
    std::erase_if(m_subscriptions, [sink](const Subscription& s) { return s.sink == sink; });
    return m_subscriptions.size() < before ? S_OK : S_FALSE;
}

// Works in two passes: under the lock it builds one delivery for each pair of span and matching
// subscription, then it calls the sinks after its own hold on the lock has ended. A sink can
// therefore subscribe or unsubscribe without disturbing the loop over m_subscriptions. Two spans
// and three subscriptions that match both give six calls.
HRESULT CMediaSource::Notify(const OVT_TCDATASOURCE& record, ULONG id, ULONG kind)
{
    // This check also makes sure that fileInfos[0], read below for the flag, exists.
    if (!ValidRecord(&record))
        return E_INVALIDARG;
    std::vector<Delivery> deliveries;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        for (ULONG i = 0; i < record.spanCount; ++i) {
            const OVT_TCCHANNELSPAN& span = record.spans[i];
            for (const Subscription& subscription : m_subscriptions) {
                const OVT_MEDIACHANGE& filter = subscription.filter;
                ULONG reported = kind;
                // A removed-only subscription sees removals under its own kind value. Other
                // filters let a change through when they ask for any kind or for exactly this one.
                if (filter.kind == OVT_CHANGE_REMOVED_ONLY && kind == OVT_CHANGE_REMOVED)
                    reported = OVT_CHANGE_REMOVED_ONLY;
                else if (filter.kind != OVT_CHANGE_ANY && filter.kind != kind)
                    continue;
                double start = span.start;
                double duration = span.duration;
                // With no channel in the filter the whole span is reported. With one, the report
                // is cut to the filter's range: a span from 4 to 14 against a filter from 0 to 10
                // gives start 4 and end 10.
                if (filter.channel.type != OVT_ANY_CHANNEL) {
                    if (!SameChannel(filter.channel, span.channel))
                        continue;
                    // An endless video span has no end to compare, so it passes with its own start
                    // and duration whatever range the filter names.
                    const bool endlessVideo =
                        span.channel.type == OVT_CHANNELTYPE_VIDEO && span.duration == OVT_STILL_LENGTH;
                    if (!endlessVideo) {
                        const double spanEnd = span.start + span.duration;
                        const double filterEnd = filter.start + filter.duration;
                        start = filter.start <= span.start + kEpsilon ? span.start : filter.start;
                        const double end = spanEnd - kEpsilon <= filterEnd ? spanEnd : filterEnd;
                        // Ranges that merely touch leave nothing to report, such as a span ending
                        // at 10 and a filter starting at 10.
                        if (end - kEpsilon <= start)
                            continue;
                        // One sample lasts 0.04 at an edit rate of 25. A rate of 0 gives a period
                        // of 0 instead of a division by zero.
                        const double period = span.editRate != 0 ? 1.0 / span.editRate : 0;
                        duration = OvtSnapToSample(end - start, period, 0);
                    }
                }
                Delivery delivery{};
                delivery.record.size = OVT_MEDIACHANGE_SIZE;
                delivery.record.version = 1;
                delivery.record.mediaSourceId = m_id;
                delivery.record.kind = reported;
                delivery.record.dataSourceId = id;
                delivery.record.channel = span.channel;
                delivery.record.start = start;
                delivery.record.duration = duration;
                delivery.record.qualityFactorId = span.qualityFactorId;
                // The flag depends on the first file alone, so it is the same in all deliveries
                // for one record.
                delivery.record.flag = (record.fileInfos[0].filePlaneBits & 0x00800000u) ? 1 : 0;
                delivery.sink = subscription.sink;
                try {
                    deliveries.push_back(delivery);
                } catch (const std::bad_alloc&) {
                    // The delivery that did not fit has no reference yet, as AddRef follows
                    // push_back, so just the stored ones are released.
                    for (Delivery& taken : deliveries)
                        taken.sink->Release();
                    return E_OUTOFMEMORY;
                }
                // Keeps the sink alive until its call in the second pass, even if it unsubscribes
                // in the meantime.
                delivery.sink->AddRef();
            }
        }
    }
    HRESULT result = S_OK;
    for (Delivery& delivery : deliveries) {
        // After the first failure no further sink is called, but the loop runs on so that each
        // reference is released.
        if (SUCCEEDED(result)) {
            VARIANT value;
            VariantInit(&value);
            value.vt = VT_PTR;
            // The sink gets a pointer into the local list of deliveries, so the record is valid
            // only during the call.
            value.byref = &delivery.record;
            result = delivery.sink->Notify(OVT_MEDIA_CHANGED, 1, &value);
            if (SUCCEEDED(result))
                result = S_OK;
        }
        delivery.sink->Release();
    }
    return result;
}

// ---- storage ----

HRESULT CMediaSource::IsDirty()
{
    if (m_dirty)
        return S_OK;
    // Reached when the object itself is unchanged. The first dirty factor sets m_dirty, so the
    // next call need not ask the factors again. A factor that is missing, lacks IPersistStream or
    // fails gives E_FAIL, not S_FALSE.
    for (const GUID& id : QualityIds()) {
        IUnknown* factor = nullptr;
        m_qualities.Lookup(id, factor);
        IPersistStream* persist = nullptr;
        if (!factor || FAILED(factor->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))))
            return E_FAIL;
        const HRESULT hr = persist->IsDirty();
        persist->Release();
        if (FAILED(hr))
            return E_FAIL;
        if (hr == S_OK) {
            m_dirty = true;
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT CMediaSource::InitNew(IStorage* storage)
{
    if (!storage)
        return E_INVALIDARG;
    if (m_initialised)
        return CO_E_ALREADYINITIALIZED;
    storage->SetClass(CLSID_OvtMediaSourceStorage);
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(storage, &mode);
    if (FAILED(hr))
        return hr;
    // The streams are created empty here; Save writes their contents.
    for (const wchar_t* name : {kVersionStream, kControlStream, kDataSourcesStream, kQualityFactorsStream}) {
        IStream* stream = nullptr;
        hr = storage->CreateStream(name, mode, 0, 0, &stream);
        if (FAILED(hr))
            return hr;
        stream->Release();
    }
    hr = CoCreateGuid(&m_id);
    if (FAILED(hr))
        return hr;
    // Set last, so a failed attempt does not count. From here on InitNew and Load both answer
    // CO_E_ALREADYINITIALIZED.
    m_initialised = true;
    return S_OK;
}

void CMediaSource::ReleaseQualityFactors()
{
    // The map holds one reference to each factor, taken over in Load, so the references are given
    // back before the entries go.
    for (const GUID& id : QualityIds()) {
        IUnknown* factor = nullptr;
        m_qualities.Lookup(id, factor);
        if (factor)
            factor->Release();
    }
    m_qualities.RemoveAll();
}

// Fills the object in a fixed order: id, data sources, files, quality factors, cube, label. hr
// carries the first failure past the later steps to one clean-up at the end, which empties the
// object so that Load or InitNew can be called again.
HRESULT CMediaSource::Load(IStorage* storage)
{
    if (!storage)
        return E_INVALIDARG;
    if (m_initialised)
        return CO_E_ALREADYINITIALIZED;
    if (IsDirty() == S_OK)
        return E_FAIL;
    DWORD mode = 0;
    HRESULT hr = KQGetStreamMode(storage, &mode);
    if (FAILED(hr))
        return hr;
    IStream* streams[3] = {};
    const wchar_t* names[3] = {kControlStream, kDataSourcesStream, kQualityFactorsStream};
    // Streams not reached after a failure stay null, which the release loop below relies on.
    for (int i = 0; i < 3 && SUCCEEDED(hr); ++i)
        hr = storage->OpenStream(names[i], nullptr, mode, 0, &streams[i]);
    if (SUCCEEDED(hr)) {
        CKQStreamHelper control(streams[0]);
        CKQStreamHelper data(streams[1]);
        CKQStreamHelper qualities(streams[2]);
        ULONG controlVersion = 0, dataVersion = 0, qualityVersion = 0;
        hr = control.ChunkReadOpen(kControlChunk, &controlVersion);
        if (SUCCEEDED(hr))
            hr = data.ChunkReadOpen(kPlainChunk, &dataVersion);
        if (SUCCEEDED(hr))
            hr = qualities.ChunkReadOpen(kPlainChunk, &qualityVersion);
        const bool dataKnown = dataVersion == OVT_STREAM_VERSION_0101 || dataVersion == OVT_STREAM_VERSION_0102 ||
                               dataVersion == OVT_STREAM_VERSION_0103 || dataVersion == OVT_STREAM_VERSION_0104 ||
                               dataVersion == OVT_STREAM_VERSION_0201 || dataVersion == OVT_STREAM_VERSION_0202;
        // All versions are judged before anything is read into the object: a range for the control
        // stream, one exact code for the quality factors, and a fixed set for the data.
        if (SUCCEEDED(hr) && (controlVersion < kVersion0100 || controlVersion > kVersion0103 ||
                              qualityVersion != kVersion0100 || !dataKnown))
            hr = STG_E_OLDFORMAT;
        if (SUCCEEDED(hr))
            hr = control.GetGUID(&m_id);
        // The list comes before the files in the same stream, so these two reads cannot change
        // places.
        if (SUCCEEDED(hr))
            hr = OvtLoadDataSourceList(streams[1], dataVersion, m_list.nextId, m_list.items, m_manager);
        if (SUCCEEDED(hr)) {
            // From version 0104 on the files follow in the stream. For older data the shared map
            // is built out of the data sources just loaded.
            if (dataVersion >= OVT_STREAM_VERSION_0104)
                hr = m_files.Load(streams[1], dataVersion);
            else
                hr = m_files.ConvertDataSources(m_list.items, dataVersion);
        }
        if (SUCCEEDED(hr)) {
            // Cleared before the loop below, which may set it again: a Load that touched old audio
            // files succeeds and leaves the object dirty.
            m_dirty = false;
            if (dataVersion < OVT_STREAM_VERSION_0202) {
                // Audio files lose the flags that older versions left in bits 11 to 13.
                for (CTCDataSource* dataSource : m_list.items) {
                    const OVT_TCDATASOURCE& record = dataSource->Record();
                    if (!record.spanCount || !record.spans || record.spans[0].channel.type != OVT_CHANNELTYPE_AUDIO)
                        continue;
                    for (ULONG fileId : dataSource->FileInfoIds()) {
                        if (CFileInfo* file = m_files.Lookup(fileId)) {
                            // The mask 0x3800 is bits 11, 12 and 13, so 0x3A01 becomes 0x0201.
                            file->Record().filePlaneBits &= ~0x3800u;
                            m_dirty = true;
                        }
                    }
                }
            }
        }
        LONG count = 0;
        if (SUCCEEDED(hr))
            hr = qualities.GetInt32(&count);
        // An entry is taken to need at least 16 bytes, so a damaged count is caught before the
        // loop: 100 entries with 1500 bytes left are refused, as they would need 1600. The wide
        // type keeps the product from overflowing.
        if (SUCCEEDED(hr) && (count < 0 || static_cast<ULONGLONG>(count) * 16 > qualities.BytesLeft()))
            hr = STG_E_READFAULT;
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            IUnknown* object = nullptr;
            hr = KQLoadFromStream(streams[2], IID_IUnknown, &object, 0);
            if (SUCCEEDED(hr) && !object)
                hr = STG_E_INVALIDHEADER; // a null entry cannot be held
            IOvtQualityFactor* factor = nullptr;
            if (SUCCEEDED(hr))
                hr = object->QueryInterface(IID_IOvtQualityFactor, reinterpret_cast<void**>(&factor));
            GUID id{};
            if (SUCCEEDED(hr))
                hr = factor->GetID(&id);
            if (factor)
                factor->Release();
            // The map has one place for an id, so a second factor with the same id makes the load
            // fail.
            if (SUCCEEDED(hr) && m_qualities.IsKeyPresent(id))
                hr = STG_E_INVALIDHEADER;
            if (SUCCEEDED(hr)) {
                try {
                    m_qualities.SetAt(id, object);
                    // The reference now belongs to the map; without this line the Release below
                    // would give it back.
                    object = nullptr;
                } catch (const std::bad_alloc&) {
                    hr = E_OUTOFMEMORY;
                }
            }
            if (object)
                object->Release();
        }
        // The cube is not stored in the streams, so it is worked out from the finished list.
        if (SUCCEEDED(hr))
            hr = m_cube.Rebuild(m_list.items);
        if (SUCCEEDED(hr) && controlVersion > kVersion0102)
            hr = control.GetUByteArray(m_label, sizeof m_label);
        if (SUCCEEDED(hr)) {
            control.ChunkReadClose();
            data.ChunkReadClose();
            qualities.ChunkReadClose();
        }
    }
    for (IStream* stream : streams)
        if (stream)
            stream->Release();
    if (FAILED(hr)) {
        m_cube.Clear();
        m_list.DeleteAll();
        m_list.nextId = 1;
        m_files.DeleteAll();
        m_files.SetNextId(1);
        ReleaseQualityFactors();
        m_id = GUID_NULL;
        std::memcpy(m_label, kNewLabel, sizeof m_label);
        m_dirty = false;
        return hr;
    }
    m_initialised = true;
    return S_OK;
}

// Writes the newest stream versions whatever version was loaded, in the order in which Load reads
// them back. Another Save is refused until SaveCompleted clears m_savePending.
HRESULT CMediaSource::Save(IStorage* storage, BOOL sameAsLoad)
{
    if (m_savePending || !m_moniker)
        return E_FAIL;
    HRESULT hr = S_OK;
    if (sameAsLoad) {
        hr = E_UNEXPECTED;
    } else if (!storage) {
        hr = E_POINTER;
    } else {
        DWORD mode = 0;
        hr = KQGetStreamMode(storage, &mode);
        IStream* version = nullptr;
        IStream* streams[3] = {};
        if (SUCCEEDED(hr))
            hr = KQOpenOrCreateStream(storage, kVersionStream, mode, 0, &version);
        if (SUCCEEDED(hr))
            hr = KQOpenOrCreateStream(storage, kControlStream, mode, 0, &streams[0]);
        // The result of DestroyElement is dropped, so a storage without that element is no
        // failure.
        if (SUCCEEDED(hr))
            storage->DestroyElement(kElements);
        if (SUCCEEDED(hr))
            hr = KQOpenOrCreateStream(storage, kDataSourcesStream, mode, 0, &streams[1]);
        if (SUCCEEDED(hr))
            hr = KQOpenOrCreateStream(storage, kQualityFactorsStream, mode, 0, &streams[2]);
        if (SUCCEEDED(hr))
            hr = version->Write(kVersionBytes, 4, nullptr);
        if (SUCCEEDED(hr)) {
            CKQStreamHelper control(streams[0]);
            CKQStreamHelper data(streams[1]);
            CKQStreamHelper qualities(streams[2]);
            control.ChunkWriteOpen(kControlChunk, kVersion0103);
            data.ChunkWriteOpen(kPlainChunk, OVT_STREAM_VERSION_0202);
            qualities.ChunkWriteOpen(kPlainChunk, kVersion0100);
            hr = control.PutGUID(m_id);
            if (SUCCEEDED(hr)) {
                // One hold on the lock covers list and files, so no other thread can change either
                // between the two writes.
                std::lock_guard<std::recursive_mutex> hold(m_lock);
                hr = data.GetStatus();
                if (SUCCEEDED(hr))
                    hr = OvtSaveDataSourceList(streams[1], m_list.nextId, m_list.items, m_manager);
                if (SUCCEEDED(hr))
                    hr = m_files.Save(streams[1]);
            }
            // Count and entries come from the same copy of the ids, so the number written agrees
            // with the loop below.
            const std::vector<GUID> ids = QualityIds();
            if (SUCCEEDED(hr))
                hr = qualities.PutInt32(static_cast<LONG>(ids.size()));
            for (const GUID& id : ids) {
                if (FAILED(hr))
                    break;
                IUnknown* factor = nullptr;
                m_qualities.Lookup(id, factor);
                hr = factor ? KQSaveToStream(streams[2], factor, TRUE, 0) : E_UNEXPECTED;
            }
            if (SUCCEEDED(hr))
                hr = control.PutUByteArray(m_label, sizeof m_label);
            // The three chunks are closed even after a failure. hr keeps the earliest error, and a
            // failed close counts only if nothing failed before it.
            const HRESULT closed[3] = {control.ChunkWriteClose(), data.ChunkWriteClose(), qualities.ChunkWriteClose()};
            for (HRESULT c : closed)
                if (SUCCEEDED(hr) && FAILED(c))
                    hr = c;
        }
        if (version)
            version->Release();
        for (IStream* stream : streams)
            if (stream)
                stream->Release();
    }
    m_sameAsLoad = sameAsLoad != FALSE;
    m_savePending = true;
    return hr;
}

HRESULT CMediaSource::SaveCompleted(IStorage* storage)
{
    if (!m_savePending && !m_initialised)
        return E_UNEXPECTED;
    // Without a storage, after a save to another one, just a copy was written: m_dirty stays as it
    // is, because the object's own storage did not get the changes.
    if (!storage && !m_sameAsLoad) {
        m_savePending = false;
        return S_OK;
    }
    // Without a pending save m_dirty is left alone, so unsaved changes stay marked.
    if (m_savePending)
        m_dirty = false;
    m_sameAsLoad = false;
    m_savePending = false;
    return S_OK;
}

std::vector<GUID> CMediaSource::QualityIds() const
{
    return ovt::detail::MapKeys(m_qualities);
}

} // namespace ovt::media

// Null stands for lack of memory as well as for a failed Init.
CCfxObject* OvtNewMediaSource(IUnknown* outer)
{
    auto* source = new (std::nothrow) ovt::media::CMediaSource(outer);
    if (source && !source->Init()) {
        delete source;
        return nullptr;
    }
    return source;
}
