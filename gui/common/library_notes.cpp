#include "common/library_notes.h"

#include <cstdio>
#include <mutex>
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
    for (const std::string& line : g_libraryNotes) {
        std::fprintf(stderr, "%s\n", line.c_str());
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + QString::fromStdString(line);
    }
    g_libraryNotes.clear();
    return text;
}
