// The OMF toolkit session of the process: opened when the interchange library
// starts, after the AAF layer, and closed when it stops.
#pragma once

#include <platform/hresult.h>

#include <plimsol/omf_toolkit.h>

#include <mutex>

namespace KO {

// Opens the session with the writer's identification and declares the vendor
// classes, property and codecs. S_OK, or E_UNEXPECTED when any toolkit call fails.
HRESULT InitializeOMF();
// Ends the session and frees what start-up made, also after a failed start. S_OK.
HRESULT TerminateOMF();

// The lock the OMF helper's container operations hold around the session.
std::recursive_mutex& SessionLock();

// The open session; null before the start and after the stop.
omfSessionHdl_t SessionHandle();

// The handles of the vendor properties the layer reads, registered with the
// session by the first container that opens a file and kept until the stop.
struct VendorProperties {
    omfProperty_t appCode = 0;       // "AppCode" of "MOBJ"
    omfProperty_t intermediate = 0;  // "XG:Intermediate" of "MDES"
    omfProperty_t descriptorTmx = 0; // "TMXVersion" of "MDES"
    omfProperty_t fileTmx = 0;       // "TMXVersion" of "MDFL"
    omfProperty_t dataOffset = 0;    // "dataOffset" of "MDFL"
    omfProperty_t uniformness = 0;   // the "DIDD" properties
    omfProperty_t imageSize = 0;
    omfProperty_t frameIndexByteOrder = 0;
    omfProperty_t frameSampleSize = 0;
    omfProperty_t didFrameSampleSize = 0;
    omfProperty_t firstFrameOffset = 0;
    omfProperty_t imageTmx = 0;
    omfProperty_t resolutionID = 0;
    omfProperty_t compressMethod = 0;
    omfProperty_t firstFrameOffset2 = 0;
    omfProperty_t componentWidth = 0; // the "CDCI" properties
    omfProperty_t horizontalSubsampling = 0;
    omfProperty_t colorSiting = 0;
    omfProperty_t blackReferenceLevel = 0;
    omfProperty_t whiteReferenceLevel = 0;
    omfProperty_t colorRange = 0;
    omfProperty_t paddingBits = 0;
    omfProperty_t verticalSubsampling = 0;
    omfProperty_t cdciTmx = 0;
    omfProperty_t minorVersion = 0;         // "MinorVersion", no class
    omfProperty_t offsetToFrameIndexes = 0; // "JPED:OffsetToFrameIndexes", no class
};
// Registers the properties once per session: S_OK, or E_UNEXPECTED at the
// first refused registration (the next call tries again).
HRESULT RegisterVendorProperties();
const VendorProperties& Vendor();

// Major, minor and tertiary numbers of a version text: its first, second and
// fourth dot-separated numbers (0 where absent).
struct VersionNumbers {
    unsigned short major = 0;
    unsigned short minor = 0;
    unsigned short tertiary = 0;
};
VersionNumbers ParseVersionText(const char* text);

} // namespace KO
