// The video display: frames of the video hardware layer brought to the GPU
// and shown through a GPU window over the viewer window.

#include <glaver/geometry.h>
#include <glaver/server.h>
#include <glaver/video_display.h>
#include <glaver/viewer_wnd.h>

#include <corbel/content.h>
#include <corbel/vemt_helper.h>

#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <tolm/tolm.h>

#include <algorithm>
#include <atomic>
#include <cstring>

// An opaque grey of about 0.278 per channel. The GPU window, the CPU shrink and the GPU transform
// share it, so areas without picture look the same on each route.
const float g_VWVideoBackground[4] = {71.0f / 255.0f, 71.0f / 255.0f, 71.0f / 255.0f, 1.0f};

namespace {

// The one video display of the process; creation and destruction take the lock.
std::mutex g_videoLock;
// Atomic because Current reads it without the lock. It holds no counted reference, so it does not
// keep the display alive.
std::atomic<CVWVideoDisplay*> g_videoDisplay{nullptr};

LONG Width(const RECT& r)
{
    return r.right - r.left;
}

LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

// Picture rows go to the GPU bottom row first: GPU pictures count rows from the
// bottom like the window's pan, so the split of pan and zoom reads as it is.
HRESULT UploadFlipped(IKQImage2* source, oskelgpu::GpuImage& target)
{
    const LONG width = source->GetWidth(), height = source->GetHeight();
    // Rows are copied whole, so the target must match exactly: four bytes per pixel, no padding,
    // same row count.
    if (target.RowBytes() != static_cast<uint32_t>(width) * 4 || target.Rows() != static_cast<uint32_t>(height))
        return E_INVALIDARG;
    unsigned char* bytes = nullptr;
    HRESULT hr = target.Map(&bytes);
    if (FAILED(hr))
        return hr;
    for (LONG y = 0; y < height; ++y) {
        // For 480 rows, GPU row 0 receives picture row 479.
        const BYTE* row = source->GetRow(nullptr, height - 1 - y);
        if (!row) {
            // The mapping must be closed on this path too, or the image would stay mapped after
            // the failure.
            target.Unmap();
            return E_FAIL;
        }
        std::memcpy(bytes + static_cast<size_t>(y) * target.RowBytes(), row, target.RowBytes());
    }
    return target.Unmap();
}

HRESULT MakeGpuImage(LONG width, LONG height, CVWVideoDisplay::GpuImagePtr* out)
{
    // 0x4000 is 16384 pixels, which also keeps the row size of width times 4 well inside 32 bits.
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000)
        return E_INVALIDARG;
    return oskelgpu::GpuImage::Create(static_cast<uint32_t>(width) * 4, static_cast<uint32_t>(height), out);
}

// Nulling the caller's pointer makes a second call harmless, so teardown paths may overlap.
template <class T> void ReleaseAndNull(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

} // namespace

// ---- the factory ------------------------------------------------------------

CVWVideoDisplayFactory* CVWVideoDisplayFactory::Instance()
{
    // Built on first use; the language guarantees that concurrent first calls construct it once.
    static CVWVideoDisplayFactory factory;
    return &factory;
}

CVWVideoDisplayFactory::CVWVideoDisplayFactory() : ClassFactory(VWModuleLockCount())
{
}

HRESULT CVWVideoDisplayFactory::Make(IUnknown*, REFIID iid, void** out)
{
    IViewerDisplay* display = nullptr;
    const HRESULT hr = CVWVideoDisplay::CreateInstance(&display);
    // A success code without an object becomes E_NOINTERFACE, so HandOut is not given a null
    // display.
    if (FAILED(hr) || !display)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    return HandOut(display, iid, out);
}

// ---- creation ---------------------------------------------------------------

HRESULT CVWVideoDisplay::CreateInstance(IViewerDisplay** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Reading the GPU interface initialises the image-memory settings first.
    if (CKQImageMemoryUsage::GetGPUAPI() == 0 || CKQImageMemoryUsage::s_uiGPUAPI == 0)
        return E_NOINTERFACE;
    // Held over both lookup and creation, so two callers cannot each make a display.
    std::lock_guard hold(g_videoLock);
    CVWVideoDisplay* existing = g_videoDisplay.load();
    if (existing) {
        // A display whose last reference is going is not handed out again.
        LONG count = InterlockedExchangeAdd(&existing->m_lRefCount, 0);
        // Takes a reference only while the count is above zero. A count of 2 becomes 3 only if it
        // is still 2 at the exchange; if another thread has changed it, the loop retries with the
        // value it saw. At 0 the old display is dying and a new one is made below.
        while (count > 0) {
            const LONG seen = InterlockedCompareExchange(&existing->m_lRefCount, count + 1, count);
            if (seen == count) {
                *out = existing;
                return S_OK;
            }
            count = seen;
        }
    }
    auto* made = new CVWVideoDisplay();
    // This may replace the pointer to a dying display, whose destructor then finds a different
    // value and leaves it alone.
    g_videoDisplay.exchange(made);
    *out = made;
    return S_OK;
}

// Adds no reference, so the caller must know by other means that the display stays alive while it
// is used.
CVWVideoDisplay* CVWVideoDisplay::Current()
{
    return g_videoDisplay.load();
}

CVWVideoDisplay::CVWVideoDisplay()
{
    // Paired with LockServer(0) at the end of the destructor, so the module counts as in use for
    // as long as the display exists.
    CVWVideoDisplayFactory::Instance()->LockServer(1);
}

CVWVideoDisplay::~CVWVideoDisplay()
{
    {
        std::lock_guard hold(g_videoLock);
        CVWVideoDisplay* self = this;
        // Clears the global only if it still names this object. The local copy is needed because a
        // failed exchange overwrites its expected value.
        g_videoDisplay.compare_exchange_strong(self, nullptr);
    }
    {
        // Taken after the global lock has been given up, so the destructor never holds both.
        std::lock_guard hold(m_csVideo);
        m_lstFree.clear();
        m_lstReady.clear();
        m_lstReadyTags.clear();
        m_pUploadImage.reset();
        m_pGPUWnd.reset();
        ReleaseAndNull(m_pSink);
        ReleaseAndNull(m_pImageHelper);
    }
    CVWVideoDisplayFactory::Instance()->LockServer(0);
}

STDMETHODIMP CVWVideoDisplay::QueryInterface(REFIID iid, void** out)
{
    if (out && iid == fennix::IID_IViewerDisplayForVideoHal) {
        *out = &m_xVideoHal;
        // The reference is counted on the display itself, so the inner face lives and dies with
        // it.
        AddRef();
        return S_OK;
    }
    return CVWDIBDisplay::QueryInterface(iid, out);
}

// ---- the display operations -------------------------------------------------

STDMETHODIMP CVWVideoDisplay::GetSurface(const void*, IViewerSurface** out)
{
    // Reports success with a null surface, so callers must test the pointer and not just the
    // result.
    if (out)
        *out = nullptr;
    return S_OK;
}

STDMETHODIMP CVWVideoDisplay::ReleaseSurface(ULONG, const void*)
{
    // There is no surface to give back, so the release serves as the signal to have the hardware
    // layer show its picture again.
    Refresh();
    return S_OK;
}

HRESULT CVWVideoDisplay::EndPaint()
{
    Refresh();
    return CVWDIBDisplay::EndPaint();
}

HRESULT CVWVideoDisplay::Initialize(LONG value)
{
    const HRESULT hr = CVWDIBDisplay::Initialize(value);
    std::lock_guard hold(m_csVideo);
    // Dropping the old helper first lets Initialize run repeatedly without losing a reference.
    ReleaseAndNull(m_pImageHelper);
    m_pImageHelper = CVEMTHelper::GetVEMTHelper();
    return hr;
}

HRESULT CVWVideoDisplay::ReleaseResources()
{
    {
        // AllocateBuffers and, through it, ClientRect take this lock again on the same thread, so
        // m_csVideo has to be recursive.
        std::lock_guard hold(m_csVideo);
        m_hVideoWnd = nullptr;
        // A count of zero makes this a pure release: queues, upload image and GPU window all go.
        AllocateBuffers(0, 0, 0, &GUID_NULL);
        m_rcClient = RECT{0, 0, 0, 0};
        m_guidFormat = GUID{};
        m_pUploadImage.reset();
    }
    return CVWDIBDisplay::ReleaseResources();
}

BOOL CVWVideoDisplay::IsA(REFGUID kind) const
{
    return kind == VWDISPLAY_VIDEO || kind == CLSID_VWVideoDisplay;
}

HRESULT CVWVideoDisplay::SetSize(const SIZE& s)
{
    const HRESULT hr = CVWDIBDisplay::SetSize(s);
    // The hardware layer's thread reads the client size from here.
    std::lock_guard hold(m_csVideo);
    // ClientRect reads this copy under the lock and does not ask the base class from another
    // thread.
    m_szClient = GetSize();
    return hr;
}

HRESULT CVWVideoDisplay::OnViewportChanged(const tagVWVIEWPORT* changed)
{
    if (!changed)
        return E_POINTER;
    const HRESULT hr = CVWDIBDisplay::OnViewportChanged(changed);
    tagVWBOX2D box;
    // The frame's box in view coordinates is where the picture belongs in the window; Prepare
    // later splits it into pan, zoom and scale.
    vwTransformBox2d(&changed->frameBox, &changed->userToView, &box);
    RECT output;
    vwBox2dToRECT(&box, &output);
    std::lock_guard hold(m_csVideo);
    m_rcOutput = output;
    return hr;
}

HRESULT CVWVideoDisplay::SetWindow(HWND window)
{
    if (window == m_hWnd)
        return S_OK;
    // Must come before the lock below: closing the sink waits for the hardware layer's thread, and
    // that thread may itself be waiting for the lock.
    if (m_hWnd)
        Activate(FALSE);
    {
        std::lock_guard hold(m_csVideo);
        // A new GPU window first gets the old handle from m_hVideoWnd and is moved to the new one
        // just below. A null window detaches an existing GPU window but keeps it.
        if (window && !m_pGPUWnd)
            MakeGPUWindow();
        if (m_pGPUWnd)
            m_pGPUWnd->SetWindow(window);
        // Changed under the same lock as the GPU window, so Display sees both old or both new.
        m_hVideoWnd = window;
    }
    return CVWDIBDisplay::SetWindow(window);
}

HRESULT CVWVideoDisplay::Activate(BOOL on)
{
    const HRESULT hr = CVWDIBDisplay::Activate(on);
    fennix::IVideoHalViewerDisplaySink* sink = nullptr;
    {
        std::lock_guard hold(m_csVideo);
        sink = m_pSink;
        // The extra reference keeps the sink alive for the calls below even if SetSink replaces it
        // in the meantime.
        if (sink)
            sink->AddRef();
    }
    // Start and stop wait for the hardware layer's thread, which takes the video lock.
    if (sink) {
        if (on)
            sink->Open();
        else
            sink->Close(0);
        sink->Release();
    }
    return hr;
}

// Asks the sink for a new picture, outside the lock because the sink may call back into this
// display. Without a window or a sink nothing happens and the update region stays as it was.
void CVWVideoDisplay::Refresh()
{
    fennix::IVideoHalViewerDisplaySink* sink = nullptr;
    {
        std::lock_guard hold(m_csVideo);
        if (m_hVideoWnd) {
            sink = m_pSink;
            if (sink)
                sink->AddRef();
        }
    }
    if (!sink)
        return;
    sink->UpdateDisplay();
    sink->Release();
    m_rgnUpdate = CUIRgn(RECT{0, 0, 0, 0});
}

RECT CVWVideoDisplay::ClientRect() const
{
    std::lock_guard hold(m_csVideo);
    // Without a window the client counts as empty, which makes AllocateBuffers queue entries
    // without pixels.
    if (!m_hVideoWnd)
        return RECT{0, 0, 0, 0};
    return RECT{0, 0, m_szClient.cx, m_szClient.cy};
}

void CVWVideoDisplay::MakeGPUWindow()
{
    // Expects the video lock to be held. The window is set up in a local and moved into the member
    // last, so the member never holds a half-prepared window.
    auto window = std::make_unique<qbOSKELGPUWnd>();
    window->SetSize(0, 0);
    window->SetDisplayMode(3);
    window->SetInterpolationMode(0);
    window->SetBackgroundColour(g_VWVideoBackground);
    // An inverted rectangle is clamped to zero, since a negative size would turn into a huge
    // unsigned one.
    window->SetSize(static_cast<uint32_t>(std::max<LONG>(Width(m_rcClient), 0)),
                    static_cast<uint32_t>(std::max<LONG>(Height(m_rcClient), 0)));
    window->SetWindow(m_hVideoWnd);
    m_pGPUWnd = std::move(window);
}

void CVWVideoDisplay::DropGPUWindow()
{
    if (!m_pGPUWnd)
        return;
    // Detached from its window handle before it is destroyed.
    m_pGPUWnd->SetWindow(nullptr);
    m_pGPUWnd.reset();
}

bool CVWVideoDisplay::PresentShown()
{
    std::vector<unsigned char> shown;
    uint32_t width = 0, height = 0;
    {
        // The pixels are copied under the lock and converted after it, so a frame arriving from
        // the hardware layer waits only for the copy.
        std::lock_guard hold(m_csVideo);
        if (!m_pGPUWnd || m_pGPUWnd->Pixels().empty())
            return false;
        shown = m_pGPUWnd->Pixels();
        width = m_pGPUWnd->Width();
        height = m_pGPUWnd->Height();
    }
    const LONG cx = viewport.cxPixels, cy = viewport.cyPixels;
    // The window buffer must match the viewport exactly, because the row offsets below are
    // computed from the viewport's width.
    if (m_window.size() != static_cast<size_t>(cx) * static_cast<size_t>(cy))
        return false;
    // The GPU window's rows count from the bottom; the window's from the top.
    const LONG rows = std::min<LONG>(cy, static_cast<LONG>(height));
    const LONG columns = std::min<LONG>(cx, static_cast<LONG>(width));
    for (LONG y = 0; y < rows; ++y) {
        // With a GPU window 480 rows high, window row 0 reads row 479. If the heights differ, the
        // pictures stay aligned at the top and the surplus rows are left untouched.
        const unsigned char* from = shown.data() + static_cast<size_t>(height - 1 - y) * width * 4;
        qbILRowRgba32ToDib32(from, m_window.data() + static_cast<size_t>(y) * static_cast<size_t>(cx), columns);
    }
    return true;
}

// ---- the hardware layer's operations ----------------------------------------

BOOL CVWVideoDisplay::IsWindowAttached()
{
    std::lock_guard hold(m_csVideo);
    return m_hVideoWnd != nullptr;
}

HRESULT CVWVideoDisplay::SetSink(fennix::IVideoHalViewerDisplaySink* sink)
{
    // The new sink is referenced before the old one is released, so setting the same sink again
    // cannot destroy it. Null detaches the sink.
    std::lock_guard hold(m_csVideo);
    if (sink)
        sink->AddRef();
    if (m_pSink)
        m_pSink->Release();
    m_pSink = sink;
    return S_OK;
}

HRESULT CVWVideoDisplay::GetCaps(ULONG (&out)[2])
{
    out[0] = 111;
    out[1] = 0;
    return S_OK;
}

// Answers 1 for a usable format and 0 for others. Both pass SUCCEEDED, so callers must compare the
// value itself.
HRESULT CVWVideoDisplay::IsFormatSupported(const GUID* format, BOOL* outFlag)
{
    if (!outFlag)
        return E_POINTER;
    *outFlag = 0;
    if (!format)
        return 0;
    // An RGB format without alpha is still usable: the result is 1 while the flag stays 0.
    if (vemtIsFormatRGB(*format)) {
        *outFlag = vemtIsFormatWithAlpha(*format) ? 1 : 0;
        return 1;
    }
    if (vemtIsFormatYCCA4444(*format) || vemtIsFormat601(*format) || vemtIsFormat709(*format)) {
        *outFlag = 1;
        return 1;
    }
    return 0;
}

HRESULT CVWVideoDisplay::SetFormat(ULONG width, ULONG height, const GUID* format, LONG fieldType, LONG fieldOrder)
{
    const GUID kind = format ? *format : GUID{};
    // A split-field format with field type 1 or 2 carries one field per buffer, so 1080 announced
    // rows become 540. The halving comes before the size limit is checked.
    if ((fieldType == 1 || fieldType == 2) && vemtIsFormatSplitField(kind))
        height /= 2;
    // A rejected size leaves the previously announced format in force.
    if (width > 0x4000 || height > 0x4000)
        return E_INVALIDARG;
    std::lock_guard hold(m_csVideo);
    m_nFieldType = fieldType;
    m_nFieldOrder = fieldOrder;
    m_rcImage = RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    // A null format is stored as an empty GUID, and Prepare refuses frames until a real one is
    // announced.
    m_guidFormat = kind;
    return S_OK;
}

// The caller holds the lock. Queued pictures move to the free list for reuse without being shown,
// and their tags go with them so the two lists stay in step.
HRESULT CVWVideoDisplay::FlushLocked()
{
    while (!m_lstReady.empty()) {
        m_lstFree.push_back(std::move(m_lstReady.front()));
        m_lstReady.pop_front();
    }
    m_lstReadyTags.clear();
    return 1;
}

HRESULT CVWVideoDisplay::Flush()
{
    std::lock_guard hold(m_csVideo);
    return FlushLocked();
}

HRESULT CVWVideoDisplay::AllocateBuffers(ULONG count, ULONG width, ULONG height, const GUID* format)
{
    std::lock_guard hold(m_csVideo);
    if (width == 0 || height == 0 || !format || *format == GUID_NULL)
        count = 0;
    // Flushing first moves the queued pictures to the free list, so the clear that follows
    // releases both kinds. The GPU window is built again on demand by ShowOldest.
    FlushLocked();
    m_lstFree.clear();
    m_pUploadImage.reset();
    DropGPUWindow();
    HRESULT hr = S_OK;
    if (count == 0)
        return hr;
    // The buffers take the window's size whatever size the caller names.
    const RECT client = ClientRect();
    for (ULONG i = 0; i < count; ++i) {
        GpuImagePtr image;
        hr = (Width(client) > 0 && Height(client) > 0) ? MakeGpuImage(Width(client), Height(client), &image) : E_FAIL;
        if (FAILED(hr)) {
            // An image without pixels waits for the first frame to give it its size.
            image.reset();
            // A failed allocation is not an error here: the empty entry keeps its place in the
            // count, and Prepare gives it pixels later.
            hr = S_OK;
        }
        m_lstFree.push_back(std::move(image));
    }
    return hr;
}

LONG CVWVideoDisplay::GetFreeCount()
{
    std::lock_guard hold(m_csVideo);
    // Entries that have no pixels yet are counted as well.
    return static_cast<LONG>(m_lstFree.size());
}

LONG CVWVideoDisplay::GetQueuedCount()
{
    std::lock_guard hold(m_csVideo);
    return static_cast<LONG>(m_lstReady.size());
}

HRESULT CVWVideoDisplay::GetFormat(GUID* out)
{
    if (!out)
        return E_POINTER;
    // Reports the viewport's image format, which is separate from the frame format announced
    // through SetFormat.
    std::lock_guard hold(m_csVideo);
    *out = viewport.imageFormat;
    return S_OK;
}

// Shows the oldest queued picture and queues the new one. With A waiting and B passed in with both
// flags set, A is shown, B is queued, and queued returns 1. With nothing waiting, B is prepared
// and shown at once.
HRESULT CVWVideoDisplay::Display(const unsigned char* image, int64_t tag, BOOL present, BOOL prepare, ULONG* queued,
                                 int64_t* shownTag)
{
    std::unique_lock hold(m_csVideo);
    // Leaves before the outputs are written, so the caller's values stay as they were.
    if (!m_hVideoWnd || (!present && !prepare))
        return 1;
    if (queued)
        *queued = 0;
    if (shownTag)
        *shownTag = tag;
    const RECT client = ClientRect();
    // The stored size has to be current before Prepare runs, since Prepare sizes its target from
    // it.
    if (std::memcmp(&client, &m_rcClient, sizeof(RECT)) != 0) {
        m_rcClient = client;
        if (m_pGPUWnd)
            m_pGPUWnd->SetSize(static_cast<uint32_t>(Width(client)), static_cast<uint32_t>(Height(client)));
    }
    HRESULT hr = S_OK;
    bool shown = false;
    if (present) {
        if (!m_lstReady.empty()) {
            hr = ShowOldest(shownTag);
            shown = hr == S_OK;
            // After a failed show the new frame is not queued either.
            if (FAILED(hr))
                prepare = FALSE;
        } else if (image) {
            hr = Prepare(image, tag);
            // The frame has been dealt with here, so the later step must not queue it a second
            // time.
            prepare = FALSE;
            if (SUCCEEDED(hr) && !m_lstReady.empty()) {
                hr = ShowOldest(shownTag);
                shown = hr == S_OK;
            }
        }
    }
    if (prepare && image)
        hr = Prepare(image, tag);
    if (queued)
        *queued = static_cast<ULONG>(m_lstReady.size());
    // The handle is copied while the lock is held, because SetWindow may change it as soon as the
    // lock is released.
    const HWND window = m_hVideoWnd;
    hold.unlock();
    // The window presents the new picture on its own thread.
    if (shown)
        VWPresentVideoFrame(window);
    return hr;
}

HRESULT CVWVideoDisplay::ShowOldest(int64_t* shownTag)
{
    if (m_lstReady.empty())
        return 1;
    // Picture and tag leave their lists together; taking one without the other would give later
    // frames the wrong tag.
    const int64_t tag = m_lstReadyTags.empty() ? 0 : m_lstReadyTags.front();
    GpuImagePtr image = std::move(m_lstReady.front());
    m_lstReady.pop_front();
    if (!m_lstReadyTags.empty())
        m_lstReadyTags.pop_front();
    HRESULT hr = 1;
    if (image) {
        if (!m_pGPUWnd)
            MakeGPUWindow();
        if (!m_pGPUWnd) {
            // The picture goes back to the free list even when it cannot be shown, so the pool
            // does not shrink.
            m_lstFree.push_back(std::move(image));
            if (shownTag)
                *shownTag = tag;
            return E_OUTOFMEMORY;
        }
        // These values come from the latest Prepare and are not stored per picture.
        m_pGPUWnd->SetZoom(m_dPanX, m_dPanY, m_dZoomX, m_dZoomY);
        m_pGPUWnd->SetInputImage(image.get());
        hr = m_pGPUWnd->Execute();
        // Detached before the picture returns to the free list, since the next Prepare may
        // overwrite or release it.
        m_pGPUWnd->SetInputImage(nullptr);
        if (hr == S_FALSE)
            hr = 1;
        m_lstFree.push_back(std::move(image));
    }
    if (shownTag)
        *shownTag = tag;
    return hr;
}

// Splits the placement in two: enlargement and positive offsets go to the GPU window as zoom and
// pan, shrinking and negative offsets go into preparing the picture. A 720-wide image shown 1440
// wide at left -200 gives panX 0, zoomX 2, scaleX 1 and offsetX -100.
CVWVideoDisplay::PanZoomSplit CVWVideoDisplay::SplitPanZoom(const RECT& output, const RECT& client, const RECT& image)
{
    PanZoomSplit s{};
    const double left = output.left;
    // Measured up from the client's bottom, as GPU pictures count rows: a client bottom of 600 and
    // an output bottom of 500 give 100.
    const double below = static_cast<double>(client.bottom) - output.bottom;
    // An image without width or height uses the ratio 1, which avoids a division by zero.
    const double zx = Width(image) > 0 ? static_cast<double>(Width(output)) / Width(image) : 1.0;
    const double zy = Height(image) > 0 ? static_cast<double>(Height(output)) / Height(image) : 1.0;
    s.panX = std::max(left, 0.0);
    s.panY = std::max(below, 0.0);
    s.zoomX = std::max(zx, 1.0);
    s.zoomY = std::max(zy, 1.0);
    s.scaleX = std::min(zx, 1.0);
    s.scaleY = std::min(zy, 1.0);
    s.offsetX = left > 0 ? 0.0 : (zx > 1 ? left / zx : left);
    s.offsetY = below > 0 ? 0.0 : (zy > 1 ? below / zy : below);
    RECT visible{std::max(client.left, output.left), std::max(client.top, output.top),
                 std::min(client.right, output.right), std::min(client.bottom, output.bottom)};
    // An output entirely outside the client gives a negative extent, which is clamped to 0.
    const LONG vw = std::max<LONG>(Width(visible), 0), vh = std::max<LONG>(Height(visible), 0);
    // The extra pixel makes up for truncation: 1001 visible pixels at zoom 2 need 500.5 and get
    // 501. It also keeps the target at least 1 pixel wide when nothing is visible.
    s.targetWidth = static_cast<LONG>(vw / s.zoomX + 1);
    s.targetHeight = static_cast<LONG>(vh / s.zoomY + 1);
    return s;
}

HRESULT CVWVideoDisplay::Prepare(const unsigned char* bytes, int64_t tag)
{
    // Runs under the lock that Display holds, and turns one frame into a ready picture of the
    // visible size.
    if (!m_pImageHelper || !bytes)
        return E_POINTER;
    // A frame is read only in the size and format announced for it.
    if (m_guidFormat == GUID_NULL || Width(m_rcImage) <= 0 || Height(m_rcImage) <= 0)
        return E_UNEXPECTED;
    // The size follows from the announced format alone, so the caller's buffer must hold at least
    // this many bytes.
    const ULONG size = qbILGetBufferSize(m_guidFormat, Width(m_rcImage), Height(m_rcImage));
    if (size == 0 || !qbILIsFormatConvertible(m_guidFormat))
        return E_UNEXPECTED;
    IKQImage* source = nullptr;
    HRESULT hr = qbILCreateImage(IID_IKQImage, reinterpret_cast<void**>(&source));
    if (FAILED(hr) || !source)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    source->SetFormat(m_guidFormat);
    source->SetSize(Width(m_rcImage), Height(m_rcImage));
    hr = source->AttachMemory(const_cast<unsigned char*>(bytes), size);
    // Large frames shrink on the CPU so that no more than the window's pixels go to the GPU.
    const bool shrink = static_cast<int64_t>(Width(m_rcImage)) * Height(m_rcImage) >
                        static_cast<int64_t>(Width(m_rcClient)) * Height(m_rcClient);
    // The GPU pictures here hold four-byte RGBA pixels, so every frame is converted to them.
    IKQImage* converted = nullptr;
    if (SUCCEEDED(hr))
        hr = qbILConvertImageMT(source, IID_IKQImage, reinterpret_cast<void**>(&converted), MFIF_RGBA_RAW_32,
                                qbILGetAllFlags(), 15);
    // Released whether or not the conversion worked; from here on only the converted picture is
    // used.
    source->Release();
    if (FAILED(hr) || !converted) {
        ReleaseAndNull(converted);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // Combines three sources: the output from OnViewportChanged, the client size from Display and
    // the image size from SetFormat.
    const PanZoomSplit split = SplitPanZoom(m_rcOutput, m_rcClient, m_rcImage);
    m_dPanX = split.panX;
    m_dPanY = split.panY;
    m_dZoomX = split.zoomX;
    m_dZoomY = split.zoomY;

    GpuImagePtr target;
    // An empty free list does not block: a new picture is made, so the pool can grow beyond the
    // count given to AllocateBuffers.
    if (!m_lstFree.empty()) {
        target = std::move(m_lstFree.front());
        m_lstFree.pop_front();
    }
    // A free picture is reused only at exactly the needed size, because a changed zoom or window
    // changes the target.
    if (!target || target->RowBytes() != static_cast<uint32_t>(split.targetWidth) * 4 ||
        target->Rows() != static_cast<uint32_t>(split.targetHeight)) {
        target.reset();
        hr = MakeGpuImage(split.targetWidth, split.targetHeight, &target);
        if (FAILED(hr)) {
            converted->Release();
            return hr;
        }
    }
    IKQImage2* pixels = nullptr;
    if (shrink) {
        IKQImage* small = nullptr;
        hr = qbILCreateAndAllocImage(IID_IKQImage, split.targetWidth, split.targetHeight, MFIF_RGBA_RAW_32, 0,
                                     reinterpret_cast<void**>(&small));
        if (SUCCEEDED(hr) && small) {
            // The CPU picture counts rows from the top: the offset from below turns into one from above.
            const double top = split.targetHeight - split.scaleY * Height(m_rcImage) - split.offsetY;
            const qbILColor background(g_VWVideoBackground[0], g_VWVideoBackground[1], g_VWVideoBackground[2],
                                       g_VWVideoBackground[3]);
            // For a target of 301 rows and a 600-row frame at half scale without offset, top is
            // 301 - 300 = 1, so the spare row lies above the picture and is filled with the
            // background.
            hr = CMTMultiThreadingService::qbILPanZoomHelperMT(converted, small, split.scaleX, split.scaleY,
                                                               split.offsetX, top, 8, 1.0, nullptr, nullptr, 15,
                                                               &background);
            if (SUCCEEDED(hr))
                hr = small->QueryInterface(IID_IKQImage2, reinterpret_cast<void**>(&pixels));
            if (SUCCEEDED(hr))
                hr = UploadFlipped(pixels, *target);
        } else if (SUCCEEDED(hr)) {
            hr = E_OUTOFMEMORY;
        }
        ReleaseAndNull(small);
    } else {
        // The upload image is kept from frame to frame and rebuilt only when the frame size
        // changes.
        if (!m_pUploadImage || m_pUploadImage->RowBytes() != static_cast<uint32_t>(Width(m_rcImage)) * 4 ||
            m_pUploadImage->Rows() != static_cast<uint32_t>(Height(m_rcImage))) {
            m_pUploadImage.reset();
            hr = MakeGpuImage(Width(m_rcImage), Height(m_rcImage), &m_pUploadImage);
        }
        if (SUCCEEDED(hr))
            hr = converted->QueryInterface(IID_IKQImage2, reinterpret_cast<void**>(&pixels));
        if (SUCCEEDED(hr))
            hr = UploadFlipped(pixels, *m_pUploadImage);
        if (SUCCEEDED(hr)) {
            // Rows were uploaded bottom first, so the offset from below applies here directly,
            // without the conversion the CPU route needs.
            const double transform[9] = {split.scaleX, 0, split.offsetX, 0, split.scaleY, split.offsetY, 0, 0, 1};
            hr = oskelgpu::PerspectiveTransform(*m_pUploadImage, *target, transform, g_VWVideoBackground);
        }
    }
    ReleaseAndNull(pixels);
    converted->Release();
    if (FAILED(hr)) {
        // The target returns to the free list, so a bad frame does not cost the pool a picture.
        m_lstFree.push_back(std::move(target));
        return hr;
    }
    // Picture and tag are queued together, which ShowOldest relies on when it takes both fronts.
    m_lstReady.push_back(std::move(target));
    m_lstReadyTags.push_back(tag);
    return S_OK;
}

// ---- the face ---------------------------------------------------------------

STDMETHODIMP CVWVideoDisplay::XVideoHal::OpenLink(int64_t* link)
{
    if (!link)
        return E_POINTER;
    // Packs the two capability words into one value, the first in the low 32 bits; with 111 and 0
    // from GetCaps the link is 111.
    ULONG caps[2] = {};
    const HRESULT hr = m_owner->GetCaps(caps);
    *link = static_cast<int64_t>(static_cast<uint64_t>(caps[0]) | (static_cast<uint64_t>(caps[1]) << 32));
    return hr;
}

STDMETHODIMP CVWVideoDisplay::XVideoHal::IsFormatSupported(REFGUID format, LONG* supported)
{
    BOOL flag = 0;
    // A null output is passed on as null, so the owner answers with E_POINTER.
    const HRESULT hr = m_owner->IsFormatSupported(&format, supported ? &flag : nullptr);
    if (supported)
        *supported = flag;
    return hr;
}

STDMETHODIMP CVWVideoDisplay::XVideoHal::Display(const unsigned char* image, int64_t position, LONG show, LONG upload,
                                                 LONG, LONG* queued, int64_t* shownPosition)
{
    // What the display leaves untouched stays as the caller gave it.
    ULONG count = queued ? static_cast<ULONG>(*queued) : 0;
    // Display returns early without touching the count when no window is attached, so the number
    // preset above goes back unchanged.
    const HRESULT hr = m_owner->Display(image, position, show, upload, &count, shownPosition);
    if (queued)
        *queued = static_cast<LONG>(count);
    return hr;
}
