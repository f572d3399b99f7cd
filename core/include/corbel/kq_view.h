// The face through which the shell drives a view: it makes the view inside
// one of its windows, shows (state 4) and hides (state 3) it. Windows that
// offer it are the views that commands report back to.
#pragma once

#include <platform/com.h>

// {7F878C20-FFF0-11CE-B9E7-00AA004A7916}
DEFINE_GUID(IID_IKQView, 0x7F878C20, 0xFFF0, 0x11CE, 0xB9, 0xE7, 0x00, 0xAA, 0x00, 0x4A, 0x79, 0x16);

constexpr ULONG KQVIEW_HIDDEN = 3;
constexpr ULONG KQVIEW_SHOWN = 4;

struct IKQView : IUnknown {
    STDMETHOD(Create)(HWND parent, ULONG reserved) PURE;
    STDMETHOD(Destroy)() PURE;
    STDMETHOD(Activate)(ULONG state) PURE;
    STDMETHOD(Reserved6)(ULONG_PTR, ULONG_PTR) PURE;
    STDMETHOD(Reserved7)(ULONG_PTR, ULONG_PTR) PURE;

protected:
    ~IKQView() = default;
};

// {0C3F5B7E-0652-40D5-8AA6-7C7542B0B89D}
DEFINE_GUID(IID_IKQView2, 0x0C3F5B7E, 0x0652, 0x40D5, 0x8A, 0xA6, 0x7C, 0x75, 0x42, 0xB0, 0xB8, 0x9D);

// A view that also hands out its window.
struct IKQView2 : IKQView {
    STDMETHOD(Reserved8)(ULONG_PTR) PURE;
    // The view's window; null before Create.
    STDMETHOD(GetViewWindow)(HWND* window) PURE;

protected:
    ~IKQView2() = default;
};
