/*
 * Turns processor faults such as a bad memory access or a division by zero into C++ exceptions. A
 * guarded call links a frame on its own stack into a per-thread chain and runs the callback; the
 * signal handler fills that frame and jumps back, and only then, outside the handler, does the
 * thread's translator throw. The handlers are installed once for the whole process, while the
 * guard chain and the translator belong to each thread. A thread must have called Install before
 * its faults are translated; without that, or outside a guarded call, the handler passes the
 * signal to whoever handled it before.
 */
#include <pendra/structured_exception.h>

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>

#include <ucontext.h>

namespace {

// A guarded call in progress on this thread, with what the fault handler
// records for it.
struct GuardFrame {
    // Valid only while the KQGuardedCall that filled it is still running.
    sigjmp_buf jump;
    EXCEPTION_RECORD record;
    CONTEXT context;
    // The guard that was active before this one. Nested calls form a chain, and a fault goes to
    // the innermost.
    GuardFrame* outer;
};

// A fault signal is delivered to the thread that caused it, so the handler finds the right guard
// through its own thread's variable.
thread_local GuardFrame* t_guard = nullptr;
// Null until Install is called on this thread, and OnFault translates nothing while it is null.
thread_local KQSETranslator t_translator = nullptr;

constexpr int kFaults[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
// Indexed by signal number; only the entries for kFaults are filled in.
struct sigaction g_previous[NSIG];

// Maps a signal and its si_code to the Windows exception code that the translators switch on.
UINT CodeOf(int signal, int code)
{
    switch (signal) {
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        // Takes FPE_FLTINV and every code not listed above.
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    // Only a misaligned address is told apart; other bus errors count as a page that could not be
    // loaded.
    case SIGBUS: return code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR;
    case SIGILL:
        return code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
    // SIGSEGV ends here, the one signal of kFaults without a case of its own.
    default: return EXCEPTION_ACCESS_VIOLATION;
    }
}

// Runs inside the signal handler, so it only copies memory and sets fields. Allocation, locks or
// output do not belong here.
void Record(GuardFrame& frame, int signal, const siginfo_t* info, const ucontext_t* machine)
{
    std::memset(&frame.record, 0, sizeof frame.record);
    std::memset(&frame.context, 0, sizeof frame.context);
    frame.record.ExceptionCode = CodeOf(signal, info->si_code);
    // A first value for processors without a branch below. The others replace it with the
    // instruction pointer, since for a memory fault si_addr is the data address and not the place
    // in the code.
    frame.record.ExceptionAddress = info->si_addr;
#if defined(__x86_64__)
    // The copy takes the size of the destination, so both register arrays must match.
    static_assert(sizeof frame.context.gregs == sizeof machine->uc_mcontext.gregs);
    std::memcpy(frame.context.gregs, machine->uc_mcontext.gregs, sizeof frame.context.gregs);
    frame.record.ExceptionAddress = reinterpret_cast<void*>(machine->uc_mcontext.gregs[REG_RIP]);
    // Bit 1 of the x86 page fault error code marks a write: 6 has it set, 4 does not.
    const bool write = (machine->uc_mcontext.gregs[REG_ERR] & 0x2) != 0;
#elif defined(__aarch64__)
    std::memcpy(frame.context.regs, machine->uc_mcontext.regs, sizeof frame.context.regs);
    frame.context.sp = machine->uc_mcontext.sp;
    frame.context.pc = machine->uc_mcontext.pc;
    frame.context.pstate = machine->uc_mcontext.pstate;
    frame.record.ExceptionAddress = reinterpret_cast<void*>(machine->uc_mcontext.pc);
    const bool write = false;
#else
    const bool write = false;
#endif
    if (frame.record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
        frame.record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
        // Whether the access was a write, and the address it touched.
        frame.record.NumberParameters = 2;
        // Follows the Windows layout for these two codes: first 1 for a write or 0 for a read,
        // then the data address.
        frame.record.ExceptionInformation[0] = write ? 1 : 0;
        frame.record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
}

void OnFault(int signal, siginfo_t* info, void* machine)
{
    // Only a fault of the processor (not a signal someone sent) in a guarded
    // call on a translating thread is ours.
    GuardFrame* guard = t_guard;
    // The kernel gives its own faults a positive si_code, while kill and raise deliver zero or a
    // negative one.
    const bool raisedByProcessor = info && info->si_code > 0;
    if (guard && t_translator && raisedByProcessor) {
        Record(*guard, signal, info, static_cast<const ucontext_t*>(machine));
        // Does not return: control comes back at sigsetjmp in KQGuardedCall with the value 1.
        siglongjmp(guard->jump, 1);
    }
    const struct sigaction& previous = g_previous[signal];
    // The flag tells which member of the union the former handler was stored in, so it has to be
    // tested before either is called.
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(signal, info, machine);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // The default: the faulting instruction runs again and ends the process;
    // a signal that was sent is sent again.
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    // The signal is blocked while its handler runs, so this one stays pending and takes effect
    // when the handler returns.
    if (!raisedByProcessor)
        raise(signal);
}

void InstallFaultHandlers()
{
    static std::once_flag once;
    // A second installation would store OnFault as its own predecessor in g_previous, and an
    // unguarded fault would then call it over and over.
    std::call_once(once, [] {
        for (int signal : kFaults) {
            struct sigaction action {};
            action.sa_sigaction = OnFault;
            // SA_SIGINFO selects the handler with three arguments. SA_ONSTACK uses the thread's
            // alternate stack if it has set one up, without which a handler cannot run after the
            // stack is used up.
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            sigemptyset(&action.sa_mask);
            sigaction(signal, &action, &g_previous[signal]);
        }
    });
}

} // namespace

// The message comes from the code argument alone, so it is there even without pointers. The
// context is copied because the pointers refer to a frame that KQGuardedCall is about to leave.
CStructuredException::CStructuredException(UINT code, const EXCEPTION_POINTERS* pointers)
    : m_message(StringFromCode(code))
{
    if (!pointers || !pointers->ExceptionRecord)
        return;
    m_address = pointers->ExceptionRecord->ExceptionAddress;
    m_code = pointers->ExceptionRecord->ExceptionCode;
    if (pointers->ContextRecord)
        m_context = *pointers->ContextRecord;
}

// Every result is a string literal, so it stays valid for good and nobody frees it. An unknown
// code gets the general text.
const char* CStructuredException::StringFromCode(UINT code)
{
    switch (code) {
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "EXCEPTION_DATATYPE_MISALIGNMENT : The thread tried to read or write data that is misaligned on "
               "hardware that does not provide alignment.";
    case EXCEPTION_BREAKPOINT: return "EXCEPTION_BREAKPOINT : A breakpoint was encountered.";
    case EXCEPTION_SINGLE_STEP:
        return "EXCEPTION_SINGLE_STEP : A trace trap or other single-instruction mechanism signaled that one "
               "instruction has been executed.";
    case EXCEPTION_ACCESS_VIOLATION:
        return "EXCEPTION_ACCESS_VIOLATION : The thread tried to read from or write to a virtual address for which "
               "it does not have the appropriate access.";
    case EXCEPTION_IN_PAGE_ERROR:
        return "EXCEPTION_IN_PAGE_ERROR : The thread tried to access a page that was not present, and the system was "
               "unable to load the page.";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "EXCEPTION_ILLEGAL_INSTRUCTION : The thread tried to execute an invalid instruction.";
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
        return "EXCEPTION_NONCONTINUABLE_EXCEPTION : The thread tried to continue execution after a noncontinuable "
               "exception occurred.";
    case EXCEPTION_INVALID_DISPOSITION:
        return "EXCEPTION_INVALID_DISPOSITION : An exception handler returned an invalid disposition to the "
               "exception dispatcher.";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED : The thread tried to access an array element that is out of bounds "
               "and the underlying hardware supports bounds checking.";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
        return "EXCEPTION_FLT_DENORMAL_OPERAND : One of the operands in a floating-point operation is denormal.";
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        return "EXCEPTION_FLT_DIVIDE_BY_ZERO : The thread tried to divide a floating-point value by a floating-point "
               "divisor of zero.";
    case EXCEPTION_FLT_INEXACT_RESULT:
        return "EXCEPTION_FLT_INEXACT_RESULT : The result of a floating-point operation cannot be represented "
               "exactly as a decimal fraction.";
    case EXCEPTION_FLT_INVALID_OPERATION:
        return "EXCEPTION_FLT_INVALID_OPERATION : This exception represents any floating-point exception not "
               "included in this list.";
    case EXCEPTION_FLT_OVERFLOW:
        return "EXCEPTION_FLT_OVERFLOW : The exponent of a floating-point operation is greater than the magnitude "
               "allowed by the corresponding type.";
    case EXCEPTION_FLT_STACK_CHECK:
        return "EXCEPTION_FLT_STACK_CHECK : The stack overflowed or underflowed as the result of a floating-point "
               "operation.";
    case EXCEPTION_FLT_UNDERFLOW:
        return "EXCEPTION_FLT_UNDERFLOW : The exponent of a floating-point operation is less than the magnitude "
               "allowed by the corresponding type.";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "EXCEPTION_INT_DIVIDE_BY_ZERO : The thread tried to divide an integer value by an integer divisor of "
               "zero.";
    case EXCEPTION_INT_OVERFLOW:
        return "EXCEPTION_INT_OVERFLOW : The result of an integer operation caused a carry out of the most "
               "significant bit of the result.";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "EXCEPTION_PRIV_INSTRUCTION : The thread tried to execute an instruction whose operation is not "
               "allowed in the current machine mode.";
    case EXCEPTION_STACK_OVERFLOW: return "EXCEPTION_STACK_OVERFLOW : The thread used up its stack.";
    default: return "Structured Exception";
    }
}

// Never returns: each code throws its own class, and an unlisted one throws the general class with
// the code passed along.
void CStructuredException::StandardTranslator(UINT code, EXCEPTION_POINTERS* pointers)
{
    switch (code) {
    case EXCEPTION_DATATYPE_MISALIGNMENT: throw CDatatypeMisalignmentException(pointers);
    case EXCEPTION_BREAKPOINT: throw CBreakpointException(pointers);
    case EXCEPTION_SINGLE_STEP: throw CSingleStepException(pointers);
    case EXCEPTION_ACCESS_VIOLATION: throw CAccessViolationException(pointers);
    case EXCEPTION_IN_PAGE_ERROR: throw CInPageErrorException(pointers);
    case EXCEPTION_ILLEGAL_INSTRUCTION: throw CIllegalInstructionException(pointers);
    case EXCEPTION_NONCONTINUABLE_EXCEPTION: throw CNonContinuableException(pointers);
    case EXCEPTION_INVALID_DISPOSITION: throw CInvalidDispositionException(pointers);
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED: throw CArrayBoundsExceededException(pointers);
    case EXCEPTION_FLT_DENORMAL_OPERAND: throw CFltDenormalOperandException(pointers);
    case EXCEPTION_FLT_DIVIDE_BY_ZERO: throw CFltDivideByZeroException(pointers);
    case EXCEPTION_FLT_INEXACT_RESULT: throw CFltInexactResultException(pointers);
    case EXCEPTION_FLT_INVALID_OPERATION: throw CFltInvalidOperationException(pointers);
    case EXCEPTION_FLT_OVERFLOW: throw CFltOverflowException(pointers);
    case EXCEPTION_FLT_STACK_CHECK: throw CFltStackCheckException(pointers);
    case EXCEPTION_FLT_UNDERFLOW: throw CFltUnderflowException(pointers);
    case EXCEPTION_INT_DIVIDE_BY_ZERO: throw CIntDivideByZeroException(pointers);
    case EXCEPTION_INT_OVERFLOW: throw CIntOverflowException(pointers);
    case EXCEPTION_PRIV_INSTRUCTION: throw CPrivInstructionException(pointers);
    case EXCEPTION_STACK_OVERFLOW: throw CStackOverflowException(pointers);
    default: throw CStructuredException(code, pointers);
    }
}

KQSETranslator CStructuredException::Install(KQSETranslator translator)
{
    const KQSETranslator previous = t_translator;
    // Null selects the standard translator. Since the first call returns null as the previous one,
    // handing that back later installs the standard translator and does not turn translation off
    // again.
    t_translator = translator ? translator : &StandardTranslator;
    return previous;
}

void KQGuardedCall(void (*call)(void*), void* context)
{
    InstallFaultHandlers();
    // Lives on this function's stack, so it must be out of the chain before every way out.
    GuardFrame frame;
    frame.outer = t_guard;
    // Gives 0 when first passed and 1 after a jump from OnFault. The second argument saves the
    // signal mask; without it the signal would stay blocked after the jump, and the next such
    // fault would end the process.
    if (sigsetjmp(frame.jump, 1) == 0) {
        // Linked in only now that jump is filled, since a fault before that would have nowhere to
        // jump to.
        t_guard = &frame;
        try {
            call(context);
        } catch (...) {
            // An ordinary C++ exception from the callback leaves unchanged, but the frame must be
            // unlinked first.
            t_guard = frame.outer;
            throw;
        }
        t_guard = frame.outer;
        return;
    }
    // Back from the fault handler: translate from normal context.
    t_guard = frame.outer;
    // The guard is already unlinked, so a fault inside the translator goes to the outer guard and
    // not back into this frame. The pointers are good only until this function is left.
    EXCEPTION_POINTERS pointers{&frame.record, &frame.context};
    const KQSETranslator translator = t_translator ? t_translator : &CStructuredException::StandardTranslator;
    // Expected to throw, as StandardTranslator does.
    translator(frame.record.ExceptionCode, &pointers);
    // A translator that returns leaves the fault to the general class.
    throw CStructuredException(frame.record.ExceptionCode, &pointers);
}
