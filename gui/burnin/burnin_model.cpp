/*
 * Shows the groups and keywords of one burn-in preset as a two-level tree of eight columns for Qt
 * views, and writes edits back to the library's objects. SetPreset builds the tree under a hidden
 * root item, and model indexes carry raw pointers to these items, so rows may come and go only
 * between the matching begin and end calls. A cell edit runs from setData through the item's
 * SetData; a group row writes straight to its library group, while a keyword row changes just its
 * own id. Keyword edits therefore reach the group only once its whole keyword list has been set
 * again. Creating and deleting presets goes to the burn-in manager and leaves the tree alone.
 */
#include "burnin/burnin_model.h"

#include "common/app_constants.h"
#include "common/app_utils.h"
#include "common/wait_cursor.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QSize>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace BurnInMeta {

void RegisterTypes()
{
    // The initializer of a static local runs once, so repeated calls cost next to nothing. Both
    // the model's constructor and the value conversions call this, which makes the conversions
    // usable before a model exists.
    static const bool registered = [] {
        qRegisterMetaType<Quaymark::QZBurnInGroupPtr>("Quaymark::QZBurnInGroupPtr");
        qRegisterMetaType<Quaymark::BI_JUSTIFY_H>("Quaymark::BI_JUSTIFY_H");
        qRegisterMetaType<Quaymark::BI_JUSTIFY_V>("Quaymark::BI_JUSTIFY_V");
        qRegisterMetaType<Quaymark::QZKeyword::QZKeywordID>("Quaymark::QZKeyword::QZKeywordID");
        AppUtils::BurnInPresetMetaType();
        return true;
    }();
    (void)registered;
}

// Demands an exact type match and converts nothing: a variant holding the plain int 2 yields the
// enumerator with value 0, as does an empty variant. Callers must wrap the enum itself with
// QVariant::fromValue, as GetData does for the edit role.
template <class T> static T BurnInValueOf(const QVariant& value)
{
    RegisterTypes();
    return value.metaType() == QMetaType::fromType<T>() ? value.value<T>() : static_cast<T>(0);
}

Quaymark::QZKeyword::QZKeywordID KeywordOf(const QVariant& value)
{
    return BurnInValueOf<Quaymark::QZKeyword::QZKeywordID>(value);
}

Quaymark::BI_JUSTIFY_H JustifyHOf(const QVariant& value)
{
    return BurnInValueOf<Quaymark::BI_JUSTIFY_H>(value);
}

Quaymark::BI_JUSTIFY_V JustifyVOf(const QVariant& value)
{
    return BurnInValueOf<Quaymark::BI_JUSTIFY_V>(value);
}

} // namespace BurnInMeta

namespace {

// Row kinds returned by GetType. PRESET_ROW belongs to the root, which has no index of its own, so
// views meet only the other two.
enum BurnInItemType { PRESET_ROW = 0, GROUP_ROW = 1, KEYWORD_ROW = 2 };
// Column types, not positions on screen; ColumnType translates a position into one of these. The
// order must match the header and tooltip arrays in the model's constructor, which are indexed by
// these values.
enum BurnInColumn { COL_NAME = 0, COL_X, COL_Y, COL_JUSTIFY_H, COL_JUSTIFY_V, COL_FONT, COL_HEIGHT, COL_SEPARATOR };

// Measures the sample in the default item view font, so cell sizes follow the font in use instead
// of fixed pixels.
QSize BurnInSizeHint(const char* sample, int lines)
{
    const QFontMetrics metrics(QStyleOptionViewItem().font);
    return QSize(metrics.horizontalAdvance(QLatin1String(sample)), lines * metrics.height());
}

// Font heights are whole numbers from 1 to 999; any other text is refused.
bool ReadFontHeight(const QVariant& value, int& height)
{
    bool ok = false;
    const int parsed = value.toString().trimmed().toInt(&ok);
    // " 72 " is trimmed and accepted, while "0", "1000" and "12.5" are refused. On refusal the
    // caller's height stays as it was.
    if (!ok || parsed < 1 || parsed > 999)
        return false;
    height = parsed;
    return true;
}

// The assertion vanishes in release builds, so callers still have to test the returned pointer, as
// CreatePreset and DeletePreset do.
boost::shared_ptr<Quaymark::QZBurnInMgr> BurnInManager()
{
    boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
    Quaymark::GetBurnInMgr(manager);
    Q_ASSERT_X(manager.get(), "BurnInModel", "l_BurnInMgr.get()");
    return manager;
}

} // namespace

// The root of the tree, which stands for the invalid index. It only holds the group items, hence
// no flags and no data.
class BurnInModel::PresetItem : public BurnInModel::AbstractItem {
public:
    PresetItem() : AbstractItem(nullptr) {}
    int GetType() const override { return PRESET_ROW; }
    Qt::ItemFlags GetFlags(int) const override { return Qt::NoItemFlags; }
    QVariant GetData(int, int) const override { return QVariant(); }
    bool SetData(const QVariant&, int, int) override { return false; }
};

// A top-level row. It keeps a shared pointer to the library's group and caches none of its values,
// so every read shows the group's present state and every accepted edit takes effect in it at
// once.
class BurnInModel::GroupItem : public BurnInModel::AbstractItem {
public:
    GroupItem(AbstractItem* parent, Quaymark::QZBurnInGroupPtr group) : AbstractItem(parent), m_Group(std::move(group))
    {
        // Checks the member through the getter, because the parameter has already been moved from
        // at this point.
        Q_ASSERT_X(GetGroupPtr().get(), "GroupItem", "GetGroupPtr().get()");
    }
    int GetType() const override { return GROUP_ROW; }
    Quaymark::QZBurnInGroupPtr GetGroupPtr() const override { return m_Group; }
    Qt::ItemFlags GetFlags(int type) const override
    {
        // The name cell shows a fixed label and SetData has no case for it, so it is the one group
        // cell that is not editable.
        if (type == COL_NAME)
            return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
        return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled;
    }
    QVariant GetData(int type, int role) const override
    {
        const Quaymark::QZBurnInGroupPtr& group = m_Group;
        Q_ASSERT_X(group.get(), "GroupItem", "l_GroupPtr.get()");
        // Group rows ask for two text lines against one for keywords. The name column asks for the
        // width of twenty digits and the separator column for four; the rest return no hint.
        if (role == Qt::SizeHintRole) {
            if (type == COL_NAME)
                return BurnInSizeHint("12345678901234567890", 2);
            if (type == COL_SEPARATOR)
                return BurnInSizeHint("1234", 2);
            return QVariant();
        }
        if (role == Qt::DecorationRole)
            return type == COL_NAME ? QVariant(AppConstants::Icon(AppConstants::k_BurnInIcon)) : QVariant();
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return QVariant();
        const bool display = role == Qt::DisplayRole;
        switch (type) {
        // The edit role hands out the shared pointer to the group itself, so whoever reads it
        // works on the live object and not on a copy.
        case COL_NAME: return display ? QVariant(QStringLiteral("Group")) : QVariant::fromValue(group);
        case COL_X: return group->GetPercentX();
        case COL_Y: return group->GetPercentY();
        case COL_JUSTIFY_H:
            // Views get a readable name, while the edit role carries the enum value in the exact
            // type that JustifyHOf accepts on the way back.
            return display ? QVariant(AppUtils::GetHorizontalJustifyNames().value(group->GetJustifyH()))
                           : QVariant::fromValue(group->GetJustifyH());
        case COL_JUSTIFY_V:
            return display ? QVariant(AppUtils::GetVerticalJustifyNames().value(group->GetJustifyV()))
                           : QVariant::fromValue(group->GetJustifyV());
        case COL_FONT: return QString::fromStdWString(group->GetFontName());
        case COL_HEIGHT: return group->GetFontHeight();
        case COL_SEPARATOR: return QString::fromStdWString(group->GetSeparator());
        default: return QVariant();
        }
    }
    // Returns true only when the group ends up different, since setData turns that result into the
    // dataChanged signal. Most cases read the value back after setting it, so an edit that leaves
    // the stored value as it was does not count as a change.
    bool SetData(const QVariant& value, int type, int role) override
    {
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return false;
        Quaymark::QZBurnInGroup& group = *m_Group;
        switch (type) {
        case COL_X: {
            const int old = group.GetPercentX();
            group.SetPercentX(value.toInt());
            return old != group.GetPercentX();
        }
        case COL_Y: {
            const int old = group.GetPercentY();
            group.SetPercentY(value.toInt());
            return old != group.GetPercentY();
        }
        case COL_HEIGHT: {
            int height = 0;
            // Refused text leaves before the group is touched, so the old height stays and no
            // change is signalled.
            if (!ReadFontHeight(value, height))
                return false;
            const int old = group.GetFontHeight();
            group.SetFontHeight(height);
            return old != height;
        }
        case COL_JUSTIFY_H: {
            const auto old = group.GetJustifyH();
            group.SetJustifyH(BurnInMeta::JustifyHOf(value));
            return old != group.GetJustifyH();
        }
        case COL_JUSTIFY_V: {
            const auto old = group.GetJustifyV();
            group.SetJustifyV(BurnInMeta::JustifyVOf(value));
            return old != group.GetJustifyV();
        }
        case COL_FONT: {
            const std::wstring old = group.GetFontName();
            // The value is read as a QFont and only its family is kept; size and style are
            // dropped. Reading the cell gives the family name as plain text in both roles.
            const std::wstring family = value.value<QFont>().family().toStdWString();
            group.SetFontName(family);
            return old != family;
        }
        case COL_SEPARATOR: {
            const std::wstring old = group.GetSeparator();
            group.SetSeparator(AppUtils::ToLibraryText(value.toString()));
            return old != group.GetSeparator();
        }
        default: return false;
        }
    }

private:
    Quaymark::QZBurnInGroupPtr m_Group;
};

// A leaf row under a group. It holds its own copy of the keyword id, with no link to the group's
// keyword list, and uses the name column alone.
class BurnInModel::KeywordItem : public BurnInModel::AbstractItem {
public:
    KeywordItem(AbstractItem* parent, Quaymark::QZKeyword::QZKeywordID id) : AbstractItem(parent), m_Id(id) {}
    int GetType() const override { return KEYWORD_ROW; }
    Quaymark::QZKeyword::QZKeywordID GetKeywordID() const override { return m_Id; }
    Qt::ItemFlags GetFlags(int type) const override
    {
        return type == COL_NAME ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
    }
    QVariant GetData(int type, int role) const override
    {
        if (type != COL_NAME)
            return QVariant();
        switch (role) {
        case Qt::DisplayRole: return AppUtils::KeywordShortNames().value(static_cast<int>(m_Id));
        case Qt::EditRole: return QVariant::fromValue(m_Id);
        case Qt::SizeHintRole: return BurnInSizeHint("12345678901234567890", 1);
        default: return QVariant();
        }
    }
    bool SetData(const QVariant& value, int type, int role) override
    {
        if (type != COL_NAME || (role != Qt::DisplayRole && role != Qt::EditRole))
            return false;
        const auto old = m_Id;
        // Changes this row only. The group's list still has the old id until WriteKeywords runs,
        // as MoveSelectedKeywords does after its swaps.
        m_Id = BurnInMeta::KeywordOf(value);
        return old != m_Id;
    }

private:
    Quaymark::QZKeyword::QZKeywordID m_Id;
};

// An item owns its children, and each child's destructor frees the level below. An item does not
// take itself off its parent's list, so a single child has to go through RemoveChild.
BurnInModel::AbstractItem::~AbstractItem()
{
    for (AbstractItem* child : m_Children)
        delete child;
}

bool BurnInModel::AbstractItem::AppendChild(AbstractItem* item)
{
    if (!item)
        return false;
    m_Children.push_back(item);
    return true;
}

bool BurnInModel::AbstractItem::InsertChild(int position, AbstractItem* item)
{
    if (!item)
        return false;
    // Positions out of range are pulled in rather than refused: with four children, -3 inserts at
    // the front and 9 appends.
    position = std::clamp(position, 0, GetChildCount());
    m_Children.insert(m_Children.begin() + position, item);
    return true;
}

bool BurnInModel::AbstractItem::RemoveChild(AbstractItem* item)
{
    if (!item)
        return false;
    item->ClearChildren();
    const auto it = std::find(m_Children.begin(), m_Children.end(), item);
    if (it == m_Children.end())
        return false;
    // The pointer leaves the list before the item is freed; otherwise the parent's destructor
    // would delete it a second time.
    m_Children.erase(it);
    delete item;
    return true;
}

BurnInModel::AbstractItem* BurnInModel::AbstractItem::GetChild(int row) const
{
    // A row out of range gives null, which index() turns into an invalid index.
    // MoveSelectedKeywords relies on this to stop at the ends of a group.
    return row >= 0 && row < GetChildCount() ? m_Children[static_cast<std::size_t>(row)] : nullptr;
}

int BurnInModel::AbstractItem::GetRow() const
{
    // Looked up every time: rows shift whenever the parent's list changes.
    if (!m_pParent)
        return 0;
    const auto& siblings = m_pParent->m_Children;
    return static_cast<int>(std::find(siblings.begin(), siblings.end(), this) - siblings.begin());
}

bool BurnInModel::AbstractItem::ClearChildren()
{
    for (AbstractItem* child : m_Children) {
        child->ClearChildren();
        delete child;
    }
    // The children are already freed, so their pointers must not stay behind for the destructor to
    // delete again.
    m_Children.clear();
    return !m_Children.empty();
}

BurnInModel::BurnInModel(QObject* parent) : QAbstractItemModel(parent), m_pRoot(new PresetItem())
{
    BurnInMeta::RegisterTypes();
    const char* headers[] = {"Name", "% X", "% Y", "Horizontal", "Vertical", "Font", "Size", "Separator"};
    const char* tips[] = {"Name", "X Percent", "Y Percent", "Justify Horizontal", "Justify Vertical",
                          "Font Name", "Font Height", "Separator"};
    // The count has to grow together with the column enum and both arrays. Each type starts at the
    // position equal to its value, and the size of the position map is what columnCount reports.
    for (int type = 0; type < 8; ++type) {
        m_ColumnTypeToHeader[type] = tr(headers[type]);
        m_ColumnTypeToToolTip[type] = tr(tips[type]);
        m_ColumnTypeToPosition[type] = type;
    }
    Q_ASSERT_X(m_ColumnTypeToPosition.size() == m_ColumnTypeToHeader.size(), "BurnInModel",
               "m_ColumnTypeToPosition.size() == m_ColumnTypeToHeader.size()");
}

BurnInModel::~BurnInModel()
{
    delete m_pRoot;
}

BurnInModel::AbstractItem* BurnInModel::ItemOf(const QModelIndex& index) const
{
    // An invalid index means the root, as Qt uses it for the parent of top-level rows. Methods
    // that must not act on the root test isValid first.
    return index.isValid() ? static_cast<AbstractItem*>(index.internalPointer()) : m_pRoot;
}

int BurnInModel::ColumnType(int column) const
{
    // Looks the map up backwards, from position to type, so reordering columns needs only other
    // positions in the map. A position that is not found counts as the name column.
    for (auto it = m_ColumnTypeToPosition.cbegin(); it != m_ColumnTypeToPosition.cend(); ++it)
        if (it.value() == column)
            return it.key();
    return 0;
}

QModelIndex BurnInModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!m_pRoot || column < 0 || column >= columnCount())
        return QModelIndex();
    AbstractItem* parentItem = ItemOf(parent);
    AbstractItem* child = parentItem ? parentItem->GetChild(row) : nullptr;
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex BurnInModel::parent(const QModelIndex& index) const
{
    if (!m_pRoot || !index.isValid())
        return QModelIndex();
    AbstractItem* parentItem = ItemOf(index)->GetParent();
    // Groups hang below the root, which is never exposed, so their parent is the invalid index.
    // Only keyword rows get a valid parent.
    if (!parentItem || parentItem == m_pRoot)
        return QModelIndex();
    return createIndex(parentItem->GetRow(), 0, parentItem);
}

int BurnInModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children, as Qt's tree convention has it: asking under a group's "% X"
    // cell gives 0 even when the group holds keywords.
    if (!m_pRoot || (parent.isValid() && parent.column() != 0))
        return 0;
    AbstractItem* item = ItemOf(parent);
    return item ? item->GetChildCount() : 0;
}

int BurnInModel::columnCount(const QModelIndex&) const
{
    return m_pRoot ? static_cast<int>(m_ColumnTypeToPosition.size()) : 0;
}

QVariant BurnInModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const int type = ColumnType(index.column());
    // Tooltips depend on the column alone and are answered here, without asking the item.
    if (role == Qt::ToolTipRole)
        return m_ColumnTypeToToolTip.value(type);
    return ItemOf(index)->GetData(type, role);
}

bool BurnInModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    AbstractItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (!item)
        return false;
    const bool changed = item->SetData(value, ColumnType(index.column()), role);
    // Listeners hear of real changes only; a refused or identical value sends no signal.
    if (changed)
        Q_EMIT dataChanged(index, index);
    return changed;
}

QVariant BurnInModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole)
        return m_ColumnTypeToHeader.value(ColumnType(section));
    if (role == Qt::ToolTipRole)
        return m_ColumnTypeToToolTip.value(ColumnType(section));
    return QAbstractItemModel::headerData(section, orientation, role);
}

Qt::ItemFlags BurnInModel::flags(const QModelIndex& index) const
{
    if (!m_pRoot || !index.isValid())
        return Qt::NoItemFlags;
    return ItemOf(index)->GetFlags(ColumnType(index.column()));
}

bool BurnInModel::Clear()
{
    const bool had = m_pRoot && m_pRoot->HasChildren();
    // Old indexes point at items about to be freed, so the whole swap of the root sits inside a
    // model reset, which makes views and selection models drop what they hold.
    beginResetModel();
    delete m_pRoot;
    m_pRoot = new PresetItem();
    endResetModel();
    return had;
}

// Rebuilds the tree from the library's data, so earlier indexes and the selection are lost. A null
// preset, or one without groups, leaves an empty tree and returns false.
bool BurnInModel::SetPreset(const Quaymark::QZBurnInPresetPtr& preset)
{
    WaitCursor wait;
    Clear();
    std::list<Quaymark::QZBurnInGroupPtr> groups;
    if (!preset || !preset->GetGroups(groups) || groups.empty())
        return false;
    beginInsertRows(QModelIndex(), 0, static_cast<int>(groups.size()) - 1);
    for (const Quaymark::QZBurnInGroupPtr& group : groups) {
        Q_ASSERT_X(group.get(), "SetPreset", "l_BurnInGroupPtr.get()");
        m_pRoot->AppendChild(new GroupItem(m_pRoot, group));
    }
    endInsertRows();
    // Keywords need a second pass, because their rows are announced under a group index that
    // exists only once the group rows are in place.
    for (int row = 0; row < m_pRoot->GetChildCount(); ++row) {
        AbstractItem* item = m_pRoot->GetChild(row);
        const std::list<Quaymark::QZKeyword> keywords = item->GetGroupPtr()->GetKeywordList();
        // A group without keywords would announce the rows 0 to -1, which is not a valid range.
        if (keywords.empty())
            continue;
        beginInsertRows(index(row, 0), 0, static_cast<int>(keywords.size()) - 1);
        for (const Quaymark::QZKeyword& keyword : keywords)
            item->AppendChild(new KeywordItem(item, keyword.GetID()));
        endInsertRows();
    }
    return true;
}

QModelIndex BurnInModel::InsertGroup(const Quaymark::QZBurnInPresetPtr& preset, const QModelIndex& current)
{
    if (!preset)
        return QModelIndex();
    int position = 0;
    // The new group goes right after the current one, whether the group or one of its keywords is
    // current. With a keyword of the group at row 1 current, the position is 2; with nothing
    // current it is 0.
    if (current.isValid())
        position = (current.parent().isValid() ? current.parent().row() : current.row()) + 1;
    Quaymark::QZBurnInGroupPtr group;
    // The library creates its group first, at the same position the row will take. If that fails,
    // the tree has not been touched.
    if (!preset->CreateDefaultGroup(group, position) || !group)
        return QModelIndex();
    beginInsertRows(QModelIndex(), position, position);
    m_pRoot->InsertChild(position, new GroupItem(m_pRoot, group));
    endInsertRows();
    return index(position, 0);
}

// Carries the order and ids of a group's keyword rows over to the library. The list is replaced as
// a whole, each entry as KT_SIMPLE, and no signal is sent, so callers emit dataChanged themselves.
void BurnInModel::WriteKeywords(AbstractItem* groupItem)
{
    const Quaymark::QZBurnInGroupPtr group = groupItem ? groupItem->GetGroupPtr() : Quaymark::QZBurnInGroupPtr();
    if (!group)
        return;
    std::list<Quaymark::QZKeyword> keywords;
    for (int row = 0; row < groupItem->GetChildCount(); ++row)
        keywords.emplace_back(groupItem->GetChild(row)->GetKeywordID(), Quaymark::QZKeyword::KT_SIMPLE);
    group->SetKeywordList(keywords);
}

QModelIndex BurnInModel::AddKeywords(const QList<Quaymark::QZKeyword>& keywords, QItemSelectionModel* selection)
{
    const QModelIndexList selected = selection->selectedIndexes();
    if (selected.isEmpty() || keywords.isEmpty())
        return QModelIndex();
    const QModelIndex first = selected.first();
    const bool onGroup = !first.parent().isValid();
    const QModelIndex groupIndex = onGroup ? first.sibling(first.row(), 0) : first.parent();
    AbstractItem* groupItem = ItemOf(groupIndex);
    // With a group selected, the keywords go to its top; with a keyword selected, they follow it.
    // Two keywords added after row 2 take rows 3 and 4.
    int row = onGroup ? 0 : first.row() + 1;
    beginInsertRows(groupIndex, row, row + static_cast<int>(keywords.size()) - 1);
    for (const Quaymark::QZKeyword& keyword : keywords) {
        Q_ASSERT_X(keyword.GetID() != Quaymark::QZKeyword::KW_NEW_GROUP, "AddKeywords", "not a group keyword");
        groupItem->InsertChild(row++, new KeywordItem(groupItem, keyword.GetID()));
    }
    endInsertRows();
    // The loop has moved row one past the last insertion, so row - 1 is the last new keyword.
    // Making it current lets the next call continue below it.
    selection->setCurrentIndex(index(row - 1, 0, groupIndex), QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Current |
                                                                  QItemSelectionModel::Rows);
    // Selection listeners have already run by now and saw the old library list; dataChanged
    // follows the write, so its listeners find the new one.
    WriteKeywords(groupItem);
    Q_EMIT dataChanged(groupIndex, groupIndex);
    return groupIndex;
}

// Reads the library's list, not the child rows, and works for a group in any column. A keyword
// index or an invalid one gives an empty list.
QList<Quaymark::QZKeyword> BurnInModel::GetKeywords(const QModelIndex& index) const
{
    QList<Quaymark::QZKeyword> keywords;
    AbstractItem* item = index.isValid() ? ItemOf(index) : nullptr;
    if (item && item->GetType() == GROUP_ROW)
        for (const Quaymark::QZKeyword& keyword : item->GetGroupPtr()->GetKeywordList())
            keywords << keyword;
    return keywords;
}

// A positive step moves towards the top and a negative one towards the bottom. Rows stay where
// they are and swap their ids, so no row moves are announced.
bool BurnInModel::MoveSelectedKeywords(QItemSelectionModel* selection, int step)
{
    WaitCursor wait;
    for (int g = 0; g < m_pRoot->GetChildCount(); ++g) {
        const QModelIndex groupIndex = index(g, 0);
        AbstractItem* groupItem = m_pRoot->GetChild(g);
        const int count = groupItem->GetChildCount();
        for (int i = 0; i < count; ++i) {
            // Walks so that the target row has already been visited. With step 1, rows A, B, C and
            // C selected, C swaps with B at row 1, which the loop has passed, so C moves once and
            // not on to row 0.
            const int row = step > 0 ? i : count - 1 - i;
            const QModelIndex a = index(row, 0, groupIndex);
            if (!selection->isSelected(a))
                continue;
            // At the end of the group there is no target: row 0 with step 1 gives row -1, an
            // invalid index, and the keyword stays.
            const QModelIndex b = index(row - step, 0, groupIndex);
            if (!b.isValid())
                continue;
            const QVariant first = a.data(Qt::EditRole);
            const QVariant second = b.data(Qt::EditRole);
            setData(a, second, Qt::EditRole);
            setData(b, first, Qt::EditRole);
            // The ids have changed places but the current index still names the old row, so it is
            // set to the row its keyword now occupies.
            if (selection->currentIndex() == a)
                selection->setCurrentIndex(b, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Current |
                                                  QItemSelectionModel::Rows);
        }
        WriteKeywords(groupItem);
        // Sent for each group that has keywords, moved or not. An empty group is left out because
        // its last row would be -1.
        if (count > 0)
            Q_EMIT dataChanged(index(0, 0, groupIndex), index(count - 1, columnCount() - 1, groupIndex));
    }
    return true;
}

// One call removes either a single group or the selected keywords of a single group, since the
// loop ends at the first group that matches.
bool BurnInModel::RemoveSelected(QItemSelectionModel* selection, const Quaymark::QZBurnInPresetPtr& preset)
{
    bool handled = false;
    const QModelIndexList rows = selection->selectedRows(0);
    for (int g = 0; g < m_pRoot->GetChildCount() && !handled; ++g) {
        AbstractItem* groupItem = m_pRoot->GetChild(g);
        const Quaymark::QZBurnInGroupPtr group = groupItem->GetGroupPtr();
        Q_ASSERT_X(group.get(), "RemoveSelected", "l_GroupPtr.get()");
        const QModelIndex groupIndex = index(g, 0);
        // Within one group, a selected group row wins over selected keywords: the group goes with
        // all it holds.
        if (selection->isSelected(groupIndex)) {
            beginRemoveRows(QModelIndex(), g, g);
            if (preset)
                preset->DeleteGroup(group);
            m_pRoot->RemoveChild(groupItem);
            endRemoveRows();
            handled = true;
        } else if (!rows.isEmpty() && rows.first().parent().isValid() && rows.first().parent() == groupIndex) {
            // Collects what stays: with A, B, C and B selected, the group gets A, C. The rows
            // themselves are left to the rebuild below.
            std::list<Quaymark::QZKeyword> keywords;
            for (int row = 0; row < groupItem->GetChildCount(); ++row)
                if (!selection->isSelected(index(row, 0, groupIndex)))
                    keywords.emplace_back(groupItem->GetChild(row)->GetKeywordID(), Quaymark::QZKeyword::KT_SIMPLE);
            group->SetKeywordList(keywords);
            handled = true;
        }
    }
    // Brings the rows in line with the library, which the keyword branch needs because it changes
    // only the group's list. The rebuild runs even when nothing matched and clears the selection,
    // so callers have to select a row again.
    SetPreset(preset);
    return handled;
}

// Has the manager make a new preset from the source; a missing manager or a refusal comes back as
// a null pointer.
Quaymark::QZBurnInPresetPtr BurnInModel::CreatePreset(const Quaymark::QZBurnInPresetPtr& source)
{
    Quaymark::QZBurnInPresetPtr preset;
    const auto manager = BurnInManager();
    if (!manager || !manager->CreatePreset(source, preset))
        return Quaymark::QZBurnInPresetPtr();
    return preset;
}

bool BurnInModel::DeletePreset(Quaymark::QZBurnInPresetPtr& preset)
{
    Quaymark::QZBurnInPresetPtr doomed;
    // Empties the caller's pointer on every path, including those that return false, while the
    // local one keeps the preset alive until its GUID has been read. A caller that still needs the
    // preset must hold another pointer to it.
    doomed.swap(preset);
    if (!doomed || doomed->GetGUID() == GUID{})
        return false;
    const auto manager = BurnInManager();
    return manager && manager->DeletePreset(doomed->GetGUID());
}
