// Presets in the content module: the undo client that makes loading a preset
// into a set of objects undoable, and the modal file and preset browsers that
// other modules create by class identifier.
#pragma once

#include <dovrik/undo.h>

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
