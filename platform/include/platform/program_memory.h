// A program's answer to memory it cannot have: a failed allocation ends the
// program with its words and the status it gives, rather than with the
// runtime's abort or an answer that passes for success. Part of the static
// library platform_program_memory, which a program links itself: it replaces
// the nothrow forms of new for the program and every library it loads.
#pragma once

namespace platform {

// From now on an allocation through new that cannot be had, or a std::bad_alloc
// (or a thread or lock the system could not give) that nothing catches, ends the
// program with `status`: "Out of memory: the program ends here; <aftermath>"
// (the system's words first for the thread or lock) on the descriptor given by
// SetOutOfMemoryDescriptor, standard error until then, after `lead` (a program
// whose words name it: "tvsample: "). A nothrow allocation still answers null, as
// its caller is ready for. `aftermath` and `lead` live as long as the program.
void EndProgramOnOutOfMemory(int status, const char* aftermath, const char* lead = "");

// The descriptor the words go to.
void SetOutOfMemoryDescriptor(int descriptor);

// Called as such an end comes, before the words: what the program removes when it
// ends at once (the files of a run that has not ended). It must allocate nothing.
void SetOutOfMemoryCleanup(void (*cleanup)());

// Ends the program now as an allocation that cannot be had does, with the words
// and the status EndProgramOnOutOfMemory gave: for memory a library would need
// that is not there, where the library would crash on the failed allocation
// rather than report it.
[[noreturn]] void EndProgramOutOfMemory();

} // namespace platform
