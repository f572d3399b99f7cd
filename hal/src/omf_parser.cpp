/*
 * Reads clips whose uncompressed frames are stored as two separate fields and hands them out as
 * whole frames. OpenRead gets the description and the essence offset from the mob chain, and
 * Layout combines the resulting header values with the field gap and pixel size. ReadFrames turns
 * that layout into one aligned transfer and weaves each frame out of it, while compressed clips go
 * to the base. The metadata calls share the same mob chain and go through GetMobChainInfo first,
 * which loads the chain if needed and drops it on failure.
 */
#include "omf_parser.h"

#include "byte_fields.h"
#include "mob_chain_classes.h"

#include <corbel/pixel_formats.h>
#include <vusk/file_names.h>

#include <algorithm>
#include <cstring>

namespace zandor {

ULONGLONG OmfFrameBytes(const OmfFieldLayout& l)
{
    // One factor is widened before the multiplication; two DWORDs would be multiplied in 32 bits
    // and a large product would wrap.
    return static_cast<ULONGLONG>(l.lineBytes) * l.height;
}

ULONGLONG OmfStride(const OmfFieldLayout& l)
{
    return OmfFrameBytes(l) + l.extraBytes + l.gap;
}

bool WeaveOmfFields(const OmfFieldLayout& l, const BYTE* stored, size_t storedBytes, BYTE* out)
{
    // This single test covers each copy below: the integer halves of the extra and gap bytes add
    // up to no more than the full amounts, and the two passes together copy exactly `height`
    // lines.
    if (OmfStride(l) > storedBytes)
        return false;
    // The first stored field fills the even lines when the dominance is set, else the odd ones.
    const DWORD firstParity = l.dominance != 0 ? 0 : 1;
    size_t at = 0;
    for (DWORD parity : {firstParity, 1 - firstParity}) {
        at += l.extraBytes / 2;
        // An odd height needs no special case: the even parity simply gets one line more than the
        // odd one.
        for (DWORD line = parity; line < l.height; line += 2) {
            std::memcpy(out + static_cast<size_t>(line) * l.lineBytes, stored + at, l.lineBytes);
            at += l.lineBytes;
        }
        at += l.gap / 2;
    }
    return true;
}

OmfReadWindow OmfWindowOf(ULONGLONG dataStart, DWORD prefixBytes, ULONGLONG stride, ULONGLONG frame, ULONGLONG count,
                          DWORD sector)
{
    OmfReadWindow w;
    // The prefix is added once for the whole transfer, not per frame. With data start 1000, prefix
    // 16, stride 300, frame 2, count 2 and sector 512, the position is 1600, the offset 1536, the
    // length 680 rounded up to 1024, and the first frame lies at 80.
    const ULONGLONG position = dataStart + stride * frame;
    w.offset = RoundDownTo(position, sector);
    w.length = RoundUpTo(position - w.offset + prefixBytes + stride * count, sector);
    w.firstFrameAt = position - w.offset + prefixBytes;
    return w;
}

CFENNIXOmfFileParser2::~CFENNIXOmfFileParser2()
{
    Close();
}

STDMETHODIMP CFENNIXOmfFileParser2::Open(const wchar_t* path, DWORD mode, const tagKQHwVideoFormat* format,
                                         BOOL compressed, BOOL fixedSize, GUID compression, DWORD parameter, DWORD id,
                                         double ratio, LONG reserved, BOOL overlapped, LONG reserved2)
{
    // The parser can be opened again while a clip is still open; the earlier file and mob chain go
    // first so that their state does not leak into the new clip.
    Close();
    // The base deletes a file that a failed create made, and leaves one that stood before alone.
    const HRESULT hr = CFENNIXVideoFileParser::Open(path, mode, format, compressed, fixedSize, compression, parameter,
                                                    id, ratio, reserved, overlapped, reserved2);
    // OpenRead returns from its failing step without undoing the earlier ones, so a mob chain or
    // file it already obtained is given up here.
    if (FAILED(hr))
        Close();
    return hr;
}

STDMETHODIMP CFENNIXOmfFileParser2::Close()
{
    m_fieldGap = 0;
    m_pixelBytes = 0;
    return CFENNIXVideoFileParser::Close(); // closes the file and lets the mob chain go
}

HRESULT CFENNIXOmfFileParser2::OpenRead(const wchar_t* path, const OpenArgs& args)
{
    BeginWrappedRead(args);
    HRESULT hr = CreateMobChainClass(CLSID_MobChainInfo, IID_IMobChainInfo, reinterpret_cast<void**>(&m_mobChain));
    if (FAILED(hr))
        return hr;
    TRASKEL::VideoFormatDescription description{};
    hr = (m_mobChain->*pirvel_names::LoadFromFile)(path, &description);
    if (FAILED(hr))
        return hr;
    // The description has to be loaded before the steps below, which choose by m_header's
    // compression flag and pixel format.
    hr = LoadDescription(description.bytes, sizeof(description.bytes));
    if (FAILED(hr))
        return hr;
    // WeaveOmfFields skips half of this after each field, so 4 bytes follow the first field and 4
    // the second.
    m_fieldGap = 8;
    bool created = false;
    hr = OpenFile(path, &created);
    if (FAILED(hr))
        return hr;
    // Makes the base take a frame's stored length as it is; otherwise its ReadFrames would round
    // that length up to a sector.
    m_byteExact = TRUE;
    if (!m_header.compressed)
        m_scatterAllowed = FALSE;
    hr = KQHWGetPixelSize(m_header.pixelFormat, &m_pixelBytes);
    if (FAILED(hr))
        return hr;
    LONGLONG offset = 0;
    hr = (m_mobChain->*pirvel_names::GetEssenceOffset)(&offset);
    if (FAILED(hr))
        return hr;
    // Checked while still signed: cast to unsigned, a negative offset would become a huge file
    // position.
    if (offset < 0)
        return E_UNEXPECTED;
    m_dataStart = static_cast<ULONGLONG>(offset);
    LimitScatterOfWrappedRead();
    return S_OK;
}

OmfFieldLayout CFENNIXOmfFileParser2::Layout() const
{
    OmfFieldLayout l;
    // Two bytes per pixel and a width of 720 give 1440 bytes per line. After Close the pixel size
    // is 0, so the frame size becomes 0 too, which ReadFrames refuses.
    l.lineBytes = m_pixelBytes * m_header.dwWidth;
    l.height = m_header.dwHeight;
    l.extraBytes = m_header.extraLineBytes;
    l.gap = m_fieldGap;
    l.dominance = m_header.fieldDominance;
    return l;
}

STDMETHODIMP CFENNIXOmfFileParser2::ReadFrames(LONGLONG frame, tagKQHwFrameDesc* frames, DWORD count, DWORD reserved1,
                                               DWORD reserved2, DWORD reserved3, BOOL stripPrefix, BOOL wait,
                                               tagKQHwIORequest* request)
{
    if (m_header.compressed)
        return CFENNIXVideoFileParser::ReadFrames(frame, frames, count, reserved1, reserved2, reserved3, stripPrefix,
                                                  wait, request);
    if (!frames)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    if (!m_file)
        return STG_E_INVALIDHANDLE;
    const OmfFieldLayout layout = Layout();
    const ULONGLONG frameBytes = OmfFrameBytes(layout);
    // Cleared before the checks that follow, so a descriptor that gets no frame reports a payload
    // of 0 instead of a value from an earlier call.
    for (DWORD i = 0; i < count; ++i)
        frames[i].payload = frames[i].lead = frames[i].leadDelivered = frames[i].tailDelivered = 0;
    // The payload field is a DWORD, so a frame size beyond 32 bits could not be reported.
    if (frameBytes == 0 || frameBytes > 0xFFFFFFFFull)
        return E_UNEXPECTED;
    if (frame < 0 || static_cast<ULONGLONG>(frame) >= m_header.frameCount)
        return E_INVALIDARG;
    // One frame per descriptor, as many descriptors from the first as hold a whole
    // frame, and no frame past the file's last.
    ULONGLONG n = 0;
    // Counting stops at the first unusable descriptor, even if later ones would fit. With four
    // descriptors of which the third is too small, n is 2; if only one frame is left in the file,
    // the next step lowers it to 1.
    while (n < count && frames[n].buffer && frames[n].capacity >= frameBytes)
        ++n;
    n = std::min<ULONGLONG>(n, m_header.frameCount - static_cast<ULONGLONG>(frame));
    if (n == 0)
        return E_UNEXPECTED;

    const ULONGLONG stride = OmfStride(layout);
    // The sector size is raised to at least 1 because the window is rounded to multiples of it.
    const OmfReadWindow window = OmfWindowOf(m_dataStart, m_header.prefixBytes, stride, static_cast<ULONGLONG>(frame),
                                             n, std::max<DWORD>(m_volumeSector, 1));
    // A request above this limit is refused whole; it is not split, so the caller has to ask for
    // fewer frames.
    if (window.length > kMaxSystemTransfer * 8)
        return E_OUTOFMEMORY;
    PoolBlock buffer(static_cast<size_t>(window.length));
    if (!buffer)
        return E_OUTOFMEMORY;
    IoPiece piece{buffer.get(), buffer.size()};
    DWORD got = 0;
    const HRESULT hr = m_file->Transfer(false, &piece, 1, window.offset, nullptr, &got);
    if (FAILED(hr))
        return hr;
    if (got == 0)
        return STG_E_READFAULT;
    // Only frames read whole are delivered; the others get no bytes.
    for (ULONGLONG i = 0; i < n; ++i) {
        const ULONGLONG at = window.firstFrameAt + stride * i;
        tagKQHwFrameDesc& d = frames[i];
        d.frame = static_cast<ULONGLONG>(frame) + i;
        // Testing `at` against `got` first keeps the unsigned subtraction from wrapping. Later
        // frames lie further on in the buffer, so the first one that falls short ends the loop,
        // and the call still returns S_OK.
        if (at >= got || !WeaveOmfFields(layout, buffer.get() + at, static_cast<size_t>(got - at), d.buffer))
            break;
        d.payload = static_cast<DWORD>(frameBytes);
        d.transferred = static_cast<DWORD>(frameBytes);
    }
    return S_OK;
}

STDMETHODIMP CFENNIXOmfFileParser2::GetMetadata(DWORD kind, BYTE** block, DWORD* bytes)
{
    if (!m_mobChain || !block || !bytes)
        return E_POINTER;
    if (kind != 1)
        return E_UNEXPECTED;
    // Passing null asks only for the loading step, so the metadata is taken from a chain that is
    // loaded and joined to its companion.
    if (FAILED(GetMobChainInfo(nullptr)))
        return E_FAIL;
    ULONG size = 0;
    const HRESULT hr = KQHWGetMetadata(m_mobChain, block, &size, 1);
    *bytes = size;
    return hr;
}

STDMETHODIMP CFENNIXOmfFileParser2::HasMetadata(DWORD)
{
    if (!m_mobChain)
        return S_FALSE;
    if (FAILED(GetMobChainInfo(nullptr)) || !m_mobChain)
        return E_FAIL;
    BOOL primary = FALSE;
    // Both answers are success codes, so callers must compare with S_OK. A primary flag that
    // cannot be read counts as not set and gives S_OK.
    if (SUCCEEDED((m_mobChain->*pirvel_names::GetPrimaryFlag)(&primary)) && primary)
        return S_FALSE;
    return S_OK;
}

STDMETHODIMP CFENNIXOmfFileParser2::GetMobChainInfo(IMobChainInfo** out)
{
    HRESULT hr = S_OK;
    if (m_mobChain) {
        BOOL loaded = FALSE;
        // Loading is put off until someone needs the chain; once it reports itself loaded, later
        // calls skip the file.
        hr = (m_mobChain->*pirvel_names::IsLoaded)(&loaded);
        if (SUCCEEDED(hr) && !loaded)
            hr = (m_mobChain->*pirvel_names::LoadFromPath)(m_path.c_str());
        if (SUCCEEDED(hr) && m_companion) {
            platform::ComPtr<IMobChainInfo> companion;
            // The companion goes through its own GetMobChainInfo, so an error there also fails
            // this call and costs this parser its chain.
            hr = m_companion->GetMobChainInfo(companion.put());
            if (SUCCEEDED(hr))
                hr = (m_mobChain->*pirvel_names::SetCompanionMobChain)(companion.get());
        }
        if (FAILED(hr)) {
            // The pointer is cleared along with the release so that a later Close cannot release
            // the same reference again.
            m_mobChain->Release();
            m_mobChain = nullptr;
            return hr;
        }
    }
    return out ? CFENNIXVideoFileParser::GetMobChainInfo(out) : S_OK;
}

STDMETHODIMP CFENNIXOmfFileParser2::GetExtraSizes(DWORD* lines, DWORD* bytes)
{
    // Weaving leaves the extra lines out of the caller's frame, so uncompressed clips report none;
    // compressed frames are not woven, and the base answers for them.
    if (m_header.compressed)
        return CFENNIXVideoFileParser::GetExtraSizes(lines, bytes);
    if (!lines || !bytes)
        return E_POINTER;
    *lines = 0;
    *bytes = 0;
    return S_OK;
}

} // namespace zandor
