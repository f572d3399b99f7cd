// The video formats the software lower HAL offers: the formats the system can
// work in without a video device.
#pragma once

#include <corbel/hal_records.h>

#include <vector>

namespace druvel {

struct FormatEntry {
    DWORD enabled;
    DWORD configuration;
    LONG kind;
    double rate;
    DWORD width;
    DWORD height;
    const GUID* imageFormat;
    LONG dominance;
    DWORD aspectX;
    DWORD aspectY;
    DWORD flags;
    DWORD ancillaryLines;
};

// The table in its published order.
const std::vector<FormatEntry>& FormatTable();
// The record a format enumerator makes of an entry.
tagKQHwVideoFormat MakeFormatRecord(const FormatEntry& entry);

} // namespace druvel
