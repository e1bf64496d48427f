#pragma once

// One catalogue entry as the content screens show it: the name, the display name of its
// asset kind in the kind's colour and, in developer mode, a line with the production code,
// the installed size and the tags. The installed size is measured on first need.

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "catalogue/alias_model.h"
#include "runtime/task.h"

namespace lw {

// The alias record's own kind when it has one, else its variant's, else unknown.
AssetVariantType aliasAssetType(const Alias& alias);

class LibraryAliasRow : public QWidget {
public:
    LibraryAliasRow(Alias alias, QString trailing, std::filesystem::path contentFolder, QWidget* parent = nullptr);

    const Alias& alias() const { return m_alias; }
    // The lines shown, top to bottom (the third only in developer mode).
    std::vector<QString> lines() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static QColor kindColor(AssetVariantType type);
    // Bytes up to 1024, then KB or MB with up to two decimals.
    static QString formatSize(std::uint64_t bytes);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Task<void> measure(std::filesystem::path contentFolder);

    Alias m_alias;
    QString m_trailing;
    bool m_developer;
    std::optional<std::uint64_t> m_installedSize;
    Lifetime m_lifetime;
};

}  // namespace lw
