// EXR files written channel by channel for the tests of the OpenEXR parser.
#pragma once

#include <Imath/half.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// One channel to write: its full name with any layer prefix, its sample type and the value that
// fills it.
struct ChannelSpec {
    std::string name;
    Imf::PixelType type;
    float value;
};

// A file whose channels each hold one value everywhere.
inline void WriteExrFile(const std::filesystem::path& path, const std::vector<ChannelSpec>& channels,
                         const std::function<void(Imf::Header&)>& attributes = nullptr, int width = 4, int height = 3)
{
    Imf::Header header(width, height);
    // The caller's changes go in before the file is created, since the output file takes the
    // header as it stands then.
    if (attributes)
        attributes(header);
    // The slices point into these buffers until the pixels are written. Growing the outer vector
    // moves the inner ones without moving their bytes, so earlier slices stay valid.
    std::vector<std::vector<char>> planes;
    Imf::FrameBuffer buffer;
    for (const ChannelSpec& c : channels) {
        header.channels().insert(c.name, Imf::Channel(c.type));
        const std::size_t size = c.type == Imf::HALF ? 2 : 4;
        planes.emplace_back(static_cast<std::size_t>(width) * height * size);
        for (int i = 0; i < width * height; ++i) {
            if (c.type == Imf::HALF) {
                const Imath::half h(c.value);
                std::memcpy(planes.back().data() + 2 * i, &h, 2);
            } else if (c.type == Imf::FLOAT) {
                std::memcpy(planes.back().data() + 4 * i, &c.value, 4);
            } else {
                // Unsigned samples hold the whole number, so 5.0 is stored as 5.
                const unsigned v = static_cast<unsigned>(c.value);
                std::memcpy(planes.back().data() + 4 * i, &v, 4);
            }
        }
        // The strides are one sample and one row: a half channel 4 pixels wide steps by 2 and 8
        // bytes.
        buffer.insert(c.name, Imf::Slice(c.type, planes.back().data(), size, size * width));
    }
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(buffer);
    out.writePixels(height);
}
