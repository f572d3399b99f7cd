// The rows that refer to an output preset by name, walked when the preset gives
// way to another one.
#include "collection/group_collection_model.h"

#include <quaymark/output_preset.h>

void GroupCollectionModel::RenameOutputPreset(const QString& oldName, const QString& newName,
                                              const QModelIndex& parent)
{
    boost::shared_ptr<Quaymark::QZOutputPreset> preset;
    const auto manager = Quaymark::GetOutputPresetMgr();
    if (!manager || !manager->FindPreset(newName.toStdWString(), preset) || !preset)
        return;
    const int column = GetColumnIndex(OUTPUT_PRESET);
    for (int row = 0; row < rowCount(parent); ++row) {
        const QModelIndex cell = index(row, column, parent);
        AbstractItem* item = ItemOf(cell);
        if (!item)
            continue;
        // A completed transcode keeps the preset it was rendered with.
        if (cell.data(Qt::DisplayRole).toString() == oldName &&
            item->SetData(newName, OUTPUT_PRESET, Qt::EditRole))
            Q_EMIT dataChanged(cell, cell);
        if (item->GetType() == GROUP_ITEM || item->GetType() == STEREO_GROUP_ITEM)
            RenameOutputPreset(oldName, newName, index(row, 0, parent)); // rows hang below the first column
    }
}
