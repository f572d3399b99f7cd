/*
 * Checks how the class of an object is found, and from it the family, the inspector and the
 * display names. One test object answers a chosen table of interfaces with a chosen result each;
 * the other plays the families manager and is reached through the generic objects once a test has
 * set it there. Both live on the stack, so their reference counts never delete them. The family
 * test empties the generic objects first and again at its end, while its manager still exists.
 */
#include <tovaline_testing/families_double.h>
#include "test_support.h"

#include <corbel/generic_objects.h>
#include <corbel/object_identity.h>

#include <platform/persist.h>

#include <atomic>
#include <map>

using namespace corbel_test;

namespace {

// Makes distinct identifiers that differ in the first field alone: id(1) starts with 0x1DE70001
// and id(100) with 0x1DE70064.
GUID id(DWORD n)
{
    return GUID{0x1DE70000u + n, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
}

// An object answering a chosen set of persistence interfaces with its class,
// and optionally wrapping an inner object.
class Persistent final : public IPersist {
public:
    // inner is kept as a plain pointer without a reference, so it has to outlive this object; the
    // test declares it first for that reason.
    Persistent(CLSID clsid, std::map<GUID, HRESULT> answers, IUnknown* inner = nullptr)
        : m_clsid(clsid), m_answers(std::move(answers)), m_inner(inner)
    {
    }
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // IUnknown and the wrapper interface are settled before the table is looked at, so a test
        // does not list them. Without an inner object the wrapper interface falls through to the
        // table.
        if (riid == IID_IUnknown) {
            *ppv = this;
        } else if (riid == IID_IKQObjectWrapper && m_inner) {
            *ppv = &m_wrapper;
        } else {
            auto it = m_answers.find(riid);
            if (it == m_answers.end())
                return E_NOINTERFACE;
            // A listed failure is returned as it stands, which lets a test tell "interface not
            // there" from "interface refused".
            if (FAILED(it->second))
                return it->second;
            *ppv = this;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    // Counts down without deleting, as the objects are local variables.
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP GetClassID(CLSID* clsid) override
    {
        *clsid = m_clsid;
        return S_OK;
    }

private:
    // A second interface on the same object. Its IUnknown methods all forward to outer, so both
    // pointers share one count and one set of answers.
    struct Wrapper : IKQObjectWrapper {
        explicit Wrapper(Persistent* o) : outer(o) {}
        Persistent* outer;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        STDMETHODIMP GetInnerObject(REFIID riid, void** ppv) override
        {
            // m_inner cannot be null here, because QueryInterface hands out the wrapper only when
            // there is an inner object.
            return outer->m_inner->QueryInterface(riid, ppv);
        }
    };

    CLSID m_clsid;
    std::map<GUID, HRESULT> m_answers;
    IUnknown* m_inner;
    // Bound to this very object, so a copy would point at the wrong one; the atomic count below
    // already rules copying out.
    Wrapper m_wrapper{this};
    std::atomic<ULONG> m_refs{1};
};

// A families manager that knows one class.
class FamiliesManager final : public corbel_test::FamiliesManagerNotImpl, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKQFamiliesManager)
            *ppv = static_cast<IKQFamiliesManager*>(this);
        else if (riid == IID_IKQGeneric)
            *ppv = static_cast<IKQGeneric*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP GetPreferredFamily(REFCLSID clsid, GUID* family) override
    {
        // The one known chain is class id(1), family id(100), inspector id(200). Another class
        // stops at this step.
        if (clsid != id(1))
            return E_INVALIDARG;
        *family = id(100);
        return S_OK;
    }
    STDMETHODIMP GetInspectorCLSID(REFGUID family, CLSID* inspector) override
    {
        *inspector = id(200);
        return family == id(100) ? S_OK : E_INVALIDARG;
    }
    STDMETHODIMP GetFamilyName(REFGUID, BSTR* name) override
    {
        *name = SysAllocString(L"Effects");
        return S_OK;
    }
    STDMETHODIMP GetObjectName(REFCLSID, BSTR* name) override
    {
        *name = SysAllocString(L"Colour Correction");
        return S_OK;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// The file interface alone is enough, as E_NOINTERFACE from the others lets the search go on. The
// second object refuses the stream interface and would answer the file one; getting E_ACCESSDENIED
// shows that stream is asked before file.
TEST(ObjectClass, IsAskedThroughThePersistenceInterfacesInOrder)
{
    Persistent fileOnly(id(1), {{IID_IPersistFile, S_OK}});
    CLSID clsid{};
    EXPECT_EQ(KQGetClassID(&fileOnly, &clsid), S_OK);
    EXPECT_EQ(clsid, id(1));

    // A failure other than "no such interface" ends the search.
    Persistent refusing(id(2), {{IID_IPersistStream, E_ACCESSDENIED}, {IID_IPersistFile, S_OK}});
    EXPECT_EQ(KQGetClassID(&refusing, &clsid), E_ACCESSDENIED);

    Persistent none(id(3), {});
    EXPECT_EQ(KQGetClassID(&none, &clsid), E_NOINTERFACE);
    EXPECT_EQ(KQGetClassID(nullptr, &clsid), E_POINTER);

    Persistent inner(id(4), {{IID_IPersist, S_OK}});
    Persistent wrapper(id(5), {{IID_IPersist, S_OK}}, &inner);
    // The flag chooses which wrapper interface is asked for. With true the inner object's id(4)
    // comes back; with false the wrapper's own id(5).
    EXPECT_EQ(KQGetInnerClassID(&wrapper, &clsid, true), S_OK);
    EXPECT_EQ(clsid, id(4));
    // The other wrapper interface is not answered: the object's own class.
    EXPECT_EQ(KQGetInnerClassID(&wrapper, &clsid, false), S_OK);
    EXPECT_EQ(clsid, id(5));
}

using ObjectFamily = RegistryTest;

TEST_F(ObjectFamily, ComesFromTheFamiliesManagerWithoutAProvider)
{
    KQTermGenericObjects();
    ASSERT_EQ(KQInitGenericObjects(), E_FAIL); // no install record: the registry still counts as initialised
    Persistent object(id(1), {{IID_IPersist, S_OK}});
    // Starts with a value that is not null, so the check after the failure shows that the output
    // was cleared.
    GUID family = id(9);
    EXPECT_TRUE(FAILED(KQGetFamilyCLSID(&object, &family))); // no families manager yet
    EXPECT_EQ(family, GUID_NULL);

    FamiliesManager manager;
    ASSERT_EQ(KQSetGenericObject(CLSID_KQFamiliesManager, FALSE, static_cast<IKQFamiliesManager*>(&manager)), S_OK);
    ASSERT_EQ(KQGetFamilyCLSID(&object, &family), S_OK);
    EXPECT_EQ(family, id(100));
    CLSID inspector{};
    EXPECT_EQ(KQGetInspectorCLSID(&object, &inspector), S_OK);
    EXPECT_EQ(inspector, id(200));
    Persistent stranger(id(2), {{IID_IPersist, S_OK}});
    // The manager answers E_INVALIDARG for id(2), but the caller sees E_FAIL: its code is not
    // passed through.
    EXPECT_EQ(KQGetInspectorCLSID(&stranger, &inspector), E_FAIL);

    wchar_t name[8];
    ASSERT_EQ(KQGetFamilyName(id(100), name, 8), S_OK);
    EXPECT_STREQ(name, L"Effects");
    ASSERT_EQ(KQGetObjectName(id(1), id(2), name, 8), S_OK);
    // Eight places hold seven characters and the terminator, so "Colour Correction" is cut after
    // the space and still reported as S_OK. "Effects" has exactly seven letters and fits whole.
    EXPECT_STREQ(name, L"Colour ");
    EXPECT_EQ(KQGetFamilyName(id(100), name, 0), E_INVALIDARG);
    EXPECT_EQ(KQGetFamilyName(id(100), nullptr, 8), E_POINTER);
    KQTermGenericObjects();
}

} // namespace
