// The project file: a scanned project saved with its schema and read back whole,
// the file validated against the schema written beside it, clips and groups
// read from hand-made elements, and damaged files that leave the open project
// as it was.
#include "project_fixture.h"
#include "transcode_item_fixture.h"
#include "xml_file.h"

#include <tovalinelib/xml_keywords.h>
#include <tovaline_testing/partial_names.h>
#include <tovaline_testing/small_dpx.h>

#include <QHashFunctions>

#include <fstream>
#include <iterator>
#include <set>

namespace quaymark_test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Every opening and closing tag of one name renamed.
std::string Renamed(std::string text, const std::string& from, const std::string& to)
{
    for (const std::string prefix : {"<", "</"})
        for (std::size_t at = text.find(prefix + from + ">"); at != std::string::npos;
             at = text.find(prefix + from + ">", at + 1))
            text.replace(at, prefix.size() + from.size() + 1, prefix + to + ">");
    return text;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

class ProjectFileTest : public ProjectTest {
protected:
    // A scanned project with a scene, an extractor and a stereo pair, saved.
    ProjectPtr SavedProject()
    {
        ProjectPtr project = ScannedProject(ScanOptions::MERGE_NONE);
        std::list<QZFileGroupPtr> groups;
        project->GetGroups(groups);
        for (const auto& group : groups)
            group->SetPropertyValue(QZPropertyDictionary::wsScene, L"scene " + group->GetName(), false);
        // One clip carries a transcode item.
        auto first = boost::dynamic_pointer_cast<CMediaGroup>(groups.front());
        boost::shared_ptr<QZDomDocument> document;
        const auto section = RootOf(TranscodeSection("/out/a.mxf"), document);
        boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(first.get()));
        std::wstring itemError;
        std::wstring ignored;
        EXPECT_TRUE(item->Load(section->FirstChildElement(L"Transcode", ignored), false, itemError));
        first->AddTranscode(item);
        QZDataExtractor extractor;
        extractor.SetName(L"Reel");
        extractor.AddParameter(QZKeyword(QZKeyword::KW_SCENE, QZKeyword::KT_SIMPLE), L"_");
        project->SetDataExtractorList({extractor});
        std::wstring error;
        EXPECT_TRUE(project->SaveFile(Wide(Path("saved/project.xml")), error)) << Narrow(error);
        return project;
    }

    // Loads text as a project file into a project that holds one clip of its own.
    bool LoadsIntoHeldProject(const std::string& text, std::wstring& error)
    {
        WriteDpx("held/k_0001.dpx");
        ProjectPtr project = NewProject();
        QZFileGroupPtr held;
        EXPECT_TRUE(project->CreateGroup(tagVideoInfo{0, 0, 25, 1, 0, 0, 0}, {Wide(Path("held/k_0001.dpx"))}, held));
        project->AddFolder(L"/kept");
        std::ofstream(Path("damaged.xml"), std::ios::binary) << text;
        const bool loaded = project->LoadFile(Wide(Path("damaged.xml")), error);
        if (!loaded) {
            EXPECT_EQ(GroupNames(*project), std::multiset<std::wstring>{L"k:1"});
            std::list<boost::shared_ptr<QZFolder>> folders;
            project->GetFolders(folders);
            EXPECT_EQ(folders.size(), 1u);
        }
        return loaded;
    }
};

TEST_F(ProjectFileTest, SaveAndLoadRestoreTheProject)
{
    fs::create_directories(Path("saved"));
    ProjectPtr saved = SavedProject();
    EXPECT_TRUE(fs::exists(Path("saved/TovalineProject.xsd")));
    // Only built-in LUTs: no LUT file, yet the project names where it would be.
    EXPECT_FALSE(fs::exists(Path("saved/project.BLUT")));
    const std::string named =
        "<LUT_Project_Filename>" + Path("saved/project.BLUT").string() + "</LUT_Project_Filename>";
    EXPECT_NE(ReadText(Path("saved/project.xml")).find(named), std::string::npos) << "by its full path";

    ProjectPtr loaded = NewProject();
    std::wstring error;
    ASSERT_TRUE(loaded->LoadFile(Wide(Path("saved/project.xml")), error)) << Narrow(error);
    EXPECT_TRUE(loaded->GetLoadWarnings().empty());
    EXPECT_EQ(Keys(*loaded), Keys(*saved));
    EXPECT_EQ(GroupNames(*loaded), GroupNames(*saved));
    std::list<QZFileGroupPtr> groups;
    loaded->GetGroups(groups);
    std::size_t transcodes = 0;
    for (const auto& group : groups) {
        std::list<boost::shared_ptr<QZTranscode>> items;
        group->GetTranscodes(items);
        transcodes += items.size();
        std::wstring scene;
        group->GetPropertyValueAs(QZPropertyDictionary::wsScene, scene);
        EXPECT_EQ(scene, L"scene " + group->GetName());
        EXPECT_EQ(static_cast<unsigned int>(group->GetFileCount()), group->GetFrameCount());
    }
    EXPECT_EQ(transcodes, 1u);
    std::list<StereoGroupPtr> pairs;
    loaded->GetStereoGroups(pairs);
    ASSERT_EQ(pairs.size(), 1u);
    QZFileGroupPtr left, right;
    ASSERT_TRUE(pairs.front()->GetEyes(left, right));
    EXPECT_EQ(left->GetName(), L"left");
    EXPECT_EQ(right->GetName(), L"right");
    std::list<QZDataExtractor> extractors;
    loaded->GetDataExtractorList(extractors);
    ASSERT_EQ(extractors.size(), 1u);
    EXPECT_EQ(extractors.front().GetName(), L"Reel");
    std::list<boost::shared_ptr<QZFolder>> folders;
    loaded->GetFolders(folders);
    EXPECT_EQ(folders.size(), 2u);

    // Saved again unchanged, the file is the same: the clips are numbered alike.
    ASSERT_TRUE(loaded->SaveFile(Wide(Path("saved/again.xml")), error)) << Narrow(error);
    std::string again = ReadText(Path("saved/again.xml"));
    Replace(again, "again.BLUT", "project.BLUT");
    EXPECT_EQ(again, ReadText(Path("saved/project.xml")));
}

// A backslash is a character of a name here: a card folder "Card\A001", names
// that start and end with one, hold two or look like a drive, an output and the
// project file itself under such names are saved and loaded as the system gives
// them. Only a drive or a network path, which no POSIX system writes, is read
// as another system's path.
TEST_F(ProjectFileTest, NamesWithBackslashesAreSavedAndLoadedAsTheSystemGivesThem)
{
    for (const char* name : {"a_0001.dpx", "a_0002.dpx", "\\b\\_0001.dpx", "C:\\c_0001.dpx", "d\\\\_0001.dpx"})
        WriteDpx(std::string("Card\\A001/") + name);
    ASSERT_FALSE(fs::exists(Path("Card")));
    ProjectPtr saved = NewProject();
    ASSERT_TRUE(saved->AddFolder(Wide(Path("Card\\A001"))));
    saved->SetScanOptions(options);
    WaitingProgress progress;
    saved->Scan(options, &progress);
    ASSERT_EQ(saved->GetScanResult(), S_OK);
    const auto filesOf = [](CProject& project) {
        std::set<std::wstring> files;
        std::list<QZFileGroupPtr> groups;
        project.GetGroups(groups);
        for (const auto& group : groups)
            for (const auto& file : boost::dynamic_pointer_cast<CMediaGroup>(group)->GetFiles())
                files.insert(file->GetFullPath());
        return files;
    };
    std::set<std::wstring> expected;
    for (const char* name : {"a_0001.dpx", "a_0002.dpx", "\\b\\_0001.dpx", "C:\\c_0001.dpx", "d\\\\_0001.dpx"})
        expected.insert(Wide(Path("Card\\A001")) + L"/" + platform::FromUtf8(name));
    EXPECT_EQ(filesOf(*saved), expected);
    EXPECT_EQ(GroupNames(*saved), (std::multiset<std::wstring>{L"a:2", L"\\b\\:1", L"C:\\c:1", L"d\\\\:1"}));

    std::list<QZFileGroupPtr> groups;
    saved->GetGroups(groups);
    boost::shared_ptr<QZDomDocument> document;
    const std::wstring output = Wide(Path("o\\ut/A\\001.mxf"));
    const auto section = RootOf(TranscodeSection(Path("o\\ut/A\\001.mxf").string()), document);
    auto first = boost::dynamic_pointer_cast<CMediaGroup>(groups.front());
    boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(first.get()));
    std::wstring error, ignored;
    ASSERT_TRUE(item->Load(section->FirstChildElement(L"Transcode", ignored), false, error)) << Narrow(error);
    std::wstring path;
    item->GetOutputPath(path);
    EXPECT_EQ(path, output);
    first->AddTranscode(item);
    fs::create_directories(Path("sa\\ved"));
    ASSERT_TRUE(saved->SaveFile(Wide(Path("sa\\ved/pro\\ject.xml")), error)) << Narrow(error);
    ASSERT_FALSE(fs::exists(Path("sa")));

    ProjectPtr loaded = NewProject();
    ASSERT_TRUE(loaded->LoadFile(Wide(Path("sa\\ved/pro\\ject.xml")), error)) << Narrow(error);
    EXPECT_TRUE(loaded->GetLoadWarnings().empty());
    EXPECT_EQ(filesOf(*loaded), expected);
    EXPECT_EQ(GroupNames(*loaded), GroupNames(*saved));
    std::list<boost::shared_ptr<QZFolder>> folders;
    loaded->GetFolders(folders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.front()->GetPath(), Wide(Path("Card\\A001")));
    std::set<std::wstring> outputs;
    loaded->GetGroups(groups);
    for (const auto& group : groups) {
        std::list<boost::shared_ptr<QZTranscode>> items;
        group->GetTranscodes(items);
        for (const auto& transcode : items)
            if (transcode->GetOutputPath(path); !path.empty())
                outputs.insert(path);
    }
    EXPECT_EQ(outputs, std::set<std::wstring>{output});

    // The same file as a Windows system would have stored it: its folder a
    // network path, turned to '/' and then named as a folder that is not here.
    std::string text = ReadText(Path("sa\\ved/pro\\ject.xml"));
    const std::string folder = Path("Card\\A001").string();
    for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + 1))
        text.replace(at, folder.size(), "\\\\server\\share\\Card");
    std::ofstream(Path("windows.xml"), std::ios::binary) << text;
    ProjectPtr windows = NewProject();
    windows->LoadFile(Wide(Path("windows.xml")), error);
    folders.clear();
    windows->GetFolders(folders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders.front()->GetPath(), L"//server/share/Card");
}

TEST_F(ProjectFileTest, SavedFileValidatesAgainstItsSchema)
{
    if (!HaveXmllint())
        GTEST_SKIP() << "xmllint is not installed";
    fs::create_directories(Path("saved"));
    SavedProject();
    EXPECT_TRUE(Validates(Path("saved/project.xml"), Path("saved/TovalineProject.xsd")))
        << ReadText(Path("saved/TovalineProject.xsd"));
}

TEST_F(ProjectFileTest, UnwritableTargetIsAnErrorAndLeavesNoFile)
{
    ProjectPtr project = NewProject();
    std::wstring error;
    EXPECT_FALSE(project->SaveFile(Wide(Path("missing/project.xml")), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(Path("missing")));

    // A failed save keeps the file it would have replaced.
    fs::create_directories(Path("kept"));
    std::ofstream(Path("kept/project.xml")) << "old";
    fs::create_directories(Path("kept/" + tovaline_test::SavingCopyName("project.xml")));
    EXPECT_FALSE(project->SaveFile(Wide(Path("kept/project.xml")), error));
    EXPECT_EQ(ReadText(Path("kept/project.xml")), "old");
}

// What a failed save or load names beside its error text: the file a save could
// not write and whether it was the schema, and whether a read file was no XML
// (with its position) or had another root.
TEST_F(ProjectFileTest, FailuresNameTheFileAndTheKindOfFault)
{
    fs::create_directories(Path("saved"));
    ProjectPtr project = SavedProject();
    const std::string saved = ReadText(Path("saved/project.xml"));
    std::wstring error;
    ProjectFileFault fault;

    EXPECT_FALSE(project->SaveFile(Wide(Path("missing/project.xml")), error, {}, &fault));
    EXPECT_EQ(Narrow(fault.file), Path("missing/project.xml").string());
    EXPECT_FALSE(fault.schema);
    // A schema that cannot be written leaves the project file as it was.
    fs::create_directories(Path("occupied/TovalineProject.xsd"));
    std::ofstream(Path("occupied/project.xml")) << "old";
    EXPECT_FALSE(project->SaveFile(Wide(Path("occupied/project.xml")), error, {}, &fault));
    EXPECT_TRUE(fault.schema);
    EXPECT_EQ(Narrow(fault.file), Path("occupied/TovalineProject.xsd").string());
    EXPECT_EQ(ReadText(Path("occupied/project.xml")), "old");
    // The schema's first note, when the caller gives one.
    ASSERT_TRUE(project->SaveFile(Wide(Path("saved/project.xml")), error, L"a note of the caller", &fault))
        << Narrow(error);
    EXPECT_TRUE(fault.file.empty());
    EXPECT_NE(ReadText(Path("saved/TovalineProject.xsd")).find("a note of the caller"), std::string::npos);

    struct Case {
        const char* name;
        std::string text;
        bool notXml;
        int line;
        bool notAProject;
    };
    const Case cases[] = {
        {"not XML", "<Tovaline_Project>\n<Version>1.0</Version>\n<oops", true, 3, false},
        {"another root", "<?xml version=\"1.0\"?>\n<Other_Root/>\n", false, 0, true},
        {"another version", Replaced(saved, "<Version>1.0</Version>", "<Version>9.0</Version>"), false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(Path("damaged.xml"), std::ios::binary | std::ios::trunc) << c.text;
        fault = {};
        EXPECT_FALSE(project->LoadFile(Wide(Path("damaged.xml")), error, &fault));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(fault.notXml, c.notXml);
        EXPECT_EQ(fault.notAProject, c.notAProject);
        EXPECT_EQ(fault.line, c.line);
        EXPECT_EQ(fault.xmlText.empty(), !c.notXml);
    }
    fault.notXml = true;
    EXPECT_FALSE(project->LoadFile(Wide(Path("nowhere.xml")), error, &fault));
    EXPECT_TRUE(fault.notXml);
    EXPECT_EQ(fault.line, 0);
    ASSERT_TRUE(project->LoadFile(Wide(Path("saved/project.xml")), error, &fault)) << Narrow(error);
    EXPECT_FALSE(fault.notXml || fault.notAProject);
}

TEST_F(ProjectFileTest, DamagedFilesFailWithTheProjectIntact)
{
    fs::create_directories(Path("saved"));
    SavedProject();
    const std::string good = ReadText(Path("saved/project.xml"));
    const struct {
        const char* name;
        std::string text;
        std::string error;
    } cases[] = {
        {"version", Replaced(good, "<Version>1.0</Version>\n   <LUT", "<Version>2.0</Version>\n   <LUT"),
         "Invalid Version found"},
        {"no version", Replaced(good, "<Version>1.0</Version>\n   <LUT", "<LUT"), "missing <Version>"},
        {"no scan information", Renamed(good, "ScanInformation", "ScanInfo"), "Missing <ScanInformation> tag"},
        {"no association list", Renamed(good, "GroupAssociation", "GroupAssoc"), "Missing <GroupAssociation> tag"},
        {"not an association", Renamed(good, "Association", "Associations"), "Missing <Association> section"},
        {"no key", Renamed(good, "Key", "Keys"), "Missing <Key> section"},
        {"group identifier",
         Replaced(good, "<GroupID>1</GroupID>\n      </Association>", "<GroupID>one</GroupID>\n      </Association>"),
         "Invalid <GroupID> found: one"},
        {"stereo pair of an unknown clip", Replaced(good, "<GroupID>4</GroupID>\n         <GroupID>3</GroupID>",
                                                    "<GroupID>4</GroupID>\n         <GroupID>9</GroupID>"),
         "GroupID 9 is not found"},
        {"malformed", Replaced(good, "</Tovaline_Project>", ""), "line"},
    };
    for (const auto& c : cases) {
        const std::string& text = c.text;
        std::wstring error;
        EXPECT_FALSE(LoadsIntoHeldProject(text, error)) << c.name;
        EXPECT_NE(Narrow(error).find(c.error), std::string::npos) << c.name << ": " << Narrow(error);
    }
}

TEST_F(ProjectFileTest, AClipWithoutAssociationIsReportedAndLeftOut)
{
    fs::create_directories(Path("saved"));
    SavedProject();
    std::string text = ReadText(Path("saved/project.xml"));
    Replace(text, "<GroupID>1</GroupID>\n      </Association>", "<GroupID>0</GroupID>\n      </Association>");
    std::wstring error;
    ASSERT_TRUE(LoadsIntoHeldProject(text, error)) << Narrow(error);
    EXPECT_NE(Narrow(error).find("has no association"), std::string::npos) << Narrow(error);
}

// Saved files keep their root's attributes in the order of Qt's hash of the
// names; a fixed seed makes a save repeatable across processes.
class DeterministicHashes {
public:
    DeterministicHashes() { QHashSeed::setDeterministicGlobalSeed(); }
    ~DeterministicHashes() { QHashSeed::resetRandomGlobalSeed(); }
};

std::string WithoutLUTPath(std::string text)
{
    const std::size_t start = text.find("<LUT_Project_Filename>");
    const std::size_t end = text.find("</LUT_Project_Filename>");
    EXPECT_NE(end, std::string::npos);
    if (start != std::string::npos && end != std::string::npos)
        text.erase(start, end - start);
    return text;
}

TEST_F(ProjectFileTest, AFileOfEveryElementKindSavesAgainByteForByte)
{
    // A saved project whose clips hold every optional element (one of them RED
    // media), with a burn-in preset, an extractor, a transcode and a stereo pair.
    const DeterministicHashes hashes;
    fs::create_directories(Path("saved"));
    const fs::path fixture = fs::path(TOVALINE_TEST_DATA) / "every_kind_project.xml";
    const std::string stored = ReadText(fixture);
    ASSERT_FALSE(stored.empty()) << fixture;
    for (const char* tag : {"<ScannedFoldersList>", "<Options>", "<BurnInList>", "<DataExtractorList>", "<GroupList>",
                            "<KN_Start>", "<FilmType>", "<TapeName>", "<Eye>", "<Scene>", "<Comment>", "<BurnIn>",
                            "<ParserSettingsFile>", "<DuplicatedFileList>", "<TranscodeList>", "<OutputPreset>",
                            "<GroupAssociation>", "<StereoGroupList>", "<StereoGroup>", "<Chroma>", "<ISO>"})
        EXPECT_NE(stored.find(tag), std::string::npos) << tag;

    // Read element by element, and through the whole tree: both write the file again.
    fs::copy_file(fixture, Path("saved/fixture.xml"), fs::copy_options::overwrite_existing);
    ProjectPtr streamed = NewProject();
    std::wstring error;
    ASSERT_TRUE(streamed->LoadFile(Wide(Path("saved/fixture.xml")), error)) << Narrow(error);
    ASSERT_TRUE(streamed->SaveFile(Wide(Path("saved/streamed.xml")), error)) << Narrow(error);
    EXPECT_EQ(WithoutLUTPath(ReadText(Path("saved/streamed.xml"))), WithoutLUTPath(stored));

    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf(stored, document);
    ProjectPtr whole = NewProject();
    ASSERT_TRUE(whole->Load(root, error)) << Narrow(error);
    ASSERT_TRUE(whole->SaveFile(Wide(Path("saved/whole.xml")), error)) << Narrow(error);
    EXPECT_EQ(WithoutLUTPath(ReadText(Path("saved/whole.xml"))), WithoutLUTPath(stored));
}

// The project file is written as the save walks the project; the tree the same
// walk builds, as the project's other saves do, gives the very same bytes, for a
// scanned project with a transcode, an extractor and a stereo pair and for one of
// every element kind.
TEST_F(ProjectFileTest, TheWalkedSaveWritesTheBytesOfTheTreeSave)
{
    fs::create_directories(Path("saved"));
    ProjectPtr scanned = SavedProject();
    fs::copy_file(fs::path(TOVALINE_TEST_DATA) / "every_kind_project.xml", Path("saved/fixture.xml"),
                  fs::copy_options::overwrite_existing);
    ProjectPtr everyKind = NewProject();
    std::wstring error;
    ASSERT_TRUE(everyKind->LoadFile(Wide(Path("saved/fixture.xml")), error)) << Narrow(error);
    ASSERT_TRUE(everyKind->SaveFile(Wide(Path("saved/every_kind.xml")), error)) << Narrow(error);
    for (const auto& [project, name] :
         {std::pair{scanned.get(), "project"}, std::pair{everyKind.get(), "every_kind"}}) {
        const std::string base = std::string("saved/") + name;
        boost::shared_ptr<QZDomDocument> document = QZDomDocument::CreateDocument();
        const auto root = document->CreateElement(Tovaline::XMLKeywords::k_ProjectRootTag);
        ASSERT_TRUE(root && document->AppendChild(root));
        root->SetAttribute(L"xmlns:xsi", L"http://www.w3.org/2001/XMLSchema-instance");
        root->SetAttribute(L"xsi:noNamespaceSchemaLocation", Tovaline::XMLKeywords::k_ProjectXSDFilename);
        // The tree names the LUT file as the file save does: by its full path.
        ASSERT_TRUE(project->SaveStaged(root, Wide(Path(base + ".BLUT")), error)) << Narrow(error);
        ASSERT_TRUE(project->CommitSavedLUTFile(error)) << Narrow(error);
        ASSERT_TRUE(document->Save(Wide(Path(base + "_tree.xml")), 3, error)) << Narrow(error);
        const std::string walked = ReadText(Path(base + ".xml"));
        EXPECT_NE(walked.find("</Tovaline_Project>"), std::string::npos) << name;
        EXPECT_EQ(walked, ReadText(Path(base + "_tree.xml"))) << name;
    }
}

// The element-by-element read leaves a file whose sections come in another order
// than a save writes them to the whole-tree read, which finds them wherever they are.
TEST_F(ProjectFileTest, SectionsAfterTheClipListAreStillRead)
{
    fs::create_directories(Path("saved"));
    SavedProject();
    std::string text = ReadText(Path("saved/project.xml"));
    const std::size_t start = text.find("<DataExtractorList>");
    const std::size_t end = text.find("</DataExtractorList>") + std::string("</DataExtractorList>").size();
    ASSERT_NE(start, std::string::npos);
    const std::string extractors = text.substr(start, end - start);
    text.erase(start, end - start);
    Replace(text, "</Tovaline_Project>", extractors + "</Tovaline_Project>");
    // A comment among the clips is no clip.
    std::string commented = text;
    Replace(commented, "<GroupList>", "<GroupList><!-- a note -->");
    std::ofstream(Path("moved.xml"), std::ios::binary) << text;
    ProjectPtr project = NewProject();
    std::wstring error;
    ASSERT_TRUE(project->LoadFile(Wide(Path("moved.xml")), error)) << Narrow(error);
    std::list<QZDataExtractor> list;
    project->GetDataExtractorList(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().GetName(), L"Reel");
    EXPECT_EQ(Keys(*project).size(), 4u);

    EXPECT_FALSE(LoadsIntoHeldProject(commented, error));
    EXPECT_NE(Narrow(error).find("Missing <Group> section"), std::string::npos) << Narrow(error);
}

// A project file whose clip and transcode hold a start timecode outside its
// domain (as written by hand) opens: each value is named, with its clip, and
// left empty, and every clip and transcode loads.
TEST_F(ProjectFileTest, AnInvalidStartTimecodeIsNamedAndTheRestOfTheProjectOpens)
{
    fs::create_directories(Path("saved"));
    SavedProject();
    std::string text = ReadText(Path("saved/project.xml"));
    const auto replaceAfter = [&](const std::string& section, const std::string& value) {
        const std::size_t from = text.find(section);
        ASSERT_NE(from, std::string::npos) << section;
        const std::size_t at = text.find("<TC_Start>", from);
        const std::size_t end = text.find("</TC_Start>", at);
        ASSERT_NE(end, std::string::npos) << section;
        text.replace(at, end - at, "<TC_Start>" + value);
    };
    replaceAfter("<GroupList>", "26:01:00:00");
    replaceAfter("<TranscodeList>", "99:99:99:99");
    std::ofstream(Path("hand.xml"), std::ios::binary) << text;

    ProjectPtr project = NewProject();
    std::wstring error;
    ASSERT_TRUE(project->LoadFile(Wide(Path("hand.xml")), error)) << Narrow(error);
    EXPECT_NE(Narrow(error).find("Invalid TC_Start (26:01:00:00) in the clip "), std::string::npos) << Narrow(error);
    EXPECT_NE(Narrow(error).find("Invalid TC_Start (99:99:99:99) in the clip "), std::string::npos) << Narrow(error);
    EXPECT_EQ(project->GetLoadWarnings().size(), 2u);
    EXPECT_EQ(Keys(*project).size(), 4u);
    std::list<QZFileGroupPtr> groups;
    project->GetGroups(groups);
    std::size_t transcodes = 0;
    std::size_t emptyStarts = 0;
    for (const QZFileGroupPtr& group : groups) {
        std::list<boost::shared_ptr<QZTranscode>> items;
        group->GetTranscodes(items);
        transcodes += items.size();
        tagKQTIME start{};
        if (group->GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start) && CKQTime(start).IsUndefined())
            ++emptyStarts;
        for (const auto& item : items) {
            ASSERT_TRUE(item->GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start));
            EXPECT_TRUE(CKQTime(start).IsUndefined());
            std::wstring path;
            item->GetOutputPath(path);
            EXPECT_EQ(path, L"/out/a.mxf");
        }
    }
    EXPECT_EQ(transcodes, 1u);
    EXPECT_EQ(emptyStarts, 1u);
}

// The least "Group" element a clip reads, with one value replaced.
std::string GroupText(const std::string& from = "", const std::string& to = "")
{
    std::string text = "<Group><Version>1.0</Version><GroupID>4</GroupID><Name>clip</Name><Type>FILE_SRC</Type>"
                       "<Frames>2</Frames><Width>64</Width><Height>32</Height><PixelRatio>1.0000</PixelRatio>"
                       "<HasMetadata>false</HasMetadata><AudioChannelCount>0</AudioChannelCount>"
                       "<BaseName>clip</BaseName><Folder>/m/</Folder><Extension>.qfk</Extension>"
                       "<FrameRateNum>24</FrameRateNum><FrameRateDen>1</FrameRateDen>"
                       "<SrcBitsPerChannel>10</SrcBitsPerChannel><DropFrame>false</DropFrame>"
                       "<TC_Start></TC_Start><EdgeTC></EdgeTC>"
                       "<FileList><File>/m/clip_0001.qfk</File><File>/m/clip_0002.qfk</File></FileList></Group>";
    if (!from.empty())
        Replace(text, from, to);
    return text;
}

// A reopened clip's start values are read-only only where its source file gives
// them, as after the scan: a tape name and timecode typed for a source without
// any stay editable; a DPX file's own timecode stays read-only.
TEST_F(ProjectFileTest, ReopenedStartValuesAreReadOnlyOnlyWhereTheSourceGivesThem)
{
    fs::create_directories(Path("tc"));
    const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(4, 0x01000000u);
    std::ofstream(Path("tc/clip_0001.dpx"), std::ios::binary)
        .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
    const struct {
        std::string files;
        QZProperty::Permission tcStart;
    } cases[] = {
        {"<File>/m/clip_0001.qfk</File><File>/m/clip_0002.qfk</File>", QZProperty::PermissionReadWrite},
        {"<File>" + Path("tc/clip_0001.dpx").string() + "</File>", QZProperty::PermissionReadOnly},
    };
    for (const auto& c : cases) {
        std::string text = GroupText("<TC_Start></TC_Start>", "<TC_Start>01:00:00:00</TC_Start><TapeName>REEL7</TapeName>");
        Replace(text, "<HasMetadata>false</HasMetadata>", "<HasMetadata>true</HasMetadata>");
        Replace(text, "<File>/m/clip_0001.qfk</File><File>/m/clip_0002.qfk</File>", c.files);
        boost::shared_ptr<QZDomDocument> document;
        const auto element = RootOf(text, document);
        CMediaGroup group(nullptr, GroupCriteria());
        std::wstring error;
        ASSERT_TRUE(group.Load(element, error)) << Narrow(error);
        QZProperty::Permission permission = QZProperty::PermissionNone;
        ASSERT_TRUE(group.GetPropertyPermission(QZPropertyDictionary::wsTapeName, permission)) << c.files;
        EXPECT_EQ(permission, QZProperty::PermissionReadWrite) << c.files;
        ASSERT_TRUE(group.GetPropertyPermission(QZPropertyDictionary::wsTCStart, permission)) << c.files;
        EXPECT_EQ(permission, c.tcStart) << c.files;
        std::wstring tape;
        EXPECT_TRUE(group.GetPropertyValueAs(QZPropertyDictionary::wsTapeName, tape));
        EXPECT_EQ(tape, L"REEL7");
    }
}

// A project opened again asks each clip's own source which start values it gives
// (the clips are asked on several threads): a clip whose source has gone keeps
// its timecode editable, every other one keeps its own read-only.
TEST_F(ProjectFileTest, EachReopenedClipAsksItsOwnSourceForItsStartPermissions)
{
    const std::vector<std::uint8_t> dpx = tovaline_test::SmallDpxFrame(4, 0x01000000u);
    constexpr int kClips = 40;
    const auto source = [&](int i) { return Path("many/c" + std::to_string(i) + "x_0001.dpx"); };
    fs::create_directories(Path("many"));
    for (int i = 0; i < kClips; ++i)
        std::ofstream(source(i), std::ios::binary)
            .write(reinterpret_cast<const char*>(dpx.data()), static_cast<std::streamsize>(dpx.size()));
    ProjectPtr project = NewProject();
    project->AddFolder(Wide(Path("many")));
    WaitingProgress progress;
    project->Scan(options, &progress);
    ASSERT_EQ(project->GetScanResult(), S_OK);
    std::wstring error;
    ASSERT_TRUE(project->SaveFile(Wide(Path("many.xml")), error)) << Narrow(error);
    for (int i = 0; i < kClips; i += 3)
        fs::remove(source(i));

    ProjectPtr reopened = NewProject();
    ASSERT_TRUE(reopened->LoadFile(Wide(Path("many.xml")), error)) << Narrow(error);
    std::list<QZFileGroupPtr> groups;
    reopened->GetGroups(groups);
    ASSERT_EQ(groups.size(), static_cast<std::size_t>(kClips));
    std::set<int> seen;
    for (const QZFileGroupPtr& group : groups) {
        const std::string name = Narrow(group->GetName());
        SCOPED_TRACE(name);
        ASSERT_GE(name.size(), 2u);
        const int i = std::stoi(name.substr(1));
        seen.insert(i);
        QZProperty::Permission permission = QZProperty::PermissionNone;
        ASSERT_TRUE(group->GetPropertyPermission(QZPropertyDictionary::wsTCStart, permission));
        EXPECT_EQ(permission, i % 3 == 0 ? QZProperty::PermissionReadWrite : QZProperty::PermissionReadOnly);
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kClips));
}

TEST_F(ProjectFileTest, ClipsKeepTheirStoredRateUnlessItIsAnNtscApproximation)
{
    const struct {
        const char* rate;
        std::int32_t numerator;
        std::int32_t denominator;
    } cases[] = {
        {"<FrameRateNum>30000</FrameRateNum><FrameRateDen>1001</FrameRateDen>", 30000, 1001},
        {"<FrameRateNum>2997</FrameRateNum><FrameRateDen>100</FrameRateDen>", 30000, 1001},
        {"<FrameRateNum>23976</FrameRateNum><FrameRateDen>1000</FrameRateDen>", 24000, 1001},
        {"<FrameRateNum>25</FrameRateNum><FrameRateDen>2</FrameRateDen>", 25, 2},
        {"<FrameRateNum>-1</FrameRateNum><FrameRateDen>1</FrameRateDen>", -1, 1},
    };
    for (const auto& c : cases) {
        boost::shared_ptr<QZDomDocument> document;
        const auto element =
            RootOf(GroupText("<FrameRateNum>24</FrameRateNum><FrameRateDen>1</FrameRateDen>", c.rate), document);
        CMediaGroup group(nullptr, GroupCriteria());
        std::wstring error;
        ASSERT_TRUE(group.Load(element, error)) << Narrow(error);
        EXPECT_EQ(group.GetSourceFileInfo().m_nRateNumerator, c.numerator) << c.rate;
        EXPECT_EQ(group.GetSourceFileInfo().m_nRateDenominator, c.denominator) << c.rate;
    }
}

TEST_F(ProjectFileTest, GroupElementsThatCannotBeRead)
{
    const struct {
        std::string from;
        std::string to;
        std::string error; // empty: the clip loads
        std::string note;  // a value outside its domain the loaded clip names and leaves empty
    } cases[] = {
        {"<Version>1.0</Version>", "<Version>1.7</Version>", "", ""},
        {"<Version>1.0</Version>", "<Version>2.0</Version>", "Invalid Version found", ""},
        {"<Group>", "<StereoGroup>", "Missing <Group> section", ""},
        {"<FileList><File>/m/clip_0001.qfk</File><File>/m/clip_0002.qfk</File></FileList>", "<FileList/>",
         "Something wrong with <File>", ""},
        {"<Width>64</Width>", "", "missing <Width>", ""},
        {"<Frames>2</Frames>", "<Frames>-2</Frames>", "Invalid <Frames> found", ""},
        // Values no clip can have, refused with the element and the value.
        {"<Width>64</Width>", "<Width>-5</Width>", "Invalid Width (-5)", ""},
        {"<Height>32</Height>", "<Height>40000</Height>", "Invalid Height (40000)", ""},
        {"<PixelRatio>1.0000</PixelRatio>", "<PixelRatio>nan</PixelRatio>", "Invalid PixelRatio", ""},
        {"<AudioChannelCount>0</AudioChannelCount>", "<AudioChannelCount>100000</AudioChannelCount>",
         "Invalid AudioChannelCount (100000)", ""},
        {"<SrcBitsPerChannel>10</SrcBitsPerChannel>", "<SrcBitsPerChannel>4000</SrcBitsPerChannel>",
         "Invalid SrcBitsPerChannel (4000)", ""},
        {"<FrameRateNum>24</FrameRateNum>", "<FrameRateNum>-24</FrameRateNum>", "Invalid FrameRateNum (-24)", ""},
        // Start values outside their domains: the clip loads without them.
        {"<TC_Start></TC_Start>", "<KN_Start>AAAA-99999999999999999999+00</KN_Start><TC_Start></TC_Start>", "",
         "Invalid KN_Start (AAAA-99999999999999999999+00)"},
        {"<TC_Start></TC_Start>", "<TC_Start>99:99:99:99</TC_Start>", "", "Invalid TC_Start (99:99:99:99)"},
        {"<TC_Start></TC_Start>", "<TC_Start>26:01:00:00</TC_Start>", "", "Invalid TC_Start (26:01:00:00)"},
        {"<EdgeTC></EdgeTC>", "<EdgeTC>24:00:00:00</EdgeTC>", "", "Invalid EdgeTC (24:00:00:00)"},
        // Digits alone are read two a field, padded on the left to eight; a last odd one is no field.
        {"<TC_Start></TC_Start>", "<TC_Start>99999999</TC_Start>", "", "Invalid TC_Start (99999999)"},
        {"<TC_Start></TC_Start>", "<TC_Start>240000000</TC_Start>", "", "Invalid TC_Start (240000000)"},
        {"<TC_Start></TC_Start>", "<TC_Start>000000000000</TC_Start>", "", "Invalid TC_Start (000000000000)"},
        {"<EdgeTC></EdgeTC>", "<EdgeTC>6000</EdgeTC>", "", "Invalid EdgeTC (6000)"},
        // Stored values that are no fault: a sound-only clip, a rate not given,
        // frames a faster rate labels.
        {"<Width>64</Width><Height>32</Height>", "<Width>0</Width><Height>0</Height>", "", ""},
        {"<FrameRateNum>24</FrameRateNum>", "<FrameRateNum>-1</FrameRateNum>", "", ""},
        {"<TC_Start></TC_Start>", "<TC_Start>01:00:00:59</TC_Start>", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::string text = GroupText(c.from, c.to);
        if (c.to == "<StereoGroup>")
            Replace(text, "</Group>", "</StereoGroup>");
        boost::shared_ptr<QZDomDocument> document;
        const auto element = RootOf(text, document);
        CMediaGroup group(nullptr, GroupCriteria());
        std::wstring error;
        EXPECT_EQ(group.Load(element, error), c.error.empty());
        EXPECT_NE(Narrow(error).find(c.error), std::string::npos) << Narrow(error);
        if (!c.error.empty())
            continue;
        std::vector<std::string> notes;
        for (const std::wstring& note : group.GetLoadNotes())
            notes.push_back(Narrow(note));
        EXPECT_EQ(notes, c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note});
        // The value named is left empty; the clip's other values are read.
        if (c.note.find("TC_Start") != std::string::npos) {
            tagKQTIME start{};
            ASSERT_TRUE(group.GetPropertyValueAs(QZPropertyDictionary::wsTCStart, start));
            EXPECT_TRUE(CKQTime(start).IsUndefined());
        }
        EXPECT_EQ(group.GetFiles().size(), 2u);
    }
}

} // namespace
} // namespace quaymark_test
