// Feeds arbitrary source records to a description's channels and exports them.
#include "tessel/module_entry.h"

#include <platform/heap.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace HJ;

namespace {

// Drives a channel description with records cut from the fuzz input. The first input byte selects
// the shape: how many streams the channels get, whether a file name is added, and which channel or
// stream is selected before the export. channelOf builds each channel with streams numbered from 1
// and returns an empty pointer if a creation fails. What the export yields is added, record by
// record, to a second description.
IFPtr<MobChainChannelInfoIF> channelOf(LONG number, LONG kind, int streams)
{
    MobChainChannelInfoIF* channel = nullptr;
    if (FAILED(CreateMobChainChannelInfo(&channel)))
        return {};
    IFPtr<MobChainChannelInfoIF> held(channel);
    channel->Release();
    held->SetChannelNumber(number);
    for (int i = 0; i < streams; ++i) {
        MobChainStreamInfoIF* stream = nullptr;
        if (FAILED(CreateMobChainStreamInfo(&stream)))
            return {};
        stream->SetKind(kind);
        stream->SetStreamID(i + 1);
        held->AddStream(stream);
        stream->Release();
    }
    return held;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // Bit 0 gives one or two picture streams, bits 1 and 2 one to four sound streams. For 0x47
    // that is two picture and four sound streams, no file name, and picture stream 2 selected.
    const BYTE selector = data[0];
    ++data;
    --size;
    MobChainInfoIF* info = nullptr;
    if (FAILED(CreateMobChainInfo(&info)))
        return 0;
    // Set before any record is added, so that it applies to all of them.
    info->SetItemLimit(64);
    auto picture = channelOf(1, 0, 1 + (selector & 1));
    auto sound = channelOf(1, 1, 1 + ((selector >> 1) & 3));
    info->AddPictureChannel(picture);
    info->AddSoundChannel(sound);
    if (selector & 0x10)
        info->AddFileName(L"clip.mov");

    // Every whole record, and a last partial one padded with zeros.
    std::vector<BYTE> record(kSourceRecordSize);
    // Each record is passed from a full-size buffer, so the description can read a whole record
    // even when the input ends in the middle of one.
    for (std::size_t at = 0; at < size; at += kSourceRecordSize) {
        const std::size_t take = size - at < kSourceRecordSize ? size - at : kSourceRecordSize;
        std::memset(record.data(), 0, record.size());
        std::memcpy(record.data(), data + at, take);
        info->AddChannelItem(record.data(), 1);
    }
    if (selector & 0x20)
        info->SelectSoundChannel(1);
    else
        info->SelectPictureStream(1 + ((selector >> 6) & 1));

    BYTE* block = nullptr;
    LONG count = 0;
    // The exported block belongs to this function, which frees it with GlobalFree once the records
    // have been added again.
    if (SUCCEEDED(info->ExportSourceRecords(&block, &count)) && block) {
        // The records read back into a fresh description.
        MobChainInfoIF* again = nullptr;
        if (SUCCEEDED(CreateMobChainInfo(&again))) {
            auto channel = channelOf(1, 1, 2);
            again->AddSoundChannel(channel);
            again->AddPictureChannel(channelOf(1, 0, 1));
            for (LONG i = 0; i < count; ++i)
                again->AddChannelItem(block + static_cast<std::size_t>(i) * kSourceRecordSize, 1);
            again->Release();
        }
        GlobalFree(block);
    }
    info->ResetChannels();
    info->Release();
    return 0;
}
