// Converting times and spans between a source rate and a destination rate, in
// either direction, either keeping the time (the same instant, rounded to the
// other rate's grid; mode 1) or keeping the count of units (frame n stays
// frame n, so the media plays faster or slower; every other mode).
//
// The output's format and rate are chosen by the caller, who builds the output
// object with them; only its seconds are written. Every function answers
// E_INVALIDARG, with the output untouched, when a time it divides by has an
// unknown format or a rate that is not a positive number.
#pragma once

#include <kestral/time_span.h>
#include <platform/hresult.h>

constexpr int KQFRCNV_KEEP_TIME = 1;
constexpr int KQFRCNV_KEEP_UNITS = 0;

// `origin` is the source time that maps to destination zero.
HRESULT KQFRCnvSrcToDst(int mode, const CKQTime& origin, const CKQTime& src, CKQTime& dst);
HRESULT KQFRCnvSrcToDst(int mode, const CKQTime& origin, const CKQTimeSpan& src, CKQTimeSpan& dst);
HRESULT KQFRCnvDstToSrc(int mode, const CKQTime& origin, const CKQTime& dst, CKQTime& src);
HRESULT KQFRCnvDstToSrc(int mode, const CKQTime& origin, const CKQTimeSpan& dst, CKQTimeSpan& src);

// The destination grid is laid from `gridOrigin` and the result is relative
// to `start`, both in the source time line; keeping the units ignores the
// grid origin.
HRESULT KQFRCnvSrcToDst2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTime& src, CKQTime& dst);
HRESULT KQFRCnvSrcToDst2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTimeSpan& src,
                         CKQTimeSpan& dst);
HRESULT KQFRCnvDstToSrc2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTime& dst, CKQTime& src);
HRESULT KQFRCnvDstToSrc2(int mode, const CKQTime& gridOrigin, const CKQTime& start, const CKQTimeSpan& dst,
                         CKQTimeSpan& src);
