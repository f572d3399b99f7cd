// The file, image and audio parsers of QuickTime and MPEG-family movies. They
// read and write nothing themselves: every operation is an instruction of the
// QuickTime decoder manager to the decoder program.
#pragma once

#include "server/module_state.h"
#include "server/owned_stream_face.h"

#include <corbel/parser_interfaces.h>
#include <kestral/time_span.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <memory>
#include <string>
#include <vector>

namespace harlen {

class CKQMediaFileParserQT;

// A stream face of a movie track; its count is its file parser's.
template <typename Interface> class QTStreamFace : public OwnedStreamFace<Interface, CKQMediaFileParserQT> {
public:
    QTStreamFace(CKQMediaFileParserQT* owner, const IID& iid, LONG track)
        : OwnedStreamFace<Interface, CKQMediaFileParserQT>(owner, iid), m_track(track)
    {
    }
    LONG Track() const { return m_track; }

protected:
    LONG m_track;
};

class CKQImageStreamParserQT final : public QTStreamFace<IKQImageStreamParser> {
public:
    CKQImageStreamParserQT(CKQMediaFileParserQT* owner, LONG track)
        : QTStreamFace(owner, IID_IKQImageStreamParser, track)
    {
    }
    STDMETHOD(ReadImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(WriteImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(Reserved1)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHOD(SetOption)(ULONG option, BOOL value) override;
    STDMETHOD(Reserved2)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // The checks every frame call makes first, and the started manager.
    HRESULT checkFrameCall(IKQImage* image, LONG frame, IKQQTParser** manager);

    tagKQImageStreamFormat m_format{};
    bool m_retry = false;
    bool m_videoLevels = false;
    DWORD m_pixelFormat = 0;
    LONG m_layout[6] = {};
};

class CKQAudioStreamParserQT final : public QTStreamFace<IKQAudioStreamParser> {
public:
    CKQAudioStreamParserQT(CKQMediaFileParserQT* owner, LONG track)
        : QTStreamFace(owner, IID_IKQAudioStreamParser, track)
    {
    }
    STDMETHOD(GetFormat)(void* buffer, LONG* size) override;
    STDMETHOD(GetLength)(LONGLONG* frames) override;
    STDMETHOD(ReadSamples)(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHOD(WriteSamples)(IKQAudio* buffer, LONGLONG position) override;
    STDMETHOD(Verify)(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }

    WAVEFORMATEXTENSIBLE m_format{};
    LONGLONG m_samples = 0;
    // The words that name a format the decoder program cannot decode, else empty.
    std::wstring m_notDecoded;
    LONGLONG m_lead = 0;
};

class CKQMediaFileParserQT final
    : public platform::RefCounted<IKQMediaFileParser, IKQParserSourceInfo, IKQSoundPlacement> {
public:
    CKQMediaFileParserQT();
    ~CKQMediaFileParserQT();

    // IKQMediaFileParser
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD(Open)(LPCWSTR path, ULONG mode, ULONG reserved) override;
    STDMETHOD(OpenFileList)(IKQFileList* list, ULONG mode) override;
    STDMETHOD(OpenFile)(LPCWSTR path, ULONG mode) override;
    STDMETHOD(Close)() override;
    STDMETHOD(CanOpen)(LPCWSTR path) override;
    STDMETHOD(HasStream)(ULONG type, BOOL* present) override;
    STDMETHOD(SetStreamFormat)(ULONG type, ULONG count, void* format) override;
    STDMETHOD(GetStreamFormat)(ULONG type, ULONG index, void* format) override;
    STDMETHOD(GetStreamParser)(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHOD(GetCapabilities)(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHOD(EditSettings)(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHOD(SetSettings)(const void* blob, ULONG size) override;
    STDMETHOD(GetCompressionName)(LPWSTR buffer, LONG length) override;

    // IKQParserSourceInfo
    STDMETHOD(GetTimecode)
    (LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate, BYTE* dropFrame) override;
    STDMETHOD(GetEdgeCode)(tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHOD(GetSourceName)(LONG length, LPWSTR buffer) override;
    STDMETHOD(GetHistogram)(float*, LONG) override { return E_NOTIMPL; }
    STDMETHOD(SetTimecode)
    (LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator, LONG rateDenominator,
     LONG dropFrame) override;
    STDMETHOD(SetEdgeCode)(const tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHOD(SetSourceName)(LPCWSTR) override { return E_NOTIMPL; }

    // IKQSoundPlacement
    STDMETHOD(GetSoundLead)(ULONG index, LONGLONG* lead) override;

    // The manager, started; null when it cannot be.
    IKQQTParser* Manager();
    LONG Movie() const { return m_movie; }
    ULONG Mode() const { return m_mode; }
    // The timecode ranges to be written, in order.
    const std::vector<CKQTimeSpan>& TimecodeRanges() const { return m_ranges; }
    // Whether the stream belongs to the open movie.
    bool HoldsStream(const void* stream) const;

private:
    HRESULT openForReading(LPCWSTR path);
    HRESULT openForWriting(LPCWSTR path);
    void retireStreams();

    ModuleReference m_module;
    IKQQTParser* m_manager = nullptr;
    LONG m_movie = 0;
    ULONG m_mode = 0;
    std::vector<std::unique_ptr<CKQImageStreamParserQT>> m_video;
    std::vector<std::unique_ptr<CKQAudioStreamParserQT>> m_audio;
    // Streams of closed movies, kept until the file parser goes.
    std::vector<std::unique_ptr<CKQImageStreamParserQT>> m_retiredVideo;
    std::vector<std::unique_ptr<CKQAudioStreamParserQT>> m_retiredAudio;
    std::vector<CKQTimeSpan> m_ranges;
    std::vector<std::uint8_t> m_settings;
    std::wstring m_compressionName;
};

// The whole-number or thousandth-based rational form of a timecode rate.
void QTTimecodeRateFraction(double rate, LONG* numerator, LONG* denominator);

IUnknown* CreateQTParser();

} // namespace harlen
