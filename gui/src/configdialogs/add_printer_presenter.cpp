/*
 * Checks the address a user typed and reports the printer found there to a view. Check first runs
 * the resolver, which turns the text into a dotted IPv4 address, and then the finder, which gets
 * the original text and returns the printer. Both are passed in as functions, so the sequence can
 * run without network or window; ResolveAddress and FindInList fit these roles. The printer of the
 * last successful check stays in m_printer.
 */
#include "gui/configdialogs/add_printer_presenter.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "configdialogs_text.h"
#include "widgets/indexed_class_listing.h"

namespace Velbrook {

AddPrinterPresenter::View::~View() = default;

bool AddPrinterPresenter::ResolveAddress(const std::string& text, std::string& dotted)
{
    if (text.empty() || std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; }))
        return false;
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
        // Digits and dots only: an address that is none ("999.1.1.1"), no
        // name to look up.
        if (std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
            return false;
        addrinfo hints{};
        // Restricting the answer to IPv4 is what makes the cast to sockaddr_in below valid. Naming
        // one socket type avoids the same address being listed once per type.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* result = nullptr;
        if (getaddrinfo(text.c_str(), nullptr, &hints, &result) != 0 || !result)
            return false;
        // The address must be copied out before the result list is freed.
        address = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
        freeaddrinfo(result);
    }
    char buffer[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address, buffer, sizeof buffer))
        return false;
    dotted = buffer;
    return true;
}

Printer::InfoPtr AddPrinterPresenter::FindInList(const std::string& text)
{
    return Printer::Info::FindOrAddByAddress(text, std::string(), false);
}

AddPrinterPresenter::AddPrinterPresenter(View& view, Resolver resolver, Finder finder)
    : m_view(view), m_resolver(std::move(resolver)), m_finder(std::move(finder))
{
}

void AddPrinterPresenter::Check(const std::string& text)
{
    m_view.SetBusy(true);
    m_view.EnableCheck(false);
    m_view.EnableAdd(false);
    // The old printer is dropped before the lookup, so a failed check cannot leave the previous
    // one behind.
    m_printer.reset();
    m_view.ShowPrinter(std::string(), std::string(), std::string());
    std::string dotted;
    if (!m_resolver(text, dotted)) {
        m_view.ReportError(FillLabelFormat(TrUtf8("\"%s\" is not a valid hostname or IP address"), text,
                                           std::string()));
    } else if (Printer::InfoPtr printer = m_finder(text)) {
        m_printer = printer;
        m_view.ShowPrinter(printer->InfoBase::GetName(), dotted, printer->GetTypeName());
        // An unsupported printer is still shown and kept in m_printer, but Add stays disabled.
        m_view.EnableAdd(printer->IsSupported());
    } else {
        m_view.ReportError(TrUtf8("Could not connect to printer at that address"));
    }
    m_view.EnableCheck(true);
    m_view.SetBusy(false);
}

} // namespace Velbrook
