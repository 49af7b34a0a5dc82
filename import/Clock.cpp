/*
 * Reads the current local time and splits it into a CivilDate plus hour, minute and second. A date
 * outside years 1 to 9999 becomes the default day 1970-01-01.
 */
#include "import/Clock.h"

#include <ctime>

namespace tarnvale {

LocalMoment NowLocal() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    LocalMoment moment;
    moment.date = CivilDate::FromYmd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday)
                      .value_or(CivilDate());
    moment.hour = local.tm_hour;
    moment.minute = local.tm_min;
    moment.second = local.tm_sec;
    return moment;
}

}  // namespace tarnvale
