// Reads one frame of an OpenEXR file into a client's image (colour adaptation
// to Rec. 709, exposure and a tone curve) and writes one image as a half RGBA
// file with PIZ compression.
#pragma once

#include "exr_records.h"
#include "exr_tone_map.h"
#include "module_state.h"

#include <corbel/parser_interfaces.h>

#include <OpenEXR/ImfRgba.h>
#include <platform/simple_object.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class CKQEXRFileParser;

class CKQEXRImageStreamParser final : public platform::RefCounted<IKQImageStreamParser> {
public:
    CKQEXRImageStreamParser(CKQEXRFileParser* parser, const olvaris::LayerEntry& entry);
    virtual ~CKQEXRImageStreamParser();
    CKQEXRImageStreamParser(const CKQEXRImageStreamParser&) = delete;
    CKQEXRImageStreamParser& operator=(const CKQEXRImageStreamParser&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    STDMETHODIMP SetOption(ULONG option, BOOL value) override;
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;

    // The curves, on float RGBA pixels (frame buffer to work image).
    static void ApplyExposure(const float* in, float* out, std::size_t pixels, float exposure, float gamma);
    static void ApplyToneMapping(const float* in, float* out, std::size_t pixels, float exposure, float gamma);
    static double FindKneeFactor(double x, double y);

private:
    // The table of the curve of these settings, made at the first frame that asks.
    std::shared_ptr<const olvaris::ToneTable> Table(bool toneMapping, float exposure, float gamma);

    olvaris::ModuleReference m_module;
    CKQEXRFileParser* m_parser;
    olvaris::LayerEntry m_entry;
    std::mutex m_tableLock;
    std::shared_ptr<const olvaris::ToneTable> m_table;
};
