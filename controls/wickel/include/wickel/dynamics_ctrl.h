// The dynamics curve display: the static transfer curve of an audio dynamics
// processor (gate, expansion, one to one, two compression segments and a
// limiter) drawn over a decibel grid from nine parameters. A display only.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

// {A97C64D6-978C-11D3-9979-00A0C982A0B6}
DEFINE_GUID(IID_IKQDynamicsCtrl, 0xA97C64D6, 0x978C, 0x11D3, 0x99, 0x79, 0x00, 0xA0, 0xC9, 0x82, 0xA0, 0xB6);

// The knee handle: a 9 x 5 triangle on pure green.
constexpr UINT KQDYN_HANDLE_BITMAP = 295;

struct IKQDynamicsCtrl : IKQControl {
    // Input offset, T1 to T5, R1 to R3; E_FAIL (nothing changed) for fewer than nine.
    STDMETHOD(SetDynamics)(const double* values, int count) PURE;

protected:
    ~IKQDynamicsCtrl() = default;
};

class CDynamicsCtrl : public CKqBase {
public:
    CDynamicsCtrl();

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;

    HRESULT SetDynamics(const double* values, int count);
    void Layout(int width, int height);
    void ComputeKnees();
    // Column of an input level and row of an output level.
    int ColumnOf(double db) const;
    int RowOf(double db) const;
    const RECT& GraphRect() const { return m_rcGraph; }
    const RECT& InnerRect() const { return m_rcInner; }
    POINT Knee(int i) const { return m_knees[i]; }
    int OffsetPixels() const { return m_nOffsetPixels; }
    const QImage& Grid() const { return m_grid; }
    // The whole picture: the grid, the curve and the handles.
    QImage Render() const;

    class XKQDynamicsCtrl : public IKQDynamicsCtrl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetDynamics(const double* values, int count) override;
        CDynamicsCtrl* m_pThis = nullptr;
    };
    XKQDynamicsCtrl m_xKQDynamicsCtrl;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    void DrawGrid(int width, int height);
    bool Inside(POINT p) const;

    double m_dOffset = 0.0;
    double m_dT1 = -10.8;
    double m_dT2 = -20.8;
    double m_dT3 = -44.5;
    double m_dT4 = -57.55;
    double m_dT5 = -70.0;
    double m_dR1 = 1.0;
    double m_dR2 = 1.0;
    double m_dR3 = 2.14;
    RECT m_rcGraph{};
    RECT m_rcInner{};
    POINT m_knees[7]{};
    RECT m_rcHandles[5]{};
    int m_nOffsetPixels = 0;
    QImage m_grid;
    QImage m_handle;
};

// Registers the dynamics display class.
void KQCtlRegisterDynamicsClass();
