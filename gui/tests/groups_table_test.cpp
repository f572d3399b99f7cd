// The groups table over a scanned project: its editors per column, the rules
// that enable its commands, its column presets and the detail view.
#include "cells/cell_delegates.h"
#include "cells/custom_editors.h"
#include "collection/collection_detail_model.h"
#include "collection/group_selection_model.h"
#include "collection_fixture.h"
#include "common/app_utils.h"
#include "common/tovaline_app.h"
#include "editor_test_support.h"
#include "groupstable/collection_detail_view.h"
#include "groupstable/column_delegates.h"
#include "groupstable/column_presets.h"
#include "groupstable/groups_table_wdgt.h"
#include "scripted_prompts.h"
#include "shell/save_preset_dialog.h"

#include <tovaline_testing/offscreen_app.h>

#include <quaymark/library_settings.h>
#include <quaymark/red_defaults.h>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <typeinfo>

using namespace gui_test;

namespace {

// Tests GroupsTableWdgt and its parts over a freshly scanned project. Delegate tests open editors
// through a recording proxy and compare what reaches the model; command tests compare enabled
// states for given selections; preset, detail view and settings tests build the widgets anew to
// see what is stored and restored. The application's settings are shared by all tests, and rows
// move when the table sorts or groups merge, so the fixture clears the presets and holds its
// transcodes by persistent index.
class GroupsTableTest : public CollectionTest {
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        // Presets are loaded when a table is built, so those left by an earlier test would change
        // the header and the lists expected here.
        TovalineApp::GetSettings()->remove(QStringLiteral("ColumnPresets"));
        m_selection = std::make_unique<GroupSelectionModel>(m_model.get(), nullptr);
    }
    void TearDown() override
    {
        // The selection model refers to the collection model, so it goes before the base fixture
        // is taken down.
        m_selection.reset();
        CollectionTest::TearDown();
    }

    // The rows of the fixture: groups a (3 frames), b (2 frames), w (wider), a
    // transcode of a that has not run and one that completed.
    void AddTranscodes()
    {
        m_open = AddTranscode(Row(QStringLiteral("a")));
        m_done = AddTranscode(Row(QStringLiteral("a")));
        // The model's indexes carry their item as internal pointer. Setting the result completes
        // the transcode without running it.
        auto* item = static_cast<AbstractItem*>(m_done.internalPointer());
        dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*item->GetTranscodePtr()).SetResult(S_OK);
    }

    std::unique_ptr<GroupSelectionModel> m_selection;
    // Persistent, because building a table sorts the model and creating a stereo group moves the
    // rows; a plain index would then point elsewhere.
    QPersistentModelIndex m_open;
    QPersistentModelIndex m_done;
};

// A column without a delegate passes null here and yields false, since a dynamic_cast of null is
// null.
template <class D> bool Is(QAbstractItemDelegate* delegate)
{
    return dynamic_cast<D*>(delegate) != nullptr;
}

// Each editable column's delegate, by column id.
const std::vector<std::pair<int, std::function<bool(QAbstractItemDelegate*)>>>& DelegateTable()
{
    // Works in both directions: a listed column must have this delegate, and a column not listed
    // must have none. A new delegate therefore needs its entry here.
    static const std::vector<std::pair<int, std::function<bool(QAbstractItemDelegate*)>>> table = {
        {CLIP_NAME, Is<TapeNameDelegate>},
        {FILM_TYPE, Is<FilmTypeDelegate>},
        {FOLDER, Is<FolderDelegate>},
        {KN_START, Is<KeyNumberDelegate>},
        {LUT, Is<LUTDelegate>},
        {PROJECT, Is<TapeNameDelegate>},
        {TAPE_NAME, Is<TapeNameDelegate>},
        {TC_START, Is<TimecodeDelegate>},
        {SET_FILM_INFO, Is<BooleanFlagDelegate>},
        {SET_TAPE_INFO, Is<BooleanFlagDelegate>},
        {OUTPUT_PRESET, Is<SpecializedComboBoxDelegate>},
        {STEREOSCOPIC_MODE, Is<StereoDelegate>},
        {BURN_IN, Is<BurnInDelegate>},
        {CHROMA, Is<ChromaDelegate>},
        {DEBAYER, Is<DebayerDelegate>},
        {OLPF, Is<OLPFDelegate>},
        {ISO, Is<IsoDelegate>},
        {RED_RESOLUTION, Is<RedResolutionDelegate>},
        {TRANSCODE_AUDIO, Is<BooleanFlagDelegate>},
        {WAV_FILE, Is<BooleanFlagDelegate>},
        {PARSER_FILE_SETTINGS, Is<ParserFileSettingsDelegate>},
    };
    return table;
}

// Types into the line edit and presses Enter, as the user ends a cell edit.
void TypeAndEnter(QLineEdit* edit, const QString& text)
{
    // Clears the old text first, then types key by key, so that the editor's validator and key
    // handling see each character as they would from a user.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Enter);
}

TEST_F(GroupsTableTest, EveryEditableColumnHasItsDelegateInTableAndDetailView)
{
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    CollectionDetailModel detailModel(m_model.get(), m_selection.get());
    CollectionDetailView detail(&detailModel, m_model.get(), m_selection.get(), nullptr);
    QSet<int> withDelegate;
    for (const auto& [column, is] : DelegateTable()) {
        // Column ids are not positions: the model maps the id to the place where the views install
        // the delegate.
        const int position = m_model->GetColumnIndex(column);
        withDelegate.insert(position);
        EXPECT_TRUE(is(table.GetTreeView()->itemDelegateForColumn(position))) << column;
        // The detail view shows the columns as rows, so the same position is looked up by row
        // there.
        EXPECT_TRUE(is(detail.itemDelegateForRow(position))) << column;
    }
    // The rest of the contract: at every position not seen above, both views must report no
    // delegate of their own.
    for (int position = 0; position < kCollectionColumnCount; ++position) {
        if (!withDelegate.contains(position)) {
            EXPECT_EQ(table.GetTreeView()->itemDelegateForColumn(position), nullptr) << position;
            EXPECT_EQ(detail.itemDelegateForRow(position), nullptr) << position;
        }
    }
    EXPECT_EQ(table.GetTreeView()->model(), m_model.get());
    EXPECT_EQ(table.GetTreeView()->selectionModel(), m_selection.get());
    // Qt's usual triggers: a move of the current cell opens no editor.
    const auto usual = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed;
    EXPECT_EQ(table.GetTreeView()->editTriggers(), usual);
    EXPECT_EQ(detail.editTriggers(), usual);
}

// One cell per delegate, edited in a tree view over the collection: what the
// editor offers, what it writes with which role, and what the cell then holds.
TEST_F(GroupsTableTest, EachDelegateEditsItsCell)
{
    AddTranscodes();
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(Row(QStringLiteral("a")), Row(QStringLiteral("b")), stereo));
    const QPersistentModelIndex stereoRow(stereo);
    // Read from the persistent index only after the stereo group has moved a and its transcodes.
    // The cases below keep plain indexes, so none of them may add, remove or move rows.
    const QModelIndex transcode = m_open;
    ASSERT_TRUE(transcode.isValid());

    // Stands between view and model and records each write with column, value, role and whether
    // the model took it, which the cell alone could not tell.
    RecordingProxy proxy;
    proxy.setSourceModel(m_model.get());
    // The DPX clips have no RED settings and no parser settings: their editors open anyway.
    proxy.forcedEditable = {m_model->GetColumnIndex(CHROMA), m_model->GetColumnIndex(DEBAYER),
                            m_model->GetColumnIndex(OLPF), m_model->GetColumnIndex(ISO),
                            m_model->GetColumnIndex(RED_RESOLUTION), m_model->GetColumnIndex(PARSER_FILE_SETTINGS)};
    QTreeView view;
    view.setModel(&proxy);
    // With no triggers, a key or click sent by a case cannot open a second editor; editors open
    // through OpenEditor alone.
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    InstallColumnDelegates(&view, m_model.get(), &view, false);
    view.show();
    ScriptedPrompts prompts;
    const QString chosenFolder = QString::fromStdString(m_dir.string());

    auto cell = [&](const QModelIndex& row, int column) { return proxy.mapFromSource(Cell(row, column)); };
    // The choices come from the library's own maps, so no name is fixed here. The entry with the
    // highest key is taken from each.
    std::map<int, QString> firstRedName;
    for (auto [column, names] : {std::pair{CHROMA, &Quaymark::RedGetDefaultChromaMap},
                                 std::pair{DEBAYER, &Quaymark::RedGetDefaultDebayerMap},
                                 std::pair{OLPF, &Quaymark::RedGetDefaultOLPFMap},
                                 std::pair{RED_RESOLUTION, &Quaymark::RedGetDefaultResolutionMap}}) {
        std::map<unsigned int, std::wstring> map;
        ASSERT_TRUE(names(map));
        ASSERT_FALSE(map.empty());
        firstRedName[column] = QString::fromStdWString(map.rbegin()->second);
    }
    std::list<unsigned int> isoValues;
    ASSERT_TRUE(Quaymark::RedGetDefaultIsoList(isoValues));
    ASSERT_FALSE(isoValues.empty());
    std::vector<Quaymark::tagDisplayFilmType> filmTypes;
    Quaymark::GetDisplayableFilmTypeList(filmTypes);
    ASSERT_GE(filmTypes.size(), 2u);
    const Quaymark::tagDisplayFilmType& filmType = filmTypes.back();
    // Type 0 is not offered in the box, as the first case checks, so the chosen type must be
    // another one.
    ASSERT_NE(filmType.filmType, 0);
    const QStringList presets = OutputPresetNames();
    ASSERT_FALSE(presets.isEmpty());

    struct Case {
        const char* what;
        QModelIndex row;
        int column;
        std::function<void(QWidget*)> edit;
        // The writes: value and role; none when the edit must write nothing.
        std::vector<std::pair<QVariant, int>> writes;
        // Combo and check boxes commit while they stay open; line edits and the stereo box close
        // with the commit.
        bool staysOpen;
        // An invalid value means the cell's content is not compared.
        QVariant cellAfter; // when the library accepts
        int afterRole = Qt::DisplayRole;
        // False leaves the model's answer unchecked; it does not demand a refusal.
        bool libraryAccepts = false; // every write is taken
    };
    // The order matters, as the cases share one transcode row and one stereo row: "tape name of
    // blanks" expects the "Reel 7" that the case before it wrote.
    const std::vector<Case> cases = {
        {"film type stays open", transcode, FILM_TYPE,
         [&](QWidget* e) {
             auto* box = qobject_cast<QComboBox*>(e);
             // An absent entry is found at -1: the zero type cannot be picked in the box.
             EXPECT_EQ(FindComboData(box, 0), -1);
             EXPECT_TRUE(ChooseInCombo(box, QString::fromWCharArray(filmType.name)));
         },
         {{static_cast<int>(filmType.filmType), Qt::EditRole}}, true, static_cast<int>(filmType.filmType),
         Qt::EditRole, true},
        {"stereo closes on choice", stereoRow, STEREOSCOPIC_MODE,
         [&](QWidget* e) {
             auto* box = qobject_cast<QComboBox*>(e);
             // The mode a newly created stereo group starts with. "None" is not offered for it.
             EXPECT_EQ(box->currentText(), QStringLiteral("Side by Side"));
             EXPECT_EQ(box->findText(QStringLiteral("None")), -1);
             EXPECT_TRUE(ChooseInCombo(box, QStringLiteral("Anaglyphic")));
         },
         {{4, Qt::EditRole}}, false, QStringLiteral("Anaglyphic"), Qt::DisplayRole, true},
        {"chroma by name", transcode, CHROMA,
         [&](QWidget* e) { EXPECT_TRUE(ChooseInCombo(qobject_cast<QComboBox*>(e), firstRedName[CHROMA])); },
         {{firstRedName[CHROMA], Qt::DisplayRole}}, true, QVariant()},
        {"debayer by name", transcode, DEBAYER,
         [&](QWidget* e) { EXPECT_TRUE(ChooseInCombo(qobject_cast<QComboBox*>(e), firstRedName[DEBAYER])); },
         {{firstRedName[DEBAYER], Qt::DisplayRole}}, true, QVariant()},
        {"OLPF by name", transcode, OLPF,
         [&](QWidget* e) { EXPECT_TRUE(ChooseInCombo(qobject_cast<QComboBox*>(e), firstRedName[OLPF])); },
         {{firstRedName[OLPF], Qt::DisplayRole}}, true, QVariant()},
        {"resolution by name", transcode, RED_RESOLUTION,
         [&](QWidget* e) { EXPECT_TRUE(ChooseInCombo(qobject_cast<QComboBox*>(e), firstRedName[RED_RESOLUTION])); },
         {{firstRedName[RED_RESOLUTION], Qt::DisplayRole}}, true, QVariant()},
        {"ISO with the edit role", transcode, ISO,
         [&](QWidget* e) {
             EXPECT_TRUE(ChooseInCombo(qobject_cast<QComboBox*>(e), QString::number(isoValues.back())));
         },
         {{QString::number(isoValues.back()), Qt::EditRole}}, true, QVariant()},
        {"output preset from the model's list", transcode, OUTPUT_PRESET,
         [&](QWidget* e) {
             // The box must list exactly the model's presets in the same order before the last one
             // is picked.
             auto* box = qobject_cast<QComboBox*>(e);
             EXPECT_EQ(ComboTexts(box), presets);
             EXPECT_TRUE(ChooseInCombo(box, presets.last()));
         },
         {{presets.last(), Qt::EditRole}}, true, presets.last(), Qt::DisplayRole, true},
        {"tape name trimmed", transcode, TAPE_NAME,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("  Reel 7 ")); },
         {{QStringLiteral("Reel 7"), Qt::EditRole}}, false, QStringLiteral("Reel 7"), Qt::DisplayRole, true},
        {"tape name of blanks", transcode, TAPE_NAME,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("   ")); }, {}, false,
         QStringLiteral("Reel 7")},
        {"clip name keeps out separators and dots", transcode, CLIP_NAME,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("take/1.b")); },
         {{QStringLiteral("take1b"), Qt::EditRole}}, false, QStringLiteral("take1b"), Qt::DisplayRole, true},
        // The row's 24p preset counts no drop frame: the label is written and refused, never read as another.
        {"drop-frame timecode at a rate without drop frame", transcode, TC_START,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("01:00:00;00")); },
         {{QStringLiteral("01:00:00;00"), Qt::EditRole}}, false, QVariant(), Qt::DisplayRole, false},
        {"timecode of twelve characters is cut to eleven", transcode, TC_START,
         [](QWidget* e) {
             // Eleven characters fill a label such as "02:00:00:00", so the twelfth one typed is
             // dropped and the rest is still committed.
             auto* edit = qobject_cast<QLineEdit*>(e);
             TypeAndEnter(edit, QStringLiteral("02:00:00:000"));
         },
         {{QStringLiteral("02:00:00:00"), Qt::EditRole}}, false, QVariant(), Qt::DisplayRole, true},
        {"timecode too short is not committed", transcode, TC_START,
         [](QWidget* e) {
             // Enter on an incomplete label leaves the editor open with nothing written, so Escape
             // is needed to close it.
             TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("0100"));
             QTest::keyClick(e, Qt::Key_Escape);
         },
         {}, false, QVariant()},
        {"key number walks its fields and commits at the end", transcode, KN_START,
         [](QWidget* e) {
             auto* editor = qobject_cast<CustomKeyNumberEditor*>(e);
             // Empties the fields first, so the typed parts do not mix with a key number the row
             // already has.
             editor->SetValue(QStringList{});
             // The short prefix is filled up with zeros to eight characters: "AB12", foot 12 and
             // offset 5 are written as "AB120000-12+5".
             QTest::keyClicks(editor->PrefixLineEdit(), QStringLiteral("AB12"));
             QTest::keyClick(editor->PrefixLineEdit(), Qt::Key_Tab);
             QTest::keyClicks(editor->FootLineEdit(), QStringLiteral("12"));
             QTest::keyClick(editor->FootLineEdit(), Qt::Key_Tab);
             QTest::keyClicks(editor->OffsetLineEdit(), QStringLiteral("5"));
             // Backtab inside goes back without committing; Tab at the end commits.
             QTest::keyClick(editor->OffsetLineEdit(), Qt::Key_Backtab);
             // The editor's parent is the view's viewport, and the viewport's parent is the view.
             EXPECT_TRUE(EditorOpen(*qobject_cast<QAbstractItemView*>(e->parentWidget()->parentWidget())));
             QTest::keyClick(editor->OffsetLineEdit(), Qt::Key_Tab);
         },
         {{QStringLiteral("AB120000-12+5"), Qt::EditRole}}, false, QVariant(), Qt::DisplayRole, true},
        {"folder browse cancelled", transcode, FOLDER,
         [&](QWidget* e) { qobject_cast<CustomFileOrFolderEditor*>(e)->BrowseButton()->click(); }, {}, false,
         QVariant()},
        {"folder chosen", transcode, FOLDER,
         [&](QWidget* e) {
             // The path is scripted here, just before the click, so the cancelled browse in the
             // case above finds no answer and counts as a cancel.
             prompts.paths = {chosenFolder};
             qobject_cast<CustomFileOrFolderEditor*>(e)->BrowseButton()->click();
         },
         {{chosenFolder, Qt::EditRole}}, false, QVariant()},
        {"parser settings browse cancelled", transcode, PARSER_FILE_SETTINGS,
         [&](QWidget* e) { qobject_cast<CustomFileOrFolderEditor*>(e)->BrowseButton()->click(); }, {}, false,
         QVariant()},
        {"check box commits every toggle", transcode, SET_FILM_INFO,
         [](QWidget* e) {
             // Two clicks give two writes, true and then false, so the cell ends unchecked and the
             // box stays open.
             auto* box = qobject_cast<QCheckBox*>(e);
             box->click();
             box->click();
         },
         {{true, Qt::EditRole}, {false, Qt::EditRole}}, true, static_cast<int>(Qt::Unchecked), Qt::DisplayRole, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.row.isValid());
        proxy.writes.clear();
        // Mapped anew for each case, because a write in the case before may have changed the
        // proxy.
        const QModelIndex index = cell(c.row, c.column);
        QWidget* editor = OpenEditor<QWidget>(view, index);
        ASSERT_NE(editor, nullptr);
        c.edit(editor);
        // Lets pending events run, so that a commit or close the editor has queued is done before
        // the writes are counted.
        Settle();
        // Fatal, because the loop below reads both lists by the same index.
        ASSERT_EQ(proxy.writes.size(), c.writes.size());
        for (size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(proxy.writes[i].column, index.column());
            EXPECT_EQ(proxy.writes[i].value, c.writes[i].first) << proxy.writes[i].value.toString().toStdString();
            EXPECT_EQ(proxy.writes[i].role, c.writes[i].second);
            if (c.libraryAccepts) {
                EXPECT_TRUE(proxy.writes[i].accepted);
            }
        }
        EXPECT_EQ(EditorOpen(view), c.staysOpen);
        if (c.cellAfter.isValid()) {
            EXPECT_EQ(index.data(c.afterRole), c.cellAfter)
                << index.data(c.afterRole).toString().toStdString() << " / " << c.cellAfter.toString().toStdString();
        }
        if (c.staysOpen) {
            // Leaving without a further choice writes nothing more.
            QTest::keyClick(editor, Qt::Key_Escape);
            EXPECT_FALSE(EditorOpen(view));
            EXPECT_EQ(proxy.writes.size(), c.writes.size());
        }
    }
}

TEST_F(GroupsTableTest, AComboValueNotInTheListLeavesTheBoxEmptyAndTheCellUnchanged)
{
    AddTranscodes();
    RecordingProxy proxy;
    proxy.setSourceModel(m_model.get());
    QTreeView view;
    view.setModel(&proxy);
    InstallColumnDelegates(&view, m_model.get(), &view, false);
    view.show();
    const QModelIndex index = proxy.mapFromSource(Cell(m_open, FILM_TYPE));
    // Either the write is taken or the cell already holds 0; both ways it now has the film type
    // that the box does not list.
    ASSERT_TRUE(m_model->setData(Cell(m_open, FILM_TYPE), 0, Qt::EditRole) || index.data(Qt::EditRole).toInt() == 0);
    const QVariant before = index.data();
    auto* box = OpenEditor<QComboBox>(view, index);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), -1);
    QTest::keyClick(box, Qt::Key_Enter);
    Settle();
    ASSERT_EQ(proxy.writes.size(), 1u);
    // A box with no current entry has no data, so Enter writes an invalid value. The model refuses
    // it, and that refusal keeps the cell as it was.
    EXPECT_FALSE(proxy.writes[0].value.isValid());
    EXPECT_FALSE(proxy.writes[0].accepted);
    EXPECT_EQ(index.data(), before);
}

TEST_F(GroupsTableTest, TheLUTBoxListsTheProjectsLUTsOnceInTheirOrder)
{
    QComboBox expected;
    FillLUTNameComboBox(&expected);
    std::list<Quaymark::QZLUT> luts;
    m_project->GetLUTHelper()->GetLUTs(luts);
    QStringList names;
    // Builds the expected list independently: a LUT whose name cannot be got is skipped, and a
    // name met again keeps its first place.
    for (const Quaymark::QZLUT& lut : luts) {
        QString name;
        if (AppUtils::GetLUTName(lut.GetLUT(), name) && !names.contains(name))
            names << name;
    }
    // The shared fill function is checked first, then the editor below, so a failure shows which
    // of the two differs.
    EXPECT_EQ(ComboTexts(&expected), names);

    RecordingProxy proxy;
    proxy.setSourceModel(m_model.get());
    QTreeView view;
    view.setModel(&proxy);
    InstallColumnDelegates(&view, m_model.get(), &view, false);
    view.show();
    const QModelIndex index = proxy.mapFromSource(Cell(Row(QStringLiteral("a")), LUT));
    auto* box = OpenEditor<QComboBox>(view, index);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(ComboTexts(box), names);
    // Loading twice still lists each name once.
    view.itemDelegateForColumn(index.column())->setEditorData(box, index);
    EXPECT_EQ(ComboTexts(box), names);
    // The write can be checked only if the project has a LUT to choose.
    if (!names.isEmpty()) {
        ASSERT_TRUE(ChooseInCombo(box, names.last()));
        ASSERT_EQ(proxy.writes.size(), 1u);
        EXPECT_EQ(proxy.writes[0].role, Qt::DisplayRole);
        EXPECT_EQ(proxy.writes[0].value, QVariant(names.last()));
    }
}

// The enabled states as one text: T transcode, N new transcode, X XML batch,
// L edit LUTs, E extract data, B burn-in, S create stereo, A export ALE,
// U break up stereo, D delete transcode; '-' for a disabled one.
QString States(const GroupsTableWdgt& table)
{
    // The order of the flags in this call and of the letters below must agree; swapping either
    // would report one command under another's letter. A completed transcode gives "-N-L---A-D":
    // new transcode, edit LUTs, export ALE and delete.
    bool on[10] = {};
    table.GetActionsState(on[0], on[1], on[2], on[3], on[4], on[5], on[6], on[7], on[8], on[9]);
    const char letters[] = "TNXLEBSAUD";
    QString text;
    for (int i = 0; i < 10; ++i)
        text += on[i] ? QLatin1Char(letters[i]) : QLatin1Char('-');
    return text;
}

// Finds an action by its exact text and returns null if there is none, so a renamed action breaks
// the callers that use the result at once.
QAction* ToolBarAction(QToolBar* bar, const char* text)
{
    for (QAction* action : bar->actions()) {
        if (action->text() == QString::fromLatin1(text))
            return action;
    }
    return nullptr;
}

TEST_F(GroupsTableTest, CommandsFollowTheSelection)
{
    AddTranscodes();
    // The table sorts the model when it is built: rows are held by persistent indexes.
    const QPersistentModelIndex a = Row(QStringLiteral("a"));
    const QPersistentModelIndex b = Row(QStringLiteral("b"));
    const QPersistentModelIndex w = Row(QStringLiteral("w"));
    // The first child of a is its source and the first child of that an image; the type check
    // below guards this assumption about the tree.
    const QPersistentModelIndex image = m_model->index(0, 0, m_model->index(0, 0, a));
    ASSERT_EQ(static_cast<AbstractItem*>(image.internalPointer())->GetType(), SOURCE_IMAGE_ITEM);
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    // Created before any selection is made, so that it counts every change the loop causes.
    QSignalSpy changed(&table, &GroupsTableWdgt::actionsStateChanged);
    QToolBar* bar = table.GetActionToolBar();
    EXPECT_EQ(bar->objectName(), QStringLiteral("QZactionToolBar"));
    QStringList texts;
    // Separators have no text of their own and are written as "|", which puts their place into the
    // comparison as well.
    for (QAction* action : bar->actions())
        texts << (action->isSeparator() ? QStringLiteral("|") : action->text());
    EXPECT_EQ(texts.join(QLatin1Char(',')),
              QStringLiteral("Scan Folders,New Transcode,Create Stereo Group,Transcode,Create XML batch,Export ALE,|,"
                             "Edit LUTs,Extract Data,Burn-In"));
    // "Extract Data" is offered on the tool bar only, "Adjust Columns" on the header only.
    EXPECT_FALSE(table.GetTreeView()->actions().contains(ToolBarAction(bar, "Extract Data")));
    ASSERT_EQ(table.GetHeaderView()->actions().size(), 1);
    EXPECT_EQ(table.GetHeaderView()->actions().first()->text(), QStringLiteral("Adjust Columns"));

    // The table already exists here, so the persistent indexes convert to rows in their sorted
    // places. Comparing neighbouring cases shows the rules: an open transcode can be run and
    // batched, a completed one cannot; two groups can form a stereo pair only if rate and size
    // match.
    const struct {
        const char* selection;
        QModelIndexList rows;
        const char* states;
    } cases[] = {
        {"nothing", {}, "----------"},
        {"one completed transcode", {m_done}, "-N-L---A-D"},
        {"one open transcode", {m_open}, "TNXL-B-A-D"},
        {"a group with transcodes", {a}, "-N-LEB----"},
        {"a DPX source image", {image}, "---L------"},
        {"a group and a transcode", {a, m_open}, "-N--------"},
        {"two groups of equal rate and size", {a, b}, "-N----S---"},
        {"two groups of different sizes", {a, w}, "-N--------"},
    };
    for (const auto& c : cases) {
        const int before = changed.count();
        m_selection->clearSelection();
        for (const QModelIndex& row : c.rows)
            m_selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Selecting nothing after a clear need not change anything, so no signal is demanded for
        // the empty case.
        if (!c.rows.isEmpty()) {
            EXPECT_GT(changed.count(), before) << c.selection;
        }
        EXPECT_EQ(States(table), QString::fromLatin1(c.states)) << c.selection;
        // Scanning and adjusting the columns do not depend on the selection.
        EXPECT_TRUE(ToolBarAction(bar, "Scan Folders")->isEnabled());
        EXPECT_TRUE(table.GetHeaderView()->actions().first()->isEnabled());
    }

    QModelIndex stereo;
    // Cleared while a and b are still separate rows, so the stereo group is the only row selected
    // afterwards.
    m_selection->clearSelection();
    ASSERT_TRUE(m_model->CreateStereoGroup(a, b, stereo));
    m_selection->select(stereo, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_TRUE(States(table).contains(QLatin1Char('U')));
}

TEST_F(GroupsTableTest, ModelMessagesReachTheHostWithTheirTimeout)
{
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    QSignalSpy messages(&table, &GroupsTableWdgt::UpdateStatusMessage);
    Q_EMIT m_model->UpdateStatusMessage(QStringLiteral("one"), 5000);
    // Sent without a timeout: the signal's default of 0 must arrive at the host as an explicit
    // second argument.
    Q_EMIT m_model->UpdateStatusMessage(QStringLiteral("two"));
    ASSERT_EQ(messages.count(), 2);
    EXPECT_EQ(messages[0], (QList<QVariant>{QStringLiteral("one"), 5000}));
    EXPECT_EQ(messages[1], (QList<QVariant>{QStringLiteral("two"), 0}));
}

// Saves the header as a preset under the name, through the save dialog.
void SaveAs(ColumnPresets& presets, const QString& name)
{
    // Registered before the action is triggered, because trigger() does not return until the modal
    // dialog has closed.
    tovaline_test::WhenModalShown<SavePresetDialog>([name](SavePresetDialog& dialog) {
        auto* edit = dialog.findChild<QLineEdit*>();
        // The edit may already hold a suggested name, which would otherwise be joined with the
        // typed one.
        edit->clear();
        QTest::keyClicks(edit, name);
        dialog.accept();
    });
    presets.SaveAction()->trigger();
}

QStringList BoxTexts(ColumnPresets& presets)
{
    return ComboTexts(presets.PresetComboBox());
}

TEST_F(GroupsTableTest, ColumnPresetsAreSavedRestoredReplacedAndDeleted)
{
    const int folder = m_model->GetColumnIndex(FOLDER);
    const int status = m_model->GetColumnIndex(STATUS);
    {
        // The first table lives in this block only; its end stands for closing the application,
        // and the settings are what the next table has to go on.
        GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
        ColumnPresets& presets = *table.GetColumnPresets();
        EXPECT_TRUE(BoxTexts(presets).isEmpty());
        EXPECT_FALSE(presets.DeleteAction()->isEnabled());
        QHeaderView* header = table.GetHeaderView();
        // Zeta holds a hidden folder column and a status column of 77 pixels. Alpha, saved next,
        // shows the folder, moves status to visual position 1 and sorts by it descending, so the
        // two are easy to tell apart.
        header->setSectionHidden(folder, true);
        header->resizeSection(status, 77);
        SaveAs(presets, QStringLiteral("Zeta"));
        header->setSectionHidden(folder, false);
        header->moveSection(header->visualIndex(status), 1);
        header->setSortIndicator(status, Qt::DescendingOrder);
        SaveAs(presets, QStringLiteral("Alpha"));
        // Within a session a new preset is appended in the order of saving; sorting by name
        // happens when the presets are loaded.
        EXPECT_EQ(BoxTexts(presets), (QStringList{QStringLiteral("Zeta"), QStringLiteral("Alpha")}));
        EXPECT_TRUE(presets.DeleteAction()->isEnabled());
    }
    // As after a restart: the presets come back sorted by name, the last saved applied.
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    table.show();
    ColumnPresets& presets = *table.GetColumnPresets();
    QHeaderView* header = table.GetHeaderView();
    EXPECT_EQ(BoxTexts(presets), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
    EXPECT_EQ(presets.PresetComboBox()->currentText(), QStringLiteral("Alpha"));
    EXPECT_EQ(header->visualIndex(status), 1);
    EXPECT_EQ(header->sortIndicatorSection(), status);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_FALSE(header->isSectionHidden(folder));
    QSettings& settings = *TovalineApp::GetSettings();
    EXPECT_EQ(settings.value(QStringLiteral("ColumnPresets/defaultPreset")).toString(), QStringLiteral("Alpha"));
    // Stored by column number padded to two digits, so column 7 has the group "07". Without the
    // padding the settings' keys would sort 10 before 2.
    EXPECT_EQ(settings.value(QStringLiteral("ColumnPresets/Zeta/%1/sectionHidden").arg(folder, 2, 10, QLatin1Char('0')))
                  .toBool(),
              true);
    EXPECT_EQ(settings.value(QStringLiteral("ColumnPresets/Zeta/%1/sectionSize").arg(status, 2, 10, QLatin1Char('0')))
                  .toInt(),
              77);

    // Choosing the other preset applies it; a header click marks it edited.
    presets.PresetComboBox()->setCurrentIndex(1);
    Q_EMIT presets.PresetComboBox()->activated(1);
    EXPECT_TRUE(header->isSectionHidden(folder));
    EXPECT_EQ(header->sectionSize(status), 77);
    EXPECT_EQ(presets.Label()->text(), QStringLiteral("Column Preset:"));
    // A click near the left edge lands on a section and changes the sorting, which is enough to
    // make the header differ from its preset.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(5, header->height() / 2));
    EXPECT_EQ(presets.PresetComboBox()->currentText(), QStringLiteral("Zeta*"));
    EXPECT_EQ(presets.Label()->text(), QStringLiteral("<b><i>Column Preset:</i></b>"));

    // Saving under an existing name replaces it in place, without a question.
    ScriptedPrompts prompts;
    // The header still shows the edited Zeta, so saving it as Alpha gives Alpha a hidden folder
    // column too and a status width of 91.
    header->resizeSection(status, 91);
    SaveAs(presets, QStringLiteral("Alpha"));
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_EQ(BoxTexts(presets), (QStringList{QStringLiteral("Alpha"), QStringLiteral("Zeta")}));
    ASSERT_EQ(presets.Presets().size(), 2);
    // Alpha is at 0, where it was before, and its columns are found by position in the model, not
    // by their place on screen.
    EXPECT_EQ(presets.Presets()[0].m_Columns[status].m_Size, 91);

    // Deleting asks with the shown name; deleting the last one resets the header.
    header->resizeSection(status, 95);
    // One answer for each of the two deletions below. Discard is the one that goes through with
    // it.
    prompts.answers = {QMessageBox::Discard, QMessageBox::Discard};
    presets.DeleteAction()->trigger();
    // value(0) gives an empty text if nothing was asked, so a missing question fails the
    // comparison instead of reading past the list.
    EXPECT_EQ(prompts.asked.value(0), QStringLiteral("Discard Preset?| Delete Preset \"Alpha*\" ?"));
    EXPECT_EQ(BoxTexts(presets), QStringList{QStringLiteral("Zeta")});
    // Zeta hides the folder column as well, so deleting Alpha must not bring it back.
    EXPECT_TRUE(header->isSectionHidden(folder));
    presets.DeleteAction()->trigger();
    EXPECT_TRUE(BoxTexts(presets).isEmpty());
    EXPECT_FALSE(presets.DeleteAction()->isEnabled());
    // The reset state with no preset left: nothing hidden, sections of 100 by default, sorted by
    // the first column ascending.
    EXPECT_EQ(header->hiddenSectionCount(), 0);
    EXPECT_EQ(header->defaultSectionSize(), 100);
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(settings.value(QStringLiteral("ColumnPresets/defaultPreset")).toString().isEmpty());
    // childGroups() looks inside the current group. The settings object is shared, so the group
    // has to be closed again or later keys would be read below it.
    settings.beginGroup(QStringLiteral("ColumnPresets"));
    EXPECT_TRUE(settings.childGroups().isEmpty());
    settings.endGroup();
}

TEST_F(GroupsTableTest, BrokenColumnPresetSettingsLoseNothingValid)
{
    QSettings& settings = *TovalineApp::GetSettings();
    // Names a preset that is not stored, so the table has to open without applying one.
    settings.setValue(QStringLiteral("ColumnPresets/defaultPreset"), QStringLiteral("NoSuchPreset"));
    settings.setValue(QStringLiteral("ColumnPresets/Empty/sortIndex"), 2);
    // Not a number, so the size falls back to 64, while the valid sort index beside it must be
    // kept.
    settings.setValue(QStringLiteral("ColumnPresets/Empty/defaultSize"), QStringLiteral("wide"));
    // Writes forty columns whatever the model has; the loaded preset must hold exactly
    // kCollectionColumnCount. Column 3 is hidden and column 4 has an unreadable size, while the
    // others get 50 plus their number, so column 5 is 55 wide.
    for (int column = 0; column < 40; ++column) {
        const QString group = QStringLiteral("ColumnPresets/Many/%1/").arg(column, 2, 10, QLatin1Char('0'));
        settings.setValue(group + QStringLiteral("sectionHidden"), column == 3);
        settings.setValue(group + QStringLiteral("sectionSize"), column == 4 ? QStringLiteral("big") : QString::number(50 + column));
        settings.setValue(group + QStringLiteral("sectionVisualIndex"), column);
    }
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    ColumnPresets& presets = *table.GetColumnPresets();
    QHeaderView* header = table.GetHeaderView();
    ASSERT_EQ(presets.Presets().size(), 2);
    // Loaded presets are sorted by name, which puts "Empty" before "Many".
    const ColumnPreset& empty = presets.Presets()[0];
    const ColumnPreset& many = presets.Presets()[1];
    EXPECT_EQ(empty.m_DefaultSize, 64);
    EXPECT_EQ(empty.m_SortIndex, 2);
    EXPECT_TRUE(empty.m_Columns.isEmpty());
    EXPECT_EQ(many.m_Columns.size(), kCollectionColumnCount);
    // Only the unreadable size is replaced, by the preset's default; the column itself is kept.
    EXPECT_EQ(many.m_Columns[4].m_Size, many.m_DefaultSize);
    // An unknown default applies nothing; the box shows the first preset.
    EXPECT_EQ(presets.PresetComboBox()->currentText(), QStringLiteral("Empty"));
    EXPECT_EQ(header->hiddenSectionCount(), 0);

    presets.PresetComboBox()->setCurrentIndex(1);
    Q_EMIT presets.PresetComboBox()->activated(1);
    EXPECT_TRUE(header->isSectionHidden(3));
    EXPECT_EQ(header->sectionSize(5), 55);
    EXPECT_EQ(header->count(), kCollectionColumnCount);
    // "Empty" has no columns, so applying it sets just the default size and the sorting. Column 3
    // stays hidden as "Many" left it.
    presets.PresetComboBox()->setCurrentIndex(0);
    Q_EMIT presets.PresetComboBox()->activated(0);
    EXPECT_EQ(header->defaultSectionSize(), 64);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_TRUE(header->isSectionHidden(3));
}

TEST_F(GroupsTableTest, AddRemoveColumnsNeverOffersTheFirstColumn)
{
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    ColumnPresets& presets = *table.GetColumnPresets();
    QHeaderView* header = table.GetHeaderView();
    // Hidden on purpose: the dialog cannot offer this column, so confirming it must show the
    // column again by itself.
    header->setSectionHidden(0, true);
    QStringList offered;
    tovaline_test::WhenModalShown<QDialog>([&](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>();
        for (int row = 0; row < list->count(); ++row) {
            offered << list->item(row)->text();
            // A selected entry means a shown column, so leaving out "Status" asks for that one to
            // be hidden.
            list->item(row)->setSelected(list->item(row)->text() != QStringLiteral("Status"));
        }
        dialog.accept();
    });
    presets.AddRemoveColumnsAction()->trigger();
    EXPECT_EQ(offered.size(), kCollectionColumnCount - 1);
    EXPECT_FALSE(offered.contains(m_model->headerData(0, Qt::Horizontal).toString()));
    QStringList sorted = offered;
    // The list is ordered by title and not by the columns' place in the table.
    sorted.sort();
    EXPECT_EQ(offered, sorted);
    EXPECT_FALSE(header->isSectionHidden(0));
    EXPECT_TRUE(header->isSectionHidden(m_model->GetColumnIndex(STATUS)));
    // Together with the check above, status is the only hidden column: no other was lost when the
    // dialog was applied.
    EXPECT_EQ(header->hiddenSectionCount(), 1);
}

TEST_F(GroupsTableTest, DetailViewHidesEmptyInertRowsAndEditsTheSelection)
{
    AddTranscodes();
    const QPersistentModelIndex a = Row(QStringLiteral("a"));
    const QPersistentModelIndex b = Row(QStringLiteral("b"));
    CollectionDetailModel detailModel(m_model.get(), m_selection.get());
    CollectionDetailView view(&detailModel, m_model.get(), m_selection.get(), nullptr);
    view.show();
    const int status = m_model->GetColumnIndex(STATUS);
    const int tape = m_model->GetColumnIndex(TAPE_NAME);
    const int lut = m_model->GetColumnIndex(LUT);
    const int chroma = m_model->GetColumnIndex(CHROMA);
    const int clipName = m_model->GetColumnIndex(CLIP_NAME);

    // No current item: every row keeps its visibility.
    EXPECT_FALSE(view.isRowHidden(status));
    m_selection->select(b, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Both rows are now selected and a is the current one. The view takes its values from the
    // current row, while b matters for the edit at the end.
    m_selection->setCurrentIndex(a, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Hidden rows need both conditions: no value and a cell that is neither enabled nor editable.
    // Status on a group meets them.
    EXPECT_EQ(Cell(a, STATUS).flags(), Qt::ItemIsSelectable);
    EXPECT_TRUE(Cell(a, STATUS).data().isNull());
    EXPECT_TRUE(view.isRowHidden(status));
    EXPECT_FALSE(view.isRowHidden(tape));
    EXPECT_TRUE(view.isRowHidden(clipName));
    // Empty but editable or enabled: shown, so that it can be filled in.
    EXPECT_TRUE(Cell(a, LUT).data().isNull() && Cell(a, LUT).data(Qt::EditRole).isNull());
    EXPECT_TRUE(Cell(a, LUT).flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(view.isRowHidden(lut));
    EXPECT_TRUE(Cell(a, CHROMA).data().isNull() && Cell(a, CHROMA).data(Qt::EditRole).isNull());
    // Enabled is enough to stay visible, even though this cell is empty and cannot be edited.
    EXPECT_EQ(Cell(a, CHROMA).flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_FALSE(view.isRowHidden(chroma));

    // A transcode row re-evaluates every row: its status is shown.
    m_selection->setCurrentIndex(m_done, QItemSelectionModel::NoUpdate);
    EXPECT_FALSE(Cell(m_done, STATUS).data().isNull());
    EXPECT_FALSE(view.isRowHidden(status));
    EXPECT_FALSE(view.isRowHidden(clipName));

    // An edit in the view reaches the current row and the other selected rows.
    m_selection->setCurrentIndex(a, QItemSelectionModel::NoUpdate);
    // In the detail model the row is the column's position, so the tape name is at row "tape".
    auto* edit = OpenEditor<QLineEdit>(view, detailModel.index(tape, 0));
    ASSERT_NE(edit, nullptr);
    TypeAndEnter(edit, QStringLiteral("Reel9"));
    Settle();
    // Row a gets the text as the current row and b as the other selected one, though one editor
    // was opened.
    EXPECT_EQ(Cell(a, TAPE_NAME).data().toString(), QStringLiteral("Reel9"));
    EXPECT_EQ(Cell(b, TAPE_NAME).data().toString(), QStringLiteral("Reel9"));
}

// A start a transcode row holds of its own is drawn after the mark that says so,
// whole at the column's width as the table opens and after its columns are
// reset: the cell's picture is the one it has in a column far wider.
TEST_F(GroupsTableTest, AStartOfTheRowsOwnIsDrawnWholeBesideItsMark)
{
    AddTranscodes();
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    QTreeView* view = table.GetTreeView();
    QHeaderView* header = table.GetHeaderView();
    // Wide enough for the column to fit into the viewport, because the pictures are taken from the
    // visible part.
    table.resize(1600, 400);
    table.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    view->expandAll();
    const int section = m_model->GetColumnIndex(TC_START);
    // The first pass uses the widths of a newly opened table. The second narrows the column and
    // then forces a reset, which must bring a sufficient width back.
    for (const bool reset : {false, true}) {
        if (reset) {
            // Deleting the only preset, saved with the column narrowed, resets the header.
            header->resizeSection(section, 40);
            ColumnPresets& presets = *table.GetColumnPresets();
            SaveAs(presets, QStringLiteral("Narrow"));
            ScriptedPrompts prompts;
            prompts.answers = {QMessageBox::Discard};
            presets.DeleteAction()->trigger();
            ASSERT_TRUE(BoxTexts(presets).isEmpty());
        }
        for (const char* start : {"02:00:01:15", "23:58:48:20"}) {
            SCOPED_TRACE(std::string(start) + (reset ? " after a reset" : " as the table opens"));
            const QModelIndex cell = Cell(m_open, TC_START);
            ASSERT_TRUE(m_model->setData(cell, QString::fromLatin1(start), Qt::EditRole));
            ASSERT_EQ(cell.data().toString(), QString::fromLatin1(start));
            // Without the mark the text would have the full width to itself and the comparison
            // would prove nothing.
            ASSERT_FALSE(cell.data(Qt::DecorationRole).isNull()) << "the row's own start has no mark";
            const int width = header->sectionSize(section);
            // The cell's rectangle is valid for the current scroll position only, so scrolling and
            // pending layout come first.
            view->scrollTo(cell);
            QApplication::processEvents();
            const QRect at = view->visualRect(cell);
            ASSERT_TRUE(view->viewport()->rect().contains(at));
            const QImage drawn = view->viewport()->grab(at).toImage();
            // The reference picture: with 400 pixels more, nothing has to be cut.
            header->resizeSection(section, width + 400);
            QApplication::processEvents();
            // Takes the same size from the cell's top left corner, as the cell itself is now
            // wider. Images of different sizes would never be equal.
            const QImage wide = view->viewport()->grab(QRect(view->visualRect(cell).topLeft(), at.size())).toImage();
            // Restored before the next start is tried, so that it too is measured at the width
            // under test.
            header->resizeSection(section, width);
            EXPECT_TRUE(drawn == wide) << "the start is cut at the column's width of " << width << " pixels";
        }
    }
}

TEST_F(GroupsTableTest, TheALEFolderIsKeptAcrossSessionsAndResetWithTheSettings)
{
    const QString folder = QString::fromStdString(m_dir.string());
    QSettings& settings = *TovalineApp::GetSettings();
    // Written before the table is built, since that is when the folder is read.
    settings.setValue(QStringLiteral("GroupsTable/ALELastPath"), folder);
    {
        GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
        EXPECT_EQ(GroupsTableWdgt::LastALEFolder(), folder);
        // The function returns a reference to the shared value, so it can be assigned. The table
        // stores it on destruction, which is why the setting is read after the block.
        GroupsTableWdgt::LastALEFolder() = folder + QStringLiteral("/media");
    }
    EXPECT_EQ(settings.value(QStringLiteral("GroupsTable/ALELastPath")).toString(), folder + QStringLiteral("/media"));

    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    // A key outside the table's own groups shows that the reset empties all settings.
    settings.setValue(QStringLiteral("Other/Key"), 1);
    table.onResetSettings();
    EXPECT_TRUE(settings.allKeys().isEmpty());
    // The remembered folder must be reset in memory as well, to the home folder, or the old path
    // would be stored again when the table closes.
    EXPECT_EQ(GroupsTableWdgt::LastALEFolder(), QDir::homePath());
}

} // namespace
