// The viewer: a stack of layers drawn into one window, the transform that
// maps the project frame onto that window, the pending update region, and
// the translation of window input into viewer events for the layers.
#pragma once

#include <glaver/display.h>
#include <glaver/layer.h>
#include <glaver/objects.h>
#include <glaver/viewer_events.h>
#include <glaver/viewer_options.h>

#include <pendra/ui_region.h>

#include <kestral/collections/typed_ptr_array.h>

#include <platform/connection_points.h>
#include <platform/simple_object.h>
#include <platform/sync.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

// What the viewer asks of its window; the viewer window implements it.
class IVWViewerHost {
public:
    virtual ~IVWViewerHost() = default;
    // Repaint: with `now` at once, else when the window next paints; a null
    // rectangle means the pending region alone.
    virtual void Redraw(const RECT* rect, bool now) = 0;
    // Asks the window's own thread to paint (called off that thread).
    virtual void PostPaint() = 0;
    virtual void SetMouseCapture(bool capture) = 0;
    virtual bool HasMouseCapture() const = 0;
    virtual POINT CursorPos() const = 0;
    virtual HWND Window() const = 0;
    // Shows a cursor (a value of the UI library's cursors; 0 the standard arrow).
    virtual void SetCursorShape(int /*cursor*/) {}
};

class CViewerCmdMap;
class CKQViewer;

// The viewer's connection-point container, whose one point connects
// property-notify sinks; it holds a reference on the viewer.
HRESULT VWCreateConnectionPointContainer(CKQViewer* viewer, void** out);

// The viewer's channel bits: the colours, the matte and the two field displays.
constexpr WORD VWCHANNEL_RED = 0x0001;
constexpr WORD VWCHANNEL_GREEN = 0x0002;
constexpr WORD VWCHANNEL_BLUE = 0x0004;
constexpr WORD VWCHANNEL_MATTE = 0x0008;
constexpr WORD VWCHANNEL_FIELD1 = 0x0100;
constexpr WORD VWCHANNEL_FIELD2 = 0x0200;

// Mouse buttons of the pen records.
constexpr LONG VW_BUTTON_LEFT = 1;
constexpr LONG VW_BUTTON_RIGHT = 2;
constexpr LONG VW_BUTTON_MIDDLE = 3;

// Zoom limits on each axis.
constexpr double VW_ZOOM_MIN = 0.01;
constexpr double VW_ZOOM_MAX = 100.0;

// The character a key gives on its own (0 for none), and the key that types
// a character (0xFF for none), as the keyboard maps them.
WCHAR VWVirtualKeyToChar(UINT key);
UINT VWCharToVirtualKey(WCHAR ch);

class CKQVWFrame;
class CKQVWOnionSkin;
class CGrabBuffer;

class CKQViewer : public platform::RefCounted<IViewer> {
public:
    CKQViewer();
    virtual ~CKQViewer();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    // IViewer
    STDMETHOD(GetInfo)(REFGUID kind, tagVWEVENT** out) override;
    STDMETHOD(GetLayerCount)(ULONG* out) override;
    STDMETHOD(GetLayer)(ULONG index, REFIID iid, void** out) override;
    STDMETHOD(InsertLayer)(ULONG index, IUnknown* layer) override;
    STDMETHOD(RemoveLayer)(IUnknown* layer) override;
    STDMETHOD(Invalidate)(IUnknown* layer, ULONG flags, const void* area) override;
    STDMETHOD(Update)() override;
    STDMETHOD(CapturePen)(ULONG flags, IUnknown* layer, ULONG reserved) override;
    STDMETHOD(GetDisplay)(IUnknown** out) override;
    STDMETHOD(SetDisplay)(REFGUID type, ULONG reserved) override;
    STDMETHOD_(CKQVWObject*, FindObject)(REFGUID kind, ULONG flags) override;
    STDMETHOD(SendEvent)(IUnknown* layer, tagVWEVENT* event) override;

    // The top group, drawn over the ordinary layers.
    HRESULT GetTopLayerCount(ULONG* out);
    HRESULT GetAllLayerCount(ULONG* out);
    HRESULT InsertTopLayer(ULONG index, IUnknown* layer);
    int FindLayer(IUnknown* layer);

    // The update lock, then the layers lock; left in the other order.
    void Lock();
    void Unlock();
    void LockUpdate() { EnterCriticalSection(&m_csUpdate); }
    void UnlockUpdate() { LeaveCriticalSection(&m_csUpdate); }
    void LockLayers() { EnterCriticalSection(&m_csLayers); }
    void UnlockLayers() { LeaveCriticalSection(&m_csLayers); }

    // The window the viewer draws into (not a counted reference).
    void SetHost(IVWViewerHost* host) { m_pHost = host; }
    IVWViewerHost* GetHost() const { return m_pHost; }
    // The project frame: world size and user (pixel) size.
    void SetFrameSize(const tagVWSIZE2D& world, const tagVWSIZE2D& user);
    tagVWSIZE2D GetFrameWorldSize() const { return {m_worldX, m_worldY}; }
    tagVWSIZE2D GetFrameUserSize() const { return {m_userX, m_userY}; }
    void SetSquarePixels(bool square);
    bool GetSquarePixels() const { return !m_bNonSquarePixels; }
    void SetActive(bool active);
    bool IsActive() const { return m_bActive; }

    // View state.
    void Resize(const SIZE& size);
    SIZE GetWindowSize() const { return m_windowSize; }
    void ComputePixelScale();
    void UpdateViewTransform(BOOL quiet);
    // Clamped to the zoom limits on each axis, keeping the visible centre; a
    // zoom within 1e-7 of the current one changes nothing.
    HRESULT SetZoom(const CVWSize2d& zoom, BOOL invalidate);
    HRESULT ResetZoom(BOOL invalidate) { return SetZoom({1, 1}, invalidate); }
    // One frame pixel on one window pixel.
    HRESULT ZoomOneToOne();
    // One step (the step count + 0.25) around the cursor.
    HRESULT ZoomStep(BOOL zoomIn);
    // Between the quick zoom level and the zoom before it, around the cursor.
    HRESULT ToggleQuickZoom();
    void ClearQuickZoom() { m_bQuickZoom = false; }
    bool IsQuickZoom() const { return m_bQuickZoom; }
    void SetMouseZoomStep(WORD steps) { m_wZoomSteps = steps; }
    void SetQuickZoomLevel(double percentX, double percentY);
    void SetPan(const tagVWPOINT2D& pan);
    void ResetPan();
    CVWPoint2d GetPan() const { return m_pan; }
    CVWSize2d GetZoom() const { return {m_zoomX, m_zoomY}; }
    CVWSize2d GetPixelScale() const { return {m_pixelScaleX, m_pixelScaleY}; }
    const tagVWTRANSFO4& WindowToWorld() const { return m_windowToWorld; }
    const tagVWTRANSFO4& WorldToWindow() const { return m_worldToWindow; }
    CVWPoint2d WindowToWorldPoint(const POINT& p) const;

    // The pending update region, in window pixels.
    void InvalidateRect(const RECT* rect, ULONG flags);
    CUIRgn TakePendingRegion();
    CUIRgn PendingRegion();

    // Window input; each answers what the last layer asked answered (1 when
    // no layer took it or there are none).
    HRESULT OnPenDown(LONG button, LONG clicks, DWORD keyState, const POINT& p, double pressure);
    HRESULT OnPenUp(LONG button, DWORD keyState, const POINT& p, double pressure);
    HRESULT OnPenMove(DWORD keyState, const POINT& p, double pressure);
    HRESULT OnMouseEnter();
    HRESULT OnMouseLeave();
    HRESULT OnKeyDown(UINT key, LONG repeat, DWORD flags);
    HRESULT OnKeyUp(UINT key, LONG repeat, DWORD flags);
    HRESULT OnChar(WCHAR ch, LONG repeat, DWORD flags);
    HRESULT OnSetCursor(const POINT& p);
    void OnFocus(bool focus);

    IViewerLayer* PenHolder() const { return m_pCapture; }

    // Builds the viewer's own layers: the LUT layer among the ordinary
    // layers and the tools layer, the root of the viewer's objects, on top.
    // Returns the first failure. The onion skin and the grab buffer go in
    // below the LUT layer; the onion skin holds a reference to the viewer,
    // so an owner that created the viewer ends with Detach.
    HRESULT OnCreate();
    // Undoes OnCreate: the onion skin and the grab buffer let go of the
    // viewer and every layer is removed. Nothing happens when not created.
    HRESULT Detach();
    bool IsCreated() const { return m_bCreated; }
    CKQVWOnionSkin* GetOnionSkin() const { return m_pOnionSkin; }
    CGrabBuffer* GetGrabBuffer() const { return m_pGrabBuffer; }
    // The root of the viewer's drawable objects, with a reference; null before OnCreate.
    CKQVWObject* GetRootObject();
    // Shows or hides the pixel information; answers whether it was hidden.
    bool SetDisplayPixelInfo(bool display);
    bool GetDisplayPixelInfo() const { return m_bDisplayPixelInfo; }

    // "Floating Viewer", with a suffix "Floating Viewer on <suffix>".
    HRESULT SetCaption(const wchar_t* suffix);
    // Copies at most `length` characters (no terminator); answers the
    // caption's length, or the count copied when a buffer is given.
    ULONG GetCaption(wchar_t* buffer, ULONG length) const;
    HRESULT UpdateCaption();
    // The flag the context menu consults, kept as 0 or 1.
    void SetFlag(BOOL flag);
    BYTE GetFlag();

    // Paints the given region (window pixels) and what is pending: the
    // layers render bottom first on the display's surface.
    HRESULT Paint(HDC dc, HRGN region);
    // The display in use, with a reference; null when there is none.
    CVWDisplay* GetDisplayState();

    // The whole viewer when `rect` is null.
    void InvalidateView(const RECT* rect, ULONG flags) { InvalidateRect(rect, flags); }
    // Tells every layer the view moved: 1 a drag begins, 2 it ends, 3 a single change.
    void FireViewportChanged(int phase);
    // Tells every layer the LUT the picture is now shown through.
    void FireLUTChanged(const GUID& lut);
    // Brings a point (user units) to the centre of the view.
    HRESULT CenterOn(const tagVWPOINT2D& p, BOOL redraw);

    // ---- Pan and zoom drags ---------------------------------------------------------
    // Moves the origin (snapped to whole display pixels) and announces PanX and PanY.
    HRESULT PanTo(const tagVWPOINT2D& origin, BOOL redraw);
    // The states of the viewer's pan and zoom commands, which the drags follow.
    void SetPanZoomSelection(bool pan, bool zoom)
    {
        m_bPanSelected = pan;
        m_bZoomSelected = zoom;
    }
    // Modes: 1 undecided, 4 centre, 8 pan, 32 zoom box, 64 zoom by moving, 128 nothing.
    HRESULT BeginPanZoomDrag(int mode, const tagVWPOINT2D& point);
    HRESULT MovePanZoomDrag(const tagVWPOINT2D& point);
    // `zoomOut` stands for Shift held at the pen-up.
    HRESULT EndPanZoomDrag(BOOL releaseCapture, BOOL zoomOut = FALSE);
    int GetPanZoomMode() const { return m_dragMode; }
    // The pointer modes of the pan-and-zoom commands start, run and end the
    // viewer's own drags before the layers see the pen; true when the event was the drag's.
    bool PanZoomPenEvent(const tagVWPENEVENT& event);
    // The parts of the world the window shows, as boxes in world units: there
    // is no clipper of overlapping windows here, so the window's rectangle.
    // Empty without a display or with the display the video hardware feeds.
    HRESULT GetClipBoxes(IEnumVWBOX2D** out);
    CViewerCmdMap* GetCmdMap() const { return m_pCmdMap.get(); }
    bool MovedByUser() const { return m_bMovedByUser; }
    // The zoom box while one is dragged, with a reference; null otherwise.
    CKQVWFrame* GetZoomFrame();

    // ---- Settings through automation ------------------------------------------------
    // Every setter stores its value and announces it to the connected
    // property-notify sinks (last connected first).
    HRESULT AdviseNotifySink(IPropertyNotifySink* sink, DWORD* cookie);
    HRESULT UnadviseNotifySink(DWORD cookie);
    // The sinks connected now with their cookies, each with a reference for the caller.
    std::vector<std::pair<DWORD, IPropertyNotifySink*>> NotifySinks();
    // With `refresh` the whole viewer is invalidated first; answers the first
    // sink's failure, else S_OK.
    HRESULT FireChanged(DISPID dispid, BOOL refresh);

    // Channels: -1 when shown, else 0. Hiding a colour switches the alpha overlay off.
    SHORT GetDrawRed() const { return (m_wChannels & VWCHANNEL_RED) ? -1 : 0; }
    SHORT GetDrawGreen() const { return (m_wChannels & VWCHANNEL_GREEN) ? -1 : 0; }
    SHORT GetDrawBlue() const { return (m_wChannels & VWCHANNEL_BLUE) ? -1 : 0; }
    HRESULT SetDrawRed(SHORT value) { return SetColourChannel(VWCHANNEL_RED, value, 15502); }
    HRESULT SetDrawGreen(SHORT value) { return SetColourChannel(VWCHANNEL_GREEN, value, 15503); }
    HRESULT SetDrawBlue(SHORT value) { return SetColourChannel(VWCHANNEL_BLUE, value, 15504); }
    // 0 off, -1 the matte, else the overlay's level; showing it shows all colours.
    SHORT GetDrawAlpha() const { return m_sAlphaLevel; }
    HRESULT SetDrawAlpha(SHORT level);
    WORD GetChannels() const { return m_wChannels; }
    // The field display from the display mode and the project's dominance.
    void SetFieldDisplay(LONG display, LONG dominance);
    BOOL GetSquarePixelsProperty() const { return m_bNonSquarePixels ? FALSE : TRUE; }
    HRESULT SetSquarePixelsProperty(BOOL square);

    // Overlays: the grid and the safe areas live in the object tree; without
    // the tree or the object a refresh answers E_UNEXPECTED.
    LONG GetDisplayGrid() const { return m_bDisplayGrid ? 1 : 0; }
    HRESULT SetDisplayGrid(LONG value);
    LONG GetDisplaySafeArea() const { return m_bDisplaySafeArea ? 1 : 0; }
    HRESULT SetDisplaySafeArea(LONG value);
    double GetGridStepX();
    double GetGridStepY();
    HRESULT SetGridStepX(double x);
    HRESULT SetGridStepY(double y);
    double GetGridOffsetX();
    double GetGridOffsetY();
    HRESULT SetGridOffsetX(double x);
    HRESULT SetGridOffsetY(double y);
    BOOL GetDisplayGridOutImage();
    HRESULT SetDisplayGridOutImage(BOOL out);
    BOOL GetDisplaySafeAction();
    BOOL GetDisplaySafeTitle();
    BOOL GetDisplaySafeCrosshair();
    BOOL GetSafeAreaOutside();
    double GetSafeAreaAspectRatio();
    HRESULT SetDisplaySafeAction(BOOL on);
    HRESULT SetDisplaySafeTitle(BOOL on);
    HRESULT SetDisplaySafeCrosshair(BOOL on);
    HRESULT SetSafeAreaOutside(BOOL on);
    HRESULT SetSafeAreaAspectRatio(double ratio);
    // The rulers and guide lines: attached to the object tree when first shown.
    BOOL GetDisplayAligSystem() const { return m_bDisplayAligSystem ? TRUE : FALSE; }
    HRESULT SetDisplayAligSystem(BOOL display);
    BOOL GetLockGuidelines() const { return m_bLockGuidelines ? TRUE : FALSE; }
    HRESULT SetLockGuidelines(BOOL locked);
    COLORREF GetToolPreferredColor() const { return m_toolColor; }
    HRESULT SetToolPreferredColor(COLORREF colour);

    // Origin: flag 2 window pixels (y from the bottom edge), else user units;
    // flag 1 relative to the current origin; flag 4 redraws at once.
    HRESULT SetOrigin(LONG flags, double x, double y);
    double GetPanX() const { return m_pan.x(); }
    double GetPanY() const { return m_pan.y(); }
    HRESULT SetPanX(double x) { return SetOrigin(4, x, m_pan.y()); }
    HRESULT SetPanY(double y) { return SetOrigin(4, m_pan.x(), y); }

    void EnableMenu(BOOL enable) { m_bMenuEnabled = enable ? 1 : 0; }
    bool IsMenuEnabled() const { return m_bMenuEnabled != 0; }

    // Zoom settings, kept in the current properties.
    SHORT GetMouseZoomStepProperty() const;
    HRESULT SetMouseZoomStepProperty(SHORT step);
    double GetQuickZoomLevelProperty() const;
    HRESULT SetQuickZoomLevelProperty(double level);

    // Viewer LUT: the display applies the chosen LUT unless it is disabled.
    BOOL GetDisableViewerLUT() const { return m_bViewerLUTDisabled ? TRUE : FALSE; }
    HRESULT SetDisableViewerLUT(BOOL disable);
    GUID GetViewerLUT() const { return m_viewerLUT; }
    // A new LUT identifier; no change notification.
    void SetViewerLUT(const GUID& lut);
    // Lets the user choose and edit the viewer LUT in the RGB LUT dialog, when
    // the project's image format is shown through one.
    void ViewerLUTID();

    // The safe boxes of the frame, in user units.
    CVWBox2d GetSafeActionBox() const;
    CVWBox2d GetSafeTitleBox() const;

    // Snapping, onion skinning, the comparison image's view (see viewer_options.h).
    CVWViewerOptions& Options() { return m_options; }
    // The context menu and its commands, the project's content changes (viewer_menu.cpp).
    BOOL CreateContextMenu();
    void UpdateContextMenu();
    void OnViewerCommand(UINT command);
    HRESULT ShowViewerProperties();
    HRESULT OnContentPropertyChanged(const wchar_t* name, ULONG flags, const VARIANT* value);
    BOOL IsAutoPanEnabled() const;
    BOOL IsAutoZoomEnabled() const;

protected:
    // The layers' events, delivered from a snapshot outside the layers lock.
    void SnapshotLayers(CKQTypedPtrArray<IViewerLayer*>& out);
    static void ReleaseSnapshot(CKQTypedPtrArray<IViewerLayer*>& layers);
    void BroadcastGeneric(tagVWEVENT* event);
    void SendViewport(IViewerLayer* only);
    void SendActivation(IViewerLayer* only);

private:
    HRESULT InsertAt(ULONG index, IViewerLayer* layer);
    template <class Call> HRESULT TopDown(Call call);
    void FillPen(tagVWPENEVENT* event, REFGUID kind, LONG button, LONG clicks, DWORD keyState, const POINT& p,
                 double pressure) const;
    void FillKey(tagVWKEYEVENT* event, REFGUID kind, UINT key, WCHAR ch, LONG repeat, DWORD flags) const;
    HRESULT RoutePen(tagVWPENEVENT* event);
    void FillViewport(tagVWVIEWPORT* out) const;

    CRITICAL_SECTION m_csUpdate;
    CRITICAL_SECTION m_csLayers;
    CKQTypedPtrArray<IViewerLayer*> m_layers;
    ULONG m_cTopLayers = 0;
    IViewerLayer* m_pCapture = nullptr;
    IVWViewerHost* m_pHost = nullptr;
    CUIRgn m_rgnUpdate;

    tagVWTRANSFO4 m_windowToWorld;
    tagVWTRANSFO4 m_worldToWindow;
    double m_worldX = 320;
    double m_worldY = 240;
    double m_userX = 320;
    double m_userY = 240;
    double m_pixelScaleX = 1.0;
    double m_pixelScaleY = 1.0;
    CVWPoint2d m_pan{0, 0};
    double m_zoomX = 1.0;
    double m_zoomY = 1.0;
    SIZE m_windowSize{0, 0};
    bool m_bNonSquarePixels = true;
    bool m_bActive = false;
    bool m_bInvalidationMode = false;
    CVWDisplay* m_pDisplay = nullptr;
    CKQVWObject* m_pRoot = nullptr;
    CKQVWObject* m_pLutLayer = nullptr;
    CKQVWOnionSkin* m_pOnionSkin = nullptr;
    CGrabBuffer* m_pGrabBuffer = nullptr;
    bool m_bCreated = false;
    std::wstring m_caption;
    BYTE m_bFlag = 0;
    bool m_bDisplayPixelInfo = false;
    bool m_bQuickZoom = false;
    CVWSize2d m_savedZoom{1, 1};
    double m_quickZoomX = 300;
    double m_quickZoomY = 300;
    WORD m_wZoomSteps = 1;

    void ZoomAboutCursor(const CVWSize2d& zoom);

    HRESULT SetColourChannel(WORD bit, SHORT value, DISPID dispid);
    HRESULT RefreshOverlay(REFGUID classId, bool shown);
    // Puts the output area, grid, frame, pixel readout and alignment system under the root.
    HRESULT AppendRootObjects(CKQVWObject* root);
    HRESULT RefreshGrid();
    HRESULT RefreshSafeArea();
    void ApplyViewerLUT();

    struct NotifyConnection {
        DWORD cookie;
        IPropertyNotifySink* sink;
    };
    std::vector<NotifyConnection> m_sinks;
    DWORD m_nextCookie = 1;
    WORD m_wChannels = VWCHANNEL_RED | VWCHANNEL_GREEN | VWCHANNEL_BLUE;
    SHORT m_sAlphaLevel = 0;
    bool m_bDisplayGrid = false;
    bool m_bDisplaySafeArea = false;
    bool m_bDisplayAligSystem = false;
    bool m_bLockGuidelines = false;
    bool m_bPanSelected = false;
    bool m_bZoomSelected = false;
    bool m_bMovedByUser = false;
    int m_dragMode = 0;
    // The pan-and-zoom pointer modes the user chose, asked at each pen down.
    std::unique_ptr<CViewerCmdMap> m_pCmdMap;
    CListVWBOX2D* m_pClipBoxes = nullptr;
    CVWPoint2d m_dragStart{0, 0};
    CVWSize2d m_dragStartZoom{1, 1};
    CKQVWFrame* m_pZoomFrame = nullptr;
    bool DisplaySupports(REFGUID feature);
    void ShowZoomFrame(bool show);
    BYTE m_bMenuEnabled = 1;
    COLORREF m_toolColor = 0x00FFFFFF;
    CVWSize2d m_gridStep{20, 20};
    GUID m_viewerLUT = GUID_NULL;
    bool m_bViewerLUTDisabled = false;
    CVWViewerOptions m_options;
};
