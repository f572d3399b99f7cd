// A track of the audio timeline's tests and benchmark: it reports a routing
// block, gains from its mix face and a block of audio for every request.
#pragma once

#include "audio_track.h"

#include <sonvar/audio_classes.h>
#include <sonvar/audio_graph.h>

#include <corbel/alias_enumerator.h>
#include <corbel/kq_audio.h>
#include <pendra/expression.h>
#include <pendra/prop_tree.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

namespace audio_timeline_test {

using namespace sonvar;

// A track that reports a routing block and records the output layouts it is given.
class RoutedTrack final : public CTrackOper {
public:
    RoutedTrack() = default;
    // The four extra interfaces are served by member objects, not base classes, so they are
    // answered here before the base is asked. Each returns a pointer to its member but counts the
    // reference on the track. A null `ppv` fails every test and is left to the base.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IAudioStripMixInfo) {
            *ppv = &m_mix;
            AddRef();
            return S_OK;
        }
        if (ppv && riid == IID_IKqPropertyTree) {
            *ppv = &m_tree;
            AddRef();
            return S_OK;
        }
        if (ppv && riid == IID_IAudioStripSelection) {
            *ppv = &m_selection;
            AddRef();
            return S_OK;
        }
        // The strip face exists only while `stripName` is not empty, so a test decides by setting
        // the name whether the track has a strip control. It must do so before the interface is
        // asked for.
        if (ppv && riid == IID_IKQHwStripControl && !stripName.empty()) {
            *ppv = &m_strip;
            AddRef();
            return S_OK;
        }
        return CTrackOper::QueryInterface(riid, ppv);
    }
    // The cast goes through IKQMediaNode to settle which IUnknown base is meant. No reference is
    // added.
    IUnknown* unknown() { return static_cast<IUnknown*>(static_cast<IKQMediaNode*>(this)); }
    // What the track answers for IUnknown.
    IUnknown* identity()
    {
        IUnknown* self = nullptr;
        QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&self));
        // The reference that QueryInterface added is given back at once, so the result is borrowed
        // and stays valid only while someone else holds the track.
        Release();
        return self;
    }

    struct Mix final : IAudioStripMixInfo {
        // The back pointer is not counted: the face is a member of the track and cannot outlive
        // it, and a counted pointer would keep the track alive for good. The other faces do the
        // same.
        RoutedTrack* outer;
        explicit Mix(RoutedTrack* o) : outer(o) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        STDMETHODIMP SetSourceChannelConfig(const CAudioChannelConfig*) override { return S_OK; }
        STDMETHODIMP SetOutputFormat(const CAudioChannelConfig* layout) override
        {
            // The layout is copied, so the caller's object need not live on. Every call adds an
            // entry, which lets a test check both the order and the number of layouts given.
            outer->outputs.push_back(*layout);
            return S_OK;
        }
        STDMETHODIMP GetRoutingBlock(TrackRoutingBlock* out) override
        {
            // The block reports the latest layout received, or a default one as long as
            // SetOutputFormat has not been called.
            out->output = outer->outputs.empty() ? CAudioChannelConfig() : outer->outputs.back();
            out->postPan = outer->postPan;
            std::memcpy(out->masks, outer->masks, sizeof out->masks);
            return S_OK;
        }
        STDMETHODIMP ComputeMixGains(MixGainRequest* request) override
        {
            // Every array present gets the same gains, whatever its row or column, and null
            // entries are skipped. A gain depends only on its sample's position, not on its index
            // in the request.
            for (auto& row : request->gainArrays)
                for (float* gains : row)
                    if (gains)
                        for (ULONG i = 0; i < request->count; ++i)
                            gains[i] = outer->GainAt(request->positions[i]);
            request->soloOut = outer->solo;
            return S_OK;
        }
        // The source layout is the same `postPan` that the routing block reports and the audio
        // blocks are built with, so the three agree when a test changes it.
        STDMETHODIMP GetSourceChannelConfig(CAudioChannelConfig* out) override
        {
            *out = outer->postPan;
            return S_OK;
        }
        STDMETHODIMP AttachToContainer(IUnknown*) override { return S_OK; }
    } m_mix{this};

    // A block of constant channels over the asked span, unless silent; or the
    // block `served`, whatever the span.
    HRESULT OnRequestObject(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // A silent track answers S_FALSE and leaves `data` untouched, which differs from handing
        // out a block of zeros.
        if (!giveAudio)
            return S_FALSE;
        if (served) {
            // The caller receives a reference of its own, so the test's block survives when the
            // caller releases the result.
            served->AddRef();
            data->pUnkResult = served;
            return S_OK;
        }
        const CKQTimeSpan span(param->tsSpan);
        // Rounding to the nearest sample keeps a product such as 4409.9999 from becoming 4409. A
        // span from 0 to 0.1 s gives 0 and 4410, and the block then starts at -1 and holds 4412
        // samples.
        const LONGLONG start = std::llround(span.GetStart().GetSeconds() * 44100.0);
        const LONGLONG stop = std::llround(span.GetStop().GetSeconds() * 44100.0);
        IKQAudio* block = nullptr;
        HRESULT hr = KQCoCreateInstance(CLSID_KQAudioData, IID_IKQAudio, reinterpret_cast<void**>(&block));
        if (FAILED(hr))
            return hr;
        block->SetFormatTag(WAVE_FORMAT_IEEE_FLOAT);
        block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, postPan.m_channels, 44100);
        // One sample more on each side, which the timeline must cut away.
        block->ExtendTo(start - 1, static_cast<DWORD>(stop - start + 2));
        // Each channel is filled with its own constant, so a test can tell from a mixed value
        // which channels went into it. `values` has eight entries, so `postPan` may have at most
        // eight channels.
        for (ULONG c = 0; c < postPan.m_channels; ++c) {
            auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
            for (LONGLONG i = 0; i < stop - start + 2; ++i)
                samples[i] = values[c];
        }
        // The reference from the creation passes to the caller, so there is no Release here.
        data->pUnkResult = block;
        return S_OK;
    }
    // A gain that changes with the position, so that where blocks fall matters.
    float GainAt(LONGLONG position) const
    {
        // Positions from 0 up give gains from 0.5 at multiples of 997 to just under 1 at remainder
        // 996; position 498 gives about 0.75. A block placed one sample off therefore gets other
        // gains. Without `varying` the gain is 1 everywhere.
        return varying ? 0.5f + static_cast<float>(position % 997) / 1994.0f : 1.0f;
    }

    struct Selection final : IAudioStripSelection {
        RoutedTrack* outer;
        explicit Selection(RoutedTrack* o) : outer(o) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        // The number of selected items is returned as the HRESULT itself: none is 0, which equals
        // S_OK, and one equals S_FALSE. Callers have to read it as a number and not as success or
        // failure.
        STDMETHODIMP HasSelection() override { return static_cast<HRESULT>(outer->selected.size()); }
        STDMETHODIMP GetSelection(IUnknown** items, ULONG count) override
        {
            // At most `count` items are written, each with a reference for the caller to release.
            // If fewer are selected, the remaining entries stay as they were and the answer is
            // still S_OK.
            for (ULONG i = 0; i < count && i < outer->selected.size(); ++i) {
                items[i] = outer->selected[i];
                items[i]->AddRef();
            }
            return S_OK;
        }
        // The calls that change a selection succeed but do nothing, so `selected` holds just what
        // the test put there.
        STDMETHODIMP ClearSelection() override { return S_OK; }
        STDMETHODIMP Select(ULONG) override { return S_OK; }
        STDMETHODIMP Deselect(ULONG) override { return S_OK; }
        STDMETHODIMP GetSelectionCount() override { return HasSelection(); }
        STDMETHODIMP GetSelectedIndices(ULONG*, ULONG) override { return E_NOTIMPL; }
    } m_selection{this};
    // These pointers are not counted, so the test must keep the objects alive as long as they are
    // listed.
    std::vector<IUnknown*> selected;

    struct Tree final : IKqPropertyTree {
        RoutedTrack* outer;
        explicit Tree(RoutedTrack* o) : outer(o) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        STDMETHODIMP GetUserName(wchar_t*, ULONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetTreeData(tagKQPropTreeNode** root, ULONG flags) override
        {
            // The flags are stored before the node is built, so a test can see them even if Init
            // fails.
            outer->treeFlags = flags;
            CKqPropertyTreeNode node(root);
            HRESULT hr = node.Init(L"Track", L"A1", -1, nullptr, 0, nullptr);
            return hr;
        }
    } m_tree{this};
    ULONG treeFlags = 0;

    // An expression of a track of layout `exprCode` (none for 0) covering
    // the asked span up to `exprStop` seconds.
    HRESULT OnRequestExpr(tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override
    {
        // The span is recorded as it was asked, before any trimming, and also when the track then
        // answers that it has no expression.
        exprAsked.push_back(CKQTimeSpan(param->tsSpan));
        if (exprCode == 0)
            return S_FALSE;
        tagKQExprType type{};
        type.ulClass = 2;
        type.ulFlags = exprCode;
        CKQExpression* made = nullptr;
        HRESULT hr = CKQExpression::CreateInstance(unknown(), type, &made);
        if (FAILED(hr))
            return hr;
        // The span is shortened only at its end. Asked for 0 to 10 s with `exprStop` at 4, the
        // track covers 0 to 4 s.
        CKQTimeSpan span(param->tsSpan);
        if (span.GetStop().GetSeconds() > exprStop)
            span = CKQTimeSpan(span.GetStart().GetSeconds(), exprStop);
        // The covered span is written back into the request, which is how the caller learns that
        // the expression ends early and that the rest must be asked for again.
        param->tsSpan = span;
        data->pUnkResult = static_cast<IKQExpression*>(made);
        return S_OK;
    }
    HRESULT OnRenderData(const CKQTimeSpan& span) override
    {
        // The span is recorded before the answer is given, so calls that a test makes fail through
        // `renderAnswer` are listed too.
        rendered.push_back(span);
        return renderAnswer;
    }
    // Where the track lies on the timeline.
    HRESULT OnGetStart(double* start) override
    {
        *start = placed.GetStart().GetSeconds();
        return S_OK;
    }
    HRESULT OnGetDuration(double* duration) override
    {
        *duration = placed.GetDuration().GetSeconds();
        return S_OK;
    }
    // OnGetStart and OnGetDuration read this on every call, so a test can move the track at any
    // time. The default starts at zero and lasts a million seconds.
    CKQTimeSpan placed{0.0, 1e6};
    // One content over all time, named by `content`.
    HRESULT OnGetOutputAliases(IUnknown*, const CKQSpan&, IKQEnumGraphDataAliases** out) override
    {
        auto* aliases = new CKQEnumDataAliases;
        // The asked span is ignored: one alias always runs from the start to the stop of
        // CKQSpan::Days.
        const tagKQGRAPHDATAALIAS all{CKQSpan::Days.GetStart(), CKQSpan::Days.GetStop(), 0.0, content};
        aliases->AddAlias(all);
        *out = aliases;
        // The hook runs after the result is set but before the caller gets it, so a test can
        // change something in the middle of a request.
        if (onAliases)
            onAliases();
        return S_OK;
    }
    // Zero means that the track has no expression; any other value goes into the expression type's
    // flags.
    ULONG exprCode = 0;
    double exprStop = 1e9;
    std::vector<CKQTimeSpan> exprAsked;
    std::vector<CKQTimeSpan> rendered;
    HRESULT renderAnswer = S_OK;
    // Every track starts with this same identifier, so a test that needs tracks with different
    // content must set it.
    GUID content = {0x11111111, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
    std::function<void()> onAliases;

    // A strip control that only tells its name.
    struct Strip final : IKQHwStripControl {
        RoutedTrack* outer;
        explicit Strip(RoutedTrack* o) : outer(o) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return outer->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return outer->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return outer->Release(); }
        STDMETHODIMP GetMute(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetRecordArm(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetSolo(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetName(int length, wchar_t* buffer, LONG) override
        {
            std::wcsncpy(buffer, outer->stripName.c_str(), static_cast<std::size_t>(length));
            return S_OK;
        }
        STDMETHODIMP GetSourceChannelCount(LONG) override { return E_NOTIMPL; }
        // This getter returns a plain float and has no way to say that it is not implemented, so
        // it answers a fixed value.
        STDMETHODIMP_(float) GetGain(LONG) override { return 0.0f; }
        STDMETHODIMP GetSurroundPan(LONG, float*, float*, float*, float*) override { return E_NOTIMPL; }
        STDMETHODIMP SetMute(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetRecordArm(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetSolo(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetName(const wchar_t*, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetSourceChannelCount(ULONG, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetGain(float, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetSurroundPan(float, float, float, float, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetLevels(const float*, ULONG, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP GetUserData(LONG*) override { return E_NOTIMPL; }
        STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP EnablePan(BOOL, LONG) override { return E_NOTIMPL; }
        STDMETHODIMP IsPanEnabled(LONG) override { return E_NOTIMPL; }
        STDMETHODIMP RegisterStrip(IUnknown*, LONG*) override { return E_NOTIMPL; }
        STDMETHODIMP UnregisterStrip(LONG) override { return E_NOTIMPL; }
    } m_strip{this};
    std::wstring stripName;

    // The channel count given here also sets how many channels the generated audio blocks have.
    CAudioChannelConfig postPan{2, 3};
    float values[8] = {0.1f, 0.2f, 0, 0, 0, 0, 0, 0};
    bool giveAudio = true;
    // When set, this block is handed out in place of a generated one, but only while `giveAudio`
    // is true.
    IKQAudio* served = nullptr; // not owned
    bool varying = false;
    LONG solo = 0;
    ULONG masks[8] = {1, 2, 0, 0, 0, 0, 0, 0};
    std::vector<CAudioChannelConfig> outputs;
};

} // namespace audio_timeline_test
