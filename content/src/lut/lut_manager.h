// The LUT manager object (see corbel/lut_manager.h).
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <corbel/lut_manager.h>
#include <dovrik/notifier.h>
#include <platform/persist_stream.h>

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace dovrik {

// Keys order as four little-endian 32-bit words of the identifier's bytes.
struct LutKeyLess {
    bool operator()(const GUID& a, const GUID& b) const;
};

struct LutPairLess {
    bool operator()(const std::pair<GUID, GUID>& a, const std::pair<GUID, GUID>& b) const
    {
        LutKeyLess less;
        if (less(a.first, b.first))
            return true;
        if (less(b.first, a.first))
            return false;
        return less(a.second, b.second);
    }
};

class CKQLUTManager : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQLUTManager();
    ~CKQLUTManager() override;
    CKQLUTManager(const CKQLUTManager&) = delete;
    CKQLUTManager& operator=(const CKQLUTManager&) = delete;

    virtual HRESULT CreateAggregated() { return CLASS_E_NOAGGREGATION; }

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CKQLUTManager, Interface, kIid>;

    class XManager final : public CFace<IKQLUTManager, IID_IKQLUTManager> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP FindLUT(REFGUID uid, ILUT** lut) override;
        STDMETHODIMP_(GUID) AddLUT(ILUT* lut, REFGUID uid) override;
        STDMETHODIMP_(BOOL) IsDefaultLUTId(REFGUID uid) override;
        STDMETHODIMP SetRGBLUT(REFGUID uid) override;
        STDMETHODIMP_(GUID) GetDefaultLUTId() override;
        STDMETHODIMP_(GUID) GetRGBLUT() override;
        STDMETHODIMP CreateLUT(REFGUID kind, ILUT** lut) override;
        STDMETHODIMP CreateParser(REFGUID parser, ILUTParser** out) override;
        STDMETHODIMP GetNextLUT(ILUT** lut, GUID* uid) override;
        STDMETHODIMP SetSelectedLUT(REFGUID uid, BOOL flag) override;
        STDMETHODIMP_(BOOL) GetSelectedLUTFlag() override;
        STDMETHODIMP_(GUID) GetSelectedLUT() override;
        STDMETHODIMP_(GUID) GetDefaultVideoLUTId() override;
        STDMETHODIMP_(GUID) GetDefaultGraphicLUTId() override;
        STDMETHODIMP_(BOOL) HasLUT(REFGUID uid) override;
        STDMETHODIMP ResetLUTs() override;
        STDMETHODIMP_(BOOL) IsReady() override;
        STDMETHODIMP_(GUID) GetPresetLUTId(ULONG preset) override;
        STDMETHODIMP SetRGBLUT2(REFGUID uid) override;
        STDMETHODIMP_(GUID) GetDefaultLUTId2() override;
        STDMETHODIMP_(GUID) GetDefaultLUTIdForFormat(REFGUID imageFormat) override;
        STDMETHODIMP SetImageFormat(REFGUID imageFormat) override;
        STDMETHODIMP GetConcatenatedLUT(ILUT* first, ILUT* second, ILUT** result, int mode) override;
        STDMETHODIMP GetConcatenatedLUTById(REFGUID first, REFGUID second, ILUT** result) override;
    };
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    // Follows the image format of the project content.
    class XSink final : public CFace<IKqNotifySink, IID_IKqNotifySink> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;
    };
    class XPersist final : public CFace<IPersistStream, IID_IPersistStream> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetClassID(CLSID* classId) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    };
    friend class XManager;
    friend class XPersist;
    friend class XGeneric;
    friend class XSink;

    // A held LUT reference.
    struct LutRef {
        ILUT* lut = nullptr;
        LutRef() = default;
        explicit LutRef(ILUT* p) : lut(p) {}
        LutRef(const LutRef& o) : lut(o.lut)
        {
            if (lut)
                lut->AddRef();
        }
        LutRef& operator=(const LutRef&) = delete;
        ~LutRef()
        {
            if (lut)
                lut->Release();
        }
    };

    HRESULT CreateLUTLocked(REFGUID kind, ILUT** lut, bool named);
    GUID AddLUTLocked(ILUT* lut, REFGUID uid);
    void SetRGBLocked(REFGUID uid, GUID& target);
    GUID DefaultFor(REFGUID format, REFGUID rgbLut);
    void ResetLocked();
    void BuildDefaultLUTs();

    BOOL m_moduleLocked;
    std::recursive_mutex m_lock;
    std::map<GUID, LutRef, LutKeyLess> m_lutsByUid;
    std::set<std::wstring> m_lutNames;
    IZMBPluginHost* m_pluginHost = nullptr;
    IZMBComponentFactory* m_componentFactory = nullptr;
    GUID m_rgbLutUid{};
    GUID m_rgbLut2Uid{};
    GUID m_selectedLutUid{};
    GUID m_imageFormat{};
    BOOL m_selectedLutFlag = FALSE;
    bool m_dirty = false;
    std::array<GUID, 11> m_presetLutUids{};
    // Concatenations by (first identity, second identity).
    std::map<std::pair<GUID, GUID>, LutRef, LutPairLess> m_concatenatedLuts;

    XManager m_xManager;
    XGeneric m_xGeneric;
    XPersist m_xPersist;
    XSink m_xSink;
};

} // namespace dovrik
