// State information drawn over a viewer in layers that stay on top of its
// own: the pulling indicator (bottom-left, while an image is pulled), the
// scaling alert (bottom-right, when the zoom is not a whole multiple of an
// image pixel) and the material-information film strip with its marks and
// markers, each element switched by a flag bit.
#pragma once

#include <glaver/image_object.h>
#include <glaver/layer.h>
#include <glaver/objects.h>
#include <glaver/overlay_switches.h>

DEFINE_GUID(IID_IViewerAlwaysOnTop, 0x455E82B1, 0x09FE, 0x11D3, 0x80, 0x9B, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

// The viewer's group of layers drawn over its ordinary ones.
struct IViewerAlwaysOnTop : IUnknown {
    STDMETHOD(GetLayerCount)(ULONG* count) PURE;
    STDMETHOD(GetAlwaysOnTopCount)(ULONG* count) PURE;
    STDMETHOD(InsertAlwaysOnTop)(ULONG position, IUnknown* layer) PURE;
};

class CKQViewer;
// The viewer's always-on-top face, a new object holding a reference to the viewer.
HRESULT VWCreateAlwaysOnTopFace(CKQViewer* viewer, void** out);

// Pictures of the module's resources.
constexpr UINT IDB_VW_PULLING = 156;
constexpr UINT IDB_VW_PULLING_MASK = 157;
constexpr UINT IDB_VW_SCALED = 168;
constexpr UINT IDB_VW_SCALED_MASK = 169;

// Element flags of the material information.
constexpr DWORD VWMATERIAL_LEFT_TEETH = 0x1;
constexpr DWORD VWMATERIAL_RIGHT_TEETH = 0x2;
constexpr DWORD VWMATERIAL_LEFT_MARK = 0x4;
constexpr DWORD VWMATERIAL_RIGHT_MARK = 0x8;
constexpr DWORD VWMATERIAL_LEFTMOST_MARK = 0x10;
constexpr DWORD VWMATERIAL_RIGHTMOST_MARK = 0x20;
constexpr DWORD VWMATERIAL_GLOBAL_MARKER = 0x40;
constexpr DWORD VWMATERIAL_TOPLEFT_MARKER = 0x80;
constexpr DWORD VWMATERIAL_CLIP_MARKER = 0x100;

// A picture with its mask drawn in a corner of the viewport.
class CVWCornerPicture : public CKQVWObject {
public:
    ~CVWCornerPicture() override;
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;
    SIZE GetPictureSize() const { return m_size; }
    POINT GetCorner() const { return m_corner; }

protected:
    CVWCornerPicture(UINT picture, UINT mask, bool right);
    // The viewer whose viewport places the picture, with a reference; null without one.
    virtual IUnknown* Viewer() const;

    HBITMAP m_hPicture = nullptr;
    HBITMAP m_hMask = nullptr;
    SIZE m_size{0, 0};
    CKQVWOpenGLBitmapBlitter m_blitter;
    mutable POINT m_corner{0, 0};
    bool m_bRight;
};

class CVWPullingStateUIObject : public CVWCornerPicture {
public:
    CVWPullingStateUIObject() : CVWCornerPicture(IDB_VW_PULLING, IDB_VW_PULLING_MASK, false) {}
};

class CVWScaledStateUIObject : public CVWCornerPicture {
public:
    explicit CVWScaledStateUIObject(IViewer* viewer);
    void SetDPU(const CVWSize2d& dpu) { m_dpu = dpu; }
    HRESULT UpdateAttributes(const CVWBox2d* extra, int enabled);
    void SetUserToView(const tagVWTRANSFO4& t) override;
    void OnRender(IViewerSurface* surface) override;

protected:
    IUnknown* Viewer() const override;

private:
    IViewer* m_pViewer; // not counted
    CVWSize2d m_dpu{1, 1};
    int m_enabled = 1;
};

// What the three overlays share: a layer of their own among the viewer's
// always-on-top layers.
class CVWStateOverlay {
public:
    virtual ~CVWStateOverlay() = default;
    HRESULT Terminate();
    CVWLayer* GetLayer() const { return m_pLayer; }

protected:

    IViewer* m_pViewer = nullptr;
    CVWLayer* m_pLayer = nullptr;
};

class CVWPullingStateUI : public CVWStateOverlay {
public:
    HRESULT Initialize(IViewer* viewer);
    void Show(int shown);
    BOOL IsShown() const { return m_bShown; }

private:
    BOOL m_bShown = FALSE;
};

class CVWScaledStateUI : public CVWStateOverlay {
public:
    HRESULT Initialize(IViewer* viewer);
    HRESULT Terminate();
    void SetDPU(const CVWSize2d& dpu);
    HRESULT UpdateAttributes(int enabled);
    CVWScaledStateUIObject* GetIndicator() const { return m_pObject; }

private:
    CVWSize2d m_dpu{1, 1};
    CVWScaledStateUIObject* m_pObject = nullptr;
};

