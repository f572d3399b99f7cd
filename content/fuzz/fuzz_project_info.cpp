// Reads arbitrary bytes as a project's information stream and as its
// "Application Version" stream; whatever is read is written again.
#include "project/project_info.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the chunk reader twice, with its check argument off and on, writing back each successful
// read, then gives the same bytes to the version reader.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (BOOL check : {FALSE, TRUE}) {
        // Reading moves the stream's position, so each pass starts on a new one.
        platform::ComPtr<IStream> input;
        if (platform::CreateMemoryStream(data, size, input.put()) != S_OK)
            return 0;
        dovrik::ProjectInfo info;
        if (SUCCEEDED(dovrik::ReadProjectInfoChunk(input.get(), check, info))) {
            platform::ComPtr<IStream> output;
            if (platform::CreateMemoryStream(nullptr, 0, output.put()) == S_OK)
                dovrik::WriteProjectInfoChunk(output.get(), info.projectId, info.computer.c_str(),
                                              info.workgroup.c_str());
        }
    }
    // A third stream again starts at the first byte, whatever the passes above consumed.
    platform::ComPtr<IStream> input;
    if (platform::CreateMemoryStream(data, size, input.put()) != S_OK)
        return 0;
    std::wstring version;
    dovrik::ReadApplicationVersionChunk(input.get(), version);
    return 0;
}
