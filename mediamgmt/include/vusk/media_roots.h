// Media roots (validation, shares, drive mapping), storage file-type labels
// and the rendering precision kept in the flags of a video quality descriptor.
#pragma once

#include <vusk/records.h>

#include <corbel/pixel_formats.h>

// How strictly a rendering precision must match; the precision itself is
// corbel's KQRenderingPrecision.
enum KQPrecisionMatchingMode : LONG { KQ_PM_0 = 0, KQ_PM_1 = 1, KQ_PM_2 = 2 };

// Shares and drive letters do not exist on this platform.
constexpr HRESULT VUSK_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80070032u);
constexpr HRESULT VUSK_E_UNC_TO_THIS_MACHINE = static_cast<HRESULT>(0xC004000Au);

// Checks that `root` can hold media: its local and universal forms (the
// universal one ending with a separator), whether it is reachable and whether
// files can be created in it. A local folder without a network name is its
// own universal form: no share is ever made for it.
HRESULT VUSKValidateRoot(KQMediaType type, const wchar_t* root, wchar_t* local, wchar_t* unc, ULONG size,
                         bool& accessible, bool& readOnly, bool create);
HRESULT VUSKAddShare(KQMediaType type, const wchar_t* path);
HRESULT VUSKMapShare(const wchar_t* path);

void VUSKGetRenderingPrecisionFromFlags(uint32_t flags, KQRenderingPrecision& precision, KQPrecisionMatchingMode& mode);
void VUSKGetFlagsFromRenderingPrecision(KQRenderingPrecision precision, KQPrecisionMatchingMode mode, uint32_t& flags);

const wchar_t* GetStorageFileTypeLabel(uint32_t type);
