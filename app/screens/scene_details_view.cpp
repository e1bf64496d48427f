/*
 * Paints a scene's details as a compact block and provides the dialog that chooses what the block
 * shows. Both work from one shared SceneDetailsConfig: a tick row or the slider calls a setter,
 * the config notifies, the dialog refreshes its controls and the view measures and paints itself
 * again. The view computes its height in contentHeight() and draws in paintEvent(), and the two
 * must follow the same layout rules. Icons of globals load in background tasks and are repainted
 * as they arrive, while dates are formatted through ICU with Qt as the fallback.
 */
#include "screens/scene_details_view.h"

#include <QDateTime>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "screens/list_icons.h"
#include "screens/name_field.h"
#include "screens/scene_details_config.h"
#include "soundboard/global.h"
#include "soundboard/local.h"
#include "storage/asset_file_manager.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/file_image.h"
#include "uikit/slider_shapes.h"
#include "uikit/tap.h"

namespace lw {

namespace {

constexpr double kTextSize = 10;
constexpr double kLine = 15;
constexpr double kTriangle = 48;
constexpr double kGap = 5;
constexpr double kIcon = 16;
constexpr double kIconGap = 8;
constexpr QRgb kDot = 0xFF7F7BFF;
constexpr QRgb kInactiveTrack = 0xFFE0E0E0;

// The label takes the top 15 pixels and the track runs 8 below it, so the knob of radius 6 ends at
// 29 in the 31 pixel box that callers pass. Pen and brush are left changed, so later drawing has
// to set its own.
void paintSliderBlock(QPainter& p, const QRectF& box, const QString& label, double value) {
    p.setPen(QColor::fromRgba(MainColors::light1));
    p.drawText(QRectF(box.left(), box.top(), box.width(), kLine), Qt::AlignCenter, label);
    const double y = box.top() + kLine + 8;
    // The inset equals the knob's radius, which keeps the knob inside the box at both ends. In a
    // box 100 wide the track runs from 6 to 94, and a value of 0.5 puts the knob at 50.
    const double left = box.left() + 6;
    const double right = box.right() - 6;
    const double x = left + std::clamp(value, 0.0, 1.0) * (right - left);
    p.fillRect(QRectF(left, y - 1, right - left, 2), QColor::fromRgba(kInactiveTrack));
    p.fillRect(QRectF(left, y - 1, x - left, 2), QColor::fromRgba(MainColors::light3));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(MainColors::light3));
    p.drawEllipse(QPointF(x, y), 6, 6);
}

}  // namespace

TriangleIcon::TriangleIcon(double size, std::vector<double> trianglePosition, QWidget* parent)
    : QWidget(parent), m_size(size), m_position(std::move(trianglePosition)) {}

// The first weight moves the dot up, the second left and the third right. For s = 48, {1, 0, 0}
// gives (24, 12), {0, 1, 0} gives (12, 36) and {0, 0, 1} gives (36, 36). With fewer than three
// values all weights count as 0, which gives (24, 36).
QPointF TriangleIcon::dotCenter(double s, const std::vector<double>& p) {
    double m = 0, l = 0, g = 0;
    if (p.size() >= 3) {
        m = p[0];
        l = p[1];
        g = p[2];
    }
    return QPointF(s / 2 + (g - l) * s / 4, (0.5 - m) * s / 2 + s / 2);
}

QSize TriangleIcon::sizeHint() const {
    const int s = static_cast<int>(std::ceil(m_size));
    return QSize(s, s);
}

void TriangleIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the drawing when the layout makes the widget larger than the icon.
    const QPointF origin((width() - m_size) / 2, (height() - m_size) / 2);
    paintListIcon(painter, QRectF(origin, QSizeF(m_size, m_size)), ListIcon::triangle,
                  QColor::fromRgba(MainColors::light2));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(kDot));
    painter.drawEllipse(origin + dotCenter(m_size, m_position), 3, 3);
}

SceneDetailsView::SceneDetailsView(SceneConfigRef scene, Sources sources, QWidget* parent)
    : QWidget(parent), m_scene(std::move(scene)), m_sources(std::move(sources)) {
    if (m_sources.config) {
        m_settings = m_sources.config->addListener([this] {
            // An option can add or remove whole lines, so the layout must ask for the height again
            // before a repaint is enough.
            updateGeometry();
            update();
        });
    }
    if (m_sources.globals) {
        for (const GlobalPtr& global : m_sources.globals->globals()) {
            const std::string code = global->aliasProductionCode();
            const auto& held = m_scene->parameters().globalsProductionCodes();
            // Icons are kept just for globals that the scene holds and that have a production
            // code. The choice is made once, here.
            if (code.empty() || std::find(held.begin(), held.end(), code) == held.end()) continue;
            // The entry has to exist before the load starts: it reserves the icon's place in the
            // height, and writing it afterwards would wipe out a load that had finished at once.
            m_icons[code] = Icon{};
            spawn(m_lifetime, [this, code, path = global->iconPath()] { return loadIcon(code, path); });
        }
    }
}

SceneDetailsView::~SceneDetailsView() = default;

// The strings are taken by value because the coroutine still needs them after it has been
// suspended, when the caller's copies may be gone.
Task<void> SceneDetailsView::loadIcon(std::string productionCode, std::string iconPath) {
    Icon icon;
    // Starting from `failed` covers each way out without a picture: no file manager, an exception
    // from the fetch, or a file that does not read as an image.
    icon.state = IconState::failed;
    try {
        if (m_sources.files) {
            const std::filesystem::path file = co_await m_sources.files->getFile(iconPath);
            QImage image = readFileImage(file.string());
            if (!image.isNull()) {
                icon.image = std::move(image);
                icon.state = IconState::ready;
            }
        }
    } catch (const std::exception&) {
        // The error icon stands in for an icon that cannot be fetched.
    }
    m_icons[productionCode] = std::move(icon);
    // A repaint is enough, since the entry was already counted in the height and its box has a
    // fixed size.
    update();
}

namespace {

// The locale's own pattern for a skeleton ("yMMMd": year, abbreviated month, day in the
// order and with the words the locale uses), kept per locale: the generator reads the
// locale's data and is slow to make.
std::string icuLocaleName(const QLocale& locale) {
    // Qt's C locale reads as American English; ICU has no locale of that name.
    return locale.language() == QLocale::C ? std::string("en_US_POSIX") : locale.name().toStdString();
}

// The cache key joins locale and skeleton, so a change of locale gets its own pattern. Failures
// are not cached and are tried again on the next call. The map has no lock, so calls have to stay
// on one thread.
std::optional<icu::UnicodeString> patternFor(const std::string& name, const char* skeleton) {
    static std::map<std::pair<std::string, std::string>, icu::UnicodeString> patterns;
    const auto key = std::make_pair(name, std::string(skeleton));
    if (const auto found = patterns.find(key); found != patterns.end()) {
        return found->second;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(name.c_str()), status));
    if (U_FAILURE(status) || !generator) {
        return std::nullopt;
    }
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    patterns.emplace(key, pattern);
    return pattern;
}

// The local wall time in the locale's form for the skeleton; Qt's short form when the
// locale data cannot give one.
QString formatBySkeleton(const QDateTime& local, const char* skeleton, bool date) {
    const QLocale locale;
    const std::string name = icuLocaleName(locale);
    // The `date` flag matters just here: it tells which half of the timestamp Qt should print when
    // ICU gives no pattern.
    const auto fallback = [&] {
        return date ? locale.toString(local.date(), QLocale::ShortFormat)
                    : locale.toString(local.time(), QLocale::ShortFormat);
    };
    const std::optional<icu::UnicodeString> pattern = patternFor(name, skeleton);
    if (!pattern) {
        return fallback();
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(*pattern, icu::Locale(name.c_str()), status);
    if (U_FAILURE(status)) {
        return fallback();
    }
    // The wall time's own fields, formatted in GMT: the zone rules stay Qt's.
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString("GMT")));
    // Relabels the local fields as UTC without shifting them. A local time of 14:30 at UTC+2
    // becomes 14:30 UTC, and the formatter, set to GMT, prints 14:30 again. Passing the real
    // instant would print 12:30.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString text;
    format.format(static_cast<UDate>(wall.toMSecsSinceEpoch()), text);
    // Both string classes hold UTF-16, so the buffer can be read as QChar. The constructor copies
    // the characters, which is needed because `text` ends with this function.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString SceneDetailsView::savedOnText(const DateTime& time) {
    // Qt counts in milliseconds, so the division drops the rest: 1,500,999 microseconds become
    // 1,500 milliseconds.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(time.microsecondsSinceEpoch() / 1000).toLocalTime();
    // Date and time are formatted separately and joined with a space. In "jm" the `j` asks for the
    // hour in the locale's preferred clock, 12 or 24 hours.
    return QStringLiteral("Saved on ") + formatBySkeleton(local, "yMMMd", true) + QLatin1Char(' ') +
           formatBySkeleton(local, "jm", false);
}

QString SceneDetailsView::locationName() const {
    if (!m_sources.locations) return {};
    // The scene stores a button index, not a name, so the name is looked up for each paint and is
    // empty when no local sits at that index.
    const LocalPtr local = m_sources.locations->localAtButtonLocation(m_scene->parameters().buttonIndex());
    return local ? QString::fromStdString(local->alias().model().name()) : QString();
}

std::vector<std::string> SceneDetailsView::shownGlobals() const {
    std::vector<std::string> codes;
    if (!m_sources.globals) return codes;
    // Walks the globals' own list and not m_icons, so the icons appear in the order of that list.
    for (const GlobalPtr& global : m_sources.globals->globals()) {
        if (m_icons.count(global->aliasProductionCode()) != 0) codes.push_back(global->aliasProductionCode());
    }
    return codes;
}

SceneDetailsView::IconState SceneDetailsView::iconState(const std::string& productionCode) const {
    auto it = m_icons.find(productionCode);
    // A code without an entry reads as failed, the same as an icon that could not be loaded.
    return it == m_icons.end() ? IconState::failed : it->second.state;
}

// Must stay in step with paintEvent(), or the block is cut off or leaves a gap. With the default
// options, width 240 and 12 icons: 15 for the date, 48 for the row (the largest of 48, 45 and 31)
// and 40 for two icon lines make 103. The config must not be null; heightForWidth() checks that.
double SceneDetailsView::contentHeight(int width) const {
    const SceneDetailsConfig& c = *m_sources.config;
    double h = 0;
    if (c.showDateTime()) h += kLine;
    double row = 0;
    if (c.showTriangle()) row = kTriangle;
    const int texts = int(c.showLocation()) + int(c.showSituation()) + int(c.showMood());
    row = std::max(row, texts * kLine);
    if (c.showIntensity() || c.showGlobalsIntensity()) row = std::max(row, kLine + 16);
    h += row;
    if (c.showGlobals() && !m_icons.empty()) {
        // The last icon of a line needs no gap after it, so one gap is added to the width before
        // dividing: at width 40, 48 / 24 gives 2 icons. The minimum of 1 keeps the next division
        // valid in a very narrow widget.
        const int perLine = std::max(1, static_cast<int>((width + kIconGap) / (kIcon + kIconGap)));
        // Rounds up, so that a partly filled line counts: 11 icons at 10 per line give (11 + 9) /
        // 10 = 2.
        const int lines = (static_cast<int>(m_icons.size()) + perLine - 1) / perLine;
        h += lines * kIcon + (lines - 1) * kIconGap;
    }
    return h;
}

QSize SceneDetailsView::sizeHint() const { return QSize(240, heightForWidth(240)); }

int SceneDetailsView::heightForWidth(int width) const {
    // Rounded up so that a fraction of a pixel does not clip the last line; without a config the
    // view takes no height.
    return m_sources.config ? static_cast<int>(std::ceil(contentHeight(width))) : 0;
}

void SceneDetailsView::paintEvent(QPaintEvent*) {
    if (!m_sources.config) return;
    const SceneDetailsConfig& c = *m_sources.config;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kitFont(kTextSize, 400));
    p.setPen(QColor::fromRgba(MainColors::light1));
    double y = 0;
    if (c.showDateTime()) {
        p.drawText(QRectF(0, y, width(), kLine), Qt::AlignLeft | Qt::AlignVCenter, savedOnText(m_scene->updatedTime()));
        y += kLine;
    }
    const Parameters& params = m_scene->parameters();
    double x = 0;
    double rowHeight = 0;
    if (c.showTriangle()) {
        const QPointF origin(x, y);
        paintListIcon(p, QRectF(origin, QSizeF(kTriangle, kTriangle)), ListIcon::triangle,
                      QColor::fromRgba(MainColors::light2));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kDot));
        p.drawEllipse(origin + TriangleIcon::dotCenter(kTriangle, params.trianglePosition()), 3, 3);
        x += kTriangle + kGap;
        rowHeight = kTriangle;
    }
    const int sliders = int(c.showIntensity()) + int(c.showGlobalsIntensity());
    const bool texts = c.showLocation() || c.showSituation() || c.showMood();
    // The width left after the triangle and the gaps is split evenly between the text column and
    // the sliders. At width 240 with everything shown, x is 53, so 240 - 53 - 5 - 10 leaves 172
    // and each of the three columns gets about 57.3. The lower bound of 0 holds in a widget too
    // narrow for the gaps.
    const double free = std::max(0.0, width() - x - (texts ? kGap : 0) - sliders * kGap);
    // With neither texts nor sliders the divisor would be 0, so 1 takes its place.
    const double share = free / (sliders + (texts ? 1 : 0) == 0 ? 1 : sliders + (texts ? 1 : 0));
    if (texts) {
        p.setPen(QColor::fromRgba(MainColors::light1));
        double ty = y;
        // Each call moves `ty` down one line, even for an empty text, so the lines take the height
        // that contentHeight() counted. Text too long for the column ends in an ellipsis.
        const auto line = [&](const QString& text) {
            p.drawText(QRectF(x, ty, share, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(text, Qt::ElideRight, static_cast<int>(share)));
            ty += kLine;
        };
        if (c.showLocation()) line(locationName());
        if (c.showSituation()) line(QString::fromStdString(params.situation()));
        if (c.showMood()) line(QString::fromStdString(params.mood()));
        x += share + kGap;
    }
    if (c.showIntensity()) {
        paintSliderBlock(p, QRectF(x, y, share, kLine + 16), QStringLiteral("Intensity"), params.intensity());
        x += share + kGap;
    }
    if (c.showGlobalsIntensity()) {
        p.setBrush(Qt::NoBrush);
        paintSliderBlock(p, QRectF(x, y, share, kLine + 16), QStringLiteral("Globals"), params.globalsIntensity());
    }
    // Moves past the tallest of the triangle, the text lines and the sliders, the same maximum as
    // in contentHeight().
    y +=
        std::max({rowHeight, texts ? kLine * (int(c.showLocation()) + int(c.showSituation()) + int(c.showMood())) : 0.0,
                  sliders > 0 ? kLine + 16 : 0.0});
    if (c.showGlobals()) {
        double ix = 0;
        for (const std::string& code : shownGlobals()) {
            // At width 40 the icons sit at 0 and 24, and the third would start at 48 and wraps.
            // The test for ix > 0 keeps the first icon of a line in place even if it does not fit,
            // which matches the minimum of one per line in contentHeight().
            if (ix + kIcon > width() && ix > 0) {
                ix = 0;
                y += kIcon + kIconGap;
            }
            const QRectF box(ix, y, kIcon, kIcon);
            // at() finds the entry because shownGlobals() returns just codes that are in m_icons.
            const Icon& icon = m_icons.at(code);
            if (icon.state == IconState::ready) {
                p.drawImage(box, icon.image);
            } else if (icon.state == IconState::pending) {
                p.setPen(QPen(QColor::fromRgba(MainColors::light3), 1));
                p.setBrush(Qt::NoBrush);
                // Qt measures arcs in sixteenths of a degree, with negative spans running
                // clockwise: this is three quarters of a circle from the top. The box shrinks by 1
                // so the pen stays inside it.
                p.drawArc(box.adjusted(1, 1, -1, -1), 90 * 16, -270 * 16);
            } else {
                paintListIcon(p, box, ListIcon::errorOutline, QColor::fromRgba(MainColors::light1));
            }
            ix += kIcon + kIconGap;
        }
    }
}

// A tickable row: the title and the tick box.
class SettingsTickRow : public QWidget {
public:
    SettingsTickRow(QString title, bool ticked, std::function<void(bool)> onChanged)
        : m_title(std::move(title)), m_ticked(ticked), m_onChanged(std::move(onChanged)) {
        setObjectName(m_title);
    }
    const QString& title() const { return m_title; }
    void tap() {
        // Reports the wanted value but leaves m_ticked alone. The tick changes when the config
        // notifies and rebuild() calls setTicked(), so the row shows what the config holds.
        if (m_onChanged) m_onChanged(!m_ticked);
    }
    void setTicked(bool ticked) {
        // rebuild() sets every row on each change of the config, so unchanged rows skip the
        // repaint.
        if (ticked == m_ticked) return;
        m_ticked = ticked;
        update();
    }
    QSize sizeHint() const override { return QSize(240, 36); }

protected:
    // A press that the tracker does not take stays unaccepted, and Qt passes it on to the parent
    // widget.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(m_tap.press(event)); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_tap.release(event, this)) tap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setFont(kitFont(12, 400));
        p.setPen(QColor::fromRgba(MainColors::light3));
        // The title ends 40 pixels from the right edge and the 18 pixel box starts at 34, leaving
        // 6 between them and 16 after the box.
        p.drawText(QRectF(16, 0, width() - 56, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        const QRectF box(width() - 34, (height() - 18) / 2.0, 18, 18);
        p.setPen(QPen(QColor::fromRgba(MainColors::light3), 2));
        p.setBrush(m_ticked ? QColor::fromRgba(MainColors::light3) : QColor(Qt::transparent));
        p.drawRoundedRect(box, 2, 2);
        if (m_ticked) {
            QPen tick(QColor::fromRgba(MainColors::light1), 2);
            tick.setCapStyle(Qt::RoundCap);
            p.setPen(tick);
            p.drawPolyline(QPolygonF(
                {box.topLeft() + QPointF(4, 9), box.topLeft() + QPointF(8, 13), box.topLeft() + QPointF(14, 5)}));
        }
    }

private:
    QString m_title;
    bool m_ticked;
    std::function<void(bool)> m_onChanged;
    TapTracker m_tap;
};

// The line between the detail options and the blur options.
class SettingsDivider : public QWidget {
public:
    SettingsDivider() {
        setObjectName(QStringLiteral("settings_divider"));
        setFixedHeight(kHeight);
    }
    static constexpr int kHeight = 17;

protected:
    void paintEvent(QPaintEvent*) override {
        // 17 / 2 gives 8, so the one-pixel line has 8 pixels above and below it.
        QPainter(this).fillRect(QRect(0, kHeight / 2, width(), 1), withOpacity(MainColors::light1, 0.6));
    }
};

// Lets the column be created before the base class, which takes it as an argument, and still be
// stored in m_column.
struct SceneDetailsSettingsDialog::Parts {
    QWidget* column;
};

SceneDetailsSettingsDialog::SceneDetailsSettingsDialog(std::shared_ptr<SceneDetailsConfig> config)
    : SceneDetailsSettingsDialog(Parts{new QWidget}, std::move(config)) {}

SceneDetailsSettingsDialog::SceneDetailsSettingsDialog(Parts parts, std::shared_ptr<SceneDetailsConfig> config)
    : PopupDialogLayout(new DialogTitle(QStringLiteral("Display Settings"), std::nullopt, true, 18),
                        {dialogGap(18), parts.column}),
      m_config(std::move(config)),
      m_column(parts.column) {
    auto* layout = new QVBoxLayout(m_column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The order here must match `values` in rebuild(), which pairs ticks and options by position
    // alone.
    const struct {
        const char* title;
        void (SceneDetailsConfig::*set)(bool);
    } rows[] = {
        {"Creation Date", &SceneDetailsConfig::setShowDateTime},
        {"Triangle", &SceneDetailsConfig::setShowTriangle},
        {"Location", &SceneDetailsConfig::setShowLocation},
        {"Situation", &SceneDetailsConfig::setShowSituation},
        {"Mood", &SceneDetailsConfig::setShowMood},
        {"Location Intensity", &SceneDetailsConfig::setShowIntensity},
        {"Globals Intensity", &SceneDetailsConfig::setShowGlobalsIntensity},
        {"Globals", &SceneDetailsConfig::setShowGlobals},
    };
    for (const auto& row : rows) {
        auto* tick = new SettingsTickRow(QString::fromLatin1(row.title), false,
                                         [config = m_config, set = row.set](bool v) { ((*config).*set)(v); });
        m_ticks.push_back(tick);
        layout->addWidget(tick);
    }
    layout->addWidget(new SettingsDivider);
    auto* blur = new SettingsTickRow(QStringLiteral("Blur background (when transparent)"), false,
                                     [config = m_config](bool v) { config->setBlurEnabled(v); });
    // Has to come after the eight rows above, since its value is the ninth in rebuild().
    m_ticks.push_back(blur);
    layout->addWidget(blur);
    // Built once and updated in place: the slider sets the strength on every move, and a
    // slider built anew on each of them would lose the drag.
    m_blurBlock = new QWidget;
    m_blurBlock->setObjectName(QStringLiteral("Blur strength"));
    auto* blockLayout = new QVBoxLayout(m_blurBlock);
    blockLayout->setContentsMargins(16, 0, 16, 0);
    m_blurText = kitText(QString(), 12, 400, MainColors::light3, Qt::AlignLeft);
    blockLayout->addWidget(m_blurText);
    KitSlider::Options options;
    // The same range that setBlurSigma() clamps to, so the ends of the slider are values the
    // config keeps.
    options.min = 0;
    options.max = 10;
    options.useGradient = false;
    options.activeColor = QColor::fromRgba(MainColors::light3);
    options.inactiveColor = withOpacity(MainColors::light1, 0.5);
    options.thumbColor = QColor::fromRgba(MainColors::light3);
    options.valueLabel = [](double sigma) { return QString::number(sigma, 'f', 1); };
    m_blurSlider = new KitSlider(0, options, [config = m_config](double v) { config->setBlurSigma(v); });
    m_blurSlider->setObjectName(QStringLiteral("blur_strength_slider"));
    blockLayout->addWidget(m_blurSlider);
    layout->addWidget(m_blurBlock);
    // The rows were created unticked and the label empty; this first call fills them from the
    // config before changes are listened for.
    rebuild();
    m_subscription = m_config->addListener([this] { rebuild(); });
}

void SceneDetailsSettingsDialog::rebuild() {
    SceneDetailsConfig& c = *m_config;
    const bool values[] = {c.showDateTime(),         c.showTriangle(), c.showLocation(),
                           c.showSituation(),        c.showMood(),     c.showIntensity(),
                           c.showGlobalsIntensity(), c.showGlobals(),  c.blurEnabled()};
    // The cast holds because the constructor puts just SettingsTickRow objects into m_ticks. There
    // are nine of them for nine values; a new row needs an entry in both places.
    for (std::size_t i = 0; i < m_ticks.size(); ++i) static_cast<SettingsTickRow*>(m_ticks[i])->setTicked(values[i]);
    m_blurText->setText(QStringLiteral("Blur strength (%1)").arg(c.blurSigma(), 0, 'f', 1));
    m_blurSlider->setValue(std::clamp(c.blurSigma(), 0.0, 10.0));
    // Equal values mean the block is in the wrong state: hidden while blur is on, or not hidden
    // while it is off. The dialog is laid out again just on that flip, not on every slider move.
    // isHidden() tells whether the block itself was hidden, so it does not depend on the dialog
    // being on screen.
    if (m_blurBlock->isHidden() == c.blurEnabled()) {
        m_blurBlock->setVisible(c.blurEnabled());
        updateGeometry();
        relayoutDialog(this);
    }
}

std::vector<QString> SceneDetailsSettingsDialog::rowTitles() const {
    std::vector<QString> titles;
    for (int i = 0; i < m_column->layout()->count(); ++i) {
        QWidget* w = m_column->layout()->itemAt(i)->widget();
        // Titles come in layout order. The divider is neither a tick row nor the blur block and is
        // left out, and the blur block goes by its object name while it is not hidden.
        if (auto* row = dynamic_cast<SettingsTickRow*>(w)) titles.push_back(row->title());
        if (w == m_blurBlock && !w->isHidden()) titles.push_back(w->objectName());
    }
    return titles;
}

void SceneDetailsSettingsDialog::tapRow(const QString& title) {
    for (int i = 0; i < m_column->layout()->count(); ++i) {
        if (auto* row = dynamic_cast<SettingsTickRow*>(m_column->layout()->itemAt(i)->widget())) {
            // The first row with exactly this title is tapped, and an unknown title does nothing.
            // The blur block appears in rowTitles() but is no tick row, so it cannot be tapped
            // here.
            if (row->title() == title) {
                row->tap();
                return;
            }
        }
    }
}

}  // namespace lw
