/*
 * Checks the editing rules of a preset table model, first on its own and then inside a panel that
 * edits the presets of collection rows. The base fixture resets the preset manager, builds the
 * table model and logs its signals as short strings, so a test can compare their exact order. The
 * derived fixture adds a selection model, the panel and two transcode rows in group "a". Its tests
 * work the panel's list, buttons and table, then read the outcome back from the collection, the
 * manager and the list. Dialogs are answered by a scripted object that also records what was said.
 */
#include "collection/group_selection_model.h"
#include "presets/output_preset_table_model.h"
#include "presets/output_preset_wdgt.h"

#include "collection_fixture.h"
#include "scripted_prompts.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <filesystem>

using namespace gui_test;

namespace {

using PresetPtr = boost::shared_ptr<Quaymark::QZOutputPreset>;

// Names that must match the manager's built-in presets exactly. The second is also the replacement
// expected on deletion, because that test sets its user preset to "1080 25p" and 8 bits first.
const QString kBuiltIn10 = QStringLiteral("1080 24p (10 bits)");
const QString kBuiltIn25p8 = QStringLiteral("1080 25p (8 bits)");

class OutputPresetTest : public CollectionTest {
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        // Every test starts from the built-in presets alone.
        m_manager = Quaymark::GetOutputPresetMgr();
        m_manager->Uninitialize();
        // The reset comes before the table model exists, and in the derived fixture before the
        // panel exists, so neither can hold a preset from before it.
        m_manager->Initialize();
        m_table = std::make_unique<OutputPresetTableModel>();
        // In Warning mode the tester logs a breach of the item model contract and does not fail
        // the test by itself.
        m_tableTester = std::make_unique<QAbstractItemModelTester>(
            m_table.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        // Every signal of the table model, in order, named by what it reports.
        QObject::connect(m_table.get(), &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
            // Logs the first and last row of the range: a refresh of the whole table reads
            // "dataChanged 0-6", a single cell "dataChanged 4-4".
            m_signals << QStringLiteral("dataChanged %1-%2").arg(a.row()).arg(b.row());
        });
        QObject::connect(m_table.get(), &OutputPresetTableModel::OutputPresetNameChanged,
                         [this](const QString& name) { m_signals << QStringLiteral("name ") + name; });
        QObject::connect(m_table.get(), &OutputPresetTableModel::ResolutionChanged,
                         [this] { m_signals << QStringLiteral("resolution"); });
        QObject::connect(m_table.get(), &OutputPresetTableModel::OutputImageChanged,
                         [this] { m_signals << QStringLiteral("image"); });
    }
    void TearDown() override
    {
        // The tester watches the table, so it goes first. Destroying the table also ends the
        // connections whose lambdas write to m_signals.
        m_tableTester.reset();
        m_table.reset();
        CollectionTest::TearDown();
    }

    // The result of the lookup is ignored: the pointer starts null, and the tests read a null
    // pointer as "no preset of that name".
    PresetPtr Preset(const QString& name) const
    {
        PresetPtr preset;
        m_manager->FindPreset(name.toStdWString(), preset);
        return preset;
    }
    // Creates an editable preset in the manager. The check is EXPECT because ASSERT can't be used
    // in a function that returns a value; after a failure the test runs on with whatever pointer
    // it got.
    PresetPtr UserPreset(const QString& name) const
    {
        PresetPtr preset;
        EXPECT_TRUE(m_manager->CreatePreset(name.toStdWString(), preset));
        return preset;
    }
    QModelIndex Cell(int row) const { return m_table->index(row, 0); }
    QString Value(int row) const { return Cell(row).data().toString(); }
    // Empties the log first, so that afterwards m_signals holds just what this one edit caused.
    // The result is the model's own verdict on the edit.
    bool Edit(int row, const QString& value)
    {
        m_signals.clear();
        return m_table->setData(Cell(row), value, Qt::EditRole);
    }

    boost::shared_ptr<Quaymark::QZOutputPresetMgr> m_manager;
    std::unique_ptr<OutputPresetTableModel> m_table;
    std::unique_ptr<QAbstractItemModelTester> m_tableTester;
    QStringList m_signals;
};

TEST_F(OutputPresetTest, ABuiltInPresetShowsItsSettingsReadOnly)
{
    ASSERT_TRUE(m_table->SetOutputPreset(Preset(kBuiltIn10)));
    // A new preset is announced as one change over all seven rows, not row by row.
    EXPECT_EQ(m_signals, QStringList{QStringLiteral("dataChanged 0-6")});
    const QStringList titles = {QStringLiteral("Name"),        QStringLiteral("Color Space"),
                                QStringLiteral("Bit Depth"),   QStringLiteral("Format"),
                                QStringLiteral("Compression"), QStringLiteral("Conversion Mode"),
                                QStringLiteral("Video file type")};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(m_table->headerData(row, Qt::Vertical).toString(), titles[row]);
        // Read-only here means that a cell is neither editable nor enabled, but can still be
        // selected.
        EXPECT_EQ(m_table->flags(Cell(row)), Qt::ItemIsSelectable) << row;
    }
    EXPECT_EQ(m_table->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Value"));
    // Row 4 takes the model's own answer, so the compression name is left open in this list and
    // checked further down against the names offered for the format.
    const QStringList values = {kBuiltIn10, QStringLiteral("YCC 709"), QStringLiteral("10"), QStringLiteral("1080 24p"),
                                Value(4), QStringLiteral("Anamorphic"), QStringLiteral(".mxf")};
    for (int row = 0; row < 7; ++row) {
        EXPECT_EQ(Value(row), values[row]) << row;
        // An editor that opens with the edit value therefore starts from the text on display.
        EXPECT_EQ(Cell(row).data(Qt::EditRole), Cell(row).data(Qt::DisplayRole)) << row;
    }
    // The name is free text, so its row offers no list of choices; the setting rows checked below
    // do.
    EXPECT_FALSE(Cell(0).data(EditorHintRole).isValid());
    EXPECT_EQ(Cell(2).data(EditorHintRole).toStringList(), (QStringList{QStringLiteral("8"), QStringLiteral("10")}));
    const QStringList formats = Cell(3).data(EditorHintRole).toStringList();
    // This must stop the test on failure, since front() and back() need a list that isn't empty.
    ASSERT_EQ(formats.size(), 19);
    EXPECT_EQ(formats.front(), QStringLiteral("720 23.976p"));
    EXPECT_EQ(formats.back(), QStringLiteral("1080 60i"));
    EXPECT_EQ(Cell(6).data(EditorHintRole).toStringList(), (QStringList{QStringLiteral(".gen"), QStringLiteral(".mxf")}));
    // The compression shown is one of those offered for the format.
    EXPECT_TRUE(Cell(4).data(EditorHintRole).toStringList().contains(Value(4)));

    // The same preset again changes nothing; none empties every cell.
    m_signals.clear();
    EXPECT_FALSE(m_table->SetOutputPreset(Preset(kBuiltIn10)));
    EXPECT_TRUE(m_signals.isEmpty());
    EXPECT_TRUE(m_table->SetOutputPreset(PresetPtr()));
    EXPECT_FALSE(Cell(0).data().isValid());
    EXPECT_EQ(m_table->flags(Cell(3)), Qt::ItemIsSelectable);
    EXPECT_FALSE(m_table->setData(Cell(0), QStringLiteral("x")));
}

TEST_F(OutputPresetTest, EditsCallOneSetterAndReportInOrder)
{
    // The cases below run on this one preset and build on each other, so its final state is the
    // sum of all five edits.
    const PresetPtr preset = UserPreset(QStringLiteral("Mine"));
    ASSERT_TRUE(m_table->SetOutputPreset(preset));
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(m_table->flags(Cell(row)), Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled) << row;
    struct Case {
        int row;
        QString value;
        QStringList signalOrder;
    };
    // A new format or bit depth also affects the compression, so row 4 is reported before the
    // edited row. Setting row 3 to "1080 25p" logs row 4, the resolution, row 3 and last the
    // image. The file type in row 6 reports no image change, and a new name is announced before
    // its own cell.
    const Case cases[] = {
        {3, QStringLiteral("1080 25p"),
         {QStringLiteral("dataChanged 4-4"), QStringLiteral("resolution"), QStringLiteral("dataChanged 3-3"),
          QStringLiteral("image")}},
        {2, QStringLiteral("10"), {QStringLiteral("dataChanged 4-4"), QStringLiteral("dataChanged 2-2"), QStringLiteral("image")}},
        {5, QStringLiteral("Pillars"), {QStringLiteral("dataChanged 5-5"), QStringLiteral("image")}},
        {6, QStringLiteral(".gen"), {QStringLiteral("dataChanged 6-6")}},
        {0, QStringLiteral("  Renamed  "), {QStringLiteral("name Renamed"), QStringLiteral("dataChanged 0-0")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        EXPECT_TRUE(Edit(c.row, c.value));
        EXPECT_EQ(m_signals, c.signalOrder);
        // Surrounding blanks are dropped from a name: "  Renamed  " is stored and reported as
        // "Renamed".
        EXPECT_EQ(Value(c.row), c.value.trimmed());
    }
    // The preset keeps numbers where the table shows names: "1080 25p" reads back as 10 and
    // "Pillars" as 5.
    EXPECT_EQ(preset->GetVideoFormat(), 10);
    EXPECT_EQ(preset->GetBitDepth(), 10);
    EXPECT_EQ(preset->GetConversion(), 5);
    EXPECT_EQ(preset->GetVideoFileType(), Quaymark::kVideoFileTypeGen);
    // Comparing pointers shows that the rename changed the existing object and the manager now
    // finds it under the new name; a copy would fail here.
    EXPECT_EQ(Preset(QStringLiteral("Renamed")), preset);
}

TEST_F(OutputPresetTest, RefusedEditsChangeNothingAndEmitNothing)
{
    const PresetPtr preset = UserPreset(QStringLiteral("Mine"));
    // Needed just for its name, which the "Taken" case below must collide with.
    UserPreset(QStringLiteral("Taken"));
    ASSERT_TRUE(m_table->SetOutputPreset(preset));
    ScriptedPrompts prompts;
    const QString warning = QStringLiteral("|Please enter a unique output preset name");
    struct Case {
        int row;
        QString value;
        int role;
        bool warns;
    };
    // Only a bad name is worth a warning: empty, blank or used by another preset. " Mine " trims
    // to the name the preset already has, so it is refused in silence. The last case has a valid
    // format and fails on its role, because edits are accepted through the edit role.
    const Case cases[] = {
        {0, QStringLiteral("Mine"), Qt::EditRole, false},
        {0, QStringLiteral(" Mine "), Qt::EditRole, false},
        {0, QString(), Qt::EditRole, true},
        {0, QStringLiteral("   "), Qt::EditRole, true},
        {0, QStringLiteral("Taken"), Qt::EditRole, true},
        {1, QStringLiteral("YCC 709"), Qt::EditRole, false}, // already set
        {2, QStringLiteral("12"), Qt::EditRole, false},     // not a name of the table
        {3, QStringLiteral("1080 24P"), Qt::EditRole, false},
        {3, QStringLiteral("1080 25p"), Qt::DisplayRole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        // Both logs are emptied for each case, otherwise the warning of one case would be counted
        // again in the next.
        prompts.told.clear();
        m_signals.clear();
        EXPECT_FALSE(m_table->setData(Cell(c.row), c.value, c.role));
        EXPECT_TRUE(m_signals.isEmpty());
        EXPECT_EQ(prompts.told, c.warns ? QStringList{warning} : QStringList());
    }
    EXPECT_EQ(Value(0), QStringLiteral("Mine"));
    // The format is still the one the preset was created with, although the last case offered
    // another.
    EXPECT_EQ(preset->GetVideoFormat(), Quaymark::kVideoFormat1080p24);
}

// The panel over the collection, with the first group's transcode rows to work on.
class OutputPresetWidgetTest : public OutputPresetTest {
protected:
    void SetUp() override
    {
        // The base must run first: it provides m_model and resets the presets before the panel is
        // built on them.
        OutputPresetTest::SetUp();
        m_selection = std::make_unique<GroupSelectionModel>(m_model.get(), nullptr);
        m_widget = std::make_unique<OutputPresetWdgt>(m_model.get(), m_selection.get());
        m_list = m_widget->findChild<QComboBox*>(QStringLiteral("comboBoxOutputPresets"));
        m_view = m_widget->findChild<QTableView*>(QStringLiteral("tableViewOutputPresetInfo"));
        // A fatal failure in SetUp keeps the test body from running, so tests can use both
        // pointers without checking them.
        ASSERT_TRUE(m_list && m_view);
        const QModelIndex a = Row(QStringLiteral("a"));
        // Both rows belong to the same group. These are plain indexes, not persistent ones, so
        // they stay right only while no later insertion or removal shifts the rows.
        m_first = AddTranscode(a);
        m_second = AddTranscode(a);
    }
    void TearDown() override
    {
        // The panel was given raw pointers to the selection and the collection model, so it has to
        // go before both.
        m_widget.reset();
        m_selection.reset();
        OutputPresetTest::TearDown();
    }

    // Finds a button by its object name. A wrong name gives null, which the callers dereference at
    // once.
    QPushButton* Button(const char* name) const { return m_widget->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // By default this replaces the selection with the whole row. To select a second row and keep
    // the current one, tests call select() on the selection model instead.
    void MakeCurrent(const QModelIndex& index, QItemSelectionModel::SelectionFlags flags =
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows)
    {
        m_selection->setCurrentIndex(index, flags);
    }
    // Reads the collection, not the panel, and so shows what was really assigned. The
    // using-declarations below are needed because Cell(int) in the base fixture would otherwise
    // hide this two-argument Cell.
    QString PresetOf(const QModelIndex& row) const { return Cell(row, OUTPUT_PRESET).data().toString(); }
    QStringList ListNames() const
    {
        QStringList names;
        for (int i = 0; i < m_list->count(); ++i)
            names << m_list->itemText(i);
        return names;
    }
    using OutputPresetTest::Cell;
    using CollectionTest::Cell;

    std::unique_ptr<GroupSelectionModel> m_selection;
    std::unique_ptr<OutputPresetWdgt> m_widget;
    // Both widgets belong to the panel and dangle once TearDown has reset m_widget.
    QComboBox* m_list = nullptr;
    QTableView* m_view = nullptr;
    QModelIndex m_first;
    QModelIndex m_second;
};

TEST_F(OutputPresetWidgetTest, TheListFollowsTheCurrentRow)
{
    // Nothing current: an empty list and every control off.
    EXPECT_EQ(m_list->count(), 0);
    for (const char* name : {"pushButtonCreate", "pushButtonExport", "pushButtonImport", "pushButtonDelete"})
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    const QString hint = QStringLiteral("Select a transcode row to choose its output preset");
    EXPECT_EQ(m_list->toolTip(), hint);
    EXPECT_EQ(m_view->toolTip(), hint);
    // The panel says in plain view that a transcode row comes first.
    auto* first = m_widget->findChild<QLabel*>(QStringLiteral("labelNewTranscodeFirst"));
    ASSERT_TRUE(first);
    // The panel is never shown here, so isVisible() would be false in any case; isHidden() tells
    // whether the label itself was hidden.
    EXPECT_FALSE(first->isHidden());
    EXPECT_TRUE(first->text().contains("\"New Transcode\" comes first")) << first->text().toStdString();

    // A transcode with a built-in preset: the sorted list with its name, the table read-only, no Delete.
    MakeCurrent(m_first);
    std::list<std::wstring> names;
    m_manager->GetPresetNames(names);
    ASSERT_EQ(ListNames().size(), static_cast<qsizetype>(names.size()));
    EXPECT_EQ(m_list->currentText(), PresetOf(m_first));
    EXPECT_TRUE(m_list->isEnabled());
    EXPECT_TRUE(Button("pushButtonCreate")->isEnabled());
    EXPECT_TRUE(Button("pushButtonExport")->isEnabled());
    EXPECT_FALSE(Button("pushButtonDelete")->isEnabled());
    // The view has a table model of its own, separate from m_table, so edits made through it don't
    // appear in m_signals.
    EXPECT_EQ(m_view->model()->flags(m_view->model()->index(3, 0)), Qt::ItemIsSelectable);
    EXPECT_TRUE(m_list->toolTip().isEmpty());
    EXPECT_TRUE(first->isHidden());

    // A group row's preset cell is read-only: only Export stays on.
    MakeCurrent(Row(QStringLiteral("b")));
    EXPECT_FALSE(first->isHidden());
    // The list still names the group's preset although it can't be changed from here.
    EXPECT_EQ(m_list->currentText(), PresetOf(Row(QStringLiteral("b"))));
    EXPECT_FALSE(m_list->isEnabled());
    EXPECT_FALSE(m_view->isEnabled());
    EXPECT_EQ(m_view->toolTip(), hint);
    EXPECT_TRUE(Button("pushButtonExport")->isEnabled());

    // A row without the column empties the list and the table.
    MakeCurrent(m_model->index(0, 0, Row(QStringLiteral("a"))));
    EXPECT_EQ(m_list->count(), 0);
    EXPECT_FALSE(m_view->model()->index(0, 0).data().isValid());
    EXPECT_FALSE(Button("pushButtonExport")->isEnabled());
}

TEST_F(OutputPresetWidgetTest, ChoosingANameGivesItToEverySelectedRow)
{
    MakeCurrent(m_first);
    // select() adds the second row without moving the current one, so the panel still shows
    // m_first.
    m_selection->select(m_second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Setting the index from code emits currentIndexChanged but not activated, so the assignment
    // can't depend on activated alone.
    m_list->setCurrentIndex(m_list->findText(kBuiltIn25p8));
    EXPECT_EQ(PresetOf(m_first), kBuiltIn25p8);
    EXPECT_EQ(PresetOf(m_second), kBuiltIn25p8);
    EXPECT_EQ(m_view->model()->index(3, 0).data().toString(), QStringLiteral("1080 25p"));
}

TEST_F(OutputPresetWidgetTest, CreateCopiesTheCurrentPresetUnderANewName)
{
    MakeCurrent(m_first);
    const QString original = m_list->currentText();
    Button("pushButtonCreate")->click();
    const QString copy1 = QStringLiteral("Copy (1) of ") + original;
    // A new copy goes to the end of the list, not to its sorted place; renaming is what sorts it,
    // as the next test shows.
    EXPECT_EQ(ListNames().back(), copy1);
    EXPECT_EQ(m_list->currentText(), copy1);
    EXPECT_EQ(PresetOf(m_first), copy1);
    ASSERT_TRUE(Preset(copy1));
    EXPECT_TRUE(Preset(copy1)->IsEqual(Preset(original)));
    EXPECT_FALSE(Preset(copy1)->IsDefault());
    EXPECT_TRUE(Button("pushButtonDelete")->isEnabled());
    EXPECT_EQ(m_view->model()->flags(m_view->model()->index(3, 0)) & Qt::ItemIsEditable, Qt::ItemIsEditable);

    Button("pushButtonCreate")->click();
    // The current preset is now "Copy (1) of" the original, yet the next copy counts up to "Copy
    // (2) of" the original and doesn't stack a second prefix.
    EXPECT_EQ(m_list->currentText(), QStringLiteral("Copy (2) of ") + original);
}

TEST_F(OutputPresetWidgetTest, RenamingInTheTableResortsTheList)
{
    MakeCurrent(m_first);
    Button("pushButtonCreate")->click();
    ASSERT_TRUE(m_view->model()->setData(m_view->model()->index(0, 0), QStringLiteral("0 first")));
    // Create had put the copy last, so finding it in front proves that the rename moved the entry.
    EXPECT_EQ(ListNames().front(), QStringLiteral("0 first"));
    EXPECT_EQ(m_list->currentText(), QStringLiteral("0 first"));
    QStringList sorted = ListNames();
    // The expected order is that of QString's operator<, which compares character codes and
    // ignores the locale.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ListNames(), sorted);
    EXPECT_EQ(PresetOf(m_first), QStringLiteral("0 first"));
}

TEST_F(OutputPresetWidgetTest, ExportAndImportRoundTrip)
{
    ScriptedPrompts prompts;
    MakeCurrent(m_first);
    Button("pushButtonCreate")->click();
    const QString name = m_list->currentText();
    // Gives the preset a setting that differs from its source, so the comparison after the import
    // can't pass with a mere copy of the built-in preset.
    ASSERT_TRUE(m_view->model()->setData(m_view->model()->index(3, 0), QStringLiteral("720 50p")));
    const QString stem = QString::fromStdString((m_dir / "exported").string());

    // Cancelling the chooser changes nothing, not even the remembered path.
    Button("pushButtonExport")->click();
    // No path is scripted yet, so the chooser was opened once and came back empty.
    EXPECT_EQ(prompts.chooserCalls.size(), 1);
    EXPECT_FALSE(std::filesystem::exists(stem.toStdString() + ".xml"));

    // A path typed without the extension, or with it in capitals, gets ".xml".
    prompts.paths = {stem, stem + QStringLiteral(".XML")};
    Button("pushButtonExport")->click();
    Button("pushButtonExport")->click();
    EXPECT_TRUE(std::filesystem::exists(stem.toStdString() + ".xml"));
    EXPECT_TRUE(std::filesystem::exists(stem.toStdString() + ".XML.xml"));
    EXPECT_TRUE(prompts.told.isEmpty());
    EXPECT_TRUE(prompts.chooserCalls.back().contains(QStringLiteral("Tovaline Output Preset (*.xml)")));

    // The import is the same preset under a free name, appended, chosen and assigned.
    prompts.paths = {stem + QStringLiteral(".xml")};
    Button("pushButtonImport")->click();
    EXPECT_TRUE(prompts.chooserCalls.back().contains(stem + QStringLiteral(".XML.xml"))) << "starts at the last path";
    ASSERT_TRUE(name.startsWith(QStringLiteral("Copy (1) of ")));
    // The prefix "Copy (1) of " is 12 characters long, so mid(12) leaves the original name. Number
    // 1 is still taken by the exported preset, so the import becomes number 2.
    const QString imported = QStringLiteral("Copy (2) of ") + name.mid(12);
    EXPECT_EQ(ListNames().back(), imported);
    EXPECT_EQ(PresetOf(m_first), imported);
    ASSERT_TRUE(Preset(imported));
    EXPECT_TRUE(Preset(imported)->IsEqual(Preset(name)));
    EXPECT_TRUE(prompts.told.isEmpty());
}

TEST_F(OutputPresetWidgetTest, FailedExportAndImportSaySo)
{
    ScriptedPrompts prompts;
    MakeCurrent(m_first);
    const int entries = m_list->count();
    // The folder "missing" is never created, so opening the file for writing has to fail.
    const QString missingFolder = QString::fromStdString((m_dir / "missing" / "p.xml").string());
    const QString notAPreset = QString::fromStdString((m_dir / "not_a_preset.xml").string());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete before the import reads it.
    std::ofstream(notAPreset.toStdString()) << "<Other/>";
    prompts.paths = {missingFolder, notAPreset};
    Button("pushButtonExport")->click();
    Button("pushButtonImport")->click();
    // The export's words name the file and the system's cause.
    EXPECT_EQ(prompts.told, (QStringList{QStringLiteral("|Unable to save the preset\nFile ") + missingFolder +
                                             QStringLiteral(" can not be opened for write: No such file or directory."),
                                         QStringLiteral("|Unable to load the preset")}));
    // Neither failure may leave an entry behind in the list.
    EXPECT_EQ(m_list->count(), entries);
}

TEST_F(OutputPresetWidgetTest, DeleteGivesEveryUserTheBuiltInPresetOfItsFormatAndBits)
{
    ScriptedPrompts prompts;
    // This row is in another group and is never selected, so the deletion can reach it only by
    // looking for users of the preset.
    const QModelIndex other = AddTranscode(Row(QStringLiteral("b")));
    MakeCurrent(m_first);
    m_selection->select(m_second, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Button("pushButtonCreate")->click();
    const QString user = m_list->currentText();
    // These two edits decide the replacement: format "1080 25p" with 8 bits leads to the built-in
    // "1080 25p (8 bits)".
    ASSERT_TRUE(m_view->model()->setData(m_view->model()->index(3, 0), QStringLiteral("1080 25p")));
    ASSERT_TRUE(m_view->model()->setData(m_view->model()->index(2, 0), QStringLiteral("8")));
    ASSERT_TRUE(m_model->setData(Cell(other, OUTPUT_PRESET), user));
    // Create gave the copy to both selected rows, not just to the current one.
    EXPECT_EQ(PresetOf(m_second), user);

    // Cancel keeps everything.
    Button("pushButtonDelete")->click();
    // No answer is scripted for the first click, and that counts as Cancel.
    ASSERT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(prompts.asked.front().startsWith(QStringLiteral("Delete preset?|")));
    EXPECT_TRUE(prompts.asked.front().contains(QStringLiteral("<b>") + user + QStringLiteral("</b>")));
    EXPECT_TRUE(Preset(user));

    // Every value the current row's cell takes on the way: only the replacement,
    // never the list's neighbouring entry.
    QStringList taken;
    // Connected after the cancelled attempt, to log the deletion alone. It records the preset of
    // m_first at every data change in the collection, whichever cell changed, hence the repeats
    // removed below.
    const QMetaObject::Connection watch =
        QObject::connect(m_model.get(), &QAbstractItemModel::dataChanged, [&] { taken << PresetOf(m_first); });
    prompts.answers = {QMessageBox::Ok};
    Button("pushButtonDelete")->click();
    EXPECT_FALSE(Preset(user));
    EXPECT_FALSE(ListNames().contains(user));
    EXPECT_EQ(m_list->currentText(), kBuiltIn25p8);
    for (const QModelIndex& row : {m_first, m_second, other})
        EXPECT_EQ(PresetOf(row), kBuiltIn25p8);
    // The lambda holds a reference to the local list while the model lives on until TearDown, so
    // the connection must end inside this test.
    QObject::disconnect(watch);
    taken.removeDuplicates();
    // A detour through another preset would show up here as a second entry.
    EXPECT_EQ(taken, QStringList{kBuiltIn25p8});
}

TEST_F(OutputPresetWidgetTest, TheSettingRowsEditThroughAListOfTheOfferedNames)
{
    MakeCurrent(m_first);
    Button("pushButtonCreate")->click();
    const QModelIndex format = m_view->model()->index(3, 0);
    QAbstractItemDelegate* delegate = m_view->itemDelegateForRow(3);
    ASSERT_TRUE(delegate);
    // The editor is a child of the viewport but is owned here as well. It is destroyed at the end
    // of the test, before the panel, and leaves its parent then, so it isn't deleted twice.
    std::unique_ptr<QWidget> editor(delegate->createEditor(m_view->viewport(), QStyleOptionViewItem(), format));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    ASSERT_TRUE(box);
    // The box is read only after this call, which must leave it with the offered names and the
    // present value selected.
    delegate->setEditorData(box, format);
    QStringList offered;
    for (int i = 0; i < box->count(); ++i)
        offered << box->itemText(i);
    EXPECT_EQ(offered, format.data(EditorHintRole).toStringList());
    EXPECT_EQ(box->currentText(), format.data().toString());
    box->setCurrentIndex(box->findText(QStringLiteral("720 50p")));
    delegate->setModelData(box, m_view->model(), format);
    EXPECT_EQ(format.data().toString(), QStringLiteral("720 50p"));
    // The edit went through the delegate to the preset itself, where "720 50p" is kept as 5.
    EXPECT_EQ(Preset(m_list->currentText())->GetVideoFormat(), 5);
    EXPECT_EQ(m_view->itemDelegateForRow(0), nullptr) << "the name is typed into the view's own editor";
}

} // namespace
