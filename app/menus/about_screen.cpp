/*
 * Shows the program's version, licence and legal texts, starting from an about dialog whose
 * entries open further dialogs as detached tasks. Two of the entries go through a tap
 * discriminator, which holds back the single-tap action until a second tap can no longer follow.
 * The licence list reads the index and all texts from disk while it is being constructed; its
 * tiles then only pass an index into the loaded packages, with one extra index for the engine
 * document. The version lines are put together by a free function from values its caller supplies,
 * and the dialog merely turns them into labels.
 */
#include "menus/about_screen.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "bridge/vyx_engine.h"
#include "licence_paths.h"
#include "menus/advanced_screen.h"
#include "menus/menu_parts.h"
#include "runtime/time_source.h"
#include "services/build_info.h"
#include "services/device_info.h"
#include "services/lw_util_version.h"
#include "services/usage_tracker.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/tap.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace {

// Returns the file's bytes unchanged, binary mode leaving line endings alone. An empty file gives
// an empty string, whereas one that cannot be opened throws.
std::string aboutScreenReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

QTextBrowser* documentView(const QString& text, bool markdown) {
    auto* view = new QTextBrowser;
    useThinScrollBars(view);
    KineticScroll::enable(view);
    // Otherwise a click on a link would make the browser load the target in place of the licence
    // text.
    view->setOpenLinks(false);
    view->setFrameShape(QFrame::NoFrame);
    view->document()->setDocumentMargin(16);
    QPalette palette = view->palette();
    // Together with the viewport's disabled background fill this lets the rounded box painted by
    // LicenceDetailPage show through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, QColor::fromRgba(MainColors::ultraLight));
    view->setPalette(palette);
    view->viewport()->setAutoFillBackground(false);
    view->setFont(kitFont(13, 400));
    // Plain text keeps characters such as * or < in a licence exactly as written instead of
    // reading them as formatting.
    if (markdown) {
        view->setMarkdown(text);
    } else {
        view->setPlainText(text);
    }
    return view;
}

// One package: the name over the description in a rounded box; a tap opens its page.
class LicenceTile : public QWidget {
public:
    LicenceTile(QString title, QString subtitle, std::function<void()> onTap)
        : m_title(std::move(title)), m_subtitle(std::move(subtitle)), m_onTap(std::move(onTap)) {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return QSize(300, 64); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.fillPath(box, QColor::fromRgba(MainColors::middle2));
        p.setFont(kitFont(16, 700));
        p.setPen(QColor::fromRgba(MainColors::ultraLight));
        p.drawText(QRect(16, 8, width() - 32, 24), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        p.setFont(kitFont(13, 400));
        p.setPen(QColor::fromRgba(MainColors::light2));
        // Only the description is shortened with an ellipsis when it is wider than the tile.
        p.drawText(QRect(16, 32, width() - 32, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(m_subtitle, Qt::ElideRight, width() - 32));
    }
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(m_tap.press(event)); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (m_tap.release(event, this) && m_onTap) m_onTap();
    }

private:
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
    TapTracker m_tap;
};

}  // namespace

// --- LicenceCatalogue -------------------------------------------------------------------

std::string LicenceCatalogue::folder() {
    // Taken without checking that the folder exists, so a wrong path shows up later as a read
    // failure in load() or engineDocument().
    const QByteArray fromEnvironment = qgetenv("LW_LICENCE_DIR");
    if (!fromEnvironment.isEmpty()) return fromEnvironment.toStdString();
    // applicationDirPath() needs an application object, and this function is also a default
    // argument that may be evaluated without one.
    if (QCoreApplication::instance() != nullptr) {
        // A program in /opt/x/bin looks in /opt/x/share/lorewell/licences.
        const QString installed = QDir(QCoreApplication::applicationDirPath()).filePath("../share/lorewell/licences");
        // The index file decides, not the folder: a folder without it is passed over for the build
        // tree's path.
        if (QFileInfo::exists(installed + "/licences.tsv")) return QDir::cleanPath(installed).toStdString();
    }
    return LW_BUILD_LICENCE_DIR;
}

// Each index line holds name, description and file name, separated by tabs. A malformed line or an
// unreadable text throws, so the caller gets the full list or none of it.
std::vector<LicencePackage> LicenceCatalogue::load(const std::string& folder) {
    const std::filesystem::path root(folder);
    std::istringstream index(aboutScreenReadFile(root / "licences.tsv"));
    std::vector<LicencePackage> packages;
    std::string line;
    // Lines must end in a bare newline: a carriage return would survive the binary read and become
    // part of the file name.
    while (std::getline(index, line)) {
        if (line.empty()) continue;
        const auto first = line.find('\t');
        // When the first tab is missing, npos is carried over, because npos + 1 would wrap to 0
        // and search the line from its start. The single check below thus covers both tabs.
        const auto second = first == std::string::npos ? first : line.find('\t', first + 1);
        if (second == std::string::npos) throw std::runtime_error("Malformed licence index line: " + line);
        // Everything after the second tab, so a further tab would count as part of the file name.
        const std::string file = line.substr(second + 1);
        // The index names files of its own folder only.
        if (file.find('/') != std::string::npos || file == ".." || file.empty()) {
            throw std::runtime_error("Licence index names a file outside its folder: " + file);
        }
        // For "zlib", "Compression" and "zlib.txt" the tabs are at 4 and 16: the name is the first
        // 4 characters, the description 16 - 4 - 1 = 11 characters from position 5, the file name
        // starts at 17.
        packages.push_back(
            {line.substr(0, first), line.substr(first + 1, second - first - 1), aboutScreenReadFile(root / file)});
    }
    return packages;
}

std::string LicenceCatalogue::engineDocument(const std::string& folder) {
    return aboutScreenReadFile(std::filesystem::path(folder) / "Engine_Libraries_Licences.md");
}

QString LicenceCatalogue::displayName(const std::string& name) {
    QString text = QString::fromStdString(name);
    // Indexing an empty string is not allowed, hence the check. "zlib" becomes "Zlib", and the
    // rest keeps its case.
    if (!text.isEmpty()) text[0] = text[0].toUpper();
    return text;
}

// --- version ------------------------------------------------------------------------------

std::vector<QString> VersionText::lines(const std::string& buildVersion, const ConfigurationStatePtr& configuration,
                                        const std::string& engineVersion, const std::string& deviceId) {
    std::string version = buildVersion;
    // A version of nothing but spaces counts as missing. It is cleared first so that the blanks do
    // not remain when the configuration has not loaded either.
    if (QString::fromStdString(version).trimmed().isEmpty()) {
        version.clear();
        // The cast gives null for a null state as well as for a state of another kind, so callers
        // may pass no configuration at all.
        if (const auto* loaded = dynamic_cast<const ConfigurationLoadedState*>(configuration.get())) {
            version = loaded->packageInfo.version;
        }
    }
    // The display form is kept apart from the raw version, which is still needed below to find the
    // build number.
    const std::string display = LWUtilVersion::displayVersion(version);
    std::vector<QString> out;
    out.push_back(QStringLiteral("Lore Well Version: ") +
                  (display.empty() ? QStringLiteral("version unknown") : QString::fromStdString(display)));
    out.push_back(QStringLiteral("Vyx Engine Version: ") + QString::fromStdString(engineVersion));
    // The line is left out when there is no build number, so the result has three or four lines.
    if (const auto build = LWUtilVersion::buildNumber(version)) {
        out.push_back(QStringLiteral("Build number: ") + QString::fromStdString(*build));
    }
    out.push_back(QStringLiteral("Device Id: ") + QString::fromStdString(deviceId));
    return out;
}

VersionsScreen::VersionsScreen(VersionsScreenContext context, QWidget* parent)
    : PopupDialogLayout(
          new DialogTitle(QStringLiteral("Version"), QStringLiteral("exit_version_screen_button_key"), true),
          {new MenuColumn(6)}, QMarginsF(32, 0, 32, 16), parent) {
    setObjectName(QStringLiteral("versions_screen"));
    // The cast relies on the MenuColumn being the first item given to the base class above; an
    // item placed before it would break this and lineTexts().
    auto* column = static_cast<MenuColumn*>(items().front());
    const std::string engine = context.engineVersion ? context.engineVersion() : VyxEngine::getVersionString();
    // The state is read once, during construction, so a dialog that is already open does not
    // follow later configuration changes.
    const ConfigurationStatePtr state = context.configuration ? context.configuration->state() : nullptr;
    for (const QString& line : VersionText::lines(BuildInfoProvider::appVersion(), state, engine,
                                                  DeviceIdStorage::instance().deviceId().value_or(std::string()))) {
        auto* label = kitText(line, 16, 400, MainColors::ultraLight, Qt::AlignLeft);
        label->setObjectName(QStringLiteral("version_line"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->add(label);
    }
    column->add(dialogGap(8));
    column->add(kitText(QString::fromUtf8("\u00A9 Lorewell"), 12, 400, MainColors::light2, Qt::AlignLeft));
    column->add(kitText(QStringLiteral("all rights reserved"), 12, 400, MainColors::light2, Qt::AlignLeft));
}

std::vector<QString> VersionsScreen::lineTexts() const {
    std::vector<QString> texts;
    for (QLabel* label : descendantsOf<QLabel>(items().front())) {
        if (label->objectName() == QLatin1String("version_line")) texts.push_back(label->text());
    }
    return texts;
}

// --- licence page and list ------------------------------------------------------------------

LicenceDetailPage::LicenceDetailPage(QString title, QString text, bool markdown, QWidget* parent)
    : QWidget(parent), m_title(std::move(title)) {
    setObjectName(QStringLiteral("licence_detail_page"));
    m_bar = menuPageBar(m_title, this);
    m_box = documentView(text, markdown);
    m_box->setParent(this);
    m_box->setObjectName(markdown ? QStringLiteral("licence_markdown") : QStringLiteral("licence_text"));
}

QSize LicenceDetailPage::sizeHint() const { return menuPageSize(this); }

void LicenceDetailPage::resizeEvent(QResizeEvent*) {
    layoutMenuPageBar(m_bar, width());
    // Leaves 16 pixels at the sides, 8 below the bar and 24 - 8 = 16 at the bottom.
    m_box->setGeometry(16, kMenuPageBarHeight + 8, width() - 32, height() - kMenuPageBarHeight - 24);
}

void LicenceDetailPage::paintEvent(QPaintEvent*) {
    paintMenuPage(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The page paints the box behind the text view, following its current geometry, since the view
    // itself is transparent.
    box.addRoundedRect(QRectF(m_box->geometry()), 12, 12);
    p.fillPath(box, QColor::fromRgba(MainColors::middle2));
}

LicensesScreen::LicensesScreen(std::string folder, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("licenses_screen"));
    m_bar = menuPageBar(QStringLiteral("Licences"), this);
    auto* scroll = new QScrollArea(this);
    useThinScrollBars(scroll);
    KineticScroll::enable(scroll);
    scroll->setFrameShape(QFrame::NoFrame);
    // The column takes the viewport's width, so the tiles fill it and no horizontal scrolling is
    // needed.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_body = scroll;
    auto* column = new MenuColumn(8);
    scroll->setWidget(column);
    // setWidget() turns the column's own background on; the tiles sit on the screen's.
    column->setAutoFillBackground(false);
    // Both reads must succeed before any tile is added. If either fails, the screen shows only the
    // error text, and the titles stay empty.
    try {
        m_engineDocument = LicenceCatalogue::engineDocument(folder);
        m_packages = LicenceCatalogue::load(folder);
    } catch (const std::exception& e) {
        m_error = QStringLiteral("Error: ") + QString::fromUtf8(e.what());
        m_packages.clear();
        column->add(kitText(m_error, 16, 400, MainColors::ultraLight));
        return;
    }
    for (std::size_t i = 0; i < m_packages.size(); ++i) {
        m_titles.push_back(LicenceCatalogue::displayName(m_packages[i].name));
        // The tile captures the index rather than a pointer into m_packages, and openTile() looks
        // the package up at the time of the tap.
        column->add(new LicenceTile(m_titles.back(), QString::fromStdString(m_packages[i].description),
                                    [this, i] { openTile(i); }));
    }
    // Added after the loop so that m_titles[i] belongs to m_packages[i] for each package.
    m_titles.push_back(QStringLiteral("Engine Licenses"));
    // The engine tile gets the first index past the packages: with three packages they use 0 to 2
    // and this one 3.
    column->add(new LicenceTile(m_titles.back(), QStringLiteral("Licenses for Engine Libraries"),
                                [this, i = m_packages.size()] { openTile(i); }));
}

// An index below the package count opens that licence as plain text, and the count itself opens
// the engine document as Markdown. After a failed load the count is 0, so the error check is what
// stops index 0 from opening an empty engine page. Larger indexes do nothing.
void LicensesScreen::openTile(std::size_t index) {
    LicenceDetailPage* page = nullptr;
    if (index < m_packages.size()) {
        page = new LicenceDetailPage(m_titles[index], QString::fromStdString(m_packages[index].licenceText), false);
    } else if (index == m_packages.size() && m_error.isEmpty()) {
        page = new LicenceDetailPage(QStringLiteral("Engine Licenses"), QString::fromStdString(m_engineDocument), true);
    }
    if (page) showKitDialog(this, page, true).detach();
}

QSize LicensesScreen::sizeHint() const { return menuPageSize(this); }

void LicensesScreen::resizeEvent(QResizeEvent*) {
    layoutMenuPageBar(m_bar, width());
    m_body->setGeometry(16, kMenuPageBarHeight + 8, width() - 32, height() - kMenuPageBarHeight - 16);
}

void LicensesScreen::paintEvent(QPaintEvent*) { paintMenuPage(this); }

// --- about ---------------------------------------------------------------------------------

TapOrDoubleTap::TapOrDoubleTap(QObject* owner, std::function<void()> single, std::function<void()> twice)
    : QObject(owner), m_single(std::move(single)), m_twice(std::move(twice)) {}

// The first tap starts a timer and the second, if it comes in time, cancels it. With an interval
// of 400 ms, taps at 0 and 250 run the double action at 250, while taps at 0 and 500 run the
// single action at 400 and again at 900. A third quick tap counts as a new first one.
void TapOrDoubleTap::tap() {
    TimeSource& time = timeSource();
    // A pending timer id counts only while the life token taken with it is alive. Once that has
    // expired, the id is ignored and this tap starts a new wait.
    if (m_timer != 0 && !m_life.expired()) {
        time.cancelTimer(m_timer);
        // Reset before the action runs, so that a tap arriving during it is treated as a first
        // tap.
        m_timer = 0;
        if (m_twice) m_twice();
        return;
    }
    // Destroying this object does not cancel the timer, so the callback has to check whether the
    // object still exists.
    QPointer<TapOrDoubleTap> self(this);
    m_life = time.lifeToken();
    m_timer = time.startTimer(std::chrono::milliseconds(QApplication::doubleClickInterval()), [self] {
        if (!self) return;
        // Marks the wait as over; a stale id would make the next tap look like a second one.
        self->m_timer = 0;
        if (self->m_single) self->m_single();
    });
}

namespace {
RoundTextButton* aboutEntry(const QString& label, const char* key, std::function<void()> onTap) {
    auto* button = new RoundTextButton(label, std::move(onTap));
    // Entries without a key keep an empty object name.
    if (key) button->setObjectName(QString::fromLatin1(key));
    return button;
}
}  // namespace

// Called while AboutScreen's base class is still being initialised, before m_context exists. Here
// self may only be captured, not used; the lambdas touch it later, when a button is tapped.
static MenuColumn* aboutEntries(AboutScreen* self) {
    auto* column = new MenuColumn(12);
    // Owned by the column, which also holds the buttons, so the raw pointers captured by the
    // button callbacks stay valid as long as the buttons can be tapped.
    auto* version = new TapOrDoubleTap(
        column, [self] { self->openVersion(); }, [self] { self->secretLogin(); });
    auto* licences = new TapOrDoubleTap(
        column, [self] { self->openLicenses(); }, [self] { self->offerReset(); });
    column->add(aboutEntry(QStringLiteral("Version"), "version_button_key", [version] { version->tap(); }),
                Qt::AlignHCenter);
    column->add(aboutEntry(QStringLiteral("Licenses"), "licenses_button_key", [licences] { licences->tap(); }),
                Qt::AlignHCenter);
    // This entry and the next have no double-tap action, so they open at once without waiting for
    // the interval.
    column->add(aboutEntry(QStringLiteral("Terms & Conditions"), nullptr, [self] { TermsScreen::show(self).detach(); }),
                Qt::AlignHCenter);
    column->add(aboutEntry(QStringLiteral("Privacy Policy"), nullptr, [self] { PrivacyPScreen::show(self).detach(); }),
                Qt::AlignHCenter);
    return column;
}

PopupDialogLayout* TermsScreen::build(const QWidget* context) {
    return DocumentDialog::build(context, KitDocument::terms, QStringLiteral("Terms & Conditions"),
                                 QStringLiteral("termsAndConditions"));
}

Task<RouteResult> TermsScreen::show(const QWidget* context) { return showKitDialog(context, build(context), true); }

PopupDialogLayout* PrivacyPScreen::build(const QWidget* context) {
    return DocumentDialog::build(context, KitDocument::privacy, QStringLiteral("Privacy Policy"),
                                 QStringLiteral("privacyPolicy"));
}

Task<RouteResult> PrivacyPScreen::show(const QWidget* context) { return showKitDialog(context, build(context), true); }

AboutScreen::AboutScreen(AboutScreenContext context, QWidget* parent)
    : PopupDialogLayout(new DialogTitle(QStringLiteral("About"), QStringLiteral("menu_about_close_button_key"), true),
                        {aboutEntries(this)}, QMarginsF(40, 0, 40, 16), parent),
      m_context(std::move(context)) {
    setObjectName(QStringLiteral("about_screen"));
}

Task<RouteResult> AboutScreen::show(const QWidget* context, AboutScreenContext screenContext) {
    return showKitDialog(context, new AboutScreen(std::move(screenContext)), true);
}

// Compares the full visible label, case included, and gives null when no entry has it.
RoundTextButton* AboutScreen::entry(const QString& label) const {
    for (RoundTextButton* b : descendantsOf<RoundTextButton>(items().front())) {
        if (b->text() == label) return b;
    }
    return nullptr;
}

void AboutScreen::openVersion() {
    // Hands over only the two context members the version dialog reads.
    showKitDialog(this, new VersionsScreen({m_context.configuration, m_context.engineVersion}), true).detach();
}

// Each opening builds a new screen and so reads the licence folder again.
void AboutScreen::openLicenses() { showKitDialog(this, new LicensesScreen(m_context.licenceFolder), true).detach(); }

// Both events are reported before the login opens, and also when no login callback was supplied.
void AboutScreen::secretLogin() {
    UsageTracker::instance().report(UsageEvent::SecretLoginEntered);
    UsageTracker::instance().report(UsageEvent::LoginButton);
    if (m_context.openLogin) m_context.openLogin(this);
}

void AboutScreen::offerReset() { DatabaseResetDialog::show(this, m_context.resetDatabase).detach(); }

}  // namespace lw
