// The property frame's window: placing it in its host, sizing the frame and
// its child frame, the operations passed to the child, help, the enabling of
// the controls, the thumbnail control and the hatch over a disabled frame.
#include <tamsk/control_ids.h>
#include <tamsk/help_context.h>
#include <tamsk/module.h>
#include <tamsk/property_frame.h>

#include "property_frame_internal.h"

#include <ctrl/button_drawing.h>
#include <tamsk/modal_dialog_frame.h>
#include <wickel/module.h>

#include <platform/property_pages.h>
#include <platform/window_messages.h>

#include <corbel/cpm_helper.h>
#include <corbel/desktop_accessors.h>
#include <corbel/message_box.h>
#include <corbel/os_access_helper.h>
#include <pendra/busy.h>
#include <pendra/thumbnails.h>

#include <oskel/oskel.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QImage>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace {

// Side, in pixels, both of the image asked of the object and of the box it is drawn in. It equals
// the 36 by 36 size OnActivate gives the thumbnail control, so the picture fills that control
// exactly.
constexpr LONG kThumbnailSide = 36;
constexpr LONG kLargeWidthCap = 1064;

} // namespace

QWidget* CKqPropertyFrame::Control(int id) const
{
    return tamsk::FindControl(*this, id);
}

// ---- Placement in the host --------------------------------------------------------

HRESULT CKqPropertyFrame::OnActivate(HWND parent, UINT x, UINT y, ULONG flags, BOOL modal)
{
    {
        // The inner block ends the wait cursor before the modal dialog below starts its own loop;
        // otherwise it would last as long as the dialog is open.
        tamsk_frame::WaitCursor wait;
        long autoKey = 0;
        // Any result other than S_OK leaves m_bAutoKeyMode as it was.
        if (CKQCPMHelper().GetAmbientValue(L"Set Automatic Key Mode", autoKey) == S_OK)
            m_bAutoKeyMode = autoKey != 0 ? TRUE : FALSE;
        m_bBusy = KQBusyWith() != 0 ? TRUE : FALSE;
    }
    if (modal) {
        // The dialog activates the frame inside itself, non-modally.
        CModalDialogFrame dialog(&m_xPropertyFrame, x, y, flags, static_cast<QWidget*>(parent));
        // DoModal returns only after the dialog has closed. A result of -1 becomes E_FAIL, while
        // every other result, a cancelled dialog included, counts as S_OK.
        const int result = dialog.DoModal();
        // The frame's window went with the dialog.
        if (m_bWindow)
            OnDeactivate();
        return result == -1 ? E_FAIL : S_OK;
    }
    // A frame that already has its window refuses a second activation, since the steps below would
    // register the drop target and activate the child again.
    if (m_bWindow)
        return E_UNEXPECTED;
    if (m_nLargeInspector == 2)
        GetLargeTemplateID(&m_nTemplateID);
    // Qt hides a widget when it is given a new parent, which is why show() is called near the end
    // of this method.
    setParent(static_cast<QWidget*>(parent), Qt::Widget);
    m_bWindow = true;
    // The controls' signals are connected once, at the first activation.
    static constexpr int kCommands[] = {
        tamsk::frame_ids::Help,        tamsk::frame_ids::SavePreset,  tamsk::frame_ids::LoadPreset,
        tamsk::frame_ids::Preview,     tamsk::frame_ids::Expand,      tamsk::frame_ids::Select,
        tamsk::frame_ids::SelectPrev,  tamsk::frame_ids::SelectNext,  tamsk::frame_ids::CropCurve,
        tamsk::frame_ids::AutoRender,  tamsk::frame_ids::OutputChild, tamsk::frame_ids::Isolation,
        tamsk::frame_ids::ChildEffect, tamsk::frame_ids::Mode,        tamsk::frame_ids::RenderFrame,
        tamsk::frame_ids::UseROI};
    // m_bWired guards against a second round of connections on reactivation, which would run
    // OnCommand twice for one click. A missing control, or one that is neither a button nor a
    // combo box, is passed over, because qobject_cast then yields null.
    for (int id : kCommands) {
        if (m_bWired)
            break;
        QWidget* control = Control(id);
        if (auto* button = qobject_cast<QAbstractButton*>(control))
            QObject::connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
        else if (auto* box = qobject_cast<QComboBox*>(control))
            QObject::connect(box, &QComboBox::currentIndexChanged, this, [this, id] { OnCommand(id); });
    }
    m_bWired = true;
    if (auto* modes = qobject_cast<QComboBox*>(Control(tamsk::frame_ids::Mode)); modes && modes->count() == 0) {
        // The mode box is already connected here. Adding the first item moves the index from -1 to
        // 0, which would run OnCommand for Mode in the middle of activation, so signals are held
        // back. The count test keeps the items and the user's choice on a later activation.
        const QSignalBlocker quiet(modes);
        modes->addItems({QStringLiteral("Default"), QStringLiteral("Internal"), QStringLiteral("Selective")});
        modes->setCurrentIndex(0);
    }
    QWidget* thumbnail = Control(tamsk::frame_ids::Thumbnail);
    if (thumbnail) {
        // The filter brings the thumbnail's mouse presses and paint events to eventFilter, which
        // handles them for the control.
        thumbnail->installEventFilter(this);
        RegisterDragDrop(thumbnail, &m_xDropTarget);
    }
    if (QWidget* box = Control(tamsk::frame_ids::ThumbnailFrame)) {
        // The thumbnail is placed from the box's position within its parent, so both need the same
        // parent: a box at (10, 10) puts the thumbnail at (11, 11).
        box->resize(40, 40);
        if (thumbnail)
            thumbnail->setGeometry(box->x() + 1, box->y() + 1, 36, 36);
    }
    if (m_pChildFrame) {
        // The child is activated before InitWindowSize, which asks it for its size. If it fails,
        // the drop registration, the parent and m_bWindow are undone, so that a later activation
        // can start afresh.
        const QRect rc = GetChildPropFrameRect();
        const HRESULT hr =
            m_pChildFrame->Activate(this, static_cast<UINT>(rc.left()), static_cast<UINT>(rc.top()), flags, FALSE);
        if (FAILED(hr)) {
            if (thumbnail)
                RevokeDragDrop(thumbnail);
            setParent(nullptr);
            m_bWindow = false;
            return hr;
        }
    }
    // InitWindowSize settles m_size only if nothing has set it yet; OnSetSize then applies it to
    // the widget and to the child.
    InitWindowSize();
    SIZE size = m_size;
    OnSetSize(&size);
    // OnShow returns E_UNEXPECTED until this flag is set.
    m_bActive = TRUE;
    SetAutoRenderState();
    EnableControls(m_nObjects > 0 ? TRUE : FALSE);
    SetCropCurveUI();
    SetChildFXUI();
    Connect();
    move(static_cast<int>(x), static_cast<int>(y));
    RegisterNotifications(TRUE);
    if (!m_strCaption.IsEmpty())
        OnSetCaption(nullptr);
    // The host is shown or hidden by whether there are objects to inspect, while the frame itself
    // is shown in either case.
    ShowParent(m_nObjects > 0 ? SW_SHOW : SW_HIDE);
    show();
    UpdateKeyPageState();
    UpdateSelectButtonState(nullptr);
    return S_OK;
}

// ---- Sizing -----------------------------------------------------------------------

QRect CKqPropertyFrame::GetChildPropFrameRect()
{
    // A null rectangle means that no place is set aside for the child. InitWindowSize then takes
    // the frame's whole size as the margin and adds the child's size to it.
    return QRect();
}

BOOL CKqPropertyFrame::GetLargeTemplateID(UINT*)
{
    // The ID is not written, and OnActivate ignores the result, so m_nTemplateID keeps its value.
    return FALSE;
}

// Works out the first size once and returns true only when it did so. The size counts as unset
// only while both members are -1, so a size given earlier through OnSetSize is kept.
bool CKqPropertyFrame::InitWindowSize()
{
    if (m_size.cx != -1 || m_size.cy != -1)
        return false;
    m_size = SIZE{width(), height()};
    const QRect rc = GetChildPropFrameRect();
    const LONG right = rc.isNull() ? 0 : rc.left() + rc.width();
    const LONG bottom = rc.isNull() ? 0 : rc.top() + rc.height();
    // The margin is what lies right of and below the child's place. ResizeChildInspector subtracts
    // it again to get from a frame size to the child's right and bottom edges.
    m_sizeChildMargin = SIZE{m_size.cx - right, m_size.cy - bottom};
    SIZE preferred{rc.width(), rc.height()};
    if (rc.isNull())
        preferred = SIZE{0, 0};
    const SIZE own = preferred;
    SIZE child{0, 0};
    // A child size of 0 by 0 counts as no preference; one dimension other than zero is enough for
    // the child's size to be used.
    if (m_pChildFrame && SUCCEEDED(m_pChildFrame->GetSize(&child)) && (child.cx != 0 || child.cy != 0))
        preferred = child;
    // Exchanges the size of the child's place for the child's own. With a 300 by 200 frame, no
    // place and a 250 by 100 child, the margin is 300 by 200 and m_size becomes 550 by 300.
    // ResizeChildInspector then gives the child 250 by 100 back.
    m_size.cx += preferred.cx - own.cx;
    m_size.cy += preferred.cy - own.cy;
    return true;
}

void CKqPropertyFrame::ResizeChildInspector(const SIZE& size)
{
    if (!m_pChildFrame)
        return;
    const QRect rc = GetChildPropFrameRect();
    LONG w = size.cx - m_sizeChildMargin.cx;
    const LONG h = size.cy - m_sizeChildMargin.cy;
    // In this mode the width follows the full frame width up to the cap, without taking off the
    // margin: 900 stays 900, and 1200 becomes 1064.
    if (m_nLargeInspector == 2)
        w = std::min(size.cx, kLargeWidthCap);
    // Up to here w and h are the right and bottom edges within the frame; subtracting the left and
    // top turns them into a size.
    SIZE child{w - rc.left(), h - rc.top()};
    m_pChildFrame->SetSize(&child);
}

// Without a window the stored size is returned, which can still hold the -1 values that mark it as
// unset.
HRESULT CKqPropertyFrame::OnGetSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    *size = GetSafeHwnd() ? SIZE{width(), height()} : m_size;
    return S_OK;
}

HRESULT CKqPropertyFrame::OnSetSize(SIZE* size)
{
    if (!size)
        return E_POINTER;
    // The size is stored even without a window, and a later activation then uses it instead of
    // working one out.
    m_size = *size;
    if (GetSafeHwnd()) {
        resize(static_cast<int>(m_size.cx), static_cast<int>(m_size.cy));
        ResizeChildInspector(*size);
    }
    return S_OK;
}

// Without a window the handle is null and the result S_FALSE. That passes a SUCCEEDED test, so
// callers have to look at the handle or compare with S_OK.
HRESULT CKqPropertyFrame::OnGetHWnd(HWND* out)
{
    if (!out)
        return E_POINTER;
    *out = GetSafeHwnd();
    return *out ? S_OK : S_FALSE;
}

HRESULT CKqPropertyFrame::OnShow(UINT nCmdShow)
{
    if (!m_bActive)
        return E_UNEXPECTED;
    // The frame knows only shown or hidden, while the child gets the exact show command. If the
    // child fails, its error is returned but the frame's own visibility has already changed.
    setVisible(nCmdShow != SW_HIDE);
    if (m_pChildFrame) {
        const HRESULT hr = m_pChildFrame->Show(nCmdShow);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CKqPropertyFrame::OnMove(UINT x, UINT y)
{
    if (!GetSafeHwnd())
        return E_UNEXPECTED;
    // Makes sure m_size is no longer at its unset values before it is used as geometry.
    InitWindowSize();
    // The casts turn unsigned coordinates back into negative ones, so 0xFFFFFFF6 places the frame
    // at -10.
    setGeometry(static_cast<int>(x), static_cast<int>(y), static_cast<int>(m_size.cx), static_cast<int>(m_size.cy));
    return S_OK;
}

// ---- Operations passed to the child frame ------------------------------------------------

HRESULT CKqPropertyFrame::OnIsDirty()
{
    // This and the operations below hand the child's result back unchanged. Without a child they
    // return E_NOTIMPL, except OnGetTabSelectionPath, which returns E_FAIL.
    return m_pChildFrame ? m_pChildFrame->IsDirty() : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnApply()
{
    return m_pChildFrame ? m_pChildFrame->Apply() : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetApplyButton(HWND button)
{
    return m_pChildFrame ? m_pChildFrame->SetApplyButton(button) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetRevertButton(HWND button)
{
    return m_pChildFrame ? m_pChildFrame->SetRevertButton(button) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnRevert()
{
    if (!m_pChildFrame)
        return E_NOTIMPL;
    tamsk_frame::WaitCursor wait;
    return m_pChildFrame->Revert();
}
HRESULT CKqPropertyFrame::OnSetPageMode(KQPROPERTYPAGEMODE mode)
{
    return m_pChildFrame ? m_pChildFrame->SetPageMode(mode) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnGetTabCtrlStyle(ULONG* style)
{
    return m_pChildFrame ? m_pChildFrame->GetTabCtrlStyle(style) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnSetTabCtrlStyle(ULONG style)
{
    return m_pChildFrame ? m_pChildFrame->SetTabCtrlStyle(style) : E_NOTIMPL;
}
HRESULT CKqPropertyFrame::OnGetTabSelectionPath(wchar_t* buffer, UINT size)
{
    return m_pChildFrame ? m_pChildFrame->GetTabSelectionPath(buffer, size) : E_FAIL;
}

// ---- Help -----------------------------------------------------------------------------------

HRESULT CKqPropertyFrame::OnHelp()
{
    // A topic counts only if the lookup returns S_OK and has replaced the -1. Otherwise the
    // child's help is tried, and with no child the E_NOTIMPL makes OnHelpButton show its message.
    LONG topic = -1;
    if (KQGetHelpContext(GetCLSIDFromInspectableInnerObject(), &topic) == S_OK && topic != -1) {
        KQDisplayHelp(GetSafeHwnd(), static_cast<DWORD>(topic), 1000);
        return S_OK;
    }
    return m_pChildFrame ? m_pChildFrame->Help() : E_NOTIMPL;
}

void CKqPropertyFrame::OnHelpButton()
{
    if (FAILED(OnHelp()))
        KQMessageBox(tamsk_frame::kNoHelpText, tamsk_frame::kHelpCaption, MB_OK);
}

// ---- Controls ----------------------------------------------------------------------------------

void CKqPropertyFrame::EnableControls(BOOL enable)
{
    // Preview, AutoRender, RenderFrame and UseROI are not in the list below, so this loop leaves
    // their state alone. Controls the frame lacks are skipped.
    m_bControlsEnabled = enable;
    EnablePresetButtons();
    for (int id :
         {tamsk::frame_ids::Help, tamsk::frame_ids::CropCurve, tamsk::frame_ids::ChildEffect, tamsk::frame_ids::Mode,
          tamsk::frame_ids::OutputChild, tamsk::frame_ids::Isolation, tamsk::frame_ids::Expand,
          tamsk::frame_ids::Select, tamsk::frame_ids::SelectNext, tamsk::frame_ids::SelectPrev})
        if (QWidget* control = Control(id))
            control->setEnabled(enable != FALSE);
}

void CKqPropertyFrame::OnExpand()
{
    tamsk_frame::WaitCursor wait;
    // Expanding belongs to a compound effect's operator, held by the child-effect feature.
}

// Buttons and combo boxes both arrive here with just their id, so a combo box's handler has to
// read the selection itself. A new control needs its id both in kCommands and in this switch, or
// it does nothing.
void CKqPropertyFrame::OnCommand(int id)
{
    using namespace tamsk::frame_ids;
    switch (id) {
    case SavePreset: OnSavePreset(); break;
    case LoadPreset: OnLoadPreset(); break;
    case SelectNext: OnSelectNext(); break;
    case SelectPrev: OnSelectPrev(); break;
    case Select: OnSelect(); break;
    case Preview: OnPreview(); break;
    case Help: OnHelpButton(); break;
    case CropCurve: OnCropCurve(); break;
    case AutoRender: OnAutoRender(); break;
    case RenderFrame: OnRenderFrameButton(); break;
    case UseROI: OnCheckUseROI(); break;
    case OutputChild: OnOutputChild(); break;
    case Isolation: OnShowIsolation(); break;
    case Expand: OnExpand(); break;
    case ChildEffect: OnSelectChild(); break;
    case Mode: OnSelectMode(); break;
    default: break;
    }
}

LRESULT CKqPropertyFrame::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    using Handler = LRESULT (CKqPropertyFrame::*)(WPARAM, LPARAM);
    // The animation messages by their index among "KQANIM_1" to "KQANIM_9" and "KQANIM_A" to "KQANIM_N".
    static constexpr struct {
        // Digits take 0 to 8 and letters start at 9, so 9 stands for "KQANIM_A" and 22 for
        // "KQANIM_N".
        int index;
        Handler handler;
    } kAnimation[] = {
        {0, &CKqPropertyFrame::OnAnimationSetKey},
        {20, &CKqPropertyFrame::OnAnimationSetTempKey},
        {21, &CKqPropertyFrame::OnAnimationSetAllKey},
        {1, &CKqPropertyFrame::OnAnimationRemoveKey},
        {8, &CKqPropertyFrame::OnAnimationRemoveAnim},
        {22, &CKqPropertyFrame::OnAnimationRemoveExpression},
        {4, &CKqPropertyFrame::OnAnimationNext},
        {5, &CKqPropertyFrame::OnAnimationPrevious},
        {6, &CKqPropertyFrame::OnAnimationFirst},
        {7, &CKqPropertyFrame::OnAnimationLast},
        {9, &CKqPropertyFrame::OnAnimationEditFCurve},
        {16, &CKqPropertyFrame::OnAnimationCut},
        {17, &CKqPropertyFrame::OnAnimationCopy},
        {18, &CKqPropertyFrame::OnAnimationPaste},
        {19, &CKqPropertyFrame::OnAnimationGetContextState},
        {12, &CKqPropertyFrame::OnAnimationConstantCurve},
        {13, &CKqPropertyFrame::OnAnimationLinearCurve},
        {14, &CKqPropertyFrame::OnAnimationBezierCurve},
    };
    // The same handler that eventFilter queues for a left press on the thumbnail.
    if (message == WM_USER + 1000)
        return OnThumbnailMouseDown(wParam, lParam);
    for (const auto& entry : kAnimation)
        if (message != 0 && message == TamskAnimMessage(entry.index))
            return (this->*entry.handler)(wParam, lParam);
    return 0;
}

void CKqPropertyFrame::focusInEvent(QFocusEvent*)
{
    // The frame itself never keeps the focus.
    clearFocus();
}

void CKqPropertyFrame::changeEvent(QEvent* event)
{
    CKqDialog::changeEvent(event);
    // Qt also sends this event when an ancestor is enabled or disabled, so the hatch follows the
    // host's state too.
    if (event->type() == QEvent::EnabledChange)
        OnEnable(isEnabled() ? TRUE : FALSE);
}

void CKqPropertyFrame::OnEnable(BOOL enable)
{
    if (!enable) {
        // Being disabled again while the overlay exists must not stack a second one on top of it.
        if (m_overlay)
            return;
        auto* overlay = new CKQDisabledOverlay();
        overlay->setParent(this);
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        overlay->setEnabled(false);
        // A negative m_size member marks a size not yet set, in which case the widget's own
        // dimension is used.
        overlay->setGeometry(0, 0, static_cast<int>(m_size.cx < 0 ? width() : m_size.cx),
                             static_cast<int>(m_size.cy < 0 ? height() : m_size.cy));
        overlay->show();
        // Puts the hatch above the sibling controls, which would otherwise cover it.
        overlay->raise();
        m_overlay = overlay;
    } else if (m_overlay) {
        m_overlay->hide();
        delete m_overlay.data();
        m_overlay = nullptr;
    }
}

void CKQDisabledOverlay::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const COLORREF colour = KQGetBackgroundColor();
    // Only the hatch lines are drawn; the gaps show what lies beneath.
    painter.setBrush(QBrush(QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)), Qt::DiagCrossPattern));
    // Without this, drawRect would also draw an outline around each repainted area.
    painter.setPen(Qt::NoPen);
    painter.drawRect(event->rect());
}

// ---- The thumbnail control -----------------------------------------------------------------------

bool CKqPropertyFrame::eventFilter(QObject* watched, QEvent* event)
{
    auto* control = qobject_cast<QWidget*>(watched);
    if (control && event->type() == QEvent::MouseButtonPress &&
        tamsk::ControlId(control) == tamsk::frame_ids::Thumbnail &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // The press is handed on once the thumbnail's own handling is over, as a posted message.
        QPointer<CKqPropertyFrame> self(this);
        QMetaObject::invokeMethod(
            this,
            [self] {
                if (self)
                    self->OnThumbnailMouseDown(0, 0);
            },
            Qt::QueuedConnection);
        // Returning true stops the press here, so the control does not process it as well.
        return true;
    }
    if (control && event->type() == QEvent::Paint && tamsk::ControlId(control) == tamsk::frame_ids::Thumbnail) {
        QPainter painter(control);
        // The frame draws the whole thumbnail, and returning true keeps the control from painting
        // over it.
        OnDrawItem(tamsk::frame_ids::Thumbnail, painter, control->rect());
        return true;
    }
    return CKqDialog::eventFilter(watched, event);
}

// Centres the box across and puts a quarter of the spare height above it and three quarters below.
// For a 60 by 76 area c is 12 and e is 10, so the box runs from (12, 10) to (47, 45), which is 36
// by 36. The -1 is there because QRect's corner points are inclusive. Spare pixels that do not
// divide evenly make the box slightly larger.
QRect CKqPropertyFrame::ThumbnailBox(const QRect& r)
{
    const int c = (r.width() - kThumbnailSide) / 2;
    const int e = (r.height() - kThumbnailSide) / 4;
    return QRect(QPoint(r.left() + c, r.top() + e),
                 QPoint(r.left() + r.width() - c - 1, r.top() + r.height() - 3 * e - 1));
}

void CKqPropertyFrame::OnDrawItem(int id, QPainter& painter, const QRect& r)
{
    if (id != tamsk::frame_ids::Thumbnail)
        return;
    const QRect box = ThumbnailBox(r);
    if (m_nObjects >= 2) {
        ShowText(painter, r, box, tamsk_frame::kMultiSelText);
        return;
    }
    // A picture is tried only for a single object with no change pending; no object, a pending
    // change or a failed fetch all end in the text at the bottom.
    if (m_nObjects == 1 && !m_bChangePending) {
        // The thumbnail is kept in m_pThumbnail, so repaints do not fetch it again while it is
        // held.
        if (!m_pThumbnail && m_ppObjects[0])
            KQGetThumbnailFromObject(m_ppObjects[0], kThumbnailSide, kThumbnailSide, MFIF_RGBA_RAW_32, &m_pThumbnail);
        LONG w = 0;
        LONG h = 0;
        LONG rowBytes = 0;
        void* pixels = nullptr;
        if (m_pThumbnail && SUCCEEDED(m_pThumbnail->GetSize(&w, &h)) &&
            SUCCEEDED(m_pThumbnail->GetRowBytes(&rowBytes)) && SUCCEEDED(m_pThumbnail->GetPixels(&pixels)) && pixels &&
            w > 0 && h > 0) {
            // QImage uses the pixel memory in place without copying it, so m_pThumbnail must stay
            // alive until the image is drawn. The row length is passed because rows may be padded.
            const QImage image(static_cast<const uchar*>(pixels), static_cast<int>(w), static_cast<int>(h),
                               static_cast<qsizetype>(rowBytes), QImage::Format_RGBA8888);
            painter.drawImage(box.topLeft(), image);
            // An empty text records that a picture, not a message, was drawn last.
            m_strThumbnailText.Empty();
            return;
        }
    }
    ShowText(painter, r, box, tamsk_frame::kNoVisualText);
}

void CKqPropertyFrame::ShowText(QPainter& painter, const QRect& item, const QRect& box, const CString& text)
{
    m_strThumbnailText = text;
    painter.save();
    painter.fillRect(item, QColor(126, 124, 122));
    painter.setPen(QColor(207, 206, 204));
    QFont font = painter.font();
    // If the large button font cannot be had, the painter's current font is used in bold.
    if (!KQCtlGetFontOf(KQCtlGetLargeButtonFont(), font))
        font.setBold(true);
    painter.setFont(font);
    const QString shown = QString::fromWCharArray(text.c_str(), text.GetLength());
    // The text is measured with the same wrapping it is drawn with, because the flags centre it
    // only horizontally. The measured rectangle is then centred by hand: text 20 high in a box 36
    // high starts 8 below the top, and text taller than the box sticks out about equally above and
    // below.
    const QRect measured = painter.boundingRect(box, Qt::AlignHCenter | Qt::TextWordWrap, shown);
    QRect centred = measured;
    centred.moveTo(box.left() + (box.width() - measured.width()) / 2,
                   box.top() + (box.height() - measured.height()) / 2);
    painter.drawText(centred, Qt::AlignHCenter | Qt::TextWordWrap, shown);
    painter.restore();
}
