// Reference counting and the generic-object interface that the tests' COM
// doubles share.
#pragma once

#include <corbel/generic_objects.h>
#include <platform/simple_object.h>

#include <atomic>

namespace tovaline_test {

// The doubles answer their faces as the product's objects do.
using platform::AnswerFaces;
using platform::FaceEntry;

// A double handed to the code under test, which may keep it: the last Release deletes it.
template <class... Faces> class OwnedDouble : public platform::RefCounted<Faces...> {
public:
    ~OwnedDouble() override = default;
};

// Reference counting of objects that live as long as the test's fixture.
template <class... Faces> class FixtureObject : public Faces... {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    // 1 when the code under test holds no reference.
    ULONG References() const { return m_refs; }

private:
    std::atomic<ULONG> m_refs{1};
};

// A fixture-lived double that answers IUnknown and its one face.
template <class Face, const GUID& FaceIid> class FaceDouble : public FixtureObject<Face> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        return AnswerFaces(iid, out, {{FaceIid, static_cast<Face*>(this)}});
    }
};

// A generic object of the registry that answers one face besides IKQGeneric,
// which is its IUnknown; `Counting` says how it lives (OwnedDouble: deleted by
// its last Release, FixtureObject: as long as the fixture that holds it).
template <class Face, const GUID& FaceIid, class Counting = OwnedDouble<Face, IKQGeneric>>
class GenericObjectDouble : public Counting {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        return AnswerFaces(iid, out,
                           {{IID_IKQGeneric, static_cast<IKQGeneric*>(this)}, {FaceIid, static_cast<Face*>(this)}});
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
};

// A generic object that lives as long as the test's fixture.
template <class Face, const GUID& FaceIid>
using FixtureGenericObject = GenericObjectDouble<Face, FaceIid, FixtureObject<Face, IKQGeneric>>;

// A plain object of the test's own that answers IUnknown only and counts its
// references without ever deleting itself.
class CountedUnknown final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown)
            return E_NOINTERFACE;
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    std::atomic<ULONG> refs{1};
};

} // namespace tovaline_test
