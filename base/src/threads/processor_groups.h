// The processor information behind the thread classes, computed from the
// processor count and the process affinity mask.
#pragma once

#include <platform/wintypes.h>

namespace kestral::detail {

struct ProcessorInfo {
    DWORD processors = 1;
    // False when the process affinity mask could not be read: threads are
    // then left on whatever processors the system gives them.
    bool processMaskKnown = false;
    DWORD_PTR processMask = 1;
    DWORD_PTR groups[4] = {1, 1, 1, 1};
    // With more than four processors the effect-playback and video-player
    // classes stay off groups 1 and 4.
    bool playbackOnMiddleGroups = false;
};

ProcessorInfo ComputeProcessorInfo(DWORD processors, bool processMaskKnown, DWORD_PTR processMask);

// The union of the group masks that the class selects.
DWORD_PTR ClassAffinity(const ProcessorInfo& info, DWORD threadClass);

} // namespace kestral::detail
