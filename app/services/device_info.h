#pragma once

// Device identity: the id held for this run and the platform's device information.
//
// The device id is derived from the machine id (/etc/machine-id) with a keyed hash, as
// the machine id itself must not leave the machine: the result is stable per machine
// and application but cannot be traced back to the machine id. The model is the DMI
// product name.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/task.h"
#include "services/text_map.h"

namespace lw {

class DeviceIdStorage {
public:
    static DeviceIdStorage& instance();

    const std::optional<std::string>& deviceId() const { return m_deviceId; }
    void setDeviceId(std::string id) { m_deviceId = std::move(id); }
    void reset() { m_deviceId.reset(); }

private:
    std::optional<std::string> m_deviceId;
};

class IDeviceInfoProvider {
public:
    virtual ~IDeviceInfoProvider() = default;
    virtual std::string deviceId() const = 0;
    virtual std::string deviceModel() const = 0;
    virtual TextMap deviceInfo() const = 0;
};

struct MemoryStatus {
    std::uint64_t totalPhysical = 0;
    std::uint64_t freeVirtual = 0;
};
MemoryStatus queryMemoryStatus();

// Where the device facts are read; tests point these at their own files.
struct DeviceInfoSources {
    std::string machineIdPath = "/etc/machine-id";
    std::string fallbackMachineIdPath = "/var/lib/dbus/machine-id";
    std::string dmiDirectory = "/sys/class/dmi/id";
};

struct LinuxDeviceInfo {
    TextMap entries;                        // includes "model"
    std::optional<std::string> systemGuid;  // the application-specific machine id
};

LinuxDeviceInfo readLinuxDeviceInfo(const DeviceInfoSources& sources = {});

// The application-specific id of a 32-hex-digit machine id, in 8-4-4-4-12 form; none for
// text that is not a machine id.
std::optional<std::string> applicationSpecificMachineId(const std::string& machineId);

class LinuxDeviceInfoProvider : public IDeviceInfoProvider {
public:
    explicit LinuxDeviceInfoProvider(LinuxDeviceInfo info, std::function<MemoryStatus()> memory = queryMemoryStatus);

    std::string deviceId() const override;
    std::string deviceModel() const override;
    TextMap deviceInfo() const override;

private:
    LinuxDeviceInfo m_info;
    std::function<MemoryStatus()> m_memory;
};

class DeviceInfoProviderFactory {
public:
    static DeviceInfoProviderFactory& instance();

    Task<std::shared_ptr<IDeviceInfoProvider>> create(DeviceInfoSources sources = {});
    const std::shared_ptr<IDeviceInfoProvider>& provider() const { return m_provider; }

private:
    std::shared_ptr<IDeviceInfoProvider> m_provider;
};

}  // namespace lw
