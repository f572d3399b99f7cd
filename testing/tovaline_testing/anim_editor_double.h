// The host's animation editor view for tests: records what it is asked to show.
#pragma once

#include <corbel/anim_editor.h>

#include <tovaline_testing/com_doubles.h>

#include <string>
#include <vector>

namespace tovaline_test {

// The animation editor with its view; records what it was asked to show.
class AnimEditorViewDouble final : public tovaline_test::OwnedDouble<IKQAnimEditorView> {
public:
    // `ppv` must not be null, since it is cleared before anything is checked. A refused face
    // therefore leaves the caller with a null pointer and not with an old one.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQAnimEditorView)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQAnimEditorView*>(this);
        // This reference is the caller's to give back; the last Release deletes the double and its
        // records with it.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Reserved1() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved3() override { return E_NOTIMPL; }
    STDMETHODIMP Reserved5() override { return E_NOTIMPL; }
    STDMETHODIMP ShowObjects(IUnknown** objects, ULONG count, int flag) override
    {
        // No ids come with this call, so their count is written as 0: two objects shown with flag
        // 1 are recorded as "objects 2 0 1".
        Record("objects", objects, count, 0, flag);
        return S_OK;
    }
    STDMETHODIMP ShowObjectProperties(IUnknown** objects, ULONG count, long* ids, ULONG idCount, int flag) override
    {
        Record("ids", objects, count, idCount, flag);
        // Ids are appended over all calls and never cleared. After calls with 2 and 3 ids the list
        // holds 5, and the id counts in `shown` tell where each call's share begins.
        for (ULONG i = 0; i < idCount; ++i)
            longIds.push_back(ids[i]);
        return S_OK;
    }
    STDMETHODIMP ShowObjectPropertyGuids(IUnknown** objects, ULONG count, GUID* ids, ULONG idCount, int flag) override
    {
        Record("guids", objects, count, idCount, flag);
        for (ULONG i = 0; i < idCount; ++i)
            guidIds.push_back(ids[i]);
        return S_OK;
    }
    void Record(const char* kind, IUnknown** objects, ULONG count, ULONG idCount, int flag)
    {
        shown.push_back(std::string(kind) + " " + std::to_string(count) + " " + std::to_string(idCount) + " " +
                        std::to_string(flag));
        // Replaces the objects of the call before, unlike the id lists. The pointers are stored
        // without a reference, so after the call they serve for comparison unless the test itself
        // keeps the objects alive.
        shownObjects.assign(objects, objects + count);
    }
    std::vector<std::string> shown;
    std::vector<IUnknown*> shownObjects;
    std::vector<long> longIds;
    std::vector<GUID> guidIds;
};

} // namespace tovaline_test
