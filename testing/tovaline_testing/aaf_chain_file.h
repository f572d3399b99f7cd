// The source chain of one transcode written as an OP-Atom MXF file on a
// caller's random-access raw storage: master mob, essence file mob and tape
// mob, frames written straight into the storage, the index table, and the file
// read back by the AAF layer and, when they are installed, by ffprobe and
// mediainfo. Each storage kind that carries MXF files instantiates the suite
// with its own Storages (see AAFChainFile).
#pragma once

#include "tovaline_testing/aaf_container.h"
#include "tovaline_testing/media_decode.h"
#include "tovaline_testing/temp_folder.h"

#include <tessel/aaf/container.h>
#include <tessel/aaf/image_descriptors.h>
#include <tessel/file_url.h>
#include <tessel/filelist.h>
#include <tessel/vitals.h>

#include <aafsdk/aaf_interfaces.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace tovaline_test::chain_file {

using platform::ComPtr;

// Small pictures: what the chain and the index say of the frames does not depend on their size.
inline constexpr LONG kWidth = 64;
inline constexpr LONG kHeight = 36;
// Two bytes a pixel: 64 * 36 * 2 = 4608 bytes a frame.
inline constexpr LONG kFrameBytes = kWidth * kHeight * 2;
// At 25 frames a second this is two seconds, which is why the chain read back runs from
// 10:00:04:00 to 10:00:06:00.
inline constexpr ULONG kFrames = 50;

inline bool HaveTool(const char* name)
{
    // The shell looks the tool up and its exit status is the answer. The name goes into the
    // command unquoted, so it has to be one plain word.
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

inline std::string RunTool(const std::string& command, int& status)
{
    // Only standard output is collected, so callers add 2>&1 to see error messages as well. The
    // status is the raw value of pclose: 0 means a normal exit with code 0, and -1 also stands for
    // a pipe that could not be opened.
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

// The four 32-bit words of a label as they lie in memory.
inline void WordsOf(const std::array<std::uint8_t, 16>& label, ULONG* words)
{
    // The lowest byte comes first, so 06 0E 2B 34 becomes 0x342B0E06, which a little-endian
    // machine stores as the same four bytes. The caller provides room for four words.
    for (int w = 0; w < 4; ++w)
        words[w] = static_cast<ULONG>(label[w * 4]) | static_cast<ULONG>(label[w * 4 + 1]) << 8 |
                   static_cast<ULONG>(label[w * 4 + 2]) << 16 | static_cast<ULONG>(label[w * 4 + 3]) << 24;
}

// Uncompressed picture, clip wrapped, and its essence element key (track number 0x15010301).
inline constexpr std::array<std::uint8_t, 16> kContainerLabel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                                 0x0D, 0x01, 0x03, 0x01, 0x02, 0x05, 0x7F, 0x02};
inline constexpr std::array<std::uint8_t, 16> kElementKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                             0x0D, 0x01, 0x03, 0x01, 0x15, 0x01, 0x03, 0x01};

// JPEG frames of their own sizes, under the editing system's own labels, and the
// resolution identifier that marks the descriptor's frames as variable in size.
inline constexpr std::array<std::uint8_t, 16> kJpegContainerLabel = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                                                     0x0E, 0x04, 0x03, 0x01, 0x02, 0x01, 0x00, 0x00};
inline constexpr std::array<std::uint8_t, 16> kJpegElementKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                                                 0x0E, 0x04, 0x03, 0x01, 0x15, 0x00, 0x01, 0x00};
inline constexpr LONG kJpegResolutionID = 77;

// `count` frames coded by FFmpeg's JPEG encoder (a moving test picture,
// so that every frame has a size of its own), each as one coded frame; false
// when ffmpeg is missing or fails.
inline bool CodeJpegFrames(const std::filesystem::path& folder, ULONG count,
                           std::vector<std::vector<std::uint8_t>>* frames)
{
    // The pictures get a folder of their own, removed here only on success. After a failure they
    // stay until the test's folder is removed.
    const std::filesystem::path pictures = folder / "jpeg";
    std::error_code error;
    std::filesystem::create_directories(pictures, error);
    int status = 0;
    RunTool("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=" + std::to_string(kWidth) + "x" +
                std::to_string(kHeight) + ":rate=25 -frames:v " + std::to_string(count) +
                " -c:v mjpeg -pix_fmt yuvj422p -q:v 3 '" + (pictures / "f%03d.jpg").string() + "' 2>&1",
            status);
    if (status != 0)
        return false;
    frames->clear();
    // ffmpeg numbers its pictures from 1, so 50 frames are f001.jpg to f050.jpg, and this pattern
    // has to match the one in the command.
    for (ULONG i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03lu.jpg", static_cast<unsigned long>(i));
        const std::filesystem::path file = pictures / name;
        const std::uintmax_t size = std::filesystem::file_size(file, error);
        // An empty file is refused too, since it would become a frame of no bytes.
        if (error || size == 0)
            return false;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.string().c_str(), "rb"), std::fclose);
        if (!in || std::fread(bytes.data(), 1, bytes.size(), in.get()) != bytes.size())
            return false;
        frames->push_back(std::move(bytes));
    }
    std::filesystem::remove_all(pictures, error);
    return true;
}

// Fixed identifiers let the mobs refer to one another and let the tests recognise them after
// reopening: the master's clip names kFileID, and the file's clip names kTapeID.
inline const HJ::MobID kMasterID(ULONG{0x1001});
inline const HJ::MobID kFileID(ULONG{0x1002});
inline const HJ::MobID kTapeID(ULONG{0x1003});

// A timeline slot of `kind` holding a sequence of one source clip, appended to `mob`.
inline void AddClipSlot(HJ::ContainerIF* c, HJ::MobIF* mob, HJ::Rational rate, LONG kind, ULONG physical,
                        LONGLONG length, const HJ::SourcePosition& reference)
{
    // A failed ASSERT leaves only this helper: the test is marked as failed, but the caller
    // carries on with its next step.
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
    // The nesting is built from the inside out: the clip goes into the sequence, the sequence into
    // the slot, and the slot into the mob.
    ASSERT_EQ(sequence->AppendComponent(clip.get()), S_OK);
    ASSERT_EQ(slot->AppendComponent(sequence.get()), S_OK);
    ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
}

// Storages: made before each test and gone after it (so it may set up what its
// storages need); `IAAFRandomRawStorage* Open(const std::string& path, bool
// create)` gives a storage with one reference, or null.
template <class Storages> class AAFChainFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTempFolder("aaf-chain");
        path = (folder / "clip.mxf").string();
        // The space, # and % are characters a URL has to escape, so the path read back shows
        // whether the escaping is undone correctly. Nothing is created at this path; it is only
        // recorded in the file mob.
        mediaPath = (folder / "Day 1" / "shot #4 100%.mov").string();
    }
    // The folder also stays on the list cleared at exit, where removing it a second time finds
    // nothing and does no harm.
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes the chain and `kFrames` frames; `beforeClose` runs on the storage just before the container closes.
    template <class BeforeClose = void (*)(IAAFRandomRawStorage*)>
    HRESULT Write(BeforeClose beforeClose = [](IAAFRandomRawStorage*) {})
    {
        IAAFRandomRawStorage* storage = storages.Open(path, true);
        // An ASSERT cannot be used in a function that returns a value, so the null case is
        // recorded here and then left by hand with E_FAIL.
        EXPECT_NE(storage, nullptr);
        if (!storage)
            return E_FAIL;
        ComPtr<IAAFRandomRawStorage> held;
        // attach takes over the single reference that Open returned without adding another. held
        // is declared before the container, so it is destroyed after it and the storage outlasts
        // the container's use.
        held.attach(storage);
        auto c = NewContainerOn(storage, 0);
        HRESULT hr = S_OK;

        HJ::TapeMobIF* rawTape = nullptr;
        // The tape is 90000 frames long, one hour at 25 frames a second, and starts at tapeStart.
        // Its own slot below has an empty source position, because the chain ends here.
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
        auto* image = dynamic_cast<KA::DigitalImageDescriptor*>(cdci.get());
        const bool coded = !codedFrames.empty();
        // A sample size of 0 goes with frames that differ in size, which also get the resolution
        // identifier below. Uncompressed frames all have the same 4608 bytes.
        EXPECT_EQ(image->SetFrameSampleSize(coded ? 0 : kFrameBytes), S_OK);
        if (coded) {
            EXPECT_EQ(image->SetResolutionID(kJpegResolutionID), S_OK);
        }

        HJ::FileMobIF* rawFile = nullptr;
        EXPECT_EQ(c->CreateFileMob(cdci.get(), &rawFile), S_OK);
        auto file = Take(rawFile);
        EXPECT_EQ(file->SetMobID(kFileID), S_OK);
        // The path is stored as a URL, and GetFilePath has to return the original path from it.
        EXPECT_EQ(file->SetURL(HJ::FileURL(std::filesystem::path(this->mediaPath).wstring().c_str()).GetURL()), S_OK);
        EXPECT_EQ(file->SetName(L"shot #4 100%.mov.PHYS"), S_OK);
        // The clip starts 100 frames into slot 2 of the tape. At 25 frames a second that is four
        // seconds, so the first frame has timecode 10:00:04:00 on a tape that starts at
        // 10:00:00:00.
        AddClipSlot(c, file, rate, 0, 1, kFrames,
                    HJ::SourcePosition{kTapeID, 2, HJ::TimeCode(rate, false, 0, 0, 0, 0) + 100});

        HJ::MasterMobIF* rawMaster = nullptr;
        EXPECT_EQ(c->CreateMasterMob(&rawMaster), S_OK);
        auto master = Take(rawMaster);
        EXPECT_EQ(master->SetName(L"clip"), S_OK);
        EXPECT_EQ(master->SetMobID(kMasterID), S_OK);
        EXPECT_EQ(master->SetImportPictSeq(0), S_OK);
        // This flag and the centring flag are set to 1 so that the tests can find them again, one
        // through the file list and the other through its getter.
        EXPECT_EQ(master->SetAutoDither(1), S_OK);
        EXPECT_EQ(master->SetFitToFrame(0), S_OK);
        EXPECT_EQ(master->SetCenterImage(1), S_OK);
        EXPECT_EQ(master->SetPreserveAspect(1), S_OK);
        EXPECT_EQ(master->SetIgnoreAlpha(1), S_OK);
        EXPECT_EQ(master->SetCvtFrameRate(0), S_OK);
        // The master starts at the first frame of slot 1 of the file mob, so it adds no offset to
        // the one between file and tape.
        AddClipSlot(c, master, rate, 0, 1, kFrames,
                    HJ::SourcePosition{kFileID, 1, HJ::TimeCode(rate, false, 0, 0, 0, 0)});
        // As a transcode writes it, the master mob has no timecode track of its
        // own: its timecode is found through the chain to the tape.
        if (beforeMasterSet)
            beforeMasterSet(c.get(), master.get(), file.get(), tape.get());
        // The hook above has already run, so its changes to any of the three mobs are in place
        // when the master is handed to the container.
        EXPECT_EQ(c->SetMasterMob(master), S_OK);

        EXPECT_EQ(c->SetEssenceFileMob(file), S_OK);
        // Eight words in a fixed order: the container label fills the first four and the element
        // key the last four. Both have to describe the same kind of frame, so both follow coded.
        ULONG labels[8];
        WordsOf(coded ? kJpegContainerLabel : kContainerLabel, labels);
        WordsOf(coded ? kJpegElementKey : kElementKey, labels + 4);
        EXPECT_EQ(c->SetEssenceLabels(labels), S_OK);
        ULONGLONG offset = 0;
        EXPECT_EQ(c->GetEssenceOffset(&offset), S_OK);
        // The offset is asked for twice because it must not move between calls: the frames are
        // written there directly, and the records carry positions counted from it.
        ULONGLONG again = 0;
        EXPECT_EQ(c->GetEssenceOffset(&again), S_OK);
        EXPECT_EQ(again, offset);
        EXPECT_GT(offset, 0u);
        essenceOffset = offset;

        std::vector<std::uint8_t> frame(kFrameBytes);
        std::vector<BYTE> records(kFrames * 32, 0);
        ULONGLONG at = offset;
        for (ULONG i = 0; i < kFrames; ++i) {
            if (coded) {
                // The coded frames are cycled, so fewer than kFrames are enough: with three of
                // them, frame 4 is number 1 again. The size is taken from each frame afterwards.
                frame = codedFrames[i % codedFrames.size()];
            } else {
                // Each pair of bytes is a neutral chroma value and then a luma value. At this
                // frame size b / 7680 stays 0, so a frame is one flat grey: 16 for frame 0, 20 for
                // frame 1 and 212 for frame 49, no two alike.
                for (std::size_t b = 0; b < frame.size(); b += 2) {
                    frame[b] = 128;
                    frame[b + 1] = static_cast<std::uint8_t>(16 + (i * 4 + b / 7680) % 200);
                }
            }
            const auto size = static_cast<ULONG>(frame.size());
            aafUInt32 written = 0;
            // The frames go to the storage without passing through the container, which therefore
            // has to be told their total length and their index afterwards.
            EXPECT_EQ(storage->WriteAt(at, frame.data(), size, &written), S_OK);
            // A record holds the absolute position in bytes 0 to 7 and the size in bytes 8 to 11,
            // lowest byte first, and the rest stays zero. For uncompressed frames, record 1 starts
            // at byte 32, holds offset + 4608, and stores the size as 00 12 00 00.
            for (int k = 0; k < 8; ++k)
                records[i * 32 + k] = static_cast<BYTE>(at >> (8 * k));
            for (int k = 0; k < 4; ++k)
                records[i * 32 + 8 + k] = static_cast<BYTE>(size >> (8 * k));
            at += size;
        }
        // The copy lets a test compare the index read back with what was handed over here.
        writtenRecords = records;
        // The length covers the frames alone, without what lies before offset: 50 * 4608 = 230400
        // bytes when uncompressed.
        EXPECT_EQ(c->SetEssenceLength(static_cast<LONGLONG>(at - offset)), S_OK);
        EXPECT_EQ(c->WriteIndexTable(records.data(), kFrames), S_OK);
        beforeClose(storage);
        // The result of Write is that of Close alone. Failures in the steps before it are recorded
        // by their EXPECTs and do not change the returned value.
        hr = c->Close();
        return hr;
    }

    // The written file opened again for reading.
    HJ::IFPtr<HJ::ContainerIF> Reopen(ComPtr<IAAFRandomRawStorage>* held)
    {
        // The storage's reference goes to the caller's held, which should be declared before the
        // returned container so that it is released last. If the storage cannot be opened the
        // result is empty, so callers check it before use.
        IAAFRandomRawStorage* storage = storages.Open(path, false);
        EXPECT_NE(storage, nullptr);
        held->attach(storage);
        return storage ? NewContainerOn(storage, 1) : HJ::IFPtr<HJ::ContainerIF>();
    }

    Storages storages;
    // The rate and tapeStart belong together, and Write reads both, so a test that changes one
    // sets the other to match before writing.
    HJ::Rational rate{25, 1};
    HJ::TimeCode tapeStart{25, false, 10, 0, 0, 0};
    std::wstring tapeName = L"A001";
    std::filesystem::path folder;
    std::string path;
    std::string mediaPath;
    ULONGLONG essenceOffset = 0;
    // Coded frames to write in place of uncompressed ones (cycled), and the frame
    // records of the last write (32 bytes a frame: 64-bit position, 32-bit size).
    std::vector<std::vector<std::uint8_t>> codedFrames;
    std::vector<BYTE> writtenRecords;
    // Changes the chain (container, master, file and tape mob) before the master mob is set.
    std::function<void(HJ::ContainerIF*, HJ::MobIF*, HJ::MobIF*, HJ::MobIF*)> beforeMasterSet;
};

TYPED_TEST_SUITE_P(AAFChainFile);

TYPED_TEST_P(AAFChainFile, ReadsBackThroughTheLayer)
{
    // The fixture is a template, so its members are found only through this->.
    ASSERT_EQ(this->Write(), S_OK);
    ComPtr<IAAFRandomRawStorage> held;
    auto c = this->Reopen(&held);
    ASSERT_TRUE(c);

    std::list<HJ::MobID> top;
    ASSERT_EQ(c->GetTopLevelMobIDs(&top), S_OK);
    // Only the master is expected: the file mob and the tape mob are each the source of another
    // mob.
    EXPECT_EQ(top, (std::list<HJ::MobID>{kMasterID}));
    HJ::FileMobIF* rawFile = nullptr;
    ASSERT_EQ(c->GetEssenceFileMob(&rawFile), S_OK);
    auto file = Take(rawFile);
    HJ::MobID id;
    ASSERT_EQ(file->GetMobID(&id), S_OK);
    EXPECT_EQ(id, kFileID);
    std::wstring filePath;
    EXPECT_EQ(file->GetFilePath(&filePath), S_OK);
    EXPECT_EQ(filePath, std::filesystem::path(this->mediaPath).wstring());

    HJ::MobIF* rawMaster = nullptr;
    ASSERT_EQ(c->GetMob(kMasterID, &rawMaster), S_OK);
    auto master = Take(rawMaster);
    HJ::MobIF* rawTape = nullptr;
    ULONG tapeSlot = 0;
    // The search starts at slot 1 of the master and follows the clips through the file mob to the
    // tape. The slot it reports is the one on the tape that the file's clip names.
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
    // The end is exclusive: 50 frames after 10:00:04:00 is 10:00:06:00, the timecode just past the
    // last frame.
    EXPECT_EQ(master->OffsetToTimecode(25, 0, &first, &end), S_OK);
    EXPECT_EQ(first.Text(), L"10:00:04:00");
    EXPECT_EQ(end.Text(), L"10:00:06:00");

    HJ::MasterMobIF* rawMasterMob = nullptr;
    ASSERT_EQ(master->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(&rawMasterMob)), S_OK);
    auto masterMob = Take(rawMasterMob);
    HJ::Filelist* rawList = nullptr;
    ASSERT_TRUE(SUCCEEDED(masterMob->GetFilelist(&rawList)));
    // The list is owned by the caller and freed with delete, unlike the mobs around it.
    std::unique_ptr<HJ::Filelist> list(rawList);
    HJ::SourceVitals* vitals = nullptr;
    ASSERT_EQ(list->GetSourceVitals(&vitals), S_OK);
    auto* tapeVitals = dynamic_cast<HJ::TapeVitals*>(vitals);
    ASSERT_NE(tapeVitals, nullptr);
    EXPECT_EQ(tapeVitals->m_tapeName, L"A001");
    // Starting from -1 means that a call which leaves its output untouched cannot pass for a
    // stored value. The same holds for setting and span below.
    LONGLONG flag = -1;
    EXPECT_EQ(list->GetSubATTR(L"_IMPORTSETTING", L"_AUTO_DITHER", &flag), S_OK);
    EXPECT_EQ(flag, 1);
    LONG setting = -1;
    EXPECT_EQ(masterMob->GetCenterImage(&setting), S_OK);
    EXPECT_EQ(setting, 1);

    BYTE* entries = nullptr;
    // With a fixed frame size a position follows from the frame number, so success comes with a
    // null list, and the byte span answers S_FALSE.
    EXPECT_EQ(c->GetIndexEntries(&entries), S_OK);
    EXPECT_EQ(entries, nullptr); // uncompressed frames have a fixed size
    LONGLONG span = -1;
    EXPECT_EQ(c->GetIndexByteSpan(&span), S_FALSE);
    ULONGLONG offset = 0;
    EXPECT_EQ(c->GetEssenceOffset(&offset), S_OK);
    EXPECT_EQ(offset, this->essenceOffset);
}

TYPED_TEST_P(AAFChainFile, FfprobeCountsTheFramesAndReadsTheTape)
{
    if (!HaveTool("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    ASSERT_EQ(this->Write(), S_OK);
    int status = 0;
    // Counting packets makes ffprobe read through all the frames, not just the header, and explode
    // turns errors it would tolerate into failures. Its messages join the output, so a failed
    // check prints them.
    const std::string out = RunTool("ffprobe -v error -err_detect explode -count_packets -show_entries "
                                    "stream=codec_name,nb_read_packets,r_frame_rate,width,height:stream_tags=timecode,"
                                    "reel_name:format_tags=operational_pattern_ul -of default=nw=1 '" +
                                        this->path + "' 2>&1",
                                    status);
    EXPECT_EQ(status, 0) << out;
    // The elements of a braced list in a range for must share one type, so the literals are
    // wrapped to match the joined strings. The timecode includes the 100 frames between the tape's
    // start and the clip.
    for (const std::string& expected :
         {std::string("nb_read_packets=50"), std::string("r_frame_rate=25/1"), "width=" + std::to_string(kWidth),
          "height=" + std::to_string(kHeight), std::string("TAG:timecode=10:00:04:00"), std::string("TAG:reel_name=A001"),
          std::string("TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10")})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TYPED_TEST_P(AAFChainFile, MediainfoSeesOpAtomAndTheTimecode)
{
    if (!HaveTool("mediainfo"))
        GTEST_SKIP() << "mediainfo is not installed";
    ASSERT_EQ(this->Write(), S_OK);
    int status = 0;
    const std::string out = RunTool("mediainfo --Full '" + this->path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    // The text has to match mediainfo's layout exactly, including the spaces that pad the field
    // name up to the colon.
    for (const char* expected : {"OP-Atom", "Frame count                              : 50", "25.000 FPS"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    // Without a timecode track of the clip's own, mediainfo gives the tape's,
    // from the tape's start (ffprobe adds where the file's clip points into it).
    EXPECT_EQ(media::MediaInfoField(this->path, "Other", "TimeCode_Settings"), "Source Package") << out;
    EXPECT_EQ(media::MediaInfoField(this->path, "Other", "TimeCode_FirstFrame"), "10:00:00:00") << out;
}

TYPED_TEST_P(AAFChainFile, DropFrameChainKeepsItsTimecode)
{
    // Both values have to change before Write, which builds every slot and timecode from them.
    this->rate = {30000, 1001};
    this->tapeStart = HJ::TimeCode(30, true, 1, 0, 0, 0);
    ASSERT_EQ(this->Write(), S_OK);
    ComPtr<IAAFRandomRawStorage> held;
    auto c = this->Reopen(&held);
    ASSERT_TRUE(c);
    HJ::MobIF* rawMaster = nullptr;
    ASSERT_EQ(c->GetMob(kMasterID, &rawMaster), S_OK);
    auto master = Take(rawMaster);
    HJ::TimeCode at;
    EXPECT_EQ(master->GetPositionTimecode(30, 0, &at), S_OK);
    // 100 frames counted at 30 are 3 seconds and 10 frames. Drop-frame counting skips numbers only
    // at the start of certain minutes, and none is crossed here, so nothing is skipped.
    EXPECT_EQ(at.Text(), L"01;00;03;10");
    LONG kind = 0;
    EXPECT_EQ(master->GetFrameRateKind(&kind), S_OK);
    EXPECT_EQ(kind, 2);
    // The checks of the layer have already run, so a missing tool ends the test normally instead
    // of reporting it as skipped.
    if (!HaveTool("ffprobe"))
        return;
    int status = 0;
    const std::string out = RunTool("ffprobe -v error -err_detect explode -count_packets -show_entries "
                                    "stream=nb_read_packets,r_frame_rate:stream_tags=timecode -of default=nw=1 '" +
                                        this->path + "' 2>&1",
                                    status);
    EXPECT_EQ(status, 0) << out;
    // ffprobe puts a semicolon before the frames only, while the layer's own text uses semicolons
    // throughout; both name the same frame.
    for (const char* expected : {"nb_read_packets=50", "r_frame_rate=30000/1001", "TAG:timecode=01:00:03;10"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TYPED_TEST_P(AAFChainFile, FramesOfARealCodecKeepTheirIndex)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    // Filling codedFrames is what switches Write to the JPEG labels, a sample size of 0 and the
    // resolution identifier.
    ASSERT_TRUE(CodeJpegFrames(this->folder, kFrames, &this->codedFrames));
    ASSERT_EQ(this->Write(), S_OK);
    {
        // The inner scope releases the container and its storage before the external tools open
        // the same file.
        ComPtr<IAAFRandomRawStorage> held;
        auto c = this->Reopen(&held);
        ASSERT_TRUE(c);
        HJ::FileMobIF* rawFile = nullptr;
        ASSERT_EQ(c->GetEssenceFileMob(&rawFile), S_OK);
        Take(rawFile);
        BYTE* entries = nullptr;
        ASSERT_EQ(c->GetIndexEntries(&entries), S_OK);
        ASSERT_NE(entries, nullptr) << "frames of their own sizes are listed one by one";
        // The array comes from the COM task allocator, so it is released with CoTaskMemFree, even
        // when a later check fails. Of each 32-byte record only the first 12 bytes, position and
        // size, are compared below.
        std::unique_ptr<BYTE, void (*)(void*)> held_entries(entries, CoTaskMemFree);
        // Each record as written: the frame's place in the file and its size.
        for (ULONG i = 0; i < kFrames; ++i)
            EXPECT_TRUE(std::equal(entries + i * 32, entries + i * 32 + 12, this->writtenRecords.begin() + i * 32))
                << "frame " << i;
        LONGLONG span = 0;
        // Frames listed one by one do have a byte span, so the answer is S_OK here, where
        // fixed-size frames give S_FALSE.
        EXPECT_EQ(c->GetIndexByteSpan(&span), S_OK);
    }
    int status = 0;
    // Each tool is optional on its own: without one of them, the other still checks the file.
    if (HaveTool("ffprobe")) {
        const std::string out = RunTool("ffprobe -v error -err_detect explode -count_packets -show_entries "
                                        "stream=nb_read_packets:stream_tags=timecode,reel_name -of default=nw=1 '" +
                                            this->path + "' 2>&1",
                                        status);
        EXPECT_EQ(status, 0) << out;
        for (const char* expected : {"nb_read_packets=50", "TAG:timecode=10:00:04:00", "TAG:reel_name=A001"})
            EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    }
    if (HaveTool("mediainfo")) {
        const std::string out = RunTool("mediainfo --Full '" + this->path + "' 2>&1", status);
        EXPECT_EQ(status, 0) << out;
        for (const char* expected : {"OP-Atom", "Frame count                              : 50"})
            EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
        // mediainfo reports this field when the declared lengths run past the end of the file, so
        // its absence shows that the essence length and the frames agree.
        EXPECT_EQ(out.find("IsTruncated"), std::string::npos) << out;
    }
}

// A new test has to be added to this list as well: GoogleTest stops the program when a test
// defined for the suite is not named here.
REGISTER_TYPED_TEST_SUITE_P(AAFChainFile, ReadsBackThroughTheLayer, FfprobeCountsTheFramesAndReadsTheTape,
                            MediainfoSeesOpAtomAndTheTimecode, DropFrameChainKeepsItsTimecode,
                            FramesOfARealCodecKeepTheirIndex);
// Test programs that include this header only for its storages and readers do not run the suite.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(AAFChainFile);

} // namespace tovaline_test::chain_file
