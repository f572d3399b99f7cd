#include "corbel/param_dict.h"

#include <deque>

namespace {

// No lock: dictionaries are pushed and popped while the generic objects start
// and stop, before and after the containers that read the top exist.
std::deque<IKQParamDict*>& Stack()
{
    static std::deque<IKQParamDict*> stack;
    return stack;
}

} // namespace

HRESULT KQPushParamDict(IKQParamDict* dictionary)
{
    if (!dictionary)
        return E_POINTER;
    dictionary->AddRef();
    Stack().push_back(dictionary);
    return S_OK;
}

HRESULT KQPopParamDict()
{
    auto& stack = Stack();
    if (stack.empty())
        return E_UNEXPECTED;
    IKQParamDict* top = stack.back();
    stack.pop_back();
    top->Release();
    return S_OK;
}

HRESULT KQGetParamDict(REFIID iid, void** out, IUnknown*)
{
    if (!out)
        return E_POINTER;
    auto& stack = Stack();
    if (stack.empty())
        return E_UNEXPECTED;
    return stack.back()->QueryInterface(iid, out);
}
