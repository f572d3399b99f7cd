/*
 * Works out from an MXF file's header metadata which material package it belongs to, gathers the
 * files of a folder that share one, and presents such a set as a single parser. ReadOpAtomPackage
 * parses one file through OpAtomMetadata; OpAtomSetOf runs it over a folder, sorts what it finds
 * and keeps the files with the same material UID; OpAtomSetLeader takes the front of that list.
 * COpAtomSetParser then works on parsers that are already open, sending picture calls to the lead
 * and mapping each sound index to a file. Two process-wide caches, each behind its own mutex,
 * spare repeated parsing, and the two locks are never held together.
 */
#include "model/opatom_set.h"

#include "model/file_reads.h"
#include "model/parser_access.h"
#include "text_compare.h"

#include <corbel/timecode_rate.h>
#include <platform/file.h>
#include <platform/simple_object.h>
#include <platform/text.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Quaymark {
namespace {

using Ul = std::array<std::uint8_t, 16>;
using Umid = std::array<std::uint8_t, 32>;

// The header metadata is read only this far: an editing system's is some kilobytes.
constexpr std::uint64_t kMostOpAtomHeaderBytes = 16u << 20;

// Reads `count` bytes at `at` of the open file; false where it holds fewer.
bool ReadOpAtomBytes(int fd, std::uint64_t at, std::size_t count, std::string& out)
{
    // The string is resized before the read, so after a failure it still has `count` bytes whose
    // content means nothing; callers give up at once on false.
    out.resize(count);
    return ReadWholeAt(fd, out.data(), count, at);
}

// Puts the most significant byte first: 01 02 gives 0x0102, or 258. Nothing is checked here, so
// the caller must have made sure that `at + width` lies within `bytes`, and a width above 8 would
// lose the leading bytes.
std::uint64_t OpAtomBigEndian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint64_t v = 0;
    // The cast to an unsigned byte matters where char is signed: 0x80 would otherwise widen to a
    // negative number and set every higher bit of the result.
    for (std::size_t i = 0; i < width; ++i)
        v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

// A KLV packet of `bytes` at `at`: its key, where its value starts and its length.
struct OpAtomKlv {
    Ul key{};
    // An offset from the start of the whole buffer, not from the key, so the next packet starts at
    // `value + length`.
    std::size_t value = 0;
    std::uint64_t length = 0;
};

// Any key is read where `anyKey` (the header metadata holds sets of private keys too).
bool ReadOpAtomKlv(std::string_view bytes, std::size_t at, OpAtomKlv& klv, bool anyKey = false)
{
    // Seventeen bytes are the least a packet can take: the 16 of its key and one of length.
    if (at + 17 > bytes.size() || (!anyKey && bytes.compare(at, 4, std::string_view("\x06\x0E\x2B\x34", 4)) != 0))
        return false;
    std::memcpy(klv.key.data(), bytes.data() + at, 16);
    const auto head = static_cast<std::uint8_t>(bytes[at + 16]);
    std::size_t lengthBytes = 0;
    // A first length byte below 0x80 is the length itself; otherwise its low seven bits say how
    // many length bytes follow. With 83 00 10 00 three bytes follow, the length is 4096 and the
    // value starts at `at + 20`.
    if (head < 0x80) {
        klv.length = head;
    } else {
        lengthBytes = head & 0x7F;
        // 0x80 announces no length bytes at all and is refused, as is a count above 8, which would
        // not fit the 64-bit length.
        if (lengthBytes == 0 || lengthBytes > 8 || at + 17 + lengthBytes > bytes.size())
            return false;
        klv.length = OpAtomBigEndian(bytes, at + 17, lengthBytes);
    }
    klv.value = at + 17 + lengthBytes;
    // The whole value must lie in the buffer. The length is compared with the room left rather
    // than added to the offset, so a huge length cannot wrap round; the checks above keep
    // `klv.value` within the buffer, so the subtraction cannot either.
    return klv.length <= bytes.size() - klv.value;
}

// A set of the header metadata: its kind (the key's 14th byte of a structural
// set) and its local tags' values.
struct OpAtomSet {
    std::uint8_t kind = 0;
    // The values are views into the header bytes, not copies, so a set is usable only while that
    // buffer lives unchanged.
    std::map<std::uint16_t, std::string_view> tags;
    // A missing tag and an empty one look the same, so callers test the size of what they get
    // before they read or copy it.
    std::string_view Tag(std::uint16_t tag) const
    {
        const auto it = tags.find(tag);
        return it == tags.end() ? std::string_view() : it->second;
    }
};

// The structural sets of the metadata.
constexpr std::uint8_t kOpAtomMaterialPackage = 0x36;
constexpr std::uint8_t kOpAtomSourcePackage = 0x37;
constexpr std::uint8_t kOpAtomTrack = 0x3B;
constexpr std::uint8_t kOpAtomSequence = 0x0F;
constexpr std::uint8_t kOpAtomSourceClip = 0x11;
constexpr std::uint8_t kOpAtomTimecode = 0x14;
constexpr std::uint8_t kOpAtomEssenceData = 0x23;

// The strong references of a batch: a count, an item size of 16, the items.
std::vector<std::string_view> OpAtomBatch(std::string_view value)
{
    std::vector<std::string_view> items;
    // The count takes bytes 0 to 3, the item size bytes 4 to 7, and the items start at 8. A value
    // too short for that, or with another item size, gives no items.
    if (value.size() < 8 || OpAtomBigEndian(value, 4, 4) != 16)
        return items;
    const std::uint64_t count = OpAtomBigEndian(value, 0, 4);
    // The count is not relied on alone: a value of 40 bytes that claims three items gives the two
    // that fit, (40 - 8) / 16.
    for (std::uint64_t i = 0; i < count && 8 + (i + 1) * 16 <= value.size(); ++i)
        items.push_back(value.substr(8 + i * 16, 16));
    return items;
}

// A sequence's data definition: 1 timecode, 2 picture, 3 sound, 0 another.
int OpAtomDataKind(std::string_view definition)
{
    if (definition.size() != 16)
        return 0;
    // Only bytes 8 to 12 of the label decide the kind; labels that differ elsewhere are taken as
    // the same.
    const std::string_view kinds = definition.substr(8, 5);
    if (kinds == std::string_view("\x01\x03\x02\x01\x01", 5))
        return 1;
    if (kinds == std::string_view("\x01\x03\x02\x02\x01", 5))
        return 2;
    if (kinds == std::string_view("\x01\x03\x02\x02\x02", 5))
        return 3;
    return 0;
}

// The header metadata as a list of sets, with an index from instance UID to set through which
// references are followed. It owns no bytes: the buffer given to the constructor must outlive it.
// The list is filled in the constructor alone, so the pointers its methods return hold as long as
// the object does.
class OpAtomMetadata {
public:
    explicit OpAtomMetadata(std::string_view bytes)
    {
        for (std::size_t at = 0; at < bytes.size();) {
            OpAtomKlv klv;
            // A packet that cannot be read ends the walk, and the sets found before it are kept.
            // Each packet that is read moves `at` on by at least 17 bytes, so the loop ends.
            if (!ReadOpAtomKlv(bytes, at, klv, true))
                break;
            // Moved on before the key is tested, so that `continue` below goes to the next packet
            // instead of reading this one again.
            at = klv.value + static_cast<std::size_t>(klv.length);
            const Ul& key = klv.key;
            // A structural local set: 06.0E.2B.34.02.53.01.01.0D.01.01.01.01.01.xx.00.
            if (key[4] != 0x02 || key[5] != 0x53 || key[8] != 0x0D || key[9] != 0x01 || key[10] != 0x01 ||
                key[11] != 0x01 || key[12] != 0x01 || key[13] != 0x01)
                continue;
            OpAtomSet set;
            set.kind = key[14];
            const std::string_view value = bytes.substr(klv.value, static_cast<std::size_t>(klv.length));
            // Each local tag is two bytes of tag, two of length, then the value: 3C 0A 00 10 with
            // its 16 bytes moves `t` on by 20. A length that runs past the set ends this set only,
            // with its earlier tags kept.
            for (std::size_t t = 0; t + 4 <= value.size();) {
                const auto tag = static_cast<std::uint16_t>(OpAtomBigEndian(value, t, 2));
                const std::size_t length = OpAtomBigEndian(value, t + 2, 2);
                if (t + 4 + length > value.size())
                    break;
                // emplace keeps the first value where a tag is repeated.
                set.tags.emplace(tag, value.substr(t + 4, length));
                t += 4 + length;
            }
            // This view points into the header buffer and not into `set`, so it stays good after
            // the set is moved into the list below.
            const std::string_view instance = set.Tag(0x3C0A);
            m_sets.push_back(std::move(set));
            if (instance.size() == 16)
                m_byInstance.emplace(instance, m_sets.size() - 1);
        }
    }

    // Null for a reference that no set answers to. Only 16-byte instances are indexed, so the
    // empty view of a missing tag finds nothing, and callers can pass Tag() straight in.
    const OpAtomSet* Find(std::string_view instance) const
    {
        const auto it = m_byInstance.find(instance);
        return it == m_byInstance.end() ? nullptr : &m_sets[it->second];
    }
    std::vector<const OpAtomSet*> OfKind(std::uint8_t kind) const
    {
        std::vector<const OpAtomSet*> found;
        for (const OpAtomSet& set : m_sets)
            if (set.kind == kind)
                found.push_back(&set);
        return found;
    }
    // A track's sequence, when it references one.
    const OpAtomSet* SequenceOf(const OpAtomSet& track) const
    {
        const OpAtomSet* sequence = Find(track.Tag(0x4803));
        return sequence && sequence->kind == kOpAtomSequence ? sequence : nullptr;
    }
    // Tracks come in the order of the package's references. A reference that leads nowhere or to
    // another kind of set is dropped and takes up no position, which matters because `place`
    // counts positions in this list.
    std::vector<const OpAtomSet*> TracksOf(const OpAtomSet& package) const
    {
        std::vector<const OpAtomSet*> tracks;
        for (const std::string_view ref : OpAtomBatch(package.Tag(0x4403)))
            if (const OpAtomSet* track = Find(ref); track && track->kind == kOpAtomTrack)
                tracks.push_back(track);
        return tracks;
    }

private:
    std::vector<OpAtomSet> m_sets;
    // Holds positions rather than pointers, since the list moves its elements as it grows. Where
    // two sets share an instance UID, the first is the one found.
    std::map<std::string_view, std::size_t> m_byInstance;
};

// Checks the partition pack, loads the header metadata and fills `package` from it. It may have
// filled part of `package` before it returns false, and it counts on the initial values (`place`
// of -1, `picture` false), so it needs a fresh one each time.
bool ReadOpAtomPackageOfFile(int fd, OpAtomPackage& package)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || status.st_size <= 0)
        return false;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    std::string head;
    // A read of more than the file holds would fail, so a file under 4096 bytes is asked only for
    // what it has.
    if (!ReadOpAtomBytes(fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, 4096)), head))
        return false;
    // The header partition pack (06.0E.2B.34.02.05.01.01.0D.01.02.01.01.02), of OP-Atom's pattern.
    OpAtomKlv partition;
    if (!ReadOpAtomKlv(head, 0, partition) || partition.key[4] != 0x02 || partition.key[5] != 0x05 ||
        partition.key[13] != 0x02 || partition.length < 88)
        return false;
    // These 88 bytes hold the two things used here: the header byte count at 32 and the 16-byte
    // pattern label at 64, compared from its ninth byte on.
    const std::string_view pack = std::string_view(head).substr(partition.value, 88);
    // OP-Atom's pattern, or OP1a's (06.0E.2B.34.04.01.01.xx.0D.01.02.01.01.01), whose file of sound alone counts its
    // start at its package's rate too.
    package.opAtom = pack.compare(64 + 8, 5, std::string_view("\x0D\x01\x02\x01\x10", 5)) == 0;
    if (!package.opAtom && pack.compare(64 + 8, 6, std::string_view("\x0D\x01\x02\x01\x01\x01", 6)) != 0)
        return false;
    const std::uint64_t headerBytes = OpAtomBigEndian(pack, 32, 8);
    // The header metadata's count starts at its primer pack, after the fill that may follow the partition pack.
    std::uint64_t start = partition.value + partition.length;
    // Each fill moves `start` past itself until another key turns up. A pack whose value begins at
    // 20 and is 120 bytes long gives 140; a fill there with its value at 160 and a length of 352
    // moves `start` to 512.
    for (OpAtomKlv fill; ReadOpAtomKlv(head, static_cast<std::size_t>(start), fill) && fill.key[8] == 0x03 &&
                         fill.key[9] == 0x01 && fill.key[10] == 0x02 && fill.key[11] == 0x10;)
        start = fill.value + fill.length;
    // `start > size` has to be tested before `size - start`, which would wrap round otherwise. The
    // cap limits how much memory a file's own count can make this function take.
    if (headerBytes == 0 || headerBytes > kMostOpAtomHeaderBytes || start > size || headerBytes > size - start)
        return false;
    std::string header;
    if (!ReadOpAtomBytes(fd, start, static_cast<std::size_t>(headerBytes), header))
        return false;
    // `metadata` and every view taken from it below point into `header`, which must stay unchanged
    // until the function returns.
    const OpAtomMetadata metadata(header);
    const std::vector<const OpAtomSet*> materials = metadata.OfKind(kOpAtomMaterialPackage);
    // Exactly one material package is accepted, and its UID must be 32 bytes because that many are
    // copied below.
    if (materials.size() != 1 || materials.front()->Tag(0x4401).size() != 32)
        return false;
    const OpAtomSet& material = *materials.front();
    std::memcpy(package.material.data(), material.Tag(0x4401).data(), 32);
    // The file's package is the one its essence container data links; a file of one source package has no doubt.
    const std::vector<const OpAtomSet*> sources = metadata.OfKind(kOpAtomSourcePackage);
    // Where several essence data sets carry a full UID, the last one counts. With none, a single
    // source package stands in; with two source packages and no link the UID stays empty and the
    // file is refused.
    std::string_view fileUid;
    for (const OpAtomSet* data : metadata.OfKind(kOpAtomEssenceData))
        if (data->Tag(0x2701).size() == 32)
            fileUid = data->Tag(0x2701);
    if (fileUid.empty() && sources.size() == 1)
        fileUid = sources.front()->Tag(0x4401);
    const OpAtomSet* filePackage = nullptr;
    // The size test keeps an empty UID from matching a source package that has none either, and
    // makes the 32-byte copy below valid.
    for (const OpAtomSet* source : sources)
        if (source->Tag(0x4401) == fileUid && fileUid.size() == 32)
            filePackage = source;
    if (!filePackage)
        return false;
    std::memcpy(package.file.data(), fileUid.data(), 32);
    for (const OpAtomSet* track : metadata.TracksOf(*filePackage))
        if (const OpAtomSet* sequence = metadata.SequenceOf(*track))
            package.picture = package.picture || OpAtomDataKind(sequence->Tag(0x0201)) == 2;
    // The material package's tracks: the one whose source clip names the file's
    // package, and the rate its timecode counts.
    int picturePlace = -1;
    const std::vector<const OpAtomSet*> tracks = metadata.TracksOf(material);
    // Both numbers are stored before they are tested, so a refused rate can leave zero or negative
    // values behind. A number with its top bit set turns negative and is refused too.
    const auto rateOf = [](const OpAtomSet& track, std::int32_t& numerator, std::int32_t& denominator) {
        const std::string_view rate = track.Tag(0x4B01);
        if (rate.size() != 8)
            return false;
        numerator = static_cast<std::int32_t>(OpAtomBigEndian(rate, 0, 4));
        denominator = static_cast<std::int32_t>(OpAtomBigEndian(rate, 4, 4));
        return numerator > 0 && denominator > 0;
    };
    bool timed = false;
    // `i` counts tracks without a sequence as well, so `place` remains the position in the
    // package's list of tracks.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const OpAtomSet* sequence = metadata.SequenceOf(*tracks[i]);
        if (!sequence)
            continue;
        const int kind = OpAtomDataKind(sequence->Tag(0x0201));
        for (const std::string_view ref : OpAtomBatch(sequence->Tag(0x1001))) {
            const OpAtomSet* component = metadata.Find(ref);
            if (!component)
                continue;
            // The first track that names the file's package wins; later ones leave `place` alone.
            if (component->kind == kOpAtomSourceClip && component->Tag(0x1101) == fileUid && package.place < 0)
                package.place = static_cast<int>(i);
            // rateOf comes last in the condition because it writes to `package`: it runs only for
            // a timecode component on a timecode track, and no more once a rate has been taken.
            if (component->kind == kOpAtomTimecode && kind == 1 && !timed &&
                rateOf(*tracks[i], package.rateNumerator, package.rateDenominator)) {
                timed = true;
                const std::string_view drop = component->Tag(0x1503);
                package.dropFrame = drop.size() == 1 && drop[0] != 0;
                // A track of sound's edit rate (a clip-wrapped file's sample
                // rate) counts no frames: its start counts in frames of the
                // component's rounded timecode base, as readers take it.
                const std::string_view base = component->Tag(0x1502);
                const std::int64_t frames =
                    base.size() == 2 ? static_cast<std::int64_t>(OpAtomBigEndian(base, 0, 2)) : 0;
                // Tests whether the edit rate is above the timecode base, multiplied out to avoid
                // a division. A rate of 48000/1 with base 30 and drop frame becomes 30000/1001; a
                // rate of 30000/1001 stays, since 30000 is not above 30 * 1001 = 30030.
                if (frames > 0 && static_cast<std::int64_t>(package.rateNumerator) >
                                      frames * static_cast<std::int64_t>(package.rateDenominator)) {
                    package.rateNumerator = static_cast<std::int32_t>(package.dropFrame ? frames * 1000 : frames);
                    package.rateDenominator = package.dropFrame ? 1001 : 1;
                }
            }
        }
        if (kind == 2 && picturePlace < 0)
            picturePlace = static_cast<int>(i);
    }
    // With no usable timecode track the first picture track's edit rate serves. Where that is
    // refused too, the rate is set to 0/0, which clears whatever rateOf stored.
    if (!timed && picturePlace >= 0 &&
        !rateOf(*tracks[static_cast<std::size_t>(picturePlace)], package.rateNumerator, package.rateDenominator)) {
        package.rateNumerator = 0;
        package.rateDenominator = 0;
    }
    // A file that is not of the OP-Atom pattern passes only if neither its own package nor the
    // material package has a picture track.
    return package.opAtom || (!package.picture && picturePlace < 0);
}

// The packages read, by path, each with the size and time of change of the file read.
struct OpAtomPackageCache {
    std::mutex lock;
    // An empty optional records a file that was parsed and gave no package, so that it is not
    // parsed again while its size and time of change stay the same.
    std::map<std::wstring, std::pair<std::pair<off_t, long long>, std::optional<OpAtomPackage>>> files;
};

OpAtomPackageCache& opAtomPackages()
{
    // Built at the first call, which the language makes safe among threads, and kept until the
    // program ends.
    static OpAtomPackageCache cache;
    return cache;
}

bool HasOpAtomFileName(std::wstring_view name)
{
    // At least five characters, so a bare ".mxf" with no name before it does not count.
    return name.size() >= 5 && EqualIgnoringCase(name.substr(name.size() - 4), L".mxf");
}

// The ranks of a set's files: its picture files first, files of no place in its package last.
constexpr int kOpAtomFirst = 0;
constexpr int kOpAtomAfter = 1;
constexpr int kOpAtomNoPlace = INT_MAX;

// The OP-Atom files of a folder, by the folder's identity and time of change.
struct OpAtomMember {
    std::wstring path;
    OpAtomPackage package;
};
struct OpAtomFolderCache {
    std::mutex lock;
    // The members are the OP-Atom files of the whole folder, of whatever package; OpAtomSetOf
    // picks one package out of them afterwards.
    std::map<std::wstring, std::pair<std::pair<long long, long long>, std::vector<OpAtomMember>>> folders;
};

OpAtomFolderCache& opAtomFolders()
{
    static OpAtomFolderCache cache;
    return cache;
}

std::wstring FolderOfOpAtomFile(const std::wstring& path)
{
    // "/card/A.mxf" gives "/card". A path without a separator gives an empty string, for which
    // OpAtomSetOf returns no set.
    const std::size_t slash = path.find_last_of(platform::kPathSeparator);
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

} // namespace

// `package` is written only when true is returned.
bool ReadOpAtomPackage(const std::wstring& path, OpAtomPackage& package)
{
    // Only a file named as MXF is looked into, so that the scan of a card's frames opens none twice.
    if (!HasOpAtomFileName(path))
        return false;
    const int fd = OpenToReadByPath(path);
    if (fd < 0)
        return false;
    struct stat status {};
    // The open does not wait on a pipe or device, so whether this is a regular file is settled
    // here, before anything is read from it.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    // Taken from the open descriptor, so the stamp describes the very file that is read, even if
    // the path comes to name another one meanwhile.
    const std::pair<off_t, long long> stamp{
        status.st_size, static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL + status.st_mtim.tv_nsec};
    OpAtomPackageCache& cache = opAtomPackages();
    {
        std::lock_guard hold(cache.lock);
        if (const auto it = cache.files.find(path); it != cache.files.end() && it->second.first == stamp) {
            ::close(fd);
            if (it->second.second)
                package = *it->second.second;
            return it->second.second.has_value();
        }
    }
    // The file is parsed with the lock released, so a slow read does not hold up other paths. Two
    // threads may then parse the same file, and the later one simply stores its result over the
    // other's.
    OpAtomPackage read;
    const bool found = ReadOpAtomPackageOfFile(fd, read);
    ::close(fd);
    std::lock_guard hold(cache.lock);
    cache.files[path] = {stamp, found ? std::optional<OpAtomPackage>(read) : std::nullopt};
    if (found)
        package = read;
    return found;
}

std::vector<std::wstring> OpAtomSetOf(const std::wstring& path)
{
    OpAtomPackage own;
    if (!ReadOpAtomPackage(path, own) || !own.opAtom)
        return {};
    const std::wstring folder = FolderOfOpAtomFile(path);
    std::string native;
    DWORD error = 0;
    struct stat status {};
    if (folder.empty() || !platform::ToNativePath(folder, native, error) || ::stat(native.c_str(), &status) != 0)
        return {};
    // The folder's OP-Atom files are looked into once while it holds the same
    // names: a scan opens each of them, and each open asks for its set.
    const std::pair<long long, long long> stamp{static_cast<long long>(status.st_ino),
                                                static_cast<long long>(status.st_mtim.tv_sec) * 1000000000LL +
                                                    status.st_mtim.tv_nsec};
    // The members are copied out under the lock, so the rest of the function works on its own list
    // while other threads may replace the cached one.
    std::vector<OpAtomMember> members;
    {
        OpAtomFolderCache& cache = opAtomFolders();
        std::lock_guard hold(cache.lock);
        const auto it = cache.folders.find(folder);
        if (it != cache.folders.end() && it->second.first == stamp)
            members = it->second.second;
    }
    if (members.empty()) {
        DIR* dir = ::opendir(native.c_str());
        if (!dir)
            return {};
        while (const dirent* entry = ::readdir(dir)) {
            const std::wstring name = platform::FromNativePath(entry->d_name);
            // Names that begin with "._" are left out: macOS writes such companion files beside
            // the real ones, with the same ending.
            if (!HasOpAtomFileName(name) || name.compare(0, 2, L"._") == 0)
                continue;
            // The path is put together from the folder as it was cut from `path`, because
            // OpAtomSetLeader compares whole strings to tell whether `path` is the leader.
            const std::wstring member = folder + platform::kPathSeparator + name;
            OpAtomPackage package;
            if (ReadOpAtomPackage(member, package) && package.opAtom)
                members.push_back(OpAtomMember{member, package});
        }
        ::closedir(dir);
        // Of a package, the picture files first, then its tracks' order, then the names'.
        const auto order = [](const OpAtomMember& m) {
            // A picture at place 0 sorts as (0, 0), a sound file at place 2 as (1, 2), and a sound
            // file without a place as (1, INT_MAX), after the other sound. The path is held by
            // reference, so comparing copies no strings.
            return std::tuple<int, int, const std::wstring&>(m.package.picture ? kOpAtomFirst : kOpAtomAfter,
                                                             m.package.place >= 0 ? m.package.place : kOpAtomNoPlace,
                                                             m.path);
        };
        std::sort(members.begin(), members.end(),
                  [&](const OpAtomMember& a, const OpAtomMember& b) { return order(a) < order(b); });
        OpAtomFolderCache& cache = opAtomFolders();
        std::lock_guard hold(cache.lock);
        // The stamp was taken before the folder was listed. If the folder's time of change moved
        // on during the listing, the entry no longer matches and the next call lists it again.
        cache.folders[folder] = {stamp, members};
    }
    std::vector<std::wstring> set;
    // Filtering keeps the sorted order, so the front of the result is the file that leads.
    for (const OpAtomMember& member : members)
        if (member.package.material == own.material)
            set.push_back(member.path);
    if (set.size() < 2)
        return {};
    return set;
}

std::wstring OpAtomSetLeader(const std::wstring& path)
{
    const std::vector<std::wstring> set = OpAtomSetOf(path);
    // Empty both where there is no set and where `path` itself leads it; in either case no other
    // file stands for `path`.
    return set.empty() || set.front() == path ? std::wstring() : set.front();
}

namespace {

// The lead file's parser, with the sound streams of the others after its own.
class COpAtomSetParser final
    : public platform::RefCounted<IKQMediaFileParser, IKQParserSourceInfo, IKQSoundPlacement, IKQTimecodeRate> {
public:
    // `lead` must not be null, as it is used at once and most calls go to it. It becomes file 0,
    // and its sound streams are numbered before those of the others.
    COpAtomSetParser(platform::ComPtr<IKQMediaFileParser> lead,
                     std::vector<platform::ComPtr<IKQMediaFileParser>> others, const OpAtomPackage& package)
        : m_package(package)
    {
        m_files.push_back(std::move(lead));
        for (auto& other : others)
            m_files.push_back(std::move(other));
        // Null where the lead lacks this interface. QueryInterface then does not hand out this
        // object's own version, whose methods call through `m_source` without testing it.
        m_source = QueryFace<IKQParserSourceInfo>(m_files.front().get(), IID_IKQParserSourceInfo);
        for (const auto& file : m_files) {
            BOOL count = 0;
            // The audio answer is used as a number of streams, not just as yes or no. A file that
            // fails or answers below zero counts as having none but keeps its entry, so both lists
            // stay in step.
            if (FAILED(file->HasStream(KQ_STREAM_AUDIO, &count)) || count < 0)
                count = 0;
            m_soundCounts.push_back(static_cast<ULONG>(count));
        }
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown is reached through one fixed base, because each interface brings its own and
        // COM expects the same pointer at every request. Interfaces not named here are passed to
        // the lead's parser, and that branch returns before the AddRef below.
        if (iid == IID_IUnknown || iid == IID_IKQMediaFileParser)
            *out = static_cast<IKQMediaFileParser*>(this);
        else if (iid == IID_IKQParserSourceInfo && m_source)
            *out = static_cast<IKQParserSourceInfo*>(this);
        else if (iid == IID_IKQSoundPlacement)
            *out = static_cast<IKQSoundPlacement*>(this);
        else if (iid == IID_IKQTimecodeRate)
            *out = static_cast<IKQTimecodeRate*>(this);
        else
            return m_files.front()->QueryInterface(iid, out);
        AddRef();
        return S_OK;
    }

    // The files are open before the set is made, so the calls that would open one are refused.
    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return E_UNEXPECTED; }
    STDMETHODIMP OpenFileList(IKQFileList*, ULONG) override { return E_UNEXPECTED; }
    STDMETHODIMP OpenFile(LPCWSTR, ULONG) override { return E_UNEXPECTED; }
    STDMETHODIMP Close() override
    {
        // Every file is closed even after one fails, and the first failure is what the caller
        // gets.
        HRESULT hr = S_OK;
        for (const auto& file : m_files)
            if (const HRESULT closed = file->Close(); FAILED(closed) && SUCCEEDED(hr))
                hr = closed;
        return hr;
    }
    STDMETHODIMP CanOpen(LPCWSTR path) override { return m_files.front()->CanOpen(path); }
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override
    {
        if (type != KQ_STREAM_AUDIO)
            return m_files.front()->HasStream(type, present);
        if (!present)
            return E_POINTER;
        // The sum over all files, passed through the BOOL: counts of 0, 1 and 2 give 3.
        ULONG count = 0;
        for (const ULONG streams : m_soundCounts)
            count += streams;
        *present = static_cast<BOOL>(count);
        return S_OK;
    }
    STDMETHODIMP SetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override
    {
        if (type != KQ_STREAM_AUDIO)
            return m_files.front()->GetStreamFormat(type, index, format);
        std::size_t file = 0;
        if (!SoundStream(index, file))
            return E_INVALIDARG;
        return m_files[file]->GetStreamFormat(type, index, format);
    }
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override
    {
        if (type != KQ_STREAM_AUDIO)
            return m_files.front()->GetStreamParser(type, index, riid, out);
        std::size_t file = 0;
        if (!SoundStream(index, file))
            return E_INVALIDARG;
        return m_files[file]->GetStreamParser(type, index, riid, out);
    }
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override
    {
        // One answer has to do for all the sound, so the first file that has any gives it; with no
        // sound in the set, the lead is asked.
        if (type == KQ_STREAM_AUDIO)
            for (std::size_t i = 0; i < m_files.size(); ++i)
                if (m_soundCounts[i] > 0)
                    return m_files[i]->GetCapabilities(mode, type, capabilities);
        return m_files.front()->GetCapabilities(mode, type, capabilities);
    }
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override
    {
        return m_files.front()->EditSettings(reserved, blob, size);
    }
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override { return m_files.front()->SetSettings(blob, size); }
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override
    {
        return m_files.front()->GetCompressionName(buffer, length);
    }

    // A sound file's reader gives the package's timecode as it stands, which a
    // file of sound alone counts in sample frames: the label is counted at the
    // package's rate, as the sample frame at or after its time.
    STDMETHODIMP GetTimecode(LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate,
                             BYTE* dropFrame) override
    {
        const HRESULT hr = m_source->GetTimecode(hours, minutes, seconds, frames, rate, dropFrame);
        // The label is converted only where the lead gave no frame rate, the package has one and
        // the lead holds no pictures. In all other cases the lead's answer goes out untouched.
        BOOL pictures = FALSE;
        if (FAILED(hr) || *rate > 0 || m_package.rateNumerator <= 0 || m_package.rateDenominator <= 0 ||
            FAILED(m_files.front()->HasStream(KQ_STREAM_IMAGE, &pictures)) || pictures)
            return hr;
        // The sample rate is that of the set's first sound stream. Without it, or with a negative
        // part in the label, nothing is converted.
        WAVEFORMATEX format{};
        tagKQAudioStreamFormat record{KQ_AUDIO_STREAM_FORMAT_SIZE, &format};
        if (FAILED(GetStreamFormat(KQ_STREAM_AUDIO, 0, &record)) || format.nSamplesPerSec == 0 || *hours < 0 ||
            *minutes < 0 || *seconds < 0 || *frames < 0)
            return hr;
        const long long numerator = m_package.rateNumerator;
        const long long denominator = m_package.rateDenominator;
        // Rounds the rate up to whole frames a second, as labels count them: 30000/1001 gives 30
        // and 25/1 gives 25.
        const long long base = (numerator + denominator - 1) / denominator;
        const long long wholeMinutes = static_cast<long long>(*hours) * 60 + *minutes;
        // Counts the frames since 00:00:00:00. At 30000/1001 with drop frame, 01:00:00;00 is
        // 108000 labels less 2 * (60 - 6), which makes 107892 frames.
        long long count = (wholeMinutes * 60 + *seconds) * base + *frames;
        // Drop frame leaves out two labels a minute at 29.97 (four at 59.94), but every tenth minute's.
        if (*dropFrame != 0 && (base == 30 || base == 60))
            count -= base / 15 * (wholeMinutes - wholeMinutes / 10);
        const long long perSecond = format.nSamplesPerSec;
        // Adding `numerator - 1` rounds up to the next sample frame. At 48000 Hz those 107892
        // frames last 172799827.2 samples, taken as 172799828, and the label becomes 00:59:59 with
        // 47828 in the frames field. Drop frame is then cleared, since samples leave out no
        // labels.
        const long long samples = (count * denominator * perSecond + numerator - 1) / numerator;
        *hours = static_cast<LONG>(samples / (perSecond * 3600) % 24);
        *minutes = static_cast<LONG>(samples / (perSecond * 60) % 60);
        *seconds = static_cast<LONG>(samples / perSecond % 60);
        *frames = static_cast<LONG>(samples % perSecond);
        *dropFrame = 0;
        return hr;
    }
    STDMETHODIMP GetEdgeCode(tagEDGECODE* code) override { return m_source->GetEdgeCode(code); }
    STDMETHODIMP GetSourceName(LONG length, LPWSTR buffer) override { return m_source->GetSourceName(length, buffer); }
    STDMETHODIMP GetHistogram(float* values, LONG count) override { return m_source->GetHistogram(values, count); }
    STDMETHODIMP SetTimecode(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetEdgeCode(const tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceName(LPCWSTR) override { return E_NOTIMPL; }

    // Each file of a package starts where the package does: a stream lies where its own file places it.
    STDMETHODIMP GetSoundLead(ULONG index, LONGLONG* lead) override
    {
        if (!lead)
            return E_POINTER;
        *lead = 0;
        std::size_t file = 0;
        if (!SoundStream(index, file))
            return E_INVALIDARG;
        // `index` is the file's own by now. A file whose parser has no placement interface keeps
        // the lead of 0 set above.
        const auto placement = QueryFace<IKQSoundPlacement>(m_files[file].get(), IID_IKQSoundPlacement);
        return placement ? placement->GetSoundLead(index, lead) : S_OK;
    }

    // The lead file's own rate where it names one, else its package's.
    STDMETHODIMP GetTimecodeRate(LONG* numerator, LONG* denominator, BYTE* dropFrame) override
    {
        if (!numerator || !denominator || !dropFrame)
            return E_POINTER;
        // Only S_OK counts as a rate of the lead's own. Any other answer, successful or not, is
        // overwritten with the package's numbers.
        if (const auto own = QueryFace<IKQTimecodeRate>(m_files.front().get(), IID_IKQTimecodeRate))
            if (own->GetTimecodeRate(numerator, denominator, dropFrame) == S_OK)
                return S_OK;
        *numerator = m_package.rateNumerator;
        *denominator = m_package.rateDenominator;
        *dropFrame = m_package.dropFrame ? 1 : 0;
        // Without a usable rate the numbers are still written, and S_FALSE tells the caller not to
        // count with them.
        return m_package.rateNumerator > 0 && m_package.rateDenominator > 0 ? S_OK : S_FALSE;
    }

private:
    // Being private, it keeps the object from being placed on the stack or deleted directly; its
    // life ends through the reference count.
    ~COpAtomSetParser() override = default;

    // The file of the set's sound stream `index`, which becomes that file's own index.
    bool SoundStream(ULONG& index, std::size_t& file) const
    {
        // Takes each file's count off the index until the rest falls inside a file. With counts of
        // 0, 1 and 1, index 1 becomes index 0 of file 2, while index 2 runs off the end and gives
        // false. A file without sound is passed over, since no index is below 0.
        for (file = 0; file < m_files.size(); ++file) {
            if (index < m_soundCounts[file])
                return true;
            index -= m_soundCounts[file];
        }
        return false;
    }

    std::vector<platform::ComPtr<IKQMediaFileParser>> m_files;
    // Runs parallel to `m_files` and is filled once in the constructor, so the numbering of the
    // sound streams does not change during the object's life.
    std::vector<ULONG> m_soundCounts;
    platform::ComPtr<IKQParserSourceInfo> m_source;
    OpAtomPackage m_package;
};

} // namespace

platform::ComPtr<IKQMediaFileParser> MakeOpAtomSetParser(platform::ComPtr<IKQMediaFileParser> lead,
                                                         std::vector<platform::ComPtr<IKQMediaFileParser>> others,
                                                         const OpAtomPackage& package)
{
    platform::ComPtr<IKQMediaFileParser> made;
    // If no memory can be had for the object, new gives null here instead of throwing, and the
    // caller gets an empty pointer that it has to test.
    auto* set = new (std::nothrow) COpAtomSetParser(std::move(lead), std::move(others), package);
    if (set)
        made.attach(set);
    return made;
}

} // namespace Quaymark
