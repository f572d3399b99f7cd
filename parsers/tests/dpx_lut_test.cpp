// The current LUT of the DPX parser: handed over through the LUT face, applied
// to every frame read, and named by the colour-space query.
#include "dpx_fixtures.h"

#include <zephal/lut.h>

#include <cstring>

using namespace harlen_test;

namespace {

const GUID kDpxClass = {0xB980120D, 0xCF7D, 0x49D4, {0x93, 0x3F, 0x46, 0x7E, 0x7B, 0x54, 0x11, 0x11}};
const _zmbUID kLutIdentity = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

// A 1D LUT that turns every colour value v into 1 - v.
class InvertingLut final : public ILUT, public I1DLUT {
public:
    InvertingLut()
    {
        for (std::uint32_t i = 0; i < kLutForwardSamples; ++i)
            m_forward[i] = 1.0f - static_cast<float>(i) / (kLutForwardSamples - 1);
    }
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override
    {
        if (iid == IID_ILUT || iid == IID_IZMBUnknown)
            *out = static_cast<ILUT*>(this);
        else if (iid == IID_I1DLUT)
            *out = static_cast<I1DLUT*>(this);
        else {
            *out = nullptr;
            return ZMB_E_NOINTERFACE;
        }
        ++m_references;
        return ZMB_OK;
    }
    std::uint32_t AddRef() override { return ++m_references; }
    std::uint32_t Release() override { return --m_references; } // lives on the test's stack
    zmbResult Initialize(IZMBUnknown*, void*) override { return ZMB_OK; }
    void GetUID(_zmbUID* uid) override { *uid = kLutIdentity; }
    zmbResult GetDimension(std::uint32_t* d) override { return *d = 1, ZMB_OK; }
    zmbResult GetName(wchar_t*, std::uint32_t) override { return ZMB_OK; }
    zmbResult SetName(const wchar_t*) override { return ZMB_OK; }
    zmbResult Load(const std::uint8_t*, std::uint32_t) override { return ZMB_OK; }
    zmbResult Save(std::uint8_t**) override { return ZMB_E_NOTIMPL; }
    zmbResult Reserved(void**) override { return ZMB_E_NOTIMPL; }
    zmbResult Clear() override { return ZMB_OK; }
    zmbResult SetPreset(std::int32_t) override { return 1; }
    zmbResult GetPresetName(std::int32_t, wchar_t*, std::uint32_t) override { return ZMB_E_NOTIMPL; }
    zmbResult GetComponentID(_zmbUID* id) override { return *id = CID_1DCustomLut, ZMB_OK; }
    zmbResult CopyTo(ILUT*) override { return ZMB_E_NOTIMPL; }
    bool IsLocked() override { return false; }
    void SetLocked(bool) override {}
    std::int32_t GetTag() override { return 0; }
    void SetTag(std::int32_t) override {}
    zmbResult GetForwardArrays(float** r, float** g, float** b, float** a) override
    {
        *r = *g = *b = m_forward;
        *a = nullptr;
        return ZMB_OK;
    }
    zmbResult GetReverseArrays(float**, float**, float**, float**) override { return 1; }
    std::uint32_t m_references = 1;

private:
    float m_forward[kLutForwardSamples];
};

class DpxLut : public ScratchTest {};

TEST_F(DpxLut, TheCurrentLutShapesEveryFrameRead)
{
    DpxSpec spec;
    DpxElementSpec luma;
    luma.descriptor = 6;
    luma.depth = 8;
    luma.data = {0, 255, 0, 0, 51, 204, 0, 0};
    spec.elements.push_back(luma);
    WriteAll(Path("l.dpx"), BuildDpx(spec));
    InvertingLut lut;
    {
        Com<IKQMediaFileParser> parser = CreateParser(kDpxClass);
        ASSERT_EQ(parser->OpenFile(Wide(Path("l.dpx")).c_str(), 0x30000001), S_OK);
        Com<IKQParserLUTInfo> info = Query<IKQParserLUTInfo>(parser.get(), IID_IKQParserLUTInfo);
        ILUT* current = reinterpret_cast<ILUT*>(1);
        ASSERT_EQ(info->GetLUT(&current), S_OK);
        EXPECT_EQ(current, nullptr);
        ASSERT_EQ(info->SetLUT(reinterpret_cast<IUnknown*>(static_cast<ILUT*>(&lut))), S_OK);
        ASSERT_EQ(info->GetLUT(&current), S_OK);
        EXPECT_EQ(current, static_cast<ILUT*>(&lut));
        Picture picture;
        ASSERT_EQ(ReadFloat(parser.get(), 0, &picture), S_OK);
        EXPECT_NEAR(picture.At(0, 0)[0], 1.0f, 1e-6);
        EXPECT_NEAR(picture.At(1, 0)[1], 0.0f, 1e-6);
        EXPECT_NEAR(picture.At(0, 1)[2], 0.8f, 1e-3);
        EXPECT_EQ(picture.At(0, 1)[3], 1.0f); // alpha is not a LUT channel
        Com<IKQColorManagedParser> colour = Query<IKQColorManagedParser>(parser.get(), IID_IKQColorManagedParser);
        GUID space{};
        ASSERT_EQ(colour->GetColorSpace(&space), S_OK);
        EXPECT_EQ(space, ZMBToGUID(kLutIdentity));
    }
    EXPECT_EQ(lut.m_references, 1u); // the parser let go of the LUT
}

} // namespace
