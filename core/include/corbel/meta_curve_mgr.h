// The meta-curve manager: several meta-curves shown and edited as one on the
// global timeline. Its keys are its members' keys shifted by the timeline
// offset and merged per frame; every key edit made on it reaches all members.
// The animation objects create one for the meta-curve of a multi-valued
// animation (they call it the summary meta-curve), hand it their curves with
// `AddCurves` (count and two zero arguments) and give out its `IKQMetaCurve`.
#pragma once

#include <corbel/meta_curve.h>

// {017357DB-EBA8-4A0E-B58C-ACBE48096C92}: a new manager per request
DEFINE_GUID(CLSID_KQMetaCurveMgr, 0x017357DB, 0xEBA8, 0x4A0E, 0xB5, 0x8C, 0xAC, 0xBE, 0x48, 0x09, 0x6C, 0x92);
// {09F62F3F-57C0-4ACE-A1E8-3AFF5C980D92}
DEFINE_GUID(IID_IKQMetaCurveMgr, 0x09F62F3F, 0x57C0, 0x4ACE, 0xA1, 0xE8, 0x3A, 0xFF, 0x5C, 0x98, 0x0D, 0x92);
// {79ACD83C-CE7D-4C68-A00A-3D5ABDD7447D}: the keys of a manager
DEFINE_GUID(KQMETACURVE_TYPE_Manager, 0x79ACD83C, 0xCE7D, 0x4C68, 0xA0, 0x0A, 0x3D, 0x5A, 0xBD, 0xD7, 0x44, 0x7D);

// Times are global unless said otherwise; `sender` is not told of the change.
struct IKQMetaCurveMgr : IKQMetaCurve {
    // S_FALSE when a member with the same identifier number and name is there.
    STDMETHOD(AddCurve)(IKQMetaCurve* curve, IUnknown* sender) PURE;
    // With `checkDuplicates`, curves that match a member present before the call are skipped.
    STDMETHOD(AddCurves)(IKQMetaCurve** curves, ULONG count, BOOL checkDuplicates, IUnknown* sender) PURE;
    STDMETHOD(RemoveCurve)(IKQMetaCurve* curve, IUnknown* sender) PURE;
    STDMETHOD(RemoveAllCurves)(IUnknown* sender) PURE;
    STDMETHOD(Reserved21)(void*) PURE;
    STDMETHOD(Reserved22)(void*) PURE;
    // An interactive move: begin with the keys' times, move them in the
    // summary as often as needed, then commit to the members once.
    STDMETHOD(BeginMoveKeys)(double* times, UINT count, double unused, void* required) PURE;
    STDMETHOD(SetMoveOffset)(void* unused, double offset, BOOL notify, IUnknown* sender) PURE;
    STDMETHOD(EndMoveKeys)(void* unused, IUnknown* sender) PURE;
    STDMETHOD(CopyKeysToClipboard)(double start, double end) PURE;
    STDMETHOD(CutKeysToClipboard)(double start, double end, LONG unused, IUnknown* sender) PURE;
    STDMETHOD(PasteKeysAt)(double start, double end, BOOL undo, IUnknown* sender) PURE;
    // S_OK when some member takes the curve data on the clipboard.
    STDMETHOD(CanPaste)() PURE;

protected:
    ~IKQMetaCurveMgr() = default;
};
