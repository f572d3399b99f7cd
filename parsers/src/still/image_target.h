// The picture a still-image parser decodes into: the client's image when it
// has (or is given) the parser's working format, else a work image that is
// converted into the client's image at the end.
#pragma once

#include <oskel/oskel.h>

#include <cstdint>

namespace harlen::still {

class ImageTarget {
public:
    ImageTarget() = default;
    ~ImageTarget();
    ImageTarget(const ImageTarget&) = delete;
    ImageTarget& operator=(const ImageTarget&) = delete;

    // Chooses the target for `client` in `working` format and sizes it.
    HRESULT Prepare(IKQImage* client, const GUID& working, LONG width, LONG height);
    // The target's pixels (null when it has none).
    void* Pixels() const;
    IKQImage* Target() const { return m_work ? m_work : m_client; }
    // Converts the work image into the client's image (nothing to do without one).
    HRESULT Finish();

private:
    IKQImage* m_client = nullptr;
    IKQImage* m_work = nullptr;
};

// A picture handed to the client a band of rows at a time from its top, each
// band made in a working format: to the client's row taker where it has one
// (a scaler's, which then holds no frame of the picture), else converted into
// its place in the client's image; no frame of the working format is held.
class RowBands {
public:
    // Begins the client's picture of width x height in bands of up to `bandRows`
    // rows, or of fewer where the client asks for fewer (qbILSetMostBandRows).
    HRESULT Begin(IKQImage* client, const GUID& working, LONG width, LONG height, LONG bandRows = 64);
    LONG BandRows() const { return m_bandRows; }
    // The band's pixels, its rows laid as the working format lays them.
    void* Pixels() const;
    // Hands on the band's first `rows` rows as the picture's rows from `top` on.
    HRESULT Put(LONG top, LONG rows);

private:
    IKQImage* m_client = nullptr;
    platform::ComPtr<IKQImage> m_band;
    LONG m_width = 0;
    LONG m_bandRows = 0;
};

// A new image of the client's picture in `format`.
HRESULT ConvertedCopy(IKQImage* client, const GUID& format, platform::ComPtr<IKQImage>* copy);

// The picture a writer stores: the client's picture in the writer's format,
// with its size, pixels and bytes per pixel.
struct WritablePicture {
    platform::ComPtr<IKQImage> image;
    LONG width = 0;
    LONG height = 0;
    const std::uint8_t* pixels = nullptr;
    LONG pixelBytes = 0;
};
// Converts the client's picture for writing. E_POINTER without a client; E_FAIL
// for a width outside minWidth..maxWidth or a height outside 1..maxHeight (what
// the file cannot hold is refused before any file exists); E_UNEXPECTED without pixels.
HRESULT PrepareWrite(IKQImage* client, const GUID& format, LONG minWidth, LONG maxWidth, LONG maxHeight,
                     WritablePicture* picture);

} // namespace harlen::still
