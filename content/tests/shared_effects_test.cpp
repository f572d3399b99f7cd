// Shared source effects: changes with undo, pulls through shells routed back
// to each puller, and the project's store written, reloaded and guarded
// against bad streams and other writers.
#include "project_manager_double.h"
#include "undo_test_support.h"

#include "sharedfx/shared_effect_manager.h"

#include <dovrik/shared_effects.h>

#include <corbel/graph_connections.h>
#include <corbel/running_mode.h>
#include <corbel/storage_helpers.h>

#include <platform/file.h>
#include <platform/module.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// A class that exists for these tests alone: SetUp registers it, and CreateEffect is what builds
// it.
constexpr GUID kEffectClass = {0xEFEC7000, 0x1, 0x2, {0x83, 0, 0, 0, 0, 0, 0, 1}};
constexpr GUID kSourceA = {0x50A, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xA}};
constexpr GUID kSourceB = {0x50B, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xB}};

// Global because effects made through the class registration are built by a plain function that
// knows nothing of the fixture. SetUp clears it for each test.
std::vector<std::wstring> g_log;
// Counts effects built by CreateEffect, not those that a test makes with new. A test can thus tell
// whether reading the store built one.
int g_effectsMade = 0;

// An effect that saves one number and, when pulled, writes its name after what came from upstream.
class FakeEffect final : public IPersistStream, public IKQRequestData {
public:
    // Starts with one reference, owned by whoever called new. Tests release it right after handing
    // the effect over, which leaves the receiver as its owner.
    explicit FakeEffect(std::wstring name = L"made") : name(std::move(name)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        // Both bases derive from IUnknown, so the cast has to name one of them. Using the same one
        // each time keeps the object's identity stable.
        if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IPersistStream)
            *ppv = static_cast<IPersistStream*>(this);
        else if (riid == IID_IKQRequestData)
            *ppv = static_cast<IKQRequestData*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count is copied first, because the member is gone once the object has deleted
        // itself.
        const ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }
    STDMETHODIMP GetClassID(CLSID* out) override { return *out = kEffectClass, S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    // Load, Save and GetSizeMax agree on four bytes, the whole of state. Changing one of them
    // means changing the others and EffectState below.
    STDMETHODIMP Load(IStream* stream) override { return stream->Read(&state, 4, nullptr); }
    STDMETHODIMP Save(IStream* stream, BOOL) override { return stream->Write(&state, 4, nullptr); }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return size->QuadPart = 4, S_OK; }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override
    {
        // The effect does not pull upstream itself. The order of names in the log therefore shows
        // the order in which the shell called its sources and effects.
        g_log.push_back(name);
        return S_OK;
    }
    std::wstring name;
    LONG state = 0;

private:
    // Private, so an effect cannot live on the stack and goes away through Release alone.
    ~FakeEffect() = default;
    std::atomic<ULONG> m_refs{1};
};

HRESULT CreateEffect(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (clsid != kEffectClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    ++g_effectsMade;
    auto* made = new FakeEffect();
    // The query adds the caller's reference before the first one is dropped. If the interface is
    // not known, the release that follows destroys the effect and nothing leaks.
    const HRESULT hr = made->QueryInterface(riid, ppv);
    made->Release();
    return hr;
}

// Hands CreateEffect to the test library that the class registration points to, or takes it away
// again. TearDown must take it away so that the library does not go on building effects for later
// tests.
void ServeEffects(bool serve)
{
    HMODULE module = LoadLibraryW(platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so").c_str());
    ASSERT_NE(module, nullptr);
    using Creator = HRESULT (*)(REFCLSID, REFIID, void**);
    platform::ProcAs<void (*)(Creator)>(module, "pendra_test_set_effect_creator")(serve ? CreateEffect : nullptr);
}

// What lies upstream of a shell: it writes its name when pulled.
class FakeUpstream final : public dovrik_test::StackUnknown<IKQRequestData, IID_IKQRequestData> {
public:
    explicit FakeUpstream(const wchar_t* name) : name(name) {}
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override
    {
        g_log.push_back(name);
        return S_OK;
    }
    std::wstring name;
};

} // namespace


class SharedEffects : public dovrik_test::UndoTest {
protected:
    void SetUp() override
    {
        UndoTest::SetUp();
        InstallShell();
        ASSERT_TRUE(QueryUndoManager());
        StartRecording();
        g_log.clear();
        g_effectsMade = 0;
        ServeEffects(true);
        // Registers the effect's class with the test library as its server, which is how an effect
        // named in the store can be created when it is read.
        tovaline_test::SetRegistryString(HKEY_CLASSES_ROOT,
                                         L"CLSID\\" + platform::GuidToString(kEffectClass) + L"\\InprocServer32",
                                         nullptr, platform::FromUtf8(TOVALINE_BIN_DIR "/libpendra_test_effects.so"));
        // The mode belongs to the process and not to the fixture, so the old value is kept and
        // TearDown puts it back.
        m_previousMode = KQGetRunningMode();
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        // The store lies in the project's system folder, and the tests write to it and lock beside
        // it, so the folder has to exist first.
        std::filesystem::create_directories(m_folder / "project" / "system");
        m_projects.current = dovrik_test::NativeWide(m_folder / "project");
        ASSERT_EQ(KQSetGenericObject(CLSID_KQProjectManager, FALSE, static_cast<IKQGeneric*>(&m_projects)), S_OK);
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQSharedEffectManager, IID_IKQSharedEffectManager, m_manager.put_void()),
                  S_OK);
    }
    void TearDown() override
    {
        // The fixture's reference goes before the base class takes its surroundings down.
        m_manager.reset();
        UndoTest::TearDown();
        ServeEffects(false);
        KQSetRunningMode(m_previousMode);
    }
    // Announces the application state that makes managers take up the project. It reaches only
    // managers that already exist, so one created later needs another announcement.
    void OpenProject()
    {
        VARIANT state;
        VariantInit(&state);
        state.vt = VT_I2;
        state.iVal = 32;
        m_notifier->Notify(L"KQAPP_STATE_CHANGE", 1, &state, nullptr);
    }
    // The tests need members of the concrete class that the interface does not offer, such as the
    // state of the save timer.
    dovrik::CSharedEffectMan& Manager() { return *static_cast<dovrik::CSharedEffectMan*>(m_manager.get()); }
    // Runs the manager's timer handler directly, so a test gets the delayed save without waiting
    // for it.
    HRESULT Expire() { return static_cast<corbel_host::IKQNTEventNotifySync&>(Manager()).Notify(nullptr); }
    std::string StoreNative() const { return (m_folder / "project" / "system" / "sharedfx.db").string(); }
    // Opens the store anew on each call and so sees what was really written. A missing store, a
    // missing stream and an empty stream all come back as no bytes.
    std::vector<BYTE> StoredBytes(const GUID& source)
    {
        ComPtr<IStorage> storage;
        ComPtr<IStream> stream;
        std::vector<BYTE> bytes;
        if (SUCCEEDED(KQGetRootStorageForRead(platform::FromNativePath(StoreNative()).c_str(), storage.put())) &&
            SUCCEEDED(KQGetStreamForRead(storage.get(), dovrik::SharedEffectStreamName(source).c_str(), stream.put())))
            platform::ReadWholeStream(stream.get(), bytes);
        return bytes;
    }
    // Puts bytes into the store behind the manager's back, which is how a test plants a stream
    // that the manager would not write itself.
    void WriteStored(const GUID& source, const std::vector<BYTE>& bytes)
    {
        ComPtr<IStorage> storage;
        ASSERT_TRUE(SUCCEEDED(
            KQGetRootStorageForWrite(platform::FromNativePath(StoreNative()).c_str(), GUID_NULL, storage.put())));
        ComPtr<IStream> stream;
        ASSERT_TRUE(
            SUCCEEDED(KQOpenOrCreateStream(storage.get(), dovrik::SharedEffectStreamName(source).c_str(),
                                           STGM_READWRITE | STGM_SHARE_EXCLUSIVE, KQ_CREATE_NEW, stream.put())));
        stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
        // The stream's content belongs to the storage's transaction, so the commit comes last,
        // after the write.
        storage->Commit(0);
    }
    // Reads the number back by saving the effect into memory. A state of 7 arrives as the bytes 7,
    // 0, 0, 0 and gives 7 again; -1 stands for no effect or a wrong length. Two bytes are put
    // together, enough for the small numbers used here.
    static LONG EffectState(IKQSharedEffectManager* manager, const GUID& source)
    {
        ComPtr<IKQEffectHolder> holder;
        ComPtr<IPersistStream> effect;
        if (FAILED(manager->GetSourceEffect(source, FALSE, IID_IKQEffectHolder, holder.put_void())) ||
            FAILED(holder->GetEffect(IID_IPersistStream, effect.put_void())))
            return -1;
        ComPtr<IStream> stream;
        platform::CreateMemoryStream(nullptr, 0, stream.put());
        effect->Save(stream.get(), FALSE);
        std::vector<BYTE> bytes;
        platform::ReadWholeStream(stream.get(), bytes);
        return bytes.size() == 4 ? static_cast<LONG>(bytes[0] | bytes[1] << 8) : -1;
    }

    ComPtr<IKQSharedEffectManager> m_manager;
    dovrik_test::FakeProjects m_projects;
    KQRunningMode m_previousMode = KQRUNMODE_INTERACTIVE;
};

TEST_F(SharedEffects, SourceEffectsAreSetUndoneAndRedone)
{
    auto* effect = new FakeEffect(L"A");
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceA, static_cast<IPersistStream*>(effect)), S_OK);
    effect->Release();
    // The shell's text names the newest edit, so this shows that the change went into the undo
    // history.
    EXPECT_EQ(m_shell.texts[0], L"Undo Add Source Effect");
    EXPECT_EQ(m_manager->HasSourceEffect(kSourceA), S_OK);
    ASSERT_EQ(Execute(KQCMD_Undo), S_OK);
    EXPECT_EQ(m_manager->HasSourceEffect(kSourceA), S_FALSE);
    ASSERT_EQ(Execute(KQCMD_Redo), S_OK);
    EXPECT_EQ(m_manager->HasSourceEffect(kSourceA), S_OK);

    // A holder handed in gives its effect to the source's holder and is left empty.
    ComPtr<IKQEffectHolder> given;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQEffectHolder, IID_IKQEffectHolder, given.put_void()), S_OK);
    auto* other = new FakeEffect(L"other");
    given->SetEffect(static_cast<IPersistStream*>(other));
    other->Release();
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceA, given.get()), S_OK);
    ComPtr<IUnknown> left;
    // The effect moves and is not shared: the holder passed in no longer has one to give.
    EXPECT_TRUE(FAILED(given->GetEffect(IID_IUnknown, left.put_void())));
    ComPtr<IKQEffectHolder> holder;
    ASSERT_EQ(m_manager->GetSourceEffect(kSourceA, FALSE, IID_IKQEffectHolder, holder.put_void()), S_OK);
    ComPtr<IKQRequestData> held;
    ASSERT_EQ(holder->GetEffect(IID_IKQRequestData, held.put_void()), S_OK);
    // The pull makes the effect write its name, which proves that the source now holds the object
    // from the other holder.
    held->RequestData(nullptr, nullptr, nullptr);
    EXPECT_EQ(g_log.back(), L"other");

    ASSERT_EQ(m_manager->SetSourceEffect(kSourceB, nullptr), S_OK);
    // Source B never had an effect, yet setting it to none is an edit of its own with its own undo
    // text.
    EXPECT_EQ(m_shell.texts[0], L"Undo Remove Source Effect");
    EXPECT_EQ(m_manager->HasSourceEffect(GUID_NULL), S_FALSE);
    void* none = nullptr;
    EXPECT_EQ(m_manager->GetSourceEffect(GUID_NULL, FALSE, IID_IUnknown, &none), E_INVALIDARG);
    EXPECT_EQ(m_manager->EditSourceEffect(GUID_NULL, nullptr), E_INVALIDARG);
    // Without a user the choice of an effect is a cancel: the source is set to none.
    EXPECT_EQ(m_manager->GetSourceEffect(kSourceB, TRUE, IID_IUnknown, &none), S_FALSE);
    // S_FALSE still came with an object and a reference to it, so a caller that stops at anything
    // but S_OK would leak it.
    static_cast<IUnknown*>(none)->Release();
}

TEST_F(SharedEffects, PullsThroughTwoShellsComeBackToEachPuller)
{
    auto* a = new FakeEffect(L"A");
    auto* b = new FakeEffect(L"B");
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceA, static_cast<IPersistStream*>(a)), S_OK);
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceB, static_cast<IPersistStream*>(b)), S_OK);
    a->Release();
    b->Release();

    // Declared before the shells and so destroyed after them. The connections below are weak,
    // which makes it the test's job to keep these two alive.
    FakeUpstream first(L"first source");
    FakeUpstream second(L"second source");
    ComPtr<IKQSharedEffectStack> shells[2];
    FakeUpstream* upstream[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQSharedShell, IID_IKQSharedEffectStack, shells[i].put_void()), S_OK);
        ComPtr<IKQMediaPort> input;
        ASSERT_EQ(KQGetInputFromNode(shells[i].get(), 0, IID_IKQMediaPort, reinterpret_cast<IUnknown**>(input.put())),
                  S_OK);
        ASSERT_EQ(input->Connect(upstream[i], KQCONNECT_WEAK), S_OK);
    }
    const tagKQSharedEffectEntry entryA{kSourceA};
    const tagKQSharedEffectEntry entryB{kSourceB};
    // B goes in at the front and A then goes in before it, so the shell's order is A, B.
    ASSERT_EQ(shells[0]->InsertEffect(0, &entryB), S_OK);
    ASSERT_EQ(shells[0]->InsertEffect(0, &entryA), S_OK);
    // Index 7 lies far past the end of an empty stack. The entry goes to the end, which is
    // position 0, as the removal below confirms.
    ASSERT_EQ(shells[1]->InsertEffect(7, &entryA), S_OK);
    EXPECT_EQ(shells[0]->GetEffectCount(), 2);

    // Clears the log and pulls the shell's output once, so the returned names belong to this pull
    // alone.
    auto pull = [&](int i) {
        g_log.clear();
        ComPtr<IKQRequestData> output;
        EXPECT_EQ(
            KQGetOutputFromNode(shells[i].get(), 0, IID_IKQRequestData, reinterpret_cast<IUnknown**>(output.put())),
            S_OK);
        tagKQGRAPHDATA data;
        KQGraphDataInit(&data);
        EXPECT_EQ(output->RequestData(nullptr, nullptr, &data), S_OK);
        return g_log;
    };
    EXPECT_EQ(pull(0), (std::vector<std::wstring>{L"first source", L"A", L"B"}));
    // Both shells use the one effect held for source A, yet each pull reaches the upstream of its
    // own shell. Mixed-up routing would show the first source here.
    EXPECT_EQ(pull(1), (std::vector<std::wstring>{L"second source", L"A"}));

    // The shell holds one entry, so index 1 is past the end and nothing is removed.
    EXPECT_EQ(shells[1]->RemoveEffect(1, &entryA), S_FALSE);
    EXPECT_EQ(shells[1]->RemoveEffect(0, &entryA), S_OK);
    // An empty shell passes the pull straight on to what lies upstream.
    EXPECT_EQ(pull(1), (std::vector<std::wstring>{L"second source"}));
    // A source without an effect is passed over.
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceB, nullptr), S_OK);
    EXPECT_EQ(pull(0), (std::vector<std::wstring>{L"first source", L"A"}));
}

TEST_F(SharedEffects, TheStoreIsWrittenAfterChangesAndOnSavingAndReadByANewManager)
{
    OpenProject();
    CKQGuidList identifiers;
    for (BYTE n : {1, 2, 3})
        identifiers.AddTail(GUID{n, 0, 0, {0, 0, 0, 0, 0, 0, 0, n}});
    ASSERT_EQ(m_manager->SetSourceIdentifiers(kSourceA, identifiers), S_OK);
    // A change is not written at once. It arms the timer, and the write happens when that runs
    // out.
    EXPECT_TRUE(Manager().SaveTimerArmed());
    ASSERT_EQ(Expire(), S_OK);
    const std::vector<BYTE> stored = StoredBytes(kSourceA);
    // The stream has 12 bytes of header, 4 for the count, 3 x 16 for the identifiers and 1 for the
    // effect, 65 in all. The length of 53 in the header is what follows it: 65 - 12.
    ASSERT_EQ(stored.size(), 65u);
    EXPECT_EQ(std::vector<BYTE>(stored.begin(), stored.begin() + 16),
              (std::vector<BYTE>{0x4D, 0x58, 0x46, 0x53, 0x30, 0x30, 0x31, 0x30, 53, 0, 0, 0, 3, 0, 0, 0}));
    // The identifiers start right after the count, and the first of them begins with the byte 1.
    EXPECT_EQ(stored[16], 1);
    EXPECT_EQ(stored[64], 0) << "no effect";
    EXPECT_FALSE(Manager().SaveTimerArmed());

    auto* effect = new FakeEffect(L"B");
    effect->state = 7;
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceB, static_cast<IPersistStream*>(effect)), S_OK);
    effect->Release();
    VARIANT saving;
    VariantInit(&saving);
    saving.vt = VT_I4;
    saving.lVal = 1;
    // Announces that the project is being saved. The store must be written at once, so Expire is
    // not called here.
    m_notifier->Notify(L"Project Save State", 1, &saving, nullptr);
    EXPECT_FALSE(StoredBytes(kSourceB).empty());

    // Another manager reads what this one wrote.
    ComPtr<IKQSharedEffectManager> fresh;
    // Creates a separate object and not the registered one, so nothing it knows can come from the
    // first manager's memory.
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQSharedEffectManager, IID_IKQSharedEffectManager, fresh.put_void()), S_OK);
    OpenProject();
    CKQGuidList read;
    ASSERT_EQ(fresh->GetSourceIdentifiers(kSourceA, read), S_OK);
    EXPECT_EQ(read.GetCount(), 3);
    EXPECT_EQ(fresh->HasSourceEffect(kSourceA), S_FALSE);
    // Source A was stored without an effect and source B with one, and the new manager must keep
    // the two apart.
    EXPECT_EQ(fresh->HasSourceEffect(kSourceB), S_OK);
    // The 7 has passed through the store: it was saved by the test's effect and loaded into one
    // that CreateEffect built.
    EXPECT_EQ(EffectState(fresh.get(), kSourceB), 7);
}

TEST_F(SharedEffects, BadStreamsAndOtherWritersLeaveTheStoreAsItWas)
{
    OpenProject();
    // A chunk that claims more than it holds, and one that names a class other than the holder's.
    std::vector<BYTE> truncated = {0x4D, 0x58, 0x46, 0x53, 0x30, 0x30, 0x31, 0x30, 53, 0, 0, 0, 3, 0, 0, 0, 1, 2};
    // The length of 21 is correct here: 4 for a count of zero, 1 for the effect mark and 16 for
    // the class identifier. Only the class itself is wrong, whereas the truncated stream promises
    // 53 bytes and has 6.
    std::vector<BYTE> foreign = {0x4D, 0x58, 0x46, 0x53, 0x30, 0x30, 0x31, 0x30, 21, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i)
        foreign.push_back(reinterpret_cast<const BYTE*>(&kEffectClass)[i]);
    WriteStored(kSourceA, truncated);
    WriteStored(kSourceB, foreign);
    CKQGuidList read;
    EXPECT_TRUE(FAILED(m_manager->GetSourceIdentifiers(kSourceA, read)));
    // The class is compared with the holder's before anything is created, hence a result of its
    // own for this stream.
    EXPECT_EQ(m_manager->GetSourceIdentifiers(kSourceB, read), E_ACCESSDENIED);
    // CreateEffect would have served this class gladly, so a count of zero shows that it was never
    // asked.
    EXPECT_EQ(g_effectsMade, 0);

    // Another writer holds the store: nothing is written and the pass comes again a second later.
    const GUID other = {0x50C, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xC}};
    CKQGuidList one;
    one.AddTail(kSourceA);
    ASSERT_EQ(m_manager->SetSourceIdentifiers(other, one), S_OK);
    const std::string lockFile = (m_folder / "project" / "system" / ".sharedfx.db.lock").string();
    const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // An flock lock belongs to the opened file and not to the process. The manager opens the file
    // for itself and is therefore shut out, although it runs in this same process.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(Expire(), S_OK);
    EXPECT_TRUE(StoredBytes(other).empty());
    // The change is still waiting: a write that could not happen arms the timer again.
    EXPECT_TRUE(Manager().SaveTimerArmed());
    ::close(fd);
    // Closing the descriptor gave the lock back, so the same pass now succeeds.
    ASSERT_EQ(Expire(), S_OK);
    // One identifier this time: 12 for the header, 4 for the count, 16 for the identifier and 1
    // for the effect, 33 bytes.
    EXPECT_EQ(StoredBytes(other).size(), 12u + 4 + 16 + 1);
    // The pass wrote the changed source and nothing else. The two streams that could not be read
    // keep their bytes and are not replaced by empty ones.
    EXPECT_EQ(StoredBytes(kSourceA), truncated);
    EXPECT_EQ(StoredBytes(kSourceB), foreign);

    // A removed source is not tried again.
    ASSERT_EQ(m_manager->SetSourceIdentifiers(other, one), S_OK);
    ASSERT_EQ(m_manager->RemoveSource(other), S_OK);
    // The change was waiting when its source was removed, so this pass has to drop it and leave
    // the timer off.
    ASSERT_EQ(Expire(), S_OK);
    EXPECT_FALSE(Manager().SaveTimerArmed());
    EXPECT_EQ(m_manager->RemoveSource(other), E_INVALIDARG);
}

namespace shared_effects_doubles {

// What sits downstream of a shell: it keeps the flags of every notification that reaches it.
class FakeConsumer final : public dovrik_test::StackUnknown<IKQNotify, IID_IKQNotify> {
public:
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        // Keeps the flags in order of arrival, so a test can check how many notifications came as
        // well as what they carried.
        flags.push_back(notification->dwFlags);
        return S_OK;
    }
    std::vector<DWORD> flags;
};

} // namespace shared_effects_doubles

TEST_F(SharedEffects, ShellsPassChangesDownstreamButKeepTheirOwnKind)
{
    ComPtr<IKQSharedEffectStack> shell;
    ASSERT_EQ(KQCoCreateInstance(CLSID_KQSharedShell, IID_IKQSharedEffectStack, shell.put_void()), S_OK);
    shared_effects_doubles::FakeConsumer consumer;
    ComPtr<IKQMediaPort> output;
    ASSERT_EQ(KQGetOutputFromNode(shell.get(), 0, IID_IKQMediaPort, reinterpret_cast<IUnknown**>(output.put())), S_OK);
    ASSERT_EQ(output->Connect(&consumer, KQCONNECT_WEAK), S_OK);

    const tagKQSharedEffectEntry entry{kSourceA};
    ASSERT_EQ(shell->InsertEffect(0, &entry), S_OK);
    // One insertion sends exactly one notification downstream.
    EXPECT_EQ(consumer.flags, std::vector<DWORD>{0x7B});
    // A change of the source's effect reaches every shell that holds the source.
    auto* effect = new FakeEffect(L"A");
    // The shell is not touched here. The manager tells it of the change, and the shell passes that
    // on with other flags than for an insertion.
    ASSERT_EQ(m_manager->SetSourceEffect(kSourceA, static_cast<IPersistStream*>(effect)), S_OK);
    effect->Release();
    EXPECT_EQ(consumer.flags.back(), 0x6Bu);

    consumer.flags.clear();
    const tagKQSharedEffectEntry absent{kSourceB};
    // An index past the end removes nothing and stays silent downstream.
    EXPECT_EQ(shell->RemoveEffect(1, &entry), S_FALSE);
    EXPECT_TRUE(consumer.flags.empty());
    // The index is valid but the shell does not hold this source. The entry stays, as the count
    // below shows, yet the call returns S_OK and one notification goes out.
    EXPECT_EQ(shell->RemoveEffect(0, &absent), S_OK);
    EXPECT_EQ(consumer.flags, std::vector<DWORD>{0xAB});
    EXPECT_EQ(shell->GetEffectCount(), 1);

    ComPtr<IKQNotify> face;
    ASSERT_EQ(shell->QueryInterface(IID_IKQNotify, face.put_void()), S_OK);
    tagKQGRAPHNOTIFICATION own;
    KQGraphNotificationInit(&own, CKQTimeSpan::Days, KQNOTIFY_SharedShellPrivate);
    consumer.flags.clear();
    // A notification of the shells' private kind is accepted with S_OK and stops here, so nothing
    // downstream sees it.
    EXPECT_EQ(face->Notify(nullptr, &own), S_OK);
    EXPECT_TRUE(consumer.flags.empty());
    // The consumer is declared after the shell and destroyed before it. The weak connection would
    // not keep it alive, so it is cut while both still exist.
    EXPECT_EQ(output->Disconnect(&consumer), S_OK);
}
