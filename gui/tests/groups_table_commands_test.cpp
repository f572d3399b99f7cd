// The groups table's commands on a scanned project: the status texts each one
// reports, its questions and dialogs, the selection commands, and the transcode
// run's own progress dialog.
#include "transcode_fixture.h"

#include "collection/collection_items.h"
#include "groupstable/groups_table_wdgt.h"

#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>

#include <functional>
#include <vector>

namespace gui_test {
namespace {

namespace fs = std::filesystem;

// Runs the commands of a real GroupsTableWdgt on the fixture's model and selection while a signal
// spy records its status messages. The derived CommandTextsTest feeds the rows of kCommandCases
// through one test body: prepare the selection and scripted answers, call the command slot,
// compare the recorded texts, then check the model. The remaining tests use the same table and spy
// directly, for commands whose result is a selection, an opened dialog or a cancelled run.
class GroupsTableCommandsTest : public TranscodeCollectionTest {
protected:
    void SetUp() override
    {
        // A fatal assertion in the base SetUp returns from that function alone, so its failure is
        // checked here before the model and selection are used.
        TranscodeCollectionTest::SetUp();
        if (HasFatalFailure())
            return;
        m_table = std::make_unique<GroupsTableWdgt>(m_model.get(), m_selection.get(), nullptr);
        m_spy = std::make_unique<QSignalSpy>(m_table.get(), &GroupsTableWdgt::UpdateStatusMessage);
    }
    void TearDown() override
    {
        // Taken down in reverse order of creation: the spy listens to the table, and the table was
        // given raw pointers to the base fixture's model and selection, so both go before the base
        // TearDown.
        m_spy.reset();
        m_table.reset();
        TranscodeCollectionTest::TearDown();
    }

    void Select(const QModelIndex& row)
    {
        // Select without Clear adds to what is already selected, so two calls in a row build a
        // two-row selection.
        m_selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The status messages emitted, as "text|timeout".
    QStringList Messages() const
    {
        QStringList texts;
        // Every recorded emission holds the signal's arguments in order: text first, then timeout.
        // A message without a timeout reads "Scanning 1 folders ...|0".
        for (const QList<QVariant>& call : *m_spy)
            texts << call.at(0).toString() + QStringLiteral("|") + QString::number(call.at(1).toInt());
        return texts;
    }
    QModelIndexList SelectedRows() const { return m_selection->selectedRows(0); }
    QString Path(const std::string& name) const { return QString::fromStdString((m_dir / name).string()); }

    std::unique_ptr<GroupsTableWdgt> m_table;
    std::unique_ptr<QSignalSpy> m_spy;
};

// Declared ahead because CommandCase's callbacks take the class, while the class itself needs
// CommandCase as its test parameter.
class CommandTextsTest;

struct CommandCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores, as GoogleTest demands.
    const char* name;
    // Prepares the selection and the prompts' script.
    std::function<void(CommandTextsTest&, ScriptedPrompts&)> prepare;
    // The slot is called directly, not through its action, so a case also runs where the action
    // would be disabled.
    void (GroupsTableWdgt::*command)(bool);
    // The messages; "<dir>" stands for the test's folder.
    QStringList messages;
    // What the command left behind, beyond its messages.
    std::function<void(CommandTextsTest&, ScriptedPrompts&)> check;
};

// The case callbacks are free lambdas, not members, so the fixture members they use are made
// public by these using declarations. A callback that needs a further member needs it added here.
class CommandTextsTest : public GroupsTableCommandsTest, public ::testing::WithParamInterface<CommandCase> {
public:
    using GroupsTableCommandsTest::Cell;
    using GroupsTableCommandsTest::FramesWritten;
    using GroupsTableCommandsTest::m_dir;
    using GroupsTableCommandsTest::m_model;
    using GroupsTableCommandsTest::m_project;
    using GroupsTableCommandsTest::Out;
    using GroupsTableCommandsTest::Path;
    using GroupsTableCommandsTest::PlannedTranscode;
    using GroupsTableCommandsTest::Row;
    using GroupsTableCommandsTest::Select;
    using GroupsTableCommandsTest::SelectedRows;
    using GroupsTableCommandsTest::TranscodeOf;
};

// Scripted outcomes for a case's dialogs list: the dialog is answered with this result and nothing
// in it is changed.
int Accept(QDialog*)
{
    return QDialog::Accepted;
}
int Reject(QDialog*)
{
    return QDialog::Rejected;
}

using T = CommandTextsTest;
using W = GroupsTableWdgt;

// Transcodes of a and b, and the button the delete question is answered with.
std::function<void(T&, ScriptedPrompts&)> TwoTranscodesAnswering(const char* button)
{
    // The returned lambda keeps the pointer, not a copy of the text, so the button name must
    // outlive the case table; the callers pass string literals.
    return [button](T& t, ScriptedPrompts& p) {
        t.PlannedTranscode("a", "a.gen");
        t.PlannedTranscode("b", "b.gen");
        p.onShown = {ScriptedPrompts::Click(button)};
    };
}

// The commands act on the selection, yet most cases call no Select: they count on PlannedTranscode
// leaving its new row selected, which is why three calls give "Transcoding 3 ...".
const CommandCase kCommandCases[] = {
    // The project has groups: the scan that replaces them asks first.
    {"ScanRefillsTheModel",
     [](T& t, ScriptedPrompts& p) {
         // The transcode marks the old content: group a has two children with it and one after a
         // scan has rebuilt the groups. The cases below tell a refilled model from a kept one by
         // that count.
         t.PlannedTranscode("a", "a.gen");
         p.dialogs = {Accept};
         p.answers = {QMessageBox::Yes};
     },
     &W::onScanFolderActionTriggered,
     {"Scanning 1 folders ...|0", "Scanning 1 folders ... 3 group(s) found.|5000"},
     [](T& t, ScriptedPrompts& p) {
         EXPECT_EQ(t.m_model->rowCount(), 3);
         EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 1);
         EXPECT_TRUE(p.told.isEmpty());
         ASSERT_EQ(p.asked.size(), 1);
         EXPECT_TRUE(p.asked.first().startsWith("Scan Folders|The scan replaces the project's groups"))
             << p.asked.first().toStdString();
     }},
    {"ScanCancelledAtTheQuestionKeepsTheGroups",
     [](T& t, ScriptedPrompts& p) {
         t.PlannedTranscode("a", "a.gen");
         p.dialogs = {Accept};
         p.answers = {QMessageBox::Cancel};
     },
     &W::onScanFolderActionTriggered,
     {},
     [](T& t, ScriptedPrompts& p) {
         // The question was reached but no message was sent. The group count is checked in the
         // project as well as in the model, since the scan would replace the project's groups.
         EXPECT_EQ(p.asked.size(), 1);
         EXPECT_EQ(t.m_model->rowCount(), 3);
         EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 2);
         std::list<Quaymark::QZFileGroupPtr> groups;
         t.m_project->GetGroups(groups);
         EXPECT_EQ(groups.size(), 3u);
     }},
    {"RejectedScanLeavesTheProject",
     [](T& t, ScriptedPrompts& p) {
         t.PlannedTranscode("a", "a.gen");
         p.dialogs = {Reject};
     },
     &W::onScanFolderActionTriggered,
     {},
     [](T& t, ScriptedPrompts&) { EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 2); }},
    // One folder cannot be read: the groups of the other are shown, and the
    // failure is said in a box and in the status line.
    {"FailedScanIsReported",
     [](T& t, ScriptedPrompts& p) {
         // Nothing creates the "gone" folder. It is added to the one the project already has,
         // hence "2 folders" in the expected text.
         t.m_project->AddFolder(platform::FromUtf8((t.m_dir / "gone").string()));
         p.dialogs = {Accept};
         p.answers = {QMessageBox::Yes};
     },
     &W::onScanFolderActionTriggered,
     {"Scanning 2 folders ...|0", "Scanning 2 folders ... failed.|5000"},
     [](T& t, ScriptedPrompts& p) {
         EXPECT_EQ(t.m_model->rowCount(), 3);
         ASSERT_EQ(p.told.size(), 1);
         EXPECT_TRUE(p.told.first().startsWith("Scan Folders|The scan failed")) << p.told.first().toStdString();
     }},
    {"TranscodeDone",
     [](T& t, ScriptedPrompts&) {
         t.PlannedTranscode("a", "a.gen");
         t.PlannedTranscode("b", "b.gen");
         t.PlannedTranscode("w", "w.gen");
     },
     &W::onTranscodeActionTriggered,
     {"Transcoding 3 ...|0", "Transcoding 3 ... done.|5000"},
     [](T& t, ScriptedPrompts&) {
         EXPECT_EQ(T::FramesWritten(t.Out("a.gen")), 3);
         EXPECT_EQ(T::FramesWritten(t.Out("w.gen")), 2);
     }},
    // A failed run says so: "canceled" is the user's word alone.
    {"TranscodeWithAFailureSaysFailed",
     [](T& t, ScriptedPrompts&) {
         t.PlannedTranscode("a", "a.gen");
         t.PlannedTranscode("b", "b.gen");
         // Removed after planning, so the transcode of a starts and then misses its second frame.
         // The run must still go on to b and write both of its frames.
         fs::remove(t.m_dir / "media/reelA/a_0002.dpx");
     },
     &W::onTranscodeActionTriggered,
     {"Transcoding 2 ...|0", "Transcoding 2 ... failed.|5000"},
     [](T& t, ScriptedPrompts&) { EXPECT_EQ(T::FramesWritten(t.Out("b.gen")), 2); }},
    {"TranscodeWithoutSelectionSaysNothing", [](T&, ScriptedPrompts&) {}, &W::onTranscodeActionTriggered, {}, nullptr},
    {"NewTranscodes",
     [](T& t, ScriptedPrompts&) {
         // Group rows are selected here, not transcodes: each selected group gains one child, from
         // one to two, while the unselected w stays at one.
         t.Select(t.Row("a"));
         t.Select(t.Row("b"));
     },
     &W::onInjectTranscodeActionTriggered,
     {"Creating 2 new transcode(s) ...|0", "Creating 2 new transcode(s) ... done.|5000"},
     [](T& t, ScriptedPrompts&) {
         EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 2);
         EXPECT_EQ(t.m_model->rowCount(t.Row("b")), 2);
         EXPECT_EQ(t.m_model->rowCount(t.Row("w")), 1);
     }},
    {"CreateStereo",
     [](T& t, ScriptedPrompts&) {
         t.Select(t.Row("a"));
         t.Select(t.Row("b"));
     },
     &W::onCreateStereoTriggered,
     {"Creating stereo group ...|0", "Creating stereo group ... done.|5000"},
     [](T& t, ScriptedPrompts&) {
         // Two of the three top-level rows are merged into one, leaving two, and the new stereo
         // group is the one row selected afterwards.
         EXPECT_EQ(t.m_model->rowCount(), 2);
         ASSERT_EQ(t.SelectedRows().size(), 1);
         EXPECT_TRUE(t.m_model->IsStereoGroup(t.SelectedRows().first()));
     }},
    {"BreakStereo",
     [](T& t, ScriptedPrompts&) {
         QModelIndex stereo;
         // A failed assertion only leaves this lambda; the test body looks for it before it calls
         // the command.
         ASSERT_TRUE(t.m_model->CreateStereoGroup(t.Row("a", 0), t.Row("b", 0), stereo));
         t.Select(stereo);
     },
     &W::onBreakUpStereoGroupTriggered,
     {"Breaking up stereo group ...|0", "Breaking up stereo group ... done.|5000"},
     [](T& t, ScriptedPrompts&) { EXPECT_EQ(t.m_model->rowCount(), 3); }},
    {"BreakWithTwoRowsDoesNothing",
     [](T& t, ScriptedPrompts&) {
         // Breaking up needs a single selected row. With two the command returns without even a
         // status text.
         t.Select(t.Row("a"));
         t.Select(t.Row("b"));
     },
     &W::onBreakUpStereoGroupTriggered,
     {},
     [](T& t, ScriptedPrompts&) { EXPECT_EQ(t.m_model->rowCount(), 3); }},
    {"DeleteOneAsksNothing",
     [](T& t, ScriptedPrompts&) { t.PlannedTranscode("a", "a.gen"); },
     &W::onDeleteTranscodeTriggered,
     {"Deleting 1 transcode(s) ...|0", "Deleting 1 transcode(s) ... done.|0"},
     [](T& t, ScriptedPrompts& p) {
         EXPECT_TRUE(p.shown.isEmpty());
         EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 1);
     }},
    {"DeleteManyConfirmed",
     TwoTranscodesAnswering("Delete"),
     &W::onDeleteTranscodeTriggered,
     {"Deleting 2 transcode(s) ...|0", "Deleting 2 transcode(s) ... done.|0"},
     [](T& t, ScriptedPrompts& p) {
         // A shown box is recorded as "title|text", so both parts are compared in one string.
         EXPECT_EQ(p.shown, QStringList{"Delete transcodes?|Do you really want to delete these 2 transcodes?"});
         EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 1);
         EXPECT_EQ(t.m_model->rowCount(t.Row("b")), 1);
     }},
    {"DeleteManyCanceled",
     TwoTranscodesAnswering("Cancel"),
     &W::onDeleteTranscodeTriggered,
     {"Deleting 2 transcode(s) ...|0", "Deleting 2 transcode(s) ... canceled.|0"},
     [](T& t, ScriptedPrompts& p) {
         EXPECT_EQ(p.shown.size(), 1);
         EXPECT_EQ(t.m_model->rowCount(t.Row("a")), 2);
     }},
    // A name with another suffix gets ".ALE" after it; the folder is remembered.
    {"ExportALE",
     [](T& t, ScriptedPrompts& p) {
         t.PlannedTranscode("a", "a.gen");
         p.paths = {t.Path("log.txt")};
     },
     &W::onExportALETriggered,
     {"Exporting ALE to <dir>/log.txt.ALE ...|0",
      "Exporting ALE to <dir>/log.txt.ALE ... done. Written: <dir>/log_720_24p.ALE|5000"},
     [](T& t, ScriptedPrompts& p) {
         // The remembered folder is that of the chosen file, here the test's own folder.
         EXPECT_EQ(GroupsTableWdgt::LastALEFolder(), QString::fromStdString(t.m_dir.string()));
         EXPECT_TRUE(p.chooserCalls.first().startsWith("Save ALE File|"));
         EXPECT_TRUE(p.chooserCalls.first().endsWith("|ALE (*.ALE)"));
         // Counts by extension because the written name differs from the chosen one: "log.txt" is
         // reported as "log.txt.ALE" but written as "log_720_24p.ALE". The count also shows that
         // no second file was left under the reported name.
         int written = 0;
         for (const auto& entry : fs::directory_iterator(t.m_dir))
             written += entry.path().extension() == ".ALE" ? 1 : 0;
         EXPECT_EQ(written, 1);
     }},
    {"ExportALEIntoAMissingFolderFails",
     [](T& t, ScriptedPrompts& p) {
         t.PlannedTranscode("a", "a.gen");
         // The folder does not exist, so writing must fail. The lower-case ".ale" already counts
         // as the suffix, so the expected text has no ".ALE" added.
         p.paths = {t.Path("nowhere/log.ale")};
     },
     &W::onExportALETriggered,
     {"Exporting ALE to <dir>/nowhere/log.ale ...|0", "Exporting ALE to <dir>/nowhere/log.ale ... failed.|5000"},
     [](T&, ScriptedPrompts& p) {
         ASSERT_EQ(p.told.size(), 1);
         EXPECT_TRUE(p.told.first().startsWith("Write Permissions?|"));
     }},
    {"ExportALEWithoutAName",
     [](T& t, ScriptedPrompts&) { t.PlannedTranscode("a", "a.gen"); },
     &W::onExportALETriggered,
     {},
     nullptr},
};

TEST_P(CommandTextsTest, ReportsItsStatusTexts)
{
    const CommandCase& command = GetParam();
    // Has to exist before the command runs, since it answers the modal dialogs and questions the
    // command opens and would otherwise wait on.
    ScriptedPrompts prompts;
    command.prepare(*this, prompts);
    if (HasFatalFailure())
        return;
    (m_table.get()->*command.command)(false);
    // The parameter is const and shared, so the folder is filled into a copy.
    QStringList expected = command.messages;
    expected.replaceInStrings(QStringLiteral("<dir>"), QString::fromStdString(m_dir.string()));
    // Compares the whole list, so an extra, missing or reordered message fails too; an empty list
    // means the command must stay silent.
    EXPECT_EQ(Messages(), expected);
    // A case may give nullptr, which makes an empty function that must not be called.
    if (command.check)
        command.check(*this, prompts);
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTextsTest, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST_F(GroupsTableCommandsTest, SelectAllVariantsPickGroupsOrTranscodesByTheirState)
{
    const QModelIndex open = PlannedTranscode("a", "a.gen", false);
    const QModelIndex done = PlannedTranscode("b", "b.gen", false);
    // Marks the transcode as completed without running it. The cast to a reference throws if the
    // item is of another type.
    dynamic_cast<Quaymark::CAbstractTranscodeItem&>(*TranscodeOf(done)).SetResult(S_OK);
    // Sorted, so the comparison does not depend on the order in which the rows were selected.
    const auto rows = [this] {
        QStringList names;
        for (const QModelIndex& row : SelectedRows())
            names << row.data().toString();
        names.sort();
        return names;
    };
    m_table->onSelectAllGroups();
    EXPECT_EQ(SelectedRows().size(), 3);
    m_table->onSelectAllRemainingTranscode();
    // Exactly one name is left, so the command replaced the three groups selected before instead
    // of adding to them.
    EXPECT_EQ(rows(), QStringList{open.data().toString()});
    m_table->onSelectAllCompletedTranscodes();
    EXPECT_EQ(rows(), QStringList{done.data().toString()});
    // Selecting a completed transcode must also open its parent group, or the selection would be
    // out of sight. A tree view keeps the expanded state on the column 0 index.
    EXPECT_TRUE(m_table->GetTreeView()->isExpanded(m_model->index(Row("b").row(), 0)));
    EXPECT_TRUE(m_spy->isEmpty());
}

TEST_F(GroupsTableCommandsTest, EditorsOpenOnlyWithTheirPrecondition)
{
    ScriptedPrompts prompts;
    // One more answer than the three dialogs expected, so an unwanted fourth dialog would show up
    // in the counts below.
    prompts.dialogs = {Reject, Reject, Reject, Reject};
    m_table->onEditBurnInTriggered();
    m_table->onEditLUTTriggered();
    EXPECT_TRUE(prompts.shown.isEmpty());
    // Called while nothing is selected: data extraction opens regardless, unlike the burn-in and
    // LUT editors. With the two opened after the selection, that makes three dialogs.
    m_table->onExtractDataTriggered();
    Select(Row("a"));
    m_table->onEditBurnInTriggered();
    m_table->onEditLUTTriggered();
    ASSERT_EQ(prompts.shown.size(), 3);
    EXPECT_EQ(prompts.dialogs.size(), 1u);
    EXPECT_TRUE(m_spy->isEmpty());
}

// The run's own progress: one dialog per transcode titled "Transcoding - (n of m)";
// its Cancel stops the run, and no output is left half-written.
TEST_F(GroupsTableCommandsTest, CancelInTheFirstTranscodeDialogStopsTheRun)
{
    SetTranscodeProgressFactory(nullptr);
    // Each row is paired with its full frame count. A braced list is evaluated left to right, so
    // the transcodes are planned in the order a, b, w.
    const std::vector<std::pair<QModelIndex, int>> planned = {
        {PlannedTranscode("a", "a.gen"), 3}, {PlannedTranscode("b", "b.gen"), 2}, {PlannedTranscode("w", "w.gen"), 2}};

    // The title is set as the wait begins, after the work was handed off: the
    // Cancel pressed then is the user's first chance.
    struct CancelAtTitle : QObject {
        QStringList titles;
        // Sits on the application because the dialog is created inside the run and cannot be
        // reached beforehand. It returns false so that every event still gets to its receiver.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            auto* dialog = qobject_cast<QProgressDialog*>(watched);
            if (dialog && event->type() == QEvent::WindowTitleChange && !dialog->windowTitle().isEmpty()) {
                titles << dialog->windowTitle();
                if (auto* cancel = dialog->findChild<QPushButton*>())
                    cancel->click();
            }
            return false;
        }
    } watcher;
    qApp->installEventFilter(&watcher);
    m_table->onTranscodeActionTriggered();
    qApp->removeEventFilter(&watcher);

    // A single title shows that no dialog was opened for the second and third transcode.
    EXPECT_EQ(watcher.titles, QStringList{"Transcoding - (1 of 3)"});
    EXPECT_EQ(Messages(), (QStringList{"Transcoding 3 ...|0", "Transcoding 3 ... canceled.|5000"}));
    // The first in the table's order ran and was stopped; its output is either not
    // there or whole (a worker that finished as Cancel was pressed keeps its
    // complete file). The others never started.
    int notStarted = 0;
    for (const auto& [row, frames] : planned) {
        std::wstring output;
        TranscodeOf(row)->GetOutputPath(output);
        const int written = FramesWritten(std::filesystem::path(platform::ToUtf8(output)));
        if (TranscodeOf(row)->GetStatus() == Quaymark::TranscodeNotStarted) {
            ++notStarted;
            // -1 stands for an output that is not there.
            EXPECT_EQ(written, -1);
        } else {
            EXPECT_TRUE(written == -1 || written == frames) << written;
        }
    }
    EXPECT_EQ(notStarted, 2);
}

} // namespace
} // namespace gui_test
