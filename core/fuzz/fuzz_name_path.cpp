// Feeds arbitrary text to the name-path splitter, the token searches and a
// container's path parser.
#include <corbel/component_hierarchy.h>
#include <corbel/property_container.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::wstring path;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        path.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
    // Small segment buffers reach the too-long answer often.
    for (ULONG cch : {1u, 4u, 260u}) {
        wchar_t segment[260];
        const wchar_t* at = path.c_str();
        for (int steps = 0; steps < 64; ++steps) {
            wchar_t* rest = nullptr;
            if (KQGetNamePath(at, &rest, segment, cch) != S_OK)
                break;
            KQReverseFindToken(path.c_str(), segment, L'.', -1);
            at = rest;
        }
    }
    auto* container = new CKQPropertyContainer;
    tagKQComponent root{}, found{};
    container->GetRootComponent(&root);
    wchar_t* rest = nullptr;
    container->ParseComponentNamePath(path.c_str(), root, 1, &found, &rest);
    container->Release();
    return 0;
}
