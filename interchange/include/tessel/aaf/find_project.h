// Whether an AAF file carries the editing system's project object: its Header
// holds a vendor reference to an object of the project class extension.
#pragma once

#include <platform/com.h>

namespace KA {

// The project class extension's interface, served by the AAF class-extension plug-in.
inline constexpr GUID IID_IAAFZRKProject = {0x7AFD6B0B, 0x9ED7, 0x11D3, {0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D}};
// The Header's vendor property that references the project.
inline constexpr GUID kProjectPropertyID = {0x0EF6116F, 0x5D97, 0x410E, {0x9C, 0x42, 0x30, 0xD9, 0x43, 0x9C, 0x0F, 0x53}};

// `file` is the file object (it must answer IAAFFile). Hands out the project as IUnknown, or returns the failure
// of the first step that fails: the file's Header class must know the property, the Header must carry it and the
// referenced object must implement the project interface.
HRESULT FindProject(IUnknown* file, IUnknown** out);

} // namespace KA
