// The message the e-mailer composes: recipients, sender, subject, body, and
// the header and dot-stuffed body it sends.
#pragma once

#include <platform/hresult.h>
#include <platform/wintypes.h>

#include <string>
#include <vector>

namespace dovrik {

class CKQMailRecipient {
public:
    virtual ~CKQMailRecipient() = default;
    // E_INVALIDARG (both parts emptied) for a '>' before the '<', a missing
    // '>', or a line break anywhere.
    HRESULT Parse(const std::wstring& text);
    bool IsEmpty() const { return m_address.empty() && m_name.empty(); }
    // "\"name\"<address>", or empty when both parts are.
    std::wstring Text() const;

    std::wstring m_address;
    std::wstring m_name;
};

class CKQMailMessage {
public:
    virtual ~CKQMailMessage() = default;
    virtual bool HasRecipients() const;
    virtual void ClearHeader();
    virtual void BuildHeader();
    virtual void EndHeader();
    virtual void PrepareBody();

    // Kind 0 To, 1 Cc, 2 Bcc; any other kind adds nothing. The first address
    // that cannot be parsed stops the list and is the result.
    HRESULT AddRecipients(const std::wstring& list, long kind);
    HRESULT SetFrom(const std::wstring& sender);
    // E_INVALIDARG for a line break, which would end the header line.
    HRESULT SetSubject(const std::wstring& text);
    void SetBody(const std::wstring& text) { m_body = text; }
    void ClearRecipients();
    const std::wstring& GetHeaderText();
    const std::wstring& GetBodyText();
    const std::wstring& GetFromAddress() const { return m_from.m_address; }

    std::vector<CKQMailRecipient> m_to;
    std::vector<CKQMailRecipient> m_cc;
    std::vector<CKQMailRecipient> m_bcc;
    CKQMailRecipient m_from;
    std::wstring m_subject;
    std::wstring m_body;
    std::wstring m_header;
};

// The Date header's value: RFC 5322 ("Fri, 18 Dec 2026 05:11:09 +0000") in
// the C locale, from local time; empty when the time cannot be had.
std::wstring MailDate();
// Dot-stuffs a body in place for the DATA phase.
void StuffBody(std::wstring& body);

} // namespace dovrik
