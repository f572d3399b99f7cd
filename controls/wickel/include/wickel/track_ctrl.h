// The track control: a thumb image that the mouse drags along one axis of
// the window, mapping its position to a value between the control's minimum
// and maximum. It draws only the thumb, so that the window beneath shows the
// groove; Shift drags finely and Escape puts the drag back.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>
#include <wickel/image_list.h>

class QCursor;

// {6DC70880-3722-11D0-931B-00A024079957}
DEFINE_GUID(IID_IKQTrackControl, 0x6DC70880, 0x3722, 0x11D0, 0x93, 0x1B, 0x00, 0xA0, 0x24, 0x07, 0x99, 0x57);

using HIMAGELIST = CKqImageList*;
// A cursor the owner keeps; null hides the cursor.
using HCURSOR = const QCursor*;

// The track's style bits.
constexpr DWORD KQTRACK_HORIZONTAL = 0x1;
constexpr DWORD KQTRACK_JUMP = 0x2;
constexpr DWORD KQTRACK_HIDECURSOR = 0x4;
constexpr DWORD KQTRACK_HIDDEN = 0x8;
constexpr DWORD KQTRACK_NOMOUSE = 0x40;

// Messages the track answers (also posted to itself).
constexpr UINT KQ_WM_CANCELMODE = 0x001F;
constexpr UINT KQ_WM_LBUTTONDOWN = 0x0201;

struct IKQTrackControl : IKQControl {
    STDMETHOD(LoadThumbBitmap)(HINSTANCE module, UINT bitmap, int imageWidth, int hot, COLORREF mask) PURE;
    STDMETHOD(SetImageIndex)(int index) PURE;
    STDMETHOD(GetImageIndex)(int* index) PURE;
    STDMETHOD(SetThumbCursor)(HCURSOR cursor) PURE;
    STDMETHOD(SetFineDivisor)(int divisor) PURE;
    // The track owns the list from then on.
    STDMETHOD(SetImageList)(HIMAGELIST images) PURE;
    STDMETHOD(SetHotOffset)(int hot) PURE;
    STDMETHOD(PostClick)(int coordinate) PURE;
    STDMETHOD(PositionToValue)(int position, VARIANT* value) PURE;
    STDMETHOD(GetThumbRect)(RECT* rect) PURE;
    // Into `painter` (the control's own widget when null), clipped to `clip`
    // (the client rectangle when null).
    STDMETHOD(DrawThumb)(class QPainter* painter, const RECT* clip) PURE;

protected:
    ~IKQTrackControl() = default;
};

class CKQTrackCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKQTrackCtrl();
    ~CKQTrackCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    BOOL SetValue(const VARIANT* value) override;
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;
    void SetCtlStyle(DWORD mask, DWORD bits) override;
    void OnSize(int width, int height) override;
    void OnKillFocus() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Track extent minus thumb length minus end margin.
    int Span() const;
    // Truncated; 0 for an empty range or a span of zero or less.
    int ValueToPosition(double value) const;
    // The minimum for a span of zero or less.
    double PositionToValue(int position) const;
    double CurrentValue() const;
    int GetThumbPosition() const { return m_nThumbPos; }
    const RECT& GetThumbRect() const { return m_rcThumb; }
    int GetImageIndex() const { return m_nImageIndex; }
    int GetImageCount() const { return m_nImageCount; }
    BOOL IsDragging() const { return m_bDragging; }
    BOOL IsFine() const { return m_bFine; }
    BOOL LoadThumbBitmap(HINSTANCE module, UINT bitmap, int imageWidth, int hot, COLORREF mask);
    BOOL SetImageIndex(int index);
    void SetImageList(HIMAGELIST images);
    void SetHotOffset(int hot);
    void DrawThumb(QPainter& painter, const RECT* clip);

    class XKQTrack : public IKQTrackControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP LoadThumbBitmap(HINSTANCE module, UINT bitmap, int imageWidth, int hot, COLORREF mask) override;
        STDMETHODIMP SetImageIndex(int index) override;
        STDMETHODIMP GetImageIndex(int* index) override;
        STDMETHODIMP SetThumbCursor(HCURSOR cursor) override;
        STDMETHODIMP SetFineDivisor(int divisor) override;
        STDMETHODIMP SetImageList(HIMAGELIST images) override;
        STDMETHODIMP SetHotOffset(int hot) override;
        STDMETHODIMP PostClick(int coordinate) override;
        STDMETHODIMP PositionToValue(int position, VARIANT* value) override;
        STDMETHODIMP GetThumbRect(RECT* rect) override;
        STDMETHODIMP DrawThumb(QPainter* painter, const RECT* clip) override;
        CKQTrackCtrl* m_pThis = nullptr;
    };

    BOOL m_bTransparent = TRUE;
    BOOL m_bHorizontal = FALSE;
    BOOL m_bJump = FALSE;
    BOOL m_bHideCursor = FALSE;
    LONG m_nHot = 0;
    XKQTrack m_xKQTrack;

protected:
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;

private:
    BOOL Clamp();
    void MoveThumb();
    void InvalidateUnderThumb(const RECT& rect);
    bool BeginDrag(POINT point);
    void DragTo(POINT point);
    void Reanchor(bool fine);
    // TRUE when a drag was ended.
    BOOL EndDrag();
    void CancelMode();
    BOOL SetDouble(double value);

    CKqImageList* m_pThumbs = nullptr;
    HCURSOR m_hThumbCursor = nullptr;
    BOOL m_bDragging = FALSE;
    BOOL m_bFine = FALSE;
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    POINT m_anchor{};
    RECT m_rcThumb{};
    double m_dStartValue = 0;
    int m_nFineDivisor = 8;
    int m_nImageIndex = 0;
    int m_nImageCount = 0;
    UINT m_nLoadedBitmap = 0;
    int m_nAnchorPos = 0;
    int m_nThumbPos = 0;
    int m_nEndMargin = 0;
    int m_nThumbLength = 0;
    POINT m_lastMouse{};
};

// Registers the track class.
void KQCtlRegisterTrackClass();
