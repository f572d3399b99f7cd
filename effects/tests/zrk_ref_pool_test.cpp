// The interface-reference pool: every held reference released once at
// unload, the first list first.
#include "zrk/ref_pool.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zrkrefpool_test {
namespace {

struct Counted : IUnknown {
    Counted(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override
    {
        log->push_back(name);
        return --refs;
    }
    std::string name;
    std::vector<std::string>* log;
    // The test's own reference; one more held by the pool makes 2.
    ULONG refs = 1;
};

TEST(RefPool, ReleasesEachOnceAtUnloadFirstListFirst)
{
    std::vector<std::string> log;
    Counted a("a", &log), b("b", &log), c("c", &log);
    {
        ZRKRefPool empty;
    }
    EXPECT_TRUE(log.empty());
    {
        auto pool = std::make_unique<ZRKRefPool>();
        // The second list is filled first, so the logged order a, b, c can only come from the
        // order of the lists, not from the order of the calls.
        EXPECT_EQ(pool->AddToSecond(&c), 2u);
        EXPECT_EQ(pool->AddToFirst(&a), 2u);
        EXPECT_EQ(pool->AddToFirst(&b), 2u);
        EXPECT_EQ(pool->FirstCount(), 2);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(a.refs, 1u);
    EXPECT_EQ(c.refs, 1u);

    // A full list takes no more references.
    log.clear();
    {
        auto pool = std::make_unique<ZRKRefPool>();
        for (int i = 0; i < ZRKRefPool::kCapacity; ++i)
            pool->AddToFirst(&a);
        // A refused reference returns 0 and leaves the count of b alone, so there is nothing to
        // release for it later.
        EXPECT_EQ(pool->AddToFirst(&b), 0u);
        EXPECT_EQ(b.refs, 1u);
    }
    EXPECT_EQ(log.size(), static_cast<std::size_t>(ZRKRefPool::kCapacity));
    EXPECT_EQ(a.refs, 1u);
    // The pools above are local, so the shared one must still be empty.
    EXPECT_EQ(zrkRefPool().FirstCount() + zrkRefPool().SecondCount(), 0);
}

} // namespace
} // namespace zrkrefpool_test
