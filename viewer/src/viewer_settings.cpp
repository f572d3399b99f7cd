// The viewer's settings as automation sees them: each setter stores its
// value, brings the overlay or display that shows it up to date, and tells
// the property-notify sinks.
#include <glaver/alignment.h>
#include <glaver/pixel_info.h>
#include <glaver/shapes.h>
#include <glaver/surface.h>
#include <glaver/viewer.h>

#include <corbel/cpm_helper.h>

#include <algorithm>
#include <cmath>

namespace {

// Each id names the property a sink is told about through FireChanged. A setter must pass the id
// of its own property, since the id is the only thing OnChanged receives.
constexpr DISPID kDispDrawRed = 15502;
constexpr DISPID kDispDrawGreen = 15503;
constexpr DISPID kDispDrawBlue = 15504;
constexpr DISPID kDispDrawAlpha = 15505;
constexpr DISPID kDispSquarePixels = 15506;
constexpr DISPID kDispDisplayGrid = 15507;
constexpr DISPID kDispDisplayAligSystem = 15508;
constexpr DISPID kDispDisplaySafeArea = 15510;
constexpr DISPID kDispLockGuidelines = 15517;
constexpr DISPID kDispGridStepX = 15513;
constexpr DISPID kDispGridStepY = 15514;
constexpr DISPID kDispGridOffsetX = 15515;
constexpr DISPID kDispGridOffsetY = 15516;
constexpr DISPID kDispDisplayGridOutImage = 15518;
constexpr DISPID kDispToolColor = 15524;
constexpr DISPID kDispSafeAction = 15538;
constexpr DISPID kDispSafeTitle = 15539;
constexpr DISPID kDispSafeCrosshair = 15540;
constexpr DISPID kDispSafeOutside = 15541;
constexpr DISPID kDispSafeAspect = 15542;
constexpr DISPID kDispMouseZoomStep = 15545;
constexpr DISPID kDispQuickZoomLevel = 15546;
constexpr DISPID kDispDisableViewerLUT = 15605;

// SetDrawAlpha tests against the whole mask, so a single missing colour is enough to make it
// switch all three back on.
constexpr WORD kColours = VWCHANNEL_RED | VWCHANNEL_GREEN | VWCHANNEL_BLUE;

// The first object of a class under the root, with a reference; null without one.
template <class T> T* FindInTree(CKQViewer* viewer, REFGUID classId)
{
    CKQVWObject* root = viewer->GetRootObject();
    if (!root)
        return nullptr;
    CKQVWObject* found = VWFindDescendant(root, classId, -1);
    root->Release();
    // The cast is unchecked, so T has to be the class that classId stands for. The caller owns the
    // returned reference and must release it.
    return static_cast<T*>(found);
}

} // namespace

// The sink is held by a reference taken here and given back in UnadviseNotifySink. Cookies come
// from a counter that only moves forward, so removing a connection does not free its cookie for
// the next one. The same sink may be advised twice and then has two cookies and is told twice.
HRESULT CKQViewer::AdviseNotifySink(IPropertyNotifySink* sink, DWORD* cookie)
{
    if (!sink || !cookie)
        return E_POINTER;
    sink->AddRef();
    LockUpdate();
    *cookie = m_nextCookie++;
    m_sinks.push_back({*cookie, sink});
    UnlockUpdate();
    return S_OK;
}

// Every sink in the returned list carries a reference of its own, which the caller must release.
// Taking it under the lock keeps a concurrent UnadviseNotifySink from dropping the last reference
// between the copy and the AddRef.
std::vector<std::pair<DWORD, IPropertyNotifySink*>> CKQViewer::NotifySinks()
{
    LockUpdate();
    std::vector<std::pair<DWORD, IPropertyNotifySink*>> sinks;
    for (const NotifyConnection& c : m_sinks) {
        c.sink->AddRef();
        sinks.emplace_back(c.cookie, c.sink);
    }
    UnlockUpdate();
    return sinks;
}

// An unknown cookie, or one already removed, gives CONNECT_E_NOCONNECTION and changes nothing.
HRESULT CKQViewer::UnadviseNotifySink(DWORD cookie)
{
    IPropertyNotifySink* gone = nullptr;
    LockUpdate();
    const auto it = std::find_if(m_sinks.begin(), m_sinks.end(),
                                 [cookie](const NotifyConnection& c) { return c.cookie == cookie; });
    if (it != m_sinks.end()) {
        gone = it->sink;
        m_sinks.erase(it);
    }
    UnlockUpdate();
    if (!gone)
        return CONNECT_E_NOCONNECTION;
    // Released only after the lock is dropped, because the last Release can run the sink's own
    // destruction code.
    gone->Release();
    return S_OK;
}

// Tells the sinks that one property changed, after invalidating the view if refresh is set. A
// failing sink does not stop the round: the rest are still told, and the first failure met becomes
// the answer.
HRESULT CKQViewer::FireChanged(DISPID dispid, BOOL refresh)
{
    if (refresh)
        InvalidateView(nullptr, VW_UPDATE_ADD);
    // A snapshot, so a sink may disconnect itself while it is told.
    LockUpdate();
    std::vector<NotifyConnection> sinks = m_sinks;
    // These references keep each sink alive through the round even if a callback disconnects it. A
    // sink that is disconnected by another one midway is still told this time, as the snapshot is
    // not re-read.
    for (const NotifyConnection& c : sinks)
        c.sink->AddRef();
    UnlockUpdate();
    HRESULT answer = S_OK;
    // Runs backwards, so the sink connected last hears first, and its failure takes precedence in
    // the answer.
    for (auto it = sinks.rbegin(); it != sinks.rend(); ++it) {
        const HRESULT hr = it->sink->OnChanged(dispid);
        if (FAILED(hr) && SUCCEEDED(answer))
            answer = hr;
    }
    for (const NotifyConnection& c : sinks)
        c.sink->Release();
    return answer;
}

// The phase travels in the event's flags: 1 when a pan or zoom drag begins, 2 when it ends, 3
// after SetOrigin.
void CKQViewer::FireViewportChanged(int phase)
{
    tagVWFLAGSEVENT changed;
    VWInitEvent(&changed, sizeof(changed), VWEVENT_VIEWPORTCHANGED);
    changed.flags = static_cast<DWORD>(phase);
    BroadcastGeneric(&changed);
}

void CKQViewer::FireLUTChanged(const GUID& lut)
{
    tagVWLUTEVENT event;
    VWInitEvent(&event, sizeof(event), VWEVENT_VIEWERLUT);
    event.lut = lut;
    BroadcastGeneric(&event);
}

// Pans so that p lies in the middle of the view. The visible extent is window pixels times pixel
// scale over zoom: 800 pixels at scale 1 and zoom 2 show 400 units, so centring on x = 500 puts
// the origin at 300. It uses the current zoom and scale, so those must be changed before the call,
// not after.
HRESULT CKQViewer::CenterOn(const tagVWPOINT2D& p, BOOL redraw)
{
    LockUpdate();
    const double visibleX = m_windowSize.cx * m_pixelScaleX / m_zoomX;
    const double visibleY = m_windowSize.cy * m_pixelScaleY / m_zoomY;
    const tagVWPOINT2D origin{p.x - visibleX / 2, p.y - visibleY / 2};
    UnlockUpdate();
    // SetPan is used rather than PanTo, so the origin is not snapped and no pan ids are fired from
    // here.
    SetPan(origin);
    if (redraw)
        InvalidateView(nullptr, VW_UPDATE_ADD | VW_UPDATE_NOW);
    return S_OK;
}

// ---- Channels -------------------------------------------------------------------------------

HRESULT CKQViewer::SetColourChannel(WORD bit, SHORT value, DISPID dispid)
{
    if (value != 0) {
        m_wChannels |= bit;
    } else {
        m_wChannels &= ~bit;
        // Switching a colour off also resets the alpha level. The level has to be 0: any other
        // value would make SetDrawAlpha turn all the colours on again and undo the line above.
        SetDrawAlpha(0);
    }
    return FireChanged(dispid, TRUE);
}

// A level of -1 selects the matte channel, and any other level clears it. A nonzero level needs
// all three colours, so missing ones are switched on and announced before the alpha itself. Sinks
// hear about all three colours even if only one had been off.
HRESULT CKQViewer::SetDrawAlpha(SHORT level)
{
    m_sAlphaLevel = level;
    if (level == -1)
        m_wChannels |= VWCHANNEL_MATTE;
    else
        m_wChannels &= ~VWCHANNEL_MATTE;
    if (level != 0 && (m_wChannels & kColours) != kColours) {
        m_wChannels |= kColours;
        FireChanged(kDispDrawRed, TRUE);
        FireChanged(kDispDrawGreen, TRUE);
        FireChanged(kDispDrawBlue, TRUE);
    }
    return FireChanged(kDispDrawAlpha, TRUE);
}

// Picks at most one field bit. Display 0 with nonzero dominance, or display 1 with dominance 0,
// gives FIELD1; display 0 with dominance 0, or display 1 with nonzero dominance, gives FIELD2. A 2
// in either argument, or any other display value, leaves both bits clear. It neither redraws nor
// notifies, so that is left to the caller.
void CKQViewer::SetFieldDisplay(LONG display, LONG dominance)
{
    m_wChannels &= ~(VWCHANNEL_FIELD1 | VWCHANNEL_FIELD2);
    if (display == 2 || dominance == 2)
        return;
    if ((display == 0 && dominance != 0) || (display == 1 && dominance == 0))
        m_wChannels |= VWCHANNEL_FIELD1;
    else if ((display == 0 && dominance == 0) || (display == 1 && dominance != 0))
        m_wChannels |= VWCHANNEL_FIELD2;
}

// Setting the value it already has returns early, with no redraw and no notification.
HRESULT CKQViewer::SetSquarePixelsProperty(BOOL square)
{
    if ((square != FALSE) == GetSquarePixels())
        return S_OK;
    // The centre of what is seen stays at the centre of the view.
    LockUpdate();
    // Taken before the switch, because the pixel scales it is computed from belong to the old
    // setting. CenterOn later works out a new origin from the scales then in force.
    const tagVWPOINT2D centre{m_pan.x() + m_windowSize.cx * m_pixelScaleX / m_zoomX / 2,
                              m_pan.y() + m_windowSize.cy * m_pixelScaleY / m_zoomY / 2};
    UnlockUpdate();
    SetSquarePixels(square != FALSE);
    UpdateViewTransform(FALSE);
    CenterOn(centre, FALSE);
    InvalidateView(nullptr, VW_UPDATE_ADD);
    return FireChanged(kDispSquarePixels, TRUE);
}

// ---- Overlays -------------------------------------------------------------------------------

HRESULT CKQViewer::RefreshOverlay(REFGUID classId, bool shown)
{
    CKQVWObject* object = FindInTree<CKQVWObject>(this, classId);
    if (!object)
        return E_UNEXPECTED;
    VWShowObject(object, shown ? TRUE : FALSE, VW_UPDATE_ADD);
    object->Release();
    return S_OK;
}

HRESULT CKQViewer::RefreshGrid()
{
    return RefreshOverlay(CLSID_CVWGrid, m_bDisplayGrid);
}

HRESULT CKQViewer::RefreshSafeArea()
{
    return RefreshOverlay(CLSID_CVWOutputArea, m_bDisplaySafeArea);
}

// The flag is stored and the sinks are told even when there is no grid; only the returned result
// shows that nothing could be refreshed.
HRESULT CKQViewer::SetDisplayGrid(LONG value)
{
    m_bDisplayGrid = value != 0;
    const HRESULT hr = RefreshGrid();
    FireChanged(kDispDisplayGrid, TRUE);
    return hr;
}

HRESULT CKQViewer::SetDisplaySafeArea(LONG value)
{
    m_bDisplaySafeArea = value != 0;
    const HRESULT hr = RefreshSafeArea();
    FireChanged(kDispDisplaySafeArea, TRUE);
    return hr;
}

namespace {

// Reads one value of the grid (or output area), `fallback` without one.
template <class T, class R, class Read> R ReadOverlay(CKQViewer* viewer, REFGUID classId, Read read, R fallback)
{
    T* object = FindInTree<T>(viewer, classId);
    if (!object)
        return fallback;
    // The value is copied out before the reference goes, so read must not return anything that
    // points into the object.
    const R value = read(object);
    object->Release();
    return value;
}

} // namespace

// The grid object itself is asked, not m_gridStep, so 0 means that the tree holds no grid.
double CKQViewer::GetGridStepX()
{
    return ReadOverlay<CVWGrid>(
        this, CLSID_CVWGrid, [](CVWGrid* g) { return g->GetStep().cx(); }, 0.0);
}

double CKQViewer::GetGridStepY()
{
    return ReadOverlay<CVWGrid>(
        this, CLSID_CVWGrid, [](CVWGrid* g) { return g->GetStep().cy(); }, 0.0);
}

double CKQViewer::GetGridOffsetX()
{
    return ReadOverlay<CVWGrid>(
        this, CLSID_CVWGrid, [](CVWGrid* g) { return g->GetOffset().cx(); }, 0.0);
}

double CKQViewer::GetGridOffsetY()
{
    return ReadOverlay<CVWGrid>(
        this, CLSID_CVWGrid, [](CVWGrid* g) { return g->GetOffset().cy(); }, 0.0);
}

BOOL CKQViewer::GetDisplayGridOutImage()
{
    return ReadOverlay<CVWGrid>(
        this, CLSID_CVWGrid, [](CVWGrid* g) { return g->GetDispOut() ? TRUE : FALSE; }, FALSE);
}

BOOL CKQViewer::GetDisplaySafeAction()
{
    return ReadOverlay<CVWOutputArea>(
        this, CLSID_CVWOutputArea, [](CVWOutputArea* a) { return a->GetDisplaySafeAction(); }, FALSE);
}

BOOL CKQViewer::GetDisplaySafeTitle()
{
    return ReadOverlay<CVWOutputArea>(
        this, CLSID_CVWOutputArea, [](CVWOutputArea* a) { return a->GetDisplaySafeTitle(); }, FALSE);
}

BOOL CKQViewer::GetDisplaySafeCrosshair()
{
    return ReadOverlay<CVWOutputArea>(
        this, CLSID_CVWOutputArea, [](CVWOutputArea* a) { return a->GetDisplaySafeCrosshair(); }, FALSE);
}

BOOL CKQViewer::GetSafeAreaOutside()
{
    return ReadOverlay<CVWOutputArea>(
        this, CLSID_CVWOutputArea, [](CVWOutputArea* a) { return a->GetSafeAreaOutside(); }, FALSE);
}

double CKQViewer::GetSafeAreaAspectRatio()
{
    return ReadOverlay<CVWOutputArea>(
        this, CLSID_CVWOutputArea, [](CVWOutputArea* a) { return a->GetSafeAreaAspectRatio(); }, 0.0);
}

namespace {

// Changes the grid (or output area) and refreshes it; E_UNEXPECTED without one.
template <class T, class Change> HRESULT ChangeOverlay(CKQViewer* viewer, REFGUID classId, Change change)
{
    T* object = FindInTree<T>(viewer, classId);
    if (!object)
        return E_UNEXPECTED;
    // The change runs while the reference is held. Nothing is redrawn here: callers follow up with
    // RefreshGrid or RefreshSafeArea when this succeeds.
    change(object);
    object->Release();
    return S_OK;
}

} // namespace

// Replaces one axis and passes the other back as the grid reports it. Sinks are told even when
// there was no grid to change.
HRESULT CKQViewer::SetGridStepX(double x)
{
    HRESULT hr = ChangeOverlay<CVWGrid>(this, CLSID_CVWGrid, [&](CVWGrid* g) {
        g->SetStep({x, g->GetStep().cy()});
        // Read back from the grid rather than built from x, so the member matches what the grid
        // actually holds. Without a grid this lambda does not run and the member keeps its old
        // value.
        m_gridStep = g->GetStep();
    });
    if (SUCCEEDED(hr))
        hr = RefreshGrid();
    FireChanged(kDispGridStepX, TRUE);
    return hr;
}

HRESULT CKQViewer::SetGridStepY(double y)
{
    HRESULT hr = ChangeOverlay<CVWGrid>(this, CLSID_CVWGrid, [&](CVWGrid* g) {
        g->SetStep({g->GetStep().cx(), y});
        m_gridStep = g->GetStep();
    });
    if (SUCCEEDED(hr))
        hr = RefreshGrid();
    FireChanged(kDispGridStepY, TRUE);
    return hr;
}

// A negative offset is ignored: the call still answers S_OK, but nothing changes and no sink is
// told.
HRESULT CKQViewer::SetGridOffsetX(double x)
{
    if (x < 0)
        return S_OK;
    HRESULT hr = ChangeOverlay<CVWGrid>(this, CLSID_CVWGrid, [&](CVWGrid* g) {
        g->SetOffset({x, g->GetOffset().cy()});
    });
    if (SUCCEEDED(hr))
        hr = RefreshGrid();
    FireChanged(kDispGridOffsetX, TRUE);
    return hr;
}

HRESULT CKQViewer::SetGridOffsetY(double y)
{
    if (y < 0)
        return S_OK;
    HRESULT hr = ChangeOverlay<CVWGrid>(this, CLSID_CVWGrid, [&](CVWGrid* g) {
        g->SetOffset({g->GetOffset().cx(), y});
    });
    if (SUCCEEDED(hr))
        hr = RefreshGrid();
    FireChanged(kDispGridOffsetY, TRUE);
    return hr;
}

HRESULT CKQViewer::SetDisplayGridOutImage(BOOL out)
{
    HRESULT hr = ChangeOverlay<CVWGrid>(this, CLSID_CVWGrid, [&](CVWGrid* g) { g->SetDispOut(out ? 1 : 0); });
    if (SUCCEEDED(hr))
        hr = RefreshGrid();
    FireChanged(kDispDisplayGridOutImage, TRUE);
    return hr;
}

namespace {

// Fixes the class and its id together, so the safe area setters below cannot pair one with the
// wrong other.
template <class Change> HRESULT ChangeSafeArea(CKQViewer* viewer, Change change)
{
    return ChangeOverlay<CVWOutputArea>(viewer, CLSID_CVWOutputArea, change);
}

} // namespace

// Only the overlay holds this setting, so without an output area the value is not kept. The
// overlay's visibility still follows m_bDisplaySafeArea, so turning this on does not by itself
// show a hidden output area.
HRESULT CKQViewer::SetDisplaySafeAction(BOOL on)
{
    HRESULT hr = ChangeSafeArea(this, [&](CVWOutputArea* a) { a->SetDisplaySafeAction(on ? TRUE : FALSE); });
    if (SUCCEEDED(hr))
        hr = RefreshSafeArea();
    FireChanged(kDispSafeAction, TRUE);
    return hr;
}

HRESULT CKQViewer::SetDisplaySafeTitle(BOOL on)
{
    HRESULT hr = ChangeSafeArea(this, [&](CVWOutputArea* a) { a->SetDisplaySafeTitle(on ? TRUE : FALSE); });
    if (SUCCEEDED(hr))
        hr = RefreshSafeArea();
    FireChanged(kDispSafeTitle, TRUE);
    return hr;
}

HRESULT CKQViewer::SetDisplaySafeCrosshair(BOOL on)
{
    HRESULT hr = ChangeSafeArea(this, [&](CVWOutputArea* a) { a->SetDisplaySafeCrosshair(on ? TRUE : FALSE); });
    if (SUCCEEDED(hr))
        hr = RefreshSafeArea();
    FireChanged(kDispSafeCrosshair, TRUE);
    return hr;
}

HRESULT CKQViewer::SetSafeAreaOutside(BOOL on)
{
    HRESULT hr = ChangeSafeArea(this, [&](CVWOutputArea* a) { a->SetSafeAreaOutside(on ? TRUE : FALSE); });
    if (SUCCEEDED(hr))
        hr = RefreshSafeArea();
    FireChanged(kDispSafeOutside, TRUE);
    return hr;
}

HRESULT CKQViewer::SetSafeAreaAspectRatio(double ratio)
{
    HRESULT hr = ChangeSafeArea(this, [&](CVWOutputArea* a) { a->SetSafeAreaAspectRatio(ratio); });
    if (SUCCEEDED(hr))
        hr = RefreshSafeArea();
    FireChanged(kDispSafeAspect, TRUE);
    return hr;
}

// The alignment system is created the first time it is to be shown; hiding one that does not exist
// succeeds without creating it. Showing fails with E_UNEXPECTED if there is no root to hold it,
// and with E_FAIL if the root refuses the child.
HRESULT CKQViewer::SetDisplayAligSystem(BOOL display)
{
    m_bDisplayAligSystem = display != FALSE;
    HRESULT hr = S_OK;
    CAlignmentSystem* system = FindInTree<CAlignmentSystem>(this, CLSID_CAlignmentSystem);
    if (!system && m_bDisplayAligSystem) {
        if (CKQVWObject* root = GetRootObject()) {
            system = new CAlignmentSystem(this);
            // Colour and lock state may have been set while no system existed, so the stored
            // values are applied before it joins the tree.
            system->SetColor(m_toolColor);
            system->Lock(m_bLockGuidelines ? TRUE : FALSE);
            if (!root->AppendChild(system))
                hr = E_FAIL;
            root->Release();
        }
    }
    if (system) {
        system->Show(display ? TRUE : FALSE);
        // Drops the reference held here, whether it came from FindInTree or from creating the
        // object above.
        system->Release();
    } else if (m_bDisplayAligSystem) {
        hr = E_UNEXPECTED;
    }
    FireChanged(kDispDisplayAligSystem, TRUE);
    return hr;
}

// With no alignment system the flag is only stored, and SetDisplayAligSystem applies it on
// creation. That is not an error, unlike a missing grid in the grid setters.
HRESULT CKQViewer::SetLockGuidelines(BOOL locked)
{
    m_bLockGuidelines = locked != FALSE;
    if (CAlignmentSystem* system = FindInTree<CAlignmentSystem>(this, CLSID_CAlignmentSystem)) {
        system->Lock(locked ? TRUE : FALSE);
        system->Release();
    }
    return FireChanged(kDispLockGuidelines, TRUE);
}

// Hands the colour to whichever of the debug info, alignment system and grid exist; missing ones
// are skipped. Only the stored colour reaches an alignment system created later.
HRESULT CKQViewer::SetToolPreferredColor(COLORREF colour)
{
    m_toolColor = colour;
    if (CVWDebugInfo* info = FindInTree<CVWDebugInfo>(this, CLSID_CVWDebugInfo)) {
        info->SetTextColor(colour);
        // A hidden object takes the new colour but is not redrawn.
        if (!info->GetAttributes(VWATTR_HIDDEN))
            VWRedrawObject(info, VW_UPDATE_ADD);
        info->Release();
    }
    if (CAlignmentSystem* system = FindInTree<CAlignmentSystem>(this, CLSID_CAlignmentSystem)) {
        system->SetColor(colour);
        system->Release();
    }
    if (CVWGrid* grid = FindInTree<CVWGrid>(this, CLSID_CVWGrid)) {
        RefreshGrid();
        grid->SetGridColor(colour);
        if (!grid->GetAttributes(VWATTR_HIDDEN))
            VWRedrawObject(grid, VW_UPDATE_ADD);
        grid->Release();
    }
    return FireChanged(kDispToolColor, TRUE);
}

// ---- Origin ---------------------------------------------------------------------------------

HRESULT CKQViewer::SetOrigin(LONG flags, double x, double y)
{
    const bool pixels = (flags & 2) != 0;
    const bool relative = (flags & 1) != 0;
    CVWPoint2d target;
    if (pixels) {
        tagVWPOINT2D view;
        if (relative) {
            tagVWPOINT2D origin = m_pan.Record();
            vwTransformPoint2d(&origin, &m_worldToWindow, &view);
            view.x += x;
            // Callers count y upwards while view rows run downwards, so y is subtracted. The
            // absolute case flips it against the window height instead: in a window 600 high, y =
            // 100 becomes row 500.
            view.y -= y;
        } else {
            view = {x, m_windowSize.cy - y};
        }
        tagVWPOINT2D user;
        vwTransformPoint2d(&view, &m_windowToWorld, &user);
        target = user;
    } else if (relative) {
        target = CVWPoint2d(m_pan.x() + x, m_pan.y() + y);
    } else {
        target = CVWPoint2d(x, y);
    }
    PanTo(target.Record(), (flags & 4) ? TRUE : FALSE);
    // Sent even if PanTo found the origin unchanged and fired nothing itself.
    FireViewportChanged(3);
    return S_OK;
}

// ---- Zoom settings --------------------------------------------------------------------------

SHORT CKQViewer::GetMouseZoomStepProperty() const
{
    short step = 2;
    // Anything but S_OK counts as no stored value, including other success codes, and gives the
    // default of 2.
    if (CKQCPMHelper().GetAmbientValue(L"Viewer Mouse Zoom Step Value", step) != S_OK)
        return 2;
    return step;
}

HRESULT CKQViewer::SetMouseZoomStepProperty(SHORT step)
{
    CKQCPMHelper().SetValue(L"Viewer Mouse Zoom Step Value", static_cast<short>(step));
    // Negative steps become 0 before the cast, since -1 would otherwise turn into 65535 as a WORD.
    SetMouseZoomStep(static_cast<WORD>(std::max<SHORT>(step, 0)));
    return FireChanged(kDispMouseZoomStep, TRUE);
}

double CKQViewer::GetQuickZoomLevelProperty() const
{
    double level = 300;
    if (CKQCPMHelper().GetAmbientValue(L"Viewer Mouse Quick Zoom Level", level) != S_OK)
        return 300;
    return level;
}

HRESULT CKQViewer::SetQuickZoomLevelProperty(double level)
{
    // Clamped before it is stored, so the helper and the viewer receive the same level, at least
    // 1.
    level = std::max(level, 1.0);
    CKQCPMHelper().SetValue(L"Viewer Mouse Quick Zoom Level", level);
    SetQuickZoomLevel(level, level);
    return FireChanged(kDispQuickZoomLevel, TRUE);
}

// ---- Viewer LUT -----------------------------------------------------------------------------

void CKQViewer::ApplyViewerLUT()
{
    // Disabling puts GUID_NULL in force but leaves m_viewerLUT alone, which is how enabling again
    // can bring the chosen LUT back. Listeners get the LUT in force, not the stored one.
    const GUID lut = m_bViewerLUTDisabled ? GUID_NULL : m_viewerLUT;
    if (CVWDisplay* display = GetDisplayState()) {
        display->SetImageFormat(lut);
        display->Release();
    }
    FireLUTChanged(lut);
    InvalidateView(nullptr, VW_UPDATE_ADD);
}

HRESULT CKQViewer::SetDisableViewerLUT(BOOL disable)
{
    if ((disable != FALSE) == m_bViewerLUTDisabled)
        return S_OK;
    m_bViewerLUTDisabled = disable != FALSE;
    ApplyViewerLUT();
    return FireChanged(kDispDisableViewerLUT, TRUE);
}

void CKQViewer::SetViewerLUT(const GUID& lut)
{
    if (lut == m_viewerLUT)
        return;
    m_viewerLUT = lut;
    // While LUTs are disabled the choice is only remembered; SetDisableViewerLUT applies it when
    // they are enabled again.
    if (!m_bViewerLUTDisabled)
        ApplyViewerLUT();
}

// ---- Safe boxes -----------------------------------------------------------------------------

CVWBox2d CKQViewer::GetSafeActionBox() const
{
    const double w = m_userX, h = m_userY;
    return CVWBox2d(0.05 * w, 0.05 * h, w - 0.1 * w, h - 0.1 * h);
}

// Same scheme with 10% margins: a width of 1000 gives 100 and 800.
CVWBox2d CKQViewer::GetSafeTitleBox() const
{
    const double w = m_userX, h = m_userY;
    return CVWBox2d(0.1 * w, 0.1 * h, w - 0.2 * w, h - 0.2 * h);
}

// ---- Pan and zoom drags ---------------------------------------------------------------------

namespace {

// A zoom box smaller than this (user units, either side) is a click, not a box.
constexpr double kMinZoomBox = 1.0;
// Pointer movement (view pixels) that decides what an undecided drag becomes.
constexpr double kDragDecision = 20.0;

} // namespace

// Without a display the answer is false, so drags that depend on a feature do nothing.
bool CKQViewer::DisplaySupports(REFGUID feature)
{
    CVWDisplay* display = GetDisplayState();
    if (!display)
        return false;
    const bool yes = display->SupportsFeature(feature) != FALSE;
    display->Release();
    return yes;
}

// Moves the origin, snapped to the display's dots per unit, and fires both pan ids if it really
// moved. Passing FALSE for redraw skips just the immediate update: outside m_bInvalidationMode the
// FireChanged calls still invalidate the view.
HRESULT CKQViewer::PanTo(const tagVWPOINT2D& origin, BOOL redraw)
{
    tagVWPOINT2D snapped = origin;
    if (CVWDisplay* display = GetDisplayState()) {
        tagVWSIZE2D dpu{0, 0};
        vwSurfaceGetDPU(display, &dpu);
        display->Release();
        const double dx = dpu.cx, dy = dpu.cy;
        if (dx != 0)
            snapped.x = std::floor(snapped.x * dx + 0.5) / dx;
        if (dy != 0)
            snapped.y = std::floor(snapped.y * dy + 0.5) / dy;
    }
    // Compared after snapping, so drags shorter than a dot end here without redraws or
    // notifications. The tolerance absorbs floating point noise.
    if (std::fabs(snapped.x - m_pan.x()) <= 1e-7 && std::fabs(snapped.y - m_pan.y()) <= 1e-7)
        return S_OK;
    SetPan(snapped);
    if (redraw)
        InvalidateView(nullptr, VW_UPDATE_ADD | VW_UPDATE_NOW);
    FireChanged(15520, m_bInvalidationMode ? FALSE : TRUE);
    FireChanged(15521, m_bInvalidationMode ? FALSE : TRUE);
    return S_OK;
}

// Returns the frame only while it is visible, with a reference that the caller must release.
CKQVWFrame* CKQViewer::GetZoomFrame()
{
    if (!m_pZoomFrame || m_pZoomFrame->GetAttributes(VWATTR_HIDDEN))
        return nullptr;
    m_pZoomFrame->AddRef();
    return m_pZoomFrame;
}

// The frame is created on the first request to show it and then kept for later drags. Hiding a
// frame that was never made does nothing, and without a root none is made, so m_pZoomFrame can
// still be null after a request to show it.
void CKQViewer::ShowZoomFrame(bool show)
{
    if (!m_pZoomFrame && show) {
        CKQVWObject* root = GetRootObject();
        if (!root)
            return;
        m_pZoomFrame = new CKQVWFrame();
        // Hidden before it joins the tree, so that it first appears through the VWShowObject call
        // below.
        m_pZoomFrame->SetAttributes(VWATTR_HIDDEN, 1);
        root->AppendChild(m_pZoomFrame);
        root->Release();
    }
    if (m_pZoomFrame)
        VWShowObject(m_pZoomFrame, show ? TRUE : FALSE, VW_UPDATE_ADD);
}

// Starts a drag that MovePanZoomDrag and EndPanZoomDrag carry on through m_dragMode. Mode 1 is
// undecided: movement turns it into a pan or a zoom box, and a release before that counts as a
// click.
HRESULT CKQViewer::BeginPanZoomDrag(int mode, const tagVWPOINT2D& point)
{
    FireViewportChanged(1);
    m_dragStart = point;
    m_dragStartZoom = GetZoom();
    m_dragMode = mode;
    if (mode == 64) {
        tagVWPOINT2D view;
        vwTransformPoint2d(&point, &m_worldToWindow, &view);
        // In mode 64 m_dragStart holds view pixels, in every other mode user units. The zoom
        // changes during such a drag, and a start kept in pixels is not affected by that.
        m_dragStart = view;
    }
    if (m_pHost)
        m_pHost->SetMouseCapture(true);
    return S_OK;
}

HRESULT CKQViewer::MovePanZoomDrag(const tagVWPOINT2D& point)
{
    if (m_dragMode == 1) {
        tagVWPOINT2D a, b;
        const tagVWPOINT2D start = m_dragStart.Record();
        vwTransformPoint2d(&start, &m_worldToWindow, &a);
        vwTransformPoint2d(&point, &m_worldToWindow, &b);
        // Measured in view pixels, so the distance needed is the same at every zoom. If the
        // display lacks the feature the mode stays 1 and the test runs again on the next move.
        // With neither tool selected the drag becomes 128, which no branch here or in
        // EndPanZoomDrag acts on.
        if (std::fabs(a.x - b.x) >= kDragDecision || std::fabs(a.y - b.y) >= kDragDecision) {
            if (m_bPanSelected) {
                if (DisplaySupports(VWFEATURE_MOUSEPAN))
                    m_dragMode = 8;
            } else if (m_bZoomSelected) {
                if (DisplaySupports(VWFEATURE_MOUSEZOOM))
                    m_dragMode = 32;
            } else {
                m_dragMode = 128;
            }
        }
    }
    // Deselecting the zoom tool in mid-drag abandons the box for good, and the next line hides the
    // frame.
    if (m_dragMode == 32 && !m_bZoomSelected)
        m_dragMode = 128;
    ShowZoomFrame(m_dragMode == 32);
    if (m_dragMode == 8) {
        // Keeps the grabbed user point under the pointer. With the pan at 100 and the start at
        // 150, a pointer at 160 moves the pan to 90, where the same pointer position reads 150
        // again. That is why m_dragStart is not updated as the drag goes on.
        return PanTo({m_pan.x() + m_dragStart.x() - point.x, m_pan.y() + m_dragStart.y() - point.y}, TRUE);
    }
    if (m_dragMode == 32 && m_pZoomFrame) {
        const double w = std::fabs(point.x - m_dragStart.x());
        const double h = std::fabs(point.y - m_dragStart.y());
        const double visibleX = m_windowSize.cx * m_pixelScaleX / m_zoomX;
        const double visibleY = m_windowSize.cy * m_pixelScaleY / m_zoomY;
        const double m = visibleY > 0 ? visibleX / visibleY : 1.0;
        // The box is centred on the start, with the pointer distance as its half size, and the
        // side that falls short is stretched to the view's proportions. With 400 by 300 visible, m
        // is 1.33; a pointer 200 across and 75 down gives half sizes 200 and 150. The tests on h
        // keep w / h from dividing by zero.
        double halfW = w, halfH = h;
        if (h > 0 && w / h < m)
            halfW = m * h;
        else if (h == 0 || w / h > m)
            halfH = w / m;
        m_pZoomFrame->SetFrameBox({{m_dragStart.x() - halfW, m_dragStart.y() - halfH}, {2 * halfW, 2 * halfH}},
                                  VW_UPDATE_ADD);
        return S_OK;
    }
    if (m_dragMode == 64 && DisplaySupports(VWFEATURE_MOUSEZOOM)) {
        tagVWPOINT2D p;
        vwTransformPoint2d(&point, &m_worldToWindow, &p);
        double a = m_dragStart.y() - p.y;
        // The axis with the larger movement decides, and a tie goes to the horizontal one. Moving
        // right or towards smaller view y zooms in.
        if (std::fabs(m_dragStart.y() - p.y) <= std::fabs(p.x - m_dragStart.x()))
            a = p.x - m_dragStart.x();
        const double zx = m_dragStartZoom.cx(), zy = m_dragStartZoom.cy();
        // Computed from the zoom at the start of the drag, so returning to the start point
        // restores it. The square root tempers the step at high zoom: for a = 100, zoom 4 becomes
        // 5 (a factor of 1.25), while 0.25 becomes 0.5 (a factor of 2).
        return SetZoom({(a * 0.005 / std::sqrt(zx) + 1) * zx, (a * 0.005 / std::sqrt(zy) + 1) * zy}, TRUE);
    }
    return S_OK;
}

HRESULT CKQViewer::EndPanZoomDrag(BOOL releaseCapture, BOOL zoomOut)
{
    // Visibility and box are read before ShowZoomFrame hides the frame, as case 32 needs to know
    // what was on screen at release.
    const bool boxShown = m_pZoomFrame && !m_pZoomFrame->GetAttributes(VWATTR_HIDDEN);
    const CVWBox2d box = m_pZoomFrame ? m_pZoomFrame->GetBox() : CVWBox2d();
    ShowZoomFrame(false);
    const bool pan = DisplaySupports(VWFEATURE_MOUSEPAN);
    switch (m_dragMode) {
    // The pointer never moved far enough to decide, so this is a click: it resets the pan or the
    // zoom, and the pan tool wins if both are selected.
    case 1:
        if (m_bPanSelected) {
            ResetPan();
            InvalidateView(nullptr, VW_UPDATE_ADD);
        } else if (m_bZoomSelected) {
            ResetZoom(TRUE);
        }
        break;
    case 8:
        if (pan) {
            InvalidateView(nullptr, VW_UPDATE_ADD);
            m_bMovedByUser = true;
        }
        break;
    // MovePanZoomDrag never switches to this mode, so it comes from the caller of
    // BeginPanZoomDrag. The point pressed becomes the centre of the view.
    case 4:
        if (pan) {
            CenterOn(m_dragStart.Record(), TRUE);
            m_bMovedByUser = true;
        }
        break;
    case 32: {
        const double bw = box.Record().size.cx, bh = box.Record().size.cy;
        // A box too small to zoom into is left alone rather than divided by.
        if (boxShown && m_bZoomSelected && DisplaySupports(VWFEATURE_MOUSEZOOM) && bw >= kMinZoomBox &&
            bh >= kMinZoomBox) {
            const double w = m_windowSize.cx * m_pixelScaleX / m_zoomX;
            const double h = m_windowSize.cy * m_pixelScaleY / m_zoomY;
            const double zx = m_zoomX, zy = m_zoomY;
            // Zooming in makes the box fill the view; zooming out shrinks the present view to the
            // size of the box. At zoom 2 with 400 units visible, a box 100 wide gives 8 going in
            // and 0.5 going out. The larger of the two axis results is used for both.
            const double nx = zoomOut ? zx * bw / w : zx * w / bw;
            const double ny = zoomOut ? zy * bh / h : zy * h / bh;
            const double z = std::max(nx, ny);
            SetZoom({z, z}, TRUE);
            // Must follow SetZoom, because CenterOn derives the visible extent from the zoom in
            // force.
            CenterOn(m_dragStart.Record(), TRUE);
            m_bMovedByUser = true;
        }
        break;
    }
    default: break;
    }
    // Cleared for every mode, so the drag is already over when the capture is released and the end
    // of the viewport change is announced.
    m_dragMode = 0;
    if (releaseCapture && m_pHost)
        m_pHost->SetMouseCapture(false);
    FireViewportChanged(2);
    return S_OK;
}
