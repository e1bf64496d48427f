#pragma once

// Single model objects for test code, the folder of the developer tests' audio files,
// and free routines that build region and allow-zone lists in memory.

#include <memory>
#include <string>

namespace Vyx::Cre {

class VyxBankOggFile;
class VyxModule;
class VyxPage;
class VyxPattern;

// Each with its id set and a fresh random identifier.
std::shared_ptr<VyxPage> createPage(const std::string& id);
std::shared_ptr<VyxModule> createModule(const std::string& id);
std::shared_ptr<VyxPattern> createPattern(const std::string& id);
// An Ogg bank on a file of the test resources folder; no id.
std::shared_ptr<VyxBankOggFile> createBank(const std::string& fileName);

// The folder that holds the developer tests' Ogg files ("median_test.ogg",
// "layer.ogg"). Fixed at build time; a test driver that generates the files
// elsewhere points the tests there first.
const std::string& getTestResourcesFolder();
void setTestResourcesFolder(const std::string& folder);
std::string getTestResourcePath(const std::string& fileName);

void testRegions();
void regionsTest();
void testRegion1();
void testRegion2();
void testRegion3();
void testRegion4();
void testAllowZones();
void testAllowZone1();

}  // namespace Vyx::Cre
