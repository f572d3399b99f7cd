// Still-image tests and image files read and written through the registered parsers.
#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>

#include "images/parser_view.h"
#include "paths/file_chooser_ui.h"

#include <oskel/oskel.h>

#include <platform/text.h>

#include <array>
#include <string>

namespace {

using corbel::detail::ImageStreamParserView;
using corbel::detail::MediaFileParserView;

// Entries include the dot and are compared without regard to case. The array's size must grow with
// the list, or a further entry does not compile.
constexpr std::array<std::wstring_view, 19> kStillExtensions = {
    L".DPX", L".PICT", L".PCT", L".PIC", L".ALS", L".BMP", L".CHR", L".CIN",  L".FS", L".IFF",
    L".JPG", L".PSD",  L".PXR", L".PNG", L".DBW", L".6RN", L".TIF", L".TIFF", L".RGB"};

// This thread's last question and answer, keyed on the whole path.
struct StillMemory {
    std::wstring path;
    BOOL still = FALSE;
    bool valid = false;
};
// One entry per thread, so no lock is needed. A repeated question about the same path is answered
// without opening the file, until this thread remembers another path.
thread_local StillMemory t_stillMemory;

void Remember(const wchar_t* path, BOOL still)
{
    t_stillMemory.path = path;
    t_stillMemory.still = still;
    t_stillMemory.valid = true;
}

// Releases a COM pointer at scope exit.
template <typename T> struct Ref {
    // Pass a Ref by reference only: a copy would hold the same pointer and release it a second
    // time.
    T* p = nullptr;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    // Does not release a pointer already held, so fill each Ref only once.
    void** out() { return reinterpret_cast<void**>(&p); }
};

// The parser registered for the path, created; the lookup's failure, E_FAIL
// for no parser.
HRESULT CreateParser(const wchar_t* path, Ref<MediaFileParserView>& parser)
{
    GUID clsid{};
    HRESULT hr = KQFindFileParser(path, &clsid);
    if (FAILED(hr))
        return hr;
    // The lookup can succeed and still name no parser, which the null identifier shows.
    if (clsid == GUID_NULL)
        return E_FAIL;
    return KQCoCreateInstance(clsid, corbel::detail::kMediaFileParserIid, parser.out());
}

// The argument checks of reading and writing an image file, then its parser:
// E_POINTER for a null path, E_INVALIDARG for an empty one, E_UNEXPECTED for
// a null image.
HRESULT CreateParserForImage(const wchar_t* path, IKQImage* image, Ref<MediaFileParserView>& parser)
{
    if (!path)
        return E_POINTER;
    if (!path[0])
        return E_INVALIDARG;
    if (!image)
        return E_UNEXPECTED;
    return CreateParser(path, parser);
}

// A still is a file with an image stream whose parser lacks the many-frames capability. This only
// ever sets *still to TRUE, so callers must set it to FALSE first.
HRESULT StillOfParser(MediaFileParserView* parser, BOOL* still)
{
    BOOL has = FALSE;
    HRESULT hr = parser->HasStream(corbel::detail::kStreamImage, &has);
    // A file without an image stream is a valid answer: the call succeeds and *still stays FALSE.
    if (FAILED(hr) || !has)
        return hr;
    ULONG flags = 0;
    hr = parser->GetCapabilities(1, corbel::detail::kStreamImage, &flags);
    if (SUCCEEDED(hr) && !(flags & corbel::detail::kCapabilityManyFrames))
        *still = TRUE;
    return hr;
}

// What a parser needs to know of the image before it writes it.
HRESULT DescribeForWriting(IKQImage* image, corbel::detail::ImageStreamFormatView& record)
{
    LONG width = 0;
    LONG height = 0;
    double worldWidth = 0;
    double worldHeight = 0;
    GUID format{};
    HRESULT hr = image->GetSize(&width, &height);
    if (SUCCEEDED(hr))
        hr = image->GetAspect(&worldWidth, &worldHeight);
    if (SUCCEEDED(hr))
        hr = image->GetFormat(&format);
    if (FAILED(hr))
        return hr;
    // An image without size or world size has no pixel aspect to write.
    if (width <= 0 || height <= 0 || !(worldWidth > 0) || !(worldHeight > 0))
        return E_INVALIDARG;
    const bool alpha = vemtIsFormatWithAlpha(format) != 0;
    record = {};
    record.size = sizeof(corbel::detail::ImageStreamFormatView);
    record.frames = 1;
    record.width = width;
    record.height = height;
    record.components = alpha ? 4 : 3;
    record.bitsPerPixel = alpha ? 32 : 24;
    record.layout = 1;
    record.hasAlpha = alpha ? 1 : 0;
    record.frameRate = 1.0;
    // World width per pixel divided by world height per pixel. A 720 x 576 image with a world size
    // of 768 x 576 gives (576 * 768) / (720 * 576), about 1.067. The world sizes are doubles, so
    // nothing is cut to whole numbers.
    record.pixelAspect = (height * worldWidth) / (width * worldHeight);
    record.writerValue = 2;
    return S_OK;
}

} // namespace

// Works on the caller's parser without opening or closing it. The answer is not remembered, as
// there is no path to key it on.
HRESULT KQFileIsStillImage(IKQMediaFileParser* parser, BOOL* still)
{
    if (!parser || !still)
        return E_POINTER;
    *still = FALSE;
    // The parser module's interface and this view share their slots.
    return StillOfParser(reinterpret_cast<MediaFileParserView*>(parser), still);
}

// Asks this thread's memory first, then creates the parser, opens the file, questions it and
// closes it again.
HRESULT KQFileIsStillImage(const wchar_t* path, BOOL* still)
{
    if (!path || !still)
        return E_POINTER;
    *still = FALSE;
    if (t_stillMemory.valid && platform::CompareNoCase(t_stillMemory.path, path) == 0) {
        *still = t_stillMemory.still;
        return S_OK;
    }
    Ref<MediaFileParserView> parser;
    HRESULT hr = CreateParser(path, parser);
    if (FAILED(hr))
        return hr;
    hr = parser.p->OpenFile(path, corbel::detail::kParserReadOneFile);
    if (SUCCEEDED(hr))
        hr = StillOfParser(parser.p, still);
    // Runs after a failed open too, so both outcomes share one way out.
    parser.p->Close();
    if (FAILED(hr)) {
        *still = FALSE;
        return hr;
    }
    // Only successful answers are remembered, so after a failure the next call tries the parser
    // again.
    Remember(path, *still);
    return hr;
}

// Trusts the parser's answer when there is one and falls back on the file name's extension only
// when that fails.
HRESULT KQFileIsStillImageExt(const wchar_t* path, BOOL* still)
{
    HRESULT hr = KQFileIsStillImage(path, still);
    if (SUCCEEDED(hr))
        return hr;
    *still = FALSE;
    const std::wstring_view p(path);
    // The last dot counts: "shot.v2.tif" gives ".tif", which matches ".TIF". A path without a dot,
    // or with its only dot at the start, has no extension to judge and returns E_FAIL.
    const size_t dot = p.rfind(L'.');
    if (dot == std::wstring_view::npos || dot == 0)
        return E_FAIL;
    const std::wstring_view extension = p.substr(dot);
    for (std::wstring_view known : kStillExtensions) {
        if (platform::CompareNoCase(known, extension) == 0) {
            *still = TRUE;
            // The guess enters the same memory, so KQFileIsStillImage then also answers TRUE for
            // this path on this thread without a parser.
            Remember(path, TRUE);
            return S_OK;
        }
    }
    // An unknown extension is an answer, not a failure: S_OK with *still FALSE. It is not
    // remembered.
    return S_OK;
}

HRESULT KQLoadImageInPlaceFromFilename(const wchar_t* path, IKQImage* image, BOOL option)
{
    Ref<MediaFileParserView> parser;
    HRESULT hr = CreateParserForImage(path, image, parser);
    if (FAILED(hr))
        return hr;
    // Only S_OK will do here and below; other success codes such as S_FALSE are turned into
    // E_FAIL.
    if (parser.p->OpenFile(path, corbel::detail::kParserReadOneFile) != S_OK)
        return E_FAIL;
    // Declared after the parser, so it is destroyed first and the stream is released before the
    // parser it came from.
    Ref<ImageStreamParserView> stream;
    if (parser.p->GetStreamParser(corbel::detail::kStreamImage, 0, corbel::detail::kImageStreamParserIid,
                                  stream.out()) != S_OK ||
        !stream.p)
        return E_FAIL;
    if (option)
        stream.p->SetOption(0, TRUE);
    return stream.p->ReadImage(image, 0) == S_OK ? S_OK : E_FAIL;
}

HRESULT KQLoadImageFromFilename(const wchar_t* path, IKQImage** image)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    platform::ComPtr<IKQImage> created;
    if (qbILCreateImage(IID_IKQImage, created.put_void()) != S_OK || !created)
        return E_FAIL;
    // The format is set before the read because the in-place loader fills the image it is given
    // and sets no format itself.
    const HRESULT hr = created->SetFormat(MFIF_RGBA_RAW_32);
    if (FAILED(hr))
        return hr;
    // The cause is lost here: even a null or empty path, which the in-place loader tells apart,
    // comes back as E_FAIL.
    if (KQLoadImageInPlaceFromFilename(path, created.get(), FALSE) != S_OK)
        return E_FAIL;
    *image = created.get();
    (*image)->AddRef();
    return S_OK;
}

// The order matters: the image is described and the parser given that format before the file is
// opened for writing, and the stream is fetched only then. An image that cannot be described is
// thus refused before the file is opened.
HRESULT KQWriteImageToFile(const wchar_t* path, IKQImage* image, BOOL option)
{
    Ref<MediaFileParserView> parser;
    HRESULT hr = CreateParserForImage(path, image, parser);
    if (FAILED(hr))
        return hr;
    corbel::detail::ImageStreamFormatView record{};
    if (FAILED(hr = DescribeForWriting(image, record)))
        return hr;
    if (FAILED(hr = parser.p->SetStreamFormat(corbel::detail::kStreamImage, 1, &record)))
        return hr;
    if (FAILED(hr = parser.p->OpenFile(path, corbel::detail::kParserWrite)))
        return hr;
    Ref<ImageStreamParserView> stream;
    if (FAILED(hr = parser.p->GetStreamParser(corbel::detail::kStreamImage, 0, corbel::detail::kImageStreamParserIid,
                                              stream.out())))
        return hr;
    if (!stream.p)
        return E_FAIL;
    if (option)
        stream.p->SetOption(0, TRUE);
    return stream.p->WriteImage(image, 0);
}

HRESULT KQGetImageFileName(wchar_t* path, ULONG size)
{
    if (size == 0)
        return E_INVALIDARG;
    if (!path)
        return E_UNEXPECTED;
    corbel::detail::FileChoice choice;
    choice.filter = L"All files (*)";
    // A name that does not exist yet may be chosen.
    choice.mustExist = false;
    std::wstring chosen;
    // Emptied before the dialog, so a cancelled choice returns S_FALSE with an empty string. This
    // is why a size of 0 is refused above.
    path[0] = L'\0';
    if (!corbel::detail::ChooseFile(choice, chosen))
        return S_FALSE;
    return corbel::detail::HandOutChoice(chosen, path, size);
}
