// A media-graph source node over an open file parser: the settings dialogs
// connect a preview to its "Out" port and see frame 0 of the file, centred in
// the project's frame world, change as their settings reach the parser.
#pragma once

#include <corbel/parser_interfaces.h>

#include <corbel/content.h>
#include <corbel/media_node.h>
#include <corbel/time_window.h>

#include <kestral/time_span.h>
#include <platform/com.h>
#include <platform/simple_object.h>

#include <mutex>

namespace harlen {

class CFileParserOp final : public platform::RefCounted<IKQMediaNode, IKQRequestData, IKQTimeSpan, IKQContentProvider> {
public:
    // One reference for the caller; E_OUTOFMEMORY or the port's failure with nothing made.
    static HRESULT CreateInstance(CFileParserOp** out);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQMediaNode
    STDMETHODIMP GetInfo(tagKQMEDIANODEINFO* info) override;
    STDMETHODIMP FindMediaPort(const wchar_t* name, REFIID riid, void** out) override;
    STDMETHODIMP EnumMediaPorts(ULONG which, REFIID riid, IEnumUnknown** out) override;
    STDMETHODIMP CreateMediaPort(const wchar_t* name, ULONG a, ULONG b, void** out) override;
    STDMETHODIMP DeleteMediaPort(const wchar_t* name) override;
    STDMETHODIMP OnConnectMediaPort(IUnknown* port) override;
    STDMETHODIMP OnDisconnectMediaPort(IUnknown* port) override;
    STDMETHODIMP Validate() override;
    STDMETHODIMP SetDefaults() override;

    // IKQRequestData
    STDMETHODIMP RequestData(IUnknown* requester, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data) override;

    // IKQTimeSpan
    STDMETHODIMP GetStart(double* start) override;
    STDMETHODIMP SetStart(double start) override;
    STDMETHODIMP GetDuration(double* duration) override;
    STDMETHODIMP SetDuration(double duration) override;

    // IKQContentProvider (the content-accessor face)
    STDMETHODIMP GetContent(REFIID riid, void** out) override;

    // Owner operations of the dialogs. The parser must offer an image stream.
    HRESULT SetParser(IKQMediaFileParser* parser);
    // The parser takes the settings; the graph then hears that the output changed.
    HRESULT SetSettings(const void* blob, ULONG size);
    CKQPortOut* OutputPort() const { return m_port; }

private:
    CFileParserOp();
    ~CFileParserOp();
    CFileParserOp(const CFileParserOp&) = delete;
    CFileParserOp& operator=(const CFileParserOp&) = delete;

    HRESULT RequestImage(const tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data);
    HRESULT RequestExpression(tagKQGRAPHDATA* data);

    // Serialises parser replacement, settings and frame reads: the dialog's
    // thread and the graph's pulling thread both reach the parser.
    std::mutex m_lock;
    CKQPortOut* m_port = nullptr;
    CKQTimeSpan m_span = CKQTimeSpan::Huge;
    LONG m_frame = 0;
    LONG m_fieldDominance = 0;
    double m_worldWidth = 0;
    double m_worldHeight = 0;
    tagKQImageStreamFormat m_format{};
    IKQMediaFileParser* m_parser = nullptr;
    IKQImageStreamParser* m_stream = nullptr;
};

} // namespace harlen
