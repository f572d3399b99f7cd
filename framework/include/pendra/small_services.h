// Small services beside the render-controller accessors: the thumbnail of
// an image saved into a structured storage.
#pragma once

#include <oskel/oskel.h>
#include <platform/storage.h>

// {4A839CC0-F8FF-11CE-A06B-00AA00A71191}: the property set that holds "Thumbnail"
DEFINE_GUID(FMTID_KQThumbnail, 0x4A839CC0, 0xF8FF, 0x11CE, 0xA0, 0x6B, 0x00, 0xAA, 0x00, 0xA7, 0x11, 0x91);

// The image as a 32-bit device-independent bitmap (header, colour table and
// pixels), stored as the blob "Thumbnail" of the storage's thumbnail
// property set. E_POINTER for a null image or storage.
HRESULT KQSetThumbnail(IKQImage* image, IStorage* storage);
