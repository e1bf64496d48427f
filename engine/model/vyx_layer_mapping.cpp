/*
 * Keeps a mapping's layer ids unique and in insertion order, with a linear search per added id.
 */
#include "model/vyx_layer_mapping.h"

#include <algorithm>

namespace Vyx::Cre {

void VyxLayerMapping::addLayer(const std::string& id) {
    if (id.empty()) return;
    if (std::find(m_layers.begin(), m_layers.end(), id) != m_layers.end()) return;
    m_layers.push_back(id);
}

}  // namespace Vyx::Cre
