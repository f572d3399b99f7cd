// The parameter dictionary's interface and the process-wide stack of
// dictionaries. The dictionary object belongs to the content module; it
// pushes itself when the generic objects start and pops itself when they
// stop, and every property container takes the one on top when it is built.
#pragma once

#include <corbel/param_def.h>

// {F962B7D0-3E57-11D1-B6E8-00AA003B3EA6}
DEFINE_GUID(CLSID_KQParamDict, 0xF962B7D0, 0x3E57, 0x11D1, 0xB6, 0xE8, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
// {8EF54030-3E58-11D1-B6E8-00AA003B3EA6}
DEFINE_GUID(IID_IKQParamDict, 0x8EF54030, 0x3E58, 0x11D1, 0xB6, 0xE8, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);
// {22003D62-406A-11D3-AE21-00A02485CECB}
DEFINE_GUID(IID_IKQParamDictEx, 0x22003D62, 0x406A, 0x11D3, 0xAE, 0x21, 0x00, 0xA0, 0x24, 0x85, 0xCE, 0xCB);
// The face through which a definition of another class receives its
// description; its first operation takes it.
// {8EF54031-3E58-11D1-B6E8-00AA003B3EA6}
DEFINE_GUID(IID_IKQParamDefInit, 0x8EF54031, 0x3E58, 0x11D1, 0xB6, 0xE8, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);

struct IKQParamDefInit : IUnknown {
    STDMETHOD(Init)(const QKQDefinition* description) PURE;

protected:
    ~IKQParamDefInit() = default;
};

// Where a dictionary keeps what it wrote to and read from one stream (the
// identifiers it numbered); opaque to its callers.
struct KQParamDictContext;

// A definition that is stored in full once per stream and by reference after
// that goes through the dictionary. Loads and saves between a Begin and its
// End share the default context; a stream with a context of its own (the
// keyed forms of IKQParamDictEx) uses that one.
struct IKQParamDict : IUnknown {
    // A shareable definition is replaced by the dictionary's one of its
    // identifier, which it becomes when there is none yet.
    STDMETHOD(ShareParamDef)(REFGUID id, IKQParamDef** definition) PURE;
    // The registered definition with a reference, or DISP_E_MEMBERNOTFOUND.
    STDMETHOD(FindParamDef)(REFGUID id, IKQParamDef** out) PURE;
    STDMETHOD(CreateParamDef)(REFCLSID classId, IKQParamDef** out, const QKQDefinition* description) PURE;
    STDMETHOD(BeginLoad)() PURE;
    STDMETHOD(LoadParamDef)(IStream* stream, IKQParamDef** out) PURE;
    STDMETHOD(EndLoad)() PURE;
    STDMETHOD(BeginSave)() PURE;
    STDMETHOD(SaveParamDef)(IStream* stream, IKQParamDef* definition) PURE;
    STDMETHOD(EndSave)() PURE;
    // Begins a load or save on the stream's context: S_FALSE for a keyed one,
    // S_OK for the default one.
    STDMETHOD(GetStreamContext)(IStream* stream, BOOL forLoad, KQParamDictContext** context) PURE;
    STDMETHOD(ClearStreamContexts)() PURE;

protected:
    ~IKQParamDict() = default;
};

// The key of a stream's own context is the stream's pointer value.
struct IKQParamDictEx : IUnknown {
    STDMETHOD(BeginLoad)(ULONG_PTR key) PURE;
    STDMETHOD(EndLoad)(ULONG_PTR key) PURE;
    STDMETHOD(BeginSave)(ULONG_PTR key) PURE;
    STDMETHOD(EndSave)(ULONG_PTR key) PURE;
    STDMETHOD(ShareParamDef)(REFGUID id, IKQParamDef** definition) PURE;
    STDMETHOD(FindParamDef)(REFGUID id, IKQParamDef** out) PURE;
    STDMETHOD(CreateParamDef)(REFCLSID classId, IKQParamDef** out, const QKQDefinition* description) PURE;
    STDMETHOD(LoadParamDef)(IStream* stream, IKQParamDef** out) PURE;
    STDMETHOD(SaveParamDef)(IStream* stream, IKQParamDef* definition) PURE;

protected:
    ~IKQParamDictEx() = default;
};

// The stack holds one reference to each entry.
HRESULT KQPushParamDict(IKQParamDict* dictionary);
// E_UNEXPECTED when the stack is empty.
HRESULT KQPopParamDict();
// The top dictionary's QueryInterface; E_UNEXPECTED when the stack is empty.
// The requester is not used.
HRESULT KQGetParamDict(REFIID iid, void** out, IUnknown* requester);
