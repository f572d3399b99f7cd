/*
 * Implements a table adapter that keeps the settings of a remote indexer and forwards lookups,
 * registrations and storage queries to a translator object. Settings come from Load or from the
 * Configure2 dialog; Init builds the translator from them and Term lets it go. m_lock guards the
 * settings, the runtime id and the translator pointer. Forwarded calls copy the shared pointer
 * under the lock and run outside it, so a slow call does not hold up the others and Term cannot
 * destroy a translator still in use.
 */
#include "crossweft_adapter.h"
#include "ui/crossweft_dialog.h"

#include "aggregate.h"
#include "fs_adapter.h"
#include "jvm_loader.h"
#include "media_table.h"

#include <vusk/channels.h>
#include <vusk/event_log.h>

#include <xmogrt/xmogrt.h>

#include <corbel/stream_helper.h>

#include <new>

namespace vusk {

namespace {

constexpr ULONG kChunkZQVA = 0x5A515641; // "ZQVA"
constexpr ULONG kZqvaVersion = 0x30313030;
// Counted by GetSizeMax on top of the fields that Save writes.
constexpr ULONG kChunkHeaderSize = 12;
// Size in wchar_t of the buffers that Load reads the workgroup and the indexer into.
constexpr ULONG kNameCapacity = 261;

// Replaces the standard way of making translators when set. It is atomic because
// SetTranslatorMaker and Init may run on different threads.
std::atomic<TranslatorMaker> g_translatorMaker{nullptr};

HRESULT MakeTranslator(const CrossweftSettings& settings, IUnknown* adapter, IVUSKTable* table, ULONG rtid,
                       std::unique_ptr<VUSKCrossweftAdapterTranslator>* translator)
{
    // Loaded once into a local, so the test and the call see the same maker even if it is replaced
    // in between.
    const TranslatorMaker maker = g_translatorMaker.load();
    return maker ? maker(settings, adapter, table, rtid, translator)
                 : VUSKCrossweftAdapterTranslator::NewInstance(settings, adapter, table, rtid, translator);
}

} // namespace

// Affects translators made from now on; existing ones stay. Null brings back the standard maker.
void SetTranslatorMaker(TranslatorMaker maker)
{
    g_translatorMaker = maker;
}

VUSKCrossweftAdapter::VUSKCrossweftAdapter()
{
    // Counts this object among the module's live ones; the destructor takes it off again.
    ++ModuleObjectCount();
}

VUSKCrossweftAdapter::~VUSKCrossweftAdapter()
{
    --ModuleObjectCount();
}

// The casts matter because each base interface has its own address inside the object. IUnknown
// always goes through the same base, as COM compares that pointer to tell whether two interfaces
// belong to one object.
STDMETHODIMP VUSKCrossweftAdapter::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IVUSKTableAdapter || iid == IID_IVUSKTableAdapter2 ||
        iid == IID_IVUSKTableAdapter3 || iid == IID_IVUSKCrossweftServerTableAdapter)
        *out = static_cast<IVUSKCrossweftServerTableAdapter*>(this);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(this);
    else if (iid == IID_IVUSKTableInspector || iid == IID_IVUSKTableInspector2)
        *out = static_cast<IVUSKTableInspector2*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP VUSKCrossweftAdapter::GetClassID(CLSID* id)
{
    if (!id)
        return E_POINTER;
    *id = CLSID_VUSKCrossweftAdapter;
    return S_OK;
}

// Reads the fields in the order Save writes them, first into locals and then into the members.
// Before Init the settings are simply stored; once a translator exists, only the indexer and the
// disk types may change.
STDMETHODIMP VUSKCrossweftAdapter::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper in(stream);
    ULONG version = 0;
    HRESULT hr = in.ChunkReadOpen(kChunkZQVA, &version);
    if (FAILED(hr))
        return hr;
    LONG rtid = 0;
    wchar_t workgroup[kNameCapacity] = {};
    wchar_t indexer[kNameCapacity] = {};
    BOOL group = FALSE;
    LONG controller = 0, storage = 0;
    // Every field must be there: a cut chunk changes nothing.
    hr = in.GetInt32(&rtid);
    if (SUCCEEDED(hr))
        hr = in.GetUnicodeString(workgroup, kNameCapacity);
    if (SUCCEEDED(hr))
        hr = in.GetUnicodeString(indexer, kNameCapacity);
    if (SUCCEEDED(hr))
        hr = in.GetBool(&group);
    if (SUCCEEDED(hr))
        hr = in.GetInt32(&controller);
    if (SUCCEEDED(hr))
        hr = in.GetInt32(&storage);
    if (SUCCEEDED(hr))
        hr = in.ChunkReadClose();
    if (FAILED(hr))
        return hr;
    std::lock_guard guard(m_lock);
    // A live translator is tied to its runtime id and workgroup, so a stream with other ones is
    // refused. Both checks come before the first assignment, which leaves the adapter unchanged on
    // refusal.
    if (m_translator) {
        if (static_cast<ULONG>(rtid) != m_rtid)
            return E_UNEXPECTED;
        if (m_settings.workgroup != workgroup)
            return VUSK_E_OTHER_WORKGROUP;
        // The indexer is passed on only when its name or its group flag differs, so reloading the
        // same settings does not set it again. Comparing group with FALSE first makes any nonzero
        // value count as true.
        if (m_settings.indexer != indexer || m_settings.isHighAvailabilityGroup != (group != FALSE)) {
            m_settings.indexer = indexer;
            m_settings.isHighAvailabilityGroup = group != FALSE;
            m_translator->SetIndexer(m_settings.indexer, m_settings.isHighAvailabilityGroup);
        }
        m_settings.controllerType = controller;
        m_settings.storageType = storage;
        m_translator->SetDiskTypes(controller, storage);
        return S_OK;
    }
    // Kept for a later Save or GetRuntimeId; Init replaces it with the id it is given.
    m_rtid = static_cast<ULONG>(rtid);
    m_settings.workgroup = workgroup;
    m_settings.indexer = indexer;
    m_settings.isHighAvailabilityGroup = group != FALSE;
    m_settings.controllerType = controller;
    m_settings.storageType = storage;
    return S_OK;
}

// The lock is held for the whole write, so the chunk cannot mix old and new settings. A field
// added or moved here needs the same change in Load and GetSizeMax.
STDMETHODIMP VUSKCrossweftAdapter::Save(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    CKQStreamHelper out(stream);
    out.ChunkWriteOpen(kChunkZQVA, kZqvaVersion);
    // The id is stored as a signed number and cast back by Load, so 0xFFFFFFFF is written as -1
    // and returns as 0xFFFFFFFF.
    out.PutInt32(static_cast<LONG>(m_rtid));
    out.PutUnicodeString(m_settings.workgroup.c_str());
    out.PutUnicodeString(m_settings.indexer.c_str());
    out.PutBool(m_settings.isHighAvailabilityGroup);
    out.PutInt32(m_settings.controllerType);
    out.PutInt32(m_settings.storageType);
    return out.ChunkWriteClose();
}

STDMETHODIMP VUSKCrossweftAdapter::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    // The chunk's header counts too: a buffer of this size holds the whole chunk.
    size->QuadPart = kChunkHeaderSize + 4 + CKQStreamHelper::GetSizeOfUnicodeString(m_settings.workgroup.c_str()) +
                     CKQStreamHelper::GetSizeOfUnicodeString(m_settings.indexer.c_str()) + 1 + 4 + 4;
    return S_OK;
}

// Builds the translator from the current settings. Calling it again while one exists changes
// nothing and returns S_OK; after Term it can build a new one, since the settings are kept.
STDMETHODIMP VUSKCrossweftAdapter::Init(IVUSKTable* table, ULONG rtid)
{
    if (!table)
        return E_POINTER;
    CrossweftSettings settings;
    {
        std::lock_guard guard(m_lock);
        if (m_translator)
            return S_OK;
        // The settings are copied so that the translator can be made without the lock. It receives
        // this adapter, and a call back into it would otherwise wait on m_lock.
        settings = m_settings;
    }
    std::unique_ptr<VUSKCrossweftAdapterTranslator> made;
    const HRESULT hr =
        MakeTranslator(settings, static_cast<IVUSKCrossweftServerTableAdapter*>(this), table, rtid, &made);
    if (SUCCEEDED(hr) && made) {
        std::lock_guard guard(m_lock);
        m_translator = std::move(made);
        m_rtid = rtid;
    }
    return hr;
}

// Detaches the translator and drops the adapter's reference. Calls already running hold their own,
// so the object lives until the last of them returns. Without a translator this does nothing.
STDMETHODIMP VUSKCrossweftAdapter::Term()
{
    std::shared_ptr<VUSKCrossweftAdapterTranslator> translator;
    {
        std::lock_guard guard(m_lock);
        // Only the pointer is moved under the lock; letting go happens outside it, so a slow
        // shutdown does not block other calls.
        translator = std::move(m_translator);
    }
    try {
        translator.reset();
    } catch (...) {
        // The client may fail while it lets go; the adapter is terminated all the same.
    }
    return S_OK;
}

STDMETHODIMP VUSKCrossweftAdapter::Configure(HWND)
{
    return E_NOTIMPL;
}

// Lets the user edit the settings and applies them to a live translator. The context must offer
// IVUSKDebug, which the dialog also receives. Cancelling returns E_ABORT and changes nothing.
STDMETHODIMP VUSKCrossweftAdapter::Configure2(HWND window, IUnknown* context)
{
    if (!context)
        return E_POINTER;
    platform::ComPtr<IVUSKDebug> debug;
    const HRESULT hr = context->QueryInterface(IID_IVUSKDebug, debug.put_void());
    if (FAILED(hr))
        return hr;
    VUSKCrossweftServerTableAdapterDialogBlind dialog(debug.get(), static_cast<QWidget*>(window));
    CrossweftSettings current;
    {
        std::lock_guard guard(m_lock);
        // The dialog works on a copy, so the lock is not held while the user is typing.
        current = m_settings;
    }
    // Without a workgroup of its own the adapter takes the one the bridge already joined.
    if (current.workgroup.empty()) {
        VARIANT answer;
        VariantInit(&answer);
        if (debug->DebugCommand(16, 0, nullptr, &answer) == S_OK && answer.vt == VT_BSTR && answer.bstrVal)
            current.workgroup = answer.bstrVal;
        // Frees the answer's string, which has been copied into current by now.
        VariantClear(&answer);
    }
    dialog.m_workgroup = current.workgroup;
    dialog.m_indexer = current.indexer;
    dialog.m_isHighAvailabilityGroup = current.isHighAvailabilityGroup;
    dialog.m_controller = static_cast<ULONG>(current.controllerType);
    dialog.m_storage = static_cast<ULONG>(current.storageType);
    if (dialog.exec() != QDialog::Accepted)
        return E_ABORT;
    std::lock_guard guard(m_lock);
    // Compared with m_settings, not with the earlier copy, because another call may have changed
    // the settings while the dialog was open. As in Load, a live translator cannot move to another
    // workgroup.
    if (m_translator && m_settings.workgroup != dialog.m_workgroup)
        return VUSK_E_OTHER_WORKGROUP;
    // Worked out before the assignments below, after which old and new would be equal.
    const bool indexerChanged = m_settings.indexer != dialog.m_indexer ||
                                m_settings.isHighAvailabilityGroup != dialog.m_isHighAvailabilityGroup;
    m_settings.workgroup = dialog.m_workgroup;
    m_settings.indexer = dialog.m_indexer;
    m_settings.isHighAvailabilityGroup = dialog.m_isHighAvailabilityGroup;
    m_settings.controllerType = static_cast<LONG>(dialog.m_controller);
    m_settings.storageType = static_cast<LONG>(dialog.m_storage);
    if (m_translator) {
        HRESULT set = S_OK;
        if (indexerChanged)
            set = m_translator->SetIndexer(m_settings.indexer, m_settings.isHighAvailabilityGroup);
        // Disk types are passed on even if setting the indexer failed. The new settings are kept
        // in that case too, and the failure is returned afterwards.
        m_translator->SetDiskTypes(m_settings.controllerType, m_settings.storageType);
        if (FAILED(set))
            return set;
    }
    return S_OK;
}

// Joins workgroup and indexer with a colon, and marks a high availability group: "WG" and "ix"
// give "WG:ix", or "WG:[HAG:ix]" for a group.
STDMETHODIMP VUSKCrossweftAdapter::GetName(BSTR* name)
{
    std::lock_guard guard(m_lock);
    const std::wstring indexer =
        m_settings.isHighAvailabilityGroup ? L"[HAG:" + m_settings.indexer + L"]" : m_settings.indexer;
    return AdapterText(name, m_settings.workgroup + L":" + indexer);
}

STDMETHODIMP VUSKCrossweftAdapter::GetDescription(BSTR* description)
{
    return AdapterText(description, L"Vorn Crossweft Media Indexer");
}

STDMETHODIMP VUSKCrossweftAdapter::GetVersion(BSTR* version)
{
    return AdapterText(version, L"1.0.0.0");
}

STDMETHODIMP VUSKCrossweftAdapter::GetRuntimeId(ULONG* rtid)
{
    if (!rtid)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    *rtid = m_rtid;
    return S_OK;
}

// Copies the translator pointer under the lock and makes the call after the lock is gone; without
// a translator the result is E_FAIL. It declares a local and ends in a return, so it must be the
// last statement of a method and can appear only once there.
#define VUSK_WITH_TRANSLATOR(call)                                                                                     \
    std::shared_ptr<VUSKCrossweftAdapterTranslator> translator;                                                        \
    {                                                                                                                  \
        std::lock_guard guard(m_lock);                                                                                 \
        translator = m_translator;                                                                                     \
    }                                                                                                                  \
    return translator ? translator->call : E_FAIL

// Unlike the other forwarded calls, a missing translator is not a failure here: the caller gets a
// text saying so. The macro is therefore not used.
STDMETHODIMP VUSKCrossweftAdapter::GetStatus(ULONG key, BSTR* status)
{
    if (!status)
        return E_POINTER;
    std::shared_ptr<VUSKCrossweftAdapterTranslator> translator;
    {
        std::lock_guard guard(m_lock);
        translator = m_translator;
    }
    if (!translator)
        return AdapterText(status, L"Remote indexer NOT created");
    return translator->GetStatus(key, status);
}

STDMETHODIMP VUSKCrossweftAdapter::SupportsMediaType(KQMediaType)
{
    return S_OK;
}

STDMETHODIMP VUSKCrossweftAdapter::StorageScanning(long)
{
    return S_OK;
}

// Answered without the translator, so it works before Init and after Term.
STDMETHODIMP VUSKCrossweftAdapter::GetQualityDescriptor(KQMediaType type, GUID qid, tagVUSKQualityDescriptor* quality)
{
    if (!quality)
        return E_POINTER;
    return VUSKGetQualityDescriptor(type, qid, quality);
}

STDMETHODIMP VUSKCrossweftAdapter::GetQualityDescriptor(KQMediaType type, GUID* qid, tagVUSKQualityDescriptor* quality)
{
    if (!qid)
        return E_POINTER;
    return GetQualityDescriptor(type, *qid, quality);
}

STDMETHODIMP VUSKCrossweftAdapter::GetStorageDescriptors(tagVUSKStorageDescriptorArray* descriptors)
{
    VUSK_WITH_TRANSLATOR(GetStorageDescriptors(descriptors));
}

STDMETHODIMP VUSKCrossweftAdapter::GetStorageDescriptors2(tagVUSKStorageDescriptorArray2* descriptors)
{
    VUSK_WITH_TRANSLATOR(GetStorageDescriptors2(descriptors));
}

STDMETHODIMP VUSKCrossweftAdapter::Register(tagVUSKChannel* channel)
{
    VUSK_WITH_TRANSLATOR(Register(channel));
}

STDMETHODIMP VUSKCrossweftAdapter::Revoke(tagVUSKChannel* channel)
{
    VUSK_WITH_TRANSLATOR(Revoke(channel));
}

STDMETHODIMP VUSKCrossweftAdapter::GetStoragePathsFromClipname(const wchar_t* clipName, BSTR* paths)
{
    VUSK_WITH_TRANSLATOR(GetStoragePathsFromClipname(clipName, paths));
}

// Listeners are not supported. The arguments are checked first; then E_FAIL tells that there is no
// translator, and E_NOTIMPL that there is one but it takes no listeners.
STDMETHODIMP VUSKCrossweftAdapter::AddChannelListener(tagVUSKChannel*, long, LPWSTR id, IVUSKChannelListener* listener)
{
    if (!id || !listener)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    return m_translator ? E_NOTIMPL : E_FAIL;
}

STDMETHODIMP VUSKCrossweftAdapter::RemoveChannelListener(tagVUSKChannel*, LPWSTR id, IVUSKChannelListener* listener)
{
    if (!id || !listener)
        return E_POINTER;
    std::lock_guard guard(m_lock);
    return m_translator ? E_NOTIMPL : E_FAIL;
}

// Only the result pointer is checked here; the channel and the criteria go to the translator as
// they are.
STDMETHODIMP VUSKCrossweftAdapter::Lookup(tagVUSKChannel* channel, tagVUSKLookupCriteria* criteria,
                                          tagVUSKLookupResult* result)
{
    if (!result)
        return E_POINTER;
    VUSK_WITH_TRANSLATOR(Lookup(channel, criteria, result));
}

// Both arrays must be given even when count is 0. The count and the criteria are passed on
// unchecked.
STDMETHODIMP VUSKCrossweftAdapter::Lookup2(tagVUSKLookupCriteria* criteria, ULONG count, tagVUSKChannel* channels,
                                           tagVUSKLookupResult* results)
{
    if (!channels || !results)
        return E_POINTER;
    VUSK_WITH_TRANSLATOR(Lookup2(criteria, count, channels, results));
}

#undef VUSK_WITH_TRANSLATOR

// A non-null outer makes the adapter part of that object, which then controls its lifetime and
// identity under the COM aggregation rules.
HRESULT CreateCrossweftAdapter(IUnknown* outer, REFIID iid, void** out)
{
    return CreateAggregatable<VUSKCrossweftAdapter>(outer, iid, out);
}

} // namespace vusk
