// Runs the stand-in backend on 127.0.0.1 until SIGINT or SIGTERM.
//
//   lw-backend [--content DIR] [--accounts FILE] [--port N] [--tls-port N]
//              [--cert FILE --key FILE [--ca FILE]] [--state-file FILE]
//
// Port 0 (the default) picks a free port. Once both listeners accept connections it
// prints one line with the addresses and writes the state file (addresses, ports, CA
// file, client id and accounts as JSON), which tests and tools read to find it.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "backend/backend_server.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s [--content DIR] [--accounts FILE] [--port N] [--tls-port N]\n"
                 "          [--cert FILE --key FILE [--ca FILE]] [--state-file FILE]\n",
                 program);
    return 2;
}

bool port(const char* text, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value < 0 || value > 65535) return false;
    out = static_cast<int>(value);
    return true;
}

// Written beside and renamed, so a reader never sees half a file.
void writeState(const std::filesystem::path& file, const std::string& text) {
    const std::filesystem::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text << "\n";
        if (!out) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file);
}

}  // namespace

int main(int argc, char** argv) {
    LwBackend::Settings settings;
    std::filesystem::path accounts;
    std::filesystem::path stateFile;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--content" && hasValue) {
            settings.contentFolder = argv[++i];
        } else if (argument == "--accounts" && hasValue) {
            accounts = argv[++i];
        } else if (argument == "--port" && hasValue) {
            if (!port(argv[++i], settings.httpPort)) return usage(argv[0]);
        } else if (argument == "--tls-port" && hasValue) {
            if (!port(argv[++i], settings.httpsPort)) return usage(argv[0]);
        } else if (argument == "--cert" && hasValue) {
            settings.certificateFile = argv[++i];
        } else if (argument == "--key" && hasValue) {
            settings.keyFile = argv[++i];
        } else if (argument == "--ca" && hasValue) {
            settings.caFile = argv[++i];
        } else if (argument == "--state-file" && hasValue) {
            stateFile = argv[++i];
        } else {
            return usage(argv[0]);
        }
    }
    if (settings.certificateFile.empty() != settings.keyFile.empty()) return usage(argv[0]);

    // The listener threads inherit this mask, so only sigwait below sees the signals.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        if (!accounts.empty()) LwBackend::readAccountsFile(accounts, settings);
        LwBackend::StandIn server(settings);
        server.start();
        if (!stateFile.empty()) writeState(stateFile, server.state().dump(2));
        std::printf("lw-backend listening on %s%s%s (content: %s)\n", server.httpBase().c_str(),
                    server.httpsPort() ? " and " : "", server.httpsBase().c_str(),
                    settings.contentFolder.empty() ? "none" : settings.contentFolder.c_str());
        std::fflush(stdout);
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
        if (!stateFile.empty()) std::filesystem::remove(stateFile);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lw-backend: %s\n", error.what());
        return 1;
    }
    return 0;
}
