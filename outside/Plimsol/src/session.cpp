/*
 * Answers the toolkit's session and registration calls by logging them as text in one process-wide
 * record and returning success, unless FailCall has named the call. Tests set the failure first,
 * run their code and then read RecordedCalls. Two calls reach further than the record:
 * omfsNewClass declares the class in the store's registry, and omfsRegisterDynamicProp takes its
 * handle from there. One lock guards the record, so calls may come from several threads.
 */
#include "plimsol/omf_toolkit.h"

#include "store.h"

#include <mutex>
#include <sstream>

// A session holds nothing yet; the handle only tells an open session from none.
struct omfSessionRecord {
    int calls = 0;
};

namespace plimsol {
namespace {

struct Record {
    std::mutex lock;
    std::vector<std::string> calls;
    // Holds one name at a time: a new FailCall replaces the last one, and ClearRecord leaves it
    // set.
    std::string failing;
};

Record& State()
{
    // Built on first use, which the language makes thread-safe, so no start-up order matters.
    static Record record;
    return record;
}

const char* Text(const char* text)
{
    return text ? text : "(null)";
}

// Appends the call and answers the status a test chose for it.
omfErr_t Note(const std::string& name, const std::string& arguments)
{
    Record& record = State();
    std::lock_guard<std::mutex> hold(record.lock);
    // Logged before the status is chosen, so a call that is made to fail still shows up in the
    // record.
    record.calls.push_back(name + "(" + arguments + ")");
    return record.failing == name ? OM_ERR_BADSESSIONOPEN : OM_ERR_NONE;
}

} // namespace

bool Failing(const std::string& name)
{
    std::lock_guard<std::mutex> hold(State().lock);
    return State().failing == name;
}

std::vector<std::string> RecordedCalls()
{
    std::lock_guard<std::mutex> hold(State().lock);
    // The copy is made while the lock is still held, so the caller's list can't change under it.
    return State().calls;
}

void ClearRecord()
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().calls.clear();
}

void FailCall(const std::string& name)
{
    std::lock_guard<std::mutex> hold(State().lock);
    State().failing = name;
}

} // namespace plimsol

omfErr_t omfsBeginSession(const omfProductIdentification_t* identification, omfSessionHdl_t* session)
{
    std::ostringstream args;
    if (identification) {
        const omfProductVersion_t& v = identification->productVersion;
        args << plimsol::Text(identification->companyName) << ", " << plimsol::Text(identification->productName) << ", "
             << plimsol::Text(identification->productVersionString) << ", " << identification->productID << ", "
             << plimsol::Text(identification->platform) << ", " << v.major << "." << v.minor << "." << v.tertiary << "."
             << v.patchLevel << " type " << v.type;
    }
    // A null identification is logged with empty parentheses.
    const omfErr_t status = plimsol::Note("omfsBeginSession", args.str());
    // The record is allocated only for a caller that can receive it, and omfsEndSession must free
    // it.
    if (session)
        *session = status == OM_ERR_NONE ? new omfSessionRecord : nullptr;
    return status;
}

omfErr_t omfsEndSession(omfSessionHdl_t session)
{
    const omfErr_t status = plimsol::Note("omfsEndSession", session ? "session" : "null");
    // The session is freed even when the call is told to fail, so the handle is dead either way.
    // Deleting null does nothing.
    delete session;
    return status;
}

omfErr_t omfsNewClass(omfSessionHdl_t session, omfInt32 classType, omfInt32 version, const char* className,
                      const char* superClass)
{
    std::ostringstream args;
    args << (session ? "session" : "null") << ", " << classType << ", " << version << ", " << plimsol::Text(className)
         << ", " << plimsol::Text(superClass);
    const omfErr_t status = plimsol::Note("omfsNewClass", args.str());
    // A failed call or a missing name leaves the class undeclared, although the attempt has been
    // logged.
    if (status == OM_ERR_NONE && className && superClass)
        plimsol::detail::DeclareClass(className, superClass);
    return status;
}

omfErr_t omfsRegisterProp(omfSessionHdl_t session, omfProperty_t property, omfInt32 version, const char* name,
                          const char* className, omfInt32 type, omfInt32 behaviour)
{
    std::ostringstream args;
    // Hex is switched off again after the property, or the later numbers would follow it: a
    // version of 10 would read as A.
    args << (session ? "session" : "null") << ", 0x" << std::hex << std::uppercase << property << std::dec << ", "
         << version << ", " << plimsol::Text(name) << ", " << plimsol::Text(className) << ", " << type << ", "
         << behaviour;
    return plimsol::Note("omfsRegisterProp", args.str());
}

omfErr_t omfmInit(omfSessionHdl_t session)
{
    return plimsol::Note("omfmInit", session ? "session" : "null");
}

omfErr_t omfmRegisterCodec(omfSessionHdl_t session, omfCodecID_t codec, omfInt32 flags)
{
    std::ostringstream args;
    args << (session ? "session" : "null") << ", " << plimsol::Text(codec) << ", " << flags;
    return plimsol::Note("omfmRegisterCodec", args.str());
}

omfErr_t omfsRegisterDynamicProp(omfSessionHdl_t session, omfInt32, const char* name, const char* className,
                                 omfType_t type, omfBool, omfProperty_t* handle)
{
    // Not recorded: the OMF layer registers its properties at every open, and
    // a record that grew with each file would never shrink.
    if (plimsol::Failing("omfsRegisterDynamicProp"))
        return OM_ERR_BADSESSIONOPEN;
    // A missing name or handle gives the same status as a missing session, while a null class name
    // is accepted and registered as empty.
    if (!session || !name || !handle)
        return OM_ERR_NO_SESSION;
    // One handle per name, class and type: every open registers the same
    // properties again, and handles other threads hold must stay valid.
    *handle = plimsol::detail::RegisterDynamic(name, className ? className : "", type);
    return OM_ERR_NONE;
}
