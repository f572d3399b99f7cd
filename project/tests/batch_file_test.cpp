// The batch-transcode file: one clip's transcode written with its processor
// counts and read back into a transcode item, the file validated against the
// schema written for it, and batch files that cannot be run.
#include <quaymark/library.h>
#include <quaymark/library_settings.h>
#include <quaymark/transcode_item.h>

#include "project_fixture.h"
#include "transcode_item_fixture.h"
#include "xml_file.h"

#include <tovaline_testing/media_decode.h>
#include <tovalinelib/xml_keywords.h>

namespace quaymark_test {
namespace {

namespace fs = std::filesystem;

// SaveBatch writes a batch file with its schema from one project, and LoadBatchText reads text
// into another. The tests edit the saved text in between, so each failure comes from a known
// change to a file that was written normally.
class BatchFileTest : public ProjectTest {
protected:
    // The processor counts are process-wide: each test leaves them as it found them.
    void SetUp() override
    {
        ProjectTest::SetUp();
        GetLocalAndRemoteProcessors(m_local, m_remote);
    }
    void TearDown() override
    {
        // The counts go back before the base class tears down, the reverse of SetUp. Without this,
        // the 3 and 4 set by the processor count test would carry over into later tests of the
        // process.
        SetLocalAndRemoteProcessors(m_local, m_remote);
        ProjectTest::TearDown();
    }
    // The local and remote counts as SetUp found them, kept only for TearDown to put back.
    int m_local = 0;
    int m_remote = 0;

    // A project with one movie clip and one transcode item of it.
    void MakeClipWithTranscode(CProject& project, boost::shared_ptr<QZTranscode>& transcode, QZFileGroupPtr& clip)
    {
        // The 24 frames given here are the 24 that the reload test expects from GetFrameCount and
        // in the group name ":24".
        WriteFake("movie/m.qfk", "frames=24\n");
        ASSERT_TRUE(project.CreateGroup(tagVideoInfo{0, 0, 24, 1, 0, 0, 0}, {Wide(Path("movie/m.qfk"))}, clip));
        auto group = boost::dynamic_pointer_cast<CMediaGroup>(clip);
        boost::shared_ptr<QZDomDocument> document;
        const auto root = RootOf(TranscodeSection(Narrow(Wide(Path("out/m.mxf")))), document);
        std::wstring error;
        // The item is built on a plain pointer to the clip, so the caller is handed the clip as
        // well and keeps hold of it while it uses the transcode.
        boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(group.get()));
        std::wstring ignored;
        // A failed load returns here, before the item joins the clip and before transcode is set.
        ASSERT_TRUE(item->Load(root->FirstChildElement(L"Transcode", ignored), false, error)) << Narrow(error);
        group->AddTranscode(item);
        transcode = item;
    }

    // The batch file of the clip's transcode, saved at path with its schema beside it.
    void SaveBatch(CProject& project, const fs::path& path)
    {
        boost::shared_ptr<QZTranscode> transcode;
        QZFileGroupPtr clip;
        MakeClipWithTranscode(project, transcode, clip);
        boost::shared_ptr<QZDomDocument> document;
        // NewBatchRoot also fills in document, which is what gets saved below. SaveBatchTranscode
        // has to fill the root before that Save.
        const boost::shared_ptr<QZDomElement> root = NewBatchRoot(document);
        std::wstring error;
        ASSERT_TRUE(project.SaveBatchTranscode(root, Wide(Path("b.LUT")), clip, transcode, error)) << Narrow(error);
        ASSERT_TRUE(document->Save(path.wstring(), 3, error)) << Narrow(error);
        boost::shared_ptr<QZDomDocument> schema = QZDomDocument::CreateDocument();
        ASSERT_TRUE(project.SaveBatchXSD(schema->CreateXSDSchema(), error)) << Narrow(error);
        // The schema goes into the batch file's own folder under the keyword's name. The xmllint
        // test spells that name out as TovalineBatchTranscode.xsd, so the two must agree.
        ASSERT_TRUE(schema->Save((path.parent_path() / Tovaline::XMLKeywords::k_BatchXSDFilename).wstring(), 3, error));
    }

    // Takes the text rather than a path, so a test can load an edited batch without writing it to
    // disk. The local document holds the parsed tree until the load returns.
    bool LoadBatchText(CProject& project, const std::string& text, boost::shared_ptr<QZTranscode>& transcode,
                       std::wstring& error)
    {
        boost::shared_ptr<QZDomDocument> document;
        return project.LoadBatchTranscode(RootOf(text, document), transcode, error);
    }
};

// A batch file whose transcode names a LUT file that cannot be read is not run
// without the LUT.
TEST_F(BatchFileTest, ALUTFileThatCannotBeReadFailsTheLoad)
{
    ProjectPtr saved = NewProject();
    SaveBatch(*saved, Path("b.xml"));
    std::string text = ReadAll(Path("b.xml"));
    // Makes sure the element inserted below is the only LUT name in the text.
    EXPECT_EQ(text.find("<LUT_Filename>"), std::string::npos) << "a transcode without LUT names no LUT file";
    const std::size_t end = text.find("</KN_Start>");
    ASSERT_NE(end, std::string::npos);
    const std::string missing = Path("missing.LUT").string();
    // The closing tag </KN_Start> is 11 characters long, so end + 11 is the position just after it
    // and the new element becomes its next sibling.
    text.insert(end + 11, "<LUT_Filename>" + missing + "</LUT_Filename>");

    ProjectPtr loaded = NewProject();
    std::wstring error;
    boost::shared_ptr<QZTranscode> transcode;
    EXPECT_FALSE(LoadBatchText(*loaded, text, transcode, error));
    EXPECT_EQ(Narrow(error), "Unable to read the LUT file " + missing);
}

// A batch file whose transcode names a burn-in preset the installation does not have is
// not run without the burn-in; one it has is taken.
TEST_F(BatchFileTest, ABurnInPresetThatIsNotThereFailsTheLoad)
{
    ProjectPtr saved = NewProject();
    SaveBatch(*saved, Path("b.xml"));
    const std::string text = ReadAll(Path("b.xml"));
    EXPECT_EQ(text.find("<BurnIn>"), std::string::npos) << "a transcode without burn-in names none";
    const std::size_t end = text.find("</KN_Start>");
    ASSERT_NE(end, std::string::npos);
    const struct {
        const char* name;
        bool loads;
    } cases[] = {{"Default - TimeCode", true}, {"No Such Burn-in", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectPtr loaded = NewProject();
        std::wstring error;
        boost::shared_ptr<QZTranscode> transcode;
        // The insert works on a copy of text, so the second case does not also carry the first
        // case's burn-in.
        const bool read =
            LoadBatchText(*loaded, std::string(text).insert(end + 11, std::string("<BurnIn>") + c.name + "</BurnIn>"),
                          transcode, error);
        EXPECT_EQ(read, c.loads) << Narrow(error);
        if (c.loads) {
            // Starts as GUID_NULL, so a different value afterwards can only have come from
            // GetBurnInPreset.
            GUID burnIn = GUID_NULL;
            ASSERT_TRUE(transcode);
            transcode->GetBurnInPreset(burnIn);
            EXPECT_NE(burnIn, GUID_NULL);
        } else {
            EXPECT_EQ(Narrow(error),
                      std::string("The burn-in preset \"") + c.name + "\" is not one of this installation's");
        }
    }
}

TEST_F(BatchFileTest, ABatchFileOfOneClipReloadsIntoATranscodeItem)
{
    ProjectPtr saved = NewProject();
    SaveBatch(*saved, Path("b.xml"));

    // A fresh project, so the clip and transcode checked below can only come from the file's text.
    ProjectPtr loaded = NewProject();
    boost::shared_ptr<QZDomDocument> document;
    std::wstring error;
    boost::shared_ptr<QZTranscode> transcode;
    ASSERT_TRUE(LoadBatchText(*loaded, ReadAll(Path("b.xml")), transcode, error)) << Narrow(error);
    ASSERT_TRUE(transcode);
    std::wstring name;
    transcode->GetClipName(name);
    EXPECT_EQ(name, L"A001C003");
    EXPECT_EQ(transcode->GetFrameCount(), 24);
    // The batch clip carries only its files; its name is not part of the file.
    EXPECT_EQ(GroupNames(*loaded), std::multiset<std::wstring>{L":24"});
    // A second batch file joins the same list.
    ASSERT_TRUE(LoadBatchText(*loaded, ReadAll(Path("b.xml")), transcode, error)) << Narrow(error);
    // The same text loaded twice gives two entries under the root key: equal clips are not merged.
    EXPECT_EQ(loaded->GetGroupTable().at(CProject::k_ProjectRootKey).size(), 2u);
}

// The clip of a batch file has no name, so the ALE row of its transcode has an
// empty Camroll column while the other columns keep their values.
TEST_F(BatchFileTest, TheAleRowOfABatchItemHasAnEmptyCamroll)
{
    ProjectPtr saved = NewProject();
    SaveBatch(*saved, Path("b.xml"));
    ProjectPtr loaded = NewProject();
    std::wstring error;
    boost::shared_ptr<QZTranscode> transcode;
    ASSERT_TRUE(LoadBatchText(*loaded, ReadAll(Path("b.xml")), transcode, error)) << Narrow(error);
    ASSERT_TRUE(Quaymark::ExportALE(Wide(Path("b.ale")), {transcode}));
    const std::string text = ReadAll(Path("b.ale"));
    const std::size_t data = text.find("Data\r\n");
    ASSERT_NE(data, std::string::npos);
    // "Data\r\n" is 6 characters, so the row starts at data + 6. It runs up to the next line end,
    // which is left out.
    const std::string row = text.substr(data + 6, text.find("\r\n", data + 6) - data - 6);
    const std::vector<std::string> cells = tovaline_test::media::TabFields(row);
    // Fifteen cells means that empty fields are kept, which the index 12 below relies on.
    ASSERT_EQ(cells.size(), 15u) << row;
    EXPECT_EQ(cells[0], "A001C003");
    EXPECT_EQ(cells[12], "") << "Camroll";
}

TEST_F(BatchFileTest, SavedBatchFileValidatesAgainstItsSchema)
{
    // A non-zero status from the shell means xmllint was not found, and the test is skipped rather
    // than failed.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    ProjectPtr project = NewProject();
    SaveBatch(*project, Path("b.xml"));
    // The paths are in single quotes so that spaces in them do not split the arguments. The tool's
    // output is dropped, so its exit status alone decides.
    const std::string command = "xmllint --noout --schema '" + Path("TovalineBatchTranscode.xsd").string() + "' '" +
                                Path("b.xml").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadAll(Path("TovalineBatchTranscode.xsd"));
}

TEST_F(BatchFileTest, BatchFilesThatCannotBeRun)
{
    ProjectPtr saved = NewProject();
    SaveBatch(*saved, Path("b.xml"));
    const std::string good = ReadAll(Path("b.xml"));
    const auto without = [&](const std::string& tag) {
        std::string text = good;
        const std::size_t from = text.find("<" + tag + ">");
        const std::size_t to = text.find("</" + tag + ">");
        // Erases from the opening tag through the closing one. For Group, "</Group>" is 5 + 3 = 8
        // characters, hence tag.size() + 3.
        text.erase(from, to + tag.size() + 3 - from);
        return text;
    };
    const auto with = [&](const std::string& text) {
        std::string out = good;
        // Places the extra element directly before <Configuration>.
        out.insert(out.find("<Configuration>"), text);
        return out;
    };
    // Each case spoils the good text in one way, and error is a fragment looked for in the
    // message, not the whole of it.
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"neither clip nor pair", without("Group"), "Invalid Batch Transcode file"},
        {"a pair", [&] {
             // Group is taken out first, so the text holds a StereoGroup in place of a clip, not
             // beside one.
             std::string text = without("Group");
             text.insert(text.find("</Tovaline_BatchTranscode>"), "<StereoGroup/>");
             return text;
         }(),
         "Something wrong with StereoGroup"},
        {"broken burn-in preset", with("<BurnInPreset><Version>9.0</Version></BurnInPreset>"), "Version"},
        {"too many local threads", WithElement(good, "Local", "99"), "processor counts"},
        {"no frames", WithElement(good, "Frames", "0"), "Frames"},
    };
    for (const auto& c : cases) {
        ProjectPtr project = NewProject();
        boost::shared_ptr<QZTranscode> transcode;
        std::wstring error;
        EXPECT_FALSE(LoadBatchText(*project, c.text, transcode, error)) << c.name;
        EXPECT_NE(Narrow(error).find(c.error), std::string::npos) << c.name << ": " << Narrow(error);
        // A failed load must leave nothing behind: transcode is still null and the project has no
        // group, not even a partly loaded one.
        EXPECT_FALSE(transcode) << c.name;
        EXPECT_TRUE(project->GetGroupTable().empty()) << c.name;
    }
}

TEST_F(BatchFileTest, CountsAreTakenOnlyWhenBothAreGiven)
{
    ProjectPtr saved = NewProject();
    // The file is saved with 3 and 4, then the process is set to 2 and 2, so a later 3 or 4 can
    // only have been read from the file.
    SetLocalAndRemoteProcessors(3, 4);
    SaveBatch(*saved, Path("b.xml"));
    SetLocalAndRemoteProcessors(2, 2);
    std::string text = ReadAll(Path("b.xml"));
    ProjectPtr loaded = NewProject();
    boost::shared_ptr<QZTranscode> transcode;
    std::wstring error;
    // The text still gives Local as 3, but without Remote it is not applied: the load succeeds and
    // the local count stays 2.
    ASSERT_TRUE(LoadBatchText(*loaded, WithElement(text, "Remote", nullptr), transcode, error)) << Narrow(error);
    int local = 0, remote = 0;
    GetLocalAndRemoteProcessors(local, remote);
    EXPECT_EQ(local, 2);
    // The unedited text gives both counts, so this load changes them to 3 and 4.
    ASSERT_TRUE(LoadBatchText(*loaded, text, transcode, error)) << Narrow(error);
    GetLocalAndRemoteProcessors(local, remote);
    EXPECT_EQ(local, 3);
    EXPECT_EQ(remote, 4);
}

} // namespace
} // namespace quaymark_test
