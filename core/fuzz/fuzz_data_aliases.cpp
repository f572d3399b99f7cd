// Loads arbitrary bytes as a saved data-alias block into an array that
// shares its list with a twin, then edits and compares what was loaded: the
// twin never changes, and nothing reads past what the block held.
#include <corbel/alias_correlator.h>
#include <corbel/alias_enumerator.h>
#include <corbel/data_alias.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return 0;
    const tagKQGRAPHDATAALIAS kept{0, 1, 0, GUID_NULL};
    CKQDataAliasArray twin;
    twin.AddAlias(kept);
    CKQDataAliasArray loaded(twin);
    loaded.Load(stream);
    stream->Release();
    if (twin.GetNumAliases() != 1 || twin.GetAlias(0).dStop != 1.0)
        std::abort();
    if (loaded.GetNumAliases() > size / 40 + 1)
        std::abort();

    CKQSpan where;
    loaded.Diff(twin, CKQSpan(-10, 10), where);
    loaded.ClearAliases(CKQSpan(0.25, 0.5));
    loaded.SnapToBoundaries(25);
    GUID id{};
    CKQDataAliasCorrelator::CorrelateOutputAlias(loaded, id);
    CKQDataAliasArray both;
    CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(-100, 100), loaded, twin, 3, both);
    auto* walk = new CKQEnumDataAliases(loaded);
    tagKQGRAPHDATAALIAS one{};
    ULONG fetched = 0;
    while (walk->Next(1, &one, &fetched) == S_OK) {
    }
    walk->Release();
    return 0;
}
