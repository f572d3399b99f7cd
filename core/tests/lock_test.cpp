// The critical-section lock and the scoped guard.
#include <corbel/auto_lock.h>
#include <corbel/lock.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The owning thread can always enter a critical section again, so only a try from another thread
// shows whether it is held. That thread leaves the section if it got in, and the join makes held
// readable.
bool HeldElsewhere(CRITICAL_SECTION* cs)
{
    bool held = false;
    std::thread other([&] {
        held = !TryEnterCriticalSection(cs);
        if (!held)
            LeaveCriticalSection(cs);
    });
    other.join();
    return held;
}

// Lives on the stack, so AddRef and Release count nothing.
class CountingSection : public IKQCriticalSection {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP LockSection() override
    {
        ++locks;
        return S_OK;
    }
    STDMETHODIMP UnlockSection() override
    {
        ++unlocks;
        return S_OK;
    }
    int locks = 0, unlocks = 0;
};

} // namespace

TEST(AutoLock, HoldsTheSectionForItsScope)
{
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    {
        CKQAutoLock guard(&cs);
        EXPECT_TRUE(HeldElsewhere(&cs));
        CKQAutoLock again(&cs); // the same thread may enter again
    }
    // The section was entered twice and has to be left twice; one missed leave would keep it held
    // here.
    EXPECT_FALSE(HeldElsewhere(&cs));
    {
        CKQAutoLock guard(&cs);
        LeaveCriticalSection(&cs);
        // The section was already left by hand. Without Disarm the destructor would leave a
        // section this thread no longer owns.
        guard.Disarm();
    }
    EXPECT_FALSE(HeldElsewhere(&cs));
    DeleteCriticalSection(&cs);
}

TEST(AutoLock, InterfaceSectionIsLockedAndUnlockedAndNullIsLeftAlone)
{
    CountingSection section;
    {
        // The casts pick the constructor, since a bare nullptr would fit both pointer overloads.
        CKQAutoLock none(static_cast<CRITICAL_SECTION*>(nullptr));
        CKQAutoLock noFace(static_cast<IKQCriticalSection*>(nullptr));
        CKQAutoLock guard(&section);
        EXPECT_EQ(section.locks, 1);
        EXPECT_EQ(section.unlocks, 0);
    }
    EXPECT_EQ(section.unlocks, 1);
}

TEST(Lock, ExcludesOtherThreads)
{
    CKQLock lock;
    // A plain int on purpose: only the lock keeps the 4 times 10000 increments from overwriting
    // one another.
    int shared = 0;
    std::thread threads[4];
    for (auto& t : threads)
        t = std::thread([&] {
            for (int i = 0; i < 10000; ++i) {
                lock.Lock();
                ++shared;
                lock.Unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(shared, 40000);
}
