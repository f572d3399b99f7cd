// The button family: state read back from the Qt button, skin state,
// click notifications, auto-repeat and radio groups.
#include "wickel/buttons.h"

#include "wickel/edit.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi.h>
#include <platform/variant.h>

#include <QAbstractButton>
#include <QEvent>
#include <QGroupBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <iterator>

namespace {

// Implements push buttons, check boxes, radio buttons and group boxes over Qt widgets. The Qt
// widget holds the live state: SetValue stores a value in the base and passes it on to the widget,
// while GetValue reads the widget back into the base first. Mouse events and a timer become
// notifications to the parent window, including repeated ones while a button is held. Painting
// picks a skin image from the value, enabled, hot and focus states. Radio buttons find their group
// by walking the sibling windows, and the group's first window keeps the shared value.
VARIANT Short(SHORT value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return v;
}

// VARIANT_TRUE is -1, not 1, so the bool is translated and not just assigned.
VARIANT Bool(bool value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BOOL;
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

} // namespace

// clang-format off
KQ_BEGIN_CTLPROPMAP(CKqButton, CKqBase)
    KQ_CTLPROP(CKqButton, L"push", VT_BOOL, &GUID_NULL, m_bPush)
    KQ_CTLPROP(CKqButton, L"xtext", VT_I2, &GUID_NULL, m_nXText)
    KQ_CTLPROP(CKqButton, L"ytext", VT_I2, &GUID_NULL, m_nYText)
KQ_END_CTLPROPMAP()
// clang-format on

namespace {

// The values index SharedButtonSkins::lists and the id table in the CKqButton constructor, so all
// three must keep the same order.
enum SkinKind { kCheckSkin, kRadioSkin, kPushSkin };

// One set of default skins for every CKqButton, counted by live and freed when the count returns
// to 0.
struct SharedButtonSkins {
    int live = 0;
    std::unique_ptr<CKqImageList> lists[3];
};

SharedButtonSkins& ButtonSkins()
{
    static SharedButtonSkins skins;
    return skins;
}

} // namespace

// The caller gets a bare pointer and must not delete it. It is null until a first CKqButton has
// been constructed, and valid only while at least one is alive.
CKqImageList* CKqButton::SharedSkin(int kind)
{
    return ButtonSkins().lists[kind].get();
}

CKqButton::CKqButton()
{
    m_bStretchX = FALSE;
    m_bStretchY = FALSE;
    m_disabledTextColor = RGB(120, 120, 120);
    m_xKqButton.m_pThis = this;
    SharedButtonSkins& skins = ButtonSkins();
    // Runs in the base constructor, so the lists are ready when the constructors of the derived
    // classes ask for SharedSkin.
    if (skins.live++ == 0) {
        KQCtlRegisterOwnSkins();
        const int* ids[3] = {KQBTN_CHECK_SKIN_IDS, KQBTN_RADIO_SKIN_IDS, KQBTN_PUSH_SKIN_IDS};
        const RECT pushRepeat{43, 14, 46, 15};
        for (int kind = 0; kind < 3; ++kind) {
            skins.lists[kind] = std::make_unique<CKqImageList>();
            // Only the push skin is given a repeat rectangle; the check and radio marks pass null.
            skins.lists[kind]->Create(8, ids[kind], kind == kPushSkin ? &pushRepeat : nullptr,
                                      KQCtlGetModuleInstance());
        }
    }
}

CKqButton::~CKqButton()
{
    SharedButtonSkins& skins = ButtonSkins();
    if (--skins.live == 0)
        for (auto& list : skins.lists)
            list.reset();
}

// Null before the widget exists, and also for a group box, since QGroupBox is not a
// QAbstractButton. Callers therefore test the result.
QAbstractButton* CKqButton::Button() const
{
    return qobject_cast<QAbstractButton*>(GetWidget());
}

int CKqButton::OnCreate(const KQCTLCREATESTRUCT& create)
{
    // The style is read before the base creates anything, so m_bPush and the stretch flags already
    // hold during the base's OnCreate.
    if (create.style & KQ_BS_PUSHLIKE) {
        m_bPush = TRUE;
        m_bStretchX = TRUE;
        m_bStretchY = TRUE;
    }
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    // A skin of the control's own wins over the shared push skin and is not stretched.
    if (m_bOwnsImageList) {
        m_bStretchX = FALSE;
        m_bStretchY = FALSE;
    } else if (m_bPush) {
        m_pImageList = SharedSkin(kPushSkin);
        // In the bits that DrawSkin tests, 0x12 is 0x10, centred vertically, plus 0x02, centred
        // horizontally.
        m_nTextAlign = 0x12;
    }
    if (QAbstractButton* button = Button())
        QObject::connect(button, &QAbstractButton::clicked, button, [this] { OnClicked(); });
    return 0;
}

// Paints the skin first and then either a picture or the text. The paint event calls it only after
// checking that an image list exists and is created, so m_pImageList is used here without a test.
void CKqButton::DrawSkin()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    QPainter painter(widget);
    const RECT client{0, 0, widget->width(), widget->height()};
    const DWORD style = KQCtlGetWindowStyle(GetCtlWindow());
    const bool leftText = (style & KQ_BS_LEFTTEXT) != 0;
    DWORD flags = KQIL_FILL;
    if (m_bStretchX)
        flags |= KQIL_SHRINKX;
    if (m_bStretchY)
        flags |= KQIL_SHRINKY;
    // Multi-line buttons drop both shrink flags, whatever the stretch settings say.
    if (style & KQ_BS_MULTILINE)
        flags &= ~(KQIL_SHRINKX | KQIL_SHRINKY);
    const int state = GetSkinStateIndex();
    SIZE image{};
    m_pImageList->GetSize(0, &image);
    RECT face = client;
    // A mark takes a strip as wide as its image, and the text gets the rest. In a widget 100 wide
    // with a 13 wide image, the mark covers x 0 to 12 and the text starts at 13. With
    // KQ_BS_LEFTTEXT the mark starts at 87 and the text ends at 86.
    if (!m_bPush && image.cx > 0) {
        if (leftText)
            face.left = std::max<LONG>(0, client.right - image.cx);
        else
            face.right = std::min<LONG>(client.right, image.cx);
    }
    m_pImageList->Draw(painter, m_bPush ? client : face, state, flags);
    // The text beside a mark, or over the whole face of a push-like button.
    QRect text(0, 0, widget->width(), widget->height());
    if (!m_bPush) {
        if (leftText)
            text.setRight(static_cast<int>(face.left) - 1);
        else
            text.setLeft(static_cast<int>(face.right));
    } else if (state == 1 || state == 3) {
        // States 1 and 3 are the pressed or checked faces, so the caption sinks by one pixel with
        // them.
        text.translate(0, 1);
    }
    // The lowest set bit wins within each group of three: 0x01, 0x02, 0x04 across and 0x08, 0x10,
    // 0x20 down. With none set the text goes left and top. The marks use 0x11, which is left and
    // centred vertically.
    int align = (m_nTextAlign & 0x01)   ? Qt::AlignLeft
                : (m_nTextAlign & 0x02) ? Qt::AlignHCenter
                : (m_nTextAlign & 0x04) ? Qt::AlignRight
                                        : Qt::AlignLeft;
    align |= (m_nTextAlign & 0x08)   ? Qt::AlignTop
             : (m_nTextAlign & 0x10) ? Qt::AlignVCenter
             : (m_nTextAlign & 0x20) ? Qt::AlignBottom
                                     : Qt::AlignTop;
    int layout = Qt::TextSingleLine;
    if (style & KQ_BS_MULTILINE) {
        layout = Qt::TextWordWrap;
        // Wrapped text starts at the top even if vertical centring was asked for.
        if (align & Qt::AlignVCenter)
            align = (align & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
    }
    // -1 means that no offset was set. Any other value, 0 included, shifts the text area and also
    // forces left alignment, so the offset counts from the area's left edge. The vertical offset
    // works the same way with the top edge.
    if (m_nXText != -1) {
        text.translate(m_nXText, 0);
        align = (align & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    }
    if (m_nYText != -1) {
        text.translate(0, m_nYText);
        align = (align & ~Qt::AlignVertical_Mask) | Qt::AlignTop;
    }
    if (style & (KQ_BS_ICON | KQ_BS_BITMAP)) {
        // The image stands centred in the text's place, cut to it.
        QImage picture = m_bitmapImage;
        if (picture.isNull() && m_hIcon) {
            ICONINFO icon{};
            // GetIconInfo creates two new bitmaps that belong to the caller. Both are deleted
            // here, the colour one only after its pixels have been turned into an image; otherwise
            // each paint would leak them.
            if (GetIconInfo(m_hIcon, &icon)) {
                picture = KQCtlImageFromBitmap(icon.hbmColor);
                if (icon.hbmColor)
                    DeleteObject(icon.hbmColor);
                if (icon.hbmMask)
                    DeleteObject(icon.hbmMask);
            }
        }
        if (!picture.isNull()) {
            // The clip matters for a picture larger than the text area, whose centred position
            // starts outside it. For an area 100 wide from x 0, a 32 wide picture starts at 50 -
            // 16 = 34.
            painter.setClipRect(text);
            painter.drawImage(QPoint(text.left() + text.width() / 2 - picture.width() / 2,
                                     text.top() + text.height() / 2 - picture.height() / 2),
                              picture);
            painter.setClipping(false);
        }
        // A button with an icon or bitmap style shows no caption, even when it has no picture to
        // show.
        return;
    }
    const COLORREF colour = m_bEnabled ? m_textColor : m_disabledTextColor;
    painter.setPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
    const QAbstractButton* button = Button();
    painter.drawText(text, align | layout, button ? button->text() : QString());
}

// Returns the earlier handle of the same type. No handle is deleted here, neither the old one nor
// the new one. An unknown type returns null and changes nothing.
HANDLE CKqButton::SetImage(WPARAM type, HANDLE image)
{
    HANDLE previous = nullptr;
    if (type == KQ_IMAGE_BITMAP) {
        previous = m_hBitmap;
        m_hBitmap = static_cast<HBITMAP>(image);
        m_hIcon = nullptr;
        m_bitmapImage = QImage();
        if (m_hBitmap) {
            // Light grey is the bitmap's see-through colour.
            m_bitmapImage = KQCtlImageFromBitmap(m_hBitmap).convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < m_bitmapImage.height(); ++y) {
                // The ARGB32 format makes each pixel one QRgb, which is what allows this cast. The
                // mask ignores alpha, so 0xFFC0C0C0 matches, and writing 0 makes the pixel fully
                // transparent.
                auto* row = reinterpret_cast<QRgb*>(m_bitmapImage.scanLine(y));
                for (int x = 0; x < m_bitmapImage.width(); ++x)
                    if ((row[x] & 0xFFFFFFu) == 0xC0C0C0u)
                        row[x] = 0;
            }
        }
    } else if (type == KQ_IMAGE_ICON) {
        previous = m_hIcon;
        m_hIcon = static_cast<HICON>(image);
        m_hBitmap = nullptr;
    } else {
        return nullptr;
    }
    if (QWidget* widget = GetWidget())
        widget->update();
    return previous;
}

IUnknown* CKqButton::GetControlFace(REFIID riid)
{
    return riid == IID_IKQPushButton ? &m_xKqButton : nullptr;
}

// Returns TRUE if the message was one of the four handled here, with the answer in result; on
// FALSE the result is not touched and WindowProc goes on to the base. Without a Qt button the
// answers are unchecked or 0.
BOOL CKqButton::OnButtonMessage(UINT message, WPARAM wParam, LRESULT* result)
{
    QAbstractButton* button = Button();
    switch (message) {
    case KQ_BM_GETCHECK: *result = button && button->isChecked() ? KQ_BST_CHECKED : KQ_BST_UNCHECKED; return TRUE;
    case KQ_BM_SETCHECK:
        if (button) {
            // Qt ignores setChecked on a button that is not checkable, so it is made checkable on
            // first need.
            if (wParam != 0 && !button->isCheckable())
                button->setCheckable(true);
            // Every value other than KQ_BST_CHECKED clears the check. setChecked does not emit
            // clicked, so no click notification follows from this message.
            button->setChecked(wParam == static_cast<WPARAM>(KQ_BST_CHECKED));
        }
        *result = 0;
        return TRUE;
    case KQ_BM_GETSTATE:
        *result = 0;
        if (button) {
            if (button->isChecked())
                *result |= KQ_BST_CHECKED;
            if (button->isDown())
                *result |= KQ_BST_PUSHED;
            if (button->hasFocus())
                *result |= KQ_BST_FOCUS;
        }
        return TRUE;
    case KQ_BM_SETSTATE:
        if (button)
            button->setDown(wParam != 0);
        *result = 0;
        return TRUE;
    default: return FALSE;
    }
}

BOOL CKqButton::GetRedrawRect(RECT* rect)
{
    // Only a null pointer fails. With no widget the rectangle comes back empty and the call still
    // succeeds.
    if (!rect)
        return FALSE;
    QWidget* widget = GetWidget();
    *rect = RECT{0, 0, widget ? widget->width() : 0, widget ? widget->height() : 0};
    if (!m_bPush && m_pImageList) {
        SIZE size{};
        m_pImageList->GetSize(0, &size);
        if (size.cx > 0)
            rect->right = std::min<LONG>(rect->right, size.cx);
    }
    return TRUE;
}

// Builds the index from a base and two additions. Enabled starts at 0, disabled at 4 and undefined
// at 6. Checked or down adds 1, which an undefined value skips. Hot or focused adds 2 when enabled
// and 1 otherwise. An enabled, checked button under the mouse gives 0 + 1 + 2 = 3, and an
// undefined one with focus gives 6 + 1 = 7.
int CKqButton::GetSkinStateIndex() const
{
    int index = 0;
    int step = 2;
    if (m_bValueUndefined) {
        index = 6;
        step = 1;
    } else {
        if (!m_bEnabled) {
            index = 4;
            step = 1;
        }
        QAbstractButton* button = Button();
        if (button && (button->isChecked() || button->isDown()))
            index += 1;
    }
    if (m_bHot || m_bFocus)
        index += step;
    return index;
}

// An owner listens through a sink either directly on this control or by way of its parent window,
// which is then marked with the property.
BOOL CKqButton::HasSinkOwner() const
{
    if (GetAdviseSink())
        return TRUE;
    HWND parent = KQCtlGetParent(GetCtlWindow());
    return parent && KQCtlGetProp(parent, L"KQCTLNOTIFY") ? TRUE : FALSE;
}

void CKqButton::TellClicked(BOOL post)
{
    HWND window = GetCtlWindow();
    HWND parent = KQCtlGetParent(window);
    if (!parent)
        return;
    // Packed as for WM_COMMAND: the control id in the low 16 bits and the notification code above
    // it. An id of 0x12345 would arrive as 0x2345.
    const WPARAM wParam =
        static_cast<WPARAM>(static_cast<DWORD>(GetCtlId()) & 0xFFFF) | (static_cast<WPARAM>(KQ_BN_CLICKED) << 16);
    // Sending waits until the parent has handled the click. Posting returns at once, so the repeat
    // timer is not held up by the parent's work.
    if (post)
        KQCtlPostMessage(parent, KQ_WM_COMMAND, wParam, reinterpret_cast<LPARAM>(window));
    else
        KQCtlSendMessage(parent, KQ_WM_COMMAND, wParam, reinterpret_cast<LPARAM>(window));
}

// Runs from Qt's clicked signal. The command always goes to the parent, but the change notice
// depends on repeating: without m_bRepeat it is sent, and after at least one repeat tick it is
// left out, since the ticks have already told it.
void CKqButton::OnClicked()
{
    TellClicked(FALSE);
    // A repeating button tells its owner from the timer; a click too short to
    // repeat would reach a sink-based owner not at all without this.
    if (!m_bRepeat || (!m_bRepeated && HasSinkOwner()))
        NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

void CKqButton::StartTimer(UINT id, int interval)
{
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        // One timer and one connection serve both phases. The lambda reads m_nTimerId when it
        // fires, so changing the id is enough to change what the next tick means.
        QObject::connect(m_timer.get(), &QTimer::timeout, m_timer.get(), [this] { OnTimer(m_nTimerId); });
    }
    m_nTimerId = id;
    // Starting a running QTimer restarts it with the new interval, which is how the first delay
    // gives way to the repeat rate.
    m_timer->start(interval);
}

void CKqButton::StopTimer()
{
    if (m_timer)
        m_timer->stop();
    m_nTimerId = 0;
    m_bRepeatActive = FALSE;
}

int CKqButton::RunningTimerInterval() const
{
    return m_timer && m_timer->isActive() ? m_timer->interval() : 0;
}

// The first tick only switches to the repeat rate and reports nothing. With a first delay of 400
// ms and a repeat of 100 ms, the first repeated click would come 500 ms after the press.
void CKqButton::OnTimer(UINT id)
{
    if (!m_bRepeat)
        return;
    if (id == KQBTN_TIMER_FIRST) {
        StartTimer(KQBTN_TIMER_REPEAT, KQBTN_REPEAT_MS);
        return;
    }
    if (id != KQBTN_TIMER_REPEAT)
        return;
    // Remembered until the next press, so that OnClicked can tell a long hold from a short click.
    m_bRepeated = TRUE;
    HWND window = GetCtlWindow();
    TellClicked(TRUE);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    if (!KQCtlIsWindow(window))
        StopTimer();
}

LRESULT CKqButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the two repeat ids are taken; other timers pass on to the base.
    if (message == KQ_WM_TIMER && (wParam == KQBTN_TIMER_FIRST || wParam == KQBTN_TIMER_REPEAT)) {
        OnTimer(static_cast<UINT>(wParam));
        return 0;
    }
    if (message == KQ_BM_SETIMAGE)
        return reinterpret_cast<LRESULT>(SetImage(wParam, reinterpret_cast<HANDLE>(lParam)));
    if (LRESULT result = 0; OnButtonMessage(message, wParam, &result))
        return result;
    return CKqBase::WindowProc(message, wParam, lParam);
}

bool CKqButton::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            break;
        // Clears what an earlier press may have left running, and also m_bRepeatActive, so that
        // flag has to be set after this call.
        StopTimer();
        m_bRepeated = FALSE;
        if (m_bRepeat) {
            StartTimer(KQBTN_TIMER_FIRST, KQBTN_FIRST_DELAY_MS);
            m_bRepeatActive = TRUE;
        }
        // The handle is copied first because the owner may destroy the control while it handles
        // the notice. In that case true is returned and Qt does not go on with the press;
        // otherwise false lets the Qt button go down as usual.
        HWND window = GetCtlWindow();
        NotifyParent(mouse->button() == Qt::LeftButton ? KQCTLN_LBUTTONDOWN : KQCTLN_RBUTTONDOWN, 0, TRUE);
        return !KQCtlIsWindow(window);
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton)
            break;
        // The timer stops before the owner hears of the release, so no tick can follow it.
        // m_bRepeated stays set, because the clicked signal from this same release still needs it.
        if (m_bRepeatActive)
            StopTimer();
        HWND window = GetCtlWindow();
        NotifyParent(mouse->button() == Qt::LeftButton ? KQCTLN_LBUTTONUP : KQCTLN_RBUTTONUP, 0, TRUE);
        if (!KQCtlIsWindow(window))
            return true;
        // The Qt button clicks on this release; the focus goes afterwards.
        QWidget* widget = GetWidget();
        // With the widget as context the call is dropped if the widget is destroyed first. The
        // zero delay puts it after Qt has finished with the release.
        QTimer::singleShot(0, widget, [widget] { widget->clearFocus(); });
        break;
    }
    case QEvent::EnabledChange:
        // A disabled widget gets no mouse release, so a held button would otherwise go on
        // repeating.
        if (GetWidget() && !GetWidget()->isEnabled() && m_bRepeatActive)
            StopTimer();
        break;
    case QEvent::Paint:
        // With a skin the control draws the whole face; without one Qt does.
        if (m_pImageList && m_pImageList->IsCreated()) {
            DrawSkin();
            return true;
        }
        break;
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// The button face ---------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CKqButton, XKqButton)
STDMETHODIMP CKqButton::XKqButton::GetWindow(HWND* window)
{
    return m_pThis->m_xKqBase.GetWindow(window);
}
STDMETHODIMP CKqButton::XKqButton::SetValue(const VARIANT* value)
{
    // The control's own BOOL is dropped here, so S_OK does not tell whether the value was
    // accepted.
    m_pThis->SetValue(value);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::GetValue(VARIANT* value)
{
    m_pThis->GetValue(value);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    m_pThis->SetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    m_pThis->GetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::SetStyle(DWORD mask, DWORD bits)
{
    m_pThis->SetCtlStyle(mask, bits);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::GetStyle(DWORD* style)
{
    if (style)
        *style = m_pThis->GetCtlStyle();
    return S_OK;
}

namespace {

// The six state names of a skin loaded by prefix.
LPCWSTR const kButtonSixStates[] = {L"U", L"D", L"HU", L"HD", L"XU", L"XD", nullptr};

void Redraw(CKqButton* button)
{
    if (QWidget* widget = button->GetWidget())
        widget->update();
}

} // namespace

STDMETHODIMP CKqButton::XKqButton::SetSkinFromResourceIds(UINT count, const int* ids, const RECT* repeat,
                                                          HINSTANCE module)
{
    if (!m_pThis->LoadSkinById(static_cast<int>(count), ids, repeat, module))
        return E_FAIL;
    Redraw(m_pThis);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::GetSkinImageSize(int state, SIZE* size)
{
    // Without an image list the out parameter is left as it was, though the call still returns
    // S_OK.
    if (CKqImageList* list = m_pThis->GetImageList())
        list->GetSize(state, size);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::GetSkinImageRect(int state, RECT* rect)
{
    if (CKqImageList* list = m_pThis->GetImageList())
        list->GetSize(state, rect);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::SetSkinFromResourceName(LPCWSTR prefix, const RECT* repeat, HINSTANCE module)
{
    // Tried first, so that a name with no images leaves the skin as it is.
    if (prefix) {
        CKqImageList probe;
        // With no module given, the images are looked for in the module that owns the parent
        // window.
        HINSTANCE from = module ? module : KQCtlGetWindowInstance(KQCtlGetParent(m_pThis->GetCtlWindow()));
        if (!probe.Create(prefix, kButtonSixStates, repeat, from))
            return E_FAIL;
    }
    if (!m_pThis->LoadSkinImageList(prefix, kButtonSixStates, repeat, module))
        return E_FAIL;
    Redraw(m_pThis);
    return S_OK;
}
STDMETHODIMP CKqButton::XKqButton::SetSkinFromBitmaps(UINT count, const HBITMAP* bitmaps, const RECT* repeat)
{
    // A null array passes an empty set of images on to the loader.
    if (!bitmaps)
        return m_pThis->LoadSkinFromHandles(0, nullptr, repeat) ? S_OK : E_FAIL;
    std::vector<QImage> images;
    // All handles are converted before the loader is called, so one bad bitmap among several
    // cannot leave a half-changed skin.
    for (UINT i = 0; i < count; ++i) {
        images.push_back(KQCtlImageFromBitmap(bitmaps[i]));
        if (images.back().isNull())
            return E_FAIL; // not a bitmap: the skin stays
    }
    if (!m_pThis->LoadSkinFromHandles(count, images.data(), repeat))
        return E_FAIL;
    Redraw(m_pThis);
    return S_OK;
}

// Push button ------------------------------------------------------------------

CKqPushButton::CKqPushButton()
{
    SetValueType(VT_BOOL);
    m_bPush = TRUE;
    // Safe to ask for here because the base constructor has already filled the shared lists.
    m_pImageList = SharedSkin(kPushSkin);
    m_nTextAlign = 0x12;
}

BOOL CKqPushButton::SetValue(const VARIANT* value)
{
    if (!CKqBase::SetValue(value))
        return FALSE;
    // The value of a push button is whether it is down, not whether it is checked. An undefined
    // value leaves it up.
    if (QAbstractButton* button = Button())
        button->setDown(!m_bValueUndefined && m_value.boolVal != VARIANT_FALSE);
    return TRUE;
}

BOOL CKqPushButton::GetValue(VARIANT* value)
{
    // The user may have changed the button since the last SetValue, so its state is stored in the
    // base before the base answers.
    QAbstractButton* button = Button();
    VARIANT state = Bool(button && button->isDown());
    CKqBase::SetValue(&state);
    return CKqBase::GetValue(value);
}

// Check box ------------------------------------------------------------------

CKqCheckBox::CKqCheckBox()
{
    SetValueType(VT_BOOL);
    m_pImageList = SharedSkin(kCheckSkin);
    m_nTextAlign = 0x11;
}

BOOL CKqCheckBox::SetValue(const VARIANT* value)
{
    // The result is kept and not returned at once, because null and VT_EMPTY count as success
    // whatever the base says: they clear the check and leave the undefined state to the skin.
    const BOOL changed = CKqBase::SetValue(value);
    QAbstractButton* button = Button();
    if (!value || value->vt == VT_EMPTY) {
        if (button)
            button->setChecked(false); // the undefined value draws states 6 and 7
    } else if (!changed) {
        return FALSE;
    } else if (button) {
        button->setChecked(m_value.boolVal != VARIANT_FALSE);
    }
    if (QWidget* widget = GetWidget())
        widget->update();
    return TRUE;
}

BOOL CKqCheckBox::GetValue(VARIANT* value)
{
    QAbstractButton* button = Button();
    // As for the push button, the Qt state is written to the base before it is read, but here it
    // is the check that counts.
    VARIANT state = Bool(button && button->isChecked());
    CKqBase::SetValue(&state);
    return CKqBase::GetValue(value);
}

void CKqCheckBox::OnClicked()
{
    // Unlike the base version this does not look at m_bRepeat, so each click gives exactly one
    // command and one change notice.
    TellClicked(FALSE);
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// Radio button ---------------------------------------------------------------

CKqRadioButton::CKqRadioButton()
{
    // The value is the index of the checked button within its group, not a yes or no for this
    // button.
    SetValueType(VT_I2);
    m_pImageList = SharedSkin(kRadioSkin);
    m_nTextAlign = 0x11;
}

namespace {

// The sibling windows of `window` in their parent's order.
std::vector<HWND> Siblings(HWND window)
{
    std::vector<HWND> windows;
    QWidget* widget = KQCtlWidgetFromWindow(window);
    QWidget* parent = widget ? widget->parentWidget() : nullptr;
    if (!parent)
        return windows;
    // Child widgets that have no control window are skipped. The order is Qt's child order, and
    // raising or lowering a sibling in Qt changes it.
    for (QObject* child : parent->children())
        if (auto* sibling = qobject_cast<QWidget*>(child))
            if (HWND handle = KQCtlFindWindow(sibling))
                windows.push_back(handle);
    return windows;
}

bool IsRadio(HWND window)
{
    // dynamic_cast gives null for a null pointer, so a window without a control simply counts as
    // no radio button.
    return dynamic_cast<CKqRadioButton*>(CKqBase::FromHandle(window)) != nullptr;
}

} // namespace

HWND CKqRadioButton::GetGroupFirst() const
{
    const std::vector<HWND> siblings = Siblings(GetCtlWindow());
    auto self = std::find(siblings.begin(), siblings.end(), GetCtlWindow());
    if (self == siblings.end())
        return nullptr;
    // A reverse iterator points at the element before its base, so self + 1 makes the walk start
    // at this button itself. For siblings A, B, C with the group style on A, a call from C visits
    // C, B, A and returns A. If none has the style there is no group.
    for (auto it = std::make_reverse_iterator(self + 1); it != siblings.rend(); ++it)
        if (KQCtlGetWindowStyle(*it) & KQ_WS_GROUP)
            return *it;
    return nullptr;
}

std::vector<HWND> CKqRadioButton::GroupMembers() const
{
    std::vector<HWND> members;
    // A button's position in this list is its index for CheckByIndex and GetCheckedIndex. Without
    // a group start the list is empty.
    for (HWND member = GetGroupFirst(); member; member = GetGroupNext(member))
        members.push_back(member);
    return members;
}

HWND CKqRadioButton::GetGroupNext(HWND member) const
{
    const std::vector<HWND> siblings = Siblings(member);
    auto it = std::find(siblings.begin(), siblings.end(), member);
    if (it == siblings.end())
        return nullptr;
    // The next window with the group style ends the group, and windows that are not radio buttons
    // are passed over. For R1 with the style, a label, R2, and R3 with the style, R1 leads to R2,
    // and R2 leads to null.
    for (++it; it != siblings.end(); ++it) {
        const bool starts = (KQCtlGetWindowStyle(*it) & KQ_WS_GROUP) != 0;
        if (starts)
            return nullptr;
        if (IsRadio(*it))
            return *it;
    }
    return nullptr;
}

LRESULT CKqRadioButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlTooltipMessage() && !m_bPush && lParam) {
        // The group shares one tip, kept under its first window's id.
        if (HWND first = GetGroupFirst())
            reinterpret_cast<KQCTLTOOLTIPINFO*>(lParam)->controlId = static_cast<UINT>(KQCtlGetDlgCtrlID(first));
        return 0;
    }
    return CKqButton::WindowProc(message, wParam, lParam);
}

// Unchecks the whole group and then checks one member. An index out of range, such as the -1 used
// for an undefined value, leaves all of them unchecked.
void CKqRadioButton::CheckByIndex(int index)
{
    const std::vector<HWND> members = GroupMembers();
    for (HWND member : members)
        if (auto* button = qobject_cast<QAbstractButton*>(KQCtlWidgetFromWindow(member))) {
            // The group decides, not Qt's own exclusivity.
            button->setAutoExclusive(false);
            // Qt refuses to uncheck the checked member of an auto-exclusive group, which is why
            // exclusivity is switched off just before.
            button->setChecked(false);
        }
    if (index < 0 || index >= static_cast<int>(members.size()))
        return;
    if (auto* button = qobject_cast<QAbstractButton*>(KQCtlWidgetFromWindow(members[static_cast<std::size_t>(index)])))
        button->setChecked(true);
}

int CKqRadioButton::GetCheckedIndex() const
{
    const std::vector<HWND> members = GroupMembers();
    for (std::size_t i = 0; i < members.size(); ++i)
        if (auto* button = qobject_cast<QAbstractButton*>(KQCtlWidgetFromWindow(members[i]));
            button && button->isChecked())
            return static_cast<int>(i);
    // Stands for nothing checked. GetValue and OnClicked cast it to SHORT, which turns it into -1.
    return 0xFFFF;
}

BOOL CKqRadioButton::SetValue(const VARIANT* value)
{
    HWND first = GetGroupFirst();
    CKqBase* holder = first ? CKqBase::FromHandle(first) : nullptr;
    if (!holder)
        return FALSE; // no group to hold the value
    // The qualified call stores the value in the base part of the first window. An unqualified one
    // would reach this same override again and never end.
    if (!holder->CKqBase::SetValue(value))
        return FALSE;
    int index = -1;
    // A boolean selects index 1 for true and 0 for false. For other types the index is read from
    // the holder after the base has stored the value, and an empty value keeps -1 and clears the
    // group.
    if (value && value->vt == VT_BOOL)
        index = value->boolVal != VARIANT_FALSE ? 1 : 0;
    else if (value && value->vt != VT_EMPTY)
        index = holder->m_value.iVal;
    CheckByIndex(index);
    return TRUE;
}

BOOL CKqRadioButton::GetValue(VARIANT* value)
{
    HWND first = GetGroupFirst();
    CKqBase* holder = first ? CKqBase::FromHandle(first) : nullptr;
    if (!holder)
        return FALSE;
    // Asks the buttons which one is checked, stores that in the group's first window and answers
    // from there, so any member of the group gives the same result.
    VARIANT index = Short(static_cast<SHORT>(GetCheckedIndex()));
    holder->CKqBase::SetValue(&index);
    return holder->CKqBase::GetValue(value);
}

void CKqRadioButton::OnClicked()
{
    TellClicked(FALSE);
    HWND window = GetCtlWindow();
    QAbstractButton* button = Button();
    // Only a click that leaves this button checked changes the group's value; otherwise the parent
    // gets just the command.
    if (!button || !button->isChecked())
        return;
    // The group's value changed: its first window tells.
    for (HWND member : GroupMembers())
        if (member != window)
            if (auto* other = qobject_cast<QAbstractButton*>(KQCtlWidgetFromWindow(member)))
                other->setChecked(false);
    if (CKqBase* holder = GetGroupFirst() ? CKqBase::FromHandle(GetGroupFirst()) : nullptr) {
        VARIANT index = Short(static_cast<SHORT>(GetCheckedIndex()));
        holder->CKqBase::SetValue(&index);
        // Sent by the holder and not by the clicked button, so the owner hears of the group from
        // one control whichever member was clicked.
        holder->NotifyParent(KQCTLN_CHANGED, 0, TRUE);
    }
}

// Group box ------------------------------------------------------------------

CKqGroupBox::CKqGroupBox() : m_frame(std::make_unique<CKqImageList>())
{
    SetValueType(VT_BSTR);
    const int ids[1] = {KQBTN_FRAME_SKIN_ID};
    const RECT repeat{19, 19, 20, 20};
    m_frame->Create(1, ids, &repeat, KQCtlGetModuleInstance());
    m_pImageList = m_frame.get();
}

// m_frame belongs to this class and is destroyed before the base destructor runs, so both base
// pointers that may refer to it are cleared here.
CKqGroupBox::~CKqGroupBox()
{
    // The base must not see the frame once it is gone.
    if (m_pImageList == m_frame.get())
        m_pImageList = nullptr;
    if (m_pPrevImageList == m_frame.get())
        m_pPrevImageList = nullptr;
}

bool CKqGroupBox::OnWidgetEvent(QEvent* event)
{
    // Takes over only painting with a created skin; other events, and painting without a skin, go
    // to CKqButton.
    if (event->type() != QEvent::Paint || !m_pImageList || !m_pImageList->IsCreated())
        return CKqButton::OnWidgetEvent(event);
    auto* box = qobject_cast<QGroupBox*>(GetWidget());
    QWidget* widget = GetWidget();
    QPainter painter(widget);
    const int width = widget->width();
    const int height = widget->height();
    const QString title = box ? box->title() : QString();
    const QFontMetrics metrics(widget->font());
    // The top border grows with the caption: a font height of 15 gives 13 rows, and without a
    // title it is 6, like the other three sides.
    const int top = title.isEmpty() ? 6 : std::max(6, metrics.height() - 2);
    // Only the borders of the frame; its inside is not painted.
    QRegion borders(0, 2, width, top);
    borders += QRegion(0, height - 6, width, 6);
    borders += QRegion(0, 2, 6, height - 2);
    borders += QRegion(width - 6, 2, 6, height - 2);
    painter.setClipRegion(borders);
    m_pImageList->Draw(painter, RECT{0, 2, width, height}, 0, 0);
    // The caption starts at row 1, one row above the clipped border, so the clip has to go before
    // it is drawn.
    painter.setClipping(false);
    if (!title.isEmpty()) {
        const COLORREF back = KQCtlGetBackgroundColor();
        const QRect caption(9, 1, metrics.horizontalAdvance(title), metrics.height());
        // The background colour breaks the frame line behind the title.
        painter.fillRect(caption, QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
        const COLORREF colour = m_bEnabled ? m_textColor : m_disabledTextColor;
        painter.setPen(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)));
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, title);
    }
    return true;
}

BOOL CKqGroupBox::SetValue(const VARIANT* value)
{
    if (!CKqBase::SetValue(value))
        return FALSE;
    // Both an undefined value and a null string give an empty title, so fromWCharArray is not
    // handed a null pointer.
    const QString title = m_bValueUndefined || !m_value.bstrVal ? QString() : QString::fromWCharArray(m_value.bstrVal);
    if (auto* box = qobject_cast<QGroupBox*>(GetWidget()))
        box->setTitle(title);
    return TRUE;
}

BOOL CKqGroupBox::GetValue(VARIANT* value)
{
    if (auto* box = qobject_cast<QGroupBox*>(GetWidget())) {
        const std::wstring title = box->title().toStdWString();
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocString(title.c_str());
        CKqBase::SetValue(&text);
        // Frees the string allocated above, so it must come after the base has been given the
        // value.
        VariantClear(&text);
    }
    return CKqBase::GetValue(value);
}

void KQCtlRegisterButtonClasses()
{
    // The static makes repeated calls harmless: the four classes are registered on the first call
    // only. Each factory returns a new object that the caller takes over.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqPushButton", []() -> CKqBase* { return new CKqPushButton; });
        KQCtlRegisterControlClass(L"CKqCheckBox", []() -> CKqBase* { return new CKqCheckBox; });
        KQCtlRegisterControlClass(L"CKqRadioButton", []() -> CKqBase* { return new CKqRadioButton; });
        KQCtlRegisterControlClass(L"CKqGroupBox", []() -> CKqBase* { return new CKqGroupBox; });
        return true;
    }();
    (void)registered;
}
