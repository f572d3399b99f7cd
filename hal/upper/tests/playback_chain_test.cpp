// A played frame through the nodes the mills insert on their own: a coded
// stream read by a source node, decoded, converted and given the consumer's
// curve, judged against the codec and image library run by hand.
#include "codec_manager.h"
#include "codec_nodes.h"
#include "format_converter.h"
#include "graph_doubles.h"
#include "graph_matching.h"
#include "lut_proxy_nodes.h"
#include "source_node.h"
#include "uhal_node_mill.h"

#include <fennix/buffer_pools.h>

#include <corbel/lut_helpers.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/video_compression_id.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

namespace playback_chain_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::EndNode;

constexpr ULONG kWidth = 64;
constexpr ULONG kHeight = 36;
constexpr ULONG kJpegVcid = 77;

// The viewer's end: 2.14 RGBA in host memory with its own curve.
class CurveSink final : public EndNode {
public:
    explicit CurveSink(GUID lut) : EndNode(1, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_S16, 0}), m_lut(lut) {}
    using EndNode::Match;
    bool Match(AttrTypeLookUpTable&, ExecNode* up, int) override { return up->CanProduce(AttrLookUpTable{m_lut}); }
    HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int, int64_t time) override
    {
        std::lock_guard hold(m_lock);
        buffer->AddRef();
        got.push_back(buffer);
        times.push_back(time);
        m_arrived.notify_all();
        return S_OK;
    }
    bool WaitFor(size_t n)
    {
        std::unique_lock hold(m_lock);
        return m_arrived.wait_for(hold, std::chrono::seconds(20), [&] { return got.size() >= n; });
    }
    ~CurveSink() override
    {
        for (auto* b : got)
            b->Release();
    }
    std::vector<IKQLHwBuffer*> got;
    std::vector<int64_t> times;

private:
    GUID m_lut;
    std::mutex m_lock;
    std::condition_variable m_arrived;
};

// A stream of one coded 8-bit 4:2:2 frame.
class CodedStream final : public StreamReaderFace {
public:
    explicit CodedStream(const std::vector<unsigned char>& coded) : m_memory(kWidth * kHeight * 4 + 65536)
    {
        m_frame = new CKQHALHwBuffer(m_memory.data(), ULONG(m_memory.size()), 9, static_cast<lhBufferFormat>(0),
                                     static_cast<HW_Domain>(0), GUID{}, nullptr, 0, 0, 0);
        m_frame->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, kWidth, kHeight);
        m_frame->SetCodec(KSGuidFromVcID(kJpegVcid), ULONG(coded.size()));
        unsigned char* data = nullptr;
        ULONG size = 0;
        m_frame->GetCompositeData(&data, &size);
        std::memcpy(data, coded.data(), std::min<size_t>(size, coded.size()));
        m_frame->SetFull(0);
    }
    ~CodedStream() override { m_frame->Release(); }
    HRESULT OpenStream(LONG, LONG, const FENNIXStreamRequest&) override { return S_OK; }
    HRESULT CloseStream(LONG, LONG, const LONG (&)[4]) override { return S_OK; }
    HRESULT GetImageFormat(const wchar_t*, GUID* format) override
    {
        *format = MFIF_CbYCrY_16;
        return S_OK;
    }
    HRESULT GetCompressions(const wchar_t*, const wchar_t*, GUID* colour, GUID* alpha) override
    {
        *colour = KSGuidFromVcID(kJpegVcid);
        *alpha = GUID{};
        return S_OK;
    }
    HRESULT GetLut(const wchar_t*, GUID* lut) override
    {
        *lut = GUID{};
        return S_OK;
    }
    HRESULT GetStoredPath(const void*, wchar_t* path, ULONG) override
    {
        path[0] = L'\0';
        return S_OK;
    }
    BOOL IsInMediaStore(const wchar_t*) override { return FALSE; }
    HRESULT GetStorageDomain(LONG, const wchar_t*, LONG*) override { return S_FALSE; }
    HRESULT GetReadFormat(LONG, GUID* format) override
    {
        *format = MFIF_CbYCrY_16;
        return S_OK;
    }
    HRESULT ReadFrame(LONG, int64_t time, IKQLHwBuffer** buffer, int64_t* frameTime) override
    {
        m_frame->AddRef();
        *buffer = m_frame;
        *frameTime = time;
        return S_OK;
    }
    HRESULT ApplyNotRenderedOverlay(IKQLHwBuffer*) override { return S_OK; }
    void GetBufferFigures(ULONG* count, ULONG* multiplier) override
    {
        *count = 2;
        *multiplier = 1;
    }

private:
    std::vector<unsigned char> m_memory;
    IKQLHwBuffer* m_frame = nullptr;
};

CompressionScheme Scheme(LONG decoding)
{
    CompressionScheme scheme(decoding);
    scheme.SetCompressionType(kJpegVcid);
    scheme.SetUncImageFormat(MFIF_CbYCrY_16);
    scheme.SetUncImageSize(kWidth, kHeight);
    scheme.SetUncImageFieldDominance(static_cast<KQVideoFieldDominance>(2));
    scheme.SetFieldOrder(0);
    return scheme;
}

// The picture as float RGBA, for comparing what different formats hold.
platform::ComPtr<IKQImage> AsFloat(IKQImage* image)
{
    platform::ComPtr<IKQImage> out;
    qbILConvertImage(image, IID_IKQImage, out.put_void(), MFIF_RGBA_FLOAT, qbILGetAllFlags(), 15);
    return out;
}

TEST(PlaybackChain, MillsInsertDecoderConverterAndLutOnTheirOwn)
{
    const auto folder = tovaline_test::MakeTempFolder("fennix_playback_chain");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    tovaline_test::LutManagerOfBuild luts;
    if (!luts.Start(folder, true, true))
        GTEST_SKIP() << "no LUT manager in this build";
    const GUID srgb = KQGetPresetLUTId(LutPreset_SRGB);
    ASSERT_NE(srgb, GUID{});

    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    tagKQHwVideoStorageFormat storage{};
    storage.dwSize = sizeof storage;
    storage.format.dwSize = sizeof storage.format;
    storage.format.videoConfig = 8;
    storage.format.dFrameRate = 25;
    storage.format.dwWidth = kWidth;
    storage.format.dwHeight = kHeight;
    storage.format.idImageFormat = MFIF_RGBA_FLOAT;
    storage.format.fieldDominance = 2;
    storage.vcid = kJpegVcid;
    pools.SetFormat(&storage.format, 1);
    pools.RequireSequenceBuffers(6, 1);

    auto* manager = new UHALCodecManager;
    ASSERT_EQ(manager->Initialize(), S_OK);
    tagKQHwVideoStorageFormat played = storage;
    played.format.idImageFormat = MFIF_CbYCrY_16;
    manager->SetStorageFormat(&played);
    auto* mill = new UhalNodeMill;

    // The coded frame, from the codec's own encoder.
    std::vector<unsigned char> picture(kWidth * kHeight * 2);
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<unsigned char>(i % 2 ? 30 + (i / 2) % kWidth * 2 + i / (kWidth * 2) : 110 + i % 7);
    std::vector<unsigned char> coded(picture.size() * 2);
    {
        CompressionScheme scheme = Scheme(0);
        CodecChannel* encoder = nullptr;
        ASSERT_EQ(manager->GetCodecChannel(&scheme, &encoder), S_OK);
        ULONG offset = 0, size = 0, extra = 0;
        ASSERT_EQ(encoder->EncodeBuffer(picture.data(), ULONG(picture.size()), coded.data(), ULONG(coded.size()),
                                        &offset, &size, &extra),
                  S_OK);
        coded = std::vector<unsigned char>(coded.begin() + offset, coded.begin() + offset + size);
        encoder->Release();
    }
    {
        CodedStream stream(coded);
        FENNIXStreamRequest request{};
        request.name = L"clip";
        request.secondName = L"";
        auto* source = new SourceNode(0, 0, 0, request, &stream, &pools, false, false, 0, nullptr);
        ASSERT_EQ(source->Init(), S_OK);
        CurveSink sink(srgb);
        Connect(source, &sink, 0);
        ASSERT_EQ(MatchChain(source, {mill, manager}), S_OK);

        std::vector<ExecNode*> chain;
        for (ExecNode* n = source; n; n = n->OutputNode())
            chain.push_back(n);
        auto count = [&](const GUID& kind) {
            return std::count_if(chain.begin(), chain.end(),
                                 [&](ExecNode* n) { return n->ClassCast(kind) != nullptr; });
        };
        EXPECT_EQ(count(CLSID_DecoderNode), 1);
        EXPECT_GE(count(CLSID_FormatConverter), 1);
        EXPECT_EQ(count(CLSID_LutNode), 1);
        ASSERT_EQ(chain.back(), &sink);

        for (ExecNode* n : chain)
            if (auto* converter = static_cast<CFormatConverter*>(n->ClassCast(CLSID_FormatConverter)))
                converter->ConfigureAsyncMode();
        ::RegisterResources(&sink);
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        ASSERT_EQ(::Setup(chain), S_OK);
        for (ExecNode* n : chain)
            ASSERT_GE(n->ReadyResources(40, nullptr, nullptr), 0);
        // The player's step: synchronous nodes run now, the others on their accumulators.
        for (ExecNode* n : chain)
            ASSERT_EQ(n->Execute(0, 40, played), S_OK);
        ASSERT_TRUE(sink.WaitFor(1));
        IKQLHwBuffer* shown = sink.got[0];
        EXPECT_EQ(sink.times[0], 40);
        ASSERT_EQ(shown->GetStatus(), S_OK);
        EXPECT_EQ(shown->GetLUT(), srgb);
        GUID format{};
        shown->GetImageFormat(&format, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(format, MFIF_RGBA_S2_14);

        // By hand: the codec's decode, the image library's conversion and the curve's reverse.
        std::vector<unsigned char> decoded(picture.size());
        {
            CompressionScheme scheme = Scheme(1);
            CodecChannel* decoder = nullptr;
            ASSERT_EQ(manager->GetCodecChannel(&scheme, &decoder), S_OK);
            ASSERT_EQ(
                decoder->DecodeBuffer(coded.data(), ULONG(coded.size()), decoded.data(), ULONG(decoded.size()), FALSE),
                S_OK);
            decoder->Release();
        }
        platform::ComPtr<IKQImage> ycc;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, MFIF_CbYCrY_16, 0, ycc.put_void()), S_OK);
        void* yccPixels = nullptr;
        ycc->GetPixels(&yccPixels);
        std::memcpy(yccPixels, decoded.data(), decoded.size());
        platform::ComPtr<IKQImage> rgba;
        ASSERT_EQ(qbILConvertImage(ycc.get(), IID_IKQImage, rgba.put_void(), MFIF_RGBA_S2_14, qbILGetAllFlags(), 15),
                  S_OK);
        IKQImage* curved = rgba.get();
        ASSERT_EQ(KQLUTHelperApplyReverseLut(srgb, rgba.get(), &curved, 1.0f), S_OK);
        platform::ComPtr<IKQImage> got;
        ASSERT_EQ(shown->GetIKQImage(got.put_void()), S_OK);
        platform::ComPtr<IKQImage> a = AsFloat(got.get()), b = AsFloat(rgba.get()), plain = AsFloat(ycc.get());
        float* pa = nullptr;
        float* pb = nullptr;
        float* pp = nullptr;
        a->GetPixels(reinterpret_cast<void**>(&pa));
        b->GetPixels(reinterpret_cast<void**>(&pb));
        plain->GetPixels(reinterpret_cast<void**>(&pp));
        double worst = 0, curveEffect = 0;
        for (ULONG i = 0; i < kWidth * kHeight * 4; ++i) {
            worst = std::max(worst, std::fabs(double(pa[i]) - pb[i]));
            curveEffect = std::max(curveEffect, std::fabs(double(pb[i]) - pp[i]));
        }
        EXPECT_LT(worst, 0.01);
        EXPECT_GT(curveEffect, 0.05); // the curve changed the picture

        ::Cleanup(chain);
        ::UnregisterResources(chain);
        // Take the chain apart: the spliced nodes belong to the graph.
        for (size_t i = chain.size() - 1; i > 0; --i)
            chain[i]->DisconnectAtInput(0);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            chain[i]->Release();
    }
    mill->Release();
    manager->Release();
    pools.Reset(0);
    luts.Stop();
    std::filesystem::remove_all(folder);
}

TEST(PlaybackChain, AMismatchNoMillRepairsKeepsTheDirectConnection)
{
    auto* mill = new UhalNodeMill;
    EndNode source(0, {AttrCM_RGB, static_cast<AttrPixelFormat>(4), VEMT_CT_U8, 0});
    EndNode sink(2, {AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0});
    Connect(&source, &sink, 1);
    EXPECT_EQ(MatchChain(&source, {mill}), E_FAIL);
    EXPECT_EQ(sink.InputNode(1), &source);
    EXPECT_EQ(source.OutputNodePort(), 1);
    EXPECT_EQ(MatchChain(nullptr, {mill}), E_POINTER);
    sink.DisconnectAtInput(1);
    mill->Release();
}

} // namespace playback_chain_test
