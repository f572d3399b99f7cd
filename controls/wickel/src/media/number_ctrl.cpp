// The number control: value model, range refresh and layout, the child edit,
// the shared mode setting and the drags.
#include "wickel/number_ctrl.h"

#include "wickel/calculator.h"
#include "wickel/divots.h"
#include "wickel/edit.h"
#include "wickel/image_list.h"
#include "wickel/module.h"

#include <corbel/app_shell.h>
#include <corbel/command_maps.h>
#include <corbel/cpm_helper.h>
#include <corbel/generic_objects.h>
#include <corbel/nil_storage.h>
#include <corbel/os_access_helper.h>
#include <corbel/page_controls.h>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

inline constexpr const GUID& KQNUMPROP_UDV = KQCTLPROP_HasUDVDivot;
inline constexpr const GUID& KQNUMPROP_UDVState = KQCTLPROP_UDVDivotState;
DEFINE_GUID(KQNUMPROP_Min, 0x33CEE647, 0x8E05, 0x11D2, 0x8D, 0xD9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
DEFINE_GUID(KQNUMPROP_Max, 0x33CEE648, 0x8E05, 0x11D2, 0x8D, 0xD9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
DEFINE_GUID(KQNUMPROP_UIMin, 0xCAD09642, 0x8E06, 0x11D2, 0x8D, 0xD9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
DEFINE_GUID(KQNUMPROP_UIMax, 0xCAD09643, 0x8E06, 0x11D2, 0x8D, 0xD9, 0x00, 0xA0, 0xC9, 0x82, 0xB6, 0x61);
// The steps, decimals and sign are the edit's number properties.
inline constexpr const GUID& KQNUMPROP_Major = KQEDITPROP_Major;
inline constexpr const GUID& KQNUMPROP_Minor = KQEDITPROP_Minor;
inline constexpr const GUID& KQNUMPROP_Decimals = KQEDITPROP_Decimals;
inline constexpr const GUID& KQNUMPROP_Sign = KQEDITPROP_Sign;
DEFINE_GUID(KQNUMPROP_NumbEdit, 0x53798166, 0xDA51, 0x11D2, 0xBF, 0x6C, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQNUMPROP_Extents, 0xD30E459E, 0xE7E2, 0x11D2, 0xBF, 0x81, 0x00, 0xA0, 0xC9, 0x82, 0xCE, 0x5D);
DEFINE_GUID(KQNUMPROP_PropName, 0xE0725027, 0xB201, 0x4B81, 0xA9, 0xF3, 0x95, 0x5D, 0xE8, 0xD6, 0x23, 0xF6);

namespace {

const wchar_t kModeSetting[] = L"Slider Control Mode";
constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kEpsilon = 1e-10;
constexpr int kSkinHeight = 22;
constexpr int kCalcWidth = 20;
// The edit style the row gives its child: numeric, Enter commits, middle
// click selects all, give up the focus after a scrub.
constexpr DWORD kEditStyle = 0x5002A;

KQCtlWarpPointerFn& WarpPointer()
{
    static KQCtlWarpPointerFn warp = [](int dx) {
        if (QGuiApplication::instance())
            QCursor::setPos(QCursor::pos() + QPoint(dx, 0));
    };
    return warp;
}

double Clamp(double x, double low, double high)
{
    if (low != -kLargest && x < low)
        x = low;
    if (high != kLargest && x > high)
        x = high;
    return x;
}

double RoundToNthDecimal(double v, int n)
{
    const double p = std::pow(10.0, n);
    return std::floor(v * p + 0.5) / p;
}

VARIANT R8(double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return v;
}

std::atomic<unsigned> g_offThreadCalls{0};

// Widgets belong to the GUI thread: a call from elsewhere is counted (and
// the drag thread never makes one).
bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool OnUiThread()
{
    if (IsUiThread())
        return true;
    ++g_offThreadCalls;
    return false;
}

// Whether the drag thread is switched off by the environment.
bool ThreadedMouseDisabled()
{
    const char* threaded = std::getenv("QB_THREADED_MOUSE");
    return threaded && std::atoi(threaded) == 0;
}

bool Inside(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

unsigned KQCtlOffThreadWidgetCalls()
{
    return g_offThreadCalls.load();
}

KQCtlWarpPointerFn KQCtlSetWarpPointer(KQCtlWarpPointerFn warp)
{
    KQCtlWarpPointerFn previous = WarpPointer();
    WarpPointer() = std::move(warp);
    return previous;
}

// clang-format off
KQ_BEGIN_CTLPROPMAP(CKqNumberCtrl, CKqBase)
    KQ_CTLPROP(CKqNumberCtrl, L"AnimDivot", VT_BOOL, &KQCTLPROP_AnimDivot, m_bAnimDivot)
    KQ_CTLPROP(CKqNumberCtrl, L"AnimDivotState", VT_I4, &KQCTLPROP_AnimDivotState, m_nAnimDivotState)
    KQ_CTLPROP(CKqNumberCtrl, L"UDV", VT_BOOL, &KQNUMPROP_UDV, m_bUDV)
    KQ_CTLPROP(CKqNumberCtrl, L"UDVState", VT_I2, &KQNUMPROP_UDVState, m_nUDVState)
    KQ_CTLPROP(CKqNumberCtrl, L"min", VT_R8, &KQNUMPROP_Min, m_dMin)
    KQ_CTLPROP(CKqNumberCtrl, L"max", VT_R8, &KQNUMPROP_Max, m_dMax)
    KQ_CTLPROP(CKqNumberCtrl, L"UImin", VT_R8, &KQNUMPROP_UIMin, m_dUIMin)
    KQ_CTLPROP(CKqNumberCtrl, L"UImax", VT_R8, &KQNUMPROP_UIMax, m_dUIMax)
    KQ_CTLPROP(CKqNumberCtrl, L"major", VT_R8, &KQNUMPROP_Major, m_dMajor)
    KQ_CTLPROP(CKqNumberCtrl, L"minor", VT_R8, &KQNUMPROP_Minor, m_dMinor)
    KQ_CTLPROP(CKqNumberCtrl, L"decimals", VT_I2, &KQNUMPROP_Decimals, m_nDecimals)
    KQ_CTLPROP(CKqNumberCtrl, L"sign", VT_BOOL, &KQNUMPROP_Sign, m_bSign)
    KQ_CTLPROP(CKqNumberCtrl, L"numbedit", VT_BOOL, &KQNUMPROP_NumbEdit, m_bNumbEdit)
    KQ_CTLPROP(CKqNumberCtrl, L"extents", VT_BOOL, &KQNUMPROP_Extents, m_bExtents)
    KQ_CTLPROP(CKqNumberCtrl, L"value", VT_R8, &GUID_NULL, m_dInitial)
    KQ_CTLPROP(CKqNumberCtrl, L"log", VT_BOOL, &GUID_NULL, m_bLog)
    KQ_CTLPROP(CKqNumberCtrl, L"syncslider", VT_BOOL, &GUID_NULL, m_bSyncSlider)
    KQ_CTLPROP(CKqNumberCtrl, L"propname", VT_BSTR, &KQNUMPROP_PropName, m_strPropName)
    KQ_CTLPROP(CKqNumberCtrl, L"editsize", VT_I4, &GUID_NULL, m_nEditSize)
    KQ_CTLPROP(CKqNumberCtrl, L"calc", VT_BOOL, &GUID_NULL, m_bCalc)
KQ_END_CTLPROPMAP()
// clang-format on

namespace {

// The bar skin every number row shares: made by the first live row, dropped by the last.
struct SharedNumberSkin {
    int live = 0;
    std::unique_ptr<CKqImageList> list;
};

SharedNumberSkin& NumberSkin()
{
    static SharedNumberSkin skin;
    return skin;
}

bool HasArea(const RECT& r)
{
    return r.right > r.left && r.bottom > r.top;
}

} // namespace

CKqNumberCtrl::CKqNumberCtrl() : m_dLastShown(std::numeric_limits<double>::infinity())
{
    m_xKqNumber.m_pThis = this;
    m_xKqNotifySink.m_pThis = this;
    SetValueType(VT_R8);
    SharedNumberSkin& skin = NumberSkin();
    if (skin.live++ == 0) {
        KQCtlRegisterOwnSkins();
        const RECT stretch{19, 0, 75, 0};
        skin.list = std::make_unique<CKqImageList>();
        skin.list->Create(6, KQNUM_SKIN_IDS, &stretch, KQCtlGetModuleInstance());
    }
}

CKqNumberCtrl::~CKqNumberCtrl()
{
    StopDragThread();
    SharedNumberSkin& skin = NumberSkin();
    if (skin.list && HasArea(m_rcSkinLock)) {
        skin.list->Unlock(m_rcSkinLock, m_nSkinLockBase + m_nSkinLockVariant);
        skin.list->Unlock(m_rcSkinLock, m_nSkinLockBase + 1);
    }
    if (--skin.live == 0)
        skin.list.reset();
    if (CKqEdit* edit = Edit())
        edit->m_xKqEdit.SetOverlayBitmap(nullptr, 0);
    if (m_hEditBackground)
        DeleteObject(m_hEditBackground);
}

BOOL CKqNumberCtrl::s_refuseThreads = FALSE;

QWidget* CKqNumberCtrl::CreateWidget(QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setFocusPolicy(Qt::StrongFocus);
    return widget;
}

IUnknown* CKqNumberCtrl::GetControlFace(REFIID riid)
{
    if (riid == IID_IKQNumber)
        return &m_xKqNumber;
    if (riid == IID_IKqNotifySink)
        return &m_xKqNotifySink;
    return nullptr;
}

int CKqNumberCtrl::Decimals() const
{
    // Rounding reaches no further than seven places.
    return m_nDecimals < 0 ? 0 : (m_nDecimals > 7 ? 7 : m_nDecimals);
}

CKqEdit* CKqNumberCtrl::Edit() const
{
    return m_hEdit ? dynamic_cast<CKqEdit*>(CKqBase::FromHandle(m_hEdit)) : nullptr;
}

int CKqNumberCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    m_bCreating = TRUE;
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    m_bSavedSyncScrub = m_bSyncScrub;
    CKqBase::SetCtlStyle(KQCTLS_SYNCSCRUB, KQCTLS_SYNCSCRUB);
    if (m_nDecimals > 30)
        m_nDecimals = 30;
    if (ThreadedMouseDisabled())
        CKqBase::SetCtlStyle(KQCTLS_THREADED, 0);
    m_bCreating = FALSE;
    VARIANT low = R8(m_dMin);
    VARIANT high = R8(m_dMax);
    SetRange(&low, &high);
    VARIANT initial = R8(m_dInitial);
    SetValue(&initial);
    CreateEdit();
    CreateDivots();
    const double range = m_dMax - m_dMin;
    if (range != 0.0 && range <= 1.0) {
        m_dLargeStep = 0.1, m_dMinorStep = 0.01, m_dFineStep = 0.001;
    } else {
        m_dLargeStep = 10.0, m_dMinorStep = 1.0, m_dFineStep = 0.1;
    }
    if (m_bLog && m_dMax > 0 && m_dMax > m_dMin)
        m_dPixelStep = (std::log10(m_dMax) - std::log10(std::max(m_dMin, 0.0001))) * 0.005;
    if (FAILED(KQGetIKQCmdMapServer2(&m_pCmdServer)))
        m_pCmdServer = nullptr; // no host server: the row never arms
    if (SUCCEEDED(CKQNotifierHelper().Register(&m_xKqNotifySink, nullptr, 1, kModeSetting)))
        m_bSinkRegistered = TRUE;
    ReadModeSetting(FALSE);
    m_dCurrent = KQCtlVariantToDouble(m_value);
    RefreshRange(TRUE);
    return 0;
}

void CKqNumberCtrl::OnDestroy()
{
    StopDragThread();
    UnregisterPointer();
    if (m_pCmdServer) {
        m_pCmdServer->UnregisterCmdSetClient(7, KQNUM_CMDSET);
        m_pCmdServer->Release();
        m_pCmdServer = nullptr;
    }
    if (m_bSinkRegistered)
        CKQNotifierHelper().Unregister(&m_xKqNotifySink, 1, kModeSetting);
    m_bSinkRegistered = FALSE;
    CKqBase::OnDestroy();
}

// Value model ---------------------------------------------------------------

double CKqNumberCtrl::ClampValue(double x, BOOL displayed) const
{
    if (displayed && m_dUIMin != m_dUIMax)
        return Clamp(x, m_dUIMin, m_dUIMax);
    const double low = KQCtlVariantToDouble(m_minimum);
    const double high = KQCtlVariantToDouble(m_maximum);
    if (low == 0.0 && high == 0.0)
        return x;
    return Clamp(x, low, high);
}

BOOL CKqNumberCtrl::ApplyValue(double x, BOOL displayed)
{
    const double v = ClampValue(x, displayed);
    m_dCurrent = v;
    const double r = FixToDec(v, Decimals());
    VariantClear(&m_value);
    m_value = R8(r);
    m_bValueUndefined = FALSE;
    ShowValueText(r);
    if (r > m_dShownMax || r < m_dShownMin) {
        if (!IsUiThread())
            m_bLayoutDirty = TRUE; // the next paint refreshes on the GUI thread
        else
            RefreshRange(TRUE);
    }
    return TRUE;
}

void CKqNumberCtrl::ShowValueText(double x)
{
    const double d = FixToDec(x, Decimals());
    if (d == m_dLastShown)
        return;
    m_dLastShown = d;
    m_bChangePending = TRUE;
    FormatDoubleValue(m_strValueText, d, static_cast<ULONG>(Decimals()), m_bSign, TRUE);
}

double CKqNumberCtrl::PixelToValue(int x, int left, int width) const
{
    if (width <= 0)
        return m_dLow;
    const double f = static_cast<double>(x - left) / width;
    if (!m_bLog)
        return m_dLow + f * (m_dHigh - m_dLow);
    if (x <= left)
        return m_dShownMin < 0 ? 0.0 : m_dShownMin;
    return std::pow(10.0, std::log10(m_dLow) + f * (std::log10(m_dHigh) - std::log10(m_dLow)));
}

int CKqNumberCtrl::ValueToPixel(double v, int left, int width) const
{
    if (m_dHigh <= m_dLow)
        return left;
    v = std::min(std::max(v, m_dLow), m_dHigh);
    double f = (v - m_dLow) / (m_dHigh - m_dLow);
    if (m_bLog && m_dLow > 0)
        f = (std::log10(v) - std::log10(m_dLow)) / (std::log10(m_dHigh) - std::log10(m_dLow));
    return left + static_cast<int>(f * width);
}

void CKqNumberCtrl::SetSensitivityFromMode()
{
    m_dSensitivity = m_nMode == KQNUM_MODE_LOW ? 0.2 : (m_nMode == KQNUM_MODE_HIGH ? 1.2 : 0.4);
}

void CKqNumberCtrl::RefreshRange(BOOL reposition)
{
    if (m_bCreating)
        return;
    const double minimum = KQCtlVariantToDouble(m_minimum);
    const double maximum = KQCtlVariantToDouble(m_maximum);
    double low = minimum, high = maximum;
    if (m_dUIMin != m_dUIMax) {
        if (minimum == maximum) {
            low = m_dUIMin, high = m_dUIMax;
        } else {
            low = std::max(minimum, m_dUIMin);
            high = std::min(maximum, m_dUIMax);
        }
    }
    m_dShownMin = low;
    m_dShownMax = high;
    if (m_bLog && low <= 0)
        low = 0.1;
    m_dLow = low;
    m_dHigh = high;
    SetSensitivityFromMode();
    if (low < high) {
        if (!m_bLog) {
            const double l = std::log10(high - low);
            const double c = std::ceil(l);
            const double b = std::fabs(l - c) <= kEpsilon ? 0.0 : std::floor(std::pow(10.0, l - c) + 0.5);
            const double p = std::floor(l) + b - 1;
            m_dLargeStep = std::pow(10.0, p);
            m_dMinorStep = std::pow(10.0, p - 1);
            m_dFineStep = std::pow(10.0, p - 2);
            m_dPixelStep = (high - low) * 0.01;
        } else {
            double m = std::fabs(high - low) / 100;
            if (low < m)
                m = low;
            const double o = std::pow(10.0, std::floor(std::log10(m)));
            m_dMinorStep = o;
            m_dLargeStep = 10 * o;
            m_dFineStep = 0.1 * o;
            if (high > 0)
                m_dPixelStep = (std::log10(high) - std::log10(low)) * 0.01;
        }
    }
    Layout(reposition);
    // The bar under the text comes with the next paint.
    m_bEditBackgroundDirty = TRUE;
    if (CKqEdit* edit = Edit())
        edit->m_xKqEdit.SetTextColors(m_bNumbEdit ? RGB(255, 255, 255) : RGB(0, 0, 0), RGB(112, 112, 112));
    if (QWidget* widget = GetWidget())
        widget->update();
}

int CKqNumberCtrl::MeasureValueText(double x, int shift) const
{
    QFont font;
    if (QWidget* widget = GetWidget())
        font = widget->font();
    KQCtlGetFontOf(KQCtlGetFont(), font);
    const QFontMetrics metrics(font);
    const double y = m_nDecimals != 0 ? x - shift : x;
    int digits = 1;
    for (double a = std::fabs(y); a >= 10.0 && digits < 20; a /= 10.0)
        ++digits;
    const int n = std::min(digits + Decimals(), 20);
    int width = n * metrics.horizontalAdvance(QLatin1Char('0'));
    if (m_nDecimals != 0)
        width += metrics.horizontalAdvance(QLatin1Char('.'));
    if (m_bSign || y < 0)
        width += metrics.horizontalAdvance(QLatin1Char('+'));
    return width;
}

BOOL CKqNumberCtrl::Layout(BOOL reposition)
{
    if (!OnUiThread())
        return FALSE;
    QWidget* widget = GetWidget();
    if (!widget)
        return FALSE;
    const int clientWidth = widget->width();
    const int clientHeight = widget->height();
    const int udv = m_bUDV ? 16 : 0;
    const int anim = m_bAnimDivot ? (m_bNumbEdit ? 23 : 21) : 0;
    int w = m_nEditSize;
    if (w == 0)
        w = std::max(MeasureValueText(m_dShownMin, -1), MeasureValueText(m_dShownMax, 1));
    if (reposition) {
        if (QWidget* divot = KQCtlWidgetFromWindow(m_hUDVDivot))
            divot->move(0, 2);
        if (QWidget* divot = KQCtlWidgetFromWindow(m_hAnimDivot))
            divot->move(udv, 0);
    }
    const int x0 = udv + anim;
    const bool slim = m_nMode == KQNUM_MODE_ABSOLUTE || m_nMode >= KQNUM_MODE_LOW;
    if (reposition || w > m_rcText.right - m_rcText.left) {
        m_rcText = RECT{x0 + 6, 2, x0 + 6 + w + 3, 17};
        m_rcSeparator = RECT{m_rcText.right, 2, m_rcText.right + (slim ? 1 : 3), 17};
        if (QWidget* edit = KQCtlWidgetFromWindow(m_hEdit)) {
            if (m_bNumbEdit)
                edit->setGeometry(x0, 0, clientWidth - x0, clientHeight);
            else
                edit->setGeometry(m_rcText.left, m_rcText.top, m_rcText.right - m_rcText.left,
                                  m_rcText.bottom - m_rcText.top);
        }
    }
    const bool calc = m_bCalc && m_bShowCalc && !m_bNumbEdit;
    RECT bar{m_rcSeparator.right, 2, clientWidth - (calc ? kCalcWidth : 0), 17};
    if (slim)
        bar.left = m_rcText.left;
    if (calc)
        m_rcCalc = RECT{bar.right, 2, bar.right + kCalcWidth, 17};
    else {
        m_rcCalc = RECT{};
        bar.right -= 5;
    }
    const bool changed = std::memcmp(&bar, &m_rcBar, sizeof bar) != 0;
    m_rcBar = bar;
    m_bEditBackgroundDirty = TRUE;
    if (CKqEdit* edit = Edit()) {
        const bool ctrlShift = !m_bNumbEdit && slim;
        edit->SetCtlStyle(KQEDS_CTRLSHIFTCLICK, ctrlShift ? KQEDS_CTRLSHIFTCLICK : 0);
    }
    widget->update();
    return changed ? TRUE : FALSE;
}

void CKqNumberCtrl::FlushChange()
{
    if (!OnUiThread())
        return;
    if (!m_bChangePending)
        return;
    m_bChangePending = FALSE;
    NotifyParent(KQCTLN_CHANGED, 0, TRUE);
}

// The divots -------------------------------------------------------------------

namespace {

// A divot made on the row as a child "button" with its control id.
template <class Divot> HWND MakeDivot(QWidget* parent, int id)
{
    auto* divot = new Divot;
    QWidget* widget = divot->CreateWidget(parent);
    HWND window = KQCtlWindowFromWidget(widget);
    KQCtlSetClassName(window, L"button");
    KQCtlSetDlgCtrlID(window, id);
    KQCtlSetWindowStyle(window, KQ_WS_CHILD | KQ_WS_VISIBLE);
    KQCtlSetWindowInstance(window, KQCtlGetWindowInstance(KQCtlFindWindow(parent)));
    const BOOL attached = divot->AttachCtlWindow(window);
    divot->Release(); // the window holds it
    KQCTLCREATESTRUCT create{L"", L"button", KQ_WS_CHILD | KQ_WS_VISIBLE, 0, KQCtlFindWindow(parent), id};
    if (!attached || divot->CreateCtl(create) < 0) {
        delete widget;
        return nullptr;
    }
    widget->show();
    return window;
}

} // namespace

CKqAnimDivot* CKqNumberCtrl::AnimDivot() const
{
    return m_hAnimDivot ? dynamic_cast<CKqAnimDivot*>(CKqBase::FromHandle(m_hAnimDivot)) : nullptr;
}

CKQUDVDivot* CKqNumberCtrl::UDVDivot() const
{
    return m_hUDVDivot ? dynamic_cast<CKQUDVDivot*>(CKqBase::FromHandle(m_hUDVDivot)) : nullptr;
}

void CKqNumberCtrl::CreateDivots()
{
    if (m_bAnimDivot)
        CreateAnimDivot();
    if (m_bUDV)
        CreateUDVDivot();
}

void CKqNumberCtrl::CreateAnimDivot()
{
    if (!m_hAnimDivot && GetWidget())
        m_hAnimDivot = MakeDivot<CKqAnimDivot>(GetWidget(), 1000);
}

void CKqNumberCtrl::CreateUDVDivot()
{
    if (!m_hUDVDivot && GetWidget())
        m_hUDVDivot = MakeDivot<CKQUDVDivot>(GetWidget(), 1001);
}

// The child edit -------------------------------------------------------------

void CKqNumberCtrl::CreateEdit()
{
    if (m_bCreating)
        return;
    IUnknown* parser = nullptr;
    if (m_hEdit) {
        if (CKqEdit* old = Edit()) {
            ISimpleParser* kept = nullptr;
            if (old->m_xKqEditInput.GetParser(&kept) == S_OK)
                parser = reinterpret_cast<IUnknown*>(kept);
        }
        delete KQCtlWidgetFromWindow(m_hEdit);
        m_hEdit = nullptr;
    }
    m_hEdit = KQCtlCreateWindow(L"kqneweditctrl", L"", KQ_WS_CHILD, KQNUM_EDIT_ID, GetWidget());
    if (CKqEdit* edit = Edit(); edit && parser)
        edit->m_xKqEditInput.SetParser(parser);
    if (parser)
        parser->Release();
    ConfigureEdit();
    PushValueToEdit();
    if (QWidget* edit = KQCtlWidgetFromWindow(m_hEdit)) {
        edit->show();
        edit->setEnabled(m_bEnabled && !m_bLocked);
    }
}

void CKqNumberCtrl::ConfigureEdit()
{
    CKqEdit* edit = Edit();
    if (!edit)
        return;
    if (!m_bNumbEdit)
        edit->m_xKqEdit.SetMargins(0, 0);
    edit->SetRange(&m_minimum, &m_maximum);
    VARIANT minor = R8(m_dMinor);
    VARIANT major = R8(m_dMajor);
    edit->m_xKqEdit.SetStep(&minor, &major);
    DWORD style = kEditStyle;
    if (m_bSign)
        style |= KQEDS_SIGN;
    if (!m_bNumbEdit)
        style |= KQEDS_OWNBACKGROUND;
    edit->SetCtlStyle(0x80000, style);
    edit->m_xKqEdit.SetFormat(25, static_cast<short>(m_nDecimals));
}

void CKqNumberCtrl::PushValueToEdit()
{
    if (!OnUiThread())
        return;
    CKqEdit* edit = Edit();
    if (!edit)
        return;
    VARIANT v;
    VariantInit(&v);
    {
        std::lock_guard<std::mutex> hold(m_dragLock);
        if (!m_bValueUndefined)
            v = R8(KQCtlVariantToDouble(m_value));
    }
    edit->SetValue(&v);
}

void CKqNumberCtrl::PushRangeToEdit()
{
    CKqEdit* edit = Edit();
    if (!edit)
        return;
    VARIANT minor = R8(m_dMinor);
    VARIANT major = R8(m_dMajor);
    edit->m_xKqEdit.SetStep(&minor, &major);
    edit->SetRange(&m_minimum, &m_maximum);
}

// Overrides ------------------------------------------------------------------

BOOL CKqNumberCtrl::SetValue(const VARIANT* value)
{
    if (m_bDragging)
        return FALSE;
    const double old = FixToDec(KQCtlVariantToDouble(m_value), Decimals());
    const BOOL wasUndefined = m_bValueUndefined;
    CKqBase::SetValue(value);
    if (!m_bValueUndefined) {
        ApplyValue(KQCtlVariantToDouble(m_value), FALSE);
        // The owner set the value: nothing to tell it at the next flush.
        m_bChangePending = FALSE;
        if (!wasUndefined && FixToDec(KQCtlVariantToDouble(m_value), Decimals()) == old)
            return TRUE;
    }
    if (QWidget* widget = GetWidget())
        widget->update();
    PushValueToEdit();
    return TRUE;
}

BOOL CKqNumberCtrl::GetValue(VARIANT* value)
{
    CKqEdit* edit = Edit();
    VARIANT v = R8(0.0);
    BOOL ok = FALSE;
    if (edit && edit->GetValueAs(&v, VT_R8)) {
        ok = TRUE;
        if (v.vt == VT_R8)
            v.dblVal = FixToDec(v.dblVal, Decimals());
    }
    if (!value)
        return ok;
    const VARTYPE want = value->vt;
    VariantClear(value);
    if (want != VT_EMPTY && want != VT_R8 && ok) {
        if (FAILED(VariantChangeType(value, &v, 0, want)))
            *value = v;
    } else {
        *value = v;
    }
    return ok;
}

BOOL CKqNumberCtrl::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    CKqBase::SetRange(minimum, maximum);
    if (CKqEdit* edit = Edit())
        edit->SetRange(minimum, maximum);
    if (m_bDragging)
        return FALSE;
    m_bLayoutDirty = TRUE;
    RefreshRange(TRUE);
    return TRUE;
}

void CKqNumberCtrl::SetCtlStyle(DWORD mask, DWORD bits)
{
    CKqBase::SetCtlStyle(mask, bits);
    m_bSavedSyncScrub = m_bSyncScrub;
    CKqBase::SetCtlStyle(KQCTLS_SYNCSCRUB, KQCTLS_SYNCSCRUB);
    if (((mask | bits) & ~KQCTLS_SYNCSCRUB) != 0)
        if (CKqEdit* edit = Edit())
            edit->SetCtlStyle(mask & ~KQCTLS_SYNCSCRUB, bits & ~KQCTLS_SYNCSCRUB);
    Layout(TRUE);
}

void CKqNumberCtrl::OnCtlPropertyChanged(LPCWSTR name, const GUID* id, int index)
{
    CKqBase::OnCtlPropertyChanged(name, id, index);
    if (!id)
        return;
    if (*id == KQNUMPROP_Min || *id == KQNUMPROP_Max) {
        VARIANT low = R8(m_dMin);
        VARIANT high = R8(m_dMax);
        SetRange(&low, &high);
    }
    ConfigureEdit();
    if (*id == KQNUMPROP_UIMin || *id == KQNUMPROP_UIMax)
        m_bLayoutDirty = TRUE;
    if (*id == KQNUMPROP_NumbEdit) {
        CreateEdit();
        RefreshRange(TRUE);
    }
    if (*id == KQCTLPROP_AnimDivot || *id == KQNUMPROP_UDV) {
        CreateDivots();
        Layout(TRUE);
    }
    if (*id == KQNUMPROP_UDVState)
        if (CKQUDVDivot* divot = UDVDivot()) {
            divot->SetUDVState(m_nUDVState);
            divot->GetWidget()->update();
        }
    if (*id == KQCTLPROP_AnimDivotState) {
        const BOOL lock = (m_nAnimDivotState & 0x4000000) ? TRUE : FALSE;
        if (lock != m_bLocked) {
            m_bLocked = lock;
            if (QWidget* edit = KQCtlWidgetFromWindow(m_hEdit))
                edit->setEnabled(!lock && m_bEnabled);
            RefreshRange(TRUE);
        }
        if (CKqAnimDivot* divot = AnimDivot()) {
            divot->SetAnimState(static_cast<DWORD>(m_nAnimDivotState));
            divot->GetWidget()->update();
        }
    }
}

// The mode setting --------------------------------------------------------------

void CKqNumberCtrl::ReadModeSetting(BOOL relayout)
{
    long v = 16;
    const HRESULT hr = CKQCPMHelper().GetAmbientValue(kModeSetting, v);
    BOOL calc = (v & 1) ? TRUE : FALSE;
    int mode = static_cast<int>(v & ~1);
    if (hr != S_OK || (mode != 2 && mode != 8 && mode != 16 && mode != 32)) {
        mode = KQNUM_MODE_NORMAL;
        calc = TRUE;
        StoreModeSetting(KQNUM_MODE_NORMAL, TRUE);
    }
    const bool classicChange = (m_nMode == KQNUM_MODE_CLASSIC) != (mode == KQNUM_MODE_CLASSIC);
    const bool calcChange = calc != m_bShowCalc && m_bCalc;
    m_nMode = mode;
    m_bShowCalc = calc;
    if ((classicChange || calcChange) && relayout) {
        Layout(TRUE);
        RefreshRange(TRUE);
    } else {
        SetSensitivityFromMode();
    }
}

void CKqNumberCtrl::StoreModeSetting(int mode, BOOL showCalculator)
{
    CKQCPMHelper().SetValue(kModeSetting, static_cast<long>(mode | (showCalculator ? 1 : 0)));
}

void CKqNumberCtrl::OnMenuCommand(UINT command)
{
    auto choose = [this](int mode) {
        if (m_nMode == mode)
            return;
        m_nMode = mode;
        Layout(TRUE);
        SetSensitivityFromMode();
        StoreModeSetting(m_nMode, m_bShowCalc);
    };
    switch (command) {
    case KQNUM_CMD_CLASSIC: choose(KQNUM_MODE_CLASSIC); break;
    case KQNUM_CMD_LOW: choose(KQNUM_MODE_LOW); break;
    case KQNUM_CMD_NORMAL: choose(KQNUM_MODE_NORMAL); break;
    case KQNUM_CMD_HIGH: choose(KQNUM_MODE_HIGH); break;
    case KQNUM_CMD_CALCULATOR:
        if (m_bCalc) {
            m_bShowCalc = !m_bShowCalc;
            Layout(TRUE);
            RefreshRange(TRUE);
            StoreModeSetting(m_nMode, m_bShowCalc);
        } else {
            m_bShowCalc = FALSE;
        }
        break;
    case KQNUM_CMD_HELP: KQDisplayHelp(GetCtlWindow(), 983, 1000); break;
    default: break;
    }
}

// The pointer service ------------------------------------------------------------

namespace {

// The host's pointer service; null when the host has none.
IKQPointerService* PointerService()
{
    IKQPointerService* service = nullptr;
    if (FAILED(KQQueryGenericObject(CLSID_KqAppShell, IID_IKQPointerService, reinterpret_cast<void**>(&service))))
        return nullptr;
    return service;
}

} // namespace

void CKqNumberCtrl::ShowToolTip()
{
    CKqBase::ShowToolTip();
    if (m_bPointerRegistered) {
        m_bUnregisterPending = FALSE;
        return;
    }
    if (IKQPointerService* service = PointerService()) {
        service->RegisterWindow(GetCtlWindow());
        service->Release();
        m_bPointerRegistered = TRUE;
        m_bWarpBlocked = FALSE;
    }
}

void CKqNumberCtrl::HideToolTip()
{
    if (m_bDragging)
        m_bUnregisterPending = TRUE;
    else
        UnregisterPointer();
    CKqBase::HideToolTip();
}

void CKqNumberCtrl::UnregisterPointer()
{
    m_bUnregisterPending = FALSE;
    if (!m_bPointerRegistered)
        return;
    if (IKQPointerService* service = PointerService()) {
        service->UnregisterWindow(GetCtlWindow());
        service->Release();
    }
    m_bPointerRegistered = FALSE;
    m_bWarpBlocked = FALSE;
}

BOOL CKqNumberCtrl::WarpBlocked()
{
    if (!m_bPointerRegistered || m_bWarpBlocked)
        return m_bWarpBlocked;
    if (IKQPointerService* service = PointerService()) {
        m_bWarpBlocked = service->IsWarpBlocked(GetCtlWindow()) == S_OK ? TRUE : FALSE;
        service->Release();
    }
    return m_bWarpBlocked;
}

// Drags ---------------------------------------------------------------------

BOOL CKqNumberCtrl::IsCommandSelected(REFGUID command) const
{
    return m_pCmdServer && m_pCmdServer->GetCmdState(KQNUM_CMDSET, command) == S_OK ? TRUE : FALSE;
}

void CKqNumberCtrl::OnSetFocus()
{
    CKqBase::OnSetFocus();
    if (m_pCmdServer)
        m_pCmdServer->RegisterCmdSetClient(7, KQNUM_CMDSET, 0);
}

void CKqNumberCtrl::EndArmed()
{
    m_bArmed = FALSE;
    if (QWidget* widget = GetWidget()) {
        if (QWidget::mouseGrabber() == widget)
            widget->releaseMouse();
        widget->unsetCursor();
        widget->clearFocus();
    }
}

void CKqNumberCtrl::OnLButtonDown(Qt::KeyboardModifiers keys, int x, int y)
{
    if (m_bLocked)
        return;
    const bool calc = m_bCalc && m_bShowCalc;
    if (!m_bArmed && !Inside(m_rcBar, x, y) && !Inside(m_rcText, x, y) && !(calc && Inside(m_rcCalc, x, y)))
        return;
    if (!m_bArmed && m_pCmdServer) {
        if (IsCommandSelected(KQNUM_CMDID_ARMEDSCRUB)) {
            // Armed: the next press anywhere drags relatively, with the cursor in view.
            m_bArmed = TRUE;
            if (QWidget* edit = KQCtlWidgetFromWindow(m_hEdit))
                edit->hide();
            if (QWidget* widget = GetWidget()) {
                widget->setFocus(Qt::OtherFocusReason);
                widget->grabMouse();
                widget->setCursor(Qt::SizeHorCursor);
            }
            return;
        }
        if (IsCommandSelected(KQNUM_CMDID_CALCULATOR)) {
            m_bCalcRequest = !m_bCalcRequest;
            return;
        }
    }
    if (calc && Inside(m_rcCalc, x, y)) {
        m_bCalcRequest = TRUE;
        return;
    }
    if (QWidget* edit = KQCtlWidgetFromWindow(m_hEdit))
        edit->hide();
    m_dDragStartValue = m_dCurrent;
    m_bDragging = TRUE;
    if (QWidget* widget = GetWidget())
        widget->setFocus(Qt::MouseFocusReason);
    m_bShiftHeld = keys.testFlag(Qt::ShiftModifier) ? TRUE : FALSE;
    m_bCtrlHeld = keys.testFlag(Qt::ControlModifier) ? TRUE : FALSE;
    m_bAbsoluteByKeys = FALSE;
    if (m_nMode >= KQNUM_MODE_LOW && m_bShiftHeld && m_bCtrlHeld && !m_bArmed) {
        m_nMode = KQNUM_MODE_ABSOLUTE;
        m_bAbsoluteByKeys = TRUE;
    }
    m_nStartY = y;
    m_nLatestX = m_nStartX = m_nLastX = x;
    if ((m_nMode == KQNUM_MODE_CLASSIC || m_nMode == KQNUM_MODE_ABSOLUTE) && !m_bArmed) {
        if (!(m_nMode == KQNUM_MODE_CLASSIC && m_bShiftHeld))
            ApplyValue(PixelToValue(x, m_rcBar.left, m_rcBar.right - m_rcBar.left), TRUE);
        PushValueToEdit();
    }
    m_dDragBase = m_dCurrent;
    // A drag while the user default value is in force opens a group of changes.
    if (CKQUDVDivot* divot = UDVDivot(); divot && divot->GetUDVState() == 2) {
        divot->m_nOwnerMarker = 2;
        m_bUDVScrubOpen = TRUE;
        NotifyParent(KQNUM_UDV_OPENGROUP, 0, TRUE);
        NotifyParent(KQNUM_UDV_RELEASE, 0, TRUE);
    }
    NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
    if (m_bSyncSlider)
        FlushChange();
    if (m_bThreaded && !StartDragThread())
        OnLButtonUp(); // without its thread the drag ends as a release ends it
}

BOOL CKqNumberCtrl::StartDragThread()
{
    StopDragThread();
    {
        std::lock_guard<std::mutex> hold(m_dragLock);
        m_bStopThread = FALSE;
        m_bHavePointer = FALSE;
    }
    if (s_refuseThreads)
        return FALSE;
    try {
        m_dragThread = std::thread([this] { DragThreadProc(); });
    } catch (const std::system_error&) {
        return FALSE;
    }
    return TRUE;
}

void CKqNumberCtrl::StopDragThread()
{
    if (!m_dragThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> hold(m_dragLock);
        m_bStopThread = TRUE;
    }
    m_pointerMoved.notify_all();
    m_dragThread.join();
}

void CKqNumberCtrl::DragThreadProc()
{
    std::unique_lock<std::mutex> hold(m_dragLock);
    for (;;) {
        m_pointerMoved.wait(hold, [this] { return m_bStopThread || m_bHavePointer; });
        if (m_bStopThread)
            return;
        m_bHavePointer = FALSE;
        const int x = m_nPointerX;
        // Only values are worked out here; the GUI thread shows them.
        if (DragTo(x) && GetWidget())
            QMetaObject::invokeMethod(
                GetWidget(), [this] { OnThreadStep(); }, Qt::QueuedConnection);
    }
}

void CKqNumberCtrl::OnThreadStep()
{
    if (!m_bDragging)
        return;
    int warp = 0;
    {
        std::lock_guard<std::mutex> hold(m_dragLock);
        warp = m_nPendingWarp;
        m_nPendingWarp = 0;
    }
    if (warp)
        WarpPointer()(warp);
    if (QWidget* widget = GetWidget())
        widget->update();
    PushValueToEdit();
    FlushChange();
}

void CKqNumberCtrl::OnDragMove(int x)
{
    if (!m_bDragging)
        return;
    if (m_dragThread.joinable()) {
        {
            std::lock_guard<std::mutex> hold(m_dragLock);
            m_nPointerX = x;
            m_bHavePointer = TRUE;
        }
        m_pointerMoved.notify_all();
        return;
    }
    if (DragTo(x)) {
        PushValueToEdit();
        if (QWidget* widget = GetWidget())
            widget->update();
        if (m_bSyncSlider)
            FlushChange();
    }
}

BOOL CKqNumberCtrl::DragTo(int x)
{
    if (!m_bDragging)
        return FALSE;
    if (m_nMode == KQNUM_MODE_CLASSIC) {
        m_dDragStep = m_bLog ? 1.0 : 0.05;
    } else {
        m_dDragStep = m_dMinorStep;
        m_dValuePerPixel = m_dPixelStep;
        if (m_bLog && m_dLow > 0 && m_dLow < m_dCurrent) {
            const double g =
                std::floor(std::pow(10.0, std::floor((std::log10(m_dCurrent) - std::log10(m_dLow)) * 0.33333)));
            if (g >= 1)
                m_dDragStep = m_dMinorStep * g;
        }
        if (!m_bAbsoluteByKeys) {
            if (m_bCtrlHeld) {
                m_dDragStep *= 10;
                m_dValuePerPixel = m_dPixelStep * 10;
            }
            if (m_bShiftHeld) {
                m_dDragStep *= 0.1;
                m_dValuePerPixel *= 0.1;
            }
        }
    }
    if ((m_nMode == KQNUM_MODE_CLASSIC || m_nMode == KQNUM_MODE_ABSOLUTE) && !m_bArmed)
        return DragClassic(x);
    if (m_nMode >= KQNUM_MODE_LOW || m_bArmed)
        return DragRelative(x);
    return FALSE;
}

BOOL CKqNumberCtrl::DragClassic(int x)
{
    m_nLatestX = x;
    if (x == m_nLastX)
        return FALSE;
    const double before = m_dCurrent;
    const int width = m_rcBar.right - m_rcBar.left;
    m_nLastX = x;
    if (width <= 0)
        return FALSE;
    if (!m_bLog) {
        const double d = static_cast<double>(x - m_nStartX) / width;
        if (std::fabs(d) <= kEpsilon)
            return FALSE;
        double v = m_dDragBase + d * (m_dHigh - m_dLow);
        if (m_nMode == KQNUM_MODE_CLASSIC) {
            if (m_bShiftHeld)
                v = m_dDragBase + d * (m_dHigh - m_dLow) * m_dDragStep;
        } else {
            const int n = m_dDragStep > 0 ? static_cast<int>(std::floor(-std::log10(m_dDragStep) + 0.5)) : 0;
            v = RoundToNthDecimal(v, n);
        }
        ApplyValue(v, TRUE);
    } else {
        double v;
        if (m_nMode == KQNUM_MODE_CLASSIC && m_bShiftHeld) {
            if (x == m_nStartX)
                return FALSE;
            const double ratio = m_dHigh / m_dLow;
            v = x > m_nStartX ? m_dDragBase + std::pow(ratio, m_dDragStep * (x - m_nStartX) / width)
                              : m_dDragBase - std::pow(ratio, m_dDragStep * (m_nStartX - x) / width);
        } else {
            v = PixelToValue(x, m_rcBar.left, width);
            if (m_nMode == KQNUM_MODE_ABSOLUTE) {
                if (std::fabs(m_dDragStep) > kEpsilon)
                    v = std::floor(v / m_dDragStep + 0.5) * m_dDragStep;
                v = std::min(std::max(v, m_dShownMin), m_dShownMax);
            }
        }
        ApplyValue(v, TRUE);
    }
    return m_dCurrent != before ? TRUE : FALSE;
}

BOOL CKqNumberCtrl::DragRelative(int x)
{
    const double f = m_bShiftHeld ? m_dSensitivity * 0.8 : (m_bCtrlHeld ? m_dSensitivity * 0.5 : m_dSensitivity);
    const double d = std::floor(f * (x - m_nLastX) + 0.5);
    if (static_cast<long long>(std::fabs(d)) == 0)
        return FALSE;
    double e;
    if (!m_bLog) {
        e = std::floor(d * m_dValuePerPixel / m_dDragStep + 0.5) * m_dDragStep + m_dDragBase;
    } else {
        e = std::pow(10.0, std::log10(std::max(m_dDragBase, m_dLow)) + m_dValuePerPixel * d);
        if (std::fabs(m_dDragStep) > kEpsilon) {
            if (e >= m_dLow)
                e = std::floor(e / m_dDragStep + 0.5) * m_dDragStep;
            else
                e = m_dMin < 0 ? 0.0 : m_dMin;
        }
    }
    e = std::min(std::max(e, m_dShownMin), m_dShownMax);
    if (std::fabs(e - m_dDragBase) <= kEpsilon)
        return FALSE;
    ApplyValue(e, TRUE);
    m_dDragBase = m_dCurrent;
    // The pointer goes back (the last processed x stays); from the drag
    // thread the GUI thread moves it.
    if (m_bArmed || WarpBlocked())
        m_nLastX = x;
    else if (IsUiThread())
        WarpPointer()(m_nStartX - x);
    else
        m_nPendingWarp += m_nStartX - x;
    return TRUE;
}

void CKqNumberCtrl::SnapBaseToPointer()
{
    m_dDragBase = PixelToValue(m_nStartX, m_rcBar.left, m_rcBar.right - m_rcBar.left);
    ApplyValue(m_dDragBase, TRUE);
}

void CKqNumberCtrl::OnModifierKey(int key, BOOL down)
{
    BOOL& held = key == Qt::Key_Shift ? m_bShiftHeld : m_bCtrlHeld;
    if (!m_bDragging || held == down)
        return;
    m_dDragStartValue = m_dCurrent;
    m_nStartX = m_nLatestX;
    if (m_nMode == KQNUM_MODE_ABSOLUTE) {
        SnapBaseToPointer();
        if (!down)
            m_bAbsoluteByKeys = FALSE;
    } else {
        m_dDragBase = m_dCurrent;
    }
    held = down;
}

void CKqNumberCtrl::OnLButtonUp()
{
    StopDragThread();
    if (m_bDragging) {
        m_bDragging = FALSE;
        PushValueToEdit();
        if (QWidget* edit = KQCtlWidgetFromWindow(m_hEdit))
            edit->show();
        if (!m_bSyncSlider || m_bThreaded)
            FlushChange();
        if (CKQUDVDivot* divot = UDVDivot())
            divot->m_nOwnerMarker = 0;
        NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
        if (m_bUDVScrubOpen) {
            m_bUDVScrubOpen = FALSE;
            NotifyParent(KQNUM_UDV_CLOSEGROUP, 0, TRUE);
        }
        if (m_bArmed)
            EndArmed();
        else if (QWidget* widget = GetWidget())
            widget->clearFocus();
    }
    if (m_bUnregisterPending)
        UnregisterPointer();
    if (m_nMode == KQNUM_MODE_ABSOLUTE)
        ReadModeSetting(TRUE);
    if (m_bCalcRequest) {
        m_bCalcRequest = FALSE;
        OpenCalculator();
    }
}

namespace {

// Ends the calculator, without a result, at a press outside it.
class CPressOutside final : public QObject {
public:
    explicit CPressOutside(CKQCalc& calc) : m_calc(calc) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && m_calc.isVisible() &&
            !m_calc.frameGeometry().contains(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()))
            m_calc.done(QDialog::Accepted);
        return false;
    }

private:
    CKQCalc& m_calc;
};

} // namespace

void CKqNumberCtrl::OpenCalculator()
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    VARIANT value;
    VariantInit(&value);
    GetValue(&value);
    CKQCalc calc(KQCtlVariantToDouble(value), widget);
    VariantClear(&value);
    calc.adjustSize();
    // Beside the calculator button, kept on the screen.
    QPoint at = widget->mapToGlobal(QPoint(m_rcCalc.left, 0));
    if (const QScreen* screen = widget->screen()) {
        const QRect area = screen->virtualGeometry();
        if (at.y() + calc.height() > area.bottom())
            at.ry() -= calc.height();
        if (at.y() < area.top())
            at.ry() += 17;
        if (at.x() + calc.width() > area.right()) {
            at.rx() -= calc.width() - 20;
            at.ry() += 17;
        }
    }
    calc.move(at);
    CPressOutside outside(calc);
    qApp->installEventFilter(&outside);
    QEventLoop loop;
    QObject::connect(&calc, &QDialog::finished, &loop, &QEventLoop::quit);
    calc.show();
    if (calc.isVisible())
        loop.exec();
    qApp->removeEventFilter(&outside);
    if (!calc.m_bResultValid)
        return; // no result: the value stays
    const double before = m_dCurrent;
    VARIANT result = R8(calc.m_dResult);
    SetValue(&result);
    if (m_dCurrent != before)
        m_bChangePending = TRUE;
    FlushChange();
}

void CKqNumberCtrl::OnCancelMode()
{
    if (!m_bDragging)
        return;
    StopDragThread();
    ApplyValue(m_dDragStartValue, FALSE);
    FlushChange();
    CKQUDVDivot* divot = UDVDivot();
    const bool marked = divot && divot->m_nOwnerMarker == 2;
    const bool open = m_bUDVScrubOpen != FALSE;
    m_bUDVScrubOpen = FALSE;
    OnLButtonUp();
    // The value is back: the user default value goes back in force and the group is cancelled.
    if (marked)
        NotifyParent(KQNUM_UDV_INFORCE, 0, TRUE);
    if (open) {
        NotifyParent(KQNUM_UDV_CANCELGROUP, 0, TRUE);
        NotifyParent(KQNUM_UDV_CLOSEGROUP, 0, TRUE);
    }
}

void CKqNumberCtrl::OnKillFocus()
{
    CKqBase::OnKillFocus();
    if (m_pCmdServer)
        m_pCmdServer->RegisterCmdSetClient(7, GUID_NULL, 0);
    if (m_bArmed && !m_bDragging)
        EndArmed();
    // A drag that loses the focus ends as a release ends it.
    if (m_bDragging)
        OnLButtonUp();
    if (m_bChildScrubbing) {
        m_bChildScrubbing = FALSE;
        if (!m_bSyncSlider || m_bThreaded)
            FlushChange();
        NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
        if (m_bUDVScrubOpen) {
            m_bUDVScrubOpen = FALSE;
            NotifyParent(KQNUM_UDV_CLOSEGROUP, 0, TRUE);
        }
        ReadModeSetting(TRUE);
    }
}

// Messages and events -------------------------------------------------------

void CKqNumberCtrl::OnEditChanged()
{
    CKqEdit* edit = Edit();
    if (!edit)
        return;
    VARIANT v = R8(0.0);
    DWORD kind = 0;
    edit->m_xKqEditInput.GetLastInput(&v, nullptr, &kind);
    if (kind & (KQEDIN_RELATIVE | KQEDIN_NUMBER)) {
        VariantClear(&v);
        v = R8(0.0);
        edit->GetValueAs(&v, VT_R8);
    }
    ApplyValue(KQCtlVariantToDouble(v), FALSE);
    VariantClear(&v);
    if (QWidget* widget = GetWidget())
        widget->update();
    if (!m_bChildScrubbing && UDVInForce()) {
        NotifyParent(KQNUM_UDV_OPENGROUP, 0, TRUE);
        NotifyParent(KQNUM_UDV_RELEASE, 0, TRUE);
        m_bChangePending = TRUE;
        FlushChange();
        NotifyParent(KQNUM_UDV_CLOSEGROUP, 0, TRUE);
    } else if (!m_bChildScrubbing || m_bSavedSyncScrub) {
        m_bChangePending = TRUE;
        FlushChange();
    }
}

BOOL CKqNumberCtrl::UDVInForce() const
{
    CKQUDVDivot* divot = UDVDivot();
    return divot && divot->GetUDVState() == 2 ? TRUE : FALSE;
}

void CKqNumberCtrl::OnChildNotify(int id, UINT code)
{
    if (id == KQNUM_EDIT_ID) {
        switch (code) {
        case KQCTLN_BEGINSCRUB:
            m_bChildScrubbing = TRUE;
            if (m_bSavedSyncScrub) {
                NotifyParent(KQCTLN_BEGINSCRUB, 0, TRUE);
                if (UDVInForce())
                    NotifyParent(KQNUM_UDV_RELEASE, 0, TRUE);
            }
            break;
        case KQCTLN_ENDSCRUB:
            m_bChildScrubbing = FALSE;
            if (m_bSavedSyncScrub) {
                NotifyParent(KQCTLN_ENDSCRUB, 0, TRUE);
            } else if (UDVInForce()) {
                NotifyParent(KQNUM_UDV_OPENGROUP, 0, TRUE);
                NotifyParent(KQNUM_UDV_RELEASE, 0, TRUE);
                FlushChange();
                NotifyParent(KQNUM_UDV_CLOSEGROUP, 0, TRUE);
            } else {
                FlushChange();
            }
            break;
        case KQCTLN_CHANGED: OnEditChanged(); break;
        case KQCTLN_EDITCTRLSHIFTCLICK: {
            QWidget* widget = GetWidget();
            const QPoint p = widget ? widget->mapFromGlobal(QCursor::pos()) : QPoint();
            OnLButtonDown(Qt::ControlModifier, p.x(), p.y());
            break;
        }
        default: break;
        }
        return;
    }
    if ((id == 1000 && code >= 16 && code <= 31) || (id == 1001 && code >= 48 && code <= 52))
        NotifyParent(code, 0, TRUE);
}

LRESULT CKqNumberCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == KQCtlNotifyMessage()) {
        OnChildNotify(static_cast<int>(wParam), static_cast<UINT>(lParam));
        return 0;
    }
    if (message == KQCtlNotifyCompMessage())
        return 0;
    return CKqBase::WindowProc(message, wParam, lParam);
}

void CKqNumberCtrl::Paint()
{
    QWidget* widget = GetWidget();
    if (!widget || m_bNumbEdit)
        return;
    if (m_bLayoutDirty) {
        m_bLayoutDirty = FALSE;
        RefreshRange(TRUE);
    }
    const int f = ValueToPixel(m_dCurrent, m_rcBar.left, m_rcBar.right - m_rcBar.left);
    {
        QPainter painter(widget);
        DrawBar(painter, f, TRUE);
    }
    if (!m_bBuildingEditBackground && (m_bEditBackgroundDirty || f != m_nLastFill)) {
        m_bEditBackgroundDirty = FALSE;
        UpdateEditBackground();
    }
    m_nLastFill = f;
}

void CKqNumberCtrl::DrawBar(QPainter& painter, int fill, BOOL text)
{
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const bool dim = !m_bEnabled || m_bLocked;
    const int udv = m_bUDV ? 16 : 0;
    const int anim = m_bAnimDivot ? 21 : 0;
    const int divots = udv + anim;
    const COLORREF back = KQCtlGetBackgroundColor();
    if (divots > 0)
        painter.fillRect(QRect(0, 0, divots, kSkinHeight), QColor(GetRValue(back), GetGValue(back), GetBValue(back)));
    SharedNumberSkin& skin = NumberSkin();
    const RECT bar{divots, 0, widget->width(), kSkinHeight};
    if (skin.list && HasArea(bar)) {
        const int base = dim ? 3 : 0;
        const int variant = m_bCalc && m_bShowCalc ? 0 : 2;
        // The renderings for this size stay cached while the row keeps them.
        const bool relock = std::memcmp(&bar, &m_rcSkinLock, sizeof bar) != 0 || base != m_nSkinLockBase ||
                            variant != m_nSkinLockVariant;
        if (relock && HasArea(m_rcSkinLock)) {
            skin.list->Unlock(m_rcSkinLock, m_nSkinLockBase + m_nSkinLockVariant);
            skin.list->Unlock(m_rcSkinLock, m_nSkinLockBase + 1);
        }
        skin.list->Draw(painter, bar, base + variant, 0);
        // Lighter up to the value.
        painter.save();
        painter.setClipRect(QRect(bar.left, bar.top, std::max(0, fill - bar.left), bar.bottom - bar.top),
                            Qt::IntersectClip);
        skin.list->Draw(painter, bar, base + 1, 0);
        painter.restore();
        if (relock) {
            skin.list->Lock(bar, base + variant);
            skin.list->Lock(bar, base + 1);
            m_rcSkinLock = bar;
            m_nSkinLockBase = base;
            m_nSkinLockVariant = variant;
        }
    }
    QFont font = widget->font();
    KQCtlGetFontOf(KQCtlGetFont(), font);
    painter.setFont(font);
    painter.fillRect(QRect(m_rcSeparator.left, m_rcSeparator.top, m_rcSeparator.right - m_rcSeparator.left,
                           m_rcSeparator.bottom - m_rcSeparator.top),
                     dim ? QColor(165, 158, 156) : QColor(124, 119, 117));
    if (text) {
        // Seen while a drag hides the edit.
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(
            QRect(m_rcText.left, m_rcText.top, m_rcText.right - m_rcText.left, m_rcText.bottom - m_rcText.top),
            Qt::AlignLeft | Qt::AlignTop, QString::fromWCharArray(m_strValueText));
    }
    painter.setPen(dim ? QColor(112, 112, 112) : QColor(0, 0, 0));
    if (!m_strPropName.IsEmpty())
        painter.drawText(QRect(m_rcSeparator.left + 7, m_rcBar.top, m_rcBar.right - m_rcSeparator.left - 7,
                               m_rcBar.bottom - m_rcBar.top),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromWCharArray(m_strPropName));
}

void CKqNumberCtrl::UpdateEditBackground()
{
    CKqEdit* edit = Edit();
    if (!edit)
        return;
    if (m_bNumbEdit) {
        edit->m_xKqEdit.SetOverlayBitmap(nullptr, 0);
        return;
    }
    const int width = m_rcText.right - m_rcText.left;
    const int height = m_rcText.bottom - m_rcText.top;
    if (width <= 0 || height <= 0)
        return;
    m_bBuildingEditBackground = TRUE;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.translate(-m_rcText.left, -m_rcText.top);
        DrawBar(painter, ValueToPixel(m_dCurrent, m_rcBar.left, m_rcBar.right - m_rcBar.left), FALSE);
    }
    m_bBuildingEditBackground = FALSE;
    std::vector<std::uint32_t> rows(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x)
            rows[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                line[x] & 0xFFFFFFu;
    }
    HBITMAP bitmap = CreateBitmap(width, height, 1, 32, rows.data());
    if (!bitmap)
        return;
    // The edit shows it enabled and disabled alike; the old one goes once the edit has the new one.
    edit->m_xKqEdit.SetOverlayBitmap(bitmap, 1);
    if (m_hEditBackground)
        DeleteObject(m_hEditBackground);
    m_hEditBackground = bitmap;
}

bool CKqNumberCtrl::OnWidgetEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Paint: Paint(); return true;
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        const QPoint p = mouse->position().toPoint();
        OnLButtonDown(mouse->modifiers(), p.x(), p.y());
        return true;
    }
    case QEvent::MouseMove:
        CKqBase::OnWidgetEvent(event);
        OnDragMove(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return m_bDragging != FALSE;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            break;
        OnLButtonUp();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(event);
        const BOOL down = event->type() == QEvent::KeyPress ? TRUE : FALSE;
        if (key->key() == Qt::Key_Shift || key->key() == Qt::Key_Control) {
            OnModifierKey(key->key(), down);
            return m_bDragging != FALSE;
        }
        if (down && key->key() == Qt::Key_Escape) {
            OnCancelMode();
            return true;
        }
        // A key after the armed-scrub command was let go ends the armed scrub.
        if (down && m_bArmed && !m_bDragging && !(key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) &&
            !IsCommandSelected(KQNUM_CMDID_ARMEDSCRUB))
            EndArmed();
        break;
    }
    case QEvent::ContextMenu: {
        if (m_bDragging)
            return true;
        if (m_bArmed) {
            EndArmed();
            return true;
        }
        QMenu menu;
        struct Item {
            UINT command;
            const char* text;
            bool checked;
        } items[] = {
            {KQNUM_CMD_CLASSIC, "C&lassic Mode", m_nMode == KQNUM_MODE_CLASSIC},
            {KQNUM_CMD_LOW, "  L&ow Sensitivity", m_nMode == KQNUM_MODE_LOW},
            {KQNUM_CMD_NORMAL, "  &Normal Sensitivity", m_nMode == KQNUM_MODE_NORMAL},
            {KQNUM_CMD_HIGH, "  &High Sensitivity", m_nMode == KQNUM_MODE_HIGH},
            {KQNUM_CMD_CALCULATOR, "&Show Calculator", m_bShowCalc != FALSE},
            {KQNUM_CMD_HELP, "&Help", false},
        };
        for (const Item& item : items) {
            QAction* action = menu.addAction(QString::fromLatin1(item.text));
            action->setData(item.command);
            action->setCheckable(item.command != KQNUM_CMD_HELP);
            action->setChecked(item.checked);
            if (item.command == KQNUM_CMD_CALCULATOR && !m_bCalc)
                action->setEnabled(false);
        }
        if (QAction* chosen = menu.exec(static_cast<QContextMenuEvent*>(event)->globalPos()))
            OnMenuCommand(chosen->data().toUInt());
        return true;
    }
    default: break;
    }
    return CKqBase::OnWidgetEvent(event);
}

// Faces ---------------------------------------------------------------------

STDMETHODIMP CKqNumberCtrl::XKqNumber::QueryInterface(REFIID riid, void** ppv)
{
    if (SUCCEEDED(m_pThis->QueryInterface(riid, ppv)))
        return S_OK;
    auto* edit = static_cast<IUnknown*>(KQCtlGetProp(m_pThis->m_hEdit, L"KQCTLIFACE"));
    return edit ? edit->QueryInterface(riid, ppv) : E_FAIL;
}
STDMETHODIMP_(ULONG) CKqNumberCtrl::XKqNumber::AddRef()
{
    return m_pThis->AddRef();
}
STDMETHODIMP_(ULONG) CKqNumberCtrl::XKqNumber::Release()
{
    return m_pThis->Release();
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::GetWindow(HWND* window)
{
    return m_pThis->m_xKqBase.GetWindow(window);
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::SetValue(const VARIANT* value)
{
    m_pThis->SetValue(value);
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::GetValue(VARIANT* value)
{
    m_pThis->GetValue(value);
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::SetRange(const VARIANT* minimum, const VARIANT* maximum)
{
    m_pThis->SetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::GetRange(VARIANT* minimum, VARIANT* maximum)
{
    m_pThis->GetRange(minimum, maximum);
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::SetStyle(DWORD mask, DWORD bits)
{
    m_pThis->SetCtlStyle(mask, bits);
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::GetStyle(DWORD* style)
{
    if (style)
        *style = m_pThis->GetCtlStyle();
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::SetStep(const VARIANT* minor, const VARIANT* major)
{
    if (CKqEdit* edit = m_pThis->Edit()) {
        edit->m_xKqEdit.SetStep(minor, major);
        edit->SetCtlStyle(0, KQEDS_PRINTCLIENT);
    }
    if (minor)
        m_pThis->m_dMinor = KQCtlVariantToDouble(*minor);
    if (major)
        m_pThis->m_dMajor = KQCtlVariantToDouble(*major);
    return S_OK;
}
STDMETHODIMP CKqNumberCtrl::XKqNumber::SetFormat(int width, int decimals)
{
    CKqEdit* edit = m_pThis->Edit();
    if (!edit)
        return E_FAIL;
    decimals = std::min(decimals, 30);
    m_pThis->m_nDecimals = static_cast<SHORT>(decimals);
    edit->m_xKqEdit.SetFormat(static_cast<short>(width), static_cast<short>(decimals));
    m_pThis->m_bLayoutDirty = TRUE;
    m_pThis->RefreshRange(TRUE);
    return S_OK;
}

KQ_FORWARD_UNKNOWN(CKqNumberCtrl, XKqNotifySink)
STDMETHODIMP CKqNumberCtrl::XKqNotifySink::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    if (m_pThis->GetCtlWindow() && name && std::wcscmp(name, kModeSetting) == 0)
        m_pThis->ReadModeSetting(TRUE);
    return S_OK;
}

void KQCtlRegisterNumberClass()
{
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqNumberCtrl", []() -> CKqBase* { return new CKqNumberCtrl; });
        return true;
    }();
    (void)registered;
}
