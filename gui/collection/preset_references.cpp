// The walks that find and re-point the rows referring to a burn-in or output
// preset, used when an editor deletes a preset that clips still use.
#include "collection/group_collection_model.h"
#include "common/app_utils.h"
#include "common/wait_cursor.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/output_preset.h>

namespace {

// Children hang under a row's first column only, so the walks descend through it.
// The "Files" rows hold a group's source images, which carry no presets; they are
// told by their kind, so a clip that happens to be named "Files" is still walked.
bool HoldsSourceImages(const AbstractItem* item)
{
    return item && item->GetType() == SOURCE_IMAGE_COLLECTION_ITEM;
}

Quaymark::QZBurnInPresetPtr BurnInPresetOfCell(const QModelIndex& cell)
{
    const QVariant value = cell.data(Qt::EditRole);
    if (value.metaType() != QMetaType::fromType<Quaymark::QZBurnInPresetPtr>())
        return Quaymark::QZBurnInPresetPtr();
    return value.value<Quaymark::QZBurnInPresetPtr>();
}

} // namespace

QList<QModelIndex> GroupCollectionModel::FindBurnInPresetUsers(const GUID& presetId, const QModelIndex& parent) const
{
    WaitCursor wait;
    QList<QModelIndex> found;
    CollectBurnInPresetUsers(presetId, parent, found);
    return found;
}

void GroupCollectionModel::CollectBurnInPresetUsers(const GUID& presetId, const QModelIndex& parent,
                                                    QList<QModelIndex>& found) const
{
    const int column = GetColumnIndex(BURN_IN);
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex cell = index(row, column, parent);
        const Quaymark::QZBurnInPresetPtr preset = BurnInPresetOfCell(cell);
        if (preset && preset->GetGUID() == presetId)
            found.append(cell);
        if (!HoldsSourceImages(ItemOf(cell)))
            CollectBurnInPresetUsers(presetId, cell.siblingAtColumn(0), found);
    }
}

void GroupCollectionModel::ReplaceBurnInPreset(const GUID& oldId, const GUID& newId, const QModelIndex& parent)
{
    boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
    Quaymark::QZBurnInPresetPtr preset;
    if (!Quaymark::GetBurnInMgr(manager) || !manager || !manager->FindPreset(newId, preset) || !preset)
        return;
    ReplaceBurnInPresetUnder(oldId, preset, parent);
}

void GroupCollectionModel::ReplaceBurnInPresetUnder(const GUID& oldId, const Quaymark::QZBurnInPresetPtr& preset,
                                                    const QModelIndex& parent)
{
    const int column = GetColumnIndex(BURN_IN);
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex cell = index(row, column, parent);
        AbstractItem* item = ItemOf(cell);
        const Quaymark::QZBurnInPresetPtr used = BurnInPresetOfCell(cell);
        // A completed transcode refuses and keeps the preset it was rendered with.
        if (item && used && used->GetGUID() == oldId)
            item->SetData(QVariant::fromValue(preset), BURN_IN, Qt::EditRole);
        if (!HoldsSourceImages(item))
            ReplaceBurnInPresetUnder(oldId, preset, cell.siblingAtColumn(0));
    }
}

void GroupCollectionModel::RenameOutputPreset(const QString& oldName, const QString& newName,
                                              const QModelIndex& parent)
{
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    const auto manager = Quaymark::GetOutputPresetMgr();
    if (!manager || !manager->FindPreset(AppUtils::ToLibraryText(newName), preset) || !preset)
        return;
    RenameOutputPresetUnder(oldName, newName, parent);
}

void GroupCollectionModel::RenameOutputPresetUnder(const QString& oldName, const QString& newName,
                                                   const QModelIndex& parent)
{
    const int column = GetColumnIndex(OUTPUT_PRESET);
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex cell = index(row, column, parent);
        AbstractItem* item = ItemOf(cell);
        if (!item)
            continue;
        if (cell.data(Qt::DisplayRole).toString() == oldName && item->SetData(newName, OUTPUT_PRESET, Qt::EditRole))
            Q_EMIT dataChanged(cell, cell);
        if (item->GetType() == GROUP_ITEM || item->GetType() == STEREO_GROUP_ITEM)
            RenameOutputPresetUnder(oldName, newName, cell.siblingAtColumn(0));
    }
}
