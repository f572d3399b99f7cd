// The tree: rows laid out and painted by the control in five modes over the
// toolkit's tree, which keeps the items.
#include "wickel/tree_ctrl.h"

#include "standard_skins.h"

#include "wickel/image_list.h"
#include "wickel/module.h"

#include <platform/gdi_text.h>

#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

namespace {

// AcceptWindow turns down a window whose extended style carries this bit.
constexpr DWORD kTreeRtlReading = 0x2000;
// The three roles hold per-item data in column 0. They lie above Qt::UserRole, so they cannot
// clash with the toolkit's own roles.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kSelectedImageRole = Qt::UserRole + 2;
// Holds only the state bits the toolkit has no place for. GetItemState adds selection, expansion
// and drop highlight when asked.
constexpr int kStateRole = Qt::UserRole + 3;

QColor TreeColour(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

QRect ToQRect(const RECT& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The right and bottom edges are outside, so parts that touch never both claim a point: with a
// button from 0 to 16 and an icon from 16 on, x = 16 belongs to the icon.
bool Inside(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

RECT Offset(const RECT& r, LONG dx, LONG dy)
{
    return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// One set of skins serves all live tree controls. The first constructor fills it and the last
// destructor empties it; live is a plain counter without a lock, so controls must be made and
// destroyed on one thread.
struct SharedTreeSkins {
    int live = 0;
    std::unique_ptr<CKqImageList> glyphs;
    std::unique_ptr<CKqImageList> mode1;
    std::unique_ptr<CKqImageList> mode2;
    std::unique_ptr<CKqImageList> mode3;
};

SharedTreeSkins& TreeSkins()
{
    static SharedTreeSkins skins;
    return skins;
}

// The two 16 x 16 glyphs of a glyph bitmap, its mask colour made transparent.
std::unique_ptr<CKqImageList> MakeGlyphs(int id)
{
    CKqImageList sheet;
    sheet.Create(1, &id, nullptr, KQCtlGetModuleInstance());
    const QImage* source = sheet.GetState(0);
    QImage glyphs[2];
    // Glyph i is cut from x = i * 16, so glyph 0 covers columns 0 to 15 and glyph 1 columns 16 to
    // 31. LayoutItem draws 0 for a collapsed and 1 for an expanded item.
    for (int i = 0; i < 2; ++i) {
        glyphs[i] = source ? source->copy(i * 16, 0, 16, 16).convertToFormat(QImage::Format_ARGB32)
                           : QImage(16, 16, QImage::Format_ARGB32);
        // A new QImage has undefined pixels, so without a sheet the glyph must be filled to come
        // out as nothing. The list still gets its two states.
        if (!source)
            glyphs[i].fill(Qt::transparent);
        KQCtlClearKeyColour(glyphs[i]);
    }
    auto list = std::make_unique<CKqImageList>();
    list->Create(2, glyphs, nullptr);
    return list;
}

// The toolkit's tree with the control's rows: no branches of its own, every
// row drawn whole by the delegate.
class CTreeWidget final : public QTreeWidget {
public:
    explicit CTreeWidget(QWidget* parent) : QTreeWidget(parent) {}
    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;

protected:
    // Left empty so that the toolkit draws no expand marks beside the ones LayoutItem paints.
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The toolkit's own row painting is bypassed, so background, selection and text all have
        // to come from the delegate.
        itemDelegateForIndex(index)->paint(painter, option, index);
    }
};

// Links the toolkit's view to the control: the view asks it for sizes and painting, and it passes
// both on to the control's GetRowHeight and LayoutItem. It keeps a reference, so the control must
// outlive its use.
class CTreeDelegate final : public QStyledItemDelegate {
public:
    CTreeDelegate(CKqTreeCtrl& tree, QObject* parent) : QStyledItemDelegate(parent), m_tree(tree) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        return QSize(option.rect.width(), m_tree.GetRowHeight());
    }
    void paint(QPainter* painter, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // The cast relies on CreateWidget, which makes the widget as a CTreeWidget.
        auto* tree = static_cast<CTreeWidget*>(m_tree.Tree());
        HTREEITEM item = tree ? tree->itemFromIndex(index) : nullptr;
        RECT row{};
        // The rectangle comes from GetItemRect and not from the style option, so painting starts
        // from the same indented row that HitTest measures.
        if (item && m_tree.GetItemRect(item, &row)) {
            // LayoutItem changes font, pen and opacity; the save keeps those changes from reaching
            // the next row.
            painter->save();
            m_tree.LayoutItem(item, row, painter, nullptr);
            painter->restore();
        }
    }

private:
    CKqTreeCtrl& m_tree;
};

// Sees the viewport's mouse buttons before the toolkit does. Returning true ends the event there,
// which is how the control replaces the toolkit's selecting and expanding on a press.
class CTreeViewportFilter final : public QObject {
public:
    explicit CTreeViewportFilter(CKqTreeCtrl& tree) : m_tree(tree) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = mouse->position().toPoint();
        if (mouse->button() == Qt::RightButton) {
            // In mode 4 the right button only marks a drop target; the selection stays.
            m_tree.OnRButton(POINT{p.x(), p.y()}, event->type() == QEvent::MouseButtonPress);
            // Mode 4 swallows both press and release of the right button. In the other modes
            // OnRButton does nothing and the toolkit gets the event.
            return m_tree.GetTreeStyle() == 4;
        }
        if (mouse->button() != Qt::LeftButton || event->type() != QEvent::MouseButtonPress)
            return false;
        // TRUE comes back when the press met an item, so the toolkit sees only left presses on
        // empty space.
        return m_tree.OnLButtonDown(POINT{p.x(), p.y()}) != FALSE;
    }

private:
    CKqTreeCtrl& m_tree;
};

// Counts the ancestors: 0 for a top-level item or null, 2 for a grandchild of a top-level item.
// GetItemRect turns this into the indent.
int Depth(HTREEITEM item)
{
    int depth = 0;
    for (HTREEITEM p = item ? item->parent() : nullptr; p; p = p->parent())
        ++depth;
    return depth;
}

} // namespace

CKqTreeCtrl::CKqTreeCtrl() : m_crBack(RGB(128, 128, 128))
{
    // The interface object reaches its control through this pointer, so it is set before anything
    // can call it.
    m_xKqTree.m_pThis = this;
    SharedTreeSkins& skins = TreeSkins();
    // Only the first live control loads the lists; later ones just raise the count.
    if (skins.live++ == 0) {
        KQCtlRegisterStandardSkins();
        HINSTANCE module = KQCtlGetModuleInstance();
        skins.glyphs = MakeGlyphs(KQTREE_GLYPHS_ID);
        skins.mode1 = std::make_unique<CKqImageList>();
        // Modes 1 and 2 have six states, which LayoutItem picks as expanded, collapsed or
        // childless, each plain or selected.
        skins.mode1->Create(6, KQTREE_MODE1_SKIN_IDS, nullptr, module);
        skins.mode2 = std::make_unique<CKqImageList>();
        skins.mode2->Create(6, KQTREE_MODE2_SKIN_IDS, nullptr, module);
        skins.mode3 = std::make_unique<CKqImageList>();
        // Mode 3 builds a row from separate pieces, with indices 0 to 11.
        skins.mode3->Create(12, KQTREE_MODE3_SKIN_IDS, nullptr, module);
    }
}

CKqTreeCtrl::~CKqTreeCtrl()
{
    SharedTreeSkins& skins = TreeSkins();
    // The last control frees the lists. A control made afterwards finds the count at 0 and loads
    // them again, with the standard glyphs.
    if (--skins.live == 0) {
        skins.glyphs.reset();
        skins.mode1.reset();
        skins.mode2.reset();
        skins.mode3.reset();
    }
}

QWidget* CKqTreeCtrl::CreateWidget(QWidget* parent)
{
    return new CTreeWidget(parent);
}

QTreeWidget* CKqTreeCtrl::Tree() const
{
    // Null when there is no widget or it is not a tree; callers have to test the result.
    return qobject_cast<QTreeWidget*>(GetWidget());
}

IUnknown* CKqTreeCtrl::GetControlFace(REFIID riid)
{
    return riid == IID_IKQTree ? &m_xKqTree : nullptr;
}

BOOL CKqTreeCtrl::AcceptWindow(HWND, const KQCTLCREATESTRUCT* create)
{
    // A null create is accepted; only a create that has the bit set is refused.
    return create && (create->dwExStyle & kTreeRtlReading) ? FALSE : TRUE;
}

int CKqTreeCtrl::OnCreate(const KQCTLCREATESTRUCT& create)
{
    if (CKqBase::OnCreate(create) < 0)
        return -1;
    QTreeWidget* tree = Tree();
    // Without a tree widget the creation still counts as a success, just with nothing to set up.
    if (!tree)
        return 0;
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    tree->setIndentation(0); // the control indents the rows itself
    tree->setRootIsDecorated(false);
    // Holds because GetRowHeight does not depend on the item. It lets the view measure one row and
    // use that height for the rest.
    tree->setUniformRowHeights(true);
    tree->setFrameShape(QFrame::NoFrame);
    // setItemDelegate takes no ownership; the tree deletes the delegate because it is passed as
    // its parent.
    tree->setItemDelegate(new CTreeDelegate(*this, tree));
    QFont font;
    if (KQCtlGetFontOf(KQCtlGetFont(), font))
        tree->setFont(font);
    // The control owns the filter, since installEventFilter does not take it over.
    m_viewportFilter = std::make_unique<CTreeViewportFilter>(*this);
    tree->viewport()->installEventFilter(m_viewportFilter.get());
    // Comes after the delegate is set, because the layout it starts asks the delegate for the row
    // height.
    BuildGeometry();
    return 0;
}

int CKqTreeCtrl::GetRowHeight() const
{
    // A height set on the control wins over the one that belongs to the mode.
    return m_nItemHeight > 0 ? m_nItemHeight : static_cast<int>(m_geometry.cy);
}

// Brings everything that hangs on the mode up to date: row geometry, smallest indent, layout and
// background. It has to run after a change of mode or back colour. Skinned modes take the row
// height from state 0 of their skin, the others use 16.
void CKqTreeCtrl::BuildGeometry()
{
    SharedTreeSkins& skins = TreeSkins();
    SIZE state{};
    switch (m_nMode) {
    case 1:
        skins.mode1->GetSize(0, &state);
        m_geometry = SIZE{10, state.cy};
        break;
    case 2:
        skins.mode2->GetSize(0, &state);
        m_geometry = SIZE{24, state.cy};
        break;
    case 3:
        skins.mode3->GetSize(0, &state);
        m_geometry = SIZE{15, state.cy};
        break;
    default: m_geometry = SIZE{16, 16}; break;
    }
    // The same lower limit as in SetIndent, applied here to a value that did not pass through it.
    if (m_nIndent < 13)
        m_nIndent = 13;
    if (QTreeWidget* tree = Tree()) {
        // The view measures its rows again with the new height.
        tree->doItemsLayout();
        QPalette palette = tree->palette();
        // The palette's base colour shows where no row paints, such as the indent and the space
        // below the last row. It must match the fill LayoutItem uses: the common background in
        // modes 1 to 3, the control's own colour in modes 0 and 4.
        palette.setColor(QPalette::Base, m_nMode >= 1 && m_nMode <= 3 ? TreeColour(KQCtlGetBackgroundColor())
                                                                       : TreeColour(m_crBack));
        tree->setPalette(palette);
        tree->viewport()->update();
    }
}

void CKqTreeCtrl::SetIndent(int indent)
{
    // An indent of 5 becomes 13. A repaint is enough, as the indent moves rows sideways and leaves
    // their height alone.
    m_nIndent = std::max(13, indent);
    if (QTreeWidget* tree = Tree())
        tree->viewport()->update();
}

void CKqTreeCtrl::SetBkColor(COLORREF colour)
{
    // In modes 1 to 3 the colour is only remembered; it shows once the control is in mode 0 or 4.
    m_crBack = colour;
    BuildGeometry();
}

void CKqTreeCtrl::SetTreeStyle(int mode)
{
    // Mode 5 is not a painting mode of its own. It becomes mode 0 with the other glyph sheet and
    // rows as high as the control font.
    if (mode == 5) {
        TreeSkins().glyphs = MakeGlyphs(KQTREE_GLYPHS_ALT_ID);
        m_nMode = 0;
        QFont font;
        if (KQCtlGetFontOf(KQCtlGetFont(), font))
            m_nItemHeight = QFontMetrics(font).height();
    } else if (mode >= 0 && mode <= 4) {
        m_nMode = mode;
    } else {
        // A number outside 0 to 5 changes nothing and starts no new layout.
        return;
    }
    BuildGeometry();
}

HIMAGELIST CKqTreeCtrl::SetImageList(HIMAGELIST list, WPARAM kind)
{
    if (kind == KQ_TVSIL_NORMAL) {
        // The former list goes back to the caller. The control keeps only the handle and frees
        // neither list here.
        HIMAGELIST previous = m_hAppList;
        m_hAppList = list;
        if (QTreeWidget* tree = Tree())
            tree->viewport()->update();
        return previous;
    }
    // A state list is not stored. Asking for one switches to mode 3, which draws state icons from
    // its own skin, so GetImageList answers null for this kind.
    if (kind == KQ_TVSIL_STATE)
        SetTreeStyle(3);
    return nullptr;
}

HIMAGELIST CKqTreeCtrl::GetImageList(WPARAM kind) const
{
    return kind == KQ_TVSIL_NORMAL ? m_hAppList : nullptr;
}

HTREEITEM CKqTreeCtrl::InsertItem(LPCWSTR text, HTREEITEM parent, int image, int selectedImage)
{
    QTreeWidget* tree = Tree();
    if (!tree)
        return nullptr;
    // The constructor adds the item as the last child of its parent, or as the last top-level item
    // when parent is null, and the tree then owns it.
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, QString::fromWCharArray(text ? text : L""));
    // A negative image draws no icon. A negative selected image makes LayoutItem fall back to the
    // normal one.
    item->setData(0, kImageRole, image);
    item->setData(0, kSelectedImageRole, selectedImage);
    item->setData(0, kStateRole, 0u);
    return item;
}

UINT CKqTreeCtrl::GetItemState(HTREEITEM item) const
{
    if (!item)
        return 0;
    // The stored bits are the base; selection and expansion are read live from the toolkit, so
    // they cannot go stale after a change made elsewhere.
    UINT state = item->data(0, kStateRole).toUInt();
    if (item->isSelected())
        state |= KQ_TVIS_SELECTED;
    if (item->isExpanded())
        state |= KQ_TVIS_EXPANDED;
    if (item == m_hDropHilite)
        state |= KQ_TVIS_DROPHILITED;
    return state;
}

BOOL CKqTreeCtrl::SetItemState(HTREEITEM item, UINT state, UINT mask)
{
    if (!item)
        return FALSE;
    const UINT kept = KQ_TVIS_CUT | KQ_TVIS_BOLD | KQ_TVIS_OVERLAYMASK | KQ_TVIS_STATEIMAGEMASK;
    const UINT stored = item->data(0, kStateRole).toUInt();
    // Replaces only bits that are both in the mask and among the kept ones. With bold stored, a
    // mask of cut and bold and a state of cut, the result is cut alone; bits outside the mask
    // survive.
    item->setData(0, kStateRole, (stored & ~(mask & kept)) | (state & mask & kept));
    if (mask & KQ_TVIS_EXPANDED)
        item->setExpanded((state & KQ_TVIS_EXPANDED) != 0);
    if (mask & KQ_TVIS_SELECTED)
        item->setSelected((state & KQ_TVIS_SELECTED) != 0);
    if (mask & KQ_TVIS_DROPHILITED)
        m_hDropHilite = (state & KQ_TVIS_DROPHILITED) ? item : nullptr;
    return TRUE;
}

BOOL CKqTreeCtrl::Expand(HTREEITEM item, UINT action)
{
    // An item without children cannot be expanded or collapsed, so its flag stays as it is.
    if (!item || item->childCount() == 0)
        return FALSE;
    const bool was = item->isExpanded();
    switch (action) {
    case KQ_TVE_EXPAND: item->setExpanded(true); break;
    case KQ_TVE_COLLAPSE: item->setExpanded(false); break;
    case KQ_TVE_TOGGLE: item->setExpanded(!was); break;
    default: return FALSE;
    }
    // TRUE means the action was valid, not that something changed: expanding an expanded item also
    // gives TRUE. OnLButtonDown compares the flag itself before it notifies.
    return TRUE;
}

BOOL CKqTreeCtrl::SelectItem(HTREEITEM item)
{
    QTreeWidget* tree = Tree();
    if (!tree)
        return FALSE;
    tree->setCurrentItem(item);
    return TRUE;
}

HTREEITEM CKqTreeCtrl::GetSelectedItem() const
{
    QTreeWidget* tree = Tree();
    if (!tree)
        return nullptr;
    const auto selected = tree->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

// Gives the row from its indent to at least the right edge of the view, with right and bottom
// exclusive; QRect's are inclusive, hence the + 1. At depth 2 with an indent of 13 and no scroll,
// a 200 pixel wide view gives 26 to 200.
BOOL CKqTreeCtrl::GetItemRect(HTREEITEM item, RECT* rect) const
{
    QTreeWidget* tree = Tree();
    if (!tree || !item || !rect)
        return FALSE;
    const QRect row = tree->visualItemRect(item);
    // An item under a collapsed parent has no rectangle, and the caller's one is left untouched.
    if (!row.isValid())
        return FALSE;
    // The toolkit's row starts left of the view by the horizontal scroll.
    const LONG left = row.left() + Depth(item) * m_nIndent;
    *rect = RECT{left, row.top(), std::max<LONG>(row.right() + 1, tree->viewport()->width()), row.bottom() + 1};
    return TRUE;
}

void CKqTreeCtrl::DrawText(QPainter& painter, HTREEITEM item, const RECT& rect, int flags, bool ownFont)
{
    const UINT state = GetItemState(item);
    QFont font;
    KQCtlGetFontOf(SelectCtlFont(nullptr, nullptr), font);
    QColor text = TreeColour(static_cast<COLORREF>(m_bEnabled ? m_textColor : m_disabledTextColor));
    // Cut comes before bold: an item with both is grey in normal weight. Bold adds 300 to the
    // font's weight up to 900, so 400 becomes 700. Mode 3 passes true and shows neither.
    if (!ownFont) {
        if (state & KQ_TVIS_CUT)
            text = QColor(128, 128, 128);
        else if (state & KQ_TVIS_BOLD)
            font.setWeight(static_cast<QFont::Weight>(std::min(900, font.weight() + 300)));
    }
    painter.setFont(font);
    painter.setPen(text);
    // Without clipping, a text longer than its rectangle runs on past the edge.
    painter.drawText(ToQRect(rect), flags | Qt::TextSingleLine | Qt::TextDontClip, item->text(0));
}

// The one place that knows where the parts of a row lie, used for both painting and hit testing so
// that the two agree. With a painter it draws; with parts it hands out the rectangles; either may
// be null. The item must not be null, and row should come from GetItemRect.
void CKqTreeCtrl::LayoutItem(HTREEITEM item, const RECT& row, QPainter* painter, KQTREEHITRECTS* parts)
{
    KQTREEHITRECTS hit{};
    SharedTreeSkins& skins = TreeSkins();
    const UINT state = GetItemState(item);
    const bool selected = (state & KQ_TVIS_SELECTED) != 0;
    const bool children = item->childCount() > 0;
    const bool expanded = item->isExpanded();
    const int image = item->data(0, selected ? kSelectedImageRole : kImageRole).toInt();
    // With image 3 and selected image -1, a selected item still shows image 3.
    const int shownImage = selected && image < 0 ? item->data(0, kImageRole).toInt() : image;
    // Stays zero without an image list, so the text then moves up to the glyph.
    SIZE icon{};
    if (m_hAppList)
        m_hAppList->GetSize(0, &icon);
    const LONG h = row.bottom - row.top;
    switch (m_nMode) {
    case 0:
    case 4: {
        hit.button = RECT{row.left, row.top, row.left + 16, row.top + 16};
        hit.icon = m_hAppList ? RECT{row.left + 16, row.top, row.left + 16 + icon.cx, row.top + icon.cy} : RECT{};
        const LONG labelLeft = m_hAppList ? hit.icon.right : row.left + 16;
        // The label zone runs on to x = 3000, so a press far to the right of the text still counts
        // as the label.
        hit.label = RECT{labelLeft, row.top, 3000, row.top + h};
        if (!painter)
            break;
        painter->fillRect(ToQRect(row), TreeColour(m_crBack));
        // Childless items get no glyph, yet their button zone remains; a press there reaches
        // Expand, which refuses it.
        if (children)
            skins.glyphs->Draw(*painter, RECT{row.left, row.top, row.left + 16, row.top + 16}, expanded ? 1 : 0,
                               KQIL_NOSTRETCH);
        if (m_hAppList && shownImage >= 0) {
            // Only mode 4 fades the icon of a cut item; mode 0 shows it by the grey text alone.
            if (m_nMode == 4 && (state & KQ_TVIS_CUT))
                painter->setOpacity(0.5);
            m_hAppList->Draw(*painter, hit.icon, shownImage, KQIL_NOSTRETCH);
            // Back to full opacity, or the text would be faded too.
            painter->setOpacity(1.0);
        }
        // Leaves the switch, not the method, so the rectangles are still handed out.
        if (item->text(0).isEmpty())
            break;
        // The text begins 3 pixels after the icon: a 16 pixel wide icon puts it at row.left + 35.
        RECT text = RECT{row.left + 16 + icon.cx + 3, row.top, row.right, row.bottom};
        const QFontMetrics metrics(painter->font());
        // Mode 0 highlights the selected item regardless of focus. In mode 4 a drop target, while
        // there is one, takes the highlight from the selection; otherwise the selected item has it
        // only while the tree has the focus.
        bool highlight = false;
        if (m_nMode == 0)
            highlight = selected;
        else if (m_hDropHilite)
            highlight = item == m_hDropHilite;
        else
            highlight = selected && Tree() && Tree()->hasFocus();
        // Without the focus a tree that always shows its selection greys it;
        // a drop target elsewhere does the same to the selected item.
        const bool greyed = m_nMode == 4 && selected && !highlight &&
                            (m_hDropHilite || (KQCtlGetWindowStyle(GetCtlWindow()) & KQ_TVS_SHOWSELALWAYS));
        if (greyed) {
            const QPalette palette = Tree()->palette();
            const int width = metrics.horizontalAdvance(item->text(0)) + 3;
            painter->fillRect(QRect(text.left, text.top, width, h), palette.color(QPalette::Active, QPalette::Button));
            painter->setPen(palette.color(QPalette::Active, QPalette::ButtonText));
            painter->drawText(ToQRect(text), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->text(0));
        } else if (highlight) {
            const QPalette palette = Tree()->palette();
            // The bar covers the text and 3 pixels more, not the whole row.
            const int width = metrics.horizontalAdvance(item->text(0)) + 3;
            painter->fillRect(QRect(text.left, text.top, width, h), palette.color(QPalette::Active, QPalette::Highlight));
            QFont font;
            KQCtlGetFontOf(SelectCtlFont(nullptr, nullptr), font);
            painter->setFont(font);
            painter->setPen(palette.color(QPalette::Active, QPalette::HighlightedText));
            painter->drawText(ToQRect(text), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item->text(0));
        } else {
            DrawText(*painter, item, text, Qt::AlignLeft | Qt::AlignVCenter, false);
        }
        break;
    }
    case 1:
    case 2: {
        // Even states are plain and odd ones selected: expanded is 0, collapsed 2, childless 4. A
        // collapsed, selected item therefore gets state 3.
        int skinState = children ? (expanded ? 0 : 2) : 4;
        if (selected)
            ++skinState;
        if (m_nMode == 1) {
            // Positions within the skin, moved to the row. Between 25 and 28 lies no part, so
            // HitTest answers 0 there and a press only sets the focus. The icon rectangle stays
            // empty in mode 1 and is never hit.
            hit.button = Offset(RECT{6, 0, 25, 19}, row.left, row.top);
            hit.label = Offset(RECT{28, 0, 3000, 19}, row.left, row.top);
        } else {
            hit.button = Offset(RECT{0, 0, 24, 29}, row.left, row.top);
            hit.icon = Offset(RECT{26, 1, 46, 30}, row.left, row.top);
            hit.label = Offset(RECT{48, 1, 3000, 30}, row.left, row.top);
        }
        if (!painter)
            break;
        CKqImageList& skin = m_nMode == 1 ? *skins.mode1 : *skins.mode2;
        // The skin list is common to the controls, so the fill colour is set before each draw.
        skin.SetFillColour(KQCtlGetBackgroundColor());
        skin.Draw(*painter, row, skinState, KQIL_FILL);
        if (m_nMode == 2 && m_hAppList && shownImage >= 0) {
            const QImage* source = m_hAppList->GetState(shownImage);
            // The picture is scaled to 20 x 20 whatever its own size.
            if (source)
                painter->drawImage(ToQRect(Offset(RECT{26, 5, 46, 25}, row.left, row.top)), *source);
        }
        const RECT text = m_nMode == 1 ? RECT{row.left + 34, row.top + 2, row.right, row.bottom}
                                       : RECT{row.left + 59, row.top + 3, row.right, row.bottom};
        DrawText(*painter, item, text, m_nMode == 1 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignTop,
                 false);
        break;
    }
    case 3: {
        // The index of the state image sits in the bits from 12 up: a state of 0x2000 gives index
        // 2.
        const UINT index = (state & KQ_TVIS_STATEIMAGEMASK) >> 12;
        // Index 0 gives piece 0, odd indices piece 2 and index 2 piece 1. Higher even ones go by
        // their second bit: 4 gives piece 0, 6 gives piece 1.
        int statePiece = 0;
        if (index == 0)
            statePiece = 0;
        else if (index & 1)
            statePiece = 2;
        else if (index == 2)
            statePiece = 1;
        else
            statePiece = (index & 2) ? 1 : 0;
        // From left to right: state icon, button (7 expanded, 9 collapsed, 11 childless), icon
        // field (6 with an image list, 5 without) and label (4 selected, 3 plain).
        const int pieces[4] = {statePiece, children ? (expanded ? 7 : 9) : 11, m_hAppList ? 6 : 5, selected ? 4 : 3};
        RECT* rects[4] = {&hit.stateIcon, &hit.button, &hit.icon, &hit.label};
        LONG x = row.left;
        // Each piece starts where the one before ended, so the sizes must be read even when
        // nothing is painted. Afterwards x is the right edge of the last piece, and the text
        // starts 5 pixels beyond it.
        for (int i = 0; i < 4; ++i) {
            SIZE size{};
            skins.mode3->GetSize(pieces[i], &size);
            *rects[i] = RECT{x, row.top, x + size.cx, row.top + size.cy};
            if (painter) {
                skins.mode3->SetFillColour(KQCtlGetBackgroundColor());
                skins.mode3->Draw(*painter, *rects[i], pieces[i], i == 3 ? KQIL_FILL : KQIL_NOSTRETCH);
            }
            x += size.cx;
        }
        // The picture is scaled to 9 x 9 inside the icon field.
        if (painter && m_hAppList && shownImage >= 0)
            if (const QImage* source = m_hAppList->GetState(shownImage))
                painter->drawImage(ToQRect(Offset(RECT{3, 5, 12, 14}, hit.icon.left, hit.icon.top)), *source);
        if (painter)
            DrawText(*painter, item, RECT{x + 5, row.top, row.right, row.bottom}, Qt::AlignLeft | Qt::AlignVCenter,
                     true);
        break;
    }
    default: break;
    }
    // Parts the mode does not have stay empty, and Inside never matches an empty rectangle.
    if (parts)
        *parts = hit;
}

HTREEITEM CKqTreeCtrl::HitTest(POINT point, UINT* flags)
{
    QTreeWidget* tree = Tree();
    UINT answer = 0;
    const QWidget* viewport = tree ? tree->viewport() : nullptr;
    // Left or right of the view the row's item still answers, as the toolkit's tree does not.
    const int x = viewport ? std::clamp<int>(point.x, 0, std::max(0, viewport->width() - 1)) : point.x;
    HTREEITEM item = tree ? tree->itemAt(QPoint(x, point.y)) : nullptr;
    // The directions can combine, as below and to the right. A point 5 pixels left of a row
    // answers with that row's item and the left flag.
    if (viewport) {
        if (point.y < 0)
            answer |= KQ_TVHT_ABOVE;
        else if (point.y >= viewport->height())
            answer |= KQ_TVHT_BELOW;
        if (point.x < 0)
            answer |= KQ_TVHT_TOLEFT;
        else if (point.x >= viewport->width())
            answer |= KQ_TVHT_TORIGHT;
    }
    // Parts are looked up only for points within the view. Passing no painter makes LayoutItem
    // measure without drawing.
    if (!answer && item) {
        RECT row{};
        GetItemRect(item, &row);
        LayoutItem(item, row, nullptr, &m_hit);
        if (Inside(m_hit.stateIcon, point))
            answer = KQ_TVHT_ONITEMSTATEICON;
        else if (Inside(m_hit.button, point))
            answer = KQ_TVHT_ONITEMBUTTON;
        else if (Inside(m_hit.label, point))
            answer = KQ_TVHT_ONITEMLABEL;
        else if (Inside(m_hit.icon, point))
            answer = KQ_TVHT_ONITEMICON;
        else
            answer = m_nMode == 4 ? KQ_TVHT_NOWHERE : 0;
    } else if (!answer) {
        // Within the view but on no row.
        answer = KQ_TVHT_NOWHERE;
    }
    if (flags)
        *flags = answer;
    return item;
}

LRESULT CKqTreeCtrl::NotifyTree(int code, UINT action, HTREEITEM item)
{
    HWND parent = KQCtlGetParent(GetCtlWindow());
    // Without a parent the answer is 0, which OnLButtonDown takes as leave to go on.
    if (!parent)
        return 0;
    // Lives on the stack until the send returns, so the receiver must not keep the pointer.
    KQTREENOTIFY note{GetCtlWindow(), static_cast<UINT_PTR>(GetCtlId()), code, action, item, GetItemState(item), 0};
    return KQCtlSendMessage(parent, KQ_WM_NOTIFY, static_cast<WPARAM>(GetCtlId()), reinterpret_cast<LPARAM>(&note));
}

BOOL CKqTreeCtrl::OnLButtonDown(POINT point)
{
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    if (!item)
        return FALSE;
    const bool onIcon = flags == KQ_TVHT_ONITEMICON;
    const bool onLabel = flags == KQ_TVHT_ONITEMLABEL;
    const bool onButton = flags == KQ_TVHT_ONITEMBUTTON;
    if (m_nMode == 4) {
        // Read before SelectItem, since the choice below depends on what was selected before the
        // press.
        const HTREEITEM wasSelected = GetSelectedItem();
        if (onIcon || onLabel)
            SelectItem(item);
        // In mode 4 a press on the label of a newly selected item only expands it; a second press
        // on it toggles. The button toggles each time, and the icon only selects.
        if (onButton || onLabel)
            Expand(item, onLabel && item != wasSelected ? KQ_TVE_EXPAND : KQ_TVE_TOGGLE);
        return TRUE;
    }
    if (onIcon || onLabel || onButton || flags == KQ_TVHT_ONITEMSTATEICON) {
        // True only while the parent handles the click notice.
        m_bOwnClick = TRUE;
        const LRESULT answer = NotifyTree(KQ_NM_CLICK, 0, item);
        m_bOwnClick = FALSE;
        // A nonzero answer means the parent took the click: no expanding, focus or selection
        // follows.
        if (answer != 0)
            return TRUE;
        if (onButton) {
            const bool was = item->isExpanded();
            Expand(item, KQ_TVE_TOGGLE);
            // The parent hears of an expansion only if the flag really changed, so a press on a
            // childless item's button sends no such notice.
            if (item->isExpanded() != was)
                NotifyTree(KQ_TVN_ITEMEXPANDEDW, item->isExpanded() ? KQ_TVE_EXPAND : KQ_TVE_COLLAPSE, item);
            return TRUE;
        }
    }
    // The toolkit's own handling of a press is the focus; the selection follows the icon and label only.
    if (QTreeWidget* tree = Tree())
        tree->setFocus();
    // A press on the state icon gets as far as the notice and the focus, but does not select.
    if (onIcon || onLabel)
        SelectItem(item);
    return TRUE;
}

// Runs the drop highlight of mode 4: set on press, gone on release. LayoutItem reads it when
// painting, hence the repaint at the end.
void CKqTreeCtrl::OnRButton(POINT point, BOOL down)
{
    if (m_nMode != 4)
        return;
    QTreeWidget* tree = Tree();
    // A press on the selected item or on empty space sets no target.
    if (!down) {
        // The highlight lasts while the button is held.
        m_hDropHilite = nullptr;
    } else if (HTREEITEM item = HitTest(point, nullptr); item && item != GetSelectedItem()) {
        m_hDropHilite = item;
    }
    if (tree)
        tree->viewport()->update();
}

bool CKqTreeCtrl::OnWidgetEvent(QEvent* event)
{
    return CKqBase::OnWidgetEvent(event);
}

LRESULT CKqTreeCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case KQ_TVM_SETIMAGELIST:
        // The kind comes in wParam and the list in lParam; the answer is the former list, or null
        // for other kinds.
        return reinterpret_cast<LRESULT>(SetImageList(reinterpret_cast<HIMAGELIST>(lParam), wParam));
    case KQ_TVM_GETIMAGELIST: return reinterpret_cast<LRESULT>(GetImageList(wParam));
    case KQ_TVM_HITTEST: {
        auto* info = reinterpret_cast<KQTVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        // Fills in the caller's structure as well as returning the item.
        info->item = HitTest(info->pt, &info->flags);
        return reinterpret_cast<LRESULT>(info->item);
    }
    default: break;
    }
    return CKqBase::WindowProc(message, wParam, lParam);
}

KQ_FORWARD_CONTROL_FACE(CKqTreeCtrl, XKqTree)

STDMETHODIMP CKqTreeCtrl::XKqTree::SetSkinFromResourceIds(UINT count, const int* ids, const RECT* repeat,
                                                          HINSTANCE module)
{
    m_pThis->LoadSkinById(static_cast<int>(count), ids, repeat, module);
    return S_OK;
}

STDMETHODIMP CKqTreeCtrl::XKqTree::SetSkinFromResourceName(LPCWSTR prefix, const RECT* repeat, HINSTANCE module)
{
    static LPCWSTR const none[] = {L"", nullptr};
    m_pThis->LoadSkinImageList(prefix, none, repeat, module);
    return S_OK;
}

STDMETHODIMP CKqTreeCtrl::XKqTree::SetTreeStyle(int mode)
{
    // S_OK also answers a mode number that the control ignores.
    m_pThis->SetTreeStyle(mode);
    return S_OK;
}

void KQCtlRegisterTreeClass()
{
    // The static's initialiser runs once, so calling this again does not register the class twice.
    static const bool registered = [] {
        KQCtlRegisterControlClass(L"CKqTreeCtrl", []() -> CKqBase* { return new CKqTreeCtrl; });
        return true;
    }();
    (void)registered;
}
