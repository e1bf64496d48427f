#include "screens/edit_mode_bloc.h"

namespace lw {

std::string EditModeState::toString() const {
    return std::string("EditModeState(isEditMode: ") + (isEditMode ? "true" : "false") +
           ", errorMsg: " + errorMsg.value_or("null") + ")";
}

EditModeBloc::EditModeBloc() : Bloc(std::make_shared<const EditModeState>()) {
    on<EditModeSet>([this](const EditModeSet&, Emit& emit) -> Task<void> {
        auto next = std::make_shared<EditModeState>(*state());
        next->isEditMode = !state()->isEditMode;
        emit(std::move(next));
        co_return;
    });
}

LocalPtr EditModeBloc::getLocalAtPositionIndex(std::int64_t) const { return nullptr; }

SoundPtr EditModeBloc::getSoundAtPositionIndex(std::int64_t) const { return nullptr; }

}  // namespace lw
