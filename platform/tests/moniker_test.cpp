// File, anti- and composite monikers.
#include <platform/moniker.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// GetDisplayName hands over a buffer that belongs to the caller, so the text is copied before
// CoTaskMemFree takes it back. A null name becomes empty text, since a wstring cannot be built
// from null.
std::wstring NameOf(IMoniker* moniker)
{
    LPOLESTR name = nullptr;
    EXPECT_EQ(moniker->GetDisplayName(nullptr, nullptr, &name), S_OK);
    std::wstring text = name ? name : L"";
    CoTaskMemFree(name);
    return text;
}

std::vector<std::wstring> PartsOf(IMoniker* moniker, BOOL forward)
{
    std::vector<std::wstring> names;
    IEnumMoniker* parts = nullptr;
    EXPECT_EQ(moniker->Enum(forward, &parts), S_OK);
    if (!parts)
        return names;
    IMoniker* part = nullptr;
    // Each part arrives with a reference of its own, released once its name is taken. The first
    // result other than S_OK ends the walk.
    while (parts->Next(1, &part, nullptr) == S_OK) {
        names.push_back(NameOf(part));
        part->Release();
    }
    parts->Release();
    return names;
}

// Releases the moniker even when a failed ASSERT leaves the test early. Fill p only once: a second
// call writing to &p would drop the first reference unreleased.
struct Held {
    IMoniker* p = nullptr;
    ~Held()
    {
        if (p)
            p->Release();
    }
};

} // namespace

TEST(Monikers, FileMonikersCompareByTheirPath)
{
    Held a, b, c;
    ASSERT_EQ(CreateFileMoniker(L"/p/a.clp", &a.p), S_OK);
    ASSERT_EQ(CreateFileMoniker(L"/p/a.clp", &b.p), S_OK);
    ASSERT_EQ(CreateFileMoniker(L"/p/A.clp", &c.p), S_OK);
    EXPECT_EQ(NameOf(a.p), L"/p/a.clp");
    EXPECT_EQ(a.p->IsEqual(b.p), S_OK);
    EXPECT_EQ(a.p->IsEqual(c.p), S_FALSE) << "names are case-sensitive here";
    // Equal monikers must hash alike, or a lookup by hash would miss one of them.
    DWORD ha = 0, hb = 0;
    ASSERT_EQ(a.p->Hash(&ha), S_OK);
    ASSERT_EQ(b.p->Hash(&hb), S_OK);
    EXPECT_EQ(ha, hb);
    DWORD kind = 0;
    ASSERT_EQ(a.p->IsSystemMoniker(&kind), S_OK);
    EXPECT_EQ(kind, MKSYS_FILEMONIKER);
    Held none;
    EXPECT_EQ(CreateFileMoniker(nullptr, &none.p), E_INVALIDARG);
    // TRUE accepts only a composition that is not generic. Two file monikers have none here, so
    // the call fails and the output stays null.
    EXPECT_EQ(a.p->ComposeWith(b.p, TRUE, &none.p), MK_E_NEEDGENERIC);
    EXPECT_EQ(none.p, nullptr);
}

TEST(Monikers, CompositesFlattenEnumerateAndCancelWithAnAntiMoniker)
{
    Held a, b, c, ab, abc, anti, cut;
    ASSERT_EQ(CreateFileMoniker(L"A", &a.p), S_OK);
    ASSERT_EQ(CreateFileMoniker(L"B", &b.p), S_OK);
    ASSERT_EQ(CreateFileMoniker(L"C", &c.p), S_OK);
    ASSERT_EQ(CreateGenericComposite(a.p, b.p, &ab.p), S_OK);
    ASSERT_EQ(ab.p->ComposeWith(c.p, FALSE, &abc.p), S_OK);
    EXPECT_EQ(PartsOf(abc.p, TRUE), (std::vector<std::wstring>{L"A", L"B", L"C"})) << "one level, not nested";
    EXPECT_EQ(PartsOf(abc.p, FALSE), (std::vector<std::wstring>{L"C", L"B", L"A"}));
    EXPECT_EQ(NameOf(abc.p), L"ABC");

    // Skip past the end, and a clone goes on where its original stood.
    IEnumMoniker* parts = nullptr;
    ASSERT_EQ(abc.p->Enum(TRUE, &parts), S_OK);
    EXPECT_EQ(parts->Skip(1), S_OK);
    IEnumMoniker* clone = nullptr;
    ASSERT_EQ(parts->Clone(&clone), S_OK);
    IMoniker* next = nullptr;
    ASSERT_EQ(clone->Next(1, &next, nullptr), S_OK);
    EXPECT_EQ(NameOf(next), L"B");
    next->Release();
    // After Skip(1) only B and C remain, so skipping five runs out and leaves nothing for Next.
    // The clone's reading of B did not move this enumerator.
    EXPECT_EQ(parts->Skip(5), S_FALSE);
    EXPECT_EQ(parts->Next(1, &next, nullptr), S_FALSE);
    clone->Release();
    parts->Release();

    Held same;
    ASSERT_EQ(CreateGenericComposite(a.p, b.p, &same.p), S_OK);
    EXPECT_EQ(ab.p->IsEqual(same.p), S_OK);
    EXPECT_EQ(ab.p->IsEqual(abc.p), S_FALSE);
    EXPECT_EQ(ab.p->IsEqual(a.p), S_FALSE);

    ASSERT_EQ(c.p->Inverse(&anti.p), S_OK);
    EXPECT_EQ(NameOf(anti.p), L"\\..");
    ASSERT_EQ(CreateGenericComposite(abc.p, anti.p, &cut.p), S_OK);
    EXPECT_EQ(cut.p->IsEqual(ab.p), S_OK) << "the anti-moniker cancels the last part";
}
