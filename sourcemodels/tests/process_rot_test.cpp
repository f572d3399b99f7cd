#include "moniker_double.h"

#include <ovt/process_rot.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A moniker named by a text: equal texts are equal monikers. `probe`, when
// set, is asked about another moniker from inside IsEqual, as a moniker that
// consults the running objects would.
class TextMoniker final : public ovt_test::MonikerDouble {
public:
    explicit TextMoniker(std::wstring text, DWORD hash = 0) : m_text(std::move(text)), m_hash(hash) {}
    STDMETHODIMP IsEqual(IMoniker* other) override
    {
        ++m_compared;
        if (IMoniker* probe = m_probe) {
            m_probe = nullptr; // once: the probe's own lookup compares with this moniker too
            m_probeResult = m_probeTable->IsRunning(probe);
        }
        auto* text = dynamic_cast<TextMoniker*>(other);
        return text && text->m_text == m_text ? S_OK : S_FALSE;
    }
    STDMETHODIMP Hash(DWORD* hash) override
    {
        *hash = m_hash;
        return S_OK;
    }

    void Probe(CProcROT* table, IMoniker* other)
    {
        m_probeTable = table;
        m_probe = other;
    }

    int m_compared = 0;
    HRESULT m_probeResult = E_FAIL;

private:
    std::wstring m_text;
    DWORD m_hash;
    CProcROT* m_probeTable = nullptr;
    IMoniker* m_probe = nullptr;
};

class RotCounted final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
    ULONG m_refs = 1;
};

TEST(ProcessRunningObjects, RegisterFindRevokeWithCookiesFromOne)
{
    TextMoniker first(L"Tape 1", 7), equal(L"Tape 1", 7), other(L"Tape 2", 7);
    RotCounted object, second;
    CProcROT table; // goes first, releasing what is still registered
    DWORD cookie = 0;
    ASSERT_EQ(table.Register(0, &object, &first, &cookie), S_OK);
    EXPECT_EQ(cookie, 1u);
    EXPECT_EQ(first.m_refs, 2u);
    EXPECT_EQ(object.m_refs, 1u); // not kept alive

    // An equal moniker finds the registration; a duplicate is refused.
    DWORD untouched = 99;
    EXPECT_EQ(table.Register(0, &second, &equal, &untouched), MK_S_MONIKERALREADYREGISTERED);
    EXPECT_EQ(untouched, 99u);
    EXPECT_EQ(equal.m_refs, 1u);
    EXPECT_EQ(table.IsRunning(&equal), S_OK);
    EXPECT_EQ(table.IsRunning(&other), S_FALSE);
    IUnknown* found = nullptr;
    EXPECT_EQ(table.GetObject(&equal, &found), S_OK);
    EXPECT_EQ(found, &object);
    EXPECT_EQ(object.m_refs, 2u);
    found->Release();
    found = &second;
    EXPECT_EQ(table.GetObject(&other, &found), MK_E_UNAVAILABLE);
    EXPECT_EQ(found, nullptr);

    // Kept alive: the table holds the object until the registration goes.
    DWORD kept = 0;
    ASSERT_EQ(table.Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &second, &other, &kept), S_OK);
    EXPECT_EQ(kept, 2u);
    EXPECT_EQ(second.m_refs, 2u);
    EXPECT_EQ(table.Revoke(kept), S_OK);
    EXPECT_EQ(second.m_refs, 1u);
    EXPECT_EQ(other.m_refs, 1u);
    EXPECT_EQ(table.Revoke(kept), E_INVALIDARG);

    // Cookies are never reused.
    EXPECT_EQ(table.Revoke(cookie), S_OK);
    EXPECT_EQ(first.m_refs, 1u);
    EXPECT_EQ(table.IsRunning(&equal), S_FALSE);
    ASSERT_EQ(table.Register(0, &object, &first, &cookie), S_OK);
    EXPECT_EQ(cookie, 3u);

    // Monikers of different buckets are never compared.
    const int compared = first.m_compared;
    EXPECT_GT(compared, 0);
    TextMoniker far(L"Tape 1", 7 + 1997 * 2 + 1);
    EXPECT_EQ(table.IsRunning(&far), S_FALSE);
    EXPECT_EQ(first.m_compared, compared);
    // The same pointer matches without a comparison; a hash 1997 apart shares the bucket.
    EXPECT_EQ(table.IsRunning(&first), S_OK);
    EXPECT_EQ(first.m_compared, compared);
    TextMoniker wrapped(L"Tape 1", 7 + 1997);
    EXPECT_EQ(table.IsRunning(&wrapped), S_OK);
    EXPECT_EQ(first.m_compared, compared + 1);
}

TEST(ProcessRunningObjects, AMonikerMayAskTheTableFromInsideItsComparison)
{
    TextMoniker stored(L"A", 3), asked(L"A", 3), elsewhere(L"B", 3);
    RotCounted object;
    CProcROT table;
    DWORD cookie = 0;
    ASSERT_EQ(table.Register(0, &object, &stored, &cookie), S_OK);
    // The stored moniker's IsEqual comes back to the table: no deadlock.
    stored.Probe(&table, &elsewhere);
    EXPECT_EQ(table.IsRunning(&asked), S_OK);
    // "B" hashes alike and is compared with "A" from inside the comparison: not equal.
    EXPECT_EQ(stored.m_probeResult, S_FALSE);
    IUnknown* found = nullptr;
    EXPECT_EQ(table.GetObject(&asked, &found), S_OK);
    found->Release();
    EXPECT_EQ(table.Revoke(cookie), S_OK);
}

TEST(ProcessRunningObjects, BadArgumentsAndUnservedOperations)
{
    TextMoniker name(L"x");
    RotCounted object;
    CProcROT table;
    DWORD cookie = 0;
    EXPECT_EQ(table.Register(0, nullptr, &name, &cookie), E_INVALIDARG);
    EXPECT_EQ(table.Register(0, &object, nullptr, &cookie), E_INVALIDARG);
    EXPECT_EQ(table.Register(0, &object, &name, nullptr), E_INVALIDARG);
    EXPECT_EQ(table.Register(2, &object, &name, &cookie), E_INVALIDARG);
    EXPECT_EQ(cookie, 0u);
    EXPECT_EQ(table.Revoke(1), E_INVALIDARG);
    EXPECT_EQ(table.IsRunning(nullptr), E_INVALIDARG);
    IUnknown* found = nullptr;
    EXPECT_EQ(table.GetObject(nullptr, &found), E_INVALIDARG);
    EXPECT_EQ(table.GetObject(&name, nullptr), E_INVALIDARG);
    EXPECT_EQ(table.NoteChangeTime(1, nullptr), E_NOTIMPL);
    EXPECT_EQ(table.GetTimeOfLastChange(&name, nullptr), E_NOTIMPL);
    EXPECT_EQ(table.EnumRunning(nullptr), E_NOTIMPL);

    IRunningObjectTable* same = nullptr;
    EXPECT_EQ(table.QueryInterface(IID_IRunningObjectTable, reinterpret_cast<void**>(&same)), S_OK);
    EXPECT_EQ(same, &table);
    same->Release();
    void* none = &table;
    EXPECT_EQ(table.QueryInterface(IID_IMoniker, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(table.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(&CProcROT::Get(), &CProcROT::Get());
}

TEST(ProcessRunningObjects, TheTableReleasesWhatItHoldsWhenItGoes)
{
    TextMoniker name(L"kept");
    RotCounted object;
    {
        CProcROT table;
        DWORD cookie = 0;
        ASSERT_EQ(table.Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, &object, &name, &cookie), S_OK);
        EXPECT_EQ(object.m_refs, 2u);
    }
    EXPECT_EQ(object.m_refs, 1u);
    EXPECT_EQ(name.m_refs, 1u);
}

} // namespace
