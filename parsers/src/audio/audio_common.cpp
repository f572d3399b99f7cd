/*
 * Turns an open mode into a Win32 file request, creates or opens the file, and works out the
 * format, time and append answers of the sample-file parsers. OpenRequestOf fills the access and
 * disposition that CreateParserFile takes. WrittenFile is the one piece with state: a handle from
 * ReadHandleOf goes in through Keep and comes out at most once through Take. The other functions
 * keep nothing between calls.
 */
#include "audio/audio_common.h"

#include <platform/copied_file.h>
#include <platform/file.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace harlen {

DWORD DispositionOf(ULONG mode)
{
    // Values without a case, such as 0 and 0x40, fall to OPEN_ALWAYS, so a writer that names no
    // disposition opens an existing file or creates one.
    switch (mode & KQ_OPEN_DISPOSITION_MASK) {
    case 0x10: return CREATE_NEW;
    case 0x20: return CREATE_ALWAYS;
    case 0x30: return OPEN_EXISTING;
    case 0x50: return TRUNCATE_EXISTING;
    default: return OPEN_ALWAYS;
    }
}

HRESULT OpenRequestOf(ULONG mode, OpenRequest* request)
{
    *request = OpenRequest{GENERIC_READ, OPEN_EXISTING, 0};
    // Writing is tested first, so a mode with both bits set is a writer's. The disposition bits
    // count only here; a reader keeps OPEN_EXISTING and can never create a file.
    if (mode & KQ_OPEN_WRITE) {
        request->access = GENERIC_READ | GENERIC_WRITE;
        request->disposition = DispositionOf(mode);
        request->mode = 2;
    } else if (mode & KQ_OPEN_READ) {
        request->mode = 1;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

DWORD NewFileDisposition(DWORD asked)
{
    return asked == OPEN_ALWAYS ? CREATE_ALWAYS : asked;
}

HANDLE WrittenFile::ReadHandleOf(HANDLE writing)
{
    const int fd = platform::FileDescriptorOf(writing);
    if (fd < 0)
        return nullptr;
    // Opening by the descriptor's path reaches the file the writer has open, whatever name it has
    // at that moment. INVALID_HANDLE_VALUE becomes null because this class tests handles against
    // null alone.
    const HANDLE reading = CreateFileW(platform::FromNativePath(platform::DescriptorPath(fd)).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return reading == INVALID_HANDLE_VALUE ? nullptr : reading;
}

void WrittenFile::Keep(HANDLE reading, const std::wstring& path)
{
    LetGo();
    m_handle = reading;
    m_path = reading ? path : std::wstring();
}

HANDLE WrittenFile::Take(const std::wstring& path)
{
    // The paths are compared character by character, so another spelling of the same file counts
    // as a different path and closes the kept handle.
    if (!m_handle || path != m_path) {
        LetGo();
        return nullptr;
    }
    // Ownership moves to the caller. The member must be cleared, or the destructor would close a
    // handle the caller still uses.
    const HANDLE taken = m_handle;
    m_handle = nullptr;
    m_path.clear();
    return taken;
}

void WrittenFile::LetGo()
{
    if (m_handle)
        CloseHandle(m_handle);
    m_handle = nullptr;
    m_path.clear();
}

HRESULT CreateParserFile(LPCWSTR path, DWORD access, DWORD disposition, DWORD flags, HANDLE* file)
{
    // A file already there that the writer changes is written as a copy, which replaces it whole.
    *file = platform::CreateFileToReplace(path, access, disposition, flags);
    if (*file == INVALID_HANDLE_VALUE) {
        *file = nullptr;
        const DWORD error = GetLastError();
        // The low 16 bits of the error go under the Win32 facility: error 2, file not found, gives
        // 0x80070002. The high bit keeps the result a failure even for error 0.
        return static_cast<HRESULT>(0x80070000u | (error & 0xFFFF));
    }
    return S_OK;
}

HRESULT CopyFormatOut(const void* format, LONG formatSize, void* buffer, LONG* size)
{
    if (!size)
        return E_POINTER;
    // The size is both input and output, so the caller's room has to be read before the record's
    // size overwrites it.
    const LONG room = *size;
    *size = formatSize;
    if (!buffer || room <= 0)
        return KQ_E_AUDIO_BUFFER_TOO_SMALL;
    // A short buffer still gets the part that fits: with room for 16 bytes of an 18-byte format,
    // 16 are copied, the size becomes 18 and the too-small code is returned.
    std::memcpy(buffer, format, static_cast<std::size_t>(std::min(room, formatSize)));
    return room >= formatSize ? S_OK : KQ_E_AUDIO_BUFFER_TOO_SMALL;
}

HRESULT ClipFileTime(const std::wstring& path, FILETIME* time)
{
    if (!time)
        return E_POINTER;
    if (path.empty())
        return E_FAIL;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE || !find)
        return E_FAIL;
    FindClose(find);
    *time = data.ftCreationTime;
    return S_OK;
}

HRESULT AudioFormatRecordOf(bool named, void* record, tagKQAudioStreamFormat** audio)
{
    *audio = nullptr;
    if (!named)
        return E_INVALIDARG;
    if (!record)
        return E_POINTER;
    auto* found = static_cast<tagKQAudioStreamFormat*>(record);
    // The size is compared before the format pointer is read, so a record of another layout is
    // refused without relying on its later fields.
    if (found->size != KQ_AUDIO_STREAM_FORMAT_SIZE || !found->format)
        return E_INVALIDARG;
    *audio = found;
    return S_OK;
}

HRESULT CheckAppendPosition(LONGLONG position, ULONGLONG length)
{
    // With a length of 100, positions -1 and 100 append, 40 gives E_NOTIMPL, and -2 and 101 give
    // E_INVALIDARG. The -1 must be let through before the test for negative values.
    if (position == -1)
        return S_OK;
    if (position < 0 || static_cast<ULONGLONG>(position) > length)
        return E_INVALIDARG;
    return static_cast<ULONGLONG>(position) < length ? E_NOTIMPL : S_OK;
}

HRESULT AnswerClipFormat(const GUID* kind, void* record, const BYTE* format, std::size_t size)
{
    if (!kind || !record)
        return E_POINTER;
    if (size < sizeof(WAVEFORMATEX))
        return E_UNEXPECTED;
    WAVEFORMATEX header{};
    // The bytes are copied into a local header, so the source needs no alignment and the changes
    // below never reach the stream's own format.
    std::memcpy(&header, format, sizeof header);
    if (*kind == KQ_CLIPFORMAT_AUDIO_RATE) {
        // The caller sets the first word to 16, the bytes of four DWORDs. Only the third and
        // fourth words are filled; the second stays as it was.
        auto* words = static_cast<DWORD*>(record);
        if (words[0] != 16)
            return E_INVALIDARG;
        words[2] = header.nSamplesPerSec;
        words[3] = header.nChannels;
        return S_OK;
    }
    if (*kind != GUID_NULL)
        return E_NOTIMPL;
    // An extensible format goes out plain: the tag of its sub-format.
    constexpr std::size_t kSubFormat = 24;
    // The size test keeps bytes 24 and 25 inside the format even if cbSize claims more than is
    // there. Bytes 01 00 there give tag 1, plain PCM.
    if (header.wFormatTag == WAVE_FORMAT_EXTENSIBLE && header.cbSize != 0 && size >= kSubFormat + 2) {
        header.wFormatTag = static_cast<WORD>(format[kSubFormat] | format[kSubFormat + 1] << 8);
        header.cbSize = 0;
    }
    std::memcpy(record, &header, sizeof header);
    return S_OK;
}

HRESULT ReadClipThrough(IKQAudioStreamParser* stream, IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    // The count of frames read stays in this local; the caller learns only the result code.
    ULONG count = buffer->GetCount();
    return stream->ReadSamples(buffer, buffer->GetStart(), &count);
}

WORD BlockFormatTag(IKQAudio* buffer)
{
    // The zeroed array makes the tag 0 if GetFormat writes nothing, and KeptBlockType then answers
    // float, as it does for every tag but PCM.
    BYTE format[32] = {};
    buffer->GetFormat(format, sizeof format);
    return static_cast<WORD>(format[0] | format[1] << 8);
}

WORD KeptBlockType(IKQAudio* buffer)
{
    return BlockFormatTag(buffer) == WAVE_FORMAT_PCM ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
}

bool IsSharedDrivePath(LPCWSTR)
{
    // No shared-storage drive kind exists on this system's mounts yet; every
    // file is opened with system buffering.
    return false;
}

bool GrowBuffer(std::unique_ptr<BYTE[]>& buffer, std::size_t& capacity, std::size_t bytes)
{
    // The pointer is tested too, so a request for 0 bytes on an empty buffer still allocates and
    // yields a non-null pointer.
    if (bytes <= capacity && buffer)
        return true;
    // Growing discards the old contents. If the allocation fails, the old block is freed as well
    // and the capacity drops to 0, so pointer and capacity stay in step.
    buffer.reset(new (std::nothrow) BYTE[bytes]);
    capacity = buffer ? bytes : 0;
    return buffer != nullptr;
}

} // namespace harlen
