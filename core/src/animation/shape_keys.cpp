// The shape-keys clipboard buffer, written and read field by field.
#include <corbel/shape_meta_curve.h>

#include "shape_bytes.h"

#include <platform/com.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Turns a list of timed paths into one CoTaskMem block and back. A 12-byte header holds the key
// count and the span; each key follows as time, path length and path. The writer measures
// everything before it allocates, and the reader checks each length before it uses it.
constexpr std::size_t kShapeKeysHeader = 4 + 8;
// The smallest key: a time, a length and an empty path (length field and body).
constexpr std::size_t kSmallestShapeKey = 8 + 4 + 4 + 8;

} // namespace

HRESULT KQWriteShapeKeys(const std::vector<KQShapeKey>& keys, double span, BYTE** data, ULONG* size)
{
    if (!data || !size)
        return E_POINTER;
    *data = nullptr;
    *size = 0;
    std::size_t total = kShapeKeysHeader;
    // Two keys with paths of 40 bytes need 12 + 2 * (12 + 40) = 116 bytes.
    for (const KQShapeKey& key : keys)
        total += 8 + 4 + key.path.GetBufferSize();
    if (total > std::numeric_limits<ULONG>::max() || keys.size() > std::numeric_limits<std::uint32_t>::max())
        return E_OUTOFMEMORY;
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(total));
    if (!out)
        return E_OUTOFMEMORY;
    KQShapeStoreU32(out, static_cast<std::uint32_t>(keys.size()));
    KQShapeStoreF64(out + 4, span);
    std::size_t at = kShapeKeysHeader;
    for (const KQShapeKey& key : keys) {
        const std::size_t length = key.path.GetBufferSize();
        KQShapeStoreF64(out + at, key.time);
        KQShapeStoreU32(out + at + 8, static_cast<std::uint32_t>(length));
        at += 12;
        at += key.path.WriteToBuffer(out + at);
    }
    *data = out;
    *size = static_cast<ULONG>(total);
    return S_OK;
}

HRESULT KQReadShapeKeys(const BYTE* data, ULONG size, double* span, std::vector<KQShapeKey>* keys)
{
    if (!data || !span || !keys)
        return E_POINTER;
    if (size < kShapeKeysHeader)
        return E_INVALIDARG;
    const std::uint32_t count = KQShapeLoadU32(data);
    const double width = KQShapeLoadF64(data + 4);
    std::size_t at = kShapeKeysHeader;
    // Bounding the count before reserve keeps a damaged header from asking for a huge allocation:
    // 60 bytes leave 48 after the header, so at most 2 keys of 24.
    if (!std::isfinite(width) || count > (size - at) / kSmallestShapeKey)
        return E_INVALIDARG;
    const std::size_t field = RaskMipPath2fProp1d_GetBufferBodyLengthSize();
    std::vector<KQShapeKey> read;
    read.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (size - at < 12)
            return E_INVALIDARG;
        const double time = KQShapeLoadF64(data + at);
        const std::uint32_t length = KQShapeLoadU32(data + at + 8);
        at += 12;
        // The path length is stored twice: the outer one includes the inner length field, the
        // inner one does not. The order of the tests matters, as length must be at least field
        // before the subtraction, and must fit the rest before the inner length is read.
        if (!std::isfinite(time) || length < field || length > size - at || KQShapeLoadU32(data + at) != length - field)
            return E_INVALIDARG;
        KQShapeKey key{time, {}};
        if (length == field || key.path.ReadFromBufferBody(data + at + field, length - field) != length - field)
            return E_INVALIDARG;
        at += length;
        read.push_back(std::move(key));
    }
    *span = width;
    // The outputs change here, after the last key has passed, so a failed read leaves the caller's
    // span and keys as they were.
    keys->swap(read);
    return S_OK;
}
