// The records that describe a structured exception: what happened, where, and
// the processor's registers at that moment. On Linux they are filled from a
// fault signal's information and machine context.
#pragma once

#include "platform/wintypes.h"

constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The general registers of the processor; the instruction pointer is among them.
struct CONTEXT {
#if defined(__x86_64__)
    unsigned long long gregs[23]; // as the kernel's machine context orders them
#elif defined(__aarch64__)
    unsigned long long regs[31];
    unsigned long long sp;
    unsigned long long pc;
    unsigned long long pstate;
#else
    unsigned long long unused;
#endif
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};
