// The process-wide notification manager.
#pragma once

#include <corbel/generic_objects.h>
#include <dovrik/notifier.h>

#include <atomic>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrik {

class CKqNotifier final : public IKQNotifier, public IKQGeneric {
public:
    CKqNotifier();
    virtual ~CKqNotifier();
    CKqNotifier(const CKqNotifier&) = delete;
    CKqNotifier& operator=(const CKqNotifier&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Register(IKqNotifySink* sink, const wchar_t* name, const tagKqDebugNotifySinkInfo* info) override;
    STDMETHODIMP Unregister(IKqNotifySink* sink, const wchar_t* name) override;
    STDMETHODIMP QueryRegister(const wchar_t* name) override;
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values,
                        const tagKqDebugNotifySourceInfo* source) override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

private:
    struct SinkRecord {
        IKqNotifySink* sink; // not referenced while registered
        bool pendingRemoval = false;
    };
    using SinkMap = std::map<IKqNotifySink*, std::unique_ptr<SinkRecord>>;
    struct Pending {
        SinkRecord* record;
        std::wstring name;
    };
    // One delivery in progress; a newer delivery of the same name ends it.
    struct Dispatch {
        std::wstring name;
        bool active = true;
    };

    // With a delivery in progress removals wait for the outermost one to end,
    // so that the maps it walks stay valid.
    void RemoveLocked(const std::wstring& name, IKqNotifySink* sink);
    void RemoveAllLocked();
    void ProcessPendingLocked();

    BOOL m_moduleLocked;
    std::map<std::wstring, SinkMap> m_names;
    std::list<Dispatch> m_dispatches;
    std::vector<Pending> m_pending;
    int m_depth = 0;
    std::recursive_mutex m_lock;
    std::atomic<LONG> m_refs{1};
};

} // namespace dovrik
