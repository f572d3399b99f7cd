// The module: class tables, subclassing and the dialog filter, centring, the
// dialog window subclass and the empty control window, set-up and loading.
#include "wickel_test_support.h"

#include <wickel/dual_colour_chip.h>
#include <wickel/edit.h>
#include <wickel/kq_wnd.h>
#include <wickel/values.h>

#include <corbel/message_box.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QVBoxLayout>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program. The last test copies the
// environment from it for its child process.
extern char** environ;

using namespace wickel_test;

namespace {

// Adds nothing to the base class. Its own type lets a dynamic_cast prove that the maker registered
// in the filter test, and not the library's edit, built the control.
class CTestEdit : public CKqBase {};

// Two lookups are kept apart: one for the library's own class names, one for system classes, where
// the style has a say as well. A name from one table must not be found in the other, so "edit"
// gives nothing in the first.
TEST(ClassTables, NamesMapToControlClassesIgnoringCase)
{
    struct Own {
        const wchar_t* name;
        const wchar_t* control;
    } own[] = {
        {L"kqneweditctrl", L"CKqEdit"},
        {L"KQNEWNUMBERCTRL", L"CKqNumberCtrl"},
        {L"kqnewRGBctrl", L"CKQRGBCtrl"},
        {L"kqnewrgbctrl", L"CKQRGBCtrl"},
        {L"kqrbgctrl", L"CColorSlidersCtrl"},
        {L"kqcolorwheel", L"CColorWheelCtrl"},
        {L"KqHistogram", L"CHistoControl"},
        {L"KqEmptyWnd", L"CKqEmptyWnd"},
        {L"kqnewmultisliderctrl", L"CMultiSliderCtrl"},
    };
    for (const Own& o : own) {
        ASSERT_NE(KQCtlOwnClassControl(o.name), nullptr) << std::wstring(o.name).size();
        EXPECT_STREQ(KQCtlOwnClassControl(o.name), o.control);
    }
    EXPECT_EQ(KQCtlOwnClassControl(L"kqnewnothing"), nullptr);
    EXPECT_EQ(KQCtlOwnClassControl(L"edit"), nullptr);
    EXPECT_STREQ(KQCtlSystemClassControl(L"#32770", 0), L"CKqWnd");
    EXPECT_STREQ(KQCtlSystemClassControl(L"EDIT", 0), L"CKqEdit");
    EXPECT_STREQ(KQCtlSystemClassControl(L"syslink", 0), L"CKqStatic");
    // For buttons, the low four bits of the style pick the control. The entry 0x50010003 carries
    // other style bits as well, yet its low bits are 3, so it is a check box like plain 3. Types 8
    // and 15 have no control.
    struct Button {
        DWORD style;
        const wchar_t* control;
    } buttons[] = {{0, L"CKqPushButton"},  {1, L"CKqPushButton"},  {2, L"CKqCheckBox"},          {3, L"CKqCheckBox"},
                   {4, L"CKqRadioButton"}, {5, L"CKqCheckBox"},    {6, L"CKqCheckBox"},          {7, L"CKqGroupBox"},
                   {8, nullptr},           {9, L"CKqRadioButton"}, {0x50010003, L"CKqCheckBox"}, {15, nullptr}};
    for (const Button& b : buttons) {
        if (b.control)
            EXPECT_STREQ(KQCtlSystemClassControl(L"button", b.style), b.control) << b.style;
        else
            EXPECT_EQ(KQCtlSystemClassControl(L"button", b.style), nullptr) << b.style;
    }
    // A class whose control is not built gives nothing.
    {
        // The block keeps this object's life short, so that the class is without its maker for
        // this one check.
        const ClassWithoutMaker unbuilt(L"CKQDualColorChipCtrl", []() -> CKqBase* { return new CKQDualColorChipCtrl; });
        EXPECT_EQ(KQCtlCreateByClassName(L"kqnewdualcolorchipctrl", TRUE), nullptr);
    }
    CKqBase* empty = KQCtlCreateByClassName(L"KQEMPTYWND", TRUE);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(dynamic_cast<CKqEmptyWnd*>(empty), nullptr);
    // A control made by class name belongs to the caller until a window takes it. No window did
    // here, so the test gives up the reference itself.
    empty->Release();
}

// Adds nothing to ControlTest; it gives the tests below their own suite name.
class Module : public ControlTest {};

TEST_F(Module, SubclassingTakesWindowsOverByClassForceAndOption)
{
    // Any window, forced: the plain dialog window object.
    QWidget plain;
    HWND window = KQCtlWindowFromWidget(&plain);
    // Without force, a window of no known class is left alone; a null window is refused even with
    // force. The same window is accepted below once force is given.
    EXPECT_FALSE(KQCtlSubclassThis(window, nullptr, FALSE, nullptr));
    EXPECT_FALSE(KQCtlSubclassThis(nullptr, nullptr, TRUE, nullptr));
    ASSERT_TRUE(KQCtlSubclassThis(window, nullptr, TRUE, nullptr));
    EXPECT_NE(dynamic_cast<CKqWnd*>(CKqBase::FromHandle(window)), nullptr);
    EXPECT_EQ(KQCtlGetProp(window, L"IsSubclassed"), reinterpret_cast<HANDLE>(1));
    EXPECT_NE(KQCtlGetProp(window, L"KQCTLIFACE"), nullptr);
    EXPECT_FALSE(KQCtlSubclassThis(window, nullptr, TRUE, nullptr)); // already a control

    // A window of one of the library's classes only when forced.
    QWidget slider;
    HWND sliderWindow = KQCtlWindowFromWidget(&slider);
    KQCtlSetClassName(sliderWindow, L"kqnewsliderctrl");
    EXPECT_FALSE(KQCtlSubclassThis(sliderWindow, nullptr, FALSE, nullptr));
    EXPECT_TRUE(KQCtlSubclassThis(sliderWindow, nullptr, TRUE, nullptr));

    // "nosubclass" keeps a window whose class has no control as it is.
    QWidget button;
    HWND buttonWindow = KQCtlWindowFromWidget(&button);
    KQCtlSetClassName(buttonWindow, L"button");
    // The option wins over the force argument, which is TRUE here. The text before the first
    // semicolon is the window's text, and the options follow it.
    EXPECT_FALSE(KQCtlSubclassThis(buttonWindow, nullptr, TRUE, L"OK;nosubclass"));
    EXPECT_EQ(CKqBase::FromHandle(buttonWindow), nullptr);

    // "class=" names the library's class that takes the window.
    QLineEdit edit;
    HWND editWindow = KQCtlWindowFromWidget(&edit);
    EXPECT_EQ(KQCtlGetClassName(editWindow), L"edit");
    // By its class this line edit would get CKqEdit; the option replaces that choice. The same
    // text also sets the tip, and after the takeover only the part before the first semicolon,
    // "5", is left in the edit.
    ASSERT_TRUE(KQCtlSubclassThis(editWindow, nullptr, TRUE, L"5;class=KqEmptyWnd;tip=Five"));
    CKqBase* chosen = CKqBase::FromHandle(editWindow);
    EXPECT_NE(dynamic_cast<CKqEmptyWnd*>(chosen), nullptr);
    EXPECT_EQ(chosen->GetTip(), L"Five");
    EXPECT_EQ(edit.text(), QStringLiteral("5"));

    // The end of the window ends the control and forgets the handle.
    auto* ending = new QWidget;
    // This widget is on the heap because its deletion in the middle of the test is what is being
    // checked.
    HWND endingWindow = KQCtlWindowFromWidget(ending);
    ASSERT_TRUE(KQCtlSubclassThis(endingWindow, nullptr, TRUE, nullptr));
    // Controls made earlier in the test are still alive, so the count is compared with this one
    // and not with zero.
    const std::size_t live = CKqBase::LiveControls().size();
    delete ending;
    EXPECT_EQ(CKqBase::LiveControls().size(), live - 1);
    // The handle outlives its window as a mere value. Asking about it must answer no and find no
    // properties.
    EXPECT_FALSE(KQCtlIsWindow(endingWindow));
    EXPECT_EQ(KQCtlGetProp(endingWindow, L"IsSubclassed"), nullptr);
}

TEST_F(Module, LiveControlsAreFoundByNicknameAndLetGoOfTheirWindows)
{
    // Only a "class" option naming a class that makes a control makes one.
    struct Case {
        LPCWSTR text;
        bool makes;
    };
    const ClassWithoutMaker unbuilt(L"CKQDualColorChipCtrl", []() -> CKqBase* { return new CKQDualColorChipCtrl; });
    // The option's name and value are read without regard to case and to spaces around them, as
    // the second case shows. No option, an unknown class, a class without a maker and a null text
    // must all give null.
    for (const Case& c :
         {Case{L"5;class=KqEmptyWnd", true}, Case{L"5;CLASS = kqemptywnd ", true}, Case{L"5;tip=Five", false},
          Case{L"5;class=kqnewdualcolorchipctrl", false}, Case{L"5;class=nosuchclass", false}, Case{nullptr, false}}) {
        CKqBase* made = KQCtlCreateFromWindowText(c.text);
        EXPECT_EQ(made != nullptr, c.makes) << (c.text ? CString(c.text) : CString(L"(null)")).size();
        if (made) {
            EXPECT_NE(dynamic_cast<CKqEmptyWnd*>(made), nullptr);
            // The object was made without a window, so the caller holds the reference and has to
            // release it.
            made->Release();
        }
    }

    // Nicknames match exactly; the first live control wins; a control leaves
    // the list once it ends, and adding it twice lists it once.
    QWidget first;
    QWidget second;
    HWND firstWindow = KQCtlWindowFromWidget(&first);
    HWND secondWindow = KQCtlWindowFromWidget(&second);
    // Nothing stands before the semicolon, so the window text is empty and only the option counts.
    // Both windows get the same nickname; the order of these two calls decides which one the
    // search finds.
    ASSERT_TRUE(KQCtlSubclassThis(firstWindow, nullptr, TRUE, L";nickname=Gain"));
    ASSERT_TRUE(KQCtlSubclassThis(secondWindow, nullptr, TRUE, L";nickname=Gain"));
    CKqBase* a = CKqBase::FromHandle(firstWindow);
    CKqBase* b = CKqBase::FromHandle(secondWindow);
    EXPECT_EQ(KQCtlFindByNickname(L"Gain"), a);
    EXPECT_EQ(KQCtlFindByNickname(L"gain"), nullptr);
    EXPECT_EQ(KQCtlFindByNickname(nullptr), nullptr);
    const std::size_t live = CKqBase::LiveControls().size();
    KQCtlAddLiveControl(a);
    EXPECT_EQ(CKqBase::LiveControls().size(), live);

    // Messages to the window reach its control through the module's procedure.
    KQCtlWindowProc procedure = KQCtlSetWindowProc(firstWindow, nullptr);
    // target() gives a pointer only if the stored function has exactly this type, and null
    // otherwise. Comparing what it points to shows that the module's own function is installed.
    auto* const* target = procedure.target<LRESULT (*)(HWND, UINT, WPARAM, LPARAM)>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(*target, &KQCtlModuleWndProc);
    KQCtlSetWindowProc(firstWindow, procedure);

    // DeleteSelf gives the window back and ends an object only the caller holds.
    a->AddRef();
    EXPECT_TRUE(a->DeleteSelf());
    EXPECT_EQ(CKqBase::FromHandle(firstWindow), nullptr);
    EXPECT_EQ(CKqBase::LiveControls().size(), live - 1);
    EXPECT_EQ(KQCtlFindByNickname(L"Gain"), b);
    // The window had no procedure before it was taken over, so giving it back must leave none.
    EXPECT_FALSE(KQCtlSetWindowProc(firstWindow, nullptr)); // its earlier procedure: none
}

TEST_F(Module, TheDialogFilterTurnsNewLineEditsIntoControlsWhileEnabled)
{
    // The registration replaces the maker for the whole process. It is set back at the end of the
    // test, or later line edits would become CTestEdit objects.
    KQCtlRegisterControlClass(L"CKqEdit", []() -> CKqBase* { return new CTestEdit; });
    KQCtlEnable(TRUE);
    {
        // The dialog lives in a block of its own, so its edit and the test control are gone before
        // the hooks are removed and the maker is changed back.
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* edit = new QLineEdit(QStringLiteral("12;tip=Twelve"), &dialog);
        layout->addWidget(edit);
        // Showing the dialog is what brings the edit to the filter. By the next line the options
        // have been read and cut from the text, leaving "12".
        dialog.show();
        CKqBase* control = CKqBase::FromHandle(KQCtlFindWindow(edit));
        ASSERT_NE(dynamic_cast<CTestEdit*>(control), nullptr);
        EXPECT_EQ(control->GetTip(), L"Twelve");
        EXPECT_EQ(edit->text(), QStringLiteral("12"));
        // A label is no button or line edit.
        auto* label = new QLabel(QStringLiteral("x"), &dialog);
        layout->addWidget(label);
        label->show();
        EXPECT_EQ(CKqBase::FromHandle(KQCtlFindWindow(label)), nullptr);

        // Switching off affects line edits shown from now on, so a new one is added to the same
        // visible dialog.
        KQCtlEnable(FALSE);
        auto* later = new QLineEdit(&dialog);
        layout->addWidget(later);
        later->show();
        EXPECT_EQ(CKqBase::FromHandle(KQCtlFindWindow(later)), nullptr);
    }
    EXPECT_TRUE(KQCtlDisableHooks());
    // The library's own edit comes back for the tests that follow.
    KQCtlRegisterControlClass(L"CKqEdit", []() -> CKqBase* { return new CKqEdit; });
    KQCtlEnable(TRUE);
    KQCtlDisableHooks();
}

// Halves the area and the widget separately, each rounded down. A box of 40 by 20 in the area
// (100, 100) to (300, 200) lands at (180, 140). For odd sizes the order matters: 4 and 3 give 2 -
// 1 = 1, where (4 - 3) / 2 would give 0.
QPoint CentreOf(const RECT& area, const QWidget& widget)
{
    return QPoint(area.left + (area.right - area.left) / 2 - widget.width() / 2,
                  area.top + (area.bottom - area.top) / 2 - widget.height() / 2);
}

TEST_F(Module, CentringPicksTheAreaByFlagsAndFallsBackToTheDesktop)
{
    QWidget box;
    box.resize(40, 20);
    HWND window = KQCtlWindowFromWidget(&box);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The right and bottom of a RECT lie just outside it, while QRect::right() is the last column
    // inside. The edges are therefore built from the width and height.
    const RECT desktop{screen.left(), screen.top(), screen.left() + screen.width(), screen.top() + screen.height()};

    KQCTLCENTERINFO info{};
    info.cbSize = sizeof info;
    info.flags = 0x20;
    info.area2 = RECT{100, 100, 300, 200};
    ASSERT_TRUE(KQCtlSetCenterInfo(&info));
    struct Case {
        DWORD flags;
        RECT area;
    } cases[] = {{0, desktop}, {0x10, desktop} /* area 1 is empty */, {0x20, info.area2}, {0x100, info.area2}};
    for (const Case& c : cases) {
        // Several cases expect the same place, so the box is moved away each time; otherwise a
        // call that did nothing would pass.
        box.move(0, 0);
        EXPECT_TRUE(KQCtlCenterWindow(nullptr, window, c.flags));
        EXPECT_EQ(box.pos(), CentreOf(c.area, box)) << c.flags;
    }

    // The record: refused below its header; never more than the store is copied.
    KQCTLCENTERINFO tiny{};
    // Callers state in cbSize how much of the record they have. Four bytes are less than the
    // header, so the call must refuse it.
    tiny.cbSize = 4;
    EXPECT_FALSE(KQCtlSetCenterInfo(&tiny));
    EXPECT_FALSE(KQCtlSetCenterInfo(nullptr));
    // A caller may come with a longer record. The tail gives it a real size beyond the store's,
    // and the call must accept it but copy no more than the store holds.
    struct Bigger {
        KQCTLCENTERINFO info;
        char tail[64];
    } bigger{};
    bigger.info.cbSize = sizeof bigger;
    bigger.info.flags = 0x10;
    bigger.info.area1 = RECT{0, 0, 10, 10};
    EXPECT_TRUE(KQCtlSetCenterInfo(&bigger.info));
    KQCTLCENTERINFO header{};
    // Only the header is asked for. The flags arrive, while area1.right keeps its 0 although the
    // store now holds 10.
    header.cbSize = KQCTLCENTERINFO_HEADER;
    ASSERT_TRUE(KQCtlGetCenterInfo(&header));
    EXPECT_EQ(header.flags, 0x10u);
    EXPECT_EQ(header.area1.right, 0); // beyond the asked size: untouched
    KQCTLCENTERINFO whole{};
    whole.cbSize = sizeof whole;
    ASSERT_TRUE(KQCtlGetCenterInfo(&whole));
    EXPECT_EQ(whole.area1.right, 10);
    // The size returned is the one that was asked for, not the larger one of the record stored
    // before.
    EXPECT_EQ(whole.cbSize, sizeof whole);
    KQCTLCENTERINFO none{};
    none.cbSize = sizeof none;
    // The record is shared by the whole process, so an empty one is stored for the tests that
    // follow.
    KQCtlSetCenterInfo(&none);
}

TEST_F(Module, DialogWindowsCentreWhenShownByTheCentreFlags)
{
    KQCTLCENTERINFO info{};
    info.cbSize = sizeof info;
    // The bit 0x10 chooses area 1, as in the test above, and together with 0x1 a popup is centred
    // when it is shown. A box of 40 by 20 is then expected at (180, 140).
    info.flags = 0x11;
    info.area1 = RECT{100, 100, 300, 200};
    KQCtlSetCenterInfo(&info);

    QWidget popup;
    popup.resize(40, 20);
    HWND popupWindow = KQCtlWindowFromWidget(&popup);
    ASSERT_TRUE(KQCtlSubclassThis(popupWindow, nullptr, TRUE, nullptr));
    popup.move(0, 0);
    popup.show();
    EXPECT_EQ(popup.pos(), CentreOf(info.area1, popup));

    // A child window is not centred.
    auto* child = new QWidget(&popup);
    child->resize(10, 10);
    HWND childWindow = KQCtlWindowFromWidget(child);
    ASSERT_TRUE(KQCtlSubclassThis(childWindow, nullptr, TRUE, nullptr));
    child->move(1, 1);
    // Centring happens on show, so the child is hidden and shown again to give it the chance to
    // move.
    child->hide();
    child->show();
    EXPECT_EQ(child->pos(), QPoint(1, 1));

    // "KQCtlAutoCenter" keeps a window where it is.
    popup.hide();
    popup.move(5, 5);
    // Switching centring off sets a property on the window, and switching it on removes the
    // property. It has to be removed again before the icon part below, or the popup would stay in
    // place for the wrong reason.
    EXPECT_TRUE(KQCtlAutoCenterEnable(popupWindow, FALSE));
    EXPECT_NE(KQCtlGetProp(popupWindow, L"KQCtlAutoCenter"), nullptr);
    popup.show();
    EXPECT_EQ(popup.pos(), QPoint(5, 5));
    EXPECT_TRUE(KQCtlAutoCenterEnable(popupWindow, TRUE));
    EXPECT_EQ(KQCtlGetProp(popupWindow, L"KQCtlAutoCenter"), nullptr);

    // 0x2: only a window with an icon static of id 10.
    info.flags = 0x12;
    KQCtlSetCenterInfo(&info);
    popup.hide();
    popup.move(5, 5);
    popup.show();
    EXPECT_EQ(popup.pos(), QPoint(5, 5));
    auto* icon = new QLabel(&popup);
    HWND iconWindow = KQCtlWindowFromWidget(icon);
    KQCtlSetDlgCtrlID(iconWindow, 10);
    KQCtlSetWindowStyle(iconWindow, KQ_WS_CHILD | 3);
    // The icon is looked for when the popup is shown, so adding it to a visible window changes
    // nothing until the next show.
    popup.hide();
    popup.show();
    EXPECT_EQ(popup.pos(), CentreOf(info.area1, popup));
    KQCTLCENTERINFO none{};
    none.cbSize = sizeof none;
    KQCtlSetCenterInfo(&none);
}

TEST_F(Module, ADialogOfTheAtomClassMadeInsideAMessageBoxPaintsNothingOfItsOwn)
{
    // The class is given as a number in the place of a string pointer, as Windows does with atoms.
    // It points to no text and must not be read as one.
    const auto atom = reinterpret_cast<LPCWSTR>(static_cast<std::uintptr_t>(0x8002));
    auto subclassed = [atom](QWidget& widget) {
        HWND window = KQCtlWindowFromWidget(&widget);
        const KQCTLCREATESTRUCT create{L"", atom, KQ_WS_POPUP, 0, nullptr, 0};
        EXPECT_TRUE(KQCtlSubclassThis(window, &create, TRUE, nullptr));
        return dynamic_cast<CKqWnd*>(CKqBase::FromHandle(window));
    };
    QWidget outside;
    CKqWnd* normal = subclassed(outside);
    ASSERT_NE(normal, nullptr);
    EXPECT_FALSE(normal->IsPaintSuppressed());
    EXPECT_FALSE(KQCtlIsMessageBoxRunning());

    bool inside = false;
    bool suppressed = false;
    whenShown<QMessageBox>([&](QMessageBox& box) {
        inside = KQCtlIsMessageBoxRunning() != FALSE;
        // This window lives only as long as the callback, and its control ends with it. The result
        // is therefore carried out in a bool instead of a pointer.
        QWidget during;
        if (CKqWnd* made = subclassed(during))
            suppressed = made->IsPaintSuppressed();
        box.button(QMessageBox::Ok)->click();
    });
    // The call returns only after the box is closed, so the callback must be set up before it. The
    // click on OK inside the callback is what ends it.
    KQMessageBox(L"Box", MB_OK);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(suppressed);
    EXPECT_FALSE(KQCtlIsMessageBoxRunning());
}

TEST_F(Module, SetUpAndTheSmallSwitches)
{
    EXPECT_EQ(KQCtlGetBackgroundColor(), RGB(171, 168, 166));
    EXPECT_EQ(KQCtlGetTextColor(), RGB(16, 16, 16));
    EXPECT_EQ(KQCtlGetDisabledTextColor(), RGB(196, 196, 196));
    EXPECT_TRUE(KQCtlInitModule(FALSE, nullptr, nullptr)); // nothing to do
    KQCTLINITINFO info{};
    // The flags name the fields of the record that count; the others are left out of account.
    info.flags = KQCTLINIT_OPTIONS | KQCTLINIT_TEXTCOLOR;
    info.options = KQCTLOPT_REFUSEWHILELIVE | KQCTLOPT_NOHOOK;
    info.textColor = RGB(16, 16, 16);
    ASSERT_TRUE(KQCtlInitModule(TRUE, &info, nullptr));
    EXPECT_FALSE(KQCtlInitModule(TRUE, &info, nullptr)); // the first settings stay
    HWND control = Make(L"");
    // With KQCTLOPT_REFUSEWHILELIVE, shutting down fails as long as any control lives. Both the
    // control and the dialog's own object have to go before it succeeds; a second shutdown still
    // answers TRUE.
    EXPECT_FALSE(KQCtlUninitModule()); // a control lives
    delete KQCtlWidgetFromWindow(control);
    m_dialog.reset(); // and the dialog window object its creation made
    EXPECT_TRUE(KQCtlUninitModule());
    EXPECT_TRUE(KQCtlUninitModule());

    // Without that option: a control only its window holds lets the window
    // go (the window keeps its earlier procedure); a held one stays.
    info.options = KQCTLOPT_NOHOOK;
    ASSERT_TRUE(KQCtlInitModule(TRUE, &info, nullptr));
    // The window procedures count into this while the windows go, so it must outlive them.
    int answered = 0;
    QWidget host;
    HWND hostWindow = KQCtlWindowFromWidget(&host);
    // The host and the first child get a procedure of their own before any takeover, so that the
    // test can tell later whether it was put back.
    KQCtlSetWindowProc(hostWindow, [&answered](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++answered; });
    auto* alone = new QWidget(&host);
    auto* held = new QWidget(&host);
    HWND aloneWindow = KQCtlWindowFromWidget(alone);
    HWND heldWindow = KQCtlWindowFromWidget(held);
    KQCtlSetWindowProc(aloneWindow, [&answered](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return ++answered; });
    ASSERT_TRUE(KQCtlSubclassThis(aloneWindow, nullptr, TRUE, nullptr));
    ASSERT_TRUE(KQCtlSubclassThis(heldWindow, nullptr, TRUE, nullptr));
    auto* face = static_cast<IUnknown*>(KQCtlQueryControl(heldWindow, IID_IKQControl));
    // This reference makes the difference between the two children: one control is held by its
    // window alone, the other by the test as well, and so the latter stays on its window through
    // the shutdown.
    face->AddRef();
    EXPECT_TRUE(KQCtlUninitModule());
    EXPECT_EQ(CKqBase::FromHandle(aloneWindow), nullptr);
    EXPECT_EQ(KQCtlGetProp(aloneWindow, L"KQCTLIFACE"), nullptr);
    // Messages sent in the meantime may have raised the counter. From zero, an answer of 1 shows
    // that the window's earlier procedure is back and was called once.
    answered = 0;
    EXPECT_EQ(KQCtlSendMessage(aloneWindow, WM_USER, 0, 0), 1);
    EXPECT_NE(CKqBase::FromHandle(heldWindow), nullptr);
    face->Release();

    QFont font;
    HFONT handle = KQCtlGetFont();
    EXPECT_TRUE(KQCtlGetFontOf(handle, font));
    // The address of a QFont is not a handle the library gave out, so it is refused even though a
    // real font lies there.
    EXPECT_FALSE(KQCtlGetFontOf(reinterpret_cast<HFONT>(&font), font));

    const DWORD style = KQCtlGetEditStyle();
    // The second argument is the bits to clear, the third the bits to set: a style of 0xE would
    // become 0x3.
    EXPECT_TRUE(KQCtlModifyStyle(&CLSID_KqEditCtrl, 0xC, 0x1));
    EXPECT_EQ(KQCtlGetEditStyle(), (style & ~0xCu) | 0x1);
    // The null GUID is accepted, but the edit style must stay as it is, even with a mask that
    // would clear all of it.
    EXPECT_TRUE(KQCtlModifyStyle(&GUID_NULL, 0xFFFFFFFF, 0));
    EXPECT_EQ(KQCtlGetEditStyle(), (style & ~0xCu) | 0x1);
    // Clears every bit and sets the saved ones, which brings back the starting style for later
    // tests.
    KQCtlModifyStyle(&CLSID_KqEditCtrl, 0xFFFFFFFF, style);
    EXPECT_EQ(KQCtlSetPreferedColorModel(3), 3);
    EXPECT_TRUE(KQCtlSetResourceFile(L"/opt/skins"));
    EXPECT_TRUE(KQCtlSetResourceFile(nullptr));
    EXPECT_FALSE(KQCtlSetResourceFile(std::wstring(300, L'a').c_str()));
}

TEST_F(Module, TheEmptyControlWindowIsAPlainControl)
{
    HWND window = Make(L";tip=Placeholder", 30);
    CKqBase* control = Control(window);
    ASSERT_NE(dynamic_cast<CKqEmptyWnd*>(control), nullptr);
    // Equal sizes show that the class adds no data of its own to the base.
    EXPECT_EQ(sizeof(CKqEmptyWnd), sizeof(CKqBase));
    EXPECT_EQ(KQCtlGetClassName(window), L"KqEmptyWnd");
    control->SetHot(TRUE);
    ASSERT_NE(CKqBase::ToolTipWidget(), nullptr);
    EXPECT_EQ(static_cast<QLabel*>(CKqBase::ToolTipWidget())->text(), QStringLiteral("Placeholder"));
    control->SetHot(FALSE);

    m_messages.clear();
    // The value type is set before the value, so that 4.5 is kept as a double and its fraction
    // survives the round trip.
    control->SetValueType(VT_R8);
    EXPECT_EQ(KQCtlSetValue(window, 4.5), S_OK);
    double value = 0;
    EXPECT_EQ(KQCtlGetValue(window, &value), S_OK);
    EXPECT_EQ(value, 4.5);
    EXPECT_TRUE(NotifyCodes().empty()); // it sends nothing on its own
}

// Run in a child process: the library is loaded, nothing else has happened.
TEST(LoadChild, LoadingTheLibraryDoesNothingVisible)
{
    // In an ordinary run the application and other tests may already have changed what is checked
    // here, so the test skips itself unless its parent set this variable.
    if (!std::getenv("WICKEL_LOAD_CHILD"))
        GTEST_SKIP() << "runs as the child of LibraryLoad";
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
    // A null locale only asks for the current one. A program starts in "C", and loading the
    // library must not change that.
    EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    EXPECT_TRUE(CKqBase::LiveControls().empty());
    EXPECT_EQ(CKqBase::HotControl(), nullptr);
    EXPECT_EQ(CKqBase::ToolTipWidget(), nullptr);
    EXPECT_EQ(KQCtlGetSupplierCount(), 0);
}

TEST(LibraryLoad, AProcessWithoutDisplayOrApplicationLoadsItQuietly)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard error goes into the pipe, where every line counts as noise from
    // loading. Standard output goes to /dev/null, because the test framework writes its normal
    // report there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0x1 /* O_WRONLY */, 0);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> environment = {"WICKEL_LOAD_CHILD=1", "LC_ALL=C"};
    // Copies the environment without the display settings, so the child cannot reach a screen, and
    // without the GTEST_ variables, which could change its run. The old LC_ALL is left out because
    // the list already has its own. strncmp gives 0 on a match, so an entry passes only if it
    // matches none of them.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) &&
            std::strncmp(*e, "QT_QPA_PLATFORM=", 16) && std::strncmp(*e, "GTEST_", 6) && std::strncmp(*e, "LC_ALL=", 7))
            environment.push_back(*e);
    std::vector<char*> envp;
    // The pointers are taken in a second loop, after the last string was added. Growing the vector
    // moves its strings and would leave earlier pointers dangling.
    for (auto& e : environment)
        envp.push_back(e.data());
    // The spawn call finds the end of the list by this null pointer.
    envp.push_back(nullptr);
    // Starts this same test program again, limited to the LoadChild tests. The arguments are kept
    // in strings because argv needs writable characters.
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=LoadChild.*";
    char* argv[] = {self.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its writing end: while one is open, read would wait for more and never
    // report the end.
    close(out[1]);
    std::string printed;
    char buffer[256];
    // The pipe is emptied before waiting for the child. The other way round, a child with much to
    // print could block on a full pipe while the parent waits for it to end.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, so that is asked first; a child
    // ended by a signal fails here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(printed, "");
}

} // namespace
