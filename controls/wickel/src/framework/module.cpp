// The module's settings, its window class tables, subclassing, centring and
// the small switches.
#include "wickel/module.h"

#include "wickel/control_base.h"
#include "wickel/kq_wnd.h"
#include "wickel/buttons.h"
#include "wickel/colour_chip.h"
#include "wickel/dual_colour_chip.h"
#include "wickel/gradient_bar.h"
#include "wickel/gradient_multi_slider.h"
#include "wickel/slider_wnd.h"
#include "wickel/colour_faces.h"
#include "wickel/dynamics_ctrl.h"
#include "wickel/edit.h"
#include "wickel/fader.h"
#include "wickel/histogram.h"
#include "wickel/lists.h"
#include "wickel/multi_slider.h"
#include "wickel/number_ctrl.h"
#include "wickel/pan_shuttle.h"
#include "wickel/region_button.h"
#include "wickel/simple_controls.h"
#include "wickel/tab_ctrl.h"
#include "wickel/track_ctrl.h"
#include "wickel/treadmill.h"
#include "wickel/tree_ctrl.h"
#include "wickel/vu_meter.h"

#include <corbel/desktop_accessors.h>
#include <corbel/message_box.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The one set of values behind the KQCtl functions in this module. The defaults hold until
// KQCtlInitModule or a setter replaces them, so the getters also work before initialisation.
struct ModuleSettings {
    DWORD options = 0;
    COLORREF background = RGB(171, 168, 166);
    COLORREF text = RGB(16, 16, 16);
    COLORREF disabledText = RGB(196, 196, 196);
    // Handed in by the caller of KQCtlInitModule. It is forgotten on shutdown, not deleted, unlike
    // defaultFont, which DefaultFont() creates.
    HFONT controlFont = nullptr;
    HFONT defaultFont = nullptr;
    BOOL ownsDefaultFont = TRUE;
    BOOL initialised = FALSE;
    BOOL hookEnabled = TRUE;
    DWORD editStyle = 0xC;
    // Zeroed areas are empty, and KQCtlCenterWindow takes the whole screen in their place.
    KQCTLCENTERINFO centre{};
    std::wstring resourceFile;
    LONG_PTR colorModel = 0;
};

// Built on the first call, so code that runs during static initialisation can already read the
// defaults.
ModuleSettings& Settings()
{
    static ModuleSettings settings;
    return settings;
}

// Compares without regard to case. A null name matches nothing, not even another null. The last
// line wants both strings to end together, so "edit" and "edit2" differ.
bool SameName(LPCWSTR a, LPCWSTR b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    return *a == *b;
}

// Pairs a window class with the name its control is registered under. Both are string literals, so
// the pointers the lookups return stay valid and need no freeing.
struct ClassEntry {
    LPCWSTR windowClass;
    LPCWSTR controlClass;
};

// The system classes the library takes over.
constexpr ClassEntry kSystemClasses[] = {
    {L"kqtimectrl", L"CKqEdit"},
    {L"msctls_progress32", L"CKqProgressBar"},
    {L"combolbox", L"CKqComboLBox"},
    {L"#32770", L"CKqWnd"},
    {L"SysTreeView32", L"CKqTreeCtrl"},
    {L"static", L"CKqStatic"},
    {L"edit", L"CKqEdit"},
    {L"SysTabControl32", L"CKqTabCtrl"},
    {L"msctls_trackbar32", L"CKqSliderCtrl"},
    {L"listbox", L"CKqListBox"},
    {L"combobox", L"CKqComboBox"},
    {L"syslink", L"CKqStatic"},
    {L"scrollbar", L"CKQScrollBarCtrl"},
};

// The library's own window classes (also the values of the "class" option).
constexpr ClassEntry kOwnClasses[] = {
    {L"kqneweditctrl", L"CKqEdit"},
    {L"kqnewcomboctrl", L"CKqComboBox"},
    {L"kqnewlistboxctrl", L"CKqListBox"},
    {L"kqnewfaderctrl", L"CKqFaderCtrl"},
    {L"kqnewvuctrl", L"CKqVuCtrl"},
    {L"kqnewnumberctrl", L"CKqNumberCtrl"},
    {L"kqnewpanctrl", L"CKqPanCtrl"},
    {L"kqnewshuttlectrl", L"CKqShuttleCtrl"},
    {L"kqnewtreectrl", L"CKqTreeCtrl"},
    {L"kqnewregionbutton", L"CKqRegionButton"},
    {L"kqnewprogressbar", L"CKqProgressBar"},
    {L"kqnewsliderctrl", L"CKqSliderCtrl"},
    {L"kqnewtrackctrl", L"CKQTrackCtrl"},
    {L"kqnewRGBctrl", L"CKQRGBCtrl"},
    {L"kqRGBctrl2", L"CKQRGBCtrl"},
    {L"KQRGBCtrl", L"CColorSlidersCtrl"},
    {L"kqnewcolorchip", L"CKQColorChipCtrl"},
    {L"kqnewcolorchipctrl", L"CKQColorChipCtrl"},
    {L"kqnewdualcolorchip", L"CKQDualColorChipCtrl"},
    {L"kqnewdualcolorchipctrl", L"CKQDualColorChipCtrl"},
    {L"kqnewscrollbarctrl", L"CKQScrollBarCtrl"},
    {L"kqnewmultisliderctrl", L"CMultiSliderCtrl"},
    {L"kqcolorwheel", L"CColorWheelCtrl"},
    {L"kqrbgctrl", L"CColorSlidersCtrl"},
    {L"KqGradientSlider", L"CGradientSlider"},
    {L"KQGradientBar", L"CKQGradientBarCtrl"},
    {L"KQSliderWnd", L"CSliderWnd"},
    {L"KQGradientMultiSlider", L"CKQGradientMultiSliderCtrl"},
    {L"KqTreadmillSlider", L"CTreadmillSlider"},
    {L"KqPaletteCtrl", L"CPaletteCtrl"},
    {L"KqDynamicsCtrl", L"CDynamicsCtrl"},
    {L"KqHistogram", L"CHistoControl"},
    {L"KqEmptyWnd", L"CKqEmptyWnd"},
    {L"KQGrid", L"CKQGrid"},
};

// Creation functions by control class name. These keys are case-sensitive, unlike the window class
// names that go through SameName.
std::map<std::wstring, KQCtlCreateFn>& Creators()
{
    static std::map<std::wstring, KQCtlCreateFn> creators;
    return creators;
}

// The fonts handed out as handles.
std::map<HFONT, std::unique_ptr<QFont>>& Fonts()
{
    // Each handle is the address of the QFont stored beside it, so a handle is valid for as long
    // as its entry exists.
    static std::map<HFONT, std::unique_ptr<QFont>> fonts;
    return fonts;
}

// Turns new buttons and line edits of dialogs into controls.
class CSubclassFilter final : public QObject {
public:
    // Qt sends Polish before a widget is first shown, by which time it normally sits in its
    // dialog. The answer is false on each path, so the widget still handles the event itself.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Polish || !Settings().hookEnabled)
            return false;
        auto* widget = qobject_cast<QWidget*>(object);
        if (!widget || !(qobject_cast<QPushButton*>(widget) || qobject_cast<QLineEdit*>(widget)))
            return false;
        // Widgets outside a QDialog are left alone, and so are those that already have a window,
        // which keeps a repeated Polish from subclassing twice.
        if (!qobject_cast<QDialog*>(widget->window()) || KQCtlFindWindow(widget))
            return false;
        HWND window = KQCtlWindowFromWidget(widget);
        KQCtlSetWindowStyle(window, KQ_WS_CHILD);
        // The create structure only points to the text, so the string has to live until the call
        // below returns.
        const std::wstring text = KQCtlGetWindowText(window);
        KQCTLCREATESTRUCT create{text.c_str(), nullptr, KQ_WS_CHILD, 0, KQCtlGetParent(window), 0};
        KQCtlSubclassThis(window, &create, FALSE, nullptr);
        return false;
    }
};

// Holds the one filter. Destroying it is enough to remove it, because Qt drops a deleted object
// from the list of event filters.
std::unique_ptr<CSubclassFilter>& Filter()
{
    static std::unique_ptr<CSubclassFilter> filter;
    return filter;
}

// Does nothing without an application object or when a filter is already in place, so it can be
// called repeatedly. If it came too early, KQCtlEnable(TRUE) can install the filter later.
void InstallFilter()
{
    if (Filter() || !QCoreApplication::instance())
        return;
    Filter() = std::make_unique<CSubclassFilter>();
    QCoreApplication::instance()->installEventFilter(Filter().get());
}

// Builds the fallback font on first use and returns the same handle until KQCtlUninitModule
// deletes it.
HFONT DefaultFont()
{
    ModuleSettings& settings = Settings();
    if (settings.defaultFont)
        return settings.defaultFont;
    QFont font;
    LOGFONTW described{};
    if (KQGetDefaultFont(described)) {
        font.setFamily(QString::fromWCharArray(described.lfFaceName));
        // A LOGFONT height may be negative (character height) or positive (cell height). Both are
        // taken as a pixel size, so -13 gives 13, and 0 leaves Qt's own size.
        if (described.lfHeight)
            font.setPixelSize(described.lfHeight < 0 ? -described.lfHeight : described.lfHeight);
        font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(described.lfWeight / 10, 1, 1000)));
        font.setItalic(described.lfItalic != 0);
        font.setUnderline(described.lfUnderline != 0);
        font.setStrikeOut(described.lfStrikeOut != 0);
    } else {
        font.setStyleHint(QFont::SansSerif);
        font.setFamily(QStringLiteral("Sans Serif"));
        font.setPixelSize(14);
    }
    settings.defaultFont = KQCtlCreateFont(font);
    settings.ownsDefaultFont = TRUE;
    return settings.defaultFont;
}

} // namespace

COLORREF KQCtlGetBackgroundColor()
{
    return Settings().background;
}
COLORREF KQCtlGetTextColor()
{
    return Settings().text;
}
COLORREF KQCtlGetDisabledTextColor()
{
    return Settings().disabledText;
}

namespace {

// The library registers its own classes on the first creation. A caller's registration made before
// that must survive it: while the library's own go in, a class already registered is kept.
struct OwnClassRegistration {
    // Set after one complete pass, so the registration functions run once.
    bool done = false;
    // Tells KQCtlRegisterControlClass that the current call comes from the library itself and must
    // give way to an entry already present.
    bool running = false;
};

OwnClassRegistration& OwnClasses()
{
    static OwnClassRegistration registration;
    return registration;
}

// Runs on the first creation of a control. Testing `running` as well keeps a registration that
// creates a control from starting the pass again.
void RegisterOwnClasses()
{
    OwnClassRegistration& own = OwnClasses();
    if (own.done || own.running)
        return;
    own.running = true;
    KQCtlRegisterFrameworkClasses();
    KQCtlRegisterEditClass();
    KQCtlRegisterNumberClass();
    KQCtlRegisterButtonClasses();
    KQCtlRegisterListClasses();
    KQCtlRegisterSimpleClasses();
    KQCtlRegisterTabClass();
    KQCtlRegisterTreeClass();
    KQCtlRegisterFaderClass();
    KQCtlRegisterVuClass();
    KQCtlRegisterTrackClass();
    KQCtlRegisterMultiSliderClass();
    KQCtlRegisterPanShuttleClasses();
    KQCtlRegisterRegionButtonClass();
    KQCtlRegisterDynamicsClass();
    KQCtlRegisterHistogramClass();
    KQCtlRegisterTreadmillClass();
    KQCtlRegisterColourClasses();
    KQCtlRegisterColorChipClass();
    KQCtlRegisterDualColorChipClass();
    KQCtlRegisterGradientBarClass();
    KQCtlRegisterSliderWndClass();
    KQCtlRegisterGradientMultiSliderClass();
    // The flag must be cleared once the pass is over. From then on a caller's registration
    // replaces the library's entry and no longer yields to it.
    own.running = false;
    own.done = true;
}

} // namespace

void KQCtlRegisterControlClass(LPCWSTR controlClass, KQCtlCreateFn create)
{
    if (!controlClass)
        return;
    // A caller that registers "CKqEdit" before the first creation keeps its function, because
    // try_emplace does not overwrite. One that registers it afterwards takes the place of the
    // library's own.
    if (OwnClasses().running)
        Creators().try_emplace(controlClass, create);
    else
        Creators()[controlClass] = create;
}

// Translates a window class of the library into its control class, ignoring case. Null means the
// name is not one of them, and callers use that as the test for an own class.
LPCWSTR KQCtlOwnClassControl(LPCWSTR windowClass)
{
    for (const ClassEntry& entry : kOwnClasses)
        if (SameName(entry.windowClass, windowClass))
            return entry.controlClass;
    return nullptr;
}

// Finds the control class for a system window class. Buttons are not in the table, since one
// window class covers several kinds of control and the style has to decide.
LPCWSTR KQCtlSystemClassControl(LPCWSTR windowClass, DWORD style)
{
    for (const ClassEntry& entry : kSystemClasses)
        if (SameName(entry.windowClass, windowClass))
            return entry.controlClass;
    if (!SameName(windowClass, L"button"))
        return nullptr;
    // The low four bits hold the button type: a style of 0x50010009 gives 9 and so a radio button.
    // Types not listed return null, and the window gets no button control.
    switch (style & 0xF) {
    case 0:
    case 1: return L"CKqPushButton";
    case 4:
    case 9: return L"CKqRadioButton";
    case 7: return L"CKqGroupBox";
    case 2:
    case 3:
    case 5:
    case 6: return L"CKqCheckBox";
    default: return nullptr;
    }
}

namespace {

// Every creation by name passes through here, which is what triggers the library's own
// registration. A null or unknown name, or an entry with a null function, gives null. The object
// comes with a reference that the caller has to release.
CKqBase* CreateControl(LPCWSTR controlClass)
{
    RegisterOwnClasses();
    if (!controlClass)
        return nullptr;
    auto it = Creators().find(controlClass);
    return it == Creators().end() || !it->second ? nullptr : it->second();
}

} // namespace

CKqBase* KQCtlCreateByClassName(LPCWSTR name, BOOL ownTable)
{
    // The system table is asked with style 0, so "button" yields a push button here.
    return CreateControl(ownTable ? KQCtlOwnClassControl(name) : KQCtlSystemClassControl(name, 0));
}

// Creates the control named by the "class=" option. The value is a window class such as
// kqneweditctrl, not a control class, and an unknown one gives null.
CKqBase* KQCtlCreateFromWindowText(LPCWSTR text)
{
    const auto options = KQCtlParseOptions(text);
    auto named = options.find(L"CLASS");
    return named == options.end() ? nullptr : CreateControl(KQCtlOwnClassControl(named->second));
}

HWND KQCtlCreateWindow(LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, QWidget* parent)
{
    // "class=" in the text picks another of the library's classes.
    LPCWSTR chosen = windowClass;
    const auto options = KQCtlParseOptions(text);
    auto named = options.find(L"CLASS");
    // An option that names no class of the library is ignored and the requested class stands.
    // `chosen` may point into `options`, which therefore has to live to the end of the function.
    if (named != options.end() && KQCtlOwnClassControl(named->second))
        chosen = named->second.c_str();
    CKqBase* control = CreateControl(KQCtlOwnClassControl(chosen));
    if (!control)
        return nullptr;
    // The reference from CreateControl is given back whether or not this succeeds. After a failure
    // the widget is gone and nothing of the window is returned.
    HWND window = KQCtlCreateWindowFor(control, chosen, text, style, id, parent);
    control->Release(); // the window holds the object now
    return window;
}

// Creates the widget for a control that exists already and ties the two together. The reference to
// the control stays with the caller, also when this fails.
HWND KQCtlCreateWindowFor(CKqBase* control, LPCWSTR windowClass, LPCWSTR text, DWORD style, int id, QWidget* parent)
{
    if (!control)
        return nullptr;
    QWidget* widget = control->CreateWidget(parent);
    HWND window = KQCtlWindowFromWidget(widget);
    // Class name, id, style and instance are set before the control is attached, so they can
    // already be read from the window while it is being created.
    KQCtlSetClassName(window, windowClass);
    KQCtlSetDlgCtrlID(window, id);
    // The child or popup bit follows from whether there is a parent. The create structure below
    // carries the style as the caller gave it.
    KQCtlSetWindowStyle(window, style | (parent ? KQ_WS_CHILD : KQ_WS_POPUP));
    if (parent)
        KQCtlSetWindowInstance(window, KQCtlGetWindowInstance(KQCtlFindWindow(parent)));
    KQCTLCREATESTRUCT create{text, windowClass, style, 0, KQCtlFindWindow(parent), id};
    // A negative result from CreateCtl refuses the creation, so the widget made above is deleted
    // here.
    if (!control->AttachCtlWindow(window) || control->CreateCtl(create) < 0) {
        delete widget;
        return nullptr;
    }
    return window;
}

// Puts a control on a window that already exists. The class name picks the control, then button
// style or force may supply one, and a "class=" option can replace it at the end.
BOOL KQCtlSubclassThis(HWND window, const KQCTLCREATESTRUCT* create, BOOL force, LPCWSTR text)
{
    // A window that already has a control is refused, so two never share one.
    if (!window || !KQCtlIsWindow(window) || CKqBase::FromHandle(window))
        return FALSE;
    const std::wstring className = KQCtlGetClassName(window);
    // Windows of the library's own classes are passed over unless the caller forces the matter.
    if (!force && KQCtlOwnClassControl(className.c_str()))
        return FALSE;
    const DWORD style = KQCtlGetWindowStyle(window);
    LPCWSTR controlClass = nullptr;
    for (const ClassEntry& entry : kSystemClasses)
        if (SameName(entry.windowClass, className.c_str()))
            controlClass = entry.controlClass;
    CKqBase* control = CreateControl(controlClass);
    // The creation text takes precedence over `text`, which is used only when there is no create
    // structure.
    const CString options = create ? CString(create->lpszName) : CString(text);
    if (!control) {
        // Comes before the button and force fallbacks, so "nosubclass" stops both of them. The
        // search is case-sensitive.
        if (options.find(L"nosubclass") != CString::npos)
            return FALSE;
        if (SameName(className.c_str(), L"button"))
            control = CreateControl(KQCtlSystemClassControl(L"button", create ? create->style : style));
        // A forced window of unknown class gets the general CKqWnd.
        if (!control && force)
            control = CreateControl(L"CKqWnd");
        if (!control)
            return FALSE;
    }
    // The control may still decline the window. Nothing has been attached at this point, so
    // releasing the control is all the cleanup needed.
    if (!control->AcceptWindow(window, create)) {
        control->Release();
        return FALSE;
    }
    // "class=" names one of the library's own classes: that one takes the window.
    if (CKqBase* chosen = KQCtlCreateFromWindowText(options.c_str())) {
        control->DeleteSelf();
        control = chosen;
    }
    if (!control->AttachCtlWindow(window)) {
        control->Release();
        return FALSE;
    }
    control->Release(); // the window holds the object now
    KQCtlSetProp(window, L"IsSubclassed", reinterpret_cast<HANDLE>(1));
    // This structure only borrows the two strings; both are locals that last until CreateCtl has
    // returned.
    KQCTLCREATESTRUCT made{options.c_str(),        className.c_str(),        style, 0,
                           KQCtlGetParent(window), KQCtlGetDlgCtrlID(window)};
    if (create) {
        made.dwExStyle = create->dwExStyle;
        // The original value is passed on because CKqWnd::OnCreate compares it, as a pointer, with
        // the dialog class atom. The text "#32770" in className would not match there.
        made.lpszClass = create->lpszClass; // a name, or the class's atom
    }
    control->CreateCtl(made);
    return TRUE;
}

BOOL KQCtlInitModule(BOOL init, const KQCTLINITINFO* info, void*)
{
    ModuleSettings& settings = Settings();
    // A shutdown call without settings has nothing to do and succeeds. With settings, the call
    // goes on like an initialisation.
    if (!init && !info)
        return TRUE;
    // A second initialisation is refused, and the settings of the first stay until
    // KQCtlUninitModule.
    if (settings.initialised)
        return FALSE;
    // Each flag says that its field in info is filled in, and fields without their flag keep the
    // current value. Without info the flags are 0, so the null pointer is not read.
    const DWORD flags = info ? info->flags : 0;
    if (flags & KQCTLINIT_OPTIONS)
        settings.options = info->options;
    if (flags & KQCTLINIT_BKCOLOR)
        settings.background = info->backgroundColor;
    if (flags & KQCTLINIT_TEXTCOLOR)
        settings.text = info->textColor;
    if (flags & KQCTLINIT_DISABLEDCOLOR)
        settings.disabledText = info->disabledTextColor;
    // Without the font flag this becomes null, and KQCtlGetFont turns to the default font.
    settings.controlFont = (flags & KQCTLINIT_FONT) ? info->font : nullptr;
    // Must follow the options above, since the bit tested may have just arrived with them.
    if (!(settings.options & KQCTLOPT_NOHOOK))
        InstallFilter();
    settings.initialised = TRUE;
    return TRUE;
}

BOOL KQCtlUninitModule()
{
    ModuleSettings& settings = Settings();
    if (!settings.initialised)
        return TRUE;
    // With this option shutdown is refused while any control lives. The test comes first so that a
    // refusal leaves everything unchanged.
    if ((settings.options & KQCTLOPT_REFUSEWHILELIVE) && !CKqBase::LiveControls().empty())
        return FALSE;
    // Controls that only their window holds let their windows go; those that
    // callers still hold keep theirs and end with their widgets.
    const std::vector<CKqBase*> live = CKqBase::LiveControls();
    // The loop runs over a copy, because detaching can end a control and so change the list of
    // live ones.
    for (CKqBase* control : live) {
        if (!control->GetCtlWindow())
            continue;
        // The count can only be learned from Release, so a reference is added and taken back at
        // once. A result of 1 means the window is the sole holder and the control is detached;
        // with 2 or more somebody else still uses it.
        control->AddRef();
        const ULONG holders = control->Release();
        if (holders < 2)
            control->DetachCtlWindow();
    }
    settings.initialised = FALSE;
    // The pointer is cleared with the font, so that the next DefaultFont() builds a new one and
    // does not return a dead handle.
    if (settings.ownsDefaultFont && settings.defaultFont) {
        KQCtlDeleteFont(settings.defaultFont);
        settings.defaultFont = nullptr;
    }
    settings.controlFont = nullptr;
    return KQCtlDisableHooks();
}

// Switching off leaves the filter installed but idle, since it checks hookEnabled on each Polish.
// Switching on also installs it if KQCTLOPT_NOHOOK kept it out at initialisation.
void KQCtlEnable(BOOL enable)
{
    Settings().hookEnabled = enable;
    if (enable)
        InstallFilter();
}

// Removes the filter but leaves hookEnabled alone. Controls already made stay, and
// KQCtlEnable(TRUE) brings the filter back.
BOOL KQCtlDisableHooks()
{
    Filter().reset();
    return TRUE;
}

// Moves the window to the middle of the primary screen or of a stored area. It returns FALSE
// without a widget or a screen. The first parameter is not used.
BOOL KQCtlCenterWindow(HWND, HWND window, DWORD flags)
{
    QWidget* widget = KQCtlWidgetFromWindow(window);
    QScreen* screen = QGuiApplication::instance() ? QGuiApplication::primaryScreen() : nullptr;
    if (!widget || !screen)
        return FALSE;
    const KQCTLCENTERINFO& centre = Settings().centre;
    // 0x100 asks for the stored flags in place of the caller's. It has to be tested before the
    // mask below, which removes that bit.
    if (flags & 0x100)
        flags = centre.flags;
    flags &= 0xFF;
    const QRect desktop = screen->geometry();
    // Right and bottom are computed from the size because QRect::right() and bottom() lie one
    // pixel short of the edge, while a RECT ends just past it.
    RECT area{desktop.left(), desktop.top(), desktop.left() + desktop.width(), desktop.top() + desktop.height()};
    // If both area bits are set, 0x20 wins.
    if (flags & 0x20)
        area = centre.area2;
    else if (flags & 0x10)
        area = centre.area1;
    if (area.right <= area.left || area.bottom <= area.top)
        area = RECT{desktop.left(), desktop.top(), desktop.left() + desktop.width(), desktop.top() + desktop.height()};
    // For an area from 0 to 1920 and a widget 400 wide, x is 960 - 200 = 760. A widget larger than
    // the area starts before its edge.
    const int x = area.left + (area.right - area.left) / 2 - widget->width() / 2;
    const int y = area.top + (area.bottom - area.top) / 2 - widget->height() / 2;
    widget->move(x, y);
    return TRUE;
}

// The property marks a window that must not be centred, so enabling removes it and disabling sets
// it. CKqWnd::OnShowWindow leaves early when it finds the mark.
BOOL KQCtlAutoCenterEnable(HWND window, BOOL enable)
{
    if (enable)
        return KQCtlRemoveProp(window, L"KQCtlAutoCenter") ? TRUE : FALSE;
    return KQCtlSetProp(window, L"KQCtlAutoCenter", reinterpret_cast<HANDLE>(1));
}

BOOL KQCtlSetCenterInfo(const KQCTLCENTERINFO* info)
{
    if (!info || info->cbSize < KQCTLCENTERINFO_HEADER)
        return FALSE;
    KQCTLCENTERINFO& store = Settings().centre;
    // cbSize tells how much the caller's structure holds. A shorter one updates just its leading
    // fields, and the rest keep what was stored before.
    const std::size_t size = std::min<std::size_t>(info->cbSize, sizeof store);
    std::memcpy(&store, info, size);
    // The copy brought in the caller's cbSize, which may exceed this structure, so the number of
    // bytes really taken replaces it.
    store.cbSize = static_cast<ULONG>(size);
    return TRUE;
}

BOOL KQCtlGetCenterInfo(KQCTLCENTERINFO* info)
{
    if (!info || info->cbSize < KQCTLCENTERINFO_HEADER)
        return FALSE;
    // The copy below overwrites cbSize too, so the caller's value is saved here and put back
    // afterwards. Callers must set it before the call.
    const ULONG wanted = info->cbSize;
    const std::size_t size = std::min<std::size_t>(wanted, sizeof(KQCTLCENTERINFO));
    std::memcpy(info, &Settings().centre, size);
    info->cbSize = wanted;
    return TRUE;
}

// The font given at initialisation comes first; the default one is built only when it is needed.
HFONT KQCtlGetFont()
{
    ModuleSettings& settings = Settings();
    return settings.controlFont ? settings.controlFont : DefaultFont();
}

BOOL KQCtlIsDefaultFont()
{
    return Settings().ownsDefaultFont;
}

// Copies the font and returns its address as the handle. Moving the unique_ptr into the map does
// not move the QFont, so the address stays right. Such a handle is no GDI font: read it with
// KQCtlGetFontOf and free it with KQCtlDeleteFont.
HFONT KQCtlCreateFont(const QFont& font)
{
    auto copy = std::make_unique<QFont>(font);
    auto* handle = reinterpret_cast<HFONT>(copy.get());
    Fonts()[handle] = std::move(copy);
    return handle;
}

// A handle that was not made here, or was deleted before, is simply not found and gives FALSE.
BOOL KQCtlDeleteFont(HFONT font)
{
    return Fonts().erase(font) ? TRUE : FALSE;
}

// Hands out a copy, so the caller's font does not depend on the handle living on. An unknown
// handle leaves `font` unchanged.
BOOL KQCtlGetFontOf(HFONT handle, QFont& font)
{
    auto it = Fonts().find(handle);
    if (it == Fonts().end())
        return FALSE;
    font = *it->second;
    return TRUE;
}

BOOL KQCtlModifyStyle(const GUID* classId, DWORD mask, DWORD bits)
{
    if (classId && *classId == CLSID_KqEditCtrl) {
        DWORD& style = Settings().editStyle;
        // Clears the bits of mask, then sets bits. From 0xC, a mask of 0x4 and bits of 0x1 give
        // 0x1 | 0x8 = 0x9. Bits outside the mask are set as well, and other class ids change
        // nothing yet still return TRUE.
        style = bits | (style & ~mask);
    }
    return TRUE;
}

DWORD KQCtlGetEditStyle()
{
    return Settings().editStyle;
}

// Returns the value just stored, not the previous one.
LONG_PTR KQCtlSetPreferedColorModel(LONG_PTR value)
{
    Settings().colorModel = value;
    return value;
}

BOOL KQCtlSetResourceFile(LPCWSTR path)
{
    std::wstring text = path ? path : L"";
    // The longest path accepted has 259 characters, which leaves room for the terminator in a
    // buffer of 260. A longer one is refused and the old path stays; null clears it.
    if (text.size() >= 260)
        return FALSE;
    Settings().resourceFile = std::move(text);
    return TRUE;
}

// CKqWnd::OnCreate asks this to decide whether a dialog belongs to a message box and should hold
// back its system painting.
BOOL KQCtlIsMessageBoxRunning()
{
    return KQIsMessageBoxRunning();
}
