#include "HJFileIO/HJFileIO.h"

#include <platform/file.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace HJFileIO {

bool DoesFileExist(const wchar_t* path)
{
    if (!path || !*path)
        return false;
    std::string native;
    DWORD error = 0;
    if (!platform::ToNativePath(path, native, error))
        return false;
    struct stat info {};
    return ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Handle InvalidHandle()
{
    return INVALID_HANDLE_VALUE;
}

namespace {

// The system's files through the platform's file handles.
class SystemFiles final : public FileSystem {
public:
    Handle Create(const wchar_t* path, LONG access, LONG creation, const CreateOptions* options) override
    {
        DWORD desired = GENERIC_READ;
        if (access == kAccessReadWrite || access == kAccessCreate)
            desired |= GENERIC_WRITE;
        else if (access != kAccessRead)
            return fail(ERROR_INVALID_PARAMETER);
        DWORD disposition = OPEN_EXISTING;
        if (creation == kCreationCreate)
            disposition = CREATE_ALWAYS;
        else if (creation != kCreationOpen)
            return fail(ERROR_INVALID_PARAMETER);
        if (disposition == CREATE_ALWAYS && !(desired & GENERIC_WRITE))
            return fail(ERROR_INVALID_PARAMETER);
        const bool honourWord = options && options->flags[2];
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        if ((options && options->flags[0]) || (honourWord && (options->flagsWord & kFlagDeleteOnClose)))
            attributes |= FILE_FLAG_DELETE_ON_CLOSE;
        Handle file =
            ::CreateFileW(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, attributes, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return fail(::GetLastError());
        if (disposition == CREATE_ALWAYS)
            holdMade(path, file);
        if (honourWord)
            advise(file, options->flagsWord);
        ::SetLastError(ERROR_SUCCESS);
        return file;
    }
    bool Read(Handle file, void* buffer, DWORD size, DWORD* read) override
    {
        return ::ReadFile(file, buffer, size, read, nullptr) != FALSE;
    }
    bool Write(Handle file, const void* buffer, DWORD size, DWORD* written) override
    {
        return ::WriteFile(file, buffer, size, written, nullptr) != FALSE;
    }
    LONGLONG Seek(Handle file, LONGLONG offset, LONG mode) override
    {
        LARGE_INTEGER distance;
        distance.QuadPart = offset;
        LARGE_INTEGER at;
        at.QuadPart = 0;
        if (!::SetFilePointerEx(file, distance, &at, static_cast<DWORD>(mode)))
            return kSeekFailed;
        ::SetLastError(ERROR_SUCCESS);
        return at.QuadPart;
    }
    LONG SetCurrentPosition(Handle file, LONGLONG position) override
    {
        return Seek(file, position, kSeekBegin) == kSeekFailed ? LastError() : 0;
    }
    bool SetEndOfFile(Handle file) override { return ::SetEndOfFile(file) != FALSE; }
    bool Close(Handle file) override
    {
        letGoMade(file);
        return ::CloseHandle(file) != FALSE;
    }
    LONG LastError() override { return static_cast<LONG>(::GetLastError()); }

private:
    // A file made new is met by every later open of its path in this process, the storage's
    // second handle among them, through its own descriptor until its maker's handle closes and
    // commits it: never the earlier file its name still holds, nor one laid under the name.
    void holdMade(const wchar_t* path, Handle file)
    {
        std::string native;
        DWORD error = 0;
        const int fd = platform::FileDescriptorOf(file);
        if (fd < 0 || !platform::ToNativePath(path, native, error))
            return;
        std::lock_guard<std::mutex> hold(m_madeLock);
        // A file the platform holds already (a run's partial file) stays the platform's.
        const int held = platform::OpenMadeFile(native, O_RDONLY | O_CLOEXEC);
        if (held != -2) {
            if (held >= 0)
                ::close(held);
            return;
        }
        platform::HoldMadeFile(native, fd);
        m_made[file] = native;
    }
    void letGoMade(Handle file)
    {
        std::lock_guard<std::mutex> hold(m_madeLock);
        const auto found = m_made.find(file);
        if (found == m_made.end())
            return;
        // Held with no descriptor first, so that letting go takes nothing from the mode its
        // commit gives the file.
        platform::HoldMadeFile(found->second, -1);
        platform::LetGoMadeFile(found->second);
        m_made.erase(found);
    }
    static Handle fail(DWORD error)
    {
        ::SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    // Unbuffered and sequential access become hints; the reads of the storage
    // stay free in offset and size, which true unbuffered access would not allow.
    static void advise(Handle file, DWORD word)
    {
        const int fd = platform::FileDescriptorOf(file);
        if (fd < 0)
            return;
        if (word & kFlagSequentialScan)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        if (word & kFlagNoBuffering)
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_NOREUSE);
    }

    std::mutex m_madeLock;
    // The files made new by their makers' handles, each with its POSIX path.
    std::map<Handle, std::string> m_made;
};

SystemFiles& System()
{
    static SystemFiles files;
    return files;
}

std::atomic<FileSystem*>& Current()
{
    static std::atomic<FileSystem*> current{nullptr};
    return current;
}

FileSystem& Files()
{
    FileSystem* files = Current().load();
    return files ? *files : System();
}

} // namespace

void SetFileSystemForTesting(FileSystem* files)
{
    Current() = files;
}

Handle Create(const wchar_t* path, LONG access, LONG creation)
{
    return Files().Create(path, access, creation, nullptr);
}

Handle Create(const wchar_t* path, LONG access, LONG creation, const CreateOptions& options)
{
    return Files().Create(path, access, creation, &options);
}

bool Read(Handle file, void* buffer, DWORD size, DWORD* read)
{
    return Files().Read(file, buffer, size, read);
}

bool Write(Handle file, const void* buffer, DWORD size, DWORD* written)
{
    return Files().Write(file, buffer, size, written);
}

LONGLONG Seek(Handle file, LONGLONG offset, LONG mode)
{
    return Files().Seek(file, offset, mode);
}

LONG SetCurrentPosition(Handle file, LONGLONG position)
{
    return Files().SetCurrentPosition(file, position);
}

bool SetEndOfFile(Handle file)
{
    return Files().SetEndOfFile(file);
}

bool Close(Handle file)
{
    return Files().Close(file);
}

LONG GetLastError()
{
    return Files().LastError();
}

} // namespace HJFileIO
