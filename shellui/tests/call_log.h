// The calls a test's doubles saw, in order, while a test names a log.
#pragma once

#include <string>
#include <vector>

namespace tamsk_test {

inline std::vector<std::string>* g_log = nullptr;

inline void Log(const std::string& entry)
{
    if (g_log)
        g_log->push_back(entry);
}

using Log_ = std::vector<std::string>;

} // namespace tamsk_test
