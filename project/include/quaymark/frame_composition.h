// Placing the source picture in the output frame, and scaling each frame into
// the output raster with its burn-in.
#pragma once

#include <quaymark/preview_info.h>

#include <kestral/time_value.h>
#include <oskel/oskel.h>
#include <platform/com.h>

#include <boost/shared_ptr.hpp>

#include <array>

#include <cstdint>

struct IKQImage;

namespace Quaymark {

class CBurnInTextThread;
class QZPropertySet;
class QZOutputPreset;

// The window of the source plane that fills the whole output frame, in source
// pixels; y is the window's bottom edge counted up from the source's bottom
// row. A window beyond the source leaves black bars.
struct tagOutputRect {
    std::int32_t x;
    std::int32_t y;
    std::int32_t width;
    std::int32_t height;
    std::int32_t sourceWidth;
    std::int32_t sourceHeight;
};

// The window for the preview record's sizes and conversion; always true.
bool ComputeOutputRect(const tagPreviewInfo& preview, tagOutputRect& rect);
// Whether a source of width x height fills the window of an output of outWidth x
// outHeight as it is, unscaled and uncut.
bool HandsSourceOn(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height);
// Whether the window of a source of width x height is scaled over the whole of
// an output of outWidth x outHeight, leaving no bar, with both boxes of the
// scaler starting and ending on even columns: such a frame in 10-bit line
// planes is scaled in its planes, with no trip through RGB.
bool ScalesInLinePlanes(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height);
// The same for a frame read in RGB, which the scaler takes into the line planes
// or pairs of the output as it scales: only the output's box must split no pair,
// so the window may start or end on an odd column of the source, or the source
// be of odd width.
bool ScalesRgbOverTheOutput(const tagOutputRect& rect, LONG outWidth, LONG outHeight, LONG width, LONG height);

// Whether a frame read for an output of 8-bit colour-difference pairs in
// `format`, which nothing draws on or colours and which is scaled over the whole
// output, is read in RGB instead and scaled into the pairs by the scaler
// (ScaleImageIntoFormat): each code is then rounded from the frame's own depth,
// with no 8-bit picture at the source's size between, whatever the source's
// width. The transcode and the preview of its frames take the same road.
bool ScalesRgbIntoPairs(const GUID& format, const tagPreviewInfo& preview, const tagOutputRect& rect);

// The format a frame is read in that the scaler takes from RGB into a codec's
// colour differences as it scales (ScaleImageIntoFormat): 2.14 RGB, without the
// alpha that nothing on that road draws with, so that the reader writes and the
// scaler's planes are made from 6 bytes a pixel, not 8. The transcode and the
// preview of its frames read in it.
const GUID& RgbReadForScaling();

// The picture moved down one line, its top line black and its last line left
// out, in a new image of its size and format: the fields of a picture whose
// bottom field comes first then play top field first, in the same order.
HRESULT ShiftDownOneLine(IKQImage* picture, IKQImage** output);

// Scales the window of the source onto a new image of the output size in
// `format`, for a frame that nothing draws on or colours: an RGB frame scaled
// into the codec's line planes converts as it scales, from its own full chroma.
// With `byField` (an interlaced source onto an interlaced output) each field of
// the window is scaled on its own onto the same field of the output.
HRESULT ScaleImageIntoFormat(const tagPreviewInfo& preview, const tagOutputRect& rect, IUnknown* source,
                             const GUID& format, IKQImage** output, bool byField = false);

// The scale ScaleImageIntoFormat makes of a frame (not by field), for a picture
// whose reader hands its rows on a band at a time: given to the image the frame
// is read into (qbILSetRowTaker), it takes a picture whose scale takes its rows
// from the top (RGB scaled down over the output, its target stored top down) and
// scales each band as it comes, so that no frame of the whole picture is held.
// Any other picture is read into the image whole, to be scaled as before.
class CRowWindowScale final : public qbILRowTaker {
public:
    CRowWindowScale(const tagPreviewInfo& preview, const tagOutputRect& rect, const GUID& format);
    ~CRowWindowScale() override;
    CRowWindowScale(const CRowWindowScale&) = delete;
    CRowWindowScale& operator=(const CRowWindowScale&) = delete;

    bool Begin(const GUID& format, LONG width, LONG height) override;
    HRESULT Take(IUnknown* band, const qbILBox& box, LONG top) override;
    // The scaled frame once every row of the picture was taken (S_OK); S_FALSE
    // and null when no picture was taken, E_FAIL when one was begun but not
    // every row of it came.
    HRESULT TakeResult(IKQImage** output);

private:
    void End();

    LONG m_outWidth;
    LONG m_outHeight;
    tagOutputRect m_rect;
    GUID m_format;
    qbILRowScale* m_scale = nullptr;
    IKQImage* m_output = nullptr;
};

// Renders the window of the source onto a new image of the output size (in
// the source's pixel format) and draws the record's burn-in preset on it.
// E_FAIL for a source without a positive size; E_INVALIDARG when the record
// names a burn-in preset that the manager does not hold, so that no frame
// silently goes out without its burn-in. `byField` as for ScaleImageIntoFormat;
// the burn-in's text is made on `text`'s thread where one is given.
HRESULT ScaleImageAndBurnIn(unsigned int frameOffset, const QZPropertySet& properties, const tagPreviewInfo& preview,
                            const tagOutputRect& rect, IUnknown* source, IKQImage** output, bool byField = false,
                            CBurnInTextThread* text = nullptr);

// One image of both eyes: 2 side by side, 3 over/under (left eye on top),
// 4 anaglyphic (red from the left eye, the rest from the right), any other
// mode interlaced (alternate rows). Eyes of different formats or sizes are
// refused with E_UNEXPECTED.
HRESULT ComposeStereoImage(IUnknown* left, IUnknown* right, std::int32_t mode, IUnknown** output);

// Frame rate of a video-format code of the preset tables; -1 for an unknown code.
struct tagOutputVideoFormat;

// The 384-byte output description an output parser takes as its settings,
// little-endian: size, version, the 88-byte video format, then the compression
// record of which only its size and codec id are set.
constexpr std::size_t kOutputDescriptionSize = 384;
using OutputDescriptionBytes = std::array<std::uint8_t, kOutputDescriptionSize>;
void FillOutputDescription(const tagOutputVideoFormat& videoFormat, const GUID& pixelFormat, std::int32_t codecId,
                           OutputDescriptionBytes& out);

double GetFrameRateOfVideoFormat(std::int32_t videoFormat);
// Progressive, non-drop time format of a frame rate.
tagKQTIMEFORMAT TimeFormatFromRate(double rate);
// Time format of the preset's video format (24 frames per second when unknown),
// counting drop frame when asked and the rate has a drop-frame count.
tagKQTIMEFORMAT GetTimeFormatFromOutputPreset(boost::shared_ptr<QZOutputPreset> preset, bool dropFrame = false);
// The time's seconds times the rate, truncated.
std::int64_t KQTimeToFrameCount(tagKQTIME time, std::uint32_t framesPerSecond);
// The frame position of the time's SMPTE timecode; 0 for a time without one.
std::int64_t KQTimeToTimecodePosition(tagKQTIME time);

} // namespace Quaymark
