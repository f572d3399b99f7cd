// The parts of a preview record that come from a clip's properties, the same for
// a clip and a stereo pair.
#pragma once

#include <quaymark/preview_info.h>
#include <quaymark/property_set.h>

namespace Quaymark {

// "TC Start" (left as it is when it cannot be read), "KN Start", the tape name, the
// conversion and raster of the output preset, and the eye, project, scene and
// comment texts, each at most 520 bytes.
void FillPreviewFromProperties(const QZPropertySet& properties, tagPreviewInfo& previewInfo);

} // namespace Quaymark
