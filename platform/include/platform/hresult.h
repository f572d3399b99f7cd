// 32-bit result codes and the Win32 error numbers the system reports.
#pragma once

#include "platform/wintypes.h"

using HRESULT = std::int32_t;
using SCODE = std::int32_t;

// Success is read from the sign alone, so S_FALSE (1) and STG_S_CONVERTED (0x00030200) pass as
// well as S_OK. The cast to the signed type is needed: an unsigned 0x80004005 would compare as >=
// 0 and pass for a success.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
// The shift is done on the unsigned value, so the top bit arrives as exactly 0 or 1. Shifting a
// negative signed value would copy the sign bit down and give -1, which never equals 1.
#define IS_ERROR(hr) (static_cast<DWORD>(hr) >> 31 == 1)
// The low word is a Win32 error number only under some facilities. E_ACCESSDENIED (0x80070005)
// gives 5, ERROR_ACCESS_DENIED, but DISP_E_TYPEMISMATCH (0x80020005) also gives 5, so check
// HRESULT_FACILITY before comparing the code.
#define HRESULT_CODE(hr) (static_cast<DWORD>(hr) & 0xFFFF)
#define HRESULT_FACILITY(hr) ((static_cast<DWORD>(hr) >> 16) & 0x1FFF)
#define HRESULT_SEVERITY(hr) ((static_cast<DWORD>(hr) >> 31) & 0x1)
// The parts are or-ed together unmasked, so a code above 0xFFFF would spill into the facility
// bits. Severity 1, facility 4 and code 0x201 give 0x80040201, which is SELFREG_E_CLASS.
#define MAKE_HRESULT(sev, fac, code) \
    static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | static_cast<DWORD>(code))

// Facility numbers are kept unshifted, as HRESULT_FACILITY returns them; code that builds a result
// shifts them left by 16.
constexpr DWORD FACILITY_NULL = 0;
constexpr DWORD FACILITY_ITF = 4;
constexpr DWORD FACILITY_DISPATCH = 2;
constexpr DWORD FACILITY_STORAGE = 3;
constexpr DWORD FACILITY_WIN32 = 7;

// Failure codes have the top bit set and do not fit a signed 32-bit literal, so they are written
// unsigned and converted here. 0x80004005 becomes -2147467259, the negative value that FAILED
// looks for.
constexpr HRESULT hresult_from_code(std::uint32_t v) { return static_cast<HRESULT>(v); }

// Win32 error numbers.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_BAD_FORMAT = 11;
constexpr DWORD ERROR_INVALID_DATA = 13;
// A different number from ERROR_NOT_ENOUGH_MEMORY (8). HRESULT_FROM_WIN32 turns this one into
// E_OUTOFMEMORY (0x8007000E), but turns 8 into 0x80070008, so a test for E_OUTOFMEMORY alone does
// not catch both.
constexpr DWORD ERROR_OUTOFMEMORY = 14;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_LOCK_VIOLATION = 33;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
// This is the number behind STG_E_MEDIUMFULL, since 112 is 0x70. ERROR_HANDLE_DISK_FULL (39)
// becomes 0x80030027 through STG_FROM_WIN32, which is a different result.
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
// No more threads can be started: the user runs as many processes and threads as the
// limit on them (ulimit -u) allows.
constexpr DWORD ERROR_MAX_THRDS_REACHED = 164;
// Not the same as ERROR_FILE_EXISTS (80, or 0x50), which is the one that maps to
// STG_E_FILEALREADYEXISTS.
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_MORE_DATA = 234;
// Separate from ERROR_TIMEOUT (1460), so a test for one does not catch the other.
constexpr DWORD WAIT_TIMEOUT_ERROR = 258;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_BADDB = 1009;
constexpr DWORD ERROR_BADKEY = 1010;
constexpr DWORD ERROR_CANTOPEN = 1011;
constexpr DWORD ERROR_CANTREAD = 1012;
constexpr DWORD ERROR_CANTWRITE = 1013;
constexpr DWORD ERROR_REGISTRY_CORRUPT = 1015;
constexpr DWORD ERROR_REGISTRY_IO_FAILED = 1016;
constexpr DWORD ERROR_KEY_DELETED = 1018;
constexpr DWORD ERROR_KEY_HAS_CHILDREN = 1020;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_NOT_FOUND = 1168;
constexpr DWORD ERROR_CANCELLED = 1223;
constexpr DWORD ERROR_TIMEOUT = 1460;
constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;

// Meant to be harmless when applied twice: 0 stays S_OK, and a value that is already a failure
// result is negative and passes through unchanged. Any positive value is wrapped, so 5 becomes
// 0x80070005 (E_ACCESSDENIED), and S_FALSE passed in would come out as the failure 0x80070001.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD x)
{
    // The comparison needs the signed cast because DWORD is unsigned, and without it only 0 would
    // pass through. For a wrapped number only the low 16 bits survive.
    return static_cast<HRESULT>(x) <= 0 ? static_cast<HRESULT>(x)
                                        : static_cast<HRESULT>((x & 0x0000FFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u);
}

constexpr HRESULT S_OK = 0;
// A success that is not zero: SUCCEEDED accepts it, while a comparison with S_OK does not.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT NOERROR = 0;

constexpr HRESULT E_NOTIMPL = hresult_from_code(0x80004001u);
constexpr HRESULT E_NOINTERFACE = hresult_from_code(0x80004002u);
constexpr HRESULT E_POINTER = hresult_from_code(0x80004003u);
constexpr HRESULT E_ABORT = hresult_from_code(0x80004004u);
constexpr HRESULT E_FAIL = hresult_from_code(0x80004005u);
constexpr HRESULT E_UNEXPECTED = hresult_from_code(0x8000FFFFu);
// This and the next three equal HRESULT_FROM_WIN32 of 5, 6, 14 and 87, so a wrapped Win32 error
// can be compared with them directly.
constexpr HRESULT E_ACCESSDENIED = hresult_from_code(0x80070005u);
constexpr HRESULT E_HANDLE = hresult_from_code(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = hresult_from_code(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = hresult_from_code(0x80070057u);
constexpr HRESULT E_PENDING = hresult_from_code(0x8000000Au);

// The results from here to CO_E_CLASSSTRING use facility 4, where the low word is no Win32 error
// number.
constexpr HRESULT CLASS_E_NOAGGREGATION = hresult_from_code(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = hresult_from_code(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = hresult_from_code(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = hresult_from_code(0x80040151u);
constexpr HRESULT REGDB_E_KEYMISSING = hresult_from_code(0x80040152u);
constexpr HRESULT REGDB_E_CLASSNOTREG = hresult_from_code(0x80040154u);
constexpr HRESULT SELFREG_E_CLASS = hresult_from_code(0x80040201u);
constexpr HRESULT CO_E_NOTINITIALIZED = hresult_from_code(0x800401F0u);
constexpr HRESULT CO_E_ALREADYINITIALIZED = hresult_from_code(0x800401F1u);
constexpr HRESULT CO_E_DLLNOTFOUND = hresult_from_code(0x800401F8u);
constexpr HRESULT CO_E_ERRORINDLL = hresult_from_code(0x800401F9u);
constexpr HRESULT CO_E_CLASSSTRING = hresult_from_code(0x800401F3u);

constexpr HRESULT DISP_E_UNKNOWNINTERFACE = hresult_from_code(0x80020001u);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = hresult_from_code(0x80020003u);
constexpr HRESULT DISP_E_PARAMNOTFOUND = hresult_from_code(0x80020004u);
constexpr HRESULT DISP_E_TYPEMISMATCH = hresult_from_code(0x80020005u);
constexpr HRESULT DISP_E_UNKNOWNNAME = hresult_from_code(0x80020006u);
constexpr HRESULT DISP_E_NONAMEDARGS = hresult_from_code(0x80020007u);
constexpr HRESULT DISP_E_BADVARTYPE = hresult_from_code(0x80020008u);
constexpr HRESULT DISP_E_EXCEPTION = hresult_from_code(0x80020009u);
constexpr HRESULT DISP_E_OVERFLOW = hresult_from_code(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = hresult_from_code(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = hresult_from_code(0x8002000Du);
constexpr HRESULT DISP_E_BADPARAMCOUNT = hresult_from_code(0x8002000Eu);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = hresult_from_code(0x8002802Bu);

// Storage facility: 0x8003xxxx, the low word being the Win32 number.
constexpr HRESULT STG_E_INVALIDFUNCTION = hresult_from_code(0x80030001u);
// The low words are hexadecimal while the Win32 list above is decimal: 0x12 is ERROR_NO_MORE_FILES
// (18), and 0x20 is ERROR_SHARING_VIOLATION (32).
constexpr HRESULT STG_E_FILENOTFOUND = hresult_from_code(0x80030002u);
constexpr HRESULT STG_E_PATHNOTFOUND = hresult_from_code(0x80030003u);
constexpr HRESULT STG_E_TOOMANYOPENFILES = hresult_from_code(0x80030004u);
constexpr HRESULT STG_E_ACCESSDENIED = hresult_from_code(0x80030005u);
constexpr HRESULT STG_E_INVALIDHANDLE = hresult_from_code(0x80030006u);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = hresult_from_code(0x80030008u);
constexpr HRESULT STG_E_INVALIDPOINTER = hresult_from_code(0x80030009u);
constexpr HRESULT STG_E_NOMOREFILES = hresult_from_code(0x80030012u);
constexpr HRESULT STG_E_DISKISWRITEPROTECTED = hresult_from_code(0x80030013u);
constexpr HRESULT STG_E_SEEKERROR = hresult_from_code(0x80030019u);
constexpr HRESULT STG_E_WRITEFAULT = hresult_from_code(0x8003001Du);
constexpr HRESULT STG_E_READFAULT = hresult_from_code(0x8003001Eu);
constexpr HRESULT STG_E_SHAREVIOLATION = hresult_from_code(0x80030020u);
constexpr HRESULT STG_E_LOCKVIOLATION = hresult_from_code(0x80030021u);
constexpr HRESULT STG_E_FILEALREADYEXISTS = hresult_from_code(0x80030050u);
constexpr HRESULT STG_E_INVALIDPARAMETER = hresult_from_code(0x80030057u);
constexpr HRESULT STG_E_MEDIUMFULL = hresult_from_code(0x80030070u);
// From here the low words are conditions of storage itself, though some coincide with Win32
// numbers: 0x102 is 258, so STG_FROM_WIN32(WAIT_TIMEOUT_ERROR) equals STG_E_REVERTED.
constexpr HRESULT STG_E_INVALIDHEADER = hresult_from_code(0x800300FBu);
constexpr HRESULT STG_E_INVALIDNAME = hresult_from_code(0x800300FCu);
constexpr HRESULT STG_E_UNKNOWN = hresult_from_code(0x800300FDu);
constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = hresult_from_code(0x800300FEu);
constexpr HRESULT STG_E_INVALIDFLAG = hresult_from_code(0x800300FFu);
constexpr HRESULT STG_E_INUSE = hresult_from_code(0x80030100u);
constexpr HRESULT STG_E_NOTCURRENT = hresult_from_code(0x80030101u);
constexpr HRESULT STG_E_REVERTED = hresult_from_code(0x80030102u);
constexpr HRESULT STG_E_CANTSAVE = hresult_from_code(0x80030103u);
constexpr HRESULT STG_E_OLDFORMAT = hresult_from_code(0x80030104u);
constexpr HRESULT STG_E_OLDDLL = hresult_from_code(0x80030105u);
constexpr HRESULT STG_E_SHAREREQUIRED = hresult_from_code(0x80030106u);
constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = hresult_from_code(0x80030107u);
constexpr HRESULT STG_E_DOCFILETOOLARGE = hresult_from_code(0x80030111u);
// The top bit is clear, so this one is a success despite its storage facility.
constexpr HRESULT STG_S_CONVERTED = hresult_from_code(0x00030200u);

// Storage result for a Win32 error number, as the storage and file helpers report them.
constexpr HRESULT STG_FROM_WIN32(DWORD x)
{
    // Unlike HRESULT_FROM_WIN32, only 0 passes through. Give it a plain Win32 number: 5 becomes
    // STG_E_ACCESSDENIED, but a finished result is relabelled, E_ACCESSDENIED (0x80070005) turning
    // into 0x80030005.
    return x == 0 ? S_OK : static_cast<HRESULT>((x & 0xFFFFu) | (FACILITY_STORAGE << 16) | 0x80000000u);
}

// Per-thread last error, as GetLastError/SetLastError keep it.
DWORD GetLastError();
// Code that fails with HRESULT_FROM_WIN32(GetLastError()) relies on a nonzero number having been
// stored, because 0 converts to S_OK and the failure would read as success.
void SetLastError(DWORD error);
// Win32 error number for a POSIX errno value.
DWORD Win32ErrorFromErrno(int err);
// The system's words for the error a failed result stands for, as strerror
// gives them for the errno value of the Win32 error number that a FACILITY_WIN32
// or FACILITY_STORAGE result carries ("No space left on device" for a full
// disk); null for a result that carries none of these.
const char* SystemMessageOf(HRESULT hr);
