// The reference count and QueryInterface of an object that serves one
// interface (and the interfaces it derives from, named by their
// identifiers): born with one reference, deleted by the release that ends it.
// Also the QueryInterface of an object that serves several.
#pragma once

#include "platform/com.h"

#include <atomic>
#include <initializer_list>
#include <utility>

namespace platform {

// One face an object answers: its identifier and the object seen as that face.
struct FaceEntry {
    const IID& iid;
    IUnknown* object;
};

// The QueryInterface of an object over the faces it lists; the first also answers IUnknown.
inline HRESULT AnswerFaces(REFIID iid, void** out, std::initializer_list<FaceEntry> faces)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    for (const FaceEntry& face : faces)
        if (iid == face.iid || (iid == IID_IUnknown && &face == faces.begin())) {
            *out = face.object;
            face.object->AddRef();
            return S_OK;
        }
    return E_NOINTERFACE;
}

// The reference count alone, for an object that answers its interfaces with a
// QueryInterface of its own (often through AnswerFaces): its AddRef and Release
// serve every interface it derives from here. Most objects are born with one
// reference; those whose creator takes the first one pass 0. A first base that
// needs constructor arguments gets them after the count.
template <class First, class... Rest> class RefCounted : public First, public Rest... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    explicit RefCounted(ULONG born = 1) : m_refs(born) {}
    template <class Arg, class... Args>
    RefCounted(ULONG born, Arg&& arg, Args&&... args)
        : First(std::forward<Arg>(arg), std::forward<Args>(args)...), m_refs(born)
    {
    }
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;
    virtual ~RefCounted() = default;
    ULONG References() const { return m_refs; }
    // For a destructor that lets go of objects which may take a reference to
    // this one and give it back: a stand-in count keeps that from deleting it twice.
    void SetReferences(ULONG count) { m_refs = count; }
    // Gives back a reference taken to outlive a call, without deleting.
    ULONG DropReference() { return --m_refs; }

private:
    std::atomic<ULONG> m_refs;
};

// The count and QueryInterface, with the result a null out-pointer gets: the
// interfaces of some contracts answer it with E_INVALIDARG, the others with E_POINTER.
template <HRESULT kNullOut, class Interface, const IID&... kIids> class CountedObject : public RefCounted<Interface> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return kNullOut;
        if (riid != IID_IUnknown && !((riid == kIids) || ...)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }

protected:
    CountedObject() = default;
};

template <class Interface, const IID&... kIids>
class SimpleObject : public CountedObject<E_POINTER, Interface, kIids...> {
protected:
    SimpleObject() = default;
};

} // namespace platform
