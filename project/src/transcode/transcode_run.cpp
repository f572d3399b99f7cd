// Making an item from its clip, copying it, and running it: the item checks
// that its output can be written, describes the clip's source identity, writes
// the side audio, queues the picture transcode and waits for it.
#include <quaymark/transcode_item.h>

#include "properties/property_text.h"
#include "tasks/pending_outputs.h"
#include "tasks/side_audio.h"
#include "tasks/transcode_engine.h"
#include "transcode/transcode_item_support.h"

#include <quaymark/failure_report.h>
#include <quaymark/media_file.h>
#include <quaymark/media_group.h>
#include <quaymark/output_preset.h>
#include <quaymark/read_tasks.h>
#include <quaymark/stereo_group.h>
#include <quaymark/task_manager.h>

#include <corbel/generic_objects.h>
#include <kestral/com_registration.h>
#include <pirvel/mob_chain.h>
#include <platform/file.h>
#include <platform/text.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace Quaymark {

namespace {

// Whether a source is there but is a pipe, device or socket, the first named in
// the failure report: its reader could wait on it for good, so the run is refused
// before anything is written. A missing file is left to the readers, which say
// so in their own words.
bool HasIrregularSource(const std::vector<MediaFilePtr>& files)
{
    for (const MediaFilePtr& file : files) {
        if (!file)
            continue;
        const std::wstring path = file->GetFullPath();
        std::string native;
        DWORD error = 0;
        struct stat info {};
        if (platform::ToNativePath(path, native, error) && ::stat(native.c_str(), &info) == 0 &&
            !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
            ReportFailure("The transcode was refused: the source \"" + FailurePath(path) +
                          "\" is not a regular file but a pipe, device or socket (" + FailureCode(E_INVALIDARG) + ").");
            return true;
        }
    }
    return false;
}

// The side files a run of the item writes beside the output path for its
// switches and channels.
HRESULT SideAudioPathsOf(const QZPropertySet& item, const std::wstring& outputPath, std::uint32_t channels,
                         std::list<std::wstring>& paths)
{
    bool wantWAV = false;
    bool wantMXF = false;
    item.GetPropertyValueAs(QZPropertyDictionary::wsUseWAVAudio, wantWAV);
    item.GetPropertyValueAs(QZPropertyDictionary::wsUseMXFAudio, wantMXF);
    return SideAudioPaths(outputPath, channels, wantWAV, wantMXF, paths);
}

// The picture transcode over a clip or a pair, reading it as a stream when its
// source is one; null when the source is gone.
template <class StreamTranscode, class FileTranscode, class Group>
boost::shared_ptr<CAbstractTranscode> TranscodeOver(const boost::shared_ptr<Group>& group, const tagTranscodeInfo& info,
                                                    const QZPropertySet& settings, const tagOutputPresetFormat& format,
                                                    CTaskProgress* progress, IMobChainInfo* chain)
{
    boost::shared_ptr<CAbstractTranscode> transcode;
    if (!group)
        return transcode;
    bool stream = false;
    group->GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    if (stream)
        transcode.reset(new StreamTranscode(group, info, settings, format, progress, chain));
    else
        transcode.reset(new FileTranscode(group, info, settings, format, progress, chain));
    return transcode;
}

} // namespace

void CAbstractTranscodeItem::InitFromGroup(QZAbstractGroup& group)
{
    std::memset(&m_info, 0, sizeof m_info);
    KSGenerateOMFGuid(&m_info.clipID);
    KSGenerateOMFGuid(&m_info.tapeID);
    KSGenerateOMFGuid(&m_info.filmID);
    std::list<boost::shared_ptr<QZTranscode>> items;
    group.GetTranscodes(items);
    MakeUniqueName(group.GetName(), items);
    LUTPtr lut;
    if (group.GetLUT(lut))
        m_info.lut = lut.get();
    GUID burnIn{};
    const int burnInAnswer = group.GetBurnInPresetID(burnIn);
    if (burnInAnswer == 1 || burnInAnswer == 2 || burnInAnswer == 3 || burnInAnswer == 6)
        m_info.burnInPreset = burnIn;
    m_info.frameCount = static_cast<std::int32_t>(group.GetFrameCount());
    m_info.audioChannelCount = static_cast<std::uint32_t>(std::max(group.GetAudioChannelCount(), 0));
    m_info.stereoMode = 0;
    if (SetPropertyValue(QZPropertyDictionary::wsUseMXFAudio, QZVariant(IsSideAudioChannelCount(group.GetAudioChannelCount())),
                         false) &&
        SetPropertyValue(QZPropertyDictionary::wsUseWAVAudio, QZVariant(false), false))
        SetPropertyValue(QZPropertyDictionary::wsUseFilmInfo, QZVariant(false), false);
    TakeValuesFrom(group);
}

void CAbstractTranscodeItem::TakePictureFrom(const CSourceFileInfo& info)
{
    m_info.startKinds = info.m_nStartKinds;
    m_info.dropFrame =
        (info.m_nStartKinds & TAPE_SRC) && (info.m_Timecode.m_Flags & CSourceFileInfo::TimecodeInfo::kDropFrame);
    m_info.rateNumerator = info.m_nRateNumerator;
    m_info.rateDenominator = info.m_nRateDenominator;
    m_info.width = info.m_nWidth;
    m_info.height = info.m_nHeight;
    m_info.pixelAspectRatio = info.GetPixelAspectRatio();
    int numerator = 0;
    int denominator = 0;
    info.GetAspectRatio(numerator, denominator);
    m_info.aspectNumerator = numerator;
    m_info.aspectDenominator = denominator;
}

void CAbstractTranscodeItem::TakeStartPermissionsFrom(const QZPropertySet& source)
{
    SetPermissionsTo(QZProperty::PermissionReadWrite);
    for (const std::wstring* name : {&QZPropertyDictionary::wsTCStart, &QZPropertyDictionary::wsKNStart}) {
        QZProperty::Permission permission = QZProperty::PermissionReadOnly;
        source.GetPropertyPermission(*name, permission);
        SetPropertyPermission(*name, permission);
        if (name == &QZPropertyDictionary::wsKNStart && permission == QZProperty::PermissionReadOnly) {
            // The film switch is written while it is still writable.
            SetPropertyPermission(QZPropertyDictionary::wsUseFilmInfo, QZProperty::PermissionReadWrite);
            SetPropertyValue(QZPropertyDictionary::wsUseFilmInfo, QZVariant(true), false);
        }
    }
}

void CAbstractTranscodeItem::InitCopy(const CAbstractTranscodeItem& other, QZAbstractGroup& group)
{
    std::list<boost::shared_ptr<QZTranscode>> items;
    group.GetTranscodes(items);
    MakeUniqueName(group.GetName(), items);
    TakeValuesFrom(other);
    KSGenerateOMFGuid(&m_info.clipID);
    KSGenerateOMFGuid(&m_info.tapeID);
    KSGenerateOMFGuid(&m_info.filmID);
    m_status = TranscodeNotStarted;
}

void CTranscodeItem::InitFromGroup()
{
    if (!m_group)
        return;
    CAbstractTranscodeItem::InitFromGroup(*m_group);
    TakePictureFrom(m_group->GetSourceFileInfo());
    TakeStartPermissionsFrom(*m_group);
}

bool CTranscodeItem::Clone(boost::shared_ptr<QZTranscode>& out)
{
    if (!m_group)
        return false;
    boost::shared_ptr<CTranscodeItem> copy(new CTranscodeItem(*this));
    copy->InitCopy(*this, *m_group);
    copy->TakePictureFrom(m_group->GetSourceFileInfo());
    copy->TakeStartPermissionsFrom(*m_group);
    m_group->AddTranscode(copy);
    out = copy;
    return true;
}

namespace {

// Seconds as the words give them: at most three decimals, without trailing zeros.
std::string SecondsText(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    std::string shown = text;
    shown.erase(shown.find_last_not_of('0') + 1);
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
}

// A frame rate as the words give it: 25, 29.97.
std::string RateText(double rate)
{
    return SecondsText(std::round(rate * 100.0) / 100.0);
}

} // namespace

std::string CAbstractTranscodeItem::RateDifferenceWords(const std::wstring& sourcePath) const
{
    bool wantWAV = false;
    bool wantMXF = false;
    GetPropertyValueAs(QZPropertyDictionary::wsUseWAVAudio, wantWAV);
    GetPropertyValueAs(QZPropertyDictionary::wsUseMXFAudio, wantMXF);
    if (IsSoundOnly(m_info) || m_info.audioChannelCount == 0 || (!wantWAV && !wantMXF) || m_info.rateNumerator <= 0 ||
        m_info.rateDenominator <= 0 || m_info.frameCount <= 0)
        return {};
    const double source = SourcePictureRate(sourcePath, m_info);
    const double preset = GetFrameRate();
    if (!(preset > 0.0) || std::abs(source - preset) < 1e-6 * preset)
        return {};
    const double frames = m_info.frameCount;
    return "The pictures of \"" + FailurePath(sourcePath) + "\" run at " + RateText(source) +
           " frames a second and are written one for one at the preset's " + RateText(preset) + ": their " +
           std::to_string(m_info.frameCount) + " frames play in " + SecondsText(frames / preset) + " s beside " +
           SecondsText(frames / source) + " s of side audio.";
}

std::string CAbstractTranscodeItem::SideAudioLeftOutWords(const std::wstring& sourcePath) const
{
    if (m_info.audioChannelCount <= kMaxSideAudioChannels || IsSoundOnly(m_info))
        return {};
    return "The source \"" + FailurePath(sourcePath) + "\" has " + std::to_string(m_info.audioChannelCount) +
           " sound channels, more than the " + std::to_string(kMaxSideAudioChannels) +
           " that side audio carries: its pictures are written without it.";
}

int CAbstractTranscodeItem::RunTranscode(bool flag, CTaskProgress* progress, const RunSource& source)
{
    // The record and the burn-in carry the clip's texts in fixed fields: a text
    // too long for them is refused before anything is written, never cut.
    if (const std::wstring tooLong = ClipTextTooLong(*this, kTranscodeTextSize); !tooLong.empty()) {
        ReportFailure("The transcode was refused: the clip text " + platform::ToUtf8(tooLong) + " is too long (" +
                      FailureCode(E_INVALIDARG) + ").");
        SetResult(E_INVALIDARG);
        return m_status;
    }
    HoldStartAtPresetRate();
    if (IsSoundOnly(m_info))
        HoldSoundStartAtPresetRate(source.audioSource);
    boost::shared_ptr<QZOutputPreset> preset;
    const tagTranscodeInfo* info = GetTranscodeInfo();
    if (!GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) || !preset) {
        ReportFailure("The transcode was refused: it has no output preset (" + FailureCode(E_FAIL) + ").");
        SetResult(E_FAIL);
        return m_status;
    }
    tagOutputPresetFormat format{};
    preset->GetOutputFormat(format);
    const std::wstring outputPath = RecordText(info->outputPath);

    // The output and its side files succeed or fail as one: they are written
    // under partial names and take their own only when the run is good, so an
    // earlier output stays as it was until then. Their locks keep a second run
    // off them from here on.
    CPendingOutputs outputs;
    std::wstring error;
    HRESULT hr = outputs.Reserve(outputPath, false, error);
    if (FAILED(hr)) {
        // The reason reaches the user through the progress, as the GUI shows it.
        if (progress)
            progress->SetText(error);
        SetResult(E_FAIL);
        return hr == E_OUTPUT_FOLDER ? TranscodeWriteAccessError : m_status;
    }
    errno = 0;
    if (!outputs.TakesOutput(outputPath)) {
        // The probe's call that failed leaves its errno: only a refusal is a matter
        // of write permissions, failing storage or a process out of descriptors is not.
        const int reason = errno;
        const bool refused = reason == 0 || reason == EACCES || reason == EPERM || reason == EROFS;
        const HRESULT why = refused ? E_ACCESSDENIED : HRESULT_FROM_WIN32(Win32ErrorFromErrno(reason));
        ReportFailure("The output file \"" + FailurePath(outputPath) + "\" cannot be written" +
                      (reason != 0 ? std::string(": ") + std::strerror(reason) : std::string()) + " (" +
                      FailureCode(why) + ").");
        SetResult(E_FAIL);
        return refused ? TranscodeWriteAccessError : m_status;
    }

    bool wantWAV = false;
    bool wantMXF = false;
    GetPropertyValueAs(QZPropertyDictionary::wsUseWAVAudio, wantWAV);
    GetPropertyValueAs(QZPropertyDictionary::wsUseMXFAudio, wantMXF);
    if (info->audioChannelCount == 0)
        wantWAV = wantMXF = false;

    std::list<std::wstring> sidePaths;
    hr = SideAudioPathsOf(*this, RecordText(info->outputPath), info->audioChannelCount, sidePaths);
    if (FAILED(hr))
        ReportFailure("The side audio files of \"" + FailurePath(outputPath) + "\" cannot be named (" +
                      FailureCode(hr) + ").");
    // The WAV file's folder is made for it, and goes again with a failed run.
    for (const std::wstring& path : sidePaths)
        if (SUCCEEDED(hr) && FAILED(hr = outputs.Reserve(path, true, error)) && progress)
            progress->SetText(error);

    platform::ComPtr<IMobChainInfo> chain;
    if (SUCCEEDED(hr)) {
        hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void());
        if (SUCCEEDED(hr) && !chain)
            hr = E_NOINTERFACE;
        if (FAILED(hr)) {
            const std::string words = FailureWords(hr);
            ReportFailure("The source chain object could not be made" + (words.empty() ? "" : ": " + words) + " (" +
                          FailureCode(hr) + ").");
        }
    }
    // A batch file's item does not carry its source's rate, which the side audio
    // and the words below need: it is read from the source as the scan reads it.
    // A source that cannot be read then fails the side audio with its cause, as
    // the pictures' span would otherwise be unknown.
    HRESULT rateRead = S_OK;
    if (SUCCEEDED(hr) && !sidePaths.empty() && !IsSoundOnly(m_info) &&
        (m_info.rateNumerator <= 0 || m_info.rateDenominator <= 0))
        rateRead = PictureRateOf(source.audioSource, m_info.rateNumerator, m_info.rateDenominator);
    if (SUCCEEDED(hr) && SUCCEEDED(rateRead) && !sidePaths.empty())
        if (const std::string words = RateDifferenceWords(source.audioSource); !words.empty())
            ReportFailure(words);
    if (SUCCEEDED(hr))
        if (const std::string words = SideAudioLeftOutWords(source.audioSource); !words.empty())
            ReportFailure(words);
    const auto writeSideAudio = [&]() -> HRESULT {
        HRESULT result = rateRead;
        const char* kind = wantWAV ? "WAV" : "MXF";
        std::wstring leftOut;
        std::wstring channelsLeftOut;
        std::wstring bytesLeftOut;
        // Both kinds of side file hold the same span of the sound: its words are said once.
        std::vector<std::string> spanWords;
        if (SUCCEEDED(result) && wantWAV)
            result = TranscodeAudioToWAV(*info, source.audioSource, outputs, &leftOut, &channelsLeftOut, &bytesLeftOut,
                                         &spanWords);
        if (SUCCEEDED(result) && wantMXF) {
            kind = "MXF";
            result = TranscodeAudioToMXF(*info, source.audioSource, chain.get(), outputs, &leftOut, &channelsLeftOut,
                                         &bytesLeftOut, &spanWords);
        }
        for (const std::string& words : spanWords)
            ReportFailure(words);
        // The tracks, channels and bytes the side files leave out are named, whatever the run's outcome.
        const auto sayLeftOut = [&](const char* what, const std::wstring& words) {
            if (!words.empty())
                ReportFailure("The side audio of \"" + FailurePath(outputPath) + "\" from \"" +
                              FailurePath(source.audioSource) + "\" leaves " + what + " out: " +
                              platform::ToUtf8(words) + ".");
        };
        sayLeftOut("tracks", leftOut);
        sayLeftOut("channels", channelsLeftOut);
        sayLeftOut("bytes", bytesLeftOut);
        if (FAILED(result)) {
            std::string message = "Writing the ";
            message.append(kind).append(" side audio of \"").append(FailurePath(outputPath));
            message.append("\" from \"").append(FailurePath(source.audioSource)).append("\" ");
            message.append(FailedBecause(result)).append(".");
            ReportFailure(message);
        }
        return result;
    };
    if (SUCCEEDED(hr) && source.audioBeforeChain)
        hr = writeSideAudio();
    if (SUCCEEDED(hr) && FAILED(hr = FillMobChainInfo(*info, format, chain.get())))
        ReportFailure("The source identity of \"" + FailurePath(outputPath) + "\" could not be described (" +
                      FailureCode(hr) + ").");
    if (SUCCEEDED(hr) && !source.audioBeforeChain)
        hr = writeSideAudio();

    const bool soundOnly = IsSoundOnly(*info);
    if (SUCCEEDED(hr) && soundOnly && sidePaths.empty()) {
        hr = E_INVALIDARG;
        ReportFailure("The clip of \"" + FailurePath(source.audioSource) +
                      "\" has no pictures and no side audio was asked for (" + FailureCode(hr) + ").");
    }

    boost::shared_ptr<CAbstractTranscode> transcode;
    if (SUCCEEDED(hr) && !soundOnly) {
        transcode = source.makeTranscode(*info, format, progress, chain.get());
        if (!transcode) {
            hr = E_UNEXPECTED;
            ReportFailure("The clip's source files are gone (" + FailureCode(hr) + ").");
        }
    }
    if (SUCCEEDED(hr) && !soundOnly) {
        std::wstring writePath;
        hr = outputs.PathToWrite(outputPath, writePath);
        transcode->SetWritePath(writePath);
    }
    if (SUCCEEDED(hr) && !soundOnly) {
        boost::shared_ptr<CGenericTranscodeTask> task(new CGenericTranscodeTask(transcode, progress, flag));
        // The project waits for and cancels its own clips' work when it goes.
        task->SetOwner(GetProject());
        const boost::shared_ptr<CTaskMgr> manager = CTaskMgr::GetInstance();
        if (!manager->AddItemTask(task))
            task->Abandon(manager->StartFailure());
        if (progress)
            progress->Wait(L"Transcoding", 2);
        hr = task->WaitDone();
        if (FAILED(hr) && hr != E_ABORT)
            ReportFailure("Transcoding into \"" + FailurePath(outputPath) + "\" " + FailedBecause(hr) + ".");
    }

    if (SUCCEEDED(hr)) {
        // A stop that comes while the output is closed and flushed cancels the
        // run as one during its frames does; only once a file has its final
        // name does the run go on to its end.
        const auto stopped = [progress] { return progress && progress->IsCancelled(); };
        if (FAILED(hr = outputs.Commit(stopped)) && hr != E_ABORT && !outputs.LeftInPlace() &&
            !outputs.FailureReported())
            ReportFailure("Giving the finished output \"" + FailurePath(outputPath) + "\" its name " +
                          FailedBecause(hr) + ".");
    } else {
        outputs.Discard();
    }
    SetResult(hr);
    // The project keeps the LUTs that outputs were made with.
    if (m_status == TranscodeSucceeded && m_info.lut && source.keepLUT)
        source.keepLUT(m_info.lut);
    return m_status;
}

HRESULT CAbstractTranscodeItem::GetWrittenPaths(std::list<std::wstring>& paths) const
{
    if (!IsSoundOnly(m_info)) {
        paths.push_back(RecordText(m_info.outputPath));
        return S_OK;
    }
    return SideAudioPathsOf(*this, RecordText(m_info.outputPath), m_info.audioChannelCount, paths);
}

HRESULT CAbstractTranscodeItem::GetFilesWrittenFor(const std::wstring& outputPath,
                                                  std::list<std::wstring>& paths) const
{
    paths.push_back(outputPath);
    return SideAudioPathsOf(*this, outputPath, m_info.audioChannelCount, paths);
}

int CTranscodeItem::Transcode(bool flag, CTaskProgress* progress)
{
    if (!m_group) {
        SetResult(E_FAIL);
        return m_status;
    }
    const auto& files = m_group->GetFiles();
    if (HasIrregularSource(files)) {
        SetResult(E_INVALIDARG);
        return m_status;
    }
    RunSource source;
    source.audioSource = files.empty() ? std::wstring() : files.front()->GetFullPath();
    source.makeTranscode = [this](const tagTranscodeInfo& info, const tagOutputPresetFormat& format,
                                  CTaskProgress* progress, IMobChainInfo* chain) {
        return TranscodeOver<CStreamFileTranscode, CSingleFileTranscode>(m_group->weak_from_this().lock(), info, *this,
                                                                         format, progress, chain);
    };
    source.keepLUT = [this](ILUT* lut) { m_group->KeepLUT(QZLUT(lut, 0, 0)); };
    return RunTranscode(flag, progress, source);
}

void CStereoTranscodeItem::InitFromGroup()
{
    if (!m_group)
        return;
    CAbstractTranscodeItem::InitFromGroup(*m_group);
    if (const CSourceFileInfo* info = m_group->GetSourceFileInfo())
        TakePictureFrom(*info);
    m_info.stereoMode = m_group->GetStereoMode();
    TakeStartPermissionsFrom(*m_group);
}

bool CStereoTranscodeItem::Clone(boost::shared_ptr<QZTranscode>& out)
{
    if (!m_group)
        return false;
    boost::shared_ptr<CStereoTranscodeItem> copy(new CStereoTranscodeItem(*this));
    copy->InitCopy(*this, *m_group);
    // The copy keeps the copied record's picture and takes its start permissions
    // from the item it copies.
    copy->TakeStartPermissionsFrom(*this);
    m_group->AddTranscode(copy);
    out = copy;
    return true;
}

int CStereoTranscodeItem::Transcode(bool flag, CTaskProgress* progress)
{
    MediaGroupPtr left;
    MediaGroupPtr right;
    if (!m_group || !m_group->GetEyes(left, right)) {
        SetResult(E_FAIL);
        return m_status;
    }
    if (HasIrregularSource(left->GetFiles()) || HasIrregularSource(right->GetFiles())) {
        SetResult(E_INVALIDARG);
        return m_status;
    }
    RunSource source;
    const auto& files = left->GetFiles();
    source.audioSource = files.empty() ? std::wstring() : files.front()->GetFullPath();
    source.audioBeforeChain = true;
    source.makeTranscode = [this](const tagTranscodeInfo& info, const tagOutputPresetFormat& format,
                                  CTaskProgress* progress, IMobChainInfo* chain) {
        return TranscodeOver<CStereoStreamFileTranscode, CStereoFileTranscode>(m_group->weak_from_this().lock(), info,
                                                                               *this, format, progress, chain);
    };
    source.keepLUT = [this](ILUT* lut) { m_group->KeepLUT(QZLUT(lut, 0, 0)); };
    return RunTranscode(flag, progress, source);
}

void* CAbstractTranscodeItem::PreviewFrame(unsigned int frame, QZAbstractGroup& group, CMediaGroup* sourceClip,
                                           const QZPropertySet& presetHolder, QZReadImageCallback* receiver)
{
    if (frame >= group.GetFrameCount())
        return nullptr;
    if (m_status != TranscodeSucceeded) {
        tagPreviewInfo info;
        FillPreviewInfo(info);
        return group.Preview(frame, this, &info, receiver);
    }
    // The output exists: its frame is shown beside the source's.
    const boost::shared_ptr<CMediaGroup> clip = sourceClip ? sourceClip->weak_from_this().lock() : nullptr;
    // A sound clip's output is sound: there is no picture of either to compare.
    if (!clip || !clip->HasPicture())
        return nullptr;
    boost::shared_ptr<CTask> task(new CReadSrcAndTranscodeTask(clip, OutputPresetOnly(presetHolder), frame,
                                                               RecordText(m_info.outputPath), receiver));
    task->SetOwner(GetProject());
    if (!CTaskMgr::GetInstance()->AddPreviewTask(task))
        return nullptr;
    return task->GetHandle();
}

void* CTranscodeItem::Preview(unsigned int frame, QZReadImageCallback* receiver)
{
    return m_group ? PreviewFrame(frame, *m_group, m_group, *this, receiver) : nullptr;
}

void* CStereoTranscodeItem::Preview(unsigned int frame, QZReadImageCallback* receiver)
{
    MediaGroupPtr left;
    MediaGroupPtr right;
    if (!m_group || !m_group->GetEyes(left, right))
        return nullptr;
    // The output is compared with the left eye, under the left eye's preset.
    return PreviewFrame(frame, *m_group, left.get(), *left, receiver);
}

} // namespace Quaymark
