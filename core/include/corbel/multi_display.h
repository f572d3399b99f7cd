// The monitors of the desktop and the rectangles windows are laid out in: the
// primary work area, the first other monitor's, and a common rectangle that
// joins the primary with a touching neighbour when together they give a
// larger usable area. The layout is read on first use and kept until cleared.
#pragma once

#include <platform/gdi_text.h>
#include <platform/module.h>

#include <vector>

class QWidget;

struct CDisplayInfo {
    bool is_primary;
    RECT work_area;
};

class CMultiDisplayManager {
public:
    CMultiDisplayManager() = default;
    CMultiDisplayManager(const CMultiDisplayManager&) {}
    CMultiDisplayManager& operator=(const CMultiDisplayManager&) { return *this; }
    virtual ~CMultiDisplayManager() = default;

    // Lists the monitors in the desktop's order; false when they cannot be
    // listed. The default lists the Qt application's screens, each with its
    // available geometry as work area.
    using DisplaySource = bool (*)(std::vector<CDisplayInfo>& displays);
    // Null restores the default; the next query reads the monitors afresh.
    static void SetDisplaySource(DisplaySource source);

    // Sizes a join must reach to be used, in pixels or in percent of the
    // primary work area. Reading the monitors replaces zeros by half the
    // primary work area, so a call takes effect once they have been read.
    void SetMinPossibleSize(int width, int height, bool percentage);
    void Reset();
    void GetCommonRectangle(RECT& out, bool inflateByFrame, bool primaryOnly);
    bool GetPrimaryRectangle(RECT& out);
    bool GetSecondaryRectangle(RECT& out);

protected:
    void _Calculate();
    void _AddDisplay(const CDisplayInfo& display);
    void _CrossWithPrimary(const CDisplayInfo& display, RECT& out);
    static bool _IsTouched(const RECT& a, const RECT& b);
    bool _IsAcceptableRectangle(const RECT& r);

private:
    void CalculateIfEmpty();

    static std::vector<CDisplayInfo> m_displays;
    static CDisplayInfo m_main_display;
    static int m_min_possible_width;
    static int m_min_possible_height;
    static bool m_is_percentage;
    static DisplaySource m_source;
};

// Prepares OpenGL viewer windows for desktop composition where the desktop
// has it: loads the composition library on demand. A failed attempt is never
// repeated. No such library exists on this desktop, so loading fails once.
class CAeroForOpenGL {
public:
    CAeroForOpenGL() = default;
    CAeroForOpenGL(const CAeroForOpenGL&) = delete;
    CAeroForOpenGL& operator=(const CAeroForOpenGL&) = delete;
    virtual ~CAeroForOpenGL();
    bool LoadDwm();
    bool HasFailed() const { return m_bFailed; }
    int Attempts() const { return m_attempts; }

private:
    friend void KQPrepareViewerToDWM(QWidget* window, int queue);

    FARPROC m_pfnDwmIsCompositionEnabled = nullptr;
    FARPROC m_pfnDwmSetPresentParameters = nullptr;
    bool m_bFailed = false;
    HMODULE m_hDwmApi = nullptr;
    int m_attempts = 0;
};

// On corbel's own manager: forgets the monitors so the next query reads them.
void KQClearDualMonitorSpec();
// The primary and secondary work areas (each written when its pointer is
// given, empty when absent); 0 without a usable secondary monitor.
int KQGetDualMonitorSpec(RECT* primary, RECT* secondary);
// Centres the window on the primary work area when a second monitor is usable;
// 0 (window left alone) otherwise.
int KQDualMonitorCenterWindow(QWidget* window);
void KQPrepareViewerToDWM(QWidget* window, int queue);
// corbel's composition service, for callers that ask whether it is usable.
CAeroForOpenGL& KQAeroForOpenGL();
