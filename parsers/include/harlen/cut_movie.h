// The words that name a movie cut short, whose header claims more frames than
// the file holds whole (a capture that stopped, a partial copy), shared by the
// movie decoder program and the AVI reader, which say them once each.
#pragma once

#include <string>

namespace harlen {

// `"<path>" is cut: its header claims <claimed> frames, but the file holds
// <whole> of them whole` (or sample frames, of a sound track); empty where the
// file holds them all, or none.
inline std::string CutMovieWords(const std::string& path, long long claimed, long long whole,
                                 const char* unit = "frames")
{
    if (whole >= claimed || whole <= 0)
        return {};
    return "\"" + path + "\" is cut: its header claims " + std::to_string(claimed) + " " + unit +
           ", but the file holds " + std::to_string(whole) + " of them whole";
}

} // namespace harlen
