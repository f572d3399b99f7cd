/*
 * Implements the reference-counted image object and the library functions that create, allocate,
 * measure and clone images. Changing the format or the size drops the pixels and works out the row
 * and buffer sizes anew; allocating or attaching memory then relies on those sizes, so format and
 * size come first. Pixels live either in a block the image owns, between optional header and
 * footer margins, or in memory attached by a caller. Image::From leads from a COM pointer back to
 * the object for the rest of the library.
 */
#include "image.h"

#include "memory_pool.h"

#include <cstring>
#include <limits>
#include <new>

namespace oskel {
namespace {

// Answers with the library's own object; never handed outside the library.
constexpr GUID IID_OskelImageObject = {0x5A0C41E2, 0x3B7D, 0x4C1F, {0x9E, 0x52, 0x81, 0x6A, 0x0D, 0x33, 0xB4, 0x17}};

// The largest size that the ULONG of GetBufferSize can report.
constexpr std::uint64_t kMaxBuffer = std::numeric_limits<ULONG>::max();
// Header and footer together stay below 4 GiB, like the pixels.
constexpr std::uint64_t kMaxMarginBytes = kMaxBuffer;

} // namespace

Image* Image::From(IUnknown* unknown)
{
    if (!unknown)
        return nullptr;
    // QueryInterface answers this private identifier with the Image pointer itself, which is why
    // the cast back from void* is valid. An image of another implementation does not know the
    // identifier and ends up as null.
    void* p = nullptr;
    if (FAILED(unknown->QueryInterface(IID_OskelImageObject, &p)) || !p)
        return nullptr;
    return static_cast<Image*>(p); // not counted: the caller holds the image
}

STDMETHODIMP Image::CloneImage(REFIID iid, void** out)
{
    return qbILCloneImage(static_cast<IKQImage*>(this), iid, out);
}

Image::~Image()
{
    Drop();
}

STDMETHODIMP Image::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Returns before AddRef, unlike the interfaces below, so a pointer obtained this way must not
    // be released.
    if (iid == IID_OskelImageObject) {
        *out = this;
        return S_OK;
    }
    // Each interface is a separate base with its own address, hence the casts. IUnknown is always
    // answered through IKQImage, because COM compares IUnknown pointers to tell whether two
    // objects are the same.
    if (iid == IID_IUnknown || iid == IID_IKQImage)
        *out = static_cast<IKQImage*>(this);
    else if (iid == IID_IKQImage2)
        *out = static_cast<IKQImage2*>(this);
    else if (iid == IID_IKQImageClone)
        *out = static_cast<IKQImageClone*>(this);
    else if (iid == IID_IKQImageHeaderFooter)
        *out = static_cast<IKQImageHeaderFooter*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Frees an owned block and merely forgets attached memory, which stays with its provider. The
// block's start is freed, not m_pixels, which lies behind the header margin. All fields are reset,
// so a second call does nothing.
void Image::Drop()
{
    if (m_owned)
        FreePixels(m_block, m_blockBytes);
    m_pixels = nullptr;
    m_block = nullptr;
    m_blockBytes = 0;
    m_owned = false;
}

// Must run after every change of format, width or height, since rows, addresses and allocation use
// the values it stores.
void Image::Recompute()
{
    m_layout = LayoutOf(m_format);
    std::uint64_t colour = 0;
    m_rowBytes = FormatRowBytes(m_format, m_width, &colour);
    m_colourRowBytes = colour;
    // The product could wrap even in 64 bits, so it is divided back below to check it. A buffer
    // size of 0 then stands for an empty image, a format without a layout, or a size over the
    // limit.
    const std::uint64_t total = m_height > 0 ? m_rowBytes * static_cast<std::uint64_t>(m_height) : 0;
    // Sizes beyond the 32-bit buffer size are refused at allocation.
    m_bufferSize =
        (m_height > 0 && m_rowBytes != 0 && total / m_rowBytes == std::uint64_t(m_height) && total <= kMaxBuffer)
            ? total
            : 0;
}

STDMETHODIMP Image::GetFormat(GUID* format)
{
    if (!format)
        return E_POINTER;
    *format = m_format;
    return S_OK;
}

// Setting the same format keeps the pixels. A different one drops them, and the image stays
// without pixels until it is allocated or given memory again.
STDMETHODIMP Image::SetFormat(REFGUID format)
{
    if (format == m_format)
        return S_OK;
    Drop();
    m_format = format;
    Recompute();
    return S_OK;
}

STDMETHODIMP Image::GetSize(LONG* width, LONG* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = m_width;
    *height = m_height;
    return S_OK;
}

// Zero is accepted here, though allocation refuses it. An unchanged size keeps the pixels, which
// AllocateOwn relies on to reuse its block.
STDMETHODIMP Image::SetSize(LONG width, LONG height)
{
    if (width < 0 || height < 0)
        return E_INVALIDARG;
    if (width == m_width && height == m_height)
        return S_OK;
    Drop();
    m_width = width;
    m_height = height;
    Recompute();
    return S_OK;
}

// Without a positive stored extent the pixel size stands in for it, so a 640 by 480 image with
// none reports 640 and 480.
HRESULT Image::GetAspectInternal(double* worldWidth, double* worldHeight) const
{
    if (!worldWidth || !worldHeight)
        return E_POINTER;
    *worldWidth = m_worldWidth > 0 ? m_worldWidth : m_width;
    *worldHeight = m_worldHeight > 0 ? m_worldHeight : m_height;
    return S_OK;
}

STDMETHODIMP Image::GetAspect(double* worldWidth, double* worldHeight)
{
    return GetAspectInternal(worldWidth, worldHeight);
}

STDMETHODIMP Image::SetAspect(double worldWidth, double worldHeight)
{
    // Written as a negated comparison so that NaN is refused as well.
    if (!(worldWidth > 0) || !(worldHeight > 0))
        return E_INVALIDARG;
    m_worldWidth = worldWidth;
    m_worldHeight = worldHeight;
    return S_OK;
}

STDMETHODIMP Image::GetPosition(double* worldX, double* worldY)
{
    if (!worldX || !worldY)
        return E_POINTER;
    *worldX = m_worldX;
    *worldY = m_worldY;
    return S_OK;
}

STDMETHODIMP Image::SetPosition(double worldX, double worldY)
{
    m_worldX = worldX;
    m_worldY = worldY;
    return S_OK;
}

STDMETHODIMP Image::GetAttributes(DWORD* attributes)
{
    if (!attributes)
        return E_POINTER;
    *attributes = m_attributes;
    return S_OK;
}

STDMETHODIMP Image::SetAttributes(DWORD attributes)
{
    m_attributes = attributes;
    return S_OK;
}

STDMETHODIMP Image::GetChannelArrangement(LONG* channels)
{
    if (!channels)
        return E_POINTER;
    *channels = static_cast<LONG>(vemtGetNumOfChannelsFromFormat(m_format));
    return *channels ? S_OK : S_FALSE;
}

STDMETHODIMP Image::GetColorModel(vemtColorModel* model)
{
    if (!model)
        return E_POINTER;
    *model = vemtGetColorModelFromFormat(m_format);
    return *model != VEMT_CM_NONE ? S_OK : S_FALSE;
}

STDMETHODIMP Image::GetBytesPerComponent(LONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = GetBytesPerComponent();
    return S_OK;
}

STDMETHODIMP_(LONG) Image::GetBytesPerComponent()
{
    const ULONG align = GetChannelSizeAlignmentFromFormat(m_format);
    const ULONG size = vemtGetChannelSizeFromFormat(m_format);
    return align <= 1 ? static_cast<LONG>(size) : 0;
}

STDMETHODIMP_(LONG) Image::GetBytesPerPixel()
{
    const ULONG align = GetPixelSizeAlignmentFromFormat(m_format);
    // Formats whose pixels do not fill whole bytes on their own give 0, which GetPixelAddress
    // takes to mean that a pixel has no address.
    return align <= 1 ? static_cast<LONG>(vemtGetPixelSizeFromFormat(m_format)) : 0;
}

// Reports the colour bytes alone, without a separate alpha plane's. This is the distance between
// rows that GetRow uses.
STDMETHODIMP Image::GetRowBytes(LONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    if (m_colourRowBytes > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max()))
        return E_FAIL;
    *bytes = static_cast<LONG>(m_colourRowBytes);
    return S_OK;
}

STDMETHODIMP Image::GetPixelSize(LONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = static_cast<LONG>(vemtGetPixelSizeFromFormat(m_format));
    return *bytes ? S_OK : E_FAIL;
}

STDMETHODIMP Image::GetPixels(void** pixels)
{
    if (!pixels)
        return E_POINTER;
    *pixels = m_pixels;
    return m_pixels ? S_OK : E_FAIL;
}

STDMETHODIMP Image::GetBufferSize(ULONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = static_cast<ULONG>(m_bufferSize);
    // Zero is a correct answer for an empty image, but for any other it means that the format or
    // size has no usable buffer.
    return m_bufferSize || m_width == 0 || m_height == 0 ? S_OK : E_FAIL;
}

// Format and size must be set before, because a buffer size of 0 is refused. The image does not
// take ownership, so the memory has to stay valid until it is replaced or dropped.
STDMETHODIMP Image::AttachMemory(void* memory, ULONG bytes)
{
    if (!memory)
        return E_POINTER;
    if (m_bufferSize == 0 || bytes < m_bufferSize)
        return E_INVALIDARG;
    Drop();
    m_pixels = static_cast<BYTE*>(memory);
    m_owned = false;
    return S_OK;
}

STDMETHODIMP Image::Allocate(LONG width, LONG height)
{
    return AllocateOwn(width, height, true);
}

// Sets the size and makes sure the image owns a block for it; attached memory is given up for a
// new block. With `zeroed` false the pixel bytes of a new block are undefined.
HRESULT Image::AllocateOwn(LONG width, LONG height, bool zeroed)
{
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    const HRESULT hr = SetSize(width, height);
    if (FAILED(hr))
        return hr;
    if (m_bufferSize == 0)
        return m_rowBytes == 0 ? E_INVALIDARG : E_OUTOFMEMORY; // no layout, or too large
    // SetSize would have dropped a block of another size, so one that is still here fits. It is
    // returned as it is: its old contents are not cleared, and changed margins do not take effect.
    if (m_pixels && m_owned)
        return S_OK;
    Drop();
    // Added in 64 bits, since margins and pixels may each come close to 4 GiB. The check after it
    // matters where size_t has 32 bits.
    const std::uint64_t total = std::uint64_t{m_header} + m_bufferSize + m_footer;
    if (total > std::numeric_limits<std::size_t>::max())
        return E_OUTOFMEMORY;
    m_block = static_cast<BYTE*>(AllocatePixels(static_cast<std::size_t>(total)));
    if (!m_block)
        return E_OUTOFMEMORY;
    m_owned = true;
    m_blockBytes = static_cast<std::size_t>(total);
    // Unzeroed memory is for a caller that writes every pixel byte before any is
    // read; the margins around the pixels are no part of the picture it writes.
    if (zeroed) {
        std::memset(m_block, 0, static_cast<std::size_t>(total));
    } else {
        std::memset(m_block, 0, m_header);
        std::memset(m_block + m_header + m_bufferSize, 0, m_footer);
    }
    // The block is header, pixels, footer. With a header of 64, pixels of 1000 and a footer of 32
    // bytes, the block has 1096 bytes, the pixels start at 64 and the footer at 1064.
    m_pixels = m_block + m_header;
    // The margins are remembered for this block, as the setters may change the wanted ones while
    // it lives. GetHeaderSize and GetFooterSize report these while the block is owned.
    m_blockHeader = m_header;
    m_blockFooter = m_footer;
    return S_OK;
}

STDMETHODIMP Image::GetHeaderSize(ULONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = m_owned ? m_blockHeader : m_header;
    return S_OK;
}

STDMETHODIMP Image::SetHeaderSize(ULONG bytes)
{
    // Widened before adding, because two ULONG values could wrap to a small sum and pass the test.
    if (std::uint64_t{bytes} + m_footer > kMaxMarginBytes)
        return E_INVALIDARG;
    m_header = bytes;
    return S_OK;
}

STDMETHODIMP Image::GetFooterSize(ULONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = m_owned ? m_blockFooter : m_footer;
    return S_OK;
}

STDMETHODIMP Image::SetFooterSize(ULONG bytes)
{
    if (std::uint64_t{m_header} + bytes > kMaxMarginBytes)
        return E_INVALIDARG;
    m_footer = bytes;
    return S_OK;
}

STDMETHODIMP Image::Free()
{
    Drop();
    return S_OK;
}

STDMETHODIMP Image::GetImageFlag(LONG number, BOOL* value)
{
    if (!value)
        return E_POINTER;
    // Also keeps the shifts here and in SetImageFlag below the 32 bits of the flags, beyond which
    // they would be undefined.
    if (number < 0 || number > 31)
        return E_INVALIDARG;
    *value = (m_flags >> number) & 1;
    return S_OK;
}

STDMETHODIMP Image::SetImageFlag(LONG number, BOOL value)
{
    if (number < 0 || number > 31)
        return E_INVALIDARG;
    if (value)
        m_flags |= 1u << number;
    else
        m_flags &= ~(1u << number);
    return S_OK;
}

// Counts rows as they are stored, not as displayed. The first argument is ignored.
STDMETHODIMP_(BYTE*) Image::GetRow(const void*, LONG row)
{
    if (!m_pixels || row < 0 || row >= m_height)
        return nullptr;
    return m_pixels + static_cast<std::uint64_t>(row) * m_colourRowBytes;
}

BYTE* Image::AlphaRow(LONG row) const
{
    if (!m_pixels || !m_layout.alpha.valid() || row < 0 || row >= m_height)
        return nullptr;
    // The alpha plane follows all the colour rows, and its row length is what the full row has
    // beyond the colour. With 12 colour and 4 alpha bytes a row and a height of 2, alpha row 1
    // starts at 24 + 4 = 28.
    const std::uint64_t alphaRowBytes = m_rowBytes - m_colourRowBytes;
    return m_pixels + m_colourRowBytes * static_cast<std::uint64_t>(m_height) +
           static_cast<std::uint64_t>(row) * alphaRowBytes;
}

STDMETHODIMP_(BYTE*) Image::GetPixelAddress(LONG x, LONG y)
{
    BYTE* row = GetRow(nullptr, y);
    const LONG size = GetBytesPerPixel();
    if (!row || x < 0 || x >= m_width || size == 0)
        return nullptr;
    return row + static_cast<std::uint64_t>(x) * size;
}

STDMETHODIMP_(BYTE*) Image::GetAlphaAddress(LONG x, LONG y)
{
    BYTE* row = AlphaRow(y);
    if (!row || x < 0 || x >= m_width)
        return nullptr;
    // Alpha planes of whole samples only; packed 10-bit alpha has no address per pixel.
    switch (m_layout.alpha.sample) {
    case Sample::U8: return row + x;
    case Sample::U16:
    case Sample::U10in16:
    case Sample::S2_14: return row + 2 * std::uint64_t(x);
    case Sample::F32: return row + 4 * std::uint64_t(x);
    default: return nullptr;
    }
}

// Copies position, aspect, attributes and flags. Format, size, pixels and margins are left alone,
// so it can be called before or after allocation.
void Image::CopyPlacement(const Image& other)
{
    m_worldX = other.m_worldX;
    m_worldY = other.m_worldY;
    m_worldWidth = other.m_worldWidth;
    m_worldHeight = other.m_worldHeight;
    m_attributes = other.m_attributes;
    m_flags = other.m_flags;
}

} // namespace oskel

using oskel::Image;

// Counts a separate alpha plane's bytes too, unlike Image::GetRowBytes. Sizes that do not fit a
// ULONG give 0.
ULONG qbILGetRowBytes(const GUID& format, LONG width)
{
    const std::uint64_t bytes = oskel::FormatRowBytes(format, width, nullptr);
    return bytes <= std::numeric_limits<ULONG>::max() ? static_cast<ULONG>(bytes) : 0;
}

ULONG qbILGetBufferSize(const GUID& format, LONG width, LONG height)
{
    if (height <= 0)
        return 0;
    const std::uint64_t row = oskel::FormatRowBytes(format, width, nullptr);
    // Dividing the limit by the height tests the product without computing it, so it cannot
    // overflow.
    if (row == 0 || row > std::numeric_limits<ULONG>::max() / static_cast<std::uint64_t>(height))
        return 0;
    return static_cast<ULONG>(row * static_cast<std::uint64_t>(height));
}

BOOL qbILIsFormatConvertible(const GUID& format)
{
    return oskel::LayoutOf(format).valid();
}

HRESULT qbILCreateImage(REFIID iid, void** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    Image* created = new (std::nothrow) Image();
    if (!created)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(iid, image);
    // Gives up the reference from creation. After a successful query the caller holds the only
    // one; after a failed query the object is destroyed here.
    created->Release();
    return hr;
}

HRESULT qbILAllocateImage(IUnknown* image, LONG width, LONG height, DWORD flags)
{
    if (!image)
        return E_POINTER;
    if (flags & ~QBIL_ALLOC_UNFILLED)
        return E_INVALIDARG;
    // Only this library's images can leave the pixels unfilled. Another implementation is
    // allocated through its interface, which has no such option, so the flag is dropped.
    if (Image* own = Image::From(image))
        return own->AllocateOwn(width, height, (flags & QBIL_ALLOC_UNFILLED) == 0);
    platform::ComPtr<IKQImage> other;
    const HRESULT hr = image->QueryInterface(IID_IKQImage, other.put_void());
    return FAILED(hr) ? hr : other->Allocate(width, height);
}

HRESULT qbILCreateAndAllocImage(REFIID iid, LONG width, LONG height, const GUID& format, DWORD flags, void** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    platform::ComPtr<IKQImage> created;
    HRESULT hr = qbILCreateImage(IID_IKQImage, created.put_void());
    if (FAILED(hr))
        return hr;
    created->SetFormat(format);
    // The null format has no layout and could not be allocated, so such an image gets its size but
    // no pixels. Other flag bits are masked out below because qbILAllocateImage would refuse them.
    if (format == VEMTUID_NULL)
        hr = created->SetSize(width, height);
    else
        hr = qbILAllocateImage(created.get(), width, height, flags & QBIL_ALLOC_UNFILLED);
    if (FAILED(hr))
        return hr;
    return created->QueryInterface(iid, image);
}

HRESULT qbILCloneImage(IUnknown* source, REFIID iid, void** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    Image* src = Image::From(source);
    if (!src)
        return E_INVALIDARG;
    platform::ComPtr<IKQImage> created;
    HRESULT hr = qbILCreateImage(IID_IKQImage, created.put_void());
    if (FAILED(hr))
        return hr;
    Image* copy = Image::From(created.get());
    copy->SetFormat(src->GetFormat());
    copy->CopyPlacement(*src);
    // Equal format and size give both images the same buffer size, so one copy covers colour and
    // alpha. The margins are not copied, and a source without pixels gives a clone without pixels.
    if (src->pixels()) {
        hr = copy->Allocate(src->GetWidth(), src->GetHeight());
        if (FAILED(hr))
            return hr;
        ULONG bytes = 0;
        copy->GetBufferSize(&bytes);
        std::memcpy(copy->pixels(), src->pixels(), bytes);
    } else {
        copy->SetSize(src->GetWidth(), src->GetHeight());
    }
    return created->QueryInterface(iid, image);
}
