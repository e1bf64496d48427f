#pragma once

#include <memory>
#include <vector>

#include "bridge/vyx_identity_objects.h"

namespace lw {

// Every engine playback the soundboard has made, of every kind (locations, sounds, music,
// ambiences): what stopping the soundboard fades out and what a preset change stops.
class ISoundboardPlaybacks {
public:
    virtual ~ISoundboardPlaybacks() = default;
    virtual std::vector<std::shared_ptr<VyxPagePlayback>> allPlaybacks() const = 0;
};

}  // namespace lw
