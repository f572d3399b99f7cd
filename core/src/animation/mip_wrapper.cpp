// The keyed-path wrapper. One recursive lock guards the paths, the flags and
// the sink list; sinks and the temporary-value manager are always called with
// it released, so the manager's lock is never taken inside the wrapper's.
#include <corbel/mip_wrapper.h>

#include "frame_window.h"
#include "shape_bytes.h"

#include <corbel/auto_lock.h>
#include <corbel/cpm.h>
#include <kestral/tolerant_number.h>

#include <corbel/undo.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

using platform::ComPtr;

namespace {

// Holds a shape that is either still or keyed over a parameter, plus an optional temporary shape
// that overrides it at one time. m_animated selects between m_still and the keys in m_mip, which
// m_agent evaluates and edits. Edits drop the temporary path first, change state under the lock,
// then call SendNotification with the lock released. Open braces hold notifications back, and the
// last CloseBrace sends one for all of them. The buffer methods store both forms, told apart by
// the leading four bytes.
constexpr std::size_t kIdentifierChars = 80;
constexpr ULONG kAnimatedField = 4;

// Travels as a void pointer from SendNotification to NotifyThisSink. name points into the sender's
// stack, so a sink must copy the text if it wants to keep it.
struct Payload {
    const wchar_t* name;
    BOOL changed;
};

// Turns success with a null manager into E_FAIL, so callers can use the pointer after checking hr
// alone.
ComPtr<IKQTemporaryValueManager> TemporaryValueManager(HRESULT& hr)
{
    ComPtr<IKQTemporaryValueManager> manager;
    hr = KQGetTemporaryValueManager(manager.put_void());
    if (SUCCEEDED(hr) && !manager)
        hr = E_FAIL;
    return manager;
}

} // namespace

HRESULT CKQMipWrapper::CreateInstance(CKQMipWrapper** out, const wchar_t* identifier)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CKQMipWrapper(identifier ? identifier : L"");
    return *out ? S_OK : E_OUTOFMEMORY;
}

CKQMipWrapper::CKQMipWrapper(const wchar_t* identifier)
    : CKQSinkHelper<IKqNotifySink>(&m_lock), m_agent(std::make_unique<RaskMipP2fP1dAgent>(m_mip)),
      m_still(std::make_unique<RaskPath2fProp1d>())
{
    SetIdentifier(identifier);
    // The wrapper listens to itself; its own notifications leave it out.
    Advise(static_cast<IKqNotifySink*>(this));
}

// Unadvise comes first, and RemoveTempPath then takes the wrapper off the manager's list so that
// no entry outlives the object.
CKQMipWrapper::~CKQMipWrapper()
{
    Unadvise(static_cast<IKqNotifySink*>(this));
    RemoveTempPath();
}

STDMETHODIMP CKQMipWrapper::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKQMipWrapper)
        *ppv = static_cast<IKQMipWrapper*>(this);
    else if (riid == IID_IKqNotifySink)
        *ppv = static_cast<IKqNotifySink*>(this);
    else if (riid == IID_IKQTemporaryValue)
        *ppv = static_cast<IKQTemporaryValue*>(this);
    else if (riid == IID_IKQEditBrace)
        *ppv = static_cast<IKQEditBrace*>(this);
    else
        return CKQCOMObject::QueryInterface(riid, ppv);
    AddRef();
    return S_OK;
}

// Returns an independent copy, so the caller keeps its shape; null gives an empty path. The static
// casts rely on GetShapeKind matching the real type, and unlisted kinds are rebuilt from their
// points.
RaskPath2fProp1d CKQMipWrapper::ToPath2fProp1d(const RaskShape2f* shape)
{
    if (!shape)
        return {};
    switch (shape->GetShapeKind()) {
    case RASK_SHAPE_PATH_PROP1D: return *static_cast<const RaskPath2fProp1d*>(shape);
    case RASK_SHAPE_RECT: return RaskPath2fProp1d(RaskPath2f(*static_cast<const RaskRect2f*>(shape)));
    case RASK_SHAPE_OVAL: return RaskPath2fProp1d(RaskPath2f(*static_cast<const RaskOval2f*>(shape)));
    case RASK_SHAPE_PATH: return RaskPath2fProp1d(*static_cast<const RaskPath2f*>(shape));
    default: return RaskPath2fProp1d(RaskPath2f(shape->Points()));
    }
}

// ---- Notification ---------------------------------------------------------------

void CKQMipWrapper::SendNotification(BOOL changed)
{
    CKQAutoLock hold(&m_lock);
    // Only ever raised here, so a later call with FALSE does not erase a TRUE that is waiting for
    // a brace to close.
    if (changed)
        m_changed = 1;
    if (m_braces > 0) {
        m_pending = 1;
        return;
    }
    wchar_t name[kIdentifierChars];
    // Copied because SetIdentifier may rewrite the field once the lock is gone. The full 80
    // characters are copied, so m_identifier must be at least that long.
    std::wmemcpy(name, m_identifier, kIdentifierChars);
    Payload payload{name, m_changed ? TRUE : FALSE};
    // Both flags are cleared before the lock is released, so a change arriving while the sinks run
    // is recorded afresh rather than wiped.
    m_changed = 0;
    m_pending = 0;
    LeaveCriticalSection(&m_lock);
    // The lock has been left by hand, and Disarm keeps the destructor from leaving it a second
    // time.
    hold.Disarm();
    // Leaving itself out prevents endless recursion, since Notify calls straight back into
    // SendNotification.
    NotifyAllSinksExcept(static_cast<IKqNotifySink*>(this), &payload);
}

HRESULT CKQMipWrapper::NotifyThisSink(IKqNotifySink* sink, void* payload)
{
    if (!sink || !payload)
        return E_POINTER;
    const auto* change = static_cast<const Payload*>(payload);
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_BOOL;
    value.boolVal = change->changed ? 1 : 0;
    return sink->Notify(change->name, 1, &value);
}

// Passes a notification from elsewhere on to this wrapper's own sinks under its own name, dropping
// the incoming arguments.
STDMETHODIMP CKQMipWrapper::Notify(const wchar_t*, ULONG, const VARIANT*)
{
    SendNotification(FALSE);
    return S_OK;
}

// ---- Temporary path ---------------------------------------------------------------

HRESULT CKQMipWrapper::RemoveTempPath()
{
    {
        CKQAutoLock hold(&m_lock);
        if (!m_hasTemp)
            return S_FALSE;
        m_hasTemp = 0;
        m_temp = RaskPath2fProp1d();
    }
    HRESULT hr = S_OK;
    ComPtr<IKQTemporaryValueManager> manager = TemporaryValueManager(hr);
    if (FAILED(hr))
        return hr;
    hr = manager->UnregisterTemporaryValue(static_cast<IKQTemporaryValue*>(this));
    // The path is gone whether or not the manager still listed it.
    return SUCCEEDED(hr) ? S_OK : hr;
}

STDMETHODIMP CKQMipWrapper::RemoveTempValue(IUnknown*)
{
    const HRESULT hr = RemoveTempPath();
    if (hr == S_OK)
        SendNotification(TRUE);
    return hr;
}

// Works only on a keyed path. The shape is copied, so the caller keeps ownership.
STDMETHODIMP CKQMipWrapper::SetTempPath(double t, RaskShape2f* path)
{
    {
        CKQAutoLock hold(&m_lock);
        if (!path || !m_animated)
            return E_FAIL;
        m_temp = ToPath2fProp1d(path);
        m_tempTime = t;
        // Raised before registering, so that a cleared flag in the second locked block shows that
        // an edit dropped the path in between.
        m_hasTemp = 1;
    }
    HRESULT hr = S_OK;
    ComPtr<IKQTemporaryValueManager> manager = TemporaryValueManager(hr);
    if (SUCCEEDED(hr))
        hr = manager->RegisterTemporaryValue(static_cast<IKQTemporaryValue*>(this));
    bool stale = false;
    {
        CKQAutoLock hold(&m_lock);
        // Rolls back when the wrapper could not be listed, and no notification is sent.
        if (FAILED(hr)) {
            m_hasTemp = 0;
            m_temp = RaskPath2fProp1d();
            return hr;
        }
        // A change that ran while the manager was called discarded the path
        // before it was listed: the listing must not outlive it.
        stale = !m_hasTemp;
    }
    if (stale)
        manager->UnregisterTemporaryValue(static_cast<IKQTemporaryValue*>(this));
    SendNotification(FALSE);
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::GetTempPathTime(double* t)
{
    if (!t)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    if (!m_hasTemp)
        return S_FALSE;
    *t = m_tempTime;
    return S_OK;
}

// ---- Evaluation and buffers ----------------------------------------------------------

STDMETHODIMP CKQMipWrapper::Eval(double t, double a, double b, RaskPath2fProp1d* out)
{
    if (!out)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    // The temporary shape applies strictly within Epsilon of its own time; elsewhere the keys
    // answer as if it did not exist.
    if (m_hasTemp && t > m_tempTime - CKQDouble::Epsilon && t < m_tempTime + CKQDouble::Epsilon)
        *out = m_temp;
    else if (m_animated)
        *out = m_agent->Eval(t, a, b);
    else
        *out = *m_still;
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::GetBufferSize(ULONG* size)
{
    if (!size)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    // A still shape is preceded by a four-byte zero field: a shape of 60 bytes needs 64. The keyed
    // form is sized by m_mip itself.
    const std::size_t bytes = m_animated ? m_mip.GetBufferSize() : kAnimatedField + m_still->GetBufferSize();
    if (bytes > 0xFFFFFFFFu)
        return E_OUTOFMEMORY;
    *size = static_cast<ULONG>(bytes);
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::WriteToBuffer(void* buffer, ULONG size, ULONG* written)
{
    if (!buffer || !written)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    // The recursive lock stays held across this call, so the size cannot change before the bytes
    // are written.
    ULONG needed = 0;
    if (HRESULT hr = GetBufferSize(&needed); FAILED(hr))
        return hr;
    if (size < needed)
        return E_INVALIDARG;
    auto* bytes = static_cast<BYTE*>(buffer);
    if (m_animated) {
        *written = static_cast<ULONG>(m_mip.WriteToBuffer(bytes));
    } else {
        std::memset(bytes, 0, kAnimatedField);
        *written = kAnimatedField + static_cast<ULONG>(m_still->WriteToBuffer(bytes + kAnimatedField));
    }
    return S_OK;
}

// A nonzero first word is the length of a keyed body; zero announces a length field and a still
// body. Everything is parsed into locals first, so rejected input leaves the shape and the
// temporary path as they were.
STDMETHODIMP CKQMipWrapper::ReadFromBuffer(const void* buffer, ULONG size, ULONG* read)
{
    if (!buffer || !read)
        return E_POINTER;
    const auto* bytes = static_cast<const BYTE*>(buffer);
    const ULONG field = static_cast<ULONG>(RaskMipPath2fProp1d_GetBufferBodyLengthSize());
    if (size < kAnimatedField)
        return E_INVALIDARG;
    const std::uint32_t first = KQShapeLoadU32(bytes);
    RaskMipPath2fProp1d mip;
    auto still = std::make_unique<RaskPath2fProp1d>();
    ULONG consumed = 0;
    if (first != 0) {
        // size is at least 4 here, so the subtraction cannot wrap, whereas 4 + first could:
        // 0xFFFFFFFE would become 2. With first = 60 the buffer needs 64 bytes and consumed is 64.
        if (first > size - kAnimatedField || mip.ReadFromBufferBody(bytes + kAnimatedField, first) != first)
            return E_INVALIDARG;
        consumed = kAnimatedField + first;
    } else {
        if (size - kAnimatedField < field)
            return E_INVALIDARG;
        const std::uint32_t length = KQShapeLoadU32(bytes + kAnimatedField);
        // Bounded by subtraction as well. If the length field takes 4 bytes, a body of 40 gives
        // consumed = 4 + 4 + 40 = 48.
        if (length == 0 || length > size - kAnimatedField - field ||
            still->ReadFromBufferBody(bytes + kAnimatedField + field, length) != length)
            return E_INVALIDARG;
        consumed = kAnimatedField + field + length;
    }
    const BOOL changed = RemoveTempPath() == S_OK;
    {
        CKQAutoLock hold(&m_lock);
        if (first != 0) {
            m_mip = std::move(mip);
            // A keyed body without keys leaves the wrapper still, showing the m_still it had
            // before.
            m_animated = m_mip.GetNumKeys() != 0;
        } else {
            m_mip = RaskMipPath2fProp1d();
            m_still = std::move(still);
            m_animated = 0;
        }
    }
    *read = consumed;
    SendNotification(changed);
    return S_OK;
}

// ---- Key edits ------------------------------------------------------------------------

void CKQMipWrapper::AfterKeysRemoved(const RaskPath2fProp1d& shape)
{
    if (m_mip.GetNumKeys() == 0 && m_animated) {
        m_still = std::make_unique<RaskPath2fProp1d>(shape);
        m_animated = 0;
    }
}

STDMETHODIMP CKQMipWrapper::CreateKey(double t, RaskPath2fProp1d* path)
{
    if (!path)
        return E_POINTER;
    // Done before taking the lock because it calls the manager. The temporary path is gone even if
    // the key is then refused, which is why the notification is sent either way.
    const BOOL changed = RemoveTempPath() == S_OK;
    int ok = 0;
    {
        CKQAutoLock hold(&m_lock);
        ok = m_agent->CreateKey(t, *path);
        if (ok)
            m_animated = 1;
    }
    SendNotification(changed);
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::MergeAndCreateKey(double low, double high, double t, RaskPath2fProp1d* path, int excludeLow,
                                              int excludeHigh)
{
    if (!path)
        return E_POINTER;
    const BOOL changed = RemoveTempPath() == S_OK;
    int ok = 0;
    {
        CKQAutoLock hold(&m_lock);
        ok = m_agent->MergeAndCreateKey(low, high, t, *path, excludeLow, excludeHigh);
        if (ok)
            m_animated = 1;
    }
    SendNotification(changed);
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::RemoveKey(double t, double tolerance)
{
    {
        CKQAutoLock hold(&m_lock);
        if (!m_animated)
            return S_FALSE;
    }
    const BOOL changed = RemoveTempPath() == S_OK;
    // A tolerance of -1.0 asks for half the frame window around t: a window from 1.00 to 1.04
    // gives 0.02. An untouched window gives 0.
    if (tolerance == -1.0) {
        double low = t, high = t;
        double frame = t;
        KQAnimFrameWindow(t, frame, low, high);
        tolerance = (high - low) / 2.0;
    }
    int ok = 0;
    {
        CKQAutoLock hold(&m_lock);
        // Captured ahead of the removal so that the shape at t survives as the still one if this
        // was the last key.
        const RaskPath2fProp1d shape = m_agent->Eval(t, 0.5, 0.5);
        ok = m_agent->RemoveKey(t, tolerance);
        AfterKeysRemoved(shape);
    }
    SendNotification(changed);
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::RemoveKeys(double low, double high, int excludeLow, int excludeHigh)
{
    {
        CKQAutoLock hold(&m_lock);
        if (!m_animated || m_mip.GetNumKeys() == 0)
            return S_FALSE;
    }
    const BOOL changed = RemoveTempPath() == S_OK;
    int ok = 0;
    {
        CKQAutoLock hold(&m_lock);
        // When every key goes the largest one removed stays as the shape.
        double largest = high;
        m_mip.GetLargestKeyParameter(largest);
        // With keys at 1, 3 and 5 and high = 10, min picks 5, so the shape of the last key is kept
        // rather than a value beyond the keys.
        const RaskPath2fProp1d shape = m_agent->Eval(std::min(high, largest), 0.5, 0.5);
        ok = m_agent->RemoveKeys(low, high, excludeLow, excludeHigh);
        AfterKeysRemoved(shape);
    }
    SendNotification(changed);
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::ScaleKeyParameterAxis(double factor)
{
    {
        CKQAutoLock hold(&m_lock);
        if (!m_animated)
            return S_FALSE;
    }
    const BOOL changed = RemoveTempPath() == S_OK;
    int ok = 0;
    {
        CKQAutoLock hold(&m_lock);
        ok = m_agent->ScaleKeyParameterAxis(factor);
    }
    SendNotification(changed);
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::Transform(RaskTransfo4* transform)
{
    if (!transform)
        return E_POINTER;
    const BOOL changed = RemoveTempPath() == S_OK;
    int ok = 1;
    {
        CKQAutoLock hold(&m_lock);
        // Changes just the form in use; a still shape stored behind a keyed path is not
        // transformed.
        if (m_animated)
            ok = m_agent->Transform(*transform);
        else
            m_still->Transform(*transform);
    }
    SendNotification(changed);
    return ok ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::SetMipPath(RaskMipPath2fProp1d path)
{
    const BOOL changed = RemoveTempPath() == S_OK;
    {
        CKQAutoLock hold(&m_lock);
        m_mip = std::move(path);
        // Rebuilt so that the agent works on the newly assigned keys.
        m_agent = std::make_unique<RaskMipP2fP1dAgent>(m_mip);
        m_animated = m_mip.GetNumKeys() != 0;
        if (m_animated && !m_still)
            m_still = std::make_unique<RaskPath2fProp1d>(m_agent->Eval(0.0, 0.5, 0.5));
    }
    SendNotification(changed);
    return S_OK;
}

// Takes ownership of path, which must come from new and must not be used by the caller afterwards.
STDMETHODIMP CKQMipWrapper::SetPathWithoutAnimation(RaskPath2fProp1d* path)
{
    if (!path)
        return E_POINTER;
    std::unique_ptr<RaskPath2fProp1d> taken(path);
    // The brace merges two notifications: RemoveKeys and the call below each only set m_pending,
    // and CloseBrace sends one. If RemoveKeys dropped a temporary path, m_changed carries that
    // through.
    OpenBrace(2);
    double smallest = 0.0, largest = 0.0;
    bool keyed = false;
    {
        CKQAutoLock hold(&m_lock);
        keyed = m_animated && m_mip.GetSmallestKeyParameter(smallest) && m_mip.GetLargestKeyParameter(largest);
    }
    if (keyed)
        RemoveKeys(smallest, largest, 0, 0);
    {
        CKQAutoLock hold(&m_lock);
        // Has to follow RemoveKeys, which stores the last key's shape in m_still and would
        // overwrite the new one.
        m_still = std::move(taken);
        m_animated = m_mip.GetNumKeys() != 0;
    }
    SendNotification(FALSE);
    CloseBrace();
    return S_OK;
}

// ---- Reading -----------------------------------------------------------------------------

STDMETHODIMP CKQMipWrapper::GetMipPath(RaskMipPath2fProp1d* path)
{
    if (!path)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    *path = m_mip;
    return S_OK;
}

// Returns the stored still shape even while keys are in use, so it may differ from what Eval
// gives.
STDMETHODIMP CKQMipWrapper::GetPathWithoutAnimation(RaskPath2fProp1d* path)
{
    if (!path)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    if (!m_still)
        return S_FALSE;
    *path = *m_still;
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::GetSmallestKeyParameter(double* parameter)
{
    if (!parameter)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    if (!m_animated)
        return S_FALSE;
    return m_mip.GetSmallestKeyParameter(*parameter) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::GetLargestKeyParameter(double* parameter)
{
    if (!parameter)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    if (!m_animated)
        return S_FALSE;
    return m_mip.GetLargestKeyParameter(*parameter) ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::GetNumKeys(ULONG* count)
{
    if (!count)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    *count = static_cast<ULONG>(m_mip.GetNumKeys());
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::GetAllKeyParameters(RaskDoubleArray* keys)
{
    if (!keys)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    if (!m_animated)
        return S_FALSE;
    m_mip.GetAllKeyParameters(*keys);
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::IsAnimated()
{
    CKQAutoLock hold(&m_lock);
    return m_animated ? S_OK : S_FALSE;
}

STDMETHODIMP CKQMipWrapper::IsKey(double t, double tolerance)
{
    double low = t - tolerance, high = t + tolerance;
    if (tolerance == -1.0) {
        double frame = t;
        KQAnimFrameWindow(t, frame, low, high);
    }
    CKQAutoLock hold(&m_lock);
    if (!m_animated)
        return S_FALSE;
    for (int i = 0; i < m_mip.GetNumKeys(); ++i) {
        const double key = m_mip.GetKeyParameter(i);
        if (key > low && key < high)
            return S_OK;
    }
    return S_FALSE;
}

// ---- Identity and copies -------------------------------------------------------------------

STDMETHODIMP CKQMipWrapper::GetIdentifier(wchar_t* buffer, ULONG cch)
{
    if (!buffer)
        return E_POINTER;
    if (cch == 0)
        return E_INVALIDARG;
    CKQAutoLock hold(&m_lock);
    // Unlike an error on a short buffer, the text is cut: cch = 5 yields four characters and the
    // terminator.
    const std::size_t n = std::min<std::size_t>(std::wcslen(m_identifier), cch - 1);
    std::wmemcpy(buffer, m_identifier, n);
    buffer[n] = L'\0';
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::SetIdentifier(const wchar_t* identifier)
{
    if (!identifier)
        return E_POINTER;
    CKQAutoLock hold(&m_lock);
    // Longer names are cut to 79 characters, leaving room for the terminator.
    const std::size_t n = std::min<std::size_t>(std::wcslen(identifier), kIdentifierChars - 1);
    std::wmemcpy(m_identifier, identifier, n);
    m_identifier[n] = L'\0';
    return S_OK;
}

// Copies the state under the lock and fills the new wrapper after releasing it, since the setters
// notify and may call the manager. Open braces and sinks are not carried over.
STDMETHODIMP CKQMipWrapper::Clone(IKQMipWrapper** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQAutoLock hold(&m_lock);
    CKQMipWrapper* copy = nullptr;
    if (FAILED(CreateInstance(&copy, m_identifier)))
        return E_OUTOFMEMORY;
    copy->QueryInterface(IID_IKQMipWrapper, reinterpret_cast<void**>(out));
    auto still = std::unique_ptr<RaskPath2fProp1d>(m_still->Clone());
    RaskMipPath2fProp1d mip = m_mip;
    const bool hasTemp = m_hasTemp != 0;
    const RaskPath2fProp1d temp = m_temp;
    const double tempTime = m_tempTime;
    LeaveCriticalSection(&m_lock);
    hold.Disarm();
    // The order matters. The still shape goes in before the keys, as this setter removes keys, and
    // the temporary path goes last because SetTempPath needs a keyed path and the other edits may
    // discard it.
    copy->SetPathWithoutAnimation(still.release());
    copy->SetMipPath(std::move(mip));
    if (hasTemp) {
        RaskPath2fProp1d shape = temp;
        copy->SetTempPath(tempTime, &shape);
    }
    // Gives up the reference from creation; the one taken by QueryInterface stays with *out.
    copy->Release();
    return S_OK;
}

// ---- Edit braces -----------------------------------------------------------------------------

STDMETHODIMP CKQMipWrapper::GetNumBraces(ULONG* count)
{
    CKQAutoLock hold(&m_lock);
    if (count)
        *count = static_cast<ULONG>(m_braces);
    return m_braces > 0 ? S_OK : S_FALSE;
}

STDMETHODIMP_(ULONG) CKQMipWrapper::GetBraceModes()
{
    CKQAutoLock hold(&m_lock);
    return m_braces > 0 ? 2 : 0;
}

// Ignores the requested mode; GetBraceModes reports 2 whenever at least one brace is open.
STDMETHODIMP CKQMipWrapper::OpenBrace(ULONG)
{
    CKQAutoLock hold(&m_lock);
    ++m_braces;
    return S_OK;
}

STDMETHODIMP CKQMipWrapper::CloseBrace()
{
    bool send = false;
    {
        CKQAutoLock hold(&m_lock);
        // A surplus close leaves the count at 0 instead of making it negative.
        if (m_braces > 0)
            --m_braces;
        // Only the close that reaches 0 sends, and only if something was held back. With two
        // braces open, the first close just lowers the count to 1.
        send = m_braces == 0 && m_pending;
    }
    if (send)
        SendNotification(FALSE);
    return S_OK;
}
