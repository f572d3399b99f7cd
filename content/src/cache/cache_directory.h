// The cache-manager directory object (see dovrik/cache_manager.h).
#pragma once

#include "cache/cache_control.h"
#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <corbel/xthread_notifier.h>
#include <dovrik/cache_manager.h>
#include <vusk/table_adapters.h>

#include <map>
#include <mutex>
#include <set>

// Keeps the set of live cache managers, passes broadcasts on to them and holds one project content
// per media quality. COM callers come in through nested faces that forward to the owner's methods.
// Init runs Start and Term runs Reset, while a change of application state can run both, one after
// the other. Events of the media table take a longer way: the table listener posts to the
// cross-thread notifier, whose sink then runs Start. One recursive lock guards the managers, the
// quality contents and the last application state.
struct IKQContent;

namespace dovrik {

// Orders GUIDs so that they can be the keys of a std::map, since GUID has no less-than of its own.
struct QualityLess {
    bool operator()(const GUID& a, const GUID& b) const;
};

class CKQCacheMgrDirectory : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQCacheMgrDirectory();
    ~CKQCacheMgrDirectory() override;
    CKQCacheMgrDirectory(const CKQCacheMgrDirectory&) = delete;
    CKQCacheMgrDirectory& operator=(const CKQCacheMgrDirectory&) = delete;

    // Aggregation is refused, so the directory is its own identity.
    virtual HRESULT CreateAggregated() { return CLASS_E_NOAGGREGATION; }

    // Attaches the project's media tables to the HAL storages while the
    // hardware holds off its file access.
    HRESULT Start();
    // Forgets the quality contents and leaves the media tables.
    HRESULT Reset();
    HRESULT CreateCacheManager(REFIID iid, void** out);
    HRESULT RemoveCacheManager(IUnknown* manager);
    HRESULT HandsOffData(ULONG handsOff, ULONG second, ULONG third);
    HRESULT ReloadAudioChannel(const tagVUSKChannel* channel);
    HRESULT GetQualityProperties(REFGUID quality, IKQContent** content);
    // Drops a cache manager that is going away.
    void Forget(IUnknown* identity);

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CKQCacheMgrDirectory, Interface, kIid>;

    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    class XNotifySink final : public CFace<IKqNotifySink, IID_IKqNotifySink> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    };
    class XDirectory final : public CFace<IKQCacheMgrDirectoryFace, IID_IKQCacheMgrDirectoryFace> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP CreateCacheManager(REFIID iid, void** out) override;
        STDMETHODIMP RemoveCacheManager(IUnknown* manager) override;
        STDMETHODIMP HandsOffData(ULONG handsOff, ULONG second, ULONG third) override;
        STDMETHODIMP ReloadAudioChannel(const tagVUSKChannel* channel) override;
        STDMETHODIMP GetQualityProperties(REFGUID quality, IKQContent** content) override;
    };
    class XThreadSink final : public CFace<IKQXThreadNotifySink, IID_IKQXThreadNotifySink> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Notify(ULONG code, void* userData) override;
        // PostStart sends no user data, so there is nothing to free.
        STDMETHODIMP ReleaseUserData(void*) override { return S_OK; }
    };
    class XTableListener final : public CFace<IVUSKTableAdapterListener, IID_IVUSKTableAdapterListener> {
    public:
        using COwnedFace::COwnedFace;
        // Added, removed and updated adapters are all answered alike. The work is posted and not
        // done here, so Start does not run inside the table's own call.
        STDMETHODIMP TableAdapterAdded(tagVUSKTableAdapterEvent*) override { return m_owner->PostStart(); }
        STDMETHODIMP TableAdapterRemoved(tagVUSKTableAdapterEvent*) override { return m_owner->PostStart(); }
        STDMETHODIMP TableAdapterUpdated(tagVUSKTableAdapterEvent*) override { return m_owner->PostStart(); }
    };
    friend class XGeneric;
    friend class XNotifySink;
    friend class XDirectory;
    friend class XThreadSink;
    friend class XTableListener;

    // Runs Start again on the cross-thread notifier's thread.
    HRESULT PostStart();
    // A copy of the set, taken under the lock.
    std::set<IUnknown*> Managers();

    XGeneric m_xGeneric;
    XNotifySink m_xNotifySink;
    XDirectory m_xDirectory;
    XThreadSink m_xThreadSink;
    XTableListener m_xTableListener;

    // Recursive because Notify and Term hold it while they call Reset, and Reset takes it again.
    std::recursive_mutex m_lock;
    // Held without a reference: each cache manager leaves in its Term.
    std::set<IUnknown*> m_managers;
    // Either 0 or 32: the state that must come first before a later 4 restarts the directory.
    LONG m_lastAppState = 0;
    // One content per quality, each with one reference.
    std::map<GUID, IKQContent*, QualityLess> m_qualities;
    // TRUE only when the notifier took the sink, which tells the destructor whether to unregister.
    BOOL m_registered = FALSE;
};

} // namespace dovrik
