// Image operations of the transcode road that are set up and then run with
// Execute (1 on success, -1 on failure). They place with the base library's integer vectors and boxes.
#pragma once

#include <oskel/oskel.h>

#include <kestral/bbox2.h>
#include <kestral/vector2.h>

// A new image with the source's format and size and no pixel memory.
HRESULT qbILCloneImageNoData(IUnknown* source, REFIID iid, void** image);

// Blends every pixel of the image in place toward the colour (unit values,
// its alpha the opacity): pixel + (colour - pixel) * factor, channel by
// channel. E_POINTER for a null image, E_INVALIDARG for a factor outside 0 to
// 1 or an image without pixels, E_FAIL when the format cannot be mixed.
HRESULT qbILColorBlendImg(IUnknown* image, const qbILColor& colour, double factor);

// Input B's pixels replace the output's in the rectangle B covers, with B's
// bottom-left corner at the offset (buffer rows count from the bottom); what
// lies outside the output is dropped. Input A is copied into the output first
// when it is another image. B is converted into the output's format.
class qbILCopyOverImg {
public:
    void SetInputA(IKQImage* image) { m_a = image; }
    void SetInputB(IKQImage* image) { m_b = image; }
    void SetOutput(IKQImage* image) { m_output = image; }
    void SetDominantInput(IKQImage* image) { m_dominant = image; }
    // 15 processes all four channels; other masks keep the output's channels outside.
    void SetProcessingMode(DWORD mode) { m_mode = mode; }
    void SetInputBOffset(const qbILVector2l& offset) { m_offset = offset; }
    int Execute();

private:
    IKQImage* m_a = nullptr;
    IKQImage* m_b = nullptr;
    IKQImage* m_output = nullptr;
    IKQImage* m_dominant = nullptr;
    DWORD m_mode = QBIL_CHANNELS_ALL;
    qbILVector2l m_offset{0, 0};
};

// Scales and places one input into the output: output x = input x * scale x +
// offset x, and likewise for y, both measured from the bottom-left corner.
// The first four of the nine coefficients are scale x, offset x, scale y and
// offset y; the others are kept for callers that fill them. An output without
// pixel memory gets it (its format and size) and starts black; otherwise the
// pixels the placed input does not cover keep their values. Only the region
// of interest of the output, moved by the region offset, is written. Below an
// opacity of 1 the placed pixels are mixed with what lies under them:
// placed * opacity + under * (1 - opacity), channel by channel.
class qbILPanZoomTransform {
public:
    void SetInput(IKQImage* image) { m_input = image; }
    void SetOutput(IKQImage* image) { m_output = image; }
    void SetRegionOfInterest(const qbILBox& box)
    {
        m_region = box;
        m_hasRegion = true;
    }
    void SetOffset(const qbILVector2l& offset) { m_regionOffset = offset; }
    void SetCoefficients(const double (&coefficients)[9]);
    void SetInterpolationType(long type) { m_interpolation = type; }
    void SetInputPremultiplied(bool value) { m_inputPremultiplied = value; }
    void SetPremultipliedOutput(bool value) { m_premultipliedOutput = value; }
    void SetCropping(const qbILBox& box) { m_cropping = box; }
    void SetProcessingMode(DWORD mode) { m_mode = mode; }
    // From 0 (the output unchanged) to 1 (the placed pixels replace it); clamped.
    void SetOpacity(double opacity) { m_opacity = opacity; }
    int Execute();

protected:
    // Prepares the output for a pass; false when it cannot be written.
    bool PrepareOutput();
    // Places one input by the coefficients; false on failure.
    bool Place(IKQImage* input);

    IKQImage* m_input = nullptr;
    IKQImage* m_output = nullptr;
    qbILBox m_region{0, 0, 0, 0};
    bool m_hasRegion = false;
    qbILVector2l m_regionOffset{0, 0};
    double m_coefficients[9] = {1, 0, 1, 0, 0, 0, 0, 0, 0};
    long m_interpolation = 8;
    bool m_inputPremultiplied = false;
    bool m_premultipliedOutput = false;
    qbILBox m_cropping{0, 0, 0, 0};
    DWORD m_mode = QBIL_CHANNELS_ALL;
    double m_opacity = 1.0;
};

// The same placement for input B over input A: A is copied into the output
// (when it is another image), then B is scaled and placed over it.
class qbILDyaPanZoomTransform : public qbILPanZoomTransform {
public:
    void SetInputA(IKQImage* image) { m_input = image; }
    void SetInputB(IKQImage* image) { m_inputB = image; }
    void SetInputAPremultiplied(bool value) { m_inputPremultiplied = value; }
    void SetInputBPremultiplied(bool value) { m_inputBPremultiplied = value; }
    int Execute();

private:
    IKQImage* m_inputB = nullptr;
    bool m_inputBPremultiplied = false;
};

// Merges a YCC picture (input A) and a YCC matte (input B, whose luma is the
// alpha: black transparent, white opaque) into the output, which must be of a
// format with alpha; an output without pixel memory gets A's size. Verify
// answers 1 when the inputs and output fit together, Execute 1 on success; both
// -1 otherwise.
class qbILYCCYCC2YCCA {
public:
    void SetInputA(IKQImage* image) { m_a = image; }
    void SetInputB(IKQImage* image) { m_b = image; }
    void SetOutput(IKQImage* image) { m_output = image; }
    int Verify();
    int Execute();

private:
    IKQImage* m_a = nullptr;
    IKQImage* m_b = nullptr;
    IKQImage* m_output = nullptr;
};

// Alternate lines from two inputs of the output's size: counted from the
// picture's top, even lines come from the input and odd lines from input B.
class qbILInterlace {
public:
    void SetInput(IKQImage* image) { m_input = image; }
    void SetInputB(IKQImage* image) { m_inputB = image; }
    void SetOutput(IKQImage* image) { m_output = image; }
    void SetRegionOfInterest(const qbILBox& box)
    {
        m_region = box;
        m_hasRegion = true;
    }
    void SetOffset(const qbILVector2l& offset) { m_regionOffset = offset; }
    void SetProcessingMode(DWORD mode) { m_mode = mode; }
    int Execute();

private:
    IKQImage* m_input = nullptr;
    IKQImage* m_inputB = nullptr;
    IKQImage* m_output = nullptr;
    qbILBox m_region{0, 0, 0, 0};
    bool m_hasRegion = false;
    qbILVector2l m_regionOffset{0, 0};
    DWORD m_mode = QBIL_CHANNELS_ALL;
};

// Mixes input B into input A with one weight, the alpha: output = B * alpha +
// A * (1 - alpha) for the channels of the processing mode. The region of
// interest gives the size of the mixed rectangle and where it is read from A;
// B is read from the input offset and the output written at the output
// offset, all in pixels from the pictures' top-left corners. What falls
// outside any of the three images is left out. The output may be A itself
// (the dominant input names the image whose format the mixing keeps).
class qbILBlendImg {
public:
    void SetInputA(IKQImage* image) { m_a = image; }
    void SetInputB(IKQImage* image) { m_b = image; }
    void SetOutput(IKQImage* image) { m_output = image; }
    void SetDominantInput(IKQImage* image) { m_dominant = image; }
    void SetAlpha(double alpha) { m_alpha = alpha; }
    void SetROI(const qbILBbox2l& region) { m_region = region; }
    void SetInputOffset(const qbILVector2l& offset) { m_inputOffset = offset; }
    void SetOutputOffset(const qbILVector2l& offset) { m_outputOffset = offset; }
    void SetProcessingMode(DWORD mode) { m_mode = mode; }
    int Execute();

private:
    IKQImage* m_a = nullptr;
    IKQImage* m_b = nullptr;
    IKQImage* m_output = nullptr;
    IKQImage* m_dominant = nullptr;
    double m_alpha = 1.0;
    qbILBbox2l m_region;
    qbILVector2l m_inputOffset{0, 0};
    qbILVector2l m_outputOffset{0, 0};
    DWORD m_mode = QBIL_CHANNELS_ALL;
};
