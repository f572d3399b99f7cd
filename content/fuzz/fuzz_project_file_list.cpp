// Reads arbitrary bytes as the project list's "KQPROJECT_FILE_LIST" stream.
#include "project/project_list.h"

#include <platform/storage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Wraps the input in a memory stream and discards both the result and the records, so only a crash
// or sanitizer report counts as failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::ComPtr<IStream> input;
    if (platform::CreateMemoryStream(data, size, input.put()) != S_OK)
        return 0;
    std::vector<dovrik::ProjectFileListRecord> records;
    dovrik::ReadProjectFileList(input.get(), records);
    return 0;
}
