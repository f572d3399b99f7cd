// Object entries read back by creating the saved class: the test server
// module registers persistable classes in the test's registry.
#include "stream_test_support.h"
#include "persist_module_fixture.h"

#include <corbel/generic_objects.h>
#include <corbel/persistence.h>

#include <platform/module.h>
#include <platform/text.h>

#include "persist_module/persist_module_ids.h"

using namespace corbel_test;
using platform::ComPtr;

using ObjectCreation = PersistModuleTest;

TEST_F(ObjectCreation, SavedObjectsComeBackAsNewObjectsOfTheirClass)
{
    for (ULONG flags : {0u, KQPERSIST_PRESET}) {
        SCOPED_TRACE(flags ? "preset" : "plain");
        ComPtr<IUnknown> counter;
        ASSERT_EQ(KQCoCreateInstance(CLSID_TestCounter, IID_IUnknown, counter.put_void()), S_OK);
        // Give the counter a value by loading one into it.
        ComPtr<IStream> seed(MakeStream(Hex("0101dec0 0000 0040 8000000000000001 2a000000")), false);
        ASSERT_EQ(KQLoadInPlaceFromStream(seed.get(), counter.get(), 0), S_OK);

        ComPtr<IStream> s(MakeStream(), false);
        {
            CKQStreamHelper h(s.get());
            ASSERT_EQ(KQSaveKQVariant(h, CKQVariant(counter.get()).Get(), flags), S_OK);
            h.PutUInt8(0x77);
        }
        // The plain entry is the hand-written fixture: type 13, the class
        // identifier, then the object's own four bytes.
        if (flags == 0) {
            Bytes expected = LoadFixture("object_counter.bin");
            expected.push_back(0x77);
            EXPECT_EQ(StreamBytes(s.get()), expected);
        }
        ULARGE_INTEGER size{};
        ASSERT_EQ(KQGetSizeOfKQVariant(&size, CKQVariant(counter.get()).Get(), flags), S_OK);
        EXPECT_EQ(StreamBytes(s.get()).size(), size.QuadPart + 1);

        s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
        CKQStreamHelper h(s.get());
        KQVARIANT loaded;
        ASSERT_EQ(KQLoadKQVariant(h, loaded, flags), S_OK);
        CKQVariant held;
        held.Attach(loaded);
        ASSERT_EQ(held.GetType(), VT_UNKNOWN);
        ASSERT_NE(held.Get().punkVal, nullptr);
        EXPECT_NE(held.Get().punkVal, counter.get());
        BYTE after = 0;
        EXPECT_EQ(h.GetUInt8(&after), S_OK);
        EXPECT_EQ(after, 0x77);

        // The copy saves the same number.
        ComPtr<IStream> again(MakeStream(), false);
        ASSERT_EQ(KQSaveToStream(again.get(), held.Get().punkVal, FALSE, 0), S_OK);
        EXPECT_EQ(StreamBytes(again.get()), Hex("0101dec0 0000 0040 8000000000000001 2a000000"));
    }
    EXPECT_EQ(Live(), 0);
}

TEST_F(ObjectCreation, FailuresOfCreationAndLoadAreReturned)
{
    // A class nobody registered.
    ComPtr<IStream> unknown(MakeStream(Hex("ffffffff ffff ffff ffffffffffffffff")), false);
    IUnknown* out = nullptr;
    EXPECT_EQ(KQLoadFromStream(unknown.get(), IID_IUnknown, &out, 0), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    // A class whose Load fails: the variant entry is refused and put back.
    ComPtr<IStream> broken(MakeStream(Hex("0d00 0201dec0 0000 0040 8000000000000001 00000000")), false);
    CKQStreamHelper h(broken.get());
    KQVARIANT v;
    EXPECT_EQ(KQLoadKQVariant(h, v, 0), E_UNEXPECTED);
    EXPECT_EQ(v.vt, VT_EMPTY);
    EXPECT_EQ(StreamPosition(broken.get()), 0u);
    // A class identifier cut short.
    ComPtr<IStream> cut(MakeStream(Hex("0101dec0 0000")), false);
    EXPECT_EQ(KQLoadFromStream(cut.get(), IID_IUnknown, &out, 0), E_FAIL);
    EXPECT_EQ(Live(), 0);
}

TEST_F(ObjectCreation, OleVariantsCarryObjectsToo)
{
    ComPtr<IUnknown> counter;
    ASSERT_EQ(KQCoCreateInstance(CLSID_TestCounter, IID_IUnknown, counter.put_void()), S_OK);
    ComPtr<IStream> s(MakeStream(), false);
    KQStreamHelper h(s.get());
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_UNKNOWN;
    v.punkVal = counter.get();
    ASSERT_EQ(h.PutVariant(&v), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(KQStreamHelper::GetSizeOfVariant(&size, &v), S_OK);
    EXPECT_EQ(size.QuadPart, 2u + 16u + 4u);
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    VARIANT back;
    ASSERT_EQ(h.GetVariant(&back), S_OK);
    EXPECT_EQ(back.vt, VT_UNKNOWN);
    EXPECT_NE(back.punkVal, nullptr);
    VariantClear(&back);
}
