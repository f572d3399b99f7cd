// The undo vocabulary of the media core: the header of every undo event, the
// client that carries an event out, the process-wide undo manager that keeps
// events in a ring of levels, and the faces of the content module's undo clients
// for property values, component hierarchies and automation properties.
//
// An editor asks a client to begin an event (the old state is recorded), names
// and flags it through the client, and closes it; the client hands the event to
// the manager, which later calls the client back for Undo and Redo. Without an
// undo manager (the editing system's shell is absent) edits still apply and are
// simply not recorded.
#pragma once

#include <corbel/animation_curves.h> // IKQTemporaryValue
#include <corbel/command_maps.h>
#include <corbel/component_id.h>
#include <corbel/cpm.h> // the temporary-value manager's identifiers and KQGetTemporaryValueManager
#include <corbel/generic_objects.h>
#include <corbel/param_def.h> // the name attributes of a component
#include <corbel/udv_hierarchy.h> // IKQUIUDV
#include <corbel/variant.h>

#include <platform/com.h>

// ---- Identifiers -------------------------------------------------------------

// {B8482532-4AD5-11CF-86AD-00AA006297D6}
DEFINE_GUID(CLSID_KqUndoManager, 0xB8482532, 0x4AD5, 0x11CF, 0x86, 0xAD, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {B8482530-4AD5-11CF-86AD-00AA006297D6}
DEFINE_GUID(IID_IKqUndoManager, 0xB8482530, 0x4AD5, 0x11CF, 0x86, 0xAD, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {B8482531-4AD5-11CF-86AD-00AA006297D6}
DEFINE_GUID(IID_IKqUndoClient, 0xB8482531, 0x4AD5, 0x11CF, 0x86, 0xAD, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {B0431F30-3FB3-11D3-B588-0090275AE734}
DEFINE_GUID(IID_IKqUndoManagerInfo, 0xB0431F30, 0x3FB3, 0x11D3, 0xB5, 0x88, 0x00, 0x90, 0x27, 0x5A, 0xE7, 0x34);
// {C8A4B7F1-0A39-11D4-9620-0090271B938B}
DEFINE_GUID(IID_IKQUndoClientComplex, 0xC8A4B7F1, 0x0A39, 0x11D4, 0x96, 0x20, 0x00, 0x90, 0x27, 0x1B, 0x93, 0x8B);

// The undo commands and their command set.
// {EAAC496D-5BA1-11D2-8D75-00A0C982A75A}
DEFINE_GUID(KQCMDSET_Undo, 0xEAAC496D, 0x5BA1, 0x11D2, 0x8D, 0x75, 0x00, 0xA0, 0xC9, 0x82, 0xA7, 0x5A);
// {C2697310-5813-11CF-BA09-00AA004A7916}
DEFINE_GUID(KQCMD_Undo, 0xC2697310, 0x5813, 0x11CF, 0xBA, 0x09, 0x00, 0xAA, 0x00, 0x4A, 0x79, 0x16);
// {C2697311-5813-11CF-BA09-00AA004A7916}
DEFINE_GUID(KQCMD_Redo, 0xC2697311, 0x5813, 0x11CF, 0xBA, 0x09, 0x00, 0xAA, 0x00, 0x4A, 0x79, 0x16);
// {C2697312-5813-11CF-BA09-00AA004A7916}
DEFINE_GUID(KQCMD_Repeat, 0xC2697312, 0x5813, 0x11CF, 0xBA, 0x09, 0x00, 0xAA, 0x00, 0x4A, 0x79, 0x16);

// Event types of the content module's clients.
// {D36E38C1-C0A8-11D0-B68B-00A024191AE0}
DEFINE_GUID(KQUNDO_PropertiesEvent, 0xD36E38C1, 0xC0A8, 0x11D0, 0xB6, 0x8B, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {9907EBD0-C340-11D0-B68D-00A024191AE0}
DEFINE_GUID(KQUNDO_PropertyAnimationEvent, 0x9907EBD0, 0xC340, 0x11D0, 0xB6, 0x8D, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {4479A946-5C68-11D2-8D74-00A0C982A649}
DEFINE_GUID(KQUNDO_HierarchyAnimationEvent, 0x4479A946, 0x5C68, 0x11D2, 0x8D, 0x74, 0x00, 0xA0, 0xC9, 0x82, 0xA6, 0x49);
// {1812728F-42DC-11D4-BDFC-009027319C01}
DEFINE_GUID(KQUNDO_ComponentEvent, 0x1812728F, 0x42DC, 0x11D4, 0xBD, 0xFC, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// {2ECFD0BA-8347-11D4-BE10-009027319C01}
DEFINE_GUID(KQUNDO_PresetEvent, 0x2ECFD0BA, 0x8347, 0x11D4, 0xBE, 0x10, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// {BA9EE8FB-4A1B-43F3-B991-04855F8ED2F3}
DEFINE_GUID(KQUNDO_UDVEvent, 0xBA9EE8FB, 0x4A1B, 0x43F3, 0xB9, 0x91, 0x04, 0x85, 0x5F, 0x8E, 0xD2, 0xF3);
// {886C9A8E-0610-4B86-B7A4-311F74681569}
DEFINE_GUID(KQUNDO_AttributeEvent, 0x886C9A8E, 0x0610, 0x4B86, 0xB7, 0xA4, 0x31, 0x1F, 0x74, 0x68, 0x15, 0x69);
// {616EB1C8-B6CC-465F-A554-DB87FF5627EA}
DEFINE_GUID(KQUNDO_ExpressionTextEvent, 0x616EB1C8, 0xB6CC, 0x465F, 0xA5, 0x54, 0xDB, 0x87, 0xFF, 0x56, 0x27, 0xEA);
// {6DF04961-A36C-4641-A2C0-BDAFDB873696}
DEFINE_GUID(KQUNDO_ExpressionInputEvent, 0x6DF04961, 0xA36C, 0x4641, 0xA2, 0xC0, 0xBD, 0xAF, 0xDB, 0x87, 0x36, 0x96);
// {3135DC48-12F6-44AC-9FBC-6D44DDE120AF}
DEFINE_GUID(KQUNDO_ExpressionConnectionEvent, 0x3135DC48, 0x12F6, 0x44AC, 0x9F, 0xBC, 0x6D, 0x44, 0xDD, 0xE1, 0x20,
            0xAF);
// An event whose values were all temporary and have ended; it is dropped from the history.
// {75E54708-D768-4B2C-9AEC-85CBD27A819C}
DEFINE_GUID(KQUNDO_FinishedTemporaryEvent, 0x75E54708, 0xD768, 0x4B2C, 0x9A, 0xEC, 0x85, 0xCB, 0xD2, 0x7A, 0x81, 0x9C);
// {B8482533-4AD5-11CF-86AD-00AA006297D6}
DEFINE_GUID(KQUNDO_DispatchEvent, 0xB8482533, 0x4AD5, 0x11CF, 0x86, 0xAD, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// Recording is switched off: the event was given back to its client.
constexpr HRESULT KQ_S_UNDO_DISABLED = static_cast<HRESULT>(0x562E0001);

// Flags of an event.
constexpr ULONG KQUNDO_NOREDO = 0x1;
constexpr ULONG KQUNDO_NOREPEAT = 0x2;
constexpr ULONG KQUNDO_ALWAYSNECESSARY = 0x4;

// Codes of "Undo Event Notification".
enum KQUndoNotification : LONG {
    KQUNDO_NOTIFY_STORED = 0,
    KQUNDO_NOTIFY_UNDONE = 1,
    KQUNDO_NOTIFY_REDONE = 2,
    KQUNDO_NOTIFY_CLEARED = 3,
    KQUNDO_NOTIFY_TERMINATED = 4,
    KQUNDO_NOTIFY_COMPLEX_OPENED = 5,
    KQUNDO_NOTIFY_COMPLEX_CLOSING = 6,
};

inline constexpr const wchar_t* kKQUndoEventNotification = L"Undo Event Notification";
inline constexpr const wchar_t* kKQNumberOfUndoLevels = L"KQ Number of Undo Levels";

// ---- Events and clients ------------------------------------------------------

// The header of every undo event. The size is that of the whole event object
// the header belongs to, as a per-kind constant that clients use as a validity
// check; the manager reads the type, both names and the flags only.
struct tagKqUndoEvent {
    ULONG cbSize;
    GUID type;
    const wchar_t* pszName;    // string-manager text, may be null
    const wchar_t* pszAltName; // string-manager text, may be null
    ULONG dwFlags;
};

struct IKqUndoClient : IUnknown {
    STDMETHOD(Undo)(tagKqUndoEvent* event) PURE;
    STDMETHOD(Redo)(tagKqUndoEvent* event) PURE;
    STDMETHOD(Repeat)(tagKqUndoEvent* event) PURE;
    STDMETHOD(CloneEvent)(tagKqUndoEvent** out, tagKqUndoEvent* event) PURE;
    STDMETHOD(ReleaseEvent)(tagKqUndoEvent* event) PURE;
    // S_OK when the event changes something.
    STDMETHOD(IsNecessary)(tagKqUndoEvent* event) PURE;

protected:
    ~IKqUndoClient() = default;
};

// A compound event: children (client, event) undone as one step.
struct IKQUndoClientComplex : IUnknown {
    STDMETHOD(SetName)(const wchar_t* name) PURE;
    // Takes over the event.
    STDMETHOD(AddTailChild)(IKqUndoClient* client, tagKqUndoEvent* event) PURE;
    STDMETHOD(RemoveChild)(IKqUndoClient* client, tagKqUndoEvent* event) PURE;
    // At any depth; S_OK when something was removed, else S_FALSE.
    STDMETHOD(RemoveChildren)(const GUID* type) PURE;
    STDMETHOD(RemoveChildren)(IKqUndoClient* client) PURE;
    // Gives every event back to its client; nested compounds are not told.
    STDMETHOD(RemoveAll)() PURE;
    STDMETHOD(Commit)() PURE;
    // Marks it and its nested complex children cancelled; undoes nothing.
    STDMETHOD(Cancel)() PURE;
    // which: 0 name, 1 second name. S_FALSE with an empty buffer when none.
    STDMETHOD(GetName)(int which, wchar_t* buffer, ULONG length) PURE;
    // Children at this level.
    STDMETHOD_(ULONG, NumChildren)() PURE;
    // At any depth.
    STDMETHOD_(BOOL, Contains)(const GUID* type) PURE;
    STDMETHOD_(BOOL, Contains)(IKqUndoClient* client) PURE;
    STDMETHOD_(BOOL, Contains)(IKqUndoClient* client, const tagKqUndoEvent* event) PURE;
    STDMETHOD_(BOOL, AnyHasCapability)(ULONG flag) PURE;
    STDMETHOD_(BOOL, IsCommited)() PURE;
    STDMETHOD_(BOOL, IsCancelled)() PURE;
    // Enumeration of the children at this level: Reset, then Next until
    // S_FALSE; a change of the list in between makes Next answer E_UNEXPECTED.
    STDMETHOD(Reset)() PURE;
    // The client comes with one reference; the event stays the client's.
    STDMETHOD(Next)(IKqUndoClient** client, const tagKqUndoEvent** event) PURE;

protected:
    ~IKQUndoClientComplex() = default;
};

struct IKqUndoManager : IKQGeneric {
    STDMETHOD(Clear)() PURE;
    STDMETHOD(AddEvent)(IKqUndoClient* client, tagKqUndoEvent* event) PURE;
    STDMETHOD(RemoveClientEvents)(IKqUndoClient* client) PURE;
    STDMETHOD(RemoveEventsOfType)(const GUID* type) PURE;
    STDMETHOD(OpenComplexEvent)(const wchar_t* name, IKQUndoClientComplex* complex) PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    // 1 while an Undo, Redo or Repeat runs or the ring is being rebuilt.
    STDMETHOD_(BOOL, IsBusy)() PURE;
    STDMETHOD(DiscardRedo)() PURE;
    STDMETHOD(CancelComplexEvent)() PURE;

protected:
    ~IKqUndoManager() = default;
};

struct IKqUndoManagerInfo : IUnknown {
    STDMETHOD(GetNumLevels)(int* count) PURE;
    // levelsBack 0 names the newest undoable entry.
    STDMETHOD(GetEventNames)(int levelsBack, BSTR* name, BSTR* secondName) PURE;

protected:
    ~IKqUndoManagerInfo() = default;
};

// ---- Property values ---------------------------------------------------------

// {D36E38C0-C0A8-11D0-B68B-00A024191AE0}
DEFINE_GUID(CLSID_KQPropertiesUndo, 0xD36E38C0, 0xC0A8, 0x11D0, 0xB6, 0x8B, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
// {C8EB4790-C0A8-11D0-B68B-00A024191AE0}
DEFINE_GUID(IID_IKQPropertiesUndo, 0xC8EB4790, 0xC0A8, 0x11D0, 0xB6, 0x8B, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);

struct IKQProperties;

// The returned event is a token for the other operations; the caller holds no
// reference through it. Closing applies the value(s) to every container.
struct IKQPropertiesUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(BeginEvent)
    (ULONG count, IKQProperties** containers, REFGUID property, const KQPARAMS* params, tagKqUndoEvent** out) PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    // One value for every container, or one per container.
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;

protected:
    ~IKQPropertiesUndo() = default;
};

// ---- Component hierarchies ---------------------------------------------------

// {1812728E-42DC-11D4-BDFC-009027319C01}
DEFINE_GUID(CLSID_KQComponentHierarchyUndo, 0x1812728E, 0x42DC, 0x11D4, 0xBD, 0xFC, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// {1812728D-42DC-11D4-BDFC-009027319C01}
DEFINE_GUID(IID_IKQComponentUndo, 0x1812728D, 0x42DC, 0x11D4, 0xBD, 0xFC, 0x00, 0x90, 0x27, 0x31, 0x9C, 0x01);
// {619D9C6F-D2BA-419F-823A-B52C5D913666}
DEFINE_GUID(IID_IKQAttributeUndo, 0x619D9C6F, 0xD2BA, 0x419F, 0x82, 0x3A, 0xB5, 0x2C, 0x5D, 0x91, 0x36, 0x66);
// {886A4E87-9849-494B-A095-C97E0654FDF7}
DEFINE_GUID(IID_IKQUDVUndo, 0x886A4E87, 0x9849, 0x494B, 0xA0, 0x95, 0xC9, 0x7E, 0x06, 0x54, 0xFD, 0xF7);
// Attributes read for the names of a component event: a component's names
// are the short and long names its parameter definition answers.
inline constexpr const GUID& KQATTR_ComponentName = KQATTR_ShortName;
inline constexpr const GUID& KQATTR_ComponentLongName = KQATTR_LongName;

struct IKQComponentHierarchy;

struct IKQComponentUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)() PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    // Records the values; the caller makes the change itself.
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;
    STDMETHOD(BeginEvent)
    (ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component, const double* time,
     tagKqUndoEvent** out) PURE;

protected:
    ~IKQComponentUndo() = default;
};

struct IKQAttributeUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)(const wchar_t* name) PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event, const KQVARIANT* value) PURE;
    STDMETHOD(CloseComponentEvent)(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;
    STDMETHOD(BeginEvent)
    (ULONG count, IKQComponentHierarchy** hierarchies, const tagKQComponent& component, REFGUID attribute,
     tagKqUndoEvent** out) PURE;
    STDMETHOD(CancelComplexEvent)() PURE;

protected:
    ~IKQAttributeUndo() = default;
};

struct IKQUDVUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)(const wchar_t* name) PURE;
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, ULONG flags) PURE;
    STDMETHOD(CloseComponentEvent)(tagKqUndoEvent* event, ULONG count, const KQVARIANT* values) PURE;
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;
    STDMETHOD(BeginEvent)(ULONG count, IUnknown** objects, SHORT udvIndex, tagKqUndoEvent** out) PURE;
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event, const BYTE* previous, ULONG length, USHORT newState) PURE;

protected:
    ~IKQUDVUndo() = default;
};

// ---- Automation properties ---------------------------------------------------

// {1375FD91-527B-11CF-86B3-00AA006297D6}
DEFINE_GUID(CLSID_KqDispatchUndo, 0x1375FD91, 0x527B, 0x11CF, 0x86, 0xB3, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {1375FD90-527B-11CF-86B3-00AA006297D6}
DEFINE_GUID(IID_IKqDispatchUndo, 0x1375FD90, 0x527B, 0x11CF, 0x86, 0xB3, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// Close kinds of IKqDispatchUndo::CloseEvent.
constexpr ULONG KQDISPUNDO_CLOSE = 1;
constexpr ULONG KQDISPUNDO_HOLD_OPEN = 4;
constexpr ULONG KQDISPUNDO_FINISH = 5;

struct IKqDispatchUndo : IUnknown {
    STDMETHOD(RecordValue)(ULONG count, IDispatch** objects, DISPID dispid, VARIANT* value, LONG userValue) PURE;
    STDMETHOD(SetEventAltName)(const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(const wchar_t* name) PURE;
    // S_FALSE while an event is current, else E_UNEXPECTED.
    STDMETHOD(HasCurrentEvent)(LONG unused) PURE;
    STDMETHOD(SetEventText)(const wchar_t* text) PURE;
    STDMETHOD(SetEventFlags)(ULONG flags) PURE;
    STDMETHOD(SetEventTime)(double seconds) PURE;
    STDMETHOD(SetEventIndex)(LONG index) PURE;
    STDMETHOD(CloseEvent)(ULONG kind) PURE;
    STDMETHOD(FlushEvents)() PURE;
    STDMETHOD(OpenGroup)(LONG unused) PURE;
    STDMETHOD(CloseGroup)() PURE;

protected:
    ~IKqDispatchUndo() = default;
};

// ---- Temporary values --------------------------------------------------------

inline constexpr const wchar_t* kKQTLShellSyncPort = L"KQTLShellSyncPort";
inline constexpr const wchar_t* kKQDefaultSyncPort = L"Default Sync Port";

struct IKQTemporaryValueManager : IUnknown {
    STDMETHOD(FlushTemporaryValues)() PURE;
    STDMETHOD(RegisterTemporaryValue)(IKQTemporaryValue* value) PURE;
    // S_FALSE when it was not registered.
    STDMETHOD(UnregisterTemporaryValue)(IKQTemporaryValue* value) PURE;

protected:
    ~IKQTemporaryValueManager() = default;
};

// ---- Following the timeline's clock -------------------------------------------

// {5C975440-E717-11CF-B986-00A024191B70}
DEFINE_GUID(CLSID_KQSyncHelper, 0x5C975440, 0xE717, 0x11CF, 0xB9, 0x86, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// {5C975444-E717-11CF-B986-00A024191B70}
DEFINE_GUID(IID_IKQSyncHelper, 0x5C975444, 0xE717, 0x11CF, 0xB9, 0x86, 0x00, 0xA0, 0x24, 0x19, 0x1B, 0x70);
// The same interface under its second identifier.
// {7F34E07C-9DCC-4028-B349-267D564EA10C}
DEFINE_GUID(IID_IKQSyncHelper2, 0x7F34E07C, 0x9DCC, 0x4028, 0xB3, 0x49, 0x26, 0x7D, 0x56, 0x4E, 0xA1, 0x0C);

struct IKQSyncHelper : IUnknown {
    STDMETHOD(Init)() PURE;
    STDMETHOD(Term)() PURE;
    STDMETHOD(GetTime)(double* seconds) PURE;
    // The callback's first method after IUnknown takes the time in seconds; it
    // is not referenced and must outlive Stop.
    STDMETHOD(Start)(IUnknown* callback) PURE;
    STDMETHOD(Stop)() PURE;
    STDMETHOD(Attach)(IUnknown* node) PURE;
    STDMETHOD(CreateAggregated)(IUnknown* outer) PURE;

protected:
    ~IKQSyncHelper() = default;
};

// What a sync helper's client implements.
struct IKQSyncHelperCallback : IUnknown {
    STDMETHOD(OnTime)(double seconds) PURE;

protected:
    ~IKQSyncHelperCallback() = default;
};
