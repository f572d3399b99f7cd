// The viewer property control: about fifty viewer settings gathered into one
// record read and written field by field under two masks, the pages that
// edit them, and a versioned chunk that saves them (also as a preset). It
// reaches the viewer only through the viewer's automation.
#pragma once

#include <glaver/server.h>
#include <glaver/viewer.h>

#include <corbel/light_property_page.h>
#include <corbel/notifier.h>
#include <corbel/persistence.h>
#include <platform/property_pages.h>
#include <platform/simple_object.h>
#include <platform/variant.h>

#include <string>
#include <vector>

DEFINE_GUID(IID_IKQViewerPropCtrl, 0x1330B930, 0xF42C, 0x11D2, 0x80, 0x89, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);

// The chunk's version: the characters 0, 0, 9, 0 in memory order.
constexpr ULONG VWPROPCTRL_VERSION = 0x30393030;

// Bits of the first mask.
constexpr ULONG VWPC1_SHOW_GRID = 0x1;
constexpr ULONG VWPC1_GRID_STEP_X = 0x2;
constexpr ULONG VWPC1_GRID_STEP_Y = 0x4;
constexpr ULONG VWPC1_GRID_OFFSET_X = 0x8;
constexpr ULONG VWPC1_GRID_OFFSET_Y = 0x10;
constexpr ULONG VWPC1_LOCK_GUIDELINES = 0x20;
constexpr ULONG VWPC1_GRID_OUT_IMAGE = 0x40;
constexpr ULONG VWPC1_ALIGNMENT_SHOWN = 0x80;
constexpr ULONG VWPC1_SNAP_TO_GRID = 0x100;
constexpr ULONG VWPC1_SNAP_TO_GUIDELINES = 0x200;
constexpr ULONG VWPC1_SHOW_SAFE_AREA = 0x400;
constexpr ULONG VWPC1_PIXEL_INFO = 0x800;
constexpr ULONG VWPC1_DRAW_RED = 0x1000;
constexpr ULONG VWPC1_DRAW_GREEN = 0x2000;
constexpr ULONG VWPC1_DRAW_BLUE = 0x4000;
constexpr ULONG VWPC1_DRAW_ALPHA = 0x8000;
constexpr ULONG VWPC1_SQUARE_PIXELS = 0x10000;
constexpr ULONG VWPC1_ZOOM = 0x20000;
constexpr ULONG VWPC1_FRAME_RATIO = 0x40000;
constexpr ULONG VWPC1_FIELDS_DISPLAY = 0x80000;
constexpr ULONG VWPC1_PAN_X = 0x100000;
constexpr ULONG VWPC1_PAN_Y = 0x200000;
constexpr ULONG VWPC1_SCALING_ALERT = 0x400000;
constexpr ULONG VWPC1_VIEW_GRABBED = 0x800000;
constexpr ULONG VWPC1_TOOL_COLOUR = 0x1000000;
constexpr ULONG VWPC1_ONION_USED = 0x2000000;
constexpr ULONG VWPC1_FRAMES_BEFORE = 0x4000000;
constexpr ULONG VWPC1_START_BEFORE = 0x8000000;
constexpr ULONG VWPC1_FADE_BEFORE = 0x10000000;
constexpr ULONG VWPC1_BELOW_BEFORE = 0x20000000;
constexpr ULONG VWPC1_OPACITY_CURRENT = 0x40000000;
constexpr ULONG VWPC1_FRAMES_AFTER = 0x80000000;
// Bits of the second mask.
constexpr ULONG VWPC2_START_AFTER = 0x1;
constexpr ULONG VWPC2_FADE_AFTER = 0x2;
constexpr ULONG VWPC2_ABOVE_AFTER = 0x4;
constexpr ULONG VWPC2_GRAB_OPACITY = 0x8;
constexpr ULONG VWPC2_STEP_BEFORE = 0x10;
constexpr ULONG VWPC2_STEP_AFTER = 0x20;
constexpr ULONG VWPC2_SAFE_ACTION = 0x40;
constexpr ULONG VWPC2_SAFE_TITLE = 0x80;
constexpr ULONG VWPC2_SAFE_CROSSHAIR = 0x100;
constexpr ULONG VWPC2_SAFE_OUTSIDE = 0x200;
constexpr ULONG VWPC2_SAFE_ASPECT = 0x400;
constexpr ULONG VWPC2_MOUSE_ZOOM_STEP = 0x800;
constexpr ULONG VWPC2_QUICK_ZOOM = 0x1000;
constexpr ULONG VWPC2_AUTO_PAN = 0x2000;
constexpr ULONG VWPC2_AUTO_ZOOM = 0x4000;
constexpr ULONG VWPC2_AUTO_THRESHOLD = 0x8000;
constexpr ULONG VWPC2_AUTO_SPEED = 0x10000;
constexpr ULONG VWPC2_SELECTED_GRAB = 0x20000;
constexpr ULONG VWPC2_DISABLE_LUT = 0x40000;

// The viewer settings record. A copy owns its own text.
struct CVWPropCtrlData {
    double gridStepX = 0, gridStepY = 0, gridOffsetX = 0, gridOffsetY = 0;
    double zoomPercent = 100;
    double frameRatio = 1;
    double panX = 0, panY = 0;
    BOOL showGrid = FALSE, lockGuidelines = FALSE, gridOutImage = FALSE, alignmentShown = FALSE;
    BOOL showSafeArea = FALSE, squarePixels = TRUE, snapToGrid = FALSE;
    LONG scalingAlert = 1;
    BOOL viewGrabbedImage = FALSE, snapToGuidelines = FALSE, displayPixelInfo = FALSE;
    LONG toolColour = 0xFFFFFF;
    SHORT drawRed = -1, drawGreen = -1, drawBlue = -1, drawAlpha = 0;
    LONG fieldsDisplay = 0;
    BOOL onionUsed = FALSE;
    double startBefore = 25, fadeBefore = 10, opacityCurrent = 50, startAfter = 25, fadeAfter = 10;
    LONG framesBefore = 2;
    BOOL belowBefore = TRUE;
    LONG framesAfter = 2;
    BOOL aboveAfter = FALSE;
    double grabOpacity = 50;
    LONG stepBefore = 1, stepAfter = 1;
    BOOL safeAction = TRUE, safeTitle = TRUE, safeCrosshair = TRUE, safeOutside = FALSE;
    double safeAspect = 0;
    double quickZoom = 300;
    double autoThreshold = 1, autoSpeed = 4;
    std::wstring selectedGrabImage;
    USHORT mouseZoomStep = 2;
    BOOL autoPan = TRUE, autoZoom = TRUE, disableLUT = FALSE;
};

// What the control asks of the pages it keeps up to date.
DEFINE_GUID(IID_IVWViewerPropPage, 0x5D0C7E31, 0x2B44, 0x4F6A, 0x8E, 0x19, 0x3C, 0x77, 0xA0, 0x52, 0x61, 0xD4);
struct IVWViewerPropPage : IUnknown {
    // Reads the control again and shows what it reads.
    STDMETHOD(Refresh)() PURE;

protected:
    ~IVWViewerPropPage() = default;
};

// A page the control keeps up to date: one count for both faces; the page
// answers IVWViewerPropPage and leaves every other request to the base page.
class CVWViewerPropPage : public platform::RefCounted<CKQLightBasePropertyPage, IVWViewerPropPage> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IVWViewerPropPage) {
            *ppv = static_cast<IVWViewerPropPage*>(this);
            AddRef();
            return S_OK;
        }
        return CKQLightBasePropertyPage::QueryInterface(riid, ppv);
    }

protected:
    CVWViewerPropPage(LONG dialogId, LONG titleId) : RefCounted(1, dialogId, titleId) {}
};

struct IKQViewerPropCtrl : IUnknown {
    STDMETHOD(GetValues)(CVWPropCtrlData* data, ULONG mask1, ULONG mask2) PURE;
    STDMETHOD(SetValues)(CVWPropCtrlData data, ULONG mask1, ULONG mask2) PURE;
    STDMETHOD(ResetPanZoom)() PURE;
    STDMETHOD(SetViewerPage1)(IVWViewerPropPage* page) PURE;
    STDMETHOD(SetViewerPage2)(IVWViewerPropPage* page) PURE;
    STDMETHOD(SetImageGrabberPage)(IVWViewerPropPage* page) PURE;
    STDMETHOD(SetOnionSkinPage)(IVWViewerPropPage* page) PURE;
    STDMETHOD(ClearViewerPage1)() PURE;
    STDMETHOD(ClearViewerPage2)() PURE;
    STDMETHOD(ClearImageGrabberPage)() PURE;
    STDMETHOD(ClearOnionSkinPage)() PURE;
    STDMETHOD(SetInspectorId)(ULONG id) PURE;
    STDMETHOD(GetViewer)(REFIID riid, void** out) PURE;
    STDMETHOD(ClearGuidelines)() PURE;

protected:
    ~IKQViewerPropCtrl() = default;
};

class CVWPropCtrl final : public platform::RefCounted<IDispatch, IKQPresetPersistStream, IKqNotifySink,
                                                      IKQViewerPropCtrl, ISpecifyPropertyPages> {
public:
    // Holds the viewer and listens to its changes; `alignment` (the viewer's
    // alignment system, or null) is not counted.
    CVWPropCtrl(CKQViewer* viewer, CKQVWObject* alignment);
    CVWPropCtrl(const CVWPropCtrl&) = delete;
    CVWPropCtrl& operator=(const CVWPropCtrl&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IDispatch: the inspector's few questions.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* exception, UINT* argError) override;

    // IPersistStream / IKQPresetPersistStream
    STDMETHODIMP GetClassID(CLSID* out) override;
    STDMETHODIMP IsDirty() override { return S_OK; }
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP IsPresetDirty() override;
    STDMETHODIMP LoadPreset(IStream* stream, ULONG flags) override;
    STDMETHODIMP SavePreset(IStream* stream, BOOL clearDirty, ULONG flags) override;
    STDMETHODIMP GetPresetSizeMax(ULARGE_INTEGER* size) override;

    // IKqNotifySink: a project or busy-state change refreshes the pages.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // IKQViewerPropCtrl
    STDMETHODIMP GetValues(CVWPropCtrlData* data, ULONG mask1, ULONG mask2) override;
    STDMETHODIMP SetValues(CVWPropCtrlData data, ULONG mask1, ULONG mask2) override;
    STDMETHODIMP ResetPanZoom() override;
    STDMETHODIMP SetViewerPage1(IVWViewerPropPage* page) override { return SetPage(0, page); }
    STDMETHODIMP SetViewerPage2(IVWViewerPropPage* page) override { return SetPage(1, page); }
    STDMETHODIMP SetImageGrabberPage(IVWViewerPropPage* page) override { return SetPage(2, page); }
    STDMETHODIMP SetOnionSkinPage(IVWViewerPropPage* page) override { return SetPage(3, page); }
    STDMETHODIMP ClearViewerPage1() override { return ClearPage(0); }
    STDMETHODIMP ClearViewerPage2() override { return ClearPage(1); }
    STDMETHODIMP ClearImageGrabberPage() override { return ClearPage(2); }
    STDMETHODIMP ClearOnionSkinPage() override { return ClearPage(3); }
    STDMETHODIMP SetInspectorId(ULONG id) override;
    STDMETHODIMP GetViewer(REFIID riid, void** out) override;
    STDMETHODIMP ClearGuidelines() override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

    // A change of the viewer: 15600 (it ends) closes the inspector.
    void Update(long dispid);
    ULONG GetInspectorId() const { return m_inspectorId; }

private:
    ~CVWPropCtrl() override;
    HRESULT SetPage(int index, IVWViewerPropPage* page);
    HRESULT ClearPage(int index);
    void RefreshPages();
    // Reads the chunk into `data` and the guide positions; nothing is applied.
    HRESULT ReadChunk(IStream* stream, CVWPropCtrlData& data, ULONG& mask2, std::vector<double> guides[2],
                      bool& withGuides);

    CKQViewer* m_viewer;
    CKQVWObject* m_alignment;
    IDispatch* m_dispatch = nullptr;
    // The viewer's changes arrive through a sink of its own, so that the
    // viewer's reference on it does not keep the control alive.
    class ChangeSink;
    ChangeSink* m_pSink = nullptr;
    DWORD m_cookie = 0;
    IVWViewerPropPage* m_pages[4] = {};
    ULONG m_inspectorId = 0;
};
