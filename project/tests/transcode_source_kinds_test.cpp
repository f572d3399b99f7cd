// Every source kind the scan offers through every output preset the product
// offers, judged by independent readers. Each source kind is a small two-frame
// source made with FFmpeg or OpenImageIO from 16-bit master pictures (once per
// test run, shared by the rows of that kind); each row writes its
// batch file through the library's own scan (the sample maker's --scan), runs
// the console program, and then: FFmpeg decodes every frame and compares it
// with its master scaled to the preset's raster (the lowest PSNR counts);
// ffprobe decodes every frame and reads the first timecode where the source
// carries one; mediainfo names OP-Atom, the frame count, and the coded bit depth
// and colour range.
//
// Some sources are made as facilities' tools write them, each through one or
// a few presets only: DPX frames written by FFmpeg (no industry headers, pixels right
// after the generic header), a DPX whose input device name is UTF-8, a sequence
// beside a frame whose header claims a picture past 2^31 pixels a side (the
// scan names that file and makes its clip of the others), and lossless movies
// of level bars at 8 and 10 bits and a 10-bit DPX of grey bars, whose Y levels
// must arrive within one code value. A DPX whose input device name holds a control character keeps its clip,
// and the scan's report names each frame and what was cleaned from its tape name.
// The 1080 50i presets of each codec family go through the DPX sequence: the
// descriptor (read from the file's bytes) stores its frame layout and line map as
// the preset gives them, ffprobe reads the field order that FFmpeg takes from
// them, and each field is compared with the same field of the masters.
// An IMX 50 file (D10 MXF, 608 coded lines) and a bottom-field-first H.264
// movie (on the interlaced presets) are judged against FFmpeg's own decode of
// the source: the 576 active lines, and the picture moved down one line. 2K,
// 720-line and 486-line DPX (10, 12 and 16 bits) and 16-bit TIFF of fine detail
// scaled to 1080 are judged plane by plane and by their mean Y against FFmpeg's
// bicubic scaling of the same frames into the same codec (into 8-bit
// 4:2:2 for the uncompressed 8-bit preset, as a 16-bit DPX at 1080 lines is
// converted unscaled). Lossless
// bands above white and below black, at 1080 lines and from UHD, keep their exact
// codes on every Y'CbCr output, and a UHD movie is scaled as FFmpeg scales Y'CbCr.
// A batch naming a LUT for those bands keeps their codes and says the LUT is not
// applied.
//
// The floors: 40 dB for uncompressed pictures, 35 dB for the compressed
// families. An OpenEXR source holds linear light; the parser's default display
// curve maps 18% grey to 2^(-3.5/2.2) and is a pure 1/2.2 power below it, so
// that source holds 0.18 * master^2.2 and its reference is master * 2^(-3.5/2.2).
// Movies are coded from the masters as well, with BT.709 at video range.
#include <tovaline_testing/media_decode.h>
#include <tovaline_testing/registry_values.h>
#include <tovaline_testing/temp_folder.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tovaline_test::media;

constexpr int kFrames = 2;
constexpr int kMasterWidth = 64;
constexpr int kMasterHeight = 36;

// How an interlaced preset stores its fields: the descriptor's frame layout and
// stored height (a field's with separate fields), the field order ffprobe reads
// from them and whether FFmpeg's decoder finds the frames coded top field first.
struct Fields {
    int frameLayout;
    int storedHeight;
    const char* fieldOrder;
    bool codedTopFieldFirst;
};

// An output preset: video format code, bit depth, compression identifier.
struct OutputKind {
    const char* name;
    int videoFormat;
    int bits;
    int compression;
    double psnrFloor;
    const Fields* fields = nullptr; // interlaced presets only
};

constexpr int k720p24 = 1;
constexpr int k1080p24 = 9;

// The presets offered at 720 and 1080 lines: the uncompressed codec takes 8-bit
// pictures only, and the JPEG-based codecs no raster of these.
const OutputKind kOutputs[] = {
    {"Uncompressed8Bit", k1080p24, 8, 1, 40.0},          {"HdIntermediate10Bit1080", k1080p24, 10, 1235, 35.0},
    {"HdIntermediate8Bit1080", k1080p24, 8, 1237, 35.0}, {"HdIntermediate10Bit720", k720p24, 10, 1250, 35.0},
    {"HdIntermediate8Bit720", k720p24, 8, 1251, 35.0},
};

constexpr int k1080i50 = 16;

// The HD family codes the two fields one after the other in its frame, stored as
// separate fields; the uncompressed frame is a full frame whose line map names
// both fields' first lines. FFmpeg takes a full frame as progressive whatever its
// line map says, and separate fields of lines 21 and 584 without a dominance as
// top field first.
constexpr Fields kHdFields{1, 540, "tt", true};
constexpr Fields kUncompressedFields{0, 1080, "progressive", false};
const OutputKind kInterlacedOutputs[] = {
    {"HdIntermediate8Bit1080i50", k1080i50, 8, 1237, 35.0, &kHdFields},
    {"Uncompressed8Bit1080i50", k1080i50, 8, 1, 40.0, &kUncompressedFields},
};

// The 10-bit 1080 preset at 25 frames a second, for the sources of 625-line rates.
constexpr int k1080p25 = 10;
const OutputKind kOutput1080p25{"HdIntermediate10Bit1080p25", k1080p25, 10, 1235, 35.0};

// How a row judges the pictures: against the masters (PSNR), by the Y levels
// of the level bars, against FFmpeg's decode of the source itself (PSNR)
// through the row's reference filter, or by the exact codes of bands above white and below black.
enum class Judge { kMasters, kLevelBars, kSourceDecode, kBands };

// How a source kind is made from the master frames master.<n>.png (n from 0)
// into the folder "source", and whether it carries the timecode 01:00:00:00.
struct SourceKind {
    const char* name;
    bool timecode;
    // One shell command per frame (with {n}, {n5} for the frame and its file number) or one for the clip.
    const char* frameCommand;
    const char* clipCommand;
    const char* referenceFilter; // what the master goes through to become the reference, if anything
    Judge judge = Judge::kMasters;
    const char* tapeName = nullptr;    // the tape name the batch file must give, in UTF-8
    const char* refusedFile = nullptr; // a file the scan must name and leave out of the clip
    bool cleanedTapeName = false;      // the scan must name every frame for its cleaned tape name
    const char* decodedFile = nullptr; // the source file FFmpeg decodes for Judge::kSourceDecode
    // FFmpeg's own road from the source to anchor.mxf: each plane of the output
    // (Y, Cb, Cr) must come within 1 dB of its PSNR against the same reference.
    const char* anchorCommand = nullptr;
    const char* burnIn = nullptr; // the burn-in preset the batch's item names, if any
    // A LUT file the commands write beside "source", which the batch's item names
    // for a source that takes none: standard error names it as not applied.
    const char* lut = nullptr;
};

// YCbCr sources are coded with BT.709 at video range, and say so (the frames carry the
// tags, so that every encoder and container stores them).
#define TV_MOVIE                                                                                                       \
    "ffmpeg -nostdin -v error -framerate 24 -start_number 0 -i master.%d.png "                                         \
    "-vf scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,"                                \
    "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv "                                       \
    "-timecode 01:00:00:00 "
// The same at 1080 lines, scaled as the judge scales the masters.
#define TV_MOVIE_AT_1080                                                                                               \
    "ffmpeg -nostdin -v error -framerate 24 -start_number 0 -i master.%d.png "                                         \
    "-vf scale=1920:1080:flags=bicubic:out_color_matrix=bt709:out_range=tv,"                                           \
    "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv "                                       \
    "-timecode 01:00:00:00 "
#define TV_STILL_TIMECODE "--attrib:type=timecode smpte:TimeCode 01:00:00:{n2} "

const SourceKind kSources[] = {
    {"Dpx10Bit", true, "oiiotool master.{n}.png -d uint10 " TV_STILL_TIMECODE "-o source/D001.{n7}.dpx", nullptr,
     nullptr},
    {"Tiff16Bit", false, "oiiotool master.{n}.png -d uint16 -o source/T001.{n7}.tif", nullptr, nullptr},
    {"Png16Bit", false, "oiiotool master.{n}.png -d uint16 -o source/P001.{n7}.png", nullptr, nullptr},
    {"Targa", false, "oiiotool master.{n}.png -d uint8 -o source/G001.{n7}.tga", nullptr, nullptr},
    {"ExrHalf", true,
     "oiiotool master.{n}.png --powc 2.2 --mulc 0.18 -d half " TV_STILL_TIMECODE "-o source/E001.{n7}.exr", nullptr,
     "colorlevels=romax=0.332:gomax=0.332:bomax=0.332"},
    {"ProRes422", true, nullptr, TV_MOVIE "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le source/R001.mov", nullptr},
    {"ProRes4444", true, nullptr, TV_MOVIE "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le source/R002.mov", nullptr},
    {"H264Mp4", true, nullptr, TV_MOVIE "-c:v libx264 -qp 4 -pix_fmt yuv420p source/H001.mp4", nullptr},
    {"H264TenBit422Mov", true, nullptr, TV_MOVIE "-c:v libx264 -qp 4 -pix_fmt yuv422p10le source/H002.mov", nullptr},
    {"Mpeg2Mxf", true, nullptr, TV_MOVIE "-c:v mpeg2video -q:v 1 -qmin 1 -pix_fmt yuv422p -f mxf source/M001.mxf",
     nullptr},
};

// Level bars at Y 64, 504 and 940 in 10-bit codes (16, 126 and 235 in 8-bit
// ones), a third of the width each, with neutral colour difference, coded
// losslessly at each depth; at the masters' size, or at 1080 lines (which the
// 1080 presets hand on unscaled).
#define LEVEL_BARS_AT(size, first, second, format, low, middle, high, neutral)                                        \
    "ffmpeg -nostdin -v error -f lavfi -i "                                                                            \
    "'nullsrc=s=" size ":r=24,format=" format ",geq=lum=if(lt(X\\," first ")\\," low "\\,if(lt(X\\," second ")\\," middle  \
    "\\," high ")):cb=" neutral ":cr=" neutral ","                                                                       \
    "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv' -frames:v 2 -timecode 01:00:00:00 "
#define LEVEL_BARS(format, low, middle, high, neutral) LEVEL_BARS_AT("64x36", "22", "43", format, low, middle, high, neutral)
#define LEVEL_BARS_1080(format, low, middle, high, neutral)                                                            \
    LEVEL_BARS_AT("1920x1080", "660", "1290", format, low, middle, high, neutral)

// A DPX sequence of FFmpeg's moving test picture at a size and depth, made from
// 16-bit masters that stay beside it; and FFmpeg's bicubic scaling of it to 1080
// lines (its scaler's), coded as the 10-bit HD preset codes. FFmpeg's scaler
// takes RGB deeper than 8 bits into Y'CbCr with too much gain (white at 943 of
// 10-bit codes, not 940), so the matrix is zimg's, at the source's size.
#define EXACT_709 "zscale=matrix=709:range=limited:dither=none,format=yuv444p16le"
#define CODED_10BIT "-c:v dnxhd -b:v 185M -pix_fmt yuv422p10le -f mxf_opatom anchor.mxf"
#define SCALED_DPX(size, format, name)                                                                                 \
    "mkdir -p master && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" size ":rate=24 -frames:v 2 "            \
    "-pix_fmt rgb48le master/M.%03d.dpx && ffmpeg -nostdin -v error -i master/M.%03d.dpx -pix_fmt " format           \
    " -start_number 86400 source/" name ".%07d.dpx"
// The same frames as a 16-bit TIFF sequence, as OpenImageIO writes them.
#define SCALED_TIFF(size, name)                                                                                        \
    "mkdir -p master && ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" size ":rate=24 -frames:v 2 "            \
    "-pix_fmt rgb48le master/M.%03d.dpx && for n in 1 2; do oiiotool master/M.00$n.dpx -d uint16 "                   \
    "-o source/" name ".008640$((n - 1)).tif || exit 1; done"
#define SCALED_INPUT(name, ext)                                                                                        \
    "ffmpeg -nostdin -v error -framerate 24 -start_number 86400 -i source/" name ".%07d." ext " "
#define FFMPEG_SCALED_FROM(name, ext)                                                                                  \
    SCALED_INPUT(name, ext)                                                                                            \
    "-vf " EXACT_709 ",scale=1920:1080:flags=bicubic " CODED_10BIT
#define FFMPEG_SCALED(name) FFMPEG_SCALED_FROM(name, "dpx")
// The same scaling into 8-bit 4:2:2, as the uncompressed 8-bit preset stores it
// (FFmpeg's MXF writers take no uncompressed pictures, so it is kept in NUT), and
// coded as the 8-bit HD preset codes it.
#define FFMPEG_SCALED_8BIT_FROM(name, ext, coding)                                                                     \
    SCALED_INPUT(name, ext) "-vf " EXACT_709 ",scale=1920:1080:flags=bicubic " coding
#define FFMPEG_SCALED_8BIT(name, coding) FFMPEG_SCALED_8BIT_FROM(name, "dpx", coding)
#define UNCOMPRESSED_8BIT "-c:v rawvideo -pix_fmt uyvy422 anchor.nut"
#define CODED_8BIT "-c:v dnxhd -b:v 175M -pix_fmt yuv422p -f mxf_opatom anchor.mxf"

// Grey bars of RGB black, half and white at a depth (Y 64, 504 and 940 at
// every depth), as FFmpeg writes them into a still sequence.
#define GREY_BARS(format, half, white, file)                                                                          \
    "ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=64x36:r=24,format=" format ",geq="                               \
    "r=if(lt(X\\,22)\\,0\\,if(lt(X\\,43)\\," half "\\," white ")):"                                             \
    "g=if(lt(X\\,22)\\,0\\,if(lt(X\\,43)\\," half "\\," white ")):"                                             \
    "b=if(lt(X\\,22)\\,0\\,if(lt(X\\,43)\\," half "\\," white "))' -frames:v 2 -start_number 86400 source/" file

// ProRes 4444 of FFmpeg's moving test picture at 720 lines, in BT.709.
#define PRORES_4444_AT_720(name)                                                                                       \
    "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=24 -frames:v 2 "                                \
    "-vf scale=out_color_matrix=bt709:out_range=tv,"                                                                   \
    "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv "                                       \
    "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -timecode 01:00:00:00 source/" name ".mov"

// The same in BT.601, as an SD camera or a facility's grade may hand it on.
#define PRORES_4444_BT601_AT_720(name)                                                                                 \
    "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=1280x720:rate=24 -frames:v 2 "                                 \
    "-vf scale=out_color_matrix=bt601:out_range=tv,"                                                                   \
    "setparams=colorspace=smpte170m:color_primaries=smpte170m:color_trc=smpte170m:range=tv "                           \
    "-c:v prores_ks -profile:v 4 -pix_fmt yuv444p10le -timecode 01:00:00:00 source/" name ".mov"
// zimg's change of a BT.601 picture's matrix into BT.709 on its codes, with no
// R'G'B' held between (FFmpeg's scaler changes it through R'G'B' held to 0..1).
#define BT601_CODES_TO_709                                                                                             \
    "zscale=matrixin=170m:matrix=709:rangein=limited:range=limited:dither=none,format=yuv444p16le"

// Bands of Y 1000, 940, 64 and 16 in 10-bit codes (250, 235, 16 and 4 in 8-bit
// ones: above white, white, black, below black), a quarter of the width each,
// with neutral colour difference, coded losslessly, as camera highlights come.
#define BANDS(size, format, first, second, third, high, white, black, low, neutral)                                   \
    "ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=" size ":r=24,format=" format ",geq=lum=if(lt(X\\," first      \
    ")\\," high "\\,if(lt(X\\," second ")\\," white "\\,if(lt(X\\," third ")\\," black "\\," low ")))"          \
    ":cb=" neutral ":cr=" neutral ",setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv' "      \
    "-frames:v 2 -timecode 01:00:00:00 -pix_fmt " format " "
// 8-bit 4:2:0 H.264, and 10-bit 4:2:2 FFV1 (FFmpeg's decoder here mistakes lossless
// 10-bit 4:2:2 H.264 pictures of this size).
#define BANDS_8BIT(size, first, second, third)                                                                         \
    BANDS(size, "yuv420p", first, second, third, "250", "235", "16", "4", "128") "-c:v libx264 -qp 0 "
#define BANDS_10BIT(size, first, second, third)                                                                        \
    BANDS(size, "yuv422p10le", first, second, third, "1000", "940", "64", "16", "512") "-c:v ffv1 "
// A 1-D LUT of 1024 entries as a colourist hands one over, each channel at half
// its code: were it applied, the pictures would show it at once.
#define HALF_LUT(name)                                                                                                 \
    " && awk 'BEGIN { for (i = 0; i < 1024; ++i) printf \"%.9f %.9f %.9f\\n\", i / 2046, i / 2046, i / 2046 }' > " name


const SourceKind kFacilitySources[] = {
    {"FfmpegDpx8Bit", false, "ffmpeg -nostdin -v error -i master.{n}.png -pix_fmt rgb24 source/F001.{n7}.dpx", nullptr,
     nullptr},
    {"FfmpegDpx10Bit", false, "ffmpeg -nostdin -v error -i master.{n}.png -pix_fmt gbrp10le source/F002.{n7}.dpx",
     nullptr, nullptr},
    {"DpxUtf8Tape", true,
     "oiiotool master.{n}.png -d uint10 " TV_STILL_TIMECODE "--attrib dpx:InputDevice B\xC3\xA4nd1 "
     "-o source/U001.{n7}.dpx",
     nullptr, nullptr, Judge::kMasters, "B\xC3\xA4nd1"},
    // The third frame's header claims 0x80000080 pixels a side in either byte order.
    {"DpxHugeClaim", true, nullptr,
     "oiiotool master.0.png -d uint10 --attrib:type=timecode smpte:TimeCode 01:00:00:00 -o source/Z001.0086400.dpx && "
     "oiiotool master.1.png -d uint10 --attrib:type=timecode smpte:TimeCode 01:00:00:01 -o source/Z001.0086401.dpx && "
     "cp source/Z001.0086401.dpx source/Z001.0086402.dpx && printf '\\200\\0\\0\\200\\200\\0\\0\\200' | "
     "dd of=source/Z001.0086402.dpx bs=1 seek=772 conv=notrunc status=none",
     nullptr, Judge::kMasters, nullptr, "Z001.0086402.dpx"},
    {"LevelBars10BitLossless", true, nullptr,
     LEVEL_BARS("yuv422p10le", "64", "504", "940", "512") "-c:v libx264 -qp 0 -pix_fmt yuv422p10le source/L001.mov",
     nullptr, Judge::kLevelBars},
    {"LevelBars8BitLossless", true, nullptr,
     LEVEL_BARS("yuv420p", "16", "126", "235", "128") "-c:v libx264 -qp 0 -pix_fmt yuv420p source/L002.mp4", nullptr,
     Judge::kLevelBars},
    // Movies of the 1080 presets' raster and matrix, whose codes go to the codec as they are.
    {"LevelBars8BitLossless1080", true, nullptr,
     LEVEL_BARS_1080("yuv420p", "16", "126", "235", "128") "-c:v libx264 -qp 0 -pix_fmt yuv420p source/L004.mp4",
     nullptr, Judge::kLevelBars},
    {"ProRes422At1080", true, nullptr,
     TV_MOVIE_AT_1080 "-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le source/R003.mov", nullptr},
    // A control character inside the name, which no XML document may hold.
    {"DpxControlCharacterTape", true,
     "oiiotool master.{n}.png -d uint10 " TV_STILL_TIMECODE "--attrib dpx:InputDevice \"$(printf 'Reel\\0011')\" "
     "-o source/C001.{n7}.dpx",
     nullptr, nullptr, Judge::kMasters, "Reel1", nullptr, true},
    // Grey bars of RGB codes 0, 514 and 1023 (Y 64, 504 and 940), which the presets
    // scale up from 64x36 in the codec's own planes.
    {"FfmpegDpxGreyBars10Bit", false, nullptr,
     "ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=64x36:r=24,format=gbrp10le,"
     "geq=r=if(lt(X\\,22)\\,0\\,if(lt(X\\,43)\\,514\\,1023)):g=if(lt(X\\,22)\\,0\\,if(lt(X\\,43)\\,514\\,1023)):"
     "b=if(lt(X\\,22)\\,0\\,if(lt(X\\,43)\\,514\\,1023))' -frames:v 2 -start_number 86400 source/B001.%07d.dpx",
     nullptr, Judge::kLevelBars},
    // Stills of depths a batch does not name as they stand, as ImageMagick writes them:
    // 14-bit integers and 64-bit floats.
    {"ImageMagickTiff14Bit", false, "convert master.{n}.png -depth 14 source/K001.{n7}.tif", nullptr, nullptr},
    {"ImageMagickTiff64BitFloat", false,
     "convert master.{n}.png -define quantum:format=floating-point -compress Zip -depth 64 source/K002.{n7}.tif",
     nullptr, nullptr},
    // IMX 50 as a D10 MXF file: 608 coded lines, the first 32 of them the vertical
    // interval (drawn white here, so that a picture that takes them in shows it),
    // judged against FFmpeg's decode of the 576 active lines.
    {"ImxD10Mxf", true, nullptr,
     "ffmpeg -nostdin -v error -framerate 25 -start_number 0 -i master.%d.png "
     "-vf scale=720:576:flags=bicubic:out_color_matrix=bt601:out_range=tv,pad=720:608:0:32:white,setfield=tff "
     "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme+low_delay -intra_vlc 1 -non_linear_quant 1 -ps 1 "
     "-qmin 1 -qmax 12 -rc_max_vbv_use 1 -rc_min_vbv_use 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
     "-rc_init_occupancy 2000000 -dc 10 -top 1 -timecode 01:00:00:00 -f mxf_d10 source/I001.mxf",
     "crop=720:576:0:32", Judge::kSourceDecode, nullptr, nullptr, false, "source/I001.mxf"},
    // 1080i25 H.264 coded bottom field first, whose two fields are different
    // pictures: on a top-field-first output each line moves down one, so that its
    // earlier field takes the top field's lines (the top line black).
    {"H264BottomFieldFirst", true, nullptr,
     "ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=1920x1080:r=25,format=yuv420p,"
     "geq=lum=if(mod(Y\\,2)\\,40+X/16+N*20\\,220-X/16-Y/16):cb=128:cr=128,setfield=bff,"
     "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv' -frames:v 2 "
     "-c:v libx264 -qp 0 -pix_fmt yuv420p -flags +ildct+ilme -x264-params bff=1 -timecode 01:00:00:00 "
     "source/V001.mov",
     "format=yuv444p,crop=iw:ih-1:0:0,pad=iw:ih+1:0:1:black", Judge::kSourceDecode, nullptr, nullptr, false,
     "source/V001.mov"},
    // 2K full aperture and 486-line DPX of fine detail that the 1080 presets scale,
    // at 16 and 10 bits, each against FFmpeg's bicubic scaling of the same frames
    // into the same codec, both judged against the 16-bit frames in BT.709 scaled
    // by FFmpeg's bicubic.
    {"Dpx2K16BitScaled", false, nullptr, SCALED_DPX("2048x1556", "rgb48le", "S001"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED("S001")},
    {"Dpx2K10BitScaled", false, nullptr, SCALED_DPX("2048x1556", "gbrp10le", "S002"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED("S002")},
    {"Dpx486Line16BitScaled", false, nullptr, SCALED_DPX("720x486", "rgb48le", "S003"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED("S003")},
    {"Dpx486Line10BitScaled", false, nullptr, SCALED_DPX("720x486", "gbrp10le", "S004"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED("S004")},
    // Codes above white and below black reach every output that holds them: at the
    // output's raster, and from UHD scaled in Y'CbCr.
    {"Bands8BitLossless1080", true, nullptr, BANDS_8BIT("1920x1080", "480", "960", "1440") "source/W001.mp4", nullptr,
     Judge::kBands},
    {"Bands10BitLossless1080", true, nullptr, BANDS_10BIT("1920x1080", "480", "960", "1440") "source/W002.mov",
     nullptr, Judge::kBands},
    {"Bands10BitLosslessUhd", true, nullptr, BANDS_10BIT("3840x2160", "960", "1920", "2880") "source/W003.mov",
     nullptr, Judge::kBands},
    // A UHD movie of fine detail scaled to 1080, against FFmpeg's Y'CbCr scaling
    // of the same frames into the same codec, plane by plane.
    {"ProRes422Uhd", true, nullptr,
     "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=3840x2160:rate=24 -frames:v 2 "
     "-vf scale=out_color_matrix=bt709:out_range=tv,"
     "setparams=colorspace=bt709:color_primaries=bt709:color_trc=bt709:range=tv "
     "-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le -timecode 01:00:00:00 source/U001.mov",
     "format=yuv444p16le", Judge::kSourceDecode, nullptr, nullptr, false, "source/U001.mov",
     "ffmpeg -nostdin -v error -i source/U001.mov -vf scale=1920:1080:flags=bicubic -c:v dnxhd -b:v 185M "
     "-pix_fmt yuv422p10le -f mxf_opatom anchor.mxf"},
    // The bands with a timecode burnt in: the codes outside its box stay as they came.
    {"Bands8BitLossless1080BurnIn", true, nullptr, BANDS_8BIT("1920x1080", "480", "960", "1440") "source/W004.mp4",
     nullptr, Judge::kBands, nullptr, nullptr, false, nullptr, nullptr, "Default - TimeCode"},
    {"Bands10BitLossless1080BurnIn", true, nullptr, BANDS_10BIT("1920x1080", "480", "960", "1440") "source/W005.mov",
     nullptr, Judge::kBands, nullptr, nullptr, false, nullptr, nullptr, "Default - TimeCode"},
    {"Bands10BitLosslessUhdBurnIn", true, nullptr, BANDS_10BIT("3840x2160", "960", "1920", "2880") "source/W006.mov",
     nullptr, Judge::kBands, nullptr, nullptr, false, nullptr, nullptr, "Default - TimeCode"},
    // A batch naming a LUT for a movie: a LUT applies to DPX and Cineon frames
    // only, so the movie is read as without one, its codes kept, and the LUT is
    // named as not applied.
    {"Bands8BitLossless1080Lut", true, nullptr,
     BANDS_8BIT("1920x1080", "480", "960", "1440") "source/W007.mp4" HALF_LUT("half.lut"), nullptr, Judge::kBands,
     nullptr, nullptr, false, nullptr, nullptr, nullptr, "half.lut"},
    // 486-line frames of fine detail through the uncompressed 8-bit preset and 2K
    // ones through the 8-bit HD preset, each plane against FFmpeg's own 8-bit
    // scaling of them into the same codec; and a 16-bit DPX at 1080 lines, which
    // the uncompressed preset converts unscaled.
    {"Dpx486Line10BitScaledTo8Bit", false, nullptr, SCALED_DPX("720x486", "gbrp10le", "S005"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_8BIT("S005", UNCOMPRESSED_8BIT)},
    {"Dpx2K16BitScaledTo8Bit", false, nullptr, SCALED_DPX("2048x1556", "rgb48le", "S006"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_8BIT("S006", CODED_8BIT)},
    {"Dpx1080Line16BitTo8Bit", false, nullptr, SCALED_DPX("1920x1080", "rgb48le", "S007"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_8BIT("S007", UNCOMPRESSED_8BIT)},
    // 12-bit DPX at 720 lines and 2K, and 486-line 16-bit TIFF (a parser that
    // decodes into RGB only), scaled to 1080 through the 10-bit and an 8-bit preset.
    {"Dpx720p12BitScaled", false, nullptr, SCALED_DPX("1280x720", "gbrp12le", "S008"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED("S008")},
    {"Dpx720p12BitScaledTo8Bit", false, nullptr, SCALED_DPX("1280x720", "gbrp12le", "S009"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_8BIT("S009", UNCOMPRESSED_8BIT)},
    {"Dpx2K12BitScaled", false, nullptr, SCALED_DPX("2048x1556", "gbrp12le", "S010"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED("S010")},
    {"Dpx2K12BitScaledTo8Bit", false, nullptr, SCALED_DPX("2048x1556", "gbrp12le", "S011"), EXACT_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_8BIT("S011", CODED_8BIT)},
    {"Tiff486Line16BitScaled", false, nullptr, SCALED_TIFF("720x486", "T101"), EXACT_709, Judge::kSourceDecode,
     nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_FROM("T101", "tif")},
    {"Tiff486Line16BitScaledTo8Bit", false, nullptr, SCALED_TIFF("720x486", "T102"), EXACT_709, Judge::kSourceDecode,
     nullptr, nullptr, false, "master/M.%03d.dpx", FFMPEG_SCALED_8BIT_FROM("T102", "tif", UNCOMPRESSED_8BIT)},
    // ProRes 4444 of fine detail (FFmpeg decodes its full chroma at 12 bits)
    // scaled to 1080, against FFmpeg's Y'CbCr scaling of the same frames into
    // the same codec, plane by plane: each output chroma sample is filtered
    // from the full chroma, as FFmpeg's scaler takes it.
    {"ProRes4444At720Scaled", true, nullptr, PRORES_4444_AT_720("R004"), "format=yuv444p16le", Judge::kSourceDecode,
     nullptr, nullptr, false, "source/R004.mov",
     "ffmpeg -nostdin -v error -i source/R004.mov -vf scale=1920:1080:flags=bicubic " CODED_10BIT},
    {"ProRes4444At720ScaledTo8Bit", true, nullptr, PRORES_4444_AT_720("R005"), "format=yuv444p16le",
     Judge::kSourceDecode, nullptr, nullptr, false, "source/R005.mov",
     "ffmpeg -nostdin -v error -i source/R005.mov -vf scale=1920:1080:flags=bicubic " UNCOMPRESSED_8BIT},
    // The grey bars at 12 and 16 bits, in DPX and in TIFF: white is Y 940 from
    // every depth (FFmpeg's own scaler puts it at 943 from RGB deeper than 8 bits).
    {"FfmpegDpxGreyBars12Bit", false, nullptr, GREY_BARS("gbrp12le", "2056", "4095", "B002.%07d.dpx"), nullptr,
     Judge::kLevelBars},
    {"FfmpegDpxGreyBars16Bit", false, nullptr, GREY_BARS("gbrp16le", "32896", "65535", "B003.%07d.dpx"), nullptr,
     Judge::kLevelBars},
    {"FfmpegTiffGreyBars16Bit", false, nullptr, GREY_BARS("gbrp16le", "32896", "65535", "B004.%07d.tif"), nullptr,
     Judge::kLevelBars},
    // The same of BT.601 frames, which change matrix on their codes before they
    // are scaled, against zimg's change of matrix before FFmpeg's scaling.
    {"ProRes4444Bt601At720Scaled", true, nullptr, PRORES_4444_BT601_AT_720("R006"), BT601_CODES_TO_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "source/R006.mov",
     "ffmpeg -nostdin -v error -i source/R006.mov -vf " BT601_CODES_TO_709 ",scale=1920:1080:flags=bicubic "
     CODED_10BIT},
    {"ProRes4444Bt601At720ScaledTo8Bit", true, nullptr, PRORES_4444_BT601_AT_720("R007"), BT601_CODES_TO_709,
     Judge::kSourceDecode, nullptr, nullptr, false, "source/R007.mov",
     "ffmpeg -nostdin -v error -i source/R007.mov -vf " BT601_CODES_TO_709 ",scale=1920:1080:flags=bicubic "
     UNCOMPRESSED_8BIT},
};

#undef HALF_LUT
#undef BANDS_10BIT
#undef BANDS_8BIT
#undef BANDS
#undef PRORES_4444_AT_720
#undef PRORES_4444_BT601_AT_720
#undef BT601_CODES_TO_709
#undef GREY_BARS
#undef CODED_10BIT
#undef CODED_8BIT
#undef UNCOMPRESSED_8BIT
#undef FFMPEG_SCALED_8BIT
#undef FFMPEG_SCALED_8BIT_FROM
#undef FFMPEG_SCALED
#undef FFMPEG_SCALED_FROM
#undef SCALED_INPUT
#undef SCALED_TIFF
#undef SCALED_DPX
#undef EXACT_709
#undef LEVEL_BARS_1080
#undef LEVEL_BARS
#undef LEVEL_BARS_AT
#undef TV_MOVIE_AT_1080
#undef TV_MOVIE
#undef TV_STILL_TIMECODE

struct Row {
    SourceKind source;
    OutputKind output;
};

// The sources made as facilities' tools write them go through one preset each,
// the level bars through the presets of their depth: the 10-bit bars (and the
// DPX grey bars, at 1080 and 720 lines) through the 10-bit compressed family,
// the 8-bit ones through the uncompressed codec and the 8-bit compressed family,
// at both rasters; the interlaced presets take the DPX sequence. The movies at
// 1080 lines in BT.709 go through the 10-bit 1080 preset, which hands their
// codes to the codec without RGB between.
const Row kFacilityRows[] = {
    {kFacilitySources[0], kOutputs[0]},
    {kFacilitySources[1], kOutputs[1]},
    {kFacilitySources[2], kOutputs[4]},
    {kFacilitySources[3], kOutputs[0]},
    {kFacilitySources[4], kOutputs[1]},
    {kFacilitySources[5], kOutputs[0]},
    {kFacilitySources[5], kOutputs[4]},
    {kFacilitySources[8], kOutputs[4]},
    {kSources[0], kInterlacedOutputs[0]},
    {kSources[0], kInterlacedOutputs[1]},
    {kFacilitySources[6], kOutputs[1]},
    {kFacilitySources[7], kOutputs[1]},
    {kFacilitySources[9], kOutputs[1]},
    {kFacilitySources[9], kOutputs[3]},
    {kFacilitySources[10], kOutputs[0]},
    {kFacilitySources[11], kOutputs[0]},
    {kFacilitySources[12], kOutput1080p25},
    {kFacilitySources[13], kInterlacedOutputs[0]},
    {kFacilitySources[13], kInterlacedOutputs[1]},
    {kFacilitySources[14], kOutputs[1]},
    {kFacilitySources[15], kOutputs[1]},
    {kFacilitySources[16], kOutputs[1]},
    {kFacilitySources[17], kOutputs[1]},
    {kFacilitySources[18], kOutputs[0]},
    {kFacilitySources[18], kOutputs[2]},
    {kFacilitySources[18], kOutputs[1]},
    {kFacilitySources[19], kOutputs[0]},
    {kFacilitySources[19], kOutputs[2]},
    {kFacilitySources[19], kOutputs[1]},
    {kFacilitySources[20], kOutputs[1]},
    {kFacilitySources[20], kOutputs[0]},
    {kFacilitySources[20], kOutputs[2]},
    {kFacilitySources[21], kOutputs[1]},
    {kFacilitySources[22], kOutputs[0]},
    {kFacilitySources[22], kOutputs[2]},
    {kFacilitySources[23], kOutputs[1]},
    {kFacilitySources[24], kOutputs[1]},
    {kFacilitySources[25], kOutputs[0]},
    {kFacilitySources[25], kOutputs[2]},
    {kFacilitySources[26], kOutputs[0]},
    {kFacilitySources[27], kOutputs[2]},
    {kFacilitySources[28], kOutputs[0]},
    {kFacilitySources[29], kOutputs[1]},
    {kFacilitySources[30], kOutputs[0]},
    {kFacilitySources[31], kOutputs[1]},
    {kFacilitySources[32], kOutputs[2]},
    {kFacilitySources[33], kOutputs[1]},
    {kFacilitySources[34], kOutputs[0]},
    {kFacilitySources[35], kOutputs[1]},
    {kFacilitySources[36], kOutputs[0]},
    {kFacilitySources[37], kOutputs[1]},
    {kFacilitySources[37], kOutputs[0]},
    {kFacilitySources[38], kOutputs[1]},
    {kFacilitySources[39], kOutputs[1]},
    {kFacilitySources[39], kOutputs[0]},
    {kFacilitySources[40], kOutputs[1]},
    {kFacilitySources[41], kOutputs[0]},
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.source.name << " to " << row.output.name;
}

std::vector<Row> AllRows()
{
    std::vector<Row> rows;
    for (const SourceKind& source : kSources)
        for (const OutputKind& output : kOutputs)
            rows.push_back({source, output});
    rows.insert(rows.end(), std::begin(kFacilityRows), std::end(kFacilityRows));
    return rows;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string Padded(int value, int width)
{
    std::string text = std::to_string(value);
    return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') + text;
}

// The lines of a program's output, without their line ends (and without the empty
// lines that close it, as the one-field helpers trim them).
std::vector<std::string> Lines(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out << text);
}

// Runs a command in folder; its output (with its errors) and, when it fails, its
// exit status (the shell gives 128 and the signal's number for a program a signal ended).
bool RunIn(const fs::path& folder, const std::string& command, std::string& output)
{
    int status = 0;
    output = RunProgram("cd " + Quoted(folder.string()) + " && " + command + " 2>&1", &status);
    if (status != 0)
        output += "\n(exit status " +
                  (WIFEXITED(status) ? std::to_string(WEXITSTATUS(status))
                                     : "unknown, wait status " + std::to_string(status)) +
                  ")";
    return status == 0;
}

// Runs the console program on the batch file in folder. Without -debug the program
// keeps the libraries' standard error off the terminal, and with it what a
// sanitizer reports while the process ends; those reports go to files in the
// folder instead and are added to the output when the run fails.
bool RunConsole(const fs::path& folder, const fs::path& bin, const fs::path& batch, std::string& output)
{
    const std::string reports = (folder / "sanitizer").string();
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("sanitizer.", 0) == 0)
            fs::remove(entry.path());
    const bool ran = RunIn(folder,
                           "ASAN_OPTIONS=\"${ASAN_OPTIONS}:log_path=" + reports +
                               "\" UBSAN_OPTIONS=\"${UBSAN_OPTIONS}:log_path=" + reports +
                               "\" TOVALINE_REGISTRY=" + Quoted((folder / "registry.db").string()) + " " +
                               Quoted((bin / "Tovaline").string()) + " " + Quoted(batch.string()),
                           output);
    if (!ran)
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind("sanitizer.", 0) == 0)
                output += "\n" + entry.path().filename().string() + ":\n" +
                          RunProgram("cat " + Quoted(entry.path().string()));
    return ran;
}

// The PSNR of each plane (Y, Cb, Cr, dB, the mean over the frames) of the
// decoded frames of `file` against the frames of `source`, both taken to 16-bit
// 4:4:4; empty when FFmpeg compares nothing.
std::vector<double> PlanePsnrs(const std::string& file, const RawPictures& source)
{
    const std::string size = std::to_string(source.width) + "x" + std::to_string(source.height);
    const std::string out = RunProgram("ffmpeg -hide_banner -nostats -i " + Quoted(file) + " -f rawvideo -pix_fmt " +
                                       source.pixelFormat + " -s " + size + " -i " + Quoted(source.path) +
                                       " -lavfi \"[0:v]format=yuv444p16[a];[1:v]format=yuv444p16[b];[a][b]psnr\" "
                                       "-f null - 2>&1");
    std::vector<double> planes;
    for (const char* key : {" y:", " u:", " v:"}) {
        const std::size_t at = out.rfind(key);
        if (at == std::string::npos)
            return {};
        planes.push_back(std::strtod(out.c_str() + at + 3, nullptr));
    }
    return planes;
}

// The mean Y (in 10-bit codes, over every frame) of what FFmpeg reads with
// `input` (its input options and file); NaN when it reads nothing.
double MeanLuma(const std::string& input)
{
    const std::vector<std::string> lines = Lines(RunProgram(
        "ffmpeg -hide_banner -nostats " + input +
        " -vf format=yuv444p10le,signalstats,metadata=print:key=lavfi.signalstats.YAVG:file=- -f null - 2>/dev/null"));
    double sum = 0;
    int frames = 0;
    for (const std::string& line : lines)
        if (const std::size_t at = line.find("YAVG="); at != std::string::npos) {
            sum += std::strtod(line.c_str() + at + 5, nullptr);
            ++frames;
        }
    return frames > 0 ? sum / frames : std::nan("");
}

// The local sets of an MXF file under the 16-byte key `key`, read from the
// file's bytes: each set's items by local tag.
std::vector<std::map<int, std::vector<std::uint8_t>>> SetsWithKey(const fs::path& path, const std::uint8_t (&key)[16])
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    std::vector<std::uint8_t> bytes;
    if (file) {
        std::uint8_t chunk[65536];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            bytes.insert(bytes.end(), chunk, chunk + got);
        std::fclose(file);
    }
    std::vector<std::map<int, std::vector<std::uint8_t>>> sets;
    for (std::size_t at = 0; at + 17 <= bytes.size(); ++at) {
        if (!std::equal(key, key + 16, bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        std::size_t item = at + 16;
        std::size_t length = bytes[item++];
        if (length & 0x80) {
            const std::size_t count = length & 0x7F;
            length = 0;
            for (std::size_t i = 0; i < count && item < bytes.size(); ++i)
                length = length << 8 | bytes[item++];
        }
        const std::size_t end = std::min(bytes.size(), item + length);
        std::map<int, std::vector<std::uint8_t>>& items = sets.emplace_back();
        while (item + 4 <= end) {
            const int tag = bytes[item] << 8 | bytes[item + 1];
            const std::size_t size = static_cast<std::size_t>(bytes[item + 2] << 8 | bytes[item + 3]);
            item += 4;
            const std::size_t last = std::min(end, item + size);
            items[tag].assign(bytes.begin() + static_cast<std::ptrdiff_t>(item),
                              bytes.begin() + static_cast<std::ptrdiff_t>(last));
            item += size;
        }
        at = end - 1;
    }
    return sets;
}

// The header metadata sets whose key names the set type `type` (the key's fifteenth byte).
std::vector<std::map<int, std::vector<std::uint8_t>>> LocalSets(const fs::path& path, std::uint8_t type)
{
    const std::uint8_t key[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                  0x0d, 0x01, 0x01, 0x01, 0x01, 0x01, type, 0x00};
    return SetsWithKey(path, key);
}

// The big-endian unsigned value of an item, or -1 for an item of no or more than 8 bytes.
long long ItemValue(const std::map<int, std::vector<std::uint8_t>>& items, int tag)
{
    const auto it = items.find(tag);
    if (it == items.end() || it->second.empty() || it->second.size() > 8)
        return -1;
    long long value = 0;
    for (const std::uint8_t byte : it->second)
        value = value << 8 | byte;
    return value;
}

// Why the road cannot run here, or nothing: the programs of the build and the
// independent tools that make and judge the media.
std::string MissingForTheRoad(const fs::path& bin)
{
    if (!fs::exists(bin / "Tovaline") || !fs::exists(bin / "tvsample"))
        return "the console program or the sample maker is not part of this build";
    for (const char* program : {"ffmpeg", "ffprobe", "mediainfo", "oiiotool"})
        if (!HaveProgram(program))
            return std::string(program) + " is not installed";
    return {};
}

class SourceKindTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        m_bin = TOVALINE_BIN_DIR;
        if (const std::string missing = MissingForTheRoad(m_bin); !missing.empty())
            GTEST_SKIP() << missing;
        const Row& row = GetParam();
        m_folder =
            tovaline_test::MakeTempFolder(std::string("source_kinds_") + row.source.name + "_" + row.output.name);
        fs::create_directories(m_folder / "source");
        // The build's registry holds every COM server of the build; the row works on a copy.
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", m_folder / "registry.db"));
    }
    void TearDown() override
    {
        if (!m_folder.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }

    // The master frames and the source made from them, in the row's folder. They are
    // the same in every row of a source kind, so each is made once per test run in a
    // folder the test programs share and copied; the master frames, which every source
    // kind makes its source of, once for them all.
    void MakeMasterAndSource(const SourceKind& source)
    {
        const fs::path cache = m_bin / ".." / "test-cache" / "source_kinds";
        std::error_code error;
        fs::create_directories(cache, error);
        const fs::path master = cache / ("master-" + Digest(MasterCommand()));
        ASSERT_NO_FATAL_FAILURE(MakeOnce(
            master, [](const fs::path& part, std::string& output) { return RunIn(part, MasterCommand(), output); }));
        const fs::path made =
            cache / (std::string(source.name) + "-" + Digest(MasterCommand() + "\n" + SourceCommands(source)));
        ASSERT_NO_FATAL_FAILURE(MakeOnce(made, [&](const fs::path& part, std::string& output) {
            std::error_code copied;
            fs::copy(master, part, fs::copy_options::recursive, copied);
            if (copied) {
                output = "the master frames were not copied: " + copied.message();
                return false;
            }
            fs::create_directories(part / "source", copied);
            return RunIn(part, SourceCommands(source), output);
        }));
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(made)) {
            const fs::path to = m_folder / fs::relative(entry.path(), made);
            if (entry.is_directory())
                fs::create_directories(to);
            else
                fs::copy_file(entry.path(), to, fs::copy_options::overwrite_existing);
        }
    }

    // Makes the folder `made` once per test run, one maker at a time under a lock the
    // test programs share: `fill` writes it under another name, which it then takes.
    template <typename Fill> static void MakeOnce(const fs::path& made, Fill fill)
    {
        const int lock = open((made.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(lock, 0) << made;
        flock(lock, LOCK_EX);
        std::string output;
        if (!fs::exists(made)) {
            std::error_code error;
            const fs::path part = made.string() + ".part";
            fs::remove_all(part, error);
            fs::create_directories(part, error);
            if (fill(part, output))
                fs::rename(part, made, error);
        }
        close(lock);
        ASSERT_TRUE(fs::exists(made)) << output;
    }

    // The master frames: smooth 16-bit ramps that move with the frame.
    static std::string MasterCommand()
    {
        return "ffmpeg -nostdin -v error -f lavfi -i "
               "'nullsrc=s=64x36:r=24,format=gbrp16le,"
               "geq=r=4000+X*800+N*500:g=4000+Y*1500:b=30000+(X+Y)*300' -frames:v " +
               std::to_string(kFrames) +
               " -start_number 0 master.%d.png && ffmpeg -nostdin -v error -start_number 0 -i "
               "master.%d.png -f rawvideo -pix_fmt rgb48le master.rgb";
    }

    // The commands that make the source from the master frames, joined.
    static std::string SourceCommands(const SourceKind& source)
    {
        if (source.clipCommand)
            return source.clipCommand;
        std::string commands;
        for (int n = 0; n < kFrames; ++n) {
            std::string command = Replaced(source.frameCommand, "{n}", std::to_string(n));
            command = Replaced(command, "{n2}", Padded(n, 2));
            command = Replaced(command, "{n7}", Padded(86400 + n, 7));
            commands += (commands.empty() ? "" : " && ") + command;
        }
        return commands;
    }

    // A name for what the commands make (FNV-1a): a changed command makes anew.
    static std::string Digest(const std::string& text)
    {
        std::uint64_t hash = 14695981039346656037ull;
        for (const unsigned char c : text)
            hash = (hash ^ c) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        return hex;
    }

    std::string Environment() const { return "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " "; }

    fs::path m_bin;
    fs::path m_folder;
};

TEST_P(SourceKindTable, TranscodedPicturesMatchTheirSource)
{
    const Row& row = GetParam();
    ASSERT_NO_FATAL_FAILURE(MakeMasterAndSource(row.source));
    const fs::path batch = m_folder / "batch.xml";
    const fs::path output = m_folder / "out" / "clip.mxf";
    std::string text;
    ASSERT_TRUE(RunIn(m_folder,
                      Environment() + Quoted((m_bin / "tvsample").string()) + " --scan source " +
                          Quoted(batch.string()) + " " + Quoted(output.string()) + " " +
                          std::to_string(row.output.videoFormat) + " " + std::to_string(row.output.bits) + " " +
                          std::to_string(row.output.compression),
                      text))
        << text;
    if (row.source.tapeName) {
        // The batch file is UTF-8: the tape name stands in it as its bytes.
        const std::string written = RunProgram("cat " + Quoted(batch.string()));
        EXPECT_NE(written.find(std::string("<TapeName>") + row.source.tapeName + "</TapeName>"), std::string::npos)
            << written;
    }
    if (row.source.cleanedTapeName) {
        // The scan's report names every frame, the tape name that remains and what was
        // left out; the clip keeps both frames.
        const std::vector<std::string> lines =
            Lines(RunProgram("cd " + Quoted(m_folder.string()) + " && " + Environment() +
                             Quoted((m_bin / "tvsample").string()) + " --report source 2>&1"));
        std::vector<std::string> cleaned;
        std::copy_if(lines.begin(), lines.end(), std::back_inserter(cleaned),
                     [](const std::string& l) { return l.rfind("cleaned\t", 0) == 0; });
        std::sort(cleaned.begin(), cleaned.end()); // in the order the folder lists them
        std::vector<std::string> expected;
        for (int n = 0; n < kFrames; ++n)
            expected.push_back("cleaned\t" +
                               (m_folder / "source" / ("C001." + Padded(86400 + n, 7) + ".dpx")).string() +
                               "\tKept: its header's source name held characters that a batch or project file cannot "
                               "hold; its tape name \"Reel1\" is the name without them");
        EXPECT_EQ(cleaned, expected);
        const std::string clip = "clip\tC001\t" + std::to_string(kFrames) + "\tReel1\t";
        EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(clip, 0) == 0; }),
                  lines.end());
    }
    if (row.source.refusedFile) {
        // The scan's report names the file; its clip is made of the two others.
        const std::string report = RunProgram("cd " + Quoted(m_folder.string()) + " && " + Environment() +
                                              Quoted((m_bin / "tvsample").string()) + " --report source 2>&1");
        const std::vector<std::string> lines = Lines(report);
        EXPECT_NE(
            std::find(lines.begin(), lines.end(),
                      "left out\t" + (m_folder / "source" / row.source.refusedFile).string() +
                          "\tits header claims a picture larger than 16384 x 16384 pixels or 32768 pixels a side"),
            lines.end())
            << report;
        EXPECT_EQ(
            std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("clip\t", 0) == 0; }),
            1)
            << report;
        const std::string clip = "clip\tZ001\t" + std::to_string(kFrames) + "\t";
        EXPECT_NE(std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(clip, 0) == 0; }),
                  lines.end())
            << report;
    }
    if (row.source.burnIn) {
        std::string edited = ReadText(batch);
        // Where the library's own batch writer puts it: after the output preset.
        const std::size_t at = edited.find("<Eye>");
        ASSERT_NE(at, std::string::npos) << edited;
        edited.insert(at, std::string("<BurnIn>") + row.source.burnIn + "</BurnIn>");
        ASSERT_TRUE(WriteText(batch, edited));
    }
    if (row.source.lut) {
        std::string edited = ReadText(batch);
        const std::size_t at = edited.find("<Eye>");
        ASSERT_NE(at, std::string::npos) << edited;
        edited.insert(at, "<LUT_Filename>" + (m_folder / row.source.lut).string() + "</LUT_Filename>");
        ASSERT_TRUE(WriteText(batch, edited));
    }
    ASSERT_TRUE(RunConsole(m_folder, m_bin, batch, text)) << text;
    ASSERT_TRUE(fs::exists(output)) << text;
    if (row.source.lut) {
        // Named once, with the movie the scan made the clip of (the folder's one file).
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder / "source"))
            files.push_back(entry.path().string());
        ASSERT_EQ(files.size(), 1u);
        const std::string notApplied = "The LUT file \"" + (m_folder / row.source.lut).string() +
                                       "\" is not applied to \"" + files.front() +
                                       "\": a LUT applies to DPX and Cineon frames only, and this clip is transcoded "
                                       "without it.\n";
        const std::size_t at = text.find(notApplied);
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.find("is not applied", at + notApplied.size()), std::string::npos) << text;
    }

    const int width = row.output.videoFormat == k720p24 ? 1280 : 1920;
    if (row.source.judge == Judge::kLevelBars) {
        // The middle line of every frame at the output's own depth, its Y samples first
        // (a grey format would change the range): each bar's centre holds the source's
        // level within one code value.
        const bool ten = row.output.bits == 10;
        const std::string line = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(output.string()) +
                                            " -vf crop=iw:1:0:ih/2 -f rawvideo -pix_fmt " +
                                            (ten ? "yuv422p10le" : "yuv422p") + " - 2>/dev/null");
        const std::size_t sampleBytes = ten ? 2 : 1;
        const std::size_t frameBytes = static_cast<std::size_t>(width) * 2 * sampleBytes;
        ASSERT_EQ(line.size(), frameBytes * kFrames) << output;
        const int levels[] = {64, 504, 940};
        const int centres[] = {11, 32, 53}; // of the source's 64 columns
        for (int frame = 0; frame < kFrames; ++frame)
            for (int bar = 0; bar < 3; ++bar) {
                const std::size_t at =
                    frameBytes * frame + static_cast<std::size_t>(centres[bar] * width / kMasterWidth) * sampleBytes;
                const int value = ten ? static_cast<unsigned char>(line[at]) | static_cast<unsigned char>(line[at + 1])
                                                                                   << 8
                                      : static_cast<unsigned char>(line[at]);
                const int expected = ten ? levels[bar] : levels[bar] / 4;
                EXPECT_NEAR(value, expected, 1) << "frame " << frame << ", bar " << bar;
            }
    } else if (row.source.judge == Judge::kBands) {
        // The middle line of every frame at the output's own depth: each band's
        // centre holds its Y code and neutral colour difference exactly (within a
        // code through a compressed codec), none of them held to white or black.
        const bool ten = row.output.bits == 10;
        const std::string line = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(output.string()) +
                                            " -vf crop=iw:1:0:ih/2 -f rawvideo -pix_fmt " +
                                            (ten ? "yuv422p10le" : "yuv422p") + " - 2>/dev/null");
        const std::size_t sampleBytes = ten ? 2 : 1;
        const std::size_t frameBytes = static_cast<std::size_t>(width) * 2 * sampleBytes;
        ASSERT_EQ(line.size(), frameBytes * kFrames) << output;
        const auto sample = [&](std::size_t at) {
            return ten ? static_cast<unsigned char>(line[at]) | static_cast<unsigned char>(line[at + 1]) << 8
                       : static_cast<unsigned char>(line[at]);
        };
        const int levels[] = {1000, 940, 64, 16};
        const int tolerance = row.output.compression == 1 ? 0 : 1;
        for (int frame = 0; frame < kFrames; ++frame)
            for (int band = 0; band < 4; ++band) {
                const std::size_t x = static_cast<std::size_t>((2 * band + 1) * width / 8);
                const std::size_t first = frameBytes * frame;
                const int neutral = ten ? 512 : 128;
                EXPECT_NEAR(sample(first + x * sampleBytes), ten ? levels[band] : levels[band] / 4, tolerance)
                    << "frame " << frame << ", band " << band;
                for (int plane = 0; plane < 2; ++plane)
                    EXPECT_NEAR(sample(first + (width + plane * width / 2 + x / 2) * sampleBytes), neutral, tolerance)
                        << "frame " << frame << ", band " << band << ", colour difference " << plane;
            }
        if (row.source.burnIn) {
            // The burn-in is drawn, in a box of less than a quarter of the height;
            // every Y sample outside that box keeps its band's code (the samples
            // next to a band's edge left out, which a compressed codec may smear).
            const std::string frame =
                RunProgram("ffmpeg -nostdin -v error -i " + Quoted(output.string()) +
                           " -frames:v 1 -f rawvideo -pix_fmt " + (ten ? "yuv422p10le" : "yuv422p") + " - 2>/dev/null");
            const int height = 1080;
            ASSERT_EQ(frame.size(), static_cast<std::size_t>(width) * height * 2 * sampleBytes) << output;
            int top = height, bottom = -1, drawn = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int edge = x % (width / 4);
                    if (edge < 8 || edge >= width / 4 - 8)
                        continue;
                    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * sampleBytes;
                    const int code =
                        ten ? static_cast<unsigned char>(frame[at]) | static_cast<unsigned char>(frame[at + 1]) << 8
                            : static_cast<unsigned char>(frame[at]);
                    const int level = ten ? levels[x * 4 / width] : levels[x * 4 / width] / 4;
                    if (std::abs(code - level) > tolerance) {
                        ++drawn;
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
                }
            EXPECT_GT(drawn, 0) << output;
            EXPECT_LT(bottom - top + 1, height / 4) << "rows " << top << " to " << bottom;
        }
    } else if (row.source.judge == Judge::kSourceDecode) {
        // FFmpeg's decode of the source through the row's filter, scaled to the
        // preset's raster in the output's matrix; an interlaced preset field by field.
        const fs::path reference = m_folder / "reference.yuv";
        const std::string raster = std::to_string(width) + (width == 1280 ? ":720" : ":1080");
        ASSERT_TRUE(RunIn(m_folder,
                          "ffmpeg -nostdin -v error -i " + Quoted(row.source.decodedFile) + " -vf " +
                              Quoted(std::string(row.source.referenceFilter) + ",scale=" + raster +
                                     ":flags=bicubic:out_color_matrix=bt709:out_range=tv") +
                              " -f rawvideo -pix_fmt yuv444p16le " + Quoted(reference.string()),
                          text))
            << text;
        const RawPictures pictures{reference.string(), "yuv444p16le", width, width == 1280 ? 720 : 1080};
        // The reference's first field is its top one; the output's is the one its
        // decoder reports, and a full frame's (which FFmpeg takes as progressive)
        // the top one its line map names first.
        const Fields* fields = row.output.fields;
        const std::string own = !fields                      ? ""
                                : fields->codedTopFieldFirst ? "separatefields"
                                                             : "setfield=tff,separatefields";
        const double psnr = LowestPsnr(output.string(), pictures, fields ? "setfield=tff,separatefields" : "", own);
        std::printf("%s to %s: lowest PSNR %.2f dB\n", row.source.name, row.output.name, psnr);
        EXPECT_GE(psnr, row.output.psnrFloor) << output;
        if (row.source.anchorCommand) {
            ASSERT_TRUE(RunIn(m_folder, row.source.anchorCommand, text)) << text;
            const std::vector<double> ours = PlanePsnrs(output.string(), pictures);
            const fs::path nut = m_folder / "anchor.nut";
            const std::vector<double> theirs =
                PlanePsnrs((fs::exists(nut) ? nut : m_folder / "anchor.mxf").string(), pictures);
            ASSERT_EQ(ours.size(), 3u) << output;
            ASSERT_EQ(theirs.size(), 3u);
            const char* planes[] = {"Y", "Cb", "Cr"};
            for (std::size_t p = 0; p < 3; ++p) {
                std::printf("  %s: %.2f dB, FFmpeg's %.2f dB\n", planes[p], ours[p], theirs[p]);
                EXPECT_GE(ours[p], theirs[p] - 1.0) << planes[p];
            }
            // The mean Y against the reference's: an offset of the matrix or its
            // rounding shows here before it costs a decibel; an 8-bit output's rounding
            // and FFmpeg's 8-bit HD coding each move a mean by up to half a 10-bit code.
            const double base = MeanLuma("-f rawvideo -pix_fmt yuv444p16le -s " + std::to_string(pictures.width) + "x" +
                                         std::to_string(pictures.height) + " -i " + Quoted(pictures.path));
            const double ourOffset = MeanLuma("-i " + Quoted(output.string())) - base;
            const double theirOffset =
                MeanLuma("-i " + Quoted((fs::exists(nut) ? nut : m_folder / "anchor.mxf").string())) - base;
            std::printf("  mean Y offset: %.2f, FFmpeg's %.2f (10-bit codes)\n", ourOffset, theirOffset);
            EXPECT_LE(std::abs(ourOffset), std::abs(theirOffset) + 0.5);
        }
    } else {
        // The masters scaled to the preset's raster, as the transcode scales them.
        const RawPictures masters{(m_folder / "master.rgb").string(), "rgb48le", kMasterWidth, kMasterHeight};
        const std::string raster = std::to_string(width) + (width == 1280 ? ":720" : ":1080");
        const std::string reference = std::string(row.source.referenceFilter ? row.source.referenceFilter : "") +
                                      (row.source.referenceFilter ? "," : "") + "scale=" + raster +
                                      ":flags=bicubic:out_color_matrix=bt709:out_range=tv";
        // An interlaced preset is judged field by field, each against the same field of its master.
        const char* fields = row.output.fields ? "separatefields" : "";
        const double psnr = LowestPsnr(output.string(), masters, reference + (*fields ? "," : "") + fields, fields);
        // The figure itself, so that a change of the conversions can be set against the last run's.
        std::printf("%s to %s: lowest PSNR %.2f dB\n", row.source.name, row.output.name, psnr);
        EXPECT_GE(psnr, row.output.psnrFloor) << output;
    }

    // Every frame counted (errors fatal) and the timecode, from one ffprobe run: its first
    // line is the count, then the timecode when the stream carries one.
    // The clip's place on its tape: the tape's timecode track starts at 00:00:00:00 and the
    // file's source clip points 01:00:00:00 into it, as the editing system writes its chains.
    // ffprobe follows the chain to the tape; mediainfo shows the tape track's own start only.
    const std::vector<std::string> probed =
        Lines(RunProgram("ffprobe -v error -err_detect explode -count_frames -select_streams v:0 "
                         "-show_entries stream=nb_read_frames:stream_tags=timecode -of default=nw=1:nk=1 " +
                         Quoted(output.string()) + " 2>/dev/null"));
    ASSERT_FALSE(probed.empty()) << output;
    EXPECT_EQ(probed.front(), std::to_string(kFrames));
    if (row.source.timecode) {
        EXPECT_EQ(probed, (std::vector<std::string>{std::to_string(kFrames), "01:00:00:00"}));
    }
    if (const Fields* fields = row.output.fields) {
        // The picture descriptor's frame layout, stored height, line map and field
        // dominance (local tags 0x320C, 0x3202, 0x320D and 0x3212), read from its bytes.
        const std::vector<std::map<int, std::vector<std::uint8_t>>> descriptors = LocalSets(output, 0x28);
        ASSERT_EQ(descriptors.size(), 1u) << output;
        const auto& items = descriptors.front();
        EXPECT_EQ(items.count(0x320C) ? items.at(0x320C) : std::vector<std::uint8_t>{},
                  std::vector<std::uint8_t>{static_cast<std::uint8_t>(fields->frameLayout)});
        EXPECT_EQ(items.count(0x3202) ? items.at(0x3202) : std::vector<std::uint8_t>{},
                  (std::vector<std::uint8_t>{0, 0, static_cast<std::uint8_t>(fields->storedHeight >> 8),
                                             static_cast<std::uint8_t>(fields->storedHeight & 0xFF)}));
        EXPECT_EQ(items.count(0x320D) ? items.at(0x320D) : std::vector<std::uint8_t>{},
                  (std::vector<std::uint8_t>{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 21, 0, 0, 0x02, 0x48}));
        EXPECT_EQ(items.count(0x3212), 0u) << "a line map of two lines says the dominance";
        // The field order ffprobe reads, then whether each decoded frame is interlaced
        // and top field first.
        std::vector<std::string> order{fields->fieldOrder};
        for (int n = 0; n < kFrames; ++n)
            order.push_back(fields->codedTopFieldFirst ? "1|1" : "0|0");
        EXPECT_EQ(Lines(RunProgram("ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of "
                                   "default=nw=1:nk=1 " +
                                   Quoted(output.string()) +
                                   " 2>/dev/null && ffprobe -v error -select_streams v:0 -show_entries "
                                   "frame=interlaced_frame,top_field_first -of compact=nk=1:p=0 " +
                                   Quoted(output.string()) + " 2>/dev/null")),
                  order);
    }
    EXPECT_NE(MediaInfoField(output.string(), "General", "Format_Profile").find("OP-Atom"), std::string::npos);
    // The video stream's frame count, coded bit depth and colour range, from one mediainfo run.
    EXPECT_EQ(Lines(RunProgram("mediainfo --Inform=\"Video;%FrameCount%\\n%BitDepth%\\n%colour_range%\\n\" " +
                               Quoted(output.string()) + " 2>/dev/null")),
              (std::vector<std::string>{std::to_string(kFrames), std::to_string(row.output.bits), "Limited"}));
}

INSTANTIATE_TEST_SUITE_P(Rows, SourceKindTable, ::testing::ValuesIn(AllRows()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.source.name) + "_" + info.param.output.name;
                         });

// SD interlaced sources on the 1080 interlaced presets, and 1080i MPEG-2 in OP1a
// MXF on the 50i one, of a flat picture whose field shown first holds Y 100 and
// the other Y 200 (8-bit codes): each field is scaled on its own into the
// output's field of the same parity, and a source whose bottom field comes first
// (as its container or its pictures say) is moved down one line, so that each
// output field holds one source field and the fields play in their order. The
// mean Y of each field of every frame is judged against FFmpeg's own road: the
// source decoded, scaled field by field (interl=1) and moved down the same way
// (a flat grey whose codes no change of matrix alters).
struct FieldsRow {
    const char* name;
    const char* command;     // makes the source in "source"
    const char* decodedFile; // the source file FFmpeg decodes
    const char* activeLines; // what FFmpeg keeps of a decoded frame before scaling, if not all of it
    int videoFormat;
    bool bottomFirst;
    // A joined source's frames, and the first of them whose pictures code the
    // other order than `bottomFirst` says of the first ones (0 where none does).
    int frames = kFrames;
    int otherOrderFrom = 0;
};

void PrintTo(const FieldsRow& row, std::ostream* out)
{
    *out << row.name;
}

// The flat two-field picture at a size and rate of fields, `order` its field shown first.
#define FLAT_FIELDS(size, rate, format, order, extra)                                                                 \
    "ffmpeg -nostdin -v error -f lavfi -i 'nullsrc=s=" size ":r=" rate ",format=" format                              \
    ",geq=lum=if(mod(N\\,2)\\,200\\,100):cb=128:cr=128,interlace=scan=" order ":lowpass=0" extra ",setfield=" order  \
    "' -frames:v 2 "
#define FLAT_MPEG2_PS(format, order, top, file)                                                                        \
    FLAT_FIELDS("720x576", "50", format, order, "") "-c:v mpeg2video -q:v 2 -pix_fmt " format                         \
    " -flags +ilme+ildct -top " top " -f vob source/" file
#define FLAT_MPEG2_MXF(order, top, file)                                                                               \
    FLAT_FIELDS("1920x1080", "50", "yuv422p", order, "") "-c:v mpeg2video -q:v 2 -pix_fmt yuv422p "                  \
    "-flags +ilme+ildct -top " top " -f mxf source/" file

#define FLAT_MPEG2_PS_480(order, top, file)                                                                            \
    FLAT_FIELDS("720x480", "60000/1001", "yuv420p", order, "") "-c:v mpeg2video -q:v 2 -pix_fmt yuv420p "            \
    "-flags +ilme+ildct -top " top " -f vob source/" file
// The program streams parts/a.mpg and parts/b.mpg joined as they are.
#define JOIN_PARTS(file)                                                                                               \
    "printf \"file 'a.mpg'\\nfile 'b.mpg'\\n\" > parts/list && "                                                     \
    "ffmpeg -nostdin -v error -f concat -i parts/list -c copy -f vob " file
// Sets the movie's field atom (fiel) to two fields, the top one first.
#define SET_FIEL_TOP_FIRST(file)                                                                                       \
    "at=$(grep -obUaP 'fiel[\\x01\\x02]' " file " | head -1 | cut -d: -f1) && test -n \"$at\" && "                \
    "printf '\\002\\001' | dd of=" file " bs=1 seek=$((at + 4)) conv=notrunc status=none"

#define FLAT_X264(order, params)                                                                                       \
    FLAT_FIELDS("1920x1080", "50", "yuv420p", order, "")                                                               \
    "-c:v libx264 -crf 10 -pix_fmt yuv420p -x264-params " params " "
#define FLAT_H264(size, format, order, pixels, extra)                                                                  \
    FLAT_FIELDS(size, "50", format, order, "")                                                                         \
    "-c:v libx264 -crf 10 " extra "-flags +ildct+ilme -x264-params " order "=1 -pix_fmt " pixels " "

constexpr int k1080i5994 = 17;

const FieldsRow kFieldsRows[] = {
    {"Mpeg2Ps576TopFirst420", FLAT_MPEG2_PS("yuv420p", "tff", "1", "F001.mpg"), "source/F001.mpg", nullptr, k1080i50,
     false},
    {"Mpeg2Ps576BottomFirst420", FLAT_MPEG2_PS("yuv420p", "bff", "0", "F002.mpg"), "source/F002.mpg", nullptr,
     k1080i50, true},
    {"Mpeg2Ps576TopFirst422", FLAT_MPEG2_PS("yuv422p", "tff", "1", "F003.mpg"), "source/F003.mpg", nullptr, k1080i50,
     false},
    {"Mpeg2Ps576BottomFirst422", FLAT_MPEG2_PS("yuv422p", "bff", "0", "F004.mpg"), "source/F004.mpg", nullptr,
     k1080i50, true},
    // DV's pictures say their bottom field comes first; the movie does not.
    {"DvPal", FLAT_FIELDS("720x576", "50", "yuv420p", "bff", "") "-c:v dvvideo -pix_fmt yuv420p source/F005.mov",
     "source/F005.mov", nullptr, k1080i50, true},
    {"DvNtsc",
     FLAT_FIELDS("720x480", "60000/1001", "yuv411p", "bff", "") "-c:v dvvideo -pix_fmt yuv411p source/F006.mov",
     "source/F006.mov", nullptr, k1080i5994, true},
    // DV says the same in every container: AVI names no field order, MXF its descriptor's.
    {"DvPalAvi", FLAT_FIELDS("720x576", "50", "yuv420p", "bff", "") "-c:v dvvideo -pix_fmt yuv420p source/F010.avi",
     "source/F010.avi", nullptr, k1080i50, true},
    {"DvPalMxf", FLAT_FIELDS("720x576", "50", "yuv420p", "bff", "") "-c:v dvvideo -pix_fmt yuv420p source/F011.mxf",
     "source/F011.mxf", nullptr, k1080i50, true},
    {"DvNtscAvi",
     FLAT_FIELDS("720x480", "60000/1001", "yuv411p", "bff", "") "-c:v dvvideo -pix_fmt yuv411p source/F012.avi",
     "source/F012.avi", nullptr, k1080i5994, true},
    // IMX 50 as a D10 MXF file: the 576 active lines below 32 of vertical interval.
    {"Imx50",
     FLAT_FIELDS("720x576", "50", "yuv422p", "tff", ",pad=720:608:0:32:white")
     "-c:v mpeg2video -pix_fmt yuv422p -g 1 -flags +ildct+ilme+low_delay -intra_vlc 1 -non_linear_quant 1 -ps 1 "
     "-qmin 1 -qmax 12 -rc_max_vbv_use 1 -rc_min_vbv_use 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
     "-rc_init_occupancy 2000000 -dc 10 -top 1 -f mxf_d10 source/F007.mxf",
     "source/F007.mxf", "crop=720:576:0:32", k1080i50, false},
    // The descriptor's second field dominates (FieldDominance 2), and the pictures agree.
    {"Mpeg2Mxf1080BottomFirst", FLAT_MPEG2_MXF("bff", "0", "F008.mxf"), "source/F008.mxf", nullptr, k1080i50, true},
    {"Mpeg2Mxf1080TopFirst", FLAT_MPEG2_MXF("tff", "1", "F009.mxf"), "source/F009.mxf", nullptr, k1080i50, false},
    // H.264 whose stream says its field order (in its picture timing) and whose
    // pictures, flat as they are, decode marked bottom field first whatever it says.
    {"H264MovTopFirst", FLAT_H264("1920x1080", "yuv422p", "tff", "yuv420p", "") "source/F013.mov", "source/F013.mov",
     nullptr, k1080i50, false},
    {"H264MovBottomFirst", FLAT_H264("1920x1080", "yuv422p", "bff", "yuv420p", "") "source/F014.mov", "source/F014.mov",
     nullptr, k1080i50, true},
    {"H264Mp4576TopFirst", FLAT_H264("720x576", "yuv420p", "tff", "yuv420p", "") "source/F015.mp4", "source/F015.mp4",
     nullptr, k1080i50, false},
    {"H264Mp4576BottomFirst", FLAT_H264("720x576", "yuv420p", "bff", "yuv420p", "") "source/F016.mp4",
     "source/F016.mp4", nullptr, k1080i50, true},
    {"H264Mxf10BitIntraTopFirst", FLAT_H264("1920x1080", "yuv422p", "tff", "yuv422p10le", "-g 1 ") "source/F017.mxf",
     "source/F017.mxf", nullptr, k1080i50, false},
    // Frame pictures that say in their timing which field is shown first.
    {"H264FakeInterlacedTopFirst", FLAT_X264("tff", "fake-interlaced=1:tff=1") "source/F018.mov", "source/F018.mov",
     nullptr, k1080i50, false},
    {"H264FakeInterlacedBottomFirst", FLAT_X264("bff", "fake-interlaced=1:bff=1") "source/F019.mov", "source/F019.mov",
     nullptr, k1080i50, true},
    // An OP1a file without a FieldDominance says nothing of the order; the stream codes bottom first.
    {"H264Mxf10BitIntraBottomFirst", FLAT_H264("1920x1080", "yuv422p", "bff", "yuv422p10le", "-g 1 ") "source/F020.mxf",
     "source/F020.mxf", nullptr, k1080i50, true},
    // Two program streams joined as they are, the first top field first, the
    // second bottom first: each picture's coding extension says its own order.
    {"Mpeg2Ps576JoinedTopThenBottomFirst",
     "mkdir parts && " FLAT_MPEG2_PS("yuv420p", "tff", "1", "../parts/a.mpg") " && " FLAT_MPEG2_PS(
         "yuv420p", "bff", "0", "../parts/b.mpg") " && " JOIN_PARTS("source/F021.mpg"),
     "source/F021.mpg", nullptr, k1080i50, false, 2 * kFrames, kFrames},
    {"Mpeg2Ps480JoinedBottomThenTopFirst",
     "mkdir parts && " FLAT_MPEG2_PS_480("bff", "0", "../parts/a.mpg") " && " FLAT_MPEG2_PS_480(
         "tff", "1", "../parts/b.mpg") " && " JOIN_PARTS("source/F024.mpg"),
     "source/F024.mpg", nullptr, k1080i5994, true, 2 * kFrames, kFrames},
    // Pictures coded bottom first in a movie whose field atom (fiel) is set to
    // say top first: the pictures' own headers hold.
    {"ProResMovBottomFirstFielTopFirst",
     FLAT_FIELDS("1920x1080", "50", "yuv422p", "bff", "") "-c:v prores_ks -flags +ildct -pix_fmt yuv422p10le "
     "source/F022.mov && " SET_FIEL_TOP_FIRST("source/F022.mov"),
     "source/F022.mov", nullptr, k1080i50, true},
    {"Mpeg2MovBottomFirstFielTopFirst",
     FLAT_FIELDS("1920x1080", "50", "yuv422p", "bff", "") "-c:v mpeg2video -q:v 2 -pix_fmt yuv422p "
     "-flags +ilme+ildct -top 0 source/F023.mov && " SET_FIEL_TOP_FIRST("source/F023.mov"),
     "source/F023.mov", nullptr, k1080i50, true},
    // Uncompressed pictures whose order only the field atom gives: FFmpeg's muxer
    // writes detail 9 for "tb" and 14 for "bt", which the file format defines as
    // interleaved fields whose first line is the earlier (top field first) and
    // the later (bottom field first).
    {"V210MovTopFirstFiel9",
     FLAT_FIELDS("1920x1080", "50", "yuv422p", "tff", "") "-c:v v210 -pix_fmt yuv422p10le -field_order tb "
     "source/F027.mov",
     "source/F027.mov", nullptr, k1080i50, false},
    {"TwoVuyMovBottomFirstFiel14",
     FLAT_FIELDS("1920x1080", "50", "uyvy422", "bff", "") "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy "
     "-field_order bt source/F028.mov",
     "source/F028.mov", nullptr, k1080i50, true},
    // ProRes 4444 coded bottom first, read in its own 4:4:4 codes (HD by its
    // size, of the output's matrix; an SD one's BT.601 codes changed into it on
    // the codes) and scaled field by field from them.
    {"ProRes4444Mov1440BottomFirst",
     FLAT_FIELDS("1440x1080", "50", "yuv444p", "bff", "") "-c:v prores_ks -profile:v 4 -flags +ildct "
     "-pix_fmt yuv444p10le source/F025.mov",
     "source/F025.mov", nullptr, k1080i50, true},
    {"ProRes4444Mov576BottomFirst",
     FLAT_FIELDS("720x576", "50", "yuv444p", "bff", "") "-c:v prores_ks -profile:v 4 -flags +ildct "
     "-pix_fmt yuv444p10le source/F026.mov",
     "source/F026.mov", nullptr, k1080i50, true},
};

#undef SET_FIEL_TOP_FIRST
#undef JOIN_PARTS
#undef FLAT_MPEG2_PS_480

#undef FLAT_H264
#undef FLAT_X264
#undef FLAT_MPEG2_MXF
#undef FLAT_MPEG2_PS
#undef FLAT_FIELDS

// The mean Y (10-bit codes) of each field of every frame that `filter` gives of `file`, top field first.
std::vector<double> FieldMeans(const std::string& file, const std::string& filter)
{
    std::vector<double> means;
    const std::string printed =
        RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file) + " -vf " +
                   Quoted((filter.empty() ? "" : filter + ",") +
                          "format=yuv422p10le,setfield=tff,separatefields,signalstats,"
                          "metadata=print:key=lavfi.signalstats.YAVG:file=-") +
                   " -f null - 2>/dev/null");
    for (const std::string& line : Lines(printed))
        if (line.rfind("lavfi.signalstats.YAVG=", 0) == 0)
            means.push_back(std::strtod(line.c_str() + 23, nullptr));
    return means;
}

// A row's own folder, with its copy of the build's registry (kept when the row
// fails), and the console's run of the clip the row's command makes in "source".
template <typename Row> class ConsoleRowTable : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override
    {
        m_bin = TOVALINE_BIN_DIR;
        if (const std::string missing = MissingForTheRoad(m_bin); !missing.empty())
            GTEST_SKIP() << missing;
        m_folder = tovaline_test::MakeTempFolder(std::string("console_row_") + this->GetParam().name);
        fs::create_directories(m_folder / "source");
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", m_folder / "registry.db"));
    }
    void TearDown() override
    {
        if (!m_folder.empty() && !this->HasFailure()) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }

    // Makes the source with `command`, writes its batch file through the library's
    // scan for the preset (video format, 10 bits, the HD family's 1235), naming
    // the LUT file `lut` and the burn-in preset `burnIn` where they are given,
    // and runs the console program on it; `output` is the file it wrote. All in
    // `folder` (which holds a registry of its own) where one is given, else in the row's.
    void Transcode(const char* command, int videoFormat, fs::path& output, const fs::path& lut = {},
                   fs::path folder = {}, int codec = 1235, const char* burnIn = nullptr)
    {
        if (folder.empty())
            folder = m_folder;
        std::string text;
        ASSERT_TRUE(RunIn(folder, command, text)) << text;
        const fs::path batch = folder / "batch.xml";
        output = folder / "out" / "clip.mxf";
        ASSERT_TRUE(RunIn(folder,
                          "TOVALINE_REGISTRY=" + Quoted((folder / "registry.db").string()) + " " +
                              Quoted((m_bin / "tvsample").string()) + " --scan source " + Quoted(batch.string()) +
                              " " + Quoted(output.string()) + " " + std::to_string(videoFormat) + " 10 " +
                              std::to_string(codec),
                          text))
            << text;
        if (!lut.empty()) {
            std::string edited = ReadText(batch);
            const std::size_t at = edited.find("<Eye>");
            ASSERT_NE(at, std::string::npos) << edited;
            edited.insert(at, "<LUT_Filename>" + lut.string() + "</LUT_Filename>");
            ASSERT_TRUE(WriteText(batch, edited));
        }
        if (burnIn) {
            ASSERT_NO_FATAL_FAILURE(NameBurnIn(batch, burnIn));
        }
        ASSERT_TRUE(RunConsole(folder, m_bin, batch, text)) << text;
        ASSERT_TRUE(fs::exists(output)) << text;
    }

    // Names the burn-in preset `burnIn` in the batch file's item, where the
    // library's own batch writer puts it: after the output preset.
    static void NameBurnIn(const fs::path& batch, const char* burnIn)
    {
        std::string edited = ReadText(batch);
        const std::size_t at = edited.find("<Eye>");
        ASSERT_NE(at, std::string::npos) << edited;
        edited.insert(at, std::string("<BurnIn>") + burnIn + "</BurnIn>");
        ASSERT_TRUE(WriteText(batch, edited));
    }

    fs::path m_bin;
    fs::path m_folder;
};

using InterlacedFieldsTable = ConsoleRowTable<FieldsRow>;

TEST_P(InterlacedFieldsTable, EachOutputFieldHoldsOneSourceField)
{
    const FieldsRow& row = GetParam();
    fs::path output;
    ASSERT_NO_FATAL_FAILURE(Transcode(row.command, row.videoFormat, output));

    std::string reference = std::string(row.activeLines ? row.activeLines : "") + (row.activeLines ? "," : "") +
                            "scale=1920:1080:interl=1:flags=bicubic";
    const std::string moved = "crop=iw:ih-1:0:0,pad=iw:ih+1:0:1:black";
    if (row.bottomFirst && row.otherOrderFrom == 0)
        reference += "," + moved;
    else if (row.otherOrderFrom != 0)
        // Only the frames whose bottom field comes first are moved down.
        reference += ",split[kept][moving];[moving]" + moved + "[moved];[kept][moved]overlay=format=yuv422:enable=" +
                     (row.bottomFirst ? "lt" : "gte") + "(n\\," + std::to_string(row.otherOrderFrom) + ")";
    const std::vector<double> theirs = FieldMeans((m_folder / row.decodedFile).string(), reference);
    const std::vector<double> ours = FieldMeans(output.string(), "");
    ASSERT_EQ(theirs.size(), 2u * static_cast<std::size_t>(row.frames));
    ASSERT_EQ(ours.size(), theirs.size()) << output;
    for (std::size_t field = 0; field < ours.size(); ++field) {
        std::printf("%s: field %zu, Y %.1f, FFmpeg's %.1f\n", row.name, field, ours[field], theirs[field]);
        EXPECT_NEAR(ours[field], theirs[field], 2.0) << "field " << field;
        // The top field holds the field shown first (Y 100), the bottom one the other (Y 200).
        EXPECT_NEAR(ours[field], field % 2 == 0 ? 400.0 : 800.0, 10.0) << "field " << field;
    }
    // Both fields are labelled and stored top field first.
    EXPECT_EQ(Lines(RunProgram("ffprobe -v error -select_streams v:0 -show_entries stream=field_order -of "
                               "default=nw=1:nk=1 " +
                               Quoted(output.string()) + " 2>/dev/null")),
              std::vector<std::string>{kHdFields.fieldOrder});
}

INSTANTIATE_TEST_SUITE_P(Fields, InterlacedFieldsTable, ::testing::ValuesIn(kFieldsRows),
                         [](const ::testing::TestParamInfo<FieldsRow>& info) { return std::string(info.param.name); });

// A clip of one frame (one DPX, a one-frame movie or program stream) at 24 and
// 25 frames a second is as long as that frame in every track and in the index:
// ffprobe decodes the one frame, mediainfo reads the picture track's frame
// count, and the index table's duration is read from the file's bytes.
struct OneFrameRow {
    const char* name;
    const char* command; // makes the source in "source"
    int videoFormat;
};

void PrintTo(const OneFrameRow& row, std::ostream* out)
{
    *out << row.name;
}

#define ONE_FRAME(rate) "ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=64x48:rate=" rate " -frames:v 1 "

const OneFrameRow kOneFrameRows[] = {
    {"Dpx24", ONE_FRAME("24") "-pix_fmt gbrp10le -start_number 86400 source/O001.%07d.dpx", k1080p24},
    {"Dpx25", ONE_FRAME("25") "-pix_fmt gbrp10le -start_number 86400 source/O002.%07d.dpx", k1080p25},
    {"ProRes24", ONE_FRAME("24") "-c:v prores_ks -pix_fmt yuv422p10le source/O003.mov", k1080p24},
    {"ProRes25", ONE_FRAME("25") "-c:v prores_ks -pix_fmt yuv422p10le source/O004.mov", k1080p25},
    {"ProgramStream24", ONE_FRAME("24") "-c:v mpeg2video -f vob source/O005.mpg", k1080p24},
    {"ProgramStream25", ONE_FRAME("25") "-c:v mpeg2video -f vob source/O006.mpg", k1080p25},
};

#undef ONE_FRAME

using OneFrameClipTable = ConsoleRowTable<OneFrameRow>;

TEST_P(OneFrameClipTable, TracksAndIndexHoldOneFrame)
{
    const OneFrameRow& row = GetParam();
    fs::path output;
    ASSERT_NO_FATAL_FAILURE(Transcode(row.command, row.videoFormat, output));

    EXPECT_EQ(Lines(RunProgram("ffprobe -v error -err_detect explode -count_frames -select_streams v:0 "
                               "-show_entries stream=nb_read_frames -of default=nw=1:nk=1 " +
                               Quoted(output.string()) + " 2>/dev/null")),
              std::vector<std::string>{"1"});
    EXPECT_EQ(Lines(RunProgram("mediainfo --Inform=\"Video;%FrameCount%\" " + Quoted(output.string()) +
                               " 2>/dev/null")),
              std::vector<std::string>{"1"});
    // The index table segments (their key), each with its IndexDuration (local tag 0x3F0D).
    const std::uint8_t indexKey[16] = {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x53, 0x01, 0x01,
                                       0x0d, 0x01, 0x02, 0x01, 0x01, 0x10, 0x01, 0x00};
    const std::vector<std::map<int, std::vector<std::uint8_t>>> segments = SetsWithKey(output, indexKey);
    ASSERT_FALSE(segments.empty()) << output;
    for (const auto& items : segments)
        EXPECT_EQ(ItemValue(items, 0x3F0D), 1);
}

INSTANTIATE_TEST_SUITE_P(OneFrame, OneFrameClipTable, ::testing::ValuesIn(kOneFrameRows),
                         [](const ::testing::TestParamInfo<OneFrameRow>& info) { return std::string(info.param.name); });

// Stills of odd width, a grey picture whose last column is red, scaled onto the
// 1080 preset: the last source column stays red in the output as it does from the
// PNG file of the same pixels (a reader that decodes into RGB only), where a
// parser that decodes into the codec's pairs would end each row in half a pair,
// its last pixel without its colour difference. Each output's last columns, decoded
// by FFmpeg, are held to the PNG twin's: their codes, where the source's codes are
// the picture's, or (through a format's own transfer, Cineon's log and OpenEXR's
// linear light) grey columns, and a last pair at least half as red.
// Given a 1-D LUT that inverts each channel, a DPX or Cineon source keeps its
// last column's colour too: its twin is then the PNG of the colours the LUT
// makes of the grey and the red in the two halves of an even picture through
// the same reader, and the output's grey and last column are the twin's within
// 3 (the three before it, where the scaler rings about the edge in Y'CbCr here
// and in RGB from the PNG, are left out), the last column at 40 dB or more
// against the twin's. Such sources are scaled at about one and onto the 720
// preset two, three and four times down (pictures a few rows high, stretched
// onto its rows, their last 128 columns red), where the scaler's filter of the
// last pixels is wider than a pair.
struct OddWidthRow {
    const char* name;
    int width;
    const char* command;   // makes the source in "source" from base.png
    bool twinCodes;        // the output's codes are the twin's, within 3
    bool inverted = false; // the batch names the inverting LUT
    int height = 720;
    int videoFormat = k1080p24;
    int codec = 1235;
    int redColumns = 1; // the source's red columns on the right
    const char* burnIn = nullptr; // the burn-in preset the batch names, the twin's too
};

void PrintTo(const OddWidthRow& row, std::ostream* out)
{
    *out << row.name;
}

const OddWidthRow kOddWidthRows[] = {
    {"FfmpegDpx8Bit1279", 1279, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx", true},
    {"FfmpegDpx8Bit1281", 1281, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx", true},
    {"OiiotoolDpx16Bit1279", 1279, "oiiotool base.png -d uint16 -o source/D002.0086400.dpx", true},
    {"OiiotoolDpx10Bit1281", 1281, "oiiotool base.png -d uint10 -o source/D003.0086400.dpx", true},
    {"ImageMagickCineon1279", 1279, "convert base.png -depth 10 source/C001.0086400.cin", false},
    {"OiiotoolExrHalf1279", 1279, "oiiotool base.png -d half -o source/E001.0086400.exr", false},
    {"FfmpegDpx8Bit1279Lut", 1279, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx", true,
     true},
    {"FfmpegDpx8Bit1281Lut", 1281, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx", true,
     true},
    {"OiiotoolDpx16Bit1279Lut", 1279, "oiiotool base.png -d uint16 -o source/D002.0086400.dpx", true, true},
    {"OiiotoolDpx10Bit1281Lut", 1281, "oiiotool base.png -d uint10 -o source/D003.0086400.dpx", true, true},
    {"ImageMagickCineon1279Lut", 1279, "convert base.png -depth 10 source/C001.0086400.cin", true, true},
    {"FfmpegDpx8BitHalfLut", 2561, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx", true,
     true, 24, k720p24, 1250, 128},
    {"FfmpegDpx8BitThirdLut", 3841, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx", true,
     true, 24, k720p24, 1250, 128},
    {"FfmpegDpx8BitQuarterLut", 5121, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx",
     true, true, 24, k720p24, 1250, 128},
    {"FfmpegDpx8BitTwoThirdsLut", 1921, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx",
     true, true, 24, k720p24, 1250, 128},
    {"FfmpegDpx10BitHalfLut", 2561,
     "ffmpeg -nostdin -v error -i base.png -pix_fmt gbrp10le source/D004.0086400.dpx", true, true, 24, k720p24, 1250, 128},
    {"FfmpegDpx10BitQuarterLut", 5121,
     "ffmpeg -nostdin -v error -i base.png -pix_fmt gbrp10le source/D004.0086400.dpx", true, true, 24, k720p24, 1250, 128},
    {"OiiotoolDpx10BitThirdLut", 3841, "oiiotool base.png -d uint10 -o source/D003.0086400.dpx", true, true, 24,
     k720p24, 1250, 128},
    {"OiiotoolDpx16BitHalfLut", 2561, "oiiotool base.png -d uint16 -o source/D002.0086400.dpx", true, true, 24,
     k720p24, 1250, 128},
    {"OiiotoolDpx16BitQuarterLut", 5121, "oiiotool base.png -d uint16 -o source/D002.0086400.dpx", true, true, 24,
     k720p24, 1250, 128},
    {"ImageMagickDpx10BitHalfLut", 2561, "convert base.png -depth 10 source/D005.0086400.dpx", true, true, 24, k720p24,
     1250, 128},
    {"ImageMagickCineonHalfLut", 2561, "convert base.png -depth 10 source/C001.0086400.cin", true, true, 24, k720p24,
     1250, 128},
    {"ImageMagickCineonQuarterLut", 5121, "convert base.png -depth 10 source/C001.0086400.cin", true, true, 24,
     k720p24, 1250, 128},
    {"FfmpegDpx8Bit1279LutBurnIn", 1279, "ffmpeg -nostdin -v error -i base.png -pix_fmt rgb24 source/D001.0086400.dpx",
     true, true, 720, k1080p24, 1235, 1, "Default - TimeCode"},
    {"FfmpegDpx10BitHalfLutBurnIn", 2561,
     "ffmpeg -nostdin -v error -i base.png -pix_fmt gbrp10le source/D004.0086400.dpx", true, true, 24, k720p24, 1250,
     128, "Default - TimeCode"},
    {"OiiotoolDpx10BitThirdLutBurnIn", 3841, "oiiotool base.png -d uint10 -o source/D003.0086400.dpx", true, true, 24,
     k720p24, 1250, 128, "Default - TimeCode"},
    {"ImageMagickCineonQuarterLutBurnIn", 5121, "convert base.png -depth 10 source/C001.0086400.cin", true, true, 24,
     k720p24, 1250, 128, "Default - TimeCode"},
    {"OiiotoolDpx16BitTwoThirdsLutBurnIn", 1921, "oiiotool base.png -d uint16 -o source/D002.0086400.dpx", true, true,
     24, k720p24, 1250, 128, "Default - TimeCode"},
};

using OddWidthTable = ConsoleRowTable<OddWidthRow>;

TEST_P(OddWidthTable, TheLastColumnIsKeptAsThePngTwinKeepsIt)
{
    const OddWidthRow& row = GetParam();
    const std::string w = std::to_string(row.width), last = std::to_string(row.width - 1);
    const std::string firstRed = std::to_string(row.width - row.redColumns);
    const std::string h = std::to_string(row.height), bottom = std::to_string(row.height - 1);
    std::string text;
    ASSERT_TRUE(RunIn(m_folder,
                      "convert -size " + w + "x" + h + " xc:'rgb(98,98,98)' -fill red -draw 'rectangle " +
                          firstRed + ",0 " + last + "," + bottom +
                          "' -depth 8 PNG24:base.png && mkdir -p twin/source && cp base.png "
                          "twin/source/P001.0086400.png",
                      text))
        << text;
    const fs::path lut = row.inverted ? m_folder / "invert.lut" : fs::path();
    if (row.inverted) {
        ASSERT_TRUE(RunIn(m_folder,
                          "awk 'BEGIN { for (i = 0; i < 1024; ++i) printf \"%.9f %.9f %.9f\\n\", (1023 - i) / 1023, "
                          "(1023 - i) / 1023, (1023 - i) / 1023 }' > invert.lut",
                          text))
            << text;
    }
    fs::path output;
    ASSERT_NO_FATAL_FAILURE(Transcode(row.command, row.videoFormat, output, lut, {}, row.codec, row.burnIn));
    // The twin through the same preset, in a folder of its own.
    const fs::path twin = m_folder / "twin";
    if (row.inverted) {
        // The grey and the red halves of an even picture through the same reader
        // and LUT: the colour of each in the middle of its half, over 2 columns.
        const fs::path probe = m_folder / "probe";
        fs::create_directories(probe / "source");
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", probe / "registry.db"));
        ASSERT_TRUE(RunIn(probe,
                          "convert -size 1280x720 xc:'rgb(98,98,98)' -fill red -draw 'rectangle 640,0 1279,719' "
                          "-depth 8 PNG24:base.png",
                          text))
            << text;
        fs::path probed;
        ASSERT_NO_FATAL_FAILURE(Transcode(row.command, k1080p24, probed, lut, probe));
        const auto colourAt = [&](int column) {
            const std::string bytes = RunProgram("ffmpeg -nostdin -v error -i " + Quoted(probed.string()) +
                                                 " -frames:v 1 -vf crop=2:ih:" + std::to_string(column) +
                                                 ":0 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
            if (bytes.size() != 2 * 1080 * 3)
                return std::string();
            double sums[3] = {};
            for (std::size_t at = 0; at < bytes.size(); ++at)
                sums[at % 3] += static_cast<unsigned char>(bytes[at]);
            const auto mean = [&](int k) { return std::to_string(std::lround(sums[k] / (2 * 1080))); };
            return "rgb(" + mean(0) + "," + mean(1) + "," + mean(2) + ")";
        };
        const std::string grey = colourAt(480), red = colourAt(1440);
        ASSERT_FALSE(grey.empty() || red.empty()) << probed;
        // The LUT changes the colours visibly: the grey is no longer the source's.
        ASSERT_NE(grey, "rgb(98,98,98)");
        ASSERT_TRUE(RunIn(m_folder,
                          "convert -size " + w + "x" + h + " xc:'" + grey + "' -fill '" + red +
                              "' -draw 'rectangle " + firstRed + ",0 " + last + "," + bottom +
                              "' -depth 8 PNG24:twin/source/P001.0086400.png",
                          text))
            << text;
    }
    ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", twin / "registry.db"));
    const fs::path twinBatch = twin / "batch.xml", twinOutput = twin / "out" / "clip.mxf";
    ASSERT_TRUE(RunIn(twin,
                      "TOVALINE_REGISTRY=" + Quoted((twin / "registry.db").string()) + " " +
                          Quoted((m_bin / "tvsample").string()) + " --scan source " + Quoted(twinBatch.string()) + " " +
                          Quoted(twinOutput.string()) + " " + std::to_string(row.videoFormat) + " 10 " +
                          std::to_string(row.codec),
                      text))
        << text;
    ASSERT_TRUE(RunConsole(twin, m_bin, twinBatch, text)) << text;
    // With a burn-in, the twin is drawn on too, in a folder of its own; the
    // last columns are held to the twin's with nothing drawn on it.
    const fs::path drawn = m_folder / "drawn";
    fs::path drawnOutput;
    if (row.burnIn) {
        fs::create_directories(drawn / "source");
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", drawn / "registry.db"));
        ASSERT_NO_FATAL_FAILURE(Transcode("cp ../twin/source/P001.0086400.png source/", row.videoFormat, drawnOutput,
                                          {}, drawn, row.codec, row.burnIn));
    }
    // The mean red, green and blue of each of the last 8 columns of the first
    // frame, over its rows.
    constexpr int kColumns = 8;
    const std::size_t outputRows = row.videoFormat == k720p24 ? 720 : 1080;
    const auto lastColumnBytes = [](const fs::path& file) {
        return RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) + " -frames:v 1 -vf crop=" +
                          std::to_string(kColumns) + ":ih:iw-" + std::to_string(kColumns) +
                          ":0 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
    };
    const std::string gotBytes = lastColumnBytes(output), expectedBytes = lastColumnBytes(twinOutput);
    const auto lastColumns = [&](const std::string& bytes) {
        std::vector<double> means(kColumns * 3, 0.0);
        const std::size_t rows = bytes.size() / (kColumns * 3);
        for (std::size_t at = 0; at < rows * kColumns * 3; ++at)
            means[at % (kColumns * 3)] += static_cast<unsigned char>(bytes[at]) / static_cast<double>(rows);
        return rows == outputRows ? means : std::vector<double>{};
    };
    const std::vector<double> got = lastColumns(gotBytes), expected = lastColumns(expectedBytes);
    ASSERT_EQ(got.size(), std::size_t(kColumns * 3)) << output;
    ASSERT_EQ(expected.size(), std::size_t(kColumns * 3)) << twinOutput;
    // How much redder than its green and blue column `c` (0 the first of the 8) is.
    const auto redness = [](const std::vector<double>& m, int c) {
        const auto at = static_cast<std::size_t>(3 * c);
        return m[at] - (m[at + 1] + m[at + 2]) / 2;
    };
    // The twin's last column is red (inverted, as far from it): the test's picture is what it says.
    ASSERT_GT(row.inverted ? -redness(expected, kColumns - 1) : redness(expected, kColumns - 1), 60.0);
    for (int c = 0; c < kColumns; ++c) {
        SCOPED_TRACE("column " + std::to_string(c - kColumns) + " from the right");
        if (row.inverted && c >= kColumns - 4 && c < kColumns - 1)
            continue;
        if (row.twinCodes) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[static_cast<std::size_t>(3 * c + k)], expected[static_cast<std::size_t>(3 * c + k)], 3)
                    << "RGB"[k];
        } else if (c < kColumns - 4) {
            // The grey before the scaler's ringing about the red column.
            EXPECT_NEAR(redness(got, c), redness(expected, c), 3);
        } else if (c >= kColumns - 2) {
            EXPECT_GT(redness(got, c), redness(expected, c) / 2);
        }
    }
    // The PSNR of the samples of `bytes` against those of `reference` at which
    // `taken(sample)` holds (each pixel's three).
    const auto psnrWhere = [](const std::string& bytes, const std::string& reference, const auto& taken) {
        double squares = 0;
        std::size_t samples = 0;
        for (std::size_t sample = 0; sample < std::min(bytes.size(), reference.size()); ++sample)
            if (taken(sample)) {
                const double d = static_cast<unsigned char>(bytes[sample]) -
                                 static_cast<double>(static_cast<unsigned char>(reference[sample]));
                squares += d * d;
                ++samples;
            }
        return samples == 0 ? 0.0 : squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * samples / squares);
    };
    // The last column's samples, row by row.
    const auto inLastColumn = [](std::size_t sample) { return sample % (kColumns * 3) >= (kColumns - 1) * 3; };
    if (row.twinCodes) {
        const double psnr = psnrWhere(gotBytes, expectedBytes, inLastColumn);
        std::printf("%s: the last column at %.1f dB against the twin's\n", row.name, psnr);
        EXPECT_GE(psnr, 40.0);
    }
    if (row.burnIn) {
        // The twin's own road with a burn-in (its RGB scaled in RGBA, drawn on and
        // taken into the pairs) keeps its last column as well.
        const std::string drawnBytes = lastColumnBytes(drawnOutput);
        ASSERT_EQ(drawnBytes.size(), expectedBytes.size()) << drawnOutput;
        const double drawnPsnr = psnrWhere(drawnBytes, expectedBytes, inLastColumn);
        std::printf("%s: the drawn twin's last column at %.1f dB against the twin's\n", row.name, drawnPsnr);
        EXPECT_GE(drawnPsnr, 40.0) << drawnOutput;
        // The burn-in is drawn on ours as on the twin: the pixels the burn-in
        // changes in the twin's first frame are ours at 40 dB or more.
        const auto frameBytes = [](const fs::path& file) {
            return RunProgram("ffmpeg -nostdin -v error -i " + Quoted(file.string()) +
                              " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
        };
        const std::string ours = frameBytes(output), plain = frameBytes(twinOutput), burnt = frameBytes(drawnOutput);
        const std::size_t pictureBytes = outputRows * (outputRows == 720 ? 1280 : 1920) * 3;
        ASSERT_EQ(ours.size(), pictureBytes) << output;
        ASSERT_EQ(plain.size(), pictureBytes) << twinOutput;
        ASSERT_EQ(burnt.size(), pictureBytes) << drawnOutput;
        std::vector<bool> changed(pictureBytes / 3);
        std::size_t drawnPixels = 0;
        for (std::size_t pixel = 0; pixel < changed.size(); ++pixel) {
            for (std::size_t k = 0; k < 3; ++k)
                changed[pixel] = changed[pixel] || std::abs(static_cast<unsigned char>(burnt[3 * pixel + k]) -
                                                            static_cast<unsigned char>(plain[3 * pixel + k])) > 24;
            drawnPixels += changed[pixel] ? 1 : 0;
        }
        // The timecode's box and digits, more than a few hundred pixels.
        EXPECT_GT(drawnPixels, 1000u);
        const double burnPsnr = psnrWhere(ours, burnt, [&](std::size_t sample) { return changed[sample / 3]; });
        std::printf("%s: %zu pixels drawn, at %.1f dB against the drawn twin's\n", row.name, drawnPixels, burnPsnr);
        EXPECT_GE(burnPsnr, 40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(OddWidth, OddWidthTable, ::testing::ValuesIn(kOddWidthRows),
                         [](const ::testing::TestParamInfo<OddWidthRow>& info) {
                             return std::string(info.param.name);
                         });

// The timecode road: a drop-frame source, a batch whose DropFrame was set by hand,
// a movie's timecode past 24 hours (rolled over at midnight) and a Broadcast Wave
// file's time reference (counted at the rate its iXML chunk names, else at 24
// frames a second, which the report says) each come out where the source put
// them. Each row makes a small source (DPX frames from OpenImageIO with their
// timecode word and rate written into the header by hand, movies and sound from
// FFmpeg), writes its batch file through the library's scan and runs the console
// program; then ffprobe prints the output's timecode, every MXF timecode
// component of the output (read from its bytes) carries the drop-frame flag and
// rounded base of the source, mediainfo counts drop frame as well, and our own
// scan of the output reads the start and its drop-frame flag back.
struct TimecodeRow {
    const char* name;
    const char* command; // makes the source in "source"
    // Written by hand into the two DPX frames made, when given: the timecode words and the rate.
    std::uint32_t words[2];
    float rate;
    int videoFormat;
    bool dropFrameByHand; // the batch's DropFrame is set to true before the run
    const char* output;   // in "out"
    const char* timecode; // as ffprobe prints it
    bool dropFrame;
    int roundedBase;
    // The movie's timecode track is flagged drop frame by hand after it is made.
    bool flagTrackDropFrame = false;
    // What the scan's report says of each source file's drop-frame flag, if
    // anything, before the file's timecode (01:00:00:00 and on, a frame a file).
    const char* kept = nullptr;
    // The clip's start as the scan's report gives it, where the row tells it.
    const char* reported = nullptr;
    // The report names the clip's tape after the source's folder, as for any timecode.
    bool folderTape = false;
    // The TIMECODE_RATE of an iXML chunk put behind each sound file's samples, when given.
    const char* ixmlRate = nullptr;
    // What the scan's report says of the rate a sound file's start is counted at, if anything.
    const char* rateNote = nullptr;
    // The TIMECODE_FLAG of that iXML chunk; NDF where not given.
    const char* ixmlFlag = "NDF";
};

void PrintTo(const TimecodeRow& row, std::ostream* out)
{
    *out << row.name;
}

constexpr int k720p23976 = 0;
constexpr int k720p25 = 2;
constexpr int k720p2997 = 3;
constexpr int k720p30 = 4;
constexpr int k720p50 = 5;
constexpr int k720p5994 = 6;
constexpr int k720p60 = 7;

#define TV_DPX_PAIR                                                                                                    \
    "oiiotool --pattern fill:top=0.2,0.4,0.6:bottom=0.8,0.6,0.2 64x36 3 -d uint10 -o source/D001.0086400.dpx && "      \
    "oiiotool --pattern fill:top=0.3,0.4,0.6:bottom=0.8,0.6,0.3 64x36 3 -d uint10 -o source/D001.0086401.dpx"
#define TV_MOVIE_2997                                                                                                  \
    "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=30000/1001 -frames:v 2 -c:v prores_ks "
#define TV_MOVIE_AT(rate)                                                                                              \
    "ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x36:rate=" rate " -frames:v 2 -c:v prores_ks "
#define TV_DROP_SET_ASIDE(rate)                                                                                        \
    "Kept: its timecode is flagged drop frame, which has no meaning at " rate " frames a second; it is read as "
#define TV_BWF_HOUR_OF_NTSC_FRAMES                                                                                     \
    "ffmpeg -nostdin -v error -f lavfi -i sine=sample_rate=48000 -t 0.08 -c:a pcm_s16le -write_bext 1 "              \
    "-metadata time_reference=172972800 source/S001.wav"
// A Broadcast Wave file whose time reference is `samples` at 48 kHz.
#define TV_BWF_AT(samples)                                                                                             \
    "ffmpeg -nostdin -v error -f lavfi -i sine=sample_rate=48000 -t 0.08 -c:a pcm_s16le -write_bext 1 "              \
    "-metadata time_reference=" samples " source/S001.wav"
// A sound clip's row: its side audio's first file starts at `timecode`, as the report gives it.
#define BWF_ROW(name, samples, format, timecode, drop, base, rate, flag)                                              \
    {name, TV_BWF_AT(samples), {}, 0, format, false, "clip_audio_0.mxf", timecode, drop, base, false, nullptr,        \
     timecode, false, rate, nullptr, flag}
#define TV_COUNTED_AT_24                                                                                               \
    "it names no rate for the timecode its time reference counts (as an iXML chunk's TIMECODE_RATE does): its "      \
    "start is counted at 24 frames a second"
// Two DPX frames whose words count on from `first`, and what the road makes of them.
#define LABELS_PAST_THIRTY(name, first, rate, format, timecode, drop, base, reported)                                 \
    {name, TV_DPX_PAIR, {first, first + 1}, rate, format, false, "clip.mxf", timecode, drop, base, false, nullptr,   \
     reported}

// Words: BCD digits with drop frame 0x40 beside the frames; at 59.94 the digits
// count frame pairs and the field mark 0x8000 marks the second of a pair.
const TimecodeRow kTimecodeRows[] = {
    {"Dpx2997DropFrame",
     TV_DPX_PAIR,
     {0x01000040u, 0x01000041u},
     29.97f,
     k720p2997,
     false,
     "clip.mxf",
     "01:00:00;00",
     true,
     30},
    {"Dpx2997NonDrop",
     TV_DPX_PAIR,
     {0x01000000u, 0x01000001u},
     29.97f,
     k720p2997,
     false,
     "clip.mxf",
     "01:00:00:00",
     false,
     30},
    {"Dpx5994DropFrame",
     TV_DPX_PAIR,
     {0x00595968u, 0x0059D968u},
     59.94f,
     k720p5994,
     false,
     "clip.mxf",
     "00:59:59;56",
     true,
     60},
    {"MovDropFrame",
     TV_MOVIE_2997 "-timecode '00:59:59;20' source/M001.mov",
     {},
     0,
     k720p2997,
     false,
     "clip.mxf",
     "00:59:59;20",
     true,
     30},
    {"BatchDropFrameByHand",
     TV_MOVIE_2997 "-timecode 01:00:00:00 source/M002.mov",
     {},
     0,
     k720p2997,
     true,
     "clip.mxf",
     "01:00:00;00",
     true,
     30},
    // Drop frame counts only at 29.97 and 59.94: a timecode track flagged so at
    // another rate (as some cameras write it, and FFmpeg then names no start)
    // and a DPX header flagged so at 25 keep their start as non-drop, and the
    // scan says so.
    {"MovTimecodeTrack23976FlaggedDrop",
     TV_MOVIE_AT("24000/1001") "-timecode 01:00:00:00 source/M003.mov",
     {},
     0,
     k720p23976,
     false,
     "clip.mxf",
     "01:00:00:00",
     false,
     24,
     true,
     TV_DROP_SET_ASIDE("23.976")},
    {"MovTimecodeTrack24FlaggedDrop",
     TV_MOVIE_AT("24") "-timecode 01:00:00:00 source/M004.mov",
     {},
     0,
     k720p24,
     false,
     "clip.mxf",
     "01:00:00:00",
     false,
     24,
     true,
     TV_DROP_SET_ASIDE("24")},
    {"MovTimecodeTrack25FlaggedDrop",
     TV_MOVIE_AT("25") "-timecode 01:00:00:00 source/M005.mov",
     {},
     0,
     k720p25,
     false,
     "clip.mxf",
     "01:00:00:00",
     false,
     25,
     true,
     TV_DROP_SET_ASIDE("25")},
    {"Dpx25FlaggedDrop",
     TV_DPX_PAIR,
     {0x01000040u, 0x01000041u},
     25.0f,
     k720p25,
     false,
     "clip.mxf",
     "01:00:00:00",
     false,
     25,
     false,
     TV_DROP_SET_ASIDE("25")},
    // Above 30 a count of frames runs to 49 or 59, its tens of 40 in the bit that
    // flags drop frame at other rates, and runs on into the next second.
    {"Dpx50CountingFramesPastForty",
     TV_DPX_PAIR,
     {0x01000049u, 0x01000100u},
     50.0f,
     k720p50,
     false,
     "clip.mxf",
     "01:00:00:49",
     false,
     50},
    {"Dpx60CountingFramesPastForty",
     TV_DPX_PAIR,
     {0x01000059u, 0x01000100u},
     60.0f,
     k720p60,
     false,
     "clip.mxf",
     "01:00:00:59",
     false,
     60},
    // Labels past 30 at every rate above 30, the first frame 00:10:00:35 (and
    // :42 at 48, its tens of 40 in the drop-frame bit): the clip starts at that
    // label, and an output at the clip's rate too. No output runs at 48: on a 24
    // one the label's frames run on into the next second, as every rate's do.
    LABELS_PAST_THIRTY("Dpx48LabelsPastThirty", 0x00100035u, 48.0f, k720p24, "00:10:01:11", false, 24, "00:10:00:35"),
    LABELS_PAST_THIRTY("Dpx48LabelsPastForty", 0x00100042u, 48.0f, k720p24, "00:10:01:18", false, 24, "00:10:00:42"),
    LABELS_PAST_THIRTY("Dpx50LabelsPastThirty", 0x00100035u, 50.0f, k720p50, "00:10:00:35", false, 50, "00:10:00:35"),
    LABELS_PAST_THIRTY("Dpx5994LabelsPastThirty", 0x00100035u, 59.94f, k720p5994, "00:10:00:35", false, 60,
                       "00:10:00:35"),
    LABELS_PAST_THIRTY("Dpx5994DropFrameLabelsPastThirty", 0x00100075u, 59.94f, k720p5994, "00:10:00;35", true, 60,
                       "00:10:00;35"),
    LABELS_PAST_THIRTY("Dpx60LabelsPastThirty", 0x00100035u, 60.0f, k720p60, "00:10:00:35", false, 60, "00:10:00:35"),
    {"MovDropFrame5994",
     TV_MOVIE_AT("60000/1001") "-timecode '01:00:00;00' source/M006.mov",
     {},
     0,
     k720p5994,
     false,
     "clip.mxf",
     "01:00:00;00",
     true,
     60},
    {"MovTimecodeTrack2997DropFrameFlagged",
     TV_MOVIE_2997 "-timecode '01:00:00;00' source/M007.mov",
     {},
     0,
     k720p2997,
     false,
     "clip.mxf",
     "01:00:00;00",
     true,
     30,
     true},
    // A timecode track that counts past 24 hours rolls over at midnight, at every
    // rate, drop frame or not, and the clip's tape is its folder's.
    {"MovPast24Hours25", TV_MOVIE_AT("25") "-timecode 24:00:00:05 source/M008.mov", {}, 0, k720p25, false, "clip.mxf",
     "00:00:00:05", false, 25, false, nullptr, "00:00:00:05", true},
    {"MovPast24Hours23976", TV_MOVIE_AT("24000/1001") "-timecode 24:59:59:23 source/M009.mov", {}, 0, k720p23976,
     false, "clip.mxf", "00:59:59:23", false, 24, false, nullptr, "00:59:59:23", true},
    {"MovPast24Hours2997DropFrame", TV_MOVIE_2997 "-timecode '24:10:00;00' source/M010.mov", {}, 0, k720p2997, false,
     "clip.mxf", "00:10:00;00", true, 30, false, nullptr, "00:10:00;00", true},
    {"MovPast24Hours5994DropFrame", TV_MOVIE_AT("60000/1001") "-timecode '25:00:00;10' source/M011.mov", {}, 0,
     k720p5994, false, "clip.mxf", "01:00:00;10", true, 60, false, nullptr, "01:00:00;10", true},
    {"MovPast24Hours50", TV_MOVIE_AT("50") "-timecode 34:00:00:00 source/M012.mov", {}, 0, k720p50, false, "clip.mxf",
     "10:00:00:00", false, 50, false, nullptr, "10:00:00:00", true},
    // 48000 samples a second for an hour; a sound clip writes its side audio only.
    {"BwfTimeReference",
     "ffmpeg -nostdin -v error -f lavfi -i sine=sample_rate=48000 -t 0.08 -c:a pcm_s16le -write_bext 1 "
     "-metadata time_reference=172800000 source/S001.wav",
     {},
     0,
     k720p25,
     false,
     "clip_audio_0.mxf",
     "01:00:00:00",
     false,
     25,
     false,
     nullptr,
     "01:00:00:00",
     false,
     nullptr,
     TV_COUNTED_AT_24},
    // An hour of 23.976 or 29.97 frames, 3,603.6 s: counted at the rate its iXML
    // chunk names, by the report and the batch alike; without one the report
    // counts it at 24 and says so, and the batch at its preset's rate.
    {"BwfTimeReference23976ByItsIxmlRate", TV_BWF_HOUR_OF_NTSC_FRAMES, {}, 0, k720p23976, false, "clip_audio_0.mxf",
     "01:00:00:00", false, 24, false, nullptr, "01:00:00:00", false, "24000/1001"},
    {"BwfTimeReference2997ByItsIxmlRate", TV_BWF_HOUR_OF_NTSC_FRAMES, {}, 0, k720p2997, false, "clip_audio_0.mxf",
     "01:00:00:00", false, 30, false, nullptr, "01:00:00:00", false, "30000/1001"},
    {"BwfTimeReference25ByItsIxmlRate",
     "ffmpeg -nostdin -v error -f lavfi -i sine=sample_rate=48000 -t 0.08 -c:a pcm_s16le -write_bext 1 "
     "-metadata time_reference=172800000 source/S001.wav",
     {}, 0, k720p25, false, "clip_audio_0.mxf", "01:00:00:00", false, 25, false, nullptr, "01:00:00:00", false,
     "25/1"},
    {"BwfTimeReference23976WithoutARate", TV_BWF_HOUR_OF_NTSC_FRAMES, {}, 0, k720p23976, false, "clip_audio_0.mxf",
     "01:00:00:00", false, 24, false, nullptr, "01:00:03:14", false, nullptr, TV_COUNTED_AT_24},
    {"BwfTimeReference23976ByARateOfNoPreset", TV_BWF_HOUR_OF_NTSC_FRAMES, {}, 0, k720p23976, false,
     "clip_audio_0.mxf", "01:00:00:00", false, 24, false, nullptr, "01:00:03:14", false, "48/1",
     "its iXML chunk names a timecode rate of 48/1 frames a second, at which no output preset runs: its start is "
     "counted at 24 frames a second"},
    // A time reference counted in drop-frame labels where the iXML chunk says DF:
    // an hour (107,892 frames of 1,601.6 samples at 29.97, 215,784 of 800.8 at
    // 59.94, the frame's first whole sample), ten minutes, whose labels skip
    // none, the first frame of a minute that skips two (00:01:00;02, 1,800
    // frames), and the day's last frame and the one after it, which is
    // midnight's. The same samples counted non-drop where it says NDF.
    BWF_ROW("BwfDropFrame2997AtAnHour", "172799828", k720p2997, "01:00:00;00", true, 30, "30000/1001", "DF"),
    BWF_ROW("BwfDropFrame2997AtTenMinutes", "28799972", k720p2997, "00:10:00;00", true, 30, "30000/1001", "DF"),
    BWF_ROW("BwfNonDrop2997AtTenMinutesOfDropFrame", "28799972", k720p2997, "00:09:59:12", false, 30, "30000/1001",
            "NDF"),
    BWF_ROW("BwfDropFrame2997PastASkippedMinute", "2882880", k720p2997, "00:01:00;02", true, 30, "30000/1001", "DF"),
    BWF_ROW("BwfNonDrop2997PastAMinute", "2882880", k720p2997, "00:01:00:00", false, 30, "30000/1001", "NDF"),
    BWF_ROW("BwfDropFrame2997LastFrameOfTheDay", "4147194252", k720p2997, "23:59:59;29", true, 30, "30000/1001", "DF"),
    BWF_ROW("BwfDropFrame2997AtMidnight", "4147195853", k720p2997, "00:00:00;00", true, 30, "30000/1001", "DF"),
    // Non-drop labels at 23.976 and 29.97 run past 24 hours of samples: the
    // day's last frame lies 86,486.4 s after midnight.
    BWF_ROW("BwfNonDrop2997LastFrameOfTheDay", "4151345599", k720p2997, "23:59:59:29", false, 30, "30000/1001",
            "NDF"),
    BWF_ROW("BwfNonDrop23976LastFrameOfTheDay", "4151345198", k720p23976, "23:59:59:23", false, 24, "24000/1001",
            "NDF"),
    BWF_ROW("BwfDropFrame5994AtAnHour", "172799828", k720p5994, "01:00:00;00", true, 60, "60000/1001", "DF"),
    BWF_ROW("BwfDropFrame5994AtTenMinutes", "28799972", k720p5994, "00:10:00;00", true, 60, "60000/1001", "DF"),
    BWF_ROW("BwfNonDrop5994AtAnHour", "172972800", k720p5994, "01:00:00:00", false, 60, "60000/1001", "NDF"),
    BWF_ROW("BwfNonDrop30AtAnHour", "172800000", k720p30, "01:00:00:00", false, 30, "30/1", "NDF"),
    // Drop frame at a rate that has none: counted non-drop, and the scan says so.
    {"BwfDropFrameFlaggedAt25", TV_BWF_AT("172800000"), {}, 0, k720p25, false, "clip_audio_0.mxf", "01:00:00:00",
     false, 25, false, TV_DROP_SET_ASIDE("25"), "01:00:00:00", false, "25/1", nullptr, "DF"},
    {"BwfDropFrameFlaggedAt23976", TV_BWF_HOUR_OF_NTSC_FRAMES, {}, 0, k720p23976, false, "clip_audio_0.mxf",
     "01:00:00:00", false, 24, false, TV_DROP_SET_ASIDE("23.976"), "01:00:00:00", false, "24000/1001", nullptr, "DF"},
};

#undef LABELS_PAST_THIRTY
#undef TV_DPX_PAIR
#undef TV_MOVIE_2997
#undef TV_MOVIE_AT
#undef TV_DROP_SET_ASIDE
#undef TV_BWF_HOUR_OF_NTSC_FRAMES
#undef TV_COUNTED_AT_24
#undef TV_BWF_AT
#undef BWF_ROW

// Each timecode component of an MXF file, read from its bytes: its rounded
// base and drop-frame flag (local tags 0x1502 and 0x1503).
std::vector<std::pair<int, int>> TimecodeComponents(const fs::path& path)
{
    std::vector<std::pair<int, int>> components;
    for (const auto& items : LocalSets(path, 0x14)) {
        const auto base = items.find(0x1502);
        const auto drop = items.find(0x1503);
        components.emplace_back(base != items.end() && base->second.size() == 2 ? base->second[0] << 8 | base->second[1]
                                                                                : -1,
                                drop != items.end() && drop->second.size() == 1 ? drop->second[0] : -1);
    }
    return components;
}

// Writes a DPX file's timecode word and frame rate into its television header,
// in the byte order its magic number gives.
bool PatchDpxTimecode(const fs::path& path, std::uint32_t word, float rate)
{
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file)
        return false;
    std::uint8_t magic[4] = {};
    bool ok = std::fread(magic, 1, 4, file) == 4;
    const bool big = magic[0] == 'S';
    std::uint32_t rateBits = 0;
    std::memcpy(&rateBits, &rate, 4);
    for (const auto& [at, value] : {std::pair{1920L, word}, std::pair{1940L, rateBits}}) {
        std::uint8_t field[4];
        for (int i = 0; i < 4; ++i)
            field[i] = static_cast<std::uint8_t>(value >> (big ? 24 - 8 * i : 8 * i));
        ok = ok && std::fseek(file, at, SEEK_SET) == 0 && std::fwrite(field, 1, 4, file) == 4;
    }
    return std::fclose(file) == 0 && ok;
}

// Sets the drop-frame flag (bit 0 of the flags) of every QuickTime timecode
// sample description in the file: "tmcd" with six reserved bytes and data
// reference 1, then four reserved bytes before the flags.
bool FlagTimecodeTrackDropFrame(const fs::path& path)
{
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (!file)
        return false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const std::uint8_t entry[12] = {'t', 'm', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 1};
    int flagged = 0;
    bool ok = true;
    for (std::size_t at = 0; at + 20 <= bytes.size(); ++at) {
        if (!std::equal(entry, entry + 12, bytes.begin() + static_cast<std::ptrdiff_t>(at)))
            continue;
        const std::uint8_t last = bytes[at + 19] | 1;
        ok = ok && std::fseek(file, static_cast<long>(at + 19), SEEK_SET) == 0 && std::fwrite(&last, 1, 1, file) == 1;
        ++flagged;
    }
    return std::fclose(file) == 0 && ok && flagged == 1;
}

// The text of an element of a batch file.
std::string BatchValue(const std::string& text, const std::string& tag)
{
    const std::size_t start = text.find("<" + tag + ">");
    const std::size_t end = text.find("</" + tag + ">");
    if (start == std::string::npos || end == std::string::npos || end < start)
        return "(no " + tag + ")";
    return text.substr(start + tag.size() + 2, end - start - tag.size() - 2);
}

class TimecodeRoadTable : public ::testing::TestWithParam<TimecodeRow> {
protected:
    void SetUp() override
    {
        m_bin = TOVALINE_BIN_DIR;
        if (const std::string missing = MissingForTheRoad(m_bin); !missing.empty())
            GTEST_SKIP() << missing;
        m_folder = tovaline_test::MakeTempFolder(std::string("timecode_road_") + GetParam().name);
        fs::create_directories(m_folder / "source");
        ASSERT_TRUE(tovaline_test::CopyRegistryDatabase(m_bin / ".." / "registry.db", m_folder / "registry.db"));
    }
    void TearDown() override
    {
        if (!m_folder.empty() && !HasFailure()) {
            std::error_code ignored;
            fs::remove_all(m_folder, ignored);
        }
    }

    // The batch file of the one clip in `source` (sent to `output`), as the library's scan writes it.
    bool Scan(const std::string& source, const fs::path& batch, const fs::path& output, int videoFormat,
              std::string& text) const
    {
        return RunIn(m_folder,
                     "TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                         Quoted((m_bin / "tvsample").string()) + " --scan " + Quoted(source) + " " +
                         Quoted(batch.string()) + " " + Quoted(output.string()) + " " + std::to_string(videoFormat) +
                         " 8 1",
                     text);
    }

    fs::path m_bin;
    fs::path m_folder;
};

TEST_P(TimecodeRoadTable, OutputsStartWhereTheSourceDoesAndCountAsItDoes)
{
    const TimecodeRow& row = GetParam();
    std::string text;
    ASSERT_TRUE(RunIn(m_folder, row.command, text)) << text;
    if (row.words[0] != 0 || row.words[1] != 0) {
        for (int n = 0; n < 2; ++n) {
            ASSERT_TRUE(PatchDpxTimecode(m_folder / "source" / ("D001.008640" + std::to_string(n) + ".dpx"),
                                         row.words[n], row.rate));
        }
    }
    if (row.flagTrackDropFrame) {
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder / "source"))
            ASSERT_TRUE(FlagTimecodeTrackDropFrame(entry.path())) << entry.path();
    }
    if (row.ixmlRate) {
        // A recorder's iXML chunk behind the samples, the RIFF size grown by it.
        const std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><BWFXML><SPEED><TIMECODE_RATE>") +
                                row.ixmlRate + "</TIMECODE_RATE><TIMECODE_FLAG>" + row.ixmlFlag +
                                "</TIMECODE_FLAG></SPEED></BWFXML>";
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder / "source")) {
            std::string bytes = ReadText(entry.path());
            ASSERT_EQ(bytes.size() % 2, 0u);
            std::string chunk = "iXML";
            for (int i = 0; i < 4; ++i)
                chunk += static_cast<char>(xml.size() >> (8 * i));
            chunk += xml + (xml.size() % 2 ? std::string(1, '\0') : std::string());
            bytes += chunk;
            for (int i = 0; i < 4; ++i)
                bytes[4 + static_cast<std::size_t>(i)] = static_cast<char>((bytes.size() - 8) >> (8 * i));
            ASSERT_TRUE(WriteText(entry.path(), bytes));
        }
    }
    // The scan's report says, for each file of the source, where its drop-frame flag was set aside.
    {
        std::vector<std::string> said;
        std::vector<std::string> starts;
        std::vector<std::string> tapes;
        std::vector<std::string> rateNotes;
        // A clip line's fields: kind, name, frames, tape, start.
        const auto clipTape = [](const std::string& line) {
            std::size_t at = 0;
            for (int field = 0; field < 3; ++field)
                at = line.find('\t', at) + 1;
            return line.substr(at, line.find('\t', at) - at);
        };
        for (const std::string& line :
             Lines(RunProgram("cd " + Quoted(m_folder.string()) +
                              " && TOVALINE_REGISTRY=" + Quoted((m_folder / "registry.db").string()) + " " +
                              Quoted((m_bin / "tvsample").string()) + " --report source 2>&1")))
            if (line.rfind("cleaned\t", 0) == 0 && line.find("drop frame") != std::string::npos) {
                said.push_back(line);
            } else if (line.rfind("cleaned\t", 0) == 0 && line.find("its start is counted at") != std::string::npos) {
                rateNotes.push_back(line);
            } else if (line.rfind("clip\t", 0) == 0) {
                starts.push_back(line.substr(line.rfind('\t') + 1));
                tapes.push_back(clipTape(line));
            }
        std::sort(said.begin(), said.end());
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder / "source"))
            files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        std::vector<std::string> expected;
        for (std::size_t n = 0; row.kept && n < files.size(); ++n)
            expected.push_back("cleaned\t" + files[n].string() + "\t" + row.kept +
                               "01:00:00:" + Padded(static_cast<int>(n), 2) + ", non-drop");
        EXPECT_EQ(said, expected);
        if (row.reported) {
            EXPECT_EQ(starts, std::vector<std::string>{row.reported});
        }
        if (row.folderTape) {
            EXPECT_EQ(tapes, std::vector<std::string>{"source"});
        }
        std::vector<std::string> expectedNotes;
        for (std::size_t n = 0; row.rateNote && n < files.size(); ++n)
            expectedNotes.push_back("cleaned\t" + files[n].string() + "\tKept: " + row.rateNote);
        EXPECT_EQ(rateNotes, expectedNotes);
    }
    const fs::path batch = m_folder / "batch.xml";
    ASSERT_TRUE(Scan("source", batch, m_folder / "out" / "clip.mxf", row.videoFormat, text)) << text;
    if (row.dropFrameByHand) {
        std::string edited = ReadText(batch);
        const std::string off = "<DropFrame>false</DropFrame>";
        const std::size_t at = edited.find(off);
        ASSERT_NE(at, std::string::npos) << edited;
        edited.replace(at, off.size(), "<DropFrame>true</DropFrame>");
        ASSERT_TRUE(WriteText(batch, edited));
    }
    ASSERT_TRUE(RunConsole(m_folder, m_bin, batch, text)) << text;
    const fs::path output = m_folder / "out" / row.output;
    ASSERT_TRUE(fs::exists(output)) << text;

    // ffprobe follows the file's source clip onto its tape; mediainfo shows the
    // tape track's own start, with the drop-frame separator where it counts so.
    EXPECT_EQ(Lines(RunProgram("ffprobe -v error -show_entries format_tags=timecode:stream_tags=timecode "
                               "-of default=nw=1:nk=1 " +
                               Quoted(output.string()) + " 2>/dev/null")),
              std::vector<std::string>{row.timecode});
    const std::string mediaInfo = MediaInfoField(output.string(), "Other", "TimeCode_FirstFrame");
    EXPECT_EQ(mediaInfo, row.dropFrame ? "00:00:00;00" : "00:00:00:00");
    const std::vector<std::pair<int, int>> components = TimecodeComponents(output);
    ASSERT_FALSE(components.empty()) << output;
    for (const auto& [base, drop] : components) {
        EXPECT_EQ(base, row.roundedBase);
        EXPECT_EQ(drop, row.dropFrame ? 1 : 0);
    }

    // Our own scan of the output reads its start and drop-frame flag back.
    fs::remove(batch);
    const fs::path again = m_folder / "again.xml";
    ASSERT_TRUE(Scan("out", again, m_folder / "again" / "clip.mxf", row.videoFormat, text)) << text;
    const std::string reread = ReadText(again);
    EXPECT_EQ(BatchValue(reread, "TC_Start"), row.timecode) << reread;
    EXPECT_EQ(BatchValue(reread, "DropFrame"), row.dropFrame ? "true" : "false") << reread;
}

INSTANTIATE_TEST_SUITE_P(TimecodeRoad, TimecodeRoadTable, ::testing::ValuesIn(kTimecodeRows),
                         [](const ::testing::TestParamInfo<TimecodeRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
