#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace zrktest {

// What a dump writes, as a string.
template <typename F> std::string capture(F&& write)
{
    std::ostringstream out;
    write(out);
    return out.str();
}

inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

} // namespace zrktest
