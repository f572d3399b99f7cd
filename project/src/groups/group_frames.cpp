// A clip's LUT, its transcode items, and the reading and previewing of its frames.
#include <quaymark/failure_report.h>
#include <quaymark/media_group.h>
#include <quaymark/output_preset.h>
#include <quaymark/project.h>
#include <quaymark/read_tasks.h>
#include <quaymark/source_info_reader.h>
#include <quaymark/task_manager.h>
#include <quaymark/transcode_item.h>

#include "groups/preview_fill.h"
#include "model/parser_access.h"
#include "properties/property_text.h"
#include "text_compare.h"

#include <corbel/file_paths.h>
#include <corbel/generic_objects.h>
#include <harlen/frame_limits.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <oskel/row_taker.h>
#include <platform/env.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace Quaymark {
namespace {

bool ImageHasFormat(IUnknown* image)
{
    platform::ComPtr<IKQImage> face;
    GUID format{};
    return image && SUCCEEDED(image->QueryInterface(IID_IKQImage, face.put_void())) && face &&
           SUCCEEDED(face->GetFormat(&format)) && format != GUID{};
}

} // namespace

void FillPreviewFromProperties(const QZPropertySet& properties, tagPreviewInfo& previewInfo)
{
    properties.GetPropertyValueAs(QZPropertyDictionary::wsTCStart, previewInfo.startTC);
    previewInfo.hasKeyNumber = properties.GetPropertyValueAs(QZPropertyDictionary::wsKNStart, previewInfo.knStart);
    CopyPropertyText(properties, QZPropertyDictionary::wsTapeName, previewInfo.tapeName);
    boost::shared_ptr<QZOutputPreset> preset;
    if (properties.GetPropertyValueAs(QZPropertyDictionary::wsOutputPreset, preset) && preset) {
        previewInfo.conversion = preset->GetConversion();
        if (const tagOutputVideoFormat* raster = preset->GetVideoFormatEntry()) {
            previewInfo.outputWidth = raster->width;
            previewInfo.outputHeight = raster->height;
        }
    }
    CopyPropertyText(properties, QZPropertyDictionary::wsEye, previewInfo.eye);
    CopyPropertyText(properties, QZPropertyDictionary::wsProject, previewInfo.project);
    CopyPropertyText(properties, QZPropertyDictionary::wsScene, previewInfo.scene);
    CopyPropertyText(properties, QZPropertyDictionary::wsComment, previewInfo.comment);
}

bool CMediaGroup::GetLUT(LUTPtr& lut) const
{
    if (!m_lut)
        return false;
    lut = m_lut;
    return true;
}

bool CMediaGroup::SetLUT(LUTPtr lut)
{
    if (!CanApplyLUT())
        return false;
    m_lut = std::move(lut);
    return true;
}

bool CMediaGroup::KeepLUT(const QZLUT& lut)
{
    QZLUTHelper* helper = m_project ? m_project->GetLUTHelper() : nullptr;
    QZLUT kept(lut);
    if (helper)
        helper->MakePermanent(kept);
    return true;
}

void CMediaGroup::GetTranscodes(std::list<boost::shared_ptr<QZTranscode>>& transcodes)
{
    if (&transcodes != &m_transcodes)
        transcodes = m_transcodes;
}

bool CMediaGroup::CreateTranscode(boost::shared_ptr<QZTranscode>& transcode)
{
    boost::shared_ptr<CTranscodeItem> item(new CTranscodeItem(this));
    item->InitFromGroup();
    transcode = item;
    m_transcodes.push_back(transcode);
    return true;
}

int CMediaGroup::RemoveTranscode(boost::shared_ptr<QZTranscode> transcode)
{
    const auto it = std::find(m_transcodes.begin(), m_transcodes.end(), transcode);
    if (it == m_transcodes.end())
        return 2;
    m_transcodes.erase(it);
    return 0;
}

bool CMediaGroup::AddTranscode(boost::shared_ptr<QZTranscode> transcode)
{
    m_transcodes.push_back(std::move(transcode));
    return true;
}

void CMediaGroup::GetReadImageFormat(const boost::shared_ptr<QZOutputPreset>& outputPreset, GUID& format) const
{
    GUID presetFormat{};
    if (outputPreset) {
        tagOutputPresetFormat output{};
        presetFormat = outputPreset->GetOutputFormat(output).pixelFormat;
    }
    // A parser that decodes into the asked format is given the preset's own.
    const std::wstring path = m_files.empty() ? m_folder + m_name + m_extension : m_files.front()->GetFullPath();
    GUID parserClass{};
    platform::ComPtr<IKQMediaFileParser> parser;
    if (SUCCEEDED(FindReadingParserClass(path.c_str(), &parserClass)) &&
        SUCCEEDED(KQCoCreateInstance(parserClass, IID_IKQMediaFileParser, parser.put_void())) && parser &&
        QueryFace<IKQColorManagedParser>(parser.get(), IID_IKQColorManagedParser)) {
        format = presetFormat;
        return;
    }
    format = vemtIsFormat8Bit(presetFormat) ? VEMTUID_RGBA_RAW_32 : VEMTUID_RGBA_S2_14;
}

HRESULT CMediaGroup::ReadFrame(unsigned int frame, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                               bool prefetch) const
{
    // A clip loaded without files has nothing to read.
    if (frame >= GetFrameCount() || m_files.empty())
        return E_UNEXPECTED;
    bool stream = false;
    GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, stream);
    if (m_files.size() > 1 && !stream)
        return ReadSequenceFrame(frame, properties, lut, image, prefetch);
    if (!stream && frame == 0)
        return ReadSingleStill(properties, lut, image, prefetch);
    ILUT* applied = lut;
    const HRESULT hr = m_files.front()->ReadFrame(static_cast<int>(frame), properties, &applied, image, &prefetch);
    return FAILED(hr) ? hr : S_OK;
}

namespace {

// Reads the one picture of a sequence's file into the image, saying nothing of a
// failure: its words go to `why`, and `damaged` says whether the file is a
// picture whose header reads but whose pixels do not decode.
HRESULT ReadStillQuietly(const CQZMediaFile& file, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                         bool prefetch, std::string& why, bool& damaged)
{
    ILUT* applied = lut;
    platform::ComPtr<IKQMediaFileParser> parser;
    platform::ComPtr<IKQImageStreamParser> stream;
    const char* step = "opened";
    HRESULT hr = file.OpenSourceParser(parser.put(), stream.put(), properties, &applied, &prefetch);
    if (SUCCEEDED(hr)) {
        step = "decoded";
        hr = CQZMediaFile::ReadImage(stream.get(), 0, image);
    }
    if (SUCCEEDED(hr))
        return S_OK;
    const std::wstring path = file.GetFullPath();
    why = FrameReadFailureWords(path, 0, step, hr, stream.get(), &damaged);
    stream.reset();
    parser.reset();
    // A file whose header no longer reads as a picture is no damaged frame but
    // another file put in the frame's place since the scan: its read fails the run.
    if (damaged) {
        platform::ComPtr<IKQMediaFileParser> again;
        tagKQImageStreamFormat format{};
        format.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
        damaged = SUCCEEDED(OpenParserForFile(path.c_str(), kScannedFileReadMode, again)) &&
                  SUCCEEDED(again->GetStreamFormat(KQ_STREAM_IMAGE, 0, &format)) && format.frames == 1;
        harlen::TakeWhyRefused();
    }
    return hr;
}

// Hands a picture's rows on to the taker the image had, counting them (an
// image without one, or whose taker does not take the picture, is left to hold
// them itself), or, told to hold them, takes them into a frame of its own that
// is black where no row came: a read that fails part way then says how many of
// its rows came, and the picture is made whole with black rows below them.
class RowsBeforeFailure final : public qbILRowTaker {
public:
    RowsBeforeFailure(qbILRowTaker* next, bool holds) : m_next(next), m_holds(holds) {}

    bool Begin(const GUID& format, LONG width, LONG height) override
    {
        m_format = format;
        m_width = width;
        m_height = height;
        m_rows = 0;
        m_held.reset();
        if (!m_holds)
            m_begun = m_next && m_next->Begin(format, width, height);
        else
            m_begun = SUCCEEDED(qbILCreateAndAllocImage(IID_IKQImage, width, height, format, 0, m_held.put_void())) &&
                      SUCCEEDED(qbILFillImageWithColor(m_held.get(), kBlack, QBIL_CHANNELS_ALL, nullptr, nullptr));
        return m_begun;
    }

    HRESULT Take(IUnknown* band, const qbILBox& box, LONG top) override
    {
        HRESULT hr = E_UNEXPECTED;
        if (!m_holds && m_next) {
            hr = m_next->Take(band, box, top);
        } else if (m_held) {
            const qbILPoint at{0, top};
            hr = qbILConvertImage(band, m_held.get(), VEMTUID_NULL, qbILGetAllFlags(), &box, &at, QBIL_CHANNELS_ALL);
        }
        if (SUCCEEDED(hr) && top == m_rows)
            m_rows = top + box.bottom - box.top;
        return hr;
    }

    // Whether a picture was begun and its rows taken here.
    bool Begun() const { return m_begun; }
    LONG Rows() const { return m_rows; }
    LONG Height() const { return m_height; }

    // Makes the picture whole: black rows handed on below those that came, or
    // the frame held here, black below them, put in the image.
    HRESULT Finish(IUnknown* image)
    {
        if (!m_begun)
            return E_UNEXPECTED;
        if (m_holds) {
            platform::ComPtr<IKQImage> target;
            HRESULT hr = image ? image->QueryInterface(IID_IKQImage, target.put_void()) : E_POINTER;
            if (SUCCEEDED(hr))
                hr = target->Allocate(m_width, m_height);
            // Converted into the image's format where the rows were held in another.
            if (SUCCEEDED(hr))
                hr = qbILCopyImage(m_held.get(), target.get(), nullptr, nullptr, QBIL_CHANNELS_ALL);
            return FAILED(hr) ? hr : S_OK;
        }
        constexpr LONG kBlackBandRows = 64;
        platform::ComPtr<IKQImage> band;
        HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, m_width, std::min(kBlackBandRows, m_height), m_format, 0,
                                             band.put_void());
        if (SUCCEEDED(hr))
            hr = qbILFillImageWithColor(band.get(), kBlack, QBIL_CHANNELS_ALL, nullptr, nullptr);
        for (LONG top = m_rows; SUCCEEDED(hr) && top < m_height;) {
            const LONG rows = std::min(kBlackBandRows, m_height - top);
            hr = m_next->Take(band.get(), qbILBox{0, 0, m_width, rows}, top);
            top += rows;
        }
        return FAILED(hr) ? hr : S_OK;
    }

private:
    static inline const qbILColor kBlack{0, 0, 0, 1.0};
    qbILRowTaker* m_next;
    bool m_holds;
    platform::ComPtr<IKQImage> m_held;
    GUID m_format{};
    LONG m_width = 0;
    LONG m_height = 0;
    LONG m_rows = 0;
    bool m_begun = false;
};

// Reads the one picture of a still's file into the image as ReadStillQuietly
// does, but a picture whose rows stop decoding part way is made whole with
// black rows below those that came: S_OK then, with `why` the reader's words
// and `shown` those of the rows shown (empty where the picture decodes whole).
// The picture is read again a row at a time, which only a damaged still pays for.
HRESULT ReadRowsThatDecode(const CQZMediaFile& file, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                           bool prefetch, std::string& why, std::string& shown)
{
    shown.clear();
    qbILRowTaker* const taker = qbILGetRowTaker(image);
    RowsBeforeFailure counted(taker, false);
    qbILSetRowTaker(image, &counted);
    bool own = false;
    const HRESULT failed = ReadStillQuietly(file, properties, lut, image, prefetch, why, own);
    qbILSetRowTaker(image, taker);
    if (SUCCEEDED(failed))
        return S_OK;
    if (!own)
        return failed;
    // Read again a row a band, so that every row before the damage is shown:
    // handed on to the image's taker again where it took the picture (it
    // begins it anew), else held here. Held, the rows are asked for in 16-bit
    // RGBA, which keeps every sample of 8 bits and which the readers hand on a
    // band at a time, where the image's own format may be one a reader fills whole.
    const bool holds = !counted.Begun();
    platform::ComPtr<IKQImage> client;
    GUID format{};
    if (holds && (FAILED(image->QueryInterface(IID_IKQImage, client.put_void())) || !client ||
                  FAILED(client->GetFormat(&format)) || FAILED(client->SetFormat(VEMTUID_RGBA_S2_14))))
        return failed;
    RowsBeforeFailure made(taker, holds);
    const LONG mostRows = qbILGetMostBandRows(image);
    qbILSetRowTaker(image, &made);
    qbILSetMostBandRows(image, 1);
    std::string again;
    const HRESULT second = ReadStillQuietly(file, properties, lut, image, prefetch, again, own);
    qbILSetMostBandRows(image, mostRows);
    qbILSetRowTaker(image, taker);
    if (holds)
        client->SetFormat(format);
    if (SUCCEEDED(second))
        return made.Begun() ? made.Finish(image) : S_OK;
    if (!own || !made.Begun() || FAILED(made.Finish(image)))
        return failed;
    const LONG rows = made.Rows(), last = made.Height() - 1;
    shown = rows == 0     ? "all its rows, 0 to " + std::to_string(last) + ", are shown black."
            : rows > last ? "every one of its rows is shown as it decodes."
                          : "its rows 0 to " + std::to_string(rows - 1) + " are shown as they decode, and rows " +
                                std::to_string(rows) + " to " + std::to_string(last) + " black.";
    return S_OK;
}

} // namespace

HRESULT CMediaGroup::ReadSingleStill(const QZPropertySet& properties, ILUT* lut, IUnknown* image, bool prefetch) const
{
    const CQZMediaFile& file = *m_files.front();
    std::string why, shown;
    // A still has no neighbour to show in its place: a picture whose rows stop
    // decoding part way is shown with the rows that came, named, so that the run goes on.
    const HRESULT hr = ReadRowsThatDecode(file, properties, lut, image, prefetch, why, shown);
    if (FAILED(hr)) {
        ReportFrameReadFailureWords(file.GetFullPath(), 0, why, hr);
        return hr;
    }
    if (!shown.empty() && SayUndecodedOnce(0))
        ReportFailure("The picture of frame 0, in \"" + FailurePath(file.GetFullPath()) + "\", does not decode (" +
                      why + "): " + shown);
    return S_OK;
}

bool CMediaGroup::SayUndecodedOnce(unsigned int frame) const
{
    std::lock_guard hold(m_undecodedLock);
    UndecodedFrame& undecoded = m_undecoded[frame];
    const bool say = !undecoded.said;
    undecoded.said = true;
    return say;
}

HRESULT CMediaGroup::ReadSequenceFrame(unsigned int frame, const QZPropertySet& properties, ILUT* lut, IUnknown* image,
                                       bool prefetch) const
{
    const auto known = [this](unsigned int at, std::string* why, HRESULT* hr) {
        std::lock_guard hold(m_undecodedLock);
        const auto found = m_undecoded.find(at);
        if (found != m_undecoded.end() && why)
            *why = found->second.why, *hr = found->second.hr;
        return found != m_undecoded.end();
    };
    const std::wstring path = m_files[frame]->GetFullPath();
    std::string why;
    HRESULT failed = E_FAIL;
    if (!known(frame, &why, &failed)) {
        bool own = false;
        failed = ReadStillQuietly(*m_files[frame], properties, lut, image, prefetch, why, own);
        if (SUCCEEDED(failed))
            return S_OK;
        // A file gone or replaced, or storage that fails, is no damage of one frame: the run stops on it.
        if (!own) {
            ReportFrameReadFailureWords(path, 0, why, failed);
            return failed;
        }
        std::lock_guard hold(m_undecodedLock);
        m_undecoded.emplace(frame, UndecodedFrame{why, failed, false});
    }
    // A frame whose file does not decode costs that frame alone, as a damaged
    // unit of a movie does: the nearest picture before it that decodes is shown
    // in its place, or for frames at the sequence's start the first after them.
    const auto count = static_cast<unsigned int>(m_files.size());
    for (unsigned int step = 1; step < count; ++step) {
        const bool before = step <= frame;
        const unsigned int at = before ? frame - step : step;
        if (known(at, nullptr, nullptr))
            continue;
        std::string otherWhy;
        bool own = false;
        if (const HRESULT hr = ReadStillQuietly(*m_files[at], properties, lut, image, prefetch, otherWhy, own);
            FAILED(hr)) {
            if (!own) {
                ReportFrameReadFailureWords(path, 0, why, failed);
                ReportFrameReadFailureWords(m_files[at]->GetFullPath(), 0, otherWhy, hr);
                return hr;
            }
            std::lock_guard hold(m_undecodedLock);
            m_undecoded.emplace(at, UndecodedFrame{otherWhy, hr, false});
            continue;
        }
        if (SayUndecodedOnce(frame))
            ReportFailure("The picture of frame " + std::to_string(frame) + ", in \"" + FailurePath(path) +
                          "\", does not decode (" + why + "): the picture " + (before ? "before" : "after") +
                          " it, in \"" + FailurePath(m_files[at]->GetFullPath()) + "\", is shown in its place.");
        return S_OK;
    }
    // No other file of the sequence decodes: the frame's own rows that decode are shown.
    std::string shown;
    if (const HRESULT hr = ReadRowsThatDecode(*m_files[frame], properties, lut, image, prefetch, why, shown);
        FAILED(hr)) {
        ReportFrameReadFailureWords(path, 0, why, hr);
        return hr;
    }
    if (!shown.empty() && SayUndecodedOnce(frame))
        ReportFailure("The picture of frame " + std::to_string(frame) + ", in \"" + FailurePath(path) +
                      "\", does not decode (" + why + "), nor does any other of its sequence: " + shown);
    return S_OK;
}

bool CMediaGroup::ReadDuplicatedFrame(unsigned int index, const QZPropertySet& properties, ILUT* lut,
                                      IUnknown* image) const
{
    if (index >= m_duplicates.size() || !ImageHasFormat(image))
        return false;
    const bool one = m_duplicates.size() == 1;
    ILUT* applied = lut;
    return !FAILED(m_duplicates[one ? 0 : index]->ReadFrame(one ? static_cast<int>(index) : 0, properties, &applied,
                                                            image, nullptr));
}

HRESULT CMediaGroup::OpenSourceStream(IKQMediaFileParser** parser, IKQImageStreamParser** stream,
                                      const QZPropertySet& properties, ILUT* lut, bool prefetch) const
{
    if (!parser || !stream)
        return E_POINTER;
    bool isStream = false;
    GetPropertyValueAs(QZPropertyDictionary::wsIsSrcStream, isStream);
    if (!isStream || m_files.empty())
        return E_UNEXPECTED;
    ILUT* applied = lut;
    const HRESULT hr = m_files.front()->OpenSourceParser(parser, stream, properties, &applied, &prefetch);
    if (FAILED(hr))
        ReportFrameReadFailure(m_files.front()->GetFullPath(), 0, "opened", hr);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CMediaGroup::ReadStreamFrame(IKQImageStreamParser* stream, unsigned int frame, IUnknown* image) const
{
    if (!stream)
        return E_POINTER;
    if (frame >= GetFrameCount())
        return E_UNEXPECTED;
    if (!ImageHasFormat(image))
        return E_FAIL;
    const HRESULT hr = CQZMediaFile::ReadImage(stream, static_cast<int>(frame), image);
    if (FAILED(hr) && !m_files.empty())
        ReportFrameReadFailure(m_files.front()->GetFullPath(), static_cast<int>(frame), "decoded", hr, stream);
    return FAILED(hr) ? hr : S_OK;
}

bool CMediaGroup::IsSourceLocal() const
{
    if (m_files.empty())
        return false;
    std::wstring path = m_files.front()->GetFullPath();
    if (!KQIsNetworkPath(path.c_str())) {
        wchar_t universal[MAX_PATH] = {};
        // A path on a local drive has no network name.
        if (FAILED(KQGetUniversalName(path.c_str(), universal, MAX_PATH)))
            return true;
        path = universal;
    }
    // Host names here may be longer than fifteen characters.
    wchar_t computer[256] = {};
    DWORD size = 256;
    if (!GetComputerNameW(computer, &size))
        return false;
    const std::wstring prefix = std::wstring(2, platform::kPathSeparator) + computer;
    // The share must be on this computer, not on one whose name merely begins with its name.
    return path.size() >= prefix.size() && EqualIgnoringCase(path.substr(0, prefix.size()), prefix) &&
           (path.size() == prefix.size() || platform::IsPathSeparator(path[prefix.size()]));
}

void CMediaGroup::FillPreviewInfo(tagPreviewInfo& previewInfo) const
{
    std::memset(&previewInfo, 0, sizeof previewInfo);
    GetBurnInPresetID(previewInfo.burnInPreset);
    previewInfo.startTC = CKQTime::Undefined;
    FillPreviewFromProperties(*this, previewInfo);
    previewInfo.lut = m_lut.get();
    previewInfo.sourceWidth = m_info.m_nWidth;
    previewInfo.sourceHeight = m_info.m_nHeight;
}

void* CMediaGroup::Preview(unsigned int frame, const QZPropertySet* properties, const tagPreviewInfo* previewInfo,
                           QZReadImageCallback* callback)
{
    // A clip that no shared pointer holds could not be kept alive by its task.
    const MediaGroupPtr self = weak_from_this().lock();
    if (frame >= GetFrameCount() || !properties || !previewInfo || !self)
        return nullptr;
    // A sound clip has no picture to read.
    if (!HasPicture())
        return nullptr;
    boost::shared_ptr<CTask> task;
    if (previewInfo->lut)
        task.reset(new CReadSrcAndPreviewTask(self, frame, OutputPresetOnly(*properties), *properties, *previewInfo,
                                              callback));
    else
        task.reset(new CSimpleReadSrcAndPreviewTask(self, frame, *properties, *previewInfo, callback));
    // The project cancels and waits for its own previews when it goes.
    task->SetOwner(m_project);
    CTaskMgr::GetInstance()->AddPreviewTask(task);
    return task->GetHandle();
}

void* CMediaGroup::Preview(unsigned int frame, QZReadImageCallback* callback)
{
    tagPreviewInfo previewInfo;
    FillPreviewInfo(previewInfo);
    return Preview(frame, this, &previewInfo, callback);
}

void* CMediaGroup::PreviewDuplicated(unsigned int index, QZReadImageCallback* callback)
{
    const MediaGroupPtr self = weak_from_this().lock();
    if (index >= m_duplicates.size() || !self)
        return nullptr;
    tagPreviewInfo previewInfo;
    FillPreviewInfo(previewInfo);
    // A duplicate is shown without burn-in.
    previewInfo.burnInPreset = GUID{};
    boost::shared_ptr<CTask> task(
        new CReadDuplicatedSrcAndPreviewTask(self, OutputPresetOnly(*this), index, *this, previewInfo, callback));
    task->SetOwner(m_project);
    CTaskMgr::GetInstance()->AddPreviewTask(task);
    return task->GetHandle();
}

} // namespace Quaymark
