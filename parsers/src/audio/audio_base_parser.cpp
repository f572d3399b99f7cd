/*
 * Serves uncompressed and block-compressed sound as frames through two layers of base class.
 * CKQSampleStreamParser checks calls, clamps ranges and moves samples between the file and an
 * IKQAudio block, reaching the file through the virtuals IsOpen, Seek, ReadElements, WriteElements
 * and FileCoding. CKQAudioBaseParser adds a format kept as raw bytes in m_format and a decoder for
 * compressed sound. Both rest on m_dataOffset, where the samples start, and m_length. For
 * compressed sound m_length counts blocks until PrepareStream, which GetStreamParser runs before
 * handing out an interface, turns it into frames.
 */
#include "audio/audio_base_parser.h"

#include "audio/audio_common.h"
#include "io/sample_converters.h"

#include <harlen/frame_limits.h>
#include <platform/file.h>
#include <tessel/sound_rate.h>

#include <algorithm>
#include <cstring>

namespace {

// WAVEFORMATEX is packed to 18 bytes, its last two being cbSize. An extensible format adds 22
// more, 40 in all. Its sub-format starts at 24: the 18 bytes here, 2 for the valid bits and 4 for
// the channel mask.
constexpr std::size_t kFormatBase = sizeof(WAVEFORMATEX);
// Offset of the sub-format identifier inside an extensible format.
constexpr std::size_t kSubFormatOffset = 24;

// A format shorter than 40 bytes yields a zeroed GUID, which equals neither the PCM nor the float
// sub-format, so callers need no size check of their own. The bytes are copied out because a byte
// vector promises no GUID alignment.
GUID SubFormatOf(const std::vector<BYTE>& format)
{
    GUID id{};
    if (format.size() >= kSubFormatOffset + sizeof id)
        std::memcpy(&id, format.data() + kSubFormatOffset, sizeof id);
    return id;
}

} // namespace

// --- the sample stream ----------------------------------------------------------

CKQSampleStreamParser::CKQSampleStreamParser() = default;
CKQSampleStreamParser::~CKQSampleStreamParser() = default;

// IUnknown and IKQMediaFileParser give the same pointer, as COM identity requires. The audio
// stream interface exists only once the format is known; until then it is refused outright,
// without asking QueryOtherFace.
STDMETHODIMP CKQSampleStreamParser::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQMediaFileParser)
        *ppv = static_cast<IKQMediaFileParser*>(this);
    else if (riid == IID_IKQAudioStreamParser && m_formatKnown)
        *ppv = static_cast<IKQAudioStreamParser*>(this);
    else if (riid == IID_IKQHwAudioClip)
        *ppv = static_cast<IKQHwAudioClip*>(this);
    else if (riid == IID_IKQAudioStreamParser || FAILED(QueryOtherFace(riid, ppv)))
        return E_NOINTERFACE;
    // The one place a reference is added, for the derived class's interfaces too, so a
    // QueryOtherFace override must only set the pointer.
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQSampleStreamParser::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = FALSE;
    // Any nonzero result leaves here, S_FALSE as well as a failure, with the answer still FALSE.
    if (const HRESULT hr = IsOpen())
        return hr;
    *present = type == KQ_STREAM_AUDIO;
    return S_OK;
}

STDMETHODIMP CKQSampleStreamParser::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (type != KQ_STREAM_AUDIO || index != 0)
        return E_INVALIDARG;
    if (const HRESULT hr = IsOpen())
        return hr;
    // The stream is prepared before the query, so that by the time a caller can ask for a length,
    // a compressed file's count has become frames. A coding that cannot be decoded fails here and
    // not at the first read.
    const HRESULT hr = PrepareStream();
    if (FAILED(hr))
        return hr;
    return QueryInterface(riid, out);
}

// Answered without an open file. A stream type other than audio gets zero and S_OK, not an error.
STDMETHODIMP CKQSampleStreamParser::GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == KQ_STREAM_AUDIO ? (mode == 1 ? 3u : 1u) | ExtraCapabilities() : 0u;
    return S_OK;
}

STDMETHODIMP CKQSampleStreamParser::GetLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = static_cast<LONGLONG>(m_length);
    return S_OK;
}

STDMETHODIMP CKQSampleStreamParser::Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*)
{
    // The verification of written media belongs to the media-format services,
    // which this build does not hold.
    return E_NOTIMPL;
}

// The common gate of ReadSamples. Passing it means both pointers are set, the first frame is not
// negative and at least one frame is asked for, which BeginRead and FailRead then take for
// granted. A start beyond the end is no error here; BeginRead turns it into zero frames.
HRESULT CKQSampleStreamParser::CheckRead(IKQAudio* buffer, LONGLONG first, const ULONG* count)
{
    if (!buffer || !count)
        return E_POINTER;
    if (first < 0 || *count == 0)
        return E_INVALIDARG;
    if (const HRESULT hr = IsOpen())
        return hr;
    return m_formatKnown ? S_OK : E_UNEXPECTED;
}

// The position is only checked against the present length, never used to place the data:
// AppendUncompressed writes at the end in every case.
HRESULT CKQSampleStreamParser::CheckAppend(IKQAudio* buffer, LONGLONG position)
{
    if (!buffer)
        return E_POINTER;
    if (const HRESULT hr = harlen::CheckAppendPosition(position, m_length))
        return hr;
    return IsOpen();
}

// Empties the block and the caller's count together, so that a read given up halfway leaves no
// stale frames behind. Reads at or past the end come through here too, with S_FALSE.
HRESULT CKQSampleStreamParser::FailRead(IKQAudio* buffer, ULONG* count, HRESULT code)
{
    buffer->SetCount(0);
    *count = 0;
    return code;
}

HRESULT CKQSampleStreamParser::BeginRead(IKQAudio* buffer, LONGLONG first, ULONG count, const WAVEFORMATEX& format,
                                         ULONG* frames)
{
    *frames = 0;
    // The block takes the stream's channels and rate but keeps the kind of sample
    // its caller set it up with: a file's PCM tag would cut 24-bit sound to 16 bits.
    const HRESULT hr = buffer->SetLayout(harlen::KeptBlockType(buffer), format.nChannels, format.nSamplesPerSec);
    if (FAILED(hr))
        return hr;
    // Clamped in 64 bits, so start plus count cannot wrap at 32. With 1000 frames, a read of 200
    // from 900 ends at 1000 and gives 100; one from 1000 gives none. The difference never exceeds
    // the count asked for, so it fits a ULONG.
    const auto end = std::min<ULONGLONG>(static_cast<ULONGLONG>(first) + count, m_length);
    if (static_cast<ULONGLONG>(first) < end)
        *frames = static_cast<ULONG>(end - static_cast<ULONGLONG>(first));
    return S_OK;
}

// Reads interleaved samples into m_readBuffer, then splits and converts them into the block's
// channel arrays. The format is passed in because derived classes keep theirs in different shapes.
HRESULT CKQSampleStreamParser::ReadUncompressed(IKQAudio* buffer, LONGLONG first, ULONG* count,
                                                const WAVEFORMATEX& format)
{
    ULONG n = 0;
    HRESULT hr = BeginRead(buffer, first, *count, format, &n);
    if (FAILED(hr))
        return hr;
    if (n == 0)
        return FailRead(buffer, count, S_FALSE);
    const auto type =
        harlen::BlockFormatTag(buffer) == WAVE_FORMAT_PCM ? harlen::BufferType::Int16 : harlen::BufferType::Float;
    const ULONG channels = format.nChannels;
    hr = buffer->SetCount(n);
    if (FAILED(hr))
        return FailRead(buffer, count, hr);
    // The bytes of one sample: a block align of 6 in two channels gives 3. No channels gives width
    // 0, which the next test refuses before its remainder would divide by zero.
    const ULONG width = channels ? format.nBlockAlign / channels : 0;
    if (width < 1 || width > 4 || format.nBlockAlign % channels != 0)
        return FailRead(buffer, count, E_UNEXPECTED);
    // Worked out in 64 bits and held to what a ULONG can count, since the element count passed to
    // ReadElements is a ULONG.
    const ULONGLONG bytes = static_cast<ULONGLONG>(format.nBlockAlign) * n;
    if (bytes > 0xFFFFFFFFu || !harlen::GrowBuffer(m_readBuffer, m_readCapacity, bytes))
        return FailRead(buffer, count, E_OUTOFMEMORY);
    Seek(m_dataOffset + static_cast<ULONGLONG>(first) * format.nBlockAlign);
    const ULONG read = ReadElements(m_readBuffer.get(), channels * n, width);
    if (read == 0)
        return FailRead(buffer, count, E_FAIL);
    // ReadElements counts single samples, not frames. A short read keeps whole frames only: 7
    // samples in two channels make 3 frames, and the odd one is dropped.
    n = std::min(n, read / channels);
    int bufferChannels = 0;
    void** arrays = buffer->GetChannelBuffers(&bufferChannels);
    if (!arrays || static_cast<ULONG>(bufferChannels) != channels)
        return FailRead(buffer, count, E_UNEXPECTED);
    // FileCoding is virtual, so byte order and the sign of 8-bit samples are the derived class's
    // choice, while this path stays the same for all of them.
    harlen::DecodeSamples(FileCoding(width), type, m_readBuffer.get(), arrays, n, channels);
    // The block was sized for the frames wanted; it is now cut to those that arrived.
    hr = buffer->SetCount(n);
    if (FAILED(hr))
        return FailRead(buffer, count, hr);
    *count = n;
    return S_OK;
}

// Converts the block's channel arrays into interleaved file samples and writes them behind the
// last frame. The tag is that of the block, not of the file: it tells how the source arrays are to
// be read. An empty block gives S_FALSE and changes nothing.
HRESULT CKQSampleStreamParser::AppendUncompressed(IKQAudio* buffer, const WAVEFORMATEX& format, WORD tag)
{
    const ULONG channels = format.nChannels;
    int bufferChannels = 0;
    void** arrays = buffer->GetChannelBuffers(&bufferChannels);
    // The interleaving takes one array per channel of the file.
    if (channels == 0 || static_cast<ULONG>(bufferChannels) != channels)
        return E_INVALIDARG;
    const ULONG frames = buffer->GetCount();
    if (frames == 0 || !arrays)
        return S_FALSE;
    // Asked before anything is converted or written, so a refusal leaves file and length as they
    // were.
    if (!RoomFor(frames))
        return STG_E_MEDIUMFULL;
    const ULONG width = format.nBlockAlign / channels;
    const std::size_t bytes = static_cast<std::size_t>(frames) * width * channels;
    if (!harlen::GrowBuffer(m_convertBuffer, m_convertCapacity, bytes))
        return E_OUTOFMEMORY;
    const auto type = tag == WAVE_FORMAT_PCM ? harlen::BufferType::Int16 : harlen::BufferType::Float;
    harlen::EncodeSamples(FileCoding(width), type, arrays, m_convertBuffer.get(), frames, channels);
    // The place is worked out from m_length each time and not taken from the file pointer, so
    // reads between two appends do no harm.
    Seek(m_dataOffset + m_length * format.nBlockAlign);
    const ULONG written = WriteElements(m_convertBuffer.get(), frames * channels, width);
    // A write the system failed fails with its cause (a limit on the file's
    // size among them); one that took fewer bytes with no cause, as a full disk.
    if (written == 0) {
        const HRESULT cause = FileFailure();
        return cause == E_FAIL ? STG_E_MEDIUMFULL : cause;
    }
    m_written = TRUE;
    // Only whole frames count. If 5 samples of a two-channel block were written, the length grows
    // by 2, and the next append starts over the odd sample.
    m_length += written / channels;
    return S_OK;
}

STDMETHODIMP CKQSampleStreamParser::GetClipLength(LONGLONG* frames)
{
    // A virtual call: a class that overrides GetLength changes this answer too, unless it
    // overrides GetClipLength as well, as CKQAudioParserAIFF does.
    return GetLength(frames);
}

// Either pointer may be null; the ones given are set to zero.
STDMETHODIMP CKQSampleStreamParser::QueryClipPair(ULONG, ULONG, ULONG* x, ULONG* y)
{
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return S_OK;
}

STDMETHODIMP CKQSampleStreamParser::GetClipFileTime(FILETIME* time)
{
    return harlen::ClipFileTime(m_path, time);
}

STDMETHODIMP CKQSampleStreamParser::ReadClipAudio(IKQAudio* buffer)
{
    return harlen::ReadClipThrough(this, buffer);
}

STDMETHODIMP CKQSampleStreamParser::AppendClipAudio(IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    // The position -1 is no frame number; it goes through the same append check as any other
    // position.
    return WriteSamples(buffer, -1);
}

STDMETHODIMP CKQSampleStreamParser::AcceptClipTriple(ULONG, ULONG, ULONG)
{
    return S_OK;
}

// --- the little-endian sample files ---------------------------------------------

CKQAudioBaseParser::CKQAudioBaseParser() = default;
CKQAudioBaseParser::~CKQAudioBaseParser() = default;

// Float is told by the plain tag or by the extensible sub-format. Without a format the answer is
// false, and Format() is not asked.
bool CKQAudioBaseParser::IsFloatFile() const
{
    if (m_format.empty())
        return false;
    return Format().wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
           (Format().wFormatTag == WAVE_FORMAT_EXTENSIBLE && SubFormatOf(m_format) == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

// Decides the path of the whole stream: true means samples are copied and converted directly,
// false means PrepareStream must find a decoder and WriteSamples refuses.
bool CKQAudioBaseParser::IsPcmOrFloatFile() const
{
    if (m_format.empty())
        return false;
    const WORD tag = Format().wFormatTag;
    if (tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT)
        return true;
    const GUID sub = SubFormatOf(m_format);
    return tag == WAVE_FORMAT_EXTENSIBLE && (sub == KSDATAFORMAT_SUBTYPE_PCM || sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
}

// Takes a format of untested size and keeps 18 bytes plus the cbSize it declares. Of 50 bytes with
// a cbSize of 22, 40 are kept; 30 bytes with that cbSize are refused, and the earlier m_format
// stays. Neither m_formatKnown nor the length is touched.
bool CKQAudioBaseParser::SetFormatBytes(const BYTE* format, std::size_t size)
{
    if (size < kFormatBase)
        return false;
    WAVEFORMATEX header{};
    std::memcpy(&header, format, kFormatBase);
    if (size < kFormatBase + header.cbSize)
        return false;
    m_format.assign(format, format + kFormatBase + header.cbSize);
    return true;
}

// Decoder and length must be reset together: PrepareStream multiplies the length only while there
// is no decoder. Clearing the mode and m_formatKnown is also what lets SetStreamFormat accept a
// format again. The path, data offset and work buffers stay.
void CKQAudioBaseParser::ResetStream()
{
    m_decoder.reset();
    m_decoded.clear();
    m_format.clear();
    m_length = 0;
    m_samplesPerBlock = 1;
    m_formatKnown = FALSE;
    m_written = FALSE;
    m_mode = 0;
}

// Sets the pointer without adding a reference; QueryInterface does that for it.
HRESULT CKQAudioBaseParser::QueryOtherFace(REFIID riid, void** ppv)
{
    if (riid == IID_IKQEmbeddedAudioStream)
        *ppv = static_cast<IKQEmbeddedAudioStream*>(this);
    else if (riid == IID_IKQAudioStreamInfo)
        *ppv = static_cast<IKQAudioStreamInfo*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

harlen::SampleCoding CKQAudioBaseParser::FileCoding(ULONG width) const
{
    // A WAV file's 8-bit samples are unsigned in the plain form and the extensible one alike.
    return harlen::CodingOf(width, IsPcmOrFloatFile() && !IsFloatFile(), IsFloatFile());
}

// Opens no handle itself: it closes the previous file and records path, access, sharing and flags
// for the derived class to open with. A mode that OpenRequestOf refuses returns before Close, so
// the file already open is left alone.
STDMETHODIMP CKQAudioBaseParser::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    harlen::OpenRequest request;
    if (const HRESULT hr = harlen::OpenRequestOf(mode, &request))
        return hr;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    // Mode 2 is the one WriteSamples requires. Others may then still read the file but not write
    // to it.
    if (request.mode == 2) {
        share = FILE_SHARE_READ;
        if ((request.disposition == CREATE_NEW || request.disposition == CREATE_ALWAYS) && (mode & KQ_OPEN_HIDDEN))
            flags = 0x2082;
    }
    // Closing comes before the new request is stored, so that Close still sees the path and mode
    // of the file it is closing.
    const HRESULT hr = Close();
    if (FAILED(hr))
        return hr;
    m_mode = request.mode;
    m_path = path;
    m_desiredAccess = request.access;
    m_creationDisposition = request.disposition;
    m_shareMode = share;
    m_sharedDrive = harlen::IsSharedDrivePath(path) ? TRUE : FALSE;
    m_flagsAndAttributes = flags | (m_sharedDrive ? 0x20000000u : 0u);
    return hr;
}

// Sets the format for a file to be written, so it works only before a file is opened and only once
// until the next reset. Accepted are plain PCM and extensible PCM or float; float under its plain
// tag is refused. m_format is assigned last, so a refused call changes nothing.
STDMETHODIMP CKQAudioBaseParser::SetStreamFormat(ULONG type, ULONG count, void* record)
{
    tagKQAudioStreamFormat* audio = nullptr;
    if (const HRESULT hr = harlen::AudioFormatRecordOf(type == KQ_STREAM_AUDIO && count == 1, record, &audio))
        return hr;
    const WAVEFORMATEX& format = *audio->format;
    if (format.wFormatTag == KQ_WAVE_FORMAT_PEAKS)
        return E_NOTIMPL;
    if (m_mode != 0 || m_formatKnown)
        return E_ACCESSDENIED;
    // The caller's cbSize is trusted for the copy: its record must really hold that many bytes
    // behind the 18 of the header.
    std::vector<BYTE> copy(kFormatBase + format.cbSize);
    std::memcpy(copy.data(), &format, copy.size());
    const GUID sub = SubFormatOf(copy);
    // A cbSize of 22 is the least that holds the whole sub-format: 24 + 16 - 18.
    const bool extensible = format.wFormatTag == WAVE_FORMAT_EXTENSIBLE && format.cbSize >= 22 &&
                            (sub == KSDATAFORMAT_SUBTYPE_PCM || sub == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT);
    if (format.wFormatTag != WAVE_FORMAT_PCM && !extensible)
        return E_NOTIMPL;
    // Positions count in block aligns: a format without channels or rate, or
    // whose block is no whole number of samples, cannot be written.
    if (format.nChannels == 0 || !HJ::IsSoundSampleRate(format.nSamplesPerSec) || format.nBlockAlign == 0 ||
        format.nBlockAlign % format.nChannels != 0 || format.nBlockAlign / format.nChannels > 4)
        return E_INVALIDARG;
    // Sound of this shape is kept under the plain PCM tag. Bytes 0 and 1 are the tag and 16 and 17
    // the cbSize, which must become zero because the extension has been cut off.
    if (extensible && format.nChannels <= 2 && format.wBitsPerSample == 16) {
        copy.resize(kFormatBase);
        copy[0] = WAVE_FORMAT_PCM;
        copy[1] = 0;
        copy[16] = copy[17] = 0;
    }
    // Plain PCM has no extension, so whatever cbSize the caller gave is dropped.
    if (format.wFormatTag == WAVE_FORMAT_PCM) {
        copy.resize(kFormatBase);
        copy[16] = copy[17] = 0;
    }
    m_format = std::move(copy);
    m_formatKnown = TRUE;
    return S_OK;
}

STDMETHODIMP CKQAudioBaseParser::GetStreamFormat(ULONG type, ULONG index, void* record)
{
    tagKQAudioStreamFormat* audio = nullptr;
    if (const HRESULT hr = harlen::AudioFormatRecordOf(type == KQ_STREAM_AUDIO && index == 0, record, &audio))
        return hr;
    if (const HRESULT hr = IsOpen())
        return hr;
    if (!m_formatKnown || m_format.empty())
        return E_UNEXPECTED;
    // The caller's cbSize says on entry how much room it has behind the header. It must be read
    // before the copy, which overwrites it with the file's own, and is then set to what was really
    // copied. With room 0 and an own size of 22, 18 bytes go out and cbSize is 0.
    const WORD own = Format().cbSize;
    const WORD extra = std::min(audio->format->cbSize, own);
    auto* out = reinterpret_cast<BYTE*>(audio->format);
    std::memcpy(out, m_format.data(), kFormatBase + extra);
    audio->format->cbSize = extra;
    // The sub-format's first two bytes are the format tag, low byte first: 01 00 gives PCM, 03 00
    // gives IEEE float.
    if (extra == 0 && Format().wFormatTag == WAVE_FORMAT_EXTENSIBLE && own >= 22) {
        // A caller without room for the extension gets the plain tag of its sub-format.
        audio->format->wFormatTag = static_cast<WORD>(m_format[kSubFormatOffset] | m_format[kSubFormatOffset + 1] << 8);
    }
    return S_OK;
}

// Repeated calls are harmless: uncompressed sound needs nothing, and an existing decoder shows
// that the length has already been converted.
HRESULT CKQAudioBaseParser::PrepareStream()
{
    if (const HRESULT hr = IsOpen())
        return hr;
    if (m_format.empty())
        return E_UNEXPECTED;
    if (IsPcmOrFloatFile() || m_decoder)
        return S_OK;
    // Held locally until everything has succeeded, so a failure leaves member and length unchanged
    // and a later call tries again.
    auto decoder = std::make_unique<harlen::CompressedDecoder>();
    HRESULT hr = decoder->Open(m_format.data(), m_format.size());
    // A coding no decoder takes is named, as the scan leaves the file out with it:
    // by its name where it has one, else by its format tag.
    const auto refuseCoding = [this] {
        const WORD tag = Format().wFormatTag;
        const wchar_t* name = tag == 0x55 ? L"MPEG layer 3" : tag == 0x50 ? L"MPEG layer 1 or 2" : nullptr;
        harlen::SayWhyRefused(name ? L"its coding, " + std::wstring(name) + L", is not read"
                                   : L"sound of format " + std::to_wstring(tag) + L" is not read");
    };
    if (hr == E_NOTIMPL || hr == E_FAIL)
        refuseCoding();
    if (FAILED(hr))
        return hr;
    // Blocks are read by the block size the format gives: a coding whose frames
    // are no fixed number of sample frames a block cannot be read so.
    const ULONG samples = decoder->SamplesPerBlock();
    if (samples == 0) {
        refuseCoding();
        return E_FAIL;
    }
    m_decoder = std::move(decoder);
    m_samplesPerBlock = samples;
    // From blocks to frames: 500 blocks of 1024 frames become 512000. This must happen once per
    // open file, which the decoder set just above ensures.
    m_length *= samples;
    return S_OK;
}

STDMETHODIMP CKQAudioBaseParser::GetFormat(void* buffer, LONG* size)
{
    if (!size)
        return E_POINTER;
    if (m_format.empty())
        return E_UNEXPECTED;
    // The size is both input and output, so it may not be null; the buffer's handling is left to
    // CopyFormatOut.
    return harlen::CopyFormatOut(m_format.data(), static_cast<LONG>(m_format.size()), buffer, size);
}

STDMETHODIMP CKQAudioBaseParser::ReadSamples(IKQAudio* buffer, LONGLONG first, ULONG* count)
{
    if (const HRESULT hr = CheckRead(buffer, first, count))
        return hr;
    if (m_format.empty())
        return E_UNEXPECTED;
    const WAVEFORMATEX format = Format();
    if (!m_decoder)
        return ReadUncompressed(buffer, first, count, format);
    ULONG n = 0;
    HRESULT hr = BeginRead(buffer, first, *count, format, &n);
    if (FAILED(hr))
        return hr;
    if (n == 0)
        return FailRead(buffer, count, S_FALSE);
    // A compressed block decodes whole: the read takes the blocks around its frames.
    const ULONGLONG s = m_samplesPerBlock;
    // With 1000 frames a block, a read of 1000 frames from 1500 has a head of 500 and, ending at
    // 2500, a rest of 500 and a tail of 500. So 2000 frames, blocks 1 and 2, are read and decoded.
    const ULONG head = static_cast<ULONG>(static_cast<ULONGLONG>(first) % s);
    const ULONG rest = static_cast<ULONG>((static_cast<ULONGLONG>(first) + n) % s);
    const ULONG tail = rest ? static_cast<ULONG>(s - rest) : 0;
    const auto type =
        harlen::BlockFormatTag(buffer) == WAVE_FORMAT_PCM ? harlen::BufferType::Int16 : harlen::BufferType::Float;
    const ULONG channels = format.nChannels;
    hr = buffer->SetCount(head + n + tail);
    if (FAILED(hr))
        return FailRead(buffer, count, hr);
    // Divided before multiplying, so the offset always falls on the start of a block.
    const ULONGLONG blockOffset = static_cast<ULONGLONG>(first) / s * format.nBlockAlign;
    const ULONGLONG blocks = (static_cast<ULONGLONG>(head) + n + tail) / s;
    const ULONGLONG bytes = blocks * format.nBlockAlign;
    if (bytes > 0xFFFFFFFFu || !harlen::GrowBuffer(m_readBuffer, m_readCapacity, bytes))
        return FailRead(buffer, count, E_OUTOFMEMORY);
    std::memset(m_readBuffer.get(), 0, bytes);
    Seek(m_dataOffset + blockOffset);
    const ULONG read = ReadElements(m_readBuffer.get(), static_cast<ULONG>(bytes), 1);
    if (read == 0)
        return FailRead(buffer, count, E_FAIL);
    // Emptied first, so that its size below counts this read's samples alone.
    m_decoded.clear();
    hr = m_decoder->Decode(m_readBuffer.get(), read, m_decoded);
    if (FAILED(hr))
        return FailRead(buffer, count, hr);
    // The smaller of what the whole blocks read should give and what the decoder delivered. The
    // head is then taken off: 2000 frames less 500 leave 1500, enough for the 1000 wanted. If
    // nothing lies beyond the head, the read fails.
    ULONGLONG available = std::min<ULONGLONG>(s * (read / format.nBlockAlign), m_decoded.size() / channels);
    if (available <= head)
        return FailRead(buffer, count, E_FAIL);
    available -= head;
    n = static_cast<ULONG>(std::min<ULONGLONG>(n, available));
    int bufferChannels = 0;
    void** arrays = buffer->GetChannelBuffers(&bufferChannels);
    if (!arrays || static_cast<ULONG>(bufferChannels) != channels)
        return FailRead(buffer, count, E_UNEXPECTED);
    // Skips the head, counted in samples of all channels. The decoder's output is always 16-bit,
    // whatever the file's coding, hence the fixed Int16 below.
    const auto* source = reinterpret_cast<const BYTE*>(m_decoded.data() + static_cast<std::size_t>(head) * channels);
    harlen::DecodeSamples(harlen::SampleCoding::Int16, type, source, arrays, n, channels);
    hr = buffer->SetCount(n);
    if (FAILED(hr))
        return FailRead(buffer, count, hr);
    *count = n;
    return S_OK;
}

// Compressed formats can be read but not written. The block must hold PCM or float, since
// AppendUncompressed treats every tag but PCM as float.
STDMETHODIMP CKQAudioBaseParser::WriteSamples(IKQAudio* buffer, LONGLONG position)
{
    if (const HRESULT hr = CheckAppend(buffer, position))
        return hr;
    if (m_format.empty())
        return E_UNEXPECTED;
    if (m_mode != 2)
        return E_ACCESSDENIED;
    if (!IsPcmOrFloatFile())
        return E_NOTIMPL;
    const WORD tag = harlen::BlockFormatTag(buffer);
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT)
        return E_NOTIMPL;
    return AppendUncompressed(buffer, Format(), tag);
}

// Describes a stream lying in another source instead of a file. The source is asked for its size
// and mode and not kept.
STDMETHODIMP CKQAudioBaseParser::AttachStream(WAVEFORMATEX format, IKQEmbeddedSource* source)
{
    if (!source)
        return E_POINTER;
    if (format.nChannels == 0 || format.nBlockAlign == 0)
        return E_INVALIDARG;
    // Only the 18-byte header arrives by value, so a cbSize other than zero would promise bytes
    // that are not there.
    format.cbSize = 0;
    m_format.assign(kFormatBase, 0);
    std::memcpy(m_format.data(), &format, kFormatBase);
    // Starts at zero, so a source that sets no size gives an empty stream. A size of 1764 bytes
    // with a block align of 4 gives 441.
    ULONG size = 0;
    source->GetSize(&size);
    // The length counts frames: whole blocks of all channels.
    m_length = size / format.nBlockAlign;
    m_formatKnown = TRUE;
    return source->GetMode(&m_mode);
}

STDMETHODIMP CKQAudioBaseParser::GetDataOffset(ULONG* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = static_cast<ULONG>(m_dataOffset);
    return S_OK;
}

STDMETHODIMP CKQAudioBaseParser::GetClipFormat(const GUID* kind, void* record)
{
    return harlen::AnswerClipFormat(kind, record, m_format.data(), m_format.size());
}

STDMETHODIMP CKQAudioBaseParser::SetClipOwner(IMobChainInfo* owner)
{
    // Owners are objects of the mob-chain services, which this build does not hold.
    return owner ? E_NOTIMPL : E_POINTER;
}

// No owner is ever stored, so the answer is a null pointer with S_FALSE, which still passes a
// SUCCEEDED test: callers must look at the pointer.
STDMETHODIMP CKQAudioBaseParser::GetClipOwner(IMobChainInfo** owner)
{
    if (!owner)
        return E_POINTER;
    *owner = nullptr;
    return S_FALSE;
}

STDMETHODIMP CKQAudioBaseParser::SetClipRecord(tagStreamRouteDesc route)
{
    m_route = route;
    return S_OK;
}
