// The property dictionary: its name table, its chunk on a stream (the
// fixtures were written by hand from the chunk layout: header, count, then
// name and variant entry per property) and its property sets in compound files.
#include "stream_test_support.h"

#include <corbel/dictionary.h>
#include <corbel/storage_helpers.h>

#include <gtest/gtest.h>

using namespace corbel_test;
using platform::ComPtr;

namespace {

// A fresh name table, as a new session has it.
void NewSession()
{
    // The name table is static and shared by all dictionaries. Terminate comes first because
    // Initialize on a live table returns S_FALSE, and run-time ids start again from 0x40000000
    // only in a new table.
    CKQDictionary::Terminate();
    ASSERT_EQ(CKQDictionary::Initialize(), S_OK);
}

// Answers for IUnknown alone, so a search for a persistence interface fails. It counts references
// but never deletes itself, so it can live on the stack and have its count checked.
class NotPersistable : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = riid == IID_IUnknown ? this : nullptr;
        return *ppv ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    ULONG refs = 1;
};

const FMTID kSet = {0x2B0A5E10, 0x3C4D, 0x4E5F, {0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7}};

} // namespace

TEST(DictionaryNames, RegisteredAndRunTimeIds)
{
    NewSession();
    EXPECT_EQ(CKQDictionary::Initialize(), S_FALSE);
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"Project Frame Rate"), 1028u);
    EXPECT_EQ(CKQDictionary::GetPropertyName(1028).flag, 0u);
    EXPECT_EQ(CKQDictionary::GetPropertyName(45009).name, L"AAFDnD.ForceExtSources");
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"Timeline|TLClip|In"), 8600u);
    // Names are matched by case.
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"project frame rate"), KQ_NO_PROPERTY_ID);

    CKQDictionary d;
    CKQVariant v;
    EXPECT_EQ(d.GetProperty(L"Never Seen", v), S_FALSE);
    // Reading an unknown name must not add it to the table; setting a property under it does, as
    // the next lines show.
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"Never Seen"), KQ_NO_PROPERTY_ID);
    ASSERT_EQ(d.SetProperty(L"Never Seen", CKQVariant(1.0)), S_OK);
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"Never Seen"), 0x40000000u);
    EXPECT_EQ(CKQDictionary::GetPropertyName(0x40000000).flag, 1u);
    // Unlike QueryPropertyID, GetPropertyID gives an unknown name the next run-time id, here the
    // second one.
    EXPECT_EQ(CKQDictionary::GetPropertyID(L"Second New"), 0x40000001u);

    EXPECT_EQ(CKQDictionary::AssociateRegisteredPropertyName(1, L"too low"), STG_E_INVALIDPARAMETER);
    // Run-time ids begin at 0x40000000, so a registered id must lie below that; 5000 is accepted.
    EXPECT_EQ(CKQDictionary::AssociateRegisteredPropertyName(0x40000000, L"too high"), STG_E_INVALIDPARAMETER);
    ASSERT_EQ(CKQDictionary::AssociateRegisteredPropertyName(5000, L"Second New"), S_OK);
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"Second New"), 5000u);
    // The name moved to id 5000, and its former run-time id is left with an empty name, so one
    // name never answers to two ids.
    EXPECT_TRUE(CKQDictionary::GetPropertyName(0x40000001).name == L"");
}

TEST(DictionaryEntries, SetGetRemoveAndIterate)
{
    NewSession();
    CKQDictionary d;
    // S_OK means changed and S_FALSE unchanged. A new dictionary counts as changed until it is
    // saved or loaded.
    EXPECT_EQ(d.IsDirty(), S_OK);
    EXPECT_EQ(d.SetProperty(1028u, CKQVariant()), E_INVALIDARG);
    ASSERT_EQ(d.SetProperty(1028u, CKQVariant(25.0)), S_OK);
    ASSERT_EQ(d.SetProperty(L"Project GUID", CKQVariant(GUID{7})), S_OK);
    CKQVariant v;
    ASSERT_EQ(d.GetProperty(L"Project Frame Rate", v), S_OK);
    EXPECT_EQ(v.Get().dblVal, 25.0);
    EXPECT_EQ(d.QueryProperty(1061u), S_OK);
    int seen = 0;
    // GetNextAssociation moves the position on and sets it to null after the last entry, so the
    // loop has no step of its own. The order of entries is left open.
    for (KQPOSITION pos = d.GetStartPosition(); pos;) {
        CKQROString name;
        ASSERT_EQ(d.GetNextAssociation(pos, name, v), S_OK);
        EXPECT_TRUE(name == L"Project Frame Rate" || name == L"Project GUID");
        ++seen;
    }
    EXPECT_EQ(seen, 2);
    CKQDictionary copy(d);
    EXPECT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(d.RemoveProperty(L"Project GUID"), S_OK);
    EXPECT_EQ(d.RemoveProperty(L"Project GUID"), S_FALSE);
    EXPECT_EQ(d.GetProperty(1061u, v), S_FALSE);
    // The variant still held a value from the loop above, so a miss has to empty it.
    EXPECT_TRUE(v.IsEmpty());
    // The copy has entries of its own: removing from the source does not reach it.
    EXPECT_EQ(copy.QueryProperty(1061u), S_OK);
}

TEST(DictionaryStream, ChunkMatchesItsHandWrittenBytesBothWays)
{
    NewSession();
    CKQDictionary d;
    d.SetProperty(L"Project Frame Rate", CKQVariant(25.0));
    ComPtr<IStream> s(MakeStream(), false);
    // TRUE asks for the changed mark to be cleared, which the next line checks.
    ASSERT_EQ(d.Save(s.get(), TRUE), S_OK);
    EXPECT_EQ(d.IsDirty(), S_FALSE);
    EXPECT_EQ(StreamBytes(s.get()), LoadFixture("dictionary.bin"));
    ULARGE_INTEGER size{};
    ASSERT_EQ(d.GetSizeMax(&size), S_OK);
    // 16 bytes of header and count, 40 for the name and 10 for the variant, 66 in all.
    EXPECT_EQ(size.QuadPart, 16u + 40u + 10u);

    for (const char* fixture : {"dictionary.bin", "dictionary_ansi_names.bin"}) {
        SCOPED_TRACE(fixture);
        ComPtr<IStream> r(MakeStream(LoadFixture(fixture)), false);
        CKQDictionary loaded;
        ASSERT_EQ(loaded.Load(r.get()), S_OK);
        EXPECT_EQ(loaded.IsDirty(), S_FALSE);
        CKQVariant v;
        ASSERT_EQ(loaded.GetProperty(1028u, v), S_OK);
        EXPECT_EQ(v.Get().dblVal, 25.0);
        // Loading must stop exactly at the end of the chunk, so that whatever follows in a stream
        // can be read from there.
        EXPECT_EQ(StreamPosition(r.get()), LoadFixture(fixture).size());
    }
}

TEST(DictionaryStream, UnnamedAndUnpersistableEntriesAreLeftOut)
{
    NewSession();
    NotPersistable object;
    CKQDictionary d;
    d.SetProperty(1028u, CKQVariant(25.0));
    // This id lies in the registered range but no name belongs to it, and the chunk identifies
    // properties by name.
    d.SetProperty(123456u, CKQVariant(LONG{1}, VT_I4)); // an id without a name
    d.SetProperty(L"Live Object", CKQVariant(static_cast<IUnknown*>(&object)));
    ComPtr<IStream> s(MakeStream(), false);
    ASSERT_EQ(d.Save(s.get(), FALSE), S_OK);
    Bytes bytes = StreamBytes(s.get());
    ASSERT_GE(bytes.size(), 16u);
    // The count follows the 12-byte header, low byte first. Three properties were set and one was
    // written, so the count cannot be taken from GetCount.
    EXPECT_EQ(bytes[12], 1); // the count says what was written
    s->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    CKQDictionary loaded;
    ASSERT_EQ(loaded.Load(s.get()), S_OK);
    EXPECT_EQ(loaded.GetCount(), 1);
    d.RemoveAll();
    // Only the test's own reference is left: saving and removing gave back what they took.
    EXPECT_EQ(object.refs, 1u);
}

TEST(DictionaryStream, BadInputIsRefused)
{
    NewSession();
    Bytes good = LoadFixture("dictionary.bin");
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"another chunk", Hex("01000000 31303130 00000000")},
        {"truncated", Bytes(good.begin(), good.begin() + 40)},
        {"count beyond the chunk", Hex("52474d50 31303130 04000000 ffffff7f")},
        {"empty stream", Bytes()},
    };
    // The third case claims 0x7FFFFFFF properties, read low byte first, in a chunk with no data
    // after the count; loading must fail and not trust the number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComPtr<IStream> r(MakeStream(c.bytes), false);
        CKQDictionary d;
        EXPECT_EQ(d.Load(r.get()), E_FAIL);
        // A failed load does not mark the dictionary as unchanged.
        EXPECT_EQ(d.IsDirty(), S_OK);
    }
    CKQDictionary d;
    // The cast chooses between the overloads, as Load also takes a property storage.
    EXPECT_EQ(d.Load(static_cast<IStream*>(nullptr)), E_POINTER);
}

TEST(DictionaryPropertySets, RegisteredByIdRunTimeByNameAcrossSessions)
{
    NewSession();
    // Plays the part of the file: it outlives both storages, so the second session reads what the
    // first one left.
    ComPtr<ILockBytes> bytes;
    ASSERT_EQ(platform::CreateMemoryLockBytes(nullptr, 0, bytes.put()), S_OK);
    {
        ComPtr<IStorage> root;
        ASSERT_EQ(KQOpenOrCreateStorage2(nullptr, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, KQ_CREATE_NEW,
                                         bytes.get(), root.put()),
                  S_FALSE);
        CKQDictionary d;
        d.SetProperty(L"Project Frame Rate", CKQVariant(25.0));
        d.SetProperty(L"A Run-time Name", CKQVariant(L"text", VT_BSTR));
        ASSERT_EQ(KQSavePropertySet(root.get(), kSet, d), S_OK);
        EXPECT_EQ(d.IsDirty(), S_FALSE);

        // The registered property is stored by number with no name.
        ComPtr<IPropertyStorage> set;
        ASSERT_EQ(KQGetPropertyStorageForRead(root.get(), kSet, set.put()), S_OK);
        PROPSPEC spec{};
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = 1028;
        PROPVARIANT pv;
        ASSERT_EQ(set->ReadMultiple(1, &spec, &pv), S_OK);
        EXPECT_EQ(pv.dblVal, 25.0);
        PROPID id = 1028;
        LPOLESTR name = nullptr;
        // S_FALSE says that no name is stored for the id.
        EXPECT_EQ(set->ReadPropertyNames(1, &id, &name), S_FALSE);
        spec.ulKind = PRSPEC_LPWSTR;
        spec.lpwstr = const_cast<LPOLESTR>(L"A Run-time Name");
        ASSERT_EQ(set->ReadMultiple(1, &spec, &pv), S_OK);
        PropVariantClear(&pv);
        // Committed before the block ends and releases the storage, since the bytes are opened
        // again below.
        root->Commit(STGC_DEFAULT);
    }
    // Another session numbers its run-time names afresh.
    NewSession();
    // Uses up 0x40000000, so the loaded name becomes 0x40000001 instead of its former number. Only
    // the name can link the two sessions.
    CKQDictionary::GetPropertyID(L"Something Else First");
    ComPtr<IStorage> root;
    ASSERT_EQ(KQOpenOrCreateStorage2(nullptr, nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, KQ_OPEN_EXISTING,
                                     bytes.get(), root.put()),
              S_OK);
    CKQDictionary loaded;
    ASSERT_EQ(KQLoadPropertySet(root.get(), kSet, loaded), S_OK);
    CKQVariant v;
    ASSERT_EQ(loaded.GetProperty(L"A Run-time Name", v), S_OK);
    EXPECT_EQ(std::wstring(v.Get().bstrVal), L"text");
    EXPECT_EQ(CKQDictionary::QueryPropertyID(L"A Run-time Name"), 0x40000001u);
    ASSERT_EQ(loaded.GetProperty(1028u, v), S_OK);
    EXPECT_EQ(v.Get().dblVal, 25.0);
    CKQDictionary missing;
    EXPECT_EQ(KQLoadPropertySet(root.get(), GUID{1}, missing), STG_E_FILENOTFOUND);
}

TEST(DictionaryPropertySets, SingleSavesLazyLoadsAndErasing)
{
    NewSession();
    ComPtr<ILockBytes> bytes;
    platform::CreateMemoryLockBytes(nullptr, 0, bytes.put());
    ComPtr<IStorage> root;
    ASSERT_EQ(KQOpenOrCreateStorage2(nullptr, nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, KQ_CREATE_NEW,
                                     bytes.get(), root.put()),
              S_FALSE);
    ComPtr<IPropertyStorage> set;
    ASSERT_EQ(KQGetPropertyStorageForWrite(root.get(), kSet, set.put()), S_OK);
    CKQDictionary d;
    d.SetProperty(L"Project Style", CKQVariant(LONG{3}, VT_I4));
    d.SetProperty(L"Lazy Name", CKQVariant(2.5));
    // Saving a property the dictionary lacks is no error, only S_FALSE.
    EXPECT_EQ(d.SaveProperty(L"Not Here", set.get()), S_FALSE);
    ASSERT_EQ(d.SaveProperty(L"Project Style", set.get()), S_OK);
    ASSERT_EQ(d.SaveProperty(L"Lazy Name", set.get()), S_OK);

    CKQDictionary lazy;
    CKQVariant v;
    // The dictionary is empty, so the value has to come from the set passed as the third argument.
    ASSERT_EQ(lazy.GetProperty(L"Lazy Name", v, set.get()), S_OK);
    EXPECT_EQ(v.Get().dblVal, 2.5);
    // Without the entry in memory the set is needed, so a null one is an error and not a plain
    // miss.
    EXPECT_EQ(lazy.GetProperty(1063u, v, nullptr), E_POINTER);

    // Only the names count for erasing: the values 0 and 0.0 differ from the stored 3 and 2.5, and
    // both properties still go.
    CKQDictionary toErase;
    toErase.SetProperty(L"Project Style", CKQVariant(LONG{0}, VT_I4));
    toErase.SetProperty(L"Lazy Name", CKQVariant(0.0));
    ASSERT_EQ(d.EraseProperties(root.get(), kSet, &toErase), S_OK);
    // Erasing empties the dictionary as well as the stored set; a second run finds nothing and
    // returns S_FALSE.
    EXPECT_EQ(d.GetCount(), 0);
    EXPECT_EQ(d.EraseProperties(root.get(), kSet, &toErase), S_FALSE);
    // The set held for writing is released before the same set is opened for reading.
    set.reset();
    ASSERT_EQ(KQGetPropertyStorageForRead(root.get(), kSet, set.put()), S_OK);
    CKQDictionary after;
    // A set without properties still loads with success.
    ASSERT_EQ(after.Load(set.get()), S_OK);
    EXPECT_EQ(after.GetCount(), 0);
}
