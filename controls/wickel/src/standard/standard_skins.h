// The skin images of the standard controls (combo, list box, tab strip, tree),
// registered under the library's module once.
#pragma once

void KQCtlRegisterStandardSkins();

// The tab strip's sprite sheet, its tab buttons and its scroll buttons.
constexpr int KQTAB_SHEET_ID = 219;
constexpr int KQTAB_SHEET_WIDTH = 556;
constexpr int KQTAB_SHEET_HEIGHT = 339;
constexpr int KQTAB_BUTTON_SKIN_IDS[4] = {364, 361, 363, 362};
constexpr int KQTAB_PREV_SKIN_IDS[5] = {382, 381, 380, 379, 378};
constexpr int KQTAB_NEXT_SKIN_IDS[5] = {377, 386, 385, 384, 383};
// The sheet's blue channel at a point (which 256-pixel block it lies in).
int KQCtlTabSheetBlue(int x, int y);
// The tree's expand glyphs (two sets) and its three mode skins.
constexpr int KQTREE_GLYPHS_ID = 317;
constexpr int KQTREE_GLYPHS_ALT_ID = 359;
constexpr int KQTREE_MODE1_SKIN_IDS[6] = {224, 225, 226, 227, 228, 229};
constexpr int KQTREE_MODE2_SKIN_IDS[6] = {214, 211, 212, 213, 180, 215};
constexpr int KQTREE_MODE3_SKIN_IDS[12] = {239, 241, 240, 242, 245, 244, 243, 235, 234, 238, 237, 236};
