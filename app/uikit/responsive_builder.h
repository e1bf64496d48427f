#pragma once

// Chooses between a standard, a small and a large child by the size of the window (not
// the space given to the element), again at every resize of the window.

#include <QPointer>
#include <QSize>
#include <QWidget>

class QStackedLayout;

namespace lw {

namespace SizeExtension {
inline bool isSmallWidth(const QSize& window) { return window.width() < 375; }
inline bool isLargeHeight(const QSize& window) { return window.height() >= 1000; }
}  // namespace SizeExtension

class ResponsiveBuilder : public QWidget {
public:
    enum class Choice { standard, small, large };

    ResponsiveBuilder(QWidget* standard, QWidget* small = nullptr, QWidget* large = nullptr, QWidget* parent = nullptr);

    // The developer switch that forces the standard layout ("devForceStandardLayout").
    static void setForceStandardLayout(bool force);
    static bool forceStandardLayout();

    static bool wouldUseSmall(const QSize& window) { return window.width() < 375 || window.height() < 700; }
    static Choice choose(const QSize& window, bool hasSmall, bool hasLarge);

    QWidget* currentChild() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_standard;
    QPointer<QWidget> m_small;
    QPointer<QWidget> m_large;
    QStackedLayout* m_stack;
    QPointer<QWidget> m_watchedWindow;
};

}  // namespace lw
