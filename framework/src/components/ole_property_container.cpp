/*
 * Implements a COM property container that answers for several interfaces, stores its properties
 * as plain state or as a preset, and still reads an older stream layout. Member face objects
 * forward their calls to the container through m_pOwner, and QueryInterface hands out pointers to
 * them on the container's own reference count. Save, load and dirty calls run through On... hooks,
 * with m_ulPersistState telling those hooks whether plain state or a preset is meant, so it has to
 * be set before the hook runs. Loading peeks at the first chunk and goes either to OnLoad or to
 * OnLoadOleComEx, which passes its records to LoadedValue.
 */
#include <pendra/ole_property_container.h>

#include <pendra/kq_var.h>
#include <pendra/module.h>

#include <platform/resource.h>

#include <algorithm>
#include <cwchar>
#include <memory>

namespace {

// The properties map below takes the address of this handle, so the value has to live in a
// variable with static storage.
HINSTANCE g_hContainerModule = PendraGetInstance();

// The variable a typed chunk of an old animated record asks for.
std::unique_ptr<CKqVar> VariableForChunk(ULONG id)
{
    // A chunk id is 32 bits wide, so it is matched against the first field of the type's GUID
    // alone. An id that matches none of the three gives null, which LoadOleComExEntry turns into
    // STG_E_INVALIDHEADER.
    if (id == KQVARTYPE_Double.Data1)
        return std::make_unique<CKqDoubleVar>();
    if (id == KQVARTYPE_Long.Data1)
        return std::make_unique<CKqLongVar>();
    if (id == KQVARTYPE_Float.Data1)
        return std::make_unique<CKqFloatVar>();
    return nullptr;
}

} // namespace

KQ_BEGIN_PROPERTIES_MAP(COlePropertyContainer, CKQAliasedPropertyContainer, &g_hContainerModule)
KQ_END_PROPERTIES_MAP()

COlePropertyContainer::COlePropertyContainer() = default;

// The CKQComponentEx base is built fresh, so whatever it holds is not taken over from the source.
// The other two bases copy from it, and the persist state travels along with the members.
COlePropertyContainer::COlePropertyContainer(const COlePropertyContainer& other)
    : CKQAliasedPropertyContainer(other), CKQComponentEx(), CKQBaseChild(other),
      m_ulPersistState(other.m_ulPersistState)
{
    m_EditBraces = other.m_EditBraces;
    m_strPresetName = other.m_strPresetName;
    m_ulPendingInvalidation = other.m_ulPendingInvalidation;
}

COlePropertyContainer& COlePropertyContainer::operator=(const COlePropertyContainer& other)
{
    // Assigning an object to itself must return here, before the base assignment and the member
    // copies run with the same object on both sides.
    if (this == &other)
        return *this;
    CKQBaseChild::operator=(other);
    m_EditBraces = other.m_EditBraces;
    m_strPresetName = other.m_strPresetName;
    m_ulPendingInvalidation = other.m_ulPendingInvalidation;
    m_ulPersistState = other.m_ulPersistState;
    return *this;
}

COlePropertyContainer::~COlePropertyContainer() = default;

// ---------------------------------------------------------------- identity

STDMETHODIMP COlePropertyContainer::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    IUnknown* face = nullptr;
    // The container's own faces are tried first, so they win over an implementation of the same
    // interface in either base class.
    if (riid == IID_IKQLock)
        face = &m_xKQLock;
    else if (riid == IID_IKQTimeSpan)
        face = &m_xKQTimeSpan;
    else if (riid == IID_IKQEditBrace)
        face = &m_xKQEditBrace;
    else if (riid == IID_IKqEffectTimeWindow)
        face = &m_xKqEffectTimeWindow;
    else if (riid == IID_ISpecifyPropertyPages)
        face = &m_xSpecifyPropertyPages;
    if (face) {
        *ppv = face;
        // The pointer given out is a member of this object, so the reference is taken on the whole
        // container. That keeps the face alive for as long as the caller holds it.
        AddRef();
        return S_OK;
    }
    HRESULT hr = CKQAliasedPropertyContainer::QueryInterface(riid, ppv);
    if (SUCCEEDED(hr))
        return hr;
    // The child base counts through this object's AddRef.
    if (SUCCEEDED(CKQBaseChild::QueryInterface(riid, ppv)))
        return S_OK;
    // When both bases refuse, the caller sees the error of the aliased container, not that of the
    // child base.
    return hr;
}

STDMETHODIMP_(ULONG) COlePropertyContainer::AddRef()
{
    return CKQAliasedPropertyContainer::AddRef();
}

STDMETHODIMP_(ULONG) COlePropertyContainer::Release()
{
    return CKQAliasedPropertyContainer::Release();
}

// Returns a borrowed pointer: the reference QueryInterface added is given back at once. The caller
// must not release it, and may use it only while something else keeps the container alive.
IUnknown* COlePropertyContainer::GetInterface(REFIID riid)
{
    IUnknown* face = nullptr;
    if (FAILED(QueryInterface(riid, reinterpret_cast<void**>(&face))) || !face)
        return nullptr;
    face->Release();
    return face;
}

// The External trio ends in the same identity and the same count as the plain methods, so a
// reference taken through one set can be released through the other.
HRESULT COlePropertyContainer::ExternalQueryInterface(REFIID riid, void** ppv)
{
    return QueryInterface(riid, ppv);
}

ULONG COlePropertyContainer::ExternalAddRef()
{
    return AddRef();
}

ULONG COlePropertyContainer::ExternalRelease()
{
    return Release();
}

CRITICAL_SECTION* COlePropertyContainer::GetLock()
{
    return &m_csBraces;
}

// ---------------------------------------------------------------- names and defaults

HRESULT COlePropertyContainer::GetUserNameW(wchar_t** name)
{
    if (!name)
        return E_POINTER;
    constexpr int kCapacity = 64;
    auto* text = static_cast<wchar_t*>(CoTaskMemAlloc(kCapacity * sizeof(wchar_t)));
    if (!text)
        return E_OUTOFMEMORY;
    // The text is terminated before the resource is loaded, so a failed LoadStringW still leaves a
    // valid empty name. On success the caller owns the buffer and frees it with CoTaskMemFree.
    text[0] = L'\0';
    LoadStringW(PendraGetInstance(), 14015, text, kCapacity);
    *name = text;
    return S_OK;
}

HRESULT COlePropertyContainer::GetBitmap(HBITMAP* bitmap)
{
    if (!bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    // S_FALSE with a null handle is a success code, so callers must test the handle and not just
    // SUCCEEDED.
    return S_FALSE;
}

STDMETHODIMP COlePropertyContainer::GetShortName(wchar_t* buffer, ULONG size)
{
    wchar_t* name = nullptr;
    HRESULT hr = GetUserNameW(&name);
    if (FAILED(hr))
        return hr;
    // The size counts characters including the terminator, and a longer name is cut. With size 4,
    // "Alpha" becomes "Alp" plus the zero. The test for zero also keeps size - 1 from wrapping
    // round; with no buffer or no room, nothing is written and the result is still S_OK.
    if (buffer && size) {
        const std::size_t length = std::min<std::size_t>(std::wcslen(name), size - 1);
        std::wmemcpy(buffer, name, length);
        buffer[length] = L'\0';
    }
    CoTaskMemFree(name);
    return S_OK;
}

STDMETHODIMP COlePropertyContainer::GetThumbnail(HBITMAP* out)
{
    return GetBitmap(out);
}

HRESULT COlePropertyContainer::SetDefaults(ULONG)
{
    m_eTrimMode = KQTRIMMODE_TRIM;
    return S_OK;
}

HRESULT COlePropertyContainer::FlushAllTempValues()
{
    return S_OK;
}

HRESULT COlePropertyContainer::OnArePropertiesAnimated()
{
    return CKQAliasedPropertyContainer::IsAnimated(KQPROPID_AllProperties);
}

// ---------------------------------------------------------------- persistence

HRESULT COlePropertyContainer::OnIsDirty()
{
    return OnIsDirty(m_ulPersistState);
}

HRESULT COlePropertyContainer::OnGetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetSizeMax(size, m_ulPersistState);
}

HRESULT COlePropertyContainer::OnLoadState(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    // State written while the class kept a dispatch table starts with "OCEX".
    {
        // The peeking helper lives in its own block, so it is gone before either loader works on
        // the stream. A failed peek is no error here: it falls through to OnLoad, whose result is
        // then returned.
        CKQStreamHelper peek(stream);
        ULONG id = 0;
        if (SUCCEEDED(peek.ChunkPeekHeader(&id, nullptr)) && id == KQCHUNK_OCEX)
            return OnLoadOleComEx(stream);
    }
    return OnLoad(stream, m_ulPersistState);
}

HRESULT COlePropertyContainer::OnSaveState(IStream* stream, BOOL clearDirty)
{
    return OnSave(stream, clearDirty, m_ulPersistState);
}

HRESULT COlePropertyContainer::OnIsPresetDirty()
{
    m_ulPersistState = 1;
    return OnIsDirty();
}

HRESULT COlePropertyContainer::OnLoadPreset(IStream* stream, ULONG flags)
{
    // Bit 0 marks a preset, and the other flag bits are kept: flags 4 gives 5, and flags 0 gives
    // 1, which differs from the 0 of plain state. The bit is set before OnLoadState, which hands
    // the value on.
    m_ulPersistState = flags | 1;
    HRESULT hr = OnLoadState(stream);
    // Preset values did not come from the object's own saved state, so after a successful load the
    // object counts as changed.
    if (SUCCEEDED(hr))
        CKQPropertyContainer::SetDirtyState(TRUE);
    return hr;
}

HRESULT COlePropertyContainer::OnSavePreset(IStream* stream, BOOL clearDirty, ULONG flags)
{
    m_ulPersistState = flags | 1;
    return OnSaveState(stream, clearDirty);
}

HRESULT COlePropertyContainer::OnGetPresetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetSizeMax(size);
}

STDMETHODIMP COlePropertyContainer::IsDirty()
{
    // An earlier preset call may have left bit 0 set, so plain state resets the value before the
    // hook reads it. Load and Save do the same.
    m_ulPersistState = 0;
    return OnIsDirty();
}

STDMETHODIMP COlePropertyContainer::Load(IStream* stream)
{
    m_ulPersistState = 0;
    return OnLoadState(stream);
}

STDMETHODIMP COlePropertyContainer::Save(IStream* stream, BOOL clearDirty)
{
    m_ulPersistState = 0;
    return OnSaveState(stream, clearDirty);
}

STDMETHODIMP COlePropertyContainer::GetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetSizeMax(size);
}

STDMETHODIMP COlePropertyContainer::IsPresetDirty()
{
    return OnIsPresetDirty();
}

STDMETHODIMP COlePropertyContainer::LoadPreset(IStream* stream, ULONG flags)
{
    return OnLoadPreset(stream, flags | 1);
}

STDMETHODIMP COlePropertyContainer::SavePreset(IStream* stream, BOOL clearDirty, ULONG flags)
{
    return OnSavePreset(stream, clearDirty, flags | 1);
}

STDMETHODIMP COlePropertyContainer::GetPresetSizeMax(ULARGE_INTEGER* size)
{
    return OnGetPresetSizeMax(size);
}

// S_FALSE is a success code, and LoadOleComExEntry turns it into S_OK, so a value that is not
// taken does not stop the load. The same holds for the overload below.
HRESULT COlePropertyContainer::LoadedValue(DISPID, IUnknown*)
{
    return S_FALSE;
}

HRESULT COlePropertyContainer::LoadedValue(DISPID, const VARIANT&)
{
    return S_FALSE;
}

// Reads an OCEX chunk: two doubles, a trim flag from KQVERSION_0102 on, then DMAP chunks whose
// records end at a dispid of -1. Properties already passed to LoadedValue are not taken back if a
// later record fails.
HRESULT COlePropertyContainer::OnLoadOleComEx(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    PreLoad();
    PropLock();
    KQStreamHelper helper(stream);
    ULONG topVersion = 0;
    HRESULT hr = helper.ChunkReadOpen(KQCHUNK_OCEX, &topVersion);
    if (SUCCEEDED(hr)) {
        // The container keeps its own span: the old start and duration are read past.
        double ignored = 0;
        helper.GetDouble(&ignored);
        hr = helper.GetDouble(&ignored);
        // Streams older than this version carry no trim flag. Reading one anyway would consume
        // bytes that belong to the next chunk, so the mode stays as it was.
        if (SUCCEEDED(hr) && topVersion >= KQVERSION_0102) {
            BOOL trim = TRUE;
            hr = helper.GetBool(&trim);
            if (SUCCEEDED(hr))
                m_eTrimMode = trim ? KQTRIMMODE_TRIM : KQTRIMMODE_NOTRIM;
        }
    }
    while (SUCCEEDED(hr)) {
        ULONG id = 0;
        ULONG version = 0;
        // The DMAP chunks are not counted in the stream. Any other header, or none at all, means
        // the list is over, and the result of closing OCEX becomes the result of the load.
        if (FAILED(helper.ChunkPeekHeader(&id, &version)) || id != KQCHUNK_DMAP) {
            hr = helper.ChunkReadClose();
            break;
        }
        hr = helper.ChunkReadOpen(KQCHUNK_DMAP, &version);
        if (FAILED(hr))
            break;
        for (;;) {
            // The property lock is released while a record is read and LoadedValue runs, then
            // taken again before the result is examined. Each way out of this loop therefore holds
            // the lock, which the final PropUnLock relies on.
            PropUnLock();
            const HRESULT record = LoadOleComExEntry(helper, stream, topVersion);
            PropLock();
            if (record == S_OK)
                continue;
            if (FAILED(record))
                hr = record;
            break;
        }
        if (FAILED(hr))
            break;
        hr = helper.ChunkReadClose();
    }
    PropUnLock();
    return hr;
}

// Reads one record and returns S_OK to go on, S_FALSE at the end marker, or an error. The caller
// keeps calling only on exactly S_OK, so S_FALSE must not leave here for another reason.
HRESULT COlePropertyContainer::LoadOleComExEntry(KQStreamHelper& helper, IStream* stream, ULONG topVersion)
{
    LONG dispid = 0;
    HRESULT hr = helper.GetInt32(&dispid);
    if (FAILED(hr))
        return hr;
    if (dispid == -1)
        return S_FALSE;
    BOOL animated = FALSE;
    // Before KQVERSION_0101 a record has no animation flag, so its value is read as a plain
    // VARIANT.
    if (topVersion >= KQVERSION_0101) {
        hr = helper.GetBool(&animated);
        if (FAILED(hr))
            return hr;
    }
    if (animated) {
        ULONG id = 0;
        hr = helper.ChunkPeekHeader(&id, nullptr);
        if (FAILED(hr))
            return hr;
        // The peeked id picks the variable class, and that object then loads itself from the same
        // stream.
        std::unique_ptr<CKqVar> variable = VariableForChunk(id);
        if (!variable)
            return STG_E_INVALIDHEADER;
        hr = variable->Load(stream);
        if (FAILED(hr))
            return hr;
        // The curve stays null if the variable supplies none, so LoadedValue has to accept a null
        // pointer. The reference belongs to this method, and a receiver that keeps the curve must
        // add its own.
        IUnknown* curve = nullptr;
        variable->GetFCurve(IID_IUnknown, reinterpret_cast<void**>(&curve), FALSE);
        hr = LoadedValue(dispid, curve);
        if (curve)
            curve->Release();
        return FAILED(hr) ? hr : S_OK;
    }
    VARIANT value;
    // Initialising first makes the VariantClear below valid even when GetVariant fails. The value
    // is cleared after LoadedValue returns, so a receiver must copy what it wants to keep.
    VariantInit(&value);
    hr = helper.GetVariant(&value);
    if (SUCCEEDED(hr))
        hr = LoadedValue(dispid, value);
    VariantClear(&value);
    return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------- faces

STDMETHODIMP COlePropertyContainer::XKQLock::Lock()
{
    // Callers must pair each Lock with an Unlock, as the lock stays held after this call returns.
    m_pOwner->PropLock();
    return S_OK;
}

STDMETHODIMP COlePropertyContainer::XKQLock::Unlock()
{
    m_pOwner->PropUnLock();
    return S_OK;
}

STDMETHODIMP COlePropertyContainer::XKQTimeSpan::GetStart(double* start)
{
    return m_pOwner->OnGetStartTime(start);
}

STDMETHODIMP COlePropertyContainer::XKQTimeSpan::SetStart(double start)
{
    return m_pOwner->OnSetStartTime(start);
}

STDMETHODIMP COlePropertyContainer::XKQTimeSpan::GetDuration(double* duration)
{
    return m_pOwner->OnGetDuration(duration);
}

STDMETHODIMP COlePropertyContainer::XKQTimeSpan::SetDuration(double duration)
{
    return m_pOwner->OnSetDuration(duration);
}

STDMETHODIMP COlePropertyContainer::XKQTimeTranslate::InnerToOuter(double inner, double* outer)
{
    return m_pOwner->OnInnerToOuter(inner, outer);
}

STDMETHODIMP COlePropertyContainer::XKQTimeTranslate::OuterToInner(double outer, double* inner)
{
    return m_pOwner->OnOuterToInner(outer, inner);
}

STDMETHODIMP COlePropertyContainer::XKqEffectTimeWindow::TrimStart(double delta)
{
    return m_pOwner->OnTrimStart(delta);
}

STDMETHODIMP COlePropertyContainer::XKqEffectTimeWindow::TrimEnd(double delta)
{
    return m_pOwner->OnTrimEnd(delta);
}

STDMETHODIMP COlePropertyContainer::XKqEffectTimeWindow::GetTrimMode(tagKQTRIMMODE* mode)
{
    if (!mode)
        return E_POINTER;
    // The mode is fetched into a local and checked first, so the caller's variable is written only
    // with one of the two known modes and is left alone on failure.
    tagKQTRIMMODE current = KQTRIMMODE_TRIM;
    HRESULT hr = m_pOwner->OnGetTrimMode(&current);
    if (FAILED(hr))
        return hr;
    if (current != KQTRIMMODE_NOTRIM && current != KQTRIMMODE_TRIM)
        return E_UNEXPECTED;
    *mode = current;
    return hr;
}

STDMETHODIMP COlePropertyContainer::XKqEffectTimeWindow::SetTrimMode(tagKQTRIMMODE mode)
{
    if (mode != KQTRIMMODE_NOTRIM && mode != KQTRIMMODE_TRIM)
        return E_UNEXPECTED;
    return m_pOwner->OnSetTrimMode(mode);
}

STDMETHODIMP COlePropertyContainer::XKqEffectTimeWindow::Roll(double delta)
{
    return m_pOwner->OnRoll(delta);
}

STDMETHODIMP COlePropertyContainer::XKqEffectTimeWindow::CutAtTime(double time, BOOL flag)
{
    return m_pOwner->OnCutAtTime(time, flag);
}

STDMETHODIMP COlePropertyContainer::XKQEditBrace::GetNumBraces(ULONG* count)
{
    return m_pOwner->OnGetNumEditBraces(count);
}

STDMETHODIMP_(ULONG) COlePropertyContainer::XKQEditBrace::GetBraceModes()
{
    return m_pOwner->OnGetEditBraceModes();
}

STDMETHODIMP COlePropertyContainer::XKQEditBrace::OpenBrace(ULONG modes)
{
    return m_pOwner->OnOpenEditBrace(modes);
}

STDMETHODIMP COlePropertyContainer::XKQEditBrace::CloseBrace()
{
    return m_pOwner->OnCloseEditBrace();
}

STDMETHODIMP COlePropertyContainer::XSpecifyPropertyPages::GetPages(CAUUID* pages)
{
    return m_pOwner->OnGetPages(pages);
}
