#include <kestral/image_ids.h>

#include <platform/com.h>

#include "guid_literal.h"

using kestral::detail::GuidLiteral;

constinit const IID IID_IKQImage = GuidLiteral("{26C0E591-63A1-11CE-BABC-00AA00629284}");
constinit const IID IID_IKQImage2 = GuidLiteral("{FC81CC12-3D59-4299-AEA7-23ED38C19BCD}");
constinit const IID IID_IKQImageHeaderFooter = GuidLiteral("{2C28E4A1-261D-11D1-8FA3-00A024190344}");
constinit const IID IID_IKQImageClone = GuidLiteral("{7880CFF1-3FE0-11D1-8FA4-00A024190344}");
constinit const CLSID CLSID_VEMTImage = GuidLiteral("{EA8409B2-63B3-11CE-BABC-00AA00629284}");
// The maths library queries for IUnknown through its own exported name.
constinit const IID IID_vemtIUnknown = IID_IUnknown;
constinit const GUID MFI_PERSISTENCE_VERSION_2 = GuidLiteral("{02FF0966-A481-43A0-87F2-CE64E294334C}");
