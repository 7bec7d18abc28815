// Archived form of log records.

#include <boost/serialization/base_object.hpp>
#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
#include "jobs/log_record.h"

namespace Velbrook {

template <class Archive>
void CVLFMessage::serialize(Archive& ar, const unsigned int /*version*/) {
    ar& boost::serialization::make_nvp("Attributes",
                                       boost::serialization::base_object<LogInfo::Map>(*this));
    // Older records named their fields without the underscore; whatever
    // the class version, they are renamed on load.
    if (Archive::is_loading::value)
        RenameLegacyFields();
}

} // namespace Velbrook

VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::CVLFMessage)
