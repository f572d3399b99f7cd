/*
 * Holds a double, LONG or float that an animation source may drive, and keeps variable, source and
 * owner in step. CKqVar manages the source through its interfaces; CKqTypedVar adds the plain
 * value, its limits and its stream form. Without a source values come from m_value; with one they
 * come from the curve, and the last evaluated time in the animation record tells GetVal and SetVal
 * where to read it. SetSource, CreateAnimation and DeleteAnimation make and undo the ties to a
 * source. A mutex from a shared pool guards the fields, and SourceAs returns counted pointers so
 * that a source can be called after the lock is gone.
 */
#include <pendra/kq_var.h>

#include <corbel/anim_object.h>
#include <corbel/base_child.h>
#include <corbel/expression_links.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/media_node.h>
#include <corbel/persistence.h>
#include <corbel/property_container.h>
#include <corbel/stream_helper.h>
#include <corbel/variant.h>
#include <rask/fcurve.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <type_traits>
#include <vector>

using platform::ComPtr;

namespace {

// The lowest finite double, used where there is no time: as the preset result of the key searches
// and as the last evaluated time of a new animation record.
constexpr double kNever = -1.7976931348623157e308;

// The state probes: the two questions asked of an expression-driven curve.
constexpr const GUID& kStateProbe1 = KQREQUEST_ExpressionFirst;
constexpr const GUID& kStateProbe2 = KQREQUEST_ExpressionSecond;

// The variant type code of a GUID value.
constexpr VARTYPE kVtGuid = 0x60;

// Hands out slots 1 to 31 in turn and then starts again at 1, so the 32nd variable shares its
// mutex with the first. Slot 0 is kept for guarding the counter itself.
USHORT TakeLockIndex()
{
    std::lock_guard<std::recursive_mutex> guard(CKqVar::s_KqVarCSPool[0]);
    USHORT index = CKqVar::s_nNextCS;
    CKqVar::s_nNextCS = index >= 31 ? 1 : static_cast<USHORT>(index + 1);
    return index;
}

// Gives null for a null object as well as for an object without the interface, so callers test
// only the result.
template <class T> ComPtr<T> Query(IUnknown* object, REFIID riid)
{
    ComPtr<T> out;
    if (object)
        object->QueryInterface(riid, out.put_void());
    return out;
}

// The key under which a variable registers with its source: its DISPID in the
// first 32 bits, zeros after.
GUID SinkKey(LONG dispid)
{
    GUID key{};
    key.Data1 = static_cast<ULONG>(dispid);
    return key;
}

// A media node of the default source class, or null with the failure.
HRESULT CreateDefaultSource(ComPtr<IKQMediaNode>& out)
{
    return KQCoCreateInstance(CLSID_KQVarDoubleToDouble, IID_IKQMediaNode, out.put_void());
}

} // namespace

// The mutexes are recursive because methods call each other with the lock held, as GetFCurve does
// with GetVal and CreateAnimation, and because two variables used by one thread may share a slot.
std::recursive_mutex CKqVar::s_KqVarCSPool[32];
USHORT CKqVar::s_nNextCS = 1;

// Rounds halves away from zero, as the cast drops the fraction: 2.5 becomes 3.0 and gives 3, and
// -2.5 becomes -3.0 and gives -3. The result must fit in a LONG.
LONG KqVarRound(double x)
{
    return static_cast<LONG>(x < 0 ? x - 0.5 : x + 0.5);
}

// ---------------------------------------------------------------- base

CKqVar::CKqVar() : m_usLockIndex(TakeLockIndex())
{
}

CKqVar::CKqVar(KQSEGMENTKIND segmentKind)
    : m_usLockIndex(TakeLockIndex()), m_usDefaultSegmentKind(static_cast<USHORT>(segmentKind))
{
}

CKqVar::~CKqVar()
{
    DeleteAnimation();
}

// No reference is counted here, so a sink obtained this way does not keep the variable alive. A
// source that was advised must be unadvised before the variable goes, which DeleteAnimation does.
STDMETHODIMP CKqVar::QueryInterface(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKQVarNotifySink) {
        *out = static_cast<IKQVarNotifySink*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// Takes a counted reference under the lock and asks for the interface once the lock is released.
// The result is null without a source or without that interface, and it stays usable if another
// thread replaces the source meanwhile.
template <class T> ComPtr<T> CKqVar::SourceAs(REFIID riid)
{
    ComPtr<IUnknown> source;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        if (m_pAnimation)
            source = ComPtr<IUnknown>(m_pAnimation->source);
    }
    return Query<T>(source.get(), riid);
}

ComPtr<IKqAnimNotifySink> CKqVar::OwnerSink()
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    return ComPtr<IKqAnimNotifySink>(m_pOwnerSink);
}

// A source reports its change here, and the variable passes it on to its owner with its own
// DISPID. This method holds no lock during the owner's call. The curve passed is null if the
// source has no IFCurve.
STDMETHODIMP CKqVar::VarChanged(REFGUID, IUnknown*)
{
    ComPtr<IKqAnimNotifySink> owner = OwnerSink();
    if (owner) {
        ComPtr<IFCurve> curve = SourceAs<IFCurve>(IID_IFCurve);
        owner->OnAnimChanged(curve.get(), m_lDispID);
    }
    return S_OK;
}

// Copies the segment kind and the curve, but not the duration, the DISPID or the owner, and drops
// this variable's dirty flag. The plain value is copied by the typed operator, which calls this
// one.
CKqVar& CKqVar::operator=(const CKqVar& other)
{
    if (this == &other)
        return *this;
    ComPtr<IKQVarDoubleToDouble2> otherCurve;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        m_ulFlags = 0;
        m_usDefaultSegmentKind = other.m_usDefaultSegmentKind;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(s_KqVarCSPool[other.m_usLockIndex]);
        if (other.m_pAnimation)
            otherCurve = Query<IKQVarDoubleToDouble2>(other.m_pAnimation->source, IID_IKQVarDoubleToDouble2);
    }
    // A clone is installed, so later edits of one curve do not reach the other; if cloning fails,
    // the present source stays. When `other` has no curve, this curve only loses its keys, and its
    // source remains installed.
    if (otherCurve) {
        ComPtr<IKQMediaNode> copy;
        if (SUCCEEDED(otherCurve->Clone(IID_IKQMediaNode, copy.put_void())) && copy)
            SetSource(copy.get());
    } else if (ComPtr<IKQVarDoubleToDouble2> own = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2)) {
        own->RemoveAllKeys(nullptr);
    }
    return *this;
}

void CKqVar::SetDispID(DISPID id)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    m_lDispID = id;
}

DISPID CKqVar::GetDispID()
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    return m_lDispID;
}

HRESULT CKqVar::GetDuration(double* out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    *out = m_dDuration;
    return S_OK;
}

// The duration is kept even without a curve, because CreateAnimation and InstallSourceLocked give
// it to a source that arrives while there is no owner. The change is announced only if the curve
// answers S_OK.
HRESULT CKqVar::SetDuration(double duration)
{
    ComPtr<IKqAnimNotifySink> owner;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        owner = ComPtr<IKqAnimNotifySink>(m_pOwnerSink);
        m_dDuration = duration;
    }
    ComPtr<IFCurve> curve = SourceAs<IFCurve>(IID_IFCurve);
    if (curve && curve->SetDuration(duration) == S_OK)
        PropertyChanged(owner.get(), FALSE);
    return S_OK;
}

// The variable keeps no global start of its own: SetGlobalStart passes it straight to the curve.
HRESULT CKqVar::GetGlobalStart(double* out)
{
    return out ? E_NOTIMPL : E_POINTER;
}

HRESULT CKqVar::SetGlobalStart(double start)
{
    ComPtr<IKqAnimNotifySink> owner = OwnerSink();
    ComPtr<IFCurve> curve = SourceAs<IFCurve>(IID_IFCurve);
    if (curve && curve->SetGlobalStart(start) == S_OK)
        PropertyChanged(owner.get(), FALSE);
    return S_OK;
}

// NaN says that there is no such value. It is unequal even to itself, so a caller has to test with
// isnan, not with ==.
double CKqVar::GetTemporaryValue() const
{
    return std::numeric_limits<double>::quiet_NaN();
}

// The variable's own flag is asked first, then the source. A source that cannot be persisted
// counts as unchanged.
HRESULT CKqVar::IsDirty()
{
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        if (m_ulFlags & KQVAR_DIRTY)
            return S_OK;
    }
    ComPtr<IPersistStream> persist = SourceAs<IPersistStream>(IID_IPersistStream);
    return persist ? persist->IsDirty() : S_FALSE;
}

// Touches only the variable's own flag; after SetDirty(FALSE), IsDirty may still answer S_OK on
// behalf of the source.
void CKqVar::SetDirty(BOOL dirty)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (dirty)
        m_ulFlags |= KQVAR_DIRTY;
    else
        m_ulFlags &= ~KQVAR_DIRTY;
}

// Moves an installed source from the old sink to the new one; a null sink only detaches it. Giving
// the same sink again removes it before adding it, so it is not advised twice. Without a source
// the sink is just stored, and is tied in when a source arrives.
HRESULT CKqVar::SetOwnerAnimSink(IKqAnimNotifySink* sink)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (m_pAnimation) {
        if (ComPtr<IFCurve> curve = Query<IFCurve>(m_pAnimation->source, IID_IFCurve)) {
            curve->SetAnimOwner(sink);
            if (m_pOwnerSink)
                curve->UnadviseCurveSink(m_pOwnerSink);
            if (sink)
                curve->AdviseCurveSink(sink);
        }
        if (ComPtr<IKQChild> child = Query<IKQChild>(m_pAnimation->source, IID_IKQChild))
            child->SetParent(sink);
    }
    // Stored last, since the old sink is still needed above to unadvise it.
    m_pOwnerSink = sink;
    return S_OK;
}

HRESULT CKqVar::GetCurveInterface(REFIID riid, void** out)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (!m_pAnimation || !m_pAnimation->source) {
        if (out)
            *out = nullptr;
        return E_FAIL;
    }
    return m_pAnimation->source->QueryInterface(riid, out);
}

// The local reference ends with this call, so the caller gets a borrowed pointer: it must not
// release it, nor keep it past a change of source.
IFCurve* CKqVar::GetIFCurve()
{
    // The source keeps its curve face alive while it is installed.
    ComPtr<IFCurve> curve = SourceAs<IFCurve>(IID_IFCurve);
    return curve.get();
}

// Null when there is no source with an IFCurve face, or when that face fails to give its curve.
RaskBaseFCurve* CKqVar::GetCurve()
{
    IFCurve* face = GetIFCurve();
    RaskBaseFCurve* curve = nullptr;
    if (face && FAILED(face->GetCurve(&curve)))
        curve = nullptr;
    return curve;
}

void CKqVar::PropertyChanged(IUnknown* sink, BOOL flag)
{
    if (ComPtr<IFCurve> curve = SourceAs<IFCurve>(IID_IFCurve))
        curve->CurveChanged(sink, flag);
}

// ---------------------------------------------------------------- animation

HRESULT CKqVar::RemoveAnimation()
{
    // Only a source with the key interface is removed; another kind stays, still with S_OK.
    // SetSource(nullptr) may put a default source in place when the old one has consumers, so
    // callers cannot assume that m_pAnimation is null afterwards.
    if (SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2))
        return SetSource(nullptr);
    return S_OK;
}

// Cuts the source's output connections, its links to the owner and its link to this variable, then
// gives back the record's reference. It tells the owner nothing, as SetSource does that. The lock
// may be held already, as it is when CreateAnimation fails.
void CKqVar::DeleteAnimation()
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    AnimationRecord* record = m_pAnimation;
    if (!record)
        return;
    if (IUnknown* source = record->source) {
        if (ComPtr<IKQMediaNode> node = Query<IKQMediaNode>(source, IID_IKQMediaNode)) {
            ComPtr<IUnknown> port;
            if (SUCCEEDED(node->FindMediaPort(kKQAnimationOutputPort, IID_IUnknown, port.put_void())) && port) {
                // Every consumer of the output is let go.
                ComPtr<IEnumUnknown> peers;
                ComPtr<IKQMediaPort> face = Query<IKQMediaPort>(port.get(), IID_IKQMediaPort);
                if (face && SUCCEEDED(face->EnumConnections(peers.put())) && peers) {
                    // The peers are collected first, because disconnecting them can change the
                    // list that the enumerator walks.
                    std::vector<ComPtr<IUnknown>> connected;
                    for (;;) {
                        ComPtr<IUnknown> peer;
                        ULONG fetched = 0;
                        if (peers->Next(1, peer.put(), &fetched) != S_OK || !peer)
                            break;
                        connected.push_back(std::move(peer));
                    }
                    for (auto& peer : connected)
                        KQFullyDisconnectPorts(port.get(), peer.get());
                }
            }
        }
        if (ComPtr<IFCurve> curve = Query<IFCurve>(source, IID_IFCurve)) {
            curve->SetAnimOwner(nullptr);
            if (m_pOwnerSink)
                curve->UnadviseCurveSink(m_pOwnerSink);
        }
        // Someone else may still hold the source; without this it could go on calling a variable
        // that no longer exists.
        if (ComPtr<IKQVarDoubleToDouble> var = Query<IKQVarDoubleToDouble>(source, IID_IKQVarDoubleToDouble))
            var->UnadviseVarSink(this);
        if (ComPtr<IKQChild> child = Query<IKQChild>(source, IID_IKQChild))
            child->SetParent(nullptr);
        // Gives back the reference that SetSource added or that CreateAnimation took over from its
        // pointer.
        source->Release();
    }
    m_pAnimation = nullptr;
    delete record;
}

// Ties an installed source to this variable and its owner; called under the lock.
void CKqVar::InstallSourceLocked(IUnknown* source, bool transferred)
{
    if (ComPtr<IFCurve> curve = Query<IFCurve>(source, IID_IFCurve)) {
        // With an owner the curve gets that owner and its sink; without one it takes the duration
        // stored in the variable.
        if (m_pOwnerSink) {
            curve->AdviseCurveSink(m_pOwnerSink);
            curve->SetAnimOwner(m_pOwnerSink);
        } else {
            curve->SetDuration(m_dDuration);
        }
    }
    if (ComPtr<IKQVarDoubleToDouble> var = Query<IKQVarDoubleToDouble>(source, IID_IKQVarDoubleToDouble))
        var->AdviseVarSink(SinkKey(m_lDispID), this);
    if (m_pOwnerSink)
        if (ComPtr<IKQChild> child = Query<IKQChild>(source, IID_IKQChild))
            child->SetParent(m_pOwnerSink);
    // Only a source that has taken over consumers is entered with the properties manager. A
    // missing manager is passed over, as the animation itself does not depend on it.
    if (transferred) {
        ComPtr<IKQPropertiesManager> manager;
        if (SUCCEEDED(KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, manager.put_void())) &&
            manager)
            manager->AddAnimationSource(source);
    }
}

// Replaces the source in a fixed order: move the old consumers, drop the old record, store the new
// one, tie it in, tell the owner. A null node removes the animation, unless the old source has
// consumers, which then get a new default source.
HRESULT CKqVar::SetSource(IKQMediaNode* node)
{
    ComPtr<IKqAnimNotifySink> owner;
    ComPtr<IUnknown> current;
    bool wasAnimated = false;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        owner = ComPtr<IKqAnimNotifySink>(m_pOwnerSink);
        if (m_pAnimation) {
            wasAnimated = true;
            current = ComPtr<IUnknown>(m_pAnimation->source);
        }
    }

    // This reference keeps the node alive even if it is the present source, whose record reference
    // DeleteAnimation gives back.
    ComPtr<IUnknown> next(node);
    bool transferred = false;
    // Has to come before DeleteAnimation, which disconnects whatever is still joined to the old
    // output.
    if (current && KQDoesSourceHaveConsumers(current.get()) == S_OK) {
        // The consumers of the old source must not be left without one.
        if (!next) {
            ComPtr<IKQMediaNode> created;
            if (SUCCEEDED(CreateDefaultSource(created)) && created) {
                if (ComPtr<IKQVarDoubleToDouble> var =
                        Query<IKQVarDoubleToDouble>(created.get(), IID_IKQVarDoubleToDouble))
                    var->CreateStdCurve(0.0, 3, L"Bezier");
                next = ComPtr<IUnknown>(created.get());
            }
        }
        if (next && KQTransferAllConsumersOfSource(current.get(), next.get()) == S_OK)
            transferred = true;
    }

    DeleteAnimation();

    if (next) {
        LONG dispid = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(GetLock());
            // kNever marks that nothing has been evaluated yet. The AddRef below is the record's
            // own reference, as `next` gives up its own at the end of this method.
            m_pAnimation = new AnimationRecord{kNever, next.get()};
            next->AddRef();
            dispid = m_lDispID;
        }
        // Tells the source which variable it drives. The GUID is built by the same SinkKey that
        // InstallSourceLocked advises with: DISPID 7 gives Data1 = 7 in both places.
        if (ComPtr<IKQProperties> properties = Query<IKQProperties>(next.get(), IID_IKQProperties)) {
            KQVARIANT value;
            KQVariantInit(&value);
            value.vt = kVtGuid;
            value.guid = SinkKey(dispid);
            properties->SetValue(KQPROP_VarParameterId, &value, nullptr, nullptr);
        }
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        InstallSourceLocked(next.get(), transferred);
    }

    // Called after the lock taken here is released. A removal is reported too, with a null curve;
    // if there was no source before and there is none now, the owner hears nothing.
    if (owner && (next || wasAnimated)) {
        ComPtr<IFCurve> curve = Query<IFCurve>(next.get(), IID_IFCurve);
        owner->OnAnimChanged(curve.get(), m_lDispID);
    }
    return S_OK;
}

// Makes a default source whose curve starts from initialValue, or returns S_FALSE if there is an
// animation already. The lock is held to the end, so two threads cannot both make one. A failure
// after the record exists goes through DeleteAnimation, which leaves the variable without an
// animation.
HRESULT CKqVar::CreateAnimation(double initialValue)
{
    std::unique_lock<std::recursive_mutex> guard(GetLock());
    if (m_pAnimation)
        return S_FALSE;
    ComPtr<IKQMediaNode> created;
    HRESULT hr = CreateDefaultSource(created);
    if (FAILED(hr) || !created)
        return FAILED(hr) ? hr : E_FAIL;
    // detach() passes the reference to the record without counting it again, so the single Release
    // in DeleteAnimation balances it.
    m_pAnimation = new AnimationRecord{kNever, created.detach()};
    ComPtr<IFCurve> curve = Query<IFCurve>(m_pAnimation->source, IID_IFCurve);
    if (!curve) {
        DeleteAnimation();
        return E_NOINTERFACE;
    }
    curve->SetDispatchId(m_lDispID);
    RaskBaseFCurve* made = nullptr;
    hr = curve->GetOrCreateCurve(initialValue, ConvertType(m_usDefaultSegmentKind), &made);
    if (FAILED(hr)) {
        DeleteAnimation();
        return hr;
    }
    if (m_pOwnerSink) {
        curve->AdviseCurveSink(m_pOwnerSink);
        curve->SetAnimOwner(m_pOwnerSink);
        if (ComPtr<IKQChild> child = Query<IKQChild>(m_pAnimation->source, IID_IKQChild))
            child->SetParent(m_pOwnerSink);
    } else {
        curve->SetDuration(m_dDuration);
    }
    return hr;
}

// With `create` set, a variable without an animation gets one that starts at its present value.
// Without it the result is S_FALSE and a null pointer, so callers must not take any success code
// as proof of an interface.
HRESULT CKqVar::GetFCurve(REFIID riid, void** out, BOOL create)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (!m_pAnimation && create) {
        HRESULT hr = CreateAnimation(GetVal());
        if (FAILED(hr))
            return hr;
    }
    if (m_pAnimation && m_pAnimation->source)
        return m_pAnimation->source->QueryInterface(riid, out);
    return S_FALSE;
}

// ---------------------------------------------------------------- keys

HRESULT CKqVar::SetKey(double time, double value, LONG, double tolerance)
{
    {
        // The first key creates the curve, with that key's value as the initial value. The check
        // and the creation share one lock.
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        if (!m_pAnimation) {
            HRESULT hr = CreateAnimation(value);
            if (FAILED(hr))
                return hr;
        }
        m_ulFlags |= KQVAR_DIRTY;
    }
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (!curve)
        return E_NOINTERFACE;
    HRESULT hr = curve->SetKey(time, value, tolerance, nullptr);
    // Run for its side effect: if the source has IKQTemporaryValue, the key's time becomes the
    // record's lastTime, and GetVal reads the curve there. After a key at 2.0, GetVal gives the
    // curve's value at 2.0.
    Eval(time);
    return hr;
}

// The result is S_OK whether or not a key was found, or even a curve.
HRESULT CKqVar::RemoveKey(double time, double tolerance)
{
    if (ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2))
        curve->RemoveKey(time, tolerance, nullptr);
    return S_OK;
}

// This and the three searches after it preset `out` with kNever and turn each answer but S_OK into
// S_FALSE. S_FALSE is a success code, so callers have to compare with S_OK.
HRESULT CKqVar::GetFirstKey(double* out)
{
    if (!out)
        return E_POINTER;
    *out = kNever;
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    return curve && curve->GetFirstKey(out) == S_OK ? S_OK : S_FALSE;
}

HRESULT CKqVar::GetLastKey(double* out)
{
    if (!out)
        return E_POINTER;
    *out = kNever;
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    return curve && curve->GetLastKey(out) == S_OK ? S_OK : S_FALSE;
}

HRESULT CKqVar::GetPrevKey(double time, double* out, double tolerance)
{
    if (!out)
        return E_POINTER;
    *out = kNever;
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    return curve && curve->GetPreviousKey(time, out, tolerance) == S_OK ? S_OK : S_FALSE;
}

HRESULT CKqVar::GetNextKey(double time, double* out, double tolerance)
{
    if (!out)
        return E_POINTER;
    *out = kNever;
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    return curve && curve->GetNextKey(time, out, tolerance) == S_OK ? S_OK : S_FALSE;
}

// The preset 0 lets SetVal and LoadBase use the count without looking at the result. A curve
// without keys gives S_OK and 0; a missing curve or a failed count gives S_FALSE and 0.
HRESULT CKqVar::GetNumKeys(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    LONG count = 0;
    if (!curve || FAILED(curve->GetNumKeys(&count)) || count < 0)
        return S_FALSE;
    *out = static_cast<ULONG>(count);
    return S_OK;
}

BOOL CKqVar::IsKey(double time, double tolerance)
{
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    return curve && curve->IsKeyAt(time, tolerance) == S_OK;
}

// Having a source is not enough: the curve itself is asked, and a failed answer counts as not
// animated.
BOOL CKqVar::IsAnimated()
{
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    BOOL animated = FALSE;
    if (!curve || FAILED(curve->IsAnimated(&animated)))
        return FALSE;
    return animated ? TRUE : FALSE;
}

HRESULT CKqVar::SetDefaultSegmentType(int kind)
{
    {
        // The stored kind serves a curve that CreateAnimation makes later; a curve that exists
        // already is told below.
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        m_usDefaultSegmentKind = static_cast<USHORT>(kind);
    }
    if (ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2))
        curve->SetDefaultSegmentType(kind, nullptr);
    return S_OK;
}

HRESULT CKqVar::GetDefaultSegmentType(int* kind)
{
    if (!kind)
        return E_POINTER;
    // With a curve the answer is the curve's own type, or 0 if it cannot give one. The stored kind
    // is used only when there is no curve.
    if (ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2)) {
        unsigned uniform = 0;
        if (FAILED(curve->GetCurveType(&uniform)))
            uniform = 0;
        *kind = static_cast<int>(uniform);
        return S_OK;
    }
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    *kind = m_usDefaultSegmentKind;
    return S_OK;
}

// Drops keys between the first and the last where the curve's own reduction allows it within
// `tolerance`. TRUE means that the number of keys really fell, and the same answer is passed to
// EndChanges. Curves of another kind than Standard are left alone.
BOOL CKqVar::ReduceNumKeys(double tolerance)
{
    RaskBaseFCurve* curve = GetCurve();
    if (!curve || curve->GetKind() != RaskBaseFCurve::Standard)
        return FALSE;
    ComPtr<IKQVarDoubleToDouble2> source = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (source)
        source->BeginChanges(2);
    if (ComPtr<IKQTemporaryValue> temporary = SourceAs<IKQTemporaryValue>(IID_IKQTemporaryValue))
        temporary->CommitTempValue();
    BOOL removed = FALSE;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        double first = 0;
        double last = 0;
        // Counted after the temporary value is committed, so a key added by that commit is not set
        // against those removed.
        const int before = curve->GetNumKeys();
        if (curve->GetSmallestKeyParameter(first) && curve->GetLargestKeyParameter(last)) {
            curve->ReduceNumKeys(first, last, tolerance);
            removed = curve->GetNumKeys() < before ? TRUE : FALSE;
        }
    }
    if (source)
        source->EndChanges(removed, nullptr);
    return removed;
}

HRESULT CKqVar::TrimStart(double delta, int mode)
{
    double old = 0;
    double now = 0;
    double shift = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        old = m_dDuration;
        // A duration of 10 trimmed by 3 becomes 7 with a shift of -3. Trimmed by 12 it becomes 0,
        // and the shift stops at -10. A negative delta lengthens: -2 gives 12 and a shift of 2.
        if (old > delta) {
            now = old - delta;
            shift = -delta;
        } else {
            now = 0;
            shift = -old;
        }
        m_dDuration = now;
    }
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (!curve)
        return S_OK;
    // Mode 1 squeezes the keys into the new length, by 7 / 10 in the case of 10 trimmed by 3;
    // other modes move them in time. At length 0 the keys are removed, since scaling would put
    // them all at one time. The test of `old` prevents a division by zero.
    if (mode == 1) {
        if (now == 0)
            curve->RemoveAllKeys(nullptr);
        else if (old > 0)
            curve->ScaleTime(now / old, nullptr);
    } else {
        curve->ShiftTime(shift, nullptr);
    }
    return S_OK;
}

HRESULT CKqVar::TrimEnd(double delta, int mode)
{
    double old = 0;
    double now = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        old = m_dDuration;
        // Here delta is added, the opposite sign to TrimStart: 10 with -3 gives 7, with 2 gives
        // 12, and with -12 stops at 0.
        now = delta > -old ? old + delta : 0;
        m_dDuration = now;
    }
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (!curve)
        return S_OK;
    curve->BeginChanges(2);
    // In modes other than 1 the keys keep their times and only the duration changes.
    if (mode == 1) {
        if (now == 0)
            curve->RemoveAllKeys(nullptr);
        else if (old > 0)
            curve->ScaleTime(now / old, nullptr);
    }
    if (ComPtr<IFCurve> face = Query<IFCurve>(curve.get(), IID_IFCurve))
        face->SetDuration(now);
    curve->EndChanges(TRUE, nullptr);
    return S_OK;
}

// Collects the answers of several methods into one set of bits. Each of them takes the lock for
// itself, so a change made by another thread in between can show in some bits and not in others.
// Without a source only the ALWAYS and INSPAN bits are possible.
HRESULT CKqVar::GetState(double time, ULONG* state, double tolerance)
{
    if (!state)
        return E_POINTER;
    ULONG bits = KQVARSTATE_ALWAYS;
    double duration = 0;
    ComPtr<IUnknown> source;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        duration = m_dDuration;
        if (m_pAnimation)
            source = ComPtr<IUnknown>(m_pAnimation->source);
    }
    if (time >= 0 && time <= duration)
        bits |= KQVARSTATE_INSPAN;
    if (source) {
        bits |= KQVARSTATE_ANIMATED;
        double other = 0;
        if (IsKey(time, tolerance))
            bits |= KQVARSTATE_KEY;
        if (GetPrevKey(time, &other, tolerance) == S_OK)
            bits |= KQVARSTATE_PREVKEY;
        if (GetNextKey(time, &other, tolerance) == S_OK)
            bits |= KQVARSTATE_NEXTKEY;
        if (ComPtr<IKQTemporaryValue> temporary = Query<IKQTemporaryValue>(source.get(), IID_IKQTemporaryValue)) {
            BOOL has = FALSE;
            if (SUCCEEDED(temporary->HasTempValue(&has)) && has)
                bits |= KQVARSTATE_TEMPORARY;
        }
        // A kind other than 1, 2 or 3, such as the 0 given for a curve that cannot name its type,
        // sets no segment bit.
        int kind = 0;
        GetDefaultSegmentType(&kind);
        if (kind == 1)
            bits |= KQVARSTATE_SEGMENT1;
        else if (kind == 2)
            bits |= KQVARSTATE_SEGMENT2;
        else if (kind == 3)
            bits |= KQVARSTATE_SEGMENT3;

        ComPtr<IFCurve> curve;
        // Only E_NOINTERFACE marks the source as not being a curve; another failure leaves the bit
        // clear. The two probes are put just to such a source.
        if (source->QueryInterface(IID_IFCurve, curve.put_void()) == E_NOINTERFACE) {
            bits |= KQVARSTATE_NOTCURVE;
            if (ComPtr<IKQRequestData> request = Query<IKQRequestData>(source.get(), IID_IKQRequestData)) {
                const GUID* probes[2] = {&kStateProbe1, &kStateProbe2};
                const ULONG probeBits[2] = {KQVARSTATE_PROBE1, KQVARSTATE_PROBE2};
                for (int i = 0; i < 2; ++i) {
                    tagKQGRAPHQUERYPARAM param;
                    KQGraphQueryParamInit(&param, *probes[i]);
                    tagKQQUERYRESULT answer;
                    KQQueryResultInit(&answer, nullptr);
                    // The bit is set when the request was answered but nothing was found; a
                    // request that fails leaves it clear. A returned object is released in either
                    // case.
                    if (SUCCEEDED(request->RequestData(nullptr, &param, &answer)) && !answer.bFound)
                        bits |= probeBits[i];
                    if (answer.pUnkResult)
                        answer.pUnkResult->Release();
                }
            }
        }
    }
    *state = bits;
    return S_OK;
}

// ---------------------------------------------------------------- values by type

double CKqVar::Eval(double time)
{
    return Eval(time, 1);
}

// Picks the typed class by IsA and casts down to it, so a class must answer TRUE only for the type
// it really is. LONG and float results are widened to double, and an unknown type gives 0.
double CKqVar::Eval(double time, int flag)
{
    if (IsA(KQVARTYPE_Double))
        return static_cast<CKqDoubleVar*>(this)->Eval(time, flag);
    if (IsA(KQVARTYPE_Long))
        return static_cast<CKqLongVar*>(this)->Eval(time, flag);
    if (IsA(KQVARTYPE_Float))
        return static_cast<CKqFloatVar*>(this)->Eval(time, flag);
    return 0;
}

double CKqVar::GetVal()
{
    if (IsA(KQVARTYPE_Double))
        return static_cast<CKqDoubleVar*>(this)->GetVal();
    if (IsA(KQVARTYPE_Long))
        return static_cast<CKqLongVar*>(this)->GetVal();
    if (IsA(KQVARTYPE_Float))
        return static_cast<CKqFloatVar*>(this)->GetVal();
    return 0;
}

HRESULT CKqVar::ResetAnimation(double value)
{
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (!curve)
        return S_OK;
    curve->BeginChanges(2);
    RemoveAnimation();
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        if (IsA(KQVARTYPE_Double))
            static_cast<CKqDoubleVar*>(this)->m_value = value;
        else if (IsA(KQVARTYPE_Long))
            static_cast<CKqLongVar*>(this)->m_value = static_cast<LONG>(value);
        else if (IsA(KQVARTYPE_Float))
            static_cast<CKqFloatVar*>(this)->m_value = static_cast<float>(value);
    }
    // `curve` still holds the old source after RemoveAnimation, so the changes are closed on the
    // same object on which they were opened.
    curve->EndChanges(TRUE, nullptr);
    return S_OK;
}

// Acts only on a curve that is known to have no keys; when the count fails, nothing is written.
// With keys present the curve's shape decides the value, and SetVal takes the way of a temporary
// value instead.
void CKqVar::SetValWhenNoKey(double time, double value)
{
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    LONG keys = 0;
    if (!curve || FAILED(curve->GetNumKeys(&keys)) || keys != 0)
        return;
    ComPtr<IKqAnimNotifySink> owner = OwnerSink();
    curve->SetConstantValue(time, value, owner.get());
}

// ---------------------------------------------------------------- persistence

HRESULT CKqVar::SaveBase(CKQStreamHelper& helper, IStream* stream, BOOL clearDirty)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    // The order is duration, segment kind, source, and LoadBase reads it back in the same order.
    // The results of the Put calls are not looked at singly; GetStatus answers for them together.
    helper.ChunkWriteOpen(KQVAR_CHUNK, KQVAR_VERSION);
    helper.PutDouble(m_dDuration);
    helper.PutUInt16(m_usDefaultSegmentKind);
    HRESULT hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    // Called without a source as well, with a null object, so that this place in the stream is
    // filled in both cases.
    hr = KQSaveToStream(stream, m_pAnimation ? m_pAnimation->source : nullptr, clearDirty, 0);
    if (FAILED(hr))
        return hr;
    // The dirty flag goes only after the chunk has been closed successfully, so a failed save
    // leaves the variable marked as changed.
    hr = helper.ChunkWriteClose();
    if (SUCCEEDED(hr) && clearDirty)
        m_ulFlags &= ~KQVAR_DIRTY;
    return hr;
}

HRESULT CKqVar::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    return SaveBase(helper, stream, clearDirty);
}

HRESULT CKqVar::LoadBase(CKQStreamHelper& helper, IStream* stream)
{
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQVAR_CHUNK, &version);
    if (FAILED(hr))
        return hr;
    // The older form may hold no animation at all, so the present one is removed here. In the
    // newer form SetSource replaces it.
    if (version < KQVAR_VERSION)
        RemoveAnimation();
    double duration = 0;
    USHORT kind = 0;
    helper.GetDouble(&duration);
    helper.GetUInt16(&kind);
    hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    {
        // Both are stored before a source is made, because InstallSourceLocked reads the duration
        // and CreateAnimation reads the duration and the kind.
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        m_dDuration = duration;
        m_usDefaultSegmentKind = kind;
    }
    if (version >= KQVAR_VERSION) {
        ComPtr<IKQMediaNode> source;
        hr = KQLoadFromStream(stream, IID_IKQMediaNode, reinterpret_cast<IUnknown**>(source.put()), 0);
        // A source that fails to load still removes the old one, so the variable does not go on
        // with a curve that does not belong to the loaded data.
        SetSource(SUCCEEDED(hr) ? source.get() : nullptr);
        if (FAILED(hr))
            return hr;
        return helper.ChunkReadClose();
    }
    // The older form has a flag, and the curve's own data only if the flag is set. A curve must
    // therefore exist first, so that it can load itself from the stream.
    BOOL animated = FALSE;
    helper.GetBool(&animated);
    hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    if (animated) {
        hr = CreateAnimation(0.0);
        if (FAILED(hr))
            return hr;
        ComPtr<IFCurve> curve = SourceAs<IFCurve>(IID_IFCurve);
        ComPtr<IPersistStream> persist = Query<IPersistStream>(curve.get(), IID_IPersistStream);
        hr = persist ? persist->Load(stream) : E_NOINTERFACE;
        if (FAILED(hr))
            return hr;
        // A curve without keys adds nothing to the plain value, so its animation is taken away
        // again.
        ULONG keys = 0;
        GetNumKeys(&keys);
        if (keys == 0)
            RemoveAnimation();
    }
    return helper.ChunkReadClose();
}

HRESULT CKqVar::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    return LoadBase(helper, stream);
}

ULONG CKqVar::GetSize()
{
    // A fixed part, plus the largest size that the source announces for itself. A source that
    // cannot be persisted, or gives no size, adds nothing.
    ULONG size = 23 + KQGetSizeOfGUID();
    if (ComPtr<IPersistStream> persist = SourceAs<IPersistStream>(IID_IPersistStream)) {
        ULARGE_INTEGER extra{};
        if (SUCCEEDED(persist->GetSizeMax(&extra)))
            size += static_cast<ULONG>(extra.QuadPart);
    }
    return size;
}

HRESULT CKqVar::GetSize(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    size->QuadPart = GetSize();
    return S_OK;
}

// ---------------------------------------------------------------- typed variables

template <> const GUID& CKqTypedVar<double>::TypeId()
{
    // These GUIDs have two uses: IsA compares them to pick the class to cast to, and their Data1
    // is the chunk tag in Save and Load. Changing one would make streams already written
    // unreadable.
    return KQVARTYPE_Double;
}
template <> const GUID& CKqTypedVar<LONG>::TypeId()
{
    return KQVARTYPE_Long;
}
template <> const GUID& CKqTypedVar<float>::TypeId()
{
    return KQVARTYPE_Float;
}

// Curves work in double. For LONG the value is rounded, so 2.7 gives 3 where a plain cast would
// give 2.
template <class T> T CKqTypedVar<T>::Convert(double value)
{
    if constexpr (std::is_same_v<T, LONG>)
        return KqVarRound(value);
    else
        return static_cast<T>(value);
}

template <class T> CKqTypedVar<T>::CKqTypedVar() : CKqVar()
{
    ResetValConstraint();
}

template <class T> CKqTypedVar<T>::CKqTypedVar(KQSEGMENTKIND segmentKind) : CKqVar(segmentKind)
{
    ResetValConstraint();
}

template <class T> CKqTypedVar<T>::CKqTypedVar(T value) : CKqVar(), m_value(value)
{
    ResetValConstraint();
}

template <class T> CKqTypedVar<T>::CKqTypedVar(T value, KQSEGMENTKIND segmentKind) : CKqVar(segmentKind), m_value(value)
{
    ResetValConstraint();
}

// True for the exact type alone, which CKqVar relies on when it casts itself to a typed variable.
template <class T> BOOL CKqTypedVar<T>::IsA(REFGUID type) const
{
    return type == TypeId() ? TRUE : FALSE;
}

// Limits in the wrong order are refused and the old ones stay. The stored value is not changed, as
// the limits are applied on reading: 12 with a maximum of 10 reads as 10, and as 12 again after
// ResetValConstraint.
template <class T> BOOL CKqTypedVar<T>::SetValConstraint(T minimum, T maximum)
{
    if (maximum < minimum)
        return FALSE;
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    m_minimum = minimum;
    m_maximum = maximum;
    return TRUE;
}

template <class T> void CKqTypedVar<T>::GetValConstraint(T* minimum, T* maximum)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (minimum)
        *minimum = m_minimum;
    if (maximum)
        *maximum = m_maximum;
}

template <class T> void CKqTypedVar<T>::ResetValConstraint()
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    // lowest() and not min(), because min() of a floating type is its smallest positive value and
    // would shut out zero and all negative numbers.
    m_minimum = std::numeric_limits<T>::lowest();
    m_maximum = std::numeric_limits<T>::max();
}

// Both ends belong to the range. A NaN fails both comparisons and comes back as it is.
template <class T> T CKqTypedVar<T>::EvalWithConstraint(T value)
{
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (value < m_minimum)
        return m_minimum;
    if (value > m_maximum)
        return m_maximum;
    return value;
}

template <class T> T CKqTypedVar<T>::Eval(double time, int flag)
{
    // A source without this interface is treated like no source at all: the plain value is
    // returned and `time` plays no part.
    ComPtr<IKQTemporaryValue> temporary = SourceAs<IKQTemporaryValue>(IID_IKQTemporaryValue);
    if (!temporary) {
        T value;
        {
            std::lock_guard<std::recursive_mutex> guard(GetLock());
            value = m_value;
        }
        return EvalWithConstraint(value);
    }
    double raw = 0;
    temporary->Eval(time, flag, &raw);
    T result = EvalWithConstraint(Convert(raw));
    // The lock was free while the source evaluated, so the record may be gone or replaced by now
    // and is looked up again. The time kept here is where GetVal and SetVal(value) work next.
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (m_pAnimation)
        m_pAnimation->lastTime = time;
    return result;
}

// Reads the curve at the last evaluated time, not at time 0. Until a first Eval that time is
// kNever, so the curve is read at that far end. If the curve gives no value, `raw` stays 0, which
// the limits may still move.
template <class T> T CKqTypedVar<T>::GetVal()
{
    T value;
    if (ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2)) {
        double lastTime = 0;
        {
            std::lock_guard<std::recursive_mutex> guard(GetLock());
            lastTime = m_pAnimation ? m_pAnimation->lastTime : 0;
        }
        double raw = 0;
        curve->GetValueAt(lastTime, &raw);
        value = Convert(raw);
    } else {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        value = m_value;
    }
    return EvalWithConstraint(value);
}

// Without keys the value becomes the constant of variable and curve. With keys it must not change
// the curve, so it is laid over it as a temporary value at the last evaluated time.
template <class T> HRESULT CKqTypedVar<T>::SetVal(T value)
{
    ULONG keys = 0;
    GetNumKeys(&keys);
    double lastTime = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        lastTime = m_pAnimation ? m_pAnimation->lastTime : 0;
    }
    if (keys == 0) {
        {
            // m_value takes the number as given, even outside the limits, since these are applied
            // on reading.
            std::lock_guard<std::recursive_mutex> guard(GetLock());
            m_ulFlags |= KQVAR_DIRTY;
            m_value = value;
        }
        SetValWhenNoKey(lastTime, static_cast<double>(value));
        return S_OK;
    }
    ComPtr<IKQTemporaryValue> temporary = SourceAs<IKQTemporaryValue>(IID_IKQTemporaryValue);
    if (!temporary)
        return S_FALSE;
    double raw = 0;
    temporary->Eval(lastTime, 0, &raw);
    T current = EvalWithConstraint(Convert(raw));
    // Only a value that differs from what the source gives now needs a temporary one; an equal
    // value takes the temporary one away. The comparison uses the converted and limited number, so
    // for a LONG 2.7 on the curve counts as 3.
    if (current != value)
        return temporary->SetTempValue(lastTime, static_cast<double>(value), -1.0, nullptr);
    return temporary->RemoveTempValue(nullptr);
}

// Works like SetVal(value), but at a given time. With keys it leaves m_value and the dirty flag
// alone and works through the temporary value; without keys it sets the constant.
template <class T> HRESULT CKqTypedVar<T>::SetVal(double time, T value, BOOL notify)
{
    ComPtr<IKQVarDoubleToDouble2> curve = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    ComPtr<IKqAnimNotifySink> owner = OwnerSink();
    // A call without an owner counts as silent too. `leaveOut` is then the owner, if there is one,
    // and is null in a call that should notify.
    const bool silent = !owner || !notify;
    IUnknown* leaveOut = silent ? owner.get() : nullptr;
    LONG keys = 0;
    if (curve && SUCCEEDED(curve->GetNumKeys(&keys)) && keys > 0) {
        ComPtr<IKQTemporaryValue> temporary = Query<IKQTemporaryValue>(curve.get(), IID_IKQTemporaryValue);
        if (!temporary)
            return S_FALSE;
        double raw = 0;
        temporary->Eval(time, 0, &raw);
        if (EvalWithConstraint(Convert(raw)) == value)
            return temporary->RemoveTempValue(leaveOut);
        return temporary->SetTempValue(time, static_cast<double>(value), -1.0, leaveOut);
    }
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        m_ulFlags |= KQVAR_DIRTY;
        m_value = value;
    }
    // The curve gets `leaveOut` along with its new constant. Without a curve there is no one to
    // report the change, so the owner is called directly unless the call is silent.
    if (curve)
        curve->SetConstantValue(time, static_cast<double>(value), leaveOut);
    else if (!silent)
        owner->OnAnimChanged(nullptr, GetDispID());
    return S_OK;
}

template <class T> CKqVar& CKqTypedVar<T>::operator=(const CKqVar& other)
{
    if (this == &other)
        return *this;
    // This reference lasts through the whole assignment. CKqVar::operator= may install another
    // source, and EndChanges still has to reach the object on which BeginChanges was called.
    ComPtr<IKQVarDoubleToDouble2> before = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (before) {
        before->BeginChanges(2);
        if (ComPtr<IKQTemporaryValue> temporary = Query<IKQTemporaryValue>(before.get(), IID_IKQTemporaryValue))
            temporary->RemoveTempValue(nullptr);
    }
    ComPtr<IKqAnimNotifySink> owner;
    {
        std::lock_guard<std::recursive_mutex> guard(GetLock());
        // The plain value is taken only from a variable of the same type, since the cast would be
        // wrong for another. The curve is copied in either case by the base operator.
        if (other.IsA(TypeId())) {
            const auto& typed = static_cast<const CKqTypedVar<T>&>(other);
            std::lock_guard<std::recursive_mutex> otherGuard(s_KqVarCSPool[typed.m_usLockIndex]);
            m_value = typed.m_value;
        }
        owner = ComPtr<IKqAnimNotifySink>(m_pOwnerSink);
    }
    CKqVar::operator=(other);
    if (before) {
        LONG keys = 0;
        // If `other` had no curve, the base operator has emptied this one. Reading goes to the
        // source while one is installed, so the copied value has to be put there as the constant.
        if (SUCCEEDED(before->GetNumKeys(&keys)) && keys == 0) {
            T value;
            {
                std::lock_guard<std::recursive_mutex> guard(GetLock());
                value = m_value;
            }
            before->SetConstantValue(0.0, static_cast<double>(value), nullptr);
        }
        before->EndChanges(TRUE, owner.get());
    }
    return *this;
}

// Writes an outer chunk with the value, and inside it the base chunk with duration, kind and
// source. Both go through the same helper, and Load has to open and close them in the same
// nesting.
template <class T> HRESULT CKqTypedVar<T>::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(GetLock());
    if (m_pAnimation) {
        // A source without keys is written as its constant value.
        ComPtr<IKQVarDoubleToDouble2> curve =
            Query<IKQVarDoubleToDouble2>(m_pAnimation->source, IID_IKQVarDoubleToDouble2);
        // Both the count and the value must be obtained; otherwise m_value is written as it
        // stands. A LONG takes the constant rounded by Convert.
        LONG keys = 0;
        double raw = 0;
        if (curve && SUCCEEDED(curve->GetNumKeys(&keys)) && keys == 0 && SUCCEEDED(curve->GetValueAt(0.0, &raw)))
            m_value = Convert(raw);
    }
    CKQStreamHelper helper(stream);
    helper.ChunkWriteOpen(TypeId().Data1, KQVAR_TYPED_VERSION);
    if constexpr (std::is_same_v<T, double>)
        helper.PutDouble(m_value);
    else if constexpr (std::is_same_v<T, LONG>)
        helper.PutInt32(m_value);
    else
        helper.PutFloat(m_value);
    HRESULT hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    hr = SaveBase(helper, stream, clearDirty);
    if (FAILED(hr))
        return hr;
    return helper.ChunkWriteClose();
}

// The new value stays in a local until both chunks have been read and closed, so a failure leaves
// m_value as it was. The base part may have changed by then, as LoadBase stores what it has read
// step by step.
template <class T> HRESULT CKqTypedVar<T>::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG version = 0;
    // The tag comes from the variable's type, so the data of a double variable is not read into a
    // float one.
    HRESULT hr = helper.ChunkReadOpen(TypeId().Data1, &version);
    if (FAILED(hr))
        return hr;
    T value{};
    if constexpr (std::is_same_v<T, double>)
        helper.GetDouble(&value);
    else if constexpr (std::is_same_v<T, LONG>)
        helper.GetInt32(&value);
    else
        helper.GetFloat(&value);
    hr = helper.GetStatus();
    if (FAILED(hr))
        return hr;
    // Keeps the old curve across LoadBase, which may replace it, so that BeginChanges and
    // EndChanges meet on one object.
    ComPtr<IKQVarDoubleToDouble2> before = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
    if (before)
        before->BeginChanges(2);
    hr = LoadBase(helper, stream);
    if (SUCCEEDED(hr))
        hr = helper.ChunkReadClose();
    if (SUCCEEDED(hr)) {
        {
            std::lock_guard<std::recursive_mutex> guard(GetLock());
            m_value = value;
        }
        // Fetched anew, because the source may be another one since LoadBase. A curve without keys
        // gets the loaded value as its constant, the counterpart of what Save does with such a
        // curve.
        ComPtr<IKQVarDoubleToDouble2> now = SourceAs<IKQVarDoubleToDouble2>(IID_IKQVarDoubleToDouble2);
        LONG keys = 0;
        if (now && SUCCEEDED(now->GetNumKeys(&keys)) && keys == 0)
            now->SetConstantValue(0.0, static_cast<double>(value), nullptr);
    }
    ComPtr<IKqAnimNotifySink> owner = OwnerSink();
    // Reached after a failed load too, so changes that were opened do not stay open.
    if (before)
        before->EndChanges(FALSE, owner.get());
    return hr;
}

template <class T> ULONG CKqTypedVar<T>::GetSize()
{
    // 20 for an 8-byte value and 16 for a smaller one: in both cases 12 bytes besides the value
    // itself, on top of the base size.
    return CKqVar::GetSize() + (sizeof(T) == 8 ? 20 : 16);
}

// The member templates are defined only here, so other source files can link to these three types
// and no others. A further type also needs its own TypeId and a branch in Save, Load and the base
// class's dispatch.
template class CKqTypedVar<double>;
template class CKqTypedVar<LONG>;
template class CKqTypedVar<float>;
