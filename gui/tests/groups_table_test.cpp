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

#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <functional>
#include <typeinfo>

using namespace gui_test;

namespace {

class GroupsTableTest : public CollectionTest {
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        TovalineApp::GetSettings()->remove(QStringLiteral("ColumnPresets"));
        m_selection = std::make_unique<GroupSelectionModel>(m_model.get(), nullptr);
    }
    void TearDown() override
    {
        m_selection.reset();
        CollectionTest::TearDown();
    }

    // The rows of the fixture: groups a (3 frames), b (2 frames), w (wider), a
    // transcode of a that has not run and one that completed.
    void AddTranscodes()
    {
        m_open = AddTranscode(Row(QStringLiteral("a")));
        m_done = AddTranscode(Row(QStringLiteral("a")));
        auto* item = static_cast<AbstractItem*>(m_done.internalPointer());
        dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*item->GetTranscodePtr()).SetResult(S_OK);
    }

    std::unique_ptr<GroupSelectionModel> m_selection;
    QPersistentModelIndex m_open;
    QPersistentModelIndex m_done;
};

template <class D> bool Is(QAbstractItemDelegate* delegate)
{
    return dynamic_cast<D*>(delegate) != nullptr;
}

// Each editable column's delegate, by column id.
const std::vector<std::pair<int, std::function<bool(QAbstractItemDelegate*)>>>& DelegateTable()
{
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
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Enter);
}

} // namespace

TEST_F(GroupsTableTest, EveryEditableColumnHasItsDelegateInTableAndDetailView)
{
    GroupsTableWdgt table(m_model.get(), m_selection.get(), nullptr);
    CollectionDetailModel detailModel(m_model.get(), m_selection.get());
    CollectionDetailView detail(&detailModel, m_model.get(), m_selection.get(), nullptr);
    QSet<int> withDelegate;
    for (const auto& [column, is] : DelegateTable()) {
        const int position = m_model->GetColumnIndex(column);
        withDelegate.insert(position);
        EXPECT_TRUE(is(table.GetTreeView()->itemDelegateForColumn(position))) << column;
        EXPECT_TRUE(is(detail.itemDelegateForRow(position))) << column;
    }
    for (int position = 0; position < kCollectionColumnCount; ++position) {
        if (!withDelegate.contains(position)) {
            EXPECT_EQ(table.GetTreeView()->itemDelegateForColumn(position), nullptr) << position;
            EXPECT_EQ(detail.itemDelegateForRow(position), nullptr) << position;
        }
    }
    EXPECT_EQ(table.GetTreeView()->model(), m_model.get());
    EXPECT_EQ(table.GetTreeView()->selectionModel(), m_selection.get());
    EXPECT_EQ(table.GetTreeView()->editTriggers(), QAbstractItemView::AllEditTriggers);
}

// One cell per delegate, edited in a tree view over the collection: what the
// editor offers, what it writes with which role, and what the cell then holds.
TEST_F(GroupsTableTest, EachDelegateEditsItsCell)
{
    AddTranscodes();
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(Row(QStringLiteral("a")), Row(QStringLiteral("b")), stereo));
    const QPersistentModelIndex stereoRow(stereo);
    const QModelIndex transcode = m_open;
    ASSERT_TRUE(transcode.isValid());

    RecordingProxy proxy;
    proxy.setSourceModel(m_model.get());
    // The DPX clips have no RED settings and no parser settings: their editors open anyway.
    proxy.forcedEditable = {m_model->GetColumnIndex(CHROMA), m_model->GetColumnIndex(DEBAYER),
                            m_model->GetColumnIndex(OLPF), m_model->GetColumnIndex(ISO),
                            m_model->GetColumnIndex(RED_RESOLUTION), m_model->GetColumnIndex(PARSER_FILE_SETTINGS)};
    QTreeView view;
    view.setModel(&proxy);
    view.setEditTriggers(QAbstractItemView::NoEditTriggers);
    InstallColumnDelegates(&view, m_model.get(), &view, false);
    view.show();
    ScriptedPrompts prompts;
    const QString chosenFolder = QString::fromStdString(m_dir.string());

    auto cell = [&](const QModelIndex& row, int column) { return proxy.mapFromSource(Cell(row, column)); };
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
        bool staysOpen;
        QVariant cellAfter; // when the library accepts
        int afterRole = Qt::DisplayRole;
    };
    const std::vector<Case> cases = {
        {"film type stays open", transcode, FILM_TYPE,
         [&](QWidget* e) {
             auto* box = qobject_cast<QComboBox*>(e);
             EXPECT_EQ(FindComboData(box, 0), -1);
             EXPECT_TRUE(ChooseInCombo(box, QString::fromWCharArray(filmType.name)));
         },
         {{static_cast<int>(filmType.filmType), Qt::EditRole}}, true, static_cast<int>(filmType.filmType),
         Qt::EditRole},
        {"stereo closes on choice", stereoRow, STEREOSCOPIC_MODE,
         [&](QWidget* e) {
             auto* box = qobject_cast<QComboBox*>(e);
             EXPECT_EQ(box->currentText(), QStringLiteral("Side by Side"));
             EXPECT_EQ(box->findText(QStringLiteral("None")), -1);
             EXPECT_TRUE(ChooseInCombo(box, QStringLiteral("Anaglyphic")));
         },
         {{4, Qt::EditRole}}, false, QStringLiteral("Anaglyphic")},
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
             auto* box = qobject_cast<QComboBox*>(e);
             EXPECT_EQ(ComboTexts(box), presets);
             EXPECT_TRUE(ChooseInCombo(box, presets.last()));
         },
         {{presets.last(), Qt::EditRole}}, true, presets.last()},
        {"tape name trimmed", transcode, TAPE_NAME,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("  Reel 7 ")); },
         {{QStringLiteral("Reel 7"), Qt::EditRole}}, false, QStringLiteral("Reel 7")},
        {"tape name of blanks", transcode, TAPE_NAME,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("   ")); }, {}, false,
         QStringLiteral("Reel 7")},
        {"clip name keeps out separators and dots", transcode, CLIP_NAME,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("take/1.b")); },
         {{QStringLiteral("take1b"), Qt::EditRole}}, false, QStringLiteral("take1b")},
        {"drop-frame timecode", transcode, TC_START,
         [](QWidget* e) { TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("01:00:00;00")); },
         {{QStringLiteral("01:00:00;00"), Qt::EditRole}}, false, QVariant()},
        {"timecode of twelve characters is cut to eleven", transcode, TC_START,
         [](QWidget* e) {
             auto* edit = qobject_cast<QLineEdit*>(e);
             TypeAndEnter(edit, QStringLiteral("02:00:00:000"));
         },
         {{QStringLiteral("02:00:00:00"), Qt::EditRole}}, false, QVariant()},
        {"timecode too short is not committed", transcode, TC_START,
         [](QWidget* e) {
             TypeAndEnter(qobject_cast<QLineEdit*>(e), QStringLiteral("0100"));
             QTest::keyClick(e, Qt::Key_Escape);
         },
         {}, false, QVariant()},
        {"key number walks its fields and commits at the end", transcode, KN_START,
         [](QWidget* e) {
             auto* editor = qobject_cast<CustomKeyNumberEditor*>(e);
             editor->SetValue(QStringList{});
             QTest::keyClicks(editor->PrefixLineEdit(), QStringLiteral("AB12"));
             QTest::keyClick(editor->PrefixLineEdit(), Qt::Key_Tab);
             QTest::keyClicks(editor->FootLineEdit(), QStringLiteral("12"));
             QTest::keyClick(editor->FootLineEdit(), Qt::Key_Tab);
             QTest::keyClicks(editor->OffsetLineEdit(), QStringLiteral("5"));
             // Backtab inside goes back without committing; Tab at the end commits.
             QTest::keyClick(editor->OffsetLineEdit(), Qt::Key_Backtab);
             EXPECT_TRUE(EditorOpen(*qobject_cast<QAbstractItemView*>(e->parentWidget()->parentWidget())));
             QTest::keyClick(editor->OffsetLineEdit(), Qt::Key_Tab);
         },
         {{QStringLiteral("AB120000-12+5"), Qt::EditRole}}, false, QVariant()},
        {"folder browse cancelled", transcode, FOLDER,
         [&](QWidget* e) { qobject_cast<CustomFileOrFolderEditor*>(e)->BrowseButton()->click(); }, {}, false,
         QVariant()},
        {"folder chosen", transcode, FOLDER,
         [&](QWidget* e) {
             prompts.paths = {chosenFolder};
             qobject_cast<CustomFileOrFolderEditor*>(e)->BrowseButton()->click();
         },
         {{chosenFolder, Qt::EditRole}}, false, QVariant()},
        {"parser settings browse cancelled", transcode, PARSER_FILE_SETTINGS,
         [&](QWidget* e) { qobject_cast<CustomFileOrFolderEditor*>(e)->BrowseButton()->click(); }, {}, false,
         QVariant()},
        {"check box commits every toggle", transcode, SET_FILM_INFO,
         [](QWidget* e) {
             auto* box = qobject_cast<QCheckBox*>(e);
             box->click();
             box->click();
         },
         {{true, Qt::EditRole}, {false, Qt::EditRole}}, true, static_cast<int>(Qt::Unchecked)},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.row.isValid());
        proxy.writes.clear();
        const QModelIndex index = cell(c.row, c.column);
        QWidget* editor = OpenEditor<QWidget>(view, index);
        ASSERT_NE(editor, nullptr);
        c.edit(editor);
        Settle();
        ASSERT_EQ(proxy.writes.size(), c.writes.size());
        for (size_t i = 0; i < c.writes.size(); ++i) {
            EXPECT_EQ(proxy.writes[i].column, index.column());
            EXPECT_EQ(proxy.writes[i].value, c.writes[i].first) << proxy.writes[i].value.toString().toStdString();
            EXPECT_EQ(proxy.writes[i].role, c.writes[i].second);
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
    ASSERT_TRUE(m_model->setData(Cell(m_open, FILM_TYPE), 0, Qt::EditRole) || index.data(Qt::EditRole).toInt() == 0);
    const QVariant before = index.data();
    auto* box = OpenEditor<QComboBox>(view, index);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentIndex(), -1);
    QTest::keyClick(box, Qt::Key_Enter);
    Settle();
    ASSERT_EQ(proxy.writes.size(), 1u);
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
    for (const Quaymark::QZLUT& lut : luts) {
        QString name;
        if (AppUtils::GetLUTName(lut.GetLUT(), name) && !names.contains(name))
            names << name;
    }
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
    if (!names.isEmpty()) {
        ASSERT_TRUE(ChooseInCombo(box, names.last()));
        ASSERT_EQ(proxy.writes.size(), 1u);
        EXPECT_EQ(proxy.writes[0].role, Qt::DisplayRole);
        EXPECT_EQ(proxy.writes[0].value, QVariant(names.last()));
    }
}
