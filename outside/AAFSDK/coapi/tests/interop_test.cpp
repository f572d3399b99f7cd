// Independent tools and our files: FFmpeg's OP-Atom files open with their
// chain, and ffprobe and mediainfo read ours. Each test is skipped when its
// tool is not installed.
#include "aaf_test_support.h"
#include "persistence_support.h"

#include <tovaline_testing/temp_folder.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

namespace {

bool HaveTool(const char* name)
{
    const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

// Runs a command and gives its standard output; exit status in `status`.
std::string RunTool(const std::string& command, int& status)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    status = ::pclose(p);
    return out;
}

struct Opened {
    ComPtr<IAAFFile> file;
    ComPtr<IAAFHeader> header;
};

Opened OpenRead(const std::string& path)
{
    Opened o;
    const std::u16string p = Utf16(path);
    EXPECT_EQ(AAFFileOpenExistingRead(p.c_str(), 0, o.file.put()), S_OK) << LastError();
    if (o.file)
        o.file->GetHeader(o.header.put());
    return o;
}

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
    mob->GetName(buf, sizeof buf);
    return buf;
}

TEST(FFmpegFiles, PictureAndSoundOpenWithTheirChain)
{
    if (!HaveTool("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto dir = tovaline_test::MakeTempFolder("aaf-ffmpeg");
    const std::string picture = (dir / "picture.mxf").string(), sound = (dir / "sound.mxf").string();
    int status = 0;
    RunTool("ffmpeg -v error -y -f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv420p "
        "-timecode 01:00:00:00 -metadata reel_name=REEL_9 -f mxf_opatom '" + picture + "' 2>&1",
        status);
    ASSERT_EQ(status, 0);
    RunTool("ffmpeg -v error -y -f lavfi -i sine=sample_rate=48000 -t 0.1 -c:a pcm_s16le -ac 1 -f mxf_opatom '" + sound + "' 2>&1",
        status);
    ASSERT_EQ(status, 0);

    struct Case {
        std::string path;
        aafUID_t descriptor;
        aafLength_t essenceBytes;
    };
    for (const Case& c : {Case{picture, kAAFClassID_CDCIDescriptor, 3 * 144000}, Case{sound, kAAFClassID_PCMDescriptor, 0}}) {
        SCOPED_TRACE(c.path);
        Opened o = OpenRead(c.path);
        ASSERT_TRUE(o.header);
        auto master = FirstMob(o.header.get(), kAAFMasterMob);
        auto fileMob = FirstMob(o.header.get(), kAAFFileMob);
        ASSERT_TRUE(master);
        ASSERT_TRUE(fileMob);
        // The descriptor of the file mob is of the essence's kind.
        ComPtr<IAAFEssenceDescriptor> desc;
        ASSERT_EQ(As<IAAFSourceMob>(fileMob)->GetEssenceDescriptor(desc.put()), S_OK);
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFObject> obj;
        desc->QueryInterface(IID_IAAFObject, obj.put_void());
        ASSERT_EQ(obj->GetDefinition(cls.put()), S_OK);
        aafUID_t clsId{};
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
        while (slots->NextOne(slot.put()) == S_OK) {
            aafSlotID_t id = 0;
            slot->GetSlotID(&id);
            info = nullptr;
            const HRESULT hr = As<IAAFSearchSource>(master)->SearchSource(id, 0, kAAFFileMob, &crit, nullptr, info.put());
            if (SUCCEEDED(hr)) {
                ComPtr<IAAFMob> found;
                info->GetMob(found.put());
                aafMobID_t foundId{};
                found->GetMobID(&foundId);
                reached = reached || foundId == fileId;
            }
            slot = nullptr;
        }
        EXPECT_TRUE(reached);
        // Essence and index.
        ComPtr<IEnumAAFEssenceData> e;
        ASSERT_EQ(o.header->EnumEssenceData(e.put()), S_OK);
        ComPtr<IAAFEssenceData> data;
        ASSERT_EQ(e->NextOne(data.put()), S_OK);
        aafLength_t size = 0;
        ASSERT_EQ(data->GetSize(&size), S_OK);
        if (c.essenceBytes)
            EXPECT_EQ(size, c.essenceBytes);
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
        ComPtr<IAAFTimecode> tc = As<IAAFTimecode>(seg);
        if (!tc)
            if (auto seq = As<IAAFSequence>(seg)) {
                ComPtr<IAAFComponent> first;
                if (SUCCEEDED(seq->GetComponentAt(0, first.put())))
                    tc = As<IAAFTimecode>(first);
            }
        aafTimecode_t t{};
        if (tc && SUCCEEDED(tc->GetTimecode(&t)))
            timecode = timecode || (t.startFrame == 90000 && t.fps == 25);
        slot = nullptr;
    }
    EXPECT_TRUE(timecode);
}

} // namespace
