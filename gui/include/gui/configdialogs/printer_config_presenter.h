#pragma once
// The printer management dialog without its window: a private working copy
// of the shared printer list that the operator edits in a grid, the
// printers marked for removal, the rows as texts, the transfers between
// grid and copy, the merge of every new printer list with the operator's
// edits, and the OK check against the Feedwell folders.
//
// Rows: one per listed printer, network and USB printers first, then the
// print-to-file printers; within each, by NickName compared byte by byte.
// A printer whose Type names no model of the table is not listed. The last
// column holds the absolute instance number, which ties a row to its
// printer in the copy (copies negate the number).
//
// Per opening: the working copy and the removal set belong to the
// presenter, so a removal takes effect only through the OK of the opening
// that made it; Cancel (or closing) leaves the shared list as it was.
//
// Threads: the receiver takes the printer-list messages on the message
// delivery thread, touches nothing of the presenter and posts the merge
// through MainThread::CallAfter; the posted action holds a weak reference
// to a token that Detach drops (the dialog's close or destruction), so a
// merge posted late does nothing. Everything else runs on the main thread.
// The mutex guards the working copy and the removal set.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "printers/model_table.h"
#include "printers/printer_info.h"

namespace Velbrook {

namespace Messaging { class Receiver; }

// One Feedwell folder as the OK check sees it: its Name, whether it is
// active and the absolute instance number of its printer (-1 none).
struct FeedwellBinding {
    std::string name;
    bool active = false;
    std::int32_t instance = -1;
};
// The folders in watch-id order.
using FeedwellBindings = std::vector<FeedwellBinding>;

// Whether an ink set whose Model is `inkModel` fits a printer of type
// `type`: a Model that is empty, the type itself, or the model key of the
// type's model (a Model that is a type name stands for its model's key).
bool InkSetFitsType(const std::string& inkModel, const std::string& type, const ModelTable* models);

class PrinterConfigPresenter {
public:
    enum Column {
        kEnabled,
        kName,
        kType,
        kPlaten,
        kInkSet,
        kConnection,
        kAddress,
        kPrinterName,
        kInstance,
        kColumnCount
    };
    using Texts = std::array<std::string, kColumnCount>;
    using Choices = std::shared_ptr<const std::vector<std::string>>;
    struct Row {
        Texts cells;
        bool nameEditable = true;
        bool typeEditable = false;
        Choices platens;   // never null
    };

    class View {
    public:
        virtual ~View();
        // The grid's texts, top to bottom.
        virtual std::vector<Texts> ReadRows() const = 0;
        // Fills the grid (rows reused, appended, the rest deleted).
        virtual void ShowRows(const std::vector<Row>& rows) = 0;
        virtual void DeleteRow(int row) = 0;
        virtual void SetStatus(const std::string& text) = 0;
        virtual void SetBusy(bool busy) = 0;
        virtual void EnableRefresh(bool enable) = 0;
        // "Local only" and the grid.
        virtual void EnableSearchControls(bool enable) = 0;
        // A refusal shown to the operator (the toolkit's error log).
        virtual void ReportError(const std::string& text) = 0;
    };

    using Map = Printer::Info::Map;
    // What the presenter does to the shared printer list (the real list
    // unless a test gives others).
    struct ListActions {
        std::function<void(int level)> requestDiscovery;
        std::function<void(const Printer::InfoPtr&)> addToList;
        std::function<void(const Map&)> applyChanges;
        std::function<void(const std::set<std::string>&)> removePrinters;
        std::function<Map()> snapshot;
    };
    static ListActions RealList();

    // `platenNames`: platen name to the text shown for it.
    PrinterConfigPresenter(View& view, const ModelTable& models,
                           const std::map<std::string, std::wstring>& platenNames,
                           ListActions actions = RealList());
    ~PrinterConfigPresenter();
    PrinterConfigPresenter(const PrinterConfigPresenter&) = delete;
    PrinterConfigPresenter& operator=(const PrinterConfigPresenter&) = delete;

    // Follows the shared printer list (subscribes) and takes a deep copy of
    // it; with `initial` it takes that list instead and subscribes to
    // nothing (tests hand messages to GetReceiver). Answers true when the
    // copy is empty: the dialog then asks for a search at once.
    bool Start(const std::shared_ptr<const Map>& initial = nullptr);
    // The dialog closes or is destroyed: nothing posted reaches it any more.
    void Detach();

    // The rows of the working copy, in grid order.
    std::vector<Row> MakeRows() const;
    // Fills the grid from the working copy ("Updating printer list").
    void Fill();
    // Takes the grid's texts into the working copy; false when a row was
    // refused: a repeated nickname, or an ink-set name that names no ink
    // set (that printer keeps its ink set). With `report` each refusal is
    // reported, naming the printer whose ink set is missing; every row is
    // read either way.
    bool TransferFromView(bool report = true);
    // A new printer list arrived (on the main thread): the grid's values
    // are taken first, then the list is merged with the operator's edits,
    // then the grid is filled again and the controls enabled.
    void ListArrived(const std::shared_ptr<const Map>& list);
    // The controls back after a list arrived.
    void ListUpdated();
    // "Refresh": a search of USB printers (local only) or of all printers.
    void Refresh(bool localOnly);
    // The add-printer dialog found `printer` and the operator added it.
    void Added(const Printer::InfoPtr& printer);
    // "Delete disabled printers": rows of disabled printers other than
    // print-to-file printers are deleted and their printers marked.
    void DeleteDisabled();
    // OK: transfer, Feedwell check (of the printers disabled and of those
    // marked for removal), apply. True when the dialog may close.
    bool Ok(const FeedwellBindings& folders);

    // A click on an Enabled cell: the cell's new text.
    static std::string ToggledEnabled(const std::string& text);
    static bool IsEnabledText(const std::string& text) { return text == "1" || text == "true"; }

    std::shared_ptr<const Map> GetWorkingCopy() const;
    std::set<std::string> GetRemoved() const;
    std::shared_ptr<Messaging::Receiver> GetReceiver() const;
    // The platen choices filed under a type (empty list when none).
    Choices PlatenChoices(const std::string& type) const;
    // Every type of every model, in table order.
    const std::vector<std::string>& TypeChoices() const { return m_types; }

    class InfoReceiver;
    struct Token {
        PrinterConfigPresenter* presenter;
    };

private:
    std::string PlatenText(const std::string& platen) const;
    void Merge(const Map& list);

    View& m_view;
    const ModelTable& m_models;
    const std::map<std::string, std::wstring>& m_platenNames;
    ListActions m_actions;
    std::vector<std::string> m_types;
    std::map<std::string, Choices> m_platenChoices;

    mutable std::mutex m_mutex;
    std::shared_ptr<Map> m_working;
    std::set<std::string> m_removed;

    std::shared_ptr<Token> m_token;
    std::shared_ptr<InfoReceiver> m_receiver;
};

// The Feedwell folders of the process (g_mHF), in watch-id order; a folder
// whose printer is not bound is matched by its printer ID in `list`.
FeedwellBindings CollectFeedwellBindings(const Printer::Info::Map& list);

} // namespace Velbrook
