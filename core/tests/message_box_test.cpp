/*
 * Drives KQMessageBox on an offscreen application, without an application and in server mode, and
 * also checks the title rows of CKQMenu and the sink behind posted boxes. An interactive call
 * blocks until a button is pressed, so each test registers its inspecting callback first and lets
 * that callback click. In server mode the call returns the default button's id at once and leaves
 * a line in the server log. The running mode outlives a single test, so those that switch to
 * server mode set it back to interactive at their end.
 */
#include "corbel_test_support.h"

#include <corbel/message_box.h>
#include <corbel/running_mode.h>
#include <corbel/title_menu.h>

#include <platform/module.h>
#include <tovaline_testing/offscreen_app.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWidgetAction>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace corbel_test;

namespace {

class InteractiveBoxes : public tovaline_test::OffscreenApplicationTest {
protected:
    // Once a box is up, lets `inspect` look at it and press a button.
    static void whenBoxShows(std::function<void(QMessageBox&)> inspect) { whenShown<QMessageBox>(inspect); }
};

TEST_F(InteractiveBoxes, ShowsTheBoxAndAnswersTheButtonPressed)
{
    bool seen = false;
    // Registered before the call below, which does not return until the callback has clicked. The
    // captured locals outlive the box for the same reason.
    whenBoxShows([&](QMessageBox& box) {
        seen = true;
        EXPECT_EQ(box.text(), QStringLiteral("Replace the clip?"));
        // This call passes no caption, so the title is one the box supplies itself.
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Tovaline Test"));
        EXPECT_EQ(box.icon(), QMessageBox::Question);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Yes | QMessageBox::No);
        // MB_DEFBUTTON2 counts in button order, Yes then No, so No is the default and clicking it
        // answers IDNO.
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
        box.defaultButton()->click();
    });
    EXPECT_EQ(KQMessageBox(L"Replace the clip?", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2),
              static_cast<UINT>(IDNO));
    // A call that answered its default without showing anything would return IDNO as well; only
    // the flag tells the two apart.
    EXPECT_TRUE(seen);

    whenBoxShows([](QMessageBox& box) {
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Caption"));
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore);
        // Ignore is third of Abort, Retry and Ignore. Retry is pressed instead, so IDRETRY can
        // only come from the click and not from the default.
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Ignore));
        box.button(QMessageBox::Retry)->click();
    });
    EXPECT_EQ(KQMessageBox(L"Read failed", L"Caption", MB_ABORTRETRYIGNORE | MB_ICONERROR | MB_DEFBUTTON3),
              static_cast<UINT>(IDRETRY));
}

TEST_F(InteractiveBoxes, AWorkerThreadsBoxIsShownOnTheGuiThread)
{
    // Both atomics are written by the worker while this thread polls. shownOn needs no atomic, as
    // it is read only after the join.
    std::atomic<UINT> answer{0};
    std::atomic<bool> done{false};
    std::thread::id shownOn;
    whenBoxShows([&](QMessageBox& box) {
        shownOn = std::this_thread::get_id();
        box.button(QMessageBox::Ok)->click();
    });
    std::thread worker([&] {
        answer = KQMessageBox(L"From a worker", MB_OKCANCEL | MB_DEFBUTTON2);
        done = true;
    });
    // This thread has to keep dispatching events while the worker waits for its answer. Joining at
    // once would block the very thread that must show the box, and neither would go on. The timer
    // looks at the flag every 5 ms and ends the loop.
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    check.start(5);
    loop.exec();
    worker.join();
    // Cancel was the default here, so IDOK shows that the click travelled back to the worker.
    EXPECT_EQ(answer.load(), static_cast<UINT>(IDOK));
    EXPECT_EQ(shownOn, std::this_thread::get_id());
}

TEST_F(InteractiveBoxes, PendingKeystrokesAreDropped)
{
    QLineEdit edit;
    edit.show();
    // Control: a posted keystroke reaches the field when nothing intervenes.
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
    QCoreApplication::processEvents();
    ASSERT_EQ(edit.text(), QStringLiteral("a"));

    // Stays queued, since nothing dispatches events before the box opens. The event queue owns the
    // posted event and deletes it.
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QStringLiteral("b")));
    whenBoxShows([](QMessageBox& box) { box.defaultButton()->click(); });
    EXPECT_EQ(KQMessageBox(L"Typed ahead?", MB_OK), static_cast<UINT>(IDOK));
    // Gives a surviving keystroke its chance to arrive; without this the field could read "a"
    // merely because nothing had been delivered.
    QCoreApplication::processEvents();
    EXPECT_EQ(edit.text(), QStringLiteral("a"));
}

TEST_F(InteractiveBoxes, ServerModeShowsNothing)
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    // Clears earlier lines, so that the count of one below belongs to this call alone.
    RemoveServerLogs();
    // The third of Yes, No and Cancel is the default, hence IDCANCEL with nobody pressing
    // anything.
    EXPECT_EQ(KQMessageBox(L"No one is there", MB_YESNOCANCEL | MB_DEFBUTTON3), static_cast<UINT>(IDCANCEL));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(ReadLogLines(ServerLogPath()).size(), 1u);
    RemoveServerLogs();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

TEST_F(InteractiveBoxes, TitleRowsOfAMenu)
{
    CKQMenu menu;
    menu.GetMenu()->addAction(QStringLiteral("Open"));
    menu.GetMenu()->addAction(QStringLiteral("Close"));
    // Positions count the title rows already inserted. Open, Close becomes Clips, Open, Close,
    // then Clips, Open, More, Close; 99 lies past the end, so End is appended as the fifth row.
    EXPECT_TRUE(menu.InsertTitle(0, L"Clips"));
    EXPECT_TRUE(menu.InsertTitle(2, L"More"));
    EXPECT_TRUE(menu.InsertTitle(99, L"End"));
    // A null title is refused and adds no row, which the count of five confirms.
    EXPECT_FALSE(menu.InsertTitle(0, nullptr));
    const auto actions = menu.GetMenu()->actions();
    ASSERT_EQ(actions.size(), 5);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Clips"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Open"));
    EXPECT_EQ(actions[2]->text(), QStringLiteral("More"));
    EXPECT_EQ(actions[4]->text(), QStringLiteral("End"));
    EXPECT_FALSE(actions[0]->isEnabled());
    auto* title = qobject_cast<QWidgetAction*>(actions[0]);
    ASSERT_NE(title, nullptr);
    const QSize size = title->defaultWidget()->sizeHint();
    EXPECT_EQ(size.height(), CKQMenu::kTitleHeight);
    const int check = menu.GetMenu()->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, menu.GetMenu());
    // Measured with the title widget's own bold font, because the menu's font could give another
    // width.
    const int text = QFontMetrics(title->defaultWidget()->font()).horizontalAdvance(QStringLiteral("Clips"));
    EXPECT_EQ(size.width(), check + text + CKQMenu::kTitlePadding);
    EXPECT_TRUE(title->defaultWidget()->font().bold());
}

TEST(BoxesWithoutAnApplication, CannotBeShown)
{
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    // Zero is no button's id, so a caller can tell a box that could not be shown from an answer.
    EXPECT_EQ(KQMessageBox(L"Nobody to show it", MB_OK), 0u);
}

TEST(BoxTexts, LoadedFromTheModulesStringTable)
{
    KQSetRunningMode(KQRUNMODE_SERVER);
    RemoveServerLogs();
    // Finds the module through the address of one of its functions, so no file name is needed. The
    // handle is given back once both texts have been loaded.
    HMODULE corbel = platform::ModuleFromAddress(reinterpret_cast<const void*>(&KQGetErrorMessageBoxIcon));
    ASSERT_NE(corbel, nullptr);
    EXPECT_EQ(KQMessageBox(corbel, 586, MB_OK), static_cast<UINT>(IDOK));
    // Without a default flag the first button, Retry, is the default. IDRETRY is 4, the returned
    // value expected in the second log line.
    EXPECT_EQ(KQMessageBox(corbel, 574, 544, MB_RETRYCANCEL), static_cast<UINT>(IDRETRY));
    FreeLibrary(corbel);
    const auto lines = ReadLogLines(ServerLogPath());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(L"Message Box: The file cannot be created."), std::wstring::npos);
    EXPECT_NE(lines[1].find(L"Message Box: The KQ System registry entry is missing. Please run setup again. - "
                            L"Returned Value: 4"),
              std::wstring::npos);
    RemoveServerLogs();
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

// Frees what it was handed, as the notifier does after delivery.
TEST(PostedBoxes, SinkShowsNothingWithoutAUserAndFreesItsData)
{
    auto* sink = new CPostMessageBoxNotifySink;
    // Starts out non-null, so the null check below proves that the failed query cleared it.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Without a cross-thread notifier there is nowhere to post.
    EXPECT_EQ(sink->Post(L"Transcode failed", TRUE), E_FAIL);
    // The sink is created holding one reference: this makes two, the next Release leaves one, and
    // the last one at the end leaves none.
    EXPECT_EQ(sink->AddRef(), 2u);
    EXPECT_EQ(sink->Release(), 1u);
    KQSetRunningMode(KQRUNMODE_SERVER);
    // The sink receives its data as an untyped pointer, so the field order and types here must
    // match what it reads. Record and text are separate malloc blocks, both given up to
    // ReleaseUserData.
    struct Record {
        wchar_t* text;
        LONG isError;
    };
    auto* record = static_cast<Record*>(std::malloc(sizeof(Record)));
    record->text = static_cast<wchar_t*>(std::malloc(8 * sizeof(wchar_t)));
    // Seven characters are the six letters and the terminating zero, within the eight allocated.
    std::wmemcpy(record->text, L"posted", 7);
    record->isError = 1;
    EXPECT_EQ(sink->Notify(1, record), S_OK);
    EXPECT_EQ(sink->ReleaseUserData(record), S_OK); // the sanitizers see a leak or double free otherwise
    EXPECT_EQ(sink->Release(), 0u);
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
}

} // namespace
