// The renderer's two jobs: waveform files and sample-rate conversions.
#include "bg_renderer.h"

namespace sonvar {

HRESULT ATBGRenderWaveform(CATBGRenderer&, tagATBGRequest&)
{
    return E_NOTIMPL;
}

HRESULT ATBGConvertSampleRate(CATBGRenderer&, tagATBGRequest&)
{
    return E_NOTIMPL;
}

} // namespace sonvar
