#pragma once
// The settings of one Feedwell folder as the job queue sees them: the folder
// watcher's settings of the input folder, the folder's name, the folders
// that receive input files after their jobs, and what becomes of an input
// file after success and after failure.

#include <cstdint>
#include <map>
#include <string>

#include <type_traits>

#include <boost/archive/basic_xml_iarchive.hpp>
#include <boost/archive/basic_xml_oarchive.hpp>
#include <boost/serialization/base_object.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include "core/serialization.h"
#include "jobs/file_manager.h"
#include "jobs/file_watcher.h"

namespace Velbrook {
namespace Queue {

class HFConfig : public FileWatcher::Config, public SerializationHelper::Mixin<HFConfig> {
public:
    // Folder roles.
    enum PathType : int32_t { Output = 1, Failure = 2, Done = 3 };
    // What happens to an input file after its job.
    enum FileHandling : int32_t { DeleteInput = 0, MoveInput = 1 };

    using PathMap = std::map<PathType, FileManager::Directory>;
    using HandlingMap = std::map<PathType, FileHandling>;

    HFConfig();
    HFConfig(const HFConfig&) = default;
    HFConfig& operator=(const HFConfig&) = default;
    ~HFConfig() override;

    // A new copy of the most derived record, owned by the caller.
    FileWatcher::Config* Clone() const override;

    std::wstring Name;
    PathMap Paths;
    HandlingMap Handling;

    // XML archives hold the name as UTF-8 text (as the library itself would
    // write it), read back without depending on the process's C locale.
    template <class Archive>
    void SerializeName(Archive& ar)
    {
        constexpr bool xml = std::is_base_of<boost::archive::basic_xml_iarchive<Archive>, Archive>::value ||
                             std::is_base_of<boost::archive::basic_xml_oarchive<Archive>, Archive>::value;
        if constexpr (xml) {
            std::string text = SerializationHelper::NarrowPath(Name);
            ar& boost::serialization::make_nvp("Name", text);
            if (Archive::is_loading::value)
                Name = SerializationHelper::WidePath(text);
        } else {
            ar& boost::serialization::make_nvp("Name", Name);
        }
    }

    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        ar& boost::serialization::make_nvp("Watcher", boost::serialization::base_object<FileWatcher::Config>(*this));
        SerializeName(ar);
        ar& boost::serialization::make_nvp("Paths", Paths);
        ar& boost::serialization::make_nvp("Handling", Handling);
    }
};

} // namespace Queue
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::Queue::HFConfig, 1)
