/*
 * Collects the category tags of a preset list into distinct names and publishes them, sorted, as a
 * state. A selected state already held by the preset bloc gives the first load, and each non-empty
 * list from the repository's stream posts another. Both go through the one CategoryLoad handler,
 * where a failure becomes a failed state.
 */
#include "presets/category_bloc.h"

#include <algorithm>
#include <cctype>

#include "services/logger.h"
#include "services/lw_exceptions.h"
#include "services/unicode_text.h"

namespace lw {

std::string toString(LWCategory category) {
    switch (category) {
        case LWCategory::unknown: return "LWCategory.unknown";
        case LWCategory::factory: return "LWCategory.factory";
        case LWCategory::user: return "LWCategory.user";
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer.
    return "LWCategory.unknown";
}

std::vector<Category> getCategories(const std::vector<Preset>& presets) {
    std::vector<Category> categories;
    for (const Preset& preset : presets) {
        for (const LWAliasTagItem& item : preset.data().tags().items()) {
            if (item.keyAsEnum() != LWAliasTag::category) {
                continue;
            }
            const std::string& value = item.valueAsString();
            if (value.empty()) {
                // One empty value abandons the whole collection, so the load handler emits a
                // failed state and no partial list.
                throw LWException("Empty category in preset: " + preset.toString());
            }
            // Capitalising comes before the duplicate search, so "user" and "User" end up as one
            // entry.
            Category category{unicodeCapitalised(value)};
            if (std::find(categories.begin(), categories.end(), category) == categories.end()) {
                categories.push_back(std::move(category));
            }
        }
    }
    return categories;
}

CategoryBloc::CategoryBloc(std::shared_ptr<PresetBloc> presetBloc,
                           std::shared_ptr<IPresetMetadataRepository> repository)
    : Bloc<CategoryStatePtr>(std::make_shared<CategoryInitialState>()),
      m_presetBloc(std::move(presetBloc)),
      m_repository(std::move(repository)) {
    on<CategoryLoad>([](const CategoryLoad& event, Emit& emit) -> Task<void> {
        try {
            std::vector<Category> categories = getCategories(*event.presets);
            std::sort(categories.begin(), categories.end(),
                      [](const Category& a, const Category& b) { return a.name < b.name; });
            // Taken before the move below, which gives the vector away while the log line still
            // needs its size.
            const std::size_t count = categories.size();
            emit(std::make_shared<CategoryLoadedState>(std::move(categories)));
            Logger::instance().info(LogModule::preset, "Loaded " + std::to_string(count) + " Categories!");
        } catch (...) {
            emit(std::make_shared<CategoryFailedState>(Error(std::current_exception()), StackTrace::current()));
        }
        // Makes the lambda a coroutine, although nothing in it is awaited.
        co_return;
    });

    if (const auto* selected = dynamic_cast<const PresetSelectedState*>(m_presetBloc->state().get())) {
        add(CategoryLoad(selected->presets));
    }
    // The callback holds a bare this, so the subscription must be cancelled before the bloc is
    // gone; the destructor does that through close().
    m_subscription = m_repository->dataStream().listen([this](const PresetListView& presets) {
        if (!presets->empty()) {
            add(CategoryLoad(presets));
        }
    });
}

CategoryBloc::~CategoryBloc() { close(); }

void CategoryBloc::close() { m_subscription.cancel(); }

}  // namespace lw
