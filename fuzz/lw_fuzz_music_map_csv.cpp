// The music-map table of a content package: strict UTF-8, then the CSV rows.

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <exception>

#include "catalogue/loc_sit_music_map_csv.h"
#include "fuzz_app.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    lw_fuzz::initAppOnce();
    try {
        (void)lw::LWMapCsv::parseBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    } catch (const std::exception&) {
    }
    return 0;
}
