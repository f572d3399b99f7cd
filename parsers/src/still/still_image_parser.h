// The common base of the parsers that read and write an image sequence stored
// as one file per frame: the file parser and image stream faces, the held
// list of frame files and the choice of the file a frame index names.
#pragma once

#include "server/image_parser_unknown.h"
#include "server/module_state.h"

#include <corbel/parser_interfaces.h>
#include <harlen/frame_files.h>

#include <corbel/file_list.h>

#include <new>
#include <string>

class CKQStillImageParser : public CKQImageParserUnknown {
public:
    CKQStillImageParser() = default;
    virtual ~CKQStillImageParser() = default;
    CKQStillImageParser(const CKQStillImageParser&) = delete;
    CKQStillImageParser& operator=(const CKQStillImageParser&) = delete;

    // IKQMediaFileParser
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG mode) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

    // IKQImageStreamParser
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    STDMETHODIMP SetOption(ULONG option, BOOL value) override;
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;

    const std::wstring& CurrentPath() const { return m_path; }
    // Makes the file of a frame current: -1 the first that exists.
    HRESULT SelectFile(LONG index);

protected:
    // The frames of the open sequence: the list's count, 1 without a list.
    LONG FrameCount() const;
    bool IsOpenForReading() const { return (m_mode & 3) == KQ_OPEN_READ; }
    ULONG Mode() const { return m_mode; }
    IKQFileList* FileList() const { return m_files.List(); }
    void HoldList(IKQFileList* list) { m_files.Hold(list); }

    double m_pixelAspect = 1.0;
    bool m_pixelAspectKnown = false;
    bool m_alpha = false;
    bool m_videoRange = false;

private:
    harlen::ModuleReference m_module;
    std::wstring m_path;
    harlen::FrameFiles m_files;
    ULONG m_mode = 0;
};

namespace harlen::still {
// A new parser of a class holding the one reference the class factory hands on.
template <typename T, typename... Args> IUnknown* NewParser(Args... args)
{
    auto* parser = new (std::nothrow) T(args...);
    if (!parser)
        return nullptr;
    parser->AddRef();
    return static_cast<IKQMediaFileParser*>(parser);
}
// The 8-bit RGBA format the parsers deliver: video levels when the flag is set.
const GUID& NativeRgba8(bool videoRange);
// Fills the frame count, colour model and unknowns of a record before a parser adds its own.
void ClearStreamFormat(tagKQImageStreamFormat* record);
// The depth per sample a stream format reports for samples of `bits`: the
// next of the depths a transcode takes (1, 2, 4, 8, 10, 12, 16, 24 and 32
// bits), at most 32, as deeper samples are delivered as float.
int DeliveredDepth(int bits);
// Leaves `why` as the thread's error information and answers
// `KQ_E_KIND_NOT_READ`, for a file of a kind the parser does not read.
HRESULT RefuseKind(const std::wstring& why);
// Deep samples are delivered as float RGBA, whose frame must fit one image: at
// the frame ceiling's pixel count it is one byte past it. Called by the format
// queries of the readers that deliver them, so that the scan leaves such a file
// out with why rather than list a clip no run can read.
HRESULT CheckFloatFrame(std::uint64_t width, std::uint64_t height);
} // namespace harlen::still
