/*
 * Derives an application-specific device id from the machine id and gathers facts about the
 * computer for callers to query. DeviceInfoProviderFactory::create runs the whole path:
 * readLinuxDeviceInfo reads the sources once, and the resulting snapshot moves into a
 * LinuxDeviceInfoProvider. The provider's constructor also fills the process-wide DeviceIdStorage
 * when that is still empty, and deviceId() prefers the stored id over the snapshot. Memory figures
 * are the exception to the snapshot, being queried anew on each deviceInfo() call.
 */
#include "services/device_info.h"

#include <sys/sysinfo.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <thread>

#include "services/util.h"

namespace lw {

namespace {

// Fixed key of this application for deriving its id from the machine id.
constexpr unsigned char kApplicationKey[16] = {0x6c, 0x6f, 0x72, 0x65, 0x77, 0x65, 0x6c, 0x6c,
                                               0x2d, 0x64, 0x65, 0x76, 0x69, 0x63, 0x65, 0x01};

// A missing file, an empty first line and a blank first line all give nullopt, so callers need a
// single fallback for all three. A first line of "  abc " gives "abc".
std::optional<std::string> readFirstLine(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // The cast matters because std::isspace is undefined for negative char values, which bytes
    // above 0x7F can be.
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
        line.pop_back();
    }
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
        line.erase(line.begin());
    }
    if (line.empty()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

DeviceIdStorage& DeviceIdStorage::instance() {
    static DeviceIdStorage storage;
    return storage;
}

// A failed sysinfo call yields zeros for both figures rather than an error.
MemoryStatus queryMemoryStatus() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) {
        return {};
    }
    // sysinfo counts memory in units of mem_unit bytes: a totalram of 1000 with a unit of 4096
    // means 4,096,000 bytes. The counts are widened to 64 bits before the arithmetic, as unsigned
    // long may have only 32.
    const std::uint64_t unit = info.mem_unit;
    return MemoryStatus{static_cast<std::uint64_t>(info.totalram) * unit,
                        (static_cast<std::uint64_t>(info.freeram) + info.freeswap) * unit};
}

std::optional<std::string> applicationSpecificMachineId(const std::string& machineId) {
    // This must precede fromHex, which skips characters that are not hex digits and would quietly
    // produce a shorter key. Exactly 32 digits give the 16 key bytes; the dashed 36-character form
    // is refused.
    if (machineId.size() != 32 ||
        !std::all_of(machineId.begin(), machineId.end(), [](unsigned char c) { return std::isxdigit(c); })) {
        return std::nullopt;
    }
    // The machine id is the HMAC key and the application constant is the message. Swapping them,
    // or changing the constant, would give every machine a new id.
    const QByteArray key = QByteArray::fromHex(QByteArray::fromStdString(machineId));
    const QByteArray message(reinterpret_cast<const char*>(kApplicationKey), sizeof kApplicationKey);
    // SHA-256 yields 32 bytes; a UUID holds 16, so the first half is kept.
    QByteArray digest = QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).left(16);
    // Shape it as a version-4 UUID.
    digest[6] = static_cast<char>((digest[6] & 0x0F) | 0x40);
    // The low six bits survive and the top two become binary 10, so 0xFF turns into 0xBF. Byte 6
    // above likewise keeps its low half, 0xA7 turning into 0x47.
    digest[8] = static_cast<char>((digest[8] & 0x3F) | 0x80);
    // The 16 bytes become 32 digits, cut at 8, 12, 16 and 20. Byte 6 therefore opens the third
    // group and byte 8 the fourth.
    const std::string hex = digest.toHex().toStdString();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20, 12);
}

LinuxDeviceInfo readLinuxDeviceInfo(const DeviceInfoSources& sources) {
    LinuxDeviceInfo info;
    std::optional<std::string> machineId = readFirstLine(sources.machineIdPath);
    // The fallback is tried only when the first path gives no text. A first file with malformed
    // text is not replaced by it; systemGuid then stays empty.
    if (!machineId) {
        machineId = readFirstLine(sources.fallbackMachineIdPath);
    }
    if (machineId) {
        info.systemGuid = applicationSpecificMachineId(*machineId);
    }
    const std::optional<std::string> product = readFirstLine(sources.dmiDirectory + "/product_name");
    const std::optional<std::string> vendor = readFirstLine(sources.dmiDirectory + "/sys_vendor");
    const std::string host = QSysInfo::machineHostName().toStdString();
    // DMI files that are absent or unreadable become "unknown" instead of dropping their entry.
    // hardware_concurrency may return 0 when the count cannot be determined, hence the minimum of
    // 1. deviceModel() depends on the "model" key being spelled as it is here.
    info.entries = {
        {"computerName", host},
        {"hostName", host},
        {"arch", QSysInfo::currentCpuArchitecture().toStdString()},
        {"model", product.value_or("unknown")},
        {"vendor", vendor.value_or("unknown")},
        {"kernelVersion", QSysInfo::kernelVersion().toStdString()},
        {"osRelease", QSysInfo::prettyProductName().toStdString()},
        {"activeCPUs", std::to_string(std::max(1u, std::thread::hardware_concurrency()))},
        {"systemGUID", info.systemGuid.value_or("unknown")},
    };
    return info;
}

// The first provider decides the held id, even when that id is "unknown". Later providers leave it
// alone until DeviceIdStorage::reset() is called.
LinuxDeviceInfoProvider::LinuxDeviceInfoProvider(LinuxDeviceInfo info, std::function<MemoryStatus()> memory)
    : m_info(std::move(info)), m_memory(std::move(memory)) {
    if (!DeviceIdStorage::instance().deviceId()) {
        DeviceIdStorage::instance().setDeviceId(m_info.systemGuid.value_or("unknown"));
    }
}

std::string LinuxDeviceInfoProvider::deviceId() const {
    if (const auto& held = DeviceIdStorage::instance().deviceId()) {
        return *held;
    }
    // Reached when the storage was reset after this provider was constructed; the storage is not
    // refilled here.
    return m_info.systemGuid.value_or("unknown");
}

// Gives an empty string when the entries were built without a "model" key.
std::string LinuxDeviceInfoProvider::deviceModel() const {
    for (const auto& [key, value] : m_info.entries) {
        if (key == "model") {
            return value;
        }
    }
    return {};
}

TextMap LinuxDeviceInfoProvider::deviceInfo() const {
    // Works on a copy, so repeated calls do not pile up memory entries in the snapshot. An empty
    // memory function counts as zero bytes.
    TextMap info = m_info.entries;
    const MemoryStatus memory = m_memory ? m_memory() : MemoryStatus{};
    info.emplace_back("Total physical memory", formatBytes(static_cast<std::int64_t>(memory.totalPhysical)));
    info.emplace_back("Free physical memory ", formatBytes(static_cast<std::int64_t>(memory.freeVirtual)));
    return info;
}

DeviceInfoProviderFactory& DeviceInfoProviderFactory::instance() {
    static DeviceInfoProviderFactory factory;
    return factory;
}

// The sources are taken by value so that the coroutine frame owns them. provider() holds null
// until this body has run once, and each further run replaces the provider; holders of the earlier
// shared_ptr keep theirs alive.
Task<std::shared_ptr<IDeviceInfoProvider>> DeviceInfoProviderFactory::create(DeviceInfoSources sources) {
    m_provider = std::make_shared<LinuxDeviceInfoProvider>(readLinuxDeviceInfo(sources));
    co_return m_provider;
}

}  // namespace lw
