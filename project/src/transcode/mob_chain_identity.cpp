// The output clip's source identity, handed to the source-chain description that
// every output file carries.
#include <quaymark/transcode_item.h>

#include <quaymark/frame_composition.h>
#include <quaymark/output_preset.h>

#include <pirvel/mob_chain.h>
#include <tessel/mobid.h>
#include <tessel/source_record.h>

#include <array>
#include <cstring>

namespace Quaymark {

namespace {

constexpr std::size_t kChainVideoDescriptionSize = 384;
constexpr std::size_t kChainSourceLinkSize = 80;

void PutChainLE32(BYTE* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

void PutChainLE64(BYTE* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<BYTE>(value >> (8 * i));
}

void PutChainDouble(BYTE* at, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutChainLE64(at, bits);
}

LONG ChainLE32At(const BYTE* at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
    return static_cast<LONG>(value);
}

// The picture description: the output raster, rate and pixel format in the
// places of an output description, the size and version words left 0.
std::array<BYTE, kChainVideoDescriptionSize> ChainVideoDescription(const tagOutputVideoFormat& format,
                                                                   const GUID& pixelFormat, double frameRate)
{
    std::array<BYTE, kChainVideoDescriptionSize> bytes{};
    PutChainDouble(&bytes[24], frameRate);
    PutChainLE32(&bytes[32], static_cast<std::uint32_t>(format.width));
    PutChainLE32(&bytes[36], static_cast<std::uint32_t>(format.height));
    platform::GuidToBytes(pixelFormat, &bytes[40]);
    PutChainLE32(&bytes[72], static_cast<std::uint32_t>(format.fieldType));
    PutChainLE32(&bytes[76], static_cast<std::uint32_t>(format.aspectX));
    PutChainLE32(&bytes[80], static_cast<std::uint32_t>(format.aspectY));
    PutChainLE32(&bytes[88], static_cast<std::uint32_t>(format.reserved));
    PutChainLE32(&bytes[232], 1);
    return bytes;
}

// The clip's one picture source clip on a tape or a film source, under a new
// unique file identity. A clip of one frame is not marked as a still: a still's
// tracks stand for a minute of edit units, and the file holds that one frame only.
HRESULT ChainSourceClip(const GUID& source, std::int64_t start, std::int32_t frameCount,
                        std::array<BYTE, HJ::kSourceRecordSize>& bytes)
{
    HJ::SourceRecord record;
    record.position = 0;
    record.length = frameCount;
    record.sourceUMID = static_cast<tagHJUMID>(HJ::MobID(source));
    record.name = L"Video00";
    record.sourceStart = start;
    HJ::MobID file(HJ::MobID::kDefaultDataType);
    file.GenerateUnique();
    record.fileUMID = static_cast<tagHJUMID>(file);
    return HJ::WriteSourceRecord(record, bytes.data());
}

// One half of the link record: a source, the kind word 1, its start and length.
void PutChainLinkHalf(BYTE* at, const GUID& source, std::int64_t start, std::int64_t length)
{
    platform::GuidToBytes(source, at);
    PutChainLE32(at + 16, 1);
    PutChainLE64(at + 24, static_cast<std::uint64_t>(start));
    PutChainLE64(at + 32, static_cast<std::uint64_t>(length));
}

// The 80-byte link record is handed by value: as the call's words, in order.
HRESULT LinkChainTapeToFilm(IMobChainInfo* chain, const std::array<BYTE, kChainSourceLinkSize>& link)
{
    const BYTE* tape = link.data();
    const BYTE* film = link.data() + 40;
    auto word = [](const BYTE* half, int index) { return ChainLE32At(half + 16 + 4 * index); };
    return chain->AddSourceReference(platform::GuidFromBytes(tape), word(tape, 0), word(tape, 1), word(tape, 2),
                                     word(tape, 3), word(tape, 4), word(tape, 5), platform::GuidFromBytes(film),
                                     word(film, 0), word(film, 1), word(film, 2), word(film, 3), word(film, 4),
                                     word(film, 5));
}

} // namespace

HRESULT CAbstractTranscodeItem::FillMobChainInfo(const tagTranscodeInfo& info, const tagOutputPresetFormat& format,
                                                 IMobChainInfo* chain) const
{
    // Without the description an output would go out with no identity at all.
    if (!chain)
        return E_POINTER;
    const platform::ComPtr<IMobChainInfo> held(chain);

    const tagOutputVideoFormat& video = format.videoFormat;
    const double frameRate =
        video.rateDenominator != 0 ? static_cast<double>(video.rateNumerator) / video.rateDenominator : 0.0;
    const double aspectRatio =
        info.aspectDenominator != 0 ? static_cast<double>(info.aspectNumerator) / info.aspectDenominator : 0.0;
    const std::int64_t tapeStart = KQTimeToTimecodePosition(info.startTC);
    const std::int64_t filmStart = HJ::EdgeCode(info.knStart).GetNbFrames();
    // A drop-frame start keeps its count on the output's tape and timecode tracks,
    // where the output's rate has a drop-frame count.
    tagKQTIMEFORMAT dropFormat{};
    const bool dropStart = info.dropFrame || CKQTime(info.startTC).IsDropFrame();
    const BOOL rateFlag =
        format.flags[2] || (dropStart && SUCCEEDED(KQGetTimeFormatFromSampleRate(&dropFormat, frameRate, 1, 1)));
    const auto description = ChainVideoDescription(video, format.pixelFormat, frameRate);

    HRESULT hr = S_OK;
    // Each step runs only while every earlier one succeeded.
    auto step = [&hr](auto&& call) {
        if (SUCCEEDED(hr))
            hr = call();
    };
    step([&] { return chain->SetName(info.clipName); });
    step([&] { return chain->SetMobID(info.clipID); });
    step([&] { return chain->SetTextD(info.project); });
    step([&] {
        return chain->AddVideoChannelFromFormat(description.data(), video.width, video.height, format.alpha,
                                                video.fieldType);
    });
    step([&] { return chain->SetEditRate(frameRate, rateFlag); });
    step([&] { return chain->SetFieldOrder(video.fieldType); });
    step([&] { return chain->SetRateU(frameRate, rateFlag); });
    step([&] { return chain->SetFlagN(format.flags[0]); });
    step([&] { return chain->SetRateS(aspectRatio); });
    step([&] { return chain->SetFlagT(format.flags[1]); });
    step([&] { return chain->SetFlagA(0); });
    step([&] { return chain->SetFlagB(info.flags[2]); });
    step([&] { return chain->SetFlagC(info.flags[3]); });
    step([&] { return chain->SetFlagD(info.flags[4]); });
    step([&] { return chain->SetHasAlpha(info.flags[6]); });
    step([&] { return chain->SetFlagE(info.flags[5]); });
    step([&] { return chain->SetFieldOrder(video.fieldType); });

    bool useTape = false;
    bool useFilm = false;
    GetPropertyValueAs(QZPropertyDictionary::wsUseTapeInfo, useTape);
    GetPropertyValueAs(QZPropertyDictionary::wsUseFilmInfo, useFilm);

    std::array<BYTE, kChainSourceLinkSize> link{};
    std::array<BYTE, HJ::kSourceRecordSize> clip{};
    if (useTape) {
        step([&] { return ChainSourceClip(info.tapeID, tapeStart, info.frameCount, clip); });
        step([&] { return chain->SetSourceName(info.tapeName); });
        step([&] { return chain->AddFileRecord(clip.data()); });
        step([&] {
            return chain->AddTapeSource(info.tapeID, info.tapeName, video.rateNumerator, video.rateDenominator,
                                        rateFlag);
        });
        PutChainLinkHalf(link.data(), info.tapeID, tapeStart, info.frameCount);
    }
    if (useFilm) {
        if (!useTape) {
            step([&] { return ChainSourceClip(info.filmID, filmStart, info.frameCount, clip); });
            step([&] { return chain->AddFileRecord(clip.data()); });
        }
        tagEDGECODE origin = info.knStart;
        origin.count = 0;
        origin.offset = 0;
        step([&] { return chain->AddFilmSource(info.filmID, video.rateNumerator, video.rateDenominator, origin); });
        if (useTape) {
            PutChainLinkHalf(link.data() + 40, info.filmID, filmStart, 0);
            step([&] { return LinkChainTapeToFilm(chain, link); });
        }
    }
    return hr;
}

} // namespace Quaymark
