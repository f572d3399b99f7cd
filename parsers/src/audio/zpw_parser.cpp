/*
 * Reads and writes RIFF files of the form "ZPW ", which hold audio peaks: for each channel a pair
 * of signed bytes per unit, a unit standing for a fixed and possibly fractional number of frames.
 * The file parser owns the open file and a table of stream parsers, filled from the "strf" chunks
 * when reading and by SetStreamFormat before writing. A stream parser turns bytes into floats and
 * back, counts its length in frames, and goes through its owner for file access. Writing runs in
 * the order SetStreamFormat, OpenFile, GetStreamParser, WriteSamples, Close. Close detaches the
 * stream parsers, so one still held after it can no longer read or write.
 */
#include "audio/zpw_parser.h"

#include "audio/audio_common.h"
#include "server/class_table.h"

#include <platform/file.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr DWORD kRiff = KQFourCC("RIFF");
constexpr DWORD kZpw = KQFourCC("ZPW ");
constexpr DWORD kList = KQFourCC("LIST");
constexpr DWORD kStreamList = KQFourCC("strl");
constexpr DWORD kStreamFormat = KQFourCC("strf");
constexpr DWORD kJunk = KQFourCC("JUNK");
constexpr DWORD kDataList = KQFourCC("dfdl");
constexpr ULONGLONG kDataListPosition = 1024;
// The data list's 8-byte header and 4-byte type follow offset 1024, so the first data chunk of a
// new file starts at 1036.
constexpr ULONGLONG kEmptyFileEnd = 1036;

// A unit covers a whole, finite number of frames that a 64-bit count can hold
// however many units a 32-bit file holds.
bool UsableFramesPerUnit(double value)
{
    // A unit takes at least 2 bytes, so a 32-bit chunk size holds at most 2147483647 units. Times
    // 4294967296 that is still below 2^63, which keeps the cast in FramesOfUnits in range. The
    // isfinite test turns away a NaN or infinity read from a file.
    return std::isfinite(value) && value > 0 && value <= 4294967296.0;
}

// The product is cut to whole frames, not rounded: 3 units of 1.5 frames give 4.
LONGLONG FramesOfUnits(double framesPerUnit, ULONGLONG units)
{
    return static_cast<LONGLONG>(framesPerUnit * static_cast<double>(units));
}

// The id is the index in two decimal digits followed by "df", first character in the lowest byte,
// so index 7 becomes "07df". It must stay the inverse of StreamOfDataChunk, which finds the stream
// again when the file is read.
DWORD DataChunkId(ULONG index)
{
    const char id[5] = {static_cast<char>('0' + index / 10), static_cast<char>('0' + index % 10), 'd', 'f', 0};
    return static_cast<DWORD>(static_cast<BYTE>(id[0])) | static_cast<DWORD>(static_cast<BYTE>(id[1])) << 8 |
           static_cast<DWORD>('d') << 16 | static_cast<DWORD>('f') << 24;
}

// The stream index of a data chunk id ("07df": 7), or -1 when its first two characters are not digits.
int StreamOfDataChunk(DWORD id)
{
    // Only the two digits are looked at, so the callers compare the number with the stream count
    // themselves.
    const int tens = static_cast<int>(id & 0xFF) - '0';
    const int ones = static_cast<int>((id >> 8) & 0xFF) - '0';
    if (tens < 0 || tens > 9 || ones < 0 || ones > 9)
        return -1;
    return tens * 10 + ones;
}

// Scales to -127..127 and cuts toward zero: 0.5 gives 63. ReadSamples divides by 128, so a written
// 1.0 is read back as 127/128, about 0.992.
std::int8_t PeakByte(float value)
{
    // NaN fails both comparisons below and would reach the integer cast, whose result is then
    // undefined.
    if (std::isnan(value))
        return 0;
    if (value >= 1.0f)
        return 127;
    if (value <= -1.0f)
        return -127;
    return static_cast<std::int8_t>(static_cast<double>(value) * 127.0);
}

} // namespace

namespace harlen {

IUnknown* CreateZpwParser()
{
    return new (std::nothrow) CKQMediaFileParserZPW;
}

} // namespace harlen

// ---- stream parser ----

CKQAudioStreamParserZPW::CKQAudioStreamParserZPW(CKQMediaFileParserZPW* owner, ULONG index, WORD channels, DWORD rate,
                                                 double framesPerUnit)
    : m_owner(owner), m_index(index), m_channels(channels), m_rate(rate), m_framesPerUnit(framesPerUnit)
{
    // The format block is built byte by byte, low byte first, at the offsets of a WAVEFORMATEX: 18
    // bytes, then the 14 that cbSize counts, 32 in all. The frames per unit lie at offset 24,
    // where SetStreamFormat also reads them.
    auto put16 = [this](int at, WORD v) {
        m_format[at] = static_cast<BYTE>(v);
        m_format[at + 1] = static_cast<BYTE>(v >> 8);
    };
    auto put32 = [this](int at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            m_format[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    put16(0, KQ_WAVE_FORMAT_PEAKS);
    put16(2, channels);
    put32(4, rate);
    put32(8, static_cast<DWORD>(channels) * 8u * rate);
    // In memory a unit is two 32-bit floats per channel, hence 8 bytes a channel and 64 bits a
    // sample. In the file it is only 2 bytes a channel.
    put16(12, static_cast<WORD>(channels * 8u));
    put16(14, 64);
    put16(16, 14);
    std::memcpy(m_format + 24, &framesPerUnit, sizeof framesPerUnit);
}

STDMETHODIMP CKQAudioStreamParserZPW::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQAudioStreamParser) {
        *ppv = static_cast<IKQAudioStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    // Interfaces the stream does not have itself are asked of the file parser, so a caller can get
    // from a stream to its file.
    return m_owner ? m_owner->QueryInterface(riid, ppv) : E_NOINTERFACE;
}

// Each reference to the stream is matched by one on the owner. The reference the owner's table
// holds is not, or the two would keep each other alive for good.
STDMETHODIMP_(ULONG) CKQAudioStreamParserZPW::AddRef()
{
    m_owner->AddRef();
    return static_cast<ULONG>(InterlockedIncrement(&m_refs));
}

STDMETHODIMP_(ULONG) CKQAudioStreamParserZPW::Release()
{
    // Each caller reference also holds the owner, so the owner outlives it.
    CKQMediaFileParserZPW* owner = m_owner;
    const LONG refs = InterlockedDecrement(&m_refs);
    // The count reaches zero here only after Detach has given up the table's reference. Until then
    // the stream stays in its slot, ready for the next GetStreamParser.
    if (refs == 0)
        delete this;
    // This can destroy the owner, whose destructor detaches its streams and may delete this object
    // too. Only the local copies may be used from here on.
    owner->Release();
    return static_cast<ULONG>(refs);
}

void CKQAudioStreamParserZPW::Detach()
{
    // The owner's own hold goes; the object lives on while callers hold it.
    m_index = CKQMediaFileParserZPW::kMaxStreams;
    // The index is changed before this, as the object may be gone afterwards. With the index out
    // of range, ReadSamples answers E_UNEXPECTED and WriteSamples E_ACCESSDENIED, while the format
    // and length can still be asked for.
    if (InterlockedDecrement(&m_refs) == 0)
        delete this;
}

STDMETHODIMP CKQAudioStreamParserZPW::GetFormat(void* buffer, LONG* size)
{
    return harlen::CopyFormatOut(m_format, sizeof m_format, buffer, size);
}

STDMETHODIMP CKQAudioStreamParserZPW::GetLength(LONGLONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = m_length;
    return S_OK;
}

// Start and count are in frames, the file is in units. With 256 frames a unit, 1000 frames from
// frame 512 become units 2 to 5, and the count comes back as 1024, so it can exceed what was
// asked. A start at or past the end gives S_FALSE and no samples.
STDMETHODIMP CKQAudioStreamParserZPW::ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count)
{
    if (!buffer || !count)
        return E_POINTER;
    if (start < 0 || *count == 0)
        return E_INVALIDARG;
    const ULONG asked = *count;
    *count = 0;
    // The buffer and the count are emptied first, so the early returns below leave no old samples
    // that look valid.
    buffer->SetCount(0);
    if (m_index >= CKQMediaFileParserZPW::kMaxStreams)
        return E_UNEXPECTED;
    HRESULT hr = buffer->GetFormatTag() == KQ_WAVE_FORMAT_PEAKS ? S_OK : buffer->SetFormatTag(KQ_WAVE_FORMAT_PEAKS);
    if (SUCCEEDED(hr))
        hr = buffer->SetLayout(KQ_WAVE_FORMAT_PEAKS, m_channels, m_rate);
    if (SUCCEEDED(hr))
        hr = buffer->SetSamplesPerElement(m_framesPerUnit);
    if (FAILED(hr))
        return hr;
    const LONGLONG end = std::min<LONGLONG>(start + asked, m_length);
    if (start >= end)
        return S_FALSE;
    auto units = static_cast<ULONG>(std::ceil(static_cast<double>(end - start) / m_framesPerUnit));
    hr = buffer->SetCount(units);
    if (FAILED(hr))
        return hr;
    // Units are interleaved, with a pair of bytes for each channel in turn. In stereo a unit is 4
    // bytes, and the pair of channel 1 in unit 3 lies at bytes 14 and 15.
    const ULONG unitBytes = 2u * m_channels;
    const auto firstUnit = static_cast<ULONGLONG>(static_cast<double>(start) / m_framesPerUnit);
    if (!harlen::GrowBuffer(m_convert, m_convertCapacity, static_cast<std::size_t>(units) * unitBytes)) {
        buffer->SetCount(0);
        return E_OUTOFMEMORY;
    }
    const ULONG read = m_owner->ReadStreamData(m_index, firstUnit * unitBytes, m_convert.get(), units * unitBytes);
    // A short read keeps whole units only; a unit cut in the middle is dropped.
    units = std::min(units, read / unitBytes);
    int channels = 0;
    void** arrays = buffer->GetChannelBuffers(&channels);
    if (units > 0 && (!arrays || channels != m_channels)) {
        buffer->SetCount(0);
        return E_UNEXPECTED;
    }
    const auto* bytes = reinterpret_cast<const std::int8_t*>(m_convert.get());
    for (ULONG k = 0; k < m_channels && units > 0; ++k) {
        auto* out = static_cast<float*>(arrays[k]);
        for (ULONG u = 0; u < units; ++u) {
            // The pair stays side by side in the channel's own array: unit u fills elements 2u and
            // 2u + 1. A stored -128 gives -1.0, a value PeakByte never writes.
            out[2 * u] = bytes[u * unitBytes + 2 * k] / 128.0f;
            out[2 * u + 1] = bytes[u * unitBytes + 2 * k + 1] / 128.0f;
        }
    }
    hr = buffer->SetCount(units);
    if (FAILED(hr))
        return hr;
    *count = static_cast<ULONG>(std::min<LONGLONG>(FramesOfUnits(m_framesPerUnit, units), 0xFFFFFFFF));
    return S_OK;
}

// Appends whole units at the stream's end. The length moves on only after the owner has written
// the data and patched the sizes, so a failed write leaves it as it was.
STDMETHODIMP CKQAudioStreamParserZPW::WriteSamples(IKQAudio* buffer, LONGLONG position)
{
    if (!buffer)
        return E_POINTER;
    // Any answer other than S_OK ends the call here, a success code included.
    if (const HRESULT hr = harlen::CheckAppendPosition(position, static_cast<ULONGLONG>(m_length)))
        return hr;
    if (m_index >= CKQMediaFileParserZPW::kMaxStreams || !m_owner->OpenForWriting())
        return E_ACCESSDENIED;
    // Only peak blocks hold the pairs of values a unit carries.
    if (buffer->GetFormatTag() != KQ_WAVE_FORMAT_PEAKS)
        return E_INVALIDARG;
    HRESULT hr = buffer->SetSamplesPerElement(m_framesPerUnit);
    if (FAILED(hr))
        return hr;
    if (buffer->GetChannelCount() != m_channels || buffer->GetSampleRate() != m_rate)
        return E_INVALIDARG;
    const ULONG units = buffer->GetCount();
    int channels = 0;
    void** arrays = buffer->GetChannelBuffers(&channels);
    if (units == 0 || !arrays)
        return E_FAIL;
    const ULONG unitBytes = 2u * m_channels;
    if (!harlen::GrowBuffer(m_convert, m_convertCapacity, static_cast<std::size_t>(units) * unitBytes))
        return E_OUTOFMEMORY;
    auto* bytes = reinterpret_cast<std::int8_t*>(m_convert.get());
    for (ULONG k = 0; k < m_channels; ++k) {
        const auto* in = static_cast<const float*>(arrays[k]);
        for (ULONG u = 0; u < units; ++u) {
            bytes[u * unitBytes + 2 * k] = PeakByte(in[2 * u]);
            bytes[u * unitBytes + 2 * k + 1] = PeakByte(in[2 * u + 1]);
        }
    }
    ULONG written = 0;
    hr = m_owner->AppendStreamData(m_index, m_convert.get(), units * unitBytes, &written);
    if (FAILED(hr))
        return hr;
    if (written == 0)
        return E_FAIL;
    m_length += FramesOfUnits(m_framesPerUnit, written / unitBytes);
    return S_OK;
}

STDMETHODIMP CKQAudioStreamParserZPW::Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*)
{
    return E_NOTIMPL;
}

// ---- file parser ----

CKQMediaFileParserZPW::~CKQMediaFileParserZPW()
{
    Close();
    // Close drops the streams only when a file is open. Streams set by SetStreamFormat without a
    // following OpenFile are released here.
    DropStreams();
}

STDMETHODIMP CKQMediaFileParserZPW::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQMediaFileParser)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQMediaFileParser*>(this);
    AddRef();
    return S_OK;
}

void CKQMediaFileParserZPW::DropStreams()
{
    for (ULONG i = 0; i < m_streamCount; ++i) {
        if (m_streams[i].parser)
            m_streams[i].parser->Detach();
        m_streams[i] = Stream{};
    }
    m_streamCount = 0;
}

HRESULT CKQMediaFileParserZPW::AddStream(WORD channels, DWORD rate, double framesPerUnit)
{
    if (m_streamCount >= kMaxStreams)
        return E_FAIL;
    // The parser gets the slot it is about to take as its index, so both stay equal until Detach.
    // The slot keeps the reference the parser is created with.
    auto* parser = new (std::nothrow) CKQAudioStreamParserZPW(this, m_streamCount, channels, rate, framesPerUnit);
    if (!parser)
        return E_OUTOFMEMORY;
    m_streams[m_streamCount++] = Stream{parser, 0, 0};
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserZPW::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    const ULONG masked = mode & KQ_OPEN_FLAGS_MASK;
    if (masked != KQ_OPEN_READ && masked != KQ_OPEN_WRITE)
        return E_INVALIDARG;
    // With no file open, Close returns S_FALSE and leaves the streams alone, and so those from
    // SetStreamFormat reach WriteHeader. If a file was open, its streams go, and a new write needs
    // SetStreamFormat again.
    HRESULT hr = Close();
    if (FAILED(hr))
        return hr;
    const bool write = masked == KQ_OPEN_WRITE;
    HANDLE handle = nullptr;
    // A written file is always a new one, whose header is laid down from the streams set.
    hr = harlen::CreateParserFile(path, write ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                                  write ? harlen::NewFileDisposition(OPEN_ALWAYS) : OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, &handle);
    if (FAILED(hr))
        return hr;
    m_file.reset(new (std::nothrow) CChunkFile(handle, FALSE));
    if (!m_file) {
        // No CChunkFile took over the handle, so it has to be closed here.
        CloseHandle(handle);
        return E_OUTOFMEMORY;
    }
    // The mode is set before the header is written, because Close does nothing while it is 0 and
    // WriteHeader relies on Close when it fails.
    m_mode = write ? 2 : 1;
    LARGE_INTEGER size{};
    m_fileSize = GetFileSizeEx(handle, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    return write ? WriteHeader() : ParseFile();
}

// Lays down a fixed 1036-byte start: the RIFF header, the stream list padded to offset 1024, and
// an empty data list. The stream count and formats are taken from the table as it stands and are
// not written again later.
HRESULT CKQMediaFileParserZPW::WriteHeader()
{
    CChunkFile& file = *m_file;
    file.m_position = 0;
    bool ok = file.BeginChunk(kRiff) && file.WriteFourCC(kZpw) &&
              file.WriteInt32(static_cast<std::int32_t>(m_streamCount)) && file.BeginChunk(kList) &&
              file.WriteFourCC(kStreamList);
    for (ULONG i = 0; ok && i < m_streamCount; ++i) {
        const CKQAudioStreamParserZPW& stream = *m_streams[i].parser;
        ok = file.BeginChunk(kStreamFormat) && file.WriteInt16(KQ_WAVE_FORMAT_PEAKS) &&
             file.WriteInt16(static_cast<std::int16_t>(stream.Channels())) &&
             file.WriteInt32(static_cast<std::int32_t>(stream.Rate())) && file.WriteDouble(stream.FramesPerUnit()) &&
             file.EndChunk() == 16;
    }
    // JUNK fills the stream list up to the data list at offset 1024.
    if (ok) {
        ok = file.BeginChunk(kJunk);
        static const BYTE kZeros[1024] = {};
        // With one stream the JUNK body starts at 60 and takes 964 bytes. Each further stream adds
        // a 24-byte "strf" chunk and shortens it by as much.
        const ULONGLONG fill = kDataListPosition - file.m_position;
        ok = ok && file.WriteBytes(kZeros, static_cast<ULONG>(fill)) && file.EndChunk() == fill;
    }
    // The inner list is closed first, then the form. The list body runs from 24 to 1024, which is
    // 1000 bytes, and the form's from 8 to 1024.
    ok = ok && file.EndChunk() == 1000 && file.EndChunk() == kDataListPosition - 8;
    if (ok) {
        file.m_position = kDataListPosition;
        ok = file.WriteFourCC(kList) && file.WriteInt32(4) && file.WriteFourCC(kDataList);
        m_listSizePosition = kDataListPosition + 4;
        m_end = kEmptyFileEnd;
        file.m_position = 4;
        ok = ok && file.WriteInt32(static_cast<std::int32_t>(kEmptyFileEnd));
    }
    if (!ok) {
        // The system's cause of the first write that failed.
        const HRESULT failure = file.Failure();
        // The cause is fetched before this call, since Close destroys the CChunkFile that `file`
        // refers to.
        Close();
        return failure;
    }
    m_fileSize = kEmptyFileEnd;
    return S_OK;
}

// Builds the stream table from the stream list, then finds the data list and notes where each
// stream's data lie. No samples are read here; ReadStreamData fetches them on demand.
HRESULT CKQMediaFileParserZPW::ParseFile()
{
    CChunkFile& file = *m_file;
    file.m_position = 0;
    DWORD id = 0;
    file.ReadChunkHeader(&id);
    // The position is 8 only if the whole chunk header could be read, which catches an empty or
    // very short file.
    if (id != kRiff || file.m_position != 8 || file.ReadFourCC() != kZpw)
        return E_FAIL;
    const auto declared = static_cast<std::uint32_t>(file.ReadInt32());
    ULONG listSize = file.ReadChunkHeader(&id);
    if (id != kList || file.ReadFourCC() != kStreamList || listSize < 4)
        return E_FAIL;
    // The size counts the list type just read, hence the 4 taken off: 28 - 4 + 1000 gives 1024 for
    // a list laid out by WriteHeader. A size beyond the file is cut to the file's end.
    const ULONGLONG listEnd = std::min<ULONGLONG>(file.m_position - 4 + listSize, m_fileSize);
    ULONG found = 0;
    while (file.m_position + 8 <= listEnd) {
        const ULONG size = file.ReadChunkHeader(&id);
        const ULONGLONG data = file.m_position;
        if (id == kStreamFormat) {
            if (size < 16 || data + 16 > m_fileSize)
                return E_FAIL;
            if (static_cast<std::uint16_t>(file.ReadInt16()) != KQ_WAVE_FORMAT_PEAKS)
                return E_NOTIMPL;
            const auto channels = static_cast<WORD>(file.ReadInt16());
            const auto rate = static_cast<DWORD>(file.ReadInt32());
            const double framesPerUnit = file.ReadDouble();
            if (channels == 0 || rate == 0 || !UsableFramesPerUnit(framesPerUnit))
                return E_UNEXPECTED;
            // Room for eight streams: a longer list is refused.
            if (found >= kMaxStreams)
                return E_FAIL;
            HRESULT hr = AddStream(channels, rate, framesPerUnit);
            if (FAILED(hr))
                return hr;
            ++found;
        }
        // The next chunk is found from the declared size, not from what was read, so a format
        // chunk longer than 16 bytes is passed over whole. Odd sizes carry a pad byte.
        file.m_position = data + size + (size & 1);
    }
    if (declared != found)
        return E_UNEXPECTED;
    file.m_position = listEnd + (listSize & 1);
    // Chunks between the two lists are skipped. The 12 bytes asked for are a chunk header and the
    // list type.
    for (;;) {
        if (file.m_position + 12 > m_fileSize)
            return E_FAIL;
        const ULONG size = file.ReadChunkHeader(&id);
        if (id == kList)
            break;
        // The cast keeps the sum in 64 bits: a size of 0xFFFFFFFF plus its pad byte would wrap to
        // 0, and the chunk's body would be read as headers.
        file.m_position += static_cast<ULONGLONG>(size) + (size & 1);
    }
    // The position is just past the header, so this is the offset of the list's size field, 1028
    // in a file WriteHeader began.
    m_listSizePosition = file.m_position - 4;
    if (file.ReadFourCC() != kDataList)
        return E_FAIL;
    m_end = file.m_position;
    while (file.m_position + 8 <= m_fileSize) {
        const ULONG size = file.ReadChunkHeader(&id);
        if (size == 0)
            break;
        const int index = StreamOfDataChunk(id);
        if (index < 0 || static_cast<ULONG>(index) >= m_streamCount)
            break;
        const ULONGLONG data = file.m_position;
        // A data chunk cut short by the end of the file holds what is there.
        const ULONGLONG length = std::min<ULONGLONG>(size, m_fileSize - data);
        Stream& stream = m_streams[index];
        stream.dataPosition = data;
        stream.dataLength = length;
        const WORD channels = stream.parser->Channels();
        // Two bytes per channel make a unit: 4096 bytes of stereo are 1024 units, or 262144 frames
        // at 256 frames a unit.
        stream.parser->SetLength(FramesOfUnits(stream.parser->FramesPerUnit(), length / 2 / channels));
        file.m_position = data + size + (size & 1);
        m_end = data + length;
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserZPW::Close()
{
    if (m_mode == 0)
        return S_FALSE;
    // The streams are detached before the file goes, so a parser that a caller still holds stops
    // asking for its data.
    DropStreams();
    HRESULT hr = S_OK;
    if (m_file) {
        hr = m_file->FlushCache();
        // A written file takes its name as its handle closes: a commit that failed is the close's failure.
        const HRESULT closed = m_file->CloseHandleNow();
        // The first failure wins: the result of closing counts only if the flush succeeded. The
        // handle is closed either way.
        if (SUCCEEDED(hr))
            hr = closed;
        m_file.reset();
    }
    m_mode = 0;
    m_end = 0;
    return hr;
}

STDMETHODIMP CKQMediaFileParserZPW::CanOpen(LPCWSTR path)
{
    return harlen::ProbeOpen<CKQMediaFileParserZPW>(path);
}

STDMETHODIMP CKQMediaFileParserZPW::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = FALSE;
    if (m_mode == 0)
        return E_UNEXPECTED;
    // This is the number of streams, not TRUE: three streams give 3, so callers should test for
    // nonzero.
    if (type == KQ_STREAM_AUDIO)
        *present = static_cast<BOOL>(m_streamCount);
    return S_OK;
}

// Declares the streams of a file about to be written, once and before OpenFile. An open file, or
// streams already set, give E_ACCESSDENIED.
STDMETHODIMP CKQMediaFileParserZPW::SetStreamFormat(ULONG type, ULONG count, void* records)
{
    if (type != KQ_STREAM_AUDIO || count < 1 || count > kMaxStreams)
        return E_INVALIDARG;
    if (!records)
        return E_POINTER;
    const auto* formats = static_cast<const tagKQAudioStreamFormat*>(records);
    // All records are checked for size and a format pointer before the first stream is added.
    for (ULONG i = 0; i < count; ++i)
        if (formats[i].size != KQ_AUDIO_STREAM_FORMAT_SIZE || !formats[i].format)
            return E_INVALIDARG;
    if (m_streamCount > 0 || m_mode != 0)
        return E_ACCESSDENIED;
    for (ULONG i = 0; i < count; ++i) {
        const WAVEFORMATEX& format = *formats[i].format;
        if (format.wFormatTag != KQ_WAVE_FORMAT_PEAKS)
            return E_NOTIMPL;
        if (format.cbSize != 14)
            return E_UNEXPECTED;
        double framesPerUnit = 0;
        // A cbSize of 14 makes the block 18 + 14 = 32 bytes, so the 8 bytes at offset 24 lie just
        // inside it. They are copied because the block need not be aligned for a double.
        std::memcpy(&framesPerUnit, reinterpret_cast<const BYTE*>(&format) + 24, sizeof framesPerUnit);
        if (format.nChannels == 0 || format.nSamplesPerSec == 0 || !UsableFramesPerUnit(framesPerUnit))
            return E_INVALIDARG;
        const HRESULT hr = AddStream(format.nChannels, format.nSamplesPerSec, framesPerUnit);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserZPW::GetStreamFormat(ULONG type, ULONG index, void* record)
{
    tagKQAudioStreamFormat* audio = nullptr;
    if (const HRESULT hr =
            harlen::AudioFormatRecordOf(type == KQ_STREAM_AUDIO && index < m_streamCount, record, &audio))
        return hr;
    if (m_mode == 0 || !m_streams[index].parser)
        return E_UNEXPECTED;
    // The caller's cbSize says how much room follows the 18 basic bytes: 14 or more allows the
    // full 32, while 0 leaves 18.
    LONG room = audio->format->cbSize > 13 ? 32 : 18 + audio->format->cbSize;
    const HRESULT hr = m_streams[index].parser->GetFormat(audio->format, &room);
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQMediaFileParserZPW::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (type != KQ_STREAM_AUDIO || index >= m_streamCount)
        return E_INVALIDARG;
    if (m_mode == 0 || !m_streams[index].parser)
        return E_UNEXPECTED;
    // The caller gets a reference of its own, which also holds this file parser until it is
    // released.
    return m_streams[index].parser->QueryInterface(riid, out);
}

STDMETHODIMP CKQMediaFileParserZPW::GetCapabilities(ULONG, ULONG type, ULONG* capabilities)
{
    if (!capabilities)
        return E_POINTER;
    *capabilities = type == KQ_STREAM_AUDIO ? 1u : 0u;
    return S_OK;
}

STDMETHODIMP CKQMediaFileParserZPW::SetSettings(const void*, ULONG)
{
    return S_OK;
}

ULONG CKQMediaFileParserZPW::ReadStreamData(ULONG index, ULONGLONG offset, void* buffer, ULONG bytes)
{
    if (!m_file || index >= m_streamCount)
        return 0;
    const Stream& stream = m_streams[index];
    // Offset 0 holds the RIFF header, so a data position of 0 marks a stream without a data chunk.
    if (!stream.dataPosition || offset >= stream.dataLength)
        return 0;
    const auto n = static_cast<ULONG>(std::min<ULONGLONG>(bytes, stream.dataLength - offset));
    // Streams share one file position, so it is set anew before every access and must not be
    // relied on between calls.
    m_file->m_position = stream.dataPosition + offset;
    DWORD read = 0;
    m_file->Read(buffer, n, &read);
    return read;
}

// Writes one block at the end of the file and then patches the three sizes, so the headers match
// the data after each successful call. Streams must be written one after another: once a second
// stream has begun its chunk, the first can no longer grow and gets E_NOTIMPL.
HRESULT CKQMediaFileParserZPW::AppendStreamData(ULONG index, const void* data, ULONG bytes, ULONG* written)
{
    *written = 0;
    if (!OpenForWriting() || index >= m_streamCount)
        return E_ACCESSDENIED;
    CChunkFile& file = *m_file;
    Stream& stream = m_streams[index];
    if (!stream.dataPosition) {
        // A chunk of this stream, or of no declared stream, already in the list
        // means the file is not ours to extend.
        file.m_position = m_listSizePosition + 8;
        while (file.m_position + 8 <= m_end) {
            DWORD id = 0;
            const ULONG size = file.ReadChunkHeader(&id);
            const int owner = StreamOfDataChunk(id);
            if (owner == static_cast<int>(index) || owner < 0 || static_cast<ULONG>(owner) >= m_streamCount)
                return E_FAIL;
            file.m_position += static_cast<ULONGLONG>(size) + (size & 1);
        }
        file.m_position = m_end;
        if (!file.WriteFourCC(DataChunkId(index)) || !file.WriteInt32(0))
            return file.Failure();
        // The stream takes its position only after the header is written, so after a failure the
        // next call tries again at the same place. No pad byte is needed before a new chunk, as
        // units have an even number of bytes.
        stream.dataPosition = m_end + 8;
        stream.dataLength = 0;
        m_end = stream.dataPosition;
    }
    // Data grow in place: a chunk that others follow would run into them.
    if (stream.dataPosition + stream.dataLength != m_end)
        return E_NOTIMPL;
    // Sizes are 32-bit fields, so the file has to stay below 4 GiB. The sum is formed in 64 bits
    // and cannot wrap.
    if (m_end + bytes > 0xFFFFFFF0ull)
        return STG_E_MEDIUMFULL;
    file.m_position = stream.dataPosition + stream.dataLength;
    DWORD done = 0;
    // On failure the data length stays as it was, and the next append writes over the same place.
    if (!file.Write(data, bytes, &done) || done != bytes)
        return file.Failure();
    stream.dataLength += done;
    m_end = stream.dataPosition + stream.dataLength;
    file.m_position = 4;
    bool ok = file.WriteInt32(static_cast<std::int32_t>(m_end)) == 4;
    // The list size counts its type and its chunks, as at creation.
    file.m_position = m_listSizePosition;
    // A first block of 40 bytes in a new file has its header at 1036 and its data from 1044 to
    // 1084. The list size is then 1084 - 1028 - 4 = 52: the type's 4, the chunk header's 8 and the
    // 40 of data.
    ok = ok && file.WriteInt32(static_cast<std::int32_t>(m_end - m_listSizePosition - 4)) == 4;
    file.m_position = stream.dataPosition - 4;
    ok = ok && file.WriteInt32(static_cast<std::int32_t>(stream.dataLength)) == 4;
    if (!ok)
        return file.Failure();
    *written = done;
    return S_OK;
}
