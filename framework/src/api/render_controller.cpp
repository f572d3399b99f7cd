// Rendering parameters of any node, through its render controller or its
// image, and the edit braces of any node.
#include <pendra/render_controller.h>

#include <corbel/property_container.h>
#include <kestral/image_ids.h>
#include <oskel/oskel.h>
#include <platform/com.h>

namespace {

using platform::ComPtr;

// The image flag that holds premultiplied alpha.
constexpr LONG kPremultipliedFlag = 2;

// The query's result is dropped on purpose of the return type: a node without the interface shows
// as an empty pointer, which each caller tests. The node itself must not be null here, so the
// callers check it first.
ComPtr<IKQRenderController> ControllerOf(IUnknown* node)
{
    ComPtr<IKQRenderController> controller;
    node->QueryInterface(IID_IKQRenderController, controller.put_void());
    return controller;
}

// A getter through the controller: its own result, and the outputs cleared
// when it fails so that no caller reads what a failed call left there.
template <class T, class Call> HRESULT ControllerGet(IUnknown* node, T* a, T* b, Call call)
{
    // Only a missing node is an error of this layer.
    if (!node)
        return E_POINTER;
    ComPtr<IKQRenderController> controller = ControllerOf(node);
    // A node without a controller answers S_OK and leaves a and b as the caller set them, so a
    // caller that must tell this case apart presets its variables.
    if (!controller)
        return S_OK;
    const HRESULT hr = call(controller.get());
    // T{} is 0 for a LONG, 0.0 for a double and the all-zero GUID for a format. Either pointer may
    // be null; the getters with a single output pass null for b.
    if (FAILED(hr)) {
        if (a)
            *a = T{};
        if (b)
            *b = T{};
    }
    return hr;
}

// S_OK says only that the node was not null. A node without a controller is passed over, and what
// the controller's own setter returned is not handed on.
template <class Call> HRESULT ControllerSet(IUnknown* node, Call call)
{
    if (!node)
        return E_POINTER;
    if (ComPtr<IKQRenderController> controller = ControllerOf(node))
        call(controller.get());
    return S_OK;
}

// The controller first, then the image; without either the image query's failure.
template <class ControllerCall, class ImageCall>
HRESULT RTData(IUnknown* node, ControllerCall viaController, ImageCall viaImage)
{
    if (!node)
        return E_POINTER;
    // A node that has a controller is answered by it alone: when the controller's call fails, that
    // failure is returned and the image is not tried.
    if (ComPtr<IKQRenderController> controller = ControllerOf(node))
        return viaController(controller.get());
    ComPtr<IKQImage> image;
    const HRESULT hr = node->QueryInterface(IID_IKQImage, image.put_void());
    // A query that succeeds but yields no pointer still has to end as a failure, hence
    // E_NOINTERFACE; otherwise the query's own code goes back.
    if (FAILED(hr) || !image)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    return viaImage(image.get());
}

// Takes a null node, unlike ControllerOf, and gives an empty pointer for it. The two functions
// that return a plain ULONG rely on this, as they have no error code to return.
ComPtr<IKQEditBrace> BracesOf(IUnknown* node)
{
    ComPtr<IKQEditBrace> braces;
    if (node)
        node->QueryInterface(IID_IKQEditBrace, braces.put_void());
    return braces;
}

} // namespace

// ---------------------------------------------------------------- render controller

HRESULT KQRenderControllerGetRes(IUnknown* node, LONG* x, LONG* y)
{
    // x and y go to the controller as they are, null included; ControllerGet skips null ones only
    // when it clears them.
    return ControllerGet(node, x, y, [&](IKQRenderController* c) { return c->GetRes(x, y); });
}

HRESULT KQRenderControllerSetRes(IUnknown* node, LONG x, LONG y)
{
    return ControllerSet(node, [&](IKQRenderController* c) { return c->SetRes(x, y); });
}

HRESULT KQRenderControllerGetPos(IUnknown* node, double* x, double* y)
{
    // The controller works in float and the caller in double, so the values pass through two
    // locals. They are copied out only on success; on failure the returned hr makes ControllerGet
    // set x and y to 0.0.
    return ControllerGet(node, x, y, [&](IKQRenderController* c) {
        float fx = 0.0f;
        float fy = 0.0f;
        const HRESULT hr = c->GetPos(&fx, &fy);
        if (SUCCEEDED(hr)) {
            // Either output may be null when the caller wants just the other one.
            if (x)
                *x = fx;
            if (y)
                *y = fy;
        }
        return hr;
    });
}

HRESULT KQRenderControllerSetPos(IUnknown* node, double x, double y)
{
    // The narrowing rounds: 0.1 reaches the controller as about 0.1000000015.
    return ControllerSet(
        node, [&](IKQRenderController* c) { return c->SetPos(static_cast<float>(x), static_cast<float>(y)); });
}

HRESULT KQRenderControllerGetSize(IUnknown* node, double* w, double* h)
{
    // Same route as KQRenderControllerGetPos: float locals, widened on success, cleared by
    // ControllerGet on failure.
    return ControllerGet(node, w, h, [&](IKQRenderController* c) {
        float fw = 0.0f;
        float fh = 0.0f;
        const HRESULT hr = c->GetSize(&fw, &fh);
        if (SUCCEEDED(hr)) {
            if (w)
                *w = fw;
            if (h)
                *h = fh;
        }
        return hr;
    });
}

HRESULT KQRenderControllerSetSize(IUnknown* node, double w, double h)
{
    return ControllerSet(
        node, [&](IKQRenderController* c) { return c->SetSize(static_cast<float>(w), static_cast<float>(h)); });
}

HRESULT KQRenderControllerSetFrame(IUnknown* node, LONGLONG frame)
{
    return ControllerSet(node, [&](IKQRenderController* c) { return c->SetFrame(frame); });
}

HRESULT KQRenderControllerGetPremultAlpha(IUnknown* node, LONG* premultiplied)
{
    // The single output is required, and it is tested before the node, so a null here gives
    // E_POINTER even for a node without a controller.
    if (!premultiplied)
        return E_POINTER;
    // The cast gives the unused second output a type: T is deduced from both pointers, and a bare
    // nullptr would not match T*.
    return ControllerGet(node, premultiplied, static_cast<LONG*>(nullptr),
                         [&](IKQRenderController* c) { return c->GetPremultAlpha(premultiplied); });
}

HRESULT KQRenderControllerSetPremultAlpha(IUnknown* node, LONG premultiplied)
{
    return ControllerSet(node, [&](IKQRenderController* c) { return c->SetPremultAlpha(premultiplied); });
}

HRESULT KQRenderControllerGetFilledAlpha(IUnknown* node, LONG* filled)
{
    if (!filled)
        return E_POINTER;
    return ControllerGet(node, filled, static_cast<LONG*>(nullptr),
                         [&](IKQRenderController* c) { return c->GetFilledAlpha(filled); });
}

HRESULT KQRenderControllerSetFilledAlpha(IUnknown* node, LONG filled)
{
    return ControllerSet(node, [&](IKQRenderController* c) { return c->SetFilledAlpha(filled); });
}

HRESULT KQRenderControllerGetFormat(IUnknown* node, GUID* format)
{
    if (!format)
        return E_POINTER;
    // Here T is GUID, so a failed call leaves the all-zero GUID in format.
    return ControllerGet(node, format, static_cast<GUID*>(nullptr),
                         [&](IKQRenderController* c) { return c->GetFormat(format); });
}

HRESULT KQRenderControllerSetFormat(IUnknown* node, REFGUID format)
{
    return ControllerSet(node, [&](IKQRenderController* c) { return c->SetFormat(format); });
}

// ---------------------------------------------------------------- real-time data

HRESULT KQRTDataGetFormat(IUnknown* node, GUID* format)
{
    // Both branches receive the caller's pointer untested, and nothing is cleared on failure,
    // unlike KQRenderControllerGetFormat.
    return RTData(
        node, [&](IKQRenderController* c) { return c->GetFormat(format); },
        [&](IKQImage* image) { return image->GetFormat(format); });
}

HRESULT KQRTDataSetFormat(IUnknown* node, REFGUID format)
{
    return RTData(
        node, [&](IKQRenderController* c) { return c->SetFormat(format); },
        [&](IKQImage* image) { return image->SetFormat(format); });
}

HRESULT KQRTDataGetRes(IUnknown* node, LONG* x, LONG* y)
{
    // The two interfaces name things differently: what the controller calls the resolution is the
    // image's GetSize, while the controller's size is the image's GetAspect.
    return RTData(
        node, [&](IKQRenderController* c) { return c->GetRes(x, y); },
        [&](IKQImage* image) { return image->GetSize(x, y); });
}

HRESULT KQRTDataSetRes(IUnknown* node, LONG x, LONG y)
{
    // Pairs with KQRTDataGetRes, so the image side must stay SetSize and not SetAspect.
    return RTData(
        node, [&](IKQRenderController* c) { return c->SetRes(x, y); },
        [&](IKQImage* image) { return image->SetSize(x, y); });
}

HRESULT KQRTDataGetSize(IUnknown* node, double* w, double* h)
{
    // The controller branch goes through KQRenderControllerGetSize for its float to double
    // conversion, so on this branch w and h are cleared on failure. That function queries the
    // interface again, from the controller itself.
    return RTData(
        node, [&](IKQRenderController* c) { return KQRenderControllerGetSize(c, w, h); },
        [&](IKQImage* image) { return image->GetAspect(w, h); });
}

HRESULT KQRTDataSetSize(IUnknown* node, double w, double h)
{
    // The controller gets the values rounded to float, the image gets the doubles unchanged.
    return RTData(
        node, [&](IKQRenderController* c) { return c->SetSize(static_cast<float>(w), static_cast<float>(h)); },
        [&](IKQImage* image) { return image->SetAspect(w, h); });
}

HRESULT KQRTDataGetPos(IUnknown* node, double* x, double* y)
{
    // As in KQRTDataGetSize, the controller branch borrows the public getter for the conversion;
    // the image already speaks double.
    return RTData(
        node, [&](IKQRenderController* c) { return KQRenderControllerGetPos(c, x, y); },
        [&](IKQImage* image) { return image->GetPosition(x, y); });
}

HRESULT KQRTDataSetPos(IUnknown* node, double x, double y)
{
    return RTData(
        node, [&](IKQRenderController* c) { return c->SetPos(static_cast<float>(x), static_cast<float>(y)); },
        [&](IKQImage* image) { return image->SetPosition(x, y); });
}

HRESULT KQRTDataGetFilledAlpha(IUnknown* node, LONG* filled)
{
    // For an image the value is its whole attribute word, so it is not limited to 0 and 1.
    return RTData(
        node, [&](IKQRenderController* c) { return c->GetFilledAlpha(filled); },
        [&](IKQImage* image) {
            DWORD attributes = 0;
            const HRESULT hr = image->GetAttributes(&attributes);
            if (SUCCEEDED(hr) && filled)
                *filled = static_cast<LONG>(attributes);
            return hr;
        });
}

HRESULT KQRTDataSetFilledAlpha(IUnknown* node, LONG filled)
{
    // On an image this replaces the whole attribute word with filled, the same word
    // KQRTDataGetFilledAlpha reads.
    return RTData(
        node, [&](IKQRenderController* c) { return c->SetFilledAlpha(filled); },
        [&](IKQImage* image) { return image->SetAttributes(static_cast<DWORD>(filled)); });
}

HRESULT KQRTDataGetPremultAlpha(IUnknown* node, LONG* premultiplied)
{
    return RTData(
        node, [&](IKQRenderController* c) { return c->GetPremultAlpha(premultiplied); },
        [&](IKQImage* image) {
            BOOL value = FALSE;
            const HRESULT hr = image->GetImageFlag(kPremultipliedFlag, &value);
            // The flag is reduced to exactly 1 or 0, and the output is left alone when the image's
            // call fails.
            if (SUCCEEDED(hr) && premultiplied)
                *premultiplied = value ? 1 : 0;
            return hr;
        });
}

HRESULT KQRTDataSetPremultAlpha(IUnknown* node, LONG premultiplied)
{
    // Any nonzero value sets the flag, so 5 written to an image is passed on as TRUE.
    return RTData(
        node, [&](IKQRenderController* c) { return c->SetPremultAlpha(premultiplied); },
        [&](IKQImage* image) { return image->SetImageFlag(kPremultipliedFlag, premultiplied ? TRUE : FALSE); });
}

// ---------------------------------------------------------------- edit braces

ULONG KQGetNumEditBraces(IUnknown* node)
{
    ComPtr<IKQEditBrace> braces = BracesOf(node);
    // The count starts at 0 and GetNumBraces's result is not tested, so a null node and a node
    // without braces both count as 0.
    ULONG count = 0;
    if (braces)
        braces->GetNumBraces(&count);
    return count;
}

ULONG KQGetEditBraceModes(IUnknown* node)
{
    ComPtr<IKQEditBrace> braces = BracesOf(node);
    // 0 also stands for a null node or one without edit braces.
    return braces ? braces->GetBraceModes() : 0;
}

HRESULT KQOpenEditBrace(IUnknown* node, ULONG mode)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQEditBrace> braces = BracesOf(node);
    // S_FALSE tells a caller that the node has no braces to open. It passes SUCCEEDED, so code
    // that walks mixed nodes need not treat it as an error.
    return braces ? braces->OpenBrace(mode) : S_FALSE;
}

HRESULT KQCloseEditBrace(IUnknown* node)
{
    if (!node)
        return E_POINTER;
    ComPtr<IKQEditBrace> braces = BracesOf(node);
    // Same answers as KQOpenEditBrace: E_POINTER for no node, S_FALSE for no braces, else the
    // node's own result.
    return braces ? braces->CloseBrace() : S_FALSE;
}
