// The inputs of a multiple-input image effect as the user interface sees
// them: a static table in the effect's module names each input by string
// resources and gives it a value; an enumerator hands out one record per
// input with the texts loaded.
#pragma once

#include <corbel/com_object.h>
#include <platform/com.h>

// {8D0246B2-8E12-11D1-94A3-00A0C911C625}
DEFINE_GUID(IID_IKQImageEffectEnumInputs, 0x8D0246B2, 0x8E12, 0x11D1, 0x94, 0xA3, 0x00, 0xA0, 0xC9, 0x11, 0xC6, 0x25);

// One row of an effect's input table; the table ends at the first row whose
// name or description is 0, and the map also gives the number of rows.
struct KQIMAGEEFFECTINPUT_ENTRY {
    ULONG ulNameId;
    ULONG ulDescriptionId;
    LONG lValue;
};

struct KQIMAGEEFFECTINPUT_MAP {
    const HINSTANCE* phModule; // the module whose string table holds the texts
    const KQIMAGEEFFECTINPUT_ENTRY* pEntries;
    ULONG ulCount; // rows before the end row
};

// One input as handed out: texts cut to 39 and 63 characters, the rest zeros.
struct tagKQImgFxInputInfo {
    wchar_t szName[40];
    wchar_t szDescription[64];
    LONG lValue;
};

struct IKQImageEffectEnumInputs : IUnknown {
    // S_FALSE when fewer than `count` inputs were left.
    STDMETHOD(Next)(ULONG count, tagKQImgFxInputInfo* infos, ULONG* fetched) PURE;
    // S_FALSE when the end of the table came first.
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IKQImageEffectEnumInputs** out) PURE;

protected:
    ~IKQImageEffectEnumInputs() = default;
};

// Borrows the table: the effect's module must outlive the enumerator. Born
// with one reference.
class CKQEnumEffectInputInfo : public CKQCOMFace<IKQImageEffectEnumInputs, IID_IKQImageEffectEnumInputs> {
public:
    explicit CKQEnumEffectInputInfo(const KQIMAGEEFFECTINPUT_MAP* map);
    CKQEnumEffectInputInfo(const CKQEnumEffectInputInfo& other);

    STDMETHODIMP Next(ULONG count, tagKQImgFxInputInfo* infos, ULONG* fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IKQImageEffectEnumInputs** out) override;

private:
    bool AtEntry() const { return m_pCurrent && m_pCurrent->ulNameId != 0 && m_pCurrent->ulDescriptionId != 0; }

    const KQIMAGEEFFECTINPUT_ENTRY* m_pCurrent;
    const KQIMAGEEFFECTINPUT_MAP* m_pMap;
};
