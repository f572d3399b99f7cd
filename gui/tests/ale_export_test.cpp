// ALE export of the selected transcodes: one file per video format named after
// the chosen file, the overwrite answers, and the refusals that say so.
#include "transcode_fixture.h"

namespace gui_test {
namespace {

namespace fs = std::filesystem;

// The data rows of an ALE file; -1 when there is no such file.
int DataRows(const fs::path& file)
{
    if (!fs::exists(file))
        return -1;
    // Binary mode leaves line ends as written, so the carriage return of a CRLF line is taken off
    // by hand below; otherwise "Data\r" would not match and a blank line would count as a row.
    std::ifstream in(file, std::ios::binary);
    int rows = 0;
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (data && !line.empty())
            ++rows;
        // Set after the count, so the "Data" line itself is no row: "Data", an empty line and two
        // clip lines give 2. A file without that line gives 0, which tells it from a missing one
        // at -1.
        data = data || line == "Data";
    }
    return rows;
}

class ALEExportTest : public TranscodeCollectionTest {
protected:
    void SetUp() override
    {
        TranscodeCollectionTest::SetUp();
        // The exports get a folder of their own, so that LogCount sees nothing else the fixture
        // keeps in m_dir.
        fs::create_directories(m_dir / "logs");
        ASSERT_TRUE(Quaymark::GetOutputPresetMgr()->CreateNewPreset(m_preset1080));
        m_preset1080->SetVideoFormat(Quaymark::kVideoFormat1080p24);
        m_preset1080->SetVideoFileType(Quaymark::kVideoFileTypeGen);
    }
    // Three transcodes of "720 24p" (two of clip a, one of b) and one of "1080 24p".
    void PlanFourTranscodes()
    {
        PlannedTranscode("a", "a1.gen");
        PlannedTranscode("a", "a2.gen");
        PlannedTranscode("b", "b.gen");
        // Planned like the others, then moved to the second preset, which is what makes the export
        // split into two formats.
        const QModelIndex wide = PlannedTranscode("w", "w.gen");
        ASSERT_TRUE(TranscodeOf(wide)->SetPropertyValue(Quaymark::QZPropertyDictionary::wsOutputPreset,
                                                        Quaymark::QZVariant(m_preset1080), false));
    }
    QString Log(const std::string& name) const { return QString::fromStdString((m_dir / "logs" / name).string()); }
    fs::path LogPath(const std::string& name) const { return m_dir / "logs" / name; }
    std::size_t LogCount() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(m_dir / "logs"), fs::directory_iterator()));
    }

    boost::shared_ptr<Quaymark::QZOutputPreset> m_preset1080;
};

TEST_F(ALEExportTest, OneFilePerFormatNamedAfterTheBaseUpToItsFirstDot)
{
    PlanFourTranscodes();
    // A group row and an unselected transcode are passed over.
    m_selection->select(Row("a", 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    PlannedTranscode("b", "unselected.gen", false);
    ScriptedPrompts prompts;
    QString outcome;
    QStringList written;
    EXPECT_TRUE(m_model->ExportSelectionToALE(Log("day.1.ALE"), m_selection.get(), &outcome, &written));
    EXPECT_EQ(outcome, "done");
    // The order of the written files is not under test; sorted, "day_1080" comes before "day_720"
    // because '1' is less than '7'.
    written.sort();
    EXPECT_EQ(written, (QStringList{QString::fromStdString(LogPath("day_1080_24p.ALE").string()),
                                    QString::fromStdString(LogPath("day_720_24p.ALE").string())}));
    EXPECT_TRUE(prompts.shown.isEmpty());
    // The rows are a1, a2 and b; the unselected transcode would have made it 4.
    EXPECT_EQ(DataRows(LogPath("day_720_24p.ALE")), 3);
    EXPECT_EQ(DataRows(LogPath("day_1080_24p.ALE")), 1);
    EXPECT_EQ(LogCount(), 2u);
}

// One way of answering the overwrite question: clicks are the buttons pressed, one for each box in
// turn, and shown is how many boxes must come up.
struct OverwriteCase {
    const char* name;
    std::vector<const char*> clicks;
    int shown;
    bool result;
    const char* outcome;
    std::vector<int> rows; // of day_720_24p.ALE and day_1080_24p.ALE (0: left as it was)
    std::size_t files;     // in the folder afterwards
};

// ALEExportTest already brings in the googletest base class, so only the parameter interface is
// added here.
class ALEOverwriteTest : public ALEExportTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(ALEOverwriteTest, AnswersHoldAsAsked)
{
    PlanFourTranscodes();
    // Both target names are taken, so each format runs into the question. The old text has no
    // "Data" line: 0 rows afterwards means the export did not write over the file.
    std::ofstream(LogPath("day_720_24p.ALE")) << "earlier log\n";
    std::ofstream(LogPath("day_1080_24p.ALE")) << "earlier log\n";
    ScriptedPrompts prompts;
    for (const char* click : GetParam().clicks)
        prompts.onShown.push_back(ScriptedPrompts::Click(click));
    QString outcome;
    EXPECT_EQ(m_model->ExportSelectionToALE(Log("day.ALE"), m_selection.get(), &outcome), GetParam().result);
    EXPECT_EQ(outcome, GetParam().outcome);
    EXPECT_EQ(prompts.shown.size(), GetParam().shown);
    EXPECT_EQ((std::vector<int>{DataRows(LogPath("day_720_24p.ALE")), DataRows(LogPath("day_1080_24p.ALE"))}),
              GetParam().rows);
    EXPECT_EQ(LogCount(), GetParam().files);
}

// RenameThenOverwrite shows that the 720 file is asked about first: its old file stays at 0 rows
// beside a renamed new one, the 1080 file is overwritten with 1 row, and the folder holds 3 files.
// AutoRenameAll leaves both old files and adds two, hence 4. Escape has no click to play and must
// end as Cancel does.
INSTANTIATE_TEST_SUITE_P(
    Answers, ALEOverwriteTest,
    ::testing::Values(OverwriteCase{"OverwriteAll", {"Overwrite All"}, 1, true, "done", {3, 1}, 2},
                      OverwriteCase{"AutoRenameAll", {"Auto-Rename All"}, 1, true, "done", {0, 0}, 4},
                      OverwriteCase{"RenameThenOverwrite", {"Auto-Rename", "Overwrite"}, 2, true, "done", {0, 1}, 3},
                      OverwriteCase{"Cancel", {"Cancel"}, 1, false, "canceled", {0, 0}, 2},
                      OverwriteCase{"Escape", {}, 1, false, "canceled", {0, 0}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ALEExportTest, AReadOnlyFolderIsRefusedWithAMessageNamingTheFile)
{
    PlanFourTranscodes();
    ScriptedPrompts prompts;
    QString outcome;
    // Not even the super-user creates files there.
    EXPECT_FALSE(m_model->ExportSelectionToALE(QStringLiteral("/proc/day.ALE"), m_selection.get(), &outcome));
    EXPECT_EQ(outcome, "failed");
    // An assertion that ends the test, since the next line reads messages[0]. Two formats are
    // selected, yet there is one message, and it names the chosen file, not a name with a format
    // in it.
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("Write Permissions?|Can not write /proc/day.ALE"))
        << prompts.messages[0].toStdString();
}

// A file the library cannot write fails the export, says so, and the other
// formats are still written.
TEST_F(ALEExportTest, AFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten)
{
    PlanFourTranscodes();
    // A folder under the log's name counts as an existing file, so the question comes up, but it
    // cannot be opened for writing even after "Overwrite". The 1080 name is free and needs no
    // second click.
    fs::create_directories(LogPath("day_720_24p.ALE"));
    ScriptedPrompts prompts;
    prompts.onShown = {ScriptedPrompts::Click("Overwrite")};
    QString outcome;
    EXPECT_FALSE(m_model->ExportSelectionToALE(Log("day.ALE"), m_selection.get(), &outcome));
    EXPECT_EQ(outcome, "failed");
    ASSERT_EQ(prompts.messages.size(), 1);
    EXPECT_TRUE(prompts.messages[0].contains("The ALE file " + Log("day_720_24p.ALE") + " could not be written"))
        << prompts.messages[0].toStdString();
    EXPECT_EQ(DataRows(LogPath("day_1080_24p.ALE")), 1);
}

// The transcodes of a stereo group's eyes go into the log too.
TEST_F(ALEExportTest, TranscodesUnderAStereoGroupsEyesAreExported)
{
    // Left unselected here, because the selection is made below from the rows as they stand under
    // the stereo group.
    PlannedTranscode("a", "a.gen", false);
    PlannedTranscode("b", "b.gen", false);
    QModelIndex stereo;
    ASSERT_TRUE(m_model->CreateStereoGroup(Row("a", 0), Row("b", 0), stereo));
    // A std::function, not auto, because the lambda calls itself to go down through the group, its
    // eyes and whatever lies below them.
    std::function<void(const QModelIndex&)> selectTranscodes = [&](const QModelIndex& parent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex child = m_model->index(row, 0, parent);
            if (m_model->ItemOf(child)->GetType() == TRANSCODE_ITEM)
                m_selection->select(child, QItemSelectionModel::Select | QItemSelectionModel::Rows);
            selectTranscodes(child);
        }
    };
    selectTranscodes(stereo);
    // Makes sure that both eyes' transcodes were found and selected, so a wrong row count below
    // can only come from the export.
    ASSERT_EQ(m_selection->selectedRows(0).size(), 2);
    ScriptedPrompts prompts;
    EXPECT_TRUE(m_model->ExportSelectionToALE(Log("eyes.ALE"), m_selection.get()));
    EXPECT_EQ(DataRows(LogPath("eyes_720_24p.ALE")), 2);
}

} // namespace
} // namespace gui_test
