/*
 * Gives the parser's selector callbacks their default results: StartSelector answers S_FALSE, the
 * other five answer S_OK, and none looks at its arguments.
 */
#include "tessel/interfaces.h"

namespace HJ {

HRESULT ParserOutputIF::StartSelector(SelectorIF*)
{
    return S_FALSE;
}

HRESULT ParserOutputIF::EndSelector(SelectorIF*)
{
    return S_OK;
}

HRESULT ParserOutputIF::StartSelectedSegment(SelectorIF*, SegmentIF*)
{
    return S_OK;
}

HRESULT ParserOutputIF::EndSelectedSegment(SelectorIF*, SegmentIF*)
{
    return S_OK;
}

HRESULT ParserOutputIF::StartAlternateSegments(SelectorIF*)
{
    return S_OK;
}

HRESULT ParserOutputIF::EndAlternateSegments(SelectorIF*)
{
    return S_OK;
}

} // namespace HJ
