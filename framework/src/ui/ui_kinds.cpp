/*
 * Implements the visible kinds of CUIObject: text captions, filled boxes, bitmaps, buttons, a
 * vertically scrolling view and a holder for real Qt widgets. Drawing happens in the object's own
 * coordinates, with CUIObject::OnDraw painting the children before or after the object's own
 * picture. Settings are read as properties, which may come from an ancestor. Buttons and the
 * scroll view capture the mouse on press, follow it in OnMouseMove against the state saved at the
 * press, and let go in OnButtonUp.
 */
#include <pendra/ui_kinds.h>

#include <corbel/desktop_accessors.h>

#include <QCursor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstring>

namespace {

// A COLORREF holds red in its lowest byte, so 0x0000FF gives QColor(255, 0, 0).
QColor UIColour(COLORREF c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

bool UIKindEmpty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

bool UIKindMeets(CUIDC* dc, const RECT& r)
{
    RECT clip;
    return dc->GetClipBox(&clip) != NULLREGION && dc->RectVisible(r);
}

// A missing property reads as 0, so a caller cannot tell it from a stored 0.
long UIReadLong(const CUIObject* o, const GUID& id, unsigned long depth = UIDEPTH_ALL)
{
    tagUIPropVal v{};
    return o->GetProperty(id, &v, depth) ? v.lVal : 0;
}

// A painter clipped to the context and placed at the object's origin.
struct UIObjectPainter {
    explicit UIObjectPainter(CUIDC* dc) : p(dc->Painter())
    {
        // The clip is set before the translation because dc->Clip() is in device coordinates; set
        // afterwards, it would be shifted by the origin. The save is undone in the destructor, so
        // the painter comes back unchanged.
        p->save();
        p->setClipRegion(dc->Clip());
        p->translate(dc->Origin());
    }
    ~UIObjectPainter() { p->restore(); }
    QPainter* p;
};

QRect UIKindQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

} // namespace

// Copies the pixels of a GDI bitmap into a QImage. A null handle, an empty bitmap or an incomplete
// copy gives a null image, which callers test with isNull.
QImage UIBitmapToImage(HBITMAP bitmap)
{
    BITMAP info{};
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return {};
    // Format_RGB32 has the same layout as a 32-bit DIB, whose rows need no padding, so GetDIBits
    // can write straight into the image.
    QImage image(info.bmWidth, info.bmHeight, QImage::Format_RGB32);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = info.bmWidth;
    // A negative height asks for rows from top to bottom, as QImage stores them; a positive one
    // would turn the picture upside down.
    bi.bmiHeader.biHeight = -info.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(info.bmHeight), image.bits(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    return lines == info.bmHeight ? image : QImage();
}

// ---- Caption ----

CUICaption::CUICaption()
{
    // These defaults are stored on the caption itself, so they hide values set on its ancestors.
    // The type of each literal picks the UISetProperty overload and with it the field that is
    // filled.
    UISetProperty(this, UIPROP_BACKCOLOR, static_cast<unsigned long>(0xE0E0E0));
    UISetProperty(this, UIPROP_TEXTCOLOR, 0ul);
    UISetProperty(this, UIPROP_POINTSIZE, 85l);
    // The stored null ends the search here, so DrawingFont uses its sans serif fallback and not
    // the font of an ancestor.
    UISetProperty(this, UIPROP_FONT, static_cast<void*>(nullptr));
    UISetProperty(this, UIPROP_ORIENTATION, 0l);
    UISetProperty(this, UIPROP_BKMODE, 2l);
    UISetProperty(this, UIPROP_MAXEXTENT, 0l);
    UISetProperty(this, UIPROP_ALWAYSFIT, 1l);
    UISetProperty(this, UIPROP_AUTOSIZE, 1l);
}

// The property holds a pointer to a QFont that the caption copies but does not own, so that font
// must live for as long as the property points to it.
QFont CUICaption::DrawingFont() const
{
    tagUIPropVal v{};
    QFont font;
    if (GetProperty(UIPROP_FONT, &v, UIDEPTH_ALL) && v.pvVal)
        font = *static_cast<const QFont*>(v.pvVal);
    else
        font.setStyleHint(QFont::SansSerif), font.setFamily(QStringLiteral("Sans Serif"));
    // The size is in tenths of a point and overrides the size of a supplied font too: 85 gives
    // 8.5. Zero or less keeps the font's own size.
    const long tenths = UIReadLong(this, UIPROP_POINTSIZE);
    if (tenths > 0)
        font.setPointSizeF(tenths / 10.0);
    return font;
}

namespace {

// The length a text needs along its line: its advance and a margin of 2 each side, at least 8.
int UINeededLength(const QFontMetrics& fm, const QString& text)
{
    return std::max(fm.horizontalAdvance(text) + 4, 8);
}

} // namespace

// The two sides swap for a vertical caption: a text 60 wide in a font 15 high needs {64, 15} lying
// and {15, 64} standing. The context is not used, so GetTip can pass null.
SIZE CUICaption::GetOptimalSize(CUIDC*) const
{
    const QFontMetrics fm(DrawingFont());
    const int length = UINeededLength(fm, QString::fromStdWString(GetCaption()));
    const int thickness = fm.height();
    return UIReadLong(this, UIPROP_ORIENTATION) == 1 ? SIZE{thickness, length} : SIZE{length, thickness};
}

// Offers the full text as a tip when the caption is too small to show it, and an empty string when
// it fits. A null buffer with length 0 merely asks whether tips are supported.
int CUICaption::GetTip(wchar_t* buffer, int length) const
{
    if (!buffer)
        return length == 0 ? 1 : 0;
    if (length <= 0)
        return 1;
    buffer[0] = 0;
    const SIZE now = GetSize();
    const SIZE best = GetOptimalSize(nullptr);
    if (now.cx < best.cx || now.cy < best.cy) {
        const std::wstring& text = GetCaption();
        // One place is kept for the terminator: a buffer of 10 takes at most 9 characters.
        const size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
        std::wmemcpy(buffer, text.data(), n);
        buffer[n] = 0;
    }
    return 1;
}

// Painting can change the layout: with auto size on, the caption first resizes itself to its text
// and then draws, shortening the text with dots if there is still too little room.
void CUICaption::OnDraw(CUIDC* dc)
{
    RECT clip;
    if (dc->GetClipBox(&clip) == NULLREGION)
        return;
    const QFont font = DrawingFont();
    const QFontMetrics fm(font);
    const bool vertical = UIReadLong(this, UIPROP_ORIENTATION) == 1;
    const long bkMode = UIReadLong(this, UIPROP_BKMODE);
    const COLORREF back = UIGetBackColor(this, UIDEPTH_ALL);
    const COLORREF textColour = static_cast<COLORREF>(UIReadLong(this, UIPROP_TEXTCOLOR));
    const QString text = QString::fromStdWString(GetCaption());
    const int length = UINeededLength(fm, text);
    const int thickness = fm.height();
    SIZE size = GetSize();
    int needed = length;

    // Depth 1 looks at the caption and its parent, no higher.
    if (UIPropertyIsTrue(this, UIPROP_AUTOSIZE, 1)) {
        const bool small =
            vertical ? (size.cy < length || size.cx < thickness) : (size.cx < length || size.cy < thickness);
        if (small || UIPropertyIsTrue(this, UIPROP_ALWAYSFIT, 1)) {
            // An extent of 0 stands for the parent's length less 2, so a parent 200 wide allows
            // 198. Without a parent the limit stays 0 and no resize takes place.
            long limit = UIReadLong(this, UIPROP_MAXEXTENT);
            if (limit == 0 && m_pParent) {
                const SIZE ps = m_pParent->GetSize();
                limit = (vertical ? ps.cy : ps.cx) - 2;
            }
            if (limit > 0) {
                RECT r = GetRect();
                const int attach = GetAttachments();
                const int along = std::min<long>(length, limit);
                if (!vertical) {
                    // The edge the caption is attached to stays put: attached right but not left,
                    // it grows to the left; otherwise the left edge holds.
                    if ((attach & UIATTACH_RIGHT) && !(attach & UIATTACH_LEFT))
                        r.left = r.right - along;
                    else
                        r.right = r.left + along;
                    r.bottom = r.top + thickness;
                } else {
                    // A vertical caption holds its bottom edge, where its text begins, unless it
                    // is attached to the top alone.
                    if ((attach & UIATTACH_TOP) && !(attach & UIATTACH_BOTTOM))
                        r.bottom = r.top + along;
                    else
                        r.top = r.bottom - along;
                    r.right = r.left + thickness;
                }
                // OnResize also moves attached children. The size is read again because the
                // drawing below depends on it.
                OnResize(r);
                size = GetSize();
            }
        }
    } else {
        // Without auto size the text is taken to fit what the caption has.
        needed = vertical ? size.cy : size.cx;
    }

    RECT r{0, 0, size.cx, size.cy};
    if (!dc->RectVisible(r))
        return;
    {
        // The inner scope gives the painter back its old state before the children are drawn.
        UIObjectPainter op(dc);
        QPainter* p = op.p;
        p->setFont(font);
        // Mode 1 leaves what is behind the text visible; the constructor's 2 fills it.
        if (bkMode != 1)
            p->fillRect(UIKindQRect(r), UIColour(back));
        p->setPen(UIColour(textColour));
        // Text drawn from a reference point at its top-left, turned upward for vertical captions.
        auto drawAt = [&](int x, int y, const QString& s) {
            p->save();
            p->translate(x, y);
            if (vertical)
                p->rotate(-90);
            // drawText places the baseline, so the ascent is added to put the top of the text at
            // the reference point.
            p->drawText(0, fm.ascent(), s);
            p->restore();
        };
        const int available = vertical ? size.cy : size.cx;
        if (needed > available) {
            const QString dots = QStringLiteral("...");
            const int e = fm.horizontalAdvance(dots);
            if (vertical)
                r.top += e;
            else
                r.right -= e;
            const int room = vertical ? r.bottom - r.top : r.right - r.left;
            const int n = static_cast<int>(text.size());
            // Characters are cut from the end until the prefix fits beside the dots. With 10
            // characters, prefixes of 9 down to 5 are tried, and 4 are used if none fits. Texts of
            // 5 or fewer lose one character without a test.
            int i = 1;
            if (n > 5) {
                for (; i < n - 4; ++i)
                    if (UINeededLength(fm, text.left(n - i)) <= room)
                        break;
            }
            const QString prefix = text.left(std::max(n - i, 0));
            const int w = UINeededLength(fm, prefix);
            if (!vertical) {
                // The needed length includes a margin of 2 on each side, so the dots follow the
                // prefix directly: an advance of 50 gives w = 54, the prefix starts at 2 and the
                // dots at 52.
                drawAt(r.left + 2, r.top, prefix);
                drawAt(r.left + w - 2, r.top, dots);
            } else {
                // Vertical text runs upward, so the offsets are taken from the bottom edge.
                drawAt(r.left, r.bottom - 2, prefix);
                drawAt(r.left, r.bottom - w + 2, dots);
            }
        } else if (!vertical) {
            // Centres the text: in a width of 100, an advance of 60 starts at 50 - 30 = 20.
            drawAt(r.left + size.cx / 2 - fm.horizontalAdvance(text) / 2, r.top, text);
        } else {
            // The start lies below the middle because the text reads upward: height 100 and
            // advance 60 start at 80 and end at 20.
            drawAt(r.left, r.top + size.cy / 2 + fm.horizontalAdvance(text) / 2, text);
        }
    }
    CUIObject::OnDraw(dc);
}

// ---- Box ----

CUIBox::CUIBox() : m_clrBox(UIGetBackColor(this, UIDEPTH_ALL))
{
}

CUIBox::CUIBox(COLORREF colour) : m_clrBox(colour)
{
    // Storing the colour as a property lets children inherit it.
    UISetBackColor(this, colour);
}

void CUIBox::SetColor(COLORREF colour)
{
    if (colour == m_clrBox)
        return;
    // Clearing the flag makes OnDraw read the colour again, which then finds the one stored below.
    m_bBrush = false;
    m_clrBox = colour;
    UISetBackColor(this, colour);
}

void CUIBox::OnDraw(CUIDC* dc)
{
    const RECT r = GetThisRect();
    if (!UIKindMeets(dc, r))
        return;
    // The colour is looked up once and kept, so a later change of the property shows only after
    // SetColor has cleared the flag.
    if (!m_bBrush) {
        // The colour inherited when the box first paints.
        m_clrBox = UIGetBackColor(this, UIDEPTH_ALL);
        m_bBrush = true;
    }
    dc->FillRect(r, m_clrBox);
    CUIObject::OnDraw(dc);
}

// ---- Bitmap ----

CUIBitmap::CUIBitmap(const CUIBitmap& other)
    : CUIObject(other), m_hInstance(other.m_hInstance), m_nBitmapId(other.m_nBitmapId),
      m_dwBlitMode(other.m_dwBlitMode), m_nDrawMode(other.m_nDrawMode)
{
}

// The copy constructor leaves out the handle, so a copy loads its own and this releases just what
// Load obtained here.
CUIBitmap::~CUIBitmap()
{
    if (m_hBitmap)
        UIBitmapManagerReleaseBitmap(m_hBitmap);
}

// Only notes which bitmap is wanted; Load fetches it when it is first needed. Asking for the
// current one changes nothing, which lets CUIBitmapButton::OnDraw call this at each paint without
// a reload.
int CUIBitmap::SetBitmap(HINSTANCE module, UINT number)
{
    if (module == m_hInstance && number == m_nBitmapId)
        return 0;
    if (m_hBitmap)
        UIBitmapManagerReleaseBitmap(m_hBitmap);
    m_hBitmap = nullptr;
    m_sizeBitmap = {};
    m_hInstance = module;
    m_nBitmapId = number;
    return 0;
}

// Tells whether there is a bitmap to draw, loading it if necessary. After a failed load the handle
// stays null, so the next call tries again.
bool CUIBitmap::Load()
{
    if (!m_hBitmap && m_hInstance) {
        m_hBitmap = UIBitmapManagerGetBitmap(m_hInstance, m_nBitmapId);
        m_sizeBitmap = UIGetBitmapSize(m_hBitmap);
    }
    return m_hBitmap && m_sizeBitmap.cx > 0 && m_sizeBitmap.cy > 0;
}

SIZE CUIBitmap::GetBitmapSize()
{
    Load();
    return m_hBitmap ? m_sizeBitmap : SIZE{};
}

void CUIBitmap::DrawBitmap(CUIDC* dc)
{
    if (!Load())
        return;
    const QImage image = UIBitmapToImage(m_hBitmap);
    if (image.isNull())
        return;
    UIObjectPainter op(dc);
    const QRect own = UIKindQRect(GetThisRect());
    // Drawing at natural size could run past the object, so the clip is narrowed to its own area.
    op.p->setClipRect(own, Qt::IntersectClip);
    switch (m_dwBlitMode) {
    case SRCPAINT: op.p->setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
    case SRCAND: op.p->setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
    case SRCINVERT: op.p->setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    default: break;
    }
    // Mode 0 draws at natural size from the top left, 1 stretches to the object and 2 tiles it;
    // other values draw nothing.
    switch (m_nDrawMode) {
    case 0: op.p->drawImage(QPoint(0, 0), image); break;
    case 1: op.p->drawImage(own, image); break;
    case 2: op.p->drawTiledPixmap(own, QPixmap::fromImage(image)); break;
    default: break;
    }
}

void CUIBitmap::OnDraw(CUIDC* dc)
{
    // When clipping children, they are painted first and cut out of the clip, so the bitmap fills
    // just what they leave. Otherwise the bitmap goes first and the children on top.
    const bool clipChildren = GetAttributes(UIATTR_CLIPCHILDREN) != 0;
    if (clipChildren)
        CUIObject::OnDraw(dc);
    DrawBitmap(dc);
    if (!clipChildren)
        CUIObject::OnDraw(dc);
}

// ---- Bitmap button ----

void CUIBitmapButton::SetBitmapOff(HINSTANCE module, UINT number)
{
    m_hInstOff = module;
    m_nIdOff = number;
    // The picture is switched at once if it belongs to the present state, so GetBitmapSize is
    // right before the next paint.
    if (!GetAttributes(UIATTR_ON))
        SetBitmap(module, number);
}

void CUIBitmapButton::SetBitmapOn(HINSTANCE module, UINT number)
{
    m_hInstOn = module;
    m_nIdOn = number;
    if (GetAttributes(UIATTR_ON))
        SetBitmap(module, number);
}

void CUIBitmapButton::OnDraw(CUIDC* dc)
{
    if (!UIKindMeets(dc, GetThisRect()))
        return;
    if (GetAttributes(UIATTR_ON))
        SetBitmap(m_hInstOn, m_nIdOn);
    else
        SetBitmap(m_hInstOff, m_nIdOff);
    CUIBitmap::OnDraw(dc);
}

int CUIBitmapButton::OnButtonDown(int button, UINT keys, UINT extra, const POINT& point)
{
    // While this button has the mouse, further presses are swallowed; otherwise children get the
    // press first.
    if (MouseCaptured(this) || CUIObject::OnButtonDown(button, keys, extra, point))
        return 1;
    if (button != 1)
        return 0;
    // The state before the press is kept, so OnMouseMove can restore it when the pointer leaves
    // the button.
    m_bWasOn = GetAttributes(UIATTR_ON) != 0;
    if (SetAttributes(UIATTR_ON, UISETATTR_TOGGLE))
        InvalidateRect(GetThisRect(), 0);
    return CaptureMouse(0);
}

int CUIBitmapButton::OnMouseMove(UINT keys, const POINT& p)
{
    // During a capture the base returns 0 without asking children, so the tracking below is
    // reached.
    if (CUIObject::OnMouseMove(keys, p))
        return 1;
    if (!MouseCaptured(this))
        return 0;
    const RECT r = GetThisRect();
    const bool inside = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    // Inside, the button shows the opposite of its old state, and outside the old one. If it was
    // off, inside sets it and outside clears it. The result is nonzero only on a real change,
    // which saves repaints.
    if (SetAttributes(UIATTR_ON, (inside != m_bWasOn) ? UISETATTR_SET : UISETATTR_CLEAR))
        InvalidateRect(GetThisRect(), 0);
    return 1;
}

int CUIBitmapButton::OnButtonUp(int button, UINT keys, const POINT& point)
{
    // The state is left as the last move set it, so letting go outside cancels the press.
    if (MouseCaptured(this) && button == 1)
        return ReleaseMouse();
    return CUIObject::OnButtonUp(button, keys, point);
}

// ---- Virtual buttons ----

void CUIVirtualButton::SetBit(DWORD bit, int flag)
{
    const DWORD old = m_dwButtonState;
    m_dwButtonState = flag ? (old | bit) : (old & ~bit);
    if (old != m_dwButtonState)
        InvalidateRect(GetThisRect(), 0);
}

// Picks the drawing for the current state. Disabled wins over the rest; then on adds 2 and down
// adds 1, so on and down together give 3.
int CUIVirtualButton::GetBitmapIndex() const
{
    if (IsButtonDisabled())
        return 4;
    if (IsButtonOn())
        return IsButtonDown() ? 3 : 2;
    return IsButtonDown() ? 1 : 0;
}

int CUIVirtualButton::OnButtonDown(int button, UINT keys, UINT extra, const POINT& point)
{
    if (MouseCaptured(this) || CUIObject::OnButtonDown(button, keys, extra, point))
        return 1;
    if (button != 1 || IsButtonDisabled())
        return 0;
    // The down bit is changed directly here and in OnMouseMove; SetButtonDown is called at
    // release, with the final state.
    m_bWasDown = IsButtonDown() != 0;
    m_dwButtonState ^= 1;
    InvalidateRect(GetThisRect(), 0);
    return CaptureMouse(0);
}

int CUIVirtualButton::OnMouseMove(UINT keys, const POINT& point)
{
    if (CUIObject::OnMouseMove(keys, point))
        return 1;
    if (!MouseCaptured(this))
        return 0;
    // As long as the pointer is on the button it shows the reverse of its state before the press,
    // and elsewhere that state.
    const bool down = m_bWasDown != (Hit(point) != 0);
    m_dwButtonState = down ? (m_dwButtonState | 1) : (m_dwButtonState & ~1u);
    InvalidateRect(GetThisRect(), 0);
    return 1;
}

int CUIVirtualButton::OnButtonUp(int button, UINT keys, const POINT& point)
{
    if (MouseCaptured(this) && button == 1) {
        // The capture ends first, so whatever SetButtonDown sets off runs without it.
        ReleaseMouse();
        // A derived button acts on the final state here.
        SetButtonDown(IsButtonDown());
        return 1;
    }
    return CUIObject::OnButtonUp(button, keys, point);
}

// For these buttons, on means that the pointer is over them: GetBitmapIndex then gives 2 or 3
// unless the button is disabled.
void CUIVirtualButton::OnMouseEnter()
{
    SetButtonOn(1);
    InvalidateRect(GetThisRect(), 0);
}

void CUIVirtualButton::OnMouseLeave()
{
    SetButtonOn(0);
    InvalidateRect(GetThisRect(), 0);
}

// The count fixes how many state drawings there are; a negative one is taken as 0.
CUIVirtualButtonParent::CUIVirtualButtonParent(int count) : m_phBitmaps(static_cast<size_t>(std::max(count, 0)))
{
}

// The copy gets as many empty slots but no handles, since the destructor releases what is in them.
// It needs its own call of _SetBitmaps.
CUIVirtualButtonParent::CUIVirtualButtonParent(const CUIVirtualButtonParent& other)
    : CUIBitmap(other), m_phBitmaps(other.m_phBitmaps.size())
{
}

CUIVirtualButtonParent::~CUIVirtualButtonParent()
{
    UIBitmapManagerReleaseBitmaps(static_cast<UINT>(m_phBitmaps.size()), m_phBitmaps.data());
}

int CUIVirtualButtonParent::_SetBitmaps(HINSTANCE module, UINT first)
{
    UIBitmapManagerReleaseBitmaps(static_cast<UINT>(m_phBitmaps.size()), m_phBitmaps.data());
    UIBitmapManagerGetBitmaps(module, first, static_cast<UINT>(m_phBitmaps.size()), m_phBitmaps.data());
    // The drawing in slot 0 gives the size for all states. With no slots the size is zero, which
    // keeps OnDraw from reading slot 0.
    m_sizeBase = m_phBitmaps.empty() ? SIZE{} : UIGetBitmapSize(m_phBitmaps[0]);
    return 0;
}

void CUIVirtualButtonParent::OnDraw(CUIDC* dc)
{
    if (!UIKindMeets(dc, GetThisRect()) || m_sizeBase.cx == 0 || m_sizeBase.cy == 0)
        return;
    QImage composite = UIBitmapToImage(m_phBitmaps[0]);
    if (composite.isNull())
        return;
    {
        // Each button shows its own rectangle cut from the drawing of its state.
        QPainter p(&composite);
        for (int i = 0; i < GetNumChildren(); ++i) {
            auto* button = GetChildAt(i);
            if (!button->IsA(UIKIND_VIRTUALBUTTON))
                continue;
            const int index = static_cast<CUIVirtualButton*>(button)->GetBitmapIndex();
            // State 0 is already in the base picture. A state without a drawing falls back to it:
            // with 4 bitmaps, a disabled button (4) looks normal.
            if (index == 0 || index >= static_cast<int>(m_phBitmaps.size()))
                continue;
            const QImage state = UIBitmapToImage(m_phBitmaps[static_cast<size_t>(index)]);
            const QRect r = UIKindQRect(button->GetRect());
            // The same rectangle serves as source and target, so the state drawings must share the
            // layout of the base.
            if (!state.isNull())
                p.drawImage(r, state, r);
        }
    }
    {
        UIObjectPainter op(dc);
        const SIZE s = GetSize();
        op.p->setClipRect(QRect(0, 0, s.cx, m_sizeBase.cy), Qt::IntersectClip);
        op.p->drawImage(QPoint(0, 0), composite);
    }
    CUIObject::OnDraw(dc);
}

// ---- Scroll view ----

CUIScrollView::CUIScrollView()
{
    MakePane();
}

CUIScrollView::CUIScrollView(const CUIScrollView& other) : CUIObject(other)
{
    MakePane();
}

// Both constructors need this, because copying a CUIObject does not bring its children along.
void CUIScrollView::MakePane()
{
    SetAttributes(UIATTR_CLIPCHILDREN, UISETATTR_SET);
    auto* pane = new CUIObject;
    pane->SetId(UISCROLLVIEW_PANE);
    // A transparent pane does not answer hits itself, so a press beside its children stays with
    // the scroll view.
    pane->SetAttributes(UIATTR_TRANSPARENT, UISETATTR_SET);
    pane->SetAttachments(UIATTACH_LEFT | UIATTACH_RIGHT);
    const SIZE s = GetSize();
    pane->OnResize({0, 0, s.cx, s.cy});
    AppendChild(pane);
    pane->Initialize();
    // AppendChild took a reference of its own; this gives up the one from new, leaving the pane to
    // the view.
    pane->Release();
}

bool CUIScrollView::CanScroll() const
{
    const CUIObject* pane = Pane();
    if (!pane)
        return false;
    // A pane that is already shifted up counts even if it has become shorter than the view, so
    // that it can be brought back.
    return pane->GetSize().cy > GetSize().cy || pane->GetPos().y < 0;
}

UICURSOR CUIScrollView::GetCursor(const POINT& point) const
{
    // Qt::ArrowCursor is 0, so the added 1 makes the value nonzero.
    if (!CanScroll() || !InScrollRegion(point))
        return static_cast<UICURSOR>(Qt::ArrowCursor) + 1;
    return UILoadStdKQCursor(UICURSOR_HANDOPEN);
}

int CUIScrollView::GetProperty(const GUID& id, tagUIPropVal* value, unsigned long depth) const
{
    // The cursor is worked out from the present pointer position, not stored. Children without a
    // cursor of their own reach this through their parent chain.
    if (id == UIPROP_CURSOR) {
        const QPoint at = QCursor::pos();
        if (value)
            value->lVal = GetCursor(ScreenToThis({at.x(), at.y()}));
        return 1;
    }
    return CUIObject::GetProperty(id, value, depth);
}

// The pane can be taller than the view, so requests are cut to the visible part: in a view 100
// high, rows 80 to 130 become 80 to 100.
void CUIScrollView::InvalidateRect(const RECT& rect, int update)
{
    const RECT own = GetThisRect();
    const RECT r{std::max(rect.left, own.left), std::max(rect.top, own.top), std::min(rect.right, own.right),
                 std::min(rect.bottom, own.bottom)};
    if (!UIKindEmpty(r))
        CUIObject::InvalidateRect(r, update);
}

void CUIScrollView::InvalidateRgn(const CUIRgn& region, int update)
{
    const CUIRgn inside = region & CUIRgn(GetThisRect());
    if (inside.IsNotEmpty())
        CUIObject::InvalidateRgn(inside, update);
}

void CUIScrollView::OnDraw(CUIDC* dc)
{
    if (dc->IntersectClipRect(GetThisRect()) == NULLREGION)
        return;
    // Children come first because MakePane set UIATTR_CLIPCHILDREN: their areas leave the clip,
    // and the background then fills the rest.
    CUIObject::OnDraw(dc);
    dc->FillRect(GetThisRect(), KQGetBackgroundColor());
}

int CUIScrollView::OnButtonDown(int button, UINT keys, UINT extra, const POINT& p)
{
    if (MouseCaptured(this) || CUIObject::OnButtonDown(button, keys, extra, p))
        return 1;
    if (button != 1 || !InScrollRegion(p) || !CanScroll())
        return 0;
    const CUIObject* pane = Pane();
    m_nDragStartOffset = pane->GetPos().y;
    m_ptDragStart = p;
    // Long content moves faster than the pointer: a pane of 1000 in a view of 300 gives 3, so 10
    // pixels of drag scroll 30. The ratio is at least 1, and the inner max prevents a division by
    // zero.
    m_dDragRatio = std::max(1, static_cast<int>(pane->GetSize().cy / std::max<LONG>(GetSize().cy, 1)));
    const int captured = CaptureMouse(0);
    if (QWidget* window = UIGetWindow(this))
        window->setCursor(Qt::ClosedHandCursor);
    return captured;
}

int CUIScrollView::OnMouseMove(UINT keys, const POINT& p)
{
    if (CUIObject::OnMouseMove(keys, p))
        return 1;
    // 0x7FFFFFFF in m_nDragStartOffset marks that no drag is going on.
    if (!MouseCaptured(this) || m_nDragStartOffset == 0x7FFFFFFF)
        return 0;
    // The offset is counted from the start of the drag, so moves cut off at an end do not add up
    // to an error.
    ChangeVerticalOffset(m_nDragStartOffset + static_cast<int>((p.y - m_ptDragStart.y) * m_dDragRatio), 1);
    return 1;
}

int CUIScrollView::OnButtonUp(int button, UINT keys, const POINT& p)
{
    if (MouseCaptured(this) && button == 1) {
        const bool dragging = m_nDragStartOffset != 0x7FFFFFFF;
        // The mark is reset before ReleaseMouse, so nothing that call sets off sees a drag in
        // progress.
        m_nDragStartOffset = 0x7FFFFFFF;
        if (dragging)
            ReleaseMouse();
        return 1;
    }
    return CUIObject::OnButtonUp(button, keys, p);
}

// Moves the pane to the offset, kept between view height minus pane height and 0. A pane of 300 in
// a view of 100 may go from -200 to 0.
void CUIScrollView::ChangeVerticalOffset(int offset, int mode)
{
    CUIObject* pane = Pane();
    if (!pane)
        return;
    const int h = pane->GetSize().cy, v = GetSize().cy, y = pane->GetPos().y;
    if (offset + h < v)
        offset = v - h;
    // This comes second so that short content sits at the top: a pane of 80 in a view of 100 is
    // first pushed to 20, then back to 0.
    if (offset > 0)
        offset = 0;
    if (offset == y)
        return;
    // Called before the pane moves, so the pane still has its old position here.
    OnVerticalOffsetChange(offset);
    QWidget* window = UIGetWindow(this);
    if (window && mode == 0)
        InvalidateRect(GetThisRect(), 0);
    pane->SetPos({pane->GetPos().x, offset});
    // Mode 1 shifts the pixels already on screen, so Qt repaints little more than the uncovered
    // strip; mode 0 repaints the whole view.
    if (window && mode == 1) {
        const RECT screen = UITranslateRectToScreen(this, GetThisRect());
        const QPoint at = window->mapFromGlobal(QPoint(screen.left, screen.top));
        window->scroll(0, offset - y, QRect(at, QSize(screen.right - screen.left, screen.bottom - screen.top)));
    }
}

void CUIScrollView::OnResize(const RECT& rect)
{
    CUIObject::OnResize(rect);
    CUIObject* pane = Pane();
    if (!pane)
        return;
    const int h = pane->GetSize().cy, v = GetSize().cy, y = pane->GetPos().y;
    int next = y;
    // A view that grows must not show a gap under the content: a pane of 300 at -200 in a view
    // grown from 100 to 150 moves to -150.
    if (h + next < v)
        next = v - h;
    if (v >= h && next > 0)
        next = 0;
    if (next != y)
        pane->SetPos({pane->GetPos().x, next});
}

// ---- Window host ----

CUIWndHost::~CUIWndHost()
{
    // Qt deletes child widgets with their parent, so a hosted widget goes with the container.
    delete m_hWndContainer.data();
}

int CUIWndHost::OnReparent(CUIObject* parent, int index)
{
    if (!parent) {
        // Leaving the tree destroys the container, and with it a widget still hosted in it.
        delete m_hWndContainer.data();
        return CUIObject::OnReparent(nullptr, index);
    }
    if (!CUIObject::OnReparent(parent, index))
        return 0;
    QWidget* window = UIGetWindow(this);
    if (!window)
        return m_hWndContainer ? 1 : 0;
    if (m_hWndContainer) {
        m_hWndContainer->setParent(window);
    } else {
        m_hWndContainer = new QWidget(window);
    }
    m_hWndContainer->setGeometry(UIKindQRect(GetRect()));
    // QWidget::setParent hides the widget, so a moved container has to be shown again.
    m_hWndContainer->show();
    return 1;
}

// Works only once the host has a container, which OnReparent makes when a window is found. The
// container becomes the widget's Qt parent and so its owner; a null widget deletes the hosted one
// and returns 0.
int CUIWndHost::Host(QWidget* widget)
{
    if (!m_hWndContainer)
        return 0;
    if (!widget) {
        delete m_hWndHosted.data();
        return 0;
    }
    widget->setParent(m_hWndContainer);
    m_hWndHosted = widget;
    widget->setGeometry(m_hWndContainer->rect());
    widget->show();
    return 1;
}

void CUIWndHost::SetSize(const SIZE& size)
{
    // The base goes first because GetRect below must give the new size.
    CUIObject::SetSize(size);
    if (m_hWndContainer) {
        m_hWndContainer->setGeometry(UIKindQRect(GetRect()));
        if (m_hWndHosted)
            m_hWndHosted->setGeometry(0, 0, size.cx, size.cy);
    }
}
