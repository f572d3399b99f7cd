// The list of scan folders and the grouping criteria, each under Qt's model tester.
#include "scan/group_criteria_model.h"
#include "scan/scan_folders_model.h"

#include "common/tovaline_app.h"

#include <QAbstractItemModelTester>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Reads column 0 through the default display role, so the tests compare what a view would show, in
// row order. Duplicates and empty paths stay in the list as entries of their own.
QStringList Paths(const QAbstractItemModel& model)
{
    QStringList paths;
    for (int row = 0; row < model.rowCount(); ++row)
        paths << model.index(row, 0).data().toString();
    return paths;
}

TEST(ScanFoldersModelTest, InsertsCopiesMatchesExactlyAndRemoves)
{
    ScanFoldersModel model;
    model.SetFolders({"/media/A", "/media/B"});
    // Attached after the first fill, the tester follows the inserts, edits and removals below. In
    // Fatal mode a broken model contract, such as a wrong row signal, aborts the run instead of
    // failing one check.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    // At row 0 the first path is copied; the caller then writes the new one.
    ASSERT_TRUE(model.InsertFolder(0));
    EXPECT_EQ(Paths(model), (QStringList{"/media/A", "/media/A", "/media/B"}));
    // Past the end an empty path is appended.
    ASSERT_TRUE(model.InsertFolder(model.rowCount()));
    EXPECT_EQ(Paths(model).last(), QString());
    // Created after the inserts, so the count of 1 belongs to the single edit below. Row 3 is the
    // empty path just appended.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(3), "/media/C", Qt::EditRole));
    EXPECT_EQ(changed.size(), 1);
    // Paths are written under the edit role alone; a refused write leaves /media/C in place, as
    // the full list on the next line shows.
    EXPECT_FALSE(model.setData(model.index(3), "/media/D", Qt::DisplayRole));
    EXPECT_EQ(model.GetFolders(), (QStringList{"/media/A", "/media/A", "/media/B", "/media/C"}));

    // The search starts at row 3 yet finds row 2, with no wrap flag passed. The two lookups after
    // it use Qt's default flags, a case-insensitive prefix search in the stock model, where
    // "/media/b" and "/media/" would both hit. Here only a whole path in the same case matches.
    const QModelIndexList found = model.match(model.index(3), Qt::DisplayRole, "/media/B", 5, Qt::MatchContains);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().row(), 2);
    EXPECT_TRUE(model.match(QModelIndex(), Qt::EditRole, "/media/b").isEmpty());
    EXPECT_TRUE(model.match(QModelIndex(), Qt::EditRole, "/media/").isEmpty());

    // Removal goes by row, so just the first of the two /media/A entries goes. Three rows remain,
    // which puts row 7 out of range.
    EXPECT_TRUE(model.RemoveFolder(0));
    EXPECT_FALSE(model.RemoveFolder(7));
    EXPECT_EQ(model.GetFolders(), (QStringList{"/media/A", "/media/B", "/media/C"}));
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Column 2"));
    // Row 4 no longer exists at this point: header text is built from the section number without a
    // range check.
    EXPECT_EQ(model.headerData(4, Qt::Vertical).toString(), QStringLiteral("Row 4"));
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal, Qt::ToolTipRole).isValid());
    // Views get no editor for a path, although setData accepts the edit role from code.
    EXPECT_FALSE(model.flags(model.index(0)).testFlag(Qt::ItemIsEditable));
}

TEST(GroupCriteriaModelTest, StartsWithFilenameAloneInUseAndItsBoxFixed)
{
    GroupCriteriaModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Expected defaults in row order; the kind numbers run 2, 1, 4, so a row number can't stand in
    // for a kind.
    const struct {
        int kind;
        QString name;
        int check;
        bool checkEnabled;
    } rows[] = {{2, "Key Number", Qt::Unchecked, true}, {1, "Timecode", Qt::Unchecked, true}, {4, "Filename", Qt::Checked, false}};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(model.index(row, 0).data(Qt::EditRole).toInt(), rows[row].kind);
        EXPECT_EQ(model.index(row, 0).data().toString(), rows[row].name);
        EXPECT_EQ(model.index(row, 1).data(Qt::CheckStateRole).toInt(), rows[row].check);
        EXPECT_EQ(model.flags(model.index(row, 1)).testFlag(Qt::ItemIsEnabled), rows[row].checkEnabled);
        // The fixed box stays checkable and merely loses its enabled flag, so it is still shown as
        // a box.
        EXPECT_TRUE(model.flags(model.index(row, 1)).testFlag(Qt::ItemIsUserCheckable));
        EXPECT_TRUE(model.flags(model.index(row, 0)).testFlag(Qt::ItemIsSelectable));
        EXPECT_EQ(model.headerData(row, Qt::Vertical).toInt(), row + 1);
    }
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Criteria"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Use"));

    // Moving the file name to row 1 fixes that box and frees row 2's.
    EXPECT_TRUE(model.setData(model.index(1, 0), 4, Qt::EditRole));
    // Exchanging two criteria takes two writes: the kinds go from 2, 1, 4 to 2, 4, 1.
    EXPECT_TRUE(model.setData(model.index(2, 0), 1, Qt::EditRole));
    EXPECT_FALSE(model.flags(model.index(1, 1)).testFlag(Qt::ItemIsEnabled));
    EXPECT_TRUE(model.flags(model.index(2, 1)).testFlag(Qt::ItemIsEnabled));
    // The partial state is not "used"; an unknown kind has no name and passes on.
    EXPECT_TRUE(model.setData(model.index(0, 1), Qt::Checked, Qt::CheckStateRole));
    // The box is checked first, because it starts unchecked and the partial state would otherwise
    // change nothing visible.
    EXPECT_TRUE(model.setData(model.index(0, 1), Qt::PartiallyChecked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.setData(model.index(0, 0), 3, Qt::EditRole));
    EXPECT_EQ(model.index(0, 0).data().toString(), QString());
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).toInt(), 3);
    EXPECT_FALSE(model.setData(model.index(0, 0), 1, Qt::DisplayRole));
    EXPECT_FALSE(model.setData(model.index(3, 0), 1, Qt::EditRole));
}

TEST(GroupCriteriaModelTest, SettingsRoundTripAndRefuseWhatNoRowHolds)
{
    QSettings* settings = TovalineApp::GetSettings();
    settings->clear();
    // The model's keys carry no group of their own, so this group has to stay open across the save
    // and both loads.
    settings->beginGroup("ScanFoldersDialog");
    {
        GroupCriteriaModel model;
        model.setData(model.index(0, 0), 4, Qt::EditRole);
        // Here the box is written through the edit role, not the check state role as above; both
        // must reach the same flag.
        model.setData(model.index(0, 1), Qt::Checked, Qt::EditRole);
        model.setData(model.index(2, 0), 2, Qt::EditRole);
        model.setData(model.index(1, 1), Qt::Checked, Qt::EditRole);
        EXPECT_TRUE(model.SaveSettings(settings));
    }
    GroupCriteriaModel loaded;
    EXPECT_TRUE(loaded.LoadSettings(settings));
    const int kinds[] = {4, 1, 2};
    const bool used[] = {true, true, true}; // row 2 keeps its own flag when its kind changes
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(loaded.index(row, 0).data(Qt::EditRole).toInt(), kinds[row]);
        EXPECT_EQ(loaded.index(row, 1).data(Qt::CheckStateRole).toInt() == Qt::Checked, used[row]);
    }
    // Hand-edited values a row cannot hold read as that row's default.
    settings->setValue("Criteria1", 9);
    settings->setValue("Use1", "maybe");
    // Row 1 was checked after the first load, so finding it unchecked now shows that a reload puts
    // the default in place of the old value.
    EXPECT_TRUE(loaded.LoadSettings(settings));
    EXPECT_EQ(loaded.index(1, 0).data(Qt::EditRole).toInt(), 1);
    EXPECT_EQ(loaded.index(1, 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Closes the group on the shared settings object, or later users would read and write under
    // its prefix.
    settings->endGroup();
    settings->clear();
}

} // namespace
