/*
 * Makes model objects for tests and keeps the folder their audio files are read from. createPage,
 * createModule and createPattern share one template; createBank builds its path from the folder
 * string, which setTestResourcesFolder replaces, so the folder has to be set before a bank is
 * created. The region and zone routines fill local lists and drop them on return.
 */
#include "selftest/vyx_test_builders.h"

#include <initializer_list>
#include <utility>

#include "foundation/vyx_uuid.h"
#include "model/vyx_bank.h"
#include "model/vyx_loop.h"
#include "model/vyx_model.h"

#ifndef VYX_TEST_RESOURCES_FOLDER
#define VYX_TEST_RESOURCES_FOLDER "test_resources"
#endif

namespace Vyx::Cre {

namespace {

// Model needs setId and setUuid. Two calls with the same id still give objects with different
// identifiers.
template <typename Model>
std::shared_ptr<Model> createModel(const std::string& id) {
    auto model = std::make_shared<Model>();
    model->setId(id);
    model->setUuid(VyxUuid::create());
    return model;
}

std::string& testResourcesFolder() {
    // Set from the macro at the first call and then shared by getter, setter and path builder, so
    // the reference from getTestResourcesFolder shows later changes too.
    static std::string folder = VYX_TEST_RESOURCES_FOLDER;
    return folder;
}

// Zero-length regions at (position, group).
void buildRegions(std::initializer_list<std::pair<uint64_t, uint8_t>> entries) {
    VyxRegions regions;
    for (const auto& [position, group] : entries) regions.push_back(VyxRegion(position, position, group));
}

}  // namespace

std::shared_ptr<VyxPage> createPage(const std::string& id) { return createModel<VyxPage>(id); }

std::shared_ptr<VyxModule> createModule(const std::string& id) { return createModel<VyxModule>(id); }

std::shared_ptr<VyxPattern> createPattern(const std::string& id) { return createModel<VyxPattern>(id); }

std::shared_ptr<VyxBankOggFile> createBank(const std::string& fileName) {
    auto bank = std::make_shared<VyxBankOggFile>(getTestResourcePath(fileName));
    bank->setUuid(VyxUuid::create());
    return bank;
}

const std::string& getTestResourcesFolder() { return testResourcesFolder(); }

void setTestResourcesFolder(const std::string& folder) { testResourcesFolder() = folder; }

// Adds the slash itself, so a folder is given without one: "test_resources" and "layer.ogg" give
// "test_resources/layer.ogg".
std::string getTestResourcePath(const std::string& fileName) { return testResourcesFolder() + "/" + fileName; }

void testRegions() {}

void regionsTest() {
    testRegion1();
    testRegion2();
    testRegion3();
    testRegion4();
}

void testRegion1() { buildRegions({{0, 0}, {1, 0}, {3, 0}}); }

void testRegion2() { buildRegions({{0, 1}, {1, 1}, {2, 1}}); }

void testRegion3() { buildRegions({{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}); }

void testRegion4() { buildRegions({{0, 0}, {1, 0}, {1, 1}, {2, 1}}); }

void testAllowZones() { testAllowZone1(); }

void testAllowZone1() {
    VyxAllowZones zones;
    for (uint64_t position : {0u, 1u, 2u}) {
        VyxAllowZone zone(position, position);
        zone.group = 0;
        zone.length = 0;
        zones.push_back(zone);
    }
}

}  // namespace Vyx::Cre
