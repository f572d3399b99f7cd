// Feeds one input as an RLX, an RSX and an RMD file to the RED look-file
// readers, then brings what they read within the settings' bounds.
#include "red/red_decode_settings.h"
#include "red/red_sidecar.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    char folder[] = "/tmp/fuzz_red_sidecarXXXXXX";
    if (!mkdtemp(folder))
        return 0;
    for (const char* extension : {".rlx", ".rsx", ".rmd"}) {
        const std::string path = std::string(folder) + "/look" + extension;
        if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
        auto reader = harlen::red::SidecarReaderFor(std::wstring(path.begin(), path.end()));
        tagKQRedSettingValues values = harlen::red::DefaultSettingValues();
        float blackLevel = 850.0f;
        if (reader && reader->ReadSidecar(path, &values, &blackLevel))
            harlen::red::ClampToBounds(values, harlen::red::DefaultSettingValues());
        std::remove(path.c_str());
    }
    rmdir(folder);
    return 0;
}
