// The AVI parser: reads AVI files (and whatever else FFmpeg's demuxers read)
// through libavformat and libavcodec. It never writes.
#pragma once

#include "server/module_state.h"
#include "server/owned_stream_face.h"

#include <corbel/parser_interfaces.h>
#include <platform/simple_object.h>

#include <memory>
#include <string>

namespace harlen {

// Declares a file parser that owns up to one picture stream parser and one sound stream parser.
// Each stream parser is constructed with a pointer back to the file parser, whose path and mode
// are readable through it. Setup takes a probing AviSource by reference, while each stream parser
// has a slot for a source it owns itself.
class AviSource;
class CKQMediaFileParserAVI;

// The owner is still an incomplete type where the stream classes derive from this, so the base's
// class body can hold a pointer to it but cannot need its size or members.
template <typename Interface> using AviStreamFace = OwnedStreamFace<Interface, CKQMediaFileParserAVI>;

class CKQImageStreamParserAVI final : public AviStreamFace<IKQImageStreamParser> {
public:
    explicit CKQImageStreamParserAVI(CKQMediaFileParserAVI* owner);
    // Defined out of line because deleting m_source needs the complete AviSource, which is only
    // forward declared here.
    ~CKQImageStreamParserAVI();
    STDMETHOD(ReadImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(WriteImage)(IKQImage* image, LONG frame) override;
    STDMETHOD(Reserved1)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    STDMETHOD(SetOption)(ULONG option, BOOL value) override;
    STDMETHOD(Reserved2)(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;

    // Fills the stream record from the probe; fails when the stream cannot be read or
    // its frame breaks the frame rule of the picture readers.
    HRESULT Setup(AviSource& probe);
    HRESULT BuildStream();

    tagKQImageStreamFormat m_format{};
    LONGLONG m_timePerFrame = 10000000;
    GUID m_pixelFormat{};

private:
    // An AviSource selects one stream, discards the packets of the others and keeps one decoding
    // position, so pictures and sound cannot share one.
    std::unique_ptr<AviSource> m_source;
    bool m_videoLevels = false;
};

class CKQAudioStreamParserAVI final : public AviStreamFace<IKQAudioStreamParser> {
public:
    explicit CKQAudioStreamParserAVI(CKQMediaFileParserAVI* owner);
    ~CKQAudioStreamParserAVI();
    STDMETHOD(GetFormat)(void* buffer, LONG* size) override;
    STDMETHOD(GetLength)(LONGLONG* frames) override;
    STDMETHOD(ReadSamples)(IKQAudio* buffer, LONGLONG start, ULONG* count) override;
    STDMETHOD(WriteSamples)(IKQAudio* buffer, LONGLONG position) override;
    STDMETHOD(Verify)(LONG kind, ULONGLONG size, ULONG flags, IKQHwDefragAdviseSink* sink) override;

    HRESULT Setup(AviSource& probe, LONGLONG duration);
    HRESULT BuildStream();

    LONGLONG m_length = 0;
    WORD m_sourceTag = 0;
    bool m_hasFormat = false;
    WAVEFORMATEX m_output{};

private:
    std::unique_ptr<AviSource> m_source;
};

class CKQMediaFileParserAVI final : public platform::RefCounted<IKQMediaFileParser> {
public:
    CKQMediaFileParserAVI();
    ~CKQMediaFileParserAVI();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD(Open)(LPCWSTR path, ULONG mode, ULONG reserved) override;
    STDMETHOD(OpenFileList)(IKQFileList* list, ULONG mode) override;
    STDMETHOD(OpenFile)(LPCWSTR path, ULONG mode) override;
    STDMETHOD(Close)() override;
    STDMETHOD(CanOpen)(LPCWSTR path) override;
    STDMETHOD(HasStream)(ULONG type, BOOL* present) override;
    STDMETHOD(SetStreamFormat)(ULONG type, ULONG count, void* format) override;
    STDMETHOD(GetStreamFormat)(ULONG type, ULONG index, void* format) override;
    STDMETHOD(GetStreamParser)(ULONG type, ULONG index, REFIID iid, void** out) override;
    STDMETHOD(GetCapabilities)(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHOD(EditSettings)(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHOD(SetSettings)(const void* blob, ULONG size) override;
    STDMETHOD(GetCompressionName)(LPWSTR buffer, LONG length) override;

    // False until a mode is stored, since m_mode starts at 0; any value but 1 also gives false.
    bool IsOpenForReading() const { return m_mode == 1; }
    // The reference is to the parser's own member: copy the string to keep it beyond the parser's
    // life or a change of path.
    const std::string& Path() const { return m_path; }

private:
    HRESULT probe();

    // Members are destroyed in reverse order, so this first one outlasts both stream parsers.
    ModuleReference m_module;
    LONGLONG m_duration = 0;
    std::unique_ptr<CKQImageStreamParserAVI> m_image;
    std::unique_ptr<CKQAudioStreamParserAVI> m_audio;
    // Declared after the stream parsers, so it is destroyed before them: their destructors must
    // not call Path() during member teardown.
    std::string m_path;
    ULONG m_mode = 0;
};

} // namespace harlen
