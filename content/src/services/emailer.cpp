// The e-mailer: a blocking SMTP dialogue over a TCP connection, every step
// bounded by a time-out, every failure written to the event log.
#include "services/emailer.h"

#include <corbel/generic_objects.h>

#include <platform/text.h>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>

namespace dovrik {

namespace {

constexpr std::size_t kReplyLimit = 64 * 1024;
constexpr std::size_t kReceiveChunk = 512;
// Longest part of a command, in characters, that is quoted in an event.
constexpr std::size_t kCommandInEvent = 79;
// Atomic because it is shared by all e-mailers in the process. A change applies to deadlines made
// afterwards; a wait in progress keeps its own.
std::atomic<DWORD> g_timeoutMs{30000};

// Waits until the socket is ready for `events`; false at the time-out or on an error.
bool WaitFor(int socket, short events, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // Worked out afresh on each pass, so a signal does not restart the wait: interrupted after
        // 10 s of 30 s, the next poll gets 20 s. Less than a whole millisecond rounds down to 0
        // and counts as the time-out.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{socket, events, 0};
        const int rc = poll(&fd, 1, static_cast<int>(left.count()));
        // A hang-up or socket error also counts as ready, so that the caller's next socket call
        // learns the actual cause.
        if (rc > 0)
            return (fd.revents & (events | POLLHUP | POLLERR)) != 0;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// The steady clock keeps a change of the system time from stretching or cutting a wait. Each call
// starts a full new limit, so a dialogue of many commands may take many times this long in total.
std::chrono::steady_clock::time_point Deadline()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeoutMs.load());
}

// A host name and port from "host" or "host:port".
bool SplitServer(const std::wstring& server, std::string& host, std::string& port)
{
    host = platform::ToUtf8(server);
    port = "25";
    const auto colon = host.rfind(':');
    // Only a single colon separates a port: "mail:2525" gives "mail" and "2525", while "::1" has
    // more than one and stays whole, with port 25.
    if (colon != std::string::npos && host.find(':') == colon) {
        port = host.substr(colon + 1);
        host.resize(colon);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
            return false;
    }
    // Catches an empty server name and also ":25", where nothing is left before the colon.
    return !host.empty();
}

// Tries the resolved addresses in order and returns the first socket that connects, which the
// caller must close, or -1. Each address gets its own deadline.
int ConnectTo(const std::string& host, const std::string& port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return -1;
    int connected = -1;
    for (addrinfo* a = found; a && connected < 0; a = a->ai_next) {
        // Non-blocking mode is what makes the time-outs work: connect, send and recv return at
        // once and WaitFor does the waiting. Close-on-exec keeps the socket out of programs this
        // process starts.
        const int s = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (s < 0)
            continue;
        if (connect(s, a->ai_addr, a->ai_addrlen) == 0) {
            connected = s;
            break;
        }
        int error = 0;
        socklen_t size = sizeof error;
        // A refused connection makes the socket writable too, so SO_ERROR has to confirm success.
        // errno is tested first, before another call can overwrite it.
        if (errno == EINPROGRESS && WaitFor(s, POLLOUT, Deadline()) &&
            getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0) {
            connected = s;
            break;
        }
        // Reached only by a failed attempt; both successes leave the loop above with the socket
        // open.
        close(s);
    }
    freeaddrinfo(found);
    return connected;
}

bool SendAll(int socket, const std::string& bytes)
{
    // One deadline for the whole text, so a peer that takes a few bytes at a time cannot extend
    // it.
    const auto deadline = Deadline();
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // May accept just part of the text, hence the offset. Without MSG_NOSIGNAL, writing to a
        // connection the peer has closed would raise SIGPIPE, which by default ends the process.
        const ssize_t n = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(socket, POLLOUT, deadline))
            continue;
        return false;
    }
    return true;
}

// Characters below 256 become their byte; others a question mark.
std::string Narrow(const std::wstring& text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (wchar_t c : text)
        bytes.push_back(static_cast<unsigned>(c) < 256 ? static_cast<char>(c) : '?');
    return bytes;
}

} // namespace

void SetMailTimeout(DWORD milliseconds)
{
    g_timeoutMs = milliseconds;
}

CSmtpReply::State CSmtpReply::Append(const char* bytes, std::size_t count)
{
    // Tested before appending, so the stored text never exceeds the limit; exactly 64 KiB is still
    // accepted.
    if (m_text.size() + count > kReplyLimit)
        return State::TooLong;
    m_text.append(bytes, count);
    // Looks at the collected text and not at the new bytes, because CR and LF may arrive in
    // separate chunks.
    if (m_text.size() < 2 || m_text.compare(m_text.size() - 2, 2, "\r\n") != 0)
        return State::Incomplete;
    // The last line decides: "250-" continues, "250 " (or a shorter line) ends.
    const auto lastStart = m_text.rfind("\r\n", m_text.size() - 3);
    // The search starts before the final CR LF. In "250-a\r\n250 b\r\n" (14 characters) it starts
    // at 11 and finds the break at 5, so the last line begins at 7 and the character at 10, a
    // space, ends the reply.
    const std::size_t line = lastStart == std::string::npos ? 0 : lastStart + 2;
    // More than five characters means at least four before CR LF, so the fourth belongs to the
    // line. "250\r\n" has five and ends the reply.
    if (m_text.size() - line > 5 && m_text[line + 3] == '-')
        return State::Incomplete;
    return State::Complete;
}

int CSmtpReply::Code() const
{
    int code = 0;
    // Reads the first line of the reply and stops at the first character that is not a digit, so
    // "2x0" gives 2.
    for (std::size_t i = 0; i < 3 && i < m_text.size(); ++i) {
        if (m_text[i] < '0' || m_text[i] > '9')
            break;
        code = code * 10 + (m_text[i] - '0');
    }
    return code;
}

KQ_BEGIN_INTERFACE_MAP(CKQEmailer, CKQCOMObject)
KQ_INTERFACE_PART(CKQEmailer, IID_IKQEmailer, m_xEmailer)
KQ_END_INTERFACE_MAP()

CKQEmailer::~CKQEmailer()
{
    // Terminate says QUIT on an open connection, so destroying the object can block for as long as
    // a send and a reply may take.
    if (m_initialised)
        m_xEmailer.Terminate();
    CloseSocket();
}

void CKQEmailer::CloseSocket()
{
    if (m_socket >= 0)
        close(m_socket);
    // Both fields are reset together: m_connected must never be true without an open socket. That
    // also makes a second call harmless.
    m_socket = -1;
    m_connected = false;
}

void CKQEmailer::Report(DWORD eventId, const std::vector<std::wstring>& strings)
{
    // The log is optional; without one, events are dropped and the mail operations carry on.
    if (!m_eventLog)
        return;
    // These pointers refer to the caller's strings, which outlive the call below.
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& s : strings)
        pointers.push_back(s.c_str());
    m_eventLog->ReportEvent(KQ_MAIL_EVENT_CATEGORY, eventId, pointers.empty() ? nullptr : pointers.data(),
                            static_cast<WORD>(pointers.size()), FALSE, nullptr);
}

HRESULT CKQEmailer::ReadReply(int expected, const std::wstring& label)
{
    if (!m_initialised || !m_connected)
        return E_FAIL;
    CSmtpReply reply;
    // Covers the whole reply, however many chunks it comes in.
    const auto deadline = Deadline();
    char chunk[kReceiveChunk];
    for (;;) {
        if (!WaitFor(m_socket, POLLIN, deadline))
            return HRESULT_FROM_WIN32(ERROR_TIMEOUT);
        const ssize_t n = recv(m_socket, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // Zero means that the server closed the connection before its reply was whole.
        if (n <= 0)
            return E_FAIL;
        const CSmtpReply::State state = reply.Append(chunk, static_cast<std::size_t>(n));
        if (state == CSmtpReply::State::TooLong)
            return E_FAIL;
        if (state == CSmtpReply::State::Complete)
            break;
    }
    // Only the exact code passes. The event gets the command, the expected code and the server's
    // full answer.
    if (reply.Code() != expected) {
        Report(KQ_MAIL_EVENT_REPLY,
               {label.substr(0, kCommandInEvent), std::to_wstring(expected), platform::FromUtf8(reply.Text())});
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CKQEmailer::Command(const std::wstring& text, int expected, const wchar_t* label)
{
    if (!m_initialised || !m_connected)
        return E_FAIL;
    if (text.empty())
        return E_INVALIDARG;
    if (!SendAll(m_socket, Narrow(text))) {
        Report(KQ_MAIL_EVENT_SEND, {});
        return E_FAIL;
    }
    // An expected code of 0 is for text the server does not answer, such as the header and body
    // after DATA; waiting for a reply there would run into the time-out.
    return expected ? ReadReply(expected, label ? label : text) : S_OK;
}

STDMETHODIMP CKQEmailer::XEmailer::Initialize(BSTR server)
{
    CKQEmailer* self = m_owner;
    if (self->m_initialised)
        return S_FALSE;
    if (!server)
        return E_POINTER;
    self->m_eventLog.reset();
    // The result is not checked: if there is no log manager, m_eventLog stays null and Report does
    // nothing.
    KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr, self->m_eventLog.put_void());
    self->m_server = server;
    if (self->m_server.empty())
        return E_INVALIDARG;
    self->m_message = std::make_unique<CKQMailMessage>();
    // Set last, after the message exists. The other methods use m_message without a null test once
    // they have seen this flag, so the two must change together.
    self->m_initialised = true;
    return S_OK;
}

STDMETHODIMP CKQEmailer::XEmailer::Terminate()
{
    CKQEmailer* self = m_owner;
    if (!self->m_initialised)
        return S_FALSE;
    // Has to run while m_initialised is still true, since Disconnect and Command refuse to work
    // without it.
    if (self->m_connected)
        Disconnect();
    // A server that did not take QUIT still loses the connection.
    self->CloseSocket();
    self->m_message.reset();
    self->m_eventLog.reset();
    self->m_initialised = false;
    return S_OK;
}

STDMETHODIMP CKQEmailer::XEmailer::AddRecipients(BSTR list, long kind)
{
    CKQEmailer* self = m_owner;
    if (!self->m_initialised)
        return E_FAIL;
    if (!list)
        return E_POINTER;
    HRESULT hr = self->m_message->AddRecipients(list, kind);
    if (FAILED(hr))
        self->Report(KQ_MAIL_EVENT_RECIPIENTS, {list});
    return hr;
}

STDMETHODIMP CKQEmailer::XEmailer::ClearRecipients()
{
    if (!m_owner->m_initialised)
        return E_FAIL;
    m_owner->m_message->ClearRecipients();
    return S_OK;
}

STDMETHODIMP CKQEmailer::XEmailer::SetFrom(BSTR sender)
{
    CKQEmailer* self = m_owner;
    if (!self->m_initialised)
        return E_FAIL;
    if (!sender)
        return E_POINTER;
    HRESULT hr = self->m_message->SetFrom(sender);
    if (FAILED(hr))
        self->Report(KQ_MAIL_EVENT_SENDER, {sender});
    return hr;
}

STDMETHODIMP CKQEmailer::XEmailer::SetSubject(BSTR text)
{
    if (!m_owner->m_initialised)
        return E_FAIL;
    if (!text)
        return E_POINTER;
    return m_owner->m_message->SetSubject(text);
}

STDMETHODIMP CKQEmailer::XEmailer::SetBody(BSTR text)
{
    if (!m_owner->m_initialised)
        return E_FAIL;
    if (!text)
        return E_POINTER;
    m_owner->m_message->SetBody(text);
    return S_OK;
}

STDMETHODIMP CKQEmailer::XEmailer::Connect()
{
    CKQEmailer* self = m_owner;
    if (!self->m_initialised)
        return E_FAIL;
    if (self->m_connected)
        return S_FALSE;
    std::string host;
    std::string port;
    if (!SplitServer(self->m_server, host, port)) {
        self->Report(KQ_MAIL_EVENT_CONNECT, {self->m_server});
        return E_FAIL;
    }
    self->m_socket = ConnectTo(host, port);
    if (self->m_socket < 0) {
        self->Report(KQ_MAIL_EVENT_CONNECT, {self->m_server});
        return E_FAIL;
    }
    // Must precede the greeting, because ReadReply fails at once on an object that is not
    // connected.
    self->m_connected = true;
    HRESULT hr = self->ReadReply(220, L"Connection");
    if (FAILED(hr)) {
        self->CloseSocket();
        return hr;
    }
    char name[512] = {};
    // The last byte of the zeroed buffer is withheld, so a name cut to fit is still terminated.
    if (gethostname(name, sizeof name - 1) != 0) {
        self->CloseSocket();
        return E_FAIL;
    }
    hr = self->Command(L"HELO " + platform::FromUtf8(name) + L"\r\n", 250);
    if (FAILED(hr))
        self->CloseSocket();
    return hr;
}

STDMETHODIMP CKQEmailer::XEmailer::Send()
{
    CKQEmailer* self = m_owner;
    if (!self->m_initialised)
        return E_FAIL;
    CKQMailMessage& message = *self->m_message;
    if (!message.HasRecipients())
        return E_FAIL;
    // Remembers whether this call made the connection. One that was open before stays open, so
    // that several messages can share it.
    bool opened = false;
    if (!self->m_connected) {
        HRESULT hr = Connect();
        if (FAILED(hr))
            return hr;
        opened = true;
    }
    HRESULT hr = self->Command(L"MAIL FROM: <" + message.GetFromAddress() + L">\r\n", 250);
    // To, Cc and Bcc are alike in the envelope. The first refusal stops the remaining commands, so
    // the message goes to all recipients or is not submitted.
    for (const auto* list : {&message.m_to, &message.m_cc, &message.m_bcc})
        for (const CKQMailRecipient& r : *list)
            if (SUCCEEDED(hr))
                hr = self->Command(L"RCPT TO: <" + r.m_address + L">\r\n", 250);
    if (SUCCEEDED(hr))
        hr = self->Command(L"DATA\r\n", 354);
    // A header or body that did not go out whole must not be ended as a message.
    if (SUCCEEDED(hr))
        hr = self->Command(message.GetHeaderText(), 0);
    if (SUCCEEDED(hr))
        hr = self->Command(message.GetBodyText(), 0);
    // The leading CR LF puts the dot on a line of its own, which is how SMTP marks the end of a
    // message.
    if (SUCCEEDED(hr))
        hr = self->Command(L"\r\n.\r\n", 250);
    // The result is ignored, so the caller gets the failure that stopped the message and not the
    // outcome of the reset.
    if (FAILED(hr) && self->m_connected)
        self->Command(L"RSET\r\n", 250);
    if (opened) {
        if (HRESULT closed = Disconnect(); FAILED(closed))
            hr = closed;
    }
    return hr;
}

STDMETHODIMP CKQEmailer::XEmailer::Disconnect()
{
    CKQEmailer* self = m_owner;
    if (!self->m_initialised)
        return E_FAIL;
    if (!self->m_connected)
        return S_FALSE;
    HRESULT hr = self->Command(L"QUIT\r\n", 221);
    // The socket is closed only when the server confirms QUIT; otherwise the object stays
    // connected and Terminate does the closing.
    if (SUCCEEDED(hr))
        self->CloseSocket();
    return hr;
}

} // namespace dovrik
