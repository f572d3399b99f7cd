// The OP-Atom files of one clip: an editing system keeps each track of a clip
// (its picture, each sound channel) in a file of its own, all of them naming
// one material package. The set is read as one clip, led by its picture file,
// with the sound of the others.
#pragma once

#include <corbel/parser_interfaces.h>

#include <platform/com.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quaymark {

// What an OP-Atom file's header metadata says of the package it belongs to.
struct OpAtomPackage {
    std::array<std::uint8_t, 32> material{}; // the material package's UID
    std::array<std::uint8_t, 32> file{};     // the file's own source package's UID
    bool picture = false;                    // its file package's track is a picture track
    // Of the material package's tracks, the one whose source clip names the
    // file's package (from 0), or -1 where none does.
    int place = -1;
    // The rate the package's timecode counts: its timecode track's edit rate
    // (else its picture track's), 0/0 where it names none.
    std::int32_t rateNumerator = 0;
    std::int32_t rateDenominator = 0;
    bool dropFrame = false;
    // Of the OP-Atom pattern; else an OP1a file of sound alone, read with its
    // package's timecode rate as an OP-Atom sound file is, but of no set.
    bool opAtom = true;
};

// The package of the MXF file at `path` when it is an OP-Atom file, or an
// OP1a file of sound alone, whose header metadata names its material package;
// false otherwise.
bool ReadOpAtomPackage(const std::wstring& path, OpAtomPackage& package);

// The OP-Atom files of the folder of `path` that belong to its material
// package, `path` among them, in the order of the material package's tracks
// (their names' order where it does not tell): the picture files first. Empty
// where `path` is no OP-Atom file or is alone in its package.
std::vector<std::wstring> OpAtomSetOf(const std::wstring& path);

// The file of the set of `path` that a scan lists as the clip, where it is
// another file than `path`: its first picture file, else its first file.
std::wstring OpAtomSetLeader(const std::wstring& path);

// The file parser of an OP-Atom set: `lead`'s pictures (and sound), followed by
// the sound streams of each of `others`, whose parsers are open. The package's
// timecode rate is offered where the lead's parser names none.
platform::ComPtr<IKQMediaFileParser> MakeOpAtomSetParser(platform::ComPtr<IKQMediaFileParser> lead,
                                                         std::vector<platform::ComPtr<IKQMediaFileParser>> others,
                                                         const OpAtomPackage& package);

} // namespace Quaymark
