// The library's widgets made by their window class names.
#include <ctrl/number_matrix.h>
#include <ctrl/scrubber.h>
#include <ctrl/smpte_ctrl.h>
#include <ctrl/widget_classes.h>

#include <tovaline_testing/offscreen_app.h>
#include <wickel/windows.h>

#include <gtest/gtest.h>

#include <memory>

namespace widget_classes_test {

// Creates windows through KqCtrlCreateWindow from class names and checks what comes back: the
// widget's type, its id, its child or popup style and its parent. Made does this for one name and
// hands back the widget cast to the expected type; the tests add the refused names and a class
// registered at run time. The fixture's parent widget owns the children made under it and is
// deleted before the base fixture is taken down.
class WidgetClasses : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        parent = std::make_unique<QWidget>();
    }
    void TearDown() override
    {
        parent.reset();
        OffscreenApplicationTest::TearDown();
    }
    template <class T> T* Made(LPCWSTR name, int id)
    {
        const HWND window = KqCtrlCreateWindow(name, nullptr, 0, id, parent.get());
        EXPECT_NE(window, nullptr) << QString::fromWCharArray(name).toStdString();
        // EXPECT_NE does not stop the helper, so a null window must leave here before the queries
        // below use it.
        if (!window)
            return nullptr;
        EXPECT_EQ(KQCtlGetDlgCtrlID(window), id);
        EXPECT_TRUE(KQCtlGetWindowStyle(window) & KQ_WS_CHILD);
        EXPECT_EQ(KQCtlGetParent(window), KQCtlWindowFromWidget(parent.get()));
        // A widget of another type gives null here, so a caller's check against null also proves
        // the type.
        return dynamic_cast<T*>(KQCtlWidgetFromWindow(window));
    }
    std::unique_ptr<QWidget> parent;
};

TEST_F(WidgetClasses, EachOwnClassMakesItsWidgetWhateverTheCase)
{
    EXPECT_NE(Made<CKqNumberMatrix>(L"KQNumberMatrix", 10), nullptr);
    EXPECT_NE(Made<CScrubberCtrl>(L"kqscrubberctrl", 11), nullptr);
    auto* smpte = Made<CKqSMPTECtrl>(L"KQSMPTECTRL", 12);
    ASSERT_NE(smpte, nullptr);
    // The window keeps the registered spelling and answers its face.
    const HWND window = KQCtlFindWindow(smpte);
    EXPECT_EQ(KQCtlGetClassName(window), L"KQSMPTECtrl");
    EXPECT_NE(KQCtlGetProp(window, L"KQCTLIFACE"), nullptr);
    EXPECT_TRUE(KqCtrlIsWidgetClass(L"kqnumbermatrix"));
}

TEST_F(WidgetClasses, ComplexCommandControlsComeFromTheirOwnTable)
{
    const HWND combo = KqCtrlCreateWindow(L"KQComboCtrl", nullptr, KQ_WS_VISIBLE, 1500, parent.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(KQCtlGetDlgCtrlID(combo), 1500);
    // The combo was created all the same, so FALSE here does not mean that KqCtrlCreateWindow
    // refuses the name.
    EXPECT_FALSE(KqCtrlIsWidgetClass(L"KQComboCtrl"));
}

TEST_F(WidgetClasses, UnknownNamesMakeNothing)
{
    EXPECT_EQ(KqCtrlCreateWindow(L"NoSuchClass", nullptr, 0, 1, parent.get()), nullptr);
    EXPECT_EQ(KqCtrlCreateWindow(nullptr, nullptr, 0, 1, parent.get()), nullptr);
    EXPECT_EQ(KqCtrlCreateWindow(L"", nullptr, 0, 1, parent.get()), nullptr);
    // A refused name must not leave a half-made child on the parent.
    EXPECT_TRUE(parent->children().isEmpty());
}

TEST_F(WidgetClasses, ARegistrationCanBeReplacedAndRemoved)
{
    KqCtrlRegisterWidgetClass(L"TestPlainCtrl", [](QWidget* p, int, const QString& text) -> QWidget* {
        auto* made = new QWidget(p);
        made->setObjectName(text);
        return made;
    });
    const HWND window = KqCtrlCreateWindow(L"testplainctrl", L"hello", 0, 3, parent.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(KQCtlWidgetFromWindow(window)->objectName(), QStringLiteral("hello"));
    // A null factory takes the name out again, and creating by it then gives null.
    KqCtrlRegisterWidgetClass(L"TestPlainCtrl", nullptr);
    EXPECT_FALSE(KqCtrlIsWidgetClass(L"TestPlainCtrl"));
    EXPECT_EQ(KqCtrlCreateWindow(L"TestPlainCtrl", nullptr, 0, 3, parent.get()), nullptr);
    // A popup without a parent.
    const HWND popup = KqCtrlCreateWindow(L"KQNumberMatrix", nullptr, 0, 4, nullptr);
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(KQCtlGetWindowStyle(popup) & KQ_WS_POPUP);
    // No parent owns this widget, so the test has to delete it itself.
    delete KQCtlWidgetFromWindow(popup);
}

} // namespace widget_classes_test
