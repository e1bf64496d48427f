#include "render/vyx_transition.h"

namespace Vyx::Cre {

std::ostream& operator<<(std::ostream& stream, const VyxTransition& transition) {
    stream << "{Transition: ";
    if (transition.type == VyxTransition::Adaptive) {
        stream << (transition.fast ? "AdaptiveFast" : "Adaptive");
    } else if (transition.type == VyxTransition::Instant) {
        stream << "Instant:"
               << "fade:" << transition.fadeSamples();
    }
    stream << "}";
    return stream;
}

}  // namespace Vyx::Cre
