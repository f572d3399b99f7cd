// LUTs and frames for the tests and benchmarks of the colour pipeline: custom
// 1-D and 3-D LUTs made from a function through the plug-in host, and images
// filled with ramps. Needs the component-framework host over the build's
// plug-in folder (Zephal and VEMT).
#pragma once

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>
#include <oskel/oskel.h>
#include <platform/com.h>
#include <vemt/vemt.h>
#include <zephal/lut.h>
#include <zmb/zmb_ptr.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace tovaline_test {

// Starts the host over "<bin>/QVT2_Plug-Ins"; ZMB_OK when it runs.
zmbResult StartPluginHost(const std::string& binFolder);

// A component of the host, initialised as a LUT when it is one.
template <class Face> ZMBPtr<Face> CreateLutComponent(const _zmbUID& kind, const _zmbUID& iid)
{
    ZMBPtr<Face> out;
    platform::ComPtr<IZMBComponentFactory> factory;
    if (ZMBFailed(CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(factory.put()))) ||
        !factory)
        return out;
    ZMBPtr<ILUT> lut;
    if (ZMBFailed(factory->CreateInstance(kind, nullptr, IID_ILUT, lut.put_void())) || !lut)
        return out;
    platform::ComPtr<VEMT::IVEMTHelper> service;
    factory->CreateInstance(VEMT::CLSID_VEMTHelper, nullptr, VEMT::IID_IVEMTHelper,
                            reinterpret_cast<void**>(service.put()));
    platform::ComPtr<IZMBUnknown> host;
    factory->QueryInterface(IID_IZMBUnknown, reinterpret_cast<void**>(host.put()));
    lut->Initialize(host.get(), service.get());
    lut->QueryInterface(iid, out.put_void());
    return out;
}

// A custom 1-D LUT whose forward table of channel c samples curve(c, x) over [0, 1].
ZMBPtr<ILUT> MakeCurveLut(const std::function<float(std::uint32_t, double)>& curve);

// A custom 3-D LUT of n points a side: entry (r, g, b) = map(r, g, b) of the
// grid coordinates in [0, 1]; blue varies fastest.
ZMBPtr<I3DLUT> MakeCubeLut(std::uint32_t n, const std::function<void(double, double, double, float*)>& map);

// An image of the format whose pixels follow a ramp over every channel, or
// the fill `value` when one is given (a 10-bit word per pixel, or four floats).
platform::ComPtr<IKQImage> MakeRampImage(const GUID& format, LONG width, LONG height);

// The bytes of an image's pixels.
std::vector<std::uint8_t> PixelBytes(IKQImage* image);

// The pixels of an RGBA float image as floats.
std::vector<float> FloatPixels(IKQImage* image);

} // namespace tovaline_test
