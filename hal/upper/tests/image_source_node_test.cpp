/*
 * Runs an ImageSourceNode between a hardware control and a sink that keeps what it is handed.
 * ImageSourceRig sets up the control's format, the shared buffer pools and the connection; a test
 * then gives the node a picture with SetImage, calls Execute and looks at the buffer in
 * sink.received. A picture of the working size must arrive byte for byte, another size must be
 * scaled to it. The pools are one instance shared by all tests, so the rig resets them before and
 * after use.
 */
#include "graph_doubles.h"
#include "image_source_node.h"

#include <fennix/buffer_pools.h>
#include <fennix/hw_control.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace image_source_test {

using namespace fennix;
using graph_doubles::Attributes;
using graph_doubles::SinkNode;

constexpr LONG kWidth = 64;
constexpr LONG kHeight = 36;

// A control whose output format is a custom 64x36 8-bit RGBA raster, and pools for it.
struct ImageSourceRig {
    // The order matters: the control has its format before the node is built on it, the pools know
    // the format before buffers are required, and the node is connected and has registered its
    // resources before AllocateBuffers runs.
    ImageSourceRig()
    {
        tagKQHwVideoStorageFormat storage{};
        storage.dwSize = sizeof storage;
        storage.format.dwSize = sizeof storage.format;
        storage.format.videoConfig = KQVC_Custom;
        storage.format.dwWidth = kWidth;
        storage.format.dwHeight = kHeight;
        storage.format.idImageFormat = MFIF_RGBA_RAW_32;
        storage.format.fieldDominance = 2;
        control->SetCurrentStorageFormat(storage);
        auto& pools = CFENNIXBufferPools::Instance();
        pools.Reset(0);
        pools.SetFormat(&storage.format, 1);
        pools.RequireSequenceBuffers(3, 1);
        node = new ImageSourceNode(0, control);
        Connect(node, &sink, 0);
        node->RegisterResources();
        pools.AllocateBuffers(1);
    }
    // Hands what the sink kept back to the pools.
    void ReturnReceived()
    {
        // The sink's entries each hold a buffer reference that has to be given back. Clearing the
        // list afterwards keeps the destructor from releasing the same buffers again.
        for (auto& r : sink.received)
            r.buffer->Release();
        sink.received.clear();
    }
    // Takes things down from the outside in: buffers go back before the pools are reset, and the
    // sink, a member that outlives this body, is disconnected before the node is released.
    ~ImageSourceRig()
    {
        ReturnReceived();
        node->Cleanup();
        sink.DisconnectAtInput(0);
        node->Release();
        control->Release();
        CFENNIXBufferPools::Instance().Reset(0);
    }
    CFENNIXHwControl* control = new CFENNIXHwControl;
    // These attributes mirror the storage format set in the constructor: RGB, four components with
    // alpha, 8-bit unsigned.
    SinkNode sink{Attributes{AttrCM_RGB, AttrPF_FourWithAlpha, VEMT_CT_U8, 0}};
    ImageSourceNode* node = nullptr;
};

platform::ComPtr<IKQImage> Picture(LONG width, LONG height)
{
    platform::ComPtr<IKQImage> image;
    qbILCreateAndAllocImage(IID_IKQImage, width, height, MFIF_RGBA_RAW_32, 0, image.put_void());
    BYTE* p = nullptr;
    image->GetPixels(reinterpret_cast<void**>(&p));
    // Byte i is i * 13 + 7 modulo 256, so 7, 20, 33 and so on, with 254 followed by 11. As 13 is
    // odd, no value repeats within 256 bytes, and a shifted copy shows up.
    for (LONG i = 0; i < width * height * 4; ++i)
        p[i] = static_cast<BYTE>(i * 13 + 7);
    return image;
}

TEST(ImageSourceNode, SamePictureIsCopiedAndAnotherSizeScaled)
{
    ImageSourceRig rig;
    EXPECT_EQ(rig.node->SetImage(nullptr), E_INVALIDARG);
    // No picture has been set yet; the refused null above does not count as one.
    EXPECT_EQ(rig.node->Execute(0, 1, tagKQHwVideoStorageFormat{}), E_UNEXPECTED);

    platform::ComPtr<IKQImage> same = Picture(kWidth, kHeight);
    ASSERT_EQ(rig.node->SetImage(same.get()), S_OK);
    ASSERT_EQ(rig.node->Execute(0, 3, tagKQHwVideoStorageFormat{}), S_OK);
    ASSERT_EQ(rig.sink.received.size(), 1u);
    // The second argument of Execute travels with the buffer as its time.
    EXPECT_EQ(rig.sink.received[0].time, 3);
    IKQLHwBuffer* copied = rig.sink.received[0].buffer;
    EXPECT_EQ(copied->GetStatus(), S_OK);
    EXPECT_EQ(copied->GetLUT(), GUID{});
    unsigned char* data = nullptr;
    ULONG size = 0;
    ASSERT_EQ(copied->GetImageData(&data, &size), S_OK);
    const BYTE* want = nullptr;
    same->GetPixels(reinterpret_cast<void**>(const_cast<BYTE**>(&want)));
    // The buffer may be larger than the picture, so only the 64 * 36 * 4 = 9216 picture bytes are
    // compared.
    ASSERT_GE(size, ULONG(kWidth * kHeight * 4));
    EXPECT_EQ(std::memcmp(data, want, kWidth * kHeight * 4), 0);
    // What was handed on is gone: the next frame needs a new picture.
    EXPECT_EQ(rig.node->Execute(0, 4, tagKQHwVideoStorageFormat{}), E_UNEXPECTED);
    // Empties the sink, so the count of 1 checked after the next Execute means one new buffer.
    rig.ReturnReceived();

    // A flat quarter-size picture comes out flat at the working size.
    platform::ComPtr<IKQImage> small;
    qbILCreateAndAllocImage(IID_IKQImage, kWidth / 2, kHeight / 2, MFIF_RGBA_RAW_32, 0, small.put_void());
    qbILFillImageWithColor(small.get(), qbILColor(1.0, 0.5, 0.0, 1.0), 15, nullptr, nullptr);
    ASSERT_EQ(rig.node->SetImage(small.get()), S_OK);
    ASSERT_EQ(rig.node->Execute(0, 5, tagKQHwVideoStorageFormat{}), S_OK);
    ASSERT_EQ(rig.sink.received.size(), 1u);
    IKQLHwBuffer* scaled = rig.sink.received[0].buffer;
    GUID format{};
    ULONG width = 0, height = 0;
    scaled->GetImageFormat(&format, nullptr, nullptr, &width, &height);
    EXPECT_EQ(format, MFIF_RGBA_RAW_32);
    EXPECT_EQ(width, ULONG(kWidth));
    EXPECT_EQ(height, ULONG(kHeight));
    ASSERT_EQ(scaled->GetImageData(&data, &size), S_OK);
    // The colour 1.0, 0.5, 0.0 becomes about 255, 128 and 0. The small tolerances leave room for
    // rounding in the fill and the scaling; 0.5 falls between 127 and 128 and gets the wider one.
    for (LONG i = 0; i < kWidth * kHeight; ++i) {
        ASSERT_NEAR(data[i * 4], 255, 1) << i;
        ASSERT_NEAR(data[i * 4 + 1], 128, 2) << i;
        ASSERT_NEAR(data[i * 4 + 2], 0, 1) << i;
    }
}

TEST(ImageSourceNode, DescribesTheControlsFormat)
{
    ImageSourceRig rig;
    EXPECT_TRUE(rig.node->CanProduce(static_cast<AttrDomain>(0)));
    EXPECT_FALSE(rig.node->CanProduce(static_cast<AttrDomain>(7)));
    EXPECT_TRUE(rig.node->CanProduce(AttrPF_FourWithAlpha));
    EXPECT_TRUE(rig.node->CanProduce(VEMT_CT_U8));
    EXPECT_FALSE(rig.node->CanProduce(VEMT_CT_FLOAT));
    EXPECT_TRUE(rig.node->CanProduce(AttrCM_RGB));
    // A picture format that is not colour-managed carries no LUT.
    EXPECT_TRUE(rig.node->CanProduce(AttrLookUpTable{GUID{}}));
    // A LUT id other than the zero GUID is refused.
    EXPECT_FALSE(rig.node->CanProduce(AttrLookUpTable{{1, 2, 3, {4}}}));
    platform::ComPtr<IKQImage> working;
    ASSERT_EQ(rig.node->CreateWorkingImage(working.put()), S_OK);
    LONG width = 0, height = 0;
    GUID format{};
    working->GetSize(&width, &height);
    working->GetFormat(&format);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(format, MFIF_RGBA_RAW_32);
    std::ostringstream label;
    rig.node->DumpDottyLabel(label);
    // rfind with position 0 can match only at the start, so this is a prefix test and the digits
    // after 0x may vary. The label holds a backslash and an n, the line break of Graphviz labels,
    // not a real newline.
    EXPECT_EQ(label.str().rfind("Image Source Node\\n0x", 0), 0u);
    IKQLHwBuffer* none = nullptr;
    EXPECT_EQ(rig.node->GetOutputBuffer(&none), E_NOTIMPL);
}

} // namespace image_source_test
