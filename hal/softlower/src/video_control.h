// The software lower HAL's control: its description, its resources (one video
// input, a video output handed out twice, one resizer), its node mill and the
// current storage format that the input and output set.
#pragma once

#include <corbel/lower_hal.h>

#include <atomic>
#include <mutex>

struct IKQIdentify;

namespace druvel {

inline constexpr const GUID& CLSID_SoftwareLowerHAL = CLSID_KQSoftwareLowerHAL;
inline constexpr const GUID& RESOURCE_VideoIn = LHRES_VideoIn;
inline constexpr const GUID& RESOURCE_VideoIn2 = LHRES_VideoIn2;
inline constexpr const GUID& RESOURCE_VideoOut = LHRES_VideoOut;
inline constexpr const GUID& RESOURCE_VideoOut2 = LHRES_VideoOut2;
inline constexpr const GUID& RESOURCE_Resizer = LHRES_Resizer;

// A format that is not one of this lower HAL's.
constexpr HRESULT KQHW_E_FORMAT_NOT_SUPPORTED = static_cast<HRESULT>(0xD62E2C06);

class CVideoOutNode;
class CVideoInNode;
class CResizerNode;

void LockModule();
void UnlockModule();
LONG ModuleCount();
// The count itself, for the class factory that keeps the module loaded.
LONG* ModuleLockCount();

class CLHALVideoControl final : public IKQLHwVideoControl {
public:
    // The singleton with a reference added, made on first use; null without memory.
    static CLHALVideoControl* GetInstance();
    // The singleton without a reference, or null.
    static CLHALVideoControl* Current();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;

    STDMETHOD(Initialize)() override { return S_OK; }
    STDMETHOD(Shutdown)() override { return S_OK; }
    STDMETHOD(Op3)() override { return S_OK; }
    STDMETHOD(GetDescription)(tagKQLHwDescription* description) override;
    STDMETHOD(Op5)(DWORD, DWORD* out) override;
    STDMETHOD(Op6)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(GetMaxResources)(REFGUID resource, DWORD* count) override;
    STDMETHOD(GetAvailableResources)(REFGUID resource, DWORD* count) override;
    STDMETHOD(CreateResource)(REFGUID resource, REFIID iid, DWORD count, void** out) override;
    STDMETHOD(ReleaseResource)(REFGUID resource, IUnknown** object) override;
    STDMETHOD(GetStorageCapabilities)(DWORD* capabilities, const tagKQHwVideoStorageFormat*) override;
    STDMETHOD(Op12)(DWORD* out) override;
    STDMETHOD(Op13)(DWORD) override { return S_OK; }
    STDMETHOD(GetNodeMill)(IUnknown** mill) override;
    STDMETHOD(Op15)(DWORD* out) override;
    // Every chain the node mills build plays here.
    STDMETHOD(CheckChain)
    (DWORD* flag, IUnknown*, const tagKQHwVideoFormat*, LONGLONG, LONGLONG, DWORD) override
    {
        if (flag)
            *flag = 0;
        return S_OK;
    }
    STDMETHOD(Op17)(DWORD, DWORD* out) override;
    STDMETHOD(Op18)(DWORD) override { return S_OK; }
    STDMETHOD(Op19)(DWORD) override { return S_OK; }
    STDMETHOD(Op20)(IUnknown** out) override;
    STDMETHOD(Op21)(DWORD value) override { return value ? S_FALSE : E_POINTER; }
    STDMETHOD(Op22)(DWORD* record) override;
    STDMETHOD(Op23)(DWORD) override { return E_NOTIMPL; }
    STDMETHOD(Op24)() override { return S_OK; }
    STDMETHOD(Op25)() override { return S_OK; }
    STDMETHOD(Op26)(DWORD) override { return S_OK; }
    STDMETHOD_(BOOL, Op27)() override { return TRUE; }
    STDMETHOD_(DWORD, Op28)(DWORD value) override { return value == 1 ? 2 : 3; }
    STDMETHOD_(DWORD, GetFlags)() override { return 10; }
    STDMETHOD_(BOOL, Op30)(double value) override { return value == 1.0; }

    std::recursive_mutex& Lock() { return m_lock; }
    // Read and replaced under Lock().
    tagKQHwVideoStorageFormat& CurrentFormat() { return m_current; }
    bool SampleHasAlpha() const { return m_sampleHasAlpha; }
    CVideoOutNode* OutputNode() { return m_output; }
    void OnOutputNodeReleased(bool last);
    void OnInputNodeReleased(bool last);

    CLHALVideoControl(const CLHALVideoControl&) = delete;
    CLHALVideoControl& operator=(const CLHALVideoControl&) = delete;

private:
    CLHALVideoControl();
    ~CLHALVideoControl();

    tagKQHwVideoStorageFormat m_current{};
    LONG m_outputAvailable = 2;
    CVideoOutNode* m_output = nullptr;
    LONG m_inputAvailable = 1;
    CVideoInNode* m_input = nullptr;
    LONG m_resizerAvailable = 1;
    CResizerNode* m_resizer = nullptr;
    IKQIdentify* m_nodeMill = nullptr;
    bool m_sampleHasAlpha = false;
    std::recursive_mutex m_lock;
    std::atomic<LONG> m_refs{1};
};

// The storage format a lower HAL starts from: the table's first entry.
void DefaultStorageFormat(tagKQHwVideoStorageFormat* format, bool asEnumerated);
// S_OK when the enumerator, read from its position, offers the format.
HRESULT ValidateFormat(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& format);

} // namespace druvel
