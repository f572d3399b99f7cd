// Splitting a media file: frame ranges of a source copied into new media
// files of their stores, each described by its clip information.
#include "stores/stores.h"

#include <fennix/video_clip.h>

#include <corbel/data_source_writing.h>
#include <corbel/generic_objects.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <vusk/client_table.h>

#include <vector>

namespace fennix {
namespace {

// While a segment's file is created, the process's notice of the data source
// being written names the split's data source; afterwards it names none.
class DataSourceWritingNotice {
public:
    // With no source, or when the notice object cannot be had, m_notice stays null: the split goes
    // on without a notice and the destructor has nothing to undo.
    explicit DataSourceWritingNotice(const tagVUSKDataSource* source)
    {
        if (!source || FAILED(KQQueryGenericObject(CLSID_KQDataSourceWriting, IID_IKQDataSourceWriting,
                                                   reinterpret_cast<void**>(&m_notice))))
            m_notice = nullptr;
        if (m_notice)
            m_notice->SetDataSourceBeingWritten(source->id, TRUE);
    }
    ~DataSourceWritingNotice()
    {
        if (!m_notice)
            return;
        m_notice->SetDataSourceBeingWritten(GUID_NULL, FALSE);
        m_notice->Release();
    }
    // A copy would clear the notice early and release the same pointer a second time.
    DataSourceWritingNotice(const DataSourceWritingNotice&) = delete;
    DataSourceWritingNotice& operator=(const DataSourceWritingNotice&) = delete;

private:
    IKQDataSourceWriting* m_notice = nullptr;
};

} // namespace

// Runs in three stages: check the request and every range, copy each segment frame by frame
// through one shared image, then either delete the source on request or, after a failure, delete
// the segment files already created.
STDMETHODIMP CFENNIXStores::SplitMediaFileEx(const tagKQHwSplitRequest* request)
{
    if (!request)
        return E_POINTER;
    if (request->mode != 1)
        return E_INVALIDARG;
    if (!request->segments || !request->sourceName)
        return E_POINTER;
    // Held for the whole copy, progress calls included. The mutex is recursive, so the store
    // methods called below can take it again on this thread.
    std::lock_guard hold(HalModuleLock());
    if (request->sourceStore >= m_rows.size())
        return E_INVALIDARG;
    if (FAILED(EnsureStore(request->sourceStore)))
        return E_OUTOFMEMORY;
    CFENNIXStore* sourceStore = m_rows[request->sourceStore].store;

    DWORD planes = 0;
    IKQHwClip* opened = nullptr;
    HRESULT hr = sourceStore->OpenMediaFile(request->sourceName, KQHW_MEDIA_OPEN_READ, 0x3801, &planes, nullptr,
                                            &opened, request->sourceFileFormat);
    if (FAILED(hr))
        return hr;
    // The store opens an IKQHwVideoClip and hands it out as its base IKQHwClip, which is what
    // makes this downcast valid here and for each created clip.
    IKQHwVideoClip* source = static_cast<IKQHwVideoClip*>(opened);
    LONGLONG length = 0;
    // If the length stays 0, no range can pass the check below, so the split is refused.
    source->GetClipLength(&length);
    // Every range is checked before anything is written: a bad one touches no file.
    ULONGLONG total = 0;
    for (DWORD i = 0; i < request->segmentCount; ++i) {
        const tagKQHwSplitSegment& s = request->segments[i];
        // The end is exclusive: in a clip of 100 frames, 90 to 100 is accepted and gives ten
        // frames, while 90 to 101 or an empty 90 to 90 is refused.
        if (!s.name || s.first < 0 || s.first >= s.end || s.end > length || s.targetStore >= m_rows.size()) {
            source->Release();
            return E_INVALIDARG;
        }
        // Ranges 0 to 10 and 20 to 25 give a total of 15, and done later climbs from 1 to 15
        // across both files.
        total += static_cast<ULONGLONG>(s.end - s.first);
    }
    tagKQHwVideoStorageFormat format{};
    format.dwSize = sizeof format;
    hr = source->GetClipFormat(&GUID_NULL, &format);
    IKQImage* image = nullptr;
    if (SUCCEEDED(hr))
        hr = qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(format.format.dwWidth),
                                     static_cast<LONG>(format.format.dwHeight), format.format.idImageFormat, 0,
                                     reinterpret_cast<void**>(&image));
    // The clip's own format with its alpha: the image carries both planes through the copy.
    if (SUCCEEDED(hr) && format.format.idImageFormatAlpha != GUID_NULL)
        hr = image->SetFormat(format.format.idImageFormatAlpha);
    if (SUCCEEDED(hr))
        hr = image->Allocate(static_cast<LONG>(format.format.dwWidth), static_cast<LONG>(format.format.dwHeight));
    if (SUCCEEDED(hr))
        hr = source->BeginRead(0, length, 0, 0, 0);
    // Remembered now because hr goes on to carry the copy's result, while EndRead must follow only
    // a BeginRead that succeeded.
    const bool reading = SUCCEEDED(hr);
    tagKQHwVideoStorageFormat newFormat = format;
    newFormat.format.idImageFormat = format.format.idImageFormat;
    newFormat.format.idImageFormatAlpha = GUID_NULL;
    // Drops the other marks of the open's answer, so new files are asked only for the picture and
    // alpha planes the source gave.
    const DWORD wantPlanes = planes & (KQHW_MEDIA_PLANES_PICTURE | KQHW_MEDIA_PLANES_ALPHA);
    DWORD made = 0;
    ULONGLONG done = 0;
    for (DWORD i = 0; SUCCEEDED(hr) && i < request->segmentCount; ++i) {
        const tagKQHwSplitSegment& s = request->segments[i];
        if (FAILED(hr = EnsureStore(s.targetStore)))
            break;
        CFENNIXStore* target = m_rows[s.targetStore].store;
        DWORD got = 0;
        IKQHwClip* created = nullptr;
        {
            // The inner block ends the notice as soon as the file is created, before any frame is
            // copied.
            const DataSourceWritingNotice notice(request->dataSource);
            hr = target->OpenMediaFile(s.name, KQHW_MEDIA_OPEN_CREATE, wantPlanes, &got, &newFormat, &created,
                                       KQHW_FILE_FORMAT_GEN);
        }
        if (FAILED(hr))
            break;
        // Counted before the first frame is written, so a segment that fails halfway is also
        // deleted at the end.
        made = i + 1;
        auto* clip = static_cast<IKQHwVideoClip*>(created);
        hr = clip->BeginAppend(0, s.end - s.first, 0, 0, 0);
        for (LONGLONG j = 0; SUCCEEDED(hr) && j < s.end - s.first; ++j) {
            // Source frames are offset by the start of the range, target frames count from 0: for
            // the range 20 to 25, frame 20 becomes frame 0 of the new file.
            hr = source->ReadImage(s.first + j, GUID_NULL, image, 0, 0);
            if (SUCCEEDED(hr))
                hr = clip->AppendImage(j, image, 0, 0, 0);
            ++done;
            if (SUCCEEDED(hr) && request->progress && request->progress->Progress(1, total, done) != 0)
                hr = E_ABORT;
        }
        // EndAppend and FlushClip run even after a failed or cancelled copy, and their results
        // count only if nothing failed earlier, so the first error is the one returned.
        const HRESULT ended = clip->EndAppend();
        if (SUCCEEDED(hr))
            hr = ended;
        if (SUCCEEDED(hr) && request->quality)
            hr = VUSKSetClipInfo(static_cast<KQMediaType>(request->mediaType), request->clipStorageIndex,
                                 request->clipName, created, request->quality, request->dataSource, request->clipInfos,
                                 request->clipInfoCount, TRUE, TRUE);
        const HRESULT committed = clip->FlushClip();
        if (SUCCEEDED(hr))
            hr = committed;
        clip->Release();
    }
    if (reading)
        source->EndRead();
    if (image)
        image->Release();
    // The source clip is given back before its file may be deleted below.
    source->Release();
    if (SUCCEEDED(hr) && request->deleteSource) {
        // The segments are written: a source that cannot be removed is reported, not hidden.
        if (FAILED(sourceStore->DeleteMediaFiles(request->sourceName)))
            hr = KQHW_S_SOURCE_KEPT;
    }
    if (FAILED(hr)) {
        for (DWORD i = 0; i < made; ++i) {
            const tagKQHwSplitSegment& s = request->segments[i];
            if (m_rows[s.targetStore].store->DeleteMediaFiles(s.name) != S_OK)
                break;
        }
    }
    return hr;
}

} // namespace fennix
