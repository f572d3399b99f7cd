// Independent tools and our files: FFmpeg's OP-Atom files open with their
// chain, and ffprobe and mediainfo read ours. Each test is skipped when its
// tool is not installed.
#include "aaf_test_support.h"
#include "persistence_support.h"

#include <tovaline_testing/temp_folder.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

// Runs ffmpeg, ffprobe and mediainfo through the shell and compares what they and the library make
// of the same MXF files. The FFmpegFiles tests have ffmpeg write a file, then open it with the
// library and follow its mobs, essence and index, or change it in place. The OurDvFile tests go
// the other way: DvFrames gets raw frames from ffmpeg, Write builds and saves a file around them,
// and a tool reads the result. Such a file must be saved and closed before the tool is started.
// Files are kept in a scratch folder made for each test.
bool HaveTool(const char* name)
{
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    // The shell's own "command -v" ends with a status other than 0 when it does not find the name.
    return std::system(probe.c_str()) == 0;
}

// Runs a command and gives its standard output; exit status in `status`.
std::string RunTool(const std::string& command, int& status)
{
    std::string out;
    // popen catches standard output only, so callers add 2>&1 to get the tool's error messages
    // into the failure text as well.
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        // No process was started. -1 makes the callers' check for 0 fail.
        status = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    // Appends as many bytes as were read, so the output may hold zeros and the last block may be
    // short.
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    // pclose gives a wait status and not the bare exit code, so callers should compare it only
    // with 0.
    status = ::pclose(p);
    return out;
}

// Keeps the file together with its header for as long as a test reads from it. Members are
// destroyed in reverse order, so the header is released before the file.
struct Opened {
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
};

// Gives a null header when the file does not open, which callers must check before they go on. The
// check is an EXPECT because an ASSERT can be used only in a function that returns void.
Opened OpenRead(const std::string& path)
{
    Opened o;
    const std::u16string p = Utf16(path);
    EXPECT_EQ(AAFFileOpenExistingRead(p.c_str(), 0, o.file.put()), S_OK) << LastError();
    if (o.file)
        o.file->GetHeader(o.header.put());
    return o;
}

// Follows the order of the header's enumerator and gives a null pointer when no mob of that kind
// is found, so most callers assert the result first.
ComPtr<IAAFMob> FirstMob(IAAFHeader* header, aafMobKind_t kind)
{
    aafSearchCrit_t crit{};
    crit.searchTag = kAAFByMobKind;
    crit.tags.mobKind = kind;
    ComPtr<IEnumAAFMobs> e;
    ComPtr<IAAFMob> mob;
    if (SUCCEEDED(header->GetMobs(&crit, e.put())))
        e->NextOne(mob.put());
    return mob;
}

std::u16string MobName(IAAFMob* mob)
{
    aafCharacter buf[128] = {};
    // The size is in bytes. The buffer starts zeroed, so a call that writes nothing gives an empty
    // name.
    mob->GetName(buf, sizeof buf);
    return buf;
}

TEST(FFmpegFiles, PictureAndSoundOpenWithTheirChain)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const ScratchFolder dir("aaf-ffmpeg");
    const std::string picture = (dir / "picture.mxf").string(), sound = (dir / "sound.mxf").string();
    int status = 0;
    // Three DV frames with a reel name and a start timecode. Both are looked for at the end of the
    // test, so the command and those checks have to change together.
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p "
            "-timecode 01:00:00:00 -metadata reel_name=REEL_9 -f mxf_opatom '" +
                picture + "' 2>&1",
            status);
    ASSERT_EQ(status, 0);
    RunTool("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.1 -c:a pcm_s16le -ac 1 -f mxf_opatom '" +
                sound + "' 2>&1",
            status);
    ASSERT_EQ(status, 0);

    struct Case {
        std::string path;
        aafUID_t descriptor;
        // 0 means that the exact size is not compared, only that there is some essence. A DV frame
        // of this kind takes 144000 bytes, so the picture must have 3 * 144000 = 432000.
        aafLength_t essenceBytes;
    };
    for (const Case& c :
         {Case{picture, kAAFClassID_CDCIDescriptor, 3 * 144000}, Case{sound, kAAFClassID_PCMDescriptor, 0}}) {
        SCOPED_TRACE(c.path);
        Opened o = OpenRead(c.path);
        ASSERT_TRUE(o.header);
        auto master = FirstMob(o.header.get(), kAAFMasterMob);
        auto fileMob = FirstMob(o.header.get(), kAAFFileMob);
        ASSERT_TRUE(master);
        ASSERT_TRUE(fileMob);
        // The descriptor of the file mob is of the essence's kind.
        ComPtr<IAAFEssenceDescriptor> desc;
        // The file mob is searched for by its kind, and only its source mob interface gives the
        // descriptor.
        ASSERT_EQ(As<IAAFSourceMob>(fileMob)->GetEssenceDescriptor(desc.put()), S_OK);
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFObject> obj;
        desc->QueryInterface(IID_IAAFObject, obj.put_void());
        ASSERT_EQ(obj->GetDefinition(cls.put()), S_OK);
        aafUID_t clsId{};
        // The class is compared by its id, so the test sees the actual class of the descriptor and
        // not just an interface it answers.
        As<IAAFMetaDefinition>(cls)->GetAUID(&clsId);
        EXPECT_EQ(clsId, c.descriptor);
        // The master's essence slot leads to the file mob.
        aafMobID_t fileId{};
        fileMob->GetMobID(&fileId);
        aafMediaCriteria_t crit{kAAFBestFidelityRepresentation};
        ComPtr<IAAFFindSourceInfo> info;
        ComPtr<IEnumAAFMobSlots> slots;
        ASSERT_EQ(master->GetSlots(slots.put()), S_OK);
        bool reached = false;
        ComPtr<IAAFMobSlot> slot;
        // Each slot of the master is tried, and a search that fails is no error, since a slot may
        // hold something other than essence. It is enough that one of them reaches the file mob.
        while (slots->NextOne(slot.put()) == S_OK) {
            aafSlotID_t id = 0;
            slot->GetSlotID(&id);
            // Emptied before each search, so nothing from the slot before can be taken for a new
            // result.
            info = nullptr;
            const HRESULT hr =
                As<IAAFSearchSource>(master)->SearchSource(id, 0, kAAFFileMob, &crit, nullptr, info.put());
            if (SUCCEEDED(hr)) {
                ComPtr<IAAFMob> found;
                info->GetMob(found.put());
                aafMobID_t foundId{};
                found->GetMobID(&foundId);
                // Compares mob ids, and stays true once a slot has led to the right mob.
                reached = reached || foundId == fileId;
            }
            slot = nullptr;
        }
        EXPECT_TRUE(reached);
        // Essence and index.
        ComPtr<IEnumAAFEssenceData> e;
        ASSERT_EQ(o.header->EnumEssenceData(e.put()), S_OK);
        ComPtr<IAAFEssenceData> data;
        // Only the first essence data is looked at.
        ASSERT_EQ(e->NextOne(data.put()), S_OK);
        aafLength_t size = 0;
        ASSERT_EQ(data->GetSize(&size), S_OK);
        if (c.essenceBytes) {
            EXPECT_EQ(size, c.essenceBytes);
        }
        EXPECT_GT(size, 0);
        aafLength_t indexSize = 0;
        ASSERT_EQ(As<IAAFEssenceDataEx>(data)->GetSampleIndexSize(&indexSize), S_OK);
        EXPECT_GT(indexSize, 0);
    }

    // The picture file's tape: reel name and timecode.
    Opened o = OpenRead(picture);
    ASSERT_TRUE(o.header);
    auto tape = FirstMob(o.header.get(), kAAFTapeMob);
    ASSERT_TRUE(tape);
    EXPECT_EQ(MobName(tape.get()), u"REEL_9");
    auto master = FirstMob(o.header.get(), kAAFMasterMob);
    bool timecode = false;
    ComPtr<IEnumAAFMobSlots> slots;
    ASSERT_EQ(master->GetSlots(slots.put()), S_OK);
    ComPtr<IAAFMobSlot> slot;
    while (slots->NextOne(slot.put()) == S_OK) {
        ComPtr<IAAFSegment> seg;
        slot->GetSegment(seg.put());
        // A timecode may lie in the slot directly or as the first component of a sequence, so both
        // places are tried.
        ComPtr<IAAFTimecode> tc = As<IAAFTimecode>(seg);
        if (!tc)
            if (auto seq = As<IAAFSequence>(seg)) {
                ComPtr<IAAFComponent> first;
                if (SUCCEEDED(seq->GetComponentAt(0, first.put())))
                    tc = As<IAAFTimecode>(first);
            }
        aafTimecode_t t{};
        // 01:00:00:00 at 25 frames per second is 60 * 60 * 25 = 90000 frames.
        if (tc && SUCCEEDED(tc->GetTimecode(&t)))
            timecode = timecode || (t.startFrame == 90000 && t.fps == 25);
        slot = nullptr;
    }
    EXPECT_TRUE(timecode);
}

// ---- our files read by ffprobe and mediainfo ----------------------------------------

void PutBE(std::vector<std::uint8_t>& out, std::uint64_t v, int size)
{
    // Writes the highest byte first: 0x3C0A in 2 bytes becomes 0x3C, 0x0A. Bits that do not fit
    // into size bytes are dropped, and size must not exceed 8, because a 64-bit value cannot be
    // shifted by 64 or more.
    for (int i = size - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One CBR index segment for `frames` edit units of `bytes` each, as a caller writes it beside the essence.
std::vector<std::uint8_t> CbrIndexSegment(std::uint32_t frames, std::uint32_t bytes)
{
    // The body is built first because its length has to stand in front of it.
    std::vector<std::uint8_t> v;
    // Each item is a 2-byte tag, a 2-byte length and the value. With bytes = 144000, the item
    // 0x3F05 becomes 3F 05 00 04 00 02 32 80.
    auto item = [&](std::uint16_t tag, std::uint64_t value, int size) {
        PutBE(v, tag, 2);
        PutBE(v, static_cast<std::uint64_t>(size), 2);
        PutBE(v, value, size);
    };
    // Written by hand, since a value of 16 bytes does not fit the integer that item takes.
    PutBE(v, 0x3C0A, 2);
    PutBE(v, 16, 2);
    for (int i = 0; i < 16; ++i)
        v.push_back(static_cast<std::uint8_t>(0x40 + i));
    // One item of 8 bytes made of two 4-byte numbers, 25 and 1, the same rate that Write gives its
    // slots.
    PutBE(v, 0x3F0B, 2);
    PutBE(v, 8, 2);
    PutBE(v, 25, 4);
    PutBE(v, 1, 4);
    item(0x3F0C, 0, 8);
    item(0x3F0D, frames, 8);
    item(0x3F05, bytes, 4);
    item(0x3F06, 2, 4);
    item(0x3F07, 1, 4);
    // A 16-byte key, followed by 0x83, which in BER coding says that the length follows in three
    // bytes.
    std::vector<std::uint8_t> klv = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D,
                                     0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00, 0x83};
    // The seven items take 20 + 3 * 12 + 3 * 8 = 80 bytes, so the length is 00 00 50 and the whole
    // segment has 100 bytes.
    PutBE(klv, v.size(), 3);
    klv.insert(klv.end(), v.begin(), v.end());
    return klv;
}

// DV 25 (IEC, 625 lines) in clip wrapping: the labels of the container and of the coding.
const aafUID_t kDvClipContainer = {0x0D010301, 0x0202, 0x0202, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};
const aafUID_t kDvCoding = {0x04010202, 0x0201, 0x0200, {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01}};

// A master mob with timecode 01:00:00:00, a DV file mob, and a tape mob named REEL_042, written by path.
class OurDvFile : public PersistChain {
protected:
    // Puts one segment into a new sequence of the given kind. The helpers here use EXPECT because
    // they return a value, so a failure is recorded and the building goes on.
    ComPtr<IAAFSegment> InSequence(const aafUID_t& kind, IAAFSegment* inner)
    {
        auto seq = f.Create<IAAFSequence>(kAAFClassID_Sequence);
        EXPECT_EQ(seq->Initialize(f.DataDef(kind).get()), S_OK);
        EXPECT_EQ(seq->AppendComponent(As<IAAFComponent>(ComPtr<IAAFSegment>(inner)).get()), S_OK);
        return As<IAAFSegment>(seq);
    }
    // Counts at 25 frames per second without drop frames, so start is a plain frame number: 90000
    // is one hour.
    ComPtr<IAAFSegment> Timecode(aafLength_t length, aafFrameOffset_t start)
    {
        auto tc = f.Create<IAAFTimecode>(kAAFClassID_Timecode);
        aafTimecode_t t{start, kAAFTcNonDrop, 25};
        EXPECT_EQ(tc->Initialize(length, &t), S_OK);
        return InSequence(kAAFDataDef_Timecode, As<IAAFSegment>(tc).get());
    }

    // Builds the chain from its far end, tape, then file mob, then master. The mobs refer to each
    // other by id: 11 leads to 12, and 12 to 13. The essence comes after the mobs have been added
    // to the header. A failed ASSERT leaves only this method, not the test that called it.
    void Write(const std::string& path, const std::vector<std::uint8_t>& frames)
    {
        UsePath(Utf16(path));
        const aafRational_t rate{25, 1};
        // The length in frames, used for the descriptor, the clips and the index. The vector
        // passed in must hold this many frames of equal size.
        const aafLength_t n = 3;

        auto tapeDesc = f.Create<IAAFEssenceDescriptor>(kAAFClassID_TapeDescriptor);
        auto tape = SourceMob(TestMobID(13), tapeDesc.get());
        ASSERT_EQ(tape->SetName(u"REEL_042"), S_OK);
        // The clip has an all-zero mob id as its source, so the chain ends at the tape.
        Slot(tape.get(), 1, rate,
             InSequence(kAAFDataDef_Picture, Clip(kAAFDataDef_Picture, 90000, aafMobID_t{}, 0, 0).get()).get(), 1);
        // The tape starts at 90000 and lasts as long again, one hour from 01:00:00:00.
        Slot(tape.get(), 2, rate, Timecode(90000, 90000).get(), 1);

        auto cdci = f.Create<IAAFCDCIDescriptor>(kAAFClassID_CDCIDescriptor);
        ASSERT_EQ(cdci->Initialize(), S_OK);
        ASSERT_EQ(cdci->SetComponentWidth(8), S_OK);
        ASSERT_EQ(cdci->SetHorizontalSubsampling(2), S_OK);
        ASSERT_EQ(cdci->SetVerticalSubsampling(2), S_OK);
        auto image = As<IAAFDigitalImageDescriptor>(cdci);
        // Height comes before width, and the height is that of one field: two fields of 288 lines
        // make the picture of 576.
        ASSERT_EQ(image->SetStoredView(288, 720), S_OK);
        ASSERT_EQ(image->SetFrameLayout(kAAFSeparateFields), S_OK);
        // One first line for each of the two separate fields.
        aafInt32 lines[2] = {23, 335};
        ASSERT_EQ(image->SetVideoLineMap(2, lines), S_OK);
        ASSERT_EQ(image->SetImageAspectRatio(aafRational_t{4, 3}), S_OK);
        ASSERT_EQ(image->SetCompression(kDvCoding), S_OK);
        auto fileDesc = As<IAAFFileDescriptor>(cdci);
        ASSERT_EQ(fileDesc->SetSampleRate(rate), S_OK);
        ASSERT_EQ(fileDesc->SetLength(n), S_OK);
        // The container label is no registered definition: set through the generic interfaces.
        ComPtr<IAAFPropertyValue> label;
        ASSERT_EQ(As<IAAFTypeDefRecord>(f.Type(kAAFTypeID_AUID))
                      ->CreateValueFromStruct(reinterpret_cast<aafMemConstPtr_t>(&kDvClipContainer),
                                              sizeof kDvClipContainer, label.put()),
                  S_OK);
        ComPtr<IAAFClassDef> fdClass;
        // The property is looked up on the file descriptor class, which defines it, and is then
        // set on the CDCI descriptor, which inherits it.
        ASSERT_EQ(f.dict->LookupClassDef(kAAFClassID_FileDescriptor, fdClass.put()), S_OK);
        ComPtr<IAAFPropertyDef> formatDef;
        ASSERT_EQ(fdClass->LookupPropertyDef(kAAFPropID_FileDescriptor_ContainerFormat, formatDef.put()), S_OK);
        ComPtr<IAAFObject> descObject;
        cdci->QueryInterface(IID_IAAFObject, descObject.put_void());
        // The label value must be made and the definition found before this call joins the two.
        ASSERT_EQ(descObject->SetPropertyValue(formatDef.get(), label.get()), S_OK);
        auto fileMob = SourceMob(TestMobID(12), As<IAAFEssenceDescriptor>(cdci).get());
        Slot(fileMob.get(), 1, rate,
             InSequence(kAAFDataDef_Picture, Clip(kAAFDataDef_Picture, n, TestMobID(13), 1, 0).get()).get(),
             0x18010201);

        auto masterMob = f.Create<IAAFMob>(kAAFClassID_MasterMob);
        ASSERT_EQ(masterMob->SetMobID(TestMobID(11)), S_OK);
        ASSERT_EQ(masterMob->SetName(u"Clip 1"), S_OK);
        // The master's timecode starts at the same 90000 as the tape's, but covers only the three
        // frames of the clip.
        Slot(masterMob.get(), 1, rate, Timecode(n, 90000).get());
        Slot(masterMob.get(), 2, rate,
             InSequence(kAAFDataDef_Picture, Clip(kAAFDataDef_Picture, n, TestMobID(12), 1, 0).get()).get());
        // All three mobs go into the header before the essence data, which is refused while its
        // file mob is not there.
        for (auto* m : {tape.get(), fileMob.get(), masterMob.get()})
            ASSERT_EQ(f.header->AddMob(m), S_OK);

        auto essence = f.Create<IAAFEssenceData>(kAAFClassID_EssenceData);
        ASSERT_EQ(essence->Initialize(As<IAAFSourceMob>(fileMob).get()), S_OK);
        ASSERT_EQ(f.header->AddEssenceData(essence.get()), S_OK);
        // 432000 bytes divided by 3 give 144000 for each frame. The size must divide evenly,
        // because each write below takes a whole frame.
        const std::size_t frame = frames.size() / n;
        for (std::size_t at = 0; at < frames.size(); at += frame) {
            aafUInt32 written = 0;
            ASSERT_EQ(
                essence->Write(static_cast<aafUInt32>(frame), const_cast<std::uint8_t*>(frames.data() + at), &written),
                S_OK);
        }
        // The index uses the same frame size as the writes above; with another one it would point
        // into the middle of frames.
        auto index = CbrIndexSegment(static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(frame));
        aafUInt32 written = 0;
        ASSERT_EQ(As<IAAFEssenceDataEx>(essence)->WriteSampleIndex(static_cast<aafUInt32>(index.size()), index.data(),
                                                                   &written),
                  S_OK);
        // Save comes before Close, and the tools get to see the file only after both.
        ASSERT_EQ(f.file->Save(), S_OK) << LastError();
        ASSERT_EQ(f.file->Close(), S_OK);
    }

    // Gives the raw frames as ffmpeg writes them, without any container. If ffmpeg fails, the
    // vector may be empty, so a caller can check its size.
    std::vector<std::uint8_t> DvFrames(const std::filesystem::path& dir)
    {
        const std::string raw = (dir / "frames.dv").string();
        int status = 0;
        RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -pix_fmt yuv420p -f dv '" +
                    raw + "' 2>&1",
                status);
        EXPECT_EQ(status, 0);
        std::ifstream in(raw, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(OurDvFile, FfprobeReadsItAsOpAtom)
{
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    const ScratchFolder dir("aaf-ffprobe");
    const auto frames = DvFrames(dir.path);
    // Three whole frames must be there before the file is built, since Write divides the data by
    // their number.
    ASSERT_EQ(frames.size(), 3u * 144000u);
    const std::string path = (dir / "ours.mxf").string();
    Write(path, frames);
    int status = 0;
    // With -count_frames ffprobe has to go through the frames, so nb_read_frames tells what it
    // could read and not what the header claims. The option "explode" makes it stop with an error
    // on damaged data.
    const std::string out = RunTool("ffprobe -v error -err_detect explode -count_frames -show_entries "
                                    "stream=codec_name,nb_read_frames,r_frame_rate:stream_tags=timecode,reel_name:"
                                    "format_tags=operational_pattern_ul,timecode -of default=nw=1 '" +
                                        path + "' 2>&1",
                                    status);
    EXPECT_EQ(status, 0) << out;
    // The values come from different parts of the file: the timecode and the reel name depend on
    // the mobs that Write built, the frame count on the essence and its index.
    for (const char* expected :
         {"codec_name=dvvideo", "nb_read_frames=3", "r_frame_rate=25/1", "TAG:timecode=01:00:00:00",
          "TAG:reel_name=REEL_042", "TAG:operational_pattern_ul=060e2b34.04010102.0d010201.10030000"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
}

TEST_F(OurDvFile, MediainfoReadsItAsOpAtom)
{
    if (!HaveTool("ffmpeg") || !HaveTool("mediainfo"))
        GTEST_SKIP() << "ffmpeg or mediainfo is not installed";
    const ScratchFolder dir("aaf-mediainfo");
    const auto frames = DvFrames(dir.path);
    const std::string path = (dir / "ours.mxf").string();
    Write(path, frames);
    int status = 0;
    const std::string out = RunTool("mediainfo --Full '" + path + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    // The texts are searched for as mediainfo prints them, so the blanks between "Frame count" and
    // the colon have to match its column layout exactly.
    for (const char* expected :
         {"OP-Atom", "Frame count                              : 3", "25.000 FPS", "01:00:00:00", "REEL_042"})
        EXPECT_NE(out.find(expected), std::string::npos) << expected << " in\n" << out;
    // Here the word must not appear: mediainfo may end with status 0 and still report a problem in
    // its text.
    EXPECT_EQ(out.find("Incomplete"), std::string::npos) << out;
}

// A file FFmpeg wrote, renamed in place: refused while its descriptor lacks a
// required length (the file unchanged), saved once it has one, and ffprobe still reads it whole.
TEST(FFmpegFiles, ModifiedInPlaceStaysReadable)
{
    if (!HaveTool("ffmpeg") || !HaveTool("ffprobe"))
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    const ScratchFolder dir("aaf-ffmpeg-modify");
    const std::string picture = (dir / "picture.mxf").string();
    int status = 0;
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p "
            "-timecode 01:00:00:00 -f mxf_opatom '" +
                picture + "' 2>&1",
            status);
    ASSERT_EQ(status, 0);
    const std::u16string path = Utf16(picture);
    ComPtr<IAAFFile> file;
    ASSERT_EQ(AAFFileOpenExistingModify(path.c_str(), 0, nullptr, file.put()), S_OK) << LastError();
    ComPtr<IAAFHeader> header;
    ASSERT_EQ(file->GetHeader(header.put()), S_OK);
    auto master = FirstMob(header.get(), kAAFMasterMob);
    ASSERT_TRUE(master);
    ASSERT_EQ(master->SetName(u"Renamed"), S_OK);
    // Reads the file from disk anew at each call, so two calls can show whether it has changed in
    // between.
    auto bytesOf = [&] {
        std::ifstream in(picture, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    };
    // Taken after the rename, which so far has touched only the open object, and before the first
    // Save.
    const auto before = bytesOf();
    EXPECT_EQ(file->Save(), aafres::kRequiredPropertyMissing);
    // The message must name the class and the property, so that a caller can find out what to fill
    // in.
    EXPECT_NE(LastError().find("CDCIDescriptor.Length"), std::string::npos) << LastError();
    EXPECT_EQ(bytesOf(), before);
    ComPtr<IAAFEssenceDescriptor> desc;
    ASSERT_EQ(As<IAAFSourceMob>(FirstMob(header.get(), kAAFFileMob))->GetEssenceDescriptor(desc.put()), S_OK);
    // Three frames, as ffmpeg was told to write.
    ASSERT_EQ(As<IAAFFileDescriptor>(desc)->SetLength(3), S_OK);
    // The result is kept and checked only after Close, because a failed ASSERT here would leave
    // the test with the file still open.
    const HRESULT saved = file->Save();
    ASSERT_EQ(file->Close(), S_OK);
    ASSERT_EQ(saved, S_OK) << LastError();
    // ffprobe runs after the file is closed and must still find all three frames and the timecode
    // that ffmpeg wrote.
    const std::string out = RunTool("ffprobe -v error -err_detect explode -count_frames -show_entries "
                                    "stream=nb_read_frames:format_tags=timecode -of default=nw=1 '" +
                                        picture + "' 2>&1",
                                    status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("nb_read_frames=3"), std::string::npos) << out;
    EXPECT_NE(out.find("TAG:timecode=01:00:00:00"), std::string::npos) << out;
    Opened o = OpenRead(picture);
    ASSERT_TRUE(o.header);
    // Opening the file once more shows that the new name was stored on disk and not just in the
    // object that was changed.
    EXPECT_EQ(MobName(FirstMob(o.header.get(), kAAFMasterMob).get()), u"Renamed");
}

} // namespace
