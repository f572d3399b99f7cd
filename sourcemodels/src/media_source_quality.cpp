// Quality factors of a media source, channel rates and sample grids, and
// taking over media from another media source.
#include "media_source_impl.h"

#include <ovt/channel_time_map.h>
#include <ovt/custom_properties.h>
#include <ovt/storage_paths.h>

#include <corbel/file_list.h>
#include <corbel/file_operations.h>
#include <corbel/file_paths.h>
#include <corbel/running_mode.h>

#include <platform/file.h>
#include <platform/typeinfo.h>

#include <kestral/time_region.h>
#include <kestral/tolerant_number.h>

#include <set>
#include <string>

namespace ovt::media {

namespace {

constexpr ULONG kMaxPath = 260;

// The member identifiers of a dispatch object's property-get members.
HRESULT PropertyGets(IDispatch* dispatch, std::set<MEMBERID>& ids)
{
    ITypeInfo* info = nullptr;
    HRESULT hr = dispatch->GetTypeInfo(0, 0, &info);
    if (FAILED(hr) || !info)
        return FAILED(hr) ? hr : E_FAIL;
    TYPEATTR* attr = nullptr;
    hr = info->GetTypeAttr(&attr);
    if (SUCCEEDED(hr)) {
        for (UINT i = 0; i < attr->cFuncs && SUCCEEDED(hr); ++i) {
            FUNCDESC* desc = nullptr;
            hr = info->GetFuncDesc(i, &desc);
            if (SUCCEEDED(hr)) {
                if (desc->invkind == INVOKE_PROPERTYGET)
                    ids.insert(desc->memid);
                info->ReleaseFuncDesc(desc);
            }
        }
        info->ReleaseTypeAttr(attr);
    }
    info->Release();
    return hr;
}

// A held quality factor equals the object when the object's properties match
// its own and every property it has is one the object has.
HRESULT EqualQualities(IDispatch* object, IDispatch* held)
{
    HRESULT hr = OvtWildcardPropertyMatch(object, held, FALSE);
    if (hr != S_OK)
        return hr;
    std::set<MEMBERID> mine, theirs;
    hr = PropertyGets(held, mine);
    if (SUCCEEDED(hr))
        hr = PropertyGets(object, theirs);
    if (FAILED(hr))
        return hr;
    for (MEMBERID id : mine)
        if (!theirs.count(id))
            return S_FALSE;
    return S_OK;
}

// The quality factor of the source matched against a filter: S_OK, S_FALSE or a failure.
HRESULT MatchFilter(IOvtTCMediaSource* source, const GUID& quality, IDispatch* filter)
{
    IOvtQualityFactor* factor = nullptr;
    HRESULT hr = source->GetQualityFactor(quality, &factor);
    if (FAILED(hr))
        return hr;
    IDispatch* dispatch = nullptr;
    hr = factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    factor->Release();
    if (FAILED(hr))
        return hr;
    hr = OvtWildcardPropertyMatch(filter, dispatch, FALSE);
    dispatch->Release();
    return hr;
}

std::wstring Resolved(const tagKQProjectLinkStruct* project, ULONG storageId, const wchar_t* name, HRESULT& hr)
{
    wchar_t path[kMaxPath];
    hr = OvtGetProjLocalStgPath(path, kMaxPath, project, storageId, name);
    if (FAILED(hr))
        return {};
    wchar_t universal[kMaxPath];
    if (SUCCEEDED(KQGetUniversalName(path, universal, kMaxPath)))
        return universal;
    return path;
}

// Copies the entry's files from the source project's storage folder into the
// same folder of the current project.
HRESULT CopyIntoProject(OVT_TCDATASOURCE_FILEINFO& file, const tagKQProjectLinkStruct* sourceProject)
{
    if (!sourceProject)
        return E_POINTER;
    if (!file.payload)
        return E_INVALIDARG;
    if (file.dataStorageInfo == 0 || file.dataStorageInfo < OVT_STG_PROJECT_DATA)
        return S_FALSE;
    std::vector<std::wstring> names;
    if (file.storageType == OVT_DATASTG_FILESEQUENCE) {
        auto* list = static_cast<IKQFileList*>(file.payload);
        for (ULONG i = 0; i < list->GetFileCount(); ++i) {
            BSTR name = list->GetFileName(i);
            if (name)
                names.emplace_back(name);
            SysFreeString(name);
        }
    } else {
        names.emplace_back(static_cast<const wchar_t*>(file.payload));
    }
    HRESULT result = S_OK;
    bool foldersMade = false;
    for (const std::wstring& name : names) {
        wchar_t source[kMaxPath];
        wchar_t target[kMaxPath];
        result = OvtGetProjLocalStgPath(source, kMaxPath, sourceProject, file.dataStorageInfo, name.c_str());
        if (FAILED(result))
            continue;
        if (GetFileAttributesW(source) == INVALID_FILE_ATTRIBUTES)
            continue;
        result = OvtGetProjLocalStgPath(target, kMaxPath, nullptr, file.dataStorageInfo, name.c_str());
        if (FAILED(result) || GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES)
            continue;
        if (!foldersMade) {
            KQCreateDirectories(target, TRUE);
            foldersMade = true;
        }
        // The target was just found missing: nothing of the project's is overwritten.
        const int copied = KQCopyFileOp(source, target, FOF_SILENT | FOF_NOCONFIRMATION);
        if (copied != 0)
            result = static_cast<HRESULT>(0x80030000u | (static_cast<ULONG>(copied) & 0xFFFFu));
    }
    return result;
}

// Makes the entry's files reachable from the current project: as absolute
// paths into the source project, or (in server mode, or when asked) copied.
HRESULT MakeReachable(OVT_TCDATASOURCE_FILEINFO& file, const tagKQProjectLinkStruct* sourceProject, ULONG resolve)
{
    if (!resolve)
        return CopyIntoProject(file, sourceProject);
    if (!sourceProject)
        return E_POINTER;
    if (!file.payload)
        return E_INVALIDARG;
    if (file.dataStorageInfo == 0 || file.dataStorageInfo < OVT_STG_PROJECT_DATA)
        return S_FALSE;
    if (KQRunningInServerMode())
        return CopyIntoProject(file, sourceProject);
    HRESULT hr = S_OK;
    if (file.storageType == OVT_DATASTG_FILE) {
        const std::wstring path =
            Resolved(sourceProject, file.dataStorageInfo, static_cast<const wchar_t*>(file.payload), hr);
        if (FAILED(hr))
            return hr;
        auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((path.size() + 1) * sizeof(wchar_t)));
        if (!copy)
            return E_OUTOFMEMORY;
        std::wmemcpy(copy, path.c_str(), path.size() + 1);
        CoTaskMemFree(file.payload);
        file.payload = copy;
    } else {
        auto* list = static_cast<IKQFileList*>(file.payload);
        wchar_t root[kMaxPath];
        if (!KQGetFileListRootDir(list, root, kMaxPath))
            root[0] = L'\0';
        const std::wstring path = Resolved(sourceProject, file.dataStorageInfo, root, hr);
        if (FAILED(hr))
            return hr;
        if (!KQSetFileListRootDir(list, path.c_str()))
            return E_UNEXPECTED;
    }
    file.dataStorageInfo = 0;
    return S_OK;
}

// Prepares a data source of the source for this media source: file entries
// reachable; E_UNEXPECTED with `badKind` set for a storage kind that cannot
// be taken.
HRESULT PrepareFiles(OVT_TCDATASOURCE& record, const tagKQProjectLinkStruct* sourceProject, ULONG resolve,
                     bool& badKind)
{
    badKind = false;
    for (ULONG i = 0; i < record.fileInfoCount; ++i) {
        OVT_TCDATASOURCE_FILEINFO& file = record.fileInfos[i];
        file.fileInfoId = 0;
        file.userCount = 0;
        switch (file.storageType) {
        case OVT_DATASTG_NONE:
        case OVT_DATASTG_HARDWAREFILE:
        case 7: break;
        case OVT_DATASTG_FILE:
        case OVT_DATASTG_FILESEQUENCE: {
            const HRESULT hr = MakeReachable(file, sourceProject, resolve);
            if (FAILED(hr))
                return hr;
            break;
        }
        default: badKind = true; return E_UNEXPECTED;
        }
    }
    return S_OK;
}

} // namespace

HRESULT CMediaSource::AddQualityFactor(IOvtQualityFactor* factor)
{
    if (!factor)
        return E_INVALIDARG;
    GUID id{};
    HRESULT hr = factor->GetID(&id);
    if (FAILED(hr))
        return hr;
    if (m_qualities.IsKeyPresent(id))
        return OVT_S_QF_PRESENT;
    IUnknown* held = nullptr;
    hr = factor->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&held));
    if (FAILED(hr))
        return hr;
    try {
        m_qualities.SetAt(id, held);
    } catch (const std::bad_alloc&) {
        held->Release();
        return E_OUTOFMEMORY;
    }
    m_dirty = true;
    return S_OK;
}

HRESULT CMediaSource::RemoveQualityFactor(IOvtQualityFactor* factor)
{
    if (!factor)
        return E_INVALIDARG;
    GUID id{};
    HRESULT hr = factor->GetID(&id);
    if (FAILED(hr))
        return hr;
    IUnknown* held = nullptr;
    if (!m_qualities.Lookup(id, held))
        return OVT_E_QF_NOT_HELD;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_cube.UsesQualityFactor(id))
        return OVT_E_QF_IN_USE;
    m_qualities.RemoveKey(id);
    held->Release();
    m_dirty = true;
    return S_OK;
}

HRESULT CMediaSource::GetQualityFactor(const GUID& id, IOvtQualityFactor** factor)
{
    if (!factor)
        return E_INVALIDARG;
    *factor = nullptr;
    IUnknown* held = nullptr;
    if (!m_qualities.Lookup(id, held) || !held)
        return OVT_E_NO_QUALITY;
    return held->QueryInterface(IID_IOvtQualityFactor, reinterpret_cast<void**>(factor));
}

HRESULT CMediaSource::FindQualityFactor(GUID* id, IUnknown* properties)
{
    if (!id || !properties)
        return E_POINTER;
    *id = GUID_NULL;
    IDispatch* object = nullptr;
    HRESULT hr = properties->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&object));
    if (FAILED(hr))
        return hr;
    hr = OVT_S_QF_NOT_FOUND;
    for (const GUID& key : QualityIds()) {
        IUnknown* held = nullptr;
        m_qualities.Lookup(key, held);
        IDispatch* dispatch = nullptr;
        if (!held || FAILED(held->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            continue;
        const HRESULT equal = EqualQualities(object, dispatch);
        dispatch->Release();
        if (equal == S_OK) {
            *id = key;
            hr = S_OK;
            break;
        }
    }
    object->Release();
    return hr;
}

HRESULT CMediaSource::EnumQualityFactors(IOvtEnumIDispatch** factors)
{
    if (!factors)
        return E_INVALIDARG;
    *factors = nullptr;
    CKqIDispatchEnumerator* enumerator = CKqIDispatchEnumerator::Create();
    if (!enumerator)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    for (const GUID& key : QualityIds()) {
        IUnknown* held = nullptr;
        m_qualities.Lookup(key, held);
        IDispatch* dispatch = nullptr;
        hr = held ? held->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)) : E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            const HRESULT added = enumerator->Add(dispatch);
            dispatch->Release();
            if (FAILED(added)) {
                enumerator->Release();
                return added;
            }
        }
    }
    if (FAILED(hr)) {
        enumerator->Release();
        return hr;
    }
    *factors = enumerator;
    return hr;
}

HRESULT CMediaSource::GetChannelRate(const OVT_CHANNEL* channel, const GUID& qualityFactor, double* rate)
{
    if (!channel || !rate)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_cube.GetEditRate(*channel, qualityFactor, rate);
}

HRESULT CMediaSource::EnumChannelQualityFactors(const OVT_CHANNEL* channel, double start, double duration,
                                                ULONG wholeRange, IOvtEnumIDispatch** factors)
{
    if (!channel || !factors)
        return E_POINTER;
    *factors = nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CKqIDispatchEnumerator* enumerator = CKqIDispatchEnumerator::Create();
    if (!enumerator)
        return E_OUTOFMEMORY;
    CQFCChannelData* data = m_cube.FindChannel(*channel);
    if (!data || data->IsEmpty()) {
        *factors = enumerator;
        return OVT_S_NO_QUALITY_FACTORS;
    }
    HRESULT hr = S_OK;
    for (const GUID& quality : data->QualityFactors()) {
        double snappedStart = start;
        double snappedDuration = duration;
        OvtSnapRangeToChannel(&m_main, channel, quality, snappedStart, snappedDuration);
        CQFCRendering* coverage = nullptr;
        hr = m_cube.GetCoverage(*channel, quality, snappedStart, snappedDuration, &coverage);
        if (FAILED(hr) || !coverage) {
            hr = E_OUTOFMEMORY;
            break;
        }
        bool covered = false;
        bool gap = false;
        for (const QFCSegment& piece : coverage->Segments()) {
            if (piece.dataSource) {
                covered = true;
            } else {
                gap = true;
                if (wholeRange)
                    break;
            }
        }
        coverage->Release();
        if (!covered || (wholeRange && gap))
            continue;
        IOvtQualityFactor* factor = nullptr;
        hr = GetQualityFactor(quality, &factor);
        if (FAILED(hr))
            break;
        IDispatch* dispatch = nullptr;
        hr = factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        factor->Release();
        if (SUCCEEDED(hr)) {
            hr = enumerator->Add(dispatch);
            dispatch->Release();
        }
        if (FAILED(hr))
            break;
    }
    if (FAILED(hr)) {
        enumerator->Release();
        return hr;
    }
    *factors = enumerator;
    return S_OK;
}

HRESULT CMediaSource::ImportQualityFactor(IOvtTCMediaSource* source, const GUID& id, GUID& imported)
{
    if (!source)
        return E_POINTER;
    if (m_qualities.IsKeyPresent(id)) {
        imported = id;
        return S_FALSE;
    }
    IOvtQualityFactor* factor = nullptr;
    HRESULT hr = source->GetQualityFactor(id, &factor);
    if (FAILED(hr))
        return hr;
    GUID equal{};
    hr = FindQualityFactor(&equal, factor);
    if (SUCCEEDED(hr) && hr != OVT_S_QF_NOT_FOUND) {
        imported = equal;
    } else {
        imported = id;
        hr = AddQualityFactor(factor);
        if (SUCCEEDED(hr))
            hr = S_OK;
    }
    factor->Release();
    return hr;
}

HRESULT CMediaSource::CopyMedia(IOvtTCMediaSource* source, const tagKQProjectLinkStruct* sourceProject, void* required,
                                const OVT_CHANNEL* channel, double start, double duration, IDispatch* filter,
                                ULONG resolve)
{
    if (!source || !required || !channel)
        return E_POINTER;
    IOvtEnumTCDataSources* all = nullptr;
    HRESULT hr = source->EnumDataSources(nullptr, 0, 0, GUID_NULL, &all);
    if (FAILED(hr))
        return hr;
    bool added = false;
    OVT_TCDATASOURCE record{};
    while (SUCCEEDED(hr) && all->Next(1, &record, nullptr) == S_OK) {
        if (record.spanCount && record.spans) {
            const OVT_TCCHANNELSPAN first = record.spans[0];
            const bool meets = !(first.start + first.duration < start) && start + duration > first.start;
            HRESULT match = S_OK;
            if (meets && filter)
                match = MatchFilter(source, first.qualityFactorId, filter);
            if (FAILED(match)) {
                hr = match;
            } else if (meets && match == S_OK) {
                GUID quality{};
                hr = ImportQualityFactor(source, first.qualityFactorId, quality);
                if (SUCCEEDED(hr)) {
                    record.carriedId = m_id;
                    for (ULONG i = 0; i < record.spanCount; ++i) {
                        record.spans[i].channel = *channel;
                        record.spans[i].qualityFactorId = quality;
                    }
                    bool badKind = false;
                    hr = PrepareFiles(record, sourceProject, resolve, badKind);
                }
                if (SUCCEEDED(hr))
                    hr = AddDataSource(&record);
                if (SUCCEEDED(hr))
                    added = true;
            }
        }
        OvtReleaseDataSource(&record);
    }
    all->Release();
    if (FAILED(hr))
        return hr;
    return added ? S_OK : S_FALSE;
}

HRESULT CMediaSource::CopyMediaRegions(IOvtTCMediaSource* source, const tagKQProjectLinkStruct* sourceProject,
                                       const OVT_CHANNELREGION* regions, ULONG count, IDispatch* videoFilter,
                                       IDispatch* audioFilter, ULONG resolve)
{
    if (!source || !regions)
        return E_POINTER;
    if (count == 0)
        return E_UNEXPECTED;
    COvtMapChannelToTimeRgn map;
    for (ULONG i = 0; i < count; ++i) {
        CKQTimeRegn* region = nullptr;
        HRESULT hr = map.GetTimeRegn(regions[i].channel, region);
        if (FAILED(hr))
            return hr;
        for (ULONG s = 0; s < regions[i].spanCount && regions[i].spans; ++s)
            *region |= CKQTimeSpan(regions[i].spans[s]);
    }
    IOvtEnumTCDataSources* all = nullptr;
    HRESULT hr = source->EnumDataSources(nullptr, 0, 0, GUID_NULL, &all);
    if (FAILED(hr))
        return hr;
    bool changed = false;
    OVT_TCDATASOURCE record{};
    while (SUCCEEDED(hr) && all->Next(1, &record, nullptr) == S_OK) {
        if (record.spanCount && record.spans) {
            const OVT_TCCHANNELSPAN first = record.spans[0];
            CKQTimeRegn* region = nullptr;
            const bool held = map.Lookup(first.channel, region) && region &&
                              region->Overlap(CKQTimeSpan(first.start, first.start + first.duration));
            IDispatch* filter = first.channel.type == OVT_CHANNELTYPE_VIDEO ? videoFilter : audioFilter;
            const HRESULT match = held && filter ? MatchFilter(source, first.qualityFactorId, filter) : S_OK;
            GUID quality{};
            HRESULT imported = E_FAIL;
            if (held && match == S_OK)
                imported = ImportQualityFactor(source, first.qualityFactorId, quality);
            if (SUCCEEDED(imported)) {
                if (imported == S_OK)
                    changed = true;
                record.carriedId = m_id;
                for (ULONG i = 0; i < record.spanCount; ++i)
                    record.spans[i].qualityFactorId = quality;
                bool badKind = false;
                const HRESULT prepared = PrepareFiles(record, sourceProject, resolve, badKind);
                if (badKind) {
                    hr = E_UNEXPECTED; // a storage kind that cannot be taken
                } else if (FAILED(prepared) && prepared != E_UNEXPECTED && prepared != E_INVALIDARG) {
                    hr = prepared;
                } else if (SUCCEEDED(prepared) && AddDataSource(&record) == S_OK) {
                    changed = true;
                }
            }
        }
        OvtReleaseDataSource(&record);
    }
    all->Release();
    if (FAILED(hr))
        return hr;
    return changed ? S_OK : S_FALSE;
}

} // namespace ovt::media

HRESULT OvtSnapRangeToChannel(IOvtTCMediaSource* source, const OVT_CHANNEL* channel, const GUID& qualityFactor,
                              double& start, double& duration)
{
    if (!channel || !source)
        return E_POINTER;
    if (CKQDouble(duration) == 0.0)
        return S_FALSE;
    double rate = 0;
    const HRESULT hr = source->GetChannelRate(channel, qualityFactor, &rate);
    if (hr == OVT_E_NO_CHANNEL)
        return S_FALSE;
    if (FAILED(hr))
        return hr;
    if (!(rate > 0))
        return E_UNEXPECTED;
    const double period = 1.0 / rate;
    const double snappedStart = OvtSnapToSample(start, period, period * 0.5);
    const double snappedEnd = OvtSnapToSample(start + duration, period, period * 0.5);
    start = snappedStart;
    duration = snappedEnd - snappedStart;
    if (CKQDouble(duration) == 0.0)
        duration = period;
    return S_OK;
}
