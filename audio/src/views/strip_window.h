// The track's own strip window as the track drives it: the track makes it
// inside a parent window when its strip view is asked for, tells it of busy
// changes and pan switches, and destroys it with itself.
#pragma once

#include <sonvar/audio_track.h>

#include <platform/com.h>

namespace sonvar {

class CAudioTrack;

class CTrackStripWindow {
public:
    virtual ~CTrackStripWindow() = default;
    virtual HWND Window() const = 0;
    virtual void ShowWindow() = 0;
    virtual void SetBusy(BOOL busy) = 0;
    virtual void SetMixInfo(const TrackRoutingBlock* routing) = 0;
    virtual void SetChannelCount(int count) = 0;
    virtual void EnablePanControls(BOOL enable) = 0;
    // The effect list is drawn again (its selection changed at the track).
    virtual void RedrawEffectList() = 0;
    virtual void UpdateAnimationState(BOOL notifyParent) = 0;
};

// The strip window of `track` made inside `parent`; null when it cannot be made.
CTrackStripWindow* KQCreateTrackStripWindow(CAudioTrack* track, HWND parent);

} // namespace sonvar
