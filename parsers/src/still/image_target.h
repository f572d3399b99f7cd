// The picture a still-image parser decodes into: the client's image when it
// has (or is given) the parser's working format, else a work image that is
// converted into the client's image at the end.
#pragma once

#include <oskel/oskel.h>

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

// A new image of the client's picture in `format`.
HRESULT ConvertedCopy(IKQImage* client, const GUID& format, platform::ComPtr<IKQImage>* copy);

} // namespace harlen::still
