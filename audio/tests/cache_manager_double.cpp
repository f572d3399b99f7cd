/*
 * Answers a media-cache lookup with the rendering described in a CacheAnswers and notes there
 * which channel and position were asked for. The test fills that record and gets the object as a
 * plain IUnknown, from which IAliasManager is queried before MatchRequestToData can be called. The
 * record is held by reference and must outlive the object. The other cache calls do nothing.
 */
#include "cache_manager_double.h"

#include <pendra/alias_manager.h>
#include <tovaline_testing/com_doubles.h>

#include <new>

namespace sonvar_test {
namespace {

class CacheManager final : public tovaline_test::OwnedDouble<IAliasManager> {
public:
    explicit CacheManager(CacheAnswers& answers) : m_answers(answers) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IAliasManager)
            return E_NOINTERFACE;
        *out = static_cast<IAliasManager*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP AddUsedRange(const tagVUSKChannel*, double, double) override { return S_OK; }
    STDMETHODIMP RegisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL*, IUnknown*) override { return S_OK; }
    STDMETHODIMP UnregisterChannel(IOvtTCMediaSource*, const OVT_CHANNEL*, IUnknown*) override { return S_OK; }
    STDMETHODIMP AddPlug(IUnknown*) override { return S_OK; }
    STDMETHODIMP RemovePlug(IUnknown*) override { return S_OK; }
    STDMETHODIMP ReloadAudioChannel(const tagVUSKChannel*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP HandsOffData(BOOL, ULONG, ULONG) override { return S_OK; }
    STDMETHODIMP Init(IUnknown*) override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP MatchRequestToData(const tagVUSKChannel* channel, tagKQGRAPHPARAM*, double position,
                                    pendra::CDataSourceInfo* info, double* at, double* length, GUID*) override
    {
        m_answers.asked.push_back(channel->id);
        m_answers.askedAt = position;
        *at = 0.0;
        *length = m_answers.cachedSeconds;
        // The channel and position are recorded even when nothing is held. In that case no file is
        // added to info, while a held rendering starts at 0.0 and lasts cachedSeconds.
        if (m_answers.cachedSeconds <= 0.0)
            return KQ_S_NOCACHEDDATA;
        tagKQDataSourceFile file;
        file.pClip = m_answers.clip;
        info->AddFile(file);
        return KQ_S_CACHEREALTIME;
    }

private:
    CacheAnswers& m_answers;
};

} // namespace

IUnknown* NewCacheManagerDouble(CacheAnswers& answers)
{
    return static_cast<IAliasManager*>(new CacheManager(answers));
}

} // namespace sonvar_test
