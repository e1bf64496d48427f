#pragma once

// The typed service locator: services are created once, registered by their type in the
// start-up order and looked up by that type. Everything runs on the application's event
// loop.

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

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
        const std::type_index type(typeid(T));
        m_factories.erase(type);
        m_services[type] = std::move(service);
        noteRegistration(typeName(typeid(T)));
    }

    // Registers a creation function under T that runs at the first lookup; its result is
    // kept and handed out from then on.
    template <class T>
    void registerLazySingleton(std::function<std::shared_ptr<T>()> create) {
        const std::type_index type(typeid(T));
        m_services.erase(type);
        m_factories[type] = [create = std::move(create)]() -> std::any { return create(); };
        noteRegistration(typeName(typeid(T)));
    }

    template <class T>
    bool isRegistered() const {
        const std::type_index type(typeid(T));
        return m_services.count(type) != 0 || m_factories.count(type) != 0;
    }

    // Whether a lazy registration under T has created its instance (true for eager ones).
    template <class T>
    bool isReady() const {
        return m_services.count(std::type_index(typeid(T))) != 0;
    }

    // Fails with an LWException when nothing is registered under T.
    template <class T>
    std::shared_ptr<T> get() {
        const std::type_index type(typeid(T));
        auto it = m_services.find(type);
        if (it == m_services.end()) {
            auto factory = m_factories.find(type);
            if (factory == m_factories.end()) {
                throw LWException("Object/factory with type " + typeName(typeid(T)) +
                                  " is not registered inside ServiceLocator");
            }
            // The creation function may itself look services up: take it out first.
            auto create = std::move(factory->second);
            m_factories.erase(factory);
            it = m_services.emplace(type, create()).first;
        }
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    template <class T>
    void unregister() {
        m_services.erase(std::type_index(typeid(T)));
        m_factories.erase(std::type_index(typeid(T)));
    }

    // The registered types' names in the order of their first registration.
    const std::vector<std::string>& registrationOrder() const { return m_order; }

    // Tests: forgets every registration.
    void reset() {
        m_services.clear();
        m_factories.clear();
        m_order.clear();
    }

private:
    void noteRegistration(std::string name) {
        for (const auto& known : m_order) {
            if (known == name) {
                return;
            }
        }
        m_order.push_back(std::move(name));
    }

    std::map<std::type_index, std::any> m_services;
    std::map<std::type_index, std::function<std::any()>> m_factories;
    std::vector<std::string> m_order;
};

}  // namespace lw
