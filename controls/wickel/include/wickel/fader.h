// The audio fader: a cap sliding along a short vertical track beside a scale
// of decibels. The travel follows a curve that gives the levels around 0 dB
// more room than the deep cuts; levels at or below a floor read as minus
// infinity.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

// {8AE0F6B2-81D4-11CF-9218-00A024079957}
DEFINE_GUID(IID_IKQFader, 0x8AE0F6B2, 0x81D4, 0x11CF, 0x92, 0x18, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

// The scroll message the fader posts to its parent after every mouse movement.
constexpr UINT KQ_WM_HSCROLL = 0x0114;
constexpr WPARAM KQ_SB_THUMBPOSITION = 4;

// The fader's skins: the track (6 x 27) and the cap (20 x 32).
constexpr int KQFADER_TRACK_SKIN = 205;
constexpr int KQFADER_CAP_SKIN = 204;

// What GetDb answers for minus infinity.
constexpr double KQFADER_INFINITY_DB = -145.0;

struct IKQFader : IKQControl {
    // The floor below which the level reads minus infinity; nothing for a
    // level outside the scale.
    STDMETHOD(SetInfinityDb)(double db) PURE;
    // Nothing for reversed ends.
    STDMETHOD(SetDbRange)(double lowest, double highest) PURE;
    STDMETHOD(SetMinDb)(double db) PURE;
    STDMETHOD(SetMaxDb)(double db) PURE;
    // The level rounded to hundredths, KQFADER_INFINITY_DB at the floor.
    STDMETHOD_(double, GetDb)() PURE;
    STDMETHOD(SetDb)(double db) PURE;
    STDMETHOD(IsDragging)(LONG* dragging) PURE;

protected:
    ~IKQFader() = default;
};

class CKqFaderCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKqFaderCtrl();
    ~CKqFaderCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    // The value is the level in dB both ways, so that it round-trips.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    void OnSize(int width, int height) override;

    // The curve from dB to curve units and back.
    static double Curve(double db);
    static double InverseCurve(double units);

    virtual double GetPosition() const { return m_dPosition; }
    // Clamped to 0..N; the level follows the position.
    virtual void SetPosition(double position);
    virtual void PlaceThumb();

    void SetInfinityDb(double db);
    void SetDbRange(double lowest, double highest);
    void SetMinDb(double db);
    void SetMaxDb(double db);
    // The reported level: hundredths, -DBL_MAX at or below the floor.
    double ReportedLevel() const;
    double GetDb() const;
    // Returns the level reported before.
    double SetDb(double db);
    double GetLevel() const { return m_dLevel; }
    double GetStepCount() const { return m_dSteps; }
    BOOL IsDragging() const { return m_bDragging; }
    const RECT& TrackRect() const { return m_rcTrack; }
    const RECT& ThumbRect() const { return m_rcThumb; }
    // The label a labelled mark shows ("-" and the infinity sign at the floor).
    CString ScaleLabel(double db) const;
    // The row of a position, truncated.
    int RowOf(double position) const;
    // The scale marks that are drawn, by row (labelled ones with their text).
    const QImage& Background() const { return m_background; }

    class XKqFader : public IKQFader {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP SetInfinityDb(double db) override;
        STDMETHODIMP SetDbRange(double lowest, double highest) override;
        STDMETHODIMP SetMinDb(double db) override;
        STDMETHODIMP SetMaxDb(double db) override;
        STDMETHODIMP_(double) GetDb() override;
        STDMETHODIMP SetDb(double db) override;
        STDMETHODIMP IsDragging(LONG* dragging) override;
        CKqFaderCtrl* m_pThis = nullptr;
    };

    double m_dMin = 0;
    double m_dMax = 0;
    XKqFader m_xKqFader;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    void BuildBackground();
    void RebuildAndRedraw();
    double UnitsOf(double position) const;
    double PositionOf(double units) const;
    void MovedByMouse();
    void DragTo(int y);
    void FollowSize();

    double m_dFloor = 0;
    double m_dTop = 0.1;
    double m_dBottom = 0;
    QImage m_background;
    RECT m_rcTrack{};
    RECT m_rcThumb{};
    double m_dLevel = 0;
    int m_nDragOffset = 0;
    double m_dStep = 0.1;
    BOOL m_bDragging = FALSE;
    double m_dSteps = 0.1;
    double m_dStart = 0;
    double m_dPosition = 0;
};

// Registers the fader class.
void KQCtlRegisterFaderClass();
