// Meta-curves over the keys of a double-to-double variable.
#include <corbel/meta_curve.h>

#include "anim_state.h"

#include <corbel/animation_curves.h>
#include <corbel/critical_section.h>
#include <corbel/expression_links.h>
#include <corbel/fcurve.h>
#include <corbel/generic_objects.h>
#include <corbel/node_time.h>
#include <corbel/ui_helpers.h>
#include <kestral/tolerant_number.h>
#include <rask/fcurve.h>

#include <algorithm>
#include <memory>

using platform::ComPtr;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The kit curve of a variable, edited inside the variable's own lock; the
// change is announced to the variable's sinks except `skip` afterwards.
template <class Edit> bool EditKitCurve(IKQVarDoubleToDouble2* source, IUnknown* skip, Edit edit)
{
    // The edit callback reports whether it changed something, and only then are sinks told. That
    // happens after the section is left, so they do not run under the lock taken here. False also
    // covers a missing interface or a null curve.
    ComPtr<IFCurve> face;
    ComPtr<IKQCriticalSection> section;
    if (FAILED(source->QueryInterface(IID_IFCurve, face.put_void())) || !face ||
        FAILED(source->QueryInterface(IID_IKQCriticalSection, section.put_void())) || !section)
        return false;
    section->LockSection();
    RaskBaseFCurve* curve = nullptr;
    const bool changed = SUCCEEDED(face->GetCurve(&curve)) && curve && edit(*curve);
    section->UnlockSection();
    if (changed)
        face->CurveChanged(skip, TRUE);
    return changed;
}

} // namespace

STDMETHODIMP CKQBaseMetaCurve::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKQMetaCurve) {
        *ppv = static_cast<IKQMetaCurve*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(riid, ppv);
}

IKQGenericAnimUndo* CKQVarMetaCurve::s_pAnimUndo = nullptr;
LONG CKQVarMetaCurve::s_cRef = 0;
std::mutex CKQVarMetaCurve::s_oConstructorLock;

CKQVarMetaCurve::CKQVarMetaCurve()
{
    // One undo service is shared by all instances. This lock guards both the pointer and the
    // instance count, so two threads cannot create the service twice or release it while another
    // is starting to use it.
    std::lock_guard<std::mutex> hold(s_oConstructorLock);
    // Every edit may be recorded, so a meta-curve is made only with the undo
    // service; the creators hand the failure on instead of the object.
    if (!s_pAnimUndo) {
        m_construction =
            KQCoCreateInstance(CLSID_KqAnimUndo, IID_IKQGenericAnimUndo, reinterpret_cast<void**>(&s_pAnimUndo));
        if (FAILED(m_construction))
            s_pAnimUndo = nullptr;
    }
    // Counted even if the service could not be had, because the destructor runs for that object
    // too and takes one off.
    ++s_cRef;
}

CKQVarMetaCurve::~CKQVarMetaCurve()
{
    KQAnimHold<IKQVarDoubleToDouble2>(m_source, nullptr);
    DropSnapshot();
    std::lock_guard<std::mutex> hold(s_oConstructorLock);
    // The last instance gives the service back; the next constructor to run fetches it again.
    if (--s_cRef == 0 && s_pAnimUndo) {
        s_pAnimUndo->Release();
        s_pAnimUndo = nullptr;
    }
}

void CKQVarMetaCurve::DropSnapshot()
{
    delete m_snapshot;
    m_snapshot = nullptr;
}

// The returned pointer carries an extra reference that the caller must release. It keeps the curve
// alive through an edit even if SetCurve swaps the source meanwhile. With create false, null
// simply means there is no curve, and the result is S_OK.
IKQVarDoubleToDouble2* CKQVarMetaCurve::HoldSource(bool create, HRESULT* result)
{
    if (result)
        *result = S_OK;
    {
        Guard g(m_lock);
        if (m_source || !create) {
            if (m_source)
                m_source->AddRef();
            return m_source;
        }
    }
    // This function does not hold m_lock while creating, so m_source may have changed by the time
    // the lock is taken again and has to be tested afresh.
    const HRESULT hr = CreateSource();
    if (result)
        *result = hr;
    Guard g(m_lock);
    if (FAILED(hr) || !m_source) {
        // Success without a source is turned into E_FAIL, since SetKey and PasteKeys return this
        // code when they get null.
        if (result && SUCCEEDED(hr))
            *result = E_FAIL;
        return nullptr;
    }
    m_source->AddRef();
    return m_source;
}

// The lock has to be recursive: GetKeyParameter calls the sister conversion while already holding
// it.
double CKQVarMetaCurve::GlobalToLocalTime(double t)
{
    Guard g(m_lock);
    return KQAnimToLocalTime(m_source, t);
}

double CKQVarMetaCurve::LocalToGlobalTime(double t)
{
    Guard g(m_lock);
    return KQAnimToGlobalTime(m_source, t);
}

// Tries the timeline translation first, for the owner if there is one and otherwise for the
// source, and falls back to the curve's own global span. Both give a start and a duration, so 2
// and 3 come out as 2 to 5. On failure both outputs are 0.
HRESULT CKQVarMetaCurve::GetCurveTimeSpan(double* start, double* end)
{
    if (!start || !end)
        return E_POINTER;
    *start = *end = 0.0;
    ComPtr<IUnknown> object;
    {
        Guard g(m_lock);
        if (!m_source)
            return E_FAIL;
        IUnknown* owner = GetOwner();
        // Holding a reference here lets the translation below run without m_lock.
        object = ComPtr<IUnknown>(owner ? owner : static_cast<IUnknown*>(m_source));
    }
    double s = 0.0, duration = 0.0;
    if (SUCCEEDED(KQTranslateLocalSpanToCurrentTimeline(object.get(), &s, &duration))) {
        *start = s;
        *end = s + duration;
        return S_OK;
    }
    ComPtr<IFCurve> face;
    {
        Guard g(m_lock);
        // The lock was dropped in between, so the source is checked again.
        if (!m_source || FAILED(m_source->QueryInterface(IID_IFCurve, face.put_void())) || !face)
            return E_FAIL;
    }
    HRESULT hr = face->GetGlobalTimeSpan(&s, &duration);
    if (SUCCEEDED(hr)) {
        *start = s;
        *end = s + duration;
    }
    return hr;
}

STDMETHODIMP CKQVarMetaCurve::GetNumKeys(ULONG* count)
{
    if (!count)
        return E_POINTER;
    Guard g(m_lock);
    *count = 0;
    // No source counts as a curve without keys, not as an error; GetKeyParameter, in contrast,
    // fails without one.
    if (!m_source)
        return S_OK;
    LONG n = 0;
    const HRESULT hr = m_source->GetNumKeys(&n);
    *count = SUCCEEDED(hr) && n > 0 ? static_cast<ULONG>(n) : 0;
    return hr;
}

STDMETHODIMP CKQVarMetaCurve::GetKeyParameter(UINT index, double* time)
{
    if (!time)
        return E_POINTER;
    Guard g(m_lock);
    if (!m_source)
        return E_UNEXPECTED;
    double local = 0.0;
    const HRESULT hr = m_source->GetKeyTime(static_cast<LONG>(index), &local);
    if (SUCCEEDED(hr))
        *time = LocalToGlobalTime(local);
    return hr;
}

// Both times are on the source's local timeline, so callers convert first. The output is untouched
// on FALSE, which lets CutCopy and PasteKeys pass one variable as input and output and keep their
// own time when no key is near.
BOOL CKQVarMetaCurve::GetKeyTimeWithinEpsilon(double time, double* keyTime)
{
    Guard g(m_lock);
    if (!m_source || !keyTime)
        return FALSE;
    ComPtr<IFCurve> face;
    RaskBaseFCurve* curve = nullptr;
    if (FAILED(m_source->QueryInterface(IID_IFCurve, face.put_void())) || !face || FAILED(face->GetCurve(&curve)) ||
        !curve)
        return FALSE;
    double nearest = 0.0;
    if (!curve->GetNearestKeyParameter(time, nearest))
        return FALSE;
    // Both bounds are exclusive: a key exactly Epsilon away is not taken.
    if (time - CKQDouble::Epsilon < nearest && nearest < time + CKQDouble::Epsilon) {
        *keyTime = nearest;
        return TRUE;
    }
    return FALSE;
}

STDMETHODIMP CKQVarMetaCurve::Advise(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    // COM gives one IUnknown pointer per object, so sinks are stored and compared by it, whichever
    // interface the caller passed. Advising twice leaves a single entry, and one Unadvise removes
    // it. As the list does not count references, a sink has to unadvise before it is destroyed.
    IUnknown* identity = nullptr;
    HRESULT hr = sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr))
        return hr;
    identity->Release(); // the list holds no reference
    Guard g(m_lock);
    if (std::find(m_sinks.begin(), m_sinks.end(), identity) == m_sinks.end())
        m_sinks.push_back(identity);
    return S_OK;
}

STDMETHODIMP CKQVarMetaCurve::Unadvise(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    IUnknown* identity = nullptr;
    HRESULT hr = sink->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    if (FAILED(hr))
        return hr;
    identity->Release();
    Guard g(m_lock);
    auto found = std::find(m_sinks.begin(), m_sinks.end(), identity);
    if (found == m_sinks.end())
        return S_FALSE;
    m_sinks.erase(found);
    return S_OK;
}

// Ends an edit: clears m_busy, then tells the sinks except the originator. They are called from a
// counted copy of the list and outside the lock taken here, so a sink may advise or unadvise
// during the call without disturbing the loop.
BOOL CKQVarMetaCurve::SendNotification(IUnknown* originator)
{
    std::vector<IUnknown*> sinks;
    {
        Guard g(m_lock);
        sinks = m_sinks;
        for (IUnknown* s : sinks)
            s->AddRef();
        m_busy = 0;
    }
    ComPtr<IUnknown> from;
    // Reduced to its IUnknown so that it can match the stored pointers; with no originator, from
    // stays null and nobody is left out.
    if (originator)
        originator->QueryInterface(IID_IUnknown, from.put_void());
    IUnknown* self = static_cast<CKQCOMObject*>(this);
    for (IUnknown* s : sinks) {
        if (s != from.get()) {
            ComPtr<IKQMetaCurveNotifySink> sink;
            if (SUCCEEDED(s->QueryInterface(IID_IKQMetaCurveNotifySink, sink.put_void())) && sink)
                sink->OnMetaCurveChanged(self, 1);
        }
        s->Release();
    }
    return TRUE;
}

// The old source is let go before the new one is examined, so after a null, an expression or a
// failed query the meta-curve has none. An expression is turned down with S_FALSE, which passes
// SUCCEEDED.
HRESULT CKQVarMetaCurve::SetCurve(IUnknown* curve)
{
    Guard g(m_lock);
    KQAnimHold<IKQVarDoubleToDouble2>(m_source, nullptr);
    if (!curve)
        return S_OK;
    ComPtr<IUnknown> expression;
    if (SUCCEEDED(curve->QueryInterface(IID_IKQPropertyExpression, expression.put_void())) && expression)
        return S_FALSE;
    HRESULT hr = curve->QueryInterface(IID_IKQVarDoubleToDouble2, reinterpret_cast<void**>(&m_source));
    if (FAILED(hr))
        m_source = nullptr;
    return hr;
}

// Clones the curve as it is before an edit; RegisterUndo hands that clone on afterwards. The edit
// has to sit between the two calls. An older snapshot is replaced, so one edit can be prepared at
// a time.
HRESULT CKQVarMetaCurve::PrepareUndo()
{
    Guard g(m_lock);
    if (!m_source)
        return E_FAIL;
    ComPtr<IFCurve> face;
    HRESULT hr = m_source->QueryInterface(IID_IFCurve, face.put_void());
    if (FAILED(hr) || !face)
        return FAILED(hr) ? hr : E_FAIL;
    RaskBaseFCurve* curve = nullptr;
    hr = face->GetCurve(&curve);
    if (SUCCEEDED(hr) && curve) {
        DropSnapshot();
        m_snapshot = curve->Clone();
    }
    return hr;
}

HRESULT CKQVarMetaCurve::RegisterUndo()
{
    Guard g(m_lock);
    if (!s_pAnimUndo || !m_snapshot || !m_source) {
        DropSnapshot();
        return E_UNEXPECTED;
    }
    ComPtr<IFCurve> face;
    HRESULT hr = m_source->QueryInterface(IID_IFCurve, face.put_void());
    if (SUCCEEDED(hr) && face)
        hr = s_pAnimUndo->RegisterCurveUndo(face.get(), m_snapshot);
    // The snapshot is deleted whether or not registering worked, so the service must have taken
    // what it needs from it by the time its call returns.
    DropSnapshot();
    return hr;
}

STDMETHODIMP CKQVarMetaCurve::SetKey(double time, double tolerance, BOOL undo, IUnknown* originator)
{
    HRESULT hr = S_OK;
    // HoldSource has already counted this reference; the smart pointer takes it over and releases
    // it at the end of the scope.
    ComPtr<IKQVarDoubleToDouble2> source(HoldSource(true, &hr), false);
    if (!source)
        return hr;
    if (undo)
        PrepareUndo();
    const double local = GlobalToLocalTime(time);
    // The new key gets the value the curve already has at that time, or 0.0 if it cannot be
    // evaluated.
    double value = 0.0;
    if (FAILED(source->GetValueAt(local, &value)))
        value = 0.0;
    {
        Guard g(m_lock);
        m_busy = 1;
    }
    hr = source->SetKey(local, value, tolerance, static_cast<CKQCOMObject*>(this));
    if (undo)
        RegisterUndo();
    SendNotification(originator);
    return hr;
}

STDMETHODIMP CKQVarMetaCurve::RemoveKey(double time, double tolerance, BOOL undo, IUnknown* originator)
{
    // Unlike SetKey, this does not create a curve: without one there is nothing to remove, and
    // S_FALSE says so.
    ComPtr<IKQVarDoubleToDouble2> source(HoldSource(false), false);
    if (!source)
        return S_FALSE;
    if (undo)
        PrepareUndo();
    const double local = GlobalToLocalTime(time);
    {
        Guard g(m_lock);
        m_busy = 1;
    }
    const HRESULT hr = source->RemoveKey(local, tolerance, static_cast<CKQCOMObject*>(this));
    if (undo)
        RegisterUndo();
    SendNotification(originator);
    return hr;
}

STDMETHODIMP CKQVarMetaCurve::RemoveAllKeys(BOOL undo, IUnknown* originator)
{
    ComPtr<IKQVarDoubleToDouble2> source(HoldSource(false), false);
    if (!source)
        return S_FALSE;
    if (undo)
        PrepareUndo();
    {
        Guard g(m_lock);
        m_busy = 1;
    }
    const HRESULT hr = source->RemoveAllKeys(static_cast<CKQCOMObject*>(this));
    if (undo)
        RegisterUndo();
    SendNotification(originator);
    return hr;
}

// Works in three steps: check the destination frames, clear the keys found in them, then move.
// Times arrive on the global timeline and are converted in a copy, so the caller's array is left
// alone. S_FALSE means nothing was moved, whether for lack of a curve, of something to do, or
// because of a locked key.
STDMETHODIMP CKQVarMetaCurve::MoveKeys(double* times, UINT count, double offset, double tolerance, BOOL undo,
                                       IUnknown* originator)
{
    if (!times)
        return E_POINTER;
    if (offset == 0.0 || count == 0)
        return S_FALSE;
    ComPtr<IKQVarDoubleToDouble2> source(HoldSource(false), false);
    if (!source)
        return S_FALSE;
    if (undo)
        PrepareUndo();
    // The shift found for the first time is applied to all of them. If times 5 and 7 come in and 5
    // is 3 locally, delta is 2 and the local times are 3 and 5.
    const double delta = times[0] - GlobalToLocalTime(times[0]);
    std::vector<double> localTimes(times, times + count);
    for (double& t : localTimes)
        t -= delta;

    // Every destination frame is checked before anything moves: a frame whose
    // own keys are locked refuses the whole move.
    struct Frame {
        double low, high;
    };
    std::vector<Frame> cleared;
    bool refused = false;
    for (double t : localTimes) {
        // With no key at this time nothing will land in its destination frame, so that frame needs
        // no clearing.
        if (source->IsKeyAt(t, tolerance) != S_OK)
            continue;
        double at = 0.0, low = 0.0, high = 0.0;
        if (FAILED(KQGetAnimationTimeAndBounds(t + offset, &at, &low, &high, static_cast<IKQContent*>(nullptr))))
            low = high = t + offset;
        // A frame that holds one of the listed times is not cleared, because that would delete a
        // key waiting to be moved. Moving 1 and 2 by 1 sends the first key to 2, which is itself
        // listed, so it stays for the move.
        const bool listed = std::any_of(localTimes.begin(), localTimes.end(),
                                        [&](double other) { return low < other && other < high; });
        if (listed)
            continue;
        ComPtr<IFCurve> face;
        RaskBaseFCurve* curve = nullptr;
        if (FAILED(source->QueryInterface(IID_IFCurve, face.put_void())) || !face || FAILED(face->GetCurve(&curve)) ||
            !curve)
            continue;
        RaskDoubleArray keys;
        curve->GetKeyParameters(low, high, keys, 0, 1);
        for (int i = 0; i < keys.GetSize() && !refused; ++i) {
            // Either lock, on the key's time or on its value, is enough to refuse.
            for (auto kind : {RaskBaseFCurve::ParameterLocked, RaskBaseFCurve::ValueLocked}) {
                double key = keys[i];
                long set = 0;
                curve->GetConstraint(key, kind, set, 0.0);
                if (set)
                    refused = true;
            }
        }
        if (refused)
            break;
        if (!keys.IsEmpty())
            cleared.push_back({low, high});
    }
    // No edit took place, so SendNotification is not reached, and the snapshot and m_busy have to
    // be reset here.
    if (refused) {
        Guard g(m_lock);
        DropSnapshot();
        m_busy = 0;
        return S_FALSE;
    }
    {
        Guard g(m_lock);
        m_busy = 1;
    }
    IUnknown* self = static_cast<CKQCOMObject*>(this);
    // Clearing comes before the move; done afterwards, it would remove the keys that had just
    // arrived.
    if (!cleared.empty())
        EditKitCurve(source.get(), self, [&](RaskBaseFCurve& curve) {
            for (const Frame& f : cleared)
                curve.RemoveKeys(f.low, f.high, 0, 1);
            return true;
        });
    const HRESULT hr = source->MoveKeys(localTimes.data(), count, tolerance, offset, 0.0, self);
    if (undo)
        RegisterUndo();
    SendNotification(originator);
    return hr;
}

// Shared by CopyKeys and CutKeys. Only a cut sets m_busy, records undo and notifies. With no
// source or no keys it returns S_FALSE before writing to data or size.
HRESULT CKQVarMetaCurve::CutCopy(double start, double end, int mode, BYTE** data, ULONG* size, BOOL undo,
                                 IUnknown* originator, BOOL cut)
{
    if (!data || !size)
        return E_POINTER;
    ComPtr<IKQVarDoubleToDouble2> source(HoldSource(false), false);
    LONG keys = 0;
    if (!source || FAILED(source->GetNumKeys(&keys)) || keys == 0)
        return S_FALSE;
    if (cut) {
        Guard g(m_lock);
        m_busy = 1;
    }
    double ls = GlobalToLocalTime(start), le = GlobalToLocalTime(end);
    // Each end is pulled onto a key lying within Epsilon, so rounding in the time conversion does
    // not push a border key out of the range.
    GetKeyTimeWithinEpsilon(ls, &ls);
    GetKeyTimeWithinEpsilon(le, &le);
    ULONG bytes = 0;
    HRESULT hr;
    IUnknown* self = static_cast<CKQCOMObject*>(this);
    if (cut) {
        if (undo)
            PrepareUndo();
        hr = source->CutRange(ls, le, FALSE, mode, data, &bytes, self);
        if (undo)
            RegisterUndo();
        SendNotification(originator);
    } else {
        hr = source->CopyRange(ls, le, FALSE, mode, data, &bytes, self);
    }
    *size = bytes;
    return hr;
}

STDMETHODIMP CKQVarMetaCurve::CopyKeys(double start, double end, int mode, BYTE** data, ULONG* size)
{
    return CutCopy(start, end, mode, data, size, FALSE, nullptr, FALSE);
}

STDMETHODIMP CKQVarMetaCurve::CutKeys(double start, double end, int mode, BYTE** data, ULONG* size, BOOL,
                                      IUnknown* originator)
{
    // A cut is always recorded for undo.
    return CutCopy(start, end, mode, data, size, TRUE, originator, TRUE);
}

STDMETHODIMP CKQVarMetaCurve::PasteKeys(double start, double end, const BYTE* data, ULONG, BOOL undo,
                                        IUnknown* originator)
{
    if (!data)
        return E_POINTER;
    HRESULT hr = S_OK;
    // Pasting may create the curve, so it also works on a property that has no animation yet.
    ComPtr<IKQVarDoubleToDouble2> source(HoldSource(true, &hr), false);
    if (!source)
        return hr;
    {
        Guard g(m_lock);
        m_busy = 1;
    }
    // Taken after HoldSource, so a curve created for this paste is already there to be cloned.
    if (undo)
        PrepareUndo();
    double ls = GlobalToLocalTime(start), le = GlobalToLocalTime(end);
    GetKeyTimeWithinEpsilon(ls, &ls);
    GetKeyTimeWithinEpsilon(le, &le);
    double endTime = 0.0;
    hr = source->PasteRange(ls, le, FALSE, data, &endTime, static_cast<CKQCOMObject*>(this));
    if (undo)
        RegisterUndo();
    SendNotification(originator);
    return hr;
}
