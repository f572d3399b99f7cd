// Conversion of pixels between formats, one row at a time through four floats
// a pixel, and colour fill.
#include "image.h"
#include "row_codec.h"

#include <oskel/row_taker.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace oskel {
namespace {

constexpr DWORD kFlagLineOrder = 0x1; // bottom-up and top-down images show the same picture
constexpr DWORD kFlagFields = 0x2;    // split-field images are put back into frame line order

// The stored row of display line `line` (0 at the top) of an image.
LONG StoredRow(const Layout& layout, LONG height, LONG line, DWORD flags)
{
    // Split fields are tested first, so for a split-field image with the field flag set the line
    // order is not looked at. Without a matching flag, display line and stored row are the same.
    if ((flags & kFlagFields) && layout.splitField != 0) {
        // Each field's lines are stored together, the first field first.
        const bool evenFirst = layout.splitField == 1;
        const LONG firstCount = evenFirst ? (height + 1) / 2 : height / 2;
        const bool inFirst = (line % 2 == 0) == evenFirst;
        return inFirst ? line / 2 : firstCount + line / 2;
    }
    if ((flags & kFlagLineOrder) && layout.lineOrder == 1)
        return height - 1 - line;
    return line;
}

// The logical channels a mask selects in the target's model.
void MaskedChannels(DWORD mask, Model model, bool hasAlpha, bool out[4])
{
    // A mono target has one sample, so any one of these three bits selects it, the alpha bit
    // included. The other entries are cleared because the callers loop over all four.
    if (model == Model::Mono) {
        out[0] = (mask & (QBIL_CHANNEL_SINGLE | QBIL_CHANNEL_1 | QBIL_CHANNEL_ALPHA)) != 0;
        out[1] = out[2] = out[3] = false;
        return;
    }
    out[0] = (mask & QBIL_CHANNEL_1) != 0;
    out[1] = (mask & QBIL_CHANNEL_2) != 0;
    out[2] = (mask & QBIL_CHANNEL_3) != 0;
    out[3] = hasAlpha && (mask & QBIL_CHANNEL_ALPHA) != 0;
}

// Cuts the box to the source and the copied area to the target. It returns false when nothing is
// left, and then the output values must not be used as a region. A null box means the whole
// source, a null offset the target's origin.
bool ClipRegion(const Image& src, const Image& dst, const qbILBox* box, const qbILPoint* offset, LONG& sx, LONG& sy,
                LONG& dx, LONG& dy, LONG& w, LONG& h)
{
    qbILBox b = box ? *box : qbILBox{0, 0, src.width(), src.height()};
    b.left = std::max<LONG>(b.left, 0);
    b.top = std::max<LONG>(b.top, 0);
    b.right = std::min<LONG>(b.right, src.width());
    b.bottom = std::min<LONG>(b.bottom, src.height());
    sx = b.left;
    sy = b.top;
    dx = offset ? offset->x : 0;
    dy = offset ? offset->y : 0;
    // A negative target position skips that many source columns instead. With a source 100 wide,
    // no box and an offset of -10, sx becomes 10, dx becomes 0 and at most 90 columns are left.
    // Rows are handled the same way below.
    if (dx < 0) {
        sx -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy -= dy;
        dy = 0;
    }
    w = std::min<LONG>(b.right - sx, dst.width() - dx);
    h = std::min<LONG>(b.bottom - sy, dst.height() - dy);
    return w > 0 && h > 0;
}

} // namespace

// Tries the whole-row shortcuts first and falls back to the float path, which handles partial rows
// and masked channels too. An empty region gives S_FALSE, which FAILED does not catch. The images
// must be different objects; both qbILConvertImage forms see to that.
HRESULT ConvertRegion(Image& src, Image& dst, DWORD flags, const qbILBox* box, const qbILPoint* offset, DWORD mask)
{
    const Layout& in = src.layout();
    const Layout& out = dst.layout();
    if (!in.valid() || !out.valid())
        return E_INVALIDARG; // a format whose pixels the converter does not know
    if (!src.pixels() || !dst.pixels())
        return E_FAIL;
    LONG sx, sy, dx, dy, w, h;
    if (!ClipRegion(src, dst, box, offset, sx, sy, dx, dy, w, h))
        return S_FALSE;
    bool write[4];
    MaskedChannels(mask, out.model, out.hasAlpha, write);
    // True when the mask covers every channel the target stores, so that nothing of its old pixels
    // has to survive. Alpha counts only if the target has it.
    const bool allChannels =
        write[0] && (out.model == Model::Mono || (write[1] && write[2])) && (!out.hasAlpha || write[3]);
    const bool wholeRows = dx == 0 && w == dst.width();
    // EncodeRow writes a full target row, so a row that is only partly replaced must be decoded
    // first and merged. Writing 40 columns into a target 100 wide needs this. Fewer rows than the
    // target's height do not, because the other rows are not touched.
    const bool readTarget = !(allChannels && wholeRows);

    const std::size_t srcWidth = static_cast<std::size_t>(src.width());
    const std::size_t dstWidth = static_cast<std::size_t>(dst.width());
    // These conditions together make both widths equal, so with equal formats the colour rows have
    // the same byte count. A format with a separate alpha plane is kept out because the copy
    // covers the colour bytes alone.
    if (!readTarget && sx == 0 && w == src.width() && !in.alpha.valid() && src.GetFormat() == dst.GetFormat()) {
        // Whole rows of the same format: every sample comes back as it was, so the bytes are copied.
        for (LONG line = 0; line < h; ++line)
            std::memcpy(dst.row(StoredRow(out, dst.height(), dy + line, flags)),
                        src.row(StoredRow(in, src.height(), sy + line, flags)), dst.colourRowBytes());
        return S_OK;
    }
    // As in the copy above, w equals both widths here, so dstWidth is also the number of source
    // pixels the pass may read.
    if (!readTarget && sx == 0 && w == src.width() && HasCodeTablePass(in, out)) {
        // Whole rows of 10-bit words into 16-bit samples: each sample's bytes from a table of its code.
        const CodeTablePass pass(in, out);
        for (LONG line = 0; line < h; ++line)
            pass.Row(src.row(StoredRow(in, src.height(), sy + line, flags)), dstWidth,
                     dst.row(StoredRow(out, dst.height(), dy + line, flags)));
        return S_OK;
    }
    // Two neighbouring pixels share their chroma in 4:2:2, so an odd width, which would end in
    // half a pair, goes to the general loop below.
    if (!readTarget && sx == 0 && w == src.width() && w % 2 == 0 && HasLineCodesTo422Pass(in, out)) {
        // Whole rows of line planes of 10-bit codes into 4:2:2 pairs: each sample by its code's table.
        const LineCodesTo422Pass pass(in, out);
        for (LONG line = 0; line < h; ++line)
            pass.Row(src.row(StoredRow(in, src.height(), sy + line, flags)), dstWidth,
                     dst.row(StoredRow(out, dst.height(), dy + line, flags)));
        return S_OK;
    }
    if (!readTarget && sx == 0 && w == src.width() && w % 2 == 0 && HasRgbTo422Pass(in, out)) {
        // Whole rows from RGB into 4:2:2: one pass, no rows of floats between.
        const RgbTo422Pass pass(in, out);
        // Declared outside the loop so that one buffer serves all rows.
        std::vector<float> scratch;
        for (LONG line = 0; line < h; ++line)
            pass.Row(src.row(StoredRow(in, src.height(), sy + line, flags)), dstWidth,
                     dst.row(StoredRow(out, dst.height(), dy + line, flags)), scratch);
        return S_OK;
    }
    // The source buffer holds a full source row of four floats a pixel however narrow the region
    // is, since rows are decoded whole. The target buffer stays empty unless the target is read.
    std::vector<float> srcRow(4 * srcWidth, 0.0f), dstRow(readTarget ? 4 * dstWidth : 0, 0.0f), scratch;
    for (LONG line = 0; line < h; ++line) {
        const LONG sRow = StoredRow(in, src.height(), sy + line, flags);
        const LONG dRow = StoredRow(out, dst.height(), dy + line, flags);
        // The whole row is decoded, but only the w pixels from sx on are converted to the target's
        // model. Floats outside that range are still in the source's model and must not be used.
        DecodeRow(in, src.row(sRow), src.AlphaRow(sRow), srcWidth, srcRow.data(), scratch);
        ConvertModel(srcRow.data() + 4 * sx, static_cast<std::size_t>(w), in.model, out.model);
        BYTE* dColour = dst.row(dRow);
        BYTE* dAlpha = dst.AlphaRow(dRow);
        // Here w equals the target's width, and clipping has kept sx + w inside the source, so
        // reading dstWidth pixels from sx stays within srcRow.
        if (!readTarget) {
            // Every sample of the target's whole row is the source's from sx on: its
            // row is encoded from the source's as it stands.
            EncodeRow(out, srcRow.data() + 4 * sx, dstWidth, dColour, dAlpha, scratch);
            continue;
        }
        // The old row has to be decoded before the merge: pixels outside the region and channels
        // outside the mask are written back from these floats.
        DecodeRow(out, dColour, dAlpha, dstWidth, dstRow.data(), scratch);
        for (LONG x = 0; x < w; ++x) {
            const float* s = &srcRow[4 * (sx + x)];
            float* d = &dstRow[4 * (dx + x)];
            for (int c = 0; c < 4; ++c)
                if (write[c])
                    d[c] = s[c];
        }
        EncodeRow(out, dstRow.data(), dstWidth, dColour, dAlpha, scratch);
    }
    return S_OK;
}

// Sets the masked channels to one colour inside the image cut by both boxes, and gives S_FALSE
// when that area is empty. Rows are counted as they are stored, with no mapping through StoredRow,
// so in a bottom-up image the box's top is measured from the bottom of the picture.
HRESULT FillRegion(Image& image, const qbILColor& colour, DWORD mask, const qbILBox* box, const qbILBox* box2)
{
    const Layout& layout = image.layout();
    if (!layout.valid())
        return E_INVALIDARG;
    if (!image.pixels())
        return E_FAIL;
    qbILBox b{0, 0, image.width(), image.height()};
    // Either box may be null, and each one given narrows the area further. Columns 10 to 50 and 30
    // to 80 leave 30 to 50.
    for (const qbILBox* limit : {box, box2}) {
        if (!limit)
            continue;
        b.left = std::max(b.left, limit->left);
        b.top = std::max(b.top, limit->top);
        b.right = std::min(b.right, limit->right);
        b.bottom = std::min(b.bottom, limit->bottom);
    }
    if (b.right <= b.left || b.bottom <= b.top)
        return S_FALSE;
    // The colour in the image's own model, through the same row path as a conversion.
    float value[4] = {static_cast<float>(colour.GetRed()), static_cast<float>(colour.GetGreen()),
                      static_cast<float>(colour.GetBlue()), static_cast<float>(colour.GetAlpha())};
    // The colour is converted once, before the loop, since every pixel gets the same four values.
    ConvertModel(value, 1, Model::RGB, layout.model);
    // With the single-channel bit set, a mono image takes the colour's red value directly as its
    // sample. With the other bits it gets the value ConvertModel worked out.
    if (layout.model == Model::Mono)
        value[0] = (mask & QBIL_CHANNEL_SINGLE) ? static_cast<float>(colour.GetRed()) : value[0];
    bool write[4];
    MaskedChannels(mask, layout.model, layout.hasAlpha, write);
    const std::size_t width = static_cast<std::size_t>(image.width());
    std::vector<float> row(4 * width, 0.0f), scratch;
    for (LONG y = b.top; y < b.bottom; ++y) {
        BYTE* colourRow = image.row(y);
        BYTE* alphaRow = image.AlphaRow(y);
        // The full row is decoded because EncodeRow writes it in full; columns outside the box are
        // encoded again from their own values.
        DecodeRow(layout, colourRow, alphaRow, width, row.data(), scratch);
        for (LONG x = b.left; x < b.right; ++x)
            for (int c = 0; c < 4; ++c)
                if (write[c])
                    row[4 * x + c] = value[c];
        EncodeRow(layout, row.data(), width, colourRow, alphaRow, scratch);
    }
    return S_OK;
}

} // namespace oskel

using oskel::Image;

DWORD qbILGetAllFlags()
{
    return oskel::kFlagLineOrder | oskel::kFlagFields;
}

// Converts into an existing image. VEMTUID_NULL keeps the target's format; any other format that
// differs from it replaces the target's pixels. Null and objects that are not this library's
// images both give E_POINTER, since Image::From returns null for either.
HRESULT qbILConvertImage(IUnknown* source, IUnknown* target, const GUID& format, DWORD flags, const qbILBox* box,
                         const qbILPoint* offset, DWORD mask)
{
    Image* src = Image::From(source);
    Image* dst = Image::From(target);
    if (!src || !dst)
        return E_POINTER;
    if (src == dst)
        return E_INVALIDARG; // rows would be overwritten before they are read
    // The format is checked before SetFormat, so an unknown one leaves the target as it was.
    // SetFormat drops the old pixels and Allocate gives zeroed ones of the same size, so whatever
    // the region or mask leaves out is zero bytes afterwards, not the earlier picture.
    if (format != VEMTUID_NULL && format != dst->GetFormat()) {
        if (!oskel::LayoutOf(format).valid())
            return E_INVALIDARG;
        dst->SetFormat(format);
        const HRESULT hr = dst->Allocate(dst->GetWidth(), dst->GetHeight());
        if (FAILED(hr))
            return hr;
    }
    return oskel::ConvertRegion(*src, *dst, flags, box, offset, mask);
}

HRESULT qbILCopyImage(IUnknown* source, IUnknown* target, const qbILBox* box, const qbILPoint* offset, DWORD mask)
{
    return qbILConvertImage(source, target, VEMTUID_NULL, qbILGetAllFlags(), box, offset, mask);
}

HRESULT qbILSetRowTaker(IUnknown* image, qbILRowTaker* taker)
{
    Image* own = Image::From(image);
    if (!own)
        return E_POINTER;
    own->SetRowTaker(taker);
    return S_OK;
}

qbILRowTaker* qbILGetRowTaker(IUnknown* image)
{
    const Image* own = Image::From(image);
    return own ? own->rowTaker() : nullptr;
}

HRESULT qbILSetMostBandRows(IUnknown* image, LONG rows)
{
    Image* own = Image::From(image);
    if (!own)
        return E_POINTER;
    // Negative counts are stored as 0, which stands for the reader's own bands.
    own->SetMostBandRows(std::max<LONG>(rows, 0));
    return S_OK;
}

LONG qbILGetMostBandRows(IUnknown* image)
{
    const Image* own = Image::From(image);
    return own ? own->mostBandRows() : 0;
}

// Starts a picture that arrives in bands. S_FALSE means that the image's taker accepted it and the
// image holds no pixels; S_OK means that the image has pixels for the bands to be written to. Call
// it before qbILPutRows, which tells the two cases apart by whether there are pixels.
HRESULT qbILBeginRows(IUnknown* image, LONG width, LONG height)
{
    Image* own = Image::From(image);
    if (!own)
        return E_POINTER;
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    if (qbILRowTaker* taker = own->rowTaker(); taker && taker->Begin(own->GetFormat(), width, height)) {
        // No pixels of an earlier picture are held beside the rows handed on.
        own->Free();
        // SetSize keeps the pixels when the size is unchanged, so the Free before it is needed:
        // with old pixels left, qbILPutRows would write into them and pass the taker by.
        const HRESULT hr = own->SetSize(width, height);
        return FAILED(hr) ? hr : S_FALSE;
    }
    return own->Allocate(width, height);
}

HRESULT qbILPutRows(IUnknown* band, IUnknown* image, const qbILBox* box, LONG top)
{
    Image* src = Image::From(band);
    Image* dst = Image::From(image);
    if (!src || !dst)
        return E_POINTER;
    const qbILBox rows = box ? *box : qbILBox{0, 0, src->GetWidth(), src->GetHeight()};
    // A taker alone is not enough: if its Begin declined, the image was allocated and the rows
    // belong in its pixels.
    if (qbILRowTaker* taker = dst->rowTaker(); taker && !dst->pixels())
        return taker->Take(band, rows, top);
    const qbILPoint at{0, top};
    return qbILConvertImage(band, image, VEMTUID_NULL, qbILGetAllFlags(), &rows, &at, QBIL_CHANNELS_ALL);
}

// Converts the whole source into a new image of the same size. The caller's pointer is cleared
// first and set only by the last QueryInterface, so it stays null on a failure before that.
HRESULT qbILConvertImage(IUnknown* source, REFIID iid, void** image, const GUID& format, DWORD flags, DWORD mask)
{
    if (!image)
        return E_POINTER;
    *image = nullptr;
    Image* src = Image::From(source);
    if (!src)
        return E_POINTER;
    const GUID wanted = format == VEMTUID_NULL ? src->GetFormat() : format;
    if (!oskel::LayoutOf(wanted).valid())
        return E_INVALIDARG;
    platform::ComPtr<IKQImage> created;
    HRESULT hr =
        qbILCreateAndAllocImage(IID_IKQImage, src->GetWidth(), src->GetHeight(), wanted, 0, created.put_void());
    if (FAILED(hr))
        return hr;
    // The returned pointer is not counted; `created` keeps the image alive while it is used.
    Image* dst = Image::From(created.get());
    dst->CopyPlacement(*src);
    hr = oskel::ConvertRegion(*src, *dst, flags, nullptr, nullptr, mask);
    if (FAILED(hr))
        return hr;
    return created->QueryInterface(iid, image);
}

HRESULT qbILFillImageWithColor(IUnknown* image, const qbILColor& colour, DWORD mask, const qbILBox* box,
                               const qbILBox* box2)
{
    Image* target = Image::From(image);
    if (!target)
        return E_POINTER;
    return oskel::FillRegion(*target, colour, mask, box, box2);
}

// Reads one pixel as four floats by converting a 1 by 1 region into a float image.
HRESULT qbILGetPixelValue(IUnknown* image, LONG x, LONG y, qbILColor* colour)
{
    if (!image || !colour)
        return E_POINTER;
    platform::ComPtr<IKQImage> source;
    if (FAILED(image->QueryInterface(IID_IKQImage, source.put_void())) || !source)
        return E_INVALIDARG;
    LONG width = 0, height = 0;
    void* pixels = nullptr;
    source->GetSize(&width, &height);
    // The position must be checked here. Outside the image the conversion would only return
    // S_FALSE, which passes the FAILED test below, and the zeroed pixel would be reported as a
    // colour.
    if (x < 0 || y < 0 || x >= width || y >= height || FAILED(source->GetPixels(&pixels)) || !pixels)
        return E_INVALIDARG;
    // One pixel converted into four floats reads any format the converter knows.
    platform::ComPtr<IKQImage> one;
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, 1, 1, MFIF_RGBA_FLOAT, 0, one.put_void());
    if (FAILED(hr))
        return hr;
    const qbILBox box{x, y, x + 1, y + 1};
    // Flags of 0 switch off the line mapping, so y counts stored rows, as the boxes of FillRegion
    // do.
    hr = qbILConvertImage(source.get(), one.get(), VEMTUID_NULL, 0, &box, nullptr, QBIL_CHANNELS_ALL);
    if (FAILED(hr))
        return hr;
    void* out = nullptr;
    one->GetPixels(&out);
    float value[4];
    std::memcpy(value, out, sizeof(value));
    colour->SetRGBA(value[0], value[1], value[2], value[3]);
    return S_OK;
}
