#pragma once

// A plug-in's parameter set indexed by id. The group refers to parameters that the
// plug-in holds as members; it owns none of them. Lookups are lock- and
// allocation-free.

#include <array>
#include <cstdint>

#include "dsp/vyx_render_parameter.h"

namespace Vyx::Cre {

class VyxRenderParameterGroupI {
public:
    virtual ~VyxRenderParameterGroupI() = default;
    virtual VyxRenderParameterI* findById(int32_t id) const = 0;
    virtual int32_t count() const = 0;
};

template <typename T, int32_t N>
class VyxRenderParameterGroupArray : public VyxRenderParameterGroupI {
public:
    // Stores the parameter in the slot of its own id.
    void add(T* parameter) {
        const int32_t id = parameter->getId();
        if (id >= 0 && id < N) m_slots[static_cast<size_t>(id)] = parameter;
    }

    VyxRenderParameterI* findById(int32_t id) const override {
        if (id < 0 || id >= N) return nullptr;
        return m_slots[static_cast<size_t>(id)];
    }

    int32_t count() const override { return N; }

private:
    std::array<T*, static_cast<size_t>(N)> m_slots{};
};

}  // namespace Vyx::Cre
