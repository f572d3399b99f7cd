// The upper HAL's view of its lower HALs: one control that stands for all of
// them, with one of them current, and fan-out proxies for their video input,
// video output and resizer. A process-wide table tells which lower HAL serves
// which video format.
#pragma once

#include <corbel/identify.h>
#include <corbel/lower_hal.h>
#include <platform/simple_object.h>

#include <atomic>
#include <vector>

namespace fennix {

inline constexpr const GUID& CLSID_SoftwareLowerVideoHAL = CLSID_KQSoftwareLowerHAL;
inline constexpr const GUID& CLSID_PreferredLowerHAL0 = CLSID_KQPreferredLowerHAL0;
inline constexpr const GUID& CLSID_PreferredLowerHAL1 = CLSID_KQPreferredLowerHAL1;

// Event-log category of lower-HAL start-up failures.
constexpr WORD kLowerHalEventCategory = 17;

// A lower HAL's place in the preference order: lower first.
LONG LowerHalPreference(REFGUID clsid);
// Equal for the lower HALs' format table: rates to 1/100, kind, size, field
// dominance and aspect, image format and the configuration bits of the flags.
bool SameVideoFormat(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b);

// The selection state shared by the control and its proxies, process-wide.
// It is forgotten when the last object with this base goes.
class CLowHalManager {
public:
    static LONG CurrentIndex();
    static LONG LowerHalCount();
    // The lower HAL that serves the format: the current one when there is only
    // one or the format is of kind 1; -1 when none does.
    static LONG FindLowerHalForFormat(const tagKQHwVideoFormat* format);
    // Adds the formats of a lower HAL's enumerator under its index.
    static HRESULT AddFormats(IKQHwEnumVideoFormats* formats, LONG index);
    // A new enumerator over a copy of the table, or null.
    static IKQHwEnumVideoFormats* EnumVideoFormats();

protected:
    CLowHalManager();
    ~CLowHalManager();
    CLowHalManager(const CLowHalManager&) = delete;
    CLowHalManager& operator=(const CLowHalManager&) = delete;

    static void SetCurrentIndex(LONG index);
    static void SetLowerHalCount(LONG count);
};

class CLowHalVideoIn;
class CLowHalVideoOut;
class CLowHalResizer;

class CLowHalControl final : public platform::RefCounted<IKQLHwVideoControl>, public CLowHalManager {
public:
    CLowHalControl();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;

    STDMETHOD(Initialize)() override;
    STDMETHOD(Shutdown)() override;
    STDMETHOD(Op3)() override;
    STDMETHOD(GetDescription)(tagKQLHwDescription* description) override;
    STDMETHOD(Op5)(DWORD value, DWORD* out) override;
    STDMETHOD(Op6)(DWORD value) override;
    STDMETHOD(GetMaxResources)(REFGUID resource, DWORD* count) override;
    STDMETHOD(GetAvailableResources)(REFGUID resource, DWORD* count) override;
    STDMETHOD(CreateResource)(REFGUID resource, REFIID iid, DWORD count, void** out) override;
    STDMETHOD(ReleaseResource)(REFGUID resource, IUnknown** object) override;
    STDMETHOD(GetStorageCapabilities)(DWORD* capabilities, const tagKQHwVideoStorageFormat* format) override;
    STDMETHOD(Op12)(DWORD* out) override;
    STDMETHOD(Op13)(DWORD value) override;
    STDMETHOD(GetNodeMill)(IUnknown** mill) override;
    STDMETHOD(Op15)(DWORD* out) override;
    STDMETHOD(CheckChain)
    (DWORD* flag, IUnknown* root, const tagKQHwVideoFormat* format, LONGLONG start, LONGLONG length,
     DWORD reserved) override;
    STDMETHOD(Op17)(DWORD value, DWORD* out) override;
    STDMETHOD(Op18)(DWORD value) override;
    STDMETHOD(Op19)(DWORD value) override;
    STDMETHOD(Op20)(IUnknown** out) override;
    STDMETHOD(Op21)(DWORD value) override;
    STDMETHOD(Op22)(DWORD* record) override;
    STDMETHOD(Op23)(DWORD value) override;
    STDMETHOD(Op24)() override;
    STDMETHOD(Op25)() override;
    STDMETHOD(Op26)(DWORD value) override;
    STDMETHOD_(BOOL, Op27)() override;
    STDMETHOD_(DWORD, Op28)(DWORD value) override;
    STDMETHOD_(DWORD, GetFlags)() override;
    STDMETHOD_(BOOL, Op30)(double value) override;

    // Creates the registered lower HALs once (only the software one without a
    // user interface), best first; S_FALSE when already done.
    HRESULT CreateLowerHALs();
    // Adds a created lower HAL (the control takes the reference); the list is
    // put in preference order again.
    void AdoptLowerHAL(IKQLHwVideoControl* lower);
    // Makes the lower HAL serving the format current.
    HRESULT SelectForFormat(const tagKQHwVideoFormat* format);
    IKQLHwVideoControl* LowerHAL(LONG index) const;

private:
    ~CLowHalControl() override;
    void SortByPreference();
    // The proxy of a kind, made and filled with every lower HAL's object on first demand.
    template <class Proxy> HRESULT MakeProxy(Proxy*& slot, REFGUID resource, REFIID iid);
    void Report(const wchar_t* text);
    bool HasCurrent() const { return m_current != nullptr; }

    bool m_created = false;
    std::vector<IKQLHwVideoControl*> m_lowers;
    IKQLHwVideoControl* m_current = nullptr;
    CLowHalVideoOut* m_videoOut = nullptr;
    CLowHalVideoIn* m_videoIn = nullptr;
    CLowHalResizer* m_resizer = nullptr;
};

} // namespace fennix
