/*
 * Shows the collected banners one at a time and reports how long each was on display. showAt loads
 * the banner at a position and restarts the clock; ok reports the current one and moves on.
 * Closing does not happen on reaching the end of the list but when the banner stream delivers
 * `confirmed`.
 */
#include "shell/banner_panel.h"

#include <QPainter>
#include <QPainterPath>

#include "services/logger.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"

namespace lw {

BannerPanel::BannerPanel(LWBannerActiveCubit& banners, std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_banners(banners), m_close(std::move(close)), m_shownSince(timeSource().now()) {
    setObjectName(QStringLiteral("banner_panel"));
    m_ok = new RoundTextButton(QStringLiteral("Ok"), [this] { ok(); });
    m_ok->setParent(this);
    m_ok->setObjectName(QStringLiteral("banner_screen_ok_button_key"));
    m_subscription = m_banners.stream().listen(this, [this](const LWBannerActiveStates& state) {
        if (state == LWBannerActiveStates::confirmed && m_close) {
            m_close();
        }
    });
    showAt(0);
}

// A position past the end only sets m_done, so type and address stay those of the last banner.
// With nothing collected, the constructor's call ends here at once.
void BannerPanel::showAt(std::size_t position) {
    m_position = position;
    const auto& collected = m_banners.collected();
    m_shownSince = timeSource().now();
    if (position >= collected.size()) {
        m_done = true;
        return;
    }
    m_type = collected[position].first;
    m_address = collected[position].second.pageAddress;
    Logger::instance().trace(LogModule::banner, "load url " + m_address);
    update();
}

// The cast drops fractions: 2.9 seconds on display are reported as 2. The report must come before
// showAt, which overwrites both the type and the start time.
void BannerPanel::ok() {
    if (m_done) {
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeSource().now() - m_shownSince).count();
    m_banners.markAsShown(m_type, static_cast<int>(seconds));
    showAt(m_position + 1);
}

void BannerPanel::resizeEvent(QResizeEvent*) {
    const QSize button = m_ok->sizeHint();
    m_ok->setGeometry((width() - button.width()) / 2, height() - 20 - button.height(), button.width(), button.height());
}

void BannerPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 16, 16);
    painter.fillPath(card, QColor::fromRgba(MainColors::middle1));
    // The bottom inset is the button's height plus 20 below and 20 above it. At height 420 with a
    // button 40 high, the page ends at 340 and the button spans 360 to 400, matching resizeEvent.
    const QRectF page = QRectF(rect()).adjusted(20, 20, -20, -(40.0 + m_ok->sizeHint().height()));
    QLinearGradient glow(page.topLeft(), page.bottomRight());
    glow.setColorAt(0, QColor::fromRgba(AccentColors::color1).darker(220));
    glow.setColorAt(1, QColor::fromRgba(AccentColors::color2).darker(260));
    QPainterPath pageShape;
    pageShape.addRoundedRect(page, 10, 10);
    painter.fillPath(pageShape, glow);
    painter.setPen(QColor::fromRgba(MainColors::ultraLight));
    painter.setFont(kitFont(20, 700));
    painter.drawText(page.adjusted(16, 16, -16, -page.height() / 2), Qt::AlignHCenter | Qt::AlignBottom,
                     QStringLiteral("News"));
    painter.setFont(kitFont(13, 400));
    painter.setPen(QColor::fromRgba(MainColors::light1));
    // Wrapping anywhere lets a long address without spaces still break into lines.
    painter.drawText(page.adjusted(16, page.height() / 2 + 8, -16, -16),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere, QString::fromStdString(m_address));
}

}  // namespace lw
