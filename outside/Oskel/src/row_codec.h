// Reading and writing one row of pixels: stored samples to four floats per
// pixel in the format's own colour model (RGB 0..1; Y 0..1 with Cb, Cr
// -0.5..0.5; a single value), levels removed, alpha 1 where the format has none.
#pragma once

#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace oskel {

// Whether the row loops take their AVX2 forms: where the processor has it, unless the
// environment sets TOVALINE_NARROW_ROWS (read once), so that the narrow forms, which give
// the same bytes, can be run and held to them on any machine.
bool WideRows();

// Decodes `width` pixels of the row into px (4 floats a pixel).
void DecodeRow(const Layout& layout, const BYTE* colourRow, const BYTE* alphaRow, std::size_t width, float* px,
               std::vector<float>& scratch);
// Encodes `width` pixels; 4:2:2 pairs take the mean chroma of their two pixels.
void EncodeRow(const Layout& layout, const float* px, std::size_t width, BYTE* colourRow, BYTE* alphaRow,
               std::vector<float>& scratch);

// Changes the colour model of n pixels in place (alpha untouched).
void ConvertModel(float* px, std::size_t n, Model from, Model to);

// The colour of `width` pixels of an RGB row from pixel `first` in `to`'s colour
// differences, into three rows of floats: the values DecodeRow then ConvertModel
// give, read from interleaved samples without the rows of four floats between.
void DecodeRgbRowAsYcc(const Layout& layout, const BYTE* colourRow, std::size_t first, std::size_t width, Model to,
                       float* y, float* cb, float* cr, std::vector<float>& scratch);

// Whether rows of `in` convert to rows of `out` by a table of codes: words of
// three 10-bit samples into interleaved 16-bit samples of the same colour model,
// neither with an alpha plane. Each sample out is then a function of one code in,
// or of none (an alpha the source has not), the frame a scanner's 10-bit RGB.
bool HasCodeTablePass(const Layout& in, const Layout& out);
// That pass: the table made once by the general road (DecodeRow, then EncodeRow)
// over a row holding every code, so the bytes are the general road's.
class CodeTablePass {
public:
    CodeTablePass(const Layout& in, const Layout& out);
    void Row(const BYTE* sourceRow, std::size_t width, BYTE* targetRow) const;

private:
    bool m_bigEndian = false;
    int m_channels = 0;
    // For each sample out, the sample of the source word it is made from (-1: none).
    int m_from[4] = {-1, -1, -1, -1};
    // The two bytes of each sample out for each code in, as EncodeRow lays them.
    std::vector<std::uint16_t> m_table;
    // Three samples out in the word's order whose every table entry is the 2.14
    // value of its code at full range: the row is then made by integers.
    bool m_fullRangeFixed = false;
};

// Whether rows of `in` convert to rows of `out` in one pass: interleaved RGB
// (any sample kind, alpha dropped) to 8-bit, 10-in-16 or 2.14 4:2:2 YCbCr, or
// to the line planes of 10-bit codes, without alpha, the common road from a
// scanned RGB frame to a video codec's input.
bool HasRgbTo422Pass(const Layout& in, const Layout& out);
// That pass, set up once for a region: rows of `width` pixels (even) with the same
// arithmetic as decoding, changing the model and encoding, and the same bytes,
// without the rows of four floats between.
class RgbTo422Pass {
public:
    RgbTo422Pass(const Layout& in, const Layout& out);
    void Row(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, std::vector<float>& scratch) const;

private:
    // `wide`: the stores of the AVX2 rows; `start`: the first pixel (even) to convert.
    void RowOf(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, std::vector<float>& scratch, bool wide,
               std::size_t start) const;
    void WideRow(const BYTE* sourceRow, std::size_t width, BYTE* targetRow, std::vector<float>& scratch) const;
    std::size_t WordsWide(const BYTE* sourceRow, std::size_t width, BYTE* targetRow) const;
    template <bool BigEndian, bool Bytes8>
    std::size_t WordsOf(const BYTE* sourceRow, std::size_t width, BYTE* targetRow) const;
    Sample m_from;
    Sample m_to;
    int m_channels;
    bool m_wordPixels = false;
    bool m_linePlanes = false;      // Y, Cb and Cr each in its part of the line
    // Words of full-range samples into line planes or 8-bit pairs, sixteen pixels at once.
    bool m_wideWords = false;
    // The stored sample of R, G and B, and their levels.
    int m_at[3] = {0, 1, 2};
    float m_scale[3] = {1.0f, 1.0f, 1.0f};
    float m_offset[3] = {};
    float m_kr = 0, m_kg = 0, m_kb = 0, m_cbScale = 0, m_crScale = 0;
    float m_yOffset = 0, m_yScale = 0, m_cOffset = 0, m_cScale = 0;
    // Where Cb, Y0, Cr and Y1 lie in a pair's four samples.
    int m_cb = 0, m_y0 = 1, m_cr = 2, m_y1 = 3;
};

// Whether rows of `in` convert to rows of `out` by tables of codes: line planes of
// 10-bit codes into 8-bit or 10-in-16 4:2:2 pairs of the same colour model, the road
// from the scaler's planes to a video codec's input. Each sample out is then a
// function of one code in, and each Cb and Cr of the one its pair shares.
bool HasLineCodesTo422Pass(const Layout& in, const Layout& out);
// That pass: its tables made once by the general road over a row holding every code
// in each plane, so the bytes are the general road's. Rows are of even width.
class LineCodesTo422Pass {
public:
    LineCodesTo422Pass(const Layout& in, const Layout& out);
    void Row(const BYTE* sourceRow, std::size_t width, BYTE* targetRow) const;

private:
    bool m_twoBytes = false;
    bool m_cbFirst = true; // a pair's samples Cb Y0 Cr Y1, else Y0 Cb Y1 Cr
    // The stored sample out of each code in, for Y and for Cb and Cr.
    std::vector<std::uint16_t> m_luma, m_chroma;
};

} // namespace oskel
