// The e-mailer object (see dovrik/emailer.h) and its SMTP connection.
#pragma once

#include "owned_face.h"
#include "services/mail_message.h"

#include <corbel/com_object.h>
#include <corbel/event_log_manager.h>
#include <dovrik/emailer.h>

#include <memory>
#include <string>
#include <vector>

namespace dovrik {

// Collects the bytes of one SMTP reply. A reply is whole when it ends with
// CR LF and its last line is not a continuation ("250-..."); one that grows
// beyond 64 KiB without ending is refused.
class CSmtpReply {
public:
    enum class State { Incomplete, Complete, TooLong };
    State Append(const char* bytes, std::size_t count);
    const std::string& Text() const { return m_text; }
    // The number in the first three characters, 0 when there is none.
    int Code() const;
    void Clear() { m_text.clear(); }

private:
    std::string m_text;
};

// How long a connect, a send or a wait for a reply may take (30 s; tests shorten it).
void SetMailTimeout(DWORD milliseconds);

class CKQEmailer : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQEmailer() : m_xEmailer(this) {}
    ~CKQEmailer() override;
    CKQEmailer(const CKQEmailer&) = delete;
    CKQEmailer& operator=(const CKQEmailer&) = delete;

private:
    class XEmailer final : public COwnedFace<CKQEmailer, IKQEmailer, IID_IKQEmailer> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Initialize(BSTR server) override;
        STDMETHODIMP Terminate() override;
        STDMETHODIMP AddRecipients(BSTR list, long kind) override;
        STDMETHODIMP ClearRecipients() override;
        STDMETHODIMP SetFrom(BSTR sender) override;
        STDMETHODIMP SetSubject(BSTR text) override;
        STDMETHODIMP SetBody(BSTR text) override;
        STDMETHODIMP Connect() override;
        STDMETHODIMP Send() override;
        STDMETHODIMP Disconnect() override;
    };
    friend class XEmailer;

    void Report(DWORD eventId, const std::vector<std::wstring>& strings);
    // Sends the text narrowed to bytes; with an expected code, reads the reply and checks it.
    HRESULT Command(const std::wstring& text, int expected, const wchar_t* label = nullptr);
    HRESULT ReadReply(int expected, const std::wstring& label);
    void CloseSocket();

    XEmailer m_xEmailer;
    bool m_initialised = false;
    bool m_connected = false;
    std::unique_ptr<CKQMailMessage> m_message;
    std::wstring m_server;
    int m_socket = -1;
    platform::ComPtr<IKQEventLogMgr> m_eventLog;
};

} // namespace dovrik
