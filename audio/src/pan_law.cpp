/*
 * Turns one evaluated mix point into a linear gain for each post-pan channel. ComputeChannelGains
 * settles mute first, then an unpanned source, then a two-channel pan, and takes the surround path
 * only when asked to and the format has a speaker table. There SpeakerWeight rates each speaker,
 * the squared weights are normalised separately for the front and rear groups, and the source's
 * depth sets the level of each group. The tables are constant and nothing is kept between calls.
 */
#include "pan_law.h"

#include "module_tables.h"
#include "monadic_op.h"

#include <cmath>
#include <iterator>

namespace sonvar {

namespace {

// Bounds may lie outside 0 to 1: the left speaker at -1, 0, 1 peaks on the left edge and reaches
// zero on the right one.
constexpr SpeakerPlace kQuad[] = {{0x1, -1, 0, 1, 0}, {0x2, 0, 1, 2, 0}, {0x10, -1, 0, 1, 1}, {0x20, 0, 1, 2, 1}};
constexpr SpeakerPlace kLcrs[] = {{0x1, 0, 0.25f, 0.5f, 0.0675f},
                                  {0x2, 0.5f, 0.75f, 1, 0.0675f},
                                  {0x4, 0.25f, 0.5f, 0.75f, 0},
                                  {0x100, 0, 0.5f, 1, 1}};
constexpr SpeakerPlace k51[] = {{0x1, 0, 0.25f, 0.5f, 0.0675f},     {0x2, 0.5f, 0.75f, 1, 0.0675f},
                                {0x4, 0.25f, 0.5f, 0.75f, 0},       {0x8, 0, 0, 0, 0},
                                {0x10, 0, 0.0675f, 0.9325f, 0.75f}, {0x20, 0.0675f, 0.9325f, 1, 0.75f}};
constexpr SpeakerPlace k61[] = {
    {0x1, 0, 0.25f, 0.5f, 0.0675f}, {0x2, 0.5f, 0.75f, 1, 0.0675f}, {0x4, 0.25f, 0.5f, 0.75f, 0}, {0x8, 0, 0, 0, 0},
    {0x100, 0, 0.5f, 1, 1},         {0x200, -1, 0, 0.5f, 0.5f},     {0x400, 0.5f, 1, 2, 0.5f}};
// Bits 0x40 and 0x80 are in kFrontSpeakers, so this pair shares the front group's power despite
// its depth of 0.25.
constexpr SpeakerPlace k71[] = {{0x1, 0.0675f, 0.25f, 0.5f, 0.0675f}, {0x2, 0.5f, 0.75f, 0.9325f, 0.0675f},
                                {0x4, 0.25f, 0.5f, 0.75f, 0},         {0x8, 0, 0, 0, 0},
                                {0x10, 0, 0.0675f, 0.9325f, 0.75f},   {0x20, 0.0675f, 0.9325f, 1, 0.75f},
                                {0x40, 0, 0.0675f, 0.25f, 0.25f},     {0x80, 0.75f, 0.9325f, 1, 0.25f}};
constexpr SpeakerPlace kLcr[] = {
    {0x1, 0, 0.25f, 0.5f, 0.0675f}, {0x2, 0.5f, 0.75f, 1, 0.0675f}, {0x4, 0.25f, 0.5f, 0.75f, 0}};

} // namespace

const SpeakerPlace* SurroundSpeakers(int outputFormat, std::size_t* count)
{
    const SpeakerPlace* table = nullptr;
    std::size_t size = 0;
    switch (outputFormat) {
    case 3: table = kQuad, size = std::size(kQuad); break;
    case 4: table = kLcrs, size = std::size(kLcrs); break;
    case 6: table = k51, size = std::size(k51); break;
    case 7: table = k61, size = std::size(k61); break;
    case 8: table = k71, size = std::size(k71); break;
    case 11: table = kLcr, size = std::size(kLcr); break;
    default: break;
    }
    if (count)
        *count = size;
    return table;
}

bool IsSurroundFormat(int outputFormat)
{
    return SurroundSpeakers(outputFormat, nullptr) != nullptr;
}

// Full weight within s of the centre b, then a cosine fall to zero at the bound on that side. With
// a 0, b 0.25, c 0.5, s 0 and e 0.375 the source is halfway out, giving cos(45 degrees), about
// 0.707. Depth differences up to 2s cost nothing.
double SpeakerWeight(double a, double b, double c, double d, double e, double f, double s)
{
    const double k = HalfPi();
    if (a > e + s || c < e - s)
        return 0.0;
    const double m = b - e;
    double h = 1.0;
    if (m >= 0 && m - s > 0)
        h = std::cos(k * (m - s) / (b - a));
    else if (m < 0 && m + s < 0)
        h = std::cos(k * (-(m + s)) / (c - b));
    const double q = std::fabs(d - f) - s;
    if (q <= s)
        return h;
    return h * std::cos(k * (q - s));
}

void ComputeChannelGains(const MixPoint& point, const TrackRoutingBlock& routing, bool surround, int outputFormat,
                         float gains[8])
{
    const double k = HalfPi();
    const std::size_t count = std::min<std::size_t>(routing.postPan.m_channels, 8);
    for (int i = 0; i < 8; ++i)
        gains[i] = 0.0f;
    if (point.mute)
        return;
    const double g = KQDbToLinear(point.gainDb);
    if (!point.panEnabled) {
        for (std::size_t i = 0; i < count; ++i)
            gains[i] = static_cast<float>(g);
        return;
    }
    std::size_t speakers = 0;
    const SpeakerPlace* table = surround ? SurroundSpeakers(outputFormat, &speakers) : nullptr;
    // At x 0.5 both channels get about 0.707, whose squares add up to 1.
    if (!table) {
        // Constant power across the two channels.
        gains[0] = static_cast<float>(std::sin((1.0 - point.x) * k) * g);
        gains[1] = static_cast<float>(std::sin(point.x * k) * g);
        return;
    }
    const double lfe = KQDbToLinear(point.lfeDb);
    const double s = point.divergence * 0.5;
    double power[8] = {};
    double frontSum = 0, rearSum = 0;
    const std::size_t used = std::min(count, speakers);
    for (std::size_t i = 0; i < used; ++i) {
        const SpeakerPlace& place = table[i];
        // A masked speaker stays out of the sums, so the rest of its group takes over its share of
        // the power.
        if (place.bit == kLfeSpeaker || routing.masks[i] == 0)
            continue;
        const double w = SpeakerWeight(place.a, place.b, place.c, place.d, point.x, point.y, s);
        power[i] = w * w;
        (place.bit & kFrontSpeakers ? frontSum : rearSum) += power[i];
    }
    // With s 0, y 0.5 gives both groups about 0.707, while y 0 gives front 1 and rear 0.
    const double frontWeight = point.y - s > 0 ? std::sin(k * (1.0 - (point.y - s))) : 1.0;
    const double rearWeight = point.y + s < 1 ? std::sin(k * (point.y + s)) : 1.0;
    for (std::size_t i = 0; i < used; ++i) {
        const SpeakerPlace& place = table[i];
        // A group sum of 0 leaves that group silent instead of dividing by zero.
        double gain = 0;
        if (place.bit == kLfeSpeaker)
            gain = lfe;
        else if (routing.masks[i] == 0)
            gain = 0;
        else if (place.bit & kFrontSpeakers)
            gain = frontSum > 0 ? std::sqrt(power[i] / frontSum) * frontWeight : 0;
        else
            gain = rearSum > 0 ? std::sqrt(power[i] / rearSum) * rearWeight : 0;
        gains[i] = static_cast<float>(gain * g);
    }
}

} // namespace sonvar
