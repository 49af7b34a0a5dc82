#pragma once

#include "import/CivilDate.h"

namespace tarnvale {

// A moment on the local clock, to the second.
struct LocalMoment {
    CivilDate date;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

LocalMoment NowLocal();

}  // namespace tarnvale
