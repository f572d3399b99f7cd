// The animatable variable: shell, faces, announcements, temporary values,
// graph requests, properties and persistence.
#include "animation/var_double_to_double.h"

#include "module.h"

#include <corbel/undo.h>

#include <corbel/class_factory.h>
#include <corbel/cpm.h>
#include <corbel/expression_links.h>
#include <corbel/graph_connections.h>
#include <corbel/message_box.h>
#include <corbel/stream_helper.h>
#include <corbel/variables.h>

#include <platform/resource.h>

#include <algorithm>
#include <cstring>
#include <new>

using platform::ComPtr;

namespace dovrik {

namespace {

using ModuleLock = CKqClassFactory<CKQVarDoubleToDouble, 2, 0>;

constexpr const wchar_t* kPropertyName = L"Animation Curve Property";

} // namespace

// ---- shell ---------------------------------------------------------------------

CKQVarDoubleToDouble::CKQVarDoubleToDouble()
{
    // The result of the lock call is kept so that the destructor undoes exactly what succeeded
    // here. The critical section must exist before SetOuterUnknown runs, because the
    // implementation's constructor already enters it through Hold.
    m_holdsModuleLock = ModuleLock::LockModule();
    InitializeCriticalSection(&m_lock);
}

CKQVarDoubleToDouble::~CKQVarDoubleToDouble()
{
    // The implementation goes first: its destructor calls Revert, which enters the shell's
    // critical section, so that section has to outlive it.
    delete m_impl;
    DeleteCriticalSection(&m_lock);
    if (m_holdsModuleLock)
        ModuleLock::UnlockModule();
}

// Second stage of construction. The shell holds the reference count and the critical section,
// while the implementation created here holds the curve and nearly all interfaces. With no outer
// object the shell becomes its own controlling unknown. Call it once per shell, since m_impl is
// assigned without looking at an earlier value; allocation failure comes back as E_OUTOFMEMORY.
HRESULT CKQVarDoubleToDouble::SetOuterUnknown(IUnknown* outer)
{
    m_impl = new (std::nothrow) CKQImplVarDoubleToDouble(this, outer ? outer : static_cast<IUnknown*>(this));
    return m_impl ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQVarDoubleToDouble::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_INVALIDARG;
    *ppv = nullptr;
    // IUnknown is answered here with one fixed pointer, because COM compares objects by their
    // IUnknown address. The implementation's faces lead back to the controlling unknown for the
    // same answer.
    if (riid == IID_IUnknown || riid == IID_IKQAggregatableClone) {
        *ppv = static_cast<IKQAggregatableClone*>(this);
        AddRef();
        return S_OK;
    }
    if (riid == IID_IKQInnerUnknown) {
        *ppv = static_cast<IKQInnerUnknown*>(&m_inner);
        AddRef();
        return S_OK;
    }
    // Before SetOuterUnknown has succeeded there is no implementation, so just the interfaces
    // answered above are available.
    return m_impl ? m_impl->FindFace(riid, ppv) : E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CKQVarDoubleToDouble::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

STDMETHODIMP_(ULONG) CKQVarDoubleToDouble::Release()
{
    // The decremented value is kept in a local because the object may be gone after the delete,
    // and reading m_refs again could see another thread's change.
    const LONG left = --m_refs;
    if (left == 0) {
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left);
}

STDMETHODIMP CKQVarDoubleToDouble::XInner::ReplaceOuter(IUnknown* outer, LONG* count)
{
    if (!outer || !count)
        return E_POINTER;
    CKQImplVarDoubleToDouble* impl = m_shell->m_impl;
    if (!impl)
        return E_UNEXPECTED;
    impl->SetControllingUnknown(outer);
    *count = impl->InnerCount();
    const LONG old = m_shell->m_refs.load();
    m_shell->m_refs.store(old > *count ? old - *count : *count - old);
    return S_OK;
}

// Produces a new shell with its own implementation copied from this one. The result is returned
// through the requested interface, so the caller ends up with exactly one reference on the copy.
STDMETHODIMP CKQVarDoubleToDouble::Clone(IUnknown* outer, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_impl)
        return E_UNEXPECTED;
    // A caller that names no outer object wants the whole object copied. If this shell is
    // aggregated, the controlling unknown answers with a different cloneable object, and the
    // request is passed up to it. When the answer is this shell itself, copying continues here,
    // which also ends the recursion.
    if (!outer) {
        ComPtr<IKQAggregatableClone> top;
        HRESULT hr = m_impl->QueryInterface(IID_IKQAggregatableClone, top.put_void());
        if (FAILED(hr))
            return hr;
        if (top.get() != static_cast<IKQAggregatableClone*>(this))
            return top->Clone(nullptr, riid, out);
    }
    auto* shell = new (std::nothrow) CKQVarDoubleToDouble();
    if (!shell)
        return E_OUTOFMEMORY;
    {
        // The source stays locked while its fields and curve are read, so the copy cannot mix
        // states from before and after an edit on another thread.
        CKQImplVarDoubleToDouble::Hold copying(*m_impl);
        shell->m_impl =
            new (std::nothrow) CKQImplVarDoubleToDouble(*m_impl, shell, outer ? outer : static_cast<IUnknown*>(shell));
    }
    // A constructor cannot return an error, so the copy constructor records a failed curve clone
    // in its whole flag and the check is made here.
    if (!shell->m_impl || !shell->m_impl->IsWhole()) {
        shell->Release();
        return E_OUTOFMEMORY;
    }
    HRESULT hr = shell->QueryInterface(riid, out);
    // Drops the creation reference. If QueryInterface succeeded, the caller's reference keeps the
    // copy alive; if it failed, this call destroys the copy.
    shell->Release();
    return hr;
}

// ---- implementation: life ------------------------------------------------------

CKQImplVarDoubleToDouble::CKQImplVarDoubleToDouble(CKQVarDoubleToDouble* shell, IUnknown* controlling)
    : m_fcurve(this), m_shell(shell), m_controlling(controlling), m_propertySinks(shell->GetLock())
{
    tagKQMEDIAPORTINFO info;
    info.strName = kKQAnimationOutputPort;
    CKQPortOut* port = nullptr;
    // A failed port creation is tolerated: m_port stays null, and both Announce and the destructor
    // test for that.
    if (SUCCEEDED(CKQPortOut::CreateInstance(static_cast<IKQRequestData*>(this), &info, &port))) {
        Hold hold(*this);
        m_port = port;
    }
}

CKQImplVarDoubleToDouble::CKQImplVarDoubleToDouble(const CKQImplVarDoubleToDouble& other, CKQVarDoubleToDouble* shell,
                                                   IUnknown* controlling)
    : CKQImplVarDoubleToDouble(shell, controlling)
{
    m_dirty = other.m_dirty;
    m_name = other.m_name;
    m_hasName = other.m_hasName;
    m_minimum = other.m_minimum;
    m_maximum = other.m_maximum;
    // The live curve is what gets copied, and m_permanent is not carried over. A temporary value
    // in force therefore becomes ordinary curve content in the copy; Clone with kind 2 puts the
    // permanent curve back afterwards.
    if (other.m_curve) {
        m_curve.reset(other.m_curve->Clone());
        m_whole = m_curve != nullptr;
    }
}

CKQImplVarDoubleToDouble::~CKQImplVarDoubleToDouble()
{
    if (m_port) {
        // Other holders may still have references to the port, so releasing it does not guarantee
        // its end. It is terminated first because it was created with a pointer to this object,
        // which is about to disappear.
        m_port->Terminate();
        m_port->Release();
        m_port = nullptr;
    }
    DropFromPropertiesManager();
    // Reverting also unregisters this object from the temporary value manager. No announcement is
    // made, as listeners must not be called with an object that is being destroyed.
    Revert(false);
    m_aliases.RemoveAllAliases();
}

// Called by the shell's QueryInterface to find an interface on the implementation. It must not
// call this class's own QueryInterface, which goes to the controlling unknown and would come
// straight back here; the fallback names the base class explicitly for that reason.
HRESULT CKQImplVarDoubleToDouble::FindFace(REFIID riid, void** ppv)
{
    IUnknown* face = nullptr;
    if (riid == IID_IKQGraphDataAliases || riid == IID_IKQGraphDataAliases2)
        face = static_cast<IKQGraphDataAliases2*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist)
        face = static_cast<IPersistStream*>(this);
    else if (riid == IID_IKQProperties)
        face = static_cast<IKQProperties*>(this);
    else if (riid == IID_IKQGeneric)
        face = static_cast<IKQGeneric*>(this);
    else if (riid == IID_IKQVar || riid == IID_IKQVarDoubleToDouble || riid == IID_IKQVarDoubleToDouble2)
        face = static_cast<IKQVarDoubleToDouble2*>(this);
    else if (riid == IID_IFCurve)
        face = &m_fcurve;
    else if (riid == IID_IKQFCurveInfo)
        face = static_cast<IKQFCurveInfo*>(this);
    else if (riid == IID_IKQTemporaryValue)
        face = static_cast<IKQTemporaryValue*>(this);
    else if (riid == view::IID_IKQObjectCopy)
        face = static_cast<view::IKQObjectCopy*>(this);
    if (!face)
        return CKQBaseMediaNode::QueryInterface(riid, ppv);
    *ppv = face;
    // Goes through the face, so the reference is counted on the controlling unknown and also in
    // m_innerCount.
    face->AddRef();
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::QueryInterface(REFIID riid, void** ppv)
{
    return m_controlling->QueryInterface(riid, ppv);
}

// The lifetime belongs to the controlling unknown. m_innerCount separately tracks how many of its
// references were taken through the implementation, a figure ReplaceOuter reports when the outer
// object changes.
STDMETHODIMP_(ULONG) CKQImplVarDoubleToDouble::AddRef()
{
    ++m_innerCount;
    return m_controlling->AddRef();
}

STDMETHODIMP_(ULONG) CKQImplVarDoubleToDouble::Release()
{
    // The count is adjusted before the outer Release, because that call may destroy this object
    // and no member may be touched after it.
    --m_innerCount;
    return m_controlling->Release();
}

void CKQImplVarDoubleToDouble::Lock()
{
    // A critical section can be entered again by the thread that owns it. Methods here depend on
    // that: SetTempValue, for example, calls Eval and Revert, which take their own Hold, while its
    // Hold is still in place.
    EnterCriticalSection(m_shell->GetLock());
}

void CKQImplVarDoubleToDouble::Unlock()
{
    LeaveCriticalSection(m_shell->GetLock());
}

// Opens a bracket that keeps the lock across several calls from outside. Brackets nest: two calls
// give depth 2, and the owning thread is recorded just for the first. Each successful call needs a
// matching UnlockSection on the same thread.
STDMETHODIMP CKQImplVarDoubleToDouble::LockSection()
{
    Lock();
    if (m_bracketDepth++ == 0)
        m_bracketOwner.store(std::this_thread::get_id());
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::UnlockSection()
{
    // Refuses an unmatched call or one from another thread, since leaving a critical section the
    // thread does not own corrupts its state.
    if (m_bracketDepth <= 0 || m_bracketOwner.load() != std::this_thread::get_id())
        return E_UNEXPECTED;
    // The owner is cleared while the lock is still held, so the next thread to enter cannot have
    // its own record overwritten.
    if (--m_bracketDepth == 0)
        m_bracketOwner.store(std::thread::id{});
    Unlock();
    return S_OK;
}

bool CKQImplVarDoubleToDouble::HeldInBracket() const
{
    return m_bracketOwner.load() == std::this_thread::get_id();
}

// Decides which curve pointer a caller may see. Inside its own bracket the calling thread gets the
// real curve, as nobody else can change it meanwhile. Otherwise it gets a clone owned by
// m_handedOut, so the raw pointer stays usable after the lock is released. Callers never own the
// result.
RaskBaseFCurve* CKQImplVarDoubleToDouble::HandOut(RaskBaseFCurve* curve)
{
    if (!curve || HeldInBracket())
        return curve;
    // Reuses the latest clone while neither the source pointer nor the generation has changed. Two
    // reads in a row share one clone; a read after Announce has raised m_generation makes a new
    // one.
    if (!m_handedOut.empty() && m_lastSource == curve && m_lastGeneration == m_generation)
        return m_handedOut.back().get();
    std::unique_ptr<RaskBaseFCurve> copy(curve->Clone());
    if (!copy)
        return nullptr;
    m_handedOut.push_back(std::move(copy));
    m_lastSource = curve;
    m_lastGeneration = m_generation;
    return m_handedOut.back().get();
}

// Limits a value to the range, bounds included. With a range of 0 to 10, 12 becomes 10, -3 becomes
// 0 and 10 is returned unchanged.
double CKQImplVarDoubleToDouble::Clamp(double value) const
{
    if (value < m_minimum)
        return m_minimum;
    if (value > m_maximum)
        return m_maximum;
    return value;
}

// ---- announcements -------------------------------------------------------------

void CKQImplVarDoubleToDouble::Announce(IUnknown* sender)
{
    // The sink lists are copied under the lock and walked without it, because a sink may advise,
    // unadvise or edit the curve from inside its callback.
    std::vector<VarSink> varSinks;
    std::vector<IKqAnimNotifySink*> curveSinks;
    long dispid = 0;
    {
        Hold hold(*this);
        m_aliasesValid.exchange(0);
        m_dirty = 1;
        ++m_generation;
        // Within BeginChanges the notification is only remembered. The dirty mark, alias
        // invalidation and new generation have already taken effect, so readers see the edit at
        // once; EndChanges sends the announcement later.
        if (m_changeDepth != 0) {
            m_changePending = true;
            return;
        }
        varSinks = m_varSinks;
        curveSinks = m_curveSinks;
        m_changePending = false;
        // The numeric identifier passed to curve sinks is the first bytes of the parameter GUID,
        // the same place where LoadOld stores the identifier from an old stream.
        std::memcpy(&dispid, &m_parameter, sizeof dispid);
    }

    ComPtr<IKqAnimNotifySink> senderCurveSink;
    ComPtr<IKQVarNotifySink> senderVarSink;
    if (sender) {
        // The sender may be known by a different interface pointer from the one it registered.
        // Asking it for both sink interfaces gives pointers that can be compared with the lists,
        // so a sender is not told of its own change.
        sender->QueryInterface(IID_IKqAnimNotifySink, senderCurveSink.put_void());
        sender->QueryInterface(IID_IKQVarNotifySink, senderVarSink.put_void());
    }
    for (IKqAnimNotifySink* sink : curveSinks) {
        if (sink == senderCurveSink.get() || static_cast<IUnknown*>(sink) == sender)
            continue;
        {
            // An earlier callback or another thread may have removed this sink since the list was
            // copied. Checking again and taking the reference under one lock keeps the sink alive
            // during the call that follows outside the lock.
            Hold hold(*this);
            if (std::find(m_curveSinks.begin(), m_curveSinks.end(), sink) == m_curveSinks.end())
                continue;
            sink->AddRef();
        }
        sink->OnAnimChanged(&m_fcurve, dispid);
        sink->Release();
    }
    for (const VarSink& entry : varSinks) {
        if (entry.sink == senderVarSink.get())
            continue;
        {
            Hold hold(*this);
            // Here the key must match as well as the pointer, because one sink can be registered
            // under several keys and lose just one of them.
            auto it = std::find_if(m_varSinks.begin(), m_varSinks.end(), [&](const VarSink& registered) {
                return registered.sink == entry.sink && registered.key == entry.key;
            });
            if (it == m_varSinks.end())
                continue;
            entry.sink->AddRef();
        }
        entry.sink->VarChanged(entry.key, sender);
        entry.sink->Release();
    }
    CKQPortOut* port = nullptr;
    {
        Hold hold(*this);
        port = m_port;
        // The reference keeps the port alive for the notification, which is sent without this
        // method's lock.
        if (port)
            port->AddRef();
    }
    if (port) {
        tagKQGRAPHNOTIFICATION notification;
        KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Empty, 11);
        static_cast<IKQNotify*>(port)->Notify(nullptr, &notification);
        port->Release();
    }
}

// Registers a sink under a key. The same pair twice gives S_FALSE and no second entry. The list
// stores a plain pointer without adding a reference, so the caller must unadvise before the sink
// goes away.
STDMETHODIMP CKQImplVarDoubleToDouble::AdviseVarSink(REFGUID key, IKQVarNotifySink* sink)
{
    if (!sink)
        return E_POINTER;
    Hold hold(*this);
    for (const VarSink& entry : m_varSinks)
        if (entry.sink == sink && entry.key == key)
            return S_FALSE;
    try {
        m_varSinks.push_back({key, sink});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::UnadviseVarSink(IKQVarNotifySink* sink)
{
    if (!sink)
        return E_POINTER;
    Hold hold(*this);
    // Removes the first entry for the sink, whatever its key. A sink registered under two keys
    // therefore needs two calls.
    auto it = std::find_if(m_varSinks.begin(), m_varSinks.end(), [&](const VarSink& e) { return e.sink == sink; });
    if (it == m_varSinks.end())
        return S_FALSE;
    m_varSinks.erase(it);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::BeginChanges(LONG)
{
    Hold hold(*this);
    ++m_changeDepth;
    return S_OK;
}

// Closes one level of batching and announces when the outermost level closes with a change
// pending. For example, two BeginChanges, then EndChanges(TRUE) and EndChanges(FALSE), take the
// depth 2, 1, 0 and produce one announcement, carrying the sender of the last call.
STDMETHODIMP CKQImplVarDoubleToDouble::EndChanges(BOOL changed, IUnknown* sender)
{
    bool announce = false;
    {
        Hold hold(*this);
        if (changed)
            m_changePending = true;
        if (m_changeDepth > 0 && --m_changeDepth == 0 && m_changePending)
            announce = true;
    }
    // Made after the Hold has ended, so sinks do not run under the lock taken here.
    if (announce)
        Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetChangeDepth(LONG* depth)
{
    if (!depth)
        return E_POINTER;
    Hold hold(*this);
    *depth = m_changeDepth;
    return S_OK;
}

// ---- temporary values ----------------------------------------------------------

HRESULT CKQImplVarDoubleToDouble::Revert(bool announce)
{
    {
        Hold hold(*this);
        if (!m_permanent)
            return S_FALSE;
        // The saved content is assigned back rather than the pointer swapped, so the address of
        // the live curve stays the same for a bracket holder.
        if (m_curve)
            m_curve->Assign(*m_permanent);
        m_permanent.reset();
        CurveEdited();
        ComPtr<IKQTemporaryValueManager> manager;
        if (SUCCEEDED(KQGetTemporaryValueManager(manager.put_void())) && manager)
            manager->UnregisterTemporaryValue(this);
    }
    if (announce)
        Announce(nullptr);
    return S_OK;
}

// Makes the temporary state permanent by discarding the saved curve. The live curve does not
// change, so sinks are not notified, but what Save would write does, hence the dirty mark.
void CKQImplVarDoubleToDouble::Commit()
{
    Hold hold(*this);
    if (!m_permanent)
        return;
    m_permanent.reset();
    m_dirty = 1;
    m_aliasesValid.exchange(0);
    ComPtr<IKQTemporaryValueManager> manager;
    if (SUCCEEDED(KQGetTemporaryValueManager(manager.put_void())) && manager)
        manager->UnregisterTemporaryValue(this);
}

// Sets a key that can later be reverted or committed. It needs a curve with at least one key.
// S_FALSE means the value already equals the permanent one, so no temporary value remains.
STDMETHODIMP CKQImplVarDoubleToDouble::SetTempValue(double time, double value, double tolerance, IUnknown* sender)
{
    Hold hold(*this);
    if (!m_curve || m_curve->GetNumKeys() == 0)
        return E_UNEXPECTED;
    double current = 0.0;
    // Evaluates the permanent curve, not the live one. If it gives 5 at this time while a
    // temporary 7 is in force, asking for 5 reverts and announces; asking for 5 again finds
    // nothing to revert and stays silent.
    Eval(time, FALSE, &current);
    if (current == value) {
        if (Revert(false) == S_OK) {
            hold.Release();
            Announce(sender);
        }
        return S_FALSE;
    }
    if (m_permanent) {
        // Each temporary value starts again from the permanent curve, so they do not pile up.
        // Setting one at time 1 and then one at time 2 leaves just the key change at time 2.
        m_curve->Assign(*m_permanent);
    } else {
        m_permanent.reset(m_curve->Clone());
        if (!m_permanent)
            return E_FAIL;
    }
    CurveEdited();
    auto restore = [&](HRESULT failure) {
        m_curve->Assign(*m_permanent);
        m_permanent.reset();
        return failure;
    };
    HRESULT hr = SetKeyCore(time, value, tolerance, TRUE);
    if (FAILED(hr))
        return restore(hr);
    ComPtr<IKQTemporaryValueManager> manager;
    hr = KQGetTemporaryValueManager(manager.put_void());
    if (FAILED(hr) || !manager)
        return restore(FAILED(hr) ? hr : E_UNEXPECTED);
    hr = manager->RegisterTemporaryValue(this);
    if (FAILED(hr))
        return restore(hr);
    // The lock is given up by hand because sinks must not be called under this method's Hold.
    hold.Release();
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::RemoveTempValue(IUnknown* sender)
{
    HRESULT hr = Revert(false);
    if (hr == S_OK)
        Announce(sender);
    return hr;
}

STDMETHODIMP CKQImplVarDoubleToDouble::HasTempValue(BOOL* has)
{
    if (!has)
        return E_POINTER;
    Hold hold(*this);
    *has = m_permanent ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::Eval(double time, int live, double* value)
{
    if (!value)
        return E_POINTER;
    Hold hold(*this);
    // With live set, or with no temporary value, the live curve is used; otherwise the saved
    // permanent one. Either result is clamped to the range.
    const RaskBaseFCurve* curve = (live || !m_permanent) ? m_curve.get() : m_permanent.get();
    if (!curve)
        return E_POINTER;
    *value = Clamp(curve->Eval(time, 0));
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::CommitTempValue()
{
    Hold hold(*this);
    if (!m_permanent)
        return S_FALSE;
    Commit();
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetFCurve(ULONG kind, RaskBaseFCurve** out)
{
    if (!out)
        return E_POINTER;
    Hold hold(*this);
    // Kind 1 asks for the live curve including a temporary value; other kinds get the permanent
    // curve while a temporary value exists. Without one, both are the live curve.
    RaskBaseFCurve* curve = (kind != 1 && m_permanent) ? m_permanent.get() : m_curve.get();
    *out = HandOut(curve);
    return *out ? S_OK : E_FAIL;
}

// Replaces the curve's content. Mode 2 first drops any temporary value, so the new content is
// permanent. Mode 4 saves the current curve first if needed, so the new content is temporary.
// Other modes write the live curve and leave the temporary state as it is. The new curve must be
// of the same kind as the present one.
STDMETHODIMP CKQImplVarDoubleToDouble::SetFCurve(ULONG mode, RaskBaseFCurve* curve, IUnknown* sender)
{
    if (!curve)
        return E_POINTER;
    {
        Hold hold(*this);
        if (mode == 2)
            Revert(false);
        if (!m_curve || m_curve->GetKind() != curve->GetKind())
            return E_FAIL;
        if (mode == 4 && !m_permanent) {
            m_permanent.reset(m_curve->Clone());
            if (!m_permanent)
                return E_OUTOFMEMORY;
        }
        // Assigning is skipped when the caller edited the live curve in place, having received its
        // real pointer from GetFCurve inside a bracket.
        if (curve != m_curve.get() && !m_curve->Assign(*curve))
            return E_FAIL;
        CurveEdited();
        if (m_permanent) {
            ComPtr<IKQTemporaryValueManager> manager;
            if (SUCCEEDED(KQGetTemporaryValueManager(manager.put_void())) && manager)
                manager->RegisterTemporaryValue(this);
        }
    }
    Announce(sender);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::Clone(ULONG kind, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IKQAggregatableClone> top;
    // Starts at the controlling unknown so that an aggregated object is copied with its outer
    // part.
    HRESULT hr = m_controlling->QueryInterface(IID_IKQAggregatableClone, top.put_void());
    if (FAILED(hr))
        return hr;
    ComPtr<IUnknown> copy;
    {
        Hold hold(*this);
        hr = top->Clone(nullptr, IID_IUnknown, copy.put_void());
        if (FAILED(hr))
            return hr;
        // The copy was made from the live curve. Kind 2 asks for the permanent state, so the saved
        // curve is written over it; the surrounding Hold keeps m_permanent in place between the
        // two steps.
        if (kind == 2 && m_permanent) {
            ComPtr<IFCurve> face;
            if (SUCCEEDED(copy->QueryInterface(IID_IFCurve, face.put_void())))
                face->AssignCurve(m_permanent.get());
        }
    }
    return copy->QueryInterface(riid, out);
}

STDMETHODIMP CKQImplVarDoubleToDouble::Clone(REFIID riid, void** out)
{
    return Clone(1, riid, out);
}

STDMETHODIMP CKQImplVarDoubleToDouble::CloneVariable(REFIID riid, void** out, LONG kind)
{
    return Clone(static_cast<ULONG>(kind), riid, out);
}

// ---- graph requests ------------------------------------------------------------

STDMETHODIMP CKQImplVarDoubleToDouble::RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    // The records are the graph queries' own: the time follows the request's
    // span, the value and the identifier follow the result object.
    if (param->cbSize < KQGRAPHQUERYPARAM_SIZE - 16 ||
        (data->cbSize != KQOBJECTRESULT_SIZE && data->cbSize != KQQUERYRESULT_SIZE))
        return S_FALSE;
    if (param->idDataType != KQDATATYPE_GRAPHQUERY)
        return E_FAIL;
    // The size alone does not prove the record's layout, so the data type is checked too. The
    // requests that use the query pointer first test this flag.
    const bool identifierRecord = data->cbSize == KQQUERYRESULT_SIZE && data->idDataType == KQDATATYPE_QUERYRESULT;
    auto* result = static_cast<tagKQOBJECTRESULT*>(data);
    auto* query = static_cast<tagKQQUERYRESULT*>(data);
    const GUID request = param->idRequest;

    if (request == KQREQUEST_GETPROPERTYID) {
        if (!identifierRecord)
            return E_FAIL;
        Hold hold(*this);
        query->idProperty = m_propertyId;
        return S_OK;
    }
    if (request == KQREQUEST_SETPROPERTYID) {
        if (!identifierRecord)
            return E_FAIL;
        bool changed = false;
        {
            Hold hold(*this);
            if (query->idProperty != m_propertyId) {
                m_propertyId = query->idProperty;
                m_dirty = 1;
                changed = true;
            }
        }
        if (changed) {
            // Sent after the Hold has ended, and just when the identifier differed, so setting the
            // same identifier twice notifies once.
            KQPropertyChange change{KQPROPID_VarPropertyId, nullptr, nullptr, nullptr, 0};
            m_propertySinks.NotifyAll(&change);
        }
        return S_OK;
    }
    if (request == KQREQUEST_VARIABLEVALUE)
        return Eval(static_cast<tagKQGRAPHQUERYPARAM*>(param)->tTime.seconds, TRUE, &result->dValue);
    if (request == KQREQUEST_FINDNODE) {
        if (!identifierRecord)
            return E_FAIL;
        // The flag is set on a match and otherwise left alone, so one record can be passed over
        // several nodes without a later one erasing the hit. The caller must clear it beforehand.
        if (KQIsSameObject(result->pUnkResult, Identity()) == S_OK)
            query->bFound = true;
        return S_OK;
    }
    if (request == KQREQUEST_GETINNERMOSTPROPERTYNODE) {
        result->pUnkResult = Identity();
        // The reference belongs to the caller, who must release it.
        result->pUnkResult->AddRef();
        return S_OK;
    }
    if (request == KQREQUEST_REPLACEINNERMOSTPROPERTYNODE) {
        if (!result->pUnkResult)
            return E_UNEXPECTED;
        ComPtr<IKQTemporaryValue> other;
        HRESULT hr = result->pUnkResult->QueryInterface(IID_IKQTemporaryValue, other.put_void());
        if (FAILED(hr))
            return hr;
        RaskBaseFCurve* curve = nullptr;
        // Kind 2 fetches the other variable's permanent curve, so its temporary value is not taken
        // over. Mode 2 below likewise drops this variable's own temporary value.
        hr = other->GetFCurve(2, &curve);
        if (FAILED(hr))
            return hr;
        return SetFCurve(2, curve, nullptr);
    }
    // A request not handled above is treated as an interface identifier, and the interface pointer
    // is the result.
    return QueryInterface(request, reinterpret_cast<void**>(&result->pUnkResult));
}

// ---- properties ----------------------------------------------------------------

namespace {

// Copies the name, shortened if necessary, and terminates it. The size counts characters including
// the terminator: the 24-character name needs 25, and a size of 10 yields "Animation". Shortening
// still returns S_OK; a size of 0 returns S_FALSE and writes nothing.
HRESULT CopyName(wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    if (size == 0)
        return S_FALSE;
    const std::size_t length = std::min<std::size_t>(std::wcslen(kPropertyName), size - 1);
    std::wmemcpy(buffer, kPropertyName, length);
    buffer[length] = L'\0';
    return S_OK;
}

} // namespace

STDMETHODIMP CKQImplVarDoubleToDouble::GetShortName(wchar_t* buffer, ULONG size)
{
    return CopyName(buffer, size);
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetLongName(wchar_t* buffer, ULONG size)
{
    return CopyName(buffer, size);
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetThumbnail(HBITMAP* out)
{
    if (!out)
        return E_POINTER;
    *out = LoadBitmapW(ModuleInstance(), MAKEINTRESOURCEW(IDB_ANIMATION_CURVE));
    return *out ? S_OK : E_FAIL;
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS*)
{
    if (!out)
        return E_POINTER;
    Hold hold(*this);
    if (id == KQPROPID_VarParameterIdentity) {
        out->vt = VT_KQGUID;
        out->guid = m_parameter;
        return S_OK;
    }
    if (id == KQPROPID_VarIndex) {
        out->vt = VT_UI4;
        out->ulVal = m_indexProperty;
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

// Sets one of the two supported properties. The type is checked before the value, and an unchanged
// value returns S_OK without a broadcast, which stops two linked objects from notifying each other
// endlessly.
STDMETHODIMP CKQImplVarDoubleToDouble::SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS* params,
                                                IKQPropertyNotifySink* object)
{
    if (!value)
        return E_POINTER;
    {
        Hold hold(*this);
        if (id == KQPROPID_VarParameterIdentity) {
            if (value->vt != VT_KQGUID)
                return E_INVALIDARG;
            if (value->guid == m_parameter)
                return S_OK;
            m_parameter = value->guid;
        } else if (id == KQPROPID_VarIndex) {
            // A signed index is accepted as well and is read through the same unsigned member.
            if (value->vt != VT_UI4 && value->vt != VT_I4)
                return E_INVALIDARG;
            if (value->ulVal == m_indexProperty)
                return S_OK;
            m_indexProperty = value->ulVal;
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
    }
    KQPropertyChange change{id, value, object, params, 0};
    m_propertySinks.Broadcast(object, &change);
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::Advise(IKQPropertyNotifySink* sink)
{
    return m_propertySinks.Register(sink);
}

STDMETHODIMP CKQImplVarDoubleToDouble::Unadvise(IKQPropertyNotifySink* sink)
{
    return m_propertySinks.Unregister(sink);
}

STDMETHODIMP CKQImplVarDoubleToDouble::About(HWND)
{
    KQMessageBox(L"CKQImplVarDoubleToDouble", L"This is CKQImplVarDoubleToDouble animation Curve node", MB_OK);
    return S_OK;
}

// ---- properties manager --------------------------------------------------------

void CKQImplVarDoubleToDouble::RegisterWithPropertiesManager()
{
    ComPtr<IKQPropertiesManager> manager;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, manager.put_void())) &&
        manager && SUCCEEDED(manager->AddAnimationSource(Identity())))
        m_registeredWithManager = true;
}

void CKQImplVarDoubleToDouble::DropFromPropertiesManager()
{
    if (!m_registeredWithManager)
        return;
    m_registeredWithManager = false;
    ComPtr<IKQPropertiesManager> manager;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, manager.put_void())) &&
        manager)
        manager->RemoveAnimationSource(Identity());
}

// ---- persistence ---------------------------------------------------------------

STDMETHODIMP CKQImplVarDoubleToDouble::GetClassID(CLSID* id)
{
    if (!id)
        return E_POINTER;
    *id = CLSID_KQVarDoubleToDouble;
    return S_OK;
}

STDMETHODIMP CKQImplVarDoubleToDouble::IsDirty()
{
    Hold hold(*this);
    return m_dirty ? S_OK : S_FALSE;
}

STDMETHODIMP CKQImplVarDoubleToDouble::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    Hold hold(*this);
    // A temporary value is not persisted: while one is in force, the saved permanent curve is
    // written. GetSizeMax makes the same choice so that its figure fits.
    const RaskBaseFCurve* curve = m_permanent ? m_permanent.get() : m_curve.get();
    std::vector<BYTE> bytes;
    if (curve) {
        try {
            bytes.resize(curve->GetBufferSize());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        // A short write would leave a damaged curve in the stream, so it is refused before the
        // chunk is opened.
        if (bytes.size() > 0xFFFFFFFFu || curve->WriteToBuffer(bytes.data(), bytes.size()) != bytes.size())
            return E_FAIL;
    }
    CKQStreamHelper helper(stream);
    // The order and width of these fields must match what Load reads for this version. For a
    // variable without a curve the body is left out, and Load recognises that from the bytes
    // remaining.
    helper.ChunkWriteOpen(KQVAR_CHUNK_ID, KQVAR_VERSION_3010);
    helper.PutUInt32(m_curveState);
    helper.PutDouble(m_globalStart);
    helper.PutDouble(m_duration);
    helper.PutUInt16(0);
    helper.PutGUID(m_propertyId);
    if (!bytes.empty())
        helper.PutUByteArray(bytes.data(), static_cast<ULONG>(bytes.size()));
    KQSaveGUID(helper, m_parameter);
    helper.ChunkWriteClose();
    // The dirty mark is cleared only after the chunk has been closed with no error, so a failed
    // save can be tried again.
    if (SUCCEEDED(helper.GetStatus()) && clearDirty)
        m_dirty = 0;
    return helper.GetStatus();
}

STDMETHODIMP CKQImplVarDoubleToDouble::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    Hold hold(*this);
    // The fixed part adds up to 66 bytes, so a curve needing 100 bytes gives 166.
    const RaskBaseFCurve* curve = m_permanent ? m_permanent.get() : m_curve.get();
    // Header, state, start, duration, reserved word, two GUIDs.
    size->QuadPart = 12 + 4 + 8 + 8 + 2 + 16 + 16 + (curve ? curve->GetBufferSize() : 0);
    return S_OK;
}

// The body of `length` bytes that follows, checked against what the chunk
// still holds before anything is allocated; the live curve takes it.
HRESULT CKQImplVarDoubleToDouble::ReadBody(CKQStreamHelper& helper, ULONG length)
{
    if (FAILED(helper.GetStatus()))
        return helper.GetStatus();
    if (length == 0 || length > RaskBaseFCurve_MaxBodySize || length > helper.BytesLeft())
        return STG_E_READFAULT;
    std::vector<BYTE> body;
    try {
        body.resize(length);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr = helper.GetUByteArray(body.data(), length);
    if (FAILED(hr))
        return hr;
    RaskBaseFCurve* raw = nullptr;
    // A body the kit does not recognise (such as one another curve library
    // wrote) is no curve: refused, never read as garbage.
    if (!RaskBaseFCurve_CreateFromBufferBody(body.data(), body.size(), &raw) || !raw)
        return STG_E_INVALIDHEADER;
    std::unique_ptr<RaskBaseFCurve> loaded(raw);
    if (m_curve) {
        // An existing curve receives the content instead of being replaced, which keeps its
        // address, and it refuses a body of another kind.
        if (m_curve->GetKind() != loaded->GetKind() || !m_curve->Assign(*loaded))
            return E_FAIL;
    } else {
        m_curve = std::move(loaded);
    }
    CurveEdited();
    return S_OK;
}

// Reads the older chunk layout, tried by Load when the current chunk header is not found. A packed
// curve is refused with E_FAIL.
HRESULT CKQImplVarDoubleToDouble::LoadOld(CKQStreamHelper& helper)
{
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQVAR_OLD_CHUNK_ID, &version);
    if (FAILED(hr))
        return hr;
    ULONG ignored = 0;
    LONG dispid = 0;
    BOOL packed = FALSE;
    BOOL hasCurve = FALSE;
    helper.GetUInt32(&ignored);
    helper.GetInt32(&dispid);
    helper.GetBool(&packed);
    hr = helper.GetBool(&hasCurve);
    if (SUCCEEDED(hr) && packed)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The old numeric identifier fills the first bytes of the parameter GUID, where Announce
        // picks it up for curve sinks; the remaining bytes keep their value.
        std::memcpy(&m_parameter, &dispid, sizeof dispid);
        if (hasCurve) {
            ULONG length = 0;
            hr = helper.GetUInt32(&length);
            if (SUCCEEDED(hr))
                hr = ReadBody(helper, length);
        }
    }
    // The chunk is closed on failure too, once it has been opened. An earlier error takes
    // precedence over the helper's status.
    helper.ChunkReadClose();
    return FAILED(hr) ? hr : helper.GetStatus();
}

STDMETHODIMP CKQImplVarDoubleToDouble::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    HRESULT hr = S_OK;
    bool registerProperty = false;
    {
        Hold hold(*this);
        // A temporary value belongs to the curve being replaced, so it is dropped before loading;
        // otherwise a later revert would put the old curve back over the loaded one.
        Revert(false);
        CKQStreamHelper helper(stream);
        ULONG version = 0;
        hr = helper.ChunkReadOpen(KQVAR_CHUNK_ID, &version);
        if (hr == STG_E_INVALIDHEADER) {
            hr = LoadOld(helper);
        } else if (SUCCEEDED(hr)) {
            if (version < KQVAR_VERSION_0010) {
                hr = STG_E_OLDFORMAT;
            } else {
                // Fields are read into locals and copied to the members after one status check, so
                // a truncated header leaves the members as they were.
                ULONG state = 0;
                double start = 0.0, duration = 0.0;
                GUID property = GUID_NULL;
                helper.GetUInt32(&state);
                // Versions before 2010 carry an extra 32-bit field here, and version 0010 also has
                // two extra doubles further on. They must be skipped to keep the later reads
                // aligned.
                if (version < KQVAR_VERSION_2010)
                    helper.SkipUInt32();
                helper.GetDouble(&start);
                helper.GetDouble(&duration);
                helper.SkipUInt16();
                if (version == KQVAR_VERSION_0010) {
                    helper.SkipDouble();
                    helper.SkipDouble();
                }
                if (version >= KQVAR_VERSION_3010) {
                    helper.GetGUID(&property);
                } else if (version == KQVAR_VERSION_2010) {
                    // Version 2010 stored a 32-bit identifier. It goes into Data1 with the rest
                    // zero, so an old value of 0 equals GUID_NULL and causes no registration.
                    ULONG first = 0;
                    helper.GetUInt32(&first);
                    property.Data1 = first;
                }
                hr = helper.GetStatus();
                if (SUCCEEDED(hr)) {
                    m_curveState = state;
                    m_globalStart = start;
                    m_duration = duration;
                    m_propertyId = property;
                    registerProperty = property != GUID_NULL;
                    // A variable saved without a curve ends with its parameter
                    // identity alone.
                    if (helper.BytesLeft() > 16) {
                        ULONG length = 0;
                        hr = helper.GetUInt32(&length);
                        if (SUCCEEDED(hr))
                            hr = ReadBody(helper, length);
                    }
                }
            }
            helper.ChunkReadClose();
        }
        m_dirty = 0;
        m_aliasesValid.exchange(0);
    }
    // Registration waits until the Hold has ended, because it calls into another object.
    if (registerProperty)
        RegisterWithPropertiesManager();
    Announce(nullptr);
    {
        Hold hold(*this);
        // Announce marks the variable dirty, but a freshly loaded one matches its stream, so the
        // mark is cleared again.
        m_dirty = 0;
    }
    return hr;
}

} // namespace dovrik
