// The process-wide animation manager. It takes no lock: it is called on the
// user-interface thread of the components it serves, and its sinks are called
// back on that thread.
#pragma once

#include <dovrik/animation_manager.h>

#include <corbel/animation_curves.h>
#include <corbel/component_hierarchy.h>
#include <corbel/property_container.h>

#include <atomic>
#include <memory>
#include <unordered_map>

namespace dovrik {

class CAnimationManager final : public IKQAnimationManager,
                                public IKQPropertyNotifySink,
                                public IKQVarNotifySink,
                                public IKQComponentHierarchyNotifySink {
public:
    CAnimationManager();
    virtual ~CAnimationManager();
    CAnimationManager(const CAnimationManager&) = delete;
    CAnimationManager& operator=(const CAnimationManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetPropertyCurve(IUnknown* object, REFGUID property, ULONG index, IUnknown** curve) override;
    STDMETHODIMP GetComponentCurve(IUnknown* hierarchy, const tagKQComponent& component, IUnknown** curve) override;
    STDMETHODIMP AttachComponentCurve(IUnknown* hierarchy, const tagKQComponent& component,
                                      IUnknown* variable) override;
    STDMETHODIMP ReleaseCurve(IUnknown* curve) override;
    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    STDMETHODIMP BeginChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                 WORD classification) override;
    STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EndChanges(REFGUID, IUnknown*) override { return E_NOTIMPL; }

    STDMETHODIMP VarChanged(REFGUID key, IUnknown* sender) override;

    STDMETHODIMP ComponentChanged(const tagKQComponent& component, IUnknown* source, WORD classification, WORD kind,
                                  const KQPARAMS* params) override;

private:
    enum class Kind : BYTE { kProperty = 2, kComponent = 3 };

    // One managed value; holds a reference on its target and its variable.
    struct Entry {
        GUID id{}; // the key under which the variable tells the manager
        Kind kind = Kind::kProperty;
        GUID property{};
        ULONG index = 0;
        tagKQComponent component{};
        IUnknown* target = nullptr; // the object's or hierarchy's identity
        IKQVarDoubleToDouble2* variable = nullptr;
        ULONG uses = 1;
    };

    Entry* FindProperty(IUnknown* identity, REFGUID property, ULONG index) const;
    Entry* FindComponent(IUnknown* identity, const tagKQComponent& component) const;
    Entry* FindById(REFGUID id) const;
    // A new entry that references the identity and the variable; `face` is
    // the variable's curve face, under which the entry is stored.
    HRESULT NewEntry(Kind kind, IUnknown* identity, IKQVarDoubleToDouble2* variable, std::unique_ptr<Entry>& entry,
                     platform::ComPtr<IUnknown>& face);
    // A new component entry for the variable, stored under the curve pointer
    // handed back in `curve` (referenced).
    HRESULT RegisterComponentEntry(IUnknown* hierarchy, const tagKQComponent& component,
                                   IKQVarDoubleToDouble2* variable, IUnknown** curve);
    // Unadvises both sides and drops the entry's references.
    void EndEntry(Entry& entry);

    BOOL m_moduleLocked;
    std::atomic<LONG> m_refs{1};
    // By the curve pointer handed to callers (no reference of its own: the
    // entry's variable keeps it alive).
    std::unordered_map<IUnknown*, std::unique_ptr<Entry>> m_curves;
};

} // namespace dovrik
