// What the project library reports while the program waits for it (its start
// and end, a transcode run): kept for the user, to be shown in the window with
// the library's own words.
#pragma once

#include <QString>

// A report handler for Quaymark::SetFailureReportHandler: keeps the line; may be
// called from any of the library's threads.
void KeepLibraryNote(const char* line);

// The notes kept so far, one a line and each line once, each also written to
// standard error; the store is empty afterwards.
QString TakeLibraryNotes();
