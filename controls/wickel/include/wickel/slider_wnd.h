// The knob strip of the gradient multi-slider: knobs at positions 0..1 along
// a track, each with a colour. A knob is dragged between its neighbours (or
// freely when unbounded); with picking enabled its menu takes a colour off
// the screen or from the compact colour picker. Every interaction reaches the
// owner's parent as a compound notification whose detail is the knob's index.
#pragma once

#include <wickel/control_base.h>

#include <memory>
#include <vector>

class CSliderWnd;

// A knob's track: the cross coordinate and the pixels of 0 and 1.
struct KQSLIDERTRACK {
    CSliderWnd* window = nullptr;
    int cross = 0;
    int start = 0;
    int end = 0;
    int orientation = 0; // 1 vertical
};

class CSlider {
public:
    virtual ~CSlider() = default;
    virtual float HitTest(const POINT* point) const = 0;
    virtual BOOL Invalidate() = 0;
    virtual void Draw(class QPainter& painter, bool selected) = 0;
};

class CStandardSlider : public CSlider {
public:
    explicit CStandardSlider(const KQSLIDERTRACK* track) : m_track(track) {}
    float HitTest(const POINT* point) const override;
    BOOL Invalidate() override;
    void Draw(QPainter& painter, bool selected) override;
    BOOL SetValue(float v);
    float Value() const { return m_v; }
    void SetColor(COLORREF colour);
    COLORREF Color() const { return m_colour; }
    const RECT& Rect() const { return m_rc; }
    int Pixel() const { return m_nPixel; }

private:
    const KQSLIDERTRACK* m_track;
    float m_v = -1.0f;
    int m_nPixel = -1;
    RECT m_rc{};
    COLORREF m_colour = 0;
};

class CSliderWnd : public CKqBase {
public:
    static constexpr UINT kCmdPicker = 32841;
    static constexpr UINT kCmdPopup = 32842;

    CSliderWnd();
    ~CSliderWnd() override;

    QWidget* CreateWidget(QWidget* parent) override;
    void OnSize(int width, int height) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    HRESULT AddKnob(float v, COLORREF colour);
    HRESULT RemoveKnob(int index);
    HRESULT SetKnobValue(int index, float v);
    HRESULT GetKnobValue(int index, float* v) const;
    HRESULT GetKnobColor(int index, COLORREF* colour) const;
    HRESULT SetKnobColor(int index, COLORREF colour);
    void SetTrackMargin(int pixels);
    void SetBackgroundColor(COLORREF colour);
    void SetOrientation(int orientation);
    // The window whose parent hears the notifications, under its id.
    void SetOwner(HWND owner) { m_hOwner = owner; }

    int SelectedIndex() const { return m_nSelected; }
    int KnobCount() const { return static_cast<int>(m_knobs.size()); }
    // -1 when no knob is current.
    int CurrentKnob() const { return m_nCurrent; }
    const KQSLIDERTRACK& Track() const { return m_track; }
    const CStandardSlider* Knob(int index) const;
    // The knob under a client point (-1 when none); `index` is left alone then.
    int FindKnobAt(POINT p, int* index) const;
    void ButtonDown(POINT p);
    void PointerMove(POINT p);
    void ButtonUp(POINT p);
    // The knob menu at a client point with the command chosen (0: cancelled).
    void KnobMenu(POINT p, UINT command);
    void EndInteraction();
    BOOL IsDragging() const { return m_bDragging; }
    BOOL IsPicking() const { return m_bPicking; }
    QImage Render();

    BOOL m_bPickingEnabled = FALSE;
    BOOL m_bUnbounded = FALSE;

protected:
    bool OnWidgetEvent(QEvent* event) override;

private:
    void LayoutTrack();
    void Notify(UINT code);
    void PickAt(POINT p);
    CStandardSlider* At(int index) const;

    KQSLIDERTRACK m_track;
    std::vector<std::unique_ptr<CStandardSlider>> m_knobs;
    int m_nCurrent = -1;
    BOOL m_bDragging = FALSE;
    COLORREF m_background;
    int m_nSelected = 0;
    int m_nMargin = 0;
    COLORREF m_saved = 0;
    BOOL m_bPicking = FALSE;
    HWND m_hOwner = nullptr;
};

void KQCtlRegisterSliderWndClass();
