// Saved variables and state written in the dispatch-table layout come from
// project files: loading any bytes must neither crash nor read outside the
// stream, and a variable that loaded must save and load again. A first byte
// of 3 loads a property container, 4 a motion path variable.
#include <pendra/kq_var.h>
#include <pendra/motion_path_var.h>
#include <pendra/ole_property_container.h>

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<CKqVar> MakeVariable(std::uint8_t kind)
{
    switch (kind % 3) {
    case 0: return std::make_unique<CKqDoubleVar>();
    case 1: return std::make_unique<CKqLongVar>();
    default: return std::make_unique<CKqFloatVar>();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(data + 1, size - 1, stream.put())))
        return 0;
    if (data[0] == 3) {
        auto* container = new COlePropertyContainer;
        container->OnLoadOleComEx(stream.get());
        container->Release();
        return 0;
    }
    if (data[0] == 4) {
        // A motion path that loaded writes back what it read.
        CKq3DMotionPathVar path;
        if (FAILED(path.Load(stream.get())))
            return 0;
        platform::ComPtr<IStream> saved;
        if (FAILED(platform::CreateMemoryStream(nullptr, 0, saved.put())) || FAILED(path.Save(saved.get(), TRUE, 0)))
            return 0;
        LARGE_INTEGER zero{};
        saved->Seek(zero, STREAM_SEEK_SET, nullptr);
        CKq3DMotionPathVar copy;
        if (FAILED(copy.Load(saved.get())) || copy.GetNumKeys() != path.GetNumKeys())
            __builtin_trap();
        return 0;
    }
    std::unique_ptr<CKqVar> variable = MakeVariable(data[0]);
    if (FAILED(variable->Load(stream.get())))
        return 0;
    platform::ComPtr<IStream> again;
    if (FAILED(platform::CreateMemoryStream(nullptr, 0, again.put())))
        return 0;
    if (FAILED(variable->Save(again.get(), TRUE)))
        __builtin_trap();
    LARGE_INTEGER zero{};
    again->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::unique_ptr<CKqVar> copy = MakeVariable(data[0]);
    if (FAILED(copy->Load(again.get())))
        __builtin_trap();
    return 0;
}
