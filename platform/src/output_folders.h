// The output folders runs hold (platform::HoldOutputFolder), for the files made in them.
#pragma once

#include <string>

namespace platform {

// Where a file to be made at the POSIX path `native` is made: `at` the descriptor of the
// held folder its path names (a descriptor of this object's own, closed with it), else
// AT_FDCWD, and `name` the name to make within it (the whole path then).
struct OutputFolder {
    explicit OutputFolder(const std::string& native);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    int at;
    std::string name;
};

} // namespace platform
