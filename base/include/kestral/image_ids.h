// Identifiers of the image object that other modules implement and use;
// Kestral carries them so that every module names the image alike.
#pragma once

#include <platform/guid.h>

extern const IID IID_IKQImage;
extern const IID IID_IKQImage2;
extern const IID IID_IKQImageHeaderFooter;
extern const IID IID_IKQImageClone;
extern const CLSID CLSID_VEMTImage;
extern const IID IID_vemtIUnknown; // the same value as IID_IUnknown
extern const GUID MFI_PERSISTENCE_VERSION_2;
