// The bases of the module's sample-file audio parsers.
//
// CKQSampleStreamParser is what every parser of one uncompressed-or-not
// stream of sample frames shares, whatever its container and byte order:
// one reference count and QueryInterface over the file parser, its audio
// stream and its hardware clip, the open state, the length in frames, reading
// frames of uncompressed samples into an audio block and appending them, and
// the clip answers that do not depend on the format. A derived parser keeps
// its own format, opens the file, parses its header and supplies positioned
// element access in the file's own byte order (the AIFF parser, big-endian).
//
// CKQAudioBaseParser adds what the little-endian sample files share (WAV and
// BWF, the audio of MXF): a format of any size, open modes, format
// negotiation, compressed formats through their decoder, and the faces
// through which the hardware layer and embedding containers reach the audio.
#pragma once

#include "audio/audio_common.h"
#include "audio/compressed_decoder.h"
#include "io/sample_converters.h"
#include "server/module_state.h"

#include <corbel/parser_interfaces.h>

#include <memory>
#include <string>
#include <vector>

class CKQSampleStreamParser
    : public platform::RefCounted<CKQSampleFileParserFace, IKQAudioStreamParser, IKQHwAudioClip> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQMediaFileParser (the rest is the derived parser's)
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    // Reading and writing the audio stream, with the parser's extra flags.
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;

    // IKQAudioStreamParser (the format, reading and writing are the derived parser's)
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP Verify(LONG kind, ULONGLONG size, ULONG flags, IKQHwDefragAdviseSink* sink) override;

    // IKQHwAudioClip (the format, metadata, owner, record and flush are the derived parser's)
    STDMETHODIMP GetClipLength(LONGLONG* frames) override;
    STDMETHODIMP QueryClipPair(ULONG a, ULONG b, ULONG* x, ULONG* y) override;
    STDMETHODIMP GetClipFileTime(FILETIME* time) override;
    STDMETHODIMP ReadClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AppendClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AcceptClipTriple(ULONG a, ULONG b, ULONG c) override;

protected:
    CKQSampleStreamParser();
    ~CKQSampleStreamParser() override;

    // 0 when the derived parser's file is open, else E_UNEXPECTED.
    virtual HRESULT IsOpen() = 0;
    virtual void Seek(ULONGLONG position) = 0;
    // Element counts moved, 0 on failure; elements of 1 to 4 bytes, in the
    // machine's order in memory and the file's order in the file.
    virtual ULONG WriteElements(const void* data, ULONG count, ULONG width) = 0;
    virtual ULONG ReadElements(void* data, ULONG count, ULONG width) = 0;
    // The failure the derived parser's file noted of its last read or write
    // that failed, with the system's cause; E_FAIL where it noted none.
    virtual HRESULT FileFailure() const = 0;
    // A face beyond the parser, its stream and its clip: S_OK with `*ppv` set
    // (not yet counted), or E_NOINTERFACE; `*ppv` is null on entry.
    virtual HRESULT QueryOtherFace(REFIID, void**) { return E_NOINTERFACE; }
    // What a stream parser must set up before it is handed out.
    virtual HRESULT PrepareStream() { return S_OK; }
    // The flags a parser adds to its audio stream's capabilities.
    virtual ULONG ExtraCapabilities() const { return 0; }

    // The checks every read begins with: the arguments, the open file and its known format.
    HRESULT CheckRead(IKQAudio* buffer, LONGLONG first, const ULONG* count);
    // The checks every append begins with: the block, the position (the end or -1) and the open file.
    HRESULT CheckAppend(IKQAudio* buffer, LONGLONG position);
    // How the file codes a sample of `width` bytes (1 to 4).
    virtual harlen::SampleCoding FileCoding(ULONG width) const = 0;
    // Reads up to `*count` frames of uncompressed samples from frame `first`
    // into `buffer`, laid out as `format`; *count becomes the frames read
    // (S_FALSE and 0 past the end).
    HRESULT ReadUncompressed(IKQAudio* buffer, LONGLONG first, ULONG* count, const WAVEFORMATEX& format);
    // The start of every read: lays the block out as `format` with the kind
    // of sample its caller set it up with; `*frames` the frames from `first`
    // that the stream holds, 0 past its end.
    HRESULT BeginRead(IKQAudio* buffer, LONGLONG first, ULONG count, const WAVEFORMATEX& format, ULONG* frames);
    // Appends the block's frames after the last one; `tag` is the block's
    // format tag (16-bit or float).
    HRESULT AppendUncompressed(IKQAudio* buffer, const WAVEFORMATEX& format, WORD tag);
    // Whether the file's fields can count `frames` more frames.
    virtual bool RoomFor(ULONGLONG) const { return true; }
    // Clears the block and the count of a failed or empty read.
    static HRESULT FailRead(IKQAudio* buffer, ULONG* count, HRESULT code);

    ULONGLONG m_dataOffset = 0;
    ULONGLONG m_length = 0;
    ULONG m_mode = 0;
    BOOL m_formatKnown = FALSE;
    BOOL m_written = FALSE;
    std::wstring m_path;
    std::unique_ptr<BYTE[]> m_readBuffer;
    std::size_t m_readCapacity = 0;

private:
    harlen::ModuleReference m_module;
    std::unique_ptr<BYTE[]> m_convertBuffer;
    std::size_t m_convertCapacity = 0;
};

class CKQAudioBaseParser : public CKQSampleStreamParser, public IKQEmbeddedAudioStream, public IKQAudioStreamInfo {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return CKQSampleStreamParser::QueryInterface(riid, ppv); }
    STDMETHODIMP_(ULONG) AddRef() override { return CKQSampleStreamParser::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQSampleStreamParser::Release(); }

    // IKQMediaFileParser (Open, Close and CanOpen are the derived parser's)
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;

    // IKQAudioStreamParser
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override;
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHODIMP WriteSamples(IKQAudio* buffer, LONGLONG position) override;

    // IKQEmbeddedAudioStream (GetEmbeddedOffset is the derived parser's)
    STDMETHODIMP AttachStream(WAVEFORMATEX format, IKQEmbeddedSource* source) override;

    // IKQAudioStreamInfo
    STDMETHODIMP GetDataOffset(ULONG* offset) override;

    // IKQHwAudioClip (the metadata, stream offset and flush are the derived parser's)
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override;
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc route) override;

protected:
    CKQAudioBaseParser();
    ~CKQAudioBaseParser() override;

    HRESULT QueryOtherFace(REFIID riid, void** ppv) override;
    HRESULT PrepareStream() override;
    ULONG ExtraCapabilities() const override { return 0x10000u; }

    // What a derived Close resets: the decoder, the format, the length and the flags.
    void ResetStream();
    // Takes a format of 18 + cbSize bytes as the stream's.
    bool SetFormatBytes(const BYTE* format, std::size_t size);
    const WAVEFORMATEX& Format() const { return *reinterpret_cast<const WAVEFORMATEX*>(m_format.data()); }
    bool IsFloatFile() const;
    bool IsPcmOrFloatFile() const;

    std::vector<BYTE> m_format; // empty: no format
    ULONG m_samplesPerBlock = 1;
    DWORD m_desiredAccess = 0;
    DWORD m_creationDisposition = 0;
    DWORD m_flagsAndAttributes = 0;
    DWORD m_shareMode = 0;
    BOOL m_sharedDrive = FALSE;
    tagStreamRouteDesc m_route{};

    // 8-bit PCM is unsigned; 4-byte float files stay floats, converted (never
    // reinterpreted) when the block holds 16-bit samples.
    harlen::SampleCoding FileCoding(ULONG width) const override;

private:
    std::unique_ptr<harlen::CompressedDecoder> m_decoder;
    std::vector<std::int16_t> m_decoded;
};
