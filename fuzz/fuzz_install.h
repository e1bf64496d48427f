#pragma once

// What the install targets share: packages written from a readable list of entries, the
// event loop the installs run on, and a world like a user's (an encrypted database, the
// content folder, the private install folder, the extraction root) that starts every
// input from the same state: a template made once per process, copied afresh each time.

#include <zip.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "content/content_install_service_factory.h"
#include "content/file_managers.h"
#include "content/private_import.h"
#include "database/vault_startup.h"
#include "fuzz_app.h"
#include "fuzz_files.h"
#include "runtime/dispatcher.h"
#include "runtime/event_wait.h"
#include "services/service_locator.h"
#include "storage/vault.h"

namespace lw_fuzz {

namespace fs = std::filesystem;

// A finding: says what was seen, then ends the run so that libFuzzer keeps the input.
[[noreturn]] inline void finding(const std::string& what) {
    std::fprintf(stderr, "FINDING: %s\n", what.c_str());
    std::abort();
}

// Runs this thread's events until the task has ended (libFuzzer's -timeout catches a task
// that never does).
template <class T>
T finish(lw::Task<T> task) {
    while (!task.isDone()) {
        lw::waitForEvents();
        lw::Dispatcher::instance().runPending();
    }
    return task.result();
}

// One file of a package. Inputs list them as text, so that seeds can be read and the
// fuzzer mutates the files themselves instead of the zip's checksums:
//   === name\n<bytes up to the next "\n=== ">
// A name followed by " @link" makes a symbolic link whose target is the bytes.
struct Entry {
    std::string name;
    std::string data;
    bool link = false;
};

inline std::vector<Entry> entriesOf(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kMark = "=== ";
    std::vector<Entry> entries;
    if (!text.starts_with(kMark)) return entries;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t nameStart = at + kMark.size();
        std::size_t nameEnd = text.find('\n', nameStart);
        if (nameEnd == std::string_view::npos) nameEnd = text.size();
        std::size_t next = text.find("\n=== ", nameEnd);
        const std::size_t dataStart = std::min(nameEnd + 1, text.size());
        const std::size_t dataEnd = next == std::string_view::npos ? text.size() : next;
        Entry entry;
        entry.name = std::string(text.substr(nameStart, nameEnd - nameStart));
        constexpr std::string_view kLink = " @link";
        if (entry.name.ends_with(kLink)) {
            entry.name.resize(entry.name.size() - kLink.size());
            entry.link = true;
        }
        entry.data = std::string(text.substr(dataStart, dataEnd > dataStart ? dataEnd - dataStart : 0));
        entries.push_back(std::move(entry));
        at = next == std::string_view::npos ? text.size() : next + 1;
    }
    return entries;
}

inline bool writeBytes(const fs::path& path, const void* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

// The entries as a zip, stored uncompressed; false when libzip refuses a name.
inline bool writeZip(const fs::path& path, const std::vector<Entry>& entries) {
    std::error_code ignored;
    fs::remove(path, ignored);
    int error = 0;
    zip_t* archive = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const Entry& entry : entries) {
        zip_source_t* source = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        if (entry.link) {
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(0120777) << 16);
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

// What a folder holds: each path below it with the file's size (-1 a folder, -2 a link).
using Tree = std::map<std::string, std::int64_t>;

inline Tree treeOf(const fs::path& root) {
    Tree tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const std::string relative = it->path().lexically_relative(root).string();
        std::error_code ignored;
        if (it->is_symlink(ignored)) {
            tree[relative] = -2;
        } else if (it->is_directory(ignored)) {
            tree[relative] = -1;
        } else {
            tree[relative] = static_cast<std::int64_t>(it->file_size(ignored));
        }
    }
    return tree;
}

// One of the packages the world starts with, or a seed: the descriptor, its alias and files.
inline std::string packageText(const std::vector<Entry>& entries) {
    std::string text;
    for (const Entry& entry : entries) {
        if (!text.empty()) text += '\n';
        text += "=== " + entry.name + (entry.link ? " @link" : "") + "\n" + entry.data;
    }
    return text;
}

// A private sound with the alias "FZSND1-A1", which the inputs can name, replace or collide with.
inline std::vector<Entry> baseSoundPackage() {
    return {{"fz_sound.lwasset",
             R"({"meta":{"documentType":"asset","documentFormatVersion":1,"assetType":"sound",)"
             R"("productionCode":"FZSND1-A1","variantName":"Fuzz Sound","assetName":"fz_sound"},)"
             R"("sound":{"id":"6b1c3c52-6f0e-4f43-9d0b-1f2e3d4c5b6a","defaultDisplayName":"Fuzz Sound",)"
             R"("densityLevels":[{"density":"high","pageUuid":"0f1e2d3c-4b5a-4697-8887-766554433221"}]}})"},
            {"fz_sound.lwalias",
             R"({"meta":{"documentType":"alias","assetVariantProductionCode":"FZSND1-A1","name":"Fuzz Sound",)"
             R"("tags":["aliasProductionCode=FZSND1-A1","universe=Fuzz"]}})"},
            {"fz_sound.vyxmodel", "{}"}};
}

// The world of one input: `root` holds the database, the content folder ("content"), the
// private install folder ("private") and the extraction root ("cache/lw_temp").
class InstallWorld {
public:
    static constexpr const char* kVaultName = "install.vault";

    // The world every input starts from: what `prepare` installs into an empty one.
    explicit InstallWorld(const std::function<void(InstallWorld&)>& prepare) {
        initAppOnce();
        static int argc = 1;
        static char name[] = "lw_fuzz";
        static char* argv[] = {name, nullptr};
        if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
        m_template = scratch().root() / "template";
        m_root = scratch().root() / "world";
        open(m_template);
        if (prepare) prepare(*this);
        close();
        m_templateTree = treeOf(m_template / "content");
    }

    // A fresh copy of the template, opened.
    void begin() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
        fs::copy(m_template, m_root, fs::copy_options::recursive, ignored);
        open(m_root);
    }
    void end() { close(); }

    const fs::path& root() const { return m_current; }
    fs::path content() const { return m_current / "content"; }
    fs::path privateFolder() const { return m_current / "private"; }
    fs::path extractionRoot() const { return m_current / "cache" / "lw_temp"; }
    const Tree& templateContent() const { return m_templateTree; }
    lw::ContentInstallDependencies& deps() { return m_deps; }

    // Imports the candidates (none: the private folder is scanned) through the real
    // private import.
    lw::PrivateImportReport import(std::optional<std::vector<fs::path>> candidates) {
        return finish(lw::importPrivateFolder(m_deps, privateFolder(), {}, std::move(candidates)));
    }

    // The catalogue as lines: every alias and the ids of the stored assets, presets and
    // universes.
    std::set<std::string> catalogue() {
        std::set<std::string> items;
        for (const lw::Alias& alias : finish(m_deps.aliasRepository->getAllAliases())) {
            items.insert("alias " + alias.toString());
        }
        const auto add = [&items](const char* kind, const auto& records) {
            for (const auto& record : records) items.insert(std::string(kind) + " " + record.uuid()->text());
        };
        add("global", finish(m_deps.globalStore->getAllGlobalAssets()));
        add("location", finish(m_deps.localStore->getAllLocalAssets()));
        add("music", finish(m_deps.musicStore->getAllMusicAssets()));
        add("sound", finish(m_deps.soundStore->getAllSoundAssets()));
        add("skin", finish(m_deps.skinStore->getAllSkinAssets()));
        add("preset", finish(m_deps.presetStore->getAllPresets()));
        add("universe", finish(m_deps.universeStore->listAll()));
        return items;
    }

    // A refused input leaves nothing behind: no file and no catalogue entry that was not
    // there before (what a refused import had replaced may be gone).
    void expectNothingAdded(const Tree& contentBefore, const std::set<std::string>& catalogueBefore) {
        for (const auto& [path, size] : treeOf(content())) {
            if (!contentBefore.count(path)) finding("a refused input left " + path + " in the content folder");
        }
        for (const std::string& item : catalogue()) {
            if (!catalogueBefore.count(item)) finding("a refused input left " + item + " in the catalogue");
        }
    }

    // Nothing beside the world's own files may appear in its folder.
    void expectNothingOutside() const {
        static const std::set<std::string> own = {"content", "private", "cache"};
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_current, error)) {
            const std::string name = entry.path().filename().string();
            if (!own.count(name) && !name.starts_with(kVaultName)) finding("written outside the world: " + name);
        }
        for (const fs::path& folder : {content(), privateFolder()}) {
            for (const auto& [path, size] : treeOf(folder)) {
                if (size == -2) finding("a link in " + folder.filename().string() + ": " + path);
            }
        }
        // The unpacked packages are the install's to remove.
        if (!treeOf(extractionRoot()).empty()) finding("files left in the extraction root");
    }

private:
    void open(const fs::path& root) {
        m_current = root;
        std::error_code ignored;
        fs::create_directories(root / "content", ignored);
        fs::create_directories(root / "private", ignored);
        lw::VaultConfiguration config;
        config.schemas = lw::VaultStartup::latestSchemaList();
        config.path = (root / kVaultName).string();
        config.schemaVersion = lw::VaultStartup::latestValidSchemaVersion;
        config.encryptionKey = {1, 2, 3};
        m_vault = lw::Vault::open(config);
        lw::ServiceLocator::instance().reset();
        lw::ServiceLocator::instance().registerSingleton<lw::Vault>(m_vault);
        m_deps = lw::vaultContentInstallDependencies(std::make_shared<lw::AssetFileManager>(root / "content"));
        m_deps.extractionRoot = root / "cache" / "lw_temp";
    }
    void close() {
        m_deps = lw::ContentInstallDependencies();
        lw::ServiceLocator::instance().reset();
        if (m_vault) m_vault->close();
        m_vault.reset();
        lw::Dispatcher::instance().runPending();
    }

    fs::path m_template;
    fs::path m_root;
    fs::path m_current;
    Tree m_templateTree;
    std::shared_ptr<lw::Vault> m_vault;
    lw::ContentInstallDependencies m_deps;
};

// The world of the targets that install one input over the base sound package: that
// package imported once through the private folder, which is then left empty.
inline InstallWorld& worldWithBaseSound() {
    static InstallWorld world([](InstallWorld& w) {
        const fs::path base = w.privateFolder() / "fz_sound.zip";
        writeZip(base, baseSoundPackage());
        if (!w.import(std::nullopt).succeeded()) finding("the base package did not install");
        std::error_code ignored;
        fs::remove(base, ignored);
    });
    return world;
}

}  // namespace lw_fuzz
