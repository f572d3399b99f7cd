// Room made ahead in a thread's heap for the records a scan makes and keeps.
#pragma once

#include <cstddef>

namespace Quaymark {

// Called by a thread before it makes the records of `files` more files, records
// that outlive the thread. A thread's heap otherwise grows a page at a time, one
// call into the kernel for each page, as a scan's readers and listers fill it;
// this grows it by several megabytes at once every few thousand files.
void KeepHeapRoomFor(std::size_t files);

} // namespace Quaymark
