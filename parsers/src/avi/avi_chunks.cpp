#include "avi/avi_chunks.h"

#include <platform/declared_field.h>

#include <algorithm>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace harlen {
namespace {

// A chunk's header: its id and the size of its body.
struct Head {
    char id[4] = {};
    std::uint32_t size = 0;
    bool Is(const char* name) const { return std::memcmp(id, name, 4) == 0; }
};

class File {
public:
    explicit File(const std::string& path) : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat status {};
        if (m_fd >= 0 && fstat(m_fd, &status) == 0)
            m_size = static_cast<std::uint64_t>(status.st_size);
    }
    ~File()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Opened() const { return m_fd >= 0; }
    std::uint64_t Size() const { return m_size; }
    bool Failed() const { return m_failed; }
    // The `n` bytes at `at` (n at most 12); false where the file does not hold them.
    bool Read(std::uint64_t at, std::uint8_t* out, std::size_t n)
    {
        if (at > m_size || m_size - at < n)
            return false;
        if (at < m_start || at + n > m_start + m_held) {
            m_start = at;
            m_held = 0;
            while (m_held < sizeof m_window) {
                const ssize_t got = pread(m_fd, m_window + m_held, sizeof m_window - m_held,
                                          static_cast<off_t>(at + m_held));
                if (got <= 0)
                    break;
                m_held += static_cast<std::size_t>(got);
            }
            if (m_held < n) {
                m_failed = true;
                return false;
            }
        }
        std::memcpy(out, m_window + (at - m_start), n);
        return true;
    }
    bool ReadHead(std::uint64_t at, Head* head)
    {
        std::uint8_t bytes[8];
        if (!Read(at, bytes, sizeof bytes))
            return false;
        std::memcpy(head->id, bytes, 4);
        head->size = platform::DeclaredLE32(platform::DeclaredFieldsRecorded()
                                                ? "size of chunk " + std::string(head->id, 4)
                                                : std::string(),
                                            bytes + 4, at + 4);
        return true;
    }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::uint8_t m_window[4096] = {};
    std::uint64_t m_start = 0;
    std::size_t m_held = 0;
    bool m_failed = false;
};

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A stream's chunk ("00dc", "01wb" …): its stream number, or -1.
int StreamOf(const Head& head)
{
    return IsDigit(head.id[0]) && IsDigit(head.id[1]) ? (head.id[0] - '0') * 10 + (head.id[1] - '0') : -1;
}

// A chunk a movi list may hold that is no stream's packet.
bool IsOtherMoviChunk(const Head& head)
{
    return head.Is("JUNK") || head.Is("LIST") || (head.id[0] == 'i' && head.id[1] == 'x');
}

// Whether a chunk may start at `at`: the file's end, or an id a RIFF AVI file uses.
bool ChunkMayStart(File& file, std::uint64_t at)
{
    if (at == file.Size())
        return true;
    Head head;
    if (!file.ReadHead(at, &head))
        return false;
    return StreamOf(head) >= 0 || IsOtherMoviChunk(head) || head.Is("idx1") || head.Is("RIFF");
}

std::uint64_t Padded(std::uint32_t size)
{
    return static_cast<std::uint64_t>(size) + (size & 1u);
}

// A stream's packet: compressed or uncompressed pictures, palette changes aside, or sound.
bool IsPacket(const Head& head)
{
    return StreamOf(head) >= 0 && ((head.id[2] == 'd' && (head.id[3] == 'c' || head.id[3] == 'b')) ||
                                   (head.id[2] == 'w' && head.id[3] == 'b'));
}

// A chunk a movi list holds whose size ends inside the file on another chunk,
// or an index that ends the list.
bool ChunkHeldAt(File& file, std::uint64_t at)
{
    Head head;
    if (!file.ReadHead(at, &head))
        return false;
    if (head.Is("idx1"))
        return true;
    const bool known = IsPacket(head) || (StreamOf(head) >= 0 && head.id[2] == 'p' && head.id[3] == 'c') ||
                       head.Is("JUNK") || head.Is("LIST") || (head.id[0] == 'i' && head.id[1] == 'x');
    return known && head.size <= file.Size() - at - 8 && ChunkMayStart(file, at + 8 + Padded(head.size));
}

// Whether a chunk's size ends where another chunk starts: one a movi list
// holds, the list's own end, or a chunk of another name whose size ends on one.
bool EndsOnChunk(File& file, std::uint64_t at, std::uint64_t listEnd)
{
    if (at == listEnd || ChunkMayStart(file, at))
        return true;
    Head head;
    if (!file.ReadHead(at, &head) || head.size > file.Size() - at - 8)
        return false;
    for (char c : head.id)
        if (c < 0x20 || c > 0x7E)
            return false;
    return ChunkMayStart(file, at + 8 + Padded(head.size));
}

bool IsIndexAt(File& file, std::uint64_t at)
{
    Head head;
    return file.ReadHead(at, &head) && head.Is("idx1");
}

// Where the entries of the index at `at` (an idx1 chunk that follows a movi
// list whose type starts at `movi`) put their chunks, in order; none where no
// index is there. An entry counts from the list's type, or from the file's
// start where its first one lies past the list's start.
std::vector<std::uint64_t> IndexedChunks(File& file, std::uint64_t at, std::uint64_t movi)
{
    std::vector<std::uint64_t> places;
    Head head;
    if (!file.ReadHead(at, &head) || !head.Is("idx1") || head.size > file.Size() - at - 8)
        return places;
    std::uint64_t base = movi;
    for (std::uint64_t entry = at + 8; entry + 16 <= at + 8 + head.size; entry += 16) {
        std::uint8_t bytes[12];
        if (!file.Read(entry + 4, bytes, sizeof bytes))
            break;
        const std::uint64_t offset = platform::DeclaredLE32("idx1 entry offset", bytes + 4, entry + 8);
        if (entry == at + 8 && offset > movi)
            base = 0;
        places.push_back(base + offset);
    }
    std::sort(places.begin(), places.end());
    return places;
}

// The first chunk held whole on an even place after `from`, or the file's size
// where none is: chunks start on even places, as their bodies are padded to
// them. Where the index lists a chunk held whole after `from`, the first such
// is taken, so that bytes inside a chunk that look like a chunk's header are
// not.
std::uint64_t NextChunk(File& file, std::uint64_t from, const std::vector<std::uint64_t>& indexed)
{
    for (auto it = std::upper_bound(indexed.begin(), indexed.end(), from); it != indexed.end(); ++it)
        if ((*it & 1u) == 0 && ChunkHeldAt(file, *it))
            return *it;
    for (std::uint64_t at = from + (from & 1u); at + 8 <= file.Size(); at += 2)
        if (ChunkHeldAt(file, at))
            return at;
    return file.Size();
}

// Walks a movi list's chunks from `at` until one that no movi list holds;
// returns where that one starts, or the file's size once the walk reaches it.
// `listEnd` is where the list's own size ends it.
std::uint64_t WalkMovi(File& file, std::uint64_t at, std::uint64_t listEnd, AviChunks* chunks)
{
    // The index that follows the list, read once a chunk's size ends on no chunk.
    const std::uint64_t movi = at - 4;
    std::vector<std::uint64_t> indexed;
    bool indexRead = false;
    const std::uint64_t size = file.Size();
    while (at < size) {
        Head head;
        if (!file.ReadHead(at, &head)) {
            chunks->cut = true; // the file ends inside a chunk's header
            return size;
        }
        const std::uint64_t body = at + 8;
        if (head.Is("LIST")) {
            std::uint8_t type[4] = {};
            if (!file.Read(body, type, 4)) {
                chunks->cut = true;
                return size;
            }
            if (std::memcmp(type, "rec ", 4) == 0) {
                at = body + 4; // a group of chunks read together holds the stream's chunks
                continue;
            }
        }
        const int stream = StreamOf(head);
        const bool known = stream >= 0 || IsOtherMoviChunk(head);
        if (!known) {
            // An id damaged in place, whose size still ends on another chunk, is
            // passed over; anything else ends the list.
            if (Padded(head.size) <= size - body && ChunkMayStart(file, body + Padded(head.size)) &&
                !head.Is("idx1") && !head.Is("RIFF")) {
                ++chunks->passedOver;
                at = body + Padded(head.size);
                continue;
            }
            // Bytes that are no chunk where the list's chunks stop: the file was cut inside
            // a chunk and something else (its index, put back) laid after the cut.
            if (!head.Is("idx1") && !head.Is("RIFF") && !head.Is("LIST"))
                chunks->cut = true;
            return at;
        }
        const bool packet = IsPacket(head);
        if (packet && chunks->streams.size() <= static_cast<std::size_t>(stream))
            chunks->streams.resize(static_cast<std::size_t>(stream) + 1);
        if (packet && head.id[2] == 'w')
            chunks->streams[static_cast<std::size_t>(stream)].sound = true;
        const bool inside = head.size <= size - body;
        if (!inside || !EndsOnChunk(file, body + Padded(head.size), listEnd)) {
            // A size damaged in place ends on no chunk: the walk takes up the next
            // chunk the file holds, where the bytes before it are this chunk's.
            // Where that is the index, the chunk is one a cut ended, of a file
            // whose index was put back after the cut: the bytes before it are
            // those it holds.
            if (!indexRead) {
                indexed = IndexedChunks(file, listEnd, movi);
                indexRead = true;
            }
            const std::uint64_t next = NextChunk(file, body, indexed);
            if (next < size && IsIndexAt(file, next)) {
                chunks->cut = true;
                if (packet) {
                    chunks->streams[static_cast<std::size_t>(stream)].partial = next - body;
                    chunks->streams[static_cast<std::size_t>(stream)].Add(body, next - body);
                }
                return next;
            }
            if (next < size) {
                if (packet) {
                    // A sound chunk's samples are the bytes up to that chunk, so
                    // that the sound after it keeps its place.
                    AviChunks::Stream& held = chunks->streams[static_cast<std::size_t>(stream)];
                    const bool sound = head.id[2] == 'w';
                    chunks->damaged.push_back({stream, held.chunks, inside || sound});
                    if (inside || sound) {
                        const std::uint64_t bytes =
                            sound ? next - body : std::min<std::uint64_t>(head.size, next - body);
                        ++held.chunks;
                        held.bytes += bytes;
                        held.Add(body, bytes);
                    }
                }
                at = next;
                continue;
            }
        }
        if (!inside) {
            chunks->cut = true; // the file ends inside this chunk
            if (packet) {
                chunks->streams[static_cast<std::size_t>(stream)].partial = size - body;
                chunks->streams[static_cast<std::size_t>(stream)].Add(body, size - body);
            }
            return size;
        }
        if (packet) {
            AviChunks::Stream& held = chunks->streams[static_cast<std::size_t>(stream)];
            ++held.chunks;
            held.bytes += head.size;
            held.Add(body, head.size);
        }
        at = body + Padded(head.size);
    }
    return size;
}

// Reads the frame's length the main header gives, and the rate and scale of
// the first picture stream's header, from the header list whose chunks lie in
// `[at, end)`: each stream's list ('strl') opens with its header, whose type
// ('vids') comes first. True once the stream's header is read.
bool ReadPictureHeader(File& file, std::uint64_t at, std::uint64_t end, AviChunks* chunks)
{
    while (at + 8 <= end) {
        Head head;
        if (!file.ReadHead(at, &head) || head.size > end - at - 8)
            return false;
        const std::uint64_t body = at + 8;
        std::uint8_t type[4] = {};
        if (head.Is("avih") && head.size >= 4 && file.Read(body, type, 4)) {
            chunks->microsecondsAFrame = platform::DeclaredLE32("avih microseconds a frame", type, body);
        } else if (head.Is("LIST") && head.size >= 4 && file.Read(body, type, 4) &&
                   std::memcmp(type, "strl", 4) == 0) {
            if (ReadPictureHeader(file, body + 4, body + head.size, chunks))
                return true;
        } else if (head.Is("strh") && head.size >= 28 && file.Read(body, type, 4) &&
                   std::memcmp(type, "vids", 4) == 0) {
            std::uint8_t fields[8] = {};
            if (!file.Read(body + 20, fields, sizeof fields))
                return false;
            chunks->pictureScale = platform::DeclaredLE32("strh scale", fields, body + 20);
            chunks->pictureRate = platform::DeclaredLE32("strh rate", fields + 4, body + 24);
            return true;
        }
        at = body + Padded(head.size);
    }
    return false;
}

} // namespace

bool WalkAviChunks(const std::string& path, AviChunks* chunks)
{
    *chunks = AviChunks();
    File file(path);
    std::uint8_t form[12] = {};
    if (!file.Opened() || !file.Read(0, form, sizeof form) || std::memcmp(form, "RIFF", 4) != 0 ||
        std::memcmp(form + 8, "AVI ", 4) != 0)
        return false;
    const std::uint64_t size = file.Size();
    for (std::uint64_t at = 12; at + 8 <= size;) {
        Head head;
        if (!file.ReadHead(at, &head))
            break;
        if (head.Is("RIFF")) {
            at += 12; // an AVIX form's lists follow its header
            continue;
        }
        if (head.Is("LIST")) {
            std::uint8_t type[4] = {};
            if (!file.Read(at + 8, type, 4))
                break;
            if (std::memcmp(type, "movi", 4) == 0) {
                at = WalkMovi(file, at + 12, at + 8 + Padded(head.size), chunks);
                continue;
            }
            if (std::memcmp(type, "hdrl", 4) == 0 && head.size <= size - at - 8)
                ReadPictureHeader(file, at + 12, at + 8 + head.size, chunks);
        }
        if (head.size > size - at - 8)
            break; // a header or index cut short holds no stream's chunk
        at += 8 + Padded(head.size);
    }
    if (file.Failed()) {
        *chunks = AviChunks();
        return false;
    }
    return true;
}

std::int64_t ReadChunkBytes(int fd, const AviChunks::Stream& stream, std::uint64_t from, std::uint8_t* out,
                            std::size_t n)
{
    // The first piece that holds byte `from`, by the bytes of those before it.
    auto piece = std::upper_bound(
        stream.pieces.begin(), stream.pieces.end(), from,
        [](std::uint64_t byte, const AviChunks::Stream::Piece& p) { return byte < p.before + p.bytes; });
    std::size_t done = 0;
    for (std::uint64_t skip = piece != stream.pieces.end() ? from - std::min(from, piece->before) : 0;
         piece != stream.pieces.end() && done < n; ++piece) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece->bytes - skip, n - done));
        if (piece->silent)
            std::memset(out + done, 0, want);
        for (std::size_t got = piece->silent ? want : 0; got < want;) {
            const ssize_t read = pread(fd, out + done + got, want - got, static_cast<off_t>(piece->at + skip + got));
            if (read <= 0)
                return -1;
            got += static_cast<std::size_t>(read);
        }
        done += want;
        skip = 0;
    }
    return static_cast<std::int64_t>(done);
}

} // namespace harlen
