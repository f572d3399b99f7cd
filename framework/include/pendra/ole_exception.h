// The failures the framework's helper classes raise, and the one handler
// that turns them into result codes at an interface or exported function.
#pragma once

#include <platform/com.h>

#include <new>

// An OLE failure carrying its result code.
class COleException {
public:
    explicit COleException(HRESULT sc) : m_sc(sc) {}
    HRESULT m_sc;
};

// Memory exhaustion inside the framework.
class CMemoryException {};

[[noreturn]] inline void AfxThrowOleException(HRESULT sc)
{
    throw COleException(sc);
}

[[noreturn]] inline void AfxThrowMemoryException()
{
    throw CMemoryException();
}

// A failed value copy is raised as its bare 32-bit result code.
[[noreturn]] inline void KQThrowResult(HRESULT sc)
{
    throw static_cast<LONG>(sc);
}

// Runs `body` and answers its result, or the result code of a framework
// failure it raised: an OLE exception's code, a bare code, E_OUTOFMEMORY
// for memory exhaustion.
template <typename Body> HRESULT KQCatchFrameworkFailures(Body&& body)
{
    try {
        return body();
    } catch (const COleException& e) {
        return e.m_sc;
    } catch (LONG sc) {
        return static_cast<HRESULT>(sc);
    } catch (const CMemoryException&) {
        return E_OUTOFMEMORY;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
