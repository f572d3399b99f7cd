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
#include <initializer_list>
#include <sstream>
#include <vector>

using namespace fennix;
using namespace graph_doubles;

namespace format_converter_test {

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 36;

const Attributes kRgba8{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};
const Attributes kRgbaFloat{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 0};

// The buffer pools at a 64x36 float format for as long as it lives, emptied before and after.
struct TestPools {
    TestPools()
    {
        tagKQHwVideoFormat f{};
        f.dwSize = sizeof f;
        f.videoConfig = 8;
        f.dFrameRate = 24.0;
        f.dwWidth = kWidth;
        f.dwHeight = kHeight;
        f.idImageFormat = MFIF_RGBA_FLOAT;
        f.fieldDominance = 2;
        pools.Reset(0);
        pools.SetFormat(&f, 1);
        pools.RequireSequenceBuffers(3, 1);
    }
    ~TestPools() { pools.Reset(0); }
    TestPools(const TestPools&) = delete;
    TestPools& operator=(const TestPools&) = delete;
    CFENNIXBufferPools& pools = CFENNIXBufferPools::Instance();
};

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
        if (started) {
            converter->Cleanup();
            converter->UnregisterResources();
        }
        sink.DisconnectAtInput(0);
        converter->DisconnectAtInput(0);
        converter->Release();
    }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    // Readies the converter for frames as a run does: its mode, its resources, the pools' buffers, its setup.
    HRESULT Start(CFENNIXBufferPools& pools) { return StartTogether(pools, {this}); }
    // Readies the converters of one run: each takes its resources before the pools make their buffers
    // once, as the nodes of one graph do (making them again would take the buffers a chain still holds).
    static HRESULT StartTogether(CFENNIXBufferPools& pools, std::initializer_list<Chain*> chains)
    {
        for (Chain* chain : chains) {
            chain->converter->ConfigureAsyncMode();
            chain->converter->RegisterResources();
            chain->started = true;
        }
        HRESULT hr = pools.AllocateBuffers(1);
        for (Chain* chain : chains)
            if (SUCCEEDED(hr))
                hr = chain->converter->Setup();
        return hr;
    }
    EndNode source;
    SinkNode sink;
    CFormatConverter* converter;
    bool matched = false;
    bool started = false;
};

// A converter's pool buffer made ready for an uncompressed picture of the test's size in `layout`.
HRESULT MakeInput(CFENNIXBufferPools& pools, const Attributes& layout, GUID* format, IKQLHwBuffer** input)
{
    *input = nullptr;
    HRESULT hr = FindImageGuidFromAttributes(layout.model, layout.pixel, layout.component, 0, format);
    if (FAILED(hr) || FAILED(hr = pools.GetHwBuffer(kPoolClientConverter, 0, input)))
        return hr;
    hr = SetAlignedUncImageParameters(*format, static_cast<KQVideoFieldDominance>(2), kWidth, kHeight, *input);
    if (FAILED(hr)) {
        (*input)->Release();
        *input = nullptr;
    }
    return hr;
}

// An 8-bit RGBA input holding a gradient that differs in every channel, and its picture.
HRESULT MakeGradientInput(CFENNIXBufferPools& pools, GUID* format, IKQLHwBuffer** input, IKQImage** picture)
{
    *picture = nullptr;
    HRESULT hr = MakeInput(pools, kRgba8, format, input);
    if (FAILED(hr) || FAILED(hr = (*input)->GetIKQImage(reinterpret_cast<void**>(picture))))
        return hr;
    BYTE* pixels = nullptr;
    LONG rowBytes = 0;
    (*picture)->GetPixels(reinterpret_cast<void**>(&pixels));
    (*picture)->GetRowBytes(&rowBytes);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                pixels[y * rowBytes + x * 4 + c] = static_cast<BYTE>((x * 4 + y * 3 + c * 60) & 0xFF);
    return S_OK;
}

// The samples of a picture of the test's size, four a pixel, and the samples of one row.
template <class Sample> struct Samples {
    const Sample* at;
    LONG row;
    Sample operator()(LONG y, LONG x) const { return at[y * row + x]; }
};

template <class Sample> Samples<Sample> SamplesOf(IKQImage* image)
{
    void* pixels = nullptr;
    LONG rowBytes = 0;
    image->GetPixels(&pixels);
    image->GetRowBytes(&rowBytes);
    return {static_cast<const Sample*>(pixels), rowBytes / LONG(sizeof(Sample))};
}

// The largest difference between two pictures' samples.
template <class Sample> double WorstSampleDifference(Samples<Sample> a, Samples<Sample> b)
{
    double worst = 0;
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth * 4; ++x)
            worst = std::max(worst, std::fabs(double(a(y, x)) - double(b(y, x))));
    return worst;
}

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
// An asynchronous converter may hand its output on before AcceptBuffer returns, so the sink's
// count is taken first.
IKQLHwBuffer* ConvertOne(Chain& chain, IKQLHwBuffer* input, int64_t time)
{
    const size_t before = chain.sink.Count();
    EXPECT_EQ(chain.converter->ReadyResources(time, nullptr, nullptr), S_OK);
    EXPECT_EQ(chain.converter->AcceptBuffer(input, 0, time), S_OK);
    EXPECT_EQ(chain.converter->Execute(0, time, tagKQHwVideoStorageFormat{}), S_OK);
    if (!chain.sink.WaitFor(before + 1))
        return nullptr;
    return chain.sink.received[before].buffer;
}

} // namespace format_converter_test

using namespace format_converter_test;

TEST(FormatConverter, CardPicturesAreConvertedIntoAndReadBackFromTextures)
{
    if (oskelgpu::Initialize() != S_OK)
        GTEST_SKIP() << "no OpenGL driver answers";
    TestPools test;
    const Attributes cardFloat{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 7};
    // Up: an 8-bit host picture converted into a float picture on the card; down: back to the host.
    Chain up(kRgba8, cardFloat);
    Chain down(cardFloat, kRgba8);
    ASSERT_TRUE(up.matched);
    ASSERT_TRUE(down.matched);
    ASSERT_EQ(Chain::StartTogether(test.pools, {&up, &down}), S_OK);
    GUID sourceFormat{};
    IKQLHwBuffer* input = nullptr;
    IKQImage* sourceImage = nullptr;
    ASSERT_EQ(MakeGradientInput(test.pools, &sourceFormat, &input, &sourceImage), S_OK);
    input->SetFull(0);
    IKQLHwBuffer* onCard = ConvertOne(up, input, 5);
    ASSERT_NE(onCard, nullptr);
    ASSERT_EQ(onCard->GetStatus(), S_OK);
    EXPECT_EQ(onCard->GetVEMTDomain(), KQHW_VEMT_DOMAIN_GPU);

    // The texture itself, read back from GPU memory, holds the processor's conversion.
    oskelgpu::GpuImage* texture = TextureOf(onCard, false);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->Rows(), ULONG(kHeight));
    const LONG textureRow = LONG(texture->RowBytes() / 4);
    std::vector<float> readBack(texture->Size() / 4);
    ASSERT_EQ(texture->ReadBack(reinterpret_cast<unsigned char*>(readBack.data()), texture->Size()), S_OK);
    IKQImage* expected = nullptr;
    ASSERT_EQ(qbILConvertImage(sourceImage, IID_IKQImage, reinterpret_cast<void**>(&expected), MFIF_RGBA_FLOAT,
                               qbILGetAllFlags(), 15),
              S_OK);
    EXPECT_LT(WorstSampleDifference(Samples<float>{readBack.data(), textureRow}, SamplesOf<float>(expected)), 1e-6);
    expected->Release();

    // Down: a picture drawn into the texture alone reaches the host through the card converter.
    std::vector<float> drawn(texture->Size() / 4);
    for (LONG y = 0; y < kHeight; ++y)
        for (LONG x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c)
                drawn[y * textureRow + x * 4 + c] = float((x + 2 * y + 20 * c) % 64) / 63.0f;
    oskelgpu::GpuImage* drawing = TextureOf(onCard, true);
    ASSERT_EQ(drawing, texture);
    unsigned char* mapped = nullptr;
    ASSERT_EQ(drawing->Map(&mapped), S_OK);
    std::memcpy(mapped, drawn.data(), drawing->Size());
    ASSERT_EQ(drawing->Unmap(), S_OK);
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
        std::memcpy(floats + y * floatRow / 4, drawn.data() + y * textureRow, kWidth * 16);
    IKQImage* expected8 = nullptr;
    ASSERT_EQ(qbILConvertImage(floatPicture, IID_IKQImage, reinterpret_cast<void**>(&expected8), sourceFormat,
                               qbILGetAllFlags(), 15),
              S_OK);
    IKQImage* got = nullptr;
    ASSERT_EQ(back->GetIKQImage(reinterpret_cast<void**>(&got)), S_OK);
    const Samples<BYTE> reference = SamplesOf<BYTE>(expected8);
    EXPECT_EQ(WorstSampleDifference(SamplesOf<BYTE>(got), reference), 0.0);
    EXPECT_NE(reference(kHeight - 1, 5), reference(0, 5)); // the reference is not flat
    got->Release();
    expected8->Release();
    floatPicture->Release();
    sourceImage->Release();
    input->Release();
}

TEST(FormatConverter, ConvertsOnTheProcessorAsTheImageLibraryDoes)
{
    TestPools test;
    Chain chain(kRgba8, kRgbaFloat);
    ASSERT_TRUE(chain.matched);
    ASSERT_EQ(chain.Start(test.pools), S_OK);
    // Without a project's video format the converter works on the accumulator's thread.
    ASSERT_FALSE(chain.converter->IsRunningSynchronously());

    // An 8-bit RGBA picture with a gradient and a LUT-less 10-bit-free path.
    GUID sourceFormat{};
    IKQLHwBuffer* input = nullptr;
    IKQImage* sourceImage = nullptr;
    ASSERT_EQ(MakeGradientInput(test.pools, &sourceFormat, &input, &sourceImage), S_OK);
    const GUID lut = {0x11, 0x22, 0x33, {1, 2, 3, 4, 5, 6, 7, 8}};
    input->SetLUT(lut);
    input->SetFull(0);

    IKQLHwBuffer* output = ConvertOne(chain, input, 5);
    ASSERT_NE(output, nullptr);
    ASSERT_EQ(chain.sink.received.size(), 1u);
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
    const Samples<float> reference = SamplesOf<float>(expected);
    EXPECT_LT(WorstSampleDifference(SamplesOf<float>(got), reference), 1e-6);
    EXPECT_GT(reference(0, kWidth * 4 - 1), 0.0f); // the reference is not blank
    got->Release();
    expected->Release();
    sourceImage->Release();

    EXPECT_EQ(chain.converter->AcceptBuffer(nullptr, 0, 6), E_INVALIDARG);
    EXPECT_EQ(chain.converter->AcceptBuffer(input, 1, 6), E_INVALIDARG);
    input->Release();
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

    const struct {
        Attributes from;
        GUID expected;
    } cases[] = {
        {kRgba8, rgbPreset},
        {Attributes{AttrCM_YCC, AttrPF_YCC422, VEMT_CT_U16, 0}, yccPreset},
    };
    for (const auto& c : cases) {
        TestPools test;
        Chain chain(c.from, Attributes{AttrCM_RGB, AttrPF_RGB, VEMT_CT_10LE, 0});
        ASSERT_TRUE(chain.matched);
        ASSERT_EQ(chain.Start(test.pools), S_OK);
        GUID sourceFormat{};
        IKQLHwBuffer* input = nullptr;
        ASSERT_EQ(MakeInput(test.pools, c.from, &sourceFormat, &input), S_OK);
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
    }
    luts.Stop();
    std::filesystem::remove_all(folder);
}
