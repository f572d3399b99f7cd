// The node of a HAL execution graph. A graph is a tree: each node has a fixed
// number of input slots and at most one output, an input slot of the node
// downstream; frames travel from the leaves to the root by AcceptBuffer. The
// free functions apply one step of a graph's life to every node of a vector.
#pragma once

#include <vintrel/attributes.h>
#include <vintrel/dotty.h>
#include <vintrel/hal_buffer.h>

#include <corbel/hal_records.h>
#include <corbel/identify.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// {B777C88B-7C14-4C93-BD75-E8772C7CA6FF}
DEFINE_GUID(CLSID_ExecNode, 0xB777C88B, 0x7C14, 0x4C93, 0xBD, 0x75, 0xE8, 0x77, 0x2C, 0x7C, 0xA6, 0xFF);

class CFENNIXNode;

class ExecNode : public DottyObject, public IKQIdentify {
public:
    // Owned by the HAL's player; passed through untouched.
    class BandwidthControl;

    ExecNode(ULONG maxInputs, ULONG level);
    // Nodes are never copied: a copy would share the slot arrays of its original.
    ExecNode(const ExecNode&) = delete;
    ExecNode& operator=(const ExecNode&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD_(void*, ClassCast)(const GUID& classId) override;

    void DumpSelf(std::ostream& os) override;
    void DumpGraph(std::ostream& os) override;

    virtual ExecNode* InputNode(int index) const;
    virtual ExecNode* OutputNode(int outputIndex) const;
    virtual ExecNode* OutputNode() const;
    virtual void DisconnectAtInput(int index);
    virtual HRESULT PostConnect();
    virtual HRESULT PreDisconnect();
    virtual LONG GetTotalLatency();
    // A downstream node's own buffer for the upstream node to fill, or 1 when it has none.
    virtual HRESULT GetOutputBuffer(IKQLHwBuffer** out) = 0;
    virtual HRESULT AcceptBuffer(IKQLHwBuffer* buffer, int input, int64_t time);
    virtual void RegisterResources();
    virtual void UnregisterResources();
    virtual bool IsRunningSynchronously();
    virtual HRESULT ReadyResources(int64_t time, BandwidthControl* control, CFENNIXNode* node);
    virtual HRESULT ReadyToRun(int64_t time);
    virtual bool ReadyToStop();
    virtual HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) = 0;
    virtual HRESULT Setup();
    virtual HRESULT Cleanup();
    virtual bool Match(AttrTypeDomain&, ExecNode* upstream, int input) = 0;
    virtual bool Match(AttrTypeLookUpTable&, ExecNode* upstream, int input);
    virtual bool Match(AttrTypePixelFormat&, ExecNode* upstream, int input) = 0;
    virtual bool Match(AttrTypeComponentFormat&, ExecNode* upstream, int input);
    virtual bool Match(AttrTypeColorModel&, ExecNode* upstream, int input);
    virtual bool Match(AttrTypeAncillaryData&, ExecNode* upstream, int input);
    virtual bool Match(AttrTypeAlphaCompression&, ExecNode* upstream, int input);
    virtual bool Match(AttrTypeColorCompression&, ExecNode* upstream, int input);
    virtual bool CanProduce(AttrDomain value) = 0;
    virtual bool CanProduce(AttrLookUpTable value);
    virtual bool CanProduce(AttrPixelFormat value) = 0;
    virtual bool CanProduce(AttrComponentFormat value);
    virtual bool CanProduce(AttrColorModel value);
    virtual bool CanProduce(AttrAncillaryData value);
    virtual bool CanProduce(AttrAlphaCompression value);
    virtual bool CanProduce(AttrColorCompression value);
    virtual void GetOutput(AttrDomain* out);
    virtual void GetOutput(AttrLookUpTable* out);
    virtual void GetOutput(AttrPixelFormat* out);
    virtual void GetOutput(AttrComponentFormat* out);
    virtual void GetOutput(AttrColorModel* out);
    virtual void GetOutput(AttrAncillaryData* out);
    virtual void GetOutput(AttrAlphaCompression* out);
    virtual void GetOutput(AttrColorCompression* out);
    virtual const wchar_t* DbgNameTchar();
    virtual const wchar_t* DbgInitialsTchar();
    virtual HRESULT Connect(int outputIndex, ExecNode* downstream, int input);
    virtual HRESULT BeginFrameRange();
    virtual HRESULT EndFrameRange();
    virtual bool IsConverter();
    virtual bool SameConversion(ExecNode* other);
    virtual ~ExecNode();

    LONG NumInputs() const { return m_connectedInputs; }
    ULONG MaxInputs() const { return m_maxInputs; }
    LONG OutputNodePort() const { return m_outputPort; }
    ULONG GetLevel() const { return m_level; }
    void AllMatched(bool matched) { m_allMatched = matched; }
    bool AllMatched() const { return m_allMatched; }
    HRESULT PostConnectAll();

protected:
    // Moves the slot's buffer, with its reference, to the caller and empties the slot.
    void ConsumeBuffer(int input, int64_t time, IKQLHwBuffer** out);
    // The cached latency is computed again after the wiring changes.
    void ForgetLatency();

    LONG m_latency = 0;
    std::unique_ptr<IKQLHwBuffer*[]> m_inputBuffers;
    std::unique_ptr<int64_t[]> m_inputTimes;
    ULONG m_maxInputs = 0;
    std::unique_ptr<ExecNode*[]> m_inputNodes;
    LONG m_connectedInputs = 0;
    ExecNode* m_outputNode = nullptr;
    LONG m_outputPort = -1;
    bool m_allMatched = false;
    ULONG m_level = 0;
    std::atomic<LONG> m_refs{1};

    friend HRESULT Connect(ExecNode* upstream, ExecNode* downstream, int input);
};

// Links the upstream node's output to an input of the downstream node; takes
// no reference. E_INVALIDARG for a null node, an input out of range or one
// that is already connected.
HRESULT Connect(ExecNode* upstream, ExecNode* downstream, int input);

using ExecNodeVector = std::vector<ExecNode*>;
HRESULT Setup(const ExecNodeVector& nodes);
HRESULT Cleanup(const ExecNodeVector& nodes);
HRESULT BeginFrameRange(const ExecNodeVector& nodes);
HRESULT EndFrameRange(const ExecNodeVector& nodes);
int ReadyToStop(const ExecNodeVector& nodes);
void RegisterResources(const ExecNodeVector& nodes);
void UnregisterResources(const ExecNodeVector& nodes);
void RegisterResources(ExecNode* root);
void StopAsyncNodes(const ExecNodeVector& nodes);
bool ShouldRunAsynchronously();
