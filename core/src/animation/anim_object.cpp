// The shared behaviour of animation objects whose animation is a curve found
// through a source lookup.
#include <corbel/anim_object.h>

#include "anim_state.h"

#include <corbel/anim_hierarchy.h>
#include <corbel/animation_curves.h>
#include <corbel/expression_links.h>
#include <corbel/fcurve.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/meta_curve_mgr.h>
#include <corbel/multi_curve_clip_data.h>
#include <corbel/node_time.h>
#include <corbel/ui_helpers.h>

using platform::ComPtr;

namespace {

// Looks up a face through the object's own GetSource, which lets the shared methods below work for
// different kinds of objects. S_FALSE gives a null face without being an error, and `result`
// passes the distinction on.
template <class Face> ComPtr<Face> SourceOf(CKQBaseAnimObjectEx& object, REFIID iid, HRESULT* result = nullptr)
{
    ComPtr<Face> face;
    const HRESULT hr = object.GetSource(iid, face.put_void());
    if (result)
        *result = hr;
    if (hr != S_OK)
        face = nullptr;
    return face;
}

// Asks an expression node one question; true when it answered with a zero status.
bool ExpressionAnswers(IKQRequestData* request, REFGUID question)
{
    tagKQGRAPHQUERYPARAM param;
    KQGraphQueryParamInit(&param, question);
    tagKQQUERYRESULT result;
    KQQueryResultInit(&result, nullptr);
    return SUCCEEDED(request->RequestData(nullptr, &param, &result)) && !result.bFound;
}

} // namespace

// A null source and one without the interface both count as having no temporary value, so callers
// can pass the outcome of a lookup unchecked.
bool KQAnimHasTempValue(IUnknown* source)
{
    ComPtr<IKQTemporaryValue> temp;
    if (!source || FAILED(source->QueryInterface(IID_IKQTemporaryValue, temp.put_void())) || !temp)
        return false;
    BOOL has = FALSE;
    return temp->HasTempValue(&has) == S_OK && has;
}

// Describes a curve at a local time as state bits. With keys at 1, 2 and 3, time 1.5 gives
// ANIMATED, KEYBEFORE and KEYAFTER but not KEY, while time 0.5 gives ANIMATED and KEYAFTER. The
// curve must not be null.
ULONG KQAnimCurveState(IKQVarDoubleToDouble2* curve, double localTime, const std::function<bool()>& hasTempValue)
{
    ULONG state = KQANIMSTATE_BOUND | KQANIMSTATE_VALID;
    LONG keys = 0;
    if (SUCCEEDED(curve->GetNumKeys(&keys)) && keys > 0) {
        state |= KQANIMSTATE_ANIMATED;
        if (curve->IsKeyAt(localTime, kKQDefaultKeyTolerance) == S_OK)
            state |= KQANIMSTATE_KEY;
        double found = 0.0;
        if (curve->GetPreviousKey(localTime, &found, kKQDefaultKeyTolerance) == S_OK)
            state |= KQANIMSTATE_KEYBEFORE;
        if (curve->GetNextKey(localTime, &found, kKQDefaultKeyTolerance) == S_OK)
            state |= KQANIMSTATE_KEYAFTER;
        // Asked last and just for curves with keys, so `hasTempValue` may be costly. A curve
        // without keys does not report a temporary value through this state.
        if (hasTempValue())
            state |= KQANIMSTATE_TEMPVALUE;
    }
    unsigned type = 0;
    // Read outside the key test, so a curve without keys reports its type too. Types other than 1
    // to 3 set no type bit.
    if (SUCCEEDED(curve->GetCurveType(&type))) {
        if (type == 1)
            state |= KQANIMSTATE_TYPE1;
        else if (type == 2)
            state |= KQANIMSTATE_TYPE2;
        else if (type == 3)
            state |= KQANIMSTATE_TYPE3;
    }
    return state;
}

// Returns 0 when there is no expression, so the result also serves as a yes-or-no test. The FIRST
// and SECOND bits appear just together with KQANIMSTATE_EXPRESSION.
ULONG KQAnimExpressionBits(IUnknown* curve)
{
    ComPtr<IUnknown> expression;
    if (!curve || FAILED(curve->QueryInterface(IID_IKQPropertyExpression, expression.put_void())) || !expression)
        return 0;
    ULONG bits = KQANIMSTATE_EXPRESSION;
    ComPtr<IKQRequestData> request;
    if (SUCCEEDED(curve->QueryInterface(IID_IKQRequestData, request.put_void())) && request) {
        if (ExpressionAnswers(request.get(), KQREQUEST_ExpressionFirst))
            bits |= KQANIMSTATE_EXPRESSION_FIRST;
        if (ExpressionAnswers(request.get(), KQREQUEST_ExpressionSecond))
            bits |= KQANIMSTATE_EXPRESSION_SECOND;
    }
    return bits;
}

double KQAnimRoundToFrame(double t)
{
    double rounded = t;
    // A failed rounding gives back the original time, whatever was written to `rounded` meanwhile.
    if (FAILED(KQRoundFrameBoundery(t, &rounded, static_cast<IKQContent*>(nullptr))))
        rounded = t;
    return rounded;
}

// Same fallback as the conversions in the hierarchy class, for callers that hold a bare node: a
// null node or a failed translation leaves the time as it is.
double KQAnimToLocalTime(IUnknown* node, double t)
{
    double local = t;
    if (!node || FAILED(KQTranslateCurrentTimelineToLocal(node, &local)))
        return t;
    return local;
}

double KQAnimToGlobalTime(IUnknown* node, double t)
{
    double global = t;
    if (!node || FAILED(KQTranslateLocalToCurrentTimeline(node, &global)))
        return t;
    return global;
}

double KQAnimTimelineOffset(IUnknown* node)
{
    ComPtr<IUnknown> unknown;
    // The offset is requested on the node's IUnknown, and a failure at either step comes back as
    // an offset of 0.0.
    if (!node || FAILED(node->QueryInterface(IID_IUnknown, unknown.put_void())) || !unknown)
        return 0.0;
    double offset = 0.0;
    return SUCCEEDED(KQGetNodeTimelineTimeOffset(unknown.get(), offset)) ? offset : 0.0;
}

// Puts several curves behind one meta curve. Entries that are null or lack the interface are
// skipped, so fewer than `count` curves may end up in the manager. The caller owns the reference
// returned in `out`.
HRESULT KQAnimSummarize(IUnknown** curves, ULONG count, IKQMetaCurve** out)
{
    // The manager keeps meta-curve faces, whatever face the caller holds.
    std::vector<ComPtr<IKQMetaCurve>> faces;
    for (ULONG i = 0; i < count; ++i) {
        ComPtr<IKQMetaCurve> face;
        if (curves[i] && SUCCEEDED(curves[i]->QueryInterface(IID_IKQMetaCurve, face.put_void())) && face)
            faces.push_back(std::move(face));
    }
    // Plain pointers for AddCurves, borrowed from `faces`, which has to stay alive until the call
    // returns.
    std::vector<IKQMetaCurve*> list;
    for (auto& face : faces)
        list.push_back(face.get());
    ComPtr<IKQMetaCurveMgr> manager;
    HRESULT hr = KQCoCreateInstance(CLSID_KQMetaCurveMgr, IID_IKQMetaCurveMgr, manager.put_void());
    if (FAILED(hr))
        return hr;
    hr = manager->AddCurves(list.data(), static_cast<ULONG>(list.size()), FALSE, nullptr);
    if (FAILED(hr))
        return hr;
    return manager->QueryInterface(IID_IKQMetaCurve, reinterpret_cast<void**>(out));
}

// Deletes the objects but not the array that lists them, and leaves the old pointers in it. Null
// entries do no harm, as deleting null does nothing.
void KQDestructElements(CKqBaseAnimObject** objects, int count)
{
    if (!objects)
        return;
    for (int i = 0; i < count; ++i)
        delete objects[i];
}

// Reads the value through GetValue and converts it to a double. The time is a by-value parameter,
// so GetValue may write to it without affecting the caller; `value` is set on success alone.
HRESULT CKQBaseAnimObjectEx::ValueAt(double localTime, double* value)
{
    CKQVariant read;
    HRESULT hr = GetValue(&localTime, read);
    if (FAILED(hr))
        return hr;
    CKQVariant asDouble;
    hr = KQVariantChangeType(asDouble, read, VT_R8);
    if (FAILED(hr))
        return hr;
    *value = asDouble.Get().dblVal;
    return S_OK;
}

// An object without a curve is still reported as bound and valid. Otherwise the time is converted
// once and the temporary value is looked up on demand.
short CKQBaseAnimObjectEx::GetState(double t)
{
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return static_cast<short>(KQANIMSTATE_BOUND | KQANIMSTATE_VALID);
    return static_cast<short>(KQAnimCurveState(curve.get(), ConvertToLocalTime(t), [this] {
        auto temp = SourceOf<IUnknown>(*this, IID_IKQTemporaryValue);
        return KQAnimHasTempValue(temp.get());
    }));
}

// Builds on GetState and adds the expression bits, the reverse of the proxy class, where GetState
// calls GetStateEx. A class that overrides GetState in that way has to override this too, or the
// two would call each other endlessly.
ULONG CKQBaseAnimObjectEx::GetStateEx(double t)
{
    ULONG state = static_cast<ULONG>(static_cast<LONG>(GetState(t)));
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    return curve ? state | KQAnimExpressionBits(curve.get()) : state;
}

// Sets a key at a local time and creates the curve if the lookup succeeded without finding one.
// Undo is registered first, before the curve exists or changes.
HRESULT CKQBaseAnimObjectEx::InternalSetKey(double localTime, double value, int registerUndo)
{
    if (registerUndo)
        RegisterUndo();
    HRESULT hr = S_OK;
    auto variable = SourceOf<IKQVarDoubleToDouble>(*this, IID_IKQVarDoubleToDouble, &hr);
    if (FAILED(hr))
        return hr;
    if (!variable) {
        hr = CreateSource(IID_IKQVarDoubleToDouble, variable.put_void());
        if (FAILED(hr))
            return hr;
        // Guards against a CreateSource that reports success without delivering a face, which
        // would otherwise lead to a call through null.
        if (!variable)
            return E_FAIL;
    }
    return variable->SetKey(localTime, value, kKQDefaultKeyTolerance, nullptr);
}

void CKQBaseAnimObjectEx::SetKeyWithValue(double t, double value, tagKQAnimProxy_SetKeyType)
{
    InternalSetKey(ConvertToLocalTime(t), value, 1);
}

// Keys the current value at t, subject to `type`. IFCHANGED does nothing for an unanimated object
// still at its default. IFEDITED keys an object with a temporary value and leaves an animated one
// without it alone. Any other type skips these tests.
void CKQBaseAnimObjectEx::SetKeyEx(double t, tagKQAnim_SetKeyType type)
{
    HRESULT hr = S_OK;
    auto variable = SourceOf<IKQVarDoubleToDouble>(*this, IID_IKQVarDoubleToDouble, &hr);
    if (FAILED(hr))
        return;
    const double local = ConvertToLocalTime(t);
    CKQVariant value;
    bool read = false;
    if (type == KQANIM_SETKEY_IFCHANGED) {
        VARIANT* defaultValue = GetDefaultValue();
        if (defaultValue && !KQAnimIsAnimated(variable.get())) {
            double at = local;
            if (FAILED(GetValue(&at, value)))
                return;
            read = true;
            CKQVariant asDefault(*defaultValue);
            // S_OK means the two values compare as equal. An unanimated object with a default of 0
            // and a value of 0 therefore gets no curve.
            if (KQVariantCompare(value, asDefault) == S_OK)
                return;
        }
    } else if (type == KQANIM_SETKEY_IFEDITED) {
        if (!variable || !KQAnimHasTempValue(variable.get())) {
            // An unanimated object with a default is judged by the IFCHANGED rule instead. That
            // branch does not call SetKeyEx again, so the recursion is one level deep.
            if (!KQAnimIsAnimated(variable.get()) && GetDefaultValue())
                SetKeyEx(t, KQANIM_SETKEY_IFCHANGED);
            return;
        }
    }
    // Skipped when the default comparison has already read the value. The time is copied again
    // because GetValue takes it through a non-const pointer.
    if (!read) {
        double at = local;
        if (FAILED(GetValue(&at, value)))
            return;
    }
    // Placed after the checks above so that a request which sets no key because of them registers
    // no undo.
    RegisterUndo();
    if (!variable && (FAILED(CreateSource(IID_IKQVarDoubleToDouble, variable.put_void())) || !variable))
        return;
    CKQVariant asDouble;
    if (FAILED(KQVariantChangeType(asDouble, value, VT_R8)))
        return;
    variable->SetKey(local, asDouble.Get().dblVal, kKQDefaultKeyTolerance, nullptr);
}

void CKQBaseAnimObjectEx::RemoveKey(double t)
{
    RegisterUndo();
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return;
    const double local = ConvertToLocalTime(t);
    // The key at this time is unlocked before it is removed, with the same tolerance in both
    // calls.
    curve->UnlockKeys(local, local, FALSE, FALSE, kKQDefaultKeyTolerance, nullptr);
    curve->RemoveKey(local, kKQDefaultKeyTolerance, nullptr);
}

// Empties the curve but keeps it attached, while the hierarchy class detaches its curves. The
// value at t becomes the curve's constant value, so the property does not jump at that moment.
void CKQBaseAnimObjectEx::RemoveAnimation(double t)
{
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return;
    RegisterUndo();
    double value = 0.0;
    // Must run before RemoveAllKeys, since afterwards the curve no longer has the keys that
    // produce this value.
    curve->GetValueAt(ConvertToLocalTime(t), &value);
    double first = 0.0, last = 0.0;
    // The first and last key bound the range to unlock, so locked keys anywhere on the curve are
    // covered before all keys are removed.
    curve->GetFirstKey(&first);
    curve->GetLastKey(&last);
    curve->UnlockKeys(first, last, FALSE, FALSE, 0.0, nullptr);
    curve->RemoveAllKeys(nullptr);
    curve->SetConstantValue(t, value, nullptr);
}

int CKQBaseAnimObjectEx::GetFirstKey(double* t)
{
    if (!t)
        return 0;
    auto variable = SourceOf<IKQVarDoubleToDouble>(*this, IID_IKQVarDoubleToDouble);
    double found = 0.0;
    // Anything but S_OK, including a success code for an empty curve, counts as no key and leaves
    // `t` untouched.
    if (!variable || variable->GetFirstKey(&found) != S_OK)
        return 0;
    *t = ConvertToGlobalTime(found);
    return 1;
}

int CKQBaseAnimObjectEx::GetLastKey(double* t)
{
    if (!t)
        return 0;
    auto variable = SourceOf<IKQVarDoubleToDouble>(*this, IID_IKQVarDoubleToDouble);
    double found = 0.0;
    if (!variable || variable->GetLastKey(&found) != S_OK)
        return 0;
    *t = ConvertToGlobalTime(found);
    return 1;
}

// Finds the key after t: global time goes in, the curve is searched in local time, and the hit is
// rounded to a frame there before it is converted back.
int CKQBaseAnimObjectEx::GetNextKey(double t, double* next)
{
    if (!next)
        return 0;
    auto variable = SourceOf<IKQVarDoubleToDouble>(*this, IID_IKQVarDoubleToDouble);
    double found = 0.0;
    if (!variable || variable->GetNextKey(ConvertToLocalTime(t), &found, kKQDefaultKeyTolerance) != S_OK)
        return 0;
    *next = ConvertToGlobalTime(KQAnimRoundToFrame(found));
    return 1;
}

int CKQBaseAnimObjectEx::GetPrevKey(double t, double* previous)
{
    if (!previous)
        return 0;
    auto variable = SourceOf<IKQVarDoubleToDouble>(*this, IID_IKQVarDoubleToDouble);
    double found = 0.0;
    // The search starts from local time and uses the default tolerance, the same one with which
    // the state and removal methods recognise a key.
    if (!variable || variable->GetPreviousKey(ConvertToLocalTime(t), &found, kKQDefaultKeyTolerance) != S_OK)
        return 0;
    *previous = ConvertToGlobalTime(KQAnimRoundToFrame(found));
    return 1;
}

// Changes an existing curve and returns 0 when there is none; unlike the key-setting methods it
// does not create one.
int CKQBaseAnimObjectEx::SetCurveType(unsigned int type)
{
    RegisterUndo();
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return 0;
    return SUCCEEDED(curve->SetDefaultSegmentType(static_cast<LONG>(type), nullptr)) ? 1 : 0;
}

int CKQBaseAnimObjectEx::IsKeyLocked(double t0, double t1, int selector1, int selector2)
{
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return 0;
    // Stays FALSE if the query fails, so a failed call reads as unlocked. The selectors are handed
    // on unchanged.
    BOOL locked = FALSE;
    curve->AreKeysLocked(ConvertToLocalTime(t0), ConvertToLocalTime(t1), selector1, selector2, kKQDefaultKeyTolerance,
                         &locked);
    return locked ? 1 : 0;
}

int CKQBaseAnimObjectEx::IsCutCopyEnabled(double t)
{
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return 0;
    ComPtr<IUnknown> data;
    // Just a probe: a curve that does not offer IID_IFCurve cannot be cut or copied. The pointer
    // itself is not used and is released on return.
    if (curve->QueryInterface(IID_IFCurve, data.put_void()) == E_NOINTERFACE)
        return 0;
    return curve->IsKeyAt(ConvertToLocalTime(t), kKQDefaultKeyTolerance) == S_OK ? 1 : 0;
}

// Puts the value at t into `data` if there is a key at that time. GetState takes global time and
// ValueAt local time, hence the conversion between them.
int CKQBaseAnimObjectEx::CopyKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    if (!data || !(GetState(t) & KQANIMSTATE_KEY))
        return 0;
    const double local = ConvertToLocalTime(t);
    wchar_t name[kKQClipFieldLength] = {};
    GUID effect = GUID_NULL;
    GetStringIdentifier(name, kKQClipFieldLength);
    GetEffectCLSID(&effect);
    double value = 0.0;
    if (FAILED(ValueAt(local, &value)))
        return 0;
    return data->AddCurve(effect, name, KQCLIPTYPE_PropertyCurve, 1, value) ? 1 : 0;
}

// Removes the key after the copy has succeeded, so a key that could not be copied stays on the
// curve.
int CKQBaseAnimObjectEx::CutKeyToClipDataObject(double t, CWriteMultiCurveClipData* data)
{
    if (!CopyKeyToClipDataObject(t, data))
        return 0;
    RemoveKey(t);
    return 1;
}

// Looks for an entry with this object's effect and identifier, the pair under which
// CopyKeyToClipDataObject stored it. Without a match nothing is changed; otherwise InternalSetKey
// registers undo and creates a missing curve.
int CKQBaseAnimObjectEx::PasteKeyFromClipDataObject(double t, CReadMultiCurveClipData* data, int)
{
    if (!data || !data->IsCurveOnClipboard())
        return 0;
    wchar_t name[kKQClipFieldLength] = {};
    GUID effect = GUID_NULL;
    GetStringIdentifier(name, kKQClipFieldLength);
    GetEffectCLSID(&effect);
    double value = 0.0;
    if (!data->GetCurveValueForPaste(effect, name, 0, &value))
        return 0;
    InternalSetKey(ConvertToLocalTime(t), value, 1);
    return 1;
}

// Writes the curve straight to the clipboard, in contrast to the key methods, which fill a data
// object supplied by the caller.
int CKQBaseAnimObjectEx::CopyAnimation()
{
    CWriteMultiCurveClipData writer;
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2);
    if (!curve)
        return 0;
    wchar_t name[kKQClipFieldLength] = {};
    GUID effect = GUID_NULL;
    GetStringIdentifier(name, kKQClipFieldLength);
    GetEffectCLSID(&effect);
    BYTE* buffer = nullptr;
    ULONG size = 0;
    if (FAILED(curve->CopyRange(0.0, 0.0, TRUE, FALSE, &buffer, &size, nullptr)) || !buffer)
        return 0;
    const int added = writer.AddCurve(effect, name, KQCLIPTYPE_PropertyCurve, 0, 1, buffer, size);
    // CopyRange allocated the buffer and this method frees it on both outcomes of AddCurve. The
    // writer therefore must not depend on it when the clipboard is written afterwards.
    CoTaskMemFree(buffer);
    // The clipboard is written when the curve was added, so a failed add does not replace its
    // content.
    return added && writer.WriteDataToClipboard() ? 1 : 0;
}

int CKQBaseAnimObjectEx::PasteAnimation()
{
    wchar_t name[kKQClipFieldLength] = {};
    GUID effect = GUID_NULL;
    GetStringIdentifier(name, kKQClipFieldLength);
    GetEffectCLSID(&effect);
    CReadMultiCurveClipData reader;
    if (!reader.IsCurveOnClipboard())
        return 0;
    int whole = 0;
    void* buffer = nullptr;
    unsigned long size = 0;
    if (!reader.GetCurveBufferForPaste(effect, name, 1, &whole, &buffer, &size) || !buffer)
        return 0;
    HRESULT hr = S_OK;
    auto curve = SourceOf<IKQVarDoubleToDouble2>(*this, IID_IKQVarDoubleToDouble2, &hr);
    // S_FALSE means there is no curve yet, so one is created to paste into. An error code from the
    // lookup skips both the creation and the paste.
    if (hr == S_FALSE)
        hr = CreateSource(IID_IKQVarDoubleToDouble2, curve.put_void());
    int pasted = 0;
    if (hr == S_OK && curve) {
        double end = 0.0;
        pasted = SUCCEEDED(curve->PasteRange(0.0, 0.0, TRUE, static_cast<const BYTE*>(buffer), &end, nullptr)) ? 1 : 0;
    }
    // The failure cases above fall through to this point instead of returning, so the buffer is
    // freed whether or not the paste worked.
    CoTaskMemFree(buffer);
    return pasted;
}
