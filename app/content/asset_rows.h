#pragma once

// Catalogue entries as the update pages and the content library show them: the name, the
// asset kind in a colour of its own and, for developers, the production code, size and tags. The installed size comes
// from InstalledAssetSize (content/installed_asset_size.h), measured once per folder.

#include <QColor>
#include <QFuture>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/vorn_asset_metadata_service.h"
#include "catalogue/alias_model.h"
#include "runtime/task.h"

namespace lw {

// "-", "N Bytes", "1.5 KB", "3.0 MB".
std::string aliasSizeText(std::optional<std::int64_t> bytes);

// The colour of an asset kind on the rows.
QColor assetKindColor(AssetVariantType type);

struct AliasTextLine {
    QString text;
    double size = 16;
    QColor color;
};

class AliasItemTextListBuilder {
public:
    // `query`: the catalogue query, none while the metadata service has none yet.
    AliasItemTextListBuilder() = default;
    explicit AliasItemTextListBuilder(std::function<std::shared_ptr<const VornAssetQuery>()> query);

    std::vector<AliasTextLine> getTextList(const AliasModel& model,
                                           std::optional<std::int64_t> installedSize = std::nullopt) const;

    // The builder over the catalogue metadata the application registered, when it did.
    static AliasItemTextListBuilder fromServiceLocator();

private:
    std::function<std::shared_ptr<const VornAssetQuery>()> m_query;
};

// A column of the lines of one entry.
class AliasModelWidget : public QWidget {
public:
    explicit AliasModelWidget(AliasModel model, QWidget* parent = nullptr);
    AliasModelWidget(AliasModel model, const AliasItemTextListBuilder& builder, QWidget* parent = nullptr);
    const std::vector<AliasTextLine>& lines() const { return m_lines; }

protected:
    void setLines(std::vector<AliasTextLine> lines);

private:
    std::vector<AliasTextLine> m_lines;
};

// The lines of an installed alias; developers see its measured size once it is in. The
// size is measured under `contentFolder`, the application's content folder when none.
class AliasWidget : public AliasModelWidget {
public:
    explicit AliasWidget(Alias alias, QWidget* parent = nullptr);
    AliasWidget(Alias alias, std::filesystem::path contentFolder, QWidget* parent = nullptr);
    const Alias& alias() const { return m_alias; }

private:
    Task<void> measure(std::filesystem::path contentFolder);
    Alias m_alias;
    AliasItemTextListBuilder m_builder;
};

// A row: optional leading icon, the entry's lines, an optional subtitle and a trailing text.
struct AssetRowDecoration {
    std::optional<QString> icon;
    QColor iconColor = Qt::white;
    std::optional<QString> subtitle;
    std::optional<QString> trailing;
    QColor trailingColor = Qt::white;
    // A progress bar under the lines, 0 to 1.
    std::optional<double> progress;
};

AssetRowDecoration rowLook(std::optional<QString> icon, QColor iconColor = Qt::white,
                           std::optional<QString> subtitle = std::nullopt,
                           std::optional<QString> trailing = std::nullopt, QColor trailingColor = Qt::white);

QWidget* assetRow(QWidget* entry, const AssetRowDecoration& decoration);

}  // namespace lw
