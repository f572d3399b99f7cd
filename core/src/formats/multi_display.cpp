/*
 * Keeps one process-wide list of monitor work areas and answers placement questions from it. The
 * list fills on the first query, from a caller-supplied source or from Qt's screens, and an empty
 * list means it must be scanned again. One display flagged as primary anchors the rest: joined
 * rectangles and minimum sizes are measured against it. The free functions at the end go through a
 * single manager object and a single holder for the dwmapi library.
 */
#include "corbel/multi_display.h"

#include <corbel/hal.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

namespace {

RECT EmptyRect()
{
    return RECT{0, 0, 0, 0};
}
LONG Width(const RECT& r)
{
    return r.right - r.left;
}
LONG Height(const RECT& r)
{
    return r.bottom - r.top;
}

// A false return, when no application object exists or no screen is listed, makes _Calculate fall
// back to DesktopRect.
bool QtScreens(std::vector<CDisplayInfo>& displays)
{
    if (!qGuiApp)
        return false;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        // Right and bottom are exclusive, so they are built from left plus width: QRect::right()
        // would give 1919 for a screen 1920 wide at 0, and _IsTouched would then miss the
        // neighbour starting at 1920.
        displays.push_back(
            {screen == primary, RECT{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()}});
    }
    return !displays.empty();
}

// The whole virtual desktop, standing in when no monitor can be listed.
RECT DesktopRect()
{
    if (!qGuiApp || !QGuiApplication::primaryScreen())
        return EmptyRect();
    const QRect all = QGuiApplication::primaryScreen()->virtualGeometry();
    return RECT{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()};
}

// The sizing frame of a window, which widens a rectangle meant for framed windows.
int FrameWidth()
{
    // Widget styles need a QApplication; under a plain QGuiApplication the frame counts as 0.
    return qApp && qobject_cast<QApplication*>(qApp) ? QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth)
                                                     : 0;
}

CMultiDisplayManager& Manager()
{
    static CMultiDisplayManager manager;
    return manager;
}

} // namespace

std::vector<CDisplayInfo> CMultiDisplayManager::m_displays;
CDisplayInfo CMultiDisplayManager::m_main_display{false, RECT{0, 0, 0, 0}};
int CMultiDisplayManager::m_min_possible_width = 0;
int CMultiDisplayManager::m_min_possible_height = 0;
bool CMultiDisplayManager::m_is_percentage = false;
CMultiDisplayManager::DisplaySource CMultiDisplayManager::m_source = nullptr;

// Clearing the list makes the next query scan through the new source; a null source selects
// QtScreens.
void CMultiDisplayManager::SetDisplaySource(DisplaySource source)
{
    m_source = source;
    m_displays.clear();
}

void CMultiDisplayManager::SetMinPossibleSize(int width, int height, bool percentage)
{
    m_min_possible_width = width;
    m_min_possible_height = height;
    m_is_percentage = percentage;
}

void CMultiDisplayManager::Reset()
{
    m_displays.clear();
    m_main_display.work_area = EmptyRect();
    SetMinPossibleSize(0, 0, false);
}

void CMultiDisplayManager::_Calculate()
{
    Reset();
    std::vector<CDisplayInfo> found;
    // When the source reports failure, whatever it put in found is dropped and one primary display
    // covering the desktop takes its place.
    if (!(m_source ? m_source : QtScreens)(found)) {
        _AddDisplay({true, DesktopRect()});
        return;
    }
    for (const CDisplayInfo& display : found)
        _AddDisplay(display);
}

void CMultiDisplayManager::_AddDisplay(const CDisplayInfo& display)
{
    m_displays.push_back(display);
    if (!display.is_primary)
        return;
    m_main_display = display;
    // A minimum of 0 means unset and becomes half the primary area: 1920 by 1040 gives 960 and
    // 520.
    if (m_min_possible_width == 0)
        m_min_possible_width = Width(display.work_area) / 2;
    if (m_min_possible_height == 0)
        m_min_possible_height = Height(display.work_area) / 2;
}

// Two areas touch when they share an edge coordinate and their ranges along that edge overlap or
// just meet, so a common corner counts. Areas that overlap without an equal edge do not touch.
bool CMultiDisplayManager::_IsTouched(const RECT& a, const RECT& b)
{
    if (a.left == b.right || a.right == b.left)
        return !((a.top < b.top && a.bottom < b.top) || (a.top > b.bottom && a.bottom > b.bottom));
    if (a.top == b.bottom || a.bottom == b.top)
        return !((a.left < b.left && a.right < b.left) || (a.left > b.right && a.right > b.right));
    return false;
}

// Joins the two areas along the shared edge and keeps only the range both cover across it. A
// primary of 0..1920 by 0..1080 with a neighbour of 1920..3200 by 0..1024 gives 0..3200 by
// 0..1024. Without contact the result is the primary area itself.
void CMultiDisplayManager::_CrossWithPrimary(const CDisplayInfo& display, RECT& out)
{
    const RECT& m = m_main_display.work_area;
    const RECT& d = display.work_area;
    if (!_IsTouched(m, d)) {
        out = m;
    } else if (m.left == d.right || d.left == m.right) { // side by side
        out = RECT{std::min(m.left, d.left), std::max(m.top, d.top), std::max(m.right, d.right),
                   std::min(m.bottom, d.bottom)};
    } else { // one above the other
        out = RECT{std::max(m.left, d.left), std::min(m.top, d.top), std::min(m.right, d.right),
                   std::max(m.bottom, d.bottom)};
    }
}

bool CMultiDisplayManager::_IsAcceptableRectangle(const RECT& r)
{
    int w = m_min_possible_width;
    int h = m_min_possible_height;
    // In percentage mode the minimums are shares of the primary area: 50 of a width of 1920 is
    // 960.
    if (m_is_percentage) {
        w = static_cast<int>(static_cast<double>(w * Width(m_main_display.work_area)) / 100.0);
        h = static_cast<int>(static_cast<double>(h * Height(m_main_display.work_area)) / 100.0);
    }
    return Width(r) >= w && Height(r) >= h;
}

void CMultiDisplayManager::CalculateIfEmpty()
{
    if (m_displays.empty())
        _Calculate();
}

// Finds the largest rectangle made of the primary area and at most one neighbour; three displays
// are never merged.
void CMultiDisplayManager::GetCommonRectangle(RECT& out, bool inflateByFrame, bool primaryOnly)
{
    CalculateIfEmpty();
    out = m_main_display.work_area;
    if (!primaryOnly) {
        for (const CDisplayInfo& display : m_displays) {
            if (display.is_primary)
                continue;
            RECT joined;
            _CrossWithPrimary(display, joined);
            // The strict comparison keeps the earlier candidate on a tie, and keeps the primary
            // area when a display does not touch it.
            if (_IsAcceptableRectangle(joined) && Width(out) * Height(out) < Width(joined) * Height(joined))
                out = joined;
        }
    }
    if (inflateByFrame) {
        const int frame = FrameWidth();
        out.left -= frame;
        out.right += frame;
        out.top -= frame;
        out.bottom += frame;
    }
}

bool CMultiDisplayManager::GetPrimaryRectangle(RECT& out)
{
    CalculateIfEmpty();
    for (const CDisplayInfo& display : m_displays)
        if (display.is_primary) {
            out = display.work_area;
            return true;
        }
    out = EmptyRect();
    return false;
}

// With several secondary displays the first in list order is taken.
bool CMultiDisplayManager::GetSecondaryRectangle(RECT& out)
{
    CalculateIfEmpty();
    for (const CDisplayInfo& display : m_displays)
        if (!display.is_primary) {
            out = display.work_area;
            return true;
        }
    out = EmptyRect();
    return false;
}

CAeroForOpenGL::~CAeroForOpenGL()
{
    // The function pointers lead into the library, so they are cleared together with the handle.
    if (m_hDwmApi)
        FreeLibrary(m_hDwmApi);
    m_hDwmApi = nullptr;
    m_pfnDwmIsCompositionEnabled = m_pfnDwmSetPresentParameters = nullptr;
    m_bFailed = false;
}

bool CAeroForOpenGL::LoadDwm()
{
    if (m_bFailed)
        return false;
    if (m_pfnDwmIsCompositionEnabled && m_pfnDwmSetPresentParameters)
        return true;
    // A loaded library that lacks one of the two functions is not loaded again.
    if (m_hDwmApi)
        return false;
    ++m_attempts;
    m_hDwmApi = LoadLibraryW(L"dwmapi.dll");
    if (!m_hDwmApi)
        return false;
    m_pfnDwmIsCompositionEnabled = GetProcAddress(m_hDwmApi, "DwmIsCompositionEnabled");
    m_pfnDwmSetPresentParameters = GetProcAddress(m_hDwmApi, "DwmSetPresentParameters");
    return m_pfnDwmIsCompositionEnabled && m_pfnDwmSetPresentParameters;
}

CAeroForOpenGL& KQAeroForOpenGL()
{
    static CAeroForOpenGL aero;
    return aero;
}

void KQClearDualMonitorSpec()
{
    Manager().Reset();
}

// Returns 1 only if a second display exists and the hardware layer is not using it. The primary
// area is written either way, and both pointers may be null.
int KQGetDualMonitorSpec(RECT* primary, RECT* secondary)
{
    RECT p = EmptyRect(), s = EmptyRect();
    Manager().GetPrimaryRectangle(p);
    int result = 1;
    if (KQHWIsLHALUsingSecondaryMonitor() || !Manager().GetSecondaryRectangle(s)) {
        s = EmptyRect();
        result = 0;
    }
    if (primary)
        *primary = p;
    if (secondary)
        *secondary = s;
    return result;
}

int KQDualMonitorCenterWindow(QWidget* window)
{
    RECT p;
    if (!window || KQGetDualMonitorSpec(&p, nullptr) == 0)
        return 0;
    // Centred on the work area's midpoint, wherever the area starts.
    const QSize size = window->size();
    // An area starting at 100 and 1920 wide puts a window 800 wide at 100 + 560 = 660.
    window->move(p.left + (Width(p) - size.width()) / 2, p.top + (Height(p) - size.height()) / 2);
    return 1;
}

void KQPrepareViewerToDWM(QWidget*, int)
{
    CAeroForOpenGL& aero = KQAeroForOpenGL();
    // A failure is remembered here, so later LoadDwm calls return at once without trying the
    // library again.
    aero.m_bFailed = !aero.LoadDwm();
    // With a composition library its present parameters would be set here;
    // this desktop has none, so nothing changes.
}
