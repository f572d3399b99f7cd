// The context manager: loads the registered contexts from their context
// files, keeps the current one, switches with checks, hooks and a detour
// through a default context, and serves the command that applies a preset.
#pragma once

#include <corbel/presets.h>
#include <dovrik/contexts.h>

#include <corbel/command_maps.h>
#include <corbel/notifier.h>
#include <corbel/selection_helpers.h>

#include <platform/com.h>

#include <atomic>
#include <utility>
#include <vector>

namespace dovrik {

// A list of object references with a read position, counted by reference like other COM objects.
// The count starts at 1, which is the creator's own reference, so whoever creates it hands that
// reference on or releases it and needs no extra AddRef.
class CKQContextEnum final : public IKQContextEnum {
public:
    CKQContextEnum() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Reset() override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Clone(IKQContextEnum** out) override;
    STDMETHODIMP Next(ULONG count, IUnknown** items, ULONG* fetched) override;

    // Takes the caller's reference.
    void Append(IUnknown* item) { m_items.emplace_back(item, false); }

private:
    // Being private, the destructor keeps the object off the stack and out of reach of an outside
    // delete, so its life has to end through a member such as Release.
    ~CKQContextEnum() = default;

    std::atomic<LONG> m_refs{1};
    ULONG m_position = 0;
    // The smart pointers own one reference each and give it back when the list is destroyed.
    std::vector<platform::ComPtr<IUnknown>> m_items;
};

class CKQContextManager final : public CKQBaseCmdMapClient2, public IKQContextManager {
public:
    CKQContextManager();
    ~CKQContextManager() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP InitializeContexts() override;
    STDMETHODIMP TerminateContexts() override;
    STDMETHODIMP ReleaseContexts() override;
    STDMETHODIMP GetDefaultContext(GUID* id) override;
    STDMETHODIMP SetDefaultContext(const GUID* id) override;
    STDMETHODIMP LookupRegisteredContext(const GUID* key, GUID* id) override;
    STDMETHODIMP GetContext(const GUID* id, REFIID riid, void** ppv) override;
    STDMETHODIMP CanSetCurrentContext(const GUID* target, const GUID* reason, LONG value, IUnknown* hook,
                                      BOOL* viaDefault) override;
    STDMETHODIMP SetCurrentContext(const GUID* target, const GUID* reason, LONG value, IUnknown* hook) override;
    STDMETHODIMP PushContext(const GUID* target, const GUID* reason, LONG value, IUnknown* hook) override;
    STDMETHODIMP PopContext(const GUID* reason, LONG value, IUnknown* hook) override;
    STDMETHODIMP GetCurrentContext(REFIID riid, void** ppv) override;
    STDMETHODIMP GetCurrentContextId(GUID* id) override;
    STDMETHODIMP GetCurrentContextKind(GUID* kind) override;
    STDMETHODIMP EnumContexts(ULONG mode, REFIID riid, IKQContextEnum** out) override;
    STDMETHODIMP FindContextForClass(const GUID* objectClass, GUID* id) override;
    STDMETHODIMP FindContextForCommand(const GUID* command, IUnknown** handler, GUID* id, GUID* commandSet) override;

    const KQCMDENTRY2* GetCmdEntries() override;

    // Refuses aggregation whatever is passed, null included, so the manager is governed by its own
    // reference count.
    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }
    virtual HRESULT FindContextIndex(const GUID* id, LONG* index);
    virtual HRESULT CountActiveElements(IKQContextElements* elements, ULONG* count);
    virtual HRESULT CheckActiveElements(IKQContextElements* elements);
    virtual HRESULT ApplyActiveElements(IKQContextElements* elements);
    virtual HRESULT CanSwitch(const GUID* from, const GUID* to, const GUID* reason, LONG value, IUnknown* hook);
    virtual HRESULT DoSwitch(const GUID* to, const GUID* reason, LONG value, IUnknown* hook);
    virtual HRESULT OnApplyPresetCommand(REFGUID commandSet, REFGUID command, IKQExecContext* context);

private:
    HRESULT LoadContexts();
    // Returns nothing, so a file that fails to load cannot be reported to the caller through a
    // result.
    void LoadContextFile(const GUID& key, const std::wstring& file, const std::vector<GUID>& allowed);
    // Gives a copy of the identifier, which stays as it was when the current context changes
    // afterwards.
    GUID CurrentId() const;
    // The hook of a switch: the given one, else the leaving context's own.
    platform::ComPtr<IKQContextSwitchHook> HookFor(LONG from, IUnknown* hook) const;
    HRESULT ElementCounts(LONG index, platform::ComPtr<IKQContextElements>& elements, ULONG& all, ULONG& active) const;
    HRESULT ApplyPresetToSelection(IKQSelectionProvider* provider, IKQPreset* preset);

    bool m_initialised = false;
    bool m_switching = false;
    // Only the count is atomic. The flags, the current index and the lists beside it are plain
    // members, so calls that change them must not overlap with others that use them.
    std::atomic<LONG> m_refs{1};
    // An index, not an identifier; -1 can never be a valid place in a vector and so means that no
    // context is current.
    LONG m_current = -1;
    GUID m_default = GUID_NULL;
    // Owns the loaded contexts. Code that removes or reorders them must also correct the stored
    // indices, such as those in m_recent, because an index would then point at another context.
    // The pushed contexts and the default are kept as identifiers and do not depend on the order
    // here.
    std::vector<platform::ComPtr<IKQContext>> m_contexts;
    // Registry key identifier to context identifier.
    std::vector<std::pair<GUID, GUID>> m_registered;
    // Pushed contexts, newest first.
    std::vector<GUID> m_stack;
    CKQNotifierHelper m_notifier;
    // Context indices, most recent first; -1 marks an empty place.
    std::vector<LONG> m_recent;
    // An owning pointer, so the undo object lives at least until this member is replaced, reset or
    // destroyed with the manager.
    platform::ComPtr<IKQPresetUndo> m_presetUndo;
};

} // namespace dovrik
