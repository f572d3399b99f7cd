/*
 * Checks the wrappers around a lower hardware layer, mainly what they offer when it is absent or
 * can do little. A sync source without a lower one and a converter control without one answer with
 * built-in entries, while an enumerator over an output that cannot enumerate stays empty. Player
 * and Owner stand in for the objects the wrappers call back, and record those calls so that a test
 * can compare what was asked and in what order.
 */
#include "low_hal_wrappers.h"
#include "lower_hal_fakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace low_hal_wrappers_test {

using namespace fennix;

TEST(LowHalWrappers, SyncSourceWithoutLowerOneIsNone)
{
    auto* sync = new CLowHalSyncSource(nullptr);
    EXPECT_EQ(sync->Op1(), 1);
    tagKQLHwSyncSourceInfo info{};
    // Op3 takes a position counted from 0, Op2 below takes the id, which is 1 for the only entry.
    ASSERT_EQ(sync->Op3(0, &info), S_OK);
    EXPECT_EQ(info.dwId, 1u);
    EXPECT_EQ(std::wstring(info.szName), L"None");
    EXPECT_EQ(std::wstring(info.szDescription), L"None");
    // Cleared so that the id checked next must come from Op2 and is not left over from Op3.
    info = {};
    EXPECT_EQ(sync->Op2(1, &info), S_OK);
    EXPECT_EQ(info.dwId, 1u);
    EXPECT_EQ(sync->Op2(2, &info), E_FAIL);
    EXPECT_EQ(sync->Op2(1, nullptr), E_POINTER);
    EXPECT_EQ(sync->Op4(1), S_OK);
    EXPECT_EQ(sync->Op4(2), E_FAIL);
    LONG current = 0;
    EXPECT_EQ(sync->Op5(&current), S_OK);
    EXPECT_EQ(current, 1);
    EXPECT_EQ(sync->Op5(nullptr), E_POINTER);
    EXPECT_EQ(sync->QueryInterface(IID_IKQLHwSyncSource, nullptr), E_INVALIDARG);
    sync->Release();
}

// A player that writes down what the selection asked of it.
class Player final : public ConverterPlayer {
public:
    bool IsOutputInCaptureMode() override { return capturing; }
    HRESULT SetCaptureMode(bool on, bool, bool wait) override
    {
        // The text keeps the wait flag only when capture is turned on, so the expected lists can
        // tell a waiting restart from a plain one.
        calls.push_back(on ? (wait ? "capture on, wait" : "capture on") : "capture off");
        return S_OK;
    }
    LONG GetState() override { return state; }
    HRESULT StopVideoOutput() override
    {
        calls.push_back("stop");
        return S_OK;
    }
    HRESULT StartVideoOutput() override
    {
        calls.push_back("start");
        return S_OK;
    }
    bool capturing = false;
    // By default the player is in state 1, the one in which the cases below allow a selection
    // without capture.
    LONG state = 1;
    std::vector<std::string> calls;
};

TEST(LowHalWrappers, OutputConvertersFallBackToNativeAndNone)
{
    // The ids stay the same and the names swap with the kind: for 64, id 1 is NONE and id 100 is
    // NATIVE; for 2 it is the other way round.
    const struct {
        LONG kind;
        const wchar_t* first;
        const wchar_t* second;
    } kinds[] = {{64, L"NONE", L"NATIVE"}, {2, L"NATIVE", L"NONE"}};
    for (const auto& k : kinds) {
        auto* converters = new CLowHalOutputConverterControl(k.kind, nullptr, nullptr);
        tagKQLHwOutputConverterInfo info{};
        ASSERT_EQ(converters->Op6(0, &info, nullptr), S_OK);
        EXPECT_EQ(info.dwId, 1u);
        EXPECT_EQ(std::wstring(info.szName), k.first);
        ASSERT_EQ(converters->Op7(0, &info, nullptr), S_OK);
        EXPECT_EQ(info.dwId, 100u);
        EXPECT_EQ(std::wstring(info.szName), k.second);
        EXPECT_EQ(converters->Op5(2, &info, nullptr), E_FAIL);
        // Each list has a single entry, so position 1 is already past the end.
        EXPECT_EQ(converters->Op6(1, &info, nullptr), E_FAIL);
        EXPECT_EQ(converters->Op5(1, nullptr, nullptr), E_POINTER);
        LONG a = 0, b = 0;
        ASSERT_EQ(converters->Op1(&a, &b, nullptr), S_OK);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(b, 1);
        ASSERT_EQ(converters->Op2(&a, &b), S_OK);
        EXPECT_EQ(a, 100);
        EXPECT_EQ(b, 1);
        EXPECT_EQ(converters->Op4(100), S_OK);
        EXPECT_EQ(converters->Op4(7), E_FAIL);
        converters->Release();
    }

    // A lower converter that selects: only with the player stopped, or between two captures.
    auto* lower = new lower_hal_fakes::FakeOut({}, true, S_OK);
    // Not capturing, state 5 is refused before the player is touched, while state 1 wraps the
    // selection in stop and start. When capturing, state 5 does not matter: capture goes off and
    // comes back on with a wait.
    const struct {
        bool capturing;
        LONG state;
        HRESULT result;
        std::vector<std::string> calls;
    } cases[] = {
        {false, 5, KQHW_E_NOT_STOPPED, {}},
        {false, 1, S_OK, {"stop", "start"}},
        {true, 5, S_OK, {"capture off", "capture on, wait"}},
    };
    for (const auto& c : cases) {
        // A new player for each case keeps the recorded calls apart. It lives until after the
        // converters' Release, as they hold its address.
        Player player;
        player.capturing = c.capturing;
        player.state = c.state;
        auto* converters = new CLowHalOutputConverterControl(2, lower, &player);
        EXPECT_EQ(converters->Op4(3), c.result);
        EXPECT_EQ(player.calls, c.calls);
        converters->Release();
    }
    // Without a player the lower converter is not used at all.
    auto* unused = new CLowHalOutputConverterControl(2, lower, nullptr);
    EXPECT_EQ(unused->Op4(3), E_FAIL);
    unused->Release();
    static_cast<IKQLHwVideoOut*>(lower)->Release();
}

class Owner final : public LowerResourceOwner {
public:
    void ReleaseLowerInput(IKQLHwVideoIn*) override { ++inputs; }
    HRESULT ReleaseResource(LONG context, LONG ownerKind, LONG resourceKind) override
    {
        released.push_back({context, ownerKind, resourceKind});
        return S_OK;
    }
    int inputs = 0;
    std::vector<std::vector<LONG>> released;
};

TEST(LowHalWrappers, EnumeratorOverAnOutputThatCannotEnumerate)
{
    Owner owner;
    auto* output = new lower_hal_fakes::FakeOut({}, false, S_OK);
    auto* e = new CLowHalEnumVideoIO(&owner, nullptr, output);
    tagKQHwVideoConnector items[2]{};
    // Not zero beforehand, so the check below proves that an empty read writes the count.
    ULONG fetched = 5;
    EXPECT_EQ(e->Next(2, items, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(e->Next(2, nullptr, &fetched), E_POINTER);
    // With a zero count and null pointers the result is E_INVALIDARG, so the null array is not
    // what decides here.
    EXPECT_EQ(e->Next(0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(e->Skip(3), S_OK);
    EXPECT_EQ(e->Reset(), E_NOTIMPL);
    void* face = nullptr;
    ASSERT_EQ(e->QueryInterface(IID_IKQHwEnumVideoOutputs, &face), S_OK);
    static_cast<IKQHwEnumVideoOutputs*>(face)->Release();
    EXPECT_EQ(e->QueryInterface(IID_IKQLHwSyncSource, &face), E_NOINTERFACE);
    // face still held the pointer from the successful query above, so null here shows that a
    // failed query clears it.
    EXPECT_EQ(face, nullptr);
    // A null target gives E_POINTER here, whereas the sync source answers E_INVALIDARG; callers
    // cannot count on one code for both.
    EXPECT_EQ(e->QueryInterface(IID_IKQHwEnumVideoInputs, nullptr), E_POINTER);
    // Both faces share one reference count: it goes to 2 and back to 1 through the outputs face,
    // and the Release through the inputs face below ends the object.
    EXPECT_EQ(static_cast<IKQHwEnumVideoOutputs*>(e)->AddRef(), 2u);
    EXPECT_EQ(static_cast<IKQHwEnumVideoOutputs*>(e)->Release(), 1u);
    IKQHwEnumVideoInputs* clone = nullptr;
    EXPECT_EQ(e->Clone(&clone), E_NOTIMPL);
    static_cast<IKQHwEnumVideoInputs*>(e)->Release();
    // The last Release reports to the owner exactly once, with context 0, owner kind 8 and
    // resource kind 4. The owner must therefore outlive the enumerator.
    EXPECT_EQ(owner.released, (std::vector<std::vector<LONG>>{{0, 8, 4}}));
    static_cast<IKQLHwVideoOut*>(output)->Release();
}

} // namespace low_hal_wrappers_test
