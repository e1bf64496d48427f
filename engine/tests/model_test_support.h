#pragma once

// Model objects for tests that only need an object of a class with a given id.

#include <memory>
#include <string>

namespace Vyx::Cre::testing {

template <typename T>
std::shared_ptr<T> makeModel(const std::string& id) {
    auto object = std::make_shared<T>();
    object->setId(id);
    return object;
}

}  // namespace Vyx::Cre::testing
