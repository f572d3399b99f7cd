// Conversions between the values the mob-chain components' callers use (rates
// as doubles, image-format identifiers, audio layouts, plain integers) and the
// values the interchange model stores. Pure functions: no state, no locks.
#pragma once

#include <traskel/mob_chain.h>

#include <kestral/time_value.h>

namespace TRASKEL {

// 23.976, 29.97 and every rate within 0.001 of n*1000/1001 (59.94, 47.952,
// 119.88, ...) give n*1000/1001, so NTSC-family rates never drift against
// their timecode; whole rates give rate/1; others the closest fraction with a
// denominator below 1000.
HJ::Rational RateToRational(double rate);
HRESULT ApproximateRational(double x, LONG* numerator, LONG* denominator, LONG limit);
double SnapRate(double rate);
double RationalToRate(LONG numerator, LONG denominator);
HRESULT RationalToTimeFormat(LONG numerator, LONG denominator, CKQTime* out);

LONG TriStateToModel(LONG value);
LONG TriStateFromModel(LONG value);
LONG AudioChannelFormatToModel(LONG code);
LONG AudioChannelFormatFromModel(LONG code);

HRESULT VideoFormatToPixelFormat(const HJ::MobChainPixelFormat& format, ULONG vcid, GUID* out);
HRESULT PixelFormatToVideoFormat(const GUID& pixelFormat, HJ::MobChainPixelFormat* out);
// Codes: 2 NTSC family, 4 PAL family, 8 film and 2K/4K, 64 high definition, 1 other.
HRESULT SignalStandardFromRaster(const HJ::MobChainPixelFormat& format, LONG width, LONG height, LONG secondWidth,
                                 LONG secondHeight, LONG* out);
HRESULT InterlaceFromSignalStandard(LONG standard, LONG modelValue, LONG* out);
// The same followed by TriStateFromModel.
HRESULT InterlaceFromSignalStandardTriState(LONG standard, LONG modelValue, LONG* out);

ULONG PackChannelMasks(const tagStreamRouteDesc& record);
tagStreamRouteDesc UnpackChannelMasks(ULONG key);

LONG AudioLayoutFromName(wchar_t first, wchar_t second);
LONG AudioLayoutFromTrackName(const wchar_t* name);
void AudioLayoutChannels(LONG layout, LONG* count, LONG* mask);
// For names with the layout code at characters 8 and 9 ("Audio12ST") the
// channel digits are read from character 6; for the others from character 8.
tagStreamRouteDesc ChannelRecordFromTrackName(const wchar_t* name);

} // namespace TRASKEL
