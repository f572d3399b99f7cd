// The cache-manager directory: the live cache managers, the broadcasts to
// them, the attachment of the project's media tables to the HAL storages,
// and one project content per media quality.
#include "cache/cache_directory.h"

#include "cache/cache_directory_factory.h"
#include "content/property_values.h"
#include "module.h"

#include <corbel/class_factory.h>
#include <corbel/content.h>
#include <corbel/cpm.h>
#include <corbel/hal.h>
#include <corbel/hal_records.h>
#include <corbel/media_type.h>
#include <corbel/message_box.h>
#include <corbel/running_mode.h>
#include <dovrik/content.h>
#include <dovrik/notifier.h>
#include <kestral/pixel_format_association.h>
#include <kestral/time_value.h>
#include <pendra/alias_manager.h>
#include <platform/guid.h>
#include <platform/variant.h>
#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/client_tables.h>
#include <vusk/file_names.h>

#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace dovrik {

namespace {

using DirectoryFactory = CKqClassFactory<CKQCacheMgrDirectory, 0, 0>;

// XNotifySink::Notify compares these with the first value of the state notification. It stores the
// first one and acts on the second only when the first was stored before.
constexpr LONG kAppStateLeaving = 32;
constexpr LONG kAppStateBack = 4;

// A failed read leaves the target as it was and gives the read's error; otherwise the result is
// that of the write. The variant is cleared on both paths, because GetProperty may have put a
// string or an object into it.
HRESULT CopyProperty(IKQContent* from, IKQContent* to, const wchar_t* name)
{
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = from->GetProperty(name, &v);
    if (SUCCEEDED(hr))
        hr = to->SetProperty(name, &v);
    VariantClear(&v);
    return hr;
}

// The settings of a quality's video in the content made for it.
HRESULT WriteQuality(IKQContent* content, const tagVUSKVideoQualityDescriptor& video)
{
    double worldX = video.worldwidth;
    double worldY = video.worldheight;
    const double capturedX = video.capturedwidth;
    const double capturedY = video.capturedheight;
    SetContentDouble(content, L"Project Frame User Size (X)", capturedX);
    SetContentDouble(content, L"Project Frame User Size (Y)", capturedY);
    // Either side at -1 drops both: a world of 720 by -1 reads width and height from the content,
    // so the two never come from different places. The sizes must be in the content before this
    // runs, which is why GetQualityProperties copies them into a content that was not cloned.
    if (worldX == -1.0 || worldY == -1.0) {
        // The quality keeps the world of the project it was made from.
        GetContentDouble(content, L"Project Frame World Size (X)", &worldX);
        GetContentDouble(content, L"Project Frame World Size (Y)", &worldY);
    } else {
        SetContentDouble(content, L"Project Frame World Size (X)", worldX);
        SetContentDouble(content, L"Project Frame World Size (Y)", worldY);
    }
    // Captured size per unit of world: 1440 captured over a world of 720 gives 2.0. The same
    // factor goes into the W2U and the Working W2F properties, so a change to one belongs in the
    // other.
    const double factorX = capturedX / worldX;
    const double factorY = capturedY / worldY;
    SetContentDouble(content, L"Project W2U Factor (X)", factorX);
    SetContentDouble(content, L"Project Working W2F Factor (X)", factorX);
    SetContentDouble(content, L"Project W2U Factor (Y)", factorY);
    SetContentDouble(content, L"Project Working W2F Factor (Y)", factorY);
    SetContentDouble(content, L"Project W2U Offset (X)", 0.0);
    SetContentDouble(content, L"Project W2U Offset (Y)", 0.0);
    SetContentDouble(content, L"Project Working W2F Offset (X)", 0.0);
    SetContentDouble(content, L"Project Working W2F Offset (Y)", 0.0);
    SetContentDouble(content, L"Project Compression Ratio", video.compressionamount);
    SetContentLong(content, L"Project Compression Type", static_cast<LONG>(video.compressiontype));
    SetContentLong(content, L"Project Field Dominance", static_cast<LONG>(video.fielddominance));
    tagKQTIMEFORMAT format{};
    // The last argument is true only for a field dominance of 2. A rate without a time format ends
    // the work here with the sizes and the compression already written, so a failed content is
    // half filled and GetQualityProperties has to drop it.
    const HRESULT hr = KQGetTimeFormatFromSampleRate(&format, video.samplerate, 0, video.fielddominance == 2);
    if (FAILED(hr))
        return hr;
    SetContentLong(content, L"Project Frame Rate", static_cast<LONG>(format));
    SetContentGuidText(content, L"Image Format (GUID)", video.imageformat);
    GUID withAlpha{};
    // An image format without an associate that has alpha is no error. The property is still
    // written, as the null GUID, so that no earlier value can stay in the content.
    if (FAILED(vemtFindAssociateImageFormatWithAlpha(video.imageformat, &withAlpha)))
        withAlpha = GUID{};
    SetContentGuidText(content, L"Image Format With Alpha (GUID)", withAlpha);
    return S_OK;
}

// Success with a null text is a regular answer: it comes back when there is no current link or
// when the project is on shared storage. On success the caller owns the text and frees it with
// SysFreeString.
HRESULT ProjectIdentifier(BSTR* text)
{
    *text = nullptr;
    IKQProjectManager* manager = nullptr;
    HRESULT hr = KQGetIKQProjectManager(&manager);
    // A success code without a manager becomes E_POINTER, so that callers need to test the result
    // only.
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_POINTER;
    tagKQProjectLinkStruct* link = nullptr;
    hr = manager->GetCurrentProjectLink(&link);
    if (SUCCEEDED(hr) && link) {
        // A shared-storage project keeps its media apart from any one project.
        if (!KQIsRSRProject(link->localFolder))
            hr = manager->GetProjectGUIDString(text);
        // The link is given back through the manager that handed it out, so this has to come
        // before the manager's own release.
        manager->FreeProjectLink(link);
    }
    manager->Release();
    return hr;
}

// The directory of the process, for cache managers that go without their Term.
std::mutex g_directoryLock;
// Set by the constructor and cleared by the destructor, with no reference held. It may be read or
// used only while g_directoryLock is held.
CKQCacheMgrDirectory* g_directory = nullptr;

} // namespace

// The lock stays held through the call to Forget. The destructor takes the same lock before
// anything else, so the directory cannot be torn down between the test and the call.
void ForgetCacheManager(IUnknown* identity)
{
    std::lock_guard hold(g_directoryLock);
    if (g_directory)
        g_directory->Forget(identity);
}

void CKQCacheMgrDirectory::Forget(IUnknown* identity)
{
    // Erasing an identity that is not in the set does nothing. That happens when MakeCacheManager
    // refuses the interface asked for: its new manager goes before CreateCacheManager has listed
    // it.
    std::lock_guard hold(m_lock);
    m_managers.erase(identity);
}

IClassFactory* MakeCacheMgrDirectoryFactory()
{
    // Null when there is no memory for the factory, so the caller has to test the pointer.
    return new (std::nothrow) DirectoryFactory(ModuleLockCount());
}

bool QualityLess::operator()(const GUID& a, const GUID& b) const
{
    // The order is that of the raw bytes, not that of the printed GUID. The map needs only a
    // consistent order in which equal GUIDs compare as equal, and a GUID has no padding that could
    // upset it.
    return std::memcmp(&a, &b, sizeof a) < 0;
}

// Each entry leads from an interface to the nested face that implements it. A new face needs its
// entry here as well as its member and its place in the constructor's initialiser list.
KQ_BEGIN_INTERFACE_MAP(CKQCacheMgrDirectory, CKQCOMObject)
KQ_INTERFACE_PART(CKQCacheMgrDirectory, IID_IKQGeneric, m_xGeneric)
KQ_INTERFACE_PART(CKQCacheMgrDirectory, IID_IKqNotifySink, m_xNotifySink)
KQ_INTERFACE_PART(CKQCacheMgrDirectory, IID_IKQCacheMgrDirectoryFace, m_xDirectory)
KQ_INTERFACE_PART(CKQCacheMgrDirectory, IID_IKQXThreadNotifySink, m_xThreadSink)
KQ_INTERFACE_PART(CKQCacheMgrDirectory, IID_IVUSKTableAdapterListener, m_xTableListener)
KQ_END_INTERFACE_MAP()

CKQCacheMgrDirectory::CKQCacheMgrDirectory()
    : m_xGeneric(this), m_xNotifySink(this), m_xDirectory(this), m_xThreadSink(this), m_xTableListener(this)
{
    // Paired with UnlockModule as the last step of the destructor, so the module stays counted as
    // in use for as long as the directory exists.
    DirectoryFactory::LockModule();
    {
        std::lock_guard hold(g_directoryLock);
        g_directory = this;
    }
    CKQNotifierHelper notifier;
    // A failed registration does not fail the construction. It is only remembered, so that the
    // destructor does not unregister a sink that was never taken.
    m_registered = SUCCEEDED(notifier.Register(&m_xNotifySink, nullptr, 1, kKQAppStateChange));
}

CKQCacheMgrDirectory::~CKQCacheMgrDirectory()
{
    {
        std::lock_guard hold(g_directoryLock);
        if (g_directory == this)
            g_directory = nullptr;
    }
    if (m_registered) {
        CKQNotifierHelper notifier;
        notifier.Unregister(&m_xNotifySink, 1, kKQAppStateChange);
    }
    // Contents that a Reset has taken out are no longer here. For the rest the map gives back its
    // one reference; callers of GetQualityProperties keep their own.
    for (auto& [quality, content] : m_qualities)
        content->Release();
    DirectoryFactory::UnlockModule();
}

std::set<IUnknown*> CKQCacheMgrDirectory::Managers()
{
    std::lock_guard hold(m_lock);
    // The copy lets a broadcast go on while managers are created or removed, since changes to
    // m_managers cannot disturb the caller's loop.
    return m_managers;
}

HRESULT CKQCacheMgrDirectory::CreateCacheManager(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    std::lock_guard hold(m_lock);
    IUnknown* identity = nullptr;
    const HRESULT hr = MakeCacheManager(iid, out, &identity);
    if (FAILED(hr))
        return hr;
    // The set holds the IUnknown identity and not the pointer returned in `out`.
    // RemoveCacheManager asks for the same identity, and COM promises the same pointer each time,
    // so the erase finds it.
    m_managers.insert(identity);
    return S_OK;
}

HRESULT CKQCacheMgrDirectory::RemoveCacheManager(IUnknown* manager)
{
    if (!manager)
        return E_POINTER;
    IUnknown* identity = nullptr;
    // An object that does not give its identity cannot be in the set, so there is nothing to
    // remove and the call still succeeds.
    if (FAILED(manager->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity)
        return S_OK;
    {
        std::lock_guard hold(m_lock);
        m_managers.erase(identity);
    }
    identity->Release();
    return S_OK;
}

HRESULT CKQCacheMgrDirectory::HandsOffData(ULONG handsOff, ULONG second, ULONG third)
{
    // The set may only be read under the lock; the managers are called outside it.
    for (IUnknown* manager : Managers()) {
        IAliasManager* cache = nullptr;
        // A manager without IAliasManager is passed over, and the result of a single manager is
        // dropped, so one failure does not keep the broadcast from the others.
        if (SUCCEEDED(manager->QueryInterface(IID_IAliasManager, reinterpret_cast<void**>(&cache))) && cache) {
            cache->HandsOffData(static_cast<BOOL>(handsOff), second, third);
            cache->Release();
        }
    }
    return S_OK;
}

HRESULT CKQCacheMgrDirectory::ReloadAudioChannel(const tagVUSKChannel* channel)
{
    if (!channel)
        return E_POINTER;
    HRESULT result = S_FALSE;
    for (IUnknown* manager : Managers()) {
        IAliasManager* cache = nullptr;
        if (SUCCEEDED(manager->QueryInterface(IID_IAliasManager, reinterpret_cast<void**>(&cache))) && cache) {
            // One manager that reloads is enough for S_OK. A manager that does not know the
            // channel answers E_UNEXPECTED and leaves the result alone, so S_FALSE means that none
            // of them reloaded it.
            if (cache->ReloadAudioChannel(channel, TRUE) == S_OK)
                result = S_OK;
            cache->Release();
        }
    }
    return result;
}

HRESULT CKQCacheMgrDirectory::GetQualityProperties(REFGUID quality, IKQContent** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The null GUID stands for the current project's own content. It is handed out directly and
    // never enters the map, so Reset does not destroy it.
    if (quality == GUID_NULL)
        return KQContentGetContent(out);
    // Two threads asking for one quality must end up with one content.
    std::lock_guard hold(m_lock);
    const auto found = m_qualities.find(quality);
    if (found != m_qualities.end()) {
        // This reference is the caller's and comes on top of the one the map holds.
        found->second->AddRef();
        *out = found->second;
        return S_OK;
    }
    tagVUSKQualityDescriptor descriptor{};
    HRESULT hr = VUSKGetQualityDescriptor(KQ_MT_IMAGE, quality, &descriptor);
    if (FAILED(hr))
        return hr;
    IKQContent* current = nullptr;
    if (FAILED(hr = KQContentGetContent(&current)))
        return hr;
    IKQContent* made = nullptr;
    IKQClone* clone = nullptr;
    // A clone of the current content is preferred, because it can bring the project's other
    // settings along. The result of CreateContent is not tested; `made` staying null is what leads
    // to the fallback below.
    if (SUCCEEDED(current->QueryInterface(IID_IKQClone, reinterpret_cast<void**>(&clone))) && clone) {
        clone->CreateContent(IID_IKQContent, reinterpret_cast<void**>(&made));
        clone->Release();
    }
    if (made) {
        made->SetChangeFlags(1);
    } else {
        hr = KQCoCreateInstance(CLSID_KQContent, IID_IKQContent,
                              reinterpret_cast<void**>(&made));
        if (FAILED(hr) || !made) {
            current->Release();
            return FAILED(hr) ? hr : E_POINTER;
        }
        made->SetChangeFlags(1);
        // The new content is empty, so it gets the few settings that matter. The two world sizes
        // have to be there before WriteQuality, which reads them back when the descriptor gives
        // -1.
        CopyProperty(current, made, L"Project Quality Matching Mode");
        CopyProperty(current, made, L"Project Frame World Size (X)");
        CopyProperty(current, made, L"Project Frame World Size (Y)");
    }
    current->Release();
    // A content that could not be filled is dropped before it reaches the map, so the next request
    // for this quality starts afresh.
    if (FAILED(hr = WriteQuality(made, descriptor.u.video))) {
        made->Release();
        return hr;
    }
    made->ClearChangeFlags();
    // The map takes over the reference from creation, and the AddRef that follows is for the
    // caller, so a new content leaves here with a count of two.
    m_qualities.emplace(quality, made);
    made->AddRef();
    *out = made;
    return S_OK;
}

HRESULT CKQCacheMgrDirectory::Start()
{
    HRESULT result = S_OK;
    IKQHwAudioControl* audio = nullptr;
    // Audio hardware is optional. Without its control the pointer is null, and both the suspension
    // and the resumption are skipped.
    if (FAILED(KQHWGetHwAudioControl(IID_IKQHwAudioControl, reinterpret_cast<void**>(&audio))))
        audio = nullptr;
    // The media files are not touched while the storages change under them.
    if (audio)
        audio->SuspendFileAccess(TRUE);
    HandsOffData(1, 0, 0);

    BSTR project = nullptr;
    IVUSKTableAdapterManager* adapters = nullptr;
    IVUSKTable* table = nullptr;
    ULONG mediaTypes = 0;
    // The loop runs once. It lets each failed step break to the shared ending, where the hands-off
    // and the suspension are undone and the references given back, whatever step failed.
    do {
        if (FAILED(result = ProjectIdentifier(&project)))
            break;
        if (FAILED(result = VUSKGetClientTable(nullptr, IID_IVUSKTableAdapterManager,
                                               reinterpret_cast<void**>(&adapters))) ||
            !adapters) {
            result = FAILED(result) ? result : E_POINTER;
            break;
        }
        if (FAILED(result = adapters->AddTableAdapterListener(&m_xTableListener)))
            break;
        if (FAILED(result = adapters->QueryInterface(IID_IVUSKTable, reinterpret_cast<void**>(&table))))
            break;
        if (FAILED(result = VUSKAddStoragesToHALs(table, project, &mediaTypes)))
            break;
        // Both low bits must be set: 3 or 7 passes, while 0, 1 or 2 brings up the warning. The
        // warning does not change the result, so Start still succeeds.
        if ((mediaTypes & 3) != 3)
            KQMessageBox(ModuleInstance(), IDS_CACHE_NO_STORAGES, KQGetWarningMessageBoxIcon());
    } while (false);

    // Both the null text of ProjectIdentifier and a text never fetched are accepted here. From
    // here on the steps undo the beginning in reverse order: the managers resume first, then the
    // audio file access.
    SysFreeString(project);
    HandsOffData(0, 0, 0);
    if (audio) {
        audio->SuspendFileAccess(FALSE);
        audio->Release();
    }
    if (table)
        table->Release();
    if (adapters)
        adapters->Release();
    return result;
}

HRESULT CKQCacheMgrDirectory::Reset()
{
    std::map<GUID, IKQContent*, QualityLess> qualities;
    {
        std::lock_guard hold(m_lock);
        // The map is emptied before any content is destroyed, so a request that arrives during the
        // teardown finds no entry and cannot be handed a content that is going.
        qualities.swap(m_qualities);
    }
    for (auto& [quality, content] : qualities) {
        // The content is shared with everyone who got it from GetQualityProperties, so they see it
        // destroyed too. The Release gives back the map's reference only.
        content->DestroyContent();
        content->Release();
    }
    IVUSKTableAdapterManager* adapters = nullptr;
    if (SUCCEEDED(VUSKGetClientTable(nullptr, IID_IVUSKTableAdapterManager, reinterpret_cast<void**>(&adapters))) &&
        adapters) {
        // The table is ended only once the listener is off. Otherwise adapter events raised by
        // that ending could post another Start through XTableListener.
        if (SUCCEEDED(adapters->RemoveTableAdapterListener(&m_xTableListener))) {
            IVUSKTable* table = nullptr;
            if (SUCCEEDED(adapters->QueryInterface(IID_IVUSKTable, reinterpret_cast<void**>(&table))) && table) {
                table->Term();
                table->Release();
            }
        }
        adapters->Release();
    }
    return S_OK;
}

HRESULT CKQCacheMgrDirectory::PostStart()
{
    IKQXThreadNotifier* notifier = nullptr;
    HRESULT hr = KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                      reinterpret_cast<void**>(&notifier));
    // Without the cross-thread notifier no restart is posted, and the table that reported the
    // change is still told S_OK.
    if (FAILED(hr) || !notifier)
        return S_OK;
    notifier->PostNotification(&m_xThreadSink, 1, nullptr, 10);
    notifier->Release();
    return S_OK;
}

// ---- faces ---------------------------------------------------------------------

STDMETHODIMP CKQCacheMgrDirectory::XGeneric::Init()
{
    // Without a project or media tables there is nothing to attach yet; the
    // directory still serves the contents' cache managers.
    m_owner->Start();
    return S_OK;
}

STDMETHODIMP CKQCacheMgrDirectory::XGeneric::Term()
{
    {
        // The managers are forgotten first, so no later broadcast reaches them.
        std::lock_guard hold(m_owner->m_lock);
        m_owner->m_managers.clear();
    }
    IKQXThreadNotifier* notifier = nullptr;
    if (SUCCEEDED(KQQueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                       reinterpret_cast<void**>(&notifier))) &&
        notifier) {
        // A Start that was posted but has not run yet is withdrawn before Reset; otherwise it
        // could attach the storages again after the tables were left.
        notifier->CancelSinkNotifications(&m_owner->m_xThreadSink);
        notifier->Release();
    }
    std::lock_guard hold(m_owner->m_lock);
    return m_owner->Reset();
}

STDMETHODIMP CKQCacheMgrDirectory::XNotifySink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!name || std::wcscmp(name, kKQAppStateChange) != 0 || count < 1 || !values)
        return S_OK;
    VARIANT state;
    VariantInit(&state);
    // The state is converted into a variant of its own, so a sender may use another numeric type.
    // Only the first value is read, and one that does not convert is ignored.
    if (FAILED(VariantChangeType(&state, const_cast<VARIANT*>(values), 0, VT_I2)))
        return S_OK;
    std::lock_guard hold(m_owner->m_lock);
    // Other states do not touch the stored one: 32, 8, 4 restarts just as 32, 4 does. After the
    // restart the stored state is 0, so a second 4 does nothing. The lock is held throughout, and
    // Reset and Start take it again on the same thread.
    if (state.iVal == kAppStateLeaving) {
        m_owner->m_lastAppState = kAppStateLeaving;
    } else if (state.iVal == kAppStateBack && m_owner->m_lastAppState == kAppStateLeaving) {
        m_owner->Reset();
        m_owner->Start();
        m_owner->m_lastAppState = 0;
    }
    return S_OK;
}

STDMETHODIMP CKQCacheMgrDirectory::XDirectory::CreateCacheManager(REFIID iid, void** out)
{
    return m_owner->CreateCacheManager(iid, out);
}

STDMETHODIMP CKQCacheMgrDirectory::XDirectory::RemoveCacheManager(IUnknown* manager)
{
    return m_owner->RemoveCacheManager(manager);
}

STDMETHODIMP CKQCacheMgrDirectory::XDirectory::HandsOffData(ULONG handsOff, ULONG second, ULONG third)
{
    return m_owner->HandsOffData(handsOff, second, third);
}

STDMETHODIMP CKQCacheMgrDirectory::XDirectory::ReloadAudioChannel(const tagVUSKChannel* channel)
{
    return m_owner->ReloadAudioChannel(channel);
}

STDMETHODIMP CKQCacheMgrDirectory::XDirectory::GetQualityProperties(REFGUID quality, IKQContent** content)
{
    return m_owner->GetQualityProperties(quality, content);
}

STDMETHODIMP CKQCacheMgrDirectory::XThreadSink::Notify(ULONG, void*)
{
    // The code and the data are ignored: every notification to this sink means another Start,
    // whose result nobody receives.
    m_owner->Start();
    return S_OK;
}

} // namespace dovrik
