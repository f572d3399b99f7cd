// The video display: a pixel-memory display that the video hardware layer
// also feeds with frames from its own display thread. Frames are brought to
// the GPU ahead of time (free, then ready) and shown on request through a GPU
// window that covers the viewer window; the viewer's own paints only ask the
// hardware layer to show its current frame again.
#pragma once

#include <glaver/display.h>

#include <fennix/viewer_display.h>

#include <oskelgpu/oskelgpu.h>

#include <platform/class_factory.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

// The module server's factory of the one video display of the process. It
// is a static object whose reference count is the module's lock count.
class CVWVideoDisplayFactory final
    : public platform::ClassFactory<CVWVideoDisplayFactory, platform::FactoryCount::ModuleLock> {
public:
    static constexpr HRESULT kQueryNullOut = E_INVALIDARG;
    static CVWVideoDisplayFactory* Instance();
    // The process's one display as `iid`: the display's failure as it stands,
    // E_NOINTERFACE when it made none.
    HRESULT Make(IUnknown* outer, REFIID iid, void** out);

private:
    CVWVideoDisplayFactory();
};

// The module's lock count, which the server's DllCanUnloadNow reads.
LONG* VWModuleLockCount();

// Pixels of the background of the GPU window and of what a pan leaves
// uncovered: red, green and blue 71/255.
extern const float g_VWVideoBackground[4];

class CVWVideoDisplay : public CVWDIBDisplay {
public:
    using GpuImagePtr = std::unique_ptr<oskelgpu::GpuImage>;

    // E_NOINTERFACE without a GPU interface; the process's one video display
    // with a reference otherwise.
    static HRESULT CreateInstance(IViewerDisplay** out);
    // The video display of the process, if one exists (no reference added).
    static CVWVideoDisplay* Current();
    ~CVWVideoDisplay() override;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD(GetSurface)(const void* param, IViewerSurface** surface) override;
    STDMETHOD(ReleaseSurface)(ULONG flags, const void* area) override;
    HRESULT EndPaint() override;
    HRESULT Initialize(LONG value) override;
    HRESULT ReleaseResources() override;
    BOOL IsA(REFGUID kind) const override;
    HRESULT SetSize(const SIZE& size) override;
    HRESULT OnViewportChanged(const tagVWVIEWPORT* viewport) override;
    HRESULT SetWindow(HWND window) override;
    HRESULT Activate(BOOL active) override;
    STDMETHOD_(int, GetSurfaceFlag)() override { return 1; }
    STDMETHOD_(int, GetSurfaceType)() override { return VW_SURFACE_VIDEO; }

    // What the hardware layer asks through its face (the face's names are
    // in the table beside XVideoHal).
    BOOL IsWindowAttached();
    HRESULT SetSink(fennix::IVideoHalViewerDisplaySink* sink);
    HRESULT GetCaps(ULONG (&out)[2]);
    HRESULT IsFormatSupported(const GUID* format, BOOL* outFlag);
    HRESULT SetFormat(ULONG width, ULONG height, const GUID* format, LONG fieldType, LONG fieldOrder);
    // `image` is a picture of the size and format SetFormat announced; null
    // only shows what is ready. 1 when nothing was asked or no window is attached.
    HRESULT Display(const unsigned char* image, int64_t tag, BOOL present, BOOL prepare, ULONG* queued,
                    int64_t* shownTag);
    HRESULT AllocateBuffers(ULONG count, ULONG width, ULONG height, const GUID* format);
    LONG GetFreeCount();
    LONG GetQueuedCount();
    HRESULT Flush();
    HRESULT GetFormat(GUID* out);

    // The hardware layer's face of this display.
    fennix::IViewerDisplayForVideoHal* VideoHalFace() { return &m_xVideoHal; }
    // Copies what the GPU window showed last into the window's pixels; the
    // window calls it on its own thread when it presents. False when nothing
    // was shown yet.
    bool PresentShown();

    // The split of the viewer's pan and zoom between preparation (scale and
    // offset of the source into the target) and the GPU window (pan and
    // magnification), for an output rectangle, window client and source size.
    struct PanZoomSplit {
        double panX, panY, zoomX, zoomY;
        double scaleX, scaleY, offsetX, offsetY;
        LONG targetWidth, targetHeight;
    };
    static PanZoomSplit SplitPanZoom(const RECT& output, const RECT& client, const RECT& image);

protected:
    CVWVideoDisplay();

private:
    // The face the hardware layer holds; its reference counting is the display's.
    //   face                  display
    //   IsActive              IsWindowAttached
    //   OpenLink              GetCaps (the two values as one)
    //   CloseLink, Reset      reserved: S_OK
    //   SetImageFormat        SetFormat
    //   SetFormat             AllocateBuffers (the first value is the count)
    //   GetFreeImageCount     GetFreeCount
    //   GetPendingImageCount  GetQueuedCount
    //   FlushPending          Flush
    //   GetLUT                GetFormat
    class XVideoHal final : public fennix::IViewerDisplayForVideoHal {
    public:
        explicit XVideoHal(CVWVideoDisplay* owner) : m_owner(owner) {}
        STDMETHOD(QueryInterface)(REFIID iid, void** out) override { return m_owner->QueryInterface(iid, out); }
        STDMETHOD_(ULONG, AddRef)() override { return m_owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return m_owner->Release(); }
        STDMETHOD_(LONG, IsActive)() override { return m_owner->IsWindowAttached(); }
        STDMETHOD(SetSink)(fennix::IVideoHalViewerDisplaySink* sink) override { return m_owner->SetSink(sink); }
        STDMETHOD(OpenLink)(int64_t* link) override;
        STDMETHOD(CloseLink)(LONG, LONG, int64_t) override { return S_OK; }
        STDMETHOD(IsFormatSupported)(REFGUID format, LONG* supported) override;
        STDMETHOD(SetImageFormat)(ULONG width, ULONG height, REFGUID image, LONG mode, LONG scan) override
        {
            return m_owner->SetFormat(width, height, &image, mode, scan);
        }
        STDMETHOD(Display)
        (const unsigned char* image, int64_t position, LONG show, LONG upload, LONG, LONG* queued,
         int64_t* shownPosition) override;
        STDMETHOD(Reset)() override { return S_OK; }
        STDMETHOD(SetFormat)(LONG count, ULONG width, ULONG height, REFGUID format) override
        {
            return m_owner->AllocateBuffers(count < 0 ? 0 : static_cast<ULONG>(count), width, height, &format);
        }
        STDMETHOD_(LONG, GetFreeImageCount)() override { return m_owner->GetFreeCount(); }
        STDMETHOD_(LONG, GetPendingImageCount)() override { return m_owner->GetQueuedCount(); }
        STDMETHOD(FlushPending)() override { return m_owner->Flush(); }
        STDMETHOD(GetLUT)(GUID* out) override { return m_owner->GetFormat(out); }

    private:
        CVWVideoDisplay* m_owner;
    };

    void Refresh();
    RECT ClientRect() const;
    HRESULT ShowOldest(int64_t* shownTag);
    HRESULT Prepare(const unsigned char* image, int64_t tag);
    HRESULT FlushLocked();
    void MakeGPUWindow();
    void DropGPUWindow();

    IUnknown* m_pImageHelper = nullptr;
    GpuImagePtr m_pUploadImage;
    std::unique_ptr<qbOSKELGPUWnd> m_pGPUWnd;
    GUID m_guidFormat{};
    LONG m_nFieldType = 0;
    LONG m_nFieldOrder = 3;
    RECT m_rcImage{0, 0, 0, 0};
    RECT m_rcOutput{0, 0, 0, 0};
    RECT m_rcClient{0, 0, 0, 0};
    double m_dPanX = 0;
    double m_dPanY = 0;
    double m_dZoomX = 1;
    double m_dZoomY = 1;
    std::deque<GpuImagePtr> m_lstFree;
    std::deque<GpuImagePtr> m_lstReady;
    std::deque<int64_t> m_lstReadyTags;
    // Guards everything above and the window as the hardware layer sees it.
    mutable std::recursive_mutex m_csVideo;
    fennix::IVideoHalViewerDisplaySink* m_pSink = nullptr;
    HWND m_hVideoWnd = nullptr;
    SIZE m_szClient{0, 0};
    XVideoHal m_xVideoHal{this};
};
