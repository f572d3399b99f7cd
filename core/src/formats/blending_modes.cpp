// Names, groups and alpha rules of the blending operations.
#include <corbel/blending_modes.h>

#include <atomic>
#include <cwctype>
#include <initializer_list>
#include <mutex>

namespace {

// One table row: an operation's numeric value and its display name. Rows stand in display order,
// so a value is not an index and lookups search for it.
struct BlendRow {
    LONG value;
    const wchar_t* name;
};

// Value 34 sits between 22 and 23, as the operation lists show it.
constexpr BlendRow kBlendRows[kQbILBlendingModeCount] = {
    {0, L"Over"},
    {1, L"In"},
    {2, L"Out"},
    {3, L"Atop"},
    {4, L"Xor"},
    {5, L"Add"},
    {6, L"Add No Clipping (Screen)"},
    {7, L"Exclusion"},
    {8, L"Dark Add"},
    {9, L"Negative Sum"},
    {10, L"Difference"},
    {11, L"Subtract"},
    {12, L"Multiply"},
    {13, L"Divide"},
    {14, L"Linear Interpolation"},
    {15, L"Smooth Interpolation"},
    {16, L"Steep Interpolation"},
    {17, L"Overlay"},
    {18, L"Hard Light"},
    {19, L"Soft Light"},
    {20, L"Color Dodge"},
    {21, L"Color Burn"},
    {22, L"Dodge Inverted Burn"},
    {34, L"Burn Inverted Dodge"},
    {23, L"Dark Dodge"},
    {24, L"Bright Burn"},
    {25, L"Lighter"},
    {26, L"Darker"},
    {27, L"Non-Additive Mix"},
    {28, L"Inverted Non-Additive Mix"},
    {29, L"Lightness"},
    {30, L"Color"},
    {31, L"Luma"},
    {32, L"Chroma"},
    {33, L"Bypass"},
};

// One mutex serves all the lists and is built on first use. It is not recursive, so nothing run
// under it may ask for another list.
std::mutex& BlendListLock()
{
    static std::mutex lock;
    return lock;
}

// A list filled once under the lock, tested before and after taking it.
struct NameList {
    std::vector<const wchar_t*> names;
    // Goes from false to true once. After that names is no longer written, so the references
    // handed out can be read without the lock.
    std::atomic<bool> filled{false};
};

// Returns the list, filling it on the first call. An empty set of values stands for every table
// name but Bypass, in table order; otherwise the names follow the order of the values.
const std::vector<const wchar_t*>& FilledList(NameList& list, std::initializer_list<LONG> values)
{
    // This acquire pairs with the release store below: a thread that reads true also sees the
    // finished vector.
    if (list.filled.load(std::memory_order_acquire))
        return list.names;
    std::lock_guard<std::mutex> hold(BlendListLock());
    if (!list.filled.load(std::memory_order_relaxed)) {
        // Built aside and swapped in whole: if an allocation throws, the list stays empty and
        // unfilled, and the next call tries again.
        std::vector<const wchar_t*> filled;
        if (values.size() == 0) {
            for (const auto& row : kBlendRows)
                if (row.value != QBIL_BLEND_BYPASS)
                    filled.push_back(row.name);
        } else {
            for (LONG v : values)
                filled.push_back(KQBlendingModes::GetStringFromEnum(static_cast<qbILBlendingMode>(v)));
        }
        list.names.swap(filled);
        list.filled.store(true, std::memory_order_release);
    }
    return list.names;
}

// Whether a layer composited with the operation needs opaque black behind it.
int NeedsBlackFiller(LONG mode, int flag, bool back)
{
    switch (mode) {
    case 0:
    case 5:
    case 6:
    case 7:
    case 10:
    case 25: return 0;
    // Subtract depends on its flag, and the two sides read it in opposite ways: with flag 1 the
    // back needs black and the front does not, with flag 0 the reverse.
    case 11: return back ? (flag != 0 ? 1 : 0) : (flag == 0 ? 1 : 0);
    default: return 1;
    }
}

} // namespace

namespace KQBlendingModes {

int GetNb()
{
    return kQbILBlendingModeCount;
}

const wchar_t* GetStringFromEnum(qbILBlendingMode mode)
{
    for (const auto& row : kBlendRows)
        if (row.value == mode)
            return row.name;
    return L"Unknown";
}

// Matches whole names without regard to case. Null and unknown text both give Over, so a caller
// cannot tell them from a real Over.
qbILBlendingMode GetEnumFromString(const wchar_t* text)
{
    if (!text)
        return QBIL_BLEND_OVER;
    for (const auto& row : kBlendRows) {
        const wchar_t* a = row.name;
        const wchar_t* b = text;
        while (*a && *b && std::towlower(*a) == std::towlower(*b))
            ++a, ++b;
        // Both strings must end together: for the text Color, the row Color Dodge stops at its
        // space, so the search goes on to the row Color.
        if (*a == 0 && *b == 0)
            return static_cast<qbILBlendingMode>(row.value);
    }
    return QBIL_BLEND_OVER;
}

const std::vector<const wchar_t*>& GetStringListOfAllBlendingModes()
{
    static NameList list;
    return FilledList(list, {});
}

const std::vector<const wchar_t*>& GetStringListOfMatteBasedOperations()
{
    static NameList list;
    return FilledList(list, {0, 1, 2, 3, 4});
}

const std::vector<const wchar_t*>& GetStringListOfBlendingOperations()
{
    static NameList list;
    return FilledList(list, {5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16});
}

const std::vector<const wchar_t*>& GetStringListOfNonLinearBlendingOperations()
{
    static NameList list;
    return FilledList(list, {17, 18, 19, 20, 21, 22, 34, 23, 24});
}

const std::vector<const wchar_t*>& GetStringListOfComparisonOperations()
{
    static NameList list;
    return FilledList(list, {25, 26, 27, 28});
}

const std::vector<const wchar_t*>& GetStringListOfColorRoutingOperations()
{
    static NameList list;
    return FilledList(list, {29, 30, 31, 32});
}

int IsMaskableCompOp(qbILBlendingMode mode)
{
    // The && binds before the ||: 0 to 4 and Bypass give 0, while negative values and the others
    // above 4 give 1.
    return mode < 0 || (mode > 4 && mode != QBIL_BLEND_BYPASS) ? 1 : 0;
}

int IsValidAlphaOperation(qbILBlendingMode mode)
{
    // Leaves out 27 to 32. Burn Inverted Dodge has value 34, past the range, and so needs its own
    // test.
    return (mode >= 0 && mode <= 26) || mode == QBIL_BLEND_BYPASS || mode == QBIL_BLEND_BURN_INVERTED_DODGE ? 1 : 0;
}

int NeedBlackFillerForFrontLayer(qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode, int alphaFlag)
{
    return NeedsBlackFiller(colourMode, colourFlag, false) || NeedsBlackFiller(alphaMode, alphaFlag, false) ? 1 : 0;
}

int NeedBlackFillerForBackLayer(int a, int b, int c, int d, KQ_LAYER_PREMULT_STATE premultState,
                                qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode, int alphaFlag)
{
    if (b != 0)
        return 1;
    if (a != 0 && c == 0 && (premultState == 2 || (premultState == 0 && d == 0)))
        return 1;
    return NeedsBlackFiller(colourMode, colourFlag, true) || NeedsBlackFiller(alphaMode, alphaFlag, true) ? 1 : 0;
}

int OutputIsFilledAlpha(qbILBlendingMode, int, qbILBlendingMode alphaMode, int alphaFlag, int layerFilled,
                        int backFilled, int flagA, int flagB, int flagC)
{
    const bool P = backFilled != 0, F = layerFilled != 0, S = alphaFlag != 0;
    // A nonzero flagC overrides the other two here: C becomes true and E false, so the cases that
    // need E give 0. Otherwise C follows flagA and E follows flagB.
    const bool C = flagC != 0 ? true : flagA != 0;
    const bool E = flagC != 0 ? false : flagB != 0;
    if (!F && !P)
        return 0;
    if (flagC != 0 && flagB != 0)
        return P;
    if (alphaMode == QBIL_BLEND_BYPASS)
        return P;
    bool r = false;
    switch (static_cast<LONG>(alphaMode)) {
    case 0:
    case 6: r = P || (C && F); break;
    case 1:
    case 8:
    case 12:
    case 13:
    case 14:
    case 15:
    case 25:
    case 26:
    case 27:
    case 28: r = C && F && P; break;
    case 2:
    case 11:
    case 16: r = S && E && P; break;
    case 3:
    case 19:
    case 21:
    case 24:
    case 34: r = S ? (F && C) : P; break;
    case 4:
    case 5:
    case 7:
    case 9:
    case 10: r = E && P; break;
    case 17: r = P; break;
    case 18:
    case 29:
    case 30:
    case 31:
    case 32: r = F && C; break;
    case 20:
    case 23: r = !S && E && P; break;
    case 22: r = S ? P : (C && F); break;
    default: r = false; break;
    }
    // With flagC set and flagA zero the back must be filled as well: Over with a filled layer, an
    // unfilled back and flagB zero makes r true, yet the result is 0.
    if (flagC != 0 && flagA == 0)
        return r && P ? 1 : 0;
    return r ? 1 : 0;
}

int OutputIsPremultiplied(qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode, int,
                          int layerPremultiplied, int backPremultiplied, KQ_COMPOP_MASKING_MODE maskingMode, int force)
{
    if (force != 0)
        return 1;
    if (colourMode != alphaMode)
        return 0;
    if (IsMaskableCompOp(colourMode) && maskingMode != 2)
        return 1;
    if (colourMode == QBIL_BLEND_BYPASS)
        return backPremultiplied;
    if (colourMode == QBIL_BLEND_OVER)
        return colourFlag != 0 ? layerPremultiplied : backPremultiplied;
    if (colourMode >= 1 && colourMode <= 4)
        return 1;
    // Only maskable operations with masking mode 2 get this far, and one premultiplied input is
    // enough.
    return layerPremultiplied != 0 || backPremultiplied != 0 ? 1 : 0;
}

int OutputIsAlphaBased(qbILBlendingMode colourMode, KQ_COMPOP_MASKING_MODE maskingMode)
{
    return maskingMode == 0 || (colourMode >= 0 && colourMode <= 4) ? 1 : 0;
}

// Folds the list from its head on: the head sets the starting flags, and each later layer is
// combined with the flags so far as its back. An empty list fails before the outputs are written.
HRESULT GetOutputAlphaFlags(const CKQTypedPtrList<tagKqLayerInfo*>& layers, int force, int& filledAlpha,
                            int& premultiplied, int& alphaBased)
{
    if (layers.IsEmpty())
        return E_INVALIDARG;
    filledAlpha = premultiplied = alphaBased = 0;
    KQPOSITION position = layers.GetHeadPosition();
    const tagKqLayerInfo* head = layers.GetNext(position);
    if (head) {
        filledAlpha = head->lFilledAlpha;
        // At full alpha, premultiplied and straight colour are the same, so a filled layer counts
        // as premultiplied.
        premultiplied = head->lFilledAlpha != 0 ? 1 : head->lPremultiplied;
    }
    while (position) {
        const tagKqLayerInfo* layer = layers.GetNext(position);
        if (!layer)
            continue;
        filledAlpha =
            OutputIsFilledAlpha(layer->eColorMode, layer->lColorModeFlag, layer->eAlphaMode, layer->lAlphaModeFlag,
                                layer->lFilledAlpha, filledAlpha, layer->lFlagA, layer->lFlagB, layer->lFlagC);
        // Needs the filledAlpha just computed for this layer, while premultiplied still holds the
        // state of the layers before it.
        premultiplied = filledAlpha != 0
                            ? 1
                            : OutputIsPremultiplied(layer->eColorMode, layer->lColorModeFlag, layer->eAlphaMode,
                                                    layer->lAlphaModeFlag, layer->lPremultiplied, premultiplied,
                                                    layer->eMaskingMode, force);
        if (alphaBased == 0)
            alphaBased = OutputIsAlphaBased(layer->eColorMode, layer->eMaskingMode);
    }
    // In the loop, filled implied premultiplied for the next layer's sake; callers get
    // premultiplied only when alpha is not filled. A lone filled head thus ends with 0.
    if (filledAlpha != 0)
        premultiplied = 0;
    return S_OK;
}

} // namespace KQBlendingModes
