#pragma once
// What the settings records need of the printer list: a snapshot of the
// listed printers by ID, each with its name, type and connection type. The
// printer list implements it and installs itself at start-up; until then
// (and in programs without a printer list) no printer list is available.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Velbrook {

class PrinterDirectory {
public:
    // Connection types of a printer entry.
    enum ConnectionType : int32_t { kFile = 0, kUSB = 1, kEthernet = 2, kInvalid = 3 };

    // One listed printer.
    class Entry {
    public:
        virtual ~Entry();
        virtual std::string GetID() const = 0;       // the list's key ("SN:" IDs included)
        virtual std::string GetName() const = 0;
        // The name the operator knows the printer by (the windows show it);
        // the Name when the list keeps none apart from it.
        virtual std::string GetNickName() const { return GetName(); }
        virtual std::string GetType() const = 0;     // the back-end family: "Zentro", "KVX", ...
        // The entry's own Type, the model type name: "KT40", "Zu 7400",
        // "PBM"; empty when the entry has none.
        virtual std::string GetTypeName() const = 0;
        virtual int32_t GetConnectionType() const = 0;
    };
    using EntryPtr = std::shared_ptr<Entry>;
    // Ordered by printer ID.
    using Snapshot = std::map<std::string, EntryPtr>;

    virtual ~PrinterDirectory();
    // A copy of the list as it is now.
    virtual Snapshot GetSnapshot() const = 0;

    // The process-wide printer list; null when none is available.
    static std::shared_ptr<PrinterDirectory> Get();
    // Installs (or, with null, removes) the process-wide printer list.
    static void Install(std::shared_ptr<PrinterDirectory> directory);
};

// A fixed list of printers held in memory: for programs and tests that
// have no real printer list.
class StaticPrinterDirectory : public PrinterDirectory {
public:
    class StaticEntry : public Entry {
    public:
        StaticEntry(std::string id, std::string name, std::string type, int32_t connection,
                    std::string typeName = std::string())
            : m_id(std::move(id)), m_name(std::move(name)), m_type(std::move(type)), m_typeName(std::move(typeName)),
              m_connection(connection) {}
        std::string GetID() const override { return m_id; }
        std::string GetName() const override { return m_name; }
        std::string GetType() const override { return m_type; }
        std::string GetTypeName() const override { return m_typeName; }
        int32_t GetConnectionType() const override { return m_connection; }

    private:
        std::string m_id, m_name, m_type, m_typeName;
        int32_t m_connection;
    };

    // Adds or replaces the entry under its ID; answers it.
    EntryPtr Add(const std::string& id, const std::string& name, const std::string& type,
                 int32_t connection = kEthernet, const std::string& typeName = std::string());
    void Remove(const std::string& id);
    Snapshot GetSnapshot() const override;

private:
    mutable std::mutex m_lock;
    Snapshot m_entries;
};

} // namespace Velbrook
