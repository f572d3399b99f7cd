// The OMF toolkit session of the process: opened when the interchange library
// starts, after the AAF layer, and closed when it stops.
#pragma once

#include <platform/hresult.h>

#include <mutex>

namespace KO {

// Opens the session with the writer's identification and declares the vendor
// classes, property and codecs. S_OK, or E_UNEXPECTED when any toolkit call fails.
HRESULT InitializeOMF();
// Ends the session and frees what start-up made, also after a failed start. S_OK.
HRESULT TerminateOMF();

// The lock the OMF helper's container operations hold around the session.
std::recursive_mutex& SessionLock();

// Major, minor and tertiary numbers of a version text: its first, second and
// fourth dot-separated numbers (0 where absent).
struct VersionNumbers {
    unsigned short major = 0;
    unsigned short minor = 0;
    unsigned short tertiary = 0;
};
VersionNumbers ParseVersionText(const char* text);

} // namespace KO
