#include "shell/lorewell_app.h"

#include <QPainter>
#include <QResizeEvent>

#include "catalogue/universe_repository.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "services/global_data.h"
#include "services/util.h"
#include "shell/demo_content_installer.h"
#include "storage/vault.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

namespace {

// A title and a line on the soundboard's background: what the root shows while there is
// no soundboard to show.
class MessagePage : public QWidget {
public:
    MessagePage(const QString& name, QString title, QString text, QWidget* parent = nullptr)
        : QWidget(parent), m_title(std::move(title)), m_text(std::move(text)) {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient background(0, 0, 0, height());
        background.setColorAt(0, QColor::fromRgba(MainColors::soundboardBackground2));
        background.setColorAt(1, QColor::fromRgba(MainColors::soundboardBackground1));
        painter.fillRect(rect(), background);
        painter.setPen(QColor::fromRgba(MainColors::light3));
        painter.setFont(kitFont(24, 700));
        const QRectF box = QRectF(rect()).adjusted(24, 0, -24, 0);
        painter.drawText(box.adjusted(0, 0, 0, -40), Qt::AlignCenter, m_title);
        painter.setPen(QColor::fromRgba(MainColors::light1));
        painter.setFont(kitFont(14, 400));
        painter.drawText(box.adjusted(0, 40, 0, 0), Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }

private:
    QString m_title;
    QString m_text;
};

// The first universe's display name and its first preset's name, or none.
Task<std::optional<std::pair<QString, QString>>> firstUniverseAndPreset() {
    VaultUniverseDataProvider universes;
    const std::vector<Universe> all = co_await universes.listAll();
    if (all.empty()) {
        co_return std::nullopt;
    }
    QString preset;
    VaultPresetDataDataprovider presets;
    for (const PresetData& candidate : co_await presets.getAllPresets()) {
        preset = QString::fromStdString(candidate.defaultDisplayName());
        break;
    }
    co_return std::make_pair(QString::fromStdString(all.front().defaultDisplayName().value_or("")), preset);
}

}  // namespace

void configureExceptionHandlerForMode() {
    if (!Util::isDeveloper()) {
        return;
    }
    LWExceptionHandler& handler = LWExceptionHandler::instance();
    handler.severeFilter().add(LWExceptionFilterData::ofType<VaultException>());
    handler.presentation().setDatabaseErrorTest(
        [](const Error& error) { return error.as<VaultException>() != nullptr; });
}

LorewellApp::LorewellApp(QWidget* parent) : QWidget(parent), m_dialogs(this) {
    setObjectName(QStringLiteral("lorewell_app"));
    m_exceptionCounter = std::make_unique<LWExceptionOccurredCubit>();
    m_exceptionSubscription = m_exceptionCounter->stream().listen(
        this, [this](const int&) { LWExceptionHandler::instance().presentation().showException(m_dialogs).detach(); });
    showContent(new MessagePage(QStringLiteral("starting_page"), QStringLiteral("Lorewell"), QString(), this));
    spawn(m_lifetime, [this] { return showFirstPreset(); });
}

Task<void> LorewellApp::showFirstPreset() {
    if (DemoContentInstaller::demoPackages()) {
        showContent(new MessagePage(QStringLiteral("installing_demo_page"), QStringLiteral("Lorewell"),
                                    QStringLiteral("Installing the demo universe\u2026"), this));
    }
    try {
        co_await DemoContentInstaller::installIfEmpty();
    } catch (...) {
        LWExceptionHandler::instance().reportError(std::current_exception(), "Demo universe import failed");
    }
    const auto first = co_await firstUniverseAndPreset();
    if (!first) {
        showContent(new MessagePage(QStringLiteral("empty_content_page"), QStringLiteral("Lorewell"),
                                    QStringLiteral("No content is installed yet."), this));
        co_return;
    }
    showContent(new MessagePage(QStringLiteral("preset_page"), first->first, first->second, this));
}

LorewellApp::~LorewellApp() = default;

void LorewellApp::showContent(QWidget* content) {
    delete m_content;
    m_content = content;
    m_content->setParent(this);
    m_content->setGeometry(rect());
    m_content->show();
}

void LorewellApp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_content != nullptr) {
        m_content->setGeometry(rect());
    }
}

void LorewellApp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(MainColors::dark));
}

}  // namespace lw
