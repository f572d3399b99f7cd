/*
 * Keeps one document in memory: a table of named properties, a table of user properties, the top
 * and current containers, and a cache manager made on demand. Callers reach it through interface
 * faces that share the state of the one CKQContent behind them. The typed setters go through
 * XContent::SetProperty, which compares and stores under the lock and notifies after leaving it.
 * CreateContentObject constructs and fills a content in two steps, CreateTopContainer gives it a
 * container, and DestroyContent takes that down while the object itself lives until its last
 * reference goes.
 */
#include "content/content.h"

#include "module.h"
#include "content/content_command_map.h"
#include "project/runtime_values.h"

#include <corbel/cpm.h>
#include <corbel/file_operations.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/lut_manager.h>
#include <corbel/node_time.h>
#include <corbel/pixel_formats.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <corbel/user_identity.h>
#include <corbel/variant.h>
#include <dovrik/cache_manager.h>
#include <kestral/pixel_format_association.h>
#include <pendra/alias_manager.h>

#include <platform/guid.h>

#include <cwchar>
#include <new>

namespace dovrik {

namespace {

const GUID& kCacheManagerService = CLSID_KQCacheManager;
// GetCacheManager asks this directory object to make the manager; it does not create the manager
// by its own class identifier.
const GUID& kCacheDirectory = CLSID_KQCacheMgrDirectory;
const GUID& kIID_CacheDirectory = IID_IKQCacheMgrDirectoryFace;

// A VT_I4 owns no memory, so the result needs no VariantClear.
VARIANT MakeLong(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// The main timeline view shows a timeline of a top container that goes: the
// view no longer names it. Its shells lead up to the container they are in.
void ForgetMainTimelineOf(IUnknown* top)
{
    VARIANT main;
    VariantInit(&main);
    IKQTLShell* shell = nullptr;
    // A missing value, another type or an object without IKQTLShell all leave shell null, and then
    // there is nothing to forget. A successful query gives shell its own reference, so clearing
    // the variant afterwards does not take it away.
    if (GetAmbientValue(KQTIMELINE_MAIN, &main) == S_OK && main.vt == VT_UNKNOWN && main.punkVal &&
        FAILED(main.punkVal->QueryInterface(IID_IKQTLShell, reinterpret_cast<void**>(&shell))))
        shell = nullptr;
    VariantClear(&main);
    if (!shell)
        return;
    // A nesting deeper than any project's is taken as a loop and left alone.
    constexpr int kDeepestNesting = 1024;
    bool reached = false;
    // The walk owns one reference at a time: the parent is fetched before the child is released.
    // It stops at the wanted container, at a shell with no parent, or after 1024 steps. The first
    // and last of these can leave shell set, which the release below the loop covers.
    for (int depth = 0; shell && depth < kDeepestNesting; ++depth) {
        if (KQIsSameObject(shell, top) == S_OK) {
            reached = true;
            break;
        }
        IKQTLShell* parent = nullptr;
        if (shell->GetParent(IID_IKQTLShell, reinterpret_cast<void**>(&parent)) != S_OK)
            parent = nullptr;
        shell->Release();
        shell = parent;
    }
    if (shell)
        shell->Release();
    // A main timeline that belongs to another document never reaches this container, so closing
    // one document leaves the view of another as it is.
    if (reached) {
        VARIANT empty;
        VariantInit(&empty);
        SetRuntimeValue(KQTIMELINE_MAIN, empty);
    }
}

} // namespace

// ---- construction -----------------------------------------------------------

KQ_BEGIN_INTERFACE_MAP(CKQContent, CKQCOMObject)
KQ_INTERFACE_PART(CKQContent, IID_IKQContent, m_xContent)
KQ_INTERFACE_PART(CKQContent, IID_IPersistStorage, m_xPersistStorage)
KQ_INTERFACE_PART(CKQContent, IID_IPersistFile, m_xPersistFile)
KQ_INTERFACE_PART(CKQContent, IID_IKQClone, m_xClone)
KQ_INTERFACE_PART(CKQContent, IID_IKQUserProperties, m_xUserProperties)
KQ_END_INTERFACE_MAP()

CKQContent::CKQContent(LONG mode)
    : m_mode(mode), m_xContent(this), m_xPersistStorage(this), m_xPersistFile(this), m_xClone(this),
      m_xUserProperties(this)
{
    // The module's lock count may not be there. m_moduleLocked records that this object was
    // counted, so the destructor takes away only what was added here.
    LONG* lock = ModuleLockCount();
    if (lock) {
        std::atomic_ref<LONG>(*lock).fetch_add(1);
        m_moduleLocked = TRUE;
    }
}

// Releases whatever is still held. After DestroyContent these pointers are already null, so
// nothing is released twice. Deactivating and detaching the top container happens only in
// DestroyContent.
CKQContent::~CKQContent()
{
    if (m_current)
        m_current->Release();
    if (m_top)
        m_top->Release();
    if (m_heldStorage)
        m_heldStorage->Release();
    // The manager keeps its pointer to this content without a reference, and other holders may
    // keep the manager alive past the Release below. Term therefore has to be called first, while
    // the content still exists.
    if (m_cacheManager) {
        IKQGeneric* generic = nullptr;
        if (SUCCEEDED(m_cacheManager->QueryInterface(IID_IKQGeneric, reinterpret_cast<void**>(&generic)))) {
            generic->Term();
            generic->Release();
        }
        m_cacheManager->Release();
    }
    if (m_commandMap)
        m_commandMap->Release();
    if (m_moduleLocked)
        std::atomic_ref<LONG>(*ModuleLockCount()).fetch_sub(1);
}

// The second construction step, apart from the constructor because it can fail and needs an
// HRESULT to say so.
HRESULT CKQContent::Construct()
{
    // Only mode 0 gets the project defaults; the other modes add nothing to the table here.
    if (m_mode != 0)
        return S_OK;
    GUID imageFormat{};
    // A failed lookup is not fatal. The format becomes GUID_NULL, the alpha lookup is then
    // skipped, and both properties are stored as the text of the null GUID.
    if (FAILED(KQHWVideoPixelFormatToImageGuid(static_cast<lhPixelFormat>(4), static_cast<KQHwVideoFrameSetupDesc>(3),
                                               &imageFormat)))
        imageFormat = GUID_NULL;
    GUID withAlpha{};
    if (imageFormat == GUID_NULL || FAILED(vemtFindAssociateImageFormatWithAlpha(imageFormat, &withAlpha)))
        withAlpha = GUID_NULL;
    // The table below keeps only pointers into these three strings, so they must live until the
    // loop has ended.
    const std::wstring imageText = platform::GuidToString(imageFormat);
    const std::wstring alphaText = platform::GuidToString(withAlpha);
    const std::wstring nullText = platform::GuidToString(GUID_NULL);

    // The type decides which member counts: text for VT_BSTR, number for the rest. A double holds
    // every 32-bit integer exactly, so the LONG and SHORT values pass through it unchanged.
    struct Default {
        const wchar_t* name;
        VARTYPE type;
        double number;
        const wchar_t* text;
    };
    // The sizes and factors depend on each other and must be changed together. User size is world
    // size times the W2U factor: 720 * 1.0 = 720 across and 540 * 0.9 = 486 down. The world size
    // also gives the 4 to 3 aspect ratio, as 720 / 540 = 4 / 3.
    const Default defaults[] = {
        {L"Project Video Configuration", VT_I4, 2},
        {L"Project Frame User Size (X)", VT_R8, 720.0},
        {L"Project Frame User Size (Y)", VT_R8, 486.0},
        {L"Project Frame World Size (X)", VT_R8, 720.0},
        {L"Project Frame World Size (Y)", VT_R8, 540.0},
        {L"Project W2U Factor (X)", VT_R8, 1.0},
        {L"Project W2U Factor (Y)", VT_R8, 0.9},
        {L"Project W2U Offset (X)", VT_R8, 0.0},
        {L"Project W2U Offset (Y)", VT_R8, 0.0},
        {L"Project Working W2F Factor (X)", VT_R8, 1.0},
        {L"Project Working W2F Factor (Y)", VT_R8, 0.9},
        {L"Project Working W2F Offset (X)", VT_R8, 0.0},
        {L"Project Working W2F Offset (Y)", VT_R8, 0.0},
        {L"Project Hardware AspectRatio Numerator", VT_I4, 4},
        {L"Project Hardware AspectRatio Denominator", VT_I4, 3},
        {L"Project Hardware Attributes", VT_I4, 0x100000},
        {L"Project Quarter Resolution HAL setup", VT_I4, 256},
        {L"Project Quarter Resolution User Selection", VT_I4, 256},
        {L"Image Format (GUID)", VT_BSTR, 0, imageText.c_str()},
        {L"Image Format With Alpha (GUID)", VT_BSTR, 0, alphaText.c_str()},
        {L"Project Compression Type", VT_I4, 1},
        {L"Project Quality Matching Mode", VT_I4, 2},
        {L"Project Compression Ratio", VT_R8, 1.0},
        {L"Project Frame Rate", VT_I4, 9},
        {L"Project Audio Sample Rate", VT_I4, 48000},
        {L"Sample Rate Conversion Quality", VT_I4, 5},
        {L"Project Audio Mixer Configuration", VT_I4, 2},
        {L"Project Audio Playback Bit Depth", VT_I4, 16},
        {L"Project Audio Capture Bit Depth", VT_I4, 24},
        {L"Project Audio To Mono Tracks", VT_I2, 0},
        {L"Project Default HD Conversion", VT_I4, 100},
        {L"Project Default SD Conversion", VT_I4, 1},
        {L"Project Field Dominance", VT_I4, 0},
        {L"Project Rendering Type", VT_I4, 1},
        {L"Project Rendering Precision", VT_I4, 0},
        {L"Project Bypass Lower Quality Caches", VT_I2, 0},
        {L"Project Dithering For Caches", VT_I2, 0},
        {L"Project Rendering Mode", VT_I4, 1},
        {L"Project Viewer Processing Option", VT_I2, 0},
        {L"Project Force Rendering Processing Option", VT_I2, 0},
        {L"KQViewer Fields Display", VT_I2, 2},
        {L"World to World Conversion Mode", VT_I2, 2},
        {L"Media Conversion Mode", VT_I2, 0},
        {L"Media Conversion Mode Locked", VT_BOOL, 0},
        {L"Force Overlay Key", VT_BOOL, 1},
        {L"Project Default DVE Quality", VT_I4, 9},
        {L"Sequence Maximum SwRt Effects Stack Depth", VT_I4, -1},
        {L"Stereoscopic Image Format", VT_I4, 0},
        {L"RGB LUT", VT_BSTR, 0, nullText.c_str()},
    };
    for (const Default& d : defaults) {
        CKQVariant value;
        switch (d.type) {
        case VT_R8: value = CKQVariant(d.number); break;
        case VT_I2: value = CKQVariant(static_cast<SHORT>(d.number)); break;
        case VT_BSTR: value = CKQVariant(d.text, VT_BSTR); break;
        default: // VT_I4 and VT_BOOL, the latter held as the given integer
            value = CKQVariant(static_cast<LONG>(d.number), d.type);
            break;
        }
        // Written straight into the table, not through SetProperty, so the defaults neither mark
        // the document modified nor notify anyone. The first failure ends the loop, and
        // CreateContentObject then discards the partly filled object.
        const HRESULT hr = m_properties.SetProperty(d.name, value);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// On success the caller owns the creation reference. On failure *out is null, so the caller has
// nothing to release.
HRESULT CreateContentObject(LONG mode, CKQContent** out)
{
    *out = new (std::nothrow) CKQContent(mode);
    if (!*out)
        return E_OUTOFMEMORY;
    const HRESULT hr = (*out)->Construct();
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

// The kind is the mode plus one: modes 0, 1 and 2 give 1, 2 and 3, and any other mode gives 0.
// SetContentKind does the reverse, so the two must change together.
LONG CKQContent::Kind() const
{
    return m_mode >= 0 && m_mode <= 2 ? m_mode + 1 : 0;
}

HRESULT CKQContent::StorageClass(CLSID* classId) const
{
    // Modes 0 and 2 share one storage class, so the class alone cannot tell them apart. For an
    // unknown mode *classId is left untouched.
    switch (m_mode) {
    case 0:
    case 2: *classId = CLSID_KQProjectDocument; return S_OK;
    case 1: *classId = CLSID_KQMasterClipDocument; return S_OK;
    default: return E_UNEXPECTED;
    }
}

// ---- typed property access ------------------------------------------------

HRESULT CKQContent::SetTyped(const wchar_t* name, const VARIANT& value)
{
    // Going through the interface method gives the typed setters the same locking, comparison,
    // modified mark and notifications as an outside caller gets.
    return m_xContent.SetProperty(name, &value);
}

HRESULT CKQContent::SetLong(const wchar_t* name, LONG value)
{
    return SetTyped(name, MakeLong(value));
}

HRESULT CKQContent::SetShort(const wchar_t* name, SHORT value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I2;
    v.iVal = value;
    return SetTyped(name, v);
}

HRESULT CKQContent::SetDouble(const wchar_t* name, double value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = value;
    return SetTyped(name, v);
}

HRESULT CKQContent::SetText(const wchar_t* name, const wchar_t* text)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    // SysAllocString also returns null for a null text, so that ends here too, before the property
    // is touched.
    if (!v.bstrVal)
        return E_OUTOFMEMORY;
    const HRESULT hr = SetTyped(name, v);
    // The string belongs to this method and is freed whether or not the property was set.
    VariantClear(&v);
    return hr;
}

HRESULT CKQContent::SetGuid(const wchar_t* name, const GUID& id)
{
    return SetText(name, platform::GuidToString(id).c_str());
}

// A property converted to the given type.
static HRESULT GetConverted(IKQContent& content, const wchar_t* name, VARTYPE type, VARIANT& converted)
{
    VARIANT v;
    VariantInit(&v);
    VariantInit(&converted);
    // Only S_OK counts as found. Another success code becomes E_FAIL, so callers that test with
    // SUCCEEDED never read a value that was not delivered.
    HRESULT hr = content.GetProperty(name, &v);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    // The source variant is cleared on both outcomes. The two callers ask for VT_I4 and VT_R8,
    // which own no memory, so they need not clear the result; a caller asking for VT_BSTR would
    // have to.
    hr = VariantChangeType(&converted, &v, 0, type);
    VariantClear(&v);
    return hr;
}

HRESULT CKQContent::GetLong(const wchar_t* name, LONG* value)
{
    VARIANT converted;
    const HRESULT hr = GetConverted(m_xContent, name, VT_I4, converted);
    // The output is written only on success, so a default the caller put there survives a failure.
    // Conversion rounds: a stored 0.9 reads as 1 here, while GetDouble returns 0.9.
    if (SUCCEEDED(hr))
        *value = converted.lVal;
    return hr;
}

HRESULT CKQContent::GetDouble(const wchar_t* name, double* value)
{
    VARIANT converted;
    const HRESULT hr = GetConverted(m_xContent, name, VT_R8, converted);
    if (SUCCEEDED(hr))
        *value = converted.dblVal;
    return hr;
}

HRESULT CKQContent::GetGuid(const wchar_t* name, GUID* id)
{
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = m_xContent.GetProperty(name, &v);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    // No conversion is tried: the property must already be a non-null string, the form SetGuid
    // stores. Anything else is a type mismatch.
    hr = v.vt == VT_BSTR && v.bstrVal ? CLSIDFromString(v.bstrVal, id) : DISP_E_TYPEMISMATCH;
    VariantClear(&v);
    return hr;
}

void CKQContent::NotifyPropertiesChanged(const wchar_t*, const wchar_t*)
{
    // The two names are not used. Listeners get one general notice carrying this content's
    // identity and have to read again whatever they depend on.
    m_notifier.PropertyChanged(L"Content Properties Changed", Identity());
}

// ---- IKQContent ---------------------------------------------------------------

#define KQ_CONTENT_OWNER CKQContent* self = m_owner

STDMETHODIMP CKQContent::XContent::CreateTopContainer(REFCLSID container, BOOL activate)
{
    KQ_CONTENT_OWNER;
    // The containers it replaces go with their references.
    if (self->m_current)
        self->m_current->Release();
    // Cleared at once, so a failure further down leaves no pointer to a released container.
    self->m_current = nullptr;
    if (self->m_top)
        self->m_top->Release();
    self->m_top = nullptr;
    const CLSID& classId = container == GUID_NULL ? CLSID_KQDefaultTopContainer : container;
    HRESULT hr = KQCoCreateInstance(classId, IID_IUnknown, reinterpret_cast<void**>(&self->m_top));
    IKQContentContainer* attached = nullptr;
    if (SUCCEEDED(hr) && !self->m_top)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = self->m_top->QueryInterface(IID_IKQContentContainer, reinterpret_cast<void**>(&attached));
    // The order matters: the container must know its content before it is activated, and the
    // command map starts only once both have succeeded. Each step runs only if the ones before it
    // did.
    if (SUCCEEDED(hr))
        hr = attached->Attach(TRUE, self->Kind(), self->Identity());
    if (SUCCEEDED(hr) && self->m_mode == 0 && activate)
        hr = attached->Activate(-1);
    if (SUCCEEDED(hr) && self->m_mode == 0) {
        // The command map is fetched once, for an active project, and kept. A later top container
        // finds it held and only calls Init again.
        if (self->m_active && !self->m_commandMap)
            CKQContentCommandMap::Get(IID_IKQGeneric, reinterpret_cast<void**>(&self->m_commandMap));
        if (self->m_commandMap)
            self->m_commandMap->Init();
    }
    if (attached)
        attached->Release();
    // A container that could not be attached or activated is not kept, so GetTopContainer fails
    // afterwards and SetTopContainer is free to supply another.
    if (FAILED(hr) && self->m_top) {
        self->m_top->Release();
        self->m_top = nullptr;
    }
    // Reset last, because properties set while the container was attached or activated may have
    // marked the document modified.
    self->m_dirty = FALSE;
    return hr;
}

STDMETHODIMP CKQContent::XContent::DestroyContent()
{
    KQ_CONTENT_OWNER;
    // The command map goes first, while the containers are still there. Term is called only if the
    // content is active at this moment.
    if (self->m_commandMap) {
        if (self->m_active)
            self->m_commandMap->Term();
        self->m_commandMap->Release();
        self->m_commandMap = nullptr;
    }
    if (self->m_current) {
        self->m_current->Release();
        self->m_current = nullptr;
    }
    HRESULT result = S_OK;
    if (IUnknown* top = self->m_top) {
        // Detached from the member before any outside call, so code that asks for the top
        // container during the teardown gets E_FAIL and a nested DestroyContent does not take it
        // down twice. The local pointer keeps the reference until the Release below.
        self->m_top = nullptr;
        IKQContentContainer* container = nullptr;
        if (SUCCEEDED(top->QueryInterface(IID_IKQContentContainer, reinterpret_cast<void**>(&container)))) {
            container->Activate(0);
            // This is the one result the method returns; the rest of the teardown runs even if
            // detaching failed.
            result = container->Detach();
            container->Release();
        }
        // Has to come before the release, because the walk compares the timeline's parents with
        // this object.
        if (self->m_mode == 0)
            ForgetMainTimelineOf(top);
        top->Release();
    }
    if (self->m_heldStorage) {
        self->m_heldStorage->Release();
        self->m_heldStorage = nullptr;
    }
    if (self->m_cacheManager) {
        IKQGeneric* generic = nullptr;
        if (SUCCEEDED(self->m_cacheManager->QueryInterface(IID_IKQGeneric, reinterpret_cast<void**>(&generic)))) {
            generic->Term();
            generic->Release();
        }
        self->m_cacheManager->Release();
        // Left null so that the destructor does not end the manager again. A later GetCacheManager
        // call would make a new one.
        self->m_cacheManager = nullptr;
    }
    return result;
}

STDMETHODIMP CKQContent::XContent::GetTopContainer(REFIID iid, void** out)
{
    KQ_CONTENT_OWNER;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!self->m_top)
        return E_FAIL;
    return self->m_top->QueryInterface(iid, out);
}

STDMETHODIMP CKQContent::XContent::SetTopContainer(IUnknown* container)
{
    KQ_CONTENT_OWNER;
    if (!container)
        return E_POINTER;
    // Only an empty place can be filled; an existing top container is not replaced. Unlike
    // CreateTopContainer, this neither attaches nor activates the object.
    if (self->m_top)
        return E_FAIL;
    container->AddRef();
    self->m_top = container;
    return S_OK;
}

STDMETHODIMP CKQContent::XContent::GetCurrentContainer(REFIID iid, void** out)
{
    KQ_CONTENT_OWNER;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Without a current container the top one stands in, so the call fails with E_FAIL only when
    // both are null.
    IUnknown* container = self->m_current ? self->m_current : self->m_top;
    if (!container)
        return E_FAIL;
    return container->QueryInterface(iid, out);
}

STDMETHODIMP CKQContent::XContent::SetCurrentContainer(IUnknown* object)
{
    KQ_CONTENT_OWNER;
    // The new reference is taken before the old one is dropped. Setting the object that is already
    // current would otherwise risk destroying it in between. Null is allowed and brings back the
    // fallback to the top container.
    if (object)
        object->AddRef();
    if (self->m_current)
        self->m_current->Release();
    self->m_current = object;
    return S_OK;
}

STDMETHODIMP CKQContent::XContent::SetProperty(const wchar_t* name, const VARIANT* value)
{
    KQ_CONTENT_OWNER;
    if (!value)
        return E_POINTER;
    HRESULT hr = S_OK;
    bool changed = false;
    LONG flags = 0;
    {
        std::lock_guard hold(self->m_lock);
        CKQVariant converted;
        hr = KQVariantCopyFromOle(converted, value);
        if (FAILED(hr))
            return hr;
        CKQVariant stored;
        // Setting an equal value changes nothing: no modified mark and no notification. A name not
        // yet in the table counts as a change.
        if (self->m_properties.GetProperty(name, stored) != S_OK || stored != converted) {
            hr = self->m_properties.SetProperty(name, converted);
            // The flags work separately. With 1 the value is stored and the document marked, but
            // nobody is notified; with 2 listeners hear of it, but the document is not marked; 3
            // suppresses both.
            if (!(self->m_changeFlags & 2))
                self->m_dirty = TRUE;
            changed = true;
        }
        // Copied under the lock, because SetChangeFlags or ClearChangeFlags may run on another
        // thread once it is released.
        flags = self->m_changeFlags;
    }
    if (!changed || FAILED(hr) || (flags & 1))
        return hr;
    // Notifications go out after the lock is released, so listeners that call back into this
    // content do not find it held by this call. The identifier built from identity and name
    // reaches those who follow this one content; the bare name is sent only by the active one.
    const CKQROString identifier = KQMakeContentPropertyID(self->Identity(), name);
    hr = self->m_notifier.PropertyChanged(identifier, *value);
    if (self->m_active)
        hr = self->m_notifier.PropertyChanged(name, *value);
    return hr;
}

STDMETHODIMP CKQContent::XContent::GetProperty(const wchar_t* name, VARIANT* value)
{
    KQ_CONTENT_OWNER;
    if (!value)
        return E_POINTER;
    // Initialised without being cleared, so a value the caller left in the variant would not be
    // freed. The caller must pass an empty one.
    VariantInit(value);
    std::lock_guard hold(self->m_lock);
    CKQVariant stored;
    const HRESULT hr = self->m_properties.GetProperty(name, stored);
    if (hr == S_OK)
        return KQVariantCopyToOle(value, stored);
    // A name the table does not hold is a failure, never an empty success.
    return FAILED(hr) ? hr : DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CKQContent::XContent::QueryProperty(const wchar_t* name)
{
    KQ_CONTENT_OWNER;
    std::lock_guard hold(self->m_lock);
    return self->m_properties.QueryProperty(name);
}

STDMETHODIMP CKQContent::XContent::GetService(REFCLSID service, REFIID iid, void** out)
{
    // The cache manager is the only service offered; any other identifier fails and leaves *out as
    // it was.
    if (service != kCacheManagerService)
        return E_FAIL;
    return m_owner->GetCacheManager(iid, out);
}

STDMETHODIMP CKQContent::XContent::SetChangeFlags(LONG flags)
{
    KQ_CONTENT_OWNER;
    std::lock_guard hold(self->m_lock);
    // Flags do not nest. A second caller gets E_FAIL until ClearChangeFlags has run, and so knows
    // that it must not clear flags it did not set. Zero is refused because it means that none are
    // set.
    if (self->m_changeFlags)
        return E_FAIL;
    if (!flags)
        return E_INVALIDARG;
    self->m_changeFlags = flags;
    return S_OK;
}

STDMETHODIMP CKQContent::XContent::ClearChangeFlags()
{
    KQ_CONTENT_OWNER;
    std::lock_guard hold(self->m_lock);
    if (!self->m_changeFlags)
        return E_FAIL;
    self->m_changeFlags = 0;
    return S_OK;
}

STDMETHODIMP CKQContent::XContent::SetActive(BOOL active)
{
    // Decides whether changes are also announced under their bare names, and whether the command
    // map is fetched or ended. Setting it does none of these by itself.
    m_owner->m_active = active;
    return S_OK;
}

STDMETHODIMP CKQContent::XContent::SetContentKind(LONG kind)
{
    // Kinds 1 to 3 become modes 0 to 2, so kind 2 gives mode 1. Another kind is ignored and still
    // answers S_OK. The project defaults are not added here, since only Construct writes them.
    if (kind >= 1 && kind <= 3)
        m_owner->m_mode = kind - 1;
    return S_OK;
}

HRESULT CKQContent::GetCacheManager(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Made on the first request and then shared: later calls only query the manager already held.
    if (!m_cacheManager) {
        IKQCacheMgrDirectoryFace* directory = nullptr;
        if (FAILED(KQQueryGenericObject(kCacheDirectory, kIID_CacheDirectory, reinterpret_cast<void**>(&directory))) ||
            !directory)
            return E_POINTER;
        const HRESULT hr = directory->CreateCacheManager(IID_IAliasManager, reinterpret_cast<void**>(&m_cacheManager));
        directory->Release();
        if (FAILED(hr))
            return hr;
        // The directory answered for IAliasManager.
        static_cast<IAliasManager*>(m_cacheManager)->Init(static_cast<IUnknown*>(this));
    }
    return m_cacheManager->QueryInterface(iid, out);
}

// ---- IKQUserProperties and IKQClone -------------------------------------------

STDMETHODIMP CKQContent::XUserProperties::SetUserProperty(const wchar_t* name, const VARIANT* value)
{
    KQ_CONTENT_OWNER;
    if (!value)
        return E_POINTER;
    // Converted before the lock is taken, so a bad value fails without holding up other threads.
    CKQVariant converted;
    const HRESULT hr = KQVariantCopyFromOle(converted, value);
    if (FAILED(hr))
        return hr;
    std::lock_guard hold(self->m_lock);
    // User properties are stored with no comparison, no modified mark and no notification, and the
    // change flags do not affect them.
    return self->m_userProperties.SetProperty(name, converted);
}

STDMETHODIMP CKQContent::XUserProperties::GetUserProperty(const wchar_t* name, VARIANT* value)
{
    KQ_CONTENT_OWNER;
    if (!value)
        return E_POINTER;
    VariantInit(value);
    std::lock_guard hold(self->m_lock);
    CKQVariant stored;
    const HRESULT hr = self->m_userProperties.GetProperty(name, stored);
    if (hr == S_OK)
        return KQVariantCopyToOle(value, stored);
    return FAILED(hr) ? hr : DISP_E_MEMBERNOTFOUND;
}

STDMETHODIMP CKQContent::XClone::CreateContent(REFIID iid, void** out)
{
    KQ_CONTENT_OWNER;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Construct is not called, because the copied tables below take the place of the defaults.
    auto* copy = new (std::nothrow) CKQContent(self->m_mode);
    if (!copy)
        return E_OUTOFMEMORY;
    {
        // The lock keeps both tables and the flags consistent with each other. The copy needs no
        // lock, since nobody else can reach it yet. Containers, cache manager and active state are
        // not copied.
        std::lock_guard hold(self->m_lock);
        copy->m_changeFlags = self->m_changeFlags;
        copy->m_properties = self->m_properties;
        copy->m_userProperties = self->m_userProperties;
    }
    const HRESULT hr = copy->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query the caller's reference keeps the copy
    // alive; after a failed one the copy is destroyed here.
    copy->Release();
    return hr;
}

// ---- the factory ------------------------------------------------------------

CKQContentFactory::CKQContentFactory(LONG* moduleLock, LONG mode) : ClassFactory(moduleLock), m_mode(mode)
{
}

HRESULT CKQContentFactory::Make(IUnknown*, REFIID riid, void** ppv)
{
    CKQContent* content = nullptr;
    // The mode was fixed when the factory was made, so one factory class serves every kind of
    // content. On failure content is null and nothing is left to release.
    const HRESULT hr = CreateContentObject(m_mode, &content);
    if (FAILED(hr))
        return hr;
    return HandOut(content, riid, ppv);
}

} // namespace dovrik
