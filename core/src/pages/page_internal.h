// What the page sources share and keep to themselves.
#pragma once

#include <corbel/anim_object.h>
#include <corbel/property_page.h>
#include <platform/sync.h> // its OpenEvent macro must reach the declarations below as it reaches their callers

class QWidget;

// What the light page and the full page do alike.
// Keeps a new site while none is held; null lets the held one go.
HRESULT KQPageSetSite(IPropertyPageSite*& held, IPropertyPageSite* site);
// Places the page's window on `rect` and takes its size.
HRESULT KQPageMove(QWidget* window, const RECT* rect, LONG& width, LONG& height);
// Copies at most `capacity` characters, terminator included, into task memory.
LPOLESTR KQPageTaskText(const wchar_t* text, size_t capacity);
// Every object asked for `riid`, in a task-memory array with one reference
// each: E_FAIL, and nothing kept, when one does not answer it.
HRESULT KQPageQueryAll(ULONG count, IUnknown** objects, REFIID riid, void*** out);
// A variant of one scalar type.
VARIANT KQPageVariant(VARTYPE type, double value);

// A property notification on its way to the page's UI thread.
struct KQPPGNotifyRecord {
    GUID id = GUID_NULL;
    CKQParams params;
    WORD flags = 0;
    IUnknown* object = nullptr; // one reference
    KQPPGNotifyRecord() = default;
    KQPPGNotifyRecord(const KQPPGNotifyRecord&) = delete;
    KQPPGNotifyRecord& operator=(const KQPPGNotifyRecord&) = delete;
    ~KQPPGNotifyRecord();
};

struct IDropTarget;

// A drop site over one property of every object of the page.
HRESULT KQPageCreateDropSite(CKQBasePropertyPage* page, REFGUID property, IDropTarget** out);
