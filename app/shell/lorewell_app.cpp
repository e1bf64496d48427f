#include "shell/lorewell_app.h"

#include <QPainter>
#include <QResizeEvent>

#include "services/global_data.h"
#include "services/util.h"
#include "storage/vault.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

namespace {

// Shown when no universe is installed: the program runs, but there is nothing to play.
class EmptyContentPage : public QWidget {
public:
    explicit EmptyContentPage(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("empty_content_page"));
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
        painter.drawText(box.adjusted(0, 0, 0, -40), Qt::AlignCenter, QStringLiteral("Lorewell"));
        painter.setPen(QColor::fromRgba(MainColors::light1));
        painter.setFont(kitFont(14, 400));
        painter.drawText(box.adjusted(0, 40, 0, 0), Qt::AlignCenter | Qt::TextWordWrap,
                         QStringLiteral("No content is installed yet."));
    }
};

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
    showContent(new EmptyContentPage(this));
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
