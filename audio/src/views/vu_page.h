// The "Level Meters" preference page: the level meter settings of the mixer
// and of the input/output monitor, each group with a live preview meter. When
// the user applied changes, deactivation tells the meters of the changed
// groups to read their settings again.
#pragma once

#include "views/view_factories.h"

#include <corbel/user_property_page.h>

class QWidget;

namespace sonvar {

enum : UINT {
    IDD_VU_PAGE = 180,
};

// The controls of the page's dialog: the mixer group, then the monitor group.
enum : int {
    IDC_VU_PEAK = 1073,
    IDC_VU_MINIMUM = 1072,
    IDC_VU_HEADROOM = 1064,
    IDC_VU_ALIGNMENT = 1074,
    IDC_VU_GRADUATIONS = 1075,
    IDC_VU_PEAK_HOLD = 1069,
    IDC_VU_MAX_HOLD = 1070,
    IDC_VU_PPM = 1071,
    IDC_VU_PREVIEW = 1068,
    IDC_VU_SCALE_DISPLAY = 1076,
    IDC_MONVU_PEAK = 5077,
    IDC_MONVU_MINIMUM = 5078,
    IDC_MONVU_HEADROOM = 5065,
    IDC_MONVU_ALIGNMENT = 5079,
    IDC_MONVU_GRADUATIONS = 5080,
    IDC_MONVU_PEAK_HOLD = 5081,
    IDC_MONVU_MAX_HOLD = 5083,
    IDC_MONVU_PPM = 5084,
    IDC_MONVU_PREVIEW = 5082,
};

class CKQVuUserPrefPPG : public CKQUserPropertySheetPage {
public:
    CKQVuUserPrefPPG();

    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    BOOL OnApply() override;
    HINSTANCE GetResourceInstance() override;
    LRESULT OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A field reports an edit (code 0).
    LRESULT OnFieldNotify(UINT controlId, int code);

    BOOL MixerChanged() const { return m_mixerChanged; }
    BOOL MonitorChanged() const { return m_monitorChanged; }
    QWidget* Item(int id) const;
    // The preview meter's widget of a group (0 mixer, 1 monitor).
    QWidget* Preview(int group) const;

protected:
    void CreateControls(QWidget* dialog) override;

private:
    // Checks a group's values against their bounds (resetting those outside)
    // when `check`, then shows them on its preview meter.
    HRESULT UpdateGroup(int group, bool check);

    BOOL m_mixerChanged = FALSE;
    BOOL m_monitorChanged = FALSE;
    BOOL m_applied = FALSE;
};

} // namespace sonvar
