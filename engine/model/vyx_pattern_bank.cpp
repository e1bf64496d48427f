// A pattern's audio: its first child, the bank object that names the clip.

#include "model/vyx_model.h"

#if __has_include("model/vyx_bank.h")
#include "model/vyx_bank.h"
#define VYX_HAVE_BANK_OBJECTS 1
#endif

namespace Vyx::Cre {

#ifdef VYX_HAVE_BANK_OBJECTS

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

#else

// Until the bank objects are part of the build a pattern has no audio.
std::shared_ptr<VyxBank> VyxPattern::getBank() const { return {}; }
VyxSourceReader* VyxPattern::createReader() const { return nullptr; }

#endif

}  // namespace Vyx::Cre
