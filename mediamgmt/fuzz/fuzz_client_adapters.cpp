// Feeds arbitrary bytes to the reader of a table file's adapters: the first
// byte chooses an "adapters" stream or an older table stream that holds them
// after its quality managers and channels; the rest is the stream.
#include "crossweft_adapter.h"
#include "media_table.h"
#include "server_adapter.h"

#include <vusk/client_tables.h>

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

// Only the adapters whose data is read without starting anything.
HRESULT MakeAdapter(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid == CLSID_VUSKServerTableAdapter)
        return vusk::CreateServerTableAdapter(nullptr, iid, out);
    if (clsid == CLSID_VUSKCrossweftAdapter)
        return vusk::CreateCrossweftAdapter(nullptr, iid, out);
    return REGDB_E_CLASSNOTREG;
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
        VUSKRegisterTableAdapter(CLSID_VUSKServerTableAdapter, L"indexing", L"1");
        VUSKRegisterTableAdapter(CLSID_VUSKCrossweftAdapter, L"asset management", L"1");
        vusk::SetAdapterMaker(&MakeAdapter);
    }
    if (size == 0)
        return 0;
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(data + 1, size - 1, stream.put())))
        return 0;
    IVUSKTableAdapter** adapters = nullptr;
    ULONG count = 0;
    if (SUCCEEDED(vusk::ReadTableAdapters(stream.get(), (data[0] & 1) != 0, &adapters, &count))) {
        for (ULONG i = 0; i < count; ++i)
            adapters[i]->Release();
        CoTaskMemFree(adapters);
    } else if (adapters || count) {
        std::abort();
    }
    return 0;
}
