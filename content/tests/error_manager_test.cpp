// The global error manager: brackets per thread, entries moving outwards.
#include "content_test_support.h"

#include <corbel/error_manager.h>

#include <string>

using platform::ComPtr;

namespace {

// Drives the global error manager through its COM interface and checks bracket ids, where entries
// end up, and the return codes. Opening a bracket and adding an entry go by thread id, while
// counting, reading and closing go by the bracket id handed back. The thread ids are plain numbers
// passed as arguments, so no real threads are started. The first test expects ids to start at 1,
// so it needs a manager on which no bracket was opened before.
class ErrorBrackets : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQGlobalErrorManager, IID_IKQGlobalErrorManager, m_gem.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Released before the base fixture tears down, so that the test holds no manager reference
        // past that point.
        m_gem.reset();
        ContentModuleTest::TearDown();
    }
    ULONG Open(ULONG thread)
    {
        ULONG id = 0;
        EXPECT_EQ(m_gem->OpenBracket(thread, &id), S_OK);
        return id;
    }
    ULONG Add(ULONG thread, const wchar_t* text)
    {
        ULONG id = 0;
        // The id that comes back is that of the bracket that took the entry, which the tests
        // compare with the ids from Open.
        EXPECT_EQ(m_gem->AddEntry(thread, 7, KQGEM_WARNING, text, nullptr, &id), S_OK);
        return id;
    }
    ULONG Count(ULONG bracket)
    {
        ULONG count = 0;
        EXPECT_EQ(m_gem->GetEntryCount(bracket, &count), S_OK);
        return count;
    }
    std::wstring Text(ULONG bracket, ULONG index)
    {
        ULONG thread = 0, help = 0, severity = 0;
        wchar_t* text = nullptr;
        wchar_t* solution = nullptr;
        if (m_gem->GetEntry(bracket, index, &thread, &help, &severity, &text, &solution) != S_OK)
            return L"<none>";
        // A null solution is read back as an empty string, so text "a" on thread 100 gives
        // "a//100".
        std::wstring result = std::wstring(text) + L"/" + solution + L"/" + std::to_wstring(thread);
        CoTaskMemFree(text);
        CoTaskMemFree(solution);
        return result;
    }

    ComPtr<IKQGlobalErrorManager> m_gem;
};

TEST_F(ErrorBrackets, InnerEntriesMoveToTheOutermostBracketOfTheThread)
{
    ULONG b1 = Open(100);
    ULONG b2 = Open(100);
    ULONG b3 = Open(100);
    EXPECT_EQ(b1, 1u);
    EXPECT_EQ(b3, 3u);
    // Entries land in the thread's first open bracket.
    EXPECT_EQ(Add(100, L"a"), b1);
    BOOL nested = TRUE;
    EXPECT_EQ(m_gem->IsNested(b1, &nested), S_OK);
    EXPECT_FALSE(nested);
    EXPECT_EQ(m_gem->IsNested(b3, &nested), S_OK);
    EXPECT_TRUE(nested);

    ASSERT_EQ(m_gem->CloseBracket(b3), S_OK);
    ASSERT_EQ(m_gem->CloseBracket(b2), S_OK);
    EXPECT_EQ(Count(b1), 1u);
    // The null pointer is reported before the bracket is looked up: b2 is already closed, yet this
    // is not E_FAIL.
    EXPECT_EQ(m_gem->GetEntryCount(b2, nullptr), E_INVALIDARG);
    ULONG none = 0;
    EXPECT_EQ(m_gem->GetEntryCount(b2, &none), E_FAIL);
    EXPECT_EQ(Text(b1, 0), L"a//100");
    EXPECT_EQ(Text(b1, 1), L"<none>"); // the index equal to the count
    ASSERT_EQ(m_gem->CloseBracket(b1), S_OK);
    EXPECT_EQ(m_gem->CloseBracket(b1), E_FAIL);
    ULONG id = 0;
    EXPECT_EQ(m_gem->AddEntry(100, 0, KQGEM_ERROR, L"late", nullptr, &id), E_FAIL);
}

TEST_F(ErrorBrackets, ThreadsNeverShareBrackets)
{
    // Opened alternately, so the bracket opened just before each inner one belongs to the other
    // thread. Taking the latest bracket as the outer one would mix the threads.
    ULONG a1 = Open(1);
    ULONG b1 = Open(2);
    ULONG a2 = Open(1);
    ULONG b2 = Open(2);
    EXPECT_EQ(Add(2, L"from b"), b1);
    EXPECT_EQ(Add(1, L"from a"), a1);
    // Closing B's inner bracket moves its entries to B's outer bracket, never to A's.
    ASSERT_EQ(m_gem->CloseBracket(a2), S_OK);
    ASSERT_EQ(m_gem->CloseBracket(b2), S_OK);
    ASSERT_EQ(m_gem->CloseBracket(a1), S_OK);
    EXPECT_EQ(Count(b1), 1u);
    EXPECT_EQ(Text(b1, 0), L"from b//2");
    BOOL nested = TRUE;
    EXPECT_EQ(m_gem->IsNested(b1, &nested), S_OK);
    EXPECT_FALSE(nested);
}

TEST_F(ErrorBrackets, ArgumentsAndTerm)
{
    ULONG id = 0;
    BOOL nested = FALSE;
    EXPECT_EQ(m_gem->OpenBracket(0, &id), E_INVALIDARG);
    EXPECT_EQ(m_gem->AddEntry(0, 0, 0, L"t", nullptr, &id), E_INVALIDARG);
    EXPECT_EQ(m_gem->AddEntry(1, 0, 0, nullptr, nullptr, &id), E_INVALIDARG);
    EXPECT_EQ(m_gem->CloseBracket(0), E_INVALIDARG);
    // An id that was never opened is not an error here; it simply counts as not nested.
    EXPECT_EQ(m_gem->IsNested(99, &nested), S_OK);
    EXPECT_FALSE(nested);
    ULONG mask = 0;
    EXPECT_EQ(m_gem->GetDialogDisplay(&mask), S_OK);
    EXPECT_EQ(mask, 3u);
    m_gem->SetStatusbarDisplay(12);
    EXPECT_EQ(m_gem->GetStatusbarDisplay(&mask), S_OK);
    EXPECT_EQ(mask, 12u);

    ULONG first = Open(5);
    Add(5, L"x");
    ComPtr<IKQGeneric> generic;
    ASSERT_EQ(m_gem->QueryInterface(IID_IKQGeneric, generic.put_void()), S_OK);
    // Term drops the open bracket with its entry, but the same object stays usable.
    ASSERT_EQ(generic->Term(), S_OK);
    EXPECT_EQ(m_gem->GetEntryCount(first, &mask), E_FAIL);
    EXPECT_EQ(Open(5), first + 1); // the ids keep counting
}

} // namespace
