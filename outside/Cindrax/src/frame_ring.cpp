#include "frame_ring.h"

#include <algorithm>
#include <exception>

namespace cindrax {

bool FrameRing::Read(MovieReader& reader, std::uint32_t handle, std::uint32_t track, std::uint32_t frame,
                     std::uint32_t planes, bool ahead, RingFrame* out)
{
    // A read that failed on the way ahead is made again here; only this one's failure counts.
    const bool decoded = take(handle, track, frame, planes, out);
    // The bytes a frame takes in the bulk room, those its decoder wrote past the picture too.
    std::size_t written = 0;
    if (!decoded) {
        reader.ForgetReadError();
        *out = RingFrame{};
        if (frame >= 0x7FFFFFFF ||
            !reader.ReadFrame(static_cast<int>(track), static_cast<int>(frame), m_bulk, m_room, &out->format,
                              &out->rowBytes, &out->width, &out->height, planes, &written))
            return false;
    }
    written = std::max(written, static_cast<std::size_t>(out->rowBytes) * out->height);
    // No frame after the track's last is decoded ahead: the host does not ask for
    // one, and the search for it past the end would decode the movie again.
    VideoInfo info;
    const bool last = reader.Video(static_cast<int>(track), &info) && info.frames > 0 &&
                      frame + 1 >= static_cast<std::uint32_t>(info.frames);
    if (ahead && frame < 0x7FFFFFFF && !last)
        follow(reader, handle, track, frame + 1, planes, written, out->at);
    return true;
}

void FrameRing::follow(MovieReader& reader, std::uint32_t handle, std::uint32_t track, std::uint32_t frame,
                       std::uint32_t planes, std::size_t bytes, std::size_t lent)
{
    {
        std::lock_guard hold(m_lock);
        // A thread that ended on a frame is kept as it is: started again, it would
        // only decode the frames it holds and the one that failed once more.
        if (m_thread.joinable() && m_reader == &reader && m_handle == handle && m_track == track &&
            m_planes == planes && m_expected == frame && m_bytes >= bytes)
            return;
    }
    Stop();
    // A slot holds a frame as its decoder writes it into the room, too.
    bytes = std::max(bytes, reader.FrameRoomBytes(static_cast<int>(track)));
    if (bytes == 0 || bytes > m_room - kSlotAlign)
        return;
    const std::size_t slotBytes = (bytes + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    const std::size_t slots = std::min(kMaxSlots, m_room / slotBytes);
    // The frame handed out keeps its slot; without a second one, each frame is
    // simply decoded when asked for.
    std::lock_guard hold(m_lock);
    if (slots < 2 || lent % slotBytes != 0 || lent / slotBytes >= slots || m_decoderHeld != 0)
        return;
    m_reader = &reader;
    m_handle = handle;
    m_track = track;
    m_planes = planes;
    m_expected = m_next = frame;
    m_bytes = slotBytes;
    m_slots = slots;
    m_decoderSlots = slots > kAheadFrames + 2 ? slots - kAheadFrames - 2 : 0;
    std::fill(std::begin(m_held), std::end(m_held), 0);
    m_held[lent / slotBytes] = kLent;
    // Without a thread for it, each frame is simply decoded when asked for.
    try {
        m_thread = std::thread([this] { run(); });
        m_running = true;
    } catch (const std::exception&) {
        m_reader = nullptr;
    }
}

std::size_t FrameRing::freeSlot() const
{
    std::size_t slot = 0;
    while (slot < m_slots && m_held[slot] != 0)
        ++slot;
    return slot;
}

void FrameRing::run()
{
    for (;;) {
        std::unique_lock hold(m_lock);
        // The frames ready wait for the host; the decoders leave a slot free for the next one.
        m_changed.wait(hold, [this] { return m_stop || (m_ready.size() < kAheadFrames && freeSlot() < m_slots); });
        if (m_stop)
            return;
        Frame f;
        f.number = m_next;
        const std::size_t into = freeSlot();
        m_held[into] |= kWriting;
        hold.unlock();
        bool decoded = false;
        std::uint8_t* placed = nullptr;
        try {
            decoded = f.number < 0x7FFFFFFF &&
                      m_reader->ReadFrame(static_cast<int>(m_track), static_cast<int>(f.number),
                                          m_bulk + into * m_bytes, m_bytes, &f.frame.format, &f.frame.rowBytes,
                                          &f.frame.width, &f.frame.height, m_planes, nullptr, &placed);
        } catch (const std::exception&) {
            decoded = false;
        }
        hold.lock();
        m_held[into] &= static_cast<std::uint8_t>(~kWriting);
        if (!decoded) {
            m_ended = true;
            m_changed.notify_all();
            return;
        }
        // A frame its decoder wrote into a slot of its own stays there.
        f.slot = placed ? static_cast<std::size_t>(placed - m_bulk) / m_bytes : into;
        f.frame.at = f.slot * m_bytes;
        m_held[f.slot] |= kReady;
        m_ready.push_back(f);
        ++m_next;
        m_changed.notify_all();
    }
}

bool FrameRing::take(std::uint32_t handle, std::uint32_t track, std::uint32_t frame, std::uint32_t planes,
                     RingFrame* out)
{
    std::unique_lock hold(m_lock);
    const bool next =
        m_thread.joinable() && m_handle == handle && m_track == track && m_planes == planes && m_expected == frame;
    if (next)
        m_changed.wait(hold, [this] { return !m_ready.empty() || m_ended; });
    if (!next || m_ready.empty()) {
        hold.unlock();
        Stop();
        return false;
    }
    const Frame f = m_ready.front();
    m_ready.pop_front();
    ++m_expected;
    // The host has sent its next instruction, so the slot it read is free again.
    for (std::size_t slot = 0; slot < m_slots; ++slot)
        m_held[slot] &= static_cast<std::uint8_t>(~kLent);
    m_held[f.slot] = static_cast<std::uint8_t>((m_held[f.slot] & ~kReady) | kLent);
    m_changed.notify_all();
    *out = f.frame;
    return true;
}

FrameRoom::Slot FrameRing::Take(const MovieReader& reader)
{
    std::lock_guard hold(m_lock);
    if (!m_running || &reader != m_reader || m_decoderHeld >= m_decoderSlots)
        return {};
    const std::size_t slot = freeSlot();
    if (slot == m_slots)
        return {};
    m_held[slot] |= kDecoder;
    ++m_decoderHeld;
    return {m_bulk + slot * m_bytes, m_bytes, m_planes};
}

void FrameRing::Give(std::uint8_t* at)
{
    std::lock_guard hold(m_lock);
    const std::size_t slot = static_cast<std::size_t>(at - m_bulk) / m_bytes;
    if (slot < m_slots && (m_held[slot] & kDecoder)) {
        m_held[slot] &= static_cast<std::uint8_t>(~kDecoder);
        --m_decoderHeld;
    }
    m_changed.notify_all();
}

void FrameRing::Stop()
{
    {
        std::lock_guard hold(m_lock);
        m_stop = true;
        m_running = false;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    MovieReader* reader = nullptr;
    {
        std::lock_guard hold(m_lock);
        if (m_decoderHeld != 0)
            reader = m_reader;
    }
    // The decoders' frame threads may still be writing into their slots.
    if (reader)
        reader->DropFramesInRoom();
    std::lock_guard hold(m_lock);
    m_ready.clear();
    for (auto& held : m_held)
        held &= kDecoder;
    m_stop = false;
    m_ended = false;
    m_reader = nullptr;
}

} // namespace cindrax
