// Moves one 2-D shape of the geometry kit between modules and processes
// through the system clipboard, in a private format of its own: a 32-bit
// little-endian length N, then the N bytes of the shape's buffer form.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class RaskShape2f;

class CKQShapeClipboard {
public:
    // The clipboard's MIME type for the format "CKQShapeClipboard".
    static const char* const s_MimeType;
    // Non-zero once the format is known to the process.
    static std::uint16_t s_ClipFormat;
    // The longest shape buffer a paste accepts.
    static constexpr std::uint32_t kMaxShapeBytes = 64u << 20;

    CKQShapeClipboard();
    CKQShapeClipboard(const CKQShapeClipboard&);
    CKQShapeClipboard& operator=(const CKQShapeClipboard&);
    virtual ~CKQShapeClipboard();

    // Puts the shape on the clipboard; E_FAIL for a null shape or without a clipboard.
    HRESULT Copy(const RaskShape2f* shape);
    BOOL IsClipboardDataAvailable();
    // A new shape the caller deletes, or null.
    RaskShape2f* Paste();

    // The clipboard bytes of a shape, and a shape back from such bytes (null
    // when they are short, over the cap or not a shape).
    static std::vector<std::uint8_t> Encode(const RaskShape2f& shape);
    static RaskShape2f* Decode(const void* data, std::size_t size);
};
