// A bank file: the IFF container reader and the bank's header, index and binary chunks.

#include <cstddef>
#include <cstdint>

#include "foundation/vyx_platform.h"
#include "fuzz_files.h"
#include "serialization/vyx_bank_file.h"

using namespace Vyx::Cre;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VyxPlatform::startup(VyxPlatformConfig());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = lw_fuzz::scratch().write("input.vyxb", data, size).string();
    VyxBankFileReaderIff reader;
    (void)reader.read(path);
    return 0;
}
