/*
 * Opens, creates, appends to and closes video files made of a header, frames, and optional index,
 * metadata and LUT blocks. Opening for read loads the header into m_header, upgrades older
 * versions and checks each block's place against the file length before using it. Opening for
 * append runs that same read path first, then reopens the file for writing. Frames advance
 * m_writePos, and closing writes the blocks after the last frame and the header after the blocks,
 * because the header carries their offsets. The members must therefore stay true from open to
 * close: m_header, m_index and m_metadata are what closing writes back.
 */
#include "gen_parser.h"

#include "byte_fields.h"
#include "file_header.h"
#include "lut_access.h"

#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <kestral/video_compression_id.h>
#include <platform/file.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <vusk/clip_info.h>

#include <algorithm>
#include <cstring>

namespace zandor {
namespace {

// FinishFile starts the index, metadata and LUT blocks on multiples of this; a write position of
// 20000 moves up to 24576.
constexpr ULONGLONG kBlockAlign = 8192;

// A place in the file that must lie wholly inside it.
bool InsideFile(ULONGLONG offset, ULONGLONG bytes, ULONGLONG fileLength)
{
    // Comparing with the remainder avoids the sum of offset and bytes, which could wrap. The
    // offset test must come first or the subtraction would wrap instead. With length 120, offset
    // 100 and 50 bytes, 50 exceeds 20 and the place is refused; zero bytes at the very end pass.
    return offset <= fileLength && bytes <= fileLength - offset;
}

} // namespace

// The result of Close is lost here, so a caller that must know whether the index and header
// reached the file has to call Close itself.
CFENNIXFileParser::~CFENNIXFileParser()
{
    Close();
}

// Gives the fields of an older header their current meaning. The tests are cumulative, so a
// version 5 header passes through each block for a limit above 5. Order matters: the legacy pixel
// format and frame setup are repaired before the version 6 block translates them, and the sector
// size is set before m_dataStart takes it. dwVersion itself is left as read.
void CFENNIXFileParser::UpgradeHeader()
{
    tagKQHwFileHeader& h = m_header;
    const DWORD v = h.dwVersion;
    if (v < 13) {
        h.lutOffset = 0;
        h.lutBytes = 0;
        h.runLength = 0;
    }
    // Headers below version 12 get a LUT identity from the manager's selection if there is one,
    // otherwise the default; ImportLut later checks that the manager has it.
    if (v < 12) {
        platform::ComPtr<IKQLUTManager> luts = ReadyLutManager();
        h.lutId = luts && luts->GetSelectedLUTFlag() ? luts->GetSelectedLUT() : DefaultLutId(nullptr);
    }
    // Overrides what OpenRead derived from the compression id, so OpenRead has to set m_byteExact
    // before calling this method.
    if (v < 11)
        m_byteExact = FALSE;
    if (v < 10) {
        h.extraLines = 0;
        h.extraLineBytes = 0;
    }
    if (v < 9 && KSIsVcIDPacked(h.compressionId)) {
        ULONG bytes = 0;
        if (SUCCEEDED(KQHWComputeBufferSize(static_cast<LONG>(h.dwWidth), static_cast<LONG>(h.dwHeight), 0,
                                            h.pixelFormat, TRUE, &bytes))) {
            h.dwFrameBufferBytes = bytes;
            const DWORD unit = h.compressionId == 2004 ? 8192 : 4096;
            // The prefix fills the frame up to a whole unit: 10000 bytes with a unit of 4096 leave
            // 1808 over, so the prefix is 2288 and the total 12288. Below version 4 the prefix is
            // set back to 0 further down.
            h.prefixBytes = (bytes % unit == 0 || MonoFormat(h.pixelFormat)) ? 0 : unit - bytes % unit;
        }
    }
    // A compressed file of such a version is thereby taken as having frames of varying size, and
    // OpenRead expects an index for it.
    if (v < 7)
        h.fixedSize = FALSE;
    if (v < 5) {
        h.metadataOffset = 0;
        h.metadataBytes = 0;
    }
    if (v < 4)
        h.prefixBytes = 0;
    if (v < 3) {
        h.sectorSize = m_volumeSector;
        h.frameRate = 1.0;
        h.videoStandard = 0;
        h.aspectX = h.aspectY = 1;
        DDPIXELFORMAT& pf = h.legacyPixelFormat;
        if (pf.dwFlags & 0x1) {
            struct Rebuild {
                DWORD tested, flags;
                const char* code;
                DWORD bits, m1, m2, m3, alpha;
            };
            // The first matching row wins, so a format with both 0x200 and 0x20000000 set becomes
            // YUY2.
            static const Rebuild kRows[] = {
                {0x200, 0x200, "YUY2", 16, 0xFF00FF, 0xFF00, 0xFF000000, 0},
                {0x10000000, 0x10000000, "YUY2", 16, 0xFF00FF, 0xFF00, 0xFF000000, 0},
                {0x20000000, 0x20000000, "UYVY", 16, 0xFF00FF00, 0xFF, 0xFF0000, 0},
                {0x40000000, 0x40000000, "UYVY", 16, 0xFF00FF00, 0xFF, 0xFF0000, 0},
            };
            // Used when no row matches: flags 1, no character code, 8 bits and only an alpha mask.
            Rebuild chosen{0, 1, nullptr, 8, 0, 0, 0, 0xFF};
            for (const Rebuild& row : kRows) {
                if (pf.dwFlags & row.tested) {
                    chosen = row;
                    break;
                }
            }
            pf.dwSize = 32;
            pf.dwFlags = chosen.flags;
            // The first character goes into the lowest byte, so "YUY2" becomes 0x32595559.
            pf.dwFourCC = chosen.code
                              ? static_cast<DWORD>(chosen.code[0]) | static_cast<DWORD>(chosen.code[1]) << 8 |
                                    static_cast<DWORD>(chosen.code[2]) << 16 | static_cast<DWORD>(chosen.code[3]) << 24
                              : 0;
            pf.dwRGBBitCount = chosen.bits;
            pf.dwRBitMask = chosen.m1;
            pf.dwGBitMask = chosen.m2;
            pf.dwBBitMask = chosen.m3;
            pf.dwRGBAlphaBitMask = chosen.alpha;
        }
    }
    // Turns single-bit values into the numbering that the version 6 block below casts to
    // KQHwVideoFrameSetupDesc. A value with several bits, such as 3, becomes 0.
    if (v < 2) {
        switch (h.legacyFrameSetup) {
        case 1: h.legacyFrameSetup = 9; break;
        case 2: h.legacyFrameSetup = 3; break;
        case 4: h.legacyFrameSetup = 4; break;
        case 8: h.legacyFrameSetup = 5; break;
        case 16: h.legacyFrameSetup = 6; break;
        case 32: h.legacyFrameSetup = 7; break;
        case 64: h.legacyFrameSetup = 8; break;
        default: h.legacyFrameSetup = 0; break;
        }
    }
    // Each translation replaces its field only on success; otherwise the value read from the file
    // stays.
    if (v < 6) {
        const auto setup = static_cast<KQHwVideoFrameSetupDesc>(h.legacyFrameSetup);
        GUID format{};
        if (SUCCEEDED(KQHWDDPixelFormatToImageGuid(&h.legacyPixelFormat, setup, &format)))
            h.pixelFormat = format;
        KQVideoFieldDominance dominance = KQFD_Odd;
        if (SUCCEEDED(KQHWGetFieldDominance(setup, &dominance)))
            h.fieldDominance = dominance;
    }
    // Frames of files below version 11 start at the first sector: the sector size as
    // upgraded, since files below version 3 carried none.
    if (v < 11)
        m_dataStart = h.sectorSize;
}

// Reads and checks the header, then the index and the LUT. Members are filled along the way, and
// m_headerValid is set only as the last step, once every check has passed.
HRESULT CFENNIXFileParser::OpenRead(const wchar_t* path, const OpenArgs& args)
{
    m_fileFlags = kFlagsUnbufferedSequential;
    // Overlapped transfers are turned on only for unbuffered files; for a buffered one the request
    // is ignored without an error.
    if (args.overlapped && !m_buffered) {
        m_fileFlags |= kFlagOverlapped;
        m_scatterAllowed = TRUE;
        m_overlappedOn = TRUE;
    }
    // The read access is in force only for the OpenFile call; the caller's access comes back even
    // when the open fails.
    const DWORD access = m_access;
    m_access = GENERIC_READ;
    m_shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
    const DWORD disposition = m_disposition;
    m_disposition = OPEN_EXISTING;
    bool created = false;
    HRESULT hr = OpenFile(path, &created);
    m_access = access;
    if (FAILED(hr))
        return hr;
    if (disposition != 0)
        m_disposition = disposition; // an append through the saved state keeps its own file's disposition

    PoolBlock block(KQHW_FILE_HEADER_SIZE);
    if (!block)
        return E_OUTOFMEMORY;
    size_t got = 0;
    hr = ReadRange(block.get(), KQHW_FILE_HEADER_SIZE, 0, &got);
    if (FAILED(hr))
        return hr;
    tagKQHwFileHeader h;
    ReadFileHeader(block.get(), got, &h);
    // A header must be whole, of this kind and of a known version; a zero-filled or
    // foreign file is refused rather than read as frames.
    const bool kindKnown = h.fileType == GUID_KQHwVideoFileType || h.fileType == GUID_NULL;
    // A null file type is accepted, so it is the dwSize test that turns away a zero-filled block.
    // The count of bytes read is tested too, because a file shorter than the header gives a short
    // read.
    if (got < KQHW_FILE_HEADER_SIZE || h.dwSize != KQHW_FILE_HEADER_SIZE || !kindKnown ||
        h.dwVersion > KQHW_FILE_VERSION)
        return KQHW_E_BAD_FILE_HEADER;
    ULONGLONG fileLength = 0;
    hr = m_file->Length(&fileLength);
    if (FAILED(hr))
        return hr;
    m_header = h;
    // This and m_dataStart are the values for current versions; UpgradeHeader may replace both, so
    // they must be set before it runs.
    m_byteExact = h.compressed && !KSIsVcIDStoredAligned(h.compressionId);
    m_dataStart = h.dwSize;
    UpgradeHeader();

    // Frames packed this way are presented as plain uncompressed 10-bit frames, with the byte
    // order taken from the id: 2560 itself is little-endian, 2561 big-endian. Clearing the
    // compressed flag also makes m_indexed false below. This must follow UpgradeHeader, which
    // still needs the stored compression id.
    if (KSIsVcIDRGBPacked(m_header.compressionId)) {
        const bool mono = MonoFormat(m_header.pixelFormat);
        const bool bigEndian = m_header.compressionId > 2560;
        m_header.pixelFormat = mono ? (bigEndian ? VEMTUID_MONO_10BE : VEMTUID_MONO_10LE)
                                    : (bigEndian ? VEMTUID_RGB_10BE : VEMTUID_RGB_10LE);
        m_header.compressed = FALSE;
        m_header.compressionGuid = GUID_NULL;
        m_header.compressionParameter = 0;
        m_header.compressionId = 1;
    }

    // Every block the header places must lie inside the file.
    if ((m_header.indexOffset || m_header.indexBytes) &&
        !InsideFile(m_header.indexOffset, m_header.indexBytes, fileLength))
        return KQHW_E_BAD_FILE_HEADER;
    // The size limit matters as well as the place, because GetMetadata allocates this many bytes.
    // Offset and size both zero mean there is no block.
    if ((m_header.metadataOffset || m_header.metadataBytes) &&
        (!InsideFile(m_header.metadataOffset, m_header.metadataBytes, fileLength) ||
         m_header.metadataBytes > kMaxMetadataBytes))
        return KQHW_E_BAD_FILE_HEADER;
    if ((m_header.lutOffset || m_header.lutBytes) &&
        (!InsideFile(m_header.lutOffset, m_header.lutBytes, fileLength) || m_header.lutBytes > kMaxLutBlockBytes))
        return KQHW_E_BAD_FILE_HEADER;
    // Blocks are allocated in whole sectors: a sector past the limit is refused
    // before it can size an allocation.
    if (m_header.sectorSize > kMaxFileSectorBytes)
        return KQHW_E_BAD_FILE_HEADER;
    // Tested after the upgrade, since below version 11 the start is the sector size rather than
    // the header size. A file that ends exactly at its data start passes.
    if (m_dataStart > fileLength)
        return KQHW_E_BAD_FILE_HEADER;

    // Compressed frames of varying size cannot be found by multiplication, so they need the index.
    m_indexed = m_header.compressed && !m_header.fixedSize;
    if (m_indexed) {
        // The division drops a partial entry at the end of the index.
        const size_t entries = m_header.indexBytes / kIndexEntryBytes;
        std::vector<BYTE> bytes;
        try {
            bytes.resize(static_cast<size_t>(RoundForAllocation(m_header.indexBytes)));
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        if (!bytes.empty()) {
            hr = ReadRange(bytes.data(), m_header.indexBytes, m_header.indexOffset, &got);
            if (FAILED(hr))
                return hr;
            if (got < m_header.indexBytes)
                return KQHW_E_BAD_FILE_HEADER;
        }
        try {
            ReadIndexBytes(bytes.data(), entries, &m_index);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // Keeps the loop below, and later lookups by frame number, inside m_index when the header
        // claims more frames than the index describes.
        if (m_header.frameCount > entries)
            m_header.frameCount = entries;
        for (size_t i = 0; i < static_cast<size_t>(m_header.frameCount); ++i) {
            const HalIndexEntry& e = m_index[i];
            // The cast makes the sum 64-bit, so three large parts cannot wrap to a small size that
            // would pass the check.
            const ULONGLONG stored = static_cast<ULONGLONG>(e.lead) + e.payload + e.tail;
            if (!InsideFile(e.offset, stored, fileLength))
                return KQHW_E_BAD_FILE_HEADER;
        }
    } else if (m_header.frameCount > 0 && StoredFrameSize() > fileLength) {
        // Not even one frame of this size fits in the file.
        return KQHW_E_BAD_FILE_HEADER;
    }
    m_hasMetadata = m_header.metadataOffset != 0 && m_header.metadataBytes != 0;

    hr = ImportLut(args.format);
    if (FAILED(hr))
        return hr;

    // The stored value is not relied on: the flag is set again from byte 9 of the first frame. If
    // that read or its buffer fails, the flag stays 0 and the open still succeeds.
    m_header.runLength = 0;
    if (KSIsVcIDRLE(m_header.compressionId) && m_header.frameCount > 0) {
        PoolBlock first(8192);
        if (first && SUCCEEDED(ReadRange(first.get(), 8192, FrameOffset(0), &got)) && got > 9 && first.get()[9] == 1)
            m_header.runLength = 1;
    }
    const DWORD page = static_cast<DWORD>(PageSize());
    // Scatter transfers need frames of at most 8847360 bytes and, unless frames are byte-exact,
    // sectors of whole pages. With 4096-byte pages a sector of 8192 qualifies and 512 does not. A
    // sector size of 0 leaves no remainder, hence the second comparison. This step can only
    // withdraw the permission, not grant it.
    if (!(m_header.dwFrameBufferBytes < 8847361 && (m_byteExact || (SectorSize() % page == 0 && SectorSize() >= page))))
        m_scatterAllowed = FALSE;
    m_headerValid = TRUE;
    return S_OK;
}

// Makes sure m_header.lutId names a LUT the manager has, taking it from the file's block if
// needed. Without a ready manager the identity is left as it is and the open goes on.
HRESULT CFENNIXFileParser::ImportLut(const tagKQHwVideoFormat* format)
{
    platform::ComPtr<IKQLUTManager> luts = ReadyLutManager();
    if (!luts)
        return S_OK;
    if (m_header.lutOffset && m_header.lutBytes) {
        if (luts->HasLUT(m_header.lutId))
            return S_OK;
        // The file's own LUT joins the manager under its identity.
        std::vector<BYTE> block;
        try {
            block.resize(m_header.lutBytes);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        size_t got = 0;
        HRESULT hr = ReadRange(block.data(), block.size(), m_header.lutOffset, &got);
        if (FAILED(hr))
            return hr;
        if (got < block.size())
            return STG_E_READFAULT;
        ZMBPtr<ILUT> lut;
        hr = KQLutHelperImportFromBuffer(lut, block.data(), static_cast<ULONG>(block.size()));
        if (FAILED(hr))
            return hr;
        if (!lut)
            return E_UNEXPECTED;
        _zmbUID uid{};
        lut->GetUID(&uid);
        // The identity comes from the imported LUT itself, so that FinishFile can find it again
        // under m_header.lutId.
        m_header.lutId = ZMBToGUID(uid);
        lut->SetTag(4);
        return KQLutHelperAddToLutManager(lut);
    }
    // The file carries no LUT block and the manager does not know its identity, so the default for
    // the requested format takes its place.
    if (!luts->HasLUT(m_header.lutId))
        m_header.lutId = DefaultLutId(format);
    return S_OK;
}

// Opens the file twice: once through OpenRead to check it and load the header, index and LUT, then
// again for reading and writing.
HRESULT CFENNIXFileParser::OpenAppend(const wchar_t* path, const OpenArgs& args)
{
    OpenArgs readArgs = args;
    // The first pass reads only the header and blocks; whether overlapped transfers are used is
    // decided afresh below, from the header just read.
    readArgs.overlapped = FALSE;
    HRESULT hr = OpenRead(path, readArgs);
    if (FAILED(hr))
        return hr;
    // The read-only file is let go before the same path is opened with write access.
    m_file.reset();
    if (m_buffered) {
        m_fileFlags = kFlagsBufferedSequential;
    } else if (args.overlapped && SectorSize() == PageSize() && m_header.dwFrameBufferBytes < kMaxSystemTransfer) {
        m_fileFlags = kFlagsUnbufferedSequential | kFlagOverlapped;
        m_scatterAllowed = TRUE;
        m_overlappedOn = TRUE;
    } else {
        m_fileFlags = kFlagsUnbufferedSequential;
    }
    const DWORD disposition = m_disposition;
    m_disposition = OPEN_EXISTING;
    m_access = GENERIC_READ | GENERIC_WRITE;
    bool created = false;
    hr = OpenFile(path, &created);
    m_disposition = disposition;
    if (FAILED(hr))
        return hr;
    m_indexed = m_header.compressed && !m_header.fixedSize;
    // New frames go where the index stood, over the old one on disk. Its entries live on in
    // m_index, and FinishFile writes them back after the last frame.
    if (m_indexed)
        m_writePos = m_header.indexOffset ? m_header.indexOffset : m_dataStart;
    else
        m_writePos = FrameOffset(m_header.frameCount);
    // Close compares the write position with this to tell whether frames were added.
    m_appendStart = m_writePos;
    m_appending = TRUE;
    // Appended frames may overwrite the metadata on disk, so it is brought into memory now.
    // m_metadata is still empty at this point, which makes GetMetadata read from the file.
    if (m_hasMetadata) {
        BYTE* block = nullptr;
        DWORD bytes = 0;
        hr = GetMetadata(1, &block, &bytes);
        if (FAILED(hr))
            return hr;
        try {
            m_metadata.assign(block, block + bytes);
            m_metadata.resize(static_cast<size_t>(RoundForAllocation(bytes)), 0);
        } catch (...) {
            CoTaskMemFree(block);
            return E_OUTOFMEMORY;
        }
        CoTaskMemFree(block);
        m_metadataBytes = bytes;
    }
    return S_OK;
}

// Writes a first header at once so that frames can follow it; FinishFile replaces it with the
// final one. The block is allocated before the file is opened, so a lack of memory creates no
// file.
HRESULT CFENNIXFileParser::Create(const wchar_t* path, const OpenArgs& args)
{
    PoolBlock block(KQHW_FILE_HEADER_SIZE);
    if (!block)
        return E_OUTOFMEMORY;
    bool created = false;
    HRESULT hr = OpenFile(path, &created);
    if (FAILED(hr))
        return hr;
    hr = InitHeader(args);
    if (FAILED(hr))
        return hr;
    WriteFileHeader(m_header, block.get());
    hr = WriteRange(block.get(), KQHW_FILE_HEADER_SIZE, 0);
    if (FAILED(hr))
        return hr;
    m_writePos = m_dataStart = KQHW_FILE_HEADER_SIZE;
    return S_OK;
}

// Uses the same rounding as the buffer SetMetadata fills, which is the size FinishFile writes.
DWORD CFENNIXFileParser::GetMetadataReserve()
{
    return m_hasMetadata ? static_cast<DWORD>(RoundForAllocation(m_metadataBytes)) : 0;
}

// Replaces the metadata held in memory; the file changes only at Close. The old block is dropped
// before the arguments are checked, so a call refused for its kind or size leaves no metadata.
STDMETHODIMP CFENNIXFileParser::SetMetadata(DWORD kind, const BYTE* block, DWORD bytes)
{
    if (m_writeLocked || !m_file)
        return E_FAIL;
    m_metadata.clear();
    m_metadataBytes = 0;
    m_hasMetadata = FALSE;
    if (kind != 1)
        return E_UNEXPECTED;
    if (!block || bytes == 0 || bytes > kMaxMetadataBytes)
        return E_INVALIDARG;
    try {
        m_metadata.assign(block, block + bytes);
        // The buffer is zero-padded to its allocation size because it is written whole;
        // m_metadataBytes keeps the true length for the header.
        m_metadata.resize(static_cast<size_t>(RoundForAllocation(bytes)), 0);
    } catch (...) {
        m_metadata.clear();
        return E_OUTOFMEMORY;
    }
    m_metadataBytes = bytes;
    m_hasMetadata = TRUE;
    // Lets Close run RewriteClipInfo although this parser did not create the file.
    if (!CreatedHere())
        m_foreignFile = TRUE;
    return S_OK;
}

// Returns a copy that the caller frees with CoTaskMemFree. Without metadata the result is S_FALSE,
// with a null block and a size of 0.
STDMETHODIMP CFENNIXFileParser::GetMetadata(DWORD kind, BYTE** block, DWORD* bytes)
{
    if (kind != 1)
        return E_UNEXPECTED;
    if (!block || !bytes)
        return E_POINTER;
    *block = nullptr;
    *bytes = 0;
    if (!m_hasMetadata)
        return S_FALSE;
    // A block in memory takes precedence, since it may be newer than the one in the file.
    if (!m_metadata.empty()) {
        auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(m_metadataBytes));
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, m_metadata.data(), m_metadataBytes);
        *block = copy;
        *bytes = m_metadataBytes;
        return S_OK;
    }
    const DWORD size = m_header.metadataBytes;
    auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(size));
    if (!copy)
        return E_OUTOFMEMORY;
    size_t got = 0;
    HRESULT hr = ReadRange(copy, size, m_header.metadataOffset, &got);
    // A short read counts as a failure, so the caller does not get a partly filled block.
    if (FAILED(hr) || got < size) {
        CoTaskMemFree(copy);
        return FAILED(hr) ? hr : STG_E_READFAULT;
    }
    *block = copy;
    *bytes = size;
    return S_OK;
}

STDMETHODIMP CFENNIXFileParser::HasMetadata(DWORD kind)
{
    if (kind != 1)
        return E_UNEXPECTED;
    return m_hasMetadata ? S_OK : S_FALSE;
}

// Brings the clip duration in the metadata, and the header's frame count, into line with the span
// written. It works on the block in memory, so it must run before FinishFile writes that block.
HRESULT CFENNIXFileParser::RewriteClipInfo()
{
    tagKQHwStorageFormat format;
    VUSKStorageFormatFromFileHeader(m_header, format);

    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    GUID lut{};
    HRESULT hr = VUSKGetClipInfo(KQ_MT_IMAGE, &format, m_metadata.data(), m_metadataBytes, &planes, &quality, &infos,
                                 &count, &lut);
    if (FAILED(hr))
        return hr;
    // The end is exclusive: a span from 5 to 15 is 10 frames. An empty or reversed span gives 0
    // and leaves the block unchanged.
    const LONGLONG span = m_spanEnd > m_spanFirst ? m_spanEnd - m_spanFirst : 0;
    // Only a single clip info describes this file's frames; other counts are kept as they are.
    if (span > 0 && count == 1 && CreatedHere()) {
        infos[0].duration = span;
        tagVUSKDataSource source{};
        source.planes = planes;
        source.rgbLUTid = lut;
        platform::ComPtr<IStream> stream;
        hr = platform::CreateMemoryStream(nullptr, 0, stream.put());
        if (SUCCEEDED(hr))
            hr = VUSKBuildClipInfo(KQ_MT_IMAGE, L"", quality, source, infos, count, stream.get());
        std::vector<BYTE> bytes;
        if (SUCCEEDED(hr) && !platform::ReadWholeStream(stream.get(), bytes))
            hr = E_UNEXPECTED;
        // The same limit as in OpenRead, which would refuse a file with a larger block.
        if (SUCCEEDED(hr) && (bytes.empty() || bytes.size() > kMaxMetadataBytes))
            hr = E_UNEXPECTED;
        if (SUCCEEDED(hr)) {
            try {
                m_metadataBytes = static_cast<DWORD>(bytes.size());
                bytes.resize(static_cast<size_t>(RoundForAllocation(bytes.size())), 0);
                m_metadata = std::move(bytes);
                m_header.frameCount = static_cast<ULONGLONG>(span);
            } catch (...) {
                hr = E_OUTOFMEMORY;
            }
        }
    }
    VUSKReleaseClipInfos(infos, count);
    return hr;
}

// Writes the index, metadata and LUT one after another, cuts the file, and then writes the header.
// Each block is written padded, while the header records its true size. An error returns at once,
// before the header is touched.
HRESULT CFENNIXFileParser::FinishFile()
{
    ULONGLONG pos = RoundUpTo(m_writePos, kBlockAlign);
    if (m_indexed) {
        const size_t entries = m_index.size();
        if (entries > 0) {
            std::vector<BYTE> bytes;
            try {
                bytes.resize(static_cast<size_t>(RoundForAllocation(entries * kIndexEntryBytes)));
            } catch (...) {
                return E_OUTOFMEMORY;
            }
            WriteIndexBytes(m_index, entries, bytes.data());
            HRESULT hr = WriteRange(bytes.data(), bytes.size(), pos);
            if (FAILED(hr))
                return hr;
            m_header.indexOffset = pos;
            m_header.indexBytes = static_cast<DWORD>(entries * kIndexEntryBytes);
            pos = RoundUpTo(pos + bytes.size(), kBlockAlign);
        } else {
            m_header.indexOffset = 0;
            m_header.indexBytes = 0;
        }
        std::memset(m_header.reserved124, 0, 12);
        // Each counted frame must have an index entry, so the count is lowered to what the index
        // holds.
        if (m_header.frameCount > entries)
            m_header.frameCount = entries;
    }
    if (m_hasMetadata && !m_metadata.empty()) {
        HRESULT hr = WriteRange(m_metadata.data(), m_metadata.size(), pos);
        if (FAILED(hr))
            return hr;
        m_header.metadataOffset = pos;
        m_header.metadataBytes = m_metadataBytes;
        pos = RoundUpTo(pos + m_metadata.size(), kBlockAlign);
    } else {
        m_header.metadataOffset = 0;
        m_header.metadataBytes = 0;
    }
    // Cleared first, so that without a manager or a matching LUT the header names no LUT block.
    m_header.lutOffset = 0;
    m_header.lutBytes = 0;
    if (platform::ComPtr<IKQLUTManager> luts = ReadyLutManager()) {
        ZMBPtr<ILUT> lut;
        if (luts->FindLUT(m_header.lutId, lut.put()) == S_OK && lut) {
            void* exported = nullptr;
            ULONG exportedBytes = 0;
            HRESULT hr = KQLutHelperExportToBuffer(lut, &exported, exportedBytes);
            if (FAILED(hr))
                return hr;
            std::vector<BYTE> block;
            try {
                block.assign(static_cast<BYTE*>(exported), static_cast<BYTE*>(exported) + exportedBytes);
                block.resize(static_cast<size_t>(RoundForAllocation(exportedBytes)), 0);
            } catch (...) {
                CoTaskMemFree(exported);
                return E_OUTOFMEMORY;
            }
            // The exported buffer has been copied into the padded block and is freed on this path
            // and on the failed one.
            CoTaskMemFree(exported);
            hr = WriteRange(block.data(), block.size(), pos);
            if (FAILED(hr))
                return hr;
            m_header.lutOffset = pos;
            m_header.lutBytes = exportedBytes;
            pos = RoundUpTo(pos + block.size(), kBlockAlign);
        }
    }
    // Leaves one whole block after the last one written: with frames ending at 20000 and no blocks
    // to write, the position is 24576 and the file ends at 32768.
    pos += kBlockAlign;
    HRESULT hr = TruncateAt(pos);
    if (FAILED(hr))
        return hr;
    PoolBlock block(KQHW_FILE_HEADER_SIZE);
    if (!block)
        return E_OUTOFMEMORY;
    WriteFileHeader(m_header, block.get());
    hr = WriteRange(block.get(), KQHW_FILE_HEADER_SIZE, 0);
    if (SUCCEEDED(hr))
        m_writePos = KQHW_FILE_HEADER_SIZE;
    return hr;
}

// Flushes staged data, updates the clip info, finishes the file and then closes it through the
// base class. The first error is the one returned, but after the flush no error stops the later
// steps.
STDMETHODIMP CFENNIXFileParser::Close()
{
    HRESULT result = S_OK;
    // A failed flush returns before anything is released, so the file and its state are still
    // there for another call.
    if (m_stagingDecision == 1 && m_staging.block) {
        HRESULT hr = FlushStaging();
        if (FAILED(hr))
            return hr;
    }
    // A file appended to by a parser that did not create it is finished too when it
    // grew: otherwise its new frames would be written and never counted.
    const bool grown = m_appending && m_writePos > m_appendStart;
    const bool finish = m_file && !m_writeLocked && (CreatedHere() || grown);
    if (m_file && m_metadataBytes != 0 && (CreatedHere() || m_foreignFile)) {
        HRESULT hr = RewriteClipInfo();
        if (FAILED(hr))
            result = hr; // a malformed chunk does not stop the close
    }
    if (finish) {
        HRESULT hr = FinishFile();
        if (SUCCEEDED(result))
            result = hr;
    }
    m_metadata.clear();
    m_metadataBytes = 0;
    m_hasMetadata = FALSE;
    m_foreignFile = FALSE;
    m_appending = FALSE;
    m_appendStart = 0;
    // Runs even after an earlier error, so that a failure to finish the file does not skip the
    // base class's own closing.
    HRESULT hr = CFENNIXVideoFileParser::Close();
    return SUCCEEDED(result) ? hr : result;
}

} // namespace zandor
