// The conversions of one picture into the pixel formats a viewer's clients
// ask for. Missing conversions are made by one worker thread shared by every
// cache of the process; a client either waits or passes an event that the
// cache sets when its image is ready, and keeps drawing what it has meanwhile.
// A new source drops everything made for the old one.
#pragma once

#include <corbel/color_picker.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <platform/simple_object.h>
#include <platform/sync.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class CKQImageCache final : public platform::SimpleObject<IKQImageCache, IID_IKQImageCache> {
public:
    // One cached conversion of the source.
    class FormatData {
    public:
        virtual ~FormatData();

        platform::ComPtr<IKQImage> image;
        std::vector<HANDLE> waiting; // each with a reference of its own
        GUID format = GUID_NULL;
        ULONG generation = 0;
        bool pending = false;
        LONG variant = 0;
        HRESULT result = KQ_S_IMAGE_PENDING;
    };

    CKQImageCache();
    CKQImageCache(const CKQImageCache&) = delete;
    CKQImageCache& operator=(const CKQImageCache&) = delete;
    // GUID_NULL asks for the source's own format. Without an event the call
    // waits and gives up with E_ABORT after the wait limit. E_FAIL at once
    // when an image is to be made and no worker runs.
    STDMETHODIMP GetImage(REFGUID format, REFIID riid, void** out, HANDLE event, LONG variant) override;
    // Always S_OK. The current source again without force changes nothing.
    STDMETHODIMP SetSource(IUnknown* source, BOOL force) override;

    // Whether the image of the format and variant is ready; for GUID_NULL,
    // whether the newest entry belongs to the current source.
    BOOL IsCurrent(REFGUID format, LONG variant);
    // The longest a GetImage without an event waits in all (milliseconds).
    void SetWaitLimit(DWORD milliseconds) { m_waitLimit = milliseconds; }

    // The shared worker: whether one runs, and how many were started so far.
    static bool IsWorkerRunning();
    static unsigned WorkerStarts();

private:
    friend struct CKQImageCacheWorker;
    ~CKQImageCache();

    HRESULT Lookup(REFGUID format, REFIID riid, void** out, HANDLE event, LONG variant);
    HRESULT QueueRequest(FormatData* entry);
    void Purge();
    FormatData* Find(REFGUID format, LONG variant, ULONG generation);
    FormatData* FindReady(REFGUID format, LONG variant);
    void Remove(FormatData* entry);
    // The worker's part for one request.
    void Serve(FormatData* entry);
    std::mutex m_lock; // never held while converting
    std::list<std::unique_ptr<FormatData>> m_entries;
    platform::ComPtr<IUnknown> m_source;
    platform::ComPtr<IKQImage> m_sourceImage;
    GUID m_sourceFormat = GUID_NULL;
    ULONG m_generation = 0;
    DWORD m_waitLimit = 60000;
};

namespace glaver::detail {
// Makes the next worker starts fail (a machine that cannot start a thread).
void SetImageCacheWorkerStartFails(bool fail);
// Waits until no cache is left (work still queued holds its cache); false
// when some are still alive after the time.
bool WaitUntilNoImageCaches(DWORD milliseconds);
} // namespace glaver::detail
