// The servers' factories differ only in where their count lives, what they do
// with an outer unknown and what a null out-pointer gets: each rule's answers
// and its effect on the module's lock count.
#include <platform/class_factory.h>
#include <platform/simple_object.h>

#include <gtest/gtest.h>

#include <atomic>
#include <new>

namespace {

struct IMadeFace : public IUnknown {
    virtual int STDMETHODCALLTYPE Value() = 0;
};
const IID IID_IMadeFace = {0x6A1C0F52, 0x3B7E, 0x4D0A, {0x9E, 0x21, 0x7C, 0x5D, 0x8B, 0x0F, 0x1A, 0x11}};

class Made final : public platform::SimpleObject<IMadeFace, IID_IMadeFace> {
public:
    int STDMETHODCALLTYPE Value() override { return 7; }
};

LONG g_lock = 0;
std::atomic<LONG> g_live{0};
int g_factoriesGone = 0;
IUnknown* g_outerSeen = nullptr;

template <platform::FactoryCount kCount, platform::FactoryOuter kOuter>
class Factory final : public platform::ClassFactory<Factory<kCount, kOuter>, kCount, kOuter> {
    using Base = platform::ClassFactory<Factory, kCount, kOuter>;

public:
    static constexpr HRESULT kQueryNullOut = E_INVALIDARG;
    explicit Factory(platform::ModuleLockCount references = {}) : Base(&g_lock, references) {}
    ~Factory() { ++g_factoriesGone; }
    HRESULT Make(IUnknown* outer, REFIID riid, void** out)
    {
        g_outerSeen = outer;
        auto* made = new (std::nothrow) Made;
        if (!made)
            return E_OUTOFMEMORY;
        return Base::HandOut(made, riid, out);
    }
};

// A maker that answers a null out-pointer itself.
class SelfChecking final
    : public platform::ClassFactory<SelfChecking, platform::FactoryCount::Static, platform::FactoryOuter::PassOn> {
public:
    static constexpr HRESULT kCreateNullOut = S_OK;
    HRESULT Make(IUnknown*, REFIID, void** out) { return out ? E_FAIL : E_NOTIMPL; }
};

struct Counts {
    ULONG addRef, release; // the answers of one AddRef and the Release after it
    LONG lockWhileHeld;    // the module's lock count while a client holds the factory
    LONG lockAfter;        // once the client's reference is gone (the factory's own may stay)
};

template <class F> Counts Exercise(F* factory)
{
    const ULONG addRef = factory->AddRef();
    const LONG held = g_lock;
    const ULONG release = factory->Release();
    return {addRef, release, held, g_lock};
}

} // namespace

TEST(ClassFactory, EachCountRuleAnswersAndLocksTheModuleAsItSays)
{
    using enum platform::FactoryCount;
    constexpr auto kRefuse = platform::FactoryOuter::Refuse;
    g_lock = 0;
    g_factoriesGone = 0;
    {
        auto* own = new Factory<Own, kRefuse>;
        const Counts c = Exercise(own);
        EXPECT_EQ(c.addRef, 2u);
        EXPECT_EQ(c.release, 1u);
        EXPECT_EQ(c.lockWhileHeld, 0);
        EXPECT_EQ(own->Release(), 0u);
        EXPECT_EQ(g_factoriesGone, 1);
    }
    {
        auto* locking = new Factory<OwnLocking, kRefuse>;
        EXPECT_EQ(g_lock, 1); // the factory's life is a lock
        const Counts c = Exercise(locking);
        EXPECT_EQ(c.addRef, 2u);
        EXPECT_EQ(c.lockWhileHeld, 1);
        EXPECT_EQ(locking->Release(), 0u);
        EXPECT_EQ(g_lock, 0);
        EXPECT_EQ(g_factoriesGone, 2);
    }
    {
        Factory<HeldByModule, kRefuse> held;
        const Counts c = Exercise(&held);
        EXPECT_EQ(c.addRef, 2u);
        EXPECT_EQ(c.release, 1u);
        EXPECT_EQ(c.lockWhileHeld, 1); // the first client's reference locks
        EXPECT_EQ(c.lockAfter, 0);
        EXPECT_EQ(held.AddRef(), 2u);
        EXPECT_EQ(held.AddRef(), 3u);
        EXPECT_EQ(g_lock, 1); // a second client adds no second lock
        held.Release();
        held.Release();
        EXPECT_EQ(g_lock, 0);
    }
    {
        Factory<Static, kRefuse> fixed;
        const Counts c = Exercise(&fixed);
        EXPECT_EQ(c.addRef, 2u);
        EXPECT_EQ(c.release, 1u);
        EXPECT_EQ(c.lockWhileHeld, 0);
    }
    {
        Factory<ModuleLock, kRefuse> counting;
        const Counts c = Exercise(&counting);
        EXPECT_EQ(c.addRef, 1u);
        EXPECT_EQ(c.release, 0u);
        EXPECT_EQ(c.lockWhileHeld, 1);
        // Made with a count of its own, its references move that one.
        Factory<ModuleLock, kRefuse> live(&g_live);
        EXPECT_EQ(live.AddRef(), 1u);
        EXPECT_EQ(g_lock, 0);
        EXPECT_EQ(g_live.load(), 1);
        EXPECT_EQ(live.Release(), 0u);
    }
    // LockServer moves the module's lock count under every rule; any true value locks.
    Factory<Static, kRefuse> fixed;
    EXPECT_EQ(fixed.LockServer(TRUE), S_OK);
    EXPECT_EQ(fixed.LockServer(2), S_OK);
    EXPECT_EQ(g_lock, 2);
    EXPECT_EQ(fixed.LockServer(FALSE), S_OK);
    EXPECT_EQ(fixed.LockServer(FALSE), S_OK);
    EXPECT_EQ(g_lock, 0);
}

TEST(ClassFactory, CreateInstanceAnswersNullOutAggregationAndARefusedInterface)
{
    using enum platform::FactoryOuter;
    constexpr auto kStatic = platform::FactoryCount::Static;
    Factory<kStatic, Refuse> refusing;
    Factory<kStatic, PassOn> passing;
    IUnknown* outer = &refusing;

    void* out = &out;
    EXPECT_EQ(refusing.QueryInterface(IID_IClassFactory, nullptr), E_INVALIDARG);
    EXPECT_EQ(refusing.QueryInterface(IID_IMadeFace, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(refusing.QueryInterface(IID_IUnknown, &out), S_OK);
    EXPECT_EQ(out, static_cast<IClassFactory*>(&refusing));

    EXPECT_EQ(refusing.CreateInstance(nullptr, IID_IMadeFace, nullptr), E_POINTER);
    g_outerSeen = nullptr;
    out = &out;
    EXPECT_EQ(refusing.CreateInstance(outer, IID_IMadeFace, &out), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(g_outerSeen, nullptr); // refused before anything is made

    EXPECT_EQ(passing.CreateInstance(outer, IID_IMadeFace, &out), S_OK);
    EXPECT_EQ(g_outerSeen, outer);
    auto* made = static_cast<IMadeFace*>(out);
    EXPECT_EQ(made->Value(), 7);
    EXPECT_EQ(made->Release(), 0u); // the caller's reference is the only one

    out = &out;
    EXPECT_EQ(passing.CreateInstance(nullptr, IID_IClassFactory, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);

    SelfChecking self;
    EXPECT_EQ(self.CreateInstance(nullptr, IID_IUnknown, nullptr), E_NOTIMPL);
    EXPECT_EQ(self.CreateInstance(outer, IID_IUnknown, &out), E_FAIL);
}
