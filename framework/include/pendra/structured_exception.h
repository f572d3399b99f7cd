// Typed exceptions for hardware faults. A fault inside a guarded call
// (KQGuardedCall) on a thread that installed a translator becomes a C++
// exception of the class that its code names, thrown from the guarded call,
// so that a caller can catch an integer division by zero as a
// CIntDivideByZeroException, as a CMathException or as any
// CStructuredException.
//
// On Linux the faults are the signals SIGFPE, SIGSEGV, SIGBUS and SIGILL that
// the processor raises. The signal handler records the fault and jumps back to
// the guarded call, which hands it to the translator from normal context.
// Objects that the faulting call had built on its stack are not destroyed.
// Outside a guarded call, or on a thread without a translator, a fault keeps
// the system's default (or the handler that was installed before).
#pragma once

#include <platform/exception_record.h>

#include <exception>
#include <type_traits>

// Exception codes.
constexpr UINT EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr UINT EXCEPTION_BREAKPOINT = 0x80000003;
constexpr UINT EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr UINT EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr UINT EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr UINT EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr UINT EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025;
constexpr UINT EXCEPTION_INVALID_DISPOSITION = 0xC0000026;
constexpr UINT EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;
constexpr UINT EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr UINT EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr UINT EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr UINT EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr UINT EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr UINT EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr UINT EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr UINT EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr UINT EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr UINT EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr UINT EXCEPTION_STACK_OVERFLOW = 0xC00000FD;

// Called with the fault's code and records; it throws and does not return.
using KQSETranslator = void (*)(UINT code, EXCEPTION_POINTERS* pointers);

class CStructuredException : public std::exception {
public:
    // Without pointers or a record: no address, code 0 and a zeroed context.
    CStructuredException(UINT code, const EXCEPTION_POINTERS* pointers);
    CStructuredException(const CStructuredException&) = default;
    CStructuredException& operator=(const CStructuredException&) = default;
    ~CStructuredException() override = default;

    // The code's constant and description, or "Structured Exception".
    const char* what() const noexcept override { return m_message; }
    const void* where() const { return m_address; }
    UINT _exception_code() const { return m_code; }
    const CONTEXT& GetContext() const { return m_context; }

    // Throws the class that the code names.
    [[noreturn]] static void StandardTranslator(UINT code, EXCEPTION_POINTERS* pointers);
    // For the calling thread; null installs StandardTranslator. Answers the
    // translator installed before, null when there was none.
    static KQSETranslator Install(KQSETranslator translator);

protected:
    static const char* StringFromCode(UINT code);

private:
    const char* m_message;
    const void* m_address = nullptr;
    UINT m_code = 0;
    CONTEXT m_context{};
};

class CMathException : public CStructuredException {
public:
    CMathException(UINT code, const EXCEPTION_POINTERS* pointers) : CStructuredException(code, pointers) {}
};

class CDebuggingException : public CStructuredException {
public:
    CDebuggingException(UINT code, const EXCEPTION_POINTERS* pointers) : CStructuredException(code, pointers) {}
};

#define KQ_STRUCTURED_EXCEPTION(name, base, code)                                                                      \
    class name : public base {                                                                                         \
    public:                                                                                                            \
        explicit name(const EXCEPTION_POINTERS* pointers) : base(code, pointers) {}                                    \
    };
KQ_STRUCTURED_EXCEPTION(CDatatypeMisalignmentException, CStructuredException, EXCEPTION_DATATYPE_MISALIGNMENT)
KQ_STRUCTURED_EXCEPTION(CBreakpointException, CDebuggingException, EXCEPTION_BREAKPOINT)
KQ_STRUCTURED_EXCEPTION(CSingleStepException, CDebuggingException, EXCEPTION_SINGLE_STEP)
KQ_STRUCTURED_EXCEPTION(CAccessViolationException, CStructuredException, EXCEPTION_ACCESS_VIOLATION)
KQ_STRUCTURED_EXCEPTION(CInPageErrorException, CStructuredException, EXCEPTION_IN_PAGE_ERROR)
KQ_STRUCTURED_EXCEPTION(CIllegalInstructionException, CStructuredException, EXCEPTION_ILLEGAL_INSTRUCTION)
KQ_STRUCTURED_EXCEPTION(CNonContinuableException, CStructuredException, EXCEPTION_NONCONTINUABLE_EXCEPTION)
KQ_STRUCTURED_EXCEPTION(CInvalidDispositionException, CStructuredException, EXCEPTION_INVALID_DISPOSITION)
KQ_STRUCTURED_EXCEPTION(CArrayBoundsExceededException, CStructuredException, EXCEPTION_ARRAY_BOUNDS_EXCEEDED)
KQ_STRUCTURED_EXCEPTION(CFltDenormalOperandException, CMathException, EXCEPTION_FLT_DENORMAL_OPERAND)
KQ_STRUCTURED_EXCEPTION(CFltDivideByZeroException, CMathException, EXCEPTION_FLT_DIVIDE_BY_ZERO)
KQ_STRUCTURED_EXCEPTION(CFltInexactResultException, CMathException, EXCEPTION_FLT_INEXACT_RESULT)
KQ_STRUCTURED_EXCEPTION(CFltInvalidOperationException, CMathException, EXCEPTION_FLT_INVALID_OPERATION)
KQ_STRUCTURED_EXCEPTION(CFltOverflowException, CMathException, EXCEPTION_FLT_OVERFLOW)
KQ_STRUCTURED_EXCEPTION(CFltStackCheckException, CMathException, EXCEPTION_FLT_STACK_CHECK)
KQ_STRUCTURED_EXCEPTION(CFltUnderflowException, CMathException, EXCEPTION_FLT_UNDERFLOW)
KQ_STRUCTURED_EXCEPTION(CIntDivideByZeroException, CMathException, EXCEPTION_INT_DIVIDE_BY_ZERO)
KQ_STRUCTURED_EXCEPTION(CIntOverflowException, CMathException, EXCEPTION_INT_OVERFLOW)
KQ_STRUCTURED_EXCEPTION(CPrivInstructionException, CStructuredException, EXCEPTION_PRIV_INSTRUCTION)
KQ_STRUCTURED_EXCEPTION(CStackOverflowException, CStructuredException, EXCEPTION_STACK_OVERFLOW)
#undef KQ_STRUCTURED_EXCEPTION

// Installs a translator for a scope (StandardTranslator by default) and puts
// the previous one back at its end; when there was none, StandardTranslator
// stays installed.
class CStructuredExceptionTranslator {
public:
    explicit CStructuredExceptionTranslator(KQSETranslator translator = nullptr)
        : m_previous(CStructuredException::Install(translator))
    {
    }
    ~CStructuredExceptionTranslator() { CStructuredException::Install(m_previous); }
    CStructuredExceptionTranslator(const CStructuredExceptionTranslator&) = delete;
    CStructuredExceptionTranslator& operator=(const CStructuredExceptionTranslator&) = delete;

private:
    KQSETranslator m_previous;
};

// Runs call(context) with hardware faults translated as described above.
void KQGuardedCall(void (*call)(void*), void* context);

template <class Function> void KQGuardedCall(Function&& function)
{
    KQGuardedCall([](void* f) { (*static_cast<std::remove_reference_t<Function>*>(f))(); },
                  const_cast<void*>(static_cast<const void*>(&function)));
}
