#include "uikit/kinetic_scroll.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollEvent>
#include <QScrollPrepareEvent>
#include <QStyleHints>
#include <QTextEdit>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace lw {
namespace {

constexpr const char* kAxesProperty = "lwKineticAxes";
constexpr const char* kOwnDragProperty = "lwKeepsOwnDrag";
constexpr const char* kSelectsTextProperty = "lwSelectsTextByDrag";

Qt::Orientations axesOf(const QWidget* widget) {
    return Qt::Orientations::fromInt(widget->property(kAxesProperty).toInt());
}

bool selectsText(const QWidget* widget) {
    if (widget->property(kSelectsTextProperty).toBool() || qobject_cast<const QLineEdit*>(widget) ||
        qobject_cast<const QTextEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)) {
        return true;
    }
    const auto* label = qobject_cast<const QLabel*>(widget);
    return label && (label->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The one filter over the application's pointer events that hands drags to the containers.
class KineticInput : public QObject {
public:
    static KineticInput& instance() {
        static QPointer<KineticInput> input;
        if (!input) {
            input = new KineticInput(qApp);
            qApp->installEventFilter(input);
        }
        return *input;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (m_sending || (type != QEvent::MouseButtonPress && type != QEvent::MouseMove &&
                          type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)) {
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget) {
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        // An event the receiver ignores reaches the filter again at every parent it goes on to.
        const Seen seen{type, mouse->timestamp(), mouse->globalPosition()};
        if (m_seen && *m_seen == seen) {
            return m_seenResult;
        }
        m_seen = seen;
        m_seenResult = handle(widget, mouse);
        return m_seenResult;
    }

public:
    void keepPress(QWidget* control) {
        if (m_active || !m_pressed || !control) {
            return;
        }
        if (m_pressed == control || control->isAncestorOf(m_pressed)) {
            m_candidates.clear();
        }
    }

private:
    using QObject::QObject;

    struct Seen {
        QEvent::Type type;
        quint64 timestamp;
        QPointF global;
        bool operator==(const Seen&) const = default;
    };

    bool handle(QWidget* widget, QMouseEvent* mouse) {
        switch (mouse->type()) {
            case QEvent::MouseButtonPress: return press(widget, mouse);
            case QEvent::MouseMove: return move(mouse);
            case QEvent::MouseButtonRelease: return release(mouse);
            default: return m_active != nullptr;
        }
    }

    bool press(QWidget* widget, QMouseEvent* mouse) {
        flushRelease();
        m_swallowing = false;
        m_active = nullptr;
        m_candidates.clear();
        m_pressed = nullptr;
        if (mouse->button() != Qt::LeftButton || mouse->buttons() != Qt::LeftButton) {
            return false;
        }
        std::vector<QPointer<QWidget>> chain;
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (w->property(kOwnDragProperty).toBool()) {
                return false;
            }
            if (axesOf(w)) {
                chain.emplace_back(w);
            }
            if (w->isWindow()) {
                break;
            }
        }
        if (chain.empty()) {
            return false;
        }
        // A press on a container that still moves stops it, and the gesture is the container's.
        for (const QPointer<QWidget>& target : chain) {
            if (QScroller::hasScroller(target) && QScroller::scroller(target)->state() == QScroller::Scrolling) {
                m_active = target;
                m_toLocal = target->mapFromGlobal(mouse->globalPosition()) - mouse->globalPosition();
                feed(QScroller::InputPress, mouse);
                return true;
            }
        }
        m_candidates = std::move(chain);
        m_pressed = widget;
        m_pressGlobal = mouse->globalPosition();
        m_pressTime = mouse->timestamp();
        return false;
    }

    bool move(QMouseEvent* mouse) {
        if (m_swallowing) {
            return true;
        }
        if (m_active) {
            if (mouse->buttons() & Qt::LeftButton) {
                feed(QScroller::InputMove, mouse);
            }
            return true;
        }
        if (m_candidates.empty()) {
            return false;
        }
        if (!(mouse->buttons() & Qt::LeftButton)) {
            m_candidates.clear();
            return false;
        }
        const QPointF moved = mouse->globalPosition() - m_pressGlobal;
        if (moved.manhattanLength() < KineticScroll::dragThreshold()) {
            return false;
        }
        QWidget* taker = nullptr;
        for (const QPointer<QWidget>& candidate : m_candidates) {
            if (candidate && canMove(candidate, moved)) {
                taker = candidate;
                break;
            }
        }
        const QPointer<QWidget> innermost = m_candidates.front();
        m_candidates.clear();
        if (!taker) {
            // No container moves that way, yet the press has become a drag and is no longer
            // a tap or a long press, as it would be had a container taken it. Text that the
            // pointer selects keeps such a drag: it is the selection.
            if (pressSelectsText(innermost)) {
                m_pressed = nullptr;
                return false;
            }
            cancelPress(mouse);
            m_swallowing = true;
            return true;
        }
        m_active = taker;
        m_toLocal = taker->mapFromGlobal(m_pressGlobal) - m_pressGlobal;
        cancelPress(mouse);
        if (!m_active) {
            return true;
        }
        QScroller::scroller(taker)->handleInput(QScroller::InputPress, m_pressGlobal + m_toLocal, m_pressTime);
        feed(QScroller::InputMove, mouse);
        return true;
    }

    bool release(QMouseEvent* mouse) {
        m_candidates.clear();
        m_pressed = nullptr;
        if (m_swallowing) {
            m_swallowing = (mouse->buttons() & Qt::LeftButton) != 0;
            return true;
        }
        if (!m_active) {
            return false;
        }
        if (mouse->button() == Qt::LeftButton) {
            QWidget* target = m_active;
            feed(QScroller::InputMove, mouse);
            m_active = nullptr;
            QScroller* scroller = QScroller::scroller(target);
            const PendingRelease pending{target, mouse->globalPosition() + m_toLocal, mouse->timestamp()};
            if (scroller->state() != QScroller::Dragging) {
                scroller->handleInput(QScroller::InputRelease, pending.at, pending.timestamp);
                return true;
            }
            // The scroller moves its content at its frame ticks only, and a release starts the
            // fling from where the last tick left it: the drag since that tick would be lost
            // (all of it when the moves and the release come in one batch). The release waits
            // for the next ticks.
            m_pendingRelease = pending;
            QTimer::singleShot(kReleaseDelay, Qt::PreciseTimer, this, [this] { flushRelease(); });
        }
        return true;
    }

    void flushRelease() {
        if (!m_pendingRelease) {
            return;
        }
        const PendingRelease pending = *m_pendingRelease;
        m_pendingRelease.reset();
        if (pending.target) {
            QScroller::scroller(pending.target)->handleInput(QScroller::InputRelease, pending.at, pending.timestamp);
        }
    }

    // Whether the drag so far can move the container: along one of its axes and not against
    // the end it stands at. Asked of the container the way the scroller asks it.
    bool canMove(QWidget* target, const QPointF& moved) {
        const bool horizontal = std::abs(moved.x()) > std::abs(moved.y());
        if (!(axesOf(target) & (horizontal ? Qt::Horizontal : Qt::Vertical))) {
            return false;
        }
        QScrollPrepareEvent prepare(target->mapFromGlobal(m_pressGlobal));
        prepare.ignore();
        m_sending = true;
        QCoreApplication::sendEvent(target, &prepare);
        m_sending = false;
        if (!prepare.isAccepted()) {
            return false;
        }
        const QRectF range = prepare.contentPosRange();
        const double at = horizontal ? prepare.contentPos().x() : prepare.contentPos().y();
        const double first = horizontal ? range.left() : range.top();
        const double last = horizontal ? range.right() : range.bottom();
        // The content moves with the pointer: a drag towards the end shows what lies before.
        const double towards = horizontal ? moved.x() : moved.y();
        return towards > 0 ? at > first + 0.5 : at < last - 0.5;
    }

    // Whether the press went to text that a drag selects, between the pressed widget and the
    // innermost container (a text view's own viewport counts as the view).
    bool pressSelectsText(const QWidget* container) const {
        for (const QWidget* w = m_pressed; w; w = w->parentWidget()) {
            if (selectsText(w)) {
                return true;
            }
            if (w == container) {
                const QWidget* parent = w->parentWidget();
                return parent && selectsText(parent);
            }
            if (w->isWindow()) {
                break;
            }
        }
        return false;
    }

    // The control the press went to lets go of it as if the pointer had left it far behind,
    // so it neither taps nor long-presses, and no widget of the toolkit is left pressed.
    void cancelPress(QMouseEvent* mouse) {
        QPointer<QWidget> pressed = m_pressed;
        m_pressed = nullptr;
        if (!pressed) {
            return;
        }
        const QPointF far(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
        QMouseEvent release(QEvent::MouseButtonRelease, far, far, far, Qt::LeftButton, Qt::NoButton, mouse->modifiers(),
                            mouse->pointingDevice());
        release.setTimestamp(mouse->timestamp());
        m_sending = true;
        QCoreApplication::sendEvent(pressed, &release);
        m_sending = false;
    }

    void feed(QScroller::Input input, QMouseEvent* mouse) {
        QWidget* target = m_active;
        if (!target) {
            return;
        }
        // In the target's coordinates as they were at the press: a target that follows the
        // drag (the sheet) would otherwise move away under the pointer and see its own motion
        // taken off the pointer's.
        QScroller::scroller(target)->handleInput(input, mouse->globalPosition() + m_toLocal, mouse->timestamp());
    }

    struct PendingRelease {
        QPointer<QWidget> target;
        QPointF at;
        quint64 timestamp;
    };
    // Two frames of the scroller's 60 per second.
    static constexpr int kReleaseDelay = 34;

    bool m_sending = false;
    // A drag that no container took: the rest of it, up to its release, reaches nobody.
    bool m_swallowing = false;
    std::optional<PendingRelease> m_pendingRelease;
    std::optional<Seen> m_seen;
    bool m_seenResult = false;
    // The containers around the press, innermost first, until one takes the drag.
    std::vector<QPointer<QWidget>> m_candidates;
    QPointer<QWidget> m_pressed;
    QPointer<QWidget> m_active;
    QPointF m_pressGlobal;
    // From global coordinates to the active target's own, fixed at the gesture's start.
    QPointF m_toLocal;
    quint64 m_pressTime = 0;
};

}  // namespace

QScroller* KineticScroll::enable(QAbstractScrollArea* area) {
    // An item view moved item by item would jump under the pointer.
    if (auto* view = qobject_cast<QAbstractItemView*>(area)) {
        view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    }
    return enable(area->viewport(), Qt::Horizontal | Qt::Vertical);
}

QScroller* KineticScroll::enable(QWidget* target, Qt::Orientations axes) {
    KineticInput::instance();
    target->setProperty(kAxesProperty, axes.toInt());
    QScroller* scroller = QScroller::scroller(target);
    scroller->setScrollerProperties(properties());
    return scroller;
}

void KineticScroll::disable(QWidget* target) {
    target->setProperty(kAxesProperty, QVariant());
    if (QScroller::hasScroller(target)) {
        QScroller::scroller(target)->stop();
    }
}

void KineticScroll::keepOwnDrag(QWidget* control) { control->setProperty(kOwnDragProperty, true); }

void KineticScroll::selectsTextByDrag(QWidget* control, bool selects) {
    control->setProperty(kSelectsTextProperty, selects);
}

void KineticScroll::keepPress(QWidget* control) { KineticInput::instance().keepPress(control); }

int KineticScroll::dragThreshold() { return QGuiApplication::styleHints()->startDragDistance(); }

QScrollerProperties KineticScroll::properties() {
    QScrollerProperties properties;
    properties.setScrollMetric(QScrollerProperties::MousePressEventDelay, 0.0);
    properties.setScrollMetric(QScrollerProperties::DragStartDistance, 0.0001);
    properties.setScrollMetric(QScrollerProperties::HorizontalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                               QVariant::fromValue(QScrollerProperties::OvershootAlwaysOff));
    properties.setScrollMetric(QScrollerProperties::FrameRate, QVariant::fromValue(QScrollerProperties::Fps60));
    return properties;
}

QScrollArea* KineticScroll::plainArea(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    enable(area);
    area->setWidget(content);
    // setWidget() turns the content's own background on; it lies on the parent's.
    content->setAutoFillBackground(false);
    return area;
}

bool KineticScroll::isMoving(const QWidget* target) {
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(target)) {
        target = area->viewport();
    }
    auto* object = const_cast<QWidget*>(target);
    return target && QScroller::hasScroller(object) && QScroller::scroller(object)->state() != QScroller::Inactive;
}

KineticPager::KineticPager(QWidget* view, int pageCount, Hooks hooks)
    : QObject(view), m_view(view), m_pageCount(std::max(1, pageCount)), m_hooks(std::move(hooks)) {
    m_reported = std::clamp(static_cast<int>(std::lround(m_hooks.position())), 0, m_pageCount - 1);
    QScroller* scroller = KineticScroll::enable(view, Qt::Horizontal);
    QObject::connect(scroller, &QScroller::stateChanged, this, [this](QScroller::State state) {
        if (state == QScroller::Dragging) {
            m_dragFrom = std::clamp(static_cast<int>(std::lround(m_hooks.position())), 0, m_pageCount - 1);
        } else if (state == QScroller::Scrolling && m_dragFrom) {
            // A fling turns one page, however fast: the scroller alone would carry the pages
            // on to wherever its speed reaches.
            const int from = *m_dragFrom;
            m_dragFrom.reset();
            const double width = m_view ? m_view->width() : 0;
            if (width > 0) {
                const double final = this->scroller()->finalPosition().x() / width;
                const int page = std::clamp(static_cast<int>(std::lround(final)), from - 1, from + 1);
                if (std::abs(final - page) > 1e-6) {
                    this->scroller()->scrollTo(QPointF(page * width, 0));
                }
            }
        } else if (state == QScroller::Inactive) {
            m_dragFrom.reset();
            settle();
        }
    });
    view->installEventFilter(this);
    updateSnapPositions();
}

KineticPager::~KineticPager() {
    if (m_view) {
        m_view->removeEventFilter(this);
    }
}

QScroller* KineticPager::scroller() const { return m_view ? QScroller::scroller(m_view.data()) : nullptr; }

bool KineticPager::isMoving() const { return m_view && KineticScroll::isMoving(m_view); }

void KineticPager::settle() {
    if (!m_view || isMoving()) {
        return;
    }
    const double position = m_hooks.position();
    const int page = std::clamp(static_cast<int>(std::lround(position)), 0, m_pageCount - 1);
    if (std::abs(position - page) > 1e-6) {
        m_hooks.moveTo(page);
    }
    if (page != m_reported) {
        m_reported = page;
        if (m_hooks.settled) {
            m_hooks.settled(page);
        }
    }
}

void KineticPager::updateSnapPositions() {
    if (m_view && m_view->width() > 0) {
        scroller()->setSnapPositionsX(0, m_view->width());
    }
}

bool KineticPager::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view) {
        return false;
    }
    const double width = m_view->width();
    switch (event->type()) {
        case QEvent::ScrollPrepare: {
            auto* prepare = static_cast<QScrollPrepareEvent*>(event);
            if (width <= 0) {
                return true;
            }
            prepare->setViewportSize(m_view->size());
            prepare->setContentPosRange(QRectF(0, 0, width * (m_pageCount - 1), 0));
            prepare->setContentPos(QPointF(m_hooks.position() * width, 0));
            prepare->accept();
            return true;
        }
        case QEvent::Scroll:
            if (width > 0) {
                m_hooks.moveTo(static_cast<QScrollEvent*>(event)->contentPos().x() / width);
            }
            return true;
        case QEvent::Resize: updateSnapPositions(); return false;
        case QEvent::Wheel: wheel(static_cast<QWheelEvent*>(event)); return event->isAccepted();
        default: return false;
    }
}

void KineticPager::wheel(QWheelEvent* event) {
    const quint64 gap = event->timestamp() - m_lastWheel;
    m_lastWheel = event->timestamp();
    // A new gesture, or a pause in a wheel's turning, may move another page.
    if (event->phase() == Qt::ScrollBegin || event->phase() == Qt::ScrollEnd || gap > 300) {
        m_wheelSum = 0;
        m_wheelPaged = false;
    }
    // A trackpad's pixels count as much as a wheel's notch (120) per 50 of them.
    const QPointF delta =
        !event->pixelDelta().isNull() ? QPointF(event->pixelDelta()) * 2.4 : QPointF(event->angleDelta());
    if (std::abs(delta.x()) <= std::abs(delta.y())) {
        // Up and down are not the pager's: its page or the views around it scroll.
        event->ignore();
        return;
    }
    event->accept();
    if (m_wheelPaged) {
        return;
    }
    m_wheelSum += static_cast<int>(std::lround(delta.x()));
    if (std::abs(m_wheelSum) < 120) {
        return;
    }
    const int current = std::clamp(static_cast<int>(std::lround(m_hooks.position())), 0, m_pageCount - 1);
    // Scrolling left (a positive step) shows the page before.
    const int target = std::clamp(current + (m_wheelSum > 0 ? -1 : 1), 0, m_pageCount - 1);
    m_wheelSum = 0;
    m_wheelPaged = true;
    if (target == current) {
        return;
    }
    if (m_hooks.animateTo) {
        m_hooks.animateTo(target);
    } else if (m_view) {
        scroller()->scrollTo(QPointF(target * m_view->width(), 0));
    }
}

}  // namespace lw
