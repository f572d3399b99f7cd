// The process-wide R3D decoding helper: keeps several decodes in flight in
// decoder processes, one per slot, and reads ahead of a sequential reader.
#pragma once

#include "red/red_channel.h"
#include "server/module_state.h"

#include <corbel/generic_objects.h>
#include <corbel/parser_interfaces.h>

#include <platform/simple_object.h>
#include <platform/sync.h>

#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace harlen {

// What the R3D decoder library tells of a clip. Without that library no clip
// opens; a process may install another way of opening clips.
using RedClipOpener = bool (*)(const std::wstring& path, int* width, int* height, int* frames);
void SetRedClipOpener(RedClipOpener opener);

// Slots for a processor count: half of them, at least 1, at most 32.
int RedSlotCount(DWORD processors);
// The resolution shift of a decode mode code; -1 for an unknown code.
int RedModeShift(DWORD mode);
// The byte image of an instruction, field by field.
void WriteRedInstruct(const tagKQRedInstruct& instruction, std::uint8_t* bytes);
// The checksum over the shifted raster and the settings of an instruction image.
std::uint32_t RedSettingsChecksum(std::uint32_t width, std::uint32_t height, const std::uint8_t* bytes);

class CKQRedProcessHelper final : public platform::RefCounted<IKQRedProcessHelper, IKQGeneric> {
public:
    CKQRedProcessHelper();
    ~CKQRedProcessHelper();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    STDMETHOD_(LONG, DecodeFrame)(const tagKQRedInstruct* instruction, void** buffer) override;
    STDMETHOD(ReleaseFrame)(LONG frame) override;
    STDMETHOD(Lock)() override;
    STDMETHOD(Unlock)() override;
    STDMETHOD_(LONG, IsRocketMode)() override;
    STDMETHOD(Reserved)(ULONG_PTR, ULONG_PTR) override;

    STDMETHOD(Init)() override;
    STDMETHOD(Term)() override;

    // Sets the helper up with a given processor count and decoder program.
    HRESULT InitWith(DWORD processors, const std::string& program);

private:
    struct Slot {
        int index = 0;
        bool busy = false;
        LONG frame = -1;
        bool ready = false;
        std::unique_ptr<std::uint8_t[]> buffer;
        red::SharedMap instruct;
        red::SharedMap result;
        red::NamedEvent start;
        red::NamedEvent end;
        red::NamedEvent terminate;
        bool hasDecoder = false;
        pid_t process = 0;
    };

    bool waitFor(Slot& slot);
    // Makes the slot's maps and events when it is first given a frame (most processes
    // that set the helper up never read an R3D clip); false when they cannot be had.
    bool makeChannel(Slot& slot, bool first);
    void freeAll();
    // The slot holding the frame, waiting for it when busy; null when none.
    Slot* find(LONG frame);

    ModuleReference m_module;
    CRITICAL_SECTION m_lock;
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::string m_program;
    int m_process = 0;
    int m_active = 0;
    int m_width = 0;
    int m_height = 0;
    int m_frames = 0;
    int m_clipWidth = 0;
    int m_clipHeight = 0;
    bool m_clipOpen = false;
    std::wstring m_clip;
    std::uint32_t m_checksum = 0;
    bool m_haveChecksum = false;
};

IUnknown* CreateRedProcessHelper();

} // namespace harlen
