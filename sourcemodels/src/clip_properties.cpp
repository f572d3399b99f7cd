// A clip's time span and channels from its property dictionary.
#include <ovt/clip_properties.h>
#include <ovt/custom_properties.h>
#include <ovt/media_source.h>

#include <kestral/time_value.h>

#include <cwchar>
#include <string>

namespace {

// The first of the two properties present, as a double.
HRESULT ReadTime(const CKQDictionary& dictionary, ULONG id, ULONG oldId, double& value)
{
    CKQVariant held;
    HRESULT hr = dictionary.GetProperty(id, held);
    if (hr == S_FALSE)
        hr = dictionary.GetProperty(oldId, held);
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE || held.GetType() != VT_R8)
        return E_FAIL;
    value = held.Get().dblVal;
    return S_OK;
}

} // namespace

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
    const wchar_t* text = value.Get().bstrVal ? value.Get().bstrVal : L"";
    constexpr std::size_t kChars = sizeof(channel->name) / sizeof(channel->name[0]);
    std::wmemset(channel->name, 0, kChars);
    std::wcsncpy(channel->name, text, kChars - 1);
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
    factor->Release();
    if (FAILED(hr))
        return hr;
    hr = OvtGetPropertyInt(dispatch, L"Width", width);
    if (SUCCEEDED(hr))
        hr = OvtGetPropertyInt(dispatch, L"Height", height);
    dispatch->Release();
    return hr;
}
