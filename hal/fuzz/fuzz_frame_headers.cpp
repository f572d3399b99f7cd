// Hands one input as the start of a frame file to the DPX and the Cineon header
// readers, at every alignment, with the file as long as the input and far
// longer; a record is only ever filled with a frame that lies inside the file.
#include "file_header.h"
#include "frame_headers.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A file of the input's bytes followed by zeros up to its length.
class MemoryFile final : public zandor::CHalFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size, ULONGLONG length)
        : m_data(data), m_size(size), m_length(length)
    {
    }
    HRESULT Transfer(bool write, const zandor::IoPiece* pieces, int count, ULONGLONG offset, tagKQHwOverlapped*,
                     DWORD* done) override
    {
        *done = 0;
        if (write)
            return E_ACCESSDENIED;
        ULONGLONG at = offset;
        for (int i = 0; i < count && at < m_length; ++i) {
            const ULONGLONG n = std::min<ULONGLONG>(pieces[i].length, m_length - at);
            const ULONGLONG fromData = at < m_size ? std::min<ULONGLONG>(n, m_size - at) : 0;
            if (fromData)
                std::memcpy(pieces[i].base, m_data + at, fromData);
            std::memset(pieces[i].base + fromData, 0, n - fromData);
            at += n;
            *done += static_cast<DWORD>(n);
        }
        return S_OK;
    }
    HRESULT Length(ULONGLONG* length) const override
    {
        *length = m_length;
        return S_OK;
    }
    bool Direct() const override { return false; }
    bool Writable() const override { return false; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    ULONGLONG m_length;
};

std::vector<BYTE> ByteForm(const tagKQHwFileHeader& r)
{
    std::vector<BYTE> bytes(KQHW_FILE_HEADER_SIZE);
    zandor::WriteFileHeader(r, bytes.data());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::vector<BYTE> untouched = ByteForm(tagKQHwFileHeader{});
    for (zandor::FrameHeaderReader reader :
         {zandor::FrameHeaderReader(zandor::ReadDpxHeader), zandor::FrameHeaderReader(zandor::ReadCineonHeader)}) {
        for (DWORD alignment : {0u, 512u, 4096u}) {
            for (ULONGLONG length : {static_cast<ULONGLONG>(size), ULONGLONG(1) << 40}) {
                MemoryFile file(data, size, length);
                tagKQHwFileHeader record{};
                ULONGLONG offset = 0;
                const HRESULT hr = reader(&file, &record, &offset, alignment);
                if (FAILED(hr)) {
                    if (ByteForm(record) != untouched || offset != 0)
                        std::abort(); // a refused file left something behind
                    continue;
                }
                const ULONGLONG frame = static_cast<ULONGLONG>(record.dwWidth) * record.dwHeight * 4;
                if (record.dwWidth == 0 || record.dwHeight == 0 || frame != record.dwFrameBufferBytes ||
                    offset > length || length - offset < frame || (alignment && length % alignment) ||
                    record.frameCount != 1)
                    std::abort();
            }
        }
    }
    return 0;
}
