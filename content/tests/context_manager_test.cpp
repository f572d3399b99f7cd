// The context manager over fake contexts made by class identifier from
// registry and context-file fixtures: loading with the allow-list of
// registered classes, switching with hooks and the default detour, the
// recent order, pushing and popping.
#include "undo_test_support.h"

#include "contexts/context_manager.h"

#include <dovrik/contexts.h>

#include <corbel/os_access_helper.h>
#include <corbel/storage_helpers.h>

#include <platform/file.h>
#include <platform/module.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// Classes the fixtures register, and one they do not.
constexpr GUID kClassA = {0xC0A1, 0x1111, 0x4111, {0x81, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kClassB = {0xC0A1, 0x1111, 0x4111, {0x81, 0, 0, 0, 0, 0, 0, 2}};
constexpr GUID kForeignClass = {0xC0A1, 0x1111, 0x4111, {0x81, 0, 0, 0, 0, 0, 0, 9}};
constexpr GUID kReason = {0x5EA5, 0, 0, {0, 0, 0, 0, 0, 0, 0, 5}};

// The letter is added to a fixed base in Data1, so 'A' (0x41) gives 0x1D000041. Listed and Current
// subtract the same base to get the letter back, so a change of the base here must be made in
// both.
GUID IdFor(wchar_t letter)
{
    return GUID{0x1D000000u + static_cast<ULONG>(letter), 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
}

// What the fakes report back to the test: calls in the order they arrive, and how often CreateFake
// was asked for a class.
struct Record {
    std::vector<std::wstring> calls;
    std::map<GUID, int> creations;
};
// Global because CreateFake is handed over as a plain function pointer and has no other way to
// reach the test. SetUp replaces it, so that counts and calls of an earlier test do not leak in.
Record g_record;

// A context whose identifier comes from the letter of its element name
// ("context A"); it can refuse to be left for some targets.
class FakeContext final : public IKQContext,
                          public IKQContextFlags,
                          public IKQContextSwitchHook,
                          public IKQCmdMapClient2 {
public:
    // The object starts with one reference, which belongs to whoever made it.
    explicit FakeContext(REFCLSID clsid) : m_clsid(clsid) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Each interface is cast to its own base, since the four bases lie at different addresses
        // in the object. The switch hook is offered just while the refused list has letters, so a
        // context that refuses nothing looks like one without a hook.
        if (riid == IID_IUnknown || riid == IID_IKQContext)
            *ppv = static_cast<IKQContext*>(this);
        else if (riid == IID_IKQContextFlags)
            *ppv = static_cast<IKQContextFlags*>(this);
        else if (riid == IID_IKQContextSwitchHook && !refused.empty())
            *ppv = static_cast<IKQContextSwitchHook*>(this);
        else if (riid == IID_IKQCmdMapClient2)
            *ppv = static_cast<IKQCmdMapClient2*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        // The count is kept in a local because m_refs is gone once the object has deleted itself.
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP InitFromStorage(IStorage*, const wchar_t* name) override
    {
        // The letter is the ninth character: in "context A" the word takes positions 0 to 6, the
        // space 7 and the letter 8. A shorter name must not reach this point.
        m_letter = name[8];
        // Tests find the live fake by its letter to change its behaviour after loading. Letters
        // must be unique within a test, as a second fake with the same letter would take over the
        // entry.
        All()[m_letter] = this;
        return S_OK;
    }
    STDMETHODIMP Terminate() override { return S_OK; }
    STDMETHODIMP GetIdentifier(GUID* id) override { return *id = IdFor(m_letter), S_OK; }
    STDMETHODIMP GetKind(GUID* kind) override { return *kind = m_clsid, S_OK; }
    STDMETHODIMP Enter(const GUID*, LONG, IKQContext*, IUnknown*) override
    {
        g_record.calls.push_back(std::wstring(L"enter ") + m_letter);
        return S_OK;
    }
    STDMETHODIMP Leave(const GUID*, const GUID*, LONG) override
    {
        g_record.calls.push_back(std::wstring(L"leave ") + m_letter);
        return S_OK;
    }
    // A preset's class is taken when it equals takenClass, which a test sets on the live object.
    // With the initial GUID_NULL a real class gets S_FALSE.
    STDMETHODIMP TakesClass(const GUID* objectClass) override { return *objectClass == takenClass ? S_OK : S_FALSE; }
    STDMETHODIMP TakesCommand(const GUID* command, IUnknown**, GUID* set) override
    {
        // The command is claimed under the same condition as the class: takenClass must be set,
        // and the command must be the one that applies a preset. The command set is written on
        // success alone.
        if (takenClass == GUID_NULL || *command != KQCMD_ApplyPreset)
            return E_NOTIMPL;
        *set = KQCMDSET_Contexts;
        return S_OK;
    }
    STDMETHODIMP ExecuteCmd(REFGUID, REFGUID, IKQExecContext*) override
    {
        g_record.calls.push_back(std::wstring(L"apply ") + m_letter);
        return S_OK;
    }
    STDMETHODIMP GetCmdEnableState(REFGUID, REFGUID, WORD*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFlagValue(LONG which, VARIANT* value) override
    {
        value->vt = VT_I4;
        // The flag reads 1 just for number 3 while listed is set; other numbers read 0 with S_OK,
        // not an error.
        value->lVal = which == 3 && listed ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP CanLeave(const GUID* target, const GUID*, LONG) override
    {
        // Refusal depends on the target: with refused set to "C", leaving for C fails while
        // leaving for D is allowed. The detour test rests on this difference.
        for (wchar_t letter : refused)
            if (*target == IdFor(letter))
                return E_FAIL;
        return S_OK;
    }
    STDMETHODIMP BeginSwitch(const GUID*, const GUID*, LONG, IUnknown** object) override
    {
        *object = nullptr;
        return S_OK;
    }
    STDMETHODIMP CancelSwitch(const GUID*, const GUID*, LONG, IUnknown*) override { return S_OK; }
    STDMETHODIMP EndSwitch(const GUID*, const GUID*, LONG, IUnknown*) override { return S_OK; }

    // The pointers are not counted. An entry lasts from InitFromStorage to the destructor, so a
    // test may use it while the manager still holds the context.
    static std::map<wchar_t, FakeContext*>& All()
    {
        static std::map<wchar_t, FakeContext*> all;
        return all;
    }

    bool listed = false;
    std::wstring refused;
    GUID takenClass = GUID_NULL;

private:
    // Private, so that a fake ends through Release and cannot be put on the stack. Erasing the
    // entry keeps All() from handing out a dead object to a later test.
    ~FakeContext() { All().erase(m_letter); }

    GUID m_clsid;
    wchar_t m_letter = L'?';
    std::atomic<ULONG> m_refs{1};
};

// A preset of one class, as the command's argument 0.
class FakePreset final : public dovrik_test::StackUnknown<IKQPreset, IID_IKQPreset> {
public:
    STDMETHODIMP Initialize(const wchar_t*, const wchar_t*, GUID) override { return E_NOTIMPL; }
    STDMETHODIMP SaveObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP LoadObject(IPersistStream*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDescription(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetAVIPreview(const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetThumbnail(HBITMAP) override { return E_NOTIMPL; }
    STDMETHODIMP GetDescription(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetAVIPreview(wchar_t*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetThumbnail(HBITMAP*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFormatTag(ULONG*) override { return E_NOTIMPL; }
    // The one question this preset answers. Class B is reported whatever the second argument says,
    // and the preset test sets takenClass to match it.
    STDMETHODIMP GetObjectCLSID(GUID* out, BOOL) override { return *out = kClassB, S_OK; }
    STDMETHODIMP GetObjectFamilies(GUID*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP IsObjectOfFamily(const GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP GetTimeSpan(double*, double*) override { return E_NOTIMPL; }
};

// The command's execution context, whose argument 0 is the preset.
class FakeExecution final : public dovrik_test::StackUnknown<IKQExecArguments, IID_IKQExecContext> {
public:
    // The argument is kept without a reference, so the preset must outlive this object.
    explicit FakeExecution(IUnknown* argument) : m_argument(argument) {}
    STDMETHODIMP SetParam(ULONG, const KQVARIANT*) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Reserved4)
    UNDO_TEST_RESERVED(Reserved5)
    UNDO_TEST_RESERVED(Reserved6)
    UNDO_TEST_RESERVED(Reserved7)
    UNDO_TEST_RESERVED(Reserved8)
    UNDO_TEST_RESERVED(Reserved9)
    STDMETHODIMP GetArgumentCount(ULONG* count) override { return *count = m_argument ? 1 : 0, S_OK; }
    UNDO_TEST_RESERVED(Reserved11)
    STDMETHODIMP SetValue(const wchar_t*, const KQVARIANT*) override { return E_NOTIMPL; }
    STDMETHODIMP GetValue(const wchar_t*, KQVARIANT*) override { return E_NOTIMPL; }
    UNDO_TEST_RESERVED(Reserved14)
    UNDO_TEST_RESERVED(Reserved15)
    STDMETHODIMP GetArgument(ULONG index, KQVARIANT* out) override
    {
        // The result is initialised before the index is checked, so a refused call still leaves a
        // variant that can be cleared.
        KQVariantInit(out);
        if (index != 0 || !m_argument)
            return E_INVALIDARG;
        out->vt = VT_UNKNOWN;
        out->punkVal = m_argument;
        // The variant carries a reference of its own, which its receiver gives back.
        m_argument->AddRef();
        return S_OK;
    }

private:
    IUnknown* m_argument;
};

HRESULT CreateFake(REFCLSID clsid, REFIID riid, void** ppv)
{
    // Counted before the object exists, so that even an attempt to make a class shows up in the
    // record.
    ++g_record.creations[clsid];
    auto* made = new FakeContext(clsid);
    const HRESULT hr = made->QueryInterface(riid, ppv);
    // The new object has one reference and a successful query adds a second; this release leaves
    // the caller's. After a failed query the count drops from 1 to 0 and the object deletes
    // itself.
    made->Release();
    return hr;
}

std::wstring TestServerPath()
{
    // The folder macro must be a string literal, because it is joined to the file name at compile
    // time.
    return platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so");
}

void ServeFakes(bool serve)
{
    // SetUp writes the same path under the classes' InprocServer32, so the creator is set in the
    // very library that class creation loads.
    HMODULE module = LoadLibraryW(TestServerPath().c_str());
    ASSERT_NE(module, nullptr);
    using Creator = HRESULT (*)(REFCLSID, REFIID, void**);
    // Passing null takes the creator away again, which TearDown does so that no later test gets
    // fakes by accident.
    platform::ProcAs<void (*)(Creator)>(module, "pendra_test_set_effect_creator")(serve ? CreateFake : nullptr);
}

// A context element: version, context class, value.
void AddElement(IStorage* storage, const wchar_t* name, const GUID& clsid)
{
    ComPtr<IStream> stream;
    ASSERT_TRUE(SUCCEEDED(
        storage->CreateStream(name, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, stream.put())));
    // The element is 24 bytes long: 4 for the version, 16 for the class identifier and 4 for the
    // value. The manager reads them in this order.
    const ULONG version = 1;
    const ULONG value = 0;
    stream->Write(&version, 4, nullptr);
    stream->Write(&clsid, 16, nullptr);
    stream->Write(&value, 4, nullptr);
}

} // namespace

// Tests first register classes and write context files, then call Initialize, and only after that
// switch. The manager is not made in SetUp because it reads those fixtures when it initialises.
class ContextManager : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        g_record = Record{};
        ServeFakes(true);
        // The foreign class gets a working server too. If the manager leaves it unmade, that is
        // due to its absence from the Contexts key and not to a class that could not be created.
        for (const GUID& clsid : {kClassA, kClassB, kForeignClass})
            tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT,
                                             L"CLSID\\" + platform::GuidToString(clsid) + L"\\InprocServer32", nullptr,
                                             TestServerPath());
        COSAccessHelper* folders = nullptr;
        std::wstring shared;
        ASSERT_EQ(KQGetOSAccessHelper(&folders), S_OK);
        ASSERT_EQ(folders->GetCommonDataPath(shared), S_OK);
        m_contexts = shared + L"/Contexts";
        std::string native;
        DWORD error = 0;
        // The shared folder comes as platform text, while the standard library needs the native
        // form of the path to create the directory.
        ASSERT_TRUE(platform::ToNativePath(m_contexts, native, error));
        std::filesystem::create_directories(native);
        // The sink is a member of the fixture and is not deleted by its count, so TearDown has to
        // unregister it before the fixture goes away.
        ASSERT_EQ(m_notifier->Register(&m_changes, kKQNotifyContextChange, nullptr), S_OK);
    }
    void TearDown() override
    {
        // Unregistered first, so that ending the contexts below can no longer reach the sink.
        m_notifier->Unregister(&m_changes, kKQNotifyContextChange);
        // The pointer is empty when a test stopped before Initialize. Results are not checked,
        // because a test may already have terminated and released the contexts itself.
        if (m_manager) {
            m_manager->TerminateContexts();
            m_manager->ReleaseContexts();
            m_manager.reset();
        }
        // The creator goes after the manager, and the base fixture last, since its objects are
        // still in use until here.
        ServeFakes(false);
        UndoTest::TearDown();
    }
    void Register(const GUID& clsid, const wchar_t* name, const wchar_t* file)
    {
        // Two entries link a class to its file. For class A, "Main" and "main.ctx", the Contexts
        // key gets a value named by the class identifier holding "Main", and its subkey "Main"
        // gets "script" holding "main.ctx".
        const std::wstring key = VersionKey(true, L"Contexts");
        tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, key, platform::GuidToString(clsid).c_str(), name);
        tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, key + L"\\" + name, L"script", file);
    }
    void WriteFile(const wchar_t* file, std::initializer_list<std::pair<const wchar_t*, GUID>> elements)
    {
        ComPtr<IStorage> storage;
        ASSERT_EQ(KQCreateFileForWrite((m_contexts + L"/" + file).c_str(), GUID_NULL, storage.put()), S_OK);
        for (const auto& [name, clsid] : elements)
            AddElement(storage.get(), name, clsid);
        // Committed while the storage is still open; the pointer closes the file on return, before
        // the manager reads it.
        ASSERT_EQ(storage->Commit(0), S_OK);
    }
    // Contexts A to D of class A in one file, initialised.
    void LoadFour()
    {
        Register(kClassA, L"Main", L"main.ctx");
        WriteFile(L"main.ctx",
                  {{L"context A", kClassA}, {L"context B", kClassA}, {L"context C", kClassA}, {L"context D", kClassA}});
        // Last, as the registry entries and the file must be in place when the manager loads.
        Initialize();
    }
    void Initialize()
    {
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQContextManager, IID_IKQContextManager, m_manager.put_void()), S_OK);
        // Any success code will do here; the tests check what was loaded through the enumeration.
        ASSERT_TRUE(SUCCEEDED(m_manager->InitializeContexts()));
    }
    HRESULT SwitchTo(wchar_t letter, IUnknown* hook = nullptr)
    {
        const GUID id = IdFor(letter);
        return m_manager->SetCurrentContext(&id, &kReason, 0, hook);
    }
    std::wstring Listed(ULONG mode)
    {
        ComPtr<IKQContextEnum> contexts;
        // The enumeration is asked for IKQContext, which is what makes the cast of its items below
        // valid.
        EXPECT_EQ(m_manager->EnumContexts(mode, IID_IKQContext, contexts.put()), S_OK);
        std::wstring letters;
        IUnknown* item = nullptr;
        // If the enumeration failed, the pointer is empty and the result is an empty string
        // instead of a crash.
        while (contexts && contexts->Next(1, &item, nullptr) == S_OK) {
            GUID id{};
            static_cast<IKQContext*>(item)->GetIdentifier(&id);
            letters += static_cast<wchar_t>(id.Data1 - 0x1D000000u);
            // Next hands over a reference with each item. Without this release the fakes would
            // outlive the manager and stay in All().
            item->Release();
        }
        return letters;
    }
    wchar_t Current()
    {
        GUID id{};
        // '-' stands for no current context, which no fixture uses as a letter.
        return m_manager->GetCurrentContextId(&id) == S_OK ? static_cast<wchar_t>(id.Data1 - 0x1D000000u) : L'-';
    }

    std::wstring m_contexts;
    ComPtr<IKQContextManager> m_manager;
    dovrik_test::UndoNotifications m_changes;
};

TEST_F(ContextManager, LoadsRegisteredContextsAndRefusesClassesOutsideTheRegistry)
{
    Register(kClassA, L"Main", L"main.ctx");
    Register(kClassB, L"Extra", L"extra.ctx");
    // A value whose name is not a class identifier must be passed over without stopping the load
    // of the two real entries.
    tovaline_test::SetRegistryString(HKEY_LOCAL_MACHINE, VersionKey(true, L"Contexts"), L"not a class", L"Main");
    // "tool contract x" is of an allowed class but not named as a context, so it is left out. C is
    // of a foreign class and ends the reading of this file, which is why D is missing although its
    // class is registered.
    WriteFile(L"main.ctx", {{L"context A", kClassA},
                            {L"tool contract x", kClassA},
                            {L"context B", kClassA},
                            {L"context C", kForeignClass},
                            {L"context D", kClassA}});
    WriteFile(L"extra.ctx", {{L"context E", kClassB}});
    Initialize();

    // The file that names a foreign class keeps the contexts before it, and nothing of it is made.
    EXPECT_EQ(Listed(0), L"ABE");
    // The lookup adds a zero for a class that was never asked for, so this also holds when
    // CreateFake saw nothing of it.
    EXPECT_EQ(g_record.creations[kForeignClass], 0);
    GUID id{};
    ASSERT_EQ(m_manager->LookupRegisteredContext(&kClassA, &id), S_OK);
    // A and B are both of class A; the lookup gives the later one.
    EXPECT_EQ(id, IdFor(L'B'));
    EXPECT_EQ(m_manager->LookupRegisteredContext(&kForeignClass, &id), S_FALSE);
    EXPECT_EQ(m_manager->InitializeContexts(), S_FALSE);
    // Loading makes contexts but enters none of them.
    EXPECT_EQ(Current(), L'-');
}

TEST_F(ContextManager, SwitchesKeepTheRecentOrderAndEnumerateByMode)
{
    LoadFour();
    ASSERT_EQ(SwitchTo(L'A'), S_OK);
    ASSERT_EQ(SwitchTo(L'B'), S_OK);
    ASSERT_EQ(SwitchTo(L'C'), S_OK);
    EXPECT_EQ(Listed(4), L"CBA");
    ASSERT_EQ(SwitchTo(L'A'), S_OK);
    // Going back to A moves it to the front and does not list it twice: CBA becomes ACB.
    EXPECT_EQ(Listed(4), L"ACB");
    // Mode 5 continues the recent order with the contexts not yet visited, here D.
    EXPECT_EQ(Listed(5), L"ACBD");
    // Mode 3 leaves out the current context A and keeps the loading order.
    EXPECT_EQ(Listed(3), L"BCD");
    // Set on the live object after loading, so the manager has to ask for the flag when it
    // enumerates. Mode 2 then gives the listed C, and mode 1 the current A as well.
    FakeContext::All()[L'C']->listed = true;
    EXPECT_EQ(Listed(1), L"AC");
    EXPECT_EQ(Listed(2), L"C");
    // An unknown mode yields an empty enumeration, not an error; Listed itself expects S_OK.
    EXPECT_EQ(Listed(9), L"");
    // One notification for each of the four switches: A, B, C and A again.
    EXPECT_EQ(m_changes.codes.size(), 4u);

    // Switching to the current context changes nothing and tells no one.
    g_record.calls.clear();
    EXPECT_EQ(SwitchTo(L'A'), S_OK);
    EXPECT_TRUE(g_record.calls.empty());
    EXPECT_EQ(m_changes.codes.size(), 4u);
    const GUID unknown = IdFor(L'Z');
    // An identifier that was never loaded aborts the switch before the current context is left.
    EXPECT_EQ(m_manager->SetCurrentContext(&unknown, &kReason, 0, nullptr), E_ABORT);
    EXPECT_EQ(Current(), L'A');
}

TEST_F(ContextManager, ARefusedSwitchDetoursThroughTheDefaultContext)
{
    LoadFour();
    ASSERT_EQ(SwitchTo(L'A'), S_OK);
    // From here on A also offers the switch hook, so the manager asks it before leaving.
    FakeContext::All()[L'A']->refused = L"C";
    // Starts as TRUE so that the FALSE below proves the manager wrote it.
    BOOL viaDefault = TRUE;
    const GUID target = IdFor(L'C');
    // No default context is set yet, so there is no way round the refusal.
    EXPECT_EQ(m_manager->CanSetCurrentContext(&target, &kReason, 0, nullptr, &viaDefault), E_ABORT);
    EXPECT_FALSE(viaDefault);
    EXPECT_EQ(SwitchTo(L'C'), E_ABORT);
    EXPECT_EQ(Current(), L'A');

    // D can serve as the way round because A refuses C alone, and D refuses nothing.
    const GUID fallback = IdFor(L'D');
    ASSERT_EQ(m_manager->SetDefaultContext(&fallback), S_OK);
    viaDefault = TRUE;
    EXPECT_EQ(m_manager->CanSetCurrentContext(&target, &kReason, 0, nullptr, &viaDefault), S_OK);
    EXPECT_TRUE(viaDefault);
    g_record.calls.clear();
    ASSERT_EQ(SwitchTo(L'C'), S_OK);
    EXPECT_EQ(g_record.calls, (std::vector<std::wstring>{L"leave A", L"enter D", L"leave D", L"enter C"}));
    // D was entered and left on the way but does not join the recent order.
    EXPECT_EQ(Listed(4), L"CA");
}

TEST_F(ContextManager, PushedContextsPopBackAndARefusedPushLeavesTheStack)
{
    LoadFour();
    const GUID b = IdFor(L'B');
    const GUID c = IdFor(L'C');
    // Nothing has been pushed, so there is nothing to return to.
    EXPECT_EQ(m_manager->PopContext(&kReason, 0, nullptr), E_FAIL);
    ASSERT_EQ(SwitchTo(L'A'), S_OK);
    ASSERT_EQ(m_manager->PushContext(&b, &kReason, 0, nullptr), S_OK);
    EXPECT_EQ(Current(), L'B');
    FakeContext::All()[L'B']->refused = L"C";
    // B refuses to be left for C and no default context offers a detour, so the push fails as a
    // plain switch would.
    EXPECT_EQ(m_manager->PushContext(&c, &kReason, 0, nullptr), E_ABORT);
    // This has to lead to A. Had the refused push left an entry for B behind, the pop would end at
    // B and the next one would still succeed.
    ASSERT_EQ(m_manager->PopContext(&kReason, 0, nullptr), S_OK);
    EXPECT_EQ(Current(), L'A');
    EXPECT_EQ(m_manager->PopContext(&kReason, 0, nullptr), E_FAIL);

    // Terminating ends the current context, while releasing drops the loaded ones, so B can no
    // longer be switched to. TearDown repeats both calls, which the S_FALSE of the second release
    // allows for.
    ASSERT_EQ(m_manager->TerminateContexts(), S_OK);
    EXPECT_EQ(Current(), L'-');
    ASSERT_EQ(m_manager->ReleaseContexts(), S_OK);
    EXPECT_EQ(m_manager->SetCurrentContext(&b, &kReason, 0, nullptr), E_FAIL);
    EXPECT_EQ(m_manager->ReleaseContexts(), S_FALSE);
}

TEST_F(ContextManager, ThePresetCommandGoesToARecentContextThatTakesThePresetsClass)
{
    LoadFour();
    ASSERT_EQ(SwitchTo(L'A'), S_OK);
    ASSERT_EQ(SwitchTo(L'B'), S_OK);
    // B is current and more recent than A but takes no class. The command must pass over it and
    // reach A.
    FakeContext::All()[L'A']->takenClass = kClassB;
    // Declared before the execution context, which holds it without a reference.
    FakePreset preset;
    FakeExecution execution(&preset);
    ComPtr<IKQCmdMapClient2> commands;
    ASSERT_EQ(m_manager->QueryInterface(IID_IKQCmdMapClient2, commands.put_void()), S_OK);
    g_record.calls.clear();
    ASSERT_EQ(commands->ExecuteCmd(KQCMDSET_Contexts, KQCMD_ApplyPreset, &execution), S_OK);
    EXPECT_EQ(g_record.calls, std::vector<std::wstring>{L"apply A"});

    // No recent context takes it: nothing is applied.
    FakeContext::All()[L'A']->takenClass = GUID_NULL;
    // A has been given GUID_NULL again and declines both the class and the command, so the result
    // is S_FALSE and not a failure.
    g_record.calls.clear();
    EXPECT_EQ(commands->ExecuteCmd(KQCMDSET_Contexts, KQCMD_ApplyPreset, &execution), S_FALSE);
    EXPECT_TRUE(g_record.calls.empty());
}
