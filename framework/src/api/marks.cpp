// Marks, the solo object and status values.
#include <pendra/current_properties.h>
#include <pendra/marks.h>

#include <corbel/animation_curves.h>
#include <corbel/fcurve.h>
#include <rask/fcurve.h>

#include <cwchar>
#include <mutex>
#include <string>

namespace {

// These strings are the lookup keys for the marks, so the text itself is what ties a getter to its
// setter. Changing one here cuts it off from any code that uses the old name.
const wchar_t* const kMainIn = L"KQ Current In Time";
const wchar_t* const kMainOut = L"KQ Current Out Time";
const wchar_t* const kSelectionIn = L"KQ Selection In Time";
const wchar_t* const kSelectionOut = L"KQ Selection Out Time";
const wchar_t* const kDeviceIn = L"KQ Device In Time";
const wchar_t* const kDeviceOut = L"KQ Device Out Time";
const wchar_t* const kSelectionChanged = L"KQ Selection In/Out Changed";
const wchar_t* const kDeviceChanged = L"KQ Device In/Out Changed";

// Ties the two property names of one in/out range to the notification name and bits that report a
// change to it. ReadPair, WriteMark and WritePair work from this record alone, so a further range
// needs only another constant of this type. The main marks have none, because here they are only
// read, one at a time.
struct MarkPair {
    const wchar_t* in;
    const wchar_t* out;
    const wchar_t* notification;
    ULONG inBit;
    ULONG outBit;
};
// The fields are filled by position. Swapping the two names or the two bits would still compile,
// but would write or announce the wrong end.
const MarkPair kSelection{kSelectionIn, kSelectionOut, kSelectionChanged, KQMARK_SELECTION_IN, KQMARK_SELECTION_OUT};
const MarkPair kDevice{kDeviceIn, kDeviceOut, kDeviceChanged, KQMARK_DEVICE_IN, KQMARK_DEVICE_OUT};

// Passes on the result of the property lookup unchanged, so a caller can tell S_OK from other
// success codes. Only S_OK means that *value was written.
HRESULT ReadMark(const wchar_t* name, double* value, IKqCurrentProperties* cpm)
{
    if (!value)
        return E_POINTER;
    CKqCurrentProperties properties(cpm);
    // The lookup fills a local, so the caller's variable keeps its old content whenever the result
    // is not S_OK.
    double read = 0.0;
    const HRESULT hr = properties.GetAmbientValue(name, read);
    if (hr == S_OK)
        *value = read;
    return hr;
}

// Gives both ends or neither: the outputs are written only after both reads returned S_OK. If just
// the in mark is set, the result is E_FAIL and both outputs stay as they were. The detailed code
// from ReadMark is not passed on.
HRESULT ReadPair(const MarkPair& pair, double* in, double* out, IKqCurrentProperties* cpm)
{
    double a = 0.0;
    double b = 0.0;
    if (ReadMark(pair.in, &a, cpm) == S_OK && ReadMark(pair.out, &b, cpm) == S_OK) {
        // The pointers are tested only once both marks were found, so a null pointer combined with
        // a missing mark gives E_FAIL, not E_POINTER.
        if (!in || !out)
            return E_POINTER;
        *in = a;
        *out = b;
        return S_OK;
    }
    return E_FAIL;
}

// Sends one change notice carrying the bits of the marks that changed. A null notifier selects the
// default-constructed helper, so callers may leave it out.
HRESULT Announce(const wchar_t* name, ULONG bits, IKQNotifier* notifier)
{
    CKQNotifierHelper helper = notifier ? CKQNotifierHelper(notifier) : CKQNotifierHelper();
    return helper.PropertyChanged(name, bits);
}

// Stores one end of a range, the in mark when the flag is true and the out mark otherwise. The
// result is that of the store; the outcome of the notification is dropped.
HRESULT WriteMark(const MarkPair& pair, bool in, double value, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    CKqCurrentProperties properties(cpm);
    const HRESULT hr = properties.SetValue(in ? pair.in : pair.out, value);
    // Only S_OK leads to a notice. Another success code, such as S_FALSE, is returned without one.
    if (hr == S_OK)
        Announce(pair.notification, in ? pair.inBit : pair.outBit, notifier);
    return hr;
}

// Stores both ends and then sends at most one notice, so that listeners are not called between the
// two writes. The result is that of the second store, or of the first if that one failed.
HRESULT WritePair(const MarkPair& pair, double in, double out, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    CKqCurrentProperties properties(cpm);
    const HRESULT first = properties.SetValue(pair.in, in);
    // Stopping here leaves the out mark untouched and sends nothing.
    if (FAILED(first))
        return first;
    const HRESULT second = properties.SetValue(pair.out, out);
    // Each end adds its bit only when its own store returned S_OK. For the selection, S_OK for in
    // and S_FALSE for out announces KQMARK_SELECTION_IN alone. If the out store fails after the in
    // store gave S_OK, the in bit is still announced, because that mark has already been written.
    const ULONG bits = (first == S_OK ? pair.inBit : 0) | (second == S_OK ? pair.outBit : 0);
    if (bits)
        Announce(pair.notification, bits, notifier);
    return second;
}

// The status values, guarded so that writers on different threads do not
// interleave their copies.
struct StatusTable {
    // Every reader and writer of the fields below holds this lock. It is not recursive, so code
    // that holds it must not call another status function.
    std::mutex lock;
    // One slot for each index from 0 to 3. The range checks in KQGetHwSyncStatus and
    // KQSetHwSyncStatus rely on this size and must change together with it.
    ULONG syncStatus[4] = {};
    std::wstring syncText[4];
    BOOL throttleState = FALSE;
    // This is what KQGetHwThrottleStatus reports until the first call that sets a value.
    ULONG throttleValue = 0xFFFFFFFFu;
    CString throttleText1;
    CString throttleText2;
    BOOL consumerState = FALSE;
    CString consumerText;
};

// The table is a function-local static, built on first use; C++ guarantees that this happens once
// even when several threads arrive together.
StatusTable& Status()
{
    static StatusTable table;
    return table;
}

HRESULT NotifyByName(const wchar_t* name)
{
    CKQNotifierHelper helper;
    return helper.Notify(name, nullptr);
}

// Copies the text into memory from CoTaskMemAlloc, which the receiver has to release with
// CoTaskMemFree. Empty text still yields a one-character buffer holding the terminator, so a null
// result means that the allocation failed.
wchar_t* TaskCopy(const std::wstring& text)
{
    // The extra element is for the terminator: text of 3 characters takes 4 * sizeof(wchar_t)
    // bytes.
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy) {
        std::wmemcpy(copy, text.c_str(), text.size());
        copy[text.size()] = L'\0';
    }
    return copy;
}

} // namespace

HRESULT KQGetMainIn(double* in, IKqCurrentProperties* cpm)
{
    return ReadMark(kMainIn, in, cpm);
}
HRESULT KQGetMainOut(double* out, IKqCurrentProperties* cpm)
{
    return ReadMark(kMainOut, out, cpm);
}
HRESULT KQGetSelectionIn(double* in, IKqCurrentProperties* cpm)
{
    return ReadMark(kSelectionIn, in, cpm);
}
HRESULT KQGetSelectionOut(double* out, IKqCurrentProperties* cpm)
{
    return ReadMark(kSelectionOut, out, cpm);
}
HRESULT KQGetSelectionInOut(double* in, double* out, IKqCurrentProperties* cpm)
{
    return ReadPair(kSelection, in, out, cpm);
}
HRESULT KQGetDeviceIn(double* in, IKqCurrentProperties* cpm)
{
    return ReadMark(kDeviceIn, in, cpm);
}
HRESULT KQGetDeviceOut(double* out, IKqCurrentProperties* cpm)
{
    return ReadMark(kDeviceOut, out, cpm);
}
HRESULT KQGetDeviceInOut(double* in, double* out, IKqCurrentProperties* cpm)
{
    return ReadPair(kDevice, in, out, cpm);
}

HRESULT KQSetSelectionIn(double in, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    return WriteMark(kSelection, true, in, cpm, notifier);
}
HRESULT KQSetSelectionOut(double out, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    return WriteMark(kSelection, false, out, cpm, notifier);
}
HRESULT KQSetSelectionInOut(double in, double out, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    return WritePair(kSelection, in, out, cpm, notifier);
}
HRESULT KQSetDeviceIn(double in, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    return WriteMark(kDevice, true, in, cpm, notifier);
}
HRESULT KQSetDeviceOut(double out, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    return WriteMark(kDevice, false, out, cpm, notifier);
}
HRESULT KQSetDeviceInOut(double in, double out, IKqCurrentProperties* cpm, IKQNotifier* notifier)
{
    return WritePair(kDevice, in, out, cpm, notifier);
}

// The timeline and loop functions, and the setters for the main marks, ignore their arguments and
// report E_NOTIMPL. Output pointers are not written, so a caller must look at the result before
// using its variables.
HRESULT KQGetTimelineIn(double*, IKqCurrentProperties*)
{
    return E_NOTIMPL;
}
HRESULT KQGetTimelineOut(double*, IKqCurrentProperties*)
{
    return E_NOTIMPL;
}
HRESULT KQGetTimelineInOut(double*, double*, IKqCurrentProperties*)
{
    return E_NOTIMPL;
}
HRESULT KQGetLoopIn(double*, IKqCurrentProperties*)
{
    return E_NOTIMPL;
}
HRESULT KQGetLoopOut(double*, IKqCurrentProperties*)
{
    return E_NOTIMPL;
}
HRESULT KQGetLoopInOut(double*, double*, IKqCurrentProperties*)
{
    return E_NOTIMPL;
}
HRESULT KQSetMainIn(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetMainOut(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetTimelineIn(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetTimelineOut(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetTimelineInOut(double, double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetLoopIn(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetLoopOut(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
HRESULT KQSetLoopInOut(double, double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_NOTIMPL;
}
// The main start and end functions answer E_FAIL instead of E_NOTIMPL, which matters to callers
// that tell the two apart. Outputs are left untouched here as well.
HRESULT KQGetMainStart(double*, IKqCurrentProperties*)
{
    return E_FAIL;
}
HRESULT KQGetMainEnd(double*, IKqCurrentProperties*)
{
    return E_FAIL;
}
HRESULT KQGetMainStartEnd(double*, double*, IKqCurrentProperties*)
{
    return E_FAIL;
}
HRESULT KQSetMainStart(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_FAIL;
}
HRESULT KQSetMainEnd(double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_FAIL;
}
HRESULT KQSetMainStartEnd(double, double, IKqCurrentProperties*, IKQNotifier*)
{
    return E_FAIL;
}

// Tries four property names in a fixed order and hands out the first object found, so a solo layer
// wins over a solo node of the effects tree. With no match *out is null; there is no result code
// to test. The pointer from the lookup goes to the caller as received, with no AddRef or Release
// here.
void KQGetSoloObject(IUnknown** out, IKqCurrentProperties* cpm)
{
    if (!out)
        return;
    *out = nullptr;
    CKqCurrentProperties properties(cpm);
    for (const wchar_t* name :
         {L"Compositor Solo Layer", L"Compositor Solo Track", L"NLE Solo Track", L"Effects Tree Solo Node"}) {
        IUnknown* object = nullptr;
        if (properties.GetAmbientValue(name, IID_IUnknown, reinterpret_cast<void**>(&object)) == S_OK && object) {
            *out = object;
            return;
        }
    }
}

// Either output may be null if the caller does not want it. A returned text is a copy from
// TaskCopy that the caller must free.
HRESULT KQGetHwSyncStatus(ULONG index, ULONG* status, wchar_t** text)
{
    // The index is unsigned, so this one test covers the whole range. The outputs are cleared
    // first, so a caller that ignores the error does not read or free an uninitialised value.
    if (index > 3) {
        if (status)
            *status = 0;
        if (text)
            *text = nullptr;
        return E_INVALIDARG;
    }
    StatusTable& table = Status();
    std::lock_guard<std::mutex> guard(table.lock);
    if (status)
        *status = table.syncStatus[index];
    if (text) {
        *text = TaskCopy(table.syncText[index]);
        // The status has already been written at this point, so running out of memory loses only
        // the text.
        if (!*text)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Stores the pair and announces it only if something changed; setting the same status and text
// again returns S_FALSE without a notice. A null text is stored as an empty one.
HRESULT KQSetHwSyncStatus(ULONG index, ULONG status, const wchar_t* text)
{
    if (index > 3)
        return E_INVALIDARG;
    // Building the string before taking the lock keeps this allocation out of the guarded section.
    const std::wstring next = text ? text : L"";
    StatusTable& table = Status();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.syncStatus[index] == status && table.syncText[index] == next)
            return S_FALSE;
        table.syncStatus[index] = status;
        table.syncText[index] = next;
    }
    // The lock has been released by now. A listener that reads the status back during the notice
    // would otherwise block on the mutex this thread still holds.
    return NotifyByName(L"Hw Sync Status Changed");
}

// All requested fields are read under one lock, so they come from the same call of the setter.
HRESULT KQGetHwThrottleStatus(BOOL* state, ULONG* value, CString* text1, CString* text2)
{
    StatusTable& table = Status();
    std::lock_guard<std::mutex> guard(table.lock);
    if (state)
        *state = table.throttleState;
    if (value)
        *value = table.throttleValue;
    if (text1)
        *text1 = table.throttleText1;
    if (text2)
        *text2 = table.throttleText2;
    return S_OK;
}

HRESULT KQSetHwThrottleStatus(BOOL state, ULONG value, const CString& text1, const CString& text2)
{
    StatusTable& table = Status();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        // All four values must match for the call to count as a repeat; a new text alone is enough
        // for a store and a notice.
        if (table.throttleState == state && table.throttleValue == value && table.throttleText1 == text1 &&
            table.throttleText2 == text2)
            return S_FALSE;
        table.throttleState = state;
        table.throttleValue = value;
        table.throttleText1 = text1;
        table.throttleText2 = text2;
    }
    return NotifyByName(L"Hw Throttle Status Changed");
}

HRESULT KQGetConsumerMgrStatus(BOOL* state, CString* text)
{
    StatusTable& table = Status();
    std::lock_guard<std::mutex> guard(table.lock);
    if (state)
        *state = table.consumerState;
    if (text)
        *text = table.consumerText;
    return S_OK;
}

HRESULT KQSetConsumerMgrStatus(BOOL state, const CString& text)
{
    StatusTable& table = Status();
    {
        std::lock_guard<std::mutex> guard(table.lock);
        if (table.consumerState == state && table.consumerText == text)
            return S_FALSE;
        table.consumerState = state;
        table.consumerText = text;
    }
    // Sent after the inner block has dropped the lock, for the same reason as in
    // KQSetHwSyncStatus.
    return NotifyByName(L"Consumer Manager Status Changed");
}

// The two integer arguments are ignored, and a null variable evaluates to 0.0.
double KQGetValueFromProperty(IKqComponentVar* variable, double time, int, int)
{
    return variable ? variable->Eval(time) : 0.0;
}

// Replaces each value v by v * scale + shift, on the single value of a plain variable or on the
// curve of an animated one. With scale 2 and shift 3, a value of 5 becomes 13.
void KQScaleAndShiftKqDoubleVar(double scale, double shift, CKqDoubleVar* variable)
{
    if (!variable)
        return;
    if (!variable->IsAnimated()) {
        variable->SetVal(variable->GetVal() * scale + shift);
        return;
    }
    platform::ComPtr<IFCurve> face;
    RaskBaseFCurve* curve = nullptr;
    if (variable->GetFCurve(IID_IFCurve, face.put_void(), FALSE) != S_OK || !face || FAILED(face->GetCurve(&curve)) ||
        !curve)
        return;
    // The edit goes inside a change bracket so that the source announces it.
    platform::ComPtr<IKQVarDoubleToDouble2> source;
    variable->GetFCurve(IID_IKQVarDoubleToDouble2, source.put_void(), FALSE);
    // The bracket is optional: a source without this interface still has its curve edited.
    // BeginChanges and EndChanges must stay paired, so no return may be added between them.
    if (source)
        source->BeginChanges(2);
    // The outcome of the edit is kept because EndChanges has to be told whether anything changed.
    const BOOL changed = curve->ScaleAndShiftValues(scale, shift) ? TRUE : FALSE;
    if (source)
        source->EndChanges(changed, nullptr);
}

// Carries over the duration, the default segment type and, if there is one, the curve. A failure
// with the duration ends the call, while a missing segment type is skipped.
HRESULT KQConvertKQLongVarToKQDoubleVar(CKqLongVar& source, CKqDoubleVar* destination)
{
    if (!destination)
        return E_POINTER;
    double duration = 0;
    HRESULT hr = source.GetDuration(&duration);
    if (SUCCEEDED(hr))
        hr = destination->SetDuration(duration);
    if (FAILED(hr))
        return hr;
    int kind = 0;
    if (SUCCEEDED(source.GetDefaultSegmentType(&kind)))
        destination->SetDefaultSegmentType(kind);

    platform::ComPtr<IFCurve> from;
    const HRESULT request = source.GetFCurve(IID_IFCurve, from.put_void(), FALSE);
    // A source that gives no curve ends the conversion with its own answer. Later returns hand
    // back this same value.
    if (request != S_OK || !from)
        return request;
    platform::ComPtr<IFCurve> to;
    RaskBaseFCurve* fromCurve = nullptr;
    if (destination->GetFCurve(IID_IFCurve, to.put_void(), TRUE) != S_OK || !to || FAILED(from->GetCurve(&fromCurve)) ||
        !fromCurve)
        return request;
    // Only these four kinds are copied; for any other kind the destination keeps the curve it has.
    switch (fromCurve->GetKind()) {
    case RaskBaseFCurve::Boolean:
    case RaskBaseFCurve::Integer:
    case RaskBaseFCurve::Standard:
    case RaskBaseFCurve::Raw:
        // The destination's source copies the content under its own lock and
        // announces it; a curve of another class is not written over.
        to->AssignCurve(fromCurve);
        break;
    default: break;
    }
    return request;
}
