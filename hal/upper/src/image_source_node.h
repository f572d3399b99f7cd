// A source without inputs that feeds one still picture, in the HAL's working
// resolution and format, into an output graph (what the graph control shows
// while nothing plays).
#pragma once

#include <vintrel/exec_node.h>

struct IKQImage;
struct IKQLUTManager;

namespace fennix {

class CFENNIXHwControl;

class ImageSourceNode final : public ExecNode {
public:
    ImageSourceNode(ULONG level, CFENNIXHwControl* control);

    // At the count of 1 only the graph's wiring holds the node: it leaves it.
    STDMETHOD_(ULONG, Release)() override;
    void DumpDottyLabel(std::ostream& os) override;
    HRESULT GetOutputBuffer(IKQLHwBuffer**) override { return E_NOTIMPL; }
    void RegisterResources() override;
    bool IsRunningSynchronously() override { return true; }
    HRESULT Execute(int64_t player, int64_t time, tagKQHwVideoStorageFormat format) override;
    HRESULT Cleanup() override;
    using ExecNode::CanProduce;
    using ExecNode::GetOutput;
    using ExecNode::Match;
    bool Match(AttrTypeDomain&, ExecNode*, int) override { return false; }
    bool Match(AttrTypePixelFormat&, ExecNode*, int) override { return false; }
    bool Match(AttrTypeComponentFormat&, ExecNode*, int) override { return false; }
    bool CanProduce(AttrDomain value) override { return value == 0; }
    bool CanProduce(AttrLookUpTable value) override;
    bool CanProduce(AttrPixelFormat value) override;
    bool CanProduce(AttrComponentFormat value) override;
    bool CanProduce(AttrColorModel value) override;
    void GetOutput(AttrDomain* out) override;
    void GetOutput(AttrLookUpTable* out) override;
    void GetOutput(AttrPixelFormat* out) override;
    void GetOutput(AttrComponentFormat* out) override;
    void GetOutput(AttrColorModel* out) override;
    void GetOutput(AttrAlphaCompression* out) override;
    void GetOutput(AttrColorCompression* out) override;
    const wchar_t* DbgNameTchar() override { return L"ImageSourceNode"; }

    // Prepares the buffer of the picture for the next Execute.
    HRESULT SetImage(IKQImage* image);
    // An empty picture of the working resolution and format; null on failure.
    HRESULT CreateWorkingImage(IKQImage** out);

private:
    ~ImageSourceNode() override;
    GUID CurrentImageFormat();
    // The LUT pictures of the format carry: the manager's for a colour-managed one.
    GUID CurrentLut();

    IKQLHwBuffer* m_prepared = nullptr;
    CFENNIXHwControl* m_control;
    IKQLUTManager* m_lutManager = nullptr;
};

} // namespace fennix
