// Batch-transcode files written from the collection: their element order, their
// schema and LUT beside them, a run of the console program over them, and every
// way a file can fail to be written.
#include "transcode_fixture.h"

#include "batch/batch_xml_dlg.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/lut_helper.h>
#include <zephal/lut.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QXmlStreamReader>

namespace gui_test {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The element names of an XML file, one per line, indented two blanks per level.
std::string ElementOutline(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly))
        return "(unreadable)";
    QXmlStreamReader reader(&file);
    std::string outline;
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement())
            outline += std::string(2 * depth++, ' ') + reader.name().toString().toStdString() + "\n";
        else if (reader.isEndElement())
            --depth;
    }
    return reader.hasError() ? "(malformed) " + reader.errorString().toStdString() : outline;
}

bool Found(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class BatchWriterTest : public TranscodeCollectionTest {
protected:
    // Fills the dialog with a name in batch/ and accepts it.
    static ScriptedPrompts::DialogScript Accept(const fs::path& folder, const QString& name, bool schema)
    {
        return [folder, name, schema](QDialog& dialog) {
            auto& batch = static_cast<BatchXMLDlg&>(dialog);
            batch.scriptNameLineEdit->setText(name);
            batch.scriptOutputFolderLineEdit->setText(QString::fromStdString(folder.string()));
            batch.XSDCheckBox->setChecked(schema);
            batch.BatchXMLButtonBox->button(QDialogButtonBox::Ok)->click();
        };
    }
    fs::path Batch(const std::string& file = "") const { return file.empty() ? m_dir / "batch" : m_dir / "batch" / file; }

    // A preset of the user's (a copy of a built-in one) and a LUT of the project's own.
    void GiveBurnInAndLUT(const QModelIndex& row)
    {
        boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
        ASSERT_TRUE(Quaymark::GetBurnInMgr(manager) && manager);
        boost::shared_ptr<Quaymark::QZBurnInPreset> builtIn;
        ASSERT_TRUE(manager->FindPreset(L"Default - TimeCode", builtIn));
        ASSERT_TRUE(manager->CreatePreset(builtIn, m_burnIn));
        ASSERT_TRUE(manager->RenamePreset(m_burnIn->GetGUID(), L"Slate"));
        ASSERT_FALSE(m_burnIn->isDefaultPreset());
        ASSERT_TRUE(TranscodeOf(row)->SetBurnInPreset(m_burnIn->GetGUID()));

        std::list<Quaymark::QZLUTTemplate> templates;
        m_project->GetLUTHelper()->GetTemplates(templates);
        ASSERT_FALSE(templates.empty()) << "no LUT manager";
        Quaymark::QZLUT lut;
        ASSERT_TRUE(m_project->GetLUTHelper()->CreateLUT(templates.front(), &lut));
        ASSERT_FALSE(lut.IsDefault());
        // A name of its own, so that no LUT of the manager answers to it.
        ASSERT_EQ(lut.GetLUT()->SetName(L"Grade A"), ZMB_OK);
        ASSERT_TRUE(TranscodeOf(row)->SetLUT(lut.GetLUT()));
    }
    void TearDown() override
    {
        boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
        if (m_burnIn && Quaymark::GetBurnInMgr(manager) && manager)
            manager->DeletePreset(m_burnIn->GetGUID());
        TranscodeCollectionTest::TearDown();
    }

    boost::shared_ptr<Quaymark::QZBurnInPreset> m_burnIn;
};

TEST_F(BatchWriterTest, ABatchFileHoldsItsElementsInOrderValidatesAndRunsInTheConsole)
{
    const QModelIndex row = PlannedTranscode("a", "a.gen", false);
    GiveBurnInAndLUT(row);
    fs::create_directories(Batch());
    ScriptedPrompts prompts;
    prompts.onShown = {Accept(Batch(), "shot_a", true)};
    EXPECT_TRUE(m_model->CreateBatchTranscodes(nullptr, {row}));
    EXPECT_TRUE(prompts.messages.isEmpty()) << prompts.messages.join('\n').toStdString();

    EXPECT_EQ(ElementOutline(Batch("shot_a.xml")), Slurp(fs::path(TOVALINE_GUI_TESTS_DIR) / "fixtures/batch_outline.txt"));
    EXPECT_TRUE(fs::exists(Batch("shot_a.LUT")));
    const std::string xml = Slurp(Batch("shot_a.xml"));
    EXPECT_NE(xml.find("<LUT_Filename>" + Batch("shot_a.LUT").string() + "</LUT_Filename>"), std::string::npos);
    EXPECT_NE(xml.find("<BurnIn>Slate</BurnIn>"), std::string::npos);
    EXPECT_NE(xml.find("xsi:noNamespaceSchemaLocation=\"TovalineBatchTranscode.xsd\""), std::string::npos);
    const std::string xsd = Slurp(Batch("TovalineBatchTranscode.xsd"));
    EXPECT_NE(xsd.find("W3C Schema generated by TovalineApp ("), std::string::npos);

    if (!Found("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    const std::string validate = "xmllint --noout --schema '" + Batch("TovalineBatchTranscode.xsd").string() + "' '" +
                                 Batch("shot_a.xml").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(validate.c_str()), 0) << "the batch file does not validate against its schema";

    // The console program, copied with its plug-ins as an installation holds them,
    // runs the file against the fixture's registry.
    const std::string bin = TOVALINE_BIN_DIR;
    const fs::path program = m_dir / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(bin) / "Tovaline", program / "Tovaline");
    fs::copy(fs::path(bin) / "QVT2_Plug-Ins", program / "QVT2_Plug-Ins", fs::copy_options::recursive);
    const std::string run = "cd '" + m_dir.string() + "' && TOVALINE_REGISTRY='" + (s_folder / "registry.db").string() +
                            "' BRAMELPATH='" + bin + "' LD_LIBRARY_PATH='" + bin + "' '" + (program / "Tovaline").string() +
                            "' '" + Batch("shot_a.xml").string() + "' >'" + (m_dir / "console.txt").string() + "' 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << Slurp(m_dir / "console.txt");
    EXPECT_EQ(FramesWritten(Out("a.gen")), 3) << Slurp(m_dir / "console.txt");
}

// Completed transcodes are passed over without a dialog; a rejected dialog ends
// the command, false: the rows after it are not asked about, the files written
// before it stay.
TEST_F(BatchWriterTest, ARejectedDialogEndsTheCommandAndTheFilesBeforeItStay)
{
    const QModelIndex done = PlannedTranscode("w", "w.gen");
    ASSERT_TRUE(m_model->TranscodeSelection(nullptr, m_selection.get()));
    const QModelIndex a = PlannedTranscode("a", "a.gen", false);
    const QModelIndex b = PlannedTranscode("b", "b.gen", false);
    const QModelIndex c = PlannedTranscode("a", "c.gen", false);
    fs::create_directories(Batch());
    ScriptedPrompts prompts;
    prompts.onShown = {Accept(Batch(), "shot_a", false), [](QDialog& dialog) { dialog.reject(); },
                       Accept(Batch(), "shot_c", false)};
    EXPECT_FALSE(m_model->CreateBatchTranscodes(nullptr, {done, a, b, c}));
    EXPECT_EQ(prompts.shown.size(), 2);
    EXPECT_EQ(ElementOutline(Batch("shot_a.xml")).rfind("Tovaline_BatchTranscode\n  Configuration\n", 0), 0u);
    EXPECT_FALSE(fs::exists(Batch("shot_c.xml")));
    EXPECT_FALSE(fs::exists(Batch("TovalineBatchTranscode.xsd")));
    // Without LUT and burn-in: configuration and group only.
    EXPECT_EQ(Slurp(Batch("shot_a.xml")).find("BurnInPreset"), std::string::npos);
    EXPECT_EQ(Slurp(Batch("shot_a.xml")).find("LUT_Filename"), std::string::npos);

    // A first dialog rejected writes nothing and asks no more.
    prompts.shown.clear();
    prompts.onShown = {[](QDialog& dialog) { dialog.reject(); }, Accept(Batch(), "shot_b", false)};
    EXPECT_FALSE(m_model->CreateBatchTranscodes(nullptr, {b, c}));
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_FALSE(fs::exists(Batch("shot_b.xml")));
}

// One dialog is shown for each selected row in turn: each names its own row, the
// clip and the output file, above its fields, where the user sees it.
TEST_F(BatchWriterTest, EachRowsDialogNamesItsClipAndItsOutputFile)
{
    const QModelIndex a = PlannedTranscode("a", "a.gen", false);
    const QModelIndex b = PlannedTranscode("b", "b_out.gen", false);
    fs::create_directories(Batch());
    ScriptedPrompts prompts;
    QStringList seen;
    const auto look = [&seen](const QString& name) {
        return [&seen, name](QDialog& dialog) {
            auto& batch = static_cast<BatchXMLDlg&>(dialog);
            QLabel* label = batch.batchRowLabel;
            const bool inSight = label->isVisible() && !label->text().isEmpty() &&
                                 dialog.rect().contains(QRect(label->mapTo(&dialog, QPoint(0, 0)), label->size()));
            seen << (inSight ? label->text() : QStringLiteral("(not in sight)"));
            batch.scriptNameLineEdit->setText(name);
            batch.scriptOutputFolderLineEdit->setText(QDir::toNativeSeparators(QDir::tempPath()));
            batch.BatchXMLButtonBox->button(QDialogButtonBox::Cancel)->click();
        };
    };
    prompts.onShown = {look(QStringLiteral("shot_a"))};
    EXPECT_FALSE(m_model->CreateBatchTranscodes(nullptr, {a, b}));
    prompts.onShown = {look(QStringLiteral("shot_b"))};
    EXPECT_FALSE(m_model->CreateBatchTranscodes(nullptr, {b}));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].toStdString(),
              "The batch file of clip \"a\", transcoded to " + Out("a.gen").string());
    EXPECT_EQ(seen[1].toStdString(),
              "The batch file of clip \"b\", transcoded to " + Out("b_out.gen").string());
}

// A batch's drop-frame flag says how its start counts, which a start typed as
// drop frame does though the clip's own time has none: the console reads the
// start back as the row shows it, and its output starts there as the program's does.
class BatchDropFrameTest : public BatchWriterTest {
protected:
    static void SetUpTestSuite() { StartSuite(false); }
    static std::string TimecodeOf(const fs::path& file)
    {
        return OutputOfCommand("ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode -of "
                               "default=nw=1:nk=1 '" + file.string() + "' 2>&1");
    }
};

TEST_F(BatchDropFrameTest, TheFlagAgreesWithTheTypedStartAndTheConsoleReadsItBack)
{
    if (!Found("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    m_preset->SetVideoFileType(Quaymark::kVideoFileTypeMxf);
    const struct {
        const char* name;
        int videoFormat;
        const char* start;
        const char* flag;
    } cases[] = {
        // The first label of a minute that 59.94 drop frame counts, and 29.97's.
        {"df5994", 6, "02:01:00;04", "true"},
        {"df2997", 3, "02:01:00;02", "true"},
        {"ndf2997", 3, "02:01:00:02", "false"},
        {"ndf25", 2, "02:01:00:04", "false"},
    };
    fs::create_directories(Batch());
    fs::create_directories(m_dir / "console");
    // The console program in a folder of its own, whose presets file no other test reads.
    const std::string bin = TOVALINE_BIN_DIR;
    const fs::path program = m_dir / "program";
    fs::create_directories(program);
    fs::copy_file(fs::path(bin) / "Tovaline", program / "Tovaline");
    fs::copy(fs::path(bin) / "QVT2_Plug-Ins", program / "QVT2_Plug-Ins", fs::copy_options::recursive);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A preset of each rate under a name of its own, as the console keeps the
        // presets it has read by their names.
        std::wstring name;
        ASSERT_TRUE(m_preset->GetName(name));
        ASSERT_TRUE(Quaymark::GetOutputPresetMgr()->RenamePreset(name, platform::FromUtf8(c.name)));
        m_preset->SetVideoFormat(c.videoFormat);
        const std::string file = std::string(c.name) + ".mxf";
        const QModelIndex row = PlannedTranscode("a", file, false);
        ASSERT_TRUE(m_model->setData(Cell(row, TC_START), QString::fromLatin1(c.start), Qt::EditRole));
        ASSERT_EQ(Cell(row, TC_START).data().toString(), QString::fromLatin1(c.start));
        ScriptedPrompts prompts;
        prompts.onShown = {Accept(Batch(), QString::fromLatin1(c.name), false)};
        ASSERT_TRUE(m_model->CreateBatchTranscodes(nullptr, {row}));
        const std::string xml = Slurp(Batch(std::string(c.name) + ".xml"));
        EXPECT_NE(xml.find("<TC_Start>" + std::string(c.start) + "</TC_Start>"), std::string::npos) << xml;
        EXPECT_NE(xml.find("<DropFrame>" + std::string(c.flag) + "</DropFrame>"), std::string::npos) << xml;

        const std::string run = "TOVALINE_REGISTRY='" + (s_folder / "all.db").string() + "' BRAMELPATH='" + bin +
                                "' LD_LIBRARY_PATH='" + bin + "' '" + (program / "Tovaline").string() + "' '" +
                                Batch(std::string(c.name) + ".xml").string() + "' >'" +
                                (m_dir / "console.txt").string() + "' 2>&1";
        EXPECT_EQ(std::system(run.c_str()), 0) << Slurp(m_dir / "console.txt");
        // Drop frame where the rate has it is no word's matter.
        EXPECT_EQ(Slurp(m_dir / "console.txt").find("DropFrame"), std::string::npos) << Slurp(m_dir / "console.txt");
        const fs::path console = m_dir / "console" / file;
        std::error_code moved;
        fs::rename(Out(file), console, moved);
        ASSERT_FALSE(moved) << moved.message() << "; " << Slurp(m_dir / "console.txt");
        EXPECT_EQ(TimecodeOf(console), std::string(c.start) + "\n");

        m_selection->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        EXPECT_TRUE(m_model->TranscodeSelection(nullptr, m_selection.get())) << prompts.messages.join('\n').toStdString();
        EXPECT_EQ(TimecodeOf(Out(file)), std::string(c.start) + "\n");
    }
}

class BatchFailureTest;

// The property map of a set, which only the library's own classes reach: a
// transcode without a start timecode comes only from a hand-made file.
struct PropertyMap : Quaymark::QZPropertySet {
    static constexpr auto Of = &PropertyMap::GetMap;
};

struct BatchFailure {
    const char* name;
    std::function<void(BatchFailureTest&, const QModelIndex&)> spoil;
    const char* message;  // the start of the one message's text
    bool schemaWritten;   // the schema was asked for in every case
};

class BatchFailureTest : public BatchWriterTest, public ::testing::WithParamInterface<BatchFailure> {
public:
    using BatchWriterTest::Batch;
    using BatchWriterTest::GiveBurnInAndLUT;
    using BatchWriterTest::m_burnIn;
    using BatchWriterTest::TranscodeOf;

    void DeleteBurnIn()
    {
        boost::shared_ptr<Quaymark::QZBurnInMgr> manager;
        ASSERT_TRUE(Quaymark::GetBurnInMgr(manager) && manager);
        ASSERT_TRUE(manager->DeletePreset(m_burnIn->GetGUID()));
    }
};

TEST_P(BatchFailureTest, SaysWhyAndLeavesNoBatchFile)
{
    const QModelIndex row = PlannedTranscode("a", "a.gen", false);
    fs::create_directories(Batch());
    GetParam().spoil(*this, row);
    ScriptedPrompts prompts;
    EXPECT_FALSE(m_model->ItemOf(row)->CreateBatchTranscode(
        nullptr, QFileInfo(QString::fromStdString(Batch("shot_a.xml").string())), true));
    ASSERT_EQ(prompts.messages.size(), 1) << prompts.messages.join('\n').toStdString();
    EXPECT_TRUE(prompts.messages[0].section('|', 1).startsWith(QString("Create Batch Transcode|") + GetParam().message))
        << prompts.messages[0].toStdString();
    EXPECT_FALSE(fs::is_regular_file(Batch("shot_a.xml")));
    EXPECT_EQ(fs::exists(Batch("TovalineBatchTranscode.xsd")), GetParam().schemaWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, BatchFailureTest,
    ::testing::Values(
        BatchFailure{"NoTCStart",
                     [](BatchFailureTest& t, const QModelIndex& row) {
                         Quaymark::QZPropertySet& properties = *t.TranscodeOf(row);
                         (properties.*PropertyMap::Of)().erase(Quaymark::QZPropertyDictionary::wsTCStart);
                     },
                     "XML creation failed: Unable to get the Transcode <Start_TC>", true},
        BatchFailure{"BurnInPresetGone",
                     [](BatchFailureTest& t, const QModelIndex& row) {
                         t.GiveBurnInAndLUT(row);
                         t.DeleteBurnIn();
                     },
                     "XML creation failed: Burn-in preset not found", true},
        // A folder where the LUT file should go.
        BatchFailure{"LUTCannotBeWritten",
                     [](BatchFailureTest& t, const QModelIndex& row) {
                         t.GiveBurnInAndLUT(row);
                         fs::create_directories(t.Batch("shot_a.LUT"));
                     },
                     "XML creation failed: Unable to write the LUT file ", true},
        BatchFailure{"BatchFileCannotBeWritten",
                     [](BatchFailureTest& t, const QModelIndex&) { fs::create_directories(t.Batch("shot_a.xml")); },
                     "XML creation failed: File ", true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace gui_test
