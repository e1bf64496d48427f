#pragma once

// Reaches the stand-in backend from tests: where it listens, which CA file makes its HTTPS
// certificate trusted, and its control endpoints (catalogue, faults, tokens, accounts,
// the server configuration document, the log of requests).
//
// The CTest fixture "lw_backend" starts one server per test run and names its state file
// in the environment variable LW_BACKEND_STAND_IN; tests that use it share that server,
// so they take the RESOURCE_LOCK "lw_backend" and call reset() first.
//
// BackendStandInProcess runs a server of the test's own instead, for tests that must not
// share one.
//
// Control calls go over plain HTTP to 127.0.0.1 on blocking sockets, so they never touch
// the Qt event loop the code under test runs on. They throw std::runtime_error when the
// server cannot be reached or refuses the call.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace lw::test {

struct BackendStandInAccount {
    std::string id;
    std::string username;
    std::string email;
    std::string password;
    bool anonymous = false;
};

// One injected fault: the next `count` requests to `path` (exact, or "*" for every route
// outside /control/) and `method` (empty: any) are held until releaseHeld() when `hold`
// is set, wait `delayMs`, then get `status` with `body` instead of their answer; status 0
// answers normally after the wait. `drop` ends the connection after the headers instead,
// before the body they promise: a transport failure. A negative count never runs out.
struct BackendStandInFault {
    std::string path = "*";
    std::string method;
    int status = 0;
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    bool hold = false;
    bool drop = false;
    // Sends this many bytes of the answer's body, then waits for releaseHeld() and ends the
    // connection without the rest. 0: off.
    int stallAfterBytes = 0;
    // This many whitespace bytes follow `body` (up to 256 MiB): all spaces when `padPacked`,
    // which gzip shrinks some thousand times, otherwise a mix it shrinks some three times.
    int padBytes = 0;
    bool padPacked = false;
    int count = 1;
};

struct BackendStandInRequest {
    std::uint64_t sequence = 0;
    std::string method;
    std::string path;
    std::string query;
    std::string body;
    bool tls = false;
    int status = 0;  // 0 while it is being answered
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [key, value] : headers) {
            if (key.size() == name.size() && std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                }))
                return value;
        }
        return std::nullopt;
    }

    // A form-encoded body as ordered pairs (token requests), decoded.
    std::vector<std::pair<std::string, std::string>> form() const {
        std::vector<std::pair<std::string, std::string>> fields;
        std::stringstream in(body);
        std::string pair;
        while (std::getline(in, pair, '&')) {
            const size_t equals = pair.find('=');
            fields.emplace_back(decode(pair.substr(0, equals)),
                                equals == std::string::npos ? std::string() : decode(pair.substr(equals + 1)));
        }
        return fields;
    }

private:
    static std::string decode(const std::string& text) {
        std::string out;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '+') {
                out += ' ';
            } else if (text[i] == '%' && i + 2 < text.size() &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                       std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }
};

struct BackendStandInLog {
    std::vector<BackendStandInRequest> requests;
    int peakConcurrentRequests = 0;
    int peakConcurrentConnections = 0;

    std::vector<BackendStandInRequest> to(std::string_view path) const {
        std::vector<BackendStandInRequest> out;
        for (const BackendStandInRequest& request : requests) {
            if (request.path == path) out.push_back(request);
        }
        return out;
    }
};

class BackendStandIn {
public:
    struct Reply {
        int status = 0;
        std::string body;
    };

    // The fixture's server, or none when LW_BACKEND_STAND_IN is not set.
    static std::optional<BackendStandIn> fromEnvironment() {
        const char* file = std::getenv("LW_BACKEND_STAND_IN");
        if (!file || !*file) return std::nullopt;
        return fromStateFile(file);
    }

    static BackendStandIn fromStateFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::runtime_error("no stand-in backend state file at " + file);
        std::stringstream text;
        text << in.rdbuf();
        nlohmann::json state = nlohmann::json::parse(text.str(), nullptr, false);
        if (state.is_discarded()) throw std::runtime_error("unreadable stand-in backend state file " + file);
        return BackendStandIn(std::move(state));
    }

    explicit BackendStandIn(nlohmann::json state) : m_state(std::move(state)) {}

    // "http://127.0.0.1:<port>": REST, tokens, packages and the control endpoints.
    std::string httpBase() const { return m_state.value("http", std::string()); }
    // "https://127.0.0.1:<port>", the same routes over TLS; empty when the server has none.
    std::string httpsBase() const { return m_state.value("https", std::string()); }
    // Host and port of the asset host: the HTTPS listener when there is one.
    std::string assetHost() const { return m_state.value("assetHost", std::string()); }
    // The CA that signed the HTTPS certificate; empty without TLS.
    std::string caFile() const { return m_state.value("caFile", std::string()); }
    int httpPort() const { return m_state.value("httpPort", 0); }
    int httpsPort() const { return m_state.value("httpsPort", 0); }
    std::string clientId() const { return m_state.value("clientId", std::string()); }
    std::string clientSecret() const { return m_state.value("clientSecret", std::string()); }
    std::string tokenPath() const { return m_state.value("tokenPath", std::string()); }
    std::string serverConfigPath() const { return m_state.value("serverConfigPath", std::string()); }
    const nlohmann::json& state() const { return m_state; }

    // The accounts the server started with.
    std::vector<BackendStandInAccount> accounts() const {
        std::vector<BackendStandInAccount> out;
        for (const nlohmann::json& entry : m_state.value("accounts", nlohmann::json::array())) {
            out.push_back({entry.value("id", std::string()), entry.value("username", std::string()),
                           entry.value("email", std::string()), entry.value("password", std::string()),
                           entry.value("anonymous", false)});
        }
        return out;
    }

    BackendStandInAccount account(const std::string& username) const {
        for (BackendStandInAccount& account : accounts()) {
            if (account.username == username) return account;
        }
        throw std::runtime_error("the stand-in backend has no account " + username);
    }

    BackendStandInAccount anonymousAccount() const {
        for (BackendStandInAccount& account : accounts()) {
            if (account.anonymous) return account;
        }
        throw std::runtime_error("the stand-in backend has no anonymous account");
    }

    // Back to the state it started in: its own catalogue, accounts and server
    // configuration; no faults, tokens or logged requests.
    void reset() const { control("POST", "/control/reset"); }

    // Replaces the catalogue: {"aliases", "assetVariants", "assets", "packages", "owned",
    // "folder"}. A package is {"assetVariantId", "productionCode", "hash"} with "content"
    // (the bytes as text) or "file" (relative to "folder"); "owned" maps a user name to
    // alias ids (an account without an entry owns every alias). Download links point to
    // the listener that was asked, followed by "/" and the hash.
    void loadCatalogue(const nlohmann::json& catalogue) const {
        control("POST", "/control/catalogue", catalogue.dump());
    }
    // Replaces the catalogue with the one the content generator wrote into that folder.
    void loadCatalogueFolder(const std::string& folder) const {
        control("POST", "/control/catalogue", nlohmann::json{{"folder", folder}}.dump());
    }

    void injectFault(const BackendStandInFault& fault) const {
        control("POST", "/control/faults",
                nlohmann::json{{"path", fault.path},
                               {"method", fault.method},
                               {"status", fault.status},
                               {"body", fault.body},
                               {"contentType", fault.contentType},
                               {"delayMs", fault.delayMs},
                               {"hold", fault.hold},
                               {"drop", fault.drop},
                               {"stallAfterBytes", fault.stallAfterBytes},
                               {"padBytes", fault.padBytes},
                               {"padPacked", fault.padPacked},
                               {"count", fault.count}}
                    .dump());
    }
    void clearFaults() const { control("DELETE", "/control/faults"); }
    // Lets every request held by a fault go on.
    void releaseHeld() const { control("POST", "/control/release"); }
    // Returns once `count` requests are being answered at the same time (held requests
    // included); throws when that does not happen within the time-out.
    void waitForRequestsInFlight(int count, int timeoutMs = 10000) const {
        control("POST", "/control/wait", nlohmann::json{{"inFlight", count}, {"timeoutMs", timeoutMs}}.dump());
    }

    // Forgets access and refresh tokens (of one user, or of all when empty).
    void revokeTokens(const std::string& username = {}) const {
        control("POST", "/control/tokens/revoke", nlohmann::json{{"username", username}}.dump());
    }
    // Lets access tokens (and refresh tokens too, when asked) run out now.
    void expireTokens(const std::string& username = {}, bool refreshTokensToo = false) const {
        control("POST", "/control/tokens/expire",
                nlohmann::json{{"username", username}, {"refreshTokens", refreshTokensToo}}.dump());
    }
    // Lifetime of access tokens issued from now on; 0 issues tokens that are already expired.
    void setAccessTokenLifetime(int seconds) const {
        control("POST", "/control/tokens/lifetime", nlohmann::json{{"accessTokenSeconds", seconds}}.dump());
    }
    // Adds the account or changes the given fields of the one with that user name.
    void setAccount(const BackendStandInAccount& account) const {
        nlohmann::json body{{"username", account.username}, {"anonymous", account.anonymous}};
        if (!account.id.empty()) body["id"] = account.id;
        if (!account.email.empty()) body["email"] = account.email;
        if (!account.password.empty()) body["password"] = account.password;
        control("POST", "/control/accounts", body.dump());
    }
    // The document served at the server configuration address, byte for byte.
    void setServerConfig(const std::string& yaml) const {
        control("PUT", "/control/server-config", yaml, "application/yaml");
    }

    // Every request outside /control/ since the last reset, oldest first, with the peaks of
    // requests in flight and of open connections.
    BackendStandInLog requests() const {
        const nlohmann::json log = nlohmann::json::parse(control("GET", "/control/requests").body);
        BackendStandInLog out;
        out.peakConcurrentRequests = log.value("peakConcurrentRequests", 0);
        out.peakConcurrentConnections = log.value("peakConcurrentConnections", 0);
        for (const nlohmann::json& entry : log["requests"]) {
            BackendStandInRequest request;
            request.sequence = entry.value("sequence", std::uint64_t{0});
            request.method = entry.value("method", std::string());
            request.path = entry.value("path", std::string());
            request.query = entry.value("query", std::string());
            request.body = entry.value("body", std::string());
            request.tls = entry.value("tls", false);
            request.status = entry.value("status", 0);
            for (const nlohmann::json& header : entry["headers"])
                request.headers.emplace_back(header[0].get<std::string>(), header[1].get<std::string>());
            out.requests.push_back(std::move(request));
        }
        return out;
    }
    // Empties the log and starts the peaks again from what is open now.
    void clearRequests() const { control("DELETE", "/control/requests"); }

    // One plain HTTP exchange with the server (Connection: close); throws when it cannot
    // be reached. Control calls use it; tests may too, for requests of their own.
    Reply send(const std::string& method, const std::string& target, const std::string& body = {},
               const std::string& contentType = "application/json",
               const std::vector<std::pair<std::string, std::string>>& headers = {}) const {
        const int port = httpPort();
        if (port <= 0) throw std::runtime_error("the stand-in backend's state names no HTTP port");
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0) throw std::runtime_error("cannot open a socket");
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        timeval timeout{30, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot reach the stand-in backend on port " + std::to_string(port));
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        if (!body.empty()) request += "Content-Type: " + contentType + "\r\n";
        for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
        request += "\r\n" + body;
        for (size_t sent = 0; sent < request.size();) {
            const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) throw std::runtime_error("cannot send to the stand-in backend");
            sent += static_cast<size_t>(n);
        }
        std::string answer;
        char buffer[16384];
        for (;;) {
            const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n < 0) throw std::runtime_error("no answer from the stand-in backend");
            if (n == 0) break;
            answer.append(buffer, static_cast<size_t>(n));
        }
        const size_t end = answer.find("\r\n\r\n");
        if (answer.rfind("HTTP/1.", 0) != 0 || end == std::string::npos || answer.size() < 12)
            throw std::runtime_error("not an HTTP answer from the stand-in backend");
        return Reply{std::atoi(answer.c_str() + 9), answer.substr(end + 4)};
    }

    Reply control(const std::string& method, const std::string& path, const std::string& body = {},
                  const std::string& contentType = "application/json") const {
        Reply reply = send(method, path, body, contentType);
        if (reply.status != 200)
            throw std::runtime_error("the stand-in backend refused " + method + " " + path + ": " +
                                     std::to_string(reply.status) + " " + reply.body);
        return reply;
    }

private:
    nlohmann::json m_state;
};

// A stand-in backend in a child process, for one test or suite: started by the
// constructor (which returns once it listens), ended by the destructor.
class BackendStandInProcess {
public:
    struct Options {
        std::string program;        // the lw-backend executable
        std::string tlsFolder;      // with ca.pem, server.pem, server.key; empty: HTTP only
        std::string accountsFile;   // empty: the program's defaults (no accounts)
        std::string contentFolder;  // empty: an empty catalogue until one is loaded
    };

    explicit BackendStandInProcess(const Options& options) {
        char pattern[] = "/tmp/lw_backend_XXXXXX";
        if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a folder for the stand-in backend");
        m_folder = pattern;
        const std::string stateFile = m_folder + "/state.json";
        std::vector<std::string> arguments = {options.program, "--state-file", stateFile};
        if (!options.tlsFolder.empty()) {
            arguments.insert(arguments.end(),
                             {"--cert", options.tlsFolder + "/server.pem", "--key", options.tlsFolder + "/server.key",
                              "--ca", options.tlsFolder + "/ca.pem"});
        }
        if (!options.accountsFile.empty()) arguments.insert(arguments.end(), {"--accounts", options.accountsFile});
        if (!options.contentFolder.empty()) arguments.insert(arguments.end(), {"--content", options.contentFolder});
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);

        // The program prints its one line once it listens: reading it is the wait.
        int output[2];
        if (::pipe(output) != 0) throw std::runtime_error("cannot make a pipe for the stand-in backend");
        m_pid = ::fork();
        if (m_pid < 0) throw std::runtime_error("cannot start the stand-in backend");
        if (m_pid == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            ::close(output[0]);
            ::close(output[1]);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        m_output = output[0];
        std::string line;
        char c = 0;
        pollfd wait{m_output, POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&wait, 1, 60000) > 0 && ::read(m_output, &c, 1) == 1)
            line += c;
        if (line.find("listening") == std::string::npos) {
            stop();
            throw std::runtime_error("the stand-in backend did not start: " + line);
        }
        m_backend.emplace(BackendStandIn::fromStateFile(stateFile));
    }

    ~BackendStandInProcess() { stop(); }
    BackendStandInProcess(const BackendStandInProcess&) = delete;
    BackendStandInProcess& operator=(const BackendStandInProcess&) = delete;

    const BackendStandIn& backend() const { return *m_backend; }

private:
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        if (m_output >= 0) ::close(m_output);
        m_output = -1;
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }

    std::string m_folder;
    pid_t m_pid = -1;
    int m_output = -1;
    std::optional<BackendStandIn> m_backend;
};

}  // namespace lw::test
