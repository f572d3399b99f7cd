#include "common/library_notes.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

std::mutex g_libraryNotesLock;
std::vector<std::string> g_libraryNotes;

} // namespace

void KeepLibraryNote(const char* line)
{
    std::lock_guard<std::mutex> lock(g_libraryNotesLock);
    g_libraryNotes.emplace_back(line);
}

QString TakeLibraryNotes()
{
    std::lock_guard<std::mutex> lock(g_libraryNotesLock);
    QString text;
    // A line the library gave twice (a refused run's reason is also the failure it
    // reports) is said once, where it came first.
    std::set<std::string> said;
    for (const std::string& line : g_libraryNotes) {
        if (!said.insert(line).second)
            continue;
        std::fprintf(stderr, "%s\n", line.c_str());
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(line);
    }
    g_libraryNotes.clear();
    return text;
}
