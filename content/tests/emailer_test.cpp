// The e-mailer against a small SMTP server of the test's own on 127.0.0.1:
// what reaches the server, what the event log records, and the time-outs.
#include "content_test_support.h"

#include "services/emailer.h"

#include <corbel/event_log_manager.h>

#include <platform/event_log.h>
#include <platform/text.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>

using platform::ComPtr;

namespace {

// Answers one connection: a greeting, then a reply per command (by its first
// word; "RCPT" can be answered differently), the DATA phase collected until
// its ending line. With `silent` it accepts and never says anything.
class FakeSmtpServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back. The
    // socket listens from here on, so a client may connect before the thread reaches accept.
    explicit FakeSmtpServer(std::string greeting = "220 fake ready\r\n", bool silent = false)
        : m_greeting(std::move(greeting)), m_silent(silent)
    {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        socklen_t size = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_replies = {{"HELO", "250 hello\r\n"}, {"MAIL", "250 ok\r\n"},    {"RCPT", "250 ok\r\n"},
                     {"DATA", "354 go on\r\n"}, {"RSET", "250 reset\r\n"}, {"QUIT", "221 bye\r\n"}};
    }
    // Shutting the listener down wakes a thread still blocked in accept; without that, join would
    // hang when no client ever came. The descriptor is closed only after the join, while no thread
    // can still be using it.
    ~FakeSmtpServer()
    {
        shutdown(m_listener, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        close(m_listener);
    }
    // Call this before Start: the serving thread reads the map without a lock.
    void Reply(const std::string& command, const std::string& reply) { m_replies[command] = reply; }
    void Start()
    {
        m_thread = std::thread([this] { Serve(); });
    }
    std::wstring Address() const { return L"127.0.0.1:" + std::to_wstring(m_port); }
    // Wait here before reading commands or data, which the serving thread fills without a lock. It
    // returns once the client has sent QUIT or closed the connection.
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Each command is kept with its CRLF; a bare "." marks the end of a message.
    std::vector<std::string> commands;
    // Message lines as they came over the wire, with doubled dots still in place and without the
    // ending line.
    std::string data;

private:
    // Reads byte by byte so that nothing after the CRLF is taken from the socket. Only CRLF ends a
    // line; a closed connection or an error gives false.
    static bool ReadLine(int s, std::string& line)
    {
        line.clear();
        char c;
        while (recv(s, &c, 1, 0) == 1) {
            line += c;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                return true;
        }
        return false;
    }
    void Serve()
    {
        const int s = accept(m_listener, nullptr, nullptr);
        if (s < 0)
            return;
        if (m_silent) {
            char c;
            // Whatever the client sends is thrown away until it closes its end, so the thread ends
            // only when the client gives up.
            while (recv(s, &c, 1, 0) == 1) {
            }
            close(s);
            return;
        }
        send(s, m_greeting.data(), m_greeting.size(), MSG_NOSIGNAL);
        std::string line;
        while (ReadLine(s, line)) {
            commands.push_back(line);
            // Four characters are enough to tell the commands apart: "RCPT TO: <x>" is looked up
            // as "RCPT". A verb not in the map gets a 500 reply.
            const std::string verb = line.substr(0, 4);
            const std::string reply = m_replies.count(verb) ? m_replies[verb] : "500 what\r\n";
            send(s, reply.data(), reply.size(), MSG_NOSIGNAL);
            // Only a 354 reply opens the message phase; after any other reply the next lines are
            // treated as commands again.
            if (verb == "DATA" && reply.compare(0, 3, "354") == 0) {
                // Only a line that is exactly "." ends the message. A stuffed line ".." is
                // collected as data.
                while (ReadLine(s, line) && line != ".\r\n")
                    data += line;
                commands.push_back(".");
                send(s, "250 queued\r\n", 12, MSG_NOSIGNAL);
            }
            if (verb == "QUIT")
                break;
        }
        close(s);
    }

    int m_listener = -1;
    int m_port = 0;
    std::string m_greeting;
    bool m_silent;
    std::map<std::string, std::string> m_replies;
    std::thread m_thread;
};

class Emailer : public dovrik_test::ContentModuleTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the log file is placed in m_folder.
        ContentModuleTest::SetUp();
        platform::SetEventLogPath(platform::FromUtf8((m_folder / "events.db").string()));
        // The host's source, installed under the log.
        dovrik_test::SetString(HKEY_LOCAL_MACHINE,
                               L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Vorn Event Log\\Mail Tests",
                               L"EventMessageFile", L"messages.txt");
        ASSERT_EQ(KQQueryGenericObject(CLSID_KQEventLogMgr, IID_IKQEventLogMgr, m_log.put_void()), S_OK);
        BSTR source = SysAllocString(L"Mail Tests");
        m_log->OpenSource(source);
        SysFreeString(source);
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQEmailer, IID_IKQEmailer, m_mailer.put_void()), S_OK);
    }
    void TearDown() override
    {
        // Both objects are released before KQTermGenericObjects takes down the generic objects
        // that the log manager came from.
        m_mailer.reset();
        m_log.reset();
        KQTermGenericObjects();
        // The time-out is not tied to one mailer, so the 200 set by one test would otherwise carry
        // over into the next.
        dovrik::SetMailTimeout(30000);
        platform::SetEventLogPath(L"");
        ContentModuleTest::TearDown();
    }
    // Takes a pointer to member so that every method with a single string argument shares the same
    // allocate, call and free steps.
    HRESULT Call(HRESULT (IKQEmailer::*method)(BSTR), const std::wstring& text)
    {
        BSTR b = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        HRESULT hr = (m_mailer.get()->*method)(b);
        SysFreeString(b);
        return hr;
    }
    // The kind is passed on unchecked, which lets a test try a number that is none of the KQ_MAIL
    // values.
    HRESULT Recipients(const std::wstring& list, long kind)
    {
        BSTR b = SysAllocString(list.c_str());
        HRESULT hr = m_mailer->AddRecipients(b, kind);
        SysFreeString(b);
        return hr;
    }
    std::vector<platform::EventLogRecord> Events()
    {
        std::vector<platform::EventLogRecord> records;
        platform::ReadEventLogRecords(L"Vorn Event Log", records);
        return records;
    }
    ComPtr<IKQEventLogMgr> m_log;
    ComPtr<IKQEmailer> m_mailer;
};

TEST_F(Emailer, TheServerReceivesADotStuffedMessageWithBccOnlyInTheEnvelope)
{
    FakeSmtpServer server;
    server.Start();
    ASSERT_EQ(Call(&IKQEmailer::Initialize, server.Address()), S_OK);
    // A second Initialize is not an error; it reports S_FALSE.
    EXPECT_EQ(Call(&IKQEmailer::Initialize, server.Address()), S_FALSE);
    ASSERT_EQ(Call(&IKQEmailer::SetFrom, L"Render Farm <farm@example.org>"), S_OK);
    ASSERT_EQ(Recipients(L"ed@example.org;Ana B <ana@example.org>", KQ_MAIL_TO), S_OK);
    ASSERT_EQ(Recipients(L"lead@example.org", KQ_MAIL_CC), S_OK);
    ASSERT_EQ(Recipients(L"archive@example.org", KQ_MAIL_BCC), S_OK);
    ASSERT_EQ(Recipients(L"nobody@example.org", 7), S_OK); // another kind adds nothing
    ASSERT_EQ(Call(&IKQEmailer::SetSubject, L"Batch 12 done \u00e9\u4e2d"), S_OK);
    ASSERT_EQ(Call(&IKQEmailer::SetBody, L"All clips done.\r\n.\r\n.hidden line\r\n."), S_OK);
    ASSERT_EQ(m_mailer->Send(), S_OK);
    // Joining makes sure the whole dialogue, QUIT included, has been recorded before the checks.
    server.Join();

    // Entries are compared as prefixes, because the host name after "HELO " depends on the
    // machine. Recipients come in the order they were added, and the one of kind 7 does not
    // appear.
    const std::vector<std::string> expected = {"HELO ",
                                               "MAIL FROM: <farm@example.org>\r\n",
                                               "RCPT TO: <ed@example.org>\r\n",
                                               "RCPT TO: <ana@example.org>\r\n",
                                               "RCPT TO: <lead@example.org>\r\n",
                                               "RCPT TO: <archive@example.org>\r\n",
                                               "DATA\r\n",
                                               ".",
                                               "QUIT\r\n"};
    // A wrong count stops the test here, before the loop could index past the end of the recorded
    // commands.
    ASSERT_EQ(server.commands.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(server.commands[i].substr(0, expected[i].size()), expected[i]) << i;

    const std::string& d = server.data;
    EXPECT_EQ(d.substr(0, 6), "Date: ");
    // The display name is everything before "<", so the space after "Farm" stays inside the
    // quotes.
    EXPECT_NE(d.find("From: \"Render Farm \"<farm@example.org>\r\n"), std::string::npos);
    EXPECT_NE(d.find("To: \"\"<ed@example.org>,\"Ana B \"<ana@example.org>\r\n"), std::string::npos);
    EXPECT_NE(d.find("Cc: \"\"<lead@example.org>\r\n"), std::string::npos);
    // The archive address had its own RCPT command above but must not show in the message, or the
    // other recipients would see it.
    EXPECT_EQ(d.find("archive@"), std::string::npos);
    // Latin-1 characters go as their byte, others as a question mark.
    EXPECT_NE(d.find("Subject: Batch 12 done \xe9?\r\n"), std::string::npos);
    // The empty line after the last header is what separates the headers from the body.
    EXPECT_NE(d.find("X-Mailer: KQEmailer\r\n\r\n"), std::string::npos);
    // Each body line that starts with a dot gains one: "." becomes ".." and ".hidden line" becomes
    // "..hidden line". The last line had no line end and gets one.
    EXPECT_NE(d.find("\r\n\r\nAll clips done.\r\n..\r\n..hidden line\r\n..\r\n"), std::string::npos) << d;
}

TEST_F(Emailer, ARefusedRecipientIsLoggedThenResetAndQuit)
{
    // The greeting has two lines. A client that took the first as the whole reply would read "220
    // ready" as the answer to HELO.
    FakeSmtpServer server("220-fake\r\n220 ready\r\n");
    server.Reply("RCPT", "550-no such user\r\n550 really\r\n");
    server.Start();
    ASSERT_EQ(Call(&IKQEmailer::Initialize, server.Address()), S_OK);
    ASSERT_EQ(Recipients(L"gone@example.org", KQ_MAIL_TO), S_OK);
    EXPECT_EQ(m_mailer->Send(), E_FAIL);
    server.Join();
    // The five are HELO, MAIL, RCPT, RSET and QUIT. No DATA follows the refused recipient.
    ASSERT_EQ(server.commands.size(), 5u);
    EXPECT_EQ(server.commands[2], "RCPT TO: <gone@example.org>\r\n");
    EXPECT_EQ(server.commands[3], "RSET\r\n");
    EXPECT_EQ(server.commands[4], "QUIT\r\n");

    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, KQ_MAIL_EVENT_REPLY);
    EXPECT_EQ(events[0].type, EVENTLOG_ERROR_TYPE);
    EXPECT_EQ(events[0].category, 19);
    ASSERT_EQ(events[0].strings.size(), 3u);
    // The event carries the command as sent, the code that was expected and the server's full
    // reply with all its lines.
    EXPECT_EQ(events[0].strings[0], L"RCPT TO: <gone@example.org>\r\n");
    EXPECT_EQ(events[0].strings[1], L"250");
    EXPECT_EQ(events[0].strings[2], L"550-no such user\r\n550 really\r\n");
}

TEST_F(Emailer, AServerThatStopsAnsweringTimesOut)
{
    // The time-out has to be short before Connect is called, since Connect is what waits for the
    // greeting that never comes.
    dovrik::SetMailTimeout(200);
    FakeSmtpServer server("", true);
    server.Start();
    ASSERT_EQ(Call(&IKQEmailer::Initialize, server.Address()), S_OK);
    EXPECT_EQ(m_mailer->Connect(), HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    // After the time-out no connection is left to close, so Disconnect answers S_FALSE.
    EXPECT_EQ(m_mailer->Disconnect(), S_FALSE);
    m_mailer->Terminate();
}

TEST_F(Emailer, NoServerNoRecipientsNoInitialisation)
{
    // Before Initialize, both sending and adding recipients fail with E_FAIL.
    EXPECT_EQ(m_mailer->Send(), E_FAIL);
    EXPECT_EQ(Recipients(L"a@b", KQ_MAIL_TO), E_FAIL);
    EXPECT_EQ(Call(&IKQEmailer::Initialize, L""), E_INVALIDARG);
    EXPECT_EQ(m_mailer->Initialize(nullptr), E_POINTER);
    // Nothing listens on the port of a closed listener: the connection fails and is logged.
    int port;
    {
        // This server is never started. Leaving the block closes its listener, and only the port
        // number is kept.
        FakeSmtpServer closed;
        port = std::stoi(platform::ToUtf8(closed.Address().substr(10)));
    }
    ASSERT_EQ(Call(&IKQEmailer::Initialize, L"127.0.0.1:" + std::to_wstring(port)), S_OK);
    EXPECT_EQ(m_mailer->Send(), E_FAIL); // no recipients: the server is not contacted
    // An attempt to connect would have logged an event, as the same call does below once there is
    // a recipient.
    EXPECT_TRUE(Events().empty());
    ASSERT_EQ(Recipients(L"a@b", KQ_MAIL_TO), S_OK);
    EXPECT_EQ(m_mailer->Send(), E_FAIL);
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, KQ_MAIL_EVENT_CONNECT);
    EXPECT_EQ(m_mailer->Terminate(), S_OK);
    // Terminate may be repeated; the second call finds nothing to do and returns S_FALSE.
    EXPECT_EQ(m_mailer->Terminate(), S_FALSE);
}

TEST_F(Emailer, AddressesAndSubjectsThatCouldBreakTheDialogueAreRefused)
{
    // Only the address is needed, so the server is never started: no recipient is accepted and
    // Send must fail without a dialogue.
    FakeSmtpServer server;
    ASSERT_EQ(Call(&IKQEmailer::Initialize, server.Address()), S_OK);
    EXPECT_EQ(Recipients(L"x>name<a@b>", KQ_MAIL_TO), E_INVALIDARG);
    EXPECT_EQ(Recipients(L"name<a@b", KQ_MAIL_TO), E_INVALIDARG);
    // The line break would turn the rest of the text into a second RCPT command if it reached the
    // server.
    EXPECT_EQ(Recipients(L"a@b\r\nRCPT TO: <c@d>", KQ_MAIL_TO), E_INVALIDARG);
    EXPECT_EQ(Call(&IKQEmailer::SetFrom, L"a@b\nx"), E_INVALIDARG);
    // Here the break would add a Bcc header of the caller's choosing to the message.
    EXPECT_EQ(Call(&IKQEmailer::SetSubject, L"hi\r\nBcc: all@example.org"), E_INVALIDARG);
    EXPECT_EQ(Recipients(L";,;", KQ_MAIL_TO), S_OK); // only separators: nothing added
    EXPECT_EQ(m_mailer->Send(), E_FAIL);
    const auto events = Events();
    // Three refused recipients and one refused sender make four events. The refused subject and
    // the failed Send leave none.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].eventId, KQ_MAIL_EVENT_RECIPIENTS);
    EXPECT_EQ(events[0].strings, std::vector<std::wstring>{L"x>name<a@b>"});
    EXPECT_EQ(events[3].eventId, KQ_MAIL_EVENT_SENDER);
}

// Two rules are checked together: a dot at the start of a line is doubled, and a final CRLF is
// added only if it is missing. So "a\r\n." becomes "a\r\n..\r\n", while the dot in "mid.dle" is
// left alone.
TEST(MailMessage, BodiesAreDotStuffed)
{
    const struct {
        const wchar_t* body;
        const wchar_t* sent;
    } cases[] = {
        {L"", L"\r\n"},
        {L".", L"..\r\n"},
        {L"a\r\n.\r\nb", L"a\r\n..\r\nb\r\n"},
        {L"a\r\n.", L"a\r\n..\r\n"},
        {L".\r\n.\r\n", L"..\r\n..\r\n"},
        {L".text\r\nmid.dle\r\n", L"..text\r\nmid.dle\r\n"},
    };
    for (const auto& c : cases) {
        std::wstring body = c.body;
        dovrik::StuffBody(body);
        EXPECT_EQ(body, c.sent) << platform::ToUtf8(c.body);
    }
}

TEST(MailMessage, RecipientsAndDate)
{
    // One recipient is parsed again and again, so each Parse must replace the earlier name and
    // address: the plain address shows an empty name, not "Ana B ".
    dovrik::CKQMailRecipient r;
    ASSERT_EQ(r.Parse(L"Ana B <ana@example.org>"), S_OK);
    EXPECT_EQ(r.m_name, L"Ana B ");
    EXPECT_EQ(r.Text(), L"\"Ana B \"<ana@example.org>");
    ASSERT_EQ(r.Parse(L"plain@example.org"), S_OK);
    EXPECT_EQ(r.Text(), L"\"\"<plain@example.org>");
    ASSERT_EQ(r.Parse(L""), S_OK);
    EXPECT_EQ(r.Text(), L"");
    EXPECT_EQ(r.Parse(L"a>b<c>"), E_INVALIDARG);
    // A refused text leaves the recipient empty instead of half filled.
    EXPECT_TRUE(r.IsEmpty());

    // "Fri, 18 Dec 2026 05:11:09 +0000": English names, four-digit year, numeric zone.
    const std::wstring date = dovrik::MailDate();
    // The fixed length of 31 requires a day below 10 to take two characters as well; it puts the
    // comma at index 3 and the zone's sign at index 26.
    ASSERT_EQ(date.size(), 31u) << platform::ToUtf8(date);
    EXPECT_EQ(date[3], L',');
    EXPECT_TRUE(date[26] == L'+' || date[26] == L'-');
}

TEST(SmtpReply, MultiLineRepliesAreReadWhole)
{
    // A hyphen after the code announces more lines, and a space marks the last one. The third case
    // splits the last line between "250" and " last", so the state must be worked out from all the
    // text so far and not from the newest chunk.
    const struct {
        std::vector<std::string> chunks;
        dovrik::CSmtpReply::State state;
        int code;
    } cases[] = {
        {{"250 ok\r\n"}, dovrik::CSmtpReply::State::Complete, 250},
        {{"250-first\r\n"}, dovrik::CSmtpReply::State::Incomplete, 250},
        {{"250-first\r\n250", " last\r\n"}, dovrik::CSmtpReply::State::Complete, 250},
        {{"25\r\n"}, dovrik::CSmtpReply::State::Complete, 25},
        {{"abc\r\n"}, dovrik::CSmtpReply::State::Complete, 0},
        {{"354 go on"}, dovrik::CSmtpReply::State::Incomplete, 354},
        {{std::string(70000, 'x')}, dovrik::CSmtpReply::State::TooLong, 0},
    };
    // The code is checked for unfinished replies too: "354 go on" lacks its line end but already
    // gives 354. Text without leading digits gives 0, and 70000 bytes without a line end are
    // reported as too long instead of being awaited further.
    for (const auto& c : cases) {
        dovrik::CSmtpReply reply;
        dovrik::CSmtpReply::State state{};
        for (const std::string& chunk : c.chunks)
            state = reply.Append(chunk.data(), chunk.size());
        // Only the state after the last chunk counts. The message is cut to 20 characters so that
        // a failure of the long case stays readable.
        EXPECT_EQ(state, c.state) << c.chunks[0].substr(0, 20);
        EXPECT_EQ(reply.Code(), c.code);
    }
}

} // namespace
