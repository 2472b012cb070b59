// A small program that stands in for the core where a test must end or
// start "Nordel.CORE" by name: what counts is the executable's file name,
// so it is a real program built under that name, not a script.
//
// Environment:
//   NORDEL_STANDIN_RECORD  a file to which it appends "<pid>|<folder>|<args>"
//                          when it starts, and "<pid>|chatted" or
//                          "<pid>|survived <count>" later;
//   NORDEL_STANDIN_CHATTY  a number of bytes to write to both standard
//                          channels before it waits, as a talkative core does;
//   NORDEL_STANDIN_KILL    a file name to end by name itself (then it exits).
#include "processcontrol.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A stand-in that a failed test leaves behind goes by itself.
constexpr unsigned kLifetimeSecs = 120;
constexpr int kKillWaitMs = 3000;

void record(const std::string &line)
{
    const char *path = std::getenv("NORDEL_STANDIN_RECORD");
    if (!path)
        return;
    if (FILE *file = std::fopen(path, "a")) {
        std::fprintf(file, "%ld|%s\n", long(::getpid()), line.c_str());
        std::fclose(file);
    }
}

void chatter(long bytes)
{
    const std::string line(99, 'x');
    for (long written = 0; written < bytes; written += 2 * long(line.size() + 1)) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fprintf(stdout, "standin chatter end\n");
    std::fflush(stdout);
    record("chatted");
}

} // namespace

int main(int argc, char **argv)
{
    // A stop request it ignores: only a forced end takes it away.
    std::signal(SIGTERM, SIG_IGN);
    ::alarm(kLifetimeSecs);

    char folder[4096] = {};
    std::string started = ::getcwd(folder, sizeof folder) ? folder : "";
    started += "|";
    for (int i = 1; i < argc; ++i)
        started += std::string(i > 1 ? " " : "") + argv[i];
    record(started);

    if (const char *name = std::getenv("NORDEL_STANDIN_KILL")) {
        const int ended = ProcessControl::killByName(QString::fromLocal8Bit(name), kKillWaitMs);
        record("survived " + std::to_string(ended));
        return 0;
    }
    if (const char *bytes = std::getenv("NORDEL_STANDIN_CHATTY"))
        chatter(std::atol(bytes));
    for (;;)
        ::pause();
}
