/*
 * Writes the database's contents and counts to the log and shows the counts in a small widget. One
 * static list of tables drives everything: its display name labels the text and looks up the
 * entry, its class name selects the record type and the vault count, and its field list is removed
 * from each dumped record. The widget fills itself through a detached coroutine started at the end
 * of its constructor, which swaps the loading label for the text.
 */
#include "devtools/database_dumper.h"

#include <QFontDatabase>
#include <QVBoxLayout>

#include <cctype>

#include "backend/user_schema.h"
#include "catalogue/alias_schema.h"
#include "catalogue/asset_records.h"
#include "catalogue/loc_sit_music_map_schema.h"
#include "catalogue/universe_schema.h"
#include "model/model_json.h"
#include "model/preset_data_schema.h"
#include "services/ascii_text.h"
#include "services/logger.h"
#include "services/service_locator.h"

namespace lw {

namespace {

// The display name and the class name must not be mixed up: table() searches by the first, while
// Vault::count and recordMaps() take the second.
struct Table {
    const char* name;
    const char* className;
    std::vector<std::string> leftOut;
};

// The tables by the name the texts use, with the fields their dump leaves out.
const std::vector<Table>& tables() {
    // Anything listed as left out never reaches the log through dumpTable(). The user's password
    // and both tokens depend on this, so a new secret field in a record's map must be added here
    // too. The names have to match the keys that toMap() writes.
    static const std::vector<Table> list = {
        {"Alias", "AliasSchema", {}},
        {"Universe", "UniverseSchema", {}},
        {"Local", "LocalAssetSchema", {"localSituations"}},
        {"Music", "MusicAssetSchema", {"layers"}},
        {"Global", "GlobalAssetSchema", {"layers"}},
        {"Sound", "SoundAssetSchema", {"densityLevels"}},
        {"Skin", "SkinAssetSchema", {"colors"}},
        {"Preset", "PresetDataSchema", {}},
        {"LocSitMusicMap", "LocSitMusicMapSchema", {}},
        {"User", "UserSchema", {"password", "accessToken", "refreshToken"}},
    };
    return list;
}

// The reference points into the static list, so it stays valid after the call. The match is exact
// and case-sensitive: "Alias" is found, "ALIAS" throws.
const Table& table(const std::string& name) {
    for (const Table& candidate : tables()) {
        if (candidate.name == name) {
            return candidate;
        }
    }
    throw std::invalid_argument("No database table named " + name);
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(asciiToUpper(c)); });
    return text;
}

template <class Record>
std::vector<OrderedJson> databaseDumperMapsOf(const Vault& vault) {
    std::vector<OrderedJson> maps;
    for (const Record& record : vault.all<Record>()) {
        maps.push_back(record.toMap());
    }
    return maps;
}

// Turns the runtime class name into a template argument. The last return has no test of its own
// and serves LocSitMusicMapSchema, so a table added to the list needs its own branch, or its dump
// would show those records instead.
std::vector<OrderedJson> recordMaps(const Vault& vault, const std::string& className) {
    if (className == "AliasSchema") {
        return databaseDumperMapsOf<AliasSchema>(vault);
    }
    if (className == "UniverseSchema") {
        return databaseDumperMapsOf<UniverseSchema>(vault);
    }
    if (className == "LocalAssetSchema") {
        return databaseDumperMapsOf<LocalAssetSchema>(vault);
    }
    if (className == "MusicAssetSchema") {
        return databaseDumperMapsOf<MusicAssetSchema>(vault);
    }
    if (className == "GlobalAssetSchema") {
        return databaseDumperMapsOf<GlobalAssetSchema>(vault);
    }
    if (className == "SoundAssetSchema") {
        return databaseDumperMapsOf<SoundAssetSchema>(vault);
    }
    if (className == "SkinAssetSchema") {
        return databaseDumperMapsOf<SkinAssetSchema>(vault);
    }
    if (className == "PresetDataSchema") {
        return databaseDumperMapsOf<PresetDataSchema>(vault);
    }
    if (className == "UserSchema") {
        return databaseDumperMapsOf<UserSchema>(vault);
    }
    return databaseDumperMapsOf<LocSitMusicMapSchema>(vault);
}

std::string databaseDumperTrimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    // The last position is inclusive, hence the + 1: for " ab\n" the first is 1 and the last is 2,
    // giving a length of 2. The early return above keeps npos out of this sum.
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void generalLine(const std::string& text) { Logger::instance().info(LogModule::general, text); }

}  // namespace

DatabaseDumper::DatabaseDumper(std::shared_ptr<Vault> vault) : m_vault(std::move(vault)) {}

std::string DatabaseDumper::getStatisticsString() const {
    std::string text;
    for (const Table& entry : tables()) {
        text += "  Schema " + upperCased(entry.name) + "  :    " + std::to_string(m_vault->count(entry.className)) +
                " items\n";
    }
    return text;
}

void DatabaseDumper::dumpTable(const std::string& name) const {
    const Table& entry = table(name);
    const std::vector<OrderedJson> maps = recordMaps(*m_vault, entry.className);
    std::string block = "Start dumping table " + name + "\n";
    // Each map is taken by value because erase() changes it and the list is const. The erase
    // reaches top-level keys only.
    for (OrderedJson map : maps) {
        for (const std::string& field : entry.leftOut) {
            map.erase(field);
        }
        std::string text = ModelJson::displayText(map);
        // This replaces every comma in the text, those inside field values as well as the
        // separators, so the dumped line can't be read back as the original data.
        std::replace(text.begin(), text.end(), ',', ';');
        block += upperCased(name) + " ITEM: " + text + "\n";
    }
    // The whole table goes out as one log message, and trimming removes the newline left after the
    // last item.
    generalLine(databaseDumperTrimmed(block));
    generalLine(upperCased(name) + " ITEMS COUNT: " + std::to_string(maps.size()));
    generalLine("End dumping table " + name + " ------------------------------");
}

void DatabaseDumper::countTable(const std::string& name) const {
    generalLine(upperCased(name) + " items count: " + std::to_string(m_vault->count(table(name).className)));
}

// There is no co_await in the body; co_return alone makes it a coroutine, so once it runs it goes
// through all tables without pausing.
Task<void> DatabaseDumper::dump() const {
    for (const char* name : {"Alias", "Universe", "Local", "Music", "Global", "Sound", "Skin", "Preset", "User"}) {
        dumpTable(name);
    }
    for (const char* name :
         {"Alias", "Universe", "Local", "Music", "LocSitMusicMap", "Global", "Sound", "Skin", "User"}) {
        countTable(name);
    }
    co_return;
}

void LogData::logDatabaseStats() {
    DatabaseDumper dumper(ServiceLocator::instance().get<Vault>());
    Logger::instance().info(LogModule::vault, "Database stats   : \n" + dumper.getStatisticsString());
}

DatabaseSummaryWidget::DatabaseSummaryWidget(std::shared_ptr<Vault> vault, UserSource currentUser, QWidget* parent)
    : QWidget(parent), m_vault(std::move(vault)), m_currentUser(std::move(currentUser)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    // Both labels are children of this widget, which deletes them. They must exist before load()
    // starts, since it writes to them.
    m_loading = new QLabel(QStringLiteral("Loading ..."), this);
    m_text = new QLabel(this);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(13);
    m_text->setFont(font);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->hide();
    layout->addWidget(m_loading);
    layout->addWidget(m_text);
    // The scope has to be open when load() is called, so that the detached task is created under
    // this widget's lifetime token.
    OwnerScope scope(m_lifetime.token());
    load().detach();
}

DatabaseSummaryWidget::~DatabaseSummaryWidget() = default;

// isHidden() reports only an explicit hide, so this is already true before the widget's window is
// shown, where isVisible() would say false.
bool DatabaseSummaryWidget::isLoading() const { return !m_loading->isHidden(); }

QString DatabaseSummaryWidget::text() const { return m_text->text(); }

Task<void> DatabaseSummaryWidget::load() {
    std::string text;
    std::optional<std::string> failure;
    try {
        const CurrentUser user = co_await m_currentUser();
        text = "User: " + user.name.value_or("null") + "\nEmail: " + user.email + "\nDatabase:\n" +
               DatabaseDumper(m_vault).getStatisticsString();
    } catch (const TaskCancelled&) {
        // Cancellation is passed on before the catch-all can turn it into an error text, and the
        // labels below are then not touched.
        throw;
    } catch (...) {
        // Any other failure, from the user source or from counting the tables, ends as text in the
        // panel and still clears the loading label.
        failure = Error(std::current_exception()).text();
    }
    if (failure) {
        text = "Error loading database summary: " + *failure;
    } else if (text.empty()) {
        text = "No database information found";
    }
    m_text->setText(QString::fromStdString(text));
    m_loading->hide();
    m_text->show();
}

}  // namespace lw
