// The colour chip.
#include "wickel/colour_chip.h"

#include "wickel/colour_chip_popup.h"
#include "wickel/colour_editor.h"
#include "wickel/face_macros.h"
#include "wickel/module.h"

#include <corbel/color_display_mode.h>
#include <corbel/color_picker.h>
#include <pendra/busy.h>

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// {B0961DC6-8A57-4D94-8CA7-6D120F0BD476}
const GUID kChipPickerTypeId = {0xB0961DC6, 0x8A57, 0x4D94, {0x8C, 0xA7, 0x6D, 0x12, 0x0F, 0x0B, 0xD4, 0x76}};
// {0454D3C6-A42F-49E7-ADB4-DDBED28ABF77}
const GUID kChipEnableDblClkId = {0x0454D3C6, 0xA42F, 0x49E7, {0xAD, 0xB4, 0xDD, 0xBE, 0xD2, 0x8A, 0xBF, 0x77}};

// Posted by the chip to its own window when Escape is pressed, and answered in WindowProc with
// Cancel.
constexpr UINT kChipCancelMode = 0x001F;

// The frame images' sizes by index (the frame of each type, the undefined
// frame, the eyedropper's three states).
constexpr SIZE kChipFrameSizes[8] = {{28, 28}, {143, 71}, {66, 42}, {65, 42}, {28, 28}, {26, 26}, {26, 26}, {26, 26}};

// The replaceable hooks for reading a screen colour, asking whether something is busy and running
// a drag. One set serves all chips, and the reference returned lets KQCtlSetColorChipServices
// overwrite it.
KQCOLORCHIPSERVICES& Services()
{
    static KQCOLORCHIPSERVICES services{
        [](const POINT& p, float& r, float& g, float& b, float& a) { return KQPickColorAtPoint(p, r, g, b, a); },
        [] { return KQBusyWith(); },
        // The chip keeps its colour whatever the receiver did.
        [](QDrag& drag) { drag.exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction); }};
    return services;
}

QColor Q(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

// Right and bottom edges are outside. Two rectangles that share an edge, such as the halves of a
// comparison chip, therefore never both contain a point, and an empty one contains none.
bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Clamps first, then cuts off the fraction instead of rounding: 0.5 gives 127, and only 1.0 or
// more gives 255.
int Byte(double v)
{
    return static_cast<int>(std::clamp(v, 0.0, 1.0) * 255.0);
}

// A colour's channels into whichever outputs are given.
void ChipChannels(const qbILColor& c, double* red, double* green, double* blue, double* alpha)
{
    if (red)
        *red = c.GetRed();
    if (green)
        *green = c.GetGreen();
    if (blue)
        *blue = c.GetBlue();
    if (alpha)
        *alpha = c.GetAlpha();
}

// The same as bytes, clamped as the packed colour is: a channel out of 0..1 reads as its end.
void ChipChannelBytes(const qbILColor& c, int* red, int* green, int* blue, int* alpha)
{
    if (red)
        *red = Byte(c.GetRed());
    if (green)
        *green = Byte(c.GetGreen());
    if (blue)
        *blue = Byte(c.GetBlue());
    if (alpha)
        *alpha = Byte(c.GetAlpha());
}

// A frame image drawn as a sunken bevel; each index has its own face shade
// so that the state drawn can be told apart.
void DrawFrame(QPainter& painter, int index, const RECT& r)
{
    // The index is used unchecked and must be 0 to 7; Render clamps it before the call.
    static constexpr int kShade[8] = {150, 150, 140, 130, 110, 160, 90, 200};
    const QRect q(r.left, r.top, r.right - r.left, r.bottom - r.top);
    if (q.isEmpty())
        return;
    painter.fillRect(q, QColor(kShade[index], kShade[index], kShade[index]));
    painter.fillRect(q.left(), q.top(), q.width(), 1, QColor(64, 64, 64));
    painter.fillRect(q.left(), q.top(), 1, q.height(), QColor(64, 64, 64));
    // QRect's bottom() and right() are the last row and column inside the rectangle, so the light
    // edges stay within it. Being drawn last, they take the corners they share with the dark ones.
    painter.fillRect(q.left(), q.bottom(), q.width(), 1, QColor(230, 230, 230));
    painter.fillRect(q.right(), q.top(), 1, q.height(), QColor(230, 230, 230));
}

// Writes the lowest byte first whatever the machine's own order, so the block has one layout
// everywhere. 1.0 has the bits 0x3FF0000000000000 and comes out as six zero bytes, then F0 and 3F.
void WriteLE(unsigned char* out, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double ReadLE(const unsigned char* in)
{
    std::uint64_t bits = 0;
    // The byte is widened before the shift; as a plain int it could not be shifted by up to 56
    // bits.
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

// Lays out red, green, blue and alpha as four doubles at offsets 0, 8, 16 and 24, so
// kKQColorChipBlockSize has to be at least 32. KQColorChipReadBlock is the reverse.
QByteArray KQColorChipMakeBlock(double red, double green, double blue, double alpha)
{
    QByteArray block(kKQColorChipBlockSize, '\0');
    auto* out = reinterpret_cast<unsigned char*>(block.data());
    WriteLE(out, red);
    WriteLE(out + 8, green);
    WriteLE(out + 16, blue);
    WriteLE(out + 24, alpha);
    return block;
}

bool KQColorChipReadBlock(const QByteArray& block, double rgba[4])
{
    // A longer block is accepted and its tail ignored.
    if (block.size() < kKQColorChipBlockSize || !rgba)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(block.constData());
    // Collected here first, so that a NaN or infinity in any channel leaves the caller's array
    // untouched.
    double values[4];
    for (int i = 0; i < 4; ++i) {
        values[i] = ReadLE(in + 8 * i);
        if (!std::isfinite(values[i]))
            return false;
    }
    std::copy(values, values + 4, rgba);
    return true;
}

// Returns the former hooks so that a caller can put them back later. The change reaches existing
// chips too, since they look the hooks up at each use.
KQCOLORCHIPSERVICES KQCtlSetColorChipServices(KQCOLORCHIPSERVICES services)
{
    KQCOLORCHIPSERVICES previous = Services();
    Services() = std::move(services);
    return previous;
}

HRESULT KQCtlPickColour(const POINT& screen, float& red, float& green, float& blue, float& alpha)
{
    // Reports E_FAIL when no pick hook is set; otherwise the hook's own result is passed on, with
    // a negative value meaning failure.
    return Services().pick ? Services().pick(screen, red, green, blue, alpha) : E_FAIL;
}

KQ_BEGIN_CTLPROPMAP(CKQColorChipCtrl, CKqBase)
KQ_CTLPROP(CKQColorChipCtrl, L"r", VT_I2, &GUID_NULL, m_r)
KQ_CTLPROP(CKQColorChipCtrl, L"g", VT_I2, &GUID_NULL, m_g)
KQ_CTLPROP(CKQColorChipCtrl, L"b", VT_I2, &GUID_NULL, m_b)
KQ_CTLPROP(CKQColorChipCtrl, L"auto", VT_BOOL, &GUID_NULL, m_bAuto)
KQ_CTLPROP(CKQColorChipCtrl, L"tintonly", VT_BOOL, &GUID_NULL, m_bTintOnly)
KQ_CTLPROP(CKQColorChipCtrl, L"type", VT_I2, &KQCHIPPROP_Type, m_nType)
KQ_CTLPROP(CKQColorChipCtrl, L"displaymode", VT_I4, &KQCHIPPROP_DisplayMode, m_nDisplayMode)
KQ_CTLPROP(CKQColorChipCtrl, L"leftdisplay", VT_BOOL, &KQCHIPPROP_LeftDisplay, m_bLeftDisplay)
KQ_CTLPROP(CKQColorChipCtrl, L"rightdisplay", VT_BOOL, &KQCHIPPROP_RightDisplay, m_bRightDisplay)
KQ_CTLPROP(CKQColorChipCtrl, L"pickertype", VT_I2, &kChipPickerTypeId, m_nPickerType)
KQ_CTLPROP(CKQColorChipCtrl, L"enabledblclk", VT_BOOL, &kChipEnableDblClkId, m_bEnableDblClk)
KQ_END_CTLPROPMAP()

CKQColorChipCtrl::CKQColorChipCtrl()
{
    // Every method of the interface goes through this pointer without a test, so it is set before
    // anything else.
    m_xColorChip.m_pThis = this;
    m_bAuto = TRUE;
    Layout();
}

CKQColorChipCtrl::~CKQColorChipCtrl() = default;

IUnknown* CKQColorChipCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQColorChipControl ? &m_xColorChip : nullptr;
}

QWidget* CKQColorChipCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt then leaves the background unpainted, which works because Render fills an image of the
    // full widget size.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    // Needed for moves without a button held: the hand cursor over the swatch and the following of
    // the cursor during a pick both depend on them.
    widget->setMouseTracking(true);
    widget->setAcceptDrops(true);
    widget->setFocusPolicy(Qt::ClickFocus);
    return widget;
}

int CKQColorChipCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // The properties hold whole numbers up to 255, the colour fractions: an r of 51 becomes 0.2.
    // This waits for the base's creation to succeed.
    m_colour.SetRGB(m_r / 255.0, m_g / 255.0, m_b / 255.0);
    if (QWidget* widget = GetWidget())
        OnSize(widget->width(), widget->height());
    return 0;
}

void CKQColorChipCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    Layout();
}

void CKQColorChipCtrl::OnDestroy()
{
    if (QWidget* widget = GetWidget())
        widget->setAcceptDrops(false);
    CKqBase::OnDestroy();
}

// Recomputes the rectangles that hit testing and drawing share. All types have a fixed frame size
// from the table, but a comparison chip's swatch and halves follow the client area.
void CKQColorChipCtrl::Layout()
{
    // The type comes from a property and may hold any number, so it is clamped before it serves as
    // a table index.
    const int type = std::clamp<int>(m_nType, 0, 4);
    const SIZE frame = kChipFrameSizes[type];
    m_rcFrame = RECT{0, 0, frame.cx, frame.cy};
    switch (type) {
    case Swatch: m_rcSwatch = RECT{4, 4, frame.cx - 4, frame.cy - 4}; break;
    case Comparison: {
        const int w = m_rcClient.right - m_rcClient.left;
        const int h = m_rcClient.bottom - m_rcClient.top;
        m_rcSwatch = RECT{0, 0, w, h};
        // The right half takes the odd pixel: a width of 143 gives 0 to 71 on the left and 71 to
        // 143 on the right.
        m_rcLeft = RECT{0, 0, w / 2, h};
        m_rcRight = RECT{w / 2, 0, w, h};
        break;
    }
    // The margin is wider on the right and bottom: a frame of 66 by 42 gives a swatch from 1, 1 to
    // 62, 38.
    case Readout: m_rcSwatch = RECT{1, 1, frame.cx - 4, frame.cy - 4}; break;
    default: m_rcSwatch = m_rcFrame; break;
    }
}

void CKQColorChipCtrl::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    CKqBase::OnCtlPropertyChanged(name, id, index);
    if (!id)
        return;
    if (*id == KQCHIPPROP_Type) {
        Layout();
    } else if (*id == KQCHIPPROP_RightDisplay && m_bRightDisplay) {
        // Until the next layout only.
        m_rcSwatch.left = 0;
        m_rcSwatch.right -= 1;
    } else if (*id == KQCHIPPROP_LeftDisplay && m_bLeftDisplay) {
        // Like the swatch change above, this lasts until Layout sets the frame again; 66 pixels
        // become 63 meanwhile.
        m_rcFrame.right -= 3;
    } else if (*id == KQCHIPPROP_DisplayMode) {
        Invalidate();
    }
}

void CKQColorChipCtrl::Invalidate()
{
    if (QWidget* widget = GetWidget())
        widget->update();
}

COLORREF CKQColorChipCtrl::Packed(const qbILColor& colour)
{
    return static_cast<COLORREF>(Byte(colour.GetRed())) | (static_cast<COLORREF>(Byte(colour.GetGreen())) << 8) |
           (static_cast<COLORREF>(Byte(colour.GetBlue())) << 16);
}

COLORREF CKQColorChipCtrl::ReadoutTextColour() const
{
    // Counts the bright channels; two or more call for black text. Yellow has two and gets black,
    // pure blue has one and gets white.
    const int above = (m_colour.GetRed() > 0.41) + (m_colour.GetGreen() > 0.41) + (m_colour.GetBlue() > 0.41);
    return above >= 2 ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

// Sets the colour and ends the undefined state, but tells the parent nothing. Callers that act for
// the user, such as Commit and Drop, send the notification themselves.
void CKQColorChipCtrl::SetColor(double red, double green, double blue, double alpha)
{
    m_colour.SetRGBA(red, green, blue, alpha);
    m_bValueUndefined = FALSE;
    Invalidate();
}

void CKQColorChipCtrl::SetSecondColor(double red, double green, double blue, double alpha)
{
    m_second.SetRGBA(red, green, blue, alpha);
    Invalidate();
}

void CKQColorChipCtrl::SetDisplayMode(LONG mode)
{
    const bool changed = mode != m_nDisplayMode;
    m_nDisplayMode = mode;
    Invalidate();
    // The parent hears of a real change only, and not before the window exists. RunMenuCommand
    // counts on this when it passes an unchanged mode.
    if (changed && GetCtlWindow())
        NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
}

BOOL CKQColorChipCtrl::SetValue(const VARIANT* value)
{
    if (!value)
        return TRUE;
    if (value->vt == VT_I4) {
        // Unpacks red from the low byte up to alpha in the top one. 0x80FF0000 is full blue with
        // an alpha of 128/255, and a zero top byte means alpha 0.
        const auto packed = static_cast<DWORD>(value->lVal);
        SetColor((packed & 0xFF) / 255.0, ((packed >> 8) & 0xFF) / 255.0, ((packed >> 16) & 0xFF) / 255.0,
                 ((packed >> 24) & 0xFF) / 255.0);
    } else if (value->vt == VT_EMPTY) {
        // The old colour stays in m_colour; it is just not drawn or reported until SetColor is
        // called.
        m_bValueUndefined = TRUE;
        Invalidate();
    }
    return TRUE;
}

BOOL CKQColorChipCtrl::GetValue(VARIANT* value)
{
    if (!value)
        return TRUE;
    if (m_bValueUndefined) {
        // Whatever the caller's variant held is released before it is marked empty.
        VariantClear(value);
        value->vt = VT_EMPTY;
        return TRUE;
    }
    // The caller asks for the packed form by setting vt to VT_I4 beforehand. With another type and
    // a defined colour the variant is left as it came.
    if (value->vt == VT_I4) {
        const DWORD alpha = static_cast<DWORD>(static_cast<int>(m_colour.GetAlpha() * 255.0)) & 0xFF;
        value->lVal = static_cast<LONG>(Packed(m_colour) | (alpha << 24));
    }
    return TRUE;
}

bool CKQColorChipCtrl::InSwatch(POINT p) const
{
    return Inside(m_rcSwatch, p);
}

POINT CKQColorChipCtrl::ToScreen(POINT p) const
{
    QWidget* widget = GetWidget();
    if (!widget)
        return p;
    const QPoint s = widget->mapToGlobal(QPoint(p.x, p.y));
    return POINT{s.x(), s.y()};
}

void CKQColorChipCtrl::ButtonDown(POINT p)
{
    QWidget* widget = GetWidget();
    if (widget && !widget->hasFocus())
        widget->setFocus(Qt::MouseFocusReason);
    // A press on the swatch may become a drag or, on release, the start of a pick, so it is merely
    // noted here. During a pick, a press away from the swatch marks the button as held, which lets
    // Track report live changes.
    if (InSwatch(p) && !m_bPicking) {
        m_bPressed = TRUE;
        m_ptPress = p;
    } else if (!InSwatch(p) && m_bPicking) {
        m_bPickDrag = TRUE;
    }
}

void CKQColorChipCtrl::PointerMove(POINT p, bool leftDown)
{
    if (m_bValueUndefined)
        return;
    const KQCOLORCHIPSERVICES& services = Services();
    // If either of the two low bits is set, the move is dropped and a running pick ends with its
    // old colour restored.
    if (services.busy && (services.busy() & 3)) {
        Cancel();
        return;
    }
    if (leftDown && m_bPressed && !m_bPicking) {
        if (m_nType != Swatch && m_nType != Readout)
            return;
        if (!m_bDragStarted) {
            // The larger of 5 and Qt's own distance applies, and one axis going past it is enough.
            // At a distance of 10, a move of 10 pixels does nothing and 11 starts the drag.
            const int threshold = std::max(5, QApplication::startDragDistance());
            if (std::abs(p.x - m_ptPress.x) <= threshold && std::abs(p.y - m_ptPress.y) <= threshold)
                return;
            m_bDragStarted = TRUE;
        }
        StartDrag();
        return;
    }
    if (!m_bPicking) {
        // The chip still counts as pressed although the left button is up, so the release did not
        // arrive here. The press is dropped, and the mouse is given back if the chip holds it.
        if (m_bPressed) {
            if (QWidget* widget = GetWidget(); widget && QWidget::mouseGrabber() == widget)
                widget->releaseMouse();
            m_bPressed = FALSE;
            m_bDragStarted = FALSE;
        }
        return;
    }
    Track(p);
    Invalidate();
}

void CKQColorChipCtrl::Track(POINT p)
{
    // Over the chip itself there is nothing to pick, so the colour from before the pick is shown
    // again. In a comparison chip this is the right half, while the left half offers the second
    // colour.
    if ((m_nType != Comparison && InSwatch(p)) || (m_nType == Comparison && Inside(m_rcRight, p))) {
        m_colour = m_saved;
        return;
    }
    if (m_nType == Comparison && Inside(m_rcLeft, p)) {
        m_colour.SetRGBA(m_second.GetRed(), m_second.GetGreen(), m_second.GetBlue(), m_second.GetAlpha());
        return;
    }
    qbILColor picked;
    float r = 0, g = 0, b = 0, a = 1;
    // A failed read leaves what it leaves: tracking shows it and goes on.
    if (Services().pick && Services().pick(ToScreen(p), r, g, b, a) >= 0)
        picked.SetRGBA(r, g, b, a);
    else
        picked.SetRGBA(r, g, b, 1.0);
    if (m_bTintOnly) {
        double h = 0, s = 0, v = 0, al = 0;
        picked.GetColorAsHSVA(&h, &s, &v, &al);
        // Full value keeps just hue and saturation: 0.5, 0.25, 0 becomes 1, 0.5, 0.
        v = 1.0;
        picked.SetColorAsHSVA(&h, &s, &v, &al);
    }
    SetColor(picked.GetRed(), picked.GetGreen(), picked.GetBlue(), picked.GetAlpha());
    // Live reports go out only while the button is held and m_bSyncScrub is set; otherwise the
    // parent first hears of the colour from Commit.
    if ((m_nType == Swatch || m_nType == Readout) && m_bSyncScrub && m_bPickDrag)
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// Takes the colour under the cursor for good and ends the pick. Unlike Track it cancels on a
// failed read and applies averaging and the inverse hue, so the final colour can differ from the
// one shown while moving.
void CKQColorChipCtrl::Commit(POINT p)
{
    const POINT at = ToScreen(p);
    float r = 0, g = 0, b = 0, a = 0;
    if (!Services().pick || Services().pick(at, r, g, b, a) < 0) {
        // Nothing could be read there (no screen): the pick ends as a cancel.
        Cancel();
        return;
    }
    double red = r, green = g, blue = b;
    if (m_nPickerType & 1) {
        // Starts at 1 for the centre pixel already read, and rises for each neighbour that could
        // be read. With three readable neighbours the sums are divided by 4, not 9. Alpha stays
        // the centre's.
        double count = 1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy)
                    continue;
                float nr = 0, ng = 0, nb = 0, na = 0;
                if (Services().pick(POINT{at.x + dx, at.y + dy}, nr, ng, nb, na) >= 0) {
                    red += nr;
                    green += ng;
                    blue += nb;
                    count += 1;
                }
            }
        red /= count;
        green /= count;
        blue /= count;
    }
    qbILColor picked(red, green, blue, a);
    const bool inverse = (m_nPickerType & 2) && m_nType == Swatch;
    if (inverse || m_bTintOnly) {
        double h = 0, s = 0, v = 0, al = 0;
        picked.GetColorAsHSVA(&h, &s, &v, &al);
        if (inverse) {
            // Half a turn round the colour circle, brought back into range: 0.75 becomes 0.25, and
            // 0.2 becomes -0.3 and then 0.7.
            h -= 0.5;
            if (h < 0)
                h += 1.0;
        }
        if (m_bTintOnly)
            v = 1.0;
        picked.SetColorAsHSVA(&h, &s, &v, &al);
    }
    SetColor(picked.GetRed(), picked.GetGreen(), picked.GetBlue(), picked.GetAlpha());
    if (QWidget* widget = GetWidget(); widget && QWidget::mouseGrabber() == widget)
        widget->releaseMouse();
    // The pick is over in every respect, mouse and cursor included, before the parent is told, so
    // a parent that calls back finds the chip at rest.
    m_bPicking = FALSE;
    m_bPressed = FALSE;
    if (QWidget* widget = GetWidget())
        widget->unsetCursor();
    // The end of the pick is announced before the change. A cancelled pick sends the first without
    // the second, which is how the two outcomes differ for the parent.
    NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// A pick takes two clicks: the release of the first, on the swatch, starts it and grabs the mouse,
// and a release off the chip commits it. The order of the tests matters, because a double click or
// a drag begins with the same press.
void CKQColorChipCtrl::ButtonUp(POINT p, bool shift)
{
    QWidget* widget = GetWidget();
    // The first click of a double click has already started a pick. It is cancelled here, giving
    // back mouse and colour, before a popup or editor opens.
    if (m_bDblClkPending) {
        Cancel();
        m_bDblClkPending = FALSE;
        m_bDragStarted = FALSE;
        m_bPressed = FALSE;
        if (InSwatch(p) && m_bAuto && shift && widget) {
            // The editor sets the chip's colour and reports to it while it runs.
            CClrEditorDlg editor(widget);
            editor.SetColor(m_colour, TRUE);
            editor.SetColor(m_colour, FALSE);
            // The editor sends its notifications to the chip's window, where WindowProc hands them
            // on to the parent.
            editor.SetTarget(GetCtlWindow());
            editor.Track();
        } else if (InSwatch(p) && m_bAuto && widget) {
            // The popup sets the chip's colour and reports to it while it is open.
            CKQColorPopup popup(widget);
            popup.SetColour(m_colour);
            popup.Open();
            popup.Run();
        }
    } else if (m_bDragStarted) {
        if (widget && QWidget::mouseGrabber() == widget)
            widget->releaseMouse();
        m_bPressed = m_bDragStarted = m_bPicking = FALSE;
    } else if (m_bPicking) {
        // A release on the chip does not end the pick: Track shows the matching colour and the
        // chip goes on following the cursor.
        const bool onChip = (m_nType != Comparison && InSwatch(p)) || Inside(m_rcRight, p) || Inside(m_rcLeft, p);
        if (onChip) {
            Track(p);
            Invalidate();
        } else {
            Commit(p);
        }
    } else if (m_bPressed) {
        if (widget) {
            widget->setCursor(Qt::CrossCursor);
            // The chip keeps the mouse so that it follows the cursor over the whole screen.
            widget->grabMouse();
        }
        m_bPicking = TRUE;
        // Kept for Cancel and Track, and stored before the parent hears of the pick, since from
        // then on the colour may change.
        m_saved = m_colour;
        Invalidate();
        NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
        if (widget)
            widget->repaint();
    }
    // Cleared last, whichever branch ran, as the button is now up.
    m_bPickDrag = FALSE;
}

void CKQColorChipCtrl::DoubleClick()
{
    // Just a mark: the release that follows opens the popup, so the button is up by then.
    if (m_bEnableDblClk)
        m_bDblClkPending = TRUE;
}

// Ends a pick and restores the colour it began with. Without a pick it only repaints, so callers
// need not test first.
void CKQColorChipCtrl::Cancel()
{
    if (m_bPicking) {
        m_bPicking = FALSE;
        if (QWidget* widget = GetWidget()) {
            if (QWidget::mouseGrabber() == widget)
                widget->releaseMouse();
            widget->unsetCursor();
        }
        m_bPressed = FALSE;
        // Restored before the notification, so a parent that reads the colour in reply gets the
        // old one.
        m_colour = m_saved;
        NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
    }
    Invalidate();
}

BOOL CKQColorChipCtrl::Drop(const QByteArray& block)
{
    double rgba[4];
    // A block that is too short or holds a value that is not finite changes nothing and sends
    // nothing, and the drop event is then ignored.
    if (!KQColorChipReadBlock(block, rgba))
        return FALSE;
    SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    return TRUE;
}

// Runs a whole drag: packs the colour, paints the picture, hands both to the drag hook and then
// forgets the press. The chip's own colour is not changed by it.
void CKQColorChipCtrl::StartDrag()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    ++m_nDrags;
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kKQColorChipMimeFormat),
                  KQColorChipMakeBlock(m_colour.GetRed(), m_colour.GetGreen(), m_colour.GetBlue(), m_colour.GetAlpha()));
    // The drag picture: the colour framed in black.
    const bool readout = m_nType == Readout;
    QPixmap picture(readout ? 66 : 32, readout ? 42 : 32);
    picture.fill(Qt::transparent);
    {
        // The inner block ends the painter before the picture is given to the drag; a pixmap
        // should not be copied while it is being painted on.
        QPainter painter(&picture);
        painter.setPen(Qt::black);
        if (readout) {
            painter.fillRect(1, 1, 59, 35, Q(Packed(m_colour)));
            painter.drawRect(1, 1, 59, 35);
            DrawReadout(painter, 1, 1, 59);
        } else {
            painter.fillRect(5, 5, 22, 22, Q(Packed(m_colour)));
            painter.drawRect(4, 4, 22, 22);
        }
    }
    auto* drag = new QDrag(widget);
    // The drag object takes ownership of the data, so data is not deleted here.
    drag->setMimeData(data);
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(14, 14));
    if (Services().drag)
        Services().drag(*drag);
    drag->deleteLater();
    // The drag may have swallowed the button's release. Left set, these flags would let the next
    // move with the button down start another drag.
    m_bPressed = FALSE;
    m_bDragStarted = FALSE;
}

void CKQColorChipCtrl::RunMenuCommand(UINT command)
{
    if (m_nType == Readout) {
        LONG mode = m_nDisplayMode;
        if (command == kKQChipCmdNoDisplay) {
            KQColorDisplayMode::SetVisibility(!KQColorDisplayMode::GetVisibility(mode), mode);
        } else if (command == kKQChipCmdAverage) {
            m_nPickerType = static_cast<SHORT>(m_nPickerType ^ 1);
            // Sent here because averaging leaves mode as it was, so the SetDisplayMode call below
            // finds no change and stays silent.
            NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
        } else {
            KQColorDisplayMode::SetDisplayMode(mode, command, kKQChipCmdModeBase);
        }
        SetDisplayMode(mode);
    } else if (m_nType == Swatch) {
        if (command != kKQChipCmdAverage && command != kKQChipCmdInverse)
            return;
        // Each command flips its own bit, so the two are independent: a picker type of 1 becomes 3
        // with the inverse command and 1 again with a second one.
        m_nPickerType = static_cast<SHORT>(m_nPickerType ^ (command == kKQChipCmdAverage ? 1 : 2));
        if (GetCtlWindow())
            NotifyParent(KQCTLN_SETTINGSCHANGED, 0, TRUE);
    }
}

void CKQColorChipCtrl::ContextMenu(POINT p)
{
    QWidget* widget = GetWidget();
    if (widget && !widget->hasFocus())
        widget->setFocus(Qt::MouseFocusReason);
    // A pick holds the mouse and the cross cursor, both of which have to be given back before a
    // menu can open.
    if (m_bPicking)
        Cancel();
    if (!InSwatch(p) || !widget || (m_nType != Swatch && m_nType != Readout))
        return;
    QMenu menu(widget);
    QMenu* items = &menu;
    auto add = [](QMenu* m, const QString& text, UINT command, bool checked) {
        QAction* action = m->addAction(text);
        action->setData(command);
        action->setCheckable(true);
        action->setChecked(checked);
    };
    if (m_nType == Readout) {
        // When the built menu wraps the modes in a submenu, that submenu is opened directly and
        // gets the extra items. Otherwise they go into the menu itself.
        if (KQColorDisplayMode::BuildMenu(&menu, L"TopMenu", kKQChipCmdModeBase) && !menu.actions().isEmpty() &&
            menu.actions().first()->menu())
            items = menu.actions().first()->menu();
        KQColorDisplayMode::CheckCurrentState(m_nDisplayMode, items, kKQChipCmdModeBase);
        items->addSeparator();
        add(items, QStringLiteral("3 x 3 pixel Averaging"), kKQChipCmdAverage, (m_nPickerType & 1) != 0);
        add(items, QStringLiteral("No display"), kKQChipCmdNoDisplay,
            !KQColorDisplayMode::GetVisibility(m_nDisplayMode));
    } else {
        add(items, QStringLiteral("3 x 3 Pixel Average"), kKQChipCmdAverage, (m_nPickerType & 1) != 0);
        add(items, QStringLiteral("Pick inverse color"), kKQChipCmdInverse, (m_nPickerType & 2) != 0);
    }
    QAction* chosen = items->exec(widget->mapToGlobal(QPoint(p.x, p.y)));
    // Exec returns null when the menu is dismissed, and then nothing changes.
    if (chosen)
        RunMenuCommand(chosen->data().toUInt());
}

// Writes three rows 10 pixels apart, one for each channel of the display mode, with a 7 pixel
// column for the label and the rest for the value. With top at 1 the rows start at 3, 13 and 23. A
// text that cannot be had is left out.
void CKQColorChipCtrl::DrawReadout(QPainter& painter, int left, int top, int right)
{
    painter.setPen(Q(ReadoutTextColour()));
    QFont font = painter.font();
    font.setPixelSize(9);
    font.setWeight(QFont::Thin);
    painter.setFont(font);
    for (int c = 0; c < 3; ++c) {
        const int row = top + 2 + 10 * c;
        wchar_t label[16] = {};
        wchar_t value[16] = {};
        if (KQColorDisplayMode::GetModeIndicator(label, 16, m_nDisplayMode, c))
            painter.drawText(QRect(left + 1, row, 7, 10), 0, QString::fromWCharArray(label));
        if (KQColorDisplayMode::GetColorString(value, 16, m_colour, m_nDisplayMode, c, 1, 0))
            painter.drawText(QRect(left + 8, row, right - left - 8, 10), 0, QString::fromWCharArray(value));
    }
}

// Paints the chip into an image, which the paint event then copies to the widget in one step.
// Without a widget, or with an empty one, the image is null.
QImage CKQColorChipCtrl::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(Q(KQCtlGetBackgroundColor()));
    QPainter painter(&picture);
    if (m_nType == Comparison) {
        // An undefined comparison chip shows the background alone, so the second colour is hidden
        // as well.
        if (!m_bValueUndefined) {
            auto fill = [&painter](const RECT& r, COLORREF c) {
                painter.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Q(c));
            };
            fill(m_rcLeft, Packed(m_second));
            fill(m_rcRight, Packed(m_colour));
        }
        return picture;
    }
    // The frame normally follows the type, but m_bRightDisplay overrides everything, the
    // eyedropper has its own three states, and an undefined value has a frame of its own.
    int image = m_nType;
    if (m_bRightDisplay)
        image = 3;
    else if (m_nType == Eyedropper)
        image = m_bPicking ? 6 : (m_bHot ? 7 : 5);
    else if (m_bValueUndefined)
        image = 4;
    DrawFrame(painter, std::clamp(image, 0, 7), m_rcFrame);
    if (!m_bValueUndefined && (m_nType == Swatch || m_nType == Readout)) {
        painter.fillRect(QRect(m_rcSwatch.left, m_rcSwatch.top, m_rcSwatch.right - m_rcSwatch.left,
                               m_rcSwatch.bottom - m_rcSwatch.top),
                         Q(Packed(m_colour)));
        if (m_nType == Readout && KQColorDisplayMode::GetVisibility(m_nDisplayMode))
            DrawReadout(painter, m_rcSwatch.left, m_rcSwatch.top, m_rcSwatch.right);
    }
    return picture;
}

// Messages reach the chip here from two senders: itself, for a posted cancel, and the popup or
// editor it opened. Their notification code arrives in lParam and is sent on as the chip's own;
// other codes stop here.
LRESULT CKQColorChipCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kChipCancelMode) {
        Cancel();
        return 0;
    }
    if (message == KQCtlNotifyMessage()) {
        // The popup and the editor report to the chip that opened them.
        if (lParam == KQCTLN_CHANGED || lParam == KQCTLN_BEGINSCRUB || lParam == KQCTLN_ENDSCRUB)
            NotifyParent(static_cast<UINT>(lParam), 0, TRUE);
        return 0;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

// Turns Qt events into the chip's handlers. Cases that return true are finished, while those that
// break also go to the base class, so a button press is handled by both.
bool CKQColorChipCtrl::OnWidgetEvent(QEvent* event)
{
    auto point = [](QMouseEvent* mouse) {
        const QPoint p = mouse->position().toPoint();
        return POINT{p.x(), p.y()};
    };
    switch (event->type()) {
    case QEvent::Paint: {
        QWidget* widget = GetWidget();
        RECT clip;
        QPainter painter(widget);
        if (!ClipBoxInClient(painter, &clip))
            return true;
        painter.drawImage(0, 0, Render());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            ButtonDown(point(mouse));
        else if (mouse->button() == Qt::RightButton)
            ContextMenu(point(mouse));
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The base sees the move first, so the cursor chosen below has the last word. Returning
        // true then keeps the event from reaching the base twice.
        CKqBase::OnWidgetEvent(event);
        QWidget* widget = GetWidget();
        // During a pick the cursor is left alone, or the cross set by ButtonUp would vanish with
        // the first move.
        if (widget && m_bAuto && InSwatch(point(mouse)) && !m_bPicking)
            widget->setCursor(Qt::PointingHandCursor);
        else if (widget && !m_bPicking)
            widget->unsetCursor();
        PointerMove(point(mouse), (mouse->buttons() & Qt::LeftButton) != 0);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            ButtonUp(point(mouse), (mouse->modifiers() & Qt::ShiftModifier) != 0);
        break;
    }
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton)
            DoubleClick();
        break;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && (m_bPressed || m_bPicking)) {
            // Posted rather than called, so the cancel and its notification run after this key
            // event has been dealt with.
            KQCtlPostMessage(GetCtlWindow(), kChipCancelMode, 0, 0);
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        // A drag over the chip is taken as a copy when it carries a chip's colour; a drop when the block is too.
        auto* drop = static_cast<QDropEvent*>(event);
        const QMimeData* data = drop->mimeData();
        const QString format = QString::fromLatin1(kKQColorChipMimeFormat);
        bool taken = data && data->hasFormat(format);
        // The data is read at the drop only; while the drag hovers, the presence of the format
        // decides.
        if (taken && event->type() == QEvent::Drop)
            taken = Drop(data->data(format));
        if (taken) {
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
        } else {
            drop->ignore();
        }
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The face.
KQ_FORWARD_CONTROL_FACE(CKQColorChipCtrl, XKQColorChip)

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::SetColorRGBA8(int red, int green, int blue, int alpha)
{
    // Values outside 0 to 255 are not refused: 510 is passed on as 2.0, and GetColorRGBA8 reports
    // 255 for it.
    m_pThis->SetColor(red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::GetColorRGBA8(int* red, int* green, int* blue, int* alpha)
{
    ChipChannelBytes(m_pThis->m_colour, red, green, blue, alpha);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::SetSecondColorRGBA8(int red, int green, int blue, int alpha)
{
    m_pThis->SetSecondColor(red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::GetSecondColorRGBA8(int* red, int* green, int* blue, int* alpha)
{
    ChipChannelBytes(m_pThis->m_second, red, green, blue, alpha);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::SetColor(double red, double green, double blue, double alpha)
{
    m_pThis->SetColor(red, green, blue, alpha);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::GetColor(double* red, double* green, double* blue, double* alpha)
{
    ChipChannels(m_pThis->m_colour, red, green, blue, alpha);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::SetSecondColor(double red, double green, double blue, double alpha)
{
    m_pThis->SetSecondColor(red, green, blue, alpha);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::GetSecondColor(double* red, double* green, double* blue, double* alpha)
{
    ChipChannels(m_pThis->m_second, red, green, blue, alpha);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::GetDisplayMode(LONG* mode)
{
    if (mode)
        *mode = m_pThis->m_nDisplayMode;
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::SetDisplayMode(LONG mode)
{
    // Takes the control's own path, so a new mode set through the interface notifies the parent as
    // a menu choice does.
    m_pThis->SetDisplayMode(mode);
    return S_OK;
}

STDMETHODIMP CKQColorChipCtrl::XKQColorChip::IsPickButtonDown(BOOL* down)
{
    if (down)
        *down = m_pThis->m_bPickDrag;
    return S_OK;
}

void KQCtlRegisterColorChipClass()
{
    // The static's initialiser runs once, so calling this again registers nothing new.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKQColorChipCtrl", []() -> CKqBase* { return new CKQColorChipCtrl; });
        return true;
    }();
    (void)registered;
}
