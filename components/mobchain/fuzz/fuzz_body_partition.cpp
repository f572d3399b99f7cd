// Feeds arbitrary bytes to the KLV storage as a file: the body-partition
// search, the essence-container batch and lazy reads across the window.
#include "catalogue.h"

#include <aafsdk/aaf_interfaces.h>
#include <platform/text.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

components::NullHost g_fuzzHost;

// One scratch file for the run, removed when the program ends.
struct ScratchFile {
    ScratchFile()
    {
        char name[] = "/tmp/klv_fuzz_XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd >= 0)
            ::close(fd);
        path = name;
    }
    ~ScratchFile() { std::remove(path.c_str()); }
    std::string path;
};

const std::string& FuzzFile()
{
    static const ScratchFile file;
    return file.path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(FuzzFile().c_str(), "wb");
    if (!f)
        return 0;
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);

    const TRASKEL::ComponentRegistration* row = TRASKEL::FindComponent(TRASKEL::CID_KLVStorage);
    void* made = nullptr;
    if (!row || row->create(&g_fuzzHost, nullptr, TRASKEL::IID_IKLVStorage, &made) != ZMB_OK)
        return 0;
    auto* storage = static_cast<TRASKEL::IKLVStorage*>(made);
    const std::wstring path = platform::FromUtf8(FuzzFile());
    storage->SetFileForLazyOpen(path.c_str(), TRASKEL::kKLVReadFlags);
    ULONG count = 0;
    storage->GetEssenceContainerCount(&count);
    GUID labels[4];
    storage->GetEssenceContainers(labels, 4);

    void* face = nullptr;
    if (storage->QueryInterface(ZMBFromGUID(IID_IAAFRandomRawStorage), &face) == ZMB_OK) {
        auto* random = static_cast<IAAFRandomRawStorage*>(face);
        std::uint8_t buffer[512];
        aafUInt32 read = 0;
        // Positions taken from the input: inside, across and past the window.
        for (std::size_t i = 0; i + 2 <= size && i < 16; i += 2) {
            const aafUInt64 at = static_cast<aafUInt64>(data[i]) * 997 + data[i + 1];
            random->ReadAt(at, buffer, static_cast<aafUInt32>(1 + data[i + 1] * 2), &read);
        }
        aafUInt64 extent = 0;
        random->GetExtent(&extent);
        random->Release();
    }
    storage->Close();
    storage->Release();
    return 0;
}
