// Remembers the objects a climb up an ownership chain has passed, so that a
// chain that comes round again ends the climb instead of hanging it.
#pragma once

#include <platform/com.h>

#include <algorithm>
#include <vector>

class CKQOwnerChainGuard {
public:
    // False when `object` was passed already: the chain loops.
    bool Pass(IUnknown* object)
    {
        platform::ComPtr<IUnknown> identity;
        if (object)
            object->QueryInterface(IID_IUnknown, identity.put_void());
        IUnknown* key = identity ? identity.get() : object;
        if (std::find(m_passed.begin(), m_passed.end(), key) != m_passed.end())
            return false;
        m_passed.push_back(key);
        return true;
    }

private:
    // Identities only, compared and never called.
    std::vector<IUnknown*> m_passed;
};
