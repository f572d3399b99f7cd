// Source models: one source of media in a project. The standard model (the
// "File", "FileStills" and "Cache" models) is implemented here; it aggregates
// a media source, keeps a table of channels and a length, and is saved as a
// compound file of its own:
//
//   "ControlStream"  version (Int16, 0x300), 4 + 100 reserved zero bytes, the
//                    length (double) at byte 106, the channel count (UInt32)
//                    at 114, then per channel its kind (UInt32), its name in
//                    64 UTF-16 units and 4 reserved bytes (136 bytes; files of
//                    versions 0x200 to 0x2FF have 184-byte entries)
//   "MediaSource"    the media source's storage
//   "INCOMPLETE"     present while a save is under way: such a file is
//                    refused on load (the document binding then restores it
//                    from a backup)
//
// Tape models share IOvtTCSourceModel (channels.h) but are not implemented in
// this module.
#pragma once

#include <ovt/cfx.h>
#include <ovt/enumerators.h>

#include <platform/wintypes.h>

// The stills mode of a standard model disagrees with its length.
constexpr HRESULT OVT_E_STILLS_MODE = static_cast<HRESULT>(0x802B0019);

// The length of a model of moving media and of a still-image model.
constexpr double OVT_MOVING_MODEL_LENGTH = 172800.0;
constexpr double OVT_STILLS_MODEL_LENGTH = 3.4028234663852886e38;

// The property set through which a model's property pages see its path:
// {E694FC10-36A3-11D0-B673-00A024191AE0}, one property of this name.
DEFINE_GUID(FMTID_OvtSourceModelName, 0xE694FC10, 0x36A3, 0x11D0, 0xB6, 0x73, 0x00, 0xA0, 0x24, 0x19, 0x1A, 0xE0);
inline constexpr const wchar_t* kOvtSourceModelNameProperty = L"Name of OVT Source Model";

// {4736EB61-A9FA-11CE-A073-00AA002CBB7B}
DEFINE_GUID(IID_IOvtFileSourceModel, 0x4736EB61, 0xA9FA, 0x11CE, 0xA0, 0x73, 0x00, 0xAA, 0x00, 0x2C, 0xBB, 0x7B);

struct IOvtFileSourceModel : IUnknown {
    // Sets the length once (stills: OVT_STILLS_MODEL_LENGTH, else
    // OVT_MOVING_MODEL_LENGTH); afterwards OVT_E_STILLS_MODE when the mode
    // disagrees with it.
    STDMETHOD(SetStillsMode)(BOOL stills) PURE;

protected:
    ~IOvtFileSourceModel() = default;
};

// The class factory's creation function of the standard model; null when the
// model or its media source cannot be made.
CCfxObject* OvtNewStdSourceModel(IUnknown* outer);

// A step run by every save of a standard model right after its unfinished-save
// marker is in the file; a failure ends the save there (tests interrupt saves
// with it). Null: none.
void OvtSetSourceModelSaveHook(HRESULT (*hook)());
