#pragma once
// A design: the job settings together with the image file, the background
// colour of the design view and the scale lock. The design window saves and
// opens it as a design (".qvd") or a template (".qvt"); a Feedwell folder
// places every arriving file on its template's placement box.
//
// Saved through the settings mix-in: root element "ZentroDesign", class
// version 2, elements "ScaleLocked", "Background" (with its "color"),
// "FilePath" (a path), "JobSettings" (the whole job settings record).

#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/version.hpp>

#include "core/serialization.h"
#include "jobsettings/job_settings.h"

namespace Velbrook {

class DesignSettings : public SerializationHelper::Mixin<DesignSettings> {
public:
    static constexpr unsigned int kClassVersion = 2;
    static constexpr const char* kRootName = "ZentroDesign";
    static constexpr const char* kDesignExtension = ".qvd";
    static constexpr const char* kTemplateExtension = ".qvt";

    // The background colour of the design view as text: "#" and six
    // hexadecimal digits (red, green, blue) as the design window writes it.
    struct Color {
        std::string Text;

        bool operator==(const Color& o) const { return Text == o.Text; }
        bool operator!=(const Color& o) const { return !(*this == o); }

        template <class Archive> void serialize(Archive& ar, const unsigned int version);
    };

    DesignSettings();
    DesignSettings(const DesignSettings& other);
    DesignSettings& operator=(const DesignSettings& other);
    ~DesignSettings() override;

    bool operator==(const DesignSettings& other) const;
    bool operator!=(const DesignSettings& other) const { return !(*this == other); }

    bool ScaleLocked = true;             // width and height change together
    Color Background;                    // empty text
    boost::filesystem::path FilePath;    // the design's image file
    ZentroJobSettings JobSettings;

    // A template has a placement box when its output size is not zero on
    // both axes.
    bool HasPlacementBox() const;

    template <class Archive> void serialize(Archive& ar, const unsigned int version);
};

} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::DesignSettings, 2)
BOOST_CLASS_VERSION(Velbrook::DesignSettings::Color, 0)
