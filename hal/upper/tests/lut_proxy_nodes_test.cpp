/*
 * Runs the LUT node and the proxy node in small graphs of a source, the node and a recording sink,
 * and compares the pictures that arrive. A run prepares the pools, configures and connects the
 * node, registers its resources, allocates buffers and calls Setup; only then can a picture be
 * accepted. The LUT node works asynchronously and the tests wait for the sink, while a scaling
 * proxy node draws when Execute is called. The buffer pools, the current content and the image
 * library's GPU settings are process-wide, so tests reset or restore them.
 */
#include "graph_doubles.h"
#include "lower_hal_fakes.h"
#include "lut_proxy_nodes.h"

#include <fennix/buffer_pools.h>

#include <corbel/content.h>
#include <corbel/lower_hal.h>
#include <corbel/lut_helpers.h>
#include <corbel/vemt_helper.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

using namespace fennix;
using namespace graph_doubles;

namespace lut_proxy_test {

// The 64 by 36 frame has the shape 16:9, and the bar columns expected of the proxy node follow
// from it, so changing either number changes those too.
constexpr LONG kWidth = 64;
constexpr LONG kHeight = 36;
// The last value is the domain, 0 for pictures in host memory; the card runs of the proxy test use
// 7 there.
const Attributes kRgbaFloat{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 0};
const Attributes kRgba8{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};

// Clears the pools and describes the one format they are to serve. It does not allocate: tests
// call AllocateBuffers after the node has registered its resources, so that the node's needs are
// counted in.
void PreparePools(const GUID& format)
{
    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.videoConfig = 8;
    f.dFrameRate = 24.0;
    f.dwWidth = kWidth;
    f.dwHeight = kHeight;
    f.idImageFormat = format;
    f.fieldDominance = 2;
    pools.SetFormat(&f, 1);
    pools.RequireSequenceBuffers(3, 1);
}

// A buffer of the pools holding a smooth picture in the format.
IKQLHwBuffer* PictureBuffer(ULONG client, const GUID& format, const GUID& lut)
{
    // Null when the pool has no buffer to give, for which the caller has to check. On success the
    // caller owns one reference.
    IKQLHwBuffer* buffer = nullptr;
    if (FAILED(CFENNIXBufferPools::Instance().GetHwBuffer(client, 0, &buffer)) || !buffer)
        return nullptr;
    SetAlignedUncImageParameters(format, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight, buffer);
    platform::ComPtr<IKQImage> image;
    buffer->GetIKQImage(image.put_void());
    platform::ComPtr<IKQImage> gradient;
    // The picture is drawn in float RGBA whatever format is asked, and the conversion below brings
    // it into the buffer's own format.
    qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, VEMTUID_RGBA_FLOAT, 0, gradient.put_void());
    float* p = nullptr;
    gradient->GetPixels(reinterpret_cast<void**>(&p));
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x) {
            // Rows follow each other without padding, four floats to a pixel. Red runs from 0.05
            // at the left to about 0.936 at x = 63 and green from 0.1 to about 0.878 at y = 35, so
            // no curve is tested at its clipped ends.
            float* px = p + (y * kWidth + x) * 4;
            px[0] = 0.05f + 0.9f * x / kWidth;
            px[1] = 0.1f + 0.8f * y / kHeight;
            px[2] = 0.5f;
            px[3] = 1.0f;
        }
    qbILConvertImage(gradient.get(), image.get(), VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr, 15);
    // The LUT id travels with the buffer as the curve the picture is said to be in; the pixel
    // values stay as drawn. It is set before the buffer is marked full.
    buffer->SetLUT(lut);
    buffer->SetFull(0);
    return buffer;
}

// Gives the largest absolute difference over all pixels and all four channels. Both pictures must
// be float RGBA of kWidth by kHeight without row padding, as the formats used by the LUT test are.
double WorstDifference(IKQImage* a, IKQImage* b)
{
    float* pa = nullptr;
    float* pb = nullptr;
    a->GetPixels(reinterpret_cast<void**>(&pa));
    b->GetPixels(reinterpret_cast<void**>(&pb));
    double worst = 0;
    for (LONG i = 0; i < kWidth * kHeight * 4; ++i)
        worst = std::max(worst, std::fabs(double(pa[i]) - pb[i]));
    return worst;
}

// A lower HAL's output converter answering two conversion codes.
class Converter final : public lower_hal_fakes::Counted<IKQLHwOutputConverter> {
public:
    Converter(LONG first, LONG second) : m_first(first), m_second(second) {}
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP Op1(LONG*, LONG*, const tagKQHwVideoFormat*) override { return S_OK; }
    // The one operation that tells the proxy node anything: the others report success and write
    // nothing. Both pointers must be valid.
    STDMETHODIMP Op2(LONG* first, LONG* second) override
    {
        *first = m_first;
        *second = m_second;
        return S_OK;
    }
    STDMETHODIMP Op3(LONG*, LONG*) override { return S_OK; }
    STDMETHODIMP Op4(LONG) override { return S_OK; }
    STDMETHODIMP Op5(LONG, tagKQLHwOutputConverterInfo*, const tagKQHwVideoFormat*) override { return S_OK; }
    STDMETHODIMP Op6(LONG, tagKQLHwOutputConverterInfo*, const tagKQHwVideoFormat*) override { return S_OK; }
    STDMETHODIMP Op7(LONG, tagKQLHwOutputConverterInfo*, const tagKQHwVideoFormat*) override { return S_OK; }

private:
    LONG m_first, m_second;
};

// The host picture of a card buffer, read back from its texture when the
// card drew it last; one reference.
IKQImage* HostPictureOf(IKQLHwBuffer* buffer)
{
    // Null when the buffer has no card data or when its inner image has no IKQImage face.
    void* data = nullptr;
    if (FAILED(buffer->GetIACData(&data)) || !data)
        return nullptr;
    auto* vemtData = static_cast<CVEMTHelper::IACData*>(data);
    // The inner image comes with a reference of its own, so the card data can be released straight
    // after. The query then adds the caller's reference and the inner one is dropped, which leaves
    // exactly one to give back.
    IUnknown* inner = CVEMTHelper::GetVEMTHelper()->ExtractInternalImage(vemtData);
    vemtData->Release();
    IKQImage* image = nullptr;
    if (inner) {
        inner->QueryInterface(IID_IKQImage, reinterpret_cast<void**>(&image));
        inner->Release();
    }
    return image;
}

// A sink that lends buffers the pools make on the card with a pixel-buffer object.
class LendingSink final : public EndNode {
public:
    explicit LendingSink(Attributes a) : EndNode(1, a) {}
    // Lending lets the node draw straight into the sink's buffer. The format is the 8-bit one, so
    // this sink goes with an 8-bit node.
    HRESULT GetOutputBuffer(IKQLHwBuffer** out) override
    {
        return CFENNIXBufferPools::Instance().CreatePBOBuffer(0, MFIF_RGBA_RAW_32, out);
    }
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t) override
    {
        // The node may let go of the buffer after this call, so the sink takes a reference; the
        // test can then read the picture after Execute, until the destructor gives it back.
        buffer->AddRef();
        received.push_back(buffer);
        return S_OK;
    }
    ~LendingSink() override
    {
        for (auto* b : received)
            b->Release();
    }
    std::vector<IKQLHwBuffer*> received;
};

class LutFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The LUT manager gets an empty folder for each test, so LUTs from an earlier test cannot
        // be found.
        m_folder = tovaline_test::MakeTempFolder("fennix_lut_nodes");
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        if (!m_luts.Start(m_folder))
            GTEST_SKIP() << "no LUT manager in this build";
    }
    void TearDown() override
    {
        // Runs also when SetUp skipped the test. Buffers go first, then the LUT manager, and its
        // folder last, when nothing uses it any more.
        CFENNIXBufferPools::Instance().Reset(0);
        m_luts.Stop();
        std::filesystem::remove_all(m_folder);
    }
    std::filesystem::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(LutFixture, MatchingResolvesTheLutsOfBothNeighbours)
{
    const GUID linear = KQGetPresetLUTId(LutPreset_Linear);
    const GUID srgb = KQGetPresetLUTId(LutPreset_SRGB);
    // The checks below tell the two presets apart by their ids, so they would prove nothing if the
    // ids were missing or equal.
    ASSERT_NE(linear, GUID{});
    ASSERT_NE(srgb, linear);

    auto* node = new CLutNode;
    // Follow the consumer: a consumer that wants no LUT gets the linear preset.
    ASSERT_EQ(node->Configure(GUID{}, LUTID_Follow, 0, VEMT_CT_FLOAT), S_OK);
    EXPECT_TRUE(node->CanProduce(AttrLookUpTable{GUID{}}));
    AttrLookUpTable out{};
    node->GetOutput(&out);
    EXPECT_EQ(out.value, linear);
    // The same node may be asked again, and the latest question decides what GetOutput gives.
    EXPECT_TRUE(node->CanProduce(AttrLookUpTable{srgb}));
    node->GetOutput(&out);
    EXPECT_EQ(out.value, srgb);
    // A fixed destination answers only for itself; the unset marker reads as no LUT.
    ASSERT_EQ(node->Configure(LUTID_Follow, srgb, 0, VEMT_CT_FLOAT), S_OK);
    // The answer no depends on the destination alone: the node was set to the sRGB preset, so
    // asking for linear fails and asking for sRGB succeeds.
    EXPECT_FALSE(node->CanProduce(AttrLookUpTable{linear}));
    EXPECT_TRUE(node->CanProduce(AttrLookUpTable{srgb}));
    ASSERT_EQ(node->Configure(LUTID_Follow, LUTID_Unset, 0, VEMT_CT_FLOAT), S_OK);
    node->CanProduce(AttrLookUpTable{GUID{}});
    node->GetOutput(&out);
    EXPECT_EQ(out.value, GUID{});
    node->Release();

    // The 10-bit packings stand in for each other; 4:4:4 falls back to four channels.
    const struct {
        AttrComponentFormat asked;
        Attributes upstream;
        bool matched;
        AttrComponentFormat component;
        AttrPixelFormat pixel;
    } cases[] = {
        {VEMT_CT_10LE, {AttrCM_RGB, AttrPF_RGB, VEMT_CT_10BE, 0}, true, VEMT_CT_10BE, AttrPF_RGB},
        {VEMT_CT_10BE, {AttrCM_RGB, AttrPF_RGB, VEMT_CT_10LE, 0}, true, VEMT_CT_10LE, AttrPF_RGB},
        {VEMT_CT_FLOAT,
         {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 0},
         true,
         VEMT_CT_FLOAT,
         AttrPF_FourWithAlpha},
        {VEMT_CT_FLOAT, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0}, false, VEMT_CT_FLOAT, AttrPF_FourWithAlpha},
    };
    for (const auto& c : cases) {
        EndNode up(0, c.upstream);
        auto* lut = new CLutNode;
        lut->Configure(GUID{}, LUTID_Follow, 0, c.asked);
        AttrTypeComponentFormat ct;
        AttrTypePixelFormat pt;
        // The component is matched first, and a failure there leaves the pixel format unmatched.
        // In the last row, U8 offered for float, the node therefore reports its configured float
        // and four channels.
        EXPECT_EQ(lut->Match(ct, &up, 0) && lut->Match(pt, &up, 0), c.matched);
        AttrComponentFormat component{};
        AttrPixelFormat pixel{};
        lut->GetOutput(&component);
        lut->GetOutput(&pixel);
        EXPECT_EQ(component, c.component);
        EXPECT_EQ(pixel, c.pixel);
        lut->Release();
    }

    // Two LUT nodes with one result are one conversion; the label names the mode.
    auto* a = new CLutNode;
    auto* b = new CLutNode;
    // The nodes differ in their first argument but share the sRGB result, and that is enough to
    // count as one conversion. Changing the third argument of one to 7 separates them.
    a->Configure(GUID{}, srgb, 0, VEMT_CT_FLOAT);
    b->Configure(LUTID_Follow, srgb, 0, VEMT_CT_FLOAT);
    a->CanProduce(AttrLookUpTable{srgb});
    b->CanProduce(AttrLookUpTable{srgb});
    EXPECT_TRUE(a->SameConversion(b));
    b->Configure(LUTID_Follow, srgb, 7, VEMT_CT_FLOAT);
    EXPECT_FALSE(a->SameConversion(b));
    std::ostringstream label;
    a->DumpDottyLabel(label);
    EXPECT_EQ(label.str(), "Asynchronous LUT Node");
    // Starts non-null, so that the null afterwards shows the node cleared it. The answer 1 is
    // S_FALSE: the node has no buffer to lend, which is not an error, unlike a missing
    // out-pointer.
    IKQLHwBuffer* lent = reinterpret_cast<IKQLHwBuffer*>(1);
    EXPECT_EQ(a->GetOutputBuffer(&lent), 1);
    EXPECT_EQ(lent, nullptr);
    EXPECT_EQ(a->GetOutputBuffer(nullptr), E_INVALIDARG);
    a->Release();
    b->Release();
}

TEST_F(LutFixture, ConvertsFromTheFrameLutToTheWantedOne)
{
    const GUID srgb = KQGetPresetLUTId(LutPreset_SRGB);
    const GUID gamma = KQGetPresetLUTId(LutPreset_Gamma26);
    // Names the work expected for a case: Copy leaves the picture alone, Forward applies the
    // frame's curve, Reverse applies the inverse of the asked one, and Joined does both in one
    // step.
    enum Expect { Copy, Forward, Reverse, Joined };
    const struct {
        GUID frame;
        GUID destination;
        GUID asked;
        Expect expect;
    } cases[] = {
        {srgb, GUID{}, GUID{}, Forward},
        {GUID{}, LUTID_Follow, srgb, Reverse},
        {srgb, srgb, srgb, Copy},
        {srgb, LUTID_Follow, gamma, Joined},
    };
    for (const auto& c : cases) {
        PreparePools(MFIF_RGBA_FLOAT);
        SinkNode sink(kRgbaFloat);
        EndNode source(0, kRgbaFloat);
        auto* node = new CLutNode;
        // Configured before it is connected, and asked with CanProduce afterwards; that question
        // settles the LUT which the output must carry.
        ASSERT_EQ(node->Configure(LUTID_Follow, c.destination, 0, VEMT_CT_FLOAT), S_OK);
        Connect(&source, node, 0);
        Connect(node, &sink, 0);
        ASSERT_TRUE(node->CanProduce(AttrLookUpTable{c.asked}));
        // Registration comes before AllocateBuffers and Setup after it, since Setup and the work
        // that follows need the buffers to exist.
        node->RegisterResources();
        auto& pools = CFENNIXBufferPools::Instance();
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        ASSERT_EQ(node->Setup(), S_OK);
        // The node works on its own time, so AcceptBuffer returns before the picture is done and
        // the test has to wait for the sink below.
        ASSERT_FALSE(node->IsRunningSynchronously());
        EXPECT_EQ(node->ReadyResources(1, nullptr, nullptr), S_OK);

        IKQLHwBuffer* input = PictureBuffer(kPoolClientLut, MFIF_RGBA_FLOAT, c.frame);
        ASSERT_NE(input, nullptr);
        // The 4 is the frame's time; it must reach the sink unchanged, which is checked there.
        ASSERT_EQ(node->AcceptBuffer(input, 0, 4), S_OK);
        ASSERT_TRUE(sink.WaitFor(1));
        IKQLHwBuffer* output = sink.received[0].buffer;
        EXPECT_EQ(sink.received[0].time, 4);
        ASSERT_EQ(output->GetStatus(), S_OK);
        AttrLookUpTable wanted{};
        node->GetOutput(&wanted);
        // The output is labelled with the LUT that was settled in matching, not with the one the
        // frame came in.
        EXPECT_EQ(output->GetLUT(), wanted.value);

        platform::ComPtr<IKQImage> from, got, expected;
        input->GetIKQImage(from.put_void());
        output->GetIKQImage(got.put_void());
        // The expectation starts as a copy of the input, which is already the whole answer for
        // Copy and gives the other cases an image of the right size to write into.
        ASSERT_EQ(qbILCloneImage(from.get(), IID_IKQImage, expected.put_void()), S_OK);
        IKQImage* target = expected.get();
        switch (c.expect) {
        case Copy: break;
        case Forward: {
            // The helper gets the address of `target`, but the comparison reads `expected`. This
            // holds as long as the helper fills the image it is given and does not put another in
            // its place.
            ASSERT_EQ(KQLUTHelperApplyForwardLut(c.frame, from.get(), &target), S_OK);
            break;
        }
        case Reverse: {
            ASSERT_EQ(KQLUTHelperApplyReverseLut(c.asked, from.get(), &target, 1.0f), S_OK);
            break;
        }
        case Joined: {
            // Made with the helper that joins both curves, from sRGB to the gamma preset in the
            // one case that uses it, so that the node is compared with a single step.
            ASSERT_EQ(KQLUTHelperApplyConcatenatedLut(c.frame, c.asked, from.get(), &target), S_OK);
            break;
        }
        }
        // The small tolerance allows for float rounding alone; the case number is printed to tell
        // which row failed.
        EXPECT_LT(WorstDifference(got.get(), expected.get()), 1e-5) << int(c.expect);
        if (c.expect != Copy) {
            // Guards the check above: with a curve that changes nothing, a node that merely copies
            // would pass as well.
            EXPECT_GT(WorstDifference(got.get(), from.get()), 1e-3) << "the curve changes the picture";
        }

        // A missing buffer and an input other than 0 are both refused; the node has a single
        // input.
        EXPECT_EQ(node->AcceptBuffer(nullptr, 0, 5), E_INVALIDARG);
        EXPECT_EQ(node->AcceptBuffer(input, 1, 5), E_INVALIDARG);
        input->Release();
        // Undoes the preparation in reverse. The sink and the source are locals of this loop, so
        // the node is cut from both before it is released and before they go out of scope.
        node->Cleanup();
        node->UnregisterResources();
        sink.DisconnectAtInput(0);
        node->DisconnectAtInput(0);
        node->Release();
    }
}

TEST(ProxyNode, WithoutProxyConversionFramesPassUntouched)
{
    PreparePools(MFIF_RGBA_RAW_32);
    SinkNode sink(kRgba8);
    auto* node = new CProxyNode;
    Connect(node, &sink, 0);
    auto* converter = new Converter(0, 3);
    // A missing converter is refused, and the node can still be given a real one afterwards.
    EXPECT_EQ(node->SetProxy(nullptr), E_INVALIDARG);
    ASSERT_EQ(node->SetProxy(converter), S_OK);
    // Made without the pools and never filled: in this mode the node does not look at the picture.
    IKQLHwBuffer* frame = new CKQHALHwBuffer;
    // No Setup and no Execute are needed here, because the node hands the frame on within this
    // call. The sink must get the same buffer, not a copy, with its time of 9.
    EXPECT_EQ(node->AcceptBuffer(frame, 0, 9), S_OK);
    ASSERT_EQ(sink.received.size(), 1u);
    EXPECT_EQ(sink.received[0].buffer, frame);
    EXPECT_EQ(sink.received[0].time, 9);
    EXPECT_EQ(node->AcceptBuffer(frame, 1, 9), E_INVALIDARG);
    std::ostringstream label;
    node->DumpDottyLabel(label);
    EXPECT_EQ(label.str(), "Asynchronous Proxy Node");
    // A proxy node does not count as the same conversion even when compared with itself, so two of
    // them are not treated as one.
    EXPECT_FALSE(node->SameConversion(node));
    frame->Release();
    converter->Release();
    sink.DisconnectAtInput(0);
    node->Release();
    CFENNIXBufferPools::Instance().Reset(0);
}

// The proxy picture squeezed into the middle of the frame: on the processor,
// and on the card through the perspective operator, which agree.
TEST(ProxyNode, ScalesOnTheProcessorAndOnTheCardAlike)
{
    // An 8-bit project: the working picture keeps four bytes a pixel.
    auto* content = new tovaline_test::StandInContent();
    // The current content takes its own reference, so `content` stays usable after the Release
    // until KQContentSetContent(nullptr) at the end.
    KQContentSetContent(content);
    content->Release();
    content->SetLong(L"Project Rendering Precision", 0);
    // These settings belong to the whole process. They are saved here, changed for each run and
    // put back after the loop.
    const UINT api = CKQImageMemoryUsage::s_uiGPUAPI;
    const LONG initialised = CKQImageMemoryUsage::s_bInitialized;
    // Runs: on the processor, on the card with pixel-buffer pictures, on the
    // card with pictures of the image-processing library's textures.
    std::vector<unsigned char> results[3];
    for (int run = 0; run < 3; ++run) {
        // Run 0 gives gpu 0, run 1 gives gpu 1 with `textures` false, and run 2 gives both.
        const int gpu = run != 0 ? 1 : 0;
        const bool textures = run == 2;
        PreparePools(MFIF_RGBA_RAW_32);
        CKQImageMemoryUsage::s_bInitialized = 1;
        // Chosen before the node is made, because the node's domain follows from it: 7 with the
        // card, 0 without.
        CKQImageMemoryUsage::s_uiGPUAPI = gpu;
        auto* node = new CProxyNode;
        auto* converter = new Converter(100, 8); // the second code is in force
        ASSERT_EQ(node->SetProxy(converter), S_OK);
        EXPECT_EQ(node->Domain(), gpu ? 7 : 0);
        EXPECT_EQ(node->WorkingFormat(), MFIF_RGBA_RAW_32);
        EndNode source(0, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, gpu ? 7 : 0});
        SinkNode hostSink(kRgba8);
        LendingSink cardSink({AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 7});
        // It lends nothing: the node makes card buffers of its own.
        SinkNode textureSink({AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 7});
        // The sinks have different types, so the first two are cast to their common base for the
        // choice to have one type.
        ExecNode* sink = textures ? static_cast<ExecNode*>(&textureSink)
                         : gpu    ? static_cast<ExecNode*>(&cardSink)
                                  : &hostSink;
        Connect(&source, node, 0);
        Connect(node, sink, 0);
        AttrTypeDomain d;
        // The domains of source and node must agree, which is why the source was made with the
        // same 7 or 0 as the node.
        ASSERT_TRUE(node->Match(d, &source, 0));
        node->RegisterResources();
        ASSERT_EQ(CFENNIXBufferPools::Instance().AllocateBuffers(1), S_OK);
        ASSERT_EQ(node->Setup(), S_OK);
        // With a proxy conversion in force the node does its work inside Execute, so the picture
        // is there when Execute returns and no waiting is needed.
        ASSERT_TRUE(node->IsRunningSynchronously());
        ASSERT_EQ(node->ReadyResources(2, nullptr, nullptr), S_OK);

        IKQLHwBuffer* input = nullptr;
        IKQImage* cardPicture = nullptr;
        if (textures) {
            // Run 2 takes its input from the card's textures, run 1 from a pixel-buffer object and
            // run 0 from the pools' host memory, where the test itself must state the picture's
            // size and format.
            ASSERT_EQ(CFENNIXBufferPools::Instance().CreateGPUBuffer(MFIF_RGBA_RAW_32, &input), S_OK);
            ASSERT_EQ(input->GetVEMTDomain(), KQHW_VEMT_DOMAIN_GPU);
            cardPicture = HostPictureOf(input);
            ASSERT_NE(cardPicture, nullptr);
        } else if (gpu) {
            ASSERT_EQ(CFENNIXBufferPools::Instance().CreatePBOBuffer(0, MFIF_RGBA_RAW_32, &input), S_OK);
        } else {
            ASSERT_EQ(CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientEffect, 0, &input), S_OK);
            SetAlignedUncImageParameters(MFIF_RGBA_RAW_32, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight,
                                         input);
        }
        unsigned char* pixels = nullptr;
        ULONG size = 0;
        if (cardPicture) {
            // Written through the host: the node's texture takes it before drawing.
            ASSERT_EQ(cardPicture->GetPixels(reinterpret_cast<void**>(&pixels)), S_OK);
            // The picture is given back once its pixel address is known. The address stays in use
            // below, while `input` still holds the buffer that the picture belongs to.
            ASSERT_EQ(cardPicture->GetBufferSize(&size), S_OK);
            cardPicture->Release();
        } else {
            ASSERT_EQ(input->GetImageData(&pixels, &size), S_OK);
        }
        // The loop below writes 64 * 36 * 4 = 9216 bytes, so a smaller buffer has to stop the test
        // here.
        ASSERT_GE(size, ULONG(kWidth * kHeight * 4));
        for (LONG i = 0; i < kWidth * kHeight; ++i) {
            // Red reaches 40 + 2 * 63 = 166 and green 60 + 3 * 35 = 165, so neither overflows a
            // byte. The slopes are gentle, which keeps small filtering differences between
            // processor and card small in value too.
            pixels[i * 4] = static_cast<unsigned char>(40 + 2 * (i % kWidth));
            pixels[i * 4 + 1] = static_cast<unsigned char>(60 + 3 * (i / kWidth));
            pixels[i * 4 + 2] = 128;
            // Full alpha in every input pixel makes the bars recognisable later: an alpha of 0 can
            // come only from the node.
            pixels[i * 4 + 3] = 255;
        }
        input->SetFull(0);
        ASSERT_EQ(node->AcceptBuffer(input, 0, 2), S_OK);
        // The time must be that of the accepted buffer, 2 in both calls.
        ASSERT_EQ(node->Execute(0, 2, tagKQHwVideoStorageFormat{}), S_OK);
        IKQLHwBuffer* output = textures ? (textureSink.received.empty() ? nullptr : textureSink.received[0].buffer)
                               : gpu    ? (cardSink.received.empty() ? nullptr : cardSink.received[0])
                                        : (hostSink.received.empty() ? nullptr : hostSink.received[0].buffer);
        // An empty sink gives null, so a node that delivered nothing fails here instead of reading
        // past the end of a list.
        ASSERT_NE(output, nullptr);
        ASSERT_EQ(output->GetStatus(), S_OK) << "gpu " << gpu;
        results[run].resize(kWidth * kHeight * 4);
        if (textures) {
            // Drawn into the texture: the host reads it back.
            ASSERT_EQ(output->GetVEMTDomain(), KQHW_VEMT_DOMAIN_GPU);
            IKQImage* picture = HostPictureOf(output);
            ASSERT_NE(picture, nullptr);
            unsigned char* got = nullptr;
            ASSERT_EQ(picture->GetPixels(reinterpret_cast<void**>(&got)), S_OK);
            std::copy(got, got + results[run].size(), results[run].begin());
            picture->Release();
        } else if (gpu) {
            auto* pbo = dynamic_cast<CKQHALPBOBuffer*>(output);
            ASSERT_NE(pbo, nullptr);
            // The result lies on the card, so it is copied into host memory for the comparison
            // after the loop.
            ASSERT_EQ(pbo->ReadBackTexture(results[run].data(), ULONG(results[run].size())), S_OK);
        } else {
            unsigned char* got = nullptr;
            ASSERT_EQ(output->GetImageData(&got, &size), S_OK);
            std::copy(got, got + results[run].size(), results[run].begin());
        }
        // A 64x36 frame of square pixels shown as 36x36 between bars: columns 14 to 49.
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x : {0, 5, 13, 50, 63})
                EXPECT_EQ(results[run][(y * kWidth + x) * 4 + 3], 0) << "bar " << x << "," << y << " run " << run;
        // Row 18, column 32 lies in the middle of the picture and keeps its full alpha, so a frame
        // that is empty throughout cannot pass the bar check.
        EXPECT_EQ(results[run][(kHeight / 2 * kWidth + 32) * 4 + 3], 255) << "run " << run;
        input->Release();
        node->Cleanup();
        node->UnregisterResources();
        sink->DisconnectAtInput(0);
        node->DisconnectAtInput(0);
        node->Release();
        converter->Release();
    }
    CKQImageMemoryUsage::s_uiGPUAPI = api;
    CKQImageMemoryUsage::s_bInitialized = initialised;
    KQContentSetContent(nullptr);
    // Compares each card run with the processor run over columns 16 to 47. The picture covers 14
    // to 49, so two columns at each side are left out, where the edges are filtered differently.
    for (int run = 1; run < 3; ++run) {
        double squared = 0;
        LONG count = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 16; x < 48; ++x)
                for (int c = 0; c < 4; ++c) {
                    const double d =
                        double(results[0][(y * kWidth + x) * 4 + c]) - results[run][(y * kWidth + x) * 4 + c];
                    squared += d * d;
                    ++count;
                }
        // Equal pictures would divide by zero, so they count as 99. The limit of 35 allows a mean
        // squared error of about 20.6, or roughly 4.5 levels of 255.
        const double psnr = squared == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (squared / count));
        EXPECT_GT(psnr, 35.0) << "run " << run;
    }
    // Both card runs draw with one operator.
    EXPECT_EQ(results[1], results[2]);
    CFENNIXBufferPools::Instance().Reset(0);
}

// A project without a height gives no proxy aspect to keep: the frame is
// shown as it is instead of scaled by an infinite factor.
TEST(ProxyNode, ProjectWithoutHeightKeepsThePicture)
{
    tovaline_test::StandInContent* content = tovaline_test::InstallHDContent();
    // A factor of 0 makes the project's height 0, which the assertion on `project` confirms before
    // the node is tried. The pixel aspect is set to 1:1, so the height is the one missing value.
    content->Set(L"Project Working W2F Factor (Y)", 0.0);
    content->SetGuid(L"Image Format (GUID)", MFIF_RGBA_RAW_32);
    content->SetLong(L"Project Hardware AspectRatio Numerator", 1);
    content->SetLong(L"Project Hardware AspectRatio Denominator", 1);
    content->SetLong(L"Project Hardware Attributes", 0);
    tagKQHwVideoFormat project{};
    ASSERT_EQ(KQContentGetCurrentVideoFormat(&project), S_OK);
    ASSERT_EQ(project.dwHeight, 0u);
    const UINT api = CKQImageMemoryUsage::s_uiGPUAPI;
    const LONG initialised = CKQImageMemoryUsage::s_bInitialized;
    CKQImageMemoryUsage::s_bInitialized = 1;
    CKQImageMemoryUsage::s_uiGPUAPI = 0;
    PreparePools(MFIF_RGBA_RAW_32);
    {
        auto* node = new CProxyNode;
        // This time the conversion code 8 comes first, where the scaling test gave it second.
        auto* converter = new Converter(8, 0);
        ASSERT_EQ(node->SetProxy(converter), S_OK);
        EXPECT_EQ(node->WorkingFormat(), MFIF_RGBA_RAW_32);
        EndNode source(0, kRgba8);
        SinkNode sink(kRgba8);
        Connect(&source, node, 0);
        Connect(node, &sink, 0);
        node->RegisterResources();
        ASSERT_EQ(CFENNIXBufferPools::Instance().AllocateBuffers(1), S_OK);
        ASSERT_EQ(node->Setup(), S_OK);
        IKQLHwBuffer* input = nullptr;
        ASSERT_EQ(CFENNIXBufferPools::Instance().GetHwBuffer(kPoolClientEffect, 0, &input), S_OK);
        SetAlignedUncImageParameters(MFIF_RGBA_RAW_32, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight, input);
        unsigned char* pixels = nullptr;
        ULONG size = 0;
        ASSERT_EQ(input->GetImageData(&pixels, &size), S_OK);
        // Colour channels hold 64 plus the column, from 64 to 127, and every alpha is 255.
        for (LONG i = 0; i < kWidth * kHeight * 4; ++i)
            pixels[i] = static_cast<unsigned char>(i % 4 == 3 ? 255 : 64 + (i / 4) % kWidth);
        input->SetFull(0);
        ASSERT_EQ(node->AcceptBuffer(input, 0, 1), S_OK);
        ASSERT_EQ(node->Execute(0, 1, tagKQHwVideoStorageFormat{}), S_OK);
        ASSERT_EQ(sink.received.size(), 1u);
        IKQLHwBuffer* output = sink.received[0].buffer;
        EXPECT_EQ(output->GetStatus(), S_OK);
        unsigned char* got = nullptr;
        ASSERT_EQ(output->GetImageData(&got, &size), S_OK);
        int worst = 0;
        for (LONG i = 0; i < kWidth * kHeight * 4; ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(pixels[i])));
        // Two levels allow for rounding. Had the node squeezed the picture, the bars would have
        // alpha 0 in place of 255 and the difference would be 255.
        EXPECT_LE(worst, 2);
        input->Release();
        node->Cleanup();
        node->UnregisterResources();
        sink.DisconnectAtInput(0);
        node->DisconnectAtInput(0);
        node->Release();
        converter->Release();
    }
    // Put back in the same way as after the scaling test, with the content removed and the pools
    // emptied, so that later tests do not meet a project without height.
    CKQImageMemoryUsage::s_uiGPUAPI = api;
    CKQImageMemoryUsage::s_bInitialized = initialised;
    KQContentSetContent(nullptr);
    CFENNIXBufferPools::Instance().Reset(0);
}

} // namespace lut_proxy_test
