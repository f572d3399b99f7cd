// The compositor's 35 blending operations: their display names, the grouped
// name lists user interfaces offer, and the rules a layer stack settles
// before compositing (black filler, mattes, alpha operations, output alpha).
#pragma once

#include <kestral/collections/typed_ptr_list.h>
#include <platform/com.h>

#include <vector>

// The blending operations (value 33 passes the background unchanged).
enum qbILBlendingMode : LONG {
    QBIL_BLEND_OVER = 0,
    QBIL_BLEND_SUBTRACT = 11,
    QBIL_BLEND_BYPASS = 33,
    QBIL_BLEND_BURN_INVERTED_DODGE = 34,
};
constexpr LONG kQbILBlendingModeCount = 35;

// Shared with the compositor; the rules test masking against 0 and 2 and the
// premultiplication state against 0 and 2.
enum KQ_COMPOP_MASKING_MODE : LONG {};
enum KQ_LAYER_PREMULT_STATE : LONG {};

// One layer of a stack, bottom first in the list given to GetOutputAlphaFlags.
struct tagKqLayerInfo {
    int lFlagA;
    int lFlagB;
    int lFlagC;
    qbILBlendingMode eColorMode;
    int lColorModeFlag;
    qbILBlendingMode eAlphaMode;
    int lAlphaModeFlag;
    KQ_COMPOP_MASKING_MODE eMaskingMode;
    int lOther;
    int lPremultiplied;
    int lFilledAlpha;
};

namespace KQBlendingModes {

int GetNb();
// "Unknown" for a value without a row.
const wchar_t* GetStringFromEnum(qbILBlendingMode mode);
// Compared ignoring case; 0 ("Over") when no name matches.
qbILBlendingMode GetEnumFromString(const wchar_t* text);

// Filled on first use; read-only afterwards.
const std::vector<const wchar_t*>& GetStringListOfAllBlendingModes();
const std::vector<const wchar_t*>& GetStringListOfMatteBasedOperations();
const std::vector<const wchar_t*>& GetStringListOfBlendingOperations();
const std::vector<const wchar_t*>& GetStringListOfNonLinearBlendingOperations();
const std::vector<const wchar_t*>& GetStringListOfComparisonOperations();
const std::vector<const wchar_t*>& GetStringListOfColorRoutingOperations();

int IsMaskableCompOp(qbILBlendingMode mode);
int IsValidAlphaOperation(qbILBlendingMode mode);
int NeedBlackFillerForFrontLayer(qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode,
                                 int alphaFlag);
int NeedBlackFillerForBackLayer(int a, int b, int c, int d, KQ_LAYER_PREMULT_STATE premultState,
                                qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode, int alphaFlag);
int OutputIsFilledAlpha(qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode, int alphaFlag,
                        int layerFilled, int backFilled, int flagA, int flagB, int flagC);
int OutputIsPremultiplied(qbILBlendingMode colourMode, int colourFlag, qbILBlendingMode alphaMode, int alphaFlag,
                          int layerPremultiplied, int backPremultiplied, KQ_COMPOP_MASKING_MODE maskingMode, int force);
int OutputIsAlphaBased(qbILBlendingMode colourMode, KQ_COMPOP_MASKING_MODE maskingMode);
// E_INVALIDARG for an empty list (outputs untouched).
HRESULT GetOutputAlphaFlags(const CKQTypedPtrList<tagKqLayerInfo*>& layers, int force, int& filledAlpha,
                            int& premultiplied, int& alphaBased);

} // namespace KQBlendingModes
