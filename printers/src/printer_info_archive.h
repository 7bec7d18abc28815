/*
 * Reads and writes the fields of a printer entry through one template for both directions, so the
 * order of the archive calls is the stored format. Each field added over time is guarded by the
 * version that introduced it, and loading an older entry derives what it lacks from the fields it
 * has. The entry stays locked exclusively throughout, which is why the helpers called here are the
 * ones that expect the lock to be held.
 */
#pragma once
// The archived form of a printer entry (class version 7). Included by the
// sources that load or save entries, after the archives.

#include <boost/archive/archive_exception.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/throw_exception.hpp>
#include <boost/serialization/version.hpp>

#include "core/archive_limits.h"
#include "core/time_serialization.h"
#include "config/inkset.h"
#include "printers/printer_info.h"

BOOST_CLASS_VERSION(Velbrook::Printer::InfoBase, 7)

namespace Velbrook {
namespace Printer {

template <class Archive>
void InfoBase::serialize(Archive& ar, const unsigned int version)
{
    using boost::serialization::make_nvp;
    SerializationHelper::RefuseNewerVersion<Archive>(version, kClassVersion);
    constexpr bool loading = Archive::is_loading::value;
    // Saving uses the newest layout whatever version is passed in; the stored version matters for
    // loading alone.
    const unsigned int v = loading ? version : kClassVersion;
    std::unique_lock<std::shared_mutex> hold(m_lock);
    Fields& f = m_f;

    ar& make_nvp("Name", f.Name);
    if (v >= 5)
        ar& make_nvp("ID", f.ID);
    if (v >= 1) {
        ar& make_nvp("Type", f.Type);
        if (loading)
            UpdateModelFieldsLocked(f);
    }
    if (v >= 4)
        ar& make_nvp("TypeIsFromHardware", f.TypeIsFromHardware);
    ar& make_nvp("Enabled", f.Enabled);
    ar& make_nvp("NickName", f.NickName);
    if (v >= 6)
        ar& make_nvp("NickNameFromUser", f.NickNameFromUser);
    ar& make_nvp("Platen", f.Platen);
    if (v >= 2) {
        std::string text;
        if (!loading) {
            // A value without a text could not be read back, so saving throws instead of writing
            // it.
            const char* t = ConnectionTypeText(f.ConnectionType);
            if (!t)
                boost::serialization::throw_exception(
                    boost::archive::archive_exception(boost::archive::archive_exception::other_exception));
            text = t;
        }
        ar& make_nvp("ConnectionType", text);
        // Accepts a word or a number from 0 to 3; anything else ends the load with an exception.
        if (loading && !ParseConnectionType(text, f.ConnectionType))
            boost::serialization::throw_exception(
                boost::archive::archive_exception(boost::archive::archive_exception::input_stream_error));
        ar& make_nvp("Connection", f.Connection);
    } else if (loading) {
        // Before version 2 the name was the sole hint: exactly "USB" is USB, "Canvas file" is a
        // file printer, and any other name is Ethernet.
        const std::string& n = f.Name;
        const std::string suffix = " file";
        if (n == "USB")
            f.ConnectionType = USB;
        else if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
            f.ConnectionType = File;
        else
            f.ConnectionType = kEthernet;
    }
    if (v >= 3) {
        // A bound ink set is saved under the name it has now (it may have
        // been renamed since it was bound).
        if (!loading && f.InkSetObject)
            f.InkSetName = f.InkSetObject->GetName();
        ar& make_nvp("InkSet", f.InkSetName);
        if (loading && !f.InkSetName.empty()) {
            std::shared_ptr<InkSet> found;
            // The result is not checked: a name not found leaves the object null but keeps the
            // name, and GetInkSet tries again later.
            IndexedClass<InkSet>::FindByName(f.InkSetName, found);
            f.InkSetObject = found;
        }
    }
    if (v >= 7) {
        ar& make_nvp("Present", f.Present);
        ar& make_nvp("LastAccessed", f.LastAccessed);
    } else if (loading) {
        // Older entries carry no presence, so just file printers start as present.
        f.Present = f.ConnectionType == File;
    }
    // Has to come last, since the upgrade reads the name, connection type and connection loaded
    // above.
    if (loading && v >= 5)
        UpgradeIDLocked(f);
}

} // namespace Printer
} // namespace Velbrook
