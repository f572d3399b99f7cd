#include "format_converter.h"
#include "graph_doubles.h"

#include <fennix/buffer_pools.h>

#include <corbel/lut_helpers.h>
#include <corbel/vemt_helper.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <oskelgpu/oskelgpu.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

using namespace fennix;
using namespace graph_doubles;

namespace format_converter_test {

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 36;

const Attributes kRgba8{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};
const Attributes kRgbaFloat{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 0};

tagKQHwVideoFormat PoolFormat()
{
    tagKQHwVideoFormat f{};
    f.dwSize = sizeof f;
    f.videoConfig = 8;
    f.dFrameRate = 24.0;
    f.dwWidth = kWidth;
    f.dwHeight = kHeight;
    f.idImageFormat = MFIF_RGBA_FLOAT;
    f.fieldDominance = 2;
    return f;
}

// A converter between a source and a sink, matched as the graph control does.
struct Chain {
    Chain(Attributes from, Attributes to) : source(0, from), sink(to)
    {
        converter = new CFormatConverter;
        Connect(&source, converter, 0);
        Connect(converter, &sink, 0);
        AttrTypeDomain d;
        AttrTypeColorModel m;
        AttrTypeComponentFormat c;
        AttrTypePixelFormat p;
        matched = converter->Match(d, &source, 0) && converter->Match(m, &source, 0) &&
                  converter->Match(c, &source, 0) && converter->Match(p, &source, 0) && sink.Match(d, converter, 0) &&
                  sink.Match(m, converter, 0) && sink.Match(c, converter, 0) && sink.Match(p, converter, 0);
    }
    ~Chain()
    {
        sink.DisconnectAtInput(0);
        converter->DisconnectAtInput(0);
        converter->Release();
    }
    EndNode source;
    SinkNode sink;
    CFormatConverter* converter;
    bool matched = false;
};

// The texture that holds a card buffer's picture, null when it has none.
oskelgpu::GpuImage* TextureOf(IKQLHwBuffer* buffer, bool forWriting)
{
    void* data = nullptr;
    if (FAILED(buffer->GetIACData(&data)) || !data)
        return nullptr;
    auto* vemtData = static_cast<CVEMTHelper::IACData*>(data);
    VEMT::IACCardImage* card = nullptr;
    void* texture = nullptr;
    if (!ZMBFailed(vemtData->QueryInterface(VEMT::IID_IACCardImage, reinterpret_cast<void**>(&card))) && card) {
        if (ZMBFailed(card->GetGPUImage("FOriginal", forWriting ? 1 : 0, &texture)))
            texture = nullptr;
        card->Release();
    }
    vemtData->Release();
    return static_cast<IKQGPUImage*>(texture);
}

// Runs one frame through a matched chain's converter and gives the output it handed on.
IKQLHwBuffer* ConvertOne(Chain& chain, IKQLHwBuffer* input, int64_t time)
{
    EXPECT_EQ(chain.converter->ReadyResources(time, nullptr, nullptr), S_OK);
    EXPECT_EQ(chain.converter->AcceptBuffer(input, 0, time), S_OK);
    EXPECT_EQ(chain.converter->Execute(0, time, tagKQHwVideoStorageFormat{}), S_OK);
    const size_t before = chain.sink.received.size();
    if (!chain.sink.WaitFor(before + 1) && chain.sink.received.size() <= before)
        return nullptr;
    return chain.sink.received.back().buffer;
}

double WorstFloatDifference(const std::vector<unsigned char>& bytes, ULONG bytesRow, IKQImage* expected)
{
    const float* b = nullptr;
    LONG rowB = 0;
    expected->GetPixels(reinterpret_cast<void**>(const_cast<float**>(&b)));
    expected->GetRowBytes(&rowB);
    double worst = 0;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth * 4; ++x) {
            float a = 0;
            std::memcpy(&a, bytes.data() + y * bytesRow + x * 4, 4);
            worst = std::max(worst, std::fabs(double(a) - b[y * rowB / 4 + x]));
        }
    return worst;
}

} // namespace format_converter_test

using namespace format_converter_test;

TEST(FormatConverter, CardPicturesAreConvertedIntoAndReadBackFromTextures)
{
    if (oskelgpu::Initialize() != S_OK)
        GTEST_SKIP() << "no OpenGL driver answers";
    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    const tagKQHwVideoFormat format = PoolFormat();
    pools.SetFormat(&format, 1);
    pools.RequireSequenceBuffers(3, 1);
    const Attributes cardFloat{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 7};
    {
        // Up: an 8-bit host picture converted into a float picture on the card.
        Chain up(kRgba8, cardFloat);
        ASSERT_TRUE(up.matched);
        up.converter->ConfigureAsyncMode();
        up.converter->RegisterResources();
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        ASSERT_EQ(up.converter->Setup(), S_OK);
        GUID sourceFormat{};
        ASSERT_EQ(FindImageGuidFromAttributes(AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0, &sourceFormat), S_OK);
        IKQLHwBuffer* input = nullptr;
        ASSERT_EQ(pools.GetHwBuffer(kPoolClientConverter, 0, &input), S_OK);
        ASSERT_EQ(
            SetAlignedUncImageParameters(sourceFormat, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight, input),
            S_OK);
        IKQImage* sourceImage = nullptr;
        ASSERT_EQ(input->GetIKQImage(reinterpret_cast<void**>(&sourceImage)), S_OK);
        BYTE* pixels = nullptr;
        LONG rowBytes = 0;
        sourceImage->GetPixels(reinterpret_cast<void**>(&pixels));
        sourceImage->GetRowBytes(&rowBytes);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[y * rowBytes + x * 4 + c] = static_cast<BYTE>((x * 4 + y * 3 + c * 60) & 0xFF);
        input->SetFull(0);
        IKQLHwBuffer* onCard = ConvertOne(up, input, 5);
        ASSERT_NE(onCard, nullptr);
        ASSERT_EQ(onCard->GetStatus(), S_OK);
        EXPECT_EQ(onCard->GetVEMTDomain(), KQHW_VEMT_DOMAIN_GPU);

        // The texture itself, read back from GPU memory, holds the processor's conversion.
        oskelgpu::GpuImage* texture = TextureOf(onCard, false);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(texture->Rows(), ULONG(kHeight));
        std::vector<unsigned char> bytes(texture->Size());
        ASSERT_EQ(texture->ReadBack(bytes.data(), texture->Size()), S_OK);
        IKQImage* expected = nullptr;
        ASSERT_EQ(qbILConvertImage(sourceImage, IID_IKQImage, reinterpret_cast<void**>(&expected), MFIF_RGBA_FLOAT,
                                   qbILGetAllFlags(), 15),
                  S_OK);
        EXPECT_LT(WorstFloatDifference(bytes, texture->RowBytes(), expected), 1e-6);
        expected->Release();

        // Down: a picture drawn into the texture alone reaches the host through the card converter.
        std::vector<float> drawn(texture->Size() / 4);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    drawn[y * texture->RowBytes() / 4 + x * 4 + c] = float((x + 2 * y + 20 * c) % 64) / 63.0f;
        oskelgpu::GpuImage* drawing = TextureOf(onCard, true);
        ASSERT_EQ(drawing, texture);
        unsigned char* mapped = nullptr;
        ASSERT_EQ(drawing->Map(&mapped), S_OK);
        std::memcpy(mapped, drawn.data(), drawing->Size());
        ASSERT_EQ(drawing->Unmap(), S_OK);
        Chain down(cardFloat, kRgba8);
        ASSERT_TRUE(down.matched);
        down.converter->ConfigureAsyncMode();
        down.converter->RegisterResources();
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        ASSERT_EQ(down.converter->Setup(), S_OK);
        IKQLHwBuffer* back = ConvertOne(down, onCard, 6);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->GetStatus(), S_OK);
        IKQImage* floatPicture = nullptr;
        ASSERT_EQ(qbILCreateAndAllocImage(IID_IKQImage, kWidth, kHeight, MFIF_RGBA_FLOAT, 0,
                                          reinterpret_cast<void**>(&floatPicture)),
                  S_OK);
        float* floats = nullptr;
        LONG floatRow = 0;
        floatPicture->GetPixels(reinterpret_cast<void**>(&floats));
        floatPicture->GetRowBytes(&floatRow);
        for (LONG y = 0; y < kHeight; ++y)
            std::memcpy(floats + y * floatRow / 4, drawn.data() + y * texture->RowBytes() / 4, kWidth * 16);
        IKQImage* expected8 = nullptr;
        ASSERT_EQ(qbILConvertImage(floatPicture, IID_IKQImage, reinterpret_cast<void**>(&expected8), sourceFormat,
                                   qbILGetAllFlags(), 15),
                  S_OK);
        IKQImage* got = nullptr;
        ASSERT_EQ(back->GetIKQImage(reinterpret_cast<void**>(&got)), S_OK);
        BYTE* a = nullptr;
        BYTE* b = nullptr;
        LONG rowA = 0, rowB = 0;
        got->GetPixels(reinterpret_cast<void**>(&a));
        expected8->GetPixels(reinterpret_cast<void**>(&b));
        got->GetRowBytes(&rowA);
        expected8->GetRowBytes(&rowB);
        int worst = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth * 4; ++x)
                worst = std::max(worst, std::abs(int(a[y * rowA + x]) - int(b[y * rowB + x])));
        EXPECT_EQ(worst, 0);
        EXPECT_NE(b[(kHeight - 1) * rowB + 5], b[5]); // the reference is not flat
        got->Release();
        expected8->Release();
        floatPicture->Release();
        sourceImage->Release();
        input->Release();
        up.converter->Cleanup();
        up.converter->UnregisterResources();
        down.converter->Cleanup();
        down.converter->UnregisterResources();
    }
    pools.Reset(0);
}

TEST(FormatConverter, ConvertsOnTheProcessorAsTheImageLibraryDoes)
{
    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    const tagKQHwVideoFormat format = PoolFormat();
    pools.SetFormat(&format, 1);
    pools.RequireSequenceBuffers(3, 1);
    {
        Chain chain(kRgba8, kRgbaFloat);
        ASSERT_TRUE(chain.matched);
        chain.converter->ConfigureAsyncMode();
        chain.converter->RegisterResources();
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        // Without a project's video format the converter works on the accumulator's thread.
        ASSERT_FALSE(chain.converter->IsRunningSynchronously());
        ASSERT_EQ(chain.converter->Setup(), S_OK);

        // An 8-bit RGBA picture with a gradient and a LUT-less 10-bit-free path.
        GUID sourceFormat{};
        ASSERT_EQ(FindImageGuidFromAttributes(AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0, &sourceFormat), S_OK);
        IKQLHwBuffer* input = nullptr;
        ASSERT_EQ(pools.GetHwBuffer(kPoolClientConverter, 0, &input), S_OK);
        ASSERT_EQ(
            SetAlignedUncImageParameters(sourceFormat, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight, input),
            S_OK);
        IKQImage* sourceImage = nullptr;
        ASSERT_EQ(input->GetIKQImage(reinterpret_cast<void**>(&sourceImage)), S_OK);
        BYTE* pixels = nullptr;
        LONG rowBytes = 0;
        sourceImage->GetPixels(reinterpret_cast<void**>(&pixels));
        sourceImage->GetRowBytes(&rowBytes);
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth; ++x)
                for (int c = 0; c < 4; ++c)
                    pixels[y * rowBytes + x * 4 + c] = static_cast<BYTE>((x * 4 + y * 3 + c * 60) & 0xFF);
        const GUID lut = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
        input->SetLUT(lut);
        input->SetFull(0);

        EXPECT_EQ(chain.converter->ReadyResources(5, nullptr, nullptr), S_OK);
        ASSERT_EQ(chain.converter->AcceptBuffer(input, 0, 5), S_OK);
        EXPECT_EQ(chain.converter->Execute(0, 5, tagKQHwVideoStorageFormat{}), S_OK);
        ASSERT_TRUE(chain.sink.WaitFor(1));
        ASSERT_EQ(chain.sink.received.size(), 1u);
        IKQLHwBuffer* output = chain.sink.received[0].buffer;
        EXPECT_EQ(chain.sink.received[0].time, 5);
        EXPECT_EQ(output->GetStatus(), S_OK);
        EXPECT_EQ(output->GetLUT(), lut);

        IKQImage* expected = nullptr;
        ASSERT_EQ(qbILConvertImage(sourceImage, IID_IKQImage, reinterpret_cast<void**>(&expected), MFIF_RGBA_FLOAT,
                                   qbILGetAllFlags(), 15),
                  S_OK);
        IKQImage* got = nullptr;
        ASSERT_EQ(output->GetIKQImage(reinterpret_cast<void**>(&got)), S_OK);
        GUID gotFormat{};
        got->GetFormat(&gotFormat);
        EXPECT_EQ(gotFormat, MFIF_RGBA_FLOAT);
        float* a = nullptr;
        float* b = nullptr;
        LONG rowA = 0, rowB = 0;
        got->GetPixels(reinterpret_cast<void**>(&a));
        expected->GetPixels(reinterpret_cast<void**>(&b));
        got->GetRowBytes(&rowA);
        expected->GetRowBytes(&rowB);
        double worst = 0;
        for (LONG y = 0; y < kHeight; ++y)
            for (LONG x = 0; x < kWidth * 4; ++x)
                worst = std::max(worst, std::fabs(double(a[y * rowA / 4 + x]) - b[y * rowB / 4 + x]));
        EXPECT_LT(worst, 1e-6);
        EXPECT_GT(b[kWidth * 4 - 1], 0.0f); // the reference is not blank
        got->Release();
        expected->Release();
        sourceImage->Release();

        EXPECT_EQ(chain.converter->AcceptBuffer(nullptr, 0, 6), E_INVALIDARG);
        EXPECT_EQ(chain.converter->AcceptBuffer(input, 1, 6), E_INVALIDARG);
        input->Release();
        chain.converter->Cleanup();
        chain.converter->UnregisterResources();
    }
    pools.Reset(0);
}

TEST(FormatConverter, MatchingFollowsThePreferences)
{
    // The sink's wishes come first; a source offering none of the pixel layouts fails.
    Chain ok(Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U16, 0}, kRgbaFloat);
    ASSERT_TRUE(ok.matched);
    EXPECT_EQ(ok.converter->InputPixelFormat(), AttrPF_YCC422);
    EXPECT_EQ(ok.converter->InputColorModel(), AttrCM_YCC);
    EXPECT_EQ(ok.converter->InputComponentFormat(), VEMT_CT_U16);
    std::ostringstream label;
    ok.converter->DumpDottyLabel(label);
    EXPECT_EQ(label.str(), "Format Converter Node - Async\\nYCC -> RGB\\n10.6 -> float\\n422 -> 4444\\nCPU -> CPU");

    Chain none(Attributes{AttrCM_RGB, static_cast<AttrPixelFormat>(4), VEMT_CT_U8, 0}, kRgbaFloat);
    EXPECT_FALSE(none.matched);
    EXPECT_EQ(none.converter->InputPixelFormat(), AttrPF_Unknown);

    // Domains other than host and card are refused; two converters with one output are one conversion.
    EXPECT_FALSE(ok.converter->CanProduce(static_cast<AttrDomain>(3)));
    Chain same(kRgba8, kRgbaFloat);
    EXPECT_TRUE(ok.converter->SameConversion(same.converter));
    EXPECT_FALSE(ok.converter->SameConversion(&same.source));
    // Without a LUT-aware lower HAL in front, nothing is lent upstream.
    IKQLHwBuffer* lent = reinterpret_cast<IKQLHwBuffer*>(1);
    EXPECT_EQ(ok.converter->GetOutputBuffer(&lent), 1);
    EXPECT_EQ(lent, nullptr);
}

TEST(FormatConverter, TenBitOutputWithoutLutGetsThePresetOfItsInputModel)
{
    const auto folder = tovaline_test::MakeTempFolder("fennix_converter_luts");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    tovaline_test::LutManagerOfBuild luts;
    if (!luts.Start(folder)) {
        luts.Stop();
        GTEST_SKIP() << "no LUT manager in this build";
    }
    const GUID rgbPreset = KQGetPresetLUTId(static_cast<LutPreset>(3));
    const GUID yccPreset = KQGetPresetLUTId(static_cast<LutPreset>(0));
    ASSERT_NE(rgbPreset, GUID{});
    ASSERT_NE(rgbPreset, yccPreset);

    auto& pools = CFENNIXBufferPools::Instance();
    const struct {
        Attributes from;
        GUID expected;
    } cases[] = {
        {kRgba8, rgbPreset},
        {Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U16, 0}, yccPreset},
    };
    for (const auto& c : cases) {
        pools.Reset(0);
        const tagKQHwVideoFormat format = PoolFormat();
        pools.SetFormat(&format, 1);
        pools.RequireSequenceBuffers(3, 1);
        Chain chain(c.from, Attributes{AttrCM_RGB, AttrPF_RGB, VEMT_CT_10LE, 0});
        ASSERT_TRUE(chain.matched);
        chain.converter->ConfigureAsyncMode();
        chain.converter->RegisterResources();
        ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
        ASSERT_EQ(chain.converter->Setup(), S_OK);
        GUID sourceFormat{};
        ASSERT_EQ(FindImageGuidFromAttributes(c.from.model, c.from.pixel, c.from.component, 0, &sourceFormat), S_OK);
        IKQLHwBuffer* input = nullptr;
        ASSERT_EQ(pools.GetHwBuffer(kPoolClientConverter, 0, &input), S_OK);
        ASSERT_EQ(
            SetAlignedUncImageParameters(sourceFormat, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight, input),
            S_OK);
        input->SetLUT(GUID{});
        input->SetFull(0);
        ASSERT_EQ(chain.converter->AcceptBuffer(input, 0, 1), S_OK);
        input->Release();
        ASSERT_TRUE(chain.sink.WaitFor(1));
        IKQLHwBuffer* output = chain.sink.received[0].buffer;
        EXPECT_EQ(output->GetStatus(), S_OK);
        EXPECT_EQ(output->GetLUT(), c.expected);
        GUID outFormat{};
        output->GetImageFormat(&outFormat, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(outFormat, MFIF_RGB_10LE);
        chain.converter->Cleanup();
        chain.converter->UnregisterResources();
    }
    pools.Reset(0);
    luts.Stop();
    std::filesystem::remove_all(folder);
}
