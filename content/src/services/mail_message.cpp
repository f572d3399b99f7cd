// The e-mailer's message (see mail_message.h).
#include "services/mail_message.h"

#include <platform/hresult.h>
#include <platform/text.h>

#include <ctime>
#include <locale.h>

namespace dovrik {

namespace {

bool HasLineBreak(const std::wstring& text)
{
    return text.find_first_of(L"\r\n") != std::wstring::npos;
}

std::wstring Joined(const std::vector<CKQMailRecipient>& list)
{
    std::wstring text;
    for (const CKQMailRecipient& r : list) {
        if (!text.empty())
            text += L',';
        text += r.Text();
    }
    return text;
}

} // namespace

HRESULT CKQMailRecipient::Parse(const std::wstring& text)
{
    m_address.clear();
    m_name.clear();
    // A line break would let the text end the SMTP command or header line it is put in.
    if (HasLineBreak(text))
        return E_INVALIDARG;
    const auto open = text.find(L'<');
    if (open == std::wstring::npos) {
        m_address = text;
        return S_OK;
    }
    const auto close = text.find(L'>');
    if (close == std::wstring::npos || close < open)
        return E_INVALIDARG;
    m_address = text.substr(open + 1, close - open - 1);
    m_name = text.substr(0, open);
    return S_OK;
}

std::wstring CKQMailRecipient::Text() const
{
    if (IsEmpty())
        return {};
    return L"\"" + m_name + L"\"<" + m_address + L">";
}

bool CKQMailMessage::HasRecipients() const
{
    return !m_to.empty() || !m_cc.empty() || !m_bcc.empty();
}

void CKQMailMessage::ClearHeader()
{
    m_header.clear();
}

void CKQMailMessage::BuildHeader()
{
    m_header += L"Date: " + MailDate() + L"\r\n";
    if (!m_from.IsEmpty())
        m_header += L"From: " + m_from.Text() + L"\r\n";
    if (!m_to.empty())
        m_header += L"To: " + Joined(m_to) + L"\r\n";
    if (!m_cc.empty())
        m_header += L"Cc: " + Joined(m_cc) + L"\r\n";
    if (!m_subject.empty())
        m_header += L"Subject: " + m_subject + L"\r\n";
    m_header += L"X-Mailer: KQEmailer\r\n";
}

void CKQMailMessage::EndHeader()
{
    m_header += L"\r\n";
}

void CKQMailMessage::PrepareBody()
{
    StuffBody(m_body);
}

HRESULT CKQMailMessage::AddRecipients(const std::wstring& list, long kind)
{
    std::vector<CKQMailRecipient>* target = kind == 0 ? &m_to : kind == 1 ? &m_cc : kind == 2 ? &m_bcc : nullptr;
    if (!target)
        return S_OK;
    std::vector<std::wstring> tokens;
    if (list.find_first_of(L",;") == std::wstring::npos) {
        tokens.push_back(list);
    } else {
        std::size_t start = 0;
        while (start <= list.size()) {
            const auto end = std::min(list.find_first_of(L",;", start), list.size());
            if (end > start)
                tokens.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const std::wstring& token : tokens) {
        CKQMailRecipient recipient;
        if (HRESULT hr = recipient.Parse(token); FAILED(hr))
            return hr;
        target->push_back(recipient);
    }
    return S_OK;
}

HRESULT CKQMailMessage::SetFrom(const std::wstring& sender)
{
    return m_from.Parse(sender);
}

HRESULT CKQMailMessage::SetSubject(const std::wstring& text)
{
    if (HasLineBreak(text))
        return E_INVALIDARG;
    m_subject = text;
    return S_OK;
}

void CKQMailMessage::ClearRecipients()
{
    m_to.clear();
    m_cc.clear();
    m_bcc.clear();
}

const std::wstring& CKQMailMessage::GetHeaderText()
{
    ClearHeader();
    BuildHeader();
    EndHeader();
    return m_header;
}

const std::wstring& CKQMailMessage::GetBodyText()
{
    PrepareBody();
    return m_body;
}

std::wstring MailDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local))
        return {};
    // Day and month names are English whatever the user's locale.
    locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
    if (!c)
        return {};
    char text[128] = {};
    const std::size_t length = strftime_l(text, sizeof text, "%a, %d %b %Y %H:%M:%S %z", &local, c);
    freelocale(c);
    return length ? platform::FromUtf8(text) : std::wstring();
}

void StuffBody(std::wstring& body)
{
    if (body.empty()) {
        body = L"\r\n";
        return;
    }
    if (body.size() < 2 || body.compare(body.size() - 2, 2, L"\r\n") != 0)
        body += L"\r\n";
    // Every line that starts with a dot gets one more: the server takes one
    // leading dot off each line, and a lone dot would end the message.
    std::wstring stuffed;
    stuffed.reserve(body.size() + 16);
    bool lineStart = true;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (lineStart && body[i] == L'.')
            stuffed += L'.';
        stuffed += body[i];
        lineStart = body[i] == L'\n' && i > 0 && body[i - 1] == L'\r';
    }
    body.swap(stuffed);
}

} // namespace dovrik
