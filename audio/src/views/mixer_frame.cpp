/*
 * Builds the mixer view, a frame with the track strips on the left and a control bar at its right
 * edge, and the object through which a host window obtains it. Format choices and animation
 * requests go from the bar to the frame, which hands them to the strips; the frame's setters carry
 * state the other way, to the bar. Mute and the view switch bypass the frame and are written as
 * properties. Bar and strips exist only once the frame's Create has run, so its methods test for
 * them and otherwise do nothing or answer 1, or 0 for the format.
 */
#include "views/mixer_frame.h"

#include "module_instance.h"
#include "operator_factory.h"
#include "views/view_strings.h"
#include "views/view_values.h"

#include <corbel/cpm_helper.h>
#include <corbel/notifier.h>
#include <corbel/os_access_helper.h>
#include <pendra/busy.h>
#include <pendra/current_properties.h>
#include <platform/resource.h>
#include <wickel/divots.h>
#include <wickel/faces.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>

#include <cmath>
#include <new>

namespace sonvar {

namespace {

// The format list's rows: label string and track format code.
struct FormatRow {
    UINT label;
    int code;
};
// The codes are the ones CRouterCtrl::ChannelLabels understands. Each is stored with its list
// item, so the rows can be reordered without changing what a choice means.
constexpr FormatRow kFormatRows[] = {
    {IDS_FORMAT_MONO, 1}, {IDS_FORMAT_STEREO, 2},  {IDS_FORMAT_QUAD, 3},  {IDS_FORMAT_LCRS, 4},     {IDS_FORMAT_4STREAM, 5},
    {IDS_FORMAT_51, 6},   {IDS_FORMAT_61, 7},      {IDS_FORMAT_71, 8},    {IDS_FORMAT_8STREAM, 9},
};

// These names are the lookup keys, for reading as well as writing, so an altered letter would
// address a different setting.
constexpr wchar_t kAlternateView[] = L"Audio Track Alternate View change";
constexpr wchar_t kMasterMute[] = L"Audio Master Mute";

// The animation control's request codes.
enum : int {
    // The codes arrive as the notification's lParam and have to equal what the control sends;
    // OnAnimationRequest answers 1 to any other.
    kAnimEditor = 16,
    kAnimSetKey = 17,
    kAnimRemoveKey = 18,
    kAnimRemoveAnimation = 19,
    kAnimFirstKey = 20,
    kAnimLastKey = 21,
    kAnimPreviousKey = 22,
    kAnimNextKey = 23,
};

QString Text(UINT id)
{
    // The zeroed buffer makes a string that fails to load come out empty; at most 63 characters
    // are kept.
    wchar_t text[64] = {};
    LoadStringW(ModuleInstance(), id, text, 64);
    return QString::fromWCharArray(text);
}

// The animation control: the library's animation divot on the bar.
HWND MakeAnimationControl(QWidget* parent, int id)
{
    auto* divot = new CKqAnimDivot;
    QWidget* widget = divot->CreateWidget(parent);
    HWND window = KQCtlWindowFromWidget(widget);
    KQCtlSetClassName(window, L"button");
    // The bar's window procedure recognises this control's notifications by the id.
    KQCtlSetDlgCtrlID(window, id);
    KQCtlSetWindowStyle(window, KQ_WS_CHILD | KQ_WS_VISIBLE);
    KQCtlSetWindowInstance(window, ModuleInstance());
    const BOOL attached = divot->AttachCtlWindow(window);
    divot->Release(); // the window holds it
    KQCTLCREATESTRUCT create{L"tooltip=Animation control", L"button", KQ_WS_CHILD | KQ_WS_VISIBLE, 0,
                             KQCtlFindWindow(parent), id};
    // The order of the tests matters: if attaching failed, the Release above may have ended the
    // divot, and the short circuit keeps CreateCtl from being called on it.
    if (!attached || divot->CreateCtl(create) < 0) {
        // Without a working divot the bare widget is removed, and the bar goes on without an
        // animation control.
        delete widget;
        return nullptr;
    }
    return window;
}

} // namespace

// ---- the control bar ----

CViewPane::CViewPane(CMixerVFrame* owner, QWidget* parent) : QWidget(parent), m_pOwner(owner)
{
    // The dialog is 58 x 257 dialog units.
    resize(116, 514);
    HWND self = KQCtlWindowFromWidget(this);
    KQCtlSetDlgCtrlID(self, IDD_MIXER_PANE);
    KQCtlSetWindowInstance(self, ModuleInstance());
    // The animation control reports its requests to the bar; a control that
    // takes the window over keeps this procedure behind its own.
    KQCtlSetWindowProc(self, [this, alive = m_alive](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        // The procedure holds its own copy of m_alive, and the destructor sets the flag to false.
        // It is tested first so that a message arriving late does not reach a bar that is gone.
        if (*alive && message == KQCtlNotifyMessage() && static_cast<int>(wParam) == IDC_PANE_ANIMATION)
            return OnAnimationRequest(static_cast<int>(lParam));
        return 0;
    });
    const auto adopt = [](QWidget* widget, int id, QRect rect) {
        KQCtlSetDlgCtrlID(KQCtlWindowFromWidget(widget), id);
        widget->setGeometry(rect);
    };
    m_masterMute = new QCheckBox(QStringLiteral("Mute"), this);
    adopt(m_masterMute, IDC_PANE_MASTER_MUTE, QRect(8, 8, 100, 20));
    m_solo = new QCheckBox(QStringLiteral("Solo"), this);
    // The box is an indicator only: disabled for the user and set through SetSoloIndicator.
    m_solo->setEnabled(false);
    adopt(m_solo, IDC_PANE_SOLO, QRect(8, 32, 100, 20));
    // Radio buttons with the same parent exclude each other in Qt, so checking one view clears the
    // other.
    m_mixView = new QRadioButton(QStringLiteral("Mix"), this);
    adopt(m_mixView, IDC_PANE_MIX_VIEW, QRect(8, 60, 100, 20));
    m_pannerView = new QRadioButton(QStringLiteral("Panner"), this);
    adopt(m_pannerView, IDC_PANE_PANNER_VIEW, QRect(8, 84, 100, 20));
    auto* help = new QPushButton(QStringLiteral("?"), this);
    adopt(help, IDC_PANE_HELP, QRect(8, 112, 24, 20));
    m_format = new QComboBox(this);
    adopt(m_format, IDC_PANE_FORMAT, QRect(8, 140, 100, 22));
    m_animation = MakeAnimationControl(this, IDC_PANE_ANIMATION);
    if (QWidget* widget = KQCtlWidgetFromWindow(m_animation))
        widget->move(8, 170);

    // Qt emits clicked for user action but not for setChecked, so setting the boxes from code does
    // not write the properties back.
    QObject::connect(static_cast<QCheckBox*>(m_masterMute), &QCheckBox::clicked, this,
                     [this] { OnMasterMuteClicked(); });
    QObject::connect(static_cast<QRadioButton*>(m_mixView), &QRadioButton::clicked, this,
                     [this] { OnViewSwitchClicked(); });
    QObject::connect(static_cast<QRadioButton*>(m_pannerView), &QRadioButton::clicked, this,
                     [this] { OnViewSwitchClicked(); });
    QObject::connect(help, &QPushButton::clicked, this, [this] { OnHelp(); });
    // activated is likewise sent only for a user's choice; SelectFormat can move the list without
    // causing another format change.
    QObject::connect(m_format, qOverload<int>(&QComboBox::activated), this, [this](int row) { OnFormatSelected(row); });
}

CViewPane::~CViewPane()
{
    *m_alive = false;
}

// Finds the four switches by their dialog id; the help button's id gives null like any unknown
// one.
QAbstractButton* CViewPane::Button(int id) const
{
    switch (id) {
    case IDC_PANE_MASTER_MUTE:
        return m_masterMute;
    case IDC_PANE_SOLO:
        return m_solo;
    case IDC_PANE_MIX_VIEW:
        return m_mixView;
    case IDC_PANE_PANNER_VIEW:
        return m_pannerView;
    default:
        return nullptr;
    }
}

BOOL CViewPane::OnInitDialog()
{
    // The items have to be in the list before SelectFormat, which searches them by code.
    for (const FormatRow& row : kFormatRows)
        m_format->addItem(Text(row.label), row.code);
    SelectFormat(m_pOwner ? m_pOwner->GetMixerFormat() : 0);
    CKqCurrentProperties properties;
    LONG alternate = 0;
    // When the view setting cannot be read, the mix view is taken and 0 is stored.
    if (properties.GetAmbientValue(kAlternateView, alternate) != S_OK) {
        alternate = 0;
        properties.SetValue(kAlternateView, 0L);
    }
    m_pannerView->setChecked(alternate != 0);
    m_mixView->setChecked(alternate == 0);
    LONG mute = 0;
    // A mute state that cannot be read leaves the box as it is, and nothing is written.
    if (properties.GetAmbientValue(kMasterMute, mute) == S_OK)
        m_masterMute->setChecked(mute != 0);
    // The list starts disabled while the lowest busy bit is set; EnableFormatList changes it
    // afterwards.
    m_format->setEnabled((KQBusyWith() & 0x1) == 0);
    return TRUE;
}

// A code that is not in the list gives index -1, which leaves the list with no selection. That is
// what the 0 of a frame without strips leads to.
void CViewPane::SelectFormat(int formatCode)
{
    m_format->setCurrentIndex(m_format->findData(formatCode));
}

void CViewPane::SetSoloIndicator(BOOL on)
{
    m_solo->setChecked(on);
}

void CViewPane::SetMasterMute(BOOL on)
{
    m_masterMute->setChecked(on);
}

// Looks the divot up anew on each call and does nothing if the handle does not lead to one.
void CViewPane::SetKeyState(ULONG state)
{
    if (auto* divot = dynamic_cast<CKqAnimDivot*>(CKqBase::FromHandle(m_animation)))
        divot->SetAnimState(state);
}

void CViewPane::EnableFormatList(BOOL enable)
{
    m_format->setEnabled(enable);
}

// Only the property is written and the frame is not called. OnInitDialog reads the same property
// when a bar is built.
void CViewPane::OnMasterMuteClicked()
{
    // The switch is the session's, not a saved setting.
    CKQCPMHelper().SetRuntimeValue(kMasterMute, static_cast<long>(m_masterMute->isChecked() ? 1 : 0));
}

void CViewPane::OnFormatSelected(int row)
{
    if (row < 0 || !m_pOwner)
        return;
    // The code comes from the item's data and not from the row number: row 2, quad, carries code
    // 3.
    m_pOwner->SetMixerFormat(m_format->itemData(row).toInt());
}

// Serves both radio buttons. Reading one is enough because they exclude each other: 0 is stored
// for the mix view and 1 for the panner.
void CViewPane::OnViewSwitchClicked()
{
    CKQCPMHelper().SetValue(kAlternateView, static_cast<long>(m_mixView->isChecked() ? 0 : 1));
}

void CViewPane::OnHelp()
{
    KQDisplayHelp(KQCtlFindWindow(this), 5052, 1000);
}

// The strips' result travels back through the frame and the window procedure to the control. Code
// 17, for example, ends in SetKeyOnAll; a bar without an owner answers 1.
LRESULT CViewPane::OnAnimationRequest(int code)
{
    if (!m_pOwner)
        return 1;
    switch (code) {
    case kAnimSetKey:
        return m_pOwner->SetKey();
    case kAnimRemoveKey:
        return m_pOwner->RemoveKey();
    case kAnimRemoveAnimation:
        return m_pOwner->RemoveAnimation();
    case kAnimFirstKey:
        return m_pOwner->FirstKey();
    case kAnimLastKey:
        return m_pOwner->LastKey();
    case kAnimPreviousKey:
        return m_pOwner->PreviousKey();
    case kAnimNextKey:
        return m_pOwner->NextKey();
    case kAnimEditor:
        return m_pOwner->AnimationEditor();
    default:
        return 1;
    }
}

// This and the three key commands below answer 1 when the bar has no owner, as OnAnimationRequest
// does.
LRESULT CViewPane::OnKeyCommandState(ULONG* flags)
{
    return m_pOwner ? m_pOwner->KeyCommandState(flags) : 1;
}

LRESULT CViewPane::OnCopyKey()
{
    return m_pOwner ? m_pOwner->CopyKey() : 1;
}

LRESULT CViewPane::OnCutKey()
{
    return m_pOwner ? m_pOwner->CutKey() : 1;
}

LRESULT CViewPane::OnPasteKey()
{
    return m_pOwner ? m_pOwner->PasteKey() : 1;
}

// ---- the frame ----

CMixerVFrame::CMixerVFrame() = default;

// The bar is a child widget, so QWidget's destructor deletes it after this class's own part is
// already gone.
CMixerVFrame::~CMixerVFrame() = default;

HRESULT CMixerVFrame::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_MixerVFrame;
    return S_OK;
}

HRESULT CMixerVFrame::Create(QWidget* parent)
{
    setParent(parent);
    KQCtlSetWindowInstance(KQCtlWindowFromWidget(this), ModuleInstance());
    m_pPane = new CViewPane(this, this);
    // Both children must exist before OnInitDialog, because the bar asks the frame for the format
    // and the frame asks the strips.
    m_pStrips = new CMixerViewCtrl(this, this);
    m_pPane->OnInitDialog();
    m_pStrips->Create();
    // The bar chose its format before the strips were created, so the choice is made again now.
    SelectCurrentFormat();
    RepairMonitorVuSettings();
    // setParent hides a widget in Qt, so it has to be shown explicitly.
    show();
    // A resize that came before both children existed placed nothing, and the strips' preferred
    // size is read here after their creation.
    Layout();
    return S_OK;
}

// Fills in a missing peak level and turns a negative headroom or alignment positive, so -8 becomes
// 8. A missing headroom or alignment is left missing. Once repaired, the values pass these tests
// and later runs write nothing.
void CMixerVFrame::RepairMonitorVuSettings()
{
    CKqCurrentProperties properties;
    bool changed = false;
    double peak = 0;
    if (properties.GetAmbientValue(L"Monitor VU Peak Level", peak) != S_OK) {
        properties.SetValue(L"Monitor VU Peak Level", -12.0);
        changed = true;
    }
    double headroom = 0;
    if (properties.GetAmbientValue(L"Monitor VU HeadRoom", headroom) == S_OK && headroom < 0) {
        properties.SetValue(L"Monitor VU HeadRoom", std::fabs(headroom));
        changed = true;
    }
    double alignment = 0;
    if (properties.GetAmbientValue(L"Monitor VU Alignment", alignment) == S_OK && alignment < 0) {
        properties.SetValue(L"Monitor VU Alignment", std::fabs(alignment));
        changed = true;
    }
    // One notice covers all three settings and is sent only if something was written.
    if (changed)
        CKQNotifierHelper().PropertyChanged(kMonitorVuChange, 0, static_cast<const VARIANT*>(nullptr));
}

void CMixerVFrame::Layout()
{
    if (!m_pPane || !m_pStrips)
        return;
    RECT preferred{};
    m_pStrips->GetPreferredSize(&preferred);
    // The bar keeps its own width at the right edge and the strips take the rest. With a bar of
    // 116, a frame 900 wide puts the bar at 784 and gives the strips 784; a frame narrower than
    // the bar gives them 0. Their height is the preferred one, whatever the frame's height.
    const int barWidth = m_pPane->width();
    m_pPane->move(width() - barWidth, 0);
    m_pStrips->setGeometry(0, 0, std::max(0, width() - barWidth), preferred.bottom - preferred.top);
}

void CMixerVFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
}

void CMixerVFrame::SetSoloIndicator(BOOL on)
{
    if (m_pPane)
        m_pPane->SetSoloIndicator(on);
}

void CMixerVFrame::SetMasterMute(BOOL on)
{
    if (m_pPane)
        m_pPane->SetMasterMute(on);
}

void CMixerVFrame::SetKeyState(ULONG state)
{
    if (m_pPane)
        m_pPane->SetKeyState(state);
}

void CMixerVFrame::EnableFormatList(BOOL enable)
{
    if (m_pPane)
        m_pPane->EnableFormatList(enable);
}

void CMixerVFrame::SelectCurrentFormat()
{
    if (m_pPane)
        m_pPane->SelectFormat(GetMixerFormat());
}

// This and the key commands that follow act through the strips and pass their result on unchanged.
LRESULT CMixerVFrame::SetKey()
{
    return m_pStrips ? m_pStrips->SetKeyOnAll() : 1;
}

LRESULT CMixerVFrame::RemoveKey()
{
    return m_pStrips ? m_pStrips->RemoveKeyOnAll() : 1;
}

LRESULT CMixerVFrame::RemoveAnimation()
{
    return m_pStrips ? m_pStrips->RemoveAnimationOnAll() : 1;
}

LRESULT CMixerVFrame::NextKey()
{
    return m_pStrips ? m_pStrips->GoToNextKey() : 1;
}

LRESULT CMixerVFrame::PreviousKey()
{
    return m_pStrips ? m_pStrips->GoToPreviousKey() : 1;
}

LRESULT CMixerVFrame::FirstKey()
{
    return m_pStrips ? m_pStrips->GoToFirstKey() : 1;
}

LRESULT CMixerVFrame::LastKey()
{
    return m_pStrips ? m_pStrips->GoToLastKey() : 1;
}

LRESULT CMixerVFrame::AnimationEditor()
{
    return m_pStrips ? m_pStrips->ShowInAnimationEditor() : 1;
}

LRESULT CMixerVFrame::CopyKey()
{
    return m_pStrips ? m_pStrips->CopyKeys() : 1;
}

LRESULT CMixerVFrame::CutKey()
{
    return m_pStrips ? m_pStrips->CutKeys() : 1;
}

LRESULT CMixerVFrame::PasteKey()
{
    return m_pStrips ? m_pStrips->PasteKeys() : 1;
}

LRESULT CMixerVFrame::KeyCommandState(ULONG* flags)
{
    if (!m_pStrips)
        return 1;
    // The query's outcome is not passed on, so the answer is 0 whenever there are strips.
    m_pStrips->QueryKeyCommandState(flags);
    return 0;
}

int CMixerVFrame::GetMixerFormat()
{
    return m_pStrips ? m_pStrips->GetMixerFormat() : 0;
}

LRESULT CMixerVFrame::SetMixerFormat(int formatCode)
{
    return m_pStrips ? m_pStrips->SetMixerFormat(formatCode) : 1;
}

// ---- the shell's face ----

class CMixerViewObject::QPointerHolder {
public:
    // The pointer becomes null by itself when a parent widget deletes the frame, so the object
    // never holds a dead one.
    QPointer<CMixerVFrame> frame;
};

CMixerViewObject::CMixerViewObject() : m_frame(new QPointerHolder)
{
    // Paired with ObjectDestroyed in the destructor; the two calls must stay balanced.
    ObjectCreated();
}

CMixerViewObject::~CMixerViewObject()
{
    // A frame the shell never placed has no parent to end it.
    if (m_frame->frame && !m_frame->frame->parentWidget())
        delete m_frame->frame.data();
    delete m_frame;
    ObjectDestroyed();
}

// Null before Create, and again once the host has deleted the frame along with itself.
CMixerVFrame* CMixerViewObject::Frame() const
{
    return m_frame->frame.data();
}

// The frame is built once. A later call succeeds without moving it, even if another parent is
// given; only when the frame has been deleted does a call build a new one.
STDMETHODIMP CMixerViewObject::Create(HWND parent, ULONG)
{
    // A null handle and a window without a widget are both refused, since the frame needs a parent
    // to live in.
    QWidget* host = parent ? KQCtlWidgetFromWindow(parent) : nullptr;
    if (!host)
        return E_INVALIDARG;
    if (!m_frame->frame) {
        auto* frame = new (std::nothrow) CMixerVFrame();
        if (!frame)
            return E_OUTOFMEMORY;
        // The frame is stored before it is built up, so Frame() already answers while its Create
        // runs.
        m_frame->frame = frame;
        frame->Create(host);
    }
    return S_OK;
}

namespace {

HRESULT CreateMixerView(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* view = new (std::nothrow) CMixerViewObject();
    if (!view)
        return E_OUTOFMEMORY;
    const HRESULT hr = view->QueryInterface(riid, out);
    // Drops the reference the object was created with. After a successful query the caller's
    // reference keeps it alive; after a failed one this ends it.
    view->Release();
    return hr;
}

} // namespace

IClassFactory* KQCreateMixerViewFactory()
{
    // Returns null when memory runs out, so the caller has to test the result.
    return new (std::nothrow) COperatorFactory(&CreateMixerView);
}

} // namespace sonvar
