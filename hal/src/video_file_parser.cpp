#include "video_file_parser.h"

#include "byte_fields.h"
#include "file_header.h"
#include "lut_access.h"
#include "module_state.h"

#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <kestral/video_compression_id.h>
#include <pendra/codec_manager.h>
#include <pirvel/mob_chain.h>
#include <platform/file.h>
#include <platform/text.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

namespace zandor {
namespace {

} // namespace

void WriteIndexBytes(const std::vector<HalIndexEntry>& index, size_t count, BYTE* out)
{
    std::memset(out, 0, count * kIndexEntryBytes);
    for (size_t i = 0; i < count && i < index.size(); ++i) {
        BYTE* e = out + i * kIndexEntryBytes;
        PutLe64(e, index[i].offset);
        PutLe32(e + 8, index[i].payload);
        PutLe32(e + 12, index[i].lead);
        PutLe32(e + 16, index[i].tail);
    }
}

bool ReadIndexBytes(const BYTE* bytes, size_t count, std::vector<HalIndexEntry>* out)
{
    out->clear();
    out->reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = bytes + i * kIndexEntryBytes;
        HalIndexEntry entry;
        entry.offset = Le64At(e);
        entry.payload = Le32At(e + 8);
        entry.lead = Le32At(e + 12);
        entry.tail = Le32At(e + 16);
        out->push_back(entry);
    }
    return true;
}

HRESULT WriteSuffix(const wchar_t* text, wchar_t* buffer)
{
    if (!buffer)
        return E_POINTER;
    std::wcscpy(buffer, text);
    return S_OK;
}

CFENNIXVideoFileParser::CFENNIXVideoFileParser(LONG parserId) : m_parserId(parserId)
{
    LockModule();
    // The default labels of uncompressed essence of the system's own registration.
    static const BYTE k[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                               0x0E, 0x04, 0x03, 0x01, 0x15, 0x00, 0x04, 0x00};
    static const BYTE c[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                               0x0E, 0x04, 0x03, 0x01, 0x02, 0x04, 0x00, 0x00};
    std::memcpy(m_labelK, k, 16);
    std::memcpy(m_labelC, c, 16);
}

CFENNIXVideoFileParser::~CFENNIXVideoFileParser()
{
    ReleaseStaging();
    m_file.reset();
    if (m_mobChain)
        m_mobChain->Release();
    if (m_companion)
        m_companion->Release();
    if (m_codecManager)
        m_codecManager->Release();
    if (HANDLE event = m_cachedEvent.exchange(nullptr))
        CloseHandle(event);
    UnlockModule();
}

bool CFENNIXVideoFileParser::MonoFormat(const GUID& f) const
{
    return f == VEMTUID_MONO_RAW_8_TD || f == VEMTUID_MONO_RAW_16_TD || f == VEMTUID_MONO_10LE ||
           f == VEMTUID_MONO_S2_14 || f == VEMTUID_MONO_FLOAT;
}

GUID CFENNIXVideoFileParser::DefaultLutId(const tagKQHwVideoFormat* format) const
{
    const int force = format && (format->dwAttributes & 0x1000) == 0 ? 1 : 0;
    return KQGetDefaultRGBALUTId(m_header.pixelFormat, m_header.dwWidth, m_header.dwHeight,
                                 static_cast<KQVideoConfig>(m_header.videoStandard), force);
}

// ---- geometry ----

DWORD CFENNIXVideoFileParser::IoUnit() const
{
    DWORD unit = m_volumeSector;
    if (m_scatterAllowed)
        unit = std::max<DWORD>(unit, static_cast<DWORD>(PageSize()));
    if (m_header.dwVersion >= 4)
        unit = std::max<DWORD>(unit, SectorSize());
    return unit;
}

DWORD CFENNIXVideoFileParser::ReadAlignment(bool scatter) const
{
    const DWORD page = static_cast<DWORD>(PageSize());
    const DWORD sector = SectorSize();
    if (sector % m_volumeSector == 0) {
        if (scatter && sector < page)
            return page;
        return sector;
    }
    return scatter ? std::max(page, m_volumeSector) : m_volumeSector;
}

ULONGLONG CFENNIXVideoFileParser::StoredFrameSize() const
{
    return RoundUpTo(static_cast<ULONGLONG>(m_header.prefixBytes) + m_header.extraLineBytes +
                         m_header.dwFrameBufferBytes,
                     SectorSize());
}

ULONGLONG CFENNIXVideoFileParser::FrameOffset(ULONGLONG frame) const
{
    if (m_indexed)
        return frame < m_index.size() ? m_index[frame].offset : m_dataStart;
    return m_dataStart + frame * StoredFrameSize();
}

ULONGLONG CFENNIXVideoFileParser::RoundForAllocation(ULONGLONG length) const
{
    return RoundUpTo(length, m_byteExact ? m_volumeSector : SectorSize());
}

bool CFENNIXVideoFileParser::FrameLayout(ULONGLONG frame, HalIndexEntry* layout) const
{
    if (m_indexed) {
        if (frame >= m_index.size())
            return false;
        *layout = m_index[frame];
        return true;
    }
    layout->offset = FrameOffset(frame);
    layout->lead = m_header.prefixBytes;
    layout->payload = m_header.extraLineBytes + m_header.dwFrameBufferBytes;
    layout->tail = 0;
    return true;
}

// ---- synchronous ranges ----

HRESULT CFENNIXVideoFileParser::ReadRange(BYTE* buffer, size_t length, ULONGLONG offset, size_t* got)
{
    *got = 0;
    if (!m_file)
        return STG_E_INVALIDHANDLE;
    const ULONGLONG align = m_file->Direct() ? std::max<DWORD>(m_volumeSector, 512) : 1;
    const size_t memAlign = m_file->MemoryAlignment();
    while (*got < length) {
        const ULONGLONG at = offset + *got;
        const size_t want = static_cast<size_t>(std::min<ULONGLONG>(length - *got, kMaxSystemTransfer));
        BYTE* dst = buffer + *got;
        const bool aligned = at % align == 0 && want % align == 0 && reinterpret_cast<uintptr_t>(dst) % memAlign == 0;
        DWORD done = 0;
        HRESULT hr;
        if (aligned) {
            IoPiece piece{dst, want};
            hr = m_file->Transfer(false, &piece, 1, at, nullptr, &done);
        } else {
            // A bounce block covering the aligned window around the range.
            const ULONGLONG start = at / align * align;
            const size_t window = static_cast<size_t>(RoundUpTo(at + want - start, align));
            PoolBlock bounce(window);
            if (!bounce)
                return E_OUTOFMEMORY;
            IoPiece piece{bounce.get(), window};
            DWORD read = 0;
            hr = m_file->Transfer(false, &piece, 1, start, nullptr, &read);
            const size_t skip = static_cast<size_t>(at - start);
            done = read > skip ? static_cast<DWORD>(std::min<size_t>(read - skip, want)) : 0;
            if (done)
                std::memcpy(dst, bounce.get() + skip, done);
        }
        if (FAILED(hr))
            return hr;
        *got += done;
        if (done < want)
            break;
    }
    return S_OK;
}

HRESULT CFENNIXVideoFileParser::WriteRange(const BYTE* buffer, size_t length, ULONGLONG offset)
{
    if (!m_file)
        return E_HANDLE;
    const size_t unit = m_file->Direct() ? std::max<DWORD>(m_volumeSector, 512) : 1;
    const size_t memAlign = m_file->MemoryAlignment();
    size_t written = 0;
    while (written < length) {
        const size_t left = length - written;
        size_t want = static_cast<size_t>(std::min<ULONGLONG>(left, kMaxSystemTransfer));
        const BYTE* src = buffer + written;
        DWORD done = 0;
        HRESULT hr;
        if (want % unit == 0 && reinterpret_cast<uintptr_t>(src) % memAlign == 0) {
            IoPiece piece{const_cast<BYTE*>(src), want};
            hr = m_file->Transfer(true, &piece, 1, offset + written, nullptr, &done);
        } else {
            // A copy into a zeroed pool block; a last part that does not fill a
            // sector becomes one whole sector of zero padding.
            want = std::min<size_t>(want, 4u << 20);
            const size_t whole = RoundUpTo(want, unit);
            PoolBlock bounce(whole);
            if (!bounce)
                return E_OUTOFMEMORY;
            std::memcpy(bounce.get(), src, want);
            IoPiece piece{bounce.get(), whole};
            hr = m_file->Transfer(true, &piece, 1, offset + written, nullptr, &done);
            if (SUCCEEDED(hr) && done >= whole)
                done = static_cast<DWORD>(want);
        }
        if (FAILED(hr))
            return hr;
        if (done < want)
            return STG_E_WRITEFAULT;
        written += want;
    }
    return S_OK;
}

HRESULT CFENNIXVideoFileParser::TruncateAt(ULONGLONG length)
{
    if (!m_file)
        return E_INVALIDARG;
    return m_file->SetLength(length);
}

// ---- open and close ----

HRESULT CFENNIXVideoFileParser::OpenFile(const wchar_t* path, bool* created)
{
    HalFileOpen how;
    HRESULT hr = NativePath(path, &how.nativePath);
    if (FAILED(hr))
        return hr;
    how.access = m_access;
    how.disposition = m_disposition;
    how.flags = m_fileFlags;
    const bool direct = !m_buffered && (m_fileFlags & 0x20000000u) != 0;
    hr = CHalFile::Open(how, direct, &m_file, created);
    if (SUCCEEDED(hr) && direct && !m_file->Direct()) {
        // The file system refused unbuffered transfers: the parser takes its buffered mode.
        m_buffered = TRUE;
        m_overlappedOn = FALSE;
        m_scatterAllowed = FALSE;
    }
    return hr;
}

void CFENNIXVideoFileParser::BeginWrappedRead(const OpenArgs& args)
{
    m_fileFlags = kFlagsUnbufferedSequential;
    if (args.overlapped && !m_buffered) {
        m_fileFlags |= kFlagOverlapped;
        m_scatterAllowed = TRUE;
        m_overlappedOn = TRUE;
    }
    m_disposition = OPEN_EXISTING;
}

void CFENNIXVideoFileParser::LimitScatterOfWrappedRead()
{
    const DWORD page = static_cast<DWORD>(PageSize());
    const bool sectorPages = SectorSize() != 0 && SectorSize() % page == 0;
    if (!((m_byteExact && m_header.dwFrameBufferBytes < 0x870001) || sectorPages))
        m_scatterAllowed = FALSE;
}

HRESULT CFENNIXVideoFileParser::InitHeader(const OpenArgs& a)
{
    const tagKQHwVideoFormat& f = *a.format;
    m_header = tagKQHwFileHeader{};
    m_header.dwSize = KQHW_FILE_HEADER_SIZE;
    m_header.dwVersion = KQHW_FILE_VERSION;
    m_header.fileType = GUID_KQHwVideoFileType;
    m_header.sectorSize = m_byteExact ? 1 : 8192;
    m_header.videoStandard = f.videoConfig;
    m_header.frameRate = f.dFrameRate;
    m_header.dwWidth = f.dwWidth;
    m_header.dwHeight = f.dwHeight;
    m_header.aspectX = f.dwAspectNumerator;
    m_header.aspectY = f.dwAspectDenominator;
    m_header.pixelFormat = f.idImageFormat;
    m_header.fieldDominance = f.fieldDominance;
    m_header.extraLines = f.dwAncillaryLines;
    m_header.prefixBytes = 0;
    if (a.compressed && a.fixedSize) {
        m_header.dwFrameBufferBytes = 0; // the first frame written sets it
    } else {
        ULONG bytes = 0;
        HRESULT hr =
            KQHWComputeBufferSize(static_cast<LONG>(f.dwWidth), static_cast<LONG>(f.dwHeight), f.idImageFormat, &bytes);
        if (FAILED(hr))
            return hr;
        m_header.dwFrameBufferBytes = bytes;
    }
    if (a.compressed) {
        m_header.compressed = TRUE;
        m_header.compressionGuid = a.compression;
        m_header.compressionParameter = a.parameter;
        m_header.compressionId = a.id;
        m_header.compressionRatio = a.ratio;
        m_header.fixedSize = a.fixedSize;
    } else {
        m_header.compressed = FALSE;
        m_header.compressionId = 1;
        m_header.compressionRatio = 1.0;
    }
    platform::ComPtr<IKQLUTManager> luts = QueryLutManager();
    if (!luts)
        m_header.lutId = DefaultLutId(a.format);
    else if (KQHWIsColorManaged(m_header.pixelFormat) && luts->GetSelectedLUTFlag())
        m_header.lutId = luts->GetSelectedLUT();
    else
        m_header.lutId = luts->GetDefaultLUTId();
    m_headerValid = TRUE;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format,
                                          BOOL compressed, BOOL fixedSize, GUID compression, DWORD parameter, DWORD id,
                                          double ratio, LONG reserved, BOOL overlapped, LONG reserved2)
{
    if (!path)
        return E_POINTER;
    Close();
    m_path = path;
    // The storage probe: sector size of the volume; network file systems go buffered.
    bool network = false;
    std::string native;
    if (SUCCEEDED(NativePath(path, &native)))
        m_volumeSector = VolumeSectorSize(native, &network);
    m_network = network;
    if (network) {
        overlapped = FALSE;
        m_buffered = TRUE;
    }

    OpenArgs args;
    args.format = format;
    args.compressed = compressed;
    args.fixedSize = fixedSize;
    args.compression = compression;
    args.parameter = parameter;
    args.id = id;
    args.ratio = ratio;
    args.reserved = reserved;
    args.overlapped = overlapped;
    args.reserved2 = reserved2;
    const DWORD dispatch = mode & ~(KQHW_OPEN_TEMPORARY | KQHW_OPEN_VISIBLE);
    HRESULT hr;
    bool createdByCall = false;
    if (dispatch == KQHW_OPEN_READ) {
        hr = OpenRead(path, args);
        if (SUCCEEDED(hr) && overlapped && !m_scatterAllowed) {
            return Open(path, mode, format, compressed, fixedSize, compression, parameter, id, ratio, reserved, FALSE,
                        reserved2);
        }
    } else if (dispatch == KQHW_OPEN_APPEND) {
        m_writeLocked = FALSE;
        if (m_saved) {
            const SavedState& s = m_savedState;
            m_header = s.header;
            m_headerValid = s.headerValid;
            m_indexed = s.indexed;
            m_scatterAllowed = s.scatter;
            m_overlappedOn = s.overlapped;
            m_storageBytesPerFrame = s.storage[0];
            m_storageValue = s.storage[1];
            m_storageCache = s.storage[2];
            m_disposition = s.disposition;
            m_fileFlags = s.fileFlags;
            m_shareMode = s.shareMode;
            m_byteExact = s.byteExact;
            m_spanFirst = s.spanFirst;
            m_spanEnd = s.spanEnd;
            m_saved = FALSE;
        }
        m_access |= GENERIC_WRITE;
        hr = OpenAppend(path, args);
    } else if (dispatch == KQHW_OPEN_CREATE) {
        m_writing = TRUE;
        m_writeLocked = FALSE;
        m_indexed = compressed && !fixedSize;
        m_byteExact = compressed && !KSIsVcIDStoredAligned(id);
        if (!format) {
            hr = E_POINTER;
        } else {
            m_fileFlags = kFlagsUnbufferedSequential;
            if (m_buffered) {
                m_fileFlags = kFlagsBufferedSequential;
                overlapped = FALSE;
            } else {
                ULONG frameBytes = 0;
                if (overlapped &&
                    SUCCEEDED(KQHWComputeBufferSize(static_cast<LONG>(format->dwWidth),
                                                    static_cast<LONG>(format->dwHeight), format->idImageFormat,
                                                    &frameBytes)) &&
                    frameBytes < kMaxSystemTransfer) {
                    m_fileFlags |= kFlagOverlapped;
                    m_scatterAllowed = TRUE;
                    m_overlappedOn = TRUE;
                } else {
                    overlapped = FALSE;
                }
            }
            m_shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
            m_disposition = CREATE_NEW;
            if (mode & KQHW_OPEN_TEMPORARY) {
                m_fileFlags |= FILE_FLAG_DELETE_ON_CLOSE;
                m_disposition = CREATE_ALWAYS;
                m_shareMode |= FILE_SHARE_DELETE;
            }
            if (!(mode & KQHW_OPEN_VISIBLE))
                m_fileFlags |= kFlagsHiddenNotIndexed; // no meaning on this system's files
            m_access = GENERIC_READ | GENERIC_WRITE;
            args.overlapped = overlapped;
            args.temporary = (mode & KQHW_OPEN_TEMPORARY) ? TRUE : FALSE;
            args.hidden = (mode & KQHW_OPEN_VISIBLE) ? FALSE : TRUE;
            // Whether this call made the file decides what a failure may delete.
            const bool existed = GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
            hr = Create(path, args);
            createdByCall = !existed && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
        }
    } else {
        hr = E_INVALIDARG;
    }
    if (SUCCEEDED(hr)) {
        m_mono = MonoFormat(m_header.pixelFormat);
        return hr;
    }
    if (m_disposition == CREATE_NEW || m_disposition == CREATE_ALWAYS)
        m_disposition = OPEN_EXISTING; // so that Close saves nothing
    Close();
    if (createdByCall)
        DeleteFileW(path);
    return hr;
}

void CFENNIXVideoFileParser::SaveState()
{
    SavedState& s = m_savedState;
    s.header = m_header;
    s.headerValid = m_headerValid;
    s.indexed = m_indexed;
    s.scatter = m_scatterAllowed;
    s.overlapped = m_overlappedOn;
    s.storage[0] = m_storageBytesPerFrame;
    s.storage[1] = m_storageValue;
    s.storage[2] = m_storageCache;
    s.disposition = m_disposition;
    s.fileFlags = m_fileFlags;
    s.shareMode = m_shareMode;
    s.byteExact = m_byteExact;
    s.spanFirst = m_spanFirst;
    s.spanEnd = m_spanEnd;
    m_saved = TRUE;
}

void CFENNIXVideoFileParser::ResetState()
{
    m_writeLocked = TRUE;
    m_writing = FALSE;
    m_headerValid = FALSE;
    m_indexed = FALSE;
    m_buffered = FALSE;
    m_scatterAllowed = FALSE;
    m_overlappedOn = FALSE;
    m_storageBytesPerFrame = m_storageValue = m_storageCache = 0;
    m_disposition = 0;
    m_access = GENERIC_READ;
    m_fileFlags = 0;
    m_shareMode = 0;
    m_byteExact = FALSE;
    m_dataStart = 0;
    m_header = tagKQHwFileHeader{};
    m_header.dwSize = 0;
    m_spanFirst = m_spanEnd = 0;
    if (m_mobChain) {
        m_mobChain->Release();
        m_mobChain = nullptr;
    }
    if (m_companion) {
        m_companion->Release();
        m_companion = nullptr;
    }
    ReleaseStaging();
    m_stagingDecision = 0;
}

STDMETHODIMP CFENNIXVideoFileParser::Close()
{
    // A written file whose bytes do not reach the disk is a failed file, not a closed one.
    HRESULT synced = S_OK;
    if (m_file) {
        if (m_file->Writable())
            synced = m_file->Flush();
        m_file.reset();
    }
    m_index.clear();
    m_writePos = 0;
    m_path.clear();
    if (CreatedHere())
        SaveState();
    ResetState();
    return FAILED(synced) ? synced : S_OK;
}

// ---- reserve and finish ----

STDMETHODIMP CFENNIXVideoFileParser::ReserveFrames(LONGLONG, LONGLONG count)
{
    if (!m_file)
        return E_HANDLE;
    if (m_writePos > m_dataStart || CreatedHere())
        return S_OK;
    if (!m_buffered) {
        ULONGLONG bytes = static_cast<ULONGLONG>(static_cast<DWORD>(count)) * m_header.dwFrameBufferBytes;
        if (m_header.compressionRatio > 0)
            bytes = static_cast<ULONGLONG>(static_cast<double>(bytes) / m_header.compressionRatio);
        const ULONGLONG unit = RoundForAllocation(bytes);
        if (unit == 0)
            return E_FAIL;
        const ULONGLONG size = (bytes / unit + 1) * unit;
        HRESULT hr = TruncateAt(size);
        if (FAILED(hr))
            return hr;
        m_reservedSize = size;
    }
    m_writePos = m_dataStart;
    if (StagingUsed())
        return PrepareStaging(m_writePos);
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::FinishWrite(BOOL)
{
    if (!m_file || m_writePos <= m_dataStart)
        return S_OK;
    if (m_stagingDecision == 1) {
        HRESULT hr = FlushStaging();
        if (FAILED(hr))
            return hr;
        ReleaseStaging();
    }
    ULONGLONG length = m_writePos + GetMetadataReserve() + KQHW_FILE_HEADER_SIZE;
    if (m_indexed)
        length += RoundForAllocation(m_index.size() * kIndexEntryBytes);
    // Defragmentation has no meaning on this system's file systems.
    return TruncateAt(length);
}

// ---- header and properties ----

STDMETHODIMP CFENNIXVideoFileParser::GetInfoRecord(tagKQHwFileHeader* header)
{
    if (!header)
        return E_POINTER;
    if (!m_headerValid)
        return E_FAIL;
    const DWORD asked = header->dwSize;
    if (asked >= sizeof(tagKQHwFileHeader)) {
        *header = m_header;
        return S_OK;
    }
    // A caller that asks fewer bytes gets the fields that fit its size in the byte form.
    BYTE bytes[KQHW_FILE_HEADER_SIZE];
    zandor::WriteFileHeader(m_header, bytes);
    tagKQHwFileHeader partial;
    zandor::ReadFileHeader(bytes, std::min<DWORD>(asked, KQHW_FILE_HEADER_SIZE), &partial);
    *header = partial;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::SetCompression(GUID compression, DWORD parameter, DWORD id, double ratio)
{
    if (m_writeLocked || !m_file)
        return E_FAIL;
    if (!m_header.compressed)
        return S_FALSE;
    m_header.compressionGuid = compression;
    m_header.compressionParameter = parameter;
    m_header.compressionId = id;
    m_header.compressionRatio = ratio;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetCompression(BOOL* compressed, GUID* compression, DWORD* parameter, DWORD* id,
                                                    double* ratio)
{
    const bool c = m_header.compressed != FALSE;
    if (compressed)
        *compressed = c ? TRUE : FALSE;
    if (compression)
        *compression = c ? m_header.compressionGuid : GUID_NULL;
    if (parameter)
        *parameter = c ? m_header.compressionParameter : 0;
    if (id)
        *id = c ? m_header.compressionId : 1;
    if (ratio)
        *ratio = c ? m_header.compressionRatio : 1.0;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::SetHeadroom(DWORD bytes)
{
    // A created MXF file has no handle until its mob chain arrives; its frame layout is set before that.
    if (m_writeLocked || (!m_file && !m_writing))
        return E_FAIL;
    if (bytes >= RoundForAllocation(1))
        return E_INVALIDARG;
    if (m_header.compressed && !m_header.fixedSize && bytes != 0)
        return E_INVALIDARG;
    if (m_header.frameCount != 0 && m_header.prefixBytes != 0 && bytes != m_header.prefixBytes)
        return E_INVALIDARG;
    m_header.prefixBytes = bytes;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameSkew(LONGLONG frame, DWORD* skew)
{
    if (!skew)
        return E_POINTER;
    const DWORD align = ReadAlignment(false);
    if (frame == -1 || align == SectorSize() || m_byteExact) {
        *skew = m_header.prefixBytes;
        return S_OK;
    }
    const ULONGLONG offset = FrameOffset(static_cast<ULONGLONG>(frame));
    *skew = static_cast<DWORD>(offset % align) + m_header.prefixBytes;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetVideoStandard(LONG* standard)
{
    if (!standard)
        return E_POINTER;
    *standard = m_header.videoStandard;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameSlotSize(DWORD* bytesPerFrame, DWORD* storageValue)
{
    if (!bytesPerFrame || !storageValue)
        return E_POINTER;
    if (m_storageBytesPerFrame) {
        *bytesPerFrame = m_storageBytesPerFrame;
        *storageValue = m_storageValue;
        return S_OK;
    }
    if (m_path.empty() || !m_file)
        return STG_E_INVALIDHANDLE;
    // No shared-storage drives here: the storage value is 0.
    ULONGLONG bytes =
        static_cast<ULONGLONG>(m_header.extraLineBytes) + m_header.prefixBytes + m_header.dwFrameBufferBytes;
    if (m_byteExact && m_header.fixedSize)
        bytes += 2ull * IoUnit();
    bytes = RoundUpTo(bytes, IoUnit());
    if (bytes == 0 || bytes > 0xFFFFFFFFull)
        return E_FAIL;
    m_storageBytesPerFrame = static_cast<DWORD>(bytes);
    m_storageValue = 0;
    *bytesPerFrame = m_storageBytesPerFrame;
    *storageValue = 0;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameSizeWithExtraLines(DWORD* bytes, DWORD*)
{
    if (!bytes)
        return E_POINTER;
    ULONG size = 0;
    HRESULT hr =
        KQHWComputeBufferSize(static_cast<LONG>(m_header.dwWidth),
                              static_cast<LONG>(m_header.dwHeight + m_header.extraLines), m_header.pixelFormat, &size);
    if (FAILED(hr))
        size = 0;
    const ULONGLONG rounded = RoundUpTo(static_cast<ULONGLONG>(size) + m_header.prefixBytes, IoUnit());
    if (size == 0 || rounded == 0 || rounded > 0xFFFFFFFFull)
        return E_FAIL;
    *bytes = static_cast<DWORD>(rounded);
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetAlignment(DWORD* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = m_byteExact ? SectorSize() : ReadAlignment(false);
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetRaster(DWORD* width, DWORD* height)
{
    if (!width || !height)
        return E_POINTER;
    *width = m_header.dwWidth;
    *height = m_header.dwHeight;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameSize(LONGLONG frame, DWORD* bytes, DWORD* skew)
{
    if (!bytes || !skew)
        return E_POINTER;
    if (frame != -1 && (frame < 0 || static_cast<ULONGLONG>(frame) >= m_header.frameCount))
        return E_INVALIDARG;
    if (m_indexed && frame != -1) {
        if (static_cast<ULONGLONG>(frame) >= m_index.size())
            return E_POINTER;
        const HalIndexEntry& e = m_index[static_cast<size_t>(frame)];
        *bytes = e.lead + e.payload + e.tail;
    } else {
        *bytes = m_header.dwFrameBufferBytes;
    }
    return GetFrameSkew(frame, skew);
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameFill(LONGLONG frame, DWORD* lead, DWORD* tail)
{
    if (!lead || !tail)
        return E_POINTER;
    *lead = *tail = 0;
    if (!m_indexed)
        return S_OK;
    if (frame < 0 || static_cast<ULONGLONG>(frame) >= m_index.size())
        return E_POINTER;
    *lead = m_index[static_cast<size_t>(frame)].lead;
    *tail = m_index[static_cast<size_t>(frame)].tail;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameCount(ULONGLONG* count)
{
    if (!count)
        return E_POINTER;
    *count = m_header.frameCount;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetFrameOffset(LONGLONG frame, ULONGLONG* offset)
{
    if (!offset)
        return E_POINTER;
    if (frame < 0 || static_cast<ULONGLONG>(frame) >= m_header.frameCount) {
        *offset = 0;
        return E_INVALIDARG;
    }
    *offset = FrameOffset(static_cast<ULONGLONG>(frame));
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetPixelFormat(GUID* format, LONG* fieldDominance)
{
    if (!format || !fieldDominance)
        return E_POINTER;
    *format = m_header.pixelFormat;
    *fieldDominance = m_header.fieldDominance;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetMobChainInfo(IMobChainInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = m_mobChain;
    if (m_mobChain)
        m_mobChain->AddRef();
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetDataStart(ULONGLONG* start)
{
    if (!start)
        return E_POINTER;
    *start = m_dataStart;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::SetExtraSize(DWORD value)
{
    if (m_writeLocked || (!m_file && !m_writing))
        return E_FAIL;
    if (value)
        m_header.extraLineBytes = value;
    else
        m_header.extraLines = 0;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetExtraSizes(DWORD* lines, DWORD* bytes)
{
    if (!lines || !bytes)
        return E_POINTER;
    *lines = m_header.extraLines;
    *bytes = m_header.extraLineBytes;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetCompressionId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = m_header.compressionId;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::SetCompanionParser(IKQHwFileParser* parser)
{
    if (parser)
        parser->AddRef();
    if (m_companion)
        m_companion->Release();
    m_companion = parser;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::SetLUTId(GUID lut)
{
    m_header.lutId = lut;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::GetLUTId(GUID* lut)
{
    if (!lut)
        return E_INVALIDARG;
    *lut = m_header.lutId;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::AttachMobChainInfo(IMobChainInfo* mobChain)
{
    if (mobChain)
        mobChain->AddRef();
    if (m_mobChain)
        m_mobChain->Release();
    m_mobChain = mobChain;
    return S_OK;
}

STDMETHODIMP CFENNIXVideoFileParser::SetAspectRatio(DWORD x, DWORD y)
{
    m_header.aspectX = x;
    m_header.aspectY = y;
    return S_OK;
}

HRESULT CFENNIXVideoFileParser::MarkFrameWritten(LONGLONG frame)
{
    if (m_spanEnd <= m_spanFirst) {
        m_spanFirst = frame;
        m_spanEnd = frame + 1;
    } else {
        m_spanFirst = std::min(m_spanFirst, frame);
        m_spanEnd = std::max(m_spanEnd, frame + 1);
    }
    return S_OK;
}

} // namespace zandor
