/*
 * Keeps the state that derived still parsers work from: an open call stores the masked mode and
 * the frame list, and SelectFile later turns a frame index into the current path. Calls with no
 * shared behaviour answer E_NOTIMPL. The free functions at the end help with formats, depths and
 * refusals.
 */
#include "still/still_image_parser.h"

#include <corbel/file_sequence.h>
#include <harlen/frame_limits.h>
#include <harlen/unread_kind.h>
#include <kestral/pixel_format_ids.h>
#include <platform/hresult.h>

STDMETHODIMP CKQStillImageParser::OpenFileList(IKQFileList* list, ULONG mode)
{
    if (!list)
        return E_POINTER;
    // The current path is left as it was; it follows the list only once SelectFile runs.
    HoldList(list);
    m_mode = mode & KQ_OPEN_FLAGS_MASK;
    return S_OK;
}

STDMETHODIMP CKQStillImageParser::OpenFile(LPCWSTR path, ULONG mode)
{
    // A null path becomes an empty string and skips the pattern search, so the open still
    // succeeds, without a list.
    m_path = path ? path : L"";
    IKQFileList* list = nullptr;
    // The single-file flag is tested on the raw mode, before the mask below is applied. Without a
    // list, FrameCount answers 1 and SelectFile keeps this path.
    if (!(mode & KQ_OPEN_SINGLE_FILE) && path)
        list = KQGetFileListFromPattern(path);
    HoldList(list);
    if (list)
        list->Release(); // HoldList took its own reference
    m_mode = mode & KQ_OPEN_FLAGS_MASK;
    return S_OK;
}

STDMETHODIMP CKQStillImageParser::Close()
{
    // Only the list and mode are reset; the path and the format settings outlive the close.
    HoldList(nullptr);
    m_mode = 0;
    return S_OK;
}

STDMETHODIMP CKQStillImageParser::CanOpen(LPCWSTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::HasStream(ULONG type, BOOL* present)
{
    if (!present)
        return E_POINTER;
    *present = type == KQ_STREAM_IMAGE;
    return S_OK;
}

STDMETHODIMP CKQStillImageParser::SetStreamFormat(ULONG type, ULONG, void* format)
{
    auto* record = static_cast<tagKQImageStreamFormat*>(format);
    // The size field must match before any other field of the caller's untyped record is read.
    if (type != KQ_STREAM_IMAGE || !record || record->size != KQ_IMAGE_STREAM_FORMAT_SIZE)
        return E_INVALIDARG;
    // An aspect of zero or less, such as the -1.0 ClearStreamFormat writes, keeps the earlier
    // value.
    if (record->pixelAspect > 0) {
        m_pixelAspect = record->pixelAspect;
        m_pixelAspectKnown = true;
    }
    m_alpha = record->hasAlpha != 0;
    return S_OK;
}

STDMETHODIMP CKQStillImageParser::GetStreamFormat(ULONG, ULONG, void*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out)
{
    if (type != KQ_STREAM_IMAGE || index != 0)
        return E_INVALIDARG;
    // The one image stream is this same object, so the caller gets another interface on it.
    return QueryInterface(riid, out);
}

STDMETHODIMP CKQStillImageParser::GetCapabilities(ULONG, ULONG, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::EditSettings(ULONG, void**, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::SetSettings(const void*, ULONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::GetCompressionName(LPWSTR, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::ReadImage(IKQImage*, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::WriteImage(IKQImage*, LONG)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKQStillImageParser::SetOption(ULONG option, BOOL value)
{
    if (option != 0)
        return E_NOTIMPL;
    m_videoRange = value != 0;
    return S_OK;
}

STDMETHODIMP CKQStillImageParser::Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR)
{
    return E_NOTIMPL;
}

LONG CKQStillImageParser::FrameCount() const
{
    // A held but empty list counts 0 frames, unlike no list at all.
    return m_files.List() ? static_cast<LONG>(m_files.Count()) : 1;
}

HRESULT CKQStillImageParser::SelectFile(LONG index)
{
    if (!m_files.List())
        return index > 0 ? E_INVALIDARG : S_OK;
    if (m_files.Count() == 0)
        return S_OK;
    m_path = index >= 0 ? m_files.NameOf(static_cast<ULONG>(index)) : m_files.FirstExisting();
    return S_OK;
}

namespace harlen::still {

const GUID& NativeRgba8(bool videoRange)
{
    return videoRange ? MFIF_RGBA_RAW_32_VIDEO : MFIF_RGBA_RAW_32;
}

void ClearStreamFormat(tagKQImageStreamFormat* record)
{
    record->layout = 1;
    record->frameRate = -1.0;
    record->pixelAspect = -1.0;
}

int DeliveredDepth(int bits)
{
    // The depths must stay ascending, as the first that fits wins: 9 bits give 10, 17 give 24, and
    // 25 fall through to 32.
    for (int depth : {1, 2, 4, 8, 10, 12, 16, 24})
        if (bits <= depth)
            return depth;
    return 32;
}

HRESULT RefuseKind(const std::wstring& why)
{
    SayWhyRefused(why);
    return KQ_E_KIND_NOT_READ;
}

HRESULT CheckFloatFrame(std::uint64_t width, std::uint64_t height)
{
    // Four float channels take 16 bytes a pixel, so 1920 by 1080 needs 33,177,600 bytes.
    return CheckImageHolds(L"picture", width, height, 4 * sizeof(float));
}

} // namespace harlen::still
