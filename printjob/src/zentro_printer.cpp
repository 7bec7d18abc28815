// The defaults of the printer back-end interface and its layer accessors.
#include "printjob/zentro_printer.h"

namespace Velbrook {
namespace Zentro {

// The strings arrive by value and are moved into the members, so a caller that passes temporaries
// pays for no extra copy. Nothing is opened or contacted here.
ZentroPrinter::ZentroPrinter(std::string id, std::string name, std::string type, int32_t code,
                             int32_t connectionType, std::string connection)
    : m_ID(std::move(id)), m_Name(std::move(name)), m_Type(std::move(type)), m_code(code),
      m_connectionType(connectionType), m_Connection(std::move(connection))
{
}

ZentroPrinter::~ZentroPrinter() = default;

// From here to Log each operation ignores its arguments and reports ZENTROFAILED, so a back end
// that does not supply one shows up as failing instead of appearing to work. GetStatus leaves the
// caller's status as it was.
int32_t ZentroPrinter::Attach(const std::shared_ptr<Progress::Worker>&) { return ZENTROFAILED; }
int32_t ZentroPrinter::Detach() { return ZENTROFAILED; }
int32_t ZentroPrinter::ReservedA() { return ZENTROFAILED; }
int32_t ZentroPrinter::GetStatus(PrinterStatus&) { return ZENTROFAILED; }
int32_t ZentroPrinter::StartJob() { return ZENTROFAILED; }
int32_t ZentroPrinter::Connect(const PrinterJobOptions&) { return ZENTROFAILED; }
int32_t ZentroPrinter::EndJob() { return ZENTROFAILED; }
int32_t ZentroPrinter::OpenLayerFile(const std::wstring&) { return ZENTROFAILED; }
int32_t ZentroPrinter::SendLayer(int32_t, const std::shared_ptr<Progress::Worker>&) { return ZENTROFAILED; }
int32_t ZentroPrinter::CloseLayerFile() { return ZENTROFAILED; }
int32_t ZentroPrinter::ReservedB() { return ZENTROFAILED; }
int32_t ZentroPrinter::ReservedC(int32_t) { return ZENTROFAILED; }
int32_t ZentroPrinter::ReservedD() { return ZENTROFAILED; }
int32_t ZentroPrinter::Log(const std::string&) { return ZENTROFAILED; }
// Gives 0 for an empty list, not a failure code; valid layer indexes run from 0 to this count
// minus one.
int32_t ZentroPrinter::LayerCount() { return static_cast<int32_t>(m_layers.size()); }

const LayerRecord* ZentroPrinter::Layer(int32_t index) const
{
    // The sign is tested before the cast to an unsigned type. With three layers, index 2 gives the
    // last one, while 3 and -1 give null.
    if (index < 0 || static_cast<std::size_t>(index) >= m_layers.size())
        return nullptr;
    // The pointer leads into m_layers, so use it before that list changes.
    return &m_layers[static_cast<std::size_t>(index)];
}

int32_t ZentroPrinter::GetLayerColors(int32_t index, std::vector<std::string>& colors)
{
    // Cleared before the lookup, so a bad index returns 1 with an empty list and not the caller's
    // old colours.
    colors.clear();
    const LayerRecord* r = Layer(index);
    if (!r)
        return 1;
    colors = r->Colors;
    return 0;
}

int32_t ZentroPrinter::GetLayerDots(int32_t index, uint32_t& hdots, uint32_t& vdots)
{
    // Both outputs are zeroed first, as in the other getters, so a failed lookup leaves no stale
    // numbers behind.
    hdots = vdots = 0;
    const LayerRecord* r = Layer(index);
    if (!r)
        return 1;
    hdots = r->HDots;
    vdots = r->VDots;
    return 0;
}

int32_t ZentroPrinter::GetLayerCounters(int32_t index, uint64_t& a, uint64_t& b)
{
    a = b = 0;
    const LayerRecord* r = Layer(index);
    if (!r)
        return 1;
    a = r->CounterA;
    b = r->CounterB;
    return 0;
}

int32_t ZentroPrinter::GetLayerCountersB(int32_t index, uint64_t& a, uint64_t& b)
{
    // Gives the same pair as GetLayerCounters, with the same zeroing and return codes.
    return GetLayerCounters(index, a, b);
}

int32_t ZentroPrinter::GetLayerBits(int32_t index, uint32_t& bits)
{
    bits = 0;
    const LayerRecord* r = Layer(index);
    if (!r)
        return 1;
    bits = r->BitsPerPixel;
    return 0;
}

int32_t ZentroPrinter::GetLayerValue(int32_t index, uint32_t& value)
{
    value = 0;
    const LayerRecord* r = Layer(index);
    if (!r)
        return 1;
    value = r->Value;
    return 0;
}

} // namespace Zentro
} // namespace Velbrook
