/*
 * Builds the widgets that show an asset as a row: coloured text lines, with an optional icon,
 * subtitle, trailing status and progress bar around them. AliasItemTextListBuilder merges an
 * alias's own data with the backend metadata into lines, and AliasModelWidget turns those into
 * labels. AliasWidget first shows what is known at once, then in developer mode measures the
 * installed size asynchronously and replaces the lines. assetRow wraps such an entry in the
 * painted frame described by an AssetRowDecoration.
 */
#include "content/asset_rows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <mutex>

#include "catalogue/asset_stores.h"
#include "content/installed_asset_size.h"
#include "services/global_data.h"
#include "services/service_locator.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"

namespace lw {

namespace fs = std::filesystem;

namespace {

// Two decimals at most, one at least: 1.5, 2.0, 2.25.
std::string shortDecimal(double value) {
    const double rounded = std::round(value * 100.0) / 100.0;
    // The text now has exactly two decimals, and the loop drops a last zero unless it directly
    // follows the point: 1.50 becomes 1.5, while 1.999, rounded to 2.00, stops at 2.0.
    std::string text = QString::number(rounded, 'f', 2).toStdString();
    while (text.size() > 1 && text.back() == '0' && text[text.size() - 2] != '.') text.pop_back();
    return text;
}

}  // namespace

// Both limits belong to the smaller unit: 1024 gives "1024 Bytes" and 1025 gives "1.0 KB"; 1048576
// gives "1024.0 KB" and one byte more gives "1.0 MB". A missing size shows as a dash.
std::string aliasSizeText(std::optional<std::int64_t> bytes) {
    if (!bytes) return "-";
    if (*bytes <= 1024) return std::to_string(*bytes) + " Bytes";
    if (*bytes > 1048576) return shortDecimal(static_cast<double>(*bytes) / 1048576.0) + " MB";
    return shortDecimal(static_cast<double>(*bytes) / 1024.0) + " KB";
}

QColor assetKindColor(AssetVariantType type) {
    switch (type) {
        case AssetVariantType::local: return QColor(0x4C, 0xAF, 0x50);
        case AssetVariantType::global: return QColor(0x21, 0x96, 0xF3);
        case AssetVariantType::music: return QColor(0xFF, 0x98, 0x00);
        case AssetVariantType::sound: return QColor(0x9C, 0x27, 0xB0);
        case AssetVariantType::preset: return QColor(0xE9, 0x1E, 0x63);
        case AssetVariantType::skin: return QColor(0xFF, 0xEB, 0x3B);
        case AssetVariantType::meta:
        case AssetVariantType::lwmap:
        case AssetVariantType::lwconfig:
        case AssetVariantType::universe: return QColor(0x00, 0xBC, 0xD4);
        // Grey also covers `unknown`, so a row without a known kind still gets a valid colour.
        default: return QColor(0x9E, 0x9E, 0x9E);
    }
}

AliasItemTextListBuilder::AliasItemTextListBuilder(std::function<std::shared_ptr<const VornAssetQuery>()> query)
    : m_query(std::move(query)) {}

AliasItemTextListBuilder AliasItemTextListBuilder::fromServiceLocator() {
    // Read when a row is built: the locator holds the service under its interface, and a
    // builder made before the root registered it must still find it.
    return AliasItemTextListBuilder([]() -> std::shared_ptr<const VornAssetQuery> {
        ServiceLocator& locator = ServiceLocator::instance();
        if (!locator.isRegistered<IVornAssetMetadataService>()) return nullptr;
        const auto metadata =
            std::dynamic_pointer_cast<VornAssetMetadataService>(locator.get<IVornAssetMetadataService>());
        // A null answer, whether from a missing service, another implementation or a query not yet
        // there, makes the builder use the alias's own data only.
        return metadata && metadata->hasQuery() ? metadata->query() : nullptr;
    });
}

// Returns the name line and the kind line, plus a details line for developers. The query is
// fetched on each call, so building the lines again picks up metadata that arrived in the
// meantime.
std::vector<AliasTextLine> AliasItemTextListBuilder::getTextList(const AliasModel& model,
                                                                 std::optional<std::int64_t> installedSize) const {
    const std::shared_ptr<const VornAssetQuery> query = m_query ? m_query() : nullptr;
    std::shared_ptr<VornAlias> backendAlias;
    if (query && model.vornAliasId()) {
        const auto it = query->aliases().find(*model.vornAliasId());
        if (it != query->aliases().end()) backendAlias = it->second;
    }
    // The measured size wins over the size the backend lists; with neither, the details line shows
    // a dash.
    std::optional<std::int64_t> size = installedSize;
    if (!size && backendAlias && backendAlias->assetVariant()) size = backendAlias->assetVariant()->size;

    // A kind text that does not parse names no kind: the catalogue's may still know it.
    const std::optional<AssetVariantType> ownKind =
        model.assetTypeAsString() ? AssetVariantTypes::tryParse(*model.assetTypeAsString()) : std::nullopt;
    AssetVariantType kind = AssetVariantType::unknown;
    if (ownKind) {
        kind = *ownKind;
    } else if (backendAlias) {
        kind = backendAlias->linkedAssetType();
    }
    std::vector<AliasTextLine> lines;
    lines.push_back({QString::fromStdString(model.name()), 16, QColor(Qt::white)});
    std::string kindText;
    // The BEGIN and END values only mark a range of kinds and have no name to show. The line is
    // added even when its text is empty, so the kind always stays the second line.
    if (kind != AssetVariantType::unknown && kind != AssetVariantType::BEGIN_META_SUB_TYPES &&
        kind != AssetVariantType::END_META_SUB_TYPES) {
        kindText = AssetVariantTypes::displayName(kind);
    }
    lines.push_back({QString::fromStdString(kindText), 14, assetKindColor(kind)});
    if (Util::isDeveloper()) {
        std::string tags;
        // The separator goes before each tag except the first, so two tags a and b read "a, b".
        for (const std::string& tag : model.tags()) tags += (tags.empty() ? "" : ", ") + tag;
        QColor faded(Qt::white);
        faded.setAlphaF(0.6);
        lines.push_back({QString::fromStdString("[APC: " + model.aliasProductionCode() +
                                                ", Size: " + aliasSizeText(size) + ", Tags:{" + tags + "}]"),
                         14, faded});
    }
    return lines;
}

AliasModelWidget::AliasModelWidget(AliasModel model, QWidget* parent)
    : AliasModelWidget(std::move(model), AliasItemTextListBuilder::fromServiceLocator(), parent) {}

AliasModelWidget::AliasModelWidget(AliasModel model, const AliasItemTextListBuilder& builder, QWidget* parent)
    : QWidget(parent) {
    // Passing `this` installs the layout on the widget; setLines fetches it through layout() and
    // would get null if called earlier.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    setLines(builder.getTextList(model));
}

void AliasModelWidget::setLines(std::vector<AliasTextLine> lines) {
    m_lines = std::move(lines);
    QLayout* column = layout();
    // takeAt hands over the layout item but not its widget, so the item is deleted here and the
    // label separately. deleteLater keeps the old label alive until control is back in the event
    // loop.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    for (const AliasTextLine& line : m_lines) {
        // The size also picks the weight: the name at 16 is drawn at 600, the lines at 14 at 400.
        QLabel* label = kitText(line.text, line.size, line.size >= 16 ? 600 : 400, line.color.rgba(),
                                Qt::AlignLeft | Qt::AlignVCenter);
        // Long codes and tags must not push the row's trailing status out of a narrow window.
        label->setMinimumWidth(1);
        column->addWidget(label);
    }
}

AliasWidget::AliasWidget(Alias alias, QWidget* parent)
    : AliasWidget(std::move(alias), GlobalData::instance().filePaths.contentPath, parent) {}

// The base class is initialised first, so it reads the model before the alias is moved into the
// member.
AliasWidget::AliasWidget(Alias alias, std::filesystem::path contentFolder, QWidget* parent)
    : AliasModelWidget(alias.model(), parent),
      m_alias(std::move(alias)),
      m_builder(AliasItemTextListBuilder::fromServiceLocator()) {
    // The size appears only in the developer line, so other users are spared the measuring.
    if (Util::isDeveloper()) measure(std::move(contentFolder)).detach();
}

// Runs detached, so the widget can be destroyed while the size is being read. The guarded pointer
// and the local copy of the alias are taken before the wait, and no member may be touched after it
// until the pointer has been checked.
Task<void> AliasWidget::measure(std::filesystem::path contentFolder) {
    QPointer<AliasWidget> self(this);
    const Alias alias = m_alias;
    const std::optional<std::uint64_t> size = co_await InstalledAssetSize::of(alias, std::move(contentFolder));
    // Without a size the lines from construction stay on screen.
    if (!self || !size) co_return;
    self->setLines(self->m_builder.getTextList(alias.model(), static_cast<std::int64_t>(*size)));
}

namespace {

class AssetRow : public QWidget {
public:
    // Lays out icon, entry with subtitle, and trailing text from left to right; the middle column
    // has the stretch and takes the remaining width. The layouts make the entry a child of the
    // row, so it is destroyed with it.
    AssetRow(QWidget* entry, const AssetRowDecoration& decoration) : m_progress(decoration.progress) {
        auto* row = new QHBoxLayout(this);
        // A progress bar needs 8 more pixels below: content then ends 16 above the bottom edge and
        // the track starts at 12, leaving a gap of 4.
        row->setContentsMargins(12, 8, 12, 8 + (m_progress ? 8 : 0));
        row->setSpacing(12);
        if (decoration.icon) {
            auto* icon = new IconLabel(KitContent::icon(*decoration.icon, 24, decoration.iconColor));
            row->addWidget(icon, 0, Qt::AlignVCenter);
        }
        auto* middle = new QVBoxLayout;
        middle->setSpacing(2);
        middle->addWidget(entry);
        if (decoration.subtitle) {
            middle->addWidget(kitText(*decoration.subtitle, 13, 400, MainColors::light2, Qt::AlignLeft));
        }
        row->addLayout(middle, 1);
        if (decoration.trailing) {
            QLabel* trailing =
                kitText(*decoration.trailing, 14, 600, decoration.trailingColor.rgba(), Qt::AlignRight, false);
            // Fixing the minimum at the full text width makes the entry's labels, which may shrink
            // to 1 pixel, give way first.
            trailing->setMinimumWidth(trailing->sizeHint().width());
            row->addWidget(trailing, 0, Qt::AlignVCenter);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 14));
        // The frame is inset by 2 at top and bottom, so rows stacked without spacing still show a
        // gap of 4.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 2, -0.5, -2), 10, 10);
        if (m_progress) {
            const QRectF track(12, height() - 12, width() - 24, 4);
            painter.setBrush(QColor(255, 255, 255, 40));
            painter.drawRoundedRect(track, 2, 2);
            QRectF done = track;
            // Values outside 0 to 1 are clamped to keep the bar inside its track. In a row 400
            // wide the track is 376, and a progress of 0.25 fills 94.
            done.setWidth(track.width() * std::clamp(*m_progress, 0.0, 1.0));
            // The gradient is given the whole track, not the filled part, so its extent does not
            // depend on the progress.
            painter.setBrush(GradientColors::gradientAccent(track));
            painter.drawRoundedRect(done, 2, 2);
        }
    }

private:
    class IconLabel : public QWidget {
    public:
        // The fixed size matches the 24 at which the row creates its icon.
        explicit IconLabel(KitContent icon) : m_icon(std::move(icon)) { setFixedSize(24, 24); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            m_icon.paint(painter, QRectF(rect()));
        }

    private:
        KitContent m_icon;
    };
    std::optional<double> m_progress;
};

}  // namespace

// Leaves `progress` at its default; a caller that wants a bar sets it on the returned value.
AssetRowDecoration rowLook(std::optional<QString> icon, QColor iconColor, std::optional<QString> subtitle,
                           std::optional<QString> trailing, QColor trailingColor) {
    AssetRowDecoration look;
    look.icon = std::move(icon);
    look.iconColor = iconColor;
    look.subtitle = std::move(subtitle);
    look.trailing = std::move(trailing);
    look.trailingColor = trailingColor;
    return look;
}

// The row has no parent yet, so the caller must place it in a layout or otherwise own it.
QWidget* assetRow(QWidget* entry, const AssetRowDecoration& decoration) { return new AssetRow(entry, decoration); }

}  // namespace lw
