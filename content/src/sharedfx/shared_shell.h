// The shared shell: one use of a source in a graph, pulled through the shared
// effect holders of its stack from the output side to the input side.
#pragma once

#include <dovrik/shared_effects.h>

#include <corbel/alias_enumerator.h>

#include <pendra/filter_oper.h>

#include <mutex>
#include <vector>

namespace dovrik {

// Each added interface brings its own IUnknown, which is why AddRef and Release are overridden
// once here and sent to the single count in CKQLightOperator.
class CKQSharedShell final : public CKQLightOperator, public IKQGraphDataAliases, public IKQSharedEffectStack {
public:
    CKQSharedShell();
    ~CKQSharedShell() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CKQLightOperator::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CKQLightOperator::Release(); }

    STDMETHODIMP InsertEffect(LONG position, const tagKQSharedEffectEntry* entry) override;
    STDMETHODIMP RemoveEffect(LONG position, const tagKQSharedEffectEntry* entry) override;
    STDMETHODIMP_(LONG) GetEffectCount() override;
    // Success adds a reference, as with any QueryInterface, and the caller has to release it.
    STDMETHODIMP QueryStack(REFIID riid, void** out) override { return QueryInterface(riid, out); }

    STDMETHODIMP GetOutputAliases(IUnknown* port, double start, double stop, IKQEnumGraphDataAliases** out) override;
    // Aliases are set on the entries' own nodes while GetOutputAliases runs, not on the shell.
    STDMETHODIMP SetInputAliases(IUnknown*, double, double, IKQEnumGraphDataAliases*) override { return E_NOTIMPL; }

    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnNotify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification) override;
    STDMETHODIMP HandleEvent(REFGUID event, void* data) override;

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

private:
    // One stacked effect: the source that identifies it and the two ports of its node, both held
    // by reference.
    struct Entry {
        GUID source;
        platform::ComPtr<IKQRequestData> output;
        platform::ComPtr<IUnknown> input;
    };

    // Connecting and disconnecting must name the same object, so both go through this one cast.
    IKQNotify* NotifyFace() { return static_cast<IKQNotify*>(this); }
    IKQRequestData* RequestFace() { return static_cast<IKQRequestData*>(this); }
    void SendDirty(ULONG flags);

    BOOL m_moduleLocked;
    // Recursive because ports, nodes and the manager are called while it is held, and such a call
    // may come back in on the same thread.
    std::recursive_mutex m_stackLock;
    // Ordered from the input side to the output side: index 0 is nearest the input.
    std::vector<Entry> m_entries;
};

} // namespace dovrik
