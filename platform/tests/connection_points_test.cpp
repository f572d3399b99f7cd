// Snapshot enumerators of connections and connection points.
#include <platform/connection_points.h>

#include <gtest/gtest.h>

namespace {

// Counts its references; never deleted by them.
class Counted final : public IConnectionPoint {
public:
    // Refuses each interface and leaves null in the out pointer, without counting a reference.
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetConnectionInterface(IID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer**) override { return E_NOTIMPL; }
    STDMETHODIMP Advise(IUnknown*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }
    // Starts at 1 for the test's own hold on the object, so a count back at 1 means the
    // enumerators gave up their references.
    ULONG refs = 1;
};

} // namespace

TEST(ConnectionEnumerators, ConnectionsWalkASnapshotAndHandOutReferences)
{
    Counted a, b, c;
    CONNECTDATA list[3] = {{&a, 11}, {&b, 12}, {&c, 13}};
    IEnumConnections* e = nullptr;
    ASSERT_EQ(platform::CreateConnectionsEnum(list, 3, &e), S_OK);
    // One for the test and one for the snapshot.
    EXPECT_EQ(a.refs, 2u);
    list[1] = {nullptr, 0}; // the snapshot is the enumerator's own

    CONNECTDATA got[4] = {};
    // Set to a value Next would not report, so the 2 below must have been written by it.
    ULONG fetched = 9;
    EXPECT_EQ(e->Next(2, got, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(got[0].pUnk, &a);
    EXPECT_EQ(got[1].dwCookie, 12u);
    EXPECT_EQ(b.refs, 3u); // the receiver's reference
    got[0].pUnk->Release();
    got[1].pUnk->Release();

    // Taken with e at position 2, after a and b, and with references of its own.
    IEnumConnections* clone = nullptr;
    ASSERT_EQ(e->Clone(&clone), S_OK);
    EXPECT_EQ(e->Next(4, got, &fetched), S_FALSE); // only c was left
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(got[0].dwCookie, 13u);
    got[0].pUnk->Release();
    // The count may be null when one entry is asked for, but not for two, which gives E_POINTER
    // below.
    EXPECT_EQ(clone->Next(1, got, nullptr), S_OK); // the clone stood where e stood
    EXPECT_EQ(got[0].pUnk, &c);
    got[0].pUnk->Release();

    EXPECT_EQ(e->Reset(), S_OK);
    EXPECT_EQ(e->Skip(2), S_OK);
    // From position 2 only c is left to pass, so skipping two falls short and stops at the end,
    // where the last Next finds nothing.
    EXPECT_EQ(e->Skip(2), S_FALSE);
    EXPECT_EQ(e->Next(2, got, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);

    void* face = nullptr;
    EXPECT_EQ(e->QueryInterface(IID_IEnumConnections, &face), S_OK);
    static_cast<IUnknown*>(face)->Release();
    EXPECT_EQ(e->QueryInterface(IID_IEnumConnectionPoints, &face), E_NOINTERFACE);
    // Zero, since the reference QueryInterface added was released and the refused one added none.
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(a.refs, 2u); // the clone still holds its own
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
    EXPECT_EQ(c.refs, 1u);
}

TEST(ConnectionEnumerators, PointsAndBadArguments)
{
    Counted p;
    IConnectionPoint* points[1] = {&p};
    IEnumConnectionPoints* e = nullptr;
    ASSERT_EQ(platform::CreateConnectionPointsEnum(points, 1, &e), S_OK);
    IConnectionPoint* got = nullptr;
    EXPECT_EQ(e->Next(1, &got, nullptr), S_OK);
    EXPECT_EQ(got, &p);
    // One for the test, one for the enumerator and one for got.
    EXPECT_EQ(p.refs, 3u);
    got->Release();
    e->Release();
    EXPECT_EQ(p.refs, 1u);

    IEnumConnectionPoints* empty = nullptr;
    ASSERT_EQ(platform::CreateConnectionPointsEnum(nullptr, 0, &empty), S_OK);
    ULONG fetched = 5;
    EXPECT_EQ(empty->Next(1, &got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    empty->Release();
    EXPECT_EQ(platform::CreateConnectionPointsEnum(nullptr, 2, &empty), E_INVALIDARG);
    // It still held the address of the released enumerator, so null shows that the failed call
    // cleared it.
    EXPECT_EQ(empty, nullptr);
    EXPECT_EQ(platform::CreateConnectionsEnum(nullptr, 0, nullptr), E_POINTER);
}
