/*
 * Maps each phase of the content update to a fixed text spelled like its enumerator.
 */
#include "menus/menu_hooks.h"

namespace lw {

std::string phaseName(IMenuContentUpdate::Phase phase) {
    switch (phase) {
        case IMenuContentUpdate::Phase::idle: return "idle";
        case IMenuContentUpdate::Phase::checkingPlan: return "checkingPlan";
        case IMenuContentUpdate::Phase::download: return "download";
        case IMenuContentUpdate::Phase::backgroundDownload: return "backgroundDownload";
        case IMenuContentUpdate::Phase::install: return "install";
        case IMenuContentUpdate::Phase::summary: return "summary";
        case IMenuContentUpdate::Phase::loading: return "loading";
        case IMenuContentUpdate::Phase::completed: return "completed";
    }
    // Reached only by a value outside the enumeration; without a default case, compilers can warn
    // when a new phase is missing above.
    return "unknown";
}

}  // namespace lw
