/*
 * Keeps the rows of the clip collection as a tree and answers their cells, previews and frame
 * counts from the library objects behind them. A row without an object of its own climbs its
 * parent pointers: the group comes from the nearest ancestor that holds one, and a file's details
 * come from a list that the "Files" row loads once and shares. Each row caches its position among
 * its siblings, so removing, sorting and changing the parent must drop that cache. Appending and
 * removing touch the child list but not the parent pointer, so the caller keeps the two in step.
 */
#include "collection/collection_items.h"

#include "common/app_constants.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"
#include "common/wait_cursor.h"

#include <quaymark/media_group.h>
#include <quaymark/output_preset.h>

#include <QIcon>

#include <QColor>
#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

// ---- AbstractItem -------------------------------------------------------------

AbstractItem::AbstractItem(AbstractItem* parent)
    : m_nCurrentFrame(parent ? parent->m_nCurrentFrame : 0), m_pParent(parent)
{
}

// Deletes the whole subtree, as each child's destructor deletes its own children. The parent's
// list is not touched, so an item must be taken out with RemoveChild before it is deleted alone;
// otherwise the parent would delete it a second time.
AbstractItem::~AbstractItem()
{
    qDeleteAll(m_Children);
    m_Children.clear();
}

AbstractItem* AbstractItem::GetChild(int row) const
{
    return row >= 0 && row < m_Children.size() ? m_Children.at(row) : nullptr;
}

// On true the list owns the item. The item's parent pointer is left alone, so the item must
// already have been built with this row as its parent or been given it through SetParent.
bool AbstractItem::AppendChild(AbstractItem* item)
{
    if (!item)
        return false;
    // The size before the append is the item's position: the first child gets 0, the next 1.
    item->SetIndex(static_cast<int>(m_Children.size()));
    m_Children.append(item);
    return true;
}

// Takes the item out without deleting it, so ownership goes back to the caller. The item still
// points to this parent until SetParent is called.
bool AbstractItem::RemoveChild(AbstractItem* item)
{
    if (!item)
        return false;
    const qsizetype position = m_Children.indexOf(item);
    if (position < 0)
        return false;
    m_Children.removeAt(position);
    // Only the items behind the gap move. With A, B, C, D and B removed, C becomes 1 and D becomes
    // 2, while A keeps its index and cached row.
    for (qsizetype i = position; i < m_Children.size(); ++i) {
        m_Children[i]->SetIndex(static_cast<int>(i));
        m_Children[i]->ResetRow();
    }
    return true;
}

bool AbstractItem::RemoveAllChildren()
{
    for (AbstractItem* child : std::as_const(m_Children)) {
        child->RemoveAllChildren();
        delete child;
    }
    m_Children.clear();
    return false;
}

int AbstractItem::GetChildCount() const
{
    return static_cast<int>(m_Children.size());
}

// The search through the siblings is linear, so its result is kept until ResetRow or SetParent
// drops it. An item not yet in its parent's list gets -1, which is also the mark for "not cached",
// so the next call searches again.
int AbstractItem::GetRow()
{
    if (!m_pParent)
        return 0;
    if (m_nRow == -1)
        m_nRow = static_cast<int>(m_pParent->m_Children.indexOf(this));
    return m_nRow;
}

AbstractItem* AbstractItem::GetParent() const
{
    return m_pParent;
}

// Changes the pointer and drops the cached row, which counted positions in the old parent's list.
// Neither parent's child list is changed.
void AbstractItem::SetParent(AbstractItem* item)
{
    m_pParent = item;
    m_nRow = -1;
}

namespace {

// Whether a goes before b when sorting by the column in that order.
bool ItemComparator(const AbstractItem* a, const AbstractItem* b, int column, Qt::SortOrder order)
{
    if (order != Qt::AscendingOrder && order != Qt::DescendingOrder)
        return false;
    int comparison = 0;
    // Frame counts compare as numbers, since as text "10" would sort before "9". A cell without a
    // number counts as 0.
    if (column == NB_OF_FRAMES) {
        const int left = a->Data(column, Qt::DisplayRole).toInt();
        const int right = b->Data(column, Qt::DisplayRole).toInt();
        comparison = left < right ? -1 : (left > right ? 1 : 0);
    } else {
        comparison = QString::compare(a->Data(column, Qt::DisplayRole).toString(),
                                      b->Data(column, Qt::DisplayRole).toString(), Qt::CaseInsensitive);
    }
    // Equal cells give false in both orders, as std::stable_sort requires, and so keep their
    // current sequence. Negating the ascending result for descending order would break that rule.
    return order == Qt::AscendingOrder ? comparison < 0 : comparison > 0;
}

} // namespace

void AbstractItem::Sort(int column, Qt::SortOrder order)
{
    if (m_Children.isEmpty())
        return;
    std::stable_sort(m_Children.begin(), m_Children.end(),
                     [column, order](AbstractItem* a, AbstractItem* b) { return ItemComparator(a, b, column, order); });
    // The cached rows describe the order before the sort. The file index given by SetIndex is left
    // as it was, so a file row still finds its own details after moving.
    for (AbstractItem* child : std::as_const(m_Children))
        child->ResetRow();
    for (AbstractItem* child : std::as_const(m_Children))
        child->Sort(column, order);
}

// Without a group, count is left unchanged; with an empty group it is set to 0. Both answer false,
// so count may be read safely only after true or if the caller set it beforehand.
bool AbstractItem::GetFrameCount(int& count) const
{
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (!group)
        return false;
    const unsigned frames = group->GetFrameCount();
    count = frames > 0 ? static_cast<int>(frames) : 0;
    return frames > 0;
}

bool AbstractItem::CanEditBurnIn() const
{
    return false;
}

bool AbstractItem::CanApplyLUT() const
{
    const QZAbstractGroupPtr group = GetGroupPtr();
    return group && group->CanApplyLUT();
}

bool AbstractItem::CanAddTranscode() const
{
    return false;
}

bool AbstractItem::AddTranscode()
{
    TranscodeItem* item = CreateTranscodeItem();
    if (!item)
        return false;
    // A copy of a transcode joins its group row, a new transcode the group row itself.
    AbstractItem* owner = GetType() == TRANSCODE_ITEM ? m_pParent : this;
    return owner->AppendChild(item);
}

TranscodeItem* AbstractItem::CreateTranscodeItem()
{
    return nullptr;
}
bool AbstractItem::CanTranscode() const
{
    return false;
}
bool AbstractItem::CanExtractData() const
{
    return false;
}
bool AbstractItem::isCreateStereoGroupPossible(GroupInfo&) const
{
    return false;
}
bool AbstractItem::IsTranscoded() const
{
    return false;
}
int AbstractItem::GetNextTranscodeNumber()
{
    return 0;
}

// Climbs until a row that overrides this answers with its own group. File rows and "Files" thus
// reach the group they belong to, while the root, having no parent, yields an empty pointer.
QZAbstractGroupPtr AbstractItem::GetGroupPtr() const
{
    return m_pParent ? m_pParent->GetGroupPtr() : QZAbstractGroupPtr();
}

QZTranscodePtr AbstractItem::GetTranscodePtr() const
{
    return QZTranscodePtr();
}

// Passes the request upwards until a row holding a file list answers it; null when the root is
// reached.
const Quaymark::CFileInfo* AbstractItem::GetFileInfo(int index)
{
    return m_pParent ? m_pParent->GetFileInfo(index) : nullptr;
}

void AbstractItem::SetIndex(int)
{
}

void AbstractItem::ResetRow()
{
    m_nRow = -1;
}

// ---- GroupCollectionItem ------------------------------------------------------

GroupCollectionItem::GroupCollectionItem() : AbstractItem(nullptr)
{
}

Qt::ItemFlags GroupCollectionItem::Flags(int) const
{
    return Qt::NoItemFlags;
}

QVariant GroupCollectionItem::Data(int column, int role) const
{
    if (role == Qt::DisplayRole) {
        if (column == NB_OF_FRAMES)
            return GetChildCount();
        if (column == NAME)
            return QStringLiteral("Groups");
        return QVariant();
    }
    if (role == Qt::DecorationRole) {
        const Qt::ItemFlags flags = Flags(column);
        return (flags & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))
                   ? AppUtils::CurrentCellCues().editable
                   : AppUtils::CuePalette().color(QPalette::Text);
    }
    return QVariant();
}

// The base answer to isCreateStereoGroupPossible is false and file group rows override it with
// true, so a stereo group cannot itself be paired. The second call overwrites info, as only the
// yes or no counts here.
bool GroupCollectionItem::CreateStereoGroup(AbstractItem* in_pLeftItem, AbstractItem* in_pRightItem,
                                            StereoGroupPtr& out)
{
    GroupInfo info;
    if (!in_pLeftItem || !in_pRightItem || !in_pLeftItem->isCreateStereoGroupPossible(info) ||
        !in_pRightItem->isCreateStereoGroupPossible(info))
        return false;
    Quaymark::QZProject* project = TovalineApp::GetCurrentProject();
    Q_ASSERT_X(project, "GroupCollectionItem::CreateStereoGroup", "l_Project");
    // Q_ASSERT_X vanishes in release builds, so the null case still needs its own exit.
    if (!project)
        return false;
    return project->MakeStereoGroup(in_pLeftItem->GetGroupPtr(), in_pRightItem->GetGroupPtr(), out) == 2;
}

// ---- SourceImageCollectionItem ("Files") ---------------------------------------

SourceImageCollectionItem::SourceImageCollectionItem(AbstractItem* parent) : AbstractItem(parent)
{
}

Qt::ItemFlags SourceImageCollectionItem::Flags(int column) const
{
    return column == NAME ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled) : Qt::ItemFlags(Qt::ItemIsSelectable);
}

QVariant SourceImageCollectionItem::Data(int column, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (column) {
    case NB_OF_DUPLICATES: {
        // A stereo group is not a file group, so the cast gives null and the cell shows 0.
        const auto group = boost::dynamic_pointer_cast<Quaymark::QZFileGroup>(GetGroupPtr());
        return QStringLiteral("%1").arg(group ? group->GetDuplicatedFileCount() : 0);
    }
    case NB_OF_FRAMES: return GetChildCount();
    case NAME: return QStringLiteral("Files");
    default: return QVariant();
    }
}

void* SourceImageCollectionItem::Preview(unsigned frame, Quaymark::QZReadImageCallback* callback)
{
    if (!TovalineApp::GetCurrentProject())
        return nullptr;
    const QZAbstractGroupPtr group = GetGroupPtr();
    // The source files are shown as they are; the group's LUT is left as the user set it.
    return group ? group->Preview(frame, callback) : nullptr;
}

// Loads the list on first use and serves every file row below from it. The vector is not refilled
// once it has entries, so the returned pointers stay valid as long as this item lives. An empty
// result is not remembered, and the next call asks the library again.
const Quaymark::CFileInfo* SourceImageCollectionItem::GetFileInfo(int index)
{
    if (m_FileInfos.empty()) {
        WaitCursor wait;
        if (const auto group = boost::dynamic_pointer_cast<Quaymark::QZFileGroup>(GetGroupPtr())) {
            std::list<Quaymark::CFileInfo> infos;
            group->GetFileInfos(true, infos);
            m_FileInfos.assign(infos.begin(), infos.end());
        }
    }
    return index >= 0 && static_cast<std::size_t>(index) < m_FileInfos.size() ? &m_FileInfos[index] : nullptr;
}

// ---- SourceImageItem ------------------------------------------------------------

SourceImageItem::SourceImageItem(AbstractItem* parent) : AbstractItem(parent)
{
}

Qt::ItemFlags SourceImageItem::Flags(int column) const
{
    return column == NAME ? (Qt::ItemIsSelectable | Qt::ItemIsEnabled) : Qt::ItemFlags(Qt::ItemIsSelectable);
}

QVariant SourceImageItem::Data(int column, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Turning away the other columns first keeps them from triggering the load of the whole file
    // list.
    if (column != NB_OF_DUPLICATES && column != FRAME_INFO && column != FOLDER && column != NAME)
        return QVariant();
    // The cast is needed because the lookup may fill the list on the "Files" row. Before
    // AppendChild has set it, the index is -1, which finds nothing and leaves the cell empty.
    const Quaymark::CFileInfo* info = const_cast<SourceImageItem*>(this)->GetFileInfo(m_nIndex);
    if (!info)
        return QVariant();
    const QFileInfo file(FromLibraryPath(info->GetFileName()));
    switch (column) {
    case NB_OF_DUPLICATES:
        return info->IsDuplicated() ? QVariant(QCoreApplication::translate("GroupCollectionModel", "Yes")) : QVariant();
    case FRAME_INFO: return QString::fromStdWString(info->GetInfo());
    case FOLDER: return file.absolutePath();
    default: return file.fileName();
    }
}

void* SourceImageItem::Preview(unsigned frame, Quaymark::QZReadImageCallback* callback)
{
    if (!TovalineApp::GetCurrentProject())
        return nullptr;
    const QZAbstractGroupPtr group = GetGroupPtr();
    if (!group)
        return nullptr;
    // Rows past the group's frame count stand for duplicates, numbered from 0 again. In a group of
    // 100 frames, row 99 at frame 0 previews frame 99, and row 102 previews duplicate 2.
    const unsigned n = static_cast<unsigned>(GetRow()) + frame;
    const unsigned count = group->GetFrameCount();
    if (n < count)
        return group->Preview(n, callback);
    const auto files = boost::dynamic_pointer_cast<Quaymark::QZFileGroup>(group);
    return files ? files->PreviewDuplicated(n - count, callback) : nullptr;
}

// A file row is one frame long; the inherited version would report the length of the whole group.
bool SourceImageItem::GetFrameCount(int& count) const
{
    count = 1;
    return true;
}

// ---- StereoGroupItem -----------------------------------------------------------

StereoGroupItem::StereoGroupItem(const StereoGroupPtr& group, AbstractItem* parent)
    : AbstractGroupItem(parent), m_spStereoGroup(group)
{
    // The other methods use the pointer unchecked, so a stereo row must be built with a real
    // group.
    Q_ASSERT_X(group.get(), "StereoGroupItem", "in_StereoGroup.get()");
}

bool StereoGroupItem::GetEyes(const StereoGroupPtr& group, QZFileGroupPtr& left, QZFileGroupPtr& right)
{
    return group && group->GetEyes(left, right);
}

QVariant StereoGroupItem::GetNameDecoration() const
{
    return AppConstants::Icon("Eye.png");
}

QVariant StereoGroupItem::GetStereoModeData(int role) const
{
    const int mode = m_spStereoGroup->GetStereoMode();
    if (role == Qt::DisplayRole)
        return AppUtils::StereoModeNames().value(mode);
    if (role == Qt::EditRole)
        return mode;
    return QVariant();
}

// An invalid value is refused because toInt would turn it into mode 0.
bool StereoGroupItem::SetStereoModeData(int role, const QVariant& value)
{
    if (role != Qt::EditRole || !value.isValid())
        return false;
    m_spStereoGroup->SetStereoMode(value.toInt());
    return true;
}

QString StereoGroupItem::GroupName() const
{
    return QString::fromStdWString(m_spStereoGroup->GetName());
}

unsigned StereoGroupItem::GroupFrameCount() const
{
    return m_spStereoGroup->GetFrameCount();
}

// ---- GroupItem ------------------------------------------------------------------

GroupItem::GroupItem(const QZFileGroupPtr& group, AbstractItem* parent)
    : AbstractGroupItem(parent), m_spFileGroup(group)
{
    Q_ASSERT_X(group.get(), "GroupItem", "in_FileGroup.get()");
}

bool GroupItem::isCreateStereoGroupPossible(GroupInfo& info) const
{
    // Zeroed first, so a field the library does not fill reads as 0 rather than as garbage.
    Quaymark::tagVideoInfo video{};
    m_spFileGroup->GetVideoInfo(video);
    info.rateNumerator = video.rateNumerator;
    info.rateDenominator = video.rateDenominator;
    info.width = video.width;
    info.height = video.height;
    info.frameCount = static_cast<unsigned>(video.frameCount);
    return true;
}

unsigned GroupItem::GetDuplicateCount() const
{
    // Clamped before the cast, because -1 as unsigned would become 4294967295.
    return static_cast<unsigned>(std::max(0, m_spFileGroup->GetDuplicatedFileCount()));
}

QString GroupItem::GetSourcePath() const
{
    return FromLibraryPath(m_spFileGroup->GetFolder());
}

QString GroupItem::GroupName() const
{
    return QString::fromStdWString(m_spFileGroup->GetName());
}

unsigned GroupItem::GroupFrameCount() const
{
    // A sound clip's length is shown in frames of its preset, as its end and its
    // transcodes count it, not in sample frames.
    const auto* clip = dynamic_cast<const Quaymark::CMediaGroup*>(m_spFileGroup.get());
    if (!clip)
        return m_spFileGroup->GetFrameCount();
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    clip->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsOutputPreset, preset);
    return clip->GetFrameCountAtRateOf(preset);
}
