#include "quicktime/qt_manager.h"

#include "io/sample_converters.h"
#include "quicktime/qt_pixels.h"
#include "still/image_target.h"

#include <harlen/frame_limits.h>
#include <harlen/qt_decoder_failure.h>

#include <corbel/generic_objects.h>
#include <corbel/lut_helpers.h>
#include <corbel/lut_manager.h>
#include <harlen/frame_limits.h>
#include <kestral/line_planar_formats.h>
#include <kestral/time_value.h>
#include <oskel/oskel.h>

#include <platform/debug_output.h>
#include <platform/file.h>
#include <platform/heap.h>
#include <platform/module.h>
#include <platform/text.h>
#include <platform/user_messages.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace harlen {

namespace {

std::mutex& MovieReaderFailureLock()
{
    static std::mutex lock;
    return lock;
}

std::wstring& MovieReaderFailureText()
{
    static std::wstring words;
    return words;
}

// How often a wait looks whether the decoder is still alive.
constexpr unsigned kWaitSliceMs = 50;
constexpr unsigned kReapStepMs = 2;
constexpr unsigned kTerminateWaitMs = 5000;
// How long a decoder told to quit may take before it is ended.
constexpr unsigned kQuitWaitMs = 1000;

std::mutex g_settingsLock;
std::string g_program;
std::atomic<unsigned> g_timeoutMs{120000};

std::string decoderProgram()
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    if (!g_program.empty())
        return g_program;
    std::filesystem::path exe = platform::ToUtf8(platform::ExecutablePath());
    return (exe.parent_path() / "Morvane" / "Cindrax").string();
}

// The decoder program opens the path's bytes, as the file layer reads them.
std::wstring decoderPath(LPCWSTR path)
{
    std::string native;
    DWORD error = 0;
    return platform::ToNativePath(path, native, error) ? platform::FromUtf8(native) : std::wstring(path);
}

void report(const char* text)
{
    std::string line = std::string("QuickTime parser: ") + text + "\n";
    OutputDebugStringA(line.c_str());
}

} // namespace

void SetQTDecoderProgram(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_program = path;
}

void SetQTDecoderTimeout(unsigned milliseconds)
{
    g_timeoutMs = milliseconds;
}

// Holds the manager's lock for one exchange, and refuses it without maps.
class CKQQTManager::Exchange {
public:
    explicit Exchange(CKQQTManager* manager) : m_manager(manager) { EnterCriticalSection(&manager->m_lock); }
    ~Exchange() { LeaveCriticalSection(&m_manager->m_lock); }
    bool Ready() const { return m_manager->m_instruction.Data() && m_manager->m_data.Data(); }

private:
    CKQQTManager* m_manager;
};

CKQQTManager::CKQQTManager() : RefCounted(0)
{
    InitializeCriticalSection(&m_lock);
}

CKQQTManager::~CKQQTManager()
{
    Term();
    DeleteCriticalSection(&m_lock);
}

STDMETHODIMP CKQQTManager::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else if (iid == IID_IKQQTParser)
        *out = static_cast<IKQQTParser*>(this);
    else if (iid == IID_IKQQTRefExport)
        *out = static_cast<IKQQTRefExport*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQQTManager::Init()
{
    Exchange lock(this);
    if (IsStarted())
        return S_OK;
    // Another local process must not guess the names and read or inject frames.
    const std::string suffix = std::to_string(getpid()) + "_" + platform::UnguessableSuffix();
    const char* kinds[5] = {"QT_InstructionMapName_", "QT_ResultMapName_", "CindraxStartDecodeEventName_",
                            "CindraxEndDecodeEventName_", "CindraxTerminateEventName_"};
    // A killed host and its decoder leave their names: those of hosts that ended go now.
    platform::RemoveNamesOfEndedProcesses({std::begin(kinds), std::end(kinds)});
    for (int i = 0; i < 5; ++i)
        m_names[i] = kinds[i] + suffix;
    std::size_t mapBytes = qt::kInstructionMapBytes;
    bool maps = m_instruction.Create(m_names[0], mapBytes);
    if (maps) {
        mapBytes = qt::kDataMapBytes;
        maps = m_data.Create(m_names[1], mapBytes);
    }
    // The maps are files of shared memory, which the limit on a file's size (ulimit -f)
    // bounds as any file: the movies cannot be read, and the user is told why.
    const int mapFailure = maps ? 0 : errno;
    if (!maps) {
        const std::string words =
            "the movie reader's shared memory (" + std::to_string(mapBytes) + " bytes) cannot be made: " +
            std::strerror(mapFailure);
        platform::SayOnce("T" + words.substr(1) + ".\n");
        const std::lock_guard<std::mutex> hold(MovieReaderFailureLock());
        MovieReaderFailureText() = platform::FromUtf8(words);
    } else {
        const std::lock_guard<std::mutex> hold(MovieReaderFailureLock());
        MovieReaderFailureText().clear();
    }
    bool events = m_start.Create(m_names[2]) && m_end.Create(m_names[3]) && m_terminate.Create(m_names[4]);
    if (!maps || !events) {
        m_instruction.Close();
        m_data.Close();
        m_start.Close();
        m_end.Close();
        m_terminate.Close();
        if (!maps && mapFailure != 0 && mapFailure != ENOMEM)
            return HRESULT_FROM_WIN32(Win32ErrorFromErrno(mapFailure));
        return maps ? E_HANDLE : E_OUTOFMEMORY;
    }
    HRESULT hr = startDecoder();
    // The maps and events stay: the next instruction tries the decoder again.
    m_restart = FAILED(hr);
    return hr;
}

STDMETHODIMP CKQQTManager::Term()
{
    Exchange lock(this);
    if (!IsStarted())
        return S_OK;
    m_terminate.Set();
    // The start event wakes a decoder waiting for its next instruction, which then
    // sees the terminate event at once. It ends by itself; one that does not is ended.
    m_start.Set();
    if (m_process > 0 && !reapWithin(kQuitWaitMs))
        stopDecoder();
    m_process = 0;
    m_instruction.Close();
    m_data.Close();
    m_start.Close();
    m_end.Close();
    m_terminate.Close();
    m_movies.clear();
    return S_OK;
}

HRESULT CKQQTManager::startDecoder()
{
    const std::string program = decoderProgram();
    if (access(program.c_str(), F_OK) != 0) {
        report(("the decoder program " + program + " is missing").c_str());
        return E_INVALIDARG;
    }
    std::vector<std::string> args = {
        "Cindrax", m_names[0], m_names[1], m_names[2], m_names[3], m_names[4], std::to_string(getpid())};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string folder = std::filesystem::path(program).parent_path().string();
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Its standard error carries its notes on the movies it reads (a cut file, pictures
    // it leaves out), which go where the program's own messages go.
    if (const int messages = platform::UserMessageDescriptor(); messages >= 0)
        posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
    pid_t child = 0;
    int error = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        report(("the decoder program " + program + " cannot be started: " + std::strerror(error)).c_str());
        switch (error) {
        case ENOMEM:
        case EAGAIN: return E_OUTOFMEMORY;
        case ENOENT:
        case ENOTDIR: return E_INVALIDARG;
        case EACCES:
        case EPERM: return E_ACCESSDENIED;
        case ENOEXEC:
        case ETXTBSY: return E_FAIL;
        default: return E_UNEXPECTED;
        }
    }
    m_process = child;
    return S_OK;
}

void CKQQTManager::stopDecoder()
{
    if (m_process <= 0)
        return;
    kill(m_process, SIGKILL);
    if (!reapWithin(kTerminateWaitMs))
        report("unable to terminate the decoder program");
    m_process = 0;
}

bool CKQQTManager::reapWithin(unsigned milliseconds)
{
    // A decoder told to end is gone within a few milliseconds: it is looked for
    // that often, and after the first tenth of a second every slice.
    for (unsigned waited = 0;;) {
        if (waitpid(m_process, nullptr, WNOHANG) != 0)
            return true;
        if (waited >= milliseconds)
            return false;
        const unsigned pause = waited < 100 ? kReapStepMs : kWaitSliceMs;
        // The end event is never set now: its wait only paces the polling.
        m_end.Wait(pause);
        waited += pause;
    }
}

bool CKQQTManager::decoderAlive()
{
    if (m_process <= 0)
        return false;
    int status = 0;
    const pid_t ended = waitpid(m_process, &status, WNOHANG);
    if (ended == 0)
        return true;
    if (ended == m_process && WIFSIGNALED(status)) {
        const char* name = strsignal(WTERMSIG(status));
        m_ended = "the movie decoder program ended on signal " + std::to_string(WTERMSIG(status)) +
                  (name ? std::string(" (") + name + ")" : std::string());
    } else if (ended == m_process && WIFEXITED(status)) {
        m_ended = "the movie decoder program ended with exit status " + std::to_string(WEXITSTATUS(status));
    } else {
        m_ended = "the movie decoder program ended";
    }
    m_process = 0;
    return false;
}

HRESULT CKQQTManager::restart()
{
    m_end.Reset();
    m_start.Reset();
    stopDecoder();
    HRESULT hr = startDecoder();
    if (FAILED(hr)) {
        report("disabled: unable to start the decoder program");
        return E_ACCESSDENIED;
    }
    m_restart = false;
    // A new decoder knows no movie: the movies open for reading are opened again.
    // The instruction that waits in the map is kept aside meanwhile.
    std::vector<std::uint8_t> pending(m_instruction.Data(), m_instruction.Data() + qt::kInstructionMapBytes);
    for (auto& [handle, movie] : m_movies) {
        LONG old = movie.decoderHandle;
        movie.decoderHandle = 0;
        if (!movie.reading)
            continue;
        qt::InstructionWriter w(m_instruction.Data(), qt::kOpenMovie, 0);
        w.Wide(movie.path.c_str());
        qt::OpenAnswer answer;
        if (w.Finish() && SUCCEEDED(sendNoRestart(false)) && SUCCEEDED(answerResult()) &&
            qt::ParseOpenAnswer(m_data.Data(), m_data.Size(), &answer))
            movie.decoderHandle = answer.handle;
        (void)old;
    }
    std::memcpy(m_instruction.Data(), pending.data(), pending.size());
    return S_OK;
}

HRESULT CKQQTManager::send(bool unlimited)
{
    // A decoder that dies during the instruction (it may have been dying before
    // it was sent) is replaced and gets the instruction once more.
    HRESULT hr = E_FAIL;
    for (int attempt = 0; attempt < 2; ++attempt) {
        hr = restartIfNeeded();
        if (FAILED(hr))
            return hr;
        hr = sendNoRestart(unlimited);
        if (hr != E_FAIL || !m_restart)
            return hr;
    }
    // The instruction ended the decoder each time it was given: the caller's report says how.
    report((m_ended + " while it carried out instruction " + std::to_string(qt::Get32(m_instruction.Data()))).c_str());
    SayWhyRefused(platform::FromUtf8(m_ended));
    return KQ_E_DECODER_ENDED;
}

HRESULT CKQQTManager::restartIfNeeded()
{
    if (m_restart || !decoderAlive()) {
        // The handle in the waiting instruction belongs to the old decoder: it is mapped again after the restart.
        LONG client = 0;
        std::uint32_t decoder = qt::Get32(m_instruction.Data() + 8);
        for (auto& [handle, movie] : m_movies)
            if (movie.decoderHandle != 0 && static_cast<std::uint32_t>(movie.decoderHandle) == decoder)
                client = handle;
        HRESULT hr = restart();
        if (FAILED(hr))
            return hr;
        if (client) {
            std::uint32_t now = 0;
            if (!decoderHandle(client, &now))
                return E_FAIL;
            qt::Put32(m_instruction.Data() + 8, now);
        }
    }
    return S_OK;
}

HRESULT CKQQTManager::sendNoRestart(bool unlimited)
{
    std::memset(m_data.Data(), 0, 8);
    m_start.Set();
    const unsigned timeout = g_timeoutMs.load();
    unsigned waited = 0;
    for (;;) {
        if (m_end.Wait(kWaitSliceMs))
            return S_OK;
        if (!decoderAlive()) {
            m_restart = true;
            return E_FAIL;
        }
        waited += kWaitSliceMs;
        if (!unlimited && waited > timeout) {
            report("the decoder program did not answer in time and was stopped");
            stopDecoder();
            m_restart = true;
            return E_ABORT;
        }
    }
}

bool CKQQTManager::decoderHandle(LONG handle, std::uint32_t* out) const
{
    auto it = m_movies.find(handle);
    if (it == m_movies.end() || it->second.decoderHandle == 0)
        return false;
    *out = static_cast<std::uint32_t>(it->second.decoderHandle);
    return true;
}

HRESULT CKQQTManager::answerResult() const
{
    return static_cast<HRESULT>(qt::Get32(m_data.Data()));
}

template <typename Fill> HRESULT CKQQTManager::instruct(std::uint32_t command, LONG handle, Fill&& fill, bool unlimited)
{
    if (!m_instruction.Data() || !m_data.Data())
        return E_INVALIDARG;
    std::uint32_t movie = 0;
    if (handle && !decoderHandle(handle, &movie))
        return E_INVALIDARG;
    qt::InstructionWriter w(m_instruction.Data(), command, movie);
    fill(w);
    if (!w.Finish())
        return E_INVALIDARG;
    HRESULT hr = send(unlimited);
    return FAILED(hr) ? hr : answerResult();
}

HRESULT CKQQTManager::simple(std::uint32_t command, LONG handle, std::initializer_list<std::uint32_t> values)
{
    Exchange lock(this);
    return instruct(command, handle, [&](qt::InstructionWriter& w) {
        for (std::uint32_t v : values)
            w.U32(v);
    });
}

HRESULT CKQQTManager::keepNewMovie(HRESULT hr, LPCWSTR path, LONG* handle)
{
    qt::AnswerReader r(m_data.Data(), m_data.Size(), 4);
    LONG decoder = 0;
    if (SUCCEEDED(hr) && (!r.I32(&decoder) || decoder == 0))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        *handle = m_nextHandle++;
        m_movies[*handle] = Movie{decoder, path, false};
    }
    return hr;
}

STDMETHODIMP CKQQTManager::CreateMovie(LPCWSTR path, double rate, LONG videoTracks, LONG audioTracks, LONG* handle)
{
    if (!path || !handle)
        return E_POINTER;
    *handle = 0;
    const std::wstring native = decoderPath(path);
    Exchange lock(this);
    HRESULT hr = instruct(qt::kCreateMovie, 0, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(videoTracks))
            .U32(static_cast<std::uint32_t>(audioTracks))
            .F64(rate)
            .Wide(native.c_str());
    });
    return FAILED(hr) ? hr : keepNewMovie(hr, native.c_str(), handle);
}

STDMETHODIMP CKQQTManager::OpenMovie(LPCWSTR path, LONG* videoTracks, LONG* audioTracks, LONG* handle)
{
    if (!path || !videoTracks || !audioTracks || !handle)
        return E_POINTER;
    *videoTracks = *audioTracks = *handle = 0;
    const std::wstring native = decoderPath(path);
    Exchange lock(this);
    // An answer that never came leaves no words of an earlier one.
    if (m_data.Data() && m_data.Size() >= 18)
        std::memset(m_data.Data(), 0, 18);
    HRESULT hr = instruct(qt::kOpenMovie, 0, [&](qt::InstructionWriter& w) { w.Wide(native.c_str()); });
    if (FAILED(hr)) {
        // The decoder's words for why it cannot open the movie follow the answer's empty fields.
        if (std::wstring why; qt::ParseOpenRefusal(m_data.Data(), m_data.Size(), &why) && !why.empty())
            harlen::SayWhyRefused(why);
        return hr;
    }
    qt::OpenAnswer answer;
    if (!qt::ParseOpenAnswer(m_data.Data(), m_data.Size(), &answer) || answer.handle == 0)
        return E_FAIL;
    *handle = m_nextHandle++;
    m_movies[*handle] = Movie{answer.handle, native, true};
    *videoTracks = answer.videoTracks;
    *audioTracks = answer.audioTracks;
    return hr;
}

STDMETHODIMP CKQQTManager::CloseMovie(LONG handle)
{
    Exchange lock(this);
    HRESULT hr = instruct(qt::kCloseMovie, handle, [](qt::InstructionWriter&) {});
    m_movies.erase(handle);
    return hr;
}

STDMETHODIMP CKQQTManager::SetExportSettings(LONG handle, const void* data, ULONG size)
{
    if ((!data && size) || static_cast<std::uint64_t>(size) + 8 > qt::kMaxPayloadBytes)
        return E_INVALIDARG;
    Exchange lock(this);
    return instruct(qt::kSetExportSettings, handle, [&](qt::InstructionWriter& w) { w.U32(size).Bytes(data, size); });
}

STDMETHODIMP CKQQTManager::EditExportSettings(LONG handle, const tagKQImageStreamFormat* format, void** settings,
                                              ULONG* size, LONG* flag, double* rate, LPWSTR name, LONG nameLength)
{
    if (!format || !settings || !size || !flag || !rate)
        return E_POINTER;
    if ((!*settings && *size) || static_cast<std::uint64_t>(*size) + 32 > qt::kMaxPayloadBytes)
        return E_INVALIDARG;
    Exchange lock(this);
    // The decoder may show its settings dialog: the user takes the time he needs.
    HRESULT hr = instruct(
        qt::kEditExportSettings, handle,
        [&](qt::InstructionWriter& w) {
            w.F64(format->frameRate)
                .F64(format->pixelAspect)
                .U32(static_cast<std::uint32_t>(format->width))
                .U32(static_cast<std::uint32_t>(format->height))
                .U32(format->writerValue)
                .U32(*size)
                .Bytes(*settings, *size);
        },
        true);
    if (FAILED(hr))
        return hr;
    qt::SettingsAnswer answer;
    if (!qt::ParseSettingsAnswer(m_data.Data(), m_data.Size(), &answer))
        return E_FAIL;
    *flag = answer.flag;
    *rate = answer.rate;
    if (name && nameLength > 0) {
        std::size_t n = std::min<std::size_t>(answer.name.size(), static_cast<std::size_t>(nameLength - 1));
        std::wmemcpy(name, answer.name.data(), n);
        name[n] = 0;
    }
    if (answer.settingsSize != *size) {
        void* copy = answer.settingsSize ? CoTaskMemAlloc(answer.settingsSize) : nullptr;
        if (answer.settingsSize && !copy)
            return E_OUTOFMEMORY;
        CoTaskMemFree(*settings);
        *settings = copy;
        *size = answer.settingsSize;
    }
    if (answer.settingsSize)
        std::memcpy(*settings, m_data.Data() + answer.settingsOffset, answer.settingsSize);
    return hr;
}

STDMETHODIMP CKQQTManager::SetTimecode(LONG handle, LONG hours, LONG minutes, LONG seconds, LONG frames,
                                       LONG rateNumerator, LONG rateDenominator, LONG dropFrame)
{
    return simple(qt::kSetTimecode, handle,
                  {static_cast<std::uint32_t>(hours), static_cast<std::uint32_t>(minutes),
                   static_cast<std::uint32_t>(seconds), static_cast<std::uint32_t>(frames),
                   static_cast<std::uint32_t>(rateNumerator), static_cast<std::uint32_t>(rateDenominator),
                   static_cast<std::uint32_t>(dropFrame)});
}

STDMETHODIMP CKQQTManager::GetTimecode(LONG handle, LONG* hours, LONG* minutes, LONG* seconds, LONG* frames,
                                       double* rate, LONG* dropFrame)
{
    if (!hours || !minutes || !seconds || !frames || !rate || !dropFrame)
        return E_POINTER;
    Exchange lock(this);
    HRESULT hr = instruct(qt::kGetTimecode, handle, [](qt::InstructionWriter&) {});
    if (FAILED(hr))
        return hr;
    qt::TimecodeAnswer a;
    if (!qt::ParseTimecode(m_data.Data(), m_data.Size(), &a))
        return E_FAIL;
    *hours = a.hours;
    *minutes = a.minutes;
    *seconds = a.seconds;
    *frames = a.frames;
    *rate = a.rate;
    *dropFrame = a.dropFrame;
    return hr;
}

STDMETHODIMP CKQQTManager::GetSourceName(LONG handle, LONG length, LPWSTR buffer)
{
    if (!buffer)
        return E_POINTER;
    if (length <= 0)
        return E_INVALIDARG;
    buffer[0] = 0;
    Exchange lock(this);
    HRESULT hr = instruct(qt::kGetSourceName, handle, [](qt::InstructionWriter&) {});
    if (FAILED(hr))
        return hr;
    std::string name;
    if (!qt::ParseSourceName(m_data.Data(), m_data.Size(), &name))
        return E_FAIL;
    std::size_t n = std::min<std::size_t>(name.size(), static_cast<std::size_t>(length - 1));
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = static_cast<unsigned char>(name[i]);
    buffer[n] = 0;
    return hr;
}

STDMETHODIMP CKQQTManager::GetVideoFormat(LONG handle, LONG track, tagKQImageStreamFormat* format)
{
    if (!format)
        return E_POINTER;
    Exchange lock(this);
    HRESULT hr = instruct(qt::kGetVideoFormat, handle,
                          [&](qt::InstructionWriter& w) { w.U32(static_cast<std::uint32_t>(track)); });
    if (FAILED(hr))
        return hr;
    qt::VideoFormatAnswer a;
    if (std::wstring why; !qt::ParseVideoFormat(m_data.Data(), m_data.Size(), &a, &why))
        return why.empty() ? E_FAIL : harlen::RefuseDamaged(why);
    *format = tagKQImageStreamFormat{};
    format->size = KQ_IMAGE_STREAM_FORMAT_SIZE;
    format->frames = a.frames;
    format->width = a.width;
    format->height = a.height;
    format->components = a.alpha ? 4 : 3;
    format->bitsPerPixel = static_cast<USHORT>(format->components * a.bitsPerComponent);
    format->layout = static_cast<ULONG>(a.colourModel);
    format->hasAlpha = a.alpha ? TRUE : FALSE;
    // Rates are snapped onto the standard time format nearest to them.
    format->frameRate = a.rate;
    tagKQTIMEFORMAT standard{};
    if (a.rate > 0 && SUCCEEDED(KQGetTimeFormatFromSampleRate(&standard, a.rate, 0, 1)))
        format->frameRate = CKQTime(standard, 0.0, a.rate).GetTicksPerSecond();
    format->pixelAspect = a.aspect;
    format->writerValue = static_cast<ULONG>(a.fieldOrder);
    return hr;
}

STDMETHODIMP CKQQTManager::SetVideoFormat(LONG handle, LONG track, const tagKQImageStreamFormat* format)
{
    if (!format)
        return E_POINTER;
    Exchange lock(this);
    return instruct(qt::kSetVideoFormat, handle, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(track))
            .F64(format->frameRate)
            .F64(format->pixelAspect)
            .U32(static_cast<std::uint32_t>(format->width))
            .U32(static_cast<std::uint32_t>(format->height))
            .U32(format->writerValue);
    });
}

STDMETHODIMP CKQQTManager::ReadVideoFrame(LONG handle, LONG track, LONG frame, IKQImage* image, LONG retry, LONG level)
{
    if (!image)
        return E_POINTER;
    GUID asked{};
    image->GetFormat(&asked);
    // A line-planar picture takes the frame's own codes where they are of its
    // matrix, as they come from the decoder, and BT.601 codes put into BT.709
    // by the decoder; full-range RGB frames are asked for otherwise, as for
    // every other picture.
    // A 10-bit 4:4:4 Y'CbCr picture takes a 4:4:4 frame's own codes alike, with
    // its full chroma.
    const bool fullChroma = asked == VEMTUID_CbYCr709A_10_6_4444 || asked == VEMTUID_CbYCrA_10_6_4444;
    const bool linePlanes = asked == VEMTUID_YCbCr709_422_10_LP || asked == VEMTUID_YCbCr_422_10_LP || fullChroma;
    const bool bt709 = asked == VEMTUID_YCbCr709_422_10_LP || asked == VEMTUID_CbYCr709A_10_6_4444;
    const std::uint32_t planes =
        !linePlanes || level != kQTLevelFullRGB || retry
            ? qt::kNoLinePlanes
            : (bt709 ? qt::kLinePlanes709 : qt::kLinePlanes601) | (fullChroma ? qt::kFullChroma : 0);
    Exchange lock(this);
    HRESULT hr = instruct(qt::kReadVideoFrame, handle, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(track))
            .U32(static_cast<std::uint32_t>(frame))
            .U32(static_cast<std::uint32_t>(retry))
            .U32(planes);
    });
    if (FAILED(hr))
        return hr;
    qt::FrameAnswer answer;
    if (!qt::ParseFrameAnswer(m_data.Data(), m_data.Size(), &answer))
        return E_FAIL;
    const LONG width = static_cast<LONG>(answer.pixelsPerRow);
    const LONG height = static_cast<LONG>(answer.rows);
    if (answer.pixelFormat == qt::kPixelLinePlanes10 || answer.pixelFormat == qt::kPixelFullChromaPlanes10) {
        // Line planes are an answer to a picture that asked for them only, of the chroma it asked for.
        const bool full = answer.pixelFormat == qt::kPixelFullChromaPlanes10;
        if (planes == qt::kNoLinePlanes || full != fullChroma)
            return E_FAIL;
        hr = image->Allocate(width, height);
        if (FAILED(hr))
            return hr;
        return full ? qt::FillFullChromaFromFrame(m_data.Data(), answer, image)
                    : qt::FillLinePlanesFromFrame(m_data.Data(), answer, image);
    }
    GUID selected = KQQTPixelFormatToImageFormat(answer.pixelFormat, level);
    if (selected == GUID_NULL)
        return KQ_S_QT_READ_AGAIN;
    // Any other frame for line planes goes the road of a transcode's RGB frames:
    // into 2.14 RGBA, then into the planes, the codes the writer would give them.
    IKQImage* filled = image;
    platform::ComPtr<IKQImage> pixels;
    if (linePlanes) {
        hr = qbILCreateImage(IID_IKQImage, pixels.put_void());
        if (SUCCEEDED(hr))
            hr = pixels->SetFormat(VEMTUID_RGBA_S2_14);
        if (FAILED(hr))
            return hr;
        filled = pixels.get();
    }
    hr = fillFromFrame(answer, selected, filled);
    if (SUCCEEDED(hr) && linePlanes) {
        hr = image->Allocate(width, height);
        if (SUCCEEDED(hr))
            hr = qbILConvertImage(pixels.get(), image, VEMTUID_NULL, qbILGetAllFlags(), nullptr, nullptr,
                                  QBIL_CHANNELS_ALL);
    }
    return hr;
}

HRESULT CKQQTManager::fillFromFrame(const qt::FrameAnswer& answer, const GUID& selected, IKQImage* image)
{
    const LONG width = static_cast<LONG>(answer.pixelsPerRow);
    const LONG height = static_cast<LONG>(answer.rows);
    // A frame for a 2.14 picture is filled in without a picture of the working format between.
    GUID asked{};
    HRESULT hr = S_OK;
    if (SUCCEEDED(image->GetFormat(&asked)) && asked == VEMTUID_RGBA_S2_14) {
        hr = image->Allocate(width, height);
        if (SUCCEEDED(hr))
            hr = qt::FillFixedImageFromFrame(m_data.Data(), answer, selected, image);
        if (hr != S_FALSE)
            return hr;
    }
    still::ImageTarget target;
    hr = target.Prepare(image, selected, width, height);
    if (SUCCEEDED(hr))
        hr = qt::FillImageFromFrame(m_data.Data(), answer, target.Target());
    if (SUCCEEDED(hr))
        hr = target.Finish();
    return hr;
}

STDMETHODIMP CKQQTManager::WriteVideoFrame(LONG handle, LONG track, LONG frame, IKQImage* image, DWORD pixelFormat,
                                           LONG, BOOL videoLevels, LONG)
{
    if (!image)
        return E_POINTER;
    Exchange lock(this);
    if (!lock.Ready())
        return E_INVALIDARG;
    std::uint32_t rowBytes = 0;
    HRESULT hr =
        qt::PackImageIntoMap(image, pixelFormat, videoLevels, m_data.Data(), m_data.Size(), qt::kBulkOffset, &rowBytes);
    if (FAILED(hr))
        return hr;
    return instruct(qt::kWriteVideoFrame, handle, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(track)).U32(static_cast<std::uint32_t>(frame)).U32(pixelFormat).U32(rowBytes);
    });
}

STDMETHODIMP CKQQTManager::GetFrameLayout(LONG handle, LONG track, LONG pixelFormat, LONG layout[6])
{
    if (!layout)
        return E_POINTER;
    Exchange lock(this);
    HRESULT hr = instruct(qt::kGetFrameLayout, handle, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(track)).U32(static_cast<std::uint32_t>(pixelFormat));
    });
    if (FAILED(hr))
        return hr;
    qt::FrameLayoutAnswer a;
    if (!qt::ParseFrameLayout(m_data.Data(), m_data.Size(), &a))
        return E_FAIL;
    std::copy(std::begin(a.values), std::end(a.values), layout);
    return hr;
}

HRESULT CKQQTManager::audioFormat(LONG handle, LONG track, qt::AudioFormatAnswer& answer)
{
    Exchange lock(this);
    HRESULT hr = instruct(qt::kGetAudioFormat, handle,
                          [&](qt::InstructionWriter& w) { w.U32(static_cast<std::uint32_t>(track)); });
    if (SUCCEEDED(hr) && !qt::ParseAudioFormat(m_data.Data(), m_data.Size(), &answer))
        hr = E_FAIL;
    if (const auto movie = m_movies.find(handle); SUCCEEDED(hr) && movie != m_movies.end())
        movie->second.declaredChannels[track] = answer.channels;
    return hr;
}

STDMETHODIMP CKQQTManager::GetAudioFormat(LONG handle, LONG track, WAVEFORMATEXTENSIBLE* format, LONGLONG* samples)
{
    if (!format || !samples)
        return E_POINTER;
    qt::AudioFormatAnswer a;
    const HRESULT hr = audioFormat(handle, track, a);
    if (FAILED(hr))
        return hr;
    const WORD bits = static_cast<WORD>(a.bits ? a.bits : 16);
    *format = WAVEFORMATEXTENSIBLE{};
    format->Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    format->Format.nChannels = static_cast<WORD>(a.channels);
    format->Format.nSamplesPerSec = a.rate;
    format->Format.wBitsPerSample = bits;
    format->Format.nBlockAlign = static_cast<WORD>(a.channels * bits / 8);
    format->Format.nAvgBytesPerSec = a.rate * format->Format.nBlockAlign;
    format->Format.cbSize = 22;
    format->wValidBitsPerSample = bits;
    format->dwChannelMask = a.channelMask;
    format->SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    *samples = static_cast<LONGLONG>(a.samples);
    if (!a.decodable) {
        // The code's characters as the file gives them, the first in the lowest byte.
        std::string code;
        for (int shift = 0; shift < 32 && a.tag != 0; shift += 8)
            code += static_cast<char>((a.tag >> shift) & 0xFF);
        const std::wstring name = platform::FromUtf8(platform::EscapedName(code));
        harlen::SayWhyRefused(name.empty() ? std::wstring(L"no decoder reads its format")
                                           : L"no decoder reads its format \"" + name + L"\"");
        return harlen::KQ_E_SOUND_NOT_DECODED;
    }
    return hr;
}

STDMETHODIMP CKQQTManager::GetAudioLead(LONG handle, LONG track, LONGLONG* lead)
{
    if (!lead)
        return E_POINTER;
    qt::AudioFormatAnswer a;
    const HRESULT hr = audioFormat(handle, track, a);
    if (FAILED(hr))
        return hr;
    *lead = a.lead;
    return hr;
}

STDMETHODIMP CKQQTManager::SetAudioFormat(LONG handle, LONG track, const WAVEFORMATEX* format)
{
    if (!format)
        return E_POINTER;
    DWORD mask = 0;
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22)
        mask = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->dwChannelMask;
    return simple(
        qt::kSetAudioFormat, handle,
        {static_cast<std::uint32_t>(track), format->nSamplesPerSec, format->nChannels, format->wBitsPerSample, mask});
}

STDMETHODIMP CKQQTManager::ReadAudioSamples(LONG handle, LONG track, IKQAudio* buffer, ULONG* read)
{
    if (!buffer || !read)
        return E_POINTER;
    *read = 0;
    const ULONG count = buffer->GetCount();
    const ULONG channels = buffer->GetChannelCount();
    const LONGLONG position = buffer->GetStart();
    if (buffer->GetFormatTag() != WAVE_FORMAT_IEEE_FLOAT || !qt::AudioSamplesFit(qt::kDataMapBytes, channels, count))
        return E_INVALIDARG;
    Exchange lock(this);
    HRESULT hr = instruct(qt::kReadAudioSamples, handle, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(track)).U64(static_cast<std::uint64_t>(position)).U32(count);
    });
    if (FAILED(hr))
        return hr;
    std::uint32_t n = 0;
    std::uint32_t widest = 0;
    std::uint32_t bytesLeftOut = 0;
    if (!qt::ParseAudioSamples(m_data.Data(), m_data.Size(), channels, count, &n, &widest, &bytesLeftOut))
        return E_FAIL;
    for (ULONG c = 0; c < channels; ++c) {
        auto* plane = static_cast<float*>(buffer->GetChannelBuffer(c));
        if (!plane)
            return E_FAIL;
        const std::uint8_t* at = m_data.Data() + qt::AudioChannelOffset(count, c);
        for (std::uint32_t i = 0; i < n; ++i)
            plane[i] = std::bit_cast<float>(qt::Get32(at + 4 * i));
    }
    *read = n;
    // Frames of more channels than the track declares are named once for each
    // track of the open movie; the reads keep the declared channels (a block's
    // eight at most, the further ones of a wider track named by its reader).
    const auto movie = m_movies.find(handle);
    const auto declaredOf = [&] {
        const auto known = movie->second.declaredChannels.find(track);
        return known != movie->second.declaredChannels.end() ? known->second : channels;
    };
    if (SUCCEEDED(hr) && widest > 0 && movie != m_movies.end() && widest > declaredOf() &&
        movie->second.channelsNamed.insert(track).second) {
        const std::uint32_t declared = declaredOf();
        SayWhyRefused(L"its sound track " + std::to_wstring(track + 1) + L" holds frames of " +
                      std::to_wstring(widest) + L" channels, more than the " + std::to_wstring(declared) +
                      L" it declares: " +
                      (widest == declared + 1 ? L"channel " + std::to_wstring(widest) + L" of those frames is"
                                              : L"channels " + std::to_wstring(declared + 1) + L" to " +
                                                    std::to_wstring(widest) + L" of those frames are") +
                      L" left out");
        return KQ_S_CHANNELS_LEFT_OUT;
    }
    // So are the bytes past the last whole sample frame of a track's last packet.
    if (SUCCEEDED(hr) && bytesLeftOut > 0 && movie != m_movies.end() && movie->second.bytesNamed.insert(track).second) {
        SayWhyRefused(L"the last packet of its sound track " + std::to_wstring(track + 1) + L" ends " +
                      std::to_wstring(bytesLeftOut) + L" bytes into a sample frame, which are left out");
        return KQ_S_BYTES_LEFT_OUT;
    }
    return hr;
}

STDMETHODIMP CKQQTManager::WriteAudioSamples(LONG handle, LONG track, LONG bits, IKQAudio* buffer)
{
    if (!buffer)
        return E_POINTER;
    const ULONG count = buffer->GetCount();
    const ULONG channels = buffer->GetChannelCount();
    const ULONG tag = buffer->GetFormatTag();
    const ULONG bytes = bits == 24 ? 3 : 2;
    if ((tag != WAVE_FORMAT_PCM && tag != WAVE_FORMAT_IEEE_FLOAT) || channels == 0 ||
        static_cast<std::uint64_t>(count) * channels * bytes > qt::kDataMapBytes - qt::kBulkOffset)
        return E_INVALIDARG;
    int planes = 0;
    void** channelBuffers = buffer->GetChannelBuffers(&planes);
    if (!channelBuffers || planes < static_cast<int>(channels))
        return E_INVALIDARG;
    Exchange lock(this);
    if (!lock.Ready())
        return E_INVALIDARG;
    EncodeSamples(bits == 24 ? SampleCoding::Int24 : SampleCoding::Int16,
                  tag == WAVE_FORMAT_PCM ? BufferType::Int16 : BufferType::Float, channelBuffers,
                  m_data.Data() + qt::kBulkOffset, count, channels);
    return instruct(qt::kWriteAudioSamples, handle,
                    [&](qt::InstructionWriter& w) { w.U32(static_cast<std::uint32_t>(track)).U32(count); });
}

STDMETHODIMP CKQQTManager::CreateReference(LPCWSTR path, double rate, LONG value1, LONG value2, LONG* handle)
{
    if (!path || !handle)
        return E_POINTER;
    *handle = 0;
    Exchange lock(this);
    HRESULT hr = instruct(qt::kRefCreate, 0, [&](qt::InstructionWriter& w) {
        w.F64(rate).U32(static_cast<std::uint32_t>(value1)).U32(static_cast<std::uint32_t>(value2)).Wide(path);
    });
    return FAILED(hr) ? hr : keepNewMovie(hr, path, handle);
}

STDMETHODIMP CKQQTManager::SetReferenceValues(LONG handle, LONG value1, LONG value2, LONG value3)
{
    return simple(
        qt::kRefValues, handle,
        {static_cast<std::uint32_t>(value1), static_cast<std::uint32_t>(value2), static_cast<std::uint32_t>(value3)});
}

STDMETHODIMP CKQQTManager::AddReferenceMedia(LONG handle, LPCWSTR path, const LONG values[7])
{
    if (!path || !values)
        return E_POINTER;
    Exchange lock(this);
    return instruct(qt::kRefMedia, handle, [&](qt::InstructionWriter& w) {
        for (int i = 0; i < 7; ++i)
            // The third and fourth values are 16-bit quantities, widened.
            w.U32(i == 2 || i == 3 ? static_cast<std::uint32_t>(static_cast<std::int16_t>(values[i]))
                                   : static_cast<std::uint32_t>(values[i]));
        w.Wide(path);
    });
}

STDMETHODIMP CKQQTManager::SetReferencePoster(LONG handle, const LONG values[4], const DWORD* pixels)
{
    if (!values)
        return E_POINTER;
    Exchange lock(this);
    if (!lock.Ready())
        return E_INVALIDARG;
    const LONG width = values[2];
    const LONG height = values[3];
    if (pixels && width > 0 && height > 0) {
        const std::uint64_t n = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
        if (n > (qt::kDataMapBytes - qt::kBulkOffset) / 4)
            return E_OUTOFMEMORY;
        for (std::uint64_t i = 0; i < n; ++i)
            qt::Put32(m_data.Data() + qt::kBulkOffset + 4 * i, pixels[i]);
    }
    return instruct(qt::kRefPoster, handle, [&](qt::InstructionWriter& w) {
        for (int i = 0; i < 4; ++i)
            w.U32(static_cast<std::uint32_t>(values[i]));
    });
}

namespace {

// Writes the red, green and blue forward tables of the LUT manager's current
// LUT one after the other at `at` and gives their entry count; 0 when there
// is no manager, no current LUT, no one-dimensional face or no room.
std::uint32_t WriteCurrentLutTables(std::uint8_t* at, std::size_t room)
{
    platform::ComPtr<IKQLUTManager> manager;
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, manager.put_void())) || !manager)
        return 0;
    ZMBPtr<ILUT> lut;
    if (manager->FindLUT(manager->GetRGBLUT(), lut.put()) != S_OK || !lut)
        return 0;
    ZMBPtr<I1DLUT> oneD;
    if (lut->QueryInterface(IID_I1DLUT, oneD.put_void()) != ZMB_OK || !oneD)
        return 0;
    float* tables[4] = {};
    if (FAILED(KQLUTHelperGetForwardArrays(oneD, &tables[0], &tables[1], &tables[2], &tables[3])) || !tables[0] ||
        !tables[1] || !tables[2] || 3 * 4 * static_cast<std::size_t>(kLutForwardSamples) > room)
        return 0;
    for (int c = 0; c < 3; ++c)
        for (std::uint32_t i = 0; i < kLutForwardSamples; ++i, at += 4)
            qt::Put32(at, std::bit_cast<std::uint32_t>(tables[c][i]));
    return kLutForwardSamples;
}

} // namespace

STDMETHODIMP CKQQTManager::SetReferenceLook(LONG handle, LONG value1, LONG value2, LPCWSTR path, LONG value3,
                                            const void* description)
{
    if (!path || !description)
        return E_POINTER;
    const auto& look = *static_cast<const tagKQQTReferenceLook*>(description);
    Exchange lock(this);
    if (!lock.Ready())
        return E_INVALIDARG;
    const std::uint32_t entries =
        WriteCurrentLutTables(m_data.Data() + qt::kBulkOffset, m_data.Size() - qt::kBulkOffset);
    return instruct(qt::kRefLook, handle, [&](qt::InstructionWriter& w) {
        w.U32(static_cast<std::uint32_t>(value1))
            .U32(static_cast<std::uint32_t>(value2))
            .U32(static_cast<std::uint32_t>(value3))
            .U32(entries)
            .F64(look.value);
        for (LONG value : look.values)
            w.U32(static_cast<std::uint32_t>(value));
        w.Wide(path);
    });
}

STDMETHODIMP CKQQTManager::SetReferenceRegion(LONG handle, const LONG values[4])
{
    if (!values)
        return E_POINTER;
    return simple(qt::kRefRegion, handle,
                  {static_cast<std::uint32_t>(values[0]), static_cast<std::uint32_t>(values[1]),
                   static_cast<std::uint32_t>(values[2]), static_cast<std::uint32_t>(values[3])});
}

STDMETHODIMP CKQQTManager::SetReferenceOption(LONG handle, LONG value)
{
    return simple(qt::kRefOption, handle, {static_cast<std::uint32_t>(value)});
}

IUnknown* CreateQTManager()
{
    auto* manager = new (std::nothrow) CKQQTManager();
    if (manager)
        manager->AddRef();
    return static_cast<IKQGeneric*>(manager);
}

std::wstring MovieReaderStartFailure()
{
    const std::lock_guard<std::mutex> hold(MovieReaderFailureLock());
    return MovieReaderFailureText();
}

} // namespace harlen
