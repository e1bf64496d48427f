/*
 * Adapts the edit mode bloc to the interface the slot editor works against. Reads go straight to
 * the bloc, while edits are added to it as events, so a changed slot shows up through the bloc's
 * state stream.
 */
#pragma once

// The slot editor's view of the soundboard's edit mode holder.

#include <memory>

#include "screens/edit_mode_bloc.h"
#include "screens/slot_edit_target.h"

namespace lw {

class EditModeSlotEditTarget : public ISlotEditTarget {
public:
    // The bloc must not be null, because the methods dereference it unchecked.
    explicit EditModeSlotEditTarget(std::shared_ptr<EditModeBloc> bloc) : m_bloc(std::move(bloc)) {}
    LocalPtr getLocalAtPositionIndex(std::int64_t buttonIndex) const override {
        return m_bloc->getLocalAtPositionIndex(buttonIndex);
    }
    SoundPtr getSoundAtPositionIndex(std::int64_t buttonIndex) const override {
        return m_bloc->getSoundAtPositionIndex(buttonIndex);
    }
    void slotSelected(PanelType panel, std::int64_t buttonIndex, int catalogIndex,
                      const std::string& aliasProductionCode) override {
        m_bloc->add(EditModeSlotSelected(panel, buttonIndex, catalogIndex, aliasProductionCode));
    }
    void slotRemoved(PanelType panel, std::int64_t buttonIndex) override {
        m_bloc->add(EditModeSlotRemoved(panel, buttonIndex));
    }
    // The new state is dropped, so a listener has to fetch the slot again through the getters
    // above.
    Subscription listen(QObject* context, std::function<void()> onChange) override {
        return m_bloc->stream().listen(context, [onChange](const EditModeState&) { onChange(); });
    }

private:
    std::shared_ptr<EditModeBloc> m_bloc;
};

}  // namespace lw
