// Small helpers that the property frame's sources share.
#pragma once

#include <platform/com.h>
#include <platform/cstring.h>
#include <platform/variant.h>

#include <QApplication>
#include <QCursor>

#include <cwchar>

namespace tamsk_frame {

template <class T> void SafeRelease(T*& pointer)
{
    if (pointer) {
        pointer->Release();
        pointer = nullptr;
    }
}

// The wait cursor for the length of a long call, restored on every way out.
class WaitCursor {
public:
    WaitCursor()
    {
        if (QApplication::instance())
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (QApplication::instance())
            QApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The object's IUnknown identity (no reference kept), or the object itself when it answers none.
inline IUnknown* IdentityOf(IUnknown* object)
{
    IUnknown* identity = nullptr;
    if (object && SUCCEEDED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) && identity) {
        identity->Release();
        return identity;
    }
    return object;
}

inline void InsertFront(CStringArray& names, const CString& name)
{
    CStringArray moved;
    moved.Add(name);
    for (int i = 0; i < names.GetSize(); ++i)
        moved.Add(names[i]);
    names = moved;
}

inline bool SameName(const wchar_t* a, const wchar_t* b)
{
    return std::wcscmp(a, b) == 0;
}

// The automation property and the property that tell whether a compound effect's child shows its output.
inline constexpr DISPID kOutputChild = 1008;
// {DE841417-730A-4D21-BEE2-769303CC6659}
inline constexpr GUID kOutputChildProperty = {0xDE841417, 0x730A, 0x4D21, {0xBE, 0xE2, 0x76, 0x93, 0x03, 0xCC, 0x66, 0x59}};

// The module's texts.
inline constexpr const wchar_t* kMultiSelText = L"Multi Sel";                         // 522
inline constexpr const wchar_t* kNoHelpText = L"No help is available for this page."; // 524
inline constexpr const wchar_t* kNoVisualText = L"No visual";                         // 528
inline constexpr const wchar_t* kBlankCaption = L" ";                                 // 533
inline constexpr const wchar_t* kHelpCaption = L"Help";                               // 535

} // namespace tamsk_frame
