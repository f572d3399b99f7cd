// The record of the write recorder (testing/record_writes/, preloaded into a program
// with TOVALINE_RECORD_WRITES naming the record): every call of the program that made,
// opened to write, truncated, renamed, linked, removed or gave a mode or owner to a
// name, with the module that made it. Only the platform library makes and commits the
// product's files; any such call of another module's fails a test unless the short
// list of allowed writes (recorded_writes.cpp) holds it, with its reason.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tovaline_test {

// The platform library's file name, as the recorder names the module.
inline constexpr const char* kPlatformModule = "libtovaline_platform.so";

struct RecordedWrite {
    long process = 0;
    std::string call;                // the function called, "syscall(openat)" for a raw system call
    std::string module;              // the library or program whose code called it
    std::string callers;             // the modules further out, comma-separated
    std::vector<std::string> paths;  // whole paths; "" for a descriptor's own entry
};

// The record's lines, each a call; a line that is not one fails the test that reads it.
std::vector<RecordedWrite> ReadRecordedWrites(const std::filesystem::path& record);
// The whole lines from byte `from` on, `from` moved past the last of them.
std::vector<RecordedWrite> ReadRecordedWritesFrom(const std::filesystem::path& record, std::uintmax_t& from);

// One call in words: "<call> of <paths> by <module> (from <callers>)".
std::string InWords(const RecordedWrite& write);

// The entry of the allowed writes that holds the call, or -1: a call of the platform
// library's holds none and needs none.
int AllowedWriteOf(const RecordedWrite& write);

// The list's entry `index` in words: its module, calls, names and reason.
std::string AllowedWriteInWords(int index);
int AllowedWriteCount();
// Whether the entry's writes are made only under conditions a test run may not meet.
bool AllowedWriteMayGoUnmet(int index);

// The calls of this process recorded with places (TOVALINE_RECORD_WRITES_PLACES) that the code
// it links made, not its own test code. The program's places are read in its line tables by
// addr2line (each place's function, then the functions inlined there), outwards from the call,
// and the first source file whose path holds one of `tests` or `products` decides: a call is kept
// when that is a product's. Qt's event delivery met before any frame of the program makes the
// call the event loop's own and keeps it, since what the loop does of its own accord (a deferred
// settings save) is no test's; a call with no frame in the program is kept too, one whose frames
// in the program lie only in other sources (the test framework's) is not. The calls kept name
// their modules without places; a place the line tables do not name fails the test.
std::vector<RecordedWrite> WritesOfTheLinkedCode(const std::vector<RecordedWrite>& writes,
                                                 const std::vector<std::string>& products,
                                                 const std::vector<std::string>& tests);

// The calls of modules other than the platform library that no allowed write holds.
std::vector<RecordedWrite> WritesOutsideThePlatform(const std::vector<RecordedWrite>& writes);

} // namespace tovaline_test
