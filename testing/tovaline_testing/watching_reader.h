// A second user who may only read a folder and who opens each file the moment its name
// appears there and holds it shared (flock), as a user may who watches another's saves and
// runs: the writers must go on as if no one watched. Needs the superuser, who becomes nobody
// in the child that watches. The names it could open are told after the watch ends: a file
// that is to be private until its commit is never among them.
#pragma once

#include <tovaline_testing/unprivileged.h>

#include <string>
#include <vector>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tovaline_test {

class WatchingReader {
public:
    // Starts watching `folder`, which nobody must be able to enter and read; returns once
    // the watch is set. Started() is false when it could not be.
    explicit WatchingReader(const std::string& folder)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_stop) != 0 || ::pipe(m_opened) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            // Only system calls from here: the child of a process with threads.
            ::close(ready[0]);
            ::close(m_stop[1]);
            ::close(m_opened[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobodyGroup) != 0 || ::setuid(kNobodyUser) != 0)
                ::_exit(3);
            const int watch = ::inotify_init1(IN_CLOEXEC);
            if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
                ::_exit(4);
            const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (folderFd < 0 || ::write(ready[1], "r", 1) != 1)
                ::_exit(5);
            alignas(inotify_event) char events[8192];
            for (;;) {
                pollfd waits[2] = {{watch, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
                if (::poll(waits, 2, -1) < 0)
                    continue;
                if (waits[1].revents != 0)
                    ::_exit(0);
                const ssize_t got = ::read(watch, events, sizeof events);
                for (ssize_t at = 0; at < got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                    const int fd =
                        event->len ? ::openat(folderFd, event->name, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
                    if (fd >= 0) {
                        const std::size_t length = ::strnlen(event->name, event->len);
                        if (::write(m_opened[1], event->name, length) != static_cast<ssize_t>(length) ||
                            ::write(m_opened[1], "\n", 1) != 1)
                            ::_exit(6);
                    }
                    // A file held is kept open, and so held, until the child ends.
                    if (fd >= 0 && ::flock(fd, LOCK_SH | LOCK_NB) != 0)
                        ::close(fd);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
            }
        }
        ::close(ready[1]);
        ::close(m_stop[0]);
        ::close(m_opened[1]);
        m_opened[1] = -1;
        char sign = 0;
        m_started = m_child > 0 && ::read(ready[0], &sign, 1) == 1;
        ::close(ready[0]);
    }
    ~WatchingReader() { Stop(); }
    WatchingReader(const WatchingReader&) = delete;
    WatchingReader& operator=(const WatchingReader&) = delete;

    bool Started() const { return m_started; }
    // The names of the files the reader could open, in the order it opened them; known once
    // Stop has returned.
    const std::vector<std::string>& Opened() const { return m_names; }
    // Ends the watch; true when the child watched to its end.
    bool Stop()
    {
        if (m_child <= 0)
            return false;
        ::close(m_stop[1]);
        // What the child opened is read to its end before it is waited for, so that it never
        // waits on a full pipe.
        char chunk[4096];
        std::string opened;
        for (ssize_t got; (got = ::read(m_opened[0], chunk, sizeof chunk)) != 0;)
            if (got > 0)
                opened.append(chunk, static_cast<std::size_t>(got));
            else if (errno != EINTR)
                break;
        ::close(m_opened[0]);
        for (std::size_t from = 0, end; (end = opened.find('\n', from)) != std::string::npos; from = end + 1)
            m_names.push_back(opened.substr(from, end - from));
        int status = 0;
        const bool ended = ::waitpid(m_child, &status, 0) == m_child;
        m_child = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    int m_stop[2] = {-1, -1};
    int m_opened[2] = {-1, -1};
    std::vector<std::string> m_names;
    pid_t m_child = -1;
    bool m_started = false;
};

} // namespace tovaline_test
