/*
 * Turns the selection manager's direct call into an event added to the skin holder; the call
 * returns nothing, so its outcome shows only in the states the holder emits.
 */
#pragma once

// The skin holder as the selection manager sees it.

#include <memory>
#include <optional>
#include <string>

#include "presets/selection_neighbours.h"
#include "presets/skin_bloc.h"

namespace lw {

class SkinBlocApplier : public ISkinApplier {
public:
    explicit SkinBlocApplier(std::shared_ptr<SkinBloc> skinBloc) : m_skinBloc(std::move(skinBloc)) {}

    void applyByProductionCode(const std::optional<std::string>& skinAliasProductionCode) override {
        m_skinBloc->add(SkinApplyByProductionCode(skinAliasProductionCode));
    }

private:
    std::shared_ptr<SkinBloc> m_skinBloc;
};

}  // namespace lw
