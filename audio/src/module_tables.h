// What the audio module sets up when it is loaded, before any of its classes
// is made: the numbers of the control and animation messages shared with the
// control libraries, the clipboard format of a track's effect, the defaults
// of the level meters' preferences, and a few module-wide values.
#pragma once

#include <corbel/ro_string.h>
#include <corbel/user_preferences.h>
#include <platform/com.h>

#include <cstddef>

namespace sonvar {

// "KQANIM_1" to "KQANIM_9", then "KQANIM_A" to "KQANIM_N".
constexpr int kAnimMessageCount = 23;

struct SonvarMessages {
    UINT ctlNotify;     // "KQCTLNOTIFY"
    UINT ctlNotifyComp; // "KQCTLNOTIFYCOMP"
    UINT ctlScrub;      // "KQCTLSCRUB"
    UINT ctlToolTip;    // "KQCTLTOOLTIP"
    UINT anim[kAnimMessageCount];
    // "CF_KQATEFFSTK": one effect of a track's effect stack by its IUnknown.
    UINT effectStackFormat;
};

// The numbers taken at load; the process gives every module the same ones.
const SonvarMessages& ModuleMessages();
// The name of animation message `index` (0 to 22); null outside.
const wchar_t* AnimMessageName(int index);

// The defaults of the level meters' preferences, as the preferences page of
// dialog 180 edits them: 17 rows, then the end of the map.
constexpr std::size_t kVuPreferenceRows = 17;
CKQUserPreferenceMapEntry* VuPreferenceMap();

// The folder the audio operators write their files into: empty until the
// first of them asks the project for it.
CKQROString& AudioFilesFolder();

// A quarter turn, as the pan law reads it.
float HalfPi();

} // namespace sonvar
