// Feeds arbitrary bytes to the definition loaders of every kind, then saves
// what loaded and loads it again.
#include <corbel/param_def.h>
#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Loads one definition class from the bytes, queries its name, range and validity, and sends it
// through a save and a second load. The entry point repeats this for five classes, each over a new
// stream, so they all start from the first byte. Results of the queries and of the second load are
// not checked; a crash or a sanitizer report is what would show a fault. The variants are
// initialised before the range call, so clearing them is defined even if that call fails.
template <class D> void Try(const std::uint8_t* data, std::size_t size)
{
    IStream* stream = nullptr;
    if (FAILED(platform::CreateMemoryStream(data, size, &stream)))
        return;
    auto* def = new D;
    if (def->Load(stream) == S_OK) {
        wchar_t name[8];
        def->GetLongName(name, 8);
        KQVARIANT lo, hi;
        KQVariantInit(&lo);
        KQVariantInit(&hi);
        def->GetValidRange(&lo, &hi);
        BOOL valid = FALSE;
        def->IsValidValue(&lo, &valid);
        KQVariantClear(&lo);
        KQVariantClear(&hi);
        IStream* copy = nullptr;
        if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, &copy))) {
            if (def->Save(copy, FALSE) == S_OK) {
                LARGE_INTEGER zero{};
                copy->Seek(zero, STREAM_SEEK_SET, nullptr);
                auto* again = new D;
                again->Load(copy);
                again->Release();
            }
            copy->Release();
        }
    }
    def->Release();
    stream->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Try<CKQParamDef>(data, size);
    Try<CKQParamDefBoundedDouble>(data, size);
    Try<CKQParamDefBoundedShort>(data, size);
    Try<CKQParamDefBoundedBool>(data, size);
    Try<CKQParamDefString>(data, size);
    return 0;
}
