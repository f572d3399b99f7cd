// The one-band parametric equaliser of the audio timeline: a peaking biquad
// per channel and an output level.
#pragma once

#include "iir_filter.h"
#include "monadic_op.h"

#include <mutex>

// {63CB8CC0-D358-11CE-A26C-00AA005C0CC3}
DEFINE_GUID(CLSID_ATEqOp, 0x63CB8CC0, 0xD358, 0x11CE, 0xA2, 0x6C, 0x00, 0xAA, 0x00, 0x5C, 0x0C, 0xC3);
// {640416B0-D358-11CE-A26C-00AA005C0CC3}
DEFINE_GUID(CLSID_ATEqOpPropPage, 0x640416B0, 0xD358, 0x11CE, 0xA2, 0x6C, 0x00, 0xAA, 0x00, 0x5C, 0x0C, 0xC3);

namespace sonvar {

constexpr DISPID KQDISPID_EQ_PASSBANDGAIN = 2010;
constexpr DISPID KQDISPID_EQ_Q = 2011;
constexpr DISPID KQDISPID_EQ_FREQUENCY = 2012;
constexpr DISPID KQDISPID_EQ_OUTPUTGAIN = 2013;
constexpr DISPID KQDISPID_EQ_FILTERTYPE = 2014;

class CATEqOp : public CATMonadicOp {
    KQ_DECLARE_KQ_PROPERTIES_MAP()

public:
    static constexpr int kSections = 8;

    CATEqOp();
    ~CATEqOp() override;

    const GUID* GetPropPageIDs(ULONG& count) override;
    HRESULT OnInitialize(void* data) override;
    HRESULT OnPropertyChanged(const wchar_t* name, ULONG count, const VARIANT* values) override;
    HRESULT OnRequestData(IUnknown* sender, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;
    HRESULT ProcessAudio(IKQAudioDSP* block, double start) override;

    // Designs section 0 for the current parameters and rate and copies it to
    // the others. A design the parameters do not allow leaves the previous
    // coefficients (E_INVALIDARG).
    virtual HRESULT UpdateCoefficients();
    void ResetFilters();

    double GetQ();
    double GetPassBandGain();
    double GetOutputGain();
    double GetFrequency();
    SHORT GetFilterType();
    // A value whose design is refused (a frequency outside (0, rate / 2), a
    // Q not above 0, a value that is not finite) is not taken: E_INVALIDARG.
    HRESULT SetQ(double q);
    HRESULT SetPassBandGain(double db);
    HRESULT SetOutputGain(double db);
    HRESULT SetFrequency(double hz);
    HRESULT SetFilterType(SHORT type);

    // Section 0, for checks.
    CAudioIirFilter CoefficientsSnapshot();

private:
    template <class T> HRESULT SetParameter(T& member, T value, DISPID dispid);

    CAudioIirFilter m_sections[kSections];
    double m_dQ = 1.0;
    double m_dPassBandGain = 0.0;
    double m_dOutputGain = 0.0;
    double m_dFrequency = 500.0;
    SHORT m_nFilterType = 0;
    // One block is filtered at a time: the histories carry from block to block.
    std::mutex m_processLock;
};

} // namespace sonvar
