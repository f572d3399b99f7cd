// The session calls of the OMF toolkit as the interchange library makes them.
// The stand-in records each call; statuses are 0 for success.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using omfErr_t = std::int32_t;
constexpr omfErr_t OM_ERR_NONE = 0;
// The status a call answers when a test made it fail.
constexpr omfErr_t OM_ERR_BADSESSIONOPEN = 25;

using omfUInt16 = std::uint16_t;
using omfInt32 = std::int32_t;
using omfProperty_t = std::uint32_t;
using omfCodecID_t = const char*;

struct omfProductVersion_t {
    omfUInt16 major = 0;
    omfUInt16 minor = 0;
    omfUInt16 tertiary = 0;
    omfUInt16 patchLevel = 0;
    omfInt32 type = 0;
};

struct omfProductIdentification_t {
    char* companyName = nullptr;
    char* productName = nullptr;
    char* productVersionString = nullptr;
    omfInt32 productID = 0;
    char* platform = nullptr;
    omfProductVersion_t productVersion;
};

struct omfSessionRecord;
using omfSessionHdl_t = omfSessionRecord*;

// Codecs the editing system's OMF files use.
inline constexpr omfCodecID_t omfCodecVrJPED = "VrJPED";
inline constexpr omfCodecID_t omfCodecVornJFIF = "VornJFIF";

omfErr_t omfsBeginSession(const omfProductIdentification_t* identification, omfSessionHdl_t* session);
omfErr_t omfsEndSession(omfSessionHdl_t session);
omfErr_t omfsNewClass(omfSessionHdl_t session, omfInt32 classType, omfInt32 version, const char* className,
                      const char* superClass);
omfErr_t omfsRegisterProp(omfSessionHdl_t session, omfProperty_t property, omfInt32 version, const char* name,
                          const char* className, omfInt32 type, omfInt32 behaviour);
omfErr_t omfmInit(omfSessionHdl_t session);
omfErr_t omfmRegisterCodec(omfSessionHdl_t session, omfCodecID_t codec, omfInt32 flags);

namespace plimsol {

// One line per call since the last clear: the call's name and its arguments.
std::vector<std::string> RecordedCalls();
void ClearRecord();
// Makes every later call of that name answer OM_ERR_BADSESSIONOPEN; an empty name stops it.
void FailCall(const std::string& name);

} // namespace plimsol
