// Hashing, bucket order and copying of the maps.
#include <kestral/collections/map.h>
#include <kestral/collections/map_guid_to_int32.h>
#include <kestral/collections/map_guid_to_ptr.h>
#include <kestral/collections/map_guid_to_simple.h>
#include <kestral/collections/map_int32_to_int32.h>
#include <kestral/collections/map_int32_to_ptr.h>
#include <kestral/collections/map_ptr_to_int32.h>
#include <kestral/collections/ptr_to_ptr_map.h>

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace {

// Collects the keys in iteration order. GetNextKey moves p on as it returns a key and leaves it
// null after the last one, so an empty map, whose start position is already null, gives an empty
// vector.
template <class MAP, class KEY> std::vector<KEY> Keys(const MAP& map)
{
    std::vector<KEY> keys;
    for (KQPOSITION p = map.GetStartPosition(); p;)
        keys.push_back(map.GetNextKey(p));
    return keys;
}

struct MapCase {
    const char* name;
    UINT hashSize;             // 0: the default table
    std::vector<int> inserted; // value of each key is key * 10
    std::vector<int> removed;
    std::vector<int> iteration; // bucket ascending, newest first within a bucket
};

// Each case fills a map, removes some keys and then compares the full iteration order, so it pins
// down the hash function, the table size and where a new key enters its bucket.
class MapRules : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapRules, IterateByBucketThenNewestFirst)
{
    const MapCase& c = GetParam();
    CKQMapInt32ToInt32 map;
    // The size is chosen while the map is still empty, because bucket numbers are hashes modulo
    // the table size.
    if (c.hashSize)
        map.InitHashTable(c.hashSize);
    for (int k : c.inserted)
        map[k] = k * 10;
    for (int k : c.removed)
        EXPECT_TRUE(map.RemoveKey(k));
    // The extra parentheses keep the comma between the template arguments from splitting the macro
    // argument.
    EXPECT_EQ((Keys<CKQMapInt32ToInt32, int>(map)), c.iteration);
    EXPECT_EQ(map.GetCount(), static_cast<int>(c.iteration.size()));
    for (int k : c.iteration) {
        // Starting from -1, which is no key's value here, shows that Lookup really wrote v.
        int v = -1;
        EXPECT_TRUE(map.Lookup(k, v));
        EXPECT_EQ(v, k * 10);
    }
    for (int k : c.removed)
        EXPECT_FALSE(map.IsKeyPresent(k));
}

// An int key hashes to key | key >> 4. In the first case bucket 0 holds 0x11 before 0x10, bucket 1
// holds 1, and bucket 2 holds 2 before 18, because 2 was inserted later.
const MapCase kMapCases[] = {
    // 0x10 and 0x11 both hash to 0x11, bucket 0 of 17; 18 hashes to 19, bucket 2.
    {"SharedBucketsNewestFirst", 0, {1, 18, 2, 0x10, 0x11}, {}, {0x11, 0x10, 1, 2, 18}},
    {"OneKey", 0, {5}, {}, {5}},
    {"RemovedKeysLeaveTheChain", 0, {0x10, 0x11, 3, 20}, {0x11, 3}, {0x10, 20}},
    {"ReinsertedKeyGoesToTheFront", 0, {0x10, 0x11}, {0x10}, {0x11}},
    {"NegativeKeysHashAsUnsigned", 0, {-1, 0}, {}, {0, -1}}, // 0xFFFFFFFF % 17 = 1
    {"LargerTable", 97, {200, 97, 1}, {}, {1, 97, 200}},     // 97|6=103 -> 6, 200|12=204 -> 10
};

INSTANTIATE_TEST_SUITE_P(Map, MapRules, ::testing::ValuesIn(kMapCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapHash, KeysHashAsTheirTypeSays)
{
    EXPECT_EQ(CKQMapInt32ToPtr::HashKey(0x10), 0x11u);
    EXPECT_EQ(CKQMapInt32ToPtr::HashKey(0x11), 0x11u);
    // 0x123 >> 4 is 0x12, and the two are combined with OR.
    EXPECT_EQ(CKQMapInt32ToInt32::HashKey(0x123), 0x123u | 0x12u);
    alignas(16) char block[16];
    // The block is aligned to 16, so its sixteen addresses differ only in their low four bits.
    // Pointer hashing must ignore those bits, while the next block, at +16, must hash differently.
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(CKQPtrToPtrMap::HashKey(block + i), CKQPtrToPtrMap::HashKey(block));
    EXPECT_NE(CKQMapPtrToInt32::HashKey(block + 16), CKQMapPtrToInt32::HashKey(block));
    GUID g = {0xABCDEF01, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    EXPECT_EQ(CKQMapGUIDToPtr::HashKey(g), 0xABCDEF01u);
}

// A GUID hashes to its first 32-bit field, so all three keys land in the bucket of 7. Only a
// comparison of the whole GUID separates them: b differs from a in the last byte, c in the second
// field.
TEST(MapGuidKeys, SameFirstWordSharesABucketAndStaysDistinct)
{
    GUID a = {7, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    GUID b = {7, 1, 1, {1, 1, 1, 1, 1, 1, 1, 2}};
    GUID c = {7, 2, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
    CKQMapGUIDToInt32 map;
    map[a] = 1;
    map[b] = 2;
    map[c] = 3;
    EXPECT_EQ(map.GetCount(), 3);
    EXPECT_EQ((Keys<CKQMapGUIDToInt32, GUID>(map)), (std::vector<GUID>{c, b, a}));
    int v = 0;
    EXPECT_TRUE(map.Lookup(b, v));
    EXPECT_EQ(v, 2);
    // a was inserted first and so sits at the end of the chain. Removing it must leave the newer
    // entries reachable.
    EXPECT_TRUE(map.RemoveKey(a));
    EXPECT_FALSE(map.IsKeyPresent(a));
    EXPECT_TRUE(map.IsKeyPresent(c));
    CKQMapGUIDToPtr pointers;
    EXPECT_TRUE(pointers.SetAt(a, &v));
    EXPECT_EQ(pointers[a], &v);
}

TEST(MapAccess, LookupLeavesOutValueAndIndexInsertsZero)
{
    CKQMapInt32ToPtr map;
    EXPECT_EQ(map.GetStartPosition(), nullptr);
    EXPECT_FALSE(map.RemoveKey(3)); // no bucket table yet
    // The map's own address serves as a recognisable non-null value, so a failed Lookup that
    // cleared out would be noticed.
    void* out = &map;
    EXPECT_FALSE(map.Lookup(3, out));
    EXPECT_EQ(out, &map);
    // Indexing a missing key inserts it with a null value, which is why the count becomes 1 and
    // the next Lookup succeeds.
    EXPECT_EQ(map[3], nullptr);
    EXPECT_EQ(map.GetCount(), 1);
    EXPECT_TRUE(map.Lookup(3, out));
    EXPECT_EQ(out, nullptr);
    // Right after one insertion: exactly that association, then a null position.
    KQPOSITION p = map.GetStartPosition();
    // The start position is a marker and not the address of an association. GetNextAssoc resolves
    // it to the first entry and then advances p.
    EXPECT_EQ(p, KQ_BEFORE_START_POSITION);
    int key = -1;
    void* value = &key;
    map.GetNextAssoc(p, key, value);
    EXPECT_EQ(key, 3);
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(p, nullptr);
}

TEST(MapTable, SizeSurvivesRemoveAllAndCopyButNotAssignment)
{
    CKQPtrToPtrMap big;
    big.InitHashTable(97);
    EXPECT_EQ(big.GetHashTableSize(), 97u);
    int x[3] = {};
    for (int& v : x)
        big[&v] = &v;
    CKQPtrToPtrMap copy(big);
    EXPECT_EQ(copy.GetHashTableSize(), 97u);
    EXPECT_EQ(copy.GetCount(), 3);
    // A new map has 17 buckets. Assignment copies the associations into that table, whereas the
    // copy constructor takes over the 97 of its source.
    CKQPtrToPtrMap assigned;
    assigned = big;
    EXPECT_EQ(assigned.GetHashTableSize(), 17u);
    EXPECT_EQ(assigned.GetCount(), 3);
    // Indexing would insert a null for a missing key, so getting the address back proves that the
    // association was copied.
    EXPECT_EQ(assigned[&x[1]], &x[1]);
    big.RemoveAll();
    EXPECT_EQ(big.GetCount(), 0);
    EXPECT_EQ(big.GetHashTableSize(), 97u);
}

TEST(MapTable, CopyInsertsInIterationOrderSoSharedBucketsReverse)
{
    CKQMapInt32ToInt32 map;
    map[0x10] = 1;
    map[0x11] = 2;
    map[5] = 3;
    // The source yields 0x11, 0x10, 5. Inserting in that order puts 0x10 in front of 0x11 in
    // bucket 0, so each copy reverses the shared bucket. Callers cannot rely on equal order in a
    // map and its copy.
    CKQMapInt32ToInt32 copy(map);
    EXPECT_EQ((Keys<CKQMapInt32ToInt32, int>(map)), (std::vector<int>{0x11, 0x10, 5}));
    EXPECT_EQ((Keys<CKQMapInt32ToInt32, int>(copy)), (std::vector<int>{0x10, 0x11, 5}));
}

TEST(MapTable, ManyKeysRecycleAssociations)
{
    CKQMapPtrToInt32 map(4);
    // The element addresses are the keys, so the vector must not be resized while the map is in
    // use.
    std::vector<int> store(200);
    for (int round = 0; round < 3; ++round) {
        // From the second round on, odd keys are still present and get overwritten, while the even
        // ones were removed and are inserted again. Every round therefore ends with 100 keys.
        for (int i = 0; i < 200; ++i)
            map[&store[i]] = i + round;
        for (int i = 0; i < 200; i += 2)
            EXPECT_TRUE(map.RemoveKey(&store[i]));
        EXPECT_EQ(map.GetCount(), 100);
    }
    int v = 0;
    EXPECT_TRUE(map.Lookup(&store[199], v));
    // Key 199 is odd and never removed; the last round wrote 199 + 2.
    EXPECT_EQ(v, 201);
}

// Wide-text keys with a hash supplied by the instantiation, as modules do.
struct TextTraits {
    // Equal strings must give equal hashes, or Lookup would search the wrong bucket. Unsigned
    // arithmetic wraps on long keys. For example, "ab" gives 97 * 31 + 98 = 3105.
    static UINT HashKey(const std::wstring& key)
    {
        UINT h = 0;
        for (wchar_t c : key)
            h = h * 31 + static_cast<UINT>(c);
        return h;
    }
    static bool Equal(const std::wstring& a, const std::wstring& b) { return a == b; }
};

TEST(MapTemplate, ObjectKeysAndValuesAreDestroyedOnce)
{
    CKQMap<std::wstring, const std::wstring&, std::wstring, const std::wstring&, TextTraits> map(3);
    // Strings of 20 and 40 characters exceed the usual inline buffers and live on the heap, so a
    // missed or repeated destructor call becomes visible to a heap checker.
    for (int i = 0; i < 30; ++i)
        map[std::wstring(20, static_cast<wchar_t>(L'a' + i))] = std::wstring(40, L'v');
    EXPECT_TRUE(map.RemoveKey(std::wstring(20, L'a')));
    // The copy must own its strings, because both maps are destroyed separately and the source is
    // emptied first.
    auto copy = map;
    EXPECT_EQ(copy.GetCount(), 29);
    EXPECT_EQ(copy[std::wstring(20, L'b')], std::wstring(40, L'v'));
    map.RemoveAll();
    EXPECT_EQ(map.GetCount(), 0);
}

TEST(MapTemplate, GuidToSimpleIsTheGuidMap)
{
    // Checked at compile time: the GUID-to-pointer map derives from this exact instantiation of
    // the template.
    static_assert(std::is_base_of_v<CKQMap<GUID, const GUID&, void*, void*>, CKQMapGUIDToPtr>);
    CKQMapGUIDToSimple<DWORD> cookies;
    GUID g = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    cookies[g] = 1;
    DWORD cookie = 0;
    EXPECT_TRUE(cookies.Lookup(g, cookie));
    EXPECT_EQ(cookie, 1u);
}

} // namespace
