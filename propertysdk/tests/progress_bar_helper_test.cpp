// The module object and the progress-bar helper: one bar of the host for the
// whole process, driven by caption, range and position, and nothing at all
// without a user interface or a host.
#include <nornik/module.h>
#include <nornik/progress_bar_helper.h>

#include <corbel/app_shell.h>

#include <corbel/generic_objects.h>
#include <corbel/running_mode.h>

#include <platform/window_messages.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

// A host framework whose progress bar records every call.
class FrameworkWithBar final : public IKQGeneric {
public:
    // The framework and its bar are one object to callers, because the bar forwards its IUnknown
    // calls here. References taken through either interface therefore add up in the one count,
    // refs.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        // Only IUnknown's operations are called on the framework face.
        if (iid == IID_IUnknown || iid == IID_IKqFramework || iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else if (iid == IID_IKqProgressBar && withBar)
            *out = static_cast<IKqProgressBar*>(&bar);
        else
            return E_NOINTERFACE;
        // Only a granted interface is counted. A refusal leaves the out pointer null and refs
        // unchanged.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    // Nothing is deleted at zero, because the host is a member of the fixture. The count exists so
    // that TearDown can compare it with its starting value of 1.
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }

    struct Bar final : IKqProgressBar {
        FrameworkWithBar* outer = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return outer->QueryInterface(iid, out); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        STDMETHODIMP AddBar(const wchar_t* caption, DWORD flags, DWORD* id) override
        {
            // The record is written before the scripted result is returned, so a refused add
            // appears in calls too. A null caption is recorded as empty text.
            calls.push_back(L"add " + std::wstring(caption ? caption : L"") + L" " + std::to_wstring(flags));
            *id = 41;
            return addResult;
        }
        STDMETHODIMP RemoveBar(DWORD id) override { return calls.push_back(L"remove " + std::to_wstring(id)), S_OK; }
        STDMETHODIMP SetBarRange(DWORD id, LONG low, LONG high) override
        {
            calls.push_back(L"range " + std::to_wstring(id) + L" " + std::to_wstring(low) + L" " +
                            std::to_wstring(high));
            return S_OK;
        }
        STDMETHODIMP SetBarPos(DWORD id, LONG position, DWORD reserved) override
        {
            calls.push_back(L"pos " + std::to_wstring(id) + L" " + std::to_wstring(position) + L" " +
                            std::to_wstring(reserved));
            return S_OK;
        }
        STDMETHODIMP Reserved7() override { return E_NOTIMPL; }
        STDMETHODIMP Reserved8() override { return E_NOTIMPL; }
        STDMETHODIMP SetBarCaption(DWORD id, const wchar_t* caption) override
        {
            // Unlike AddBar, this appends the caption directly, so it must not be null.
            calls.push_back(L"caption " + std::to_wstring(id) + L" " + caption);
            return S_OK;
        }
        std::vector<std::wstring> calls;
        HRESULT addResult = S_OK;
    };

    // The bar reaches its reference count through outer, so the link is set before anyone can ask
    // for the bar.
    FrameworkWithBar() { bar.outer = this; }
    // When false, QueryInterface refuses IID_IKqProgressBar, which makes a host that exists but
    // has no bars.
    bool withBar = true;
    Bar bar;
    std::atomic<ULONG> refs{1};
};

class ProgressBarHelper : public ::testing::Test {
protected:
    void SetUp() override
    {
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        KQInitGenericObjects();
    }
    void TearDown() override
    {
        // The order matters: the helper lets go while the host is still in the object table, then
        // the table drops its own reference. Only after that can the count be back at 1.
        CQBProgressBarHelper().Term();
        KQSetGenericObject(CLSID_KqAppShell, FALSE, nullptr);
        KQTermGenericObjects();
        KQSetRunningMode(KQRUNMODE_INTERACTIVE);
        // One reference is the host's own starting count. A higher number means that the helper or
        // the table kept one.
        EXPECT_EQ(host.refs, 1u);
    }
    // A failed ASSERT here leaves only Install, not the calling test.
    void Install() { ASSERT_EQ(KQSetGenericObject(CLSID_KqAppShell, FALSE, &host), S_OK); }
    FrameworkWithBar host;
};

TEST(NornikModule, KeepsItsHandleRegistersTheFramesMessagesAndHasItsTexts)
{
    EXPECT_NE(NornikGetInstance(), nullptr);
    // The names are registered at load; asking again gives the same numbers.
    EXPECT_NE(RegisterWindowMessageW(L"KQANIM_1"), 0u);
    EXPECT_EQ(RegisterWindowMessageW(L"KQANIM_N"), RegisterWindowMessageW(L"KQANIM_N"));
    EXPECT_STREQ(NornikString(3), L"No visual.");
    EXPECT_STREQ(NornikString(4), L"Too many objects.");
    EXPECT_STREQ(NornikString(5), L"No help.");
    EXPECT_STREQ(NornikString(6), L"Help");
    // Text 7 is an empty string and not a null pointer, since EXPECT_STREQ tells the two apart.
    EXPECT_STREQ(NornikString(7), L"");
}

TEST_F(ProgressBarHelper, WithoutAUserInterfaceInitAnswersFalseAndNothingIsHeld)
{
    // The host is installed first, so S_FALSE below can only come from the running mode. Without a
    // host the answer would be E_FAIL, as the next test shows.
    Install();
    KQSetRunningMode(KQRUNMODE_NOUI);
    CQBProgressBarHelper helper;
    EXPECT_EQ(helper.Init(L"Reading", 10), S_FALSE);
    EXPECT_FALSE(CQBProgressBarHelper::HasBar());
    EXPECT_EQ(helper.SetCaptionAndRange(L"Writing", 5), S_FALSE);
    helper++;
    EXPECT_EQ(helper.Term(), S_FALSE);
    EXPECT_TRUE(host.bar.calls.empty());
}

TEST_F(ProgressBarHelper, WithoutAHostInitFails)
{
    CQBProgressBarHelper helper;
    EXPECT_EQ(helper.Init(L"Reading", 10), E_FAIL);
    EXPECT_FALSE(CQBProgressBarHelper::HasBar());
    EXPECT_EQ(helper.Term(), S_FALSE) << "Term without Init";
}

TEST_F(ProgressBarHelper, OneBarIsSharedAndDrivenByCaptionRangeAndPosition)
{
    Install();
    CQBProgressBarHelper first;
    CQBProgressBarHelper second;
    ASSERT_EQ(first.Init(L"Reading", 10), S_OK);
    EXPECT_TRUE(CQBProgressBarHelper::HasBar());
    // MaxValue is one more than the range asked for: 10 gives 11 here and 20 gives 21 below, while
    // the host itself is sent 0 to 10 and 0 to 20.
    EXPECT_EQ(CQBProgressBarHelper::MaxValue(), 11);
    EXPECT_EQ(second.Init(L"Other", 3), S_FALSE) << "the first helper holds the bar";

    // The position belongs to the shared bar, so stepping the second helper moves the bar that the
    // first one opened.
    second++;
    second++;
    EXPECT_EQ(CQBProgressBarHelper::CurrentPos(), 2);
    // No caption and no range: only the position is sent again.
    EXPECT_EQ(first.SetCaptionAndRange(nullptr, 0), S_OK);
    EXPECT_EQ(first.SetCaptionAndRange(L"Writing", 20), S_OK);
    EXPECT_EQ(CQBProgressBarHelper::CurrentPos(), 0);
    EXPECT_EQ(CQBProgressBarHelper::MaxValue(), 21);
    EXPECT_EQ(first.Term(), S_OK);
    EXPECT_FALSE(CQBProgressBarHelper::HasBar());
    EXPECT_EQ(CQBProgressBarHelper::MaxValue(), 0);
    EXPECT_EQ(second.Term(), S_FALSE);

    // The refused second Init leaves no record. The two steps send 1 and 2, and the call without
    // caption and range sends 2 once more. The full call then sends range, position 0 and caption,
    // in that order.
    const std::vector<std::wstring> expected = {
        L"add Reading 3", L"range 41 0 10", L"pos 41 1 0", L"pos 41 2 0", L"pos 41 2 0",
        L"range 41 0 20", L"pos 41 0 0",    L"caption 41 Writing",      L"remove 41"};
    EXPECT_EQ(host.bar.calls, expected);
}

TEST_F(ProgressBarHelper, AFailedAddKeepsTheBarForTermAndAHostWithoutBarsIsAFailure)
{
    host.bar.addResult = E_OUTOFMEMORY;
    Install();
    CQBProgressBarHelper helper;
    // The add fails after the bar interface was obtained, so HasBar stays true and Term still has
    // something to give back. That is why Term answers S_OK here and not S_FALSE.
    EXPECT_EQ(helper.Init(L"Reading", 10), E_OUTOFMEMORY);
    EXPECT_TRUE(CQBProgressBarHelper::HasBar());
    EXPECT_EQ(helper.Term(), S_OK);
    EXPECT_FALSE(CQBProgressBarHelper::HasBar());

    host.withBar = false;
    EXPECT_EQ(helper.Init(L"Reading", 10), E_NOINTERFACE);
    EXPECT_FALSE(CQBProgressBarHelper::HasBar());
}

} // namespace
