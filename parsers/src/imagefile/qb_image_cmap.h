// The colour-mapped memory image: one 16-bit index a pixel into a colour map
// of a fixed number of RGB entries. Direct colour written into it maps to the
// nearest entry; it can build its own map from a direct-colour image.
#pragma once

#include "imagefile/qb_image.h"

#include <cstdint>
#include <vector>

namespace harlen::imagefile {

class QB_ImageCMAP : public QB_ImageMem {
public:
    // A map of `entries` zeroed entries, of which entries - 1 are searched.
    QB_ImageCMAP(int entries, int width, int height);

    bool Resize(int width, int height) override;
    // With search mode 1 the source's colours are matched within buckets of
    // nearby map entries; with 0 pixel by pixel through SetPixel8.
    bool CopyRegionFrom(int x, int y, int w, int h, QB_ImageMem& source, int sx, int sy) override;
    void GetPixelFloat(int x, int y, float* r, float* g, float* b, float* a) override;
    void GetPixel16(int x, int y, std::uint16_t* r, std::uint16_t* g, std::uint16_t* b, std::uint16_t* a) override;
    void GetPixel8(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b, std::uint8_t* a) override;
    void SetPixel(int x, int y, const void* r, const void* g, const void* b, const void* a, int sampleSize) override;
    void SetPixelFloat(int x, int y, float r, float g, float b, float a) override;
    void SetPixel16(int x, int y, std::uint16_t r, std::uint16_t g, std::uint16_t b, std::uint16_t a) override;
    // Stores the index of the nearest map entry; alpha is ignored.
    void SetPixel8(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) override;
    int GetIndex(int x, int y) override;
    void SetIndex(int x, int y, int index) override;
    void GetMapEntry(int index, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) override;
    void SetMapEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) override;
    void CopyMap(int first, int last, int destinationFirst, QB_ImageMem& destination) override;
    // The map of the source's colours: the colours themselves when there are
    // fewer than the limit, else a median cut of them.
    void BuildMap(QB_ImageMem& source) override;
    int GetMapLimit() override;
    void SetMapLimit(int limit) override;

    int GetSearchMode() const { return m_searchMode; }
    void SetSearchMode(int mode) { m_searchMode = mode; }

private:
    std::uint16_t* Index(int x, int y) { return static_cast<std::uint16_t*>(m_data) + Element(x, y); }
    // Entries searched: the limit, never past the map's own size.
    int SearchedEntries() const;
    int Nearest(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

    std::vector<std::uint8_t> m_red, m_green, m_blue;
    int m_searchMode = 1;
    int m_mapLimit;
};

} // namespace harlen::imagefile
