// A clip's time span and channels from its property dictionary.
#include <ovt/clip_properties.h>

#include "path_text.h"
#include <ovt/custom_properties.h>
#include <ovt/media_source.h>
#include <ovt/model_manager.h>
#include <ovt/model_paths.h>
#include <ovt/server.h>

#include <corbel/file_operations.h>
#include <corbel/storage_helpers.h>

#include <platform/storage.h>
#include <platform/text.h>

#include <cwctype>

#include <kestral/time_value.h>

#include <cwchar>
#include <string>

namespace {

// The first of the two properties present, as a double.
HRESULT ReadTime(const CKQDictionary& dictionary, ULONG id, ULONG oldId, double& value)
{
    CKQVariant held;
    HRESULT hr = dictionary.GetProperty(id, held);
    // S_FALSE means the property is absent, and the older identifier is tried just then; a real
    // read error is returned at once.
    if (hr == S_FALSE)
        hr = dictionary.GetProperty(oldId, held);
    if (FAILED(hr))
        return hr;
    // Absence under both identifiers, or a value that is not a double, becomes E_FAIL. No
    // conversion is tried.
    if (hr == S_FALSE || held.GetType() != VT_R8)
        return E_FAIL;
    value = held.Get().dblVal;
    return S_OK;
}

} // namespace

// Both values are read into locals and handed over at the end, so a failure leaves the caller's
// variables unchanged.
HRESULT KQGetClipTimespan(const CKQDictionary& dictionary, double& start, double& length)
{
    double first = 0.0;
    double span = 0.0;
    HRESULT hr = ReadTime(dictionary, KQCLIPPROP_START, KQCLIPPROP_START_OLD, first);
    if (SUCCEEDED(hr))
        hr = ReadTime(dictionary, KQCLIPPROP_LENGTH, KQCLIPPROP_LENGTH_OLD, span);
    if (FAILED(hr))
        return hr;
    CKQVariant rate;
    // The comparison is exact: times are adjusted for a stored rate of 29.97 itself. A rate of
    // 30000/1001, or a missing one, leaves them as read.
    if (dictionary.GetProperty(KQCLIPPROP_RATE, rate) == S_OK && rate.GetType() == VT_R8 &&
        rate.Get().dblVal == 29.97) {
        first = KQFixOldNtscTime(first);
        span = KQFixOldNtscTime(span);
    }
    start = first;
    length = span;
    return S_OK;
}

HRESULT KQGetClipChannelInfo(const CKQDictionary& dictionary, int index, OVT_CHANNEL* channel)
{
    if (!channel || index < 0)
        return E_INVALIDARG;
    // Built whole, so any index names its own entry.
    const std::wstring name = L"KQClipProp-ChannelData-" + std::to_wstring(index);
    CKQVariant value;
    HRESULT hr = dictionary.GetProperty(name.c_str(), value);
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE || value.GetType() != VT_BSTR)
        return E_FAIL;
    // A null BSTR is a valid empty string, so it is read as empty text.
    const wchar_t* text = value.Get().bstrVal ? value.Get().bstrVal : L"";
    constexpr std::size_t kChars = sizeof(channel->name) / sizeof(channel->name[0]);
    platform::CopyTextToField(text, channel->name, kChars, platform::FieldFit::Cut);
    // The type follows from the name's first five letters. With other text the caller's type stays
    // as it was, so the channel should be cleared beforehand, as LinkTest does.
    if (std::wcsncmp(text, L"Video", 5) == 0)
        channel->type = OVT_CHANNELTYPE_VIDEO;
    else if (std::wcsncmp(text, L"Audio", 5) == 0)
        channel->type = OVT_CHANNELTYPE_AUDIO;
    return S_OK;
}

HRESULT OvtGetResFromVidQFID(IOvtTCMediaSource* mediaSource, const GUID* qualityFactorId, LONG* width, LONG* height)
{
    if (!mediaSource || !qualityFactorId || !width || !height)
        return E_POINTER;
    *width = 0;
    *height = 0;
    IOvtQualityFactor* factor = nullptr;
    HRESULT hr = mediaSource->GetQualityFactor(*qualityFactorId, &factor);
    if (FAILED(hr))
        return hr;
    IDispatch* dispatch = nullptr;
    hr = factor->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
    // The dispatch pointer holds its own reference, so the factor can go before the query's result
    // is checked.
    factor->Release();
    if (FAILED(hr))
        return hr;
    hr = OvtGetPropertyInt(dispatch, L"Width", width);
    // The height is read after the width has succeeded, so a failure here can leave the width
    // filled in and the height 0.
    if (SUCCEEDED(hr))
        hr = OvtGetPropertyInt(dispatch, L"Height", height);
    dispatch->Release();
    return hr;
}

namespace {

// Stored as the clip's link state; the reader tests just for non-zero, and 0 stands for a clip
// that is not a link.
constexpr ULONG kLinkClipValue = 0x800000;

bool HasClipExtension(const wchar_t* path)
{
    return ovt::text::SameNoCase(ovt::text::Extension(path), L".Clip");
}

// Runs over the clip's channels and quality factors.
HRESULT LinkTest(const CKQDictionary& clip, const wchar_t* path, BOOL includeAudio, BOOL& isLink)
{
    // A clip counts as a link when its channels offer at least one quality factor and none of them
    // is on HAL storage. Every path that does not reach that verdict leaves FALSE.
    isLink = FALSE;
    CKQVariant source;
    HRESULT hr = clip.GetProperty(KQCLIPPROP_MEDIA_SOURCE, source);
    // A missing media source gives S_FALSE, which is still a success: OvtIsALinkClip goes on to
    // store the clip as not a link.
    if (FAILED(hr) || hr == S_FALSE)
        return FAILED(hr) ? hr : S_FALSE;
    if (source.GetType() != VT_BSTR)
        return S_OK;
    const std::wstring name = source.Get().bstrVal ? source.Get().bstrVal : L"";

    IKQProjectManager* manager = nullptr;
    hr = KQGetIKQProjectManager(&manager);
    if (FAILED(hr) || !manager)
        return FAILED(hr) ? hr : E_FAIL;
    BSTR folder = nullptr, projectName = nullptr, relative = nullptr;
    BOOL current = FALSE;
    LONG status = 0;
    tagKQProjectLinkStruct* link = nullptr;
    hr = manager->GetProjectRoot(path, &folder, &projectName, &relative, &current, &status);
    if (SUCCEEDED(hr)) {
        int linkStatus = 0;
        hr = manager->GetProjectLinkFromPath(folder, &link, &linkStatus);
    }
    // Freed whether or not the call succeeded, since SysFreeString accepts null. The folder is
    // needed until the project link has been fetched.
    SysFreeString(folder);
    SysFreeString(projectName);
    SysFreeString(relative);
    GUID id{};
    if (SUCCEEDED(hr))
        hr = OvtGetMediaSourceGuidFromName(name.c_str(), &id, link);
    IOvtTCMediaSource* media = nullptr;
    // The two file models skip the whole test, so their clips are reported as not links.
    if (SUCCEEDED(hr) && id != OVT_FILE_MODEL_ID && id != OVT_FILESTILLS_MODEL_ID) {
        hr = OvtGetSourceModel(link, name.c_str(), 0, CLSID_OvtStdSourceModel, IID_IOvtTCMediaSource,
                               reinterpret_cast<void**>(&media));
        double start = 0, length = 0;
        if (SUCCEEDED(hr))
            hr = KQGetClipTimespan(clip, start, length);
        CKQVariant channels;
        if (SUCCEEDED(hr) && clip.GetProperty(KQCLIPPROP_CHANNEL_COUNT, channels) != S_OK)
            hr = E_FAIL;
        LONG count = 0;
        if (SUCCEEDED(hr)) {
            CKQVariant asLong;
            // The stored count may have another numeric type, so it is converted to a long before
            // the loop uses it.
            hr = KQVariantChangeType(static_cast<KQVARIANT*>(asLong), &channels.Get(), VT_I4);
            count = SUCCEEDED(hr) ? asLong.Get().lVal : 0;
        }
        ULONG counted = 0;
        bool hardware = false;
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            OVT_CHANNEL channel{};
            hr = KQGetClipChannelInfo(clip, static_cast<int>(i), &channel);
            if (FAILED(hr))
                break;
            if (channel.type == OVT_CHANNELTYPE_AUDIO && !includeAudio)
                continue;
            IOvtEnumIDispatch* factors = nullptr;
            hr = media->EnumChannelQualityFactors(&channel, start, length, 0, &factors);
            if (FAILED(hr))
                break;
            // Resets any other success code, so that the loop and the final verdict start from
            // plain S_OK.
            hr = S_OK;
            IDispatch* factor = nullptr;
            const wchar_t* storage =
                channel.type == OVT_CHANNELTYPE_VIDEO ? L"On Video HAL Storage" : L"On Audio HAL Storage";
            while (factors->Next(1, &factor, nullptr) == S_OK) {
                ++counted;
                LONG onHal = 0;
                const HRESULT read = OvtGetPropertyInt(factor, storage, &onHal);
                factor->Release();
                // A property that cannot be read counts as HAL storage, so doubt leads to "not a
                // link". The break leaves this channel's factors; later channels are still listed,
                // but the flag stays set.
                if (FAILED(read) || onHal != 0) {
                    hardware = true;
                    break;
                }
            }
            factors->Release();
        }
        // Three factors with none on HAL storage give TRUE; no factors at all give FALSE, as does
        // a single one on HAL storage.
        if (SUCCEEDED(hr))
            isLink = counted > 0 && !hardware ? TRUE : FALSE;
    }
    if (media)
        media->Release();
    // The link is freed through the manager, so the manager has to be released after it.
    if (link)
        manager->FreeProjectLink(link);
    manager->Release();
    return FAILED(hr) ? hr : S_OK;
}

} // namespace

// Answers from the state stored in the clip when there is one; otherwise it runs LinkTest and
// writes the result back, so the next call need not load the media source.
HRESULT OvtIsALinkClip(const wchar_t* path, BOOL includeAudio, BOOL* isLink)
{
    if (!path || !isLink)
        return E_POINTER;
    *isLink = FALSE;
    if (!HasClipExtension(path))
        return E_UNEXPECTED;
    IStorage* root = nullptr;
    HRESULT hr = KQGetRootStorageForRead(path, &root);
    if (FAILED(hr))
        return hr;
    IPropertyStorage* properties = nullptr;
    hr = KQGetPropertyStorageForRead(root, FMTID_KQClipProperties, &properties);
    root->Release();
    if (FAILED(hr))
        return hr;
    CKQDictionary clip;
    hr = clip.Load(properties);
    // Both read handles have to be gone before the write-back, which reopens the same path with
    // exclusive sharing.
    properties->Release();
    if (FAILED(hr))
        return hr;
    CKQVariant cached;
    if (clip.GetProperty(KQCLIPPROP_LINK_STATE, cached) == S_OK && cached.GetType() == VT_I4) {
        *isLink = cached.Get().lVal != 0 ? TRUE : FALSE;
        return S_OK;
    }
    BOOL link = FALSE;
    hr = LinkTest(clip, path, includeAudio, link);
    if (FAILED(hr))
        return hr;
    *isLink = link;
    // The answer has already been handed over at this point. If storing it fails, the caller gets
    // an error code together with a valid `isLink`.
    hr = clip.SetProperty(KQCLIPPROP_LINK_STATE, CKQVariant(static_cast<LONG>(link ? kLinkClipValue : 0), VT_I4));
    IStorage* writable = nullptr;
    if (SUCCEEDED(hr))
        hr = KQGetRootStorage(path, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, FALSE, GUID_NULL, &writable);
    IPropertyStorage* target = nullptr;
    if (SUCCEEDED(hr))
        hr = KQGetPropertyStorageForWrite(writable, FMTID_KQClipProperties, &target);
    if (SUCCEEDED(hr))
        hr = clip.Save(target, TRUE);
    if (target) {
        // The property set is committed before the storage that contains it, so that the outer
        // commit takes in its changes.
        const HRESULT committed = target->Commit(STGC_DEFAULT);
        // An earlier error is kept; the commit's result counts just when all went well before it.
        if (SUCCEEDED(hr))
            hr = committed;
        target->Release();
    }
    if (writable) {
        const HRESULT committed = writable->Commit(STGC_DEFAULT);
        if (SUCCEEDED(hr))
            hr = committed;
        writable->Release();
    }
    // Sent after both commits have succeeded, so whoever reacts by reading the clip finds the new
    // state.
    if (SUCCEEDED(hr))
        KQShellNotify(0x2000, path, FALSE);
    // Folds other success codes into S_OK.
    return FAILED(hr) ? hr : S_OK;
}
