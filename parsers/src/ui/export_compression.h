// The export compression settings of the still-image writers (pixel format,
// compression, JPEG quality), their 11-byte settings block and their text.
#pragma once

#include <platform/com.h>

namespace harlen {

// Pixel format codes.
constexpr DWORD kExport8Bit = 1, kExport16Bit = 2, kExportFloat = 4, kExport10Bit = 8;
// Compression codes.
constexpr DWORD kExportNone = 1, kExportRLE = 2, kExportLZW = 4, kExportJPEG = 8, kExportPackBits = 16, kExportZIP = 32;
constexpr ULONG kExportBlockBytes = 11;

struct ExportChoice {
    DWORD pixelFormat;
    DWORD compressions; // mask of the compression codes allowed with it
};

class CExportCompression;
// Shows the choice to the user; S_OK on OK, S_FALSE on Cancel.
using ExportCompressionDialog = HRESULT (*)(const ExportChoice* table, ULONG count, CExportCompression* settings);

// The "Still Image Export" dialog when a user can answer it (S_OK on OK,
// S_FALSE on Cancel); E_NOTIMPL where no user is there.
HRESULT AskUserForExportCompression(const ExportChoice* table, ULONG count, CExportCompression* settings);

class CExportCompression {
public:
    DWORD pixelFormat = 0; // 0: not chosen
    DWORD compression = kExportNone;
    BYTE quality = 80;

    // Reads a settings block of `size` bytes; E_FAIL for a block of an unknown
    // version, a short block or a quality outside 1 to 100 (the settings stay).
    HRESULT ReadBlock(const void* block, ULONG size);
    // Writes the block; with a null block only reports its size.
    HRESULT WriteBlock(void* block, ULONG* size) const;
    // The description text, cut to the buffer's length.
    HRESULT Describe(LPWSTR buffer, LONG length) const;
    // Chooses the settings: a single pair that needs nothing more is taken
    // without asking; otherwise `dialog` asks (E_NOTIMPL without one; the
    // default asks the user when one is there). On OK
    // the caller's block is replaced by a new 11-byte block.
    HRESULT ChooseExportCompression(const ExportChoice* table, ULONG count, void** block, ULONG* size,
                                    ExportCompressionDialog dialog = AskUserForExportCompression);
};

} // namespace harlen
