// The media-management side of a rendered clip's information: for each piece
// of the clip the quality it was rendered at, its data source and its clip
// record, then the clip's registration. Kept apart from the operator's own
// headers, whose channel records are the framework's and not media
// management's.
#pragma once

#include <corbel/coord_converter.h>
#include <ovt/data_source.h>
#include <platform/com.h>

#include <memory>

struct IKQHwClip;

namespace pendra {

class CKQRenderedClipInfo {
public:
    CKQRenderedClipInfo();
    CKQRenderedClipInfo(const CKQRenderedClipInfo&) = delete;
    CKQRenderedClipInfo& operator=(const CKQRenderedClipInfo&) = delete;
    // Frees what the pieces left: the last data source and quality, and every
    // record's channel text.
    ~CKQRenderedClipInfo();

    // Describes one piece from its time-code data source: the quality of the
    // render-start request, the stored quality descriptor, the piece's data
    // source and its clip record after those before it. Any failure is
    // answered and adds nothing.
    HRESULT AddPiece(IUnknown* content, tagKQGRAPHIMAGEPARAM* request, BOOL withoutSourceTime,
                     OVT_TCDATASOURCE* dataSource, REFGUID contentId, IKQHwClip* clip);
    // Registers the records with media management as a picture clip.
    HRESULT Register(ULONG storageIndex, const wchar_t* name, IKQHwClip* clip);
    ULONG GetNumRecords() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

} // namespace pendra
