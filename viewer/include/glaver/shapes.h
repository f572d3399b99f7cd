// The viewer's shape overlays: lines, frames (and the magnifier frame),
// ellipse outlines, filled rectangles, bitmaps and grips, text labels, the
// dotted grid and the output-area guides. Each shape draws itself in view
// pixels through its own user-to-view transform, then lets its children
// draw on top. The classes beginning with CVW are the ones the module makes.
#pragma once

#include <glaver/image_object.h>
#include <glaver/objects.h>
#include <glaver/paths.h> // the mix modes

#include <platform/gdi.h>

#include <string>

// Declares drawing objects built on CKQVWObject, which answer through overrides where they lie
// (GetRenderBox, GetRenderRgn), whether a point touches them (Hit) and how they draw on a surface
// (OnRender). The frame, ellipse and rectangle take their geometry setters from CKQVWBoxShape; the
// magnifier builds on the frame and the handle on the bitmap. Setters written inline without a
// flags argument just store the value, so a caller that wants the change on screen has to arrange
// the repaint itself. The small classes that close the header add no state or behaviour.
class QPainter;

DEFINE_GUID(CLSID_CKQVWLine, 0xBDD01CB0, 0xA78F, 0x11CF, 0xBA, 0x32, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CKQVWFrame, 0x053CC861, 0x7C9D, 0x11CF, 0xBA, 0x1D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CKQVWMagnifyFrame, 0x55AC829F, 0xF82E, 0x11D2, 0xB2, 0x2E, 0x00, 0xA0, 0xC9, 0x82, 0xA0, 0xB6);
DEFINE_GUID(CLSID_CKQVWEllipse, 0x77A6CAC0, 0x99F2, 0x11CF, 0xBA, 0x31, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CKQVWRect, 0xA7D4A580, 0xA3B2, 0x11CF, 0xBA, 0x31, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CKQVWBitmap, 0x4D80B760, 0x7E32, 0x11CF, 0xBA, 0x1D, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CKQVWHandle, 0xC0358B41, 0x8510, 0x11CF, 0xBA, 0x21, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CKQVWLabel, 0xA8D683D0, 0xAA3A, 0x11CF, 0xBA, 0x33, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWGrid, 0x95655B90, 0x886A, 0x11CF, 0xBA, 0x22, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
DEFINE_GUID(CLSID_CVWOutputArea, 0xDE936953, 0x788D, 0x11CF, 0xBA, 0x1C, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x72);
// A text drawer an OpenGL surface may answer for labels.
DEFINE_GUID(IID_IVWSurfaceTextDrawer, 0x44299707, 0xBCB1, 0x4856, 0x90, 0x35, 0xE7, 0x21, 0xF1, 0x2F, 0x22, 0x24);

// DrawText takes no height, so SetFontHeight has to come first. The text comes without a length
// and must therefore end in a null character. The order of the methods is part of the binary
// interface: a new one may not be put between them.
struct IVWSurfaceTextDrawer : IUnknown {
    STDMETHOD(SetFontHeight)(LONG height) PURE;
    STDMETHOD(DrawText)(LONG x, LONG y, const wchar_t* text) PURE;
};

// The handle grips of the module's bitmap resources.
constexpr UINT IDB_VW_HANDLE = 30000;
constexpr UINT IDB_VW_HANDLE_SELECTED = 30001;

// The values start at 1, so 0 names no channel. The DWORD base lets them pass straight into the
// plain DWORD channel parameters of the magnifier, which stores what it gets without a range
// check.
enum VWMAGNIFYCHANNEL : DWORD {
    VWMAGNIFY_LUMINANCE = 1,
    VWMAGNIFY_RED = 2,
    VWMAGNIFY_GREEN = 3,
    VWMAGNIFY_BLUE = 4,
};

// The luminance a magnifier shows for a pixel.
constexpr BYTE VWLuminance(BYTE r, BYTE g, BYTE b)
{
    // The weights add up to 65536, so the shift by 16 divides by their sum: a grey of value v
    // gives exactly v, and white gives 255. The largest sum, 255 * 65536, fits in 32 bits. The
    // fraction is cut off, not rounded: pure red gives 255 * 19595 >> 16 = 76, pure green 149 and
    // pure blue 29, which add up to 254. If a weight changes, the total must stay 65536, or white
    // would no longer map to 255.
    return static_cast<BYTE>((r * 19595u + g * 38470u + b * 7471u) >> 16);
}

class CKQVWLine : public CKQVWObject {
public:
    CKQVWLine() = default;
    // Both ends stay at (0, 0) and the thickness at 0 until they are set, since the constructor
    // takes colour and mode alone.
    CKQVWLine(COLORREF colour, int drawMode) : m_color(colour), m_drawMode(drawMode) {}
    BOOL IsA(REFGUID classId) const override;
    CVWPoint2d GetFrom() const { return m_from; }
    CVWPoint2d GetTo() const { return m_to; }
    // A line has no separate position: its first end stands for it, so code that handles shapes
    // through the base class sees the from point.
    CVWPoint2d GetPos() const override { return m_from; }
    void SetPos(const tagVWPOINT2D& p) override;
    void SetLine(const tagVWPOINT2D& from, const tagVWPOINT2D& to, ULONG flags);
    void SetColor(COLORREF colour) { m_color = colour; }
    void SetThickness(LONG thickness) { m_thickness = thickness; }
    void SetDrawMode(int mode) { m_drawMode = mode; }
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;

private:
    CVWBox2d OwnBox() const;
    tagVWPOINT2D m_from{0, 0};
    tagVWPOINT2D m_to{0, 0};
    COLORREF m_color = 0xFFFFFF;
    int m_drawMode = 13;
    LONG m_thickness = 0;
};

// What a frame, an ellipse and a rectangle share: a box that is their shape.
class CKQVWBoxShape : public CKQVWObject {
public:
    BOOL SetShapePos(const tagVWPOINT2D& p, ULONG flags);
    BOOL SetShapeSize(const tagVWSIZE2D& s, ULONG flags);
    BOOL SetShapeBox(const tagVWBOX2D& b, ULONG flags);
    void SetDrawMode(int mode) { m_drawMode = mode; }
    int GetDrawMode() const { return m_drawMode; }
    COLORREF GetColor() const { return m_color; }
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;

protected:
    // Protected, because this class supplies no drawing of its own: a shape is made through a
    // derived class that overrides OnRender. It has no box member either and adds just the colour
    // and the mode to what the base object holds.
    CKQVWBoxShape(COLORREF colour, int drawMode) : m_color(colour), m_drawMode(drawMode) {}
    // The box in view pixels as a rectangle.
    RECT ViewRect() const;
    // The change arrives as a callable whose type the compiler deduces. As the header gives the
    // template no body, code in other sources should go through SetShapePos, SetShapeSize or
    // SetShapeBox instead of calling it.
    template <class Change> void ChangeGeometry(ULONG flags, Change change);
    COLORREF m_color;
    int m_drawMode;
};

class CKQVWFrame : public CKQVWBoxShape {
public:
    // The mask is a member of the base object, so it cannot stand in the initialiser list and is
    // assigned in the body. Both constructors do it; a further one would have to do the same.
    CKQVWFrame() : CKQVWBoxShape(0xFFFFFF, 13) { m_dwSurfaceMask = 3; }
    CKQVWFrame(COLORREF colour, int drawMode) : CKQVWBoxShape(colour, drawMode) { m_dwSurfaceMask = 3; }
    BOOL IsA(REFGUID classId) const override;
    // Takes flags, unlike SetColor of the ellipse and the rectangle, which just store the colour.
    // CKQVWBoxShape has no SetColor, so the colour has to be changed through the concrete class.
    void SetColor(COLORREF colour, ULONG flags);
    // The three setters forward to the shared box shape and answer its BOOL unchanged, so a change
    // to the geometry rules there reaches the frame, the ellipse and the rectangle alike.
    BOOL SetFramePos(const tagVWPOINT2D& p, ULONG flags) { return SetShapePos(p, flags); }
    BOOL SetFrameSize(const tagVWSIZE2D& s, ULONG flags) { return SetShapeSize(s, flags); }
    BOOL SetFrameBox(const tagVWBOX2D& b, ULONG flags) { return SetShapeBox(b, flags); }
    // The region is the frame's own, while GetRenderBox and Hit stay those of the box shape.
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;

protected:
    BOOL OnCanRenderToSurface(const IViewerSurface* surface) const override;
    void DrawOutline(QPainter* painter) const;
};

class CKQVWMagnifyFrame : public CKQVWFrame {
public:
    // The frame's constructor has already set the mask to 3 when this body runs, so the assignment
    // here is what leaves 1. Without it the magnifier would keep the frame's mask.
    CKQVWMagnifyFrame() { m_dwSurfaceMask = 1; }
    CKQVWMagnifyFrame(COLORREF colour, int drawMode, DWORD factor, DWORD channel)
        : CKQVWFrame(colour, drawMode), m_factor(factor), m_channel(channel)
    {
        m_dwSurfaceMask = 1;
    }
    BOOL IsA(REFGUID classId) const override;
    void MagnifyBox(const tagVWBOX2D& source, tagVWBOX2D* destination, DWORD factor);
    void SetChannelDisplayed(DWORD channel) { m_channel = channel; }
    DWORD GetFactor() const { return m_factor; }
    // The pixels copied from for a rectangle at a factor.
    static RECT SourceRect(const RECT& r, DWORD factor);
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;

private:
    // There is no plain setter for the factor: it is 1 by default or comes from the constructor.
    // MagnifyBox and SourceRect take a factor as an argument and do not have to be given this one.
    DWORD m_factor = 1;
    DWORD m_channel = VWMAGNIFY_LUMINANCE;
};

class CKQVWEllipse : public CKQVWBoxShape {
public:
    CKQVWEllipse() : CKQVWBoxShape(0xFFFFFF, 13) {}
    CKQVWEllipse(COLORREF colour, int drawMode) : CKQVWBoxShape(colour, drawMode) {}
    BOOL IsA(REFGUID classId) const override;
    void SetColor(COLORREF colour) { m_color = colour; }
    BOOL SetEllipsePos(const tagVWPOINT2D& p, ULONG flags) { return SetShapePos(p, flags); }
    BOOL SetEllipseSize(const tagVWSIZE2D& s, ULONG flags) { return SetShapeSize(s, flags); }
    BOOL SetEllipseBox(const tagVWBOX2D& b, ULONG flags) { return SetShapeBox(b, flags); }
    void OnRender(IViewerSurface* surface) override;
};

class CKQVWRect : public CKQVWBoxShape {
public:
    CKQVWRect() : CKQVWBoxShape(0xFFFFFF, 13) {}
    CKQVWRect(COLORREF colour, int drawMode) : CKQVWBoxShape(colour, drawMode) {}
    BOOL IsA(REFGUID classId) const override;
    void SetColor(COLORREF colour) { m_color = colour; }
    BOOL SetRectPos(const tagVWPOINT2D& p, ULONG flags) { return SetShapePos(p, flags); }
    BOOL SetRectSize(const tagVWSIZE2D& s, ULONG flags) { return SetShapeSize(s, flags); }
    BOOL SetRectBox(const tagVWBOX2D& b, ULONG flags) { return SetShapeBox(b, flags); }
    void OnRender(IViewerSurface* surface) override;
};

class CKQVWBitmap : public CKQVWObject {
public:
    CKQVWBitmap();
    CKQVWBitmap(HINSTANCE instance, UINT id);
    ~CKQVWBitmap() override;
    BOOL IsA(REFGUID classId) const override;
    // 1 when the bitmap resource was obtained.
    BOOL SetBitmap(HINSTANCE instance, UINT id);
    SIZE GetBitmapSize();
    // The handle is lent: the object goes on holding it, so the caller must not delete it.
    HBITMAP GetBitmap() const { return m_hBitmap; }
    UINT GetBitmapId() const { return m_id; }
    void SetRasterOp(DWORD rop) { m_rop = rop; }
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;

protected:
    // The bitmap's pixel rectangle centred on the transformed position.
    RECT PixelRect() const;
    CVWBox2d OwnBox() const;

    HBITMAP m_hBitmap = nullptr;
    UINT m_id = 0;
    SIZE m_size{0, 0};
    // SRCCOPY writes the source pixels straight over the destination. Another raster operation,
    // set through SetRasterOp, can combine the two.
    DWORD m_rop = SRCCOPY;
    CKQVWOpenGLBitmapBlitter m_blitter;
};

class CKQVWHandle : public CKQVWBitmap {
public:
    CKQVWHandle();
    BOOL IsA(REFGUID classId) const override;
    DWORD SetAttributes(DWORD mask, int operation) override;
    // The position is the centre and needs no half-size correction, because the bitmap is drawn
    // centred on it.
    CVWPoint2d GetCenter() const { return GetPos(); }
    void SetHandlePos(const tagVWPOINT2D& p, ULONG flags);
};

class CKQVWLabel : public CKQVWObject {
public:
    CKQVWLabel() = default;
    // Explicit, so that a plain string does not silently turn into a label where one is expected.
    explicit CKQVWLabel(const wchar_t* text);
    ~CKQVWLabel() override;
    BOOL IsA(REFGUID classId) const override;
    void SetLabel(const wchar_t* text, ULONG flags);
    // Null for a label made by the default constructor that has not been given a text, so check
    // before using it as a string.
    const wchar_t* GetLabel() const { return m_text; }
    void SetLabelPos(const tagVWPOINT2D& p, ULONG flags);
    // Width and height of the text in the label's font, in pixels.
    SIZE TextExtent() const;
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    BOOL Hit(const tagVWPOINT2D& p) const override;
    void OnRender(IViewerSurface* surface) override;

protected:
    BOOL OnCanRenderToSurface(const IViewerSurface* surface) const override;

private:
    CVWBox2d OwnBox() const;
    wchar_t* m_text = nullptr;
};

class CVWGrid : public CKQVWObject {
public:
    CVWGrid() { m_dwSurfaceMask = 3; }
    BOOL IsA(REFGUID classId) const override;
    // Answers the step as it was set, which can be finer than the one in force. Use EffectiveStep
    // for the spacing at a given transform; being const, it leaves the stored step alone, so a
    // coarser step at one zoom does not carry over to the next.
    CVWSize2d GetStep() const { return m_step; }
    void SetStep(const tagVWSIZE2D& step) { m_step = step; }
    CVWSize2d GetOffset() const { return m_offset; }
    void SetOffset(const tagVWSIZE2D& offset) { m_offset = offset; }
    LONG GetDispOut() const { return m_dispOut; }
    void SetDispOut(LONG out) { m_dispOut = out; }
    void SetGridColor(COLORREF colour) { m_color = colour; }
    COLORREF GetGridColor() const { return m_color; }
    void SetUserToView(const tagVWTRANSFO4& t) override;
    void ResizeBox(IViewerSurface* surface);
    // The step in force at a transform: never closer than the minimum view distance.
    CVWSize2d EffectiveStep(const tagVWTRANSFO4& t) const;
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;

    // One value for all grids in the process: changing it affects the effective step of each of
    // them, and no grid is told.
    static unsigned s_uiMinDistBetweenDotInVCS;

private:
    tagVWSIZE2D m_step{20, 20};
    tagVWSIZE2D m_offset{0, 0};
    COLORREF m_color = 0x808080;
    LONG m_dispOut = 0;
};

class CVWOutputArea : public CKQVWObject {
public:
    CVWOutputArea();
    BOOL IsA(REFGUID classId) const override;
    // The three static helpers read no member, so the ratio and margin have to be passed in.
    // FitBox and ShrinkBox answer a new box and leave the given one as it was.
    static CVWBox2d FitBox(const tagVWBOX2D& box, double ratio, BOOL inside);
    static CVWBox2d ShrinkBox(const tagVWBOX2D& box, double margin);
    static double GetProjectAspectRatio();
    BOOL GetDisplaySafeAction() const { return m_displaySafeAction; }
    void SetDisplaySafeAction(BOOL on) { m_displaySafeAction = on; }
    BOOL GetDisplaySafeTitle() const { return m_displaySafeTitle; }
    void SetDisplaySafeTitle(BOOL on) { m_displaySafeTitle = on; }
    BOOL GetDisplaySafeCrosshair() const { return m_displaySafeCrosshair; }
    void SetDisplaySafeCrosshair(BOOL on) { m_displaySafeCrosshair = on; }
    BOOL GetSafeAreaOutside() const { return m_safeAreaOutside; }
    void SetSafeAreaOutside(BOOL on) { m_safeAreaOutside = on; }
    double GetSafeAreaAspectRatio() const { return m_aspectRatio; }
    void SetSafeAreaAspectRatio(double ratio) { m_aspectRatio = ratio; }
    double GetSafeActionMargin() const { return m_safeAction; }
    double GetSafeTitleMargin() const { return m_safeTitle; }
    CVWBox2d GetRenderBox(DWORD flags) override;
    IEnumVWBOX2D* GetRenderRgn(DWORD flags) const override;
    void OnRender(IViewerSurface* surface) override;

private:
    // The margins are fractions, 0.05 being five percent. They have getters but no setters, unlike
    // the aspect ratio.
    double m_safeAction = 0.05;
    double m_safeTitle = 0.1;
    // The one member here without an initialiser: a constructor has to set it, or reading it
    // before SetSafeAreaAspectRatio would give an indeterminate value.
    double m_aspectRatio;
    BOOL m_displaySafeAction = TRUE;
    BOOL m_displaySafeTitle = TRUE;
    BOOL m_displaySafeCrosshair = TRUE;
    BOOL m_safeAreaOutside = FALSE;
};

// Inherits the constructor with colour and mode; the default one is generated by the compiler. IsA
// is not overridden, so the object answers class questions just as its base does. The same holds
// for the classes below.
class CVWLine : public CKQVWLine {
public:
    using CKQVWLine::CKQVWLine;
};
// The inherited constructor still runs the frame's body, so the surface mask is 3 here too.
class CVWFrame : public CKQVWFrame {
public:
    using CKQVWFrame::CKQVWFrame;
};
class CVWEllipse : public CKQVWEllipse {
public:
    using CKQVWEllipse::CKQVWEllipse;
};
class CVWRect : public CKQVWRect {
public:
    using CKQVWRect::CKQVWRect;
};
class CVWBitmap : public CKQVWBitmap {
public:
    using CKQVWBitmap::CKQVWBitmap;
};
// The base has just a default constructor, which a using declaration does not inherit; the
// compiler generates one here that calls it.
class CVWHandle : public CKQVWHandle {
public:
    using CKQVWHandle::CKQVWHandle;
};
class CVWLabel : public CKQVWLabel {
public:
    using CKQVWLabel::CKQVWLabel;
};

