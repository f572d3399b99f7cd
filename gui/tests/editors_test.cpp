// The editor dialogs driven offscreen over the real project library: burn-in
// presets, data extraction and the walks that find preset users.
#include "burnin/burnin_editor.h"
#include "burnin/burnin_model.h"
#include "collection_fixture.h"
#include "extractor/data_extractor_dialog.h"
#include "scripted_prompts.h"

#include <quaymark/burnin_manager.h>
#include <tovalinelib/dom.h>

#include <QComboBox>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>

#include <fstream>

namespace gui_test {
namespace {

using Quaymark::QZKeyword;

// Fetches the manager anew on each call through an out parameter; the pointer returned shares
// ownership, so a caller may use it within one expression.
boost::shared_ptr<Quaymark::QZBurnInMgr> Manager()
{
    boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
    Quaymark::GetBurnInMgr(manager);
    return manager;
}

// Keeps the manager's order and repeated names. Tests count a name in the result to tell a stored
// preset alone (1) from a stored preset beside an editor's working copy (2).
QStringList PresetNames()
{
    std::list<Quaymark::QZBurnInPresetPtr> presets;
    Manager()->GetPresets(presets);
    QStringList names;
    for (const auto& preset : presets)
        names << QString::fromStdWString(preset->GetName());
    return names;
}

// Ids come out in the group's own order, so comparing the result with a literal list checks the
// order of the keywords as well as their presence.
QList<int> KeywordIds(const Quaymark::QZBurnInGroupPtr& group)
{
    QList<int> ids;
    for (const QZKeyword& keyword : group->GetKeywordList())
        ids << static_cast<int>(keyword.GetID());
    return ids;
}

// Fixture for the tests that need presets, rows and a selection. The manager comes from a global
// function and not from the fixture, so New() is run on it both before and after each test, and
// every test creates the presets it needs itself.
class EditorsTest : public CollectionTest {
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        // The base set-up runs first because the selection below is built on m_model. The cast to
        // a reference throws std::bad_cast if the manager is of another class, so a mismatch shows
        // up here.
        dynamic_cast<Quaymark::CBurnInMgr&>(*Manager()).New();
        m_selection = std::make_unique<QItemSelectionModel>(m_model.get());
    }
    void TearDown() override
    {
        // The selection model points at m_model without owning it, so it goes before the base
        // class tears its part down.
        m_selection.reset();
        dynamic_cast<Quaymark::CBurnInMgr&>(*Manager()).New();
        CollectionTest::TearDown();
    }
    // Reads the edit role, which carries the preset itself; the display role gives only text such
    // as "<EMPTY>". A variant of another type gives a default-constructed pointer.
    Quaymark::QZBurnInPresetPtr RowPreset(const QModelIndex& row) const
    {
        return Cell(row, BURN_IN).data(Qt::EditRole).value<Quaymark::QZBurnInPresetPtr>();
    }
    // A stored preset of one group holding the tape name.
    Quaymark::QZBurnInPresetPtr StoredPreset(const std::wstring& name)
    {
        Quaymark::QZBurnInPresetPtr preset;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a return type does not allow. A failed creation is therefore reported, and the next
        // lines still run.
        EXPECT_TRUE(Manager()->CreatePreset(name, preset));
        Quaymark::QZBurnInGroupPtr group;
        // The group starts without keywords, and -1 puts it behind those already there. The tree
        // model test relies on both when it adds a second group the same way.
        preset->CreateDefaultGroup(group, -1);
        group->SetKeywordList({QZKeyword(QZKeyword::KW_TAPE_NAME, QZKeyword::KT_SIMPLE)});
        return preset;
    }
    // The row uses the preset and is the groups table's selection.
    QModelIndex UseOnRow(const Quaymark::QZBurnInPresetPtr& preset, const QModelIndex& row)
    {
        EXPECT_TRUE(m_model->setData(Cell(row, BURN_IN), QVariant::fromValue(preset), Qt::EditRole));
        // select() changes the selection but not the current index. The editor under test is
        // handed this selection, so call this before building the editor.
        m_selection->select(Cell(row, NAME), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return row;
    }
    // Finds the entry by the id in its user role, so neither the order nor the text of the list
    // matters. An id that is not listed leaves the current row as it was, and a following click on
    // the add button would then act on that older choice.
    static void PickKeyword(BurnInEditor& editor, int id)
    {
        QListWidget* list = editor.ui().AvailableKeywordsListWidget;
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->data(Qt::UserRole).toInt() == id)
                list->setCurrentRow(row);
    }
    std::filesystem::path Scratch(const char* name) const { return m_dir / name; }
    // Scans the fixture's media folder again into a new current project.
    void Rescan()
    {
        // The old rows are cleared before the scan. Indexes taken earlier do not survive this, so
        // look rows up with Row() afterwards.
        m_model->Clear();
        ScanMedia();
        Refill();
    }

    // Plays the part of the groups table's selection. Editors receive it by reference, so it has
    // to outlive each of them.
    std::unique_ptr<QItemSelectionModel> m_selection;
};

// --- Preset references ---------------------------------------------------------

TEST_F(EditorsTest, BurnInUsersAreFoundAtEveryDepthAndReplacedByTheEmptyPreset)
{
    const auto preset = StoredPreset(L"Shared");
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    // Gives a user one level below a clip, so the search has to go down into child rows as well as
    // along the top ones.
    const QModelIndex transcode = AddTranscode(Row(QStringLiteral("w")));
    for (const QModelIndex& row : {a, b, transcode})
        ASSERT_TRUE(m_model->setData(Cell(row, BURN_IN), QVariant::fromValue(preset), Qt::EditRole));
    // Users are looked up by GUID and not by name. The result holds one index per use, here two
    // clips and one transcode, and each points at the burn-in cell and not at the start of its
    // row.
    const QList<QModelIndex> users = m_model->FindBurnInPresetUsers(preset->GetGUID());
    ASSERT_EQ(users.size(), 3);
    for (const QModelIndex& cell : users)
        EXPECT_EQ(m_model->GetColumnId(cell.column()), BURN_IN);

    // An unknown new preset changes nothing; the empty one takes every user.
    m_model->ReplaceBurnInPreset(preset->GetGUID(), GUID{0x1234, 0, 0, {}});
    EXPECT_EQ(m_model->FindBurnInPresetUsers(preset->GetGUID()).size(), 3);
    m_model->ReplaceBurnInPreset(preset->GetGUID(), GUID{});
    EXPECT_TRUE(m_model->FindBurnInPresetUsers(preset->GetGUID()).isEmpty());
    for (const QModelIndex& row : {a, b, transcode})
        EXPECT_EQ(Cell(row, BURN_IN).data().toString(), QStringLiteral("<EMPTY>"));
}

TEST_F(EditorsTest, AClipNamedFilesIsWalkedLikeAnyOther)
{
    // A clip whose name happens to be the text of the source-image rows.
    WriteSequence("media/files/Files_", 2, 1);
    // The frames were written after the fixture's first scan, so without another one the clip
    // would not be in the model.
    Rescan();
    const auto preset = StoredPreset(L"Shared");
    const QModelIndex files = Row(QStringLiteral("Files"));
    // Makes sure the clip really shows the bare text "Files"; with any other name the test would
    // pass without touching the case it is for.
    ASSERT_EQ(Cell(files, NAME).data().toString(), QStringLiteral("Files"));
    const QModelIndex transcode = AddTranscode(files);
    for (const QModelIndex& row : {Row(QStringLiteral("a")), files, transcode})
        ASSERT_TRUE(m_model->setData(Cell(row, BURN_IN), QVariant::fromValue(preset), Qt::EditRole));
    // Three users: clip "a", the clip "Files" and the transcode below it. A walk that told
    // source-image rows by their text alone would miss the last two.
    EXPECT_EQ(m_model->FindBurnInPresetUsers(preset->GetGUID()).size(), 3);
    m_model->ReplaceBurnInPreset(preset->GetGUID(), GUID{});
    EXPECT_EQ(Cell(transcode, BURN_IN).data().toString(), QStringLiteral("<EMPTY>"));
}

TEST_F(EditorsTest, RowsShowingAnOutputPresetTakeTheNamedOne)
{
    const QString first = QStringLiteral("1080 24p (10 bits)");
    const QString second = QStringLiteral("720 25p (8 bits)");
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex transcode = AddTranscode(a);
    m_model->setData(Cell(transcode, OUTPUT_PRESET), first, Qt::EditRole);
    ASSERT_EQ(Cell(transcode, OUTPUT_PRESET).data().toString(), first);
    // The clip shows the output preset of the transcode below it, although only the transcode's
    // cell was written.
    ASSERT_EQ(Cell(a, OUTPUT_PRESET).data().toString(), first);
    // A new name that no preset has leaves the rows on the old one.
    m_model->RenameOutputPreset(first, QStringLiteral("No Such Preset"));
    EXPECT_EQ(Cell(transcode, OUTPUT_PRESET).data().toString(), first);
    // Created after the refused rename, so it counts only the signals of the accepted one.
    QSignalSpy changed(m_model.get(), &QAbstractItemModel::dataChanged);
    m_model->RenameOutputPreset(first, second);
    EXPECT_EQ(Cell(a, OUTPUT_PRESET).data().toString(), second);
    EXPECT_EQ(Cell(transcode, OUTPUT_PRESET).data().toString(), second);
    // At least one signal for the transcode and one for the clip that shows its preset. The bound
    // is a minimum, so extra notifications are no failure.
    EXPECT_GE(changed.size(), 2);
}

// --- Burn-in tree model --------------------------------------------------------

TEST_F(EditorsTest, BurnInModelAnnouncesExactlyTheRowsItInserts)
{
    BurnInModel model;
    // Attached before the first change so that it follows every signal of the model. In Warning
    // mode a broken model rule is logged and does not end the test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    const auto preset = StoredPreset(L"Tree");
    Quaymark::QZBurnInGroupPtr second;
    preset->CreateDefaultGroup(second, -1);
    ASSERT_TRUE(model.SetPreset(preset));
    // Two groups, then the one keyword of the first; the empty group announces nothing.
    ASSERT_EQ(inserted.size(), 2);
    // The arguments of rowsInserted are parent, first row and last row. The two groups arrive as
    // one insertion of rows 0 to 1, and the keyword follows as a second insertion whose parent is
    // group 0.
    EXPECT_EQ(inserted[0][1].toInt(), 0);
    EXPECT_EQ(inserted[0][2].toInt(), 1);
    EXPECT_EQ(inserted[1][0].value<QModelIndex>(), model.index(0, 0));
    EXPECT_EQ(model.columnCount(), 8);
    EXPECT_EQ(model.index(0, 0, model.index(0, 0)).data().toString(), QStringLiteral("Tape Name"));

    // A group inserted in front shifts the rows of the later keywords' parents.
    QItemSelectionModel selection(&model);
    // An invalid index puts the new group at the front. The group with the tape name moves from
    // row 0 to row 1, and its keyword has to name row 1 as its parent from then on; a parent row
    // remembered from before would be wrong.
    const QModelIndex inFront = model.InsertGroup(preset, QModelIndex());
    EXPECT_EQ(inFront.row(), 0);
    EXPECT_EQ(model.index(0, 0, model.index(1, 0)).parent().row(), 1);
    // AddKeywords takes its target from this selection: row 1 is the group that already holds the
    // tape name.
    selection.select(model.index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    model.AddKeywords({QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE),
                       QZKeyword(QZKeyword::KW_COMMENT, QZKeyword::KT_SIMPLE)},
                      &selection);
    // Both keywords are announced as one insertion of rows 0 to 1, in front of what the group
    // held. The tape name therefore ends at row 2, last in the id list below.
    EXPECT_EQ(inserted.last()[1].toInt(), 0);
    EXPECT_EQ(inserted.last()[2].toInt(), 1);
    std::list<Quaymark::QZBurnInGroupPtr> groups;
    preset->GetGroups(groups);
    EXPECT_EQ(KeywordIds(*std::next(groups.begin())), (QList<int>{4, 6, 5}));
    // The select() call above set no current index, so the one seen here was set by AddKeywords.
    EXPECT_EQ(selection.currentIndex().row(), 1);
    // A null preset is answered with false, yet it still empties the model.
    EXPECT_FALSE(model.SetPreset(Quaymark::QZBurnInPresetPtr()));
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(EditorsTest, FontHeightsAreWholeNumbersFromOneTo999)
{
    BurnInModel model;
    const auto preset = StoredPreset(L"Heights");
    ASSERT_TRUE(model.SetPreset(preset));
    const QModelIndex height = model.index(0, 6);
    // Sets the known value 24 that each refused entry below has to leave in place.
    ASSERT_TRUE(model.setData(height, QStringLiteral("24")));
    struct Case {
        QVariant value;
        bool accepted;
        int stored;
    };
    // All cases write to the same cell, so the refused ones come first and the accepted ones,
    // which change the stored value, last. 0 and 1000 lie just outside the range, 1 and 999 on its
    // ends. "12.5" is refused and not rounded, and the final case passes a number instead of text.
    const Case cases[] = {{QStringLiteral("12.5"), false, 24}, {QStringLiteral("-3"), false, 24},
                          {QStringLiteral("1e9"), false, 24},  {QStringLiteral("0"), false, 24},
                          {QStringLiteral("1000"), false, 24}, {QStringLiteral("abc"), false, 24},
                          {QStringLiteral("999"), true, 999},  {1, true, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(model.setData(height, c.value), c.accepted) << c.value.toString().toStdString();
        EXPECT_EQ(height.data(Qt::EditRole).toInt(), c.stored) << c.value.toString().toStdString();
    }
    // The same justification again is written but reports no change.
    const QModelIndex justify = model.index(0, 3);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The return value tells whether something changed, so writing the cell's own value back gives
    // false just as a refusal does.
    EXPECT_FALSE(model.setData(justify, justify.data(Qt::EditRole)));
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_FALSE(model.setData(model.index(0, 0), QStringLiteral("x")));
}

// --- Burn-in editor --------------------------------------------------------------

TEST_F(EditorsTest, EditedPresetSavedUnderANewNameLeavesTheStoredOneAsItWas)
{
    const auto stored = StoredPreset(L"Stored");
    const QModelIndex row = UseOnRow(stored, Row(QStringLiteral("a")));
    ScriptedPrompts prompts;
    {
        // The editor lives in its own block because the checks after it are about what remains
        // once it is destroyed: which presets the manager holds and which one the row uses.
        BurnInEditor editor(m_model.get(), *m_selection, nullptr);
        EXPECT_EQ(editor.ui().PresetComboBox->currentText(), QStringLiteral("Stored"));
        EXPECT_EQ(PresetNames().count(QStringLiteral("Stored")), 2); // stored preset and working copy

        // Add "{ NEW GROUP }", then two keywords into it, move one up, edit two cells.
        PickKeyword(editor, QZKeyword::KW_NEW_GROUP);
        editor.ui().addButton->click();
        EXPECT_TRUE(editor.isModified());
        // The new group becomes the current row, which is why the keywords added next go into it
        // and not into the first group.
        EXPECT_EQ(editor.treeSelection()->currentIndex().row(), 1);
        PickKeyword(editor, QZKeyword::KW_SCENE);
        editor.ui().addButton->click();
        PickKeyword(editor, QZKeyword::KW_COMMENT);
        editor.ui().addButton->click();
        // The comment keyword, added last, is the one that moves, so the group's order turns from
        // scene, comment into comment, scene. The saved preset is checked for that order below.
        editor.ui().moveUpButton->click();
        BurnInModel* model = editor.model();
        // Row 1 is the new group. Column 6 holds the font height and column 3 the horizontal
        // justification; both are read back from the saved preset at the end.
        EXPECT_TRUE(model->setData(model->index(1, 6), QStringLiteral("48")));
        EXPECT_TRUE(model->setData(model->index(1, 3), QVariant::fromValue(Quaymark::BI_JUSTIFY_RIGHT)));
        EXPECT_TRUE(editor.ui().PresetComboBox->currentText().endsWith(QLatin1Char('*')));
        EXPECT_NE(RowPreset(row), stored); // the row shows the working copy

        // A refused name, a name another preset holds in another letter case, then a new one.
        StoredPreset(L"Other");
        // One click uses both entries: after the first refusal the name is asked for again.
        // "oTHER" collides with "Other" because names are compared without regard to case. Neither
        // attempt saves, so the editor stays modified.
        prompts.dialogs = {TypeInto(QStringLiteral("bad/name")), TypeInto(QStringLiteral("oTHER"))};
        editor.ui().savePresetButton->click();
        EXPECT_TRUE(editor.isModified());
        ASSERT_EQ(prompts.told.size(), 2);
        EXPECT_TRUE(prompts.told[1].contains(QStringLiteral("oTHER")));
        prompts.dialogs = {TypeInto(QStringLiteral("Fresh"))};
        editor.ui().savePresetButton->click();
        EXPECT_FALSE(editor.isModified());
    }
    Quaymark::QZBurnInPresetPtr fresh;
    ASSERT_TRUE(Manager()->FindPreset(std::wstring(L"Fresh"), fresh));
    // Compares pointers: the row has to hold the manager's own preset, not a copy with equal
    // contents.
    EXPECT_EQ(RowPreset(row), fresh);
    std::list<Quaymark::QZBurnInGroupPtr> groups;
    fresh->GetGroups(groups);
    // Fatal, because the next line dereferences the second element.
    ASSERT_EQ(groups.size(), 2u);
    const auto added = *std::next(groups.begin());
    EXPECT_EQ(KeywordIds(added), (QList<int>{QZKeyword::KW_COMMENT, QZKeyword::KW_SCENE}));
    EXPECT_EQ(added->GetFontHeight(), 48);
    EXPECT_EQ(added->GetJustifyH(), Quaymark::BI_JUSTIFY_RIGHT);
    // GetGroups replaces what the list held; if it appended, the count would be 3. One group means
    // the edits never reached the stored preset.
    stored->GetGroups(groups);
    EXPECT_EQ(groups.size(), 1u);
    // No working copy is left, and no name is held twice.
    EXPECT_EQ(PresetNames().count(QStringLiteral("Stored")), 1);
    // removeDuplicates() returns how many entries it dropped, so 0 means that every name is
    // unique.
    EXPECT_EQ(PresetNames().removeDuplicates(), 0);
}

// The list of fields, scrolled down, keeps its place after an add: the field
// that took the added one's place stands under the pointer and is the one offered.
TEST_F(EditorsTest, AddingAFieldKeepsTheListUnderThePointer)
{
    UseOnRow(StoredPreset(L"Scrolled"), Row(QStringLiteral("a")));
    ScriptedPrompts prompts;
    BurnInEditor editor(m_model.get(), *m_selection, nullptr);
    editor.show();
    QListWidget* list = editor.ui().AvailableKeywordsListWidget;
    // A small fixed height forces the list to scroll. The range of the scroll bar is worked out
    // during layout, hence the show() before and the event processing after.
    list->setFixedHeight(120);
    QCoreApplication::processEvents();
    QScrollBar* bar = list->verticalScrollBar();
    // Halfway down such a range the list can move both ways, so a jump to either end would be
    // noticed below.
    ASSERT_GT(bar->maximum(), 4);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    const QPoint pointer = list->viewport()->rect().center();
    QListWidgetItem* picked = list->itemAt(pointer);
    ASSERT_TRUE(picked);
    // The group entry adds a group and not a field, so it cannot serve as the picked item.
    ASSERT_NE(picked->data(Qt::UserRole).toInt(), int(QZKeyword::KW_NEW_GROUP));
    // Copied before the click, because adding takes the entry off the list and the item pointer
    // must not be used after that.
    const QString added = picked->text();
    list->setCurrentItem(picked);
    editor.ui().addButton->click();
    EXPECT_TRUE(list->findItems(added, Qt::MatchExactly).isEmpty()) << added.toStdString();
    EXPECT_EQ(bar->value(), scrolled);
    ASSERT_TRUE(list->itemAt(pointer));
    // Same point, same scroll position: the item now found there has to be the current one too, so
    // that a second click on the add button would take what the user sees under the pointer.
    EXPECT_EQ(list->itemAt(pointer), list->currentItem());
    EXPECT_NE(list->itemAt(pointer)->text(), added);
}

TEST_F(EditorsTest, ClosingWithPendingEditsAndNoRestoresTheRow)
{
    const auto stored = StoredPreset(L"Kept");
    const QModelIndex row = UseOnRow(stored, Row(QStringLiteral("a")));
    // Taken before the editor opens, since opening adds a working copy. The comparison at the end
    // thus also shows that the copy is gone.
    const QStringList before = PresetNames();
    ScriptedPrompts prompts;
    {
        BurnInEditor editor(m_model.get(), *m_selection, nullptr);
        editor.ui().luminanceSpinBox->setValue(77);
        EXPECT_TRUE(editor.isModified());
        // Activating the modified item itself changes nothing.
        QMetaObject::invokeMethod(&editor, "on_PresetComboBox_activated",
                                  Q_ARG(int, editor.ui().PresetComboBox->currentIndex()));
        EXPECT_TRUE(prompts.asked.isEmpty());
        EXPECT_TRUE(editor.isModified());
        // Answers are used in order, one for each close(). Cancel keeps the editor open, so
        // close() returns false; No discards the edits and lets it close.
        prompts.answers = {QMessageBox::Cancel, QMessageBox::No};
        EXPECT_FALSE(editor.close());
        EXPECT_TRUE(editor.close());
    }
    EXPECT_EQ(prompts.asked.size(), 2);
    EXPECT_EQ(RowPreset(row), stored);
    // The helper never sets a luminance, so the default still being there shows that 77 went only
    // to the working copy.
    EXPECT_EQ(stored->GetLuminance(), Quaymark::CBurnInPreset::k_iDefaultLuminance);
    EXPECT_EQ(PresetNames(), before);
}

TEST_F(EditorsTest, DeletingAPresetUsedByTwoRowsMovesBothToTheEmptyPreset)
{
    const auto doomed = StoredPreset(L"Doomed");
    const QModelIndex a = Row(QStringLiteral("a"));
    const QModelIndex b = Row(QStringLiteral("b"));
    for (const QModelIndex& row : {a, b})
        ASSERT_TRUE(m_model->setData(Cell(row, BURN_IN), QVariant::fromValue(doomed), Qt::EditRole));
    // Only row "a" is selected for the editor. Row "b" uses the preset without being selected and
    // still has to be moved off it.
    UseOnRow(doomed, a);
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::Yes};
    {
        BurnInEditor editor(m_model.get(), *m_selection, nullptr);
        editor.ui().deletePresetButton->click();
        // One question covers both rows. Prompts are recorded as title and text joined by "|",
        // which the prefix below relies on.
        ASSERT_EQ(prompts.asked.size(), 1);
        EXPECT_TRUE(prompts.asked[0].startsWith(QStringLiteral("Burn-In|This preset is currently in use")));
    }
    EXPECT_FALSE(PresetNames().contains(QStringLiteral("Doomed")));
    for (const QModelIndex& row : {a, b})
        EXPECT_EQ(Cell(row, BURN_IN).data().toString(), QStringLiteral("<EMPTY>"));
}

TEST_F(EditorsTest, ExportThenImportGivesAnEqualPresetAndBadFilesChangeNothing)
{
    const auto stored = StoredPreset(L"Trip");
    const QModelIndex row = UseOnRow(stored, Row(QStringLiteral("a")));
    ScriptedPrompts prompts;
    BurnInEditor editor(m_model.get(), *m_selection, nullptr);
    // The path is given without an extension; the export adds ".xml", as the check for trip.xml
    // shows.
    const QString file = QString::fromStdString(Scratch("trip").string());
    prompts.paths = {file};
    editor.ui().exportPresetButton->click();
    ASSERT_TRUE(std::filesystem::exists(Scratch("trip.xml")));
    EXPECT_TRUE(prompts.told.isEmpty());

    // Bad files: not XML, another root, and an unwritable export target.
    std::ofstream(Scratch("broken.xml")) << "<BurnInExportedPreset><oops></BurnInExportedPreset>";
    // Each stream is a temporary that ends with its statement, so the file is complete and closed
    // before the import reads it.
    std::ofstream(Scratch("other.xml")) << "<?xml version=\"1.0\"?><Something/>";
    // Taken while the editor is open, so the list includes its working copy. After the three
    // failed imports and the failed export it has to be the same.
    const QStringList before = PresetNames();
    prompts.paths = {QString::fromStdString(Scratch("broken.xml").string()),
                     QString::fromStdString(Scratch("other.xml").string())};
    QMetaObject::invokeMethod(&editor, "on_ImportPreset");
    QMetaObject::invokeMethod(&editor, "on_ImportPreset");
    ASSERT_EQ(prompts.told.size(), 2);
    // The first file fails while being parsed, and the message gives the position. The second is
    // well-formed but has another root element, which is reported separately.
    EXPECT_TRUE(prompts.told[0].contains(QStringLiteral("Line 1 Column")));
    EXPECT_TRUE(prompts.told[1].contains(QStringLiteral("is not a valid Burn-In imported file")));
    // Right root, unknown content: this file gets past both checks above and is refused only when
    // the preset itself is read.
    std::ofstream(Scratch("refused.xml")) << "<?xml version=\"1.0\"?><BurnInExportedPreset><Junk/></BurnInExportedPreset>";
    prompts.paths = {QString::fromStdString(Scratch("refused.xml").string())};
    QMetaObject::invokeMethod(&editor, "on_ImportPreset");
    ASSERT_EQ(prompts.told.size(), 3);
    EXPECT_TRUE(prompts.told[2].startsWith(QStringLiteral("Import Burn-in Preset|")));
    prompts.paths = {QString::fromStdString((Scratch("no-such-folder") / "x.xml").string())};
    editor.ui().exportPresetButton->click();
    ASSERT_EQ(prompts.told.size(), 4);
    EXPECT_EQ(PresetNames(), before);

    // A file holding a default preset's name never replaces it: another name is asked for.
    {
        Quaymark::QZBurnInPresetPtr builtIn;
        ASSERT_TRUE(Manager()->FindPreset(std::wstring(L"Default - TimeCode"), builtIn));
        // Builds the file through the manager and not the editor, under the same root element that
        // an export writes, so that it carries a default preset's name.
        const auto document = Tovaline::QZDomDocument::CreateDocument();
        const auto root = document->CreateElement(L"BurnInExportedPreset");
        document->AppendChild(root);
        std::wstring error;
        ASSERT_TRUE(Manager()->ExportPreset(root, builtIn, error));
        ASSERT_TRUE(document->Save(Scratch("builtin.xml").wstring(), 3, error));
    }
    // Cleared so that the count below starts again from zero.
    prompts.told.clear();
    prompts.paths = {QString::fromStdString(Scratch("builtin.xml").string())};
    prompts.dialogs = {TypeInto(QStringLiteral("Mine"))};
    QMetaObject::invokeMethod(&editor, "on_ImportPreset");
    ASSERT_EQ(prompts.told.size(), 1);
    EXPECT_TRUE(prompts.told[0].contains(QStringLiteral("Default preset cannot be modified")));
    EXPECT_TRUE(PresetNames().contains(QStringLiteral("Mine")));
    EXPECT_EQ(PresetNames().count(QStringLiteral("Default - TimeCode")), 1);
    // A successful import also puts the imported preset on the selected row.
    EXPECT_EQ(RowPreset(row)->GetName(), L"Mine");

    // The exported preset comes back under its name: replacing it keeps its GUID.
    prompts.paths = {file + QStringLiteral(".xml")};
    prompts.answers = {QMessageBox::Yes};
    QMetaObject::invokeMethod(&editor, "on_ImportPreset");
    EXPECT_EQ(prompts.asked.size(), 1);
    Quaymark::QZBurnInPresetPtr back;
    ASSERT_TRUE(Manager()->FindPreset(std::wstring(L"Trip"), back));
    // Rows are matched to presets by GUID, so keeping it on a replacement keeps existing users
    // attached.
    EXPECT_EQ(back->GetGUID(), stored->GetGUID());
    std::list<Quaymark::QZBurnInGroupPtr> groups;
    back->GetGroups(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(KeywordIds(groups.front()), (QList<int>{QZKeyword::KW_TAPE_NAME}));
}

// --- Data extractor --------------------------------------------------------------

Quaymark::QZDataExtractor Extractor(const std::wstring& name,
                                    const std::vector<std::pair<QZKeyword::QZKeywordID, std::wstring>>& criteria)
{
    // Skip is a special keyword and every other one a simple one. Each criterion carries the
    // separator that ends its piece of the name.
    Quaymark::QZDataExtractor extractor;
    extractor.SetName(name);
    for (const auto& [id, separator] : criteria)
        extractor.AddParameter(QZKeyword(id, id == QZKeyword::KW_SKIP ? QZKeyword::KT_SPECIAL : QZKeyword::KT_SIMPLE),
                               separator);
    return extractor;
}

TEST(ExtractorModels, TheResultColumnShowsTheCutOfTheGroupName)
{
    using K = QZKeyword;
    struct Case {
        const char* name;
        Quaymark::QZDataExtractor extractor;
        QStringList results;
    };
    const auto three = Extractor(L"t", {{K::KW_TAPE_NAME, L"_"}, {K::KW_SCENE, L"_"}, {K::KW_COMMENT, L"_"}});
    // With three "_" criteria "A001_C002_0101AB" gives A001, C002 and 0101AB; the last piece ends
    // with the name. A single criterion takes A001 and ignores the rest. When no separator is
    // found, the first criterion takes the whole name and the others stay empty.
    const Case cases[] = {
        {"A001_C002_0101AB", three, {"A001", "C002", "0101AB"}},
        {"A001_C002_0101AB", Extractor(L"t", {{K::KW_TAPE_NAME, L"_"}}), {"A001"}},
        {"A001C002", three, {"A001C002", "", ""}},
        {"A001_", three, {"A001", "", ""}},
        {"", three, {"", "", ""}},
    };
    for (const Case& c : cases) {
        ResultTableModel model;
        model.SetExtractor(c.extractor);
        model.SetGroupName(QString::fromLatin1(c.name));
        QStringList results;
        // The model has one row per criterion; column 1 is the separator and column 2 the piece
        // cut out.
        for (int row = 0; row < model.rowCount(); ++row)
            results << model.index(row, 2).data().toString();
        EXPECT_EQ(results, c.results) << c.name;
    }
    ResultTableModel model;
    model.SetExtractor(three);
    // A refused write leaves the old separator standing.
    EXPECT_FALSE(model.setData(model.index(0, 1), QString()));
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("_"));
}

TEST(ExtractorModels, CriteriaAreSortedWithSkipLastAndAlwaysShown)
{
    CriteriaListModel model;
    // Reads the model afresh on each call, so the same lambda serves before and after a change.
    const auto names = [&model] {
        QStringList list;
        for (int row = 0; row < model.rowCount(); ++row)
            list << model.index(row).data().toString();
        return list;
    };
    // Capitals sort before small letters, which puts "TC Start" ahead of "Tape Name". "{ Skip }"
    // stays last whatever its text.
    EXPECT_EQ(names(), (QStringList{"Comment", "Eye", "KN Start", "Project", "Scene", "TC Start", "Tape Name",
                                    "{ Skip }"}));
    // A keyword in use leaves the list, except skip, which may be used more than once.
    model.SetExtractor(Extractor(L"x", {{QZKeyword::KW_SCENE, L"_"}, {QZKeyword::KW_SKIP, L"_"}}));
    EXPECT_FALSE(names().contains(QStringLiteral("Scene")));
    EXPECT_TRUE(names().contains(QStringLiteral("{ Skip }")));
    model.ShowKeyword(QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE));
    // Shown again, the keyword returns to its sorted place, after Comment, Eye, KN Start and
    // Project, and not to the end.
    EXPECT_EQ(names().indexOf(QStringLiteral("Scene")), 4);
}

class ExtractorDialogTest : public EditorsTest {
protected:
    // Call this before building the dialog; the tests expect the presets in its list straight
    // after construction.
    void StorePresets(std::list<Quaymark::QZDataExtractor> presets) { m_project->SetDataExtractorList(presets); }
    static QStringList Items(const QComboBox* box)
    {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        return items;
    }
};

TEST_F(ExtractorDialogTest, PresetsAreListedByNameAndTheMarkerFollowsEdits)
{
    StorePresets({Extractor(L"beta", {{QZKeyword::KW_TAPE_NAME, L"_"}}),
                  Extractor(L"Alpha", {{QZKeyword::KW_SCENE, L"_"}}), Extractor(L"Zed", {{QZKeyword::KW_COMMENT, L"_"}})});
    ScriptedPrompts prompts;
    DataExtractorDlg dialog(m_project.get(), nullptr);
    // Stored as beta, Alpha, Zed and listed by name with capitals first; "<Empty>" follows the
    // real presets, here at index 3.
    EXPECT_EQ(Items(dialog.ui().PresetList), (QStringList{"Alpha", "Zed", "beta", "<Empty>"}));
    // The project's extractor has no name a preset has: "<Empty>" is current.
    EXPECT_EQ(dialog.ui().PresetList->currentIndex(), 3);
    EXPECT_FALSE(dialog.ui().DeletePreset->isEnabled());

    dialog.ui().PresetList->setCurrentIndex(0);
    ResultTableModel& result = dialog.resultModel();
    // Column 1 is the separator. While the criteria differ from the chosen preset, its name
    // carries a "*" and applying to all groups is off.
    ASSERT_TRUE(result.setData(result.index(0, 1), QStringLiteral("-")));
    EXPECT_EQ(dialog.ui().PresetList->currentText(), QStringLiteral("Alpha*"));
    EXPECT_FALSE(dialog.ui().ApplyToAll->isEnabled());
    // Writing the old separator back clears the marker, so it depends on whether the criteria
    // equal the stored preset and not on whether an edit ever took place.
    ASSERT_TRUE(result.setData(result.index(0, 1), QStringLiteral("_")));
    EXPECT_EQ(dialog.ui().PresetList->currentText(), QStringLiteral("Alpha"));
    EXPECT_TRUE(dialog.ui().ApplyToAll->isEnabled());
}

TEST_F(ExtractorDialogTest, SavingUnderATakenNameAsksAndDeleteRemovesTheItemsOwnPreset)
{
    StorePresets({Extractor(L"Alpha", {{QZKeyword::KW_SCENE, L"_"}}), Extractor(L"Zed", {{QZKeyword::KW_COMMENT, L"_"}})});
    ScriptedPrompts prompts;
    DataExtractorDlg dialog(m_project.get(), nullptr);
    dialog.ui().PresetList->setCurrentIndex(0);
    ResultTableModel& result = dialog.resultModel();
    // The changed separator marks the edited criteria, so that they can be recognised later under
    // the other name.
    ASSERT_TRUE(result.setData(result.index(0, 1), QStringLiteral("-")));

    prompts.dialogs = {TypeInto(QStringLiteral("Zed"))};
    prompts.answers = {QMessageBox::No};
    dialog.ui().SavePreset->click();
    std::list<Quaymark::QZDataExtractor> stored;
    m_project->GetDataExtractorList(stored);
    ASSERT_EQ(stored.size(), 2u);
    // No leaves the stored "Zed" with its own comment keyword, and the edit stays pending for the
    // second attempt.
    EXPECT_EQ(stored.back().GetKeyword(0).GetID(), QZKeyword::KW_COMMENT);

    prompts.dialogs = {TypeInto(QStringLiteral("Zed"))};
    prompts.answers = {QMessageBox::Yes};
    dialog.ui().SavePreset->click();
    m_project->GetDataExtractorList(stored);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.back().GetName(), L"Zed");
    // Yes replaces the contents of "Zed" with the edited criteria, scene with "-", and the list
    // still holds two presets.
    EXPECT_EQ(stored.back().GetKeyword(0).GetID(), QZKeyword::KW_SCENE);
    EXPECT_EQ(stored.back().GetSeparator(0), L"-");
    EXPECT_EQ(dialog.ui().PresetList->currentText(), QStringLiteral("Zed"));

    // The current item is now "Zed", so that preset goes and "Alpha" stays.
    dialog.ui().DeletePreset->click();
    m_project->GetDataExtractorList(stored);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.front().GetName(), L"Alpha");
}

TEST_F(ExtractorDialogTest, PresetsSurviveAProjectSaveAndReload)
{
    ScriptedPrompts prompts;
    {
        DataExtractorDlg dialog(m_project.get(), nullptr);
        dialog.criteriaModel();
        QListView* criteria = dialog.ui().CriteriaList;
        // Row 6 of the full sorted list is "Tape Name"; nothing is in use yet, so no row is
        // missing before it. The reloaded preset is checked for that keyword.
        criteria->selectionModel()->select(dialog.criteriaModel().index(6), QItemSelectionModel::ClearAndSelect);
        dialog.ui().addCriteriaPushButton->click();
        EXPECT_EQ(dialog.ui().PresetList->currentText(), QStringLiteral("<Empty>*"));
        prompts.dialogs = {TypeInto(QStringLiteral("Reels"))};
        dialog.ui().SavePreset->click();
        EXPECT_EQ(dialog.ui().PresetList->currentText(), QStringLiteral("Reels"));
    }
    const std::wstring file = (m_dir / "project.xml").wstring();
    std::wstring error;
    ASSERT_TRUE(m_project->SaveFile(file, error));
    // A second project object, so whatever it lists can only have come from the file. The custom
    // deleter releases it when the test ends.
    std::unique_ptr<Quaymark::CProject, ProjectRelease> loaded(
        static_cast<Quaymark::CProject*>(Quaymark::QZProject::CreateInstance()));
    ASSERT_TRUE(loaded->LoadFile(file, error));
    std::list<Quaymark::QZDataExtractor> presets;
    loaded->GetDataExtractorList(presets);
    ASSERT_EQ(presets.size(), 1u);
    EXPECT_EQ(presets.front().GetName(), L"Reels");
    ASSERT_EQ(presets.front().GetCount(), 1);
    EXPECT_EQ(presets.front().GetKeyword(0).GetID(), QZKeyword::KW_TAPE_NAME);
}

TEST_F(ExtractorDialogTest, ApplyToAllChangesEveryGroupOrNone)
{
    // Every group's name starts with its reel letter; "a_" cut at "_" gives the tape "a".
    StorePresets({Extractor(L"Tape", {{QZKeyword::KW_TAPE_NAME, L"_"}}),
                  Extractor(L"Timecode", {{QZKeyword::KW_TIMECODE, L"_"}})});
    ScriptedPrompts prompts;
    DataExtractorDlg dialog(m_project.get(), nullptr);
    std::list<QZFileGroupPtr> groups;
    m_project->GetGroups(groups);
    ASSERT_GE(groups.size(), 3u);
    // Reads the property from the groups fetched above on each call, so one list of groups serves
    // for the comparison before and after. A group without a tape name gives empty text.
    const auto tapes = [&groups] {
        QStringList list;
        for (const QZFileGroupPtr& group : groups) {
            std::wstring tape;
            group->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsTapeName, tape);
            list << QString::fromStdWString(tape);
        }
        return list;
    };
    const QStringList before = tapes();

    dialog.ui().PresetList->setCurrentIndex(1); // Timecode: no group name holds HHMMSSFF
    dialog.ui().ApplyToAll->click();
    ASSERT_EQ(prompts.told.size(), 1);
    EXPECT_EQ(prompts.told[0], QStringLiteral("Extraction Error|Extracted TC Start must be in format HHMMSSFF"));
    // The failed run has to leave every group as it was, including any handled before the error
    // came up.
    EXPECT_EQ(tapes(), before);

    dialog.ui().PresetList->setCurrentIndex(0);
    dialog.ui().ApplyToAll->click();
    // Still the one message from the first run: the second adds none.
    EXPECT_EQ(prompts.told.size(), 1);
    for (const QString& tape : tapes())
        EXPECT_TRUE(tape == QStringLiteral("a") || tape == QStringLiteral("b") || tape == QStringLiteral("w")) << tape.toStdString();
    // Applying also makes the chosen preset the project's own extractor.
    EXPECT_EQ(m_project->GetDataExtractor()->GetName(), L"Tape");
}

} // namespace
} // namespace gui_test
