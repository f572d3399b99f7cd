// Feeds arbitrary bytes to a media table as its saved stream: the table
// chunk with its quality list, channel records and, in older versions, the
// adapters chunk inside it.
#include "media_table.h"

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
        g_registry = std::string(folder ? folder : "/tmp") + "/vusk_fuzz_registry_" +
                     std::to_string(GetCurrentProcessId()) + ".db";
        platform::SetRegistryPath(platform::FromUtf8(g_registry));
        std::atexit(&RemoveRegistry);
    }
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(data, size, stream.put())))
        return 0;
    platform::ComPtr<IPersistStream> table;
    if (FAILED(vusk::VUSKTable::Create(nullptr, IID_IPersistStream, table.put_void())))
        return 0;
    table->Load(stream.get());
    // What was read must save again.
    platform::ComPtr<IStream> saved;
    if (SUCCEEDED(platform::CreateMemoryStream(nullptr, 0, saved.put())))
        table->Save(saved.get(), TRUE);
    return 0;
}
