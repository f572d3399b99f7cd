// The interchange timecode of an AAF timecode record.
#pragma once

#include "tessel/timecode.h"

#include <aafsdk/aaf_types.h>

namespace KA {

// 00:00:00:00 at the record's rate and drop flag, plus `frames`. A record of
// 25 frames a second marked drop frame describes no timecode: E_UNEXPECTED.
inline HRESULT TimecodeFromRecord(const aafTimecode_t& record, LONGLONG frames, HJ::TimeCode* out)
{
    const bool drop = record.drop != 0;
    if (record.fps == 25 && drop)
        return E_UNEXPECTED;
    *out = HJ::TimeCode(static_cast<int>(record.fps), drop, 0, 0, 0, 0) + frames;
    return S_OK;
}

} // namespace KA
