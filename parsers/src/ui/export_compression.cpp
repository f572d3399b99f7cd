/*
 * Packs export compression settings into an 11-byte block, reads them back, words them as text and
 * picks them from a table of allowed pairs. ChooseExportCompression ties this together: it loads
 * the caller's old block, takes the sole choice or runs the dialog on these settings, then swaps
 * in a new block. That block comes from the COM task allocator, so whoever ends up holding it must
 * release it with CoTaskMemFree.
 */
#include "ui/export_compression.h"

#include <platform/byte_fields.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace harlen {

namespace {

// WriteBlock stamps this version; ReadBlock also takes 1 to 3 and reads them with the same layout.
constexpr std::uint16_t kBlockVersion = 4;

// Goes byte by byte because the block's fields sit at unaligned offsets 2 and 6; 8 is stored as 08
// 00 00 00.
void writeLE32At(BYTE* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

const wchar_t* pixelPrefix(DWORD code)
{
    switch (code) {
    case kExport8Bit: return L"8-Bit RGB(A) ";
    case kExport16Bit: return L"16-Bit RGB(A) ";
    case kExportFloat: return L"Float RGB(A) ";
    case kExport10Bit: return L"10-Bit RGB(A) ";
    default: return L"";
    }
}

const wchar_t* compressionText(DWORD code)
{
    switch (code) {
    case kExportRLE: return L"RLE-compressed";
    case kExportLZW: return L"LZW-compressed";
    case kExportPackBits: return L"PackBits-compressed";
    case kExportZIP: return L"ZIP-compressed";
    default: return L"Uncompressed";
    }
}

} // namespace

HRESULT CExportCompression::ReadBlock(const void* block, ULONG size)
{
    if (!block)
        return E_POINTER;
    if (size < kExportBlockBytes)
        return E_FAIL;
    const auto* b = static_cast<const BYTE*>(block);
    std::uint16_t version = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
    if (version == 0 || version > kBlockVersion)
        return E_FAIL;
    // Quality is checked before the first field is assigned, so a rejected block changes nothing.
    BYTE q = b[10];
    if (q < 1 || q > 100)
        return E_FAIL;
    pixelFormat = platform::LoadLE32(b + 2);
    compression = platform::LoadLE32(b + 6);
    quality = q;
    return S_OK;
}

HRESULT CExportCompression::WriteBlock(void* block, ULONG* size) const
{
    if (!size)
        return E_POINTER;
    *size = kExportBlockBytes;
    if (!block)
        return S_OK;
    auto* b = static_cast<BYTE*>(block);
    b[0] = static_cast<BYTE>(kBlockVersion);
    b[1] = 0;
    writeLE32At(b + 2, pixelFormat);
    writeLE32At(b + 6, compression);
    b[10] = quality;
    return S_OK;
}

HRESULT CExportCompression::Describe(LPWSTR buffer, LONG length) const
{
    if (!buffer)
        return E_POINTER;
    if (length <= 0)
        return E_INVALIDARG;
    std::wstring text;
    if (compression == kExportJPEG) {
        wchar_t jpeg[32];
        std::swprintf(jpeg, 32, L"JPEG Quality:%d%%", static_cast<int>(quality));
        text = jpeg;
    } else {
        text = std::wstring(pixelPrefix(pixelFormat)) + compressionText(compression);
    }
    // The length counts the terminator: with 5, "Uncompressed" is cut to "Unco" plus the null.
    size_t n = std::min(text.size(), static_cast<size_t>(length - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
    return S_OK;
}

HRESULT CExportCompression::ChooseExportCompression(const ExportChoice* table, ULONG count, void** block, ULONG* size,
                                                    ExportCompressionDialog dialog)
{
    if (!table || !block || !size)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    if (*block)
        ReadBlock(*block, *size); // an unreadable block leaves the current settings
    HRESULT hr = S_OK;
    const ExportChoice& only = table[0];
    // A mask of 2 has one bit and needs no question; 6 allows RLE or LZW and does. JPEG still
    // needs a quality, so it goes to the dialog too.
    if (count == 1 && std::popcount(only.compressions) == 1 && only.compressions != kExportJPEG &&
        only.pixelFormat != kExport10Bit) {
        pixelFormat = only.pixelFormat;
        compression = only.compressions;
    } else {
        if (!dialog)
            return E_NOTIMPL;
        hr = dialog(table, count, this);
        // Cancel (S_FALSE) leaves here as well, with the caller's block and size untouched.
        if (hr != S_OK)
            return hr;
    }
    // Allocated before the old block is freed, so running out of memory leaves the caller's block
    // valid.
    auto* fresh = static_cast<BYTE*>(CoTaskMemAlloc(kExportBlockBytes));
    if (!fresh)
        return E_OUTOFMEMORY;
    ULONG written = 0;
    WriteBlock(fresh, &written);
    CoTaskMemFree(*block);
    *block = fresh;
    *size = written;
    return S_OK;
}

} // namespace harlen
