// Media management as the clip-information tests meet it: a quality manager
// installed as the process's, and the clip-info blob a clip was given read
// back with media management's own reader. Kept free of media management's
// records, which the operator tests' headers must not meet.
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clip_info_media {

// Registers a quality manager for pictures and sound in the scratch registry
// and installs it as a generic object (after KQInitGenericObjects).
void InstallQualityManager();
// Lets the manager go (after KQTermGenericObjects).
void ReleaseQualityManager();
// The number of quality descriptors the installed manager was asked to store.
int StoredQualities();

struct Record {
    int64_t offset = 0;
    int64_t duration = 0;
    int64_t start = 0;
    GUID sourceId{};
    GUID dataSourceId{};
    std::wstring channel;
    std::vector<uint8_t> label;
};

// Reads a picture clip's blob; the records in order.
HRESULT ReadClipInfo(const std::vector<uint8_t>& blob, std::vector<Record>& out);

} // namespace clip_info_media
