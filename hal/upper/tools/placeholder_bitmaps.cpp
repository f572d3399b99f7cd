// Writes the placeholder pictures the stream manager plays where media is
// missing: one 24-bit bitmap per placeholder, a plain two-grey checker with
// its label in the middle, and the "not rendered" band for the overlay.
// Usage: fennix_bitmaps <folder>
#include <platform/file.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kScale = 6;   // each font dot is a square of this many pixels
constexpr int kAdvance = 6; // font columns per character, the gap included

struct Rgb {
    std::uint8_t r, g, b;
};

// Rows of a 5-by-7 font, top row first, the leftmost dot in bit 4.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph kFont[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}}, {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
};

const Glyph* GlyphOf(char c)
{
    for (const Glyph& g : kFont)
        if (g.c == c)
            return &g;
    return nullptr; // a space
}

class Picture {
public:
    Picture() : m_pixels(static_cast<size_t>(kWidth) * kHeight) {}
    void Set(int x, int y, Rgb colour)
    {
        if (x >= 0 && x < kWidth && y >= 0 && y < kHeight)
            m_pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] = colour;
    }
    void Fill(int left, int top, int right, int bottom, Rgb colour)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                Set(x, y, colour);
    }
    // The label centred on the point, in the font scaled up.
    void Label(std::string_view text, int centreX, int centreY, Rgb colour)
    {
        const int width = (static_cast<int>(text.size()) * kAdvance - 1) * kScale;
        const int left = centreX - width / 2;
        const int top = centreY - 7 * kScale / 2;
        for (size_t i = 0; i < text.size(); ++i) {
            const Glyph* g = GlyphOf(text[i]);
            if (!g)
                continue;
            const int x0 = left + static_cast<int>(i) * kAdvance * kScale;
            for (int row = 0; row < 7; ++row)
                for (int column = 0; column < 5; ++column)
                    if (g->rows[static_cast<size_t>(row)] & (0x10 >> column))
                        Fill(x0 + column * kScale, top + row * kScale, x0 + (column + 1) * kScale,
                             top + (row + 1) * kScale, colour);
        }
    }
    // A bottom-up 24-bit bitmap, every header field little-endian.
    bool Write(const std::filesystem::path& path) const
    {
        constexpr std::uint32_t rowBytes = (kWidth * 3 + 3) & ~3u;
        constexpr std::uint32_t imageBytes = rowBytes * kHeight;
        constexpr std::uint32_t offset = 14 + 40;
        std::vector<std::uint8_t> out;
        out.reserve(offset + imageBytes);
        auto u16 = [&](std::uint32_t v) {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        };
        auto u32 = [&](std::uint32_t v) {
            u16(v & 0xFFFF);
            u16(v >> 16);
        };
        out.push_back('B');
        out.push_back('M');
        u32(offset + imageBytes);
        u32(0);
        u32(offset);
        u32(40);
        u32(kWidth);
        u32(kHeight);
        u16(1);
        u16(24);
        u32(0); // no compression
        u32(imageBytes);
        u32(2835); // 72 dots per inch
        u32(2835);
        u32(0);
        u32(0);
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                const Rgb& p = m_pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)];
                out.push_back(p.b);
                out.push_back(p.g);
                out.push_back(p.r);
            }
            for (std::uint32_t pad = kWidth * 3; pad < rowBytes; ++pad)
                out.push_back(0);
        }
        // Written beside the final name and renamed, so a reader never sees half a picture.
        return platform::WriteWholeFile(path.wstring(),
                                        std::string_view(reinterpret_cast<const char*>(out.data()), out.size()));
    }

private:
    std::vector<Rgb> m_pixels;
};

constexpr Rgb kDark{0x30, 0x30, 0x30};
constexpr Rgb kLight{0x48, 0x48, 0x48};
constexpr Rgb kWhite{0xEB, 0xEB, 0xEB};
constexpr Rgb kBlack{0x10, 0x10, 0x10};
constexpr Rgb kBand{0xB4, 0x20, 0x20};

Picture Placeholder(std::string_view label)
{
    Picture p;
    constexpr int square = 48;
    for (int y = 0; y < kHeight; y += square)
        for (int x = 0; x < kWidth; x += square)
            p.Fill(x, y, x + square, y + square, ((x + y) / square) % 2 ? kLight : kDark);
    p.Label(label, kWidth / 2, kHeight / 2, kWhite);
    return p;
}

// The band lies where the overlay is copied into frames: the left 65 % of the
// width, from 7 % of the height down for 20 % of it.
Picture Overlay(std::string_view label)
{
    Picture p;
    p.Fill(0, 0, kWidth, kHeight, kBlack);
    const int top = kHeight * 7 / 100;
    const int right = kWidth * 65 / 100;
    const int bottom = top + kHeight * 20 / 100;
    p.Fill(0, top, right, bottom, kBand);
    p.Label(label, right / 2, (top + bottom) / 2, kWhite);
    return p;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: fennix_bitmaps <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    if (!platform::MakeFolders(folder.string())) {
        std::fprintf(stderr, "fennix_bitmaps: cannot make %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    struct Item {
        const char* file;
        const char* label;
        bool overlay;
    };
    static constexpr Item kItems[] = {
        {"nmpal.bmp", "MEDIA MISSING", false},   {"mnfpal.bmp", "MEDIA NOT FOUND", false},
        {"ncpal.bmp", "NO CLIP", false},          {"nrpal.bmp", "NOT RENDERED", false},
        {"nroverlay.bmp", "NOT RENDERED", true}, {"invplist.bmp", "INVALID PLAYLIST", false},
        {"novidin.bmp", "NO VIDEO INPUT", false},
    };
    for (const Item& item : kItems) {
        const Picture picture = item.overlay ? Overlay(item.label) : Placeholder(item.label);
        if (!picture.Write(folder / item.file)) {
            std::fprintf(stderr, "fennix_bitmaps: cannot write %s\n", (folder / item.file).c_str());
            return 1;
        }
    }
    return 0;
}
