/*
 * Reads and writes MXF clips whose picture and sound lie in two files side by side. The file
 * parser hands picture calls to one sub-parser and sound calls to the other; the media type
 * decides which are opened for reading, the stream counts set beforehand which are made for
 * writing. The sound parser takes its format from the mob chain or a descriptor and moves samples
 * through the storage's handle. When writing, SetClipOwner must follow Open and precede the
 * samples, because it writes the header and settles where they start; Close then completes the
 * structure or deletes the file.
 */
#include "video/mxf_parser.h"

#include "server/class_table.h"
#include "video/video_nohal_parser.h"

#include <corbel/generic_objects.h>
#include <harlen/frame_limits.h>
#include <platform/file.h>
#include <platform/heap.h>
#include <tessel/sound_rate.h>
#include <tessel/timecode.h>
#include <vusk/file_names.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A clip-wrapped Broadcast Wave sound element of the generic container, and its container label.
const BYTE kBwfElementKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                 0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x02, 0x00};
const BYTE kBwfContainerLabel[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01,
                                     0x0D, 0x01, 0x03, 0x01, 0x02, 0x06, 0x02, 0x00};

constexpr DWORD kMxfHiddenNotIndexed = 0x2002;
// Byte offset, within the first record GetFileRecords returns, of the 64-bit start that
// GetTimecode reads.
constexpr std::size_t kMxfRecordStartOffset = 560;

// A label in the byte order the mob chain reads it back from (its first three
// fields little-endian, as a GUID sits in memory on this system's hosts).
GUID MxfLabelAsGuid(const BYTE label[16])
{
    GUID g{};
    // Shifts put the fields together the same way on any host. For kBwfContainerLabel the bytes 06
    // 0E 2B 34 become 0x342B0E06 here, 04 01 become 0x0104 in Data2, and the last eight are copied
    // as they are.
    g.Data1 = static_cast<DWORD>(label[0]) | static_cast<DWORD>(label[1]) << 8 | static_cast<DWORD>(label[2]) << 16 |
              static_cast<DWORD>(label[3]) << 24;
    g.Data2 = static_cast<WORD>(label[4] | label[5] << 8);
    g.Data3 = static_cast<WORD>(label[6] | label[7] << 8);
    std::memcpy(g.Data4, label + 8, 8);
    return g;
}

bool MxfEndsWithExactly(const std::wstring& text, const wchar_t* ending)
{
    const std::size_t n = std::wcslen(ending);
    // The size is compared first because text.size() - n would wrap round for a text shorter than
    // the ending. Case counts: "clip_AUDIO.MXF" does not end with "_audio.mxf".
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

std::wstring MxfAudioPathOf(const std::wstring& given)
{
    // The sound of a partial picture file is a partial file of the same run.
    const std::wstring path = platform::FinalPathOf(given);
    // The suffix is worked out on the final name, and the companion path is then made from the
    // given partial name and that result.
    if (path != given)
        return platform::CompanionPathOf(given, MxfAudioPathOf(path));
    const std::size_t slash = path.find_last_of(platform::kPathSeparator);
    const std::size_t dot = path.find_last_of(L'.');
    // A dot before the last separator belongs to a directory, not to an extension: "/a.b/clip"
    // gives "/a.b/clip_audio.mxf", while "/a/clip.mxf" gives "/a/clip_audio.mxf".
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return path + L"_audio.mxf";
    return path.substr(0, dot) + L"_audio.mxf";
}

// Takes the pointer by reference and clears it, so releasing the same member twice does nothing
// the second time.
template <typename T> void ReleaseMxfRef(T*& p)
{
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// Whether the MXF file at `path` is of the OP-Atom pattern, as the sound files
// this parser reads and writes are: one clip-wrapped element of a file's own.
// Its header partition pack's operational pattern label (after the pack's
// versions, sizes, offsets and stream identifiers) tells; a file whose pack
// cannot be read so is left to the parser to judge.
bool MxfIsOpAtom(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return true;
    const int fd = platform::OpenRegularFile(native, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    // Room for the longest case: a 16-byte key, a length field of one byte and up to eight more,
    // then 64 bytes of fields and the 16-byte label.
    BYTE head[16 + 9 + 80] = {};
    const ssize_t got = pread(fd, head, sizeof head, 0);
    close(fd);
    static const BYTE kPartitionKey[13] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01,
                                           0x01, 0x0D, 0x01, 0x02, 0x01, 0x01};
    // Only the first 13 bytes of the key are compared, so its last three may differ. A read error
    // gives -1 and ends here too.
    if (got < 16 + 1 || std::memcmp(head, kPartitionKey, sizeof kPartitionKey) != 0)
        return true;
    // A first length byte below 0x80 is the length itself; otherwise its low seven bits count the
    // length bytes that follow. With 0x83 there are three, so the label starts at 16 + 1 + 3 + 64
    // = 84 and 100 bytes must have been read.
    const std::size_t lengthBytes = head[16] < 0x80 ? 0 : head[16] & 0x7Fu;
    const std::size_t label = 16 + 1 + lengthBytes + 64;
    if (lengthBytes > 8 || label + 16 > static_cast<std::size_t>(got))
        return true;
    static const BYTE kOpAtom[5] = {0x0D, 0x01, 0x02, 0x01, 0x10};
    // Bytes 8 to 12 of the label decide. Its version byte and the bytes after the pattern are left
    // out of the comparison.
    return std::memcmp(head + label + 8, kOpAtom, sizeof kOpAtom) == 0;
}

// Puts the value together byte by byte, lowest first, so the address needs no alignment and the
// host's byte order does not matter.
ULONGLONG MxfRecordLE64(const BYTE* at)
{
    ULONGLONG v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<ULONGLONG>(at[i]) << (8 * i);
    return v;
}

} // namespace

// ---------------------------------------------------------------------------
// The audio parser

CKQAudioParserMXF::~CKQAudioParserMXF()
{
    // A parser dropped without Close still completes its written file, or deletes it. The
    // qualified name fixes which Close runs, since a virtual call in a destructor reaches no
    // further down.
    CKQAudioParserMXF::Close();
}

HRESULT CKQAudioParserMXF::IsOpen()
{
    return m_file ? S_OK : E_UNEXPECTED;
}

void CKQAudioParserMXF::Seek(ULONGLONG position)
{
    // The position counts from the start of the file, header included, so the first sample lies at
    // m_dataStart and not at 0.
    if (m_file)
        m_file->m_position = position;
}

ULONG CKQAudioParserMXF::WriteElements(const void* data, ULONG count, ULONG width)
{
    return m_file ? m_file->WriteElements(data, count, width) : 0;
}

ULONG CKQAudioParserMXF::ReadElements(void* data, ULONG count, ULONG width)
{
    return m_file ? m_file->ReadElements(data, count, width) : 0;
}

STDMETHODIMP CKQAudioParserMXF::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenWithDescriptor(path, mode, nullptr);
}

STDMETHODIMP CKQAudioParserMXF::OpenFile(LPCWSTR path, ULONG mode)
{
    return OpenWithDescriptor(path, mode, nullptr);
}

// Checks the record against itself and turns it into the wave format that the base class keeps.
// The length and offsets are set only after every check has passed, so a refused record leaves
// them alone.
HRESULT CKQAudioParserMXF::BuildFormat(const KQMxfAudioFormat& record)
{
    if (record.channels == 0 || record.bitsPerSample == 0 || record.bitsPerSample % 8 != 0 ||
        !HJ::IsSoundSampleRate(record.sampleRate))
        return E_FAIL;
    // Computed from the channels and bits rather than taken from the record: 2 channels of 24 bits
    // make 2 * 24 / 8 = 6 bytes. A block align of 0 in the record means it gives none, and the
    // comparison below is skipped.
    const WORD blockAlign = static_cast<WORD>(record.channels * record.bitsPerSample / 8);
    const auto counted = [](std::uint64_t n, const wchar_t* what) {
        return harlen::GroupedDigits(n) + L" " + what + (n == 1 ? L"" : L"s");
    };
    // A block align that is not the channels' samples side by side leaves the
    // sample frame unknown: which of the three is wrong the bytes cannot tell.
    if (record.blockAlign != 0 && record.blockAlign != blockAlign) {
        harlen::SayWhyRefused(L"its sound descriptor gives " + counted(record.channels, L"channel") + L" of " +
                              counted(record.bitsPerSample, L"bit") + L" a sample, " +
                              counted(blockAlign, L"byte") + L" a sample frame, where its block align is " +
                              counted(record.blockAlign, L"byte"));
        return E_FAIL;
    }
    // A rate its bytes a second contradict is not believed: this reader takes no
    // index that would tell which of the two the samples were made at.
    if (const double perSecond = record.sampleRate * blockAlign;
        record.bytesPerSecond != 0 && std::abs(perSecond - record.bytesPerSecond) >= 1.0) {
        // The rate that the byte count would mean, for the message only: 264,600 bytes over 6 a
        // frame count 44,100. A whole count is printed in grouped digits, another with its
        // decimals.
        const double counts = static_cast<double>(record.bytesPerSecond) / blockAlign;
        harlen::SayWhyRefused(L"its sound descriptor gives a sample rate of " +
                              harlen::GroupedDigits(static_cast<std::uint64_t>(record.sampleRate)) + L" Hz, where its " +
                              counted(record.bytesPerSecond, L"byte") + L" a second of " +
                              counted(blockAlign, L"byte") + L" a sample frame count " +
                              (std::floor(counts) == counts ? harlen::GroupedDigits(static_cast<std::uint64_t>(counts))
                                                            : std::to_wstring(counts)) +
                              L" sample frames a second");
        return E_FAIL;
    }
    // The 18 bytes are laid out as a WAVEFORMATEX, low byte first. The last two, the size of any
    // extra data, stay zero.
    BYTE format[18] = {};
    // The format holds whole hertz, so a fraction in the rate is dropped.
    const DWORD rate = static_cast<DWORD>(record.sampleRate);
    auto put16 = [&](int at, WORD v) {
        format[at] = static_cast<BYTE>(v);
        format[at + 1] = static_cast<BYTE>(v >> 8);
    };
    auto put32 = [&](int at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            format[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put16(0, WAVE_FORMAT_PCM);
    put16(2, record.channels);
    put32(4, rate);
    put32(8, record.bytesPerSecond);
    put16(12, blockAlign);
    put16(14, record.bitsPerSample);
    if (!SetFormatBytes(format, sizeof format))
        return E_OUTOFMEMORY;
    m_formatKnown = TRUE;
    m_length = record.sampleCount;
    m_dataStart = record.dataOffset;
    m_dataOffset = record.dataOffset;
    return S_OK;
}

// Opens the storage, settles the format when reading, then wraps the storage's handle in a chunk
// file. Each step is skipped once hr has failed, so a single branch near the end undoes whatever
// was done.
HRESULT CKQAudioParserMXF::OpenWithDescriptor(LPCWSTR path, ULONG mode, const KQMxfDescriptor* descriptor)
{
    if (!path)
        return E_POINTER;
    HRESULT hr = CKQAudioBaseParser::OpenFile(path, mode);
    if (FAILED(hr))
        return hr;
    m_failed = false;
    hr = KQCoCreateInstance(CLSID_KLVStorage, IID_IKLVStorage, reinterpret_cast<void**>(&m_storage));
    if (FAILED(hr) || !m_storage) {
        m_storage = nullptr;
        CloseEverything();
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (m_mode == 2) {
        hr = m_storage->CreateNew(m_path.c_str(), m_flagsAndAttributes | kMxfHiddenNotIndexed, FALSE);
        // Nothing has been written yet; SetClipOwner moves this to where the samples begin.
        m_dataStart = 0;
    } else {
        hr = m_storage->SetFileForLazyOpen(m_path.c_str(), m_flagsAndAttributes);
        KQMxfAudioFormat record = descriptor ? descriptor->audio : KQMxfAudioFormat{};
        // A descriptor that lacks the data offset or the channel count is not enough to find and
        // read the samples, so the whole record is then read from the file through a mob chain. A
        // complete descriptor spares that work.
        if (SUCCEEDED(hr) && (record.dataOffset == 0 || record.channels == 0)) {
            platform::ComPtr<IMobChainInfo> chain;
            hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void());
            BYTE bytes[48] = {};
            if (SUCCEEDED(hr))
                hr = chain->ReadAudioFormatFromRawStorage(reinterpret_cast<IAAFRawStorage*>(m_storage), bytes);
            if (SUCCEEDED(hr)) {
                // The record as the mob chain fills it, field by field.
                record.channels = static_cast<USHORT>(bytes[0] | bytes[1] << 8);
                record.blockAlign = static_cast<USHORT>(bytes[4] | bytes[5] << 8);
                double rate = 0;
                // Copied rather than cast, because a byte array need not be aligned for a double.
                std::memcpy(&rate, bytes + 8, sizeof rate);
                record.sampleRate = rate;
                // Bytes 16 to 19 hold the value. The eight-byte read also takes in the bits a
                // sample at 20, which the mask removes.
                record.bytesPerSecond = static_cast<ULONG>(MxfRecordLE64(bytes + 16) & 0xFFFFFFFFu);
                record.bitsPerSample = static_cast<USHORT>(bytes[20] | bytes[21] << 8);
                record.sampleCount = MxfRecordLE64(bytes + 24);
                record.dataOffset = MxfRecordLE64(bytes + 32);
            }
        }
        if (SUCCEEDED(hr))
            hr = BuildFormat(record);
    }
    void* handle = nullptr;
    if (SUCCEEDED(hr))
        hr = m_storage->GetHandleA(&handle);
    if (SUCCEEDED(hr) && (!handle || handle == INVALID_HANDLE_VALUE))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The handle still belongs to the storage. The chunk file only borrows it, which is why
        // CloseEverything detaches it before the chunk file goes.
        m_file.reset(new (std::nothrow) CChunkFile(static_cast<HANDLE>(handle), FALSE));
        if (!m_file)
            hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        // A file this open created holds nothing yet: it goes with the failure.
        const bool created = m_mode == 2;
        // Both the mode and the path are taken before CloseEverything, which sets m_mode to 0;
        // without that the deletion below would not know that the file was created here.
        const std::wstring path_ = m_path;
        CloseEverything();
        if (created)
            DeleteFileW(path_.c_str());
        return hr;
    }
    if (m_mode == 2)
        m_written = TRUE;
    m_file->m_position = m_dataStart;
    return S_OK;
}

HRESULT CKQAudioParserMXF::MakeMobChain()
{
    // A chain set by SetClipOwner, or made by an earlier call, is kept. Otherwise one is made from
    // the open storage on first need, and its reference passes to m_chain through detach.
    if (m_chain)
        return S_OK;
    if (!m_storage)
        return E_FAIL;
    platform::ComPtr<IMobChainInfo> chain;
    if (FAILED(KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void())) ||
        FAILED(chain->OpenRawStorage(reinterpret_cast<IAAFRawStorage*>(m_storage))))
        return E_FAIL;
    m_chain = chain.detach();
    return S_OK;
}

// Brings the chain's description of the sound up to date. It runs before the header is saved in
// SetClipOwner and again in Close, when the final length is known. Without a storage or a chain
// there is nothing to update, and that is no failure.
HRESULT CKQAudioParserMXF::UpdateAudioChunk()
{
    if (!m_storage || !m_chain)
        return S_OK;
    TRASKEL::tagStreamRouteDesc route{};
    route.count = static_cast<LONG>(m_route.words[0]);
    route.mask = static_cast<LONG>(m_route.words[1]);
    route.fieldCount = static_cast<LONG>(m_route.words[2]);
    route.reserved = static_cast<LONG>(m_route.words[3]);
    // The first four words fill the fields above, so the eight channel entries are words 4 to 11.
    for (int i = 0; i < 8; ++i)
        route.channels[i] = static_cast<LONG>(m_route.words[4 + i]);
    HRESULT hr = m_chain->SelectAudioChannel(route);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IMobChainMediaAttributes> media;
    platform::ComPtr<IMobChainChunk> chunk;
    // The media attributes come from the selected chunk if there is one, otherwise from the first
    // stream of the selected channel.
    hr = m_chain->GetSelectedAudioChunk(chunk.put());
    if (SUCCEEDED(hr) && chunk) {
        hr = chunk->GetMediaAttributes(media.put());
    } else {
        platform::ComPtr<IMobChainChannelInfo> channel;
        platform::ComPtr<IMobChainStreamInfo> stream;
        hr = m_chain->GetSelectedAudioChannel(channel.put());
        if (SUCCEEDED(hr) && channel)
            hr = channel->GetStream(0, stream.put());
        if (SUCCEEDED(hr) && stream)
            hr = stream->GetMediaAttributes(media.put());
        if (SUCCEEDED(hr) && !media)
            hr = E_UNEXPECTED;
    }
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IMobChainAudioAttributes> audio;
    if (!media || FAILED(media->QueryInterface(IID_IMobChainAudioAttributes, audio.put_void())))
        return E_UNEXPECTED;
    // The length is in sample frames and the chain is given bytes: 48,000 frames of 6 bytes are
    // 288,000. Widening before the multiplication keeps long files from overflowing 32 bits.
    const ULONGLONG bytes = m_format.empty() ? 0 : static_cast<ULONGLONG>(Format().nBlockAlign) * m_length;
    hr = media->SetMediaValue64(static_cast<LONGLONG>(bytes));
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IMobChainChunk> taken;
    hr = m_chain->GetSelectedAudioChunk(taken.put());
    if (SUCCEEDED(hr) && taken) {
        // The file's locator names the file it becomes, not the partial file written now.
        hr = taken->SetFileName(platform::FinalPathOf(m_path).c_str());
        if (SUCCEEDED(hr))
            hr = taken->SetOffset(static_cast<LONGLONG>(m_length));
    }
    return hr;
}

// Takes the chain that describes the clip and writes the file's header from it, which fixes where
// the samples start. Only a file opened for writing accepts it.
STDMETHODIMP CKQAudioParserMXF::SetClipOwner(IMobChainInfo* owner)
{
    if (!owner)
        return E_POINTER;
    if (!m_storage || m_mode != 2)
        return E_UNEXPECTED;
    // The new reference is taken before the old one is released: if the same chain is set again,
    // releasing first could destroy it.
    owner->AddRef();
    ReleaseMxfRef(m_chain);
    m_chain = owner;
    LONG records = 0;
    HRESULT hr = m_chain->GetMaxFileRecords(&records);
    if (FAILED(hr))
        return hr;
    // Space grows with the number of records, 2,048 bytes each and 64 records to spare: 10 records
    // give 74 * 2,048 = 151,552 bytes. A negative count is taken as 0. The call below receives the
    // result as a low and a high half.
    const ULONGLONG reserve = (static_cast<ULONGLONG>(std::max<LONG>(records, 0)) + 64) * 2048;
    hr = UpdateAudioChunk();
    // m_body is filled here and handed back to the chain by AppendToContainer in Close, so it must
    // stay unchanged between the two.
    if (SUCCEEDED(hr))
        hr = m_chain->SaveToRawStorageKeepOpen(reinterpret_cast<IAAFRawStorage*>(m_storage),
                                               static_cast<LONG>(reserve), static_cast<LONG>(reserve >> 32),
                                               MxfLabelAsGuid(kBwfContainerLabel), MxfLabelAsGuid(kBwfElementKey),
                                               &m_body);
    LONGLONG start = 0;
    if (SUCCEEDED(hr))
        hr = m_chain->GetSaveResultA(&start);
    if (SUCCEEDED(hr) && start < 0)
        hr = E_UNEXPECTED;
    // The mark outlives this call: Close then leaves out the final structure and deletes the file.
    if (FAILED(hr)) {
        m_failed = true;
        return hr;
    }
    m_dataStart = static_cast<ULONGLONG>(start);
    m_dataOffset = m_dataStart;
    // The writing position moves past the header, so samples written from here on do not run over
    // it.
    if (m_file)
        m_file->m_position = m_dataStart;
    return S_OK;
}

STDMETHODIMP CKQAudioParserMXF::GetClipOwner(IMobChainInfo** owner)
{
    if (!owner)
        return E_POINTER;
    *owner = nullptr;
    HRESULT hr = MakeMobChain();
    if (FAILED(hr))
        return hr;
    // The caller receives a reference of its own and must release it; the one in m_chain stays
    // with the parser.
    m_chain->AddRef();
    *owner = m_chain;
    return S_OK;
}

STDMETHODIMP CKQAudioParserMXF::SetClipMetadata(ULONG, const void*, ULONG)
{
    // Metadata is not stored. S_FALSE tells the caller so without counting as a failure.
    return S_FALSE;
}

STDMETHODIMP CKQAudioParserMXF::GetClipMetadata(ULONG kind, void** data, ULONG* length)
{
    if (kind != 1)
        return E_UNEXPECTED;
    HRESULT hr = MakeMobChain();
    if (FAILED(hr))
        return hr;
    BYTE* block = nullptr;
    ULONG size = 0;
    // The block passes to the caller through data, to be freed with CoTaskMemFree. A caller that
    // wants only the length may pass null, and the block is freed here instead.
    hr = KQHWGetMetadata(m_chain, &block, &size, 1);
    if (data)
        *data = block;
    else if (block)
        CoTaskMemFree(block);
    if (length)
        *length = size;
    return hr;
}

STDMETHODIMP CKQAudioParserMXF::GetEmbeddedOffset(LONGLONG* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = static_cast<LONGLONG>(m_dataStart);
    return S_OK;
}

STDMETHODIMP CKQAudioParserMXF::GetClipStreamOffset(LONGLONG* offset)
{
    return GetEmbeddedOffset(offset);
}

STDMETHODIMP CKQAudioParserMXF::FlushClip()
{
    if (m_file)
        m_file->FlushCache();
    return S_OK;
}

STDMETHODIMP CKQAudioParserMXF::CanOpen(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    // The trial is a complete read open on a separate parser, so a file this object has open is
    // not disturbed and a bad format is found as well as a bad container.
    auto* probe = new (std::nothrow) CKQAudioParserMXF();
    if (!probe)
        return E_OUTOFMEMORY;
    const HRESULT hr = probe->OpenWithDescriptor(path, KQ_OPEN_READ, nullptr);
    probe->Release();
    return FAILED(hr) ? hr : S_OK;
}

// Flushing comes first, while the handle is still valid. The chunk file then lets go of the
// handle, and only after that does the storage, which owns it, close. Callers must first copy what
// they still need, as the mode, m_body and m_dataStart are reset.
void CKQAudioParserMXF::CloseEverything()
{
    if (m_file) {
        m_file->FlushCache();
        m_file->DetachHandle();
        m_file.reset();
    }
    if (m_storage) {
        m_storage->Close();
        ReleaseMxfRef(m_storage);
    }
    ReleaseMxfRef(m_chain);
    ResetStream();
    m_written = FALSE;
    m_mode = 0;
    m_body = 0;
    m_dataStart = 0;
}

STDMETHODIMP CKQAudioParserMXF::Close()
{
    if (!m_file && !m_storage)
        return S_FALSE;
    HRESULT hr = S_OK;
    const bool writing = m_mode == 2;
    bool complete = false;
    ULONGLONG bytes = 0;
    if (writing && !m_format.empty())
        bytes = static_cast<ULONGLONG>(Format().nBlockAlign) * m_length;
    if (writing && m_file && m_length != 0) {
        // The position is set to the end of the samples, wherever the last write or seek left it.
        // An odd byte count gets one zero byte for even alignment: 4,801 frames of 3 bytes are
        // 14,403, padded to 14,404, while the count given to the chain stays 14,403.
        m_file->m_position = m_dataStart + bytes;
        if ((bytes & 1) != 0 && m_file->WriteByte(0) != 1)
            hr = E_FAIL;
        m_file->FlushCache();
    }
    // The structure is completed only for sound that has some length, a chain to describe it and a
    // header that was saved. Otherwise complete stays false, so a writing closed without samples
    // is deleted as well.
    if (SUCCEEDED(hr) && m_chain && m_storage && (m_length != 0 || bytes != 0) && !m_failed) {
        hr = UpdateAudioChunk();
        if (SUCCEEDED(hr))
            hr = m_chain->AppendToContainer(m_body, static_cast<ULONG>(m_length), static_cast<LONG>(m_length >> 32),
                                            static_cast<LONG>(bytes), static_cast<LONG>(bytes >> 32), 0, nullptr);
        complete = SUCCEEDED(hr);
    }
    const std::wstring path = m_path;
    CloseEverything();
    // Hidden and not-indexed attributes have no meaning on this system's files. A
    // written file that did not get its whole structure (a failed or cancelled
    // writing) is no MXF file: it is deleted rather than left behind.
    if (writing && !complete)
        DeleteFileW(path.c_str());
    return hr;
}

// ---------------------------------------------------------------------------
// The file parser

CKQMediaFileParserMXF::CKQMediaFileParserMXF()
{
    // Either sub-parser may be null when memory runs out. A constructor cannot return that, so the
    // methods that use them ask HaveSubParsers first.
    m_video = static_cast<IKQMediaFileParser*>(harlen::CreateVideoNoHalParser());
    m_audio = new (std::nothrow) CKQAudioParserMXF();
}

CKQMediaFileParserMXF::~CKQMediaFileParserMXF()
{
    Close();
    ReleaseMxfRef(m_video);
    ReleaseMxfRef(m_audio);
}

STDMETHODIMP CKQMediaFileParserMXF::QueryInterface(REFIID iid, void** out)
{
    if (!out || !HaveSubParsers())
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IKQMediaFileParser) {
        *out = static_cast<IKQMediaFileParser*>(this);
    } else if (iid == IID_IKQParserSourceInfo) {
        *out = static_cast<IKQParserSourceInfo*>(this);
    } else if (iid == IID_IKQHwFileParser) {
        // The sub-parser answers with its own object and counts its own reference, hence the
        // return before the AddRef below. Such a pointer does not keep this file parser alive.
        return m_video->QueryInterface(iid, out);
    } else if (iid == IID_IKQHwAudioClip) {
        return m_audio->QueryInterface(iid, out);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserMXF::Open(LPCWSTR path, ULONG mode, ULONG)
{
    return OpenWithDescriptor(path, mode, nullptr);
}

STDMETHODIMP CKQMediaFileParserMXF::OpenFile(LPCWSTR path, ULONG mode)
{
    return OpenWithDescriptor(path, mode, nullptr);
}

HRESULT CKQMediaFileParserMXF::OpenWithDescriptor(LPCWSTR path, ULONG mode, const KQMxfDescriptor* descriptor)
{
    if (!path || !HaveSubParsers())
        return E_POINTER;
    // The answer that stands when the mode asks for neither reading nor writing, or when a writing
    // has no stream counts set.
    HRESULT hr = E_ACCESSDENIED;
    const std::wstring given = path;
    if (mode & KQ_OPEN_WRITE) {
        if (m_audioCount != 0) {
            // With picture and sound together, the sound goes into its own file beside the
            // picture: "take1.mxf" gets "take1_audio.mxf". Sound alone is written to the path
            // given.
            const std::wstring audioPath = m_videoCount != 0 ? MxfAudioPathOf(given) : given;
            hr = m_audio->OpenWithDescriptor(audioPath.c_str(), mode, descriptor);
            if (FAILED(hr))
                return hr;
            m_audioOpen = TRUE;
        }
        if (m_videoCount != 0) {
            hr = m_video->Open(path, mode, 0);
            if (FAILED(hr)) {
                // The sound written so far has no picture to go with: it goes too.
                if (m_audioOpen) {
                    const std::wstring audioPath = m_videoCount != 0 ? MxfAudioPathOf(given) : given;
                    // The sound file is closed before the deletion, so its handle is no longer in
                    // use when the name goes.
                    m_audio->Close();
                    DeleteFileW(audioPath.c_str());
                    m_audioOpen = FALSE;
                }
                return hr;
            }
            m_videoOpen = TRUE;
        }
        return hr;
    }
    if (!(mode & KQ_OPEN_READ))
        return hr;
    ULONG mediaType = 0;
    // A descriptor already states the media type, which saves opening the file to find it.
    if (descriptor) {
        mediaType = descriptor->mediaType;
    } else {
        hr = KQHWGetMXFMediaType(path, &mediaType, nullptr);
        if (FAILED(hr))
            return hr;
    }
    std::wstring audioPath, videoPath;
    // Sound alone in a file of another pattern (OP1a, frame- or clip-wrapped)
    // is not laid out as this parser reads it: the movie reader takes it.
    if (mediaType == 2 && !descriptor && !MxfIsOpAtom(given))
        return E_FAIL;
    if (mediaType == 2) {
        audioPath = given;
        // Either file of a pair brings in the other if it exists. Here the ten characters of
        // "_audio.mxf" are cut, so "take1_audio.mxf" looks for "take1.mxf"; the picture branch
        // below goes the other way. A missing partner is no error.
        if (MxfEndsWithExactly(given, L"_audio.mxf")) {
            const std::wstring candidate = given.substr(0, given.size() - 10) + L".mxf";
            if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
                videoPath = candidate;
        }
    } else if (mediaType == 1) {
        videoPath = given;
        if (MxfEndsWithExactly(given, L".mxf")) {
            const std::wstring candidate = given.substr(0, given.size() - 4) + L"_audio.mxf";
            if (GetFileAttributesW(candidate.c_str()) != INVALID_FILE_ATTRIBUTES)
                audioPath = candidate;
        }
    }
    if (!audioPath.empty()) {
        hr = m_audio->OpenWithDescriptor(audioPath.c_str(), mode, descriptor);
        // A partner that was found must also open: its failure fails the whole call, even when the
        // picture was the file asked for.
        if (FAILED(hr))
            return hr;
        m_audioOpen = TRUE;
    }
    if (!videoPath.empty()) {
        hr = m_video->Open(videoPath.c_str(), mode, 0);
        if (SUCCEEDED(hr))
            m_videoOpen = TRUE;
    }
    return hr;
}

STDMETHODIMP CKQMediaFileParserMXF::OpenFileList(IKQFileList* list, ULONG)
{
    return list ? E_NOTIMPL : E_POINTER;
}

// Both sub-parsers are closed even if the first fails, and the picture's error is reported before
// the sound's. The counts return to 0, so the stream formats must be set again before another
// writing.
STDMETHODIMP CKQMediaFileParserMXF::Close()
{
    if (!HaveSubParsers())
        return E_POINTER;
    HRESULT hr = m_video->Close();
    m_videoCount = 0;
    m_videoOpen = FALSE;
    const HRESULT audio = m_audio->Close();
    m_audioCount = 0;
    m_audioOpen = FALSE;
    if (FAILED(hr))
        return hr;
    return FAILED(audio) ? audio : S_OK;
}

STDMETHODIMP CKQMediaFileParserMXF::CanOpen(LPCWSTR path)
{
    ULONG type = 0;
    // Only the media type is looked at, so this is cheaper than the sound parser's trial open and
    // promises less. An unknown type gives S_FALSE, which passes SUCCEEDED; callers have to
    // compare with S_OK.
    if (FAILED(KQHWGetMXFMediaType(path, &type, nullptr)))
        return E_FAIL;
    return type != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMediaFileParserMXF::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = FALSE;
    if (!HaveSubParsers())
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE && m_videoOpen)
        return m_video->HasStream(type, present);
    if (type == KQ_STREAM_AUDIO && m_audioOpen)
        return m_audio->HasStream(type, present);
    // A stream whose file is not open is reported as absent, not as an error, and present is
    // already FALSE.
    return S_FALSE;
}

STDMETHODIMP CKQMediaFileParserMXF::SetStreamFormat(ULONG type, ULONG count, void* format)
{
    if (!HaveSubParsers())
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE) {
        const HRESULT hr = m_video->SetStreamFormat(type, count, format);
        // The count decides whether Open makes a picture file when writing, so this call has to
        // come before it. The sound count below works the same way.
        m_videoCount = count;
        return hr;
    }
    if (type == KQ_STREAM_AUDIO) {
        const HRESULT hr = m_audio->SetStreamFormat(type, count, format);
        m_audioCount = count;
        return hr;
    }
    return E_FAIL;
}

STDMETHODIMP CKQMediaFileParserMXF::GetStreamFormat(ULONG type, ULONG index, void* format)
{
    if (!HaveSubParsers())
        return E_POINTER;
    if (type == KQ_STREAM_IMAGE && m_videoOpen)
        return m_video->GetStreamFormat(type, index, format);
    if (type == KQ_STREAM_AUDIO && m_audioOpen)
        return m_audio->GetStreamFormat(type, index, format);
    return E_FAIL;
}

STDMETHODIMP CKQMediaFileParserMXF::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out || !HaveSubParsers())
        return E_POINTER;
    *out = nullptr;
    if (type == KQ_STREAM_IMAGE && m_videoOpen)
        return m_video->GetStreamParser(type, index, riid, out);
    if (type == KQ_STREAM_AUDIO && m_audioOpen)
        return m_audio->GetStreamParser(type, index, riid, out);
    return S_FALSE;
}

STDMETHODIMP CKQMediaFileParserMXF::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities || !HaveSubParsers())
        return E_POINTER;
    *capabilities = 0;
    // The question concerns what the sub-parser can do, not an open file, so the open flags are
    // not consulted.
    if (type == KQ_STREAM_IMAGE)
        return m_video->GetCapabilities(mode, type, capabilities);
    if (type == KQ_STREAM_AUDIO)
        return m_audio->GetCapabilities(mode, type, capabilities);
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserMXF::EditSettings(ULONG reserved, void** blob, ULONG* size)
{
    // Settings and the compression name concern the picture side alone, so they go to the video
    // parser even if only sound is open.
    return HaveSubParsers() ? m_video->EditSettings(reserved, blob, size) : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserMXF::SetSettings(const void* blob, ULONG size)
{
    return HaveSubParsers() ? m_video->SetSettings(blob, size) : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserMXF::GetCompressionName(LPWSTR buffer, LONG length)
{
    return HaveSubParsers() ? m_video->GetCompressionName(buffer, length) : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserMXF::GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                                                BYTE* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame)
        return E_POINTER;
    platform::ComPtr<IKQHwClip> clip;
    if (m_videoOpen)
        m_video->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
    else if (m_audioOpen)
        m_audio->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
    if (!clip)
        return E_FAIL;
    platform::ComPtr<IMobChainInfo> chain;
    if (FAILED(clip->GetClipOwner(chain.put())) || !chain)
        return E_FAIL;
    void* records = nullptr;
    LONG count = 0;
    HRESULT hr = chain->GetFileRecords(&records, &count);
    if (FAILED(hr))
        return hr;
    LONGLONG start = 0;
    // The start is copied out before the records are freed, and they are freed before the count is
    // judged, so no return below leaks them. Only a single record gives a start without doubt; any
    // other count is refused.
    if (records && count > 0)
        start = static_cast<LONGLONG>(MxfRecordLE64(static_cast<const BYTE*>(records) + kMxfRecordStartOffset));
    if (records)
        GlobalFree(records);
    if (count != 1)
        return E_FAIL;
    double editRate = 0;
    BOOL drop = FALSE;
    hr = chain->GetEditRate(&editRate);
    if (SUCCEEDED(hr))
        hr = chain->GetDropFrame(&drop);
    if (FAILED(hr))
        return hr;
    if (m_audioOpen) {
        // The start is counted in the channel's own units, so it is turned into frames at the
        // clip's edit rate.
        platform::ComPtr<IMobChainChannelInfo> channel;
        double channelRate = 0;
        if (FAILED(chain->GetSelectedAudioChannel(channel.put())) || !channel ||
            FAILED(channel->GetEditRate(&channelRate)) || channelRate <= 0)
            return E_FAIL;
        // The side audio starts at the sample at or before its first frame's
        // time, which at 29.97 (1,601.6 samples a frame) lies inside a sample:
        // the start is the frame that begins within that sample's span.
        start = static_cast<LONGLONG>(
            std::floor((static_cast<double>(start) + 1.0) * editRate / channelRate - 1e-9));
    }
    HJ::TimeCode code;
    try {
        // The time code counts in whole frames a second, so 29.97 is passed as 30 with the drop
        // flag telling the rest. An exception must not cross the interface and becomes E_FAIL; the
        // outputs are written only after this has succeeded.
        if (FAILED(code.FromOffset(start, static_cast<int>(std::ceil(editRate)), drop != FALSE)))
            return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
    *hours = code.GetHours();
    *minutes = code.GetMinutes();
    *seconds = code.GetSeconds();
    *frames = code.GetFrames();
    *rate = editRate;
    *dropFrame = drop ? 1 : 0;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserMXF::GetEdgeCode(tagEDGECODE* code)
{
    return code ? E_FAIL : E_POINTER;
}

STDMETHODIMP CKQMediaFileParserMXF::GetSourceName(LONG, LPWSTR buffer)
{
    return buffer ? E_NOTIMPL : E_POINTER;
}

namespace harlen {

IUnknown* CreateMxfParser()
{
    // The pointer is returned by way of IKQMediaFileParser, so a caller may cast the IUnknown back
    // to that interface with static_cast. When memory runs out the result is null.
    return static_cast<IKQMediaFileParser*>(new (std::nothrow) CKQMediaFileParserMXF());
}

} // namespace harlen
