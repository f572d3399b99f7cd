// The server's own state and the pieces every class shares: the module lock,
// the aggregatable object base, the held component and the wrapping of
// handed-out components in new COM objects.
#pragma once

#include <pirvel/mob_chain.h>

#include <platform/inproc.h>

#include <atomic>
#include <new>
#include <utility>

namespace pirvel {

// Live objects and LockServer(TRUE) calls not undone; the library may unload at 0.
std::atomic<LONG>& ModuleLock();
HINSTANCE ModuleInstance();

// Every class of the server: counted with interlocked operations, raising the
// module lock while it lives, aggregatable. The first face of a class answers
// IUnknown when the object is not aggregated.
class CPirvelObject {
public:
    explicit CPirvelObject(IUnknown* outer) : m_outer(outer ? outer : &m_inner), m_inner(this) { ++ModuleLock(); }
    CPirvelObject(const CPirvelObject&) = delete;
    CPirvelObject& operator=(const CPirvelObject&) = delete;
    virtual ~CPirvelObject() { --ModuleLock(); }

    // A failure here ends the creation of the object.
    virtual HRESULT FinalConstruct() { return S_OK; }
    // The object's own faces; `iid` is never IUnknown.
    virtual HRESULT QueryFace(REFIID iid, void** out) = 0;
    virtual IUnknown* FirstFace() = 0;

    ULONG InternalAddRef() { return static_cast<ULONG>(++m_refs); }
    ULONG InternalRelease()
    {
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    HRESULT InternalQueryInterface(REFIID iid, void** out)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) {
            IUnknown* identity = m_outer == &m_inner ? FirstFace() : &m_inner;
            identity->AddRef();
            *out = identity;
            return S_OK;
        }
        return QueryFace(iid, out);
    }
    IUnknown* Inner() { return &m_inner; }

protected:
    HRESULT Give(IUnknown* face, void** out)
    {
        m_outer->AddRef();
        *out = face;
        return S_OK;
    }
    IUnknown* Outer() const { return m_outer; }

private:
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(CPirvelObject* owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override
        {
            return m_owner->InternalQueryInterface(iid, out);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner->InternalAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner->InternalRelease(); }

    private:
        CPirvelObject* m_owner;
    };

    std::atomic<long> m_refs{0};
    IUnknown* m_outer;
    InnerUnknown m_inner;
};

#define PIRVEL_DELEGATE_UNKNOWN                                                                                        \
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override                                                       \
    {                                                                                                                  \
        return Outer()->QueryInterface(iid, out);                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return Outer()->AddRef();                                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return Outer()->Release();                                                                                     \
    }

// Creation as the class objects do it: a null out is refused, an outer
// unknown only with IUnknown (which then gets the inner unknown), and an
// object whose construction or query fails is destroyed again.
template <class T> HRESULT CreatePirvelObject(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown)
        return CLASS_E_NOAGGREGATION;
    T* object = new (std::nothrow) T(outer);
    if (!object)
        return E_OUTOFMEMORY;
    object->InternalAddRef();
    HRESULT hr = object->FinalConstruct();
    if (SUCCEEDED(hr)) {
        if (outer) {
            object->Inner()->AddRef();
            *out = object->Inner();
        } else {
            hr = object->InternalQueryInterface(iid, out);
        }
    }
    object->InternalRelease();
    return hr;
}

// One reference to a framework object, exchanged as rule 4 says: nothing
// happens when the new one is the one held.
template <class T> class Held {
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { reset(nullptr); }
    void reset(T* p)
    {
        if (p == m_p)
            return;
        if (p)
            p->AddRef();
        if (m_p)
            m_p->Release();
        m_p = p;
    }
    // Takes over a reference the caller holds.
    void attach(T* p)
    {
        reset(nullptr);
        m_p = p;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Creates a class of this server through the COM runtime, so that the
// registered server is the one that serves it.
HRESULT CreateThroughRuntime(REFCLSID clsid, REFIID iid, void** out);

// Rule 5: a new wrapper of class `clsid` holding `component`; *out gets its
// face `iid` with one reference. The caller keeps its own reference to the component.
template <class ComFace, class Component> HRESULT Wrap(REFCLSID clsid, REFIID iid, Component* component, ComFace** out)
{
    *out = nullptr;
    HRESULT hr = CreateThroughRuntime(clsid, iid, reinterpret_cast<void**>(out));
    if (FAILED(hr))
        return hr;
    return (*out)->SetComponent(component);
}

// The framework host's creation of a Traskel component (the plug-in's pairs of
// component and interface identifier).
HRESULT CreateComponent(const _zmbUID& componentId, const _zmbUID& iid, void** out);

// Forwarding of a slot to the held component (rule 1), with the absent-component answer (rule 2).
#define PIRVEL_FORWARD(name, params, args)                                                                             \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        if (!m_component)                                                                                              \
            return PIRVEL_E_NOCOMPONENT;                                                                               \
        return m_component->name args;                                                                                 \
    }
// Forwarding of a slot to one held reference, with the absent-reference answer.
#define PIRVEL_FORWARD_TO(member, name, params, args)                                                                  \
    STDMETHODIMP name params override                                                                                  \
    {                                                                                                                  \
        if (!member)                                                                                                   \
            return PIRVEL_E_NOCOMPONENT;                                                                               \
        return member->name args;                                                                                      \
    }
#define PIRVEL_BY_HAND(...)
#define PIRVEL_SETTER(Model, Face)                                                                                     \
    STDMETHODIMP SetComponent(TRASKEL::Face* component) override                                                       \
    {                                                                                                                  \
        m_component.reset(component);                                                                                  \
        return S_OK;                                                                                                   \
    }
#define PIRVEL_GETTER(Model, Face)                                                                                     \
    STDMETHODIMP GetComponent(TRASKEL::Face** out) override                                                            \
    {                                                                                                                  \
        if (!out)                                                                                                      \
            return E_POINTER;                                                                                          \
        *out = m_component.get();                                                                                      \
        return S_OK;                                                                                                   \
    }

} // namespace pirvel
