// The concrete UI objects: a caption that sizes and cuts itself, a filled
// box, a bitmap (blitted, stretched or tiled), a two-bitmap toggle button,
// buttons painted by their parent from state bitmaps, a vertically scrolling
// view dragged with a hand cursor, and a host for a real child widget.
#pragma once

#include <pendra/ui_bitmaps.h>
#include <pendra/ui_object.h>

#include <QPointer>

class QFont;
class QImage;

constexpr GUID UIKIND_BOX = {0xDC2659A0, 0x5D03, 0x11CF, {0xA8, 0x56, 0x00, 0xAA, 0x00, 0x62, 0x94, 0x52}};
constexpr GUID UIKIND_VIRTUALBUTTONPARENT = {
    0x5504CE40, 0xB817, 0x11CF, {0xBE, 0x37, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIKIND_VIRTUALBUTTON = {0x5504CE41, 0xB817, 0x11CF, {0xBE, 0x37, 0x00, 0xA0, 0x24, 0x19, 0x7C, 0x03}};
constexpr GUID UIKIND_SCROLLVIEW = {0x77883670, 0xD8CA, 0x11CE, {0x86, 0xBF, 0x00, 0xAA, 0x00, 0x5F, 0xC1, 0xF5}};

// The id of a scroll view's content pane.
constexpr UINT UISCROLLVIEW_PANE = 1000;

// Text in one line. Its settings are properties: the font (a QFont*; the
// generic sans-serif face when there is none), point size in tenths,
// orientation, background mode, maximum extent, always-fit and auto-size.
class CUICaption : public CUIObject {
public:
    CUICaption();
    SIZE GetOptimalSize(CUIDC* dc) const override;
    int GetTip(wchar_t* buffer, int length) const override;
    void OnDraw(CUIDC* dc) override;

private:
    QFont DrawingFont() const;
};

class CUIBox : public CUIObject {
public:
    CUIBox();
    explicit CUIBox(COLORREF colour);
    CUIBox(const CUIBox& other) : CUIObject(other), m_clrBox(other.m_clrBox) {}
    int IsA(const GUID& kind) const override { return kind == UIKIND_BOX ? 1 : CUIObject::IsA(kind); }
    void OnDraw(CUIDC* dc) override;
    COLORREF GetColor() const { return m_clrBox; }
    void SetColor(COLORREF colour);

private:
    COLORREF m_clrBox;
    bool m_bBrush = false;
};

class CUIBitmap : public CUIObject {
public:
    CUIBitmap() = default;
    CUIBitmap(const CUIBitmap& other);
    ~CUIBitmap() override;
    void OnDraw(CUIDC* dc) override;
    int SetBitmap(HINSTANCE module, UINT number);
    SIZE GetBitmapSize();
    void SetDrawMode(int mode) { m_nDrawMode = mode; }
    // The raster operation the bitmap is put down with: SRCCOPY (the default), SRCPAINT, SRCAND or
    // SRCINVERT; another keeps the copy.
    void SetBlitMode(DWORD rop) { m_dwBlitMode = rop; }

protected:
    void DrawBitmap(CUIDC* dc);
    bool Load();

    SIZE m_sizeBitmap{};
    HBITMAP m_hBitmap = nullptr;
    HINSTANCE m_hInstance = nullptr;
    UINT m_nBitmapId = 0;
    DWORD m_dwBlitMode = SRCCOPY;
    int m_nDrawMode = 0;
};

// A toggle: pressed and released inside, it changes its on state.
class CUIBitmapButton : public CUIBitmap {
public:
    CUIBitmapButton() = default;
    void OnDraw(CUIDC* dc) override;
    int OnButtonDown(int button, UINT keys, UINT extra, const POINT& point) override;
    int OnButtonUp(int button, UINT keys, const POINT& point) override;
    int OnMouseMove(UINT keys, const POINT& point) override;
    void SetBitmapOff(HINSTANCE module, UINT number);
    void SetBitmapOn(HINSTANCE module, UINT number);

private:
    HINSTANCE m_hInstOff = nullptr;
    UINT m_nIdOff = 0;
    HINSTANCE m_hInstOn = nullptr;
    UINT m_nIdOn = 0;
    bool m_bWasOn = false;
};

// A button its parent paints: bits 1 down, 2 hover, 4 disabled.
class CUIVirtualButton : public CUIObject {
public:
    int IsA(const GUID& kind) const override { return kind == UIKIND_VIRTUALBUTTON ? 1 : CUIObject::IsA(kind); }
    int OnButtonDown(int button, UINT keys, UINT extra, const POINT& point) override;
    int OnButtonUp(int button, UINT keys, const POINT& point) override;
    int OnMouseMove(UINT keys, const POINT& point) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    virtual int IsButtonDown() const { return (m_dwButtonState & 1) ? 1 : 0; }
    virtual void SetButtonDown(int flag) { SetBit(1, flag); }
    virtual int IsButtonOn() const { return (m_dwButtonState & 2) ? 1 : 0; }
    virtual void SetButtonOn(int flag) { SetBit(2, flag); }
    virtual int IsButtonDisabled() const { return (m_dwButtonState & 4) ? 1 : 0; }
    virtual void SetButtonDisabled(int flag) { SetBit(4, flag); }
    // 4 disabled, 3 hover and down, 2 hover, 1 down, 0 normal.
    virtual int GetBitmapIndex() const;

private:
    void SetBit(DWORD bit, int flag);
    DWORD m_dwButtonState = 0;
    bool m_bWasDown = false;
};

class CUIVirtualButtonParent : public CUIBitmap {
public:
    explicit CUIVirtualButtonParent(int count = 5);
    CUIVirtualButtonParent(const CUIVirtualButtonParent& other);
    ~CUIVirtualButtonParent() override;
    int IsA(const GUID& kind) const override { return kind == UIKIND_VIRTUALBUTTONPARENT ? 1 : CUIBitmap::IsA(kind); }
    void OnDraw(CUIDC* dc) override;
    int _SetBitmaps(HINSTANCE module, UINT first);
    SIZE _GetBaseSize() const { return m_sizeBase; }

private:
    std::vector<HBITMAP> m_phBitmaps;
    SIZE m_sizeBase{};
};

class CUIScrollView : public CUIObject {
public:
    CUIScrollView();
    CUIScrollView(const CUIScrollView& other);
    int IsA(const GUID& kind) const override { return kind == UIKIND_SCROLLVIEW ? 1 : CUIObject::IsA(kind); }
    UICURSOR GetCursor(const POINT& point) const override;
    int GetProperty(const GUID& id, tagUIPropVal* value, unsigned long depth) const override;
    void InvalidateRect(const RECT& rect, int update) override;
    void InvalidateRgn(const CUIRgn& region, int update) override;
    void OnDraw(CUIDC* dc) override;
    int OnButtonDown(int button, UINT keys, UINT extra, const POINT& point) override;
    int OnButtonUp(int button, UINT keys, const POINT& point) override;
    int OnMouseMove(UINT keys, const POINT& point) override;
    void OnResize(const RECT& rect) override;
    virtual int InScrollRegion(const POINT& point) const { return Hit(point); }
    virtual void OnVerticalOffsetChange(int) {}
    // Mode 1 scrolls the widget's pixels and repaints at once, mode 0 invalidates.
    void ChangeVerticalOffset(int offset, int mode);
    double DragRatio() const { return m_dDragRatio; }

private:
    void MakePane();
    CUIObject* Pane() const { return GetChildAt(ChildIdToIndex(UISCROLLVIEW_PANE)); }
    bool CanScroll() const;

    int m_nDragStartOffset = 0x7FFFFFFF;
    POINT m_ptDragStart{};
    double m_dDragRatio = 1;
};

// Embeds a child widget at the host's place in the tree's widget.
class CUIWndHost : public CUIObject {
public:
    CUIWndHost() = default;
    CUIWndHost(const CUIWndHost& other) : CUIObject(other) {}
    ~CUIWndHost() override;
    void SetSize(const SIZE& size) override;
    int OnReparent(CUIObject* parent, int index) override;
    int Host(QWidget* widget);
    QWidget* GetHostedHWnd() const { return m_hWndContainer ? m_hWndHosted.data() : nullptr; }
    QWidget* Container() const { return m_hWndContainer; }

private:
    QPointer<QWidget> m_hWndContainer;
    QPointer<QWidget> m_hWndHosted;
};

// The bitmap's pixels, or a null image.
QImage UIBitmapToImage(HBITMAP bitmap);
