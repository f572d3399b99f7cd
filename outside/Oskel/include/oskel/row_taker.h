// Asking an image which row taker it has, for a caller that hands the rows on
// through a taker of its own and gives the image its taker back after; and
// asking the readers that make their rows a band at a time for bands of fewer
// rows, for a taker that takes the first band alone.
#pragma once

#include <oskel/oskel.h>

// The image's row taker (null without one, or for no image of this library).
qbILRowTaker* qbILGetRowTaker(IUnknown* image);

// Asks the readers that hand an image's rows on in bands to make none of more
// than `rows` rows (0: the reader's own bands). E_POINTER for no image of this library.
HRESULT qbILSetMostBandRows(IUnknown* image, LONG rows);
// The most rows a band of the image's rows may hold; 0 for the reader's own bands.
LONG qbILGetMostBandRows(IUnknown* image);
