// What a picture file's header may claim before the still-image parsers
// allocate for it: a frame within the library's ceiling, whose stored pixels
// the file can hold. Shared by the still-image parsers and the OpenEXR parser,
// which live in two modules.
#pragma once

#include <platform/error_info.h>
#include <platform/hresult.h>

#include <cstdint>
#include <string>

namespace harlen {

// The most one decoded frame may take: 16384 x 16384 pixels of four 4-byte
// channels (the float pictures the parsers decode into), and no side longer
// than 32768 pixels. The batch and project files hold a picture's sides to the
// same length, so that every frame a reader takes is one they carry.
constexpr std::uint64_t kMaxFramePixels = std::uint64_t(16384) * 16384;
constexpr std::uint64_t kMaxFrameSide = 32768;
constexpr std::uint64_t kMaxFrameBytes = kMaxFramePixels * 4 * 4;
// The most pixel bytes that any compression of these formats unpacks from one
// byte of file (deflate reaches 1032, run lengths 128, LZW under 4096).
constexpr std::uint64_t kMaxCompressionRatio = 4096;

// A frame larger than the ceiling.
constexpr HRESULT KQ_E_FRAME_TOO_LARGE = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
// A header claiming more pixel data than its file holds fails as every other
// damaged file does, with E_FAIL.

// S_OK when a frame of width x height pixels fits the ceiling and its stored
// pixels (`storedBytes`, as the header describes them) can come from the
// `availableBytes` of file after the data's start: all of them when the data
// is uncompressed, at the greatest compression ratio otherwise. Checked before
// any allocation the claim drives.
inline HRESULT CheckClaimedFrame(std::uint64_t width, std::uint64_t height, std::uint64_t storedBytes,
                                 std::uint64_t availableBytes, bool compressed)
{
    if (width == 0 || height == 0)
        return E_FAIL;
    if (width > kMaxFrameSide || height > kMaxFrameSide || width * height > kMaxFramePixels)
        return KQ_E_FRAME_TOO_LARGE;
    const std::uint64_t room =
        compressed
            ? (availableBytes > UINT64_MAX / kMaxCompressionRatio ? UINT64_MAX : availableBytes * kMaxCompressionRatio)
            : availableBytes;
    return storedBytes <= room ? S_OK : E_FAIL;
}

// Leaves the words for why a header was refused in the calling thread's error
// record, where the scan that asked finds them: a result code alone cannot say
// by how much a file falls short of what its header claims.
inline void SayWhyRefused(const std::wstring& why)
{
    ICreateErrorInfo* made = nullptr;
    if (FAILED(CreateErrorInfo(&made)) || !made)
        return;
    std::wstring text = why;
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(made->SetDescription(text.data())) &&
        SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) && info) {
        SetErrorInfo(0, info);
        info->Release();
    }
    made->Release();
}

// A count as the words of a refusal give it, its digits in groups of three ("8,294,400").
inline std::wstring GroupedDigits(std::uint64_t value)
{
    std::wstring digits = std::to_wstring(value);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, 1, L',');
    return digits;
}

// Leaves the words for what is wrong with a damaged file on the calling thread
// and answers E_FAIL, as every damaged file fails; also for a kind of its format
// a reader does not read where its callers know that failure as E_FAIL.
inline HRESULT RefuseDamaged(const std::wstring& why)
{
    SayWhyRefused(why);
    return E_FAIL;
}

// The words for a header's picture size that no frame has.
inline std::wstring PictureSizeClaim(std::int64_t width, std::int64_t height)
{
    return L"its header claims a picture of " + std::to_wstring(width) + L" x " + std::to_wstring(height) + L" pixels";
}

// The words for a header's picture size whose stored pixels a file of
// `fileBytes` cannot hold at its coding.
inline std::wstring FrameClaimInFile(std::uint64_t width, std::uint64_t height, std::uint64_t fileBytes)
{
    return L"its header claims a picture of " + GroupedDigits(width) + L" x " + GroupedDigits(height) +
           L" pixels in a file of " + GroupedDigits(fileBytes) + L" bytes";
}

// CheckClaimedFrame, leaving the words for a claim the file of `fileBytes`
// cannot hold at its coding; a frame past the ceiling is left to its result.
inline HRESULT CheckClaimedFrameInFile(std::uint64_t width, std::uint64_t height, std::uint64_t storedBytes,
                                       std::uint64_t availableBytes, bool compressed, std::uint64_t fileBytes)
{
    const HRESULT hr = CheckClaimedFrame(width, height, storedBytes, availableBytes, compressed);
    if (hr == E_FAIL)
        return RefuseDamaged(width == 0 || height == 0 ? PictureSizeClaim(std::int64_t(width), std::int64_t(height))
                                                       : FrameClaimInFile(width, height, fileBytes));
    return hr;
}

// The words for a file whose tables give its pixel data's end past the file's
// end at `fileBytes`: uncompressed rows, a strip or chunk that runs past it.
inline std::wstring PixelDataCutShort(std::uint64_t fileBytes, std::uint64_t dataEnd)
{
    return L"its pixel data ends at byte " + GroupedDigits(fileBytes) + L" of the " + GroupedDigits(dataEnd) +
           L" its header gives: the rest of it is missing";
}

// The words for coded pixel data that runs out at the file's end before the
// picture is whole, as only decoding finds.
inline std::wstring PixelDataEndsEarly(std::uint64_t fileBytes)
{
    return L"its pixel data ends at byte " + GroupedDigits(fileBytes) +
           L", the end of the file, before its picture is whole";
}

// The most bytes one image of the image library holds: its buffer's size is a
// 32-bit count, so a frame of 16384 x 16384 float RGBA pixels is one byte past it.
constexpr std::uint64_t kMaxImageBytes = 0xFFFFFFFFu;

// S_OK when a frame of width x height pixels of `pixelBytes` each fits one image,
// else the words for what the reader would be refused when it allocates it. Its
// sides are ones CheckClaimedFrame took, so their product with a pixel's bytes
// stays far inside 64 bits.
inline HRESULT CheckImageHolds(const wchar_t* what, std::uint64_t width, std::uint64_t height, std::uint64_t pixelBytes)
{
    const std::uint64_t bytes = width * height * pixelBytes;
    if (bytes <= kMaxImageBytes)
        return S_OK;
    return RefuseDamaged(std::wstring(L"its ") + what + L" of " + GroupedDigits(width) + L" x " +
                         GroupedDigits(height) + L" pixels makes a frame of " + GroupedDigits(bytes) +
                         L" bytes, more than the " + GroupedDigits(kMaxImageBytes) + L" one image holds");
}

// The words for a file that ends before its header does.
inline std::wstring HeaderCutShort(std::uint64_t got, std::uint64_t header)
{
    return L"it ends inside its header: " + GroupedDigits(got) + L" of " + GroupedDigits(header) + L" bytes";
}

// The words for a file whose first bytes are not the magic number of its
// format, named with its article ("a DPX", "an OpenEXR").
inline std::wstring NotOfFormat(const std::wstring& format)
{
    return L"its first bytes are not the magic number of " + format + L" file";
}

// The words a refusal left on this thread, taken, or empty.
inline std::wstring TakeWhyRefused()
{
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    std::wstring why;
    if (SUCCEEDED(info->GetDescription(&description)) && description)
        why = description;
    SysFreeString(description);
    info->Release();
    return why;
}

} // namespace harlen
