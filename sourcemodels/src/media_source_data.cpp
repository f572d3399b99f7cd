// The data sources of a media source: adding, removing, replacing, reading,
// deleting and enumerating them, and the shared media files.
#include "media_source_impl.h"

#include "path_text.h"

#include <kestral/tolerant_number.h>

#include <cmath>
#include <cwctype>
#include <new>

namespace ovt::media {

namespace {

// A span keeps within one day before zero and three days after.
constexpr double kEarliestStart = -86400.0;
// The end is start plus duration: a span from 259000 lasting 300 would end at 259300 and is
// refused.
constexpr double kLatestEnd = 259200.0;
// The length of a gap piece that trimming leaves alone.
constexpr double kUntrimmedLength = 172800.0;

// Checks the spans of a new data source and stores endless ones the way the
// cube knows them.
HRESULT NormaliseSpans(OVT_TCDATASOURCE& record)
{
    // This works on the copy made by NewDataSource, so the caller's record keeps the spans as they
    // were given.
    for (ULONG i = 0; i < record.spanCount; ++i) {
        OVT_TCCHANNELSPAN& span = record.spans[i];
        // The supplied part must lie inside the span: with a duration of 10 and an offset of 4, a
        // supplied length of 6 passes and 7 does not. Written with a negation, the first two tests
        // also refuse a NaN.
        if (!(span.suppliedLength > kEpsilon) || !(span.duration > kEpsilon) || span.suppliedOffset < -kEpsilon ||
            span.suppliedOffset + span.suppliedLength > span.duration + kEpsilon)
            return E_INVALIDARG;
        // Still material gets a fixed start and no offset whatever the caller gave, and the day
        // limits that bind other spans do not apply to it.
        if (span.suppliedLength == OVT_STILL_LENGTH) {
            span.start = OVT_ENDLESS_START;
            span.suppliedOffset = 0;
        } else if (span.start < kEarliestStart || span.start + span.duration > kLatestEnd) {
            return E_INVALIDARG;
        }
    }
    return S_OK;
}

// Hands out one file with its users.
HRESULT HandOut(CFileInfo* info, OVT_TCDATASOURCE_FILEINFO** file)
{
    // GetFileInfoRecords, which builds the outgoing records, works on a map, so the file is put
    // into one of its own.
    CFileInfoMap one;
    HRESULT hr = S_OK;
    try {
        one.Insert(info->Record().fileInfoId, info);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    ULONG count = 0;
    hr = one.GetFileInfoRecords(&count, file);
    // Takes the entry out without deleting it, as the file still belongs to m_files.
    one.RemoveAll();
    if (FAILED(hr))
        *file = nullptr;
    return hr;
}

} // namespace

// Sets the least a record must have: one file, one span, and no file with storage type 0. It does
// not look into the spans; NormaliseSpans does that.
bool ValidRecord(const OVT_TCDATASOURCE* record)
{
    if (!record || !record->fileInfos || !record->spans || record->fileInfoCount == 0 || record->spanCount == 0)
        return false;
    for (ULONG i = 0; i < record->fileInfoCount; ++i)
        if (record->fileInfos[i].storageType == 0)
            return false;
    return true;
}

// A copy of the record with the files filled in; the caller owns it.
HRESULT CMediaSource::FillCopy(const CTCDataSource& dataSource, OVT_TCDATASOURCE& out)
{
    // Blanked first, so that a failure leaves an empty record. Earlier contents are not released,
    // so the caller must pass a record that owns nothing.
    out = OVT_TCDATASOURCE{};
    HRESULT hr = S_OK;
    // Filling in the files changes a data source, so it is done on a clone, and the one in the
    // list keeps its form without files.
    CTCDataSource* copy = dataSource.Clone(hr);
    if (!copy)
        return hr;
    hr = copy->FillFileInfos(m_files);
    OVT_TCDATASOURCE* record = SUCCEEDED(hr) ? copy->CopyRecordOut(hr) : nullptr;
    if (record) {
        // The pointers move to out by plain assignment, and the struct they came from is then
        // blanked, so that they have one owner.
        out = *record;
        *record = OVT_TCDATASOURCE{};
    }
    delete copy;
    return hr;
}

// A data source made from the record without its files, spans checked.
HRESULT CMediaSource::NewDataSource(const OVT_TCDATASOURCE& record, CTCDataSource*& made)
{
    made = nullptr;
    // This plain copy still shares the caller's spans and must not be released. The files are left
    // out because a data source refers to them by id and m_files holds them.
    OVT_TCDATASOURCE bare = record;
    bare.fileInfos = nullptr;
    bare.fileInfoCount = 0;
    OVT_TCDATASOURCE copy{};
    HRESULT hr = OvtCopyDataSourceRecord(copy, bare);
    if (FAILED(hr))
        return hr;
    // Bad spans are found here, before AddDataSource or ReplaceDataSource has touched the shared
    // files, the cube or the list.
    hr = NormaliseSpans(copy);
    if (FAILED(hr)) {
        OvtReleaseDataSource(&copy);
        return hr;
    }
    // The new data source takes the copy over, so it is released here only when none could be
    // made.
    made = new (std::nothrow) CTCDataSource(copy);
    if (!made) {
        OvtReleaseDataSource(&copy);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Attaches the files, then enters the data source in the cube and the list, and last merges the
// new files into the shared map. The variable step tells how far this got, so that a failure
// undoes what was done. On success the caller's record carries the new id.
HRESULT CMediaSource::AddDataSource(OVT_TCDATASOURCE* record)
{
    if (!ValidRecord(record))
        return E_INVALIDARG;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        CTCDataSource* dataSource = nullptr;
        HRESULT hr = NewDataSource(*record, dataSource);
        if (FAILED(hr))
            return hr;
        CFileInfoMap added;
        CFileInfoMap known;
        // Sorts the record's files into added, which are new, and known, which m_files already
        // has. The difference matters on failure, when new files are deleted and known ones are
        // kept.
        hr = m_files.AddFileInfoRecords(record->fileInfoCount, record->fileInfos, added, known);
        if (FAILED(hr)) {
            // An id that the shared map does not know belongs to a file that was not taken in, so
            // the record gets 0 back in its place.
            for (ULONG i = 0; i < record->fileInfoCount; ++i)
                if (!m_files.Lookup(record->fileInfos[i].fileInfoId))
                    record->fileInfos[i].fileInfoId = 0;
            delete dataSource;
            return hr;
        }
        // The id is used before Append moves nextId on; the lock keeps another thread from taking
        // the same one in between.
        dataSource->Record().dataSourceId = m_list.nextId;
        record->dataSourceId = m_list.nextId;
        int step = 0;
        hr = dataSource->AttachToFileInfos(added);
        // step becomes 1 before the known files are tried, so a value of 1 at the clean-up means
        // that attaching them failed.
        if (SUCCEEDED(hr) && (step = 1, hr = dataSource->AttachToFileInfos(known), SUCCEEDED(hr))) {
            step = 2;
            OvtAddFileInfoUsers(record->fileInfoCount, record->fileInfos, FALSE);
            hr = m_cube.AddDataSource(*dataSource);
            // Set before the result is tested, so the clean-up calls RemoveDataSource on the cube
            // even when adding to it failed.
            step = 3;
            if (SUCCEEDED(hr)) {
                hr = m_list.Append(dataSource);
                if (SUCCEEDED(hr)) {
                    step = 4;
                    hr = m_files.Merge(added);
                }
            }
        }
        if (FAILED(hr)) {
            // Undone in the reverse order. If Append fails, for example, step is 3: the cube entry
            // and the file users are taken back, and the list is left alone.
            if (step >= 4)
                m_list.TakeBackLast(dataSource);
            if (step >= 3)
                m_cube.RemoveDataSource(*dataSource);
            if (step >= 2) {
                dataSource->DetachFromFileInfos(known);
                OvtRemoveFileInfoUsers(record->fileInfoCount, record->fileInfos);
            }
            delete dataSource;
            // New files exist for this call alone and are deleted. Known ones stay in m_files and
            // just leave the local map.
            added.DeleteAll();
            known.RemoveAll();
            record->dataSourceId = 0;
            for (ULONG i = 0; i < record->fileInfoCount; ++i)
                if (!m_files.Lookup(record->fileInfos[i].fileInfoId))
                    record->fileInfos[i].fileInfoId = 0;
            return hr;
        }
        known.RemoveAll();
        m_dirty = true;
    }
    // The block above has ended, so this method no longer holds the lock while sinks run. A
    // failure from here concerns the notification; the data source stays added.
    return Notify(*record, record->dataSourceId, OVT_CHANGE_ADDED);
}

HRESULT CMediaSource::RemoveDataSource(ULONG id)
{
    OVT_TCDATASOURCE removed{};
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        CTCDataSource* dataSource = nullptr;
        const int index = m_list.Find(id, &dataSource);
        if (index < 0)
            return E_INVALIDARG;
        CFileInfoMap files;
        HRESULT hr = m_files.CollectFor(*dataSource, files);
        // The copy is made while the data source still exists, because the sinks are told after it
        // has been deleted. Nothing has changed up to here, so a failure can simply return.
        if (SUCCEEDED(hr))
            hr = FillCopy(*dataSource, removed);
        if (FAILED(hr)) {
            files.RemoveAll();
            return hr;
        }
        m_cube.RemoveDataSource(*dataSource);
        hr = dataSource->DetachFromFileInfos(files);
        if (FAILED(hr)) {
            // The data source is still in the list at this point, so a rebuild brings its cube
            // entry back.
            m_cube.Rebuild(m_list.items);
            files.RemoveAll();
            OvtReleaseDataSource(&removed);
            return hr;
        }
        // The index from Find still holds, as the lock has not been let go since.
        m_list.items.erase(m_list.items.begin() + index);
        delete dataSource;
        // Has to follow the detach: until then the removed data source itself counts as a user of
        // these files.
        m_files.DeleteUnused(files);
        // What DeleteUnused took out of the shared map was deleted with it.
        files.RemoveAll();
        m_dirty = true;
    }
    const HRESULT hr = Notify(removed, id, OVT_CHANGE_REMOVED);
    OvtReleaseDataSource(&removed);
    return hr;
}

// Puts a new data source in the place of an old one. Id, position in the list and nextId stay the
// same, and sinks hear of one replacement instead of a removal and an addition.
HRESULT CMediaSource::ReplaceDataSource(OVT_TCDATASOURCE* record)
{
    if (!ValidRecord(record))
        return E_INVALIDARG;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        CTCDataSource* old = nullptr;
        const int index = m_list.Find(record->dataSourceId, &old);
        if (index < 0)
            return E_INVALIDARG;
        CTCDataSource* fresh = nullptr;
        HRESULT hr = NewDataSource(*record, fresh);
        if (FAILED(hr))
            return hr;
        fresh->Record().dataSourceId = record->dataSourceId;
        CFileInfoMap added;
        CFileInfoMap known;
        hr = m_files.AddFileInfoRecords(record->fileInfoCount, record->fileInfos, added, known);
        if (FAILED(hr)) {
            delete fresh;
            return hr;
        }
        // The new data source attaches before the old one lets go, so a file used by both keeps a
        // user throughout and DeleteUnused does not take it.
        hr = fresh->AttachToFileInfos(added);
        bool knownAttached = false;
        if (SUCCEEDED(hr)) {
            hr = fresh->AttachToFileInfos(known);
            knownAttached = SUCCEEDED(hr);
        }
        CFileInfoMap oldFiles;
        bool oldDetached = false;
        if (SUCCEEDED(hr)) {
            OvtAddFileInfoUsers(record->fileInfoCount, record->fileInfos, FALSE);
            hr = m_files.CollectFor(*old, oldFiles);
            if (SUCCEEDED(hr)) {
                hr = old->DetachFromFileInfos(oldFiles);
                oldDetached = SUCCEEDED(hr);
            }
            if (FAILED(hr))
                OvtRemoveFileInfoUsers(record->fileInfoCount, record->fileInfos);
        }
        if (SUCCEEDED(hr)) {
            // This runs before Merge, so Lookup finds just the files that were shared already and
            // the new ones keep their count. The test for zero keeps the count from dropping below
            // it.
            for (ULONG i = 0; i < record->fileInfoCount; ++i)
                if (m_files.Lookup(record->fileInfos[i].fileInfoId) && record->fileInfos[i].userCount)
                    --record->fileInfos[i].userCount;
            // The list changes first because Rebuild reads it. If Rebuild or Merge fails, the old
            // pointer goes back and the clean-up below rebuilds the cube again.
            m_list.items[static_cast<size_t>(index)] = fresh;
            hr = m_cube.Rebuild(m_list.items);
            if (SUCCEEDED(hr))
                hr = m_files.Merge(added);
            if (FAILED(hr))
                m_list.items[static_cast<size_t>(index)] = old;
        }
        if (FAILED(hr)) {
            if (oldDetached)
                old->AttachToFileInfos(oldFiles);
            // By now the list holds the old data source again. The rebuild comes before fresh is
            // deleted, so that the cube does not go on referring to it.
            m_cube.Rebuild(m_list.items);
            if (knownAttached)
                fresh->DetachFromFileInfos(known);
            delete fresh;
            added.DeleteAll();
            known.RemoveAll();
            oldFiles.RemoveAll();
            return hr;
        }
        m_files.DeleteUnused(oldFiles);
        oldFiles.RemoveAll();
        known.RemoveAll();
        delete old;
        m_dirty = true;
    }
    return Notify(*record, record->dataSourceId, OVT_CHANGE_REPLACED);
}

// The caller gets a copy with its files filled in and has to release it. An unknown id gives
// E_INVALIDARG.
HRESULT CMediaSource::GetDataSource(ULONG id, OVT_TCDATASOURCE* record)
{
    if (!record)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CTCDataSource* dataSource = nullptr;
    if (m_list.Find(id, &dataSource) < 0)
        return E_INVALIDARG;
    return FillCopy(*dataSource, *record);
}

HRESULT CMediaSource::DeleteDataSource(ULONG id)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        CTCDataSource* dataSource = nullptr;
        if (m_list.Find(id, &dataSource) < 0)
            return E_INVALIDARG;
        const OVT_TCDATASOURCE& record = dataSource->Record();
        // The first span decides the type. A data source without spans counts as type 0 and is
        // refused below.
        const OVT_CHANNELTYPE type = record.spanCount && record.spans ? record.spans[0].channel.type : 0;
        if (type != OVT_CHANNELTYPE_VIDEO && type != OVT_CHANNELTYPE_AUDIO && type != 64)
            return E_FAIL;
        // For type 64, or with a carriedValue other than 0, the media is left alone and just the
        // data source goes. Otherwise the media is deleted first, so that a failure there leaves
        // the data source in the list.
        if (type != 64 && record.carriedValue == 0) {
            CFileInfoMap files;
            HRESULT hr = m_files.CollectFor(*dataSource, files);
            if (SUCCEEDED(hr))
                hr = files.DeleteSingleUseMedia(type);
            files.RemoveAll();
            if (FAILED(hr))
                return hr;
        }
    }
    // The lock was let go in between, so the id is looked up afresh and the earlier pointer is not
    // used again.
    return RemoveDataSource(id);
}

// Lists a data source once, as soon as one of its spans meets the conditions. A null channel,
// GUID_NULL and file id 0 each lift their condition, and a start and duration that are both 0 mean
// any range.
HRESULT CMediaSource::EnumDataSourceIDs(const OVT_CHANNEL* channel, double start, double duration,
                                        const GUID& qualityFactor, ULONG fileId, IOvtEnumDWORD** ids)
{
    if (!ids)
        return E_INVALIDARG;
    *ids = nullptr;
    CKqDWordEnumerator* enumerator = CKqDWordEnumerator::Create();
    if (!enumerator)
        return E_OUTOFMEMORY;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const bool noRange = std::fabs(start) < kEpsilon && std::fabs(duration) < kEpsilon;
    const bool plain = noRange && qualityFactor == GUID_NULL && fileId == 0;
    HRESULT hr = S_OK;
    for (CTCDataSource* dataSource : m_list.items) {
        const OVT_TCDATASOURCE& record = dataSource->Record();
        bool match = false;
        if (plain && !channel) {
            match = true;
        } else if (plain) {
            for (ULONG i = 0; i < record.spanCount && !match; ++i)
                match = SameChannel(record.spans[i].channel, *channel);
        } else {
            const auto& files = dataSource->FileInfoIds();
            const bool fileHolds = fileId == 0 || std::find(files.begin(), files.end(), fileId) != files.end();
            for (ULONG i = 0; i < record.spanCount && !match && SUCCEEDED(hr); ++i) {
                const OVT_TCCHANNELSPAN& span = record.spans[i];
                if (channel && !SameChannel(span.channel, *channel))
                    continue;
                if (qualityFactor != GUID_NULL && qualityFactor != span.qualityFactorId)
                    continue;
                if (noRange) {
                    match = fileHolds;
                    continue;
                }
                // A range was asked for here, so it needs a length: start 5 with duration 0 is
                // refused once a span passes the channel and quality tests.
                if (!(duration > kEpsilon)) {
                    hr = E_INVALIDARG;
                    break;
                }
                if (span.duration < -kEpsilon) {
                    hr = E_FAIL;
                    break;
                }
                // Touching counts as meeting: a span from 0 to 10 is found for a range from 10 to
                // 20.
                const bool meets =
                    span.start <= start + duration + kEpsilon && span.start + span.duration >= start - kEpsilon;
                match = meets && fileHolds;
            }
        }
        if (FAILED(hr))
            break;
        if (match)
            hr = enumerator->Add(dataSource->GetId());
        if (FAILED(hr))
            break;
    }
    // A partly filled enumerator is not handed out; the caller's pointer stays null.
    if (FAILED(hr)) {
        enumerator->Release();
        return hr;
    }
    *ids = enumerator;
    return S_OK;
}

// Has two modes. With neither channel nor quality factor it gives copies of the whole list, and
// start and duration play no part. Otherwise a channel is required, and the result is the pieces
// that make up the asked range, gaps included.
HRESULT CMediaSource::EnumDataSources(const OVT_CHANNEL* channel, double start, double duration,
                                      const GUID& qualityFactor, IOvtEnumTCDataSources** dataSources)
{
    if (!dataSources)
        return E_POINTER;
    *dataSources = nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!channel && qualityFactor == GUID_NULL) {
        CKqDataSourceEnumerator* enumerator = CKqDataSourceEnumerator::Create();
        if (!enumerator)
            return E_OUTOFMEMORY;
        for (CTCDataSource* dataSource : m_list.items) {
            HRESULT hr = S_OK;
            CTCDataSource* copy = dataSource->Clone(hr);
            if (copy)
                hr = copy->FillFileInfos(m_files);
            // A complete copy is handed to the enumerator, while one whose files could not be
            // filled in is deleted here.
            if (SUCCEEDED(hr))
                hr = enumerator->Add(copy);
            else
                delete copy;
            if (FAILED(hr)) {
                enumerator->Release();
                return hr;
            }
        }
        *dataSources = enumerator;
        return S_OK;
    }
    if (!channel)
        return E_POINTER;
    double snappedStart = start;
    double snappedDuration = duration;
    HRESULT snap = S_OK;
    // An endless start or length is passed to the cube as given. Other ranges are snapped first,
    // and an S_FALSE from that is kept for the return value.
    if (!(std::fabs(start - OVT_ENDLESS_START) < kEpsilon || std::fabs(duration - OVT_ENDLESS_LENGTH) < kEpsilon)) {
        snap = OvtSnapRangeToChannel(&m_main, channel, qualityFactor, snappedStart, snappedDuration);
        if (FAILED(snap))
            return snap;
    }
    CKqDataSourceEnumerator* enumerator = CKqDataSourceEnumerator::Create();
    if (!enumerator)
        return E_OUTOFMEMORY;
    CQFCRendering* coverage = nullptr;
    HRESULT hr = m_cube.GetCoverage(*channel, qualityFactor, snappedStart, snappedDuration, &coverage);
    // A channel or quality factor that the cube does not know is no error; the caller gets an
    // empty enumerator.
    if (hr == OVT_E_NO_CHANNEL || hr == OVT_E_NO_QUALITY) {
        *dataSources = enumerator;
        return snap == S_FALSE ? S_FALSE : S_OK;
    }
    if (SUCCEEDED(hr) && coverage->Segments().empty())
        hr = E_UNEXPECTED;
    bool anyCovered = false;
    double total = 0;
    std::vector<CTCDataSource*> pieces;
    if (SUCCEEDED(hr)) {
        for (const QFCSegment& piece : coverage->Segments()) {
            CTCDataSource* made = nullptr;
            if (piece.dataSource) {
                // The piece is cut down below, so it must be a clone and not the data source in
                // the list.
                made = piece.dataSource->Clone(hr);
                if (made)
                    hr = made->FillFileInfos(m_files);
                if (SUCCEEDED(hr)) {
                    // Only the covering span stays.
                    OVT_TCDATASOURCE& record = made->Record();
                    const OVT_TCCHANNELSPAN span = record.spans[piece.spanIndex];
                    record.spans[0] = span;
                    record.spanCount = 1;
                    OVT_TCCHANNELSPAN& kept = record.spans[0];
                    if (!OvtIsStillLength(kept.suppliedLength)) {
                        // The span keeps its start and duration, and the supplied part is set to
                        // the piece: for a span from 10 to 30 and a piece from 15 to 20, offset
                        // and supplied length both become 5. A difference below kEpsilon counts as
                        // rounding.
                        double offset = piece.start - kept.start;
                        if (std::fabs(offset) < kEpsilon)
                            offset = 0;
                        kept.suppliedOffset = offset;
                        kept.suppliedLength = piece.duration;
                        total += piece.duration;
                    }
                    anyCovered = true;
                }
            } else {
                // A gap becomes a data source of its own, with one file of type OVT_DATASTG_NONE
                // and one span over the gap, so callers meet no hole between the pieces.
                OVT_TCDATASOURCE blank{};
                blank.fileInfoCount = 1;
                blank.fileInfos =
                    static_cast<OVT_TCDATASOURCE_FILEINFO*>(CoTaskMemAlloc(sizeof(OVT_TCDATASOURCE_FILEINFO)));
                blank.spanCount = 1;
                blank.spans = static_cast<OVT_TCCHANNELSPAN*>(CoTaskMemAlloc(sizeof(OVT_TCCHANNELSPAN)));
                if (!blank.fileInfos || !blank.spans) {
                    OvtReleaseDataSource(&blank);
                    hr = E_OUTOFMEMORY;
                } else {
                    blank.fileInfos[0] = OVT_TCDATASOURCE_FILEINFO{};
                    blank.fileInfos[0].storageType = OVT_DATASTG_NONE;
                    blank.spans[0] = OVT_TCCHANNELSPAN{};
                    blank.spans[0].start = piece.start;
                    blank.spans[0].duration = piece.duration;
                    blank.spans[0].qualityFactorId = qualityFactor;
                    blank.spans[0].channel = *channel;
                    blank.spans[0].suppliedLength = piece.duration;
                    total += piece.duration;
                    made = new (std::nothrow) CTCDataSource(blank);
                    if (!made) {
                        // No object has taken blank over, so its memory is released here.
                        OvtReleaseDataSource(&blank);
                        hr = E_OUTOFMEMORY;
                    }
                }
            }
            if (made)
                made->Record().carriedValue = 0;
            if (FAILED(hr)) {
                // This one is not in pieces yet, so it is deleted here; the loop after the
                // trimming deletes those that are.
                delete made;
                break;
            }
            pieces.push_back(made);
        }
    }
    // The pieces have records of their own, so the coverage can go before they are trimmed and
    // handed out.
    if (coverage)
        coverage->Release();
    if (SUCCEEDED(hr) && !pieces.empty()) {
        // Trim to the asked range, not the snapped one.
        auto trimmable = [](const OVT_TCCHANNELSPAN& span) {
            // The comparison is exact: a supplied length of 172800 is spared, while one slightly
            // off it is trimmed.
            return !OvtIsStillLength(span.suppliedLength) && span.suppliedLength != kUntrimmedLength;
        };
        OVT_TCCHANNELSPAN& first = pieces.front()->Record().spans[0];
        if (trimmable(first)) {
            const double d = first.suppliedOffset + first.start - start;
            if (CKQDouble(d) != 0.0) {
                first.start = start;
                first.duration += d;
                first.suppliedLength += d;
                total += d;
            }
        }
        OVT_TCCHANNELSPAN& last = pieces.back()->Record().spans[0];
        if (trimmable(last)) {
            // total already includes the change made to the first piece. If 10 was asked and the
            // pieces sum to 10.04, d is -0.04 and the last piece gets shorter by that much.
            const double d = duration - total;
            if (CKQDouble(d) != 0.0) {
                last.duration += d;
                last.suppliedLength += d;
            }
        }
    }
    // Once an Add has failed, the pieces after it are deleted instead of handed on.
    for (CTCDataSource* piece : pieces) {
        if (SUCCEEDED(hr))
            hr = enumerator->Add(piece);
        else
            delete piece;
    }
    if (FAILED(hr)) {
        enumerator->Release();
        return hr;
    }
    *dataSources = enumerator;
    // S_FALSE needs both conditions: snapping answered S_FALSE and no piece is backed by a data
    // source.
    return snap == S_FALSE && !anyCovered ? S_FALSE : S_OK;
}

HRESULT CMediaSource::EnumChannels(IOvtEnumChannels** channels)
{
    if (!channels)
        return E_POINTER;
    *channels = nullptr;
    CKqChannelEnumerator* enumerator = CKqChannelEnumerator::Create();
    if (!enumerator)
        return E_OUTOFMEMORY;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The channels come from the cube, not from a walk over the list. A failed Add is reported as
    // lack of memory whatever its own code was.
    for (const OVT_CHANNEL& channel : m_cube.Channels()) {
        if (FAILED(enumerator->Add(channel))) {
            enumerator->Release();
            return E_OUTOFMEMORY;
        }
    }
    *channels = enumerator;
    return S_OK;
}

HRESULT CMediaSource::EnumFileIDs(IOvtEnumDWORD** ids)
{
    if (!ids)
        return E_POINTER;
    *ids = nullptr;
    CKqDWordEnumerator* enumerator = CKqDWordEnumerator::Create();
    if (!enumerator)
        return E_OUTOFMEMORY;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Keys in a map are unique, so a file shared by several data sources is listed once.
    for (ULONG key : m_files.Keys()) {
        if (FAILED(enumerator->Add(key))) {
            enumerator->Release();
            return E_OUTOFMEMORY;
        }
    }
    *ids = enumerator;
    return S_OK;
}

HRESULT CMediaSource::FindFileInfo(ULONG storageType, const wchar_t* path, OVT_TCDATASOURCE_FILEINFO** file)
{
    // For these two types the payload is read below as a path, so other types are refused.
    if (storageType != OVT_DATASTG_FILE && storageType != OVT_DATASTG_HARDWAREFILE)
        return E_INVALIDARG;
    if (!path || !file)
        return E_POINTER;
    *file = nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    for (ULONG key : m_files.Keys()) {
        CFileInfo* info = m_files.Lookup(key);
        if (!info || static_cast<ULONG>(info->Record().storageType) != storageType || !info->Record().payload)
            continue;
        // Letter case is ignored, and the first match ends the search.
        if (ovt::text::SameNoCase(static_cast<const wchar_t*>(info->Record().payload), path))
            return HandOut(info, file);
    }
    // No match is a success code with a null file pointer, so a caller has to test for more than
    // SUCCEEDED.
    return S_FALSE;
}

HRESULT CMediaSource::GetFileInfo(ULONG fileId, OVT_TCDATASOURCE_FILEINFO** file)
{
    if (!file)
        return E_POINTER;
    *file = nullptr;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    CFileInfo* info = m_files.Lookup(fileId);
    // An unknown id is a failure, unlike a path without a match in FindFileInfo.
    if (!info)
        return E_FAIL;
    return HandOut(info, file);
}

} // namespace ovt::media
