// A fake R3D kit for the parser tests: the clip that every clip object opens
// is described by one FakeClipDescription, which the test fills before it opens.
#pragma once

#include <r3dkit/r3d_clip.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace harlen_test {

// The alternative held in value decides the kind that MetadataType reports, so the order integer,
// float, string is tied to the index tests there.
struct FakeMetadata {
    std::string name;
    std::variant<std::uint32_t, float, std::string> value;
};

struct FakeClipDescription {
    std::size_t width = 4096;
    std::size_t height = 2160;
    std::size_t frames = 48;
    float kitRate = 24.0f;
    std::vector<FakeMetadata> metadata;
    std::string edgeTimecode = "10:00:00:00";
    std::string absoluteTimecode = "01:02:03:04";
    // Each inner vector is one block and is as long as its data. Blocks may differ in length.
    std::vector<std::vector<std::uint8_t>> audioBlocks;
    // The default of -1 fails none, since indexes past the end are refused before this is
    // compared.
    int failingBlock = -1; // this block cannot be read
    int minimumColorVersion = 1;
    // Set by Open even when the open fails, so a test can see which path reached the kit.
    std::string openedPath;
};

// An inline function has a single static across all translation units, so a test and the clip
// objects share this one description. A change made through the reference shows at the next call,
// even on a clip that is already open.
inline FakeClipDescription& FakeClip()
{
    static FakeClipDescription description;
    return description;
}

// The object itself keeps only whether it is loaded. Everything else is read from the shared
// description at each call, so two clip objects describe the same clip.
class FakeClipObject final : public r3dkit::ClipObject {
public:
    int Open(const std::string& path) override
    {
        FakeClip().openedPath = path;
        // The word may stand anywhere in the path, folders included: "missing/a.r3d" fails to load
        // just as "missing.r3d" does.
        m_loaded = path.find("missing") == std::string::npos;
        return m_loaded ? r3dkit::kStatusLoaded : r3dkit::kStatusNotLoaded;
    }
    void Close() override { m_loaded = false; }
    int Status() const override { return m_loaded ? r3dkit::kStatusLoaded : r3dkit::kStatusNotLoaded; }
    std::string LastError() const override { return m_loaded ? "" : "no such clip"; }
    std::size_t Width() const override { return FakeClip().width; }
    std::size_t Height() const override { return FakeClip().height; }
    std::size_t VideoFrameCount() const override { return FakeClip().frames; }
    float FrameRate() const override { return FakeClip().kitRate; }
    std::size_t MetadataCount() const override { return FakeClip().metadata.size(); }
    // An index past the end makes at() throw std::out_of_range.
    std::string MetadataName(std::size_t i) const override { return FakeClip().metadata.at(i).name; }
    r3dkit::MetadataKind MetadataType(std::size_t i) const override
    {
        const auto& value = FakeClip().metadata.at(i).value;
        return value.index() == 0   ? r3dkit::MetadataKind::Integer
               : value.index() == 1 ? r3dkit::MetadataKind::Float
                                    : r3dkit::MetadataKind::String;
    }
    std::uint32_t MetadataInt(std::size_t i) const override
    {
        // There is no conversion between kinds: get_if gives null for an item of another kind, so
        // a float of 24 reads as the integer 0.
        const auto* v = std::get_if<std::uint32_t>(&FakeClip().metadata.at(i).value);
        return v ? *v : 0;
    }
    float MetadataFloat(std::size_t i) const override
    {
        const auto* v = std::get_if<float>(&FakeClip().metadata.at(i).value);
        return v ? *v : 0.0f;
    }
    std::string MetadataString(std::size_t i) const override
    {
        const auto* v = std::get_if<std::string>(&FakeClip().metadata.at(i).value);
        return v ? *v : std::string();
    }
    std::string EdgeTimecode(std::size_t) const override { return FakeClip().edgeTimecode; }
    std::string AbsoluteTimecode(std::size_t) const override { return FakeClip().absoluteTimecode; }
    std::size_t AudioBlockCount(std::size_t* largest) const override
    {
        std::size_t most = 0;
        // Blocks of 512 and 300 bytes give 512 here and a count of 2. Without blocks both are 0.
        for (const auto& block : FakeClip().audioBlocks)
            most = std::max(most, block.size());
        *largest = most;
        return FakeClip().audioBlocks.size();
    }
    int ReadAudioBlock(std::size_t block, void* buffer, std::size_t size, std::size_t* bytes) const override
    {
        *bytes = 0;
        const auto& blocks = FakeClip().audioBlocks;
        // The index test comes first because blocks[block] is read last. Buffer address and size
        // must both be multiples of 512: a block of 700 bytes is refused with a size of 700 or 512
        // and read with 1024, and then 700 is reported as the byte count.
        if (block >= blocks.size() || static_cast<int>(block) == FakeClip().failingBlock ||
            reinterpret_cast<std::uintptr_t>(buffer) % 512 != 0 || size % 512 != 0 || blocks[block].size() > size)
            return 1;
        std::copy(blocks[block].begin(), blocks[block].end(), static_cast<std::uint8_t*>(buffer));
        *bytes = blocks[block].size();
        return 0;
    }
    int MinimumColorVersion() const override { return FakeClip().minimumColorVersion; }
    void GetDefaultImageProcessingSettings(r3dkit::ImageProcessingSettings& settings) const override
    {
        r3dkit::Clip().GetDefaultImageProcessingSettings(settings);
    }

private:
    bool m_loaded = false;
};

inline std::unique_ptr<r3dkit::ClipObject> MakeFakeClip()
{
    return std::make_unique<FakeClipObject>();
}

// Installs the fake kit with a fresh clip description for the scope of a test.
class FakeKitScope {
public:
    FakeKitScope()
    {
        // Values left by an earlier test are dropped here, so a test fills the description after
        // it creates the scope.
        FakeClip() = FakeClipDescription{};
        r3dkit::SetClipObjectFactory(MakeFakeClip);
    }
    ~FakeKitScope() { r3dkit::SetClipObjectFactory(nullptr); }
};

} // namespace harlen_test
