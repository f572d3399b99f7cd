#include "red/red_channel.h"
#include "host_process.h"
#include "red/red_process_helper.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

#include <csignal>
#include <sys/stat.h>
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
    // The decoder removes the names once it has the maps open: the map is looked for among this process's.
    const auto mapped = [](int slot) {
        const std::string name = "/dev/shm/" + red::SlotName("Red_Mem_Result", static_cast<int>(getpid()), slot);
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            const std::size_t at = line.find(name);
            if (at != std::string::npos && (at + name.size() == line.size() || line[at + name.size()] == ' '))
                return true;
        }
        return false;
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

// The processes whose parent is the given one.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        std::istringstream rest(close == std::string::npos ? std::string() : line.substr(close + 1));
        char state = 0;
        long ppid = 0;
        if (rest >> state >> ppid && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// A host killed after its decoders have their maps and events open leaves none
// of them behind: the decoders removed the names once they had them, and end.
// Setting the helper up names nothing. A host killed before its decoder opened
// them, with the decoder, leaves them, and the next helper set up removes them.
TEST_F(RedSlots, AKilledHostLeavesNoMapOrSemaphoreBehind)
{
    const auto names = [](pid_t host) {
        return harlen_test::SharedObjectsNamed(
            host, {"Red_Mem_Instruct", "Red_Mem_Result", "Red_Event_StartFrame", "Red_Event_EndFrame", "Red_Event_TermApp"});
    };
    const auto decodeWith = [&](const std::string& program) {
        return [&, program](const std::function<void(long)>& tell) {
            // The host is killed with its helper set up.
            auto* helper = new CKQRedProcessHelper();
            if (helper->InitWith(8, program) != S_OK)
                return;
            tell(static_cast<long>(names(getpid()).size()));
            void* buffer = nullptr;
            const tagKQRedInstruct in = instruction(0);
            tell(helper->DecodeFrame(&in, &buffer));
        };
    };
    {
        harlen_test::HostProcess host(decodeWith(std::string(TOVALINE_BIN_DIR) + "/Plumwick"));
        EXPECT_EQ(host.Told(), 0) << "names made before a slot is given a frame";
        ASSERT_EQ(host.Told(), 0) << "frame 0";
        const std::vector<pid_t> decoders = childrenOf(host.Pid());
        EXPECT_EQ(decoders.size(), 4u);
        EXPECT_EQ(names(host.Pid()), std::vector<std::string>{});
        host.Kill();
        for (pid_t decoder : decoders)
            EXPECT_TRUE(harlen_test::HoldsWithin([&] { return harlen_test::ProcessEnded(decoder); }, 5000)) << decoder;
        EXPECT_EQ(names(host.Pid()), std::vector<std::string>{});
    }
    {
        // A decoder that never opens the maps and events.
        const std::filesystem::path hang = Path("hang.sh");
        std::ofstream(hang) << "#!/bin/sh\nexec sleep 60\n";
        chmod(hang.c_str(), 0700);
        harlen_test::HostProcess host(decodeWith(hang.string()));
        EXPECT_EQ(host.Told(), 0);
        // Four slots, each with an instruction map, a result map and three events.
        ASSERT_TRUE(harlen_test::HoldsWithin([&] { return names(host.Pid()).size() == 20; }, 5000))
            << names(host.Pid()).size();
        for (pid_t decoder : childrenOf(host.Pid()))
            kill(decoder, SIGKILL);
        host.Kill();
        EXPECT_EQ(names(host.Pid()).size(), 20u);
        ASSERT_EQ(m_helper->InitWith(8, std::string(TOVALINE_BIN_DIR) + "/Plumwick"), S_OK);
        EXPECT_EQ(names(host.Pid()), std::vector<std::string>{});
    }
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
