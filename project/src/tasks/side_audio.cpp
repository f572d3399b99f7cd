#include "tasks/side_audio.h"

#include "presets/output_preset_manager.h"

#include <quaymark/output_preset.h>

#include <cwctype>

namespace Quaymark {
namespace {

// The channel map has eight channel words.
constexpr std::uint32_t kMaxSideChannels = 8;

std::size_t LastSeparator(const std::wstring& path)
{
    return path.find_last_of(L"\\/");
}

} // namespace

void GetVideoFileExtensions(std::list<std::wstring>& extensions)
{
    for (const auto& [code, entry] : GetOutputPresetManager()->GetVideoFileTypes()) {
        std::wstring name(entry.name);
        std::wstring lower = name;
        std::wstring upper = name;
        for (wchar_t& c : lower)
            c = static_cast<wchar_t>(std::towlower(c));
        for (wchar_t& c : upper)
            c = static_cast<wchar_t>(std::towupper(c));
        extensions.push_back(lower);
        extensions.push_back(upper);
    }
}

HRESULT SideFileBase(const std::wstring& outputPath, const std::wstring& suffix, std::wstring& out)
{
    // Only the file name's own extension is replaced: a folder named like an
    // output ("x.mxf.d") must not move the side files elsewhere.
    const std::size_t separator = LastSeparator(outputPath);
    const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
    const std::size_t dot = outputPath.rfind(L'.');
    if (dot == std::wstring::npos || dot < nameStart)
        return E_INVALIDARG;
    std::list<std::wstring> extensions;
    GetVideoFileExtensions(extensions);
    const std::wstring extension = outputPath.substr(dot);
    for (const std::wstring& known : extensions)
        if (known == extension) {
            out = outputPath.substr(0, dot) + suffix;
            return S_OK;
        }
    return E_INVALIDARG;
}

HRESULT WAVSidePath(const std::wstring& outputPath, std::wstring& out)
{
    std::wstring base;
    if (HRESULT hr = SideFileBase(outputPath, L"_audio.wav", base); FAILED(hr))
        return hr;
    const std::size_t separator = LastSeparator(base);
    if (separator == std::wstring::npos)
        return E_INVALIDARG;
    out = base.substr(0, separator + 1) + L"Wav" + base.substr(separator);
    return S_OK;
}

HRESULT MXFSidePath(const std::wstring& outputPath, std::uint32_t channel, std::wstring& out)
{
    return SideFileBase(outputPath, L"_audio_" + std::to_wstring(channel) + L".mxf", out);
}

HRESULT SideAudioPaths(const std::wstring& outputPath, std::uint32_t channels, bool wav, bool mxf,
                       std::list<std::wstring>& paths)
{
    if (channels == 0 || (!wav && !mxf))
        return S_OK;
    if (wav) {
        std::wstring path;
        if (HRESULT hr = WAVSidePath(outputPath, path); FAILED(hr))
            return hr;
        paths.push_back(path);
    }
    if (mxf) {
        if (channels > kMaxSideChannels)
            return E_INVALIDARG;
        for (std::uint32_t i = 0; i < channels; ++i) {
            std::wstring path;
            if (HRESULT hr = MXFSidePath(outputPath, i, path); FAILED(hr))
                return hr;
            paths.push_back(path);
        }
    }
    return S_OK;
}

HRESULT TranscodeAudioToWAV(const tagTranscodeInfo&, const std::wstring&)
{
    return E_NOTIMPL;
}

HRESULT TranscodeAudioToMXF(const tagTranscodeInfo&, const std::wstring&, IMobChainInfo*)
{
    return E_NOTIMPL;
}

} // namespace Quaymark
