/*
 * Draws one catalogue entry as a row of text whose height follows its width. lines() puts the
 * texts together, and both painting and height measuring read them from there, so a new line has
 * to be handled in all three places. Whether the developer line exists is decided once, when the
 * row is built. In that case a coroutine measures the installed size, stores it and asks for a new
 * layout and a repaint.
 */
#include "menus/alias_widget.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>

#include "content/installed_asset_size.h"
#include "services/global_data.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

namespace {
constexpr int kLineGap = 2;
constexpr double kNameSize = 16;
constexpr double kKindSize = 13;
constexpr double kDeveloperSize = 11;
}  // namespace

AssetVariantType aliasAssetType(const Alias& alias) {
    if (const auto& own = alias.model().assetType()) return *own;
    if (alias.av()) return alias.av()->getAssetVariantType();
    return AssetVariantType::unknown;
}

LibraryAliasRow::LibraryAliasRow(Alias alias, QString trailing, std::filesystem::path contentFolder, QWidget* parent)
    : QWidget(parent), m_alias(std::move(alias)), m_trailing(std::move(trailing)), m_developer(Util::isDeveloper()) {
    setObjectName(QStringLiteral("alias_widget"));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (m_developer) {
        OwnerScope scope(m_lifetime.token());
        measure(std::move(contentFolder)).detach();
    }
}

Task<void> LibraryAliasRow::measure(std::filesystem::path contentFolder) {
    // The row can be deleted while the size is being measured. The QPointer turns null then, so it
    // is checked after the wait, and from there on members are reached only through it.
    QPointer<LibraryAliasRow> self(this);
    Task<std::optional<std::uint64_t>> measuring = InstalledAssetSize::of(m_alias, std::move(contentFolder));
    std::optional<std::uint64_t> size = co_await std::move(measuring);
    if (!self) co_return;
    self->m_installedSize = size;
    // The size can replace the "-" in the developer line, which may then wrap differently, so the
    // layout has to ask for the height again.
    self->updateGeometry();
    self->update();
}

QColor LibraryAliasRow::kindColor(AssetVariantType type) {
    switch (type) {
        case AssetVariantType::local: return QColor(0x4C, 0xAF, 0x50);
        case AssetVariantType::global: return QColor(0x21, 0x96, 0xF3);
        case AssetVariantType::music: return QColor(0xFF, 0x98, 0x00);
        case AssetVariantType::sound: return QColor(0x9C, 0x27, 0xB0);
        case AssetVariantType::preset: return QColor(0xE9, 0x1E, 0x63);
        case AssetVariantType::skin: return QColor(0xFF, 0xEB, 0x3B);
        // These four kinds share one colour, the same that ContentLibraryCategories::color gives
        // the meta category.
        case AssetVariantType::meta:
        case AssetVariantType::lwmap:
        case AssetVariantType::lwconfig:
        case AssetVariantType::universe: return QColor(0x00, 0xBC, 0xD4);
        default: return QColor(0x9E, 0x9E, 0x9E);
    }
}

QString LibraryAliasRow::formatSize(std::uint64_t bytes) {
    const auto decimals = [](double value) {
        // Two decimals are always printed, so only zeros after the point are removed: 10.00
        // becomes "10." and then "10", while 1.50 becomes "1.5".
        QString text = QString::number(value, 'f', 2);
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(QLatin1Char('.'))) text.chop(1);
        return text;
    };
    // Exactly 1024 bytes still reads "1024 B" and 1025 reads "1 KB"; 1536 gives "1.5 KB", and
    // 1048576 is the first value shown in MB.
    if (bytes <= 1024) return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < 1024 * 1024) return decimals(static_cast<double>(bytes) / 1024) + QStringLiteral(" KB");
    return decimals(static_cast<double>(bytes) / (1024 * 1024)) + QStringLiteral(" MB");
}

std::vector<QString> LibraryAliasRow::lines() const {
    const AssetVariantType type = aliasAssetType(m_alias);
    QString kind;
    if (type != AssetVariantType::unknown) {
        try {
            kind = QString::fromStdString(AssetVariantTypes::displayName(type));
        } catch (const std::exception&) {
            // Painting reads the kind by its index, so a name that cannot be had leaves an empty
            // line in place rather than one line fewer.
            kind.clear();
        }
    }
    std::vector<QString> out = {QString::fromStdString(m_alias.model().name()), kind};
    if (m_developer) {
        QStringList tags;
        for (const std::string& tag : m_alias.model().tags()) tags << QString::fromStdString(tag);
        const QString size = m_installedSize ? formatSize(*m_installedSize) : QStringLiteral("-");
        out.push_back(QStringLiteral("[APC: ") + QString::fromStdString(m_alias.model().aliasProductionCode()) +
                      QStringLiteral(", Size: ") + size + QStringLiteral(", Tags:{") + tags.join(QStringLiteral(", ")) +
                      QStringLiteral("}]"));
    }
    return out;
}

int LibraryAliasRow::heightForWidth(int width) const {
    int height =
        QFontMetrics(kitFont(kNameSize, 400)).height() + kLineGap + QFontMetrics(kitFont(kKindSize, 400)).height();
    if (m_developer) {
        const QFontMetrics metrics(kitFont(kDeveloperSize, 400));
        // The 16 are the two side margins of 8 that paintEvent leaves. The width is kept at 1 or
        // more for tiny rows, and the 10000 only give the wrapped text room to grow downwards.
        // lines().back() is the developer line here.
        const QRect box =
            metrics.boundingRect(QRect(0, 0, std::max(1, width - 16), 10000), Qt::TextWordWrap, lines().back());
        height += kLineGap + box.height();
    }
    // The 12 are the margins of 6 above and below the text.
    return height + 12;
}

QSize LibraryAliasRow::sizeHint() const { return QSize(320, heightForWidth(320)); }

void LibraryAliasRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const std::vector<QString> texts = lines();
    const QRectF box = QRectF(rect()).adjusted(8, 6, -8, -6);
    double y = box.top();
    const QFont nameFont = kitFont(kNameSize, 400);
    const QFontMetricsF nameMetrics(nameFont);
    // The trailing text is measured and drawn first, because its width plus a gap of 8 is taken
    // off the space in which the name is elided.
    double trailingWidth = 0;
    if (!m_trailing.isEmpty()) {
        p.setFont(kitFont(kKindSize, 400));
        trailingWidth = QFontMetricsF(p.font()).horizontalAdvance(m_trailing) + 8;
        p.setPen(QColor::fromRgba(MainColors::light2));
        p.drawText(QRectF(box.right() - trailingWidth, box.top(), trailingWidth, box.height()),
                   Qt::AlignRight | Qt::AlignVCenter, m_trailing);
    }
    p.setFont(nameFont);
    p.setPen(Qt::white);
    const double textWidth = box.width() - trailingWidth;
    p.drawText(QRectF(box.left(), y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               nameMetrics.elidedText(texts[0], Qt::ElideRight, textWidth));
    y += nameMetrics.height() + kLineGap;
    const QFont kindFont = kitFont(kKindSize, 400);
    p.setFont(kindFont);
    p.setPen(kindColor(aliasAssetType(m_alias)));
    p.drawText(QRectF(box.left(), y, textWidth, QFontMetricsF(kindFont).height()), Qt::AlignLeft | Qt::AlignVCenter,
               texts[1]);
    y += QFontMetricsF(kindFont).height() + kLineGap;
    if (texts.size() > 2) {
        p.setFont(kitFont(kDeveloperSize, 400));
        p.setPen(QColor::fromRgba(MainColors::light2));
        p.drawText(QRectF(box.left(), y, textWidth, box.bottom() - y), Qt::AlignLeft | Qt::TextWordWrap, texts[2]);
    }
}

}  // namespace lw
