/*
 * Runs the enumerators through Add, Next, Skip, Reset and Clone with three kinds of element: plain
 * numbers, channel structs and interface pointers. Create hands back one reference, which the test
 * must release. Numbers and structs are stored as copies, while interface pointers are held by
 * reference count, so the last test follows those counts step by step.
 */
#include <ovt/enumerators.h>

#include <gtest/gtest.h>

#include <cwchar>

namespace {

CKqDWordEnumerator* ThreeValues()
{
    CKqDWordEnumerator* values = CKqDWordEnumerator::Create();
    for (DWORD v : {10u, 20u, 30u})
        EXPECT_EQ(values->Add(v), S_OK);
    return values;
}

TEST(Enumerators, NextSkipResetAndCloneFollowTheEnumerationRules)
{
    CKqDWordEnumerator* values = ThreeValues();
    DWORD out[5] = {};
    ULONG fetched = 99;
    EXPECT_EQ(values->Next(0, out, &fetched), E_INVALIDARG);
    EXPECT_EQ(values->Next(2, out, nullptr), E_INVALIDARG);
    EXPECT_EQ(values->Next(1, nullptr, &fetched), E_INVALIDARG);
    // Only a single element may be fetched without a count. The rejected calls above did not move
    // the cursor, so this one still yields 10.
    EXPECT_EQ(values->Next(1, out, nullptr), S_OK);
    EXPECT_EQ(out[0], 10u);

    // A clone continues at the same place and outlives its source.
    IOvtEnumDWORD* clone = nullptr;
    ASSERT_EQ(values->Clone(&clone), S_OK);
    EXPECT_EQ(values->Clone(nullptr), E_INVALIDARG);

    // Asks for five with two left: the result is S_FALSE, yet 20 and 30 are delivered and fetched
    // tells how many slots are valid.
    EXPECT_EQ(values->Next(5, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0], 20u);
    EXPECT_EQ(out[1], 30u);
    EXPECT_EQ(values->Next(1, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(values->Reset(), S_OK);
    // Skipping past the end leaves the cursor where it was.
    EXPECT_EQ(values->Skip(4), S_FALSE);
    EXPECT_EQ(values->Next(1, out, &fetched), S_OK);
    EXPECT_EQ(out[0], 10u);
    // The cursor stands at 1 after the fetch, so skipping 2 lands exactly on the end, which still
    // counts as success, as does skipping 0 from there.
    EXPECT_EQ(values->Skip(2), S_OK);
    EXPECT_EQ(values->Skip(1), S_FALSE);
    EXPECT_EQ(values->Skip(0), S_OK);
    EXPECT_EQ(values->Release(), 0u);

    EXPECT_EQ(clone->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0], 20u);
    void* other = nullptr;
    EXPECT_EQ(clone->QueryInterface(IID_IOvtEnumChannels, &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(clone->QueryInterface(IID_IOvtEnumDWORD, &other), S_OK);
    EXPECT_EQ(other, clone);
    // Gives back the reference from QueryInterface; the one from Clone follows and brings the
    // count to zero.
    clone->Release();
    EXPECT_EQ(clone->Release(), 0u);
}

TEST(Enumerators, ChannelsAreHandedOutAsCopies)
{
    CKqChannelEnumerator* channels = CKqChannelEnumerator::Create();
    OVT_CHANNEL video{OVT_CHANNELTYPE_VIDEO, L"Video00"};
    OVT_CHANNEL audio{OVT_CHANNELTYPE_AUDIO, L"AudioST01"};
    channels->Add(video);
    channels->Add(audio);
    // Changed after Add, so an enumerator that kept only a pointer would hand out the new name
    // below.
    std::wcscpy(video.name, L"changed");
    OVT_CHANNEL out[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(channels->Next(2, out, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    EXPECT_STREQ(out[0].name, L"Video00");
    EXPECT_EQ(out[1].type, OVT_CHANNELTYPE_AUDIO);
    EXPECT_STREQ(out[1].name, L"AudioST01");
    channels->Release();
}

// A quality factor that counts its references.
class Dispatch final : public IDispatch {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Does not delete: the objects live on the test's stack, and their counts are read to the end.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }
    ULONG refs = 1;
};

TEST(Enumerators, InterfacesAreHeldAndHandedOutWithReferences)
{
    Dispatch a, b;
    CKqIDispatchEnumerator* factors = CKqIDispatchEnumerator::Create();
    EXPECT_EQ(factors->Add(&a), S_OK);
    // A null is turned down with S_FALSE and not stored, so Next later finds two elements, not
    // three.
    EXPECT_EQ(factors->Add(nullptr), S_FALSE);
    EXPECT_EQ(factors->Add(&b), S_OK);
    EXPECT_EQ(a.refs, 2u);
    IOvtEnumIDispatch* clone = nullptr;
    ASSERT_EQ(factors->Clone(&clone), S_OK);
    EXPECT_EQ(a.refs, 3u);

    IDispatch* out[3] = {};
    ULONG fetched = 0;
    EXPECT_EQ(factors->Next(3, out, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(out[0], &a);
    EXPECT_EQ(out[1], &b);
    // The count of a runs 1 at the start, 2 after Add, 3 after Clone and 4 after Next; the
    // releases below walk it back to 1.
    EXPECT_EQ(a.refs, 4u);
    out[0]->Release();
    out[1]->Release();
    factors->Release();
    EXPECT_EQ(a.refs, 2u);
    clone->Release();
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(b.refs, 1u);
}

} // namespace
