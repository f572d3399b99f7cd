#include "scan/heap_room.h"

#include <array>
#include <cstdlib>

namespace Quaymark {
namespace {

// The room made at once: about four times what the records of the files made
// before the next room take in a scan of stills.
constexpr std::size_t kHeapRoom = std::size_t(16) << 20;
constexpr std::size_t kFilesPerHeapRoom = 8192;
// A thread's first few hundred files grow its heap as they come, so that a scan
// of a small folder makes no room it would not fill.
constexpr std::size_t kFilesBeforeFirstRoom = 512;
// Below the C library's least size for a block of its own mapping, so that each
// piece of the room is carved from the thread's heap.
constexpr std::size_t kHeapRoomPiece = std::size_t(127) << 10;

// Grows the calling thread's heap by `bytes` and gives the room back to it: the
// heap keeps the room as its own to reuse, and hands only the pages back to the
// system.
void MakeHeapRoom(std::size_t bytes)
{
    std::array<void*, 256> pieces{};
    std::size_t count = 0;
    for (; count < pieces.size() && count * kHeapRoomPiece < bytes; ++count)
        if (!(pieces[count] = std::malloc(kHeapRoomPiece)))
            break;
    // In the order taken, so that the pieces join each other and only the last
    // joins the heap's free top, which is then trimmed once.
    for (std::size_t i = 0; i < count; ++i)
        std::free(pieces[i]);
}

} // namespace

void KeepHeapRoomFor(std::size_t files)
{
    thread_local std::size_t s_untilRoom = kFilesBeforeFirstRoom;
    if (s_untilRoom < files) {
        MakeHeapRoom(kHeapRoom);
        s_untilRoom = kFilesPerHeapRoom;
    }
    s_untilRoom -= files < s_untilRoom ? files : s_untilRoom;
}

} // namespace Quaymark
