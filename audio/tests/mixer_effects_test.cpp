// The strip's effect list over its track's effect stack: the list order, the
// commands of its menu in one undo group each, and what may be dropped on it.
#include "views/track_strip.h"

#include "level_ops.h"
#include "mixer_test_support.h"
#include "operator_factory.h"

#include <pendra/me_container.h>
#include <sonvar/audio_classes.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <fstream>
#include <memory>
#include <vector>

namespace {

using platform::ComPtr;
using sonvar::CStrpView;

// A strip whose track refuses to take an effect back at one stack index.
class RefusingStrip final : public CStrpView {
public:
    using CStrpView::CStrpView;
    // The default of -1 equals no index the tests insert at, so nothing is refused until a test
    // sets it.
    LONG refusedIndex = -1;
    // The lines whose drag the list started, without running the drag.
    std::vector<int> dragged;
    // A real drag would run its own event loop and hold up the test, so the override just records
    // the line.
    void StartEffectDrag(int line) override { dragged.push_back(line); }

protected:
    // Fails one index and hands the others to the real insertion. Since a single index is refused,
    // putting an effect back at its old place can still succeed after the move to the new place
    // has failed.
    HRESULT InsertTrackEffect(ULONG index, IUnknown* effect, ULONG flags) override
    {
        if (static_cast<LONG>(index) == refusedIndex)
            return E_FAIL;
        return CStrpView::InsertTrackEffect(index, effect, flags);
    }
};

// One strip over the timeline's first track, with real gain effects on the track's stack. Two
// numberings meet here: the stack counts from the bottom and the list from the top, so line =
// count - 1 - index. The tests drive the strip by commands, drops and mouse events, then compare
// the stack, the selected line and the undo log.
class StripEffects : public sonvar_test::TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        // The dropped copies are made by class; the track's nucleus is the
        // framework's default container.
        Serve(CLSID_ATGainOp, "libsonvar.so");
        Serve(CLSID_MEContainerDefault, "libpendra.so");
        // Comes after the two registrations, because the track makes its container by class and
        // needs the server path to be in place.
        ASSERT_EQ(TrackAt(0)->OnInitialize(nullptr), S_OK);
        parent = std::make_unique<QWidget>();
        strip = new RefusingStrip(TrackAt(0), parent.get());
        strip->Create();
    }
    void TearDown() override
    {
        // Deletes the strip along with its parent while the base's track is still there. `strip`
        // is a plain pointer and must not be used after this.
        parent.reset();
        TimelineTest::TearDown();
    }
    // Registers a module from the build's output folder as the in-process server of a class, in
    // the test registry. The null value name writes the key's default value, where COM looks for
    // the path. A GUID as text takes 38 characters and a terminator, so 40 is enough.
    static void Serve(REFCLSID clsid, const char* module)
    {
        wchar_t text[40];
        StringFromGUID2(clsid, text, 40);
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT, std::wstring(L"CLSID\\") + text + L"\\InprocServer32",
                                         nullptr, platform::FromUtf8(std::string(TOVALINE_BIN_DIR "/") + module));
    }
    ComPtr<IUnknown> Gain()
    {
        ComPtr<IUnknown> gain;
        // EXPECT and not ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(sonvar::KQCreateOperator<sonvar::CATGainOp>(IID_IUnknown, gain.put_void()), S_OK);
        return gain;
    }
    // The track's stack, bottom (index 0) first.
    std::vector<IUnknown*> Stack()
    {
        std::vector<IUnknown*> stack;
        ULONG count = 0;
        TrackAt(0)->GetNumEffects(&count);
        for (ULONG i = 0; i < count; ++i) {
            ComPtr<IUnknown> effect;
            TrackAt(0)->GetEffect(i, IID_IUnknown, effect.put());
            // The reference taken by GetEffect is dropped at the end of the loop body. The raw
            // pointers are for comparing identity and stay valid only while the track or a test
            // still holds the effect.
            stack.push_back(effect.get());
        }
        return stack;
    }
    QListWidget* List() { return strip->EffectList(); }
    // The selected line counted from the top, or -1 when nothing is selected.
    int Selected() { return List()->selectedItems().isEmpty() ? -1 : List()->row(List()->selectedItems().front()); }
    // Finds a menu entry by the command number stored as its data; null when the menu has no such
    // entry.
    static QAction* Action(QMenu& menu, UINT command)
    {
        for (QAction* action : menu.actions())
            if (action->data().toUInt() == command)
                return action;
        return nullptr;
    }
    // Three effects: a (index 0, the last line), b, c (index 2, the top line).
    void ThreeEffects()
    {
        a = Gain();
        b = Gain();
        c = Gain();
        ASSERT_EQ(strip->InsertEffectAt(0, a.get()), S_OK);
        ASSERT_EQ(strip->InsertEffectAt(1, b.get()), S_OK);
        ASSERT_EQ(strip->InsertEffectAt(2, c.get()), S_OK);
        // Forgets the undo groups of the setup, so that a test counts just its own.
        undo->events.clear();
    }

    std::unique_ptr<QWidget> parent;
    RefusingStrip* strip = nullptr; // a child of `parent`
    ComPtr<IUnknown> a, b, c;
};

TEST_F(StripEffects, TheListShowsTheStackFromTheTopDown)
{
    ThreeEffects();
    ASSERT_EQ(List()->count(), 3);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{a.get(), b.get(), c.get()}));
    EXPECT_EQ(Selected(), 0) << "the effect just added at the top";
    EXPECT_EQ(TrackAt(0)->SelectedEffect(), 2) << "the track learns the selection";
    strip->RefreshEffectList(-1);
    EXPECT_EQ(List()->count(), 3);
    EXPECT_EQ(Selected(), 2);
    EXPECT_EQ(TrackAt(0)->SelectedEffect(), 0);
    strip->RefreshEffectList(2);
    EXPECT_EQ(Selected(), 0);
}

TEST_F(StripEffects, MovesFollowTheListOrderInOneUndoGroupEach)
{
    ThreeEffects();
    List()->setCurrentRow(2);
    strip->OnCommand(sonvar::ID_BRING_TO_TOP);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{b.get(), c.get(), a.get()})) << "index 0 moved to index 2";
    EXPECT_EQ(Selected(), 0);
    // The undo log writes "(" for an opened group and ")" for a closed one. A move takes the
    // effect out and puts it in again, and both steps must share a group so that one undo reverts
    // them.
    EXPECT_EQ(undo->events, "()");
    // `a` steps down from index 2 to 1, which is one line further down the list.
    strip->OnCommand(sonvar::ID_LOWER_EFFECT);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{b.get(), a.get(), c.get()}));
    EXPECT_EQ(Selected(), 1);
    strip->OnCommand(sonvar::ID_PUSH_TO_BOTTOM);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{a.get(), b.get(), c.get()}));
    EXPECT_EQ(Selected(), 2);
    strip->OnCommand(sonvar::ID_RAISE_EFFECT);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{b.get(), a.get(), c.get()}));
    EXPECT_EQ(Selected(), 1);
    EXPECT_EQ(undo->events, "()()()()");
}

TEST_F(StripEffects, AMoveTheTrackRefusesPutsTheEffectBack)
{
    ThreeEffects();
    List()->setCurrentRow(2);
    strip->refusedIndex = 2;
    strip->OnCommand(sonvar::ID_BRING_TO_TOP);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{a.get(), b.get(), c.get()})) << "never left out of the stack";
    EXPECT_EQ(List()->count(), 3);
    EXPECT_EQ(Selected(), 2);
}

TEST_F(StripEffects, DeletingKeepsASensibleSelection)
{
    ThreeEffects();
    List()->setCurrentRow(0);
    strip->OnCommand(sonvar::ID_DELETE_EFFECT);
    EXPECT_EQ(Stack(), (std::vector<IUnknown*>{a.get(), b.get()}));
    EXPECT_EQ(Selected(), 0) << "line 0 stays selected";
    strip->OnCommand(sonvar::ID_DELETE_ALL_EFFECTS);
    EXPECT_TRUE(Stack().empty());
    EXPECT_EQ(List()->count(), 0);
    // Deleting everything is one group however many effects go, here two.
    EXPECT_EQ(undo->events, "()()");

    // `a` can go in again because the fixture still holds a reference to it after the track let it
    // go.
    ASSERT_EQ(strip->InsertEffectAt(0, a.get()), S_OK);
    List()->setCurrentRow(0);
    strip->OnCommand(sonvar::ID_DELETE_EFFECT);
    EXPECT_EQ(List()->count(), 0);
    EXPECT_EQ(Selected(), -1);
    // With the stack empty the track must be told -1 as well, so that it keeps no index of a
    // removed effect.
    EXPECT_EQ(TrackAt(0)->SelectedEffect(), -1);
}

TEST_F(StripEffects, TheMenuOffersLessWhileTheTransportRuns)
{
    ThreeEffects();
    List()->setCurrentRow(0);
    QMenu stopped;
    ASSERT_TRUE(strip->PrepareContextMenu(sonvar::IDC_STRIP_EFFECTS, stopped));
    EXPECT_TRUE(Action(stopped, sonvar::ID_ADD_EFFECT)->isEnabled());
    EXPECT_TRUE(Action(stopped, sonvar::ID_DELETE_EFFECT)->isEnabled());
    // The top line cannot go higher, so both upward moves are off while lowering stays on.
    EXPECT_FALSE(Action(stopped, sonvar::ID_BRING_TO_TOP)->isEnabled()) << "line 0";
    EXPECT_FALSE(Action(stopped, sonvar::ID_RAISE_EFFECT)->isEnabled());
    EXPECT_TRUE(Action(stopped, sonvar::ID_LOWER_EFFECT)->isEnabled());

    // The state is read while a menu is being prepared, so it is changed before the second menu is
    // filled.
    sync->transportState = 2;
    QMenu running;
    ASSERT_TRUE(strip->PrepareContextMenu(sonvar::IDC_STRIP_EFFECTS, running));
    // Collects the enabled commands in menu order. Separators carry no command and are skipped.
    // Comparing the whole list also catches a command that is wrongly left enabled.
    std::vector<UINT> enabled;
    for (QAction* action : running.actions())
        if (!action->isSeparator() && action->isEnabled())
            enabled.push_back(action->data().toUInt());
    EXPECT_EQ(enabled, (std::vector<UINT>{sonvar::ID_BYPASS_EFFECT, sonvar::ID_EFFECT_PROPERTIES,
                                          sonvar::ID_EFFECT_HELP}));
}

TEST_F(StripEffects, AnEffectDroppedOnTheListIsACopyMadeFromItsState)
{
    ThreeEffects();
    std::unique_ptr<QMimeData> data(sonvar::KQEffectToMimeData(a.get()));
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(strip->CanDrop(data.get()));
    // Below every line: the bottom of the stack.
    EXPECT_EQ(strip->DropAt(data.get(), QPoint(5, 2000)), 1);
    const std::vector<IUnknown*> stack = Stack();
    ASSERT_EQ(stack.size(), 4u);
    EXPECT_NE(stack[0], a.get()) << "a new object";
    CLSID clsid{};
    ComPtr<IPersist> persist;
    ASSERT_EQ(stack[0]->QueryInterface(IID_IPersist, persist.put_void()), S_OK);
    // The copy is recognised by its class, since its address must differ from that of `a`.
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_ATGainOp);
    EXPECT_EQ(undo->events, "()");
}

TEST_F(StripEffects, ALineDraggedOutCarriesItsEffectAndAMoveTakesItAway)
{
    ThreeEffects();
    ComPtr<IUnknown> dragged;
    // Three lines are numbered 0 to 2, so 3 is the first one without an effect.
    EXPECT_EQ(strip->EffectDragData(3, dragged.put()), nullptr) << "past the lines";
    // The last line is the bottom of the stack: a.
    std::unique_ptr<QMimeData> data(strip->EffectDragData(2, dragged.put()));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(dragged.get(), a.get());
    // Dropped back below every line: the copy goes under the original.
    ASSERT_EQ(strip->DropAt(data.get(), QPoint(5, 2000)), 1);
    ASSERT_EQ(Stack().size(), 4u);
    undo->events.clear();
    // The move ends by taking the original away, found by what it is.
    ASSERT_EQ(strip->EndEffectDrag(dragged.get(), Qt::MoveAction), S_OK);
    const std::vector<IUnknown*> stack = Stack();
    ASSERT_EQ(stack.size(), 3u);
    EXPECT_NE(stack[0], a.get()) << "the copy stays";
    EXPECT_EQ(stack[1], b.get());
    EXPECT_EQ(stack[2], c.get());
    EXPECT_EQ(List()->count(), 3);
    EXPECT_EQ(undo->events, "()");
    // A copy leaves the stack as it is.
    EXPECT_EQ(strip->EndEffectDrag(b.get(), Qt::CopyAction), S_FALSE);
    EXPECT_EQ(strip->EndEffectDrag(a.get(), Qt::MoveAction), S_FALSE) << "no longer there";
    EXPECT_EQ(Stack().size(), 3u);
}

TEST_F(StripEffects, PressingALineAndMovingAwayStartsItsDrag)
{
    ThreeEffects();
    // In a Qt item view the viewport receives the mouse and drag events, so they are sent there
    // and not to the list itself.
    QWidget* viewport = List()->viewport();
    const QPoint on = List()->visualItemRect(List()->item(1)).center();
    const auto send = [viewport](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, on, Qt::LeftButton);
    // One pixel is below Qt's start distance and may just be an unsteady click.
    send(QEvent::MouseMove, on + QPoint(1, 0), Qt::LeftButton);
    EXPECT_TRUE(strip->dragged.empty()) << "not far enough";
    send(QEvent::MouseMove, on + QPoint(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
    EXPECT_EQ(strip->dragged, std::vector<int>{1});
    // The press was used up by the drag it started; another drag needs a new press.
    send(QEvent::MouseMove, on + QPoint(40, 0), Qt::LeftButton);
    EXPECT_EQ(strip->dragged.size(), 1u) << "one drag a press";
}

TEST_F(StripEffects, TheListTakesDragsOfEffectsAndPresetFilesOnly)
{
    ThreeEffects();
    std::unique_ptr<QMimeData> effect(sonvar::KQEffectToMimeData(a.get()));
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QWidget* viewport = List()->viewport();
    // Both actions are offered in the first two events, so the modifier key alone decides: Control
    // gives a copy, no key a move.
    QDragEnterEvent copy(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, effect.get(), Qt::LeftButton,
                         Qt::ControlModifier);
    QApplication::sendEvent(viewport, &copy);
    EXPECT_TRUE(copy.isAccepted());
    EXPECT_EQ(copy.dropAction(), Qt::CopyAction) << "Control held";
    QDragEnterEvent move(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, effect.get(), Qt::LeftButton,
                         Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(move.dropAction(), Qt::MoveAction);
    // Plain text is neither an effect nor a preset file and must be left unaccepted, so the drag
    // is not taken.
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &refused);
    EXPECT_FALSE(refused.isAccepted());
    QDropEvent drop(QPointF(5, 2000), Qt::CopyAction, effect.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(Stack().size(), 4u);
}

TEST_F(StripEffects, ADropThatCannotBeLoadedChangesNothing)
{
    ThreeEffects();
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const CLSID stranger = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    const Case cases[] = {
        {"too short", QByteArray("\x01\x02", 2)},
        {"an unknown class", QByteArray(reinterpret_cast<const char*>(&stranger), 16)},
        {"eight bytes of a pointer", QByteArray(8, char(0x7f))},
    };
    for (const Case& c : cases) {
        QMimeData data;
        // The bytes go under the same format name as a real effect, so the refusal has to come
        // from reading them and not from the format.
        data.setData(QString::fromLatin1(sonvar::kEffectStackMime), c.bytes);
        EXPECT_EQ(strip->DropAt(&data, QPoint(5, 5)), 0) << c.what;
    }
    // Two files at once, and a file that is no audio preset.
    const std::filesystem::path file = m_folder / "not a preset.Preset";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the drop. The file has the preset extension but not the content.
    std::ofstream(file) << "nothing";
    QMimeData two;
    two.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string())),
                 QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    EXPECT_EQ(strip->DropAt(&two, QPoint(5, 5)), 0);
    QMimeData one;
    one.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
    EXPECT_EQ(strip->DropAt(&one, QPoint(5, 5)), 0);
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    EXPECT_FALSE(strip->CanDrop(&text));
    EXPECT_EQ(Stack().size(), 3u);
    EXPECT_EQ(List()->count(), 3);
    // Refused drops must not even open an empty group, which would show up as "()".
    EXPECT_TRUE(undo->events.empty());
}

} // namespace
