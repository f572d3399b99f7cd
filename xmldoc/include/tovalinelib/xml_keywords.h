// The names every program spells the same way when it writes or checks one of the
// product's XML files, and the copy of a Qt string into a fixed wide buffer.
#pragma once

#include <QString>

#include <string>

namespace Tovaline {

class XMLKeywords {
public:
    static const std::wstring k_ProjectRootTag;     // "Tovaline_Project"
    static const std::wstring k_ProjectXSDFilename; // "TovalineProject.xsd"
    static const std::wstring k_BatchRootTag;       // "Tovaline_BatchTranscode"
    static const std::wstring k_BatchXSDFilename;   // "TovalineBatchTranscode.xsd"
    static const std::wstring k_VersionTag;         // "Version"
};

// Copies text and a terminating zero into buffer, whose capacity is given in wide
// characters; false, with nothing written, when it does not fit or the buffer is null.
bool QStringToWCharArray(const QString& text, wchar_t* buffer, unsigned int size);

} // namespace Tovaline
