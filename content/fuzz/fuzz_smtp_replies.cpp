// Feeds arbitrary bytes to the e-mailer's reply reader in the chunk sizes a
// socket might deliver (the first byte picks the size), as a server might
// answer: the reader must end, refuse or keep waiting, never overrun.
#include "services/emailer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    dovrik::CSmtpReply reply;
    for (std::size_t at = 1; at < size; at += chunk) {
        const std::size_t count = std::min(chunk, size - at);
        const auto state = reply.Append(reinterpret_cast<const char*>(data + at), count);
        if (state != dovrik::CSmtpReply::State::Incomplete)
            break;
    }
    volatile int code = reply.Code();
    (void)code;
    return 0;
}
