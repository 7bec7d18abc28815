#pragma once
// The add-printer dialog without its window: the check of a typed address
// (resolve it, ask the printer list for the printer there) and what the
// dialog shows and allows afterwards.
//
// A check resolves the text as a host name or a dotted IPv4 address; a
// text that does not resolve is refused with "\"%s\" is not a valid
// hostname or IP address" and nothing is probed. Otherwise the finder asks
// the printer list (a listed network printer at exactly that text, else the
// printer that answers a search sent there, not added to the list). A found
// printer shows its Name, the resolved dotted address and its Type; "&Add"
// is allowed only when its type is supported. No answer: "Could not
// connect to printer at that address".
//
// Threads: main thread only; a check blocks (the resolver and the search
// end within the printer library's discovery wait).

#include <functional>
#include <memory>
#include <string>

#include "printers/printer_info.h"

namespace Velbrook {

class AddPrinterPresenter {
public:
    class View {
    public:
        virtual ~View();
        virtual void SetBusy(bool busy) = 0;
        virtual void EnableCheck(bool enable) = 0;
        virtual void EnableAdd(bool enable) = 0;
        virtual void ShowPrinter(const std::string& name, const std::string& address, const std::string& type) = 0;
        // A refusal shown to the operator (the toolkit's error log).
        virtual void ReportError(const std::string& text) = 0;
    };

    // The dotted IPv4 address of a host text; false when it does not
    // resolve.
    using Resolver = std::function<bool(const std::string& text, std::string& dotted)>;
    // The printer at an address text; null when none answers.
    using Finder = std::function<Printer::InfoPtr(const std::string& text)>;

    // The system's resolver: empty and blank texts and all-numeric texts
    // that are no dotted address never reach the name service.
    static bool ResolveAddress(const std::string& text, std::string& dotted);
    static Printer::InfoPtr FindInList(const std::string& text);

    explicit AddPrinterPresenter(View& view, Resolver resolver = ResolveAddress, Finder finder = FindInList);

    // "&Check" (or Enter in the address field).
    void Check(const std::string& text);
    // The printer of the last check that found one; null when none.
    Printer::InfoPtr GetPrinter() const { return m_printer; }

private:
    View& m_view;
    Resolver m_resolver;
    Finder m_finder;
    Printer::InfoPtr m_printer;
};

} // namespace Velbrook
