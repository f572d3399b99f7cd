/*
 * Open builds the writer in local references and moves them into the members only once its last
 * step has succeeded, so m_open stands for a held stream and parser. WriteFrame and
 * BeginOrderedWrites turn calls down until then, and Close has nothing to do. Threads that write
 * at the same time share the atomic m_failureTold, which lets one failed frame be reported for the
 * whole run. Close gives up the stream before its parser and only then decides whether the file
 * stays.
 */
#include "tasks/transcode_output.h"

#include "model/parser_access.h"
#include "transcode/transcode_item_support.h"

#include <quaymark/failure_report.h>
#include <quaymark/frame_composition.h>
#include <quaymark/source_info_reader.h>

#include <corbel/generic_objects.h>
#include <kestral/pixel_format.h>
#include <oskel/oskel.h>
#include <pirvel/mob_chain.h>
#include <platform/file.h>
#include <platform/text.h>

#include <string>

namespace Quaymark {

tagKQImageStreamFormat MakeOutputStreamFormat(const tagTranscodeInfo& info, const tagOutputPresetFormat& format)
{
    const tagOutputVideoFormat& video = format.videoFormat;
    tagKQImageStreamFormat stream{};
    stream.size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    stream.frames = info.frameCount;
    stream.width = video.width;
    stream.height = video.height;
    const USHORT components = format.alpha ? 4 : 3;
    stream.components = components;
    // A format that is not 8-bit counts as 16 bits per component: with alpha that gives 4 * 16 =
    // 64, while 8-bit without alpha gives 3 * 8 = 24.
    stream.bitsPerPixel = static_cast<USHORT>(components * (vemtIsFormat8Bit(format.pixelFormat) ? 8 : 16));
    stream.layout = static_cast<ULONG>(format.colorModel);
    stream.hasAlpha = format.alpha ? 1 : 0;
    stream.frameRate =
        video.rateDenominator != 0 ? static_cast<double>(video.rateNumerator) / video.rateDenominator : 0.0;
    const double pictureAspect = video.aspectY != 0 ? static_cast<double>(video.aspectX) / video.aspectY : 0.0;
    // The picture's shape divided by the raster's: 4:3 on 720 x 576 gives 1.333 * 576 / 720 =
    // 1.067, and 16:9 on 1920 x 1080 gives 1.0. A zero width or aspectY yields 0.0 instead of a
    // division by zero.
    stream.pixelAspect = video.width != 0 ? pictureAspect * video.height / video.width : 0.0;
    stream.writerValue = static_cast<ULONG>(video.fieldType);
    return stream;
}

bool DeleteOutputFile(const std::wstring& path)
{
    // A path whose attributes cannot be read counts as already gone, so deleting a missing file
    // succeeds.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return true;
    return DeleteFileW(path.c_str()) != FALSE;
}

CTranscodeOutput::~CTranscodeOutput()
{
    ReleaseAll();
}

void CTranscodeOutput::ReleaseAll()
{
    ReleaseStreamAndParser(m_stream, m_parser);
}

HRESULT CTranscodeOutput::Open(const tagTranscodeInfo& info, const tagOutputPresetFormat& format, IMobChainInfo* chain,
                               const std::wstring& writePath)
{
    const std::wstring finalPath = RecordText(info.outputPath);
    m_path = writePath.empty() ? finalPath : writePath;
    m_finalPath = finalPath;
    m_failureTold = false;
    GUID parserClass{};
    HRESULT hr = FindParserForFile(finalPath.c_str(), &parserClass);
    if (FAILED(hr)) {
        ReportFailure("No writer is registered for the output file \"" + FailurePath(finalPath) + "\" (" +
                      FailureCode(hr) + ").");
        m_delete = true;
        return hr;
    }
    platform::ComPtr<IKQMediaFileParser> parser;
    platform::ComPtr<IKQImageStreamParser> stream;
    bool fileOpened = false;
    auto fail = [&](HRESULT code) {
        ReportFailure("Opening the output file \"" + FailurePath(finalPath) + "\" for writing " + FailedBecause(code) +
                      ".");
        // The stream goes before its parser is closed, and the parser before the file is deleted,
        // so that nothing held here still has the file open by then.
        stream.reset();
        if (fileOpened && parser)
            parser->Close();
        parser.reset();
        m_delete = true;
        // Whatever a failed open left at the path was made by this run, so it
        // must not stay as if good.
        if (fileOpened)
            DeleteOutputFile(m_path);
        return code;
    };

    hr = KQCoCreateInstance(parserClass, IID_IKQMediaFileParser, parser.put_void());
    // Success with a null pointer must become a failure code, or the caller would take the
    // returned value for a good open.
    if (FAILED(hr) || !parser)
        return fail(FAILED(hr) ? hr : E_NOINTERFACE);
    ULONG capabilities = 0;
    hr = parser->GetCapabilities(1, KQ_STREAM_IMAGE, &capabilities);
    if (FAILED(hr))
        return fail(hr);
    if (capabilities == 0)
        return fail(E_NOTIMPL);

    tagKQImageStreamFormat streamFormat = MakeOutputStreamFormat(info, format);
    hr = parser->SetStreamFormat(KQ_STREAM_IMAGE, 1, &streamFormat);
    if (FAILED(hr))
        return fail(hr);

    OutputDescriptionBytes description{};
    FillOutputDescription(format.videoFormat, format.pixelFormat, format.compression, description);
    parser->SetSettings(description.data(), static_cast<ULONG>(description.size()));

    hr = parser->OpenFile(m_path.c_str(), kOutputWriteMode);
    // Set before the result is looked at, because a failed OpenFile may already have created the
    // file; fail then closes the parser and deletes what is there.
    fileOpened = true;
    if (FAILED(hr))
        return fail(hr);
    IKQMediaFileParser* opened = parser.get();
    RefreshR3DDecodeSettings(opened);

    hr = parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, stream.put_void());
    if (FAILED(hr) || !stream)
        return fail(FAILED(hr) ? hr : E_NOINTERFACE);
    // A writer without a clip face keeps no source chain; one with it must take it.
    platform::ComPtr<IKQHwAudioClip> clip;
    if (SUCCEEDED(stream->QueryInterface(IID_IKQHwAudioClip, clip.put_void())) && clip) {
        hr = clip->SetClipOwner(chain);
        if (FAILED(hr))
            return fail(hr);
    }
    // From here on Close or the destructor gives these references up; on an earlier return the
    // local pointers release them.
    m_parser = parser.detach();
    m_stream = stream.detach();
    m_open = true;
    return hr;
}

// The failure test comes before the exchange, so a good write never uses up the one report. Each
// caller still gets its own frame's code.
HRESULT CTranscodeOutput::WriteFrame(int frame, IKQImage* image)
{
    if (!m_open || !m_stream)
        return E_FAIL;
    const HRESULT hr = m_stream->WriteImage(image, frame);
    // The first failure is the run's own; the frames behind it that fail too,
    // or that the run's end stopped while they waited, only follow it.
    if (FAILED(hr) && !m_failureTold.exchange(true))
        ReportFailure("Writing frame " + std::to_string(frame) + " of \"" + FailurePath(m_finalPath) + "\" " +
                      FailedBecause(hr) + ".");
    return hr;
}

bool CTranscodeOutput::BeginOrderedWrites(int firstFrame)
{
    if (!m_open || !m_stream)
        return false;
    platform::ComPtr<IKQOrderedImageWriter> ordered;
    if (FAILED(m_stream->QueryInterface(IID_IKQOrderedImageWriter, ordered.put_void())) || !ordered ||
        FAILED(ordered->BeginOrderedWrites(firstFrame)))
        return false;
    m_ordered = true;
    return true;
}

// The flag is set before the waiting writes are ended, since each of them comes back through
// WriteFrame as a failure and would be reported as a new one.
void CTranscodeOutput::AbortOrderedWrites(HRESULT reason)
{
    // Whatever ended the run was reported where it happened.
    m_failureTold = true;
    platform::ComPtr<IKQOrderedImageWriter> ordered;
    if (m_ordered && m_stream && SUCCEEDED(m_stream->QueryInterface(IID_IKQOrderedImageWriter, ordered.put_void())) &&
        ordered)
        ordered->AbortOrderedWrites(reason);
}

HRESULT CTranscodeOutput::Close()
{
    // 1 is a success code, so closing twice, or after a failed Open, does not look like an error.
    if (!m_open)
        return 1;
    if (m_stream) {
        m_stream->Release();
        m_stream = nullptr;
    }
    HRESULT hr = S_OK;
    if (m_parser) {
        hr = m_parser->Close();
        m_parser->Release();
        m_parser = nullptr;
    }
    m_open = false;
    m_ordered = false;
    if (FAILED(hr))
        ReportFailure("Closing the output file \"" + FailurePath(m_finalPath) + "\" " + FailedBecause(hr) + ".");
    // Deletion waits until the parser has let go of the file and takes m_path, the path actually
    // written. The result stays that of closing, so a run marked for deletion can still return
    // success here.
    if (m_delete || FAILED(hr))
        DeleteOutputFile(m_path);
    return hr;
}

} // namespace Quaymark
