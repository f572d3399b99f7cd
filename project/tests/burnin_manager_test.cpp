/*
 * Checks the manager that holds the burn-in presets: the built-in entries it starts with, the
 * uniqueness of names, and the XML it writes and reads for projects and batch transcodes. Most
 * tests end by comparing the complete list of names, so an extra, missing or misplaced preset
 * fails them. The XML tests save from one manager and load into another that already has its own
 * built-ins. The last tests cover the shared process manager, which must be released after use,
 * and the schema.
 */
#include "xml_file.h"

#include <quaymark/burnin_manager.h>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

// Returns the names in the order in which GetPresets lists the presets, so comparing the result
// checks order and number as well.
std::vector<std::wstring> Names(CBurnInMgr& manager)
{
    std::list<boost::shared_ptr<QZBurnInPreset>> presets;
    manager.GetPresets(presets);
    std::vector<std::wstring> names;
    for (const auto& p : presets)
        names.push_back(p->GetName());
    return names;
}

// The order counts: the first test pairs each name with the identifier at the same index, and the
// load tests append the names they expect to a copy of this list.
const std::vector<std::wstring> kBuiltIns = {L"<EMPTY>", L"Default - Key Number", L"Default - TimeCode",
                                             L"Default - Key Number & TimeCode"};

TEST(BurnInManager, ListsTheBuiltInPresetsWithTheirIdentifiers)
{
    CBurnInMgr manager;
    EXPECT_EQ(Names(manager), kBuiltIns);
    // Entry i belongs to kBuiltIns[i]. The identifiers are written out in full because they must
    // stay the same in every manager, unlike those of user presets, which change on loading.
    const GUID ids[] = {
        GUID{},
        {0xCD644597, 0xF2CF, 0x4A7B, {0xAC, 0x4A, 0xE7, 0xF9, 0x12, 0xB2, 0xFB, 0x53}},
        {0x6A68806E, 0xA669, 0x4869, {0xB5, 0x84, 0xC4, 0x08, 0x2F, 0xBE, 0xC1, 0xA7}},
        {0x2FFB11B5, 0xD84C, 0x4247, {0x8E, 0xE9, 0x13, 0x80, 0x7D, 0x53, 0x53, 0x5D}},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        boost::shared_ptr<QZBurnInPreset> found;
        ASSERT_TRUE(manager.FindPreset(ids[i], found));
        EXPECT_EQ(found->GetName(), kBuiltIns[i]);
        EXPECT_TRUE(found->isDefaultPreset());
    }
    boost::shared_ptr<QZBurnInPreset> both;
    // The combined preset holds two groups, the key number first and the timecode second, the
    // latter at 0 percent of the height.
    manager.FindPreset(ids[3], both);
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    both->GetGroups(groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_TRUE(groups.front()->FindKeyword(QZKeyword::KW_KEY_NUMBER));
    EXPECT_EQ(groups.back()->GetPercentY(), 0);
    EXPECT_TRUE(groups.back()->FindKeyword(QZKeyword::KW_TIMECODE));
}

TEST(BurnInManager, NamesAreCaseBlindAndUnique)
{
    CBurnInMgr manager;
    boost::shared_ptr<QZBurnInPreset> found;
    EXPECT_TRUE(manager.FindPreset(std::wstring(L"default - timecode"), found));
    boost::shared_ptr<QZBurnInPreset> created;
    EXPECT_FALSE(manager.CreatePreset(std::wstring(L"DEFAULT - TIMECODE"), created));
    ASSERT_TRUE(manager.CreatePreset(std::wstring(L"Mine"), created));
    // Refused although the only preset of that name is the one being renamed: a change of case
    // alone counts as a name already taken.
    EXPECT_FALSE(manager.RenamePreset(created->GetGUID(), L"MINE"));
    EXPECT_TRUE(manager.RenamePreset(created->GetGUID(), L"Ours"));
    // This identifier already belongs to the first built-in preset, and two presets cannot share
    // one.
    EXPECT_FALSE(manager.SetPresetGUID(created->GetGUID(), GUID{}));
    boost::shared_ptr<QZBurnInPreset> existing;
    // The twin collides by name alone, as "ours" and "Ours" differ only in case. The refused
    // insert hands back the preset that holds the name.
    auto twin = boost::shared_ptr<QZBurnInPreset>(new CBurnInPreset(GUID{9}, L"ours"));
    EXPECT_FALSE(manager.InsertPreset(twin, existing));
    EXPECT_EQ(existing, created);
    EXPECT_TRUE(manager.DeletePreset(created->GetGUID()));
    // One deletion brings back the initial list, so none of the refused calls above left a preset
    // behind.
    EXPECT_EQ(Names(manager), kBuiltIns);
}

TEST(BurnInManagerXml, OnlyBuiltInsWritesNothing)
{
    CBurnInMgr manager;
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    std::wstring error;
    // Having nothing to write counts as success, and not even an empty list element is added.
    EXPECT_TRUE(manager.Save(root, error));
    EXPECT_EQ(root->ChildNodes()->Count(), 0u);
}

TEST(BurnInManagerXml, ProjectRoundTripGivesUserPresetsNewIdentifiers)
{
    CBurnInMgr manager;
    boost::shared_ptr<QZBurnInPreset> mine;
    ASSERT_TRUE(manager.CreatePreset(std::wstring(L"Mine"), mine));
    mine->SetLuminance(40);
    boost::shared_ptr<QZBurnInGroup> group;
    mine->CreateDefaultGroup(group, -1);
    boost::shared_ptr<QZBurnInPreset> bare;
    ASSERT_TRUE(manager.CreatePreset(std::wstring(L"Bare"), bare));
    boost::shared_ptr<QZDomDocument> loaded;
    const auto root = ThroughFile(
        [&](const boost::shared_ptr<QZDomElement>& parent) {
            std::wstring error;
            ASSERT_TRUE(manager.Save(parent, error));
        },
        loaded);
    CBurnInMgr reader;
    std::wstring error;
    ASSERT_TRUE(reader.Load(root, error)) << Narrow(error);
    std::vector<std::wstring> expected = kBuiltIns;
    expected.push_back(L"Mine");
    expected.push_back(L"Bare");
    // The built-ins appear once, from the reader's own start, followed by the user presets in the
    // order of their creation.
    EXPECT_EQ(Names(reader), expected);
    boost::shared_ptr<QZBurnInPreset> back;
    ASSERT_TRUE(reader.FindPreset(std::wstring(L"Mine"), back));
    // A loaded preset gets a fresh identifier, so one remembered from before the save does not
    // find it. The name does.
    EXPECT_NE(back->GetGUID(), mine->GetGUID());
    EXPECT_EQ(back->GetLuminance(), 40);
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    back->GetGroups(groups);
    EXPECT_EQ(groups.size(), 1u);
}

TEST(BurnInManagerXml, DuplicatesAreRenamedAndAFailedLoadKeepsWhatWasRead)
{
    // The preset carries the name of a built-in and stands twice in the list below. The first copy
    // becomes "(2)", since the built-in holds the plain name, and the second becomes "(3)". The
    // third entry fails on its version, yet the two read before it stay in the manager.
    const std::string preset = "<BurnInPreset><Version>1.0</Version><BurnIn>Default - Key Number</BurnIn>"
                               "<BurnInLuminance>50</BurnInLuminance><BurnInGroupList/></BurnInPreset>";
    const std::string broken = "<BurnInPreset><Version>3.0</Version></BurnInPreset>";
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf("<Root><BurnInList>" + preset + preset + broken + "</BurnInList></Root>", document);
    CBurnInMgr manager;
    std::wstring error;
    EXPECT_FALSE(manager.Load(root, error));
    EXPECT_EQ(error, L"Invalid Version found");
    std::vector<std::wstring> expected = kBuiltIns;
    expected.push_back(L"Default - Key Number (2)");
    expected.push_back(L"Default - Key Number (3)");
    EXPECT_EQ(Names(manager), expected);
}

TEST(BurnInManagerXml, BatchTranscodePresets)
{
    CBurnInMgr manager;
    boost::shared_ptr<QZDomDocument> document;
    const auto root = NewRoot(document);
    std::wstring error;
    // The identifier of the "<EMPTY>" preset saves successfully without output, whereas an
    // identifier that no preset has is an error.
    EXPECT_TRUE(manager.SaveBatchTranscode(root, GUID{}, error));
    EXPECT_EQ(root->ChildNodes()->Count(), 0u);
    EXPECT_FALSE(manager.SaveBatchTranscode(root, GUID{1}, error));
    EXPECT_EQ(error, L"Burn-in preset not found");
    boost::shared_ptr<QZBurnInPreset> mine;
    manager.CreatePreset(std::wstring(L"Batch"), mine);
    EXPECT_TRUE(manager.SaveBatchTranscode(root, mine->GetGUID(), error));
    CBurnInMgr reader;
    ASSERT_TRUE(reader.LoadBatchTranscode(root, error)) << Narrow(error);
    boost::shared_ptr<QZBurnInPreset> back;
    EXPECT_TRUE(reader.FindPreset(std::wstring(L"Batch"), back));
}

TEST(BurnInManager, ProcessManagerIsMadeOnceAndReleased)
{
    boost::shared_ptr<QZBurnInMgr> a;
    boost::shared_ptr<QZBurnInMgr> b;
    ASSERT_TRUE(GetBurnInMgr(a));
    ASSERT_TRUE(GetBurnInMgr(b));
    EXPECT_EQ(a, b);
    ReleaseBurnInMgr();
    boost::shared_ptr<QZBurnInMgr> c;
    ASSERT_TRUE(GetBurnInMgr(c));
    // The pointer a still holds the first manager, so the new one cannot have been given the same
    // address and the comparison is meaningful.
    EXPECT_NE(a, c);
    // Leaves no manager behind for tests that run later in the same process.
    ReleaseBurnInMgr();
}

} // namespace

namespace {

TEST(BurnInManagerXml, SchemaDeclaresTheListPresetAndGroup)
{
    auto document = QZDomDocument::CreateDocument();
    auto schema = document->CreateXSDSchema();
    Tovaline::QZXSDElementMap map;
    std::wstring error;
    boost::shared_ptr<QZDomElement> element;
    ASSERT_TRUE(CBurnInMgr::SaveXSD(schema, element, map, error)) << Narrow(error);
    std::wstring name;
    EXPECT_TRUE(element->GetAttribute(L"name", name, error));
    EXPECT_EQ(name, L"BurnInList");
    // The names are compared in the map's own iteration order, which is alphabetical here. The map
    // lists the elements that hold single values; the nested ones are looked for in the saved text
    // below.
    std::vector<std::wstring> globals;
    for (const auto& entry : map)
        globals.push_back(entry.first);
    EXPECT_EQ(globals, (std::vector<std::wstring>{L"BurnIn", L"BurnInLuminance", L"FontName", L"FontSize",
                                                  L"HorizJustify", L"Keyword", L"PercentX", L"PercentY", L"Separator",
                                                  L"Version", L"VertJustify"}));
    const std::string text = SavedText(document);
    for (const char* structural :
         {"name=\"BurnInPreset\"", "name=\"BurnInGroupList\"", "name=\"BurnInGroup\"", "name=\"KeywordList\""})
        EXPECT_NE(text.find(structural), std::string::npos) << structural;
}

} // namespace
