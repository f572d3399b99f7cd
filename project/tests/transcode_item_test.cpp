// Transcode items: their record, properties, permissions, names and their
// "Transcode" section in project and batch-transcode files.
#include "transcode_item_fixture.h"

#include "properties/property_text.h"

#include <quaymark/burnin_manager.h>
#include <quaymark/burnin_preset.h>
#include <quaymark/frame_composition.h>
#include <quaymark/library_settings.h>
#include <quaymark/name_helpers.h>
#include <quaymark/xsd_helpers.h>

#include <kestral/time_value.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace Quaymark;
using namespace quaymark_test;
using P = QZPropertyDictionary;

namespace {

// Tells from the text alone whether an expected label counts drop frame: "02:01:00;04" gives true
// and "02:01:00:04" gives false. The preset tests pass the answer to
// GetTimeFormatFromOutputPreset, so a wrong separator in a table's expected start also changes the
// time format that the held start is compared with.
bool MarksDropFrameText(const std::wstring& text)
{
    return text.find(L';') != std::wstring::npos;
}

// Builds a path in the temporary directory with the process id in it, so that two runs of the
// tests at the same time don't share files. Nothing is created here: a test that needs the file to
// exist has to write it and remove it again.
std::string TempOutput(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("quaymark-item-" + std::to_string(getpid()) + "-" + name))
        .string();
}

// Makes the item straight over the fixture's group, without loading a section, to fix what holds
// before any value is set: which properties exist, what the item reports of a run, and what it
// reads through from its clip.
TEST_F(TranscodeItemTest, ANewItemHasTheClipPropertiesAndHasNotRun)
{
    CTranscodeItem item(group.get());
    const CAbstractTranscodeItem& asItem = item;
    EXPECT_EQ(asItem.GetGroup(), static_cast<QZAbstractGroup*>(group.get()));
    EXPECT_EQ(CTranscodeItem(nullptr).GetGroup(), nullptr);
    EXPECT_EQ(item.GetStatus(), TranscodeNotStarted);
    // Starts as true so that the false expected afterwards shows that IsTranscoded writes its
    // argument even when it returns false.
    bool succeeded = true;
    EXPECT_FALSE(item.IsTranscoded(succeeded));
    EXPECT_FALSE(succeeded);
    for (const std::wstring* name :
         {&P::wsComment, &P::wsScene, &P::wsEye, &P::wsProject, &P::wsTapeName, &P::wsKNStart, &P::wsTCStart,
          &P::wsEdgeTC, &P::wsUseFilmInfo, &P::wsUseTapeInfo, &P::wsUseMXFAudio, &P::wsUseWAVAudio, &P::wsOutputPreset,
          &P::wsSrcBitsPerChannel}) {
        // Presence alone is tested in this loop: the permission is needed as an argument, but its
        // value is left unchecked.
        QZProperty::Permission permission = QZProperty::PermissionNone;
        EXPECT_TRUE(item.GetPropertyPermission(*name, permission)) << Narrow(*name);
    }
    QZProperty::Permission permission = QZProperty::PermissionNone;
    // The counterexample to the loop above: the dictionary knows this name, yet a transcode item
    // doesn't hold it, and the lookup reports that with false.
    EXPECT_FALSE(item.GetPropertyPermission(P::wsChroma, permission));
    EXPECT_EQ(item.GetGroupName(), L"A001C003");
    // Both counts are those given to the source information in SetUp. The fixture marks the source
    // as a stream there, which makes the clip count the 24 frames of its record.
    EXPECT_EQ(item.GetFrameCount(), 24);
    EXPECT_EQ(item.GetAudioChannelCount(), 2);
}

// Runs one item per result code. SetResult alone decides the status, what IsTranscoded reports and
// whether the properties can still be edited, so no transcode has to take place.
TEST_F(TranscodeItemTest, TheResultOfATranscodeSetsTheStatus)
{
    const struct {
        HRESULT result;
        int status;
        bool readOnly;
    } cases[] = {{E_ABORT, TranscodeCancelled, false}, {E_FAIL, TranscodeFailed, false}, {S_OK, 0, true}};
    for (const auto& c : cases) {
        CTranscodeItem item(group.get());
        item.SetResult(c.result);
        EXPECT_EQ(item.GetStatus(), c.status);
        // Starts as false, so the S_OK row can pass only if IsTranscoded sets it. For the
        // cancelled and failed rows the function itself still returns true, since the item did
        // run.
        bool succeeded = false;
        EXPECT_TRUE(item.IsTranscoded(succeeded));
        EXPECT_EQ(succeeded, c.status == 0);
        // After a success the item's values describe what was written, so setting them is refused.
        // After a cancel or a failure the same calls succeed and the item can be changed.
        EXPECT_EQ(item.SetPropertyValue(P::wsScene, QZVariant(L"7"), false), !c.readOnly);
        EXPECT_EQ(item.SetPropertyValue(P::wsTapeName, QZVariant(L"T"), false), !c.readOnly);
    }
}

TEST_F(TranscodeItemTest, NamesArePlainCaseSensitiveAndBounded)
{
    // SetClipName returns true only when the held name changes. Setting "Clip" twice gives true
    // and then false, while "CLIP" counts as another name because the comparison minds case.
    CTranscodeItem item(group.get());
    EXPECT_TRUE(item.SetClipName(L"Clip"));
    EXPECT_FALSE(item.SetClipName(L"Clip"));
    EXPECT_TRUE(item.SetClipName(L"CLIP"));
    // Too long for the record: refused, the name kept.
    EXPECT_FALSE(item.SetClipName(std::wstring(260, L'x')));
    std::wstring name;
    EXPECT_EQ(item.GetClipName(name), 2);
    EXPECT_EQ(name, L"CLIP");
    // The longest name that is taken: 259 characters and the terminator fill a field of 260.
    // Together with the refusal of 260 characters above, this fixes the limit from both sides.
    EXPECT_TRUE(item.SetClipName(std::wstring(259, L'x')));
    // Names that could not be a clip's: the separator and control characters,
    // refused as the program's own editor refuses them.
    for (const wchar_t* bad : {L"a/b", L"/", L"a\tb", L"line\nbreak", L"bell\x07", L"del\x7F"}) {
        // The setter and IsValidClipName are checked on the same texts because they have to agree.
        // If one were changed alone, a name could pass the editor's check and then be refused by
        // the item, or the reverse.
        EXPECT_FALSE(item.SetClipName(bad)) << Narrow(bad);
        EXPECT_FALSE(IsValidClipName(bad)) << Narrow(bad);
    }
    // The name is read once after all the refusals: it must still be the last one accepted, which
    // shows that no refused text got into the record even in part.
    item.GetClipName(name);
    EXPECT_EQ(name, std::wstring(259, L'x'));
    EXPECT_TRUE(item.SetClipName(L"A001 C003 take:2"));
}

// With A001C003, A001C0031 and A001C0032 taken, the first free name is A001C0033. The items stand
// out of numeric order on purpose: a single walk that goes from 1 to 2 at the last item would miss
// that 2 was already passed as the second.
TEST_F(TranscodeItemTest, UniqueNamesCountOnFromTheGroupsName)
{
    // Hands each item out as a pointer to its base, since the list that MakeUniqueName walks holds
    // that type.
    auto named = [this](const std::wstring& name) {
        boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(group.get()));
        item->SetClipName(name);
        return boost::shared_ptr<QZTranscode>(item);
    };
    const std::list<boost::shared_ptr<QZTranscode>> items = {named(L"A001C003"), named(L"A001C0032"),
                                                             named(L"A001C0031")};
    // The rows cover the three outcomes: an empty name is made from the group's name and counted
    // on, a name already set ("Own name") is left as it is, and a group name that leaves nothing
    // usable ("<>" or empty) falls back to "ClipName". A dot at the end of the group's name
    // doesn't reach the result.
    const struct {
        const wchar_t* group;
        const wchar_t* before;
        const wchar_t* after;
    } cases[] = {
        {L"A001C003", L"", L"A001C0033"}, // each match counts on and walks the list again
        {L"A001C003.", L"", L"A001C0033"}, {L"A001C003", L"Own name", L"Own name"},
        {L"<>", L"", L"ClipName"},         {L"", L"", L"ClipName"},
    };
    for (const auto& c : cases) {
        CTranscodeItem item(group.get());
        item.SetClipName(c.before);
        item.MakeUniqueName(c.group, items);
        std::wstring name;
        item.GetClipName(name);
        EXPECT_EQ(name, c.after) << Narrow(c.group);
    }

    auto item = Loaded(TranscodeSection("/media/out/old.mov"));
    // The loaded name has to be emptied first, because MakeUniqueName leaves an item that already
    // has a name alone, as the "Own name" row shows.
    item->SetClipName(L"");
    item->MakeUniqueName(L"A001C003", items);
    std::wstring path;
    item->GetOutputPath(path);
    // The output follows the new name: the folder /media/out stays, the file name changes from
    // "old" to the clip's name, and the extension is .mxf although the loaded path ended in .mov.
    EXPECT_EQ(path, L"/media/out/A001C0033.mxf");
}

// Only "/" parts a path here: a name that another system's rules would split at
// a backslash or a colon, or trim at a trailing dot or space, is a clip's name
// as it stands, and each item of the clip names its output from its own name.
TEST_F(TranscodeItemTest, ANameOfAnyCharacterButTheSeparatorNamesItsItemsOutputs)
{
    // The doubled backslashes are C++ escapes: the first text is a K, a real backslash and then
    // "xE9011", not a character code. Device names, drive letters, server paths and wildcards of
    // other systems stand in the list because none of them may be treated specially.
    for (const wchar_t* taken : {L"K\\xE9011", L"a\\b", L"\\", L"\\\\server\\share", L"C:\\x", L"C:", L"take:2",
                                 L"trailing ", L"trailing\\", L" lead", L"con", L"a<b>|c?*\""}) {
        SCOPED_TRACE(Narrow(taken));
        EXPECT_TRUE(IsValidClipName(taken));
        auto first = Loaded(TranscodeSection("/media/out/old.mxf"));
        ASSERT_TRUE(first->SetClipName(taken));
        std::wstring name;
        first->GetClipName(name);
        EXPECT_EQ(name, taken);
        // A second item of the clip counts on from the clip's name, in a folder
        // whose name holds a backslash and a colon too.
        const std::list<boost::shared_ptr<QZTranscode>> items = {first};
        auto second = Loaded(TranscodeSection("/media/C:\\Card\\A001/old.mxf"));
        // Emptied so that MakeUniqueName gives a name instead of keeping the loaded one. Since the
        // first item holds the bare name, the second gets it with a 1 behind it.
        second->SetClipName(L"");
        second->MakeUniqueName(taken, items);
        second->GetClipName(name);
        EXPECT_EQ(name, std::wstring(taken) + L"1");
        std::wstring path;
        second->GetOutputPath(path);
        // Folder and name are joined with nothing split off or trimmed: "C:" ends in "/C:1.mxf",
        // and "trailing " keeps its blank in "/trailing 1.mxf". The folder keeps its own
        // backslashes and colon too.
        EXPECT_EQ(path, L"/media/C:\\Card\\A001/" + std::wstring(taken) + L"1.mxf");
    }
}

// A relative path is completed from the current directory when it is set. Setting the same
// relative text again returns false, so a caller that passes it twice sees no change, even though
// the held text is the full path.
TEST_F(TranscodeItemTest, TheOutputPathIsMadeFull)
{
    CTranscodeItem item(group.get());
    EXPECT_TRUE(item.SetOutputPath(L"out/clip.mxf"));
    EXPECT_FALSE(item.SetOutputPath(L"out/clip.mxf"));
    std::wstring path;
    item.GetOutputPath(path);
    // Full, and in POSIX form like every path of the library.
    EXPECT_EQ(path, platform::FromUtf8((std::filesystem::current_path() / "out/clip.mxf").string()));
    EXPECT_NE(path, L"out/clip.mxf");
    // With the separator this is 301 characters, more than the 259 that fit the record, so the
    // path is refused as a clip name of that length is.
    EXPECT_FALSE(item.SetOutputPath(L"/" + std::wstring(300, L'a')));
}

// Properties are changed on a loaded item and then looked for in the record that the transcode is
// given. The path is loaded with .mov on purpose, so that the .mxf found later can only come from
// the preset's file type.
TEST_F(TranscodeItemTest, TheRecordTakesThePresetsFileTypeAndTheProperties)
{
    auto item = Loaded(TranscodeSection("/tmp/out/A001C003.mov"));
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"mxf out", preset));
    preset->SetVideoFileType(kVideoFileTypeMxf);
    ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));
    ASSERT_TRUE(item->SetPropertyValue(P::wsTapeName, QZVariant(L"TAPE02"), false));

    // Asked for after both changes, so that the record has to show them. The values not touched
    // come from the section: "01:00:00:00" is one hour, 3600 seconds, and "KJ234567-0100+05"
    // splits into the count 100 and the offset 5.
    const tagTranscodeInfo* info = item->GetTranscodeInfo();
    EXPECT_EQ(std::wstring(info->outputPath), L"/tmp/out/A001C003.mxf");
    EXPECT_EQ(std::wstring(info->tapeName), L"TAPE02");
    EXPECT_EQ(std::wstring(info->project), L"Feature");
    EXPECT_DOUBLE_EQ(info->startTC.seconds, 3600.0);
    EXPECT_EQ(info->knStart.count, 100);
    EXPECT_EQ(info->knStart.offset, 5u);
}

TEST_F(TranscodeItemTest, ClipTextsFillTheirFieldsOrAreRefusedWhole)
{
    // The records hold 260 characters with the terminator. A text set on the
    // item (as the program's table does) that is longer is never written past
    // the field: the field is left empty, and the item refuses to run.
    auto item = Loaded(TranscodeSection("/tmp/out/A001C003.mxf"));
    // The longest text that fits with its terminator. All five fields are filled to this limit at
    // once, so a write one character too far in any of them would be likely to show in the
    // comparison.
    const std::wstring fits(259, L'f');
    for (const std::wstring* name : {&P::wsTapeName, &P::wsProject, &P::wsEye, &P::wsScene, &P::wsComment})
        ASSERT_TRUE(item->SetPropertyValue(*name, QZVariant(fits), false)) << Narrow(*name);
    tagPreviewInfo preview;
    item->FillPreviewInfo(preview);
    for (const wchar_t* field : {preview.tapeName, preview.project, preview.eye, preview.scene, preview.comment})
        EXPECT_EQ(std::wstring(field), fits);
    EXPECT_EQ(std::wstring(item->GetTranscodeInfo()->tapeName), fits);

    for (const std::wstring* name : {&P::wsTapeName, &P::wsProject, &P::wsEye, &P::wsScene, &P::wsComment}) {
        SCOPED_TRACE(Narrow(*name));
        // A fresh item for each name, so that a single field is too long at a time and the message
        // found below can only be about that one.
        auto longer = Loaded(TranscodeSection("/tmp/out/A001C003.mxf"));
        // 510 characters is well past the field's 260. The other texts of the section contain no
        // "x", so finding that letter in any of the five fields would mean that part of the long
        // text was copied, be it into its own field or into a neighbour.
        ASSERT_TRUE(longer->SetPropertyValue(*name, QZVariant(std::wstring(510, L'x')), false));
        tagPreviewInfo filled;
        longer->FillPreviewInfo(filled);
        for (const wchar_t* field : {filled.tapeName, filled.project, filled.eye, filled.scene, filled.comment})
            EXPECT_EQ(std::wstring(field).find(L'x'), std::wstring::npos);
        // What refuses the run names the field.
        EXPECT_NE(ClipTextTooLong(*longer, kTranscodeTextSize).find(L"(510 characters, at most 259)"),
                  std::wstring::npos);
    }
    // The item whose texts are all exactly 259 characters long gives an empty message, which is
    // how ClipTextTooLong says that everything fits.
    EXPECT_EQ(ClipTextTooLong(*item, kTranscodeTextSize), L"");
}

// The end names the last frame and not the one after it: 24 frames from 01:00:00:00 end at
// 01:00:00:23. The rate isn't stored in the item but read through its preset, so a change of
// preset changes it at once.
TEST_F(TranscodeItemTest, FrameRateAndEndTimecodeComeFromThePreset)
{
    auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
    EXPECT_DOUBLE_EQ(item->GetFrameRate(), 24.0);
    std::wstring end;
    EXPECT_EQ(item->GetEndTimecode(end), 2);
    EXPECT_EQ(end, L"01:00:00:23");

    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"23.976", preset));
    ASSERT_TRUE(preset->SetVideoFormat(8));
    ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));
    // 24000/1001 has no exact value in a double, hence the tolerance. The whole rate of 24 above
    // can be compared directly.
    EXPECT_NEAR(item->GetFrameRate(), 24000.0 / 1001.0, 1e-9);
}

// A sound clip counts its sample frames: its item ends the sound's length of the
// preset's frames after its start, at every rate, the last frame begun counted
// whole; its preview reads no picture before or after its run.
TEST_F(TranscodeItemTest, ASoundClipEndsItsLengthInThePresetsFramesAfterItsStart)
{
    // The frames are the samples divided by 48000, times the preset's rate, rounded up, and the
    // end is one frame less after the start. For 96000 samples at 23.976 that is 47.95, so 48
    // frames and an end at 01:00:01:23. For 24001 samples at 24 it is just over 12, so 13 frames
    // and an end at 01:00:00:12.
    const struct {
        std::int32_t samples;
        const wchar_t* preset;
        const wchar_t* end;
    } cases[] = {
        {96000, L"720 24p (8 bits)", L"01:00:01:23"},      // 2 s: 48 frames
        {96000, L"720 23.976p (8 bits)", L"01:00:01:23"},  // 47.95 frames
        {96000, L"720 25p (8 bits)", L"01:00:01:24"},      // 50 frames
        {96000, L"720 29.97p (8 bits)", L"01:00:01:29"},   // 59.94 frames
        {96000, L"720 60p (8 bits)", L"01:00:01:59"},      // 120 frames
        {24001, L"720 24p (8 bits)", L"01:00:00:12"},      // one sample into a 13th frame
        {24000, L"720 24p (8 bits)", L"01:00:00:11"},      // half a second: 12 frames
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.preset) + " " + std::to_string(c.samples));
        Quaymark::CSourceFileInfo info;
        info.m_wsName = L"take";
        info.m_nFrameCount = c.samples;
        info.m_nAudioChannels = 2;
        // The rate is given as a fraction of 48000 over 1, which makes the frame count above a
        // count of samples per second of sound and not of pictures.
        info.m_nRateNumerator = 48000;
        info.m_nRateDenominator = 1;
        const boost::shared_ptr<CMediaGroup> sound(
            new CMediaGroup(nullptr, L"/media/take.wav", info, Quaymark::GroupCriteria()));
        ASSERT_FALSE(sound->HasPicture());
        // A sound file is a stream: the clip counts the frames of its record.
        sound->SetPropertyPermission(P::wsIsSrcStream, QZProperty::PermissionReadWrite);
        ASSERT_TRUE(sound->SetPropertyValue(P::wsIsSrcStream, QZVariant(true), false));
        boost::shared_ptr<QZOutputPreset> preset;
        ASSERT_TRUE(manager->FindPreset(c.preset, preset) && preset);
        boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(sound.get()));
        // Takes the clip's values without a section to load. The preset is set after it, so that
        // the row's preset is the one in force when the end is worked out.
        item->InitFromGroup();
        ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));
        tagKQTIME start{};
        // The label is read with the same preset as the item's, because the time it gives depends
        // on the rate it is read at.
        ASSERT_TRUE(GetKQTimeFromString(start, preset, L"01:00:00:00"));
        ASSERT_TRUE(item->SetPropertyValue(P::wsTCStart, QZVariant(start), false));
        std::wstring end;
        EXPECT_EQ(item->GetEndTimecode(end), 2);
        EXPECT_EQ(end, c.end);
        // There is no picture to show, so Preview has to give null both here and after the result
        // is set, without looking for a source or an output picture.
        EXPECT_EQ(item->Preview(0, nullptr), nullptr);
        item->SetResult(S_OK);
        EXPECT_EQ(item->Preview(0, nullptr), nullptr);
    }
    // A picture clip's item counts its own frames.
    auto pictures = Loaded(TranscodeSection("/tmp/x.mxf"));
    std::wstring end;
    EXPECT_EQ(pictures->GetEndTimecode(end), 2);
    EXPECT_EQ(end, L"01:00:00:23");
}

// The properties are taken out of the item's map to see what the getters do when a value they
// depend on can't be read: they leave the caller's variable as it was.
TEST_F(TranscodeItemTest, AFilmTypeIsOnlyGivenWhenTheKeyNumberCanBeRead)
{
    class Bare : public CTranscodeItem {
    public:
        Bare() : CTranscodeItem(nullptr) { GetMap().erase(P::wsKNStart); }
    } bare;
    int filmType = 99;
    // The return value is 2 here and for the loaded item further down as well. What tells the two
    // apart is the variable: the 99 stays when no film type was given.
    EXPECT_EQ(bare.GetFilmType(filmType), 2);
    EXPECT_EQ(filmType, 99);
    std::wstring end = L"kept";
    class NoStart : public CTranscodeItem {
    public:
        NoStart() : CTranscodeItem(nullptr) { GetMap().erase(P::wsTCStart); }
    } noStart;
    // Without a start there is nothing to count from: the call returns 4 where the other tests get
    // 2, and the text keeps what the caller had in it.
    EXPECT_EQ(noStart.GetEndTimecode(end), 4);
    EXPECT_EQ(end, L"kept");

    auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
    EXPECT_EQ(item->GetFilmType(filmType), 2);
    // The section's FilmType "35.4" is read as 35 mm with four perforations to the frame.
    EXPECT_EQ(filmType, EC_FILM_35MM_4PERF);
}

TEST_F(TranscodeItemTest, ThePreviewRecordTakesTheItemsValues)
{
    auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
    // Every part of the identifier has a different value, so a copy that mixes up or leaves out a
    // part can't compare equal.
    const GUID burnIn = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    item->SetBurnInPreset(burnIn);
    tagPreviewInfo preview;
    // Fills the record with a pattern before the call. The checks for a null lut, a stereo mode of
    // 0 and an empty eye then pass only if FillPreviewInfo writes those fields itself and doesn't
    // count on a cleared record from its caller.
    std::memset(&preview, 0xCD, sizeof preview);
    item->FillPreviewInfo(preview);
    EXPECT_EQ(preview.burnInPreset, burnIn);
    EXPECT_DOUBLE_EQ(preview.startTC.seconds, 3600.0);
    EXPECT_EQ(std::wstring(preview.tapeName), L"TAPE01");
    EXPECT_TRUE(preview.hasKeyNumber);
    EXPECT_EQ(preview.knStart.count, 100);
    EXPECT_EQ(preview.lut, nullptr);
    // The source size is that of the section's Width and Height. The output size comes out the
    // same here because the section's preset is a 1080 one.
    EXPECT_EQ(preview.sourceWidth, 1920);
    EXPECT_EQ(preview.sourceHeight, 1080);
    EXPECT_EQ(preview.outputWidth, 1920);
    EXPECT_EQ(preview.outputHeight, 1080);
    EXPECT_EQ(preview.stereoMode, 0);
    EXPECT_EQ(std::wstring(preview.eye), L"");
    EXPECT_EQ(std::wstring(preview.project), L"Feature");
    EXPECT_EQ(std::wstring(preview.scene), L"12");
    EXPECT_EQ(std::wstring(preview.comment), L"first take");
}

TEST_F(TranscodeItemTest, AProjectSectionRoundTripsWithItsIdentityAndResult)
{
    const std::string path = TempOutput("present.mxf");
    // The unnamed stream is closed at the end of this statement, so the file exists before the
    // item is loaded. A section marked SUCCEEDED is loaded as a success only while its output is
    // there.
    std::ofstream(path) << "x";
    auto item = Loaded(TranscodeSection(path, "<OutputResult>SUCCEEDED</OutputResult><ISO>800</ISO>"));
    EXPECT_EQ(item->GetStatus(), TranscodeSucceeded);
    QZProperty::Permission permission = QZProperty::PermissionNone;
    ASSERT_TRUE(item->GetPropertyPermission(P::wsComment, permission));
    // A success read from a file locks the properties just as SetResult with S_OK does.
    EXPECT_EQ(permission, QZProperty::PermissionReadOnly);

    // The second load has to come before the file is removed. In the other order the item would be
    // loaded as one whose output is missing, and the status check below would fail.
    auto again = Loaded(Saved(*item));
    std::filesystem::remove(path);
    const tagTranscodeInfo& a = item->Info();
    const tagTranscodeInfo& b = again->Info();
    EXPECT_EQ(a.clipID, b.clipID);
    EXPECT_EQ(a.tapeID, b.tapeID);
    EXPECT_EQ(a.filmID, b.filmID);
    EXPECT_EQ(std::wstring(b.clipName), L"A001C003");
    EXPECT_EQ(std::wstring(b.outputPath), platform::FromUtf8(path));
    EXPECT_EQ(b.frameCount, 24);
    EXPECT_EQ(b.audioChannelCount, 2u);
    // The ratio isn't in the section as such: it follows from 1920 by 1080 with a pixel ratio of
    // 1.0, which reduces to 16 by 9.
    EXPECT_EQ(b.aspectNumerator, 16);
    EXPECT_EQ(b.aspectDenominator, 9);
    EXPECT_EQ(again->GetStatus(), TranscodeSucceeded);
    for (const std::wstring* name :
         {&P::wsTCStart, &P::wsEdgeTC, &P::wsKNStart, &P::wsProject, &P::wsTapeName, &P::wsScene, &P::wsComment,
          &P::wsUseFilmInfo, &P::wsUseMXFAudio, &P::wsSrcBitsPerChannel, &P::wsOutputPreset, &P::wsISO}) {
        // The values are compared as text, so one loop can serve timecodes, flags, numbers, the
        // key number and the preset alike.
        std::wstring first;
        std::wstring second;
        EXPECT_TRUE(item->GetPropertyValueAs(*name, first)) << Narrow(*name);
        EXPECT_TRUE(again->GetPropertyValueAs(*name, second)) << Narrow(*name);
        EXPECT_EQ(first, second) << Narrow(*name);
    }
    std::wstring edge;
    again->GetPropertyValueAs(P::wsEdgeTC, edge);
    // Checked against a fixed value as well, because the loop above would also pass if both items
    // had read the edge timecode wrongly in the same way.
    EXPECT_EQ(edge, L"02:00:00:00");
}

// A batch file describes work to be done, so the section saved for it leaves out who the item was
// and how its run ended. Loading it gives a new item that has not run, even though the one saved
// had failed.
TEST_F(TranscodeItemTest, ABatchSectionCarriesNoIdentityOrResult)
{
    auto item = Loaded(TranscodeSection("/tmp/x.mxf", "<OutputResult>FAILED</OutputResult>"));
    EXPECT_EQ(item->GetStatus(), TranscodeFailed);
    const std::string batch = Saved(*item, true);
    EXPECT_EQ(batch.find("ClipID"), std::string::npos);
    EXPECT_EQ(batch.find("OutputResult"), std::string::npos);

    // The same text is loaded twice to show that the identifiers are made anew at each load. They
    // must differ from the saved item's and from each other's, or two items made from one batch
    // would share an identity.
    auto first = Loaded(batch, true);
    auto second = Loaded(batch, true);
    EXPECT_NE(first->Info().clipID, item->Info().clipID);
    EXPECT_NE(first->Info().clipID, second->Info().clipID);
    EXPECT_NE(first->Info().tapeID, second->Info().tapeID);
    EXPECT_EQ(first->GetStatus(), TranscodeNotStarted);
}

TEST_F(TranscodeItemTest, ASucceededItemWhoseOutputIsGoneGetsItsOwnState)
{
    // The file is never created, so the item loads as a success whose output can't be found.
    auto item = Loaded(TranscodeSection(TempOutput("missing.mxf"), "<OutputResult>SUCCEEDED</OutputResult>"));
    EXPECT_EQ(item->GetStatus(), TranscodeOutputMissing);
    bool succeeded = true;
    // The item did run, so the call returns true, while the argument turns false because there is
    // no output to use. It starts as true for that reason.
    EXPECT_TRUE(item->IsTranscoded(succeeded));
    EXPECT_FALSE(succeeded);
    // Saved as the success it was, so that the output is looked for again.
    EXPECT_NE(Saved(*item).find("<OutputResult>SUCCEEDED</OutputResult>"), std::string::npos);

    auto never = Loaded(TranscodeSection("/tmp/x.mxf"));
    EXPECT_EQ(never->GetStatus(), TranscodeNotStarted);
    EXPECT_EQ(Saved(*never).find("OutputResult"), std::string::npos);

    // A failing code other than E_FAIL and E_ABORT is saved as FAILED too: the file keeps the kind
    // of result, not the code.
    never->SetResult(E_ACCESSDENIED);
    EXPECT_NE(Saved(*never).find("<OutputResult>FAILED</OutputResult>"), std::string::npos);
}

// A sound clip's finished item wrote no picture file, only its side audio: it
// reopens finished while those files are there, WAV or MXF, and as missing when
// one of them is gone.
TEST_F(TranscodeItemTest, AFinishedSoundItemIsFinishedWhileItsSideFilesAreThere)
{
    // Each round loads the same section three times: before the side files exist, with all of them
    // there, and with one of them removed. The item has to come out as missing, finished and
    // missing again.
    for (const auto& [mxf, wav] : {std::pair{"true", "false"}, std::pair{"false", "true"}, std::pair{"true", "true"}}) {
        SCOPED_TRACE(std::string("MXF ") + mxf + ", WAV " + wav);
        std::string section = TranscodeSection(TempOutput("take.mxf"), "<OutputResult>SUCCEEDED</OutputResult>");
        // A width and height of 0 are how the section says that the clip has no picture. Without
        // them the item would be looked up by its picture file, which this test never writes.
        section = WithElement(WithElement(section, "Width", "0"), "Height", "0");
        section = WithElement(WithElement(section, "UseMXFAudio", mxf), "UseWAVAudio", wav);
        auto missing = Loaded(section);
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->GetStatus(), TranscodeOutputMissing);
        std::list<std::wstring> written;
        // The paths are asked of the item and not put together here, so the test follows the names
        // and folders that the item itself looks for when it is loaded.
        ASSERT_TRUE(SUCCEEDED(missing->GetWrittenPaths(written)));
        ASSERT_FALSE(written.empty());
        for (const std::wstring& path : written) {
            // The picture path must not be in the list, since no such file is written for a sound
            // clip and waiting for it would make the item missing for good.
            EXPECT_NE(path, platform::FromUtf8(TempOutput("take.mxf")));
            // The side files may lie in a folder of their own that doesn't exist yet, and opening
            // a stream doesn't create folders.
            std::filesystem::create_directories(std::filesystem::path(platform::ToUtf8(path)).parent_path());
            std::ofstream(platform::ToUtf8(path)) << "x";
        }
        // Loaded anew, because the search for the files is part of the load and the item above has
        // already settled on its status.
        auto finished = Loaded(section);
        EXPECT_EQ(finished->GetStatus(), TranscodeSucceeded);
        QZProperty::Permission permission = QZProperty::PermissionNone;
        ASSERT_TRUE(finished->GetPropertyPermission(P::wsTapeName, permission));
        EXPECT_EQ(permission, QZProperty::PermissionReadOnly);
        // One missing file is enough to lose the finished state, also in the round where both
        // kinds of side audio were asked for.
        std::filesystem::remove(platform::ToUtf8(written.back()));
        EXPECT_EQ(Loaded(section)->GetStatus(), TranscodeOutputMissing);
        // Clears up so that the next round starts with nothing written. The file already removed
        // above does no harm here, as removing a file that isn't there isn't an error.
        for (const std::wstring& path : written) {
            const std::filesystem::path file = platform::ToUtf8(path);
            std::filesystem::remove(file);
            std::error_code kept; // a folder that holds other files stays
            // A side file can lie directly in the temporary directory, which must not be removed.
            // For other folders the overload with an error code is used, so that a folder that
            // isn't empty stays and no exception ends the test.
            if (file.parent_path() != std::filesystem::temp_directory_path())
                std::filesystem::remove(file.parent_path(), kept);
        }
    }
}

// Side audio carries eight channels: a new item of a clip of more asks for
// none and says so, and a batch or project asking side audio of more is refused;
// without side audio the item keeps every channel its source holds.
TEST_F(TranscodeItemTest, SideAudioIsAskedOfEightChannelsAtMost)
{
    // The rows stand around the limit: 8 channels still ask for side audio and 9 don't. A clip
    // without sound asks for none either, but isn't named, because nothing of it is left out.
    const struct {
        int channels;
        bool newItemMXF; // what a new item of such a clip asks for
        bool named;      // whether the new item names its side audio left out
    } clips[] = {{0, false, false}, {1, true, false}, {8, true, false}, {9, false, true}, {64, false, true}};
    for (const auto& c : clips) {
        SCOPED_TRACE(c.channels);
        Quaymark::CSourceFileInfo info;
        info.m_wsName = L"A001C004";
        info.m_nWidth = 1920;
        info.m_nHeight = 1080;
        info.m_nFrameCount = 24;
        info.m_nAudioChannels = c.channels;
        CMediaGroup clip(nullptr, L"/media/A001C004.qfk", info, GroupCriteria());
        CTranscodeItem item(&clip);
        item.InitFromGroup();
        // Both variables start as the opposite of what is expected, so that a read that leaves
        // them alone can't pass.
        bool mxf = !c.newItemMXF;
        bool wav = true;
        ASSERT_TRUE(item.GetPropertyValueAs(P::wsUseMXFAudio, mxf));
        ASSERT_TRUE(item.GetPropertyValueAs(P::wsUseWAVAudio, wav));
        EXPECT_EQ(mxf, c.newItemMXF);
        EXPECT_FALSE(wav);
        // The same rule is checked on its own function, so that what a new item asks for and what
        // the count allows can't drift apart.
        EXPECT_EQ(IsSideAudioChannelCount(c.channels), c.newItemMXF);
        ASSERT_TRUE(item.SetOutputPath(L"/tmp/out/A001C004.mxf"));
        // The words go to whoever starts the transcode. They are empty unless something is left
        // out, so a caller can test for an empty text instead of counting channels itself.
        const std::string words = item.SideAudioLeftOutWords(L"/media/A001C004.qfk");
        EXPECT_EQ(words, c.named ? "The source \"/media/A001C004.qfk\" has " + std::to_string(c.channels) +
                                       " sound channels, more than the 8 that side audio carries: its pictures are "
                                       "written without it."
                                 : std::string());
    }

    // Two limits meet here. With either kind of side audio the count may be 8 at most, and without
    // it 64, so "9" loads in one row and is refused in two others, while "65" is refused even with
    // both kinds off.
    const struct {
        const char* channels;
        const char* mxf;
        const char* wav;
        const wchar_t* error; // null: it loads
    } sections[] = {
        {"8", "true", "false", nullptr},   {"8", "false", "true", nullptr},
        {"9", "false", "false", nullptr},  {"64", "false", "false", nullptr},
        {"9", "true", "false", L"Invalid AudioChannelCount (9)"},
        {"9", "false", "true", L"Invalid AudioChannelCount (9)"},
        {"65", "false", "false", L"Invalid AudioChannelCount (65)"},
    };
    for (const auto& c : sections) {
        SCOPED_TRACE(std::string(c.channels) + " MXF " + c.mxf + " WAV " + c.wav);
        const std::string section = WithElement(
            WithElement(WithElement(TranscodeSection("/tmp/x.mxf"), "AudioChannelCount", c.channels), "UseMXFAudio",
                        c.mxf),
            "UseWAVAudio", c.wav);
        // A project and a batch follow the same rule here, unlike the start values outside their
        // domains, which a project lets through with a note.
        for (bool batch : {false, true}) {
            boost::shared_ptr<CTranscodeItem> item;
            std::wstring error;
            EXPECT_EQ(LoadItem(section, batch, item, error), c.error == nullptr) << Narrow(error);
            EXPECT_EQ(error, c.error ? c.error : L"");
        }
    }
}

TEST_F(TranscodeItemTest, AStereoItemNeedsItsMode)
{
    const std::string plain = TranscodeSection("/tmp/x.mxf");
    // The type of this pointer chooses the item that LoadItem makes: the stereo item is made
    // without a group, the plain one over the fixture's.
    boost::shared_ptr<CStereoTranscodeItem> stereo;
    std::wstring error;
    // The same section is refused by the stereo item and taken by the plain one, whose mode is
    // then 0. The mode is required by the kind of item and not by the file format.
    EXPECT_FALSE(LoadItem(plain, false, stereo, error));
    EXPECT_EQ(error, L"Invalid StereoMode");
    EXPECT_EQ(Loaded(plain)->Info().stereoMode, 0);

    // Load adds to the text it is given, so the message of the refused load has to be cleared
    // before the next one.
    error.clear();
    ASSERT_TRUE(LoadItem(TranscodeSection("/tmp/x.mxf", "<StereoMode>SIDEBYSIDE</StereoMode>"), false, stereo, error))
        << Narrow(error);
    int mode = 0;
    stereo->GetStereoMode(mode);
    EXPECT_EQ(mode, 2);
    // The file holds the mode as a word, although the item gives it as a number.
    EXPECT_NE(Saved(*stereo).find("<StereoMode>SIDEBYSIDE</StereoMode>"), std::string::npos);
}

TEST_F(TranscodeItemTest, AnUnknownPresetNameLoadsTheEmbeddedPresetOrTheDefault)
{
    auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
    boost::shared_ptr<QZOutputPreset> preset;
    ASSERT_TRUE(manager->CreatePreset(L"Travelling preset", preset));
    ASSERT_TRUE(preset->SetVideoFormat(8));
    ASSERT_TRUE(item->SetPropertyValue(P::wsOutputPreset, QZVariant(preset), false));
    // Saved while the preset still exists, so that the section carries the preset's settings along
    // with its name.
    const std::string saved = Saved(*item);
    // The order matters: only once the name is gone from the manager does the next load have to
    // use the settings embedded in the section.
    ASSERT_TRUE(manager->DeletePreset(L"Travelling preset"));

    auto again = Loaded(saved);
    boost::shared_ptr<QZOutputPreset> loaded;
    ASSERT_TRUE(again->GetPropertyValueAs(P::wsOutputPreset, loaded));
    ASSERT_TRUE(loaded);
    // The name can no longer be found, so a video format of 8 can only have come from the embedded
    // settings.
    EXPECT_EQ(loaded->GetVideoFormat(), 8);

    // Here the section has an unknown name and no embedded settings. The load still succeeds, with
    // the default preset.
    auto fallback = Loaded(WithElement(TranscodeSection("/tmp/x.mxf"), "OutputPreset", "Nobody's preset"));
    ASSERT_TRUE(fallback->GetPropertyValueAs(P::wsOutputPreset, loaded));
    // Compares the pointers: the item shares the default preset itself and doesn't hold a preset
    // that merely looks like it.
    EXPECT_EQ(loaded, GetDefaultOutputPreset());
}

TEST_F(TranscodeItemTest, TheBurnInIsStoredByName)
{
    boost::shared_ptr<QZBurnInMgr> burnIns;
    ASSERT_TRUE(GetBurnInMgr(burnIns));
    boost::shared_ptr<QZBurnInPreset> burnIn;
    ASSERT_TRUE(burnIns->CreatePreset(L"Dailies", burnIn));
    auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
    item->SetBurnInPreset(burnIn->GetGUID());
    const std::string saved = Saved(*item);
    EXPECT_NE(saved.find("<BurnIn>Dailies</BurnIn>"), std::string::npos);
    GUID loaded{};
    // The name is found although its case differs, so burn-in names are looked up without regard
    // to case, unlike clip names, where a change of case makes another name.
    Loaded(WithElement(saved, "BurnIn", "DAILIES"))->GetBurnInPreset(loaded);
    EXPECT_EQ(loaded, burnIn->GetGUID());
    // The variable still holds the identifier found by the load above, so the null identifier
    // expected next shows that an unknown name sets it and doesn't just leave it alone.
    Loaded(WithElement(saved, "BurnIn", "Gone"))->GetBurnInPreset(loaded);
    EXPECT_EQ(loaded, GUID_NULL);
    // The manager is shared by the whole process, so the preset is removed and the manager
    // released before the tests that follow.
    burnIns->DeletePreset(burnIn->GetGUID());
    ReleaseBurnInMgr();
}

// Only the major number decides: 1.7 is read by code that writes 1.0, while 2.0 is refused.
TEST_F(TranscodeItemTest, VersionsOfTheSameMajorNumberLoad)
{
    boost::shared_ptr<CTranscodeItem> item;
    std::wstring error;
    EXPECT_TRUE(LoadItem(WithElement(TranscodeSection("/tmp/x.mxf"), "Version", "1.7"), false, item, error));
    EXPECT_FALSE(LoadItem(WithElement(TranscodeSection("/tmp/x.mxf"), "Version", "2.0"), false, item, error));
    EXPECT_EQ(error, L"Invalid Version found");
}

TEST_F(TranscodeItemTest, BadSectionsFailWithAMessage)
{
    const std::string good = TranscodeSection("/tmp/x.mxf");
    // Each row breaks one element of a section that loads otherwise, so a failure can be put down
    // to that element. The exact message is compared only where it is given; elsewhere it is
    // enough that there is one.
    const struct {
        const char* tag;
        const char* text;     // null: the element is dropped
        const wchar_t* error; // null: any non-empty message
    } cases[] = {
        {"Version", nullptr, nullptr},
        {"ClipID", nullptr, nullptr},
        {"ClipID", "not a guid", nullptr},
        {"File", nullptr, nullptr},
        {"ClipName", nullptr, nullptr},
        {"TapeName", nullptr, nullptr},
        {"TC_Start", nullptr, nullptr},
        {"DropFrame", nullptr, nullptr},
        {"KN_Start", nullptr, nullptr},
        {"Frames", nullptr, nullptr},
        {"Frames", "0", L"Invalid Frames"},
        {"Frames", "-3", L"Invalid Frames"},
        {"Frames", "many", nullptr},
        {"Width", nullptr, nullptr},
        {"PixelRatio", nullptr, nullptr},
        {"UseFilmInfo", nullptr, nullptr},
        {"AudioChannelCount", nullptr, nullptr},
        {"UseMXFAudio", nullptr, nullptr},
        {"SrcBitsPerChannel", nullptr, nullptr},
        {"OutputPreset", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        boost::shared_ptr<CTranscodeItem> item;
        std::wstring error;
        EXPECT_FALSE(LoadItem(WithElement(good, c.tag, c.text), false, item, error)) << c.tag;
        if (c.error)
            EXPECT_EQ(error, c.error) << c.tag;
        else
            EXPECT_FALSE(error.empty()) << c.tag;
    }

    boost::shared_ptr<CTranscodeItem> item;
    std::wstring error;
    EXPECT_FALSE(LoadItem(TranscodeSection("/tmp/x.mxf", "<OutputResult>DONE</OutputResult>"), false, item, error));
    EXPECT_EQ(error, L"Invalid OutputResult");
    boost::shared_ptr<QZDomDocument> document;
    std::wstring ignored;
    const boost::shared_ptr<QZDomElement> other =
        RootOf("<Root><Item/></Root>", document)->FirstChildElement(L"Item", ignored);
    // The text already there has to come back in front of the new message: Load appends and
    // doesn't overwrite, so a caller can gather the messages of several items in one string.
    error = L"Before. ";
    EXPECT_FALSE(CTranscodeItem(group.get()).Load(other, false, error));
    EXPECT_EQ(error, L"Before. Invalid transcode section\n");
    error.clear();
    // "/tmp/" and 300 letters make the 305 characters that the message gives.
    EXPECT_FALSE(LoadItem(TranscodeSection("/tmp/" + std::string(300, 'a')), false, item, error));
    EXPECT_EQ(error, L"Invalid File (305 characters, at most 259)");

    // Timecodes without digits stand for no time at all.
    auto blank = Loaded(WithElement(good, "EdgeTC", ""));
    tagKQTIME edge{};
    ASSERT_TRUE(blank->GetPropertyValueAs(P::wsEdgeTC, edge));
    // An empty edge timecode is no error. It is read as an undefined time, which is not the same
    // as 00:00:00:00.
    EXPECT_TRUE(CKQTime(edge).IsUndefined());
}

// A start value outside its domain refuses a batch file, whose output could not
// be made as it says; in a project it is named in a note and left empty, and the
// rest of the item loads.
TEST_F(TranscodeItemTest, StartValuesOutsideTheirDomains)
{
    const std::string good = TranscodeSection("/tmp/x.mxf");
    // The expected text serves twice for each row: as the error of the batch load, and as the
    // single note of the project load. The rows cover values that are malformed, values out of
    // range and texts that belong to another field.
    const struct {
        const char* tag;
        const char* text;
        const wchar_t* error;
    } cases[] = {
        {"TC_Start", "01:00:00:00:00", L"Invalid TC_Start (01:00:00:00:00)"},
        {"TC_Start", "1:2x:345:6", L"Invalid TC_Start (1:2x:345:6)"},
        {"TC_Start", "25:61:00:00", L"Invalid TC_Start (25:61:00:00)"},
        {"TC_Start", "99:99:99:99", L"Invalid TC_Start (99:99:99:99)"},
        // The preset's rate is 24: frame 30 would carry into the next second.
        {"TC_Start", "02:00:00:30", L"Invalid TC_Start (02:00:00:30)"},
        {"EdgeTC", "12:345", L"Invalid EdgeTC (12:345)"},
        {"EdgeTC", "23:59:60:00", L"Invalid EdgeTC (23:59:60:00)"},
        {"KN_Start", "KJ234567-99999999999+00", L"Invalid KN_Start (KJ234567-99999999999+00)"},
        // Texts that are no timecode, key number or film type as the files hold
        // them: a bare count the GUI takes as typed, another field's value.
        {"TC_Start", "10", L"Invalid TC_Start (10)"},
        {"TC_Start", "01:00:00:00:", L"Invalid TC_Start (01:00:00:00:)"},
        {"EdgeTC", "16", L"Invalid EdgeTC (16)"},
        {"EdgeTC", "02-00-00-00", L"Invalid EdgeTC (02-00-00-00)"},
        {"KN_Start", "99:99:99:99", L"Invalid KN_Start (99:99:99:99)"},
        {"KN_Start", "1080 50i", L"Invalid KN_Start (1080 50i)"},
        {"FilmType", "23:59:59:29", L"Invalid FilmType (23:59:59:29)"},
        {"FilmType", "DNxHD 220", L"Invalid FilmType (DNxHD 220)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text);
        boost::shared_ptr<CTranscodeItem> item;
        std::wstring error;
        // Loaded as a batch first, where the bad value refuses the whole item.
        EXPECT_FALSE(LoadItem(WithElement(good, c.tag, c.text), true, item, error));
        EXPECT_EQ(error, c.error);

        error.clear();
        ASSERT_TRUE(LoadItem(WithElement(good, c.tag, c.text), false, item, error)) << Narrow(error);
        EXPECT_TRUE(error.empty()) << Narrow(error);
        // Compared as a whole list, so that there must be exactly one note. The error text stays
        // empty at the same time, as the load did succeed.
        EXPECT_EQ(item->GetLoadNotes(), std::vector<std::wstring>{c.error});
        const std::string tag = c.tag;
        tagKQTIME start{};
        ASSERT_TRUE(item->GetPropertyValueAs(P::wsTCStart, start));
        // The tag decides which value has to be empty, so each pass also checks that the others
        // were kept. For the FilmType rows no tag matches, and the start, the edge timecode and
        // the key number must all be there.
        EXPECT_EQ(CKQTime(start).IsUndefined(), tag == "TC_Start");
        tagKQTIME edge{};
        ASSERT_TRUE(item->GetPropertyValueAs(P::wsEdgeTC, edge));
        EXPECT_EQ(CKQTime(edge).IsUndefined(), tag == "EdgeTC");
        tagEDGECODE keyNumber{};
        ASSERT_TRUE(item->GetPropertyValueAs(P::wsKNStart, keyNumber));
        // A key number left empty is one whose count and offset are both zero. The good section's
        // 100 and 5 can't be taken for it.
        EXPECT_EQ(keyNumber.count == 0 && keyNumber.offset == 0, tag == "KN_Start");
        // The values that were in their domains are kept.
        std::wstring tape;
        EXPECT_TRUE(item->GetPropertyValueAs(P::wsTapeName, tape));
        EXPECT_EQ(tape, L"TAPE01");
        EXPECT_EQ(item->Info().frameCount, 24);
    }
    // A good item has no notes.
    EXPECT_TRUE(Loaded(good)->GetLoadNotes().empty());

    // Drop-frame counting at 29.97 labels no frames 0 and 1 at a minute not a tenth:
    // such a label is refused; the labels next to it are taken, and the day ends at
    // its last label.
    const std::string dropFrame = WithElement(WithElement(good, "OutputPreset", "1080 29.97p (10 bits)"), "DropFrame",
                                              "true");
    // At this rate 00:00:59;29 is followed directly by 00:01:00;02, so the frames 00 and 01 of
    // that minute don't exist. Minute 10 is a tenth and keeps its frame 00. The last row is one
    // label past the end of the day.
    for (const auto& [text, taken] : std::initializer_list<std::pair<const char*, bool>>{
             {"00:01:00;00", false},
             {"00:01:00;01", false},
             {"00:01:00;02", true},
             {"00:10:00;00", true},
             {"00:00:59;29", true},
             {"23:59:59;29", true},
             {"24:00:00;00", false}}) {
        SCOPED_TRACE(text);
        boost::shared_ptr<CTranscodeItem> item;
        std::wstring error;
        EXPECT_EQ(LoadItem(WithElement(dropFrame, "TC_Start", text), true, item, error), taken) << Narrow(error);
        if (!taken) {
            EXPECT_EQ(Narrow(error), std::string("Invalid TC_Start (") + text + ")");
        }
    }
}

// A change of preset keeps the row's start one timecode of the new rate: the
// label is read again at that rate, frames past it carried into the next
// second and past the day's last frame into the next day; a drop-frame start
// stays one where the rate counts drop frame. The held start, the batch file, the
// project file and the end all give it, and the edge timecode follows it; the
// batch reads back without a word.
TEST_F(TranscodeItemTest, AChangeOfPresetKeepsTheStartATimecodeOfTheNewRate)
{
    // Frame 40 at 50 frames is read at 24 as one second and 16 frames, so 02:00:00:40 becomes
    // 02:00:01:16, and the end is 23 frames later at 02:00:02:15. From 23:59:59 the same carry
    // passes midnight and gives 00:00:00:16. Where the frame number fits the new rate, as 23 does
    // at 60, the label stays as it is.
    const struct {
        const wchar_t* from;
        const wchar_t* typed;
        const wchar_t* to;
        const wchar_t* start;
        const wchar_t* end; // 24 frames of the clip at the new rate
    } cases[] = {
        {L"1080 50p (8 bits)", L"02:00:00:40", L"1080 24p (8 bits)", L"02:00:01:16", L"02:00:02:15"},
        {L"1080 50p (8 bits)", L"23:59:59:40", L"1080 24p (8 bits)", L"00:00:00:16", L"00:00:01:15"},
        {L"1080 60p (8 bits)", L"01:00:00:59", L"1080 23.976p (8 bits)", L"01:00:02:11", L"01:00:03:10"},
        {L"1080 59.94p (8 bits)", L"02:01:00;04", L"1080 25p (8 bits)", L"02:01:00:04", L"02:01:01:02"},
        {L"1080 29.97p (8 bits)", L"00:09:59;29", L"1080 59.94p (8 bits)", L"00:09:59;29", L"00:09:59;52"},
        {L"1080 29.97p (8 bits)", L"00:09:59;29", L"1080 23.976p (8 bits)", L"00:10:00:05", L"00:10:01:04"},
        {L"1080 25p (8 bits)", L"10:00:00:24", L"1080 29.97p (8 bits)", L"10:00:00:24", L"10:00:01:17"},
        {L"1080 24p (8 bits)", L"01:00:00:23", L"1080 60p (8 bits)", L"01:00:00:23", L"01:00:00:46"},
        {L"1080 60p (8 bits)", L"23:59:59:59", L"1080 50p (8 bits)", L"00:00:00:09", L"00:00:00:32"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.from) + " " + Narrow(c.typed) + " -> " + Narrow(c.to));
        boost::shared_ptr<QZOutputPreset> from;
        boost::shared_ptr<QZOutputPreset> to;
        ASSERT_TRUE(manager->FindPreset(c.from, from) && from);
        ASSERT_TRUE(manager->FindPreset(c.to, to) && to);
        auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
        // The first preset has to be set before the start is typed, so that the label belongs to
        // that rate and the second change is the one that converts it.
        ASSERT_TRUE(item->SetOutputPreset(from));
        tagKQTIME typed{};
        ASSERT_TRUE(GetTimecodeInDomain(typed, from, c.typed));
        ASSERT_TRUE(item->SetPropertyValue(P::wsTCStart, QZVariant(typed), false));
        // The source's edge timecode, held at the same rate, follows the same rule.
        ASSERT_TRUE(item->SetPropertyValue(P::wsEdgeTC, QZVariant(typed), false));
        ASSERT_TRUE(item->SetOutputPreset(to));

        std::wstring start;
        ASSERT_TRUE(item->GetPropertyValueAs(P::wsTCStart, start));
        EXPECT_EQ(start, c.start);
        tagKQTIME held{};
        ASSERT_TRUE(item->GetPropertyValueAs(P::wsTCStart, held));
        // The text alone could hide a time held at the old rate. The format is compared too, with
        // the drop-frame count expected just where the expected label has a semicolon.
        EXPECT_EQ(CKQTime(held).GetFormat(), GetTimeFormatFromOutputPreset(to, MarksDropFrameText(c.start)));
        std::wstring end;
        EXPECT_EQ(item->GetEndTimecode(end), 2);
        EXPECT_EQ(end, c.end);

        std::wstring edge;
        ASSERT_TRUE(item->GetPropertyValueAs(P::wsEdgeTC, edge));
        EXPECT_EQ(edge, c.start);

        const std::string tag = "<TC_Start>" + Narrow(c.start) + "</TC_Start>";
        const std::string edgeTag = "<EdgeTC>" + Narrow(c.start) + "</EdgeTC>";
        const std::string batch = Saved(*item, true);
        EXPECT_NE(batch.find(tag), std::string::npos) << batch;
        EXPECT_NE(batch.find(edgeTag), std::string::npos) << batch;
        EXPECT_NE(Saved(*item).find(tag), std::string::npos);
        boost::shared_ptr<CTranscodeItem> read;
        std::wstring error;
        // Read back as a batch, which refuses a start outside its domain. A frame number left over
        // from the old rate would end the test here.
        ASSERT_TRUE(LoadItem(batch, true, read, error)) << Narrow(error);
        std::wstring readStart;
        ASSERT_TRUE(read->GetPropertyValueAs(P::wsTCStart, readStart));
        EXPECT_EQ(readStart, c.start);
    }
}

// A list of presets stepped through applies each one passed: the start and the
// edge timecode are read at each new rate from the values as they were last
// set, so the presets on the way leave what the last gives at once, and a
// start typed on the way is the one set from then on.
TEST_F(TranscodeItemTest, PresetsPassedOnTheWayLeaveTheStartTheLastGivesAtOnce)
{
    // In the first row, reading each result again at the next rate would go wrong: 40 becomes one
    // second and 10 frames at the 30 count of 59.94i, and that 10 would stay to the end. Read from
    // the value as typed, 24 frames give 02:00:01:16. The rows that return to their first rate
    // must give back the label typed.
    const struct {
        const wchar_t* from;
        const wchar_t* typed;
        std::vector<const wchar_t*> via;
        const wchar_t* to;
        const wchar_t* start;
    } cases[] = {
        {L"1080 50p (8 bits)", L"02:00:00:40", {L"1080 59.94i (8 bits)", L"1080 50i (8 bits)", L"1080 25p (8 bits)"},
         L"1080 24p (8 bits)", L"02:00:01:16"},
        {L"1080 50p (8 bits)", L"02:00:00:40", {L"1080 25p (8 bits)"}, L"1080 50p (8 bits)", L"02:00:00:40"},
        {L"1080 59.94p (8 bits)", L"02:01:00;04", {L"1080 25p (8 bits)", L"1080 24p (8 bits)"},
         L"1080 29.97p (8 bits)", L"02:01:00;04"},
        {L"1080 60p (8 bits)", L"23:59:59:59", {L"1080 50p (8 bits)", L"1080 24p (8 bits)"}, L"1080 60p (8 bits)",
         L"23:59:59:59"},
    };
    // Uses EXPECT and not ASSERT because the lambda returns a value: a failing ASSERT returns
    // without one and doesn't compile in such a function.
    const auto preset = [this](const wchar_t* name) {
        boost::shared_ptr<QZOutputPreset> found;
        EXPECT_TRUE(manager->FindPreset(name, found) && found) << Narrow(name);
        return found;
    };
    // Makes an item with the start and the edge timecode typed at the given preset. Both items
    // compared below are made this way, so they differ only in the presets they pass.
    const auto typedAt = [&](const wchar_t* from, const wchar_t* text) {
        auto item = Loaded(TranscodeSection("/tmp/x.mxf"));
        EXPECT_TRUE(item->SetOutputPreset(preset(from)));
        tagKQTIME typed{};
        EXPECT_TRUE(GetTimecodeInDomain(typed, preset(from), text));
        EXPECT_TRUE(item->SetPropertyValue(P::wsTCStart, QZVariant(typed), false));
        EXPECT_TRUE(item->SetPropertyValue(P::wsEdgeTC, QZVariant(typed), false));
        return item;
    };
    const auto text = [](const CTranscodeItem& item, const std::wstring& name) {
        std::wstring value;
        EXPECT_TRUE(item.GetPropertyValueAs(name, value));
        return value;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.from) + " " + Narrow(c.typed) + " -> " + Narrow(c.to));
        auto stepped = typedAt(c.from, c.typed);
        for (const wchar_t* passed : c.via)
            ASSERT_TRUE(stepped->SetOutputPreset(preset(passed))) << Narrow(passed);
        ASSERT_TRUE(stepped->SetOutputPreset(preset(c.to)));
        // The second item goes to the last preset directly, and both have to agree with the table
        // and so with each other.
        auto straight = typedAt(c.from, c.typed);
        ASSERT_TRUE(straight->SetOutputPreset(preset(c.to)));
        EXPECT_EQ(text(*stepped, P::wsTCStart), c.start);
        EXPECT_EQ(text(*straight, P::wsTCStart), c.start);
        EXPECT_EQ(text(*stepped, P::wsEdgeTC), c.start);
        EXPECT_NE(Saved(*stepped, true).find("<TC_Start>" + Narrow(c.start) + "</TC_Start>"), std::string::npos);
    }

    // A start typed at a rate passed on the way is read from there on.
    auto item = typedAt(L"1080 50p (8 bits)", L"02:00:00:40");
    ASSERT_TRUE(item->SetOutputPreset(preset(L"1080 25p (8 bits)")));
    // Frame 40 read at 25 frames is one second and 15 frames. This only shows the value on the way
    // and must not become the new starting point.
    EXPECT_EQ(text(*item, P::wsTCStart), L"02:00:01:15");
    tagKQTIME typed{};
    ASSERT_TRUE(GetTimecodeInDomain(typed, preset(L"1080 25p (8 bits)"), L"02:00:01:10"));
    // Setting the property is what replaces the remembered start. From here 02:00:01:10 is read at
    // later rates, so going back to 50 frames leaves it unchanged instead of restoring frame 40.
    ASSERT_TRUE(item->SetPropertyValue(P::wsTCStart, QZVariant(typed), false));
    ASSERT_TRUE(item->SetOutputPreset(preset(L"1080 50p (8 bits)")));
    EXPECT_EQ(text(*item, P::wsTCStart), L"02:00:01:10");
    // The edge timecode, not typed again, is still read from its own.
    EXPECT_EQ(text(*item, P::wsEdgeTC), L"02:00:00:40");
}

// ";" before the frames counts drop frame at a rate that has a drop-frame count,
// whatever the clip's own flag; at any other rate such a label is refused, and so
// is a label drop frame skips.
TEST_F(TranscodeItemTest, ADropFrameLabelIsKeptWhereTheRateCountsDropFrame)
{
    // The 59.94p count skips four labels at a minute that isn't a tenth, so ;02 is refused and ;04
    // is the first taken, while 29.97 skips two and takes ;02. The same minute written with colons
    // counts every label, so 02:01:00:00 is taken at 29.97 without drop frame.
    const struct {
        const wchar_t* preset;
        const wchar_t* text;
        bool taken;
        bool drop;
    } cases[] = {
        {L"1080 59.94p (8 bits)", L"02:01:00;04", true, true},  {L"1080 59.94p (8 bits)", L"02:01:00;02", false, false},
        {L"1080 29.97p (8 bits)", L"02:01:00;02", true, true},  {L"1080 29.97p (8 bits)", L"02:01:00;01", false, false},
        {L"1080 29.97p (8 bits)", L"02:10:00;00", true, true},  {L"1080 29.97p (8 bits)", L"02:01:00:00", true, false},
        {L"1080 59.94i (8 bits)", L"23:59:59;29", true, true},  {L"1080 25p (8 bits)", L"02:01:00;02", false, false},
        {L"1080 24p (8 bits)", L"02:01:00;02", false, false},   {L"1080 23.976p (8 bits)", L"02:01:00;02", false, false},
        {L"1080 60p (8 bits)", L"02:01:00;02", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.preset) + " " + Narrow(c.text));
        boost::shared_ptr<QZOutputPreset> preset;
        ASSERT_TRUE(manager->FindPreset(c.preset, preset) && preset);
        tagKQTIME time{};
        EXPECT_EQ(GetTimecodeInDomain(time, preset, c.text), c.taken);
        if (c.taken) {
            EXPECT_EQ(CKQTime(time).IsDropFrame(), c.drop);
            // Written back as text, the time gives the label as it was typed, with the separator
            // that says how it counts.
            EXPECT_EQ(QZVariant(time).toStdWString(), c.text);
        }
        // A batch file says the same: the label read back, or refused with its words.
        const std::string section = WithElement(
            WithElement(TranscodeSection("/tmp/x.mxf"), "OutputPreset", Narrow(c.preset).c_str()), "TC_Start",
            Narrow(c.text).c_str());
        boost::shared_ptr<CTranscodeItem> item;
        std::wstring error;
        EXPECT_EQ(LoadItem(section, true, item, error), c.taken) << Narrow(error);
        if (!c.taken) {
            EXPECT_EQ(error, L"Invalid TC_Start (" + std::wstring(c.text) + L")");
            // A refused item has nothing to save, so the check of the written start is left out
            // for it.
            continue;
        }
        EXPECT_NE(Saved(*item, true).find("<TC_Start>" + Narrow(c.text) + "</TC_Start>"), std::string::npos);
    }
}

TEST_F(TranscodeItemTest, ASaveWithoutTheTimecodesFails)
{
    // Takes the edge timecode out of the item's map, which an ordinary item always has from its
    // constructor. The start is still there, so the message has to name the edge timecode.
    class NoEdge : public CTranscodeItem {
    public:
        NoEdge() : CTranscodeItem(nullptr) { GetMap().erase(P::wsEdgeTC); }
    } item;
    boost::shared_ptr<QZDomDocument> document;
    std::wstring error;
    EXPECT_FALSE(item.SaveToProject(NewRoot(document), error));
    EXPECT_EQ(error, L"Unable to get the Transcode <EdgeTC>");
}

TEST_F(TranscodeItemTest, TheSchemaDeclaresTheFileElements)
{
    // The one number serves as the flag for the schema and as the case compared with below, so
    // both kinds of file are covered by the same checks.
    for (const int batch : {0, 1}) {
        boost::shared_ptr<QZDomDocument> document = QZDomDocument::CreateDocument();
        boost::shared_ptr<QZDomElement> schema = document->CreateXSDSchema();
        boost::shared_ptr<QZDomElement> element;
        QZXSDElementMap definitions;
        std::wstring error;
        ASSERT_TRUE(SaveTranscodeItemSchema(schema, element, definitions, batch, error)) << Narrow(error);
        // The shared definitions are returned apart from the element and have to be put into the
        // schema before its text is taken, or the searches below wouldn't see them.
        for (const auto& [name, definition] : definitions)
            schema->AppendChild(definition);
        const std::string text = SavedText(document);
        EXPECT_NE(text.find("name=\"Transcode\""), std::string::npos);
        // The two schemas differ as the files do: the identity and the result are declared only
        // for a project, which also names a LUT, while a batch gives the LUT's file name.
        EXPECT_EQ(text.find("name=\"ClipID\"") != std::string::npos, batch == 0);
        EXPECT_EQ(text.find("name=\"OutputResult\"") != std::string::npos, batch == 0);
        EXPECT_EQ(text.find("name=\"LUT_Filename\"") != std::string::npos, batch == 1);
        EXPECT_EQ(text.find("name=\"LUT_Name\"") != std::string::npos, batch == 0);
        EXPECT_NE(text.find("Possible film types are: [16.20,16.40,35.2"), std::string::npos);
        EXPECT_NE(text.find("name=\"OutputVideoFormat\""), std::string::npos);
        EXPECT_NE(text.find("Possible compressions for video format 1080 24p are: ["), std::string::npos);
        // Every element the section writes is declared, so saved files validate.
        for (const char* written :
             {"\"AudioChannelCount\"", "\"Eye\"", "\"Comment\"", "\"ParserSettingsFileExtension\""})
            EXPECT_NE(text.find(written), std::string::npos) << written;
        // The temporary preset of the compression list is gone again.
        std::list<std::wstring> names;
        // The presets are shared by the process, so a temporary one left behind by the schema
        // would turn up in the lists of presets of everything that runs later.
        manager->GetPresetNames(names);
        for (const std::wstring& name : names)
            EXPECT_EQ(name.find(L"_TL%&$_"), std::wstring::npos);
    }
}

} // namespace
