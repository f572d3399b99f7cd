// What the module's sample-file parsers share: open-mode rules, file creation
// and the audio-format answers of their stream faces.
#pragma once

#include <corbel/parser_interfaces.h>
#include <platform/simple_object.h>

#include <memory>
#include <new>
#include <string>

// The file-parser face the sample-file parsers share: one file each, no
// file lists, no settings, no compression name.
class CKQSampleFileParserFace : public IKQMediaFileParser {
public:
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG) override { return OpenFile(path, mode); }
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG) override { return list ? E_NOTIMPL : E_POINTER; }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(LPWSTR, LONG) override { return E_NOTIMPL; }

protected:
    ~CKQSampleFileParserFace() = default;
};

namespace harlen {

// The Win32 creation disposition that an open mode's bits 0xF0 ask for.
DWORD DispositionOf(ULONG mode);
// How an open mode opens the file: its access, creation disposition and the
// parser's mode (1 reading, 2 writing).
struct OpenRequest {
    DWORD access = 0;
    DWORD disposition = 0;
    ULONG mode = 0;
};
// The request of an open mode; E_INVALIDARG when it asks neither to read nor to write.
HRESULT OpenRequestOf(ULONG mode, OpenRequest* request);
// The disposition a writer of a whole new file opens with: one that would open a file
// already under the name in place (OPEN_ALWAYS) makes a new file instead, which takes the
// name when its handle closes after whole writes; the others as asked.
DWORD NewFileDisposition(DWORD asked);
// The file a writer wrote last, held by a read handle had through the writer's own descriptor
// before its close committed it: a later read of the path it was written under meets that very
// file, never whatever the name holds by then.
class WrittenFile {
public:
    WrittenFile() = default;
    ~WrittenFile() { LetGo(); }
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;

    // A read handle of the file open as `writing`, null when none can be had.
    static HANDLE ReadHandleOf(HANDLE writing);
    // Keeps `reading` (null keeps nothing) for reads of `path`; what was kept before goes.
    void Keep(HANDLE reading, const std::wstring& path);
    // The handle kept for `path`, the caller's from then on; null, and what was kept let go,
    // for any other path.
    HANDLE Take(const std::wstring& path);
    void LetGo();

private:
    HANDLE m_handle = nullptr;
    std::wstring m_path;
};
// Creates or opens the file (an existing one a writer changes is written as a copy that replaces
// it at the close: CreateFileToReplace); the Win32 error as an HRESULT on failure.
HRESULT CreateParserFile(LPCWSTR path, DWORD access, DWORD disposition, DWORD flags, HANDLE* file);
// The audio record a SetStreamFormat or GetStreamFormat call hands over: E_INVALIDARG
// unless the call names an existing stream (`named`), E_POINTER without a record and
// E_INVALIDARG for a record of another size or without its format.
HRESULT AudioFormatRecordOf(bool named, void* record, tagKQAudioStreamFormat** audio);
// Copies a stream's format record to a caller's buffer as GetFormat answers:
// S_OK when it all fitted; the too-small code otherwise. *size becomes the
// record's size in every case.
HRESULT CopyFormatOut(const void* format, LONG formatSize, void* buffer, LONG* size);
// The creation time of the file at `path`.
HRESULT ClipFileTime(const std::wstring& path, FILETIME* time);
// Whether the path lies on shared storage, where files are opened without system buffering.
bool IsSharedDrivePath(LPCWSTR path);
// The append rule of WriteSamples: -1 or the current length appends; a
// position inside the data is E_NOTIMPL; a negative one or one beyond, E_INVALIDARG.
HRESULT CheckAppendPosition(LONGLONG position, ULONGLONG length);
// GetClipFormat of the hardware-clip face over a stream's WAVEFORMATEX (with extra bytes).
HRESULT AnswerClipFormat(const GUID* kind, void* record, const BYTE* format, std::size_t size);
// ReadClipAudio: the block's own start and length, read through the stream face.
HRESULT ReadClipThrough(IKQAudioStreamParser* stream, IKQAudio* buffer);
// The format tag of an audio block (1 16-bit, 3 float, 103 peaks).
WORD BlockFormatTag(IKQAudio* buffer);
// The block type a read lays a block out with: the kind of sample its caller set
// it up with (16-bit or float), never the file's own tag, which would make sound
// deeper than 16 bits 16-bit or be no block type at all.
WORD KeptBlockType(IKQAudio* buffer);
// CanOpen: a fresh parser of the class opened for reading on the path.
template <typename Parser> HRESULT ProbeOpen(LPCWSTR path)
{
    if (!path)
        return E_POINTER;
    auto* probe = new (std::nothrow) Parser;
    if (!probe)
        return E_OUTOFMEMORY;
    const HRESULT hr = probe->OpenFile(path, KQ_OPEN_READ);
    probe->Release();
    return SUCCEEDED(hr) ? S_OK : hr;
}
// Grows a grow-only byte buffer to at least `bytes`; false when it cannot.
bool GrowBuffer(std::unique_ptr<BYTE[]>& buffer, std::size_t& capacity, std::size_t bytes);

} // namespace harlen
