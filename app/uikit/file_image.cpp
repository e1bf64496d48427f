/*
 * Reads a file whole through OwnFiles and decodes the bytes in place; a failed read or decode
 * yields a null image.
 */
#include "uikit/file_image.h"

#include <QByteArray>

#include "services/own_files.h"

namespace lw {

QImage readFileImage(const std::string& path, std::size_t maxBytes) {
    const OwnFiles::OwnFileBytes read = OwnFiles::readWhole(path, maxBytes);
    if (!read.bytes) return QImage();
    return QImage::fromData(QByteArray::fromRawData(read.bytes->data(), static_cast<qsizetype>(read.bytes->size())));
}

}  // namespace lw
