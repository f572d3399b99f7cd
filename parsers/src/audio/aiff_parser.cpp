/*
 * Reads and writes uncompressed AIFF and AIFC sound as one stream of sample frames. OpenFile
 * either walks the chunks of an existing file in ParseHeader or, when SetStreamFormat was called
 * beforehand and the mode is 2, lays down a new header in WriteHeader. Both leave the format, the
 * data offset and the positions of the header's count fields in members that the sample calls and
 * Close rely on. Samples are appended without touching the header, so Close has to run
 * FinishWrittenFile to store the final counts and the metadata chunk. Refusals and partial files
 * are explained in words through SayWhyRefused.
 */
#include "audio/aiff_parser.h"

#include "audio/audio_common.h"
#include "io/sample_converters.h"
#include "server/class_table.h"

#include <harlen/frame_limits.h>
#include <platform/declared_field.h>
#include <platform/file.h>
#include <platform/text.h>
#include <tessel/sound_rate.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace {

// A big-endian field of the file at its position, read through the accessor that names it.
std::uint32_t AiffField32(CChunkFile& file, std::string_view name)
{
    // Starts as zeros, so bytes that a short read does not fill count as 0. Callers tell a short
    // read from a real 0 by how far m_position moved.
    BYTE raw[4] = {};
    const ULONGLONG at = file.m_position;
    file.ReadBytes(raw, 4);
    return platform::DeclaredBE32(name, raw, at);
}

std::uint16_t AiffField16(CChunkFile& file, std::string_view name)
{
    BYTE raw[2] = {};
    const ULONGLONG at = file.m_position;
    file.ReadBytes(raw, 2);
    return platform::DeclaredBE16(name, raw, at);
}

// A chunk's header: its id, and its size through the accessor ("size of chunk COMM").
ULONG AiffChunkHeader(CChunkFile& file, DWORD* id)
{
    *id = file.ReadFourCC();
    // The name is needed just for the record of declared fields, so without one the string is not
    // built for each chunk.
    if (!platform::DeclaredFieldsRecorded())
        return AiffField32(file, {});
    // The id holds the file's first byte lowest: its name is spelt from there.
    std::string name = "size of chunk ";
    for (int shift = 0; shift <= 24; shift += 8)
        name += static_cast<char>((*id >> shift) & 0xFF);
    return AiffField32(file, name);
}

constexpr DWORD kForm = KQFourCC("FORM");
constexpr DWORD kAiff = KQFourCC("AIFF");
constexpr DWORD kAifc = KQFourCC("AIFC");
constexpr DWORD kComm = KQFourCC("COMM");
constexpr DWORD kSsnd = KQFourCC("SSND");
constexpr DWORD kFver = KQFourCC("FVER");
constexpr DWORD kNone = KQFourCC("NONE");
constexpr DWORD kMetadata = KQFourCC("KQMD");
constexpr std::int32_t kAifcVersion1 = static_cast<std::int32_t>(0xA2805140u);
// The form header takes 12 bytes, FVER 12, COMM 8 + 38 = 46 and SSND's header with its two fields
// 16: together 86, where the first sample goes.
constexpr ULONGLONG kWrittenDataOffset = 86;

// The AIFC compression types that are plain PCM under another name: each
// sample's width (0: from the sample size), its byte order and its coding.
// Programs write these for PCM that AIFF itself cannot hold: little-endian
// ("sowt"), 8-bit unsigned ("raw "), floats ("fl32").
struct PlainCoding {
    DWORD type;
    ULONG bytes;
    bool littleEndian;
    bool unsigned8;
    bool float32;
};

constexpr PlainCoding kPlainCodings[] = {
    {kNone, 0, false, false, false},
    {KQFourCC("twos"), 0, false, false, false},
    {KQFourCC("sowt"), 0, true, false, false},
    {KQFourCC("in24"), 3, false, false, false},
    {KQFourCC("in32"), 4, false, false, false},
    {KQFourCC("fl32"), 4, false, false, true},
    {KQFourCC("raw "), 0, false, true, false},
};

// Null for a compression type that is not in the table, which ParseHeader answers with E_NOTIMPL.
const PlainCoding* PlainCodingOf(DWORD type)
{
    for (const PlainCoding& coding : kPlainCodings)
        if (coding.type == type)
            return &coding;
    return nullptr;
}

// The compression type as the file spells it, in the escapes of a quoted name.
std::wstring CompressionName(DWORD type)
{
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes += static_cast<char>(type >> shift & 0xFF);
    return platform::FromUtf8(platform::EscapedName(bytes));
}

// Leaves the words for why the header was refused and answers `result`.
HRESULT Refused(HRESULT result, const std::wstring& why)
{
    harlen::SayWhyRefused(why);
    return result;
}

} // namespace

namespace harlen {

// Null when the allocation fails; the IUnknown handed out is the one of the IKQMediaFileParser
// base.
IUnknown* CreateAiffParser()
{
    return static_cast<IKQMediaFileParser*>(new (std::nothrow) CKQAudioParserAIFF);
}

} // namespace harlen

CKQAudioParserAIFF::CKQAudioParserAIFF()
{
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.wBitsPerSample = 16;
}

// The result of Close is lost here. A caller that must know whether a written file was finished
// has to call Close itself.
CKQAudioParserAIFF::~CKQAudioParserAIFF()
{
    Close();
}

HRESULT CKQAudioParserAIFF::IsOpen()
{
    return m_file ? S_OK : E_UNEXPECTED;
}

void CKQAudioParserAIFF::Seek(ULONGLONG position)
{
    if (m_file)
        m_file->m_position = position;
}

// The reverse chunk file moves elements between the file's big-endian order and the machine's.
// The samples of a little-endian AIFC file ("sowt") keep their bytes as they are.
ULONG CKQAudioParserAIFF::WriteElements(const void* data, ULONG count, ULONG width)
{
    if (!m_file)
        return 0;
    // One-byte elements have no byte order, so they take the ordinary path whatever the file's
    // coding.
    if (!m_littleEndian || width <= 1)
        return m_file->WriteElements(data, count, width);
    // The product is taken in 64 bits because WriteBytes counts in 32: 0x40000000 elements of 4
    // bytes make 0x100000000, which would be cut to 0. Such a block is refused, and a partial
    // write also answers 0 rather than a partial count.
    const ULONGLONG bytes = static_cast<ULONGLONG>(count) * width;
    if (bytes > 0xFFFFFFFFu)
        return 0;
    return m_file->WriteBytes(data, static_cast<ULONG>(bytes)) == bytes ? count : 0;
}

ULONG CKQAudioParserAIFF::ReadElements(void* data, ULONG count, ULONG width)
{
    if (!m_file)
        return 0;
    if (!m_littleEndian || width <= 1)
        return m_file->ReadElements(data, count, width);
    const ULONGLONG bytes = static_cast<ULONGLONG>(count) * width;
    if (bytes > 0xFFFFFFFFu)
        return 0;
    return m_file->ReadBytes(data, static_cast<ULONG>(bytes)) == bytes ? count : 0;
}

// AIFF's 8-bit samples are signed (AIFC "raw " ones unsigned), and its samples
// are integers (AIFC "fl32" ones floats).
harlen::SampleCoding CKQAudioParserAIFF::FileCoding(ULONG width) const
{
    return harlen::CodingOf(width, m_unsigned8, m_format.wFormatTag == WAVE_FORMAT_IEEE_FLOAT);
}

// The sizes of the file are 32-bit fields.
bool CKQAudioParserAIFF::RoomFor(ULONGLONG frames) const
{
    const ULONGLONG dataEnd = m_dataOffset + static_cast<ULONGLONG>(m_format.nBlockAlign) * (m_length + frames);
    return dataEnd + 8 + m_blobLength <= 0xFFFFFFF0ull;
}

STDMETHODIMP CKQAudioParserAIFF::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    harlen::OpenRequest request;
    HRESULT hr = harlen::OpenRequestOf(mode, &request);
    if (FAILED(hr))
        return hr;
    // With nothing open, Close answers S_FALSE and returns early, so a format or metadata set
    // beforehand survives to be used below. With a file open, it finishes that file and clears
    // both.
    hr = Close();
    if (FAILED(hr))
        return hr;
    const bool shared = harlen::IsSharedDrivePath(path);
    // A file written from a format set beforehand is a new one; without it the file there is read.
    const bool fresh = request.mode == 2 && m_formatKnown;
    if (fresh)
        request.disposition = harlen::NewFileDisposition(request.disposition);
    HANDLE handle = request.mode == 1 ? m_writtenFile.Take(path) : nullptr;
    // Tells Close that the handle came from m_writtenFile and has to go back there instead of
    // being closed.
    m_readingWritten = handle != nullptr;
    if (!handle) {
        m_writtenFile.LetGo();
        hr = harlen::CreateParserFile(path, request.access, request.disposition,
                                      FILE_ATTRIBUTE_NORMAL | (shared ? 0x20000000u : 0u), &handle);
        if (FAILED(hr))
            return hr;
    }
    // From here the chunk file owns the handle. If it could not be made, nothing else would close
    // the handle, hence the CloseHandle below.
    m_file.reset(new (std::nothrow) CReverseChunkFile(handle, shared ? TRUE : FALSE));
    if (!m_file) {
        CloseHandle(handle);
        m_readingWritten = false;
        return E_OUTOFMEMORY;
    }
    // Set before the header is read or written, because Close does nothing while the mode is 0. A
    // file whose header is refused therefore stays open until the next Close or OpenFile releases
    // it.
    m_mode = request.mode;
    m_path = path;
    LARGE_INTEGER size{};
    // If the size cannot be had it counts as 0, and ParseHeader then finds no chunk inside its
    // limit and refuses the file.
    m_fileSize = GetFileSizeEx(handle, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    if (!fresh)
        return ParseHeader();
    return WriteHeader();
}

// Searches forward from the current position, which must be at a chunk header. On success the
// position is at the chunk's first data byte. The size is as the file declares it and is not
// checked against the limit, so callers check it themselves.
HRESULT CKQAudioParserAIFF::FindChunk(DWORD id, ULONGLONG limit, ULONG* size)
{
    CChunkFile& file = *m_file;
    for (;;) {
        if (file.m_position + 8 > limit)
            return E_FAIL;
        DWORD found = 0;
        const ULONGLONG at = file.m_position;
        *size = AiffChunkHeader(file, &found);
        if (file.m_position != at + 8)
            return E_FAIL;
        if (found == id)
            return S_OK;
        // Chunks are padded to even length: a size of 5 skips 6 bytes. The sum is 64-bit, so a
        // size of 0xFFFFFFFF moves past the limit and ends the search instead of wrapping to an
        // earlier position.
        file.m_position += static_cast<ULONGLONG>(*size) + (*size & 1);
    }
}

// Takes the form header, COMM and SSND in that order, and then scans what follows the samples. As
// the search goes forward, SSND is found only after COMM. Each field is checked before a later
// step computes with it.
HRESULT CKQAudioParserAIFF::ParseHeader()
{
    CChunkFile& file = *m_file;
    file.m_position = 0;
    DWORD id = 0;
    const ULONG formSize = AiffChunkHeader(file, &id);
    if (file.m_position != 8)
        return Refused(E_FAIL, harlen::HeaderCutShort(m_fileSize, 12));
    if (id != kForm)
        return Refused(E_FAIL, harlen::NotOfFormat(L"an AIFF"));
    const DWORD formType = file.ReadFourCC();
    if (formType != kAiff && formType != kAifc)
        return Refused(E_FAIL, L"its form is of type \"" + CompressionName(formType) + L"\", not AIFF or AIFC");
    const bool aifc = formType == kAifc;
    // The search ends at the form's declared end or the file's real one, whichever comes first: a
    // form size of 100 in a file of 90 bytes gives 90, not 108.
    const ULONGLONG limit = std::min<ULONGLONG>(8ull + formSize, m_fileSize);

    ULONG size = 0;
    HRESULT hr = FindChunk(kComm, limit, &size);
    if (FAILED(hr))
        return Refused(hr, L"it ends before its common chunk (COMM)");
    const ULONGLONG commStart = file.m_position;
    // The fields read below take 2 + 4 + 2 + 10 = 18 bytes, and 4 more for the compression type of
    // AIFC. Whatever else the chunk holds, such as the compression's name, is skipped by going on
    // from commEnd.
    const ULONGLONG commEnd = commStart + size + (size & 1);
    // The fields must lie inside the chunk and the file, never in what follows.
    if (size < (aifc ? 22u : 18u) || commStart + size > m_fileSize)
        return Refused(E_FAIL, L"its common chunk (COMM) of " + harlen::GroupedDigits(size) +
                                   L" bytes is too short for its fields or runs past the end of the file");
    const std::uint16_t channels = AiffField16(file, "COMM channels");
    // Kept so that FinishWrittenFile can store the new count here when samples are appended to
    // this file.
    m_commFramesPosition = file.m_position;
    const std::uint32_t frames = AiffField32(file, "COMM sample frames");
    const std::uint16_t sampleSize = AiffField16(file, "COMM sample size");
    platform::DeclaredElsewhere("COMM sample rate", file.m_position, "f80be");
    const double rate = file.ReadExtended();
    // Rounds up to whole bytes: 12-bit samples take 2 bytes and 20-bit ones 3. m_format then gives
    // the width of the container, 16 or 24 bits, not the file's sample size.
    ULONG bytes = (sampleSize + 7u) / 8u;
    const DWORD compression = aifc ? file.ReadFourCC() : kNone;
    const PlainCoding* coding = PlainCodingOf(compression);
    if (!coding) {
        file.m_position = commEnd;
        return Refused(E_NOTIMPL, L"AIFF-C sound compressed as \"" + CompressionName(compression) + L"\" is not read");
    }
    if (coding->bytes != 0)
        bytes = coding->bytes;
    if (channels == 0 || sampleSize == 0)
        return Refused(E_UNEXPECTED, L"its common chunk (COMM) claims " + std::to_wstring(channels) +
                                         (channels == 1 ? L" channel of " : L" channels of ") +
                                         std::to_wstring(sampleSize) + L"-bit samples");
    // Must come before the cast to DWORD below, since converting a double outside that range is
    // undefined. The cast drops a fraction: 44100.5 becomes 44100.
    if (!HJ::IsSoundSampleRate(rate))
        return Refused(E_UNEXPECTED, L"its common chunk (COMM) claims a sample rate of " + std::to_wstring(rate) +
                                         L" Hz, which is no sound's");
    if (bytes < 1 || bytes > 4 || (coding->unsigned8 && bytes != 1))
        return Refused(E_NOTIMPL, (aifc ? L"AIFF-C sound of " : L"AIFF sound of ") + std::to_wstring(sampleSize) +
                                      L"-bit samples" +
                                      (aifc ? L" as \"" + CompressionName(coding->type) + L"\"" : std::wstring()) +
                                      L" is not read");
    // Computed in 32 bits and checked before it is narrowed to the WORD of the format: 20000
    // channels of 4 bytes give 80000, which is refused rather than cut to 14464.
    const ULONG blockAlign = channels * bytes;
    const auto samplesPerSecond = static_cast<DWORD>(rate);
    const ULONGLONG average = static_cast<ULONGLONG>(samplesPerSecond) * blockAlign;
    if (blockAlign > 0xFFFF || average > 0xFFFFFFFFu)
        return E_NOTIMPL;
    // The coding and format members change only after COMM has passed its checks, so a header
    // refused earlier leaves the former format in place.
    m_littleEndian = coding->littleEndian;
    m_unsigned8 = coding->unsigned8;
    m_format.wFormatTag = coding->float32 ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM;
    m_format.nChannels = channels;
    m_format.nSamplesPerSec = samplesPerSecond;
    m_format.nBlockAlign = static_cast<WORD>(blockAlign);
    m_format.wBitsPerSample = static_cast<WORD>(8 * bytes);
    m_format.cbSize = 0;
    m_format.nAvgBytesPerSec = static_cast<DWORD>(average);

    file.m_position = commEnd;
    hr = FindChunk(kSsnd, limit, &size);
    if (FAILED(hr))
        return Refused(hr, L"it ends before its sound data chunk (SSND)");
    const ULONGLONG ssndStart = file.m_position;
    // FindChunk stops right after the 8-byte chunk header, whose last 4 bytes are the size that
    // FinishWrittenFile rewrites.
    m_ssndSizePosition = ssndStart - 4;
    // Also keeps the subtraction size - 8 below from wrapping.
    if (size < 8)
        return Refused(E_FAIL, L"its sound data chunk (SSND) of " + harlen::GroupedDigits(size) +
                                   L" bytes is too short for its fields");
    const std::uint32_t offset = AiffField32(file, "SSND offset");
    file.ReadInt32(); // block size
    if (offset > size - 8)
        return Refused(E_FAIL, L"its sound data chunk (SSND) puts its samples " + harlen::GroupedDigits(offset) +
                                   L" bytes on, past its end");
    // The offset counts from the end of the two 4-byte fields: chunk data at 1000 with an offset
    // of 0 puts the first sample at 1008.
    m_dataOffset = ssndStart + 8 + offset;
    // The sample bytes follow the offset and block-size fields, and end with the file at the latest.
    ULONGLONG dataBytes = size - 8ull - offset;
    // A file cut short holds less than the chunk claims. If 4000 bytes are claimed, 3001 are there
    // and a block is 4 bytes, 750 whole frames are read and the odd byte is left out.
    dataBytes = std::min(dataBytes, m_fileSize > m_dataOffset ? m_fileSize - m_dataOffset : 0);
    const ULONGLONG held = dataBytes / blockAlign;
    // The sample frames the sound data chunk and the file hold, whatever the
    // common chunk counts: a count short of them (one damaged byte, or 0 as a
    // recorder that stopped leaves it) is named, and every sample frame read.
    m_length = held;
    // While these words are set, GetLength and a read that reaches the end answer
    // KQ_S_BYTES_LEFT_OUT in place of S_OK.
    m_partWords.clear();
    if (held != frames) {
        const auto count = [](ULONGLONG n) {
            return harlen::GroupedDigits(n) + (n == 1 ? L" sample frame" : L" sample frames");
        };
        m_partWords = L"its common chunk (COMM) counts " + count(frames) +
                      (frames == 0 ? L", as a recorder that stopped before it wrote the count leaves it: its "
                                     L"sound data chunk (SSND) holds " +
                                         count(held) + L", all of them read"
                       : held > frames ? L", but its sound data chunk (SSND) holds " + count(held) +
                                             L", all of them read"
                                       : L", but the file holds only " + count(held) + L": the rest are missing");
    }

    // Chunks after the samples: the first metadata chunk is kept.
    file.m_position = ssndStart + size + (size & 1);
    // Metadata chunks do not clear this, because FinishWrittenFile writes the metadata anew after
    // the samples. Another kind of chunk does: appending would overwrite it, so WriteSamples then
    // refuses.
    m_dataIsLast = true;
    bool haveBlob = false;
    while (file.m_position + 8 <= m_fileSize) {
        ULONG chunkSize = AiffChunkHeader(file, &id);
        if (chunkSize == 0)
            break;
        const ULONGLONG data = file.m_position;
        if (id == kMetadata) {
            // The bound on the size keeps a damaged one from asking for a huge allocation. A first
            // metadata chunk that cannot be read still counts as the first, so a later one does
            // not take its place.
            if (!haveBlob && chunkSize <= m_fileSize - data) {
                m_blob.reset(new (std::nothrow) BYTE[chunkSize]);
                if (m_blob && file.ReadBytes(m_blob.get(), chunkSize) == chunkSize)
                    m_blobLength = chunkSize;
                else
                    m_blob.reset();
            }
            haveBlob = true;
        } else {
            m_dataIsLast = false;
        }
        file.m_position = data + chunkSize + (chunkSize & 1);
    }
    // Set last: when an existing file opened for writing is refused above, this is still FALSE,
    // and Close does not rewrite a header that was not understood.
    m_formatKnown = TRUE;
    return S_OK;
}

HRESULT CKQAudioParserAIFF::WriteHeader()
{
    CChunkFile& file = *m_file;
    file.m_position = 0;
    static const char kNotCompressed[] = "not compressed";
    ULONG written = file.WriteFourCC(kForm) + file.WriteInt32(0) + file.WriteFourCC(kAifc);
    written += file.WriteFourCC(kFver) + file.WriteInt32(4) + file.WriteInt32(kAifcVersion1);
    written += file.WriteFourCC(kComm) + file.WriteInt32(38);
    written += file.WriteInt16(static_cast<std::int16_t>(m_format.nChannels));
    // Both this position and that of the SSND size are noted as the header is written, since the
    // real values are known only at Close.
    m_commFramesPosition = file.m_position;
    written += file.WriteInt32(0);
    written += file.WriteInt16(static_cast<std::int16_t>(m_format.wBitsPerSample));
    written += file.WriteExtended(m_format.nSamplesPerSec);
    written += file.WriteFourCC(kNone);
    written += file.WriteCountedString(kNotCompressed, 14);
    written += file.WriteFourCC(kSsnd);
    m_ssndSizePosition = file.m_position;
    // An empty sound data chunk has size 8, its offset and block-size fields, both 0 here.
    written += file.WriteInt32(8) + file.WriteInt32(0) + file.WriteInt32(0);
    file.m_position = 4;
    written += file.WriteInt32(static_cast<std::int32_t>(kWrittenDataOffset - 8));
    // The sum counts the form size twice, once as a placeholder and once as the real 78, so a
    // complete header gives 86 + 4 = 90. Any short write makes it smaller.
    if (written != kWrittenDataOffset + 4) {
        Close();
        return E_FAIL;
    }
    m_dataOffset = kWrittenDataOffset;
    m_length = 0;
    m_littleEndian = false;
    m_unsigned8 = false;
    // Makes Close finish the file even if no sample is ever written to it.
    m_written = TRUE;
    return S_OK;
}

// Writes the tail first and then goes back to the three count fields. In a new file, 3 mono 8-bit
// frames end at 86 + 3 + 1 pad byte = 90, so the form size becomes 82, the COMM count 3 and the
// SSND size 11, which leaves out the pad. 5 bytes of metadata would add 8 + 5 + 1 = 14.
HRESULT CKQAudioParserAIFF::FinishWrittenFile()
{
    // Chunks of an existing file that follow its samples are left as they are.
    if (!m_dataIsLast)
        return S_OK;
    CChunkFile& file = *m_file;
    const ULONGLONG sampleBytes = static_cast<ULONGLONG>(m_format.nBlockAlign) * m_length;
    file.m_position = m_dataOffset + sampleBytes;
    bool ok = !(sampleBytes & 1) || file.WriteByte(0) == 1;
    if (ok && m_blob && m_blobLength) {
        ok = file.WriteFourCC(kMetadata) == 4 && file.WriteInt32(static_cast<std::int32_t>(m_blobLength)) == 4 &&
             file.WriteBytes(m_blob.get(), m_blobLength) == m_blobLength;
        if (ok && (m_blobLength & 1))
            ok = file.WriteByte(0) == 1;
    }
    // Taken before the position moves back to the header; it gives both the form size and the
    // point where the file is cut.
    const ULONGLONG end = file.m_position;
    file.m_position = 4;
    ok = ok && file.WriteInt32(static_cast<std::int32_t>(end - 8)) == 4;
    file.m_position = m_commFramesPosition;
    ok = ok && file.WriteInt32(static_cast<std::int32_t>(m_length)) == 4;
    file.m_position = m_ssndSizePosition;
    ok = ok && file.WriteInt32(static_cast<std::int32_t>(8 + sampleBytes)) == 4;
    // The cached writes have to reach the file before its handle is moved and the file is cut
    // directly.
    ok = ok && SUCCEEDED(file.FlushCache());
    if (!ok)
        return file.Failure();
    // An earlier file appended to loses what followed its samples: what follows our
    // last chunk is no part of this file.
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(end);
    if (SetFilePointerEx(file.Handle(), at, nullptr, FILE_BEGIN) && SetEndOfFile(file.Handle()))
        return S_OK;
    // An error code of 0 would turn into S_OK, so it is answered with E_FAIL.
    const DWORD error = GetLastError();
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

STDMETHODIMP CKQAudioParserAIFF::Close()
{
    if (m_mode == 0)
        return S_FALSE;
    HRESULT hr = S_OK;
    // Has to run before the metadata is dropped below, as it writes m_blob into the file. A file
    // opened for writing but not changed is left alone.
    if (m_mode == 2 && m_formatKnown && m_written && m_file)
        hr = FinishWrittenFile();
    m_blob.reset();
    m_blobLength = 0;
    // The file written is read again through a handle of its own descriptor, had before the
    // close commits it.
    const bool writing = m_mode == 2 && m_file;
    // Obtained while the writing handle is still open, and not at all if finishing the file
    // failed.
    const HANDLE written = writing && SUCCEEDED(hr) ? harlen::WrittenFile::ReadHandleOf(m_file->Handle()) : nullptr;
    if (m_file) {
        const HRESULT flushed = m_file->FlushCache();
        // The handle goes back to m_writtenFile and is detached, so that closing the chunk file
        // does not close it too.
        if (m_readingWritten) {
            m_writtenFile.Keep(m_file->Handle(), m_path);
            m_file->DetachHandle();
        }
        // A new file takes its name as its handle closes: a commit that failed is the close's failure.
        const HRESULT closed = m_file->CloseHandleNow();
        // The earliest failure is the one reported: finishing the file, then the flush, then the
        // close.
        if (SUCCEEDED(hr))
            hr = FAILED(flushed) ? flushed : closed;
        m_file.reset();
    }
    m_readingWritten = false;
    if (writing)
        m_writtenFile.Keep(SUCCEEDED(hr) ? written : nullptr, m_path);
    // The read handle was had before the close failed and was not kept above, so it has to be
    // closed here.
    if (FAILED(hr) && written)
        CloseHandle(written);
    // m_format is not reset, but with m_formatKnown FALSE a new file needs another
    // SetStreamFormat.
    m_length = 0;
    m_partWords.clear();
    m_formatKnown = FALSE;
    m_written = FALSE;
    m_mode = 0;
    m_dataIsLast = true;
    m_littleEndian = false;
    m_unsigned8 = false;
    return hr;
}

STDMETHODIMP CKQAudioParserAIFF::CanOpen(LPCWSTR path)
{
    return harlen::ProbeOpen<CKQAudioParserAIFF>(path);
}

// To be called before OpenFile, which then makes a new file in mode 2. A second call is refused
// until a file has been opened and closed again.
STDMETHODIMP CKQAudioParserAIFF::SetStreamFormat(ULONG type, ULONG count, void* record)
{
    tagKQAudioStreamFormat* audio = nullptr;
    if (const HRESULT hr = harlen::AudioFormatRecordOf(type == KQ_STREAM_AUDIO && count == 1, record, &audio))
        return hr;
    const WAVEFORMATEX& format = *audio->format;
    if (format.wFormatTag != WAVE_FORMAT_PCM && format.wFormatTag != WAVE_FORMAT_EXTENSIBLE)
        return E_NOTIMPL;
    if (m_mode != 0 || m_formatKnown)
        return E_ACCESSDENIED;
    // Positions are counted in block aligns: a format without channels or
    // rate, or whose block is no whole number of samples, cannot be written.
    if (format.nChannels == 0 || !HJ::IsSoundSampleRate(format.nSamplesPerSec))
        return E_INVALIDARG;
    // The width comes from the block, not from wBitsPerSample: 6 bytes for 2 channels is 3 per
    // sample. A block of 5 for 2 channels also divides to 2, so the remainder is tested as well.
    // The channel check above rules out a division by 0.
    const ULONG bytes = format.nBlockAlign / format.nChannels;
    if (bytes < 1 || bytes > 4 || format.nBlockAlign % format.nChannels != 0)
        return E_NOTIMPL;
    // Copies only the basic structure. The tag and cbSize are then replaced, since those of an
    // extensible format announce further bytes that m_format does not hold.
    std::memcpy(&m_format, &format, sizeof m_format);
    m_format.wFormatTag = WAVE_FORMAT_PCM;
    m_format.cbSize = 0;
    m_formatKnown = TRUE;
    return S_OK;
}

STDMETHODIMP CKQAudioParserAIFF::GetStreamFormat(ULONG type, ULONG index, void* record)
{
    tagKQAudioStreamFormat* audio = nullptr;
    if (const HRESULT hr = harlen::AudioFormatRecordOf(type == KQ_STREAM_AUDIO && index == 0, record, &audio))
        return hr;
    if (!m_file || !m_formatKnown)
        return E_UNEXPECTED;
    std::memcpy(audio->format, &m_format, sizeof m_format);
    return S_OK;
}

// Unlike GetStreamFormat, this answers with no file open too, from whatever m_format holds: at
// first the constructor's 16-bit PCM.
STDMETHODIMP CKQAudioParserAIFF::GetFormat(void* buffer, LONG* size)
{
    return harlen::CopyFormatOut(&m_format, sizeof m_format, buffer, size);
}

STDMETHODIMP CKQAudioParserAIFF::GetLength(LONGLONG* frames)
{
    const HRESULT hr = CKQSampleStreamParser::GetLength(frames);
    if (hr != S_OK || m_partWords.empty())
        return hr;
    harlen::SayWhyRefused(m_partWords);
    return KQ_S_BYTES_LEFT_OUT;
}

STDMETHODIMP CKQAudioParserAIFF::ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count)
{
    if (const HRESULT hr = CheckRead(buffer, start, count))
        return hr;
    const HRESULT hr = ReadUncompressed(buffer, start, count, m_format);
    // The words are left only by a read that reaches the last frame: of 1000 frames, 100 from 900
    // on do, while 50 from there answer a plain S_OK.
    if (hr != S_OK || m_partWords.empty() || static_cast<ULONGLONG>(start) + *count < m_length)
        return hr;
    harlen::SayWhyRefused(m_partWords);
    return KQ_S_BYTES_LEFT_OUT;
}

STDMETHODIMP CKQAudioParserAIFF::WriteSamples(IKQAudio* buffer, LONGLONG position)
{
    if (const HRESULT hr = CheckAppend(buffer, position))
        return hr;
    if (!m_formatKnown)
        return E_UNEXPECTED;
    if (m_mode != 2)
        return E_ACCESSDENIED;
    // The block's own coding may differ from the file's, so its tag is handed on to
    // AppendUncompressed beside m_format.
    const WORD tag = harlen::BlockFormatTag(buffer);
    if (tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT)
        return E_NOTIMPL;
    // Appending past chunks that follow the samples would overwrite them.
    if (!m_dataIsLast)
        return E_NOTIMPL;
    return AppendUncompressed(buffer, m_format, tag);
}

STDMETHODIMP CKQAudioParserAIFF::GetClipFormat(const GUID* kind, void* record)
{
    return harlen::AnswerClipFormat(kind, record, reinterpret_cast<const BYTE*>(&m_format), sizeof m_format);
}

STDMETHODIMP CKQAudioParserAIFF::SetClipMetadata(ULONG kind, const void* data, ULONG length)
{
    if (kind != 1)
        return E_NOTIMPL;
    // The old metadata goes first, so null data or a length of 0 removes it, and a failed
    // allocation leaves none.
    m_blob.reset();
    m_blobLength = 0;
    if (data && length) {
        m_blob.reset(new (std::nothrow) BYTE[length]);
        if (!m_blob)
            return E_OUTOFMEMORY;
        std::memcpy(m_blob.get(), data, length);
        m_blobLength = length;
    }
    // Lets Close store the change even when no samples were appended.
    m_written = TRUE;
    return S_OK;
}

STDMETHODIMP CKQAudioParserAIFF::GetClipMetadata(ULONG kind, void** data, ULONG* length)
{
    if (kind != 1)
        return E_NOTIMPL;
    if (!data || !length)
        return E_POINTER;
    *data = nullptr;
    *length = 0;
    // While writing, missing metadata is answered with S_OK, a null pointer and length 0;
    // otherwise with S_FALSE.
    if (!(m_blob && m_blobLength) && m_mode != 2)
        return S_FALSE;
    if (m_blobLength) {
        *data = CoTaskMemAlloc(m_blobLength);
        if (!*data)
            return E_OUTOFMEMORY;
        std::memcpy(*data, m_blob.get(), m_blobLength);
        *length = m_blobLength;
    }
    return S_OK;
}

STDMETHODIMP CKQAudioParserAIFF::SetClipOwner(IMobChainInfo*)
{
    return S_FALSE;
}

STDMETHODIMP CKQAudioParserAIFF::GetClipOwner(IMobChainInfo**)
{
    return S_FALSE;
}

// The offset is set to 0 even though the call is refused, so the caller's variable is not left
// unset.
STDMETHODIMP CKQAudioParserAIFF::GetClipStreamOffset(LONGLONG* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CKQAudioParserAIFF::FlushClip()
{
    return S_OK;
}

// The record is accepted but not stored.
STDMETHODIMP CKQAudioParserAIFF::SetClipRecord(tagStreamRouteDesc)
{
    return S_OK;
}
