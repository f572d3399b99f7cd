// "TRASKEL-Playlist": the framework face of the interchange model's playlist.
#include "component_base.h"

#include <tessel/module_entry.h>

namespace TRASKEL {

namespace {

bool validGroup(LONG group)
{
    return group == 0 || group == 1;
}

// The model's playlist holds no tracks or entries yet, so every operation that
// reaches it answers E_NOTIMPL once its own checks have passed.
class CPlaylist final : public CTraskelComponent, public IPlaylist {
public:
    explicit CPlaylist(IZMBUnknown* outer) : CTraskelComponent(outer)
    {
        HJ::PlaylistIF* created = nullptr;
        if (SUCCEEDED(HJ::CreatePlaylist(&created)))
            m_model.attach(created);
    }
    TRASKEL_DELEGATE_UNKNOWN
    TRASKEL_ANSWER_FACE(IPlaylist, IID_IPlaylist)
    TRASKEL_MODEL_ACCESS(HJ::PlaylistIF, m_model)

    HRESULT Init() override { return m_model ? E_NOTIMPL : E_FAIL; }
    HRESULT AddEntry(LONG group, LONG, const PlaylistEntry* entry) override
    {
        if (!validGroup(group))
            return E_FAIL;
        return entry ? E_NOTIMPL : E_POINTER;
    }
    HRESULT GetProperties(LONGLONG* a, LONGLONG* b, double* rate) override
    {
        return a && b && rate ? E_NOTIMPL : E_POINTER;
    }
    HRESULT GetTrackCount(LONG group, LONG* out) override
    {
        if (!validGroup(group))
            return E_FAIL;
        return out ? E_NOTIMPL : E_POINTER;
    }
    HRESULT Rewind(LONG group, LONG) override { return validGroup(group) ? E_NOTIMPL : E_FAIL; }
    HRESULT NextEntry(LONG group, LONG, PlaylistEntry* out) override
    {
        if (!out)
            return E_POINTER;
        return validGroup(group) ? E_NOTIMPL : E_UNEXPECTED;
    }
    HRESULT Clear() override { return E_NOTIMPL; }

private:
    ModelRef<HJ::PlaylistIF> m_model;
};

} // namespace

TRASKEL_COMPONENT_CREATOR(CreatePlaylistComponent, CPlaylist)

} // namespace TRASKEL
