// The maths library's lock, error values, tracing and COM identity test.
#include <kestral/image_ids.h>
#include <kestral/maths_error.h>
#include <kestral/maths_lock.h>
#include <kestral/maths_trace.h>
#include <kestral/same_object.h>

#include <platform/debug_output.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(MathsError, FatalAndWarningRanges)
{
    struct Case {
        ULONG code;
        BOOL none, fatal, warning;
    };
    // Fatal codes run from 0x00010000 to 0x0001FFFF and warnings from 0x00020000 to 0x0002FFFF.
    // The table tests both ends of each range and the codes just outside. 0x0000FFFF, 0x00030000
    // and 0xFFFFFFFF are errors that are neither fatal nor warnings.
    const Case cases[] = {
        {0, 1, 0, 0},          {0x00010000, 0, 1, 0}, {0x0001FFFF, 0, 1, 0}, {0x00020000, 0, 0, 1},
        {0x0002FFFF, 0, 0, 1}, {0x00030000, 0, 0, 0}, {0x0000FFFF, 0, 0, 0}, {0xFFFFFFFF, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const vemtError e(c.code);
        EXPECT_EQ(e.IsNoError(), c.none) << std::hex << c.code;
        EXPECT_EQ(e.IsFatalError(), c.fatal) << std::hex << c.code;
        EXPECT_EQ(e.IsWarning(), c.warning) << std::hex << c.code;
        EXPECT_EQ(static_cast<ULONG>(e), c.code);
    }
    vemtError a(0x00010005), b;
    // A default-constructed error holds code 0, which counts as no error.
    EXPECT_EQ(b.GetErrorCode(), 0u);
    EXPECT_EQ(a == b, 0);
    b = a;
    EXPECT_EQ(a == b, 1);
    b.SetErrorCode(0x00020001);
    EXPECT_TRUE(b.IsWarning());
    EXPECT_TRUE(vemtError(b) == b);
}

TEST(MathsLock, RecursiveForItsOwnerAndExclusiveForOthers)
{
    vemtLock lock;
    lock.Lock();
    lock.Lock(); // the owner may lock again
    // Atomic because the main thread reads it while the other thread may be writing.
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.Lock();
        entered = true;
        lock.Unlock();
    });
    // Two Lock calls need two Unlock calls. After this first one the owner still holds the lock.
    lock.Unlock();
    // Still held once: the other thread must not get in, however long it tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered.load());
    // This must come before the join: the other thread is waiting for the lock and could not
    // finish otherwise.
    lock.Unlock();
    other.join();
    EXPECT_TRUE(entered.load());
}

TEST(MathsLock, SerialisesManyThreads)
{
    vemtLock lock;
    // A plain long on purpose: only the lock orders the increments. Without it, updates could be
    // lost and the total would fall below 4 * 10000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                lock.Lock();
                ++counter;
                lock.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 40000);
}

// --- tracing -----------------------------------------------------------------------------

std::vector<std::string> g_lines;
// Copies the text into a std::string, so the tracer's buffer need not outlive the call.
void Capture(const char* text)
{
    g_lines.emplace_back(text);
}

// Routes debug output into g_lines for one test at a time. SetDebugOutputHandler returns the
// handler it replaces, and TearDown puts that one back even when an ASSERT has ended the test
// early.
class MathsTrace : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        m_previous = platform::SetDebugOutputHandler(Capture);
    }
    void TearDown() override { platform::SetDebugOutputHandler(m_previous); }

private:
    platform::DebugOutputHandler m_previous = nullptr;
};

TEST_F(MathsTrace, FormatsOneLinePerCall)
{
    _vemtTRACE("%s has %d rows\n", "matrix", 4);
    // %ls names a wide string in narrow and wide formats alike, while the meaning of %s in a wide
    // format depends on the platform.
    _vemtTRACE(L"%ls = %.2f\n", L"gain", 1.5);
    _vemtTRACE(L"grün\n");
    ASSERT_EQ(g_lines.size(), 3u);
    EXPECT_EQ(g_lines[0], "matrix has 4 rows\n");
    EXPECT_EQ(g_lines[1], "gain = 1.50\n");
    // Wide text reaches the handler as UTF-8, where ü takes the two bytes C3 BC. The hex escape
    // ends at n, which is not a hex digit.
    EXPECT_EQ(g_lines[2], "gr\xC3\xBCn\n");
}

TEST_F(MathsTrace, LongMessagesAreDroppedWhenWideAndCutWhenNarrow)
{
    const std::wstring wide2047(2047, L'w');
    // One character more than the longest message that gets through. The wide form drops such a
    // message entirely, while the narrow form keeps the first 2047 characters.
    const std::wstring wide2048(2048, L'w');
    _vemtTRACE(L"%ls", wide2048.c_str());
    EXPECT_TRUE(g_lines.empty());
    _vemtTRACE(L"%ls", wide2047.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0], std::string(2047, 'w'));

    const std::string narrow(3000, 'n');
    _vemtTRACE("%s", narrow.c_str());
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_EQ(g_lines[1], std::string(2047, 'n'));
}

// --- object identity ------------------------------------------------------------------------

// {A1B2C3D4-0000-0000-0000-000000000001}
constexpr IID kIID_Other = {0xA1B2C3D4, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};

// An object with a second interface whose pointer differs from its IUnknown.
class TwoFaced : public IUnknown {
public:
    // Forwards all three methods to the owner, so both faces share one reference count and answer
    // IUnknown with the same pointer, as COM identity requires.
    struct OtherFace : IUnknown {
        TwoFaced* owner;
        STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override { return owner->QueryInterface(riid, ppv); }
        STDMETHOD_(ULONG, AddRef)() override { return owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return owner->Release(); }
    };

    // The back pointer refers to this very object, so a TwoFaced must not be copied: the copy's
    // second face would still point at the source.
    TwoFaced() { m_other.owner = this; }
    virtual ~TwoFaced() = default;
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown)
            *ppv = static_cast<IUnknown*>(this);
        else if (riid == kIID_Other)
            *ppv = &m_other;
        else
            return E_NOINTERFACE;
        // Reached only when an interface was handed out; the caller owes one Release for it.
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++m_refs; }
    STDMETHOD_(ULONG, Release)() override { return --m_refs; } // owned by the test's stack
    IUnknown* Other() { return &m_other; }
    ULONG Refs() const { return m_refs; }

private:
    OtherFace m_other;
    ULONG m_refs = 1;
};

// Answers no IUnknown at all.
class Faceless : public IUnknown {
public:
    virtual ~Faceless() = default;
    STDMETHOD(QueryInterface)(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // No interface is ever given out, so there is nothing to count.
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
};

TEST(SameObject, ComparesTheIUnknownOfBothAndReleasesIt)
{
    TwoFaced a, b;
    Faceless f;
    // Precondition for the next check: the raw pointers differ, so comparing them directly would
    // wrongly report two objects.
    ASSERT_NE(static_cast<IUnknown*>(&a), a.Other());
    EXPECT_EQ(vemtIsSameObject(&a, a.Other()), 1);
    EXPECT_EQ(vemtIsSameObject(a.Other(), a.Other()), 1);
    EXPECT_EQ(vemtIsSameObject(&a, &b), 0);
    EXPECT_EQ(vemtIsSameObject(&a, nullptr), 0);
    // Two null pointers do not count as the same object.
    EXPECT_EQ(vemtIsSameObject(nullptr, nullptr), 0);
    // Here a answers and f does not, so the reference already obtained from a must still be
    // released. The swapped call covers the other order, and the counts below would show a leak.
    EXPECT_EQ(vemtIsSameObject(&a, &f), 0);
    EXPECT_EQ(vemtIsSameObject(&f, &a), 0);
    // Back to the initial count of 1 after every comparison, successful or not.
    EXPECT_EQ(a.Refs(), 1u);
    EXPECT_EQ(b.Refs(), 1u);
}

} // namespace
