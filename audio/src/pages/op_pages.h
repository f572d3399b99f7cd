// The property pages of the EQ, fade and gain operators. Each page binds its
// controls, row by row, to dispatch properties of the selected operators:
// it shows the first operator's values, writes an edit to every operator,
// and follows the operators' property notifications. The fade page adds a
// small curve editor of the fade's keys.
#pragma once

#include <corbel/light_property_page.h>
#include <platform/com.h>
#include <platform/connection_points.h>

#include <QWidget>

#include <atomic>
#include <vector>

struct IKqAnim;

// {80CF59F3-49D3-11CF-91E0-00A024079957}: the slider the dialogs name; a
// spin box of our own stands in for it.
DEFINE_GUID(CLSID_KQSliderControl, 0x80CF59F3, 0x49D3, 0x11CF, 0x91, 0xE0, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

namespace sonvar {

// A row of a page's control map.
struct tagATPageRow {
    DISPID dispid;    // DISPID_UNKNOWN for a row without a property
    VARTYPE vt;       // VT_R8, VT_I2 or VT_BOOL
    LONG control;     // the dialog item
    ULONG flag;       // 1 animated, 2 a command button
    UINT label;       // string resource of the control's label
    double minimum;   // the range a number control offers
    double maximum;
};

class CATOpPropPage : public CKQLightBasePropertyPage, public IPropertyNotifySink {
public:
    CATOpPropPage(LONG dialogId, LONG helpContext, const tagATPageRow* rows, std::size_t count);
    ~CATOpPropPage() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override;
    HINSTANCE GetResourceInstance() override;
    STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;

    // IPropertyNotifySink: a change of a selected operator.
    STDMETHODIMP OnChanged(DISPID dispid) override;
    STDMETHODIMP OnRequestEdit(DISPID) override { return S_OK; }

    BOOL OnInitDialog() override;
    HRESULT DisplayPage() override;
    // The selection changed: the page lets go of what it held for the old one.
    virtual void OnObjectsChanged();
    // A property of the selection changed.
    virtual void OnOnChanged(DISPID dispid);

    // The selected operators (no references added) and their count.
    IUnknown** GetObjectArray(ULONG* count);
    // The first operator's value of a property.
    HRESULT GetProperty(DISPID dispid, VARIANT* value);
    // Writes the value to every selected operator. Undo style 1 makes the
    // write one undoable change; there is no undo service here, so the style
    // is carried and not acted on.
    HRESULT KqSetProperty(DISPID dispid, const VARIANT& value, int undoStyle);

    QWidget* Control(LONG id) const;

protected:
    // A command row's button was pressed.
    virtual void OnCommand(const tagATPageRow& row);
    void ShowRow(const tagATPageRow& row);
    void Advise(bool advise);

    std::vector<tagATPageRow> m_rows;
    LONG m_lHelpContext;
    std::vector<std::pair<IConnectionPoint*, DWORD>> m_advised;
    bool m_bShowing = false;
    std::atomic<LONG> m_refs{1};
};

class CATEqOpPropPage final : public CATOpPropPage {
public:
    CATEqOpPropPage();
    BOOL OnInitDialog() override;
};

class CATGainOpPropPage final : public CATOpPropPage {
public:
    CATGainOpPropPage();

protected:
    // The unity button: 0 dB as one undoable change.
    void OnCommand(const tagATPageRow& row) override;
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
    ~CATFadeOpPropPage() override;

    BOOL OnInitDialog() override;
    HRESULT DisplayPage() override;
    void OnObjectsChanged() override;
    void OnOnChanged(DISPID dispid) override;
    CATFadeCurveWidget* CurveEditor() const;

private:
    // With one selected fade whose curve is its own, the editor shows it.
    void AttachCurve();
    IUnknown* m_pCurve = nullptr; // the fade's curve object, held while attached
};

// The pages' classes, by identifier; null for others.
IClassFactory* KQCreatePageFactory(REFCLSID clsid);
HRESULT KQUpdatePageRegistry(bool reg);
// The dialogs' sizes, registered with the module's resources.
void KQRegisterPageDialogs();
void KQUnregisterPageDialogs();

} // namespace sonvar
