// LUTs through flat buffers (export, import, the older RGB LUT settings) and
// their creation through the LUT manager.
#include "lut_manager_access.h"

#include <kestral/zmb_console_host.h>
#include <vemt/vemt.h>

#include <cstring>
#include <vector>

using namespace corbel_lut;
using platform::ComPtr;

namespace {

// An exported block starts with 32 bytes: the LUT's kind GUID at offset 0 and its identity GUID at
// offset 16. The saved state follows at offset 32 and begins with its own length.
constexpr ULONG kExportHeader = 32;

// Assembles the value byte by byte, so neither the alignment of p nor the machine's byte order
// matters: 20 01 00 00 reads as 0x120, or 288. The caller must have checked that four bytes are
// there.
std::uint32_t ReadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// A GUID in its 16-byte little-endian field form.
void WriteGuid(std::uint8_t* p, const GUID& g)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(g.Data1 >> (8 * i));
    p[4] = static_cast<std::uint8_t>(g.Data2), p[5] = static_cast<std::uint8_t>(g.Data2 >> 8);
    p[6] = static_cast<std::uint8_t>(g.Data3), p[7] = static_cast<std::uint8_t>(g.Data3 >> 8);
    // Data4 is already a byte array, so it has no byte order to settle and is copied as it stands.
    std::memcpy(p + 8, g.Data4, 8);
}

// The inverse of WriteGuid; both must change together, or exported blocks no longer import.
GUID ReadGuid(const std::uint8_t* p)
{
    GUID g{};
    g.Data1 = ReadU32(p);
    g.Data2 = static_cast<std::uint16_t>(p[4] | (p[5] << 8));
    g.Data3 = static_cast<std::uint16_t>(p[6] | (p[7] << 8));
    std::memcpy(g.Data4, p + 8, 8);
    return g;
}

double ReadF64(const std::uint8_t* p)
{
    std::uint64_t bits = 0;
    // Starts at the highest byte so that each shift moves it up, leaving p[0] lowest. Bytes 00 00
    // 00 00 00 00 F0 3F become 0x3FF0000000000000, which is 1.0.
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

// A cursor over the caller's bytes that never reads past them.
struct Cursor {
    const std::uint8_t* data;
    ULONG size;
    ULONG at = 0;

    // Compares with what is left rather than adding to `at`, which could wrap for a large n. With
    // size 10 and at 4, Has(6) holds and Has(7) does not.
    bool Has(ULONG n) const { return n <= size - at; }
    // Does no check of its own: call Has for the same bytes first.
    const std::uint8_t* Take(ULONG n)
    {
        const std::uint8_t* p = data + at;
        at += n;
        return p;
    }
};

} // namespace

// On success the caller owns the block and frees it with CoTaskMemFree. On a failure past the
// argument check *buffer is null, and `size` is written only on success.
static HRESULT KQLutHelperExportToBufferBody(ZMBPtr<ILUT>& lut, void** buffer, ULONG& size)
{
    if (!lut || !buffer)
        return E_INVALIDARG;
    *buffer = nullptr;
    const GUID kind = KindOf(lut.get()), identity = IdentityOf(lut.get());
    std::uint8_t* state = nullptr;
    zmbResult r = lut->Save(&state);
    // Takes over the array that Save returned before any check, so every return below frees it.
    std::unique_ptr<std::uint8_t[]> owned(state);
    if (ZMBFailed(r) || !state)
        return ZMBFailed(r) ? r : E_FAIL;
    // The state's first four bytes give its whole length, these four included, hence the minimum
    // of 4. The upper bound keeps n + 32 within 0x7FFFFFFF: the largest n accepted is 0x7FFFFFDF.
    const std::uint32_t n = ReadU32(state);
    if (n < 4 || n > 0x7FFFFFFFu - kExportHeader)
        return E_FAIL;
    auto* block = static_cast<std::uint8_t*>(CoTaskMemAlloc(n + kExportHeader));
    if (!block)
        return E_OUTOFMEMORY;
    std::memset(block, 0, n + kExportHeader);
    WriteGuid(block, kind);
    WriteGuid(block + 16, identity);
    std::memcpy(block + kExportHeader, state, n);
    size = n + kExportHeader;
    *buffer = block;
    return S_OK;
}

// Rebuilds a LUT from an exported block: the kind GUID selects what the manager creates, and the
// state is loaded into it. The target must come in empty; one that already holds a LUT is refused
// and left alone.
static HRESULT KQLutHelperImportFromBufferBody(ZMBPtr<ILUT>& lut, const void* buffer, ULONG size)
{
    if (!buffer || lut)
        return KQ_LUT_S_BADIMPORT;
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    if (size < kExportHeader + 4)
        return E_INVALIDARG;
    const std::uint32_t n = ReadU32(bytes + kExportHeader);
    // Bytes after the state are tolerated, a state cut short is not. With size 100 there are 68
    // bytes after the header, so n = 60 passes and n = 69 fails.
    if (n < 4 || n > size - kExportHeader)
        return E_INVALIDARG;
    HRESULT query = S_OK;
    auto manager = QueryLutManager(true, &query);
    // A manager that answers but is not ready leaves `query` at S_OK, so E_FAIL has to stand in
    // for it.
    if (!manager)
        return FAILED(query) ? query : E_FAIL;
    ILUT* created = nullptr;
    // Only the kind at offset 0 is read; the identity at offset 16 plays no part here.
    HRESULT hr = manager->CreateLUT(ReadGuid(bytes), &created);
    ZMBPtr<ILUT> made;
    made.attach(created);
    if (FAILED(hr) || !made)
        return E_FAIL;
    zmbResult r = made->Load(bytes + kExportHeader, n);
    if (ZMBFailed(r))
        return r;
    // Assigned only after Load has succeeded, so a bad state never reaches the caller.
    lut = made;
    return r;
}

// Parses the header first, then creates the LUT of the kind it names and fills that from a custom
// table or three channel records. `lut` is written last, so any failure leaves it as it was.
static HRESULT KQLutHelperGenerateLutObjectFromOldBufferBody(const void* buffer, ULONG size, bool flag, char,
                                                             ZMBPtr<ILUT>& lut)
{
    if (!buffer)
        return E_POINTER;
    IZMBPluginHost* host = CKSZMBConsoleHost::GetPluginHost();
    Cursor at{static_cast<const std::uint8_t*>(buffer), size};
    // Four bytes cover the version and the two kind flags, which are taken below without further
    // checks.
    if (!host || !at.Has(4))
        return KQ_LUT_E_FAILURE;
    const std::uint16_t version = static_cast<std::uint16_t>(at.data[0] | (at.data[1] << 8));
    at.Take(2);
    if (version < 1 || version > 5)
        return KQ_LUT_E_FAILURE;
    const bool custom = *at.Take(1) != 0;
    const bool linear = *at.Take(1) != 0;
    bool extended = false;
    // Whether this byte exists depends on the version and, for version 3, on the caller's flag.
    // Reading it wrongly would shift every field after it.
    if ((version == 3 && flag) || version >= 4) {
        if (!at.Has(1))
            return E_INVALIDARG;
        extended = *at.Take(1) != 0;
        if (extended && !flag && version >= 4) {
            if (!at.Has(24))
                return E_INVALIDARG;
            at.Take(24);
        }
    }
    std::uint32_t extra = 0;
    if (version == 5) {
        if (!at.Has(4))
            return E_INVALIDARG;
        extra = ReadU32(at.Take(4));
    }
    // Version 5 records add 8 bytes to the five doubles. A version 5 buffer with the 24-byte block
    // and without a custom table therefore needs 4 + 1 + 24 + 4 + 144 = 177 bytes.
    const ULONG record = version == 5 ? 48 : 40;
    if (!custom && !at.Has(3 * record))
        return E_INVALIDARG;

    ComPtr<IZMBComponentFactory> factory;
    if (ZMBFailed(host->QueryInterface(IID_IZMBComponentFactory, reinterpret_cast<void**>(factory.put()))) || !factory)
        return KQ_LUT_E_FAILURE;
    ComPtr<VEMT::IVEMTHelper> service;
    factory->CreateInstance(VEMT::CLSID_VEMTHelper, nullptr, VEMT::IID_IVEMTHelper,
                            reinterpret_cast<void**>(service.put()));
    // The custom flag wins over the linear one; with neither set the LUT is logarithmic.
    const _zmbUID kind = custom ? CID_1DCustomLut : linear ? CID_1DLinearLut : CID_1DLogLut;
    ZMBPtr<ILUT> made;
    zmbResult created = factory->CreateInstance(kind, nullptr, IID_ILUT, made.put_void());
    if (ZMBFailed(created) || !made)
        return ZMBFailed(created) ? created : KQ_LUT_E_FAILURE;
    zmbResult r = ZMB_OK;
    if (custom) {
        ZMBPtr<I1DCustomLUT> face;
        if (made->QueryInterface(IID_I1DCustomLUT, face.put_void()) != ZMB_OK || !face)
            return KQ_LUT_E_FAILURE;
        // Stays 0 for versions before 5, which carry no such field. The table reader gets all the
        // bytes that remain.
        std::uint32_t count = extra;
        r = face->LoadOldTable(flag, at.data + at.at, size - at.at, &count, version);
    } else {
        // One record per channel, stopping at the first channel that is refused. The length check
        // above has already covered all three.
        for (std::uint32_t c = 0; c < 3 && !ZMBFailed(r); ++c) {
            const std::uint8_t* p = at.Take(record);
            double d[5];
            for (int i = 0; i < 5; ++i)
                d[i] = ReadF64(p + 8 * i);
            // Byte 40 exists only in the 48-byte records; older ones clip as if it were set.
            const std::int32_t clip = version == 5 ? (p[40] != 0 ? 1 : 0) : 1;
            if (linear) {
                ZMBPtr<I1DLinearLUT> face;
                if (made->QueryInterface(IID_I1DLinearLUT, face.put_void()) != ZMB_OK || !face)
                    return KQ_LUT_E_FAILURE;
                // The fourth double goes in ahead of the third, here and in the logarithmic call
                // below.
                r = face->SetChannel(c, d[3], d[2], clip);
            } else {
                ZMBPtr<I1DLogLUT> face;
                if (made->QueryInterface(IID_I1DLogLUT, face.put_void()) != ZMB_OK || !face)
                    return KQ_LUT_E_FAILURE;
                r = face->SetChannel(c, d[0], d[1], d[3], d[2], d[4], clip);
            }
        }
    }
    // A failed read of the tables is reported; nothing half-filled is handed out.
    if (ZMBFailed(r))
        return r;
    ComPtr<IZMBUnknown> hostUnknown;
    host->QueryInterface(IID_IZMBUnknown, reinterpret_cast<void**>(hostUnknown.put()));
    made->Initialize(hostUnknown.get(), service.get());
    lut = made;
    return created;
}

HRESULT KQLutHelperExportToBuffer(ZMBPtr<ILUT>& lut, void** buffer, ULONG& size)
{
    return Guarded([&] { return KQLutHelperExportToBufferBody(lut, buffer, size); });
}

HRESULT KQLutHelperImportFromBuffer(ZMBPtr<ILUT>& lut, const void* buffer, ULONG size)
{
    return Guarded([&] { return KQLutHelperImportFromBufferBody(lut, buffer, size); });
}

HRESULT KQLutHelperGenerateLutObjectFromOldBuffer(const void* buffer, ULONG size, bool flag, char ignored,
                                                  ZMBPtr<ILUT>& lut)
{
    return Guarded([&] { return KQLutHelperGenerateLutObjectFromOldBufferBody(buffer, size, flag, ignored, lut); });
}

// Needs a ready manager; the manager's own result is returned unchanged.
HRESULT KQLutHelperCreateLut(const GUID& kind, ZMBPtr<ILUT>& lut)
{
    auto manager = QueryLutManager(true);
    if (!manager)
        return E_FAIL;
    ILUT* created = nullptr;
    HRESULT hr = manager->CreateLUT(kind, &created);
    lut.attach(created);
    return hr;
}

HRESULT KQLutHelperAddToLutManager(ZMBPtr<ILUT>& lut)
{
    if (!lut)
        return E_POINTER;
    auto manager = QueryLutManager(true);
    if (!manager)
        return E_FAIL;
    manager->AddLUT(lut.get(), GUID{});
    return S_OK;
}

// Has a parser read the file into a new custom 3-D LUT. `lut` is emptied once the file name is
// accepted, so every later failure leaves it empty.
HRESULT KQLUTHelperBuild3DLut(const wchar_t* fileName, ZMBPtr<I3DLUT>& lut)
{
    if (!fileName)
        return KQ_LUT_E_BADARG;
    lut.reset();
    auto manager = QueryLutManager(true);
    if (!manager)
        return KQ_LUT_E_FAILURE;
    ILUTParser* rawParser = nullptr;
    ILUT* rawLut = nullptr;
    manager->CreateParser(ZMBToGUID(CID_3DLutParser), &rawParser);
    manager->CreateLUT(ZMBToGUID(CID_3DCustomLut), &rawLut);
    ZMBPtr<ILUTParser> parser;
    ZMBPtr<ILUT> made;
    // Both pointers get an owner before either is tested, so if only one was created it is still
    // released.
    parser.attach(rawParser);
    made.attach(rawLut);
    if (!parser || !made)
        return KQ_LUT_E_FAILURE;
    const std::int32_t one = 1;
    if (ZMBFailed(parser->Open(fileName)) || ZMBFailed(parser->Transfer(&one, made.get())))
        return KQ_LUT_E_FAILURE;
    // The manager hands out the general interface; the caller gets the 3-D one of the same object.
    ZMBPtr<I3DLUT> face;
    if (made->QueryInterface(IID_I3DLUT, face.put_void()) != ZMB_OK || !face)
        return KQ_LUT_E_FAILURE;
    lut = face;
    return S_OK;
}
