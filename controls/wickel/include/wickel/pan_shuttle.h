// The pan and shuttle controls: a knob on a short horizontal track whose
// position across the control is the value, 0 to 1. The shuttle jumps to any
// press; the pan moves only from its knob and centres on a double-click.
#pragma once

#include <wickel/control_base.h>

// The skins: shuttle track, knob, disabled track, disabled knob; pan track,
// knob, disabled knob.
constexpr int KQSHUTTLE_SKIN_IDS[4] = {257, 255, 356, 357};
constexpr int KQPAN_SKIN_IDS[3] = {220, 221, 289};

class CKqKnobCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    // Draws after every value.
    BOOL SetValue(const VARIANT* value) override;
    BOOL GetValue(VARIANT* value) override;
    void OnKillFocus() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Fills the background and draws the track and the knob.
    void DrawControl(class QPainter& painter);
    // Draws the control at once.
    void DrawBuffered();
    double CurrentValue() const;
    const RECT& KnobRect() const { return m_rcKnob; }
    BOOL IsDragging() const { return m_bDragging; }

    double m_dMin = 0;
    double m_dMax = 0;

protected:
    CKqKnobCtrl();
    bool OnWidgetEvent(QEvent* event) override;
    virtual class CKqImageList* Skin() const = 0;
    virtual int TrackState(bool enabled) const = 0;
    virtual int KnobState(bool enabled) const = 0;
    // Pixels the knob sits below the centre line.
    virtual int KnobDrop() const { return 0; }
    virtual void OnPress(POINT point) = 0;
    virtual void OnRelease() = 0;
    virtual void OnDoubleClick() {}
    // Whether focus loss and cancel mode end a drag.
    virtual bool EndsOnCancel() const { return false; }
    void ValueFromPointer(int x);
    void EndDrag();

    RECT m_rcKnob{};
    BOOL m_bDragging = FALSE;
    int m_nGrabOffset = 0;
};

class CKqShuttleCtrl : public CKqKnobCtrl {
public:
    CKqShuttleCtrl();
    ~CKqShuttleCtrl() override;

protected:
    CKqImageList* Skin() const override;
    int TrackState(bool enabled) const override { return enabled ? 0 : 2; }
    int KnobState(bool enabled) const override { return enabled ? 1 : 3; }
    int KnobDrop() const override { return 2; }
    bool EndsOnCancel() const override { return true; }
    void OnPress(POINT point) override;
    void OnRelease() override;
};

class CKqPanCtrl : public CKqKnobCtrl {
public:
    CKqPanCtrl();
    ~CKqPanCtrl() override;
    void OnEnable(BOOL enabled) override;

protected:
    CKqImageList* Skin() const override;
    int TrackState(bool) const override { return 0; }
    int KnobState(bool enabled) const override { return enabled ? 1 : 2; }
    void OnPress(POINT point) override;
    void OnRelease() override;
    void OnDoubleClick() override;
};

// Registers the pan and shuttle classes.
void KQCtlRegisterPanShuttleClasses();
