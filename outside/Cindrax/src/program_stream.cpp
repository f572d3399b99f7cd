#include "program_stream.h"

#include <platform/declared_field.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <map>

namespace cindrax {
namespace {

// The file's bytes through a window that follows the walk.
class StreamWindow {
public:
    StreamWindow(int fd, std::int64_t size) : m_fd(fd), m_size(size) {}

    // The `n` bytes at `at`; null where the file holds fewer, or a read fails.
    const std::uint8_t* At(std::int64_t at, std::size_t n)
    {
        if (at < 0 || n > kWindowBytes || at + static_cast<std::int64_t>(n) > m_size)
            return nullptr;
        if (at >= m_from && at + static_cast<std::int64_t>(n) <= m_from + static_cast<std::int64_t>(m_held))
            return m_bytes.data() + (at - m_from);
        m_bytes.resize(kWindowBytes);
        m_from = at;
        m_held = 0;
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(kWindowBytes), m_size - at));
        while (m_held < want) {
            const ssize_t got =
                pread(m_fd, m_bytes.data() + m_held, want - m_held, at + static_cast<std::int64_t>(m_held));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            m_held += static_cast<std::size_t>(got);
        }
        return m_held >= n ? m_bytes.data() : nullptr;
    }
    std::int64_t Size() const { return m_size; }

private:
    static constexpr std::size_t kWindowBytes = 1 << 20;
    int m_fd;
    std::int64_t m_size;
    std::vector<std::uint8_t> m_bytes;
    std::int64_t m_from = -1;
    std::size_t m_held = 0;
};

// The codes that start a pack, a system header, a stream's packet or the stream's end.
bool IsSystemCode(std::uint8_t id)
{
    return id >= 0xB9;
}

// Where the next start code of a pack or packet lies from `from` on, before
// `to`; -1 where none does.
std::int64_t NextSystemCode(StreamWindow& bytes, std::int64_t from, std::int64_t to)
{
    to = std::min(to, bytes.Size());
    constexpr std::int64_t kBlock = 65536;
    for (std::int64_t at = from; at + 4 <= to;) {
        const std::int64_t n = std::min(kBlock, to - at);
        const std::uint8_t* b = bytes.At(at, static_cast<std::size_t>(n));
        if (!b)
            return -1;
        for (std::int64_t i = 0; i + 4 <= n; ++i)
            if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1 && IsSystemCode(b[i + 3]))
                return at + i;
        at += n - 3;
    }
    return -1;
}

// Whether a packet ending at `end` ends where the next one starts: on its start
// code (after zero bytes of stuffing, if any), or at the file's end.
bool EndsOnStartCode(StreamWindow& bytes, std::int64_t end)
{
    if (end == bytes.Size())
        return true;
    std::int64_t zeros = 0;
    for (const std::uint8_t* b; (b = bytes.At(end + zeros, 1)) && *b == 0 && zeros < 4096;)
        ++zeros;
    const std::uint8_t* code = bytes.At(end + zeros, 2);
    return zeros >= 2 && code && code[0] == 1 && IsSystemCode(code[1]);
}

// A 33-bit stamp of five bytes, as a PES header or an MPEG-1 pack holds it,
// at the file's byte `at`, named `name`.
std::int64_t StampOf(std::string_view name, const std::uint8_t* b, std::int64_t at)
{
    platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at), "pts");
    return std::int64_t{(b[0] >> 1) & 7} << 30 | std::int64_t{b[1]} << 22 | std::int64_t{b[2] >> 1} << 15 |
           std::int64_t{b[3]} << 7 | b[4] >> 1;
}

// The five bytes of `stamp` in place of `b`'s, its prefix and marker bits kept.
std::vector<std::uint8_t> StampBytes(const std::uint8_t* b, std::int64_t stamp)
{
    const auto v = static_cast<std::uint64_t>(stamp);
    return {static_cast<std::uint8_t>((b[0] & 0xF1) | ((v >> 29) & 0x0E)), static_cast<std::uint8_t>(v >> 22),
            static_cast<std::uint8_t>(((v >> 14) & 0xFE) | 1), static_cast<std::uint8_t>(v >> 7),
            static_cast<std::uint8_t>(((v << 1) & 0xFE) | 1)};
}

// The 90 kHz ticks of a frame at the rate a sequence header codes; 0 for none.
double FrameTicks(int code)
{
    static constexpr double kRates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    return code >= 1 && code <= 8 ? 90000.0 / kRates[code - 1] : 0.0;
}

// A picture stream's walk: its pictures in decode order (counted in fields),
// the last stamp believed, and its sequence headers.
struct PictureStream {
    std::uint32_t last = 0xFFFFFFFF; // the bytes before the next, across packets
    long long fields = 0;
    bool pending = false; // a picture whose fields its coding extension has not yet told
    double frame = 0;
    // The stamps of its packets, each of the first picture that starts in it.
    struct Stamp {
        std::int64_t at;     // of its five bytes
        std::uint8_t prefix; // their first byte
        std::int64_t stamp;
        std::int64_t decode; // its decoding stamp; -1 for none
        long long fields;    // the fields of the pictures before it, in decode order
        bool afterClockStepBack;
    };
    std::vector<Stamp> stamps;
    bool clockSteppedBack = false; // since the last stamp
    struct Sequence {
        std::int64_t at; // of its size's three bytes
        int width, height;
        bool afterClockStepBack;
    };
    std::vector<Sequence> sequences;
    bool clockSteppedBackSinceFirstSequence = false;
};

} // namespace

ProgramStreamMends MendProgramStream(int fd, std::int64_t size, const std::string& path)
{
    ProgramStreamMends mended;
    StreamWindow bytes(fd, size);
    const std::uint8_t* head = bytes.At(0, 4);
    if (!head || head[0] != 0 || head[1] != 0 || head[2] != 1 || head[3] != 0xBA)
        return mended;
    std::map<int, PictureStream> pictures;
    std::int64_t clock = -1;
    int lengths = 0, headers = 0, stamps = 0;
    double firstStampOff = 0;
    for (std::int64_t at = 0; at + 4 <= size;) {
        const std::uint8_t* b = bytes.At(at, 4);
        if (!b)
            break;
        if (b[0] != 0 || b[1] != 0 || b[2] != 1 || !IsSystemCode(b[3])) {
            at = NextSystemCode(bytes, at + 1, size);
            if (at < 0)
                break;
            continue;
        }
        const int id = b[3];
        if (id == 0xB9) {
            at += 4;
            continue;
        }
        if (id == 0xBA) {
            const std::uint8_t* pack = bytes.At(at, 14);
            if (!pack)
                break;
            std::int64_t scr = -1, end = at + 4;
            if ((pack[4] & 0xC0) == 0x40) {
                const std::uint8_t* s = pack + 4;
                platform::DeclaredElsewhere("pack clock", static_cast<std::uint64_t>(at + 4), "scr");
                scr = std::int64_t{(s[0] >> 3) & 7} << 30 | std::int64_t{s[0] & 3} << 28 | std::int64_t{s[1]} << 20 |
                      std::int64_t{s[2] >> 3} << 15 | std::int64_t{s[2] & 3} << 13 | std::int64_t{s[3]} << 5 |
                      s[4] >> 3;
                end = at + 14 + (pack[13] & 7);
            } else if ((pack[4] & 0xF0) == 0x20) {
                scr = StampOf("pack clock", pack + 4, at + 4);
                end = at + 12;
            }
            // A clock that steps back starts a part of a join.
            if (scr >= 0 && clock >= 0 && scr < clock)
                for (auto& [stream, walk] : pictures) {
                    walk.clockSteppedBack = true;
                    walk.clockSteppedBackSinceFirstSequence |= !walk.sequences.empty();
                }
            if (scr >= 0)
                clock = scr;
            at = end;
            continue;
        }
        const std::uint8_t* packet = bytes.At(at, 6);
        if (!packet)
            break;
        const bool picture = id >= 0xE0 && id <= 0xEF;
        const char* const kind = picture ? "picture" : (id >= 0xC0 && id <= 0xDF) || id == 0xBD ? "sound" : "system";
        const bool recorded = platform::DeclaredFieldsRecorded();
        std::int64_t end =
            at + 6 +
            platform::DeclaredBE16(recorded ? std::string(kind) + " packet length" : std::string(), packet + 4,
                                   static_cast<std::uint64_t>(at + 4));
        // A picture's bytes hold no start code of a pack or packet: one there
        // ends the packet whatever its length says, as does the next start code
        // after a length that ends on none.
        std::int64_t next = picture ? NextSystemCode(bytes, at + 6, std::min(end, size)) : -1;
        if (next < 0 && !EndsOnStartCode(bytes, end))
            next = NextSystemCode(bytes, at + 6, size);
        if (next >= 0 && next != end && next - at - 6 <= 0xFFFF) {
            const auto length = static_cast<std::uint16_t>(next - at - 6);
            mended.mends.push_back(
                {at + 4, {static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)}});
            end = next;
            ++lengths;
        }
        end = std::min(end, size);
        const bool headed = id == 0xBD || (id >= 0xC0 && id <= 0xEF);
        if (!headed || end - at < 9) {
            at = std::max(end, at + 6);
            continue;
        }
        const std::uint8_t* p = bytes.At(at, static_cast<std::size_t>(end - at));
        if (!p)
            break;
        const std::int64_t n = end - at;
        std::int64_t payload = -1, stampAt = -1;
        bool decodeStamp = false;
        if ((p[6] & 0xC0) == 0x80) {
            const int flags = p[7];
            const int declared = platform::DeclaredU8(
                recorded ? std::string(kind) + " packet header data length" : std::string(), p + 8,
                static_cast<std::uint64_t>(at + 8));
            int fields = ((flags >> 6) == 2   ? 5
                          : (flags >> 6) == 3 ? 10
                                              : 0) +
                         (flags & 0x20 ? 6 : 0) + (flags & 0x10 ? 3 : 0) + (flags & 0x08 ? 1 : 0) +
                         (flags & 0x04 ? 1 : 0) + (flags & 0x02 ? 2 : 0);
            payload = 9 + declared;
            // The header's data past its fields is stuffing (0xFF): a length that
            // runs past the stuffing takes the payload's first bytes with it.
            if (!(flags & 0x01) && fields < declared && 9 + declared <= n) {
                int stuffing = 0;
                while (fields + stuffing < declared && p[9 + fields + stuffing] == 0xFF)
                    ++stuffing;
                if (fields + stuffing < declared) {
                    mended.mends.push_back({at + 8, {static_cast<std::uint8_t>(fields + stuffing)}});
                    payload = 9 + fields + stuffing;
                    ++headers;
                }
            }
            // One shorter than its fields starts a picture's payload inside them;
            // a picture's payload starts with no stuffing byte.
            if (picture && !(flags & 0x01) && declared < fields && 9 + fields <= n) {
                int stuffing = 0;
                while (9 + fields + stuffing < n && p[9 + fields + stuffing] == 0xFF)
                    ++stuffing;
                mended.mends.push_back({at + 8, {static_cast<std::uint8_t>(fields + stuffing)}});
                payload = 9 + fields + stuffing;
                ++headers;
            }
            if ((flags >> 6) >= 2 && 14 <= n)
                stampAt = 9;
            decodeStamp = (flags >> 6) == 3;
        } else {
            // An MPEG-1 packet's header: stuffing, a buffer's size, then its stamps.
            std::int64_t i = 6;
            while (i < n && i < 6 + 16 && p[i] == 0xFF)
                ++i;
            if (i + 2 <= n && (p[i] & 0xC0) == 0x40)
                i += 2;
            if (i + 5 <= n && (p[i] & 0xF0) == 0x20) {
                stampAt = i;
                payload = i + 5;
            } else if (i + 10 <= n && (p[i] & 0xF0) == 0x30) {
                stampAt = i;
                payload = i + 10;
            } else if (i < n && p[i] == 0x0F) {
                payload = i + 1;
            }
        }
        if (!picture || payload < 0 || payload > n) {
            at = end;
            continue;
        }
        PictureStream& walk = pictures[id];
        long long firstPicture = -1;
        for (std::int64_t i = payload; i < n; ++i) {
            walk.last = walk.last << 8 | p[i];
            if ((walk.last & 0xFFFFFF00u) != 0x100u)
                continue;
            const int code = static_cast<int>(walk.last & 0xFF);
            if (code == 0x00) {
                if (walk.pending)
                    walk.fields += 2;
                if (firstPicture < 0)
                    firstPicture = walk.fields;
                walk.pending = true;
            } else if (code == 0xB5 && i + 4 < n && (p[i + 1] >> 4) == 8 && walk.pending) {
                const int structure = p[i + 3] & 3;
                walk.fields += structure != 3 ? 1 : (p[i + 4] & 0x02) ? 3 : 2;
                walk.pending = false;
            } else if (code == 0xB3 && i + 4 < n) {
                const auto place = static_cast<std::uint64_t>(at + i);
                platform::DeclaredElsewhere("sequence header width", place + 1, "u12hi");
                platform::DeclaredElsewhere("sequence header height", place + 2, "u12lo");
                platform::DeclaredElsewhere("sequence header frame rate code", place + 4, "u4lo");
                if (walk.frame <= 0)
                    walk.frame = FrameTicks(p[i + 4] & 0x0F);
                walk.sequences.push_back({at + i + 1, p[i + 1] << 4 | p[i + 2] >> 4, (p[i + 2] & 0x0F) << 8 | p[i + 3],
                                          walk.clockSteppedBackSinceFirstSequence});
            }
        }
        if (stampAt < 0 || firstPicture < 0 || walk.frame <= 0) {
            at = end;
            continue;
        }
        walk.stamps.push_back({at + stampAt, p[stampAt], StampOf("picture PTS", p + stampAt, at + stampAt),
                               decodeStamp ? StampOf("picture DTS", p + stampAt + 5, at + stampAt + 5) : -1,
                               firstPicture, walk.clockSteppedBack});
        walk.clockSteppedBack = false;
        at = end;
    }
    // A stamp off the line that the stamp before it and the one after it make
    // (the reordering of pictures moves a stamp a few frames at most), or the
    // last one stepping back from it, where no pack's clock stepped back with
    // it as a join's part's does, is the one its place in the decode order gives it.
    for (auto& [stream, walk] : pictures) {
        const double slack = 5 * walk.frame;
        const double frame = walk.frame;
        const auto line = [frame](const PictureStream::Stamp& from, long long fields) {
            return from.stamp + static_cast<std::int64_t>(static_cast<double>(fields - from.fields) / 2 * frame);
        };
        for (std::size_t i = 1; i < walk.stamps.size(); ++i) {
            PictureStream::Stamp& stamp = walk.stamps[i];
            const std::int64_t expected = line(walk.stamps[i - 1], stamp.fields);
            const double off = static_cast<double>(stamp.stamp - expected);
            if (std::abs(off) <= slack || stamp.afterClockStepBack)
                continue;
            const bool last = i + 1 == walk.stamps.size() || walk.stamps[i + 1].afterClockStepBack;
            const bool damaged =
                last ? off < 0
                     : std::abs(static_cast<double>(walk.stamps[i + 1].stamp -
                                                    line(walk.stamps[i - 1], walk.stamps[i + 1].fields))) <= slack;
            if (!damaged)
                continue;
            const std::int64_t mendedStamp = std::max(expected, stamp.decode);
            if (stamps == 0)
                firstStampOff = std::abs(off) / 90000.0;
            const std::uint8_t held[5] = {stamp.prefix};
            mended.mends.push_back({stamp.at, StampBytes(held, mendedStamp)});
            stamp.stamp = mendedStamp;
            ++stamps;
        }
    }
    // A first sequence header that every later one contradicts (two at least),
    // in one part of the stream, is the damaged one.
    int sizes = 0;
    char sized[128] = "";
    for (const auto& [stream, walk] : pictures) {
        const auto& s = walk.sequences;
        if (s.size() < 3 || s[1].afterClockStepBack)
            continue;
        const bool contradicted = (s[0].width != s[1].width || s[0].height != s[1].height) &&
                                  std::all_of(s.begin() + 1, s.end(), [&](const PictureStream::Sequence& later) {
                                      return later.width == s[1].width && later.height == s[1].height;
                                  });
        const std::uint8_t* b = contradicted ? bytes.At(s[0].at, 3) : nullptr;
        if (!b)
            continue;
        mended.mends.push_back({s[0].at,
                                {static_cast<std::uint8_t>(s[1].width >> 4),
                                 static_cast<std::uint8_t>((s[1].width & 0x0F) << 4 | (s[1].height >> 8)),
                                 static_cast<std::uint8_t>(s[1].height)}});
        std::snprintf(sized, sizeof sized, "%dx%d, and every later one %dx%d", s[0].width, s[0].height, s[1].width,
                      s[1].height);
        ++sizes;
    }
    std::sort(mended.mends.begin(), mended.mends.end(),
              [](const ProgramStreamMends::Mend& a, const ProgramStreamMends::Mend& b) { return a.at < b.at; });
    const std::string file = "\"" + path + "\"";
    if (lengths > 0)
        mended.words.push_back("in " + file + ", " + std::to_string(lengths) +
                               (lengths == 1 ? " packet's length ends" : " packets' lengths end") +
                               " on no start code: each is read up to the next start code its bytes hold");
    if (headers > 0)
        mended.words.push_back(
            "in " + file + ", " + std::to_string(headers) +
            (headers == 1 ? " packet header's data length is" : " packet headers' data lengths are") +
            " not that of its fields and stuffing: the payload is read from where they end");
    if (stamps > 0) {
        char off[64];
        std::snprintf(off, sizeof off, "%.3f", firstStampOff);
        mended.words.push_back("in " + file + ", " + std::to_string(stamps) +
                               (stamps == 1 ? " picture stamp lies" : " picture stamps lie") +
                               " off the line of its neighbours', the first by " + off +
                               " s: each is taken from its place in the decode order");
    }
    if (sizes > 0)
        mended.words.push_back("in " + file + ", the first sequence header gives the pictures " + sized +
                               ": the pictures are taken as the later ones give them");
    return mended;
}

} // namespace cindrax
