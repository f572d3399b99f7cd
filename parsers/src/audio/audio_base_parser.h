// The base of the module's sample-file audio parsers (WAV and BWF, the audio
// of MXF): one audio format, a data offset and a length in sample frames, and
// everything that does not depend on the container: open modes, format
// negotiation, reading frames into an audio block (PCM and float directly,
// compressed formats through their decoder), appending frames, and the faces
// through which the hardware layer and embedding containers reach the audio.
// A derived parser opens the file, parses its header and supplies positioned
// element access.
#pragma once

#include "audio/audio_common.h"
#include "audio/compressed_decoder.h"
#include "server/module_state.h"

#include <corbel/parser_interfaces.h>

#include <memory>
#include <string>
#include <vector>

class CKQAudioBaseParser : public CKQSampleFileParserFace,
                           public IKQAudioStreamParser,
                           public IKQEmbeddedAudioStream,
                           public IKQAudioStreamInfo,
                           public IKQHwAudioClip {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IKQMediaFileParser (Open, Close and CanOpen are the derived parser's)
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;

    // IKQAudioStreamParser
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override;
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHODIMP WriteSamples(IKQAudio* buffer, LONGLONG position) override;
    STDMETHODIMP Verify(LONG kind, ULONGLONG size, ULONG flags, IKQHwDefragAdviseSink* sink) override;

    // IKQEmbeddedAudioStream (GetEmbeddedOffset is the derived parser's)
    STDMETHODIMP AttachStream(WAVEFORMATEX format, IKQEmbeddedSource* source) override;

    // IKQAudioStreamInfo
    STDMETHODIMP GetDataOffset(ULONG* offset) override;

    // IKQHwAudioClip (the metadata, stream offset and flush are the derived parser's)
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override;
    STDMETHODIMP GetClipLength(LONGLONG* frames) override;
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP QueryClipPair(ULONG a, ULONG b, ULONG* x, ULONG* y) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP GetClipFileTime(FILETIME* time) override;
    STDMETHODIMP ReadClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AppendClipAudio(IKQAudio* buffer) override;
    STDMETHODIMP AcceptClipTriple(ULONG a, ULONG b, ULONG c) override;
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc route) override;

protected:
    CKQAudioBaseParser();
    virtual ~CKQAudioBaseParser();

    // 0 when the derived parser's file is open, else E_UNEXPECTED.
    virtual HRESULT IsOpen() = 0;
    virtual void Seek(ULONGLONG position) = 0;
    // Element counts moved, 0 on failure; little-endian elements of 1 to 4 bytes.
    virtual ULONG WriteElements(const void* data, ULONG count, ULONG width) = 0;
    virtual ULONG ReadElements(void* data, ULONG count, ULONG width) = 0;

    // What a derived Close resets: the decoder, the format, the length and the flags.
    void ResetStream();
    // Takes a format of 18 + cbSize bytes as the stream's.
    bool SetFormatBytes(const BYTE* format, std::size_t size);
    const WAVEFORMATEX& Format() const { return *reinterpret_cast<const WAVEFORMATEX*>(m_format.data()); }
    bool IsFloatFile() const;
    bool IsPcmOrFloatFile() const;

    ULONGLONG m_dataOffset = 0;
    ULONGLONG m_length = 0;
    std::vector<BYTE> m_format; // empty: no format
    ULONG m_mode = 0;
    BOOL m_formatKnown = FALSE;
    BOOL m_written = FALSE;
    std::wstring m_path;
    ULONG m_samplesPerBlock = 1;
    DWORD m_desiredAccess = 0;
    DWORD m_creationDisposition = 0;
    DWORD m_flagsAndAttributes = 0;
    DWORD m_shareMode = 0;
    BOOL m_sharedDrive = FALSE;
    tagStreamRouteDesc m_route{};

private:
    HRESULT PrepareDecoder();

    harlen::ModuleReference m_module;
    std::unique_ptr<BYTE[]> m_readBuffer;
    std::size_t m_readCapacity = 0;
    std::unique_ptr<BYTE[]> m_convertBuffer;
    std::size_t m_convertCapacity = 0;
    std::unique_ptr<harlen::CompressedDecoder> m_decoder;
    std::vector<std::int16_t> m_decoded;
    volatile LONG m_refs = 1;
};
