#pragma once
// The log framework.
//
// Code logs a record (a map of fields) to a CVLFClient: the thread's current
// client unless it names one. A client holds destinations (sinks), routes
// (a filter and the name of the destination that receives what it selects)
// and formatters. Every thread has a stack of clients; the top one is the
// current client. A thread that logs before any client was pushed gets an
// implicit client of its own, with the standard formatters and no routes.
//
// The usual way to log:
//   LogInfo::Map fields(VLF_LEVEL_ERROR);
//   fields[RegisteredString<char>("_Format")].SetString(
//       "Error trying to write to file %[file]: %[error]");
//   fields[RegisteredString<char>("file")].SetPath(path);
//   fields[RegisteredString<char>("error")] = "disk full";
//   CVLFClient::GetCurrentClient()->Log(fields);
// or, with printf-style formats:
//   VLFError(nullptr, "cannot open %s", name);

#include <cstdarg>
#include <map>
#include <memory>
#include <string>

#include "core/registered_string.h"
#include "jobs/log_filter.h"
#include "jobs/log_format.h"
#include "jobs/log_record.h"

namespace Velbrook {

class CVLFClient;

// Base of sinks.
class CVLFDestination {
public:
    CVLFDestination() = default;
    explicit CVLFDestination(const RegisteredString<char>& name) : m_name(name) {}
    virtual ~CVLFDestination() = default;

    // Called once per route that selected the record. The result is not
    // used by the client.
    virtual bool Log(CVLFClient* client, const std::shared_ptr<const CVLFMessage>& message) = 0;

    // The key under which a client stores the destination.
    const RegisteredString<char>& GetName() const { return m_name; }

protected:
    void SetName(const RegisteredString<char>& name) { m_name = name; }

    RegisteredString<char> m_name;
};

// A named route: a filter (an expression of the filter language; empty
// selects everything) and the name of the destination that receives the
// records it selects. The compiled filter is made on first use.
class CVLFRoute {
public:
    CVLFRoute() = default;
    CVLFRoute(const RegisteredString<char>& name, const std::string& filter,
              const RegisteredString<char>& destination)
        : m_name(name), m_destination(destination) {
        SetFilter(filter);
    }
    // Copies start without a compiled filter.
    CVLFRoute(const CVLFRoute& other)
        : m_name(other.m_name), m_filter(other.m_filter), m_destination(other.m_destination) {}
    CVLFRoute& operator=(const CVLFRoute& other) {
        if (this != &other) {
            m_name = other.m_name;
            m_filter = other.m_filter;
            m_destination = other.m_destination;
            std::atomic_store(&m_compiled, std::shared_ptr<const CStackMachine>());
        }
        return *this;
    }

    // Stores the filter text and drops the compiled filter.
    void SetFilter(const std::string& filter);
    const std::string& GetFilter() const { return m_filter; }

    // True when the filter selects the record. An empty filter selects
    // everything; a filter that fails to compile or to evaluate writes
    // "VLF Error: " and its message as one line to standard output and
    // selects nothing.
    bool Matches(const std::shared_ptr<const CVLFMessage>& message);
    bool Matches(const LogInfo::Map& fields);

    bool IsCompiled() const { return std::atomic_load(&m_compiled) != nullptr; }

    RegisteredString<char> m_name;

private:
    std::string m_filter;

public:
    RegisteredString<char> m_destination;

private:
    std::shared_ptr<const CStackMachine> m_compiled;
};

class CVLFClient {
public:
    template <class T>
    using Table = std::map<RegisteredString<char>, T, RegisteredString<char>::PointerLess>;
    using DestinationTable = Table<std::shared_ptr<CVLFDestination>>;
    using RouteTable = Table<CVLFRoute>;
    using FormatterTable = Table<std::shared_ptr<CVLFFormatter>>;

    // Empty domain and tables.
    CVLFClient();
    // Removes the client from the calling thread's client stack.
    virtual ~CVLFClient();

    CVLFClient(const CVLFClient&) = delete;
    CVLFClient& operator=(const CVLFClient&) = delete;

    // The calling thread's current client; never null. A thread without a
    // stack gets one with an implicit client (standard formatters, no
    // routes).
    static CVLFClient* GetCurrentClient();
    // Pushes a client that the caller keeps alive until it is popped or
    // destroyed.
    static void PushClient(CVLFClient* client);
    // Pushes a client that the stack entry owns.
    static void PushClient(const std::shared_ptr<CVLFClient>& client);
    // Drops the top entry; the thread's implicit client is never dropped.
    static void PopClient();

    // Take ownership; false (and the object is destroyed) when the name is
    // taken.
    bool AddDestination(CVLFDestination* destination);
    bool AddFormatter(CVLFFormatter* formatter);
    // Builds a function formatter and adds it to `client` (null: the
    // current client).
    static bool AddFuncFormatter(CVLFClient* client, const RegisteredString<char>& name,
                                 VLFFormatFunc callback, void* userData);
    // "formatter:basic", "formatter:debug" and "formatter:fancy".
    void AddStandardFormatters();
    // Copies the route under its name, replacing one of that name; true when
    // the name was new.
    bool AddRoute(const CVLFRoute& route);

    // Logs a copy of the fields.
    void Log(const LogInfo::Map& fields);
    // Logs the fields, taking them over: the record is made without a copy.
    void Log(LogInfo::Map&& fields);

    const RegisteredString<char>& GetDomain() const { return m_domain; }
    void SetDomain(const RegisteredString<char>& domain) { m_domain = domain; }

    const DestinationTable& GetDestinations() const { return m_destinations; }
    const RouteTable& GetRoutes() const { return m_routes; }
    RouteTable& GetRoutes() { return m_routes; }
    const FormatterTable& GetFormatters() const { return m_formatters; }
    // The formatter of that name, or null.
    CVLFFormatter* GetFormatter(const RegisteredString<char>& name) const;
    CVLFDestination* GetDestination(const RegisteredString<char>& name) const;

protected:
    // Stamps "_Domain" and "_Time" and hands the record to the destination
    // of every route that selects it.
    void Dispatch(const std::shared_ptr<CVLFMessage>& message);

private:
    RegisteredString<char> m_domain;
    DestinationTable m_destinations;
    RouteTable m_routes;
    FormatterTable m_formatters;
};

// printf-style logging. With null `fields` a copy of the default fields is
// logged; otherwise "_Level" and "_Message" are set in the caller's map. The
// message is cut at 4095 characters. Null `client`: the current client.
void VLFLogV(CVLFClient* client, LogInfo::Map* fields, int level, const char* format,
             va_list args) __attribute__((format(printf, 4, 0)));
void VLFLog(CVLFClient* client, LogInfo::Map* fields, int level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Level 3 (error) with the default fields.
void VLFError(CVLFClient* client, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace Velbrook
