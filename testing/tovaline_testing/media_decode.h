// What independent readers make of a written media file: FFmpeg decodes it and
// compares its pictures with the source (PSNR), ffprobe and mediainfo report
// its fields. The programs run as child processes; callers skip their checks
// when a program is not installed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tovaline_test::media {

bool HaveProgram(const std::string& name);

// The command's standard output (and standard error when the command sends it there).
std::string RunProgram(const std::string& command, int* status = nullptr);

std::string Quoted(const std::string& path);

// The fields of a line of tab-separated text (a report's, an ALE log's), in order.
std::vector<std::string> TabFields(const std::string& line);

// The source pictures as FFmpeg takes them: a raw file of frames in an FFmpeg pixel format.
struct RawPictures {
    std::string path;
    std::string pixelFormat; // "uyvy422", "rgb48be", ...
    int width = 0;
    int height = 0;
};

// The lowest PSNR (dB, the mean over the planes) of the decoded frames of `file` against
// the frames of `source` in turn, both taken to 16-bit 4:4:4 (full-range JPEG pictures to
// video range); -1 when FFmpeg decodes nothing. `sourceFilter` adapts the source first
// (a scale, "scale=out_color_matrix=bt709:out_range=tv" for RGB sources of YCbCr files);
// `fileFilter` adapts the decoded pictures ("separatefields" to compare field by field).
double LowestPsnr(const std::string& file, const RawPictures& source, const std::string& sourceFilter = "",
                  const std::string& fileFilter = "");

// One field of the first stream of `kind` ("v", "a") as ffprobe reports it with every
// frame counted and errors fatal, e.g. "nb_read_frames", "color_range", "pix_fmt".
std::string ProbeStreamField(const std::string& file, const std::string& field, const std::string& kind = "v");

// The values mediainfo gives for `parameter` of a section ("General", "Video", "Other"),
// one line per stream of that section.
std::string MediaInfoField(const std::string& file, const std::string& section, const std::string& parameter);

// The PSNR in dB of frame `frame` of `decoded` against the same frame of `source`, both
// decoded by FFmpeg and brought to width x height in 16-bit RGB, scaled in RGB as the
// transcode scales. `decodedFilter` goes before the comparison on the decoded side (such as
// "setparams=range=tv,"), `sourceFilter` on the source side. 1000 for equal pictures; -1
// when FFmpeg answers nothing to compare.
double FramePsnr(const std::string& decoded, const std::string& source, int frame, int width, int height,
                 const std::string& decodedFilter = "", const std::string& sourceFilter = "");

// The PSNR in dB of every frame of `decoded` against the frame of `source` decoded in the
// same place, compared as FramePsnr compares one; as many as the shorter side has, none
// when FFmpeg fails.
std::vector<double> FramePsnrs(const std::string& decoded, const std::string& source, int width, int height,
                               const std::string& decodedFilter = "", const std::string& sourceFilter = "");

// How many frames ffprobe decodes from the first video stream, stopping at the first
// damaged one; -1 when it cannot read the file.
int DecodedFrameCount(const std::string& path);

// One entry of a QuickTime edit list: the media time it starts at (in the
// track's time scale) and how long it lasts (in the movie's).
struct MovieEdit {
    std::int32_t mediaTime = 0;
    std::uint32_t duration = 0;
};

// Writes `edits` as the edit list of the first track of the QuickTime movie at
// `path`, as an editing tool leaves a trim of a movie's samples that keeps
// them all, the sizes of the boxes that hold it made to fit. The movie's index
// must follow its samples (as FFmpeg writes it), whose offsets then stay.
// False where the first track has no edit list or the file cannot be rewritten.
bool RewriteEditList(const std::string& path, const std::vector<MovieEdit>& edits);

} // namespace tovaline_test::media
