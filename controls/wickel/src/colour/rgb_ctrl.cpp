// The RGB control.
#include "wickel/rgb_ctrl.h"

#include "wickel/colour_models.h"
#include "colour_util.h"
#include "wickel/face_macros.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/variant.h>

#include <QEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Colours here are COLORREF, blue in the high byte and red in the low one, so 0x33339C is a red
// with R = 0x9C, G = 0x33 and B = 0x33.
constexpr COLORREF kUnfilled = 0x2C2E30;
// SetValue gives a row this text colour while it has no value; the row's m_definedText comes back
// with the next number or drag.
constexpr COLORREF kUndefinedText = 0x80C080;
constexpr COLORREF kRowBars[4] = {0x33339C, 0x5A7F4F, 0x975E61, 0xD1D1D1};




// Layout uses this to ask for a repaint only when a box or bar has really moved.
bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Our own skins: dark panels with the row letters at the left.
void RegisterRGBSkins()
{
    // The static initialiser runs once per process, so each new control can call this and only the
    // first call registers anything.
    static const bool registered = [] {
        KQCtlRegisterOwnSkins(); // the one-row skin is the number row's
        // The letters start at y = 8 and step by 14, the same numbers Layout uses for the rows.
        // The two must change together, or the letters no longer stand beside their bars.
        auto panel = [](int w, int h, const char* letters) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(QColor(58, 60, 62));
            QPainter painter(&image);
            painter.setPen(QColor(200, 200, 200));
            QFont font(QStringLiteral("Tahoma"));
            font.setPixelSize(9);
            painter.setFont(font);
            for (int i = 0; letters[i]; ++i)
                painter.drawText(QRect(4, 8 + 14 * i, 18, 10), Qt::AlignLeft | Qt::AlignVCenter, QString(QChar(letters[i])));
            return image;
        };
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQRGB_SKIN_IDS[0], panel(79, 54, "RGB"));
        KQCtlRegisterSkinImage(KQCtlGetModuleInstance(), KQRGB_SKIN_IDS[1], panel(79, 69, "RGBA"));
        return true;
    }();
    (void)registered;
}

} // namespace

// The in-place editor of a value box: digits, '-' and '.' only; Enter
// commits, Escape cancels, leaving commits.
class CNumbEdit : public QLineEdit {
public:
    // The row is kept as an index and looked up at commit time. The owner is a plain pointer, so
    // the editor must not outlive the control; the control's destructor sees to that.
    CNumbEdit(CKQRGBCtrl* owner, int row, QWidget* parent) : QLineEdit(parent), m_pOwner(owner), m_nRow(row) {}

    // Both the keys and the loss of focus end here. The flag is set before anything else because
    // hide() takes the focus away, which calls Close(false) again; without the early return an
    // Escape would still commit. deleteLater is needed because the call comes from inside the
    // editor's own event handlers.
    void Close(bool cancel)
    {
        if (m_bClosed)
            return;
        m_bClosed = true;
        if (!cancel)
            Commit();
        hide();
        deleteLater();
    }
    bool IsClosed() const { return m_bClosed; }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: Close(false); return;
        case Qt::Key_Escape: Close(true); return;
        case Qt::Key_Backspace: QLineEdit::keyPressEvent(event); return;
        default: break;
        }
        // Keys without printable text, such as the arrows, go on to QLineEdit. Pasted text does
        // not pass this filter, so Commit has to check the whole text itself.
        const QString text = event->text();
        if (!text.isEmpty() && text[0].isPrint()) {
            const QChar c = text[0];
            if (!(c.isDigit() || c == u'-' || c == u'.'))
                return;
        }
        QLineEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QLineEdit::focusOutEvent(event);
        Close(false);
    }

private:
    void Commit()
    {
        // Read with the "C" rules whatever the locale; a text that is no number changes nothing.
        const std::string text = this->text().trimmed().toStdString();
        if (text.empty())
            return;
        // strtod stops at the first character it can't use, so "1.5x" leaves end at the x and a
        // lone "-" leaves it at the start; both are dropped. A leading "+", as FormatValue may
        // write it, is accepted.
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (!end || *end)
            return;
        // std::clamp needs its low bound first, so the two limits are sorted in case the range
        // runs downwards. In a range of 0 to 1 a typed 3 becomes 1. The TRUE tells the parent of
        // the change.
        CRGBChannelRow& row = m_pOwner->Row(m_nRow);
        // A typed number stays inside the row's range.
        const double low = std::min(row.m_dMin, row.m_dMax);
        const double high = std::max(row.m_dMin, row.m_dMax);
        const VARIANT v = ColourR8(std::clamp(value, low, high));
        row.SetValue(&v, TRUE);
    }

    CKQRGBCtrl* m_pOwner;
    int m_nRow;
    bool m_bClosed = false;
};

// Rows -------------------------------------------------------------------------

int CRGBChannelRow::PositionOf(double value) const
{
    // Turns a value into pixels from the bar's left edge, cut to a whole number: with a range of 0
    // to 1 and a width of 40, 0.505 gives 20. An empty range or bar gives 0, which also avoids a
    // division by zero. The result is not clamped, so a value outside the range lands outside the
    // bar and the caller must limit it.
    const int width = BarWidth();
    if (m_dMax == m_dMin || width <= 0)
        return 0;
    return static_cast<int>((value - m_dMin) * 100 / (m_dMax - m_dMin) * width / 100);
}

double CRGBChannelRow::ValueAt(int position) const
{
    // The inverse of PositionOf, in whole pixel steps: position 20 of 40 in a range of 0 to 1
    // gives 0.5. The 100.0 keeps the division out of integer arithmetic.
    const int width = BarWidth();
    if (width <= 0)
        return m_dMin;
    return m_dMin + position * 100.0 / width * (m_dMax - m_dMin) / 100;
}

void CRGBChannelRow::SetBar(const RECT& bar)
{
    // The position is in pixels of the old width, so it has to be worked out again from the value
    // whenever the bar changes.
    m_rcBar = bar;
    m_nBarPos = PositionOf(m_dValue);
}

// Returns TRUE only when the stored number changes. A null or empty value marks the row undefined
// and returns FALSE, leaving the last number and bar position in place. The owner is notified only
// on a real change with notify set.
BOOL CRGBChannelRow::SetValue(const VARIANT* value, BOOL notify)
{
    QWidget* widget = m_pOwner ? m_pOwner->GetWidget() : nullptr;
    if (!value || value->vt == VT_EMPTY) {
        m_bUndefined = TRUE;
        m_textColour = kUndefinedText;
        if (widget)
            widget->update();
        return FALSE;
    }
    VARIANT d;
    VariantInit(&d);
    if (FAILED(VariantChangeType(&d, value, 0, VT_R8)))
        return FALSE;
    // This comes before the comparison below, since an undefined row may be given the very number
    // it still holds; it must become defined and be repainted even though FALSE is returned.
    if (m_bUndefined) {
        m_bUndefined = FALSE;
        m_textColour = m_definedText;
        if (widget)
            widget->update();
    }
    if (d.dblVal == m_dValue)
        return FALSE;
    // The value box was measured for the limits and the earlier value, so a number outside the
    // range may need more room. Render sees the flag and lays out again before it draws.
    if (d.dblVal > m_dMax || d.dblVal < m_dMin)
        m_bLayoutDirty = TRUE;
    m_dValue = d.dblVal;
    m_nBarPos = PositionOf(m_dValue);
    if (widget)
        widget->update();
    if (notify && m_pOwner)
        m_pOwner->NotifyRow(m_nIndex, KQCTLN_CHANGED);
    return TRUE;
}

// One step of a drag. The new position is m_nBarPos plus the pointer's distance from m_nAnchor;
// both stay fixed during the drag, so rounding does not add up from move to move. Returns TRUE
// only if the value changed.
BOOL CRGBChannelRow::MoveTo(int x)
{
    const int width = BarWidth();
    if (width <= 0)
        return FALSE;
    m_nPointer = x - m_rcBar.left;
    // Fine mode takes a quarter of the distance, cut towards zero: with the anchor and bar at 20
    // and the pointer at 31, 11 / 4 is 2 and the bar goes to 22.
    int moved = m_nPointer - m_nAnchor;
    if (m_bFine)
        moved /= 4;
    const int position = std::clamp(moved + m_nBarPos, 0, width);
    // Stored before the early return, because Commit and SetFine go on from this position even
    // when the last move changed nothing.
    m_nNewDrag = position;
    if (position == m_nPrevDrag)
        return FALSE;
    if (m_bUndefined) {
        m_bUndefined = FALSE;
        m_textColour = m_definedText;
    }
    m_nPrevDrag = position;
    const double before = m_dValue;
    m_dValue = ValueAt(position);
    if (m_pOwner && m_pOwner->GetWidget())
        m_pOwner->GetWidget()->update();
    return m_dValue != before;
}

void CRGBChannelRow::Commit()
{
    // Makes the last dragged position the new base and takes the value from it, so a later move or
    // a redraw starts from the same place.
    m_nBarPos = m_nNewDrag;
    m_dValue = ValueAt(m_nBarPos);
}

void CRGBChannelRow::SetFine(BOOL fine)
{
    // Only a real switch may move the base; a held Shift key repeats its press event. Example:
    // anchor and bar at 10, pointer and bar now at 30. Shift sets both bases to 30, and a pointer
    // at 38 then gives 32. With the old base the bar would jump back to 17.
    if ((fine != FALSE) == (m_bFine != FALSE))
        return;
    m_bFine = fine;
    // The bar stays where it is and continues from the pointer.
    m_nBarPos = m_nNewDrag;
    m_nAnchor = m_nPointer;
}

// The control ------------------------------------------------------------------

KQ_BEGIN_CTLPROPMAP(CKQRGBCtrl, CKqBase)
    KQ_CTLPROP(CKQRGBCtrl, L"type", VT_I2, &KQRGBPROP_Type, m_nType)
    KQ_CTLPROP(CKQRGBCtrl, L"digits", VT_I4, &KQRGBPROP_Digits, m_nDigits)
    KQ_CTLPROP(CKQRGBCtrl, L"decimals", VT_I4, &KQRGBPROP_Decimals, m_nDecimals)
KQ_END_CTLPROPMAP()

CKQRGBCtrl::CKQRGBCtrl()
{
    // The two face objects reach the control only through m_pThis, so it must be set before either
    // is handed out.
    m_xKQRGB.m_pThis = this;
    m_xKQRGBComp.m_pThis = this;
    SetValueType(VT_R8);
    // Every change of a drag reaches the parent, not only the last.
    m_bSyncScrub = TRUE;
    // A row needs its owner for repaints and notifications, and its index to tell the owner which
    // row changed.
    for (int i = 0; i < 4; ++i) {
        m_rows[i].m_barColour = kRowBars[i];
        m_rows[i].m_nIndex = i;
        m_rows[i].m_pOwner = this;
    }
}

CKQRGBCtrl::~CKQRGBCtrl()
{
    // An open editor holds a plain pointer to this control and writes into its rows, so it goes
    // first.
    if (m_editor)
        delete m_editor.data();
    if (m_hRowFont)
        KQCtlDeleteFont(m_hRowFont);
}

// Both the general and the RGB interface are served by one object, the component calls by a
// second; an unknown id gives null.
IUnknown* CKQRGBCtrl::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQControl || riid == IID_IKQRGBControl)
        return &m_xKQRGB;
    if (riid == IID_IKQControlComp)
        return &m_xKQRGBComp;
    return nullptr;
}

QWidget* CKQRGBCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    // Qt does not clear the widget before painting with this attribute, which is why Render fills
    // its whole picture with the background first. Mouse tracking delivers moves without a pressed
    // button, needed for the cursor change over the value boxes.
    widget->setAttribute(Qt::WA_OpaquePaintEvent);
    widget->setMouseTracking(true);
    widget->setFocusPolicy(Qt::ClickFocus);
    return widget;
}

int CKQRGBCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(14);
    font.setBold(true);
    font.setStyleHint(QFont::SansSerif);
    // Layout measures the value boxes with this font, so it has to exist before the call at the
    // end.
    m_hRowFont = KQCtlCreateFont(font);
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    RegisterRGBSkins();
    const RECT repeat{67, 0, 70, 0};
    // The order of the ids is the order of the types: 0 for three rows, 1 for four, 2 for one.
    // Layout and Render use m_nType as the index of the skin state.
    LoadSkinById(3, KQRGB_SKIN_IDS, &repeat, KQCtlGetModuleInstance());
    Layout();
    return 0;
}

void CKQRGBCtrl::OnSize(int width, int height)
{
    CKqBase::OnSize(width, height);
    Layout();
}

void CKQRGBCtrl::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    if (id && *id == KQRGBPROP_Type) {
        // Type 2 gives the first row a light bar with black text, so its usual colours are put
        // back first; otherwise they would stay after a change from type 2 to 0 or 1. An unknown
        // type keeps the current row count.
        m_rows[0].m_barColour = 0x33339C;
        m_rows[0].m_definedText = 0xFFFFFF;
        m_rows[3].m_definedText = 0;
        switch (m_nType) {
        case 2:
            m_nRowCount = 1;
            m_rows[0].m_definedText = 0;
            m_rows[0].m_barColour = 0xC6C6C6;
            break;
        case 0: m_nRowCount = 3; break;
        case 1: m_nRowCount = 4; break;
        default: break;
        }
        // Undefined rows keep their own text colour here and pick up m_definedText when they next
        // get a value.
        for (CRGBChannelRow& row : m_rows)
            if (!row.m_bUndefined)
                row.m_textColour = row.m_definedText;
        Layout();
        if (QWidget* widget = GetWidget())
            widget->update();
    }
    CKqBase::OnCtlPropertyChanged(name, id, index);
}

CString CKQRGBCtrl::FormatString() const
{
    // Builds a printf format: 6 digits and 2 decimals give "%-6.2f", and without decimals
    // "%-6.0f". The precision is always written, since a bare "%f" would print six decimals.
    std::string format = "%-";
    if (m_dwFormatFlags & KQRGBF_ZERO)
        format += "0";
    format += std::to_string(m_nDigits);
    if (m_nDecimals > 0 && !(m_dwFormatFlags & KQRGBF_NODECIMALS))
        format += "." + std::to_string(m_nDecimals);
    else
        format += ".0";
    format += "f";
    return CString(QString::fromStdString(format).toStdWString());
}

CString CKQRGBCtrl::FormatValue(double value) const
{
    const std::string format = QString::fromStdWString(std::wstring(FormatString())).toStdString();
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format.c_str(), value);
    std::string text = buffer;
    // Zero and negative numbers get no plus sign. The left-aligned format pads at the right, so
    // "0.50  " is cut to "0.50" below; the padding would otherwise widen the measured box.
    if ((m_dwFormatFlags & KQRGBF_PLUS) && value > 0)
        text = "+" + text;
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return CString(QString::fromStdString(text).toStdWString());
}

void CKQRGBCtrl::SetFormat(int digits, int decimals, DWORD flags)
{
    // The fields are written directly and reported once under the null id, so the branch for a
    // changed type is not run.
    m_nDigits = digits;
    m_nDecimals = decimals;
    m_dwFormatFlags = flags;
    OnCtlPropertyChanged(nullptr, &GUID_NULL, -1);
}

// Places all four rows, shown or not. Each box is as wide as the widest of the row's minimum,
// maximum and value, at most 100 pixels, plus 4; the bar takes the rest up to 5 pixels from the
// edge. With type 0, a widest text of 30 and a width of 120, the box runs from 27 to 61 and the
// bar from 64 to 115.
void CKQRGBCtrl::Layout()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const int width = widget->width();
    const int state = std::clamp<int>(m_nType, 0, 2);
    SIZE skin{0, 0};
    if (CKqImageList* list = GetImageList())
        if (const QImage* image = list->GetState(state))
            skin = SIZE{image->width(), image->height()};
    m_rcSkin = RECT{0, 0, width, skin.cy};
    QFont font;
    KQCtlGetFontOf(m_hRowFont, font);
    const QFontMetrics metrics(font);
    RECT box = m_nType == 2 ? RECT{18, 3, 18, 17} : RECT{27, 8, 27, 18};
    for (CRGBChannelRow& row : m_rows) {
        row.m_bLayoutDirty = FALSE;
        int widest = 0;
        for (double v : {row.m_dMin, row.m_dMax, row.m_dValue})
            widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdWString(std::wstring(FormatValue(v)))));
        const RECT valueBox{box.left, box.top, box.left + std::min(widest, 100) + 4, box.bottom};
        // In a narrow widget the right edge can fall left of the left edge. The code that uses the
        // bar's width therefore tests it for zero or less.
        const RECT bar{valueBox.right + 3, box.top, width - 5, box.bottom};
        if (!SameRect(valueBox, row.m_rcBox) || !SameRect(bar, row.m_rcBar))
            widget->update();
        row.m_rcBox = valueBox;
        row.SetBar(bar);
        box.top += 14;
        box.bottom += 14;
    }
}

QImage CKQRGBCtrl::Render()
{
    QWidget* widget = GetWidget();
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return QImage();
    // One call lays out every row and clears all the flags, so the first dirty row is enough.
    for (int i = 0; i < m_nRowCount; ++i)
        if (m_rows[i].m_bLayoutDirty) {
            Layout();
            break;
        }
    QImage picture(widget->size(), QImage::Format_RGB32);
    picture.fill(ColourQ(KQCtlGetBackgroundColor()));
    QPainter painter(&picture);
    if (CKqImageList* list = GetImageList())
        list->Draw(painter, m_rcSkin, std::clamp<int>(m_nType, 0, 2), 0);
    QFont font;
    KQCtlGetFontOf(m_hRowFont, font);
    painter.setFont(font);
    for (int i = 0; i < m_nRowCount; ++i) {
        const CRGBChannelRow& row = m_rows[i];
        const int width = row.BarWidth();
        const int height = row.m_rcBar.bottom - row.m_rcBar.top;
        // A bar without width draws nothing.
        if (width > 0) {
            // PositionOf does not clamp: 1.5 in a range of 0 to 1 gives 60 on a bar of 40, and the
            // unfilled part would get a negative width.
            const int filled = std::clamp(row.PositionOf(row.m_dValue), 0, width);
            painter.fillRect(row.m_rcBar.left, row.m_rcBar.top, filled, height, ColourQ(row.m_barColour));
            painter.fillRect(row.m_rcBar.left + filled, row.m_rcBar.top, width - filled, height, ColourQ(kUnfilled));
        }
        const QRect box(row.m_rcBox.left, row.m_rcBox.top, row.m_rcBox.right - row.m_rcBox.left,
                        row.m_rcBox.bottom - row.m_rcBox.top);
        painter.fillRect(box, ColourQ(row.m_barColour));
        painter.setPen(ColourQ(row.m_textColour));
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                         QString::fromStdWString(std::wstring(FormatValue(row.m_dValue))));
    }
    return picture;
}

// Returns 2 for a bar, 1 for a value box and 0 for neither. Rows that are not shown can't be hit,
// and *row is written only on a hit.
int CKQRGBCtrl::HitTest(POINT p, int* row) const
{
    for (int i = 0; i < m_nRowCount; ++i) {
        const int hit = ColourInside(m_rows[i].m_rcBar, p) ? 2 : (ColourInside(m_rows[i].m_rcBox, p) ? 1 : 0);
        if (hit) {
            if (row)
                *row = i;
            return hit;
        }
    }
    return 0;
}

void CKQRGBCtrl::NotifyRow(int row, UINT code)
{
    // The row becomes current before the parent hears of it, so a handler that calls GetValue or
    // GetCurrentComp gets the row that changed.
    m_nCurrentComp = row;
    NotifyParent(code, row, TRUE);
}

// Values -------------------------------------------------------------------------

BOOL CKQRGBCtrl::SetValue(const VARIANT* value)
{
    // While the user drags, values from outside are refused, so they can't move the bar under the
    // pointer.
    if (m_bDragging || !value)
        return FALSE;
    // With three or four rows a VT_I4 is a packed colour, lowest byte first: 0x00FF8000 sets row 0
    // to 0, row 1 to 128 / 255, row 2 to 1 and row 3 to 0. The one-row type reads it as a plain
    // number. The parent is not notified.
    if (value->vt == VT_I4 && m_nType != 2) {
        const auto packed = static_cast<DWORD>(value->lVal);
        BOOL changed = FALSE;
        for (int i = 0; i < 4; ++i) {
            const VARIANT v = ColourR8(((packed >> (8 * i)) & 0xFF) / 255.0);
            changed |= m_rows[i].SetValue(&v, FALSE);
        }
        return changed;
    }
    if (value->vt != VT_EMPTY) {
        VARIANT d;
        VariantInit(&d);
        // Converted before anything is stored, so a value that is no number leaves both the base
        // and the row untouched.
        if (FAILED(VariantChangeType(&d, value, 0, VT_R8)))
            return FALSE;
        CKqBase::SetValue(&d);
        return m_rows[m_nCurrentComp].SetValue(&d, FALSE);
    }
    CKqBase::SetValue(value);
    VARIANT empty;
    VariantInit(&empty);
    m_rows[m_nCurrentComp].SetValue(&empty, FALSE);
    return TRUE;
}

BOOL CKQRGBCtrl::GetValue(VARIANT* value)
{
    if (!value)
        return FALSE;
    // The vt the caller passes in is part of the request: VT_I4 asks for the packed colour,
    // anything else for the current row. It must be set before the call.
    if (value->vt == VT_I4 && m_nType != 2) {
        // Every row takes part, the alpha row also when it is not shown.
        DWORD packed = 0;
        for (int i = 0; i < 4; ++i)
            packed |= static_cast<DWORD>(KQColourByte(m_rows[i].m_dValue)) << (8 * i);
        value->lVal = static_cast<LONG>(packed);
        return TRUE;
    }
    // The base holds one value for the whole control, so the current row's is copied there before
    // the base hands it out.
    const CRGBChannelRow& row = m_rows[m_nCurrentComp];
    if (row.m_bUndefined) {
        VARIANT empty;
        VariantInit(&empty);
        CKqBase::SetValue(&empty);
    } else {
        const VARIANT d = ColourR8(row.m_dValue);
        CKqBase::SetValue(&d);
    }
    const BOOL got = CKqBase::GetValue(value);
    if (got && value->vt == VT_R8) {
        char buffer[512];
        // Rounds by way of text: 0.12345 with 2 decimals returns as 0.12. The clamp matters
        // because printf ignores a negative precision and would use six decimals; at 100 decimals
        // even the largest double fits the buffer.
        std::snprintf(buffer, sizeof buffer, "%-.*f", static_cast<int>(std::clamp<LONG>(m_nDecimals, 0, 100)),
                      value->dblVal);
        value->dblVal = std::strtod(buffer, nullptr);
    }
    return got;
}

BOOL CKQRGBCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    if (!CKqBase::SetRange(minimum, maximum))
        return FALSE;
    VARIANT low;
    VARIANT high;
    VariantInit(&low);
    VariantInit(&high);
    // Both limits are converted before either is stored, so a failure can't leave the row with
    // half a range.
    if (FAILED(VariantChangeType(&low, &m_minimum, 0, VT_R8)) || FAILED(VariantChangeType(&high, &m_maximum, 0, VT_R8)))
        return FALSE;
    m_rows[m_nCurrentComp].m_dMin = low.dblVal;
    m_rows[m_nCurrentComp].m_dMax = high.dblVal;
    // The limits decide both the width of the box and where the value stands on the bar.
    Layout();
    return TRUE;
}

BOOL CKQRGBCtrl::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    // As with the value, the base has room for one range only, so the current row's is put there
    // first.
    const VARIANT low = ColourR8(m_rows[m_nCurrentComp].m_dMin);
    const VARIANT high = ColourR8(m_rows[m_nCurrentComp].m_dMax);
    CKqBase::SetRange(&low, &high);
    return CKqBase::GetRange(minimum, maximum);
}

HRESULT CKQRGBCtrl::SetCompValue(int index, const VARIANT* value)
{
    if (index < 0 || index > 3)
        return E_FAIL;
    // The selection stays after the call: a later SetValue or GetRange without an index goes to
    // this row. The result is S_OK for every valid index, also when SetValue refuses the value or
    // finds it unchanged.
    m_nCurrentComp = index;
    SetValue(value);
    return S_OK;
}

HRESULT CKQRGBCtrl::GetCompValue(int index, VARIANT* value)
{
    if (index < 0 || index > 3)
        return E_FAIL;
    m_nCurrentComp = index;
    GetValue(value);
    return S_OK;
}

HRESULT CKQRGBCtrl::SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    if (index < 0 || index > 3)
        return E_FAIL;
    m_nCurrentComp = index;
    SetRange(minimum, maximum);
    return S_OK;
}

HRESULT CKQRGBCtrl::GetCompRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    if (index < 0 || index > 3)
        return E_FAIL;
    m_nCurrentComp = index;
    GetRange(minimum, maximum);
    return S_OK;
}

// Mouse and keys -------------------------------------------------------------------

void CKQRGBCtrl::Press(POINT p, Qt::KeyboardModifiers keys)
{
    // Taking the focus also closes an open editor, which commits its text before the press is
    // handled.
    QWidget* widget = GetWidget();
    if (widget && !widget->hasFocus())
        widget->setFocus();
    int index = -1;
    const int hit = HitTest(p, &index);
    if (hit == 2) {
        CRGBChannelRow& row = m_rows[index];
        // A bar without width takes no drag.
        if (row.BarWidth() <= 0)
            return;
        m_pActive = &row;
        // Kept so that EndDrag can put the value back when the drag is cancelled.
        m_dDragStart = row.m_dValue;
        m_bDragging = TRUE;
        NotifyRow(index, KQCTLN_BEGINSCRUB);
        const int offset = p.x - row.m_rcBar.left;
        // The old bar position goes into m_nPrevDrag so that the Drag call below sees a change.
        // With the bar at 10 and a click at 25, the anchor and base become 25, the distance is 0,
        // and position 25 differs from 10, so the value follows the click at once.
        row.m_nPrevDrag = row.m_nBarPos;
        row.m_nAnchor = row.m_nNewDrag = row.m_nPointer = offset;
        // The bar jumps to the click; later moves go on from there.
        row.m_nBarPos = offset;
        row.m_bFine = (keys & Qt::ShiftModifier) ? TRUE : FALSE;
        // With Ctrl the other shown rows move along. They borrow the active row's horizontal
        // extent, so a pixel counts the same on each bar, but start from their own positions: they
        // shift by the same distance and don't jump to the click.
        if (keys & Qt::ControlModifier) {
            int n = 0;
            for (int i = 0; i < m_nRowCount; ++i) {
                if (i == index)
                    continue;
                CRGBChannelRow& other = m_rows[i];
                other.m_rcBox.right = row.m_rcBox.right;
                other.m_rcBar = RECT{row.m_rcBar.left, other.m_rcBar.top, row.m_rcBar.right, other.m_rcBar.bottom};
                other.m_nBarPos = other.PositionOf(other.m_dValue);
                other.m_nAnchor = other.m_nPointer = offset;
                other.m_nPrevDrag = other.m_nNewDrag = other.m_nBarPos;
                other.m_bFine = row.m_bFine;
                m_pLinked[n++] = &other;
            }
        }
        Drag(p, keys);
    } else if (hit == 1) {
        m_pActive = &m_rows[index];
        OpenEditor(index);
    } else {
        m_pActive = nullptr;
    }
}

void CKQRGBCtrl::Drag(POINT p, Qt::KeyboardModifiers keys)
{
    if (!m_bDragging || !m_pActive)
        return;
    // When the active row does not move, for instance at the end of its bar, the linked rows stay
    // as well and nobody is notified.
    if (!m_pActive->MoveTo(p.x))
        return;
    NotifyRow(m_pActive->m_nIndex, KQCTLN_CHANGED);
    // A reference to the slot, not a copy of the pointer, so that a released row is really taken
    // out of m_pLinked.
    for (CRGBChannelRow*& linked : m_pLinked) {
        if (!linked)
            continue;
        if (keys & Qt::ControlModifier) {
            linked->MoveTo(p.x);
            NotifyRow(linked->m_nIndex, KQCTLN_CHANGED);
        } else {
            // Ctrl let go: the row keeps where it is and the active row goes on alone.
            linked->Commit();
            linked = nullptr;
        }
    }
}

void CKQRGBCtrl::EndDrag(BOOL restore)
{
    if (!m_bDragging || !m_pActive)
        return;
    // Cleared before the notification, because SetValue refuses values during a drag and the
    // parent may want to set one in answer. The final value is stored by then too, so the parent
    // reads the right one.
    m_bDragging = FALSE;
    if (restore) {
        m_pActive->m_dValue = m_dDragStart;
        m_pActive->m_nBarPos = m_pActive->PositionOf(m_dDragStart);
    } else {
        m_pActive->Commit();
    }
    NotifyRow(m_pActive->m_nIndex, KQCTLN_ENDSCRUB);
    for (CRGBChannelRow*& linked : m_pLinked) {
        if (linked)
            linked->Commit();
        linked = nullptr;
    }
    for (CRGBChannelRow& row : m_rows)
        row.m_bFine = FALSE;
    m_pActive = nullptr;
    // The linked rows' boxes and bars go back to their own layout.
    Layout();
    if (QWidget* widget = GetWidget())
        widget->update();
}

void CKQRGBCtrl::CancelDrag()
{
    EndDrag(TRUE);
}

void CKQRGBCtrl::SetShift(BOOL fine)
{
    // Switches at the key event itself, so each row takes its new base where the pointer is now
    // and not at the next move.
    if (m_pActive)
        m_pActive->SetFine(fine);
    for (CRGBChannelRow* linked : m_pLinked)
        if (linked)
            linked->SetFine(fine);
}

void CKQRGBCtrl::OpenEditor(int row)
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    // Only one editor is open at a time; the earlier one commits its text.
    if (m_editor)
        m_editor->Close(false);
    const CRGBChannelRow& r = m_rows[row];
    RECT box = r.m_rcBox;
    // The rows of types 0 and 1 are 10 pixels high, too low for a line of text. A box from 8 to 18
    // becomes 5 to 19 after both steps; the box of type 2, from 3 to 17, only moves up to 2 to 16.
    // Both editors are 14 high.
    if (box.bottom - box.top <= 10) {
        box.left -= 1;
        box.right += 1;
        box.top -= 2;
        box.bottom += 2;
    }
    box.left -= 1;
    box.top -= 1;
    box.bottom -= 1;
    auto* editor = new CNumbEdit(this, row, widget);
    editor->setFrame(false);
    editor->setGeometry(box.left, box.top, box.right - box.left, box.bottom - box.top);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, ColourQ(r.m_barColour));
    palette.setColor(QPalette::Text, ColourQ(r.m_textColour));
    editor->setPalette(palette);
    QFont font;
    KQCtlGetFontOf(m_hRowFont, font);
    editor->setFont(font);
    editor->setText(QString::fromStdWString(std::wstring(FormatValue(r.m_dValue))));
    editor->show();
    editor->setFocus();
    editor->selectAll();
    m_editor = editor;
}

CNumbEdit* CKQRGBCtrl::Editor() const
{
    // A closed editor lives on until the event loop deletes it, so the pointer alone does not tell
    // whether one is open.
    return m_editor && !m_editor->IsClosed() ? m_editor.data() : nullptr;
}

LRESULT CKQRGBCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kColourCancelMode) {
        CancelDrag();
        return 0;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CKQRGBCtrl::OnWidgetEvent(QEvent* event)
{
    KQMOUSEROUTE route;
    route.render = [this] { return Render(); };
    route.press = [this](POINT p, Qt::KeyboardModifiers keys) { Press(p, keys); };
    // The router has the first look at the event, with Render and Press as its callbacks; only
    // what it leaves reaches the switch.
    if (RouteMouse(event, route))
        return true;
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        // Without a drag, a move only picks the cursor: the I-beam over a value box, the default
        // elsewhere. The base sees the move in either case.
        if (m_bDragging) {
            Drag(POINT{p.x(), p.y()}, mouse->modifiers());
        } else if (QWidget* widget = GetWidget()) {
            int row = -1;
            if (HitTest(POINT{p.x(), p.y()}, &row) == 1)
                widget->setCursor(Qt::IBeamCursor);
            else
                widget->unsetCursor();
        }
        CKqBase::OnWidgetEvent(event);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Another button let go during a drag does not end it.
        if (mouse->button() != Qt::LeftButton || !m_bDragging)
            break;
        EndDrag(FALSE);
        return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Shift still goes on to the base after the rows have changed their mode.
        if (key->key() == Qt::Key_Shift)
            SetShift(event->type() == QEvent::KeyPress ? TRUE : FALSE);
        break;
    }
    case QEvent::FocusOut:
        // A lost focus ends a drag as a cancelled one would.
        if (m_bDragging)
            EndDrag(FALSE);
        break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// Faces ------------------------------------------------------------------------------

KQ_FORWARD_CONTROL_FACE(CKQRGBCtrl, XKQRGB)

STDMETHODIMP CKQRGBCtrl::XKQRGB::SetCompValue(int index, const VARIANT* value)
{
    return m_pThis->SetCompValue(index, value);
}
STDMETHODIMP CKQRGBCtrl::XKQRGB::GetCompValue(int index, VARIANT* value)
{
    return m_pThis->GetCompValue(index, value);
}
STDMETHODIMP CKQRGBCtrl::XKQRGB::GetCurrentComp(int* index)
{
    // A null pointer is accepted and still answered with S_OK.
    if (index)
        *index = m_pThis->CurrentComp();
    return S_OK;
}
STDMETHODIMP CKQRGBCtrl::XKQRGB::SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    return m_pThis->SetCompRange(index, minimum, maximum);
}
STDMETHODIMP CKQRGBCtrl::XKQRGB::GetCompRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    return m_pThis->GetCompRange(index, minimum, maximum);
}
STDMETHODIMP CKQRGBCtrl::XKQRGB::SetFormat(int digits, int decimals, DWORD flags)
{
    m_pThis->SetFormat(digits, decimals, flags);
    return S_OK;
}

// This second face offers just the four component calls. It works on the same control as the
// first, so an index chosen through one is current for the other.
KQ_FORWARD_UNKNOWN(CKQRGBCtrl, XKQRGBComp)
STDMETHODIMP CKQRGBCtrl::XKQRGBComp::SetCompValue(int index, const VARIANT* value)
{
    return m_pThis->SetCompValue(index, value);
}
STDMETHODIMP CKQRGBCtrl::XKQRGBComp::GetCompValue(int index, VARIANT* value)
{
    return m_pThis->GetCompValue(index, value);
}
STDMETHODIMP CKQRGBCtrl::XKQRGBComp::SetCompRange(int index, const VARIANT* minimum, const VARIANT* maximum)
{
    return m_pThis->SetCompRange(index, minimum, maximum);
}
STDMETHODIMP CKQRGBCtrl::XKQRGBComp::GetCompRange(int index, VARIANT* minimum, VARIANT* maximum)
{
    return m_pThis->GetCompRange(index, minimum, maximum);
}

void KQCtlRegisterRGBClass()
{
    // Registers the class name with its factory once; repeated calls do nothing.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKQRGBCtrl", []() -> CKqBase* { return new CKQRGBCtrl; });
        return true;
    }();
    (void)registered;
}
