// Preset files: recognising them, reading which class of object a preset
// holds, and finding presets in drag-and-drop data.
//
// A preset file is a compound file whose extension starts with ".Preset"
// (seven characters, any case) and whose root class is the preset class. Its
// property set {EAE6F380-6E7A-11CF-86C0-00AA006297D6} names the class of the
// object it holds in "Object CLSID".
//
// Drag-and-drop data is Qt's mime data: dropped files are URLs; an object
// reference (format "KQ_IUNKNOWN") holds the sending process's id (32-bit
// little-endian) and a token (64-bit little-endian) of that process's table
// of referenced objects, never an address; it is honoured only inside the
// process that made it and only while the data that carries it lives.
#pragma once

#include <corbel/guid_filter.h>

#include <platform/com.h>

class QMimeData;
struct IKQPreset;

// {EAE6F380-6E7A-11CF-86C0-00AA006297D6}
DEFINE_GUID(FMTID_KQPresetDictionary, 0xEAE6F380, 0x6E7A, 0x11CF, 0x86, 0xC0, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
// {3E5C6950-EA0B-11CE-A065-00AA00A71191}: the property set of the description
DEFINE_GUID(FMTID_KQPresetDescription, 0x3E5C6950, 0xEA0B, 0x11CE, 0xA0, 0x65, 0x00, 0xAA, 0x00, 0xA7, 0x11, 0x91);

// The mime type of an object reference.
inline constexpr const char* kKQObjectReferenceMime = "application/x-kq-iunknown";

bool KQIsAPresetFile(const wchar_t* path);
// A preset file whose held class the filter accepts; the class form builds
// the filter from that class restricted to the default families.
bool KQIsPresetFileOfClass(const wchar_t* path, const CGUIDFilter& filter);
bool KQIsPresetFileOfClass(const wchar_t* path, REFCLSID classId);
// S_OK with the held class; S_FALSE and GUID_NULL when the file is not a
// preset file (also when it is truncated or of another root class);
// E_POINTER for a null argument.
HRESULT KQGetPresetCLSID(const wchar_t* path, CLSID* classId);
// The class of the object that drag data refers to (by its persistence
// interfaces): S_FALSE and GUID_NULL when the data holds no reference of this
// process; E_POINTER for a null output.
HRESULT KQGetPresetCLSID(const QMimeData* data, CLSID* classId);

// Puts an object reference into `data` (the object is not held: the caller
// keeps it alive while the data may be dropped).
void KQSetPresetObjectData(QMimeData* data, IUnknown* object);
// True when `data` offers an object reference made by this process.
bool KQIsPresetDataAvailable(const QMimeData* data);
// The referenced object queried for `riid`; S_FALSE with null when there is
// no reference of this process; E_POINTER for a null output.
HRESULT KQGetPresetObjectFromDataObject(const QMimeData* data, REFIID riid, void** ppv);
// True when exactly one file is dropped and it is a preset file.
bool KQIsPresetFileDataAvailable(const QMimeData* data);
// True when exactly one preset file is dropped and the filter (or the filter
// built from the class) accepts the class it holds.
bool KQIsPresetFileDataCompatible(const QMimeData* data, const CGUIDFilter& filter);
bool KQIsPresetFileDataCompatible(const QMimeData* data, REFCLSID classId);
// The preset object of the one dropped preset file, loaded from it and
// queried for `riid`: S_FALSE with null when the data offers no suitable
// preset file; the failure of creating or loading the preset object;
// E_POINTER for a null output.
HRESULT KQGetPresetFromFileDataObject(const QMimeData* data, const CGUIDFilter& filter, REFIID riid, void** ppv);
HRESULT KQGetPresetFromFileDataObject(const QMimeData* data, REFCLSID classId, REFIID riid, void** ppv);

// The characters of a preset name buffer, the terminator included.
constexpr unsigned kKQPresetNameLength = 256;
// The object's name for presets: the name property of its property
// container (of the inner object when it wraps one), else its automation
// member 5303. At most 255 characters, always terminated; the buffer is
// empty on failure. E_POINTER for a null argument.
HRESULT KQGetPresetName(IUnknown* object, wchar_t* buffer);

// A family's favourite preset folder: the current property "Default preset
// path:{family}", else the family's default preset folder. E_POINTER for a
// null output, which is null on failure.
HRESULT KQGetFavoritePresetPath(REFGUID family, BSTR* path);
HRESULT KQSetFavoritePresetPath(REFGUID family, const wchar_t* path);
// A preset of the object's present state in a file of the temporary presets
// folder that goes when the preset lets its storage go. The file is named
// after the object's cleaned preset name and stays in that folder.
HRESULT KQCreateTempPreset(IUnknown* object, IKQPreset** preset);
// Saves a preset file of the object in `folder`: under `fileName` when given
// (an existing preset of the class replaced only when the user agrees), else
// under the object's preset name, numbered "Name (N).Preset" when `automatic`
// is set, or as the user names it. S_FALSE when cancelled; the path written
// when `path` is given and the name was chosen here.
HRESULT KQSavePreset(IUnknown* object, const wchar_t* folder, const wchar_t* fileName, BSTR* path, BOOL automatic);
// KQSavePreset of the object that drag data refers to; E_INVALIDARG when it refers to none.
HRESULT KQDropPreset(const QMimeData* data, const wchar_t* folder, const wchar_t* fileName, BSTR* path, BOOL automatic);
// The preset of a file: the name as it stands (".Preset" added when
// missing), else the first file of that name below the common root, dot
// folders left out. A preset for a command must fit it, which none does
// without the editing system's command-map server (E_FAIL, no search).
HRESULT KQLoadPresetForCommand(IKQPreset** preset, const wchar_t* name, REFGUID cmdMap, REFGUID cmd);
HRESULT KQLoadPreset(IKQPreset** preset, const wchar_t* name);
// A new object of the preset's class with the preset's state.
HRESULT KQCreateObjectFromPreset(IUnknown** object, IKQPreset* preset);
