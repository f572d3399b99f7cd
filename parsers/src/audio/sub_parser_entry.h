// One stretch of an AAF track as the track's stream parser serves it: the
// parser of the essence file, its picture or sound stream face, the rate of
// the entry's units, where the stretch lies on the track and where it begins
// in the essence. An entry without a file parser is a gap.
#pragma once

#include <corbel/parser_interfaces.h>

struct CKQSubParserEntry {
    // Picture and sound entries take a reference on each non-null face; the
    // caller keeps its own.
    CKQSubParserEntry(IKQMediaFileParser* parser, IKQImageStreamParser* image, double rate, LONGLONG start,
                      LONGLONG offset, LONGLONG length);
    CKQSubParserEntry(IKQMediaFileParser* parser, IKQImageStreamParser* image, double rate, LONGLONG start,
                      LONGLONG offset);
    CKQSubParserEntry(IKQMediaFileParser* parser, IKQAudioStreamParser* audio, double rate, LONGLONG start,
                      LONGLONG offset, LONGLONG length);
    CKQSubParserEntry(IKQMediaFileParser* parser, IKQAudioStreamParser* audio, double rate, LONGLONG start,
                      LONGLONG offset);
    // A gap.
    CKQSubParserEntry(double rate, LONGLONG start, LONGLONG length);
    ~CKQSubParserEntry();
    CKQSubParserEntry(const CKQSubParserEntry&) = delete;
    CKQSubParserEntry& operator=(const CKQSubParserEntry&) = delete;

    bool Covers(LONGLONG position) const { return position >= start && position - start < length; }
    // The essence position of a track position inside the entry.
    LONGLONG EssencePosition(LONGLONG position) const { return offset + (position - start); }

    IKQMediaFileParser* fileParser = nullptr;
    IKQImageStreamParser* imageParser = nullptr;
    IKQAudioStreamParser* audioParser = nullptr;
    double rate = 0;
    LONGLONG start = 0;
    LONGLONG length = 0;
    LONGLONG offset = 0;
};

namespace harlen {

// The layout number of a written sound essence of `channels` channels, with the
// layout's channel count and speaker mask. Counts without a layout (0, 5, above
// 8) give E_INVALIDARG and zeros.
HRESULT WrittenSoundLayout(LONG channels, LONG* layout, LONG* count, LONG* mask);

} // namespace harlen
