/*
 * Keeps the current skin: an event picks one, applySkin puts its accent colours in force and
 * stores or clears the remembered id, and a state then announces it. Most lookups search m_skins,
 * the holder's own list, which onLoad merges from the repository before it decides between a
 * pending demo link, the skin already selected and the default. Fallbacks to the default skin are
 * mostly queued with add as events of their own. Pointers from findOwn lead into m_skins, so what
 * is needed after a co_await is copied first.
 */
#include "presets/skin_bloc.h"

#include <algorithm>
#include <cctype>

#include "services/contracts.h"
#include "services/logger.h"
#include "services/lw_exception_handler.h"
#include "services/usage_tracker.h"
#include "storage/preferences.h"

namespace lw {

namespace {

std::string describe(const Skin* skin) { return skin ? skin->toString() : std::string("null"); }

// Empty text counts as blank too. The unsigned char parameter keeps non-ASCII bytes within the
// range isspace accepts.
bool isBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace

// Usage is reported as the event is built, so a choice counts even if the handler then refuses it.
// The name comes from the member because the parameter has been moved from.
SkinSelect::SkinSelect(Skin selected, std::source_location where) : SkinEvent(where), skin(std::move(selected)) {
    UsageTracker::instance().report(UsageEvent::SkinSelected, std::make_shared<UsageTrackerData>(skin.name()));
}

SkinBloc::SkinBloc(std::shared_ptr<ISkinMetadataRepository> repository, std::shared_ptr<ISkinAccentColors> colors)
    : Bloc<SkinStatePtr>(std::make_shared<SkinInitialState>()),
      m_repository(std::move(repository)),
      m_colors(std::move(colors)) {
    on<SkinLoad>([this](const SkinLoad&, Emit& emit) -> Task<void> { return onLoad(emit); });

    on<SkinSelect>([this](const SkinSelect& event, Emit& emit) -> Task<void> {
        Logger::instance().info(LogModule::skin, "Selecting skin: " + event.skin.toString());
        if (event.skin.colors().empty()) {
            Logger::instance().error(LogModule::skin, "Not enough colors for skin " + event.skin.toString());
            co_return;
        }
        const Skin skin = event.skin;
        co_await applySkin(skin, true);
        emit(std::make_shared<SkinSelectedState>(skin, m_repository->skins()));
    });

    on<SkinDefaultSelected>([this](const SkinDefaultSelected&, Emit& emit) -> Task<void> {
        // Matches both "Default" and "default" in the asset name. Without a match nothing is
        // applied and no state is emitted.
        const Skin* found = findOwn([](const Skin& s) { return s.assetName().find("efault") != std::string::npos; });
        if (found == nullptr) {
            co_return;
        }
        const Skin skin = *found;
        co_await applySkin(skin, false);
        emit(std::make_shared<NewDefaultSkinState>(skin, m_skins));
    });

    on<SkinApplyById>([this](const SkinApplyById& event, Emit& emit) -> Task<void> {
        const Skin* found = findOwn([&](const Skin& s) { return s.id() == event.id; });
        Logger::instance().info(LogModule::skin, "Apply skin by id. Skin: " + describe(found));
        if (found == nullptr) {
            co_await applyDefaultSkin();
            emit(std::make_shared<SkinDefaultState>(m_skins));
            co_return;
        }
        const Skin skin = *found;
        co_await applySkin(skin, false);
        emit(std::make_shared<SkinSelectedState>(skin, m_skins));
    });

    on<SkinApplyByProductionCode>([this](const SkinApplyByProductionCode& event, Emit& emit) -> Task<void> {
        // A missing, blank or unmatched code ends at the queued SkinDefaultSelected below. A match
        // is remembered in the preferences, unlike one made by SkinApplyById.
        if (event.productionCode && !isBlank(*event.productionCode)) {
            const std::string code = *event.productionCode;
            const Skin* found = findOwn([&](const Skin& s) { return s.productionCodeTag() == code; });
            Logger::instance().info(LogModule::skin, "Apply skin by PC. Skin: " + describe(found));
            if (found != nullptr) {
                const Skin skin = *found;
                co_await applySkin(skin, true);
                emit(std::make_shared<SkinSelectedState>(skin, m_skins));
                co_return;
            }
        }
        add(SkinDefaultSelected());
    });
}

void SkinBloc::close() { lifetime().token()->cancel(); }

Task<void> SkinBloc::onLoad(Emit& emit) {
    // Read before loading, because the SkinsLoadedState emitted below replaces the selected state.
    std::optional<Skin> remembered;
    if (const auto* selected = dynamic_cast<const SkinSelectedState*>(state().get())) {
        remembered = selected->skin;
    }
    std::exception_ptr failure;
    try {
        const SkinList loaded = co_await m_repository->loadSkins();
        updateSkinsList(*loaded);
        if (loaded->empty()) {
            add(SkinDefaultSelected());
            co_return;
        }
        // The state gets its own copy, because the repository empties and refills its shared list
        // in place on the next load.
        emit(std::make_shared<SkinsLoadedState>(std::make_shared<const std::vector<Skin>>(*loaded)));
        Preferences& preferences = Preferences::instance();
        const std::optional<std::string> selectedSkin = preferences.selectedSkin();
        const auto kept = std::find_if(loaded->begin(), loaded->end(),
                                       [&](const Skin& s) { return remembered && s.id() == remembered->id(); });
        // A pending demo link goes first. Otherwise the selected skin is kept only if the earlier
        // state, the stored id and the new list agree on it. A skin set by SkinApplyById has left
        // an empty stored id, so a reload passes through applyDemoLink to the default.
        if (preferences.deeplinkSkinProductionCode()) {
            co_await applyDemoLink();
        } else if (remembered && selectedSkin && !selectedSkin->empty() && *selectedSkin == remembered->id() &&
                   kept != loaded->end()) {
            emit(std::make_shared<SkinSelectedState>(*kept, loaded));
        } else {
            co_await applyDemoLink();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // A cancelled load emits no failure state and queues no default skin; the exception is
        // rethrown either way.
        if (!isCancellation(failure)) {
            emit(std::make_shared<SkinFailedState>());
            add(SkinDefaultSelected());
        }
        std::rethrow_exception(failure);
    }
}

Task<void> SkinBloc::applyDemoLink() {
    Preferences& preferences = Preferences::instance();
    const std::optional<std::string> code = preferences.deeplinkSkinProductionCode();
    if (!code) {
        add(SkinDefaultSelected());
        co_return;
    }
    const Skin* found = findOwn([&](const Skin& s) { return s.productionCodeTag() == *code; });
    // The stored code is not deleted when no skin matches, so the next load tries it again.
    if (found == nullptr) {
        LWExceptionHandler::instance().reportError(Error("No skin found with production code: " + *code));
        add(SkinDefaultSelected());
        co_return;
    }
    // The id is copied before the awaits, and both preferences are deleted before the event is
    // queued, so that the link is used once.
    const std::string id = found->id();
    Task<void> removeSkin = preferences.deleteDeeplinkSkin();
    Task<void> removeCode = preferences.deleteDeeplinkSkinProductionCode();
    co_await removeSkin;
    co_await removeCode;
    add(SkinApplyById(id));
}

Task<void> SkinBloc::applySkin(const Skin& skin, bool remember) {
    if (skin.colors().empty()) {
        // A skin without colour sets cannot leave the previous skin's colours in force while
        // the state names this one: the built-in colours stand in.
        Logger::instance().error(LogModule::skin, "Not enough colors for skin " + skin.toString());
        m_colors->changeColor(SkinDefaults::primaryColor, SkinDefaults::secondaryColor, std::nullopt);
    } else {
        const SkinColors& colors = skin.colors().front();
        Contracts::assert_(!colors.color1.empty() && !colors.color2.empty(),
                           "Skin colors must not be empty: " + skin.toString());
        m_colors->changeColor(colors.color1, colors.color2, colors.foregroundColor);
    }
    m_colors->updateGradientAccent();
    // Named first: g++ 12 mishandles a conditional's temporary inside a co_await expression.
    std::string selected = remember ? skin.id() : std::string();
    // Without remember the stored id is overwritten with an empty one, not left alone, and the
    // next onLoad then finds no selection to keep.
    co_await Preferences::instance().setSelectedSkin(std::move(selected));
}

Task<void> SkinBloc::applyDefaultSkin() {
    m_colors->changeColor(SkinDefaults::primaryColor, SkinDefaults::secondaryColor, std::nullopt);
    m_colors->updateGradientAccent();
    std::string none;
    co_await Preferences::instance().setSelectedSkin(std::move(none));
}

void SkinBloc::updateSkinsList(const std::vector<Skin>& loaded) {
    // Skins can share an id, so the universe tag is part of the key. With a::u1 and b:: held and
    // b:: and a::u2 loaded, a::u1 is erased, b:: is overwritten in its place and a::u2 is
    // appended. Of two loaded skins with the same key, the later one stays.
    const auto keyOf = [](const Skin& skin) { return skin.id() + "::" + skin.universeTag().value_or(""); };
    std::vector<std::string> loadedKeys;
    for (const Skin& skin : loaded) {
        loadedKeys.push_back(keyOf(skin));
    }
    std::erase_if(*m_skins, [&](const Skin& own) {
        return std::find(loadedKeys.begin(), loadedKeys.end(), keyOf(own)) == loadedKeys.end();
    });
    for (const Skin& skin : loaded) {
        const std::string key = keyOf(skin);
        const auto same =
            std::find_if(m_skins->begin(), m_skins->end(), [&](const Skin& own) { return keyOf(own) == key; });
        if (same != m_skins->end()) {
            *same = skin;
        } else {
            m_skins->push_back(skin);
        }
    }
}

// Gives the first match in list order, or null. The pointer holds only until updateSkinsList
// changes m_skins.
const Skin* SkinBloc::findOwn(const std::function<bool(const Skin&)>& test) const {
    const auto found = std::find_if(m_skins->begin(), m_skins->end(), test);
    return found == m_skins->end() ? nullptr : &*found;
}

}  // namespace lw
