#pragma once

// The universe chooser: every universe of the catalogue as a picture tile, those with an
// installed factory preset first and in colour, the others after them in grey. A pick
// selects the universe and opens the preset manager for it. With no universe at all it
// tries once per process to make them again from the installed aliases, and otherwise
// hands over to a running content update or offers one (or quitting).

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

class QScrollArea;

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/universe_bloc.h"
#include "menus/menu_hooks.h"
#include "presets/alias_service.h"
#include "presets/preset.h"
#include "presets/recover_snapshot.h"
#include "presets/selection_manager_bloc.h"
#include "presets/universe_service.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/reactive.h"
#include "uikit/navigator.h"
#include "uikit/tap.h"

namespace lw {

class LoadingIndicator;

struct UniverseScreenServices {
    std::shared_ptr<UniverseBloc> universes;
    std::shared_ptr<SelectionManagerBloc> selection;
    std::shared_ptr<RecoverService> recover;
    std::shared_ptr<IPresetDataDataProvider> presetStore;
    std::shared_ptr<IAliasService> aliases;
    std::shared_ptr<UniverseService> universeService;
    std::shared_ptr<IMenuContentUpdate> update;
    // The content folder; a universe's pictures lie in the folder named by its id.
    std::string contentFolder;
    // Opens the preset manager after a pick; `closeAll` closes every route above the
    // soundboard and is what the manager runs after Load.
    std::function<void(const QWidget* context, std::function<void()> closeAll)> openPresetManager;
    MenuScreens screens;
};

// The chooser's process-wide flags; they survive closing and reopening it.
struct UniverseRecoveryFlags {
    static inline bool universeRecoveryAttempted = false;
    static inline bool universeRecoveryRunning = false;
    static inline bool noUniverseDialogOpen = false;
    static void reset() { universeRecoveryAttempted = universeRecoveryRunning = noUniverseDialogOpen = false; }
};

// The universe's picture: the first ".png" in its content folder, else the packaged
// picture of its name, else a gradient seeded by its name; greyscale on request.
class UniverseImage : public QWidget {
public:
    UniverseImage(Universe universe, bool greyscale, std::string contentFolder, QWidget* parent = nullptr);
    void setUniverse(Universe universe, bool greyscale);
    const QImage& picture() const { return m_picture; }
    // "content", "asset", "gradient" or "none".
    QString source() const { return m_source; }

    static std::optional<std::string> findImageFile(const Universe& universe, const std::string& contentFolder);
    static QColor colorFor(std::uint32_t seed);
    static std::uint32_t gradientSeed(const std::optional<std::string>& displayName);
    static QImage toGreyscale(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void resolve();

    Universe m_universe;
    bool m_greyscale;
    std::string m_contentFolder;
    QImage m_picture;
    QString m_source;
};

class UniverseTile : public QWidget {
public:
    UniverseTile(Universe universe, bool greyscale, std::string contentFolder, std::function<void()> onTap,
                 QWidget* parent = nullptr);
    const Universe& universe() const { return m_universe; }
    bool isGreyscale() const { return m_greyscale; }
    void tap();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Universe m_universe;
    // A press that moved past the drag distance is a drag, not a tap, also when the grid fits
    // and nothing scrolls.
    TapTracker m_tap;
    bool m_greyscale;
    UniverseImage* m_image;
    std::function<void()> m_onTap;
};

class UniverseScreen : public QWidget {
public:
    UniverseScreen(bool showCloseButton, bool showRestoreButton, UniverseScreenServices services,
                   QWidget* parent = nullptr);

    static Task<RouteResult> show(const QWidget* context, UniverseScreen* screen);

    // A universe with a tag that a factory preset of the list carries.
    static bool isSelectable(const Universe& universe, const std::vector<Preset>& presets);
    // Selectable first, each part by display priority, highest first.
    static std::vector<Universe> order(const std::vector<Universe>& universes, const std::vector<bool>& selectable);
    // Columns and tile height of the grid for its width.
    static int columnsFor(const QSizeF& window);
    static double tileHeight(double gridWidth, int columns);

    std::vector<UniverseTile*> tiles() const { return m_tiles; }
    // The grid's scroll area: every universe is in the grid, however many rows it takes.
    QScrollArea* gridArea() const { return m_gridArea; }
    // "loading", "grid" or "error".
    QString areaState() const;
    bool showsRestoreButton() const;
    void pick(const Universe& universe);
    void restore();
    // On the navigator and not on its way out.
    bool isShown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> lookUp(UniverseList list);
    Task<void> readSnapshot();
    void rebuild();
    void layoutGrid();
    void scheduleRecovery();
    void scheduleDecision();
    void closeSelf();

    bool m_showCloseButton;
    bool m_showRestoreButton;
    UniverseScreenServices m_services;
    Subscription m_subscription;
    // The holder's state that the lookup was made for, and a copy of its list.
    UniverseStatePtr m_lookupState;
    UniverseList m_lookupList;
    std::optional<std::vector<bool>> m_selectable;
    std::optional<QString> m_lookupError;
    bool m_hasSnapshot = false;
    QWidget* m_close = nullptr;
    QWidget* m_restore = nullptr;
    LoadingIndicator* m_loading;
    QWidget* m_error;
    QScrollArea* m_gridArea;
    QWidget* m_grid;
    std::vector<UniverseTile*> m_tiles;
    Lifetime m_lifetime;
};

// The start-up variant: no close button (except in developer mode), the restore button,
// and it closes itself once a content update starts.
class UniverseScreenStartupScreen : public UniverseScreen {
public:
    explicit UniverseScreenStartupScreen(UniverseScreenServices services, QWidget* parent = nullptr);

private:
    Subscription m_updates;
    IMenuContentUpdate::Phase m_lastPhase;
};

// Shows the dialog "No Universe Available" unless it is showing already.
void showNoUniverseDialog(const QWidget* context, std::shared_ptr<IMenuContentUpdate> update, MenuScreens screens);

}  // namespace lw
