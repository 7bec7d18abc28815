#pragma once
// A design: the job settings together with the image file, the background
// colour of the design view and the scale lock. The design window saves and
// opens it as a design (".qvd") or a template (".qvt"); a Feedwell folder
// places every arriving file on its template's placement box.
//
// Saved through the settings mix-in: root element "ZentroDesign", class
// version 2, elements "ScaleLocked", "Background" (with its "color"),
// "FilePath" (a path), "JobSettings" (the whole job settings record).
//
// Designs and templates come from customers and other shops, and a Feedwell
// folder reads its template for every job: a file is read only within
// kMaxFileSize (see there), checked before anything is parsed.

#include <cstdint>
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

    // The most a design or template file may hold. The largest the program
    // writes takes 152 KB: about 4 KB of settings, and six paths (the image,
    // the input profile, the colour and underbase output profiles and
    // curves) of up to 4,095 bytes each (the longest path a file can be
    // opened by), every byte of which the XML form may write as six ("&quot;").
    // Files of class versions 1 and 2 by earlier writers hold the same
    // elements or fewer. Reading an XML archive costs far more than its bytes
    // (every text of the ink prices is registered for the life of the process).
    static constexpr std::uint64_t kMaxFileSize = 256u << 10;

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

    // Loading reads the file once, held to kMaxFileSize, and parses what it
    // read; a file beyond the bound, or one that is not a regular file, does
    // not load.
    bool Load(const std::wstring& path, SerializationHelper::ArchiveType* kind = nullptr) override;
    bool Load(const std::string& path, SerializationHelper::ArchiveType* kind = nullptr) override;
    // The same, with the reason when the file is beyond the bound in `error`
    // ("the file is larger than 256 KiB, the most a design or template file
    // may hold"; the caller names the file). `error` is cleared otherwise: a
    // file that does not load for another reason gets the caller's text.
    bool Load(const std::string& path, std::string& error, SerializationHelper::ArchiveType* kind = nullptr);
    // The text of a file beyond the bound.
    static std::string BeyondBoundText();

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
