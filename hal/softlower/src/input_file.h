// The media file the software video input plays in place of its colour
// frames: a tape in the deck, read frame by frame through the HAL file
// parsers and started again from its first frame at its end.
#pragma once

#include <platform/com.h>

#include <cstdint>
#include <string>
#include <vector>

struct IKQHwFileParser;
struct IKQLHwBuffer;

namespace druvel {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The file the lower HAL's key names in "InputFile"; false when none is
    // named or it does not open.
    bool OpenConfigured();
    bool Open(const std::wstring& path);
    bool IsOpen() const { return m_parser != nullptr; }
    double FrameRate() const { return m_rate; }

    // Reads the next frame into the buffer, which takes the file's raster and
    // pixel format. A frame of another size than the raster needs is refused.
    HRESULT ReadNext(IKQLHwBuffer* buffer);

private:
    IKQHwFileParser* m_parser = nullptr;
    uint64_t m_frames = 0;
    uint64_t m_next = 0;
    DWORD m_width = 0;
    DWORD m_height = 0;
    GUID m_pixels{};
    LONG m_dominance = 0;
    double m_rate = 0;
    std::vector<unsigned char> m_scratch;
};

} // namespace druvel
