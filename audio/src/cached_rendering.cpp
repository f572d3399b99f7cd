// The media cache's answer to whether an output was rendered before. The
// cache's channel records share their names with media management's, so the
// lookup lives apart from the render manager.
#include "render_manager.h"

#include <corbel/content.h>
#include <corbel/parser_interfaces.h>
#include <kestral/time_span.h>
#include <pendra/alias_manager.h>
#include <platform/com.h>

namespace sonvar {

HRESULT FindCachedAudioRendering(const GUID& id, LONG kind, const tagKQTIMESPAN& span, double rate,
                                 platform::ComPtr<IKQHwClip>& clip)
{
    clip = nullptr;
    IAliasManager* manager = nullptr;
    if (FAILED(KQContentGetCacheManager(&manager)) || !manager)
        return S_FALSE;
    platform::ComPtr<IAliasManager> held;
    held.attach(manager);
    const tagVUSKChannel record{id, static_cast<KQMediaType>(kind)};
    const CKQTimeSpan asked(span);
    tagKQGRAPHPARAM request;
    KQGraphParamInit(&request, asked);
    request.idDataType = KQDATA_TimelineAudio;
    pendra::CDataSourceInfo info;
    double position = 0.0, length = 0.0;
    GUID quality = GUID_NULL;
    const double from = asked.GetStart().GetSeconds();
    const HRESULT hr = manager->MatchRequestToData(&record, &request, from, &info, &position, &length, &quality);
    // Only a success other than S_OK names cached data; stale and missing data are none.
    if (FAILED(hr) || hr == S_OK || hr == KQ_S_NOCACHEDDATA || hr == KQ_S_CACHESTALE || hr == KQ_S_CACHEMISSING)
        return S_FALSE;
    const double wanted = asked.GetStop().GetSeconds() - from;
    if (length + 0.5 / rate < wanted || info.files.empty() || info.files[0].ulUnusable || !info.files[0].pClip)
        return S_FALSE;
    platform::ComPtr<IKQHwAudioClip> audio;
    if (FAILED(info.files[0].pClip->QueryInterface(IID_IKQHwAudioClip, audio.put_void())) || !audio)
        return S_FALSE;
    clip = platform::ComPtr<IKQHwClip>(audio.get());
    return S_OK;
}

} // namespace sonvar
