// Whether an AAF file carries the editing system's project object: its Header
// holds a vendor reference to an object of the project class extension.
#pragma once

#include "tessel/aaf/project_extensions.h"

#include <platform/com.h>

namespace KA {

// The Header's vendor property that references the project.
inline constexpr GUID kProjectPropertyID = {
    0x0EF6116F, 0x5D97, 0x410E, {0x9C, 0x42, 0x30, 0xD9, 0x43, 0x9C, 0x0F, 0x53}};

// `file` is the file object (it must answer IAAFFile). Hands out the project as IUnknown, or returns the failure
// of the first step that fails: the file's Header class must know the property, the Header must carry it and the
// referenced object must implement the project interface.
HRESULT FindProject(IUnknown* file, IUnknown** out);

} // namespace KA
