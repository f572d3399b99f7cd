// The component's property tree.
#include <pendra/component.h>

HRESULT COleComponentEx::OnGetTreeData(tagKQPropTreeNode** root, ULONG)
{
    if (!root)
        return E_POINTER;
    *root = nullptr;
    return E_NOTIMPL;
}
