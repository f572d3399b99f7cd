// Single image files through the registered media file parsers, and the
// process-wide parser-UI switches that the parsers consult before they show
// an import dialog, with the store of hidden parser settings that lets a
// batch of files reuse the settings chosen once.
//
// Parser-UI modes (runtime value "Show File Parsers UI" of the
// current-properties manager): 0 hidden (no dialog; the parser takes and
// stores the hidden settings), 1 show the parser's dialog, 2 ask on relink,
// 3 the user declined. Unset, the mode is 1 in a program with a user
// interface and 0 (hidden) without one.
//
// The parsers' contract: at the start of an open they call
// KQInspectOnRelinkUI, then KQGetHiddenParserSettings and apply what they get;
// they show their dialog only when KQShowParserUI answers true; when done
// they hand their settings to KQSetHiddenParserSettings.
#pragma once

#include <platform/com.h>
#include <platform/gdi.h>

struct IKQImage;
struct IKQMediaFileParser;

// The opened file holds a still image: it has an image stream and one file
// does not hold many frames. E_POINTER for null arguments; `still` is FALSE
// on every failure.
HRESULT KQFileIsStillImage(IKQMediaFileParser* parser, BOOL* still);
// The same for a path, through the parser registered for its extension. Each
// thread remembers its last path (compared whole, without regard to case)
// and answer, so asking twice opens the file once.
HRESULT KQFileIsStillImage(const wchar_t* path, BOOL* still);
// As above, deciding by the extension when no parser answers: ".DPX",
// ".PICT", ".PCT", ".PIC", ".ALS", ".BMP", ".CHR", ".CIN", ".FS", ".IFF",
// ".JPG", ".PSD", ".PXR", ".PNG", ".DBW", ".6RN", ".TIF", ".TIFF", ".RGB" in
// any letter case are still images (S_OK); a path without an extension is
// E_FAIL.
HRESULT KQFileIsStillImageExt(const wchar_t* path, BOOL* still);

// Reads frame 0 of the file into the given image through its parser.
// E_POINTER for a null path, E_INVALIDARG for an empty one, E_UNEXPECTED for
// a null image; the lookup's failure, or E_FAIL for no parser or a parser
// that does not open, give its stream or read. `option` switches the image
// stream's option 0 on.
HRESULT KQLoadImageInPlaceFromFilename(const wchar_t* path, IKQImage* image, BOOL option);

// A new 8-bit RGBA image (MFIF_RGBA_RAW_32) read from the file: S_OK, or
// E_FAIL for any failure but the format's, which is answered. E_POINTER for
// a null out; *image is null on every failure.
HRESULT KQLoadImageFromFilename(const wchar_t* path, IKQImage** image);
// Writes the image as frame 0 of a new file through the parser of its
// extension, which is told the image's size, alpha and pixel aspect first.
// Argument checks as in loading; E_INVALIDARG for an image without size or
// world size; otherwise the first failure of the parser, or its write's answer.
HRESULT KQWriteImageToFile(const wchar_t* path, IKQImage* image, BOOL option);

// A new bitmap of the image (the caller deletes it with DeleteObject).
// E_POINTER for null arguments; the image's size query failure; E_FAIL for
// an empty image or any failure of the bitmap calls. Nothing else stays
// allocated.
HRESULT KQCreateBitmapFromIKQImage(IKQImage* image, HBITMAP* bitmap);
// A new 8-bit RGBA image of the bitmap, the bitmap's fourth byte as alpha.
// E_POINTER for null arguments; E_FAIL for an unknown or empty (0 x 0)
// bitmap and for any failure of the bitmap calls; *image is null then.
HRESULT KQCreateIKQImageFromBitmap(HBITMAP bitmap, IKQImage** image);

// Asks the user for an image file. S_OK with the path; S_FALSE when
// cancelled or when no user interface can be shown; a chosen path that does
// not fit is refused with HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER) and
// an empty buffer. E_INVALIDARG for size 0, E_UNEXPECTED for a null path.
HRESULT KQGetImageFileName(wchar_t* path, ULONG size);

// Stores the mode (0 to 3, else E_INVALIDARG); E_UNEXPECTED without a
// current-properties manager.
HRESULT KQSetShowParserUI(long mode);
// true only in mode 1 and only on the GUI thread of a program with a user
// interface: no parser dialog is ever shown where no user can answer it.
bool KQShowParserUI();
// In mode 2 only: clears the hidden settings and asks the user whether to
// modify the clip settings (a question box, "No" the default); Yes sets
// mode 1, No (also the answer of a program without a user interface) mode 3.
void KQInspectOnRelinkUI();
// Mode 0 only (else S_FALSE): stores `size` bytes of `block` as the hidden
// settings, replacing earlier ones whole. E_POINTER for a null block with a
// size, E_INVALIDARG for a negative size.
HRESULT KQSetHiddenParserSettings(void* block, long size);
// Mode 0 only (else S_FALSE): the stored settings into *block (kept when
// *size says it holds enough, else freed and replaced with CoTaskMemAlloc
// memory the caller frees); *size receives the count read. S_FALSE when
// nothing is stored; E_OUTOFMEMORY; E_POINTER for null arguments.
HRESULT KQGetHiddenParserSettings(void** block, long* size);
// Bracket an operation over many files; brackets nest. The outermost start
// clears the hidden settings and sets the unset mode (mode 2 instead when
// asked to ask on relink and a user can answer); the outermost end clears
// them again and sets the unset mode. Inner brackets answer S_FALSE (start)
// and S_OK (end); an end without a start answers S_FALSE.
HRESULT KQInitParserUI(BOOL askOnRelink);
HRESULT KQTermParserUI();
