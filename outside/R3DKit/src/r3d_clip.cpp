/*
 * Hands out clip objects through one process-wide factory pointer. While that pointer is null,
 * CreateClipObject makes a clip that refuses to open and reports zeros and empty texts; once
 * SetClipObjectFactory has stored a factory, each request goes to it instead. Changing the factory
 * affects later requests only, as clips already made belong to their callers.
 */
#include <r3dkit/r3d_clip.h>

#include <atomic>

namespace r3dkit {
namespace {

// The clip object of a machine without the kit: every open fails with a clear
// sentence, and a clip that is not loaded describes nothing.
class UnavailableClip final : public ClipObject {
public:
    int Open(const std::string&) override { return kStatusNotAvailable; }
    void Close() override {}
    // Stays at 1 (not loaded) even after Open has answered 2 (not available).
    int Status() const override { return kStatusNotLoaded; }
    std::string LastError() const override { return kNotAvailableText; }
    std::size_t Width() const override { return 0; }
    std::size_t Height() const override { return 0; }
    std::size_t VideoFrameCount() const override { return 0; }
    float FrameRate() const override { return 0.0f; }
    std::size_t MetadataCount() const override { return 0; }
    std::string MetadataName(std::size_t) const override { return {}; }
    MetadataKind MetadataType(std::size_t) const override { return MetadataKind::Other; }
    std::uint32_t MetadataInt(std::size_t) const override { return 0; }
    float MetadataFloat(std::size_t) const override { return 0.0f; }
    std::string MetadataString(std::size_t) const override { return {}; }
    std::string EdgeTimecode(std::size_t) const override { return {}; }
    std::string AbsoluteTimecode(std::size_t) const override { return {}; }
    std::size_t AudioBlockCount(std::size_t* largestBlock) const override
    {
        if (largestBlock)
            *largestBlock = 0;
        return 0;
    }
    // Leaves the buffer untouched and reports 0 bytes, so the count is defined even though the
    // read fails.
    int ReadAudioBlock(std::size_t, void*, std::size_t, std::size_t* bytes) const override
    {
        if (bytes)
            *bytes = 0;
        return kStatusNotAvailable;
    }
    int MinimumColorVersion() const override { return 2; }
    void GetDefaultImageProcessingSettings(ImageProcessingSettings& settings) const override
    {
        // The defaults need no open clip, so they are the same ones a plain Clip gives.
        Clip().GetDefaultImageProcessingSettings(settings);
    }
};

std::unique_ptr<ClipObject> CreateUnavailableClip()
{
    return std::make_unique<UnavailableClip>();
}

std::atomic<ClipObjectFactory> g_factory{nullptr};

} // namespace

std::unique_ptr<ClipObject> CreateClipObject()
{
    // Loaded once into a local, so the pointer tested is the pointer called even if another thread
    // swaps the factory in between.
    ClipObjectFactory factory = g_factory.load();
    return factory ? factory() : CreateUnavailableClip();
}

ClipObjectFactory SetClipObjectFactory(ClipObjectFactory factory)
{
    // Swaps in one atomic step. The result is null when no factory was set; passing it back later
    // restores the earlier state.
    return g_factory.exchange(factory);
}

bool IsInstalled()
{
    return g_factory.load() != nullptr;
}

std::string LicenceNumber()
{
    return "none";
}

std::string Licensee()
{
    return "no licensee: the kit is not installed";
}

} // namespace r3dkit
