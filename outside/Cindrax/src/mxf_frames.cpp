#include "mxf_frames.h"

#include <aafsdk/klv.h>
#include <platform/declared_field.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cindrax {
namespace {

constexpr std::uint8_t kKeyPrefix[4] = {0x06, 0x0E, 0x2B, 0x34};
// A header partition pack's key, of any kind of partition (open or closed, complete or not).
constexpr std::uint8_t kPartition[] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                       0x0D, 0x01, 0x02, 0x01, 0x01, 0x02};
// An essence element's key before its item, element and number, as FFmpeg's demuxer knows it:
// the standard's, or with an organisation's own registry in place of its bytes 9 and 10.
constexpr std::uint8_t kElementKeyHead[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
constexpr std::uint8_t kOrganisationElementKeyHead[12] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02,
                                                          0x01, 0x01, 0x0E, 0x04, 0x03, 0x01};

// The head of an undamaged essence element's key `key` begins with, or null.
const std::uint8_t* ElementKeyHeadOf(const std::array<std::uint8_t, 16>& key)
{
    for (const std::uint8_t* head : {kElementKeyHead, kOrganisationElementKeyHead})
        if (std::memcmp(key.data(), head, sizeof kElementKeyHead) == 0)
            return head;
    return nullptr;
}

// Whether bytes 9 to 12 of `key` are those of an essence element's key, of either head.
bool OfAnElementRegistry(const std::array<std::uint8_t, 16>& key)
{
    for (const std::uint8_t* head : {kElementKeyHead, kOrganisationElementKeyHead})
        if (std::memcmp(key.data() + 8, head + 8, 4) == 0)
            return true;
    return false;
}

// The run-in a file may carry before its header partition.
constexpr std::int64_t kRunIn = 65536;

// Reads the file through a window of its bytes, so that the keys and lengths of
// the small packets beside a frame come from one read.
class Window {
public:
    explicit Window(int fd, std::int64_t size) : m_fd(fd), m_size(size) {}
    // The bytes from `at` (up to `want` of them, fewer at the end of the file); empty when the read fails.
    const std::uint8_t* At(std::int64_t at, std::size_t want, std::size_t* got)
    {
        *got = 0;
        if (at < 0 || at >= m_size)
            return nullptr;
        const auto left = static_cast<std::uint64_t>(m_size - at);
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, left));
        const std::uint8_t* bytes = From(m_window, at, want);
        if (bytes)
            *got = want;
        return bytes;
    }
    // The `n` bytes (a key's head at most) at `at` into `out`, from the bytes
    // held or else from a second window of their own, so that the looks at
    // keys far off, which walk on as the window does, leave it where it is.
    bool Peek(std::int64_t at, std::uint8_t* out, std::size_t n)
    {
        if (at < 0 || at > m_size || static_cast<std::uint64_t>(m_size - at) < n)
            return false;
        const std::uint8_t* bytes = m_window.Holds(at, n) ? From(m_window, at, n) : From(m_side, at, n);
        if (!bytes)
            return false;
        std::memcpy(out, bytes, n);
        return true;
    }
    bool Failed() const { return m_failed; }

private:
    static constexpr std::size_t kWindow = 1 << 16;
    struct Held {
        std::vector<std::uint8_t> bytes;
        std::int64_t start = 0;
        std::size_t held = 0;
        bool Holds(std::int64_t at, std::size_t n) const
        {
            return at >= start && at + static_cast<std::int64_t>(n) <= start + static_cast<std::int64_t>(held);
        }
    };
    // The `want` bytes at `at`, read into `window` from there unless it holds them.
    const std::uint8_t* From(Held& window, std::int64_t at, std::size_t want)
    {
        if (!window.Holds(at, want)) {
            window.bytes.resize(std::max<std::size_t>(want, kWindow));
            window.start = at;
            window.held = 0;
            while (window.held < window.bytes.size()) {
                const ssize_t read = pread(m_fd, window.bytes.data() + window.held, window.bytes.size() - window.held,
                                           static_cast<off_t>(at + static_cast<std::int64_t>(window.held)));
                if (read <= 0)
                    break;
                window.held += static_cast<std::size_t>(read);
            }
            if (window.held < want) {
                m_failed = true;
                return nullptr;
            }
        }
        return window.bytes.data() + (at - window.start);
    }
    int m_fd;
    std::int64_t m_size;
    Held m_window;
    Held m_side;
    bool m_failed = false;
};

// A file opened for a walk of its packets, read through a window and closed as
// the walk ends.
class WalkedFile {
public:
    explicit WalkedFile(const std::string& path)
        : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)), m_size(SizeOf(m_fd)), m_window(m_fd, m_size)
    {
    }
    WalkedFile(const WalkedFile&) = delete;
    WalkedFile& operator=(const WalkedFile&) = delete;
    ~WalkedFile()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool Opened() const { return m_fd >= 0; }
    // The file's size, or -1 where it cannot be told.
    std::int64_t Size() const { return m_size; }
    Window& File() { return m_window; }
    int Descriptor() const { return m_fd; }
    // The walk's end, `ok` as it found: the frames it gives are none where it or a read failed.
    bool Done(bool ok, MxfFrames* frames) const
    {
        if (!ok || m_window.Failed())
            *frames = MxfFrames();
        return ok && !m_window.Failed();
    }

private:
    static std::int64_t SizeOf(int fd)
    {
        struct stat status {};
        return fd >= 0 && fstat(fd, &status) == 0 ? static_cast<std::int64_t>(status.st_size) : -1;
    }

    int m_fd;
    std::int64_t m_size;
    Window m_window;
};

struct Klv {
    std::array<std::uint8_t, 16> key{};
    std::int64_t value = 0;
    std::uint64_t length = 0;
    // Where its length says it ends, or past every offset where that overflows.
    std::int64_t End() const
    {
        return length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max() - value)
                   ? std::numeric_limits<std::int64_t>::max()
                   : value + static_cast<std::int64_t>(length);
    }
};

// The packet whose key starts at `at`: false where no key starts there or its BER length is no length.
bool ReadKlv(Window& file, std::int64_t at, Klv* klv)
{
    std::size_t got = 0;
    const std::uint8_t* head = file.At(at, 16 + 9, &got);
    KlvHead read;
    if (!head || !ReadKlvHead(head, got, &read))
        return false;
    klv->key = read.key;
    klv->value = at + read.bytes;
    klv->length = read.length;
    return true;
}

bool KeyAt(Window& file, std::int64_t at)
{
    std::uint8_t head[4] = {};
    return file.Peek(at, head, sizeof head) && std::memcmp(head, kKeyPrefix, 4) == 0;
}

// The first packet at or after `from` whose length ends at the file's end or on
// another key, where the walk reads on past a length that cannot be believed;
// -1 when none follows.
std::int64_t NextPacket(Window& file, std::int64_t from, std::int64_t size)
{
    constexpr std::size_t kStep = 1 << 16;
    for (std::int64_t at = from; at + 17 <= size;) {
        std::size_t got = 0;
        const std::uint8_t* bytes = file.At(at, kStep + 3, &got);
        if (!bytes || got < 4)
            return -1;
        for (std::size_t i = 0; i + 4 <= got; ++i) {
            if (bytes[i] != kKeyPrefix[0] || std::memcmp(bytes + i, kKeyPrefix, 4) != 0)
                continue;
            const std::int64_t candidate = at + static_cast<std::int64_t>(i);
            Klv klv;
            if (ReadKlv(file, candidate, &klv) && klv.End() <= size && (klv.End() == size || KeyAt(file, klv.End())))
                return candidate;
            // The candidate's head may have moved the window near its end.
            bytes = file.At(at, kStep + 3, &got);
            if (!bytes)
                return -1;
        }
        at += static_cast<std::int64_t>(got > 3 ? got - 3 : got);
    }
    return -1;
}

// Where the packet at `at` ends by its length, when its key is no SMPTE
// label's but its length ends at the file's end or on another key; -1 otherwise.
std::int64_t DamagedKeyEnd(Window& file, std::int64_t at, std::int64_t size, std::int64_t* valueAt)
{
    std::size_t got = 0;
    const std::uint8_t* head = file.At(at, 16 + 9, &got);
    std::uint64_t length = 0;
    unsigned used = 0;
    if (!head || got < 17 || std::memcmp(head, kKeyPrefix, 4) == 0 ||
        !aafsdk::klv::GetBER(head + 16, got - 16, length, used))
        return -1;
    const std::int64_t value = at + 16 + used;
    if (length > static_cast<std::uint64_t>(size - value))
        return -1;
    const std::int64_t end = value + static_cast<std::int64_t>(length);
    *valueAt = value;
    return end == size || KeyAt(file, end) ? end : -1;
}

// Where the packet at `at` ends, when its key is a SMPTE label's but its BER
// length's head byte is damaged: none MXF writes, or one whose length ends on
// no packet. Of the lengths of 1 to 8 bytes after it (other than the one the
// head gives), the one whose value ends at the file's end or on another key,
// where exactly one does (`lengthBytes` of them); -1 otherwise.
std::int64_t DamagedLengthHeadEnd(Window& file, std::int64_t at, std::int64_t size, std::int64_t* valueAt,
                                  unsigned* lengthBytes)
{
    std::size_t got = 0;
    const std::uint8_t* head = file.At(at, 16 + 9, &got);
    std::uint64_t length = 0;
    unsigned used = 0;
    if (!head || got < 17 || std::memcmp(head, kKeyPrefix, 4) != 0)
        return -1;
    // The length bytes the head gives, if it gives any: 0 of a short length.
    const unsigned given = aafsdk::klv::GetBER(head + 16, got - 16, length, used) ? used - 1 : 9;
    std::uint8_t bytes[8] = {};
    const std::size_t held = got - 17;
    std::memcpy(bytes, head + 17, std::min<std::size_t>(held, sizeof bytes));
    std::int64_t found = -1;
    for (unsigned n = 1; n <= 8 && n <= held; ++n) {
        if (n == given)
            continue;
        std::uint64_t claimed = 0;
        for (unsigned i = 0; i < n; ++i)
            claimed = claimed << 8 | bytes[i];
        const std::int64_t value = at + 17 + n;
        if (value > size || claimed > static_cast<std::uint64_t>(size - value))
            continue;
        const std::int64_t end = value + static_cast<std::int64_t>(claimed);
        if (end != size && !KeyAt(file, end))
            continue;
        if (found >= 0)
            return -1;
        found = end;
        *valueAt = value;
        *lengthBytes = n;
    }
    return found;
}

// A sound item's element, of the system-item (06) or generic (16) container.
bool IsSoundElement(const std::array<std::uint8_t, 16>& key)
{
    return key[4] == 0x01 && key[5] == 0x02 && OfAnElementRegistry(key) && (key[12] == 0x06 || key[12] == 0x16);
}

// A system item's first packet, which starts a content package: 06.0E.2B.34.02.xx.xx.xx.0D.01.03.01 of
// the system-item (04) or generic (14) container's system item.
bool IsSystemItem(const std::array<std::uint8_t, 16>& key)
{
    return key[4] == 0x02 && key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x03 && key[11] == 0x01 &&
           (key[12] == 0x04 || key[12] == 0x14);
}

// A fill packet, which belongs to no element.
bool IsFill(const std::array<std::uint8_t, 16>& key)
{
    return key[4] == 0x01 && key[5] == 0x01 && key[8] == 0x03 && key[9] == 0x01 && key[10] == 0x02 && key[11] == 0x10 &&
           key[12] == 0x01;
}

// A partition pack, primer, index table segment or random index pack: content packages end before it.
bool IsStructure(const std::array<std::uint8_t, 16>& key)
{
    return key[4] == 0x02 && key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x02 && key[11] == 0x01 && key[12] == 0x01;
}

// A picture item of the system-item (05) or generic (15) container, or the
// compound item (18) DV's frames are wrapped in, its sound within them.
bool IsPictureItem(std::uint8_t item)
{
    return item == 0x05 || item == 0x15 || item == 0x18;
}

// A picture item, or a sound item of the system-item (06) or generic (16) container.
bool IsEssenceItem(std::uint8_t item)
{
    return IsPictureItem(item) || item == 0x06 || item == 0x16;
}

bool IsPictureElement(const std::array<std::uint8_t, 16>& key)
{
    // Essence element keys 06.0E.2B.34.01.02.01.xx.0D.01.03.01 (or 0E.04.03.01), of a picture item.
    static constexpr std::uint8_t kElement[] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01};
    return std::memcmp(key.data(), kElement, sizeof kElement) == 0 && OfAnElementRegistry(key) &&
           IsPictureItem(key[12]);
}

// Records the BER length of the essence element or system item whose key
// starts at `at` and whose value starts at `value`, as the walk that holds it
// to the key it ends on reads it: "ber<n>", its head byte and the bytes it gives.
void RecordElementLength(const std::array<std::uint8_t, 16>& key, std::int64_t at, std::int64_t value)
{
    static constexpr const char* kWidths[] = {"ber1", "ber2", "ber3", "ber4", "ber5", "ber6", "ber7", "ber8", "ber9"};
    const std::int64_t bytes = value - at - 16;
    if (!platform::DeclaredFieldsRecorded() || bytes < 1 || bytes > 9)
        return;
    const char* name = IsPictureElement(key) ? "picture element length"
                       : IsSoundElement(key) ? "sound element length"
                       : IsSystemItem(key)   ? "system item length"
                                             : "essence element length";
    platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at) + 16, kWidths[bytes - 1]);
}

// The temporal reference and coding type of the MPEG-1/2 picture a frame's bytes
// begin with, and whether a group of pictures starts there; false without a picture header.
bool ReadPictureHeader(Window& file, std::int64_t at, std::int64_t bytes, bool* groupStarts, int* temporal, int* type)
{
    constexpr std::size_t kHeaderRoom = 4096;
    std::size_t got = 0;
    const std::size_t want = bytes < 0 ? kHeaderRoom : std::min<std::size_t>(kHeaderRoom, static_cast<std::size_t>(bytes));
    const std::uint8_t* data = file.At(at, want, &got);
    if (!data)
        return false;
    *groupStarts = false;
    for (std::size_t i = 0; i + 6 <= got; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        if (data[i + 3] == 0xB8)
            *groupStarts = true;
        if (data[i + 3] == 0x00) {
            *temporal = data[i + 4] << 2 | data[i + 5] >> 6;
            *type = data[i + 5] >> 3 & 7;
            return true;
        }
    }
    return false;
}

// Whether an AVC frame's bytes, from `at`, begin with a NAL unit's start code.
bool StartsWithNalUnit(Window& file, std::int64_t at)
{
    std::uint8_t head[4] = {};
    return file.Peek(at, head, sizeof head) && head[0] == 0 && head[1] == 0 &&
           (head[2] == 1 || (head[2] == 0 && head[3] == 1));
}

// Whether an AVC frame's NAL units (its first few kilobytes') hold an IDR
// picture's slice, at which a decode may start.
bool HoldsIdrPicture(Window& file, std::int64_t at, std::int64_t bytes)
{
    constexpr std::size_t kLookedAt = 16384;
    std::size_t got = 0;
    const std::uint8_t* data =
        file.At(at, bytes < 0 ? kLookedAt : std::min<std::size_t>(kLookedAt, static_cast<std::size_t>(bytes)), &got);
    constexpr std::uint8_t kIdrSlice = 5;
    for (std::size_t i = 0; data && i + 3 < got; ++i)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && (data[i + 3] & 0x1F) == kIdrSlice)
            return true;
    return false;
}

std::string Grouped(std::int64_t value)
{
    std::string text = std::to_string(value);
    for (std::size_t at = text.size(); at > 3; at -= 3)
        text.insert(at - 3, ",");
    return text;
}

// Where the header partition pack starts, after a run-in of up to 64 KiB; -1 where none does.
std::int64_t HeaderPartitionAt(Window& file)
{
    std::size_t got = 0;
    const std::uint8_t* start = file.At(0, static_cast<std::size_t>(kRunIn) + sizeof kPartition, &got);
    const std::uint8_t* header = start ? std::search(start, start + got, std::begin(kPartition), std::end(kPartition))
                                       : nullptr;
    return !header || header == start + got ? -1 : header - start;
}

// Whether the value of a partition pack whose key starts at `at` starts at
// `value`: its ThisPartition field, after its versions and KAG size, gives the
// pack's own place, counted from the header partition's at `header`.
bool PartitionPackValueAt(Window& file, std::int64_t value, std::int64_t at, std::int64_t header)
{
    std::uint8_t bytes[16] = {};
    if (at < header || !file.Peek(value, bytes, sizeof bytes))
        return false;
    const std::uint64_t place =
        platform::DeclaredBE64("partition pack's own place", bytes + 8, static_cast<std::uint64_t>(value) + 8);
    return place == static_cast<std::uint64_t>(at - header);
}

// A partition pack (header, body or footer) of any kind.
bool IsPartitionPack(const std::array<std::uint8_t, 16>& key)
{
    return std::memcmp(key.data(), kPartition, 13) == 0 && key[13] >= 0x02 && key[13] <= 0x04;
}

// A header metadata set (a track, a descriptor ...), of the local-set kind.
bool IsMetadataSet(const std::array<std::uint8_t, 16>& key)
{
    return key[4] == 0x02 && key[5] == 0x53 && key[8] == 0x0D && key[9] == 0x01 && key[10] == 0x01 && key[11] == 0x01;
}

// The value of the local tag `tag` of the set whose value lies at `at`, `bytes`
// long, read as the field `name` (none for a label, not a count): false where the set does not hold it at `width` bytes.
bool LocalTag(Window& file, std::int64_t at, std::uint64_t bytes, unsigned tag, std::size_t width, std::uint64_t* value,
              std::string_view name, std::int64_t* valueAt = nullptr)
{
    constexpr std::uint64_t kMostSet = 1 << 16;
    std::size_t got = 0;
    const std::uint8_t* set = bytes <= kMostSet ? file.At(at, static_cast<std::size_t>(bytes), &got) : nullptr;
    if (!set || got != bytes)
        return false;
    for (std::size_t i = 0; i + 4 <= got;) {
        const unsigned local = static_cast<unsigned>(set[i] << 8 | set[i + 1]);
        const std::size_t length = static_cast<std::size_t>(set[i + 2] << 8 | set[i + 3]);
        if (length > got - i - 4)
            return false;
        if (local == tag) {
            if (length != width)
                return false;
            static constexpr const char* kWidths[] = {"u8", "u16be", "", "u32be", "", "", "", "u64be"};
            if (!name.empty() && width >= 1 && width <= 8 && *kWidths[width - 1])
                platform::DeclaredElsewhere(name, static_cast<std::uint64_t>(at) + i + 4, kWidths[width - 1]);
            *value = 0;
            for (std::size_t k = 0; k < width; ++k)
                *value = *value << 8 | set[i + 4 + k];
            if (valueAt)
                *valueAt = at + static_cast<std::int64_t>(i) + 4;
            return true;
        }
        i += 4 + length;
    }
    return false;
}

// A sound descriptor's channels, bits a sample and block align, each left as
// it was where the set gives none.
void ReadSoundFrameTags(Window& file, const Klv& set, std::uint64_t* channels, std::uint64_t* bits,
                        std::uint64_t* blockAlign)
{
    LocalTag(file, set.value, set.length, 0x3D07, 4, channels, "sound descriptor channel count");
    LocalTag(file, set.value, set.length, 0x3D01, 4, bits, "sound descriptor quantization bits");
    LocalTag(file, set.value, set.length, 0x3D0A, 2, blockAlign, "sound descriptor block align");
}

// A sound descriptor's sampling rate (its numerator in the upper half) and
// bytes a second, each left as it was where the set gives none.
void ReadSoundRateTags(Window& file, const Klv& set, std::uint64_t* rate, std::uint64_t* bytesASecond)
{
    std::int64_t at = 0;
    if (LocalTag(file, set.value, set.length, 0x3D03, 8, rate, {}, &at))
        platform::DeclaredElsewhere("sound descriptor sample rate", static_cast<std::uint64_t>(at), "u32be");
    LocalTag(file, set.value, set.length, 0x3D09, 4, bytesASecond, "sound descriptor bytes a second");
}

// A sound descriptor: generic, AES3 or Broadcast Wave.
bool IsSoundDescriptor(const std::array<std::uint8_t, 16>& key)
{
    return IsMetadataSet(key) && key[13] == 0x01 && (key[14] == 0x42 || key[14] == 0x47 || key[14] == 0x48);
}

// A walk of an MXF file's partition packs back from the footer its header
// partition pack places: each pack's previous one lies before it.
struct PartitionsBack {
    explicit PartitionsBack(const std::string& path) : walked(path), file(walked.File()) {}
    // Whether the header partition pack reads, and gives the footer's place.
    bool Read();
    // Of each partition pack from the footer back, `each(pack, at)`.
    template <typename Each> void Walk(Each each);
    // The mends found, none where a read failed, they and the words in the order of the file.
    std::vector<MxfKeyMend> InFileOrder(std::vector<MxfKeyMend> mends, std::vector<std::string>* words) const;

    // A partition pack's value: its versions and KAG size, then its own,
    // previous and footer partitions' places.
    static constexpr std::int64_t kPreviousAt = 16, kFooterAt = 24, kLeastPack = 64;
    WalkedFile walked;
    Window& file;
    std::int64_t size = -1;
    std::int64_t header = -1;
    Klv headerPack;
    std::uint64_t footer = 0;
};

bool PartitionsBack::Read()
{
    if (!walked.Opened() || walked.Size() <= 0)
        return false;
    size = walked.Size();
    header = HeaderPartitionAt(file);
    Klv& pack = headerPack;
    if (header < 0 || !ReadKlv(file, header, &pack) || pack.End() > size)
        return false;
    std::uint8_t bytes[8] = {};
    if (pack.length < static_cast<std::uint64_t>(kLeastPack) || !file.Peek(pack.value + kFooterAt, bytes, sizeof bytes))
        return false;
    footer =
        platform::DeclaredBE64("footer partition offset", bytes, static_cast<std::uint64_t>(pack.value + kFooterAt));
    return true;
}

template <typename Each> void PartitionsBack::Walk(Each each)
{
    std::uint8_t bytes[8] = {};
    Klv pack;
    for (std::uint64_t place = footer; footer > 0 && place < static_cast<std::uint64_t>(size - header);) {
        const std::int64_t at = header + static_cast<std::int64_t>(place);
        if (!ReadKlv(file, at, &pack) || !IsPartitionPack(pack.key) ||
            pack.length < static_cast<std::uint64_t>(kLeastPack) || pack.End() > size ||
            !PartitionPackValueAt(file, pack.value, at, header))
            break;
        each(pack, at);
        if (place == 0 || !file.Peek(pack.value + kPreviousAt, bytes, sizeof bytes))
            break;
        const std::uint64_t previous = platform::DeclaredBE64(
            pack.key[13] == 0x04 ? "footer partition's previous place" : "body partition's previous place", bytes,
            static_cast<std::uint64_t>(pack.value + kPreviousAt));
        if (previous >= place)
            break;
        place = previous;
    }
}

std::vector<MxfKeyMend> PartitionsBack::InFileOrder(std::vector<MxfKeyMend> mends,
                                                    std::vector<std::string>* words) const
{
    if (file.Failed())
        mends.clear();
    std::reverse(mends.begin(), mends.end());
    std::reverse(words->begin(), words->end());
    return mends;
}

} // namespace

bool IsAes3Element(const std::array<std::uint8_t, 16>& key)
{
    return IsSoundElement(key) && key[12] == 0x06 && key[14] == 0x10;
}

bool MxfHoldsD10Pictures(const std::string& path)
{
    WalkedFile walked(path);
    if (!walked.Opened() || walked.Size() <= 0)
        return false;
    Window& file = walked.File();
    const std::int64_t header = HeaderPartitionAt(file);
    // The pack's fixed fields and operational pattern (80 bytes), then its
    // essence containers: a count, an item size of 16, the labels.
    constexpr std::uint64_t kFixed = 80;
    constexpr std::uint64_t kMostPack = 1 << 16;
    Klv pack;
    if (header < 0 || !ReadKlv(file, header, &pack) || pack.length < kFixed + 8 || pack.length > kMostPack)
        return false;
    std::size_t got = 0;
    const std::uint8_t* value = file.At(pack.value, static_cast<std::size_t>(pack.length), &got);
    if (!value || got != pack.length)
        return false;
    const auto big32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(value[at]) << 24 | static_cast<std::uint32_t>(value[at + 1]) << 16 |
               static_cast<std::uint32_t>(value[at + 2]) << 8 | value[at + 3];
    };
    if (big32(kFixed + 4) != 16)
        return false;
    // The D-10 mapping's label: 06.0E.2B.34.04.01.01.xx.0D.01.03.01.02.01.xx.xx.
    static constexpr std::uint8_t kD10[] = {0x0D, 0x01, 0x03, 0x01, 0x02, 0x01};
    const std::uint64_t count = big32(kFixed);
    for (std::uint64_t i = 0; i < count && kFixed + 8 + (i + 1) * 16 <= got; ++i)
        if (std::memcmp(value + kFixed + 8 + i * 16 + 8, kD10, sizeof kD10) == 0)
            return true;
    return false;
}

MxfSoundLayout ReadMxfSoundLayout(const std::string& path)
{
    MxfSoundLayout found;
    WalkedFile walked(path);
    if (!walked.Opened() || walked.Size() <= 0)
        return found;
    Window& file = walked.File();
    const std::int64_t size = walked.Size();
    const std::int64_t header = HeaderPartitionAt(file);
    constexpr std::size_t kElements = 3;
    bool inMetadata = true;
    // The header metadata ends at the essence or at the next partition; a
    // private set whose key is a UUID is passed over by its length. The walk
    // reads on past partitions and index table segments to the first elements.
    for (std::int64_t next = header; header >= 0 && next < size;) {
        Klv klv;
        if (!ReadKlv(file, next, &klv)) {
            std::int64_t value = 0;
            next = inMetadata ? DamagedKeyEnd(file, next, size, &value) : -1;
            if (next < 0)
                break;
            continue;
        }
        const bool essence = (klv.key[4] == 0x01 && klv.key[5] == 0x02) || IsSystemItem(klv.key);
        inMetadata = inMetadata && !essence && !(IsPartitionPack(klv.key) && next != header);
        // A set of the metadata may be followed by a private one, whose key is a UUID.
        const bool believed = klv.End() == size || (klv.End() < size && (inMetadata || KeyAt(file, klv.End())));
        if (!believed || (essence && !IsSoundElement(klv.key)) ||
            (essence && !found.elementBytes.empty() && klv.key != found.elementKey))
            break;
        if (inMetadata && IsSoundDescriptor(klv.key)) {
            MxfSoundDescriptor descriptor;
            ReadSoundFrameTags(file, klv, &descriptor.channels, &descriptor.bits, &descriptor.blockAlign);
            ReadSoundRateTags(file, klv, &descriptor.rate, &descriptor.bytesASecond);
            found.descriptors.push_back(descriptor);
        } else if (std::uint64_t rate = 0; !inMetadata && IsStructure(klv.key) && klv.key[13] == 0x10 &&
                                           found.unitRate == 0 &&
                                           LocalTag(file, klv.value, klv.length, 0x3F0B, 8, &rate, "index edit rate")) {
            found.unitRate = rate;
        } else if (essence) {
            RecordElementLength(klv.key, next, klv.value);
            found.elementKey = klv.key;
            found.elementBytes.push_back(static_cast<std::int64_t>(klv.length));
            if (found.elementBytes.size() == kElements)
                break;
        }
        next = klv.End();
    }
    if (file.Failed())
        found = MxfSoundLayout();
    return found;
}

std::vector<MxfKeyMend> MxfBodySidMends(const std::string& path, std::vector<std::string>* words)
{
    std::vector<MxfKeyMend> mends;
    PartitionsBack partitions(path);
    if (!partitions.Read())
        return mends;
    Window& file = partitions.file;
    const std::int64_t size = partitions.size;
    const std::int64_t header = partitions.header;
    const std::uint64_t footer = partitions.footer;
    // A partition pack's BodySID lies at byte 60 of its value.
    constexpr std::int64_t kBodySidAt = 60;
    // The essence containers the content storage of each copy of the header
    // metadata (the header's, a closed footer's) lists, by their BodySIDs.
    std::set<std::uint64_t> listed;
    const auto listFrom = [&](std::int64_t next) {
        while (next < size) {
            Klv klv;
            if (!ReadKlv(file, next, &klv)) {
                std::int64_t value = 0;
                next = DamagedKeyEnd(file, next, size, &value);
                if (next < 0)
                    return;
                continue;
            }
            if ((klv.key[4] == 0x01 && klv.key[5] == 0x02) || IsSystemItem(klv.key) || IsPartitionPack(klv.key) ||
                klv.End() > size)
                return;
            if (std::uint64_t sid = 0;
                IsMetadataSet(klv.key) && klv.key[13] == 0x01 && klv.key[14] == 0x23 &&
                LocalTag(file, klv.value, klv.length, 0x3F07, 4, &sid, "essence container BodySID"))
                listed.insert(sid);
            next = klv.End();
        }
    };
    listFrom(partitions.headerPack.End());
    if (footer == 0 || footer > static_cast<std::uint64_t>(size - header))
        return mends;
    if (Klv footerPack; ReadKlv(file, header + static_cast<std::int64_t>(footer), &footerPack) &&
                        IsPartitionPack(footerPack.key) && footerPack.End() <= size)
        listFrom(footerPack.End());
    if (listed.size() != 1)
        return mends;
    const std::uint64_t sid = *listed.begin();
    partitions.Walk([&](const Klv& pack, std::int64_t at) {
        std::uint8_t sidBytes[4] = {};
        if (pack.key[13] != 0x04 && file.Peek(pack.value + kBodySidAt, sidBytes, sizeof sidBytes)) {
            const std::uint32_t own =
                platform::DeclaredBE32(pack.key[13] == 0x02 ? "header partition BodySID" : "body partition BodySID",
                                       sidBytes, static_cast<std::uint64_t>(pack.value + kBodySidAt));
            // The packets after it up to its first essence element: its header metadata, index or fill.
            bool essence = false;
            Klv klv;
            for (std::int64_t next = pack.End(); own != sid && next < size && ReadKlv(file, next, &klv);
                 next = klv.End()) {
                essence = (klv.key[4] == 0x01 && klv.key[5] == 0x02) || IsSystemItem(klv.key);
                if (essence || IsPartitionPack(klv.key) || klv.End() > size)
                    break;
            }
            if (essence) {
                MxfKeyMend mend{pack.value + kBodySidAt, {}};
                for (int shift = 24; shift >= 0; shift -= 8)
                    mend.bytes.push_back(static_cast<std::uint8_t>(sid >> shift));
                mends.push_back(std::move(mend));
                words->push_back("in \"" + path + "\", the partition pack at byte " + Grouped(at) +
                                 " gives its essence a BodySID of " + std::to_string(own) +
                                 ", which names none of the essence containers its header lists: its essence is "
                                 "read as that of the one it lists, of BodySID " +
                                 std::to_string(sid));
            }
        }
    });
    return partitions.InFileOrder(std::move(mends), words);
}

namespace {

// A partition pack's byte counts of the header metadata and of the index
// table segments after it, which the walks pass over packet by packet, are
// held to those packets: each counts from the pack's end (or from the end
// of a fill after it, as some writers count) to where they end, or to the
// end of a fill after them. One the packets do not bear out is named.
void HoldPartitionByteCounts(PartitionsBack& partitions, const std::string& path, const Klv& packAt, std::int64_t at,
                             std::vector<std::string>* words)
{
    constexpr std::int64_t kHeaderBytesAt = 32, kIndexBytesAt = 40;
    Window& file = partitions.file;
    const std::int64_t size = partitions.size;
    std::uint8_t counts[16] = {};
    if (!file.Peek(packAt.value + kHeaderBytesAt, counts, sizeof counts))
        return;
    const std::uint8_t kind = packAt.key[13];
    const std::uint64_t headerBytes =
        platform::DeclaredBE64(kind == 0x02   ? "header partition HeaderByteCount"
                               : kind == 0x03 ? "body partition HeaderByteCount"
                                              : "footer partition HeaderByteCount",
                               counts, static_cast<std::uint64_t>(packAt.value + kHeaderBytesAt));
    const std::uint64_t indexBytes =
        platform::DeclaredBE64(kind == 0x02   ? "header partition IndexByteCount"
                               : kind == 0x03 ? "body partition IndexByteCount"
                                              : "footer partition IndexByteCount",
                               counts + 8, static_cast<std::uint64_t>(packAt.value + kIndexBytesAt));
    // The packets after the pack up to the essence, another partition or the
    // random index: where each starts, where the header metadata (a primer and
    // sets) ends, and where the index table segments start and end.
    std::vector<std::int64_t> starts;
    std::int64_t metadataEnd = -1, indexStart = -1, indexEnd = -1, stop = packAt.End();
    bool leadingFill = false;
    for (; stop < size;) {
        Klv klv;
        std::int64_t unused = 0;
        const bool read = ReadKlv(file, stop, &klv) && klv.End() <= size;
        // A private packet, whose key is a UUID, which either count may hold, as one may a fill.
        const std::int64_t privateEnd = !read && indexStart < 0 ? DamagedKeyEnd(file, stop, size, &unused) : -1;
        if (!read && privateEnd < 0)
            return; // a packet the walk cannot read: the counts are held to none
        const bool index = read && IsStructure(klv.key) && klv.key[13] == 0x10;
        const bool metadata = read && !index && klv.key[4] == 0x02 &&
                              (klv.key[5] == 0x53 || (IsStructure(klv.key) && klv.key[13] == 0x05));
        if (read && !IsFill(klv.key) && !index && !metadata)
            break;
        leadingFill = leadingFill || (starts.empty() && read && IsFill(klv.key));
        starts.push_back(stop);
        const std::int64_t end = read ? klv.End() : privateEnd;
        if (metadata && indexStart < 0)
            metadataEnd = end;
        if (index && indexStart < 0)
            indexStart = stop;
        if (index)
            indexEnd = end;
        stop = end;
    }
    starts.push_back(stop);
    const auto isStart = [&](std::int64_t place) {
        return std::find(starts.begin(), starts.end(), place) != starts.end();
    };
    const std::int64_t from = packAt.End();
    const std::int64_t metadataFrom = leadingFill && starts.size() > 1 ? starts[1] : from;
    const std::int64_t metadataTo = indexStart >= 0 ? indexStart : stop;
    // Counted from `base`, `bytes` end on a packet between `least` and `most`.
    const auto endsBetween = [&](std::int64_t base, std::uint64_t bytes, std::int64_t least, std::int64_t most) {
        return bytes <= static_cast<std::uint64_t>(size - base) &&
               base + static_cast<std::int64_t>(bytes) >= least &&
               base + static_cast<std::int64_t>(bytes) <= most && isStart(base + static_cast<std::int64_t>(bytes));
    };
    const bool headerHeld = metadataEnd < 0 ? headerBytes == 0
                                            : endsBetween(from, headerBytes, metadataEnd, metadataTo) ||
                                                  endsBetween(metadataFrom, headerBytes, metadataEnd, metadataTo);
    bool indexHeld = indexStart < 0 && indexBytes == 0;
    for (const std::int64_t base : starts)
        indexHeld = indexHeld || (indexStart >= 0 && base <= indexStart && base >= std::max(from, metadataEnd) &&
                                  endsBetween(base, indexBytes, indexEnd, stop));
    const std::string where = "in \"" + path + "\", the partition pack at byte " + Grouped(at) + " gives ";
    const auto counted = [](std::uint64_t bytes) {
        return Grouped(static_cast<std::int64_t>(
            std::min<std::uint64_t>(bytes, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))));
    };
    if (!headerHeld)
        words->push_back(where + counted(headerBytes) + " bytes of header metadata, where " +
                         (metadataEnd < 0 ? std::string("none follows it")
                                          : "its header metadata ends at byte " + Grouped(metadataEnd)) +
                         ": its packets are read as they lie");
    if (!indexHeld)
        words->push_back(
            where + counted(indexBytes) + " bytes of index table segments, where " +
            (indexStart < 0 ? std::string("none follows it") : "they end at byte " + Grouped(indexEnd)) +
            ": its packets are read as they lie");
}

} // namespace

std::vector<MxfKeyMend> MxfIndexEntryMends(const std::string& path, std::vector<std::string>* words)
{
    std::vector<MxfKeyMend> mends;
    PartitionsBack partitions(path);
    if (!partitions.Read())
        return mends;
    Window& file = partitions.file;
    const std::int64_t size = partitions.size;
    // The entry array's tag: its count and each entry's bytes, then the entries.
    constexpr std::size_t kEntryHead = 8, kLeastEntry = 11;
    constexpr std::uint64_t kMostSet = 1 << 17;
    // Each partition's index table segments, between its pack and its first essence element.
    const auto mendFrom = [&](std::int64_t next) {
        for (Klv klv; next < size && ReadKlv(file, next, &klv) && klv.End() <= size; next = klv.End()) {
            if ((klv.key[4] == 0x01 && klv.key[5] == 0x02) || IsSystemItem(klv.key) || IsPartitionPack(klv.key))
                return;
            std::size_t got = 0;
            const std::uint8_t* value =
                IsStructure(klv.key) && klv.key[13] == 0x10 && klv.length <= kMostSet
                    ? file.At(klv.value, static_cast<std::size_t>(klv.length), &got)
                    : nullptr;
            std::uint64_t duration = 0;
            std::int64_t durationAt = -1;
            std::uint32_t entries = 0; // the entries its entry array holds
            for (std::size_t i = 0, length = 0; value && got == klv.length && i + 4 <= got; i += 4 + length) {
                const unsigned tag = static_cast<unsigned>(value[i] << 8 | value[i + 1]);
                length = static_cast<std::size_t>(value[i + 2] << 8 | value[i + 3]);
                if (length > got - i - 4)
                    break;
                const std::uint64_t place = static_cast<std::uint64_t>(klv.value) + i + 4;
                if (tag == 0x3F0D && length == 8) {
                    duration = platform::DeclaredBE64("index duration", value + i + 4, place);
                    durationAt = static_cast<std::int64_t>(place);
                }
                if (tag != 0x3F0A || length < kEntryHead)
                    continue;
                const std::uint32_t count = platform::DeclaredBE32("index entry count", value + i + 4, place);
                const std::uint32_t each = platform::DeclaredBE32("index entry bytes", value + i + 8, place + 4);
                const std::size_t held = length - kEntryHead;
                entries = count;
                if (each >= kLeastEntry && kEntryHead + std::size_t{count} * each == length)
                    continue;
                // The entries the array's bytes hold: at the size it gives, else its count's share of them.
                std::uint32_t heldCount = count, heldEach = each;
                if (each >= kLeastEntry && held % each == 0)
                    heldCount = static_cast<std::uint32_t>(held / each);
                else if (count > 0 && held % count == 0 && held / count >= kLeastEntry)
                    heldEach = static_cast<std::uint32_t>(held / count);
                else
                    break;
                entries = heldCount;
                MxfKeyMend mend{static_cast<std::int64_t>(place), {}};
                for (const std::uint32_t field : {heldCount, heldEach})
                    for (int shift = 24; shift >= 0; shift -= 8)
                        mend.bytes.push_back(static_cast<std::uint8_t>(field >> shift));
                mends.push_back(std::move(mend));
                words->push_back("in \"" + path + "\", the index table segment at byte " + Grouped(next) +
                                 " gives " + std::to_string(count) + " entries of " + std::to_string(each) +
                                 " bytes, which its entry array's " + Grouped(static_cast<std::int64_t>(held)) +
                                 " bytes do not hold: it is read as the " + std::to_string(heldCount) +
                                 " entries of " + std::to_string(heldEach) + " bytes they hold");
            }
            // A duration past the edit units its entries give, one each.
            if (durationAt >= 0 && entries > 0 && duration > entries) {
                MxfKeyMend mend{durationAt, {}};
                for (int shift = 56; shift >= 0; shift -= 8)
                    mend.bytes.push_back(static_cast<std::uint8_t>(std::uint64_t{entries} >> shift));
                mends.push_back(std::move(mend));
                words->push_back("in \"" + path + "\", the index table segment at byte " + Grouped(next) +
                                 " gives a duration of " + std::to_string(duration) + " edit units, where its " +
                                 std::to_string(entries) + " entries give one each: it is read as the " +
                                 std::to_string(entries) + " they give");
            }
        }
    };
    partitions.Walk([&](const Klv& pack, std::int64_t at) {
        HoldPartitionByteCounts(partitions, path, pack, at, words);
        mendFrom(pack.End());
    });
    return partitions.InFileOrder(std::move(mends), words);
}

namespace {

// An AES3 element's header, and its sample frame: a 4-byte word for each of eight channels.
constexpr std::int64_t kAes3Header = 4;
constexpr std::int64_t kAes3Frame = 8 * 4;

// What an index table segment says of its edit units: the first and how many,
// and of each entry, where its edit unit starts in the essence container's stream.
struct IndexSegment {
    std::int64_t at = 0; // its key
    std::uint64_t start = 0, duration = 0;
    std::vector<std::uint64_t> offsets;
    // Of each entry, its temporal and key-frame offsets (signed) and its flags.
    struct Entry {
        int temporal = 0, keyFrame = 0;
        std::uint8_t flags = 0;
    };
    std::vector<Entry> entries;
    bool entriesContradicted = false; // its entry array's count and bytes do not fill its tag
};

// Reads the index table segment `set` whose key lies at `at`: false where it gives no duration.
bool ReadIndexSegment(Window& file, const Klv& set, std::int64_t at, IndexSegment* segment)
{
    segment->at = at;
    LocalTag(file, set.value, set.length, 0x3F0C, 8, &segment->start, "index start position");
    if (!LocalTag(file, set.value, set.length, 0x3F0D, 8, &segment->duration, "index duration"))
        return false;
    // The entry array's tag: its count and each entry's bytes, then the entries,
    // each a temporal offset, a key-frame offset and flags before its stream offset.
    constexpr std::uint64_t kMostSet = 1 << 17;
    constexpr std::size_t kEntryHead = 8, kLeastEntry = 11, kStreamOffsetAt = 3;
    std::size_t got = 0;
    const std::uint8_t* value =
        set.length <= kMostSet ? file.At(set.value, static_cast<std::size_t>(set.length), &got) : nullptr;
    if (!value || got != set.length)
        return true;
    for (std::size_t i = 0; i + 4 <= got;) {
        const unsigned tag = static_cast<unsigned>(value[i] << 8 | value[i + 1]);
        const std::size_t length = static_cast<std::size_t>(value[i + 2] << 8 | value[i + 3]);
        if (length > got - i - 4)
            break;
        if (tag == 0x3F0A && length >= kEntryHead) {
            const std::uint64_t place = static_cast<std::uint64_t>(set.value) + i + 4;
            const std::uint32_t count = platform::DeclaredBE32("index entry count", value + i + 4, place);
            const std::uint32_t each = platform::DeclaredBE32("index entry bytes", value + i + 8, place + 4);
            // The entries are read only where the tag holds them as its count and bytes lay them out.
            if (each < kLeastEntry || count > (length - kEntryHead) / each ||
                kEntryHead + std::size_t{count} * each != length) {
                segment->entriesContradicted = true;
                break;
            }
            segment->offsets.reserve(count);
            segment->entries.reserve(count);
            const auto signedByte = [](std::uint8_t byte) { return byte < 0x80 ? int{byte} : int{byte} - 0x100; };
            for (std::size_t e = 0; e < count; ++e) {
                const std::size_t from = i + 4 + kEntryHead + e * each;
                const std::uint64_t place = static_cast<std::uint64_t>(set.value) + from;
                segment->entries.push_back(
                    {signedByte(platform::DeclaredU8("index entry temporal offset", value + from, place)),
                     signedByte(platform::DeclaredU8("index entry key-frame offset", value + from + 1, place + 1)),
                     platform::DeclaredU8("index entry flags", value + from + 2, place + 2)});
                const std::size_t entry = from + kStreamOffsetAt;
                segment->offsets.push_back(platform::DeclaredBE64("index entry stream offset", value + entry,
                                                                  static_cast<std::uint64_t>(set.value) + entry));
            }
            break;
        }
        i += 4 + length;
    }
    return true;
}

} // namespace

std::int64_t SoundElementFrames(const std::array<std::uint8_t, 16>& key, std::int64_t bytes, int frameBytes)
{
    if (IsAes3Element(key))
        return bytes > kAes3Header ? (bytes - kAes3Header) / kAes3Frame : 0;
    return frameBytes > 0 && bytes > 0 ? bytes / frameBytes : 0;
}

std::size_t UnpackAes3(const std::uint8_t* element, std::size_t bytes, int channels, int bits, std::uint8_t* out)
{
    if (channels < 1 || channels > 8 || bytes < static_cast<std::size_t>(kAes3Header))
        return 0;
    const std::size_t frames = (bytes - kAes3Header) / kAes3Frame;
    std::uint8_t* to = out;
    for (std::size_t f = 0; f < frames; ++f) {
        const std::uint8_t* word = element + kAes3Header + f * kAes3Frame;
        for (int c = 0; c < channels; ++c, word += 4) {
            const std::uint32_t value = static_cast<std::uint32_t>(word[0]) | static_cast<std::uint32_t>(word[1]) << 8 |
                                        static_cast<std::uint32_t>(word[2]) << 16 |
                                        static_cast<std::uint32_t>(word[3]) << 24;
            // The word's bits 4 to 27 hold the sample, its most significant bit highest.
            if (bits > 16) {
                const std::uint32_t sample = value >> 4 & 0xFFFFFF;
                *to++ = static_cast<std::uint8_t>(sample);
                *to++ = static_cast<std::uint8_t>(sample >> 8);
                *to++ = static_cast<std::uint8_t>(sample >> 16);
            } else {
                const std::uint32_t sample = value >> 12 & 0xFFFF;
                *to++ = static_cast<std::uint8_t>(sample);
                *to++ = static_cast<std::uint8_t>(sample >> 8);
            }
        }
    }
    return static_cast<std::size_t>(to - out);
}

bool ReadKlvHead(const std::uint8_t* head, std::size_t got, KlvHead* klv)
{
    std::uint64_t length = 0;
    unsigned used = 0;
    if (got < 17 || std::memcmp(head, kKeyPrefix, 4) != 0 || !aafsdk::klv::GetBER(head + 16, got - 16, length, used))
        return false;
    std::memcpy(klv->key.data(), head, 16);
    klv->length = length;
    klv->bytes = 16 + used;
    return true;
}

namespace {

bool WalkFrames(Window& file, std::int64_t size, std::int64_t header, const Klv& picture, MxfFrameOrder order,
                MxfFrames* frames);

} // namespace

bool ReadMxfFrames(const std::string& path, std::int64_t firstKey, MxfFrameOrder order, MxfFrames* frames)
{
    *frames = MxfFrames();
    WalkedFile walked(path);
    if (!walked.Opened())
        return false;
    Window& file = walked.File();
    const std::int64_t size = walked.Size();
    const auto done = [&](bool ok) { return walked.Done(ok, frames); };
    Klv picture;
    if (size <= 0 || !ReadKlv(file, firstKey, &picture) || !IsPictureElement(picture.key))
        return done(false);
    const std::int64_t header = HeaderPartitionAt(file);
    if (header < 0)
        return done(false);
    return done(WalkFrames(file, size, header, picture, order, frames));
}

namespace {

// The packets the walk passes after the first picture, in the order of the
// file: the content packages are made of them once the walk has seen them
// all. An element whose key or length is damaged stays one element of the
// file, so that the package of a lost picture keeps its frame's place.
struct Element {
    std::array<std::uint8_t, 16> key{};
    std::int64_t at = 0;
    std::int64_t bytes = -1; // its value's, where its length ends on a key
    bool damaged = false;    // its key (or its length's first byte) is no SMPTE label's
    std::int64_t value = 0;  // where its value starts
    std::int64_t span = 0;   // the bytes from there to where the walk read on
    bool lengthUnread = false; // its key was read, but no BER length after it
};
struct Walked {
    Element element;
    bool system = false;    // a system item's packet
    bool structure = false; // a partition pack, index table segment or the like
    long long frame = -1;   // of the track's own picture, its coded frame
};

// A content package of the packets walked.
struct Package {
    std::int64_t at = 0; // its first packet
    int pictures = 0;
    std::vector<const Element*> elements; // of the packets the walk passed
    bool afterStructure = false; // a partition or index lies between it and the package before it
};

// How a step of the walk over the packets leaves it: walking on, at its end, or failed.
enum class Step { On, Ended, Failed };

// A walk over the packets of an MXF file from its header partition on, the
// content packages made of them, and the frames they give in their order.
struct FrameWalk {
    FrameWalk(Window& file, std::int64_t size, std::int64_t header, const Klv& picture, MxfFrameOrder order,
              MxfFrames* frames)
        : file(file), size(size), header(header), picture(picture), order(order), frames(frames), coded(frames->coded)
    {
    }

    bool ReadPackets();
    Step PassUnreadPacket(std::int64_t& next);
    Step PassPacket(const Klv& klv, std::int64_t& next);
    void MakePackages();
    void HoldIndexToPackages();
    bool ReadElementKinds();
    void PlaceElements();
    bool OrderShownFrames();
    bool CloseUpLostPictures();

    void sayOfLast(std::string said, std::string saidAfter);
    void passDamagedPartition(std::int64_t at, std::int64_t after, const char* damaged);
    void passDamagedKey(std::int64_t at, std::int64_t value, std::int64_t after);
    std::int64_t berBytesFor(const std::array<std::uint8_t, 16>& key) const;
    void addOwn(std::int64_t at, std::int64_t bytes);
    bool privateSetAt(std::int64_t at);
    bool firstPictureAt(std::int64_t at);
    bool isUnknown(const Element* element);
    const Element* unknownIn(const Package& package);
    long long unit(std::size_t k) const;

    Window& file;
    const std::int64_t size;
    const std::int64_t header;
    const Klv& picture;
    const MxfFrameOrder order;
    MxfFrames* frames;
    std::vector<MxfFrames::Coded>& coded;
    std::vector<Walked> walkedPackets;
    // Of the packets whose damage the user is told of, by their place among
    // them, the words: the content package it lies in goes between the two.
    std::map<std::size_t, std::pair<std::string, std::string>> damageWords;
    // Whether the walk has passed the header metadata: it has read a system item or an essence element.
    bool started = false;
    // Whether it reads a partition's metadata, whose private sets' keys are no
    // SMPTE labels but UUIDs (their first byte's high bit set): none of the essence's.
    bool inMetadata = true;
    std::vector<std::int64_t> indexUnitBytes; // of each index table segment of edit units of one byte count
    std::vector<IndexSegment> indexSegments;
    // Picture elements beside the track's own: another track's, or one damaged key.
    std::vector<std::array<std::uint8_t, 16>> otherPictures;
    // The BER length's bytes of the element last read whole, which stand for those of one whose length is damaged.
    std::int64_t berBytes = 4;
    // Those of the element of each key last read whole: writers give a
    // picture's and a sound's lengths other widths.
    std::map<std::array<std::uint8_t, 16>, std::int64_t> berBytesOf;
    std::vector<Package> packages;
    std::vector<long long> unitOf; // of each coded frame, its package; -1 outside one
    // Of each packet whose damage is named, its words' place in `frames->damage`.
    std::map<const Element*, std::size_t> damageSaid;
    // How many packages hold each element key: one that a single package of
    // several holds is a damaged key, which stands for an element of unknown kind.
    std::map<std::array<std::uint8_t, 16>, std::size_t> held;
    // Frames are placed by their packages where every picture lies in one of its
    // own; else by their order.
    bool byPackage = false;
    // The packages without their picture whose element of unknown kind stands in its place.
    std::map<long long, std::int64_t> lostPictures;
    std::vector<std::size_t> lostElements; // packages that hold their picture and an element of unknown kind
};

void FrameWalk::sayOfLast(std::string said, std::string saidAfter)
{
    damageWords[walkedPackets.size() - 1] = {std::move(said), std::move(saidAfter)};
}

// A partition pack whose key or length is damaged, its value's place of
// its own telling what it is: passed over as the pack it is.
void FrameWalk::passDamagedPartition(std::int64_t at, std::int64_t after, const char* damaged)
{
    walkedPackets.push_back({{{}, at, -1, true, at, after - at}, false, true, -1});
    sayOfLast("the partition pack at byte " + Grouped(at),
              std::string(" has a damaged ") + damaged +
                  ": it is passed over, and the walk resumes at the next key, at byte " + Grouped(after));
    inMetadata = true;
}

// A packet at `at` whose key is damaged but whose length, its value at
// `value`, ends on the next key at `after`: an element of unknown kind.
void FrameWalk::passDamagedKey(std::int64_t at, std::int64_t value, std::int64_t after)
{
    if (PartitionPackValueAt(file, value, at, header)) {
        passDamagedPartition(at, after, "key");
        return;
    }
    walkedPackets.push_back({{{}, at, after - value, true, value, after - value}, false, false, -1});
    sayOfLast("the packet at byte " + Grouped(at),
              " has a damaged key: it is passed over, and the walk resumes at the next key, at byte " +
                  Grouped(after));
}

std::int64_t FrameWalk::berBytesFor(const std::array<std::uint8_t, 16>& key) const
{
    const auto width = berBytesOf.find(key);
    return width != berBytesOf.end() ? width->second : berBytes;
}

void FrameWalk::addOwn(std::int64_t at, std::int64_t bytes)
{
    coded.push_back({at, bytes});
    walkedPackets.back().frame = static_cast<long long>(coded.size()) - 1;
}

bool FrameWalk::privateSetAt(std::int64_t at)
{
    std::uint8_t first = 0;
    return inMetadata && file.Peek(at, &first, 1) && (first & 0x80) != 0;
}

// Whether the packet at `at` is the first picture's, its key damaged in one
// byte (or its length): the essence starts there, not the header metadata.
bool FrameWalk::firstPictureAt(std::int64_t at)
{
    std::array<std::uint8_t, 16> key{};
    if (started || !file.Peek(at, key.data(), key.size()))
        return false;
    int apart = 0;
    for (std::size_t i = 0; i < key.size(); ++i)
        apart += key[i] != picture.key[i];
    if (apart > 1)
        return false;
    started = true;
    inMetadata = false;
    return true;
}

// The packets of the partitions, in the order of the file.
bool FrameWalk::ReadPackets()
{
    for (std::int64_t next = header; next < size;) {
        Klv klv;
        const Step step = ReadKlv(file, next, &klv) ? PassPacket(klv, next) : PassUnreadPacket(next);
        if (step == Step::Failed)
            return false;
        if (step == Step::Ended)
            break;
    }
    return true;
}

// A packet at `next` whose key or length does not read.
Step FrameWalk::PassUnreadPacket(std::int64_t& next)
{
    // No key or no length starts here. A packet whose key is no SMPTE
    // label's but whose length ends on a key is a private set of the
    // header metadata before the essence, or an element whose key is
    // damaged after it.
    std::int64_t damagedValue = 0;
    if (const std::int64_t after = DamagedKeyEnd(file, next, size, &damagedValue); after > 0) {
        if ((firstPictureAt(next) || started) && !privateSetAt(next))
            passDamagedKey(next, damagedValue, after);
        next = after;
        return Step::On;
    }
    // A key whose BER length is none: the element is read up to the next
    // packet the walk finds. A partition pack's value gives its own
    // place, whatever the width of its length.
    bool partition = false;
    for (std::int64_t bytes = 1; bytes <= 8 && !partition && KeyAt(file, next); ++bytes)
        partition = PartitionPackValueAt(file, next + 17 + bytes, next, header);
    if (!partition && !firstPictureAt(next) && !started)
        return Step::Failed;
    const std::int64_t found = NextPacket(file, next + 1, size);
    if (found < 0) {
        frames->cut = true;
        return Step::Ended;
    }
    if (partition) {
        passDamagedPartition(next, found, "length");
        next = found;
        return Step::On;
    }
    // Its key, where it is whole, keeps the element's kind: a sound
    // element's sound is silent over it; a picture, or an element whose
    // key is damaged too, is of unknown kind.
    std::array<std::uint8_t, 16> key{};
    const bool keyRead = file.Peek(next, key.data(), key.size()) && KeyAt(file, next) &&
                         key != picture.key && !IsStructure(key) && !IsSystemItem(key);
    const bool sound = keyRead && IsSoundElement(key);
    const std::int64_t value = std::min(next + 16 + berBytesFor(key), found);
    walkedPackets.push_back({{keyRead ? key : std::array<std::uint8_t, 16>{}, next,
                              keyRead ? -1 : found - value, !keyRead, value, found - value, KeyAt(file, next)},
                             false,
                             false,
                             -1});
    sayOfLast("the packet at byte " + Grouped(next),
              " has a damaged length" +
                  std::string(sound ? ": its sound is silent, the sound after it keeping its place, and"
                                    : ": it is passed over, and") +
                  " the walk resumes at the next key, at byte " + Grouped(found));
    next = found;
    return Step::On;
}

// The packet `klv` at `next`, whose key and length read.
Step FrameWalk::PassPacket(const Klv& klv, std::int64_t& next)
{
    const bool own = klv.key == picture.key;
    const bool system = IsSystemItem(klv.key);
    // A partition pack whose key is damaged after its first four bytes is
    // known by its value, which gives its own place.
    const bool structure =
        IsStructure(klv.key) || (started && !own && !system && klv.key[4] != 0x01 && klv.length >= 16 &&
                                 PartitionPackValueAt(file, klv.value, next, header));
    if (structure && !IsStructure(klv.key) && started)
        frames->damage.push_back("the partition pack at byte " + Grouped(next) +
                                 " has a damaged key: it is passed over");
    const bool essenceElement =
        own || system || (klv.key[4] == 0x01 && klv.key[5] == 0x02) || (!started && firstPictureAt(next));
    started = started || essenceElement;
    // A partition's header metadata, after its partition pack, ends at the essence.
    inMetadata = essenceElement ? false : inMetadata || structure || klv.key[5] == 0x53;
    if (!own && IsPictureElement(klv.key) && std::memcmp(klv.key.data(), picture.key.data(), 12) == 0)
        otherPictures.push_back(klv.key);
    const std::int64_t end = klv.End();
    const bool believed = end == size || (end < size && KeyAt(file, end));
    // Header metadata sets and fill belong to no content package.
    const bool listed = started && !IsFill(klv.key) && !(klv.key[4] == 0x02 && klv.key[5] == 0x53);
    if (listed && !structure)
        RecordElementLength(klv.key, next, klv.value);
    if (listed)
        walkedPackets.push_back({{klv.key, next, believed ? static_cast<std::int64_t>(klv.length) : -1, false,
                                  klv.value, believed ? static_cast<std::int64_t>(klv.length) : 0},
                                 system,
                                 structure,
                                 -1});
    // An index table segment of edit units of one byte count (0: of variable ones).
    if (std::uint64_t unitBytes = 0; structure && klv.key[13] == 0x10 && believed &&
                                     LocalTag(file, klv.value, klv.length, 0x3F05, 4, &unitBytes, "index edit unit bytes") && unitBytes > 0)
        indexUnitBytes.push_back(static_cast<std::int64_t>(unitBytes));
    // A picture descriptor (generic, CDCI, RGBA or MPEG) of the header metadata, before the essence.
    if (std::uint64_t units = 0; !started && believed && frames->containerDuration < 0 && IsMetadataSet(klv.key) &&
                                 klv.key[13] == 0x01 &&
                                 (klv.key[14] == 0x27 || klv.key[14] == 0x28 || klv.key[14] == 0x29 ||
                                  klv.key[14] == 0x51) &&
                                 LocalTag(file, klv.value, klv.length, 0x3002, 8, &units,
                                          "picture descriptor container duration"))
        frames->containerDuration =
            static_cast<long long>(std::min<std::uint64_t>(units, std::numeric_limits<long long>::max()));
    // A sound descriptor of the header metadata, before the essence.
    if (std::uint64_t units = 0; !started && believed && IsSoundDescriptor(klv.key) &&
                                 LocalTag(file, klv.value, klv.length, 0x3002, 8, &units,
                                          "sound descriptor container duration"))
        frames->soundContainerDurations.push_back(
            static_cast<long long>(std::min<std::uint64_t>(units, std::numeric_limits<long long>::max())));
    if (IndexSegment segment; structure && klv.key[13] == 0x10 && believed && IsStructure(klv.key) &&
                              ReadIndexSegment(file, klv, next, &segment))
        indexSegments.push_back(std::move(segment));
    if (believed) {
        if (own)
            addOwn(klv.value, static_cast<std::int64_t>(klv.length));
        if (listed && !structure)
            berBytes = berBytesOf[klv.key] = klv.value - next - 16;
        next = end;
        return Step::On;
    }
    // A key damaged in its first bytes, whose length still ends on the next
    // key: that packet is passed over, and the one before it is whole.
    std::int64_t damagedValue = 0;
    if (const std::int64_t after = DamagedKeyEnd(file, end, size, &damagedValue); after > 0) {
        if (own)
            addOwn(klv.value, static_cast<std::int64_t>(klv.length));
        if (listed) {
            walkedPackets.back().element.bytes = static_cast<std::int64_t>(klv.length);
            walkedPackets.back().element.span = static_cast<std::int64_t>(klv.length);
        }
        if ((firstPictureAt(end) || started) && !privateSetAt(end))
            passDamagedKey(end, damagedValue, after);
        next = after;
        return Step::On;
    }
    // A BER length of another width than the elements' before it has its
    // first byte damaged: the value starts where theirs do.
    const std::int64_t valueAt = listed && !structure && klv.value - next - 16 != berBytesFor(klv.key)
                                     ? next + 16 + berBytesFor(klv.key)
                                     : klv.value;
    const std::int64_t found = NextPacket(file, std::min(valueAt, klv.value), size);
    if (found < 0 || found < valueAt) {
        // Nothing follows that the file holds whole: it ends inside this packet (a cut copy).
        frames->cut = true;
        return Step::Ended;
    }
    // A frame's value is what lies up to that packet; a sound element's sound is silent over it.
    if (own)
        addOwn(valueAt, found - valueAt);
    if (listed) {
        walkedPackets.back().element.value = valueAt;
        walkedPackets.back().element.span = found - valueAt;
    }
    const bool sound = listed && !own && IsSoundElement(klv.key);
    const auto claimed = static_cast<std::int64_t>(
        std::min<std::uint64_t>(klv.length, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
    std::string said = "the packet at byte " + Grouped(next);
    std::string saidAfter = " claims " + Grouped(claimed) +
                            " bytes, which end on no packet; the next one starts at byte " + Grouped(found) +
                            (own     ? ", and its frame is read up to it"
                             : sound ? ", and its sound is silent, the sound after it keeping its place"
                                     : "");
    if (listed) {
        sayOfLast(std::move(said), std::move(saidAfter));
    } else {
        frames->damage.push_back(said + saidAfter);
    }
    next = found;
    return Step::On;
}

// The content packages: each starts with a system item and holds the
// elements up to the next one (or to a partition); in a file without system
// items, with the track's own picture, or with an element of unknown kind
// where the package before it holds one of each element the file's
// packages hold (a picture whose key or length is damaged).
void FrameWalk::MakePackages()
{
    unitOf.assign(coded.size(), -1);
    const bool bySystemItems =
        std::any_of(walkedPackets.begin(), walkedPackets.end(), [](const Walked& walked) { return walked.system; });
    // How often each element key the walk read lies in the file, and the keys
    // most pictures come with (the package's own elements).
    std::map<std::array<std::uint8_t, 16>, std::size_t> keyCount;
    for (const Walked& walked : walkedPackets)
        if (!walked.element.damaged && !walked.structure && !walked.system)
            ++keyCount[walked.element.key];
    std::set<std::array<std::uint8_t, 16>> packageKeys;
    for (const auto& [key, count] : keyCount)
        if (count * 2 > coded.size())
            packageKeys.insert(key);
    const auto ofUnknownKind = [&](const Element& element) {
        return element.damaged || (coded.size() > 2 && keyCount[element.key] == 1);
    };
    bool inPackage = false;
    bool afterSystemItem = false;
    bool structurePassed = false;
    for (std::size_t w = 0; w < walkedPackets.size(); ++w) {
        const Walked& walked = walkedPackets[w];
        const Element& element = walked.element;
        const bool own = walked.frame >= 0 || element.key == picture.key;
        structurePassed = structurePassed || walked.structure;
        if (bySystemItems) {
            if (walked.system && !afterSystemItem) {
                packages.push_back({element.at, 0, {}, structurePassed});
                inPackage = true;
                structurePassed = false;
            } else if (walked.structure) {
                inPackage = false;
            }
            afterSystemItem = walked.system;
        } else if (!walked.structure) {
            bool starts = own || (!inPackage && ofUnknownKind(element));
            if (!own && ofUnknownKind(element) && inPackage) {
                std::set<std::array<std::uint8_t, 16>> holds;
                for (const Element* held : packages.back().elements)
                    holds.insert(held->key);
                if (packages.back().pictures > 0)
                    holds.insert(picture.key);
                starts = std::includes(holds.begin(), holds.end(), packageKeys.begin(), packageKeys.end());
            }
            if (starts) {
                packages.push_back({element.at, 0, {}, structurePassed});
                inPackage = true;
                structurePassed = false;
            }
        }
        if (const auto words = damageWords.find(w); words != damageWords.end()) {
            damageSaid[&element] = frames->damage.size();
            frames->damage.push_back(words->second.first +
                                     (inPackage && !walked.structure
                                          ? ", in the content package of frame " + std::to_string(packages.size() - 1) +
                                                ","
                                          : "") +
                                     words->second.second);
        }
        if (!inPackage || walked.structure)
            continue;
        if (walked.frame >= 0) {
            unitOf[static_cast<std::size_t>(walked.frame)] = static_cast<long long>(packages.size()) - 1;
            ++packages.back().pictures;
        } else if (!walked.system) {
            packages.back().elements.push_back(&element);
        }
    }
}

// The index table segments, held to the content packages.
void FrameWalk::HoldIndexToPackages()
{
    // An index whose edit units are of another byte count than the content
    // packages the file holds, each as long as the others, is set aside for them.
    if (packages.size() > 2 && !indexUnitBytes.empty()) {
        const std::int64_t each = packages[1].at - packages[0].at;
        bool even = true;
        for (std::size_t u = 1; u + 1 < packages.size() && even; ++u)
            even = packages[u + 1].at - packages[u].at == each;
        for (const std::int64_t unitBytes : indexUnitBytes)
            if (even && unitBytes != each) {
                frames->damage.push_back("its index table gives edit units of " + Grouped(unitBytes) +
                                         " bytes, where its content packages are " + Grouped(each) +
                                         " bytes each: the index is set aside for the packages");
                break;
            }
    }
    // An index table segment is held to the content packages the walk found:
    // its edit units to those counted, and the steps between its entries'
    // stream offsets to those between their packages in one partition, each
    // package starting at its first element (its system item, or its picture,
    // which the generic container lays before its sound). One they do not bear out is set aside for them.
    for (const IndexSegment& segment : indexSegments) {
        std::string contradicted;
        const std::uint64_t counted = packages.size();
        if (packages.empty())
            break;
        if (segment.start > counted || segment.duration > counted - segment.start) {
            contradicted = "gives " + std::to_string(segment.duration) + " edit units from edit unit " +
                           std::to_string(segment.start) + ", where the file holds " + std::to_string(counted) +
                           " content packages";
        } else if (segment.entriesContradicted) {
            contradicted = "gives an entry count and entry size that its entry array's bytes do not hold";
        } else {
            for (std::size_t e = 1; e < segment.offsets.size() && contradicted.empty(); ++e) {
                const std::uint64_t u = segment.start + e;
                if (u >= counted)
                    break;
                const Package& before = packages[static_cast<std::size_t>(u - 1)];
                const Package& package = packages[static_cast<std::size_t>(u)];
                const auto apart = static_cast<std::uint64_t>(package.at - before.at);
                if (!package.afterStructure && segment.offsets[e] - segment.offsets[e - 1] != apart)
                    contradicted = "places edit units " + std::to_string(u - 1) + " and " + std::to_string(u) + " " +
                                   std::to_string(segment.offsets[e] - segment.offsets[e - 1]) +
                                   " bytes apart, where their content packages lie " + Grouped(package.at - before.at) +
                                   " bytes apart";
            }
        }
        // Each entry's temporal offset names an edit unit the file holds, and its
        // key-frame offset one at or after the first (writers count it back or
        // on); an edit unit a decode may start at is its own key frame.
        constexpr std::uint8_t kRandomAccess = 0x80;
        for (std::size_t e = 0; e < segment.entries.size() && contradicted.empty(); ++e) {
            const auto u = static_cast<std::int64_t>(segment.start + e);
            const IndexSegment::Entry& entry = segment.entries[e];
            const std::string of = "gives edit unit " + std::to_string(u) + " a ";
            if (u + entry.temporal < 0 || u + entry.temporal >= static_cast<std::int64_t>(counted))
                contradicted = of + "temporal offset of " + std::to_string(entry.temporal) +
                               ", which names none of the file's " + std::to_string(counted) + " content packages";
            else if (u - std::abs(entry.keyFrame) < 0)
                contradicted = of + "key-frame offset of " + std::to_string(entry.keyFrame) +
                               ", which names none of the file's content packages";
            else if ((entry.flags & kRandomAccess) && entry.keyFrame != 0)
                contradicted = of + "key-frame offset of " + std::to_string(entry.keyFrame) +
                               ", where its flags make it one a decode may start at, its own key frame";
        }
        if (!contradicted.empty()) {
            frames->damage.push_back("its index table segment at byte " + Grouped(segment.at) + " " + contradicted +
                                     ": the index is set aside for the packages");
            break;
        }
    }
}

bool FrameWalk::isUnknown(const Element* element)
{
    return element->damaged || (packages.size() > 2 && held[element->key] == 1);
}

const Element* FrameWalk::unknownIn(const Package& package)
{
    for (const Element* element : package.elements)
        if (isUnknown(element))
            return element;
    return nullptr;
}

long long FrameWalk::unit(std::size_t k) const
{
    if (!byPackage)
        return static_cast<long long>(k);
    return k < coded.size() ? unitOf[k] : coded.empty() ? 0 : unitOf.back() + 1;
}

// The kinds of the elements the content packages hold, and the pictures they lack or hold under damage.
bool FrameWalk::ReadElementKinds()
{
    // A picture key that another package holds too is another track's: the frames
    // are not this track's alone. One that a single package holds is a damaged key.
    for (const auto& key : otherPictures)
        if (std::count(otherPictures.begin(), otherPictures.end(), key) > 1)
            return false;
    for (const Package& package : packages) {
        std::set<std::array<std::uint8_t, 16>> keys;
        for (const Element* element : package.elements)
            if (!element->damaged)
                keys.insert(element->key);
        for (const auto& key : keys)
            ++held[key];
    }
    byPackage = !packages.empty();
    for (std::size_t k = 0; k < coded.size() && byPackage; ++k)
        byPackage = unitOf[k] >= 0 && packages[static_cast<std::size_t>(unitOf[k])].pictures == 1;
    // Of those, the elements whose values begin as the track's pictures do:
    // each is the package's picture under a damaged key or length head, read
    // as its frame, so that no picture that leans on it is lost with it.
    std::map<const Element*, std::size_t> picturesFound;
    std::int64_t fewestBytes = std::numeric_limits<std::int64_t>::max(), mostBytes = 0;
    for (const MxfFrames::Coded& frame : coded)
        if (frame.bytes >= 0) {
            fewestBytes = std::min(fewestBytes, frame.bytes);
            mostBytes = std::max(mostBytes, frame.bytes);
        }
    const auto holdsPicture = [&](const Element& element) {
        if (element.bytes <= 0)
            return false;
        if (order == MxfFrameOrder::Intra)
            return element.bytes >= fewestBytes && element.bytes <= mostBytes;
        if (order == MxfFrameOrder::Avc)
            return StartsWithNalUnit(file, element.value);
        bool groupStarts = false;
        int temporal = 0;
        int type = 0;
        return ReadPictureHeader(file, element.value, element.bytes, &groupStarts, &temporal, &type);
    };
    if (byPackage)
        for (std::size_t u = 0; u < packages.size(); ++u) {
            const Element* unknown = unknownIn(packages[u]);
            if (!unknown)
                continue;
            if (packages[u].pictures == 0 && static_cast<long long>(u) <= unit(coded.size()) &&
                std::count_if(packages[u].elements.begin(), packages[u].elements.end(),
                              [this](const Element* element) { return isUnknown(element); }) == 1 &&
                holdsPicture(*unknown))
                picturesFound[unknown] = u;
            else if (packages[u].pictures == 0 && static_cast<long long>(u) <= unit(coded.size()))
                lostPictures[static_cast<long long>(u)] = unknown->at;
            else if (packages[u].pictures == 1)
                lostElements.push_back(u);
        }
    if (!picturesFound.empty()) {
        // The frames in the order of the file, those found among them.
        std::vector<MxfFrames::Coded> inOrder;
        std::vector<long long> unitsInOrder;
        for (const Walked& walked : walkedPackets) {
            if (walked.frame >= 0) {
                inOrder.push_back(coded[static_cast<std::size_t>(walked.frame)]);
                unitsInOrder.push_back(unitOf[static_cast<std::size_t>(walked.frame)]);
                continue;
            }
            const auto found = picturesFound.find(&walked.element);
            if (found == picturesFound.end())
                continue;
            const Element& element = walked.element;
            Package& package = packages[found->second];
            package.elements.erase(std::find(package.elements.begin(), package.elements.end(), &element));
            ++package.pictures;
            inOrder.push_back({element.value, element.bytes});
            unitsInOrder.push_back(static_cast<long long>(found->second));
            std::string said = "the picture packet at byte " + Grouped(element.at) +
                               ", in the content package of frame " + std::to_string(found->second) +
                               ", has a damaged " + (element.lengthUnread ? "length" : "key") +
                               ": its picture is read from the " + Grouped(element.bytes) + " bytes from byte " +
                               Grouped(element.value);
            if (const auto words = damageSaid.find(&element); words != damageSaid.end())
                frames->damage[words->second] = std::move(said);
            else
                frames->damage.push_back(std::move(said));
        }
        coded = std::move(inOrder);
        unitOf = std::move(unitsInOrder);
    }
    return true;
}

// The elements of the content packages, placed in their sound tracks.
void FrameWalk::PlaceElements()
{
    // An element of unknown kind beside a picture stands in the place of the one
    // element of the file's that its package lacks; a sound element's samples
    // are counted where it lies, so that the sound after it keeps its place.
    std::map<std::int64_t, std::array<std::uint8_t, 16>>
        standsFor; // of each such element placed, the key it stands for
    for (const std::size_t u : lostElements) {
        const Element* unknown = unknownIn(packages[u]);
        std::vector<std::array<std::uint8_t, 16>> lacked;
        for (const auto& entry : held) {
            const auto& key = entry.first;
            if (entry.second * 2 > packages.size() &&
                std::none_of(packages[u].elements.begin(), packages[u].elements.end(),
                             [&](const Element* element) { return element->key == key; }))
                lacked.push_back(key);
        }
        // An element of its own beside the file's others (a data item in some
        // frames only) is no damaged one.
        if (lacked.empty())
            continue;
        const bool placed = lacked.size() == 1 && unknown->bytes >= 0;
        frames->lostElements.push_back(
            "the element at byte " + Grouped(unknown->at) + ", in the content package of frame " + std::to_string(u) +
            ", has a damaged key" +
            (placed ? ": its sound is silent, and the sound after it keeps its place" : ": it is passed over"));
        if (placed)
            standsFor[unknown->at] = lacked.front();
    }
    for (const Package& package : packages)
        for (const Element* element : package.elements)
            if (!element->damaged && element->bytes >= 0)
                frames->elementBytes[element->key].push_back(element->bytes);
    // Where the walk found damage, each sound track's elements as the file holds
    // them, the damaged ones silent where they lie.
    if (!frames->damage.empty() || !frames->lostElements.empty())
        for (const Package& package : packages)
            for (const Element* each : package.elements) {
                const Element& element = *each;
                const auto stands = standsFor.find(element.at);
                const bool lost = stands != standsFor.end();
                const auto& key = lost ? stands->second : element.key;
                if (element.damaged && !lost)
                    continue;
                const auto heldBy = held.find(key);
                if (!IsSoundElement(key) || heldBy == held.end() || heldBy->second * 2 <= packages.size())
                    continue;
                MxfFrames::SoundTrack& track = frames->sound[key];
                if (track.elements.empty())
                    frames->soundKeys.push_back(key);
                const bool silent = lost || element.bytes < 0;
                track.elements.push_back({element.at, element.value, silent ? element.span : element.bytes, silent});
            }
}

// The order the frames are shown in, from their pictures' headers.
bool FrameWalk::OrderShownFrames()
{
    // The order the frames are shown in.
    constexpr int kBPicture = 3;
    long long groupStart = -1;
    std::vector<std::size_t> groups; // where each group of pictures starts, in coded order
    std::vector<int> types;
    for (std::size_t k = 0; k < coded.size(); ++k) {
        MxfFrames::Coded& frame = coded[k];
        if (order != MxfFrameOrder::Mpeg12) {
            frame.shown = unit(k);
            frame.key =
                frame.bytes >= 0 && (order == MxfFrameOrder::Intra || HoldsIdrPicture(file, frame.at, frame.bytes));
        } else {
            bool groupStarts = false;
            int temporal = 0;
            int type = 0;
            if (!ReadPictureHeader(file, frame.at, frame.bytes, &groupStarts, &temporal, &type)) {
                // A picture whose header is damaged in a group is shown as a
                // decoder shows a B-picture, as it comes; no decode starts at it.
                if (groupStart < 0)
                    return false;
                frame.shown = -1;
                frame.key = false;
                types.push_back(kBPicture);
                continue;
            }
            if (groupStarts) {
                groupStart = unit(k);
                groups.push_back(k);
            }
            if (groupStart < 0)
                return false;
            frame.shown = groupStart + temporal;
            frame.key = type == 1 && frame.bytes >= 0;
            types.push_back(type);
        }
    }
    // A group whose temporal references are not each of its places once (one
    // damaged in a picture header) is shown as a decoder shows it: each B-picture
    // as it comes, each I- or P-picture when the next one comes.
    groups.push_back(coded.size());
    for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
        const std::size_t first = groups[g];
        const std::size_t count = groups[g + 1] - first;
        // The group's places: one for each of its packages.
        const long long places = unit(groups[g + 1]) - unit(first);
        std::vector<bool> seen(static_cast<std::size_t>(std::max(places, 0LL)), false);
        bool each = true;
        for (std::size_t k = first; k < first + count && each; ++k) {
            const long long place = coded[k].shown - unit(first);
            each = place >= 0 && place < places && !seen[static_cast<std::size_t>(place)];
            if (each)
                seen[static_cast<std::size_t>(place)] = true;
        }
        if (each)
            continue;
        long long next = unit(first);
        std::size_t held = coded.size();
        for (std::size_t k = first; k < first + count; ++k) {
            if (types[k] == kBPicture) {
                coded[k].shown = next++;
                continue;
            }
            if (held != coded.size())
                coded[held].shown = next++;
            held = k;
        }
        if (held != coded.size())
            coded[held].shown = next++;
    }
    return true;
}

// The places of the frames the file shows, lost pictures among them.
bool FrameWalk::CloseUpLostPictures()
{
    long long most = -1;
    for (const MxfFrames::Coded& frame : coded)
        most = std::max(most, frame.shown);
    if (!lostPictures.empty())
        most = std::max(most, lostPictures.rbegin()->first);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    frames->codedOf.assign(static_cast<std::size_t>(most + 1), kNone);
    for (std::size_t k = 0; k < coded.size(); ++k) {
        if (coded[k].shown < 0)
            return false;
        std::size_t& place = frames->codedOf[static_cast<std::size_t>(coded[k].shown)];
        if (place != kNone)
            return false; // two frames shown in one place: the order is not read right
        place = k;
    }
    // In a whole file the places of the packets passed over close up, as a
    // decoder shows the frames that follow them; a cut file's frames run to
    // the first one it does not hold.
    // A package whose picture's key is damaged keeps its frame, which shows
    // the picture before it (the one after it, at the start), so that no later
    // frame moves away from its sound.
    if (!frames->cut) {
        std::vector<std::size_t> shown;
        std::vector<std::int64_t> waiting; // lost pictures before the first one held
        const auto say = [&](long long frame, std::int64_t at, const char* which) {
            frames->damage.push_back("the picture packet of frame " + std::to_string(frame) + ", at byte " +
                                     Grouped(at) + ", is damaged: the frame shows the picture " + which + " it");
        };
        // A lost picture's place is its package's, or, where the pictures are
        // shown in another order than they are coded, the one place of its
        // group that no picture the file holds is shown in.
        const auto holes = static_cast<std::size_t>(
            std::count(frames->codedOf.begin(), frames->codedOf.end(), kNone));
        std::map<long long, std::int64_t> lostAt;
        if (holes == lostPictures.size()) {
            auto lost = lostPictures.begin();
            for (std::size_t place = 0; place < frames->codedOf.size(); ++place)
                if (frames->codedOf[place] == kNone)
                    lostAt[static_cast<long long>(place)] = (lost++)->second;
        } else {
            lostAt = lostPictures;
        }
        for (std::size_t place = 0; place < frames->codedOf.size(); ++place) {
            const std::size_t k = frames->codedOf[place];
            if (k == kNone) {
                const auto lost = lostAt.find(static_cast<long long>(place));
                if (lost == lostAt.end())
                    continue;
                if (shown.empty()) {
                    waiting.push_back(lost->second);
                    continue;
                }
                say(static_cast<long long>(shown.size()), lost->second, "before");
                shown.push_back(shown.back());
                continue;
            }
            for (const std::int64_t at : waiting) {
                say(static_cast<long long>(shown.size()), at, "after");
                shown.push_back(k);
            }
            waiting.clear();
            coded[k].shown = static_cast<long long>(shown.size());
            shown.push_back(k);
        }
        frames->codedOf = std::move(shown);
    }
    frames->whole = static_cast<long long>(
        std::find(frames->codedOf.begin(), frames->codedOf.end(), kNone) - frames->codedOf.begin());
    return true;
}

// The frames of the track whose first picture is `picture`, from the packets
// the walk from the header partition at `header` passes.
bool WalkFrames(Window& file, std::int64_t size, std::int64_t header, const Klv& picture, MxfFrameOrder order,
                MxfFrames* frames)
{
    FrameWalk walk(file, size, header, picture, order, frames);
    if (!walk.ReadPackets())
        return false;
    walk.MakePackages();
    walk.HoldIndexToPackages();
    if (!walk.ReadElementKinds())
        return false;
    walk.PlaceElements();
    return walk.OrderShownFrames() && walk.CloseUpLostPictures();
}

} // namespace

std::int64_t MxfFirstPictureAt(const std::string& path)
{
    WalkedFile walked(path);
    if (!walked.Opened() || walked.Size() <= 0)
        return -1;
    Window& file = walked.File();
    const std::int64_t size = walked.Size();
    for (std::int64_t next = HeaderPartitionAt(file); next >= 0 && next < size;) {
        Klv klv;
        // A private set's key is a UUID: the walk reads on at the next packet.
        if (!ReadKlv(file, next, &klv)) {
            next = NextPacket(file, next + 1, size);
            continue;
        }
        if (IsPictureElement(klv.key))
            return file.Failed() ? -1 : next;
        const std::int64_t end = klv.End();
        next = end == size || (end < size && KeyAt(file, end)) ? end : NextPacket(file, klv.value, size);
    }
    return -1;
}

bool ReadMxfSoundElements(const std::string& path, MxfFrames* frames)
{
    *frames = MxfFrames();
    WalkedFile walked(path);
    if (!walked.Opened())
        return false;
    Window& file = walked.File();
    const std::int64_t size = walked.Size();
    const auto done = [&](bool ok) { return walked.Done(ok, frames); };
    const std::int64_t header = size > 0 ? HeaderPartitionAt(file) : -1;
    if (header < 0)
        return done(false);
    // The track's key: the first that two sound elements the file holds whole
    // have (one of the first element, damaged, stands for no track), and the
    // BER length's bytes of those elements, which stand for those of one whose
    // length is damaged.
    std::array<std::uint8_t, 16> own{};
    std::int64_t berBytes = 4;
    std::map<std::array<std::uint8_t, 16>, std::size_t> keyCount;
    bool keyFound = false;
    for (std::int64_t next = header; !keyFound && next >= 0 && next < size;) {
        Klv klv;
        const bool whole =
            ReadKlv(file, next, &klv) && klv.End() <= size && (klv.End() == size || KeyAt(file, klv.End()));
        if (!whole) {
            next = NextPacket(file, next + 1, size);
            continue;
        }
        if (IsPictureElement(klv.key))
            return done(false);
        keyFound = IsSoundElement(klv.key) && ++keyCount[klv.key] == 2;
        own = klv.key;
        berBytes = klv.value - next - 16;
        next = klv.End();
    }
    if (!keyFound)
        return done(false);
    // Of each other sound element key the walk reads whole, how often: one
    // that several elements hold is another track's.
    std::map<std::array<std::uint8_t, 16>, std::size_t> otherKeys;
    // A packet whose key is the track's but for one damaged byte, or for its
    // first four (which no SMPTE label's then starts with), is the track's element.
    const auto ownDamagedAt = [&](std::int64_t at, bool headDamaged) {
        std::array<std::uint8_t, 16> key{};
        if (!file.Peek(at, key.data(), key.size()))
            return false;
        int apart = 0;
        for (std::size_t i = headDamaged ? 4 : 0; i < key.size(); ++i)
            apart += key[i] != own[i];
        return headDamaged ? apart == 0 : apart == 1;
    };
    std::vector<MxfFrames::SoundTrack::Element> elements;
    bool started = false;
    const auto silent = [&](std::int64_t at, std::int64_t value, std::int64_t after, const std::string& why) {
        elements.push_back({at, value, after - value, true});
        frames->damage.push_back("the sound element at byte " + Grouped(at) + ", of edit unit " +
                                 std::to_string(elements.size() - 1) + ", " + why +
                                 ": its sound is silent, the sound after it keeping its place, and the walk resumes "
                                 "at the next key, at byte " +
                                 Grouped(after));
        started = true;
    };
    for (std::int64_t next = header; next < size;) {
        Klv klv;
        if (!ReadKlv(file, next, &klv)) {
            // No key or no length starts here: the track's element with its
            // key damaged in its first bytes, or its length's head byte.
            std::int64_t value = 0;
            if (const std::int64_t after = DamagedKeyEnd(file, next, size, &value); after > 0) {
                if (ownDamagedAt(next, true) || ownDamagedAt(next, false))
                    silent(next, value, after, "has a damaged key");
                next = after;
                continue;
            }
            std::array<std::uint8_t, 16> key{};
            const bool ownKey = file.Peek(next, key.data(), key.size()) && (key == own || ownDamagedAt(next, false));
            if (!started && !ownKey)
                return done(false);
            const std::int64_t found = NextPacket(file, next + 1, size);
            if (found < 0) {
                frames->cut = true;
                break;
            }
            if (ownKey)
                silent(next, std::min(next + 16 + berBytes, found), found, "has a damaged length");
            else
                frames->damage.push_back("the packet at byte " + Grouped(next) +
                                         " has a damaged length: the walk resumes at the next key, at byte " +
                                         Grouped(found));
            next = found;
            continue;
        }
        if (IsPictureElement(klv.key))
            return done(false);
        const std::int64_t end = klv.End();
        std::int64_t damagedValue = 0;
        const bool believed = end == size || (end < size && (KeyAt(file, end) ||
                                                             DamagedKeyEnd(file, end, size, &damagedValue) > 0));
        const bool isOwn = klv.key == own;
        if (!isOwn && IsSoundElement(klv.key) && ++otherKeys[klv.key] > 1)
            return done(false);
        if (!isOwn && !ownDamagedAt(next, false)) {
            if (believed) {
                next = end;
                continue;
            }
            const std::int64_t found = NextPacket(file, klv.value, size);
            if (found < 0) {
                frames->cut = true;
                break;
            }
            frames->damage.push_back("the packet at byte " + Grouped(next) +
                                     " has a length that ends on no packet: the walk resumes at the next key, at "
                                     "byte " +
                                     Grouped(found));
            next = found;
            continue;
        }
        if (believed) {
            if (isOwn) {
                elements.push_back({next, klv.value, static_cast<std::int64_t>(klv.length), false});
                started = true;
            } else {
                silent(next, klv.value, end, "has a damaged key");
            }
            next = end;
            continue;
        }
        // A length that ends on no packet: the element's value is what lies up to the next one.
        const std::int64_t valueAt = next + 16 + berBytes;
        const std::int64_t found = NextPacket(file, std::min(valueAt, klv.value), size);
        if (found < 0 || found < valueAt) {
            frames->cut = true;
            break;
        }
        silent(next, valueAt, found, "has a length that ends on no packet");
        next = found;
    }
    // A whole file's sound is read as FFmpeg's demuxer reads it; a clip-wrapped one's by its own road.
    if (frames->damage.empty() || elements.size() < 2)
        return done(false);
    frames->soundKeys.push_back(own);
    frames->sound[own].elements = std::move(elements);
    return done(true);
}

namespace {

// The one essence element of an OP-Atom file, clip-wrapped, as a walk of its
// packets from its header partition finds it: the one packet after the
// partition pack of its essence, whatever its key says, its bytes those up to
// the next packet the walk finds where its own length ends on none.
struct ClipWrappedElement {
    Klv element;
    std::int64_t at = -1;  // its key
    std::int64_t held = 0; // the bytes of its value the file holds
    // Its key is no SMPTE label's, or names none of the file's tracks, or one of them.
    bool keyUnread = false, keyOfNoTrack = false, keyOfATrack = false;
    // The one track number of a picture or sound item the file's tracks give, where they give one: OP-Atom's.
    std::uint64_t ownTrack = 0;
    bool lengthDamaged = false;
    // Its BER length's head byte is none MXF writes: the length is the one of
    // `lengthBytes` bytes after it that ends on a packet.
    bool lengthHeadDamaged = false;
    std::uint8_t lengthHead = 0;
    unsigned lengthBytes = 0;
    std::int64_t resumed = 0; // where the walk read on past its length; -1 at the file's end
    std::uint64_t unitBytes = 0; // the index table's edit unit byte count, where its segments agree on one
    bool sound = false;          // its key, read, is a sound element's
    // The index's and the sound descriptor's words of a sample frame.
    MxfSoundFrameWords words;
    // Its key is damaged: no SMPTE label's, of none of the file's tracks, or
    // with another head than an essence element's before its item, element and
    // number (which FFmpeg's demuxer finds the element by); `ofItem` tells
    // whether its item is the one its file's kind of track is held in.
    bool KeyDamaged(bool ofItem) const
    {
        return keyUnread || keyOfNoTrack || !ofItem || !ElementKeyHeadOf(element.key);
    }
    // The words of a damaged BER length head, at `where` (the element's name),
    // whose value (`held`, in words) the length after it counts.
    std::string LengthHeadWords(const std::string& where, const std::string& held) const
    {
        char head[8];
        std::snprintf(head, sizeof head, "0x%02X", lengthHead);
        return where + " has a damaged length: the head byte of its BER length (" + head + ", at byte " +
               Grouped(at + 16) + ") gives no length that ends on a packet, and its " + held + ", which the " +
               std::to_string(lengthBytes) + " length bytes after it count up to the next packet, are read from it";
    }
};

bool FindClipWrappedElement(WalkedFile& walked, ClipWrappedElement* found)
{
    Window& file = walked.File();
    const std::int64_t size = walked.Size();
    const std::int64_t header = size > 0 ? HeaderPartitionAt(file) : -1;
    if (header < 0)
        return false;
    std::vector<std::uint64_t> trackNumbers;
    bool unitsDisagree = false;
    bool inBody = false; // after a partition pack of essence, before its first element
    ClipWrappedElement& e = *found;
    for (std::int64_t next = header; next < size;) {
        Klv klv;
        bool damagedHere = false;
        bool headDamagedHere = false;
        unsigned lengthBytes = 0;
        if (!ReadKlv(file, next, &klv)) {
            // A key damaged in its first bytes, or a length in its head byte, is
            // read by its place alone: the one element after a partition pack of
            // essence, whose length ends on a key.
            std::int64_t valueAt = 0;
            std::int64_t end = inBody ? DamagedKeyEnd(file, next, size, &valueAt) : -1;
            headDamagedHere = end < 0 && inBody;
            if (headDamagedHere)
                end = DamagedLengthHeadEnd(file, next, size, &valueAt, &lengthBytes);
            if (end < 0 || !file.Peek(next, klv.key.data(), klv.key.size()))
                return false;
            klv.value = valueAt;
            klv.length = static_cast<std::uint64_t>(end - valueAt);
            damagedHere = !headDamagedHere;
        } else if (inBody && klv.End() != size && !KeyAt(file, klv.End())) {
            // A length of the head byte's that ends on no packet, where the head
            // byte is what is damaged, ends on one by the bytes after it.
            std::int64_t valueAt = 0;
            if (const std::int64_t end = DamagedLengthHeadEnd(file, next, size, &valueAt, &lengthBytes); end >= 0) {
                klv.value = valueAt;
                klv.length = static_cast<std::uint64_t>(end - valueAt);
                headDamagedHere = true;
            }
        }
        const std::int64_t end = klv.End();
        // A partition pack, or a packet after it (a fill), may end on the
        // element whose key is damaged in its first bytes.
        std::int64_t unused = 0;
        const bool believed = end == size || (end < size && KeyAt(file, end)) ||
                              ((inBody || (!damagedHere && IsPartitionPack(klv.key))) && end < size &&
                               DamagedKeyEnd(file, end, size, &unused) >= 0);
        const bool structure = !damagedHere && (IsStructure(klv.key) || IsFill(klv.key) || IsMetadataSet(klv.key));
        std::uint64_t value = 0;
        if (!damagedHere && IsPartitionPack(klv.key)) {
            // Its body SID (bytes 60 to 63 of its value) names a partition of essence.
            constexpr unsigned kBodySidAt = 60;
            std::uint8_t sid[4] = {};
            inBody = klv.length >= kBodySidAt + 4 && file.Peek(klv.value + kBodySidAt, sid, sizeof sid) &&
                     (sid[0] | sid[1] | sid[2] | sid[3]) != 0;
        } else if (!damagedHere && IsStructure(klv.key) && klv.key[13] == 0x10 && believed) {
            // An index table segment; one of variable edit units (0) gives no byte count.
            if (LocalTag(file, klv.value, klv.length, 0x3F05, 4, &value, "index edit unit bytes")) {
                unitsDisagree = unitsDisagree || (e.unitBytes != 0 && value != e.unitBytes) || value == 0;
                e.unitBytes = value;
            }
            if (LocalTag(file, klv.value, klv.length, 0x3F0B, 8, &value, "index edit rate"))
                e.words.unitRate = value;
        } else if (!damagedHere && IsSoundDescriptor(klv.key) && believed) {
            // A sound descriptor: generic, AES3 or Broadcast Wave. Of its copies
            // (the header's, the footer's), one whose block align contradicts
            // its channels and bits is kept.
            MxfSoundFrameWords& w = e.words;
            if (!SoundFrameContradicted(w.blockAlign, w.channels, w.bits)) {
                w.channels = w.bits = w.blockAlign = w.bytesASecond = 0;
                ReadSoundFrameTags(file, klv, &w.channels, &w.bits, &w.blockAlign);
                LocalTag(file, klv.value, klv.length, 0x3D09, 4, &w.bytesASecond, "sound descriptor bytes a second");
            }
        } else if (!damagedHere && IsMetadataSet(klv.key) && klv.key[13] == 0x01 && klv.key[14] == 0x3B && believed) {
            if (LocalTag(file, klv.value, klv.length, 0x4804, 4, &value, {}))
                trackNumbers.push_back(value);
        } else if (!structure) {
            // The essence: the one element of the file's, clip-wrapped.
            if (!inBody || e.at >= 0)
                return false;
            inBody = false;
            e.element = klv;
            e.at = next;
            e.keyUnread = damagedHere;
            e.sound = !damagedHere && IsSoundElement(klv.key);
            e.lengthHeadDamaged = headDamagedHere;
            e.lengthBytes = lengthBytes;
            if (headDamagedHere && !file.Peek(next + 16, &e.lengthHead, 1))
                return false;
        }
        if (believed) {
            if (next == e.at)
                e.held = static_cast<std::int64_t>(klv.length);
            next = end;
            continue;
        }
        const std::int64_t resumed = NextPacket(file, klv.value, size);
        if (next == e.at) {
            e.lengthDamaged = true;
            e.held = (resumed < 0 ? size : resumed) - klv.value;
            e.resumed = resumed;
        }
        if (resumed < 0)
            break;
        next = resumed;
    }
    if (e.at < 0 || e.unitBytes == 0 || unitsDisagree)
        return false;
    // The one element's length, which the walk holds to the packet it ends on.
    if (!e.keyUnread && !e.lengthHeadDamaged)
        RecordElementLength(e.element.key, e.at, e.element.value);
    // A key whose item, element and number name none of the file's tracks is damaged there.
    std::uint64_t number = 0;
    for (int i = 12; i < 16; ++i)
        number = number << 8 | e.element.key[static_cast<std::size_t>(i)];
    e.keyOfATrack = std::find(trackNumbers.begin(), trackNumbers.end(), number) != trackNumbers.end();
    e.keyOfNoTrack = !trackNumbers.empty() && !e.keyOfATrack;
    // Of the numbers of a picture or sound item (a material package's tracks may be numbered 1, 2 ...).
    std::set<std::uint64_t> numbered;
    for (const std::uint64_t track : trackNumbers)
        if (IsEssenceItem(static_cast<std::uint8_t>(track >> 24)))
            numbered.insert(track);
    e.ownTrack = numbered.size() == 1 ? *numbered.begin() : 0;
    return true;
}

// The frames of the clip-wrapped picture element `found` of the walked file,
// as ReadClipWrappedFrames gives them.
bool PlaceClipWrappedFrames(WalkedFile& walked, const ClipWrappedElement& found, MxfFrames* frames)
{
    *frames = MxfFrames();
    const auto done = [&](bool ok) { return walked.Done(ok, frames); };
    if (found.sound)
        return done(false);
    const Klv& element = found.element;
    const std::int64_t elementAt = found.at;
    const std::int64_t held = found.held;
    const std::int64_t size = walked.Size();
    const bool keyDamaged = found.KeyDamaged(IsPictureElement(element.key));
    const bool lengthDamaged = found.lengthDamaged;
    const std::int64_t resumed = found.resumed;
    const std::uint64_t unitBytes = found.unitBytes;
    // The index's byte count is believed where it shares the element's bytes out
    // in whole frames (all but the last of a cut copy) that begin as most do.
    constexpr std::uint64_t kLeastFrame = 16;
    const bool cut = lengthDamaged && resumed < 0;
    if (unitBytes < kLeastFrame || held < static_cast<std::int64_t>(unitBytes) ||
        (!cut && held % static_cast<std::int64_t>(unitBytes) != 0))
        return done(false);
    const auto unit = static_cast<std::int64_t>(unitBytes);
    const std::int64_t count = held / unit;
    // The first bytes of frame `k`, read alone: a frame's picture header.
    const auto headOf = [&](std::int64_t k, std::uint32_t* head) {
        std::uint8_t bytes[4] = {};
        if (pread(walked.Descriptor(), bytes, sizeof bytes, static_cast<off_t>(element.value + k * unit)) !=
            sizeof bytes)
            return false;
        *head = static_cast<std::uint32_t>(bytes[0] << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3]);
        return true;
    };
    // The bytes most frames begin with: those two of the first, second, middle
    // and last frames share (the first's, of a file of one frame).
    std::vector<std::int64_t> places{0, 1, count / 2, count - 1};
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    std::vector<std::uint32_t> samples;
    for (const std::int64_t k : places) {
        std::uint32_t head = 0;
        if (k < count && !headOf(k, &head))
            return done(false);
        if (k < count)
            samples.push_back(head);
    }
    std::uint32_t begins = samples.front();
    bool shared = samples.size() == 1;
    for (std::size_t i = 0; i < samples.size() && !shared; ++i)
        for (std::size_t j = i + 1; j < samples.size() && !shared; ++j)
            if (samples[i] == samples[j]) {
                shared = true;
                begins = samples[i];
            }
    if (!shared)
        return done(false);
    // A frame that begins otherwise (its picture header damaged) cannot be
    // decoded: it shows the picture before it (after it, at the start). Every
    // frame is looked at where the element or one of those frames is damaged;
    // a whole one's frames are left to FFmpeg's demuxer, without a read at
    // each frame (of a file on a disk, a seek each).
    const bool damaged =
        keyDamaged || lengthDamaged || found.lengthHeadDamaged ||
        std::any_of(samples.begin(), samples.end(), [&](std::uint32_t head) { return head != begins; });
    if (!damaged)
        return done(false);
    std::vector<bool> lost(static_cast<std::size_t>(count), false);
    std::int64_t lostCount = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        std::uint32_t head = 0;
        if (!headOf(k, &head))
            return done(false);
        lost[static_cast<std::size_t>(k)] = head != begins;
        lostCount += head != begins;
    }
    // Frames that most do not begin alike are not the index's edit units.
    if (lostCount * 4 > count)
        return done(false);
    const std::string framesHeld =
        Grouped(count) + " frames of " + Grouped(unit) + " bytes each (the index table's edit unit)";
    const std::string frameWords = ", and its " + framesHeld + " are read ";
    const std::string where = "the picture element at byte " + Grouped(elementAt);
    if (keyDamaged)
        frames->damage.push_back(where + " has a damaged key: it is the one element after the partition pack" +
                                 frameWords + "from it");
    if (found.lengthHeadDamaged)
        frames->damage.push_back(found.LengthHeadWords(where, framesHeld));
    if (lengthDamaged) {
        const auto claimed = static_cast<std::int64_t>(std::min<std::uint64_t>(
            element.length, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        frames->damage.push_back(
            where + " claims " + Grouped(claimed) + " bytes, which end on no packet; " +
            (cut ? "the file ends at byte " + Grouped(size) : "the next packet starts at byte " + Grouped(resumed)) +
            frameWords + "up to it");
    }
    frames->cut = cut;
    frames->coded.reserve(static_cast<std::size_t>(count - lostCount));
    for (std::int64_t k = 0; k < count; ++k)
        if (!lost[static_cast<std::size_t>(k)])
            frames->coded.push_back({element.value + k * unit, unit, k, true});
    std::size_t before = 0; // the coded frames before place k
    for (std::int64_t k = 0; k < count; ++k) {
        if (!lost[static_cast<std::size_t>(k)]) {
            frames->codedOf.push_back(before++);
            continue;
        }
        frames->codedOf.push_back(before > 0 ? before - 1 : 0);
        frames->damage.push_back("the picture of frame " + std::to_string(k) + ", at byte " +
                                 Grouped(element.value + k * unit) +
                                 ", does not begin as the other frames' do: the frame shows the picture " +
                                 (before > 0 ? "before" : "after") + " it");
    }
    frames->whole = count;
    return done(true);
}

// The mends of the walked file's clip-wrapped element `found`, as
// MxfClipWrappedMends gives them; none of a picture element whose frames its
// index table's edit units do not place, which `unplaced` then names.
std::vector<MxfKeyMend> ClipWrappedMends(WalkedFile& walked, const ClipWrappedElement& found, std::string* unplaced)
{
    std::vector<MxfKeyMend> mends;
    // Only a picture or sound item's element whose number is its file's track's
    // is read as that track's; one whose number names none, where the file's
    // tracks name one, is that track's.
    const std::array<std::uint8_t, 16>& key = found.element.key;
    std::uint64_t number = 0;
    for (std::size_t i = 12; i < 16; ++i)
        number = number << 8 | key[i];
    number = found.keyOfATrack ? number : found.keyOfNoTrack ? found.ownTrack : 0;
    const auto item = static_cast<std::uint8_t>(number >> 24);
    const bool picture = IsPictureItem(item);
    if (!IsEssenceItem(item))
        return mends;
    std::array<std::uint8_t, 16> trackKey{};
    // A head of either form is kept as the file has it; a damaged one becomes the standard's.
    const std::uint8_t* head = ElementKeyHeadOf(key);
    std::copy_n(head ? head : kElementKeyHead, sizeof kElementKeyHead, trackKey.begin());
    for (std::size_t i = 12; i < 16; ++i)
        trackKey[i] = static_cast<std::uint8_t>(number >> (8 * (15 - i)));
    const auto damagedByte =
        static_cast<std::size_t>(std::mismatch(trackKey.begin(), trackKey.end(), key.begin()).first - trackKey.begin());
    if (damagedByte < trackKey.size())
        mends.push_back({found.at, {trackKey.begin(), trackKey.end()}});
    if (found.lengthHeadDamaged)
        mends.push_back({found.at + 16, {static_cast<std::uint8_t>(0x80 | found.lengthBytes)}});
    // A length that ends on no packet, where the walk finds the next one, is
    // read as the bytes up to it, in the length's own bytes after its head.
    const std::int64_t lengthBytes = found.element.value - found.at - 17;
    if (found.lengthDamaged && found.resumed >= 0 && lengthBytes > 0 && lengthBytes <= 8 &&
        (lengthBytes == 8 || static_cast<std::uint64_t>(found.held) >> (8 * lengthBytes) == 0)) {
        MxfKeyMend length{found.at + 17, std::vector<std::uint8_t>(static_cast<std::size_t>(lengthBytes))};
        for (std::int64_t i = 0; i < lengthBytes; ++i)
            length.bytes[static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(static_cast<std::uint64_t>(found.held) >> (8 * (lengthBytes - 1 - i)));
        mends.push_back(std::move(length));
    }
    // FFmpeg's demuxer reads a mended picture element by the index alone: only
    // frames the index's edit units place among the element's bytes are read so.
    if (MxfFrames frames; picture && !mends.empty() && !PlaceClipWrappedFrames(walked, found, &frames)) {
        mends.clear();
        // A length alone that ends on no packet leaves FFmpeg's demuxer able to open the file.
        const bool keyDamaged = damagedByte < trackKey.size();
        if (!keyDamaged && !found.lengthHeadDamaged)
            return mends;
        char bytes[96];
        if (keyDamaged)
            std::snprintf(bytes, sizeof bytes, "its byte %zu is 0x%02X, where its track's element key has 0x%02X",
                          damagedByte + 1, key[damagedByte], trackKey[damagedByte]);
        else
            std::snprintf(bytes, sizeof bytes, "the head byte of its BER length is 0x%02X", found.lengthHead);
        *unplaced = "the picture element at byte " + Grouped(found.at) + " has a damaged " +
                    (keyDamaged ? "key" : "length") + " (" + bytes + ", at byte " +
                    Grouped(found.at + static_cast<std::int64_t>(keyDamaged ? damagedByte : 16)) +
                    "), and its index table's edit units do not place its frames among its bytes";
    }
    return mends;
}

} // namespace

bool ReadClipWrappedFrames(const std::string& path, MxfFrames* frames)
{
    *frames = MxfFrames();
    WalkedFile walked(path);
    ClipWrappedElement found;
    if (!walked.Opened())
        return false;
    if (!FindClipWrappedElement(walked, &found))
        return walked.Done(false, frames);
    return PlaceClipWrappedFrames(walked, found, frames);
}

bool ReadClipWrappedSound(const std::string& path, MxfClipSound* sound)
{
    *sound = MxfClipSound();
    WalkedFile walked(path);
    if (!walked.Opened())
        return false;
    ClipWrappedElement found;
    if (!FindClipWrappedElement(walked, &found) || walked.File().Failed() || IsPictureElement(found.element.key))
        return false;
    const bool keyDamaged = found.KeyDamaged(found.sound);
    sound->damaged = keyDamaged || found.lengthDamaged || found.lengthHeadDamaged;
    sound->words = found.words;
    sound->words.unitBytes = found.unitBytes;
    sound->at = found.at;
    sound->value = found.element.value;
    sound->bytes = found.held;
    const std::string where = "the sound element at byte " + Grouped(found.at);
    if (keyDamaged)
        sound->damage.push_back(where +
                                " has a damaged key: it is the one element after the partition pack, and its " +
                                Grouped(found.held) + " bytes of samples are read from it");
    if (found.lengthHeadDamaged)
        sound->damage.push_back(found.LengthHeadWords(where, Grouped(found.held) + " bytes of samples"));
    if (found.lengthDamaged) {
        const auto claimed = static_cast<std::int64_t>(std::min<std::uint64_t>(
            found.element.length, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        sound->damage.push_back(where + " claims " + Grouped(claimed) + " bytes, which end on no packet; " +
                                (found.resumed < 0 ? "the file ends at byte " + Grouped(walked.Size())
                                                   : "the next packet starts at byte " + Grouped(found.resumed)) +
                                ", and its samples are read up to it");
    }
    return true;
}

std::vector<MxfKeyMend> MxfClipWrappedMends(const std::string& path)
{
    WalkedFile walked(path);
    ClipWrappedElement found;
    std::string unplaced;
    if (!walked.Opened() || !FindClipWrappedElement(walked, &found) || walked.File().Failed())
        return {};
    return ClipWrappedMends(walked, found, &unplaced);
}

std::string MxfClipWrappedUnplaced(const std::string& path)
{
    WalkedFile walked(path);
    ClipWrappedElement found;
    std::string unplaced;
    if (walked.Opened() && FindClipWrappedElement(walked, &found) && !walked.File().Failed())
        ClipWrappedMends(walked, found, &unplaced);
    return unplaced;
}

} // namespace cindrax
