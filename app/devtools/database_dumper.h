#pragma once

// Diagnostics of the shared database for the log: a statistics block with the record
// count of each table, a full dump of every table, and the developer tools' summary panel.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QLabel>
#include <QWidget>

#include "runtime/reactive.h"
#include "runtime/task.h"
#include "storage/vault.h"

namespace lw {

class DatabaseDumper {
public:
    explicit DatabaseDumper(std::shared_ptr<Vault> vault);

    // One line per table: "  Schema ALIAS  :    3 items".
    std::string getStatisticsString() const;
    // Every table's records into the log, then the counts.
    Task<void> dump() const;

private:
    void dumpTable(const std::string& name) const;
    void countTable(const std::string& name) const;

    std::shared_ptr<Vault> m_vault;
};

namespace LogData {
// "Database stats   : " and the statistics of the shared database, at info level.
void logDatabaseStats();
}  // namespace LogData

// The developer tools' panel: the current user and the database statistics.
class DatabaseSummaryWidget : public QWidget {
public:
    struct CurrentUser {
        std::optional<std::string> name;
        std::string email;
    };
    using UserSource = std::function<Task<CurrentUser>()>;

    DatabaseSummaryWidget(std::shared_ptr<Vault> vault, UserSource currentUser, QWidget* parent = nullptr);
    ~DatabaseSummaryWidget() override;

    bool isLoading() const;
    QString text() const;

private:
    Task<void> load();

    std::shared_ptr<Vault> m_vault;
    UserSource m_currentUser;
    QLabel* m_loading = nullptr;
    QLabel* m_text = nullptr;
    Lifetime m_lifetime;
};

}  // namespace lw
