// Frames of one picture track decoded ahead of the host's reads into a ring of
// slots of the data map's bulk room, where the host reads each one in place.
#pragma once

#include "movie_reader.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace cindrax {

// A frame as the host finds it: `at` bytes into the bulk room.
struct RingFrame {
    std::size_t at = 0;
    std::uint32_t format = 0, rowBytes = 0, width = 0, height = 0;
};

// The bulk room as a ring of equal slots, laid out from the first frame read in
// turn. The slot handed out last is the host's until its next instruction. Once
// a frame is handed out, one thread decodes the frames after it into the other
// slots, up to kAheadFrames of them, while the host takes and codes the earlier
// ones; the intra-only decoders that decode into the ring (the reader's frame
// room) run on frame threads, each writing its frame straight into a slot of
// its own. Anything else the host asks of the decoders stops that thread first
// and takes the slots back from the decoders, since only one thread at a time
// may use them and the host may fill the bulk room for its next instruction.
class FrameRing final : public FrameRoom {
public:
    FrameRing(std::uint8_t* bulk, std::size_t room) : m_bulk(bulk), m_room(room) {}
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;
    ~FrameRing() { Stop(); }

    // Frame `frame` of the track, the movie `handle`'s: the one decoded ahead
    // when it is the next one, else decoded now at the start of the bulk room;
    // with `ahead`, the frames after it are then decoded ahead. False when it
    // cannot be decoded (the reader's ReadError tells whether the system failed a read).
    bool Read(MovieReader& reader, std::uint32_t handle, std::uint32_t track, std::uint32_t frame, std::uint32_t planes,
              bool ahead, RingFrame* out);
    // Stops the decoding ahead, takes the slots back from the decoders and drops
    // the frames decoded ahead.
    void Stop();

    Slot Take(const MovieReader& reader) override;
    void Give(std::uint8_t* at) override;

private:
    static constexpr std::size_t kAheadFrames = 3;
    static constexpr std::size_t kMaxSlots = 16;
    static constexpr std::size_t kSlotAlign = 4096;
    // What holds a slot; a slot no one holds is free.
    enum : std::uint8_t { kDecoder = 1, kReady = 2, kLent = 4, kWriting = 8 };
    struct Frame {
        RingFrame frame;
        std::uint32_t number = 0;
        std::size_t slot = 0;
    };

    // Decodes the frames from `frame` on, `bytes` each at most, unless those are
    // being decoded already; the frame just handed out lies at `lent` bytes into the bulk room.
    void follow(MovieReader& reader, std::uint32_t handle, std::uint32_t track, std::uint32_t frame,
                std::uint32_t planes, std::size_t bytes, std::size_t lent);
    // The frame asked for when it is the next one decoded ahead: waits for it.
    // False, with the decoding stopped, for any other frame or one the thread could not decode.
    bool take(std::uint32_t handle, std::uint32_t track, std::uint32_t frame, std::uint32_t planes, RingFrame* out);
    void run();
    // The first free slot, m_slots when none is.
    std::size_t freeSlot() const;

    std::uint8_t* const m_bulk;
    const std::size_t m_room;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::thread m_thread;
    bool m_stop = false;
    bool m_running = false; // the thread decodes ahead, and the decoders may take slots
    bool m_ended = false;   // a frame failed: nothing after it is decoded
    MovieReader* m_reader = nullptr;
    std::uint32_t m_handle = 0, m_track = 0, m_planes = 0;
    std::uint32_t m_expected = 0; // the frame the host is expected to ask for next
    std::uint32_t m_next = 0;     // the frame the thread decodes next
    std::size_t m_bytes = 0;      // the room of a slot
    std::size_t m_slots = 0;
    // The most slots the decoders may hold at once: the others stay for the
    // frames ready, the host's and the one being written.
    std::size_t m_decoderSlots = 0;
    std::size_t m_decoderHeld = 0;
    std::uint8_t m_held[kMaxSlots] = {};
    std::deque<Frame> m_ready; // decoded, in order from m_expected
};

} // namespace cindrax
