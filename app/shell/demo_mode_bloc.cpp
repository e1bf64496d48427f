/*
 * Runs demo mode as a state machine whose state outlives the process through persistent storage.
 * Load, enable and disable requests each have a handler that reads or writes the stored flag and
 * the account set aside, then emits DemoEnabled or DemoDisabled. Enabling also stores the preset,
 * skin and scene named by a deep link as preferences. Later, handleDeepLinkRecovery turns the
 * stored preset code and scene into a result, and cleanupDeepLinkPreferences forgets them.
 */
#include "shell/demo_mode_bloc.h"

#include <QUrl>

#include <charconv>

#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "storage/persistent_storage.h"
#include "storage/preferences.h"

namespace lw {

namespace {

namespace Keys = PersistentStorageKeys;

void logInfo(const std::string& text) { Logger::instance().info(LogModule::general, text); }

std::string firstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// Accepts a text only if all of it is one integer that fits 64 bits: "12" and "+12" give 12, while
// "", "12x" and " 12" give none. The plus is skipped by hand because std::from_chars does not
// accept one.
std::optional<std::int64_t> readInteger(const std::string& text) {
    std::int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

DemoModeBloc::DemoModeBloc(std::shared_ptr<IDemoContentPlanner> planner,
                           std::shared_ptr<IPresetDataDataProvider> presets,
                           std::shared_ptr<RecoverService> recoverService, PersistentStorage& storage,
                           LWUrlParameterSettings linkSettings)
    : Bloc(std::make_shared<const DemoInitial>()),
      m_planner(std::move(planner)),
      m_presets(std::move(presets)),
      m_recoverService(std::move(recoverService)),
      m_storage(storage),
      m_linkSettings(std::move(linkSettings)) {
    on<DemoLoadRequested>([this](const DemoLoadRequested&, Emit& emit) { return onLoad(emit); });
    on<DemoEnableRequested>([this](const DemoEnableRequested& event, Emit& emit) { return onEnable(event, emit); });
    on<DemoDisableRequested>([this](const DemoDisableRequested&, Emit& emit) { return onDisable(emit); });
    // Queued after the handlers are registered, so that the load request finds its own. Until it
    // finishes the state stays DemoInitial.
    add(DemoLoadRequested());
}

// Restores demo mode only when both the flag and a stored user id are present; otherwise the
// outcome is DemoDisabled. The plan is awaited before the emit, so a plan that throws leaves no
// DemoEnabled state behind.
Task<void> DemoModeBloc::onLoad(Emit& emit) {
    const bool active = co_await m_storage.readBool(Keys::demoModeCubitState);
    if (!active) {
        logInfo("Demo mode not active.");
        emit(std::make_shared<const DemoDisabled>());
        co_return;
    }
    User user;
    user.id = co_await m_storage.readString(Keys::preDemoUserCubitUserId);
    if (user.id.empty()) {
        logInfo("No demo user found.");
        emit(std::make_shared<const DemoDisabled>());
        co_return;
    }
    user.email = co_await m_storage.readString(Keys::preDemoUserCubitUserEmail);
    user.password = co_await m_storage.readString(Keys::preDemoUserCubitUserPassword);
    const std::string anonymous = co_await m_storage.readString(Keys::preDemoUserCubitUserIsAnon);
    user.isAnonymous = anonymous == "true";
    std::any plan = co_await m_planner->checkForChangesFiltered();
    emit(std::make_shared<const DemoEnabled>(user, std::move(plan)));
    logInfo("Loaded user before demo: " + user.email);
}

Task<void> DemoModeBloc::onEnable(const DemoEnableRequested& event, Emit& emit) {
    // A second request while enabled must not go on: it would overwrite the account set aside by
    // the first.
    if (isEnabled()) {
        co_return;
    }
    m_leaveRequested = false;
    // Copied before the first suspension, so that nothing below depends on the event reference
    // staying valid.
    const User user = event.user;
    const std::string address = event.address;
    co_await m_storage.writeString(Keys::preDemoUserCubitUserId, user.id);
    co_await m_storage.writeString(Keys::preDemoUserCubitUserEmail, user.email);
    co_await m_storage.writeString(Keys::preDemoUserCubitUserPassword, user.password);
    co_await m_storage.writeString(Keys::preDemoUserCubitUserIsAnon, user.isAnonymous ? "true" : "false");

    LWUrlParameterHandler handler(m_linkSettings);
    const LWUrlParseResult result = handler.parse(address);
    // An unusable link costs only the selection; demo mode is still entered.
    if (result.valid) {
        co_await storeLinkSelection(result);
    } else {
        logInfo("Invalid demo deeplink ignored.");
    }
    std::any plan = co_await m_planner->checkForChangesFiltered();
    // Only a demo mode that began survives a restart: a plan that fails (the demo login
    // refused) leaves the next start outside demo mode. The account set aside is written
    // first all the same, so that a demo mode stored as on always has one to go back to.
    co_await m_storage.writeBool(Keys::demoModeCubitState, true);
    logInfo("Demo mode enabled for user: " + user.email + ", isAnon: " + (user.isAnonymous ? "true" : "false"));
    emit(std::make_shared<const DemoEnabled>(user, std::move(plan)));
}

// Stores what the link selects, by precedence. An alias id beats a plain id, and a production code
// beats both: a link with skin_alias_pc "A1" and skin_id "7" stores only "A1". Values the link
// lacks are not written.
Task<void> DemoModeBloc::storeLinkSelection(const LWUrlParseResult& result) {
    Preferences& preferences = Preferences::instance();
    const std::string skinId = firstNonEmpty(result.value("skin_alias_id"), result.value("skin_id"));
    const std::string skinCode = result.value("skin_alias_pc");
    const std::string presetId = firstNonEmpty(result.value("preset_alias_id"), result.value("preset_id"));
    const std::string presetCode = result.value("preset_alias_pc");
    const std::string sceneIndex = result.value("scene_index");
    const std::string sceneName = result.value("scene_name");

    if (!skinCode.empty()) {
        co_await preferences.setDeeplinkSkinProductionCode(skinCode);
    } else if (!skinId.empty()) {
        co_await preferences.setDeeplinkSkin(skinId);
    }
    if (!presetCode.empty()) {
        co_await preferences.setDeeplinkPresetProductionCode(presetCode);
    } else if (!presetId.empty()) {
        co_await preferences.setDeeplinkPreset(presetId);
    }
    // A scene is kept only together with a preset, and its name wins over its index. The name is
    // percent-decoded first: "Dark%20Wood" is stored as "Dark Wood", while a "+" stays a plus.
    if (!presetId.empty() || !presetCode.empty()) {
        if (!sceneName.empty()) {
            co_await preferences.setSceneName(
                QUrl::fromPercentEncoding(QByteArray::fromStdString(sceneName)).toStdString());
        } else if (!sceneIndex.empty()) {
            if (const std::optional<std::int64_t> index = readInteger(sceneIndex)) {
                co_await preferences.setSceneIndex(*index);
            } else {
                logInfo("Demo deeplink sceneIndex not an integer: '" + sceneIndex + "' — ignored.");
            }
        }
    }
    // Reset for every valid link, even one that names no preset or skin.
    co_await preferences.setDemoContentDownloaded(false);
}

Task<void> DemoModeBloc::onDisable(Emit& emit) {
    // Set before the first suspension, so that it already holds while the writes below are under
    // way.
    m_leaveRequested = true;
    // The flag goes first: if a later step fails, the next start is still outside demo mode. The
    // account's own entries stay stored, but onLoad checks the flag before it reads them.
    co_await m_storage.writeBool(Keys::demoModeCubitState, false);
    logInfo("Demo mode disabled.");
    co_await Preferences::instance().setDemoContentDownloaded(false);
    co_await m_recoverService->store(RecoverSnapshot());
    emit(std::make_shared<const DemoDisabled>());
}

// Looks up the preset by production code only; a link stored with just a preset id gives an
// unhandled result here. An unknown code is reported as an error and also returned as unhandled,
// not thrown. The preferences are read, not removed.
Task<DeepLinkResult> DemoModeBloc::handleDeepLinkRecovery() {
    Preferences& preferences = Preferences::instance();
    const std::optional<std::string> code = preferences.deeplinkPresetProductionCode();
    const std::optional<std::string> sceneName = preferences.deeplinkSceneName();
    const std::optional<std::int64_t> sceneIndex = preferences.deeplinkSceneIndex();
    if (!code) {
        co_return DeepLinkResult{};
    }
    const std::vector<PresetData> presets = co_await m_presets->getAllPresets();
    const auto preset = std::find_if(presets.begin(), presets.end(),
                                     [&](const PresetData& p) { return p.aliasProductionCode() == *code; });
    if (preset == presets.end()) {
        LWExceptionHandler::instance().reportError(Error("No PresetData found with production code: " + *code));
        co_return DeepLinkResult{};
    }
    DeepLinkResult result;
    result.handled = true;
    result.presetId = preset->id().toString();
    for (const SceneConfigRef& scene : preset->scenes()) {
        // A stored name decides alone: with name "Rain" and index 2, a preset without a scene
        // "Rain" gets no scene, even if one stands at position 2. The index counts only without a
        // name. The result is handled either way, and the first match ends the search.
        if (sceneName ? scene->name() == *sceneName : (sceneIndex && scene->listPosition() == *sceneIndex)) {
            result.scene = *scene;
            break;
        }
    }
    co_return result;
}

// Separate from the recovery, which leaves the values in place: until this has run, another
// recovery would find the same link again.
Task<void> DemoModeBloc::cleanupDeepLinkPreferences() {
    Preferences& preferences = Preferences::instance();
    co_await preferences.deleteDeeplinkPresetAliasId();
    co_await preferences.deleteDeeplinkPresetProductionCode();
    co_await preferences.deleteSceneName();
    co_await preferences.deleteSceneIndex();
}

}  // namespace lw
