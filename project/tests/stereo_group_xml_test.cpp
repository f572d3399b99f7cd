// The stereo pair in files: the project file's "StereoGroup" naming its clips by
// number, the batch-transcode file's "StereoGroup" carrying both clips' file lists
// and the item, both validated against the schemas written beside them, and the
// damaged sections that must fail without leaving clips marked as eyes.
#include <quaymark/stereo_group.h>

#include "project_fixture.h"
#include "transcode_item_fixture.h"
#include "xml_file.h"

#include <tovalinelib/xml_keywords.h>

#include <regex>

namespace quaymark_test {
namespace {

namespace fs = std::filesystem;

// Resumes one character past each hit, so overlapping matches would count too: "aa" is found twice
// in "aaa". The tags searched for here cannot overlap themselves, so for them the result is the
// plain number of occurrences.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Both Save helpers build a scanned project of their own, put the prepared pair in it and drop it
// on return, so a test gets nothing but the written files. A failed ASSERT inside a helper ends
// that helper and not the calling test.
class StereoXmlTest : public ProjectTest {
protected:
    // The scanned project's one pair, with its settings and one item of its own.
    CStereoGroupPtr PreparedPair(CProject& project)
    {
        std::list<StereoGroupPtr> pairs;
        project.GetStereoGroups(pairs);
        // EXPECT and not ASSERT, because the fatal macros compile only in functions that return
        // void and this one returns the pair.
        EXPECT_EQ(pairs.size(), 1u);
        const CStereoGroupPtr pair = boost::dynamic_pointer_cast<CStereoGroup>(pairs.front());
        // The tests meet this mode in two other forms: as the text OVERUNDER in the saved files
        // and as the number 3 from GetStereoMode after loading. Changing it here means changing
        // the damaged-file patterns as well, since they search for that text.
        pair->SetStereoMode(CStereoGroup::OverUnder);
        // These values are what the reload test looks for: the scene comes back as S1 and the
        // chroma as 3. No other part of the saved project may write a chroma, because that test
        // expects a single element of that name.
        pair->SetPropertyValue(QZPropertyDictionary::wsScene, QZVariant(std::wstring(L"S1")), false);
        pair->SetPropertyValue(QZPropertyDictionary::wsComment, QZVariant(std::wstring(L"both eyes")), false);
        pair->SetPropertyValue(QZPropertyDictionary::wsChroma, QZVariant(3), true);
        boost::shared_ptr<QZDomDocument> document;
        const auto section =
            RootOf(TranscodeSection(Narrow(Wide(Path("out/s.mxf"))), "<StereoMode>OVERUNDER</StereoMode>"), document);
        // The item is built on the raw pointer of the pair it is added to below. It is loaded
        // before AddTranscode, so the pair never lists a half-filled item, and its mode comes from
        // the section text and not from the SetStereoMode call above.
        boost::shared_ptr<CStereoTranscodeItem> item(new CStereoTranscodeItem(pair.get()));
        std::wstring error;
        std::wstring ignored;
        EXPECT_TRUE(item->Load(section->FirstChildElement(L"Transcode", ignored), false, error)) << Narrow(error);
        pair->AddTranscode(item);
        return pair;
    }

    void SaveProject(const fs::path& path)
    {
        // MERGE_NONE gives the scan that the tests count on: one stereo pair, plus the single
        // clips a and b.
        ProjectPtr project = ScannedProject(ScanOptions::MERGE_NONE);
        PreparedPair(*project);
        std::wstring error;
        fs::create_directories(path.parent_path());
        // This call is the one writer here, so the schema that the tests expect beside the project
        // file has to come from it too. The directory must exist first.
        ASSERT_TRUE(project->SaveFile(Wide(path), error)) << Narrow(error);
    }

    // The batch file of the pair's item at path, with its schema beside it.
    void SaveBatch(const fs::path& path)
    {
        ProjectPtr project = ScannedProject(ScanOptions::MERGE_NONE);
        const CStereoGroupPtr pair = PreparedPair(*project);
        std::list<boost::shared_ptr<QZTranscode>> items;
        pair->GetTranscodes(items);
        boost::shared_ptr<QZDomDocument> document;
        const boost::shared_ptr<QZDomElement> root = NewBatchRoot(document);
        std::wstring error;
        // Passes the pair and its item together, because the batch file has to hold the file lists
        // of both eyes as well as the item's own section.
        ASSERT_TRUE(project->SaveBatchTranscode(root, Wide(Path("b.LUT")), pair, items.front(), error))
            << Narrow(error);
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(document->Save(path.wstring(), 3, error)) << Narrow(error);
        // The schema is built in a second document and saved under the library's own file name.
        // The validating test spells that name out as TovalineBatchTranscode.xsd, so the two have
        // to stay equal.
        boost::shared_ptr<QZDomDocument> schema = QZDomDocument::CreateDocument();
        ASSERT_TRUE(project->SaveBatchXSD(schema->CreateXSDSchema(), error)) << Narrow(error);
        ASSERT_TRUE(schema->Save((path.parent_path() / Tovaline::XMLKeywords::k_BatchXSDFilename).wstring(), 3, error));
    }
};

TEST_F(StereoXmlTest, TheProjectFileKeepsThePairAndValidates)
{
    SaveProject(Path("saved/project.xml"));
    const std::string text = ReadAll(Path("saved/project.xml"));
    // The closing bracket in the search text matters: "<StereoGroup>" matches neither the
    // enclosing "<StereoGroupList>" nor the end tag, so 1 really means one pair.
    EXPECT_EQ(Count(text, "<Chroma>"), 1u);
    EXPECT_EQ(Count(text, "<StereoGroup>"), 1u);
    // Schema validation is skipped where xmllint is not installed; the remaining checks still run.
    // On failure the whole schema is printed next to the result.
    if (HaveXmllint()) {
        EXPECT_TRUE(Validates(Path("saved/project.xml"), Path("saved/TovalineProject.xsd")))
            << ReadAll(Path("saved/TovalineProject.xsd"));
    }

    // Loading into a new project makes sure that whatever is checked from here on came out of the
    // file and not from the objects that wrote it.
    ProjectPtr loaded = NewProject();
    std::wstring error;
    ASSERT_TRUE(loaded->LoadFile(Wide(Path("saved/project.xml")), error)) << Narrow(error);
    std::list<StereoGroupPtr> pairs;
    loaded->GetStereoGroups(pairs);
    ASSERT_EQ(pairs.size(), 1u);
    const StereoGroupPtr& pair = pairs.front();
    // The literal 3 pins the number behind OverUnder, which a comparison with the enumerator would
    // not do.
    EXPECT_EQ(pair->GetStereoMode(), 3);
    boost::shared_ptr<QZFileGroup> left, right;
    ASSERT_TRUE(pair->GetEyes(left, right));
    EXPECT_EQ(left->GetName(), L"left");
    EXPECT_EQ(right->GetName(), L"right");
    std::wstring text2;
    pair->GetPropertyValueAs(QZPropertyDictionary::wsScene, text2);
    EXPECT_EQ(text2, L"S1");
    // The test never sets this property, yet it is expected to be filled after loading: a pair
    // reports a fixed marker in place of the name of one eye.
    pair->GetPropertyValueAs(QZPropertyDictionary::wsEye, text2);
    EXPECT_EQ(text2, L"<STEREO>");
    int chroma = 0;
    EXPECT_TRUE(pair->GetPropertyValueAs(QZPropertyDictionary::wsChroma, chroma));
    EXPECT_EQ(chroma, 3);
    bool stream = false;
    pair->GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    EXPECT_TRUE(stream) << "a pair of movie files reads them as streams";
    std::list<boost::shared_ptr<QZTranscode>> items;
    pair->GetTranscodes(items);
    ASSERT_EQ(items.size(), 1u);
    int mode = 0;
    items.front()->GetStereoMode(mode);
    EXPECT_EQ(mode, 3);
    // The same item is expected to have 24 frames when it comes from a batch file; in a project
    // its length is 10.
    EXPECT_EQ(items.front()->GetFrameCount(), 10);
    // The eyes stay out of the list of single clips.
    EXPECT_EQ(GroupNames(*loaded), (std::multiset<std::wstring>{L"a:3", L"b:2"}));
}

// A pair's transcode with a start timecode outside its domain (written by hand)
// opens with the value named and left empty, and the pair loads.
TEST_F(StereoXmlTest, APairsInvalidStartTimecodeIsNamedAndThePairOpens)
{
    SaveProject(Path("hand/project.xml"));
    std::string text = ReadAll(Path("hand/project.xml"));
    // The searches are chained so that the edit lands in the pair's item: first the list of pairs,
    // then the first transcode list after it, then the start timecode inside that. A plain search
    // could hit a single clip's transcode earlier in the file.
    const std::size_t pairs = text.find("<StereoGroupList>");
    ASSERT_NE(pairs, std::string::npos);
    const std::size_t at = text.find("<TC_Start>", text.find("<TranscodeList>", pairs));
    const std::size_t end = text.find("</TC_Start>", at);
    // One check covers the chain above. A find that starts at npos returns npos again, so a
    // missing transcode list or start tag also ends up here.
    ASSERT_NE(end, std::string::npos);
    // The replaced range runs from the start tag up to, but not including, the end tag, so the
    // start tag has to be written again. Hour 25 and minute 61 are both out of range.
    text.replace(at, end - at, "<TC_Start>25:61:00:00");
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before the load below. Binary mode keeps the line ends as they were read.
    std::ofstream(Path("hand/project.xml"), std::ios::binary) << text;

    ProjectPtr loaded = NewProject();
    std::wstring error;
    ASSERT_TRUE(loaded->LoadFile(Wide(Path("hand/project.xml")), error)) << Narrow(error);
    // The bad value has to be reported as a warning, exactly one, while the load itself succeeds.
    ASSERT_EQ(loaded->GetLoadWarnings().size(), 1u) << Narrow(error);
    EXPECT_NE(Narrow(loaded->GetLoadWarnings().front()).find("Invalid TC_Start (25:61:00:00) in the clip "),
              std::string::npos)
        << Narrow(loaded->GetLoadWarnings().front());
    std::list<StereoGroupPtr> loadedPairs;
    loaded->GetStereoGroups(loadedPairs);
    ASSERT_EQ(loadedPairs.size(), 1u);
    std::list<boost::shared_ptr<QZTranscode>> items;
    loadedPairs.front()->GetTranscodes(items);
    ASSERT_EQ(items.size(), 1u);
    tagKQTIME start{};
    // The property must still be there and read as undefined; a missing property would fail this
    // line, and a value kept from the file the next one.
    ASSERT_TRUE(items.front()->GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start));
    EXPECT_TRUE(CKQTime(start).IsUndefined());
    EXPECT_EQ(GroupNames(*loaded), (std::multiset<std::wstring>{L"a:3", L"b:2"}));
}

// A pair made from file lists holds clips that are not in the project's table:
// the file keeps them for the pair only, and loading gives back the same pair.
TEST_F(StereoXmlTest, APairMadeFromFileListsReloadsTheSame)
{
    ProjectPtr project = ScannedProject(ScanOptions::MERGE_NONE);
    WriteDpx("lists/L/l_0001.dpx");
    WriteDpx("lists/L/l_0002.dpx");
    WriteDpx("lists/R/r_0001.dpx");
    WriteDpx("lists/R/r_0002.dpx");
    StereoGroupPtr made;
    ASSERT_EQ(project->CreateStereoGroup(tagVideoInfo{0, 0, 25, 1, 0, 0, 0},
                                         {Wide(Path("lists/L/l_0001.dpx")), Wide(Path("lists/L/l_0002.dpx"))},
                                         {Wide(Path("lists/R/r_0001.dpx")), Wide(Path("lists/R/r_0002.dpx"))}, made),
              2);
    made->SetStereoMode(CStereoGroup::SideBySide);
    // Taken after the pair was made, so the comparison below shows that saving and loading neither
    // add the pair's clips to the table nor drop one from it.
    const std::multiset<std::wstring> clips = GroupNames(*project);
    std::wstring error;
    fs::create_directories(Path("first"));
    fs::create_directories(Path("again"));
    ASSERT_TRUE(project->SaveFile(Wide(Path("first/p.xml")), error)) << Narrow(error);
    if (HaveXmllint()) {
        EXPECT_TRUE(Validates(Path("first/p.xml"), Path("first/TovalineProject.xsd")));
    }

    ProjectPtr loaded = NewProject();
    ASSERT_TRUE(loaded->LoadFile(Wide(Path("first/p.xml")), error)) << Narrow(error);
    // The message may call front() on the list because the streamed part of an EXPECT is evaluated
    // only when the check fails, that is, when the list is not empty.
    EXPECT_TRUE(loaded->GetLoadWarnings().empty()) << Narrow(loaded->GetLoadWarnings().front());
    EXPECT_EQ(GroupNames(*loaded), clips) << "the pair's clips stay out of the table";
    std::list<StereoGroupPtr> pairs;
    loaded->GetStereoGroups(pairs);
    // One pair comes from the scan and one from the file lists. Taking the last one below relies
    // on the order surviving the save and the load.
    ASSERT_EQ(pairs.size(), 2u);
    const StereoGroupPtr& pair = pairs.back();
    boost::shared_ptr<QZFileGroup> left, right;
    ASSERT_TRUE(pair->GetEyes(left, right));
    // The clip names come from the file names without their numbering: l_0001.dpx and l_0002.dpx
    // give "l".
    EXPECT_EQ(left->GetName(), L"l");
    EXPECT_EQ(right->GetName(), L"r");
    EXPECT_EQ(left->GetFileCount(), 2);
    EXPECT_EQ(pair->GetFrameCount(), 2u);
    EXPECT_EQ(pair->GetStereoMode(), CStereoGroup::SideBySide);

    // Saved again, the file is the same but for its own name.
    ASSERT_TRUE(loaded->SaveFile(Wide(Path("again/p.xml")), error)) << Narrow(error);
    // The two saves go to different directories, so paths in the text differ in that one part.
    // Once it is mapped back, the files must match byte for byte, which also catches a changed
    // order or number.
    const std::string again = std::regex_replace(ReadAll(Path("again/p.xml")), std::regex("/again/"), "/first/");
    EXPECT_EQ(again, ReadAll(Path("first/p.xml")));
}

TEST_F(StereoXmlTest, DamagedProjectSectionsFail)
{
    SaveProject(Path("saved/project.xml"));
    const std::string good = ReadAll(Path("saved/project.xml"));
    const std::size_t section = good.find("<StereoGroup>");
    ASSERT_NE(section, std::string::npos);
    // Captures the two ids as $1 and $3 and the white space after each as $2 and $4. The match
    // includes the opening StereoMode tag, so each replacement has to end with that tag again.
    const std::regex ids("<GroupID>([0-9]+)</GroupID>(\\s*)<GroupID>([0-9]+)</GroupID>(\\s*)<StereoMode>");
    std::smatch found;
    // Needs a name of its own: the match results hold iterators into the searched string, and the
    // standard library refuses a temporary here.
    const std::string tail = good.substr(section);
    ASSERT_TRUE(std::regex_search(tail, found, ids));
    // Edits the part from the pair's section onward and puts the untouched beginning back in
    // front, so ids elsewhere in the file stay intact. With ids 4 and 5, the "equal ids" case
    // writes 4 twice.
    const auto withSection = [&](const std::string& replacement) {
        return good.substr(0, section) +
               std::regex_replace(tail, ids, replacement, std::regex_constants::format_first_only);
    };
    // Each case breaks one rule: the ids must differ, must stand before the mode, and must belong
    // to a clip of the project. The last case strips the mode that is followed by Frames, which is
    // the item's own, and $1 puts Frames back.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"equal ids", withSection("<GroupID>$1</GroupID><GroupID>$1</GroupID><StereoMode>"),
         "Problem with GroupID in the StereoGroup"},
        {"first id at position 3",
         withSection("<StereoMode>NONE</StereoMode><GroupID>$1</GroupID><GroupID>$3</GroupID><StereoMode>"),
         "Problem with GroupID in the StereoGroup"},
        {"unknown id", withSection("<GroupID>$1</GroupID><GroupID>99</GroupID><StereoMode>"),
         "GroupID 99 is not found"},
        {"item without mode",
         std::regex_replace(good, std::regex("<StereoMode>OVERUNDER</StereoMode>(\\s*<Frames>)"), "$1"),
         "Invalid StereoMode"},
    };
    for (const auto& c : cases) {
        std::ofstream(Path("damaged.xml"), std::ios::binary) << c.text;
        ProjectPtr project = NewProject();
        std::wstring error;
        // EXPECT lets the remaining cases run after a failure, and the text streamed in tells
        // which case it was.
        EXPECT_FALSE(project->LoadFile(Wide(Path("damaged.xml")), error)) << c.what;
        EXPECT_EQ(Narrow(error), c.error) << c.what;
    }
}

TEST_F(StereoXmlTest, AFailedLoadLeavesTheClipsUnmarked)
{
    ProjectPtr project = ScannedProject(ScanOptions::MERGE_NONE);
    std::list<StereoGroupPtr> pairs;
    project->GetStereoGroups(pairs);
    // Dissolving the scanned pair turns its two eyes back into single clips, which is why four
    // groups are expected below and not the two of the other tests.
    ASSERT_EQ(project->RemoveStereoGroup(pairs.front()), 0);
    std::list<QZFileGroupPtr> groups;
    project->GetGroups(groups);
    std::vector<FileGroupPtr> clips;
    for (const auto& group : groups)
        clips.push_back(boost::dynamic_pointer_cast<CMediaGroup>(group));
    ASSERT_EQ(clips.size(), 4u);
    // Ids are set by hand to match those in the section below. The lookup of both clips then
    // succeeds, and what is left to fail is the transcode, which holds nothing but its version.
    clips[0]->SetGroupID(7);
    clips[1]->SetGroupID(8);
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<StereoGroup><Version>1.0</Version><GroupID>7</GroupID><GroupID>8</GroupID>"
                             "<StereoMode>SIDEBYSIDE</StereoMode><TranscodeList><Transcode><Version>1.0</Version>"
                             "</Transcode></TranscodeList></StereoGroup>",
                             document);
    // The pair is loaded directly and not through LoadFile, so the project and its clips outlive
    // the failure and their marks can be inspected.
    CStereoGroupPtr pair(new CStereoGroup());
    std::wstring error;
    EXPECT_FALSE(pair->LoadFromProjectXML(root, *project, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(clips[0]->InStereo());
    EXPECT_FALSE(clips[1]->InStereo());
    boost::shared_ptr<QZFileGroup> left, right;
    // The failed pair must let go of its eyes as well; it may not keep them while the clips say
    // they are in no pair.
    EXPECT_FALSE(pair->GetEyes(left, right));
}

TEST_F(StereoXmlTest, TheBatchFileCarriesBothFileListsAndTheItem)
{
    SaveBatch(Path("batch/b.xml"));
    const std::string text = ReadAll(Path("batch/b.xml"));
    const std::size_t first = text.find("<FileList>");
    const std::size_t second = text.find("<FileList>", first + 1);
    const std::size_t section = text.find("<Transcode>");
    // This also covers a missing first list: npos + 1 wraps to 0, the second search then runs over
    // the whole text and finds nothing either.
    ASSERT_NE(second, std::string::npos);
    // Comparing offsets checks the order in the file: the pair's start tag, the two file lists,
    // then the item's section.
    EXPECT_LT(text.find("<StereoGroup>"), first);
    EXPECT_LT(second, section);
    if (HaveXmllint()) {
        EXPECT_TRUE(Validates(Path("batch/b.xml"), Path("batch/TovalineBatchTranscode.xsd")))
            << ReadAll(Path("batch/TovalineBatchTranscode.xsd"));
    }

    ProjectPtr loaded = NewProject();
    boost::shared_ptr<QZDomDocument> document;
    boost::shared_ptr<QZTranscode> transcode;
    std::wstring error;
    ASSERT_TRUE(loaded->LoadBatchTranscode(RootOf(text, document), transcode, error)) << Narrow(error);
    // The caller gets the item through its base class, so the cast is what proves that a stereo
    // section yields a stereo item. The pointer is borrowed; transcode keeps the object alive.
    auto* item = dynamic_cast<CStereoTranscodeItem*>(transcode.get());
    ASSERT_NE(item, nullptr);
    int mode = 0;
    transcode->GetStereoMode(mode);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(transcode->GetFrameCount(), 24) << "the movie eyes take the batch file's length";
    std::list<StereoGroupPtr> pairs;
    loaded->GetStereoGroups(pairs);
    ASSERT_EQ(pairs.size(), 1u);
    // The item must refer to the very pair that the project lists, not to a second one built from
    // the same section.
    EXPECT_EQ(pairs.front().get(), item->GetStereoGroup());
    EXPECT_EQ(pairs.front()->GetStereoMode(), 3);
    EXPECT_TRUE(GroupNames(*loaded).empty()) << "the eyes are no single clips";
}

TEST_F(StereoXmlTest, BatchPairsThatCannotBeRead)
{
    SaveBatch(Path("batch/b.xml"));
    const std::string good = ReadAll(Path("batch/b.xml"));
    const std::size_t open = good.find("<StereoGroup>") + std::string("<StereoGroup>").size();
    const std::size_t close = good.find("</StereoGroup>");
    const std::string inner = good.substr(open, close - open);
    // Swaps the content of the pair's section and keeps both of its tags, along with everything
    // outside them.
    const auto withInner = [&](const std::string& replacement) {
        return good.substr(0, open) + replacement + good.substr(close);
    };
    // Offset just past the first list, so that the case of an eye without files can put an empty
    // list in its place and keep the second list and the item.
    const std::size_t firstList = inner.find("</FileList>") + std::string("</FileList>").size();
    // The first case has both lists but no item. The last one removes each OVERUNDER element in
    // the file, so it needs no Frames to pick out the right one.
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"two children", withInner("<FileList><File>/a.dpx</File></FileList><FileList><File>/b.dpx</File></FileList>"),
         "Something wrong with StereoGroup"},
        {"an eye without files", withInner("<FileList></FileList>" + inner.substr(firstList)),
         "Something wrong with <File>"},
        {"an item without mode", std::regex_replace(good, std::regex("<StereoMode>OVERUNDER</StereoMode>"), ""),
         "Invalid StereoMode"},
    };
    for (const auto& c : cases) {
        ProjectPtr project = NewProject();
        boost::shared_ptr<QZDomDocument> document;
        boost::shared_ptr<QZTranscode> transcode;
        std::wstring error;
        EXPECT_FALSE(project->LoadBatchTranscode(RootOf(c.text, document), transcode, error)) << c.what;
        EXPECT_EQ(Narrow(error), c.error) << c.what;
        // A failed load has to leave nothing behind: no item for the caller, no clips in the table
        // and no pair in the project, even where the file lists themselves were readable.
        EXPECT_FALSE(transcode) << c.what;
        EXPECT_TRUE(project->GetGroupTable().empty()) << c.what;
        std::list<StereoGroupPtr> pairs;
        project->GetStereoGroups(pairs);
        EXPECT_TRUE(pairs.empty()) << c.what;
    }
}

} // namespace
} // namespace quaymark_test
