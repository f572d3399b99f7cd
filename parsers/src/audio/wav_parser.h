// The WAVE parser: plain RIFF WAVE, Broadcast Wave ("bext") and RF64 files
// beyond 4 GiB; the start timecode from the BWF time reference, the rate its
// iXML chunk names, and the system's own metadata chunk "KQMD" behind the samples.
#pragma once

#include "audio/audio_base_parser.h"
#include "io/chunk_file.h"

#include <corbel/parser_interfaces.h>
#include <corbel/timecode_rate.h>

#include <memory>
#include <string>
#include <vector>

namespace harlen {

// What a written WAVE file's headers say once its samples are known, patched
// in place: the form ("RF64" at 4 GiB and beyond), the RIFF and data sizes and
// the ds64 body. The metadata chunk, when given, follows the samples.
// S_OK, or the cause of the write or write-back that failed (E_FAIL when
// a write fell short without one).
HRESULT FinishWaveFile(CChunkFile& file, ULONGLONG dataStart, ULONGLONG bytes, ULONGLONG samples,
                       const std::vector<BYTE>& metadata);

} // namespace harlen

class CKQAudioParserWAV final : public CKQAudioBaseParser, public IKQParserSourceInfo, public IKQTimecodeRate {
public:
    CKQAudioParserWAV() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQAudioBaseParser::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQAudioBaseParser::Release(); }

    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;

    // A file read in part (cut short, or ending inside a sample frame) answers
    // its stream's length, and the read that reaches its end, with
    // KQ_S_BYTES_LEFT_OUT and the words that name what it lacks on the calling
    // thread. Its hardware clip, whose callers take no words, gives the length alone.
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP GetClipLength(LONGLONG* frames) override { return CKQAudioBaseParser::GetLength(frames); }
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override;

    STDMETHODIMP GetEmbeddedOffset(LONGLONG* offset) override;
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override;
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override;
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override;
    STDMETHODIMP FlushClip() override;

    STDMETHODIMP GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                             BYTE* dropFrame) override;
    STDMETHODIMP GetEdgeCode(tagEDGECODE* code) override;
    STDMETHODIMP GetSourceName(LONG, LPWSTR) override { return E_FAIL; }
    STDMETHODIMP GetHistogram(float*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimecode(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetEdgeCode(const tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceName(LPCWSTR) override { return E_NOTIMPL; }

    // The rate of the iXML chunk's TIMECODE_RATE and its TIMECODE_FLAG.
    STDMETHODIMP GetTimecodeRate(LONG* numerator, LONG* denominator, BYTE* dropFrame) override;

private:
    ~CKQAudioParserWAV() override;

    HRESULT IsOpen() override;
    void Seek(ULONGLONG position) override;
    ULONG WriteElements(const void* data, ULONG count, ULONG width) override;
    ULONG ReadElements(void* data, ULONG count, ULONG width) override;
    HRESULT FileFailure() const override { return m_file ? m_file->Failure() : E_UNEXPECTED; }

    HRESULT Parse();
    HRESULT WriteHeaders();
    // The next chunk header inside the file; E_FAIL when it or its body runs past the end.
    HRESULT NextChunk(DWORD* id, ULONGLONG* size, bool bounded = true);
    // Walks the chunks up to `target`, reading a large "bext" on the way; the
    // target's size is left in *size (bounded by the file when asked).
    // Whether a chunk's header whose size fits the file starts at `at`.
    bool ChunkStartsAt(ULONGLONG at);
    HRESULT WalkTo(DWORD target, bool boundTarget, ULONGLONG* size);
    HRESULT ReadBext(ULONGLONG size);
    // Where the chunks a WAVE file holds after its samples start, where a run of
    // them ends at the file's end within its last bytes; the end of the file
    // where none does. `from` is where the samples start.
    ULONGLONG ChunksAfterTheSamples(ULONGLONG from);
    // Reads the timecode's rate and counting from an iXML chunk's text.
    void ReadIxml(ULONGLONG size);
    void SkipChunk(ULONGLONG bodyStart, ULONGLONG size);
    // Closes the file, which commits one this parser made; the close's or commit's failure.
    HRESULT CloseEverything();

    std::unique_ptr<CChunkFile> m_file;
    ULONGLONG m_fileSize = 0;
    std::vector<BYTE> m_metadata;
    bool m_hasBwf = false;
    ULONGLONG m_timeReference = 0;
    LONG m_rateNumerator = 0; // the iXML chunk's timecode rate; 0 where it names none
    LONG m_rateDenominator = 0;
    bool m_rateDropFrame = false;
    // The file this parser wrote last, which a read of its path meets again.
    harlen::WrittenFile m_writtenFile;
    // The open file is the one written last, its handle kept again when it is closed.
    bool m_readingWritten = false;
    // What a file read in part lacks, in words; empty for a whole one.
    std::wstring m_partWords;
    // The words for a chunk whose size ends on no chunk, which the walk passed; empty for none.
    std::wstring m_walkWords;
};
