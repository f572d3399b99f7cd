// What the page sources share and keep to themselves.
#pragma once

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

// The animation undo handler of the animation manager.
// {9907EBD1-C340-11D0-B68D-00A024191AE0}
DEFINE_GUID(IID_IKQAnimationUndoHandler, 0x9907EBD1, 0xC340, 0x11D0, 0xB6, 0x8D, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {05F2D269-42DC-11D4-BDFC-009027319C01}
DEFINE_GUID(CLSID_KQAnimationUndoHandler, 0x05F2D269, 0x42DC, 0x11D4, 0xBD, 0xFC, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);

struct IKQMediaNode;

// The animation undo handler: an event captures the animation of a property
// on every object and is recorded when it closes.
struct IKQAnimationUndoHandler : IUnknown {
    STDMETHOD(OpenEvent)
    (ULONG count, IKQAnimation** animations, REFGUID property, const KQPARAMS* params, tagKqUndoEvent** out) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(FlushEvents)() PURE;

protected:
    ~IKQAnimationUndoHandler() = default;
};
