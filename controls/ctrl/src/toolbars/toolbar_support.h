// What the toolbar sources share: the look manager, colour conversion and the
// IUnknown of nested interface parts.
#pragma once

#include <corbel/look_manager.h>

#include <platform/com.h>
#include <platform/gdi_text.h>

#include <wickel/windows.h>

#include <QColor>
#include <QImage>

#include <string>

// A nested interface part's IUnknown: its object (`owner`) answers through the
// object's External… calls (`counting` External, for objects that may be
// aggregated) or Internal… calls (`counting` Internal).
#define KQ_PART_FORWARDS_UNKNOWN(Object, part, counting)                                                               \
    STDMETHODIMP Object::part::QueryInterface(REFIID iid, void** out)                                                  \
    {                                                                                                                  \
        return owner->counting##QueryInterface(iid, out);                                                              \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Object::part::AddRef()                                                                        \
    {                                                                                                                  \
        return owner->counting##AddRef();                                                                              \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Object::part::Release()                                                                       \
    {                                                                                                                  \
        return owner->counting##Release();                                                                             \
    }

// The look manager, or null when there is none.
platform::ComPtr<IKQLookMgr> KQToolbarLookManager();

inline QColor KQToolbarColour(COLORREF colour)
{
    return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// `text` cut to the buffer and always terminated; E_INVALIDARG when the
// buffer has no room even for the terminator, E_POINTER for a null one.
inline HRESULT KQCopyTextCut(const std::wstring& text, wchar_t* buffer, UINT capacity)
{
    if (!buffer)
        return E_POINTER;
    if (capacity == 0)
        return E_INVALIDARG;
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    text.copy(buffer, n);
    buffer[n] = L'\0';
    return S_OK;
}

// A 32-bit bitmap of a picture (rows from the top, blue first); the caller owns it.
HBITMAP KQToolbarBitmapFromImage(const QImage& image);

// An interface of the object a window publishes in "KQCTLIFACE"; empty without one.
template <class I> platform::ComPtr<I> KQToolbarWindowFace(HWND window, REFIID iid)
{
    platform::ComPtr<I> face;
    if (auto* object = window ? static_cast<IUnknown*>(KQCtlGetProp(window, L"KQCTLIFACE")) : nullptr)
        object->QueryInterface(iid, face.put_void());
    return face;
}
