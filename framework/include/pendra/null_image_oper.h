// Three small members of the image operator family: operators whose inputs
// delegate their requests to another node, the pass-through image operator,
// and the bounds object that bounds requests answer.
#pragma once

#include <pendra/image_oper_ex.h>

#include <corbel/image_graph_puller.h>
#include <platform/simple_object.h>

// {2A41A710-B991-11CF-B0AC-00A02429B9E8}
DEFINE_GUID(CLSID_KQNullImageOper, 0x2A41A710, 0xB991, 0x11CF, 0xB0, 0xAC, 0x00, 0xA0, 0x24, 0x29, 0xB9, 0xE8);

// Aliases arriving for a sender go to every input that is the sender or
// delegates its requests to it.
class CKQBaseDelegatingImageOperEx : public CKQBaseImageOperEx {
public:
    // The inputs for the sender, each with a reference, in port order; the
    // walk ends at the input that is the sender itself.
    void MapInputToAliasEntries(IUnknown* sender, std::vector<CKQPortIn*>& ports);
    HRESULT OnSetInputAliases(IUnknown* sender, const CKQSpan& span, IKQEnumGraphDataAliases* aliases) override;

protected:
    CKQBaseDelegatingImageOperEx() = default;
    CKQBaseDelegatingImageOperEx(const CKQBaseDelegatingImageOperEx& other) : CKQBaseImageOperEx(other) {}
};

// One input "PortIn" and one output "PortOut"; requests go to the input and
// the output aliases are the input's.
class CKQNullImageOperEx : public CKQBaseImageOperEx {
public:
    CKQNullImageOperEx();
    CKQNullImageOperEx(const CKQNullImageOperEx& other) : CKQBaseImageOperEx(other) {}
    static HRESULT CreateInstance(IUnknown** out);

    HRESULT GetClassID(CLSID* clsid) override;
    HRESULT OnGenerateStateAliases(CKQDataAliasArray& aliases) override;
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT OnGenerateOutputAliases(const CKQSpan& span) override;
};

// A size and a position in floats; the count starts at 0.
class CKQBounds : public platform::RefCounted<IKQBounds> {
public:
    static HRESULT CreateInstance(float width, float height, float x, float y, CKQBounds** out);
    static void DeleteInstance(CKQBounds* bounds);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP GetSize(float* width, float* height) override;
    STDMETHODIMP GetPos(float* x, float* y) override;
    virtual HRESULT SetSize(float width, float height);
    virtual HRESULT SetPos(float x, float y);
    ~CKQBounds() override = default;

private:
    CKQBounds(float width, float height, float x, float y)
        : RefCounted(0), m_width(width), m_height(height), m_x(x), m_y(y)
    {
    }

    float m_width;
    float m_height;
    float m_x;
    float m_y;
};
