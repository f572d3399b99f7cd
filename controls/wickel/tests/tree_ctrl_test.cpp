// The tree: its five drawing modes read back as pixels, the row height of
// each mode, clicks on the expand glyph and the label, hit tests and its face.
#include "wickel_test_support.h"

#include <wickel/image_list.h>
#include <wickel/tree_ctrl.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTreeWidget>

#include <vector>

namespace {

using namespace wickel_test;

// Builds a small tree control on the dialog, sends it mouse events and messages, and checks the
// outcome in its state, in pixels of the grabbed viewport and in the notifications its parent
// receives. The fixture inserts Parent with Child below it and Leaf beside it, then installs a
// handler that copies each notification into m_notes and lets a test choose the answer to a click.
// Item rectangles, presses, hit tests and grabbed images share the viewport's coordinates, so a
// test offsets a row's rectangle to reach a piece. A mode change or an expansion can move rows,
// which makes earlier rectangles stale.
class TreeTest : public ControlTest {
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        m_dialog->resize(220, 140);
        HWND window = KQCtlCreateWindow(L"KqNewTreeCtrl", L"", 0, 71, m_dialog.get());
        m_tree = dynamic_cast<CKqTreeCtrl*>(Control(window));
        ASSERT_NE(m_tree, nullptr);
        m_tree->GetWidget()->resize(200, 120);
        m_parent = m_tree->InsertItem(L"Parent");
        m_child = m_tree->InsertItem(L"Child", m_parent);
        m_leaf = m_tree->InsertItem(L"Leaf");
        // Installed after the items are inserted, so m_notes starts empty whatever the insertions
        // send. Once set, it answers for the dialog in place of the base fixture's m_answer:
        // messages other than the tree's notification get 0.
        m_handler = [this](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
            if (message != KQ_WM_NOTIFY)
                return 0;
            const auto* note = reinterpret_cast<const KQTREENOTIFY*>(lParam);
            m_notes.push_back(*note);
            return note->code == KQ_NM_CLICK ? m_clickAnswer : 0;
        };
        m_dialog->show();
    }
    QImage Shot() const { return m_tree->Tree()->viewport()->grab().toImage(); }
    RECT Row(HTREEITEM item) const
    {
        RECT r{};
        EXPECT_TRUE(m_tree->GetItemRect(item, &r));
        return r;
    }
    // Sends the press straight to the viewport and returns once it is handled, so state and
    // m_notes can be checked at once. No release follows: the tests expect the tree to act on the
    // press.
    void Press(POINT p)
    {
        const QPointF at(p.x, p.y);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_tree->Tree()->viewport(), &press);
    }

    CKqTreeCtrl* m_tree = nullptr;
    HTREEITEM m_parent = nullptr;
    HTREEITEM m_child = nullptr;
    HTREEITEM m_leaf = nullptr;
    std::vector<KQTREENOTIFY> m_notes;
    // What the parent returns for a click: 0 lets the tree go on with its own handling, 1 keeps
    // the item as it is.
    LRESULT m_clickAnswer = 0;
};

TEST_F(TreeTest, EachModeHasTheRowHeightOfItsGeometry)
{
    auto* face = static_cast<IKQTree*>(KQCtlQueryControl(m_tree->GetCtlWindow(), IID_IKQTree));
    ASSERT_NE(face, nullptr);
    const struct {
        int mode;
        int height;
    } modes[] = {{1, 20}, {2, 30}, {3, 20}, {4, 16}, {0, 16}};
    // Mode 0 comes last in the table, so the checks after the loop start from rows of 16 pixels.
    for (const auto& m : modes) {
        EXPECT_EQ(face->SetTreeStyle(m.mode), S_OK);
        EXPECT_EQ(m_tree->GetTreeStyle(), m.mode);
        EXPECT_EQ(m_tree->Tree()->visualItemRect(m_leaf).height(), m.height) << m.mode;
        EXPECT_GE(m_tree->GetIndent(), 13);
    }
    // A caller's image list is kept; the rows keep the geometry's height.
    CKqImageList icons;
    // The icon is 20 pixels tall and the row 16, so a row that grew to fit the icon would fail the
    // height check below.
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(QColor(0, 0, 255));
    icons.Create(1, &icon, nullptr);
    HWND window = m_tree->GetCtlWindow();
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TVM_SETIMAGELIST, KQ_TVSIL_NORMAL, reinterpret_cast<LPARAM>(&icons)), 0);
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TVM_GETIMAGELIST, KQ_TVSIL_NORMAL, 0), reinterpret_cast<LRESULT>(&icons));
    EXPECT_EQ(m_tree->Tree()->visualItemRect(m_leaf).height(), 16);
    // A state image list switches to the pieces mode.
    EXPECT_EQ(KQCtlSendMessage(window, KQ_TVM_SETIMAGELIST, KQ_TVSIL_STATE, reinterpret_cast<LPARAM>(&icons)), 0);
    EXPECT_EQ(m_tree->GetTreeStyle(), 3);
    EXPECT_EQ(m_tree->Tree()->visualItemRect(m_leaf).height(), 20);
    // The call returns the list it replaces. icons is a local that ends before the tree does, so
    // the tree must not go on pointing to it.
    EXPECT_EQ(m_tree->SetImageList(nullptr, KQ_TVSIL_NORMAL), &icons);
    EXPECT_EQ(m_tree->GetImageList(KQ_TVSIL_STATE), nullptr);
    // Mode 5: the other glyphs, mode 0, rows as high as the font's text.
    face->SetTreeStyle(5);
    EXPECT_EQ(m_tree->GetTreeStyle(), 0);
    EXPECT_GT(m_tree->GetRowHeight(), 0);
    HWND got = nullptr;
    face->GetWindow(&got);
    EXPECT_EQ(got, window);
    EXPECT_EQ(face->SetSkinFromResourceName(L"NoSuchSkin", nullptr, KQCtlGetModuleInstance()), S_OK);
}

// Walks one tree through the modes in turn. Expansion and selection carry over from block to
// block, so their order matters. Shot gives a still picture, so each change needs a new one before
// its pixels are read.
TEST_F(TreeTest, EveryModeDrawsItsOwnPieces)
{
    // Mode 0: the glyph on the background colour, a cross for a collapsed item.
    RECT r = Row(m_parent);
    QImage shot = Shot();
    // This point lies on the upright bar of the cross, the next one on the level bar. Expanding
    // removes only the upright bar, so later the first point shows the background and the second
    // stays dark.
    EXPECT_EQ(QColor(shot.pixel(r.left + 7, r.top + 4)), QColor(20, 20, 20));
    EXPECT_EQ(QColor(shot.pixel(r.left + 4, r.top + 7)), QColor(20, 20, 20));
    EXPECT_EQ(QColor(shot.pixel(r.left + 150, r.top + 8)), QColor(128, 128, 128));
    m_tree->Expand(m_parent, KQ_TVE_EXPAND);
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(r.left + 7, r.top + 4)), QColor(128, 128, 128)); // expanded: a bar only
    EXPECT_EQ(QColor(shot.pixel(r.left + 4, r.top + 7)), QColor(20, 20, 20));
    // The child is indented once.
    EXPECT_EQ(Row(m_child).left, r.left + m_tree->GetIndent());

    // Mode 1: expanded, collapsed, leaf and selected states of the skin.
    m_tree->SetTreeStyle(1);
    shot = Shot();
    // The parent is still expanded from the mode 0 block. Red tells the states of the skin apart:
    // 40 expanded, 160 leaf, 190 selected; in mode 2 a collapsed item gives 100.
    EXPECT_EQ(QColor(shot.pixel(Row(m_parent).left + 30, Row(m_parent).top + 1)), QColor(40, 100, 100));
    EXPECT_EQ(QColor(shot.pixel(Row(m_leaf).left + 30, Row(m_leaf).top + 1)), QColor(160, 100, 100));
    m_tree->SelectItem(m_leaf);
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(Row(m_leaf).left + 30, Row(m_leaf).top + 1)), QColor(190, 100, 100));
    // Right of the skin's own width: the module background.
    EXPECT_EQ(QColor(shot.pixel(Row(m_leaf).left + 160, Row(m_leaf).top + 1)), QColor(171, 168, 166));

    // Mode 2: the tall skin.
    m_tree->SetTreeStyle(2);
    m_tree->Expand(m_parent, KQ_TVE_COLLAPSE);
    m_tree->SelectItem(nullptr);
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(Row(m_parent).left + 30, Row(m_parent).top + 1)), QColor(100, 100, 100));

    // Mode 3: the pieces side by side: no state image, collapsed, icon field, label field.
    m_tree->SetTreeStyle(3);
    shot = Shot();
    r = Row(m_parent);
    // Blue counts the piece: 30 + 18 * index. No state image is piece 0 with 30, collapsed is
    // piece 9 with 192, the icon field piece 5 with 120 and the label field piece 3 with 84.
    EXPECT_EQ(QColor(shot.pixel(r.left + 2, r.top + 1)), QColor(100, 100, 30));
    EXPECT_EQ(QColor(shot.pixel(r.left + 13, r.top + 1)), QColor(100, 100, 30 + 18 * 9));
    EXPECT_EQ(QColor(shot.pixel(r.left + 27, r.top + 1)), QColor(100, 100, 30 + 18 * 5));
    EXPECT_EQ(QColor(shot.pixel(r.left + 43, r.top + 1)), QColor(100, 100, 30 + 18 * 3));
    // A checked state image picks the checked piece.
    m_tree->SetItemState(m_parent, 2u << 12, KQ_TVIS_STATEIMAGEMASK);
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(r.left + 2, r.top + 1)), QColor(100, 100, 30 + 18 * 1));
    UINT flags = 0;
    EXPECT_EQ(m_tree->HitTest(POINT{r.left + 5, r.top + 5}, &flags), m_parent);
    EXPECT_EQ(flags, KQ_TVHT_ONITEMSTATEICON);

    // Mode 4: the selection shows only while the tree has the focus.
    m_tree->SetTreeStyle(4);
    m_tree->SelectItem(m_leaf);
    r = Row(m_leaf);
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(r.left + 20, r.top + 1)), QColor(128, 128, 128));
    m_tree->Tree()->setFocus();
    QApplication::processEvents();
    // The platform may not give the tree the focus. The highlight colour is then not checked,
    // because without focus the row stays in the background colour.
    if (m_tree->Tree()->hasFocus()) {
        shot = Shot();
        EXPECT_EQ(QColor(shot.pixel(r.left + 20, r.top + 1)),
                  m_tree->Tree()->palette().color(QPalette::Active, QPalette::Highlight));
    }
}

TEST_F(TreeTest, AClickOnTheGlyphExpandsAndTellsTheParentInOrder)
{
    m_tree->SetTreeStyle(1);
    const RECT r = Row(m_parent);
    UINT flags = 0;
    EXPECT_EQ(m_tree->HitTest(POINT{r.left + 10, r.top + 5}, &flags), m_parent);
    EXPECT_EQ(flags, KQ_TVHT_ONITEMBUTTON);
    Press(POINT{r.left + 10, r.top + 5});
    EXPECT_TRUE(m_parent->isExpanded());
    ASSERT_EQ(m_notes.size(), 2u);
    EXPECT_EQ(m_notes[0].code, KQ_NM_CLICK);
    EXPECT_EQ(m_notes[1].code, KQ_TVN_ITEMEXPANDEDW);
    EXPECT_EQ(m_notes[1].action, KQ_TVE_EXPAND);
    EXPECT_EQ(m_notes[1].item, m_parent);
    // The state in the note already has the expanded bit: the parent is told after the change.
    EXPECT_NE(m_notes[1].state & KQ_TVIS_EXPANDED, 0u);
    // A parent that answers the click keeps the item as it is.
    m_notes.clear();
    m_clickAnswer = 1;
    Press(POINT{r.left + 10, r.top + 5});
    EXPECT_TRUE(m_parent->isExpanded());
    EXPECT_EQ(m_notes.size(), 1u);
    // A click on a label tells the parent and selects the item.
    m_clickAnswer = 0;
    m_notes.clear();
    // The open parent puts the child's row above the leaf, so the rectangle is read after the
    // expansion.
    const RECT leaf = Row(m_leaf);
    Press(POINT{leaf.left + 60, leaf.top + 5});
    EXPECT_EQ(m_tree->GetSelectedItem(), m_leaf);
    ASSERT_EQ(m_notes.size(), 1u);
    EXPECT_EQ(m_notes[0].code, KQ_NM_CLICK);
}

TEST_F(TreeTest, InModeFourALabelClickSelectsAndExpandsThenCollapses)
{
    m_tree->SetTreeStyle(4);
    const RECT r = Row(m_parent);
    Press(POINT{r.left + 40, r.top + 5});
    EXPECT_EQ(m_tree->GetSelectedItem(), m_parent);
    EXPECT_TRUE(m_parent->isExpanded());
    Press(POINT{r.left + 40, r.top + 5});
    EXPECT_FALSE(m_parent->isExpanded());
    EXPECT_TRUE(m_notes.empty()); // this mode sends no click notification
}

TEST_F(TreeTest, HitTestsOutsideTheViewAnswerTheSide)
{
    const RECT r = Row(m_leaf);
    KQTVHITTESTINFO info{{-5, r.top + 3}, 0, nullptr};
    EXPECT_EQ(KQCtlSendMessage(m_tree->GetCtlWindow(), KQ_TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&info)),
              reinterpret_cast<LRESULT>(m_leaf));
    EXPECT_EQ(info.flags, KQ_TVHT_TOLEFT);
    EXPECT_EQ(info.item, m_leaf);
    UINT flags = 0;
    m_tree->HitTest(POINT{10, -4}, &flags);
    EXPECT_EQ(flags, KQ_TVHT_ABOVE);
    m_tree->HitTest(POINT{10, 5000}, &flags);
    EXPECT_EQ(flags & KQ_TVHT_BELOW, KQ_TVHT_BELOW);
    // Empty rows below the items: nowhere.
    EXPECT_EQ(m_tree->HitTest(POINT{10, 110}, &flags), nullptr);
    EXPECT_EQ(flags, KQ_TVHT_NOWHERE);
    // A right-to-left tree is not taken over.
    KQCTLCREATESTRUCT rtl{L"", L"SysTreeView32", KQ_WS_CHILD, 0x2000, nullptr, 0};
    EXPECT_FALSE(m_tree->AcceptWindow(nullptr, &rtl));
}

TEST_F(TreeTest, ModeFourGreysTheSelectionForAShownSelectionOrADropTarget)
{
    m_tree->SetTreeStyle(4);
    m_tree->SelectItem(m_leaf);
    const RECT leaf = Row(m_leaf);
    const QColor button = m_tree->Tree()->palette().color(QPalette::Active, QPalette::Button);
    KQCtlSetWindowStyle(m_tree->GetCtlWindow(), KQCtlGetWindowStyle(m_tree->GetCtlWindow()) | KQ_TVS_SHOWSELALWAYS);
    m_tree->Tree()->clearFocus();
    QImage shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(leaf.left + 20, leaf.top + 1)), button);
    // The bit is cleared again so that the grey checked under the drop highlight has one cause
    // left, the drop target.
    KQCtlSetWindowStyle(m_tree->GetCtlWindow(), KQCtlGetWindowStyle(m_tree->GetCtlWindow()) & ~KQ_TVS_SHOWSELALWAYS);
    // A right press on another item drop-highlights it while held.
    const RECT r = Row(m_parent);
    const QPointF at(r.left + 40, r.top + 5);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_tree->Tree()->viewport(), &press);
    EXPECT_EQ(m_tree->GetDropHilightItem(), m_parent);
    EXPECT_NE(m_tree->GetItemState(m_parent) & KQ_TVIS_DROPHILITED, 0u);
    shot = Shot();
    EXPECT_EQ(QColor(shot.pixel(leaf.left + 20, leaf.top + 1)), button);
    EXPECT_EQ(QColor(shot.pixel(r.left + 20, r.top + 1)),
              m_tree->Tree()->palette().color(QPalette::Active, QPalette::Highlight));
    QApplication::sendEvent(m_tree->Tree()->viewport(), &release);
    EXPECT_EQ(m_tree->GetDropHilightItem(), nullptr);
    EXPECT_EQ(m_tree->GetSelectedItem(), m_leaf);
}

} // namespace
