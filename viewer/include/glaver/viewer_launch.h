// Small services around the viewer handler: a new viewer window on a graph
// node, the media-engine operator that owns a node or a port, and the result
// holder that tells a video-graph viewer whether its image still fits a time.
#pragma once

#include <corbel/data_alias.h>
#include <oskel/oskel.h>
#include <platform/com.h>

// A new viewer that follows the clock and shows the node's first output;
// contexts are off in it. The two-argument form follows the timeline's clock.
HRESULT VWLaunchNewViewer(const wchar_t* syncPortName, IUnknown* node, const wchar_t* title, IUnknown** view);
HRESULT VWLaunchNewViewer(IUnknown* node, const wchar_t* title, IUnknown** view);
// The node itself or its nearest owner that is a media-engine operator; S_OK
// and null when none is.
HRESULT VWGetOwningMEOperClosestToNode(IUnknown* node, IUnknown** oper);
HRESULT VWGetOwningMEOperClosestToPort(IUnknown* port, IUnknown** oper);

// The image a graph's output gave, and the content it belongs to.
class CVWVideoGraphResult : public CKQGraphDataAlias {
public:
    CVWVideoGraphResult() = default;
    CVWVideoGraphResult(const CVWVideoGraphResult&) = delete;
    CVWVideoGraphResult& operator=(const CVWVideoGraphResult&) = delete;
    ~CVWVideoGraphResult();

    void SetResultingImage(IUnknown* image);
    IKQImage* GetResultingImage() const { return m_image; }
    // The same port again changes nothing.
    HRESULT SetOutputPort(IUnknown* port);
    IUnknown* GetOutputPort() const { return m_port; }
    // S_OK when a new image must be pulled for the time, S_FALSE when the
    // held one is still right, or the graph's failure.
    HRESULT MustPullNewImage(double time, bool synchronize);

private:
    HRESULT SynchronizeOwner(double time);

    IUnknown* m_port = nullptr;
    IUnknown* m_aliasSource = nullptr;
    IKQImage* m_image = nullptr;
    bool m_valid = true;
};
