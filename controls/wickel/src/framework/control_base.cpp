/*
 * Ties a control object to a Qt widget and drives it by window messages, Qt events and COM-style
 * faces. AttachCtlWindow takes a reference for the window, replaces its procedure and installs an
 * event filter; CreateCtl needs that done first, then reads the options and text. From then on
 * messages come through KQCtlModuleWndProc to WindowProc, and widget events through the filter to
 * OnWidgetEvent. OnNcDestroy undoes the attachment and gives the window's reference back. Value
 * and range are VARIANTs converted to the type in m_vtValue, and lookups by handle or nickname
 * walk one shared list of live controls.
 */
#include "wickel/control_base.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cfenv>
#include <cfloat>

namespace {

// The change-repeat timer's id.
constexpr UINT kRepeatTimerId = 4100;

// A function-local static is built on first use, so a control constructed during static
// initialization still finds a list. The pointers own nothing: the constructor adds them and the
// destructor takes them out.
std::vector<CKqBase*>& Live()
{
    static std::vector<CKqBase*> live;
    return live;
}

// The control notifier looks up the same property name by its own literal, so the two spellings
// must stay equal.
const wchar_t kIfaceProperty[] = L"KQCTLIFACE";

// Forwards the widget's events to its control.
class CEventFilter final : public QObject {
public:
    // The handler's answer goes straight back to Qt: true consumes the event, false lets the
    // widget process it.
    explicit CEventFilter(std::function<bool(QEvent*)> handler) : m_handler(std::move(handler)) {}
    bool eventFilter(QObject*, QEvent* event) override { return m_handler(event); }

private:
    std::function<bool(QEvent*)> m_handler;
};

// Overwrites without clearing, so it suits only a variant that owns nothing yet.
void SetDouble(VARIANT& v, double value)
{
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
}

} // namespace

// The root map: its base is itself.
KQCTLPROPMAP CKqBase::s_propMap = {nullptr, &CKqBase::s_propMap, CKqBase::s_propEntries};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// Each row ties an option name and a property id to a type and a byte offset in CKqBase. The type
// must agree with the member at that offset, because the row says nothing else about its layout.
// The two colours have an empty name, stretchX and stretchY have GUID_NULL for an id, and the row
// of nulls ends the table.
const KQCTLPROPENTRY CKqBase::s_propEntries[] = {
    {L"class", VT_BSTR, &KQCTLPROP_Class, offsetof(CKqBase, m_strClass)},
    {L"nickname", VT_BSTR, &KQCTLPROP_Nickname, offsetof(CKqBase, m_strNickname)},
    {L"notifyto", VT_BSTR, &KQCTLPROP_NotifyTo, offsetof(CKqBase, m_strNotifyTo)},
    {L"repeat", VT_BOOL, &KQCTLPROP_Repeat, offsetof(CKqBase, m_bRepeat)},
    {L"states", VT_BSTR, &KQCTLPROP_States, offsetof(CKqBase, m_strStates)},
    {L"tip", VT_BSTR, &KQCTLPROP_Tip, offsetof(CKqBase, m_strTip)},
    {L"syncscrub", VT_BOOL, &KQCTLPROP_SyncScrub, offsetof(CKqBase, m_bSyncScrub)},
    {L"threaded", VT_BOOL, &KQCTLPROP_Threaded, offsetof(CKqBase, m_bThreaded)},
    {L"noui", VT_BOOL, &KQCTLPROP_NoUI, offsetof(CKqBase, m_bNoUI)},
    {L"nostretch", VT_BOOL, &KQCTLPROP_NoStretch, offsetof(CKqBase, m_bNoStretch)},
    {L"stretchX", VT_BOOL, &GUID_NULL, offsetof(CKqBase, m_bStretchX)},
    {L"stretchY", VT_BOOL, &GUID_NULL, offsetof(CKqBase, m_bStretchY)},
    {L"notifycancel", VT_BOOL, &KQCTLPROP_NotifyCancel, offsetof(CKqBase, m_bNotifyCancel)},
    {L"notifytime", VT_I2, &KQCTLPROP_NotifyTime, offsetof(CKqBase, m_nNotifyTime)},
    {L"", VT_I4, &KQCTLPROP_TextColor, offsetof(CKqBase, m_textColor)},
    {L"", VT_I4, &KQCTLPROP_DisabledTextColor, offsetof(CKqBase, m_disabledTextColor)},
    {nullptr, 0, nullptr, 0}};
#pragma GCC diagnostic pop

CKqBase::CKqBase()
    : m_textColor(static_cast<LONG>(KQCtlGetTextColor())),
      m_disabledTextColor(static_cast<LONG>(KQCtlGetDisabledTextColor()))
{
    VariantInit(&m_value);
    // The two extremes of double stand for "no bound"; ClampToRange compares against exactly these
    // values.
    SetDouble(m_minimum, -DBL_MAX);
    SetDouble(m_maximum, DBL_MAX);
    m_xKqBase.m_pThis = this;
    m_xKqBaseUI.m_pThis = this;
    // This exact pointer goes into the window property, and OnDestroy compares against it to tell
    // whether the property is this control's.
    m_pOwnUnknown = static_cast<IUnknown*>(this);
    KQCtlAddLiveControl(this);
}

CKqBase::~CKqBase()
{
    // The hover state is shared by all controls and must not keep a pointer to an object that is
    // going away.
    ForgetHot(this);
    HideToolTip();
    // Deletes through m_pImageList if the list is owned, so it has to run before the two pointers
    // are cleared.
    DropOwnedSkin();
    m_pImageList = nullptr;
    m_pPrevImageList = nullptr;
    KQCtlRemoveLiveControl(this);
    if (m_hWnd)
        KQCtlRemoveProp(m_hWnd, L"IsSubclassed");
    ClearExtraProperties();
    VariantClear(&m_value);
    VariantClear(&m_minimum);
    VariantClear(&m_maximum);
}

const std::vector<CKqBase*>& CKqBase::LiveControls()
{
    return Live();
}

void KQCtlAddLiveControl(CKqBase* control)
{
    // Null and a control already in the list are ignored, so one removal is enough to forget a
    // control.
    if (control && std::find(Live().begin(), Live().end(), control) == Live().end())
        Live().push_back(control);
}

void KQCtlRemoveLiveControl(CKqBase* control)
{
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), control), live.end());
}

// When two controls share a nickname, the one added to the list first is returned.
CKqBase* KQCtlFindByNickname(LPCWSTR name)
{
    if (!name)
        return nullptr;
    for (CKqBase* control : Live())
        if (control->GetNickname() == name)
            return control;
    return nullptr;
}

CKqBase* CKqBase::FromHandle(HWND window)
{
    // Controls without a window hold a null handle, so a search for null would match one of them.
    if (!window)
        return nullptr;
    for (CKqBase* control : Live())
        if (control->m_hWnd == window)
            return control;
    return nullptr;
}

// Returns a borrowed pointer: the reference that QueryInterface added is dropped again before
// returning. The caller must not release it and may use it only as long as something else,
// normally the window, keeps the control alive.
void* KQCtlQueryControl(HWND window, REFIID iid)
{
    auto* unknown = static_cast<IUnknown*>(KQCtlGetProp(window, kIfaceProperty));
    void* face = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(iid, &face)))
        return nullptr;
    // The window's own reference keeps the control.
    static_cast<IUnknown*>(face)->Release();
    return face;
}

QWidget* CKqBase::GetWidget() const
{
    return KQCtlWidgetFromWindow(m_hWnd);
}

STDMETHODIMP CKqBase::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // GetControlFace is asked first, so a derived class can add faces or answer for the base ones
    // itself. Interfaces unknown here go on to CKQCOMObject.
    IUnknown* face = GetControlFace(riid);
    if (!face) {
        if (riid == IID_IKQControl)
            face = &m_xKqBase;
        else if (riid == IID_IKQControlUI || riid == IID_IKQControlUIEx)
            face = &m_xKqBaseUI;
    }
    if (!face)
        return CKQCOMObject::QueryInterface(riid, ppv);
    face->AddRef();
    *ppv = face;
    return S_OK;
}

// Values -------------------------------------------------------------------

namespace {

// The plain conversion, with the floating-point status cleared first.
HRESULT Convert(VARIANT* dst, const VARIANT* src, VARTYPE vt)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    return VariantChangeType(dst, src, 0, vt);
}

} // namespace

// Converts the value and both bounds in place. A member that does not convert becomes the zero of
// the new type: the text "abc" turned into VT_R8 gives 0.0. The default bounds overflow VT_I4, so
// both become 0, and ClampToRange treats such equal bounds as no limit.
void CKqBase::SetValueType(VARTYPE vt)
{
    for (VARIANT* member : {&m_value, &m_minimum, &m_maximum}) {
        if (member->vt == vt)
            continue;
        if (FAILED(Convert(member, member, vt))) {
            // Clearing frees a string the member may own; only then can the bytes be zeroed and
            // the new type stamped on.
            VariantClear(member);
            std::memset(member, 0, sizeof *member);
            member->vt = vt;
        }
    }
    m_vtValue = vt;
}

namespace {

// Refused means the member was left alone because the source is null or does not convert;
// unchanged means it already held the same value.
enum class Assign { unchanged, changed, refused };

// Converts into a temporary first, so that a failed conversion leaves the member as it was. With
// VT_EMPTY as the type nothing is stored, yet the answer is changed.
Assign ConvertingAssign(VARIANT& member, const VARIANT* source, VARTYPE vt)
{
    if (vt == VT_EMPTY)
        return Assign::changed;
    if (!source)
        return Assign::refused;
    VARIANT temp;
    VariantInit(&temp);
    if (FAILED(Convert(&temp, source, vt)))
        return Assign::refused;
    if (platform::SameVariant(temp, member)) {
        // The temporary may own a string, and on this path nobody takes it over.
        VariantClear(&temp);
        return Assign::unchanged;
    }
    // Frees the old content before the plain struct copy, which would otherwise leak it. The
    // temporary must not be cleared afterwards, since the member now owns what it held.
    VariantClear(&member);
    member = temp; // takes over what the temporary owns
    return Assign::changed;
}

// The caller chooses the result type through out->vt, so out must be an initialized variant. A
// stored VT_I4 of 7 read into a VT_BSTR comes back as "7"; VT_EMPTY asks for the type as stored.
// An undefined value comes back as VT_EMPTY.
BOOL ConvertingRead(const VARIANT& member, VARIANT* out, VARTYPE vt, BOOL undefined)
{
    if (!out || vt == VT_EMPTY)
        return TRUE;
    if (undefined) {
        VariantClear(out);
        return TRUE;
    }
    const VARTYPE wanted = out->vt == VT_EMPTY ? member.vt : out->vt;
    VARIANT temp;
    VariantInit(&temp);
    if (SUCCEEDED(Convert(&temp, &member, wanted))) {
        VariantClear(out);
        *out = temp;
    } else {
        // If the stored value does not convert, the caller's own value stays, brought to the
        // wanted type where that works.
        Convert(out, out, wanted);
    }
    return TRUE;
}

} // namespace

// TRUE tells the caller that the value counts as changed. Null or VT_EMPTY makes the value
// undefined, and that answers TRUE even if it was undefined before.
BOOL CKqBase::SetValue(const VARIANT* value)
{
    if (value && value->vt != VT_EMPTY) {
        const Assign result = ConvertingAssign(m_value, value, m_vtValue);
        // A value that does not convert leaves the old one and reports nothing.
        if (result == Assign::refused)
            return FALSE;
        // An equal value is still news while m_bFirstSet holds or the value is undefined. With 0
        // stored and m_bFirstSet set, the first SetValue of 0 returns TRUE and the second returns
        // FALSE.
        if (!m_bFirstSet && result == Assign::unchanged && !m_bValueUndefined)
            return FALSE;
        m_bFirstSet = FALSE;
        m_bValueUndefined = FALSE;
        return TRUE;
    }
    VariantClear(&m_value);
    if (m_vtValue != VT_EMPTY) {
        // Leaves a zero of the control's type behind, so the stored variant keeps a valid type
        // while m_bValueUndefined hides it from readers.
        std::memset(&m_value, 0, sizeof m_value);
        m_value.vt = m_vtValue;
    }
    m_bValueUndefined = TRUE;
    return TRUE;
}

BOOL CKqBase::GetValue(VARIANT* value)
{
    return ConvertingRead(m_value, value, m_vtValue, m_bValueUndefined);
}

// The bounds are set independently. One that is null or does not convert keeps its old value, so a
// caller can change a single bound by passing null for the other; the answer is TRUE either way.
BOOL CKqBase::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    ConvertingAssign(m_minimum, minimum, m_vtValue);
    ConvertingAssign(m_maximum, maximum, m_vtValue);
    return TRUE;
}

BOOL CKqBase::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    return ConvertingRead(m_minimum, minimum, m_vtValue, FALSE) && ConvertingRead(m_maximum, maximum, m_vtValue, FALSE);
}

// Swaps the value type for the length of one call; vt 0 keeps the control's own. Only m_vtValue is
// put back, so a value stored this way remains in the type it was given.
BOOL CKqBase::SetValueAs(const VARIANT* value, VARTYPE vt)
{
    const VARTYPE saved = m_vtValue;
    if (vt)
        m_vtValue = vt;
    const BOOL result = SetValue(value);
    m_vtValue = saved;
    return result;
}

// In CKqBase::GetValue the value type only decides whether anything is read at all; the type of
// the result still comes from value->vt.
BOOL CKqBase::GetValueAs(VARIANT* value, VARTYPE vt)
{
    const VARTYPE saved = m_vtValue;
    if (vt)
        m_vtValue = vt;
    const BOOL result = GetValue(value);
    m_vtValue = saved;
    return result;
}

// Bits under the mask are replaced and the rest kept: style 0101 with mask 0011 and bits 0010
// becomes 0110. Bits given outside the mask are set as well, because they are not filtered.
void CKqBase::SetCtlStyle(DWORD mask, DWORD bits)
{
    m_dwCtlStyle = bits | (m_dwCtlStyle & ~mask);
    // These flags mirror the style and are rewritten on each call, so a flag set directly is lost
    // unless its style bit is set too.
    m_bSyncScrub = (m_dwCtlStyle & KQCTLS_SYNCSCRUB) ? TRUE : FALSE;
    m_bThreaded = (m_dwCtlStyle & KQCTLS_THREADED) ? TRUE : FALSE;
    m_bNoUI = (m_dwCtlStyle & KQCTLS_NOUI) ? TRUE : FALSE;
    m_bStretchX = (m_dwCtlStyle & KQCTLS_STRETCHX) ? TRUE : FALSE;
    m_bStretchY = (m_dwCtlStyle & KQCTLS_STRETCHY) ? TRUE : FALSE;
}

// With bounds 0 and 100, a value of 150 gives 100 and -5 gives 0, both with *clamped TRUE.
// Reversed bounds clamp nothing.
double CKqBase::ClampToRange(double value, const VARIANT* minimum, const VARIANT* maximum, BOOL* clamped)
{
    // Each bound is read by its own type; one that reads as no number bounds nothing.
    auto bound = [](const VARIANT* v, double none) {
        if (!v)
            return none;
        VARIANT d;
        VariantInit(&d);
        if (FAILED(Convert(&d, v, VT_R8)))
            return none;
        // A VT_R8 variant owns no memory, so it needs no clearing.
        return d.dblVal;
    };
    const double low = bound(minimum, -DBL_MAX);
    const double high = bound(maximum, DBL_MAX);
    // Equal bounds mean no range. This path does not write *clamped, so the caller should give it
    // a starting value.
    if (high == low)
        return value;
    double r = value;
    BOOL c = FALSE;
    // The test against -DBL_MAX makes a missing bound truly open: even negative infinity passes
    // unchanged.
    if (high > low && low != -DBL_MAX && value < low) {
        r = low;
        c = TRUE;
    }
    if (low < high && high != DBL_MAX && r > high) {
        r = high;
        c = TRUE;
    }
    if (clamped)
        *clamped = c;
    return r;
}

// Window and lifecycle ------------------------------------------------------

QWidget* CKqBase::CreateWidget(QWidget* parent)
{
    return new QWidget(parent);
}

// Keeps control and window one to one: it refuses a control that already has a window and a window
// that already has a control.
BOOL CKqBase::AttachCtlWindow(HWND window)
{
    QWidget* widget = KQCtlWidgetFromWindow(window);
    if (!widget || m_hWnd || FromHandle(window))
        return FALSE;
    m_hWnd = window;
    // The window's reference, given up at its end.
    AddRef();
    // KQCtlModuleWndProc finds the control by its handle, so m_hWnd must be set before the
    // procedure is replaced. The earlier procedure is kept for forwarding and is put back by
    // OnNcDestroy.
    m_superProc = KQCtlSetWindowProc(window, KQCtlModuleWndProc);
    // The handler captures a bare this; OnNcDestroy destroys the filter before it gives up the
    // window's reference.
    m_filter = std::make_unique<CEventFilter>([this](QEvent* event) { return OnWidgetEvent(event); });
    widget->installEventFilter(m_filter.get());
    // Without tracking, Qt sends moves only while a button is held, and hovering would not be
    // noticed.
    widget->setMouseTracking(true);
    m_bEnabled = widget->isEnabled() ? TRUE : FALSE;
    m_rcClient = RECT{0, 0, widget->width(), widget->height()};
    return TRUE;
}

// Shared by all attached windows. A message for a window that has no control is answered with 0.
LRESULT KQCtlModuleWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CKqBase* control = CKqBase::FromHandle(window);
    return control ? control->WindowProc(message, wParam, lParam) : 0;
}

BOOL CKqBase::ClipBoxInClient(const QPainter& painter, RECT* out) const
{
    if (!out)
        return FALSE;
    *out = RECT{};
    QRect box;
    // The clip is widened to whole pixels; without clipping the whole paint device counts.
    if (painter.hasClipping())
        box = painter.clipBoundingRect().toAlignedRect();
    else if (const QPaintDevice* device = painter.device())
        box = QRect(0, 0, device->width(), device->height());
    // A RECT excludes its right and bottom edges while QRect::right() is the last pixel inside, so
    // the result is built from left plus width: a QRect at 0 with width 10 has right() 9 but gives
    // 10.
    const QRect inside = box.intersected(
        QRect(m_rcClient.left, m_rcClient.top, m_rcClient.right - m_rcClient.left, m_rcClient.bottom - m_rcClient.top));
    if (box.isEmpty() || inside.isEmpty())
        return FALSE;
    *out = RECT{inside.left(), inside.top(), inside.left() + inside.width(), inside.top() + inside.height()};
    return TRUE;
}

// Gives up two references: the window's, through DetachCtlWindow, and then the caller's own. The
// caller must hold one, and the object may be gone on return.
BOOL CKqBase::DeleteSelf()
{
    if (m_hWnd)
        DetachCtlWindow();
    Release();
    return TRUE;
}

BOOL CKqBase::DetachCtlWindow()
{
    HWND window = m_hWnd;
    if (!window)
        return FALSE;
    if (QWidget* widget = GetWidget(); widget && m_filter)
        widget->removeEventFilter(m_filter.get());
    // May destroy the object, so no member is touched after it.
    OnNcDestroy();
    return TRUE;
}

// Answers -1 when no window is attached. A window property that is already there is left in place.
int CKqBase::CreateCtl(const KQCTLCREATESTRUCT& create)
{
    if (!m_hWnd)
        return -1;
    if (!KQCtlGetProp(m_hWnd, kIfaceProperty))
        KQCtlSetProp(m_hWnd, kIfaceProperty, m_pOwnUnknown);
    return OnCreate(create);
}

int CKqBase::OnCreate(const KQCTLCREATESTRUCT& create)
{
    m_nID = KQCtlGetDlgCtrlID(m_hWnd);
    m_dwStyle = KQCtlGetWindowStyle(m_hWnd);
    m_dwExStyle = create.dwExStyle;
    if (QWidget* widget = GetWidget())
        m_bEnabled = widget->isEnabled() ? TRUE : FALSE;

    CString display;
    KQCtlSplitWindowText(create.lpszName, display, m_strOptions);
    // If the options are accepted, only the display part of the text is shown; otherwise the whole
    // text counts as plain text.
    if (create.lpszName && ApplyOptions(create.lpszName)) {
        // A raised count tells OnSetText that this is the initial text and not a change, so
        // m_bTextChanged and the font choice stay as they are.
        ++m_nPassThrough;
        OnSetText(display);
        --m_nPassThrough;
    } else if (create.lpszName) {
        ++m_nPassThrough;
        OnSetText(create.lpszName);
        --m_nPassThrough;
    }

    // A child asks its parent whether the parent may be taken over too.
    HWND parent = KQCtlGetParent(m_hWnd);
    if ((m_dwStyle & KQ_WS_CHILD) && parent) {
        // Silence counts as consent: if nobody writes to refuse it stays 0, and the parent is
        // subclassed unless it already has a control.
        LONG refuse = 0;
        KQCtlSendMessage(parent, KQCtlRefuseSubclassMessage(), reinterpret_cast<WPARAM>(m_hWnd),
                         reinterpret_cast<LPARAM>(&refuse));
        if (!refuse && !FromHandle(parent))
            KQCtlSubclassThis(parent, nullptr, TRUE, nullptr);
    }

    // Options may have set the flags directly, without their style bits. They are folded into the
    // style here because SetCtlStyle would otherwise reset them to FALSE.
    DWORD style = m_dwCtlStyle;
    if (m_bSyncScrub)
        style |= KQCTLS_SYNCSCRUB;
    if (m_bThreaded)
        style |= KQCTLS_THREADED;
    if (m_bNoUI)
        style |= KQCTLS_NOUI;
    if (m_bStretchX)
        style |= KQCTLS_STRETCHX;
    if (m_bStretchY)
        style |= KQCTLS_STRETCHY;
    // No-stretch wins: stretchX and nostretch together leave m_bStretchX FALSE.
    if (m_bNoStretch)
        style &= ~(KQCTLS_STRETCHX | KQCTLS_STRETCHY);
    SetCtlStyle(0xFFFFFFFF, style);
    // Has to follow SetCtlStyle, which rewrites m_bNoUI from the style and would undo this.
    if (!AcceptWindow(m_hWnd, &create))
        m_bNoUI = TRUE;
    m_bCreated = TRUE;
    return 0;
}

void CKqBase::OnSetText(LPCWSTR text)
{
    // New text may no longer fit, so SelectCtlFont has to choose again.
    if (m_nPassThrough <= 0) {
        m_bFontChosen = FALSE;
        m_bTextChanged = TRUE;
    }
    if (QWidget* widget = GetWidget()) {
        // The widget shows the text (a window title for a top-level one).
        const QString shown = QString::fromWCharArray(text ? text : L"");
        // Widgets such as labels and buttons have a Qt "text" property; for the rest the window
        // title is set.
        if (widget->metaObject()->indexOfProperty("text") >= 0)
            widget->setProperty("text", shown);
        else
            widget->setWindowTitle(shown);
        widget->update();
    }
}

LRESULT CKqBase::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return m_superProc ? m_superProc(m_hWnd, message, wParam, lParam) : 0;
}

LRESULT CKqBase::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A timer message with this id and the QTimer of StartRepeatTimer end in the same handler.
    if (message == KQ_WM_TIMER && wParam == kRepeatTimerId) {
        OnRepeatTimer();
        return DefWindowProc(message, wParam, lParam);
    }
    if (message == KQ_WM_DESTROY) {
        OnDestroy();
        return DefWindowProc(message, wParam, lParam);
    }
    if (message == KQ_WM_NCDESTROY) {
        // The earlier procedure sees the end before the object lets go.
        KQCtlWindowProc super = m_superProc;
        // OnNcDestroy clears m_hWnd and m_superProc and may delete the object. Both are therefore
        // copied first, and only the copies are used to pass the message on.
        HWND window = m_hWnd;
        OnNcDestroy();
        return super ? super(window, message, wParam, lParam) : 0;
    }
    return DefWindowProc(message, wParam, lParam);
}

// Offers an event to the handlers a control supplies. False means that no handler took it and the
// caller should treat it as usual.
bool CKqBase::RouteMouse(QEvent* event, const KQMOUSEROUTE& route)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::Paint) {
        if (!route.render)
            return false;
        QPainter painter(GetWidget());
        painter.drawImage(0, 0, route.render());
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint q = mouse->position().toPoint();
    const POINT p{q.x(), q.y()};
    const bool left = mouse->button() == Qt::LeftButton;
    switch (type) {
    // Qt reports the second press of a fast pair as a double click instead of a press. Without
    // pressOnDoubleClick a control misses that press.
    case QEvent::MouseButtonDblClick:
        if (!route.pressOnDoubleClick)
            return false;
        [[fallthrough]];
    case QEvent::MouseButtonPress:
        if (!route.press || !left)
            return false;
        route.press(p, mouse->modifiers());
        return true;
    // The left-button test does not apply here, because a move event carries no button of its own.
    case QEvent::MouseMove:
        if (!route.move)
            return false;
        // The event is consumed below, so hover tracking must see it now. The qualified call stays
        // in the base class and does not re-enter a derived handler that called RouteMouse.
        CKqBase::OnWidgetEvent(event);
        route.move(p, mouse->modifiers());
        return true;
    default:
        if (!route.release || !left)
            return false;
        route.release(p, mouse->modifiers());
        return true;
    }
}

bool CKqBase::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Resize: {
        auto* resize = static_cast<QResizeEvent*>(event);
        OnSize(resize->size().width(), resize->size().height());
        break;
    }
    case QEvent::MouseMove: {
        // A move over a child window is the child's, even when the child
        // passes it on to its parent.
        const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
        QWidget* widget = GetWidget();
        if (widget && !widget->childAt(p))
            OnMouseMove(POINT{p.x(), p.y()});
        break;
    }
    case QEvent::FocusIn: OnSetFocus(); break;
    case QEvent::FocusOut: OnKillFocus(); break;
    // The event does not carry the new state, so it is read from the widget.
    case QEvent::EnabledChange:
        if (QWidget* widget = GetWidget())
            OnEnable(widget->isEnabled() ? TRUE : FALSE);
        break;
    default: break;
    }
    // The control only observes; the widget still gets each of these events.
    return false;
}

void CKqBase::OnSize(int width, int height)
{
    // Cached images are dropped only while the widget is visible.
    QWidget* widget = GetWidget();
    if (m_bClearCacheOnSize && m_pImageList && widget && widget->isVisible())
        m_pImageList->ClearCache();
    m_rcClient = RECT{0, 0, width, height};
    // Whether the text fits depends on the client size, so the font is chosen again at the next
    // use.
    m_bFontChosen = FALSE;
}

void CKqBase::OnSetFocus()
{
    m_bFocus = TRUE;
    RECT r = m_rcClient;
    // GetRedrawRect gets the client area, may change it, and decides by its answer whether a focus
    // change needs repainting.
    if (GetRedrawRect(&r))
        if (QWidget* widget = GetWidget())
            widget->update(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CKqBase::OnKillFocus()
{
    m_bFocus = FALSE;
    RECT r = m_rcClient;
    if (GetRedrawRect(&r))
        if (QWidget* widget = GetWidget())
            widget->update(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CKqBase::OnEnable(BOOL enabled)
{
    // Skips the repaint when nothing changed. AttachCtlWindow and OnCreate store the initial state
    // directly, without going through here.
    if (enabled == m_bEnabled)
        return;
    m_bEnabled = enabled;
    RECT r = m_rcClient;
    if (GetRedrawRect(&r))
        if (QWidget* widget = GetWidget())
            widget->update(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CKqBase::OnDestroy()
{
    HideToolTip();
    // The property is removed only if it is this control's own. Afterwards KQCtlQueryControl finds
    // nothing, although the window still exists.
    if (m_hWnd && KQCtlGetProp(m_hWnd, kIfaceProperty) == m_pOwnUnknown)
        KQCtlRemoveProp(m_hWnd, kIfaceProperty);
}

// Needs an attached window and its reference. The earlier procedure goes back before the handle is
// cleared, and Release comes last because it may delete the object.
void CKqBase::OnNcDestroy()
{
    ForgetHot(this);
    StopRepeatTimer();
    HWND window = m_hWnd;
    KQCtlRemoveProp(window, kIfaceProperty);
    KQCtlRemoveProp(window, L"KQCTLNOTIFY");
    KQCtlRemoveProp(window, L"KQCtlAutoCenter");
    KQCtlRemoveProp(window, L"IsSubclassed");
    KQCtlSetWindowProc(window, m_superProc);
    m_superProc = nullptr;
    m_filter.reset();
    m_hWnd = nullptr;
    // The window's reference; callers that hold a face keep the object.
    Release();
}

void CKqBase::StartRepeatTimer()
{
    // A running timer is not restarted, so a new notify time takes effect only after
    // StopRepeatTimer. A time of 0 means no repeat.
    if (m_bRepeatTimer || m_nNotifyTime == 0)
        return;
    if (!m_repeatTimer) {
        m_repeatTimer = std::make_unique<QTimer>();
        QObject::connect(m_repeatTimer.get(), &QTimer::timeout, [this] { OnRepeatTimer(); });
    }
    // The property is a signed 16-bit number, and the cast reads it as unsigned: 40000 is stored
    // as -25536 and still gives 40000 ms.
    m_repeatTimer->start(static_cast<USHORT>(m_nNotifyTime));
    m_bRepeatTimer = TRUE;
}

void CKqBase::StopRepeatTimer()
{
    if (m_repeatTimer)
        m_repeatTimer->stop();
    m_bRepeatTimer = FALSE;
}

// Extra properties ----------------------------------------------------------

void CKqBase::ClearExtraProperties()
{
    // The map does not know that a VARIANT may own a string, so each value is cleared before the
    // entries go.
    for (auto& [name, value] : m_extraProperties)
        VariantClear(&value);
    m_extraProperties.clear();
}

BOOL CKqBase::SetExtraProperty(LPCWSTR name, const VARIANT* value)
{
    if (!name || !value)
        return FALSE;
    VARIANT copy;
    VariantInit(&copy);
    // The copy is made before the old value is cleared, so passing in the stored value itself
    // works.
    if (FAILED(VariantCopy(&copy, value)))
        return FALSE;
    // The map entry takes over the copy's memory, so the copy is not cleared here in either case.
    auto [it, added] = m_extraProperties.try_emplace(CString(name), copy);
    if (!added) {
        VariantClear(&it->second);
        it->second = copy;
    }
    return TRUE;
}

// A null name removes all extra properties. A name that is not there also answers TRUE.
BOOL CKqBase::RemoveExtraProperty(LPCWSTR name)
{
    if (!name) {
        ClearExtraProperties();
        return TRUE;
    }
    auto it = m_extraProperties.find(CString(name));
    if (it != m_extraProperties.end()) {
        VariantClear(&it->second);
        m_extraProperties.erase(it);
    }
    return TRUE;
}

// Faces ---------------------------------------------------------------------

KQ_FORWARD_UNKNOWN(CKqBase, XKqBase)
STDMETHODIMP CKqBase::XKqBase::GetWindow(HWND* window)
{
    if (!window)
        return E_POINTER;
    *window = m_pThis->GetCtlWindow();
    return S_OK;
}
STDMETHODIMP CKqBase::XKqBase::SetValue(const VARIANT* value)
{
    // The face drops the BOOL, so its caller cannot tell a refused or equal value from a new one.
    m_pThis->SetValue(value);
    return S_OK;
}
STDMETHODIMP CKqBase::XKqBase::GetValue(VARIANT* value)
{
    return m_pThis->GetValue(value) ? S_OK : S_FALSE;
}
STDMETHODIMP CKqBase::XKqBase::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    m_pThis->SetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqBase::XKqBase::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    m_pThis->GetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqBase::XKqBase::SetStyle(DWORD mask, DWORD bits)
{
    m_pThis->SetCtlStyle(mask, bits);
    return S_OK;
}
STDMETHODIMP CKqBase::XKqBase::GetStyle(DWORD* style)
{
    if (!style)
        return E_POINTER;
    *style = m_pThis->GetCtlStyle();
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CKqBase, XKqBaseUI)
STDMETHODIMP CKqBase::XKqBaseUI::SetFont(HFONT font)
{
    return m_pThis->SetCtlFont(font) ? S_OK : E_FAIL;
}
STDMETHODIMP CKqBase::XKqBaseUI::GetFont(HFONT* font)
{
    if (!font)
        return E_POINTER;
    *font = m_pThis->GetCtlFont();
    return S_OK;
}
STDMETHODIMP CKqBase::XKqBaseUI::SetProperty(const GUID* id, const VARIANT* value)
{
    // The calls without an index are the indexed ones with -1.
    return m_pThis->SetCtlProperty(id, -1, value);
}
STDMETHODIMP CKqBase::XKqBaseUI::GetProperty(const GUID* id, VARIANT* value)
{
    return m_pThis->GetCtlProperty(id, -1, value);
}
STDMETHODIMP CKqBase::XKqBaseUI::SetExtraProperty(LPCOLESTR name, const VARIANT* value)
{
    return m_pThis->SetExtraProperty(name, value) ? S_OK : E_FAIL;
}
STDMETHODIMP CKqBase::XKqBaseUI::RemoveExtraProperty(LPCOLESTR name)
{
    return m_pThis->RemoveExtraProperty(name) ? S_OK : S_FALSE;
}
STDMETHODIMP CKqBase::XKqBaseUI::SetPropertyAt(const GUID* id, LONG index, const VARIANT* value)
{
    return m_pThis->SetCtlProperty(id, index, value);
}
STDMETHODIMP CKqBase::XKqBaseUI::GetPropertyAt(const GUID* id, LONG index, VARIANT* value)
{
    return m_pThis->GetCtlProperty(id, index, value);
}
