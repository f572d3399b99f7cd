// The viewer's "Display", "Guides" and "Onion Skinning" pages: each shows the
// settings it edits from one masked read of the viewer's property control
// and writes every change at once with the changed field's mask bit alone.
#pragma once

#include <glaver/prop_ctrl.h>

#include <corbel/class_factory.h>
#include <corbel/light_property_page.h>

#include <functional>
#include <memory>
#include <vector>

constexpr LONG IDD_VW_VIEWER_PAGE1 = 222;
constexpr LONG IDD_VW_VIEWER_PAGE2 = 223;
constexpr LONG IDD_VW_ONION_PAGE = 188;

class QWidget;

// One control of a page and the field it shows.
struct VWPageRow {
    enum Kind { Check, Number, Radio, Button, List, Label, Chip };
    LONG id;
    Kind kind;
    const char* text;
    ULONG mask1, mask2;
    std::function<double(const CVWPropCtrlData&)> get;
    std::function<void(CVWPropCtrlData&, double)> set;
    double value = 1;     // what a radio button writes, what a ticked box writes
    double minimum = 0, maximum = 100;
};

class CVWViewerPage : public CVWViewerPropPage {
public:
    // 0 the display page, 1 the guides page, 2 the onion-skin page.
    explicit CVWViewerPage(int which);
    ~CVWViewerPage() override;

    HINSTANCE GetResourceInstance() override;
    BOOL OnInitDialog() override;
    HRESULT DisplayPage() override;
    STDMETHODIMP Refresh() override { return DisplayPage(); }

    // What the user's actions on a control do.
    void OnToggle(LONG id);
    void OnNumber(LONG id, double value);
    void OnRadio(LONG id);
    void OnButton(LONG id);
    void ChooseColorSpace();
    void OnListChoice(LONG id, int index);
    // What a control of the control library reports ("KQCTLNOTIFY"): only a
    // value change (code 0) is acted on. E_FAIL without the property control.
    HRESULT OnControlNotify(LONG id, LONG code);
    QWidget* Control(LONG id) const;
    SHORT LastAlpha() const { return m_nLastAlpha; }

private:
    const VWPageRow* Row(LONG id) const;
    HRESULT Write(const VWPageRow& row, double value);
    void Register(bool on);
    void Enable(const CVWPropCtrlData& data);

    int m_which;
    std::vector<VWPageRow> m_rows;
    ULONG m_mask1 = 0, m_mask2 = 0;
    IKQViewerPropCtrl* m_pPropCtrl = nullptr;
    SHORT m_nLastAlpha = 0;
    bool m_bShowing = false;
    // Cleared when the page goes, for the dialog's message procedure that may outlive it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The three pages as the module's factories make them. While a page made by
// its factory lives, the module stays loaded.
template <class Page, int Which> class CVWFactoryPage : public CVWViewerPage {
public:
    CVWFactoryPage() : CVWViewerPage(Which), m_bModuleLocked(CKqClassFactory<Page, 0, 0>::LockModule()) {}
    ~CVWFactoryPage() override
    {
        if (m_bModuleLocked)
            CKqClassFactory<Page, 0, 0>::UnlockModule();
    }

private:
    BOOL m_bModuleLocked;
};
class CKqViewerPPG1 final : public CVWFactoryPage<CKqViewerPPG1, 0> {};
class CKqViewerPPG2 final : public CVWFactoryPage<CKqViewerPPG2, 1> {};
class CKqVwrOnionSkinPPG final : public CVWFactoryPage<CKqVwrOnionSkinPPG, 2> {};

HRESULT VWCreateViewerPage(int which, REFIID riid, void** out);
