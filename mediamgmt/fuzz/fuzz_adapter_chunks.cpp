// Feeds arbitrary bytes to the table adapters as their saved settings: the
// first byte picks the adapter, the rest is its chunk ("FSAD", "SVAD", "ZQVA").
#include "crossweft_adapter.h"
#include "fs_adapter.h"
#include "server_adapter.h"

#include <platform/registry.h>
#include <platform/storage.h>
#include <platform/text.h>
#include <platform/thread.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A registry of the fuzzer's own, so no input reads or writes the user's.
std::string g_registry;

void RemoveRegistry()
{
    // The database and the journal files beside it.
    for (const char* part : {"", "-wal", "-shm"})
        std::remove((g_registry + part).c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (g_registry.empty()) {
        const char* folder = std::getenv("TMPDIR");
        g_registry = std::string(folder ? folder : "/tmp") + "/vusk_fuzz_adapters_" +
                     std::to_string(GetCurrentProcessId()) + ".db";
        platform::SetRegistryPath(platform::FromUtf8(g_registry));
        std::atexit(&RemoveRegistry);
    }
    if (size < 1)
        return 0;
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(data + 1, size - 1, stream.put())))
        return 0;
    // Not initialised, an adapter takes its settings without touching any
    // folder or connection.
    platform::ComPtr<IPersistStream> adapter;
    HRESULT made;
    switch (data[0] % 3) {
    case 0: made = vusk::CreateAVTableAdapter(nullptr, IID_IPersistStream, adapter.put_void()); break;
    case 1: made = vusk::CreateServerTableAdapter(nullptr, IID_IPersistStream, adapter.put_void()); break;
    default: made = vusk::CreateCrossweftAdapter(nullptr, IID_IPersistStream, adapter.put_void()); break;
    }
    if (FAILED(made))
        return 0;
    adapter->Load(stream.get());
    // What was taken must save again.
    platform::ComPtr<IStream> saved;
    if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, saved.put())))
        adapter->Save(saved.get(), TRUE);
    return 0;
}
