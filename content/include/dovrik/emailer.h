// The e-mailer: sends one plain-text message at a time to an SMTP server.
// A client initialises it with the server's host name, fills in sender,
// recipients, subject and body, and calls Send; every failure is also written
// to the event log (category 19). Created per request (KQCoCreateInstance
// with CLSID_KQEmailer).
#pragma once

#include <platform/com.h>
#include <platform/guid.h>

// {AB073CE2-0CF1-11D5-B4F8-009027BC382E}
DEFINE_GUID(CLSID_KQEmailer, 0xAB073CE2, 0x0CF1, 0x11D5, 0xB4, 0xF8, 0x00, 0x90, 0x27, 0xBC, 0x38, 0x2E);
// {AB073CE1-0CF1-11D5-B4F8-009027BC382E}
DEFINE_GUID(IID_IKQEmailer, 0xAB073CE1, 0x0CF1, 0x11D5, 0xB4, 0xF8, 0x00, 0x90, 0x27, 0xBC, 0x38, 0x2E);

// Recipient kinds of AddRecipients.
constexpr long KQ_MAIL_TO = 0;
constexpr long KQ_MAIL_CC = 1;
constexpr long KQ_MAIL_BCC = 2;

// Events the e-mailer reports (category 19).
constexpr DWORD KQ_MAIL_EVENT_RECIPIENTS = 0xC00A0001; // the list text
constexpr DWORD KQ_MAIL_EVENT_SENDER = 0xC00A0002;     // the sender text
constexpr DWORD KQ_MAIL_EVENT_CONNECT = 0xC00A0003;    // nothing, or the server name
constexpr DWORD KQ_MAIL_EVENT_REPLY = 0xC00A0004;      // command, expected code, reply
constexpr DWORD KQ_MAIL_EVENT_SEND = 0xC00A0005;
constexpr WORD KQ_MAIL_EVENT_CATEGORY = 19;

struct IKQEmailer : IUnknown {
    // The server is a host name, optionally followed by ":port" (default 25).
    STDMETHOD(Initialize)(BSTR server) PURE;
    STDMETHOD(Terminate)() PURE;
    // Addresses separated by ',' or ';', each "address" or "name<address>".
    STDMETHOD(AddRecipients)(BSTR list, long kind) PURE;
    STDMETHOD(ClearRecipients)() PURE;
    STDMETHOD(SetFrom)(BSTR sender) PURE;
    STDMETHOD(SetSubject)(BSTR text) PURE;
    STDMETHOD(SetBody)(BSTR text) PURE;
    STDMETHOD(Connect)() PURE;
    STDMETHOD(Send)() PURE;
    STDMETHOD(Disconnect)() PURE;

protected:
    ~IKQEmailer() = default;
};
