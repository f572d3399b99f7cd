// Application-wide marks, the solo object and status values. Marks and solo
// objects are ambient values of the current-properties manager; status values
// live in this module. Changes are announced by name through the notifier.
// A null manager or notifier means the process-wide one. Times are seconds.
#pragma once

#include <corbel/cpm.h>
#include <corbel/notifier.h>

#include <pendra/component_var.h>
#include <pendra/kq_var.h>

#include <platform/cstring.h>

// Notification bits of the mark changes.
constexpr ULONG KQMARK_SELECTION_IN = 0x40;
constexpr ULONG KQMARK_SELECTION_OUT = 0x80;
constexpr ULONG KQMARK_DEVICE_IN = 0x100;
constexpr ULONG KQMARK_DEVICE_OUT = 0x200;

HRESULT KQGetMainIn(double* in, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetMainOut(double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetSelectionIn(double* in, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetSelectionOut(double* out, IKqCurrentProperties* cpm = nullptr);
// Both marks or neither: E_FAIL with the outs unchanged unless both are set.
HRESULT KQGetSelectionInOut(double* in, double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetDeviceIn(double* in, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetDeviceOut(double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetDeviceInOut(double* in, double* out, IKqCurrentProperties* cpm = nullptr);

// A write that changed the mark (S_OK) is announced; its result is answered.
HRESULT KQSetSelectionIn(double in, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetSelectionOut(double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
// One announcement for both marks; a failed in write stops the call.
HRESULT KQSetSelectionInOut(double in, double out, IKqCurrentProperties* cpm = nullptr,
                            IKQNotifier* notifier = nullptr);
HRESULT KQSetDeviceIn(double in, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetDeviceOut(double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetDeviceInOut(double in, double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);

// Marks of timelines and loops are not kept: E_NOTIMPL, nothing read or written.
HRESULT KQGetTimelineIn(double* in, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetTimelineOut(double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetTimelineInOut(double* in, double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetLoopIn(double* in, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetLoopOut(double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetLoopInOut(double* in, double* out, IKqCurrentProperties* cpm = nullptr);
HRESULT KQSetMainIn(double in, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetMainOut(double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetTimelineIn(double in, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetTimelineOut(double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetTimelineInOut(double in, double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetLoopIn(double in, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetLoopOut(double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetLoopInOut(double in, double out, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
// Start and end of the main timeline are not kept here: E_FAIL.
HRESULT KQGetMainStart(double* start, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetMainEnd(double* end, IKqCurrentProperties* cpm = nullptr);
HRESULT KQGetMainStartEnd(double* start, double* end, IKqCurrentProperties* cpm = nullptr);
HRESULT KQSetMainStart(double start, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetMainEnd(double end, IKqCurrentProperties* cpm = nullptr, IKQNotifier* notifier = nullptr);
HRESULT KQSetMainStartEnd(double start, double end, IKqCurrentProperties* cpm = nullptr,
                          IKQNotifier* notifier = nullptr);

// The solo object, by precedence: compositor layer, compositor track, NLE
// track, effects-tree node. Null when none is set.
void KQGetSoloObject(IUnknown** out, IKqCurrentProperties* cpm = nullptr);

// Four hardware sync slots (index 0 to 3). The text handed out is task
// memory the caller frees with CoTaskMemFree.
HRESULT KQGetHwSyncStatus(ULONG index, ULONG* status, wchar_t** text);
// S_FALSE when nothing changed; else the notification's result.
HRESULT KQSetHwSyncStatus(ULONG index, ULONG status, const wchar_t* text);
HRESULT KQGetHwThrottleStatus(BOOL* state, ULONG* value, CString* text1, CString* text2);
HRESULT KQSetHwThrottleStatus(BOOL state, ULONG value, const CString& text1, const CString& text2);
HRESULT KQGetConsumerMgrStatus(BOOL* state, CString* text);
HRESULT KQSetConsumerMgrStatus(BOOL state, const CString& text);

// The variable's value at a time; the two integers are not used.
double KQGetValueFromProperty(IKqComponentVar* variable, double time, int, int);
// Every value v of the variable becomes v · scale + shift: the curve's keys
// when animated, else the static value. Nothing for a null variable.
void KQScaleAndShiftKqDoubleVar(double scale, double shift, CKqDoubleVar* variable);
// The destination takes the source's duration, default segment type and a
// copy of its curve (when the source has one). Answers the source's curve
// request: S_OK, or S_FALSE when it has no curve.
HRESULT KQConvertKQLongVarToKQDoubleVar(CKqLongVar& source, CKqDoubleVar* destination);
