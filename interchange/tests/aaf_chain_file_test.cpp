// The source chain of one transcode written as an OP-Atom MXF file: master mob,
// essence file mob and tape mob, frames written straight into the caller's
// storage, the index table, and the file read back by this layer and, when
// they are installed, by ffprobe and mediainfo.
#include "aaf_mob_fixture.h"
#include "file_raw_storage.h"

#include "tessel/aaf/helper.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/file_url.h"
#include "tessel/module_entry.h"

#include <tovaline_testing/temp_folder.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace aaftest;

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1080;
constexpr LONG kFrameBytes = kWidth * kHeight * 2;
constexpr ULONG kFrames = 50;

bool HaveTool(const char* name)
{
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

std::string RunTool(const std::string& command, int& status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    status = ::pclose(pipe);
    return out;
}

template <typename I> HJ::IFPtr<I> Take(I* raw)
{
    HJ::IFPtr<I> held(raw);
    if (raw)
        static_cast<HJ::UnknownIF*>(raw)->Release();
    return held;
}

HJ::IFPtr<HJ::ContainerIF> NewContainerOn(IAAFRawStorage* storage, LONG mode, HRESULT* opened = nullptr)
{
    HJ::ContainerIF* made = nullptr;
    EXPECT_EQ(KA::Container::CreateInstance(HJ::IID_ContainerIF, reinterpret_cast<void**>(&made)), S_OK);
    auto held = Take(made);
    const HRESULT hr = dynamic_cast<KA::Container*>(made)->OpenRawStorage(storage, mode);
    if (opened)
        *opened = hr;
    else
        EXPECT_EQ(hr, S_OK);
    return held;
}

// The four 32-bit words of a label as they lie in memory.
void WordsOf(const std::array<std::uint8_t, 16>& label, ULONG* words)
{
    for (int w = 0; w < 4; ++w)
        words[w] = static_cast<ULONG>(label[w * 4]) | static_cast<ULONG>(label[w * 4 + 1]) << 8 |
                   static_cast<ULONG>(label[w * 4 + 2]) << 16 | static_cast<ULONG>(label[w * 4 + 3]) << 24;
}

// Uncompressed picture, clip wrapped, and its essence element key (track number 0x15010301).
constexpr std::array<std::uint8_t, 16> kContainerLabel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                          0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x7F, 0x02};
constexpr std::array<std::uint8_t, 16> kElementKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                      0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x03, 0x01};

const HJ::MobID kMasterID(ULONG{0x1001});
const HJ::MobID kFileID(ULONG{0x1002});
const HJ::MobID kTapeID(ULONG{0x1003});

// A timeline slot of `kind` holding a sequence of one source clip, appended to `mob`.
void AddClipSlot(HJ::ContainerIF* c, HJ::MobIF* mob, HJ::Rational rate, LONG kind, ULONG physical, LONGLONG length,
                 const HJ::SourcePosition& reference)
{
    HJ::TimelineSlotIF* rawSlot = nullptr;
    ASSERT_EQ(c->CreateTimelineSlot(rate, 0, &rawSlot), S_OK);
    auto slot = Take(rawSlot);
    ASSERT_EQ(slot->SetPhysicalNumberAndName(physical, kind), S_OK);
    HJ::SourceClipIF* rawClip = nullptr;
    ASSERT_EQ(c->CreateSourceClip(kind, length, reference, &rawClip), S_OK);
    auto clip = Take(rawClip);
    // Readers of MXF take a track's components from a sequence.
    HJ::SequenceIF* rawSequence = nullptr;
    ASSERT_EQ(c->CreateSequence(kind, &rawSequence), S_OK);
    auto sequence = Take(rawSequence);
    ASSERT_EQ(sequence->AppendComponent(clip.get()), S_OK);
    ASSERT_EQ(slot->AppendComponent(sequence.get()), S_OK);
    ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
}

// The clip's own timecode track, "TC1", as the chain writer gives the master mob.
void AddTimecodeSlot(HJ::ContainerIF* c, HJ::MobIF* mob, HJ::Rational rate, LONGLONG length, const HJ::TimeCode& start)
{
    HJ::TimelineSlotIF* rawSlot = nullptr;
    ASSERT_EQ(c->CreateTimelineSlot(rate, 0, &rawSlot), S_OK);
    auto slot = Take(rawSlot);
    ASSERT_EQ(slot->SetPhysicalNumberAndName(1, 2), S_OK);
    HJ::TimecodeIF* rawTimecode = nullptr;
    ASSERT_EQ(c->CreateTimecode(length, start, &rawTimecode), S_OK);
    auto timecode = Take(rawTimecode);
    HJ::SequenceIF* rawSequence = nullptr;
    ASSERT_EQ(c->CreateSequence(2, &rawSequence), S_OK);
    auto sequence = Take(rawSequence);
    ASSERT_EQ(sequence->AppendComponent(timecode.get()), S_OK);
    ASSERT_EQ(slot->AppendComponent(sequence.get()), S_OK);
    ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
}

class AAFChainFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = tovaline_test::MakeTempFolder("aaf-chain");
        path = (folder / "clip.mxf").string();
        mediaPath = (folder / "Day 1" / "shot #4 100%.mov").string();
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes the chain and `kFrames` frames; `failAtClose` makes the storage refuse writes before closing.
    HRESULT Write(bool failAtClose = false)
    {
        FileRawStorage* storage = FileRawStorage::Create(path, true);
        EXPECT_NE(storage, nullptr);
        if (!storage)
            return E_FAIL;
        ComPtr<IAAFRawStorage> held;
        held.attach(storage);
        auto c = NewContainerOn(storage, 0);
        HRESULT hr = S_OK;

        HJ::TapeMobIF* rawTape = nullptr;
        EXPECT_EQ(c->CreateTapeMob(tapeName.c_str(), L"Harbour", rate, tapeStart, 90000, &rawTape), S_OK);
        auto tape = Take(rawTape);
        EXPECT_EQ(tape->SetMobID(kTapeID), S_OK);
        AddClipSlot(c, tape, rate, 0, 1, 90000, HJ::SourcePosition{});

        HJ::CDCIDescriptorIF* rawCdci = nullptr;
        EXPECT_EQ(c->CreateCDCIDescriptor(rate, kFrames, &rawCdci), S_OK);
        auto cdci = Take(rawCdci);
        EXPECT_EQ(cdci->SetStoredView(kWidth, kHeight), S_OK);
        EXPECT_EQ(cdci->SetSampledView(0, 0, kWidth, kHeight), S_OK);
        EXPECT_EQ(cdci->SetDisplayView(0, 0, kWidth, kHeight), S_OK);
        EXPECT_EQ(cdci->SetFrameLayout(0), S_OK);
        const LONG lines[2] = {42, 0};
        EXPECT_EQ(cdci->SetVideoLineMap(2, lines), S_OK);
        EXPECT_EQ(cdci->SetAspectRatio(HJ::Rational{16, 9}), S_OK);
        EXPECT_EQ(cdci->SetComponentWidth(8), S_OK);
        EXPECT_EQ(cdci->SetHorizontalSubsampling(2), S_OK);
        EXPECT_EQ(cdci->SetVerticalSubsampling(1), S_OK);
        EXPECT_EQ(cdci->SetContainerFormatAAFKLV(), S_OK);
        EXPECT_EQ(dynamic_cast<KA::DigitalImageDescriptor*>(cdci.get())->SetFrameSampleSize(kFrameBytes), S_OK);

        HJ::FileMobIF* rawFile = nullptr;
        EXPECT_EQ(c->CreateFileMob(cdci.get(), &rawFile), S_OK);
        auto file = Take(rawFile);
        EXPECT_EQ(file->SetMobID(kFileID), S_OK);
        EXPECT_EQ(file->SetURL(HJ::FileURL(std::filesystem::path(mediaPath).wstring().c_str()).GetURL()), S_OK);
        EXPECT_EQ(file->SetName(L"shot #4 100%.mov.PHYS"), S_OK);
        AddClipSlot(c, file, rate, 0, 1, kFrames,
                    HJ::SourcePosition{kTapeID, 2, HJ::TimeCode(rate, false, 0, 0, 0, 0) + 100});

        HJ::MasterMobIF* rawMaster = nullptr;
        EXPECT_EQ(c->CreateMasterMob(&rawMaster), S_OK);
        auto master = Take(rawMaster);
        EXPECT_EQ(master->SetName(L"clip"), S_OK);
        EXPECT_EQ(master->SetMobID(kMasterID), S_OK);
        EXPECT_EQ(master->SetImportPictSeq(0), S_OK);
        EXPECT_EQ(master->SetAutoDither(1), S_OK);
        EXPECT_EQ(master->SetFitToFrame(0), S_OK);
        EXPECT_EQ(master->SetCenterImage(1), S_OK);
        EXPECT_EQ(master->SetPreserveAspect(1), S_OK);
        EXPECT_EQ(master->SetIgnoreAlpha(1), S_OK);
        EXPECT_EQ(master->SetCvtFrameRate(0), S_OK);
        AddClipSlot(c, master, rate, 0, 1, kFrames,
                    HJ::SourcePosition{kFileID, 1, HJ::TimeCode(rate, false, 0, 0, 0, 0)});
        AddTimecodeSlot(c, master, rate, kFrames, tapeStart + 100);
        EXPECT_EQ(c->SetMasterMob(master), S_OK);

        EXPECT_EQ(c->SetEssenceFileMob(file), S_OK);
        ULONG labels[8];
        WordsOf(kContainerLabel, labels);
        WordsOf(kElementKey, labels + 4);
        EXPECT_EQ(c->SetEssenceLabels(labels), S_OK);
        ULONGLONG offset = 0;
        EXPECT_EQ(c->GetEssenceOffset(&offset), S_OK);
        ULONGLONG again = 0;
        EXPECT_EQ(c->GetEssenceOffset(&again), S_OK);
        EXPECT_EQ(again, offset);
        EXPECT_GT(offset, 0u);
        essenceOffset = offset;

        std::vector<std::uint8_t> frame(kFrameBytes);
        std::vector<BYTE> records(kFrames * 32, 0);
        for (ULONG i = 0; i < kFrames; ++i) {
            for (std::size_t b = 0; b < frame.size(); b += 2) {
                frame[b] = 128;
                frame[b + 1] = static_cast<std::uint8_t>(16 + (i * 4 + b / 7680) % 200);
            }
            const ULONGLONG at = offset + static_cast<ULONGLONG>(i) * kFrameBytes;
            aafUInt32 written = 0;
            EXPECT_EQ(storage->WriteAt(at, frame.data(), kFrameBytes, &written), S_OK);
            for (int k = 0; k < 8; ++k)
                records[i * 32 + k] = static_cast<BYTE>(at >> (8 * k));
            for (int k = 0; k < 4; ++k)
                records[i * 32 + 8 + k] = static_cast<BYTE>(static_cast<ULONG>(kFrameBytes) >> (8 * k));
        }
        EXPECT_EQ(c->SetEssenceLength(static_cast<LONGLONG>(kFrames) * kFrameBytes), S_OK);
        EXPECT_EQ(c->WriteIndexTable(records.data(), kFrames), S_OK);
        if (failAtClose)
            storage->FailWrites();
        hr = c->Close();
        return hr;
    }

    HJ::Rational rate{25, 1};
    HJ::TimeCode tapeStart{25, false, 10, 0, 0, 0};
    std::wstring tapeName = L"A001";
    std::filesystem::path folder;
    std::string path;
    std::string mediaPath;
    ULONGLONG essenceOffset = 0;
};

TEST_F(AAFChainFile, ReadsBackThroughTheLayer)
{
    ASSERT_EQ(Write(), S_OK);
    FileRawStorage* storage = FileRawStorage::Create(path, false);
    ASSERT_NE(storage, nullptr);
    ComPtr<IAAFRawStorage> held;
    held.attach(storage);
    auto c = NewContainerOn(storage, 1);

    std::list<HJ::MobID> top;
    ASSERT_EQ(c->GetTopLevelMobIDs(&top), S_OK);
    EXPECT_EQ(top, (std::list<HJ::MobID>{kMasterID}));
    HJ::FileMobIF* rawFile = nullptr;
    ASSERT_EQ(c->GetEssenceFileMob(&rawFile), S_OK);
    auto file = Take(rawFile);
    HJ::MobID id;
    ASSERT_EQ(file->GetMobID(&id), S_OK);
    EXPECT_EQ(id, kFileID);
    std::wstring filePath;
    EXPECT_EQ(file->GetFilePath(&filePath), S_OK);
    EXPECT_EQ(filePath, std::filesystem::path(mediaPath).wstring());

    HJ::MobIF* rawMaster = nullptr;
    ASSERT_EQ(c->GetMob(kMasterID, &rawMaster), S_OK);
    auto master = Take(rawMaster);
    HJ::MobIF* rawTape = nullptr;
    ULONG tapeSlot = 0;
    ASSERT_EQ(master->FindTapeMob(1, &rawTape, &tapeSlot), S_OK);
    auto tape = Take(rawTape);
    ASSERT_EQ(tape->GetMobID(&id), S_OK);
    EXPECT_EQ(id, kTapeID);
    EXPECT_EQ(tapeSlot, 2u);
    std::wstring name;
    EXPECT_EQ(master->GetSourceName(&name), S_OK);
    EXPECT_EQ(name, L"clip");

    HJ::TimeCode at;
    EXPECT_EQ(master->GetPositionTimecode(25, 0, &at), S_OK);
    EXPECT_EQ(at.Text(), L"10:00:04:00");
    HJ::SlotIF* rawSlot = nullptr;
    ASSERT_EQ(master->LookupSlotByID(1, &rawSlot), S_OK);
    auto slot = Take(rawSlot);
    ULONG physical = 0;
    EXPECT_EQ(master->GetTapeSlotPhysicalNumber(slot.get(), &physical), S_OK);
    EXPECT_EQ(physical, 1u);
    bool multiple = true;
    EXPECT_EQ(file->HasMultipleSources(&multiple), S_OK);
    EXPECT_FALSE(multiple);
    HJ::MasterMobIF* back = nullptr;
    EXPECT_EQ(master->FindSourceMob(1, &back, nullptr), S_OK);
    Take(back);
    HJ::TimeCode first, end;
    EXPECT_EQ(master->OffsetToTimecode(25, 0, &first, &end), S_OK);
    EXPECT_EQ(first.Text(), L"10:00:04:00");
    EXPECT_EQ(end.Text(), L"10:00:06:00");

    HJ::MasterMobIF* rawMasterMob = nullptr;
    ASSERT_EQ(master->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(&rawMasterMob)), S_OK);
    auto masterMob = Take(rawMasterMob);
    HJ::Filelist* rawList = nullptr;
    ASSERT_TRUE(SUCCEEDED(masterMob->GetFilelist(&rawList)));
    std::unique_ptr<HJ::Filelist> list(rawList);
    HJ::SourceVitals* vitals = nullptr;
    ASSERT_EQ(list->GetSourceVitals(&vitals), S_OK);
    auto* tapeVitals = dynamic_cast<HJ::TapeVitals*>(vitals);
    ASSERT_NE(tapeVitals, nullptr);
    EXPECT_EQ(tapeVitals->m_tapeName, L"A001");
    LONGLONG flag = -1;
    EXPECT_EQ(list->GetSubATTR(L"_IMPORTSETTING", L"_AUTO_DITHER", &flag), S_OK);
    EXPECT_EQ(flag, 1);
    LONG setting = -1;
    EXPECT_EQ(masterMob->GetCenterImage(&setting), S_OK);
    EXPECT_EQ(setting, 1);

    BYTE* entries = nullptr;
    EXPECT_EQ(c->GetIndexEntries(&entries), S_OK);
    EXPECT_EQ(entries, nullptr); // uncompressed frames have a fixed size
    LONGLONG span = -1;
    EXPECT_EQ(c->GetIndexByteSpan(&span), S_FALSE);
    ULONGLONG offset = 0;
    EXPECT_EQ(c->GetEssenceOffset(&offset), S_OK);
    EXPECT_EQ(offset, essenceOffset);
}

TEST_F(AAFChainFile, FfprobeCountsTheFramesAndReadsTheTape)
{
    if (!HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    ASSERT_EQ(Write(), S_OK);
    int status = 0;
    const std::string out = RunTool("ffprobe -v error -count_packets -show_entries "
                                    "stream=codec_name,nb_read_packets,r_frame_rate,width,height:stream_tags=timecode,"
                                    "reel_name:format_tags=operational_pattern_ul -of default=nw=1 '" +
                                        path + "' 2>&1",
                                    status);
    EXPECT_EQ(status, 0) << out;
    for (const char* expected :
         {"nb_read_packets=50", "r_frame_rate=25/1", "width=1920", "height=1080", "TAG:timecode=10:00:04:00",
          "TAG:reel_name=A001", "TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(AAFChainFile, MediainfoSeesOpAtomAndTheTimecode)
{
    if (!HaveTool("mediainfo"))
        GTEST_SKIP() << "mediainfo is not installed";
    ASSERT_EQ(Write(), S_OK);
    int status = 0;
    const std::string out = RunTool("mediainfo --Full '" + path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    for (const char* expected :
         {"OP-Atom", "Frame count                              : 50", "25.000 FPS", "10:00:04:00"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(AAFChainFile, DropFrameChainKeepsItsTimecode)
{
    rate = {30000, 1001};
    tapeStart = HJ::TimeCode(30, true, 1, 0, 0, 0);
    ASSERT_EQ(Write(), S_OK);
    FileRawStorage* storage = FileRawStorage::Create(path, false);
    ASSERT_NE(storage, nullptr);
    ComPtr<IAAFRawStorage> held;
    held.attach(storage);
    auto c = NewContainerOn(storage, 1);
    HJ::MobIF* rawMaster = nullptr;
    ASSERT_EQ(c->GetMob(kMasterID, &rawMaster), S_OK);
    auto master = Take(rawMaster);
    HJ::TimeCode at;
    EXPECT_EQ(master->GetPositionTimecode(30, 0, &at), S_OK);
    EXPECT_EQ(at.Text(), L"01;00;03;10");
    LONG kind = 0;
    EXPECT_EQ(master->GetFrameRateKind(&kind), S_OK);
    EXPECT_EQ(kind, 2);
    if (!HaveTool("ffprobe"))
        return;
    int status = 0;
    const std::string out = RunTool("ffprobe -v error -count_packets -show_entries "
                                    "stream=nb_read_packets,r_frame_rate:stream_tags=timecode -of default=nw=1 '" +
                                        path + "' 2>&1",
                                    status);
    EXPECT_EQ(status, 0) << out;
    for (const char* expected : {"nb_read_packets=50", "r_frame_rate=30000/1001", "TAG:timecode=01:00:03;10"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(AAFChainFile, AFailedWriteAtCloseIsReported)
{
    EXPECT_TRUE(FAILED(Write(true)));
}

// The AAF layer as the module enters it at start-up, for the reads by path.
class AAFLayerEntered {
public:
    AAFLayerEntered()
    {
        static const HJ::ContainerLayer layer{&KA::CreateHelper,
                                              [](const wchar_t* p) { return p && KA::IsAAFFile(p); }};
        HJ::SetContainerLayer(HJ::ContainerIF::kAAF, &layer);
    }
    ~AAFLayerEntered() { HJ::SetContainerLayer(HJ::ContainerIF::kAAF, nullptr); }
};

HJ::IFPtr<HJ::MobChainInfoIF> NewDescription()
{
    HJ::MobChainInfoIF* raw = nullptr;
    EXPECT_EQ(HJ::CreateMobChainInfo(&raw), S_OK);
    return Take(raw);
}

LONG Member(const std::vector<BYTE>& record, int index)
{
    ULONG v = 0;
    for (int b = 3; b >= 0; --b)
        v = v << 8 | record[index * 4 + b];
    return static_cast<LONG>(v);
}

TEST_F(AAFChainFile, TheDescriptionReadsTheChainBack)
{
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    ASSERT_EQ(info->InitializeFromFile(file.c_str()), S_OK);
    EXPECT_EQ(info->GetClipID(), kMasterID);
    EXPECT_EQ(info->GetClipName(), L"clip");
    EXPECT_EQ(info->GetTapeName(), L"A001");
    EXPECT_EQ(info->GetSourceTimecodeRate(), (HJ::Rational{25, 1}));
    EXPECT_EQ(info->GetClipEditRate(), (HJ::Rational{25, 1}));
    EXPECT_TRUE(info->GetAutoDither());
    EXPECT_TRUE(info->GetCenterImage());
    EXPECT_FALSE(info->GetUseAlpha());
    LONGLONG first = 0;
    ASSERT_EQ(info->GetFirstContainerValue(&first), S_OK);
    EXPECT_EQ(static_cast<ULONGLONG>(first), essenceOffset);

    HJ::MobChainStreamInfoIF* rawStream = nullptr;
    HJ::MobChainChunkIF* rawChunk = nullptr;
    ASSERT_EQ(info->GetSelectedPictureStream(&rawStream, &rawChunk), S_OK);
    auto stream = Take(rawStream);
    auto chunk = Take(rawChunk);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(stream->GetStreamID(), 1);
    EXPECT_EQ(*chunk->GetMobID(), kFileID);
    EXPECT_EQ(chunk->GetLength(), static_cast<LONGLONG>(kFrames));
    EXPECT_EQ(chunk->GetFileLength(), static_cast<LONGLONG>(kFrames));
    HJ::MobChainMediaAttributesIF* rawAttributes = nullptr;
    ASSERT_EQ(chunk->GetAttributes(&rawAttributes), S_OK);
    auto attributes = Take(rawAttributes);
    HJ::MobChainVideoAttributesIF* rawVideo = nullptr;
    ASSERT_EQ(attributes->QueryInterface(HJ::IID_MobChainVideoAttributesIF, reinterpret_cast<void**>(&rawVideo)), S_OK);
    auto video = Take(rawVideo);
    LONG x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(video->GetSampledView(&x, &y, &width, &height), S_OK);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);

    HJ::MobID tape;
    ASSERT_EQ(info->GetFirstSourceID(&tape), S_OK);
    EXPECT_EQ(tape, kTapeID);
}

TEST_F(AAFChainFile, ATapeWithoutANameIsAnUnknownTape)
{
    tapeName.clear();
    rate = {30000, 1001};
    tapeStart = HJ::TimeCode(30, true, 1, 0, 0, 0);
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    ASSERT_EQ(info->InitializeFromFile(file.c_str()), S_OK);
    EXPECT_EQ(info->GetTapeName(), L"Unknown Tape");
    EXPECT_EQ(info->GetSourceTimecodeRate(), (HJ::Rational{30000, 1001}));
    EXPECT_TRUE(info->GetSourceTimecodeDropFrame());
}

TEST_F(AAFChainFile, FormatQueriesLeaveTheDescriptionAlone)
{
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    std::vector<BYTE> record(34 * 4, 0xEE);
    ASSERT_EQ(info->GetPictureFormatOfFile(file.c_str(), record.data()), S_OK);
    EXPECT_EQ(Member(record, 0), kHeight);
    EXPECT_EQ(Member(record, 1), kWidth);
    EXPECT_EQ(Member(record, 6), static_cast<LONG>(kFrames));
    EXPECT_EQ(Member(record, 7), 0);
    EXPECT_EQ(Member(record, 14), 16);
    EXPECT_EQ(Member(record, 15), 9);
    EXPECT_EQ(static_cast<ULONG>(Member(record, 5)), 0xEEEEEEEEu);
    EXPECT_EQ(static_cast<ULONGLONG>(Member(record, 28)), essenceOffset);
    BOOL channels = TRUE;
    ASSERT_EQ(info->HasChannels(&channels), S_OK);
    EXPECT_FALSE(channels);
}

TEST_F(AAFChainFile, TheClipBecomesAPlaylist)
{
    ASSERT_EQ(Write(), S_OK);
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(path).wstring();
    HJ::PlaylistIF* raw = nullptr;
    ASSERT_EQ(info->CreatePlaylistFromFile(file.c_str(), &raw), S_OK);
    auto playlist = Take(raw);
    int tracks = 0;
    ASSERT_EQ(playlist->GetTrackCount(0, &tracks), S_OK);
    EXPECT_EQ(tracks, 1);
    ASSERT_EQ(playlist->Rewind(0, 0), S_OK);
    HJ::PlaylistEntry* entry = nullptr;
    ASSERT_EQ(playlist->GetNextEntry(0, 0, &entry), S_OK);
    EXPECT_EQ(entry->position, 0);
    EXPECT_EQ(entry->length, static_cast<LONGLONG>(kFrames));
    EXPECT_EQ(entry->sourceStart, 0);
    EXPECT_EQ(std::wstring(entry->fileName), std::filesystem::path(mediaPath).wstring());
    EXPECT_EQ(playlist->GetNextEntry(0, 0, &entry), E_FAIL);
}

TEST_F(AAFChainFile, AnFFmpegOpAtomFileIsDescribed)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const std::string made = (folder / "dv.mxf").string();
    int status = 0;
    const std::string log =
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 5 -c:v dvvideo "
                "-pix_fmt yuv420p -timecode 01:00:00:00 -metadata reel_name=REEL_7 -f mxf_opatom '" +
                    made + "' 2>&1",
                status);
    ASSERT_EQ(status, 0) << log;
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::wstring file = std::filesystem::path(made).wstring();
    ASSERT_EQ(info->InitializeFromFile(file.c_str()), S_OK);
    EXPECT_EQ(info->GetTapeName(), L"REEL_7");
    EXPECT_EQ(info->GetSourceTimecodeRate(), (HJ::Rational{25, 1}));
    HJ::MobChainStreamInfoIF* rawStream = nullptr;
    HJ::MobChainChunkIF* rawChunk = nullptr;
    ASSERT_EQ(info->GetSelectedPictureStream(&rawStream, &rawChunk), S_OK);
    auto stream = Take(rawStream);
    auto chunk = Take(rawChunk);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->GetLength(), 5);
    std::vector<BYTE> record(34 * 4, 0);
    ASSERT_EQ(info->GetPictureFormatOfFile(file.c_str(), record.data()), S_OK);
    EXPECT_EQ(Member(record, 1), 720);
}

TEST_F(AAFChainFile, ReadingRefusesWhatIsNotAnInterchangeFile)
{
    AAFLayerEntered layer;
    auto info = NewDescription();
    const std::string junk = (folder / "junk.mxf").string();
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not an interchange file", f);
    std::fclose(f);
    const std::wstring file = std::filesystem::path(junk).wstring();
    EXPECT_TRUE(FAILED(info->InitializeFromFile(file.c_str())));
    HJ::PlaylistIF* raw = nullptr;
    EXPECT_TRUE(FAILED(info->CreatePlaylistFromFile(file.c_str(), &raw)));
    Take(raw);
    EXPECT_EQ(info->InitializeFromFile(nullptr), E_POINTER);
}

} // namespace
