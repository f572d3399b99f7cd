// The AIFF and AIFC parser: reads AIFF and AIFC sound files (uncompressed, or
// AIFC PCM under another name: "twos", "sowt", "in24", "in32", "fl32", "raw ") and writes uncompressed AIFC files,
// big-endian throughout.
#pragma once

#include "audio/audio_base_parser.h"
#include "io/chunk_file.h"

#include <memory>

// A sample stream of its own rather than a little-endian sample file: the
// parser answers no embedded-stream or stream-info face, keeps a plain
// format, and reads and writes its samples big-endian and 8-bit signed.
class CKQAudioParserAIFF final : public CKQSampleStreamParser {
public:
    CKQAudioParserAIFF();
    ~CKQAudioParserAIFF() override;

    // IKQMediaFileParser
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;

    // IKQAudioStreamParser
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override;
    // A length its common chunk does not count is given with the words for it.
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP GetClipLength(LONGLONG* frames) override { return CKQSampleStreamParser::GetLength(frames); }
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHODIMP WriteSamples(IKQAudio* buffer, LONGLONG position) override;

    // IKQHwAudioClip
    STDMETHODIMP GetClipFormat(const GUID* kind, void* record) override;
    STDMETHODIMP SetClipMetadata(ULONG kind, const void* data, ULONG length) override;
    STDMETHODIMP GetClipMetadata(ULONG kind, void** data, ULONG* length) override;
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override;
    STDMETHODIMP FlushClip() override;
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc route) override;

private:
    HRESULT IsOpen() override;
    void Seek(ULONGLONG position) override;
    ULONG WriteElements(const void* data, ULONG count, ULONG width) override;
    ULONG ReadElements(void* data, ULONG count, ULONG width) override;
    HRESULT FileFailure() const override { return m_file ? m_file->Failure() : E_UNEXPECTED; }
    harlen::SampleCoding FileCoding(ULONG width) const override;
    bool RoomFor(ULONGLONG frames) const override;

    HRESULT ParseHeader();
    HRESULT WriteHeader();
    HRESULT FindChunk(DWORD id, ULONGLONG limit, ULONG* size);
    HRESULT FinishWrittenFile();

    WAVEFORMATEX m_format{};
    ULONGLONG m_ssndSizePosition = 0;
    ULONGLONG m_commFramesPosition = 0;
    ULONGLONG m_fileSize = 0;
    // Chunks other than metadata follow the samples: appending would overwrite them.
    bool m_dataIsLast = true;
    // How the samples of a file read are coded: little-endian ("sowt"), 8-bit unsigned ("raw ").
    bool m_littleEndian = false;
    bool m_unsigned8 = false;
    std::unique_ptr<BYTE[]> m_blob;
    ULONG m_blobLength = 0;
    std::unique_ptr<CReverseChunkFile> m_file;
    // The file this parser wrote last, which a read of its path meets again.
    harlen::WrittenFile m_writtenFile;
    // The open file is the one written last, its handle kept again when it is closed.
    bool m_readingWritten = false;
    // The words for a sound its common chunk counts otherwise; empty where it counts it so.
    std::wstring m_partWords;
};
