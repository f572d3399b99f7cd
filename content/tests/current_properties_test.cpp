// The current-properties manager: registered defaults, notifications of
// changes, the persisted stream and streams it must refuse.
#include "content_test_support.h"

#include <corbel/cpm.h>
#include <corbel/stream_helper.h>
#include <dovrik/notifier.h>

#include <platform/storage.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

class RecordingSink final : public dovrik_test::StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        std::wstring call = name;
        // A change is written as "V=1" and a removal, which comes with no values, as "V". Values
        // other than VT_I4 are read as strings, so the sink suits just these two types.
        if (count)
            call += L"=" + (values[0].vt == VT_I4 ? std::to_wstring(values[0].lVal) : std::wstring(values[0].bstrVal));
        calls.push_back(call);
        return S_OK;
    }
    std::vector<std::wstring> calls;
};

VARIANT Int(LONG value)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// Owns a BSTR variant for one statement's use.
struct BstrValue {
    // The variant owns its copy of the text and frees it in the destructor, so a test passes the
    // address of v and keeps the holder alive during the call.
    explicit BstrValue(const wchar_t* text)
    {
        VariantInit(&v);
        v.vt = VT_BSTR;
        v.bstrVal = SysAllocString(text);
    }
    ~BstrValue() { VariantClear(&v); }
    VARIANT v;
};

void WriteBinary(HKEY key, const wchar_t* name, std::vector<BYTE> bytes)
{
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
}

// A registered default as registration writes it; an empty type leaves "Type" out.
void WriteDefault(const std::wstring& parent, const wchar_t* name, std::vector<BYTE> type, std::vector<BYTE> data,
                  DWORD persistable = 1)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (parent + L"\\" + name).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The type is stored as two bytes, low byte first: {0x03, 0x00} is VT_I4, and {20, 0, 0, 0} as
    // its data then reads as 20.
    if (!type.empty())
        WriteBinary(key, L"Type", type);
    WriteBinary(key, L"Default Value", data);
    RegSetValueExW(key, L"Persistable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&persistable), 4);
    RegCloseKey(key);
}

std::vector<BYTE> Bytes(IStream* stream)
{
    std::vector<BYTE> bytes;
    EXPECT_TRUE(platform::ReadWholeStream(stream, bytes));
    return bytes;
}

ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes)
{
    ComPtr<IStream> stream;
    EXPECT_EQ(platform::CreateMemoryStream(bytes.data(), bytes.size(), stream.put()), S_OK);
    return stream;
}

// The manager is made but not initialised; a test that wants the registered defaults calls Start.
// Without it the table holds just what the test sets.
class CurrentProperties : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, m_notifier.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The manager goes first, then the notifier, and the generic objects end last in the base
        // fixture.
        m_cpm.reset();
        m_notifier.reset();
        ContentModuleTest::TearDown();
    }
    // Registers the manager as the start-up does, which runs its Init.
    void Start() { ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK); }
    ComPtr<IPersistStream> Persist()
    {
        ComPtr<IPersistStream> persist;
        EXPECT_EQ(m_cpm->QueryInterface(IID_IPersistStream, persist.put_void()), S_OK);
        return persist;
    }
    // Every call writes a complete image into a fresh stream, so two results can be compared byte
    // by byte.
    std::vector<BYTE> Saved()
    {
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        EXPECT_EQ(Persist()->Save(stream.get(), TRUE), S_OK);
        return Bytes(stream.get());
    }
    // The temporary stream lives until the end of the statement and so outlasts the load.
    HRESULT Load(const std::vector<BYTE>& bytes) { return Persist()->Load(StreamOf(bytes).get()); }
    std::wstring Get(const wchar_t* name)
    {
        VARIANT v;
        HRESULT hr = m_cpm->GetAmbientValue(name, &v);
        // Strings are shown with their stored length, as in "xy|2", so that a wrong length or a
        // terminator counted as text becomes visible.
        std::wstring text = hr == S_FALSE   ? L"<none>"
                            : v.vt == VT_I4 ? std::to_wstring(v.lVal)
                            : v.vt == VT_BSTR
                                ? std::wstring(v.bstrVal) + L"|" + std::to_wstring(SysStringLen(v.bstrVal))
                                : L"<type " + std::to_wstring(v.vt) + L">";
        VariantClear(&v);
        return text;
    }
    // A set, because the tests rely on which names exist and not on the order of the manager's
    // table.
    std::set<std::wstring> Names()
    {
        ComPtr<IKqEnumPropertyNames> names;
        EXPECT_EQ(m_cpm->EnumPropertyNames(names.put()), S_OK);
        std::set<std::wstring> out;
        wchar_t* name = nullptr;
        while (names->Next(1, &name, nullptr) == S_OK) {
            out.insert(name);
            // Each name is an allocation of its own that the caller frees.
            CoTaskMemFree(name);
        }
        return out;
    }

    ComPtr<IKqCurrentProperties> m_cpm;
    ComPtr<IKQNotifier> m_notifier;
};

// Saved from a manager holding "A" = 7 and "Name" = "xy" (both persistable),
// a run-time value and a null object: chunk 'CPM ' version '0200' holding
// 'ATOM' (two entries, "Name" first: its chain comes before that of "A") and
// an empty 'PUNK'.
const std::vector<BYTE> kSaved = {
    0x20, 0x4D, 0x50, 0x43, 0x30, 0x30, 0x32, 0x30, 0x42, 0x00, 0x00, 0x00, // 'CPM ' '0200' 66
    0x4D, 0x4F, 0x54, 0x41, 0x30, 0x30, 0x31, 0x30, 0x26, 0x00, 0x00, 0x00, // 'ATOM' '0100' 38
    0x02, 0x00, 0x00, 0x00,                                                 // two entries
    0x04, 0x00, 0x00, 0x00, 'N',  0,    'a',  0,    'm',  0,    'e',  0,    // "Name"
    0x08, 0x00, 0x02, 0x00, 0x00, 0x00, 'x',  0,    'y',  0,                // VT_BSTR "xy"
    0x01, 0x00, 0x00, 0x00, 'A',  0,                                        // "A"
    0x03, 0x00, 0x07, 0x00, 0x00, 0x00,                                     // VT_I4 7
    0x4B, 0x4E, 0x55, 0x50, 0x30, 0x30, 0x31, 0x30, 0x04, 0x00, 0x00, 0x00, // 'PUNK' '0100' 4
    0x00, 0x00, 0x00, 0x00,                                                 // no entries
};

TEST_F(CurrentProperties, RegisteredDefaultsTheApplicationOverTheFamily)
{
    const std::wstring family = VersionKey(false, L"User Preferences");
    const std::wstring application = VersionKey(true, L"User Preferences");
    // The same name is registered for the family with 10 and for the application with 20; the
    // check below expects 20.
    WriteDefault(family, L"KQ Number of Undo Levels", {0x03, 0x00}, {10, 0, 0, 0});
    WriteDefault(application, L"KQ Number of Undo Levels", {0x03, 0x00}, {20, 0, 0, 0});
    WriteDefault(family, L"No Type", {}, {1, 0, 0, 0});
    WriteDefault(family, L"Unknown Type", {0x42, 0x42}, {1, 0, 0, 0});
    // Two bytes of data are too few for a VT_I4, which needs four, so the entry is skipped.
    WriteDefault(family, L"Short Value", {0x03, 0x00}, {1, 0});
    // A name of 300 characters is not taken in. The entry after it checks that the reading goes on
    // past it and does not stop there.
    WriteDefault(family, std::wstring(300, L'L').c_str(), {0x03, 0x00}, {1, 0, 0, 0});
    WriteDefault(family, L"ZZ After The Long Name", {0x03, 0x00}, {9, 0, 0, 0});
    // A value set before Init gives way to the default.
    VARIANT before = Int(3);
    // S_FALSE because the name is new. The 3 set here is replaced by the registered 20 when Init
    // runs.
    ASSERT_EQ(m_cpm->SetValue(L"KQ Number of Undo Levels", &before), S_FALSE);
    Start();

    EXPECT_EQ(Get(L"KQ Number of Undo Levels"), L"20");
    EXPECT_EQ(Get(L"KQ Layout Preferences"), L"Classic Layouts|15"); // registered by the module itself
    EXPECT_EQ(Get(L"KQ_MiniDump_Max_File"), L"21");
    EXPECT_EQ(Get(L"ZZ After The Long Name"), L"9");
    for (const wchar_t* skipped : {L"No Type", L"Unknown Type", L"Short Value"})
        EXPECT_EQ(m_cpm->QueryProperty(skipped), S_FALSE) << platform::ToUtf8(skipped);

    // A second Init changes nothing and reads nothing.
    WriteDefault(application, L"KQ Number of Undo Levels", {0x03, 0x00}, {30, 0, 0, 0});
    // The registry now says 30, so a second reading would show up in the value below.
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(m_cpm->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    EXPECT_EQ(generic->Init(), S_FALSE);
    EXPECT_EQ(Get(L"KQ Number of Undo Levels"), L"20");

    // Only the persistable defaults are saved.
    KQStreamHelper reader(StreamOf(Saved()).get());
    ULONG version = 0;
    // The tag is stored low byte first: 0x43504D20 appears in the stream as 20 4D 50 43, as at the
    // start of kSaved. The ATOM chunk lies inside this one, so the two are opened in this order.
    ASSERT_EQ(reader.ChunkReadOpen(0x43504D20u, &version), S_OK); // 'CPM '
    ASSERT_EQ(reader.ChunkReadOpen(0x41544F4Du, &version), S_OK); // 'ATOM'
    ULONG count = 0;
    ASSERT_EQ(reader.GetULong(&count), S_OK);
    EXPECT_EQ(count, 3u); // the undo levels, the layout and the last name, not the dump count
}

TEST_F(CurrentProperties, ChangesAreAnnouncedOncePerRealChange)
{
    Start();
    RecordingSink sink;
    // Registered for the one name "V", so defaults and other properties do not appear in the
    // record.
    ASSERT_EQ(m_notifier->Register(&sink, L"V", nullptr), S_OK);
    VARIANT one = Int(1);
    VARIANT two = Int(2);
    VARIANT empty;
    VariantInit(&empty);

    // The five calls cover a new name (S_FALSE), the same value again (S_OK, not announced),
    // another value, removal by an empty variant, and removal of a name that is no longer there
    // (E_FAIL). This makes three announcements.
    EXPECT_EQ(m_cpm->SetValue(L"V", &one), S_FALSE);
    EXPECT_EQ(m_cpm->SetValue(L"V", &one), S_OK);
    EXPECT_EQ(m_cpm->SetRuntimeValue(L"V", &two), S_OK);
    EXPECT_EQ(m_cpm->SetValue(L"V", &empty), S_OK);
    EXPECT_EQ(m_cpm->SetValue(L"V", &empty), E_FAIL);
    EXPECT_EQ(sink.calls, (std::vector<std::wstring>{L"V=1", L"V=2", L"V"}));
    EXPECT_EQ(m_cpm->QueryProperty(L"V"), S_FALSE);
    EXPECT_EQ(Get(L"V"), L"<none>");
    EXPECT_EQ(m_cpm->SetValue(nullptr, &one), E_POINTER);
    EXPECT_EQ(m_cpm->GetAmbientValue(L"V", nullptr), E_POINTER);
    // The sink is on the stack, so the notifier must let go of it before the test returns.
    m_notifier->Unregister(&sink, L"V");
}

TEST_F(CurrentProperties, AValueOfAnotherTypeIsRefusedAndChangesNothing)
{
    Start();
    RecordingSink sink;
    m_notifier->Register(&sink, L"P", nullptr);
    VARIANT seven = Int(7);
    ASSERT_EQ(m_cpm->SetValue(L"P", &seven), S_FALSE);
    BstrValue text(L"seven");
    // The property was made as VT_I4 and keeps its type; a string is refused instead of replacing
    // it.
    EXPECT_EQ(m_cpm->SetRuntimeValue(L"P", &text.v), E_FAIL);
    EXPECT_EQ(Get(L"P"), L"7");
    // The one call is from setting 7; the refused value was not announced.
    EXPECT_EQ(sink.calls.size(), 1u);
    // Still persistable: the refused run-time set did not take the mark away.
    std::vector<BYTE> saved = Saved();
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(m_cpm->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    // Term empties the table, so the 7 read afterwards has to come from the saved stream.
    generic->Term();
    ASSERT_EQ(Load(saved), S_OK);
    EXPECT_EQ(Get(L"P"), L"7");
    m_notifier->Unregister(&sink, L"P");
}

TEST_F(CurrentProperties, SaveWritesThePinnedStreamAndLoadReadsItBack)
{
    // No Init: no registered defaults join the table.
    VARIANT seven = Int(7);
    // Set as a run-time value below, so it must be absent from the saved stream.
    VARIANT runtime = Int(1);
    BstrValue xy(L"xy");
    VARIANT object;
    VariantInit(&object);
    object.vt = VT_UNKNOWN;
    // A null object adds no entry to the object chunk, whose count stays 0.
    object.punkVal = nullptr;
    m_cpm->SetValue(L"A", &seven);
    m_cpm->SetValue(L"Name", &xy.v);
    m_cpm->SetRuntimeValue(L"R", &runtime);
    m_cpm->SetValue(L"U", &object);
    EXPECT_EQ(Saved(), kSaved);

    // A later SetValue makes the run-time value persistable.
    m_cpm->SetValue(L"R", &runtime);
    std::vector<BYTE> withR = Saved();
    EXPECT_GT(withR.size(), kSaved.size());

    Start();
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(m_cpm->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    // Drops the values set above, so that loading "A" is a real change. With the old 7 still in
    // place, it would not be announced.
    generic->Term();
    generic->Init();
    RecordingSink sink;
    m_notifier->Register(&sink, L"A", nullptr);
    ASSERT_EQ(Load(kSaved), S_OK);
    EXPECT_EQ(Get(L"A"), L"7");
    EXPECT_EQ(Get(L"Name"), L"xy|2");
    // One announcement, for the name the sink was registered for; "Name" was loaded as well but
    // has no sink.
    EXPECT_EQ(sink.calls, std::vector<std::wstring>{L"A=7"});
    m_notifier->Unregister(&sink, L"A");
}

TEST_F(CurrentProperties, TheOlderStreamFormLoads)
{
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        // The writer has a scope of its own and is gone before the stream is read back.
        KQStreamHelper writer(stream.get());
        VARIANT five = Int(5);
        writer.ChunkWriteOpen(0x43504D20u, 0x30313030); // 'CPM ' '0100'
        // The older form puts a count and the entries straight into the outer chunk. In each entry
        // the value comes before the name, the reverse of the newer form.
        writer.PutULong(1);
        writer.PutVariant(&five);
        writer.PutKQROString(L"Old form");
        writer.ChunkWriteClose();
        // The writes above are not checked one by one; the status covers them together.
        ASSERT_EQ(writer.GetStatus(), S_OK);
    }
    ASSERT_EQ(Load(Bytes(stream.get())), S_OK);
    EXPECT_EQ(Get(L"Old form"), L"5");
    // Start was not called, so no registered defaults stand beside the loaded name.
    EXPECT_EQ(Names(), std::set<std::wstring>{L"Old form"});
}

TEST_F(CurrentProperties, BadStreamsAreRefusedWithNothingChanged)
{
    Start();
    // The table has "A" as 1 while kSaved carries "A" as 7 and a "Name", so a stream applied even
    // in part would show in the value, in the names or at the sink.
    VARIANT kept = Int(1);
    m_cpm->SetValue(L"A", &kept);
    RecordingSink sink;
    m_notifier->Register(&sink, L"A", nullptr);
    m_notifier->Register(&sink, L"Name", nullptr);

    // Overwrites bytes of a good stream without changing its length, so the patch must end within
    // kSaved.
    auto patched = [](std::size_t at, std::vector<BYTE> with) {
        std::vector<BYTE> bytes = kSaved;
        std::copy(with.begin(), with.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
        return bytes;
    };
    struct Case {
        const char* what;
        std::vector<BYTE> bytes;
        HRESULT expected; // 0: any failure
    };
    // The offsets follow kSaved: 0 is the outer tag, 4 its version, 16 the version of the ATOM
    // chunk and 24 its entry count. Cutting at 45 ends within the length of the string "xy".
    // Cutting at 62 leaves both values readable and drops the object chunk, so a load that applied
    // values as it read them would fail here.
    const Case cases[] = {
        {"foreign chunk", patched(0, {'X', 'X', 'X', 'X'}), STG_E_INVALIDHEADER},
        {"unknown version", patched(4, {0x30, 0x30, 0x33, 0x30}), E_FAIL},
        {"value chunk of another version", patched(16, {0x30, 0x30, 0x32, 0x30}), E_UNEXPECTED},
        {"huge count", patched(24, {0xFF, 0xFF, 0xFF, 0x7F}), E_FAIL},
        {"cut in the header", {kSaved.begin(), kSaved.begin() + 8}, 0},
        {"cut in a value", {kSaved.begin(), kSaved.begin() + 45}, 0},
        {"cut before the objects", {kSaved.begin(), kSaved.begin() + 62}, 0},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one manager, so each of them also relies on the earlier ones having
        // changed nothing.
        HRESULT hr = Load(c.bytes);
        if (c.expected)
            EXPECT_EQ(hr, c.expected);
        else
            EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(Get(L"A"), L"1");
        EXPECT_EQ(m_cpm->QueryProperty(L"Name"), S_FALSE);
        EXPECT_TRUE(sink.calls.empty());
    }
    EXPECT_EQ(Persist()->Load(nullptr), E_POINTER);
    // The sink was registered under two names and has to be taken off both.
    m_notifier->Unregister(&sink, L"A");
    m_notifier->Unregister(&sink, L"Name");
}

TEST_F(CurrentProperties, NamesAreEnumerated)
{
    for (const wchar_t* name : {L"one", L"two", L"three"}) {
        VARIANT v = Int(1);
        m_cpm->SetValue(name, &v);
    }
    EXPECT_EQ(Names(), (std::set<std::wstring>{L"one", L"two", L"three"}));

    ComPtr<IKqEnumPropertyNames> names;
    ASSERT_EQ(m_cpm->EnumPropertyNames(names.put()), S_OK);
    wchar_t* got[4] = {};
    // Asking for more than one name needs a place for the number fetched. The refused call does
    // not move the position, as the counts below show.
    EXPECT_EQ(names->Next(2, got, nullptr), E_INVALIDARG);
    EXPECT_EQ(names->Skip(1), S_OK);
    ComPtr<IKqEnumPropertyNames> clone;
    // The clone starts at the position of the original, after the one name skipped.
    ASSERT_EQ(names->Clone(clone.put()), S_OK);
    ULONG fetched = 0;
    // Four are asked for and two of the three are left, so both are delivered and S_FALSE tells
    // that there were fewer.
    EXPECT_EQ(names->Next(4, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    ULONG fromClone = 0;
    wchar_t* again[2] = {};
    // Exactly the two remaining names are asked for, which gives S_OK. Reading from the original
    // before did not move the clone.
    EXPECT_EQ(clone->Next(2, again, &fromClone), S_OK);
    for (ULONG i = 0; i < 2; ++i) {
        // Both enumerations return the same names as separate allocations, so each copy is freed.
        EXPECT_STREQ(got[i], again[i]);
        CoTaskMemFree(got[i]);
        CoTaskMemFree(again[i]);
    }
    // The original is at its end. After Reset, skipping exactly three names succeeds again.
    EXPECT_EQ(names->Skip(1), S_FALSE);
    names->Reset();
    EXPECT_EQ(names->Skip(3), S_OK);
}

} // namespace
