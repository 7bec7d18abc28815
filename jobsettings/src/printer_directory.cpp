/*
 * Keeps one process-wide printer directory behind a lock, and offers a simple directory filled by
 * hand. Callers receive shared pointers and map copies, so they can go on using them after a
 * replacement or removal.
 */
#include "jobsettings/printer_directory.h"

namespace Velbrook {

namespace {
std::mutex& InstalledLock()
{
    static std::mutex lock;
    return lock;
}
std::shared_ptr<PrinterDirectory>& Installed()
{
    static std::shared_ptr<PrinterDirectory> directory;
    return directory;
}
} // namespace

PrinterDirectory::Entry::~Entry() = default;
PrinterDirectory::~PrinterDirectory() = default;

std::shared_ptr<PrinterDirectory> PrinterDirectory::Get()
{
    std::lock_guard<std::mutex> g(InstalledLock());
    return Installed();
}

void PrinterDirectory::Install(std::shared_ptr<PrinterDirectory> directory)
{
    std::lock_guard<std::mutex> g(InstalledLock());
    // The swap leaves the old directory in the parameter, which is destroyed after the lock is
    // released, so its destructor may call Get.
    Installed().swap(directory);
}

PrinterDirectory::EntryPtr StaticPrinterDirectory::Add(const std::string& id, const std::string& name,
                                                       const std::string& type, int32_t connection,
                                                       const std::string& typeName)
{
    auto entry = std::make_shared<StaticEntry>(id, name, type, connection, typeName);
    std::lock_guard<std::mutex> g(m_lock);
    // A repeated id replaces the earlier entry; holders of the old pointer keep theirs.
    m_entries[id] = entry;
    return entry;
}

void StaticPrinterDirectory::Remove(const std::string& id)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_entries.erase(id);
}

PrinterDirectory::Snapshot StaticPrinterDirectory::GetSnapshot() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_entries;
}

} // namespace Velbrook
