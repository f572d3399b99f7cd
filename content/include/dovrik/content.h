// The project document the content module serves (corbel/content.h has its
// IKQContent): its class identifiers, its document storage classes and the
// interface of the top container it holds.
#pragma once

#include <corbel/content.h>
#include <platform/storage.h>

// Content classes: the kind of a content is fixed by the class it is made as.
// CLSID_KQContent {DF37F954-...} makes project contents (kind 1),
// CLSID_KQMasterClip {4771BDD1-...} master-clip contents (kind 2).
// {4771BDD5-6682-11CF-8425-00AA006130BA}: the third kind.
DEFINE_GUID(CLSID_KQContentThirdKind, 0x4771BDD5, 0x6682, 0x11CF, 0x84, 0x25, 0x00, 0xAA, 0x00, 0x61, 0x30, 0xBA);

// The storage classes of the documents and their project property set are
// declared beside IKQContent, for the lower modules that read documents.

// The container made when a content is asked for the zero class.
// {A4275BA0-C676-11D0-9D76-00A0243E367C}
DEFINE_GUID(CLSID_KQDefaultTopContainer, 0xA4275BA0, 0xC676, 0x11D0, 0x9D, 0x76, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7C);
// {7E9666C0-B035-11D0-9D62-00A0243E367C}
DEFINE_GUID(IID_IKQContentContainer, 0x7E9666C0, 0xB035, 0x11D0, 0x9D, 0x62, 0x00, 0xA0, 0x24, 0x3E, 0x36, 0x7C);

// The top container of a content: the timeline object that holds the edited
// material. It also answers IPersistStorage.
struct IKQContentContainer : IUnknown {
    STDMETHOD(Attach)(BOOL isNew, LONG kind, IUnknown* content) PURE;
    STDMETHOD(Detach)() PURE;
    STDMETHOD(Reserved3)() PURE;
    // -1 activates, 0 deactivates.
    STDMETHOD(Activate)(LONG level) PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(SaveExtra)(IStorage* storage, LONG kind) PURE;

protected:
    ~IKQContentContainer() = default;
};

// A content's copy of itself; corbel calls it the master-clip factory.
inline constexpr const GUID& IID_IKQClone = IID_IKQMasterClipFactory;
using IKQClone = IKQMasterClipFactory;
