/*
 * Feeds frames into a TNode and checks what its two outputs deliver and how it answers questions
 * about formats. Both OrderSink consumers write to one shared log, so a test sees which output was
 * served first and whether both got the same buffer. Host frames, and card frames the first
 * consumer accepts, pass straight through within AcceptBuffer. Otherwise the first output needs a
 * converted copy, which is made on another thread, so that test calls Setup and Execute beforehand
 * and waits for the log.
 */
#include "graph_doubles.h"
#include "lut_proxy_nodes.h"
#include "t_node.h"

#include <fennix/buffer_pools.h>

#include <corbel/vemt_helper.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <oskelgpu/oskelgpu.h>
#include <platform/com.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace t_node_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::EndNode;
using graph_doubles::SinkNode;

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 36;

// Consumers that write down, in one shared list, which of them got a frame.
class OrderSink final : public EndNode {
public:
    // The log is held by reference and must outlive the sink.
    OrderSink(Attributes a, int id, std::vector<std::pair<int, IKQLHwBuffer*>>& log)
        : EndNode(1, a), m_id(id), m_log(log)
    {
    }
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t) override
    {
        std::lock_guard hold(m_lock);
        // The log keeps the buffer beyond this call, so it takes a reference of its own. Whoever
        // owns the log releases one for each entry.
        buffer->AddRef();
        m_log.push_back({m_id, buffer});
        m_arrived.notify_all();
        return S_OK;
    }
    bool WaitFor(size_t count)
    {
        std::unique_lock hold(m_lock);
        // Counts entries from both sinks, since the log is shared: a wait for 2 on either sink
        // ends when each has received one frame. After ten seconds without them it returns false.
        return m_arrived.wait_for(hold, std::chrono::seconds(10), [&] { return m_log.size() >= count; });
    }
    // Shared by all sinks because they write to the same log; a lock in each object would not keep
    // two sinks apart.
    static std::mutex m_lock;
    static std::condition_variable m_arrived;

private:
    int m_id;
    std::vector<std::pair<int, IKQLHwBuffer*>>& m_log;
};
std::mutex OrderSink::m_lock;
std::condition_variable OrderSink::m_arrived;

// The two sets differ only in the last value, the domain: 0 for host memory, 7 for card memory.
const Attributes kHost{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};
const Attributes kCard{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 7};

// Only the first sink's attributes vary between tests; the source and the second sink always take
// host memory. The log is declared first because both sinks are built with a reference to it.
struct Rig {
    explicit Rig(Attributes first) : source(0, kHost), sink0(first, 0, log), sink1(kHost, 1, log)
    {
        node = new TNode;
        ::Connect(&source, node, 0);
        node->Connect(0, &sink0, 0);
        node->Connect(1, &sink1, 0);
    }
    ~Rig()
    {
        // Logged buffers go first, while the node that delivered them still exists. The links are
        // then cut before the node's last reference is dropped, as the source and sinks are
        // members and outlive this body.
        for (auto& [id, buffer] : log)
            buffer->Release();
        node->Cleanup();
        sink0.DisconnectAtInput(0);
        sink1.DisconnectAtInput(0);
        node->DisconnectAtInput(0);
        node->Release();
    }
    std::vector<std::pair<int, IKQLHwBuffer*>> log;
    EndNode source;
    OrderSink sink0;
    OrderSink sink1;
    TNode* node = nullptr;
};

TEST(TNode, HostFramesAndTakenCardFramesPassToBothOutputsInOrder)
{
    {
        Rig rig(kHost);
        IKQLHwBuffer* frame = new CKQHALHwBuffer;
        ASSERT_EQ(rig.node->AcceptBuffer(frame, 0, 3), S_OK);
        // No wait is needed: both deliveries happen before AcceptBuffer returns.
        ASSERT_EQ(rig.log.size(), 2u);
        // Comparing the pointers proves that both outputs got the very same buffer, not a copy.
        EXPECT_EQ(rig.log[0], std::make_pair(0, frame));
        EXPECT_EQ(rig.log[1], std::make_pair(1, frame));
        EXPECT_TRUE(rig.node->CanProduce(static_cast<AttrDomain>(0)));
        // Drops only the creator's reference; the two in the log last until the rig is destroyed.
        frame->Release();
    }
    {
        // A card frame whose first consumer takes card memory is not converted.
        Rig rig(kCard);
        // Built around no image, which is enough here because the test only follows the pointer.
        IKQLHwBuffer* frame = new CKQHALGPUBuffer(nullptr);
        ASSERT_EQ(rig.node->AcceptBuffer(frame, 0, 4), S_OK);
        ASSERT_EQ(rig.log.size(), 2u);
        EXPECT_EQ(rig.log[0], std::make_pair(0, frame));
        EXPECT_EQ(rig.log[1], std::make_pair(1, frame));
        frame->Release();
    }
    {
        // One the first consumer refuses needs the accumulator.
        Rig rig(kHost);
        IKQLHwBuffer* frame = new CKQHALGPUBuffer(nullptr);
        // Setup was not called on this rig, so there is nothing to convert with. The failure comes
        // before any delivery, and the second output gets nothing either.
        EXPECT_EQ(rig.node->AcceptBuffer(frame, 0, 5), E_UNEXPECTED);
        EXPECT_TRUE(rig.log.empty());
        frame->Release();
    }
}

TEST(TNode, AnswersFromItsPresetWithoutInputAndMatchesThroughAnOutput)
{
    auto* node = new TNode;
    const GUID lut = {0x5, 0x6, 0x7, {8}};
    // Without an input these values are all the node has to answer from.
    node->SetPreset(AttrCM_YCC, VEMT_CT_V210, AttrPF_YCC422, lut, 7);
    EXPECT_TRUE(node->CanProduce(AttrCM_YCC));
    EXPECT_FALSE(node->CanProduce(AttrCM_RGB));
    EXPECT_TRUE(node->CanProduce(VEMT_CT_V210));
    EXPECT_TRUE(node->CanProduce(AttrPF_YCC422));
    EXPECT_TRUE(node->CanProduce(AttrLookUpTable{lut}));
    EXPECT_TRUE(node->CanProduce(static_cast<AttrDomain>(7)));
    // Ancillary data and colour compression are not part of the preset. The node accepts them when
    // asked, but has no value to report, hence the -1 below.
    EXPECT_TRUE(node->CanProduce(AttrAD_Present));
    EXPECT_TRUE(node->CanProduce(AttrColorCompression{}));
    AttrAncillaryData ancillary{};
    node->GetOutput(&ancillary);
    EXPECT_EQ(ancillary, static_cast<AttrAncillaryData>(-1));
    // The second output answers what its owner answers.
    EXPECT_TRUE(node->SecondOutput()->CanProduce(VEMT_CT_V210));
    EndNode other(1, kHost);
    // Only outputs 0 and 1 exist. The refusal must come before any link is made, so the other node
    // still has no input.
    EXPECT_EQ(node->Connect(2, &other, 0), E_INVALIDARG);
    EXPECT_EQ(other.InputNode(0), nullptr);
    std::ostringstream label, second;
    node->DumpDottyLabel(label);
    node->SecondOutput()->DumpDottyLabel(second);
    // Searching from position 0 and expecting 0 is a test for a prefix, because the address that
    // follows changes from run to run.
    EXPECT_EQ(label.str().rfind("T Node\\n0x", 0), 0u);
    // "T Node" has 6 characters, so the rest of the label, line break and address included, must
    // be the same for the second output as for its owner.
    EXPECT_EQ(second.str(), "T Node COutput" + label.str().substr(6));
    node->Release();

    // With an input the matched values count: the first output matches the
    // T-node's upstream directly, output 1 only when the upstream offers card memory.
    for (LONG upstreamDomain : {0, 7}) {
        std::vector<std::pair<int, IKQLHwBuffer*>> log;
        EndNode source(0, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, upstreamDomain});
        EndNode first(1, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0});
        EndNode secondSink(1, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 0});
        auto* t = new TNode;
        ::Connect(&source, t, 0);
        t->Connect(0, &first, 0);
        t->Connect(1, &secondSink, 0);
        AttrTypeColorCompression cc;
        AttrTypeComponentFormat ct;
        EXPECT_TRUE(t->Match(cc, &source, 0));
        // The second consumer wants float, which the source does not give.
        EXPECT_EQ(t->Match(ct, &source, 0), upstreamDomain == 0);
        AttrComponentFormat matched{};
        t->GetOutput(&matched);
        // With a host source the second consumer's wish for float is not consulted and U8 is
        // matched. With a card source it counts too, no common format is left, and the matched
        // value stays at none.
        EXPECT_EQ(matched, upstreamDomain == 0 ? VEMT_CT_U8 : VEMT_CT_NONE);
        first.DisconnectAtInput(0);
        secondSink.DisconnectAtInput(0);
        t->DisconnectAtInput(0);
        t->Release();
    }
}

TEST(TNode, CardFrameIsConvertedIntoAPixelBufferForTheFirstOutput)
{
    ASSERT_EQ(oskelgpu::Initialize(), S_OK);
    const auto folder = tovaline_test::MakeTempFolder("fennix_t_node");
    // Leftovers of an earlier run are removed, so the look-up table manager starts on an empty
    // folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    tovaline_test::LutManagerOfBuild luts;
    if (!luts.Start(folder))
        GTEST_SKIP() << "no image-processing plug-ins in this build";
    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof format;
    format.videoConfig = 8;
    format.dwWidth = kWidth;
    format.dwHeight = kHeight;
    format.idImageFormat = MFIF_RGBA_FLOAT;
    format.fieldDominance = 2;
    pools.SetFormat(&format, 1);
    {
        Rig rig(kHost);
        ASSERT_EQ(rig.node->Setup(), S_OK);
        // Setup has moved the node to its accumulator, so the converted frame arrives later than
        // the call that hands in the source frame.
        ASSERT_FALSE(rig.node->IsRunningSynchronously());
        ASSERT_EQ(rig.node->ReadyResources(0, nullptr, nullptr), S_OK);
        tagKQHwVideoStorageFormat storage{};
        // The format the first output is to receive, while the pools and the frame itself are
        // float.
        storage.format.idImageFormat = MFIF_RGBA_RAW_32;
        ASSERT_EQ(rig.node->Execute(0, 8, storage), S_OK);

        // A float picture in card memory.
        platform::ComPtr<IKQImage> picture;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGBA_FLOAT, 0, picture.put_void()),
                  S_OK);
        float* p = nullptr;
        picture->GetPixels(reinterpret_cast<void**>(&p));
        // Red rises with the column and green with the row, so swapped axes or shifted rows would
        // show. Pixel 65 is column 1 of row 1 and gets 1/64 and 1/36.
        for (LONG i = 0; i < kWidth * kHeight; ++i) {
            p[i * 4] = float(i % kWidth) / kWidth;
            p[i * 4 + 1] = float(i / kWidth) / kHeight;
            p[i * 4 + 2] = 0.25f;
            p[i * 4 + 3] = 1.0f;
        }
        IKQLHwBuffer* frame = nullptr;
        ASSERT_EQ(pools.CreateGPUBuffer(MFIF_RGBA_FLOAT, &frame), S_OK);
        CVEMTHelper* helper = CVEMTHelper::GetVEMTHelper();
        ASSERT_NE(helper, nullptr);
        void* data = nullptr;
        ASSERT_EQ(frame->GetIACData(&data), S_OK);
        // Puts the picture into the frame's card memory. The data and helper references are
        // returned right after, and only then is the frame marked full and handed to the node.
        ASSERT_EQ(helper->ConvertVEMTImage(picture.get(), static_cast<CVEMTHelper::IACData*>(data), false), S_OK);
        static_cast<CVEMTHelper::IACData*>(data)->Release();
        helper->Release();
        frame->SetFull(0);

        ASSERT_EQ(rig.node->AcceptBuffer(frame, 0, 8), S_OK);
        // Stops the test if the frames do not arrive, since the entries read below would not
        // exist.
        ASSERT_TRUE(rig.sink0.WaitFor(2));
        ASSERT_EQ(rig.log.size(), 2u);
        EXPECT_EQ(rig.log[0].first, 0);
        // The second output gets the original card frame, and only after the first has been served
        // with its converted one.
        EXPECT_EQ(rig.log[1], std::make_pair(1, frame));
        auto* pbo = dynamic_cast<CKQHALPBOBuffer*>(rig.log[0].second);
        ASSERT_NE(pbo, nullptr);
        EXPECT_EQ(pbo->GetStatus(), S_OK);
        oskelgpu::GpuImage* texture = nullptr;
        ASSERT_EQ(pbo->GetGPUImage(&texture), S_OK);
        std::vector<unsigned char> back(texture->Size());
        ASSERT_EQ(pbo->ReadBackTexture(back.data(), ULONG(back.size())), S_OK);
        platform::ComPtr<IKQImage> expected;
        // The reference is made from the same float picture by a separate conversion to the same
        // format.
        ASSERT_EQ(
            qbILConvertImage(picture.get(), IID_IKQImage, expected.put_void(), MFIF_RGBA_RAW_32, qbILGetAllFlags(), 15),
            S_OK);
        const BYTE* want = nullptr;
        expected->GetPixels(reinterpret_cast<void**>(const_cast<BYTE**>(&want)));
        ASSERT_GE(back.size(), size_t(kWidth * kHeight * 4));
        int worst = 0;
        for (LONG i = 0; i < kWidth * kHeight * 4; ++i)
            worst = std::max(worst, std::abs(int(back[i]) - int(want[i])));
        // One step of difference in a byte is allowed, for the two conversions may round
        // differently.
        EXPECT_LE(worst, 1);
        // In the last column red is 63/64, about 251 of 255. Without this check two blank pictures
        // would compare as equal.
        EXPECT_GT(want[(kWidth - 1) * 4], 200); // the reference is not blank
        frame->Release();
    }
    pools.Reset(0);
    luts.Stop();
    std::filesystem::remove_all(folder);
}

} // namespace t_node_test
