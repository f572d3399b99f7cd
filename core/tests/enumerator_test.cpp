// The pooled enumerator of interface pointers and the GUID enumerator.
#include <corbel/com_object.h>
#include <corbel/enum_guids.h>
#include <corbel/enum_unknowns.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Names an interface that the enumerators themselves do not answer, so it serves both as the
// element type and as the id of a refused query.
DEFINE_GUID(IID_Port, 0x22222222, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1);

// An object that answers IID_Port (or not) and reports its count.
class Port : public CKQCOMObject {
public:
    explicit Port(bool isPort = true) : m_isPort(isPort) {}
    // Answers IID_Port with the plain IUnknown pointer, which is why the tests compare fetched
    // elements with static_cast<IUnknown*>(ports[i]). The reference is added before the pointer
    // leaves, as COM requires. A null ppv goes to the base class.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (m_isPort && ppv && riid == IID_Port) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return CKQCOMObject::QueryInterface(riid, ppv);
    }
    LONG Count() const { return m_lRefCount.load(); }

private:
    bool m_isPort;
};

// Starts each test with one enumerator holding three ports. Every port then has a count of 2: one
// reference of the test's and one of the enumerator's.
class EnumUnknowns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CKQEnumUnknowns::CreateInstance(IID_Port, &e), S_OK);
        for (auto& p : ports) {
            p = new Port;
            ASSERT_EQ(e->AppendUnknown(p), S_OK);
        }
    }
    void TearDown() override
    {
        // The enumerator goes first, so that the test holds the last reference to each port and
        // its Release must return 0. The pointer is null if creation failed, or if a test gave the
        // enumerator up and stopped early.
        if (e)
            e->Release();
        for (Port* p : ports)
            EXPECT_EQ(p->Release(), 0u); // the enumerator gave back every reference
    }
    CKQEnumUnknowns* e = nullptr;
    Port* ports[3] = {};
};

TEST_F(EnumUnknowns, AppendTakesTheAnswerOfTheQuery)
{
    EXPECT_EQ(e->GetNumUnknowns(), 3u);
    EXPECT_EQ(ports[0]->Count(), 2);
    Port* stranger = new Port(false);
    // An object that refuses the interface is passed over with S_FALSE. The unchanged count of 3
    // and the final Release to 0 show that no reference to it was kept.
    EXPECT_EQ(e->AppendUnknown(stranger), S_FALSE);
    EXPECT_EQ(e->AppendUnknown(nullptr), E_POINTER);
    EXPECT_EQ(e->GetNumUnknowns(), 3u);
    EXPECT_EQ(stranger->Release(), 0u);
}

TEST_F(EnumUnknowns, NextCopiesWithReferencesUntilTheEnd)
{
    IUnknown* out[4] = {};
    ULONG fetched = 99;
    // With more than one element requested, the count is mandatory, because S_FALSE alone would
    // not say how many pointers need a Release. One element needs no count, and zero elements need
    // no pointers at all. These failing calls leave the cursor where it was, so the next read
    // still yields ports[0].
    EXPECT_EQ(e->Next(2, out, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    EXPECT_EQ(e->Next(0, nullptr, nullptr), S_OK);
    ASSERT_EQ(e->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0], static_cast<IUnknown*>(ports[0]));
    // The three references belong to the test, the enumerator and the pointer just fetched, which
    // the caller must release.
    EXPECT_EQ(ports[0]->Count(), 3);
    out[0]->Release();
    EXPECT_EQ(e->Next(3, out, &fetched), S_FALSE); // two were left
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[1], static_cast<IUnknown*>(ports[2]));
    out[0]->Release();
    out[1]->Release();
    EXPECT_EQ(e->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
}

TEST_F(EnumUnknowns, SkipResetAndClone)
{
    EXPECT_EQ(e->Skip(0), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    IEnumUnknown* clone = nullptr;
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(ports[2]->Count(), 3); // the clone holds its own references
    IUnknown* out = nullptr;
    ASSERT_EQ(clone->Next(1, &out, nullptr), S_OK); // the clone starts at the cursor
    EXPECT_EQ(out, static_cast<IUnknown*>(ports[2]));
    out->Release();
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(e->Skip(5), S_FALSE); // past the end: the cursor stops there
    EXPECT_EQ(e->Skip(1), S_FALSE);
    EXPECT_EQ(e->Reset(), S_OK);
    // Skipping exactly to the end is a full success; S_FALSE starts with the first element that is
    // not there, as in Skip(5) from position 2.
    EXPECT_EQ(e->Skip(3), S_OK);
}

TEST_F(EnumUnknowns, AnswersIUnknownAndIEnumUnknownOnly)
{
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(e->QueryInterface(IID_IEnumUnknown, nullptr), E_POINTER);
    EXPECT_EQ(e->QueryInterface(IID_Port, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(e->QueryInterface(IID_IEnumUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IEnumUnknown*>(e));
    EXPECT_EQ(e->Release(), 1u);
}

TEST_F(EnumUnknowns, ReleasedEnumeratorIsHandedOutAgainEmpty)
{
    // Keeps the address for comparison only. The object must not be used through it after the
    // Release below, since it then belongs to the pool.
    CKQEnumUnknowns* released = e;
    EXPECT_EQ(e->Release(), 0u);
    e = nullptr;
    EXPECT_EQ(ports[1]->Count(), 1); // the elements were dropped
    CKQEnumUnknowns* again = nullptr;
    ASSERT_EQ(CKQEnumUnknowns::CreateInstance(IID_Port, &again), S_OK);
    EXPECT_EQ(again, released);
    EXPECT_EQ(again->GetNumUnknowns(), 0u);
    IUnknown* out = nullptr;
    EXPECT_EQ(again->Next(1, &out, nullptr), S_FALSE);
    // Hands the enumerator back to the fixture, whose TearDown releases it.
    e = again;
}

TEST(EnumUnknownsCreate, NullOutPointer)
{
    EXPECT_EQ(CKQEnumUnknowns::CreateInstance(IID_Port, nullptr), E_POINTER);
}

TEST(EnumUnknownsThreads, EightThreadsShareEnumeratorsThroughThePool)
{
    // Counts change on every thread, and the pool is taken from and given back
    // to at once; the address sanitizer reports a lost or doubled enumerator.
    Port* port = new Port;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([port] {
            for (int i = 0; i < 100; ++i) {
                CKQEnumUnknowns* e = nullptr;
                if (CKQEnumUnknowns::CreateInstance(IID_Port, &e) != S_OK)
                    continue;
                e->AppendUnknown(port);
                // The helper raises and lowers the count while this thread does the same. The
                // reference from CreateInstance is held until after the join, so the count cannot
                // reach 0 under either of them. Releasing before the join could let the helper
                // touch an enumerator that another thread has already taken from the pool.
                std::thread helper([e] {
                    e->AddRef();
                    e->Release();
                });
                e->AddRef();
                e->Release();
                helper.join();
                e->Release();
            }
        });
    for (auto& t : threads)
        t.join();
    // Up to 800 appends each took a reference to the port. The count reaches 0 here only if every
    // one was given back.
    EXPECT_EQ(port->Release(), 0u);
}

GUID G(DWORD n)
{
    return GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

CKQArray<GUID> Guids(std::initializer_list<DWORD> ns)
{
    CKQArray<GUID> a;
    for (DWORD n : ns)
        a.Add(G(n));
    return a;
}

TEST(EnumGUIDs, NextSkipAndReset)
{
    auto* e = new CKQEnumGUIDs(Guids({1, 2, 3}));
    GUID out[4];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(1, nullptr, &fetched), E_POINTER);
    ASSERT_EQ(e->Next(2, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[1], G(2));
    // One element is left for a request of two. Unlike the enumerator of interface pointers, this
    // one accepts a missing count for a request larger than one.
    EXPECT_EQ(e->Next(2, out, nullptr), S_FALSE);
    EXPECT_EQ(out[0], G(3));
    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(1), S_OK);
    EXPECT_EQ(e->Skip(5), S_FALSE); // past the end
    EXPECT_EQ(e->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    // The cursor is at 3, and 3 + 0xFFFFFFFF wraps to 2 in 32 bits, which would bring the last
    // GUID back. The read below shows that it stays at the end.
    EXPECT_EQ(e->Skip(0xFFFFFFFFu), S_FALSE);
    EXPECT_EQ(e->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(e->Release(), 0u);
}

TEST(EnumGUIDs, FacesAndClone)
{
    auto* e = new CKQEnumGUIDs(Guids({1, 2}));
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(e->QueryInterface(IID_IEnumGUID, nullptr), E_POINTER);
    EXPECT_EQ(e->QueryInterface(IID_Port, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(e->QueryInterface(IID_IEnumGUID, &out), S_OK);
    auto* face = static_cast<IEnumGUID*>(out);
    ASSERT_EQ(face->QueryInterface(IID_IUnknown, &out), S_OK);
    // COM identity requires the same IUnknown pointer whichever face is asked. The cast goes
    // through CKQCOMObject to choose that base's IUnknown, as the enumerator also inherits one
    // from IEnumGUID.
    EXPECT_EQ(out, static_cast<IUnknown*>(static_cast<CKQCOMObject*>(e)));
    static_cast<IUnknown*>(out)->Release();

    face->Skip(1);
    IEnumGUID* clone = nullptr;
    EXPECT_EQ(face->Clone(nullptr), E_POINTER);
    ASSERT_EQ(face->Clone(&clone), S_OK);
    GUID g;
    ASSERT_EQ(clone->Next(1, &g, nullptr), S_OK); // the cursor came along
    EXPECT_EQ(g, G(2));
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(face->Release(), 1u);
    EXPECT_EQ(e->Release(), 0u);
}

TEST(EnumGUIDs, AddAndRemove)
{
    auto* e = new CKQEnumGUIDs;
    EXPECT_EQ(e->AddGUID(G(1)), S_OK);
    // Duplicates are kept, so the list is now 1, 2, 1, 3. Removing 1 leaves 2, 1, 3, and removing
    // 7 and 3 leaves 2, 1.
    EXPECT_EQ(e->AddGUIDs(Guids({2, 1, 3})), S_OK);
    EXPECT_EQ(e->RemoveGUID(G(1)), S_OK); // the first of the two
    EXPECT_EQ(e->RemoveGUID(G(9)), S_FALSE);
    EXPECT_EQ(e->RemoveGUIDs(Guids({7, 8})), S_FALSE);
    // One match among the GUIDs is enough for S_OK; S_FALSE means that none of them was found.
    EXPECT_EQ(e->RemoveGUIDs(Guids({7, 3})), S_OK);
    GUID out[3];
    ULONG fetched = 0;
    EXPECT_EQ(e->Next(3, out, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(out[0], G(2));
    EXPECT_EQ(out[1], G(1));
    e->Release();
}

} // namespace
