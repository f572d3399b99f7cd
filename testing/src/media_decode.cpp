// The independent readers' runs, compiled once for every test program that checks media with them.
#include <tovaline_testing/media_decode.h>

#include <fstream>
#include <iterator>

namespace tovaline_test::media {

// Checks media by running ffmpeg, ffprobe and mediainfo through the shell and reading numbers out
// of their text. The readers build a command, pass file paths through Quoted, and hand it to
// RunProgram, which collects the output. A measurement that cannot be read comes back as -1 or as
// an empty result. RewriteEditList works differently: it loads a movie, replaces its edit list in
// memory and writes the file back.
bool HaveProgram(const std::string& name)
{
    // The shell's own lookup exits with zero when it finds the program. The name goes in unquoted,
    // so it must be a plain word.
    const std::string probe = "command -v " + name + " >/dev/null 2>&1";
    return std::system(probe.c_str()) == 0;
}

std::string RunProgram(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        // This -1 means the pipe did not open. Otherwise the status is what pclose returns, a wait
        // status and not an exit code: an exit code of 1 arrives as 256 on Linux.
        if (status)
            *status = -1;
        return out;
    }
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    // Appending by length keeps zero bytes and short reads intact.
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        out.append(buffer.data(), n);
    const int code = ::pclose(pipe);
    if (status)
        *status = code;
    return out;
}

std::string Quoted(const std::string& path)
{
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so it closes them, adds an escaped quote and
    // opens them again: a'b becomes 'a'\''b'.
    for (char c : path)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> TabFields(const std::string& line)
{
    std::vector<std::string> fields;
    for (std::size_t at = 0;;) {
        const std::size_t tab = line.find('\t', at);
        // At the last field tab is npos, and the huge length is cut to the rest of the line. Two
        // tabs in a row give an empty field, and an empty line gives one empty field.
        fields.push_back(line.substr(at, tab - at));
        if (tab == std::string::npos)
            return fields;
        at = tab + 1;
    }
}

double LowestPsnr(const std::string& file, const RawPictures& source, const std::string& sourceFilter,
                  const std::string& fileFilter)
{
    const std::string size = std::to_string(source.width) + "x" + std::to_string(source.height);
    // The comma is added here, so these filters are passed without one, unlike those of FramePsnr
    // and FramePsnrs.
    const std::string reference = sourceFilter.empty() ? "" : sourceFilter + ",";
    const std::string decoded = fileFilter.empty() ? "" : fileFilter + ",";
    // Raw video has no header, so its pixel format and size must stand before its own -i. The
    // summary goes to the error stream, hence the redirection.
    const std::string command = "ffmpeg -hide_banner -nostats -i " + Quoted(file) + " -f rawvideo -pix_fmt " +
                                source.pixelFormat + " -s " + size + " -i " + Quoted(source.path) + " -lavfi \"[0:v]" +
                                decoded + "format=yuv444p16[a];[1:v]" + reference +
                                "format=yuv444p16[b];[a][b]psnr\" -f null - 2>&1";
    const std::string out = RunProgram(command);
    // The last match is taken because the summary comes at the end; the 5 below skips " min:".
    // Identical pictures print "inf", which strtod turns into infinity, not the 1000 that
    // FramePsnr gives.
    const std::size_t at = out.rfind(" min:");
    if (at == std::string::npos)
        return -1;
    return std::strtod(out.c_str() + at + 5, nullptr);
}

std::string ProbeStreamField(const std::string& file, const std::string& field, const std::string& kind)
{
    // Selects the first stream of the given kind. Error text is discarded, so a failed probe may
    // look like an empty field.
    std::string out =
        RunProgram("ffprobe -v error -err_detect explode -count_frames -select_streams " + kind +
                   ":0 -show_entries stream=" + field + " -of default=nw=1:nk=1 " + Quoted(file) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string MediaInfoField(const std::string& file, const std::string& section, const std::string& parameter)
{
    // The doubled backslash leaves \n for mediainfo itself to expand, which puts the values of
    // several tracks on separate lines.
    std::string out =
        RunProgram("mediainfo --Inform=\"" + section + ";%" + parameter + "%\\n\" " + Quoted(file) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

namespace {

// Both sides of a frame comparison brought to the output's size in 16-bit RGB.
std::string FitForComparison(int width, int height)
{
    return "format=rgba64le,scale=" + std::to_string(width) + ":" + std::to_string(height) +
           ":flags=bicubic,format=gbrp16le";
}

} // namespace

double FramePsnr(const std::string& decoded, const std::string& source, int frame, int width, int height,
                 const std::string& decodedFilter, const std::string& sourceFilter)
{
    // The frames are taken by number whatever their time stamps, which an
    // elementary stream or a movie with sound may start elsewhere.
    const std::string pick = "select=eq(n\\," + std::to_string(frame) + "),setpts=0,";
    const std::string fit = FitForComparison(width, height);
    // The caller's filters are joined directly to the next one, so a filter that is not empty must
    // end in a comma. Setting both chosen frames to time 0 makes psnr pair them, and frame numbers
    // start at 0.
    const std::string graph =
        "[0:v]" + decodedFilter + pick + fit + "[a];[1:v]" + sourceFilter + pick + fit + "[b];[a][b]psnr";
    int status = 0;
    const std::string text = RunProgram("ffmpeg -nostdin -hide_banner -i " + Quoted(decoded) + " -i " + Quoted(source) +
                                            " -filter_complex " + Quoted(graph) + " -frames:v 1 -f null - 2>&1",
                                        &status);
    const std::size_t at = text.find("average:");
    if (status != 0 || at == std::string::npos)
        return -1;
    // Identical frames have no error and print "inf"; 1000 stands for that, so the result stays
    // finite. The offset 8 is the length of "average:".
    if (text.compare(at + 8, 3, "inf") == 0)
        return 1000;
    return std::strtod(text.c_str() + at + 8, nullptr);
}

std::vector<double> FramePsnrs(const std::string& decoded, const std::string& source, int width, int height,
                               const std::string& decodedFilter, const std::string& sourceFilter)
{
    // Each side's frames are numbered in the order they are decoded and paired by
    // that number, whatever their time stamps.
    const std::string number = "settb=1/25,setpts=N,";
    const std::string fit = FitForComparison(width, height);
    // The per-frame figures go to standard output, and the comparison stops with the shorter side:
    // 10 frames against 8 give 8 values, so a caller must check the count to notice missing
    // frames.
    const std::string graph = "[0:v]" + decodedFilter + number + fit + "[a];[1:v]" + sourceFilter + number + fit +
                              "[b];[a][b]psnr=stats_file=-:shortest=1";
    int status = 0;
    const std::string text = RunProgram("ffmpeg -nostdin -hide_banner -v error -i " + Quoted(decoded) + " -i " +
                                            Quoted(source) + " -filter_complex " + Quoted(graph) + " -f null - 2>&1",
                                        &status);
    std::vector<double> psnrs;
    // A failed run gives an empty list even when some frames were already measured.
    if (status != 0)
        return psnrs;
    for (std::size_t at = text.find("psnr_avg:"); at != std::string::npos; at = text.find("psnr_avg:", at + 1))
        psnrs.push_back(text.compare(at + 9, 3, "inf") == 0 ? 1000 : std::strtod(text.c_str() + at + 9, nullptr));
    return psnrs;
}

int DecodedFrameCount(const std::string& path)
{
    int status = 0;
    const std::string text = RunProgram("ffprobe -v error -err_detect explode -count_frames -select_streams v:0 "
                                        "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                            Quoted(path),
                                        &status);
    // A failed run or empty output gives -1, so it cannot be mistaken for a stream of zero frames.
    return status == 0 && !text.empty() ? std::atoi(text.c_str()) : -1;
}

bool RewriteEditList(const std::string& path, const std::vector<MovieEdit>& edits)
{
    std::string data;
    {
        // The block closes the input before the same path is opened for truncation below.
        std::ifstream in(path, std::ios::binary);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof())
            return false;
    }
    // Box numbers are big-endian. Going through unsigned char keeps bytes of 0x80 and above from
    // being sign-extended into the higher bits.
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 8 |
               static_cast<unsigned char>(data[at + 3]);
    };
    const auto put = [](std::string& into, std::size_t at, std::uint32_t value) {
        for (int b = 0; b < 4; ++b)
            into[at + static_cast<std::size_t>(b)] = static_cast<char>(value >> (24 - 8 * b) & 0xFF);
    };
    // The box of `type` within [from, to), its start; npos where none is.
    const auto find = [&](std::size_t from, std::size_t to, const char* type) {
        for (std::size_t at = from; at + 8 <= to;) {
            const std::uint32_t size = word(at);
            // A size below 8 cannot cover its own header, and a size of 0 would keep the loop on
            // the same box. Sizes 0 and 1, which have special meanings in the format, therefore
            // end the search too.
            if (size < 8 || at + size > to)
                return std::string::npos;
            if (data.compare(at + 4, 4, type) == 0)
                return at;
            at += size;
        }
        return std::string::npos;
    };
    std::vector<std::size_t> holders;
    std::size_t at = 0, end = data.size();
    for (const char* type : {"moov", "trak", "edts"}) {
        at = find(at, end, type);
        if (at == std::string::npos)
            return false;
        holders.push_back(at);
        // The end must be worked out before the start moves past the 8-byte header, because the
        // size is read at the box's start. The next search then stays inside this box, within the
        // first track.
        end = at + word(at);
        at += 8;
    }
    const std::size_t list = find(at, end, "elst");
    if (list == std::string::npos)
        return false;
    // Sixteen bytes hold size, type, version with flags, and entry count, followed by 12 per edit,
    // so two edits take 40. The zero fill leaves version 0, whose fields are 32 bits wide.
    std::string box(16 + 12 * edits.size(), '\0');
    put(box, 0, static_cast<std::uint32_t>(box.size()));
    box.replace(4, 4, "elst");
    put(box, 12, static_cast<std::uint32_t>(edits.size()));
    for (std::size_t e = 0; e < edits.size(); ++e) {
        put(box, 16 + 12 * e, edits[e].duration);
        // A media time of -1 becomes 0xFFFFFFFF, which marks an empty edit in the format.
        put(box, 20 + 12 * e, static_cast<std::uint32_t>(edits[e].mediaTime));
        put(box, 24 + 12 * e, 0x10000); // a rate of 1
    }
    // The old size is read before the replacement overwrites it, as the parents' sizes need it
    // below.
    const std::uint32_t was = word(list);
    data.replace(list, was, box);
    // The parents start ahead of the list, so their offsets still hold after the replacement.
    // Unsigned arithmetic also copes with a shorter list: 200 with 40 replaced by 28 gives 188.
    for (const std::size_t holder : holders)
        put(data, holder, word(holder) - was + static_cast<std::uint32_t>(box.size()));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    // Closing first flushes the data, so a write that fails at that point still shows in the
    // result.
    out.close();
    return out.good();
}

} // namespace tovaline_test::media
