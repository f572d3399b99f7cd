// The list boxes: whole texts of long items in a tooltip over the item, and
// the undo and redo keys handed to the application's global commands.
#include <ctrl/list_boxes.h>

#include <tovaline_testing/fake_cmd_map_server.h>
#include <tovaline_testing/offscreen_app.h>

#include <corbel/generic_objects.h>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace list_boxes_test {

// Drives two list boxes with synthetic events. For the tooltip list, mouse moves, wheel turns and
// leave events go to the viewport, and the tests read whether the tip is visible and where it
// lies. For the undo and redo list, key presses go to the list itself; a fake command server
// records the state queries and executions, and the parent widget records the keys that the list
// let through.
class InplaceToolTipList : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        list = std::make_unique<CTTListBox>();
        list->resize(120, 200);
        list->addItem(QStringLiteral("short"));
        // 303 characters are far too wide for a list of 120 pixels, whatever the font.
        longText = QString(300, QLatin1Char('w')) + QStringLiteral("END");
        list->addItem(longText);
        list->addItem(QStringLiteral("tiny"));
        list->show();
        list->Initialize();
    }
    void TearDown() override
    {
        // The list and its tip are widgets, so they go before the application does.
        list.reset();
        OffscreenApplicationTest::TearDown();
    }
    QPoint Centre(int row) const { return list->visualItemRect(list->item(row)).center(); }
    // Qt's item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates too, so Centre can be passed straight in.
    void MoveTo(QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), list->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &move);
    }
    // The window is null until the tooltip is bound, so it is tested before it is asked for its
    // visibility.
    bool TipShown() const { return list->ToolTip().Window() && list->ToolTip().Window()->isVisible(); }
    std::unique_ptr<CTTListBox> list;
    QString longText;
};

TEST_F(InplaceToolTipList, ALongItemShowsWhollyOverItselfAndAShortOneHides)
{
    MoveTo(Centre(0));
    EXPECT_FALSE(TipShown());
    MoveTo(Centre(1));
    ASSERT_TRUE(TipShown());
    QLabel* tip = list->ToolTip().Window();
    // All 303 characters, beyond any fixed buffer.
    EXPECT_EQ(tip->text(), longText);
    // The tip's place is in screen coordinates, so the item's corner is mapped from the viewport
    // before the two are compared.
    EXPECT_EQ(tip->pos(), list->viewport()->mapToGlobal(list->visualItemRect(list->item(1)).topLeft()));
    MoveTo(Centre(2));
    EXPECT_FALSE(TipShown());
}

TEST_F(InplaceToolTipList, TheEmptyAreaBelowTheItemsHides)
{
    MoveTo(Centre(1));
    ASSERT_TRUE(TipShown());
    // 190 is still inside the list's height of 200 but below its three short rows. LastIndex is
    // then -1, for no item.
    MoveTo(QPoint(10, 190));
    EXPECT_FALSE(TipShown());
    EXPECT_EQ(list->LastIndex(), -1);
}

TEST_F(InplaceToolTipList, TheWheelAndLeavingHideAndTheSameItemShowsAgain)
{
    MoveTo(Centre(1));
    ASSERT_TRUE(TipShown());
    QWheelEvent wheel(QPointF(Centre(1)), list->viewport()->mapToGlobal(QPointF(Centre(1))), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_FALSE(TipShown());
    // This is the same item as before the wheel, so the tip returns only if hiding it did not
    // leave the item marked as already handled.
    MoveTo(Centre(1));
    EXPECT_TRUE(TipShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(list->viewport(), &leave);
    EXPECT_FALSE(TipShown());
    MoveTo(Centre(1));
    EXPECT_TRUE(TipShown());
}

TEST_F(InplaceToolTipList, ATooltipBindsOnceAndAnEmptyItemIsNeverTooLong)
{
    QLabel* first = list->ToolTip().Window();
    list->Initialize();
    EXPECT_EQ(list->ToolTip().Window(), first);
    list->addItem(QString());
    // Index 3 is the empty item just added after the three from SetUp.
    MoveTo(Centre(3));
    EXPECT_FALSE(TipShown());
    CToolTipInplace copy(list->ToolTip());
    EXPECT_EQ(copy.Window(), nullptr); // a copy makes its own window when it binds
}

// Records the keys that the list did not keep.
class KeyWitness : public QWidget {
public:
    std::vector<int> keys;

protected:
    // QWidget's own handler would ignore the key. Without a call to it the event stays accepted
    // and ends here.
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// SetUp creates the server but does not install it. Each test that wants commands calls Install
// itself, so the same fixture also serves the case without a server.
class SubListBox : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitGenericObjects();
        server = new tovaline_test::FakeCmdMapServer();
        parent = std::make_unique<KeyWitness>();
        list = new CKQSubListBox(parent.get());
        list->addItem(QStringLiteral("one"));
    }
    void TearDown() override
    {
        // The list goes first, then the generic objects, and the fixture's own reference to the
        // server last, the reverse of the order in SetUp.
        parent.reset();
        KQTermGenericObjects();
        server->Release();
        OffscreenApplicationTest::TearDown();
    }
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(list, &press);
    }
    tovaline_test::FakeCmdMapServer* server = nullptr;
    std::unique_ptr<KeyWitness> parent;
    CKQSubListBox* list = nullptr;
};

TEST_F(SubListBox, CtrlZAndCtrlYRunTheGlobalUndoAndRedoOfTheGroupWhoseStateWasRead)
{
    ASSERT_EQ(server->Install(), S_OK);
    server->Define(KQCMDGROUP_GLOBALEDIT, KQCMD_GLOBALUNDO);
    server->Define(KQCMDGROUP_GLOBALEDIT, KQCMD_GLOBALREDO);
    Press(Qt::Key_Z);
    Press(Qt::Key_Y);
    // Each key makes two calls, a state query and then an execution: calls 0 and 1 belong to undo,
    // 2 and 3 to redo.
    ASSERT_EQ(server->calls.size(), 4u);
    const GUID expected[2] = {KQCMD_GLOBALUNDO, KQCMD_GLOBALREDO};
    for (int i = 0; i < 2; ++i) {
        const auto& state = server->calls[static_cast<size_t>(2 * i)];
        const auto& run = server->calls[static_cast<size_t>(2 * i + 1)];
        EXPECT_EQ(state.what, "state");
        EXPECT_EQ(run.what, "execute");
        EXPECT_TRUE(IsEqualGUID(state.second, expected[i]));
        // The pair executed is the pair whose state was checked.
        EXPECT_TRUE(IsEqualGUID(run.first, state.first));
        EXPECT_TRUE(IsEqualGUID(run.second, state.second));
        EXPECT_TRUE(IsEqualGUID(run.first, KQCMDGROUP_GLOBALEDIT));
    }
    EXPECT_TRUE(parent->keys.empty());
}

TEST_F(SubListBox, ADisabledUndoRunsNothingAndTheListDoesNotSeeTheKey)
{
    ASSERT_EQ(server->Install(), S_OK);
    // With this state the command is defined but not to be run: its state is read once, nothing is
    // executed, and the key is still kept from the parent.
    server->Define(KQCMDGROUP_GLOBALEDIT, KQCMD_GLOBALUNDO).state = 0x1;
    Press(Qt::Key_Z);
    EXPECT_EQ(server->CallCount("state"), 1);
    EXPECT_EQ(server->CallCount("execute"), 0);
    EXPECT_TRUE(parent->keys.empty());
}

TEST_F(SubListBox, WithoutAServerTheKeysDoNothing)
{
    // OnChar returns true although no server is installed, so the list claims the key whether or
    // not anything can run.
    EXPECT_TRUE(list->OnChar(CKQSubListBox::CharUndo));
    Press(Qt::Key_Y);
    EXPECT_TRUE(server->calls.empty());
    EXPECT_TRUE(parent->keys.empty());
}

TEST_F(SubListBox, OtherKeysReachTheListUnchanged)
{
    ASSERT_EQ(server->Install(), S_OK);
    // X is the 24th letter, and Ctrl with a letter gives its place in the alphabet as the
    // character code.
    EXPECT_FALSE(list->OnChar(24)); // Ctrl+X
    Press(Qt::Key_X);
    Press(Qt::Key_C);
    // The added Alt makes this a different key, so it must not run undo.
    Press(Qt::Key_Z, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(server->calls.empty());
    // The list leaves them, so they travel on to its parent as usual.
    EXPECT_EQ(parent->keys, (std::vector<int>{Qt::Key_X, Qt::Key_C, Qt::Key_Z}));
}

} // namespace list_boxes_test
