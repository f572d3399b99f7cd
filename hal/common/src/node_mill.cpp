/*
 * Each Cvtr overload here returns false without reading its arguments. The type of the first
 * argument picks the overload at compile time, and neither the attribute nor the nodes are
 * changed.
 */
#include <vintrel/node_mill.h>

bool nodeMill::Cvtr(AttrTypeDomain&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypeLookUpTable&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypePixelFormat&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypeComponentFormat&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypeColorModel&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypeAncillaryData&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypeAlphaCompression&, ExecNode*, ExecNode*, int)
{
    return false;
}
bool nodeMill::Cvtr(AttrTypeColorCompression&, ExecNode*, ExecNode*, int)
{
    return false;
}
