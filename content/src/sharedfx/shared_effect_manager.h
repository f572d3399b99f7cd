// The shared effects manager: one effect holder per source, changed with
// undo, its upstream pulls routed back to whichever shell is pulling, and
// changed sources written to the project's shared-effects store.
#pragma once

#include <corbel/undo.h>
#include <dovrik/shared_effects.h>

#include <corbel/host_framework.h>
#include <corbel/notifier.h>
#include <corbel/session_services.h>

#include <platform/com.h>
#include <platform/simple_object.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dovrik {

// The chunk of one source in the store: "SFXM", version "0100".
constexpr ULONG kSharedEffectChunkId = 0x5346584D;
constexpr ULONG kSharedEffectChunkVersion = 0x30313030;

// The name of a source's stream in the store.
std::wstring SharedEffectStreamName(REFGUID source);
// One source's stream: its identifiers and, when it holds an effect, a new
// effect holder loaded from it. The failure of a bad or truncated stream.
HRESULT ReadSharedEffectStream(IStream* stream, std::vector<GUID>& identifiers, platform::ComPtr<IUnknown>& holder);

class CSharedEffectMan final
    : public platform::RefCounted<IKQGeneric, IKQSharedEffectManager, IKQNotify, corbel_host::IKQNTEventNotifySync,
                                  IKQRequestData, IKqNotifySink, IKqUndoClient> {
public:
    CSharedEffectMan();
    ~CSharedEffectMan() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQGeneric
    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    // IKQSharedEffectManager
    STDMETHODIMP SetSourceEffect(REFGUID source, IUnknown* effect) override;
    STDMETHODIMP GetSourceEffect(REFGUID source, LONG choose, REFIID riid, void** out) override;
    STDMETHODIMP EditSourceEffect(REFGUID source, IUnknown* requester) override;
    STDMETHODIMP RemoveSource(REFGUID source) override;
    STDMETHODIMP HasSourceEffect(REFGUID source) override;
    STDMETHODIMP SetSourceIdentifiers(REFGUID source, const CKQGuidList& identifiers) override;
    STDMETHODIMP GetSourceIdentifiers(REFGUID source, CKQGuidList& identifiers) override;
    STDMETHODIMP AddNameProvider(IKQSourceNameProvider* provider) override;
    STDMETHODIMP RemoveNameProvider(IKQSourceNameProvider* provider) override;
    STDMETHODIMP SetThreadRequestTarget(IUnknown* target) override;
    STDMETHODIMP ClearThreadRequestTarget(IUnknown* target) override;
    STDMETHODIMP SetRequestTarget(REFGUID source, IUnknown* target, BOOL overwrite) override;
    STDMETHODIMP RemoveRequestTarget(IUnknown* target) override;

    // IKQNotify: the holders' changes.
    STDMETHODIMP Notify(IUnknown* port, tagKQGRAPHNOTIFICATION* notification) override;
    // The save timer's expiry.
    STDMETHODIMP Notify(void* userData) override;
    // IKQRequestData: a holder's upstream pull.
    STDMETHODIMP RequestData(IUnknown* port, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    // IKqNotifySink: application state and project saving.
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // IKqUndoClient
    STDMETHODIMP Undo(tagKqUndoEvent* event) override;
    STDMETHODIMP Redo(tagKqUndoEvent* event) override;
    STDMETHODIMP Repeat(tagKqUndoEvent*) override { return S_FALSE; }
    STDMETHODIMP CloneEvent(tagKqUndoEvent** out, tagKqUndoEvent* event) override;
    STDMETHODIMP ReleaseEvent(tagKqUndoEvent* event) override;
    STDMETHODIMP IsNecessary(tagKqUndoEvent*) override { return S_OK; }

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    // What the store holds, for the program's own inspection.
    bool SaveTimerArmed() const { return m_saveTimerArmed; }
    const std::wstring& StorePath() const { return m_storePath; }

private:
    struct SourceRecord {
        platform::ComPtr<IUnknown> holder;
        platform::ComPtr<IUnknown> port;
        std::vector<GUID> identifiers;
    };
    struct ChangeEvent;

    HRESULT ChangeEffect(REFGUID source, IUnknown* effect, bool undoable);
    HRESULT ChooseEffect(REFGUID source);
    HRESULT BuildTitle(REFGUID source, IUnknown* holder, wchar_t* title, ULONG capacity);
    HRESULT BringIn(REFGUID source);
    void ArmSaveTimer();
    void MarkDirty(REFGUID source);
    bool IsDirty(REFGUID source) const;
    void Disconnect(SourceRecord& record);
    void Empty();

    // The store (shared_effect_store.cpp).
    HRESULT LoadSource(REFGUID source);
    HRESULT SaveSource(REFGUID source, IStorage* storage);
    HRESULT SaveDirtySources(bool forced);
    void SetStorePathFromProject();

    BOOL m_moduleLocked;
    std::recursive_mutex m_lock;
    CKQNTTimerHelper m_saveTimer;
    bool m_saveTimerArmed = false;
    std::map<GUID, SourceRecord> m_sourceRecords;
    std::vector<IKQSourceNameProvider*> m_nameProviders;
    std::deque<GUID> m_dirtySources;
    std::map<std::thread::id, platform::ComPtr<IUnknown>> m_threadTargets;
    std::map<IUnknown*, GUID> m_portSources;
    std::map<IUnknown*, platform::ComPtr<IUnknown>> m_portTargets;
    std::wstring m_storePath;
    CKQNotifierHelper m_notifier;
};

} // namespace dovrik
