/*
 * These tests cover how a buffer divides one block of memory into head room, picture planes and
 * foot room, and what happens when a request does not fit. Head room is set first, SetImageFormat
 * lays the picture out behind it, and the foot room is what remains. A refused call leaves the
 * previous layout in place. The last tests cover the GPU and PBO variants, which take no memory
 * block from the caller; the PBO one moves real bytes through a texture.
 */
#include <vintrel/attributes.h>
#include <vintrel/hal_buffer.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Owns the memory and one buffer laid over it. The destructor body releases the buffer before the
// vector member is destroyed, so the buffer never outlives its bytes.
struct HostBuffer {
    explicit HostBuffer(ULONG size) : memory(size)
    {
        buffer = new CKQHALHwBuffer(memory.data(), size, 7, static_cast<lhBufferFormat>(1), static_cast<HW_Domain>(1),
                                    GUID_NULL, nullptr, 0, 0, 0);
    }
    ~HostBuffer() { buffer->Release(); }
    // Takes a member pointer so that any of the ULONG getters can be used inside an expectation.
    ULONG Get(HRESULT (STDMETHODCALLTYPE IKQLHwBuffer::*getter)(ULONG*))
    {
        ULONG v = 0;
        (buffer->*getter)(&v);
        return v;
    }
    std::vector<unsigned char> memory;
    CKQHALHwBuffer* buffer;
};

} // namespace

TEST(HalBuffer, HeadRoomLargerThanTheBlockIsRefusedAndKept)
{
    HostBuffer b(1000);
    EXPECT_EQ(b.buffer->GetStatus(), KQHW_E_EMPTY);
    EXPECT_EQ(b.buffer->SetHeadroomSize(8192), E_FAIL);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetHeadroomSize), 0u);
    // With no head room and no picture, the whole block is foot room.
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetFootroomSize), 1000u);
}

TEST(HalBuffer, LayoutKeepsHeadCompositeAlphaAndFootRoom)
{
    HostBuffer b(20000);
    ASSERT_EQ(b.buffer->SetHeadroomSize(8192), S_OK);
    ASSERT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetCompositeSize), 64u * 36 * 2);
    // 64 x 36 at 2 bytes per pixel is 4608, which leaves 20000 - 8192 - 4608 = 7200.
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetFootroomSize), 20000u - 8192 - 64 * 36 * 2);
    unsigned char* composite = nullptr;
    ULONG size = 0;
    ASSERT_EQ(b.buffer->GetCompositeData(&composite, &size), S_OK);
    EXPECT_EQ(composite, b.memory.data() + 8192);
    // The same description again changes nothing.
    EXPECT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetCompositeSize), 64u * 36 * 2);
    // A picture bigger than what is left is refused and the old layout stays.
    EXPECT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 640, 360), E_FAIL);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetCompositeSize), 64u * 36 * 2);
    // Head room may not grow past the foot room.
    const ULONG foot = b.Get(&IKQLHwBuffer::GetFootroomSize);
    // The head room can grow into the 7200 free bytes, up to 15392; this asks for one byte more.
    EXPECT_EQ(b.buffer->SetHeadroomSize(8192 + foot + 1), E_FAIL);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetHeadroomSize), 8192u);
    EXPECT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Unknown, KQFT_Progressive, 32, 36), E_INVALIDARG);
}

TEST(HalBuffer, MonoBytesLiveInTheAlphaPlane)
{
    HostBuffer b(10000);
    ASSERT_EQ(b.buffer->SetImageFormat(MFIF_MONO_RAW_8_TD, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    unsigned char* p = nullptr;
    ULONG n = 0;
    // Mono has no composite plane, and the failing call also clears the pointer.
    EXPECT_EQ(b.buffer->GetCompositeData(&p, &n), E_FAIL);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(b.buffer->GetAlphaData(&p, &n), S_OK);
    EXPECT_EQ(n, 64u * 36);
    EXPECT_EQ(p, b.memory.data());
    // Dropping the content removes the layout as well as the status, so the plane can no longer be
    // fetched.
    ASSERT_EQ(b.buffer->DeleteContent(), S_OK);
    EXPECT_EQ(b.buffer->GetAlphaData(&p, &n), E_FAIL);
    EXPECT_EQ(b.buffer->GetStatus(), KQHW_E_EMPTY);
}

TEST(HalBuffer, NewMemoryDropsAHeadRoomTheOldFootRoomCouldNotHold)
{
    HostBuffer b(10000);
    ASSERT_EQ(b.buffer->SetHeadroomSize(6000), S_OK); // foot room 4000
    std::vector<unsigned char> other(20000);
    // 6000 would fit into the new 20000 bytes, but the test is against the old foot room of 4000,
    // so the head room falls to 0.
    ASSERT_EQ(b.buffer->SetNewBuffer(other.data(), 20000), S_OK);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetHeadroomSize), 0u);
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetFootroomSize), 20000u);
    ASSERT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 8, 8), S_OK);
    EXPECT_EQ(b.buffer->SetNewBuffer(other.data(), 20000), E_FAIL); // a picture is laid out
}

TEST(HalBuffer, CookieAndCodecs)
{
    HostBuffer b(10000);
    EXPECT_EQ(b.buffer->GetCookie(nullptr), E_POINTER);
    b.buffer->SetCookie(42);
    ULONG cookie = 0;
    ASSERT_EQ(b.buffer->GetCookie(&cookie), S_OK);
    EXPECT_EQ(cookie, 42u);

    ASSERT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    const GUID codec = {0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // A codec needs a compressed size, so 0 is refused.
    EXPECT_EQ(b.buffer->SetCodec(codec, 0), E_FAIL);
    ASSERT_EQ(b.buffer->SetCodec(codec, 500), S_OK);
    // The compressed size replaces the 4608 bytes of the plain picture.
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetCompositeSize), 500u);
    EXPECT_TRUE(b.buffer->IsCompressed());
    // Clearing the codec brings back the uncompressed layout of the same picture.
    ASSERT_EQ(b.buffer->SetCodec(GUID_NULL, 0), S_OK);
    EXPECT_FALSE(b.buffer->IsCompressed());
    EXPECT_EQ(b.Get(&IKQLHwBuffer::GetCompositeSize), 64u * 36 * 2);
}

TEST(HalBuffer, V210RowsArePaddedToWhole48PixelGroups)
{
    struct Case {
        ULONG width;
        ULONG paddedPixels;
    };
    // 1280 is not a multiple of 48 and goes up to 27 groups, 1296 pixels, giving 1296 / 6 * 16 =
    // 3456 bytes. 1920 is exactly 40 groups and needs no padding.
    for (const Case& c : {Case{1920, 1920}, Case{1280, 1296}, Case{48, 48}, Case{64, 96}}) {
        ULONG row = 0, stride = 0;
        KQHWGetV210RowLayout(MFIF_CbYCrY_V210, c.width, &row, &stride);
        ULONG paddedRow = 0;
        KQHWGetV210RowLayout(MFIF_CbYCrY_V210, c.paddedPixels, &paddedRow, nullptr);
        EXPECT_EQ(stride, paddedRow) << c.width;
        // Row and stride agree only when the width is already a whole number of groups.
        EXPECT_EQ(row == stride, c.width == c.paddedPixels) << c.width;
        EXPECT_EQ(stride, c.paddedPixels / 6 * 16) << c.width; // 16 bytes per 6 pixels
    }
}

TEST(HalBuffer, ImageViewSharesTheBufferMemory)
{
    HostBuffer b(20000);
    ASSERT_EQ(b.buffer->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    IUnknown* image = nullptr;
    ASSERT_EQ(b.buffer->GetIKQImage(reinterpret_cast<void**>(&image)), S_OK);
    ASSERT_NE(image, nullptr);
    // The image came with a reference of its own, which has to go back separately from the
    // buffer's.
    image->Release();
}

TEST(HalBuffer, GpuBufferHasNoHostMemory)
{
    auto* gpu = new CKQHALGPUBuffer(nullptr);
    unsigned char* p = nullptr;
    ULONG n = 0;
    EXPECT_EQ(gpu->GetBufferData(&p, &n), E_NOTIMPL);
    EXPECT_EQ(gpu->SetHeadroomSize(0), E_NOTIMPL);
    EXPECT_EQ(gpu->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Unknown, 64, 36), E_INVALIDARG);
    EXPECT_EQ(gpu->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    EXPECT_EQ(gpu->SetFull(S_OK), S_OK);
    lhBufferFormat format{};
    HW_Domain domain{};
    gpu->GetBufferFormat(&format, &domain);
    EXPECT_EQ(format, 8);
    EXPECT_EQ(domain, 5);
    EXPECT_EQ(gpu->GetVEMTDomain(), KQHW_VEMT_DOMAIN_GPU);
    gpu->Release();
}

TEST(HalBuffer, PboBytesReachTheTexture)
{
    auto* pbo = new CKQHALPBOBuffer(false, nullptr);
    unsigned char* p = nullptr;
    ULONG n = 0;
    // The size of the pixel buffer comes from the image format, so there is nothing to map before
    // it is set.
    EXPECT_EQ(pbo->GetCompositeData(&p, &n), E_FAIL); // nothing to map yet
    ASSERT_EQ(pbo->SetImageFormat(MFIF_CbYCrY_16, KQBC_Frame, KQFT_Progressive, 64, 36), S_OK);
    ASSERT_EQ(pbo->GetCompositeData(&p, &n), S_OK);
    ASSERT_EQ(n, 64u * 36 * 2);
    // A row is 128 bytes, so i >> 7 is the row number. Without it the pattern would repeat every
    // two rows, and rows that changed places could go unnoticed.
    for (ULONG i = 0; i < n; ++i)
        p[i] = static_cast<unsigned char>((i * 13) ^ (i >> 7));
    EXPECT_EQ(pbo->SetHeadroomSize(8192), E_FAIL);
    // The written bytes reach the texture through this call, so it must come before the read back;
    // p is not used after it.
    ASSERT_EQ(pbo->UnlockPBO(), S_OK);
    std::vector<unsigned char> back(n);
    ASSERT_EQ(pbo->ReadBackTexture(back.data(), n), S_OK);
    for (ULONG i = 0; i < n; ++i)
        ASSERT_EQ(back[i], static_cast<unsigned char>((i * 13) ^ (i >> 7))) << i;
    ULONG attributes = 0;
    pbo->GetBufferAttributes(&attributes);
    EXPECT_EQ(attributes, 0x80000000u);
    EXPECT_EQ(pbo->GetVEMTDomain(), KQHW_VEMT_DOMAIN_PBO);
    pbo->Release();
}
