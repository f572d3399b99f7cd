/*
 * Tests the base UI object and its host: properties, cursors, attributes, layout, references,
 * mouse capture, drags, painting and menus. Probe objects write what reaches them into a shared
 * log, and most tests compare that log with an exact list, so the order of calls is checked as
 * well as their number. The object class keeps the mouse location, mouse owner, drag owner and
 * menu owner in static members, so these are shared by all trees and must be given up again. Tests
 * on the host send Qt events or call the static managers with screen coordinates.
 */
#include <pendra/ui_host.h>
#include <pendra/ui_object.h>

#include <corbel/kq_menu.h>
#include <corbel/running_mode.h>
#include <platform/resource.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QCursor>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Points at the running fixture's log and is null otherwise, so a probe that outlives its test
// writes nothing.
std::vector<std::string>* g_log = nullptr;

void Log(const std::string& line)
{
    if (g_log)
        g_log->push_back(line);
}

// A UI object that writes what reaches it into the log.
class Probe : public CUIObject {
public:
    Probe(std::string name, RECT r, std::wstring tip = L"") : m_name(std::move(name)), m_tip(std::move(tip))
    {
        SetRect(r);
    }
    // The base class passes the move to the children first and returns nonzero when one has taken
    // it, so the innermost object writes the line.
    int OnMouseMove(UINT keys, const POINT& p) override
    {
        if (CUIObject::OnMouseMove(keys, p))
            return 1;
        // MouseCaptured is asked first because it also drops a capture that has been lost, which
        // can change m_pMouseOwner. While another object holds the mouse the move is claimed
        // without a line.
        if (MouseCaptured(this) || !m_pMouseOwner)
            Log(m_name + " move " + std::to_string(p.x) + "," + std::to_string(p.y));
        return 1;
    }
    int OnButtonDown(int button, UINT keys, UINT extra, const POINT& p) override
    {
        if (CUIObject::OnButtonDown(button, keys, extra, p))
            return 1;
        Log(m_name + " down");
        // A probe told to capture returns the result of the capture, so a refused capture makes
        // the press count as not handled.
        return m_capture ? CaptureMouse(0) : 1;
    }
    int OnButtonUp(int button, UINT keys, const POINT& p) override
    {
        // An up is logged only by the object holding the mouse; otherwise it is left to the base
        // class.
        if (MouseCaptured(this)) {
            Log(m_name + " up captured");
            return ReleaseMouse();
        }
        return CUIObject::OnButtonUp(button, keys, p);
    }
    void OnMouseEnter() override { Log(m_name + " enter"); }
    void OnMouseLeave() override { Log(m_name + " leave"); }
    void OnPropertyChange(const GUID& id, const tagUIPropVal& v, long hint) override
    {
        // The line is written before the base class is called, which puts a parent's line ahead of
        // its children's. It reads the long member, so the tests change properties that hold a
        // long.
        Log(m_name + " changed " + std::to_string(v.lVal) + " hint " + std::to_string(hint));
        CUIObject::OnPropertyChange(id, v, hint);
    }
    int OnDragEnter(const QMimeData* data, UINT keys, const POINT& p) override
    {
        // The children are offered the drag before this object, so an inner probe can accept it
        // first.
        const int effect = CUIObject::OnDragEnter(data, keys, p);
        // AcceptDrag is tried only by probes set to accept, since a successful call makes the
        // object the drag owner. When an inner object already owns the drag it fails and the line
        // says "sees taken".
        if (m_acceptDrag && AcceptDrag()) {
            Log(m_name + " accepts");
            return 1;
        }
        Log(m_name + (IsDragAvailable() ? " sees free" : " sees taken"));
        return effect;
    }
    // A drag that moves on is offered afresh in the same way, so ownership can pass to another
    // object during one drag.
    int OnDragOver(const QMimeData* data, UINT keys, const POINT& p) override { return OnDragEnter(data, keys, p); }
    void OnDragLeave() override { Log(m_name + " drag leave"); }
    int OnDrop(const QMimeData*, int, const POINT& p) override
    {
        Log(m_name + " drop " + std::to_string(p.x) + "," + std::to_string(p.y));
        return 1;
    }
    void OnMenuFilter(CKqMenu&) override { Log(m_name + " filters"); }
    int OnMenuCommand(UINT command) override
    {
        Log(m_name + " command " + std::to_string(command));
        return 1;
    }
    int GetTip(wchar_t* buffer, int length) const override
    {
        if (m_tip.empty())
            return 0;
        // At most length - 1 characters are copied and the last place is set to null, so a length
        // of 4 turns "whole" into "who". The length must be at least 1.
        wcsncpy(buffer, m_tip.c_str(), static_cast<size_t>(length) - 1);
        buffer[length - 1] = 0;
        return 1;
    }
    void OnDraw(CUIDC* dc) override
    {
        // What of the object the clip leaves.
        RECT box;
        dc->GetClipBox(&box);
        // The object's rectangle in its own coordinates, starting at 0,0. The clip box is cut down
        // to it, so the log shows the part still to be painted and not the whole clip.
        const RECT own = GetThisRect();
        box = {std::max(box.left, own.left), std::max(box.top, own.top), std::min(box.right, own.right),
               std::min(box.bottom, own.bottom)};
        Log(m_name + " draw " + std::to_string(box.left) + "," + std::to_string(box.top) + "," +
            std::to_string(box.right) + "," + std::to_string(box.bottom));
        // The background is filled before the base class draws the children, or it would cover
        // them.
        dc->FillRect(GetThisRect(), m_colour);
        CUIObject::OnDraw(dc);
    }
    // Lets a test see exactly when the last reference went.
    ~Probe() override { Log(m_name + " destroyed"); }

    std::string m_name;
    std::wstring m_tip;
    bool m_capture = false;
    // Both switches are off at first, so a plain probe takes part in routing without claiming the
    // mouse or a drag.
    bool m_acceptDrag = false;
    // A COLORREF has red in its lowest byte, so the default is red and 0x00FF00 is green.
    COLORREF m_colour = 0x0000FF;
};

// Builds probes into a parent; the tree holds the only reference.
Probe* Add(CUIObject* parent, std::string name, RECT r)
{
    auto* p = new Probe(std::move(name), r);
    parent->AppendChild(p);
    p->Release();
    return p;
}

// Switches the shared log on for one test. The log is a member, so each test starts with an empty
// one.
class UITree : public testing::Test {
protected:
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }
    std::vector<std::string> log;
};

TEST_F(UITree, PropertiesLandOnTheOwnerInheritDownAndNotifyItsBranch)
{
    // The root is on the stack and releases its children when the test body ends, so Add's
    // borrowed pointers are valid until then.
    Probe root("root", {0, 0, 100, 100});
    Probe* a = Add(&root, "a", {0, 0, 50, 50});
    Probe* b = Add(&root, "b", {50, 0, 100, 50});
    Probe* a1 = Add(a, "a1", {0, 0, 10, 10});
    const GUID colour = UIPROP_FORECOLOR;

    // Setting a property is silent: the log is not cleared before it is compared below, and it
    // holds just the lines of the later change.
    ASSERT_EQ(UISetProperty(&root, colour, 7l), 1);
    long v = 0;
    EXPECT_EQ(UIGetProperty(a1, colour, &v), 1);
    EXPECT_EQ(v, 7);
    // The last argument is how many ancestors may be searched. The property sits on the root, two
    // steps above a1, so depths 0 and 1 miss it and 2 finds it.
    EXPECT_EQ(UIPropertyExist(a1, colour, 0), 0);
    EXPECT_EQ(UIPropertyExist(a1, colour, 1), 0);
    EXPECT_EQ(UIPropertyExist(a1, colour, 2), 1);

    // Changed from a grandchild, the value lands on the root, and the root's
    // whole branch hears of it, depth first in index order.
    EXPECT_EQ(UIChangeProperty(a1, colour, 9l, 5), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"root changed 9 hint 5", "a changed 9 hint 5", "a1 changed 9 hint 5",
                                             "b changed 9 hint 5"}));
    // The change did not leave a copy on the grandchild; it still inherits the value.
    EXPECT_EQ(UIPropertyExist(a1, colour, 0), 0);
    EXPECT_EQ(UIGetForeColor(b, UIDEPTH_ALL), 9u);
    // Nobody owns it within reach: nothing changes.
    EXPECT_EQ(UIChangeProperty(a1, UIPROP_TEXTCOLOR, 1l, 0), 0);

    // Selection only for objects that own the property.
    EXPECT_EQ(UISetSelect(b, 0), 1);
    UISetProperty(b, UIPROP_SELECTED, 0l);
    // With the property in place the call returns 0 and yet the selection is made, as the next
    // line shows, so the result must not be read as a success flag.
    EXPECT_EQ(UISetSelect(b, 0), 0);
    EXPECT_EQ(UIPropertyIsTrue(b, UIPROP_SELECTED, 0), 1);
    EXPECT_EQ(UIClearSelect(b, 0), 1);
    EXPECT_EQ(UIPropertyIsTrue(b, UIPROP_SELECTED, 0), 0);

    // A null object answers each function's failure value.
    EXPECT_EQ(UISetProperty(nullptr, colour, 1l), 0);
    EXPECT_EQ(UIGetProperty(nullptr, colour, &v), 0);
    // Without an object the colour falls back to light grey.
    EXPECT_EQ(UIGetBackColor(nullptr, UIDEPTH_ALL), 0xC0C0C0u);
    EXPECT_EQ(UIGetWindow(nullptr), nullptr);
    EXPECT_EQ(UIFindAncestor(nullptr, UIKIND_OBJECT, 1), nullptr);
    EXPECT_EQ(UISetSelect(nullptr, 0), 0);
    EXPECT_EQ(UISetCursorForm(nullptr, 1), 0);
    EXPECT_EQ(UIGetCursorForm(nullptr, 0), Qt::ArrowCursor + 1);
}

TEST(UICursors, TheStandardTableAndTheWaitCursor)
{
    // Numbers below and above the table give 0, the value for no cursor.
    EXPECT_EQ(UILoadStdKQCursor(-1), 0);
    EXPECT_EQ(UILoadStdKQCursor(6), 0);
    EXPECT_EQ(UILoadStdKQCursor(UICURSOR_HANDCLOSED), Qt::ClosedHandCursor + 1);
    EXPECT_NE(UILoadStdKQCursor(UICURSOR_ZOOM), 0);
    // System cursors by their names; anything else is none.
    EXPECT_EQ(UILoadStdCursor(MAKEINTRESOURCEW(32512)), Qt::ArrowCursor + 1);
    // MAKEINTRESOURCEW packs the number into the pointer itself, so such a name must not be read
    // as text. A real string is refused below.
    EXPECT_EQ(UILoadStdCursor(MAKEINTRESOURCEW(32644)), Qt::SizeHorCursor + 1);
    EXPECT_EQ(UILoadStdCursor(MAKEINTRESOURCEW(32649)), Qt::PointingHandCursor + 1);
    EXPECT_EQ(UILoadStdCursor(MAKEINTRESOURCEW(32647)), 0);
    EXPECT_EQ(UILoadStdCursor(nullptr), 0);
    EXPECT_EQ(UILoadStdCursor(L"arrow"), 0);

    // A module's cursor resource: its picture and hot spot, loaded once.
    int moduleMark = 0;
    // The address of a local serves as the module handle, so the resources are unregistered before
    // the test ends.
    const HINSTANCE module = &moduleMark;
    platform::CursorResource dropper;
    dropper.width = 4;
    dropper.height = 3;
    dropper.hotX = 1;
    dropper.hotY = 2;
    // Twelve pixels for 4 x 3, as alpha, red, green and blue. Index 5 is row 1, column 1, since 1
    // * 4 + 1 = 5, and is made transparent.
    dropper.pixels.assign(12, 0xFF102030);
    dropper.pixels[5] = 0x00000000;
    platform::RegisterCursorResource(module, 109, dropper);
    platform::CursorResource torn = dropper;
    // One pixel short of 4 x 3.
    torn.pixels.resize(11);
    platform::RegisterCursorResource(module, 110, torn);
    platform::CursorResource outside = dropper;
    // Rows run from 0 to 2, so a hot spot at 3 lies outside the picture.
    outside.hotY = 3;
    platform::RegisterCursorResource(module, 111, outside);
    const UICURSOR loaded = UILoadUsrCursor(module, 109);
    ASSERT_NE(loaded, 0);
    // A second load gives the same value instead of a new cursor.
    EXPECT_EQ(UILoadUsrCursor(module, 109), loaded);
    const QCursor shown = UICursorAsQCursor(loaded);
    EXPECT_EQ(shown.shape(), Qt::BitmapCursor);
    EXPECT_EQ(shown.hotSpot(), QPoint(1, 2));
    // The conversion fixes the pixel layout, since a pixmap may use another one internally.
    const QImage picture = shown.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(picture.size(), QSize(4, 3));
    EXPECT_EQ(picture.pixel(0, 0), 0xFF102030u);
    EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0);
    // 110 and 111 are malformed, and 112 was not registered.
    for (UINT refused : {110u, 111u, 112u})
        EXPECT_EQ(UILoadUsrCursor(module, refused), 0) << refused;
    EXPECT_EQ(UICursorAsQCursor(UILoadStdCursor(MAKEINTRESOURCEW(32513))).shape(), Qt::IBeamCursor);
    EXPECT_EQ(UICursorAsQCursor(0).shape(), Qt::ArrowCursor);
    CUIObject holder;
    EXPECT_EQ(UISetCursorForm(&holder, module, 109), loaded);
    EXPECT_EQ(UIGetCursorForm(&holder, 0), loaded);
    // The resource is valid here; the missing object alone makes the call fail.
    EXPECT_EQ(UISetCursorForm(nullptr, module, 109), 0);
    platform::UnregisterCursorResources(module);

    CUIObject parent, child;
    parent.AppendChild(&child);
    EXPECT_EQ(UISetCursorForm(&parent, UILoadStdKQCursor(UICURSOR_HANDPOINT)), Qt::PointingHandCursor + 1);
    // At depth 1 the parent's cursor is inherited. At depth 0 just the child is asked, and it
    // falls back to the arrow.
    EXPECT_EQ(UIGetCursorForm(&child, 1), Qt::PointingHandCursor + 1);
    EXPECT_EQ(UIGetCursorForm(&child, 0), Qt::ArrowCursor + 1);
    parent.RemoveChild(0); // the stack object is not released by the test's end

    // 1 adds a level, -1 takes one away, and 0 puts the wait cursor back without changing the
    // count.
    UIDoWaitCursor(1);
    UIDoWaitCursor(1);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Stands for other code that changes the override cursor during a wait; the call with 0 has to
    // undo it.
    QGuiApplication::changeOverrideCursor(QCursor(Qt::IBeamCursor));
    UIDoWaitCursor(0);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // Two levels were added, so the second of these calls removes the cursor.
    UIDoWaitCursor(-1);
    UIDoWaitCursor(-1);
    UIDoWaitCursor(-1); // one too many changes nothing
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(UITree, AttributesLayoutAndHitTesting)
{
    CUIObject o;
    o.SetAttributes(0x1, UISETATTR_REPLACE);
    // Each row starts from 0x1 and passes 0x5. The return value is the set of bits that changed:
    // setting adds 0x4, clearing removes 0x1, and toggling flips both bits. The unknown mode 7
    // returns 0 and changes nothing.
    struct {
        int mode;
        DWORD returned, after;
    } modes[] = {{UISETATTR_SET, 0x4, 0x5},
                 {UISETATTR_REPLACE, 0x4, 0x5},
                 {UISETATTR_CLEAR, 0x1, 0x0},
                 {UISETATTR_TOGGLE, 0x5, 0x4},
                 {7, 0, 0x1}};
    for (const auto& m : modes) {
        o.SetAttributes(0x1, UISETATTR_REPLACE);
        EXPECT_EQ(o.SetAttributes(0x5, m.mode), m.returned) << m.mode;
        EXPECT_EQ(o.GetAttributes(~0u), m.after) << m.mode;
    }

    // Children follow a widened and heightened parent by their attachments.
    CUIObject parent;
    parent.SetRect({0, 0, 100, 100});
    // The parent grows by 30 in width and 5 in height. Right alone moves a child from 10 to 40,
    // and left with right stretches it from 20 to 50. Bottom alone moves it down by 5, and top
    // with bottom stretches it by 5. No attachment leaves it in place. Each entry belongs to the
    // expected rectangle at the same index.
    const int attach[] = {0,
                          UIATTACH_LEFT,
                          UIATTACH_RIGHT,
                          UIATTACH_LEFT | UIATTACH_RIGHT,
                          UIATTACH_BOTTOM,
                          UIATTACH_TOP | UIATTACH_BOTTOM};
    const RECT expected[] = {{10, 10, 20, 20}, {10, 10, 20, 20}, {40, 10, 50, 20},
                             {10, 10, 50, 20}, {10, 15, 20, 25}, {10, 10, 20, 25}};
    for (int bits : attach) {
        auto* c = new CUIObject;
        c->SetRect({10, 10, 20, 20});
        c->SetAttachments(bits);
        parent.AppendChild(c);
        c->Release();
    }
    // OnResize is what moves the children; SetRect was used above to give the parent its first
    // size.
    parent.OnResize({0, 0, 130, 105});
    for (int i = 0; i < 6; ++i) {
        const RECT r = parent.GetChildAt(i)->GetRect();
        EXPECT_EQ((std::vector<LONG>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<LONG>{expected[i].left, expected[i].top, expected[i].right, expected[i].bottom}))
            << i;
    }

    // A transparent object is hit only through its children unless it is opaque too.
    CUIObject pane;
    pane.SetRect({0, 0, 50, 50});
    auto* inner = new CUIObject;
    inner->SetRect({10, 10, 20, 20});
    pane.AppendChild(inner);
    inner->Release();
    pane.SetAttributes(UIATTR_TRANSPARENT, UISETATTR_SET);
    // The point is inside the pane but beside its child, so it falls through. The next point lies
    // on the child.
    EXPECT_EQ(pane.Hit({30, 30}), 0);
    EXPECT_EQ(pane.Hit({15, 15}), 1);
    pane.SetAttributes(UIATTR_OPAQUE, UISETATTR_SET);
    EXPECT_EQ(pane.Hit({30, 30}), 1);
    // The right edge is exclusive: x = 50 is already outside a rectangle from 0 to 50.
    EXPECT_EQ(pane.Hit({50, 10}), 0);

    // Confined: shifted left, then right again for a rectangle wider than the bounds.
    RECT wide{0, 0, 300, 10};
    // The result is 0 because 300 cannot fit into 100; the width is kept, not cut.
    EXPECT_EQ(UIConfineRect(&wide, {0, 0, 100, 100}), 0);
    EXPECT_EQ(wide.right, 300);
    RECT low{90, 95, 100, 105};
    // The bottom edge is 5 too low, so the rectangle moves up from 95 to 90. Its sides fit as they
    // are.
    EXPECT_EQ(UIConfineRect(&low, {0, 0, 100, 100}), 1);
    EXPECT_EQ(low.top, 90);
}

TEST_F(UITree, ReparentingAndReleaseKeepTheReferencesRight)
{
    // On the heap, because this test ends the object's life through Release.
    auto* root = new Probe("root", {0, 0, 100, 100});
    Probe* a = Add(root, "a", {0, 0, 10, 10});
    Probe* b = Add(root, "b", {0, 0, 10, 10});
    // Into the current parent at another index: nothing moves.
    EXPECT_EQ(root->InsertChild(0, b), 1);
    EXPECT_EQ(root->ChildPtrToIndex(b), 1);
    // Past the end: appended without empty entries.
    auto* c = new Probe("c", {0, 0, 1, 1});
    // Index 99 is far past the two children, so the new one lands at index 2.
    root->InsertChild(99, c);
    c->Release();
    EXPECT_EQ(root->GetNumChildren(), 3);
    EXPECT_EQ(root->ChildPtrToIndex(c), 2);

    CUIObject* clone = root->Clone();
    ASSERT_NE(clone, nullptr);
    // The children are cloned along with their parent. The clone belongs to the caller, who
    // releases it.
    EXPECT_EQ(clone->GetNumChildren(), 3);
    clone->Release();

    // The object under the mouse dies once its last own reference goes.
    a->AddRef();
    CUIObject::m_pMouseLoc = a;
    CUIObject* detached = root->RemoveChild(0);
    EXPECT_EQ(detached, a);
    EXPECT_EQ(CUIObject::m_pMouseLoc, nullptr);
    // Clears earlier lines so that the log shows the effect of the next release alone.
    log.clear();
    detached->Release();
    EXPECT_EQ(log, std::vector<std::string>{"a destroyed"});
    root->Release();
}

// A shown host widget with a tree, and synthesised Qt input.
class UIHost : public UITree {
protected:
    void SetUp() override
    {
        // The log has to be on before the host exists for input, so the base class goes first.
        UITree::SetUp();
        host.resize(200, 100);
        // Away from the screen corner, local and global coordinates differ, so confusing the two
        // shows up in the logged positions.
        host.move(30, 40);
        host.show();
        QApplication::processEvents();
    }
    // Sends the event synchronously to the host. Coordinates are the host's own and may lie
    // outside it, as they do during a capture.
    void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::NoButton)
    {
        const QPointF local(x, y);
        QMouseEvent event(type, local, host.mapToGlobal(local), button,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
        QApplication::sendEvent(&host, &event);
    }
    void Move(int x, int y) { Mouse(QEvent::MouseMove, x, y); }
    CUIHostWidget host;
};

TEST_F(UIHost, EnterAndLeaveArriveInOrderAndCaptureSendsMovesToTheOwner)
{
    Probe* a = Add(host.Root(), "a", {0, 0, 100, 100});
    Probe* b = Add(host.Root(), "b", {100, 0, 200, 100});
    b->m_tip = L"the whole caption";
    a->m_capture = true;

    Move(10, 10);
    Move(150, 20);
    // Positions are in the receiver's coordinates: b starts at x = 100, so 150 in the host is 50
    // in b.
    EXPECT_EQ(log, (std::vector<std::string>{"a move 10,10", "a enter", "b move 50,20", "a leave", "b enter"}));
    EXPECT_EQ(CUIObject::m_pMouseLoc, b);
    EXPECT_EQ(host.toolTip(), "the whole caption");

    log.clear();
    Move(50, 50);
    // The probe a has no tip, so the one left by b must be cleared.
    EXPECT_EQ(host.toolTip(), "");
    Mouse(QEvent::MouseButtonPress, 50, 50, Qt::LeftButton);
    ASSERT_EQ(CUIObject::m_pMouseOwner, a);
    EXPECT_EQ(CUIObject::MouseCaptured(a), 1);
    // While a holds the mouse, another object's request is refused and the owner stays.
    EXPECT_EQ(b->CaptureMouse(0), 0);
    // Over b, and outside the widget, the moves still go to a in its own coordinates.
    Move(150, 50);
    Move(250, -20);
    CUIObject::ManageMouseLeave(); // nothing while captured
    // The release is outside the host as well, and still has to reach a, or the capture would
    // never end.
    Mouse(QEvent::MouseButtonRelease, 250, -20, Qt::LeftButton);
    EXPECT_EQ(CUIObject::m_pMouseOwner, nullptr);
    // The move is routed first; the change of location follows it.
    EXPECT_EQ(log, (std::vector<std::string>{"a move 50,50", "b leave", "a enter", "a down", "a move 150,50",
                                             "a move 250,-20", "a up captured"}));

    // A capture lost to another widget ends at the next question.
    a->CaptureMouse(0);
    // Takes the grab from the widget behind the object's back. The static owner stays set until
    // MouseCaptured compares it with the real grab.
    host.releaseMouse();
    EXPECT_EQ(CUIObject::MouseCaptured(nullptr), 0);
    EXPECT_EQ(CUIObject::m_pMouseOwner, nullptr);

    // Held with a repeat interval, the owner gets moves while the mouse stands still.
    log.clear();
    // The argument is the repeat interval; the 0 used before meant no timer.
    ASSERT_EQ(a->CaptureMouse(20), 1);
    ASSERT_NE(CUIObject::m_pMouseOwnerTimer, nullptr);
    EXPECT_TRUE(CUIObject::m_pMouseOwnerTimer->isActive());
    QCursor::setPos(host.mapToGlobal(QPoint(120, 30)));
    // The timer procedure is called directly, and it reads the real cursor. No events are
    // processed between the calls, so exactly two lines are expected.
    CUIObject::MouseTimerProc();
    CUIObject::MouseTimerProc();
    EXPECT_EQ(log, (std::vector<std::string>{"a move 120,30", "a move 120,30"}));
    a->ReleaseMouse();
    // Releasing the mouse also removes the timer, or moves would go on arriving.
    EXPECT_EQ(CUIObject::m_pMouseOwnerTimer, nullptr);
}

TEST_F(UIHost, TheFirstObjectToAcceptADragOwnsItUntilTheNextDrag)
{
    Probe* parent = Add(host.Root(), "parent", {0, 0, 100, 100});
    Probe* child = Add(parent, "child", {10, 10, 60, 60});
    parent->m_acceptDrag = child->m_acceptDrag = true;
    Probe* other = Add(host.Root(), "other", {100, 0, 200, 100});
    other->m_acceptDrag = true;
    QMimeData data;
    // The drag managers take screen coordinates, so a point in the host is converted first.
    auto at = [&](int x, int y) {
        const QPoint g = host.mapToGlobal(QPoint(x, y));
        return POINT{g.x(), g.y()};
    };

    // The child is asked before the parent and accepts. The parent wanted the drag too, but finds
    // it taken.
    EXPECT_EQ(CUIObject::ManageDragEnter(host.Root(), &data, 0, at(20, 20)), 1);
    EXPECT_EQ(CUIObject::m_pDragOwner, child);
    // The drag moves to the other half. The new owner accepts before the old one is told that the
    // drag has left, as the order in the log shows.
    EXPECT_EQ(CUIObject::ManageDragOver(host.Root(), &data, 0, at(150, 20)), 1);
    EXPECT_EQ(CUIObject::m_pDragOwner, other);
    EXPECT_EQ(CUIObject::ManageDrop(host.Root(), &data, 1, at(150, 30)), 1);
    // The drop does not end the ownership; the next drag or a leave does.
    EXPECT_EQ(CUIObject::m_pDragOwner, other);
    // Without data the call returns 0 and no object is asked, so it adds no line to the log.
    EXPECT_EQ(CUIObject::ManageDragEnter(host.Root(), nullptr, 0, at(20, 20)), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"child accepts", "parent sees taken", "other accepts", "child drag leave",
                                             "other drop 50,30"}));
    log.clear();
    CUIObject::ManageDragEnter(host.Root(), &data, 0, at(150, 20));
    // The owner left over from the drop hears of its leave before the new drag is offered to any
    // object.
    EXPECT_EQ(log.front(), "other drag leave");
    CUIObject::ManageDragLeave(host.Root());
    EXPECT_EQ(CUIObject::m_pDragOwner, nullptr);
}

TEST_F(UIHost, OnlyInvalidatedAreasRepaintAndClippedChildrenStayUncovered)
{
    // With this set, the area of each drawn child is taken out of the clip, so lower children
    // cannot paint over it.
    host.Root()->SetAttributes(UIATTR_CLIPCHILDREN, UISETATTR_SET);
    Probe* under = Add(host.Root(), "under", {0, 0, 100, 100});
    // Overlaps the one below from x = 50 to 100. Children added later lie on top.
    Probe* top = Add(host.Root(), "top", {50, 0, 150, 100});
    Probe* hidden = Add(host.Root(), "hidden", {0, 0, 40, 40});
    Add(host.Root(), "far", {150, 0, 200, 100});
    top->m_colour = 0x00FF00;
    UIHideBranch(hidden, 0);

    log.clear();
    // The log is read with no event processing in between, so the 1 has to make the repaint happen
    // at once.
    under->InvalidateRect({10, 10, 30, 30}, 1);
    EXPECT_EQ(log, std::vector<std::string>{"under draw 10,10,30,30"});

    log.clear();
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    host.render(&image);
    // Top first; the one below sees only what the top one left.
    EXPECT_EQ(log, (std::vector<std::string>{"far draw 0,0,50,100", "top draw 0,0,100,100", "under draw 0,0,50,100"}));
    EXPECT_EQ(image.pixelColor(120, 50), QColor(0, 255, 0));
    // This point is in the overlap and keeps the upper object's green.
    EXPECT_EQ(image.pixelColor(60, 50), QColor(0, 255, 0));
    EXPECT_EQ(image.pixelColor(20, 50), QColor(255, 0, 0));
}

TEST_F(UIHost, TheObjectThatOpensAMenuGetsItsCommandUntilItLeavesTheTree)
{
    Probe* a = Add(host.Root(), "a", {0, 0, 100, 100});
    Probe* b = Add(host.Root(), "b", {100, 0, 200, 100});
    CKqMenu menu;
    // No menu has been opened yet, so there is no owner and the command is not handled.
    EXPECT_EQ(CUIObject::ManageMenuCommand(7), 0);
    CUIObject::ManagePopupMenu(a, menu, 0, {5, 5});
    // The second menu replaces the owner set by the first, so the command goes to b.
    CUIObject::ManagePopupMenu(b, menu, 0, {5, 5});
    EXPECT_EQ(CUIObject::ManageMenuCommand(7), 1);
    EXPECT_EQ(log, (std::vector<std::string>{"a filters", "b filters", "b command 7"}));
    // Detached, it is no longer anybody's menu owner.
    host.Root()->RemoveChild(1)->Release();
    // The static pointer must be cleared on removal, or the next command would go to a destroyed
    // object.
    EXPECT_EQ(CUIObject::m_pMenuOwner, nullptr);
    EXPECT_EQ(CUIObject::ManageMenuCommand(7), 0);
}

TEST_F(UIHost, APopupMenuShownToAUserSendsTheChosenCommandToItsOwner)
{
    Probe* a = Add(host.Root(), "a", {0, 0, 100, 100});
    CKqMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    menu.AppendMenu(MF_STRING, 11, L"First");
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_GRAYED, 12, L"Greyed");
    menu.AppendMenu(MF_CHECKED, 13, L"Chosen");
    // The running mode is global, so it is saved here and put back once the menu has closed.
    const KQRunningMode mode = KQGetRunningMode();

    // Without a user nothing is shown and no command comes back.
    KQSetRunningMode(KQRUNMODE_NOUI);
    log.clear();
    CUIObject::ManagePopupMenu(a, menu, 0, {5, 5});
    // The owner may still adapt the menu, but no command line follows.
    EXPECT_EQ(log, std::vector<std::string>{"a filters"});

    // With one, the menu shows the items as they are and the chosen one reaches the owner.
    KQSetRunningMode(KQRUNMODE_INTERACTIVE);
    QStringList shown;
    std::vector<bool> enabled, checked;
    // ManagePopupMenu does not return until the menu closes, so the user's part is queued
    // beforehand and runs inside the menu's own event loop. The locals it captures are still alive
    // then.
    QTimer::singleShot(0, [&] {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(popup, nullptr);
        for (QAction* action : popup->actions()) {
            shown << (action->isSeparator() ? QStringLiteral("-") : action->text());
            enabled.push_back(action->isEnabled());
            checked.push_back(action->isChecked());
        }
        // Index 3 counts the separator, so it is the checked item with command 13.
        popup->setActiveAction(popup->actions().at(3));
        // Return triggers the active item and closes the popup, which lets ManagePopupMenu return.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(popup, &press);
    });
    log.clear();
    CUIObject::ManagePopupMenu(a, menu, 0, {5, 5});
    KQSetRunningMode(mode);
    EXPECT_EQ(shown, (QStringList{"First", "-", "Greyed", "Chosen"}));
    // Qt reports a separator as enabled, so the greyed item is the one false entry.
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, true}));
    EXPECT_EQ(checked, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(log, (std::vector<std::string>{"a filters", "a command 13"}));
}

} // namespace
