// The external monitor: a surface backed by the monitor output's images onto
// which a worker thread renders every layer of a source viewer, 90 % of a
// frame after the last change, and hands the picture to the output.
#pragma once

#include <glaver/surface.h>
#include <glaver/viewer_controller.h>

#include <platform/sync.h>

// The due time (100-ns units, negative: relative) for a frame of that many
// seconds; frames of a second or longer keep the current one.
LONGLONG VWMonitorDueTime(double frameSeconds, LONGLONG current);

class CVWExternalMonitor final : public IViewerSurface {
public:
    CVWExternalMonitor();
    ~CVWExternalMonitor();
    CVWExternalMonitor(const CVWExternalMonitor&) = delete;
    CVWExternalMonitor& operator=(const CVWExternalMonitor&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetViewport(tagVWVIEWPORT* out) override;
    STDMETHODIMP GetRegion(IEnumVWBOX2D** out) override;
    STDMETHODIMP BeginRender(tagVWSURFACEREQUEST* request, DWORD flags) override;
    STDMETHODIMP EndRender(tagVWSURFACEREQUEST* request) override;
    STDMETHODIMP_(DWORD) GetSurfaceValue() override { return 0; }
    STDMETHODIMP_(int) GetSurfaceFlag() override { return 0; }
    STDMETHODIMP_(int) GetSurfaceType() override { return VW_SURFACE_IMAGE; }

    // Opens the process's monitor output and starts the worker: E_POINTER
    // without an output; S_OK at once while running or in server mode.
    HRESULT Start(IUnknown* argument);
    // Ends the worker (a frame being rendered is finished first) and closes the output.
    HRESULT Stop();
    HRESULT SetSource(IUnknown* viewer);
    // The picture may have changed: a frame is rendered once the due time has passed.
    void RequestFrame(LONG reserved = 0);
    // Renders the source's layers onto the output's image (the worker's step).
    HRESULT RenderFrame();

    bool IsRunning() const { return m_thread != nullptr; }
    // The viewer shown (not counted), or null.
    IUnknown* GetSource() const { return m_source; }
    LONGLONG GetDueTime() const { return m_dueTime; }

private:
    static unsigned Worker(void* self);

    HANDLE m_timer = nullptr;
    HANDLE m_stop = nullptr;
    HANDLE volatile m_thread = nullptr;
    IKQMonitorOutput* m_output = nullptr;
    IUnknown* m_source = nullptr;
    tagVWKQIMAGESURFACE m_request{};
    CRITICAL_SECTION m_lock;
    GUID m_targetFormat = GUID_NULL;
    LONGLONG m_dueTime = -300000;
    LONG m_nesting = 0;
    volatile LONG m_cRef = 1;
};
