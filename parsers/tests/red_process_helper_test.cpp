#include "red/red_channel.h"
#include "red/red_process_helper.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using namespace harlen;
using harlen_test::ScratchTest;

constexpr DWORD kFull = 0x44465250;    // 'DFRP'
constexpr DWORD kHalf = 0x44485250;    // 'DHRP'
constexpr DWORD kQuarter = 0x44515247; // 'DQRG'

int g_width = 64;
int g_height = 32;

bool testClip(const std::wstring& path, int* width, int* height, int* frames)
{
    if (path.find(L"missing") != std::wstring::npos)
        return false;
    *width = g_width;
    *height = g_height;
    *frames = 100;
    return true;
}

tagKQRedInstruct instruction(LONG frame, BYTE readAhead = 1, DWORD mode = kFull)
{
    tagKQRedInstruct in{};
    std::wcsncpy(in.path, L"/media/A001_C001.R3D", 259);
    in.frame = frame;
    in.mode = mode;
    in.outputLayout = 1;
    in.readAhead = readAhead;
    return in;
}

TEST(RedProcessHelper, SlotsPerProcessorCount)
{
    const std::pair<DWORD, int> cases[] = {{0, 1}, {1, 1}, {2, 1}, {8, 4}, {64, 32}, {65, 32}, {66, 32}};
    for (auto [processors, slots] : cases)
        EXPECT_EQ(RedSlotCount(processors), slots) << processors;
}

TEST(RedProcessHelper, ChecksumCoversTheSettingsOnly)
{
    std::uint8_t a[688], b[688];
    tagKQRedInstruct in = instruction(3);
    WriteRedInstruct(in, a);
    std::uint32_t base = RedSettingsChecksum(64, 32, a);
    // Frame, output layout and path do not count.
    tagKQRedInstruct other = in;
    other.frame = 9;
    other.outputLayout = 2;
    other.path[1] = L'x';
    WriteRedInstruct(other, b);
    EXPECT_EQ(RedSettingsChecksum(64, 32, b), base);
    EXPECT_NE(RedSettingsChecksum(32, 32, a), base);
    other = in;
    other.settings[8] = 1; // offset 564
    WriteRedInstruct(other, b);
    EXPECT_NE(RedSettingsChecksum(64, 32, b), base);
    other = in;
    other.records[2][2] = 1;
    WriteRedInstruct(other, b);
    EXPECT_NE(RedSettingsChecksum(64, 32, b), base);
    // The frame number sits at byte 524, little-endian.
    WriteRedInstruct(in, a);
    EXPECT_EQ(a[524], 3);
    EXPECT_EQ(a[528], 0x50); // 'DFRP' packed with 'D' in the top byte
}

class RedSlots : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        m_log = Path("decodes.log");
        setenv("TOVALINE_RED_DECODER_LOG", m_log.c_str(), 1);
        SetRedClipOpener(testClip);
        g_width = 64;
        g_height = 32;
        m_helper = new CKQRedProcessHelper();
        ASSERT_EQ(m_helper->InitWith(8, std::string(TOVALINE_BIN_DIR) + "/Plumwick"), S_OK);
    }
    void TearDown() override
    {
        if (m_helper)
            m_helper->Release();
        SetRedClipOpener(nullptr);
        unsetenv("TOVALINE_RED_DECODER_LOG");
        ScratchTest::TearDown();
    }

    LONG decode(const tagKQRedInstruct& in, void** buffer = nullptr)
    {
        void* local = nullptr;
        m_helper->Lock();
        LONG r = m_helper->DecodeFrame(&in, buffer ? buffer : &local);
        m_helper->Unlock();
        return r;
    }

    // How often each frame was decoded so far.
    std::map<LONG, int> decodes() const
    {
        std::map<LONG, int> count;
        std::ifstream in(m_log);
        int slot = 0;
        LONG frame = 0;
        while (in >> slot >> frame)
            ++count[frame];
        return count;
    }

    std::filesystem::path m_log;
    CKQRedProcessHelper* m_helper = nullptr;
};

TEST_F(RedSlots, TheStandInAnswersThatItCannotDecode)
{
    void* buffer = nullptr;
    ASSERT_EQ(decode(instruction(0), &buffer), 0);
    ASSERT_NE(buffer, nullptr);
    const auto* bytes = static_cast<const char*>(buffer);
    EXPECT_EQ(std::string(bytes, 8), "NODECODE");
    EXPECT_EQ(bytes[8], 0);
    EXPECT_STREQ(bytes + 12, "cannot decode R3D media: no R3D decoder is installed");
}

TEST_F(RedSlots, ReadAheadReleaseAndSettingsChanges)
{
    ASSERT_EQ(decode(instruction(0)), 0); // four slots: frames 0 to 3
    EXPECT_EQ(decodes(), (std::map<LONG, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    // The next frames of the sequence are found in their slots.
    EXPECT_EQ(decode(instruction(1)), 1);
    EXPECT_EQ(decode(instruction(3)), 3);
    EXPECT_EQ(m_helper->ReleaseFrame(0), S_OK);
    EXPECT_EQ(m_helper->ReleaseFrame(0), S_FALSE);
    EXPECT_EQ(m_helper->ReleaseFrame(50), S_FALSE);
    // A jump frees every slot and reads ahead from the new frame.
    EXPECT_EQ(decode(instruction(40)), 40);
    EXPECT_EQ(decodes()[40], 1);
    EXPECT_EQ(decodes()[43], 1);
    // A frame asked for again after its release is decoded again.
    EXPECT_EQ(decode(instruction(0)), 0);
    EXPECT_EQ(decodes()[0], 2);
    // A frame still held is not.
    EXPECT_EQ(decode(instruction(0)), 0);
    EXPECT_EQ(decodes()[0], 2);
    // Any setting in the checksum discards every decoded frame.
    tagKQRedInstruct changed = instruction(0);
    changed.settings[3] = 7;
    EXPECT_EQ(decode(changed), 0);
    EXPECT_EQ(decodes()[0], 3);
}

TEST_F(RedSlots, WithoutReadAheadOnlyTheRequestedFrameIsDecoded)
{
    ASSERT_EQ(decode(instruction(10, 0)), 10);
    ASSERT_EQ(decode(instruction(20, 0)), 20);
    EXPECT_EQ(decodes(), (std::map<LONG, int>{{10, 1}, {20, 1}}));
    std::ifstream in(m_log);
    int slot = -1;
    LONG frame = 0;
    while (in >> slot >> frame)
        EXPECT_EQ(slot, 0);
}

TEST_F(RedSlots, RefusedRequests)
{
    void* buffer = reinterpret_cast<void*>(1);
    tagKQRedInstruct bad = instruction(0, 1, 0x44585247); // 'DXRG'
    EXPECT_EQ(decode(bad, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    tagKQRedInstruct missing = instruction(0);
    std::wcsncpy(missing.path, L"/media/missing.R3D", 259);
    EXPECT_EQ(decode(missing), -1);
    EXPECT_EQ(decode(instruction(100)), -1); // past the last frame
    // A decoded frame larger than the slot buffers is refused; smaller resolutions of it are not.
    g_width = 10000;
    g_height = 6000;
    tagKQRedInstruct big = instruction(0);
    std::wcsncpy(big.path, L"/media/B001_C001.R3D", 259);
    EXPECT_EQ(decode(big), -1);
    big.mode = kHalf;
    EXPECT_EQ(decode(big), -1);
    big.mode = kQuarter;
    EXPECT_EQ(decode(big), 0);
    EXPECT_EQ(m_helper->IsRocketMode(), 0);
}

// A slot's result map is made when the slot is first given a frame: setting the
// helper up maps none (most processes never read an R3D clip), a frame read
// without read-ahead maps the first slot only, one read ahead the others.
TEST_F(RedSlots, ResultMapsAreMadeWhenTheirSlotsFirstDecode)
{
    const auto mapped = [](int slot) {
        const std::string name = "/" + red::SlotName("Red_Mem_Result", static_cast<int>(getpid()), slot);
        const int map = shm_open(name.c_str(), O_RDONLY, 0);
        if (map >= 0)
            close(map);
        return map >= 0;
    };
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_FALSE(mapped(slot)) << slot;
    ASSERT_EQ(decode(instruction(0, 0)), 0);
    EXPECT_TRUE(mapped(0));
    for (int slot = 1; slot < 4; ++slot)
        EXPECT_FALSE(mapped(slot)) << slot;
    ASSERT_EQ(decode(instruction(1)), 1);
    for (int slot = 0; slot < 4; ++slot)
        EXPECT_TRUE(mapped(slot)) << slot;
}

TEST(RedProcessHelper, AMissingDecoderProgramFailsFast)
{
    SetRedClipOpener(testClip);
    CKQRedProcessHelper* helper = new CKQRedProcessHelper();
    EXPECT_EQ(helper->InitWith(4, "/nonexistent/Plumwick"), E_UNEXPECTED);
    tagKQRedInstruct in = instruction(0);
    void* buffer = nullptr;
    // No slot has a decoder: nothing is issued and nothing is waited for.
    EXPECT_EQ(helper->DecodeFrame(&in, &buffer), -1);
    EXPECT_EQ(buffer, nullptr);
    helper->Release();
    SetRedClipOpener(nullptr);
}

} // namespace
