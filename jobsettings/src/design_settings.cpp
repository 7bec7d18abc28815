/*
 * Holds, compares and serializes the contents of a design or template file: a few display values
 * and the nested job settings. The two short Load overloads drop the error text and end in the
 * third, which reads the whole file into memory under a size limit and then has LoadBytes parse it
 * into this object. Parsing runs through serialize, which also does the writing, so the order and
 * names of its elements are the file format.
 */
#include "jobsettings/design_settings.h"

#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>

#include "core/archive_limits.h"
#include "core/archives.h"
#include "core/bounded_file.h"
#include "core/serialization_impl.h"
#include "core/serialization_types.h"

namespace Velbrook {

template <class Archive>
void DesignSettings::Color::serialize(Archive& ar, const unsigned int /*version*/)
{
    ar& boost::serialization::make_nvp("color", Text);
}

DesignSettings::DesignSettings() : SerializationHelper::Mixin<DesignSettings>(kRootName) {}
DesignSettings::DesignSettings(const DesignSettings& other) = default;
DesignSettings& DesignSettings::operator=(const DesignSettings& other) = default;
DesignSettings::~DesignSettings() = default;

bool DesignSettings::Load(const std::wstring& path, SerializationHelper::ArchiveType* kind)
{
    std::string error;
    return Load(SerializationHelper::NarrowPath(path), error, kind);
}

bool DesignSettings::Load(const std::string& path, SerializationHelper::ArchiveType* kind)
{
    std::string error;
    return Load(path, error, kind);
}

bool DesignSettings::Load(const std::string& path, std::string& error, SerializationHelper::ArchiveType* kind)
{
    // An empty text with a false result stands for a file that could not be read or parsed; only
    // the size limit sets a text. ReadDesignFile in the folder configuration depends on this
    // difference.
    error.clear();
    // Set before reading, so the early returns leave a defined value in the caller's variable.
    if (kind)
        *kind = SerializationHelper::kNoArchive;
    std::string bytes;
    switch (ReadFileWithin(path, kMaxFileSize, bytes)) {
    case BoundedRead::kRead:
        break;
    case BoundedRead::kBeyondBound:
        error = BeyondBoundText();
        return false;
    case BoundedRead::kNotRegular:
    case BoundedRead::kUnreadable:
        return false;
    }
    const SerializationHelper::ArchiveType k = SerializationHelper::LoadBytes(bytes, *this, GetRootName().c_str());
    if (kind)
        *kind = k;
    return k != SerializationHelper::kNoArchive;
}

std::string DesignSettings::BeyondBoundText()
{
    return "the file is larger than " + BoundText(kMaxFileSize) + ", the most a design or template file may hold";
}

bool DesignSettings::operator==(const DesignSettings& o) const
{
    return ScaleLocked == o.ScaleLocked && Background == o.Background && FilePath == o.FilePath &&
           JobSettings == o.JobSettings;
}

bool DesignSettings::HasPlacementBox() const
{
    // A zero output size means there is no box, and ReadTemplate then refuses the file.
    return !JobSettings.OutputSize.IsZero();
}

template <class Archive>
void DesignSettings::serialize(Archive& ar, const unsigned int version)
{
    // Runs before the first element, so no field is touched by a newer format.
    SerializationHelper::RefuseNewerVersion<Archive>(version, kClassVersion);
    ar& boost::serialization::make_nvp("ScaleLocked", ScaleLocked);
    ar& boost::serialization::make_nvp("Background", Background);
    // Versions 1 and 2 hold the path as UTF-8 text (version 1 in the
    // system's narrow code page, which is UTF-8 here too): paths are kept
    // as UTF-8 throughout, so the text read is the path.
    ar& boost::serialization::make_nvp("FilePath", FilePath);
    ar& boost::serialization::make_nvp("JobSettings", JobSettings);
}

} // namespace Velbrook

VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::DesignSettings::Color)
VELBROOK_SERIALIZE_MEMBER_INSTANTIATE(Velbrook::DesignSettings)
VELBROOK_SERIALIZATION_INSTANTIATE(Velbrook::DesignSettings)
