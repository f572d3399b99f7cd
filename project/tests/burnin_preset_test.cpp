/*
 * Checks a burn-in preset from its group list to the pixels it draws and the XML it writes. The
 * keyword tests go through a probe to the text values of one frame, so timecodes and key numbers
 * are compared as strings without drawing. The drawing tests fill a frame with one grey value,
 * call Draw and look at which bytes changed. One of them shares a text thread among several
 * writing threads, and its frames must equal those drawn by a single caller. The XML tests save
 * through a file and load into other presets, then run a table of versions and group lists.
 */
#include "burnin_fixtures.h"
#include "output_preset_fixture.h"
#include "xml_file.h"

#include <quaymark/burnin_preset.h>
#include <quaymark/burnin_text_thread.h>
#include <quaymark/property_set.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>
#include <platform/debug_output.h>
#include <tessel/edgecode.h>

#include <tovaline_testing/gui_application.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

using namespace Quaymark;
using namespace quaymark_test;

namespace Quaymark {

// The keyword values the drawing puts on one frame.
struct CBurnInPresetKeywordsProbe {
    // Passes its arguments straight to FillKeywordMap and returns its result, which
    // KeywordsOfFrame expects to be 0.
    static long Fill(const CBurnInPreset& preset, unsigned int frameOffset, const QZPropertySet& properties,
                     const tagPreviewInfo& preview, CBurnInPreset::KeywordValues& values)
    {
        return preset.FillKeywordMap(frameOffset, properties, preview, values);
    }
};

} // namespace Quaymark

namespace {

// Appends a group with a fixed font, size and separator, since the index -1 adds at the end of the
// list. It uses EXPECT_TRUE because ASSERT_TRUE cannot stand in a function that returns a value.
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
    // Each preset made without an identifier gets one of its own, so two of them must differ.
    EXPECT_NE(preset.GetGUID(), CBurnInPreset().GetGUID());
}

TEST(BurnInPreset, CopiesDuplicateOrShareGroupsAsAsked)
{
    auto source = boost::shared_ptr<CBurnInPreset>(new CBurnInPreset(GUID{1, 2, 3, {}}, L"Dailies"));
    auto first = AddGroup(*source, {QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    boost::shared_ptr<QZBurnInGroup> inserted;
    // The index 0 puts this group in front of the one added before it.
    source->CreateGroup(5, 5, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, {}, L"", 0, L"-", inserted, 0);
    std::list<boost::shared_ptr<QZBurnInGroup>> groups;
    source->GetGroups(groups);
    EXPECT_EQ(groups.front(), inserted);

    // Clone keeps the identifier but makes new group objects with the same content. Changing a
    // group of the clone therefore leaves the source alone.
    const auto clone = source->Clone();
    EXPECT_EQ(clone->GetGUID(), source->GetGUID());
    std::list<boost::shared_ptr<QZBurnInGroup>> cloneGroups;
    clone->GetGroups(cloneGroups);
    ASSERT_EQ(cloneGroups.size(), 2u);
    EXPECT_NE(cloneGroups.back(), first);
    EXPECT_EQ(cloneGroups.back()->GetKeywordList().size(), 1u);

    // Building a preset from the interface pointer takes over the name but gives a new identifier,
    // unlike Clone.
    const boost::shared_ptr<QZBurnInPreset> asInterface = source;
    const CBurnInPreset derived(asInterface);
    EXPECT_NE(derived.GetGUID(), source->GetGUID());
    EXPECT_EQ(derived.GetName(), L"Dailies");

    CBurnInPreset other(GUID{}, L"Other");
    // CopyInfo shares the group objects instead of duplicating them, so a change to a group
    // through one preset shows in the other.
    other.CopyInfo(source);
    std::list<boost::shared_ptr<QZBurnInGroup>> shared;
    other.GetGroups(shared);
    EXPECT_EQ(shared.back(), first);

    EXPECT_TRUE(source->DeleteGroup(first));
    // The pointer is still valid, but the group is no longer in the list, so a second deletion
    // reports failure.
    EXPECT_FALSE(source->DeleteGroup(first));
}

// Owns the image through the smart pointer and keeps its size, which the pixel arithmetic needs. A
// pointer from Pixels() is good only while the image lives.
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
    // Sets all four bytes of each pixel to the same value. The cast makes the product a size_t
    // before it can overflow a LONG; 320 by 180 pixels give 230400 bytes.
    std::memset(f.Pixels(), grey, static_cast<std::size_t>(w) * h * 4);
    return f;
}

tagPreviewInfo Preview(const wchar_t* tape)
{
    // The zeroed structure means no key number and an output size of 0 unless a test sets them. It
    // also supplies the end of the string, because wcsncpy writes none when the text fills the
    // whole count.
    tagPreviewInfo info{};
    std::wcsncpy(info.tapeName, tape, 259);
    return info;
}

// How many pixels of the picture's region (x, y from the top-left) differ from grey.
int Changed(const Frame& f, LONG x0, LONG y0, LONG x1, LONG y1, BYTE grey)
{
    // The right and lower limits are exclusive. Rows are stored from the bottom up, so in a frame
    // 180 high the top row, y = 0, is stored row 179. Only the first byte of each four-byte pixel
    // is compared.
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
    // The limits ask for more than a quarter of each corner region, 100 of 400 pixels here and 50
    // of 200 below. This leaves room for the shapes of the letters while still proving that text
    // stands there.
    EXPECT_GT(Changed(frame, 0, 0, 40, 10, 100), 100);
    EXPECT_GT(Changed(frame, 300, 170, 320, 180, 100), 50);
    // This region surrounds the centre at 160, 90, where the group without text would have drawn.
    EXPECT_EQ(Changed(frame, 100, 60, 220, 120, 100), 0);
}

TEST(BurnInPresetDraw, PresetWithoutTextLeavesTheFrame)
{
    // A preset made with an identifier and a name starts without groups, whereas the default
    // constructor adds one. The two presets here cover no group at all and a group without
    // keywords; for both, Draw succeeds and changes nothing.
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
    // Each pixel takes two bytes, colour first and brightness second. The even bytes get the
    // neutral colour value 128 and the odd ones a medium brightness of 126, so byte 1 is the
    // brightness of the first pixel.
    for (int i = 0; i < 128 * 64 * 2; i += 2) {
        bytes[i] = 128;
        bytes[i + 1] = 126;
    }
    IKQImage* image = frame.get();
    EXPECT_TRUE(preset.Draw(0, &image, QZPropertySet(), Preview(L"TAPE")));
    // This format stores its rows from the top: the first row holds the black box.
    EXPECT_EQ(bytes[1], 16);
    // The brightness of the first pixel in the last stored row, byte 16129, lies outside the box
    // and keeps its value.
    EXPECT_EQ(bytes[63 * 128 * 2 + 1], 126);
}

// Builds the properties of a clip whose timecode starts at the given label. The format is stored
// within the time value, so the rate travels with the start.
QZPropertySet TimecodeStart(tagKQTIMEFORMAT format, int hours, int minutes, int seconds, int frames)
{
    CKQTime start;
    EXPECT_EQ(start.ParseTimecode(hours, minutes, seconds, frames, format), S_OK);
    QZPropertySet properties;
    // The cast to the base structure selects the type that is put into the variant.
    EXPECT_TRUE(properties.SetPropertyValue(QZPropertyDictionary::wsTCStart,
                                            QZVariant(static_cast<const tagKQTIME&>(start)), true));
    return properties;
}

// Uses a preset without groups, which shows that the values depend on the frame, the properties
// and the preview and not on the keywords a group asks for.
CBurnInPreset::KeywordValues KeywordsOfFrame(unsigned int frameOffset, const QZPropertySet& properties,
                                             const tagPreviewInfo& preview)
{
    const CBurnInPreset preset(GUID{}, L"Keywords");
    CBurnInPreset::KeywordValues values;
    EXPECT_EQ(CBurnInPresetKeywordsProbe::Fill(preset, frameOffset, properties, preview, values), 0);
    return values;
}

TEST(BurnInKeywords, TimecodeAdvancesWithTheFrameInItsOwnFormat)
{
    struct Case {
        tagKQTIMEFORMAT format;
        int hours, minutes, seconds, frames;
        unsigned int frameOffset;
        const wchar_t* text;
    };
    // At 24 frames a second, offset 23 is the last frame of the first second and 24 starts the
    // next; 24 * 3600 frames make one hour. In the first drop-frame case, 59;28 plus one is 59;29,
    // and one more passes over ;00 and ;01 to 01:00;02. In the second, the tenth minute skips
    // nothing, so 09:59;29 is followed by 10:00;00.
    const Case cases[] = {
        {KQTF_SMPTE_FILM_24, 1, 0, 0, 0, 0, L"01:00:00:00"},
        {KQTF_SMPTE_FILM_24, 1, 0, 0, 0, 1, L"01:00:00:01"},
        {KQTF_SMPTE_FILM_24, 1, 0, 0, 0, 23, L"01:00:00:23"},
        {KQTF_SMPTE_FILM_24, 1, 0, 0, 0, 24, L"01:00:01:00"},
        {KQTF_SMPTE_FILM_24, 1, 0, 0, 0, 24 * 3600, L"02:00:00:00"},
        {KQTF_SMPTE_PAL_25, 0, 59, 59, 24, 1, L"01:00:00:00"},
        // Drop frame skips the first two labels of each minute but every tenth.
        {KQTF_SMPTE_NTSC_DF, 0, 0, 59, 28, 2, L"00:01:00;02"},
        {KQTF_SMPTE_NTSC_DF, 0, 9, 59, 29, 1, L"00:10:00;00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " +" << c.frameOffset);
        const auto values = KeywordsOfFrame(
            c.frameOffset, TimecodeStart(c.format, c.hours, c.minutes, c.seconds, c.frames), Preview(L""));
        EXPECT_EQ(values.at(QZKeyword::KW_TIMECODE), c.text);
    }
    // Every frame of a run shows its own label, one after the other.
    const QZPropertySet start = TimecodeStart(KQTF_SMPTE_FILM_24, 10, 0, 0, 0);
    // Covers two full seconds, so the carry from frames to seconds is included: frame 30 must read
    // 10:00:01:06.
    for (unsigned int frame = 0; frame < 48; ++frame) {
        wchar_t expected[16];
        std::swprintf(expected, 16, L"10:00:%02u:%02u", frame / 24, frame % 24);
        EXPECT_EQ(KeywordsOfFrame(frame, start, Preview(L"")).at(QZKeyword::KW_TIMECODE), expected);
    }
}

// A start held at the 24p count of the clip's first preset and a row preset of
// 50p: the burnt-in timecode counts the output's frames from the start the row
// shows, as the output's own timecode does.
class BurnInAtThePresetsRate : public OutputPresetTest {};

TEST_F(BurnInAtThePresetsRate, AStartHeldAtAnEarlierRateCountsTheOutputsFrames)
{
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"fifty", preset) && preset);
    constexpr int k720p50 = 5;
    ASSERT_TRUE(preset->SetVideoFormat(k720p50));
    // The start is counted at 24 and the output at 50. Frame 30 must therefore read 00:10:00:30,
    // where a count at 24 would give 00:10:01:06, and the second is full only at frame 50.
    QZPropertySet properties = TimecodeStart(KQTF_SMPTE_FILM_24, 0, 10, 0, 0);
    ASSERT_TRUE(properties.SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), true));
    for (const auto& [frame, text] :
         {std::pair{0u, L"00:10:00:00"}, std::pair{30u, L"00:10:00:30"}, std::pair{50u, L"00:10:01:00"}}) {
        SCOPED_TRACE(frame);
        EXPECT_EQ(KeywordsOfFrame(frame, properties, Preview(L"")).at(QZKeyword::KW_TIMECODE), text);
    }
}

TEST(BurnInKeywords, KeyNumberAdvancesWithTheFrameAndShowsItsHeader)
{
    tagPreviewInfo preview = Preview(L"");
    // Without this flag the keyword shows its placeholder, whatever knStart holds.
    preview.hasKeyNumber = true;
    std::wcscpy(preview.knStart.text, L"KJ234567");
    preview.knStart.count = 100;
    preview.knStart.offset = 5;
    preview.knStart.filmType = EC_FILM_35MM_4PERF;
    preview.knStart.format = EC_FORMAT_FEET_4;
    // 35 mm 4-perf counts 16 frames a foot: the start is frame 1605 of the roll.
    const LONGLONG start = 100 * 16 + 5;
    // The offsets lie around the change of foot. The start is 100+05, so offset 10 is 100+15, the
    // last frame of that foot, and 11 is 101+00. Offset 16000 is exactly 1000 feet on, at 1100+05.
    for (unsigned int frame : {0u, 1u, 10u, 11u, 16000u}) {
        SCOPED_TRACE(frame);
        // Here the expected text comes from HJ::EdgeCode, so this loop checks the counting. The
        // two literal strings after it fix the layout of the text as well.
        const HJ::EdgeCode absolute(L"KJ234567", start + frame, EC_FILM_35MM_4PERF, EC_FORMAT_FEET_4);
        wchar_t expected[40] = {};
        ASSERT_EQ(absolute.GetString(40, expected, true, true), S_OK);
        EXPECT_EQ(KeywordsOfFrame(frame, QZPropertySet(), preview).at(QZKeyword::KW_KEY_NUMBER), expected);
    }
    EXPECT_EQ(KeywordsOfFrame(0, QZPropertySet(), preview).at(QZKeyword::KW_KEY_NUMBER), L"KJ 23 4567-0100+05");
    EXPECT_EQ(KeywordsOfFrame(11, QZPropertySet(), preview).at(QZKeyword::KW_KEY_NUMBER), L"KJ 23 4567-0101+00");
}

TEST(BurnInKeywords, TextsComeFromTheClipAndPlaceholdersStandForMissingOnes)
{
    QZPropertySet properties;
    const std::pair<const std::wstring*, const wchar_t*> texts[] = {
        {&QZPropertyDictionary::wsEye, L"Left"},
        {&QZPropertyDictionary::wsProject, L"Harbour"},
        {&QZPropertyDictionary::wsScene, L"12A"},
        {&QZPropertyDictionary::wsComment, L""},
    };
    for (const auto& [name, text] : texts)
        ASSERT_TRUE(properties.SetPropertyValue(*name, QZVariant(text), true));
    // This sets a start that is present but undefined, which is a different case from the missing
    // property tested further down.
    ASSERT_TRUE(properties.SetPropertyValue(QZPropertyDictionary::wsTCStart,
                                            QZVariant(static_cast<const tagKQTIME&>(CKQTime::Undefined)), true));
    const auto values = KeywordsOfFrame(7, properties, Preview(L"A001"));
    EXPECT_EQ(values.at(QZKeyword::KW_EYE), L"Left");
    EXPECT_EQ(values.at(QZKeyword::KW_PROJECT), L"Harbour");
    EXPECT_EQ(values.at(QZKeyword::KW_SCENE), L"12A");
    EXPECT_EQ(values.at(QZKeyword::KW_TAPE_NAME), L"A001");
    // KW_SKIP stands for a line break within the text of a group.
    EXPECT_EQ(values.at(QZKeyword::KW_SKIP), L"\r\n");
    // An empty text, an undefined start and an absent key number keep the placeholders.
    EXPECT_EQ(values.at(QZKeyword::KW_COMMENT), L"**CommentN/A**");
    EXPECT_EQ(values.at(QZKeyword::KW_TIMECODE), L"**TimeCodeN/A**");
    EXPECT_EQ(values.at(QZKeyword::KW_KEY_NUMBER), L"**KeyNumberN/A**");
    // KW_NEW_GROUP has no entry at all, not even a placeholder, which is why this asks for the
    // count instead of the value.
    EXPECT_EQ(values.count(QZKeyword::KW_NEW_GROUP), 0u);

    // With no properties and an empty tape name, each keyword listed below falls back to its own
    // placeholder. Some texts do not follow the keyword's name, such as ParserSettingsFile for
    // KW_RLX_FILE, so they are written out one by one.
    const auto empty = KeywordsOfFrame(0, QZPropertySet(), Preview(L""));
    const std::pair<QZKeyword::QZKeywordID, const wchar_t*> placeholders[] = {
        {QZKeyword::KW_EYE, L"**EyeN/A**"},
        {QZKeyword::KW_KEY_NUMBER, L"**KeyNumberN/A**"},
        {QZKeyword::KW_TIMECODE, L"**TimeCodeN/A**"},
        {QZKeyword::KW_PROJECT, L"**ProjectNameN/A**"},
        {QZKeyword::KW_SCENE, L"**SceneN/A**"},
        {QZKeyword::KW_TAPE_NAME, L"**TapeNameN/A**"},
        {QZKeyword::KW_COMMENT, L"**CommentN/A**"},
        {QZKeyword::KW_CHROMA, L"**ChromaN/A**"},
        {QZKeyword::KW_DEBAYER, L"**DebayerN/A**"},
        {QZKeyword::KW_OLPF, L"**OLPFCompensationN/A**"},
        {QZKeyword::KW_ISO, L"**ISON/A**"},
        {QZKeyword::KW_RESOLUTION, L"**ResolutionN/A**"},
        {QZKeyword::KW_RLX_FILE, L"**ParserSettingsFileN/A**"},
    };
    for (const auto& [id, text] : placeholders)
        EXPECT_EQ(empty.at(id), text) << id;
}

// The drawn timecode changes from frame to frame; the same frame draws the same.
TEST(BurnInPresetDraw, TimecodeTextChangesFromFrameToFrame)
{
    CBurnInPreset preset(GUID{}, L"Timecode");
    AddGroup(preset, {QZKeyword::KW_TIMECODE}, 50, 100, BI_JUSTIFY_CENTER, BI_JUSTIFY_BOTTOM);
    const QZPropertySet start = TimecodeStart(KQTF_SMPTE_FILM_24, 1, 0, 0, 0);
    std::vector<Frame> frames;
    // The third frame repeats the offset of the first. It must match the first byte for byte,
    // while the second must differ from it.
    for (unsigned int offset : {0u, 1u, 0u}) {
        frames.push_back(GreyFrame(320, 180, 100));
        IKQImage* image = frames.back().image.get();
        ASSERT_TRUE(preset.Draw(offset, &image, start, Preview(L"")));
    }
    const std::size_t bytes = 320 * 180 * 4;
    // The text stands in the bottom rows, which the image library stores first.
    const std::size_t textRows = 320 * 30 * 4;
    EXPECT_NE(std::memcmp(frames[0].Pixels(), frames[1].Pixels(), textRows), 0);
    EXPECT_EQ(std::memcmp(frames[0].Pixels(), frames[2].Pixels(), bytes), 0);
    EXPECT_EQ(std::memcmp(frames[0].Pixels() + textRows, frames[1].Pixels() + textRows, bytes - textRows), 0);
}

// A run's text is made on its text thread for every writing thread: the frames
// equal those drawn with the text made on the caller's own thread.
TEST(BurnInPresetDraw, TextMadeOnARunsTextThreadEqualsTextMadeByTheCaller)
{
    CBurnInPreset preset(GUID{}, L"Threads");
    AddGroup(preset, {QZKeyword::KW_TIMECODE}, 50, 100, BI_JUSTIFY_CENTER, BI_JUSTIFY_BOTTOM);
    AddGroup(preset, {QZKeyword::KW_TAPE_NAME}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    const QZPropertySet start = TimecodeStart(KQTF_SMPTE_FILM_24, 1, 0, 0, 0);
    tagPreviewInfo preview = Preview(L"A001");
    // PrepareText receives no frame, so the size of the output has to come from the preview. It is
    // set to the size of the frames drawn below.
    preview.outputWidth = 320;
    preview.outputHeight = 180;
    constexpr unsigned int kFrames = 12;
    // These frames are the reference. They are drawn one after the other without a text thread,
    // from the same preset, start and preview.
    std::vector<Frame> here;
    for (unsigned int offset = 0; offset < kFrames; ++offset) {
        here.push_back(GreyFrame(320, 180, 100));
        IKQImage* image = here.back().image.get();
        ASSERT_TRUE(preset.Draw(offset, &image, start, preview));
    }
    CBurnInTextThread text;
    // The text thread must be prepared before the writers start, with the same start and preview
    // that they pass to Draw.
    ASSERT_EQ(preset.PrepareText(text, start, preview), S_OK);
    std::vector<Frame> there;
    // All frames exist before the first writer starts. The vector no longer grows while threads
    // use it, and each writer touches only the frames whose offset it has drawn from the counter.
    for (unsigned int offset = 0; offset < kFrames; ++offset)
        there.push_back(GreyFrame(320, 180, 100));
    std::atomic<unsigned int> next{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> writers;
    for (int i = 0; i < 4; ++i)
        writers.emplace_back([&] {
            // The shared counter gives each offset to exactly one writer, and a writer stops when
            // it receives 12 or more. The order in which the threads reach Draw is not fixed, so
            // the text thread has to serve frames out of sequence.
            for (unsigned int offset = next++; offset < kFrames; offset = next++) {
                IKQImage* image = there[offset].image.get();
                // Failures are only counted here and checked on the main thread once the writers
                // have been joined.
                failed += !preset.Draw(offset, &image, start, preview, &text);
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failed.load(), 0);
    for (unsigned int offset = 0; offset < kFrames; ++offset)
        EXPECT_EQ(std::memcmp(here[offset].Pixels(), there[offset].Pixels(), 320 * 180 * 4), 0) << "frame " << offset;
    // Guards the comparison above: if the text were missing or the same on all frames, the two
    // sets could match without proving anything.
    EXPECT_NE(std::memcmp(here[0].Pixels(), here[1].Pixels(), 320 * 180 * 4), 0);
}

// The output handler is a plain function and cannot carry a variable of the test, so the text is
// gathered in a global. It is appended because a report may arrive in several pieces.
std::string g_drawLog;
void KeepDrawLog(const char* text)
{
    g_drawLog += text;
}

// A frame the drawing cannot work on is refused, and the report says which
// preset, which frame and why.
TEST(BurnInPresetDraw, AFrameThatCannotBeDrawnOnIsReported)
{
    CBurnInPreset preset(GUID{}, L"Dailies");
    AddGroup(preset, {QZKeyword::KW_TAPE_NAME}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    platform::ComPtr<IKQImage> unallocated;
    // The image is created and given a format but never gets memory for its pixels.
    ASSERT_EQ(qbILCreateImage(IID_IKQImage, unallocated.put_void()), S_OK);
    unallocated->SetFormat(MFIF_RGBA_RAW_32);
    g_drawLog.clear();
    // The former handler is kept and put back before the log is examined. The checks in between
    // are EXPECTs, which do not leave the function, so the line that restores it is reached.
    const platform::DebugOutputHandler before = platform::SetDebugOutputHandler(KeepDrawLog);
    IKQImage* image = unallocated.get();
    EXPECT_FALSE(preset.Draw(4, &image, QZPropertySet(), Preview(L"A001")));
    // The second case passes a valid address that holds a null image pointer, which must be
    // reported with a reason of its own.
    IKQImage* none = nullptr;
    EXPECT_FALSE(preset.Draw(5, &none, QZPropertySet(), Preview(L"A001")));
    platform::SetDebugOutputHandler(before);
    // The match stops after "(0x", so this check leaves the status value open. The one for frame 5
    // includes 0x80004003, the Windows code for an invalid pointer.
    EXPECT_NE(g_drawLog.find("Burning in \"Dailies\" on frame 4 failed: the frame has no pixels (0x"),
              std::string::npos)
        << g_drawLog;
    EXPECT_NE(g_drawLog.find("Burning in \"Dailies\" on frame 5 failed: there is no frame to draw on (0x80004003)"),
              std::string::npos)
        << g_drawLog;
}

TEST(BurnInPresetXml, PresetsRoundTripIncludingOneWithoutGroups)
{
    CBurnInPreset full(GUID{}, L"Dailies");
    full.SetLuminance(60);
    AddGroup(full, {QZKeyword::KW_TIMECODE}, 10, 90, BI_JUSTIFY_LEFT, BI_JUSTIFY_BOTTOM);
    // A group without keywords must be written and read back too, so that the number of groups
    // stays the same.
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
    // The default constructor gives this preset the name "<EMPTY>" and one group. Loading a preset
    // without groups must replace the name and remove that group.
    CBurnInPreset second;
    ASSERT_TRUE(second.Load(children->At(1), error)) << Narrow(error);
    EXPECT_EQ(second.GetName(), L"Bare");
    // The list still holds the two groups of the first preset, so GetGroups has to replace its
    // content and not add to it.
    second.GetGroups(groups);
    EXPECT_TRUE(groups.empty());
}

// One document, whether Load must accept it, and the error text expected afterwards, which is
// empty on success.
struct PresetLoadCase {
    std::string xml;
    bool ok;
    std::wstring error;
};

class BurnInPresetLoad : public ::testing::TestWithParam<PresetLoadCase> {};

// Only the version and the content of the group list vary; the name and the luminance are fixed
// and valid, so a refusal comes from one of the two.
std::string PresetXml(const std::string& version, const std::string& groups)
{
    return "<BurnInPreset><Version>" + version +
           "</Version><BurnIn>P</BurnIn><BurnInLuminance>80</BurnInLuminance><BurnInGroupList>" + groups +
           "</BurnInGroupList></BurnInPreset>";
}

TEST_P(BurnInPresetLoad, VersionsAndGroupListEntries)
{
    boost::shared_ptr<QZDomDocument> document;
    // The root itself is passed to Load, so the table decides whether that element is the preset
    // or a parent around it.
    const auto root = RootOf(GetParam().xml, document);
    CBurnInPreset preset(GUID{}, L"Before");
    std::wstring error;
    EXPECT_EQ(preset.Load(root, error), GetParam().ok);
    EXPECT_EQ(error, GetParam().error);
}

// Any minor version of 1 passes, as 1.7 shows. "10.0" proves that a leading 1 is not enough, and
// "1" that the part after the dot is required. The second case wraps the preset in another
// element, which Load accepts as well. In the last two, a list with a comment and an empty group
// fails with the same message as one with a foreign element.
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
