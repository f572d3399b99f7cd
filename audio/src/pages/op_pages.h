// The property pages of the EQ, fade and gain operators. Each page is a
// control map over the operators' dispatch properties on the control
// library's property-page base, which reads the selected operators into the
// controls, writes edits to every operator as undoable changes and follows
// the operators' notifications. The fade page adds a small curve editor of
// the fade's keys.
#pragma once

#include <ctrl/property_page.h>

#include <platform/com.h>

#include <QWidget>

#include <utility>
#include <vector>

struct IKqAnim;

// {80CF59F3-49D3-11CF-91E0-00A024079957}: the slider the dialogs name; the
// control library's number row stands in for it.
DEFINE_GUID(CLSID_KQSliderControl, 0x80CF59F3, 0x49D3, 0x11CF, 0x91, 0xE0, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

namespace sonvar {

// The kinds of control a page's dialog holds.
enum class ATDialogItemKind { Number, Combo, Check, Push };

// One control of a page's dialog, as its template gives it.
struct tagATDialogItem {
    int control;          // the item id
    ATDialogItemKind kind;
    const wchar_t* text;  // the label above a number or combo, a button's own text
    double minimum;       // the range a number row offers
    double maximum;
    int decimals;
};

class CATOpPropPage : public CKqOlePropertyPage {
public:
    CATOpPropPage(UINT dialogId, const tagATDialogItem* items, std::size_t count);

    HINSTANCE GetResourceHandle() override;
    // Makes the dialog's controls, each with its item id, on the dialog.
    void CreateControls(QWidget* dialog) override;

    // The widget of a dialog item; null while the page is not active.
    QWidget* Control(int id) const;

protected:
    ~CATOpPropPage() override;

    // Makes one control of the table; null when it cannot be made.
    HWND CreateItem(const tagATDialogItem& item, QWidget* dialog);

    std::vector<tagATDialogItem> m_items;
};

class CATEqOpPropPage final : public CATOpPropPage {
public:
    CATEqOpPropPage();
    BOOL OnInitDialog() override;
    CKqControlMap* GetKqControlMap() override { return &m_KqControlMap; }

    static const CKqControlMapEntry m_aKqControlEntries[];
    static CKqControlMap m_KqControlMap;
};

class CATGainOpPropPage final : public CATOpPropPage {
public:
    CATGainOpPropPage();
    CKqControlMap* GetKqControlMap() override { return &m_KqControlMap; }

    // The unity button: 0 dB as one undoable change.
    void OnUnity();

    static const CKqControlMapEntry m_aKqControlEntries[];
    static CKqControlMap m_KqControlMap;
};

// The fade's keys as points in [0, 1] x [0, 1]: a point can be dragged with
// the mouse or set by index; each edit goes to the operator's keys.
class CATFadeCurveWidget final : public QWidget {
public:
    explicit CATFadeCurveWidget(QWidget* parent);
    ~CATFadeCurveWidget() override { Detach(); }
    // The operator whose fade keys are shown (a reference held), or none.
    void Attach(IUnknown* fade);
    void Detach();
    bool IsAttached() const { return m_pAnim != nullptr; }
    void SetReadOnly(bool readOnly) { m_bReadOnly = readOnly; }
    bool IsReadOnly() const { return m_bReadOnly; }
    // Reads the keys again.
    void Redisplay();
    const std::vector<std::pair<double, double>>& Points() const { return m_points; }
    // Moves point `index` to (time, value) in the operator's keys.
    HRESULT SetPoint(std::size_t index, double time, double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF ToWidget(double time, double value) const;
    std::pair<double, double> FromWidget(const QPointF& point) const;

    IKqAnim* m_pAnim = nullptr;
    std::vector<std::pair<double, double>> m_points;
    int m_dragging = -1;
    bool m_bReadOnly = false;
};

class CATFadeOpPropPage final : public CATOpPropPage {
public:
    CATFadeOpPropPage();

    CKqControlMap* GetKqControlMap() override { return &m_KqControlMap; }
    void CreateControls(QWidget* dialog) override;
    BOOL OnInitDialog() override;
    // Lets go of the curve of the old selection, then takes the new one's.
    HRESULT OnObjectsChanged() override;
    HRESULT OnOnChanged(long dispid) override;
    CATFadeCurveWidget* CurveEditor() const;

    static const CKqControlMapEntry m_aKqControlEntries[];
    static CKqControlMap m_KqControlMap;

protected:
    ~CATFadeOpPropPage() override;

private:
    // With one selected fade whose curve is its own, the editor shows it.
    void AttachCurve();
    void DetachCurve();
    // TRUE when the fade's amount is driven by another component's source.
    BOOL IsDrivenElsewhere();
    IUnknown* m_pCurve = nullptr; // the fade's curve object, held while attached
};

} // namespace sonvar
