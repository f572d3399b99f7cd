// An in-process server for the image-file tests: one media file parser
// registered for ".stl" (one frame a file) and ".mov" (many frames a file)
// that counts what it is asked to do. Files whose name holds "unreadable"
// do not open; files whose name holds "pixels" read as a 2 x 1 picture;
// writing keeps the format record and image it was given.
#include <corbel/file_parsers.h>

#include "images/parser_view.h"

#include <kestral/family_version.h>
#include <oskel/oskel.h>

#include <platform/module.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

// Serves class requests through one static factory, whose parsers note what is asked of them in
// module-wide counters and pointers that the exported functions read back. A caller opens a file
// first and gets the image-stream interface after that; for writing, the stream format has to be
// set before the open. The path given to OpenFile decides how later calls answer: whether many
// frames are reported and whether a read fills in pixels. The record lives outside the parsers and
// is not reset here, so a test can read it after they are gone and should compare counts from
// before and after.
KQ_FAMILY_VERSION_BLOCK(L"corbel still-image parser test module")

namespace {

// {C0DE5711-0000-4000-8000-000000000001}
constexpr GUID kStillParserClass = {0xC0DE5711, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

using corbel::detail::ImageStreamParserView;
using corbel::detail::MediaFileParserView;

std::atomic<int> g_opens{0};
std::atomic<int> g_closes{0};
std::atomic<int> g_options{0};
// Bare addresses with no reference taken: good for comparing with the image a test passed in, not
// for calling into it later.
std::atomic<void*> g_lastImage{nullptr};
std::atomic<void*> g_lastWritten{nullptr};
corbel::detail::ImageStreamFormatView g_lastFormat{};

// Two pixels: opaque red, then half-transparent blue, in RGBA bytes.
HRESULT FillTwoPixels(IKQImage* image)
{
    // The checks run left to right, so an image of another format is refused before Allocate is
    // called on it. All failures come back as the same E_FAIL.
    GUID format{};
    if (FAILED(image->GetFormat(&format)) || format != MFIF_RGBA_RAW_32 || FAILED(image->Allocate(2, 1)))
        return E_FAIL;
    void* pixels = nullptr;
    if (FAILED(image->GetPixels(&pixels)))
        return E_FAIL;
    // Four bytes a pixel times two pixels gives the 8 bytes copied. With a single row, the
    // distance between rows does not matter.
    const BYTE values[8] = {255, 0, 0, 255, 0, 0, 255, 128};
    std::memcpy(pixels, values, sizeof values);
    return S_OK;
}

class Parser final : public MediaFileParserView, public ImageStreamParserView {
public:
    // A parser closes its file when it goes.
    ~Parser()
    {
        // A caller that has already called Close is not counted twice; one that just releases the
        // parser still adds one close.
        if (m_open)
            Close();
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        // Both base interfaces carry an IUnknown, so IUnknown is answered with the media parser
        // side each time and keeps one identity. The image-stream interface is refused until
        // OpenFile has succeeded, and again after Close.
        if (riid == IID_IUnknown || riid == corbel::detail::kMediaFileParserIid)
            *out = static_cast<MediaFileParserView*>(this);
        else if (riid == corbel::detail::kImageStreamParserIid && m_open)
            *out = static_cast<ImageStreamParserView*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP Open(const wchar_t*, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IUnknown*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFile(const wchar_t* path, ULONG mode) override
    {
        // Counted before any check, so refused opens are in the total too.
        ++g_opens;
        const std::wstring p(path);
        if (p.find(L"unreadable") != std::wstring::npos)
            return E_FAIL;
        if (mode == corbel::detail::kParserWrite) {
            // Writing needs SetStreamFormat first. Without it the open is refused and m_open is
            // left as it was.
            if (!m_formatSet)
                return E_UNEXPECTED;
        } else if (mode != corbel::detail::kParserReadOneFile) {
            return E_FAIL;
        }
        // Both matches are by case: "clip.mov" is a many-frame file, "clip.MOV" is not.
        m_fill = p.find(L"pixels") != std::wstring::npos;
        m_manyFrames = p.ends_with(L".mov");
        m_open = true;
        return S_OK;
    }
    STDMETHODIMP Close() override
    {
        ++g_closes;
        m_open = false;
        return S_OK;
    }
    STDMETHODIMP CanOpen(const wchar_t*) override { return S_OK; }
    // A missing stream is an answer, not an error: the call succeeds and the flag says no, as it
    // does for the image stream while no file is open.
    STDMETHODIMP HasStream(ULONG kind, BOOL* present) override
    {
        *present = m_open && kind == corbel::detail::kStreamImage;
        return S_OK;
    }
    STDMETHODIMP SetStreamFormat(ULONG kind, ULONG count, void* format) override
    {
        if (kind != corbel::detail::kStreamImage || count != 1 || !format)
            return E_INVALIDARG;
        // Copies a whole ImageStreamFormatView, so the caller's pointer must lead to at least that
        // many bytes. The copy stays readable after the caller's record and this parser are gone.
        std::memcpy(&g_lastFormat, format, sizeof g_lastFormat);
        m_formatSet = true;
        return S_OK;
    }
    STDMETHODIMP GetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamParser(ULONG kind, ULONG index, REFIID riid, void** out) override
    {
        *out = nullptr;
        // The stream parser is this same object with one more reference, so the file stays open
        // until both interfaces are released or Close is called. Before an open, QueryInterface
        // turns the request down.
        return kind == corbel::detail::kStreamImage && index == 0 ? QueryInterface(riid, out) : E_INVALIDARG;
    }
    // The flag comes from the path seen by OpenFile; a parser that has opened nothing reports no
    // capabilities.
    STDMETHODIMP GetCapabilities(ULONG, ULONG, ULONG* flags) override
    {
        *flags = m_manyFrames ? corbel::detail::kCapabilityManyFrames : 0;
        return S_OK;
    }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(wchar_t*, LONG) override { return E_NOTIMPL; }

    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override
    {
        g_lastImage = image;
        // The image has been noted by now, so a refused read still shows up in the read-back. A
        // ".mov" file refuses frame 0 as well.
        if (frame != 0 || m_manyFrames)
            return E_FAIL;
        // Without "pixels" in the path the read succeeds and leaves the image untouched.
        return m_fill ? FillTwoPixels(image) : S_OK;
    }
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override
    {
        g_lastWritten = image;
        return frame == 0 ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(ULONG option, BOOL value) override
    {
        // Other options, and option 0 switched off, are accepted without being counted.
        if (option == 0 && value)
            ++g_options;
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
    bool m_open = false;
    bool m_manyFrames = false;
    bool m_fill = false;
    bool m_formatSet = false;
};

class Factory final : public IClassFactory {
public:
    // Takes no reference, which fits the fixed AddRef and Release answers: the factory is a static
    // object that is not deleted through its count.
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = riid == IID_IUnknown || riid == IID_IClassFactory ? this : nullptr;
        return *out ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* parser = new (std::nothrow) Parser;
        if (!parser)
            return E_OUTOFMEMORY;
        // The new parser holds one reference of its own. QueryInterface adds the caller's and
        // Release drops the first, so a refused interface deletes the parser here. Asking for the
        // image-stream interface at this point is refused, since no file is open.
        const HRESULT hr = static_cast<MediaFileParserView*>(parser)->QueryInterface(riid, out);
        static_cast<MediaFileParserView*>(parser)->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

HMODULE Self()
{
    // The address of a variable in this module is enough to find the module itself.
    return platform::ModuleFromAddress(reinterpret_cast<const void*>(&g_opens));
}

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    *ppv = nullptr;
    return clsid == kStillParserClass ? g_factory.QueryInterface(riid, ppv) : CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    // Keeps the module loaded, and with it the static factory and the counters.
    return S_FALSE;
}

STDAPI DllRegisterServer()
{
    HMODULE module = Self();
    // Written without the dot; the last argument of the registration is the length of this list
    // and has to change with it.
    const wchar_t* extensions[] = {L"STL", L"MOV"};
    const HRESULT hr = KQRegisterFileParser(kStillParserClass, module, L"Still test", KQ_PARSER_MEDIA_IMAGE,
                                            KQ_PARSER_ANY, extensions, 2);
    // The handle from Self is given back whether or not the registration worked.
    FreeLibrary(module);
    return hr;
}

// What the tests read back: opens, closes, options switched on, and the last image read into.
extern "C" int corbel_still_parser_count(int which)
{
    // 0 asks for opens, 1 for closes, and any other number for the options switched on.
    return which == 0 ? g_opens.load() : which == 1 ? g_closes.load() : g_options.load();
}
extern "C" void* corbel_still_parser_last_image()
{
    return g_lastImage.load();
}
extern "C" void* corbel_still_parser_last_written()
{
    return g_lastWritten.load();
}
extern "C" void corbel_still_parser_last_format(corbel::detail::ImageStreamFormatView* out)
{
    *out = g_lastFormat;
}
