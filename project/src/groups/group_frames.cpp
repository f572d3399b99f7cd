// A clip's LUT, its transcode items, and the reading and previewing of its frames.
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
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <platform/env.h>

#include <algorithm>
#include <cstring>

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
    const bool inOneFile = m_files.size() == 1 || stream;
    const CQZMediaFile& file = *m_files[inOneFile ? 0 : frame];
    ILUT* applied = lut;
    const HRESULT hr = file.ReadFrame(inOneFile ? static_cast<int>(frame) : 0, properties, &applied, image, &prefetch);
    return FAILED(hr) ? hr : S_OK;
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
