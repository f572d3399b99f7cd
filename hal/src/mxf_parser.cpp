/*
 * Parses MXF files by leaving the file and its header to a storage object, while frames go through
 * the base class and m_file, which borrows the storage's essence handle. A read opens the storage
 * at once but mostly takes the handle later, at the first ReadFrames or GetFrameSlotSize. Create
 * and append opens settle only the header and flags; SetMobChainInfo then makes the file, writes
 * its header and takes the handle. Close writes the totals and index through the mob chain, then
 * lets go of m_file before the storage that owns its handle.
 */
#include "mxf_parser.h"

#include "byte_fields.h"
#include "essence_labels.h"

#include <corbel/generic_objects.h>
#include <kestral/video_compression_id.h>
#include <platform/file.h>
#include <vusk/file_names.h>

#include <cstring>
#include <mutex>

namespace zandor {
namespace {

std::mutex& ClassFactoryLock()
{
    static std::mutex lock;
    return lock;
}

MobChainClassFactory& ClassFactory()
{
    static MobChainClassFactory factory;
    return factory;
}

} // namespace

void SetMobChainClassFactoryForTesting(MobChainClassFactory factory)
{
    std::lock_guard hold(ClassFactoryLock());
    ClassFactory() = std::move(factory);
}

HRESULT CreateMobChainClass(REFCLSID clsid, REFIID iid, void** out)
{
    MobChainClassFactory factory;
    {
        // The factory is copied under the lock and called after it is let go, so a factory may
        // itself come back to these functions without a deadlock on the mutex.
        std::lock_guard hold(ClassFactoryLock());
        factory = ClassFactory();
    }
    return factory ? factory(clsid, iid, out) : KQCoCreateInstance(clsid, iid, out);
}

CFENNIXMxfFileParser::~CFENNIXMxfFileParser()
{
    // The result is dropped here, so a caller that must know whether the file was finished has to
    // call Close itself.
    Close();
}

IUnknown* CFENNIXMxfFileParser::RawStorage()
{
    // Queried once per storage and kept. The reference belongs to m_raw and is released along with
    // the storage, so callers borrow the pointer and must not release it. It is null without a
    // storage or when the query fails.
    if (!m_raw && m_storage)
        m_storage->QueryInterface(IID_IAAFRawStorage, reinterpret_cast<void**>(&m_raw));
    return m_raw;
}

STDMETHODIMP CFENNIXMxfFileParser::Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format,
                                        BOOL compressed, BOOL fixedSize, GUID compression, DWORD parameter, DWORD id,
                                        double ratio, LONG reserved, BOOL overlapped, LONG reserved2)
{
    Close();
    // The base deletes a file that a failed create made, and leaves one that stood before alone.
    HRESULT hr = CFENNIXVideoFileParser::Open(path, mode, format, compressed, fixedSize, compression, parameter, id,
                                              ratio, reserved, overlapped, reserved2);
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    // ReadFrames acts on this flag at the first read.
    m_reopenPending = mode == KQHW_OPEN_READ;
    m_repeatFirstWrite = mode == KQHW_OPEN_APPEND;
    return hr;
}

HRESULT CFENNIXMxfFileParser::TakeEssenceHandle()
{
    HANDLE handle = nullptr;
    HRESULT hr = (m_storage->*pirvel_names::GetEssenceHandle)(&handle);
    if (FAILED(hr))
        return hr;
    if (!handle)
        return E_FAIL;
    // The wrapper does not own the handle: m_file has to go before the storage closes. Whether it
    // may write follows from the access the parser was opened with.
    m_file = CHalFile::FromHandle(handle, (m_access & GENERIC_WRITE) != 0);
    return S_OK;
}

HRESULT CFENNIXMxfFileParser::OpenRead(const wchar_t* path, const OpenArgs& args)
{
    BeginWrappedRead(args);
    HRESULT hr = CreateMobChainClass(CLSID_KLVStorage, IID_IKLVStorage, reinterpret_cast<void**>(&m_storage));
    if (FAILED(hr))
        return hr;
    hr = (m_storage->*pirvel_names::OpenForRead)(path, m_fileFlags);
    if (FAILED(hr))
        return hr;
    // This chain serves only to fetch the video description and goes at the end of the call;
    // m_mobChain stays empty until GetMobChainInfo loads it.
    platform::ComPtr<IMobChainInfo> chain;
    hr = CreateMobChainClass(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void());
    if (FAILED(hr))
        return hr;
    TRASKEL::VideoFormatDescription description{};
    hr = (chain.get()->*pirvel_names::GetVideoDescription)(reinterpret_cast<IAAFRawStorage*>(RawStorage()),
                                                           &description);
    if (FAILED(hr))
        return hr;
    hr = LoadDescription(description.bytes, sizeof(description.bytes));
    if (FAILED(hr))
        return hr;
    // Needs the header that LoadDescription has just filled, as does the RLE test below.
    m_byteExact = m_header.compressed && !KSIsVcIDStoredAligned(m_header.compressionId);
    LimitScatterOfWrappedRead();
    // RLE material gets its handle at open. With m_file already set, the first ReadFrames does not
    // reopen the storage.
    if (KSIsVcIDRLE(m_header.compressionId) && !m_file) {
        hr = TakeEssenceHandle();
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CFENNIXMxfFileParser::OpenAppend(const wchar_t*, const OpenArgs& args)
{
    if (!args.format)
        return E_POINTER;
    HRESULT hr = InitHeader(args);
    if (FAILED(hr))
        return hr;
    if (m_buffered) {
        // Buffered files never turn overlapped transfers on. Otherwise they need three things
        // here: the caller's request, sectors as large as a page, and frames below
        // kMaxSystemTransfer. When one is missing the open still succeeds, without overlapped
        // transfers.
        m_fileFlags = kFlagsBufferedSequential;
    } else if (args.overlapped && SectorSize() == PageSize() && m_header.dwFrameBufferBytes < kMaxSystemTransfer) {
        m_fileFlags |= kFlagOverlapped;
        m_scatterAllowed = TRUE;
        m_overlappedOn = TRUE;
    }
    return S_OK;
}

HRESULT CFENNIXMxfFileParser::Create(const wchar_t*, const OpenArgs& args)
{
    // The storage makes the file when the mob chain arrives.
    HRESULT hr = InitHeader(args);
    if (FAILED(hr))
        return hr;
    if (m_buffered) {
        m_fileFlags |= kFlagsBufferedSequential;
    } else if (args.overlapped) {
        // Unlike an append, a create asks nothing of sector or frame size before it allows
        // overlapped transfers.
        m_fileFlags |= kFlagOverlapped;
        m_scatterAllowed = TRUE;
        m_overlappedOn = TRUE;
    }
    if (args.temporary)
        m_fileFlags |= FILE_FLAG_DELETE_ON_CLOSE;
    if (args.hidden)
        m_fileFlags |= kFlagsHiddenNotIndexed;
    return S_OK;
}

STDMETHODIMP CFENNIXMxfFileParser::SetMobChainInfo(IMobChainInfo* mobChain)
{
    if (!mobChain)
        return E_POINTER;
    // A storage already in place means that the file is open for reading or has been made, so a
    // second mob chain is refused.
    if (m_storage)
        return E_UNEXPECTED;
    HRESULT hr = CFENNIXVideoFileParser::SetMobChainInfo(mobChain);
    if (FAILED(hr))
        return hr;
    hr = (mobChain->*pirvel_names::SetEssenceLayout)(m_mono ? 2 : 1);
    if (FAILED(hr))
        return hr;
    // The labels are chosen before the storage makes the file, so that an essence
    // without labels leaves no file behind.
    {
        platform::ComPtr<IMobChainStreamInfo> stream;
        platform::ComPtr<IMobChainChunk> chunk;
        hr = (mobChain->*pirvel_names::GetStreamObjects)(stream.put(), chunk.put());
        if (FAILED(hr))
            return hr;
        // The chunk's attributes come first and the stream's serve when there is no chunk; with
        // neither, media stays null and the call fails. The video attributes only have to exist:
        // the labels themselves are chosen from the header.
        platform::ComPtr<IMobChainMediaAttributes> media;
        if (chunk)
            hr = chunk->GetMediaAttributes(media.put());
        else if (stream)
            hr = stream->GetMediaAttributes(media.put());
        platform::ComPtr<IMobChainVideoAttributes> video;
        if (FAILED(hr) || !media || FAILED(media->QueryInterface(IID_IMobChainVideoAttributes, video.put_void())))
            return E_UNEXPECTED;
        hr = ChooseMxfLabels(EssenceOfHeader(), m_labelK, m_labelC);
        if (FAILED(hr))
            return hr;
    }
    hr = CreateMobChainClass(CLSID_KLVStorage, IID_IKLVStorage, reinterpret_cast<void**>(&m_storage));
    if (FAILED(hr))
        return hr;
    hr = (m_storage->*pirvel_names::CreateForWrite)(m_path.c_str(), m_fileFlags | kFlagsHiddenNotIndexed, TRUE);
    if (FAILED(hr))
        return hr;
    // From here on each step runs only while hr is a success, so that a failure at any point
    // reaches the one cleanup at the end.
    hr = WriteTotals();
    LONG reserve = 0;
    if (SUCCEEDED(hr))
        hr = (mobChain->*pirvel_names::GetHeaderReserve)(&reserve);
    if (SUCCEEDED(hr)) {
        // The reserve counts units of 2048 bytes on top of a fixed 64: a reserve of 0 gives 131072
        // bytes, one of 100 gives 335872. Widening through ULONG keeps the sign bit from
        // spreading, and the size is passed on as low and high halves.
        const ULONGLONG headerBytes = (static_cast<ULONGLONG>(static_cast<ULONG>(reserve)) + 64) * 2048;
        hr = (mobChain->*pirvel_names::WriteHeader)(
            reinterpret_cast<IAAFRawStorage*>(RawStorage()), static_cast<LONG>(headerBytes),
            static_cast<LONG>(headerBytes >> 32), GuidAt(m_labelC), GuidAt(m_labelK), &m_headerValues);
    }
    LONGLONG offset = 0;
    if (SUCCEEDED(hr))
        hr = (mobChain->*pirvel_names::GetEssenceOffset)(&offset);
    // Checked before the cast to unsigned, which would turn a negative offset into a huge
    // position.
    if (SUCCEEDED(hr) && offset < 0)
        hr = E_UNEXPECTED;
    if (SUCCEEDED(hr)) {
        // Both start equal; Close takes a write position beyond m_dataStart as the sign that
        // essence was written.
        m_dataStart = m_writePos = static_cast<ULONGLONG>(offset);
        hr = TakeEssenceHandle();
    }
    if (FAILED(hr)) {
        // The file is this parser's own making and holds no essence: it goes.
        m_file.reset();
        (m_storage->*pirvel_names::CloseStorage)();
        if (m_raw) {
            m_raw->Release();
            m_raw = nullptr;
        }
        m_storage->Release();
        m_storage = nullptr;
        DeleteFileW(m_path.c_str());
    }
    return hr;
}

STDMETHODIMP CFENNIXMxfFileParser::WriteFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count,
                                               BOOL prefixIncluded, BOOL wait, tagKQHwIORequest* request)
{
    // The repeated first write of an append matters only on Orlum drives, which this system has none of.
    m_repeatFirstWrite = FALSE;
    return CFENNIXVideoFileParser::WriteFrames(frame, frames, count, prefixIncluded, wait, request);
}

// Readers of the file take each picture from its frame's first byte: the padding that
// keeps the next frame on the grid follows the picture (the descriptor's end offset)
// instead of leading it. The stored frame keeps its size.
STDMETHODIMP CFENNIXMxfFileParser::SetHeadroom(DWORD bytes)
{
    const HRESULT hr = CFENNIXVideoFileParser::SetHeadroom(bytes);
    if (SUCCEEDED(hr))
        m_header.prefixBytes = 0;
    return hr;
}

STDMETHODIMP CFENNIXMxfFileParser::ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD r1, DWORD r2,
                                              DWORD r3, BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request)
{
    // The first read closes the storage and opens it again by path before taking the handle. This
    // is skipped when the handle was taken earlier, by an RLE open or by GetFrameSlotSize. On
    // failure the flag stays set, so the next read tries again.
    if (m_reopenPending && m_storage && !m_file) {
        HRESULT hr = (m_storage->*pirvel_names::CloseStorage)();
        if (SUCCEEDED(hr))
            hr = (m_storage->*pirvel_names::OpenForRead)(m_path.c_str(), m_fileFlags);
        if (SUCCEEDED(hr))
            hr = TakeEssenceHandle();
        if (FAILED(hr))
            return hr;
    }
    m_reopenPending = FALSE;
    return CFENNIXVideoFileParser::ReadFrames(frame, frames, count, r1, r2, r3, stripPrefix, wait, request);
}

STDMETHODIMP CFENNIXMxfFileParser::GetFrameSlotSize(DWORD* bytesPerFrame, DWORD* storageValue)
{
    if (m_storage && !m_file) {
        // Takes the handle from the storage as it stands, without reopening it; a later ReadFrames
        // then finds m_file set and keeps it.
        HRESULT hr = TakeEssenceHandle();
        if (FAILED(hr))
            return hr;
    }
    return CFENNIXVideoFileParser::GetFrameSlotSize(bytesPerFrame, storageValue);
}

STDMETHODIMP CFENNIXMxfFileParser::GetMobChainInfo(IMobChainInfo** out)
{
    // The chain is loaded on first use and kept. A null `out` only makes sure that it is loaded,
    // which is how GetMetadata and HasMetadata call this.
    if (m_mobChain)
        return out ? CFENNIXVideoFileParser::GetMobChainInfo(out) : S_OK;
    HRESULT hr = CreateMobChainClass(CLSID_MobChainInfo, IID_IMobChainInfo, reinterpret_cast<void**>(&m_mobChain));
    if (SUCCEEDED(hr))
        hr = (m_mobChain->*pirvel_names::LoadFromStorage)(reinterpret_cast<IAAFRawStorage*>(RawStorage()));
    // A companion's chain is loaded through the companion parser and linked in; if that fails, the
    // whole load fails.
    if (SUCCEEDED(hr) && m_companion) {
        platform::ComPtr<IMobChainInfo> companion;
        hr = m_companion->GetMobChainInfo(companion.put());
        if (SUCCEEDED(hr) && companion)
            hr = (m_mobChain->*pirvel_names::SetCompanionMobChain)(companion.get());
    }
    // A chain that is only partly loaded is not kept, so the next call starts afresh.
    if (FAILED(hr)) {
        if (m_mobChain)
            m_mobChain->Release();
        m_mobChain = nullptr;
        return hr;
    }
    return out ? CFENNIXVideoFileParser::GetMobChainInfo(out) : S_OK;
}

STDMETHODIMP CFENNIXMxfFileParser::GetMetadata(DWORD kind, BYTE** block, DWORD* bytes)
{
    if (kind != 1)
        return E_UNEXPECTED;
    if (!block || !bytes)
        return E_POINTER;
    // The cause of a failed load is not passed on: callers see E_FAIL.
    if (FAILED(GetMobChainInfo(nullptr)))
        return E_FAIL;
    ULONG size = 0;
    HRESULT hr = KQHWGetMetadata(m_mobChain, block, &size, 1);
    *bytes = size;
    return hr;
}

STDMETHODIMP CFENNIXMxfFileParser::HasMetadata(DWORD)
{
    if (FAILED(GetMobChainInfo(nullptr)) || !m_mobChain)
        return E_FAIL;
    // S_FALSE tells that a flag is set and S_OK that none was found. Both pass SUCCEEDED, so
    // callers must compare the value itself. A flag query that fails counts as not set, and the
    // secondary flag is asked for only when m_mono is set.
    BOOL primary = FALSE;
    if (SUCCEEDED((m_mobChain->*pirvel_names::GetPrimaryFlag)(&primary)) && primary)
        return S_FALSE;
    BOOL secondary = FALSE;
    if (m_mono && SUCCEEDED((m_mobChain->*pirvel_names::GetSecondaryFlag)(&secondary)) && secondary)
        return S_FALSE;
    return S_OK;
}

STDMETHODIMP CFENNIXMxfFileParser::SetDisplayGeometry(const LONG* g)
{
    return SetGeometryOfMobChain(g);
}

STDMETHODIMP CFENNIXMxfFileParser::Close()
{
    HRESULT result = S_OK;
    if (m_storage) {
        // Staged bytes go out first, since the totals and the end of the file depend on them. A
        // failure returns before anything is released, so the storage and handle stay open and
        // Close can be called again.
        if (m_stagingDecision == 1 && m_staging.block) {
            HRESULT hr = FlushStaging();
            if (FAILED(hr))
                return hr;
        }
        // Without frames or bytes past m_dataStart there is nothing to finish, and the file is
        // closed as it is.
        if (!m_writeLocked && m_mobChain && (m_header.frameCount != 0 || m_writePos > m_dataStart)) {
            HRESULT hr = WriteTotals();
            platform::ComPtr<IMobChainStreamInfo> stream;
            platform::ComPtr<IMobChainChunk> chunk;
            if (SUCCEEDED(hr))
                hr = (m_mobChain->*pirvel_names::GetStreamObjects)(stream.put(), chunk.put());
            if (SUCCEEDED(hr) && !chunk)
                hr = E_UNEXPECTED;
            if (SUCCEEDED(hr))
                // The file's locator names the file it becomes, not the partial file written now.
                hr = chunk->SetFileName(platform::FinalPathOf(m_path).c_str());
            if (SUCCEEDED(hr))
                hr = TruncateAt(m_writePos);
            std::vector<BYTE> index;
            if (SUCCEEDED(hr) && m_indexed && !m_index.empty()) {
                // Running out of memory becomes an HRESULT here, so that no exception leaves this
                // COM method and the closing steps below still run.
                try {
                    index.resize(m_index.size() * kIndexEntryBytes);
                    WriteIndexBytes(m_index, m_index.size(), index.data());
                } catch (...) {
                    hr = E_OUTOFMEMORY;
                }
            }
            if (SUCCEEDED(hr)) {
                // FinishFile takes each 64-bit number as two halves: 5000000000 essence bytes go
                // in as low 705032704 and high 1. Without index entries it gets a null pointer.
                const ULONGLONG count = m_header.frameCount;
                const ULONGLONG bytes = m_writePos - m_dataStart;
                hr = (m_mobChain->*pirvel_names::FinishFile)(
                    m_headerValues, static_cast<ULONG>(count), static_cast<LONG>(count >> 32), static_cast<LONG>(bytes),
                    static_cast<LONG>(bytes >> 32), 0, index.empty() ? nullptr : index.data());
            }
            // Hidden and not-indexed attributes have no meaning on this system's files.
            result = hr;
        }
    }
    m_reopenPending = FALSE;
    m_repeatFirstWrite = FALSE;
    if (m_file) {
        // The essence bytes that do not reach the disk leave a failed file.
        if (m_access != GENERIC_READ) {
            // Flushed while the storage still holds the handle open. An earlier failure is kept in
            // preference to this one.
            const HRESULT synced = m_file->Flush();
            if (FAILED(synced) && SUCCEEDED(result))
                result = synced;
        }
        m_file.reset(); // the handle is the storage's
        m_writePos = 0;
    }
    // Runs before the storage is closed, but its result is returned only when finishing, flushing
    // and closing the storage all succeeded.
    HRESULT hr = CFENNIXVideoFileParser::Close();
    if (m_storage) {
        // The storage writes out the bytes it still gathers and cuts the file
        // to its end: a failure there is a file with a hole.
        const HRESULT closed = (m_storage->*pirvel_names::CloseStorage)();
        if (FAILED(closed) && SUCCEEDED(result))
            result = closed;
        if (m_raw) {
            m_raw->Release();
            m_raw = nullptr;
        }
        m_storage->Release();
        m_storage = nullptr;
    }
    m_headerValues = 0;
    return SUCCEEDED(result) ? hr : result;
}

} // namespace zandor
