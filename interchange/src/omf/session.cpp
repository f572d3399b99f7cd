#include "tessel/omf/session.h"

#include <plimsol/omf_toolkit.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>

namespace KO {
namespace {

constexpr std::size_t kTextBufferSize = 260;

struct Session {
    omfSessionHdl_t handle = nullptr;
    std::unique_ptr<char[]> company;
    std::unique_ptr<char[]> product;
    std::unique_ptr<char[]> version;
    std::unique_ptr<char[]> versionCopy;
};

VendorProperties g_vendor;
bool g_vendorRegistered = false;

Session& State()
{
    static Session session;
    return session;
}

// The text in the C runtime's multibyte form, cut to 259 bytes and terminated.
std::unique_ptr<char[]> NarrowBuffer(const wchar_t* text)
{
    auto buffer = std::make_unique<char[]>(kTextBufferSize);
    const std::size_t written = std::wcstombs(buffer.get(), text, kTextBufferSize - 1);
    buffer[written == static_cast<std::size_t>(-1) ? 0 : written] = '\0';
    return buffer;
}

} // namespace

std::recursive_mutex& SessionLock()
{
    static std::recursive_mutex lock;
    return lock;
}

omfSessionHdl_t SessionHandle()
{
    return State().handle;
}

const VendorProperties& Vendor()
{
    return g_vendor;
}

HRESULT RegisterVendorProperties()
{
    if (g_vendorRegistered)
        return S_OK;
    struct Row {
        const char* name;
        const char* className;
        omfType_t type;
        bool optional;
        omfProperty_t VendorProperties::*handle;
    };
    using V = VendorProperties;
    static const Row rows[] = {
        {"AppCode", "MOBJ", 23, true, &V::appCode},
        {"XG:Intermediate", "MDES", 2, true, &V::intermediate},
        {"TMXVersion", "MDES", 24, true, &V::descriptorTmx},
        {"TMXVersion", "MDFL", 24, true, &V::fileTmx},
        {"dataOffset", "MDFL", 9, true, &V::dataOffset},
        {"Uniformness", "DIDD", 2, false, &V::uniformness},
        {"DIDImageSize", "DIDD", 9, false, &V::imageSize},
        {"FrameIndexByteOrder", "DIDD", 15, false, &V::frameIndexByteOrder},
        {"FrameSampleSize", "DIDD", 9, false, &V::frameSampleSize},
        {"DIDDFrameSampleSize", "DIDD", 9, true, &V::didFrameSampleSize},
        {"FirstFrameOffset", "DIDD", 9, true, &V::firstFrameOffset},
        {"TMXVersion", "DIDD", 24, true, &V::imageTmx},
        {"DIDResolutionID", "DIDD", 9, false, &V::resolutionID},
        {"DIDCompressMethod", "DIDD", 13, false, &V::compressMethod},
        {"FirstFrameOffset", "DIDD", 9, true, &V::firstFrameOffset2},
        {"ComponentWidth", "CDCI", 9, false, &V::componentWidth},
        {"HorizontalSubsampling", "CDCI", 21, false, &V::horizontalSubsampling},
        {"ColorSiting", "CDCI", 42, true, &V::colorSiting},
        {"BlackReferenceLevel", "CDCI", 21, true, &V::blackReferenceLevel},
        {"WhiteReferenceLevel", "CDCI", 21, true, &V::whiteReferenceLevel},
        {"ColorRange", "CDCI", 21, true, &V::colorRange},
        {"PaddingBits", "CDCI", 15, true, &V::paddingBits},
        {"VerticalSubsampling", "CDCI", 9, true, &V::verticalSubsampling},
        {"TMXVersion", "CDCI", 24, true, &V::cdciTmx},
        {"MinorVersion", nullptr, 3, true, &V::minorVersion},
        {"JPED:OffsetToFrameIndexes", nullptr, 50, true, &V::offsetToFrameIndexes},
    };
    VendorProperties made;
    for (const Row& row : rows)
        if (omfsRegisterDynamicProp(State().handle, 2, row.name, row.className, row.type, row.optional ? 1 : 0,
                                    &(made.*row.handle)) != OM_ERR_NONE)
            return E_UNEXPECTED;
    g_vendor = made;
    g_vendorRegistered = true;
    return S_OK;
}

VersionNumbers ParseVersionText(const char* text)
{
    VersionNumbers numbers;
    if (!text)
        return numbers;
    std::string copy(text);
    char* rest = nullptr;
    const char* tokens[4] = {};
    int count = 0;
    for (char* token = strtok_r(copy.data(), ".", &rest); token && count < 4; token = strtok_r(nullptr, ".", &rest))
        tokens[count++] = token;
    if (tokens[0])
        numbers.major = static_cast<unsigned short>(std::atoi(tokens[0]));
    if (tokens[1])
        numbers.minor = static_cast<unsigned short>(std::atoi(tokens[1]));
    if (tokens[3])
        numbers.tertiary = static_cast<unsigned short>(std::atoi(tokens[3]));
    return numbers;
}

HRESULT InitializeOMF()
{
    Session& session = State();
    session.company = NarrowBuffer(L"Vorn");
    session.product = NarrowBuffer(L"Vorn Bramel");
    session.version = NarrowBuffer(L"10.5");
    session.versionCopy = NarrowBuffer(L"10.5");

    const VersionNumbers numbers = ParseVersionText(session.versionCopy.get());
    omfProductIdentification_t identification;
    identification.companyName = session.company.get();
    identification.productName = session.product.get();
    identification.productVersionString = session.version.get();
    identification.productID = 465;
    static char platformName[] = "Windows NT";
    identification.platform = platformName;
    identification.productVersion = {numbers.major, numbers.minor, numbers.tertiary, 0, 1};

    if (omfsBeginSession(&identification, &session.handle) != OM_ERR_NONE)
        return E_UNEXPECTED;
    // The two class declarations may already be known to the toolkit; their status is not looked at.
    omfsNewClass(session.handle, 0, 1, "NETL", "LOCR");
    omfsNewClass(session.handle, 0, 1, "GMFL", "MDES");
    if (omfsRegisterProp(session.handle, 0x40000001, 1, "UserAttributes", "CPNT", 12, 1) != OM_ERR_NONE ||
        omfmInit(session.handle) != OM_ERR_NONE ||
        omfmRegisterCodec(session.handle, omfCodecVrJPED, 0) != OM_ERR_NONE ||
        omfmRegisterCodec(session.handle, omfCodecVornJFIF, 0) != OM_ERR_NONE)
        return E_UNEXPECTED;
    return S_OK;
}

HRESULT TerminateOMF()
{
    Session& session = State();
    omfsEndSession(session.handle);
    session.handle = nullptr;
    g_vendorRegistered = false;
    session.company.reset();
    session.product.reset();
    session.version.reset();
    session.versionCopy.reset();
    return S_OK;
}

} // namespace KO
