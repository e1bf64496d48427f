#include "update/update_pages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "backend/vorn_api.h"
#include "devtools/dev_widgets.h"
#include "services/lw_exceptions.h"
#include "services/util.h"
#include "uikit/box_decoration.h"
#include "uikit/buttons.h"
#include "uikit/colors.h"
#include "uikit/dialogs.h"
#include "uikit/indicators.h"
#include "uikit/kinetic_scroll.h"
#include "uikit/responsive.h"
#include "uikit/thin_scroll_bar.h"

namespace lw {

namespace {

QString updatePagesQ(const std::string& text) { return QString::fromStdString(text); }

QLabel* richText(const QString& html, double size, QRgb color = MainColors::light3) {
    QLabel* label = kitText(QString(), size, 400, color);
    label->setTextFormat(Qt::RichText);
    label->setText(html);
    return label;
}

QWidget* logo(StatefulLWLogo::GlowState glow, bool pulsing, int size = 116) {
    auto* widget = new StatefulLWLogo(glow, pulsing);
    widget->setFixedSize(size, size);
    return widget;
}

QWidget* updatePagesButtonRow(const std::vector<QWidget*>& buttons) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch();
    for (QWidget* button : buttons) layout->addWidget(button);
    layout->addStretch();
    return row;
}

QWidget* mainButton(const QString& label, std::function<void()> onPressed) {
    auto* button = new GradientElevatedButton(label, std::move(onPressed));
    button->setMinimumWidth(180);
    return button;
}

// A scrolling list of rows on the page's own background.
QScrollArea* rowList(const std::vector<QWidget*>& rows, int fixedHeight = 0) {
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (QWidget* row : rows) column->addWidget(row);
    column->addStretch();
    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    useThinScrollBars(area);
    KineticScroll::enable(area);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    area->setWidget(content);
    // setWidget() turns the content's own background on; the rows sit on the page's.
    content->setAutoFillBackground(false);
    if (fixedHeight > 0) area->setFixedHeight(fixedHeight);
    return area;
}

const QColor kUpdatePagesGreen(0x4C, 0xAF, 0x50);
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kUpdatePagesOrange(0xFF, 0x98, 0x00);
const QColor kUpdatePagesRed(0xE5, 0x39, 0x35);
const QColor kRedAccent(0xFF, 0x52, 0x52);
const QColor kGrey(0x9E, 0x9E, 0x9E);

// A thin line across the list that sets a group of rows apart from those above it.
class RowDivider : public QWidget {
public:
    RowDivider() { setFixedHeight(kHeight); }
    static constexpr int kHeight = 16;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRect(0, kHeight / 2, width(), 1), withOpacity(MainColors::light1, 0.6));
    }
};

// A one-line title painted with the accent gradient.
class GradientText : public QWidget {
public:
    GradientText(QString text, double size) : m_text(std::move(text)), m_font(kitFont(size, 700)) {
        const QFontMetricsF metrics(m_font);
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))) + 4,
                     static_cast<int>(std::ceil(metrics.height())) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QFontMetricsF metrics(m_font);
        path.addText(QPointF(2, metrics.ascent() + 1), m_font, m_text);
        painter.fillPath(path, GradientColors::gradientAccent(QRectF(rect())));
    }

private:
    QString m_text;
    QFont m_font;
};

// The welcome card: a dark rounded panel with a faint accent border.
class CardFrame : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        painter.setPen(QPen(withOpacity(AccentColors::color1, 0.45), 1));
        painter.setBrush(QColor(255, 255, 255, 16));
        painter.drawRoundedRect(box, 16, 16);
    }
};

class IconView : public QWidget {
public:
    IconView(QString name, double size, QRgb color)
        : m_icon(KitContent::icon(std::move(name), size, QColor::fromRgba(color))) {
        setFixedSize(static_cast<int>(size), static_cast<int>(size));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        m_icon.paint(painter, QRectF(rect()));
    }

private:
    KitContent m_icon;
};

std::size_t doneCount(const DownloadTasks& tasks) {
    return static_cast<std::size_t>(std::count_if(tasks.begin(), tasks.end(), [](const auto& entry) {
        return entry.second.template is<DownloadCompleted>() || entry.second.template is<DownloadFailed>();
    }));
}

}  // namespace

QString downloadConfirmationText(std::size_t count, std::int64_t totalBytes) {
    return QStringLiteral("You have <b>%1</b> new %2 (%3) to update. Would you like to update it now or later?")
        .arg(count)
        .arg(count == 1 ? QStringLiteral("Asset") : QStringLiteral("Assets"))
        .arg(updatePagesQ(formatBytes(totalBytes)).toHtmlEscaped());
}

QString downloadProgressText(std::size_t done, std::size_t all) {
    return QStringLiteral("Downloading %1 (%2 of %3)")
        .arg(done < 2 ? QStringLiteral("asset") : QStringLiteral("assets"))
        .arg(done)
        .arg(all);
}

QString installReadyText(std::size_t queued) {
    if (queued == 0) return QString();
    if (queued == 1) return QStringLiteral("The following assets are ready to install.");
    return QStringLiteral("The following %1 assets are ready to install.").arg(queued);
}

QString installProgressText(std::size_t done, std::size_t all) {
    return QStringLiteral("Installing assets %1 of %2").arg(done + 1).arg(all);
}

QString welcomeDownloadText(std::int64_t totalBytes) {
    return QStringLiteral(
               "To experience truly immersive soundscapes, you will need to download <b>%1</b> of free "
               "high-quality adaptive audio.")
        .arg(updatePagesQ(formatBytes(totalBytes)).toHtmlEscaped());
}

UpdateBodyPage::UpdateBodyPage(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scroll = KineticScroll::plainArea(new QWidget, this);
    m_scroll->setObjectName(QStringLiteral("update_page_body"));
    layout->addWidget(m_scroll);
}

QVBoxLayout* UpdateBodyPage::freshColumn() {
    // The press that brought the new state may still be running in a button of the old column.
    if (QWidget* old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_body = new QWidget;
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);
    m_scroll->setWidget(m_body);
    m_body->setAutoFillBackground(false);
    // The column is filled after this returns: it is fitted once its layout asks for a size.
    m_body->installEventFilter(this);
    m_body->show();
    return column;
}

void UpdateBodyPage::fitBody() {
    auto* column = m_body ? qobject_cast<QBoxLayout*>(m_body->layout()) : nullptr;
    if (column == nullptr) return;
    const QSize room = m_scroll->viewport()->size();
    // Every part at its own height, only the stretching lists down to their least: a page
    // squeezed below that would shrink a heading or a button to nothing and cut an opened
    // section off at its middle.
    const QMargins margins = column->contentsMargins();
    const int inner = room.width() - margins.left() - margins.right();
    int needed = margins.top() + margins.bottom();
    int parts = 0;
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        // A fixed spacing is an empty item too, but takes its room, with no spacing around it.
        if (QSpacerItem* spacer = item->spacerItem()) {
            needed += spacer->sizeHint().height();
            continue;
        }
        if (item->isEmpty()) continue;
        const int least = item->minimumSize().height();
        const int own = item->hasHeightForWidth() ? item->heightForWidth(inner) : item->sizeHint().height();
        needed += column->stretch(i) > 0 ? least : std::max(least, own);
        ++parts;
    }
    needed += column->spacing() * std::max(0, parts - 1);
    const QSize size(room.width(), std::max(room.height(), needed));
    if (m_body->size() != size) m_body->resize(size);
}

void UpdateBodyPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layout()->activate();
    fitBody();
}

bool UpdateBodyPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_body && event->type() == QEvent::LayoutRequest) fitBody();
    return QWidget::eventFilter(watched, event);
}

void UpdateBodyPage::paintEvent(QPaintEvent*) {}

// ---- welcome

WelcomePage::WelcomePage(std::vector<DownloadCandidatePtr> candidates, std::int64_t totalSize, UpdatePageHooks hooks,
                         std::function<void(std::vector<DownloadCandidatePtr>)> startDownloads, QWidget* parent)
    : QWidget(parent),
      m_candidates(std::move(candidates)),
      m_totalSize(totalSize),
      m_hooks(std::move(hooks)),
      m_startDownloads(std::move(startDownloads)) {
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

void WelcomePage::setPlan(std::vector<DownloadCandidatePtr> candidates, std::int64_t totalSize) {
    m_candidates = std::move(candidates);
    if (totalSize == m_totalSize) return;
    m_totalSize = totalSize;
    rebuild();
}

void WelcomePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_builtCompact != compact()) rebuild();
}

void WelcomePage::paintEvent(QPaintEvent*) {}

void WelcomePage::rebuild() {
    m_builtCompact = compact();
    const bool small = *m_builtCompact;
    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    layout()->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(24, small ? 8 : 24, 24, small ? 12 : 24);
    column->setSpacing(small ? 8 : 16);
    column->addStretch();
    column->addWidget(logo(StatefulLWLogo::GlowState::none, true, small ? 88 : 140), 0, Qt::AlignHCenter);
    auto* title = new GradientText(QStringLiteral("Welcome to Lorewell"), small ? 24 : 28);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addWidget(kitText(QStringLiteral("We're glad you're here."), 16, 400, MainColors::light2));

    auto* card = new CardFrame;
    auto* cardColumn = new QVBoxLayout(card);
    const int margin = small ? 14 : 20;
    cardColumn->setContentsMargins(margin, margin, margin, margin);
    cardColumn->setSpacing(8);
    auto* heading = new QWidget;
    auto* headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(0, 0, 0, 0);
    headingRow->addStretch();
    headingRow->addWidget(new IconView(QStringLiteral("cloud_download"), 24, AccentColors::color1));
    headingRow->addWidget(kitText(QStringLiteral("One-time download"), 18, 700, MainColors::light3));
    headingRow->addStretch();
    cardColumn->addWidget(heading);
    cardColumn->addWidget(richText(welcomeDownloadText(m_totalSize), 15, MainColors::light3));
    column->addWidget(card);
    column->addStretch();
    column->addWidget(updatePagesButtonRow({mainButton(QStringLiteral("Download"), [this] { download().detach(); })}));
    // Built again for a new size, the page is laid out at once: its button never stands shown
    // without a size, where a press would miss it.
    layout()->activate();
    column->activate();
}

Task<void> WelcomePage::download() {
    QPointer<WelcomePage> self(this);
    if (m_hooks.reportUsage) m_hooks.reportUsage("ContentUpdate_Update");
    if (m_hooks.acceptTerms) {
        const bool accepted = co_await m_hooks.acceptTerms(this);
        if (!accepted) co_return;
    }
    if (self && self->m_startDownloads) self->m_startDownloads(self->m_candidates);
}

// ---- download

DownloadPage::DownloadPage(UpdatePageHooks hooks, Actions actions, QWidget* parent)
    : UpdateBodyPage(parent), m_hooks(std::move(hooks)), m_actions(std::move(actions)) {
    setState(std::make_shared<const DownloadState>());
}

namespace {

std::vector<DownloadCandidatePtr> queuedCandidates(const DownloadState& state) {
    std::vector<DownloadCandidatePtr> candidates;
    for (const auto& [candidate, task] : state.f.tasks) {
        if (task.is<DownloadQueued>()) candidates.push_back(candidate);
    }
    return candidates;
}

}  // namespace

void DownloadPage::setState(DownloadStatePtr state) {
    m_state = std::move(state);
    // The welcome page is the same page on every state that still shows it: built again,
    // it would drop the "Download" whose terms dialog is open, and the user would have to
    // press it once more.
    if (m_welcome && m_state->phase() == DownloadPhase::confirmation && m_hooks.firstInstallation()) {
        std::vector<DownloadCandidatePtr> candidates = queuedCandidates(*m_state);
        if (!candidates.empty()) {
            m_welcome->setPlan(std::move(candidates), m_state->f.totalSize);
            return;
        }
    }
    m_welcome = nullptr;
    QVBoxLayout* column = freshColumn();
    switch (m_state->phase()) {
        case DownloadPhase::idle:
            column->addStretch();
            column->addWidget(logo(StatefulLWLogo::GlowState::none, false), 0, Qt::AlignHCenter);
            column->addWidget(kitText(QStringLiteral("No Assets found to update!"), 18, 600, MainColors::light3));
            column->addStretch();
            column->addWidget(updatePagesButtonRow({mainButton(QStringLiteral("Back"), [this] {
                if (m_hooks.goHome) m_hooks.goHome();
            })}));
            break;
        case DownloadPhase::confirmation: confirmation(column); break;
        case DownloadPhase::progress: progress(column); break;
        case DownloadPhase::completed: {
            std::vector<QWidget*> rows;
            for (const auto& [candidate, task] : m_state->f.tasks) {
                if (!task.is<DownloadCompleted>()) continue;
                rows.push_back(assetRow(new AliasModelWidget(candidate->aliasModel(), m_hooks.rows),
                                        rowLook(QStringLiteral("check_circle"), kUpdatePagesGreen)));
            }
            column->addWidget(rowList(rows), 1);
            break;
        }
        case DownloadPhase::failed: {
            column->addWidget(logo(StatefulLWLogo::GlowState::error, false), 0, Qt::AlignHCenter);
            std::vector<QWidget*> rows;
            for (const auto& [candidate, task] : m_state->f.tasks) {
                if (!task.is<DownloadFailed>()) continue;
                rows.push_back(
                    assetRow(new AliasModelWidget(candidate->aliasModel(), m_hooks.rows),
                             rowLook(QStringLiteral("error"), kUpdatePagesRed, QStringLiteral("Download failed"))));
            }
            column->addWidget(rowList(rows), 1);
            const bool disabled = m_state->f.cancelled;
            column->addWidget(updatePagesButtonRow({new RoundTextButtonV2(
                                                        QStringLiteral("Retry"),
                                                        [this] {
                                                            if (m_actions.retry) m_actions.retry();
                                                        },
                                                        disabled),
                                                    new RoundTextButtonV2(
                                                        QStringLiteral("Skip"),
                                                        [this] {
                                                            if (m_actions.skip) m_actions.skip();
                                                        },
                                                        disabled)}));
            break;
        }
    }
}

void DownloadPage::confirmation(QVBoxLayout* column) {
    const std::vector<DownloadCandidatePtr> candidates = queuedCandidates(*m_state);
    if (m_hooks.firstInstallation() && !candidates.empty()) {
        column->setContentsMargins(0, 0, 0, 0);
        m_welcome = new WelcomePage(candidates, m_state->f.totalSize, m_hooks, m_actions.start);
        column->addWidget(m_welcome, 1);
        return;
    }
    const bool developer = Util::isDeveloper();
    if (developer) {
        column->addWidget(updatePagesButtonRow({new RoundTextButtonV2(QStringLiteral("[Clear all Downloads]"), [this] {
            if (m_hooks.clearAllDownloads) m_hooks.clearAllDownloads();
        })}));
    }
    column->addWidget(logo(StatefulLWLogo::GlowState::none, false), 0, Qt::AlignHCenter);
    column->addWidget(richText(downloadConfirmationText(candidates.size(), m_state->f.totalSize), 16));
    if (developer && m_hooks.isFileDownloaded) column->addWidget(cacheOverview());
    std::vector<QWidget*> rows;
    for (const DownloadCandidatePtr& candidate : candidates) {
        AssetRowDecoration decoration;
        switch (candidate->reason()) {
            case DownloadReason::install:
                decoration.trailing = QStringLiteral("New"), decoration.trailingColor = kUpdatePagesGreen;
                break;
            case DownloadReason::update:
                decoration.trailing = QStringLiteral("Update"), decoration.trailingColor = kBlue;
                break;
            case DownloadReason::repair:
                decoration.trailing = QStringLiteral("Reinstall"), decoration.trailingColor = kUpdatePagesOrange;
                break;
        }
        rows.push_back(assetRow(new AliasModelWidget(candidate->aliasModel(), m_hooks.rows), decoration));
    }
    const std::vector<Alias> deleted = m_hooks.deletedAliases ? m_hooks.deletedAliases() : std::vector<Alias>{};
    if (developer && !deleted.empty()) {
        rows.push_back(kitText(QStringLiteral("Assets deleted (%1):").arg(deleted.size()), 14, 600, MainColors::light2,
                               Qt::AlignLeft));
        for (const Alias& alias : deleted) {
            AssetRowDecoration decoration;
            decoration.trailing = QStringLiteral("Delete");
            decoration.trailingColor = kRedAccent;
            rows.push_back(assetRow(new AliasModelWidget(alias.model(), m_hooks.rows), decoration));
        }
    }
    column->addWidget(rowList(rows), 1);
    if (candidates.empty()) return;
    std::vector<QWidget*> buttons;
    buttons.push_back(mainButton(QStringLiteral("Update"), [this, candidates] {
        if (m_hooks.reportUsage) m_hooks.reportUsage("ContentUpdate_Update");
        if (m_actions.start) m_actions.start(candidates);
    }));
    if (!m_hooks.demoMode()) {
        buttons.push_back(
            new RoundTextButtonV2(QStringLiteral("Later"), [this, candidates] { later(candidates).detach(); }));
    }
    column->addWidget(updatePagesButtonRow(buttons));
}

QWidget* DownloadPage::cacheOverview() {
    std::vector<DownloadCandidatePtr> cached;
    std::vector<DownloadCandidatePtr> missing;
    for (const auto& entry : m_state->f.tasks) {
        (m_hooks.isFileDownloaded(entry.first->contentHash()) ? cached : missing).push_back(entry.first);
    }
    DevTextStyle dense;
    dense.titleSize = 13;
    dense.subtitleSize = 11;
    std::vector<QWidget*> rows;
    const auto heading = [&rows](const QString& text, int weight) {
        DevTextStyle style;
        style.titleSize = 13;
        style.titleWeight = weight;
        style.titleColor = QColor::fromRgba(MainColors::light2);
        rows.push_back(new DevTextRow(text, {}, style));
    };
    const auto entries = [&rows, &dense](const std::vector<DownloadCandidatePtr>& list, const QString& icon,
                                         QColor color) {
        for (const DownloadCandidatePtr& candidate : list) {
            auto* row = new DevTextRow(updatePagesQ(candidate->aliasModel().name()),
                                       updatePagesQ(candidate->contentHash()), dense);
            row->setLeadingIcon(icon, color);
            rows.push_back(row);
        }
    };
    if (!cached.empty()) {
        heading(QStringLiteral("Cached Assets"), 500);
        entries(cached, QStringLiteral("check_circle"), kUpdatePagesGreen);
    }
    if (!missing.empty()) {
        heading(QStringLiteral("Missing"), 700);
        entries(missing, QStringLiteral("cloud_download"), kBlue);
    }
    auto* list = rowList(rows, 300);
    auto* section = new DevExpandableSection(
        QStringLiteral("Developer Cache Overview (%1 cached / %2 missing)").arg(cached.size()).arg(missing.size()),
        QColor::fromRgba(MainColors::light3), {list});
    section->setObjectName(QStringLiteral("developer_cache_overview"));
    // The page rebuilds on every download state; the section stays as the developer left it.
    QPointer<DevExpandableSection> guard(section);
    section->header()->setOnTap([this, guard] {
        m_cacheOpen = !m_cacheOpen;
        if (guard) guard->setExpanded(m_cacheOpen);
    });
    section->setExpanded(m_cacheOpen);
    return section;
}

Task<void> DownloadPage::later(std::vector<DownloadCandidatePtr> candidates) {
    QPointer<DownloadPage> self(this);
    if (m_hooks.reportUsage) m_hooks.reportUsage("ContentUpdate_Later");
    if (!m_hooks.firstInstallation()) {
        if (m_actions.cancelDownloads) m_actions.cancelDownloads();
        co_return;
    }
    bool download = false;
    if (m_hooks.closeAppDialog) download = co_await m_hooks.closeAppDialog(this);
    if (!self) co_return;
    if (download) {
        if (self->m_actions.start) self->m_actions.start(candidates);
    } else if (self->m_hooks.killApp) {
        self->m_hooks.killApp();
    }
}

void DownloadPage::progress(QVBoxLayout* column) {
    column->addWidget(logo(StatefulLWLogo::GlowState::none, true), 0, Qt::AlignHCenter);
    std::vector<QWidget*> rows;
    for (const auto& [candidate, task] : m_state->f.tasks) {
        if (const auto* running = std::get_if<DownloadInProgress>(&task.kind)) {
            AssetRowDecoration decoration;
            decoration.progress = running->fraction;
            decoration.trailing = QStringLiteral("%1%").arg(std::lround(running->fraction * 100));
            rows.push_back(assetRow(new AliasModelWidget(candidate->aliasModel(), m_hooks.rows), decoration));
        }
    }
    for (const auto& [candidate, task] : m_state->f.tasks) {
        if (!task.is<DownloadQueued>()) continue;
        AssetRowDecoration decoration;
        decoration.progress = 0.0;
        decoration.trailing = QStringLiteral("waiting");
        decoration.trailingColor = kGrey;
        rows.push_back(assetRow(new AliasModelWidget(candidate->aliasModel(), m_hooks.rows), decoration));
    }
    column->addWidget(rowList(rows), 1);
    column->addWidget(kitText(downloadProgressText(doneCount(m_state->f.tasks), m_state->f.tasks.size()), 16, 600,
                              MainColors::light3));
    const bool cancelled = m_state->f.cancelled;
    if (cancelled) column->addWidget(kitText(QStringLiteral("download canceled..."), 14, 400, MainColors::light2));
    column->addWidget(updatePagesButtonRow({new RoundTextButtonV2(
                                                QStringLiteral("Background"),
                                                [this] {
                                                    if (m_actions.moveToBackground) m_actions.moveToBackground();
                                                },
                                                cancelled),
                                            new RoundTextButtonV2(
                                                QStringLiteral("Cancel"),
                                                [this] {
                                                    if (m_actions.cancelAndReturnHome) m_actions.cancelAndReturnHome();
                                                },
                                                cancelled)}));
}

// ---- install

InstallUpdatePage::InstallUpdatePage(UpdatePageHooks hooks, Actions actions, QWidget* parent)
    : UpdateBodyPage(parent), m_hooks(std::move(hooks)), m_actions(std::move(actions)) {
    setState(std::make_shared<const InstallState>());
}

void InstallUpdatePage::setState(InstallStatePtr state) {
    QVBoxLayout* column = freshColumn();
    std::vector<InstallCandidatePtr> queued;
    std::vector<InstallCandidatePtr> running;
    std::vector<std::pair<InstallCandidatePtr, const InstallFailed*>> failed;
    std::size_t done = 0;
    for (const auto& [candidate, task] : state->tasks) {
        if (std::holds_alternative<InstallQueued>(task)) queued.push_back(candidate);
        if (std::holds_alternative<InstallStarted>(task)) running.push_back(candidate);
        if (const auto* failure = std::get_if<InstallFailed>(&task)) failed.emplace_back(candidate, failure);
        if (std::holds_alternative<InstallCompleted>(task) || std::holds_alternative<InstallFailed>(task)) ++done;
    }
    auto entry = [this](const InstallCandidatePtr& candidate) -> QWidget* {
        if (candidate->aliasModel) return new AliasModelWidget(*candidate->aliasModel, m_hooks.rows);
        return kitText(QString::fromStdString(candidate->filePath.filename().string()), 16, 600, MainColors::light3,
                       Qt::AlignLeft);
    };
    switch (state->phase()) {
        case InstallPhase::idle:
            column->addStretch();
            column->addWidget(kitText(QStringLiteral("No installations in progress."), 16, 400, MainColors::light3));
            column->addStretch();
            break;
        case InstallPhase::confirmation: {
            column->addWidget(logo(StatefulLWLogo::GlowState::none, false), 0, Qt::AlignHCenter);
            if (!queued.empty())
                column->addWidget(kitText(installReadyText(queued.size()), 16, 600, MainColors::light3));
            std::vector<QWidget*> rows;
            for (const auto& candidate : queued) rows.push_back(assetRow(entry(candidate), AssetRowDecoration()));
            column->addWidget(rowList(rows), 1);
            std::vector<QWidget*> buttons{mainButton(QStringLiteral("Install Now"), [this] {
                if (m_actions.installNow) m_actions.installNow();
            })};
            if (!m_hooks.demoMode()) {
                buttons.push_back(new RoundTextButtonV2(QStringLiteral("Later"), [this] {
                    if (m_actions.later) m_actions.later();
                }));
            }
            column->addWidget(updatePagesButtonRow(buttons));
            break;
        }
        case InstallPhase::progress: {
            column->addWidget(logo(StatefulLWLogo::GlowState::none, true), 0, Qt::AlignHCenter);
            column->addWidget(
                kitText(QStringLiteral("Installing %1 assets").arg(state->tasks.size()), 18, 700, MainColors::light3));
            column->addSpacing(12);
            column->addWidget(kitText(installProgressText(done, state->tasks.size()), 15, 400, MainColors::light2));
            AssetRowDecoration bar;
            bar.progress = state->tasks.empty() ? 0.0 : static_cast<double>(done) / state->tasks.size();
            column->addWidget(assetRow(new QWidget, bar));
            std::vector<QWidget*> rows;
            for (const auto& candidate : running) rows.push_back(assetRow(entry(candidate), AssetRowDecoration()));
            column->addWidget(rowList(rows), 1);
            break;
        }
        case InstallPhase::completed:
            column->addStretch();
            column->addWidget(kitText(QStringLiteral("installation completed"), 16, 400, MainColors::light3));
            column->addStretch();
            break;
        case InstallPhase::failed: {
            column->addWidget(logo(StatefulLWLogo::GlowState::error, false), 0, Qt::AlignHCenter);
            std::vector<QWidget*> rows;
            for (const auto& [candidate, failure] : failed) {
                AssetRowDecoration decoration = rowLook(QStringLiteral("error"), kUpdatePagesRed);
                decoration.subtitle = Util::isDeveloper() ? "[" + QString::fromStdString(failure->error.text()) + "]"
                                                          : QStringLiteral("Installation failed");
                rows.push_back(assetRow(entry(candidate), decoration));
            }
            column->addWidget(rowList(rows), 1);
            column->addWidget(updatePagesButtonRow({new RoundTextButtonV2(QStringLiteral("Retry"),
                                                                          [this] {
                                                                              if (m_actions.retry) m_actions.retry();
                                                                          }),
                                                    new RoundTextButtonV2(QStringLiteral("Skip"), [this] {
                                                        if (m_actions.skip) m_actions.skip();
                                                    })}));
            break;
        }
    }
}

// ---- summary

InstallSummaryPage::InstallSummaryPage(UpdatePageHooks hooks, std::function<void()> close, QWidget* parent)
    : UpdateBodyPage(parent), m_hooks(std::move(hooks)), m_close(std::move(close)) {
    setState(std::make_shared<const InstallState>());
}

void InstallSummaryPage::setState(InstallStatePtr state) {
    QVBoxLayout* column = freshColumn();
    std::size_t installed = 0;
    std::size_t failed = 0;
    for (const auto& [candidate, task] : state->tasks) {
        installed += std::holds_alternative<InstallCompleted>(task);
        failed += std::holds_alternative<InstallFailed>(task);
    }
    column->addWidget(kitText(QStringLiteral("Installation Summary"), 22, 700, MainColors::light3));
    column->addWidget(logo(failed > 0 ? StatefulLWLogo::GlowState::error : StatefulLWLogo::GlowState::success, false),
                      0, Qt::AlignHCenter);
    if (installed != 0) {
        column->addWidget(
            kitText(QStringLiteral("Successfully installed: %1 assets.").arg(installed), 16, 600, MainColors::light3));
    }
    if (failed != 0) {
        column->addWidget(kitText(QStringLiteral("Failed to install: %1 latest assets").arg(failed), 16, 600,
                                  kUpdatePagesRed.rgba()));
    }
    if (state->tasks.empty()) {
        column->addWidget(kitText(QStringLiteral("You are using the latest assets."), 16, 600, MainColors::light3));
        column->addWidget(kitText(QStringLiteral("Nothing was updated."), 14, 400, MainColors::light2));
    }
    std::vector<QWidget*> rows;
    for (const auto& [candidate, task] : state->tasks) {
        AssetRowDecoration decoration;
        if (std::holds_alternative<InstallCompleted>(task)) {
            decoration = rowLook(QStringLiteral("check_circle"), kUpdatePagesGreen, std::nullopt,
                                 QStringLiteral("Installed"), kUpdatePagesGreen);
        } else if (std::holds_alternative<InstallFailed>(task)) {
            decoration = rowLook(QStringLiteral("error"), kUpdatePagesRed, std::nullopt, QStringLiteral("Failed"),
                                 kUpdatePagesRed);
        } else {
            decoration = rowLook(QStringLiteral("help"), kGrey, std::nullopt, QStringLiteral("Pending"), kGrey);
        }
        // Only an installed package has the alias it created; the others show their catalogue entry.
        QWidget* entry = nullptr;
        if (candidate->installedAlias) {
            entry = new AliasWidget(*candidate->installedAlias);
        } else if (candidate->aliasModel) {
            entry = new AliasModelWidget(*candidate->aliasModel, m_hooks.rows);
        } else {
            entry = kitText(QString::fromStdString(candidate->filePath.filename().string()), 16, 600,
                            MainColors::light3, Qt::AlignLeft);
        }
        rows.push_back(assetRow(entry, decoration));
    }
    const std::vector<Alias> deleted = m_hooks.deletedAliases ? m_hooks.deletedAliases() : std::vector<Alias>{};
    if (Util::isDeveloper() && !deleted.empty()) {
        auto* divider = new RowDivider;
        divider->setObjectName(QStringLiteral("update_summary_deleted_divider"));
        rows.push_back(divider);
        rows.push_back(kitText(QStringLiteral("Deleted Assets (%1):").arg(deleted.size()), 14, 600, MainColors::light2,
                               Qt::AlignLeft));
        for (const Alias& alias : deleted) {
            rows.push_back(assetRow(
                new AliasModelWidget(alias.model(), m_hooks.rows),
                rowLook(QStringLiteral("delete"), kRedAccent, std::nullopt, QStringLiteral("Deleted"), kRedAccent)));
        }
    }
    column->addWidget(rowList(rows), 1);
    auto* close = mainButton(QStringLiteral("Close"), [this] {
        if (m_close) m_close();
    });
    close->setObjectName(QStringLiteral("menu_content_update_close_button_key"));
    column->addWidget(updatePagesButtonRow({close}));
}

}  // namespace lw

namespace lw {

namespace {

bool isWorkingPhase(UpdateOrchestrationPhase phase) {
    return phase != UpdateOrchestrationPhase::idle && phase != UpdateOrchestrationPhase::completed &&
           phase != UpdateOrchestrationPhase::backgroundDownload;
}

}  // namespace

UpdateOrchestratorPage::UpdateOrchestratorPage(Holders holders, UpdatePageHooks hooks,
                                               std::optional<std::string> presetPC,
                                               std::optional<AssetSyncPlanResult> planResult, QWidget* parent)
    : QWidget(parent),
      m_holders(std::move(holders)),
      m_hooks(std::move(hooks)),
      m_presetPC(std::move(presetPC)),
      m_planResult(std::move(planResult)) {
    m_orchestration =
        m_holders.orchestrator->stream().listen([this](const UpdateOrchestrationStatePtr& state) { onState(state); });
    m_downloadStates = m_holders.downloads->stream().listen([this](const DownloadStatePtr&) {
        refreshBody();
        refreshOverlay();
    });
    m_installStates = m_holders.installs->stream().listen([this](const InstallStatePtr&) {
        refreshBody();
        refreshOverlay();
    });
    if (Util::isDeveloper()) {
        m_overlaySwitch = new OverlaySwitchButton(
            [toggle = m_hooks.toggleOverlay] {
                if (toggle) toggle();
            },
            this);
        m_overlaySwitch->setGeometry(updateAppBarLeadingSlot());
    }
    if (m_hooks.listenStartupState) {
        m_startupStates = m_hooks.listenStartupState(this, [this] { buildOverlayPart(); });
    }
    showBody(m_holders.orchestrator->state()->phase);
    buildOverlayPart();
    QPointer<UpdateOrchestratorPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) self->startIfResting();
    });
}

void UpdateOrchestratorPage::startIfResting() {
    if (!isRestingPhase(m_holders.orchestrator->state()->phase)) return;
    StartUpdateOrchestrationEvent::Options options;
    if (m_presetPC) {
        options.presetProductionCode = m_presetPC;
        options.planResult = m_planResult;
    }
    m_holders.orchestrator->add(StartUpdateOrchestrationEvent(options));
}

// ---- tutorial card

std::optional<TutorialProgress> tutorialProgress(const DownloadState& downloads, const InstallState& installs) {
    if (installs.phase() == InstallPhase::progress) {
        std::size_t done = 0;
        for (const auto& [candidate, task] : installs.tasks) {
            done += std::holds_alternative<InstallCompleted>(task) || std::holds_alternative<InstallFailed>(task);
        }
        const double all = static_cast<double>(installs.tasks.size());
        return TutorialProgress{all > 0 ? static_cast<double>(done) / all : 0.0, QStringLiteral("installed")};
    }
    if (downloads.phase() == DownloadPhase::progress) {
        const double all = static_cast<double>(downloads.f.tasks.size());
        return TutorialProgress{all > 0 ? static_cast<double>(doneCount(downloads.f.tasks)) / all : 0.0,
                                QStringLiteral("downloaded")};
    }
    return std::nullopt;
}

QString tutorialProgressText(const TutorialProgress& progress) {
    return QString::number(progress.fraction * 100, 'f', 1) + QStringLiteral("% ") + progress.word;
}

namespace {

constexpr int kCardMargin = 16;
constexpr int kCardFooter = 64;

const BoxDecoration& cardDecoration() {
    static const BoxDecoration decoration = [] {
        BoxDecoration d;
        d.color = QColor::fromRgba(MainColors::dark);
        d.borderRadius = BorderRadius::circular(16);
        // Elevation 8: a close key shadow and a wide soft one.
        d.boxShadow = std::vector<BoxShadow>{{QColor(0, 0, 0, 90), QPointF(0, 5), 10, -1, false},
                                             {QColor(0, 0, 0, 60), QPointF(0, 8), 24, 2, false}};
        return d;
    }();
    return decoration;
}

}  // namespace

TutorialOverlay::TutorialOverlay(TutorialType type, QWidget* parent) : QWidget(parent), m_type(type) {
    setObjectName(QStringLiteral("update_tutorial_overlay"));
    const double screenHeight = Responsive::windowSize(parent ? parent : this).height();
    m_pager = new TutorialWidget(type, {}, screenHeight * 0.7, true, this);
    setProgress({0, QStringLiteral("downloaded")});
}

void TutorialOverlay::setProgress(const TutorialProgress& progress) {
    m_fraction = std::clamp(progress.fraction, 0.0, 1.0);
    m_text = tutorialProgressText(progress);
    update();
}

QRect TutorialOverlay::cardRect() const {
    const int w = std::min(width() - 2 * kCardMargin, 720);
    const int h = std::min(height() - 2 * kCardMargin, static_cast<int>(height() * 0.7) + kCardFooter);
    return QRect((width() - w) / 2, (height() - h) / 2, std::max(0, w), std::max(0, h));
}

QRect TutorialOverlay::barRect() const {
    const QRect card = cardRect();
    return QRect(card.left() + 24, card.bottom() - kCardFooter + 16, card.width() - 48, 6);
}

void TutorialOverlay::resizeEvent(QResizeEvent*) {
    m_pager->setAvailableHeight(Responsive::windowSize(this).height() * 0.7);
    const QRect card = cardRect();
    m_pager->setGeometry(card.left() + 8, card.top() + 12, card.width() - 16,
                         std::max(0, card.height() - kCardFooter - 12));
}

void TutorialOverlay::mousePressEvent(QMouseEvent* event) {
    // The barrier keeps taps away from the page below and does not close.
    event->accept();
}

void TutorialOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), withOpacity(MainColors::dark, 0.85));
    const QRect card = cardRect();
    InsetBoxDecorationPainter(&cardDecoration()).paint(painter, card.topLeft(), card.size());
    const QRectF bar(barRect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 40));
    painter.drawRoundedRect(bar, 3, 3);
    if (m_fraction > 0) {
        const QRectF done(bar.left(), bar.top(), bar.width() * m_fraction, bar.height());
        painter.setBrush(GradientColors::gradientAccent(bar));
        painter.drawRoundedRect(done, 3, 3);
    }
    painter.setFont(kitFont(15, 600));
    painter.setPen(QColor::fromRgba(MainColors::light3));
    painter.drawText(QRectF(card.left(), bar.bottom() + 6, card.width(), 28), Qt::AlignCenter, m_text);
}

void paintUpdatePageFrame(QPainter& painter, const QRect& rect) {
    painter.fillRect(rect, QColor::fromRgba(MainColors::dark));
    QRadialGradient glow(QPointF(rect.center().x(), rect.top()), std::max(rect.width(), rect.height()) * 0.7);
    glow.setColorAt(0, withOpacity(AccentColors::color1, 0.16));
    glow.setColorAt(1, QColor(0, 0, 0, 0));
    painter.fillRect(rect, glow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(kitFont(18, 700));
    painter.setPen(QColor::fromRgba(MainColors::light3));
    painter.drawText(QRectF(rect.left(), rect.top(), rect.width(), kUpdateAppBarHeight), Qt::AlignCenter,
                     QStringLiteral("Asset Update and Installation"));
    QLinearGradient line(rect.left(), 0, rect.right(), 0);
    line.setColorAt(0, QColor(255, 255, 255, 0));
    line.setColorAt(0.5, QColor(255, 255, 255, 40));
    line.setColorAt(1, QColor(255, 255, 255, 0));
    painter.fillRect(QRectF(rect.left(), rect.top() + kUpdateAppBarHeight - 1, rect.width(), 1), line);
}

void UpdateOrchestratorPage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintUpdatePageFrame(painter, rect());
}

void UpdateOrchestratorPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_body) m_body->setGeometry(bodyRect());
    // The overlay lies over the body only, so the app bar's switch stays within reach.
    if (m_overlay) m_overlay->setGeometry(bodyRect());
}

// The part over the body that follows the start-up state. A database without configuration
// has not got the user's own presets yet: they are installed from the documents that survived
// in the user preset folder, on every such state (installing a document again replaces it).
void UpdateOrchestratorPage::buildOverlayPart() {
    if (m_hooks.dbEmpty()) m_holders.installs->add(UserPresetInstallationEvent());
    if (m_overlaySwitch) m_overlaySwitch->setOverlayVisible(m_hooks.overlayOn());
    refreshOverlay();
}

QRect updateAppBarLeadingSlot() { return QRect(4, 4, kUpdateAppBarHeight - 8, kUpdateAppBarHeight - 8); }

OverlaySwitchButton::OverlaySwitchButton(std::function<void()> toggle, QWidget* parent)
    : MyIconButton(KitContent(), std::move(toggle), parent) {
    setOverlayVisible(false);
}

void OverlaySwitchButton::setOverlayVisible(bool visible) {
    m_crossedOut = visible;
    setContent(KitContent::icon(visible ? QStringLiteral("visibility_off") : QStringLiteral("visibility"), 24,
                                QColor::fromRgba(MainColors::light2)));
}

TutorialOverlay* UpdateOrchestratorPage::overlay() const {
    return m_overlay && !m_overlay->isHidden() ? m_overlay : nullptr;
}

void UpdateOrchestratorPage::refreshOverlay() {
    // A first installation, demo mode or the developer's switch shows the tutorial, and only
    // while a pass of the run's packages is in progress.
    const UpdateOrchestrationPhase phase = m_holders.orchestrator->state()->phase;
    std::optional<TutorialProgress> progress;
    if ((m_hooks.overlayOn() || m_hooks.firstInstallation() || m_hooks.demoMode()) &&
        (phase == UpdateOrchestrationPhase::download || phase == UpdateOrchestrationPhase::install)) {
        progress = tutorialProgress(*m_holders.downloads->state(), *m_holders.installs->state());
    }
    if (!progress) {
        if (m_overlay) m_overlay->hide();
        return;
    }
    const TutorialType type = m_hooks.demoMode() ? TutorialType::demo : TutorialType::manual;
    if (m_overlay && m_overlay->type() != type) {
        delete m_overlay;
        m_overlay = nullptr;
    }
    if (!m_overlay) m_overlay = new TutorialOverlay(type, this);
    m_overlay->setProgress(*progress);
    m_overlay->setGeometry(bodyRect());
    m_overlay->show();
    m_overlay->raise();
}

void UpdateOrchestratorPage::showBody(UpdateOrchestrationPhase phase) {
    if (isWorkingPhase(phase) && m_hooks.keepAwake) m_hooks.keepAwake();
    if (m_body != nullptr && phase == m_shownPhase) return;
    m_shownPhase = phase;
    if (m_body != nullptr) {
        m_body->hide();
        m_body->deleteLater();
    }
    std::weak_ptr<DownloadHolder> downloads = m_holders.downloads;
    std::weak_ptr<InstallHolder> installs = m_holders.installs;
    std::weak_ptr<UpdateOrchestrationBloc> orchestrator = m_holders.orchestrator;
    QPointer<UpdateOrchestratorPage> self(this);
    switch (phase) {
        case UpdateOrchestrationPhase::download: {
            DownloadPage::Actions actions;
            actions.start = [downloads](std::vector<DownloadCandidatePtr> candidates) {
                if (auto holder = downloads.lock()) holder->add(StartDownloadsEvent(std::move(candidates)));
            };
            actions.cancelDownloads = [downloads] {
                if (auto holder = downloads.lock()) holder->add(CancelDownloadsEvent());
            };
            actions.moveToBackground = [downloads] {
                if (auto holder = downloads.lock()) holder->add(MoveToBackground());
            };
            actions.retry = [downloads] {
                if (auto holder = downloads.lock()) holder->add(RetryDownloadsEvent());
            };
            actions.skip = [downloads] {
                if (auto holder = downloads.lock()) holder->add(SkipDownloadsEvent());
            };
            actions.cancelAndReturnHome = [self] {
                if (self) self->cancelAndReturnHome().detach();
            };
            m_body = new DownloadPage(m_hooks, actions, this);
            break;
        }
        case UpdateOrchestrationPhase::install: {
            InstallUpdatePage::Actions actions;
            actions.installNow = [installs] {
                if (auto holder = installs.lock()) holder->add(StartInstallationEvent());
            };
            actions.later = [self] {
                if (self) self->laterAndReturnHome().detach();
            };
            actions.retry = [installs] {
                if (auto holder = installs.lock()) holder->add(RetryInstallationsEvent());
            };
            actions.skip = [installs] {
                if (auto holder = installs.lock()) holder->add(SkipInstallationsEvent());
            };
            m_body = new InstallUpdatePage(m_hooks, actions, this);
            break;
        }
        case UpdateOrchestrationPhase::summary:
            m_body = new InstallSummaryPage(
                m_hooks,
                [orchestrator] {
                    if (auto holder = orchestrator.lock()) holder->add(FinishUpdateOrchestrationEvent());
                },
                this);
            break;
        default: {
            auto* waiting = new QWidget(this);
            auto* column = new QVBoxLayout(waiting);
            column->addStretch();
            column->addWidget(new LoadingIndicator, 0, Qt::AlignCenter);
            column->addStretch();
            m_body = waiting;
            break;
        }
    }
    m_body->setGeometry(bodyRect());
    m_body->show();
    // A new body goes on top of its siblings; the overlay stays over it.
    if (m_overlay) m_overlay->raise();
    refreshBody();
}

void UpdateOrchestratorPage::refreshBody() {
    if (auto* page = dynamic_cast<DownloadPage*>(m_body)) page->setState(m_holders.downloads->state());
    if (auto* page = dynamic_cast<InstallUpdatePage*>(m_body)) page->setState(m_holders.installs->state());
    if (auto* page = dynamic_cast<InstallSummaryPage*>(m_body)) page->setState(m_holders.installs->state());
}

void UpdateOrchestratorPage::onState(const UpdateOrchestrationStatePtr& state) {
    const UpdateOrchestrationPhase previous = m_shownPhase;
    if (const auto* failure = dynamic_cast<const UpdateOrchestrationErrorState*>(state.get())) {
        bool network = false;
        bool noInternet = false;
        if (failure->error()) {
            try {
                std::rethrow_exception(failure->error()->pointer());
            } catch (const LWNetworkException& exception) {
                network = true;
                try {
                    if (exception.error().pointer()) std::rethrow_exception(exception.error().pointer());
                } catch (const LWNoInternetException&) {
                    noInternet = true;
                } catch (...) {
                }
            } catch (...) {
            }
        }
        if (network) {
            showNetworkDialog(failure->error()->pointer(), noInternet).detach();
            return;
        }
    } else if (const auto* shortage = dynamic_cast<const UpdateOrchestrationInsufficientSpaceState*>(state.get())) {
        showStorageDialog(shortage->diskSpaceInfo).detach();
        return;
    }
    if (isRestingPhase(state->phase)) {
        if (m_hooks.goHome) m_hooks.goHome();
        return;
    }
    if (state->phase == UpdateOrchestrationPhase::summary && previous != UpdateOrchestrationPhase::summary &&
        m_hooks.firstInstallation() && m_hooks.markInstallationCompleted) {
        m_hooks.markInstallationCompleted();
    }
    if (state->phase == UpdateOrchestrationPhase::backgroundDownload &&
        previous != UpdateOrchestrationPhase::backgroundDownload) {
        if (m_hooks.goHome) m_hooks.goHome();
        return;
    }
    showBody(state->phase);
    refreshOverlay();
}

Task<void> UpdateOrchestratorPage::cancelAndReturnHome() {
    QPointer<UpdateOrchestratorPage> self(this);
    auto orchestrator = m_holders.orchestrator;
    if (orchestrator->state()->phase == UpdateOrchestrationPhase::completed) {
        if (m_hooks.goHome) m_hooks.goHome();
        co_return;
    }
    Completer<bool> ended;
    Subscription waiting = orchestrator->stream().listen([ended](const UpdateOrchestrationStatePtr& state) mutable {
        if (state->phase == UpdateOrchestrationPhase::completed && !ended.isCompleted()) ended.complete(true);
    });
    m_holders.downloads->add(CancelDownloadsEvent());
    co_await ended;
    if (self && self->m_hooks.goHome) self->m_hooks.goHome();
}

Task<void> UpdateOrchestratorPage::laterAndReturnHome() {
    QPointer<UpdateOrchestratorPage> self(this);
    auto orchestrator = m_holders.orchestrator;
    Completer<bool> ended;
    Subscription waiting = orchestrator->stream().listen([ended](const UpdateOrchestrationStatePtr& state) mutable {
        if (state->phase == UpdateOrchestrationPhase::completed && !ended.isCompleted()) ended.complete(true);
    });
    orchestrator->add(ResetOrchestrationPhaseEvent());
    co_await ended;
    if (self && self->m_hooks.goHome) self->m_hooks.goHome();
}

Task<void> UpdateOrchestratorPage::showStorageDialog(DiskSpaceInfo info) {
    QPointer<UpdateOrchestratorPage> self(this);
    auto orchestrator = m_holders.orchestrator;
    co_await showInsufficientStorageDialog(this, info, m_hooks.firstInstallation());
    orchestrator->add(ResetOrchestrationPhaseEvent());
}

Task<void> UpdateOrchestratorPage::showNetworkDialog(std::exception_ptr error, bool noInternet) {
    QPointer<UpdateOrchestratorPage> self(this);
    auto goHome = [self] {
        if (self && self->m_hooks.goHome) self->m_hooks.goHome();
    };
    auto retry = [self] {
        if (self) self->retry();
    };
    if (noInternet) {
        co_await showInternetErrorDialog(this, goHome, retry);
        co_return;
    }
    std::optional<LWNetworkException> network;
    try {
        std::rethrow_exception(error);
    } catch (const LWNetworkException& exception) {
        network = exception;
    } catch (...) {
    }
    if (network) co_await showNetworkErrorDialog(this, *network, goHome, retry);
}

void UpdateOrchestratorPage::retry() {
    // The retry rule waits only after a failed attempt; sending the event does not fail,
    // so the new run starts at once.
    std::weak_ptr<UpdateOrchestrationBloc> orchestrator = m_holders.orchestrator;
    LWRetryHandler::tryAction<bool>(
        [orchestrator]() -> Task<bool> {
            if (auto holder = orchestrator.lock()) holder->add(StartUpdateOrchestrationEvent());
            co_return true;
        },
        std::chrono::seconds(1))
        .detach();
}

}  // namespace lw
