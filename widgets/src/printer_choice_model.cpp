/*
 * Keeps a choice of usable printers in step with the printer list. A message arrives on the
 * delivery thread, where the receiver copies the list, lets the ink set linker amend the copy and
 * stores it under a mutex. It then posts a rebuild, in which UpdateList orders the printers and
 * refills the view. Posted actions hold the model's token weakly, so they do nothing after Detach.
 * Start or Follow has to be called before there is a list to show.
 */
#include "widgets/printer_choice_model.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <locale>

#include <boost/any.hpp>

#include "core/messaging.h"
#include "printers/printer_list.h"
#include "widgets/main_thread.h"

namespace Velbrook {
namespace {

std::mutex& LinkerMutex()
{
    static std::mutex mutex;
    return mutex;
}

PrinterChoiceModel::InkSetLinker& Linker()
{
    static PrinterChoiceModel::InkSetLinker linker;
    return linker;
}

// No printer choice has asked for discovery yet.
std::atomic<bool>& FirstPrinterChoice()
{
    // Shared by all models in the process, so that several controls do not each ask for discovery.
    static std::atomic<bool> first{true};
    return first;
}

// Printers are matched by instance without its sign, so -7 and 7 mean the same one. The value -1,
// used for no printer, therefore matches none.
std::int32_t AbsoluteInstance(const Printer::Info& printer)
{
    return std::abs(printer.GetInstance());
}

// The sort key of a non-file printer: its NickName upper-cased under the
// global locale, compared byte by byte as unsigned characters.
std::string UpperNickName(const Printer::Info& printer)
{
    const std::locale locale;
    const auto& ctype = std::use_facet<std::ctype<char>>(locale);
    std::string text = printer.GetNickName();
    for (char& ch : text)
        ch = ctype.toupper(ch);
    return text;
}

bool UnsignedLess(const std::string& a, const std::string& b)
{
    // Plain char may be signed, and bytes above 127 would then sort before the letters.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

} // namespace

// The printer-list receiver: runs on the message delivery thread and never
// touches the model.
class PrinterChoiceModel::InfoReceiver final : public Messaging::Receiver {
public:
    explicit InfoReceiver(std::weak_ptr<Token> token) : m_token(std::move(token)) {}

    bool Receive(const std::shared_ptr<Messaging::Sender>&, const boost::any& message) override
    {
        std::shared_ptr<const Map> list;
        // any_cast matches the exact stored type, so each form of list message needs its own test.
        // Other messages leave the list null and are ignored.
        if (const auto* held = boost::any_cast<Printer::PrinterListMessage>(&message))
            list = *held;
        else if (const auto* plain = boost::any_cast<std::shared_ptr<Map>>(&message))
            list = *plain;
        if (!list)
            return true;
        {
            // Held until the new list is stored, so GetList waits for a running update. The linker
            // runs inside it and must not ask this receiver for its list, as the mutex is not
            // recursive.
            std::lock_guard<std::mutex> hold(m_mutex);
            // The stored list is always a fresh copy, so only the very same
            // map object counts as unchanged.
            if (list == m_list)
                return true;
            std::shared_ptr<Map> copy = Printer::Info::CopyList(*list);
            InkSetLinker linker;
            {
                // Only the copying of the hook is locked, so a running linker does not block
                // SetInkSetLinker.
                std::lock_guard<std::mutex> hook(LinkerMutex());
                linker = Linker();
            }
            if (linker && linker(*copy) > 0)
                Printer::Info::ApplyChanges(*copy);
            m_list = std::move(copy);
        }
        Post(m_token);
        return true;
    }

    std::shared_ptr<const Map> GetList() const
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_list;
    }
    void SetList(std::shared_ptr<const Map> list)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_list = std::move(list);
    }
    // Subscribes under the mutex, so that a message cannot be overwritten by
    // the older snapshot.
    void Subscribe(const std::shared_ptr<InfoReceiver>& self)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_list = std::make_shared<const Map>(Printer::Info::Subscribe(self));
    }

    // Posts a rebuild of the model behind `token`, if it still lives then.
    static void Post(const std::weak_ptr<Token>& token)
    {
        // The token is checked when the action runs, not when it is posted. The raw model pointer
        // stays valid during the call only if the model is destroyed on the thread that runs these
        // actions.
        MainThread::CallAfter([token] {
            if (std::shared_ptr<Token> alive = token.lock())
                alive->model->UpdateList();
        });
    }

private:
    mutable std::mutex m_mutex;
    // Replaced as a whole and not changed in place, so a reader can go on using its pointer
    // without the mutex.
    std::shared_ptr<const Map> m_list;
    const std::weak_ptr<Token> m_token;
};

PrinterChoiceModel::View::~View() = default;

PrinterChoiceModel::PrinterChoiceModel(View& view) : m_view(view), m_token(std::make_shared<Token>(Token{this})) {}

PrinterChoiceModel::~PrinterChoiceModel()
{
    Detach();
}

void PrinterChoiceModel::Start()
{
    if (!m_token)
        return;
    m_pReceiver = std::make_shared<InfoReceiver>(m_token);
    m_pReceiver->SetSelf(m_pReceiver);
    m_pReceiver->Subscribe(m_pReceiver);
    PostListChanged();
    bool first = true;
    // Only the caller that turns the flag from true to false asks for discovery, and its receiver
    // is already subscribed by then.
    if (FirstPrinterChoice().compare_exchange_strong(first, false))
        Printer::Info::Getter::RequestDiscovery(4, false);
}

// Works from a given list without subscribing or asking for discovery; later lists have to be
// delivered to the receiver from GetReceiver.
void PrinterChoiceModel::Follow(std::shared_ptr<const Map> initial)
{
    if (!m_token)
        return;
    m_pReceiver = std::make_shared<InfoReceiver>(m_token);
    m_pReceiver->SetSelf(m_pReceiver);
    m_pReceiver->SetList(std::move(initial));
    PostListChanged();
}

// Dropping the token disarms actions already queued. A receiver still held by the delivery thread
// can finish its message, since it reaches the model only through the token. A second call changes
// nothing.
void PrinterChoiceModel::Detach()
{
    m_token.reset();
    m_pReceiver.reset();
}

void PrinterChoiceModel::PostListChanged()
{
    InfoReceiver::Post(m_token);
}

std::shared_ptr<const PrinterChoiceModel::Map> PrinterChoiceModel::GetCurrentList() const
{
    return m_pReceiver ? m_pReceiver->GetList() : nullptr;
}

std::shared_ptr<Messaging::Receiver> PrinterChoiceModel::GetReceiver() const
{
    return m_pReceiver;
}

// Puts file printers first, then the others by nickname, and finds the item to select. With a file
// printer 3, "beta" 5 and "Alpha" -7, a target of 7 gives the order 3, -7, 5 and selection 1.
// Without a match the selection is 0 if selectsFirst is set and there are printers, otherwise -1.
std::vector<Printer::InfoPtr> PrinterChoiceModel::OrderPrinters(const Map* list, std::int32_t& target,
                                                                std::string& requestedID,
                                                                std::string& requestedName, int& selection,
                                                                bool selectsFirst)
{
    std::vector<Printer::InfoPtr> files;
    std::vector<std::pair<std::string, Printer::InfoPtr>> others;
    if (list) {
        for (const auto& entry : *list) {
            const Printer::InfoPtr& printer = entry.second;
            if (!printer || !printer->IsEnabled() || !printer->IsSupported())
                continue;
            if (printer->GetConnectionTypeValue() == Printer::File)
                files.push_back(printer);
            else
                others.emplace_back(UpperNickName(*printer), printer);
            // A request replaces the earlier target and is cleared once met. Until its printer
            // turns up enabled and supported, it stays for later lists.
            if (!requestedID.empty() && requestedID == printer->GetIDText()) {
                target = AbsoluteInstance(*printer);
                requestedID.clear();
            } else if (!requestedName.empty() && requestedName == printer->GetName()) {
                target = AbsoluteInstance(*printer);
                requestedName.clear();
            }
        }
    }
    // Stable, so printers with equal sort keys keep the order of the map.
    std::stable_sort(files.begin(), files.end(), [](const Printer::InfoPtr& a, const Printer::InfoPtr& b) {
        return a->GetSortIndex() < b->GetSortIndex();
    });
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return UnsignedLess(a.first, b.first); });
    std::vector<Printer::InfoPtr> ordered = std::move(files);
    for (auto& other : others)
        ordered.push_back(std::move(other.second));
    selection = ordered.empty() || !selectsFirst ? -1 : 0;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        if (AbsoluteInstance(*ordered[i]) == target) {
            selection = static_cast<int>(i);
            break;
        }
    }
    return ordered;
}

void PrinterChoiceModel::UpdateList()
{
    // A hidden view is left as it is; the list stays in the receiver for a later call.
    if (!m_view.IsShowing())
        return;
    const std::shared_ptr<const Map> list = GetCurrentList();
    const int selected = m_view.GetSelectedItem();
    // Read before SetItems empties the view. The instance is kept rather than the index, which may
    // point to another printer in the new order.
    std::int32_t target = selected >= 0 ? m_view.GetItemInstance(selected) : -1;
    m_view.SetItems({}, {});
    m_pSelected.reset();
    int selection = -1;
    const std::vector<Printer::InfoPtr> ordered =
        OrderPrinters(list.get(), target, m_wsRequestedID, m_wsRequestedName, selection, m_bSelectsFirst);
    if (!ordered.empty()) {
        std::vector<std::string> texts;
        std::vector<std::int32_t> instances;
        texts.reserve(ordered.size());
        instances.reserve(ordered.size());
        for (const Printer::InfoPtr& printer : ordered) {
            texts.push_back(printer->GetNickName());
            instances.push_back(AbsoluteInstance(*printer));
        }
        m_view.SetItems(texts, instances);
        // A lost selection is told as well (-1), so that the owner
        // forgets a printer that is no longer listed.
        if (selection >= 0 || selected >= 0)
            m_view.SelectItem(selection);
    }
    m_view.EnableView(!ordered.empty());
}

void PrinterChoiceModel::OnChoiceSelected(int index)
{
    m_pSelected.reset();
    if (index < 0)
        return;
    // Looked up by instance, because the receiver may already hold a newer list than the one on
    // show. Without a match m_pSelected stays null.
    const std::int32_t instance = m_view.GetItemInstance(index);
    const std::shared_ptr<const Map> list = GetCurrentList();
    if (!list)
        return;
    for (const auto& entry : *list) {
        if (entry.second && AbsoluteInstance(*entry.second) == instance) {
            m_pSelected = entry.second;
            return;
        }
    }
}

// Returns the earlier linker so that the caller can put it back. A list already being processed
// goes on with the linker it copied.
PrinterChoiceModel::InkSetLinker PrinterChoiceModel::SetInkSetLinker(InkSetLinker linker)
{
    std::lock_guard<std::mutex> hold(LinkerMutex());
    InkSetLinker previous = std::move(Linker());
    Linker() = std::move(linker);
    return previous;
}

// Lets the next Start ask for discovery again.
void PrinterChoiceModel::ResetFirstDiscovery()
{
    FirstPrinterChoice() = true;
}

} // namespace Velbrook
