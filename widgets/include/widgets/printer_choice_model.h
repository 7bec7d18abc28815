#pragma once
// The printer choice without its window: which printers the drop-down list
// of printers offers, in which order, which one it selects after each
// change of the shared printer list, and how it follows that list.
//
// A printer is listed when it is enabled and supported (its type is a model
// of the model table). Print-to-file printers come first, by their
// file-printer index; the others follow by NickName compared upper-cased
// under the global locale, a prefix before the longer name; both sorts are
// stable. An item shows the NickName and carries the absolute value of the
// printer's instance number (copies of the list negate it).
//
// A rebuild keeps the selected printer, unless a requested ID (or Name;
// never the NickName) matches a listed printer: that printer is selected
// and the request cleared. Requests stay pending until they match. Without
// a match the first item is selected, unless the owner turned that off
// (SetSelectsFirst(false): a window that must never bind a printer the
// operator did not choose); the items then stay unselected. Every rebuild
// that selects queues the
// choice event through the view (SetChoiceTo), also when the printer stays
// the same; a rebuild with no printer leaves the view empty and disabled and
// sends no event.
//
// Threads: the model's receiver takes the printer-list messages on the
// message delivery thread; it stores a fresh deep copy of the list, hands it
// to the process's ink-set linking (applied to the shared list when that
// linked any printer) and posts the rebuild through MainThread::CallAfter.
// It never touches the model or the view: the posted action holds a weak
// reference to a token that the model drops when its owner's destruction
// begins (Detach), so a rebuild posted late does nothing. Everything else
// runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "printers/printer_info.h"

namespace Velbrook {

class PrinterChoiceModel {
public:
    // What the model needs of its window.
    class View {
    public:
        virtual ~View();
        // The selected item, -1 when none.
        virtual int GetSelectedItem() const = 0;
        // The instance number an item carries.
        virtual std::int32_t GetItemInstance(int index) const = 0;
        // Replaces every item (no selection afterwards).
        virtual void SetItems(const std::vector<std::string>& texts, const std::vector<std::int32_t>& instances) = 0;
        // Selects an item and queues its choice event (SetChoiceTo).
        virtual void SelectItem(int index) = 0;
        virtual void EnableView(bool enable) = 0;
        // False while the window does not exist yet: a rebuild then waits
        // for the next list.
        virtual bool IsShowing() const { return true; }
    };

    using Map = Printer::Info::Map;
    // The ink-set linking of the application: gives printers of the list
    // their model's default ink set; answers how many it changed. Runs on
    // the message delivery thread.
    using InkSetLinker = std::function<int(Map&)>;

    explicit PrinterChoiceModel(View& view);
    ~PrinterChoiceModel();
    PrinterChoiceModel(const PrinterChoiceModel&) = delete;
    PrinterChoiceModel& operator=(const PrinterChoiceModel&) = delete;

    // Follows the shared printer list: subscribes, posts the first rebuild
    // and, for the first printer choice of the process, asks for a
    // discovery pass of USB and network printers (without waiting).
    void Start();
    // Follows a given list instead (tests feed messages to GetReceiver):
    // stores it and posts the first rebuild.
    void Follow(std::shared_ptr<const Map> initial);
    // Destruction begins: drops the token (posted rebuilds do nothing) and
    // the receiver (no further delivery).
    void Detach();

    // Requests that a later rebuild selects this printer once it is listed.
    void SetRequestedID(const std::string& id) { m_wsRequestedID = id; }
    void SetRequestedName(const std::string& name) { m_wsRequestedName = name; }
    const std::string& GetRequestedID() const { return m_wsRequestedID; }
    const std::string& GetRequestedName() const { return m_wsRequestedName; }
    // Whether a rebuild without a kept or requested printer selects the
    // first item (the default) or none.
    void SetSelectsFirst(bool selectsFirst) { m_bSelectsFirst = selectsFirst; }
    bool GetSelectsFirst() const { return m_bSelectsFirst; }

    // Rebuilds the items from the receiver's current list.
    void UpdateList();
    // The choice event's selection reached the control: the selected entry
    // follows it (-1: none).
    void OnChoiceSelected(int index);
    // The entry of the selected item, from the receiver's list; null when
    // none.
    Printer::InfoPtr GetSelectedPrinter() const { return m_pSelected; }

    // The receiver's current list (null before Start or Follow).
    std::shared_ptr<const Map> GetCurrentList() const;
    // The receiver (registered with the printer list by Start).
    std::shared_ptr<Messaging::Receiver> GetReceiver() const;

    // The listed printers of `list` in item order; `target` (an absolute
    // instance number, -1 none) becomes the instance of the last printer a
    // request matched, and the matched requests are cleared. `selection` is
    // the item of the target, else 0 (-1 when `selectsFirst` is false), or
    // -1 for an empty result.
    static std::vector<Printer::InfoPtr> OrderPrinters(const Map* list, std::int32_t& target,
                                                       std::string& requestedID, std::string& requestedName,
                                                       int& selection, bool selectsFirst = true);

    // Installs the process-wide ink-set linking (none: the copies are not
    // linked); answers the previous one.
    static InkSetLinker SetInkSetLinker(InkSetLinker linker);
    // The process-wide "no printer choice has asked for discovery yet" flag
    // set again (tests).
    static void ResetFirstDiscovery();

    class InfoReceiver;
    struct Token {
        PrinterChoiceModel* model;
    };

private:
    void PostListChanged();

    View& m_view;
    std::string m_wsRequestedID;
    std::string m_wsRequestedName;
    std::shared_ptr<InfoReceiver> m_pReceiver;
    Printer::InfoPtr m_pSelected;
    bool m_bSelectsFirst = true;
    std::shared_ptr<Token> m_token;
};

} // namespace Velbrook
