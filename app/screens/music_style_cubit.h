#pragma once

#include <QStringList>

#include "services/bloc.h"

namespace lw {

// The names of the music styles the soundboard may filter by. The root provides it empty:
// no screen on this platform offers a style filter yet, but pages below the root read it by
// type, so it has to exist there.
class MusicStyleCubit : public Cubit<QStringList> {
public:
    explicit MusicStyleCubit(QStringList names) : Cubit(std::move(names)) {}
};

}  // namespace lw
