// The animation update server: one object for the process, registered tracks,
// the transport subscription while it has any, and the ticks it hands on.
#include "anim_update.h"
#include "served_classes.h"

#include <sonvar/audio_classes.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/sync_doubles.h>

#include <gtest/gtest.h>

#include <vector>

// The tests create objects through the module's own entry points, so class lookup, the factory and
// the unload count are exercised along with the server.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out);
STDAPI DllCanUnloadNow();

namespace {

using platform::ComPtr;

// A track as the server sees it: the ticks it gets.
class TickSink final : public tovaline_test::OwnedDouble<IKQAnimUpdateSink> {
public:
    // Answers for just two interfaces, and clears the result first so that a refusal leaves null
    // behind. A successful answer carries a reference that the caller must release.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQAnimUpdateSink)
            return E_NOINTERFACE;
        *out = static_cast<IKQAnimUpdateSink*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP UpdateAnimation(ULONG state, double* time) override
    {
        // The time is copied out during the call, so the sink keeps no pointer into the server's
        // data.
        ticks.emplace_back(state, *time);
        return S_OK;
    }
    std::vector<std::pair<ULONG, double>> ticks;
};

class AnimUpdate : public sonvar_test::ServedClasses {
protected:
    void SetUp() override
    {
        OpenRegistry("sonvar_animupdate");
        StartObjects();
        // The fixture keeps the reference this double starts with until the end of TearDown.
        // Install runs after StartObjects because the double is registered among the objects
        // started there.
        sync = new tovaline_test::SyncManagerDouble();
        ASSERT_EQ(sync->Install(), S_OK);
        ComPtr<IClassFactory> factory;
        ASSERT_EQ(DllGetClassObject(CLSID_AudioAnimUpdate, IID_IClassFactory, factory.put_void()), S_OK);
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQAnimUpdateServer, server.put_void()), S_OK);
    }
    void TearDown() override
    {
        // The server goes first, while the sinks and the sync manager it may still point to are
        // alive. The manager's own reference is dropped last, after the base class has shut the
        // objects down.
        server = nullptr;
        for (TickSink* sink : sinks)
            sink->Release();
        ServedClasses::TearDown();
        sync->Release();
    }
    // Returns a borrowed pointer: the fixture owns the reference and gives it up in TearDown, so a
    // test must not release a sink itself.
    TickSink* Sink()
    {
        sinks.push_back(new TickSink());
        return sinks.back();
    }
    void Tell(KQSyncState state, double seconds) { sync->Notify(state, 1.0, seconds); }

    tovaline_test::SyncManagerDouble* sync = nullptr;
    ComPtr<IKQAnimUpdateServer> server;
    std::vector<TickSink*> sinks;
};

TEST_F(AnimUpdate, OneServerServesEveryTrackWhileItLives)
{
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_AudioAnimUpdate, IID_IClassFactory, factory.put_void()), S_OK);
    ComPtr<IKQAnimUpdateServer> second;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQAnimUpdateServer, second.put_void()), S_OK);
    EXPECT_EQ(second.get(), server.get());
    ComPtr<IUnknown> refused;
    // The factory stands in as the outer object here; any non-null outer would do to request
    // aggregation.
    EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, refused.put_void()), CLASS_E_NOAGGREGATION);
    // With the factory gone, only the references to the server are left to keep the module loaded,
    // which is what the next check relies on.
    factory = nullptr;
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE) << "the server locks the module";
    IKQAnimUpdateServer* first = server.get();
    // Both references to the one object must go before it can end. The object created afterwards
    // may land at the same address, so the test checks only that creation works again and compares
    // no pointers.
    second = nullptr;
    server = nullptr;
    ASSERT_EQ(DllGetClassObject(CLSID_AudioAnimUpdate, IID_IClassFactory, factory.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQAnimUpdateServer, server.put_void()), S_OK);
    EXPECT_TRUE(server);
    (void)first;
    // The variable starts as its own address, so finding null afterwards proves that the failing
    // call wrote to it.
    void* none = &none;
    EXPECT_EQ(DllGetClassObject(CLSID_AudioAnimUpdate, IID_IKQAnimUpdateServer, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
}

TEST_F(AnimUpdate, TheServerIsSubscribedExactlyWhileItHasTracks)
{
    TickSink* a = Sink();
    TickSink* b = Sink();
    ASSERT_EQ(server->RegisterSink(a), S_OK);
    EXPECT_EQ(sync->SubscriberCount(), 1u);
    EXPECT_EQ(sync->subscribers[0].second, 1u) << "subscribed with flag 1";
    ASSERT_EQ(server->RegisterSink(b), S_OK);
    // S_FALSE is still a success code. The duplicate adds no second entry: one UnregisterSink
    // below removes the sink, and the next one already finds nothing.
    EXPECT_EQ(server->RegisterSink(a), S_FALSE) << "already registered";
    EXPECT_EQ(sync->SubscriberCount(), 1u);
    ASSERT_EQ(server->UnregisterSink(a), S_OK);
    EXPECT_EQ(sync->SubscriberCount(), 1u);
    EXPECT_EQ(server->UnregisterSink(a), S_FALSE) << "no longer registered";
    ASSERT_EQ(server->UnregisterSink(b), S_OK);
    EXPECT_EQ(sync->SubscriberCount(), 0u);
    EXPECT_EQ(server->RegisterSink(nullptr), E_POINTER);
    EXPECT_EQ(server->UnregisterSink(nullptr), E_POINTER);
}

TEST_F(AnimUpdate, TicksOfPlayStopAndPositionReachTheTracks)
{
    TickSink* a = Sink();
    TickSink* b = Sink();
    server->RegisterSink(a);
    server->RegisterSink(b);
    Tell(KQSYNC_PLAYING, 2.5);
    // Three notifications go out but two ticks are expected, as this one must be dropped by the
    // server before it reaches a sink.
    Tell(0x2, 3.0); // no play, stop or position bit
    Tell(KQSYNC_STOPPED, 4.0);
    const std::vector<std::pair<ULONG, double>> expected = {{KQSYNC_PLAYING, 2.5}, {KQSYNC_STOPPED, 4.0}};
    EXPECT_EQ(a->ticks, expected);
    EXPECT_EQ(b->ticks, expected);
    server->UnregisterSink(a);
    server->UnregisterSink(b);
}

TEST_F(AnimUpdate, TheHundredAndThirtyThirdTrackIsRefused)
{
    // The indices 0 to 131 fill all 132 places, so the next registration is the first to meet the
    // limit.
    for (int i = 0; i < 132; ++i)
        ASSERT_EQ(server->RegisterSink(Sink()), S_OK) << i;
    EXPECT_EQ(server->RegisterSink(Sink()), sonvar::KQ_E_NO_MORE_SINKS);
    // The list also holds the refused sink. Its UnregisterSink result is ignored, and the
    // subscription must still end once the 132 accepted ones are gone.
    for (TickSink* sink : sinks)
        server->UnregisterSink(sink);
    EXPECT_EQ(sync->SubscriberCount(), 0u);
}

TEST_F(AnimUpdate, ATrackThatCannotBeServedIsNotKept)
{
    // Without the sync manager the registration fails and leaves nothing.
    server = nullptr;
    // Ending the objects also drops the installed sync manager, while the fixture's reference
    // keeps the double alive for the second Install below.
    KQTermGenericObjects();
    StartObjects();
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_AudioAnimUpdate, IID_IClassFactory, factory.put_void()), S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKQAnimUpdateServer, server.put_void()), S_OK);
    TickSink* a = Sink();
    // Subscribing is part of the first registration, so its failure must also undo the entry for
    // the sink.
    EXPECT_TRUE(FAILED(server->RegisterSink(a)));
    EXPECT_EQ(server->UnregisterSink(a), S_FALSE) << "not kept";
    // Once the manager exists, the next registration subscribes.
    ASSERT_EQ(sync->Install(), S_OK);
    EXPECT_EQ(server->RegisterSink(a), S_OK);
    EXPECT_EQ(sync->SubscriberCount(), 1u);
    server->UnregisterSink(a);

    // An object that is not a track is refused.
    auto* stranger = new tovaline_test::CountedUnknown();
    // The object is deleted right after the refusal, so the server must not have stored its
    // pointer.
    EXPECT_EQ(server->RegisterSink(stranger), E_NOINTERFACE);
    delete stranger;
}

} // namespace
