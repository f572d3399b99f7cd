// "TRASKEL-Playlist": the framework face of the interchange model's playlist.
#include "component_base.h"

#include <traskel/conversions.h>

#include <tessel/module_entry.h>

#include <cwchar>

namespace TRASKEL {

namespace {

// The face numbers the groups the other way round from the model: face group 0
// is the model's sound kind (1), face group 1 its picture kind (0). Any other
// group has no model kind.
LONG modelKind(LONG group)
{
    return group == 0 ? 1 : group == 1 ? 0 : -1;
}

// The face's four values are the model's position and length, its two further
// values the source start, each 64-bit value low word first.
void splitInto(LONGLONG value, LONG* words)
{
    const auto bits = static_cast<ULONGLONG>(value);
    words[0] = static_cast<LONG>(static_cast<ULONG>(bits & 0xFFFFFFFFu));
    words[1] = static_cast<LONG>(static_cast<ULONG>(bits >> 32));
}

LONGLONG joined(const LONG* words)
{
    return static_cast<LONGLONG>(static_cast<ULONGLONG>(static_cast<ULONG>(words[1])) << 32 |
                                 static_cast<ULONG>(words[0]));
}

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

    HRESULT Init() override { return m_model ? m_model->Initialize() : E_FAIL; }
    HRESULT AddEntry(LONG group, LONG track, const PlaylistEntry* entry) override
    {
        const LONG kind = modelKind(group);
        if (kind < 0)
            return E_FAIL;
        if (!entry)
            return E_POINTER;
        if (!m_model)
            return E_FAIL;
        HJ::PlaylistEntry record;
        record.rate = RateToRational(entry->rate);
        record.position = joined(entry->values);
        record.length = joined(entry->values + 2);
        record.sourceStart = joined(entry->further);
        const std::size_t length = wcsnlen(entry->name, kPlaylistNameUnits - 1);
        std::wmemcpy(record.fileName, entry->name, length);
        record.fileName[length] = L'\0';
        return m_model->AppendEntry(kind, static_cast<ULONG>(track), &record);
    }
    HRESULT GetProperties(LONGLONG* a, LONGLONG* b, double* rate) override
    {
        if (!a || !b || !rate)
            return E_POINTER;
        if (!m_model)
            return E_FAIL;
        HJ::Rational value{1, 1};
        const HRESULT hr = m_model->GetRange(a, b, &value);
        if (SUCCEEDED(hr))
            *rate = RationalToRate(value.numerator, value.denominator);
        return hr;
    }
    HRESULT GetTrackCount(LONG group, LONG* out) override
    {
        const LONG kind = modelKind(group);
        if (kind < 0)
            return E_FAIL;
        if (!out)
            return E_POINTER;
        if (!m_model)
            return E_FAIL;
        int count = 0;
        const HRESULT hr = m_model->GetTrackCount(kind, &count);
        if (SUCCEEDED(hr))
            *out = count;
        return hr;
    }
    HRESULT Rewind(LONG group, LONG track) override
    {
        const LONG kind = modelKind(group);
        if (kind < 0 || !m_model)
            return E_FAIL;
        return m_model->Rewind(kind, static_cast<ULONG>(track));
    }
    HRESULT NextEntry(LONG group, LONG track, PlaylistEntry* out) override
    {
        if (!out)
            return E_POINTER;
        const LONG kind = modelKind(group);
        if (kind < 0 || !m_model)
            return E_UNEXPECTED;
        HJ::PlaylistEntry* entry = nullptr;
        const HRESULT hr = m_model->GetNextEntry(kind, static_cast<ULONG>(track), &entry);
        if (FAILED(hr))
            return hr;
        if (!entry)
            return E_UNEXPECTED;
        out->rate = RationalToRate(entry->rate.numerator, entry->rate.denominator);
        splitInto(entry->position, out->values);
        splitInto(entry->length, out->values + 2);
        splitInto(entry->sourceStart, out->further);
        const std::size_t length = wcsnlen(entry->fileName, HJ::kPlaylistFileNameUnits - 1);
        std::wmemcpy(out->name, entry->fileName, length);
        out->name[length] = L'\0';
        return hr;
    }
    HRESULT Clear() override { return m_model ? m_model->Clear() : E_FAIL; }

private:
    ModelRef<HJ::PlaylistIF> m_model;
};

} // namespace

TRASKEL_COMPONENT_CREATOR(CreatePlaylistComponent, CPlaylist)

} // namespace TRASKEL
