// The QuickTime decoder manager: the process-wide object that starts the movie
// decoder program, owns the shared maps and events the two processes talk
// through, and turns every movie operation into one instruction at a time.
#pragma once

#include "quicktime/qt_protocol.h"
#include "server/module_state.h"

#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>

#include <platform/named_ipc.h>
#include <platform/simple_object.h>
#include <platform/sync.h>

#include <map>
#include <set>
#include <string>
#include <sys/types.h>

namespace harlen {

// The decoder program the managers start (default: "Morvane/Cindrax" beside
// the host executable), and how long one instruction may take (default 120 s).
void SetQTDecoderProgram(const std::string& path);
void SetQTDecoderTimeout(unsigned milliseconds);

// Why the movie reader could not start (the maps it shares with its decoder could not be
// made), in words; empty while it has not failed so. A movie it cannot open is refused with these.
std::wstring MovieReaderStartFailure();

class CKQQTManager final : public platform::RefCounted<IKQGeneric, IKQQTParser, IKQQTRefExport> {
public:
    CKQQTManager();
    ~CKQQTManager();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    STDMETHOD(Init)() override;
    STDMETHOD(Term)() override;

    STDMETHOD(CreateMovie)(LPCWSTR path, double rate, LONG videoTracks, LONG audioTracks, LONG* handle) override;
    STDMETHOD(OpenMovie)(LPCWSTR path, LONG* videoTracks, LONG* audioTracks, LONG* handle) override;
    STDMETHOD(CloseMovie)(LONG handle) override;
    STDMETHOD(SetExportSettings)(LONG handle, const void* data, ULONG size) override;
    STDMETHOD(EditExportSettings)
    (LONG handle, const tagKQImageStreamFormat* format, void** settings, ULONG* size, LONG* flag, double* rate,
     LPWSTR name, LONG nameLength) override;
    STDMETHOD(SetTimecode)
    (LONG handle, LONG hours, LONG minutes, LONG seconds, LONG frames, LONG rateNumerator, LONG rateDenominator,
     LONG dropFrame) override;
    STDMETHOD(GetTimecode)
    (LONG handle, LONG* hours, LONG* minutes, LONG* seconds, LONG* frames, double* rate, LONG* dropFrame) override;
    STDMETHOD(GetSourceName)(LONG handle, LONG length, LPWSTR buffer) override;
    STDMETHOD(GetVideoFormat)(LONG handle, LONG track, tagKQImageStreamFormat* format) override;
    STDMETHOD(SetVideoFormat)(LONG handle, LONG track, const tagKQImageStreamFormat* format) override;
    STDMETHOD(ReadVideoFrame)(LONG handle, LONG track, LONG frame, IKQImage* image, LONG retry, LONG level) override;
    STDMETHOD(WriteVideoFrame)
    (LONG handle, LONG track, LONG frame, IKQImage* image, DWORD pixelFormat, LONG rowBytes, BOOL videoLevels,
     LONG reserved) override;
    STDMETHOD(GetFrameLayout)(LONG handle, LONG track, LONG pixelFormat, LONG layout[6]) override;
    STDMETHOD(GetAudioFormat)(LONG handle, LONG track, WAVEFORMATEXTENSIBLE* format, LONGLONG* samples) override;
    STDMETHOD(SetAudioFormat)(LONG handle, LONG track, const WAVEFORMATEX* format) override;
    STDMETHOD(ReadAudioSamples)(LONG handle, LONG track, IKQAudio* buffer, ULONG* read) override;
    STDMETHOD(WriteAudioSamples)(LONG handle, LONG track, LONG bits, IKQAudio* buffer) override;
    STDMETHOD(GetAudioLead)(LONG handle, LONG track, LONGLONG* lead) override;

    STDMETHOD(CreateReference)(LPCWSTR path, double rate, LONG value1, LONG value2, LONG* handle) override;
    STDMETHOD(SetReferenceValues)(LONG handle, LONG value1, LONG value2, LONG value3) override;
    STDMETHOD(AddReferenceMedia)(LONG handle, LPCWSTR path, const LONG values[7]) override;
    STDMETHOD(SetReferencePoster)(LONG handle, const LONG values[4], const DWORD* pixels) override;
    STDMETHOD(SetReferenceLook)
    (LONG handle, LONG value1, LONG value2, LPCWSTR path, LONG value3, const void* description) override;
    STDMETHOD(SetReferenceRegion)(LONG handle, const LONG values[4]) override;
    STDMETHOD(SetReferenceOption)(LONG handle, LONG value) override;

    // Whether the maps and events exist (the decoder itself may be restarted later).
    bool IsStarted() const { return m_instruction.Data() != nullptr; }
    // The running decoder's process, 0 when none (the tests end it from outside).
    pid_t DecoderProcess() const { return m_process; }
    // The two maps as the decoder sees them (the tests read what was sent).
    const std::uint8_t* InstructionMap() const { return m_instruction.Data(); }
    const std::uint8_t* DataMap() const { return m_data.Data(); }

private:
    struct Movie {
        LONG decoderHandle = 0;
        std::wstring path;
        bool reading = false;
        // The sound tracks whose frames of more channels than declared were named.
        std::set<LONG> channelsNamed;
        // The channels each sound track declares, as its format was answered.
        std::map<LONG, std::uint32_t> declaredChannels;
        // The sound tracks whose last packet's bytes left out were named.
        std::set<LONG> bytesNamed;
    };
    class Exchange;

    HRESULT startDecoder();
    void stopDecoder();
    // Whether the decoder process ended within the time (it is then reaped).
    bool reapWithin(unsigned milliseconds);
    bool decoderAlive();
    // Sends the instruction in the map and waits for its answer.
    HRESULT send(bool unlimited);
    HRESULT sendNoRestart(bool unlimited);
    HRESULT restart();
    // Starts a dead or stopped decoder again and maps the waiting instruction's movie to it.
    HRESULT restartIfNeeded();
    // The decoder's handle of a client handle (0 for commands on no movie); false when lost.
    bool decoderHandle(LONG handle, std::uint32_t* out) const;
    // Writes one instruction through `fill`, sends it and gives the decoder's
    // result; the caller holds the lock and reads the answer's fields after.
    template <typename Fill> HRESULT instruct(std::uint32_t command, LONG handle, Fill&& fill, bool unlimited = false);
    // One instruction with a payload of plain 32-bit values and no result fields.
    HRESULT simple(std::uint32_t command, LONG handle, std::initializer_list<std::uint32_t> values);
    // The decoder's answer to the audio format instruction of a track, under the lock.
    HRESULT audioFormat(LONG handle, LONG track, qt::AudioFormatAnswer& answer);
    // Keeps the movie a create instruction made, under a new client handle.
    HRESULT keepNewMovie(HRESULT hr, LPCWSTR path, LONG* handle);
    HRESULT answerResult() const;
    // Fills `image` from the frame answer in the data map, its pixels in `selected`.
    HRESULT fillFromFrame(const qt::FrameAnswer& answer, const GUID& selected, IKQImage* image);

    ModuleReference m_module;
    CRITICAL_SECTION m_lock;
    platform::SharedMap m_instruction;
    platform::SharedMap m_data;
    platform::NamedEvent m_start;
    platform::NamedEvent m_end;
    platform::NamedEvent m_terminate;
    std::string m_names[5];
    pid_t m_process = 0;
    bool m_restart = false;
    // How the last decoder that ended by itself ended, in words; empty while none has.
    std::string m_ended;
    std::map<LONG, Movie> m_movies;
    LONG m_nextHandle = 1;
};

IUnknown* CreateQTManager();

} // namespace harlen
