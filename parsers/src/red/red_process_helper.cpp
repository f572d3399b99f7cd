/*
 * Hands R3D frames to decoder processes and copies the results back through shared maps signalled
 * by named events. InitWith makes the slots; DecodeFrame then checks clip, mode and settings,
 * finds or orders the frame, and returns a pointer into a slot's buffer. A slot turns busy when
 * its start event is set and ready in waitFor; ReleaseFrame or freeAll empties it. The clip name
 * and the settings checksum tell what the held frames belong to, so a change in either empties the
 * slots before new work is ordered.
 */
#include "red/red_process_helper.h"

#include "server/class_table.h"

#include <kestral/threads.h>
#include <r3dkit/r3d_clip.h>

#include <platform/address_space.h>
#include <platform/module.h>
#include <platform/text.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <new>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace harlen {

namespace {

// Null means openThroughKit is used. DecodeFrame loads it once for each attempt to open a clip, so
// a new opener has no effect on a clip that is already open.
std::atomic<RedClipOpener> g_opener{nullptr};

// The kinds of a slot's maps and events, in the order the decoder program is given them.
constexpr const char* kChannelKinds[] = {"Red_Mem_Instruct", "Red_Mem_Result", "Red_Event_StartFrame",
                                         "Red_Event_EndFrame", "Red_Event_TermApp"};

// Without another opener installed, the R3D kit describes the clip.
bool openThroughKit(const std::wstring& path, int* width, int* height, int* frames)
{
    std::unique_ptr<r3dkit::ClipObject> clip = r3dkit::CreateClipObject();
    std::string narrow = platform::ToUtf8(path);
    if (!clip || clip->Open(narrow) != r3dkit::kStatusLoaded)
        return false;
    // The kit's sizes must fit an int: anything above this limit is refused before the casts
    // below, so the outputs are written only on success and never turn negative.
    const std::size_t limit = 0x7FFFFFFF;
    if (clip->Width() > limit || clip->Height() > limit || clip->VideoFrameCount() > limit)
        return false;
    *width = static_cast<int>(clip->Width());
    *height = static_cast<int>(clip->Height());
    *frames = static_cast<int>(clip->VideoFrameCount());
    return true;
}

void putLE32(std::uint8_t* at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Table for a CRC-32 taken from the highest bit down with polynomial 0x04C11DB7. It is built on
// first use; later calls share the same constant array.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// Carries the running value in crc, so a checksum can be fed in pieces. The order of the pieces
// counts.
void crcBytes(std::uint32_t& crc, const std::uint8_t* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ crcTable()[((crc >> 24) ^ data[i]) & 0xFF];
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Eight bytes a pixel plus 512: 1920 by 1080 gives 16,588,800 + 512 = 16,589,312. The factors are
// widened first so that the product is not worked out in int.
std::uint64_t resultBytes(int width, int height)
{
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 8 + 512;
}

// Starts the decoder program for a slot; its handles are not kept.
bool startDecoder(const std::string& program, int slot, int process, pid_t* started)
{
    if (program.empty() || access(program.c_str(), X_OK) != 0)
        return false;
    std::vector<std::string> args = {program, std::to_string(slot)};
    for (const char* kind : kChannelKinds)
        args.push_back(red::SlotName(kind, process, slot));
    args.push_back(std::to_string(process));
    // argv points into the strings of args, so args must be complete before this loop; a later
    // push_back could move the strings and leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    *started = child;
    return true;
}

// The decoder is looked for beside the running executable: /opt/app/tool gives /opt/app/Plumwick.
std::string defaultProgram()
{
    std::filesystem::path exe = platform::ToUtf8(platform::ExecutablePath());
    return (exe.parent_path() / "Plumwick").string();
}

} // namespace

void SetRedClipOpener(RedClipOpener opener)
{
    g_opener = opener;
}

int RedSlotCount(DWORD processors)
{
    // 65 processors still halve to 32 and 66 would give 33, so the cap starts above 65. Zero or
    // one processor still gets one slot.
    if (processors > 65)
        return 32;
    if (processors < 2)
        return 1;
    return static_cast<int>(processors / 2);
}

// Each step of the shift halves both sides of the picture: with shift 2, 4096 by 2160 becomes 1024
// by 540.
int RedModeShift(DWORD mode)
{
    switch (mode) {
    case 0x44465250: return 0; // DFRP
    case 0x44485250:           // DHRP
    case 0x44485247: return 1; // DHRG
    case 0x44515247: return 2; // DQRG
    case 0x44455247: return 3; // DERG
    case 0x44535247: return 4; // DSRG
    default: return -1;
    }
}

void WriteRedInstruct(const tagKQRedInstruct& in, std::uint8_t* bytes)
{
    // Clearing first gives the gaps and the rest of the path field a fixed value, so equal
    // instructions give equal images. Numbers are stored low byte first whatever the machine's own
    // order.
    std::memset(bytes, 0, red::kInstructBytes);
    putLE32(bytes, in.processingWord);
    for (int i = 0; i < 260; ++i) {
        auto c = static_cast<std::uint16_t>(in.path[i]);
        bytes[4 + 2 * i] = static_cast<std::uint8_t>(c);
        bytes[5 + 2 * i] = static_cast<std::uint8_t>(c >> 8);
        if (!in.path[i])
            break;
    }
    bytes[4 + 518] = bytes[4 + 519] = 0; // always terminated
    putLE32(bytes + 524, static_cast<std::uint32_t>(in.frame));
    putLE32(bytes + 528, in.mode);
    for (int i = 0; i < 28; ++i)
        putLE32(bytes + 532 + 4 * i, in.settings[i]);
    putLE32(bytes + 644, in.outputLayout);
    bytes[648] = in.readAhead;
    for (int r = 0; r < 3; ++r)
        for (int v = 0; v < 3; ++v)
            putLE32(bytes + 652 + 12 * r + 4 * v, in.records[r][v]);
}

// The path and the frame number stay out of the sum: DecodeFrame compares the path itself, and
// frames that differ only in number must share one checksum or reading ahead would empty the slots
// each time. The settings words are taken in the order of kOffsets, and another order gives
// another value.
std::uint32_t RedSettingsChecksum(std::uint32_t width, std::uint32_t height, const std::uint8_t* bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    std::uint8_t word[4];
    putLE32(word, width);
    crcBytes(crc, word, 4);
    putLE32(word, height);
    crcBytes(crc, word, 4);
    crcBytes(crc, bytes, 4);
    crcBytes(crc, bytes + 648, 1);
    static constexpr int kOffsets[] = {564, 580, 560, 632, 624, 568, 540, 640, 552, 548,
                                       544, 576, 572, 532, 528, 628, 556, 636, 536};
    for (int at : kOffsets)
        crcBytes(crc, bytes + at, 4);
    crcBytes(crc, bytes + 584, 40);
    crcBytes(crc, bytes + 652, 36);
    return crc;
}

CKQRedProcessHelper::CKQRedProcessHelper()
{
    InitializeCriticalSection(&m_lock);
}

CKQRedProcessHelper::~CKQRedProcessHelper()
{
    Term();
    DeleteCriticalSection(&m_lock);
}

// IUnknown is answered with the same base pointer as IKQRedProcessHelper, so that an object asked
// twice for its identity gives one address.
STDMETHODIMP CKQRedProcessHelper::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IKQRedProcessHelper)
        *out = static_cast<IKQRedProcessHelper*>(this);
    else if (iid == IID_IKQGeneric)
        *out = static_cast<IKQGeneric*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQRedProcessHelper::Init()
{
    return InitWith(KQGetNumProcessors(), defaultProgram());
}

HRESULT CKQRedProcessHelper::InitWith(DWORD processors, const std::string& program)
{
    // Setting up again starts from nothing: the old slots are told to end before new ones are
    // made.
    Term();
    // A killed helper and its decoders leave their names: those of helpers that ended go now.
    std::vector<std::string> prefixes;
    for (const char* kind : kChannelKinds)
        prefixes.push_back(std::string(kind) + "_");
    platform::RemoveNamesOfEndedProcesses(prefixes);
    // No accelerator card is known here: decoding runs in the CPU decoder processes.
    int count = RedSlotCount(processors);
    // The decoder processes start, and their maps and events are made, when their
    // slots are first given a frame: most processes that set the helper up never
    // read an R3D clip. A program that cannot be started is known now all the same.
    const bool canStart = !program.empty() && access(program.c_str(), X_OK) == 0;
    m_program = program;
    m_process = static_cast<int>(getpid());
    for (int c = 0; c < count; ++c) {
        auto slot = std::make_unique<Slot>();
        slot->index = c;
        // Slots are made even when the program cannot be started. DecodeFrame then finds no slot
        // it may give work to and returns -1.
        slot->hasDecoder = canStart;
        m_slots.push_back(std::move(slot));
    }
    m_active = count;
    return canStart ? S_OK : E_UNEXPECTED;
}

// Leaves no slots, so DecodeFrame returns -1 until InitWith runs again, and forgets the clip so
// that it is opened afresh. The terminate events are set before the slots that own them are
// destroyed. Also run by InitWith and the destructor.
STDMETHODIMP CKQRedProcessHelper::Term()
{
    m_width = m_height = 0;
    for (auto& slot : m_slots)
        slot->terminate.Set();
    // The processes end on their own; those already gone are reaped now.
    for (auto& slot : m_slots)
        if (slot->process)
            waitpid(slot->process, nullptr, WNOHANG);
    m_slots.clear();
    m_active = 0;
    m_clipOpen = false;
    m_clip.clear();
    m_haveChecksum = false;
    return S_OK;
}

// Turns a busy slot into a ready one by copying the decoder's result into the slot's own buffer. A
// slot that is not busy returns true at once. After a time-out the slot stays busy until freeAll
// clears it. The copy is sized by m_width and m_height, so decodes in flight must be finished
// before DecodeFrame changes those.
bool CKQRedProcessHelper::waitFor(Slot& slot)
{
    if (!slot.busy)
        return true;
    if (!slot.end.Wait(red::kDecodeWaitMs))
        return false;
    // A slot's copy of its frame is made when it first decodes one: most processes
    // that set the helper up never read an R3D clip.
    if (!slot.buffer)
        slot.buffer.reset(new (std::nothrow) std::uint8_t[red::kResultBytes]);
    if (!slot.buffer) {
        slot.busy = false;
        return false;
    }
    std::memcpy(slot.buffer.get(), slot.result.Data(), resultBytes(m_width, m_height));
    slot.busy = false;
    slot.ready = true;
    return true;
}

bool CKQRedProcessHelper::makeChannel(Slot& slot, bool first)
{
    // The result map is made last, so its presence shows that the whole channel exists. An attempt
    // that failed halfway is resumed, since each piece already made is kept.
    if (slot.result.Data())
        return true;
    // The map and the slot's copy of its frame: the first slot takes them whenever
    // they can be had, the slots that read ahead only while the run keeps its room.
    constexpr std::uint64_t kSlotBytes = 2 * static_cast<std::uint64_t>(red::kResultBytes);
    if (!first && platform::ReservableAddressSpace() < kSlotBytes)
        return false;
    const auto name = [&](int kind) { return red::SlotName(kChannelKinds[kind], m_process, slot.index); };
    return (slot.instruct.Data() || slot.instruct.Create(name(0), red::kInstructBytes)) &&
           (slot.start.IsOpen() || slot.start.Create(name(2))) && (slot.end.IsOpen() || slot.end.Create(name(3))) &&
           (slot.terminate.IsOpen() || slot.terminate.Create(name(4))) &&
           slot.result.Create(name(1), red::kResultBytes);
}

// Empties the slots but keeps their processes, maps and buffers for later frames. It walks all
// slots, not just the active ones, because an earlier call that read ahead may have filled the
// others.
void CKQRedProcessHelper::freeAll()
{
    for (auto& slot : m_slots) {
        if (slot->busy)
            waitFor(*slot); // a time-out frees the slot all the same
        slot->busy = false;
        slot->ready = false;
        slot->frame = -1;
    }
}

CKQRedProcessHelper::Slot* CKQRedProcessHelper::find(LONG frame)
{
    for (int i = 0; i < m_active && i < static_cast<int>(m_slots.size()); ++i) {
        Slot& slot = *m_slots[i];
        if ((slot.busy || slot.ready) && slot.frame == frame) {
            if (slot.busy && !waitFor(slot))
                return nullptr;
            return &slot;
        }
    }
    return nullptr;
}

// Returns the requested frame number, or -1 with a null buffer. The pointer is the slot's own
// memory: its contents may be replaced once the frame is released, or once another clip, other
// settings or a frame not held is asked for.
STDMETHODIMP_(LONG) CKQRedProcessHelper::DecodeFrame(const tagKQRedInstruct* instruction, void** buffer)
{
    if (buffer)
        *buffer = nullptr;
    if (!instruction || !buffer || m_slots.empty())
        return -1;
    // m_active may be cut to 1 below for a call without read-ahead. This restores it on every
    // return, so that ReleaseFrame searches all slots again.
    struct ActiveReset {
        CKQRedProcessHelper* self;
        ~ActiveReset() { self->m_active = static_cast<int>(self->m_slots.size()); }
    } reset{this};

    std::wstring path(instruction->path, wcsnlen(instruction->path, 260));
    // Slots know their frames only by number, so frames of the previous clip must go before the
    // new name is stored.
    if (!sameIgnoringCase(path, m_clip)) {
        freeAll();
        m_clip = path;
        m_clipOpen = false;
    }
    // A failed open leaves m_clipOpen false, and the next call for the same path tries again.
    if (!m_clipOpen) {
        RedClipOpener opener = g_opener.load();
        if (!opener)
            opener = openThroughKit;
        if (!opener(path, &m_clipWidth, &m_clipHeight, &m_frames))
            return -1;
        m_clipOpen = true;
    }
    int shift = RedModeShift(instruction->mode);
    if (shift < 0)
        return -1;
    int width = m_clipWidth >> shift;
    int height = m_clipHeight >> shift;
    // A decoded frame larger than the slot buffers is refused rather than written past them.
    if (width <= 0 || height <= 0 || resultBytes(width, height) > red::kResultBytes)
        return -1;

    std::uint8_t bytes[red::kInstructBytes];
    WriteRedInstruct(*instruction, bytes);
    std::uint32_t checksum =
        RedSettingsChecksum(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bytes);
    // The checksum covers the shifted size, so a new size empties the slots here, while m_width
    // and m_height still describe the frames in flight.
    if (!m_haveChecksum || checksum != m_checksum) {
        freeAll();
        m_checksum = checksum;
        m_haveChecksum = true;
    }
    m_active = instruction->readAhead ? static_cast<int>(m_slots.size()) : 1;
    m_width = width;
    m_height = height;

    LONG requested = instruction->frame;
    if (requested < 0 || requested >= m_frames)
        return -1;
    Slot* found = find(requested);
    if (!found)
        freeAll();

    // Reads ahead into the free slots, after the highest frame already held or in flight.
    LONG next = requested;
    LONG highest = -1;
    bool anyFree = false;
    for (int i = 0; i < m_active; ++i) {
        Slot& s = *m_slots[i];
        if (s.busy || s.ready)
            highest = std::max(highest, s.frame);
        else
            anyFree = true;
    }
    // With frames 10 to 13 held in four slots, releasing 10 and asking for 11 leaves one free
    // slot, which is given 14. When the requested frame was not held, freeAll has emptied the
    // slots and next stays at the request.
    if (anyFree && highest >= 0 && next < highest + 1)
        next = highest + 1;
    for (int i = 0; i < m_active && next < m_frames; ++i) {
        Slot& s = *m_slots[i];
        // A slot without a decoder process is never given work: it would only time out.
        if (s.busy || s.ready || !s.hasDecoder || !makeChannel(s, i == 0))
            continue;
        // The decoder starts only after its channel exists, since it is given the names. If the
        // start fails, next is not advanced, so the following slot gets the same frame.
        if (!s.process && !startDecoder(m_program, s.index, m_process, &s.process)) {
            s.hasDecoder = false;
            continue;
        }
        // The shared image differs between slots only in the frame number at 524. Both writes must
        // come before the start event, which tells the decoder to read them.
        std::memcpy(s.instruct.Data(), bytes, red::kInstructBytes);
        putLE32(s.instruct.Data() + 524, static_cast<std::uint32_t>(next));
        s.start.Set();
        s.busy = true;
        s.frame = next;
        ++next;
    }
    if (!found) {
        for (int i = 0; i < m_active; ++i) {
            Slot& s = *m_slots[i];
            if (s.busy && !waitFor(s))
                return -1;
        }
        found = find(requested);
    }
    if (!found)
        return -1;
    *buffer = found->buffer.get();
    return requested;
}

// Gives a ready slot back for reading ahead. A frame that is not held, or is still being decoded,
// yields S_FALSE and changes nothing.
STDMETHODIMP CKQRedProcessHelper::ReleaseFrame(LONG frame)
{
    for (int i = 0; i < m_active && i < static_cast<int>(m_slots.size()); ++i) {
        Slot& s = *m_slots[i];
        if (s.ready && s.frame == frame) {
            s.ready = false;
            s.frame = -1;
            return S_OK;
        }
    }
    return S_FALSE;
}

// The other methods do not take this lock themselves; a caller sharing the helper between threads
// holds it around DecodeFrame, its use of the buffer and ReleaseFrame.
STDMETHODIMP CKQRedProcessHelper::Lock()
{
    EnterCriticalSection(&m_lock);
    return S_OK;
}

STDMETHODIMP CKQRedProcessHelper::Unlock()
{
    LeaveCriticalSection(&m_lock);
    return S_OK;
}

STDMETHODIMP_(LONG) CKQRedProcessHelper::IsRocketMode()
{
    return 0;
}

STDMETHODIMP CKQRedProcessHelper::Reserved(ULONG_PTR, ULONG_PTR)
{
    return S_FALSE;
}

// Gives null when memory runs out. The new helper has no slots until Init is called.
IUnknown* CreateRedProcessHelper()
{
    return static_cast<IKQRedProcessHelper*>(new (std::nothrow) CKQRedProcessHelper());
}

} // namespace harlen
