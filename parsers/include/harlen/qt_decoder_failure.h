// A movie instruction that the decoder program did not live through: it ended
// while it carried the instruction out, was started again and ended once more.
// The call fails with this code and leaves the words for how the program ended
// on the calling thread's error record (see TakeWhyRefused), such as "the movie
// decoder program ended on signal 11 (Segmentation fault)", so that the report
// of the failed step can say it.
#pragma once

#include <platform/hresult.h>

namespace harlen {

// Win32's "the process terminated unexpectedly" (ERROR_PROCESS_ABORTED).
constexpr HRESULT KQ_E_DECODER_ENDED = HRESULT_FROM_WIN32(1067);

// A movie's sound track whose format the decoder program has no decoder for:
// the movie's format answer for the track fails with this code and leaves the
// words that name the format on the calling thread's error record, so that a
// clip can leave that sound out and keep the rest (Win32's ERROR_UNSUPPORTED_TYPE).
constexpr HRESULT KQ_E_SOUND_NOT_DECODED = HRESULT_FROM_WIN32(1630);

} // namespace harlen
