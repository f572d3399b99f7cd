// The parameter dictionary's interface and the process-wide stack of
// dictionaries. The dictionary object belongs to the content module; it
// pushes itself when the generic objects start and pops itself when they
// stop, and every property container takes the one on top when it is built.
#pragma once

#include <corbel/param_def.h>

// {8EF54030-3E58-11D1-B6E8-00AA003B3EA6}
DEFINE_GUID(IID_IKQParamDict, 0x8EF54030, 0x3E58, 0x11D1, 0xB6, 0xE8, 0x00, 0xAA, 0x00, 0x3B, 0x3E, 0xA6);

struct IKQParamDict : IUnknown {
    // The registered definition with a reference, or DISP_E_MEMBERNOTFOUND.
    STDMETHOD(FindParamDef)(REFGUID id, IKQParamDef** out) PURE;
    STDMETHOD(CreateParamDef)(IKQParamDef** out, REFCLSID classId, const QKQDefinition* description) PURE;
    STDMETHOD(BeginLoad)() PURE;
    STDMETHOD(EndLoad)() PURE;
    STDMETHOD(BeginSave)() PURE;
    STDMETHOD(EndSave)() PURE;
    STDMETHOD(LoadParamDef)(IStream* stream, IKQParamDef** out) PURE;
    STDMETHOD(SaveParamDef)(IStream* stream, IKQParamDef* definition) PURE;

protected:
    ~IKQParamDict() = default;
};

// The stack holds one reference to each entry.
HRESULT KQPushParamDict(IKQParamDict* dictionary);
// E_UNEXPECTED when the stack is empty.
HRESULT KQPopParamDict();
// The top dictionary's QueryInterface; E_UNEXPECTED when the stack is empty.
// The requester is not used.
HRESULT KQGetParamDict(REFIID iid, void** out, IUnknown* requester);
