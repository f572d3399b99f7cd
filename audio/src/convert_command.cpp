// The control's command that converts audio files to the project: each file
// of the command's list that the internal storage holds is asked about (the
// conversion prompt) and, when its rate or speed must change, queued with the
// background renderer as a conversion into the media store that holds it.
#include "hw_control.h"

#include "audio_reader.h"
#include "bg_renderer.h"
#include "conversion_prompt.h"

#include <corbel/command_maps.h>
#include <corbel/content.h>
#include <corbel/file_list.h>
#include <corbel/file_paths.h>
#include <corbel/parser_interfaces.h>
#include <corbel/variant.h>
#include <ovt/model_paths.h>
#include <platform/com.h>
#include <platform/file.h>
#include <platform/text.h>
#include <platform/variant.h>
#include <sonvar/channel_config.h>
#include <vusk/clip_info.h>
#include <vusk/records.h>

#include <algorithm>
#include <cwchar>
#include <iterator>
#include <string>

namespace sonvar {
namespace {

// The source of a clip whose identifier was written as the dispatch face's:
// the file model.
constexpr const GUID& kDispatchClipSource = OVT_FILE_MODEL_ID;
constexpr LONG kDefaultCaptureDepth = 24;

// The clip infos VUSKGetClipInfo answered, freed with the scope.
struct ClipInfos {
    tagVUSKClipInfo* infos = nullptr;
    ULONG count = 0;
    ~ClipInfos() { VUSKReleaseClipInfos(infos, count); }
};

LONG CaptureBitDepth()
{
    VARIANT value;
    VariantInit(&value);
    LONG depth = kDefaultCaptureDepth;
    // Only S_OK counts as a set value; a missing or unconvertible property leaves the default of
    // 24 bits.
    if (KQContentGetProperty(L"Project Audio Capture Bit Depth", &value) == S_OK &&
        SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
        depth = value.lVal;
    VariantClear(&value);
    return depth;
}

// The universal form of a path; the path itself when it has none.
std::wstring Universal(const std::wstring& path)
{
    wchar_t universal[MAX_PATH] = {};
    if (FAILED(KQGetUniversalName(path.c_str(), universal, MAX_PATH)) || !universal[0])
        return path;
    return universal;
}

} // namespace

// Takes the file list from the first argument and converts its files one after another. Missing
// arguments, or a first argument that is no file list, make the command a successful no-op.
HRESULT SonvarControl::ConvertAudioFiles(IKQExecContext* context)
{
    if (!context)
        return E_POINTER;
    ULONG arguments = 0;
    if (FAILED(context->GetArgumentCount(&arguments)) || arguments == 0)
        return S_OK;
    KQVARIANT argument;
    KQVariantInit(&argument);
    platform::ComPtr<IKQFileList> files;
    if (SUCCEEDED(static_cast<IKQExecArguments*>(context)->GetArgument(0, &argument)) && argument.vt == VT_UNKNOWN &&
        argument.punkVal)
        argument.punkVal->QueryInterface(IID_IKQFileList, files.put_void());
    // Cleared only after the query, which has given files a reference of its own.
    KQVariantClear(&argument);
    if (!files)
        return S_OK;

    // One record serves the whole list: the prompt writes its ask and includeReference, so an
    // answer such as "Yes To All" holds for the files that follow.
    Conversion conversion;
    conversion.depth = CaptureBitDepth();
    conversion.projectRate = SampleRate();
    conversion.target = AudioFrameRateFamily(m_frameRate);
    const ULONG count = files->GetFileCount();
    for (ULONG i = 0; i < count; ++i) {
        BSTR name = files->GetFileName(i);
        const std::wstring file = name ? name : L"";
        SysFreeString(name);
        if (file.empty())
            continue;
        // A failure or a cancel ends the command and is its answer.
        if (const HRESULT hr = ConvertAudioFile(file, conversion); FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Prompts for one file and queues its job. S_OK also covers files that are skipped: not in the
// internal storage, answered with "No", or already at the project's rate with a 1 / 1 ratio.
HRESULT SonvarControl::ConvertAudioFile(const std::wstring& file, Conversion& conversion)
{
    wchar_t drive[_MAX_DRIVE] = {}, dir[_MAX_DIR] = {}, title[_MAX_FNAME] = {}, ext[_MAX_EXT] = {};
    if (_wsplitpath_s(file.c_str(), drive, _MAX_DRIVE, dir, _MAX_DIR, title, _MAX_FNAME, ext, _MAX_EXT) != 0)
        return S_OK;
    // The storage is searched by the path without its extension.
    const std::wstring base = std::wstring(drive) + dir + title;

    platform::ComPtr<IKQHwAudioClip> clip;
    {
        // Finding and opening the clip happen under one hold of the transport lock. It is released
        // before the prompt, which may wait for the user.
        std::lock_guard lock(m_transportLock);
        CAudioMediaStorage* internal = m_stores.Size() ? m_stores.At(0) : nullptr;
        if (!internal || internal->FindByPath(base.c_str(), nullptr, nullptr) != S_OK)
            return S_OK; // not a file the internal storage holds: skipped
        tagAudioChannelFormat format{};
        if (const HRESULT hr = internal->OpenByPath(base.c_str(), &format, clip.put()); FAILED(hr))
            return hr;
    }
    ULONG planes = 0;
    tagVUSKQualityDescriptor quality{};
    // Declared before the call so that each return path frees the infos; info below refers into
    // them and must not outlive this holder.
    ClipInfos read;
    GUID lut{};
    if (const HRESULT hr = VUSKGetClipInfo(KQ_MT_AUDIO, clip.get(), &planes, &quality, &read.infos, &read.count, &lut);
        FAILED(hr))
        return hr;
    if (!read.infos || read.count == 0 || read.infos[0].sourceid == GUID_NULL)
        return S_OK;
    const tagVUSKClipInfo& info = read.infos[0];
    const double fileRate = quality.u.audio.samplerate;
    if (fileRate <= 0.0)
        return E_UNEXPECTED;

    int numerator = 1, denominator = 1;
    // Skipped once the user wants neither questions nor a reference change; the ratio is then 1 /
    // 1 and only the sample rate can differ.
    if (conversion.ask || conversion.includeReference) {
        const HRESULT hr = PromptAudioConversion(title, static_cast<DWORD>(fileRate),
                                                 static_cast<int>(quality.u.audio.videoformat),
                                                 conversion.projectRate, conversion.target, &numerator, &denominator,
                                                 &conversion.ask, &conversion.includeReference);
        if (FAILED(hr))
            return hr;
        if (hr == S_FALSE)
            return S_OK;
    }
    if (static_cast<DWORD>(fileRate) == conversion.projectRate && numerator == denominator)
        return S_OK;

    // The media store whose folder holds the file, and the file's name below it.
    const std::wstring universal = Universal(base);
    // 0 is the internal storage, the fallback when no other store's folder contains the file; the
    // search therefore starts at 1.
    ULONG store = 0;
    std::wstring relative = universal;
    {
        std::lock_guard lock(m_transportLock);
        for (std::size_t i = 1; i < m_stores.Size(); ++i) {
            const std::wstring folder = Universal(m_stores.At(i)->Path());
            if (!folder.empty() && KQIsDescendentPath(folder.c_str(), universal.c_str())) {
                store = static_cast<ULONG>(i);
                // With folder D:\Media and file D:\Media\a\take the rest is \a\take. The min keeps
                // substr from throwing should the folder text be the longer one.
                relative = universal.substr(std::min(folder.size(), universal.size()));
                break;
            }
        }
    }
    const std::wstring job = relative + CAudioReader::ConversionTail(conversion.projectRate);

    tagATBGRequest request;
    ATBGRequestInit(request);
    request.kind = kJobSampleRate;
    request.targetRate = conversion.projectRate;
    request.bitDepth = static_cast<ULONG>(conversion.depth);
    request.storageCode = conversion.target;
    // Clip positions are divided by the file's own rate to give the request seconds: 96000 at 48
    // kHz is 2.0.
    request.start = static_cast<double>(info.start) / fileRate;
    request.duration = static_cast<double>(info.duration) / fileRate;
    request.speedNumerator = static_cast<ULONG>(numerator);
    request.speedDenominator = static_cast<ULONG>(denominator);
    request.mediaSource = info.sourceid == IID_IDispatch ? kDispatchClipSource : info.sourceid;
    if (info.channelname)
        platform::CopyTextToField(info.channelname, request.channelName, platform::FieldFit::Cut);
    platform::CopyTextToField(job, request.outputPath, platform::FieldFit::Cut);
    request.mediaStore = store;
    // The request gets a reference of its own, apart from the one clip holds.
    request.source = clip.get();
    request.source->AddRef();
    // The cast is unchecked: clips opened by the internal storage have to be CAudioHwClip objects.
    static_cast<CAudioHwClip*>(clip.get())->GetStreamParser(&request.streamSource);
    CATBGRenderer& renderer = m_conversionRenderer ? *m_conversionRenderer : ATBGRenderer();
    // Kept in a variable so that the request is destroyed whether or not it was accepted.
    const HRESULT hr = renderer.AddRequest(nullptr, &request);
    ATBGRequestDestroy(request);
    return hr;
}

} // namespace sonvar
