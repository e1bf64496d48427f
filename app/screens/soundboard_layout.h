#pragma once

// The soundboard's control panel geometry: the centre column and side-panel widths, the
// landscape arrangement of the two wheels with their titles, the paged panel used in any
// other window, and the page holder that keeps the page shown across rebuilt bodies.

#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

#include "services/bloc.h"
#include "uikit/tabs.h"

namespace lw {

enum class PageKey { locationAndSituation, sounds };
// "PageKey." and the name.
QString toString(PageKey key);

class SoundboardLayout {
public:
    // The width of the playback controls' column for a window of this size.
    static double centerColumnWidth(const QSizeF& window);
    // A landscape side panel ends 8 short of the play button at the window's centre.
    static double sidePanelWidth(const QSizeF& window);
    // The play button's edge length: 60 in the small layout, 85 otherwise.
    static double playButtonSize(const QSizeF& window);
};

struct LandscapeWheelGeometry {
    double diameter = 0;
    double top = 0;
    double titleTop = 0;
    double titleWidth = 0;

    // `available`: the wheel area; `centerColumn`: the playback controls' box at its top
    // centre. The wheels grow as large as the area allows while their visible rings keep
    // clear of the centre column's lower corners.
    static LandscapeWheelGeometry compute(const QSizeF& available, const QSizeF& centerColumn, double minTitleWidth,
                                          double titleHeight);
};

// The page shown by the paged panel. It outlives the bodies a preset change rebuilds, so
// a new pager opens on the page last shown.
class PageViewCubit : public Cubit<int> {
public:
    PageViewCubit();
    ~PageViewCubit() override;

    // Shared with the pager that shows it; a reload hands later pagers a new one.
    const std::shared_ptr<PageController>& pageCtrl() const { return m_pageCtrl; }
    // Published after the current frame; nothing once closed.
    void pageChanged(int index);
    void restoreCurrentPage();
    void pageReload();
    void close();
    bool isClosed() const { return !*m_alive; }

private:
    std::shared_ptr<PageController> m_pageCtrl;
    int m_initialPage = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The five panel parts the control panel container builds once and hands to whichever
// layout shows them. The layouts take them over as children; absent parts stay empty.
struct SoundboardComponents {
    QPointer<QWidget> globalAmbienceIcons;
    QPointer<QWidget> globalAmbienceSlider;
    QPointer<QWidget> intensitySlider;
    QPointer<QWidget> moodSlider;
    QPointer<QWidget> volumeControls;
};

// Both wheels side by side with their titles, the playback controls' column between
// them, four corner buttons, the mixer button and a row of panel parts below.
class SoundboardLandscapeLayout : public QWidget {
public:
    struct Views {
        QString locationsTitle;
        QString soundsTitle;
        // In place of the plain sounds title (the editable one).
        QWidget* soundsTitleView = nullptr;
        QWidget* mainPanel = nullptr;
        QWidget* soundPanel = nullptr;
        QWidget* centerColumn = nullptr;
        QWidget* cancelEditButton = nullptr;
        QWidget* editModeButton = nullptr;
        QWidget* combatButton = nullptr;
        QWidget* sceneListButton = nullptr;
        QWidget* volumeMixerButton = nullptr;
        std::vector<QWidget*> components;
    };

    explicit SoundboardLandscapeLayout(Views views, QWidget* parent = nullptr);

    static double titleHeight(const QSizeF& window) { return isTabletWindow(window) ? 56 : 28; }
    static double titleFontSize(const QSizeF& window) { return isTabletWindow(window) ? 32 : 18; }
    static double centerColumnHeight(const QSizeF& window);

    const Views& views() const { return m_views; }
    QWidget* wheelArea() const { return m_wheelArea; }
    QWidget* locationsTitle() const { return m_locationsTitle; }
    void setLocationsTitle(const QString& title);
    QWidget* soundsTitle() const { return m_soundsTitle; }
    // The geometry of the last layout pass of the wheel area.
    const LandscapeWheelGeometry& geometry() const { return m_geometry; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A corner button whose size changes (the edit buttons follow edit mode) is placed anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool isTabletWindow(const QSizeF& window);
    void layoutWheelArea();
    void layoutComponents();
    double componentsHeight() const;

    Views m_views;
    QWidget* m_wheelArea;
    QWidget* m_componentsRow;
    QWidget* m_locationsTitle;
    QWidget* m_soundsTitle;
    LandscapeWheelGeometry m_geometry;
};

// The tab bar over a pager of the location-and-situation page and the sound page.
class SoundboardPagedPanel : public QWidget {
public:
    SoundboardPagedPanel(PageViewCubit& pages, std::vector<QString> titles, QWidget* locationAndSituationPage,
                         QWidget* soundsPage, QWidget* parent = nullptr);
    ~SoundboardPagedPanel() override;

    MyTabBar* tabBar() const { return m_tabBar; }
    KitPageView* pager() const { return m_pager; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PageViewCubit& m_pages;
    std::shared_ptr<PageController> m_controller;
    MyTabBar* m_tabBar;
    KitPageView* m_pager;
    Subscription m_subscription;
};

}  // namespace lw
