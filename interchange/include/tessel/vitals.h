// Facts about the physical source of a clip that travel with a file list entry.
#pragma once

#include "tessel/timecode.h"

#include <string>

namespace HJ {

class SourceVitals {
public:
    SourceVitals() = default;
    SourceVitals(const SourceVitals&) = default;
    SourceVitals& operator=(const SourceVitals&) = default;
    virtual ~SourceVitals() = default;
    virtual bool IsTape() const { return false; }
    virtual bool IsFile() const { return false; }
};

// A tape source: its name and the timecodes recorded on it, each flagged as
// present or not. Timecodes are stored under the kind numbers of the container
// layers: 1 main, 3-7 auxiliary 1-5, 8 alternate 24, 9 alternate 25p,
// 10 alternate 25, 11 alternate 30, 12 auxiliary TC24, 13 TC30NP.
class TapeVitals : public SourceVitals {
public:
    TapeVitals() = default;
    TapeVitals(const TapeVitals&) = default;
    TapeVitals& operator=(const TapeVitals&) = default;
    bool IsTape() const override { return true; }

    // 0, or E_INVALIDARG (nothing changed) for a kind number outside 1 and 3-13.
    HRESULT SetTimecode(ULONG kind, TimeCode timecode);

    // Each copies the stored timecode (the default when never set) and answers 0
    // when it was set, 1 when not.
    HRESULT GetTimecodeAux1(TimeCode& out) const { return get(kAux1, out); }
    HRESULT GetTimecodeAux2(TimeCode& out) const { return get(kAux2, out); }
    HRESULT GetTimecodeAux3(TimeCode& out) const { return get(kAux3, out); }
    HRESULT GetTimecodeAux4(TimeCode& out) const { return get(kAux4, out); }
    HRESULT GetTimecodeAux5(TimeCode& out) const { return get(kAux5, out); }
    HRESULT GetTimecodeAlt24(TimeCode& out) const { return get(kAlt24, out); }
    HRESULT GetTimecodeAlt25p(TimeCode& out) const { return get(kAlt25p, out); }
    HRESULT GetTimecodeAlt25(TimeCode& out) const { return get(kAlt25, out); }
    HRESULT GetTimecodeAlt30(TimeCode& out) const { return get(kAlt30, out); }
    HRESULT GetTimecodeAuxTC24(TimeCode& out) const { return get(kAuxTC24, out); }
    HRESULT GetTimecodeTC30NP(TimeCode& out) const { return get(kTC30NP, out); }

    // Read and written directly by the container layers.
    std::wstring m_tapeName = L"Default Tape";
    TimeCode m_timecode;

private:
    // Places of the eleven further timecodes; the main timecode is place 0.
    enum Place { kMain, kAux1, kAux2, kAux3, kAux4, kAux5, kAlt24, kAlt25p, kAlt25, kAlt30, kAuxTC24, kTC30NP };
    HRESULT get(Place place, TimeCode& out) const;

    TimeCode m_others[11];
    ULONG m_presence = 0; // bit n: place n was set
};

// A file source; it carries nothing more.
class FileVitals : public SourceVitals {
public:
    bool IsFile() const override { return true; }
};

} // namespace HJ
