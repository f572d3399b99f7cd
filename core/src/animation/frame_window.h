// The frame on the project's frame grid around a time.
#pragma once

#include <corbel/ui_helpers.h>

// The frame time and the half-frame bounds around `time`; all three are
// `time` when the project has no frame rate.
inline void KQAnimFrameWindow(double time, double& t, double& low, double& high)
{
    if (FAILED(KQGetAnimationTimeAndBounds(time, &t, &low, &high, static_cast<IKQContent*>(nullptr))))
        t = low = high = time;
}
