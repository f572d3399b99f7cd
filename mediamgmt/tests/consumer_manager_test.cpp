/*
 * Drives the consumer manager, its import worker and the tables they keep against real files in a
 * temporary project folder. Doubles stand in for the project manager, folder monitors, log and
 * clock, so a test reports file changes itself and moves time by hand. A reported file is queued,
 * indexed by a drain, a wait or a worker thread, and then seen through consumer spans, clip
 * properties and notify batches. Most tests run without worker threads, which keeps the work on
 * the test's own thread. The manager must be terminated before the clock, sinks and lock holders
 * it refers to go away.
 */
#include "consumers/consumer_manager.h"
#include "consumers/import_worker.h"

#include <vusk/channels.h>
#include <vusk/consumer_manager.h>

#include <corbel/dictionary.h>
#include <corbel/file_paths.h>
#include <corbel/event_log_manager.h>
#include <corbel/storage_helpers.h>
#include <corbel/stream_helper.h>
#include <kestral/time_value.h>
#include <ovt/clip_properties.h>

#include <platform/file.h>
#include <platform/text.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/project_manager_double.h>
#include <tovaline_testing/temp_folder.h>
#include <tovaline_testing/unprivileged.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

using namespace vusk_consumers;

namespace {

constexpr FMTID kClipSet = FMTID_KQClipProperties;
constexpr GUID kClipA = {0xA0000001, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
constexpr GUID kClipB = {0xB0000002, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
// Clips name this source in their properties and the consumer query derives its channel from the
// same text, so both arrive at the same channel.
constexpr const wchar_t* kMediaSourceText = L"{0DDBA110-0001-0002-0304-05060708090A}";

// Records what the manager logs; entries come from its worker threads.
class ThreadSafeLog final : public tovaline_test::GenericObjectDouble<IKQEventLogMgr, IID_IKQEventLogMgr> {
public:
    STDMETHOD(ReportEvent)(WORD, DWORD id, const wchar_t** strings, WORD count, BOOL, const wchar_t*) override
    {
        std::lock_guard<std::mutex> hold(lock);
        ids.push_back(id);
        // Keeps the first insertion string, or an empty text, so that ids and texts stay the same
        // length.
        texts.push_back(count ? std::wstring(strings[0]) : std::wstring());
        return S_OK;
    }
    STDMETHOD(OpenSource)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PushContext)(BSTR) override { return E_NOTIMPL; }
    STDMETHOD(PopContext)() override { return E_NOTIMPL; }
    STDMETHOD(ReportEventTyped)(WORD, DWORD, WORD, const wchar_t**, WORD, BOOL, const wchar_t*) override
    {
        return E_NOTIMPL;
    }
    STDMETHOD(FormatEventMessage)(DWORD, const DWORD_PTR*, WORD, wchar_t*, long) override { return E_NOTIMPL; }
    STDMETHOD(GetHelpInfo)(DWORD, long*, wchar_t*, WORD) override { return E_NOTIMPL; }
    STDMETHOD(ClearLog)(DWORD) override { return E_NOTIMPL; }
    // Takes the lock as well, because a worker thread may be logging while the test asks.
    bool Logged(DWORD id)
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    }
    std::mutex lock;
    std::vector<DWORD> ids;
    std::vector<std::wstring> texts;
};

// One project folder that holds every path beneath it.
class Projects final : public tovaline_test::FixtureProjectsDouble {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQProjectManager)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IKQProjectManager*>(this);
        AddRef();
        return S_OK;
    }
    // Clears the texts the caller asked for, then answers with the first folder in roots that
    // holds the path and status 1. A path outside them is still S_OK, with null texts and status
    // 5, so callers have to look at the status or the folder.
    STDMETHODIMP GetProjectRoot(const wchar_t* path, BSTR* folder, BSTR* name, BSTR* relative, BOOL* isCurrent,
                                LONG* status) override
    {
        for (BSTR* out : {folder, name, relative})
            if (out)
                *out = nullptr;
        if (isCurrent)
            *isCurrent = FALSE;
        for (const auto& root : roots) {
            if (KQIsDescendentPath(root.c_str(), path)) {
                if (folder)
                    *folder = SysAllocString(root.c_str());
                // The name stays null while kind is empty, which leaves the project without a
                // kind.
                if (name && !kind.empty())
                    *name = SysAllocString(kind.c_str());
                if (status)
                    *status = 1;
                return S_OK;
            }
        }
        if (status)
            *status = 5;
        return S_OK;
    }
    // The action is 6 when a test sets refused, which LockProject turns into
    // VUSK_E_PROJECT_REFUSED, and 1 otherwise.
    STDMETHODIMP CheckProjectPath(const wchar_t*, DWORD, int* kind, int* action) override
    {
        *kind = 2;
        *action = refused ? 6 : 1;
        return S_OK;
    }
    STDMETHODIMP AddProjectFolder(const wchar_t*) override { return S_OK; }
    STDMETHODIMP ForgetProjectLocation(const wchar_t*) override { return S_OK; }
    STDMETHODIMP GetProjectGUIDFromFile(const wchar_t*, GUID* id) override
    {
        *id = projectId;
        return S_OK;
    }
    STDMETHODIMP GetProjectLinkFromPath(const wchar_t* path, tagKQProjectLinkStruct** link, int* status) override
    {
        *link = PathLink(projectId, path);
        *status = 1;
        return S_OK;
    }
    // The same identifier is answered for each path; an imported file is expected to be stamped
    // with it.
    GUID projectId = {0x70000001, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};
    std::vector<std::wstring> roots;
    std::wstring kind; // the kind text GetProjectRoot answers, when set
    bool refused = false;
};

// What every monitor double answers to GetStatus, and how many were made.
std::atomic<HRESULT> g_monitorStatus{S_OK};
// Lets a test see that a monitor was replaced: one root makes one monitor, and a second one must
// be its successor.
std::atomic<int> g_monitorsMade{0};

// A folder monitor the test drives: it reports nothing by itself.
class Monitor final : public tovaline_test::OwnedDouble<IKQFolderMonitor> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IKQFolderMonitor)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IKQFolderMonitor*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Open(BSTR, LONG, LONG) override { return S_OK; }
    STDMETHODIMP Close() override { return S_OK; }
    STDMETHODIMP Start() override { return started = true, S_OK; }
    STDMETHODIMP Stop() override { return S_OK; }
    STDMETHODIMP AddFilter(BSTR) override { return S_OK; }
    STDMETHODIMP RemoveFilter(BSTR) override { return S_OK; }
    STDMETHODIMP Advise(IKQFolderListener*) override { return S_OK; }
    STDMETHODIMP Unadvise(IKQFolderListener*) override { return S_OK; }
    STDMETHODIMP GetPath(BSTR*) override { return E_NOTIMPL; }
    // The answer is shared, so setting g_monitorStatus changes the monitors already handed out and
    // their replacements alike.
    STDMETHODIMP GetStatus() override { return g_monitorStatus.load(); }
    STDMETHODIMP EnableScanning(LONG) override { return S_OK; }
    std::atomic<bool> started{false};
};

// A lock holder whose liveness answer the test sets.
class Client final : public tovaline_test::FixtureObject<IVUSKDebug> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IVUSKDebug)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IVUSKDebug*>(this);
        AddRef();
        return S_OK;
    }
    // Command 5 is the liveness probe; the manager's lock sweep uses it to tell whether a holder
    // is still there.
    STDMETHODIMP DebugCommand(ULONG command, ULONG, VARIANT*, VARIANT* result) override
    {
        if (command != 5)
            return E_NOTIMPL;
        result->vt = VT_BOOL;
        result->boolVal = alive ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // Atomic because the sweep may probe from one of the manager's threads while the test changes
    // the answer.
    std::atomic<bool> alive{true};
};

// Owns a string for the length of a scope and lends it to calls that take a BSTR; the callee must
// not free it.
class Bstr {
public:
    explicit Bstr(const std::wstring& text) : m_text(SysAllocString(text.c_str())) {}
    ~Bstr() { SysFreeString(m_text); }
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

// Gives the properties from which a clip is indexed: its identifier, its source, one video channel
// named Video00, and the start and stop that become its consumer span. Property 9001 with the text
// "kept" plays no part in that; the tests look for it after a file was rewritten to see that
// nothing else was lost.
CKQDictionary ClipDictionary(REFGUID id, double start, double stop)
{
    CKQDictionary clip;
    clip.SetProperty(VUSK_PROP_CLIP_GUID, CKQVariant(platform::GuidToString(id).c_str(), VT_BSTR));
    clip.SetProperty(8620, CKQVariant(kMediaSourceText, VT_BSTR));
    clip.SetProperty(8010, CKQVariant(static_cast<LONG>(KQTF_SMPTE_PAL_25), VT_I4));
    clip.SetProperty(8008, CKQVariant(start));
    clip.SetProperty(8020, CKQVariant(stop));
    clip.SetProperty(8616, CKQVariant(LONG(1), VT_I4));
    clip.SetProperty(L"KQClipProp-ChannelData-0", CKQVariant(L"Video00", VT_BSTR));
    clip.SetProperty(L"Timeline|TLClip|SourceModel|Path", CKQVariant(kMediaSourceText, VT_BSTR));
    clip.SetProperty(9001, CKQVariant(L"kept", VT_BSTR));
    return clip;
}

// Writes the set into the root storage and, with withShell, a second copy into TLShell/Element1,
// so that a test can check that both are rewritten. The commits go from the innermost storage
// outwards, because a commit hands changes to the parent and reaches the file with the root's own.
void WriteClip(const std::wstring& path, CKQDictionary clip, bool withShell = false)
{
    platform::ComPtr<IStorage> storage;
    ASSERT_TRUE(SUCCEEDED(KQCreateFileForWrite(path.c_str(), GUID_NULL, storage.put())));
    ASSERT_EQ(KQSavePropertySet(storage.get(), kClipSet, clip), S_OK);
    if (withShell) {
        platform::ComPtr<IStorage> shell, element;
        ASSERT_TRUE(SUCCEEDED(KQGetStorageForWrite(storage.get(), L"TLShell", shell.put())));
        ASSERT_TRUE(SUCCEEDED(KQGetStorageForWrite(shell.get(), L"Element1", element.put())));
        ASSERT_EQ(KQSavePropertySet(element.get(), kClipSet, clip), S_OK);
        ASSERT_EQ(element->Commit(0), S_OK);
        ASSERT_EQ(shell->Commit(0), S_OK);
    }
    ASSERT_EQ(storage->Commit(0), S_OK);
}

// Reads the set of the root storage, or of the named element under TLShell. If the file cannot be
// opened the expectation fails and an empty dictionary comes back, so the test goes on to report
// its other checks.
CKQDictionary ReadSet(const std::wstring& path, const wchar_t* element = nullptr)
{
    CKQDictionary out;
    platform::ComPtr<IStorage> storage;
    EXPECT_TRUE(SUCCEEDED(KQGetRootStorageForRead(path.c_str(), storage.put())));
    if (!storage)
        return out;
    if (element) {
        platform::ComPtr<IStorage> shell, inner;
        EXPECT_TRUE(SUCCEEDED(KQGetStorageForRead(storage.get(), L"TLShell", shell.put())));
        EXPECT_TRUE(SUCCEEDED(KQGetStorageForRead(shell.get(), element, inner.put())));
        if (inner) {
            EXPECT_TRUE(SUCCEEDED(KQLoadPropertySet(inner.get(), kClipSet, out)));
        }
        return out;
    }
    EXPECT_TRUE(SUCCEEDED(KQLoadPropertySet(storage.get(), kClipSet, out)));
    return out;
}

// A missing property or one of another type gives an empty text, so a comparison fails cleanly
// instead of reading the wrong member of the variant.
std::wstring Text(const CKQDictionary& set, ULONG id)
{
    CKQVariant value;
    if (FAILED(set.GetProperty(id, value)) || value.Get().vt != VT_BSTR)
        return L"";
    return value.Get().bstrVal;
}

class ConsumerManagerTest : public ::testing::Test {
protected:
    // Builds the surroundings before the manager, since Init works with what the environment and
    // the generic objects provide. The log is installed after the generic objects are made afresh,
    // or ending them would drop it. The system folder must exist because the imports table and its
    // like are kept there.
    void SetUp() override
    {
        m_folder = tovaline_test::MakeTempFolder("vusk-consumers");
        setenv("TOVALINE_REGISTRY", (m_folder / "registry").c_str(), 1);
        KQTermGenericObjects();
        KQInitGenericObjects();
        m_log = new ThreadSafeLog;
        ASSERT_EQ(KQSetGenericObject(CLSID_KQEventLogMgr, FALSE, static_cast<IKQGeneric*>(m_log)), S_OK);
        m_root = platform::FromNativePath((m_folder / "project").string());
        std::filesystem::create_directories(m_folder / "project" / "system");
        m_projects.roots.push_back(m_root);
        Environment env;
        // Hands out the fixture's own double with a reference added, as the receiver releases what
        // it gets.
        env.projectManager = [this](IKQProjectManager** out) {
            *out = &m_projects;
            m_projects.AddRef();
            return S_OK;
        };
        // The globals outlive a test, so they are reset before the manager can make its first
        // monitor.
        g_monitorStatus = S_OK;
        g_monitorsMade = 0;
        env.newFolderMonitor = [](IKQFolderMonitor** out) {
            *out = new Monitor;
            ++g_monitorsMade;
            return S_OK;
        };
        env.clock = &m_clock;
        env.workers = 1;
        // WorkerThreads is virtual and is called from SetUp, when the object is complete, so a
        // derived fixture's answer counts.
        env.noWorkerThreads = !WorkerThreads();
        m_manager = new VUSKConsumerManager(env);
        ASSERT_EQ(m_manager->Init(), S_OK);
    }
    // Term comes first: it ends the manager's threads while the clock, the projects and the log
    // they use still exist. The fixture's reference on the log is given up last, after the generic
    // objects have ended.
    void TearDown() override
    {
        m_manager->Term();
        m_manager->Release();
        KQTermGenericObjects();
        m_log->Release();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    virtual bool WorkerThreads() const { return false; }
    std::wstring Path(const std::wstring& name) { return m_root + L"/" + name; }
    HRESULT AddRoot()
    {
        Bstr root(m_root);
        return m_manager->AddMonitorRoot(root);
    }
    // Lets every queued item run on this thread.
    void Drain()
    {
        // The limit of 50 rounds keeps an item that is queued again and again from hanging the
        // test; QueuedItems then still shows it.
        for (int i = 0; i < 50 && m_manager->QueuedItems(); ++i)
            m_manager->ProcessPendingWork(0);
    }
    // Plays the part of the folder monitor, whose double reports nothing by itself.
    void Added(const std::wstring& path)
    {
        Bstr text(path);
        ASSERT_EQ(m_manager->OnFileAdded(text), S_OK);
    }
    // Asks for the consumers between 0 and 100 of the channel that ClipDictionary's clips use, and
    // checks the result code. The spans are copied before the array is released, so callers should
    // read just start and stop from them and take the number of consumers from m_lastCounts.
    std::vector<tagVUSKChannelConsumerSpan> Consumers(uint32_t flags, HRESULT expected)
    {
        OVT_CHANNEL video{1, {}};
        platform::CopyTextToField(L"Video00", video.name);
        GUID source{};
        platform::GuidFromString(std::wstring_view(kMediaSourceText), source);
        tagVUSKConsumerCriteria criterion{0, 100, flags, 0, {}};
        EXPECT_EQ(VUSKFromOVT(source, &video, &criterion.channel, VUSK_DEFAULT_UMID_LABEL), S_OK);
        tagVUSKConsumerCriteriaArray criteria{1, &criterion};
        tagVUSKChannelConsumerArray out{};
        EXPECT_EQ(m_manager->GetConsumers(&criteria, &out), expected);
        std::vector<tagVUSKChannelConsumerSpan> spans(out.pspans, out.pspans + out.count);
        m_lastCounts.clear();
        for (auto& s : spans)
            m_lastCounts.push_back(s.count);
        VUSKReleaseChannelConsumerArray(out);
        return spans;
    }

    std::filesystem::path m_folder;
    std::wstring m_root;
    ThreadSafeLog* m_log = nullptr;
    Projects m_projects;
    ManualClock m_clock;
    VUSKConsumerManager* m_manager = nullptr;
    std::vector<uint32_t> m_lastCounts;
};

// Adding b from 5 to 15 cuts a's span at 5, and a's end at 10 cuts b's, which gives three
// segments. A segment is thus a stretch over which the set of consumers does not change.
TEST(ConsumerSpans, SegmentsSplitWhereConsumersOverlapAndMergeWhenOneGoes)
{
    ConsumerSpanList list;
    list.Add(L"a", 0, 10);
    list.Add(L"b", 5, 15);
    ASSERT_EQ(list.Segments().size(), 3u);
    const struct {
        double start, stop;
        std::set<std::wstring> consumers;
    } expected[] = {{0, 5, {L"a"}}, {5, 10, {L"a", L"b"}}, {10, 15, {L"b"}}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list.Segments()[i].start, expected[i].start);
        EXPECT_EQ(list.Segments()[i].stop, expected[i].stop);
        EXPECT_EQ(list.Segments()[i].consumers, expected[i].consumers);
    }
    list.Remove(L"b");
    // Without b, the stretches 0 to 5 and 5 to 10 both hold a alone and join again; 10 to 15 has
    // no consumer left and goes.
    ASSERT_EQ(list.Segments().size(), 1u);
    EXPECT_EQ(list.Segments()[0].start, 0);
    EXPECT_EQ(list.Segments()[0].stop, 10);
    list.Add(L"c", 20, 30);
    list.Add(L"d", 0, 40);
    ASSERT_EQ(list.Segments().size(), 4u); // [0,10){a,d} [10,20){d} [20,30){c,d} [30,40){d}
    EXPECT_EQ(list.Segments()[1].consumers, std::set<std::wstring>{L"d"});
}

TEST_F(ConsumerManagerTest, MethodsRefuseWorkBeforeInitAndAnswerTheLivenessProbe)
{
    // This manager is not initialised, so its methods answer E_ABORT before they look at their
    // arguments: even the null path list gets that answer.
    auto* fresh = new VUSKConsumerManager(Environment{});
    tagVUSKMonitorRootArray roots{};
    EXPECT_EQ(fresh->GetRoots(&roots), E_ABORT);
    Bstr root(m_root);
    EXPECT_EQ(fresh->AddMonitorRoot(root), E_ABORT);
    EXPECT_EQ(fresh->WaitForIndexing(nullptr, 0, 0), E_ABORT);
    fresh->Release();

    VARIANT result;
    EXPECT_EQ(m_manager->DebugCommand(5, 0, nullptr, &result), S_OK);
    EXPECT_EQ(result.vt, VT_BOOL);
    EXPECT_NE(result.boolVal, VARIANT_FALSE);
    EXPECT_EQ(m_manager->DebugCommand(6, 0, nullptr, &result), E_NOTIMPL);

    LPOLESTR name = nullptr;
    // With no file loaded or saved the answer is S_FALSE and a pattern for a file prompt, as
    // IPersistFile lays down. The caller frees the text.
    EXPECT_EQ(m_manager->GetCurFile(&name), S_FALSE);
    EXPECT_STREQ(name, L"*.vusk_consumers");
    CoTaskMemFree(name);
    EXPECT_EQ(m_manager->IsDirty(), S_FALSE);
    ASSERT_EQ(AddRoot(), S_OK);
    // Adding a root marks the state as unsaved, and a load, even without a file name, clears the
    // mark.
    EXPECT_EQ(m_manager->IsDirty(), S_OK);
    EXPECT_EQ(m_manager->Load(nullptr, 0), S_OK);
    EXPECT_EQ(m_manager->IsDirty(), S_FALSE);
}

TEST_F(ConsumerManagerTest, RootsAreWatchedOnceAndAFolderBeneathARootAddsNothing)
{
    ASSERT_EQ(AddRoot(), S_OK);
    Bstr inner(Path(L"system"));
    // The root already covers the folder, so S_FALSE tells that nothing was added and the list
    // stays at one entry. Removing that folder is S_FALSE too, as it is no root itself.
    EXPECT_EQ(m_manager->AddMonitorRoot(inner), S_FALSE);
    tagVUSKMonitorRootArray roots{};
    ASSERT_EQ(m_manager->GetRoots(&roots), S_OK);
    EXPECT_EQ(roots.count, 1u);
    VUSKReleaseMonitorRootArray(roots);
    EXPECT_EQ(m_manager->RemoveMonitorRoot(inner), S_FALSE);
    Bstr root(m_root);
    EXPECT_EQ(m_manager->RemoveMonitorRoot(root), S_OK);
    EXPECT_TRUE(m_log->Logged(0x60003));
    EXPECT_TRUE(m_log->Logged(0x60004));
}

TEST_F(ConsumerManagerTest, AReadOnlyFolderIsRefusedAsARootAndTheRootsStay)
{
    const std::filesystem::path folder = m_folder / "readonly";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                             std::filesystem::perms::group_read | std::filesystem::perms::others_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_exec);
    ASSERT_EQ(AddRoot(), S_OK);
    // A privileged user may write in spite of the permission bits, so the refusal can be seen just
    // when the body runs without those rights.
    tovaline_test::RunUnprivileged(m_folder, [&] {
        Bstr root(platform::FromNativePath(folder.string()));
        EXPECT_EQ(m_manager->AddMonitorRoot(root), VUSK_E_ROOT_REFUSED);
        EXPECT_TRUE(m_log->Logged(0xC0060005));
        tagVUSKMonitorRootArray roots{};
        ASSERT_EQ(m_manager->GetRoots(&roots), S_OK);
        EXPECT_EQ(roots.count, 1u);
        VUSKReleaseMonitorRootArray(roots);
    });
}

TEST_F(ConsumerManagerTest, ClipsGiveConsumerSpansThatFollowAddsChangesAndRemovals)
{
    ASSERT_EQ(AddRoot(), S_OK);
    // Runs whatever adding the root queued while the folder holds no clips yet, so that the
    // indexing below comes from the reported files.
    Drain();
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 10));
    WriteClip(Path(L"b.Clip"), ClipDictionary(kClipB, 5, 15));
    Added(Path(L"a.Clip"));
    Added(Path(L"b.Clip"));
    Added(Path(L"a.Clip")); // queued twice, indexed once
    Drain();

    auto spans = Consumers(0, S_OK);
    // Clip A covers 0 to 10 and clip B 5 to 15, so the middle stretch has two consumers. A
    // repeated entry for A would not raise the counts, since the segments hold sets.
    ASSERT_EQ(spans.size(), 3u);
    const double bounds[][2] = {{0, 5}, {5, 10}, {10, 15}};
    const uint32_t counts[] = {1, 2, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(spans[i].start, bounds[i][0]);
        EXPECT_EQ(spans[i].stop, bounds[i][1]);
        EXPECT_EQ(m_lastCounts[i], counts[i]);
    }
    // The existence question is taken only together with the flag that leaves out the identifiers;
    // then S_OK is the whole answer and no spans are returned.
    EXPECT_EQ(Consumers(VUSK_CONSUMERS_EXIST_ONLY, E_INVALIDARG).size(), 0u);
    EXPECT_EQ(Consumers(VUSK_CONSUMERS_EXIST_ONLY | VUSK_CONSUMERS_NO_IDS, S_OK).size(), 0u);
    spans = Consumers(VUSK_CONSUMERS_NO_IDS, S_OK);
    EXPECT_EQ(spans.size(), 3u);
    EXPECT_EQ(m_lastCounts, (std::vector<uint32_t>{0, 0, 0}));
    // The index holds nothing but clips here, so leaving them out finds no consumer and gives
    // S_FALSE, while leaving out the sequences changes nothing.
    EXPECT_EQ(Consumers(VUSK_CONSUMERS_NO_CLIPS, S_FALSE).size(), 0u);
    EXPECT_EQ(Consumers(VUSK_CONSUMERS_NO_SEQUENCES, S_OK).size(), 3u);

    // The clip's properties are kept with the index's own.
    GUID ids[] = {kClipA};
    tagVUSKClipProperties properties{};
    ASSERT_EQ(m_manager->GetClipProperties(ids, 1, &properties), S_OK);
    ASSERT_GT(properties.count, 2u);
    EXPECT_EQ(properties.pids[0], VUSK_PROP_CLIP_GUID);
    bool named = false, path = false;
    // A property known by name shows as an identifier above 0x3FFFFFFF followed by a 0, so the
    // loop looks at pairs and stops one short of the end.
    for (uint32_t i = 0; i + 1 < properties.count; ++i) {
        named = named || (properties.pids[i] > 0x3FFFFFFF && properties.pids[i + 1] == 0);
        path = path || properties.pids[i] == VUSK_PROP_CLIP_PATH;
    }
    EXPECT_TRUE(named);
    EXPECT_TRUE(path);
    VUSKReleaseClipProperties(properties);

    Bstr removed(Path(L"b.Clip"));
    ASSERT_EQ(m_manager->OnFileRemoved(removed), S_OK);
    // A removal takes effect at once, without a drain, and A's two stretches join to 0 to 10.
    spans = Consumers(0, S_OK);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].start, 0);
    EXPECT_EQ(spans[0].stop, 10);

    // A file changed on disk is indexed again.
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 20));
    // Moves the file's time an hour ahead, since two writes in quick succession could carry the
    // same time and the change would go unnoticed.
    std::filesystem::last_write_time(m_folder / "project" / "a.Clip",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    Bstr changed(Path(L"a.Clip"));
    ASSERT_EQ(m_manager->OnFileChanged(changed), S_OK);
    Drain();
    spans = Consumers(0, S_OK);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].stop, 20);

    // WaitForIndexing: 0 ms is spent at once; a path outside the roots is done.
    BSTR outside = SysAllocString(platform::FromNativePath(m_folder.string()).c_str());
    EXPECT_EQ(m_manager->WaitForIndexing(&outside, 1, 0), VUSK_E_TIMEOUT);
    EXPECT_EQ(m_manager->WaitForIndexing(&outside, 1, 1000), S_OK);
    SysFreeString(outside);
}

class ConsumerWorkers : public ConsumerManagerTest {
protected:
    bool WorkerThreads() const override { return true; }
};

TEST_F(ConsumerWorkers, WorkerThreadsIndexWhatTheMonitorReportsAndWaitingSeesIt)
{
    ASSERT_EQ(AddRoot(), S_OK);
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 10));
    WriteClip(Path(L"b.Clip"), ClipDictionary(kClipB, 5, 15));
    Added(Path(L"a.Clip"));
    Added(Path(L"b.Clip"));
    BSTR paths[] = {SysAllocString(Path(L"a.Clip").c_str()), SysAllocString(Path(L"b.Clip").c_str())};
    // No drain here: the worker thread does the indexing, and the wait is what makes the result
    // complete before the spans are read.
    EXPECT_EQ(m_manager->WaitForIndexing(paths, 2, 60000), S_OK);
    for (BSTR path : paths)
        SysFreeString(path);
    EXPECT_EQ(Consumers(0, S_OK).size(), 3u);
}

TEST_F(ConsumerManagerTest, AnUnknownClipIsNotYetIndexedOnlyWhileWorkIsQueued)
{
    ASSERT_EQ(AddRoot(), S_OK);
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 10));
    Added(Path(L"a.Clip"));
    GUID ids[] = {kClipA, kClipB};
    tagVUSKClipProperties properties{};
    // The clip is queued but not run, so the call answers that the index may still learn of it and
    // returns no properties at all.
    EXPECT_EQ(m_manager->GetClipProperties(ids, 2, &properties), VUSK_S_NOT_YET_INDEXED);
    EXPECT_EQ(properties.count, 0u);
    VUSKReleaseClipProperties(properties);
    Drain();
    // With the queue empty an unknown clip is simply left out: the call is S_OK and gives the
    // properties of A alone. A path without a file below is treated the same way.
    EXPECT_EQ(m_manager->GetClipProperties(ids, 2, &properties), S_OK);
    ASSERT_GT(properties.count, 0u);
    EXPECT_EQ(properties.pvalues[0].vt, VT_BSTR);
    EXPECT_EQ(std::wstring(properties.pvalues[0].bstrVal), platform::GuidToString(kClipA));
    VUSKReleaseClipProperties(properties);
    BSTR paths[] = {SysAllocString(Path(L"a.Clip").c_str()), SysAllocString(Path(L"none.Clip").c_str())};
    EXPECT_EQ(m_manager->GetClipPropertiesFromPaths(paths, 2, &properties), S_OK);
    EXPECT_GT(properties.count, 0u);
    VUSKReleaseClipProperties(properties);
    for (BSTR path : paths)
        SysFreeString(path);
}

TEST_F(ConsumerWorkers, TheIdleTimerReplacesAMonitorWhoseThreadEnded)
{
    ASSERT_EQ(AddRoot(), S_OK);
    EXPECT_EQ(g_monitorsMade.load(), 1);
    g_monitorStatus = E_ABORT;
    // Sixteen idle passes of four seconds each bring the monitors' upkeep.
    for (int i = 0; i < 5000 && g_monitorsMade.load() < 2; ++i) {
        m_clock.Advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(g_monitorsMade.load(), 2);
    // From a clock at 1000, sixteen passes of 4000 ms end at 65000; a smaller reading would mean
    // the monitors were looked after too early.
    EXPECT_GE(m_clock.Now(), 1000u + 16u * 4000u);
}

// A sequence file whose cache lists one channel with the given spans, or a
// cache that claims more channels than it holds.
void WriteSequenceFile(const std::wstring& path, REFGUID channel, const std::vector<double>& spans, ULONG claimed = 1)
{
    platform::ComPtr<IStorage> storage;
    ASSERT_TRUE(SUCCEEDED(KQCreateFileForWrite(path.c_str(), GUID_NULL, storage.put())));
    platform::ComPtr<IStream> stream;
    ASSERT_TRUE(SUCCEEDED(KQGetStreamForWrite(storage.get(), L"CacheInfo", stream.put())));
    {
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(0x414D414E, 0x30323030);
        out.PutUInt32(claimed);
        out.PutUInt32(KQ_MT_IMAGE);
        out.PutGUID(channel);
        // The values are pairs of start and stop, so {20, 30, 40, 50} is written as two spans.
        out.PutUInt32(static_cast<ULONG>(spans.size() / 2));
        for (double value : spans)
            out.PutDouble(value);
        out.ChunkWriteClose();
    }
    // The helper ended with its block and the stream is let go here, so the chunk is complete
    // before the storage is committed.
    stream.reset();
    ASSERT_EQ(storage->Commit(0), S_OK);
}

TEST_F(ConsumerManagerTest, SequencesConsumeTheirSpansAndTheFlagsLeaveKindsOut)
{
    ASSERT_EQ(AddRoot(), S_OK);
    Drain();
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 10));
    Added(Path(L"a.Clip"));
    tagVUSKChannel video{};
    {
        GUID source{};
        platform::GuidFromString(std::wstring_view(kMediaSourceText), source);
        OVT_CHANNEL channel{1, {}};
        platform::CopyTextToField(L"Video00", channel.name);
        // The same source, name and label as in Consumers, so the sequences refer to the channel
        // that is asked about.
        ASSERT_EQ(VUSKFromOVT(source, &channel, &video, VUSK_DEFAULT_UMID_LABEL), S_OK);
    }
    WriteSequenceFile(Path(L"edit.Segment"), video.id, {20, 30, 40, 50});
    // Claims 100000 channels but holds one. The count must not be trusted: the file is logged, its
    // span 60 to 70 does not appear, and it does not stay in the queue.
    WriteSequenceFile(Path(L"broken.Segment"), video.id, {60, 70}, 100000);
    Added(Path(L"edit.Segment"));
    Added(Path(L"broken.Segment"));
    Drain();
    EXPECT_EQ(m_manager->QueuedItems(), 0u);
    EXPECT_TRUE(m_log->Logged(0x8006000F)); // the cache that claims too much
    auto spans = Consumers(0, S_OK);
    // One span comes from the clip, 0 to 10, and two from the sequence, 20 to 30 and 40 to 50.
    // They do not touch, so none are cut or joined.
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_EQ(spans[1].start, 20);
    EXPECT_EQ(spans[2].stop, 50);
    spans = Consumers(VUSK_CONSUMERS_NO_SEQUENCES, S_OK);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].stop, 10);
    spans = Consumers(VUSK_CONSUMERS_NO_CLIPS, S_OK);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].start, 20);
    // With both kinds left out there is nothing to find, and the flags are still a valid request.
    EXPECT_EQ(Consumers(VUSK_CONSUMERS_NO_CLIPS | VUSK_CONSUMERS_NO_SEQUENCES, S_FALSE).size(), 0u);
}

TEST_F(ConsumerManagerTest, AClipWithoutAnIdentifierIsLoggedAndNotIndexed)
{
    ASSERT_EQ(AddRoot(), S_OK);
    Drain();
    CKQDictionary clip = ClipDictionary(kClipA, 0, 10);
    // The identifier is what the index files a clip under; without it the clip is logged and
    // skipped, and no consumer appears for its channel.
    clip.RemoveProperty(VUSK_PROP_CLIP_GUID);
    WriteClip(Path(L"broken.Clip"), clip);
    Added(Path(L"broken.Clip"));
    Drain();
    EXPECT_TRUE(m_log->Logged(0x8006000F));
    EXPECT_EQ(Consumers(0, S_FALSE).size(), 0u);
}

TEST_F(ConsumerManagerTest, ADuplicatedIdentifierIsReplacedInPlaceKeepingEveryOtherProperty)
{
    ASSERT_EQ(AddRoot(), S_OK);
    Drain();
    WriteClip(Path(L"first.Clip"), ClipDictionary(kClipA, 0, 10));
    Added(Path(L"first.Clip"));
    Drain();
    // The second file carries A's identifier too, and in two places, the root set and the shell
    // element.
    WriteClip(Path(L"second.Clip"), ClipDictionary(kClipA, 0, 10), true);
    Added(Path(L"second.Clip"));
    Drain();

    // The clip indexed first keeps its identifier; the later file is the one that changes.
    EXPECT_EQ(Text(ReadSet(Path(L"first.Clip")), VUSK_PROP_CLIP_GUID), platform::GuidToString(kClipA));
    for (const wchar_t* element : {static_cast<const wchar_t*>(nullptr), L"Element1"}) {
        CKQDictionary set = ReadSet(Path(L"second.Clip"), element);
        GUID fresh{};
        ASSERT_TRUE(platform::GuidFromString(std::wstring_view(Text(set, VUSK_PROP_CLIP_GUID)), fresh));
        EXPECT_NE(fresh, kClipA);
        EXPECT_EQ(Text(set, 9001), L"kept");
        EXPECT_EQ(Text(set, 8620), kMediaSourceText);
        EXPECT_EQ(set.QueryProperty(8008), S_OK);
        // The number of properties equals that of the set as written, so replacing the identifier
        // neither dropped nor added one.
        EXPECT_EQ(set.GetCount(), ClipDictionary(kClipA, 0, 10).GetCount());
    }
}

TEST_F(ConsumerManagerTest, AnImportedFileIsNeverRenamedOverAnExistingOne)
{
    ASSERT_EQ(AddRoot(), S_OK);
    Drain();
    WriteClip(Path(L"taken.Clip"), ClipDictionary(kClipA, 0, 10));
    WriteClip(Path(L"taken.Clip_Imported"), ClipDictionary(kClipB, 0, 10));
    BSTR imported = SysAllocString(Path(L"taken.Clip_Imported").c_str());
    // The plain name is taken, so the imported file cannot move and the wait runs out. Both files
    // must then still hold their own identifiers.
    EXPECT_EQ(m_manager->WaitForIndexing(&imported, 1, 200), VUSK_E_TIMEOUT);
    SysFreeString(imported);
    EXPECT_EQ(Text(ReadSet(Path(L"taken.Clip")), VUSK_PROP_CLIP_GUID), platform::GuidToString(kClipA));
    EXPECT_EQ(Text(ReadSet(Path(L"taken.Clip_Imported")), VUSK_PROP_CLIP_GUID), platform::GuidToString(kClipB));
}

TEST_F(ConsumerManagerTest, AnImportedFileTakesItsPlainNameAndIsStampedWithItsProject)
{
    ASSERT_EQ(AddRoot(), S_OK);
    Drain();
    WriteClip(Path(L"new.Clip_Imported"), ClipDictionary(kClipA, 0, 10));
    BSTR imported = SysAllocString(Path(L"new.Clip_Imported").c_str());
    // Nothing was reported and there are no worker threads, so the wait itself brings the file in:
    // it renames, stamps and indexes it before it returns.
    EXPECT_EQ(m_manager->WaitForIndexing(&imported, 1, 5000), S_OK);
    SysFreeString(imported);
    EXPECT_FALSE(std::filesystem::exists(m_folder / "project" / "new.Clip_Imported"));
    ASSERT_TRUE(std::filesystem::exists(m_folder / "project" / "new.Clip"));
    CKQDictionary second;
    platform::ComPtr<IStorage> storage;
    ASSERT_TRUE(SUCCEEDED(KQGetRootStorageForRead(Path(L"new.Clip").c_str(), storage.put())));
    constexpr FMTID kSecondSet = {0x7C576940, 0x68AE, 0x11CF, {0x86, 0xBB, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6}};
    ASSERT_TRUE(SUCCEEDED(KQLoadPropertySet(storage.get(), kSecondSet, second)));
    CKQVariant stamp;
    ASSERT_EQ(second.GetProperty(L"Project GUID", stamp), S_OK);
    EXPECT_EQ(std::wstring(stamp.Get().bstrVal), platform::GuidToString(m_projects.projectId));
    // Lets go of the file before ReadSet opens it again below.
    storage.reset();
    EXPECT_EQ(Text(ReadSet(Path(L"new.Clip")), 9001), L"kept");
    EXPECT_EQ(Consumers(0, S_OK).size(), 1u);
}

// In a project of the kind whose media is not indexed, files stay out of the
// index; imported ones still take their plain names.
TEST_F(ConsumerManagerTest, FilesOfTheUnindexedProjectKindStayOutOfTheIndex)
{
    m_projects.kind = L"de zuvad UDARIVA";
    ASSERT_EQ(AddRoot(), S_OK);
    Drain();
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 10));
    WriteClip(Path(L"b.Clip_Imported"), ClipDictionary(kClipB, 0, 10));
    WriteSequenceFile(Path(L"edit.Segment_Imported"), kClipA, {0, 5});
    for (const wchar_t* name : {L"a.Clip", L"b.Clip_Imported", L"edit.Segment_Imported"})
        Added(Path(name));
    Drain();
    // None of the three files is in the index, although the imported ones were renamed.
    EXPECT_EQ(Consumers(0, S_FALSE).size(), 0u);
    EXPECT_TRUE(std::filesystem::exists(m_folder / "project" / "b.Clip"));
    EXPECT_TRUE(std::filesystem::exists(m_folder / "project" / "edit.Segment"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "project" / "edit.Segment_Imported"));
    // The same clip in a project of another kind is indexed.
    m_projects.kind = L"Zuvad";
    Added(Path(L"a.Clip"));
    Drain();
    EXPECT_EQ(Consumers(0, S_OK).size(), 1u);
}

TEST_F(ConsumerManagerTest, SharedLocksCoexistAndAnExclusiveOneWaitsOrTimesOut)
{
    Client first, second;
    Bstr project(m_root);
    unsigned a = 0, b = 0, c = 0;
    ASSERT_EQ(m_manager->LockProject(&first, project, VUSK_LOCK_SHARED, 0, &a), S_OK);
    ASSERT_EQ(m_manager->LockProject(&second, project, VUSK_LOCK_SHARED, 0, &b), S_OK);
    EXPECT_NE(a, b);
    // A wait of 0 answers at once. The second client's shared lock stands in the way, and the
    // cookie is left at 0, which stands for no lock.
    EXPECT_EQ(m_manager->LockProject(&first, project, VUSK_LOCK_EXCLUSIVE, 0, &c), VUSK_E_TIMEOUT);
    EXPECT_EQ(c, 0u);
    EXPECT_EQ(m_manager->LockProject(&first, project, 3, 0, &c), E_INVALIDARG);
    tovaline_test::CountedUnknown mute;
    // An object that cannot be asked whether it is alive gets no lock, as the sweep could not find
    // out when to drop it.
    EXPECT_EQ(m_manager->LockProject(&mute, project, VUSK_LOCK_SHARED, 0, &c), E_ACCESSDENIED);

    // Granted once the other holder leaves.
    std::atomic<HRESULT> waited{E_PENDING};
    // The first client still holds its shared lock a, which does not block its own exclusive
    // request; the other holder's does. If the unlock happens to run before the request, the lock
    // is granted without waiting, so the test does not depend on the order.
    std::thread waiter([&] { waited = m_manager->LockProject(&first, project, VUSK_LOCK_EXCLUSIVE, 5000, &c); });
    EXPECT_EQ(m_manager->UnlockProject(b), S_OK);
    waiter.join();
    EXPECT_EQ(waited.load(), S_OK);
    EXPECT_NE(c, 0u);
    // A shared request is turned away while another client holds the exclusive lock.
    EXPECT_EQ(m_manager->LockProject(&second, project, VUSK_LOCK_SHARED, 0, &b), VUSK_E_TIMEOUT);
    EXPECT_EQ(m_manager->UnlockProject(c), S_OK);
    EXPECT_EQ(m_manager->UnlockProject(a), S_OK);
    // A cookie is good for one unlock, and 0 is not a cookie.
    EXPECT_EQ(m_manager->UnlockProject(a), E_INVALIDARG);
    EXPECT_EQ(m_manager->UnlockProject(0), E_INVALIDARG);
    EXPECT_EQ(m_manager->LockProject(&second, project, VUSK_LOCK_EXCLUSIVE, 0, &b), S_OK);

    // A time-out follows the clock, not the wall.
    std::thread late([&] { waited = m_manager->LockProject(&first, project, VUSK_LOCK_SHARED, 60000, &c); });
    // The last wait left S_OK here, so the loop ends when the thread stores its own answer. The
    // clock must move at least 60 times by 1000 before the 60000 are spent, however quickly that
    // happens in real time.
    while (waited.load() == S_OK)
        m_clock.Advance(1000);
    late.join();
    EXPECT_EQ(waited.load(), VUSK_E_TIMEOUT);
    m_projects.refused = true;
    EXPECT_EQ(m_manager->LockProject(&first, project, VUSK_LOCK_SHARED, 0, &c), VUSK_E_PROJECT_REFUSED);
    EXPECT_EQ(m_manager->UnlockProject(b), S_OK);
    // The advanced clock woke the sweep, which may still hold a copy of a
    // registration and with it a reference on a client of this stack frame.
    EXPECT_EQ(m_manager->Term(), S_OK);
}

TEST_F(ConsumerManagerTest, CookiesWrapToOneAndADeadHolderIsSwept)
{
    Client holder, other;
    Bstr project(m_root);
    // Starts two below the wrap, so the third cookie shows what follows 0xFFFFFFFF: 1, because 0
    // would look like no lock.
    m_manager->SetNextCookie(0xFFFFFFFEu);
    unsigned cookies[3] = {};
    for (unsigned& cookie : cookies)
        ASSERT_EQ(m_manager->LockProject(&holder, project, VUSK_LOCK_SHARED, 0, &cookie), S_OK);
    EXPECT_EQ(cookies[0], 0xFFFFFFFEu);
    EXPECT_EQ(cookies[1], 0xFFFFFFFFu);
    EXPECT_EQ(cookies[2], 1u);
    for (unsigned cookie : cookies)
        EXPECT_EQ(m_manager->UnlockProject(cookie), S_OK);

    unsigned held = 0, mine = 0;
    ASSERT_EQ(m_manager->LockProject(&holder, project, VUSK_LOCK_EXCLUSIVE, 0, &held), S_OK);
    holder.alive = false;
    // The sweep probes the holder, which now answers no, and drops its registration. The other
    // client then gets the exclusive lock, and the old cookie is no longer accepted.
    m_manager->SweepLocks();
    EXPECT_EQ(m_manager->LockProject(&other, project, VUSK_LOCK_EXCLUSIVE, 0, &mine), S_OK);
    EXPECT_EQ(m_manager->UnlockProject(held), E_INVALIDARG);
    EXPECT_EQ(m_manager->UnlockProject(mine), S_OK);
}

// Records each batch; may call back into the manager from its callback.
class Sink final : public tovaline_test::FixtureObject<IVUSKClipNotifySink> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IVUSKClipNotifySink)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IVUSKClipNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    // Calls back into the manager before it takes its own lock. A manager that called its sinks
    // with one of its locks held could come to a standstill here, so a delivery that returns is
    // itself the check.
    STDMETHODIMP OnClipPropertiesChanged(uint32_t* ids, VARIANT* values, unsigned count) override
    {
        if (manager) {
            GUID clip = kClipA;
            tagVUSKClipProperties properties{};
            manager->GetClipProperties(&clip, 1, &properties);
            VUSKReleaseClipProperties(properties);
            Bstr project(root);
            unsigned cookie = 0;
            // The probe lives on this stack frame, so a granted lock is given back before it goes
            // out of scope.
            Client probe;
            if (SUCCEEDED(manager->LockProject(&probe, project, VUSK_LOCK_SHARED, 0, &cookie)))
                manager->UnlockProject(cookie);
            // The notifier's own lock is free while its sinks are called.
            if (extra)
                manager->AddClipNotifySink(project, std::exchange(extra, nullptr));
        }
        std::lock_guard<std::mutex> hold(lock);
        batches.emplace_back(ids, ids + count);
        // Notes the kind when the batch starts with one; kinds of later records in the same batch
        // are not gathered.
        if (count && ids[0] == VUSK_PROP_NOTIFY_KIND && values[0].vt == VT_I4)
            kinds.push_back(values[0].lVal);
        // The batch is recorded before the failure is returned, so a failing sink still counts its
        // one delivery.
        return fail ? E_FAIL : S_OK;
    }
    size_t Batches()
    {
        std::lock_guard<std::mutex> hold(lock);
        return batches.size();
    }
    std::mutex lock;
    std::vector<std::vector<uint32_t>> batches;
    std::vector<LONG> kinds;
    VUSKConsumerManager* manager = nullptr;
    // Registered during the first delivery and then cleared, so the same sink is not added twice.
    IVUSKClipNotifySink* extra = nullptr;
    std::wstring root;
    bool fail = false;
};

TEST_F(ConsumerManagerTest, PropertyChangesReachSinksInOneBatchASecondAfterTheLast)
{
    Sink failing, calling, late;
    failing.fail = true;
    calling.manager = m_manager;
    calling.root = m_root;
    calling.extra = &late;
    Bstr project(m_root);
    // The failing sink is registered first, so its failure must not keep the batch from the sink
    // after it.
    ASSERT_EQ(m_manager->AddClipNotifySink(project, &failing), S_OK);
    ASSERT_EQ(m_manager->AddClipNotifySink(project, &calling), S_OK);
    const std::wstring key = PathKey(m_root);
    for (int i = 0; i < 3; ++i) {
        CKQDictionary properties;
        properties.SetProperty(9001, CKQVariant(static_cast<LONG>(i), VT_I4));
        EXPECT_EQ(m_manager->StoreClipProperties(key, kClipA, properties), S_OK);
        // Three changes come 200 ms apart, and each one puts the delivery off again.
        m_clock.Advance(200);
    }
    // That makes 700 ms since the last change, less than the second needed. The short real sleep
    // gives the notifier the chance to deliver too early, if it were going to.
    m_clock.Advance(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calling.Batches(), 0u);
    // Now 1100 ms have passed since the last change and the batch is due.
    m_clock.Advance(400);
    while (calling.Batches() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(calling.Batches(), 1u);
    EXPECT_EQ(calling.batches[0].size(), 9u); // three records of (46000, 8623, 9001)
    EXPECT_EQ(calling.batches[0][0], VUSK_PROP_NOTIFY_KIND);
    EXPECT_EQ(failing.Batches(), 1u);

    // The failed sink is dropped; the same values again change nothing.
    CKQDictionary properties;
    properties.SetProperty(9001, CKQVariant(LONG(7), VT_I4));
    EXPECT_EQ(m_manager->StoreClipProperties(key, kClipA, properties), S_OK);
    // Storing equal values is S_FALSE and starts no notice, so one more batch follows and not two.
    EXPECT_EQ(m_manager->StoreClipProperties(key, kClipA, properties), S_FALSE);
    m_clock.Advance(1000);
    while (calling.Batches() < 2 || late.Batches() < 1)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(failing.Batches(), 1u);
    EXPECT_EQ(late.Batches(), 1u); // registered from within the first delivery
    // The manager dropped this sink when it failed, so there is nothing left to remove.
    EXPECT_EQ(m_manager->RemoveClipNotifySink(project, &failing), E_UNEXPECTED);
    EXPECT_EQ(m_manager->RemoveClipNotifySink(project, &calling), S_OK);

    Sink once;
    GUID ids[] = {kClipA};
    // Sends to a sink that is not registered, and without the clock being moved.
    ASSERT_EQ(m_manager->SendClipProperties(ids, 1, &once), S_OK);
    while (once.Batches() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(once.batches[0].front(), VUSK_PROP_NOTIFY_KIND);
    m_manager->Term(); // lets the one-shot notifier go before the sink does
}

TEST_F(ConsumerManagerTest, AClipCopiedFromAnotherProjectGetsItsImportedIdentifierAndSinksHearOfIt)
{
    const std::wstring other = platform::FromNativePath((m_folder / "other").string());
    std::filesystem::create_directories(m_folder / "other" / "system");
    // The project double has to know the second folder, or its files would belong to no project.
    m_projects.roots.push_back(other);
    ASSERT_EQ(AddRoot(), S_OK);
    Bstr otherRoot(other);
    ASSERT_EQ(m_manager->AddMonitorRoot(otherRoot), S_OK);
    Drain();
    WriteClip(other + L"/first.Clip", ClipDictionary(kClipA, 0, 10));
    Added(other + L"/first.Clip");
    Drain();
    Sink sink;
    Bstr project(m_root);
    ASSERT_EQ(m_manager->AddClipNotifySink(project, &sink), S_OK);
    WriteClip(Path(L"copy.Clip"), ClipDictionary(kClipA, 0, 10));
    Added(Path(L"copy.Clip"));
    Drain();
    GUID fresh{};
    // The copy gets a new identifier because A is already known from the other project, whose file
    // stays as it was.
    ASSERT_TRUE(platform::GuidFromString(std::wstring_view(Text(ReadSet(Path(L"copy.Clip")), VUSK_PROP_CLIP_GUID)), fresh));
    EXPECT_NE(fresh, kClipA);
    EXPECT_EQ(Text(ReadSet(other + L"/first.Clip"), VUSK_PROP_CLIP_GUID), platform::GuidToString(kClipA));
    m_clock.Advance(1000);
    for (int i = 0; i < 5000 && sink.Batches() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(sink.Batches(), 1u);
    {
        // The notifier's thread may still be adding to the lists, so they are read under the
        // sink's lock.
        std::lock_guard<std::mutex> hold(sink.lock);
        EXPECT_NE(std::find(sink.kinds.begin(), sink.kinds.end(), VUSK_NOTIFY_CLIP_NEW_ID), sink.kinds.end());
    }
    m_manager->Term(); // the project's import worker saves what it gave
    std::map<GUID, GUID> imports;
    ASSERT_EQ(LoadImportsTable(ImportsTablePath(m_root), imports), S_OK);
    // The table maps the old identifier to the one given for it, so a later import of the same
    // clip can be given the same one.
    EXPECT_EQ(imports[kClipA], fresh);
}

TEST_F(ConsumerManagerTest, AnImportedIdentifierIsTheSameAcrossRuns)
{
    GUID old = kClipA, first{}, again{}, later{};
    {
        CImportWorker worker(*m_manager, m_root);
        ASSERT_EQ(worker.AddImportedClip(old, &first, Path(L"x.Clip")), S_OK);
        // Another path but the same old identifier: the answer depends on the identifier alone.
        ASSERT_EQ(worker.AddImportedClip(old, &again, Path(L"y.Clip")), S_OK);
        EXPECT_EQ(first, again);
        EXPECT_NE(first, old);
    }
    std::ifstream in(m_folder / "project" / "system" / "imports.db", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A header of 4 bytes and one entry of two GUIDs, 16 bytes each. The two calls made one entry,
    // and it was written when the worker went out of scope.
    ASSERT_EQ(bytes.size(), 4u + 32u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 1); // 256, little-endian
    CImportWorker worker(*m_manager, m_root);
    ASSERT_EQ(worker.AddImportedClip(old, &later, Path(L"z.Clip")), S_OK);
    // A new worker reads the saved table, so the identifier is found again instead of made anew.
    EXPECT_EQ(later, first);
}

// An effect stream: the effects it uses, then data of its own.
void WriteEffect(IStorage* database, REFGUID effect, const std::vector<GUID>& used, const char* data)
{
    platform::ComPtr<IStream> stream;
    ASSERT_TRUE(SUCCEEDED(KQGetStreamForWrite(database, SharedEffectStreamName(effect).c_str(), stream.put())));
    CKQStreamHelper out(stream.get());
    out.ChunkWriteOpen(kSharedEffectChunk, 0x30313030);
    // The count comes first, then the identifiers, then the raw data without a length of their
    // own; the end of the chunk bounds them.
    out.PutInt32(static_cast<LONG>(used.size()));
    for (const GUID& id : used)
        out.PutGUID(id);
    out.Write(data, static_cast<ULONG>(std::strlen(data)));
    ASSERT_EQ(out.ChunkWriteClose(), S_OK);
}

// The flag present is set as soon as the stream opens, so a test can tell a missing effect from
// one whose identifier list cannot be read.
struct Effect {
    bool present = false;
    std::vector<GUID> used;
    std::string data;
};

Effect ReadEffect(const std::wstring& root, REFGUID effect)
{
    Effect e;
    platform::ComPtr<IStorage> database;
    if (FAILED(KQGetRootStorageForRead(SharedEffectsPath(root).c_str(), database.put())))
        return e;
    platform::ComPtr<IStream> stream;
    if (FAILED(KQGetStreamForRead(database.get(), SharedEffectStreamName(effect).c_str(), stream.put())))
        return e;
    e.present = true;
    if (FAILED(ReadSharedEffectIds(stream.get(), e.used)))
        return e;
    // The effect's own data follow the chunk header, the count and the identifiers.
    LARGE_INTEGER at{};
    // With one identifier the data start at 12 + 4 + 16 = 32. The buffer takes up to 63 bytes,
    // enough for the short texts the tests write.
    at.QuadPart = static_cast<LONGLONG>(12 + 4 + 16 * e.used.size());
    stream->Seek(at, STREAM_SEEK_SET, nullptr);
    char buffer[64] = {};
    ULONG read = 0;
    stream->Read(buffer, sizeof buffer - 1, &read);
    e.data.assign(buffer, read);
    return e;
}

TEST_F(ConsumerManagerTest, AnImportPassRewritesParentsAndCopiesSharedEffectsRemapped)
{
    // The parent P lives in another project, whose database holds P's effect,
    // which uses Q.
    const std::wstring other = platform::FromNativePath((m_folder / "other").string());
    std::filesystem::create_directories(m_folder / "other" / "system");
    m_projects.roots.push_back(other);
    const GUID parent = {0x90000001, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    const GUID used = {0x90000002, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
    const GUID lister = {0x90000003, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};
    {
        platform::ComPtr<IStorage> source;
        ASSERT_TRUE(SUCCEEDED(KQGetRootStorageForWrite(SharedEffectsPath(other).c_str(), GUID_NULL, source.put())));
        WriteEffect(source.get(), parent, {used}, "parent-data");
        WriteEffect(source.get(), used, {}, "used-data");
        ASSERT_EQ(source->Commit(0), S_OK);
    }
    {
        // This project's database: a stale stream under the parent's old
        // identifier, one that lists it, and one that is no effect at all.
        platform::ComPtr<IStorage> own;
        ASSERT_TRUE(SUCCEEDED(KQGetRootStorageForWrite(SharedEffectsPath(m_root).c_str(), GUID_NULL, own.put())));
        WriteEffect(own.get(), parent, {}, "stale");
        platform::ComPtr<IStream> junk;
        ASSERT_TRUE(SUCCEEDED(KQGetStreamForWrite(own.get(), L"aaaa", junk.put())));
        junk->Write("xx", 2, nullptr);
        junk.reset();
        WriteEffect(own.get(), lister, {parent}, "lister");
        ASSERT_EQ(own->Commit(0), S_OK);
    }
    CKQDictionary known;
    known.SetProperty(VUSK_PROP_CLIP_PATH, CKQVariant((other + L"/parent.Clip").c_str(), VT_BSTR));
    // Tells the manager where the parent's file lies; its path leads to the other project and so
    // to the database to copy from.
    m_manager->StoreClipProperties(PathKey(other), parent, known);

    CKQDictionary child = ClipDictionary(kClipB, 0, 10);
    child.SetProperty(VUSK_PROP_CLIP_PARENT_GUID, CKQVariant(platform::GuidToString(parent).c_str(), VT_BSTR));
    WriteClip(Path(L"child.Clip"), child);

    CImportWorker worker(*m_manager, m_root);
    GUID fresh{};
    // Records the parent as imported here, which gives the new identifier that the pass then puts
    // in place of the old one.
    ASSERT_EQ(worker.AddImportedClip(parent, &fresh, Path(L"imported.Clip")), S_OK);
    // Called directly, so the pass has ended on this thread before the files are checked.
    worker.Pass();
    EXPECT_EQ(worker.GetState(), CImportWorker::kFinishing);

    CKQDictionary rewritten = ReadSet(Path(L"child.Clip"));
    EXPECT_EQ(Text(rewritten, VUSK_PROP_CLIP_PARENT_GUID), platform::GuidToString(fresh));
    EXPECT_EQ(Text(rewritten, 9001), L"kept");
    EXPECT_EQ(rewritten.GetCount(), child.GetCount());

    const Effect copied = ReadEffect(m_root, fresh);
    ASSERT_TRUE(copied.present);
    // The copied effect still lists Q under its old identifier, since Q itself was not imported;
    // Q's effect is copied beside it under that same name.
    EXPECT_EQ(copied.used, std::vector<GUID>{used});
    EXPECT_EQ(copied.data, "parent-data");
    EXPECT_EQ(ReadEffect(m_root, used).data, "used-data");
    // The stale stream under the old identifier must go, or it could be mistaken for the parent's
    // effect.
    EXPECT_FALSE(ReadEffect(m_root, parent).present);
    EXPECT_EQ(ReadEffect(m_root, lister).used, std::vector<GUID>{fresh}); // past the stream without a chunk
}

TEST_F(ConsumerManagerTest, CopyingAMissingEffectLeavesNoEmptyStream)
{
    CImportWorker worker(*m_manager, m_root);
    // No project has this effect. The target stream must not be made before the source is found,
    // or an empty effect would be left behind.
    EXPECT_EQ(worker.CopySharedEffect(kClipA, kClipB), STG_E_FILENOTFOUND);
    EXPECT_FALSE(ReadEffect(m_root, kClipB).present);
    {
        platform::ComPtr<IStorage> own;
        ASSERT_TRUE(SUCCEEDED(KQGetRootStorageForWrite(SharedEffectsPath(m_root).c_str(), GUID_NULL, own.put())));
        WriteEffect(own.get(), kClipA, {}, "mine");
        ASSERT_EQ(own->Commit(0), S_OK);
    }
    // This time the effect lies in the project's own database, and it is copied within that one
    // file.
    EXPECT_EQ(worker.CopySharedEffect(kClipA, kClipB), S_OK);
    EXPECT_EQ(ReadEffect(m_root, kClipB).data, "mine");
}

TEST_F(ConsumerManagerTest, AFailedImportsSaveKeepsTheOldFileAndTheMap)
{
    const std::wstring table = ImportsTablePath(m_root);
    std::map<GUID, GUID> before{{kClipA, kClipB}};
    ASSERT_EQ(SaveImportsTable(table, before), S_OK);
    // A folder where the table is written aside makes the save fail.
    std::string partial;
    DWORD error = 0;
    ASSERT_TRUE(platform::ToNativePath(platform::PartialPathOf(table, static_cast<unsigned long>(::getpid())),
                                       partial, error));
    std::filesystem::create_directories(partial);
    GUID fresh{}, again{};
    {
        CImportWorker worker(*m_manager, m_root);
        // The worker saves when it goes out of scope, and the folder in the way makes that fail
        // without touching the table itself.
        ASSERT_EQ(worker.AddImportedClip(kClipB, &fresh, Path(L"x.Clip")), S_OK);
    }
    std::map<GUID, GUID> after;
    ASSERT_EQ(LoadImportsTable(table, after), S_OK);
    EXPECT_EQ(after, before);
    // Removed before the next worker is made, so that its own save can go through.
    std::filesystem::remove(partial);
    CImportWorker worker(*m_manager, m_root);
    ASSERT_EQ(worker.AddImportedClip(kClipA, &again, Path(L"y.Clip")), S_OK);
    // The old entry for A still answers, so the failed save cost no identifier given earlier.
    EXPECT_EQ(again, kClipB);
}

// A clock whose sleeps run a hook first (a manual clock otherwise).
class HookClock final : public Clock {
public:
    uint64_t Now() override { return m_now.load(); }
    // Waits at most a real millisecond and may return before the deadline, so a caller has to
    // check its condition and the time in a loop. A deadline of kForever does not count as passed.
    void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, uint64_t deadline) override
    {
        if (deadline != kForever && Now() >= deadline)
            return;
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }
    // Runs the hook, then moves the time without sleeping for real, so the hook sees the clock as
    // it was before this sleep.
    void Sleep(DWORD milliseconds) override
    {
        if (hook)
            hook();
        m_now += milliseconds;
    }
    void Advance(uint64_t milliseconds) { m_now += milliseconds; }
    // Read without a lock, so it is set before a thread that sleeps on this clock starts and
    // cleared after that thread has ended.
    std::function<void()> hook;

private:
    std::atomic<uint64_t> m_now{1000};
};

// The channel's identifier is derived from the source, so giving a clip another source changes it,
// and effects that list the old one must be brought up to date.
GUID VideoChannelOf(const wchar_t* source)
{
    GUID id{};
    platform::GuidFromString(std::wstring_view(source), id);
    OVT_CHANNEL video{1, {}};
    platform::CopyTextToField(L"Video00", video.name);
    tagVUSKChannel channel{};
    EXPECT_EQ(VUSKFromOVT(id, &video, &channel, VUSK_DEFAULT_UMID_LABEL), S_OK);
    return channel.id;
}

TEST_F(ConsumerManagerTest, ALockedEffectsDatabaseIsRetriedOutsideTheManagerLockAndTheChannelRelinked)
{
    const wchar_t* newSource = L"{0DDBA110-0009-0002-0304-05060708090A}";
    {
        platform::ComPtr<IStorage> own;
        ASSERT_TRUE(SUCCEEDED(KQGetRootStorageForWrite(SharedEffectsPath(m_root).c_str(), GUID_NULL, own.put())));
        // The effect lists another clip first and then the clip's video channel; just the second
        // entry may change later.
        WriteEffect(own.get(), kClipA, {kClipB, VideoChannelOf(kMediaSourceText)}, "effect");
        ASSERT_EQ(own->Commit(0), S_OK);
    }
    HookClock clock;
    Environment env;
    env.projectManager = [this](IKQProjectManager** out) {
        *out = &m_projects;
        m_projects.AddRef();
        return S_OK;
    };
    env.newFolderMonitor = [](IKQFolderMonitor** out) {
        *out = new Monitor;
        return S_OK;
    };
    env.clock = &clock;
    env.noWorkerThreads = true;
    auto* manager = new VUSKConsumerManager(env);
    ASSERT_EQ(manager->Init(), S_OK);
    Bstr root(m_root);
    ASSERT_EQ(manager->AddMonitorRoot(root), S_OK);
    WriteClip(Path(L"a.Clip"), ClipDictionary(kClipA, 0, 10));
    BSTR path = SysAllocString(Path(L"a.Clip").c_str());
    // Indexes the clip with its first source, so that the manager can notice the change below.
    ASSERT_EQ(manager->WaitForIndexing(&path, 1, 5000), S_OK);

    // Another program holds the database while the clip's source changes.
    auto held = std::make_unique<platform::FileAdvisoryLock>(SharedEffectsPath(m_root), true);
    ASSERT_TRUE(held->Held());
    int sleeps = 0;
    bool managerFree = true;
    clock.hook = [&] {
        // The lock is tried from another thread, because a try on the thread that may own it
        // proves nothing: a recursive mutex would grant it, and for others the result is
        // undefined. The join makes managerFree readable here.
        std::thread([&] {
            if (manager->ManagerLock().try_lock())
                manager->ManagerLock().unlock();
            else
                managerFree = false;
        }).join();
        // Lets the database go during the third sleep, so the next try succeeds and the count
        // stays at 3.
        if (++sleeps == 3)
            held.reset();
    };
    CKQDictionary moved = ClipDictionary(kClipA, 0, 10);
    moved.SetProperty(8620, CKQVariant(newSource, VT_BSTR));
    WriteClip(Path(L"a.Clip"), moved);
    std::filesystem::last_write_time(m_folder / "project" / "a.Clip",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(1));
    // There are no worker threads, so indexing, retries and hook run inside this call on the
    // test's thread.
    ASSERT_EQ(manager->WaitForIndexing(&path, 1, 5000), S_OK);
    SysFreeString(path);
    clock.hook = nullptr;
    EXPECT_EQ(sleeps, 3);
    EXPECT_TRUE(managerFree);
    // The old channel is replaced in its place, while the first entry and the effect's own data
    // are untouched.
    EXPECT_EQ(ReadEffect(m_root, kClipA).used, (std::vector<GUID>{kClipB, VideoChannelOf(newSource)}));
    EXPECT_EQ(ReadEffect(m_root, kClipA).data, "effect");
    manager->Term();
    manager->Release();
}

TEST_F(ConsumerManagerTest, AWorkerWaitingForALockedDatabaseEndsPromptlyWhenDestroyed)
{
    HookClock clock;
    Environment env;
    env.projectManager = [this](IKQProjectManager** out) {
        *out = &m_projects;
        m_projects.AddRef();
        return S_OK;
    };
    env.clock = &clock;
    env.noWorkerThreads = true;
    auto* manager = new VUSKConsumerManager(env);
    ASSERT_EQ(manager->Init(), S_OK);
    platform::FileAdvisoryLock held(SharedEffectsPath(m_root), true);
    ASSERT_TRUE(held.Held());
    std::atomic<int> sleeps{0};
    clock.hook = [&] {
        ++sleeps;
        // A real pause of 2 ms for each sleep: 119 of them would take at least 238 ms, which
        // leaves time to end the worker in the middle of its retries.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    {
        CImportWorker worker(*manager, m_root);
        GUID fresh{};
        ASSERT_EQ(worker.AddImportedClip(kClipA, &fresh, Path(L"x.Clip")), S_OK);
        clock.Advance(2000); // the pass is due
        // Waits until the pass has met the locked database, so the worker is destroyed while it is
        // retrying and not before it began.
        while (sleeps.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The retries stopped when the worker was told to end.
    EXPECT_LT(sleeps.load(), 119);
    clock.hook = nullptr;
    manager->Term();
    manager->Release();
}

TEST(ImportTables, ALockedEffectsDatabaseAnswersAShareViolationAfterItsTries)
{
    const std::filesystem::path folder = tovaline_test::MakeTempFolder("vusk-sharedfx");
    std::filesystem::create_directories(folder / "system");
    const std::wstring root = platform::FromNativePath(folder.string());
    ManualClock clock;
    const uint64_t start = clock.Now();
    {
        platform::FileAdvisoryLock held(SharedEffectsPath(root), true);
        SharedEffectsDatabase database;
        EXPECT_EQ(OpenSharedEffectsForWrite(root, clock, database), STG_E_SHAREVIOLATION);
        EXPECT_FALSE(database);
        // The tries are spread over 119 waits of 500 ms, 59500 ms in all, which the manual clock
        // passes without real waiting.
        EXPECT_EQ(clock.Now() - start, 119u * 500u);
    }
    SharedEffectsDatabase database;
    // The lock went with the block above, so the same call now succeeds.
    EXPECT_TRUE(SUCCEEDED(OpenSharedEffectsForWrite(root, clock, database)));
    // Closes the database before its folder is removed.
    database.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(ImportTables, MalformedTablesAndEffectChunksAreRefusedBeforeAllocating)
{
    std::map<GUID, GUID> map;
    const BYTE header[] = {0, 1, 0, 0};
    EXPECT_EQ(ParseImportsTable(header, 4, map), S_OK);
    std::vector<BYTE> part(4 + 20, 0);
    EXPECT_EQ(ParseImportsTable(part.data(), part.size(), map), STG_E_READFAULT);
    EXPECT_TRUE(map.empty());

    platform::ComPtr<IStream> stream;
    ASSERT_EQ(platform::CreateMemoryStream(nullptr, 0, stream.put()), S_OK);
    {
        CKQStreamHelper out(stream.get());
        out.ChunkWriteOpen(kSharedEffectChunk, 0x30313030);
        out.PutInt32(0x7FFFFFFF); // far more identifiers than the chunk holds
        out.PutGUID(kClipA);
        out.ChunkWriteClose();
    }
    LARGE_INTEGER zero{};
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::vector<GUID> ids;
    // At 16 bytes each, 0x7FFFFFFF identifiers would need about 32 GB, so the count has to be held
    // against the chunk's length before room is made. The one identifier that is there is not
    // returned either.
    EXPECT_EQ(ReadSharedEffectIds(stream.get(), ids), STG_E_READFAULT);
    EXPECT_TRUE(ids.empty());
}

TEST(ImportTables, EffectStreamNamesKeepTheWholeIdentifier)
{
    const GUID a = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const GUID b = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 9}};
    EXPECT_NE(SharedEffectStreamName(a), SharedEffectStreamName(b));
    // Structured storage allows names of up to 31 characters, fewer than the 38 of a GUID's braced
    // text. The two identifiers differ in their last byte alone, so a name that was simply cut
    // short would make them equal.
    EXPECT_LE(SharedEffectStreamName(a).size(), 31u);
}

} // namespace
