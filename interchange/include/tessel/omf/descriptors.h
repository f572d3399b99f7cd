// The media descriptors of OMF file mobs.
#pragma once

#include "tessel/omf/object.h"

namespace KO {

class FileMob;

// The wrapper of a file mob's media descriptor by its class: "CDCI" (and its
// subclasses) a picture descriptor, "WAVD" and "AIFD" a sound descriptor;
// E_NOTIMPL for any other class.
HRESULT MakeDescriptorWrapper(FileMob* owner, omfObject_t descriptor, HJ::FileDescriptorIF** out);

} // namespace KO
