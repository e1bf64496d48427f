// A project document as the engine loads it: through the file provider, from a project
// folder of the resources directory, with the bank its patterns name beside it.

#include <cstddef>
#include <cstdint>

#include "foundation/vyx_filesystem_handler.h"
#include "foundation/vyx_platform.h"
#include "fuzz_files.h"
#include "model/vyx_model.h"
#include "resources/vyx_resource_provider_file.h"

using namespace Vyx::Cre;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VyxPlatform::startup(VyxPlatformConfig());
    VyxPlatform::getCurrent()->getFilesystemHandler()->setResourcesDirectory(lw_fuzz::scratch().root().string());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::scratch().write("demo/project.vyxmodel", data, size);
    VyxResourceProviderFile provider;
    if (std::shared_ptr<VyxProject> project = provider.loadProject("demo")) project->destroy();
    (void)provider.getAvailableProjectList();
    if (VyxBasePtr object = provider.loadObjects("demo/project.vyxmodel")) object->destroy();
    return 0;
}
