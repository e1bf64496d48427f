#include "render/vyx_transition.h"

namespace Vyx::Cre {

std::ostream& operator<<(std::ostream& stream, const VyxTransition& transition) {
    stream << "{Transition: ";
    if (transition.type == VyxTransition::Adaptive) {
        stream << (transition.fast ? "AdaptiveFast" : "Adaptive");
    } else if (transition.type == VyxTransition::Instant) {
        // The fade time as given, also when it is negative.
        stream << "Instant:"
               << "fade:" << static_cast<int64_t>(transition.fadeMs) * 48;
    }
    stream << "}";
    return stream;
}

}  // namespace Vyx::Cre
