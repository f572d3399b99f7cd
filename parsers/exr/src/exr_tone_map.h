// The curves from an OpenEXR file's linear light to a picture's values: the
// default tone map (a soft knee that folds the highlights, then a power) or an
// exposure and a power alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace olvaris {

class ToneCurve {
public:
    // `toneMapping`: the default curve, else the exposure alone.
    ToneCurve(bool toneMapping, float exposure, float gamma);

    bool Matches(bool toneMapping, float exposure, float gamma) const;
    // One colour value through the curve's formula.
    float operator()(float value) const;
    // Float RGBA pixels through the formula: colours through the curve, alpha
    // made finite.
    void Apply(const float* in, float* out, std::size_t pixels) const;

    static double FindKneeFactor(double x, double y);
    // The formula's value before it is stored as a float.
    double Exact(float value) const;

private:
    bool m_toneMapping;
    float m_exposure;
    float m_gamma;
    double m_scale = 0; // what the exposure multiplies by
    double m_power = 0;
    float m_after = 0; // the tone map's gain after its power
};

// A curve's values at the 65,536 halves, the values a half-float file holds, each
// the formula's own; the values no half holds (a float file's, or colours adapted
// to other primaries) go through the formula.
class ToneTable {
public:
    explicit ToneTable(const ToneCurve& curve);
    // The table of these settings, made at the first frame that asks and kept for
    // the next frames of the clip (a reader is made for each frame).
    static std::shared_ptr<const ToneTable> For(bool toneMapping, float exposure, float gamma);

    const ToneCurve& Curve() const { return m_curve; }
    // As ToneCurve::Apply, with the same bytes; where the processor converts halves,
    // eight values at a time are told apart from the values no half holds.
    void Apply(const float* in, float* out, std::size_t pixels) const;
    // The same one value at a time, as a processor without those conversions takes
    // it (the tests hold both to the same bytes).
    void ApplyPortably(const float* in, float* out, std::size_t pixels) const;
    // Half RGBA pixels, as a half-float file holds them, by their bits: the same
    // bytes as their floats through Apply.
    void ApplyToHalves(const std::uint16_t* in, float* out, std::size_t pixels) const;

    // Float RGBA pixels of any values, as a file of floats holds them: a colour
    // from 2^-14 up to 65504 on the straight line between the entries of the two
    // halves about it, every other through the formula, alpha made finite. Between
    // two halves the curve bends so little that each colour comes within
    // kBetweenHalvesBound of the formula's value, relative to it (four units in the
    // last place of a float; a 10-bit code is a thousandth): eight values at a time
    // where the processor has AVX2.
    void ApplyBetweenHalves(const float* in, float* out, std::size_t pixels) const;
    // The same one value at a time, as a processor without AVX2 takes it (the
    // tests hold both to the same bytes).
    void ApplyBetweenHalvesPortably(const float* in, float* out, std::size_t pixels) const;
    static constexpr double kBetweenHalvesBound = 0x1p-22;

private:
    ToneCurve m_curve;
    std::vector<float> m_values; // by the half's bits
    // By the half's bits: the rise of the curve to the next half over the distance
    // to it, for each positive normal half below 65504, else 0.
    std::vector<float> m_slopes;
};

} // namespace olvaris
