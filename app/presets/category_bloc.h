#pragma once

// The categories of the current preset list ("Factory", "User"), sorted for the preset
// screens, which list the presets grouped under them. They are rebuilt from the whole list
// whenever it changes; an empty list leaves the last categories in place.

#include <memory>
#include <source_location>
#include <string>
#include <vector>

#include "presets/preset_bloc.h"
#include "services/bloc.h"
#include "services/lorewell_bloc_observer.h"

namespace lw {

inline constexpr const char* kCategoryBlocLabel = "Bloc:CategoryBloc";

// The category texts the tag check knows.
enum class LWCategory { unknown, factory, user };
// "LWCategory." + the member's name.
std::string toString(LWCategory category);

struct Category {
    // The capitalised value of a "category" tag.
    std::string name;
    bool operator==(const Category& other) const = default;
};

struct CategoryEvent : LWBaseEvent {
    explicit CategoryEvent(std::source_location where = std::source_location::current())
        : LWBaseEvent(kCategoryBlocLabel, where) {}
};

struct CategoryLoad : CategoryEvent {
    explicit CategoryLoad(PresetListView presets, std::source_location where = std::source_location::current())
        : CategoryEvent(where), presets(std::move(presets)) {}
    PresetListView presets;
};

struct CategoryState : LWBaseState {
    explicit CategoryState(std::source_location where = std::source_location::current())
        : LWBaseState(kCategoryBlocLabel, where) {}
};

struct CategoryInitialState : CategoryState {
    explicit CategoryInitialState(std::source_location where = std::source_location::current())
        : CategoryState(where) {}
};

struct CategoryAnyLoadedState : CategoryState {
    using CategoryState::CategoryState;
};

struct CategoryLoadedState : CategoryAnyLoadedState {
    explicit CategoryLoadedState(std::vector<Category> categories,
                                 std::source_location where = std::source_location::current())
        : CategoryAnyLoadedState(where), categories(std::move(categories)) {}
    std::vector<Category> categories;
};

struct CategoryFailedState : CategoryState, LWErrorStateMixin {
    CategoryFailedState(Error error, StackTrace stack, std::source_location where = std::source_location::current())
        : CategoryState(where) {
        setError(std::move(error), std::move(stack));
    }
};

using CategoryStatePtr = std::shared_ptr<const CategoryState>;

// The categories of the presets in order of first appearance, unsorted. An empty
// "category" value fails with an LWException.
std::vector<Category> getCategories(const std::vector<Preset>& presets);

class CategoryBloc : public Bloc<CategoryStatePtr> {
public:
    CategoryBloc(std::shared_ptr<PresetBloc> presetBloc, std::shared_ptr<IPresetMetadataRepository> repository);
    ~CategoryBloc() override;

    void close();

private:
    std::shared_ptr<PresetBloc> m_presetBloc;
    std::shared_ptr<IPresetMetadataRepository> m_repository;
    Subscription m_subscription;
};

}  // namespace lw
