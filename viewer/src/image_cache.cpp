// The viewer's image cache and the worker thread that all caches share.
#include <glaver/image_cache.h>

#include <corbel/node_queries.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/same_object.h>
#include <tolm/tolm.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>
#include <thread>

using platform::ComPtr;

namespace {

// One piece of queued work. The entry is a bare pointer that stays valid because Purge leaves
// pending entries alone; the cache pointer carries a reference taken in QueueRequest and given
// back by the worker after Serve.
struct Request {
    CKQImageCache::FormatData* entry;
    CKQImageCache* cache;
};

// What one worker thread looks at to know it must leave: a worker that lost
// its last cache may still be finishing while the next cache starts another.
struct WorkerControl {
    // Read and written under the worker lock. Each worker holds its own control, so stopping one
    // leaves a newer one running.
    bool stop = false;
};

// The state around the shared worker, guarded by lock. Where both locks are needed, a cache's
// m_lock comes first and this one second, as when Lookup or SetSource calls QueueRequest; taking
// m_lock while holding this one could deadlock.
struct Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle; // told when the last cache goes
    std::deque<Request> queue;
    // Caches alive now. A queued request holds a reference to its cache, so this cannot reach zero
    // while work is queued, and a stop abandons no request.
    unsigned live = 0;
    unsigned starts = 0;
    bool failStarts = false;
    // False before the first cache, after the last one goes and after a failed start; QueueRequest
    // refuses work then.
    bool running = false;
    std::shared_ptr<WorkerControl> control;
    std::thread thread;
};

Shared& Worker()
{
    static Shared* shared = new Shared; // lives as long as the process: a detached worker may outlast statics
    return *shared;
}

bool IsFailure(HRESULT hr)
{
    return FAILED(hr);
}

// The list owns its handles, so each one is closed once it is set, and the list is emptied so that
// ~FormatData does not close them again.
void SignalAll(std::vector<HANDLE>& events)
{
    for (HANDLE event : events) {
        SetEvent(event);
        CloseHandle(event);
    }
    events.clear();
}

// An entry that is still pending has no image and fails the last test, so callers need not look at
// the pending flag.
bool IsReady(const CKQImageCache::FormatData& entry, ULONG generation)
{
    return entry.generation == generation && !FAILED(entry.result) && entry.image;
}

} // namespace

// The worker's loop. The control is passed by value so that this thread still has its own stop
// flag after a new cache has put another control into the shared state.
struct CKQImageCacheWorker {
    static void Run(std::shared_ptr<WorkerControl> control)
    {
        Shared& shared = Worker();
        for (;;) {
            Request request{};
            {
                std::unique_lock<std::mutex> hold(shared.lock);
                // The condition is tested under the lock, so a request queued or a stop set before
                // the wait begins is not missed.
                shared.wake.wait(hold, [&] { return control->stop || !shared.queue.empty(); });
                if (control->stop)
                    break;
                request = shared.queue.front();
                shared.queue.pop_front();
            }
            // Run without the worker lock: other caches can queue work during a long conversion,
            // and Serve can take m_lock without reversing the lock order.
            request.cache->Serve(request.entry);
            // Outside the worker lock: this may be the cache's last reference,
            // and its destruction takes that lock.
            request.cache->Release();
        }
    }
};

// Handles still here are closed without being set. That is the case of an entry removed after
// QueueRequest failed, whose caller gets the error code instead of a signal.
CKQImageCache::FormatData::~FormatData()
{
    for (HANDLE event : waiting)
        CloseHandle(event);
}

CKQImageCache::CKQImageCache()
{
    Shared& shared = Worker();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.running) {
        // A worker that lost its last cache leaves on its own control; this
        // cache gets a worker of its own (and so does a cache that comes
        // after a start that failed).
        if (shared.thread.joinable())
            shared.thread.detach();
        shared.control = std::make_shared<WorkerControl>();
        if (!shared.failStarts) {
            try {
                shared.thread = std::thread(&CKQImageCacheWorker::Run, shared.control);
                shared.running = true;
                ++shared.starts;
            } catch (const std::system_error&) {
                shared.running = false;
            }
        }
    }
    // Counted even when no worker could be started, because the destructor takes one off in either
    // case.
    ++shared.live;
}

// The last cache to go stops the worker. The thread object is moved out under the lock but joined
// after it, since the worker needs that lock to see the stop flag and leave.
CKQImageCache::~CKQImageCache()
{
    Shared& shared = Worker();
    std::thread ending;
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        if (--shared.live == 0) {
            if (shared.control)
                shared.control->stop = true;
            // Cleared before the join, so a cache built meanwhile starts its own worker and does
            // not count on the one that is leaving.
            shared.running = false;
            ending = std::move(shared.thread);
            shared.wake.notify_all();
            shared.idle.notify_all();
        }
    }
    if (ending.joinable()) {
        // A thread cannot join itself, and this destructor runs on the worker when the request's
        // reference was the last one.
        if (ending.get_id() == std::this_thread::get_id())
            ending.detach(); // the worker released the last cache itself; it leaves its loop next
        else
            ending.join();
    }
}

bool CKQImageCache::IsWorkerRunning()
{
    Shared& shared = Worker();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.running;
}

unsigned CKQImageCache::WorkerStarts()
{
    Shared& shared = Worker();
    std::lock_guard<std::mutex> hold(shared.lock);
    return shared.starts;
}

// True means that no cache is left, not that the worker thread has ended: the last destructor
// gives the signal before it joins. False means the time ran out.
bool glaver::detail::WaitUntilNoImageCaches(DWORD milliseconds)
{
    Shared& shared = Worker();
    std::unique_lock<std::mutex> hold(shared.lock);
    return shared.idle.wait_for(hold, std::chrono::milliseconds(milliseconds), [&] { return shared.live == 0; });
}

// Affects later starts only; a worker that is already running goes on serving.
void glaver::detail::SetImageCacheWorkerStartFails(bool fail)
{
    Shared& shared = Worker();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.failStarts = fail;
}

// Searches from the newest entry back, so the later of two entries with the same key wins. The
// entry found may be pending, failed or ready.
CKQImageCache::FormatData* CKQImageCache::Find(REFGUID format, LONG variant, ULONG generation)
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        FormatData* entry = it->get();
        if (entry->generation == generation && entry->variant == variant && entry->format == format)
            return entry;
    }
    return nullptr;
}

CKQImageCache::FormatData* CKQImageCache::FindReady(REFGUID format, LONG variant)
{
    FormatData* entry = Find(format, variant, m_generation);
    return entry && IsReady(*entry, m_generation) ? entry : nullptr;
}

// Used right after QueueRequest failed, when no request points to the entry yet. Removing a queued
// entry would leave the worker with a dangling pointer.
void CKQImageCache::Remove(FormatData* entry)
{
    m_entries.remove_if([entry](const std::unique_ptr<FormatData>& e) { return e.get() == entry; });
}

void CKQImageCache::Purge()
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        FormatData& entry = **it;
        // A pending entry stays even when it is out of date, because the queue or the worker still
        // points to it; Serve clears the flag and purges again.
        if (!entry.pending && entry.generation != m_generation) {
            SignalAll(entry.waiting);
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

// Called with m_lock held. The reference taken here keeps the cache alive until the worker has
// served the entry, even if all its users let go.
HRESULT CKQImageCache::QueueRequest(FormatData* entry)
{
    if (!entry)
        return E_POINTER;
    Shared& shared = Worker();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.running)
        return E_FAIL; // nothing would ever serve it
    entry->pending = true;
    AddRef();
    shared.queue.push_back({entry, this});
    shared.wake.notify_all();
    return S_OK;
}

// Finds or starts a conversion; the caller holds m_lock. The answer is the image, a stored
// failure, or KQ_S_IMAGE_PENDING with a duplicate of the event left on the entry, after which the
// caller must ask again.
HRESULT CKQImageCache::Lookup(REFGUID format, REFIID riid, void** out, HANDLE event, LONG variant)
{
    // Without a source this is a success code with no image, so callers must test the pointer as
    // well.
    if (!m_source)
        return S_FALSE;
    if (!event)
        return E_INVALIDARG;
    Purge();
    GUID target = format;
    // GUID_NULL asks for the source's own format. Until the source has been extracted
    // m_sourceFormat is GUID_NULL too, which matches the entry that SetSource queued.
    if (target == GUID_NULL) {
        target = m_sourceFormat;
        variant = 0;
    }
    if (FormatData* entry = Find(target, variant, m_generation)) {
        if (FAILED(entry->result))
            return entry->result; // a failed conversion stays failed until the source changes
        if (!entry->image) {
            if (DuplicateHandleRef(event))
                entry->waiting.push_back(event);
            return KQ_S_IMAGE_PENDING;
        }
        return entry->image->QueryInterface(riid, out);
    }
    auto made = std::make_unique<FormatData>();
    if (DuplicateHandleRef(event))
        made->waiting.push_back(event);
    made->format = target;
    made->variant = variant;
    made->generation = m_generation;
    FormatData* entry = made.get();
    m_entries.push_back(std::move(made));
    const HRESULT hr = QueueRequest(entry);
    if (FAILED(hr)) {
        Remove(entry);
        return hr;
    }
    return KQ_S_IMAGE_PENDING;
}

// With an event the call returns at once. Without one it waits on an event of its own and repeats
// the lookup until there is an answer, the worker is gone or m_waitLimit has passed.
STDMETHODIMP CKQImageCache::GetImage(REFGUID format, REFIID riid, void** out, HANDLE event, LONG variant)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (event) {
        std::lock_guard<std::mutex> hold(m_lock);
        return Lookup(format, riid, out, event, variant);
    }
    HANDLE own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!own)
        return E_OUTOFMEMORY;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_waitLimit);
    HRESULT hr;
    for (;;) {
        {
            // Held for the lookup only: Serve needs m_lock to store its result, so waiting with it
            // held would block the very work waited for.
            std::lock_guard<std::mutex> hold(m_lock);
            hr = Lookup(format, riid, out, own, variant);
        }
        if (hr != KQ_S_IMAGE_PENDING)
            break;
        if (!IsWorkerRunning()) {
            hr = E_FAIL; // nothing would ever set the event
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            hr = E_ABORT;
            break;
        }
        // The cast drops fractions, so one is added: with 0.4 ms left the wait is 1 ms, not a zero
        // wait that spins. The 5000 ms cap makes a long wait look at the worker again now and
        // then.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        WaitForSingleObject(own, static_cast<DWORD>(std::min<long long>(left + 1, 5000)));
        // Reset before the next lookup. A signal from before the reset is not lost, since that
        // lookup sees the finished entry, and one from after it ends the next wait.
        ResetEvent(own);
    }
    CloseHandle(own);
    return hr;
}

// The same object again keeps the cached conversions unless force is set. Otherwise a new
// generation begins and entries of the old one no longer match any lookup.
STDMETHODIMP CKQImageCache::SetSource(IUnknown* source, BOOL force)
{
    std::lock_guard<std::mutex> hold(m_lock);
    const bool same = (!source && !m_source) || (source && m_source && vemtIsSameObject(source, m_source.get()));
    if (same && !force)
        return S_OK;
    // Raised before Purge, which compares against it. Work in progress notices the change when
    // Serve takes m_lock again.
    ++m_generation;
    m_source = ComPtr<IUnknown>(source);
    Purge();
    m_sourceImage = nullptr;
    m_sourceFormat = GUID_NULL;
    if (!source)
        return S_OK;
    auto made = std::make_unique<FormatData>();
    made->generation = m_generation;
    ComPtr<IKQImage> image;
    // A source that is itself an image needs no worker: its entry is ready at once and its format
    // is known.
    if (SUCCEEDED(source->QueryInterface(IID_IKQImage, image.put_void())) && image) {
        GUID imageFormat = GUID_NULL;
        image->GetFormat(&imageFormat);
        made->image = image;
        made->format = imageFormat;
        made->result = S_OK;
        m_sourceFormat = imageFormat;
        m_sourceImage = image;
        m_entries.push_back(std::move(made));
        return S_OK;
    }
    FormatData* entry = made.get();
    m_entries.push_front(std::move(made));
    // A failed start is not reported here; with the entry gone, the next Lookup queues a new one.
    if (FAILED(QueueRequest(entry)))
        Remove(entry);
    return S_OK;
}

BOOL CKQImageCache::IsCurrent(REFGUID format, LONG variant)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (format == GUID_NULL)
        return !m_entries.empty() && m_entries.back()->generation == m_generation;
    return FindReady(format, variant) ? TRUE : FALSE;
}

// Runs on the worker in three steps: copy what is needed under m_lock, extract and convert without
// it, then take it again to store the result. Callers can thus look up or change the source
// meanwhile.
void CKQImageCache::Serve(FormatData* entry)
{
    ComPtr<IUnknown> source;
    ComPtr<IKQImage> sourceImage;
    ComPtr<IKQImage> intermediateImage;
    GUID sourceFormat = GUID_NULL;
    GUID target = GUID_NULL;
    GUID intermediate = GUID_NULL;
    LONG variant = 0;
    bool known = false;
    HRESULT result = S_OK;
    bool skipped = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        variant = entry->variant;
        // The source changed while the request was queued. Nothing is converted, but the waiters
        // are still signalled below so that they ask again.
        if (entry->generation != m_generation) {
            skipped = true;
            result = KQ_S_IMAGE_PENDING;
        } else {
            source = m_source;
            sourceImage = m_sourceImage;
            sourceFormat = m_sourceFormat;
            known = sourceFormat != GUID_NULL;
        }
        if (known) {
            target = entry->format == GUID_NULL ? sourceFormat : entry->format;
            const bool targetRgb = vemtIsFormatRGB(target) != 0;
            const bool sourceRgb = vemtIsFormatRGB(sourceFormat) != 0;
            // Picks a format to pass through on the way. With an RGB source, a YCC target and an
            // RGB parent format, the image goes first to the target's RGB associate; with a YCC
            // parent the conversion is direct.
            if (targetRgb != sourceRgb && (sourceRgb || vemtIsLowerPrecisionFormat(target, sourceFormat))) {
                const GUID parent = KQHWGetParentImageFormat();
                const bool parentRgb = vemtIsFormatRGB(parent) != 0;
                if (parentRgb && !targetRgb) {
                    if (FAILED(vemtFindAssociateRGBImageFormat(target, &intermediate)))
                        intermediate = GUID_NULL;
                } else if (!parentRgb && targetRgb) {
                    if (FAILED(vemtFindAssociateYCCImageFormat(target, &intermediate,
                                                               vemtGetColorModelFromFormat(parent))))
                        intermediate = GUID_NULL;
                }
            }
            if (intermediate != GUID_NULL) {
                if (FormatData* ready = FindReady(intermediate, variant)) {
                    intermediateImage = ready->image;
                } else {
                    // A ready image in the associated format with alpha serves as well and saves a
                    // conversion.
                    GUID withAlpha = GUID_NULL;
                    if (!vemtIsFormatWithAlpha(intermediate) &&
                        SUCCEEDED(vemtFindAssociateImageFormatWithAlpha(intermediate, &withAlpha)))
                        if (FormatData* alpha = FindReady(withAlpha, variant))
                            intermediateImage = alpha->image;
                }
            }
        }
    }

    ComPtr<IKQImage> output;
    GUID outputFormat = GUID_NULL;
    if (!skipped) {
        if (!sourceImage) {
            ComPtr<IKQImage> extracted;
            result =
                source ? KQGetImageFromRTData(source.get(), IID_IKQImage, GUID_NULL, extracted.put_void()) : E_POINTER;
            if (SUCCEEDED(result) && !extracted)
                result = E_FAIL;
            sourceImage = extracted;
        }
        if (SUCCEEDED(result)) {
            if (known) {
                DWORD flags = qbILGetAllFlags();
                if (variant != 0)
                    flags |= 4;
                ComPtr<IKQImage> input = sourceImage;
                if (intermediate != GUID_NULL && !intermediateImage) {
                    ComPtr<IKQImage> made;
                    result =
                        qbILConvertImage(sourceImage.get(), IID_IKQImage, made.put_void(), intermediate, flags, 15);
                    if (SUCCEEDED(result) && made) {
                        // Kept as an entry of its own so that further targets reuse it.
                        auto kept = std::make_unique<FormatData>();
                        kept->image = made;
                        kept->format = intermediate;
                        kept->variant = variant;
                        kept->result = result;
                        std::lock_guard<std::mutex> hold(m_lock);
                        kept->generation = m_generation;
                        m_entries.push_back(std::move(kept));
                        input = made;
                    }
                } else if (intermediateImage) {
                    input = intermediateImage;
                }
                if (SUCCEEDED(result))
                    result = qbILConvertImageMT(input.get(), IID_IKQImage, output.put_void(), target, flags, 15);
            } else {
                output = sourceImage;
            }
        }
        // Success without an image becomes a failure; otherwise Lookup would take the finished
        // entry for a pending one and leave its callers waiting.
        if (output)
            output->GetFormat(&outputFormat);
        else if (SUCCEEDED(result))
            result = E_FAIL;
    }

    std::lock_guard<std::mutex> hold(m_lock);
    // The generation is compared again because SetSource may have run during the conversion; an
    // image of the old source must not be stored.
    if (entry->generation == m_generation && !IsFailure(result) && output) {
        entry->image = output;
        entry->format = outputFormat;
        if (!known) {
            // Kept so that later conversions start from this image and do not extract the source
            // again.
            m_sourceImage = output;
            m_sourceFormat = outputFormat;
        }
    }
    // Woken waiters need m_lock to look again, so they see the result and the cleared flag set
    // below.
    SignalAll(entry->waiting);
    entry->result = result;
    entry->pending = false;
    // May delete the entry if it is out of date, so nothing may touch it after this.
    Purge();
}
