// The thumbnail of an image, saved into a structured storage.
#include <pendra/small_services.h>

#include <corbel/dictionary.h>
#include <corbel/variant.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/operations.h>
#include <platform/com.h>
#include <platform/heap.h>
#include <platform/propvariant.h>

#include <cstdlib>

namespace {

// Builds the value from single bytes, lowest first, so the address needs no alignment: 28 00 00 00
// in hex gives 40. The top byte is cast before its shift because a byte of 0x80 or more would not
// fit a signed int.
ULONG ReadDword(const BYTE* at)
{
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<ULONG>(at[3]) << 24;
}

// Where the header keeps what the blob's size is made of.
constexpr size_t kHeaderSize = 0;
constexpr size_t kWidth = 4;
constexpr size_t kHeight = 8;
constexpr size_t kBitCount = 14;
constexpr size_t kSizeImage = 20;
constexpr size_t kColoursUsed = 32;
// The furthest field read ends at byte 36, so a bitmap of at least 40 bytes covers every read
// below.
constexpr ULONG kMinHeader = 40;

// Frees the bitmap memory and unlocks it on every path.
class CLockedBitmap {
public:
    // Takes over the memory. A failed lock leaves m_bits null; the destructor then skips the
    // unlock but still frees.
    explicit CLockedBitmap(HGLOBAL memory) : m_memory(memory), m_bits(static_cast<BYTE*>(GlobalLock(memory))) {}
    ~CLockedBitmap()
    {
        if (m_bits)
            GlobalUnlock(m_memory);
        GlobalFree(m_memory);
    }
    // A copy would free the same memory twice.
    CLockedBitmap(const CLockedBitmap&) = delete;
    CLockedBitmap& operator=(const CLockedBitmap&) = delete;
    BYTE* Bits() const { return m_bits; }
    SIZE_T Size() const { return GlobalSize(m_memory); }

private:
    HGLOBAL m_memory;
    BYTE* m_bits;
};

} // namespace

HRESULT KQSetThumbnail(IKQImage* image, IStorage* storage)
{
    if (!image || !storage)
        return E_POINTER;
    platform::ComPtr<IKQImage> rgba;
    HRESULT hr =
        qbILConvertImage(image, IID_IKQImage, rgba.put_void(), MFIF_RGBA_RAW_32, qbILGetAllFlags(), QBIL_CHANNELS_ALL);
    if (FAILED(hr))
        return hr;
    HGLOBAL memory = nullptr;
    if (FAILED(hr = qbILImg2DIB(rgba.get(), &memory, nullptr, QBIL_DIB_32BIT)))
        return hr;
    // From here on every return frees the bitmap, so it must be built before the first test on its
    // content.
    CLockedBitmap bitmap(memory);
    const BYTE* bits = bitmap.Bits();
    if (!bits || bitmap.Size() < kMinHeader)
        return E_FAIL;

    const ULONG headerSize = ReadDword(bits + kHeaderSize);
    const ULONG width = ReadDword(bits + kWidth);
    // A DIB stored top-down has a negative height; -48 counts as 48 rows.
    const ULONG height = static_cast<ULONG>(std::labs(static_cast<LONG>(ReadDword(bits + kHeight))));
    const ULONG bitCount = bits[kBitCount] | bits[kBitCount + 1] << 8;
    ULONG imageSize = ReadDword(bits + kSizeImage);
    // The header may leave the image size at 0. Then 64 by 48 at 32 bits gives 64 * 48 * 32 / 8 =
    // 12288 bytes.
    if (imageSize == 0)
        imageSize = width * height * bitCount / 8;
    // Added up in 64 bits so that the sum cannot wrap before the test: 40 + 4 * 0 + 12288 = 12328.
    const ULONGLONG blobSize = static_cast<ULONGLONG>(headerSize) + 4ull * ReadDword(bits + kColoursUsed) + imageSize;
    // The blob never reaches past the bitmap it is taken from.
    if (blobSize > bitmap.Size())
        return E_FAIL;

    PROPVARIANT blob{};
    blob.vt = VT_BLOB;
    blob.blob.cbSize = static_cast<ULONG>(blobSize);
    // The blob borrows the locked bits and must not go to PropVariantClear, which would free them.
    // The bitmap is declared before the dictionary and so outlives it.
    blob.blob.pBlobData = const_cast<BYTE*>(bits);
    CKQDictionary dictionary;
    if (FAILED(hr = dictionary.SetProperty(L"Thumbnail", CKQVariant(blob))))
        return hr;
    return KQSavePropertySet(storage, FMTID_KQThumbnail, dictionary);
}
