// The output side of one transcode: the parser chosen by the output file's
// extension, told the picture stream and the output description, opened for
// writing, handed each finished frame and closed, the file deleted when the
// run did not succeed.
#pragma once

#include <quaymark/output_preset.h>
#include <quaymark/transcode_item.h>

#include <corbel/parser_interfaces.h>
#include <platform/com.h>

#include <atomic>
#include <string>

struct IKQImage;
struct IMobChainInfo;

namespace Quaymark {

// The mode word with which output files are opened for writing.
constexpr ULONG kOutputWriteMode = 0x30000002;

// The picture stream record the output parser is given.
tagKQImageStreamFormat MakeOutputStreamFormat(const tagTranscodeInfo& info, const tagOutputPresetFormat& format);

class CTranscodeOutput {
public:
    CTranscodeOutput() = default;
    CTranscodeOutput(const CTranscodeOutput&) = delete;
    CTranscodeOutput& operator=(const CTranscodeOutput&) = delete;
    // Releases what is held without closing or deleting anything.
    ~CTranscodeOutput();

    // The writer is chosen by the final path's extension and writes under
    // `writePath` (the final path when empty).
    HRESULT Open(const tagTranscodeInfo& info, const tagOutputPresetFormat& format, IMobChainInfo* chain,
                 const std::wstring& writePath = std::wstring());
    HRESULT WriteFrame(int frame, IKQImage* image);
    // True when the writer takes frames from several threads at once from now on,
    // writing them in frame order from `firstFrame`.
    bool BeginOrderedWrites(int firstFrame);
    // Ends every frame waiting for its turn with `reason`; nothing without ordered writes.
    void AbortOrderedWrites(HRESULT reason);
    // 1 when not open.
    HRESULT Close();
    void MarkForDeletion() { m_delete = true; }
    bool IsOpen() const { return m_open; }

private:
    void ReleaseAll();

    std::wstring m_path;
    // The output file the user asked for, which the words of a failure name (m_path may be
    // the hidden partial file it is written under).
    std::wstring m_finalPath;
    IKQImageStreamParser* m_stream = nullptr;
    IKQMediaFileParser* m_parser = nullptr;
    bool m_delete = false;
    bool m_open = false;
    bool m_ordered = false;
    // Set once a failed write was reported or the waiting frames were stopped.
    std::atomic<bool> m_failureTold{false};
};

// Deletes a file named by a wide path; false when it could not be removed.
bool DeleteOutputFile(const std::wstring& path);

} // namespace Quaymark
