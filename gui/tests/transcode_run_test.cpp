// Running selected transcodes from the collection: the questions of the first
// pass, the "(n of m)" progress, the outputs and the statuses the rows then show.
#include "transcode_fixture.h"

#include "collection/overwrite_msg_box.h"

#include <QPushButton>

#include <filesystem>
#include <set>
#include <string>

namespace gui_test {
namespace {

TEST(OverwriteMsgBoxTest, OffersSixAnswersAndCancelAndEscapeCancels)
{
    OverwriteMsgBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Overwrite Output?"));
    EXPECT_EQ(box.icon(), QMessageBox::Question);
    QStringList texts;
    for (QPushButton* button : {box.m_pOverwriteButton, box.m_pOverwriteAllButton,
                                    box.m_pAutoRenameButton, box.m_pAutoRenameAllButton, box.m_pSkipButton,
                                    box.m_pSkipAllButton})
        texts << button->text();
    EXPECT_EQ(texts, (QStringList{"Overwrite", "Overwrite All", "Auto-Rename", "Auto-Rename All", "Skip", "Skip All"}));
    EXPECT_EQ(box.standardButton(box.m_pCancelButton), QMessageBox::Cancel);
    ScriptedPrompts prompts;
    Prompts().Exec(&box);
    EXPECT_EQ(box.clickedButton(), box.m_pCancelButton);
}

// One onto a file that existed before the run, two claiming one new path.
TEST_F(TranscodeCollectionTest, AsksEachQuestionOnceShowsProgressAndWritesEveryOutput)
{
    std::ofstream(Out("a.gen")) << "earlier output";
    const QModelIndex a = PlannedTranscode("a", "a.gen");
    const QModelIndex b = PlannedTranscode("b", "shared.gen");
    const QModelIndex w = PlannedTranscode("w", "shared.gen");
    ScriptedPrompts prompts;
    QStringList offered;
    prompts.onShown = {ScriptedPrompts::Click("Overwrite"), [&offered](QDialog& box) {
                           for (QAbstractButton* button : box.findChildren<QAbstractButton*>())
                               if (button->isVisible())
                                   offered << button->text();
                           ScriptedPrompts::Click("Auto-Rename")(box);
                       }};
    EXPECT_TRUE(m_model->TranscodeSelection(nullptr, m_selection.get()));

    ASSERT_EQ(prompts.shown.size(), 2);
    EXPECT_TRUE(prompts.shown[0].endsWith(QDir::toNativeSeparators(QString::fromStdString(Out("a.gen").string())) +
                                          "?"));
    // Overwriting the run's own first output is no answer.
    EXPECT_FALSE(offered.contains("Overwrite"));
    EXPECT_FALSE(offered.contains("Overwrite All"));
    EXPECT_TRUE(offered.contains("Auto-Rename"));
    EXPECT_EQ(suffixes, (QStringList{"(1 of 3)", "(2 of 3)", "(3 of 3)"}));
    EXPECT_EQ(FramesWritten(Out("a.gen")), 3);
    EXPECT_EQ(FramesWritten(Out("shared.gen")), 2);
    EXPECT_EQ(FramesWritten(Out("shared001.gen")), 2);
    for (const QModelIndex& row : {a, b, w}) {
        EXPECT_EQ(TranscodeOf(row)->GetStatus(), Quaymark::TranscodeSucceeded);
        EXPECT_FALSE(m_model->flags(Cell(row, CLIP_NAME)) & Qt::ItemIsEditable);
    }
}

struct AllAnswer {
    const char* button;
    int shown;
    std::vector<int> frames; // of x.gen, y.gen, z.gen, then x001.gen, y001.gen, z001.gen
    bool result;
};

class AllAnswerTest : public TranscodeCollectionTest, public ::testing::WithParamInterface<AllAnswer> {};

TEST_P(AllAnswerTest, HoldsForTheRestOfTheRun)
{
    for (const char* file : {"x.gen", "y.gen", "z.gen"})
        std::ofstream(Out(file)) << "earlier output";
    PlannedTranscode("a", "x.gen");
    PlannedTranscode("b", "y.gen");
    PlannedTranscode("w", "z.gen");
    ScriptedPrompts prompts;
    prompts.onShown = {ScriptedPrompts::Click(GetParam().button)};
    EXPECT_EQ(m_model->TranscodeSelection(nullptr, m_selection.get()), GetParam().result);
    EXPECT_EQ(prompts.shown.size(), GetParam().shown);
    std::vector<int> frames;
    for (const char* file : {"x.gen", "y.gen", "z.gen", "x001.gen", "y001.gen", "z001.gen"})
        frames.push_back(FramesWritten(Out(file)));
    EXPECT_EQ(frames, GetParam().frames);
}

// "earlier output" holds no frame line: 0 is a file left as it was.
INSTANTIATE_TEST_SUITE_P(Answers, AllAnswerTest,
                         ::testing::Values(AllAnswer{"Overwrite All", 1, {3, 2, 2, -1, -1, -1}, true},
                                           AllAnswer{"Auto-Rename All", 1, {0, 0, 0, 3, 2, 2}, true},
                                           AllAnswer{"Skip All", 1, {0, 0, 0, -1, -1, -1}, false},
                                           AllAnswer{"Overwrite", 2, {0, 0, 0, -1, -1, -1}, false}),
                         [](const auto& info) {
                             std::string name = info.param.button;
                             name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !isalnum(c); }),
                                        name.end());
                             return name;
                         });

TEST_F(TranscodeCollectionTest, AFailedTranscodeEndsFailedAndTheRunGoesOn)
{
    const QModelIndex a = PlannedTranscode("a", "a.gen");
    const QModelIndex b = PlannedTranscode("b", "b.gen");
    std::filesystem::remove(m_dir / "media/reelA/a_0002.dpx");
    ScriptedPrompts prompts;
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The failure is told once the run has ended, naming the file that could not be read.
    ASSERT_EQ(prompts.told.size(), 1) << prompts.told.join('\n').toStdString();
    EXPECT_TRUE(prompts.told[0].startsWith(QStringLiteral("Transcode|Reading frame ")) &&
                prompts.told[0].contains(QStringLiteral("/a_0002.dpx\" failed: ")))
        << prompts.told[0].toStdString();
    EXPECT_EQ(TranscodeOf(a)->GetStatus(), Quaymark::TranscodeFailed);
    EXPECT_EQ(Cell(a, STATUS).data().toString(), QStringLiteral("Failed"));
    EXPECT_EQ(FramesWritten(Out("a.gen")), -1);
    EXPECT_EQ(TranscodeOf(b)->GetStatus(), Quaymark::TranscodeSucceeded);
    EXPECT_EQ(FramesWritten(Out("b.gen")), 2);
}

TEST_F(TranscodeCollectionTest, CancelInTheFirstProgressStopsTheRunAndLeavesNoOutput)
{
    const QModelIndex a = PlannedTranscode("a", "a.gen");
    const QModelIndex b = PlannedTranscode("b", "b.gen");
    const QModelIndex w = PlannedTranscode("w", "w.gen");
    cancelAt = 1;
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_EQ(suffixes, QStringList{"(1 of 3)"});
    EXPECT_EQ(TranscodeOf(a)->GetStatus(), Quaymark::TranscodeCancelled);
    EXPECT_EQ(TranscodeOf(b)->GetStatus(), Quaymark::TranscodeNotStarted);
    EXPECT_EQ(TranscodeOf(w)->GetStatus(), Quaymark::TranscodeNotStarted);
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "out"));
}

TEST_F(TranscodeCollectionTest, CancelInTheOverwriteQuestionRunsNothing)
{
    std::ofstream(Out("b.gen")) << "earlier output";
    const QModelIndex a = PlannedTranscode("a", "a.gen");
    PlannedTranscode("b", "b.gen");
    ScriptedPrompts prompts; // no script: Escape
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(suffixes.isEmpty());
    EXPECT_EQ(TranscodeOf(a)->GetStatus(), Quaymark::TranscodeNotStarted);
    EXPECT_EQ(FramesWritten(Out("b.gen")), 0);
}

// A group row, its two transcodes and the run's texts: (1 of 3), (2 of 3), false.
TEST_F(TranscodeCollectionTest, SelectedGroupRowsCountInTheTotal)
{
    PlannedTranscode("a", "a1.gen");
    PlannedTranscode("a", "a2.gen");
    m_selection->select(Row("a", 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_EQ(suffixes, (QStringList{"(1 of 3)", "(2 of 3)"}));
    EXPECT_EQ(FramesWritten(Out("a1.gen")), 3);
    EXPECT_EQ(FramesWritten(Out("a2.gen")), 3);
}

// An output that cannot be written is asked about;
// "Yes to All" holds for the rest of its group, not for the next group.
TEST_F(TranscodeCollectionTest, UnwritableOutputsAreSkippedGroupByGroup)
{
    std::ofstream(m_dir / "blocker") << "a file where a folder should be";
    const std::string blocked = (m_dir / "blocker").string();
    PlannedTranscode("a", blocked + "/a1.gen");
    PlannedTranscode("a", blocked + "/a2.gen");
    PlannedTranscode("b", blocked + "/b.gen");
    const QModelIndex w = PlannedTranscode("w", "w.gen");
    ScriptedPrompts prompts;
    prompts.answers = {QMessageBox::YesToAll, QMessageBox::Yes};
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    ASSERT_EQ(prompts.asked.size(), 2);
    EXPECT_TRUE(prompts.asked[0].startsWith("Write Permissions?|Can not write " +
                                            QString::fromStdString(blocked + "/a1.gen")));
    EXPECT_TRUE(prompts.asked[1].startsWith("Write Permissions?|Can not write "));
    // Skipped records still count in the position.
    EXPECT_EQ(suffixes, QStringList{"(4 of 4)"});
    EXPECT_EQ(TranscodeOf(w)->GetStatus(), Quaymark::TranscodeSucceeded);

    // Cancel to the write question ends the run before anything runs.
    prompts.asked.clear();
    suffixes.clear();
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_EQ(prompts.asked.size(), 1);
    EXPECT_TRUE(suffixes.isEmpty());
}

// A new name never lands on the output another transcode of the run will write.
TEST_F(TranscodeCollectionTest, AnAutoRenamedOutputAvoidsThePathsOfTheRun)
{
    std::ofstream(Out("x.gen")) << "earlier output";
    PlannedTranscode("a", "x.gen");
    PlannedTranscode("b", "x001.gen");
    ScriptedPrompts prompts;
    prompts.onShown = {ScriptedPrompts::Click("Auto-Rename")};
    EXPECT_TRUE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(FramesWritten(Out("x.gen")), 0);
    EXPECT_EQ(FramesWritten(Out("x002.gen")), 3);
    EXPECT_EQ(FramesWritten(Out("x001.gen")), 2);
}

// Rows of a clip whose name holds a backslash, a colon or a space, as names
// here may: each row holds the clip's name and names its output from it,
// a second row that names the first one's file is asked about, and Auto-Rename
// gives it a file of its own.
TEST_F(TranscodeCollectionTest, EachRowOfAClipNamesItsOutputFromItsOwnName)
{
    const QString out = QString::fromStdString((m_dir / "out").string());
    for (const char* prefix : {"K\\xE9011", "C:\\x", "take:2 b"}) {
        SCOPED_TRACE(prefix);
        const std::string folder = std::string("media/") + prefix;
        WriteSequence(folder + "/" + prefix + "_", 2, 1);
        ScanMedia();
        Refill();
        const QModelIndex group = Row(QString::fromUtf8(prefix));
        ASSERT_TRUE(group.isValid());
        ASSERT_EQ(group.data().toString(), QString::fromUtf8(prefix));
        ASSERT_TRUE(m_model->ItemOf(group)->GetGroupPtr()->SetPropertyValue(
            Quaymark::QZPropertyDictionary::wsOutputPreset, Quaymark::QZVariant(m_preset), false));
        // The folder new rows start in, as the Folder cell leaves it.
        TranscodeItem::SetLastPath(out);
        TranscodeItem::SaveLastPath();
        const QModelIndex rows[] = {AddTranscode(group), AddTranscode(group)};
        m_selection->clear();
        for (const QModelIndex& row : rows) {
            std::wstring name;
            std::wstring path;
            TranscodeOf(row)->GetClipName(name);
            TranscodeOf(row)->GetOutputPath(path);
            EXPECT_EQ(platform::ToUtf8(name), prefix);
            EXPECT_EQ(platform::ToUtf8(path), Out(std::string(prefix) + ".gen").string());
            m_selection->select(row, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        ScriptedPrompts prompts;
        prompts.onShown = {ScriptedPrompts::Click("Auto-Rename")};
        EXPECT_TRUE(m_model->TranscodeSelection(nullptr, m_selection.get()));
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_TRUE(prompts.shown[0].contains(QString::fromUtf8(prefix) + ".gen?")) << prompts.shown[0].toStdString();
        EXPECT_EQ(FramesWritten(Out(std::string(prefix) + ".gen")), 2);
        std::wstring renamed;
        TranscodeOf(rows[1])->GetOutputPath(renamed);
        EXPECT_NE(platform::ToUtf8(renamed), Out(std::string(prefix) + ".gen").string());
        EXPECT_EQ(FramesWritten(platform::ToUtf8(renamed)), 2) << platform::ToUtf8(renamed);
    }
    // A name no clip may take (a tab in it) leaves each row the name the library
    // made it, its output named from that name and from no other row's.
    WriteSequence("media/tab/tab\tname_", 2, 1);
    ScanMedia();
    Refill();
    const QModelIndex group = Row(QStringLiteral("tab\tname"));
    ASSERT_TRUE(group.isValid());
    TranscodeItem::SetLastPath(out);
    TranscodeItem::SaveLastPath();
    std::set<std::string> outputs;
    for (const QModelIndex& row : {AddTranscode(group), AddTranscode(group)}) {
        std::wstring name;
        std::wstring path;
        TranscodeOf(row)->GetClipName(name);
        TranscodeOf(row)->GetOutputPath(path);
        EXPECT_EQ(std::filesystem::path(platform::ToUtf8(path)).stem().string(), platform::ToUtf8(name));
        outputs.insert(platform::ToUtf8(path));
    }
    EXPECT_EQ(outputs.size(), 2u);
    TranscodeItem::ResetLastPath();
    TranscodeItem::SaveLastPath();
}

TEST_F(TranscodeCollectionTest, AnAutoRenameWithoutAFreeNameSkipsWithAMessage)
{
    std::ofstream(Out("x.gen")) << "earlier output";
    for (int n = 1; n <= 999; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "x%03d.gen", n);
        std::ofstream(Out(name)) << "taken";
    }
    const QModelIndex a = PlannedTranscode("a", "x.gen");
    ScriptedPrompts prompts;
    prompts.onShown = {ScriptedPrompts::Click("Auto-Rename")};
    EXPECT_FALSE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("No free name was found for")) << prompts.messages[0].toStdString();
    EXPECT_TRUE(suffixes.isEmpty());
    EXPECT_EQ(TranscodeOf(a)->GetStatus(), Quaymark::TranscodeNotStarted);
    EXPECT_EQ(FramesWritten(Out("x.gen")), 0);
}

} // namespace
} // namespace gui_test

namespace gui_test {
namespace {

// The run through the real ".mxf" writer, read back by ffprobe.
class MxfTranscodeRunTest : public TranscodeCollectionTest {
protected:
    static void SetUpTestSuite() { StartSuite(false); }
};

TEST_F(MxfTranscodeRunTest, SelectedTranscodesBecomeMxfFilesWithTheirFrames)
{
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    m_preset->SetVideoFileType(Quaymark::kVideoFileTypeMxf);
    const QModelIndex a = PlannedTranscode("a", "a.mxf");
    const QModelIndex b = PlannedTranscode("b", "b.mxf");
    ScriptedPrompts prompts;
    EXPECT_TRUE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    EXPECT_EQ(suffixes, (QStringList{"(1 of 2)", "(2 of 2)"}));
    for (const auto& [row, file, frames] : {std::tuple{a, "a.mxf", 3}, std::tuple{b, "b.mxf", 2}}) {
        EXPECT_EQ(TranscodeOf(row)->GetStatus(), Quaymark::TranscodeSucceeded) << file;
        EXPECT_EQ(OutputOfCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                  "stream=nb_read_frames -of csv=p=0 '" + Out(file).string() + "'"),
                  std::to_string(frames) + "\n")
            << file;
    }
}

} // namespace
} // namespace gui_test
