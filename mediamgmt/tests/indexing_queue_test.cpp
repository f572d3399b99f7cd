// The shared indexing queue: repeated notices collapse, busy files come back
// on the retry clock (driven here by the test), files that asked to be tried
// later are filtered once, refusals are final, and the pool restarts.
#include "adapter_fixture.h"

#include <gtest/gtest.h>

#include <map>

using namespace vusk_adapter_test;

namespace {

// An adapter whose file work answers what the test says and counts the calls.
class ScriptedAdapter final : public vusk::VUSKFSTableAdapterBase {
public:
    STDMETHODIMP GetClassID(CLSID* id) override
    {
        *id = vusk::CLSID_VUSKAVTableAdapter;
        return S_OK;
    }
    const wchar_t* GetDescriptionText() override { return L"scripted"; }
    const wchar_t* GetVersionText() override { return L"1.0.0.0"; }
    ULONG GetMediaTypes() override { return 3; }
    HRESULT ProcessFile(const std::wstring& path) override
    {
        std::lock_guard guard(m_calls);
        ++calls[path];
        const auto found = answers.find(path);
        return found == answers.end() ? S_OK : found->second;
    }
    int CallsOf(const std::wstring& path)
    {
        std::lock_guard guard(m_calls);
        return calls[path];
    }
    void Answer(const std::wstring& path, HRESULT hr)
    {
        std::lock_guard guard(m_calls);
        answers[path] = hr;
    }

private:
    std::mutex m_calls;
    std::map<std::wstring, int> calls;
    std::map<std::wstring, HRESULT> answers;
};

class IndexingQueue : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        m_adapter = new ScriptedAdapter;
    }
    void TearDown() override
    {
        vusk::StopIndexingWorkers(true);
        m_adapter->Release();
        AdapterTest::TearDown();
    }

    // One tick of the retry clock: the workers drain once; waits until the
    // file has been tried `calls` times and the queue holds `left` items.
    bool Tick(const std::wstring& path, int calls, size_t left)
    {
        vusk::WakeIndexingWorkers();
        return Eventually([&] { return m_adapter->CallsOf(path) == calls && vusk::IndexingQueueSize() == left; });
    }

    ScriptedAdapter* m_adapter = nullptr;
};

TEST_F(IndexingQueue, RepeatedNoticesWhileQueuedYieldOneIndexing)
{
    const std::wstring path = L"/media/Clip1cmp.gen";
    m_adapter->Answer(path, vusk::VUSK_E_SHARING_VIOLATION);
    vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexFoundFile, false);
    ASSERT_TRUE(Eventually([&] { return m_adapter->CallsOf(path) == 1 && vusk::IndexingQueueSize() == 1; }));
    // Notices while the file waits for the clock add nothing.
    vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexFoundFile, false);
    vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexChangedFile, false);
    EXPECT_TRUE(vusk::IsIndexingKeyQueued(path.c_str()));
    m_adapter->Answer(path, S_OK);
    ASSERT_TRUE(Tick(path, 2, 0));
    EXPECT_FALSE(vusk::IsIndexingKeyQueued(path.c_str()));
}

TEST_F(IndexingQueue, ABusyFileFoundByAScanIsTried77TimesThenGivenUp)
{
    const std::wstring path = L"/media/Busycmp.gen";
    m_adapter->Answer(path, vusk::VUSK_E_LOCK_VIOLATION);
    vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexFoundFile, true);
    ASSERT_TRUE(Eventually([&] { return m_adapter->CallsOf(path) == 1 && vusk::IndexingQueueSize() == 1; }));
    for (int pass = 2; pass <= 76; ++pass)
        ASSERT_TRUE(Tick(path, pass, 1)) << pass;
    ASSERT_TRUE(Tick(path, 77, 0));
    vusk::WakeIndexingWorkers();
    EXPECT_EQ(m_adapter->CallsOf(path), 77);
}

TEST_F(IndexingQueue, ARetryLaterFileIsFilteredOnceThenTriedUpTo16Times)
{
    const std::wstring path = L"/media/Proj/Hiddencmp.gen";
    m_adapter->Answer(path, vusk::VUSK_E_RETRY_LATER);
    vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexFoundFile, false);
    ASSERT_TRUE(Eventually([&] { return m_adapter->CallsOf(path) == 1 && vusk::IndexingQueueSize() == 1; }));
    // Back as a changed file at attempts 0 (filtered, then tried), then 1 to 16.
    for (int pass = 2; pass <= 18; ++pass)
        ASSERT_TRUE(Tick(path, pass, 1)) << pass;
    vusk::WakeIndexingWorkers();
    ASSERT_TRUE(Eventually([] { return vusk::IndexingQueueSize() == 0; }));
    EXPECT_EQ(m_adapter->CallsOf(path), 18);
    EXPECT_TRUE(m_log->Logged(path));
}

TEST_F(IndexingQueue, SideFilesInTheStorageRootAreDroppedOnTheirFilteredPass)
{
    ULONG rtid = 0;
    auto table = NewTable();
    platform::ComPtr<IVUSKTableAdapterManager> manager;
    table->QueryInterface(IID_IVUSKTableAdapterManager, manager.put_void());
    // The adapter needs a scan path to tell the storage root from its folders.
    ASSERT_EQ(m_adapter->Init(table.get(), 1), S_OK);
    BSTR root = SysAllocString(Media().c_str());
    ASSERT_EQ(m_adapter->SetRoot(root, 0), S_OK);
    SysFreeString(root);
    ASSERT_TRUE(Eventually([] { return vusk::IndexingQueueSize() == 0; }));
    (void)rtid;

    const std::wstring inRoot = Media() + L"/Clip_mnfcmp.gen";
    const std::wstring inFolder = Media() + L"/Proj/Clip_mnfcmp.gen";
    for (const auto& path : {inRoot, inFolder}) {
        m_adapter->Answer(path, vusk::VUSK_E_RETRY_LATER);
        vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexChangedFile, false);
    }
    // Attempts 0: the one in the root is dropped unprocessed, the other is tried.
    ASSERT_TRUE(Eventually([&] { return m_adapter->CallsOf(inFolder) == 1 && vusk::IndexingQueueSize() == 1; }));
    EXPECT_EQ(m_adapter->CallsOf(inRoot), 0);
    EXPECT_FALSE(vusk::IsIndexingKeyQueued(inRoot.c_str()));
    m_adapter->Term();
}

TEST_F(IndexingQueue, OnlyWholeBusyCodesAreRetried)
{
    // Low 16 bits of a sharing violation or access denial in another facility are final.
    const HRESULT final[] = {static_cast<HRESULT>(0xC0040020u), static_cast<HRESULT>(0xC0040005u),
                             vusk::VUSK_E_TABLE_REFUSED, vusk::VUSK_E_NOT_INDEXABLE};
    int index = 0;
    for (HRESULT hr : final) {
        const std::wstring path = L"/media/final" + std::to_wstring(index++) + L"cmp.gen";
        m_adapter->Answer(path, hr);
        vusk::EnqueueIndexingWork(m_adapter, path.c_str(), vusk::kIndexFoundFile, false);
        ASSERT_TRUE(Eventually([&] { return m_adapter->CallsOf(path) == 1 && vusk::IndexingQueueSize() == 0; }));
    }
    EXPECT_TRUE(vusk::IsBusyFileResult(vusk::VUSK_E_ACCESS_DENIED_FILE));
    EXPECT_FALSE(vusk::IsBusyFileResult(static_cast<HRESULT>(0xC0040020u)));
}

TEST_F(IndexingQueue, AStoppedPoolDropsItsWorkAndNewWorkStartsAnother)
{
    const std::wstring busy = L"/media/Waitingcmp.gen";
    m_adapter->Answer(busy, vusk::VUSK_E_SHARING_VIOLATION);
    vusk::EnqueueIndexingWork(m_adapter, busy.c_str(), vusk::kIndexFoundFile, false);
    ASSERT_TRUE(Eventually([] { return vusk::IndexingQueueSize() == 1; }));
    vusk::StopIndexingWorkers(true);
    EXPECT_EQ(vusk::IndexingQueueSize(), 0u);

    const std::wstring next = L"/media/Nextcmp.gen";
    vusk::EnqueueIndexingWork(m_adapter, next.c_str(), vusk::kIndexFoundFile, false);
    EXPECT_TRUE(Eventually([&] { return m_adapter->CallsOf(next) == 1; }));
    // Unknown kinds are ignored.
    vusk::EnqueueIndexingWork(m_adapter, L"/media/x", 9, false);
    EXPECT_FALSE(vusk::IsIndexingKeyQueued(L"/media/x"));
}

TEST_F(IndexingQueue, AFailedVerificationIsRetriedEveryEighthPass)
{
    auto table = NewTable();
    // A file where the root's folder should be: the root cannot be made.
    std::ofstream(m_folder / "blocker") << "x";
    const std::wstring blocked = platform::FromUtf8((m_folder / "blocker" / "media").string());
    BSTR root = SysAllocString(blocked.c_str());
    m_adapter->SetRoot(root, 0);
    SysFreeString(root);
    const ULONGLONG start = vusk::IndexingPasses();
    ASSERT_EQ(m_adapter->Init(table.get(), 5), S_OK);
    // Init's verification failed: one verification item, tried at once (attempts 0).
    ASSERT_TRUE(Eventually([&] { return vusk::IndexingPasses() > start && vusk::IndexingQueueSize() == 1; }));
    EXPECT_TRUE(vusk::IsIndexingKeyQueued(L"5"));
    EXPECT_TRUE(FAILED(m_adapter->Status()));
    std::filesystem::remove(m_folder / "blocker");
    // Attempts 1 to 7 only wait; attempts 8 verifies, succeeds and ends the item.
    for (int pass = 1; pass <= 7; ++pass) {
        const ULONGLONG before = vusk::IndexingPasses();
        vusk::WakeIndexingWorkers();
        ASSERT_TRUE(Eventually([&] { return vusk::IndexingPasses() > before; })) << pass;
        EXPECT_TRUE(vusk::IsIndexingKeyQueued(L"5")) << pass;
        EXPECT_TRUE(FAILED(m_adapter->Status())) << pass;
    }
    vusk::WakeIndexingWorkers();
    ASSERT_TRUE(Eventually([] { return !vusk::IsIndexingKeyQueued(L"5"); }));
    EXPECT_TRUE(Eventually([&] { return m_adapter->Status() == S_OK; }));
    m_adapter->Term();
}

} // namespace
