/*
 * Keeps counted references to a file parser and an image or audio stream parser, with a rate and
 * positions, for as long as an entry lives, and maps channel counts to sound layout numbers. The
 * constructors take the references and the destructor gives them back, so callers keep their own.
 */
#include "audio/sub_parser_entry.h"

#include <traskel/conversions.h>

namespace {

void HoldEntryFace(IUnknown* face)
{
    if (face)
        face->AddRef();
}

// Taking the pointer by reference lets the entry's own member be cleared after the release.
template <typename T> void DropEntryFace(T*& face)
{
    if (face) {
        face->Release();
        face = nullptr;
    }
}

} // namespace

CKQSubParserEntry::CKQSubParserEntry(IKQMediaFileParser* parser, IKQImageStreamParser* image, double rate_,
                                     LONGLONG start_, LONGLONG offset_, LONGLONG length_)
    : fileParser(parser), imageParser(image), rate(rate_), start(start_), length(length_), offset(offset_)
{
    HoldEntryFace(fileParser);
    HoldEntryFace(imageParser);
}

CKQSubParserEntry::CKQSubParserEntry(IKQMediaFileParser* parser, IKQImageStreamParser* image, double rate_,
                                     LONGLONG start_, LONGLONG offset_)
    : CKQSubParserEntry(parser, image, rate_, start_, offset_, 0)
{
}

CKQSubParserEntry::CKQSubParserEntry(IKQMediaFileParser* parser, IKQAudioStreamParser* audio, double rate_,
                                     LONGLONG start_, LONGLONG offset_, LONGLONG length_)
    : fileParser(parser), audioParser(audio), rate(rate_), start(start_), length(length_), offset(offset_)
{
    HoldEntryFace(fileParser);
    HoldEntryFace(audioParser);
}

CKQSubParserEntry::CKQSubParserEntry(IKQMediaFileParser* parser, IKQAudioStreamParser* audio, double rate_,
                                     LONGLONG start_, LONGLONG offset_)
    : CKQSubParserEntry(parser, audio, rate_, start_, offset_, 0)
{
}

// The third number is the length here, while in the five-argument constructors the last number is
// the offset.
CKQSubParserEntry::CKQSubParserEntry(double rate_, LONGLONG start_, LONGLONG length_)
    : rate(rate_), start(start_), length(length_)
{
}

CKQSubParserEntry::~CKQSubParserEntry()
{
    // All three pointers are tested here, so one that a constructor does not set has to start as
    // null. The file parser's reference is the last to go.
    DropEntryFace(imageParser);
    DropEntryFace(audioParser);
    DropEntryFace(fileParser);
}

namespace harlen {

HRESULT WrittenSoundLayout(LONG channels, LONG* layout, LONG* count, LONG* mask)
{
    if (!layout || !count || !mask)
        return E_POINTER;
    *layout = *count = *mask = 0;
    LONG number = 0;
    // The layout number is not the channel count in general: 3 channels give 11, 4 give 5 and 8
    // give 9. A count of 5 is refused, with all three outputs left at 0.
    switch (channels) {
    case 1: number = 1; break;
    case 2: number = 2; break;
    case 3: number = 11; break;
    case 4: number = 5; break;
    case 6: number = 6; break;
    case 7: number = 7; break;
    case 8: number = 9; break;
    default: return E_INVALIDARG; // the route description holds no layout for these counts
    }
    *layout = number;
    TRASKEL::AudioLayoutChannels(number, count, mask);
    return S_OK;
}

} // namespace harlen
