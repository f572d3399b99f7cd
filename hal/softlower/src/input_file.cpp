/*
 * Opens a media file through a HAL file parser and copies its frames, one per call, into hardware
 * buffers. OpenConfigured takes the path from the registry and hands it to Open, which checks the
 * file and fills the members describing it. ReadNext relies on those members: it reads into the
 * scratch memory that Open sized, then copies the picture into the caller's buffer. A successful
 * Open leaves the object owning one parser reference until the next successful Open or
 * destruction.
 */
#include "input_file.h"

#include <corbel/generic_objects.h>
#include <corbel/hal.h>
#include <corbel/hw_file_parser.h>
#include <corbel/pixel_formats.h>
#include <platform/registry.h>
#include <vintrel/hal_buffer.h>

#include <cstring>

namespace druvel {

InputFile::~InputFile()
{
    if (m_parser) {
        m_parser->Close();
        m_parser->Release();
    }
}

bool InputFile::OpenConfigured()
{
    HKEY key = nullptr;
    if (FAILED(KQOpenHALRegKey(0, L"Hardware\\Lower Video\\SW", KEY_READ, &key)) || !key)
        return false;
    wchar_t path[1024] = {};
    // One wide character is held back from the size, so the zeroed array still ends in a
    // terminator when the stored string has none.
    DWORD bytes = sizeof path - sizeof(wchar_t);
    DWORD type = 0;
    const bool named = RegQueryValueExW(key, L"InputFile", nullptr, &type, reinterpret_cast<BYTE*>(path), &bytes) ==
                           ERROR_SUCCESS &&
                       type == REG_SZ && path[0] != 0;
    RegCloseKey(key);
    return named && Open(path);
}

bool InputFile::Open(const std::wstring& path)
{
    IKQHwFileParser* parser = nullptr;
    if (FAILED(KQCoCreateInstance(CLSID_FENNIXFileParserWrapper, IID_IKQHwFileParser,
                                  reinterpret_cast<void**>(&parser))) ||
        !parser)
        return false;
    tagKQHwFileHeader header{};
    ULONGLONG frames = 0;
    GUID pixels{};
    LONG dominance = 0;
    // A frame count of zero is refused here because ReadNext takes its position modulo that count.
    if (parser->Open(path.c_str(), KQHW_OPEN_READ, nullptr, FALSE, FALSE, GUID_NULL, 0, 0, 0.0, -1, FALSE, 0) != S_OK ||
        FAILED(parser->GetInfoRecord(&header)) || FAILED(parser->GetFrameCount(&frames)) ||
        FAILED(parser->GetPixelFormat(&pixels, &dominance)) || frames == 0 || header.dwWidth == 0 ||
        header.dwHeight == 0) {
        parser->Release();
        return false;
    }
    ULONG frameBytes = 0;
    if (FAILED(KQHWComputeBufferSize(static_cast<LONG>(header.dwWidth), static_cast<LONG>(header.dwHeight), pixels,
                                     &frameBytes)) ||
        frameBytes == 0) {
        parser->Release();
        return false;
    }
    // The old parser is closed only once the new file has passed its checks, so a failed Open
    // leaves the current file in place.
    if (m_parser) {
        m_parser->Close();
        m_parser->Release();
    }
    m_parser = parser;
    m_frames = frames;
    m_next = 0;
    m_width = header.dwWidth;
    m_height = header.dwHeight;
    m_pixels = pixels;
    m_dominance = dominance;
    m_rate = header.frameRate;
    // Room for the frame with the sector padding a parser may put before it.
    m_scratch.assign(static_cast<size_t>(frameBytes) + 2 * 65536, 0);
    return true;
}

HRESULT InputFile::ReadNext(IKQLHwBuffer* buffer)
{
    if (!m_parser)
        return E_UNEXPECTED;
    const uint64_t frame = m_next;
    // Moving on before the read means that a frame which fails is passed over at the next call.
    // With 3 frames the position runs 0, 1, 2, 0.
    m_next = (m_next + 1) % m_frames;
    tagKQHwFrameDesc d{};
    d.buffer = m_scratch.data();
    d.capacity = static_cast<DWORD>(m_scratch.size());
    HRESULT hr = m_parser->ReadFrames(static_cast<LONGLONG>(frame), &d, 1, 0, 0, 1, TRUE, TRUE, nullptr);
    // Positive results other than KQHW_IO_PENDING are treated as Win32 codes and turned into
    // failures, since FAILED alone would let them through.
    if (hr > 0 && hr != KQHW_IO_PENDING)
        hr = HRESULT_FROM_WIN32(static_cast<DWORD>(hr));
    if (FAILED(hr))
        return hr;
    const size_t offset = static_cast<size_t>(d.lead) + d.leadDelivered;
    // Testing the offset first keeps the subtraction from wrapping. With 1000 bytes of scratch and
    // an offset of 900, a payload of 200 exceeds the 100 left and is refused.
    if (offset > m_scratch.size() || d.payload > m_scratch.size() - offset)
        return E_FAIL;
    KQHwBufferContent content = KQBC_Unknown;
    KQHwFieldTopness topness = KQFT_Unknown;
    KQHWGetContentAndTopnessFromDominance(static_cast<KQVideoFieldDominance>(m_dominance), &content, &topness);
    hr = buffer->SetImageFormat(m_pixels, content, topness, m_width, m_height);
    if (FAILED(hr))
        return hr;
    unsigned char* pixels = nullptr;
    ULONG bytes = 0;
    hr = buffer->GetImageData(&pixels, &bytes);
    if (FAILED(hr))
        return hr;
    if (!pixels || d.payload != bytes)
        return E_FAIL;
    std::memcpy(pixels, m_scratch.data() + offset, bytes);
    return S_OK;
}

} // namespace druvel
