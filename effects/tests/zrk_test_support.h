/*
 * Turns dumps into strings, splits text into lines, reads identifiers from their written form and
 * loads expected texts from the data folder, so that tests can compare whole results with plain
 * string equality.
 */
#pragma once

#include "zrk/zrk_base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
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

// Parses the written form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, braces optional.
inline _aafUID_t parseUID(const std::string& text)
{
    unsigned d1 = 0, d2 = 0, d3 = 0, b[8] = {};
    const char* at = text.c_str() + (text[0] == '{' ? 1 : 0);
    // sscanf must fill all eleven fields. If the text is malformed the check fails but the
    // function goes on, and fields that were not read stay 0 from their initialisers.
    EXPECT_EQ(std::sscanf(at, "%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
                          &b[5], &b[6], &b[7]),
              11)
        << text;
    _aafUID_t id{d1, static_cast<std::uint16_t>(d2), static_cast<std::uint16_t>(d3), {}};
    for (int i = 0; i < 8; ++i)
        id.Data4[i] = static_cast<std::uint8_t>(b[i]);
    return id;
}

// A file of the tests' data folder, whole.
inline std::string golden(const char* name)
{
    // Binary mode keeps line ends as stored. A file that cannot be opened yields an empty string,
    // so callers should check for that.
    std::ifstream in(std::string(TOVALINE_TEST_DATA) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace zrktest
