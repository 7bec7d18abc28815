#pragma once
// The status record a printer back-end fills when asked for its state.

#include <cstdint>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

namespace Velbrook {

struct PrinterStatus {
    enum StateCode : int32_t { kInvalid = 0, kUnreachable = 1, kReady = 2, kAttached = 3 };

    int32_t Code = 0;                  // the back-end's code
    std::string Type;                  // the back-end's type text
    int32_t State = kInvalid;
    boost::posix_time::ptime Time;     // UTC, whole seconds; not-a-date-time until set
    std::string Text;                  // not set by the back-ends
};

} // namespace Velbrook
