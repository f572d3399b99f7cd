// Binding monikers through the process running-object table, and the bind context.
#include "moniker_double.h"

#include <ovt/binding.h>
#include <ovt/process_rot.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Release never deletes, so instances can live on the stack and a test can still read refs after
// the last release. The count starts at 1 for the test itself.
class Counted final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid != IID_IUnknown)
            return *ppv = nullptr, E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

// A moniker named by a text whose binding hands out `object` and counts the
// loads, as a document moniker loading its file would.
class DocumentMoniker final : public ovt_test::MonikerDouble {
public:
    // The object is borrowed without AddRef, so it must outlive the moniker.
    DocumentMoniker(std::wstring text, IUnknown* object) : m_text(std::move(text)), m_object(object) {}
    STDMETHODIMP BindToObject(IBindCtx* context, IMoniker*, REFIID iid, void** out) override
    {
        // The structure size has to be set before the call, as GetBindOptions uses it to know how
        // much to fill in.
        BIND_OPTS options{sizeof(BIND_OPTS), 0, 0, 0};
        context->GetBindOptions(&options);
        seenFlags = options.grfFlags;
        seenMode = options.grfMode;
        // An existence test answers before the load is counted or any object is handed out, which
        // lets tests check that nothing was loaded.
        if (options.grfFlags == OVT_BIND_JUSTTESTEXISTENCE)
            return exists ? S_OK : MK_E_NOOBJECT;
        ++loads;
        // The bind context takes its own reference here, separate from the one QueryInterface
        // gives the caller.
        context->RegisterObjectBound(m_object);
        return m_object->QueryInterface(iid, out);
    }
    STDMETHODIMP Enum(BOOL, IEnumMoniker** out) override { return *out = nullptr, S_OK; }
    STDMETHODIMP IsEqual(IMoniker* other) override
    {
        // A moniker of another class fails the cast and compares as different. Equal texts have
        // equal lengths, so Hash agrees with this comparison, though different texts may share a
        // hash.
        auto* document = dynamic_cast<DocumentMoniker*>(other);
        return document && document->m_text == m_text ? S_OK : S_FALSE;
    }
    STDMETHODIMP Hash(DWORD* hash) override
    {
        *hash = static_cast<DWORD>(m_text.size());
        return S_OK;
    }

    int loads = 0;
    bool exists = true;
    DWORD seenFlags = 0;
    DWORD seenMode = 0;

private:
    std::wstring m_text;
    IUnknown* m_object;
};

} // namespace

TEST(Binding, RunningObjectIsFoundWithoutLoadingAgain)
{
    Counted loaded;
    DocumentMoniker name(L"p/Tape 1.TapeSrcMdl", &loaded);
    IUnknown* object = nullptr;
    ASSERT_EQ(
        OvtBindMoniker(&name, OVT_BIND_MAYBOTHERUSER, STGM_READWRITE, IID_IUnknown, reinterpret_cast<void**>(&object)),
        S_OK);
    EXPECT_EQ(object, &loaded);
    EXPECT_EQ(name.loads, 1);
    // The flags and mode given to OvtBindMoniker must reach the moniker through the bind context's
    // options.
    EXPECT_EQ(name.seenFlags, OVT_BIND_MAYBOTHERUSER);
    EXPECT_EQ(name.seenMode, static_cast<DWORD>(STGM_READWRITE));
    // The bind context held the object only while binding.
    EXPECT_EQ(loaded.refs, 2u);
    object->Release();

    // Once the document is registered, an equal moniker finds it.
    Counted running;
    DWORD cookie = 0;
    ASSERT_EQ(CProcROT::Get().Register(0, &running, &name, &cookie), S_OK);
    // This moniker would load the other object, so getting &running back with no loads shows that
    // the table answered, matching on the text alone.
    DocumentMoniker same(L"p/Tape 1.TapeSrcMdl", &loaded);
    ASSERT_EQ(OvtBindMoniker(&same, 0, STGM_READ, IID_IUnknown, reinterpret_cast<void**>(&object)), S_OK);
    EXPECT_EQ(object, &running);
    EXPECT_EQ(same.loads, 0);
    object->Release();
    // The table is shared by the whole process, so the entry has to go before the stack objects it
    // was registered with do.
    CProcROT::Get().Revoke(cookie);
}

TEST(Binding, ExistenceTestAndBadArguments)
{
    Counted loaded;
    DocumentMoniker name(L"missing", &loaded);
    name.exists = false;
    void* object = nullptr;
    // The moniker's own failure code must come back to the caller unchanged.
    EXPECT_EQ(OvtBindMoniker(&name, OVT_BIND_JUSTTESTEXISTENCE, STGM_READ, IID_IUnknown, &object), MK_E_NOOBJECT);
    EXPECT_EQ(name.loads, 0);
    // A null moniker, a null interface id and a null output pointer are each rejected, with the
    // other arguments left usable.
    EXPECT_EQ(OvtBindMoniker(nullptr, 0, 0, IID_IUnknown, &object), E_INVALIDARG);
    EXPECT_EQ(OvtBindMoniker(&name, 0, 0, GUID_NULL, &object), E_INVALIDARG);
    EXPECT_EQ(OvtBindMoniker(&name, 0, 0, IID_IUnknown, nullptr), E_INVALIDARG);
}

TEST(Binding, BindContextKeepsOptionsBoundObjectsAndParameters)
{
    IBindCtx* context = nullptr;
    ASSERT_EQ(CreateBindCtx(0, &context), S_OK);
    BIND_OPTS options{sizeof(BIND_OPTS), 2, STGM_READ, 0};
    ASSERT_EQ(context->SetBindOptions(&options), S_OK);
    BIND_OPTS back{sizeof(BIND_OPTS), 0, 0, 0};
    ASSERT_EQ(context->GetBindOptions(&back), S_OK);
    EXPECT_EQ(back.grfFlags, 2u);
    Counted a;
    Counted b;
    context->RegisterObjectBound(&a);
    context->RegisterObjectBound(&b);
    EXPECT_EQ(context->RevokeObjectBound(&a), S_OK);
    // The first revoke used up the only registration of a, so the second finds none.
    EXPECT_EQ(context->RevokeObjectBound(&a), MK_E_NOTBOUND);
    wchar_t key[] = L"key";
    ASSERT_EQ(context->RegisterObjectParam(key, &a), S_OK);
    IUnknown* got = nullptr;
    ASSERT_EQ(context->GetObjectParam(key, &got), S_OK);
    EXPECT_EQ(got, &a);
    // GetObjectParam returned a counted pointer. Without this release the final count of a would
    // be 2.
    got->Release();
    IRunningObjectTable* table = nullptr;
    ASSERT_EQ(context->GetRunningObjectTable(&table), S_OK);
    // The context hands out the process table itself, which is how a binding sees objects
    // registered there.
    EXPECT_EQ(table, static_cast<IRunningObjectTable*>(&CProcROT::Get()));
    table->Release();
    // Zero means this was the last reference. Destroying the context drops what it still held, b
    // as a bound object and a as a parameter, so both counts return to 1.
    EXPECT_EQ(context->Release(), 0u);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}
