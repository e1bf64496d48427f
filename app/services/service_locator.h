#pragma once

// The typed service locator: services are created once, registered by their type in the
// start-up order and looked up by that type. Everything runs on the application's event
// loop.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <typeindex>

#include "services/lw_exceptions.h"
#include "services/type_name.h"

namespace lw {

class ServiceLocator {
public:
    static ServiceLocator& instance() {
        static ServiceLocator locator;
        return locator;
    }

    // Registers `service` under T, replacing an earlier registration.
    template <class T>
    void registerSingleton(std::shared_ptr<T> service) {
        m_services[std::type_index(typeid(T))] = std::move(service);
    }

    template <class T>
    bool isRegistered() const {
        return m_services.count(std::type_index(typeid(T))) != 0;
    }

    // Fails with an LWException when nothing is registered under T.
    template <class T>
    std::shared_ptr<T> get() const {
        auto it = m_services.find(std::type_index(typeid(T)));
        if (it == m_services.end()) {
            throw LWException("Object/factory with type " + typeName(typeid(T)) +
                              " is not registered inside ServiceLocator");
        }
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    template <class T>
    void unregister() {
        m_services.erase(std::type_index(typeid(T)));
    }

    // Tests: forgets every registration.
    void reset() { m_services.clear(); }

private:
    std::map<std::type_index, std::any> m_services;
};

}  // namespace lw
