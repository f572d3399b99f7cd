// The node information both operator kinds report.
#pragma once

#include <corbel/media_node.h>
#include <platform/text.h>

#include <algorithm>
#include <string_view>

// The node identifier zero, the name cut to what the field holds (39
// characters and its terminator) and the port counts.
inline void KQFillNodeInfo(tagKQMEDIANODEINFO* info, const wchar_t* name, size_t inputs, size_t outputs)
{
    info->idNode = GUID_NULL;
    std::fill(std::begin(info->szName), std::end(info->szName), L'\0');
    const std::wstring_view text = name ? name : L"";
    platform::CopyTextToField(text.substr(0, std::size(info->szName) - 1), info->szName);
    info->dwNumInputs = static_cast<DWORD>(inputs);
    info->dwNumOutputs = static_cast<DWORD>(outputs);
}
