#pragma once
// Settings of the output back-ends, for the whole process: the swath
// back-end's keep-alive interval and the unit of its send back-off, the
// converter printers' TCP port, status wait and send wait, and the new
// printers one network search may add. The defaults are the printers' own
// values; tests shorten them.

#include <cstdint>

namespace Velbrook {
namespace Zentro {

struct BackendSettings {
    int keepAliveIntervalMs = 5000;   // between keep-alive frames of an idle network printer
    int backOffUnitMs = 1000;         // n-th empty send without a time-out waits n units (10 at most)
    std::uint16_t converterPort = 3782;
    int converterStatusWaitMs = 2000; // wait for a converter printer's connection to complete
    int converterSendWaitMs = 1000;   // a converter printer that takes nothing for this long: the send
                                      // answers what it wrote (the caller backs off or times out)
    int maxNewNetworkPrinters = 32;   // printers at addresses not known before that one network search
                                      // may add (the others are logged and left to later searches)
};

BackendSettings GetBackendSettings();
void SetBackendSettings(const BackendSettings& settings);

} // namespace Zentro
} // namespace Velbrook
