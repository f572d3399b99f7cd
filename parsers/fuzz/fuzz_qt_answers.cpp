// Feeds one input as the decoder program's data map to every answer reader of
// the QuickTime decoder manager, and an accepted frame answer on to the fill
// of an image: the decoder is another process, its answers outside bytes.
#include "quicktime/qt_pixels.h"
#include "quicktime/qt_protocol.h"

#include <oskel/oskel.h>

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace harlen::qt;
    VideoFormatAnswer video;
    ParseVideoFormat(data, size, &video);
    AudioFormatAnswer audio;
    ParseAudioFormat(data, size, &audio);
    TimecodeAnswer timecode;
    ParseTimecode(data, size, &timecode);
    std::string name;
    ParseSourceName(data, size, &name);
    SettingsAnswer settings;
    ParseSettingsAnswer(data, size, &settings);
    FrameLayoutAnswer layout;
    ParseFrameLayout(data, size, &layout);
    OpenAnswer open;
    ParseOpenAnswer(data, size, &open);
    std::uint32_t read = 0;
    if (size >= 2)
        ParseAudioSamples(data, size, data[0] % 9, data[1] * 16u, &read);

    FrameAnswer frame;
    if (!ParseFrameAnswer(data, size, &frame))
        return 0;
    const LONG levels[4] = {harlen::kQTLevelFullRGB, harlen::kQTLevelVideoRGB, harlen::kQTLevel601,
                            harlen::kQTLevel709};
    const GUID format = harlen::KQQTPixelFormatToImageFormat(frame.pixelFormat, levels[size % 4]);
    if (format == GUID_NULL || static_cast<std::uint64_t>(frame.pixelsPerRow) * frame.rows > (1u << 20))
        return 0;
    IKQImage* image = nullptr;
    if (SUCCEEDED(qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(frame.pixelsPerRow),
                                          static_cast<LONG>(frame.rows), format, 0,
                                          reinterpret_cast<void**>(&image)))) {
        FillImageFromFrame(data, frame, image);
        image->Release();
    }
    return 0;
}
