#include "shell/lorewell_app.h"

#include <QPainter>
#include <QResizeEvent>

#include "bridge/vyx_platform.h"
#include "catalogue/universe_bloc.h"
#include "catalogue/universe_repository.h"
#include "presets/recover_snapshot.h"
#include "presets/scene_bloc.h"
#include "presets/scene_repository.h"
#include "presets/selection_manager_bloc.h"
#include "presets/situation_repository.h"
#include "presets/skin_bloc.h"
#include "presets/vault_preset_data_dataprovider.h"
#include "runtime/bounded_wait.h"
#include "runtime/dispatcher.h"
#include "screens/scene_details_config.h"
#include "screens/soundboard_screen.h"
#include "services/global_data.h"
#include "services/util.h"
#include "shell/demo_content_installer.h"
#include "shell/menu_wiring.h"
#include "soundboard/asset_metadata_bloc.h"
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

// The preset to show of `universe`: the recorded one when it belongs to it, else its first.
// The second value says whether it is the recorded one.
Task<std::optional<std::pair<Preset, bool>>> presetToShow(IPresetDataDataProvider& presets, const Universe& universe,
                                                          const RecoverSnapshot& snapshot) {
    std::optional<Preset> first;
    for (PresetData& data : co_await presets.getAllPresets()) {
        Preset preset(std::move(data));
        if (!universe.tag() || preset.universe().tag() != universe.tag()) {
            continue;
        }
        if (preset.id() == snapshot.presetId) {
            co_return std::make_pair(std::move(preset), true);
        }
        if (!first) {
            first = std::move(preset);
        }
    }
    if (!first) {
        co_return std::nullopt;
    }
    co_return std::make_pair(std::move(*first), false);
}

// The soundboard over the root's holders; the playback stacks are the engine's.
SoundboardEnvironment soundboardEnvironment(RootProviders& root) {
    SoundboardEnvironment env;
    env.selectionManagerBloc = root.read<SelectionManagerBloc>();
    env.selectionManager = env.selectionManagerBloc;
    env.assetMetadata = root.read<AssetMetadataBloc>();
    env.preset = root.read<PresetBloc>();
    env.scenes = root.read<SceneBloc>();
    env.skin = root.read<SkinBloc>();
    env.audioService = root.read<AudioServiceBloc>();
    env.repositories = root.read<AssetMetadataRepositoriesFacade>();
    env.aliases = root.read<IAliasRepository>();
    env.sceneRepository = root.read<SceneRepository>();
    env.locSitMusic = root.read<LocSitMusicRepository>();
    env.situations = root.read<SituationRepository>();
    env.recover = root.read<RecoverService>();
    env.stopAudioDevice = [] { VyxPlatformAudioDevice::instance().stop(); };
    env.exceptions = root.read<LWExceptionOccurredCubit>();
    env.universes = root.read<UniverseBloc>();
    env.files = root.read<IAssetFileManager>();
    env.sceneDetails = root.read<SceneDetailsConfig>();
    // The menu button opens the main menu over the root's holders.
    env.openMainMenu = mainMenuOpener(root, MenuWiringHooks{});
    return env;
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

LorewellApp::LorewellApp(QWidget* parent, RootPlatform platform)
    : QWidget(parent), m_providers(std::make_unique<RootProviders>(std::move(platform))), m_dialogs(this) {
    setObjectName(QStringLiteral("lorewell_app"));
    m_providers->scope().attachTo(this);
    m_providers->build();
    std::shared_ptr<LWExceptionOccurredCubit> exceptions = m_providers->read<LWExceptionOccurredCubit>();
    m_exceptionSubscription = exceptions->stream().listen(
        this, [this](const int&) { LWExceptionHandler::instance().presentation().showException(m_dialogs).detach(); });
    showMessage(QStringLiteral("starting_page"), QString());
    spawn(m_lifetime, [this] { return showFirstPreset(); });
}

void LorewellApp::showMessage(const QString& name, const QString& text) {
    showContent(new MessagePage(name, QStringLiteral("Lorewell"), text, this));
}

Task<void> LorewellApp::showFirstPreset() {
    if (DemoContentInstaller::demoPackages()) {
        showMessage(QStringLiteral("installing_demo_page"), QStringLiteral("Installing the demo universe\u2026"));
    }
    try {
        co_await DemoContentInstaller::installIfEmpty();
    } catch (...) {
        LWExceptionHandler::instance().reportError(std::current_exception(), "Demo universe import failed");
    }
    std::shared_ptr<UniverseBloc> universes = m_providers->read<UniverseBloc>();
    Task<UniverseStatePtr> loading = firstWhereWithin<UniverseStatePtr>(
        universes->stream(),
        [](const UniverseStatePtr& state) { return dynamic_cast<const UniverseLoadedState*>(state.get()) != nullptr; },
        std::chrono::seconds(30), "The universes did not load");
    universes->add(UniverseLoadEvent());
    const UniverseStatePtr loaded = co_await std::move(loading);
    const auto* list = static_cast<const UniverseLoadedState*>(loaded.get());
    if (!list->universes || list->universes->empty()) {
        showMessage(QStringLiteral("empty_content_page"), QStringLiteral("No content is installed yet."));
        co_return;
    }
    const Universe universe = list->universes->front();
    const RecoverSnapshot snapshot = co_await m_providers->read<RecoverService>()->snapshot();
    const auto chosen = co_await presetToShow(*m_providers->read<VaultPresetDataDataprovider>(), universe, snapshot);
    if (!chosen) {
        showMessage(QStringLiteral("empty_content_page"), QStringLiteral("No content is installed yet."));
        co_return;
    }
    showContent(new SoundboardScreen(soundboardEnvironment(*m_providers), this));
    m_providers->read<SelectionManagerBloc>()->add(
        SelectionManagerSelectEvent(universe, chosen->first, /*useSnapshot=*/chosen->second));
}

LorewellApp::~LorewellApp() { shutDown(); }

void LorewellApp::shutDown() {
    m_lifetime.token()->cancel();
    delete m_content;
    m_content = nullptr;
    // The developer tools hold the root's instances; they let go before the root does.
    clearDeveloperToolServices();
    if (m_providers) {
        m_providers->shutDown();
    }
    // The waits that closing ended resume from the queue: let them unwind now, while the
    // engine still runs, rather than stay suspended past the end of the program.
    for (int round = 0; round < 4; ++round) {
        Dispatcher::instance().runPending();
    }
}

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
