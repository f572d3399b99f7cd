// Feeds arbitrary bytes to the channel-format validator and to the storage
// list's description requests. A validated format must validate again to the
// same answer; storage requests must answer and free what they hand out.
#include "channel_format.h"
#include "media_storages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Uses one input for two checks. The leading kChannelFormatBytes are read as a channel format,
// which is validated twice and tested for agreement between its masks and the answer. The bytes
// after them drive a loop of add, modify, describe and capacity requests on a list of stores, and
// the list's count is tested at the end. Reads past the end of the input give zeros, so a request
// may be cut off anywhere.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Word()
    {
        // The lowest byte comes first: 01 02 followed by the end of the input gives 0x0201.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::wstring Text()
    {
        const size_t length = Byte() * 2u; // up to 510 characters
        std::wstring text;
        // Characters start at 'a' and span 40 values, so the text never holds a terminator or a
        // path separator.
        for (size_t i = 0; i < length && m_at < m_size; ++i)
            text += static_cast<wchar_t>(L'a' + Byte() % 40);
        return text;
    }
    bool Left() const { return m_at < m_size; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

void CheckFormat(const uint8_t* data, size_t size)
{
    sonvar::tagAudioChannelFormat format{};
    if (!sonvar::ReadChannelFormat(data, size, &format))
        return;
    // Validation may rewrite the format in place, so the copy shows whether a refused one was left
    // alone.
    const sonvar::tagAudioChannelFormat read = format;
    const DWORD routed = sonvar::ValidateChannelFormat(format);
    // An answer of 0 is accepted here only for an unchanged format with a visible reason: not PCM,
    // not 16 or 24 bits, not 1 to 8 channels, or a zero rate. Anything else goes on to the checks
    // below.
    if (!routed && std::memcmp(&read, &format, sizeof read) == 0 && format.wave.cbSize == read.wave.cbSize &&
        (format.wave.wFormatTag != WAVE_FORMAT_PCM ||
         (format.wave.wBitsPerSample != 16 && format.wave.wBitsPerSample != 24) || format.wave.nChannels == 0 ||
         format.wave.nChannels > 8 || format.wave.nSamplesPerSec == 0))
        return; // refused, untouched
    sonvar::tagAudioChannelFormat again = format;
    if (sonvar::ValidateChannelFormat(again) != routed || std::memcmp(&again, &format, sizeof again) != 0)
        std::abort();
    // Bit i of the answer is set exactly when mask i is not zero, and masks from maskCount on must
    // be zero. An answer of 5 means masks 0 and 2 are set and mask 1 is empty.
    for (DWORD i = 0; i < 8; ++i)
        if (((routed >> i) & 1) != (format.masks[i] != 0) || (i >= format.maskCount && format.masks[i]))
            std::abort();
    // Two channels of 24 bits must give a block of 6 bytes.
    if (format.wave.nBlockAlign != format.wave.nChannels * format.wave.wBitsPerSample / 8)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckFormat(data, size);
    std::recursive_mutex lock;
    sonvar::CReadAheadCache cache;
    sonvar::CAudioClipTable clips(cache, nullptr);
    sonvar::CAudioMediaStores stores(nullptr, lock, clips);
    // A fixed answer of 2^40 bytes keeps results independent of the disks of the machine.
    stores.SetFreeSpaceQuery([](const std::wstring&, ULONGLONG* bytes) {
        *bytes = 1ull << 40;
        return true;
    });
    // Clamping to the input's size leaves nothing to read when the input is shorter than a format,
    // so the loop is then skipped.
    Bytes bytes(data + std::min<size_t>(size, sonvar::kChannelFormatBytes),
                size - std::min<size_t>(size, sonvar::kChannelFormatBytes));
    while (bytes.Left()) {
        const uint8_t op = bytes.Byte() % 4;
        tagKQHalStorageDesc desc{};
        desc.dwFieldMask = bytes.Word();
        desc.dwMediaType = bytes.Word();
        desc.dwCapabilities = bytes.Word();
        desc.dwStorageId = bytes.Byte() % 8;
        desc.bPrimary = bytes.Byte();
        desc.bExcluded = bytes.Byte();
        desc.dwExtraFlag = bytes.Byte();
        std::wstring name = bytes.Text(), path = bytes.Text();
        if (op == 0 || op == 1) {
            desc.pszText2 = name.data();
            // An empty path is passed as null, which covers a description without a root path.
            desc.pszRootPath = path.empty() ? nullptr : path.data();
            if (op == 0)
                stores.AddStore(&desc);
            else
                stores.ModifyStore(&desc);
        } else if (op == 2) {
            desc.dwFieldMask &= 0x1F; // what a caller asks for; the vendor needs no registry here
            desc.dwFieldMask &= ~0x8u;
            // A successful answer may carry strings allocated for the caller, which are freed
            // here.
            if (SUCCEEDED(stores.GetStoreInfo(&desc)))
                KQDeallocateHalStorageDesc(&desc);
        } else if (size >= sonvar::kChannelFormatBytes) {
            DWORD seconds = 0;
            stores.GetRecordCapacity(desc.dwStorageId, reinterpret_cast<const tagKQHwVideoStorageFormat*>(data),
                                     &seconds);
        }
    }
    DWORD count = 0;
    // Whatever was added or modified, the reported count must stay one below Size().
    if (stores.GetStoreCount(&count) != S_OK || count + 1 != stores.Size())
        std::abort();
    return 0;
}
