/*
 * Turns the recorded facts about a picture into one numeric resolution identifier.
 * CDCIResolutionID and RGBAResolutionID are the two entry points, and in both an identifier
 * already recorded takes precedence over anything derived. For compressed CDCI pictures a label
 * table gives either a fixed identifier or a rule, which ApplyRule settles from height, width,
 * frame rate or container format. Uncompressed pictures are decided from height, frame layout and
 * sample depth without the tables. The tables are constant, so calls share no changing state.
 */
#include "tessel/aaf/resolution_ids.h"

#include <cstdint>

namespace KA {

namespace {

// Supplies the four leading bytes common to all labels here, so that table rows spell out only the
// remaining twelve.
constexpr Label SmpteLabel(std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7, std::uint8_t b8,
                           std::uint8_t b9, std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
                           std::uint8_t b14, std::uint8_t b15)
{
    return {0x06, 0x0E, 0x2B, 0x34, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
}

// How a label whose identifier is not fixed decides it.
enum class Rule {
    // The row's own id is the answer, and no picture facts are consulted.
    Fixed,
    DVHeight,        // stored height 256: 140, 304: 141
    DV100Rate,       // rate 30: 2401, 25: 2400
    MPEG4Height,     // stored height 240: 1500, 288: 1501
    MPEG2ByWidth,    // by stored width, height and rate
    None,            // no rule: E_UNEXPECTED
    MakerHD,         // 720p: 4002; 1080: 4004 at 30, 4003 at 25
    ByContainer,     // the container format decides
    AVC1Class50,     // rate 30: 3408, 24: 3409
    AVC1Progressive, // 60: 3404, 30: 3401, 24: 3403
    AVC1Interlaced,  // 50: 3400, 25: 3402
    AVC2Class50,     // 30: 3418, 24: 3419
    AVC2Progressive, // 60: 3414, 30: 3411, 24: 3413
    AVC2Interlaced,  // 50: 3410, 25: 3412
};

struct CompressionRow {
    // Compared as a whole, so two labels that differ in only their last byte are separate rows.
    Label label;
    Rule rule;
    // Meaningful only with Rule::Fixed; rows with another rule carry 0, which is never handed out.
    LONG id;
};

// Searched from the top, and the first equal label decides. A new row with a rule other than Fixed
// also needs a case in ApplyRule, or it ends in E_UNEXPECTED. Rows with Rule::None keep a
// recognized label without an identifier (E_UNEXPECTED) distinct from an unlisted one (E_FAIL).
const CompressionRow kCompressionLabelRules[] = {
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x00, 0x00), Rule::DVHeight, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x01, 0x00), Rule::Fixed, 140},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00), Rule::Fixed, 141},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00), Rule::Fixed, 140},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x00), Rule::Fixed, 140},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x03, 0x00), Rule::Fixed, 142},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x04, 0x00), Rule::Fixed, 142},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x05, 0x00), Rule::Fixed, 2401},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x06, 0x00), Rule::DV100Rate, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x07, 0x00), Rule::Fixed, 2402},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x08, 0x00), Rule::Fixed, 2403},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x01), Rule::Fixed, 160},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x02), Rule::Fixed, 160},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x03), Rule::Fixed, 161},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x04), Rule::Fixed, 161},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x05), Rule::Fixed, 162},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x01, 0x02, 0x01, 0x06), Rule::Fixed, 162},
    {SmpteLabel(0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x20, 0x02, 0x03), Rule::MPEG4Height, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x20, 0x02, 0x04), Rule::MPEG4Height, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x01, 0x11, 0x00), Rule::MPEG2ByWidth, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00), Rule::None, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00), Rule::None, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x03, 0x00, 0x00), Rule::MakerHD, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x02, 0x01, 0x02, 0x04, 0x01, 0x00), Rule::ByContainer, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x01), Rule::Fixed, 3405},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x02), Rule::Fixed, 3406},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x03), Rule::AVC1Class50, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x04), Rule::Fixed, 3407},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x08), Rule::AVC1Progressive, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x21, 0x09), Rule::AVC1Interlaced, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x01), Rule::Fixed, 3415},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x02), Rule::Fixed, 3416},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x03), Rule::AVC2Class50, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x04), Rule::Fixed, 3417},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x08), Rule::AVC2Progressive, 0},
    {SmpteLabel(0x04, 0x01, 0x01, 0x0A, 0x04, 0x01, 0x02, 0x02, 0x01, 0x32, 0x31, 0x09), Rule::AVC2Interlaced, 0},
};

// Container formats of the maker's own coding, and the identifier each stands for.
const CompressionRow kContainerLabelRules[] = {
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x01, 0x01), Rule::Fixed, 1235},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x01, 0x02), Rule::Fixed, 1237},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x01, 0x03), Rule::Fixed, 1238},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x01), Rule::Fixed, 1241},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x02), Rule::Fixed, 1242},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x02, 0x03), Rule::Fixed, 1243},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x03, 0x01), Rule::Fixed, 1250},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x03, 0x02), Rule::Fixed, 1251},
    {SmpteLabel(0x04, 0x01, 0x01, 0x01, 0x0E, 0x04, 0x03, 0x01, 0x02, 0x06, 0x03, 0x03), Rule::Fixed, 1252},
};

// The frame rate rounded up to a whole number; false when it cannot be formed.
bool WholeRate(const HJ::Rational& rate, LONG* out)
{
    // Rules out division by zero and negative rates, for which the rounding below would not hold.
    if (rate.denominator <= 0 || rate.numerator < 0)
        return false;
    // Widened to 64 bits so that adding d - 1 does not overflow a 32-bit sum. Rounding up maps the
    // fractional broadcast rates to their nominal values: 30000/1001 gives 31000 / 1001 = 30 and
    // 24000/1001 gives 25000 / 1001 = 24, while 25/1 stays 25.
    const std::int64_t n = rate.numerator;
    const std::int64_t d = rate.denominator;
    *out = static_cast<LONG>((n + d - 1) / d);
    return true;
}

// Picks the identifier of a rate from (rate, identifier) pairs.
HRESULT ByRate(LONG rate, std::initializer_list<std::pair<LONG, LONG>> choices, LONG* out)
{
    // The match is exact on the rounded rate. Without one, *out keeps its former value and the
    // result is E_UNEXPECTED.
    for (const auto& [r, id] : choices)
        if (r == rate) {
            *out = id;
            return S_OK;
        }
    return E_UNEXPECTED;
}

// Settles the rows that have no fixed identifier. *out is written only on success, so callers must
// look at the result before using it.
HRESULT ApplyRule(Rule rule, const PictureFacts& p, LONG* out)
{
    const LONG w = p.storedWidth;
    const LONG h = p.storedHeight;
    LONG rate = 0;
    // Rules that ignore the rate still work when it is missing or malformed. MPEG2ByWidth and
    // MakerHD count as needing it as a whole, so a zero denominator fails them with E_FAIL even
    // for 1280x720 under MakerHD, where the rate is not compared.
    const bool needsRate =
        rule != Rule::DVHeight && rule != Rule::MPEG4Height && rule != Rule::None && rule != Rule::ByContainer;
    if (needsRate && !WholeRate(p.sampleRate, &rate))
        return E_FAIL;
    switch (rule) {
    // The comma expression stores the identifier and yields S_OK in one branch; other heights
    // store nothing.
    case Rule::DVHeight: return h == 256 ? (*out = 140, S_OK) : h == 304 ? (*out = 141, S_OK) : E_UNEXPECTED;
    case Rule::DV100Rate: return ByRate(rate, {{30, 2401}, {25, 2400}}, out);
    case Rule::MPEG4Height: return h == 240 ? (*out = 1500, S_OK) : h == 288 ? (*out = 1501, S_OK) : E_UNEXPECTED;
    case Rule::MPEG2ByWidth:
        // Size and rate must match together: 352x240 at 30000/1001 rounds to 30 and gives 4008,
        // while 352x240 at 25 falls through to E_UNEXPECTED.
        if (w == 352 && rate == 30 && h == 240)
            return *out = 4008, S_OK;
        if (w == 352 && rate == 25 && h == 288)
            return *out = 4007, S_OK;
        // Width 720 is recognized but gets no identifier, and E_NOTIMPL sets it apart from sizes
        // that are not expected at all.
        if (w == 720)
            return E_NOTIMPL;
        if (w == 1280 && rate == 30 && h == 720)
            return *out = 4002, S_OK;
        // A stored height of 540, half of 1080, leads to the same pair of identifiers that MakerHD
        // gives for 1920x1080.
        if (w == 1440 && h == 540)
            return ByRate(rate, {{30, 4004}, {25, 4003}}, out);
        return E_UNEXPECTED;
    case Rule::MakerHD:
        if (h == 720 && w == 1280)
            return *out = 4002, S_OK;
        if (h == 1080 && w == 1920)
            return ByRate(rate, {{30, 4004}, {25, 4003}}, out);
        return E_UNEXPECTED;
    case Rule::ByContainer:
        // A missing container format is E_FAIL, while one that is present but not in the table is
        // E_UNEXPECTED.
        if (!p.containerFormat)
            return E_FAIL;
        for (const CompressionRow& row : kContainerLabelRules)
            if (row.label == *p.containerFormat)
                return *out = row.id, S_OK;
        return E_UNEXPECTED;
    case Rule::AVC1Class50: return ByRate(rate, {{30, 3408}, {24, 3409}}, out);
    case Rule::AVC1Progressive: return ByRate(rate, {{60, 3404}, {30, 3401}, {24, 3403}}, out);
    case Rule::AVC1Interlaced: return ByRate(rate, {{50, 3400}, {25, 3402}}, out);
    case Rule::AVC2Class50: return ByRate(rate, {{30, 3418}, {24, 3419}}, out);
    case Rule::AVC2Progressive: return ByRate(rate, {{60, 3414}, {30, 3411}, {24, 3413}}, out);
    case Rule::AVC2Interlaced: return ByRate(rate, {{50, 3410}, {25, 3412}}, out);
    // Fixed rows are answered by CDCIResolutionID before it calls here, so both cases share the
    // final E_UNEXPECTED.
    case Rule::None:
    case Rule::Fixed: break;
    }
    return E_UNEXPECTED;
}

} // namespace

HRESULT CDCIResolutionID(const PictureFacts& p, LONG* out)
{
    if (!out)
        return E_POINTER;
    // Comes before everything else, so a recorded identifier is returned as it stands, even if the
    // other facts would lead to a different one.
    if (p.recordedID) {
        *out = *p.recordedID;
        return S_OK;
    }
    // Without compression, 170 is the general answer and the 1080 and 720 cases refine it. It is
    // stored first, so it remains in *out even where an unsupported component width returns
    // E_NOTIMPL.
    if (!p.compression) {
        *out = 170;
        const bool progressive = p.frameLayout == 1;
        // Height 1080 has identifiers for both kinds of scan: 10-bit components with frame layout
        // 1 give 2003, and with any other layout 2000.
        if (p.storedHeight == 1080) {
            if (p.componentWidth == 8)
                return *out = progressive ? 2126 : 2125, S_OK;
            if (p.componentWidth == 10)
                return *out = progressive ? 2003 : 2000, S_OK;
            return E_NOTIMPL;
        }
        // Height 720 is refined only for frame layout 1; with other layouts it keeps 170 and
        // succeeds.
        if (p.storedHeight == 720 && progressive) {
            if (p.componentWidth == 8)
                return *out = 2127, S_OK;
            if (p.componentWidth == 10)
                return *out = 2004, S_OK;
            return E_NOTIMPL;
        }
        return S_OK;
    }
    for (const CompressionRow& row : kCompressionLabelRules) {
        if (row.label != *p.compression)
            continue;
        // Fixed rows return before the facts are examined, so such labels work without a usable
        // size or rate.
        if (row.rule == Rule::Fixed)
            return *out = row.id, S_OK;
        return ApplyRule(row.rule, p, out);
    }
    return E_FAIL;
}

HRESULT RGBAResolutionID(const PictureFacts& p, LONG* out)
{
    if (!out)
        return E_POINTER;
    if (p.recordedID) {
        // The recorded uncompressed identifiers of RGB pictures are reported as their RGBA forms.
        *out = *p.recordedID == 170 ? 172 : *p.recordedID == 171 ? 173 : *p.recordedID;
        return S_OK;
    }
    if (p.compression)
        return S_OK;
    *out = 172;
    const LONG h = p.storedHeight;
    // Guards the three indexed reads below. The default 172 is already in *out when this fails.
    if (p.pixelLayout.size() < 3)
        return E_FAIL;
    // The order of the components counts as well as their depth: B, G, R at 10 bits each does not
    // match and goes on to the general switch.
    const bool tenBitRGB = p.pixelLayout[0] == std::pair<char, LONG>{'R', 10} &&
                           p.pixelLayout[1] == std::pair<char, LONG>{'G', 10} &&
                           p.pixelLayout[2] == std::pair<char, LONG>{'B', 10};
    // Height and layout select 2503, 2504 or 2500. Combinations without an identifier of their
    // own, such as layout 4 at height 720, keep the 172 set above.
    if (tenBitRGB && (h == 1080 || h == 720)) {
        if (p.frameLayout == 1)
            *out = h == 1080 ? 2503 : 2504;
        else if (p.frameLayout == 4 && h == 1080)
            *out = 2500;
        return S_OK;
    }
    // Only the first component's depth is consulted; it stands for the whole pixel in the
    // separate-field case below.
    const LONG depth = p.pixelLayout[0].second;
    switch (p.frameLayout) {
    case 1: *out = h == 1080 ? 2129 : h == 720 ? 2130 : 173; return S_OK;
    case 2: {
        const bool eight = depth == 8;
        const bool sixteen = depth == 16;
        // Each 16-bit identifier lies 10 above its 8-bit counterpart, so height 1080 gives 2153
        // for 8 bits and 2163 for 16. Other depths are refused at these heights.
        if (h == 1080 || h == 540 || h == 720) {
            if (!eight && !sixteen)
                return E_NOTIMPL;
            const LONG base = h == 1080 ? 2153 : h == 540 ? 2152 : 2154;
            *out = eight ? base : base + 10;
            return S_OK;
        }
        // A line map with fewer than two entries, or a zero second entry, counts as having no
        // second field. An 8-bit picture with the map {16, 0} gives 2151, and with {16, 17} it
        // gives 2150.
        const bool secondFieldEmpty = p.videoLineMap.size() < 2 || p.videoLineMap[1] == 0;
        // At the remaining heights, depths other than 8 and 16 are not refused but keep the
        // default 172.
        if (eight)
            *out = secondFieldEmpty ? 2151 : 2150;
        else if (sixteen)
            *out = secondFieldEmpty ? 2161 : 2160;
        return S_OK;
    }
    // Covers all layouts other than 1 and 2, with only height 1080 having its own identifier.
    default: *out = h == 1080 ? 2128 : 172; return S_OK;
    }
}

} // namespace KA
