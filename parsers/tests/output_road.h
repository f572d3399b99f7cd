// The transcode road's calls to an output parser, as the tests and the
// benchmarks drive them: the output's source chain (one picture channel cut
// from tape "A001"), then capabilities, stream format, the 384-byte output
// description, the open for writing, the chain, one WriteImage a frame and
// Close. Free of test-framework calls, so that benchmark programs share it.
#pragma once

#include <corbel/kq_audio.h>
#include <corbel/parser_interfaces.h>
#include <harlen/video_storage_format.h>

#include <corbel/generic_objects.h>
#include <corbel/pixel_formats.h>
#include <pirvel/mob_chain.h>
#include <platform/com.h>
#include <tessel/mobid.h>
#include <tessel/source_record.h>

#include <cmath>
#include <functional>
#include <string>

namespace harlen_road {

template <typename T> using Com = platform::ComPtr<T>;

constexpr ULONG kOpenOutput = 0x30000002;

// The output's video format: progressive 16:9 at 25 frames a second, the
// picture in `image` and its alpha in `alphaImage`.
inline tagKQHwVideoFormat OutputFormat(LONG width, LONG height, const GUID& image, const GUID& alphaImage = GUID_NULL)
{
    tagKQHwVideoFormat f{};
    f.dwSize = 88;
    f.dwVersion = 3;
    f.videoConfig = 64;
    f.dFrameRate = 25.0;
    f.dwWidth = static_cast<DWORD>(width);
    f.dwHeight = static_cast<DWORD>(height);
    f.idImageFormat = image;
    f.idImageFormatAlpha = alphaImage;
    f.fieldDominance = 2;
    f.dwAspectNumerator = 16;
    f.dwAspectDenominator = 9;
    return f;
}

// The picture stream's format the road sets: `frames` frames of three
// components in `bitsPerPixel`, square pixels at 25 frames a second.
inline tagKQImageStreamFormat OutputStream(LONG width, LONG height, LONG frames, USHORT bitsPerPixel)
{
    tagKQImageStreamFormat s{};
    s.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    s.frames = frames;
    s.width = width;
    s.height = height;
    s.components = 3;
    s.bitsPerPixel = bitsPerPixel;
    s.layout = 2048;
    s.frameRate = 25.0;
    s.pixelAspect = 1.0;
    s.writerValue = 2;
    return s;
}

// The output's source chain for `format`: a clip "clip" of `frames` frames, cut
// from tape "A001" at 10:00:04:00 (at the format's rounded frame rate).
inline HRESULT MakeOutputChain(const tagKQHwVideoFormat& format, unsigned frames, DWORD compressionId,
                               IMobChainInfo** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    Com<IMobChainInfo> chain;
    HRESULT hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void());
    if (FAILED(hr))
        return hr;
    const auto description = harlen::MakeVideoStorageFormat(format, compressionId, 0.0);
    const LONG rate = static_cast<LONG>(std::lround(format.dFrameRate));
    HJ::MobID tape(HJ::MobID::kDefaultDataType);
    tape.GenerateUnique();
    HJ::MobID file(HJ::MobID::kDefaultDataType);
    file.GenerateUnique();
    HJ::SourceRecord record;
    record.length = frames;
    record.sourceUMID = static_cast<tagHJUMID>(tape);
    record.name = L"Video00";
    record.sourceStart = (10 * 3600 + 4) * rate;
    record.fileUMID = static_cast<tagHJUMID>(file);
    BYTE bytes[HJ::kSourceRecordSize] = {};
    HJ::MobID clip(HJ::MobID::kDefaultDataType);
    clip.GenerateUnique();
    const LONG width = static_cast<LONG>(format.dwWidth), height = static_cast<LONG>(format.dwHeight);
    if (FAILED(hr = HJ::WriteSourceRecord(record, bytes)) || FAILED(hr = chain->SetName(L"clip")) ||
        FAILED(hr = chain->SetMobID(static_cast<GUID>(clip))) ||
        FAILED(hr = chain->AddVideoChannelFromFormat(description.data(), width, height, FALSE, 2)) ||
        FAILED(hr = chain->SetEditRate(format.dFrameRate, FALSE)) || FAILED(hr = chain->SetSourceName(L"A001")) ||
        FAILED(hr = chain->AddFileRecord(bytes)) ||
        FAILED(hr = chain->AddTapeSource(static_cast<GUID>(tape), L"A001", rate, 1, FALSE)))
        return hr;
    *out = chain.detach();
    return S_OK;
}

// The road's calls up to the first frame: the parser open for writing and its
// picture stream in `images`, the chain (when given) its owner.
inline HRESULT OpenThroughRoad(IKQMediaFileParser* parser, const std::wstring& path,
                               const tagKQImageStreamFormat& streamFormat, const tagKQHwVideoFormat& format,
                               DWORD compressionId, IMobChainInfo* chain, Com<IKQImageStreamParser>& images)
{
    ULONG caps = 0;
    HRESULT hr = parser->GetCapabilities(1, KQ_STREAM_IMAGE, &caps);
    if (FAILED(hr))
        return hr;
    if (caps == 0)
        return E_NOTIMPL;
    tagKQImageStreamFormat stream = streamFormat;
    if (FAILED(hr = parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &stream)))
        return hr;
    const auto description = harlen::MakeVideoStorageFormat(format, compressionId, 0.0);
    if (FAILED(hr = parser->SetSettings(description.data(), static_cast<ULONG>(description.size()))))
        return hr;
    if (FAILED(hr = parser->OpenFile(path.c_str(), kOpenOutput)))
        return hr;
    hr = parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, images.put_void());
    if (SUCCEEDED(hr) && chain) {
        Com<IKQHwClip> clip;
        hr = images->QueryInterface(IID_IKQHwAudioClip, clip.put_void());
        if (SUCCEEDED(hr))
            hr = clip->SetClipOwner(chain);
    }
    return hr;
}

// The road's calls, frame by frame; `picture` gives frame n. The first failure
// is returned, after Close.
inline HRESULT WriteThroughRoad(IKQMediaFileParser* parser, const std::wstring& path,
                                const tagKQImageStreamFormat& streamFormat, const tagKQHwVideoFormat& format,
                                DWORD compressionId, IMobChainInfo* chain, unsigned frames,
                                const std::function<IKQImage*(unsigned)>& picture)
{
    Com<IKQImageStreamParser> images;
    HRESULT hr = OpenThroughRoad(parser, path, streamFormat, format, compressionId, chain, images);
    if (FAILED(hr) && !images)
        return hr;
    for (unsigned n = 0; SUCCEEDED(hr) && n < frames; ++n)
        hr = images->WriteImage(picture(n), static_cast<LONG>(n));
    const HRESULT closed = parser->Close();
    return FAILED(hr) ? hr : closed;
}

// The road of a mono 48 kHz 16-bit sound file: stream format, the open for
// writing, a source chain of one channel cut from tape "A001" whose record
// gives the chunk the file completes, the route and owner, one WriteSamples
// of `block` (`count` samples) and Close. The first failure is returned.
inline HRESULT WriteMonoSoundThroughRoad(IKQMediaFileParser* writer, const std::wstring& path, IKQAudio* block,
                                         LONGLONG count)
{
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 48000, 96000, 2, 16, 0};
    tagKQAudioStreamFormat record{8, &format};
    HRESULT hr = writer->SetStreamFormat(KQ_STREAM_AUDIO, 1, &record);
    if (SUCCEEDED(hr))
        hr = writer->OpenFile(path.c_str(), kOpenOutput);
    if (FAILED(hr))
        return hr;
    // A mono route: one channel, on the first stream.
    tagStreamRouteDesc route{};
    route.words[0] = 1;
    route.words[2] = 8;
    route.words[4] = 1;
    TRASKEL::tagStreamRouteDesc chainRoute{};
    chainRoute.count = 1;
    chainRoute.channels[0] = 1;
    Com<IMobChainInfo> chain;
    Com<IMobChainChannelInfo> channel;
    HJ::MobID tape(HJ::MobID::kDefaultDataType);
    tape.GenerateUnique();
    HJ::MobID fileID(HJ::MobID::kDefaultDataType);
    fileID.GenerateUnique();
    HJ::SourceRecord essence;
    essence.length = count;
    essence.name = L"AudioMN0";
    essence.sourceUMID = static_cast<tagHJUMID>(tape);
    essence.fileUMID = static_cast<tagHJUMID>(fileID);
    BYTE bytes[HJ::kSourceRecordSize] = {};
    Com<IKQHwAudioClip> clip;
    Com<IKQAudioStreamParser> stream;
    if (FAILED(hr = KQCoCreateInstance(CLSID_MobChainInfo, IID_IMobChainInfo, chain.put_void())) ||
        FAILED(hr = chain->SetName(L"sound")) || FAILED(hr = chain->SetSourceName(L"A001")) ||
        FAILED(hr = chain->AddAudioChannelsFromFormat(chainRoute, WAVE_FORMAT_PCM, 48000.0, 16, 2, 96000, 1)) ||
        FAILED(hr = chain->SetEditRate(25.0, FALSE)) || FAILED(hr = chain->SelectAudioChannel(chainRoute)) ||
        FAILED(hr = chain->GetSelectedAudioChannel(channel.put())) ||
        FAILED(hr = chain->AddTapeSource(static_cast<GUID>(tape), L"A001", 25, 1, FALSE)) ||
        FAILED(hr = HJ::WriteSourceRecord(essence, bytes)) ||
        // The channel's essence is this file: its record gives the chunk the file's mob completes.
        FAILED(hr = channel ? channel->AddFileRecord(bytes) : E_UNEXPECTED) ||
        FAILED(hr = writer->QueryInterface(IID_IKQHwAudioClip, clip.put_void())) ||
        FAILED(hr = clip->SetClipRecord(route)) || FAILED(hr = clip->SetClipOwner(chain.get())) ||
        FAILED(hr = writer->GetStreamParser(KQ_STREAM_AUDIO, 0, IID_IKQAudioStreamParser, stream.put_void())) ||
        FAILED(hr = stream->WriteSamples(block, -1))) {
        writer->Close();
        return hr;
    }
    stream.reset();
    clip.reset();
    return writer->Close();
}

} // namespace harlen_road
