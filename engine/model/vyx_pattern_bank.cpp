// A pattern's audio: its first child, the bank object that names the clip.

#include "model/vyx_bank.h"
#include "model/vyx_model.h"

namespace Vyx::Cre {

std::shared_ptr<VyxBank> VyxPattern::getBank() const {
    VyxBasePtr first = getAt(0);
    if (!first || first->getType() != Type::Bank) return {};
    return std::static_pointer_cast<VyxBank>(first);
}

VyxSourceReader* VyxPattern::createReader() const {
    auto bank = getBank();
    return bank ? bank->createReader() : nullptr;
}

bool add(const std::shared_ptr<VyxPattern>& pattern, const std::shared_ptr<VyxBankFile>& bank) {
    if (!pattern || !pattern->VyxBase::add(bank)) return false;
    bank->setParent(pattern);
    return true;
}

}  // namespace Vyx::Cre
