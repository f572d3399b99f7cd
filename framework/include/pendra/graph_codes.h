// Result codes and identifiers shared by the image-graph engine: the static
// graphs that wire an operator's inner nodes, the graph pullers and the media
// engine.
#pragma once

#include <corbel/coord_converter.h>
#include <platform/com.h>

// A pull is already running, or an edit brace of a blocking mode is open.
constexpr HRESULT KQ_E_GRAPH_BUSY = static_cast<HRESULT>(0xD62E0C01);
// The request's interrupt flag was set, the graph changed while an operation
// ran without its lock, the application refuses a rebuild, or data aliases
// could not be obtained.
constexpr HRESULT KQ_E_GRAPH_INTERRUPTED = static_cast<HRESULT>(0xD62E0C02);
// A pull that succeeded without bringing new data.
constexpr HRESULT KQ_S_PULL_NO_NEW_DATA = static_cast<HRESULT>(0x562E0006);

// The data type of image requests.
inline constexpr const GUID& KQDATATYPE_ImageParam = KQGRAPHDATATYPE_IMAGEPARAM;
// Object requests are the two image requests.
inline constexpr const GUID& KQREQUEST_Object = KQGRAPHREQUEST_IMAGE;
inline constexpr const GUID& KQREQUEST_Object2 = KQGRAPHREQUEST_IMAGE2;
// {436A5B20-510C-11CF-A048-00A02418CFB9}: expression requests
DEFINE_GUID(KQREQUEST_Expression, 0x436A5B20, 0x510C, 0x11CF, 0xA0, 0x48, 0x00, 0xA0, 0x24, 0x18, 0xCF, 0xB9);
// {53761BC0-1A18-11CF-8A11-00AA005FEE20}: a change; flag 0x8 says the content changed
DEFINE_GUID(KQNOTIFY_Change, 0x53761BC0, 0x1A18, 0x11CF, 0x8A, 0x11, 0x00, 0xAA, 0x00, 0x5F, 0xEE, 0x20);
// {BC006ED0-9EC7-11CF-A031-00A024189A66}: an audio cache's completeness changed;
// the expression page takes the same identifier as a change to an inspected
// object's inputs.
DEFINE_GUID(KQNOTIFY_CACHECOMPLETE, 0xBC006ED0, 0x9EC7, 0x11CF, 0xA0, 0x31, 0x00, 0xA0, 0x24, 0x18, 0x9A, 0x66);
