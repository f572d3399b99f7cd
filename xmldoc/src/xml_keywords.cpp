// Names the product's XML files share, and the copy of a Qt string into a wide buffer.
#include <tovalinelib/xml_keywords.h>

namespace Tovaline {

const std::wstring XMLKeywords::k_ProjectRootTag = L"Tovaline_Project";
const std::wstring XMLKeywords::k_ProjectXSDFilename = L"TovalineProject.xsd";
const std::wstring XMLKeywords::k_BatchRootTag = L"Tovaline_BatchTranscode";
const std::wstring XMLKeywords::k_BatchXSDFilename = L"TovalineBatchTranscode.xsd";
const std::wstring XMLKeywords::k_VersionTag = L"Version";

bool QStringToWCharArray(const QString& text, wchar_t* buffer, unsigned int size)
{
    const std::wstring wide = text.toStdWString();
    if (buffer == nullptr || size == 0 || wide.size() >= size)
        return false;
    wide.copy(buffer, wide.size());
    buffer[wide.size()] = L'\0';
    return true;
}

} // namespace Tovaline
