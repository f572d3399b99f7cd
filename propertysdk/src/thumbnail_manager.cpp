/*
 * Thumbnails are rendered from media ports and cached, one image per frame of each port, either at
 * once on the calling thread or later on a worker. A single shared manager maps each port object's
 * IUnknown to a CVTNPort, which holds that port's images and pending requests. A background
 * request goes from the manager to the port, then to the puller's queue and worker; the result
 * comes back through the cross-thread notifier to the port's Notify, which fills the cache and
 * calls the requester's sink. Ports, maps and the pool of reusable requests are guarded by one
 * recursive lock, while the puller's queue has a mutex of its own. When both are needed, the
 * library lock is taken first.
 */
#include <nornik/thumbnail_manager.h>

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/host_framework.h>
#include <corbel/media_node.h>
#include <corbel/node_queries.h>
#include <corbel/time_window.h>
#include <corbel/xthread_notifier.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <pendra/base_oper.h>
#include <pendra/graph_codes.h>
#include <pendra/graph_puller.h>

#include <platform/sync.h>
#include <platform/variant.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// The library's one lock: the manager, its pool, its ports and their maps.
std::recursive_mutex& LibraryLock()
{
    // A function-local static is built on first use, and it outlives the objects it guards, so a
    // guard can still unlock after `delete this`. The mutex is recursive because locked methods
    // call each other: GetThumbnail holds it when LookupPort takes it again.
    static std::recursive_mutex lock;
    return lock;
}

constexpr ULONG kForgetCode = 0;
constexpr ULONG kCompletionCode = 1;

template <class T> void SafeRelease(T*& pointer)
{
    // The pointer is taken by reference and nulled, so a second call on the same field does
    // nothing. Cleanup and the destructors rely on this.
    if (pointer) {
        pointer->Release();
        pointer = nullptr;
    }
}

// What a port posts to itself through the cross-thread notifier.
struct PortMessage {
    // The message is allocated by the poster. Once a post succeeds it is freed through
    // CVTNPort::ReleaseUserData; when the post fails, the poster deletes it.
    ULONG code;
    CKQTimeSpan span; // a forget's span
    HANDLE event;     // a finished request's event
};

bool IsRetryCode(HRESULT hr)
{
    // These two codes mean that the graph could not render just now, not that the request is bad.
    // CVTNPort::Notify submits the same block again for them instead of reporting a failure.
    return hr == KQ_E_GRAPH_BUSY || hr == KQ_E_GRAPH_INTERRUPTED;
}

// The image parameters of one thumbnail of `size` for `span`, in the world's size.
tagKQGRAPHIMAGEPARAM ThumbnailParameters(const CKQTimeSpan& span, SIZE size, double worldWidth, double worldHeight,
                                         DWORD imageFlags)
{
    tagKQGRAPHIMAGEPARAM param{};
    KQGraphParamInit(&param, span);
    param.cbSize = sizeof(param);
    param.idDataType = KQGRAPHDATATYPE_IMAGEPARAM;
    param.idRequest = KQREQUEST_Image2;
    param.fWorldWidth = static_cast<float>(worldWidth);
    param.fWorldHeight = static_cast<float>(worldHeight);
    param.fWorldX = 0.0f;
    param.fWorldY = 0.0f;
    param.lRasterWidth = size.cx;
    param.lRasterHeight = size.cy;
    param.idImageFormat = MFIF_RGBA_RAW_32;
    param.idImageFormatAlpha = MFIF_RGBA_RAW_32;
    param.lPrecision = 0;
    param.fCompressionRatio = 0.0f;
    param.dwExtra = 0;
    param.dwImageFlags = imageFlags;
    return param;
}

// A world dimension of the content, when it holds one.
void ReadWorldSize(IUnknown* content, const wchar_t* name, double& value)
{
    // On failure `value` is left untouched, so the caller's initial value is the default: 0 by 0
    // in SyncThumbnail, 720 by 486 in AsyncThumbnail. The property may hold another type that
    // converts to a double, such as the string 1920, which gives 1920.0.
    VARIANT v;
    VariantInit(&v);
    if (SUCCEEDED(KQContentGetProperty(content, name, &v)) && SUCCEEDED(VariantChangeType(&v, &v, 0, VT_R8)))
        value = v.dblVal;
    VariantClear(&v);
}

} // namespace

// The process's manager; guarded by the library's lock.
CVTNManager* CVTNManager::s_pvtnManager = nullptr;

// ---- The background puller ------------------------------------------------------
//
// The editing system's image puller is not part of this system: a worker of
// the manager renders each submitted request through a graph puller, keeps
// the result until it is fetched, and tells the requesting port through the
// cross-thread notifier, which brings the news to the port's own thread.

class CVTNStandInPuller {
public:
    CVTNStandInPuller() = default;
    CVTNStandInPuller(const CVTNStandInPuller&) = delete;
    CVTNStandInPuller& operator=(const CVTNStandInPuller&) = delete;
    // Shutdown order matters. The stop flag is set under the lock so the worker cannot miss it,
    // join then waits for a render in progress, and only after that are the remaining jobs'
    // references released without the lock. Queued jobs are still in m_jobs, so clearing the queue
    // loses none of them.
    ~CVTNStandInPuller()
    {
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            m_stopping = true;
            m_queue.clear();
        }
        m_wake.notify_all();
        // The thread starts with the first submitted job, so a puller that never had one has
        // nothing to join.
        if (m_worker.joinable())
            m_worker.join();
        for (auto& [id, job] : m_jobs)
            Drop(*job);
    }

    // The job's completion is posted to `sink` through `notifier`, which both outlive the job.
    HRESULT SubmitRequest(const tagKQIMAGEPULLREQUEST& block, IKQXThreadNotifySink* sink, IKQXThreadNotifier* notifier,
                   ULONG* jobId)
    {
        if (!block.pSource || !sink || !notifier || !jobId)
            return E_POINTER;
        // The job is shared by the map, the queue and the worker, so that it survives being taken
        // out of the map while it renders. It takes its own reference to the source here, which
        // Drop gives back.
        auto job = std::make_shared<Job>();
        if (FAILED(block.pSource->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&job->source))))
            return E_NOINTERFACE;
        job->param = block.param;
        job->finalFormat = block.idFinalFormat;
        job->priority = block.lPriority;
        job->event = block.hEvent;
        job->sink = sink;
        job->notifier = notifier;
        const std::lock_guard<std::mutex> hold(m_lock);
        if (m_stopping) {
            Drop(*job);
            return E_UNEXPECTED;
        }
        // Job ids are never 0, which means no job.
        if (++m_lastId == 0)
            ++m_lastId;
        job->id = m_lastId;
        m_jobs[job->id] = job;
        m_queue.push_back(job);
        // Starting the thread under m_lock keeps two submitters from both creating one. The new
        // thread waits for the lock in Work and then finds the job already queued.
        if (!m_worker.joinable())
            m_worker = std::thread([this] { Work(); });
        m_wake.notify_one();
        *jobId = job->id;
        return S_OK;
    }

    // E_INVALIDARG for a job that is unknown or not done; else its code and data, and the job is forgotten.
    HRESULT GetResult(ULONG jobId, IUnknown** data)
    {
        *data = nullptr;
        // The job leaves the map under the lock, so a result can be fetched only once. After that
        // no other thread reaches it, and its data can be handed over without the lock. The
        // reference in `data` passes to the caller, and Drop then finds the field null.
        std::shared_ptr<Job> job;
        {
            const std::lock_guard<std::mutex> hold(m_lock);
            const auto found = m_jobs.find(jobId);
            if (found == m_jobs.end() || !found->second->done)
                return E_INVALIDARG;
            job = found->second;
            m_jobs.erase(found);
        }
        *data = job->data;
        job->data = nullptr;
        const HRESULT code = job->code;
        Drop(*job);
        return code;
    }

    // After this the job's completion is never posted.
    HRESULT CancelRequest(ULONG jobId)
    {
        std::shared_ptr<Job> job;
        {
            // Three cases are told apart under the lock: an unknown or already fetched job gives
            // S_FALSE, a waiting or finished job is dropped here, and a running one is only
            // marked. The worker still uses a running job's source, so releasing it here would
            // pull it from under the render.
            const std::lock_guard<std::mutex> hold(m_lock);
            const auto found = m_jobs.find(jobId);
            if (found == m_jobs.end())
                return S_FALSE;
            job = found->second;
            job->cancelled = true;
            m_jobs.erase(found);
            for (auto at = m_queue.begin(); at != m_queue.end(); ++at) {
                if (*at == job) {
                    m_queue.erase(at);
                    break;
                }
            }
            // A job being rendered is dropped by the worker when it is done.
            if (job->running)
                return S_OK;
        }
        Drop(*job);
        return S_OK;
    }

private:
    // The worker reads source, param, finalFormat and priority without the lock, which works
    // because they do not change once the job is queued. The three flags, and the code and data
    // the worker stores, are written under m_lock.
    struct Job {
        ULONG id = 0;
        IKQRequestData* source = nullptr;
        tagKQGRAPHIMAGEPARAM param{};
        GUID finalFormat{};
        LONG priority = 0;
        HANDLE event = nullptr;
        IKQXThreadNotifySink* sink = nullptr;    // borrowed: the port ends its jobs before it goes
        IKQXThreadNotifier* notifier = nullptr; // borrowed, as the sink
        bool running = false;
        bool cancelled = false;
        bool done = false;
        HRESULT code = S_FALSE;
        IUnknown* data = nullptr;
    };

    static void Drop(Job& job)
    {
        SafeRelease(job.source);
        SafeRelease(job.data);
    }

    void Work()
    {
        // The lock is held except during the render, so submitting, cancelling and fetching do not
        // wait for a picture to finish. Jobs run one at a time, in the order they were submitted.
        std::unique_lock<std::mutex> hold(m_lock);
        for (;;) {
            m_wake.wait(hold, [this] { return m_stopping || !m_queue.empty(); });
            if (m_stopping)
                return;
            // This local shared pointer keeps the job and its parameters alive while the lock is
            // released, even when CancelRequest removes the job from the map meanwhile.
            std::shared_ptr<Job> job = m_queue.front();
            m_queue.pop_front();
            job->running = true;
            hold.unlock();

            CKQGraphPuller puller;
            IUnknown* data = nullptr;
            puller.SetOutputPort(job->source);
            puller.SetRequestParameters(&job->param);
            puller.SetFinalFormat(job->finalFormat);
            puller.SetThreadPriority(job->priority);
            HRESULT code = puller.Execute(KQGP_SYNCHRONOUS);
            if (SUCCEEDED(code)) {
                // Without data the pull's own code stands (a busy graph asks for another try).
                code = puller.GetData(IID_IUnknown, reinterpret_cast<void**>(&data));
                if (data)
                    code = S_OK;
            }

            hold.lock();
            job->running = false;
            // A cancel during the render has already taken the job out of the map, so nobody else
            // will release its data or source. It is dropped here without setting the event or
            // posting anything.
            if (job->cancelled) {
                if (data)
                    data->Release();
                Drop(*job);
                continue;
            }
            // Code and data are stored before `done` is set and all of it happens under the lock,
            // so GetResult sees either an unfinished job or a complete result.
            job->code = code;
            job->data = data;
            job->done = true;
            SetEvent(job->event);
            // Posted under the lock, so that a cancel either comes first or finds it posted.
            auto* message = new (std::nothrow) PortMessage{kCompletionCode, CKQTimeSpan(), job->event};
            if (message && FAILED(job->notifier->PostNotification(job->sink, kCompletionCode, message,
                                                                  KQ_XTHREAD_POST_QUEUED)))
                delete message;
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::map<ULONG, std::shared_ptr<Job>> m_jobs;
    std::thread m_worker;
    bool m_stopping = false;
    ULONG m_lastId = 0;
};

// ---- CVTNImage ------------------------------------------------------------------

CVTNImage::CVTNImage(IKQImage* image) : m_pImage(image)
{
    // The image keeps its own reference beside the caller's. A null pointer gives an empty image,
    // which the port's cache uses to mark a frame whose request is pending.
    if (!m_pImage)
        return;
    m_pImage->AddRef();
    // When the size cannot be read it becomes 0 by 0, which matches no request for a real size, so
    // the frame is rendered again instead of being served from the cache.
    if (FAILED(m_pImage->GetSize(&m_width, &m_height)))
        m_width = m_height = 0;
}

CVTNImage::CVTNImage(const CVTNImage& other)
    : m_width(other.m_width), m_height(other.m_height), m_pImage(other.m_pImage)
{
    if (m_pImage)
        m_pImage->AddRef();
}

CVTNImage& CVTNImage::operator=(const CVTNImage& other)
{
    if (this == &other)
        return *this;
    // The new image is referenced before the old one is released. Both objects may hold the same
    // image, and releasing first could destroy it when this was its last reference.
    if (other.m_pImage)
        other.m_pImage->AddRef();
    if (m_pImage)
        m_pImage->Release();
    m_pImage = other.m_pImage;
    m_width = other.m_width;
    m_height = other.m_height;
    return *this;
}

CVTNImage::~CVTNImage()
{
    if (m_pImage)
        m_pImage->Release();
}

IKQImage* CVTNImage::GetImage() const
{
    // The returned pointer carries a reference that the caller must release. An empty image
    // returns null.
    if (m_pImage)
        m_pImage->AddRef();
    return m_pImage;
}

// ---- CVTNRequest ----------------------------------------------------------------

CVTNRequest::CVTNRequest(tagKQTIMEFORMAT format)
    : m_span(format, 0.0, 0.0, 1.0), m_hEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr))
{
}

CVTNRequest::~CVTNRequest()
{
    Cleanup();
    if (m_hEvent)
        CloseHandle(m_hEvent);
}

// Returns null when either the object or its event cannot be created, so a request obtained here
// has a valid event handle. The port uses that handle as the key of its pending map.
CVTNRequest* CVTNRequest::CreateInstance(tagKQTIMEFORMAT format)
{
    auto* request = new (std::nothrow) CVTNRequest(format);
    if (request && !request->m_hEvent) {
        delete request;
        return nullptr;
    }
    return request;
}

// This really destroys the request, unlike CVTNManager::DeleteInstance, which puts it back into
// the pool while a manager exists.
void CVTNRequest::DeleteInstance(CVTNRequest* request)
{
    delete request;
}

// Clears what one use of the request left behind but keeps the event, so a recycled request goes
// on with the same handle. A job still running must be cancelled before this, because its id is
// lost here.
void CVTNRequest::Cleanup()
{
    m_nJobId = 0;
    m_nFrame = 0;
    m_hrStatus = S_FALSE;
    SafeRelease(m_pData);
    SafeRelease(m_pImage);
    SafeRelease(m_pSink);
    // The block's source pointer is borrowed from m_pData, released above, so the block must not
    // keep it.
    m_block = tagKQIMAGEPULLREQUEST{};
}

void CVTNRequest::SetFormat(tagKQTIMEFORMAT format)
{
    // The span is rebuilt as an empty one in the new format at 1 tick per second; AsyncThumbnail
    // then sets the real span. Cleanup runs last and does not touch it.
    m_span = CKQTimeSpan(format, 0.0, 0.0, 1.0);
    m_span.SetFormat(format, 1.0);
    Cleanup();
}

IKQImage* CVTNRequest::GetImage() const
{
    if (m_pImage)
        m_pImage->AddRef();
    return m_pImage;
}

// ---- CVTNPort -------------------------------------------------------------------

class CVTNPort final : public corbel_host::IKQNTEventNotifySync, public IKQXThreadNotifySink {
public:
    // The owner is the thread that creates the port, which is the one whose thumbnail call first
    // names the port object. ForgetSpan compares against it.
    CVTNPort(CVTNStandInPuller& puller) : m_puller(puller), m_dwOwnerThread(std::this_thread::get_id()) {}
    CVTNPort(const CVTNPort&) = delete;
    CVTNPort& operator=(const CVTNPort&) = delete;

    // Takes the port object's faces, its node's time span and the notifier.
    HRESULT Create(IUnknown* object)
    {
        // When a later step fails, the faces already taken stay in the members. LookupPort then
        // releases the port, and its destructor gives them back.
        HRESULT hr = object->QueryInterface(IID_IKQRequestData, reinterpret_cast<void**>(&m_pRequestData));
        if (FAILED(hr))
            return hr;
        IKQMediaPort* port = nullptr;
        hr = object->QueryInterface(IID_IKQMediaPort, reinterpret_cast<void**>(&port));
        if (FAILED(hr))
            return hr;
        // The media port is needed only to reach the node. The node's time span is kept, because
        // frame numbers are counted from its start.
        hr = port->GetNode(IID_IKQTimeSpan, reinterpret_cast<void**>(&m_pNodeTime));
        port->Release();
        if (FAILED(hr))
            return hr;
        if (!m_pNodeTime)
            return E_NOINTERFACE;
        return KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                    reinterpret_cast<void**>(&m_pNotifier));
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Only IUnknown and the event notification interface are answered. The notifier sink face
        // is not reachable this way; the port passes itself as that sink directly.
        if (riid != IID_IUnknown && riid != corbel_host::IID_IKQNTEventNotifySync)
            return E_NOINTERFACE;
        *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is kept in a local because the member is gone after `delete this`. The lock is
        // taken for the deletion since the destructor ends pending requests and hands them back to
        // the shared pool.
        const ULONG left = --m_refs;
        if (left == 0) {
            const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
            delete this;
        }
        return left;
    }

    // A finished background request, on the port's thread.
    STDMETHODIMP Notify(void* event) override;
    // A message the port posted to itself.
    STDMETHODIMP Notify(ULONG code, void* userData) override
    {
        auto* message = static_cast<PortMessage*>(userData);
        if (!message)
            return E_POINTER;
        if (code == kCompletionCode)
            return Notify(message->event);
        // GetInstance returns a counted manager, or null when none is left, in which case there is
        // nothing to forget. ForgetDelivered may drop this port and destroy it, so no member may
        // be touched after the call.
        if (CVTNManager* manager = CVTNManager::GetInstance()) {
            manager->ForgetDelivered(this, message->span);
            manager->Release();
        }
        return S_OK;
    }
    STDMETHODIMP ReleaseUserData(void* userData) override
    {
        delete static_cast<PortMessage*>(userData);
        return S_OK;
    }

    // Ends every pending request while the manager still holds the port, so
    // that no worker posts to it once the manager lets it go.
    void Shutdown() { EndAll(); }

    bool HasInterfaces() const { return m_pRequestData && m_pNodeTime; }
    // A placeholder counts as an entry, so a port with a frame still being rendered is not empty
    // and is not dropped by DropPortIfEmpty.
    bool IsCacheEmpty() const { return m_mapImages.empty(); }

    // The cache key of a request time (the port takes the first time's format).
    LONG FrameOf(const CKQTime& time)
    {
        // KQTF_SECONDS is the initial format and means that none has been taken yet. The first
        // time in another format fixes the format for the port's life, and ForgetSpan converts its
        // spans to it so that both count the same frames.
        if (m_timeFormat.GetFormat() == KQTF_SECONDS)
            m_timeFormat.SetFormat(time.GetFormat(), time.GetTicksPerSecond());
        double start = 0.0;
        m_pNodeTime->GetStart(&start);
        // Frames are counted from the node's start and rounded down: with a start of 0, the times
        // 10.0 and 10.7 both give key 10 and share one cached image.
        return static_cast<LONG>((time - CKQTime(start)).Floor());
    }

    HRESULT SyncThumbnail(CVTNManager& manager, const CKQTime& time, SIZE size, IKQImage** image);
    HRESULT AsyncThumbnail(CVTNManager& manager, const CKQTime& time, SIZE size, IUnknown* sink, IKQImage** image);
    // Off the port's thread the span is posted to the port, unless it is being delivered.
    void ForgetSpan(const CKQTimeSpan& span, bool delivered);
    void ForgetAllPending();
    IKQRequestData* RequestData() const { return m_pRequestData; }

private:
    ~CVTNPort()
    {
        EndAll();
        SafeRelease(m_pRequestData);
        SafeRelease(m_pNodeTime);
        SafeRelease(m_pNotifier);
    }

    void EndAll()
    {
        // The map is emptied before the requests are ended, so the member never holds a pointer to
        // a request that is already back in the pool. The sinks are not called for requests ended
        // this way.
        std::map<HANDLE, CVTNRequest*> pending;
        pending.swap(m_mapPending);
        for (auto& [event, request] : pending)
            EndRequest(request);
    }
    void EndRequest(CVTNRequest* request)
    {
        // The job is cancelled before the request is recycled, since recycling releases the source
        // and clears the id. An id of 0 means the result was already fetched or no job was
        // submitted.
        if (request->m_nJobId)
            m_puller.CancelRequest(request->m_nJobId);
        request->m_nJobId = 0;
        CVTNManager::DeleteInstance(request);
    }
    // A failed request leaves no placeholder, so that the next request of the frame tries again.
    void DropPlaceholder(LONG frame)
    {
        // Only an empty entry is removed. A synchronous call may have stored a real image for the
        // frame while the request was pending, and that image stays.
        const auto found = m_mapImages.find(frame);
        if (found != m_mapImages.end() && found->second.IsEmpty())
            m_mapImages.erase(found);
    }

    CVTNStandInPuller& m_puller;
    CKQTime m_timeFormat{KQTF_SECONDS, 0.0, 1.0};
    IKQRequestData* m_pRequestData = nullptr;
    IKQTimeSpan* m_pNodeTime = nullptr;
    IKQXThreadNotifier* m_pNotifier = nullptr;
    // The count starts at 1 for the reference the manager's map holds, so LookupPort stores a new
    // port without another AddRef.
    std::atomic<ULONG> m_refs{1};
    std::thread::id m_dwOwnerThread;
    // One entry per frame, whatever its size: an image of another size replaces the earlier one.
    // An empty image means that a background request for the frame is pending.
    std::map<LONG, CVTNImage> m_mapImages;
    // Owns the requests in flight, keyed by their event handle, because that handle is what a
    // completion message carries.
    std::map<HANDLE, CVTNRequest*> m_mapPending;
};

// Answers from the cache when frame and size both match, otherwise renders on the calling thread.
// A placeholder is not a hit, so a pending background request does not hold this call up. S_FALSE
// with no image means cached-only mode or a failed render, and a failed render leaves the cache as
// it was.
HRESULT CVTNPort::SyncThumbnail(CVTNManager& manager, const CKQTime& time, SIZE size, IKQImage** image)
{
    const LONG frame = FrameOf(time);
    const auto cached = m_mapImages.find(frame);
    if (cached != m_mapImages.end() && !cached->second.IsEmpty() && cached->second.GetSize().cx == size.cx &&
        cached->second.GetSize().cy == size.cy) {
        *image = cached->second.GetImage();
        return S_OK;
    }
    if (manager.GetAttributes() & KQVTN_CACHED_ONLY)
        return S_FALSE;
    IKQContent* content = nullptr;
    if (FAILED(KQGetContentFromNode(m_pNodeTime, IID_IKQContent, reinterpret_cast<void**>(&content))) || !content)
        return E_POINTER;
    double worldWidth = 0.0;
    double worldHeight = 0.0;
    ReadWorldSize(content, L"Project Frame World Size (X)", worldWidth);
    ReadWorldSize(content, L"Project Frame World Size (Y)", worldHeight);
    content->Release();

    // One thumbnail covers one unit of the time's own format, so a time at frame 10 asks for the
    // span from 10 to 11.
    const CKQTimeSpan span(time, time + 1.0);
    const tagKQGRAPHIMAGEPARAM param = ThumbnailParameters(span, size, worldWidth, worldHeight, 0);
    CKQGraphPuller puller;
    puller.SetRequestParameters(&param);
    puller.SetOutputPort(m_pRequestData);
    IKQImage* rendered = nullptr;
    if (puller.Execute(KQGP_SYNCHRONOUS) != S_OK ||
        puller.RemoveImage(IID_IKQImage, reinterpret_cast<void**>(&rendered)) != S_OK || !rendered) {
        SafeRelease(rendered);
        return S_FALSE;
    }
    // The cache entry takes its own reference, and the one received from RemoveImage passes to the
    // caller.
    m_mapImages[frame] = CVTNImage(rendered);
    *image = rendered;
    return S_OK;
}

// The caller must look at the image and not only at the code. S_OK with an image is a cache hit,
// and S_OK without one means that the frame is already pending. S_FALSE means that a request was
// just queued, that cached-only mode is on, or that the submission failed.
HRESULT CVTNPort::AsyncThumbnail(CVTNManager& manager, const CKQTime& time, SIZE size, IUnknown* sink,
                                 IKQImage** image)
{
    const LONG frame = FrameOf(time);
    const auto cached = m_mapImages.find(frame);
    if (cached != m_mapImages.end()) {
        // A placeholder stops a second request for the same frame, whatever size is asked for. The
        // sink of the later call is not recorded.
        if (cached->second.IsEmpty())
            return S_OK; // its request is pending
        if (cached->second.GetSize().cx == size.cx && cached->second.GetSize().cy == size.cy) {
            *image = cached->second.GetImage();
            return S_OK;
        }
    }
    if (manager.GetAttributes() & KQVTN_CACHED_ONLY)
        return S_FALSE;
    double worldWidth = 720.0;
    double worldHeight = 486.0;
    IKQContent* content = nullptr;
    if (SUCCEEDED(KQContentGetContent(&content)) && content) {
        ReadWorldSize(content, L"Project Frame World Size (X)", worldWidth);
        ReadWorldSize(content, L"Project Frame World Size (Y)", worldHeight);
        content->Release();
    }
    CVTNRequest* request = manager.GetRequest(m_timeFormat.GetFormat());
    if (!request)
        return E_OUTOFMEMORY;
    request->m_span = CKQTimeSpan(time, time + 1.0);
    request->m_nFrame = frame;
    request->m_pData = m_pRequestData;
    request->m_pData->AddRef();
    // A sink without the notification interface is accepted: the image still reaches the cache,
    // but nobody is told.
    if (FAILED(sink->QueryInterface(IID_IKQVTNNotify, reinterpret_cast<void**>(&request->m_pSink))))
        request->m_pSink = nullptr;
    tagKQIMAGEPULLREQUEST& block = request->m_block;
    block = tagKQIMAGEPULLREQUEST{};
    block.pSource = request->m_pData;
    block.param = ThumbnailParameters(request->m_span, size, worldWidth, worldHeight, 8);
    block.hEvent = request->m_hEvent;
    block.dwFlags = 2;
    block.lPriority = KQGP_PRIORITY_IDLE;
    block.idFinalFormat = MFIF_RGBA_RAW_32;
    ULONG job = 0;
    // The worker may finish before the maps below are filled. That does no harm, because the
    // caller holds the library lock and Notify needs it to look the event up.
    if (FAILED(m_puller.SubmitRequest(block, this, m_pNotifier, &job))) {
        EndRequest(request);
        return S_FALSE;
    }
    request->m_nJobId = job;
    m_mapPending[request->m_hEvent] = request;
    // The placeholder is set only after a successful submission, so a failed one leaves an earlier
    // image of another size in place. On success that image is replaced.
    m_mapImages[frame] = CVTNImage();
    return S_FALSE;
}

// Runs in two phases: under the lock the result is fetched, the cache updated and the request
// taken off the pending map; then the sink is called with the lock released. The request is
// recycled only after the sink returns, so a sink that wants to keep the image needs its own
// reference, which GetImage gives.
STDMETHODIMP CVTNPort::Notify(void* event)
{
    CVTNRequest* finished = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
        const auto found = m_mapPending.find(static_cast<HANDLE>(event));
        if (found == m_mapPending.end())
            return S_OK;
        CVTNRequest* request = found->second;
        IUnknown* data = nullptr;
        request->m_hrStatus = m_puller.GetResult(request->m_nJobId, &data);
        // GetResult has forgotten the job, so the id is cleared and EndRequest will not try to
        // cancel it.
        request->m_nJobId = 0;
        if (request->m_hrStatus == S_OK) {
            const HRESULT hr =
                KQGetImageFromRTData(data, IID_IKQImage, MFIF_RGBA_RAW_32, reinterpret_cast<void**>(&request->m_pImage));
            if (FAILED(hr) || !request->m_pImage)
                request->m_hrStatus = FAILED(hr) ? hr : E_POINTER;
            else
                m_mapImages[request->m_nFrame] = CVTNImage(request->m_pImage);
        } else if (IsRetryCode(request->m_hrStatus)) {
            ULONG job = 0;
            // On a retry the request stays in the pending map under the same event, and its
            // placeholder stays too, so the sink hears nothing yet. If the submission fails, the
            // retry code stands and is handled as a failure below.
            if (SUCCEEDED(m_puller.SubmitRequest(request->m_block, this, m_pNotifier, &job))) {
                request->m_nJobId = job;
                SafeRelease(data);
                return S_OK;
            }
        }
        SafeRelease(data);
        if (request->m_hrStatus != S_OK)
            DropPlaceholder(request->m_nFrame);
        // Once out of the map, the request cannot be ended by a forget that the sink itself calls
        // while it is still being shown the request.
        m_mapPending.erase(found);
        finished = request;
    }
    // The requester is told without the lock held: it may ask for thumbnails at once.
    if (finished->m_pSink)
        finished->m_pSink->OnRequestComplete(finished);
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    EndRequest(finished);
    return S_OK;
}

void CVTNPort::ForgetSpan(const CKQTimeSpan& span, bool delivered)
{
    // A delivered span is forgotten where the notifier delivers it: a port made
    // on a thread that the notifier never serves would otherwise post it again forever.
    if (!delivered && std::this_thread::get_id() != m_dwOwnerThread) {
        // Forgetting belongs to the port's thread: the span goes there.
        auto* message = new (std::nothrow) PortMessage{kForgetCode, span, nullptr};
        if (message && FAILED(m_pNotifier->PostNotification(this, kForgetCode, message, KQ_XTHREAD_POST_QUEUED)))
            delete message;
        return;
    }
    // The intersection equals Days only when the span covers all of it. In that case everything
    // goes, and no frame numbers need to be worked out.
    if ((span & CKQTimeSpan::Days) == CKQTimeSpan::Days) {
        EndAll();
        m_mapImages.clear();
        return;
    }
    double start = 0.0;
    m_pNodeTime->GetStart(&start);
    CKQTimeSpan local(m_timeFormat.GetFormat(), span, m_timeFormat.GetTicksPerSecond());
    local <<= CKQTime(start);
    const auto first = static_cast<LONG>(local.GetStart().Floor());
    const auto last = static_cast<LONG>(local.GetStop().Floor());
    // The range is half open: with first 10 and last 12, frames 10 and 11 go and 12 stays. The
    // check is needed because with first greater than last the two bounds could be in the wrong
    // order, which erase does not allow.
    if (first < last)
        m_mapImages.erase(m_mapImages.lower_bound(first), m_mapImages.lower_bound(last));
    // Requests in the range must go together with the placeholders erased above, or their late
    // results would put forgotten frames back into the cache.
    for (auto at = m_mapPending.begin(); at != m_mapPending.end();) {
        CVTNRequest* request = at->second;
        if (request->m_nFrame >= first && request->m_nFrame < last) {
            at = m_mapPending.erase(at);
            EndRequest(request);
        } else {
            ++at;
        }
    }
}

void CVTNPort::ForgetAllPending()
{
    std::map<HANDLE, CVTNRequest*> pending;
    pending.swap(m_mapPending);
    for (auto& [event, request] : pending) {
        // A placeholder left without its request would make AsyncThumbnail answer that the frame
        // is pending forever. Images of frames with no pending request are kept.
        m_mapImages.erase(request->m_nFrame);
        EndRequest(request);
    }
}

// ---- CVTNManager ----------------------------------------------------------------

struct CVTNManager::State {
    std::atomic<LONG> m_nRefs{0};
    // Atomic, so that GetAttributes and SetAttributes need no lock.
    std::atomic<DWORD> m_nAttributes{0};
    // The key is the object's IUnknown pointer, which COM guarantees to be the same whichever
    // interface the caller passed in. The map owns one reference to each port.
    std::map<IUnknown*, CVTNPort*> m_mapPorts;
    // Ended requests waiting for reuse. They hold no image, source or sink, only their event.
    std::vector<CVTNRequest*> m_listFreeRequests;
    // Declared last, so that it goes after the ports that end their jobs on it.
    CVTNStandInPuller m_puller;
};

CVTNManager::CVTNManager() : m_pState(new State) {}

CVTNManager::~CVTNManager()
{
    // Ports go first, since ending their jobs needs the puller in the state, and the state is
    // deleted last. Release has already cleared s_pvtnManager, so requests ended here do not
    // return to this manager's pool.
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    std::map<IUnknown*, CVTNPort*> ports;
    ports.swap(m_pState->m_mapPorts);
    for (auto& [identity, port] : ports) {
        port->Shutdown();
        port->Release();
    }
    for (CVTNRequest* request : m_pState->m_listFreeRequests)
        CVTNRequest::DeleteInstance(request);
    m_pState->m_listFreeRequests.clear();
    delete m_pState;
}

HRESULT CVTNManager::CreateInstance(CVTNManager** manager)
{
    if (!manager)
        return E_POINTER;
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    // The manager is created on the first call with a count of 0, and the AddRef below makes it 1.
    // Later calls share it, and each must be balanced by a Release.
    if (!CVTNManager::s_pvtnManager) {
        CVTNManager::s_pvtnManager = new (std::nothrow) CVTNManager;
        if (!CVTNManager::s_pvtnManager)
            return E_OUTOFMEMORY;
    }
    CVTNManager::s_pvtnManager->AddRef();
    *manager = CVTNManager::s_pvtnManager;
    return S_OK;
}

CVTNManager* CVTNManager::GetInstance()
{
    // Never creates a manager: it returns null when none exists, and otherwise a counted pointer
    // that the caller must release. The AddRef happens under the lock that Release also takes.
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    if (CVTNManager::s_pvtnManager)
        CVTNManager::s_pvtnManager->AddRef();
    return CVTNManager::s_pvtnManager;
}

ULONG CVTNManager::AddRef()
{
    return static_cast<ULONG>(++m_pState->m_nRefs);
}

ULONG CVTNManager::Release()
{
    {
        // The count reaches 0 and the manager is unpublished in one step, so
        // GetInstance never hands out a manager on its way out.
        const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
        const LONG left = --m_pState->m_nRefs;
        if (left > 0)
            return static_cast<ULONG>(left);
        if (CVTNManager::s_pvtnManager == this)
            CVTNManager::s_pvtnManager = nullptr;
    }
    // The lock is let go before the deletion, and the destructor takes it again for its own work.
    delete this;
    return 0;
}

DWORD CVTNManager::GetAttributes() const
{
    return m_pState->m_nAttributes;
}

void CVTNManager::SetAttributes(DWORD bits)
{
    // Bits are only added here, never removed. With KQVTN_CACHED_ONLY set, a thumbnail that is not
    // in the cache gives S_FALSE and no image, and nothing is rendered.
    m_pState->m_nAttributes |= bits;
}

CVTNRequest* CVTNManager::GetRequest(tagKQTIMEFORMAT format)
{
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    if (m_pState->m_listFreeRequests.empty())
        return CVTNRequest::CreateInstance(format);
    // Reusing a request saves creating another event. SetFormat leaves it in the same state as a
    // new one.
    CVTNRequest* request = m_pState->m_listFreeRequests.back();
    m_pState->m_listFreeRequests.pop_back();
    request->SetFormat(format);
    return request;
}

void CVTNManager::FreeRequest(CVTNRequest* request)
{
    if (!request)
        return;
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    // Cleaned when it enters the pool and not when it leaves, so that idle requests do not keep
    // images, sources or sinks alive.
    request->Cleanup();
    m_pState->m_listFreeRequests.push_back(request);
}

HRESULT CVTNManager::DeleteInstance(CVTNRequest* request)
{
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    // Without a manager there is no pool, so the request is destroyed. A null request is accepted
    // on both paths.
    if (CVTNManager::s_pvtnManager)
        CVTNManager::s_pvtnManager->FreeRequest(request);
    else
        CVTNRequest::DeleteInstance(request);
    return S_OK;
}

// Takes no lock itself, so the caller must hold the library's. The returned port is borrowed from
// the map.
CVTNPort* CVTNManager::FindPort(IUnknown* identity)
{
    const auto found = m_pState->m_mapPorts.find(identity);
    return found == m_pState->m_mapPorts.end() ? nullptr : found->second;
}

// Finds the port of an object or creates it. The result carries no reference of its own, so it may
// be used only while the library lock is held, as both GetThumbnail methods do.
HRESULT CVTNManager::LookupPort(IUnknown* object, CVTNPort** found)
{
    *found = nullptr;
    if (!object)
        return E_POINTER;
    IUnknown* identity = nullptr;
    HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr))
        return hr;
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    CVTNPort* port = FindPort(identity);
    if (!port) {
        port = new (std::nothrow) CVTNPort(m_pState->m_puller);
        if (!port) {
            identity->Release();
            return E_OUTOFMEMORY;
        }
        hr = port->Create(identity);
        // A port that could not be set up is not stored, so the next call for the same object
        // tries again from the start.
        if (FAILED(hr)) {
            port->Release();
            identity->Release();
            return hr;
        }
        // The port keeps the object's data face, so the identity stays valid while the port lives.
        m_pState->m_mapPorts[identity] = port;
    }
    identity->Release();
    *found = port;
    return S_OK;
}

// The port leaves the map before it is released, so no lookup can find it half destroyed. The
// caller must hold its own reference to `identity` and must not use `port` afterwards.
void CVTNManager::DropPortIfEmpty(IUnknown* identity, CVTNPort* port)
{
    if (!port->IsCacheEmpty())
        return;
    m_pState->m_mapPorts.erase(identity);
    port->Shutdown();
    port->Release();
}

HRESULT CVTNManager::GetThumbnail(IUnknown* port, const CKQTime& time, SIZE size, IKQImage** image)
{
    if (!port || !image)
        return E_POINTER;
    *image = nullptr;
    // The lock is held through the whole render, so other threads that need the manager wait until
    // the picture is done.
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    CVTNPort* found = nullptr;
    HRESULT hr = LookupPort(port, &found);
    if (FAILED(hr))
        return hr;
    if (!found->HasInterfaces())
        return E_UNEXPECTED;
    return found->SyncThumbnail(*this, time, size, image);
}

HRESULT CVTNManager::GetThumbnail(IUnknown* port, const CKQTime& time, SIZE size, IUnknown* sink, IKQImage** image)
{
    if (!port || !sink || !image)
        return E_POINTER;
    *image = nullptr;
    // Here the lock covers only the lookup and the submission; the render itself runs on the
    // worker.
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    CVTNPort* found = nullptr;
    HRESULT hr = LookupPort(port, &found);
    if (FAILED(hr))
        return hr;
    if (!found->HasInterfaces())
        return E_UNEXPECTED;
    return found->AsyncThumbnail(*this, time, size, sink, image);
}

HRESULT CVTNManager::Forget(IUnknown* port, const CKQTimeSpan& span)
{
    if (!port)
        return E_POINTER;
    if (span.IsEmpty())
        return S_OK;
    IUnknown* identity = nullptr;
    HRESULT hr = port->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr))
        return hr;
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    // FindPort is used instead of LookupPort, so that forgetting does not create a port for an
    // object that never had a thumbnail.
    if (CVTNPort* found = FindPort(identity)) {
        found->ForgetSpan(span, false);
        DropPortIfEmpty(identity, found);
    }
    identity->Release();
    return S_OK;
}

HRESULT CVTNManager::ForgetPending(IUnknown* port)
{
    if (!port)
        return E_POINTER;
    IUnknown* identity = nullptr;
    HRESULT hr = port->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr))
        return hr;
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    if (CVTNPort* found = FindPort(identity)) {
        // Placeholders go with their requests, so a port that had nothing but pending frames is
        // empty afterwards and is dropped.
        found->ForgetAllPending();
        DropPortIfEmpty(identity, found);
    }
    identity->Release();
    return S_OK;
}

void CVTNManager::ForgetDelivered(CVTNPort* port, const CKQTimeSpan& span)
{
    // The identity is taken from the port's own source, because the message carries only the span.
    // This reference also keeps the key valid if the port is dropped below.
    IUnknown* identity = nullptr;
    if (!port->RequestData() ||
        FAILED(port->RequestData()->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return;
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    // A port the manager let go in the meantime has nothing left to forget.
    if (FindPort(identity) == port) {
        port->ForgetSpan(span, true);
        DropPortIfEmpty(identity, port);
    }
    identity->Release();
}

int CVTNManager::GetPortCount()
{
    const std::lock_guard<std::recursive_mutex> hold(LibraryLock());
    // Ports whose cache became empty through a forget are no longer in the map and are not
    // counted.
    return static_cast<int>(m_pState->m_mapPorts.size());
}
