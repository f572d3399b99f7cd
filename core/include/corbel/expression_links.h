// Expression connections: an expression is a media node whose named inputs
// ("Input1", "Input2" ...) take the "Animation Output" of other nodes,
// typically other properties' animations. These functions connect and
// disconnect such inputs directly or as undoable events of the expression
// undo service.
#pragma once

#include <corbel/media_node.h>

#include <platform/com.h>

// {32FFD988-EAEF-481C-A882-28BA7C7FA321}
DEFINE_GUID(IID_IKQPropertyExpression, 0x32FFD988, 0xEAEF, 0x481C, 0xA8, 0x82, 0x28, 0xBA, 0x7C, 0x7F, 0xA3, 0x21);
// {A017E7DA-0983-4D4B-822A-8D6BF1665067}
DEFINE_GUID(CLSID_KQExpressionUndo, 0xA017E7DA, 0x0983, 0x4D4B, 0x82, 0x2A, 0x8D, 0x6B, 0xF1, 0x66, 0x50, 0x67);
// {9D33E63E-56CD-4720-A3B9-0C04086D7306}
DEFINE_GUID(IID_IKQExpressionUndo, 0x9D33E63E, 0x56CD, 0x4720, 0xA3, 0xB9, 0x0C, 0x04, 0x08, 0x6D, 0x73, 0x06);
// {D5BF7BDD-EC86-4035-AA20-7DCD505AC339}: the generic object "Properties Manager"
DEFINE_GUID(CLSID_KQPropertiesManager, 0xD5BF7BDD, 0xEC86, 0x4035, 0xAA, 0x20, 0x7D, 0xCD, 0x50, 0x5A, 0xC3, 0x39);
// {782BBD9B-25C7-4825-8F08-BB1EA7AAFDE4}
DEFINE_GUID(IID_IKQPropertiesManager, 0x782BBD9B, 0x25C7, 0x4825, 0x8F, 0x08, 0xBB, 0x1E, 0xA7, 0xAA, 0xFD, 0xE4);

// The name of the output port that carries a node's animation.
inline constexpr const wchar_t* kKQAnimationOutputPort = L"Animation Output";

// An expression's inputs as (name, connected object) pairs; Next hands out a
// new string and a referenced object (null when unconnected) per item.
struct IKQEnumExpressionInputs : IUnknown {
    STDMETHOD(Next)(ULONG count, BSTR* names, IUnknown** sources, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQEnumExpressionInputs** out) PURE;

protected:
    ~IKQEnumExpressionInputs() = default;
};

struct IKQPropertyExpression : IUnknown {
    // The input port index of a named input; E_FAIL when there is none.
    STDMETHOD(GetInputPortIndex)(const wchar_t* name, long* index) PURE; // 3
    STDMETHOD(GetExpressionText)(BSTR* text) PURE;
    STDMETHOD(SetExpressionText)(const wchar_t* text) PURE;
    // `size` counts characters with the terminator.
    STDMETHOD(AddInput)(wchar_t* name, ULONG size) PURE;
    STDMETHOD(AddNamedInput)(const wchar_t* name) PURE;
    STDMETHOD(RemoveInput)(const wchar_t* name) PURE;
    STDMETHOD(EnumInputs)(IKQEnumExpressionInputs** out) PURE; // 9
    // A display name for a source object.
    STDMETHOD(GetPropertyPath)(IUnknown* object, BSTR* path) PURE; // 10

protected:
    ~IKQPropertyExpression() = default;
};

// An event of the expression undo service; only the service looks inside.
struct tagKqUndoEvent;

// Connection event kinds.
constexpr ULONG KQEXPRESSION_CONNECT = 0;
constexpr ULONG KQEXPRESSION_DISCONNECT = 1;
// The event flag every expression event carries.
constexpr DWORD KQEXPRESSION_EVENT_FLAG = 2;

struct IKQExpressionUndo : IUnknown {
    STDMETHOD(OpenComplexEvent)() PURE; // 3
    STDMETHOD(CloseComplexEvent)() PURE;
    STDMETHOD(SetEventAltName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventName)(tagKqUndoEvent* event, const wchar_t* name) PURE;
    STDMETHOD(SetEventFlags)(tagKqUndoEvent* event, DWORD flags) PURE;
    // Closes an input event; `names` receives a new array (CoTaskMemAlloc) of
    // `count` strings, the names of the inputs of its entries.
    STDMETHOD(CloseInputEvent)(tagKqUndoEvent* event, ULONG count, BSTR** names) PURE;
    // Performs the event and records it with the undo manager.
    STDMETHOD(CloseEvent)(tagKqUndoEvent* event) PURE; // 9
    STDMETHOD(CancelEvent)(tagKqUndoEvent* event) PURE;
    STDMETHOD(FlushEvents)() PURE;
    STDMETHOD(CreateTextEvent)(ULONG count, IUnknown** expressions, const wchar_t* text, tagKqUndoEvent** event) PURE;
    STDMETHOD(CreateInputEvent)
    (ULONG kind, ULONG count, IUnknown** expressions, const wchar_t* name, tagKqUndoEvent** event) PURE;
    // Every entry takes the same node and its own name.
    STDMETHOD(CreateConnectionEvent)
    (ULONG kind, ULONG count, IUnknown** expressions, IUnknown* node, BSTR* names, tagKqUndoEvent** event) PURE; // 14

protected:
    ~IKQExpressionUndo() = default;
};

// The properties manager gives every property that takes part in
// expressions a stable identifier and reconnects expression inputs after
// loads. The names other callers use for its first two operations:
//
//   | here                  | callers                |
//   |-----------------------|------------------------|
//   | RegisterProperty      | AddAnimationSource     |
//   | UnregisterProperty    | RemoveAnimationSource  |
struct IKQPropertiesManager : IUnknown {
    // Told of a node before its animation output is connected to an expression.
    STDMETHOD(RegisterProperty)(IUnknown* object) PURE; // 3
    // Forgets a node that is going away.
    virtual HRESULT STDMETHODCALLTYPE UnregisterProperty(IUnknown*) { return E_NOTIMPL; } // 4
    // While a load runs: connect the node's input port `inputIndex` to the
    // property that carries `source` once the load has ended.
    virtual HRESULT STDMETHODCALLTYPE AddPendingConnection(IUnknown*, ULONG, REFGUID) { return E_NOTIMPL; } // 5

    HRESULT AddAnimationSource(IUnknown* node) { return RegisterProperty(node); }
    HRESULT RemoveAnimationSource(IUnknown* node) { return UnregisterProperty(node); }

protected:
    ~IKQPropertiesManager() = default;
};

// Connects the expression's input port `index` (counting input ports) to the
// source's "Animation Output", first removing what the input had: the
// connection's result; E_UNEXPECTED when a port is missing; E_POINTER.
HRESULT KQExpressionConnectInput(IKQMediaNode* expression, long index, IUnknown* source);
HRESULT KQExpressionConnectInput(IKQPropertyExpression* expression, const wchar_t* name, IUnknown* source);
// Disconnects the named input; `source` receives the node it was connected
// to. E_UNEXPECTED without such an input or connection; E_POINTER.
HRESULT KQExpressionDisconnectInput(IKQPropertyExpression* expression, const wchar_t* name, IKQMediaNode** source);

// The same as single undoable events: E_POINTER for null arrays or node,
// E_INVALIDARG for a count of 0, else the undo service's answer.
HRESULT KQExpressionConnectInputWithUndo(IUnknown** expressions, ULONG count, BSTR* names, IUnknown* source);
HRESULT KQExpressionDisconnectInputWithUndo(IUnknown** expressions, ULONG count, BSTR* names);
// Disconnects every expression input fed by the nodes' outputs as one undoable
// step; S_FALSE (and no undo event) when none was connected.
HRESULT KQExpressionDisconnectFromOutputWithUndo(IUnknown** nodes, ULONG count);
