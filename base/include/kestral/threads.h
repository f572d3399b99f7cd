// Thread creation with a stack-size class, a priority and a processor
// affinity; the table of thread classes that spreads real-time threads over
// four processor groups; and the record of the main (user interface) thread.
#pragma once

#include <platform/thread.h>

enum KQThreadSize : std::int32_t {
    KQ_THREAD_SIZE_SMALL = 1,  // 128 KiB
    KQ_THREAD_SIZE_MEDIUM = 2, // 512 KiB
    KQ_THREAD_SIZE_NORMAL = 3, // 1 MiB, also for any value not listed
    KQ_THREAD_SIZE_LARGE = 4,  // 2 MiB
};

enum KQThreadClass : DWORD {
    KQ_UI_APP_THREAD_PLAYBACK = 0,
    KQ_UI_BROWSER_THREAD = 1,
    KQ_SYNC_NOTIFY_THREAD = 2,
    KQ_DEVICE_CONTROL_THREAD = 3,
    KQ_CTRL_UPDATE_THREAD = 4,
    KQ_AUDIO_PLAYER_THREAD = 5,
    KQ_AUDIO_RENDER_THREAD = 6,
    KQ_AUDIO_CAPTURE_THREAD = 7,
    KQ_AUDIO_OUTPUT_THREAD = 8,
    KQ_AUDIO_UI_RENDER_THREAD = 9,
    KQ_IMAGE_PLAYER_THREAD = 10,
    KQ_IMAGE_RENDER_THREAD = 11,
    KQ_IMAGE_READER_THREAD = 12,
    KQ_IMAGE_WRITER_THREAD = 13,
    KQ_IMAGE_DISPLAY_THREAD = 14,
    KQ_IMAGE_EFFECT_RENDER_THREAD = 15,
    KQ_IMAGE_EFFECT_PLAYBACK_THREAD = 16,
    KQ_VIDEO_PLAYER_THREAD = 17,
    KQ_VIDEO_READER_THREAD = 18,
    KQ_VIDEO_CAPTURE_IN_THREAD = 19,
    KQ_VIDEO_CAPTURE_OUT_THREAD = 20,
    KQ_VIDEO_IO_THREAD = 21,
    KQ_UI_BROWSER_MEDIAIO_THREAD = 22,
    KQ_VIDEO_RESIZER_THREAD = 23,
    KQ_VIDEO_ENCODER_THREAD = 24,
};

using KQThreadStart = unsigned (*)(void* argument);

// Starts `start(argument)` on a new thread with the stack reservation of
// `size`, the Windows priority `priority` (a raise this process may not make
// is kept as a request and does not fail the call) and the processors of
// `affinity` that the process may use (-1: all of them). Returns the thread's
// handle, which the caller closes, or null when no thread could be started.
HANDLE KQCreateThread(KQThreadStart start, void* argument, KQThreadSize size, int priority, DWORD_PTR affinity);

SIZE_T KQGetThreadStackSize(KQThreadSize size);
// Priority and processor mask of a thread class; a class beyond the table is
// treated as class 0.
int KQGetThreadPriority(DWORD threadClass);
DWORD_PTR KQGetThreadAffinity(DWORD threadClass);
DWORD KQGetNumProcessors();

// Records the calling thread as the main thread unless one is recorded.
void KQInitMainThreadId();
// 0 until recorded.
DWORD KQGetMainThreadId();
BOOL KQIsMainThread();
