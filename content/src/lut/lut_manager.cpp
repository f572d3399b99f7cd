/*
 * Keeps a table of LUT objects keyed by GUID, builds a standard set of defaults and presets into
 * it, and answers which LUT suits the current image format. The constructor obtains the plugin
 * host and component factory, then ResetLocked fills the table. Callers reach the shared state
 * through small interface objects that point back to the manager and mostly work under its
 * recursive lock. The image format arrives from a content property, read once in Init and then
 * followed through a notifier. The table can be saved to and loaded from a stream, and two LUTs
 * can be combined into a cached custom one.
 */
#include "lut/lut_manager.h"

#include "class_table.h"

#include <corbel/content.h>
#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <corbel/stream_helper.h>
#include <kestral/image_ids.h>
#include <kestral/pixel_format.h>
#include <kestral/zmb_console_host.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <functional>
#include <memory>
#include <vector>

namespace dovrik {

namespace {

constexpr ULONG kLutManagerChunk = 0x00474D4C;   // 'L' 'M' 'G' 0
constexpr ULONG kLutManagerVersion = 0x30313031; // "1010": with the second RGB LUT
// Oldest version whose content Load reads; a lower number closes the chunk and leaves the table
// alone. It holds one RGB LUT identifier, which Load uses for both RGB settings. Versions are
// compared as plain integers, so newer ones must have larger values.
constexpr ULONG kVersionWithOneRgbLut = 0x30313030;

// The generated LUT's other default identifiers (linear, video v1, graphic v1, video v2).
const GUID kOtherDefaultIds[] = {LUTID_DefaultLinear, LUTID_DefaultVideoV1, LUTID_DefaultGraphicsV1,
                                 LUTID_DefaultVideoV2};

// Ties a default's identifier to the name CreateLUTLocked gives it when asked for a named LUT. The
// name matters beyond display, since AddLUTLocked uses names to recognise duplicates.
struct NamedDefault {
    const GUID* id;
    const wchar_t* name;
};
const NamedDefault kNamedDefaults[] = {
    {&LUTID_DefaultGraphic, L"rgb default graphic lut"},
    {&LUTID_DefaultVideo, L"rgb default video lut"},
    {&LUTID_DefaultGraphicV2, L"rgb default graphic lut v2"},
};

// The kind of each preset LUT, by preset number.
const _zmbUID* const kPresetKinds[11] = {&CID_1DGammaLut,  &CID_1DGammaLut,  &CID_1DLogLut,    &CID_1DLinearLut,
                                         &CID_1DGammaLut,  &CID_1DGammaLut,  &CID_1DLinearLut, &CID_1DGammaLut,
                                         &CID_1DCustomLut, &CID_1DCustomLut, &CID_1DCustomLut};

// Decides in CreateLUTLocked whether an identifier means a generated LUT or has to be a component
// kind. The identifiers in kOtherDefaultIds are not matched here: IsDefaultLUTId accepts them, but
// this test does not make them creatable.
bool IsNamedDefault(REFGUID id)
{
    for (const NamedDefault& d : kNamedDefaults)
        if (*d.id == id)
            return true;
    return false;
}

// Returns the i-th 32-bit word of the GUID, i from 0 to 3, with the lowest byte first. On a
// little-endian machine word 0 equals Data1, and Data2 = 0x0001 with Data3 = 0x0002 gives word 1 =
// 0x00020001. The fields are copied one by one into b so the result does not depend on structure
// layout.
std::uint32_t Word(const GUID& g, int i)
{
    std::uint8_t b[16];
    std::memcpy(b, &g.Data1, 4);
    std::memcpy(b + 4, &g.Data2, 2);
    std::memcpy(b + 6, &g.Data3, 2);
    std::memcpy(b + 8, g.Data4, 8);
    // The top byte is widened to unsigned before the shift, because a byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    return b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (static_cast<std::uint32_t>(b[4 * i + 3]) << 24);
}

GUID UidOf(ILUT* lut)
{
    _zmbUID id{};
    lut->GetUID(&id);
    return ZMBToGUID(id);
}

// The buffer has one element more than the length passed and starts zeroed, so the text stays
// terminated at 256 characters and is empty if the LUT writes nothing.
std::wstring NameOf(ILUT* lut)
{
    wchar_t name[257] = {};
    lut->GetName(name, 256);
    return name;
}

} // namespace

// Compares word by word and the first difference decides. Equal GUIDs fall through to false, as a
// strict ordering needs, and the null GUID sorts before all others.
bool LutKeyLess::operator()(const GUID& a, const GUID& b) const
{
    for (int i = 0; i < 4; ++i)
        if (Word(a, i) != Word(b, i))
            return Word(a, i) < Word(b, i);
    return false;
}

KQ_BEGIN_INTERFACE_MAP(CKQLUTManager, CKQCOMObject)
KQ_INTERFACE_PART(CKQLUTManager, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CKQLUTManager, IID_IKQLUTManager, m_xManager)
KQ_INTERFACE_PART(CKQLUTManager, IID_IPersistStream, m_xPersist)
KQ_INTERFACE_PART(CKQLUTManager, IID_IKqNotifySink, m_xSink)
KQ_END_INTERFACE_MAP()

CKQLUTManager::CKQLUTManager()
    : m_moduleLocked(LutManagerFactory::LockModule()), m_xManager(this), m_xGeneric(this), m_xPersist(this),
      m_xSink(this)
{
    // The LUT components come from the component-framework host; without it
    // the manager is not ready and holds nothing.
    m_pluginHost = CKSZMBConsoleHost::GetPluginHost();
    // Both early returns leave m_componentFactory null. CreateLUTLocked and CreateParser test for
    // that, and IsReady reports it, so a manager without a host can still be called.
    if (!m_pluginHost)
        return;
    void* factory = nullptr;
    if (CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, &factory) != ZMB_OK || !factory)
        return;
    m_componentFactory = static_cast<IZMBComponentFactory*>(factory);
    ResetLocked();
}

CKQLUTManager::~CKQLUTManager()
{
    // The table entries go before the factory is released, since their LUTs were initialised with
    // it.
    m_lutsByUid.clear();
    // The factory reference from the constructor is given back only while the host still permits
    // cleanup; otherwise it is deliberately not touched.
    if (m_componentFactory && CKSZMBConsoleHost::CanCleanupZMBComponent())
        m_componentFactory->Release();
    if (m_moduleLocked)
        LutManagerFactory::UnlockModule();
}

// Creates and initialises a LUT from either a named default identifier or one of the known
// component kinds, and hands the caller one reference to release. Expects m_lock to be held. On
// failure *lut is null. The flag named gives a default its fixed name and also rules out the 3D
// custom kind.
HRESULT CKQLUTManager::CreateLUTLocked(REFGUID kind, ILUT** lut, bool named)
{
    *lut = nullptr;
    if (!m_componentFactory)
        return ZMB_E_POINTER;
    const _zmbUID id = ZMBFromGUID(kind);
    const bool isDefault = IsNamedDefault(kind);
    const _zmbUID* known[] = {&CID_1DGeneratedLut, &CID_1DLogLut,    &CID_1DLinearLut,
                              &CID_1DGammaLut,     &CID_1DCustomLut, &CID_3DCustomLut};
    bool isKind = false;
    for (const _zmbUID* k : known)
        isKind = isKind || (*k == id && !(named && *k == CID_3DCustomLut));
    if (!isDefault && !isKind)
        return ZMB_E_FAIL;
    ILUT* created = nullptr;
    // A default identifier is not itself a component, so the generated LUT is created instead and
    // told below which default to represent. Success is judged by the pointer, not by the returned
    // code.
    m_componentFactory->CreateInstance(isDefault ? CID_1DGeneratedLut : id, nullptr, IID_ILUT,
                                       reinterpret_cast<void**>(&created));
    if (!created)
        return ZMB_E_FAIL;
    // The component factory stands for the image-processing component set the LUTs are initialised with.
    created->Initialize(m_pluginHost, m_componentFactory);
    if (isDefault) {
        I1DGeneratedLUT* generated = nullptr;
        if (created->QueryInterface(IID_I1DGeneratedLUT, reinterpret_cast<void**>(&generated)) == ZMB_OK) {
            generated->SetDefaultLutId(&kind);
            generated->Release();
        }
        if (named)
            for (const NamedDefault& d : kNamedDefaults)
                if (*d.id == kind)
                    created->SetName(d.name);
    }
    *lut = created;
    return S_OK;
}

// Adds a LUT under uid, or under the LUT's own identifier when uid is null, and returns that key.
// An existing key keeps the LUT it already has. Expects m_lock to be held.
GUID CKQLUTManager::AddLUTLocked(ILUT* lut, REFGUID uid)
{
    const GUID null{};
    GUID key = uid == null ? UidOf(lut) : uid;
    // The null identifier starts a walk of the table (GetNextLUT): a LUT held
    // under it would start the walk again at every step.
    if (key == null)
        return null;
    std::wstring name = NameOf(lut);
    // The name test applies only when no explicit key is given. That lets BuildDefaultLUTs add the
    // same LUT a second time under its well-known identifier, although its name is already listed.
    // The key returned here may be absent from the table, because the LUT was not added.
    if (uid == null && m_lutNames.count(name))
        return key;
    if (!m_lutsByUid.count(key)) {
        // The table entry takes over this reference, so the caller keeps its own and must still
        // release it.
        lut->AddRef();
        m_lutsByUid.emplace(key, LutRef(lut));
        m_lutNames.insert(name);
        lut->SetLocked(true);
        m_dirty = true;
    }
    return key;
}

// Stores uid as an RGB choice only if the table holds it; an unknown or null uid clears the choice
// to null. Shared by SetRGBLUT, SetRGBLUT2 and Load, which pass the field to change.
void CKQLUTManager::SetRGBLocked(REFGUID uid, GUID& target)
{
    auto it = m_lutsByUid.find(uid);
    if (it == m_lutsByUid.end()) {
        target = GUID{};
        return;
    }
    target = uid;
    // Raises a tag below 4 by 4, once: a default with tag 3 becomes 7 and stays 7 when chosen
    // again, while a preset with tag 5 is unchanged.
    if (it->second.lut->GetTag() < 4)
        it->second.lut->SetTag(it->second.lut->GetTag() + 4);
}

// Colour-managed formats get the RGB choice passed in, which may be null if none was set. Other
// YCC formats get preset 0, and everything else, including formats not recognised by either test,
// gets preset 3. The colour-managed test comes first and wins where both would match.
GUID CKQLUTManager::DefaultFor(REFGUID format, REFGUID rgbLut)
{
    if (KQHWIsColorManaged(format))
        return rgbLut;
    if (vemtIsFormatYCC(format))
        return m_presetLutUids[0];
    return m_presetLutUids[3];
}

// Takes the lock itself, unlike the other Locked helpers. ResetLUTs calls it without the lock and
// Load calls it with the lock held, which works because the mutex is recursive.
void CKQLUTManager::ResetLocked()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_lutsByUid.clear();
    // Names have to be cleared together with the table; leftover names would make AddLUTLocked
    // refuse the rebuilt defaults.
    m_lutNames.clear();
    m_concatenatedLuts.clear();
    BuildDefaultLUTs();
    // Comes last because adding the defaults sets the flag, and a freshly built table should not
    // count as changed.
    m_dirty = false;
}

void CKQLUTManager::BuildDefaultLUTs()
{
    for (const NamedDefault& d : kNamedDefaults) {
        ILUT* lut = nullptr;
        if (FAILED(CreateLUTLocked(*d.id, &lut, true)))
            continue;
        lut->SetTag(3);
        // The first call files the LUT under its own identifier, the second under the well-known
        // one. When the two differ, one LUT has two entries and GetNextLUT returns it twice.
        AddLUTLocked(lut, GUID{});
        AddLUTLocked(lut, *d.id);
        // Drops the reference from creation; the table entries hold their own.
        lut->Release();
    }
    // The preset number indexes kPresetKinds as well, so m_presetLutUids must not have more
    // entries than that array.
    for (std::size_t p = 0; p < m_presetLutUids.size(); ++p) {
        // Cleared first, so a preset that cannot be made after a reset reads as null and not as
        // the identifier from an earlier build.
        m_presetLutUids[p] = GUID{};
        ILUT* lut = nullptr;
        if (FAILED(CreateLUTLocked(ZMBToGUID(*kPresetKinds[p]), &lut, false)))
            continue;
        // A preset that its kind cannot make is left out.
        if (lut->SetPreset(static_cast<std::int32_t>(p)) == ZMB_OK) {
            lut->SetTag(5);
            AddLUTLocked(lut, GUID{});
            m_presetLutUids[p] = UidOf(lut);
        }
        lut->Release();
    }
}

// ---- IKQLUTManager

#define KQ_LUT_OWNER CKQLUTManager* self = m_owner

// A missing key gives S_FALSE, which SUCCEEDED accepts, so callers have to compare with S_OK or
// test the pointer. On S_OK the caller owns a reference.
STDMETHODIMP CKQLUTManager::XManager::FindLUT(REFGUID uid, ILUT** lut)
{
    KQ_LUT_OWNER;
    if (!lut)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    *lut = nullptr;
    auto it = self->m_lutsByUid.find(uid);
    if (it == self->m_lutsByUid.end())
        return S_FALSE;
    *lut = it->second.lut;
    (*lut)->AddRef();
    return S_OK;
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::AddLUT(ILUT* lut, REFGUID uid)
{
    KQ_LUT_OWNER;
    if (!lut)
        return GUID{};
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->AddLUTLocked(lut, uid);
}

STDMETHODIMP_(BOOL) CKQLUTManager::XManager::IsDefaultLUTId(REFGUID uid)
{
    if (IsNamedDefault(uid))
        return TRUE;
    for (const GUID& id : kOtherDefaultIds)
        if (id == uid)
            return TRUE;
    return FALSE;
}

STDMETHODIMP CKQLUTManager::XManager::SetRGBLUT(REFGUID uid)
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    self->SetRGBLocked(uid, self->m_rgbLutUid);
    return S_OK;
}

STDMETHODIMP CKQLUTManager::XManager::SetRGBLUT2(REFGUID uid)
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    self->SetRGBLocked(uid, self->m_rgbLut2Uid);
    return S_OK;
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetDefaultLUTId()
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->DefaultFor(self->m_imageFormat, self->m_rgbLutUid);
}

// Answers for any format using the second RGB choice, whereas GetDefaultLUTId uses the first. The
// two can therefore differ for a colour-managed format and agree for the rest.
STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetDefaultLUTIdForFormat(REFGUID imageFormat)
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->DefaultFor(imageFormat, self->m_rgbLut2Uid);
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetDefaultLUTId2()
{
    return GetDefaultLUTIdForFormat(m_owner->m_imageFormat);
}

STDMETHODIMP CKQLUTManager::XManager::SetImageFormat(REFGUID imageFormat)
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    self->m_imageFormat = imageFormat;
    return S_OK;
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetRGBLUT()
{
    return m_owner->m_rgbLutUid;
}

STDMETHODIMP CKQLUTManager::XManager::CreateLUT(REFGUID kind, ILUT** lut)
{
    KQ_LUT_OWNER;
    if (!lut)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->CreateLUTLocked(kind, lut, false);
}

// Only the three listed parser kinds are accepted, and this is checked before the factory, so an
// unknown kind gives ZMB_E_INVALIDARG even when the manager is not ready.
STDMETHODIMP CKQLUTManager::XManager::CreateParser(REFGUID parser, ILUTParser** out)
{
    KQ_LUT_OWNER;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const _zmbUID id = ZMBFromGUID(parser);
    if (!(id == CID_1DLutParser || id == CID_Kq1DLutParser || id == CID_3DLutParser))
        return ZMB_E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    if (!self->m_componentFactory)
        return ZMB_E_POINTER;
    self->m_componentFactory->CreateInstance(id, nullptr, IID_ILUTParser, reinterpret_cast<void**>(out));
    return *out ? S_OK : ZMB_E_FAIL;
}

// Steps through the table by key: pass a null GUID to get the first entry, then pass back the
// identifier received to get the next. No iterator is kept between calls, so the table may change
// during a walk. S_FALSE marks the end, and also comes back if the passed key is no longer held.
// The caller releases each LUT returned.
STDMETHODIMP CKQLUTManager::XManager::GetNextLUT(ILUT** lut, GUID* uid)
{
    KQ_LUT_OWNER;
    if (!lut || !uid)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    *lut = nullptr;
    auto& table = self->m_lutsByUid;
    auto it = table.end();
    if (*uid == GUID{}) {
        it = table.begin();
    } else {
        it = table.find(*uid);
        if (it != table.end())
            ++it;
    }
    if (it == table.end())
        return S_FALSE;
    *uid = it->first;
    *lut = it->second.lut;
    (*lut)->AddRef();
    return S_OK;
}

// Records the choice without checking the table, so GetSelectedLUT can return an identifier that
// FindLUT does not find.
STDMETHODIMP CKQLUTManager::XManager::SetSelectedLUT(REFGUID uid, BOOL flag)
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    self->m_selectedLutUid = uid;
    self->m_selectedLutFlag = flag ? TRUE : FALSE;
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQLUTManager::XManager::GetSelectedLUTFlag()
{
    return m_owner->m_selectedLutFlag;
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetSelectedLUT()
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->m_selectedLutUid;
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetDefaultVideoLUTId()
{
    return LUTID_DefaultVideo;
}

STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetDefaultGraphicLUTId()
{
    return LUTID_DefaultGraphicV2;
}

STDMETHODIMP_(BOOL) CKQLUTManager::XManager::HasLUT(REFGUID uid)
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->m_lutsByUid.count(uid) ? TRUE : FALSE;
}

// Drops LUTs added by callers as well as the cached combinations, then rebuilds the defaults and
// presets. References that callers already hold stay valid.
STDMETHODIMP CKQLUTManager::XManager::ResetLUTs()
{
    m_owner->ResetLocked();
    return S_OK;
}

STDMETHODIMP_(BOOL) CKQLUTManager::XManager::IsReady()
{
    KQ_LUT_OWNER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    return self->m_pluginHost && self->m_componentFactory ? TRUE : FALSE;
}

// Gives null both for a number past the end and for a preset that could not be made.
STDMETHODIMP_(GUID) CKQLUTManager::XManager::GetPresetLUTId(ULONG preset)
{
    return preset < m_owner->m_presetLutUids.size() ? m_owner->m_presetLutUids[preset] : GUID{};
}

// ---- following the content's image format

namespace {

constexpr const wchar_t* kImageFormatProperty = L"Image Format (GUID)";

// The identifier a text value holds, or the null GUID.
GUID FormatOf(const VARIANT& value)
{
    // Anything but parsable text yields null, which DefaultFor then treats like any other format
    // value.
    GUID format{};
    if (value.vt != VT_BSTR || !value.bstrVal || FAILED(CLSIDFromString(value.bstrVal, &format)))
        return GUID{};
    return format;
}

// Runs use with the notifier and releases it afterwards, so the callback must not keep the pointer
// without adding a reference. Without a notifier the callback is skipped and the query's result is
// returned.
HRESULT WithNotifier(const std::function<HRESULT(IKQNotifier*)>& use)
{
    IKQNotifier* notifier = nullptr;
    HRESULT hr = KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&notifier));
    if (FAILED(hr) || !notifier)
        return hr;
    hr = use(notifier);
    notifier->Release();
    return hr;
}

} // namespace

// Reads the current format and then registers for later changes. A manager that is not ready does
// neither. Init returns S_OK even if the property or the notifier is unavailable, since the format
// is then simply null or set through SetImageFormat.
STDMETHODIMP CKQLUTManager::XGeneric::Init()
{
    KQ_LUT_OWNER;
    if (!self->m_xManager.IsReady())
        return S_OK;
    VARIANT value;
    VariantInit(&value);
    // The property is fetched before the lock is taken, so the lock is not held during a call into
    // the content.
    GUID format = SUCCEEDED(KQContentGetProperty(kImageFormatProperty, &value)) ? FormatOf(value) : GUID{};
    VariantClear(&value);
    {
        std::lock_guard<std::recursive_mutex> hold(self->m_lock);
        self->m_imageFormat = format;
    }
    WithNotifier([&](IKQNotifier* n) { return n->Register(&self->m_xSink, kImageFormatProperty, nullptr); });
    return S_OK;
}

STDMETHODIMP CKQLUTManager::XGeneric::Term()
{
    KQ_LUT_OWNER;
    if (self->m_xManager.IsReady())
        WithNotifier([&](IKQNotifier* n) { return n->Unregister(&self->m_xSink, kImageFormatProperty); });
    return S_OK;
}

// Reacts only to the image format property and uses just the first value. A value that is not a
// valid GUID text resets the format to null instead of keeping the old one.
STDMETHODIMP CKQLUTManager::XSink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    KQ_LUT_OWNER;
    if (!name || std::wcscmp(name, kImageFormatProperty) != 0 || count < 1 || !values)
        return S_OK;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    self->m_imageFormat = FormatOf(values[0]);
    return S_OK;
}

// ---- IPersistStream

STDMETHODIMP CKQLUTManager::XPersist::GetClassID(CLSID* classId)
{
    if (!classId)
        return E_POINTER;
    *classId = CLSID_KQLUTManager;
    return S_OK;
}

STDMETHODIMP CKQLUTManager::XPersist::IsDirty()
{
    return m_owner->m_dirty ? S_OK : S_FALSE;
}

STDMETHODIMP CKQLUTManager::XPersist::GetSizeMax(ULARGE_INTEGER* size)
{
    if (size)
        size->QuadPart = 0;
    return S_OK;
}

// Writes the number of entries, then for each its component kind, key and own data, and finally
// the two RGB choices. A LUT with two keys is written twice.
STDMETHODIMP CKQLUTManager::XPersist::Save(IStream* stream, BOOL clearDirty)
{
    KQ_LUT_OWNER;
    if (!stream)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    CKQStreamHelper out(stream);
    HRESULT hr = out.ChunkWriteOpen(kLutManagerChunk, kLutManagerVersion);
    if (FAILED(hr))
        return hr;
    out.PutUInt32(static_cast<ULONG>(self->m_lutsByUid.size()));
    for (const auto& [key, ref] : self->m_lutsByUid) {
        _zmbUID kind{};
        ref.lut->GetComponentID(&kind);
        out.PutGUID(ZMBToGUID(kind));
        out.PutGUID(key);
        std::uint8_t* buffer = nullptr;
        if (ref.lut->Save(&buffer) != ZMB_OK || !buffer) {
            // The chunk is closed even on failure, so that the opened chunk is not left unfinished
            // in the stream.
            out.ChunkWriteClose();
            return E_FAIL;
        }
        // The buffer returned by the LUT belongs to this method and is freed with delete[] at the
        // end of each pass.
        std::unique_ptr<std::uint8_t[]> owned(buffer);
        // The data begins with its own total length, lowest byte first, counting these four bytes.
        // Bytes 10 01 00 00 in hex give 0x110, or 272 bytes to write. Load relies on this prefix
        // to find the end of the data.
        ULONG size = buffer[0] | (buffer[1] << 8) | (buffer[2] << 16) | (static_cast<ULONG>(buffer[3]) << 24);
        out.Write(buffer, size);
    }
    for (const GUID* id : {&self->m_rgbLutUid, &self->m_rgbLut2Uid}) {
        // A null choice is stored as a single 0 byte, a set one as 1 followed by the GUID.
        const bool present = *id != GUID{};
        out.PutUInt8(present ? 1 : 0);
        if (present)
            out.PutGUID(*id);
    }
    hr = out.ChunkWriteClose();
    // The flag is cleared only after the chunk closed successfully and only if asked, so a failed
    // save or a copy leaves the changes marked.
    if (SUCCEEDED(hr) && clearDirty)
        self->m_dirty = false;
    return hr;
}

STDMETHODIMP CKQLUTManager::XPersist::Load(IStream* stream)
{
    KQ_LUT_OWNER;
    if (!stream)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kLutManagerChunk, &version);
    if (FAILED(hr))
        return hr;
    if (version < kVersionWithOneRgbLut)
        return in.ChunkReadClose();

    // Everything is read and checked before the table changes, so a corrupt
    // stream leaves the manager as it was.
    struct Loaded {
        ILUT* lut;
        ~Loaded() { lut->Release(); }
    };
    // Owns the LUTs until the end of the method and releases them on every return. Entries are
    // held by pointer because copying a Loaded would release its LUT twice.
    std::vector<std::unique_ptr<Loaded>> loaded;
    ULONG count = 0;
    if (FAILED(hr = in.GetUInt32(&count)))
        return hr;
    for (ULONG i = 0; i < count; ++i) {
        GUID kind{}, key{};
        in.GetGUID(&kind);
        if (FAILED(hr = in.GetGUID(&key)))
            return hr;
        ILUT* lut = nullptr;
        hr = self->CreateLUTLocked(kind, &lut, false);
        if (FAILED(hr))
            return hr;
        loaded.push_back(std::unique_ptr<Loaded>(new Loaded{lut}));
        ULONG size = 0;
        if (FAILED(hr = in.GetUInt32(&size)))
            return hr;
        // The length includes its own four bytes, so a smaller one is invalid and would wrap
        // around in the subtraction below.
        if (size < 4)
            return ZMB_E_FAIL;
        // Read in pieces so that a length beyond the stream costs no more than the stream holds.
        std::vector<std::uint8_t> buffer(4);
        std::memcpy(buffer.data(), &size, 4);
        // With size = 70000, 69996 bytes remain after the prefix and are read as 65536 and then
        // 4460. A short read fails at once, so the buffer grows at most one piece beyond what was
        // delivered.
        for (ULONG left = size - 4; left > 0;) {
            ULONG piece = left < 65536 ? left : 65536;
            std::size_t at = buffer.size();
            buffer.resize(at + piece);
            ULONG got = 0;
            if (FAILED(hr = in.Read(buffer.data() + at, piece, &got)) || got != piece)
                return FAILED(hr) ? hr : STG_E_READFAULT;
            left -= piece;
        }
        // LUT::Load is given the same layout that Save produced, so the length goes back in front,
        // lowest byte first whatever the machine's byte order.
        buffer[0] = static_cast<std::uint8_t>(size);
        buffer[1] = static_cast<std::uint8_t>(size >> 8);
        buffer[2] = static_cast<std::uint8_t>(size >> 16);
        buffer[3] = static_cast<std::uint8_t>(size >> 24);
        if (FAILED(hr = lut->Load(buffer.data(), size)))
            return hr;
    }
    GUID rgb[2] = {};
    const int rgbCount = version >= kLutManagerVersion ? 2 : 1;
    for (int r = 0; r < rgbCount; ++r) {
        BYTE present = 0;
        if (FAILED(hr = in.GetUInt8(&present)))
            return hr;
        // Without a stored identifier rgb[r] stays null, and SetRGBLocked below turns that into no
        // choice.
        if (present == 1 && FAILED(hr = in.GetGUID(&rgb[r])))
            return hr;
    }
    if (FAILED(hr = in.ChunkReadClose()))
        return hr;

    // The reset already puts the defaults back, so a loaded LUT whose name is now held is not
    // added again.
    self->ResetLocked();
    for (const auto& entry : loaded)
        self->AddLUTLocked(entry->lut, GUID{});
    // Has to follow the adds, because SetRGBLocked accepts only identifiers found in the table.
    self->SetRGBLocked(rgb[0], self->m_rgbLutUid);
    if (rgbCount == 2)
        self->SetRGBLocked(rgb[1], self->m_rgbLut2Uid);
    else
        self->m_rgbLut2Uid = self->m_rgbLutUid;
    return S_OK;
}

// ---- concatenation

STDMETHODIMP CKQLUTManager::XManager::GetConcatenatedLUT(ILUT* first, ILUT* second, ILUT** result, int mode)
{
    KQ_LUT_OWNER;
    if (!result)
        return E_POINTER;
    *result = nullptr;
    if (!first || !second)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> hold(self->m_lock);
    _zmbUID a{}, b{};
    first->GetUID(&a);
    second->GetUID(&b);
    const std::pair<GUID, GUID> key(ZMBToGUID(a), ZMBToGUID(b));
    // A pair combined before is returned with a new reference to the same object, so callers share
    // it. ResetLocked empties this cache.
    if (auto it = self->m_concatenatedLuts.find(key); it != self->m_concatenatedLuts.end()) {
        *result = it->second.lut;
        (*result)->AddRef();
        return S_OK;
    }
    if (!self->m_componentFactory)
        return KQ_LUT_E_FAILURE;
    platform::ComPtr<IKQImage> image;
    HRESULT hr = qbILCreateImage(IID_IKQImage, image.put_void());
    if (FAILED(hr))
        return hr;
    // One row with one RGBA float pixel per sample, so channel c of sample k lies at pixels[k * 4
    // + c].
    image->SetFormat(VEMTUID_RGBA_FLOAT);
    if (FAILED(hr = image->Allocate(static_cast<LONG>(kLutForwardSamples), 1)))
        return hr;
    void* memory = nullptr;
    if (FAILED(hr = image->GetPixels(&memory)) || !memory)
        return FAILED(hr) ? hr : E_FAIL;
    float* pixels = static_cast<float*>(memory);
    ZMBPtr<ILUT> firstRef(first), secondRef(second);
    IKQImage* target = image.get();
    // Mode 0 starts from the first LUT's forward curves and applies the second in reverse. Mode 1
    // starts from an even ramp, applies the first in reverse and then the second forward. Both
    // pass the image as source and target, and the result is read back through pixels.
    if (mode == 0) {
        ZMBPtr<I1DLUT> oneD;
        float* tables[4] = {nullptr, nullptr, nullptr, nullptr};
        if (first->QueryInterface(IID_I1DLUT, oneD.put_void()) != ZMB_OK ||
            FAILED(KQLUTHelperGetForwardArrays(oneD, &tables[0], &tables[1], &tables[2], &tables[3])) || !tables[0] ||
            !tables[1] || !tables[2])
            return KQ_LUT_E_FAILURE;
        // Red, green and blue tables are required; a missing fourth one is replaced by a ramp
        // running from 0 at the first sample to exactly 1 at the last.
        for (std::uint32_t k = 0; k < kLutForwardSamples; ++k)
            for (int c = 0; c < 4; ++c)
                pixels[k * 4 + c] = tables[c] ? tables[c][k] : static_cast<float>(k) / (kLutForwardSamples - 1);
        hr = KQLUTHelperApplyReverseLut(secondRef, image.get(), &target, 1.0f);
    } else if (mode == 1) {
        for (std::uint32_t k = 0; k < kLutForwardSamples; ++k)
            for (int c = 0; c < 4; ++c)
                pixels[k * 4 + c] = static_cast<float>(k) / (kLutForwardSamples - 1);
        hr = KQLUTHelperApplyReverseLut(firstRef, image.get(), &target, 1.0f);
        if (SUCCEEDED(hr))
            hr = KQLUTHelperApplyForwardLut(secondRef, image.get(), &target);
    } else {
        return E_INVALIDARG;
    }
    if (FAILED(hr))
        return hr;
    // Splits the interleaved pixels into one table per colour and limits them to 0 to 1. The
    // fourth channel is dropped.
    std::vector<float> channels[3];
    for (int c = 0; c < 3; ++c) {
        channels[c].resize(kLutForwardSamples);
        for (std::uint32_t k = 0; k < kLutForwardSamples; ++k)
            channels[c][k] = std::clamp(pixels[k * 4 + c], 0.0f, 1.0f);
    }
    ZMBPtr<I1DCustomLUT> custom;
    zmbResult r =
        self->m_componentFactory->CreateInstance(CID_1DCustomLut, nullptr, IID_I1DCustomLUT, custom.put_void());
    if (ZMBFailed(r) || !custom)
        return ZMBFailed(r) ? r : KQ_LUT_E_FAILURE;
    ZMBPtr<ILUT> made;
    if (custom->QueryInterface(IID_ILUT, made.put_void()) != ZMB_OK || !made)
        return KQ_LUT_E_FAILURE;
    made->Initialize(self->m_pluginHost, self->m_componentFactory);
    for (std::uint32_t c = 0; c < 3; ++c) {
        r = custom->SetChannelTable(true, &c, channels[c].data(), L"", nullptr, 16.0);
        if (ZMBFailed(r))
            return r;
    }
    // The result must also offer the 1D interface before it is cached, so a failure here leaves
    // nothing behind for later calls.
    ZMBPtr<I1DLUT> check;
    if (made->QueryInterface(IID_I1DLUT, check.put_void()) != ZMB_OK)
        return KQ_LUT_E_FAILURE;
    // This extra reference goes to the cache entry, while detach passes the original one to the
    // caller.
    made->AddRef();
    self->m_concatenatedLuts.emplace(key, LutRef(made.get()));
    *result = made.detach();
    return S_OK;
}

// Looks up both identifiers and combines the LUTs in mode 0. The lock is not held between the
// steps; the references from FindLUT keep the LUTs alive if the table is reset meanwhile.
STDMETHODIMP CKQLUTManager::XManager::GetConcatenatedLUTById(REFGUID first, REFGUID second, ILUT** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    ILUT* a = nullptr;
    ILUT* b = nullptr;
    HRESULT hr = FindLUT(first, &a);
    ZMBPtr<ILUT> firstRef, secondRef;
    firstRef.attach(a);
    // FindLUT's S_FALSE for a missing LUT becomes E_FAIL, so callers cannot take a null result for
    // success.
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    hr = FindLUT(second, &b);
    secondRef.attach(b);
    if (hr != S_OK)
        return FAILED(hr) ? hr : E_FAIL;
    return GetConcatenatedLUT(firstRef.get(), secondRef.get(), result, 0);
}

} // namespace dovrik
