// The notification manager: registration, delivery on the sender's thread,
// changes of the registrations while a delivery runs.
#include "content_test_support.h"

#include <dovrik/notifier.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

using platform::ComPtr;

namespace {

// Writes down every call as "name:value" text, so a test can compare the whole history with one
// vector. What a call returns comes from the hook when one is set, otherwise from the fixed
// result.
class Sink final : public dovrik_test::StackUnknown<IKqNotifySink, IID_IKqNotifySink> {
public:
    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override
    {
        // A call without values is recorded as -1 and the array is not read. The entry is made
        // before the hook runs, so it is there even when the hook throws or sends again from
        // inside the call.
        calls.push_back(std::wstring(name) + L":" + std::to_wstring(count ? values[0].lVal : -1));
        return onNotify ? onNotify() : result;
    }

    std::vector<std::wstring> calls;
    // An empty function counts as false, so assigning nullptr turns the sink back into one that
    // just returns its result.
    std::function<HRESULT()> onNotify;
    HRESULT result = S_OK;
};

class Notifications : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        ContentModuleTest::SetUp();
        ASSERT_EQ(KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, m_notifier.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The reference goes before the base class tears down, the reverse of the order in SetUp.
        m_notifier.reset();
        ContentModuleTest::TearDown();
    }
    // Sends one VT_I4 value, the member that the sink reads back: Send(L"n", 3) is recorded as
    // "n:3". The VARIANT lives on this stack frame and owns nothing, so it needs no VariantClear.
    HRESULT Send(const wchar_t* name, LONG value)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_I4;
        v.lVal = value;
        return m_notifier->Notify(name, 1, &v, nullptr);
    }

    ComPtr<IKQNotifier> m_notifier;
};

TEST_F(Notifications, ASinkRegisteredTwiceIsCalledOnce)
{
    Sink sink;
    EXPECT_EQ(m_notifier->QueryRegister(L"Busy State Change"), S_FALSE);
    EXPECT_EQ(Send(L"Busy State Change", 1), S_FALSE); // nobody listens
    EXPECT_EQ(m_notifier->Register(&sink, L"Busy State Change", nullptr), S_OK);
    // The pair of sink and name is the registration. Repeating it gives S_FALSE, still a success
    // code, and adds nothing.
    EXPECT_EQ(m_notifier->Register(&sink, L"Busy State Change", nullptr), S_FALSE);
    EXPECT_EQ(m_notifier->QueryRegister(L"Busy State Change"), S_OK);
    EXPECT_EQ(Send(L"Busy State Change", 2), S_OK);
    EXPECT_EQ(sink.calls, (std::vector<std::wstring>{L"Busy State Change:2"}));
    EXPECT_EQ(m_notifier->Unregister(&sink, L"Busy State Change"), S_OK);
    // Registrations are not counted: after two Register calls a single Unregister removes the
    // sink, and the second finds nothing.
    EXPECT_EQ(m_notifier->Unregister(&sink, L"Busy State Change"), S_FALSE);
    EXPECT_EQ(m_notifier->Notify(nullptr, 0, nullptr, nullptr), E_INVALIDARG);
    // A count of 1 with no array is refused before the question of listeners arises; nobody
    // listens to this name either, which would have given S_FALSE.
    EXPECT_EQ(m_notifier->Notify(L"x", 1, nullptr, nullptr), E_INVALIDARG);
}

TEST_F(Notifications, AFailingSinkDoesNotStopTheOthers)
{
    Sink failing;
    Sink fine;
    // The return type has to be spelled out: a body that just throws would deduce void, which does
    // not convert to a function returning HRESULT.
    failing.onNotify = []() -> HRESULT { throw 1; };
    m_notifier->Register(&failing, L"n", nullptr);
    m_notifier->Register(&fine, L"n", nullptr);
    // The exception does not reach the sender; it arrives as E_FAIL. Both counts below must be 1
    // whichever sink is called first.
    EXPECT_EQ(Send(L"n", 3), E_FAIL);
    EXPECT_EQ(fine.calls.size(), 1u);
    EXPECT_EQ(failing.calls.size(), 1u);
}

TEST_F(Notifications, ASinkThatUnregistersItselfIsRemovedWhenTheDeliveryEnds)
{
    Sink sink;
    m_notifier->Register(&sink, L"n", nullptr);
    // This runs inside Send, while the manager is still walking its registrations. The sink must
    // already look unregistered to callers at this point.
    sink.onNotify = [&] {
        EXPECT_EQ(m_notifier->Unregister(&sink, L"n"), S_OK);
        EXPECT_EQ(m_notifier->Unregister(&sink, L"n"), S_FALSE); // already on its way out
        EXPECT_EQ(m_notifier->QueryRegister(L"n"), S_FALSE);
        return S_OK;
    };
    Send(L"n", 1);
    Send(L"n", 2);
    // The second Send found no registration; a sink that had stayed would have been called twice.
    EXPECT_EQ(sink.calls.size(), 1u);

    // Registering again inside the delivery revives it.
    m_notifier->Register(&sink, L"n", nullptr);
    sink.onNotify = [&] {
        m_notifier->Unregister(&sink, L"n");
        // S_FALSE here means that the old registration was taken up again, where a new one would
        // give S_OK. The hook turns this into its own result, so the check reaches the test
        // through the return value of Send.
        return m_notifier->Register(&sink, L"n", nullptr) == S_FALSE ? S_OK : E_FAIL;
    };
    EXPECT_EQ(Send(L"n", 3), S_OK);
    // Without the hook the next Send is a plain delivery, which shows that the revived
    // registration outlived the walk it was revived in.
    sink.onNotify = nullptr;
    EXPECT_EQ(Send(L"n", 4), S_OK);
    EXPECT_EQ(sink.calls.back(), L"n:4");
}

TEST_F(Notifications, ANewerNotificationOfTheNameEndsTheRunningOne)
{
    Sink first;
    Sink second;
    m_notifier->Register(&first, L"n", nullptr);
    m_notifier->Register(&second, L"n", nullptr);
    // Whichever sink the walk reaches first sends the name again from inside its call.
    bool resent = false;
    auto resend = [&] {
        if (!resent) {
            // The flag is set before sending because the inner delivery runs this same hook; set
            // afterwards, the hook would call itself without end. Both sinks share the flag, so
            // there is one resend in total.
            resent = true;
            Send(L"n", 2);
        }
        return S_OK;
    };
    first.onNotify = resend;
    second.onNotify = resend;
    // If first is reached first, it records "n:1" and sends again, both sinks record "n:2", and
    // the outer walk ends before second sees "n:1". That makes three calls; a walk that went on
    // would make four.
    Send(L"n", 1);
    // The inner delivery reached both; the outer one stopped after the sink that sent it.
    EXPECT_EQ(first.calls.size() + second.calls.size(), 3u);
    auto count = [](const Sink& s, const wchar_t* call) { return std::count(s.calls.begin(), s.calls.end(), call); };
    EXPECT_EQ(count(first, L"n:2") + count(second, L"n:2"), 2);
    EXPECT_EQ(count(first, L"n:1") + count(second, L"n:1"), 1);
}

TEST_F(Notifications, ApplicationStateEightEndsEveryRegistration)
{
    Sink state;
    Sink other;
    m_notifier->Register(&state, kKQAppStateChange, nullptr);
    m_notifier->Register(&other, L"Project Load State", nullptr);
    // Sent from inside a delivery, the removal waits for the outer walk to end.
    other.onNotify = [&] { return Send(kKQAppStateChange, 8); };
    EXPECT_EQ(Send(L"Project Load State", 1), S_OK);
    EXPECT_EQ(state.calls, (std::vector<std::wstring>{L"KQAPP_STATE_CHANGE:8"}));
    EXPECT_EQ(m_notifier->QueryRegister(kKQAppStateChange), S_FALSE);
    // The sink under the other name is gone too, although the value 8 was sent under the state
    // name.
    EXPECT_EQ(m_notifier->QueryRegister(L"Project Load State"), S_FALSE);
    EXPECT_EQ(Send(L"Project Load State", 2), S_FALSE);

    m_notifier->Register(&state, kKQAppStateChange, nullptr);
    // Registering afterwards works as before, and the value 7 leaves the registration in place:
    // the ending hangs on the value and not on the name alone.
    EXPECT_EQ(Send(kKQAppStateChange, 7), S_OK);
    EXPECT_EQ(m_notifier->QueryRegister(kKQAppStateChange), S_OK);
}

} // namespace
