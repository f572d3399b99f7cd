// Feeds arbitrary bytes to the by-pass hierarchy's loader over a small table,
// then saves what loaded.
#include <corbel/property_container.h>
#include <corbel/static_hierarchy.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// Drives a by-pass hierarchy through Init, Load, one state change, Save and Term, over a table
// holding a single leaf inside a single group. The state change and the save happen only after
// Load returns S_OK, while Term runs whatever the outcome.
const GUID kGroup{0xB0000001, 0, 0, {0}}, kLeaf{0xB0000002, 0, 0, {0}};
CKQHierarchyEntry g_rows[] = {
    {GUID_NULL, KQHE_ROOT},      {kGroup, KQHE_GROUP},   {kLeaf, KQHE_LEAF},
    {GUID_NULL, KQHE_END_GROUP}, {GUID_NULL, KQHE_LAST},
};
CKQPropertyHierarchy g_table(nullptr, g_rows, std::size(g_rows));

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return 0;
    auto* container = new CKQPropertyContainer;
    {
        CKQByPassHierarchy hierarchy;
        if (SUCCEEDED(hierarchy.Init(container, &g_table)) && hierarchy.Load(stream) == S_OK) {
            hierarchy.SetByPassState(kLeaf, 0, 1);
            IStream* copy = nullptr;
            if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, &copy))) {
                hierarchy.Save(copy, FALSE);
                copy->Release();
            }
        }
        hierarchy.Term();
    }
    container->Release();
    stream->Release();
    return 0;
}
