// The gradient bar: a colour gradient laid out along the control's value
// range, horizontally or vertically, defined by colour keys at positions;
// between two keys the colour runs channel by channel in RGB.
#pragma once

#include <wickel/control_base.h>
#include <wickel/face_macros.h>

#include <QImage>

#include <map>
#include <memory>

// {71DB9980-6520-11D5-B861-00A0243E3665}
DEFINE_GUID(IID_IKQGradientBarControl, 0x71DB9980, 0x6520, 0x11D5, 0xB8, 0x61, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x65);

struct IKQGradientBarControl : IKQControl {
    STDMETHOD(RemoveKey)(int index) PURE;
    STDMETHOD(AddKey)(float position, COLORREF colour, int* index) PURE;
    STDMETHOD(SetKey)(int index, float position, COLORREF colour) PURE;
    STDMETHOD(Refresh)() PURE;
    STDMETHOD(RemoveAllKeys)() PURE;
    STDMETHOD(ColorAtPoint)(int x, int y, COLORREF* colour) PURE;
    STDMETHOD(ColorAtPosition)(float position, COLORREF* colour) PURE;
    STDMETHOD(PositionOfColor)(COLORREF colour, float* position) PURE;
    STDMETHOD(PointOfColor)(COLORREF colour, int* point) PURE;

protected:
    ~IKQGradientBarControl() = default;
};

class CKQGradientBarCtrl;

// The keys and the image of one orientation.
class CInnerBar {
public:
    struct Key {
        int index;
        COLORREF colour;
    };
    explicit CInnerBar(CKQGradientBarCtrl* owner) : m_owner(owner) {}
    virtual ~CInnerBar() = default;
    virtual HRESULT ColorAtPoint(int x, int y, COLORREF* colour) = 0;
    virtual HRESULT PointOfColor(COLORREF colour, int* point) = 0;
    virtual void Draw(class QPainter& painter) = 0;
    virtual void BuildImage() = 0;

    void Resize();
    HRESULT AddKey(float position, COLORREF colour, int* index);
    HRESULT SetKey(int index, float position, COLORREF colour);
    HRESULT RemoveKey(int index);
    HRESULT RemoveAllKeys();
    HRESULT ColorAtPosition(float position, COLORREF* colour) const;
    HRESULT PositionOfColor(COLORREF colour, float* position) const;

    const std::map<float, Key>& Keys() const { return m_keys; }
    BOOL IsDirty() const { return m_bDirty; }
    const QImage& Image() const { return m_image; }

protected:
    // The pixel offset of a position along `length` pixels.
    int Offset(float position, int length) const;
    static DWORD Mix(COLORREF base, COLORREF towards, float t);
    void DrawFlat(QPainter& painter, bool vertical) const;

    CKQGradientBarCtrl* m_owner;
    std::map<float, Key> m_keys;
    RECT m_rcBar{};
    BOOL m_bDirty = TRUE;
    QImage m_image;

private:
    // A free position from `wanted` searching outwards; false when the range has none.
    bool FreeForAdd(float wanted, float& found) const;
    bool FreeForSet(float wanted, float step, float& found) const;
};

class CInnerHorizontalBar : public CInnerBar {
public:
    using CInnerBar::CInnerBar;
    HRESULT ColorAtPoint(int x, int y, COLORREF* colour) override;
    HRESULT PointOfColor(COLORREF colour, int* point) override;
    void Draw(QPainter& painter) override;
    void BuildImage() override;
};

class CInnerVerticalBar : public CInnerBar {
public:
    using CInnerBar::CInnerBar;
    HRESULT ColorAtPoint(int x, int y, COLORREF* colour) override;
    HRESULT PointOfColor(COLORREF colour, int* point) override;
    void Draw(QPainter& painter) override;
    void BuildImage() override;
};

class CKQGradientBarCtrl : public CKqBase {
    KQ_DECLARE_CTLPROPMAP()
public:
    CKQGradientBarCtrl();
    ~CKQGradientBarCtrl() override;

    QWidget* CreateWidget(QWidget* parent) override;
    int OnCreate(const KQCTLCREATESTRUCT& create) override;
    void OnSize(int width, int height) override;
    BOOL SetRange(const VARIANT* minimum, const VARIANT* maximum) override;

    float Minimum();
    float Maximum();
    CInnerBar* Inner() const { return m_inner.get(); }
    HRESULT Refresh();
    // The whole control as it paints.
    virtual QImage Render();

    RECT m_rcBar{};
    LONG m_nOrientation = 0;
    LONG m_nGradientInvisible = 0;

    class XKQGradientBar : public IKQGradientBarControl {
    public:
        KQ_DECLARE_CONTROL_FACE_METHODS()
        STDMETHODIMP RemoveKey(int index) override;
        STDMETHODIMP AddKey(float position, COLORREF colour, int* index) override;
        STDMETHODIMP SetKey(int index, float position, COLORREF colour) override;
        STDMETHODIMP Refresh() override;
        STDMETHODIMP RemoveAllKeys() override;
        STDMETHODIMP ColorAtPoint(int x, int y, COLORREF* colour) override;
        STDMETHODIMP ColorAtPosition(float position, COLORREF* colour) override;
        STDMETHODIMP PositionOfColor(COLORREF colour, float* position) override;
        STDMETHODIMP PointOfColor(COLORREF colour, int* point) override;
        CKQGradientBarCtrl* m_pThis = nullptr;
    };
    XKQGradientBar m_xGradientBar;

protected:
    // The range is single precision: a VT_R4 bound, and a bound read as one (false when it does not convert).
    static VARIANT FloatVariant(float value);
    static bool ReadFloat(const VARIANT* value, float& out);
    IUnknown* GetControlFace(REFIID riid) override;
    bool OnWidgetEvent(QEvent* event) override;
    // Where the gradient lies; a plain bar fills its client area.
    virtual void LayoutBar();

private:
    std::unique_ptr<CInnerBar> m_inner;
};

void KQCtlRegisterGradientBarClass();
