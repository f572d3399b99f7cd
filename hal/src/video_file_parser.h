// The base of every HAL file parser: the open file, its header record, the
// frame index, the sector geometry of transfers and the bookkeeping of
// frames written. Each file kind derives a class with its own open, create
// and metadata operations.
#pragma once

#include "codec_picture.h"
#include "hal_file.h"
#include "io_memory.h"

#include <platform/file.h>
#include <platform/simple_object.h>

#include <corbel/hw_file_parser.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace zandor {

// One frame of the frame index; stored as 32 little-endian bytes.
struct HalIndexEntry {
    ULONGLONG offset = 0;
    DWORD payload = 0;
    DWORD lead = 0;
    DWORD tail = 0;
};
constexpr DWORD kIndexEntryBytes = 32;
void WriteIndexBytes(const std::vector<HalIndexEntry>& index, size_t count, BYTE* out);
// Reads `count` entries; returns false when an entry lies beyond `fileLength`.
bool ReadIndexBytes(const BYTE* bytes, size_t count, std::vector<HalIndexEntry>* out);

// The arguments of Open that reach the per-kind operations.
struct OpenArgs {
    const tagKQHwVideoFormat* format = nullptr;
    BOOL compressed = FALSE;
    BOOL fixedSize = FALSE;
    GUID compression{};
    DWORD parameter = 0;
    DWORD id = 1;
    double ratio = 1.0;
    LONG reserved = -1;
    BOOL overlapped = FALSE;
    LONG reserved2 = 0;
    BOOL temporary = FALSE;
    BOOL hidden = FALSE;
};

constexpr ULONGLONG kMaxSystemTransfer = 0x1800000; // 24 MB
constexpr DWORD kFlagsUnbufferedSequential = 0x28000080;
constexpr DWORD kFlagsBufferedSequential = 0x08000080;
constexpr DWORD kFlagOverlapped = 0x40000000;
constexpr DWORD kFlagsHiddenNotIndexed = 0x2002;

class CFENNIXVideoFileParser : public platform::SimpleObject<IKQHwFileParser, IID_IKQHwFileParser> {
public:
    explicit CFENNIXVideoFileParser(LONG parserId);
    virtual ~CFENNIXVideoFileParser();
    CFENNIXVideoFileParser(const CFENNIXVideoFileParser&) = delete;
    CFENNIXVideoFileParser& operator=(const CFENNIXVideoFileParser&) = delete;

    // IUnknown: IKQHwFileParser and IUnknown; deleted at 0.

    STDMETHODIMP Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format, BOOL compressed,
                      BOOL fixedSize, GUID compression, DWORD parameter, DWORD id, double ratio, LONG reserved,
                      BOOL overlapped, LONG reserved2) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD reserved1, DWORD reserved2,
                            DWORD reserved3, BOOL stripPrefix, BOOL wait, tagKQHwIORequest* request) override;
    STDMETHODIMP WaitForRead(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD timeout) override;
    STDMETHODIMP Reserved1(DWORD, DWORD, DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP Reserved2() override { return S_OK; }
    STDMETHODIMP WriteFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, BOOL prefixIncluded, BOOL wait,
                             tagKQHwIORequest* request) override;
    STDMETHODIMP WaitForWrite(tagKQHwIORequest* request, tagKQHwFrameDesc* frames, DWORD count, DWORD timeout) override;
    STDMETHODIMP ReserveFrames(LONGLONG first, LONGLONG count) override;
    STDMETHODIMP FinishWrite(BOOL defragment) override;
    STDMETHODIMP GetInfoRecord(tagKQHwFileHeader* header) override;
    STDMETHODIMP SetCompression(GUID compression, DWORD parameter, DWORD id, double ratio) override;
    STDMETHODIMP GetCompression(BOOL* compressed, GUID* compression, DWORD* parameter, DWORD* id,
                                double* ratio) override;
    STDMETHODIMP SetHeadroom(DWORD bytes) override;
    STDMETHODIMP GetFrameSkew(LONGLONG frame, DWORD* skew) override;
    STDMETHODIMP GetVideoStandard(LONG* standard) override;
    STDMETHODIMP GetFrameSlotSize(DWORD* bytesPerFrame, DWORD* storageValue) override;
    STDMETHODIMP GetFrameSizeWithExtraLines(DWORD* bytes, DWORD* second) override;
    STDMETHODIMP GetAlignment(DWORD* bytes) override;
    STDMETHODIMP GetRaster(DWORD* width, DWORD* height) override;
    STDMETHODIMP GetFrameSize(LONGLONG frame, DWORD* bytes, DWORD* skew) override;
    STDMETHODIMP GetFrameFill(LONGLONG frame, DWORD* lead, DWORD* tail) override;
    STDMETHODIMP GetFrameCount(ULONGLONG* count) override;
    STDMETHODIMP GetFrameOffset(LONGLONG frame, ULONGLONG* offset) override;
    STDMETHODIMP GetPixelFormat(GUID* format, LONG* fieldDominance) override;
    STDMETHODIMP SetMetadata(DWORD, const BYTE*, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetMetadata(DWORD, BYTE**, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP HasMetadata(DWORD) override { return S_FALSE; }
    STDMETHODIMP SetMobChainInfo(IMobChainInfo* mobChain) override;
    STDMETHODIMP GetMobChainInfo(IMobChainInfo** out) override;
    STDMETHODIMP GetDataStart(ULONGLONG* start) override;
    STDMETHODIMP_(BOOL) IsCompressed() override { return m_header.compressed; }
    STDMETHODIMP_(LONG) IsAlphaCompressed() override { return 0; }
    STDMETHODIMP SetDisplayGeometry(const LONG*) override { return S_FALSE; }
    STDMETHODIMP_(LONG) HasStorageIndex() override { return 1; }
    STDMETHODIMP SetExtraSize(DWORD value) override;
    STDMETHODIMP GetExtraSizes(DWORD* lines, DWORD* bytes) override;
    STDMETHODIMP_(LONG) GetParserId() override { return m_parserId; }
    STDMETHODIMP GetCompressionId(DWORD* id) override;
    STDMETHODIMP SetCompanionParser(IKQHwFileParser* parser) override;
    STDMETHODIMP SetLUTId(GUID lut) override;
    STDMETHODIMP GetLUTId(GUID* lut) override;
    STDMETHODIMP AttachMobChainInfo(IMobChainInfo* mobChain) override;
    STDMETHODIMP SetAspectRatio(DWORD x, DWORD y) override;

    // The per-kind operations.
    virtual HRESULT OpenRead(const wchar_t* path, const OpenArgs& args) = 0;
    virtual HRESULT OpenAppend(const wchar_t* path, const OpenArgs& args) = 0;
    virtual HRESULT Create(const wchar_t* path, const OpenArgs& args) = 0;
    virtual HRESULT WriteFramesDirect(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, BOOL prefixIncluded,
                                      BOOL wait, tagKQHwIORequest* request);
    virtual HRESULT WriteFramesStaged(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, tagKQHwIORequest* request);
    virtual HRESULT MarkFrameWritten(LONGLONG frame);
    virtual DWORD GetMetadataReserve() { return 0; }
    virtual HRESULT GetCompanionSuffix(wchar_t* buffer) = 0;
    virtual HRESULT GetAlphaSuffix(wchar_t* buffer) = 0;

    // Essence description of wrapped files (the MXF parser).
    HRESULT LoadDescription(const BYTE* record, size_t size);
    HRESULT SetCompressionId(DWORD id);
    // The header's compression and raster, as labels and codecs look at them.
    MxfEssence EssenceOfHeader() const;
    // Asks the software codec about the header's compression and raster.
    HRESULT AskCodecOfHeader();
    const CodecPicture& CodecPictureOfEssence() const { return m_codecPicture; }
    HRESULT WriteTotals();
    // The stored, sampled and display areas of a geometry record of at least
    // fifteen values, set on the mob chain's picture attributes.
    HRESULT SetGeometryOfMobChain(const LONG* record);
    const BYTE* LabelK() const { return m_labelK; }
    const BYTE* LabelC() const { return m_labelC; }

protected:
    // The header of a new file from the format and compression arguments.
    HRESULT InitHeader(const OpenArgs& args);
    // Opens the file with the disposition, access and flags chosen so far.
    HRESULT OpenFile(const wchar_t* path, bool* created);
    // Wrapped essence (MXF, OMF): the flags of an existing file read unbuffered,
    // overlapped when asked and not buffered.
    void BeginWrappedRead(const OpenArgs& args);
    // Scatter stays only for small byte-exact frames or sectors of whole pages.
    void LimitScatterOfWrappedRead();
    bool CreatedHere() const { return m_disposition == CREATE_NEW || m_disposition == CREATE_ALWAYS; }

    // Geometry.
    DWORD SectorSize() const { return m_header.sectorSize ? m_header.sectorSize : 1; }
    DWORD IoUnit() const;
    DWORD ReadAlignment(bool scatter) const;
    ULONGLONG StoredFrameSize() const;
    ULONGLONG FrameOffset(ULONGLONG frame) const;
    ULONGLONG RoundForAllocation(ULONGLONG length) const;
    // The stored layout of a frame: offset, lead, payload and tail.
    bool FrameLayout(ULONGLONG frame, HalIndexEntry* layout) const;

    // Synchronous transfers of one range, in pieces of at most 24 MB; any
    // alignment of buffer, offset or length.
    HRESULT ReadRange(BYTE* buffer, size_t length, ULONGLONG offset, size_t* got);
    // The range must start at a sector of the file; a tail that does not fill
    // a sector is written as a whole zero-padded sector.
    HRESULT WriteRange(const BYTE* buffer, size_t length, ULONGLONG offset);
    HRESULT TruncateAt(ULONGLONG length);

    // The checks and settings that every write of a frame starts with.
    HRESULT BeginWrite(tagKQHwFrameDesc* frames, DWORD count);
    // Frame bookkeeping after a frame's bytes are written.
    HRESULT CountFrame(LONGLONG frame, const tagKQHwFrameDesc& desc, ULONGLONG offset, DWORD bytes, DWORD lead);

    // Staging (byte-exact files): gathers frames into whole-block writes.
    bool StagingUsed();
    HRESULT PrepareStaging(ULONGLONG offset);
    HRESULT FlushStaging();
    void ReleaseStaging();

    // Overlapped plumbing.
    HANDLE TakeEvent();
    void GiveEvent(HANDLE event);
    HRESULT StartTransfer(bool write, const IoPiece* pieces, int count, ULONGLONG offset, BOOL wait,
                          tagKQHwIORequest* request, DWORD* done);
    HRESULT WaitRequest(tagKQHwIORequest* request, DWORD timeout, DWORD* done);
    void DistributeRead(tagKQHwFrameDesc* frames, DWORD count, ULONGLONG windowStart, DWORD got);

    void SaveState();
    void ResetState();
    bool MonoFormat(const GUID& format) const;
    GUID DefaultLutId(const tagKQHwVideoFormat* format) const;
    LONG m_parserId;
    std::wstring m_path;
    ULONGLONG m_writePos = 0;
    std::unique_ptr<CHalFile> m_file;
    std::vector<HalIndexEntry> m_index;
    BOOL m_writeLocked = TRUE;
    BOOL m_writing = FALSE;
    DWORD m_volumeSector = 512;
    BOOL m_network = FALSE;
    ULONGLONG m_reservedSize = 0;
    BOOL m_buffered = FALSE;
    std::atomic<HANDLE> m_cachedEvent{nullptr};
    BOOL m_overlappedOn = FALSE;
    ULONGLONG m_dataStart = 0;
    DWORD m_disposition = 0;
    DWORD m_access = GENERIC_READ;
    DWORD m_fileFlags = 0;
    DWORD m_shareMode = 0;
    tagKQHwFileHeader m_header{};
    BOOL m_headerValid = FALSE;
    BOOL m_indexed = FALSE;
    struct SavedState {
        tagKQHwFileHeader header{};
        BOOL headerValid = FALSE, indexed = FALSE, scatter = FALSE, overlapped = FALSE, byteExact = FALSE;
        DWORD disposition = 0, fileFlags = 0, shareMode = 0;
        DWORD storage[3] = {};
        LONGLONG spanFirst = 0, spanEnd = 0;
    };
    BOOL m_saved = FALSE;
    SavedState m_savedState;
    LONGLONG m_spanFirst = 0; // written-frames span [first, end)
    LONGLONG m_spanEnd = 0;
    int m_stagingDecision = 0; // 0 not decided, 1 used, 2 not used
    BOOL m_scatterAllowed = FALSE;
    DWORD m_storageBytesPerFrame = 0, m_storageValue = 0, m_storageCache = 0;
    BOOL m_byteExact = FALSE;
    IMobChainInfo* m_mobChain = nullptr;
    IKQHwFileParser* m_companion = nullptr;
    bool m_mono = false;
    // The software codec manager, made when a compression id is first set, and
    // what its data format said of the essence.
    SWCodecManager* m_codecManager = nullptr;
    CodecPicture m_codecPicture;
    DWORD m_codecAskedFor = 0; // the compression id m_codecPicture describes; 0 none
    BYTE m_labelK[16] = {};
    BYTE m_labelC[16] = {};

    struct Staging {
        std::unique_ptr<PoolBlock> block;
        size_t capacity = 0;
        size_t fill = 0;
        ULONGLONG blockOffset = 0;
        ULONGLONG appended = 0;
        bool broken = false;
        // What the last durable write left counted, for the rollback of a failed flush.
        ULONGLONG checkpointCount = 0, checkpointTotal = 0, checkpointPos = 0;
        size_t checkpointIndex = 0;
    } m_staging;
};

// Writes `text` (with its terminator) into a caller's buffer.
HRESULT WriteSuffix(const wchar_t* text, wchar_t* buffer);

} // namespace zandor
