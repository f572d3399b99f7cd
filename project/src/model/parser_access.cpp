#include "parser_access.h"

#include <quaymark/name_helpers.h>
#include <quaymark/source_info_reader.h>

#include <corbel/generic_objects.h>
#include <platform/file.h>

namespace Quaymark {

HRESULT OpenParserForFile(const wchar_t* path, ULONG mode, platform::ComPtr<IKQMediaFileParser>& parser,
                          GUID* parserClass, bool fileMustExist)
{
    if (!path || (fileMustExist && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES))
        return E_FAIL;
    GUID clsid{};
    if (HRESULT hr = FindParserForFile(path, &clsid); FAILED(hr))
        return hr;
    platform::ComPtr<IKQMediaFileParser> made;
    if (HRESULT hr = KQCoCreateInstance(clsid, IID_IKQMediaFileParser, made.put_void()); FAILED(hr))
        return hr;
    if (!made)
        return E_FAIL;
    if (HRESULT hr = made->OpenFile(path, mode); FAILED(hr))
        return hr;
    parser = std::move(made);
    if (parserClass)
        *parserClass = clsid;
    return S_OK;
}

HRESULT GetSingleImageStream(IKQMediaFileParser* parser, platform::ComPtr<IKQImageStreamParser>& stream)
{
    // The presence answer may be a count (a layered still offers its selected
    // picture first, then each layer); the clip reads stream 0 in every case.
    BOOL count = 0;
    if (HRESULT hr = parser->HasStream(KQ_STREAM_IMAGE, &count); FAILED(hr))
        return hr;
    if (count < 1)
        return E_FAIL;
    platform::ComPtr<IKQImageStreamParser> made;
    if (HRESULT hr = parser->GetStreamParser(KQ_STREAM_IMAGE, 0, IID_IKQImageStreamParser, made.put_void()); FAILED(hr))
        return hr;
    if (!made)
        return E_FAIL;
    stream = std::move(made);
    return S_OK;
}

bool LoadRedSideFile(IKQParserFileSettings* settings, const std::wstring& clipPath)
{
    if (SUCCEEDED(settings->LoadSettingsFile(GetRMDFilePath(clipPath).c_str())))
        return true;
    return SUCCEEDED(settings->LoadSettingsFile(GetRSXFilePath(clipPath).c_str()));
}

void ReleaseStreamAndParser(IKQImageStreamParser*& stream, IKQMediaFileParser*& parser)
{
    if (stream) {
        stream->Release();
        stream = nullptr;
    }
    if (parser) {
        parser->Release();
        parser = nullptr;
    }
}

void RefreshR3DDecodeSettings(IKQMediaFileParser*& parser)
{
    auto red = QueryFace<IKQRedParser>(parser, IID_IKQRedParser);
    if (!red)
        return;
    red->ResetDecodeSettings();
    red->ApplyDecodeSettings();
    RedDecodeSettingsRecord settings;
    auto* record = reinterpret_cast<tagKQRedDecodeSettings*>(settings.data());
    if (FAILED(red->GetDecodeSettings(record)))
        return;
    settings.SetInt(kRedWrittenFlagOffset, 1);
    red->SetDecodeSettings(record);
}

} // namespace Quaymark
