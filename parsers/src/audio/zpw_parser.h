// The ZPW parser: the editing system's audio data files, RIFF files of form
// "ZPW " holding up to eight streams of peak data. Each data unit stands for
// a fixed number of sample frames and carries two signed 8-bit values per
// channel.
#pragma once

#include "audio/audio_common.h"
#include "io/chunk_file.h"
#include "server/module_state.h"

#include <corbel/parser_interfaces.h>

#include <memory>
#include <string>

class CKQMediaFileParserZPW;

class CKQAudioStreamParserZPW final : public IKQAudioStreamParser {
public:
    CKQAudioStreamParserZPW(CKQMediaFileParserZPW* owner, ULONG index, WORD channels, DWORD rate, double framesPerUnit);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetFormat(void* buffer, LONG* size) override;
    STDMETHODIMP GetLength(LONGLONG* frames) override;
    STDMETHODIMP ReadSamples(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHODIMP WriteSamples(IKQAudio* buffer, LONGLONG position) override;
    STDMETHODIMP Verify(LONG kind, ULONGLONG size, ULONG flags, IKQHwDefragAdviseSink* sink) override;

    // The owner drops its hold when it closes; later calls answer E_UNEXPECTED.
    void Detach();
    void SetLength(LONGLONG frames) { m_length = frames; }
    WORD Channels() const { return m_channels; }
    DWORD Rate() const { return m_rate; }
    double FramesPerUnit() const { return m_framesPerUnit; }

private:
    ~CKQAudioStreamParserZPW() = default;

    harlen::ModuleReference m_module;
    CKQMediaFileParserZPW* m_owner;
    ULONG m_index;
    WORD m_channels;
    DWORD m_rate;
    double m_framesPerUnit;
    BYTE m_format[32] = {};
    LONGLONG m_length = 0;
    std::unique_ptr<BYTE[]> m_convert;
    std::size_t m_convertCapacity = 0;
    volatile LONG m_refs = 1;
};

class CKQMediaFileParserZPW final : public platform::RefCounted<CKQSampleFileParserFace> {
public:
    static constexpr ULONG kMaxStreams = 8;

    CKQMediaFileParserZPW() = default;
    ~CKQMediaFileParserZPW() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;

    // What the stream parsers ask of their file.
    bool OpenForWriting() const { return m_mode == 2 && m_file; }
    ULONG ReadStreamData(ULONG index, ULONGLONG offset, void* buffer, ULONG bytes);
    HRESULT AppendStreamData(ULONG index, const void* data, ULONG bytes, ULONG* written);

private:
    struct Stream {
        CKQAudioStreamParserZPW* parser = nullptr;
        ULONGLONG dataPosition = 0; // 0: no data chunk yet
        ULONGLONG dataLength = 0;
    };

    HRESULT ParseFile();
    HRESULT WriteHeader();
    HRESULT AddStream(WORD channels, DWORD rate, double framesPerUnit);
    void DropStreams();

    harlen::ModuleReference m_module;
    ULONG m_mode = 0;
    std::unique_ptr<CChunkFile> m_file;
    Stream m_streams[kMaxStreams];
    ULONG m_streamCount = 0;
    ULONGLONG m_listSizePosition = 0;
    ULONGLONG m_end = 0; // the end of the data list, where new data chunks go
    ULONGLONG m_fileSize = 0;
};
