// Shape meta-curves: the keys of a keyed-path wrapper as an IKQMetaCurve. The
// meta-curve never notifies from its own edits: the wrapper tells it of every
// change of its path, once per change or once per closed edit brace, and it
// passes that on to its listeners.
#include <corbel/shape_meta_curve.h>

#include "anim_state.h"
#include "frame_window.h"
#include "shape_undo_event.h"

#include <corbel/auto_lock.h>
#include <corbel/node_time.h>
#include <kestral/tolerant_number.h>

#include <cstdint>
#include <cwchar>
#include <new>

using platform::ComPtr;

namespace {

// Presents a path wrapper's keys in global time, while the wrapper stores them in the owner's
// local time. An edit takes its own reference to the wrapper, creates an undo event if wanted,
// converts the times and then changes the wrapper. The wrapper answers through Notify, which fans
// out to the advised listeners. Cut and copy pack keys into the clipboard buffer with times
// relative to the range, and paste rescales them into the target range. The two derived classes
// add an owner and an identifier, one built from a DISPID and the other from a property GUID.
constexpr double kShapeEpsilon = CKQDouble::Epsilon;
// A DISPID in decimal with its sign and terminator.
constexpr int kDispidTextLength = 12;

// Edits of several wrapper calls reach the listeners as one change.
class WrapperBrace {
public:
    explicit WrapperBrace(IKQMipWrapper* wrapper)
    {
        // A wrapper without IKQEditBrace leaves m_brace empty; the edits still work, but are not
        // grouped.
        if (SUCCEEDED(wrapper->QueryInterface(IID_IKQEditBrace, m_brace.put_void())) && m_brace)
            m_brace->OpenBrace(2);
    }
    ~WrapperBrace()
    {
        // Running in the destructor closes the brace on early returns too; an open brace would
        // hold back the change notice.
        if (m_brace)
            m_brace->CloseBrace();
    }
    // A copy would close the same brace a second time.
    WrapperBrace(const WrapperBrace&) = delete;
    WrapperBrace& operator=(const WrapperBrace&) = delete;

private:
    ComPtr<IKQEditBrace> m_brace;
};

// Records the edit for undo when asked; an event the manager refuses goes
// with the last reference.
ComPtr<CShapeMetaUndoEvent> RecordUndo(BOOL undo, CKQShapeMetaCurve* curve, const char* name)
{
    // Callers keep the returned pointer in a local until their edit is over, so the event outlives
    // the change it records. It is empty when undo is not wanted or memory runs out, and the edit
    // goes ahead anyway.
    if (!undo)
        return {};
    ComPtr<CShapeMetaUndoEvent> event(new (std::nothrow) CShapeMetaUndoEvent(curve, name, name));
    if (event)
        event->Register(nullptr);
    return event;
}

} // namespace

// ---- Construction ---------------------------------------------------------------------

CKQShapeMetaCurve::CKQShapeMetaCurve(IKQMipWrapper* wrapper)
{
    // Without a usable wrapper the object still exists, but its reading and editing methods answer
    // E_UNEXPECTED.
    if (wrapper && SUCCEEDED(wrapper->QueryInterface(IID_IKQMipWrapper, reinterpret_cast<void**>(&m_wrapper))) &&
        m_wrapper)
        m_wrapper->RegisterForNotify(static_cast<IKqNotifySink*>(this));
    else
        m_wrapper = nullptr;
}

CKQShapeMetaCurve::~CKQShapeMetaCurve()
{
    if (m_wrapper) {
        // Unregistering comes before the release: other holders may keep the wrapper alive, and it
        // would go on notifying a destroyed object.
        m_wrapper->UnregisterForNotify(static_cast<IKqNotifySink*>(this));
        m_wrapper->Release();
    }
}

STDMETHODIMP CKQShapeMetaCurve::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv && riid == IID_IKqNotifySink) {
        *ppv = static_cast<IKqNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return CKQBaseMetaCurve::QueryInterface(riid, ppv);
}

// Returns a counted reference taken under the lock, so the wrapper stays alive for the whole call
// without the lock being held. Callers adopt it with ComPtr(..., false); a plain ComPtr would add
// a second reference and leak one.
IKQMipWrapper* CKQShapeMetaCurve::HoldWrapper()
{
    CKQAutoLock hold(&m_lock);
    if (m_wrapper)
        m_wrapper->AddRef();
    return m_wrapper;
}

// ---- Time --------------------------------------------------------------------------------

double CKQShapeMetaCurve::GlobalToLocalTime(double t)
{
    return KQAnimToLocalTime(GetOwner(), t);
}

double CKQShapeMetaCurve::LocalToGlobalTime(double t)
{
    return KQAnimToGlobalTime(GetOwner(), t);
}

HRESULT CKQShapeMetaCurve::GetCurveTimeSpan(double* start, double* end)
{
    if (!start || !end)
        return E_POINTER;
    *start = *end = 0.0;
    IUnknown* owner = GetOwner();
    // A curve without an owner has the empty span 0 to 0, and that counts as success.
    if (!owner)
        return S_OK;
    double s = 0.0, duration = 0.0;
    const HRESULT hr = KQTranslateLocalSpanToCurrentTimeline(owner, &s, &duration);
    if (SUCCEEDED(hr)) {
        *start = s;
        *end = s + duration;
    }
    return hr;
}

// The frame is found in global time and its three values are converted afterwards. All three must
// be converted, as the wrapper compares them with local key times.
void CKQShapeMetaCurve::LocalFrameWindow(double time, double& t, double& low, double& high)
{
    KQAnimFrameWindow(time, t, low, high);
    t = GlobalToLocalTime(t);
    low = GlobalToLocalTime(low);
    high = GlobalToLocalTime(high);
}

// ---- Listeners ---------------------------------------------------------------------------

STDMETHODIMP CKQShapeMetaCurve::Advise(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    // COM promises one IUnknown pointer per object, so a listener is recognised whichever of its
    // interfaces it passes to Advise and later to Unadvise.
    ComPtr<IUnknown> identity;
    if (HRESULT hr = sink->QueryInterface(IID_IUnknown, identity.put_void()); FAILED(hr))
        return hr;
    const HRESULT hr = m_listeners.Advise(identity.get());
    // S_FALSE from the list is no error for the caller, who sees S_OK.
    return hr == S_FALSE ? S_OK : hr;
}

STDMETHODIMP CKQShapeMetaCurve::Unadvise(IUnknown* sink)
{
    if (!sink)
        return E_POINTER;
    ComPtr<IUnknown> identity;
    if (HRESULT hr = sink->QueryInterface(IID_IUnknown, identity.put_void()); FAILED(hr))
        return hr;
    return m_listeners.Unadvise(identity.get());
}

HRESULT CKQShapeMetaCurve::CListeners::NotifyThisSink(IUnknown* sink, void* curve)
{
    ComPtr<IKQMetaCurveNotifySink> face;
    // A listener that lacks the sink interface is skipped with S_OK.
    if (FAILED(sink->QueryInterface(IID_IKQMetaCurveNotifySink, face.put_void())) || !face)
        return S_OK;
    // The void pointer has to be an IUnknown pointer to begin with, as SendNotification passes it;
    // another base pointer would be misread by this cast.
    return face->OnMetaCurveChanged(static_cast<IUnknown*>(curve), 1);
}

BOOL CKQShapeMetaCurve::SendNotification(IUnknown* originator, BOOL)
{
    ComPtr<IUnknown> from;
    // The originator is reduced to its identity to match what Advise stored. With a null
    // originator nobody is left out.
    if (originator)
        originator->QueryInterface(IID_IUnknown, from.put_void());
    m_listeners.NotifyAllSinksExcept(from.get(), static_cast<IUnknown*>(static_cast<CKQCOMObject*>(this)));
    return TRUE;
}

STDMETHODIMP CKQShapeMetaCurve::Notify(const wchar_t*, ULONG, const VARIANT*)
{
    // The wrapper does not say who made the change, so the listener that caused an edit hears of
    // it as well.
    SendNotification(nullptr, TRUE);
    return S_OK;
}

// ---- Reading -------------------------------------------------------------------------------

STDMETHODIMP CKQShapeMetaCurve::GetType(GUID* type)
{
    if (!type)
        return E_POINTER;
    *type = KQMETACURVE_TYPE_Shape;
    return S_OK;
}

STDMETHODIMP CKQShapeMetaCurve::GetNumKeys(ULONG* count)
{
    if (!count)
        return E_POINTER;
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    return wrapper->GetNumKeys(count);
}

STDMETHODIMP CKQShapeMetaCurve::GetKeyParameter(UINT index, double* time)
{
    if (!time)
        return E_POINTER;
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    RaskDoubleArray keys;
    // The index counts the wrapper's current keys from 0. One past the end gives S_FALSE and
    // leaves time untouched.
    if (wrapper->GetAllKeyParameters(&keys) != S_OK || index >= static_cast<UINT>(keys.GetSize()))
        return S_FALSE;
    *time = LocalToGlobalTime(keys[static_cast<int>(index)]);
    return S_OK;
}

STDMETHODIMP CKQShapeMetaCurve::HasTempValue()
{
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    double t = 0.0;
    // The answer is the wrapper's return code; the time itself is dropped.
    return wrapper->GetTempPathTime(&t);
}

// ---- Edits -----------------------------------------------------------------------------------

STDMETHODIMP CKQShapeMetaCurve::SetKey(double time, double, BOOL undo, IUnknown*)
{
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    // The event is created before the path is touched, so it can still see the state to go back
    // to.
    ComPtr<CShapeMetaUndoEvent> event = RecordUndo(undo, this, "Set Shape key");
    double t = time, low = time, high = time;
    LocalFrameWindow(time, t, low, high);
    // The key holds the path as it shows at that time, a temporary path included.
    RaskPath2fProp1d path;
    wrapper->Eval(t, 0.5, t - low, &path);
    return wrapper->MergeAndCreateKey(low, high, t, &path, 0, 1);
}

STDMETHODIMP CKQShapeMetaCurve::RemoveKey(double time, double, BOOL undo, IUnknown*)
{
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    ComPtr<CShapeMetaUndoEvent> event = RecordUndo(undo, this, "Remove Shape key");
    double t = time, low = time, high = time;
    LocalFrameWindow(time, t, low, high);
    // Removal covers the whole frame around the time, so the caller need not hit the key's exact
    // time. S_OK does not tell whether a key was there.
    wrapper->RemoveKeys(low, high, 0, 1);
    return S_OK;
}

STDMETHODIMP CKQShapeMetaCurve::RemoveAllKeys(BOOL undo, IUnknown*)
{
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    ComPtr<CShapeMetaUndoEvent> event = RecordUndo(undo, this, "Remove all Shape keys");
    double smallest = 0.0, largest = 0.0;
    // The range runs from the first key to the last, both taken from the wrapper. Without keys
    // there is no range, hence S_FALSE.
    if (wrapper->GetSmallestKeyParameter(&smallest) != S_OK || wrapper->GetLargestKeyParameter(&largest) != S_OK)
        return S_FALSE;
    return wrapper->RemoveKeys(smallest, largest, 0, 0);
}

STDMETHODIMP CKQShapeMetaCurve::MoveKeys(double* times, UINT count, double offset, double tolerance, BOOL undo,
                                         IUnknown*)
{
    if (!times)
        return E_POINTER;
    if (offset == 0.0 || count == 0)
        return S_FALSE;
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    ComPtr<CShapeMetaUndoEvent> event = RecordUndo(undo, this, "Move Shape keys");
    // One offset, taken at the first time, serves for all keys. If global 12 is local 2, delta is
    // 10 and a key at global 14 is looked up at local 4.
    const double delta = times[0] - GlobalToLocalTime(times[0]);
    // The old paths are read from this copy, since the originals are removed first. Moving keys at
    // 1 and 2 by 1 in place would put the first onto the second before that one had moved.
    ComPtr<IKQMipWrapper> before;
    if (HRESULT hr = wrapper->Clone(before.put()); FAILED(hr))
        return hr;
    WrapperBrace brace(wrapper.get());
    for (UINT i = 0; i < count; ++i) {
        const double local = times[i] - delta;
        if (wrapper->IsKey(local, tolerance) == S_OK)
            wrapper->RemoveKey(local, tolerance);
    }
    for (UINT i = 0; i < count; ++i) {
        const double local = times[i] - delta;
        // Times that had no key before the move are passed over; otherwise the move would create
        // keys out of interpolated paths.
        if (before->IsKey(local, tolerance) != S_OK)
            continue;
        RaskPath2fProp1d path;
        before->Eval(local, 0.5, 0.5, &path);
        double t = local + offset, low = t, high = t;
        KQAnimFrameWindow(local + offset, t, low, high);
        wrapper->MergeAndCreateKey(low, high, t, &path, 0, 1);
    }
    return S_OK;
}

HRESULT CKQShapeMetaCurve::CutCopy(double start, double end, int, BYTE** data, ULONG* size, BOOL undo, IUnknown*,
                                   BOOL cut)
{
    if (!data || !size)
        return E_POINTER;
    *data = nullptr;
    *size = 0;
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    RaskDoubleArray keys;
    if (wrapper->GetAllKeyParameters(&keys) != S_OK || keys.IsEmpty())
        return S_FALSE;
    const double ls = GlobalToLocalTime(start), le = GlobalToLocalTime(end);
    // Relies on the key times being in ascending order. A range that falls between keys passes
    // this test: keys at 0 and 10 with a range of 3 to 6 give S_OK and a buffer with no keys.
    if (keys[0] > le + kShapeEpsilon || keys[keys.GetSize() - 1] < ls - kShapeEpsilon)
        return S_FALSE;
    ComPtr<CShapeMetaUndoEvent> event = RecordUndo(cut && undo, this, "Cut Shape keys");
    std::vector<KQShapeKey> copied;
    for (int i = 0; i < keys.GetSize(); ++i) {
        const double k = keys[i];
        // The tolerance keeps a key on the edge of the range from being lost to rounding in the
        // time conversion.
        if (k < ls - kShapeEpsilon || k > le + kShapeEpsilon)
            continue;
        // Times are stored relative to the start of the range, so a key at local 7 in a range from
        // 5 is written as 2. PasteKeys adds its own start back.
        KQShapeKey key{k - ls, {}};
        wrapper->Eval(k, 0.5, 0.5, &key.path);
        copied.push_back(std::move(key));
    }
    // The buffer is complete before anything is removed, so a failed allocation leaves the keys in
    // place.
    if (HRESULT hr = KQWriteShapeKeys(copied, end - start, data, size); FAILED(hr))
        return hr;
    // Uses the same widened range as the copy loop, so the keys removed are the ones in the
    // buffer.
    if (cut)
        wrapper->RemoveKeys(ls - kShapeEpsilon, le + kShapeEpsilon, 0, 0);
    return S_OK;
}

STDMETHODIMP CKQShapeMetaCurve::CopyKeys(double start, double end, int mode, BYTE** data, ULONG* size)
{
    return CutCopy(start, end, mode, data, size, FALSE, nullptr, FALSE);
}

STDMETHODIMP CKQShapeMetaCurve::CutKeys(double start, double end, int mode, BYTE** data, ULONG* size, BOOL,
                                        IUnknown* originator)
{
    // A cut is always recorded for undo.
    return CutCopy(start, end, mode, data, size, TRUE, originator, TRUE);
}

STDMETHODIMP CKQShapeMetaCurve::PasteKeys(double start, double end, const BYTE* data, ULONG size, BOOL undo, IUnknown*)
{
    if (!data)
        return E_POINTER;
    ComPtr<IKQMipWrapper> wrapper(HoldWrapper(), false);
    if (!wrapper)
        return E_UNEXPECTED;
    // The whole buffer is checked before the wrapper changes.
    double span = 0.0;
    std::vector<KQShapeKey> keys;
    if (HRESULT hr = KQReadShapeKeys(data, size, &span, &keys); FAILED(hr))
        return hr;
    ComPtr<CShapeMetaUndoEvent> event = RecordUndo(undo, this, "Paste Shape keys");
    const double ls = GlobalToLocalTime(start);
    WrapperBrace brace(wrapper.get());
    // With start equal to end the keys are inserted without clearing a range first.
    if (start != end)
        wrapper->RemoveKeys(ls, GlobalToLocalTime(end), 0, 1);
    // Stretches the copied span to the target: a span of 4 pasted into 10 to 18 has scale 2, so a
    // key stored at 1 lands 2 after the start. If either length is zero the original spacing
    // stays.
    const double scale = (end - start) != 0.0 && span != 0.0 ? (end - start) / span : 1.0;
    for (KQShapeKey& key : keys) {
        double t = ls + key.time * scale, low = t, high = t;
        KQAnimFrameWindow(ls + key.time * scale, t, low, high);
        wrapper->MergeAndCreateKey(low, high, t, &key.path, 0, 1);
    }
    return S_OK;
}

// ---- The two owners ---------------------------------------------------------------------------

CKQOleShapeMetaCurve::CKQOleShapeMetaCurve(long dispid, IUnknown* owner, IKQMipWrapper* wrapper)
    : CKQShapeMetaCurve(wrapper), m_dispid(dispid)
{
    // The owner is called without a test, so it must not be null; CreateInstance checks that
    // before constructing.
    if (FAILED(owner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_owner))))
        m_owner = nullptr;
}

CKQOleShapeMetaCurve::~CKQOleShapeMetaCurve()
{
    if (m_owner)
        m_owner->Release();
}

HRESULT CKQOleShapeMetaCurve::CreateInstance(long dispid, IUnknown* owner, IKQMipWrapper* wrapper,
                                             CKQOleShapeMetaCurve** out)
{
    if (!owner || !wrapper || !out)
        return E_POINTER;
    *out = new (std::nothrow) CKQOleShapeMetaCurve(dispid, owner, wrapper);
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQOleShapeMetaCurve::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    if (clsid)
        *clsid = KQMETACURVE_TYPE_Shape;
    // The cookie serves for comparing owners. On 64-bit Windows the cast keeps just the low 32
    // bits, so it cannot be turned back into a pointer.
    if (cookie)
        *cookie = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(m_owner));
    if (name) {
        // The longest DISPID, -2147483648, takes 11 characters and the terminator makes 12. When
        // the buffer is too short, clsid and cookie have already been filled in.
        if (cch < kDispidTextLength)
            return E_INVALIDARG;
        std::swprintf(name, static_cast<std::size_t>(cch), L"%ld", m_dispid);
    }
    return S_OK;
}

CKQPropShapeMetaCurve::CKQPropShapeMetaCurve(GUID property, ULONG index, IUnknown* owner, IKQMipWrapper* wrapper)
    : CKQShapeMetaCurve(wrapper), m_index(index), m_property(property)
{
    // Holds the owner by its IUnknown, so the cookie is the same whichever interface the creator
    // passed.
    if (FAILED(owner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_owner))))
        m_owner = nullptr;
}

CKQPropShapeMetaCurve::~CKQPropShapeMetaCurve()
{
    if (m_owner)
        m_owner->Release();
}

HRESULT CKQPropShapeMetaCurve::CreateInstance(GUID property, ULONG index, IUnknown* owner, IKQMipWrapper* wrapper,
                                              CKQPropShapeMetaCurve** out)
{
    if (!owner || !wrapper || !out)
        return E_POINTER;
    *out = new (std::nothrow) CKQPropShapeMetaCurve(property, index, owner, wrapper);
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQPropShapeMetaCurve::GetIdentifier(GUID* clsid, ULONG* cookie, wchar_t* name, int cch)
{
    if (clsid)
        *clsid = KQMETACURVE_TYPE_Shape;
    if (cookie)
        *cookie = static_cast<ULONG>(reinterpret_cast<std::uintptr_t>(m_owner));
    // The GUID is formatted into a local buffer of full size, which leaves the caller's name and
    // cch to KQMetaCurveCopyIdentifier, whose result is returned.
    wchar_t text[kKQGuidTextLength] = {};
    StringFromGUID2(m_property, text, static_cast<int>(kKQGuidTextLength));
    return KQMetaCurveCopyIdentifier(text, name, cch);
}
