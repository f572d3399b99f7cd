// The output chain as the graph control arranges it for the lower HAL: what
// the T-node offers each lower HAL, the input LUT for a colour-managed format
// (its pixels checked against the same curve applied by hand), the proxy node
// and a chain built without the display.
#include "../src/display.h"
#include "control_player_double.h"
#include "graph_ctrl.h"
#include "graph_doubles.h"
#include "lower_hal_fakes.h"
#include "lut_proxy_nodes.h"
#include "t_node.h"
#include "viewer_display_doubles.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>
#include <fennix/low_hal.h>

#include <corbel/lut_helpers.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::EndNode;
using graph_doubles::SinkNode;

namespace output_chain_test {

constexpr LONG kChainWidth = 64;
constexpr LONG kChainHeight = 36;
const Attributes kRgb10{AttrCM_RGB, AttrPF_RGB, VEMT_CT_10LE, 0};

tagKQHwVideoStorageFormat StorageFormat(const GUID& image, DWORD flags = 0)
{
    tagKQHwVideoStorageFormat s{};
    s.dwSize = sizeof s;
    s.format.dwSize = sizeof s.format;
    s.format.dwVersion = 3;
    s.format.videoConfig = 8;
    s.format.dFrameRate = 24.0;
    s.format.dwWidth = kChainWidth;
    s.format.dwHeight = kChainHeight;
    s.format.idImageFormat = image;
    s.format.fieldDominance = 2;
    s.format.dwAttributes = flags;
    s.vcid = 1;
    return s;
}

// A graph control over a lower HAL of the tests' own whose output stands for `output`.
struct Rig {
    Rig(const GUID& lowerClass, DWORD pathKind, ExecNode* output, bool converts = false)
    {
        lower_hal_fakes::FakeSpec spec;
        spec.clsid = lowerClass;
        spec.pathKind = pathKind;
        spec.outputNode = output;
        spec.converts = converts;
        lower = new lower_hal_fakes::FakeLowerHal(spec);
        control = new CFENNIXHwControl;
        graph = std::make_unique<CFENNIXGraphCtrl>(control, lower, &mill);
    }
    ~Rig()
    {
        graph->ResetOutputChain();
        graph.reset();
        control->Release();
        lower->Release();
    }
    // Opens the player's context and gives the lower HAL the format.
    void Open(tagKQHwVideoStorageFormat format)
    {
        ASSERT_EQ(graph->Init(), S_OK);
        ULONG context = 0;
        ASSERT_EQ(graph->OpenContext({kObjectPlayer}, &context), S_OK);
        DWORD effects = 0;
        ASSERT_EQ(graph->ConfigureVideoFormat(0, &format, &effects), S_OK);
    }
    fennix_test::PlayerMill mill;
    lower_hal_fakes::FakeLowerHal* lower = nullptr;
    CFENNIXHwControl* control = nullptr;
    std::unique_ptr<CFENNIXGraphCtrl> graph;
};

// A pool buffer holding a smooth picture in the format, carrying the LUT.
IKQLHwBuffer* PictureBuffer(const GUID& format, const GUID& lut)
{
    IKQLHwBuffer* buffer = nullptr;
    if (FAILED(CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientSequence, 0, &buffer)) || !buffer)
        return nullptr;
    SetAlignedUncImageParameters(format, static_cast<KQVideoFieldDominance>(2), kChainWidth, kChainHeight, buffer);
    platform::ComPtr<IKQImage> image;
    buffer->GetIKQImage(image.put_void());
    platform::ComPtr<IKQImage> gradient;
    qbILCreateAndAllocImage(IID_IKQImage, kChainWidth, kChainHeight, VEMTUID_RGBA_FLOAT, 0, gradient.put_void());
    float* p = nullptr;
    gradient->GetPixels(reinterpret_cast<void**>(&p));
    for (LONG y = 0; y < kChainHeight; ++y)
        for (LONG x = 0; x < kChainWidth; ++x) {
            float* px = p + (y * kChainWidth + x) * 4;
            px[0] = 0.05f + 0.9f * x / kChainWidth;
            px[1] = 0.1f + 0.8f * y / kChainHeight;
            px[2] = 0.5f;
            px[3] = 1.0f;
        }
    qbILConvertImage(gradient.get(), image.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    buffer->SetLUT(lut);
    buffer->SetFull(0);
    return buffer;
}

// The largest difference of two pictures' samples, both read as floating point.
double WorstDifference(IKQImage* a, IKQImage* b)
{
    platform::ComPtr<IKQImage> fa, fb;
    qbILCreateAndAllocImage(IID_IKQImage, kChainWidth, kChainHeight, VEMTUID_RGBA_FLOAT, 0, fa.put_void());
    qbILCreateAndAllocImage(IID_IKQImage, kChainWidth, kChainHeight, VEMTUID_RGBA_FLOAT, 0, fb.put_void());
    qbILConvertImage(a, fa.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    qbILConvertImage(b, fb.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    float* pa = nullptr;
    float* pb = nullptr;
    fa->GetPixels(reinterpret_cast<void**>(&pa));
    fb->GetPixels(reinterpret_cast<void**>(&pb));
    double worst = 0;
    for (LONG i = 0; i < kChainWidth * kChainHeight * 4; ++i)
        worst = std::max(worst, std::fabs(double(pa[i]) - pb[i]));
    return worst;
}

} // namespace output_chain_test

using namespace output_chain_test;

TEST(OutputChain, TheTNodeOffersWhatEachLowerHalShowsBest)
{
    const GUID other = {0x1234, 0x5, 0x6, {7}};
    const struct {
        GUID lower;
        GUID image;
        bool gpuBoard;
        bool board8Bit;
        AttrColorModel model;
        AttrComponentFormat component;
        AttrPixelFormat pixel;
        LONG domain;
    } cases[] = {
        // Another lower HAL shows the player's format as it is.
        {other, MFIF_CbYCrY_10_6, false, true, AttrCM_YCC, VEMT_CT_U16, AttrPF_YCC422, 0},
        {CLSID_SoftwareLowerVideoHAL, MFIF_CbYCrY_10_6, false, true, AttrCM_YCC, VEMT_CT_U8, AttrPF_YCC422, 0},
        {CLSID_PreferredLowerHAL0, MFIF_CbYCrY_10_6, false, true, AttrCM_YCC, VEMT_CT_V210, AttrPF_YCC422, 0},
        {CLSID_PreferredLowerHAL0, MFIF_CbYCrY_16, false, true, AttrCM_YCC, VEMT_CT_U8, AttrPF_YCC422, 0},
        {CLSID_PreferredLowerHAL1, MFIF_CbYCrY_16, false, true, AttrCM_RGB, VEMT_CT_U8, AttrPF_FourWithAlpha, 0},
        {CLSID_PreferredLowerHAL1, MFIF_CbYCrY_16, false, false, AttrCM_RGB, VEMT_CT_S16, AttrPF_FourWithAlpha, 0},
        {CLSID_PreferredLowerHAL1, MFIF_CbYCrY_16, true, true, AttrCM_RGB, VEMT_CT_S16, AttrPF_FourWithAlpha, 7},
        {CLSID_PreferredLowerHAL1, MFIF_RGBA_RAW_32, true, true, AttrCM_RGB, VEMT_CT_U8, AttrPF_FourWithAlpha, 7},
    };
    for (const auto& c : cases) {
        const auto preset = CFENNIXGraphCtrl::TNodePresetFor(c.lower, c.image, c.gpuBoard, c.board8Bit);
        const int row = static_cast<int>(&c - cases);
        EXPECT_EQ(preset.model, c.model) << row;
        EXPECT_EQ(preset.component, c.component) << row;
        EXPECT_EQ(preset.pixel, c.pixel) << row;
        EXPECT_EQ(preset.domain, c.domain) << row;
        EXPECT_EQ(preset.lut, GUID{}) << row;
    }

    // Over the software lower HAL the chain's T-node offers 8-bit samples of the player's format.
    SinkNode output(kRgb10);
    Rig rig(CLSID_SoftwareLowerVideoHAL, 3, &output);
    rig.Open(StorageFormat(MFIF_CbYCrY_10_6));
    ExecNode* head = nullptr;
    ASSERT_EQ(rig.graph->GetOutputNode(0, &head), S_OK);
    ASSERT_NE(rig.graph->TeeNode(), nullptr);
    EXPECT_EQ(head, rig.graph->TeeNode());
    EXPECT_EQ(head->OutputNode(), &output) << "no LUT for a format that is not colour-managed";
    EXPECT_TRUE(head->CanProduce(VEMT_CT_U8));
    EXPECT_FALSE(head->CanProduce(VEMT_CT_U16));
    EXPECT_TRUE(head->CanProduce(AttrCM_YCC));
    EXPECT_TRUE(head->CanProduce(AttrPF_YCC422));
}

TEST(OutputChain, AProxyNodeOverTheOutputsConverterSetsWhatTheTNodeOffers)
{
    SinkNode output(kRgb10);
    Rig rig(CLSID_SoftwareLowerVideoHAL, 5, &output, true);
    rig.Open(StorageFormat(MFIF_CbYCrY_16));
    ExecNode* head = nullptr;
    ASSERT_EQ(rig.graph->GetOutputNode(0, &head), S_OK);
    CProxyNode* proxy = rig.graph->ProxyNode();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(head, rig.graph->TeeNode());
    EXPECT_EQ(head->OutputNode(), proxy);
    EXPECT_EQ(proxy->OutputNode(), &output);
    // The T-node offers the proxy's working picture, in the proxy's memory
    // (the card's when the process has a GPU interface).
    AttrColorModel model{};
    AttrComponentFormat component{};
    AttrPixelFormat pixel{};
    proxy->GetOutput(&model);
    proxy->GetOutput(&component);
    proxy->GetOutput(&pixel);
    EXPECT_TRUE(head->CanProduce(model));
    EXPECT_TRUE(head->CanProduce(component));
    EXPECT_TRUE(head->CanProduce(pixel));
    EXPECT_TRUE(head->CanProduce(static_cast<AttrDomain>(proxy->Domain())));
    EXPECT_FALSE(head->CanProduce(static_cast<AttrDomain>(proxy->Domain() == 0 ? 7 : 0)));
    ASSERT_EQ(rig.graph->ResetOutputChain(), S_OK);
    EXPECT_EQ(proxy->OutputNode(), nullptr);
    EXPECT_EQ(head->OutputNode(), nullptr);

    // An output without a converter gets no proxy node.
    SinkNode plain(kRgb10);
    Rig without(CLSID_SoftwareLowerVideoHAL, 5, &plain, false);
    without.Open(StorageFormat(MFIF_CbYCrY_16));
    ASSERT_EQ(without.graph->GetOutputNode(0, &head), S_OK);
    EXPECT_EQ(head->OutputNode(), &plain);
}

TEST(OutputChain, TheDisplayHangsFromTheTNodesSecondOutputThroughTheViewerLutForAColourManagedFormat)
{
    const auto noViewer = [](IViewerDisplayForVideoHal** out) {
        *out = nullptr;
        return E_FAIL;
    };
    // Image format, whether the player holds the display back, and what feeds the display.
    enum Feed { Viewer, Tee, Nothing };
    const struct {
        GUID image;
        BOOL bypass;
        Feed feed;
    } cases[] = {{MFIF_RGB_10LE, FALSE, Viewer}, {MFIF_CbYCrY_16, FALSE, Tee}, {MFIF_RGB_10LE, TRUE, Nothing}};
    for (const auto& c : cases) {
        SinkNode output(kRgb10);
        Rig rig(CLSID_SoftwareLowerVideoHAL, 3, &output);
        rig.mill.player.bypass = c.bypass;
        const tagKQHwVideoStorageFormat format = StorageFormat(c.image, c.bypass ? kGraphNoDisplay : 0);
        rig.Open(format);
        fennix_test::QuietDisplayOwner owner;
        CFENNIXDisplay* display = rig.graph->GetDisplay(&owner, format, SystemDisplayTiming(), noViewer);
        ASSERT_NE(display, nullptr);
        ExecNode* head = nullptr;
        ASSERT_EQ(rig.graph->GetOutputNode(0, &head), S_OK);
        TNode* tee = rig.graph->TeeNode();
        ASSERT_NE(tee, nullptr);
        CLutNode* viewer = rig.graph->ViewerLutNode();
        ASSERT_NE(viewer, nullptr);
        const int row = static_cast<int>(&c - cases);
        switch (c.feed) {
        case Viewer:
            EXPECT_EQ(display->InputNode(0), viewer) << row;
            EXPECT_EQ(viewer->InputNode(0), tee->SecondOutput()) << row;
            EXPECT_EQ(rig.graph->Chain().secondary, display) << row;
            break;
        case Tee:
            EXPECT_EQ(display->InputNode(0), tee->SecondOutput()) << row;
            EXPECT_EQ(viewer->OutputNode(), nullptr) << row;
            EXPECT_EQ(rig.graph->Chain().secondary, display) << row;
            break;
        case Nothing:
            EXPECT_EQ(display->InputNode(0), nullptr) << row;
            EXPECT_EQ(rig.graph->Chain().secondary, nullptr) << row;
            EXPECT_EQ(head, &output) << row;
            break;
        }
        // A reset lets the display, the viewer LUT and the T-node go again.
        ASSERT_EQ(rig.graph->ResetOutputChain(), S_OK);
        EXPECT_EQ(display->InputNode(0), nullptr) << row;
        EXPECT_EQ(viewer->InputNode(0), nullptr) << row;
        EXPECT_EQ(viewer->OutputNode(), nullptr) << row;
        EXPECT_EQ(tee->SecondOutput()->OutputNode(), nullptr) << row;
    }
}

TEST(OutputChain, InBypassFramesReachTheLowerOutputUnchanged)
{
    // Path kind, whether the player holds the display back, and whether the chain is the output alone.
    const struct {
        DWORD path;
        BOOL bypass;
        bool alone;
    } cases[] = {{3, TRUE, true}, {1, TRUE, true}, {3, FALSE, false}};
    for (const auto& c : cases) {
        SinkNode output(kRgb10);
        Rig rig(CLSID_SoftwareLowerVideoHAL, c.path, &output);
        rig.mill.player.bypass = c.bypass;
        // A colour-managed format that shows nothing on the display.
        rig.Open(StorageFormat(MFIF_RGB_10LE, kGraphNoDisplay));
        ExecNode* head = nullptr;
        ASSERT_EQ(rig.graph->GetOutputNode(0, &head), S_OK) << c.path;
        EXPECT_EQ(rig.graph->Chain().tail, &output) << c.path;
        EXPECT_EQ(head == &output, c.alone) << c.path << " " << c.bypass;
        EXPECT_EQ(rig.graph->Chain().secondary, nullptr);
        if (!c.alone)
            continue;
        // What the input chain hands the head is what the lower output receives.
        auto& pools = CFENNIXBufferPools::Instance();
        pools.Reset(0);
        const tagKQHwVideoStorageFormat format = StorageFormat(MFIF_RGB_10LE);
        pools.SetFormat(&format.format, 1);
        pools.RequireSequenceBuffers(2, 1);
        pools.RequireClient(kPoolClientSequence, 0, 1, 1);
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        IKQLHwBuffer* frame = PictureBuffer(MFIF_RGB_10LE, GUID{});
        ASSERT_NE(frame, nullptr);
        platform::ComPtr<IKQImage> sent, copy;
        frame->GetIKQImage(sent.put_void());
        ASSERT_EQ(qbILCloneImage(sent.get(), IID_IKQImage, copy.put_void()), S_OK);
        ASSERT_EQ(head->AcceptBuffer(frame, 0, 6), S_OK);
        ASSERT_EQ(output.received.size(), 1u);
        EXPECT_EQ(output.received[0].buffer, frame);
        EXPECT_EQ(output.received[0].time, 6);
        platform::ComPtr<IKQImage> got;
        output.received[0].buffer->GetIKQImage(got.put_void());
        EXPECT_EQ(WorstDifference(got.get(), copy.get()), 0.0);
        frame->Release();
        pools.Reset(0);
    }
}

class OutputChainLuts : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("fennix_output_chain_luts");
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        if (!m_luts.Start(m_folder))
            GTEST_SKIP() << "no LUT manager in this build";
    }
    void TearDown() override
    {
        CFENNIXBufferPools::Instance().Reset(0);
        m_luts.Stop();
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(OutputChainLuts, AColourManagedFrameLeavesThroughTheInputLutAsTheCurveAppliedByHand)
{
    const GUID srgb = KQGetPresetLUTId(LutPreset_SRGB);
    ASSERT_NE(srgb, GUID{});
    SinkNode output(kRgb10);
    Rig rig(CLSID_SoftwareLowerVideoHAL, 3, &output);
    const tagKQHwVideoStorageFormat format = StorageFormat(MFIF_RGB_10LE);
    rig.Open(format);
    ExecNode* head = nullptr;
    ASSERT_EQ(rig.graph->GetOutputNode(0, &head), S_OK);
    // Without card effects both LUT nodes follow the LUTs on either side in 10-bit samples.
    EXPECT_EQ(rig.graph->LutSetting(), 3);
    CLutNode* lut = rig.graph->InputLutNode();
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->SourceLut(), LUTID_Follow);
    EXPECT_EQ(lut->DestinationLut(), LUTID_Follow);
    EXPECT_EQ(rig.graph->ViewerLutNode()->DestinationLut(), LUTID_Follow);
    ASSERT_EQ(head, rig.graph->TeeNode());
    ASSERT_EQ(head->OutputNode(), lut);
    ASSERT_EQ(lut->OutputNode(), &output);
    // The T-node offers what the LUT node takes, following the frame's LUT.
    EXPECT_TRUE(head->CanProduce(VEMT_CT_10LE));
    EXPECT_TRUE(head->CanProduce(AttrPF_RGB));
    AttrLookUpTable offered{};
    head->GetOutput(&offered);
    EXPECT_EQ(offered.value, LUTID_Follow);

    // The input chain's last node joins the head; the chain is prepared and set up.
    EndNode source(0, kRgb10);
    ExecNode* joined = nullptr;
    ASSERT_EQ(rig.graph->RunNodeGraph(&source, head, true, 0, false, &format, &joined), S_OK);
    EXPECT_EQ(joined, &source);
    ASSERT_TRUE(rig.graph->Chain().prepared);
    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    pools.SetFormat(&format.format, 1);
    pools.RequireSequenceBuffers(2, 1);
    pools.RequireClient(kPoolClientSequence, 0, 1, 1);
    for (ExecNode* node : rig.graph->Chain().nodes)
        node->RegisterResources();
    ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
    ASSERT_EQ(rig.graph->AttachToOutputGraphAndSetup(0, {&source}, true), S_OK);
    EXPECT_EQ(lut->ReadyResources(1, nullptr, nullptr), S_OK);

    IKQLHwBuffer* frame = PictureBuffer(MFIF_RGB_10LE, srgb);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(head->AcceptBuffer(frame, 0, 9), S_OK);
    ASSERT_TRUE(output.WaitFor(1));
    IKQLHwBuffer* shown = output.received[0].buffer;
    EXPECT_EQ(output.received[0].time, 9);
    ASSERT_EQ(shown->GetStatus(), S_OK);
    // The lower output asks for no LUT: the frame leaves on the linear curve.
    AttrLookUpTable wanted{};
    lut->GetOutput(&wanted);
    EXPECT_EQ(wanted.value, KQGetPresetLUTId(LutPreset_Linear));
    EXPECT_EQ(shown->GetLUT(), wanted.value);

    platform::ComPtr<IKQImage> from, got, expected;
    frame->GetIKQImage(from.put_void());
    shown->GetIKQImage(got.put_void());
    ASSERT_EQ(qbILCloneImage(from.get(), IID_IKQImage, expected.put_void()), S_OK);
    IKQImage* target = expected.get();
    ASSERT_EQ(KQLUTHelperApplyConcatenatedLut(srgb, wanted.value, from.get(), &target), S_OK);
    EXPECT_LE(WorstDifference(got.get(), expected.get()), 1.5 / 1023);
    EXPECT_GT(WorstDifference(got.get(), from.get()), 0.01) << "the curve changes the picture";
    frame->Release();

    EXPECT_EQ(rig.graph->CleanupAndDetachOutputGraph({&source}, true, [](ULONG) {}), S_OK);
    for (ExecNode* node : rig.graph->Chain().nodes)
        node->UnregisterResources();
}

TEST(OutputChain, TheResizerFollowsTheOutputsFormatAndFieldsAndGivesTheShownSize)
{
    SinkNode output(kRgb10);
    Rig rig(CLSID_SoftwareLowerVideoHAL, 1, &output);
    // The format comes before the resizer: the resizer takes it when it is made.
    rig.Open(StorageFormat(MFIF_RGB_10LE));
    IUnknown* made = rig.graph->QueryResizer(IID_IUnknown);
    ASSERT_NE(made, nullptr);
    auto* resizer = static_cast<lower_hal_fakes::FakeResizer*>(static_cast<IKQLHwEditDisplayResizer*>(made));
    ASSERT_EQ(resizer->formats.size(), 1u);
    EXPECT_EQ(resizer->formats[0].format.dwWidth, static_cast<DWORD>(kChainWidth));
    // Each later output format reaches it after the output.
    tagKQHwVideoStorageFormat next = StorageFormat(MFIF_RGB_10LE);
    next.format.dFrameRate = 25.0;
    DWORD effects = 0;
    ASSERT_EQ(rig.graph->ConfigureVideoFormat(0, &next, &effects), S_OK);
    ASSERT_EQ(resizer->formats.size(), 2u);
    EXPECT_EQ(resizer->formats[1].format.dFrameRate, 25.0);
    // The display's field mode and the size it reports.
    EXPECT_EQ(rig.graph->SetResizerFieldMode(2), S_OK);
    EXPECT_EQ(resizer->fieldModes, (std::vector<LONG>{2}));
    resizer->size[0] = 32;
    resizer->size[1] = 18;
    DWORD width = 0, height = 0;
    EXPECT_EQ(rig.graph->GetResizerSize(&width, &height), S_OK);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 18u);
    EXPECT_EQ(rig.graph->GetResizerSize(nullptr, &height), E_POINTER);
    made->Release();
}

TEST(OutputChain, AResizerWithoutItsFaceTakesNoFormat)
{
    SinkNode output(kRgb10);
    lower_hal_fakes::FakeSpec spec;
    spec.clsid = CLSID_SoftwareLowerVideoHAL;
    spec.outputNode = &output;
    spec.resizes = false;
    auto* lower = new lower_hal_fakes::FakeLowerHal(spec);
    auto* control = new CFENNIXHwControl;
    fennix_test::PlayerMill mill;
    {
        CFENNIXGraphCtrl graph(control, lower, &mill);
        ASSERT_EQ(graph.Init(), S_OK);
        tagKQHwVideoStorageFormat format = StorageFormat(MFIF_RGB_10LE);
        DWORD effects = 0;
        ASSERT_EQ(graph.ConfigureVideoFormat(0, &format, &effects), S_OK);
        EXPECT_EQ(graph.QueryResizer(IID_IKQLHwEditDisplayResizer), nullptr);
        EXPECT_EQ(graph.ApplyResizerFormat(format), S_FALSE);
        EXPECT_EQ(graph.SetResizerFieldMode(4), S_FALSE);
        DWORD width = 7, height = 7;
        EXPECT_EQ(graph.GetResizerSize(&width, &height), S_FALSE);
        EXPECT_EQ(width, 0u);
        graph.ResetOutputChain();
    }
    control->Release();
    lower->Release();
}
