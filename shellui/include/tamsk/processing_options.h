// The processing options asked before the editing system processes (renders):
// what to process, where and how, the storage format and storages of the
// rendered media, and the notifications when processing ends. What changed is
// written back into the project's content properties and the settings.
#pragma once

#include <corbel/hal_records.h>

#include <platform/com.h>


// What to process; 0 on return: the chosen target is not allowed where processing runs.
enum tagKQOBJECT2PROCESS : LONG {
    KQOBJECT2PROCESS_NONE = 0,
    KQOBJECT2PROCESS_TIMELINE = 1,
    KQOBJECT2PROCESS_SELECTION_DURATION = 2,
    KQOBJECT2PROCESS_SELECTED_OBJECT = 3,
    KQOBJECT2PROCESS_CACHE_LIST = 4,
};

// The masks' bit of a target: 0x02 timeline, 0x04 duration of selection,
// 0x08 selected object, 0x10 cache list.
constexpr ULONG KQProcessTargetBit(LONG target)
{
    return 1u << target;
}

// HRESULT_FROM_WIN32(ERROR_BUSY): the system is busy.
inline constexpr HRESULT KQ_E_PROCESSING_BUSY = static_cast<HRESULT>(0x800700AAu);

// KQ_E_PROCESSING_BUSY while the system is busy; E_POINTER for a
// null target; E_INVALIDARG for a target outside 1 to 4 or whose bit
// `localMask` does not allow; S_FALSE when the user cancelled or the dialog
// could not open; else S_OK or the answer of the content notification.
// `video` and `audio` stand for the active HALs' controls when given.
HRESULT KQDoModalProcessingOptions(tagKQOBJECT2PROCESS* target, ULONG localMask, ULONG remoteMask,
                                   IKQHwVideoControl* video = nullptr, IUnknown* audio = nullptr);
