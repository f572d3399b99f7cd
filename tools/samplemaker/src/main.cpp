// tvsample <folder> [frames] [width] [height] [gen|mxf] [bits] [compression]
// tvsample --scan <source> <batch file> <output file> <video format> <bits> <compression>
// tvsample --report <source> [file type ...]
// tvsample --report-then-scan <source> <batch file> <output file> <video format> <bits> <compression>
//
// Writes <folder>/A001/A001.<n>.dpx, a 10-bit RGB sequence at 24 frames a second
// whose first frame carries the timecode 01:00:00:00, scans it with the project
// library and writes <folder>/A001.xml, the batch-transcode file that converts
// it into <folder>/out/A001<extension> with a 1080 24p preset of the asked file
// type, bit depth (8 or 10; 8 when not given) and compression identifier (the
// uncompressed codec, 1, when not given). Prints the batch file's path on its
// last line.
//
// With --scan it makes no media: it scans the folder <source> for the file
// types (extensions) of the files it holds, expects one clip there, and
// writes the batch file that converts it into <output file> (its extension,
// .mxf or .gen, gives the file type) with the video format code, bit depth and
// compression identifier given.
//
// With --report it scans the folder <source> as the programs do, with the
// scan's default file types or the ones given, and prints one line for each
// clip, "clip<TAB><name><TAB><frames><TAB><tape name><TAB><start timecode>",
// one for each file the scan reports, "file<TAB><path>", one for each file it
// could not read, "left out<TAB><path><TAB><why>", one for each entry it passed
// over, "skipped<TAB><why>", one for each file kept with a note (its tape name
// cleaned, a file read in part), "cleaned<TAB><path><TAB><what>", and one for each file whose clip leaves sound
// tracks out, "sound left out<TAB><path><TAB><which and why>". The names in the
// lines and messages (paths, clip and tape names, names quoted from files) are
// written with a backslash as \\, a tab as \t, a line break as \n and any other
// byte that does not print, or is not UTF-8 text, as \xNN. A folder it could
// not list (the source itself, or one beneath it) is named with the system's
// words on standard error ("Cannot read the folder <path>: Permission denied"),
// and the exit status is then 1. Memory that runs out, at the start, in the scan
// or for a file the scan reads, ends the program with "Out of memory" on
// standard error and the exit status 4, and no report or batch file; so does a
// scan whose thread cannot be started (the user at the limit on processes,
// ulimit -u), named in the system's words.
//
// With --report-then-scan it prints the report of <source> as --report does
// and, where that ends well and lists a clip, goes on in the same process as
// --scan does, after a line "scan<TAB><source>" on the standard output; its
// exit status is then the scan's. One start of the library (and of the movie
// decoder program a movie's scan starts) serves both.
#include <quaymark/failure_report.h>
#include <quaymark/library.h>
#include <quaymark/media_group.h>
#include <quaymark/media_folder.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/property_set.h>
#include <quaymark/scan_options.h>
#include <quaymark/transcode_item.h>
#include <quaymark/variant.h>

#include <platform/address_space.h>
#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/hresult.h>
#include <platform/program_memory.h>
#include <platform/text.h>
#include <tovalinelib/dom.h>
#include <tovalinelib/xml_keywords.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <list>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

void PutBE32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (3 - i)));
}

void PutBEFloat(std::vector<std::uint8_t>& bytes, std::size_t at, float value)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutBE32(bytes, at, bits);
}

// Packed BCD timecode of a frame count at 24 frames a second, starting at one hour.
std::uint32_t TimecodeWord(int frame)
{
    const int total = 3600 * 24 + frame;
    const int values[] = {total / (3600 * 24), total / (60 * 24) % 60, total / 24 % 60, total % 24};
    std::uint32_t word = 0;
    for (int value : values)
        word = word << 8 | static_cast<std::uint32_t>((value / 10) << 4 | value % 10);
    return word;
}

// One frame: a header of 2048 bytes, then 10-bit RGB words (method A) in a
// gradient that moves with the frame number.
std::vector<std::uint8_t> DpxFrame(int frame, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint8_t> dpx(2048 + 4 * static_cast<std::size_t>(width) * height, 0);
    dpx[0] = 'S', dpx[1] = 'D', dpx[2] = 'P', dpx[3] = 'X';
    PutBE32(dpx, 4, 2048);
    std::memcpy(&dpx[8], "V2.0", 4);
    PutBE32(dpx, 16, static_cast<std::uint32_t>(dpx.size()));
    dpx[771] = 1; // one image element
    PutBE32(dpx, 772, width);
    PutBE32(dpx, 776, height);
    dpx[780 + 20] = 50; // RGB
    dpx[780 + 23] = 10; // bits per component
    dpx[780 + 25] = 1;  // filled to 32-bit words, method A
    PutBE32(dpx, 780 + 28, 2048);
    PutBEFloat(dpx, 1724, 24.0f);
    PutBE32(dpx, 1920, TimecodeWord(frame));
    PutBEFloat(dpx, 1940, 24.0f);
    std::size_t at = 2048;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x, at += 4) {
            const std::uint32_t r = (x * 1023 / std::max<std::uint32_t>(width - 1, 1) + 8 * frame) % 1024;
            const std::uint32_t g = y * 1023 / std::max<std::uint32_t>(height - 1, 1);
            const std::uint32_t b = 512;
            PutBE32(dpx, at, r << 22 | g << 12 | b << 2);
        }
    return dpx;
}

int Fail(const std::string& message)
{
    std::fprintf(stderr, "tvsample: %s\n", message.c_str());
    return 1;
}

// The exit status of a run that found no memory, the console program's for it.
constexpr int kOutOfMemory = 4;
// The exit status of a run whose thread could not be started, the console program's for a
// run that cannot go on.
constexpr int kNoThread = 4;
// What a run that ends for want of memory, or of a thread, leaves: nothing it was asked to write.
constexpr char kOutOfMemoryAftermath[] = "no report or batch file is written.";
// The same, once the batch file is written whole.
constexpr char kOutOfMemoryWithBatch[] = "the batch file is written whole.";

int FailForMemory(const std::string& what)
{
    std::fprintf(stderr, "tvsample: Out of memory: %s; %s\n", what.c_str(), kOutOfMemoryAftermath);
    return kOutOfMemory;
}

int FailForAThread(const std::string& what)
{
    std::fprintf(stderr, "tvsample: %s; %s\n", what.c_str(), kOutOfMemoryAftermath);
    return kNoThread;
}

// What the library says while it starts, held until the start has ended: its log
// (the debug output) and its reports of what failed.
std::mutex g_startWordsLock;
std::vector<std::string> g_startLog;
std::vector<std::string> g_startReports;

void HoldStartLog(const char* text)
{
    const std::lock_guard lock(g_startWordsLock);
    g_startLog.emplace_back(text);
}

void HoldStartReport(const char* line)
{
    const std::lock_guard lock(g_startWordsLock);
    g_startReports.emplace_back(line);
}

// The text written on the standard output while `work` runs, which it then does
// not reach: the plug-in host writes its log there.
template <typename Work> std::string HeldOutput(Work work)
{
    std::fflush(stdout);
    const int output = ::dup(STDOUT_FILENO);
    const int held = output < 0 ? -1 : ::memfd_create("tvsample-output", MFD_CLOEXEC);
    const bool holding = held >= 0 && ::dup2(held, STDOUT_FILENO) >= 0;
    work();
    std::fflush(stdout);
    std::string text;
    if (holding && ::dup2(output, STDOUT_FILENO) >= 0 && ::lseek(held, 0, SEEK_SET) == 0) {
        char chunk[4096];
        for (ssize_t got; (got = ::read(held, chunk, sizeof chunk)) > 0;)
            text.append(chunk, static_cast<std::size_t>(got));
    }
    if (held >= 0)
        ::close(held);
    if (output >= 0)
        ::close(output);
    return text;
}

// Starts the project library. What the start finds wrong is said once: the
// reasons of a start that fails by FailStart, the reports of one that goes on
// (without a damaged plug-in file's components) here. The library's log says the
// same of its steps, and the plug-in host's of each plug-in file it passes over:
// of those only what no reason or report says goes on where it was going.
bool StartLibrary()
{
    const platform::DebugOutputHandler log = platform::SetDebugOutputHandler(HoldStartLog);
    const Quaymark::FailureReportHandler reports = Quaymark::SetFailureReportHandler(HoldStartReport);
    bool started = false;
    const std::string hostLog = HeldOutput([&] { started = Quaymark::Initialize(); });
    Quaymark::SetFailureReportHandler(reports);
    platform::SetDebugOutputHandler(log);

    const std::lock_guard lock(g_startWordsLock);
    std::vector<std::string> said = g_startReports;
    if (!started)
        for (const std::string& reason : Quaymark::GetStartupFailure())
            said.push_back(reason);
    const auto saysOf = [&](const std::string& text) {
        return std::any_of(said.begin(), said.end(),
                           [&](const std::string& words) { return words.find(text) != std::string::npos; });
    };
    // A step's own line, which repeats its reason or report.
    constexpr std::string_view kStepLead = "Quaymark start-up: ";
    for (const std::string& text : g_startLog) {
        const std::string_view line = text;
        const bool step = line.substr(0, kStepLead.size()) == kStepLead &&
                          saysOf(std::string(line.substr(kStepLead.size(), line.find('\n') - kStepLead.size())));
        if (!step)
            OutputDebugStringA(text.c_str());
    }
    // A plug-in file passed over that a reason or report names by its path.
    constexpr std::string_view kPassedOver = "; it is passed over";
    for (std::size_t at = 0; at < hostLog.size();) {
        const std::size_t end = std::min(hostLog.find('\n', at), hostLog.size());
        const std::string line = hostLog.substr(at, end - at);
        const bool named = line.size() > kPassedOver.size() &&
                           line.compare(line.size() - kPassedOver.size(), kPassedOver.size(), kPassedOver) == 0 &&
                           saysOf("the plug-in file " + line.substr(0, line.find(' ')) + " ");
        if (!named)
            std::printf("%s\n", line.c_str());
        at = end + 1;
    }
    std::fflush(stdout);
    if (started)
        for (const std::string& line : g_startReports)
            Quaymark::ReportFailure(line);
    g_startLog.clear();
    g_startReports.clear();
    return started;
}

// The library did not start: why, with the registry or plug-in folder named.
int FailStart()
{
    std::string why;
    for (const std::string& reason : Quaymark::GetStartupFailure())
        why += (why.empty() ? ": " : "; ") + reason;
    if (Quaymark::StartupLackedMemory())
        return FailForMemory("the project library did not start" + why);
    return Fail("the project library did not start" + why);
}

// A file the scan could not read for want of memory, or empty: the scan is then
// no account of the folder, and its report would leave the file out as if it
// were damaged.
std::wstring FileLeftOutForMemory(const std::list<boost::shared_ptr<Quaymark::QZFolder>>& folders)
{
    static const std::wstring memory = platform::FromUtf8(std::strerror(ENOMEM));
    for (const auto& folder : folders)
        if (const auto* walked = dynamic_cast<const Quaymark::CMediaFolder*>(folder.get()))
            for (const auto& [path, why] : walked->GetLeftOutFiles())
                if (why.find(memory) != std::wstring::npos)
                    return path;
    return {};
}

// A folder of the walk that could not be listed for want of memory, or empty.
std::wstring FolderUnlistedForMemory(const Quaymark::CMediaFolder& folder)
{
    static const std::wstring memory = platform::FromUtf8(std::strerror(ENOMEM));
    if (!folder.IsScanned())
        return folder.GetListingError().find(memory) != std::wstring::npos ? folder.GetPath() : std::wstring();
    for (const auto& subfolder : folder.m_subfolders)
        if (std::wstring starved = FolderUnlistedForMemory(*subfolder); !starved.empty())
            return starved;
    return {};
}

std::wstring FolderUnlistedForMemory(const std::list<boost::shared_ptr<Quaymark::QZFolder>>& folders)
{
    for (const auto& folder : folders)
        if (const auto* walked = dynamic_cast<const Quaymark::CMediaFolder*>(folder.get()))
            if (std::wstring starved = FolderUnlistedForMemory(*walked); !starved.empty())
                return starved;
    return {};
}

// Why a path given for `what` cannot be used, or empty: each of its names must
// fit the file systems' limit and, for the output a transcode record holds
// (`inRecord`), its own name must leave room for the partial name it is written
// under and the whole path must fit the record's field.
std::string PathProblem(const std::filesystem::path& path, const std::string& what, bool inRecord)
{
    const std::wstring wide = platform::FromNativePath(path.string());
    platform::NameTooLong tooLong{platform::LongestNameBytes(wide), platform::kMaxNameBytes};
    if (inRecord)
        tooLong = platform::WrittenNameTooLong(wide);
    if (tooLong.bytes > tooLong.most)
        return "the " + what + " path " + platform::EscapedName(path.string()) + " has a name of " +
               std::to_string(tooLong.bytes) + " bytes, at most " + std::to_string(tooLong.most);
    if (inRecord && wide.size() >= Quaymark::kTranscodeTextSize)
        return "the " + what + " path " + platform::EscapedName(path.string()) + " has " + std::to_string(wide.size()) +
               " characters, at most " + std::to_string(Quaymark::kTranscodeTextSize - 1);
    return std::string();
}

// What the batch's output preset asks for.
struct OutputChoice {
    int fileType = 0;
    std::wstring extension;
    int videoFormat = Quaymark::kVideoFormat1080p24;
    int bits = 8;
    int compression = 1;
};

// What the scan reads and where the batch file sends its output.
struct BatchPlan {
    std::filesystem::path source;
    std::list<std::wstring> fileTypes; // empty: the scan's own default
    std::filesystem::path batch;
    std::filesystem::path output;
    std::filesystem::path lut;
};

// The first problem of the plan's paths, or empty.
std::string PlanProblem(const BatchPlan& plan)
{
    for (const auto& [path, what, inRecord] : {std::tuple{&plan.source, "source", false},
                                               {&plan.batch, "batch file", false},
                                               {&plan.output, "output", true}})
        if (std::string problem = PathProblem(*path, what, inRecord); !problem.empty())
            return problem;
    return std::string();
}

// Why the scan's thread could not be started where the user runs as many processes and
// threads as the limit on them allows (ulimit -u), which is no want of memory though the
// system answers both alike: the system's words and the code; empty otherwise.
std::string ScanThreadRefused(Quaymark::QZProject* project)
{
    const auto* scanned = dynamic_cast<const Quaymark::CProject*>(project);
    const HRESULT result = scanned ? scanned->GetScanResult() : S_OK;
    if (result != HRESULT_FROM_WIN32(ERROR_MAX_THRDS_REACHED))
        return {};
    return "the scan could not start its thread: " + Quaymark::FailureWords(result) + " (" +
           Quaymark::FailureCode(result) + ")";
}

// What of a scan memory ran short for, or empty: its thread (no room left for its
// stack), when it found nothing, which would pass for a folder without clips, or
// a file it could not read, which it would leave out as if it were damaged.
std::string ScanLackedMemory(Quaymark::QZProject* project)
{
    const auto* scanned = dynamic_cast<const Quaymark::CProject*>(project);
    const HRESULT result = scanned ? scanned->GetScanResult() : S_OK;
    if (scanned &&
        (result == E_UNEXPECTED || result == E_OUTOFMEMORY || result == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)))
        return "the scan could not start its thread";
    std::list<boost::shared_ptr<Quaymark::QZFolder>> folders;
    project->GetFolders(folders);
    if (const std::wstring starved = FileLeftOutForMemory(folders); !starved.empty())
        return platform::EscapedName(platform::ToUtf8(starved)) + " could not be read";
    if (const std::wstring starved = FolderUnlistedForMemory(folders); !starved.empty())
        return "the folder " + platform::EscapedName(platform::ToUtf8(starved)) + " could not be listed";
    return {};
}

int MakeBatch(const BatchPlan& plan, const OutputChoice& choice)
{
    using namespace Quaymark;
    QZProject* project = QZProject::CreateInstance();
    if (!project)
        return Fail("the project library could not make a project");
    int status = 0;
    std::wstring error;
    do {
        project->AddFolder(platform::FromNativePath(plan.source.string()));
        ScanOptions options;
        if (!plan.fileTypes.empty())
            options.fileTypes = plan.fileTypes;
        project->SetScanOptions(options);
        project->Scan(options, nullptr);
        if (const std::string refused = ScanThreadRefused(project); !refused.empty()) {
            status = FailForAThread(refused);
            break;
        }
        if (const std::string starved = ScanLackedMemory(project); !starved.empty()) {
            status = FailForMemory(starved);
            break;
        }
        std::list<QZFileGroupPtr> groups;
        project->GetGroups(groups);
        if (groups.size() != 1) {
            status = Fail("the scan of " + platform::EscapedName(plan.source.string()) + " found " +
                          std::to_string(groups.size()) + " clips, not one");
            break;
        }
        boost::shared_ptr<QZTranscode> transcode;
        boost::shared_ptr<QZOutputPreset> preset;
        // The presets live beside the programs and every run of the library saves them, so the
        // preset is named after the choice: makers of other choices running at the same time
        // neither take nor change it.
        const std::wstring presetName =
            L"Sample " + std::to_wstring(choice.bits) + L"-bit " + std::to_wstring(choice.compression) + L" " +
            choice.extension.substr(1) +
            (choice.videoFormat == kVideoFormat1080p24 ? std::wstring()
                                                       : L" format " + std::to_wstring(choice.videoFormat));
        const auto manager = GetOutputPresetMgr();
        if (!groups.front()->CreateTranscode(transcode) ||
            (!manager->FindPreset(presetName, preset) && !manager->CreatePreset(presetName, preset)) || !preset) {
            status = Fail("no transcode item or output preset could be made");
            break;
        }
        preset->SetVideoFormat(choice.videoFormat);
        if (preset->GetVideoFormat() != choice.videoFormat) {
            status = Fail("the video format " + std::to_string(choice.videoFormat) + " is not offered");
            break;
        }
        // 8-bit pictures are offered the uncompressed codec, which every build has;
        // other codecs come from the codec plug-ins that are installed.
        preset->SetBitDepth(choice.bits);
        preset->SetCompression(choice.compression);
        if (preset->GetBitDepth() != choice.bits || preset->GetCompression() != choice.compression) {
            // What the format offers at that depth, so that a user finds a code that is.
            std::string offered;
            if (preset->GetBitDepth() == choice.bits)
                for (const auto& codec : preset->GetCompressions())
                    offered += (offered.empty() ? "" : " ") + std::to_string(codec.vcid);
            status = Fail("the codec " + std::to_string(choice.compression) + " is not offered for " +
                          std::to_string(choice.bits) + "-bit pictures of the video format " +
                          std::to_string(choice.videoFormat) + "; offered: " + (offered.empty() ? "none" : offered));
            break;
        }
        preset->SetVideoFileType(choice.fileType);
        transcode->SetPropertyValue(QZPropertyDictionary::wsOutputPreset, QZVariant(preset), false);
        if (!platform::MakeFolders(plan.output.parent_path().string())) {
            status = Fail("cannot make " + platform::EscapedName(plan.output.parent_path().string()) + ": " +
                          std::strerror(errno));
            break;
        }
        if (!transcode->SetOutputPath(platform::FromNativePath(plan.output.string()))) {
            status =
                Fail("the output path " + platform::EscapedName(plan.output.string()) + " cannot be the transcode's");
            break;
        }

        // The schema first and the batch file last, so that a run that ends for want
        // of memory on the way leaves no batch file.
        const std::filesystem::path& batch = plan.batch;
        boost::shared_ptr<Tovaline::QZDomDocument> schema = Tovaline::QZDomDocument::CreateDocument();
        if (!project->SaveBatchXSD(schema->CreateXSDSchema(), error) ||
            !schema->Save(
                platform::FromNativePath((batch.parent_path() / Tovaline::XMLKeywords::k_BatchXSDFilename).string()), 3,
                error)) {
            status = Fail("the batch schema could not be written: " + platform::ToUtf8(error));
            break;
        }
        boost::shared_ptr<Tovaline::QZDomDocument> document = Tovaline::QZDomDocument::CreateDocument();
        boost::shared_ptr<Tovaline::QZDomElement> root;
        document->AppendChildElement(Tovaline::XMLKeywords::k_BatchRootTag, root);
        if (!root ||
            !project->SaveBatchTranscode(root, platform::FromNativePath(plan.lut.string()), groups.front(), transcode,
                                         error) ||
            !document->Save(platform::FromNativePath(batch.string()), 3, error)) {
            status = Fail("the batch file could not be written: " + platform::ToUtf8(error));
            break;
        }
        platform::EndProgramOnOutOfMemory(kOutOfMemory, kOutOfMemoryWithBatch, "tvsample: ");
        // The words name the clip's first file, whose pictures and sound they speak of.
        std::list<Quaymark::CFileInfo> files;
        const std::wstring source = groups.front()->GetFileInfos(false, files) ? files.front().GetFileName() : L"";
        if (const auto* item = dynamic_cast<const Quaymark::CAbstractTranscodeItem*>(transcode.get()))
            for (const std::string& words : {item->RateDifferenceWords(source), item->SideAudioLeftOutWords(source)})
                if (!words.empty())
                    std::fprintf(stderr, "%s\n", words.c_str());
        std::printf("%s\n", batch.string().c_str());
    } while (false);
    project->Release();
    return status;
}

const char kUsage[] = "usage: tvsample <folder> [frames] [width] [height] [gen|mxf] [bits] [compression]\n"
                      "       tvsample --scan <source> <batch file> <output file> <video format> <bits> <compression>\n"
                      "       tvsample --report <source> [file type ...]\n"
                      "       tvsample --report-then-scan <source> <batch file> <output file> <video format> <bits> "
                      "<compression>";

// A whole decimal number, or -1 for anything else, which every range below refuses.
long NumberArgument(const char* text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    return end == text || *end != '\0' || errno == ERANGE ? -1 : value;
}

constexpr char kScanUsage[] =
    "usage: tvsample --scan <source> <batch file> <output file> <video format> <bits> <compression>";

// The plan and choice of a scan's six arguments (<source> first), or why they are none.
std::string ScanArguments(char** argv, BatchPlan& plan, OutputChoice& choice)
{
    plan.source = std::filesystem::absolute(argv[0]);
    plan.batch = std::filesystem::absolute(argv[1]);
    plan.output = std::filesystem::absolute(argv[2]);
    plan.lut = plan.batch.parent_path() / (plan.batch.stem().string() + ".LUT");
    const long videoFormat = NumberArgument(argv[3]);
    const long bits = NumberArgument(argv[4]);
    const long compression = NumberArgument(argv[5]);
    if (videoFormat < 0 || videoFormat > 0x7FFFFFFF || (bits != 8 && bits != 10) || compression < 1 ||
        compression > 0x7FFFFFFF)
        return kScanUsage;
    const std::string extension = plan.output.extension().string();
    if (extension != ".mxf" && extension != ".gen")
        return "the output file ends in .mxf or .gen";
    choice.fileType = extension == ".mxf" ? Quaymark::kVideoFileTypeMxf : Quaymark::kVideoFileTypeGen;
    choice.extension = platform::FromUtf8(extension);
    choice.videoFormat = static_cast<int>(videoFormat);
    choice.bits = static_cast<int>(bits);
    choice.compression = static_cast<int>(compression);
    return PlanProblem(plan);
}

// The scan's file types, the types (extensions) of the files the source holds;
// false where it holds none or cannot be listed.
bool TakeFileTypesOfSource(BatchPlan& plan)
{
    std::error_code failure;
    for (const auto& entry : std::filesystem::directory_iterator(plan.source, failure)) {
        std::wstring type = platform::FromUtf8(entry.path().extension().string());
        if (!entry.is_regular_file() || type.size() < 2)
            continue;
        type = platform::ToUpper(type.substr(1));
        if (std::find(plan.fileTypes.begin(), plan.fileTypes.end(), type) == plan.fileTypes.end())
            plan.fileTypes.push_back(type);
    }
    return !failure && !plan.fileTypes.empty();
}

int FailForNoMediaFiles(const BatchPlan& plan)
{
    return Fail(platform::EscapedName(plan.source.string()) + " is not a folder of media files");
}

// The batch file of a clip already on disk.
int ScanSource(int argc, char** argv)
{
    if (argc != 8)
        return Fail(kScanUsage);
    BatchPlan plan;
    OutputChoice choice;
    if (const std::string problem = ScanArguments(argv + 2, plan, choice); !problem.empty())
        return Fail(problem);
    if (!TakeFileTypesOfSource(plan))
        return FailForNoMediaFiles(plan);
    const bool started = StartLibrary();
    const int status = started ? MakeBatch(plan, choice) : FailStart();
    Quaymark::Terminate();
    return status;
}

// The records of every file of the folder and its subfolders, taken from them into `kept`.
void TakeFileRecords(Quaymark::CMediaFolder& folder, std::list<boost::shared_ptr<Quaymark::CQZMediaFile>>& kept)
{
    kept.splice(kept.end(), folder.m_files);
    for (const auto& subfolder : folder.m_subfolders)
        TakeFileRecords(*subfolder, kept);
}

// Releases the project of a report once printed, and its lines. The process
// ends right after, and freeing the records of a large scan's files one by one
// would take longer than printing them, so those are left to the system; a
// build with the leak checker frees them too, so that a record the library
// fails to free shows.
void ReleaseReport(Quaymark::QZProject* project, std::list<Quaymark::CFileInfo>* infos)
{
#if defined(__SANITIZE_ADDRESS__)
    project->Release();
    delete infos;
#else
    // Held, never destroyed, where any leak checker finds them still reachable.
    struct Kept {
        std::list<boost::shared_ptr<Quaymark::CQZMediaFile>> files;
        std::list<Quaymark::CFileInfo>* infos = nullptr;
    };
    static Kept* const s_kept = new Kept;
    std::list<boost::shared_ptr<Quaymark::QZFolder>> folders;
    project->GetFolders(folders);
    for (const auto& folder : folders)
        if (auto* walked = dynamic_cast<Quaymark::CMediaFolder*>(folder.get()))
            TakeFileRecords(*walked, s_kept->files);
    folders.clear();
    project->Release();
    s_kept->infos = infos;
#endif
}

// A report's lines, their fields parted by tabs, written in one go. A field
// ends at a zero it may hold, as it did when each line was printed as C text.
class Report {
public:
    // Starts a line with its kind.
    Report& Line(std::string_view kind)
    {
        m_text += kind;
        return *this;
    }

    Report& Field(std::string_view field)
    {
        m_text += '\t';
        m_text += field.substr(0, field.find('\0'));
        return *this;
    }

    // A wide field goes into the report's text as UTF-8, with no text of its own.
    Report& Field(std::wstring_view field)
    {
        m_text += '\t';
        platform::AppendUtf8(field.substr(0, field.find(L'\0')), m_text);
        return *this;
    }

    // A name (a path, a clip's or a tape's) in its escapes, so that no name it
    // holds can end the line or forge another (a zero among them too).
    Report& Name(std::wstring_view name)
    {
        m_text += '\t';
        platform::AppendEscapedUtf8(name, m_text);
        return *this;
    }

    void End() { m_text += '\n'; }

    // Room for `bytes` of lines at once, so that a large report's text is not
    // copied again each time it outgrows its room.
    void Reserve(std::size_t bytes) { m_text.reserve(bytes); }

    bool Write(std::FILE* out) const
    {
        return std::fwrite(m_text.data(), 1, m_text.size(), out) == m_text.size() && std::fflush(out) == 0;
    }

private:
    std::string m_text;
};

// Names each folder of the walk that could not be listed, with why, on standard
// error; 1 when there was one, else 0.
int FailUnreadableFolders(const Quaymark::CMediaFolder& folder)
{
    if (!folder.IsScanned())
        return folder.GetListingError().empty() ? 0 : Fail(platform::ToUtf8(folder.UnreadableText()));
    int status = 0;
    for (const auto& subfolder : folder.m_subfolders)
        status |= FailUnreadableFolders(*subfolder);
    return status;
}

// The standard output kept for the report alone: while it is held, what the
// libraries print on their way (a plug-in passed over, say) goes to the standard
// error with the program's own words.
class ReportOutput {
public:
    ReportOutput()
    {
        std::fflush(stdout);
        const int kept = ::dup(STDOUT_FILENO);
        m_file = kept >= 0 ? ::fdopen(kept, "w") : nullptr;
        if (kept >= 0 && !m_file)
            ::close(kept);
        if (m_file && ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }
    ~ReportOutput()
    {
        if (m_file)
            std::fclose(m_file);
    }
    ReportOutput(const ReportOutput&) = delete;
    ReportOutput& operator=(const ReportOutput&) = delete;
    // Null when the standard output could not be kept apart.
    std::FILE* File() const { return m_file; }
    // Whether every line reached the standard output.
    bool Close()
    {
        std::FILE* file = m_file;
        m_file = nullptr;
        return file && std::fclose(file) == 0;
    }

private:
    std::FILE* m_file = nullptr;
};

// The scan that follows a report that ended well and listed a clip: the
// standard output the report kept for itself (`output`) given back, the line
// that parts the two, then the batch file as --scan makes it.
int ScanAfterReport(BatchPlan& plan, const OutputChoice& choice, int output)
{
    std::fflush(stdout);
    if (output < 0 || ::dup2(output, STDOUT_FILENO) < 0)
        return Fail(std::string("the standard output cannot be given back to the scan: ") + std::strerror(errno));
    std::printf("scan\t%s\n", platform::EscapedName(plan.source.string()).c_str());
    std::fflush(stdout);
    if (!TakeFileTypesOfSource(plan))
        return FailForNoMediaFiles(plan);
    return MakeBatch(plan, choice);
}

// The clips and files a scan of a folder finds; a folder that could not be
// listed fails the report, after what was found is printed. With a `scan`,
// the scan of the batch file follows a report that ends well and lists a clip.
int ReportScan(int argc, char** argv, BatchPlan* scan = nullptr, const OutputChoice* choice = nullptr)
{
    if (argc < 3)
        return Fail("usage: tvsample --report <source> [file type ...]");
    const int scanOutput = scan ? ::dup(STDOUT_FILENO) : -1;
    bool listed = false;
    ReportOutput out;
    if (!out.File())
        return Fail(std::string("the report's output cannot be kept apart: ") + std::strerror(errno));
    if (!StartLibrary()) {
        const int status = FailStart();
        Quaymark::Terminate();
        return status;
    }
    // The default types are those of the parsers registered once the library runs.
    Quaymark::ScanOptions options;
    if (argc > 3)
        options.fileTypes.clear();
    for (int i = 3; i < argc; ++i)
        options.fileTypes.push_back(platform::FromUtf8(argv[i]));
    Quaymark::QZProject* project = Quaymark::QZProject::CreateInstance();
    int status = project ? 0 : Fail("the project library could not make a project");
    if (project) {
        project->AddFolder(platform::FromNativePath(std::filesystem::absolute(argv[2]).string()));
        auto* lines = new std::list<Quaymark::CFileInfo>;
        std::list<Quaymark::CFileInfo>& infos = *lines;
        project->Scan(options, &infos, nullptr);
        if (const std::string refused = ScanThreadRefused(project); !refused.empty()) {
            ReleaseReport(project, lines);
            Quaymark::Terminate();
            return FailForAThread(refused);
        }
        if (const std::string starved = ScanLackedMemory(project); !starved.empty()) {
            ReleaseReport(project, lines);
            Quaymark::Terminate();
            return FailForMemory(starved);
        }
        std::list<Quaymark::QZFileGroupPtr> groups;
        project->GetGroups(groups);
        listed = !groups.empty();
        // The report is gathered and written at once: a large scan has a line for
        // each of its files, and one write costs less than a formatted print a line.
        Report report;
        // A file's line is mostly its path, and the paths of one scan are mostly of
        // one length: room made by the first, held to a usual path's length (the
        // text grows as it must past that).
        if (!infos.empty())
            report.Reserve(groups.size() * 64 +
                           infos.size() * (std::min<std::size_t>(infos.front().GetFileName().size(), 240) + 16));
        std::list<boost::shared_ptr<Quaymark::QZFolder>> folders;
        project->GetFolders(folders);
        // The scan's list holds, after the clips' files, an entry for each file left
        // out and for each file kept with a note: those have lines of their own below.
        std::set<std::wstring> leftOut;
        std::set<std::pair<std::wstring, std::wstring>> noted;
        for (const auto& folder : folders)
            if (const auto* walked = dynamic_cast<const Quaymark::CMediaFolder*>(folder.get())) {
                for (const auto& [path, why] : walked->GetLeftOutFiles())
                    leftOut.insert(path);
                for (const auto& entry : walked->GetCleanedFiles())
                    noted.insert(entry);
            }
        const auto hasFileLine = [&](const Quaymark::CFileInfo& info) {
            return leftOut.count(info.GetFileName()) == 0 &&
                   (noted.empty() || noted.count({info.GetFileName(), info.GetInfo()}) == 0);
        };
        // Each clip's files follow it, in the clip's frame order, and a file of the
        // scan's list that no clip gave (an eye of a stereo pair) is listed after the
        // clips. The clips share out the files the scan gathered, each once: where
        // they hold as many as the list has lines for, those are theirs and no file
        // is left to tell apart from them by its path.
        std::size_t clipFiles = 0;
        for (const auto& group : groups)
            clipFiles += static_cast<std::size_t>(group->GetFileCount() + group->GetDuplicatedFileCount());
        const bool shared =
            static_cast<std::size_t>(std::count_if(infos.begin(), infos.end(), hasFileLine)) == clipFiles;
        std::set<std::wstring> listed;
        const auto fileLine = [&](const std::wstring& path) {
            if (shared || listed.insert(path).second)
                report.Line("file").Name(path).End();
        };
        for (const auto& group : groups) {
            std::wstring tape;
            std::wstring start;
            group->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsTapeName, tape);
            group->GetPropertyValueAs(Quaymark::QZPropertyDictionary::wsTCStart, start);
            report.Line("clip")
                .Name(group->GetName())
                .Field(std::to_string(group->GetFrameCount()))
                .Name(tape)
                .Field(start)
                .End();
            if (const auto* clip = dynamic_cast<const Quaymark::CMediaGroup*>(group.get())) {
                for (const auto* files : {&clip->GetFiles(), &clip->GetDuplicates()})
                    for (const Quaymark::MediaFilePtr& file : *files)
                        fileLine(file->GetFullPath());
            } else if (std::list<Quaymark::CFileInfo> files; group->GetFileInfos(true, files)) {
                for (const auto& file : files)
                    fileLine(file.GetFileName());
            }
        }
        if (!shared)
            for (const auto& info : infos)
                if (hasFileLine(info) && listed.insert(info.GetFileName()).second)
                    report.Line("file").Name(info.GetFileName()).End();
        for (const auto& folder : folders)
            if (const auto* walked = dynamic_cast<const Quaymark::CMediaFolder*>(folder.get())) {
                for (const auto& [path, why] : walked->GetLeftOutFiles())
                    report.Line("left out").Name(path).Field(std::wstring_view(why).substr(why.find(L": ") + 2)).End();
                for (const std::wstring& skipped : walked->GetSkippedEntries())
                    report.Line("skipped").Field(skipped).End();
                for (const auto& [path, what] : walked->GetCleanedFiles())
                    report.Line("cleaned").Name(path).Field(what).End();
                for (const auto& [path, what] : walked->GetSoundLeftOutFiles())
                    report.Line("sound left out").Name(path).Field(what).End();
            }
        if (!report.Write(out.File()) || !out.Close())
            status = Fail("the report could not be written");
        for (const auto& folder : folders)
            if (const auto* walked = dynamic_cast<const Quaymark::CMediaFolder*>(folder.get()))
                status |= FailUnreadableFolders(*walked);
        ReleaseReport(project, lines);
    }
    if (scan && status == 0 && listed)
        status = ScanAfterReport(*scan, *choice, scanOutput);
    if (scanOutput >= 0)
        ::close(scanOutput);
    Quaymark::Terminate();
    return status;
}

constexpr char kReportThenScanUsage[] =
    "usage: tvsample --report-then-scan <source> <batch file> <output file> <video format> <bits> <compression>";

// A report, then in the same process the scan that makes the batch file.
int ReportThenScan(int argc, char** argv)
{
    if (argc != 8)
        return Fail(kReportThenScanUsage);
    BatchPlan plan;
    OutputChoice choice;
    if (const std::string problem = ScanArguments(argv + 2, plan, choice); !problem.empty())
        return Fail(problem == kScanUsage ? kReportThenScanUsage : problem);
    return ReportScan(3, argv, &plan, &choice);
}

int Run(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--scan") == 0)
        return ScanSource(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--report") == 0)
        return ReportScan(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--report-then-scan") == 0)
        return ReportThenScan(argc, argv);
    // An option is never taken for the folder to make.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s\n", kUsage);
        return 0;
    }
    if (argc < 2 || argc > 8 || argv[1][0] == '-')
        return Fail(kUsage);
    const std::filesystem::path folder = std::filesystem::absolute(argv[1]);
    const long frames = argc > 2 ? NumberArgument(argv[2]) : 48;
    const long width = argc > 3 ? NumberArgument(argv[3]) : 1920;
    const long height = argc > 4 ? NumberArgument(argv[4]) : 1080;
    const std::string kind = argc > 5 ? argv[5] : "mxf";
    const long bits = argc > 6 ? NumberArgument(argv[6]) : 8;
    const long compression = argc > 7 ? NumberArgument(argv[7]) : 1;
    if (frames < 1 || frames > 100000 || width < 1 || width > 8192 || height < 1 || height > 8192)
        return Fail("frames must lie in 1..100000 and the size in 1..8192");
    if (kind != "mxf" && kind != "gen")
        return Fail("the file type is gen or mxf");
    if (bits != 8 && bits != 10)
        return Fail("the bit depth is 8 or 10");
    if (compression < 1 || compression > 0x7FFFFFFF)
        return Fail("the compression is a positive codec identifier");

    BatchPlan plan;
    plan.source = folder / "A001";
    plan.fileTypes = {L"DPX"};
    plan.batch = folder / "A001.xml";
    plan.output = folder / "out" / (kind == "mxf" ? "A001.mxf" : "A001.gen");
    plan.lut = folder / "A001.LUT";
    if (const std::string problem = PlanProblem(plan); !problem.empty())
        return Fail(problem);
    if (!platform::MakeFolders((folder / "A001").string()))
        return Fail("cannot make " + platform::EscapedName((folder / "A001").string()) + ": " + std::strerror(errno));
    for (int i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "A001.%07d.dpx", 86400 + i);
        const std::vector<std::uint8_t> bytes =
            DpxFrame(i, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
        // Each frame is made new and committed over whatever lies under its name, never
        // written into it: a link there is replaced, not followed.
        const std::filesystem::path path = folder / "A001" / name;
        if (!platform::WriteWholeFile(platform::FromNativePath(path.string()),
                                      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
            return Fail("cannot write " + platform::EscapedName(path.string()) + ": " + std::strerror(errno));
    }

    OutputChoice choice;
    choice.fileType = kind == "mxf" ? Quaymark::kVideoFileTypeMxf : Quaymark::kVideoFileTypeGen;
    choice.extension = kind == "mxf" ? L".mxf" : L".gen";
    choice.bits = static_cast<int>(bits);
    choice.compression = static_cast<int>(compression);
    const bool started = StartLibrary();
    const int status = started ? MakeBatch(plan, choice) : FailStart();
    Quaymark::Terminate();
    return status;
}

// Memory that cannot be had ends the run with the words, never with a signal or
// a report that leaves out what it could not read: from the program's first
// instruction on, before the libraries' start-up code, which the loader runs
// after the program's pre-initialisers.
void EndOnOutOfMemoryFirst(int, char**, char**)
{
    platform::EndProgramOnOutOfMemory(kOutOfMemory, kOutOfMemoryAftermath, "tvsample: ");
}

} // namespace

__attribute__((section(".preinit_array"), used)) void (*const g_endOnOutOfMemoryFirst)(int, char**,
                                                                                       char**) = EndOnOutOfMemoryFirst;

int main(int argc, char** argv)
{
    platform::FitTheHeapsToTheAddressSpace();
    // No path or file system failure ends the program unexplained.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        return FailForMemory("the program ends here");
    } catch (const std::exception& failure) {
        return Fail(failure.what());
    }
}
