// Image operators under test and the peers at the far side of their ports.
#pragma once

#include <pendra/image_oper.h>

#include <corbel/graph_connections.h>
#include <corbel/operator.h>

#include <functional>
#include <vector>

namespace image_oper_tests {

// {5B0E3C11-7A42-4C8E-9E21-3F6D8A1B2C40}
DEFINE_GUID(CLSID_TestImageOper, 0x5B0E3C11, 0x7A42, 0x4C8E, 0x9E, 0x21, 0x3F, 0x6D, 0x8A, 0x1B, 0x2C, 0x40);

// A node at the far side of an operator's port. Requests arriving through
// its output are recorded whole and answered by `answer`, which may change
// the request; notifications arriving through its input are recorded.
class CPeer final : public CKQLeanOperator {
public:
    static CPeer* Create(bool in, bool out)
    {
        auto* peer = new CPeer;
        if (in)
            peer->CreatePortIn(L"In", 32, nullptr);
        if (out)
            peer->CreatePortOut(L"Out", 32, nullptr);
        return peer;
    }
    STDMETHODIMP RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        requests.push_back(*param);
        return answer ? answer(param, data) : S_OK;
    }
    STDMETHODIMP Notify(IUnknown*, tagKQGRAPHNOTIFICATION* notification) override
    {
        notifications.push_back(*notification);
        return S_OK;
    }

    std::vector<tagKQGRAPHPARAM> requests;
    std::vector<tagKQGRAPHNOTIFICATION> notifications;
    std::function<HRESULT(tagKQGRAPHPARAM*, tagKQGRAPHDATA*)> answer;
};

// Connects a peer's output to an operator input, or an operator output to a peer's input.
inline void Connect(CKQPortOut* from, CKQPortIn* to)
{
    KQFullyConnectPorts(static_cast<IKQMediaPort*>(from), static_cast<IKQMediaPort*>(to));
}

// Counts the handler calls; the image handler answers `imageResult`.
template <class Base> class CRecordingOper : public Base {
public:
    HRESULT GetClassID(CLSID* clsid) override { return *clsid = CLSID_TestImageOper, S_OK; }
    HRESULT OnRequestExpression(tagKQGRAPHPARAM*, tagKQGRAPHDATA*) override { return ++expressions, S_OK; }
    HRESULT OnRequestImage(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        ++images;
        return imageResult == S_OK ? Base::OnRequestImage(param, data) : imageResult;
    }
    HRESULT OnInputPortDataChanged(CKQPortIn*, const CKQRegion& region) override
    {
        changes.push_back(region.GetBoundingSpan());
        return inputHook;
    }
    void SetTicks(double rate) { this->m_dTicksPerSecond = rate; }

    int expressions = 0;
    int images = 0;
    HRESULT imageResult = S_OK;
    HRESULT inputHook = S_OK;
    std::vector<CKQSpan> changes;
};

inline tagKQGRAPHPARAM Request(const GUID& kind, double start, double stop)
{
    tagKQGRAPHPARAM param;
    KQGraphParamInit(&param, CKQTimeSpan(start, stop));
    param.idRequest = kind;
    return param;
}

} // namespace image_oper_tests
