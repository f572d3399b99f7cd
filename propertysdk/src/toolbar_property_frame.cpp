// The property frame with a toolbar: its own reference count, the host's
// transport and named notifications, the animation control's commands and
// key state, and layout 105 with the toolbar's controls.
#include <nornik/toolbar_property_frame.h>

#include <nornik/module.h>

#include <ctrl/animation_ctrl.h>
#include <tamsk/control_ids.h>

#include <corbel/anim_editor.h>
#include <corbel/anim_object.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/property_container.h>
#include <corbel/ui_helpers.h>

#include <platform/module.h>
#include <platform/simple_object.h>
#include <platform/window_messages.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cwchar>
#include <new>
#include <string>

namespace {

// The names the frame follows, in the order it registers them.
constexpr const wchar_t* kNotifications[] = {L"Marked Parameter List", L"GPE Tab Change", L"Set Automatic Key Mode"};
// The same text as the third followed name. OnInitDialog reads the setting's starting value under
// it, and PropertyChanged hears of later changes.
constexpr const wchar_t* kAutoKeySetting = L"Set Automatic Key Mode";
// Only a frame built from this template makes its own controls in the constructor; with other ids
// that part is skipped.
constexpr UINT kToolbarTemplate = 105;
// Transport state bits: playing starts with either of the first two and ends with the third.
constexpr KQSyncState kPlayStarts = 0x4 | 0x200;
constexpr KQSyncState kPlayStops = 0x1;
// Comes from the animation manager's key state; UpdateKeyPageState enables the animation control
// exactly while this bit is set.
constexpr ULONG kStateControlEnabled = 0x20;
// Added by the frame itself from m_bAutoKeyMode before the state goes to the animation control.
constexpr ULONG kStateAutoKey = 0x400;
// The smallest frame rate a key search steps half a frame by.
constexpr double kMinimumRate = 1e-7;
// The placeholder in the descriptors for the installed module folder.
constexpr const wchar_t* kModuleFolder = L"%MODULEDIR%";

// Each row holds id, window class, text, position and size in dialog units, and whether the
// control is shown. The text serves twice: the part before the first semicolon is the caption of
// buttons and check boxes, and the whole is stored as the control's descriptor. Row 1028 is made
// but stays hidden.
constexpr NornikToolbarControl kToolbar[] = {
    {1016, L"KqAnimationCtrl", L"tooltip=Animation control", 204, 150, 42, 12, true},
    {1028, L"static", L"Child Property Frame rectangle", 0, 0, 200, 175, false},
    {5000, L"button", L"THUMBNAIL", 204, 13, 42, 34, true},
    {1030, L"button", L";states=save;file=%MODULEDIR%/gorvend.dll", 225, 3, 21, 11, true},
    {2030, L"button", L";states=load;file=%MODULEDIR%/gorvend.dll", 204, 3, 21, 11, true},
    {1008, L"button", L"Render Frame;preview;states=prvw;file=%MODULEDIR%/gorvend.dll", 204, 72, 42, 12, true},
    {1007, L"button", L"Render All;states=prvw;file=%MODULEDIR%/gorvend.dll", 204, 84, 42, 12, true},
    {1032, L"button", L"Preview;states=prvw;file=%MODULEDIR%/gorvend.dll", 204, 60, 42, 12, true},
    {1005, L"checkbox", L";states=bypass;file=%MODULEDIR%/gorvend.dll", 204, 138, 21, 12, true},
    {1004, L"checkbox", L";states=solo;file=%MODULEDIR%/gorvend.dll", 225, 138, 21, 12, true},
    {1014, L"button", L";states=rvrt;file=%MODULEDIR%/gorvend.dll", 204, 162, 21, 12, true},
    {9, L"button", L";states=help;file=%MODULEDIR%/gorvend.dll", 225, 162, 21, 12, true},
};
// Layout 105's own size in dialog units.
constexpr int kToolbarWidth = 250;
constexpr int kToolbarHeight = 175;

// Finds the folder through the address of a function in this module, so the answer does not depend
// on the working directory or on the host program's own path.
std::wstring ModuleFolder()
{
    std::wstring path = platform::ModulePathFromAddress(reinterpret_cast<const void*>(&NornikToolbarLayout));
    const size_t slash = path.find_last_of(L'/');
    // The folder comes without its closing slash, because the descriptors bring their own after
    // the placeholder. A path with no slash gives an empty folder.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Dialog units to pixels through the layout's font: a quarter of the average
// letter width across, an eighth of the line height down.
QRect ToPixels(const QFontMetrics& metrics, int x, int y, int width, int height)
{
    // The 52 letters divided by 26 give twice the average width, and adding 1 before halving
    // rounds the result. A total of 312 pixels gives 12, then 13 / 2 = 6.
    const int letters = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int baseX = (letters / 26 + 1) / 2;
    const int baseY = metrics.height();
    // Multiplies before dividing so that whole-number division loses less. With a base width of 6,
    // x = 204 becomes 204 * 6 / 4 = 306 pixels; with a line height of 13, y = 13 becomes 169 / 8 =
    // 21.
    return QRect(x * baseX / 4, y * baseY / 8, width * baseX / 4, height * baseY / 8);
}

QString CaptionOf(const CString& descriptor)
{
    // Without a semicolon the search gives npos and the whole text is the caption, as for
    // THUMBNAIL. A descriptor that starts with a semicolon gives an empty caption.
    const size_t end = descriptor.find(L';');
    const std::wstring caption = descriptor.substr(0, end);
    return QString::fromWCharArray(caption.c_str(), static_cast<qsizetype>(caption.size()));
}

} // namespace

// Stands between the transport and the frame, so that the transport's reference is to this small
// object and not to the frame. It may outlive the frame, which is why the link back can be cut.
class CKQPropertyFrame::TransportForwarder final
    : public platform::SimpleObject<IKQTransportNotifySink, IID_IKQTransportNotifySink> {
public:
    explicit TransportForwarder(CKQPropertyFrame* frame) : m_frame(frame) {}
    STDMETHODIMP TransportNotify(KQSyncState state, double speed, const tagKQTIME* time) override
    {
        // After Detach there is no frame to tell, and a late notification is answered with
        // success.
        return m_frame ? m_frame->TransportNotify(state, speed, time) : S_OK;
    }
    void Detach() { m_frame = nullptr; }

private:
    // Private, so one cannot be put on the stack or deleted directly; its life is ruled by its
    // reference count.
    ~TransportForwarder() = default;
    // Not a counted reference: the frame owns the forwarder, and a reference back would keep both
    // alive for good.
    CKQPropertyFrame* m_frame;
};

// Hands out the static table itself, so the caller must not free it. The count is optional.
const NornikToolbarControl* NornikToolbarLayout(int* count)
{
    if (count)
        *count = static_cast<int>(std::size(kToolbar));
    return kToolbar;
}

// Looks the id up and puts the real module folder in place of the placeholder, on a copy, so the
// table keeps its text. An unknown id gives an empty string.
CString NornikToolbarDescriptor(int id)
{
    for (const NornikToolbarControl& control : kToolbar) {
        if (control.id != id)
            continue;
        CString text = control.text;
        const size_t at = text.find(kModuleFolder);
        // Only the first placeholder is replaced, and each row in the table has at most one.
        if (at != std::wstring::npos)
            text.replace(at, std::wcslen(kModuleFolder), ModuleFolder());
        return text;
    }
    return CString();
}

CKQPropertyFrame::CKQPropertyFrame(UINT templateId, const GUID& guidFamily, const GUID& clsidChild)
    : CKQBasePropertyFrame(templateId, guidFamily, clsidChild)
{
    // Both conditions matter: success with a null object counts as no transport. The rest of the
    // class tests m_pTransportManager for null, so the failing branch clears it.
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQSyncManager, IID_IKQTransport,
                                       reinterpret_cast<void**>(&m_pTransportManager))) &&
        m_pTransportManager) {
        m_pTransportSink = new TransportForwarder(this);
        m_pTransportManager->Subscribe(m_pTransportSink, 1);
        // Takes the current time at once, so that key state and commands have a time to work with
        // before the first notification.
        m_pTransportManager->GetTransportTime(&m_timeCurrent);
    } else {
        m_pTransportManager = nullptr;
    }
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&m_pNotifier))) &&
        m_pNotifier) {
        // Registers the frame under each name with one and the same sink pointer; the destructor
        // must pass that pointer and those names again to undo it.
        for (const wchar_t* name : kNotifications)
            m_pNotifier->Register(static_cast<IKqNotifySink*>(this), name, nullptr);
    } else {
        m_pNotifier = nullptr;
    }
    m_animMgr.Initialize();
    if (templateId == kToolbarTemplate) {
        // The toolbar's controls, numbered as the frame addresses them.
        QFont font(QStringLiteral("Arial"));
        // A size in pixels, not points, keeps the font, and with it the layout worked out from its
        // metrics, from following the screen's resolution.
        font.setPixelSize(11);
        setFont(font);
        const QFontMetrics metrics(font);
        for (const NornikToolbarControl& control : kToolbar) {
            QWidget* widget = nullptr;
            const CString descriptor = NornikToolbarDescriptor(control.id);
            // Tested by id ahead of the window class, since the class chain below would turn this
            // row into a push button.
            if (control.id == nornik::frame_ids::AnimationCtrl) {
                widget = new CKqAnimationCtrl(this, control.id);
            } else if (std::wcscmp(control.windowClass, L"static") == 0) {
                widget = new QLabel(QString::fromWCharArray(control.text), this);
            } else if (std::wcscmp(control.windowClass, L"checkbox") == 0) {
                widget = new QCheckBox(CaptionOf(descriptor), this);
            } else {
                auto* button = new QPushButton(CaptionOf(descriptor), this);
                // Keeps Enter in a surrounding dialog from pressing a toolbar button.
                button->setAutoDefault(false);
                widget = button;
            }
            widget->setProperty("descriptor", QString::fromWCharArray(descriptor.GetString(), descriptor.GetLength()));
            // Gives the widget the number by which the rest of the frame can address it.
            tamsk::SetControlId(widget, control.id);
            widget->setGeometry(ToPixels(metrics, control.x, control.y, control.width, control.height));
            widget->setVisible(control.visible);
        }
        // 250 by 175 dialog units go through the same conversion as the controls, so the frame and
        // its contents keep their proportions.
        resize(ToPixels(metrics, 0, 0, kToolbarWidth, kToolbarHeight).size());
    }
}

// Undoes the constructor in an order that leaves no one calling into a half-destroyed frame: first
// the inspection, then the notifier, then the transport and its forwarder.
CKQPropertyFrame::~CKQPropertyFrame()
{
    // A frame released while it still inspects leaves no hierarchy holding it as a sink.
    if (m_bActive)
        static_cast<IKqPropertyFrame*>(this)->Deactivate();
    if (m_pNotifier) {
        for (const wchar_t* name : kNotifications)
            m_pNotifier->Unregister(static_cast<IKqNotifySink*>(this), name);
        m_pNotifier->Release();
        m_pNotifier = nullptr;
    }
    if (m_pTransportManager) {
        // Unsubscribing needs the forwarder still alive, so it comes before the block that
        // releases it.
        m_pTransportManager->Unsubscribe(m_pTransportSink);
        m_pTransportManager->Release();
        m_pTransportManager = nullptr;
    }
    if (m_pTransportSink) {
        // Detach comes before Release, because Release may destroy the forwarder. If someone else
        // still holds a reference, the forwarder no longer points at the frame.
        m_pTransportSink->Detach();
        m_pTransportSink->Release();
        m_pTransportSink = nullptr;
    }
}

// ---- Identity ---------------------------------------------------------------------------

STDMETHODIMP CKQPropertyFrame::QueryInterface(REFIID iid, void** out)
{
    // The output is cleared before any lookup, so a failed query never leaves the caller with an
    // old pointer.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IKQTransportNotifySink) {
        *out = static_cast<IKQTransportNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    const HRESULT hr = CKQBasePropertyFrame::QueryInterface(iid, out);
    // Only E_NOINTERFACE moves on to CKQCOMObject; success and every other failure of the base
    // frame are final.
    if (hr != E_NOINTERFACE)
        return hr;
    return CKQCOMObject::QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) CKQPropertyFrame::AddRef()
{
    // All interfaces of the frame share the one count kept by CKQCOMObject; Release below must
    // stay its counterpart.
    return CKQCOMObject::AddRef();
}

STDMETHODIMP_(ULONG) CKQPropertyFrame::Release()
{
    return CKQCOMObject::Release();
}

// ---- Objects, components and notifications ---------------------------------------------------------

STDMETHODIMP CKQPropertyFrame::SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                                          IKQPropPageNode** nodes)
{
    // The base takes the objects first, because SetAnimationObjects reads what it has stored. The
    // caller gets the base's result, whatever comes of the animation part.
    const HRESULT hr = CKQBasePropertyFrame::SetObjects(count, objects, pageCount, pages, nodes);
    if (SUCCEEDED(hr))
        SetAnimationObjects();
    return hr;
}

// Gives the animation manager the property sets of the inspector page when they can be had, and
// otherwise the frame's own objects. Either way the key state is worked out again afterwards.
HRESULT CKQPropertyFrame::SetAnimationObjects()
{
    IUnknown** sets = nullptr;
    ULONG count = 0;
    if (SUCCEEDED(GetInspectorPagePSets(&sets, &count))) {
        m_animMgr.SetObjects(count, sets);
        if (sets) {
            // The array and the references in it belong to this method after the call: each entry
            // that is not null is released, then the array is freed with the COM allocator.
            for (ULONG i = 0; i < count; ++i)
                if (sets[i])
                    sets[i]->Release();
            CoTaskMemFree(sets);
        }
    } else {
        const size_t n = m_objects.size();
        // Without objects no array is made, and the manager is given a count of 0 and a null list.
        IUnknown** copy = n ? new (std::nothrow) IUnknown*[n] : nullptr;
        if (n && !copy)
            return E_OUTOFMEMORY;
        // The pointers are borrowed from m_objects without AddRef, so only the array is deleted
        // below.
        for (size_t i = 0; i < n; ++i)
            copy[i] = m_objects[i];
        m_animMgr.SetObjects(static_cast<ULONG>(n), copy);
        delete[] copy;
    }
    UpdateKeyPageState();
    return S_OK;
}

HRESULT CKQPropertyFrame::OnComponentChanged(const tagKQComponent&, IUnknown*, USHORT, USHORT word2,
                                             const KQPARAMS*)
{
    // Only the low byte counts. 0x2 and 0x8 reload the manager's objects, 0x3B covers 0x1, 0x2,
    // 0x8, 0x10 and 0x20 and refreshes the key state, and 0x80 empties the frame. A word of 0x104
    // leaves 0x4 and does nothing.
    const unsigned bits = word2 & 0xFFu;
    if (bits & (0x2u | 0x8u))
        m_animMgr.SetAnimationObjects();
    if (bits & 0x3Bu)
        UpdateKeyPageState();
    if (bits & 0x80u) {
        // Goes through the interface, so this class's SetObjects runs and the animation manager is
        // emptied along with the frame.
        static_cast<IKqPropertyFrame*>(this)->SetObjects(0, nullptr, 0, nullptr, nullptr);
        UpdateKeyPageState();
    }
    return S_OK;
}

HRESULT CKQPropertyFrame::PropertyChanged(const wchar_t* name, ULONG id, const VARIANT* value, int flag)
{
    // The branches use the positions in kNotifications, so reordering that array changes what each
    // name does. A null name matches none of them.
    if (name && std::wcscmp(name, kNotifications[0]) == 0) {
        m_animMgr.SetAnimationObjects();
        UpdateKeyPageState();
    } else if (name && std::wcscmp(name, kNotifications[1]) == 0) {
        SetAnimationObjects();
    } else if (name && std::wcscmp(name, kNotifications[2]) == 0) {
        // A missing value counts as automatic key mode off.
        m_bAutoKeyMode = value && value->lVal != 0 ? TRUE : FALSE;
        UpdateKeyPageState();
    }
    // The base hears of every change, including those handled above, and its result is not passed
    // on.
    CKQBasePropertyFrame::PropertyChanged(name, id, value, flag);
    return S_OK;
}

// ---- The animation control ---------------------------------------------------------------------------

BOOL CKQPropertyFrame::OnInitDialog()
{
    // When the base fails, neither the setting nor the animation control is looked up.
    if (!CKQBasePropertyFrame::OnInitDialog())
        return FALSE;
    long autoKey = 0;
    // autoKey starts at 0, so a failed read that leaves it alone means the mode is off.
    CKQCPMHelper().GetAmbientValue(kAutoKeySetting, autoKey);
    m_bAutoKeyMode = autoKey != 0 ? TRUE : FALSE;
    m_pAnimationCtrl = nullptr;
    // The topmost direct child of the compact animation control's class.
    const QObjectList& children = this->children();
    // Qt keeps children in stacking order with the topmost last, hence the walk from the end.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        auto* widget = qobject_cast<QWidget*>(*it);
        if (widget && dynamic_cast<CKqAnimationCtrl*>(widget)) {
            m_pAnimationCtrl = widget;
            break;
        }
    }
    UpdateKeyPageState();
    return TRUE;
}

QWidget* CKQPropertyFrame::AnimationControl() const
{
    return m_pAnimationCtrl.data();
}

HRESULT CKQPropertyFrame::GetKeyState(double t, ULONG* bits)
{
    return m_animMgr.GetState(t, bits);
}

// The one place that carries the key state at the current time to the animation control. It does
// nothing without a control or a transport, so callers need not check. When the state cannot be
// read, the control keeps what it shows.
void CKQPropertyFrame::UpdateKeyPageState()
{
    QWidget* control = m_pAnimationCtrl.data();
    if (!control || !m_pTransportManager)
        return;
    ULONG bits = 0;
    if (FAILED(GetKeyState(m_timeCurrent.seconds, &bits)))
        return;
    if (m_bAutoKeyMode)
        bits |= kStateAutoKey;
    const bool enable = (bits & kStateControlEnabled) != 0;
    // Qt sets WA_ForceDisabled when a widget is disabled in its own right, so equality here means
    // the control's own setting differs from the wanted one. isEnabled would also report a
    // disabled parent.
    if (control->testAttribute(Qt::WA_ForceDisabled) == enable)
        control->setEnabled(enable);
    if (!enable)
        return;
    // Casts sideways from the widget to the control's other base class, which needs dynamic_cast.
    auto* face = dynamic_cast<CKqAnimationCtrlBase*>(control);
    IKQAnimationUI* ui = nullptr;
    if (face && SUCCEEDED(face->QueryInterface(IID_IKQAnimationUI, reinterpret_cast<void**>(&ui))) && ui) {
        ui->SetAnimState(bits);
        ui->Release();
    }
}

// ---- The transport ------------------------------------------------------------------------------------

STDMETHODIMP CKQPropertyFrame::TransportNotify(KQSyncState state, double, const tagKQTIME* time)
{
    // Without a time the last known one stays in force.
    if (time)
        m_timeCurrent = *time;
    m_eTransportState = state;
    // While playing, only the time and state are stored; refreshing the control at each step would
    // cost a key search each time. From rest, 0x4 starts playing with no refresh, and a later 0x1
    // ends it and refreshes once. A state of 0x5 starts and stops in the same call and also
    // refreshes.
    if (!m_bPlaying) {
        if (state & kPlayStarts)
            m_bPlaying = TRUE;
        if (!m_bPlaying) {
            UpdateKeyPageState();
            return S_OK;
        }
    }
    if (state & kPlayStops)
        m_bPlaying = FALSE;
    if (!m_bPlaying)
        UpdateKeyPageState();
    return S_OK;
}

// Reports whether there is a transport, not whether it moved: a refused time still returns TRUE.
// m_timeCurrent is left alone here; TransportNotify stores the time the transport reports.
BOOL CKQPropertyFrame::Seek(double t)
{
    if (!m_pTransportManager)
        return FALSE;
    // The "no key" sentinels, negative times and NaN never reach the transport.
    if (t >= 0.0 && t < DBL_MAX) {
        const CKQTime time(t);
        m_pTransportManager->Seek(&time, 1);
    }
    return TRUE;
}

HRESULT CKQPropertyFrame::AddTreeToList(IKQProperties*)
{
    return E_FAIL;
}

// ---- Animation commands -----------------------------------------------------------------------------------

LRESULT CKQPropertyFrame::OnWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    using Handler = LRESULT (CKQPropertyFrame::*)(WPARAM, LPARAM);
    // Pairs each registered message name with its handler. A new command needs only a row here and
    // a handler of the same signature.
    static constexpr struct {
        const wchar_t* name;
        Handler handler;
    } kCommands[] = {
        {L"KQANIM_1", &CKQPropertyFrame::OnAnimationSetKey},
        {L"KQANIM_2", &CKQPropertyFrame::OnAnimationRemoveKey},
        {L"KQANIM_9", &CKQPropertyFrame::OnAnimationRemoveAnim},
        {L"KQANIM_N", &CKQPropertyFrame::OnAnimationRemoveExpression},
        {L"KQANIM_5", &CKQPropertyFrame::OnAnimationNext},
        {L"KQANIM_6", &CKQPropertyFrame::OnAnimationPrevious},
        {L"KQANIM_7", &CKQPropertyFrame::OnAnimationFirst},
        {L"KQANIM_8", &CKQPropertyFrame::OnAnimationLast},
        {L"KQANIM_A", &CKQPropertyFrame::OnAnimationEditFCurve},
        {L"KQANIM_D", &CKQPropertyFrame::OnAnimationConstantCurve},
        {L"KQANIM_E", &CKQPropertyFrame::OnAnimationLinearCurve},
        {L"KQANIM_F", &CKQPropertyFrame::OnAnimationBezierCurve},
    };
    // Windows gives the same number for the same name throughout a session, so sender and frame
    // agree by name alone. Registration returns 0 on failure, and the test for 0 keeps message 0
    // from matching such a failure.
    for (const auto& command : kCommands)
        if (message != 0 && message == RegisterWindowMessageW(command.name))
            return (this->*command.handler)(wParam, lParam);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationSetKey(WPARAM, LPARAM)
{
    // Every object hears of one change around the keys set on all of them.
    std::vector<IKQPropertyNotifySink*> sinks;
    // An object without the notification sink is passed over here, but the manager still sets keys
    // as usual.
    for (IKQProperties* object : m_objects) {
        IKQPropertyNotifySink* sink = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IKQPropertyNotifySink, reinterpret_cast<void**>(&sink))) && sink) {
            sink->BeginChanges(KQPROPID_AllProperties, nullptr);
            // Keeps the reference from QueryInterface until EndChanges, so every sink that heard
            // BeginChanges hears the end too, even if m_objects changes in between.
            sinks.push_back(sink);
        }
    }
    m_animMgr.SetKey(m_timeCurrent.seconds, static_cast<tagKQAnim_SetKeyType>(3));
    UpdateKeyPageState();
    for (IKQPropertyNotifySink* sink : sinks) {
        sink->EndChanges(KQPROPID_AllProperties, nullptr);
        sink->Release();
    }
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationRemoveKey(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    m_animMgr.RemoveKey(m_timeCurrent.seconds);
    UpdateKeyPageState();
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationRemoveAnim(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    m_animMgr.RemoveAnimation(m_timeCurrent.seconds);
    UpdateKeyPageState();
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationRemoveExpression(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    m_animMgr.RemoveExpression(m_timeCurrent.seconds);
    UpdateKeyPageState();
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationNext(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    const double now = m_timeCurrent.seconds;
    double start = now;
    double rate = 0.0;
    tagKQTIMEFORMAT format{};
    // Half a frame on, so a key at the current time is passed.
    if (m_pTransportManager && SUCCEEDED(m_pTransportManager->GetRateAndFormat(&rate, &format)) &&
        std::fabs(rate) > kMinimumRate)
        start = now + 0.5 / rate;
    double key = DBL_MAX;
    // Only S_OK counts as a key found. Any other result, success codes included, restores the
    // sentinel, which Seek then ignores.
    if (m_animMgr.GetNextKey(start, &key) != S_OK)
        key = DBL_MAX;
    Seek(key);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationPrevious(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    // Mirrors the search for the next key: at 2 seconds and 25 frames a second it starts from 2 -
    // 0.02 = 1.98. If no rate is to be had, it starts from the current time.
    const double now = m_timeCurrent.seconds;
    double start = now;
    double rate = 0.0;
    tagKQTIMEFORMAT format{};
    if (m_pTransportManager && SUCCEEDED(m_pTransportManager->GetRateAndFormat(&rate, &format)) &&
        std::fabs(rate) > kMinimumRate)
        start = now - 0.5 / rate;
    // The sentinel is negative, so Seek drops it under the same test that refuses negative times.
    double key = -DBL_MAX;
    if (m_animMgr.GetPrevKey(start, &key) != S_OK)
        key = -DBL_MAX;
    Seek(key);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationFirst(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    double key = 0.0;
    // Seeks only when a key was found, so 0.0 is never mistaken for a first key.
    if (m_animMgr.GetFirstKey(&key) == S_OK)
        Seek(key);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationLast(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    double key = 0.0;
    if (m_animMgr.GetLastKey(&key) == S_OK)
        Seek(key);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationEditFCurve(WPARAM, LPARAM)
{
    IUnknown** targets = nullptr;
    ULONG count = 0;
    // On success the target array and its references belong to this method, which gives them back
    // after the editor call.
    if (FAILED(GetPresetTargets(&targets, &count)))
        return 0;
    KQLaunchAnimEditorView(count, targets, 0, 0, 0);
    if (targets) {
        for (ULONG i = 0; i < count; ++i)
            targets[i]->Release();
        CoTaskMemFree(targets);
    }
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationConstantCurve(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    // The three curve commands differ only in this number: 1 for constant, 2 for linear and 3 for
    // Bezier.
    m_animMgr.SetCurveType(1);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationLinearCurve(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    m_animMgr.SetCurveType(2);
    return 0;
}

LRESULT CKQPropertyFrame::OnAnimationBezierCurve(WPARAM, LPARAM)
{
    CKQWaitCursor wait;
    m_animMgr.SetCurveType(3);
    return 0;
}
