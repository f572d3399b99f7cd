/*
 * Converts colours to and from the units chosen for display, prints them as text, and runs the
 * menu that makes the choice. The choice is packed in one word: the model in the low seven bits, a
 * four-bit format field for each channel group, and visibility in bit 31. Reading a channel takes
 * it from the colour in the word's model, scales it to 0 to 1, then maps it to the format's range;
 * writing runs these steps backwards. The menu is a fixed tree whose three operations must share
 * one command base.
 */
#include "corbel/color_display_mode.h"

#include "../graph/content_property.h"

#include <kestral/colour.h>
#include <platform/guid.h>

#include <QMenu>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

namespace KQColorDisplayMode {
namespace {

// Normalised 0 shows as minimum and 1 as maximum; values outside 0 to 1 run past the ends, as
// nothing clamps them.
struct FormatRange {
    bool integer;
    double minimum;
    double maximum;
    const wchar_t* unit;
};

// Indexed by the four-bit format code, so a code masked with 15 is in bounds. Halfway in format 4
// is 16 + 219 * 0.5 = 125.5.
constexpr FormatRange kFormats[16] = {
    {false, 0, 1, L""},   {false, 0, 100, L"%"}, {false, 0, 360, L"\u00B0"}, {true, 0, 255, L""},
    {true, 16, 235, L""}, {true, 16, 240, L""},  {true, 0, 1023, L""},       {true, 64, 940, L""},
    {true, 64, 960, L""}, {true, 0, 65535, L""}, {true, 4112, 60395, L""},   {true, 4112, 61680, L""},
    {false, 0, 700, L""}, {false, 0, 100, L""},  {false, -0.5, 0.5, L""},    {false, -50, 50, L"%"},
};

struct ModelInfo {
    wchar_t labels[4][8];
    int shifts[4];
};

// Rows go by the model number in the word. Channels with the same shift share a field, so G cannot
// have a format of its own apart from R.
constexpr ModelInfo kModels[5] = {
    {{L"R", L"G", L"B", L"A"}, {kShiftRGB, kShiftRGB, kShiftRGB, kShiftAlpha}},
    {{L"H", L"S", L"V", L"A"}, {kShiftHue, kShiftSatValue, kShiftSatValue, kShiftAlpha}},
    {{L"H", L"S", L"L", L"A"}, {kShiftHue, kShiftSatValue, kShiftSatValue, kShiftAlpha}},
    {{L"Y", L"C", L"C", L"A"}, {kShiftLuma, kShiftChroma, kShiftChroma, kShiftAlpha}},
    {{L"Y", L"C", L"C", L"A"}, {kShiftLuma, kShiftChroma, kShiftChroma, kShiftAlpha}},
};

// Bit k set: format k is allowed in the field.
unsigned AllowedFormats(int shift)
{
    // Folds a list into a bit mask: {0, 1, 3, 6, 9} gives 1 + 2 + 8 + 64 + 512 = 587.
    constexpr auto bits = [](std::initializer_list<int> formats) {
        unsigned mask = 0;
        for (int f : formats)
            mask |= 1u << f;
        return mask;
    };
    switch (shift) {
    case kShiftRGB:
    case kShiftLuma: return bits({0, 1, 3, 4, 6, 7, 9, 10, 12, 13});
    case kShiftHue: return bits({0, 1, 2, 3, 6, 9});
    case kShiftSatValue:
    case kShiftAlpha: return bits({0, 1, 3, 6, 9});
    case kShiftChroma: return bits({3, 5, 6, 8, 9, 11, 14, 15});
    default: return 0;
    }
}

// Models beyond the table read as RGB and channels beyond 3 as alpha.
const ModelInfo& Model(LONG word)
{
    const LONG m = GetMode(word);
    return kModels[m >= 0 && m <= 4 ? m : 0];
}

int Channel(int channel)
{
    return channel >= 0 && channel <= 3 ? channel : 3;
}

FormatRange Range(LONG format)
{
    FormatRange r = kFormats[format & 15];
    if ((format & 15) == IRE) {
        // NTSC (not NTSC-J) has its black at 7.5 IRE; every other project at 0.
        VARIANT config, attributes;
        // Asked on every IRE conversion, so a changed project setting shows at the next one. If
        // the first read fails the black stays 0; if it matches and the second fails, the black is
        // still 7.5.
        if (SUCCEEDED(corbel::ReadContentProperty(nullptr, L"Project Video Configuration", VT_I4, config)) &&
            config.lVal == 2 &&
            !(SUCCEEDED(corbel::ReadContentProperty(nullptr, L"Project Hardware Attributes", VT_I4, attributes)) &&
              (attributes.lVal & 0x800)))
            r.minimum = 7.5;
    }
    return r;
}

void NormalisationRange(LONG model, int channel, double& low, double& high)
{
    low = 0.0;
    high = 1.0;
    // Maps the video range to 0 to 1: luma 16/255 becomes 0 and 235/255 becomes 1. Alpha keeps the
    // full range.
    if ((model == YCC601 || model == YCC709) && channel < 3) {
        low = 16.0 / 255.0;
        high = (channel == 0 ? 235.0 : 240.0) / 255.0;
    }
}

// Reads one channel in the given model. channel must be 0 to 3, which the caller ensures through
// Channel().
double ReadModelChannel(const qbILColor& colour, LONG model, int channel)
{
    double v[4] = {};
    double* out[4] = {};
    // Only the wanted channel gets an address; the other pointers stay null.
    out[channel] = &v[channel];
    switch (model) {
    case HSV: colour.GetColorAsHSVA(out[0], out[1], out[2], out[3]); break;
    case HSL: // hue, lightness, saturation
        // The call takes lightness before saturation, while here channel 1 is S and channel 2 is
        // L, so the two pointers trade places.
        colour.GetColorAsHLSA(out[0], out[2], out[1], out[3]);
        break;
    case YCC601: colour.GetColorAsYCCA(out[0], out[1], out[2], out[3]); break;
    case YCC709: colour.GetColorAsYCCA709(out[0], out[1], out[2], out[3]); break;
    default: {
        const double rgba[4] = {colour.GetRed(), colour.GetGreen(), colour.GetBlue(), colour.GetAlpha()};
        return rgba[channel];
    }
    }
    return v[channel];
}

// Prints with a pattern the code composed itself, never one from outside.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename... Args> std::wstring Print(const wchar_t* pattern, Args... args)
{
    wchar_t text[160];
    // swprintf returns a negative number when the text does not fit, not the length it would need,
    // so such text comes back empty.
    const int n = std::swprintf(text, 160, pattern, args...);
    return n < 0 ? std::wstring() : std::wstring(text, static_cast<size_t>(n));
}
#pragma GCC diagnostic pop

// Works in two passes: the first Print writes the pattern, with the decimals or the exponent as
// plain digits in it, and the second fills in label, value and unit.
std::wstring ChannelText(const qbILColor& colour, LONG word, int channel, int decimals, bool showLabel)
{
    double v = GetChannelValue(colour, channel, word);
    const LONG format = GetChannelFormat(channel, word);
    int exponent = 0;
    std::wstring pattern;
    if (std::fabs(v) < 100000.0) {
        pattern = Print(L"%%ls:%% 0.%df%%ls", format == Normalized ? 3 : decimals);
    } else {
        // NaN and infinity also land here, since neither is below 100000; infinity would never
        // leave the first loop.
        if (std::isfinite(v)) {
            const double tenth = static_cast<double>(0.1f);
            while (std::fabs(v) >= 10.0) {
                v *= tenth;
                ++exponent;
            }
            while (std::fabs(v) < 1.0) {
                v *= 10.0;
                --exponent;
            }
        }
        const int magnitude = std::abs(exponent);
        if (magnitude >= 100) {
            v += 0.05;
            pattern = Print(L"%%ls:%% .1fe%+3d%%ls", exponent);
        } else if (magnitude >= 10) {
            v += 0.005;
            pattern = Print(L"%%ls:%% .2fe%+2d%%ls", exponent);
        } else {
            v += 0.0005;
            pattern = Print(L"%%ls:%% .3fe%+1d%%ls", exponent);
        }
    }
    // Whole-number formats drop the decimals, unless the value was scaled down, when the pattern
    // with the exponent must stay.
    if (IsFormatInteger(format) && exponent == 0)
        pattern = L"%ls:% 0.0f%ls";
    const wchar_t* label = showLabel ? Model(word).labels[Channel(channel)] : L"";
    return Print(pattern.c_str(), label, v, kFormats[format & 15].unit);
}

bool CopyText(wchar_t* buffer, int capacity, const std::wstring& text)
{
    if (!buffer || capacity <= 0)
        return false;
    // Text that is too long is cut to leave room for the terminator, and the result is still true:
    // a capacity of 8 holds 7 characters.
    const size_t n = std::min(text.size(), static_cast<size_t>(capacity - 1));
    text.copy(buffer, n);
    buffer[n] = L'\0';
    return true;
}

// ---- the menu tree ------------------------------------------------------------

struct INodeChilds {
    virtual ~INodeChilds() = default;
    // menu is null when the item above is absent or has no submenu; a node then does nothing.
    virtual void UpdateMenuChecks(LONG word, QMenu* menu, UINT base) const = 0;
    // Changes word and returns true only if command belongs to this subtree, so a parent can ask
    // its children in turn.
    virtual bool SelectFromCommand(LONG& word, UINT command, UINT base) const = 0;
    virtual bool BuildMenu(QMenu* parent, const wchar_t* title, UINT base) const = 0;
};

constexpr LONG FieldMask(int shift)
{
    return static_cast<LONG>(15u << shift);
}
constexpr LONG InField(int shift, LONG format)
{
    return static_cast<LONG>(static_cast<unsigned>(format) << shift);
}
constexpr LONG kModelMask = 0x7F;

QAction* ActionAt(QMenu* menu, int position)
{
    const auto actions = menu->actions();
    return position >= 0 && position < actions.size() ? actions[position] : nullptr;
}

// Sets marks and never clears one, so marks left from an earlier word stay.
void CheckAction(QAction* action)
{
    if (!action)
        return;
    action->setCheckable(true);
    action->setChecked(true);
}

struct L2Entry {
    UINT offset;
    LONG format;
    const wchar_t* label;
};

// Leaf level: one menu whose items each set a single field. It keeps only a pointer to the
// entries, so they must outlive it.
class CL2Level final : public INodeChilds {
public:
    CL2Level(int shift, const L2Entry* entries, int count)
        : m_mask(FieldMask(shift)), m_shift(shift), m_entries(entries), m_count(count)
    {
    }

    void UpdateMenuChecks(LONG word, QMenu* menu, UINT base) const override
    {
        if (!menu)
            return;
        for (int i = 0; i < m_count; ++i) {
            if ((word & m_mask) != InField(m_shift, m_entries[i].format))
                continue;
            // Items are found by the command stored in them when the menu was built, not by
            // position.
            for (QAction* action : menu->actions())
                if (action->data().toUInt() == base + m_entries[i].offset)
                    CheckAction(action);
        }
    }
    bool SelectFromCommand(LONG& word, UINT command, UINT base) const override
    {
        for (int i = 0; i < m_count; ++i)
            if (base + m_entries[i].offset == command) {
                word = (word & ~m_mask) | InField(m_shift, m_entries[i].format);
                return true;
            }
        return false;
    }
    bool BuildMenu(QMenu* parent, const wchar_t* title, UINT base) const override
    {
        QMenu* popup = parent->addMenu(QString::fromWCharArray(title));
        for (int i = 0; i < m_count; ++i)
            popup->addAction(QString::fromWCharArray(m_entries[i].label))->setData(base + m_entries[i].offset);
        return true;
    }

private:
    LONG m_mask;
    int m_shift;
    const L2Entry* m_entries;
    int m_count;
};

struct L1Entry {
    LONG format;
    const wchar_t* title;
    const INodeChilds* child;
};

// Middle level: each entry is a submenu standing for one format of this field, with a child that
// sets another field. One command therefore changes both.
class CL1Level final : public INodeChilds {
public:
    CL1Level(int shift, std::vector<L1Entry> entries)
        : m_mask(FieldMask(shift)), m_shift(shift), m_entries(std::move(entries))
    {
    }

    void UpdateMenuChecks(LONG word, QMenu* menu, UINT base) const override
    {
        if (!menu)
            return;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            // Entry i is at position i because BuildMenu adds one submenu per entry and nothing
            // between them.
            QAction* item = ActionAt(menu, static_cast<int>(i));
            if ((word & m_mask) == InField(m_shift, m_entries[i].format))
                CheckAction(item);
            // Every child is visited, not just the one under the checked item, so the second field
            // is marked in each submenu.
            m_entries[i].child->UpdateMenuChecks(word, item ? item->menu() : nullptr, base);
        }
    }
    bool SelectFromCommand(LONG& word, UINT command, UINT base) const override
    {
        for (const L1Entry& e : m_entries)
            if (e.child->SelectFromCommand(word, command, base)) {
                // The child has already written its own field; this adds the format of the submenu
                // it hangs in.
                word = (word & ~m_mask) | InField(m_shift, e.format);
                return true;
            }
        return false;
    }
    bool BuildMenu(QMenu* parent, const wchar_t* title, UINT base) const override
    {
        QMenu* popup = parent->addMenu(QString::fromWCharArray(title));
        for (const L1Entry& e : m_entries)
            if (!e.child->BuildMenu(popup, e.title, base))
                return false;
        return true;
    }

private:
    LONG m_mask;
    int m_shift;
    std::vector<L1Entry> m_entries;
};

// position counts the separators between entries, so it goes up by two. A zero mask means the
// entry leaves the model alone.
struct RootEntry {
    int position;
    LONG modeBits;
    LONG mask;
    const INodeChilds* child;
    const wchar_t* title;
    bool checkable;
};

class CModeLevel final : public INodeChilds {
public:
    explicit CModeLevel(std::vector<RootEntry> entries) : m_entries(std::move(entries)) {}

    void UpdateMenuChecks(LONG word, QMenu* menu, UINT base) const override
    {
        if (!menu)
            return;
        for (const RootEntry& e : m_entries) {
            QAction* item = ActionAt(menu, e.position);
            // With a zero mask this comparison is always true, so checkable is what keeps the
            // Alpha entry unmarked.
            if (e.checkable && (word & e.mask) == (e.modeBits & e.mask))
                CheckAction(item);
            e.child->UpdateMenuChecks(word, item ? item->menu() : nullptr, base);
        }
    }
    bool SelectFromCommand(LONG& word, UINT command, UINT base) const override
    {
        for (const RootEntry& e : m_entries)
            if (e.child->SelectFromCommand(word, command, base)) {
                word = (word & ~e.mask) | (e.modeBits & e.mask);
                return true;
            }
        return false;
    }
    bool BuildMenu(QMenu* parent, const wchar_t* title, UINT base) const override
    {
        // Kept apart from parent until it is whole, so a failure leaves the parent menu as it was.
        auto popup = std::make_unique<QMenu>(QString::fromWCharArray(title));
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (i > 0)
                popup->addSeparator();
            if (!m_entries[i].child->BuildMenu(popup.get(), m_entries[i].title, base))
                return false; // the pop-up and all it holds go with it
        }
        QMenu* tree = popup.release();
        // addMenu does not take ownership, so the parent is set here. The flags are passed along
        // because setParent alone would reset them and the pop-up would lose its window type.
        tree->setParent(parent, tree->windowFlags());
        parent->addMenu(tree);
        return true;
    }

private:
    std::vector<RootEntry> m_entries;
};

// Entries of the leaves, in menu order.
constexpr L2Entry kRGBEntries[] = {
    {32849, 1, L"RGB Normalized (%)"},
    {32850, 0, L"RGB Normalized (decimal)"},
    {32851, 3, L"RGB 8 bits - Graphics [0;255]"},
    {32852, 4, L"RGB 8 bits - Video [16;235]"},
    {32877, 6, L"RGB 10 bits - Graphics [0;1023]"},
    {32878, 7, L"RGB 10 bits - Video [64;940]"},
    {32853, 9, L"RGB 16 bits - Graphics [0;65535]"},
    {32879, 10, L"RGB 16 bits - Video [4112;60395]"},
    {32854, 13, L"RGB IRE"},
    {32855, 12, L"RGB mV"},
};

constexpr L2Entry kAlphaEntries[] = {
    {33109, 1, L"Normalized (%)"},
    {33110, 0, L"Normalized (decimal)"},
    {33111, 3, L"8 bits - Graphics [0;255]"},
    {33112, 6, L"10 bits - Graphics [0;1023]"},
    {33113, 9, L"16 bits - Graphics [0;65535]"},
};

constexpr const wchar_t* kSLLabels[5] = {L"SL Normalized (%)", L"SL Normalized (decimal)", L"SL 8 bits", L"SL 10 bits",
                                         L"SL 16 bits"};
constexpr const wchar_t* kSVLabels[5] = {L"SV Normalized (%)", L"SV Normalized (decimal)", L"SV 8 bits", L"SV 10 bits",
                                         L"SV 16 bits"};
// Runs in step with both label lists above: index 3 is the 10-bit label and format 6.
constexpr LONG kSatFormats[5] = {1, 0, 3, 6, 9};
constexpr const wchar_t* kCCLabels[8] = {
    L"CC Normalized (%)",
    L"CC Normalized (decimal)",
    L"CC 8 bits - Graphics [0;255]",
    L"CC 8 bits - Video [16;240]",
    L"CC 10 bits - Graphics [0;1023]",
    L"CC 10 bits - Video [64;960]",
    L"CC 16 bits - Graphics [0;65535]",
    L"CC 16 bits - Video [4112;61680]",
};
// Same order as kCCLabels. Normalized chroma uses the signed formats 15 and 14 where the other
// channels use 1 and 0.
constexpr LONG kCCFormats[8] = {15, 14, 3, 5, 6, 8, 9, 11};

constexpr const wchar_t* kHueTitles[6] = {
    L"Hue Normalized (%)", L"Hue Normalized (decimal)", L"Hue 8 bits", L"Hue 10 bits", L"Hue 16 bits", L"Hue degrees"};
constexpr LONG kHueFormats[6] = {1, 0, 3, 6, 9, 2};
constexpr const wchar_t* kLumaTitles[10] = {
    L"Y Normalized (%)",
    L"Y Normalized (decimal)",
    L"Y 8 bits - Graphics [0;255]",
    L"Y 8 bits - Video [16;235]",
    L"Y 10 bits - Graphics [0;1023]",
    L"Y 10 bits - Video [64;940]",
    L"Y 16 bits - Graphics [0;65535]",
    L"Y 16 bits - Video [4112;60395]",
    L"Y IRE",
    L"Y mV",
};
constexpr LONG kLumaFormats[10] = {1, 0, 3, 4, 6, 7, 9, 10, 13, 12};

// The first chroma leaf under YCC 709 has two offsets from the gap below the
// 10-bit RGB commands, so that no two items share one.
constexpr UINT kFirst709ChromaOffsets[8] = {33031, 33032, 33033, 33034, 33035, 32856, 32857, 33036};

// Holds the whole tree. Leaves point into the arrays here and upper levels point at the leaves, so
// a copied or moved tree would still point into the old one.
struct MenuTree {
    L2Entry sl[6][5], sv[6][5], cc601[10][8], cc709[10][8];
    std::vector<CL2Level> slLeaves, svLeaves, cc601Leaves, cc709Leaves;
    CL2Level rgbLeaf{kShiftRGB, kRGBEntries, 10};
    CL2Level alphaLeaf{kShiftAlpha, kAlphaEntries, 5};
    std::unique_ptr<CL1Level> hueHSL, hueHSV, luma601, luma709;
    std::unique_ptr<CModeLevel> root;

    MenuTree()
    {
        slLeaves.reserve(6);
        svLeaves.reserve(6);
        cc601Leaves.reserve(10);
        cc709Leaves.reserve(10);
        for (int k = 0; k < 6; ++k) {
            for (int i = 0; i < 5; ++i) {
                // Each submenu takes the next five offsets: k = 2, i = 3 gives 32904, which is Hue
                // 8 bits with SL 10 bits.
                sl[k][i] = {static_cast<UINT>(32891 + 5 * k + i), kSatFormats[i], kSLLabels[i]};
                sv[k][i] = {static_cast<UINT>(32921 + 5 * k + i), kSatFormats[i], kSVLabels[i]};
            }
            slLeaves.emplace_back(kShiftSatValue, sl[k], 5);
            svLeaves.emplace_back(kShiftSatValue, sv[k], 5);
        }
        for (int k = 0; k < 10; ++k) {
            for (int i = 0; i < 8; ++i) {
                cc601[k][i] = {static_cast<UINT>(32951 + 8 * k + i), kCCFormats[i], kCCLabels[i]};
                // The first submenu takes its offsets from the table; the rest count on from
                // 33037, so k = 9, i = 7 ends at 33108, just below the alpha entries.
                const UINT offset709 = k == 0 ? kFirst709ChromaOffsets[i] : static_cast<UINT>(33037 + 8 * (k - 1) + i);
                cc709[k][i] = {offset709, kCCFormats[i], kCCLabels[i]};
            }
            cc601Leaves.emplace_back(kShiftChroma, cc601[k], 8);
            cc709Leaves.emplace_back(kShiftChroma, cc709[k], 8);
        }
        // Called after the loops, when the vectors no longer grow, so the leaf addresses taken
        // here stay good.
        const auto hue = [&](std::vector<CL2Level>& leaves) {
            std::vector<L1Entry> entries;
            for (int k = 0; k < 6; ++k)
                entries.push_back({kHueFormats[k], kHueTitles[k], &leaves[k]});
            return std::make_unique<CL1Level>(kShiftHue, std::move(entries));
        };
        const auto luma = [&](std::vector<CL2Level>& leaves) {
            std::vector<L1Entry> entries;
            for (int k = 0; k < 10; ++k)
                entries.push_back({kLumaFormats[k], kLumaTitles[k], &leaves[k]});
            return std::make_unique<CL1Level>(kShiftLuma, std::move(entries));
        };
        hueHSL = hue(slLeaves);
        hueHSV = hue(svLeaves);
        luma601 = luma(cc601Leaves);
        luma709 = luma(cc709Leaves);
        root = std::make_unique<CModeLevel>(std::vector<RootEntry>{
            {0, RGB, kModelMask, &rgbLeaf, L"RGB", true},
            {2, HSL, kModelMask, hueHSL.get(), L"HSL", true},
            {4, HSV, kModelMask, hueHSV.get(), L"HSV", true},
            {6, YCC601, kModelMask, luma601.get(), L"YCC 601", true},
            {8, YCC709, kModelMask, luma709.get(), L"YCC 709", true},
            {10, 0, 0, &alphaLeaf, L"Alpha", false},
        });
    }
};

// Built on the first call, which the language makes thread-safe, then shared read-only by all
// menus.
const MenuTree& Tree()
{
    static const MenuTree tree;
    return tree;
}

} // namespace

void SetMode(LONG model, LONG& word)
{
    word = (word & ~kModelMask) | (model & kModelMask);
}
LONG GetMode(LONG word)
{
    return word & kModelMask;
}
bool IsMode(LONG model, LONG word)
{
    return GetMode(word) == model;
}

// Shifts outside 0 to 31 give 0; going unsigned keeps a set top bit from being copied down.
LONG GetModeChannelFormat(int shift, LONG word)
{
    return shift >= 0 && shift < 32 ? static_cast<LONG>((static_cast<unsigned>(word) >> shift) & 15u) : 0;
}

void SetModeChannelFormat(int shift, LONG format, LONG& word)
{
    // The range test comes first, since shifting by a negative or too large format is undefined. A
    // refused format leaves word as it was, with no report.
    if (format < 0 || format > 15 || !(AllowedFormats(shift) & (1u << format)))
        return;
    word = (word & ~FieldMask(shift)) | InField(shift, format);
}

LONG GetChannelFormat(int channel, LONG word)
{
    return GetModeChannelFormat(Model(word).shifts[Channel(channel)], word);
}

bool IsFormatInteger(LONG format)
{
    return kFormats[format & 15].integer;
}

// Checks every format field, also those the current model does not use, but not the model bits.
bool IsValidMode(LONG word)
{
    for (int shift : {kShiftRGB, kShiftHue, kShiftSatValue, kShiftLuma, kShiftChroma, kShiftAlpha})
        if (!(AllowedFormats(shift) & (1u << GetModeChannelFormat(shift, word))))
            return false;
    return true;
}

double ConvertToFormat(double x, LONG format)
{
    const FormatRange r = Range(format);
    return r.minimum + (r.maximum - r.minimum) * x;
}

// Inverse of ConvertToFormat. No range in the table is empty, so the divisor is not zero: 235 in
// format 4 gives 219 / 219 = 1.
double ConvertFromFormat(double value, LONG format)
{
    const FormatRange r = Range(format);
    return (value - r.minimum) / (r.maximum - r.minimum);
}

double GetChannelValue(const qbILColor& colour, int channel, LONG word)
{
    channel = Channel(channel);
    // Model numbers past the table count as RGB, in step with Model(), so value, label and format
    // agree.
    const LONG model = GetMode(word) <= 4 ? GetMode(word) : RGB;
    double low = 0, high = 1;
    NormalisationRange(model, channel, low, high);
    const double x = (ReadModelChannel(colour, model, channel) - low) / (high - low);
    return ConvertToFormat(x, GetChannelFormat(channel, word));
}

void SetChannelValue(double value, qbILColor& colour, int channel, LONG word)
{
    channel = Channel(channel);
    const LONG model = GetMode(word) <= 4 ? GetMode(word) : RGB;
    double low = 0, high = 1;
    NormalisationRange(model, channel, low, high);
    // YCC luma given as 235 in format 4 becomes 1 here, then 235/255 for the colour.
    const double v = low + (high - low) * ConvertFromFormat(value, GetChannelFormat(channel, word));
    const double* in[4] = {};
    in[channel] = &v;
    switch (model) {
    case HSV: colour.SetColorAsHSVA(in[0], in[1], in[2], in[3]); break;
    // Same swap of saturation and lightness as when reading.
    case HSL: colour.SetColorAsHLSA(in[0], in[2], in[1], in[3]); break;
    case YCC601: colour.SetColorAsYCCA(in[0], in[1], in[2], in[3]); break;
    case YCC709: colour.SetColorAsYCCA709(in[0], in[1], in[2], in[3]); break;
    default:
        if (channel == 0)
            colour.SetRed(v);
        else if (channel == 1)
            colour.SetGreen(v);
        else if (channel == 2)
            colour.SetBlue(v);
        else
            colour.SetAlpha(v);
    }
}

void SetVisibility(bool visible, LONG& word)
{
    word = visible ? static_cast<LONG>(static_cast<unsigned>(word) | 0x80000000u)
                   : static_cast<LONG>(static_cast<unsigned>(word) & 0x7FFFFFFFu);
}

bool GetVisibility(LONG word)
{
    return (static_cast<unsigned>(word) & 0x80000000u) != 0;
}

bool GetColorString(wchar_t* buffer, int capacity, const qbILColor& colour, LONG word, bool noAlpha,
                    const wchar_t* separator, int decimals)
{
    std::wstring text;
    for (int channel = 0; channel < (noAlpha ? 3 : 4); ++channel) {
        if (channel > 0 && separator)
            text += separator;
        text += ChannelText(colour, word, channel, decimals, true);
    }
    return CopyText(buffer, capacity, text);
}

bool GetColorString(wchar_t* buffer, int capacity, const qbILColor& colour, LONG word, int channel, int decimals,
                    int showLabel)
{
    return CopyText(buffer, capacity, ChannelText(colour, word, Channel(channel), decimals, showLabel != 0));
}

bool GetModeIndicator(wchar_t* buffer, int capacity, LONG word, int channel)
{
    // Labels are stored in 8 characters with their terminator, so this size never cuts one.
    if (!buffer || capacity < 8)
        return false;
    return CopyText(buffer, capacity, Model(word).labels[Channel(channel)]);
}

int GetColorSpacePropertyName(wchar_t* buffer, int capacity)
{
    // Two GUID strings of 38 characters, a slash and the terminator need 78.
    if (!buffer || capacity < 80)
        return 0;
    wchar_t first[40], second[40];
    if (!StringFromGUID2(GUID{}, first, 40) || !StringFromGUID2(KQCHIPPROP_DisplayMode, second, 40))
        return 0;
    return CopyText(buffer, capacity, std::wstring(first) + L"/" + second) ? 1 : 0;
}

bool BuildMenu(QMenu* parent, const wchar_t* title, UINT commandBase)
{
    return parent && Tree().root->BuildMenu(parent, title ? title : L"", commandBase);
}

void CheckCurrentState(LONG word, QMenu* menu, UINT commandBase)
{
    // An invalid word shows the marks of the default; the caller's word is not changed.
    Tree().root->UpdateMenuChecks(IsValidMode(word) ? word : kDefaultMode, menu, commandBase);
}

bool SetDisplayMode(LONG& word, UINT command, UINT commandBase)
{
    // This replacement stays even if the command turns out not to belong to the tree.
    if (!IsValidMode(word))
        word = kDefaultMode;
    // Tried on a copy, so word takes the choice only after it passes the check. The result true
    // means that the command was found in the tree.
    LONG chosen = word;
    if (!Tree().root->SelectFromCommand(chosen, command, commandBase))
        return false;
    if (IsValidMode(chosen))
        word = chosen;
    return true;
}

} // namespace KQColorDisplayMode
