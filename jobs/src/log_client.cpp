// The log framework: per-thread client stacks, dispatch through filtered
// routes to destinations, and the printf-style calls.

#include "jobs/log_client.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <vector>

namespace Velbrook {

// ---------------------------------------------------------------------------
// Per-thread client stacks

namespace {

using ClientStack = std::vector<std::shared_ptr<CVLFClient>>;

// A plain pointer, so that it can still be read (as null) while the thread's
// stack is being torn down.
thread_local ClientStack* t_stack = nullptr;

// Destroys the thread's stack when the thread ends, releasing the clients
// its entries own.
struct StackReaper {
    // t_stack becomes null before the delete because destroying the entries can run ~CVLFClient,
    // which would otherwise search the vector that is being destroyed.
    ~StackReaper() {
        ClientStack* stack = t_stack;
        t_stack = nullptr;
        delete stack;
    }
};
thread_local StackReaper t_reaper;

// Creates the stack on the thread's first use, with an implicit client at the bottom that has
// formatters but no routes, so records logged to it go nowhere until a route and a destination are
// added. t_stack is set last, so an exception on the way leaves it null and the next call starts
// afresh.
ClientStack& ThreadStack() {
    if (!t_stack) {
        (void)&t_reaper;   // makes sure the reaper runs at thread end
        auto stack = std::make_unique<ClientStack>();
        auto implicit = std::make_shared<CVLFClient>();
        // Passes the client itself along, so it does not ask for the current client, which would
        // enter this function again.
        implicit->AddStandardFormatters();
        stack->push_back(std::move(implicit));
        t_stack = stack.release();
    }
    return *t_stack;
}

} // namespace

CVLFClient::CVLFClient() = default;

// Takes a borrowed entry for this client off the calling thread's stack. Other threads' stacks are
// not searched, so a client pushed there by plain pointer must be popped there before it dies. It
// reads t_stack directly, since ThreadStack would create a stack just to search it.
CVLFClient::~CVLFClient() {
    if (ClientStack* stack = t_stack) {
        const auto found = std::find_if(stack->begin(), stack->end(),
                                        [this](const auto& entry) { return entry.get() == this; });
        if (found != stack->end()) {
            // Only non-owning entries can still point here; releasing one
            // does not touch the client.
            stack->erase(found);
        }
    }
    // Routes name destinations, so they go first; the formatters are still in their table while
    // the destinations are released.
    m_routes.clear();
    m_destinations.clear();
    m_formatters.clear();
}

CVLFClient* CVLFClient::GetCurrentClient() {
    ClientStack& stack = ThreadStack();
    if (stack.empty()) {
        // Cannot happen through this interface; keep the promise of a
        // current client anyway.
        auto implicit = std::make_shared<CVLFClient>();
        implicit->AddStandardFormatters();
        stack.push_back(std::move(implicit));
    }
    return stack.back().get();
}

// The empty deleter makes this entry a borrowed one: the caller keeps ownership. A null pushes
// nothing, so a PopClient paired with it would remove some other entry.
void CVLFClient::PushClient(CVLFClient* client) {
    if (!client)
        return;
    ThreadStack().push_back(std::shared_ptr<CVLFClient>(client, [](CVLFClient*) {}));
}

// The entry shares ownership, so the client lives at least until it is popped or the thread ends.
void CVLFClient::PushClient(const std::shared_ptr<CVLFClient>& client) {
    if (!client)
        return;
    ThreadStack().push_back(client);
}

void CVLFClient::PopClient() {
    ClientStack& stack = ThreadStack();
    if (stack.size() <= 1)
        return;   // a pop without its push: the implicit client stays
    // The entry is moved out and the vector shortened before the client can be destroyed, so its
    // destructor finds a stack in a settled state.
    std::shared_ptr<CVLFClient> top = std::move(stack.back());
    stack.pop_back();
    top.reset();   // may destroy the client, which looks at the stack again
}

// ---------------------------------------------------------------------------
// Tables

bool CVLFClient::AddDestination(CVLFDestination* destination) {
    // Ownership is taken at once. If the name is already in the table, the older destination
    // stays, false is returned and the new one is deleted, so the caller must not use the pointer
    // after that.
    std::shared_ptr<CVLFDestination> owned(destination);
    if (!owned)
        return false;
    return m_destinations.emplace(owned->GetName(), owned).second;
}

bool CVLFClient::AddFormatter(CVLFFormatter* formatter) {
    // Takes ownership in the same way as AddDestination: a formatter with a name already in use is
    // deleted.
    std::shared_ptr<CVLFFormatter> owned(formatter);
    if (!owned)
        return false;
    return m_formatters.emplace(owned->GetName(), owned).second;
}

bool CVLFClient::AddFuncFormatter(CVLFClient* client, const RegisteredString<char>& name,
                                  VLFFormatFunc callback, void* userData) {
    if (!client)
        client = GetCurrentClient();
    return client->AddFormatter(new CVLFFuncFormatter(name, callback, userData));
}

void CVLFClient::AddStandardFormatters() {
    AddFuncFormatter(this, VLFBasicFormatterName(), VLFBasicFormat, nullptr);
    AddFuncFormatter(this, VLFDebugFormatterName(), VLFDebugFormat, nullptr);
    AddFuncFormatter(this, VLFFancyFormatterName(), VLFFancyFormat, nullptr);
}

// Stores a copy, so later changes to the caller's route have no effect here. Unlike the other
// tables, a known name is overwritten, and false then means "replaced", not "refused".
bool CVLFClient::AddRoute(const CVLFRoute& route) {
    const auto found = m_routes.find(route.m_name);
    if (found != m_routes.end()) {
        found->second = route;
        return false;
    }
    m_routes.emplace(route.m_name, route);
    return true;
}

// The pointer is borrowed from the table and null when the name is unknown.
CVLFFormatter* CVLFClient::GetFormatter(const RegisteredString<char>& name) const {
    const auto found = m_formatters.find(name);
    return found == m_formatters.end() ? nullptr : found->second.get();
}

CVLFDestination* CVLFClient::GetDestination(const RegisteredString<char>& name) const {
    const auto found = m_destinations.find(name);
    return found == m_destinations.end() ? nullptr : found->second.get();
}

// ---------------------------------------------------------------------------
// Logging

void CVLFClient::Log(const LogInfo::Map& fields) {
    auto message = std::make_shared<CVLFMessage>(fields);
    Dispatch(message);
}

// Spares the copy of the fields that the other overload makes; the caller's map is left
// moved-from.
void CVLFClient::Log(LogInfo::Map&& fields) {
    auto message = std::make_shared<CVLFMessage>(std::move(fields));
    Dispatch(message);
}

void CVLFClient::Dispatch(const std::shared_ptr<CVLFMessage>& message) {
    // An absent "_Domain" reads as the empty text.
    if (!m_domain.empty() && *message->GetString(VLFKey::Domain(), nullptr) == '\0')
        (*message)[VLFKey::Domain()] = m_domain;
    // A time set by the caller is kept. Domain and time are filled in before the loop, so filters
    // can test them and every destination gets the same record.
    if (!message->Has(VLFKey::Time()))
        (*message)[VLFKey::Time()].SetTimeNow();

    const std::shared_ptr<const CVLFMessage> record = message;
    for (auto& entry : m_routes) {
        CVLFRoute& route = entry.second;
        if (route.m_destination.empty())
            continue;
        if (!route.Matches(record))
            continue;
        // Destinations are looked up by name for each record, so a route may be added before its
        // destination and is passed over until then. Two matching routes to one destination
        // deliver the record twice.
        const auto destination = m_destinations.find(route.m_destination);
        if (destination != m_destinations.end())
            destination->second->Log(this, record);
    }
}

// ---------------------------------------------------------------------------
// Routes

void CVLFRoute::SetFilter(const std::string& filter) {
    m_filter = filter;
    // Dropping the compiled program makes the next Matches compile the new text; otherwise the old
    // filter would go on deciding.
    std::atomic_store(&m_compiled, std::shared_ptr<const CStackMachine>());
}

bool CVLFRoute::Matches(const std::shared_ptr<const CVLFMessage>& message) {
    return message ? Matches(static_cast<const LogInfo::Map&>(*message)) : false;
}

// Compiles on first use and keeps the program for later records. An empty filter matches
// everything, and a filter that fails matches nothing.
bool CVLFRoute::Matches(const LogInfo::Map& fields) {
    if (m_filter.empty())
        return true;
    const char* error = nullptr;
    std::string message;
    try {
        std::shared_ptr<const CStackMachine> compiled = std::atomic_load(&m_compiled);
        if (!compiled) {
            auto machine = std::make_shared<CStackMachine>();
            machine->Compile(m_filter);
            compiled = machine;
            // Stored only after Compile has succeeded, so a filter with a syntax error is
            // compiled, and reported, again for each record. Threads that arrive together may each
            // compile; the last one stored stays.
            std::atomic_store(&m_compiled, compiled);
        }
        // The result must be a boolean or an integer. A filter that yields a text, such as a bare
        // field name, throws here and ends in the error line.
        return compiled->Evaluate(fields).boolValue();
    } catch (const std::exception& e) {
        // Copied because the exception's text does not outlive the handler.
        message = e.what();
    } catch (...) {
        error = "Unknown error in the filter.";
    }
    // One line on standard output; the route selects nothing.
    std::string line = "VLF Error: ";
    line += error ? error : message.c_str();
    line += '\n';
    // The line goes out in a single call, so that output from other threads does not land in the
    // middle of it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return false;
}

// ---------------------------------------------------------------------------
// printf-style calls

void VLFLogV(CVLFClient* client, LogInfo::Map* fields, int level, const char* format,
             va_list args) {
    // Without fields, a temporary map of the defaults is used. A map given by the caller is
    // written to: its level and message keep the values set here.
    std::unique_ptr<LogInfo::Map> temporary;
    if (!fields) {
        temporary = std::make_unique<LogInfo::Map>(VLFDefaultFields());
        fields = temporary.get();
    }
    VLFSetLevel(*fields, level);
    char buffer[4096];
    if (!format)
        format = "";
    // Longer messages are cut to 4095 bytes and the closing zero. `args` is used up here, so
    // callers may only end it afterwards.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0)
        buffer[0] = '\0';
    (*fields)[VLFKey::Message()].SetString(buffer);
    if (!client)
        client = CVLFClient::GetCurrentClient();
    // Only the temporary may be moved from; the caller's map is copied and stays usable.
    if (temporary)
        client->Log(std::move(*temporary));
    else
        client->Log(*fields);
}

void VLFLog(CVLFClient* client, LogInfo::Map* fields, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLFLogV(client, fields, level, format, args);
    va_end(args);
}

void VLFError(CVLFClient* client, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VLFLogV(client, nullptr, VLF_LEVEL_ERROR, format, args);
    va_end(args);
}

// ---------------------------------------------------------------------------

bool CVLFFormatter::Format(const LogInfo::Map& fields, std::string& out) {
    // Relies on the calling thread's client stack, which this creates if the thread has none yet.
    return Format(CVLFClient::GetCurrentClient(), fields, out);
}

} // namespace Velbrook
