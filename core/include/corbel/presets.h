// Presets in the content module: the undo client that makes loading a preset
// into a set of objects undoable, and the modal file and preset browsers that
// other modules create by class identifier.
#pragma once

#include <corbel/undo.h>

#include <corbel/media_paths.h>
#include <corbel/selection_helpers.h>

#include <platform/com.h>

// {2ECFD0B9-8347-11D4-BE10-009027319C01}
DEFINE_GUID(CLSID_KQPresetUndo, 0x2ECFD0B9, 0x8347, 0x11D4, 0xBE, 0x10, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// {2ECFD0B8-8347-11D4-BE10-009027319C01}
DEFINE_GUID(IID_IKQPresetUndo, 0x2ECFD0B8, 0x8347, 0x11D4, 0xBE, 0x10, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// Objects of this family keep their state in an object held as automation member 6003.
// {61054A80-9662-11D0-B685-00A024191AE0}
DEFINE_GUID(KQFAMILY_StateHolders, 0x61054A80, 0x9662, 0x11D0, 0xB6, 0x85, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

// Begin records the objects as they are (their state saved as a temporary
// preset file); End records them after the load and hands the event, named
// "Load Preset - <preset name>", to the undo manager. The event pointer is a
// token for the other operations; the caller holds no reference through it.
struct IKQPresetUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(BeginLoad)
    (IUnknown** objects, const wchar_t* name, ULONG count, GUID family, tagKqUndoEvent** event) PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    STDMETHOD(EndLoad)
    (tagKqUndoEvent* event, IUnknown** objects, const wchar_t* presetName, GUID family, ULONG count) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;

protected:
    ~IKQPresetUndo() = default;
};

// {DC4893F6-6F1A-4CB6-A778-FBF196C92E94}
DEFINE_GUID(CLSID_KQPresetBrowser, 0xDC4893F6, 0x6F1A, 0x4CB6, 0xA7, 0x78, 0xFB, 0xF1, 0x96, 0xC9, 0x2E, 0x94);
// {B424C2D0-5BB9-11D1-BAC6-0000F87588BF}
DEFINE_GUID(IID_IKQPresetBrowser, 0xB424C2D0, 0x5BB9, 0x11D1, 0xBA, 0xC6, 0x00, 0x00, 0xF8, 0x75, 0x88, 0xBF);

// The modal preset browser of a family. A chosen text that does not fit its
// buffer leaves the buffer as it was and answers E_OUTOFMEMORY.
struct IKQPresetBrowser : IUnknown {
    STDMETHOD(BrowseLoad)
    (wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength, wchar_t* extra, ULONG extraLength,
     IKQPreset** preset) PURE;
    STDMETHOD(BrowseSave)
    (wchar_t* folder, ULONG folderLength, wchar_t* name, ULONG nameLength, wchar_t* extra, ULONG extraLength,
     IKQPreset** preset) PURE;
    STDMETHOD(SetFamily)(const GUID* family) PURE;
    STDMETHOD(SetObjectClass)(const GUID* objectClass) PURE;
    STDMETHOD(SetFilter)(const wchar_t* filter) PURE;
    STDMETHOD(AddEntry)(ULONG reserved, LONG id, const wchar_t* text, LONG value) PURE;
    STDMETHOD(GetFirstEntryId)(ULONG reserved, LONG* id) PURE;

protected:
    ~IKQPresetBrowser() = default;
};
