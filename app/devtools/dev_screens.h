#pragma once

// The developer menu and its tool screens. What they need of the layers above (the backend
// environment switch, the banner reset, the content update run, the preset holder, the
// snack bar, the display switches) comes through DevToolsServices, which the shell fills.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "content/local_install_bloc.h"
#include "devtools/alias_audit.h"
#include "devtools/database_views.h"
#include "devtools/dev_control_panel.h"
#include "devtools/dev_widgets.h"
#include "devtools/log_package.h"
#include "devtools/play_music.h"
#include "runtime/reactive.h"
#include "services/text_map.h"
#include "soundboard/soundboard_cubits.h"
#include "storage/lw_simple_map_dev_data_provider.h"
#include "storage/vault.h"
#include "uikit/popup.h"
#include "uikit/tabs.h"

class QCalendarWidget;

namespace lw {

class DevIntensityControlsView;
class RoundTextButton;

class PersistentStorage;

// What the developer menu's integrity check found, as the menu shows it.
struct IntegrityVerdict {
    IntegrityVerdict(std::string shown = {}, std::function<Task<void>()> remedy = {})
        : text(std::move(shown)), remedies(std::move(remedy)) {}
    std::string text;
    std::function<Task<void>()> remedies;
};

struct DevToolsServices {
    std::shared_ptr<Vault> vault;          // none: the service locator's
    PersistentStorage* storage = nullptr;  // none: the process-wide store
    std::shared_ptr<LWSimpleMapDevDataProvider> preferences;
    std::shared_ptr<LWSimpleMapDevDataProvider> persistentData;
    // "Staging" or "Production": the environment the switch row goes to.
    std::function<QString()> nextEnvironmentName;
    std::function<void()> switchEnvironment;
    // Calls `changed` on every state of the environment holder, while `context` lives.
    std::function<Subscription(QObject* context, std::function<void()> changed)> watchEnvironment;
    std::function<Task<void>()> deleteAllPrivateAssets;
    std::function<Task<void>()> resetBanners;
    // The database integrity check: the snack bar's verdict, and the remedies of what it
    // found, which run once the verdict is shown.
    std::function<Task<IntegrityVerdict>()> runIntegrityCheck;
    std::function<std::shared_ptr<PlayMusicController>()> makeMusicPlayer;
    // The scene holder's states: the music player's mood and intensity follow the scenes
    // applied elsewhere. None: they follow nothing.
    std::function<Stream<SceneStatePtr>*()> sceneStates;
    // The private install: the folder scan, the holder and the update run after "Done".
    std::function<Task<std::filesystem::path>()> privateInstallFolder;
    std::function<Task<std::vector<LocalCandidatePtr>>()> privateInstallCandidates;
    std::shared_ptr<LocalInstallBloc> localInstall;
    std::function<Task<void>()> reloadAliases;
    std::function<void()> startUpdateRun;
    std::function<void()> loadUserPresets;
    // The location slot codes of the selected preset; none while no preset is selected.
    std::function<std::optional<std::set<std::string>>()> selectedPresetLocations;
    // Calls `changed` on every state of the preset holder, while `context` lives.
    std::function<Subscription(QObject* context, std::function<void()> changed)> watchPresets;
    std::function<void(const QWidget* context, QString text)> showSnackBar;
    std::function<void(bool)> setCompactSliders;
    std::function<void(bool)> setPulsatingPlayButton;
    std::function<Task<void>()> markPublicLWMapsDirty;
    // The build information as the screen asks for it; an answer without a map says there is none.
    std::function<Task<std::optional<TextMap>>()> buildInfo;
    // The internal values tab's user rows; none while nobody is logged in.
    struct UserFacts {
        bool anonymous = true;
        std::string userName;
        std::string email;
    };
    std::function<std::optional<UserFacts>()> currentUser;
    // Calls `changed` whenever the account holder's state changes, while `context` lives.
    // None: the user rows show the account as it was when they were built.
    std::function<Subscription(QObject* context, std::function<void()> changed)> watchCurrentUser;
    // The free megabytes of the download folder's volume; none while not known.
    std::function<std::optional<std::int64_t>()> systemFreeDiskSpaceMB;
    // The recently played music, oldest first; the process-wide history when none.
    std::function<std::vector<std::string>()> musicHistory;
    // Where the history's names are read; without it every entry is an unknown alias.
    std::shared_ptr<IAliasRepository> aliases;
    // The content update's developer log view, shown under "Dev Startup Info".
    std::function<QWidget*()> makeContentUpdateLog;
};

// The process-wide services of the developer tools.
DevToolsServices& devToolsServices();

// How much of the window a tool takes: most of it, or all of it but the margin where a tap
// closes it.
enum class DevToolSize { window, wholeScreen };

// Opens `screen` as a dialog over the window of `context`, closed by a tap outside it or by
// Escape.
void showDevTool(const QWidget* context, QWidget* screen, DevToolSize size = DevToolSize::window);
// Opens `screen` over the window of `context` at the size it has, closed by a tap outside
// it or by Escape.
Task<RouteResult> showClosingOnEscape(const QWidget* context, QWidget* screen);

class DevMenu : public DevScreenFrame {
public:
    explicit DevMenu(std::function<void()> goToPreviousScreen, QWidget* parent = nullptr);
    static std::vector<QString> rowLabels();

private:
    RoundTextButton* addButton(const QString& label, std::function<void()> action);
    // The maintenance actions finish and log when the menu closes meanwhile: they hold the
    // menu only through `self`, for what they show on it.
    static Task<void> deleteAllPrivateAssets(QPointer<DevMenu> self);
    static Task<void> downloadCsv(QPointer<DevMenu> self);
    static Task<void> dumpDatabases(QPointer<QWidget> host);
    static Task<void> resetBanner(QPointer<DevMenu> self);
    static Task<void> integrityCheck(QPointer<QWidget> host);
    Task<void> disableDeveloperMenu();
    void showRestartDialog(const QString& html);

    std::function<void()> m_goToPreviousScreen;
    RoundTextButton* m_environmentButton = nullptr;
    Subscription m_environmentStates;
    Lifetime m_lifetime;
};

class DevSettingsScreen : public DevScreenFrame {
public:
    explicit DevSettingsScreen(QWidget* parent = nullptr);
    bool loaded() const { return m_loaded; }
    std::vector<DevSwitchTile*> tiles() const;

    struct Values {
        bool alternativeFormula8 = false;
        bool forceStandardLayout = false;
        bool showCompactSliders = false;
        bool enablePulsatingPlayButton = true;
        bool preferPrivateAssets = true;
    };
    const Values& values() const { return m_values; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    Task<void> loadFromStorage();
    Task<void> set(bool Values::*field, bool value);
    DevSwitchTile* tile(const QString& title, const QString& description, bool Values::*field);
    DevSwitchTile* compactSlidersTile();
    void showValue(bool Values::*field);
    void rebuild();

    Values m_values;
    // The switch rows shown, each with the value it shows.
    std::vector<std::pair<bool Values::*, DevSwitchTile*>> m_tiles;
    bool m_loaded = false;
    bool m_small = false;
    Lifetime m_lifetime;
};

class ExceptionScreen : public DevScreenFrame {
public:
    explicit ExceptionScreen(QWidget* parent = nullptr);
    static std::vector<QString> buttonLabels();
    Task<void> engineFailedLoading();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_failNextBuild = false;
    Lifetime m_lifetime;
};

// The build information as a two-column table: the key at the left, the value aligned
// right, no heading row. On windows narrower than 375 every row is 70 high, so that long
// values have room to wrap.
class BuildInfoTable : public QWidget {
public:
    static constexpr int kStandardRowHeight = 48;
    static constexpr int kNarrowRowHeight = 70;

    explicit BuildInfoTable(TextMap entries, QWidget* parent = nullptr);
    const TextMap& entries() const { return m_entries; }
    static int rowHeightFor(double windowWidth);
    int rowHeight() const;
    // Where the key and the value of row `index` are drawn.
    QRect keyRect(int index) const;
    QRect valueRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextMap m_entries;
};

// The loading indicator until the build information has come; then the popup with its
// table, or the text that says there is none.
class BuildScreen : public QWidget {
public:
    explicit BuildScreen(QWidget* parent = nullptr);
    static Task<RouteResult> show(const QWidget* context);
    static constexpr const char* kNoBuildInfo = "No build information available.";

    bool isLoading() const { return m_loading != nullptr; }
    // The popup once the answer holds a map; none before, or when it holds none.
    PopupDialogLayout* popup() const { return m_popup; }
    // The table, without rows when the build information is empty.
    BuildInfoTable* table() const { return m_table; }
    // The text shown for an answer without a map; empty otherwise.
    QString shownText() const;

private:
    Task<void> load();
    void showAnswer(const std::optional<TextMap>& info);

    QWidget* m_loading = nullptr;
    DevTextRow* m_text = nullptr;
    PopupDialogLayout* m_popup = nullptr;
    BuildInfoTable* m_table = nullptr;
    Lifetime m_lifetime;
};

// The typewriter text while sending; the outcome afterwards.
class SendEngineLogScreen : public QWidget {
public:
    explicit SendEngineLogScreen(std::shared_ptr<EngineLogSender> sender = nullptr, QWidget* parent = nullptr);
    QString shownText() const;
    bool sending() const { return m_sending; }

private:
    static Task<void> send(std::shared_ptr<EngineLogSender> sender, QPointer<SendEngineLogScreen> screen);
    void tick();

    std::shared_ptr<EngineLogSender> m_sender;
    DevTextRow* m_text = nullptr;
    QTimer m_timer;
    bool m_sending = true;
    int m_step = 0;
    QString m_outcome;
};

// The date picker of the key/value tabs: selectable from 1 January 2000 to ten years after
// today by the injected clock.
class DevDatePicker : public QWidget {
public:
    DevDatePicker(QDate initial, std::function<void(QDate)> onPicked, QWidget* parent = nullptr);
    QCalendarWidget* calendar() const { return m_calendar; }

private:
    QCalendarWidget* m_calendar;
};

class LWSimpleMapDevScreen : public DevScreenFrame {
public:
    explicit LWSimpleMapDevScreen(std::shared_ptr<LWSimpleMapDevDataProvider> provider, QWidget* parent = nullptr);
    const LWDevDataItems& items() const { return m_items; }
    Task<void> rebuildData();

private:
    void showEditor(const std::string& key, const LWDevDataValue& value);
    Task<void> editValue(std::string key, LWDevDataValue value);
    void showRemove(const std::string& key);
    Task<void> changeValue(std::string key, LWDevDataValue value);
    Task<void> removeValue(std::string key);

    std::shared_ptr<LWSimpleMapDevDataProvider> m_provider;
    LWDevDataItems m_items;
    Lifetime m_lifetime;
};

// The first tab of the internal values: the loading indicator until the device id and
// the music history's names are read, then the sections. The user rows follow the account
// holder; the free disk space is asked again each time they are built.
class InternalValuesScreen : public DevScreenFrame {
public:
    enum class Load { loading, failed, missing, loaded };

    explicit InternalValuesScreen(QWidget* parent = nullptr);
    void rebuild();
    void showDiskSpaceOverride();
    Load load() const { return m_load; }
    // The music history's names once they are read; none before.
    const std::optional<std::vector<std::string>>& musicHistoryNames() const { return m_historyNames; }
    // The user section's rows as now shown (empty until the loads have finished).
    QWidget* userRows() const { return m_userRows; }

private:
    struct Loaded {
        std::string deviceId;
        std::vector<std::string> historyNames;
    };
    static Task<std::optional<Loaded>> loadData(std::shared_ptr<IAliasRepository> aliases,
                                                std::vector<std::string> history);
    Task<void> loadAndShow();
    void rebuildUserRows();

    std::shared_ptr<IAliasRepository> m_aliases;
    std::vector<std::string> m_history;
    Load m_load = Load::loading;
    std::string m_deviceId;
    std::optional<std::vector<std::string>> m_historyNames;
    QPointer<QWidget> m_userRows;
    Subscription m_userWatch;
};

class LWInternalValuesScreen : public DevScreenFrame {
public:
    explicit LWInternalValuesScreen(QWidget* parent = nullptr);
    void showPage(int index);
    int currentPage() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

    KitPageView* pager() const { return m_pages; }

private:
    PageController m_controller;
    KitPageView* m_pages;
    std::vector<QWidget*> m_tabs;
};

// A collapsible tree, 24 pixels of indent per level, chevrons on nodes with children.
class DevTreeView : public DevScreenFrame {
public:
    DevTreeView(QString title, DatabaseViews::TreeNode root, QWidget* parent = nullptr);
    void toggle(const std::string& path);
    void setRoot(DatabaseViews::TreeNode root);
    std::vector<DevTextRow*> visibleRows() const;

private:
    void rebuild();
    void addNode(const DatabaseViews::TreeNode& node, const std::string& path, int depth);

    DatabaseViews::TreeNode m_root;
    std::set<std::string> m_open;
    std::vector<DevTextRow*> m_rows;
};

class DataDisplayScreen : public DevTreeView {
public:
    DataDisplayScreen(std::string tableName, std::set<std::string> wheelLocations = {}, QWidget* parent = nullptr);
};

// The "LocSits Wheel" button is there only while a preset is selected, and comes and goes
// with the preset holder's states.
class VaultInformationScreen : public DevScreenFrame {
public:
    explicit VaultInformationScreen(QWidget* parent = nullptr);
    RoundTextButton* wheelButton() const { return m_wheelButton; }

private:
    static std::optional<std::set<std::string>> selectedWheelLocations();
    void showWheelButton();

    RoundTextButton* m_wheelButton = nullptr;
    Subscription m_presetStates;
};

class AliasProductionCodeAuditScreen : public DevScreenFrame {
public:
    explicit AliasProductionCodeAuditScreen(QWidget* parent = nullptr);
    AliasProductionCodeAuditScreen(AliasAuditResult result, QWidget* parent = nullptr);
    const AliasAuditResult& result() const { return m_result; }
    DevTextRow* summary() const { return m_summary; }
    std::vector<DevExpandableSection*> sections() const { return m_sections; }

private:
    void build();
    AliasAuditResult m_result;
    DevTextRow* m_summary = nullptr;
    std::vector<DevExpandableSection*> m_sections;
};

class PlayMusicScreen : public DevScreenFrame {
public:
    explicit PlayMusicScreen(std::shared_ptr<PlayMusicController> controller, QWidget* parent = nullptr);
    ~PlayMusicScreen() override;
    PlayMusicController& controller() { return *m_controller; }
    DevMenuControlPanelContainerView* controls() const { return m_controls; }
    std::vector<DevTextRow*> rows() const { return m_rows; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    std::shared_ptr<PlayMusicController> m_controller;
    GradientSwitch* m_combat;
    DevMenuControlPanelContainerView* m_controls;
    std::vector<DevTextRow*> m_rows;
    Subscription m_changes;
    Lifetime m_lifetime;
};

class PrivateInstallScreen : public DevScreenFrame {
public:
    explicit PrivateInstallScreen(QWidget* parent = nullptr);
    bool scanning() const { return m_scanning; }
    // Shows `state` (as the holder's stream does).
    void showState(const LocalInstallStatePtr& state);
    Task<void> scanForZips();

private:
    void rebuild();
    Task<void> finish();

    bool m_scanning = true;
    std::string m_folder;
    std::vector<LocalCandidatePtr> m_candidates;
    LocalInstallStatePtr m_state;
    Subscription m_subscription;
    Lifetime m_lifetime;
};

}  // namespace lw
