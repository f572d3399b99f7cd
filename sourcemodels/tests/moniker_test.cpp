// Project monikers: their names, persistence and comparison, binding them to
// documents, and opening or creating a document in one call.
#include "moniker_double.h"
#include "project_manager_double.h"
#include "server_log.h"
#include "test_document.h"

#include <ovt/binding.h>
#include <ovt/compound_files.h>
#include <ovt/moniker.h>
#include <ovt/process_rot.h>

#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <corbel/stream_helper.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using ovt_test::CLSID_TestDocument;
using ovt_test::CTestDocument;
using platform::ComPtr;

namespace {

// These two must agree with what the moniker's Load accepts, because one test writes a stream by
// hand with them. Read from the high byte down, the version's bytes are the characters 0, 1, 0, 0.
constexpr ULONG kChunk = 0x8AE89451;
constexpr ULONG kVersion0100 = 0x30313030;

// Takes over the string and frees it, so the argument must not be used afterwards. A null string
// gives an empty result, and the stored length is used instead of searching for a terminator.
std::wstring Text(BSTR text)
{
    std::wstring copy = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return copy;
}

// The counterpart for strings from the task allocator, which need a different release function
// from a BSTR.
std::wstring TaskText(LPOLESTR text)
{
    std::wstring copy = text ? text : L"";
    CoTaskMemFree(text);
    return copy;
}

// An object registered in the process table that hands out items by name.
class ItemContainer final : public IOleItemContainer {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IOleItemContainer || riid == IID_IOleContainer ||
            riid == IID_IParseDisplayName) {
            *ppv = static_cast<IOleItemContainer*>(this);
            AddRef();
            return S_OK;
        }
        return *ppv = nullptr, E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Zero frees nothing: the container lives on the test's stack and must be revoked from the
    // table before it goes out of scope.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    STDMETHODIMP EnumObjects(DWORD, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP LockContainer(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP GetObject(LPOLESTR item, DWORD speed, IBindCtx* context, REFIID riid, void** out) override
    {
        // The arguments are recorded for the test to inspect. The container then returns itself in
        // place of an item, so a binding can succeed without a second object.
        asked = item;
        askedSpeed = speed;
        hadContext = context != nullptr;
        return QueryInterface(riid, out);
    }
    STDMETHODIMP GetObjectStorage(LPOLESTR, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP IsRunning(LPOLESTR) override { return S_FALSE; }

    ULONG refs = 1;
    std::wstring asked;
    DWORD askedSpeed = 0;
    bool hadContext = false;
};

// An item name within a container: displayed as "!<name>".
class ItemMoniker final : public ovt_test::MonikerDouble {
public:
    explicit ItemMoniker(std::wstring name) : m_name(std::move(name)) {}
    STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* out) override
    {
        // The separator is part of the display name, so a composite's text is simply its parts'
        // texts joined. The extra element in the allocation is for the terminator, and the caller
        // frees the memory.
        const std::wstring text = L"!" + m_name;
        *out = static_cast<LPOLESTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        std::wcscpy(*out, text.c_str());
        return S_OK;
    }
    // Equality is identity here: two items with the same name are still different.
    STDMETHODIMP IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    STDMETHODIMP Hash(DWORD* hash) override
    {
        *hash = 7;
        // A constant is a valid hash, since equal monikers only have to agree on it.
        return S_OK;
    }
    STDMETHODIMP IsSystemMoniker(DWORD* kind) override
    {
        *kind = MKSYS_NONE;
        // Not being a system moniker keeps this from being taken for a file moniker, whose path
        // could be merged into another name.
        return S_OK;
    }

private:
    std::wstring m_name;
};

// Adds to the project fixture a second project, a mode without user interface and a fresh server
// log. Its helpers create, save, load and display monikers, so each test can state only what
// differs.
class Monikers : public ovt_test::ProjectTest {
protected:
    // The shared folder is set up once for the whole suite and removed after the last test, not
    // between tests.
    static void SetUpTestSuite() { s_shared = ovt_test::UseOwnSharedFolder("ovt_moniker_shared"); }
    static void TearDownTestSuite() { fs::remove_all(s_shared); }
    static inline fs::path s_shared;

    void SetUp() override
    {
        // The base must run first, because `m_folder` and the manager used below belong to it.
        ProjectTest::SetUp();
        // The running mode is process-wide, so it is remembered here and put back in TearDown;
        // otherwise it would leak into later tests.
        m_mode = KQGetRunningMode();
        KQSetRunningMode(KQRUNMODE_NOUI);
        // Starting new log files keeps messages from earlier tests out of what `Told` returns.
        KQServerRotateLogFiles();
        m_other = m_folder / "Other";
        fs::create_directories(m_other);
        // As the first entry in the list, this project gets the identifier beginning with 00000002
        // that the expected paths contain.
        m_manager.others.push_back(platform::FromUtf8(m_other.string()));
    }
    void TearDown() override
    {
        KQSetRunningMode(m_mode);
        ProjectTest::TearDown();
    }

    // A null link stands for the current project. If creation fails, the expectation is recorded
    // and the null pointer is returned, so a caller that uses the result at once will crash after
    // the report.
    ComPtr<IOvtMoniker> Make(const tagKQProjectLinkStruct* link, const wchar_t* path)
    {
        ComPtr<IOvtMoniker> moniker;
        EXPECT_EQ(
            CfxCreateInstance(CLSID_OvtMoniker, nullptr, IID_IOvtMoniker, reinterpret_cast<void**>(moniker.put())),
            S_OK);
        if (moniker) {
            EXPECT_EQ(moniker->Init(link, path), S_OK);
        }
        return moniker;
    }
    static ComPtr<IMoniker> AsMoniker(IUnknown* object)
    {
        // The query adds a reference of its own, so a caller may pass a pointer from a temporary:
        // the moniker survives when that temporary is destroyed at the end of the statement.
        ComPtr<IMoniker> moniker;
        EXPECT_EQ(object->QueryInterface(IID_IMoniker, reinterpret_cast<void**>(moniker.put())), S_OK);
        return moniker;
    }
    static std::wstring Display(IMoniker* moniker)
    {
        // A bind context is mandatory; the moniker refuses a null one with E_INVALIDARG.
        ComPtr<IBindCtx> context;
        EXPECT_EQ(CreateBindCtx(0, context.put()), S_OK);
        LPOLESTR name = nullptr;
        EXPECT_EQ(moniker->GetDisplayName(context.get(), nullptr, &name), S_OK);
        return TaskText(name);
    }
    static ComPtr<IStream> Saved(IMoniker* moniker)
    {
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        // TRUE tells the moniker to clear its dirty flag, which the round-trip test relies on.
        EXPECT_EQ(moniker->Save(stream.get(), TRUE), S_OK);
        LARGE_INTEGER start{};
        // Saving leaves the position at the end, so the stream is rewound to let the caller load
        // from it directly.
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        return stream;
    }
    // The moniker is returned whether or not loading succeeds, and the load result is checked
    // against `expected`.
    static ComPtr<IMoniker> Loaded(IStream* stream, HRESULT expected = S_OK)
    {
        ComPtr<IMoniker> moniker;
        EXPECT_EQ(CfxCreateInstance(CLSID_OvtMoniker, nullptr, IID_IMoniker, reinterpret_cast<void**>(moniker.put())),
                  S_OK);
        EXPECT_EQ(moniker->Load(stream), expected);
        return moniker;
    }
    // A test document at `path` holding `value`.
    static void WriteDocument(const std::wstring& path, const std::string& value)
    {
        // The parent folder, such as clips or backup, may not exist yet.
        fs::create_directories(fs::path(platform::ToUtf8(platform::PosixPathOf(path.c_str()))).parent_path());
        ComPtr<IPersistFile> file;
        ASSERT_TRUE(SUCCEEDED(KQOpenOrCreateCompoundFile(path.c_str(), 0, CLSID_TestDocument, IID_IPersistFile,
                                                         reinterpret_cast<void**>(file.put()))));
        // Creating the file also creates a test document, which records itself in `last`. That is
        // the way to reach its value before saving. A failed ASSERT leaves only this helper, not
        // the test that called it.
        CTestDocument::last->value = value;
        ASSERT_EQ(KQSaveCompoundFile(file.get(), nullptr, TRUE), S_OK);
    }
    // What the user was told since the test began.
    static std::wstring Told() { return ovt_test::ServerLogText(); }

    KQRunningMode m_mode{};
    fs::path m_other;
};

TEST_F(Monikers, SourceModelsAreNamedByFileAndOtherDocumentsByTheirRelativePath)
{
    // The first two rows show that the folder given is dropped for a source model and rebuilt from
    // the project, and that the extension is recognised in any case. The last row shows that the
    // extension must stand at the end: with .bak after it, the path stays an ordinary relative
    // one.
    const struct {
        const wchar_t* path;
        const wchar_t* name;
        std::wstring display; // after the project folder
    } cases[] = {
        {L"C:/P/system/sourcemodels/x/Tape 1.TapeSrcMdl", L"Tape 1.TapeSrcMdl",
         L"/system/sourcemodels/{00000001-0000-0000-0000-000000000000}/Tape 1.TapeSrcMdl"},
        {L"models/Std.STDSRCMDL", L"Std.STDSRCMDL",
         L"/system/sourcemodels/{00000001-0000-0000-0000-000000000000}/Std.STDSRCMDL"},
        {L"clips/a.clp", L"clips/a.clp", L"/clips/a.clp"},
        {L"a.TapeSrcMdl.bak", L"a.TapeSrcMdl.bak", L"/a.TapeSrcMdl.bak"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.path));
        ComPtr<IOvtMoniker> moniker = Make(nullptr, c.path);
        BSTR name = nullptr;
        EXPECT_EQ(moniker->GetName(&name), S_OK);
        EXPECT_EQ(Text(name), c.name);
        EXPECT_EQ(Display(AsMoniker(moniker.get()).get()), Project() + c.display);
    }
    // A link names the other project: its folder and identifier.
    tagKQProjectLinkStruct* other = m_manager.NewLink(platform::FromUtf8(m_other.string()));
    ComPtr<IOvtMoniker> model = Make(other, L"Tape 2.TapeSrcMdl");
    // Freeing the link before the name is read proves that the moniker keeps its own copy of the
    // project's data.
    m_manager.FreeProjectLink(other);
    EXPECT_EQ(Display(AsMoniker(model.get()).get()),
              platform::FromUtf8(m_other.string()) +
                  L"/system/sourcemodels/{00000002-0000-0000-0000-000000000000}/Tape 2.TapeSrcMdl");
    // The link handed out belongs to the caller and goes back through the moniker's own
    // FreeProjectLink.
    tagKQProjectLinkStruct* link = nullptr;
    ASSERT_EQ(model->GetProjectLink(&link), S_OK);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(std::wstring(link->localFolder), platform::FromUtf8(m_other.string()));
    EXPECT_EQ(model->FreeProjectLink(link), S_OK);
}

TEST_F(Monikers, CallsOutOfTurnAndNullArgumentsAreRefused)
{
    ComPtr<IOvtMoniker> fresh;
    ASSERT_EQ(CfxCreateInstance(CLSID_OvtMoniker, nullptr, IID_IOvtMoniker, reinterpret_cast<void**>(fresh.put())),
              S_OK);
    BSTR name = nullptr;
    tagKQProjectLinkStruct* link = nullptr;
    // Before Init or Load the moniker has no name, and reading, comparing or saving it gives
    // E_FAIL. Wrong arguments give E_INVALIDARG or E_POINTER instead.
    EXPECT_EQ(fresh->GetName(&name), E_FAIL);
    EXPECT_EQ(fresh->GetProjectLink(&link), E_FAIL);
    EXPECT_EQ(fresh->IsEqualTo(nullptr, L"a", 1), E_FAIL);
    // This refusal must not use up the single Init, because the valid call further down still has
    // to succeed.
    EXPECT_EQ(fresh->Init(nullptr, nullptr), E_INVALIDARG);
    // A second interface on the same object, not a copy: it gains a name when `fresh` is
    // initialised below.
    ComPtr<IMoniker> unnamed = AsMoniker(fresh.get());
    ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    EXPECT_EQ(unnamed->Save(stream.get(), TRUE), E_FAIL);
    ULARGE_INTEGER size{};
    EXPECT_EQ(unnamed->GetSizeMax(&size), E_FAIL);

    ASSERT_EQ(fresh->Init(nullptr, L"a.clp"), S_OK);
    // A moniker can be named only once. Its hash and equality depend on the name, so a change
    // would break tables that already hold it.
    EXPECT_EQ(fresh->Init(nullptr, L"b.clp"), E_UNEXPECTED);
    EXPECT_EQ(fresh->GetName(nullptr), E_INVALIDARG);
    EXPECT_EQ(fresh->IsEqualTo(nullptr, nullptr, 1), E_INVALIDARG);
    EXPECT_EQ(unnamed->Load(nullptr), E_POINTER);
    EXPECT_EQ(unnamed->IsEqual(nullptr), E_INVALIDARG);
    EXPECT_EQ(unnamed->Hash(nullptr), E_POINTER);
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    LPOLESTR display = nullptr;
    EXPECT_EQ(unnamed->GetDisplayName(nullptr, nullptr, &display), E_INVALIDARG);
    IUnknown* object = nullptr;
    EXPECT_EQ(unnamed->BindToObject(nullptr, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)), E_INVALIDARG);
    EXPECT_EQ(unnamed->BindToStorage(context.get(), nullptr, IID_IStream, reinterpret_cast<void**>(&object)),
              E_INVALIDARG);
    IMoniker* reduced = nullptr;
    // The result is the moniker itself with a reference added, which is why it is released two
    // lines on.
    EXPECT_EQ(unnamed->Reduce(context.get(), 0, nullptr, &reduced), MK_S_REDUCED_TO_SELF);
    EXPECT_EQ(reduced, unnamed.get());
    reduced->Release();
    EXPECT_EQ(unnamed->Reduce(nullptr, 0, nullptr, &reduced), E_INVALIDARG);
    IMoniker* anything = nullptr;
    EXPECT_EQ(unnamed->CommonPrefixWith(unnamed.get(), &anything), E_NOTIMPL);
    EXPECT_EQ(anything, nullptr);
}

TEST_F(Monikers, SavedAndLoadedMonikersAreEqualWithTheSameHash)
{
    tagKQProjectLinkStruct* other = m_manager.NewLink(platform::FromUtf8(m_other.string()));
    // The casts are needed because a braced list must hold elements of one type, and a bare
    // nullptr has another.
    for (const tagKQProjectLinkStruct* link :
         {static_cast<const tagKQProjectLinkStruct*>(nullptr), static_cast<const tagKQProjectLinkStruct*>(other)}) {
        SCOPED_TRACE(link ? "other project" : "current project");
        ComPtr<IMoniker> original = AsMoniker(Make(link, L"Tape 1.TapeSrcMdl").get());
        // A newly named moniker counts as changed until it is saved with the flag to clear that
        // state.
        EXPECT_EQ(original->IsDirty(), S_OK);
        ULARGE_INTEGER size{};
        ASSERT_EQ(original->GetSizeMax(&size), S_OK);
        ComPtr<IStream> stream = Saved(original.get());
        EXPECT_EQ(original->IsDirty(), S_FALSE);
        STATSTG stat{};
        ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
        // The size announced must equal the bytes written. COM asks only for an upper bound, but
        // this test holds the moniker to the exact number.
        EXPECT_EQ(stat.cbSize.QuadPart, size.QuadPart);

        ComPtr<IMoniker> copy = Loaded(stream.get());
        EXPECT_EQ(copy->IsDirty(), S_FALSE);
        EXPECT_EQ(copy->IsEqual(original.get()), S_OK);
        // Equality is checked from both sides, since each moniker runs its own comparison.
        EXPECT_EQ(original->IsEqual(copy.get()), S_OK);
        DWORD a = 0, b = 0;
        ASSERT_EQ(original->Hash(&a), S_OK);
        ASSERT_EQ(copy->Hash(&b), S_OK);
        // Equal monikers need equal hashes, or a table that searches by hash would miss the copy.
        EXPECT_EQ(a, b);
        EXPECT_EQ(Display(copy.get()), Display(original.get()));
    }
    // Another name, another kind or another project is another moniker.
    ComPtr<IMoniker> here = AsMoniker(Make(nullptr, L"Tape 1.TapeSrcMdl").get());
    // Each comparison changes one thing. The temporaries last until the end of the statement, so
    // the raw pointers stay valid during the call.
    EXPECT_EQ(here->IsEqual(AsMoniker(Make(nullptr, L"Tape 2.TapeSrcMdl").get()).get()), S_FALSE);
    EXPECT_EQ(here->IsEqual(AsMoniker(Make(other, L"Tape 1.TapeSrcMdl").get()).get()), S_FALSE);
    ComPtr<IOvtMoniker> relative = Make(nullptr, L"Tape 1.clp");
    // The same text compared as another kind is not equal, so the kind is part of the identity.
    EXPECT_EQ(relative->IsEqualTo(nullptr, L"Tape 1.clp", OVT_MONIKER_SOURCE_MODEL), S_FALSE);
    EXPECT_EQ(relative->IsEqualTo(nullptr, L"Tape 1.clp", OVT_MONIKER_RELATIVE_PATH), S_OK);
    ComPtr<IMoniker> file;
    ASSERT_EQ(CreateFileMoniker(L"Tape 1.TapeSrcMdl", file.put()), S_OK);
    // A plain file moniker differs even with identical text, because its class is not that of the
    // project moniker.
    EXPECT_EQ(here->IsEqual(file.get()), S_FALSE);
    m_manager.FreeProjectLink(other);
}

// Version "0100" held the model's full path and no kind.
TEST_F(Monikers, OlderStreamsOfSourceModelsKeepTheFileNameOnly)
{
    // The first path ends in a source-model extension and is cut to its file name. The second has
    // a folder called system but no such extension, so it is kept whole as a relative path.
    const struct {
        const wchar_t* stored;
        const wchar_t* name;
        DWORD kind;
    } cases[] = {
        {L"F:/P/system/sourcemodels/{P}/Tape 1.TapeSrcMdl", L"Tape 1.TapeSrcMdl", OVT_MONIKER_SOURCE_MODEL},
        {L"media/system/a.clp", L"media/system/a.clp", OVT_MONIKER_RELATIVE_PATH},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.stored));
        ComPtr<IStream> stream;
        ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        {
            // The helper lives in its own block, so it is finished with the stream before the
            // rewind below.
            CKQStreamHelper out(stream.get());
            out.ChunkWriteOpen(kChunk, kVersion0100);
            // The order is part of the format: the project link first, here null for the current
            // project, then the text. Nothing is written for the kind, so Load has to derive it
            // from the path.
            m_manager.SaveProjectLink(stream.get(), nullptr);
            BSTR text = SysAllocString(c.stored);
            out.PutBSTR(text);
            SysFreeString(text);
            ASSERT_EQ(out.ChunkWriteClose(), S_OK);
        }
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        ComPtr<IMoniker> moniker = Loaded(stream.get());
        ComPtr<IOvtMoniker> ovt;
        ASSERT_EQ(moniker->QueryInterface(IID_IOvtMoniker, reinterpret_cast<void**>(ovt.put())), S_OK);
        EXPECT_EQ(ovt->IsEqualTo(nullptr, c.name, c.kind), S_OK);
    }
}

TEST_F(Monikers, DamagedStreamsLeaveTheMonikerUnnamed)
{
    // A valid stream is the starting point, so each variant differs from it by one defect.
    ComPtr<IStream> good = Saved(AsMoniker(Make(nullptr, L"Tape 1.TapeSrcMdl").get()).get());
    STATSTG stat{};
    ASSERT_EQ(good->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    ASSERT_EQ(good->Read(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr), S_OK);

    // Wraps a byte array in a new stream and rewinds it, as `Saved` does, so that loading begins
    // at the first byte.
    auto variant = [&](std::vector<BYTE> data) {
        ComPtr<IStream> stream;
        EXPECT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
        stream->Write(data.data(), static_cast<ULONG>(data.size()), nullptr);
        LARGE_INTEGER start{};
        stream->Seek(start, STREAM_SEEK_SET, nullptr);
        return stream;
    };
    std::vector<BYTE> badKind = bytes;
    // The offset is tied to the layout that Save writes. If a field before it changes size, this
    // test damages something else.
    badKind[12] = 7;
    std::vector<BYTE> otherChunk = bytes;
    otherChunk[0] ^= 0xFF;
    // The name's count claims more than the chunk holds.
    std::vector<BYTE> longName = bytes;
    // The stream ends with the name's 17 characters at 2 bytes each, preceded by a 4-byte count.
    // Going back 34 and then 4 bytes from the end finds the count, and adding 1 selects its second
    // byte. In little-endian order, 0x7F there makes the count at least 32512.
    longName[bytes.size() - 2 * 17 - 4 + 1] = 0x7F;
    // The traced index follows this order: cut after 10 bytes, last 3 bytes gone, changed kind,
    // changed chunk identifier, oversized name.
    const std::vector<std::vector<BYTE>> damaged = {std::vector<BYTE>(bytes.begin(), bytes.begin() + 10),
                                                    std::vector<BYTE>(bytes.begin(), bytes.end() - 3), badKind,
                                                    otherChunk, longName};
    for (size_t i = 0; i < damaged.size(); ++i) {
        SCOPED_TRACE(i);
        ComPtr<IStream> stream = variant(damaged[i]);
        ComPtr<IMoniker> moniker;
        ASSERT_EQ(CfxCreateInstance(CLSID_OvtMoniker, nullptr, IID_IMoniker, reinterpret_cast<void**>(moniker.put())),
                  S_OK);
        // Any failure code will do, since the damage is noticed at different stages.
        EXPECT_TRUE(FAILED(moniker->Load(stream.get())));
        ComPtr<IOvtMoniker> ovt;
        ASSERT_EQ(moniker->QueryInterface(IID_IOvtMoniker, reinterpret_cast<void**>(ovt.put())), S_OK);
        BSTR name = nullptr;
        // A failed load must leave the same state as a moniker never initialised, without half of
        // the data read so far.
        EXPECT_EQ(ovt->GetName(&name), E_FAIL);
        EXPECT_EQ(name, nullptr);
    }
}

TEST_F(Monikers, MonikersOfFilesBelongToTheProjectThatHoldsThem)
{
    const std::wstring inCurrent = Project() + L"/media/Clip One.clp";
    ComPtr<IMoniker> here;
    ASSERT_EQ(OvtCreateMoniker(inCurrent.c_str(), here.put()), S_OK);
    ComPtr<IOvtMoniker> ovt;
    ASSERT_EQ(here->QueryInterface(IID_IOvtMoniker, reinterpret_cast<void**>(ovt.put())), S_OK);
    // The pointer starts as a value that is not null, so the null expected below can only have
    // been written by the call.
    tagKQProjectLinkStruct* link = reinterpret_cast<tagKQProjectLinkStruct*>(1);
    ASSERT_EQ(ovt->GetProjectLink(&link), S_OK);
    EXPECT_EQ(link, nullptr) << "a file of the current project has no link";
    EXPECT_EQ(ovt->IsEqualTo(nullptr, L"media/Clip One.clp", OVT_MONIKER_RELATIVE_PATH), S_OK);

    // The folder x is not a project identifier. It disappears from the display name, which is
    // rebuilt with the owning project's identifier.
    const std::wstring inOther = platform::FromUtf8(m_other.string()) + L"/system/sourcemodels/x/Tape 1.TapeSrcMdl";
    ComPtr<IMoniker> there;
    ASSERT_EQ(OvtCreateMoniker(inOther.c_str(), there.put()), S_OK);
    EXPECT_EQ(Display(there.get()),
              platform::FromUtf8(m_other.string()) +
                  L"/system/sourcemodels/{00000002-0000-0000-0000-000000000000}/Tape 1.TapeSrcMdl");

    // This file lies beside both projects, inside neither, so there is no project it could be
    // named by.
    EXPECT_EQ(OvtCreateMoniker((m_folder / "elsewhere.clp").wstring().c_str(), there.put()), E_FAIL);
    EXPECT_EQ(OvtCreateMoniker(nullptr, there.put()), E_INVALIDARG);
    EXPECT_EQ(OvtCreateMonikerFromProjLink(nullptr, L"a", nullptr), E_INVALIDARG);
}

TEST_F(Monikers, ComposingWithAFileMonikerExtendsTheRelativeName)
{
    // The composite keeps a reference to its parts, so this part must outlive it.
    ItemMoniker item(L"x");
    ComPtr<IMoniker> folder = AsMoniker(Make(nullptr, L"media").get());
    ComPtr<IMoniker> file;
    ASSERT_EQ(CreateFileMoniker(L"a.clp", file.put()), S_OK);
    ComPtr<IMoniker> joined;
    // TRUE forbids a generic composite. Joining succeeds anyway because a file moniker's path can
    // be appended to the relative name, giving media/a.clp in a moniker of the same class.
    ASSERT_EQ(folder->ComposeWith(file.get(), TRUE, joined.put()), S_OK);
    EXPECT_EQ(Display(joined.get()), Project() + L"/media/a.clp");
    ComPtr<IOvtMoniker> ovt;
    EXPECT_EQ(joined->QueryInterface(IID_IOvtMoniker, reinterpret_cast<void**>(ovt.put())), S_OK);

    // An item cannot be merged into the path, so the same restriction now leads to a refusal and a
    // null result.
    EXPECT_EQ(folder->ComposeWith(&item, TRUE, joined.put()), MK_E_NEEDGENERIC);
    EXPECT_EQ(joined.get(), nullptr);
    // Without the restriction the two parts are kept side by side in a generic composite, whose
    // display name is both texts in order.
    ASSERT_EQ(folder->ComposeWith(&item, FALSE, joined.put()), S_OK);
    DWORD kind = 0;
    ASSERT_EQ(joined->IsSystemMoniker(&kind), S_OK);
    EXPECT_EQ(kind, MKSYS_GENERICCOMPOSITE);
    EXPECT_EQ(Display(joined.get()), Project() + L"/media!x");
    EXPECT_EQ(item.AddRef(), 3u); // its own reference, the composite's and this one
    item.Release();
    // Dropping the composite must give its reference back: the count is then the item's own 1 plus
    // the one just added.
    joined = nullptr;
    EXPECT_EQ(item.AddRef(), 2u);
    item.Release();
}

TEST_F(Monikers, BindingLoadsTheDocumentAndTestsForExistenceWithoutLoading)
{
    const std::wstring path = Project() + L"/clips/a.clp";
    ComPtr<IMoniker> moniker = AsMoniker(Make(nullptr, L"clips/a.clp").get());
    ComPtr<IPersistFile> file;
    EXPECT_EQ(OvtBindMoniker(moniker.get(), OVT_BIND_JUSTTESTEXISTENCE, ovt_test::kDocumentMode, IID_IPersistFile,
                             reinterpret_cast<void**>(file.put())),
              MK_E_NOOBJECT);
    EXPECT_FALSE(fs::exists(m_project / "clips")) << "a test for existence creates nothing";

    WriteDocument(path, "stored");
    // Clearing the record made by `WriteDocument` means that a document loaded by the next call
    // would show up here.
    CTestDocument::last = nullptr;
    EXPECT_EQ(OvtBindMoniker(moniker.get(), OVT_BIND_JUSTTESTEXISTENCE, ovt_test::kDocumentMode, IID_IPersistFile,
                             reinterpret_cast<void**>(file.put())),
              S_OK);
    EXPECT_EQ(CTestDocument::last, nullptr) << "nothing was loaded";
    ASSERT_EQ(OvtBindMoniker(moniker.get(), 0, ovt_test::kDocumentMode, IID_IPersistFile,
                             reinterpret_cast<void**>(file.put())),
              S_OK);
    ASSERT_NE(CTestDocument::last, nullptr);
    EXPECT_EQ(CTestDocument::last->value, "stored");

    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    // The first field must hold the structure's size. The mode set here applies to opening the
    // storage below, read-only and with other writers shut out.
    BIND_OPTS options{sizeof(BIND_OPTS), 0, STGM_READ | STGM_SHARE_DENY_WRITE, 0};
    ASSERT_EQ(context->SetBindOptions(&options), S_OK);
    ComPtr<IStorage> root;
    ASSERT_EQ(moniker->BindToStorage(context.get(), nullptr, IID_IStorage, reinterpret_cast<void**>(root.put())), S_OK);
    STATSTG stat{};
    ASSERT_EQ(root->Stat(&stat, STATFLAG_NONAME), S_OK);
    // The class identifier stored in the root tells which kind of document to create when the file
    // is bound.
    EXPECT_EQ(stat.clsid, CLSID_TestDocument);
    FILETIME changed{};
    EXPECT_EQ(moniker->GetTimeOfLastChange(context.get(), nullptr, &changed), S_OK);
    // The two halves are combined, so the test passes if either one was filled in.
    EXPECT_NE(changed.dwHighDateTime | changed.dwLowDateTime, 0u);
    EXPECT_EQ(AsMoniker(Make(nullptr, L"missing.clp").get())->GetTimeOfLastChange(context.get(), nullptr, &changed),
              MK_E_UNAVAILABLE);
}

TEST_F(Monikers, ARunningDocumentIsReturnedWithoutTouchingTheFile)
{
    ComPtr<IMoniker> moniker = AsMoniker(Make(nullptr, L"clips/never written.clp").get());
    ItemContainer running;
    DWORD cookie = 0;
    ASSERT_EQ(CProcROT::Get().Register(0, &running, moniker.get(), &cookie), S_OK);
    ComPtr<IUnknown> object;
    // A separately built moniker with the same name is used, so the running object has to be found
    // by equality and not by address.
    EXPECT_EQ(OvtBindMoniker(AsMoniker(Make(nullptr, L"clips/never written.clp").get()).get(), 0,
                             ovt_test::kDocumentMode, IID_IUnknown, reinterpret_cast<void**>(object.put())),
              S_OK);
    // COM identity is the IUnknown pointer. The casts follow the same route as the container's
    // QueryInterface, because another base class could give another address.
    EXPECT_EQ(object.get(), static_cast<IUnknown*>(static_cast<IOleItemContainer*>(&running)));
    ComPtr<IBindCtx> context;
    ASSERT_EQ(CreateBindCtx(0, context.put()), S_OK);
    EXPECT_EQ(moniker->IsRunning(context.get(), nullptr, nullptr), S_OK);
    object = nullptr;

    // The rest of a composite after a running container is that container's item.
    ItemMoniker item(L"track 2");
    // Declared after the item and therefore destroyed before it, so the composite's last release
    // still reaches a live object.
    ComPtr<IMoniker> composite;
    ASSERT_EQ(CreateGenericComposite(moniker.get(), &item, composite.put()), S_OK);
    ASSERT_EQ(OvtBindMoniker(composite.get(), 0, ovt_test::kDocumentMode, IID_IOleItemContainer,
                             reinterpret_cast<void**>(object.put())),
              S_OK);
    // The container receives the display name of the remaining part, separator included.
    EXPECT_EQ(running.asked, L"!track 2");
    EXPECT_EQ(running.askedSpeed, BINDSPEED_INDEFINITE);
    EXPECT_TRUE(running.hadContext);
    object = nullptr;
    // The registration has to end while the container still exists, since the container is a local
    // variable. The moniker then stops counting as running at once.
    EXPECT_EQ(CProcROT::Get().Revoke(cookie), S_OK);
    EXPECT_EQ(moniker->IsRunning(context.get(), nullptr, nullptr), S_FALSE);
    // Holds for the whole test: neither binding nor the running checks created the folder.
    EXPECT_FALSE(fs::exists(m_project / "clips"));
}

TEST_F(Monikers, ADocumentThatCannotBeLoadedIsReportedWithItsPath)
{
    fs::create_directories(m_project / "clips");
    // The 600 bytes are longer than a compound file's 512-byte header, so the content and not just
    // the length is wrong. The temporary stream closes at the end of the statement, before the
    // file is opened for binding.
    std::ofstream(m_project / "clips" / "bad.clp", std::ios::binary) << std::string(600, 'x');
    ComPtr<IMoniker> moniker = AsMoniker(Make(nullptr, L"clips/bad.clp").get());
    ComPtr<IPersistFile> file;
    EXPECT_TRUE(FAILED(OvtBindMoniker(moniker.get(), OVT_BIND_MAYBOTHERUSER, ovt_test::kDocumentMode, IID_IPersistFile,
                                      reinterpret_cast<void**>(file.put()))));
    // Without a user interface the message can be read from the server log. It must name the full
    // path, not the moniker's relative name.
    EXPECT_NE(Told().find(L"The file " + Project() + L"/clips/bad.clp could not be loaded."), std::wstring::npos)
        << platform::ToUtf8(Told());
}

TEST_F(Monikers, OpenOrCreateBindsAnExistingDocumentAndCreatesAMissingOne)
{
    // Resetting `last` before each call ensures that a document found there afterwards came from
    // that call.
    auto open = [](const std::wstring& path, ComPtr<IPersistFile>& file) {
        CTestDocument::last = nullptr;
        return OvtBindToOrCreateDocument(path.c_str(), 0, ovt_test::kDocumentMode, CLSID_TestDocument, IID_IPersistFile,
                                         reinterpret_cast<void**>(file.put()));
    };
    ComPtr<IPersistFile> file;
    const std::wstring fresh = Project() + L"/fresh.clp";
    // S_FALSE is a success code, so SUCCEEDED cannot tell a new document from an existing one; the
    // value itself has to be compared.
    EXPECT_EQ(open(fresh, file), S_FALSE) << "made new";
    ASSERT_NE(CTestDocument::last, nullptr);
    EXPECT_EQ(CTestDocument::last->value, "new");

    const std::wstring stored = Project() + L"/stored.clp";
    WriteDocument(stored, "stored");
    EXPECT_EQ(open(stored, file), S_OK);
    ASSERT_NE(CTestDocument::last, nullptr);
    EXPECT_EQ(CTestDocument::last->value, "stored");

    // Only a backup is left: the document is restored from it.
    const std::wstring lost = Project() + L"/lost.clp";
    // A document's backups are looked for in the folder backup beside it, under its name with _Bak
    // and a number before the extension.
    WriteDocument(Project() + L"/backup/lost_Bak0.clp", "from backup");
    // Restoring counts as opening an existing document, hence S_OK and not S_FALSE.
    EXPECT_EQ(open(lost, file), S_OK);
    ASSERT_NE(CTestDocument::last, nullptr);
    EXPECT_EQ(CTestDocument::last->value, "from backup");
    EXPECT_TRUE(fs::exists(m_project / "lost.clp"));

    // A damaged document without backups is moved aside and a new one made.
    std::ofstream(m_project / "broken.clp", std::ios::binary) << std::string(600, 'x');
    EXPECT_EQ(open(Project() + L"/broken.clp", file), S_FALSE);
    // The unreadable file is kept under its own name in the folder damaged, so its content is not
    // lost when the new document takes its place.
    EXPECT_TRUE(fs::exists(m_project / "damaged" / "broken.clp"));

    EXPECT_EQ(OvtBindToOrCreateDocument(nullptr, 0, 0, CLSID_TestDocument, IID_IPersistFile,
                                        reinterpret_cast<void**>(file.put())),
              E_INVALIDARG);
    // The path names a document that was created above, which leaves the null out pointer as the
    // reason for the refusal.
    EXPECT_EQ(OvtBindToOrCreateDocument(fresh.c_str(), 0, 0, CLSID_TestDocument, IID_IPersistFile, nullptr),
              E_INVALIDARG);
}

} // namespace
