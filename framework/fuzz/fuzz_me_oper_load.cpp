// Feeds arbitrary bytes to the Load of every media-engine operator class (the
// base operator's "MEOP" chunk and the nucleus, timeline, track, clip and
// time-warp chunks around it); what an operator loads is saved and loaded
// again into a new operator of its class.
#include <pendra/module.h>
#include <pendra/tl_opers.h>

#include <corbel/generic_objects.h>
#include <platform/module.h>
#include <platform/registry.h>
#include <platform/storage.h>
#include <platform/text.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

class CFuzzOper final : public MEOper {};

// The timelines and tracks create their nucleus by class: a registry of the
// target's own in which the module's server entry ran.
struct CFuzzRegistry {
    CFuzzRegistry() : folder(std::filesystem::temp_directory_path() / ("pendra_fuzz_me_" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        platform::SetRegistryPath(platform::FromUtf8((folder / "registry.db").string()));
        KQInitGenericObjects();
        if (auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(PendraGetInstance(), "DllRegisterServer")))
            entry();
    }
    ~CFuzzRegistry()
    {
        // Drops the cached class factories too.
        KQTermGenericObjects();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
};

void RegisterOnce()
{
    static CFuzzRegistry registry;
}

void Load(const std::function<MEOper*()>& make, const uint8_t* data, size_t size)
{
    MEOper* oper = make();
    IUnknown* self = static_cast<IMEContainer*>(oper);
    platform::ComPtr<IStream> stream;
    platform::CreateMemoryStream(data, size, stream.put());
    platform::ComPtr<IPersistStream> persist;
    self->QueryInterface(IID_IPersistStream, persist.put_void());
    if (SUCCEEDED(persist->Load(stream.get()))) {
        platform::ComPtr<IStream> saved;
        platform::CreateMemoryStream(nullptr, 0, saved.put());
        if (SUCCEEDED(persist->Save(saved.get(), TRUE))) {
            LARGE_INTEGER zero{};
            saved->Seek(zero, STREAM_SEEK_SET, nullptr);
            MEOper* again = make();
            platform::ComPtr<IPersistStream> reload;
            static_cast<IMEContainer*>(again)->QueryInterface(IID_IPersistStream, reload.put_void());
            if (FAILED(reload->Load(saved.get())))
                __builtin_trap(); // what was saved must load
            reload = {};
            static_cast<IMEContainer*>(again)->Release();
        }
    }
    persist = {};
    self->Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RegisterOnce();
    Load([] { return new CFuzzOper; }, data, size);
    Load([] { return new CTLNucleusOper; }, data, size);
    Load([] { return new CTLOper; }, data, size);
    Load([] { return new CTrackOper; }, data, size);
    Load([] { return new CClipOper; }, data, size);
    Load([] { return new CTLWarpOper; }, data, size);
    return 0;
}
