// HTML documents come from outside: any bytes must be read through the
// pre-parser and the reader, or refused, without a crash, a hang or a
// temporary file left behind.
#include <pendra/html_reader.h>
#include <pendra/ole_exception.h>

#include <platform/text.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class Counter : public CTHTMLReader::IReceiver {
public:
    void AddCharacter(char16_t) override { ++events; }
    void AddTabStop(double position, eTAlignment) override
    {
        if (!(position >= 0 && position < 1))
            std::abort();
        ++events;
    }
    void PushFont(const CTHTMLReader::CFontRecord&) override { ++depth; }
    void PopFont() override { --depth; }
    bool StopAfterTag(const CTHTMLReader::CTag&) override { return false; }
    std::size_t events = 0;
    long depth = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/fuzz_html_reader-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0)
        return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written) {
        try {
            CTHTMLReader reader(platform::FromUtf8(name));
            Counter counter;
            // Each call reads at least one character or ends at the end of the file.
            for (std::size_t i = 0; i < 64; ++i)
                reader.Execute(counter);
        } catch (const COleException& e) {
            if (e.m_sc != E_INVALIDARG)
                std::abort();
        }
    }
    unlink(name.c_str());
    return 0;
}
