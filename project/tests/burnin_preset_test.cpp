#include "burnin_fixtures.h"
#include "xml_file.h"

#include <quaymark/burnin_preset.h>
#include <quaymark/property_set.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>

#include <tovaline_testing/gui_application.h>

#include <cstring>

using namespace Quaymark;
using namespace quaymark_test;

namespace {

boost::shared_ptr<QZBurnInGroup> AddGroup(CBurnInPreset& preset, std::initializer_list<QZKeyword::QZKeywordID> ids,
                                          int x, int y, BI_JUSTIFY_H h, BI_JUSTIFY_V v)
{
    boost::shared_ptr<QZBurnInGroup> group;
    EXPECT_TRUE(preset.CreateGroup(x, y, h, v, Keywords(ids), L"Courier New", 24, L"-", group, -1));
    return group;
}

TEST(BurnInPreset, DefaultPresetHasOneGroupCentredOnTheBottomEdge)
{
    const CBurnInPreset preset;
    EXPECT_EQ(preset.GetName(), L"<EMPTY>");
    EXPECT_EQ(preset.GetLuminance(), 100);
    EXPECT_FALSE(preset.isDefaultPreset());
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    EXPECT_TRUE(preset.GetGroups(groups));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups.front()->GetPercentX(), 50);
    EXPECT_EQ(groups.front()->GetPercentY(), 100);
    EXPECT_EQ(groups.front()->GetJustifyH(), BI_JUSTIFY_CENTER);
    EXPECT_EQ(groups.front()->GetJustifyV(), BI_JUSTIFY_BOTTOM);
    EXPECT_NE(preset.GetGUID(), CBurnInPreset().GetGUID());
}

TEST(BurnInPreset, CopiesDuplicateOrShareGroupsAsAsked)
{
    auto source = boost::shared_ptr<CBurnInPreset>(new CBurnInPreset(GUID{1, 2, 3, {}}, L"Dailies"));
    auto first = AddGroup(*source, {QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    boost::shared_ptr<QZBurnInGroup> inserted;
    source->CreateGroup(5, 5, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, {}, L"", 0, L"-", inserted, 0);
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    source->GetGroups(groups);
    EXPECT_EQ(groups.front(), inserted);

    const auto clone = source->Clone();
    EXPECT_EQ(clone->GetGUID(), source->GetGUID());
    std::list<boost::shared_ptr<QZBurnInGroup>> cloneGroups;
    clone->GetGroups(cloneGroups);
    ASSERT_EQ(cloneGroups.size(), 2u);
    EXPECT_NE(cloneGroups.back(), first);
    EXPECT_EQ(cloneGroups.back()->GetKeywordList().size(), 1u);

    const boost::shared_ptr<QZBurnInPreset> asInterface = source;
    const CBurnInPreset derived(asInterface);
    EXPECT_NE(derived.GetGUID(), source->GetGUID());
    EXPECT_EQ(derived.GetName(), L"Dailies");

    CBurnInPreset other(GUID{}, L"Other");
    other.CopyInfo(source);
    std::list<boost::shared_ptr<QZBurnInGroup>> shared;
    other.GetGroups(shared);
    EXPECT_EQ(shared.back(), first);

    EXPECT_TRUE(source->DeleteGroup(first));
    EXPECT_FALSE(source->DeleteGroup(first));
}

struct Frame {
    platform::ComPtr<IKQImage> image;
    LONG width;
    LONG height;
    BYTE* Pixels() const
    {
        void* p = nullptr;
        image->GetPixels(&p);
        return static_cast<BYTE*>(p);
    }
};

Frame GreyFrame(LONG w, LONG h, BYTE grey)
{
    Frame f{{}, w, h};
    EXPECT_EQ(qbILCreateAndAllocImage(IID_IKQImage, w, h, MFIF_RGBA_RAW_32, 0, f.image.put_void()), S_OK);
    std::memset(f.Pixels(), grey, static_cast<std::size_t>(w) * h * 4);
    return f;
}

tagPreviewInfo Preview(const wchar_t* tape)
{
    tagPreviewInfo info{};
    std::wcsncpy(info.tapeName, tape, 259);
    return info;
}

// How many pixels of the picture's region (x, y from the top-left) differ from grey.
int Changed(const Frame& f, LONG x0, LONG y0, LONG x1, LONG y1, BYTE grey)
{
    int changed = 0;
    for (LONG y = y0; y < y1; ++y)
        for (LONG x = x0; x < x1; ++x)
            changed += f.Pixels()[((f.height - 1 - y) * f.width + x) * 4] != grey;
    return changed;
}

TEST(BurnInPresetDraw, GroupsLandAtTheirCornersAndTheRestIsUntouched)
{
    CBurnInPreset preset(GUID{}, L"Corners");
    AddGroup(preset, {QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    // A group without text is passed over and the next one still drawn.
    AddGroup(preset, {QZKeyword::KW_NEW_GROUP}, 50, 50, BI_JUSTIFY_CENTER, BI_JUSTIFY_MIDDLE);
    AddGroup(preset, {QZKeyword::KW_TAPE_NAME}, 100, 100, BI_JUSTIFY_RIGHT, BI_JUSTIFY_BOTTOM);
    Frame frame = GreyFrame(320, 180, 100);
    IKQImage* image = frame.image.get();
    EXPECT_TRUE(preset.Draw(0, &image, QZPropertySet(), Preview(L"A001")));
    EXPECT_GT(Changed(frame, 0, 0, 40, 10, 100), 100);
    EXPECT_GT(Changed(frame, 300, 170, 320, 180, 100), 50);
    EXPECT_EQ(Changed(frame, 100, 60, 220, 120, 100), 0);
}

TEST(BurnInPresetDraw, PresetWithoutTextLeavesTheFrame)
{
    CBurnInPreset none(GUID{}, L"None");
    CBurnInPreset empty(GUID{}, L"Empty");
    AddGroup(empty, {}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    for (CBurnInPreset* preset : {&none, &empty}) {
        Frame frame = GreyFrame(64, 32, 7);
        IKQImage* image = frame.image.get();
        EXPECT_TRUE(preset->Draw(3, &image, QZPropertySet(), Preview(L"")));
        EXPECT_EQ(Changed(frame, 0, 0, 64, 32, 7), 0);
    }
}

TEST(BurnInPresetDraw, DrawsIntoYccFrames)
{
    CBurnInPreset preset(GUID{}, L"Ycc");
    AddGroup(preset, {QZKeyword::KW_TAPE_NAME}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    platform::ComPtr<IKQImage> frame;
    ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, 128, 64, MFIF_CbYCrY_16, 0, frame.put_void()), S_OK);
    void* p = nullptr;
    frame->GetPixels(&p);
    auto* bytes = static_cast<BYTE*>(p);
    for (int i = 0; i < 128 * 64 * 2; i += 2) {
        bytes[i] = 128;
        bytes[i + 1] = 126;
    }
    IKQImage* image = frame.get();
    EXPECT_TRUE(preset.Draw(0, &image, QZPropertySet(), Preview(L"TAPE")));
    // This format stores its rows from the top: the first row holds the black box.
    EXPECT_EQ(bytes[1], 16);
    EXPECT_EQ(bytes[63 * 128 * 2 + 1], 126);
}

TEST(BurnInPresetXml, PresetsRoundTripIncludingOneWithoutGroups)
{
    CBurnInPreset full(GUID{}, L"Dailies");
    full.SetLuminance(60);
    AddGroup(full, {QZKeyword::KW_TIMECODE}, 10, 90, BI_JUSTIFY_LEFT, BI_JUSTIFY_BOTTOM);
    AddGroup(full, {}, 90, 90, BI_JUSTIFY_RIGHT, BI_JUSTIFY_BOTTOM);
    CBurnInPreset bare(GUID{}, L"Bare");
    boost::shared_ptr<QZDomDocument> loaded;
    const auto root = ThroughFile(
        [&](const boost::shared_ptr<QZDomElement>& parent) {
            std::wstring error;
            ASSERT_TRUE(full.Save(parent, error));
            ASSERT_TRUE(bare.Save(parent, error));
        },
        loaded);
    const auto children = root->ChildNodes();
    ASSERT_EQ(children->Count(), 2u);
    CBurnInPreset first(GUID{}, L"");
    std::wstring error;
    ASSERT_TRUE(first.Load(children->At(0), error)) << Narrow(error);
    EXPECT_EQ(first.GetName(), L"Dailies");
    EXPECT_EQ(first.GetLuminance(), 60);
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    first.GetGroups(groups);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups.front()->GetPercentX(), 10);
    EXPECT_TRUE(groups.back()->GetKeywordList().empty());
    CBurnInPreset second;
    ASSERT_TRUE(second.Load(children->At(1), error)) << Narrow(error);
    EXPECT_EQ(second.GetName(), L"Bare");
    second.GetGroups(groups);
    EXPECT_TRUE(groups.empty());
}

struct PresetLoadCase {
    std::string xml;
    bool ok;
    std::wstring error;
};

class BurnInPresetLoad : public ::testing::TestWithParam<PresetLoadCase> {};

std::string PresetXml(const std::string& version, const std::string& groups)
{
    return "<BurnInPreset><Version>" + version +
           "</Version><BurnIn>P</BurnIn><BurnInLuminance>80</BurnInLuminance><BurnInGroupList>" + groups +
           "</BurnInGroupList></BurnInPreset>";
}

TEST_P(BurnInPresetLoad, VersionsAndGroupListEntries)
{
    boost::shared_ptr<QZDomDocument> document;
    const auto root = RootOf(GetParam().xml, document);
    CBurnInPreset preset(GUID{}, L"Before");
    std::wstring error;
    EXPECT_EQ(preset.Load(root, error), GetParam().ok);
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, BurnInPresetLoad,
                         ::testing::Values(PresetLoadCase{PresetXml("1.7", ""), true, L""},
                                           PresetLoadCase{"<Root>" + PresetXml("1.0", "") + "</Root>", true, L""},
                                           PresetLoadCase{PresetXml("2.0", ""), false, L"Invalid Version found"},
                                           PresetLoadCase{PresetXml("10.0", ""), false, L"Invalid Version found"},
                                           PresetLoadCase{PresetXml("1", ""), false, L"Invalid Version found"},
                                           PresetLoadCase{PresetXml("1.0", "<!-- note --><BurnInGroup/>"), false,
                                                          L"Invalid BurnInGroup tag"},
                                           PresetLoadCase{PresetXml("1.0", "<Other/>"), false,
                                                          L"Invalid BurnInGroup tag"}));

} // namespace
