// ALE export: the tab-delimited log through which the clips' metadata reaches
// the editing system's bins. The file is UTF-8 throughout, with CR LF line ends;
// no value may carry a tab or a line end, since either would shift a column or
// break a row of the whole log.
#include "transcode/ale_writer.h"

#include "transcode/transcode_item_support.h"

#include <quaymark/frame_composition.h>
#include <quaymark/library.h>
#include <quaymark/library_settings.h>
#include <quaymark/name_tables.h>
#include <quaymark/output_preset.h>
#include <quaymark/transcode_item.h>

#include <platform/file.h>
#include <platform/held_copy.h>
#include <platform/text.h>

#include <tessel/edgecode.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <list>
#include <cwchar>

#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {

namespace {

using P = QZPropertyDictionary;

const wchar_t* const kALEColumnTitles[] = {
    L"Name",    L"\tProject", L"\tFormat",  L"\tFPS",      L"\tCreation Date", L"\tTracks",  L"\tTape",
    L"\tStart", L"\tEnd",     L"\tKN Film", L"\tKN Start", L"\tLUT",           L"\tCamroll", L"\tAuxiliary TC1",
};

// Writes wide text as UTF-8 with every "\n" as CR LF.
void PutALEText(FILE* file, const std::wstring& text)
{
    std::string bytes;
    for (const char c : platform::ToUtf8(text)) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
}

// A value of one cell: tabs and line ends become spaces.
std::wstring ALECell(std::wstring value)
{
    for (wchar_t& c : value)
        if (c == L'\t' || c == L'\r' || c == L'\n')
            c = L' ';
    return value;
}

std::wstring ALETextProperty(const QZTranscode& item, const std::wstring& name)
{
    std::wstring text;
    item.GetPropertyValueAs(name, text);
    return text;
}

std::wstring ALETimeText(const CKQTime& time, tagKQTIMEFORMAT format)
{
    constexpr ULONG kSize = 260;
    wchar_t buffer[kSize] = {};
    time.GetString(buffer, kSize, format, time.GetTicksPerSecond());
    return std::wstring(buffer, wcsnlen(buffer, kSize));
}

// "dd/mm/yyyy hh:mm:ss" of the file's creation in local time; empty when it cannot be had.
std::wstring ALECreationDate(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::wstring();
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL read = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!read)
        return std::wstring();
    // File times count 100 ns from 1601-01-01.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(information.ftCreationTime.dwHighDateTime) << 32) |
                                information.ftCreationTime.dwLowDateTime;
    constexpr std::uint64_t kUnixEpochTicks = 116444736000000000ull;
    if (ticks < kUnixEpochTicks)
        return std::wstring();
    const std::time_t seconds = static_cast<std::time_t>((ticks - kUnixEpochTicks) / 10000000ull);
    std::tm local{};
    if (!localtime_r(&seconds, &local))
        return std::wstring();
    wchar_t buffer[64] = {};
    std::swprintf(buffer, 64, L"%02d/%02d/%d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return buffer;
}

} // namespace

void WriteALEHeading(FILE* file, std::int32_t videoFormat)
{
    int height = 0;
    boost::shared_ptr<QZOutputPresetMgr> manager;
    if (GetOutputPresetMgr(manager) && manager) {
        const auto& formats = manager->GetVideoFormats();
        const auto it = formats.find(videoFormat);
        if (it != formats.end())
            height = it->second.height;
    }
    PutALEText(file, L"Heading\nFIELD_DELIM\tTABS\nVIDEO_FORMAT\t" + std::to_wstring(height) + L"\nFPS\t" +
                         GetVideoFormatFpsText(videoFormat) + L"\n\n");
}

void WriteALEColumnSection(FILE* file)
{
    std::wstring text = L"\nColumn\n";
    for (const wchar_t* title : kALEColumnTitles)
        text += title;
    text += L"\n\nData\n";
    PutALEText(file, text);
}

void WriteALEDataRow(FILE* file, boost::shared_ptr<QZTranscode> transcode)
{
    if (!transcode)
        return;
    const QZTranscode& item = *transcode;
    boost::shared_ptr<QZOutputPreset> preset;
    item.GetPropertyValueAs(P::wsOutputPreset, preset);

    std::wstring row;
    auto cell = [&row](const std::wstring& value) { row += L"\t" + ALECell(value); };

    std::wstring name;
    item.GetClipName(name);
    row += ALECell(name);
    cell(ALETextProperty(item, P::wsProject));
    // A clip without pictures writes its side audio alone: its files give the
    // date, its tracks are the sound's, and no video format is theirs.
    const auto* written = dynamic_cast<const CAbstractTranscodeItem*>(&item);
    const bool soundOnly = written && IsSoundOnly(written->Info());
    cell(preset && !soundOnly ? GetVideoFormatName(preset->GetVideoFormat(), preset->GetBitDepth()) : std::wstring());
    wchar_t fps[32] = {};
    std::swprintf(fps, 32, L"%.3f", item.GetFrameRate());
    cell(fps);
    std::wstring path;
    item.GetOutputPath(path);
    if (std::list<std::wstring> files; soundOnly && SUCCEEDED(written->GetWrittenPaths(files)) && !files.empty())
        path = files.front();
    cell(ALECreationDate(path));

    std::wstring tracks = soundOnly ? L"" : L"V";
    bool mxfAudio = false;
    item.GetPropertyValueAs(P::wsUseMXFAudio, mxfAudio);
    const int channels = item.GetAudioChannelCount();
    if (channels > 0 && mxfAudio)
        for (int channel = 1; channel <= channels; ++channel)
            tracks += L"A" + std::to_wstring(channel);
    cell(tracks);
    cell(ALETextProperty(item, P::wsTapeName));

    // Start and length count the preset's frames, as the output does: a start
    // held at an earlier preset's rate is read again, a sound clip's length is
    // the preset's frames its samples last.
    const auto* counted = dynamic_cast<const CAbstractTranscodeItem*>(&item);
    tagKQTIME held = CKQTime::Undefined;
    if (counted)
        held = counted->GetStartAtPresetRate();
    else
        item.GetPropertyValueAs(P::wsTCStart, held);
    // Made from the record whole: an assignment would keep another format.
    const CKQTime start(held);
    // A drop-frame start is written as the drop-frame count it is, the clip's or one typed so,
    // as the output's timecode counts it.
    const tagKQTIMEFORMAT format =
        GetTimeFormatFromOutputPreset(preset, (counted && counted->Info().dropFrame) || start.IsDropFrame());
    cell(ALETimeText(start, format));
    // The end is exclusive: the start advanced by the clip's length in frames.
    CKQTime end = start;
    AdvanceByFrames(end, counted ? counted->GetFrameCountAtPresetRate() : item.GetFrameCount());
    cell(ALETimeText(end, format));

    bool filmInfo = false;
    item.GetPropertyValueAs(P::wsUseFilmInfo, filmInfo);
    int filmType = 0;
    item.GetFilmType(filmType);
    cell(filmInfo ? GetFilmTypeDisplayName(filmType) : std::wstring());
    std::wstring keyNumber;
    if (filmInfo) {
        tagEDGECODE record = HJ::EdgeCode().GetRecord();
        item.GetPropertyValueAs(P::wsKNStart, record);
        // The prefix is written without its spaces.
        wchar_t* out = record.text;
        for (const wchar_t* in = record.text; in < record.text + 20 && *in; ++in)
            if (*in != L' ')
                *out++ = *in;
        while (out < record.text + 20)
            *out++ = L'\0';
        wchar_t buffer[40] = {};
        HJ::EdgeCode(record).GetString(40, buffer, true, true);
        keyNumber.assign(buffer, wcsnlen(buffer, 40));
        if (filmType == 1 || filmType == 2)
            for (wchar_t& c : keyNumber)
                if (c == L'+')
                    c = L'&';
    }
    cell(keyNumber);

    const std::wstring settings = ALETextProperty(item, P::wsParserSettingsFile);
    wchar_t base[_MAX_FNAME] = {};
    wchar_t extension[_MAX_EXT] = {};
    std::wstring lut;
    if (_wsplitpath_s(settings.c_str(), nullptr, 0, nullptr, 0, base, _MAX_FNAME, extension, _MAX_EXT) == 0)
        lut = std::wstring(base) + extension;
    cell(lut);
    cell(item.GetGroupName());

    const std::wstring edge = ALETextProperty(item, P::wsEdgeTC);
    CKQTime auxiliary = CKQTime::Undefined;
    GetKQTimeFromString(auxiliary, preset, edge);
    cell(auxiliary.IsUndefined() ? std::wstring() : edge);
    row += L"\t";
    PutALEText(file, row);
}

bool ExportALE(const std::wstring& fileName, const std::list<boost::shared_ptr<QZTranscode>>& items,
               std::wstring* why)
{
    const auto fail = [&](const std::wstring& cause) {
        if (why)
            *why = cause;
        return false;
    };
    const auto failWithErrno = [&](int failure) {
        return fail(platform::FromUtf8(std::strerror(failure != 0 ? failure : EIO)));
    };
    if (items.empty())
        return fail(L"there are no clips to log");
    // Every item needs a preset, and one log holds one video format.
    std::int32_t videoFormat = 0;
    bool first = true;
    for (const auto& item : items) {
        boost::shared_ptr<QZOutputPreset> preset;
        if (!item || !item->GetPropertyValueAs(P::wsOutputPreset, preset) || !preset)
            return fail(L"a clip to log has no output preset");
        if (!first && preset->GetVideoFormat() != videoFormat)
            return fail(L"the clips to log are of more than one video format, and one log holds one");
        videoFormat = preset->GetVideoFormat();
        first = false;
    }

    std::string target;
    DWORD error = 0;
    if (!platform::ToNativePath(fileName, target, error))
        return fail(L"its path cannot be a file's");
    // Written into a partial file of its own making beside the target and moved over it
    // only when complete, through its descriptor, so that a failed export never leaves a
    // truncated log in its place and no file another user put there takes the log's name.
    platform::WholeFileWriter out(platform::FromNativePath(target), -1, 0644);
    FILE* file = out.OpenStream();
    if (!file)
        return failWithErrno(out.Failure() != 0 ? out.Failure() : errno);
    WriteALEHeading(file, videoFormat);
    WriteALEColumnSection(file);
    for (const auto& item : items) {
        WriteALEDataRow(file, item);
        PutALEText(file, L"\n");
    }
    const bool written = std::ferror(file) == 0;
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    const int closeFailure = errno;
    if (!written || !closed)
        return failWithErrno(closeFailure);
    if (out.Commit())
        return true;
    // A partial file another user took away or replaced before its commit is told as such: the
    // system's words for it ("File exists", "No such file or directory") would not say what happened.
    if (platform::LastCommitLostItsFile())
        return fail(L"its partial file was taken away or replaced by a file this export did not make");
    return failWithErrno(out.Failure());
}

} // namespace Quaymark
