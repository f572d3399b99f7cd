// A project's media as media management indexes them, for the reader's tests:
// clips in a storage of the audio control's, their data sources in a media
// table at qualities of the audio quality manager, and the answers that the
// quality caches media management builds from that table give for a time of
// the channel. The header names neither media management's records nor the
// media cache's, whose names collide: each side of a test includes its own.
#pragma once

#include <corbel/media_node.h>

#include <platform/wintypes.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sonvar_test {

// What the quality caches answered for one time of the channel.
struct TableAnswer {
    double rate = 0;
    GUID content = GUID_NULL;
    GUID quality = GUID_NULL;
    double position = 0; // seconds into the media
    double length = 0;   // how long the answer holds
    std::vector<std::wstring> paths;
    std::vector<IUnknown*> clips; // the files' clips, one reference each for the caller
};

// Puts media management's audio quality manager in place for the test, and
// stores the 48 kHz, 24-bit quality captured at the frame-rate family `family`.
HRESULT InstallAudioQualityManager();
GUID StoreAudioQuality(ULONG family);

class MediaTable {
public:
    // The clips are kept in `folder`; the test has a registry open and its
    // generic objects started.
    explicit MediaTable(const std::filesystem::path& folder);
    ~MediaTable();
    MediaTable(const MediaTable&) = delete;
    MediaTable& operator=(const MediaTable&) = delete;

    // Serves the media table and the wave parser, registers the storage of
    // the clips and puts the store set and the quality manager in place.
    HRESULT Start();
    // A clip of `samples` samples at 48 kHz and its data source on the channel
    // from sample `start` of the channel, captured at the frame-rate family
    // `family`; `content` names the data source.
    HRESULT AddPiece(const GUID& channel, const wchar_t* clip, int64_t start, int64_t samples, ULONG family,
                     const GUID& content);
    // The same with the clip's samples given (silence where they end).
    HRESULT AddPiece(const GUID& channel, const wchar_t* clip, int64_t start, int64_t samples, ULONG family,
                     const GUID& content, const std::vector<float>& values);
    // The file the storage keeps a clip in.
    std::filesystem::path FileOf(const wchar_t* clip) const;
    // The channel's quality caches, one per quality the table holds for it.
    HRESULT BuildCaches(const GUID& channel);
    // The caches' answer for an audio request at `position` seconds of the channel.
    HRESULT Lookup(tagKQGRAPHPARAM* request, double position, TableAnswer& answer);
    // The identifier the audio quality manager gives the pieces' quality of `family`.
    GUID QualityOf(ULONG family) const;

private:
    struct State;
    std::unique_ptr<State> m;
};

} // namespace sonvar_test
