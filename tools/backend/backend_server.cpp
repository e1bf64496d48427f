/*
 * Runs an HTTP server and, given a certificate and key, an HTTPS one on the loopback address that
 * answer as a REST backend, token service and package host for tests. Both register the same
 * routes on one Impl and share its catalogue, accounts, tokens, faults and request log under a
 * single mutex. Backend routes pass through served(), which logs the request, applies a matching
 * fault and records the status; /control/ routes bypass it to change or read that state. start()
 * resets, binds and registers before it starts threads; stop() frees waiting requests before
 * joining them.
 */
#include "backend/backend_server.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <httplib.h>
#include <unistd.h>

namespace LwBackend {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kLoopback = "127.0.0.1";
// Bounds what a control request or a token form may carry; nothing legitimate comes near.
constexpr size_t kMaxRequestBytes = 64u << 20;
// Requests past this many are still numbered, counted and answered, but get no log entry until the
// log is cleared.
constexpr size_t kMaxLoggedRequests = 10000;
// Names the logged request in its answer, so the status can be logged once it is final.
constexpr const char* kSequenceHeader = "X-Stand-In-Request";

// Parses with exceptions off, so a syntax error comes back as a discarded value. Both failures
// become a runtime_error that names the file, which the library's own parse error would not.
Json parseJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    Json json = Json::parse(text.str(), nullptr, false);
    if (json.is_discarded()) throw std::runtime_error(file.string() + " is not JSON");
    return json;
}

// gmtime_r fills a local struct, since server threads may call this at the same time and gmtime
// would share one buffer. A four-digit year gives 20 characters, which fit the buffer with the
// terminator.
std::string isoNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The backend's error body; the App reads status, timestamp, message and debugMessage.
std::string apiError(const std::string& status, const std::string& message) {
    return Json{{"status", status}, {"timestamp", isoNow()}, {"message", message}}.dump();
}

// Must run before the member is read: operator[] on a const value needs the key to exist.
// contains() is false for anything but an object, so an index that is a plain array or number is
// refused here too.
void requireArray(const Json& json, const char* member) {
    if (!json.contains(member) || !json[member].is_array())
        throw std::runtime_error(std::string("catalogue: \"") + member + "\" must be an array");
}

// token() compares e-mail logins with this. The size check comes first because std::equal reads as
// many characters from b as a has. Only A to Z fold, as in 'A' 65 + 32 = 97 'a'; other bytes have
// to match exactly.
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    // Header names fold as ASCII: the C library's tolower follows the locale.
    const auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y));
           });
}

// One downloadable body; package() takes the file whenever its path is not empty.
struct Package {
    std::string hash;
    fs::path file;           // served from disk when set
    std::string inlineBody;  // else these bytes
};

// Replaced as a whole, so that links, owned ids and packages come from the same index.
struct Catalogue {
    Json aliases = Json::array();
    Json assetVariants = Json::array();
    Json assets = Json::array();
    Json links = Json::array();  // {"assetVariantId", "productionCode", "hash"}: the link is made per listener
    std::map<std::string, std::vector<std::int64_t>> owned;
    std::map<std::string, Package> packages;  // by hash
};

// Builds a local catalogue and throws at the first bad entry, so a caller that assigns the result
// only on return keeps its old one. Aliases, variants and assets are copied unchecked; the code
// that later reads ids out of the aliases tests each one's type instead.
Catalogue catalogueFrom(const Json& index, const fs::path& folder) {
    requireArray(index, "aliases");
    requireArray(index, "assetVariants");
    requireArray(index, "assets");
    Catalogue catalogue;
    catalogue.aliases = index["aliases"];
    catalogue.assetVariants = index["assetVariants"];
    catalogue.assets = index["assets"];
    if (index.contains("packages")) {
        requireArray(index, "packages");
        for (const Json& entry : index["packages"]) {
            // Both types are checked here because the avdl route later reads assetVariantId and
            // hash with get(), which throws on another type.
            if (!entry.is_object() || !entry.contains("hash") || !entry["hash"].is_string() ||
                !entry.contains("assetVariantId") || !entry["assetVariantId"].is_number_integer())
                throw std::runtime_error("catalogue: a package needs \"hash\" and \"assetVariantId\"");
            Package package;
            package.hash = entry["hash"].get<std::string>();
            // "file" wins when an entry has both; "content" is looked at only without a string
            // "file".
            if (entry.contains("file") && entry["file"].is_string()) {
                // An inline catalogue may come without a folder, and package paths would then have
                // nothing to be relative to.
                if (folder.empty()) throw std::runtime_error("catalogue: package files need a folder");
                const fs::path relative = entry["file"].get<std::string>();
                // Inner dots are resolved first: "a/../b" becomes "b" and passes, while
                // "a/../../b" becomes "../b" and is refused. The test looks at the first two
                // characters, so a name such as "..x" is refused as well.
                if (relative.is_absolute() || relative.lexically_normal().string().rfind("..", 0) == 0)
                    throw std::runtime_error("catalogue: package file outside the content folder: " +
                                             relative.string());
                package.file = folder / relative;
                // Checked at load time, so a missing file fails the call that loads the catalogue
                // and not a later download.
                if (!fs::is_regular_file(package.file))
                    throw std::runtime_error("catalogue: missing package file " + package.file.string());
            } else if (entry.contains("content") && entry["content"].is_string()) {
                package.inlineBody = entry["content"].get<std::string>();
            } else {
                throw std::runtime_error("catalogue: package " + package.hash + " has neither file nor content");
            }
            // The link copies the hash before the package is moved into the map. Each entry adds a
            // link, but two entries with the same hash share one body: the later replaces the
            // earlier, and both variants keep their link.
            catalogue.links.push_back(Json{{"assetVariantId", entry["assetVariantId"]},
                                           {"productionCode", entry.value("productionCode", std::string())},
                                           {"hash", package.hash}});
            catalogue.packages[package.hash] = std::move(package);
        }
    }
    if (index.contains("owned")) {
        if (!index["owned"].is_object()) throw std::runtime_error("catalogue: \"owned\" must be an object");
        for (const auto& [user, ids] : index["owned"].items()) {
            if (!ids.is_array()) throw std::runtime_error("catalogue: owned aliases of " + user + " not an array");
            // operator[] creates the list even for an empty array, which marks the user as owning
            // nothing. Without an entry the user would fall back to the wider rules in
            // ownedIdsLocked().
            std::vector<std::int64_t>& list = catalogue.owned[user];
            for (const Json& id : ids) {
                if (!id.is_number_integer()) throw std::runtime_error("catalogue: alias ids are integers");
                list.push_back(id.get<std::int64_t>());
            }
        }
    }
    return catalogue;
}

const char* defaultServerConfig() {
    return "meta:\n"
           "  version: \"1\"\n"
           "  type: config\n"
           "config:\n"
           "  default:\n"
           "    last_valid_version: \"0.0.1\"\n";
}

// served() applies hold, then delayMs, then the first that is set of drop and status, else the
// normal handler. stallAfterBytes touches only the handler's answer, and padBytes only the body
// given here.
struct Fault {
    std::string path;    // exact path, or "*" for every route outside /control/
    std::string method;  // empty: any
    int status = 0;      // 0: answer normally after the delay
    std::string body;
    std::string contentType = "application/json";
    int delayMs = 0;
    bool hold = false;  // wait for a release (or a reset) before answering
    bool drop = false;  // promise a body, then close the connection without it
    // Send this many bytes of the answer's body, then wait for a release (or a reset) and
    // close the connection without the rest: a transfer cut off half-way. 0: off.
    int stallAfterBytes = 0;
    // Whitespace added after the body, so a large answer costs the control call nothing and
    // stays valid JSON. Packed: all spaces, which gzip shrinks some thousand times; otherwise
    // a fixed mix of the four whitespace bytes, which it shrinks some three times.
    int padBytes = 0;
    bool padPacked = false;
    int count = 1;  // requests it applies to; negative: all
};

// The fixed seed gives the same bytes for the same size each time. A draw picks one of four
// characters, which leaves about two bits per byte that a compressor has to keep.
std::string whitespacePadding(std::size_t bytes, bool packed) {
    if (packed) return std::string(bytes, ' ');
    static constexpr char kWhitespace[] = {' ', '\t', '\n', '\r'};
    std::string padding(bytes, ' ');
    std::minstd_rand draw(7);
    for (char& c : padding) c = kWhitespace[draw() % 4];
    return padding;
}

// The token text is the key of the map that holds this. The time comes from the steady clock, so a
// change of the system time neither expires nor revives a token.
struct Token {
    std::string username;
    Clock::time_point expires;
};

struct LoggedRequest {
    Json json;
};

// Counts the connections being served: each task of this queue is one connection,
// from accept to close, keep-alive included.
class CountingQueue : public httplib::TaskQueue {
public:
    CountingQueue(size_t threads, std::atomic<int>& current, std::atomic<int>& peak)
        : m_pool(threads), m_current(current), m_peak(peak) {}
    void enqueue(std::function<void()> fn) override {
        // The count goes up when a pool thread takes the connection, so one still waiting in the
        // pool's queue is not included. Both servers add to the same counters.
        m_pool.enqueue([this, fn = std::move(fn)] {
            const int now = ++m_current;
            // Raises the peak without a lock. A failed exchange reloads seen, and the loop ends
            // once seen is at least now: if the peak is 2 and threads with 3 and 5 race, the one
            // with 3 stops as soon as it reads 5.
            int seen = m_peak.load();
            while (now > seen && !m_peak.compare_exchange_weak(seen, now)) {
            }
            fn();
            --m_current;
        });
    }
    void shutdown() override { m_pool.shutdown(); }

private:
    httplib::ThreadPool m_pool;
    std::atomic<int>& m_current;
    std::atomic<int>& m_peak;
};

}  // namespace

// Overrides only what the file names: a missing key keeps the value already in settings. An
// "accounts" array replaces the whole list and does not add to it, so an empty array leaves no
// account.
void readAccountsFile(const fs::path& file, Settings& settings) {
    const Json json = parseJsonFile(file);
    if (!json.is_object()) throw std::runtime_error(file.string() + ": expected an object");
    settings.clientId = json.value("clientId", settings.clientId);
    settings.clientSecret = json.value("clientSecret", settings.clientSecret);
    settings.accessTokenSeconds = json.value("accessTokenSeconds", settings.accessTokenSeconds);
    settings.refreshTokenSeconds = json.value("refreshTokenSeconds", settings.refreshTokenSeconds);
    if (json.contains("accounts")) {
        if (!json["accounts"].is_array()) throw std::runtime_error(file.string() + ": \"accounts\" must be an array");
        settings.accounts.clear();
        for (const Json& entry : json["accounts"]) {
            Account account;
            account.id = entry.value("id", std::string());
            account.username = entry.value("username", std::string());
            account.email = entry.value("email", std::string());
            account.password = entry.value("password", std::string());
            account.anonymous = entry.value("anonymous", false);
            // token() refuses an empty password, so such an account could not sign in, and the
            // username is the key for tokens and owned ids.
            if (account.username.empty() || account.password.empty())
                throw std::runtime_error(file.string() + ": every account needs a username and a password");
            settings.accounts.push_back(std::move(account));
        }
    }
}

// Returns the index only if catalogueFrom() accepts it, with package paths taken relative to the
// index file's folder. The detour through text turns the insertion-ordered value into a plain
// nlohmann::json, whose object keys are sorted.
nlohmann::json readCatalogueIndex(const fs::path& indexFile) {
    const Json json = parseJsonFile(indexFile);
    catalogueFrom(json, indexFile.parent_path());  // validates
    return nlohmann::json::parse(json.dump());
}

// A banner page of the stand-in banner site: a dark page with a heading, a text and the
// kinds of link the banner view tells apart, in the page and in a new window.
static std::string bannerPage(const std::string& path) {
    // The path alone picks the page: one with "windows" in it gets version w2 and its own title,
    // another gets r7, and /banner-more has a title to itself. The production and staging paths of
    // one kind therefore give the same page.
    const bool windows = path.find("windows") != std::string::npos;
    const bool more = path == "/banner-more";
    const std::string title = more ? "More news" : (windows ? "Lorewell on Linux" : "Report a problem with content");
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><meta lwversion=\"" +
           std::string(windows ? "w2" : "r7") + "\"><title>" + title +
           "</title><style>body{margin:0;padding:32px;background:#1d2b4f;color:#f2e8d5;"
           "font-family:sans-serif}h1{color:#ffb74d;font-size:34px}p{font-size:20px}"
           "a{color:#80d8ff}.band{height:64px;background:#ffb74d;border-radius:12px}</style></head>"
           "<body><div class=\"band\" id=\"band\"></div><h1 id=\"title\">" +
           title +
           "</h1><p>Tell us when a sound, a location or a piece of music does not play as it should.</p>"
           "<p><a id=\"more\" href=\"/banner-more\">More news</a> &middot; "
           "<a id=\"external\" href=\"https://www.example.org/help\">Help centre</a> &middot; "
           "<a id=\"mail\" href=\"mailto:support@lorewell.app\">Write to us</a></p>"
           "<p><a id=\"blank\" target=\"_blank\" href=\"https://www.example.org/news\">News</a> &middot; "
           "<a id=\"popup\" href=\"#\" onclick=\"window.open('https://www.example.org/shop');return false;\">"
           "Shop</a> &middot; <a id=\"blank-more\" target=\"_blank\" href=\"/banner-more\">More, apart</a></p>"
           "</body></html>";
}

// Settings, servers and ports are in place before the accept threads run, so handlers read them
// without the mutex. The handlers capture this object's address, so it has to outlive the threads;
// StandIn's destructor stops them first.
struct StandIn::Impl {
    explicit Impl(Settings s) : settings(std::move(s)) {}

    Settings settings;
    std::unique_ptr<httplib::Server> http;
    std::unique_ptr<httplib::Server> https;
    std::vector<std::thread> threads;
    int httpPort = 0;
    int httpsPort = 0;
    std::atomic<int> currentConnections{0};
    std::atomic<int> peakConnections{0};

    // Methods ending in Locked expect this mutex to be held. It is not recursive, so they, and the
    // answer functions that registerRest() runs, must not lock it again.
    mutable std::mutex mutex;         // guards everything below
    std::condition_variable changed;  // requests arrived or left, holds released
    Catalogue catalogue;
    fs::path catalogueFolder;
    // Starts as a copy of settings.accounts and takes the changes made through /control/accounts;
    // a reset drops those.
    std::vector<Account> accounts;
    std::string serverConfig;
    std::vector<Fault> faults;
    std::map<std::string, Token> accessTokens;
    std::map<std::string, Token> refreshTokens;
    int accessSeconds = 300;
    std::vector<Json> requests;
    // Keeps counting through resets and log clears, so a request that was running at that moment
    // cannot write its status into the entry of a newer one.
    std::uint64_t requestCount = 0;
    // A waiter remembers the value from its arrival and goes on once the number differs. A flag
    // would have to be lowered again, and a waiter slow to wake could miss it.
    std::uint64_t releases = 0;  // counts releases of held requests
    bool stopping = false;
    int currentRequests = 0;
    int peakRequests = 0;
    std::mt19937_64 random{std::random_device{}()};

    // -- state ------------------------------------------------------------------------

    void resetLocked() {
        // The index is read before accounts, faults or tokens change. start() runs this before it
        // binds, so an unreadable index fails the start with no listener open.
        catalogue = Catalogue{};
        catalogueFolder.clear();
        if (!settings.contentFolder.empty()) {
            const fs::path index = settings.contentFolder / kCatalogueIndexFile;
            catalogue = catalogueFrom(parseJsonFile(index), settings.contentFolder);
            catalogueFolder = settings.contentFolder;
        }
        accounts = settings.accounts;
        serverConfig = defaultServerConfig();
        if (!settings.contentFolder.empty()) {
            // Optional: a content folder without this file keeps the built-in config set above.
            std::ifstream in(settings.contentFolder / "lwconfig" / "online_lorewell_config.yaml", std::ios::binary);
            if (in) {
                std::stringstream text;
                text << in.rdbuf();
                serverConfig = text.str();
            }
        }
        faults.clear();
        accessTokens.clear();
        refreshTokens.clear();
        accessSeconds = settings.accessTokenSeconds;
        requests.clear();
        // A reset does not end requests and connections that are still open, so the peaks restart
        // from what is running now and not from 0.
        peakRequests = currentRequests;
        peakConnections = currentConnections.load();
        // Frees the held requests. They go on with their own copy of the fault, although the list
        // is empty by now.
        ++releases;
        changed.notify_all();
    }

    // Four 64-bit draws of 16 hex digits each give 64 characters. Digits are taken from the low
    // end, so a draw ending in 0x3a adds 'a' and then '3'. The random engine changes with each
    // draw, so the mutex must be held.
    std::string newToken() {
        static const char* digits = "0123456789abcdef";
        std::string token;
        for (int i = 0; i < 4; ++i) {
            std::uint64_t bits = random();
            for (int j = 0; j < 16; ++j, bits >>= 4) token += digits[bits & 15];
        }
        return token;
    }

    // The pointer leads into the accounts vector and is good only while the mutex is held, since
    // adding an account can move the elements. Usernames compare exactly, and the first of two
    // equal ones wins.
    const Account* accountLocked(const std::string& username) const {
        for (const Account& account : accounts) {
            if (account.username == username) return &account;
        }
        return nullptr;
    }

    // -- request bookkeeping ------------------------------------------------------------

    // Logs the request, counts it in flight and finds the fault that applies to it.
    // A held request waits for the first release after its arrival: `releasesSeen` is
    // taken under the same lock that counts it in flight, so a release that follows a
    // wait for it cannot be missed.
    std::optional<Fault> arrive(const httplib::Request& request, std::uint64_t& sequence, std::uint64_t& releasesSeen) {
        std::lock_guard lock(mutex);
        sequence = ++requestCount;
        releasesSeen = releases;
        ++currentRequests;
        changed.notify_all();
        peakRequests = std::max(peakRequests, currentRequests);
        // Pairs in an array, not members of an object, so a header sent twice is logged twice.
        Json headers = Json::array();
        for (const auto& [name, value] : request.headers) {
            // httplib puts these four among the headers itself; the client did not send them.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            headers.push_back(Json::array({name, value}));
        }
        std::string query;
        // The query is cut from the raw target and stays percent-encoded: "/x?q=a%20b" logs
        // "q=a%20b".
        const size_t mark = request.target.find('?');
        if (mark != std::string::npos) query = request.target.substr(mark + 1);
        if (requests.size() < kMaxLoggedRequests) {
            // Status 0 stands until answered() fills it in, so a request that is held or still
            // being handled shows as 0.
            requests.push_back(Json{{"sequence", sequence},
                                    {"method", request.method},
                                    {"path", request.path},
                                    {"query", query},
                                    {"tls", request.ssl != nullptr},
                                    {"headers", std::move(headers)},
                                    {"body", request.body},
                                    {"status", 0}});
        }
        // Faults are tried in the order they were added and the first match wins, so an earlier
        // "*" fault hides a later one for a single path until it is used up.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (it->path != "*" && it->path != request.path) continue;
            if (!it->method.empty() && it->method != request.method) continue;
            // The copy is taken before erase() destroys the element. With count 2 the first match
            // leaves 1, the second reaches 0 and removes the fault, and a third request no longer
            // meets it. A negative count is not touched and lasts until the faults are cleared.
            Fault fault = *it;
            if (it->count > 0 && --it->count == 0) faults.erase(it);
            return fault;
        }
        return std::nullopt;
    }

    // Pairs with arrive(). served() calls it before httplib writes the answer, so a transfer that
    // is still being sent, or is stalled, no longer counts as in flight.
    void leave() {
        std::lock_guard lock(mutex);
        --currentRequests;
        changed.notify_all();
    }

    // The status as it went out, after the server's own range handling (206, 416).
    void answered(std::uint64_t sequence, int status) {
        std::lock_guard lock(mutex);
        // Searches from the newest entry and matches by sequence, since requests can finish in any
        // order. After a clear, or past the log's limit, there is no entry and nothing happens.
        for (auto it = requests.rbegin(); it != requests.rend(); ++it) {
            if ((*it)["sequence"].get<std::uint64_t>() == sequence) {
                (*it)["status"] = status;
                break;
            }
        }
    }

    // Turns an answer with a body into one that sends the first bytes of it and then waits
    // for a release before it ends the connection.
    void stall(httplib::Response& response, const Fault& fault, std::uint64_t seen) {
        // httplib calls the provider after the handler has returned, so the body moves into shared
        // storage that the lambda keeps alive.
        auto whole = std::make_shared<std::string>(std::move(response.body));
        response.body.clear();
        const std::string type = response.get_header_value("Content-Type");
        // With a body of 1000 bytes and a limit of 300, the first call sends 300 and the next, at
        // offset 300, waits. A limit at or above the body's size sends all of it, and the answer
        // ends normally.
        const size_t cut = std::min(whole->size(), static_cast<size_t>(fault.stallAfterBytes));
        // Announces the full size, so the client expects more than it gets and can tell that the
        // transfer was cut.
        response.set_content_provider(whole->size(), type.empty() ? "application/octet-stream" : type.c_str(),
                                      [this, whole, cut, seen](size_t offset, size_t length, httplib::DataSink& sink) {
                                          if (offset < cut)
                                              return sink.write(whole->data() + offset, std::min(length, cut - offset));
                                          std::unique_lock lock(mutex);
                                          // Compares with the number seen on arrival, so a release
                                          // sent while the first bytes were under way also ends
                                          // the wait. stop() or 120 seconds end it too.
                                          changed.wait_for(lock, std::chrono::seconds(120),
                                                           [&] { return releases != seen || stopping; });
                                          // False makes httplib give up on the answer and close
                                          // the connection.
                                          return false;
                                      });
    }

    using Handler = std::function<void(const httplib::Request&, httplib::Response&, const std::string& base)>;

    // Every served route passes here: logged, counted, and subject to the injected faults.
    httplib::Server::Handler served(Handler handler, std::string base) {
        // Handler and base are stored by value, because the function that registers the route
        // returns long before a request comes in.
        return [this, handler = std::move(handler), base = std::move(base)](const httplib::Request& request,
                                                                            httplib::Response& response) {
            std::uint64_t sequence = 0;
            std::uint64_t seen = 0;
            const std::optional<Fault> fault = arrive(request, sequence, seen);
            if (fault && fault->hold) {
                // Bounded, so a test that forgets the release cannot hang the server.
                std::unique_lock lock(mutex);
                changed.wait_for(lock, std::chrono::seconds(120), [&] { return releases != seen || stopping; });
            }
            // Sleeps without the mutex, so other requests go on. After a hold, the delay starts
            // when the wait ends.
            if (fault && fault->delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
            if (fault && fault->drop) {
                // The status line and headers go out, the promised body never does: the
                // client sees the connection end early, a transport failure.
                response.status = 200;
                response.set_content_provider(1024, "application/octet-stream",
                                              [](size_t, size_t, httplib::DataSink&) { return false; });
            } else if (fault && fault->status > 0) {
                // The handler is not called, so this answers even a request without a valid token,
                // and no token is issued.
                response.status = fault->status;
                response.set_content(
                    fault->body + whitespacePadding(static_cast<std::size_t>(fault->padBytes), fault->padPacked),
                    fault->contentType.c_str());
            } else {
                // An exception leaving here would skip answered() and leave(), and the in-flight
                // count would stay one too high.
                try {
                    handler(request, response, base);
                } catch (const std::exception& error) {
                    response.status = 500;
                    response.set_content(apiError("INTERNAL_SERVER_ERROR", error.what()), "application/json");
                }
                // Only a body held as a string can be stalled; an answer that already uses a
                // content provider has an empty one.
                if (fault && fault->stallAfterBytes > 0 && !response.body.empty()) stall(response, *fault, seen);
            }
            // Logged before the answer goes out, so a client that got its answer finds it in
            // the log; the server's own range handling may still turn it into a 416, which
            // the logger records after the write.
            const int status = response.status != -1 ? response.status : request.ranges.empty() ? 200 : 206;
            answered(sequence, status);
            // The logger finds the log entry through this header, which also goes out to the
            // client.
            response.set_header(kSequenceHeader, std::to_string(sequence));
            leave();
        };
    }

    // -- REST ---------------------------------------------------------------------------

    // The account a REST request acts for, or an answer already written.
    std::optional<Account> authorise(const httplib::Request& request, httplib::Response& response) {
        // Token problems give 401 and are checked before the device headers, which give 400, so a
        // request wrong in both ways gets 401.
        const std::string header = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        std::lock_guard lock(mutex);
        // rfind at position 0 tests only the start. The prefix counts with its case and its space,
        // so "bearer x" is refused.
        if (header.rfind(prefix, 0) != 0) {
            unauthorised(response, "Full authentication is required to access this resource");
            return std::nullopt;
        }
        const auto token = accessTokens.find(header.substr(prefix.size()));
        if (token == accessTokens.end()) {
            unauthorised(response, "Invalid access token");
            return std::nullopt;
        }
        // With >=, a lifetime of 0 seconds has run out at once. The expired token stays in the
        // table, so asking again gives this answer and not the one for an unknown token.
        if (Clock::now() >= token->second.expires) {
            unauthorised(response, "Access token expired");
            return std::nullopt;
        }
        const Account* account = accountLocked(token->second.username);
        if (!account) {
            unauthorised(response, "Unknown account");
            return std::nullopt;
        }
        if (request.get_header_value("X-Device-Name").empty() ||
            request.get_header_value("X-Device-Identifier").empty()) {
            response.status = 400;
            response.set_content(apiError("BAD_REQUEST", "Missing device headers"), "application/json");
            return std::nullopt;
        }
        // Returns a copy, since the caller goes on after the mutex is released and the vector may
        // change.
        return *account;
    }

    static void unauthorised(httplib::Response& response, const std::string& message) {
        response.status = 401;
        response.set_header("WWW-Authenticate", "Bearer");
        response.set_content(apiError("UNAUTHORIZED", message), "application/json");
    }

    static void json(httplib::Response& response, const Json& body) {
        response.status = 200;
        response.set_content(body.dump(), "application/json");
    }

    std::vector<std::int64_t> ownedIdsLocked(const Account& account) const {
        // The user's own entry comes first, even an empty one, then the shared entry; with
        // neither, the user owns each alias that has an integer id. If "a" has [1] and the shared
        // key has [2, 3], "a" owns 1 and an unlisted "b" owns 2 and 3.
        auto owned = catalogue.owned.find(account.username);
        if (owned == catalogue.owned.end()) owned = catalogue.owned.find(kEveryOtherAccount);
        if (owned != catalogue.owned.end()) return owned->second;
        std::vector<std::int64_t> all;
        for (const Json& alias : catalogue.aliases) {
            if (alias.contains("id") && alias["id"].is_number_integer()) all.push_back(alias["id"].get<std::int64_t>());
        }
        return all;
    }

    Json ownedAliasesLocked(const Account& account) const {
        // Goes through the catalogue and not the ids, so the result follows the catalogue's order,
        // without duplicates from the id list or ids that no alias has. Ids 3, 1, 3, 9 over
        // aliases 1, 2, 3 give aliases 1 and 3.
        const std::vector<std::int64_t> ids = ownedIdsLocked(account);
        const std::set<std::int64_t> wanted(ids.begin(), ids.end());
        Json out = Json::array();
        for (const Json& alias : catalogue.aliases) {
            if (alias.contains("id") && alias["id"].is_number_integer() &&
                wanted.count(alias["id"].get<std::int64_t>()))
                out.push_back(alias);
        }
        return out;
    }

    void registerRest(httplib::Server& server, const std::string& base) {
        // Adds a GET route that checks the token and then runs answer with the mutex held, which
        // is why the functions below read the catalogue without locking. answer is captured by
        // value because the route outlives this call.
        const auto rest = [&](const char* path, std::function<Json(const Account&)> answer) {
            server.Get(path, served(
                                 [this, answer](const httplib::Request& request, httplib::Response& response,
                                                const std::string&) {
                                     const std::optional<Account> account = authorise(request, response);
                                     if (!account) return;
                                     Json body;
                                     {
                                         std::lock_guard lock(mutex);
                                         body = answer(*account);
                                     }
                                     // Turned into text after the lock is released, so a large
                                     // catalogue does not hold up other requests here.
                                     json(response, body);
                                 },
                                 base));
        };
        rest("/api/v1/aliases", [this](const Account&) { return Json{{"data", catalogue.aliases}}; });
        // This route answers with the bare value, while aliases and assets are wrapped in "data".
        rest("/api/v1/assetVariants", [this](const Account&) { return catalogue.assetVariants; });
        rest("/api/v1/assets", [this](const Account&) { return Json{{"data", catalogue.assets}}; });
        rest("/api/v1/customer/ownedAliases", [this](const Account& account) {
            return Json{{"aliases", ownedAliasesLocked(account)}};
        });
        rest("/api/v1/customer", [](const Account& account) {
            return Json{{"id", account.id},
                        {"email", account.email},
                        {"username", account.username},
                        {"anonymous", account.anonymous},
                        {"blocked", false},
                        {"labels", Json::array()},
                        {"groups", Json::array()}};
        });
        // Goes from the account's aliases to their variants and on to the packages. The set of
        // variant ids makes two aliases of one variant give each link once. A variant with several
        // packages gives an entry for each, and one without packages gives none.
        server.Get(
            "/api/v1/avdl",
            served(
                [this](const httplib::Request& request, httplib::Response& response, const std::string& listenerBase) {
                    const std::optional<Account> account = authorise(request, response);
                    if (!account) return;
                    Json body = Json::array();
                    {
                        std::lock_guard lock(mutex);
                        std::set<std::int64_t> variants;
                        for (const Json& alias : ownedAliasesLocked(*account)) {
                            if (alias.contains("assetVariantId") && alias["assetVariantId"].is_number_integer())
                                variants.insert(alias["assetVariantId"].get<std::int64_t>());
                        }
                        for (const Json& link : catalogue.links) {
                            if (!variants.count(link["assetVariantId"].get<std::int64_t>())) continue;
                            Json entry = link;
                            // Uses the base of the listener that took the request, so a client on
                            // HTTPS gets HTTPS links.
                            entry["link"] = listenerBase + "/" + link["hash"].get<std::string>();
                            body.push_back(Json{{"assetVariantId", entry["assetVariantId"]},
                                                {"productionCode", entry["productionCode"]},
                                                {"link", entry["link"]},
                                                {"hash", entry["hash"]}});
                        }
                    }
                    json(response, body);
                },
                base));
    }

    // -- identity service ---------------------------------------------------------------

    static void tokenError(httplib::Response& response, int status, const char* error, const char* description) {
        response.status = status;
        response.set_content(Json{{"error", error}, {"error_description", description}}.dump(), "application/json");
    }

    void issueLocked(const std::string& username, httplib::Response& response) {
        // Earlier tokens of the same user stay in the tables, so several sessions can exist side
        // by side.
        const std::string access = newToken();
        const std::string refresh = newToken();
        const auto now = Clock::now();
        // Access tokens take the adjustable lifetime, which expires_in reports below; refresh
        // tokens take theirs from the settings.
        accessTokens[access] = Token{username, now + std::chrono::seconds(accessSeconds)};
        refreshTokens[refresh] = Token{username, now + std::chrono::seconds(settings.refreshTokenSeconds)};
        json(response, Json{{"access_token", access},
                            {"expires_in", accessSeconds},
                            {"refresh_expires_in", settings.refreshTokenSeconds},
                            {"refresh_token", refresh},
                            {"token_type", "Bearer"},
                            {"not-before-policy", 0},
                            {"scope", "openid profile email"}});
    }

    void token(const httplib::Request& request, httplib::Response& response) {
        // Compares only the beginning, so a charset after the media type is accepted.
        if (request.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
            tokenError(response, 400, "invalid_request", "Expected a form-encoded body");
            return;
        }
        httplib::Params form;
        // Decodes percent and plus escapes, so the checks below compare plain text.
        httplib::detail::parse_query_text(request.body, form);
        // A missing field reads as an empty string, so the checks treat both alike.
        const auto field = [&](const char* name) {
            const auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        };
        // Held to the end, so the token looked up, its account and the new pair belong to one
        // state.
        std::lock_guard lock(mutex);
        if (field("client_id") != settings.clientId || field("client_secret") != settings.clientSecret) {
            tokenError(response, 401, "unauthorized_client", "Invalid client or Invalid client credentials");
            return;
        }
        const std::string grant = field("grant_type");
        if (grant == "refresh_token") {
            const auto it = refreshTokens.find(field("refresh_token"));
            if (it == refreshTokens.end() || !accountLocked(it->second.username)) {
                tokenError(response, 400, "invalid_grant", "Invalid refresh token");
                return;
            }
            if (Clock::now() >= it->second.expires) {
                tokenError(response, 400, "invalid_grant", "Token is not active");
                return;
            }
            // The username refers into refreshTokens while issueLocked() adds to that map.
            // std::map does not move its elements on insert, so the reference stays valid. The
            // refresh token just used is left in the table.
            issueLocked(it->second.username, response);
        } else if (grant == "password") {
            const std::string login = field("username");
            const std::string password = field("password");
            if (login.empty() || password.empty()) {
                tokenError(response, 400, "invalid_request", "Missing parameter: username or password");
                return;
            }
            // A wrong password does not end the loop, so when two accounts share an e-mail address
            // the password decides. Tokens are issued to the username, whichever of the two names
            // was typed.
            for (const Account& account : accounts) {
                const bool named =
                    account.username == login || (!account.email.empty() && equalsIgnoringCase(account.email, login));
                if (named && account.password == password) {
                    issueLocked(account.username, response);
                    return;
                }
            }
            tokenError(response, 401, "invalid_grant", "Invalid user credentials");
        } else {
            tokenError(response, 400, "unsupported_grant_type", "Unsupported grant_type");
        }
    }

    // -- asset host ---------------------------------------------------------------------

    void package(const httplib::Request& request, httplib::Response& response) {
        Package found;
        {
            // Only the entry is copied under the mutex. Files are read without it, so a long
            // download does not block other routes and goes on after the catalogue is replaced.
            std::lock_guard lock(mutex);
            const auto it = catalogue.packages.find(request.matches[1].str());
            if (it == catalogue.packages.end()) {
                response.status = 404;
                // Has a body of its own, so the error handler leaves it as it is.
                response.set_content("<html><body>Not Found</body></html>", "text/html");
                return;
            }
            found = it->second;
        }
        response.set_header("Accept-Ranges", "bytes");
        if (found.file.empty()) {
            response.set_content(found.inlineBody, "application/zip");
            return;
        }
        std::error_code error;
        const std::uintmax_t size = fs::file_size(found.file, error);
        if (error) throw std::runtime_error("cannot read " + found.file.string());
        // Read at the offsets asked for, so a resumed download does not read the whole file.
        auto file = std::make_shared<std::ifstream>(found.file, std::ios::binary);
        // The size becomes the announced length. The lambda shares ownership of the stream, which
        // is read after this function has returned.
        response.set_content_provider(static_cast<size_t>(size), "application/zip",
                                      [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                          char buffer[64 * 1024];
                                          // A read that met the end of the file leaves the stream
                                          // in a failed state, in which seekg would do nothing.
                                          file->clear();
                                          file->seekg(static_cast<std::streamoff>(offset));
                                          while (length > 0) {
                                              // Sends in pieces: 150000 bytes go out as 65536,
                                              // 65536 and 18928.
                                              const size_t chunk = std::min(length, sizeof(buffer));
                                              file->read(buffer, static_cast<std::streamsize>(chunk));
                                              const auto got = static_cast<size_t>(file->gcount());
                                              // No bytes means that the file is shorter than
                                              // announced or cannot be read; false ends the answer
                                              // where the loop would otherwise never finish.
                                              if (got == 0) return false;
                                              if (!sink.write(buffer, got)) return false;
                                              length -= got;
                                          }
                                          return true;
                                      });
    }

    // -- control ------------------------------------------------------------------------

    static std::optional<Json> body(const httplib::Request& request, httplib::Response& response) {
        // No body counts as an empty object, so a call without parameters runs on its defaults.
        // When nullopt is returned, the 400 is already written and the caller just returns.
        if (request.body.empty()) return Json::object();
        Json parsed = Json::parse(request.body, nullptr, false);
        if (parsed.is_discarded()) {
            response.status = 400;
            response.set_content(Json{{"error", "body is not JSON"}}.dump(), "application/json");
            return std::nullopt;
        }
        return parsed;
    }

    static void ok(httplib::Response& response) { json(response, Json{{"ok", true}}); }

    static void refuse(httplib::Response& response, const std::string& message) {
        response.status = 400;
        response.set_content(Json{{"error", message}}.dump(), "application/json");
    }

    void registerControl(httplib::Server& server) {
        // The control handlers are registered without served(): they are not logged, not counted
        // in flight and not hit by a "*" fault, so the state can still be changed while such a
        // fault is active.
        server.Post("/control/reset", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            resetLocked();
            ok(response);
        });
        server.Post("/control/catalogue", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            try {
                // Loaded before the mutex is taken, so slow file reads block no other request and
                // a bad catalogue is refused with the current one still in place. With "aliases"
                // the body itself is the index and the folder only locates package files;
                // otherwise the index is read from the folder.
                Catalogue loaded;
                fs::path folder;
                if (parsed->contains("folder")) folder = (*parsed)["folder"].get<std::string>();
                if (parsed->contains("aliases")) {
                    loaded = catalogueFrom(*parsed, folder);
                } else {
                    loaded = catalogueFrom(parseJsonFile(folder / kCatalogueIndexFile), folder);
                }
                std::lock_guard lock(mutex);
                catalogue = std::move(loaded);
                catalogueFolder = folder;
                ok(response);
            } catch (const std::exception& error) {
                refuse(response, error.what());
            }
        });
        server.Post("/control/faults", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            Fault fault;
            try {
                // value() throws when a key is present with an unsuitable type. The catch turns
                // that into a 400, so a half-read fault is not added.
                fault.path = parsed->value("path", std::string("*"));
                fault.method = parsed->value("method", std::string());
                fault.status = parsed->value("status", 0);
                fault.body = parsed->value("body", std::string());
                fault.contentType = parsed->value("contentType", fault.contentType);
                // Out-of-range numbers are pulled to the limit and not refused: at most ten
                // minutes of delay, and below at most 268435456 bytes of padding.
                fault.delayMs = std::clamp(parsed->value("delayMs", 0), 0, 600000);
                fault.hold = parsed->value("hold", false);
                fault.drop = parsed->value("drop", false);
                fault.stallAfterBytes = std::max(0, parsed->value("stallAfterBytes", 0));
                fault.padBytes = std::clamp(parsed->value("padBytes", 0), 0, 256 << 20);
                fault.padPacked = parsed->value("padPacked", false);
                fault.count = parsed->value("count", 1);
            } catch (const std::exception& error) {
                refuse(response, error.what());
                return;
            }
            // arrive() removes a fault only when a positive count reaches 0, so one added with 0
            // would go on applying. Status 0 is allowed because it means the normal answer.
            if (fault.count == 0 || (fault.status != 0 && (fault.status < 100 || fault.status > 599))) {
                refuse(response, "a fault needs a count other than 0 and a status from 100 to 599 (or 0)");
                return;
            }
            std::lock_guard lock(mutex);
            faults.push_back(std::move(fault));
            ok(response);
        });
        server.Delete("/control/faults", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            faults.clear();
            ok(response);
        });
        server.Post("/control/release", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // Frees the requests held or stalled now. One that arrives later stores the new number
            // and waits for the next release.
            ++releases;
            changed.notify_all();
            ok(response);
        });
        // Answers once that many requests are being answered at the same time, so a test
        // knows its requests arrived without polling.
        server.Post("/control/wait", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            const int inFlight = parsed->value("inFlight", 1);
            const int timeoutMs = std::clamp(parsed->value("timeoutMs", 10000), 0, 120000);
            std::unique_lock lock(mutex);
            const bool reached = changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                                  [&] { return currentRequests >= inFlight || stopping; });
            // A timeout gives 408 together with the number found, so a test can tell how far its
            // requests got.
            response.status = reached ? 200 : 408;
            response.set_content(Json{{"ok", reached}, {"inFlight", currentRequests}}.dump(), "application/json");
        });
        server.Post("/control/tokens/revoke", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            const std::string username = parsed->value("username", std::string());
            std::lock_guard lock(mutex);
            for (auto* table : {&accessTokens, &refreshTokens}) {
                // An empty username matches all entries. A removed token is answered as invalid on
                // its next use, while /control/tokens/expire keeps the entry and has it answered
                // as expired.
                std::erase_if(*table,
                              [&](const auto& entry) { return username.empty() || entry.second.username == username; });
            }
            ok(response);
        });
        server.Post("/control/tokens/expire", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            const std::string username = parsed->value("username", std::string());
            const bool refresh = parsed->value("refreshTokens", false);
            std::lock_guard lock(mutex);
            const auto past = Clock::now() - std::chrono::seconds(1);
            for (auto& [token, entry] : accessTokens) {
                if (username.empty() || entry.username == username) entry.expires = past;
            }
            // By default only access tokens expire, which lets a client get new ones with its
            // refresh token; the flag ends those as well.
            if (refresh) {
                for (auto& [token, entry] : refreshTokens) {
                    if (username.empty() || entry.username == username) entry.expires = past;
                }
            }
            ok(response);
        });
        server.Post("/control/tokens/lifetime", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            // The default of -1 makes a missing value fail the check. 0 is accepted and gives
            // tokens that have expired by their first use. Tokens already issued keep their time.
            const int seconds = parsed->value("accessTokenSeconds", -1);
            if (seconds < 0) {
                refuse(response, "accessTokenSeconds must be 0 or more");
                return;
            }
            std::lock_guard lock(mutex);
            accessSeconds = seconds;
            ok(response);
        });
        server.Post("/control/accounts", [this](const httplib::Request& request, httplib::Response& response) {
            const std::optional<Json> parsed = body(request, response);
            if (!parsed) return;
            Account account;
            account.username = parsed->value("username", std::string());
            if (account.username.empty()) {
                refuse(response, "an account needs a username");
                return;
            }
            // Held from the search to the write, since an account added in between could
            // invalidate the iterator.
            std::lock_guard lock(mutex);
            const auto it = std::find_if(accounts.begin(), accounts.end(),
                                         [&](const Account& a) { return a.username == account.username; });
            // Starts from the stored account, so fields missing from the body keep their values.
            // The changes go into a local copy that is written back only after the password check,
            // so a refusal leaves the stored account as it was.
            if (it != accounts.end()) account = *it;
            account.id = parsed->value("id", account.id);
            account.email = parsed->value("email", account.email);
            account.password = parsed->value("password", account.password);
            account.anonymous = parsed->value("anonymous", account.anonymous);
            if (account.password.empty()) {
                refuse(response, "an account needs a password");
                return;
            }
            if (it != accounts.end()) {
                *it = account;
            } else {
                accounts.push_back(account);
            }
            ok(response);
        });
        server.Put("/control/server-config", [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex);
            // Stored as sent, without a look at its syntax, and served until it is replaced or
            // reset.
            serverConfig = request.body;
            ok(response);
        });
        server.Get("/control/requests", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            json(response, Json{{"requests", requests},
                                {"peakConcurrentRequests", peakRequests},
                                {"peakConcurrentConnections", peakConnections.load()}});
        });
        server.Delete("/control/requests", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard lock(mutex);
            requests.clear();
            // Requests still running count towards the new peak, and sequence numbers go on from
            // where they were.
            peakRequests = currentRequests;
            peakConnections = currentConnections.load();
            ok(response);
        });
        server.Get("/control/state", [this](const httplib::Request&, httplib::Response& response) {
            // stateJson() gives a plain nlohmann::json and json() takes the ordered type, so the
            // value passes through text.
            json(response, Json::parse(stateJson().dump()));
        });
    }

    void registerRoutes(httplib::Server& server, const std::string& base) {
        // Runs for each listener with that listener's base. Both sets of routes work on the same
        // state, so a control call on one listener affects the other.
        server.set_payload_max_length(kMaxRequestBytes);
        server.set_keep_alive_timeout(5);
        // A connection occupies a thread for as long as it is served, even while its request is
        // held. With a single thread the release could not get through on the same listener, hence
        // at least two.
        const size_t threads = static_cast<size_t>(std::max(2, settings.threads));
        server.new_task_queue = [this, threads] {
            return new CountingQueue(threads, currentConnections, peakConnections);
        };
        registerRest(server, base);
        server.Post(kTokenPath, served([this](const httplib::Request& request, httplib::Response& response,
                                              const std::string&) { token(request, response); },
                                       base));
        server.Get(kServerConfigPath,
                   served(
                       [this](const httplib::Request&, httplib::Response& response, const std::string&) {
                           std::lock_guard lock(mutex);
                           response.set_content(serverConfig, "application/yaml");
                       },
                       base));
        // The info banner pages, as the banner site serves them: each carries its version in
        // an "lwversion" meta tag, links to a further page of the same site, to another
        // host and to a mail address.
        for (const char* path : {"/in-app-subscriber-production", "/in-app-subscriber-staging",
                                 "/in-app-windows-production", "/in-app-windows-staging", "/banner-more"}) {
            // Registered without served(), so banner pages are not logged and faults do not reach
            // them.
            server.Get(path, [path = std::string(path)](const httplib::Request&, httplib::Response& response) {
                response.set_content(bannerPage(path), "text/html; charset=utf-8");
            });
        }
        // Matches 16 to 128 hex digits and nothing else; a catalogue hash in another form gets a
        // link, but this route does not serve it. The parentheses fill matches[1] for package().
        server.Get("/([0-9A-Fa-f]{16,128})", served([this](const httplib::Request& request, httplib::Response& response,
                                                           const std::string&) { package(request, response); },
                                                    base));
        registerControl(server);
        server.set_logger([this](const httplib::Request&, const httplib::Response& response) {
            // Control and banner answers carry no sequence and have no log entry, so they are
            // skipped.
            const std::string sequence = response.get_header_value(kSequenceHeader);
            if (!sequence.empty()) answered(std::stoull(sequence), response.status);
        });
        // Unknown routes answer like the backend: a 404 with an error body.
        server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
            // Only an empty body is filled in, so a handler's own 404 text is kept.
            if (response.status == 404 && response.body.empty())
                response.set_content(apiError("NOT_FOUND", "No handler found"), "application/json");
        });
    }

    // Reads only settings and ports, which stay fixed while the listeners run, so it takes no
    // lock. The accounts are those of the settings; ones added through /control/accounts are not
    // listed.
    nlohmann::json stateJson() const {
        nlohmann::json state{{"pid", static_cast<long>(::getpid())},
                             {"httpPort", httpPort},
                             {"http", "http://127.0.0.1:" + std::to_string(httpPort)},
                             {"httpsPort", httpsPort},
                             {"https", httpsPort ? "https://127.0.0.1:" + std::to_string(httpsPort) : ""},
                             {"assetHost", "127.0.0.1:" + std::to_string(httpsPort ? httpsPort : httpPort)},
                             {"caFile", settings.caFile.string()},
                             {"clientId", settings.clientId},
                             {"clientSecret", settings.clientSecret},
                             {"tokenPath", kTokenPath},
                             {"serverConfigPath", kServerConfigPath}};
        nlohmann::json accountList = nlohmann::json::array();
        for (const Account& account : settings.accounts) {
            accountList.push_back({{"id", account.id},
                                   {"username", account.username},
                                   {"email", account.email},
                                   {"password", account.password},
                                   {"anonymous", account.anonymous}});
        }
        state["accounts"] = accountList;
        return state;
    }
};

StandIn::StandIn(Settings settings) : m_impl(std::make_unique<Impl>(std::move(settings))) {}

// Joins the threads while the Impl they use still exists.
StandIn::~StandIn() { stop(); }

// Ports are bound before routes are registered, because the base handed to the routes contains the
// port. No thread starts until the listeners are bound, so a failure up to then leaves none to
// join.
void StandIn::start() {
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        // Allows a start after a stop; if it stayed true, holds would end at once.
        impl.stopping = false;
        impl.resetLocked();
    }
    impl.http = std::make_unique<httplib::Server>();
    // Port 0 in the settings lets the system choose; a fixed port is bound on the next line. A
    // failed bind of either kind ends as -1 and throws.
    impl.httpPort = impl.settings.httpPort ? impl.settings.httpPort : impl.http->bind_to_any_port(kLoopback);
    if (impl.settings.httpPort && !impl.http->bind_to_port(kLoopback, impl.settings.httpPort)) impl.httpPort = -1;
    if (impl.httpPort <= 0) throw std::runtime_error("cannot bind the HTTP listener on 127.0.0.1");
    impl.registerRoutes(*impl.http, httpBase());

    // HTTPS needs both files; with either one unset only HTTP is served.
    if (!impl.settings.certificateFile.empty() && !impl.settings.keyFile.empty()) {
        auto tls =
            std::make_unique<httplib::SSLServer>(impl.settings.certificateFile.c_str(), impl.settings.keyFile.c_str());
        if (!tls->is_valid())
            throw std::runtime_error("cannot use the certificate " + impl.settings.certificateFile.string());
        impl.httpsPort = impl.settings.httpsPort ? impl.settings.httpsPort : tls->bind_to_any_port(kLoopback);
        if (impl.settings.httpsPort && !tls->bind_to_port(kLoopback, impl.settings.httpsPort)) impl.httpsPort = -1;
        if (impl.httpsPort <= 0) throw std::runtime_error("cannot bind the HTTPS listener on 127.0.0.1");
        // Stored only once it is valid and bound, because the code below takes a set pointer as
        // the sign to run it.
        impl.https = std::move(tls);
        impl.registerRoutes(*impl.https, httpsBase());
    }
    // The lambda refers to the Impl itself and not to the local name, so it stays valid after
    // start() returns.
    impl.threads.emplace_back([&impl] { impl.http->listen_after_bind(); });
    if (impl.https) impl.threads.emplace_back([&impl] { impl.https->listen_after_bind(); });
    // Bound already, so clients can connect; this only waits for the accept loops.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!impl.http->is_running() || (impl.https && !impl.https->is_running())) {
        if (Clock::now() > deadline) {
            stop();
            throw std::runtime_error("the listeners did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StandIn::stop() {
    Impl& impl = *m_impl;
    {
        std::lock_guard lock(impl.mutex);
        // Comes first: requests waiting in a hold, a stall or /control/wait see it and finish.
        // Otherwise they would keep their connection threads, and with them the join below,
        // waiting for up to 120 seconds.
        impl.stopping = true;
        impl.changed.notify_all();
    }
    if (impl.http) impl.http->stop();
    if (impl.https) impl.https->stop();
    for (std::thread& thread : impl.threads) thread.join();
    // With the list empty, a second call, such as the destructor's after an explicit stop, has
    // nothing to join.
    impl.threads.clear();
}

int StandIn::httpPort() const { return m_impl->httpPort; }
int StandIn::httpsPort() const { return m_impl->httpsPort; }
std::string StandIn::httpBase() const { return "http://127.0.0.1:" + std::to_string(m_impl->httpPort); }
// Empty without HTTPS, where the port is still 0.
std::string StandIn::httpsBase() const {
    return m_impl->httpsPort ? "https://127.0.0.1:" + std::to_string(m_impl->httpsPort) : std::string();
}
nlohmann::json StandIn::state() const { return m_impl->stateJson(); }

}  // namespace LwBackend
