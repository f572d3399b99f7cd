// The frame files of a sequence that a parser holds: a file list (or none),
// the name of a frame's file and the first frame file that exists. Shared by
// the still-image parsers and the OpenEXR parser, which live in two modules.
#pragma once

#include <corbel/file_list.h>
#include <platform/file.h>

#include <string>
#include <sys/stat.h>

namespace harlen {

// True when the path names a file (not a folder) whose attributes can be read.
inline bool FrameFileExists(const std::wstring& path)
{
    std::string native;
    DWORD error = 0;
    struct stat info {};
    return !path.empty() && platform::ToNativePath(path, native, error) && ::stat(native.c_str(), &info) == 0 &&
           !S_ISDIR(info.st_mode);
}

class FrameFiles {
public:
    FrameFiles() = default;
    ~FrameFiles() { Hold(nullptr); }
    FrameFiles(const FrameFiles&) = delete;
    FrameFiles& operator=(const FrameFiles&) = delete;

    // Holds the list (a reference is taken) and lets go of the one held before.
    void Hold(IKQFileList* list)
    {
        if (list == m_list)
            return;
        if (list)
            list->AddRef();
        if (m_list)
            m_list->Release();
        m_list = list;
    }
    IKQFileList* List() const { return m_list; }
    ULONG Count() const { return m_list ? m_list->GetFileCount() : 0; }
    // The name of list entry `index` (no bound check: the pattern names files past its range).
    std::wstring NameOf(ULONG index) const
    {
        std::wstring name;
        if (m_list) {
            if (BSTR text = m_list->GetFileName(index)) {
                name = text;
                SysFreeString(text);
            }
        }
        return name;
    }
    // The first entry whose file exists, else the last entry tried.
    std::wstring FirstExisting() const
    {
        std::wstring name;
        for (ULONG i = 0, count = Count(); i < count; ++i) {
            name = NameOf(i);
            if (FrameFileExists(name))
                break;
        }
        return name;
    }

private:
    IKQFileList* m_list = nullptr;
};

} // namespace harlen
