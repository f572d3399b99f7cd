// Where a program's own messages reach its user.
#pragma once

#include <string>

namespace platform {

// A program that keeps what its libraries print away from the terminal (the
// console program without -debug) names the descriptor its own messages go to,
// so that the helper programs the libraries start, whose standard error carries
// their notes for the user (a cut file, pictures left out), write there too.
void SetUserMessageDescriptor(int descriptor);
// The descriptor named, or -1: helper programs then share the caller's standard error.
int UserMessageDescriptor();

// Puts a note for the user (a line, its end included) where the program's own
// messages go, standard error where none is named, once in the process however
// often it is said: a run opens a movie for its pictures and for each kind of
// side file, and each open finds the same.
void SayOnce(const std::string& note);

} // namespace platform
