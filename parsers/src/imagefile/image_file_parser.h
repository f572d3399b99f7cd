// The sequence parser of the older still formats of the image-file library:
// one class serves every format, chosen by the class identifier it was made
// for. Each frame read or written opens the frame's file, moves the picture
// between the client's image and an 8-bit RGBA wrapper of its pixels through
// the format's file class, and closes the file again.
#pragma once

#include "imagefile/qb_image.h"
#include "server/image_parser_unknown.h"
#include "server/module_state.h"
#include "ui/export_compression.h"

#include <corbel/parser_interfaces.h>
#include <harlen/frame_files.h>

#include <memory>
#include <string>

namespace harlen::imagefile {

// Format codes of the parser, as the class table maps class identifiers to them.
constexpr int kCeilSGI = 5, kCeilWavefront = 6, kCeilPICT = 7, kCeilPCX = 8, kCeilBMP = 9, kCeilPPM = 10, kCeilPGM = 11,
              kCeilGIF = 12, kCeilAlias = 13, kCeilJPEG = 14, kCeilMAP = 19;

// A new file object of the format code; null for a code without a file class.
std::unique_ptr<QB_ImageFile> NewImageFile(int code);

} // namespace harlen::imagefile

class CKQMediaFileParserCEIL final : public CKQImageParserUnknown {
public:
    explicit CKQMediaFileParserCEIL(int code);
    ~CKQMediaFileParserCEIL();
    CKQMediaFileParserCEIL(const CKQMediaFileParserCEIL&) = delete;
    CKQMediaFileParserCEIL& operator=(const CKQMediaFileParserCEIL&) = delete;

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

    harlen::CExportCompression& Compression() { return m_compression; }

private:
    // The path of a frame's file: the list's entry, or the opened path without a list.
    std::wstring FramePath(LONG frame) const;
    HRESULT LoadFrameHeader(LONG frame);
    // Fills the record from the first frame whose header loads; the last failure when none does.
    HRESULT LoadStreamFormat();
    HRESULT PrepareWrite();
    void CloseFrame();
    bool IsEmptyRecord() const;

    harlen::ModuleReference m_module;
    std::unique_ptr<harlen::imagefile::QB_ImageFile> m_file;
    ULONG m_mode = 0;
    std::wstring m_path;
    LONG m_currentFrame = -1;
    harlen::FrameFiles m_files;
    int m_code;
    tagKQImageStreamFormat m_format{};
    harlen::CExportCompression m_compression;
    harlen::ExportChoice m_choice{};
    bool m_videoRange = false;
};
