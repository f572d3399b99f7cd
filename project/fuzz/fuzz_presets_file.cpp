// Feeds arbitrary bytes to the reader of the output presets file, and of a single
// exported preset, over the manager's tables and the codec plug-ins beside the program.
#include <quaymark/output_preset.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A scratch file holding the input, removed when done.
class InputFile {
public:
    InputFile(const std::uint8_t* data, std::size_t size)
    {
        char name[] = "/tmp/quaymark-presets-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            return;
        m_path = name;
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd, data + written, size - written);
            if (n <= 0)
                break;
            written += static_cast<std::size_t>(n);
        }
        close(fd);
    }
    ~InputFile()
    {
        if (!m_path.empty())
            unlink(m_path.c_str());
    }
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::wstring Path() const { return std::wstring(m_path.begin(), m_path.end()); }
    bool Ok() const { return !m_path.empty(); }

private:
    std::string m_path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool initialised = Quaymark::GetOutputPresetMgr()->Initialize();
    (void)initialised;
    InputFile file(data, size);
    if (!file.Ok())
        return 0;
    const boost::shared_ptr<Quaymark::QZOutputPresetMgr> manager = Quaymark::GetOutputPresetMgr();
    manager->Load(file.Path());
    boost::shared_ptr<Quaymark::QZOutputPreset> imported;
    manager->ImportPreset(file.Path(), imported);
    std::list<std::wstring> names;
    manager->GetPresetNames(names);
    // Drop what the input added, so that inputs do not pile up presets across runs.
    for (const std::wstring& name : names)
        manager->DeletePreset(name);
    return 0;
}
