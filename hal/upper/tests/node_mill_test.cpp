#include "format_converter.h"
#include "graph_doubles.h"
#include "lut_proxy_nodes.h"
#include "stream_faces.h"
#include "uhal_node_mill.h"
#include "video_input_node.h"

#include <fennix/buffer_pools.h>

#include <corbel/lower_hal.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace node_mill_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::EndNode;
using graph_doubles::SinkNode;

const Attributes kRgba8{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0};
const Attributes kRgbaFloat{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_FLOAT, 0};

// A node carrying a LUT, and one that wants a LUT of its input.
class LutEnd final : public EndNode {
public:
    LutEnd(ULONG inputs, GUID carried, GUID wanted) : EndNode(inputs, kRgbaFloat), m_carried(carried), m_wanted(wanted)
    {
    }
    using EndNode::CanProduce;
    using EndNode::GetOutput;
    using EndNode::Match;
    bool CanProduce(AttrLookUpTable v) override { return v.value == m_carried; }
    void GetOutput(AttrLookUpTable* out) override { out->value = m_carried; }
    bool Match(AttrTypeLookUpTable&, ExecNode* up, int) override { return up->CanProduce(AttrLookUpTable{m_wanted}); }

private:
    GUID m_carried, m_wanted;
};

TEST(UhalNodeMill, InsertsAConverterOrLeavesTheGraphAsItWas)
{
    auto* mill = new UhalNodeMill;
    IKQIdentify* face = nullptr;
    EXPECT_EQ(mill->QueryInterface(IID_IKQIdentify, reinterpret_cast<void**>(&face)), S_OK);
    EXPECT_EQ(face, static_cast<IKQIdentify*>(mill));
    face->Release();
    void* other = nullptr;
    EXPECT_EQ(mill->QueryInterface(IID_IUnknown, &other), E_NOINTERFACE);
    EXPECT_EQ(mill->QueryInterface(IID_IKQIdentify, nullptr), E_INVALIDARG);
    EXPECT_EQ(mill->ClassCast(CLSID_nodeMill), static_cast<nodeMill*>(mill));
    EXPECT_EQ(mill->ClassCast(CLSID_FormatConverter), nullptr);

    {
        // 8-bit into a float consumer: a converter between them, matched on both sides.
        EndNode source(0, kRgba8);
        EndNode sink(2, kRgbaFloat);
        Connect(&source, &sink, 1);
        AttrTypeComponentFormat tag;
        ASSERT_TRUE(mill->Cvtr(tag, &source, &sink, 1));
        ExecNode* inserted = sink.InputNode(1);
        ASSERT_NE(inserted, &source);
        auto* converter = static_cast<CFormatConverter*>(inserted->ClassCast(CLSID_FormatConverter));
        ASSERT_NE(converter, nullptr);
        EXPECT_EQ(converter->InputNode(0), &source);
        EXPECT_EQ(converter->InputComponentFormat(), VEMT_CT_U8);
        sink.DisconnectAtInput(1);
        converter->DisconnectAtInput(0);
        converter->Release();
    }
    {
        // A layout no converter reads: the direct connection comes back at the same input.
        EndNode source(0, {AttrCM_RGB, static_cast<AttrPixelFormat>(4), VEMT_CT_U8, 0});
        EndNode sink(2, kRgbaFloat);
        Connect(&source, &sink, 1);
        AttrTypePixelFormat tag;
        EXPECT_FALSE(mill->Cvtr(tag, &source, &sink, 1));
        EXPECT_EQ(sink.InputNode(1), &source);
        EXPECT_EQ(source.OutputNode(), &sink);
        EXPECT_EQ(source.OutputNodePort(), 1);
        AttrTypeColorCompression compression;
        EXPECT_FALSE(mill->Cvtr(compression, &source, &sink, 1));
        EXPECT_EQ(sink.InputNode(1), &source);
        sink.DisconnectAtInput(1);
    }
    mill->Release();
}

TEST(UhalNodeMill, LutNodeTakesOrDropsTheCurve)
{
    const GUID curve = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    auto* mill = new UhalNodeMill;
    const struct {
        GUID carried;
        GUID wanted;
        GUID source;
        GUID destination;
        bool repaired;
    } cases[] = {
        {GUID{}, curve, GUID{}, LUTID_Follow, true},
        {curve, GUID{}, LUTID_Follow, GUID{}, true},
        {LUTID_Unset, GUID{}, LUTID_Follow, GUID{}, true},
        // A frame with a curve loses it: a consumer that wants one is not served.
        {curve, curve, LUTID_Follow, GUID{}, false},
    };
    for (const auto& c : cases) {
        LutEnd source(0, c.carried, GUID{});
        LutEnd sink(1, GUID{}, c.wanted);
        Connect(&source, &sink, 0);
        AttrTypeLookUpTable tag;
        EXPECT_EQ(mill->Cvtr(tag, &source, &sink, 0), c.repaired);
        if (!c.repaired) {
            EXPECT_EQ(sink.InputNode(0), &source);
            sink.DisconnectAtInput(0);
            continue;
        }
        auto* lut = static_cast<CLutNode*>(sink.InputNode(0)->ClassCast(CLSID_LutNode));
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->SourceLut(), c.source);
        EXPECT_EQ(lut->DestinationLut(), c.destination);
        AttrDomain domain{};
        lut->GetOutput(&domain);
        EXPECT_EQ(domain, 7);
        sink.DisconnectAtInput(0);
        lut->DisconnectAtInput(0);
        lut->Release();
    }
    mill->Release();
}

// The stream side's default bitmap: a 32x18 8-bit RGBA picture of a pattern.
class Streams final : public StreamManagerFace {
public:
    HRESULT LoadDefaultBitmap(LONG kind, IKQImage* image) override
    {
        kinds.push_back(kind);
        image->SetFormat(MFIF_RGBA_RAW_32);
        HRESULT hr = image->Allocate(32, 18);
        BYTE* p = nullptr;
        image->GetPixels(reinterpret_cast<void**>(&p));
        for (int i = 0; i < 32 * 18 * 4; ++i)
            p[i] = static_cast<BYTE>(i * 5 + 1);
        return hr;
    }
    HRESULT GetCurrentLut(GUID* lut) override
    {
        *lut = currentLut;
        return S_OK;
    }
    std::vector<LONG> kinds;
    GUID currentLut = {0xABCDEF, 0x1, 0x2, {3}};
};

TEST(FakeVideoInput, DeliversTheDefaultBitmapEverySecondReadiness)
{
    auto& pools = CFENNIXBufferPools::Instance();
    pools.Reset(0);
    tagKQHwVideoFormat format{};
    format.dwSize = sizeof format;
    format.videoConfig = 8;
    format.dFrameRate = 25;
    format.dwWidth = 32;
    format.dwHeight = 18;
    format.idImageFormat = MFIF_RGBA_RAW_32;
    format.fieldDominance = 2;
    tagKQHwVideoFormat larger = format;
    larger.dwWidth = 64;
    larger.dwHeight = 36;
    pools.SetFormat(&larger, 1);
    pools.RequireSequenceBuffers(3, 1);
    pools.AddClient(kPoolClientVideoInput, 0);
    ASSERT_EQ(pools.AllocateBuffers(1), S_OK);
    {
        Streams streams;
        auto* node = new CFENNIXVideoInputNode(&streams);
        std::vector<std::chrono::milliseconds> pauses;
        node->SetSleep([&](std::chrono::milliseconds d) { pauses.push_back(d); });
        SinkNode sink(kRgba8);
        EXPECT_EQ(node->ReadyResources(0, nullptr, nullptr), E_UNEXPECTED);
        Connect(node, &sink, 0);
        EXPECT_EQ(node->Execute(0, 0, tagKQHwVideoStorageFormat{}), E_NOINTERFACE);

        // The bitmap's own size and format: kept unscaled.
        ASSERT_EQ(node->SetVideoFormat(&format), S_OK);
        EXPECT_EQ(streams.kinds, std::vector<LONG>{kDefaultBitmapVideoInput});
        EXPECT_TRUE(node->CanProduce(AttrPF_FourWithAlpha));
        EXPECT_TRUE(node->CanProduce(VEMT_CT_U8));
        EXPECT_FALSE(node->CanProduce(VEMT_CT_FLOAT));
        EXPECT_FALSE(node->CanProduce(static_cast<AttrDomain>(7)));

        const HRESULT expected[] = {S_OK, S_OK, KQHW_E_NODE_BUSY, S_OK};
        ASSERT_EQ(node->ReadyResources(1, nullptr, nullptr), expected[0]);
        EXPECT_EQ(node->ReadyResources(1, nullptr, nullptr), expected[1]); // a held buffer is ready
        ASSERT_EQ(node->Execute(0, 1, tagKQHwVideoStorageFormat{}), S_OK);
        EXPECT_EQ(node->ReadyResources(2, nullptr, nullptr), expected[2]);
        EXPECT_EQ(node->ReadyResources(2, nullptr, nullptr), expected[3]);
        ASSERT_EQ(node->Execute(0, 2, tagKQHwVideoStorageFormat{}), S_OK);
        EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(30),
                                                                  std::chrono::milliseconds(30)}));
        ASSERT_EQ(sink.received.size(), 2u);
        IKQLHwBuffer* frame = sink.received[1].buffer;
        EXPECT_EQ(sink.received[1].time, 2);
        EXPECT_EQ(frame->GetLUT(), streams.currentLut);
        GUID got{};
        ULONG width = 0, height = 0;
        frame->GetImageFormat(&got, nullptr, nullptr, &width, &height);
        EXPECT_EQ(got, MFIF_RGBA_RAW_32);
        EXPECT_EQ(width, 32u);
        unsigned char* data = nullptr;
        ULONG size = 0;
        ASSERT_EQ(frame->GetImageData(&data, &size), S_OK);
        for (int i = 0; i < 32 * 18 * 4; ++i)
            ASSERT_EQ(data[i], static_cast<unsigned char>(i * 5 + 1)) << i;

        // Another size: the bitmap is scaled to it.
        ASSERT_EQ(node->SetVideoFormat(&larger), S_OK);
        EXPECT_EQ(node->ReadyResources(3, nullptr, nullptr), KQHW_E_NODE_BUSY);
        ASSERT_EQ(node->ReadyResources(3, nullptr, nullptr), S_OK);
        ASSERT_EQ(node->Execute(0, 3, tagKQHwVideoStorageFormat{}), S_OK);
        ASSERT_EQ(sink.received.size(), 3u);
        sink.received[2].buffer->GetImageFormat(&got, nullptr, nullptr, &width, &height);
        EXPECT_EQ(width, 64u);
        EXPECT_EQ(height, 36u);
        std::ostringstream label;
        node->DumpDottyLabel(label);
        EXPECT_EQ(label.str().rfind("UHAL Video Input Fake Node\\n0x", 0), 0u);
        void* face = nullptr;
        EXPECT_EQ(node->QueryInterface(IID_IKQLHwVideoIn, &face), S_OK);
        static_cast<IKQIdentify*>(face)->Release();
        for (auto& r : sink.received)
            r.buffer->Release();
        sink.received.clear();
        node->Cleanup();
        sink.DisconnectAtInput(0);
        node->Release();
    }
    pools.Reset(0);
}

} // namespace node_mill_test
