/*
 * Reads and writes WAVE sound files, in the RIFF form and in the RF64 form whose 64-bit sizes lie
 * in a ds64 chunk. Opening for reading walks the chunks from the form's header to the format, on
 * to the samples and then to the metadata behind them, and leaves m_dataOffset, m_length and the
 * format for the sample calls. Opening for writing with a format already set lays down a header
 * with room for the 64-bit sizes, which Close fills in once the length is known. Damage that still
 * leaves samples to read is put into words in m_partWords, which GetLength and ReadSamples report
 * beside their results. The chunk methods use m_file without a check, so they need an open file.
 */
#include "audio/wav_parser.h"

#include "audio/audio_common.h"
#include "server/class_table.h"

#include <corbel/generic_objects.h>
#include <harlen/frame_limits.h>
#include <pirvel/mob_chain.h>
#include <platform/declared_field.h>
#include <platform/file.h>
#include <tessel/sound_rate.h>
#include <vusk/file_names.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Packs four letters with the first in the low byte, the order in which a little-endian read of
// the file gives them: "RIFF" becomes 0x46464952. The array of five counts the closing zero, so a
// text that is not four letters long does not compile.
constexpr DWORD WaveId(const char (&text)[5])
{
    return static_cast<DWORD>(static_cast<BYTE>(text[0])) | static_cast<DWORD>(static_cast<BYTE>(text[1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(text[2])) << 16 | static_cast<DWORD>(static_cast<BYTE>(text[3])) << 24;
}

constexpr DWORD kWavRiff = WaveId("RIFF");
constexpr DWORD kWavRf64 = WaveId("RF64");
constexpr DWORD kWavWave = WaveId("WAVE");
constexpr DWORD kWavDs64 = WaveId("ds64");
constexpr DWORD kWavFmt = WaveId("fmt ");
constexpr DWORD kWavData = WaveId("data");
constexpr DWORD kWavBext = WaveId("bext");
constexpr DWORD kWavKqmd = WaveId("KQMD");
constexpr DWORD kWavJunk = WaveId("JUNK");
constexpr DWORD kWavIxml = WaveId("iXML");
// The most of an iXML chunk's text read for its timecode's rate: recorders
// write a few kilobytes, and the elements come near its start.
constexpr ULONGLONG kWavIxmlRead = 1 << 20;
// The time reference lies 338 bytes into a bext body, behind the description, originator,
// originator reference, date and time.
constexpr ULONGLONG kWavBextTimeReference = 256 + 32 + 32 + 10 + 8;
// The fixed fields of a bext body take this many bytes; a shorter one is passed over like a chunk
// of no interest.
constexpr ULONGLONG kWavBextMinimum = 602;
// One less than 4 GiB: the largest value a 32-bit size field holds, and also the placeholder that
// says the size is elsewhere or unknown. A real size equal to it therefore has to go into the
// 64-bit fields as well.
constexpr ULONGLONG kWavFourGiB = 0xFFFFFFFFull;
constexpr HRESULT kWavNoFormatMemory = static_cast<HRESULT>(0x80044067);

// The name the recorded fields give a chunk's size: "size of chunk fmt ".
std::string WaveChunkSizeName(DWORD id)
{
    std::string name = "size of chunk ";
    // The low byte comes first, which gives the letters in the order they have in the file.
    for (int shift = 0; shift < 32; shift += 8)
        name += static_cast<char>((id >> shift) & 0xFF);
    return name;
}

// A count of bytes as the reader's words give it: "1 byte", "19,200 bytes".
std::wstring BytesWords(ULONGLONG bytes)
{
    return harlen::GroupedDigits(bytes) + (bytes == 1 ? L" byte" : L" bytes");
}

// The words for a data chunk read in part, or nothing when it is read whole:
// `claimed` is its size field, `held` the bytes after its header, `partial`
// those of them past the last whole `unit` (a sample frame, or a coded block).
std::wstring PartWords(bool streamed, ULONGLONG claimed, ULONGLONG held, ULONGLONG partial, const wchar_t* unit)
{
    const std::wstring rest = L"the " + BytesWords(partial) + L" past its last whole " + unit +
                              (partial == 1 ? L" is" : L" are") + L" left out";
    // A placeholder size says nothing about missing bytes, so only a cut last unit is worth words;
    // a streamed file that ends on a whole unit gives none.
    if (streamed)
        return partial == 0 ? std::wstring()
                            : (claimed == 0 ? L"its data chunk's size of 0, as a recorder that stopped before it "
                                              L"wrote it leaves it, runs to the end of the file: "
                                            : L"its data chunk's size of 0xFFFFFFFF, as a recorder that cannot seek "
                                              L"back leaves it, runs to the end of the file: ") +
                                  rest;
    // With 1,000 bytes claimed and 900 held, the words name 100 missing bytes. The test also keeps
    // the unsigned difference from wrapping.
    if (claimed > held)
        return L"its data chunk claims " + BytesWords(claimed) + L" of samples, but the file holds only " +
               harlen::GroupedDigits(held) + L" of them: " + BytesWords(claimed - held) +
               (claimed - held == 1 ? L" is" : L" are") + L" missing" + (partial == 0 ? L"" : L", and " + rest);
    return partial == 0 ? std::wstring()
                        : L"its data chunk of " + BytesWords(claimed) + L" ends inside a " + unit + L": " + rest;
}

// The text of the first element `name` of an XML text, trimmed; empty where it has none.
std::string ElementText(const std::string& xml, const std::string& name)
{
    // The opening tag is matched letter for letter, so an element written with attributes is not
    // found.
    const std::string open = "<" + name + ">";
    const std::size_t start = xml.find(open);
    if (start == std::string::npos)
        return {};
    const std::size_t from = start + open.size();
    const std::size_t end = xml.find("</" + name + ">", from);
    if (end == std::string::npos)
        return {};
    std::string text = xml.substr(from, end - from);
    // A text of blanks alone has no first character to keep and comes back empty, as a missing
    // element does.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Moves the file position and leaves it behind the patched field; a caller that goes on writing
// elsewhere must set it again.
bool WriteWaveU32At(CChunkFile& file, ULONGLONG position, DWORD value)
{
    file.m_position = position;
    return file.WriteInt32(static_cast<std::int32_t>(value)) == 4;
}

bool WriteWaveU64At(CChunkFile& file, ULONGLONG position, ULONGLONG value)
{
    file.m_position = position;
    return file.WriteInt64(static_cast<std::int64_t>(value)) == 8;
}

} // namespace

namespace harlen {

// Completes a file begun by CKQAudioParserWAV::WriteHeaders: pads the samples, appends the
// metadata chunk, then patches the sizes. It relies on that header's layout, with the ds64 body at
// byte 20 and the data chunk's size field in the four bytes before `dataStart`. Gives the file's
// own failure when a write falls short, else the result of the flush.
HRESULT FinishWaveFile(CChunkFile& file, ULONGLONG dataStart, ULONGLONG bytes, ULONGLONG samples,
                       const std::vector<BYTE>& metadata)
{
    bool ok = true;
    // The metadata goes directly behind the samples, wherever the last write or seek left the
    // position.
    file.m_position = dataStart + bytes;
    // Chunks start on even bytes, and the pad byte is not counted in the size: 3 bytes of samples
    // keep the size 3 and take 4 bytes in the file.
    if (bytes & 1)
        ok = file.WriteByte(0) == 1;
    if (ok && !metadata.empty()) {
        ok = file.WriteFourCC(kWavKqmd) == 4 && file.WriteInt32(static_cast<std::int32_t>(metadata.size())) == 4 &&
             file.WriteBytes(metadata.data(), static_cast<ULONG>(metadata.size())) == metadata.size();
        if (ok && (metadata.size() & 1))
            ok = file.WriteByte(0) == 1;
    }
    const ULONGLONG length = file.m_position;
    // The length of the whole file decides, not that of the samples: metadata can push a file over
    // the limit whose samples alone would fit.
    if (ok && length >= kWavFourGiB) {
        file.m_position = 0;
        // The 32-bit form size becomes the placeholder. The data size does so only when it does
        // not fit itself; otherwise it keeps its real value.
        ok = file.WriteFourCC(kWavRf64) == 4 && WriteWaveU32At(file, 4, 0xFFFFFFFFu) &&
             WriteWaveU32At(file, dataStart - 4, bytes >= kWavFourGiB ? 0xFFFFFFFFu : static_cast<DWORD>(bytes));
    } else if (ok) {
        // The form's size leaves out its own id and size field, hence 8 less than the file.
        ok = WriteWaveU32At(file, 4, static_cast<DWORD>(length - 8)) &&
             WriteWaveU32At(file, dataStart - 4, static_cast<DWORD>(bytes));
    }
    // The 64-bit sizes are filled in for both forms: form size at 20, sample bytes at 28, sample
    // frames at 36. Parse reads the last two back for RF64 and passes the ds64 chunk by as an
    // ordinary one in a RIFF form.
    if (ok)
        ok = WriteWaveU64At(file, 20, length - 8) && WriteWaveU64At(file, 28, bytes) &&
             WriteWaveU64At(file, 36, samples);
    const HRESULT flushed = file.FlushCache();
    // The cause goes to the caller, whose message names it.
    return ok ? flushed : file.Failure();
}

} // namespace harlen

// A file still open for writing gets its sizes and metadata here, but a failure has no caller to
// go to. The qualified name fixes the call to this class's Close, as virtual dispatch in a
// destructor reaches no further class anyway.
CKQAudioParserWAV::~CKQAudioParserWAV()
{
    CKQAudioParserWAV::Close();
}

// Adds two interfaces to those of the base class. Each pointer is cast to its own interface first,
// because with several bases their addresses differ.
STDMETHODIMP CKQAudioParserWAV::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQParserSourceInfo) {
        *ppv = static_cast<IKQParserSourceInfo*>(this);
        AddRef();
        return S_OK;
    }
    if (ppv && riid == IID_IKQTimecodeRate) {
        *ppv = static_cast<IKQTimecodeRate*>(this);
        AddRef();
        return S_OK;
    }
    return CKQAudioBaseParser::QueryInterface(riid, ppv);
}

HRESULT CKQAudioParserWAV::IsOpen()
{
    return m_file ? S_OK : E_UNEXPECTED;
}

void CKQAudioParserWAV::Seek(ULONGLONG position)
{
    if (m_file)
        m_file->m_position = position;
}

// Without an open file this moves nothing and returns 0, so a caller has to compare the returned
// count with the one it asked for.
ULONG CKQAudioParserWAV::WriteElements(const void* data, ULONG count, ULONG width)
{
    return m_file ? m_file->WriteElements(data, count, width) : 0;
}

ULONG CKQAudioParserWAV::ReadElements(void* data, ULONG count, ULONG width)
{
    return m_file ? m_file->ReadElements(data, count, width) : 0;
}

// Closes what is open first, which finishes a file being written; a failure there stops the new
// open. Mode 1 reads; mode 2 writes a new file when a format is known, and otherwise reads the
// file there.
STDMETHODIMP CKQAudioParserWAV::OpenFile(LPCWSTR path, ULONG mode)
{
    if (!path)
        return E_POINTER;
    HRESULT hr = Close();
    if (FAILED(hr))
        return hr;
    hr = CKQAudioBaseParser::OpenFile(path, mode);
    if (FAILED(hr))
        return hr;
    // A file this object has just written may still have a read handle kept by Close; reading the
    // same path takes that one instead of opening by name. m_readingWritten then makes
    // CloseEverything hand it back.
    HANDLE handle = m_mode == 1 ? m_writtenFile.Take(path) : nullptr;
    m_readingWritten = handle != nullptr;
    if (!handle) {
        m_writtenFile.LetGo();
        // A file written from a format set beforehand is a new one; without it the file there is read.
        if (m_mode == 2 && m_formatKnown)
            m_creationDisposition = harlen::NewFileDisposition(m_creationDisposition);
        hr = harlen::CreateParserFile(path, m_desiredAccess, m_creationDisposition, m_flagsAndAttributes, &handle);
        if (FAILED(hr)) {
            // There is no m_file yet, so a later Close would return S_FALSE before resetting the
            // mode.
            m_mode = 0;
            return hr;
        }
    }
    m_file.reset(new (std::nothrow) CChunkFile(handle, m_sharedDrive));
    if (!m_file) {
        // No CChunkFile exists to own the handle, so it is closed here.
        CloseHandle(handle);
        m_readingWritten = false;
        CloseEverything();
        return E_OUTOFMEMORY;
    }
    LARGE_INTEGER size{};
    // The chunk walks measure declared sizes against this value. When the size cannot be had it
    // becomes 0, which Parse refuses as too short for a header.
    m_fileSize = GetFileSizeEx(handle, &size) ? static_cast<ULONGLONG>(size.QuadPart) : 0;
    hr = (m_mode == 1 || !m_formatKnown) ? Parse() : WriteHeaders();
    if (FAILED(hr)) {
        // A new file whose header could not be written goes with its handle: it never takes its name.
        m_readingWritten = false;
        CloseEverything();
        return hr;
    }
    return S_OK;
}

// Reads an 8-byte chunk header and leaves the position at the body. With `bounded` the body must
// also fit in the file; without it the caller has to check *size itself before using it.
HRESULT CKQAudioParserWAV::NextChunk(DWORD* id, ULONGLONG* size, bool bounded)
{
    CChunkFile& file = *m_file;
    // The position can lie past the end: skipping an odd-sized last chunk whose pad byte is
    // missing lands one byte beyond it. Testing that first keeps the unsigned subtraction from
    // wrapping.
    if (file.m_position > m_fileSize || m_fileSize - file.m_position < 8)
        return E_FAIL;
    *id = file.ReadFourCC();
    BYTE raw[4] = {};
    // The place of the size field is noted before the read moves past it, for the record of
    // declared fields.
    const ULONGLONG sizeAt = file.m_position;
    if (file.ReadBytes(raw, 4) != 4)
        return E_FAIL;
    *size = platform::DeclaredLE32(platform::DeclaredFieldsRecorded() ? WaveChunkSizeName(*id) : std::string(), raw,
                                   sizeAt);
    // Sizes come from the file: a body that runs past its end is a broken file.
    if (bounded && *size > m_fileSize - file.m_position)
        return E_FAIL;
    return S_OK;
}

// Counts from the body's start and not from the current position, so it works after a partial read
// of the body. A body at 100 of size 5 leads to 106.
void CKQAudioParserWAV::SkipChunk(ULONGLONG bodyStart, ULONGLONG size)
{
    m_file->m_position = bodyStart + size + (size & 1);
}

// Expects the position at the body's start and a size the caller has checked against
// kWavBextMinimum. Only the time reference is taken; m_hasBwf is what lets GetTimecode answer. On
// success the position is behind the chunk.
HRESULT CKQAudioParserWAV::ReadBext(ULONGLONG size)
{
    const ULONGLONG start = m_file->m_position;
    m_file->m_position = start + kWavBextTimeReference;
    BYTE raw[8] = {};
    if (m_file->ReadBytes(raw, 8) != 8)
        return E_FAIL;
    m_timeReference = platform::DeclaredLE64("bext time reference", raw, start + kWavBextTimeReference);
    m_hasBwf = true;
    SkipChunk(start, size);
    return S_OK;
}

// Takes the timecode's rate and drop-frame flag for GetTimecodeRate. It reports no failure: text
// that cannot be read or understood leaves the rate as it was, because the sound can be read
// without it.
void CKQAudioParserWAV::ReadIxml(ULONGLONG size)
{
    const ULONGLONG start = m_file->m_position;
    std::string xml(static_cast<std::size_t>(std::min(size, kWavIxmlRead)), '\0');
    const bool read = m_file->ReadBytes(reinterpret_cast<BYTE*>(xml.data()), static_cast<ULONG>(xml.size())) ==
                      xml.size();
    // The skip uses the chunk's full size, even where less was read, and comes before the early
    // return, so the walk goes on from the right place in either case.
    SkipChunk(start, size);
    if (!read)
        return;
    // "24000/1001", "25/1", or a whole number of frames a second.
    const std::string rate = ElementText(xml, "TIMECODE_RATE");
    long numerator = 0;
    long denominator = 1;
    char rest = 0;
    // The trailing %c catches leftovers: "24000/1001" gives 2 fields, "25/1x" gives 3 and is
    // refused. "29.97" stops at the point and gives 1 field like "25", so a single number must
    // also consist of digits alone. An empty text gives less than 1.
    const int fields = std::sscanf(rate.c_str(), "%ld/%ld%c", &numerator, &denominator, &rest);
    if (fields < 1 || fields > 2 || numerator <= 0 || numerator > 1000000 || denominator <= 0 ||
        denominator > 1000000 || (fields == 1 && rate.find_first_not_of("0123456789") != std::string::npos))
        return;
    m_rateNumerator = numerator;
    m_rateDenominator = denominator;
    m_rateDropFrame = ElementText(xml, "TIMECODE_FLAG") == "DF";
}

namespace {

// The chunks a WAVE form holds, by which a walk finds its place again.
bool IsWaveChunk(DWORD id)
{
    // This list matters only where a place in the file is in doubt; a regular walk passes chunks
    // of other kinds by their size.
    for (const DWORD known : {kWavFmt, kWavData, kWavBext, kWavIxml, kWavKqmd, kWavJunk, WaveId("LIST"), WaveId("fact"),
                              WaveId("cue "), WaveId("PAD "), WaveId("smpl")})
        if (id == known)
            return true;
    return false;
}

} // namespace

// Probes for a chunk header and puts the position back. The id may be of an unknown kind, but its
// four characters must be printable and its body must fit in the file.
bool CKQAudioParserWAV::ChunkStartsAt(ULONGLONG at)
{
    const ULONGLONG position = m_file->m_position;
    m_file->m_position = at;
    DWORD id = 0;
    ULONGLONG size = 0;
    bool starts = SUCCEEDED(NextChunk(&id, &size, true));
    // The range begins at the blank, since ids such as "fmt " are filled up with one.
    for (int shift = 0; shift < 32 && starts; shift += 8)
        starts = ((id >> shift) & 0xFF) >= 0x20 && ((id >> shift) & 0xFF) <= 0x7E;
    m_file->m_position = position;
    return starts;
}

// Finds where the chunks behind the samples begin, or gives m_fileSize when there are none. `from`
// is the start of the samples and must not lie past the file's end. The file position is left
// moved; Parse sets it again before its next read.
ULONGLONG CKQAudioParserWAV::ChunksAfterTheSamples(ULONGLONG from)
{
    // A writer's chunks behind the samples (a LIST of tags) are small: they are
    // looked for in the file's last bytes only, so that a long file costs one read.
    constexpr ULONGLONG kLooked = 64 * 1024;
    // Keeps the start an even distance from the samples. With `from` 44 and a file of 200,001
    // bytes, the last 65,536 begin at 134,465, an odd 134,421 bytes on, so the search starts at
    // 134,466.
    const ULONGLONG start =
        m_fileSize - from > kLooked ? m_fileSize - kLooked + ((m_fileSize - kLooked - from) & 1) : from;
    std::vector<BYTE> tail(static_cast<std::size_t>(m_fileSize - start));
    m_file->m_position = start;
    if (tail.size() < 8 || m_file->ReadBytes(tail.data(), static_cast<ULONG>(tail.size())) != tail.size())
        return m_fileSize;
    // Chunks start on even bytes of the form, as the samples do.
    for (std::size_t at = 0; at + 8 <= tail.size(); at += 2) {
        // A place counts only if a run of up to 16 chunks of known kinds leads from it exactly to
        // the file's end. Samples that happen to spell a chunk's id hardly ever pass that test.
        std::size_t chunk = at;
        for (int chunks = 0; chunk + 8 <= tail.size() && chunks < 16; ++chunks) {
            const DWORD id = platform::LoadLE32(&tail[chunk]);
            const ULONGLONG size = platform::LoadLE32(&tail[chunk + 4]);
            // The loop's condition guarantees 8 bytes from `chunk` on, so the subtraction cannot
            // wrap.
            if (!IsWaveChunk(id) || size > tail.size() - chunk - 8)
                break;
            chunk += static_cast<std::size_t>(8 + size + (size & 1));
            // The last chunk's pad byte may be missing at the file's end.
            if (chunk == tail.size() || chunk == tail.size() + 1)
                return start + at;
        }
    }
    return m_fileSize;
}

// Goes from the current position to the next chunk `target` and leaves the position at its body
// with its size in *size. Time reference and timecode rate are picked up from bext and iXML chunks
// on the way. `boundTarget` is false for the data chunk, whose size may be a placeholder or exceed
// what a cut file holds.
HRESULT CKQAudioParserWAV::WalkTo(DWORD target, bool boundTarget, ULONGLONG* size)
{
    for (;;) {
        DWORD id = 0;
        // Read unbounded, because whether an overlong size is acceptable depends on which chunk
        // this turns out to be.
        if (FAILED(NextChunk(&id, size, false)))
            return E_FAIL;
        if (id == target) {
            if (boundTarget && *size > m_fileSize - m_file->m_position)
                return E_FAIL;
            return S_OK;
        }
        // A chunk before the target must have a body and fit in the file; a walk that cannot step
        // over it reliably ends here.
        if (*size == 0 || *size > m_fileSize - m_file->m_position)
            return E_FAIL;
        const ULONGLONG body = m_file->m_position;
        const DWORD passed = id;
        if (id == kWavBext && *size >= kWavBextMinimum) {
            if (FAILED(ReadBext(*size)))
                return E_FAIL;
        } else if (id == kWavIxml) {
            ReadIxml(*size);
        } else {
            SkipChunk(body, *size);
        }
        // A size damaged in place ends on no chunk: the walk takes up the next
        // chunk of a kind a WAVE file holds, looked for as far as the chunks
        // before the samples reach.
        if (m_file->m_position + 8 <= m_fileSize && !ChunkStartsAt(m_file->m_position)) {
            const ULONGLONG claimed = *size;
            // The place the size points to stays the fallback: if the search finds nothing, the
            // walk goes on there and the next header read decides.
            ULONGLONG resumed = body + claimed + (claimed & 1);
            const ULONGLONG end = std::min(m_fileSize, body + kWavIxmlRead);
            // The search begins at the damaged chunk's own body. If a LIST body at 100 claims
            // 5,000 bytes and the data chunk really follows at 150, the walk finds no chunk at
            // 5,100 and resumes at 150, 50 bytes into the body.
            for (ULONGLONG at = body; at + 8 <= end; at += 2) {
                m_file->m_position = at;
                DWORD next = 0;
                ULONGLONG nextSize = 0;
                // Stricter than ChunkStartsAt: arbitrary bytes are being searched, so a printable
                // id is not enough and the kind must be known.
                if (SUCCEEDED(NextChunk(&next, &nextSize, true)) && IsWaveChunk(next)) {
                    std::wstring name;
                    for (int shift = 0; shift < 32; shift += 8)
                        name += static_cast<wchar_t>((passed >> shift) & 0xFF);
                    // The first damage found is the one reported; a later one does not replace its
                    // words.
                    if (m_walkWords.empty())
                        m_walkWords = L"its chunk \"" + name + L"\" gives a size of " + BytesWords(claimed) +
                                      L" that ends on no chunk: the chunks are read on from the next one, " +
                                      harlen::GroupedDigits(at - body) + L" bytes into it";
                    resumed = at;
                    break;
                }
            }
            m_file->m_position = resumed;
        }
    }
}

// Fills in format, data offset, length and metadata from the file. The order matters: the block
// size from the format is needed to turn the data chunk's bytes into frames, and the end of the
// samples to find what follows them. Structural damage is refused with words for the reader, while
// bytes that should be there but cannot be read give plain E_FAIL.
HRESULT CKQAudioParserWAV::Parse()
{
    CChunkFile& file = *m_file;
    file.m_position = 0;
    // WalkTo keeps the first words it finds, so those of an earlier file would otherwise stay and
    // be reported for this one.
    m_walkWords.clear();
    if (m_fileSize < 12)
        return harlen::RefuseDamaged(harlen::HeaderCutShort(m_fileSize, 12));
    const DWORD form = file.ReadFourCC();
    // The form's own size is not used; the file's real size bounds the chunks.
    file.Skip(4);
    const bool wave = file.ReadFourCC() == kWavWave;
    ULONGLONG ds64Data = 0, ds64Samples = 0;
    const bool rf64 = form == kWavRf64;
    if (!wave || (!rf64 && form != kWavRiff))
        return harlen::RefuseDamaged(harlen::NotOfFormat(L"a WAV"));
    DWORD id = 0;
    ULONGLONG size = 0;
    // The ds64 chunk must come first, as the sizes for the rest depend on it. Its first 24 bytes
    // hold the form size, the data size and the number of sample frames; the form size is not
    // used.
    if (rf64) {
        if (FAILED(NextChunk(&id, &size)) || id != kWavDs64 || size < 24)
            return harlen::RefuseDamaged(L"its RF64 form does not begin with a whole ds64 chunk");
        const ULONGLONG body = file.m_position;
        BYTE raw[24] = {};
        if (file.ReadBytes(raw, 24) != 24)
            return E_FAIL;
        ds64Data = platform::DeclaredLE64("ds64 data size", raw + 8, body + 8);
        ds64Samples = platform::DeclaredLE64("ds64 sample frames", raw + 16, body + 16);
        SkipChunk(body, size);
    }
    // Up to the format.
    if (FAILED(WalkTo(kWavFmt, true, &size)))
        return harlen::RefuseDamaged(L"it ends, or a chunk runs past its end, before its format chunk (fmt)");
    // The fields up to the block size take 14 bytes.
    if (size <= 13)
        return harlen::RefuseDamaged(L"its format chunk (fmt) of " + harlen::GroupedDigits(size) +
                                     L" bytes is too short for its fields");
    const ULONGLONG fmtBody = file.m_position;
    std::vector<BYTE> format;
    try {
        // At least the 18 bytes of a WAVEFORMATEX, zeroed, so a chunk of 14 or 16 bytes ends up
        // with an extension size of 0.
        format.assign(static_cast<std::size_t>(size < 18 ? 18 : size), 0);
    } catch (...) {
        return kWavNoFormatMemory;
    }
    if (file.ReadBytes(format.data(), 14) != 14)
        return E_FAIL;
    const WORD tag = platform::DeclaredLE16("fmt format tag", format.data(), fmtBody);
    const WORD channels = platform::DeclaredLE16("fmt channels", format.data() + 2, fmtBody + 2);
    const WORD blockAlign = platform::DeclaredLE16("fmt block align", format.data() + 12, fmtBody + 12);
    const DWORD rate = platform::DeclaredLE32("fmt sample rate", format.data() + 4, fmtBody + 4);
    // This kind gets E_NOTIMPL and not the answer for damage, since the file itself may be whole.
    if (tag == 103) {
        harlen::SayWhyRefused(L"WAV sound of format 103 is not read");
        return E_NOTIMPL;
    }
    if (!HJ::IsSoundSampleRate(rate))
        return harlen::RefuseDamaged(L"its format chunk (fmt) claims a sample rate of " + std::to_wstring(rate) +
                                     L" Hz, which is no sound's");
    WORD extra = 0;
    // An extensible format names its kind of samples in its extension, which a
    // chunk shorter than 18 bytes has no room for: its samples are of no known kind.
    if (size < 18 && tag == WAVE_FORMAT_EXTENSIBLE)
        return harlen::RefuseDamaged(L"its format chunk (fmt) is of the extensible kind, but at " + BytesWords(size) +
                                     L" it has no room for the extension that kind holds");
    // PCM takes this path even when its chunk has 18 bytes or more: an extension size stated there
    // is ignored and `extra` stays 0.
    if (size < 18 || tag == WAVE_FORMAT_PCM) {
        if (channels == 0)
            return harlen::RefuseDamaged(L"its format chunk (fmt) claims 0 channels");
        // The depth comes from the block, so an uncompressed block that does not
        // hold the samples the chunk's own depth field gives would read them at
        // another depth and length.
        const bool uncompressed = tag == WAVE_FORMAT_PCM || tag == WAVE_FORMAT_IEEE_FLOAT;
        // The depth field exists only from 16 bytes on. A block of 0 is left to the refusal
        // further down, which names that cause.
        if (uncompressed && size >= 16 && blockAlign != 0) {
            if (file.ReadBytes(format.data() + 14, 2) != 2)
                return E_FAIL;
            const WORD stated = platform::DeclaredLE16("fmt bits a sample", format.data() + 14, fmtBody + 14);
            // The depth is rounded up to whole bytes: 2 channels of 24 bits need a block of 6, and
            // 2 channels of 12 bits one of 4.
            const ULONGLONG needed = static_cast<ULONGLONG>(channels) * ((stated + 7u) / 8u);
            if (needed != blockAlign)
                return harlen::RefuseDamaged(
                    L"its format chunk (fmt) claims a block of " + BytesWords(blockAlign) + L" for " +
                    harlen::GroupedDigits(channels) + (channels == 1 ? L" channel" : L" channels") + L" of " +
                    std::to_wstring(stated) + L"-bit samples, which take " + harlen::GroupedDigits(needed));
        }
        // The depth kept is that of the container: a block of 6 for 2 channels gives 24 bits,
        // while 12-bit stereo in a block of 4 becomes 16. The channel count was checked above, as
        // it divides here.
        const WORD bits = static_cast<WORD>(blockAlign * 8 / channels);
        // The result goes back into the raw bytes, low byte first, because SetFormatBytes takes
        // the format in that form.
        format[14] = static_cast<BYTE>(bits);
        format[15] = static_cast<BYTE>(bits >> 8);
        format[16] = format[17] = 0;
    } else {
        // Other kinds keep their own depth field, and their extension is read along with it.
        if (file.ReadBytes(format.data() + 14, 4) != 4)
            return harlen::RefuseDamaged(L"it ends inside its format chunk (fmt)");
        extra = platform::DeclaredLE16("fmt extension size", format.data() + 16, fmtBody + 16);
        if (size < 18ull + extra)
            return harlen::RefuseDamaged(L"its format chunk (fmt) of " + harlen::GroupedDigits(size) +
                                         L" bytes is too short for its extension of " + harlen::GroupedDigits(extra) +
                                         L" bytes");
        // An extensible format's kind of samples lies in its extension: one too
        // short to hold it leaves the samples of no known kind.
        if (tag == WAVE_FORMAT_EXTENSIBLE && extra < 22)
            return harlen::RefuseDamaged(L"its format chunk (fmt) is of the extensible kind, but its extension of " +
                                         BytesWords(extra) + L" is too short for the 22 bytes that kind holds");
        if (extra != 0 && file.ReadBytes(format.data() + 18, extra) != extra)
            return E_FAIL;
    }
    // Cuts off whatever the chunk holds past the extension, so the length agrees with the
    // extension size: 18 + 22 = 40 bytes for a plain extensible format.
    format.resize(18u + extra);
    if (!SetFormatBytes(format.data(), format.size()))
        return kWavNoFormatMemory;
    m_formatKnown = TRUE;
    // Counted from the body's start, because the reads above may have stopped short of the chunk's
    // end.
    SkipChunk(fmtBody, size);

    // Up to the samples; an RF64 data chunk's own size is a placeholder, and a
    // RIFF one is measured against the file below.
    if (FAILED(WalkTo(kWavData, false, &size)))
        return harlen::RefuseDamaged(L"it ends, or a chunk runs past its end, before its data chunk (data)");
    m_dataOffset = file.m_position;
    // Checked before the divisions below; coded formats reach this point without an earlier test
    // of the block.
    if (blockAlign == 0)
        return harlen::RefuseDamaged(L"its format chunk (fmt) claims a block of 0 bytes");
    ULONGLONG dataSize = size;
    const ULONGLONG held = m_fileSize - m_dataOffset;
    if (rf64) {
        // An RF64 size is not trimmed to the file as a RIFF one is: one that runs past the end is
        // refused.
        if (ds64Data > m_fileSize - m_dataOffset)
            return harlen::RefuseDamaged(L"its ds64 chunk claims " + harlen::GroupedDigits(ds64Data) +
                                         L" bytes of samples, more than the " +
                                         harlen::GroupedDigits(m_fileSize - m_dataOffset) + L" left in the file");
        dataSize = ds64Data;
        m_length = ds64Samples;
        // The frame count comes from the ds64 chunk and must fit its bytes: 1,000 bytes in blocks
        // of 4 hold at most 250 frames.
        if (m_length > dataSize / blockAlign)
            return harlen::RefuseDamaged(L"its ds64 chunk claims " + harlen::GroupedDigits(m_length) +
                                         L" sample frames, more than its " + harlen::GroupedDigits(dataSize) +
                                         L" bytes of samples hold");
    } else {
        // A recorder that cannot seek back, or lost its power, leaves the size
        // 0xFFFFFFFF; a partial copy keeps a size its file no longer holds. Either
        // way the samples are what the file holds, to its last whole sample frame.
        // A size of 0 before samples that start no chunk is one a recorder that
        // stopped left.
        const bool streamed = size == kWavFourGiB || (size == 0 && held >= blockAlign && !ChunkStartsAt(m_dataOffset));
        // Chunks a writer put after the samples end them, where the size that
        // would say so runs to the end of the file.
        const ULONGLONG after = streamed || size > held ? ChunksAfterTheSamples(m_dataOffset) : m_fileSize;
        // For a size of 0xFFFFFFFF, blocks of 4 and 1,002 bytes up to the end, dataSize becomes
        // 1,002 and m_length 250; the words then tell of the 2 bytes left over.
        if (streamed || size > held)
            dataSize = after - m_dataOffset;
        m_length = dataSize / blockAlign;
        m_partWords = PartWords(streamed, size, std::min(held, after - m_dataOffset), dataSize % blockAlign,
                                IsPcmOrFloatFile() ? L"sample frame" : L"coded block");
        if (after < m_fileSize)
            m_partWords += (m_partWords.empty() ? L"" : L"; ") + std::wstring(L"the ") +
                           BytesWords(m_fileSize - after) + L" of chunks after its samples, from byte " +
                           harlen::GroupedDigits(after) + L", are not read as samples";
    }
    // Damage met on the way to the samples is told before that of the samples themselves.
    if (!m_walkWords.empty())
        m_partWords = m_walkWords + (m_partWords.empty() ? L"" : L"; " + m_partWords);

    // Behind the samples: the first metadata chunk, and a late "bext".
    file.m_position = m_dataOffset + dataSize + (dataSize & 1);
    // Errors from here on do not refuse the file, since its samples are already found; they just
    // end the walk. So do a chunk of size 0 and the end of the file.
    while (SUCCEEDED(NextChunk(&id, &size)) && size != 0) {
        const ULONGLONG body = file.m_position;
        if (id == kWavKqmd) {
            m_metadata.assign(static_cast<std::size_t>(size), 0);
            // A block that could be read only in part is dropped whole.
            if (file.ReadBytes(m_metadata.data(), static_cast<ULONG>(size)) != size)
                m_metadata.clear();
            // The walk stops at the first metadata chunk, so a bext or iXML chunk behind it is not
            // looked at.
            break;
        }
        if (id == kWavBext && size >= kWavBextMinimum) {
            if (FAILED(ReadBext(size)))
                break;
        } else if (id == kWavIxml) {
            ReadIxml(size);
        } else {
            SkipChunk(body, size);
        }
    }
    file.m_position = m_dataOffset;
    return S_OK;
}

// Lays down the form, a ds64 chunk, the format and an empty data chunk, and leaves the position at
// the first sample. The sizes are placeholders until FinishWaveFile patches them by fixed offsets,
// so nothing may be moved in or put before the ds64 chunk without changing those.
HRESULT CKQAudioParserWAV::WriteHeaders()
{
    CChunkFile& file = *m_file;
    const WAVEFORMATEX& format = Format();
    bool ok = true;
    file.m_position = 0;
    ok = file.WriteFourCC(kWavRiff) == 4 && file.WriteInt32(0) == 4 && file.WriteFourCC(kWavWave) == 4;
    // The ds64 body takes 40 bytes from byte 20: three 64-bit sizes, a 32-bit zero, and 12 bytes
    // beginning with JUNK that count as part of it. The format chunk therefore begins at byte 60.
    ok = ok && file.WriteFourCC(kWavDs64) == 4 && file.WriteInt32(40) == 4 && file.WriteInt64(0) == 8 &&
         file.WriteInt64(0) == 8 && file.WriteInt64(0) == 8 && file.WriteInt32(0) == 4 &&
         file.WriteFourCC(kWavJunk) == 4 && file.WriteInt64(0) == 8;
    const ULONG fmtSize = 18u + format.cbSize;
    ok = ok && file.WriteFourCC(kWavFmt) == 4 && file.WriteInt32(static_cast<std::int32_t>(fmtSize)) == 4 &&
         file.WriteInt16(static_cast<std::int16_t>(format.wFormatTag)) == 2 &&
         file.WriteInt16(static_cast<std::int16_t>(format.nChannels)) == 2 &&
         file.WriteInt32(static_cast<std::int32_t>(format.nSamplesPerSec)) == 4 &&
         file.WriteInt32(static_cast<std::int32_t>(format.nAvgBytesPerSec)) == 4 &&
         file.WriteInt16(static_cast<std::int16_t>(format.nBlockAlign)) == 2 &&
         file.WriteInt16(static_cast<std::int16_t>(format.wBitsPerSample)) == 2 &&
         file.WriteInt16(static_cast<std::int16_t>(format.cbSize)) == 2;
    if (ok && format.cbSize != 0)
        ok = file.WriteBytes(m_format.data() + 18, format.cbSize) == format.cbSize;
    // The pad byte for an odd extension is not counted in fmtSize, which is already written.
    if (ok && (fmtSize & 1))
        ok = file.WriteByte(0) == 1;
    ok = ok && file.WriteFourCC(kWavData) == 4 && file.WriteInt32(0) == 4;
    if (!ok)
        return file.Failure();
    // 94 for a format without an extension, 116 with the 22 bytes of an extensible one.
    m_dataOffset = file.m_position;
    m_length = 0;
    // The file is a valid, empty WAVE from the start.
    ok = WriteWaveU32At(file, 4, static_cast<DWORD>(m_dataOffset - 8));
    // The patch above left the position inside the header, and the samples must follow the data
    // chunk's size field.
    file.m_position = m_dataOffset;
    if (!ok)
        return file.Failure();
    // Close completes the file even if no sample is written after this.
    m_written = TRUE;
    return S_OK;
}

// Releases the file and resets what belongs to it, without completing a written file; that is for
// Close to do beforehand. The first failure, of the flush or of the close, is the one returned.
HRESULT CKQAudioParserWAV::CloseEverything()
{
    HRESULT hr = S_OK;
    if (m_file) {
        hr = m_file->FlushCache();
        if (m_readingWritten) {
            // The handle goes back to m_writtenFile for a further read of the same file and is
            // detached first, so that the close below leaves it open.
            m_writtenFile.Keep(m_file->Handle(), m_path);
            m_file->DetachHandle();
        }
        const HRESULT closed = m_file->CloseHandleNow();
        if (SUCCEEDED(hr))
            hr = closed;
        m_file.reset();
    }
    m_readingWritten = false;
    m_metadata.clear();
    m_partWords.clear();
    m_hasBwf = false;
    m_timeReference = 0;
    m_rateNumerator = 0;
    m_rateDenominator = 0;
    m_rateDropFrame = false;
    ResetStream();
    m_written = FALSE;
    m_mode = 0;
    return hr;
}

// Completes a written file, then releases everything; S_FALSE means nothing was open. The sizes
// have to be patched before CloseEverything, which drops m_file, the metadata and the mode they
// depend on.
STDMETHODIMP CKQAudioParserWAV::Close()
{
    if (!m_file)
        return S_FALSE;
    HRESULT hr = S_OK;
    if (m_mode == 2 && !m_format.empty() && m_written) {
        // The length is kept in frames, so the bytes follow from the block size: 250 frames of 4
        // bytes give 1,000.
        const ULONGLONG bytes = static_cast<ULONGLONG>(Format().nBlockAlign) * m_length;
        hr = harlen::FinishWaveFile(*m_file, m_dataOffset, bytes, m_length, m_metadata);
    }
    // The file written is read again through a handle of its own descriptor, had before the
    // close commits it; a file whose sizes could not be patched never takes its name.
    const bool writing = m_mode == 2;
    const HANDLE written = writing && SUCCEEDED(hr) ? harlen::WrittenFile::ReadHandleOf(m_file->Handle()) : nullptr;
    // Copied because the stream's state is reset before the path is needed again.
    const std::wstring path = m_path;
    const HRESULT closed = CloseEverything();
    if (SUCCEEDED(hr))
        hr = closed;
    // After a failure no handle is passed on, and the read handle already obtained is closed
    // below.
    if (writing)
        m_writtenFile.Keep(SUCCEEDED(hr) ? written : nullptr, path);
    if (FAILED(hr) && written)
        CloseHandle(written);
    return hr;
}

// The length stands as the base class gives it; the different result tells the caller that the
// file holds or claims more than is read, with the words for it.
STDMETHODIMP CKQAudioParserWAV::GetLength(LONGLONG* frames)
{
    const HRESULT hr = CKQAudioBaseParser::GetLength(frames);
    if (hr != S_OK || m_partWords.empty())
        return hr;
    harlen::SayWhyRefused(m_partWords);
    return KQ_S_BYTES_LEFT_OUT;
}

STDMETHODIMP CKQAudioParserWAV::ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count)
{
    const HRESULT hr = CKQAudioBaseParser::ReadSamples(buffer, start, count);
    // Only a read that reaches the end of the samples reports what was left out. With m_length
    // 250, 100 frames from 100 give plain S_OK, while 50 frames from 200 do not.
    if (hr != S_OK || m_partWords.empty() || static_cast<ULONGLONG>(start) + *count < m_length)
        return hr;
    harlen::SayWhyRefused(m_partWords);
    return KQ_S_BYTES_LEFT_OUT;
}

// Tries a real open with a separate object, so the file and state of this one are untouched. The
// probe goes with its Release, and its destructor closes the file.
STDMETHODIMP CKQAudioParserWAV::CanOpen(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    auto* probe = new (std::nothrow) CKQAudioParserWAV();
    if (!probe)
        return E_OUTOFMEMORY;
    const HRESULT hr = probe->OpenFile(path, KQ_OPEN_READ);
    probe->Release();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CKQAudioParserWAV::GetEmbeddedOffset(LONGLONG* offset)
{
    if (!offset)
        return E_POINTER;
    *offset = 0;
    return E_NOTIMPL;
}

STDMETHODIMP CKQAudioParserWAV::GetClipStreamOffset(LONGLONG* offset)
{
    return GetEmbeddedOffset(offset);
}

STDMETHODIMP CKQAudioParserWAV::FlushClip()
{
    return m_file ? m_file->FlushCache() : S_OK;
}

// Keeps a copy of the caller's block, which Close writes as a chunk behind the samples when the
// file is open for writing. No data or a length of 0 removes the block; kinds other than 1 are not
// supported.
STDMETHODIMP CKQAudioParserWAV::SetClipMetadata(ULONG kind, const void* data, ULONG length)
{
    if (kind != 1)
        return E_NOTIMPL;
    if (data && length) {
        try {
            m_metadata.assign(static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + length);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    } else {
        m_metadata.clear();
    }
    m_written = TRUE;
    return S_OK;
}

// Gives the caller a block to free with CoTaskMemFree. The block held here comes first; a file
// being written without one answers S_OK with null and 0; for a file being read, the mob chain is
// asked last.
STDMETHODIMP CKQAudioParserWAV::GetClipMetadata(ULONG kind, void** data, ULONG* length)
{
    if (kind != 1)
        return E_NOTIMPL;
    if (!data || !length)
        return E_POINTER;
    *data = nullptr;
    *length = 0;
    if (!m_metadata.empty() || m_mode == 2) {
        if (m_metadata.empty())
            return S_OK;
        void* copy = CoTaskMemAlloc(m_metadata.size());
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, m_metadata.data(), m_metadata.size());
        *data = copy;
        *length = static_cast<ULONG>(m_metadata.size());
        return S_OK;
    }
    platform::ComPtr<IMobChainInfo> chain;
    // Metadata is optional, so a chain that cannot be created or opened gives S_FALSE and not an
    // error.
    if (FAILED(KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void())) || !chain)
        return S_FALSE;
    HRESULT hr = chain->OpenFile(m_path.c_str());
    if (FAILED(hr))
        return S_FALSE;
    if (hr != S_OK)
        return hr;
    BYTE* block = nullptr;
    ULONG size = 0;
    hr = KQHWGetMetadata(chain.get(), &block, &size, 1);
    if (SUCCEEDED(hr) && block && size) {
        // A copy is kept so that the next call is answered from memory, while the block itself
        // passes to the caller.
        m_metadata.assign(block, block + size);
        *data = block;
        *length = size;
    } else if (block) {
        // A block that came with a failure or a size of 0 is not handed on, so it is freed here.
        CoTaskMemFree(block);
    }
    return hr;
}

// Turns the bext time reference into a time of day, and fails without one. At 48,000 Hz a
// reference of 172,824,000 samples is 3,600.5 seconds: 1 hour, 0 minutes, 0 seconds and 24,000
// "frames", with *rate 48,000. The picture rate is given by GetTimecodeRate.
STDMETHODIMP CKQAudioParserWAV::GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                                            BYTE* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame || m_format.empty())
        return E_POINTER;
    if (!m_hasBwf)
        return E_FAIL;
    const ULONGLONG perSecond = Format().nSamplesPerSec;
    if (perSecond == 0)
        return E_FAIL;
    // Samples since midnight: the frames count samples within the second. A
    // day of 29.97 non-drop labels lasts 86,486.4 s, so a count past 24 hours
    // is kept (up to two days) for the clip's labels to run round at their own midnight.
    const ULONGLONG wholeSeconds = m_timeReference / perSecond;
    *frames = static_cast<LONG>(m_timeReference % perSecond);
    *seconds = static_cast<LONG>(wholeSeconds % 60);
    *minutes = static_cast<LONG>(wholeSeconds / 60 % 60);
    *hours = static_cast<LONG>(wholeSeconds / 3600 % 48);
    *rate = static_cast<double>(perSecond);
    *dropFrame = 0;
    return S_OK;
}

// S_FALSE with zeros for the rate means that no usable iXML rate was found; the caller must test
// for it before dividing.
STDMETHODIMP CKQAudioParserWAV::GetTimecodeRate(LONG* numerator, LONG* denominator, BYTE* dropFrame)
{
    if (!numerator || !denominator || !dropFrame)
        return E_POINTER;
    *numerator = m_rateNumerator;
    *denominator = m_rateDenominator;
    *dropFrame = m_rateDropFrame ? 1 : 0;
    return m_rateNumerator > 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CKQAudioParserWAV::GetEdgeCode(tagEDGECODE* code)
{
    return code ? E_FAIL : E_POINTER;
}

namespace harlen {

// The cast goes through one named interface, because the class reaches IUnknown by several bases
// and a direct conversion would be ambiguous. Gives null when memory runs out.
IUnknown* CreateWavParser()
{
    return static_cast<IKQMediaFileParser*>(new (std::nothrow) CKQAudioParserWAV());
}

} // namespace harlen
