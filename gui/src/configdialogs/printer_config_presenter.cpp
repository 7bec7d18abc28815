/*
 * Runs the printer table on a working copy of the printer list; edits made in the table reach the
 * shared list through Ok. Start takes the first list, and later ones come through a receiver that
 * passes them to the main thread, where the grid's edits are read back, the lists merged and the
 * rows shown again. Grid rows are matched to printers by absolute instance number. m_mutex guards
 * the working copy and the keys marked for removal, while m_token lets queued calls find out that
 * the presenter has detached.
 */
#include "gui/configdialogs/printer_config_presenter.h"

#include <algorithm>
#include <cstdlib>

#include <boost/any.hpp>

#include "config/inkset.h"
#include "configdialogs_text.h"
#include "core/messaging.h"
#include "pipeline/feedwell_store.h"
#include "printers/printer_list.h"
#include "widgets/indexed_class_listing.h"
#include "widgets/main_thread.h"

namespace Velbrook {
namespace {

// The sign is dropped wherever instances are shown or compared, so a printer with instance -3
// appears as "3" and is found again by 3.
std::int32_t AbsoluteInstanceOf(const Printer::Info& printer)
{
    return std::abs(printer.GetInstance());
}

// The model key of a type: the key of the first model (table order) that
// serves it; empty when none does.
std::string ModelKeyOfType(const std::string& type, const ModelTable* models)
{
    if (!models || type.empty())
        return std::string();
    for (const auto& entry : *models) {
        const ZentroModelInfo& info = entry.second;
        // A model serves its own type name and its hardware names alike. With a type listed by two
        // models, the earlier one wins, as it does for the platen choices.
        if (info.GetTypeName() == type || info.GetHardwareNames().count(type))
            return info.GetModelKey();
    }
    return std::string();
}

std::string Utf8Of(const std::wstring& text)
{
    return wxString(text).utf8_string();
}

std::string ConnectionText(std::int32_t type)
{
    switch (type) {
    case Printer::File:
        return TrUtf8("File");
    case Printer::USB:
        return TrUtf8("USB");
    case Printer::kEthernet:
        return TrUtf8("Ethernet");
    default:
        return TrUtf8("Unknown");
    }
}

// The instance number a row holds; -1 when the cell holds none.
std::int32_t RowInstance(const PrinterConfigPresenter::Texts& row)
{
    const std::string& text = row[PrinterConfigPresenter::kInstance];
    // Ten digits are enough for 2147483647 and keep std::stoll within range. "9999999999" passes
    // this test and is turned down by the limit below; eleven digits never get that far.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return -1;
    const long long value = std::stoll(text);
    return value > 0x7fffffff ? -1 : static_cast<std::int32_t>(value);
}

// The entry of `list` whose absolute instance number is `instance`, with
// its key; null when none.
Printer::InfoPtr FindByInstance(const Printer::Info::Map& list, std::int32_t instance, std::string* key = nullptr)
{
    // Rejects the -1 that RowInstance gives for an unreadable cell, so that such a row matches no
    // printer.
    if (instance < 0)
        return nullptr;
    for (const auto& entry : list) {
        if (entry.second && AbsoluteInstanceOf(*entry.second) == instance) {
            if (key)
                *key = entry.first;
            return entry.second;
        }
    }
    return nullptr;
}

} // namespace

// An ink set without a model fits every type. Otherwise the ink set's model may be the type
// itself, the key of the model serving that type, or another type of the same model: if one model
// with key K serves A and B, an ink set made for B fits a printer of type A. A type no model
// serves fits only by equality.
bool InkSetFitsType(const std::string& inkModel, const std::string& type, const ModelTable* models)
{
    if (inkModel.empty() || inkModel == type)
        return true;
    const std::string key = ModelKeyOfType(type, models);
    if (key.empty())
        return false;
    if (inkModel == key)
        return true;
    return ModelKeyOfType(inkModel, models) == key;
}

// The printer-list receiver: runs on the message delivery thread and never
// touches the presenter.
class PrinterConfigPresenter::InfoReceiver final : public Messaging::Receiver {
public:
    explicit InfoReceiver(std::weak_ptr<Token> token) : m_token(std::move(token)) {}

    bool Receive(const std::shared_ptr<Messaging::Sender>&, const boost::any& message) override
    {
        // boost::any_cast needs the exact type, so both forms in which a list can be sent are
        // tried. Any other message leaves `list` null, and ListArrived then updates the view
        // without merging.
        std::shared_ptr<const Map> list;
        if (const auto* held = boost::any_cast<Printer::PrinterListMessage>(&message))
            list = *held;
        else if (const auto* plain = boost::any_cast<std::shared_ptr<Map>>(&message))
            list = *plain;
        // A local copy, so that the queued call does not capture `this`: the receiver may be gone
        // by the time the call runs.
        const std::weak_ptr<Token> token = m_token;
        MainThread::CallAfter([token, list] {
            // After Detach the lock fails and the call does nothing. The lock keeps the token
            // alive, not the presenter, so the presenter must be detached and destroyed on the
            // main thread as well.
            if (std::shared_ptr<Token> alive = token.lock())
                alive->presenter->ListArrived(list);
        });
        return true;
    }

private:
    const std::weak_ptr<Token> m_token;
};

PrinterConfigPresenter::View::~View() = default;

// The default set of calls into the shared list; the constructor takes them as functions, so
// others can be supplied.
PrinterConfigPresenter::ListActions PrinterConfigPresenter::RealList()
{
    ListActions actions;
    actions.requestDiscovery = [](int level) { Printer::Info::Getter::RequestDiscovery(level, false); };
    actions.addToList = [](const Printer::InfoPtr& printer) { Printer::Info::AddToList(printer); };
    actions.applyChanges = [](const Map& list) { Printer::Info::ApplyChanges(list); };
    actions.removePrinters = [](const std::set<std::string>& keys) { Printer::Info::RemovePrinters(keys); };
    actions.snapshot = [] { return Printer::Info::GetList(0); };
    return actions;
}

PrinterConfigPresenter::PrinterConfigPresenter(View& view, const ModelTable& models,
                                               const std::map<std::string, std::wstring>& platenNames,
                                               ListActions actions)
    : m_view(view),
      m_models(models),
      m_platenNames(platenNames),
      m_actions(std::move(actions)),
      m_working(std::make_shared<Map>()),
      m_token(std::make_shared<Token>(Token{this}))
{
    // Every type of every model, in table order; the platen list of each
    // model filed under each of its types (equal lists shared).
    std::vector<Choices> made;
    for (const auto& entry : m_models) {
        const ZentroModelInfo& info = entry.second;
        std::vector<std::string> types;
        if (!info.GetTypeName().empty())
            types.push_back(info.GetTypeName());
        for (const std::string& name : info.GetHardwareNames())
            if (name != info.GetTypeName())
                types.push_back(name);
        std::vector<std::string> platens;
        for (const ZentroModelInfo::Platen& platen : info.GetPlatens())
            platens.push_back(PlatenText(platen.Name));
        Choices list;
        // Lists are compared by content: two models with the same platens in the same order share
        // one vector, a different order makes a second one.
        for (const Choices& earlier : made)
            if (*earlier == platens)
                list = earlier;
        if (!list) {
            list = std::make_shared<const std::vector<std::string>>(std::move(platens));
            made.push_back(list);
        }
        for (const std::string& type : types) {
            if (std::find(m_types.begin(), m_types.end(), type) == m_types.end())
                m_types.push_back(type);
            // emplace leaves an existing entry alone, so a type served by several models keeps the
            // platens of the first.
            m_platenChoices.emplace(type, list);
        }
    }
}

PrinterConfigPresenter::~PrinterConfigPresenter()
{
    Detach();
}

// Returns true when the working copy is empty, that is, when there are no printers to show yet.
// With a given list nothing is subscribed here, but the receiver exists and can be had from
// GetReceiver.
bool PrinterConfigPresenter::Start(const std::shared_ptr<const Map>& initial)
{
    m_receiver = std::make_shared<InfoReceiver>(m_token);
    m_receiver->SetSelf(m_receiver);
    std::lock_guard<std::mutex> hold(m_mutex);
    if (initial)
        m_working = Printer::Info::CopyList(*initial);
    else
        m_working = Printer::Info::CopyList(Printer::Info::Subscribe(m_receiver));
    return m_working->empty();
}

std::shared_ptr<Messaging::Receiver> PrinterConfigPresenter::GetReceiver() const
{
    return m_receiver;
}

// Ends the link with the receiver: calls already queued find the token gone. It can run twice, as
// it does when the destructor follows a successful Ok.
void PrinterConfigPresenter::Detach()
{
    m_token.reset();
    m_receiver.reset();
}

std::string PrinterConfigPresenter::PlatenText(const std::string& platen) const
{
    auto it = m_platenNames.find(platen);
    // A platen the table does not name is shown by its own name.
    return it != m_platenNames.end() ? Utf8Of(it->second) : platen;
}

PrinterConfigPresenter::Choices PrinterConfigPresenter::PlatenChoices(const std::string& type) const
{
    auto it = m_platenChoices.find(type);
    if (it != m_platenChoices.end())
        return it->second;
    // One shared empty list stands for "no choices", so callers can dereference the result without
    // testing for null.
    static const Choices none = std::make_shared<const std::vector<std::string>>();
    return none;
}

// The lock covers fetching the pointer, not later use of the map. Merge puts a new map in
// m_working, so a pointer taken earlier goes on referring to the old one.
std::shared_ptr<const PrinterConfigPresenter::Map> PrinterConfigPresenter::GetWorkingCopy() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_working;
}

std::set<std::string> PrinterConfigPresenter::GetRemoved() const
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_removed;
}

std::vector<PrinterConfigPresenter::Row> PrinterConfigPresenter::MakeRows() const
{
    const std::shared_ptr<const Map> list = GetWorkingCopy();
    std::vector<Printer::InfoPtr> ordered;
    for (const auto& entry : *list)
        if (entry.second)
            ordered.push_back(entry.second);
    // Byte order of the nicknames (std::string compares unsigned bytes).
    std::stable_sort(ordered.begin(), ordered.end(), [](const Printer::InfoPtr& a, const Printer::InfoPtr& b) {
        // File printers go last whatever their nickname: a USB printer "Zeta" comes before a file
        // printer "Alpha". Equal nicknames keep the order of the map, thanks to the stable sort.
        const bool fileA = a->GetConnectionTypeValue() == Printer::File;
        const bool fileB = b->GetConnectionTypeValue() == Printer::File;
        if (fileA != fileB)
            return fileB;
        return a->GetNickName() < b->GetNickName();
    });
    std::vector<Row> rows;
    for (const Printer::InfoPtr& printer : ordered) {
        const std::string type = printer->GetTypeName();
        // An unsupported printer is hidden once its type is known. One without a type stays
        // visible, so that the operator can choose a type for it.
        if (!printer->IsSupported() && !type.empty())
            continue;
        const std::int32_t connection = printer->GetConnectionTypeValue();
        Row row;
        row.cells[kEnabled] = printer->IsEnabled() ? "1" : "";
        row.cells[kName] = connection == Printer::File ? TrUtf8(printer->InfoBase::GetName())
                                                       : printer->GetNickName();
        row.cells[kType] = type;
        // The type can be chosen only for a USB printer whose hardware has not reported one
        // itself.
        row.typeEditable = connection == Printer::USB && !printer->IsTypeFromHardware();
        row.platens = PlatenChoices(type);
        const std::string platen = printer->GetPlaten();
        if (!platen.empty())
            row.cells[kPlaten] = PlatenText(platen);
        else if (!row.platens->empty())
            row.cells[kPlaten] = row.platens->front();
        row.cells[kInkSet] = printer->GetInkSetName();
        std::string text = ConnectionText(connection);
        // An absent USB printer, for example, reads "*not found* (USB)".
        if (!printer->IsPresent())
            text = FillLabelFormat(TrUtf8("*not found* (%s)"), text, std::string());
        row.cells[kConnection] = text;
        row.nameEditable = connection != Printer::File;
        // This number is how TransferFromView and DeleteDisabled find the printer again, so the
        // cell must hold exactly what RowInstance can read.
        row.cells[kInstance] = std::to_string(AbsoluteInstanceOf(*printer));
        if (connection == Printer::kEthernet) {
            row.cells[kAddress] = printer->GetConnection();
            row.cells[kPrinterName] = printer->InfoBase::GetName();
        } else if (connection == Printer::USB) {
            row.cells[kPrinterName] = printer->InfoBase::GetName();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

void PrinterConfigPresenter::Fill()
{
    m_view.SetBusy(true);
    m_view.SetStatus(TrUtf8("Updating printer list"));
    m_view.ShowRows(MakeRows());
    m_view.SetStatus(std::string());
    m_view.SetBusy(false);
}

// Writes the grid's cells into the printers of the working copy. A repeated nickname or a missing
// ink set makes the result false but does not stop the loop, and edits already written are not
// undone. `report` decides just whether the errors are shown.
bool PrinterConfigPresenter::TransferFromView(bool report)
{
    const std::shared_ptr<const Map> list = GetWorkingCopy();
    const std::vector<Texts> rows = m_view.ReadRows();
    std::set<std::string> nickNames;
    bool result = true;
    for (const Texts& row : rows) {
        const Printer::InfoPtr printer = FindByInstance(*list, RowInstance(row));
        if (!printer)
            continue;
        printer->SetEnabled(IsEnabledText(row[kEnabled]));
        const std::string& nickName = row[kName];
        // The first row with a nickname passes and each later one is reported: for A, B, A the
        // complaint comes at the third row. The name is still stored, so that the operator's text
        // survives a refill.
        if (!nickNames.insert(nickName).second) {
            if (report)
                m_view.ReportError(TrUtf8("Duplicate nickname used"));
            result = false;
        }
        if (printer->GetNickName() != nickName) {
            // Marked as the operator's, so that a merge keeps it.
            Printer::InfoBase edited(*printer);
            edited.SetNickName(nickName);
            printer->ApplyUserEdits(edited);
        }
        // The cell holds the displayed name, so it is translated back to the platen's own name.
        // Text that matches no entry of the table leaves the printer's platen as it was.
        for (const auto& platen : m_platenNames) {
            if (Utf8Of(platen.second) == row[kPlaten]) {
                printer->SetPlaten(platen.first);
                break;
            }
        }
        if (!row[kInkSet].empty()) {
            Printer::InkSetPtr inkSet;
            if (!Printer::InkSet::FindByName(row[kInkSet], inkSet) || !inkSet) {
                // An ink set deleted since: the printer keeps it until the
                // operator chooses another; the later rows are still read,
                // so that a list arriving meanwhile keeps their edits.
                if (report)
                    m_view.ReportError(FillLabelFormat(
                        TrUtf8("The ink set \"%1$s\" of printer \"%2$s\" no longer exists: choose another one"),
                        row[kInkSet], nickName));
                result = false;
            } else {
                printer->SetInkSet(inkSet);
            }
        } else {
            // An empty cell is a choice too: it takes the ink set away.
            printer->SetInkSet(nullptr);
        }
        if (row[kType] != printer->GetTypeName()) {
            printer->SetType(row[kType], false);
            // Clearing the type makes the printer unsupported, yet MakeRows still lists it,
            // because the type is empty.
            printer->SetSupported(!row[kType].empty());
        }
    }
    return result;
}

// Runs after the grid has been read into the working copy; edits still in the grid would not take
// part in the merge.
void PrinterConfigPresenter::Merge(const Map& list)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    // The old copy takes the new list's hardware side (new printers added);
    // the new copy then takes the old copy's operator side.
    std::shared_ptr<Map> old = m_working;
    // Types the operator chose: the hardware's view would replace them,
    // unless the hardware now reports a type itself.
    std::map<std::string, std::string> chosenTypes;
    // Must be collected before the first merge, which writes into these same entries.
    for (const auto& entry : *old)
        if (entry.second && !entry.second->IsTypeFromHardware())
            chosenTypes[entry.first] = entry.second->GetTypeName();
    Printer::Info::MergeLists(list, *old, true);
    m_working = Printer::Info::CopyList(list);
    Printer::Info::MergeLists(*old, *m_working, false);
    // Puts a chosen type back where the merge lost it: if the operator chose X and the new list
    // brings the printer with an empty type, it becomes X again. Printers missing from the result,
    // or with a type from the hardware, are passed over.
    for (const auto& chosen : chosenTypes) {
        auto found = m_working->find(chosen.first);
        if (found == m_working->end() || !found->second || found->second->IsTypeFromHardware() ||
            found->second->GetTypeName() == chosen.second)
            continue;
        if (found->second->SetType(chosen.second, false))
            found->second->SetSupported(!chosen.second.empty());
    }
    // The new list can bring back printers the operator has deleted. Those still absent are taken
    // out of the new copy again and stay marked.
    for (auto it = m_removed.begin(); it != m_removed.end();) {
        auto found = m_working->find(*it);
        if (found != m_working->end() && found->second && !found->second->IsPresent()) {
            m_working->erase(found);
            ++it;
        } else {
            // Gone from the list, or reported present again: no longer
            // marked.
            it = m_removed.erase(it);
        }
    }
}

// Runs on the main thread. The order matters: the grid is read, then merged, and only then
// refilled, as Fill replaces the rows on screen.
void PrinterConfigPresenter::ListArrived(const std::shared_ptr<const Map>& list)
{
    if (list) {
        // The grid's edits first (repeated nicknames are reported at OK).
        TransferFromView(false);
        Merge(*list);
    }
    // Also done for a null list, so that the controls Refresh and Added switched off come back.
    ListUpdated();
}

void PrinterConfigPresenter::ListUpdated()
{
    Fill();
    bool noRemoval;
    {
        // The lock is released before the view is called. std::mutex is not recursive, so a view
        // asking for GetRemoved in return would otherwise deadlock.
        std::lock_guard<std::mutex> hold(m_mutex);
        noRemoval = m_removed.empty();
    }
    m_view.EnableRefresh(noRemoval);
    m_view.EnableSearchControls(true);
}

// Returns at once; the search controls stay off until a list arrives and ListUpdated turns them
// on.
void PrinterConfigPresenter::Refresh(bool localOnly)
{
    m_view.SetStatus(TrUtf8("Retrieving printer list"));
    m_view.EnableRefresh(false);
    m_view.EnableSearchControls(false);
    m_actions.requestDiscovery(localOnly ? 2 : 4);
}

// Unlike edits in the table, a new printer goes to the shared list immediately. It shows up here
// with the list that arrives after the discovery request.
void PrinterConfigPresenter::Added(const Printer::InfoPtr& printer)
{
    if (!printer)
        return;
    m_actions.addToList(printer);
    m_view.SetStatus(TrUtf8("Refreshing printer list"));
    m_view.EnableRefresh(false);
    m_view.EnableSearchControls(false);
    m_actions.requestDiscovery(0);
}

// Goes by the enabled cell in the grid, so a box just cleared counts although it has not been
// transferred yet. File printers are kept. The printers leave the working copy here and are only
// marked for the shared list, which Ok updates.
void PrinterConfigPresenter::DeleteDisabled()
{
    const std::vector<Texts> rows = m_view.ReadRows();
    std::lock_guard<std::mutex> hold(m_mutex);
    // Counting down keeps the numbers of the remaining rows valid after DeleteRow. The view is
    // called with m_mutex held, so its DeleteRow must not call back into methods that take the
    // lock.
    for (int i = static_cast<int>(rows.size()) - 1; i >= 0; --i) {
        const Texts& row = rows[static_cast<std::size_t>(i)];
        std::string key;
        const Printer::InfoPtr printer = FindByInstance(*m_working, RowInstance(row), &key);
        if (!printer || printer->GetConnectionTypeValue() == Printer::File || IsEnabledText(row[kEnabled]))
            continue;
        m_view.DeleteRow(i);
        m_removed.insert(key);
        m_working->erase(key);
    }
    // Refreshing is blocked while removals are pending.
    m_view.EnableRefresh(m_removed.empty());
}

// False leaves the presenter attached and the shared list unchanged, so the operator can correct
// the table and try again.
bool PrinterConfigPresenter::Ok(const FeedwellBindings& folders)
{
    if (!TransferFromView())
        return false;
    const std::shared_ptr<const Map> working = GetWorkingCopy();
    if (working && !working->empty()) {
        const Map snapshot = m_actions.snapshot();
        std::lock_guard<std::mutex> hold(m_mutex);
        bool refused = false;
        // Every folder bound to the printer counts; the printer is reported
        // once, with the first active folder.
        auto refuse = [&](const Printer::Info& printer) {
            const std::int32_t instance = AbsoluteInstanceOf(printer);
            for (const FeedwellBinding& folder : folders) {
                // Inactive folders do not count: with an inactive and an active folder bound to
                // instance 3, the message names the active one.
                if (folder.instance == instance && folder.active) {
                    m_view.ReportError(FillLabelFormat(
                        TrUtf8("Can't disable \"%1$s\" printer since it's used by \"%2$s\" Feedwell"),
                        printer.GetNickName(), folder.name));
                    refused = true;
                    return;
                }
            }
        };
        if (!folders.empty()) {
            for (const auto& entry : *m_working) {
                const Printer::InfoPtr& printer = entry.second;
                if (!printer || printer->IsEnabled())
                    continue;
                // Compared with the shared list so that just a printer being switched off now is
                // refused; one that was already disabled there does not block OK.
                auto shared = snapshot.find(entry.first);
                if (shared == snapshot.end() || !shared->second || !shared->second->IsEnabled())
                    continue;
                refuse(*printer);
            }
            // A printer marked for removal leaves its folders as surely as
            // a disabled one (it is no longer in the working copy).
            for (const std::string& key : m_removed) {
                auto shared = snapshot.find(key);
                if (shared != snapshot.end() && shared->second)
                    refuse(*shared->second);
            }
        }
        // Tested after both loops, so the operator sees all the printers concerned in one go and
        // nothing is applied in part.
        if (refused)
            return false;
        m_actions.applyChanges(*m_working);
        if (!m_removed.empty())
            m_actions.removePrinters(m_removed);
    }
    // From here on, a list still queued for this presenter is ignored.
    Detach();
    return true;
}

// Yields the same two cell values that MakeRows writes, "1" and the empty string.
std::string PrinterConfigPresenter::ToggledEnabled(const std::string& text)
{
    return IsEnabledText(text) ? std::string() : std::string("1");
}

// Lists the folders with the instance number that Ok compares against.
FeedwellBindings CollectFeedwellBindings(const Printer::Info::Map& list)
{
    FeedwellBindings folders;
    for (const auto& entry : GetHotFolderMap()) {
        const QVHFConfig& record = entry.second;
        FeedwellBinding folder;
        folder.name = Utf8Of(record.Name);
        folder.active = record.Active;
        Printer::InfoPtr printer = std::dynamic_pointer_cast<Printer::Info>(record.GetPrinter());
        // Falls back to the stored printer ID when the record gives no printer object. If the ID
        // is not in `list` either, the folder is still returned, with its instance left at the
        // default.
        if (!printer && !record.PrinterID.empty()) {
            auto it = list.find(record.PrinterID);
            if (it != list.end())
                printer = it->second;
        }
        if (printer)
            folder.instance = AbsoluteInstanceOf(*printer);
        folders.push_back(std::move(folder));
    }
    return folders;
}

} // namespace Velbrook
